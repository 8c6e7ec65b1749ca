// Placeholder items: the item list's range rules as tables (snapping,
// limiting, deleting, shifting, expanding, walking, sorting), then the
// field editor of an offscreen dialog driven with real keys and the edit
// commands: items removed whole, refused changes, the 'FuIt' clipboard
// records, undo and redo, and texts dropped on a field at rest.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <span>

#include <cstring>
#include <string>
#include <vector>

#include "../framework/AlertWindowSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UFuDialog.h"
#include "UMacApp.h"
#include "ui/Clipboard.h"
#include "ui/TextView.h"

namespace {

// The defaults serve tests that look only at ranges. The start and length count characters of the
// text, so the item covers start up to but not including start + length.
FuItem Item(int16_t start, int16_t length, int16_t kind = 1, int32_t value = 0) {
    FuItem item;
    item.start = start;
    item.length = length;
    item.kind = kind;
    item.value = value;
    return item;
}

// The items keep the order given, which need not be the order of the text. The caller must call
// Free on the list or hand it to a helper that owns it.
TFuList* ListOf(const std::vector<FuItem>& items) {
    auto* list = new TFuList();
    list->InitFuList();
    for (const FuItem& item : items)
        list->Add(item);
    return list;
}

// Gives start and length in the order the list stores them, without sorting, so that tests can
// also see when an operation reorders the items.
std::vector<std::pair<int16_t, int16_t>> Ranges(TFuList* list) {
    std::vector<std::pair<int16_t, int16_t>> ranges;
    for (int16_t i = 0; i < list->Count(); ++i)
        ranges.emplace_back(list->At(i).start, list->At(i).length);
    return ranges;
}

// A helper over a list, without a text view.
struct HelperOn {
    explicit HelperOn(const std::vector<FuItem>& items) {
        // The destructor frees just the helper, so the list is marked as owned by it. The struct
        // must not be copied, as both copies would free the same helper.
        helper = new TFuHelper();
        helper->InitFuHelper(nullptr);
        helper->SetList(ListOf(items));
        helper->fOwnsList = true;
    }
    ~HelperOn() { helper->Free(); }
    TFuHelper* helper;
};

TEST(FuItems, TheRecordIsTenLittleEndianBytes) {
    const FuItem item = Item(0x0102, 0x0304, 0x0506, 0x0708090A);
    uint8_t bytes[10];
    std::memcpy(bytes, &item, sizeof bytes);
    // The start, length and kind take two bytes each and the value four, with the low byte first.
    // Each byte has a different number, so a swapped field or a padding gap before the value would
    // show. The clipboard records further down rely on this same size of ten.
    const uint8_t expected[10] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x0A, 0x09, 0x08, 0x07};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

struct SnapCase {
    int32_t offset;
    int32_t snapped;   // SnapPosition
    int32_t toStart;   // SnapPositionTo(false)
    int32_t toEnd;     // SnapPositionTo(true)
};

// One item of 7 characters at 10, one of 4 at 20.
class Snapping : public testing::TestWithParam<SnapCase> {};

TEST_P(Snapping, MovesOffsetsOutOfItems) {
    // The items cover [10, 17) and [20, 24). The snapping calls change the offset they are given,
    // so it is set again from the row before each of them.
    HelperOn on({Item(10, 7), Item(20, 4)});
    const SnapCase& c = GetParam();
    int32_t offset = c.offset;
    on.helper->SnapPosition(offset);
    EXPECT_EQ(offset, c.snapped);
    offset = c.offset;
    on.helper->SnapPositionTo(offset, false);
    EXPECT_EQ(offset, c.toStart);
    offset = c.offset;
    on.helper->SnapPositionTo(offset, true);
    EXPECT_EQ(offset, c.toEnd);
}

// The half is an integer division. In the item of 7, 7/2 is 3, so offset 13 goes back to 10 and 14
// goes on to 17; in the item of 4, offset 22 is 2 in and goes back, 23 is 3 in and goes on to 24.
// Offsets on either edge do not move in any of the three ways.
INSTANTIATE_TEST_SUITE_P(Offsets, Snapping,
                         testing::Values(SnapCase{5, 5, 5, 5},     // before any item
                                         SnapCase{10, 10, 10, 10}, // at the start
                                         SnapCase{13, 10, 10, 17}, // 3 of 7: 3 <= 7/2, to the start
                                         SnapCase{14, 17, 10, 17}, // 4 of 7: to the end
                                         SnapCase{17, 17, 17, 17}, // at the end
                                         SnapCase{22, 20, 20, 24}, // 2 of 4: a tie goes to the start
                                         SnapCase{23, 24, 20, 24}, SnapCase{30, 30, 30, 30}));

TEST(FuItems, LimitRangeKeepsAWordBetweenItems) {
    struct Case {
        int32_t start, end, limitedStart, limitedEnd;
    };
    // Items at [5, 8) and [15, 18).
    const Case cases[] = {{0, 30, 0, 5}, {9, 14, 9, 14}, {9, 30, 9, 15}, {6, 12, 8, 12}, {16, 30, 18, 30}};
    for (const Case& c : cases) {
        TFuList* list = ListOf({Item(5, 3), Item(15, 3)});
        int32_t start = c.start, end = c.end;
        list->LimitRange(start, end);
        EXPECT_EQ(start, c.limitedStart) << c.start << ".." << c.end;
        EXPECT_EQ(end, c.limitedEnd) << c.start << ".." << c.end;
        list->Free();
    }
}

TEST(FuItems, DeleteRangeTakesItemsStartingInsideAndFillsTheGapFromTheEnd) {
    struct Case {
        int32_t from, to;
        std::vector<std::pair<int16_t, int16_t>> left;
    };
    // Only the start of an item counts, and the upper limit is left out: for 9 to 12 the item at 8
    // stays although it ends inside, and so does the one at 12. The offsets of the remaining items
    // are not adjusted to a shorter text; that is what ShiftFrom is for.
    const Case cases[] = {
        {4, 4, {{0, 2}, {4, 2}, {8, 2}, {12, 2}}}, // from = to removes nothing
        {4, 5, {{0, 2}, {12, 2}, {8, 2}}},         // the last moves into the gap
        {0, 9, {{12, 2}}},
        {9, 12, {{0, 2}, {4, 2}, {8, 2}, {12, 2}}}, // an item ending inside stays
    };
    for (const Case& c : cases) {
        TFuList* list = ListOf({Item(0, 2), Item(4, 2), Item(8, 2), Item(12, 2)});
        list->DeleteRange(c.from, c.to);
        EXPECT_EQ(Ranges(list), c.left) << c.from << ".." << c.to;
        // The block must shrink with the list, at ten bytes an item.
        EXPECT_EQ(mm::GetHandleSize(list->fItems), list->Count() * 10);
        list->Free();
    }
}

TEST(FuItems, ShiftFromMovesItemsAtOrAfterTheOffset) {
    TFuList* list = ListOf({Item(2, 2), Item(6, 2), Item(10, 2)});
    // An item right at the offset moves too, so 6 becomes 9 and 10 becomes 13, while 2 stays. The
    // negative shift after it then moves all three back by 2.
    list->ShiftFrom(6, 3);
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<int16_t, int16_t>>{{2, 2}, {9, 2}, {13, 2}}));
    list->ShiftFrom(0, -2);
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<int16_t, int16_t>>{{0, 2}, {7, 2}, {11, 2}}));
    list->Free();
}

// Gives the replacement text for an item by its kind alone. An empty answer leaves the item's own
// text in place, as the next test shows with kind 9. The two long texts together exceed the limit
// of 255 characters.
std::string ExpandByKind(int16_t kind, int32_t, void*) {
    switch (kind) {
    case 1: return "15.03.2026";
    case 2: return std::string(200, 'L');
    case 3: return std::string(100, 'M');
    default: return std::string();
    }
}

TEST(FuItems, ExpandIntoTextReplacesItemsAndKeepsLaterOffsets) {
    // "Am <D> zahlt <X> an <Y>" with a date, an unknown kind and a name.
    std::string text = "Am <D> zahlt <X> an <Y>";
    // The list is deliberately out of text order, and the expansion has to keep that order. Each
    // date is 10 characters in place of 3, so what follows it moves by 7: the item at 13 goes to
    // 20 and the one at 20 goes to 27.
    TFuList* list = ListOf({Item(20, 3, 1), Item(3, 3, 1), Item(13, 3, 9)});
    list->ExpandIntoText(text, ExpandByKind, nullptr);
    EXPECT_EQ(text, "Am 15.03.2026 zahlt <X> an 15.03.2026");
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<int16_t, int16_t>>{{27, 10}, {3, 10}, {20, 3}}));
    list->Free();
}

TEST(FuItems, ExpandingPast255CharactersCutsTheLastTexts) {
    std::string text = "a<1>b<2>c<3>d";
    TFuList* list = ListOf({Item(1, 3, 2), Item(5, 3, 3), Item(9, 3, 2)});
    list->ExpandIntoText(text, ExpandByKind, nullptr);
    // The size is asserted first because the checks below index into the text.
    ASSERT_EQ(text.size(), 255u);
    // 200 L, then the M cut to what is left, then nothing of the last L.
    const FuItem first = list->At(0), second = list->At(1), third = list->At(2);
    EXPECT_EQ(first.start, 1);
    EXPECT_EQ(first.length, 200);
    EXPECT_EQ(second.start, 202);
    EXPECT_EQ(text.substr(201, 1), "b");
    EXPECT_EQ(text.substr(static_cast<size_t>(second.start), static_cast<size_t>(second.length)),
              std::string(static_cast<size_t>(second.length), 'M'));
    EXPECT_EQ(text[static_cast<size_t>(second.start + second.length)], 'c');
    EXPECT_EQ(third.start, second.start + second.length + 1);
    // The 200 L and the four plain letters take 204 of the 255 characters, which leaves 51 for the
    // second and third items together. The test fixes that sum but not how it is split, and the
    // plain letters must all survive.
    EXPECT_EQ(third.start + third.length, 254);
    EXPECT_EQ(text.back(), 'd');
    list->Free();
}

TEST(FuItems, WalkSegmentsGivesRunsAndItemsInTextOrder) {
    // Stored out of order on purpose; the walk must still report the item at 2 before the one at
    // 8.
    TFuList* list = ListOf({Item(8, 2, 7), Item(2, 3, 5)});
    struct Walk {
        std::vector<std::string> seen;
    } walk;
    // Runs are taken two characters at a time.
    list->WalkSegments(12,
                       [](bool isItem, FuItem& segment, void* context) {
                           // The callback captures nothing, so its results travel through the
                           // context pointer.
                           auto& w = *static_cast<Walk*>(context);
                           if (isItem) {
                               w.seen.push_back("item " + std::to_string(segment.start) + "+" +
                                                std::to_string(segment.length));
                               // The segment gives access to the stored item: the new value must
                               // be found in the list after the walk.
                               segment.value = 42;
                               return;
                           }
                           const int16_t take = std::min<int16_t>(segment.length, 2);
                           w.seen.push_back("run " + std::to_string(segment.start) + "+" + std::to_string(take));
                           // Moving the start tells the walk how much of the run was used, and the
                           // rest is offered again. The run from 5 to 8 comes first with length 3,
                           // of which two characters are taken, and then as 7 with length 1.
                           segment.start = static_cast<int16_t>(segment.start + take);
                       },
                       &walk);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"run 0+2", "item 2+3", "run 5+2", "run 7+1", "item 8+2",
                                                   "run 10+2"}));
    // In the ten-byte record the value begins at byte 6, which is not aligned for four bytes. The
    // cast gives EXPECT_EQ a copy to refer to instead of the member itself.
    EXPECT_EQ(int32_t(list->At(0).value), 42);
    EXPECT_EQ(int32_t(list->At(1).value), 42);
    walk.seen.clear();
    // With a text length of 0 the callback is not called at all, even though the list still holds
    // two items.
    list->WalkSegments(0, [](bool, FuItem&, void* context) { static_cast<Walk*>(context)->seen.push_back("x"); },
                       &walk);
    EXPECT_TRUE(walk.seen.empty());
    list->Free();
}

TEST(FuItems, SortOrdersByStartBothWays) {
    TFuList* list = ListOf({Item(9, 1), Item(1, 1), Item(5, 1), Item(3, 1)});
    list->Sort(true);
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<int16_t, int16_t>>{{1, 1}, {3, 1}, {5, 1}, {9, 1}}));
    list->Sort(false);
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<int16_t, int16_t>>{{9, 1}, {5, 1}, {3, 1}, {1, 1}}));
    list->Free();
}

TEST(FuItems, CloneAndCopyToKeepTheirOwnBlocks) {
    TFuList* list = ListOf({Item(1, 2), Item(4, 2)});
    auto* clone = static_cast<TFuList*>(list->Clone());
    ASSERT_NE(clone, nullptr);
    // Separate blocks are what lets one list be cleared while the other keeps its items. The copy
    // back then fills a list that is already empty, and both need their own Free.
    EXPECT_NE(clone->fItems, list->fItems);
    list->Clear();
    EXPECT_EQ(clone->Count(), 2);
    clone->CopyTo(list);
    EXPECT_EQ(Ranges(list), Ranges(clone));
    clone->Free();
    list->Free();
}

// ---- the field editor with real keys

constexpr int16_t kFuDialogView = 30180;
// The text view that receives the edit commands. It is a global because the command sender
// installed in SetUp captures nothing; Edit sets it once a field has its editor.
ui::HIViewRef gFuEditorView = nullptr;

// Opens a dialog with two item fields for each test. A test calls Edit to fill a field and start
// its editor, then sends keys or commands, and compares Text and Items, which both read the live
// editor. editor_ is null until Edit has run, so the other helpers must come after it.
class FuFields : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUFuDialog();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        window_->Open();
        dialog_ = dynamic_cast<TFuDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(dialog_, nullptr);
        first_ = dynamic_cast<TFuEditText*>(window_->FindSubView(ui::FourCC("TXT1")));
        second_ = dynamic_cast<TFuEditText*>(window_->FindSubView(ui::FourCC("TXT2")));
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
        // The clipboard outlives a single test, so text or item records left by an earlier one
        // could otherwise reach a paste.
        QApplication::clipboard()->clear();
        // Edit commands go to the field editor, as to the focus of the
        // active window on a screen.
        gFuEditorView = nullptr;
        SetHICommandSender([](const ui::HICommand& command) {
            return ui::TextViewProcessCommand(gFuEditorView, command.commandID);
        });
    }
    void TearDown() override {
        // The sender is shared by the whole process; without this, later tests would send their
        // commands to the view of a closed dialog.
        SetHICommandSender(&SendHICommandToUserFocus);
        ToolkitViewTest::TearDown();
    }
    TWindow* MakeWindow() { return OpenWindow(kFuDialogView); }

    // Makes the field the target with the text and items given.
    void Edit(TFuEditText* field, const std::string& text, const std::vector<FuItem>& items) {
        field->SetText(text, false);
        field->fFuList->Clear();
        for (const FuItem& item : items)
            field->fFuList->Add(item);
        // The text and items must be in place before this call, because the editor is created from
        // them here.
        ASSERT_TRUE(field->BecomeTarget());
        editor_ = dynamic_cast<TFuDialogTEView*>(field->fFieldEditor);
        ASSERT_NE(editor_, nullptr);
        // The editor works on the field's own list, not on a copy, so an edit changes the field's
        // items at once.
        ASSERT_EQ(editor_->fHelper->fList, field->fFuList);
        gFuEditorView = editor_->fHIView;
    }
    QWidget* EditorWidget() { return static_cast<QWidget*>(ui::TextViewEditorWidget(editor_->fHIView)); }
    // The event goes straight to the editor widget, so the test does not depend on which window is
    // active on the screen. sendEvent returns after the key is handled and does not take
    // ownership, so the event can live on the stack.
    void Key(Qt::Key key, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(EditorWidget(), &press);
    }
    // Sends one key press per byte, so the text must be plain ASCII. The key code is the same for
    // every character; the character itself travels in the event's text.
    void Type(const std::string& text) {
        for (char c : text)
            Key(Qt::Key_A, QString(QChar(c)));
    }
    void Caret(int32_t at) { editor_->SetSelection(at, at); }
    std::string Text() { return editor_->GetTextString(); }
    std::vector<std::pair<int16_t, int16_t>> Items() { return Ranges(editor_->fHelper->fList); }
    void Perform(int16_t command) {
        // DoMenuCommand only creates the command. The application carries it out, and that is also
        // how Undo can reach it later.
        TCommand* c = editor_->DoMenuCommand(command);
        ASSERT_NE(c, nullptr);
        app_->PerformCommand(c);
    }
    // Undo and Redo send the same menu command, which switches the last command back and forth. A
    // Redo therefore makes sense only right after an Undo.
    void Undo() { app_->PerformCommand(app_->DoMenuCommand(101)); }
    void Redo() { app_->PerformCommand(app_->DoMenuCommand(101)); }

    TFuDialogView* dialog_ = nullptr;
    TFuEditText* first_ = nullptr;
    TFuEditText* second_ = nullptr;
    TFuDialogTEView* editor_ = nullptr;
};

using ItemRanges = std::vector<std::pair<int16_t, int16_t>>;

TEST_F(FuFields, BackspaceRemovesAWholeItemButOneCharacterOfPlainText) {
    Edit(first_, "ab<DATE>cd", {Item(2, 6)});
    // The item covers [2, 8), so the caret stands right behind it and one Backspace takes its six
    // characters. The second caret stands behind plain text, where the same key takes just the d.
    Caret(8);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "abcd");
    EXPECT_TRUE(Items().empty());
    Caret(4);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "abc");
}

TEST_F(FuFields, BackspaceAfterPlainTextShiftsTheItemsBehind) {
    Edit(first_, "ab<DATE>cd", {Item(2, 6)});
    // The caret at the item's start is still outside it, so Backspace takes the b before it and
    // the item moves from 2 to 1.
    Caret(2);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "a<DATE>cd");
    EXPECT_EQ(Items(), (ItemRanges{{1, 6}}));
}

TEST_F(FuFields, TypingInsideAnItemIsRefusedAndChangesNothing) {
    Edit(first_, "ab<DATE>cd", {Item(2, 6)});
    // Offset 4 lies inside the item, which covers [2, 8). The refusal must leave text and items
    // alike and is remembered in fFilterAccepted.
    editor_->SetSelection(4, 4);
    Type("x");
    EXPECT_EQ(Text(), "ab<DATE>cd");
    EXPECT_EQ(Items(), (ItemRanges{{2, 6}}));
    EXPECT_FALSE(editor_->fFilterAccepted);
    // Typing at the item's start moves it.
    Caret(2);
    Type("xy");
    EXPECT_EQ(Text(), "abxy<DATE>cd");
    EXPECT_EQ(Items(), (ItemRanges{{4, 6}}));
}

TEST_F(FuFields, ForwardDeleteAtAnItemsStartRemovesItAndUndoBringsItBack) {
    Edit(first_, "ab<DATE>cd", {Item(2, 6)});
    // Delete looks at what follows the caret, so here the item goes as a whole. Undo has to bring
    // back its range as well as its characters, or it would return as plain text.
    Caret(2);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text(), "abcd");
    EXPECT_TRUE(Items().empty());
    Undo();
    EXPECT_EQ(Text(), "ab<DATE>cd");
    EXPECT_EQ(Items(), (ItemRanges{{2, 6}}));
    Redo();
    EXPECT_EQ(Text(), "abcd");
    EXPECT_TRUE(Items().empty());
}

TEST_F(FuFields, UndoAndRedoOfTypingMoveTheItemsBackAndForth) {
    Edit(first_, "<A>-<B>", {Item(0, 3), Item(4, 3)});
    // The caret stands at the start of the second item, so each typed character moves that item by
    // one, from 4 to 7 in the end. The three key presses form one command: a single Undo takes
    // them all back, and the items must follow the text both ways.
    Caret(4);
    Type("xyz");
    EXPECT_EQ(Text(), "<A>-xyz<B>");
    EXPECT_EQ(Items(), (ItemRanges{{0, 3}, {7, 3}}));
    Undo();
    EXPECT_EQ(Text(), "<A>-<B>");
    EXPECT_EQ(Items(), (ItemRanges{{0, 3}, {4, 3}}));
    Redo();
    EXPECT_EQ(Text(), "<A>-xyz<B>");
    EXPECT_EQ(Items(), (ItemRanges{{0, 3}, {7, 3}}));
}

TEST_F(FuFields, CutItemsGoToTheClipboardAndPasteRecreatesThemAtThePasteOffset) {
    Edit(first_, "x<A>y<BB>z<C>", {Item(1, 3, 7, 11), Item(5, 4, 8, 22), Item(10, 3, 9, 33)});
    // From inside the first item to inside the third: the ends snap out.
    editor_->SetSelection(2, 11);
    editor_->SnapSelectionToItems(true);
    ASSERT_EQ(editor_->GetSelectionStart(), 4);
    ASSERT_EQ(editor_->GetSelectionEnd(), 13);
    // This selection holds exactly the first two items and the y between them, eight characters,
    // so the third item moves from 10 to 2 after the cut.
    editor_->SetSelection(1, 9);
    Perform(103);
    EXPECT_EQ(Text(), "xz<C>");
    EXPECT_EQ(Items(), (ItemRanges{{2, 3}}));
    const auto records = ui::GetClipboardBytes(FlavorToMimeType(kFuItemFlavor));
    ASSERT_TRUE(records);
    // Two records of ten bytes each; the copy below relies on this size.
    ASSERT_EQ(records->size(), 20u);
    FuItem pasted[2];
    std::memcpy(pasted, records->data(), 20);
    // The records count from the start of the cut text, not of the field: the items at 1 and 5 are
    // stored as 0 and 4. This lets a paste place them at any offset.
    EXPECT_EQ(pasted[0].start, 0);
    EXPECT_EQ(pasted[0].length, 3);
    EXPECT_EQ(int32_t(pasted[0].value), 11);
    EXPECT_EQ(pasted[1].start, 4);
    EXPECT_EQ(pasted[1].kind, 8);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "<A>y<BB>");

    // Pasting at the end of the text adds 5 to the stored starts, so 0 and 4 become 5 and 9.
    Caret(5);
    Perform(105);
    EXPECT_EQ(Text(), "xz<C><A>y<BB>");
    EXPECT_EQ(Items(), (ItemRanges{{2, 3}, {5, 3}, {9, 4}}));
    Undo();
    EXPECT_EQ(Text(), "xz<C>");
    EXPECT_EQ(Items(), (ItemRanges{{2, 3}}));
    Redo();
    EXPECT_EQ(Items(), (ItemRanges{{2, 3}, {5, 3}, {9, 4}}));
}

// Another program may put any records beside a text: a paste takes only the
// items that lie within the pasted text, in order and apart.
TEST_F(FuFields, PastedRecordsOutsideThePastedTextAreLeftOut) {
    Edit(first_, "xy", {});
    // The text must be set first, since setText replaces the clipboard's whole content and would
    // remove the records.
    QApplication::clipboard()->setText("abcdef");
    // The pasted text has six characters. The first record is kept, 1+2 overlaps it, -3 starts
    // before the text, 3+0 is empty, 3+2 is kept, and 4+5 overlaps that and ends at 9, past the
    // text. Pasted at offset 1, the two that are kept stand at 1 and 4.
    const FuItem records[] = {Item(0, 2), Item(1, 2), Item(-3, 2), Item(3, 0), Item(3, 2), Item(4, 5)};
    ASSERT_EQ(ui::PutClipboardBytes(FlavorToMimeType(kFuItemFlavor),
                                    std::span(reinterpret_cast<const uint8_t*>(records), sizeof records)),
              0);
    Caret(1);
    Perform(105);
    EXPECT_EQ(Text(), "xabcdefy");
    EXPECT_EQ(Items(), (ItemRanges{{1, 2}, {4, 2}}));
}

TEST_F(FuFields, AnInsertedItemIsOneUnitForTheCaret) {
    Edit(first_, "ab", {});
    Caret(1);
    auto* insert = new TFuInsertCommand();
    insert->InitFuInsert(editor_->fHelper, 1301, 1301, "<MONAT>", 5);
    app_->PerformCommand(insert);
    EXPECT_EQ(Text(), "a<MONAT>b");
    EXPECT_EQ(Items(), (ItemRanges{{1, 7}}));
    EXPECT_EQ(int32_t(editor_->fHelper->fList->At(0).value), 5);
    // The inserted text has seven characters from offset 1, so 8 is right behind it and one
    // Backspace must remove all of it.
    Caret(8);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "ab");
    // Editing ends: the field keeps the editor's list.
    ASSERT_TRUE(second_->BecomeTarget());
    EXPECT_EQ(first_->fFuList->Count(), 0);
}

TEST_F(FuFields, ADroppedTextReplacesAFieldAtRestOrIsRefusedWhenTooLong) {
    // Editing the second field leaves the first without an editor, so the drop has to change the
    // field's own text and list.
    Edit(second_, "", {});
    first_->SetText("alt", false);
    // The item covers the whole old text. The drop must remove it together with that text, and
    // Undo must bring both back.
    first_->fFuList->Add(Item(0, 3));
    ui::DragData drag;
    drag.flavors.emplace_back("text/plain", "neu");
    TCommand* drop = first_->NewDropCommand(&drag);
    ASSERT_NE(drop, nullptr);
    app_->PerformCommand(drop);
    std::string text;
    first_->GetText(text);
    EXPECT_EQ(text, "neu");
    EXPECT_EQ(first_->fFuList->Count(), 0);
    Undo();
    first_->GetText(text);
    EXPECT_EQ(text, "alt");
    EXPECT_EQ(first_->fFuList->Count(), 1);

    ui::DragData tooLong;
    // One character more than the field accepts, the smallest text that has to be refused.
    tooLong.flavors.emplace_back("text/plain", std::string(first_->fMaximumLength + 1, 'x'));
    auto* refused = static_cast<TFuEditTextDropCommand*>(first_->NewDropCommand(&tooLong));
    // The length is already judged when the command is created; the alert comes only when it is
    // performed.
    EXPECT_TRUE(refused->fTooLong);
    SeenAlert seen;
    int32_t message = 0;
    WithAlert(
        [&] {
            // Performing the refused command shows the alert, which the Return key answers, and
            // then throws. The failure is caught inside the callback so that WithAlert can finish
            // normally, and its message is kept for the check below.
            try {
                app_->PerformCommand(refused);
            } catch (...) {
                message = CaughtFailure(std::current_exception()).message;
            }
            return 0;
        },
        Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(message, kCancelMessage);
    // A refused drop must leave the text as the earlier Undo restored it.
    first_->GetText(text);
    EXPECT_EQ(text, "alt");
}

} // namespace
