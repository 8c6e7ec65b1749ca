// The PIN/TAN pages and the TAN lists driven by clicks on the assistant
// window offscreen, over the application's resources and a database with
// the application's schema, with the kernel started as the program starts
// it: the medium and signature choices as a table of clicks, the list-file
// page's skips, the synchronisation page's failure pages, the TAN-list
// centre (rows, refusals, deletion, import), the list page passed with
// Next and Previous (used flags and first index kept, nothing written for
// an unchanged list), the indexed entry view's rows, and every buffer that
// held a TAN or PIN overwritten. Grabs of the centre and the indexed view
// go to the artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../model/store/EntityTestKinds.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeDialogTest.h"
#include "BridgeKernelSession.h"
#include "UApplication.h"
#include "UAssistentKernel.h"
#include "UBank.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UHBCIReaderViews.h"
#include "UItemList.h"
#include "UKontoAssistentHandler.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UTEView.h"
#include "UWindow.h"
#include "UZentavoAssistent.h"
#include "UZentavoAssistentPINTAN.h"
#include "TANListFileAnswer.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"

namespace pintan_pages_test {

namespace fs = std::filesystem;
using assistkernel::TANEntry;
using assistkernel::TANListHead;

using SaveDialogAnswer = assistenttest::TANListFileAnswer;

// Set once for the suite; SetUp asserts it, so that a kernel that did not start fails the cases
// before they call it. gRoot is the directory given to the kernel, where the cases also put their
// list files and import files.
bool gKernel = false;
std::string gRoot;
// Only the beginning of the access name. SetUp appends the case number, so the first case works as
// "PINTAN11".
constexpr const char* kUser = "PINTAN1";

// The kernel is started once for the suite, while the database, the bank record and the access are
// made anew for each case. A case usually stores lists through the kernel, opens the assistant on
// a page with Start, clicks, and reads the lists back. Meanwhile an observer looks at the buffers
// being wiped, and TearDown fails the case if one of them was not all zero.
class PINTANPages : public bridgetest::BridgeDialogTest {
protected:
    static void SetUpTestSuite()
    {
        BridgeDialogTest::SetUpTestSuite();
        InitUPassword();
        InitUItemList();
        InitUAssistent();
        InitUZentavoAssistent();
        InitUZentavoAssistentPINTAN();
        InitBridgeReaderViews();
        InitUMapPopup();
        InitUNumbers();
        InitUFormatNumber();
        InitUTEView();
        // The process number in the name keeps two test runs on the same machine out of each
        // other's files.
        gRoot = (fs::temp_directory_path() / ("pintan-pages-" + std::to_string(getpid()))).string();
        gKernel = bridgetest::StartBridgeKernel(gRoot);
    }
    static void TearDownTestSuite()
    {
        // The kernel is stopped before its directory goes. Removal uses the error code form, so a
        // directory that cannot be deleted does not throw out of the suite's end.
        if (gKernel)
            bridgetest::StopBridgeKernel();
        gKernel = false;
        std::error_code ignored;
        fs::remove_all(gRoot, ignored);
    }
    void SetUp() override
    {
        BridgeDialogTest::SetUp();
        // A failed assertion here leaves SetUp at once, and TearDown still runs. TearDown must
        // therefore cope with a case that has neither an assistant nor a database.
        ASSERT_TRUE(gKernel) << "the kernel does not start";
        fDatabase = std::make_unique<entitytest::EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        // The bank is stored under the same bank code that Start, MakeListFile and SetList use.
        auto* bank = new TBank();
        bank->IBank(10020030, nullptr);
        bank->fName = "Testbank";
        bank->fSitz = "Berlin";
        bank->Insert(0);
        bank->Release();
        // Each case its own access, so that the kernel's lists of one do
        // not reach the next.
        fUser = std::string(kUser) + std::to_string(++sCase);
        // The observer counts the wiped buffers and those that still hold a byte other than zero.
        // It captures the fixture, so it has to be taken out before the fixture is destroyed.
        SetWipedBufferObserver([this](const void* bytes, size_t size) {
            ++fWiped;
            const auto* p = static_cast<const unsigned char*>(bytes);
            if (!std::all_of(p, p + size, [](unsigned char c) { return c == 0; }))
                ++fNotZero;
        });
    }
    void TearDown() override
    {
        // Cases that close the assistant themselves set fKonto to null, so it is not closed a
        // second time here. One that ended early on a failed assertion is closed at this point.
        if (fKonto != nullptr && IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        // Whatever closing has queued runs now, while the database exists and the observer still
        // counts.
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        // Both callbacks hold references, one to the fixture and the chooser to a local path of
        // its test, so neither may stay set for the next case.
        SetWipedBufferObserver(nullptr);
        SetTANListFileChooser(nullptr);
        // Looked at after the close and the queued commands, so that buffers wiped while the
        // window goes are included.
        EXPECT_EQ(fNotZero, 0) << "a TAN or PIN buffer was left with its contents";
        fDatabase.reset();
        BridgeDialogTest::TearDown();
    }

    // Opens the assistant directly on page `first`, as if the pages before it had been passed with
    // this procedure; 0 means none is chosen yet. The server address is on this machine, where no
    // bank answers. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, because a failure in here
    // returns from Start alone and the test would go on with a null fKonto.
    void Start(int16_t first, int16_t verfahren)
    {
        fKonto = new TKontoAssistentHandler();
        fKonto->InitKontoAssistentHandler(kKontoAssistentWindowView, first, kKontoAssistentFailure);
        fKonto->fVerfahren = verfahren;
        fKonto->fBLZ = 10020030;
        fKonto->fBenutzerkennung = fUser;
        fKonto->fKundenID = fUser;
        fKonto->fServerAddress = "127.0.0.1:9";
        fKonto->fHBCIVersion = 300;
        try {
            // Opening may throw. The handler is then freed and fKonto cleared before FAIL returns,
            // or TearDown would work on a handler that no longer exists.
            fKonto->Open();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            fKonto->Free();
            fKonto = nullptr;
            FAIL() << "the assistant does not open: " << failure.error << " " << gExtraAlertText;
        }
        ASSERT_NE(fKonto->AssistentWindow(), nullptr);
    }
    TWindow* Window() { return fKonto->AssistentWindow(); }
    TView* Item(uint32_t id) { return Window()->FindSubView(id); }
    // Gives -1 when no page is current, so a comparison with a page number fails cleanly instead
    // of reading through a null pointer.
    int16_t Current() const { return fKonto->fCurrentPanel != nullptr ? fKonto->fCurrentPanel->fPanelID : -1; }
    // Sends a real mouse click to the middle of the button's Qt widget, so the event takes the way
    // a user's click does. Qt does not deliver clicks to a disabled widget, hence the check that
    // the button is shown and enabled: without it the click would be lost silently. Commands the
    // click queues are performed before returning, so the caller can look at the new page at once.
    void Click(uint32_t id)
    {
        auto* button = dynamic_cast<TCtlMgr*>(Item(id));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown() && button->IsViewEnabled());
        auto* widget = static_cast<QWidget*>(ui::ControlWidget(button->fControl));
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    // Sets the radio button's state directly instead of clicking. The siblings under the same
    // superview are switched off first, so that exactly the wanted one is on when Next reads the
    // group.
    void Choose(uint32_t radio)
    {
        auto* button = dynamic_cast<TRadio*>(Item(radio));
        ASSERT_NE(button, nullptr);
        button->fSuperView->EachSubView(
            [](TView* sibling, void*) {
                if (auto* other = dynamic_cast<TRadio*>(sibling))
                    other->SetState(false, true);
            },
            nullptr);
        button->SetState(true, true);
    }
    // Clicks with the alerts it raises answered by their default (button 1)
    // or escape button (2); answers the alerts' texts.
    std::vector<std::string> ClickAnswering(uint32_t id, bool escape = false)
    {
        // Has to exist before the click, since the alerts come up and are answered while Click is
        // still running. An empty answer means the click raised no alert, which many cases check.
        bridgetest::DialogSteps steps({}, escape);
        Click(id);
        return steps.fAlerts;
    }

    // ---- the kernel's lists of the access

    void MakeListFile(int16_t verfahren)
    {
        std::string password = "dateipass1";
        // Access and procedure are both in the file name, so a case that makes files for 42 and 43
        // gets two different ones.
        const std::string path = gRoot + "/tans-" + fUser + "-" + std::to_string(verfahren);
        // The prepared path stays in place until the function ends, thus during the kernel call
        // that creates the file.
        const SaveDialogAnswer answer(path);
        ASSERT_EQ(assistkernel::CreateTANListFile("10020030", fUser, verfahren, password), 0);
    }
    static TANEntry Entry(const std::string& tan, bool used)
    {
        // The kernel's entry keeps a length byte first and the characters after it, without a
        // closing zero: "111111" becomes 6 followed by six characters. The text must fit into the
        // array, as nothing is checked here.
        TANEntry entry;
        entry.tan[0] = static_cast<unsigned char>(tan.size());
        std::copy(tan.begin(), tan.end(), entry.tan + 1);
        entry.used = used ? 1 : 0;
        return entry;
    }
    // "tan" or "tan*" when used.
    void SetList(int16_t verfahren, int32_t number, const std::vector<std::string>& tans, int32_t firstIndex,
                 bool activated = true, const std::string& listNumber = "L1")
    {
        std::vector<TANEntry> buffer;
        // The star is cut off and becomes the used flag, so "111111*" is stored as 111111, used.
        // The strings must not be empty, because back() needs a last character.
        for (const std::string& tan : tans)
            buffer.push_back(Entry(tan.back() == '*' ? tan.substr(0, tan.size() - 1) : tan, tan.back() == '*'));
        TANListHead head;
        head.activated = activated;
        head.day = 30;
        head.month = 11;
        head.year = 2026;
        head.number = listNumber;
        head.firstIndex = firstIndex;
        // The count is taken from the buffer, so the head cannot disagree with the entries that
        // are passed with it.
        head.count = static_cast<int32_t>(buffer.size());
        ASSERT_EQ(assistkernel::SetTANList("10020030", fUser, verfahren, number, head, buffer.data()), 0);
    }
    struct Read {
        int32_t result = 0;
        TANListHead head;
        std::vector<std::string> tans;
    };
    // The counterpart of SetList, answering the TANs in the same "tan*" notation so that lists can
    // be compared directly. A result other than 0 is kept for the test and the TANs stay empty;
    // the cases expect -32511 for a list number that is not there.
    Read GetList(int16_t verfahren, int32_t number)
    {
        Read read;
        // Sized for the kernel's full capacity, because the count is known only after the call.
        std::vector<TANEntry> buffer(assistkernel::kTANCapacity);
        read.result = assistkernel::GetTANList("10020030", fUser, verfahren, number, read.head, buffer.data());
        if (read.result == 0)
            for (int32_t i = 0; i < read.head.count; ++i)
                read.tans.push_back(std::string(reinterpret_cast<const char*>(buffer[size_t(i)].tan + 1),
                                                buffer[size_t(i)].tan[0]) +
                                    (buffer[size_t(i)].used ? "*" : ""));
        return read;
    }
    TItemListView* Rows() { return dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM"))); }
    std::vector<std::string> RowTexts()
    {
        std::vector<std::string> texts;
        TItemListView* rows = Rows();
        // A page without the row view or without a list answers no texts, rather than failing on a
        // null pointer. Items count from 1, so the loop includes GetSize().
        if (rows == nullptr || rows->fItemList == nullptr)
            return texts;
        for (int32_t i = 1; i <= rows->fItemList->GetSize(); ++i)
            texts.push_back(rows->fItemList->ItemAt(i)->GetCellText(1));
        return texts;
    }
    // The centre's row chosen and the list page opened with 'CHAN'.
    void OpenList(int16_t row)
    {
        // Needs the list centre, page 3467, as the current one. The row has to be selected before
        // the click, since 'CHAN' without a selection raises an alert and stays there.
        Rows()->SelectItemRow(row, false, true, false);
        ASSERT_EQ(ClickAnswering(ui::FourCC("CHAN")), std::vector<std::string>{});
        ASSERT_EQ(Current(), 3469);
    }
    // Null when the page has no such text view. List procedure 33 is edited as free text here and
    // 42 in the indexed view, so the cases test the pointer before they use it.
    TTEView* TANText() { return dynamic_cast<TTEView*>(Item(ui::FourCC("TANS"))); }
    TPINTANTANBlockVersion2View* IndexedView()
    {
        return dynamic_cast<TPINTANTANBlockVersion2View*>(Item(ui::FourCC("vTAN")));
    }

    std::unique_ptr<entitytest::EntityDatabase> fDatabase;
    TKontoAssistentHandler* fKonto = nullptr;
    std::string fUser;
    // Grows through the whole case. Tests compare it before and after a click to see whether that
    // click wiped anything.
    int fWiped = 0;
    int fNotZero = 0;
    // Shared by all cases of the run and never set back, which is what makes the access names
    // differ.
    static inline int sCase = 0;
};

// ---- the set-up pages

struct ChoiceRow {
    const char* name;
    uint32_t steps;  // 'r1TN' or 'r2TN'
    uint32_t medium; // 'MANU', 'DISK', 'GENC'
    // 0 in the one-step rows, because the signature page does not come up for them.
    uint32_t signature;
    int16_t verfahren;
    int16_t page;
};

TEST_F(PINTANPages, TheChoicesLeadToTheirProcedureAndPage)
{
    const ChoiceRow rows[] = {
        {"one step typed in", ui::FourCC("r1TN"), ui::FourCC("MANU"), 0, 32, 3462},
        {"one step list file", ui::FourCC("r1TN"), ui::FourCC("DISK"), 0, 33, 3462},
        {"one step generator", ui::FourCC("r1TN"), ui::FourCC("GENC"), 0, 35, 3565},
        {"two steps typed in", ui::FourCC("r2TN"), ui::FourCC("MANU"), ui::FourCC("rSGN"), 40, 3462},
        {"two steps with signature", ui::FourCC("r2TN"), ui::FourCC("MANU"), ui::FourCC("rSGY"), 41, 3462},
        {"two steps list file", ui::FourCC("r2TN"), ui::FourCC("DISK"), ui::FourCC("rSGN"), 42, 3462},
        {"two steps list file, signature", ui::FourCC("r2TN"), ui::FourCC("DISK"), ui::FourCC("rSGY"), 43, 3462},
    };
    // Each row goes from the step choice (3700) to the medium (3703), and with two steps on to the
    // signature (3701). For two steps, 'DISK' and 'rSGY' the procedure ends as 43, the value
    // SignaturVerfahren gives for 33 with a signature.
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Start(3700, 0));
        Choose(row.steps);
        Click(kAssistentNext);
        ASSERT_EQ(Current(), 3703);
        // Two steps offer only TANs typed in or from a list file.
        const bool twoSteps = row.steps == ui::FourCC("r2TN");
        EXPECT_EQ(Item(ui::FourCC("RSAC"))->IsShown(), !twoSteps);
        EXPECT_EQ(Item(ui::FourCC("GENC"))->IsShown(), !twoSteps);
        Choose(row.medium);
        const std::vector<std::string> alerts = ClickAnswering(kAssistentNext);
        // The list file is kept on this computer: the user is told.
        EXPECT_EQ(alerts.size(), row.medium == ui::FourCC("DISK") ? 1u : 0u);
        if (twoSteps) {
            ASSERT_EQ(Current(), 3701);
            Choose(row.signature);
            Click(kAssistentNext);
        }
        EXPECT_EQ(Current(), row.page);
        EXPECT_EQ(fKonto->fVerfahren, row.verfahren);
        // Closing and clearing lets the next row open a fresh assistant, so no choice carries over
        // from the row before.
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(PINTANPages, DecliningTheListFileShowsTheFailurePageOfACancel)
{
    ASSERT_NO_FATAL_FAILURE(Start(3703, 0));
    Choose(ui::FourCC("DISK"));
    // The alert about the list file is answered with its escape button, which ends on the failure
    // page instead of continuing to the signature or the access data.
    EXPECT_EQ(ClickAnswering(kAssistentNext, true).size(), 1u);
    EXPECT_EQ(Current(), kKontoAssistentFailure);
}

TEST_F(PINTANPages, TheListFilePageIsSkippedByProcedure)
{
    struct Row {
        int16_t verfahren;
        int16_t page;
    };
    // The first five pages are those DiskSkipPanel names. For 33, 42 and 43 it answers -1, and the
    // list-file page 3466 itself comes up.
    const Row rows[] = {{32, 3470}, {40, 3470}, {34, 3555}, {35, 3566}, {41, 3702}, {33, 3466}, {42, 3466}, {43, 3466}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.verfahren);
        // The version page leads there; the skip is decided on the way.
        ASSERT_NO_FATAL_FAILURE(Start(3464, row.verfahren));
        Click(kAssistentNext);
        EXPECT_EQ(Current(), row.page);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(PINTANPages, TheBankKeyPageShowsOnlyForSigningAccesses)
{
    for (const int16_t verfahren : {40, 41, 42, 43}) {
        SCOPED_TRACE(verfahren);
        // Procedures 42 and 43 work with a list file, so one is made before the assistant opens on
        // the list centre.
        if (verfahren == 42 || verfahren == 43)
            MakeListFile(verfahren);
        // Set up before Start, so that an alert raised while opening is caught as well and makes
        // the comparison below fail.
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Start(3467, verfahren));
        Click(kAssistentNext);
        EXPECT_EQ(steps.fAlerts, std::vector<std::string>{});
        // Only 41 and 43 are the signing variants; 40 and 42 go past the bank key page to the
        // synchronisation.
        EXPECT_EQ(Current(), verfahren == 41 || verfahren == 43 ? 3702 : 3470);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(PINTANPages, TheSynchronisationFailuresLeadToTheirPages)
{
    ASSERT_NO_FATAL_FAILURE(Start(3470, 40));
    // The errors are handed to the handler directly, so the choice of the failure page is tested
    // without a bank. Each error starts from a newly opened page 3470.
    fKonto->ShowFailure(-50);
    EXPECT_EQ(Current(), 3499);
    fKonto->Close(false);
    fKonto = nullptr;
    // Without the bank's parameters the generator cannot be synchronised:
    // the PIN is changed instead, and nothing asks for it later.
    ASSERT_NO_FATAL_FAILURE(Start(3470, 40));
    fKonto->ShowFailure(-32520);
    EXPECT_EQ(Current(), 3471);
    bool must = false;
    // Passes both when the value was not set at all and when it was set to false; either way no
    // PIN change is demanded later.
    EXPECT_FALSE(fKonto->GetBoolValue(kMustChangePINValue, must) && must);
    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3470, 40));
    fKonto->ShowFailure(-3170);
    EXPECT_EQ(Current(), 3307);
}

TEST_F(PINTANPages, ThePINChangePageChecksBothEntriesAndWipesThem)
{
    ASSERT_NO_FATAL_FAILURE(Start(3471, 40));
    auto type = [&](uint32_t id, const std::string& text) {
        dynamic_cast<TStaticText*>(Item(id))->SetText(text, false);
    };
    EXPECT_EQ(ClickAnswering(kAssistentNext).size(), 1u); // empty
    EXPECT_EQ(Current(), 3471);
    type(ui::FourCC("PIN1"), "12345");
    type(ui::FourCC("PIN2"), "12346");
    // Taken just before the click, so the comparison shows that this very check wiped its copies.
    // Whether they ended up as zeros is decided by the observer and TearDown.
    const int wipedBefore = fWiped;
    EXPECT_EQ(ClickAnswering(kAssistentNext).size(), 1u); // they differ
    EXPECT_EQ(Current(), 3471);
    EXPECT_GT(fWiped, wipedBefore) << "the copies of the entries were kept";
    // The entries now agree. If Previous ran the check of Next, it would pass and go on to the
    // bank, so the case would notice.
    type(ui::FourCC("PIN2"), "12345");
    // Previous neither reads the entries nor sends anything to the bank
    // (which does not answer here: a PIN change would end on the failure
    // page).
    const int wipedBeforeBack = fWiped;
    EXPECT_TRUE(ClickAnswering(kAssistentBack).empty());
    EXPECT_EQ(Current(), 3470);
    EXPECT_EQ(fWiped, wipedBeforeBack);
}

// ---- the TAN lists

TEST_F(PINTANPages, TheCentreListsEachListWithItsUnusedTANs)
{
    MakeListFile(33);
    // Used TANs are left out of the number shown: three TANs with one used give 2 free, and two
    // with one used give 1 free in the second list.
    SetList(33, 1, {"111111*", "222222", "333333"}, 21);
    SetList(33, 2, {"444444", "555555*"}, 1, false, "L2");
    ASSERT_EQ(GetList(33, 1).result, 0);
    ASSERT_NO_FATAL_FAILURE(Start(3467, 33));
    ASSERT_EQ(Current(), 3467);
    ASSERT_NE(Rows(), nullptr);
    ASSERT_NE(Rows()->fItemList, nullptr);
    const std::vector<std::string> texts = RowTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Liste L1 vom 30.11.2026: 2 TANs frei");
    EXPECT_EQ(texts[1], "Liste L2 vom 30.11.2026 (nicht freigeschaltet): 1 TANs frei");
    // List 1 is drawn bold.
    EXPECT_NE(Rows()->fItemList->ItemAt(1)->fDrawFace, 0);
    EXPECT_EQ(Rows()->fItemList->ItemAt(2)->fDrawFace, 0);
    SaveToolkitArtefact(GrabToolkitWindow(Window()), "tan-list-centre.png");

    // A third list is refused, new or imported.
    EXPECT_EQ(ClickAnswering(ui::FourCC("NEW ")).size(), 1u);
    EXPECT_EQ(Current(), 3467);
    EXPECT_EQ(ClickAnswering(ui::FourCC("IMP ")).size(), 1u);
    EXPECT_EQ(Current(), 3467);
    // Change and delete need a row.
    EXPECT_EQ(ClickAnswering(ui::FourCC("CHAN")).size(), 1u);
    EXPECT_EQ(ClickAnswering(ui::FourCC("DEL ")).size(), 1u);

    // Deleting list 1 leaves the other as the only row.
    Rows()->SelectItemRow(1, false, true, false);
    // The alert is answered with its default button, which lets the deletion go ahead.
    EXPECT_EQ(ClickAnswering(ui::FourCC("DEL ")).size(), 1u);
    ASSERT_EQ(RowTexts().size(), 1u);
    EXPECT_EQ(RowTexts()[0], "Liste L2 vom 30.11.2026 (nicht freigeschaltet): 1 TANs frei");
    // The remaining list has moved up: L2 was stored as number 2, is now the first row, and number
    // 2 is no longer there.
    EXPECT_EQ(GetList(33, 2).result, -32511);
    EXPECT_GT(fWiped, 0);
}

TEST_F(PINTANPages, AnImportedFileBecomesTheNextListActivatedToday)
{
    MakeListFile(33);
    SetList(33, 1, {"111111"}, 1);
    const std::string path = gRoot + "/import-" + fUser + ".txt";
    // The chooser stands in for the file dialog. It captures the path by reference and hands out
    // the same file for both imports; only the content changes between them.
    SetTANListFileChooser([&](std::string& chosen) {
        chosen = path;
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(Start(3467, 33));

    // Indexes and TANs that do not pair up are refused with message 30.
    std::ofstream(path) << "001 111111 002";
    EXPECT_EQ(ClickAnswering(ui::FourCC("IMP ")).size(), 1u);
    EXPECT_EQ(Current(), 3467);
    EXPECT_EQ(GetList(33, 2).result, -32511);

    // Opening the stream again replaces the earlier content. The indexes are out of order on
    // purpose: the import sorts by them, so 11 becomes the first index and 111112 the first TAN
    // although it stands in the second line.
    std::ofstream(path) << "012 222222\n011 111112\n013 333333\n";
    EXPECT_TRUE(ClickAnswering(ui::FourCC("IMP ")).empty());
    // The list page of the new list is current.
    EXPECT_EQ(Current(), 3469);
    const Read read = GetList(33, 2);
    ASSERT_EQ(read.result, 0);
    EXPECT_TRUE(read.head.activated);
    EXPECT_EQ(MakeDMYLong(read.head.year, read.head.month, read.head.day), Today());
    // The file holds just indexes and TANs, so the new list has no list number yet.
    EXPECT_EQ(read.head.number, "");
    EXPECT_EQ(read.head.firstIndex, 11);
    EXPECT_EQ(read.tans, (std::vector<std::string>{"111112", "222222", "333333"}));
}

TEST_F(PINTANPages, PassingAListPageKeepsItsUsedFlagsAndFirstIndex)
{
    MakeListFile(33);
    const std::vector<std::string> stored{"111111*", "222222", "333333*", "444444"};
    SetList(33, 1, stored, 21);
    ASSERT_NO_FATAL_FAILURE(Start(3467, 33));
    // The page is left once with Next and once with Previous, and both return to the centre. The
    // text shows the TANs without their used flags, so the flags in the stored list cannot come
    // from the text and have to be taken over from the list.
    for (const uint32_t direction : {kAssistentNext, kAssistentBack}) {
        SCOPED_TRACE(direction == kAssistentNext ? "Next" : "Previous");
        ASSERT_NO_FATAL_FAILURE(OpenList(1));
        ASSERT_NE(TANText(), nullptr);
        EXPECT_EQ(SplitTANText(TANText()->GetTextString()),
                  (std::vector<std::string>{"111111", "222222", "333333", "444444"}));
        EXPECT_TRUE(ClickAnswering(direction).empty());
        EXPECT_EQ(Current(), 3467);
        const Read read = GetList(33, 1);
        EXPECT_EQ(read.tans, stored);
        EXPECT_EQ(read.head.firstIndex, 21);
    }
    // One TAN changed: the others keep their flags, the list its index.
    ASSERT_NO_FATAL_FAILURE(OpenList(1));
    // The second TAN is replaced. It comes back as unused, while the first and third keep their
    // used flags.
    TANText()->SetTextString("111111 999999 333333 444444");
    EXPECT_TRUE(ClickAnswering(kAssistentNext).empty());
    const Read read = GetList(33, 1);
    EXPECT_EQ(read.tans, (std::vector<std::string>{"111111*", "999999", "333333*", "444444"}));
    EXPECT_EQ(read.head.firstIndex, 21);
    EXPECT_GT(fWiped, 0);
}

TEST_F(PINTANPages, TheTextViewChecksTheTANsBeforeLeaving)
{
    MakeListFile(33);
    SetList(33, 1, {"111111"}, 1);
    ASSERT_NO_FATAL_FAILURE(Start(3467, 33));
    ASSERT_NO_FATAL_FAILURE(OpenList(1));
    // The TANs are typed on the page's plain colour.
    ASSERT_NE(TANText(), nullptr);
    ASSERT_NE(TANText()->fBackgroundColor, nullptr);
    EXPECT_EQ(*TANText()->fBackgroundColor, *GetStandardCGColor(0));
    // 8 of 10 with six characters: alert 3320, declined, the page stays.
    TANText()->SetTextString("111111 222222 333333 444444 555555 666666 777777 888888 99999 1234567");
    // Eight of the ten TANs have six characters, 99999 has five and 1234567 seven. All consist of
    // digits, so this is the only alert. Answered with escape, it leaves the page current and the
    // stored list as it was.
    EXPECT_EQ(ClickAnswering(kAssistentNext, true).size(), 1u);
    EXPECT_EQ(Current(), 3469);
    EXPECT_EQ(GetList(33, 1).tans, (std::vector<std::string>{"111111"}));
    // Accepted: the list is stored.
    EXPECT_EQ(ClickAnswering(kAssistentNext).size(), 1u);
    // The text was left untouched by the refusal, so the same click answered with the default
    // button stores all ten TANs.
    EXPECT_EQ(Current(), 3467);
    EXPECT_EQ(GetList(33, 1).tans.size(), 10u);
    // No TAN at all: message 27.
    ASSERT_NO_FATAL_FAILURE(OpenList(1));
    // Separators alone split into no TAN at all, which the count check refuses.
    TANText()->SetTextString(" , ");
    EXPECT_EQ(ClickAnswering(kAssistentNext).size(), 1u);
    EXPECT_EQ(Current(), 3469);
}

TEST_F(PINTANPages, TheIndexedViewShowsARowPerTAN)
{
    MakeListFile(42);
    SetList(42, 1, {"111111*", "222222", "333333"}, 5);
    ASSERT_NO_FATAL_FAILURE(Start(3467, 42));
    ASSERT_NO_FATAL_FAILURE(OpenList(1));
    TPINTANTANBlockVersion2View* view = IndexedView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fRowCount, 3);
    // A row's label is the first index plus the row number minus one: with 5, row 1 is TAN 5 and
    // row 3 is TAN 7.
    EXPECT_EQ(PanelText(view->GetRow(1), ui::FourCC("sTAN")), "TAN 5");
    EXPECT_EQ(PanelText(view->GetRow(3), ui::FourCC("sTAN")), "TAN 7");
    // A used row's field is disabled.
    EXPECT_FALSE(view->GetRow(1)->FindSubView(ui::FourCC("TAN "))->IsViewEnabled());
    EXPECT_TRUE(view->GetRow(2)->FindSubView(ui::FourCC("TAN "))->IsViewEnabled());
    SaveToolkitArtefact(GrabToolkitWindow(Window()), "tan-list-indexed.png");

    // 50 rows, then 40 asked and declined: 50 stay, the change cancelled.
    view->SetRowCount(5, 50, false);
    // Row 50 carries the four-digit identifier that TANRowID builds.
    EXPECT_EQ(view->GetRow(50)->fIdentifier, ui::FourCC("0050"));
    {
        // Confined to this block, so that the escape answer applies to the shrinking alone and not
        // to the later clicks.
        bridgetest::DialogSteps steps({}, true);
        try {
            // The last argument asks before rows are dropped. Declining leaves the call by an
            // exception with error -128, so the line after it must not be reached.
            view->SetRowCount(5, 40, true);
            ADD_FAILURE() << "declining kept going";
        } catch (...) {
            EXPECT_EQ(CaughtFailure(std::current_exception()).error, -128);
        }
        EXPECT_EQ(steps.fAlerts.size(), 1u);
    }
    // The count and the last row are both still there, so the question comes before any row is
    // removed.
    EXPECT_EQ(view->fRowCount, 50);
    EXPECT_NE(view->GetRow(50), nullptr);
    // A new first index relabels the rows.
    view->SetRowCount(11, 3, false);
    // With false as the last argument the view shrinks from 50 rows to 3 without asking. The first
    // three rows remain with their contents, as the TAN of row 2 shows further down.
    EXPECT_EQ(view->fRowCount, 3);
    EXPECT_EQ(PanelText(view->GetRow(1), ui::FourCC("sTAN")), "TAN 11");
    EXPECT_EQ(PanelText(view->GetRow(3), ui::FourCC("sTAN")), "TAN 13");

    // Used rows are neither tested nor counted; all used gives message 27.
    for (int32_t row = 1; row <= 3; ++row) {
        auto* used = dynamic_cast<TCheckBox*>(view->GetRow(row)->FindSubView(ui::FourCC("vrbr")));
        used->SetState(true, true);
        // The check box is set in code, so the view is told of the change explicitly; it reacts to
        // this event as it would to a user's tick.
        view->ControlChanged(kCheckBoxEvent, used);
    }
    EXPECT_EQ(PanelText(view->GetRow(2), ui::FourCC("TAN ")), "222222"); // the text stays
    // With all three rows marked as used no TAN is left to count, hence message 27, although the
    // fields still hold their texts.
    EXPECT_EQ(ClickAnswering(kAssistentNext).size(), 1u);
    EXPECT_EQ(Current(), 3469);
    auto* used = dynamic_cast<TCheckBox*>(view->GetRow(2)->FindSubView(ui::FourCC("vrbr")));
    // Freeing row 2 leaves one TAN to be tested and counted, which is enough for Next to pass
    // without an alert.
    used->SetState(false, true);
    view->ControlChanged(kCheckBoxEvent, used);
    EXPECT_TRUE(ClickAnswering(kAssistentNext).empty());
    EXPECT_EQ(Current(), 3467);
    const Read read = GetList(42, 1);
    // The first index set by SetRowCount reaches the stored list, in place of the 5 it was created
    // with. Row 3 is stored as used now, and row 1 stays used as it was.
    EXPECT_EQ(read.head.firstIndex, 11);
    EXPECT_EQ(read.tans, (std::vector<std::string>{"111111*", "222222", "333333*"}));
}

} // namespace pintan_pages_test
