// The name dialog as a person meets it: an empty name and a name the
// caller refuses each bring alert 2049 and the dialog stays; a good name
// is taken with the menu box; without a menu the box is dimmed and the
// flag cleared; cancel takes nothing.
#include <string>

#include "../../toolkit/DialogSteps.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UNamensDialog.h"
#include "UWindow.h"
#include "ui/Views.h"

namespace namensdialogtest {

constexpr uint32_t kName = 0x4E414D45; // 'NAME'
constexpr uint32_t kMenu = 0x494E534D; // 'INSM'

void Type(TDialogView* dialog, const std::string& text)
{
    // The cast is unchecked: the dialog must hold a text item under kName.
    static_cast<TStaticText*>(dialog->FindSubView(kName))->SetText(text, false);
}

// Answers true for a name the dialog may take, so Miete alone is refused.
bool NotTaken(const std::string& name, void*) { return name != "Miete"; }

class NamensDialogOnScreen : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(fFile, 0);
        // The value returned is what RestoreApplicationResources needs in TearDown, which puts it
        // back while the file is still open.
        fSaved = UseApplicationResources();
    }
    void TearDown() override
    {
        RestoreApplicationResources(fSaved);
        res::CloseResFile(fFile);
        ToolkitViewTest::TearDown();
    }
    int16_t fFile = 0;
    int16_t fSaved = 0;
};

TEST_F(NamensDialogOnScreen, RefusedNamesBringTheAlertAndTheDialogStays)
{
    std::string shownName;
    bool boxOn = false;
    // Each step answers the dialog once. The first two end in a refusal that leaves it open, so
    // the next step meets the same dialog; the third closes it.
    DialogSteps steps(kName, {
        [&](TDialogView* dialog) {
            // Read before anything is typed, to see the name and the box as the caller passed them
            // in.
            static_cast<TStaticText*>(dialog->FindSubView(kName))->GetText(shownName);
            boxOn = static_cast<TCheckBox*>(dialog->FindSubView(kMenu))->IsChecked();
            Type(dialog, "");
            dialog->Dismiss(0x4F4B2020);
        },
        [&](TDialogView* dialog) {
            Type(dialog, "Miete");
            dialog->Dismiss(0x4F4B2020);
        },
        [&](TDialogView* dialog) {
            SaveToolkitArtefact(GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())), "name-dialog.png");
            Type(dialog, "Strom und Gas");
            static_cast<TCheckBox*>(dialog->FindSubView(kMenu))->SetState(false, false);
            dialog->Dismiss(0x4F4B2020);
        },
    });
    // Name and flag go in as the dialog's start values and come back as the answer: Vorlage
    // becomes Strom und Gas, and true becomes false.
    std::string name = "Vorlage";
    bool inMenu = true;
    EXPECT_TRUE(AskNameDialog(nullptr, name, inMenu, nullptr, &NotTaken, false));
    EXPECT_EQ(shownName, "Vorlage");
    EXPECT_TRUE(boxOn);
    EXPECT_EQ(steps.fAlerts, 2) << "the empty name and the refused one";
    // Shows that the third step was reached, so the dialog did stay open after both refusals.
    EXPECT_EQ(steps.fDone, 3u);
    EXPECT_EQ(name, "Strom und Gas");
    EXPECT_FALSE(inMenu);
}

TEST_F(NamensDialogOnScreen, WithoutAMenuTheBoxIsDimmedAndCancelTakesNothing)
{
    bool dimmed = false;
    DialogSteps steps(kName, {
        [&](TDialogView* dialog) {
            dimmed = static_cast<TCheckBox*>(dialog->FindSubView(kMenu))->IsDimmed();
            Type(dialog, "Anders");
            dialog->Dismiss(0x434E434C);
        },
    });
    std::string name = "Vorlage";
    bool inMenu = true;
    // The last argument is true here and false in the test above, and it is what dims the box. The
    // flag comes back false even though the dialog is cancelled, while the typed Anders is dropped
    // and the name stays Vorlage.
    EXPECT_FALSE(AskNameDialog(nullptr, name, inMenu, nullptr, nullptr, true));
    EXPECT_TRUE(dimmed);
    EXPECT_FALSE(inMenu);
    EXPECT_EQ(name, "Vorlage");
    EXPECT_EQ(steps.fAlerts, 0);
}

} // namespace namensdialogtest
