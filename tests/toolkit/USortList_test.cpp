// The sort dialog posed offscreen and worked with clicks and keys as the
// window system delivers them: the given entries with their direction icons
// beside greyed keys, OK and Return without entries, adding by a double
// click, moving an entry by a drag, the radios following the selection,
// type-select in unsorted lists, Cancel, and the answer's bit layout.
#include "USortList.h"

#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "TwoListDialogTestSupport.h"
#include "UIconFamilyView.h"

namespace {

// Keys offered: every field; titles Name, Betrag, Datum, Zweck, Konto, Notiz.
const std::vector<int16_t> kAllKeys = {1, 2, 3, 4, 5, 6};

class SortDialog : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIconFamilyView(ui::FourCC("ZTV9"));
        InitUColumnChangeDialog();
        InitUSortList();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        SetEntityViewModel(&model_);
        // A click that does not move is no drag.
        ui::SetMouseMovedForTesting([](cg::Point) { return false; });
        list_ = new TEntityTextGridView();
        list_->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed,
                                           PlainListStyle(), 0, 0, 0, 0, false, false, 2, 100, true, false);
        list_->fEntityList = AsList(&records_);
    }
    void TearDown() override {
        list_->Free();
        ui::SetMouseMovedForTesting(nullptr);
        SetEntityViewModel(nullptr);
        ToolkitViewTest::TearDown();
    }
    // Poses the dialog; `act` runs inside it with the dialog and its lists.
    std::optional<SortEntries> Run(const SortEntries* current,
                                   const std::function<void(TSortDialog*, TSortKeyListView*, TSortArrayListView*)>& act) {
        ActWhenPosed hand([&] {
            TSortDialog* dialog = TSortDialog::sPosed;
            ASSERT_NE(dialog, nullptr);
            act(dialog, dialog->KeyList(), dialog->ChosenList());
        });
        std::optional<SortEntries> answer;
        EXPECT_EQ(FailureRaisedBy([&] { answer = RunSortDialog(list_, kAllKeys, current); }), 0);
        EXPECT_TRUE(hand.Acted());
        return answer;
    }
    static std::string Title(TMultiColumnTextListView* list, int16_t row) {
        std::string text;
        list->GetCellText(GridCell{.v = row, .h = 1}, text);
        return text;
    }
    static std::vector<std::string> Titles(TSortArrayListView* chosen) {
        std::vector<std::string> titles;
        for (int16_t row = 1; row <= chosen->fRowCount; ++row)
            titles.push_back(Title(chosen, row));
        return titles;
    }

    SixFieldModel model_;
    TestList records_;
    TEntityTextGridView* list_ = nullptr;
};

// Dark pixels in the upper and the lower half of the icon square at the
// row's top left: an ascending arrow points up, so it is wider below.
std::pair<int, int> IconInkHalves(const QImage& grab, TSortArrayListView* chosen, int16_t row) {
    const VRect cell = chosen->GetCellRect(GridCell{.v = row, .h = 1});
    const int left = chosen->fLocation.h + cell.left;
    const int top = chosen->fLocation.v + cell.top;
    int upper = 0, lower = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (qGray(grab.pixel(left + x, top + y)) < 128)
                (y < 8 ? upper : lower) += 1;
    return {upper, lower};
}

TEST_F(SortDialog, GivenEntriesShowInOrderWithTheirIconsBesideGreyedKeys) {
    const SortEntries current = {MakeSortEntry(3, false), MakeSortEntry(1, true)};
    const std::optional<SortEntries> answer =
        Run(&current, [](TSortDialog* dialog, TSortKeyListView* keys, TSortArrayListView* chosen) {
            EXPECT_EQ(Titles(chosen), (std::vector<std::string>{"Datum", "Name"}));
            EXPECT_FALSE(chosen->IsEntryAscending(1));
            EXPECT_TRUE(chosen->IsEntryAscending(2));
            // The chosen keys cannot be chosen again.
            for (int16_t row = 1; row <= 6; ++row)
                EXPECT_EQ(keys->IsValidCell(GridCell{.v = row, .h = 1}), row != 1 && row != 3) << row;
            EXPECT_FALSE(IsItemDimmed(dialog, "OK  "));
            EXPECT_EQ(dialog->fDefaultItem, ui::FourCC("OK  "));
            const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow()));
            SaveToolkitArtefact(grab, "sort-dialog.png");
            const auto [descUpper, descLower] = IconInkHalves(grab, chosen, 1);
            const auto [ascUpper, ascLower] = IconInkHalves(grab, chosen, 2);
            EXPECT_GT(descUpper, descLower) << "a descending arrow points down";
            EXPECT_GT(ascLower, ascUpper) << "an ascending arrow points up";
            ClickView(dialog->FindSubView(ui::FourCC("OK  ")));
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, current);
}

TEST_F(SortDialog, WithoutEntriesOKIsOffAndReturnDoesNothing) {
    const SortEntries current = {MakeSortEntry(2, true)};
    bool dismissedByReturn = true;
    const std::optional<SortEntries> answer =
        Run(&current, [&](TSortDialog* dialog, TSortKeyListView* keys, TSortArrayListView* chosen) {
            ClickRow(chosen, 1);
            ClickView(dialog->FindSubView(ui::FourCC("LEFT")));
            EXPECT_EQ(chosen->fRowCount, 0);
            EXPECT_TRUE(keys->IsValidCell(GridCell{.v = 2, .h = 1})) << "the key can be chosen again";
            EXPECT_EQ(keys->FirstSelectedRow(), 2) << "and is selected";
            EXPECT_TRUE(keys->IsTarget()) << "the target moves on to the key removed";
            EXPECT_FALSE(IsItemDimmed(dialog, "RIGT")) << "the key can be added again";
            EXPECT_TRUE(IsItemDimmed(dialog, "OK  "));
            EXPECT_EQ(dialog->fDefaultItem, kNoIdentifier);
            PressKey(dialog, Qt::Key_Return, u"\r");
            dismissedByReturn = dialog->fDismissed;
            ClickView(dialog->FindSubView(ui::FourCC("CNCL")));
        });
    EXPECT_FALSE(dismissedByReturn);
    EXPECT_FALSE(answer) << "Cancel answers none";
}

TEST_F(SortDialog, ADoubleClickAppendsTheKeyWithTheRadiosDirection) {
    const SortEntries current = {MakeSortEntry(1, true)};
    const std::optional<SortEntries> answer =
        Run(&current, [](TSortDialog* dialog, TSortKeyListView* keys, TSortArrayListView* chosen) {
            // The direction can be set once a key is selected.
            ClickRow(keys, 4);
            ClickView(dialog->FindSubView(ui::FourCC("DESC")));
            DoubleClickRow(keys, 4);
            EXPECT_EQ(Titles(chosen), (std::vector<std::string>{"Name", "Zweck"}));
            EXPECT_FALSE(chosen->IsEntryAscending(2));
            EXPECT_EQ(chosen->FirstSelectedRow(), 2) << "the new entry is selected";
            EXPECT_FALSE(keys->IsValidCell(GridCell{.v = 4, .h = 1}));
            // The target moves on to the new entry: the radios, live, turn
            // its direction round, and it can be removed again.
            EXPECT_TRUE(chosen->IsTarget());
            EXPECT_FALSE(IsItemDimmed(dialog, "ASC "));
            EXPECT_FALSE(IsItemDimmed(dialog, "DESC"));
            EXPECT_FALSE(IsItemDimmed(dialog, "LEFT"));
            EXPECT_TRUE(IsItemDimmed(dialog, "RIGT")) << "no key is selected on the left";
            ClickView(dialog->FindSubView(ui::FourCC("ASC ")));
            EXPECT_TRUE(chosen->IsEntryAscending(2));
            ClickView(dialog->FindSubView(ui::FourCC("OK  ")));
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (SortEntries{MakeSortEntry(1, true), MakeSortEntry(4, true)}));
}

TEST_F(SortDialog, TheFirstEntryDraggedBelowTheThirdKeepsItsDirection) {
    const SortEntries current = {MakeSortEntry(1, false), MakeSortEntry(2, true), MakeSortEntry(3, true)};
    const std::optional<SortEntries> answer =
        Run(&current, [](TSortDialog* dialog, TSortKeyListView* keys, TSortArrayListView* chosen) {
            {
                RowDrag drag(chosen, new TDragSortArrayChangeCommand(), {1});
                drag.DropOn(chosen, 4);
            }
            EXPECT_EQ(Titles(chosen), (std::vector<std::string>{"Betrag", "Datum", "Name"}));
            // A key dragged over from the left takes the radios' direction;
            // an entry dragged back to the left is removed.
            {
                RowDrag drag(keys, new TDragSortKeyChangeCommand(), {6});
                drag.DropOn(chosen, 1);
            }
            EXPECT_EQ(Titles(chosen), (std::vector<std::string>{"Notiz", "Betrag", "Datum", "Name"}));
            {
                RowDrag drag(chosen, new TDragSortArrayChangeCommand(), {2});
                drag.DropOn(keys, 0);
            }
            ClickView(dialog->FindSubView(ui::FourCC("OK  ")));
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (SortEntries{MakeSortEntry(6, true), MakeSortEntry(3, true), MakeSortEntry(1, false)}));
}

TEST_F(SortDialog, TheRadiosFollowTheSelectionAndSwitchItsDirection) {
    // Bits 8 to 15 of a given entry are not read; the dialog writes them 0.
    const SortEntries current = {MakeSortEntry(1, true), MakeSortEntry(2, false) | 0x0000AB00u};
    const std::optional<SortEntries> answer =
        Run(&current, [](TSortDialog* dialog, TSortKeyListView*, TSortArrayListView* chosen) {
            auto* ascending = dynamic_cast<TRadio*>(dialog->FindSubView(ui::FourCC("ASC ")));
            auto* descending = dynamic_cast<TRadio*>(dialog->FindSubView(ui::FourCC("DESC")));
            ASSERT_TRUE(ascending && descending);
            ClickRow(chosen, 2);
            EXPECT_TRUE(descending->IsOn());
            EXPECT_FALSE(ascending->IsOn());
            ClickRow(chosen, 1);
            EXPECT_TRUE(ascending->IsOn());
            ClickRow(chosen, 2);
            ClickView(ascending);
            EXPECT_TRUE(chosen->IsEntryAscending(2));
            EXPECT_FALSE(descending->IsOn());
            ClickView(dialog->FindSubView(ui::FourCC("OK  ")));
        });
    ASSERT_TRUE(answer);
    // Key in bits 16 to 31, direction in bits 0 to 7.
    EXPECT_EQ(*answer, (SortEntries{0x00010001u, 0x00020001u}));
}

TEST_F(SortDialog, TypeSelectStopsOnlyAtAMatchingTitleOrTheLastRow) {
    const SortEntries current = {MakeSortEntry(6, true), MakeSortEntry(5, true), MakeSortEntry(2, true)};
    struct Case {
        const char* typed;
        int16_t keyRow;    // 0: nothing selected
        int16_t chosenRow; // in Notiz, Konto, Betrag
    };
    // Keys: Name, Betrag (chosen), Datum, Zweck, Konto (chosen), Notiz (chosen).
    const Case cases[] = {{"d", 3, 0}, {"z", 4, 0}, {"n", 1, 1}, {"k", 0, 2}, {"b", 0, 3}, {"x", 0, 3}};
    Run(&current, [&](TSortDialog* dialog, TSortKeyListView* keys, TSortArrayListView* chosen) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            ClickRow(keys, 1);
            keys->SelectNone(true);
            keys->fTypedPrefix.clear();
            keys->fLastKeyTime = 0;
            PressKey(keys, Qt::Key_A + (c.typed[0] - 'a'), std::u16string(1, char16_t(c.typed[0])));
            EXPECT_EQ(keys->HasSelection() ? keys->FirstSelectedRow() : 0, c.keyRow);
            ClickRow(chosen, 1);
            chosen->SelectNone(true);
            chosen->fTypedPrefix.clear();
            chosen->fLastKeyTime = 0;
            PressKey(chosen, Qt::Key_A + (c.typed[0] - 'a'), std::u16string(1, char16_t(c.typed[0])));
            if (c.chosenRow)
                EXPECT_EQ(chosen->FirstSelectedRow(), c.chosenRow);
        }
        ClickView(dialog->FindSubView(ui::FourCC("CNCL")));
    });
}

TEST_F(SortDialog, WithoutAListViewOrListItFails) {
    EXPECT_EQ(FailureRaisedBy([] { RunSortDialog(nullptr, kAllKeys, nullptr); }), -108);
    list_->fEntityList = nullptr;
    EXPECT_EQ(FailureRaisedBy([&] { RunSortDialog(list_, kAllKeys, nullptr); }), -108);
}

} // namespace
