// Dialogs: the keys a dialog answers (Return, Enter, Escape and
// Command-period by default and cancel items), dismissal with and without
// validation, the modal loop's end by an item and by closing the window,
// and the substitution of text parameters.
#include <string>
#include <vector>

#include "AlertWindowSupport.h"
#include "DialogTestSupport.h"
#include "UButtons.h"
#include "UStaticText.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

namespace UDialog_test {

namespace {

// The character and key code are cut to their low byte, so values from 0 to 255 arrive unchanged.
// DoKeyCommand gets both again as arguments beside the event; some tests leave the key code 0 here
// and name it only in that call, as with Key(13) and then DoKeyCommand(13, 36, event).
EventInfo Key(int16_t character, int16_t keyCode = 0, bool shift = false) {
    EventInfo event;
    event.what = 3;
    event.character = static_cast<uint8_t>(character);
    event.keyCode = static_cast<uint8_t>(keyCode);
    event.shift = shift;
    return event;
}

class Dialogs : public DialogTest {};

TEST_F(Dialogs, ReturnOnADefaultItemThatIsNoButtonSendsEvent22) {
    TRecordingDialog* dialog = MakeDialog("note", "    ");
    auto* note = new TStaticText();
    note->InitStaticText(dialog, VPoint{10, 10}, VPoint{20, 100}, kSizeFixed, kSizeFixed, -1, 0);
    // The dialog got "note" as its default item before this view existed. The two are matched by
    // identifier, so the view must carry it before the key arrives.
    note->fIdentifier = ui::FourCC("note");
    EventInfo event = Key(13);
    EXPECT_EQ(dialog->DoKeyCommand(13, 36, event), gNoChangesCommand);
    EXPECT_TRUE(dialog->Saw(note, kEventDefaultItemNoButton));
    // A default item that does not exist: event 22 without a source.
    dialog->fDefaultItem = ui::FourCC("gone");
    // The log is emptied so that the event seen next can only come from the second key.
    dialog->events.clear();
    // Enter (character 3) acts like Return here because a default item is named, even though no
    // view carries that name. With a blank default item it would move the target instead, as a
    // later test shows.
    event = Key(3);
    EXPECT_EQ(dialog->DoKeyCommand(3, 76, event), gNoChangesCommand);
    EXPECT_TRUE(dialog->Saw(nullptr, kEventDefaultItemNoButton));
}

// The array parameter takes exactly four characters and the closing zero, so a literal of another
// length does not compile. That is why short names are padded, as in "ok  ".
TButton* AddButton(TView* dialog, const char (&identifier)[5], int16_t top, const std::string& title) {
    auto* button = new TButton();
    button->InitButton(dialog, VPoint{top, 200}, VPoint{20, 100}, kSizeFixed, kSizeFixed, title);
    button->fIdentifier = ui::FourCC(identifier);
    return button;
}

TEST_F(Dialogs, ReturnPressesTheDefaultButtonOnlyWhileItIsEnabled) {
    TRecordingDialog* dialog = MakeDialog("ok  ", "    ");
    TButton* ok = AddButton(dialog, "ok  ", 150, "OK");
    window_->Open();
    EventInfo event = Key(13, 36);
    EXPECT_EQ(dialog->DoKeyCommand(13, 36, event), gNoChangesCommand);
    // The button sends its own event number with itself as the source, not the event for a default
    // item that is no button.
    EXPECT_TRUE(dialog->Saw(ok, ok->fEventNumber));
    // Disabled, it takes the key and nothing happens.
    ok->SetViewEnabled(false, false);
    dialog->events.clear();
    event = Key(13, 36);
    // The null result tells this case from the press above, which gave gNoChangesCommand. The
    // empty log shows that a disabled button is not reported as a default item that is no button
    // either.
    EXPECT_EQ(dialog->DoKeyCommand(13, 36, event), nullptr);
    EXPECT_TRUE(dialog->events.empty());
}

TEST_F(Dialogs, EscapeFindsOnlyAButtonTitledAsTheCancelString) {
    // Both items are blank, so Escape has no cancel identifier to go by and must look at the
    // titles of the buttons.
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    // The literal is split because a hex escape takes in all hex digits that follow it. Unsplit,
    // the c of "ck" would join \x9f and give a value too large for one character.
    TButton* back = AddButton(dialog, "back", 120, "Zur\x9f" "ck");
    window_->Open();
    EventInfo event = Key(27, 53);
    // The expected result is whatever the window itself answers to the same key, so the test shows
    // that the dialog passes Escape on without fixing what the window does with it.
    EXPECT_EQ(dialog->DoKeyCommand(27, 53, event), window_->DoKeyCommand(27, 53, event));
    EXPECT_FALSE(dialog->Saw(back, back->fEventNumber));
    // The title is read from the resources, the same text the dialog compares with, so the test
    // does not depend on the wording.
    const std::string cancelTitle = res::GetString(kCancelTitleString);
    ASSERT_FALSE(cancelTitle.empty());
    // The identifier "abbr" is not the dialog's cancel item, so only the title can lead Escape to
    // this button.
    TButton* cancel = AddButton(dialog, "abbr", 150, cancelTitle);
    event = Key(27, 53);
    EXPECT_EQ(dialog->DoKeyCommand(27, 53, event), gNoChangesCommand);
    EXPECT_TRUE(dialog->Saw(cancel, cancel->fEventNumber));
    EXPECT_FALSE(dialog->Saw(back, back->fEventNumber));
}

TEST_F(Dialogs, EnterWithoutDefaultItemMovesLikeTabAndReturnGoesOn) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* first = AddField(dialog, "eins", VPoint{10, 10}, 20);
    TEditText* second = AddField(dialog, "zwei", VPoint{50, 10}, 20);
    window_->Open();
    ASSERT_TRUE(first->TakeTarget());
    EventInfo event = Key(3);
    EXPECT_EQ(dialog->DoKeyCommand(3, 76, event), gNoChangesCommand);
    EXPECT_EQ(gTarget, second);
    // The dialog has one field editor that travels with the target: the field entered holds it,
    // and the field left must let go of it.
    EXPECT_EQ(second->fFieldEditor, dialog->fFieldEditor);
    EXPECT_EQ(first->fFieldEditor, nullptr);
    // Return without a default item is not the dialog's, nor is Escape
    // without a Cancel button or the keypad's Clear key (which also gives
    // 27): they go on as the window answers them.
    struct GoesOn {
        int16_t character, keyCode;
    };
    // Character 27 comes twice, told apart only by the key code: 53 is Escape and 71 is Clear.
    for (const GoesOn& key : {GoesOn{13, 36}, GoesOn{27, 53}, GoesOn{27, 71}}) {
        event = Key(key.character, key.keyCode);
        TCommand* fromDialog = dialog->DoKeyCommand(key.character, key.keyCode, event);
        EXPECT_EQ(fromDialog, window_->DoKeyCommand(key.character, key.keyCode, event)) << key.character;
        EXPECT_EQ(gTarget, second);
        // An empty log passes as well. What must not appear is the report of a default item that
        // is no button, since Return has no default item to act on here.
        EXPECT_TRUE(dialog->events.empty() || dialog->events.back().second != kEventDefaultItemNoButton);
    }
    // A disabled dialog answers no keys of its own: Enter is no Tab there.
    dialog->SetViewEnabled(false, false);
    event = Key(3);
    // The result is left open; what counts is that the target stays on the second field.
    dialog->DoKeyCommand(3, 76, event);
    EXPECT_EQ(gTarget, second);
}

TEST_F(Dialogs, CancelDismissesDespiteAnInvalidFieldOthersValidateFirst) {
    TRecordingDialog* dialog = MakeDialog("    ", "canc");
    TNumberText* number = AddNumber(dialog, "zahl", VPoint{10, 10}, 5, 1, 10);
    AddField(dialog, "name", VPoint{50, 10}, 20);
    window_->Open();
    ASSERT_TRUE(number->TakeTarget());
    // The text goes into the field editor only. The number keeps its stored 5, which is what the
    // refused dismissal puts back.
    number->fFieldEditor->SetTextString("12a");
    // Another item validates: the alert tells why, the dialog stays and the
    // stored text is back in the field.
    SeenAlert seen;
    bool failedSilently = false;
    WithAlert(
        [&] {
            // The failure is caught inside the action, so it does not travel through WithAlert and
            // only the flag comes out. Error 0 marks a failure that needs no further message,
            // since the alert has already told the reason.
            try {
                dialog->Dismiss(ui::FourCC("okay"));
            } catch (const TMAException& failure) {
                failedSilently = failure.error == 0;
            }
            return 0;
        },
        Qt::Key_Return, seen);
    EXPECT_TRUE(failedSilently);
    EXPECT_TRUE(seen.shown);
    EXPECT_NE(seen.text.toStdString().find("keine ganze Zahl"), std::string::npos) << seen.text.toStdString();
    EXPECT_FALSE(dialog->fDismissed);
    EXPECT_EQ(gTarget, number);
    EXPECT_EQ(TextOf(number), "5");
    // Cancel dismisses at once, whatever the field holds.
    number->fFieldEditor->SetTextString("abc");
    dialog->Dismiss(ui::FourCC("canc"));
    EXPECT_TRUE(dialog->fDismissed);
    EXPECT_EQ(dialog->fDismisser, ui::FourCC("canc"));
    // A second dismissal changes nothing: the first dismisser wins.
    dialog->Dismiss(ui::FourCC("okay"));
    EXPECT_EQ(dialog->fDismisser, ui::FourCC("canc"));
}

TEST_F(Dialogs, ADisabledItemCannotDismiss) {
    TRecordingDialog* dialog = MakeDialog("    ", "canc");
    TEditText* field = AddField(dialog, "canc", VPoint{10, 10}, 20);
    field->SetViewEnabled(false, false);
    // Being the cancel item spares a view the validation of the fields but not the check that it
    // is enabled.
    EXPECT_FALSE(dialog->CanDismiss(ui::FourCC("canc")));
    EXPECT_THROW(dialog->Dismiss(ui::FourCC("canc")), TMAException);
    EXPECT_FALSE(dialog->fDismissed);
}

// The modal loop's own events: a timer acts while the dialog waits.
struct LoopAction {
    std::function<void()> act;
    ui::EventLoopTimerRef timer = nullptr;
    // The timer takes a plain function and a data pointer, so the object travels as data and is
    // cast back here.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<LoopAction*>(data);
        // The action is taken out before it runs. A second firing, even one that comes while the
        // action is still running, finds it empty and does nothing.
        if (auto act = std::exchange(self->act, nullptr))
            act();
    }
    explicit LoopAction(std::function<void()> a) : act(std::move(a)) {
        // The timer keeps the address of this object, so the object must stay where it is until
        // its destructor has removed the timer. Keeping it in a local scope around PoseModally
        // ensures that.
        ui::InstallEventLoopTimer(0.01, 0, &Fire, this, &timer);
    }
    ~LoopAction() { ui::RemoveEventLoopTimer(timer); }
};

TEST_F(Dialogs, PoseModallyEndsWithTheDismisserOrBlanksWhenTheWindowCloses) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    const int16_t depth = gEventLoopDepth;
    {
        // PoseModally does not return until the dialog is dismissed, so the dismissal has to come
        // from inside its loop. The timer is set up beforehand and acts once the loop runs.
        LoopAction dismiss([&] {
            EXPECT_EQ(gEventLoopDepth, depth + 1) << "the modal loop counts as a level";
            dialog->Dismiss(ui::FourCC("okay"));
        });
        EXPECT_EQ(dialog->PoseModally(), ui::FourCC("okay"));
    }
    EXPECT_EQ(gEventLoopDepth, depth);
    // Dismissal ends the loop but leaves the window open; taking it down is left to the caller.
    EXPECT_TRUE(ui::IsWindowVisible(window_->fWindow));
    // Closing the window (one that frees itself on close) ends the loop
    // without a dismisser.
    window_->Free();
    dialog = MakeDialog("    ", "    ", true);
    {
        LoopAction close([&] { window_->Close(); });
        EXPECT_EQ(dialog->PoseModally(), kNoIdentifier);
    }
    EXPECT_EQ(gEventLoopDepth, depth);
    EXPECT_EQ(FindFrameworkWindow(nullptr), nullptr);
    window_ = nullptr; // freed with its closing
    // A dialog in no window answers blanks at once.
    auto* loose = new TDialogView();
    // Without a window there is no loop to run, so PoseModally must return by itself; no timer is
    // set to end it.
    loose->InitDialogView(nullptr, nullptr, VPoint{}, VPoint{10, 10}, kSizeFixed, kSizeFixed, kNoIdentifier,
                          kNoIdentifier);
    EXPECT_EQ(loose->PoseModally(), kNoIdentifier);
    loose->Free();
}

// An event the modal loop receives whose handler fails for real.
ui::OSStatus FailingHandler(ui::EventHandlerCallRef, const ui::EventRef&, void*) { Failure(-36, 0); }

TEST_F(Dialogs, ARealFailureInTheLoopClosesTheWindowAndComesBack) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    const int16_t depth = gEventLoopDepth;
    // A target of its own keeps the failing handler away from the window and the dialog. It is
    // disposed of after the loop, when no event can still be on its way to it.
    ui::EventTargetRef target = ui::NewEventTarget(nullptr);
    static const ui::EventTypeSpec kFailing[] = {{ui::FourCC("TEST"), 1}};
    ASSERT_EQ(ui::InstallEventHandler(target, &FailingHandler, kFailing, nullptr, nullptr), ui::noErr);
    // The event is posted rather than handled on the spot, so the handler runs, and throws, while
    // the modal loop dispatches events. The target is captured by value.
    LoopAction post([target] { ui::PostEventToTarget(ui::NewEvent(ui::FourCC("TEST"), 1), target); });
    try {
        dialog->PoseModally();
        // Reached only if PoseModally returns normally, which means the failure was swallowed in
        // the loop.
        ADD_FAILURE() << "the failure came back";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -36);
    }
    ui::DisposeEventTarget(target);
    // The level is given back although the loop was left by an exception; otherwise later loops
    // would count one too many.
    EXPECT_EQ(gEventLoopDepth, depth);
    EXPECT_TRUE(dialog->fDismissed);
    EXPECT_FALSE(ui::IsWindowVisible(window_->fWindow));
}

struct SubstitutionCase {
    const char* name;
    // A list of pairs keeps the order and may hold the same key twice, which the case of a later
    // value replacing an earlier one needs.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string text, expected;
};

class Substitution : public DialogTest, public testing::WithParamInterface<SubstitutionCase> {};

TEST_P(Substitution, PutsValuesForKeys) {
    const SubstitutionCase& c = GetParam();
    auto* dialog = new TDialogView();
    dialog->InitDialogView(nullptr, nullptr, VPoint{}, VPoint{10, 10}, kSizeFixed, kSizeFixed, kNoIdentifier,
                           kNoIdentifier);
    for (const auto& [key, value] : c.parameters)
        dialog->SetParameter(key, value);
    // The substitution changes its argument in place, so it works on a copy of the constant case.
    std::string text = c.text;
    dialog->SubstituteParameters(text);
    EXPECT_EQ(text, c.expected);
    dialog->Free();
}

// The limit is 255 characters for the whole text. With 60 characters before the key, a value of
// 195 gives exactly 255 and is put in; one of 200 would give 260, so the key goes and 60
// characters remain. A value is not searched again once put in: "^0^0" with the value "x^0" gives
// "x^0x^0", where a renewed search would find the key for ever.
const SubstitutionCase kSubstitutions[] = {
    {"EveryOccurrence", {{"^0", "Konto"}}, "^0 und ^0", "Konto und Konto"},
    {"SeveralKeys", {{"^0", "A"}, {"^1", "B"}}, "^1-^0", "B-A"},
    {"LaterValueReplacesEarlier", {{"^0", "alt"}, {"^0", "neu"}}, "^0", "neu"},
    {"ValueWithItsOwnKeyEnds", {{"^0", "x^0"}}, "^0^0", "x^0x^0"},
    {"TooLongRemovesTheKeyOnly", {{"^0", std::string(200, 'v')}}, std::string(60, 't') + "^0",
     std::string(60, 't')},
    {"Exactly255Fits", {{"^0", std::string(195, 'v')}}, std::string(60, 't') + "^0",
     std::string(60, 't') + std::string(195, 'v')},
    {"NoKeyNoChange", {{"^0", "A"}}, "ohne", "ohne"},
};
// The names become part of the test names, so each must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Dialogs, Substitution, testing::ValuesIn(kSubstitutions),
                         [](const testing::TestParamInfo<SubstitutionCase>& info) { return info.param.name; });

TEST_F(Dialogs, AStaticTextDrawsTheValueAndKeepsTheKey) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    auto* text = new TStaticText();
    text->InitStaticText(dialog, VPoint{10, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 0);
    text->SetText("Konto ^0", false);
    dialog->SetParameter("^0", "4711");
    std::string shown;
    text->GetText(shown);
    EXPECT_EQ(shown, "Konto ^0");
    // The text view finds the value through the dialog it lies in. It changes only the string
    // handed over; its own text keeps the key, so a later value can still take effect.
    text->SubstituteParameters(shown);
    EXPECT_EQ(shown, "Konto 4711");
    // Edit texts substitute nothing.
    TEditText* field = AddField(dialog, "feld", VPoint{50, 10}, 40);
    std::string typed = "^0";
    // The dialog still holds 4711 for this key, so the text does not stay as it is for lack of a
    // value.
    field->SubstituteParameters(typed);
    EXPECT_EQ(typed, "^0");
}

} // namespace

}  // namespace UDialog_test
