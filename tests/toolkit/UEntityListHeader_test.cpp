// The header above an entity list: it mirrors the list's columns, offers the
// sort item only over a sortable title, hands divider drags to the list's
// sizer and shows the sort column's title in bold; and the toolbar
// identifier of the entity list windows.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UContextMenu.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "cg/Context.h"

namespace {

// Both numbers are compared with the fCommand of the items SetupContextMenu adds; the sort number
// is also passed to DoMenuCommand, as if the item had been chosen.
constexpr int16_t kHeaderSortCommand = 1026;
constexpr int16_t kHeaderColumnsCommand = 1025;

// A list whose field 2 is the only one it can sort by; it records the
// sorting it was asked for.
class SortableListView : public TEntityTextGridView {
public:
    // The argument is a field ID, not a column number. MakeList gives column 2 the ID 2, so the
    // two happen to agree there; columns 1 and 3 carry the IDs 7 and 9.
    bool CanSortByField(int16_t field) override { return field == 2; }
    // Records the field and sorts nothing, so a test can check which sorts were asked for, how
    // many and in what order.
    void SortByField(int16_t field) override { sortedBy.push_back(field); }
    std::vector<int16_t> sortedBy;
};

// Lists and headers are made without a superview, so nothing else frees them; the Make functions
// note each one in views_ for TearDown.
class EntityListHeader : public ToolkitViewTest {
protected:
    // The views go before the base class tears down the toolkit they were made in. They are freed
    // in the order of creation, which in these tests puts a list before the header that shows it.
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
        ToolkitViewTest::TearDown();
    }
    // Fields 7, 2, 9 at widths 80, 120, 60, justified 0, 1, -1.
    SortableListView* MakeList() {
        auto* list = new SortableListView();
        list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{400, 300}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), 0, 0, 0, 2, false, false, 3, 100, true, false);
        const int16_t ids[] = {7, 2, 9};
        const int16_t widths[] = {80, 120, 60};
        const int16_t justifications[] = {0, 1, -1};
        // Columns count from 1 and the arrays from 0: column 2 takes ids[1] = 2, widths[1] = 120
        // and justifications[1] = 1.
        for (int16_t c = 1; c <= 3; ++c) {
            list->SetColumnID(c, ids[c - 1]);
            list->SetColumnWidth(c, 1, widths[c - 1]);
            list->SetColumnJustification(c, justifications[c - 1]);
        }
        views_.push_back(list);
        return list;
    }
    // The argument is the number of columns the header has before it meets a list. The header
    // starts with none, and 0 skips the insertion, so SetListView can be tried from an empty
    // header too.
    TEntityTextGridHeaderView* MakeHeader(int16_t columns) {
        auto* header = new TEntityTextGridHeaderView();
        header->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{20, 300}, kSizeFixed, kSizeFixed,
                                            PlainListStyle(), 1, 18, 0, 2, false, false, 0, 30, true, false);
        if (columns > 0)
            header->InsertColumns(1, columns, 30);
        views_.push_back(header);
        return header;
    }
    // Reduces a menu to pairs that can be compared at once. A title counts as "text" or "", so the
    // tests do not depend on its wording. The item list counts from 1, and its items must be
    // TContextMenuItem objects, because the cast is unchecked.
    static std::vector<std::pair<std::string, int16_t>> Entries(TContextMenuItemList* list) {
        std::vector<std::pair<std::string, int16_t>> result;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            auto* entry = static_cast<TContextMenuItem*>(list->At(i));
            result.emplace_back(entry->fText.empty() ? "" : "text", entry->fCommand);
        }
        return result;
    }

    std::vector<TView*> views_;
};

TEST_F(EntityListHeader, TakesTheListsColumnsWhateverItHadBefore) {
    // Measured against the list's three columns, these starts cover an empty header, one that must
    // grow, one that already fits and one that must shrink.
    for (int16_t before : {0, 2, 3, 6}) {
        SCOPED_TRACE(before);
        SortableListView* list = MakeList();
        TEntityTextGridHeaderView* header = MakeHeader(before);
        header->SetListView(list);
        // Stops the test on a wrong count, before the loop asks for columns that may not exist.
        ASSERT_EQ(header->fColumnCount, 3);
        for (int16_t c = 1; c <= 3; ++c) {
            EXPECT_EQ(header->GetColumnWidth(c), list->GetColumnWidth(c)) << c;
            EXPECT_EQ(header->GetColumnID(c), list->GetColumnID(c)) << c;
            // Justification is asked for by cell rather than by column, so a row has to be named;
            // row 1 is the header's title row.
            EXPECT_EQ(header->GetColumnJustification(GridCell{.v = 1, .h = c}),
                      list->GetColumnJustification(GridCell{.v = 1, .h = c}))
                << c;
        }
    }
}

// The steps depend on each other: the control click stores the column, SetupContextMenu chooses
// the items by it, and DoMenuCommand uses it up.
TEST_F(EntityListHeader, ContextMenuOffersSortingOnlyOverASortableTitle) {
    // Column 2 holds field 2, the sortable one; columns 1 and 3 do not.
    struct Case {
        int16_t column;
        std::vector<std::pair<std::string, int16_t>> entries;
    };
    const Case cases[] = {
        {2, {{"text", kHeaderSortCommand}, {"text", kHeaderColumnsCommand}}},
        {1, {{"text", kHeaderColumnsCommand}}},
        {3, {{"text", kHeaderColumnsCommand}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        SortableListView* list = MakeList();
        TEntityTextGridHeaderView* header = MakeHeader(0);
        header->SetListView(list);
        EventInfo control;
        control.control = true;
        const CGRect cell = header->GetCellCGRect(GridCell{.v = 1, .h = c.column});
        // VPoint takes the vertical coordinate first, so y comes before x here. Ten points in from
        // the left is inside even the narrowest title, 60 wide, and well away from the divider at
        // its right edge.
        const VPoint inside{static_cast<int32_t>(cell.origin.y + 4), static_cast<int32_t>(cell.origin.x + 10)};
        // A null command means there is no mouse tracking to do; the click leaves its result in
        // fContextColumn instead.
        EXPECT_EQ(header->DoMouseCommand(inside, control, VPoint{}), nullptr);
        EXPECT_EQ(header->fContextColumn, c.column);
        EXPECT_TRUE(list->sortedBy.empty()) << "a contextual click sorts nothing";

        auto* menu = new TContextMenuItemList();
        menu->InitContextMenuItemList();
        header->SetupContextMenu(menu);
        EXPECT_EQ(Entries(menu), c.entries);
        // Without an entity list the display-columns item is there but off.
        auto* last = static_cast<TContextMenuItem*>(menu->At(menu->GetSize()));
        EXPECT_FALSE(last->fEnabled);
        // The item is handled by the list, not by the header whose menu it is in.
        EXPECT_EQ(last->fHandler, list);
        menu->FreeAll();

        // The menu makes the sort command for the context column, which the
        // menu only offered over a sortable title.
        TCommand* sort = header->DoMenuCommand(kHeaderSortCommand);
        ASSERT_NE(dynamic_cast<TSortColumnCommand*>(sort), nullptr);
        EXPECT_EQ(static_cast<TSortColumnCommand*>(sort)->fColumn, c.column);
        // Making the command clears the context column. Columns count from 1, so 0 can stand for
        // none.
        EXPECT_EQ(header->fContextColumn, 0);
        sort->DoIt();
        sort->Free();
        // The column is turned into its field ID on the way to the list: column 1 asks for field
        // 7, column 2 for 2 and column 3 for 9. Fields 7 and 9 arrive although CanSortByField
        // refuses them, so the check lies in building the menu, not in DoIt.
        EXPECT_EQ(list->sortedBy, std::vector<int16_t>{list->GetColumnID(c.column)});
        list->sortedBy.clear();
        EXPECT_EQ(header->DoMenuCommand(kHeaderSortCommand), nullptr) << "no context column left";
    }
}

TEST_F(EntityListHeader, PlainClickOnATitleSortsOnlyBySortableFields) {
    SortableListView* list = MakeList();
    TEntityTextGridHeaderView* header = MakeHeader(0);
    header->SetListView(list);
    EventInfo plain;
    // A press makes the sort command; it starts only over a sortable title
    // and sorts when released there.
    for (int16_t column : {1, 2, 3}) {
        const CGRect cell = header->GetCellCGRect(GridCell{.v = 1, .h = column});
        const VPoint at{static_cast<int32_t>(cell.origin.y + 4), static_cast<int32_t>(cell.origin.x + 10)};
        // The command comes back for unsortable titles as well; they are turned away later, in
        // TrackMouse.
        TCommand* command = header->DoMouseCommand(at, plain, VPoint{});
        ASSERT_NE(dynamic_cast<TSortColumnCommand*>(command), nullptr) << column;
        // The first argument is the phase, 0 for the press and 2 for the release. TrackMouse may
        // return null to give up, so each result is tested before the next step.
        TCommand* tracked = command->TrackMouse(0, at, at, at, false);
        if (tracked)
            tracked = command->TrackMouse(2, at, at, at, false);
        if (tracked)
            tracked->DoIt();
        // Freed through the first pointer, because tracked may be null by now.
        command->Free();
    }
    // Three clicks leave one entry, so column 2 sorted exactly once and columns 1 and 3 not at
    // all.
    EXPECT_EQ(list->sortedBy, std::vector<int16_t>{2});
    EXPECT_EQ(header->fContextColumn, 0);
}

TEST_F(EntityListHeader, DividerDragResizesTheListsColumn) {
    SortableListView* list = MakeList();
    TEntityTextGridHeaderView* header = MakeHeader(0);
    header->SetListView(list);
    // The gap along column 1's right edge is the divider of column 1.
    const CGRect first = header->GetCellCGRect(GridCell{.v = 1, .h = 1});
    // The last point inside the title: for one that starts at 0 and is 80 wide, this is 79.
    const VPoint divider{4, static_cast<int32_t>(first.origin.x + first.size.width - 1)};
    EventInfo plain;
    TCommand* command = header->DoMouseCommand(divider, plain, VPoint{});
    // The same call returns a sort command over the title itself, so the cast tells whether the
    // click was taken as a divider drag.
    auto* sizer = dynamic_cast<TColumnSizer*>(command);
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->fList, list) << "the list's sizer, so both columns follow";
    EXPECT_EQ(sizer->fColumn, 1);
    // Sets the width directly instead of tracking a drag; the list's column goes from 80 to 150.
    sizer->SetWidth(150);
    EXPECT_EQ(list->GetColumnWidth(1), 150);
    command->Free();

    // Without a list the header ignores clicks.
    TEntityTextGridHeaderView* lonely = MakeHeader(2);
    EXPECT_EQ(lonely->DoMouseCommand(divider, plain, VPoint{}), nullptr);
}

TEST_F(EntityListHeader, SortTitleIsBoldAndDirectionIsKept) {
    SortableListView* list = MakeList();
    TEntityTextGridHeaderView* header = MakeHeader(0);
    header->SetListView(list);
    header->SetSortColumn(2, false, false);
    EXPECT_FALSE(header->fSortAscending);
    for (int16_t column : {1, 2, 3}) {
        // A fresh style for each column; with a shared one, the bold set for column 2 would still
        // be there when column 3 is checked.
        TextStyle style = PlainListStyle();
        header->AdjustTitleStyle(style, column);
        // Bit 0 of the face is bold; the other style bits are not looked at.
        EXPECT_EQ((style.face & 1) != 0, column == 2) << column;
    }
    EXPECT_FALSE(header->WantsToBeTarget());
}

TEST(EntityToolbarWindows, EachListKindKeepsItsOwnToolbarIdentifier) {
    struct Case {
        std::string identifier;
        std::string expected;
    };
    // The identifier is held to 255 characters and the suffix ".KONT" has 5. After 250 characters
    // it fits whole (255), after 251 only ".KON" does, and a full 255 stays unchanged.
    const std::string long251(251, 'x');
    const Case cases[] = {
        {"", ""},
        {"liste", "liste.KONT"},
        {long251, long251 + ".KON"}, {std::string(250, 'z'), std::string(250, 'z') + ".KONT"},
        {std::string(255, 'y'), std::string(255, 'y')},
    };
    for (const Case& c : cases) {
        // The function appends in place, so it works on a copy of the constant case.
        std::string identifier = c.identifier;
        AppendWindowIdentifier(identifier, 0x4B4F4E54); // 'KONT'
        EXPECT_EQ(identifier, c.expected) << c.identifier.size();
    }
}

} // namespace

namespace {

// An adorner that notes which focus its frame was drawn with.
class RecordingAdorner : public TListAdorner {
public:
    // Uses neither the context nor the rectangle, which lets a test call DrawFrame with a null
    // context and an empty rectangle.
    void DrawThemeListFrame(cg::Context*, const CGRect&, bool focused) override { frames.push_back(focused); }
    std::vector<bool> frames;
};

// Puts a header, a plain list, an entity list and two adorners into one pane, since an adorner
// finds its list by searching its siblings.
class ListAdorners : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        pane_ = new TView();
        pane_->InitView(nullptr, nullptr, VPoint{}, VPoint{300, 400}, kSizeFixed, kSizeFixed);
        // The header and a plain list come first: the entity adorner must
        // pass over both, the plain one over the header only.
        header_ = new TEntityTextGridHeaderView();
        header_->InitMultiColumnTextListView(nullptr, pane_, VPoint{}, VPoint{20, 300}, kSizeFixed, kSizeFixed,
                                             PlainListStyle(), 1, 18, 0, 2, false, false, 1, 30, true, false);
        plain_ = new TMultiColumnTextListView();
        plain_->InitMultiColumnTextListView(nullptr, pane_, VPoint{20, 0}, VPoint{100, 300}, kSizeFixed, kSizeFixed,
                                            PlainListStyle(), 0, 0, 0, 0, false, false, 1, 30, true, false);
        list_ = new TEntityTextGridView();
        list_->InitMultiColumnTextListView(nullptr, pane_, VPoint{120, 0}, VPoint{100, 300}, kSizeFixed, kSizeFixed,
                                           PlainListStyle(), 0, 0, 0, 0, false, false, 1, 30, true, false);
        adorner_ = new RecordingAdorner();
        // Reaches 2 points beyond the list above and below: 118 to 222 around 120 to 220. The
        // plain adorner does the same from 18 to 122 around 20 to 120, so the two frames overlap.
        adorner_->InitListAdornerEx(pane_, VPoint{118, 0}, VPoint{104, 302}, kSizeFixed, kSizeFixed);
        adorner_->fInsets = ControlInsets{1, 1, 1, 1};
        plainAdorner_ = new TMultiColumnListAdorner();
        plainAdorner_->InitListAdorner(pane_, VPoint{18, 0}, VPoint{104, 302}, kSizeFixed, kSizeFixed);
    }
    // The target is cleared first, so that it does not point at a list about to be freed. Only the
    // pane is freed here; the other views were made inside it.
    void TearDown() override {
        SetTargetHandler(nullptr);
        pane_->Free();
        ToolkitViewTest::TearDown();
    }
    TView* pane_ = nullptr;
    TEntityTextGridHeaderView* header_ = nullptr;
    TMultiColumnTextListView* plain_ = nullptr;
    TEntityTextGridView* list_ = nullptr;
    RecordingAdorner* adorner_ = nullptr;
    TMultiColumnListAdorner* plainAdorner_ = nullptr;
};

TEST_F(ListAdorners, FindTheirListAmongTheSiblings) {
    EXPECT_EQ(adorner_->GetListView(), list_);
    EXPECT_EQ(plainAdorner_->GetListView(), plain_) << "the header is no list to adorn";
    EXPECT_EQ(adorner_->fAdornment, kFrameAll);
    EXPECT_TRUE(adorner_->fShown);
    EXPECT_FALSE(adorner_->WantsToBeTarget());
}

TEST_F(ListAdorners, FocusRingFollowsTheListsTargetEvents) {
    struct Step {
        TMAObject* source;
        int16_t event;
        bool focused;
    };
    // Starts from a known unfocused state, so the first step has to change it.
    adorner_->SetFocusState(false, false);
    const Step steps[] = {
        {list_, kEventBecameTarget, true},
        {plain_, kEventStoppedTarget, true}, // another list's events are not ours
        {list_, kEventStoppedTarget, false},
        {plain_, kEventBecameTarget, false},
        {list_, kEventBecameTarget, true},
    };
    for (const Step& step : steps) {
        // The event is delivered by hand and gTarget stays as it is, so the result depends on the
        // source and the event alone.
        adorner_->DoEvent(step.source, step.event);
        EXPECT_EQ(adorner_->fListFocused, step.focused);
        // Drawing pushes fListFocused into frames, which shows that the frame is really drawn with
        // the state the events left.
        adorner_->DrawFrame(nullptr, CGRect{}, kFrameAll, 1);
        EXPECT_EQ(adorner_->frames.back(), step.focused);
    }
}

TEST_F(ListAdorners, FocusGivenToTheAdornerGoesToItsList) {
    EXPECT_FALSE(adorner_->IsTarget());
    SetTargetHandler(adorner_);
    EXPECT_EQ(gTarget, list_);
    EXPECT_TRUE(adorner_->IsTarget()) << "the adorner counts as target while its list is";
    // No event is sent by hand here: moving the target to the list is enough to set the adorner's
    // focus flag.
    EXPECT_TRUE(adorner_->fListFocused);
    SetTargetHandler(nullptr);
    EXPECT_FALSE(adorner_->IsTarget());
}

} // namespace

namespace {

TEST_F(EntityListHeader, ChevronSitsInTheSortColumnPointingItsWay) {
    SortableListView* list = MakeList();
    TEntityTextGridHeaderView* header = MakeHeader(0);
    header->SetListView(list);
    // A 100 × 18 title: the chevron's tip is 13 points from the right edge,
    // 2 points above the centre of the upper 14 points when ascending.
    const CGRect title{{0, 0}, {100, 18}};
    // The sort column stays 2 and the argument picks the title to draw, so drawn(1, true) gives a
    // title outside the sort column. The bitmap lives on the heap because it is returned while the
    // context that draws into it ends with the lambda.
    const auto drawn = [&](int16_t column, bool ascending) {
        header->SetSortColumn(2, ascending, false);
        auto bitmap = std::make_unique<cg::Bitmap>(100, 18);
        cg::Context context(*bitmap);
        header->DrawTitleBackground(&context, title, 1, column);
        return bitmap;
    };
    // Compares with the title's own background, sampled at (40, 9) away from chevron and
    // separator, so no colour is fixed here. The row above counts too, which allows one point of
    // difference: y = 7 looks at rows 7 and 6.
    const auto marked = [](const cg::Bitmap& bitmap, int x, int y) {
        const uint32_t fill = bitmap.PixelAt(40, 9);
        return bitmap.PixelAt(x, y) != fill || bitmap.PixelAt(x, y - 1) != fill;
    };
    auto up = drawn(2, true);
    EXPECT_TRUE(marked(*up, 87, 7)) << "the tip of an ascending chevron";
    auto down = drawn(2, false);
    // The same spot must be empty now, so the test tells the two directions apart and not just
    // whether a chevron is there.
    EXPECT_FALSE(marked(*down, 87, 7));
    EXPECT_TRUE(marked(*down, 87, 11)) << "the tip of a descending chevron";
    auto other = drawn(1, true);
    EXPECT_FALSE(marked(*other, 87, 7)) << "no chevron outside the sort column";
    // The title is 100 wide, so x = 99 is its last column of pixels.
    EXPECT_TRUE(marked(*other, 99, 9)) << "the separator on the right edge";
}

} // namespace
