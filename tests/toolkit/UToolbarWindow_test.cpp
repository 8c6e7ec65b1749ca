// Windows that keep their position and the window menu: the stored record's
// layout against Python's struct packing, the first close adding the record
// and later ones rewriting it, Option at opening and closing, sizes cut to
// the window's limits, a position on a gone screen brought back, a database
// that refuses; and the window menu's items, checks, states and commands.
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "ProgramOutput.h"
#include "ToolkitViewTestSupport.h"
#include "UCommand.h"
#include "UMenus.h"
#include "UToolbarWindow.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace {

using PositionKey = std::array<uint8_t, kWindowPositionKeyLength>;

// The application database's data file 9 as far as positions go: records
// keyed by user, window kind and entity id (the first 12 key bytes), with
// the store's error 101 for a rewrite of a record that is not there.
class FakePositionDatabase : public WindowPositionDatabase {
public:
    // Keyed by the record's own key bytes, so there is at most one record for each user, window
    // kind and entity. The bytes are compared as they lie in memory, so the map's order is not
    // numeric; only equality matters here.
    std::map<PositionKey, WindowPositionRecord> records;
    bool readOnly = false;
    // Any value but 0 makes searching, rewriting and adding raise that code before they touch a
    // record or a counter.
    int32_t failure = 0;
    // Only calls that succeed count as adds or rewrites. A rewrite that finds no record is counted
    // apart, which lets a test see that it was tried before the add.
    int adds = 0, rewrites = 0, missedRewrites = 0;

    // The key starts after the two-byte field at the front of the record. Copying bytes avoids
    // reading the unaligned fields through a pointer.
    static PositionKey KeyOf(const void* record) {
        PositionKey key{};
        std::memcpy(key.data(), static_cast<const uint8_t*>(record) + 2, key.size());
        return key;
    }
    bool IsReadOnly() override { return readOnly; }
    void SearchGreaterEqual(int16_t fileNo, const PositionKeyDescription& key, const void* record, RecordTest test,
                            void* context) override {
        EXPECT_EQ(fileNo, 9);
        EXPECT_EQ(key.significantBytes, 12);
        if (failure)
            Failure(failure, 0);
        const PositionKey wanted = KeyOf(record);
        // The walk starts at the first key not below the wanted one and stops at the first that
        // differs, so a neighbouring window's record is never offered. The callback returns false
        // to end the search early.
        for (auto it = records.lower_bound(wanted); it != records.end() && it->first == wanted; ++it)
            if (!test(&it->second, context))
                break;
    }
    void RewriteRecord(int16_t fileNo, const PositionKeyDescription&, const void* record) override {
        EXPECT_EQ(fileNo, 9);
        if (failure)
            Failure(failure, 0);
        // A missing record raises the store's error before anything is written, because the
        // caller's choice between rewriting and adding rests on that error.
        auto it = records.find(KeyOf(record));
        if (it == records.end()) {
            ++missedRewrites;
            Failure(kNoSuchKeyError, 0);
        }
        ++rewrites;
        std::memcpy(&it->second, record, sizeof(WindowPositionRecord));
    }
    void AddRecord(int16_t fileNo, const void* record) override {
        EXPECT_EQ(fileNo, 9);
        if (failure)
            Failure(failure, 0);
        ++adds;
        std::memcpy(&records[KeyOf(record)], record, sizeof(WindowPositionRecord));
    }
};

// The same 7 that Store and Stored put into their keys; with another value the tests would look
// for records the window never wrote.
int32_t SeventhUser() { return 7; }

// A view whose closing fails, as a refused close does.
class TRefusingView : public TView {
public:
    // -128 is the code a user's cancel gives, here raised from a subview in the middle of the
    // window's closing.
    void Closing() override { Failure(-128, 0); }
};

// Each test gets an empty fake database, the fixed user and an Option key it can press by setting
// a flag. Tests put records into the map directly or let a window write them by closing, and then
// open the window again to see what it makes of them.
class SavedPositions : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUToolbarWindow();
    }
    // The sources are installed after the base set-up and before a window opens, as a window
    // consults them when it opens and again when it closes.
    void SetUp() override {
        ToolkitViewTest::SetUp();
        SetWindowPositionDatabase(&database_);
        SetCurrentUserIDSource(&SeventhUser);
        SetOptionKeySourceForTesting([this] { return option_; });
    }
    // The base class cleans up first, while the database and the key source are still in place.
    // Then all three are cleared, since the database and the lambda's fixture object end with this
    // test.
    void TearDown() override {
        ToolkitViewTest::TearDown();
        SetWindowPositionDatabase(nullptr);
        SetCurrentUserIDSource(nullptr);
        SetOptionKeySourceForTesting(nullptr);
    }
    // Frees the window of the previous call, so a pointer from an earlier Open must not be used
    // after the next one. Closing alone does not free it, which is why tests can still read its
    // place after Close. Limits and the fit flag are set before the window's own Open, because
    // that is when the stored size is taken and cut.
    TSavePosWindow* Open(int16_t id, VPoint maximum = {2000, 2000}, bool fitToScreen = false) {
        if (window_)
            window_->Free();
        // Cleared at once, so a window that cannot be made leaves no pointer to the freed one for
        // the clean-up.
        window_ = nullptr;
        auto* window = dynamic_cast<TSavePosWindow*>(OpenWindow(id));
        if (!window)
            return nullptr;
        window->fFitToScreen = fitToScreen;
        window->SetSizeLimits(VPoint{100, 100}, maximum);
        window->Open();
        return window;
    }
    // Writes past the database's methods, so the counters stay as they are and the call works even
    // when the fake is read-only or failing. The order is top, left, height, width, the same
    // vertical-first order as VPoint.
    void Store(uint32_t view, int32_t top, int32_t left, int32_t height, int32_t width, int32_t extra = 0) {
        WindowPositionRecord record;
        record.userID = 7;
        record.viewID = view;
        record.top = top;
        record.left = left;
        record.height = height;
        record.width = width;
        record.extra = extra;
        database_.records[FakePositionDatabase::KeyOf(&record)] = record;
    }
    // The pointer leads into the map, so a later close changes what it shows. Tests that compare
    // old with new copy the record first.
    const WindowPositionRecord* Stored(uint32_t view) {
        WindowPositionRecord key;
        key.userID = 7;
        key.viewID = view;
        auto it = database_.records.find(FakePositionDatabase::KeyOf(&key));
        return it == database_.records.end() ? nullptr : &it->second;
    }

    FakePositionDatabase database_;
    // The installed source reads this flag on each call, so changing it takes effect at the next
    // opening or closing.
    bool option_ = false;
};

constexpr uint32_t kPosA = ui::FourCC("POSA");
constexpr uint32_t kPosB = ui::FourCC("POSB");

// The stored bytes must keep one fixed layout: little-endian, without padding, 2 + 8 * 4 = 34
// bytes. The values are chosen to show mistakes: 0x01020304 must appear as 04030201, 70000 does
// not fit in 16 bits, and -2 and -30 need their sign.
TEST(WindowPositionRecords, TheRecordIsWhatPythonPacksFromTheTable) {
    WindowPositionRecord record;
    record.userID = 0x01020304;
    record.viewID = kPosA;
    record.entityID = -2;
    record.height = 480;
    record.width = 640;
    record.top = -30;
    record.left = 70000;
    record.extra = 0x7FFFFFFF;
    std::string hex;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        // Two hex digits and the terminating zero that snprintf adds.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    // The '<' in the format turns padding off and sets the byte order. The window kind is read
    // from its four letters as a big-endian number and then packed little-endian like the rest, so
    // it lies in the file as "ASOP".
    const std::string python = OutputOf(
        "/usr/bin/python3 -c \"import struct; print(struct.pack('<hiIiiiiii', 0, 0x01020304, "
        "int.from_bytes(b'POSA', 'big'), -2, 480, 640, -30, 70000, 0x7FFFFFFF).hex())\"");
    // An empty output means Python could not run; that is no fault of the record, so the test is
    // skipped.
    if (python.empty())
        GTEST_SKIP() << "/usr/bin/python3 does not run";
    EXPECT_EQ(hex + "\n", python);
}

// A closing window always tries to rewrite first and adds the record only when the store answers
// that there is none. So the first close shows one missed rewrite and one add, and the second one
// rewrite and no further add.
TEST_F(SavedPositions, TheFirstCloseAddsTheRecordAndLaterOnesRewriteIt) {
    TSavePosWindow* window = Open(5730);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->fNoSavedPosition) << "nothing stored yet";
    // MoveTo takes the horizontal value first, while VPoint holds the vertical one first. So this
    // window should be stored with top 140 and left 210, unless the move itself adjusts the place.
    window->MoveTo(210, 140, false);
    window->Resize(260, 180, false);
    window->Close();
    EXPECT_EQ(database_.missedRewrites, 1) << "the rewrite reports 101 first";
    EXPECT_EQ(database_.adds, 1);
    const WindowPositionRecord* stored = Stored(kPosA);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(int32_t(stored->userID), 7);
    EXPECT_EQ(int32_t(stored->entityID), 0);
    EXPECT_EQ(int32_t(stored->reserved), 0);
    EXPECT_EQ(int32_t(stored->extra), 0);
    EXPECT_EQ((VPoint{int32_t(stored->top), int32_t(stored->left)}), window->fLocation);
    EXPECT_EQ((VPoint{int32_t(stored->height), int32_t(stored->width)}), window->fSize);
    // A copy, because the second close rewrites the record the pointer shows.
    const WindowPositionRecord first = *stored;

    window = Open(5730);
    EXPECT_FALSE(window->fNoSavedPosition);
    EXPECT_EQ(window->fLocation, (VPoint{int32_t(first.top), int32_t(first.left)}));
    EXPECT_EQ(window->fSize, (VPoint{int32_t(first.height), int32_t(first.width)}));
    window->MoveTo(230, 160, false);
    window->Close();
    EXPECT_EQ(database_.adds, 1);
    EXPECT_EQ(database_.rewrites, 1);
    EXPECT_EQ(int32_t(Stored(kPosA)->left), window->fLocation.h);
}

// The key works at two separate moments: held at opening, it makes the window ignore the stored
// place; held at closing, it keeps the record from being written. The last opening without it
// proves that the record is still used.
TEST_F(SavedPositions, OptionOpensAtTheResourcePositionAndKeepsTheStoredOne) {
    TSavePosWindow* window = Open(5730);
    const VPoint resourceLocation = window->fLocation;
    const VPoint resourceSize = window->fSize;
    // Closed only to be done with the first window. The record this writes is replaced on the next
    // line.
    window->Close();
    // Place and size differ from the resource's, so the checks can tell which of the two the
    // window took.
    Store(kPosA, resourceLocation.v + 40, resourceLocation.h + 50, 250, 350);
    const WindowPositionRecord before = *Stored(kPosA);

    option_ = true;
    window = Open(5730);
    EXPECT_EQ(window->fLocation, resourceLocation) << "Option at opening";
    EXPECT_EQ(window->fSize, resourceSize);
    window->MoveTo(resourceLocation.h + 5, resourceLocation.v + 5, false);
    window->Close();
    // The whole record is compared, so a rewrite that changed any field would show, not only one
    // of the place.
    EXPECT_EQ(std::memcmp(Stored(kPosA), &before, sizeof before), 0) << "Option at closing";

    option_ = false;
    window = Open(5730);
    EXPECT_EQ(window->fLocation, (VPoint{int32_t(before.top), int32_t(before.left)}));
    EXPECT_EQ(window->fSize, (VPoint{250, 350}));
}

TEST_F(SavedPositions, SizesAreCutToTheLimitsAndFixedWindowsKeepTheirs) {
    struct Case {
        const char* what;
        int16_t view;
        uint32_t id;
        int32_t height, width;
        VPoint maximum;
        VPoint expected; // height, width
    };
    // Height and width are cut separately: 900 by 1200 under a maximum of 400 by 500 gives 400 by
    // 500, and 20 by 30 is raised to the minimum of 100 by 100 that Open sets. The fixed window
    // keeps its resource size of 150 by 250, although the stored size lies within its limits.
    const Case cases[] = {
        {"within the limits", 5730, kPosA, 220, 330, {400, 500}, {220, 330}},
        {"above the maximum", 5730, kPosA, 900, 1200, {400, 500}, {400, 500}},
        {"below the minimum", 5730, kPosA, 20, 30, {400, 500}, {100, 100}},
        {"not resizable", 5731, kPosB, 400, 500, {800, 800}, {150, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.id, 120, 130, c.height, c.width);
        TSavePosWindow* window = nullptr;
        // The opening runs inside FailureRaisedBy, where 0 means that nothing was raised, so a
        // failure shows under its case's name instead of ending the test with an exception.
        ASSERT_EQ(FailureRaisedBy([&] { window = Open(c.view, c.maximum); }), 0);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->fSize, c.expected);
        EXPECT_EQ(window->fLocation, (VPoint{120, 130})) << "the location is taken either way";
    }
}

// The stored corner is far above and far to the right of the screen, as if a second monitor had
// been unplugged. The window must move back but keep its size of 200 by 300, since that fits.
TEST_F(SavedPositions, APositionOnAScreenThatIsGoneIsBroughtBack) {
    Store(kPosA, -4000, 9000, 200, 300);
    TSavePosWindow* window = Open(5730);
    ASSERT_NE(window, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Its top edge, and some of its width, lie on the screen again.
    EXPECT_GE(window->fLocation.v, screen.top());
    EXPECT_LT(window->fLocation.v, screen.bottom());
    EXPECT_LT(window->fLocation.h, screen.right());
    EXPECT_EQ(window->fSize, (VPoint{200, 300}));
}

// A size stored on a larger screen (or a resource's size) that this
// screen has no room for shrinks to the screen's free area when the window
// says its views follow its size; another keeps the size. The window
// manager's frame is not known before the window shows: the window itself,
// its bars with it, is what fits.
TEST_F(SavedPositions, AWindowLargerThanTheScreenShrinksToItWhenItsViewsFollow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 300 taller and 400 wider than the free area, yet below the maximum of 5000, so only the
    // screen can be the reason for shrinking.
    const VPoint large{screen.height() + 300, screen.width() + 400};
    Store(kPosA, 0, 0, large.v, large.h);
    TSavePosWindow* kept = Open(5730, VPoint{5000, 5000});
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->fSize, large);
    TSavePosWindow* window = Open(5730, VPoint{5000, 5000}, true);
    ASSERT_NE(window, nullptr);
    // The size is read from the real window as well, and the last check makes sure that the view's
    // own width agrees with it.
    const cg::Rect content = ui::GetWindowContentBounds(window->fWindow);
    EXPECT_LE(content.size.width, screen.width());
    // QRect's bottom is the last row inside, so the edge lies one further: rows 0 to 599 have
    // bottom 599 and their edge at 600.
    EXPECT_LE(content.origin.y + content.size.height, screen.bottom() + 1);
    EXPECT_GE(content.size.width, screen.width() - 8) << "no smaller than the screen has room for";
    EXPECT_EQ(window->fSize.h, content.size.width);
}

// Saving the place is a convenience that must never stop a window from opening or closing. The
// test goes through a read-only database, one that fails every access with -36, and none at all;
// each time the window opens at the resource's place.
TEST_F(SavedPositions, ARefusingOrReadOnlyDatabaseLeavesTheResourcePosition) {
    database_.readOnly = true;
    TSavePosWindow* window = Open(5730);
    window->Close();
    EXPECT_TRUE(database_.records.empty()) << "nothing is written to a read-only database";
    database_.readOnly = false;
    Store(kPosA, 150, 160, 210, 310);
    database_.failure = -36;
    window = Open(5730);
    EXPECT_TRUE(window->fNoSavedPosition) << "a failed read counts as no record";
    window->Close(); // a failed write passes silently
    // Counted from the start of the test, so it covers the read-only close as well as the failing
    // one.
    EXPECT_EQ(database_.adds + database_.rewrites, 0);
    SetWindowPositionDatabase(nullptr);
    window = Open(5730);
    EXPECT_TRUE(window->fNoSavedPosition);
}

// ------------------------------------------------------------ the window menu

class WindowMenus : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUToolbarWindow();
    }
    // The menu bar is emptied first, so that menu 19 is the only one and no items of an earlier
    // test remain. The menu has to be installed before windows open, as a menu outside the bar
    // takes no windows.
    void SetUp() override {
        ToolkitViewTest::SetUp();
        ui::ClearMenuBar();
        menu_ = new TWindowMenu();
        menu_->InitWindowMenu(19);
        menu_->InstallMenu();
    }
    // A window must be freed exactly once. The list counts from 1, so an index of 0 or less means
    // the window is not in it. This has to be asked before the menu is freed, because the list
    // goes with it.
    void TearDown() override {
        // The menu frees the windows it lists; the others go here.
        for (TWindow* window : windows_)
            if (menu_->fWindows->IdentityIndexOf(window) <= 0)
                window->Free();
        menu_->Free();
        ui::ClearMenuBar();
        ToolkitViewTest::TearDown();
    }
    // Makes a window without opening it, so it is not in the menu yet. It is noted for TearDown,
    // which frees it if the menu does not list it by then.
    TMenueWindow* NewMenueWindow() {
        auto* window = dynamic_cast<TMenueWindow*>(NewWindowFromViewResource(5732, nullptr));
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        return window;
    }
    // Menu items count from 1, so item i stands at index i - 1 of the result.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (int16_t i = 1; i <= ui::CountMenuItems(menu_->fMenu); ++i)
            items.push_back(ui::GetMenuItemText(menu_->fMenu, i));
        return items;
    }

    TWindowMenu* menu_ = nullptr;
    std::vector<TWindow*> windows_;
};

// The item list and the window list must stay in step: same order, one entry for each window. The
// test follows both through opening, renaming, adding twice, closing, replacing and taking the
// menu out of the bar.
TEST_F(WindowMenus, ItemsFollowTheWindowsAndTheirTitles) {
    EXPECT_EQ(gWindowMenu, menu_);
    // Follows the chain of handlers from the application to its end, where the menu must stand so
    // that a command nobody else took can reach it.
    TEvtHandler* last = app_;
    while (last->fNextHandler)
        last = last->fNextHandler;
    EXPECT_EQ(last, menu_) << "the menu sees commands after the application";

    TMenueWindow* first = NewMenueWindow();
    TMenueWindow* second = NewMenueWindow();
    first->Open();
    EXPECT_EQ(Items(), (std::vector<std::string>{"Buchungen"}));
    menu_->AddWindow("Buchungen", first);
    EXPECT_EQ(Items().size(), 1u) << "a window added twice is one item";
    second->SetTitle("");
    second->Open();
    EXPECT_EQ(Items(), (std::vector<std::string>{"Buchungen", " "})) << "an empty title shows a blank";
    // The ampersand and the minus sign can have a special meaning in menu texts, so the title must
    // come back from the item unchanged.
    second->SetTitle("Konto & -Umsätze");
    first->SetTitle("");
    EXPECT_EQ(Items(), (std::vector<std::string>{" ", "Konto & -Umsätze"}));
    menu_->AddWindow("-", nullptr);
    EXPECT_EQ(ui::CountMenuItems(menu_->fMenu), 3);
    EXPECT_EQ(menu_->fWindows->At(3), menu_) << "an item without window lists the menu itself";
    int16_t item = 0;
    EXPECT_TRUE(menu_->FindItemByText("Konto & -Umsätze", item));
    EXPECT_EQ(item, 2);
    EXPECT_FALSE(menu_->FindItemByText("fehlt", item));

    // Closing takes the window's item out and the later ones move up, so the second window is now
    // at 1.
    first->Close();
    EXPECT_EQ(ui::CountMenuItems(menu_->fMenu), 2);
    EXPECT_EQ(menu_->fWindows->At(1), second);
    // The entry changes in place, without a new item. It is swapped back so that the list again
    // names the window that is open.
    menu_->ReplaceWindow(second, first);
    EXPECT_EQ(menu_->fWindows->At(1), first);
    menu_->ReplaceWindow(first, second);

    // The list keeps its two entries, the second window and the menu itself. The third window
    // opens normally but stays unlisted, so TearDown frees it.
    menu_->RemoveMenu();
    TMenueWindow* third = NewMenueWindow();
    third->Open();
    EXPECT_EQ(menu_->fWindows->GetSize(), 2) << "nothing is added while the menu is not in the menu bar";
    menu_->InstallMenu();
}

TEST_F(WindowMenus, TheFrontWindowIsCheckedAndAModalWindowDisablesTheItems) {
    TMenueWindow* first = NewMenueWindow();
    TMenueWindow* second = NewMenueWindow();
    first->Open();
    second->Open();
    first->Select(false);
    QGuiApplication::processEvents();
    menu_->DoSetupMenus();
    // Which window ends up in front is up to the window system, so the test accepts either and
    // works out the item from it.
    TView* front = app_->GetFrontWindow();
    ASSERT_TRUE(front == first || front == second);
    const int16_t frontItem = front == first ? 1 : 2;
    for (int16_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(ui::IsMenuItemChecked(menu_->fMenu, i), i == frontItem) << i;
        EXPECT_TRUE(ui::IsMenuItemEnabled(menu_->fMenu, i)) << i;
    }
    // The flag is set by hand instead of opening a modal window, and cleared again so that the
    // choice below is not blocked.
    static_cast<TWindow*>(front)->fModal = true;
    menu_->DoSetupMenus();
    for (int16_t i = 1; i <= 2; ++i)
        EXPECT_FALSE(ui::IsMenuItemEnabled(menu_->fMenu, i)) << i;
    static_cast<TWindow*>(front)->fModal = false;

    // Choosing the other window's item brings it to the front.
    TWindow* other = front == first ? second : first;
    // Builds the command number from the menu's id and the position of the window that is not in
    // front, just as choosing that item would.
    const int16_t command = CommandFromMenuItem(19, front == first ? 2 : 1);
    EXPECT_EQ(menu_->DoMenuCommand(command), gNoChangesCommand);
    QGuiApplication::processEvents();
    EXPECT_EQ(app_->GetFrontWindow(), other);
}

// Closing takes the item out, but the refusing subview then stops it with -128. The window is
// still open, so its item must return, at the same place in both lists.
TEST_F(WindowMenus, AFailedCloseKeepsTheWindowInTheMenu) {
    TMenueWindow* window = NewMenueWindow();
    auto* refusing = new TRefusingView();
    refusing->InitView(nullptr, window, VPoint{0, 0}, VPoint{10, 10}, kSizeFixed, kSizeFixed);
    window->Open();
    ASSERT_EQ(ui::CountMenuItems(menu_->fMenu), 1);
    EXPECT_EQ(FailureRaisedBy([&] { window->Close(); }), -128);
    EXPECT_EQ(Items(), (std::vector<std::string>{"Buchungen"})) << "the item is back";
    EXPECT_EQ(menu_->fWindows->At(1), window);
    // Taken out and freed here, so the window no longer holds the refusing view when TearDown
    // frees it.
    window->RemoveSubView(refusing);
    refusing->Free();
}

} // namespace
