// Fields: number validation as a table, the length limit, invalid entries
// that restore the stored text and keep the target, line feeds read as
// returns, dropped text with its undo and refusals, and the one field
// editor moving from field to field (its scroll position, its bullets).
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "AlertWindowSupport.h"
#include "DialogTestSupport.h"
#include "resources/ResourceManager.h"
#include "ui/TextView.h"

namespace UEditText_test {

namespace {

// Checks how edit fields judge, keep and hand over their text. Number validation runs from a table
// on a number field created without a dialog; the other tests mostly build a dialog with one or
// two fields and move the target between them. One shared editor, dialog->fFieldEditor, is
// attached to whichever field holds the target, so its text, selection, scroll offset and password
// flag must be set anew at each move. The tests that edit therefore open the window and take the
// target before they touch the editor. Leaving a field validates its entry first, and a refused
// entry keeps both target and editor where they were.
struct NumberCase {
    const char* name;
    // A std::string and not a pointer, so that the table can hold a computed text such as the 300
    // nines.
    std::string text;
    // The code ValidateText must return: 0 accepts the text, a positive code refuses it and also
    // selects the message.
    int32_t error;
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the one that DialogTest already supplies.
class NumberTexts : public DialogTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTexts, ValidateWholeNumbersWithinTheirLimits) {
    const NumberCase& c = GetParam();
    auto* number = new TNumberText();
    // The last three numbers are the initial value, the minimum and the maximum. Each row is
    // judged against -5 to 100, so a change here changes what the table has to expect.
    number->InitNumberText(nullptr, VPoint{}, VPoint{20, 100}, 0, -5, 100);
    std::string message;
    EXPECT_EQ(number->ValidateText(c.text, &message), c.error);
    // A positive code is also the index of its text in the validation string list. The check for a
    // nonempty message matters because two failed lookups would otherwise compare equal as empty
    // strings.
    if (c.error > 0) {
        EXPECT_EQ(message, res::GetIndString(kValidationMessages, static_cast<int16_t>(c.error)));
        EXPECT_FALSE(message.empty());
    } else {
        EXPECT_TRUE(message.empty());
    }
    number->Free();
}

// Both limits are inclusive: -5 and 100 pass, -6 and 101 do not. Exponents are judged by the value
// they give: 1e2 is 100 and just fits, 2e2 is 200 and too large, 5e-1 is 0.5 and not whole. An
// empty text counts as valid.
const NumberCase kNumbers[] = {
    {"Empty", "", 0},
    {"Inside", "42", 0},
    {"Minimum", "-5", 0},
    {"Maximum", "100", 0},
    {"Below", "-6", kBelowMinimum},
    {"Above", "101", kAboveMaximum},
    {"DecimalPlaces", "12.5", kNotAWholeNumber},
    {"TrailingLetters", "12a", kNotAWholeNumber},
    {"LoneSign", "-", kNotAWholeNumber},
    {"Letters", "abc", kNotAWholeNumber},
    {"ExponentStaysWhole", "1e2", 0},
    {"ExponentTooLarge", "2e2", kAboveMaximum},
    {"NegativeExponent", "5e-1", kNotAWholeNumber},
    // The length limit of plain fields does not apply: 300 digits are
    // simply too large.
    {"LongerThanAnyField", std::string(300, '9'), kAboveMaximum},
};
// The row's name becomes part of the test name, so it must be unique in the table and made of
// letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(Fields, NumberTexts, testing::ValuesIn(kNumbers),
                         [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

class Fields : public DialogTest {
protected:
    // Real key presses in the focused editor, as typing gives them.
    void Type(TDialogTEView* editor, const std::string& keys) {
        // The events go straight to the editor's own widget, so the editor must already be
        // attached to a field when this is called.
        auto* widget = static_cast<QWidget*>(ui::TextViewEditorWidget(editor->fHIView));
        for (char c : keys) {
            // Only tab, lower-case letters and digits are mapped; another character would fall
            // into the digit branch and get a wrong key code. For example 'x' gives Key_A + 23,
            // which is Key_X.
            const int key = c == '\t' ? Qt::Key_Tab : (c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0'));
            const QString text = c == '\t' ? QString("\t") : QString(QChar(c));
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            // sendEvent delivers at once and does not take ownership, so the event may live on the
            // stack and its effect can be checked as soon as Type returns.
            QApplication::sendEvent(widget, &press);
        }
    }
};

TEST_F(Fields, NumberValuesAreSetClampedAndRead) {
    auto* number = new TNumberText();
    number->InitNumberText(nullptr, VPoint{}, VPoint{20, 100}, 500, 0, 100);
    EXPECT_EQ(TextOf(number), "500") << "the initial value is not clamped";
    EXPECT_EQ(number->GetValue(), 500);
    // Unlike the initial value, a value given to SetValue is brought into the range 0 to 100: 101
    // becomes 100 and -3 becomes 0.
    number->SetValue(101, false);
    EXPECT_EQ(TextOf(number), "100");
    number->SetValue(-3, false);
    EXPECT_EQ(TextOf(number), "0");
    // With a minimum of 50 above a maximum of 10, the value 30 breaks both limits. The outcome is
    // that of applying the maximum first (10) and the minimum last (50).
    number->fMinimum = 50;
    number->fMaximum = 10;
    number->SetValue(30, false);
    EXPECT_EQ(TextOf(number), "50") << "the minimum wins when the limits cross";
    // SetText does not clamp, and GetValue reads the text as it stands: -17 comes back although
    // the minimum is still 50.
    number->SetText("-17", false);
    EXPECT_EQ(number->GetValue(), -17);
    number->Free();
}

TEST_F(Fields, TheMaximumLengthIsValidOneMoreIsNot) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    // The last argument is the length limit: eight characters pass and the ninth makes the text
    // too long.
    TEditText* field = AddField(dialog, "name", VPoint{10, 10}, 8);
    EXPECT_EQ(field->fTextOptions, kEditTextDefaultOptions);
    EXPECT_EQ(field->fAdornment, kFrameAll);
    EXPECT_TRUE(field->IsViewEnabled());
    std::string message;
    EXPECT_EQ(field->ValidateText("12345678", &message), 0);
    EXPECT_EQ(field->ValidateText("123456789", &message), kTextTooLong);
    EXPECT_EQ(message, res::GetIndString(kValidationMessages, kTextTooLong));
    // The message pointer may be null; the caller then gets the code alone.
    EXPECT_EQ(field->ValidateText("123456789", nullptr), kTextTooLong);
}

TEST_F(Fields, AnInvalidEntryRestoresTheStoredTextAndKeepsTheTarget) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TNumberText* number = AddNumber(dialog, "zahl", VPoint{10, 10}, 7, 0, 99);
    TEditText* other = AddField(dialog, "name", VPoint{50, 10}, 20);
    window_->Open();
    ASSERT_TRUE(number->TakeTarget());
    TDialogTEView* editor = dialog->fFieldEditor;
    ASSERT_EQ(number->fFieldEditor, editor);
    // Whether the x replaces the 7 or joins it, the entry is no longer a whole number.
    Type(editor, "x");
    SeenAlert seen;
    // Taking the target for the other field is what validates the current entry. The call runs
    // inside WithAlert, which answers the alert with Return and records in seen that it was shown.
    WithAlert([&] { return other->TakeTarget(); }, Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(gTarget, number);
    EXPECT_EQ(number->fFieldEditor, editor);
    EXPECT_EQ(TextOf(number), "7");
    // The restored "7" is selected as a whole, from 0 to 1, so the next key replaces it.
    EXPECT_EQ(editor->GetSelectionStart(), 0);
    EXPECT_EQ(editor->GetSelectionEnd(), 1);
    // Error -1 of a subclass: no alert, still the stored text.
    editor->SetTextString("55");
    number->ReportInvalidEntry(kInvalidWithoutAlert, "");
    EXPECT_EQ(TextOf(number), "7");
    // A valid entry moves on and is kept.
    editor->SetTextString("42");
    // 42 lies within 0 to 99, so the target moves and the editor's text becomes the field's stored
    // text.
    EXPECT_TRUE(other->TakeTarget());
    EXPECT_EQ(StoredTextOf(number), "42");
    EXPECT_EQ(number->GetValue(), 42);
}

TEST_F(Fields, TabMovesTheOneEditorFromFieldToField) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* first = AddField(dialog, "eins", VPoint{10, 10}, 20);
    TEditText* second = AddField(dialog, "zwei", VPoint{50, 10}, 20);
    second->SetText("zweiter", false);
    window_->Open();
    ASSERT_TRUE(first->TakeTarget());
    TDialogTEView* editor = dialog->fFieldEditor;
    ASSERT_EQ(editor->fScroller->fSuperView, first);
    // The tab is handled inside this call, so on return the editor already belongs to the second
    // field.
    Type(editor, "ab\t");
    EXPECT_EQ(gTarget, second);
    EXPECT_EQ(first->fFieldEditor, nullptr);
    EXPECT_EQ(StoredTextOf(first), "ab") << "the first field keeps what was typed";
    EXPECT_EQ(second->fFieldEditor, editor);
    EXPECT_EQ(editor->fScroller->fSuperView, second);
    EXPECT_EQ(editor->GetTextString(), "zweiter");
    // Arriving by tab selects the whole text: "zweiter" has seven characters, hence 0 to 7.
    EXPECT_EQ(editor->GetSelectionStart(), 0);
    EXPECT_EQ(editor->GetSelectionEnd(), 7);
    EXPECT_TRUE(dialog->Saw(first, kEventStoppedTarget));
    EXPECT_TRUE(second->IsTarget());
    EXPECT_FALSE(first->IsTarget());
}

TEST_F(Fields, LineFeedsOfSeveralLinesReadAsReturns) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* field = AddField(dialog, "memo", VPoint{10, 10}, 100);
    // The option is added before the field takes the target, so it is in place when the editor is
    // attached.
    field->fTextOptions |= kSeveralLinesOption;
    TEditText* line = AddField(dialog, "zeil", VPoint{50, 10}, 100);
    window_->Open();
    ASSERT_TRUE(field->TakeTarget());
    field->fFieldEditor->SetTextString("a\nb");
    // The editor was given a line feed, yet the field already reads a return while it is being
    // edited. The check after the target has moved shows that the stored text has it too.
    EXPECT_EQ(TextOf(field), "a\rb");
    ASSERT_TRUE(line->TakeTarget());
    EXPECT_EQ(StoredTextOf(field), "a\rb");
}

TEST_F(Fields, ARightJustifiedLongTextShowsItsEnd) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* field = AddField(dialog, "lang", VPoint{10, 10}, 200);
    // The two fields hold the same 120 letters and differ in justification only, so a different
    // scroll position can come from nothing else.
    field->SetJustification(-1, false);
    field->SetText(std::string(120, 'w'), false);
    TEditText* left = AddField(dialog, "link", VPoint{50, 10}, 200);
    left->SetText(std::string(120, 'w'), false);
    window_->Open();
    ASSERT_TRUE(field->TakeTarget());
    TScroller* scroller = dialog->fFieldEditor->fScroller;
    // Without a limit above 0 the next comparison would hold trivially, as 0 equals 0.
    ASSERT_GT(scroller->fScrollLimit.h, 0) << "the text is wider than the field";
    EXPECT_EQ(scroller->fTranslation.h, scroller->fScrollLimit.h);
    ASSERT_TRUE(left->TakeTarget());
    // The scroller travels with the editor and still carries the offset of the right-justified
    // field; it must return to 0 for this one.
    EXPECT_EQ(scroller->fTranslation.h, 0);
}

TEST_F(Fields, BulletsOnlyWhileEdited) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* secret = AddField(dialog, "pass", VPoint{10, 10}, 20);
    secret->fEcho = true;
    secret->SetText("geheim", false);
    TEditText* plain = AddField(dialog, "name", VPoint{50, 10}, 20);
    window_->Open();
    ASSERT_TRUE(secret->TakeTarget());
    TDialogTEView* editor = dialog->fFieldEditor;
    EXPECT_TRUE(editor->fPassword);
    EXPECT_EQ(TextOf(secret), "geheim") << "the field's value is the real text";
    ASSERT_TRUE(plain->TakeTarget());
    // fPassword sits on the shared editor, not on the field. If it were left set, the plain field
    // would be edited as bullets.
    EXPECT_FALSE(editor->fPassword);
    // At rest the field draws its own text: not the editor's bullets.
    EXPECT_EQ(secret->fFieldEditor, nullptr);
}

// Drops: one text item that fits is taken and can be undone; two items or
// no text are refused; a text longer than the field shows alert 150.
TEST_F(Fields, DroppedTextIsTakenUndoneOrRefused) {
    TRecordingDialog* dialog = MakeDialog("    ", "    ");
    TEditText* field = AddField(dialog, "drop", VPoint{10, 10}, 10);
    field->SetText("alt", false);
    ui::DragData text{{{"text/plain", "neu"}}, nullptr, {}};
    // The file list alone counts as two items, so the drag is refused even though it also offers
    // plain text.
    ui::DragData two{{{"text/uri-list", "file:///a\r\nfile:///b\r\n"}, {"text/plain", "a"}}, nullptr, {}};
    ui::DragData image{{{"image/png", "x"}}, nullptr, {}};
    EXPECT_TRUE(field->CanAcceptDrag(&text));
    EXPECT_FALSE(field->CanAcceptDrag(&two));
    EXPECT_FALSE(field->CanAcceptDrag(&image));

    TCommand* drop = field->NewDropCommand(&text);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->fCommandNumber, kDropTextCommand);
    // The command has to bring back "alt" on undo and "neu" on redo, so it keeps both texts beyond
    // the first DoIt.
    drop->DoIt();
    EXPECT_EQ(TextOf(field), "neu");
    drop->UndoIt();
    EXPECT_EQ(TextOf(field), "alt");
    drop->RedoIt();
    EXPECT_EQ(TextOf(field), "neu");
    drop->Free();

    // "elf Zeichen" has 11 characters and the field takes 10. The command is still created; the
    // refusal comes only when it is done.
    ui::DragData tooLong{{{"text/plain", "elf Zeichen"}}, nullptr, {}};
    drop = field->NewDropCommand(&tooLong);
    SeenAlert seen;
    bool silent = false;
    WithAlert(
        [&] {
            // The failure is caught inside the call so that WithAlert can finish normally. Error 0
            // with kCancelMessage is the silent failure: the user has already seen the alert, so
            // nothing more is to be shown.
            try {
                drop->DoIt();
            } catch (const TMAException& failure) {
                silent = failure.error == 0 && failure.message == kCancelMessage;
            }
            return 0;
        },
        Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_NE(seen.text.toStdString().find("passt nicht"), std::string::npos) << seen.text.toStdString();
    EXPECT_TRUE(silent);
    // A refused drop left the text at "neu", so the command must not count as a change.
    EXPECT_FALSE(drop->fCausesChange);
    EXPECT_EQ(TextOf(field), "neu");
    drop->Free();

    // While the editor lies over the field the editor takes drops itself.
    window_->Open();
    ASSERT_TRUE(field->TakeTarget());
    EXPECT_FALSE(field->CanAcceptDrag(&text));
}

} // namespace

}  // namespace UEditText_test
