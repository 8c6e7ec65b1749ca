// The system text view on Qt (offscreen) with real key events: every text
// passes the view's 'txfd' 2 handler, which may replace or refuse it; typing
// makes one undo step until a move; paste and input-method commits take
// the same filter; password mode shows bullets and refuses copy.
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextEdit>
#include <string>
#include <vector>

#include "ui/Alerts.h"
#include "ui/TextView.h"

namespace {

using namespace ui;

// Gives each test a window of its own with a focused text view whose changes pass through Filter.
// The application is set up once for the suite; window, view and recorded candidates are new for
// each test.
class TextViews : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt chooses its platform when the application object is created, so the variable has to
        // be set before InitApplication. The final 1 overrides a value from the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitEventCore();
        InitApplication();
    }
    void SetUp() override {
        // Each step builds on the one before. A failed ASSERT leaves SetUp at once, and gtest then
        // skips the test body, though TearDown still runs.
        ASSERT_EQ(CreateNewWindow(6, kWindowCompositingAttribute, cg::Rect{{50, 50}, {300, 200}}, window_), noErr);
        ASSERT_EQ(HITextViewCreate(view_), noErr);
        ASSERT_EQ(HIViewAddSubview(GetContentView(window_), view_), noErr);
        ASSERT_EQ(HIViewSetFrame(view_, cg::Rect{{10, 10}, {200, 100}}), noErr);
        ShowWindow(window_);
        ASSERT_EQ(SetKeyboardFocus(window_, view_, 1), noErr);
        static const EventTypeSpec types[] = {{kEventClassTextField, kEventTextShouldChangeInRange}};
        // Filter is static, so the fixture travels as the handler's data pointer and is cast back
        // there.
        ASSERT_EQ(InstallEventHandler(HIViewGetEventTarget(view_), &Filter, types, this, nullptr), noErr);
    }
    void TearDown() override {
        ReleaseSystemView(view_);
        DisposeWindow(window_);
    }

    // Tabs become spaces, "x" is refused, and "long" is cut to "lo".
    static OSStatus Filter(EventHandlerCallRef, const EventRef& event, void* data) {
        auto* self = static_cast<TextViews*>(data);
        // An empty text counts as missing here, as the EventStrings cases show, so such a change
        // passes without being recorded.
        const auto text = CopyEventStringParameter(*event, kEventParamCandidateText, typeCFStringRef);
        if (!text)
            return noErr;
        // Recorded before the decision, so refused candidates are listed as well.
        self->candidates_.push_back(*text);
        // One x refuses the whole candidate: pasting "xy" inserts nothing, not a lone y.
        if (text->find(u'x') != std::u16string::npos)
            return userCanceledErr;
        std::u16string replaced = *text;
        for (char16_t& c : replaced)
            if (c == u'\t')
                c = u' ';
        if (replaced == u"long")
            replaced = u"lo";
        // Set just when something changed; without this parameter the view inserts the candidate
        // as it is.
        if (replaced != *text)
            SetEventStringParameter(*event, kEventParamReplacementText, typeCFStringRef, replaced);
        return noErr;
    }

    QWidget* Editor() const { return static_cast<QWidget*>(TextViewEditorWidget(view_)); }
    // Sends real key clicks to the Qt editor, so the text takes the path through the filter and
    // into the undo history.
    void Type(const char* keys) { QTest::keyClicks(Editor(), keys); }
    std::u16string Text() const { return TextViewGetText(view_); }

    WindowRef window_ = nullptr;
    HIViewRef view_ = nullptr;
    std::vector<std::u16string> candidates_;
};

struct TypingCase {
    // Becomes part of the gtest name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* keys;
    std::u16string expected;
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second one.
class TextViewTyping : public TextViews, public testing::WithParamInterface<TypingCase> {};

TEST_P(TextViewTyping, EveryTypedKeyPassesTheFilter) {
    Type(GetParam().keys);
    EXPECT_EQ(Text(), GetParam().expected);
}

const TypingCase kTypingCases[] = {
    {"Plain", "abc", u"abc"},
    {"TabBecomesSpace", "a\tb", u"a b"},
    {"RefusedKeyLeavesNothing", "axb", u"ab"},
};

INSTANTIATE_TEST_SUITE_P(Keys, TextViewTyping, testing::ValuesIn(kTypingCases),
                         [](const testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST_F(TextViews, TheFilterSeesTheCandidateOfEveryKey) {
    Type("ab");
    // The candidate is the newly typed text alone: the second key offers "b", not "ab".
    EXPECT_EQ(candidates_, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST_F(TextViews, TypingIsOneUndoStepUntilTheCursorMoves) {
    Type("abc");
    ASSERT_TRUE(TextViewCanUndo(view_));
    EXPECT_EQ(TextViewProcessCommand(view_, kHICommandUndo), noErr);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(TextViewProcessCommand(view_, kHICommandRedo), noErr);
    EXPECT_EQ(Text(), u"abc");

    TextViewSetText(view_, u"");
    Type("ab");
    // Puts the cursor between a and b, which also closes the undo step, so c becomes a step of its
    // own.
    QTest::keyClick(Editor(), Qt::Key_Left);
    Type("c");
    EXPECT_EQ(Text(), u"acb");
    TextViewProcessCommand(view_, kHICommandUndo);
    EXPECT_EQ(Text(), u"ab");
    TextViewProcessCommand(view_, kHICommandUndo);
    EXPECT_EQ(Text(), u"");
    // Two undos use up the history, so neither TextViewSetText nor the typing before it has left a
    // step behind.
    EXPECT_FALSE(TextViewCanUndo(view_));
}

TEST_F(TextViews, TypingAtTheEndAfterAMoveIsAStepOfItsOwn) {
    // The moves leave the cursor where it was: only the step breaks.
    Type("ab");
    QTest::keyClick(Editor(), Qt::Key_Left);
    QTest::keyClick(Editor(), Qt::Key_Right);
    Type("c");
    // The cursor is back at offset 2, so comparing positions would not show that it had moved;
    // undo must still take back c alone.
    TextViewProcessCommand(view_, kHICommandUndo);
    EXPECT_EQ(Text(), u"ab");
}

TEST_F(TextViews, PasteAndInputMethodTakeTheFilter) {
    QApplication::clipboard()->setText("long");
    EXPECT_EQ(TextViewProcessCommand(view_, kHICommandPaste), noErr);
    EXPECT_EQ(Text(), u"lo");
    QApplication::clipboard()->setText("xy");
    TextViewProcessCommand(view_, kHICommandPaste);
    EXPECT_EQ(Text(), u"lo");

    QInputMethodEvent commit;
    commit.setCommitString("a\tb");
    // sendEvent delivers the event before it returns, so the text can be checked right away.
    QApplication::sendEvent(Editor(), &commit);
    EXPECT_EQ(Text(), u"loa b");
    // Each paste and commit is its own undo step.
    TextViewProcessCommand(view_, kHICommandUndo);
    EXPECT_EQ(Text(), u"lo");
}

TEST_F(TextViews, BackspaceAndSelectAllWithClear) {
    Type("abc");
    QTest::keyClick(Editor(), Qt::Key_Backspace);
    EXPECT_EQ(Text(), u"ab");
    TextViewProcessCommand(view_, kHICommandSelectAll);
    // Starting at -1 shows that both values were really written. The end is exclusive: 2 for "ab".
    int32_t start = -1, end = -1;
    TextViewGetSelection(view_, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
    TextViewProcessCommand(view_, kHICommandClear);
    EXPECT_EQ(Text(), u"");
}

TEST_F(TextViews, ReadOnlyTakesNoKeysButCopies) {
    TextViewSetText(view_, u"fixed");
    TextViewSetReadOnly(view_, true);
    Type("more");
    QTest::keyClick(Editor(), Qt::Key_Backspace);
    TextViewProcessCommand(view_, kHICommandSelectAll);
    // On a read-only view, cut still fills the clipboard but leaves the text alone.
    TextViewProcessCommand(view_, kHICommandCut);
    EXPECT_EQ(Text(), u"fixed");
    EXPECT_EQ(QApplication::clipboard()->text(), "fixed");
}

TEST_F(TextViews, PasswordModeShowsBulletsAndRefusesCopy) {
    TextViewSetPasswordMode(view_, true);
    Type("geheim");
    EXPECT_EQ(Text(), u"geheim");
    // The Qt widget holds bullets while TextViewGetText returns the real text, so both sides have
    // to be checked after an edit.
    const QString shown = static_cast<QTextEdit*>(Editor())->toPlainText();
    EXPECT_EQ(shown, QString(6, QChar(0x2022)));
    QTest::keyClick(Editor(), Qt::Key_Backspace);
    EXPECT_EQ(Text(), u"gehei");

    // A marker on the clipboard: if any of the refused copies below got through, it would be
    // overwritten.
    QApplication::clipboard()->setText("before");
    TextViewProcessCommand(view_, kHICommandSelectAll);
    EXPECT_NE(TextViewProcessCommand(view_, kHICommandCopy), noErr);
    EXPECT_NE(TextViewProcessCommand(view_, kHICommandCut), noErr);
    // Shortcuts reach the Qt widget directly and not through TextViewProcessCommand, so the
    // refusal has to hold there too.
    QTest::keyClick(Editor(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(Editor(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(Text(), u"gehei");

    TextViewSetPasswordMode(view_, false);
    EXPECT_EQ(static_cast<QTextEdit*>(Editor())->toPlainText(), "gehei");
}

// The secret is edited beside the bullets: an insertion or a replaced
// selection in the middle lands at the same place in the text.
TEST_F(TextViews, PasswordModeEditsInTheMiddle) {
    TextViewSetPasswordMode(view_, true);
    Type("geheim");
    // From offset 6 two moves lead to offset 4, so X lands before "im". The shifted moves then
    // select these two letters, and Y replaces them.
    QTest::keyClick(Editor(), Qt::Key_Left);
    QTest::keyClick(Editor(), Qt::Key_Left);
    Type("X");
    EXPECT_EQ(Text(), u"geheXim");
    QTest::keyClick(Editor(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(Editor(), Qt::Key_Right, Qt::ShiftModifier);
    Type("Y");
    EXPECT_EQ(Text(), u"geheXY");
    QTest::keyClick(Editor(), Qt::Key_Home);
    QTest::keyClick(Editor(), Qt::Key_Delete);
    EXPECT_EQ(Text(), u"eheXY");
    // The text shrinks from five characters to three, and the bullets have to follow it.
    TextViewSetText(view_, u"neu");
    EXPECT_EQ(Text(), u"neu");
    EXPECT_EQ(static_cast<QTextEdit*>(Editor())->toPlainText(), QString(3, QChar(0x2022)));
}

TEST_F(TextViews, SingleLineDropsLineBreaks) {
    TextViewSetSingleLine(view_, true);
    QApplication::clipboard()->setText("a\nb");
    TextViewProcessCommand(view_, kHICommandPaste);
    // Neither way in may produce a break: the pasted one is dropped without a space in its place,
    // and Return adds nothing.
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(Text(), u"ab");
}

TEST_F(TextViews, StyleOfARangeAndTheSizeOfTheText) {
    TextViewSetText(view_, u"abcdef");
    const float oneLine = TextViewTextHeight(view_);
    EXPECT_GT(oneLine, 0);
    TextStyle bold;
    bold.face = 1;
    bold.size = 20;
    bold.red = 0xFFFF;
    // The range is half open, so offsets 2 and 3 are styled and 4 is not. The flags name the
    // attributes to apply.
    ASSERT_EQ(TextViewSetStyle(view_, 2, 4, bold, kTextStyleFace | kTextStyleSize | kTextStyleColor), noErr);
    EXPECT_EQ(TextViewStyleAt(view_, 2).face, 1);
    EXPECT_EQ(TextViewStyleAt(view_, 2).size, 20);
    EXPECT_EQ(TextViewStyleAt(view_, 3).red, 0xFFFF);
    EXPECT_EQ(TextViewStyleAt(view_, 0).face, 0);
    EXPECT_EQ(TextViewStyleAt(view_, 4).face, 0);
    TextViewSetText(view_, u"a\nb\nc");
    EXPECT_GT(TextViewTextHeight(view_), 2 * oneLine);
}

TEST_F(TextViews, PointToOffsetFindsTheCharacter) {
    TextViewSetText(view_, u"iiii");
    EXPECT_EQ(TextViewPointToOffset(view_, cg::Point{0, 2}), 0);
    // 190 lies inside the 200 wide view but beyond the four narrow letters; such a point gives the
    // offset after the last character.
    EXPECT_EQ(TextViewPointToOffset(view_, cg::Point{190, 2}), 4);
}

struct StringParameterCase {
    const char* name;
    // Zero means that no parameter is stored at all, which differs from storing an empty text.
    FourCharCode storedType;
    std::u16string stored;
    FourCharCode askedType;
    bool found;
};

class EventStrings : public testing::TestWithParam<StringParameterCase> {};

TEST_P(EventStrings, CopyEventStringParameterReadsTextTypesOnly) {
    const StringParameterCase& c = GetParam();
    Event event(kEventClassTextField, kEventTextShouldChangeInRange);
    if (c.storedType)
        SetEventStringParameter(event, kEventParamCandidateText, c.storedType, c.stored);
    const auto text = CopyEventStringParameter(event, kEventParamCandidateText, c.askedType);
    // Ends the test on a mismatch, before the dereference below can touch a missing text.
    ASSERT_EQ(text.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(*text, c.stored);
    }
}

// The asked type has to equal the stored one, with no conversion between text types. typeChar is
// turned down even when both agree, and a stored empty text is reported as not found.
const StringParameterCase kStringCases[] = {
    {"String", typeCFStringRef, u"\u00e4b", typeCFStringRef, true},
    {"Unicode", typeUnicodeText, u"xy", typeUnicodeText, true},
    {"Attributed", typeCFAttributedStringRef, u"z", typeCFAttributedStringRef, true},
    {"Empty", typeCFStringRef, u"", typeCFStringRef, false},
    {"Missing", 0, u"", typeCFStringRef, false},
    {"OtherType", typeChar, u"ab", typeChar, false},
    {"WrongType", typeUnicodeText, u"ab", typeCFStringRef, false},
};

INSTANTIATE_TEST_SUITE_P(Types, EventStrings, testing::ValuesIn(kStringCases),
                         [](const testing::TestParamInfo<StringParameterCase>& info) { return info.param.name; });

} // namespace
