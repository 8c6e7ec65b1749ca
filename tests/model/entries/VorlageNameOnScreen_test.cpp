// A template is named as its editor is read: a new one offers the name the
// editor's data make, a stored one its own; the menu box is offered only
// for kinds of the template menu; cancel ends the command silently before
// anything is read.
#include <string>

#include "EditorItemView.h"
#include "EntryDialogTestSupport.h"
#include "UButtons.h"
#include "UKontoeintragArten.h"
#include "UVorlageKontoeintrag.h"

namespace vorlagenametest {

using entrytest::FakeItemView;
using entrytest::Id;

constexpr uint32_t kName = 0x4E414D45; // 'NAME'
constexpr uint32_t kMenu = 0x494E534D; // 'INSM'
constexpr uint32_t kOK = 0x4F4B2020;   // 'OK  '
constexpr uint32_t kCancel = 0x434E434C;

// Template and Release belong together: the template holds a plain pointer to an editor that lives
// on the test's stack, so each test calls Release before that editor goes out of scope.
class TemplateNaming : public entrytest::EntryDialogTest {
protected:
    // A template of the kind in an editor with a typed own and counter-party
    // name and a purpose.
    TVorlageKontoeintrag* Template(int16_t kind, FakeItemView& editor)
    {
        TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kind);
        t->SetNewTag(1); // not yet stored
        // The expected offer is built from these three texts: "Erika" and "Stadtwerke" are the
        // first words of the names, and the purpose follows until the whole is 31 characters long,
        // giving "Erika, Stadtwerke: Abschlag Str".
        editor.SetItemText(Id("ENAM"), "Erika Mustermann");
        editor.SetItemText(Id("FNAM"), "Stadtwerke Musterstadt");
        editor.SetItemText(Id("VZCK"), "Abschlag Strom");
        t->fEditView = &editor;
        return t;
    }
    static void Release(TVorlageKontoeintrag* t)
    {
        // Detached first, so that the entity is not released while it still points at the caller's
        // editor.
        t->fEditView = nullptr;
        ReleaseEntity(t);
    }
};

// What the dialog showed when it opened, recorded before the answer changes it.
struct Seen {
    std::string name;
    bool boxOn = false;
    bool boxDimmed = false;
};

// The returned step holds seen by reference, so it must outlive the dialog; the typed text, box
// state and button are copied. The step reads the offered values first, then overwrites them and
// dismisses with the button.
std::function<void(TDialogView*)> Answer(Seen& seen, const std::string& typed, bool box, uint32_t button)
{
    return [&seen, typed, box, button](TDialogView* dialog) {
        auto* name = static_cast<TStaticText*>(dialog->FindSubView(kName));
        auto* menu = static_cast<TCheckBox*>(dialog->FindSubView(kMenu));
        name->GetText(seen.name);
        seen.boxOn = menu->IsChecked();
        seen.boxDimmed = menu->IsDimmed();
        name->SetText(typed, false);
        // A dimmed box keeps its state, as it would for a user who cannot click it.
        if (!seen.boxDimmed)
            menu->SetState(box, false);
        dialog->Dismiss(button);
    };
}

TEST_F(TemplateNaming, ANewTemplateOffersTheEditorsNameAndTakesTheTypedOne)
{
    struct Row {
        int16_t kind;
        bool menuOffered;
    };
    const Row rows[] = {{kArtSepaUeberweisung, true}, {kArtScheckAus, true}, {kArtGutschrift, false},
                        {kArtAuslandUeberweisung, false}};
    for (const Row& row : rows) {
        FakeItemView editor;
        TVorlageKontoeintrag* t = Template(row.kind, editor);
        // Set beforehand, so that a false flag afterwards proves that naming cleared it for kinds
        // without a menu.
        t->SetInMenue(true);
        Seen seen;
        DialogSteps steps(kName, {Answer(seen, "Strom", true, kOK)});
        EXPECT_EQ(FailureRaisedBy([&] { t->ReadFromView(); }), 0) << row.kind;
        EXPECT_EQ(steps.fDone, 1u) << row.kind;
        EXPECT_EQ(seen.name, "Erika, Stadtwerke: Abschlag Str") << row.kind;
        EXPECT_EQ(seen.boxDimmed, !row.menuOffered) << row.kind;
        EXPECT_EQ(t->GetName(), "Strom") << row.kind;
        EXPECT_EQ(t->IsInMenue(), row.menuOffered) << row.kind << ": without a menu the flag is cleared";
        EXPECT_EQ(t->fVerwendungszweck, "Abschlag Strom") << row.kind << ": the editor was read after naming";
        Release(t);
    }
}

TEST_F(TemplateNaming, AStoredTemplateOffersItsOwnNameAndCancelReadsNothing)
{
    FakeItemView editor;
    TVorlageKontoeintrag* t = Template(kArtSepaUeberweisung, editor);
    // Replaces the tag 1 from Template, which marks a template as not yet stored.
    t->SetNewTag(kStoredEntityTag);
    t->SetName("Abschlag");
    t->SetInMenue(true);
    // Differs from the editor's "Abschlag Strom", so a read despite the cancel would show.
    t->fVerwendungszweck = "alt";
    Seen seen;
    DialogSteps steps(kName, {Answer(seen, "anders", false, kCancel)});
    // Turns the exception into a value; if nothing is thrown, a default one comes back and the
    // checks below still run.
    const TMAException failure = [&] {
        try {
            t->ReadFromView();
        } catch (...) {
            return CaughtFailure(std::current_exception());
        }
        return TMAException{};
    }();
    EXPECT_EQ(steps.fDone, 1u);
    EXPECT_EQ(seen.name, "Abschlag");
    EXPECT_TRUE(seen.boxOn);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage) << "cancel ends the command silently";
    EXPECT_EQ(t->GetName(), "Abschlag");
    EXPECT_TRUE(t->IsInMenue());
    EXPECT_EQ(t->fVerwendungszweck, "alt") << "nothing read from the editor";
    Release(t);
}

} // namespace vorlagenametest
