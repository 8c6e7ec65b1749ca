// The mandate-reference settings dialog and the editor's button, posed
// offscreen over a real database: the dialog shows the stored settings
// (number 0 as 1), stays open with a beep on a prefix outside the SEPA set
// and writes only on OK; settings that cannot be read open no dialog; the
// button's menu fills in a new reference or opens the settings, and draws
// no number for a window without the reference field.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AccountTestSupport.h"
#include "ListTestSupport.h"
#include "UApplication.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UMandatsIDDialog.h"
#include "UMapPopup.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace mandatsiddialogtest {

using namespace accounttest;

// Runs the step once from the event loop, while a modal dialog waits; a
// step may leave the next one behind for the dialog posed again.
struct MandatsIDInLoop {
    // Holds the step until it runs; an empty function means nothing is left to do.
    std::function<void()> act;
    ui::EventLoopTimerRef timer = nullptr;
    // A plain static function because the timer takes a bare function pointer; the object itself
    // arrives through data.
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        // The member is emptied before the call, not after it. The step may itself run an event
        // loop in which the timer fires again, and that firing must find nothing to do; a new step
        // assigned to act during the call is also kept this way.
        if (auto act = std::exchange(static_cast<MandatsIDInLoop*>(data)->act, nullptr))
            act();
    }
    explicit MandatsIDInLoop(std::function<void()> a) : act(std::move(a))
    {
        // The timer gets this as its data, so the object must stay where it is until the
        // destructor has removed the timer.
        ui::InstallEventLoopTimer(0.02, 0, &Fire, this, &timer);
    }
    // Without the removal a late firing would reach a destroyed object, for instance when the
    // dialog never opened and the step is still pending.
    ~MandatsIDInLoop() { ui::RemoveEventLoopTimer(timer); }
};

// Looked up afresh at each firing, since the front window changes while dialogs come and go;
// callers check the answer for null.
TWindow* FrontMandatsIDWindow() { return FindFrameworkWindow(ui::FrontWindow()); }

// Steps on the posed dialog, one each time the front window's dialog waits
// for the person again (posed and not dismissed), in order.
class MandatsIDDialogSteps {
public:
    explicit MandatsIDDialogSteps(std::vector<std::function<void(TDialogView*)>> steps) : fSteps(std::move(steps))
    {
        // Unlike the single step above, this timer repeats every 0.02 seconds, because nothing
        // tells the test when a refused dialog is posed again; Fire polls for it.
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~MandatsIDDialogSteps() { ui::RemoveEventLoopTimer(fTimer); }
    size_t Done() const { return fNext; }

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<MandatsIDDialogSteps*>(data);
        TWindow* window = FrontMandatsIDWindow();
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        // A dismissed dialog can still be in the front window while its OK is being handled.
        // Waiting until fDismissed is clear again keeps the next step from running before the
        // refusal is finished. Firings after the last step do nothing.
        if (!dialog || dialog->fDismissed || self->fNext >= self->fSteps.size())
            return;
        // The index is raised before the step is called, so a firing nested inside a step moves on
        // to the following one instead of repeating the same.
        self->fSteps[self->fNext++](dialog);
    }
    std::vector<std::function<void(TDialogView*)>> fSteps;
    size_t fNext = 0;
    ui::EventLoopTimerRef fTimer = nullptr;
};

// Counts beeps in place of sounding them, which lets a test tell a refused OK (one beep) from a
// plain cancel (none).
class TBeepCountingApplication : public TApplication {
public:
    void Beep(int16_t) override { ++fBeeps; }
    int32_t fBeeps = 0;
};

class MandateReferenceDialog : public ToolkitViewTest {
protected:
    // This static method hides the base class's one of the same name, so the base start has to be
    // called explicitly, and it comes first.
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        OpenApplicationResources();
        InitUMapPopup();
        InitUMandatsIDDialog();
    }
    void SetUp() override
    {
        listtest::MakeApplicationResourcesCurrent();
        // fApp and app_ point to the same object; fApp only keeps the derived type so that tests
        // can read fBeeps.
        fApp = new TBeepCountingApplication();
        app_ = fApp;
        listtest::StartTestApplication(app_);
        // The skip returns from SetUp with fDatabase still null; TearDown copes, as resetting an
        // empty pointer does nothing.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = listtest::OpenDatabaseKeepingResources();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
    }
    void TearDown() override
    {
        // The database goes before the toolkit's own tear-down, in the reverse order of SetUp.
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    // The dialog over no window; a failure fails the test with its code.
    static void RunMandatsIDDialog()
    {
        try {
            EditMandatsIDSettings(nullptr);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            // The failure is recorded without ending the test, so the expectations after the
            // dialog still run and show how far it came.
            ADD_FAILURE() << "the dialog failed: " << failure.error << ", message " << failure.message;
        }
    }
    static MandatsIDSettings Stored()
    {
        MandatsIDSettings settings;
        int32_t error = 0;
        // When reading fails the test is marked as failed, but the caller still gets a settings
        // object and goes on.
        EXPECT_TRUE(TryReadMandatsIDSettings(settings, error)) << error;
        return settings;
    }
    // The array reference accepts only literals of four characters plus the terminator, the size
    // of a view id. A missing item answers an empty text, just like an empty field.
    static std::string Text(TView* view, const char (&id)[5])
    {
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(view->FindSubView(ui::FourCC(id))))
            item->GetText(text);
        return text;
    }
    static void Put(TView* view, const char (&id)[5], const std::string& text)
    {
        auto* item = dynamic_cast<TStaticText*>(view->FindSubView(ui::FourCC(id)));
        // A fatal assertion leaves only this helper; the step that called it continues and still
        // dismisses the dialog, so the modal loop can end.
        ASSERT_NE(item, nullptr) << id;
        item->SetText(text, false);
    }
    static TDialogView* DialogOf(TWindow* window)
    {
        return window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
    }

    TBeepCountingApplication* fApp = nullptr;
    std::unique_ptr<EntityDatabase> fDatabase;
};

// Two steps run against one dialog call: the first enters a bad prefix and is refused, the second
// corrects it. The values seen are copied out and compared once the dialog has closed.
TEST_F(MandateReferenceDialog, OKWritesOnlyPrefixesOfTheSepaSetAndTheDialogStaysOpenOtherwise)
{
    ASSERT_EQ(WriteMandatsIDSettings({"M-", "", 0, 4}), 0);
    struct Seen {
        std::string prefix, number;
        int16_t digits = -1;
        bool shown = false;
    } first, second;
    // Starts at -1, which no beep count can be, so a second step that never ran shows up in the
    // comparison.
    int32_t beepsBeforeSecond = -1;
    TDialogView* firstDialog = nullptr;
    MandatsIDDialogSteps steps({
        [&](TDialogView* dialog) {
            firstDialog = dialog;
            first.shown = true;
            first.prefix = Text(dialog, "MPRE");
            first.number = Text(dialog, "MNUM");
            if (auto* digits = dynamic_cast<TMapPopup*>(dialog->FindSubView(ui::FourCC("MFMT"))))
                first.digits = digits->GetCurrentValue();
            Put(dialog, "MPRE", "M\x8A-"); // "Mä-": not of the SEPA set
            // The second step does not enter the number again; the 41 found in the store at the
            // end proves that the refused OK kept the fields as typed.
            Put(dialog, "MNUM", "41");
            dialog->Dismiss(ui::FourCC("OK  "));
        },
        [&](TDialogView* dialog) {
            // The same dialog, posed again after the refused OK.
            second.shown = dialog == firstDialog;
            second.prefix = Text(dialog, "MPRE");
            beepsBeforeSecond = fApp->fBeeps;
            // The text form is empty while the stored counter is 0, so a 41 written by the refused
            // OK would show here.
            EXPECT_EQ(FormatMandatsIDSettings(), "") << "nothing written yet";
            Put(dialog, "MPRE", "MA-");
            Put(dialog, "MPOS", "/X");
            dialog->Dismiss(ui::FourCC("OK  "));
        },
    });
    RunMandatsIDDialog();
    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.prefix, "M-");
    EXPECT_EQ(first.number, "1") << "a stored 0 shows as 1";
    EXPECT_EQ(first.digits, 4);
    EXPECT_TRUE(second.shown) << "the refused OK leaves the dialog open";
    EXPECT_EQ(second.prefix, "M\x8A-") << "as typed";
    EXPECT_EQ(beepsBeforeSecond, 1);
    const MandatsIDSettings stored = Stored();
    EXPECT_EQ(stored.Praefix, "MA-");
    EXPECT_EQ(stored.Postfix, "/X");
    EXPECT_EQ(stored.NaechsteNummer, 41);
    EXPECT_EQ(stored.Stellen, 4);
    // Comes after the reads of the store, because making a reference raises the counter. Prefix
    // MA-, 41 filled to four digits as 0041 and postfix /X give MA-0041/X.
    EXPECT_EQ(NewMandatsID(), "MA-0041/X");
}

TEST_F(MandateReferenceDialog, CancelWritesNothing)
{
    bool shown = false;
    // Must exist before the dialog is run, as that call returns only after the step has dismissed
    // it.
    MandatsIDInLoop cancel([&] {
        TDialogView* dialog = DialogOf(FrontMandatsIDWindow());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        EXPECT_EQ(Text(dialog, "MNUM"), "1");
        Put(dialog, "MPRE", "X-");
        dialog->Dismiss(ui::FourCC("CNCL"));
    });
    RunMandatsIDDialog();
    EXPECT_TRUE(shown);
    EXPECT_EQ(FormatMandatsIDSettings(), "") << "still nothing stored";
    EXPECT_EQ(fApp->fBeeps, 0);
}

TEST_F(MandateReferenceDialog, SettingsThatCannotBeReadOpenNoDialog)
{
    TCTreeDatabase* current = gCurrentDatabase;
    // With no current database the settings cannot be read. The pointer is put back before the
    // expectations, since the tear-down still has a database to close.
    gCurrentDatabase = nullptr;
    bool opened = false;
    // Normally finds no dialog. If one did open, it is dismissed here so that the test fails
    // instead of waiting forever in the modal loop.
    MandatsIDInLoop watch([&] {
        if (TDialogView* dialog = DialogOf(FrontMandatsIDWindow())) {
            opened = true;
            dialog->Dismiss(ui::FourCC("OK  "));
        }
    });
    int32_t error = 0;
    try {
        EditMandatsIDSettings(nullptr);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    gCurrentDatabase = current;
    EXPECT_EQ(error, kStoreNotStarted);
    EXPECT_FALSE(opened);
}

TEST_F(MandateReferenceDialog, TheButtonFillsInAReferenceOrOpensTheSettings)
{
    ASSERT_EQ(WriteMandatsIDSettings({"M-", "", 7, 4}), 0);
    ASSERT_NE(OpenWindow(5940), nullptr);
    window_->Open();
    auto* button = dynamic_cast<TMandatsIDButton*>(window_->FindSubView(ui::FourCC("MBTN")));
    ASSERT_NE(button, nullptr);
    // Item 1 draws a number: the counter goes from 7 to 8 with M-0007, then to 9 with M-0008.
    ui::SynthesizeMenuChoice(button->fControl, 1);
    EXPECT_EQ(Text(window_, "MIID"), "M-0007");
    ui::SynthesizeMenuChoice(button->fControl, 1);
    EXPECT_EQ(Text(window_, "MIID"), "M-0008");
    EXPECT_EQ(Stored().NaechsteNummer, 9);

    bool settingsShown = false;
    {
        // The inner block ends the timer's life right after the menu choice, and the choice itself
        // stays inside the dialog until this step cancels it.
        MandatsIDInLoop cancel([&] {
            TDialogView* dialog = DialogOf(FrontMandatsIDWindow());
            ASSERT_NE(dialog, nullptr);
            // Finding the prefix field shows that it is the settings dialog and not some other
            // one.
            settingsShown = dialog->FindSubView(ui::FourCC("MPRE")) != nullptr;
            dialog->Dismiss(ui::FourCC("CNCL"));
        });
        ui::SynthesizeMenuChoice(button->fControl, kMandatsIDSettingsMenuItem);
    }
    EXPECT_TRUE(settingsShown);
    EXPECT_EQ(Text(window_, "MIID"), "M-0008") << "the settings item makes no reference";
    EXPECT_EQ(Stored().NaechsteNummer, 9);
}

TEST_F(MandateReferenceDialog, AWindowWithoutTheReferenceFieldDrawsNoNumber)
{
    ASSERT_EQ(WriteMandatsIDSettings({"M-", "", 7, 4}), 0);
    ASSERT_NE(OpenWindow(5941), nullptr);
    window_->Open();
    auto* button = dynamic_cast<TMandatsIDButton*>(window_->FindSubView(ui::FourCC("MBTN")));
    ASSERT_NE(button, nullptr);
    ui::SynthesizeMenuChoice(button->fControl, 1);
    // Still 7: a number drawn with no field to receive it would be lost and leave a gap in the
    // references.
    EXPECT_EQ(Stored().NaechsteNummer, 7);
}

} // namespace mandatsiddialogtest
