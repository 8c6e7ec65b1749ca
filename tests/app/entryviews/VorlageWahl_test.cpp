// Choosing a template (`WaehleVorlage`) in the entry lists' choice window
// (view 2321), offscreen: the window lists the templates of the asked kind
// only and starts on the preselected one; OK answers the chosen template,
// retained for the caller; Cancel answers nil.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/DialogSteps.h"
#include "EintragsFensterTest.h"
#include "UEntityChooser.h"
#include "UFailure.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UVorlageKontoeintrag.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"

namespace vorlagewahltest {

constexpr uint32_t kList = 0x4C495354;   // 'LIST'
constexpr uint32_t kOK = 0x4F4B2020;     // 'OK  '
constexpr uint32_t kCancel = 0x434E434C; // 'CNCL'

// Stores templates and lets `WaehleVorlage` show them in its real dialog, which scripted steps
// then read and close. `fTemplates` holds one reference to each stored template until TearDown.
class VorlageWahl : public eintragsfenstertest::EintragsFensterTest {
public:
    void SetUp() override
    {
        EintragsFensterTest::SetUp();
        if (IsSkipped())
            return;
        eintragsfenstertest::StartEintragsFenster();
        // The chooser's view class is registered by name before a test opens the window that uses
        // it.
        RegisterClassName(TEntityChooserDialogView::ClassRef());
    }
    void TearDown() override
    {
        // The templates are released while the base fixture's set-up still stands.
        for (TVorlageKontoeintrag* pattern : fTemplates)
            ReleaseEntity(pattern);
        EintragsFensterTest::TearDown();
    }
    // Makes and stores a template of the given kind. The fields are filled before PrepareNew and
    // Insert, so the stored record has them. The pointer returned is borrowed: the fixture keeps
    // the reference, and a test must not release it.
    TVorlageKontoeintrag* Store(int16_t kind, const std::string& name)
    {
        TVorlageKontoeintrag* pattern = NewVorlageKontoeintrag(kind);
        pattern->fEintragsart = kind;
        pattern->SetName(name);
        pattern->fVerwendungszweck = name;
        pattern->PrepareNew();
        pattern->Insert(0);
        fTemplates.push_back(pattern);
        return pattern;
    }
    std::vector<TVorlageKontoeintrag*> fTemplates;
};

// Both values start at zero, so a window without the expected list, or without a selected row,
// fails the comparisons in the test.
struct Shown {
    int16_t rows = 0;
    int32_t selectedID = 0;
};

// What the window shows when the step runs, then the button pressed.
std::function<void(TDialogView*)> LookAndPress(Shown& shown, uint32_t button, const char* grab)
{
    // `shown` is captured by reference and has to outlive the dialog. The tests declare it outside
    // the block that holds the steps.
    return [&shown, button, grab](TDialogView* dialog) {
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(kList));
        if (list) {
            shown.rows = list->fRowCount;
            // Rows count from 1. Should several be selected, the last one's ID stays.
            for (int16_t row = 1; row <= list->fRowCount; ++row)
                if (list->IsRowSelected(row))
                    if (TEntity* entity = list->fEntityList->GetEntity(row, 0)) {
                        shown.selectedID = entity->GetID();
                        // GetEntity hands out a reference, which is given back as soon as the ID
                        // is read.
                        ReleaseEntity(entity);
                    }
        }
        if (auto* window = dynamic_cast<TWindow*>(dialog->GetWindow())) {
            // The picture is only kept for looking at. If none can be taken, the test goes on
            // without it.
            std::unique_ptr<cg::Bitmap> picture = ui::GrabWindow(window->fWindow, false);
            if (picture)
                picture->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/" + grab + ".png");
        }
        // The button comes last because it ends the dialog, and with it the list read above.
        PressDialogButton(dialog, button);
    };
}

// Two templates of one kind and one of another are stored. Asking for the first kind has to list
// two rows with "Strom" selected, although it was stored second, so the selection comes from the
// template passed in and not from the first row.
TEST_F(VorlageWahl, TheChosenTemplateOfTheKindComesBackAndCancelGivesNone)
{
    Store(kArtUeberweisung, "Miete");
    TVorlageKontoeintrag* power = Store(kArtUeberweisung, "Strom");
    Store(kArtLastschrift, "Versicherung");

    Shown shown;
    TVorlageKontoeintrag* chosen = nullptr;
    {
        // Should OK be refused, Cancel ends the dialog all the same.
        DialogSteps hand(kList, {LookAndPress(shown, kOK, "VorlageWahl"),
                                 [](TDialogView* dialog) { PressDialogButton(dialog, kCancel); }});
        // A failure raised by the choice is caught here so that the test can report its number.
        try {
            chosen = WaehleVorlage(power, kArtUeberweisung);
        } catch (...) {
            FAIL() << "the choice fails with " << CaughtFailure(std::current_exception()).error;
        }
        // One step done means that the spare Cancel step was not needed, so the answer really
        // comes from OK.
        EXPECT_EQ(hand.fDone, 1u) << "OK ended the choice";
    }
    EXPECT_EQ(shown.rows, 2) << "only the transfers' templates";
    EXPECT_EQ(shown.selectedID, power->GetID()) << "the preselected template is selected";
    ASSERT_NE(chosen, nullptr);
    // Compared by ID, since the answer may be another object for the same stored template.
    EXPECT_EQ(chosen->GetID(), power->GetID());
    EXPECT_EQ(chosen->fVorlagenname, "Strom");
    // This gives back the reference the choice retained for its caller. The fixture's own
    // reference to the template is separate and goes in TearDown.
    ReleaseEntity(chosen);

    Shown cancelled;
    // Starts out non-null, so that the null expected below can only come from the call.
    TVorlageKontoeintrag* none = power;
    {
        DialogSteps hand(kList, {LookAndPress(cancelled, kCancel, "VorlageWahlAbbruch"),
                                 [](TDialogView* dialog) { PressDialogButton(dialog, kCancel); }});
        // No template is preselected here, and the asked kind has a single one stored, hence one
        // row.
        none = WaehleVorlage(nullptr, kArtLastschrift);
        EXPECT_EQ(hand.fDone, 1u);
    }
    EXPECT_EQ(cancelled.rows, 1);
    EXPECT_EQ(none, nullptr);
}

} // namespace vorlagewahltest
