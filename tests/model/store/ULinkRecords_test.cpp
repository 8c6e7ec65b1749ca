// The per-user link records: the walk of a user's menu links with its
// progress, deleting one user's records, remembering the open windows,
// and a read-only database left alone.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "ULinkRecords.h"
#include "UView.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"
#include "StandInApplication.h"

namespace {

// Four-character codes kept as the second value of menu link and user data records. Both have a
// first byte below 0x80, so the casts to int32_t in the tests leave them positive, and 'EKON'
// sorts before 'KATE'.
constexpr uint32_t kKonto = 0x454B4F4E;   // 'EKON'
constexpr uint32_t kKategorie = 0x4B415445; // 'KATE'

// A view that is shown or not as the test says.
class TLinkTestView : public TView {
    MA_DECLARE_CLASS(TLinkTestView)
public:
    bool IsShown() override { return fShownHere; }
    bool fShownHere = true;
};
MA_DEFINE_CLASS(TLinkTestView, TView)

class TLinkTestApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TLinkTestApplication)
public:
    int32_t GetCurrentUserID() override { return fUser; }
    // Returns null for a window that was never entered in fViews; the window-saving test relies on
    // this for its window without a view object.
    TView* GetWindowObject(ui::WindowRef window) override
    {
        auto found = fViews.find(window);
        return found != fViews.end() ? found->second : nullptr;
    }
    int32_t fUser = 0;
    // Owns both sides: TearDown deletes each view and disposes of its window, so a test must not
    // free either itself.
    std::map<ui::WindowRef, TView*> fViews;
};
MA_DEFINE_CLASS(TLinkTestApplication, TDatabaseApplication)

class LinkRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fFolder);
        ASSERT_TRUE(fSchema->Ready()) << fSchema->Error();
        TKeyedStore::RegisterInstance("Zentavo");
        fPath = fFolder.File("Konten.zdb");
        Open(3, true);
        fApplication = new TLinkTestApplication();
        gApplication = fApplication;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the database goes first, while the application, the registered
        // instance and the schema file it was opened with still exist.
        fDatabase.reset();
        gApplication = nullptr;
        for (auto& [window, view] : fApplication->fViews) {
            delete view;
            ui::DisposeWindow(window);
        }
        // A window without view object is not in fViews; left open, it
        // would be the front window of the tests that follow, its refcon
        // pointing into a finished test's stack.
        for (ui::WindowRef window : fWindowsWithoutView)
            ui::DisposeWindow(window);
        EndStandInApplication(fApplication, nullptr);
        TKeyedStore::UnregisterInstance("Zentavo");
        fSchema.reset();
    }
    void Open(int16_t mode, bool create)
    {
        // Destroys the previous database before the next one is constructed. With the second reset
        // alone, the new object would be built while the old one was still alive.
        fDatabase.reset();
        fDatabase.reset(new TCTreeDatabase());
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
        files::FSSpec spec{};
        files::MakeFSSpec(fPath, spec);
        fDatabase->Open(20, spec, mode, create, false, false);
    }
    template <size_t N>
    void Add(int16_t fileNo, int32_t a, int32_t b, int32_t c)
    {
        // N is the record length and must be at least 14. Bytes 0 and 1 stay zero, the three
        // values lie at offsets 2, 6 and 10 in host byte order, and whatever follows stays zero. A
        // 14-byte menu record is thus filled exactly, while a 16-byte window record keeps a zero
        // ordinal at offset 14.
        std::array<uint8_t, N> image{};
        std::memcpy(image.data() + 2, &a, 4);
        std::memcpy(image.data() + 6, &b, 4);
        std::memcpy(image.data() + 10, &c, 4);
        int32_t position = 0;
        fDatabase->AddRecord(fileNo, position, image.data());
    }
    // Every record of a file as (first, second, third value).
    std::vector<std::tuple<int32_t, int32_t, int32_t, int16_t>> Records(int16_t fileNo)
    {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int16_t>> out;
        // Zeroed and larger than the longest record used here, 34 bytes. Menu records end at byte
        // 14, before the ordinal is read, and their expected rows carry 0 there.
        std::array<uint8_t, 64> image{};
        fDatabase->EachRecord(
            fileNo, TKeySpec{1, 0, 0, false}, 0, image.data(), false,
            [](void* record, int16_t, void* context) {
                int32_t v[3];
                int16_t ordinal = 0;
                // Copied rather than read through a cast pointer, because offset 2 is not aligned
                // for an int32_t.
                std::memcpy(v, static_cast<uint8_t*>(record) + 2, sizeof v);
                std::memcpy(&ordinal, static_cast<uint8_t*>(record) + 14, 2);
                static_cast<std::vector<std::tuple<int32_t, int32_t, int32_t, int16_t>>*>(context)->emplace_back(
                    v[0], v[1], v[2], ordinal);
                return true;
            },
            &out);
        // Makes comparisons independent of the order in which the index delivers records. Expected
        // rows must therefore be listed in tuple order too; duplicates are kept and would show up.
        std::sort(out.begin(), out.end());
        return out;
    }
    void Fill()
    {
        // Per user: three menu links, one window record and one user data record. The ids end in
        // the user number (101, 201, 301 against 102, 202, 302), so a record of the wrong user is
        // recognisable, whereas the window values 7 and 8 are deliberately equal for both.
        for (int32_t user : {1, 2}) {
            Add<14>(kMenuLinkFile, user, int32_t(kKonto), 100 + user);
            Add<14>(kMenuLinkFile, user, int32_t(kKonto), 200 + user);
            Add<14>(kMenuLinkFile, user, int32_t(kKategorie), 300 + user);
            Add<16>(kWindowLinkFile, user, 7, 8);
            Add<34>(kUserDataFile, user, int32_t(kKonto), 100 + user);
        }
    }

    testfiles::TempFolder fFolder;
    std::string fPath;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
    storetest::Database fDatabase;
    TLinkTestApplication* fApplication = nullptr;
    std::vector<ui::WindowRef> fWindowsWithoutView;
};

class CountingIndicator : public LinkWalkIndicator {
public:
    void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) override
    {
        // Each call is kept, so a test can tell one call from several or none; redraw becomes 1 or
        // 0 to fit the array.
        ranges.push_back({value, minimum, maximum, redraw ? 1 : 0});
    }
    void Step(int32_t delta) override { steps += delta; }
    std::vector<std::array<int32_t, 4>> ranges;
    int32_t steps = 0;
};

TEST_F(LinkRecords, TheMenuWalkSeesOneUsersKindInKeyOrder)
{
    Fill();
    struct Case {
        const char* what;
        int32_t user;
        uint32_t type;
        bool stopAfterFirst;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"accounts of user 1", 1, kKonto, false, {101, 201}},
        {"categories of user 2", 2, kKategorie, false, {302}},
        {"stopped after the first", 2, kKonto, true, {102}},
        {"a user without records", 3, kKonto, false, {}},
    };
    for (const Case& c : cases) {
        // The callback has no captures, so what it needs and what it collects travel through the
        // context pointer.
        struct Seen {
            bool stop;
            std::vector<int32_t> ids;
            uint32_t type = 0;
        } seen{c.stopAfterFirst, {}};
        CountingIndicator indicator;
        ForEachLinkRecord15(c.user, c.type, 0, &indicator,
                            [](uint32_t type, int32_t id, void* context) {
                                auto& s = *static_cast<Seen*>(context);
                                s.ids.push_back(id);
                                s.type = type;
                                // False ends the walk. In the stopped case the record just
                                // delivered still counts: ids is {102} and the steps add up to 1.
                                return !s.stop;
                            },
                            &seen);
        EXPECT_EQ(seen.ids, c.ids) << c.what;
        if (c.ids.empty()) {
            EXPECT_TRUE(indicator.ranges.empty()) << c.what << ": the indicator is left untouched";
        } else {
            EXPECT_EQ(seen.type, c.type) << c.what;
            ASSERT_EQ(indicator.ranges.size(), 1u) << c.what;
            // The maximum is 6, matching the menu records of both users together and not only the
            // hits: the accounts of user 1 give two steps in a range of 0 to 6.
            EXPECT_EQ(indicator.ranges[0], (std::array<int32_t, 4>{0, 0, 6, 1})) << c.what;
        }
        EXPECT_EQ(indicator.steps, int32_t(c.ids.size())) << c.what;
    }
}

TEST_F(LinkRecords, DeletingOneUserLeavesTheOther)
{
    Fill();
    // A second window record for user 2 with other values, so that the later deletion by 7 and 8
    // has something to spare.
    Add<16>(kWindowLinkFile, 2, 5, 6);
    DeleteUserLinkRecords15(1);
    DeleteUserLinkRecords12(1);
    DeleteUserLinkRecords9(1);
    using Row = std::tuple<int32_t, int32_t, int32_t, int16_t>;
    EXPECT_EQ(Records(kMenuLinkFile), (std::vector<Row>{{2, int32_t(kKonto), 102, 0}, {2, int32_t(kKonto), 202, 0},
                                                        {2, int32_t(kKategorie), 302, 0}}));
    // User 2 still has (7, 8) from Fill and the added (5, 6).
    EXPECT_EQ(Records(kWindowLinkFile).size(), 2u);
    EXPECT_EQ(Records(kUserDataFile).size(), 1u);
    // By the two values: the window records of both users that hold them.
    DeleteLinkRecords12(7, 8);
    EXPECT_EQ(Records(kWindowLinkFile), (std::vector<Row>{{2, 5, 6, 0}}));
    // No user is passed: type and id alone select the record, here the last one left, which
    // belongs to user 2.
    DeleteLinkRecords9(int32_t(kKonto), 102);
    EXPECT_TRUE(Records(kUserDataFile).empty());
}

TEST_F(LinkRecords, SavingWindowsTwiceLeavesOneSetInWindowListOrder)
{
    // Must precede InitEventCore so that Qt needs no display; the final 0 keeps a platform already
    // set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    Fill();
    // SaveUserLinkRecords12 takes no user, so the records it replaces are those of the
    // application's current user.
    fApplication->fUser = 2;
    // Front to back: a stored window, a hidden one, one the procedure
    // refuses, one without view object, another stored one.
    const int32_t values[] = {11, 12, 13, 14, 15};
    std::vector<ui::WindowRef> windows;
    for (int i = 0; i < 5; ++i) {
        ui::WindowRef window = nullptr;
        ASSERT_EQ(ui::CreateNewWindow(6, 0, cg::Rect{{10.0f + i, 10}, {50, 50}}, window), ui::noErr);
        ui::ShowWindow(window);
        // A window shown later lies in front, so each goes to the start of the list. The first one
        // created, i = 0, gets values[4] = 15 and ends up at the back; the last gets 11 and is at
        // the front.
        windows.insert(windows.begin(), window);
        ui::SetWRefCon(window, const_cast<int32_t*>(&values[4 - i]));
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        // Index 3 is the window with value 14, which gets no view; index 1, value 12, gets a view
        // that reports itself hidden.
        if (i == 3) {
            fWindowsWithoutView.push_back(windows[i]);
            continue;
        }
        auto* view = new TLinkTestView();
        view->fShownHere = i != 1;
        fApplication->fViews[windows[i]] = view;
    }
    auto save = [] {
        SaveUserLinkRecords12(
            [](ui::WindowRef window, uint8_t* image, void*) {
                const int32_t value = *static_cast<int32_t*>(ui::GetWRefCon(window));
                if (value == 13)
                    return false;
                // The procedure fills user and both values only. The ordinal at offset 14 is left
                // to the saving code.
                const int32_t user = 2, second = value * 10;
                std::memcpy(image + 2, &user, 4);
                std::memcpy(image + 6, &value, 4);
                std::memcpy(image + 10, &second, 4);
                return true;
            },
            nullptr);
    };
    const std::vector<ui::WindowRef> order = ui::WindowListFrontToBack();
    ASSERT_GE(order.size(), 5u);
    save();
    // The second save must replace the rows of the first; if it merely added, 11 and 15 would each
    // appear twice.
    save();
    using Row = std::tuple<int32_t, int32_t, int32_t, int16_t>;
    // User 1's window record must survive, while user 2's (7, 8) from Fill gives way to the saved
    // set.
    std::vector<Row> expected{{1, 7, 8, 0}};
    int16_t ordinal = 0;
    for (ui::WindowRef window : order) {
        // Counted before the filter, so windows that are not stored use up a number as well. With
        // just these five open, 11 gets ordinal 1 and 15 gets ordinal 5.
        ++ordinal;
        const int32_t value = *static_cast<int32_t*>(ui::GetWRefCon(window));
        if (value == 11 || value == 15)
            expected.push_back({2, value, value * 10, ordinal});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Records(kWindowLinkFile), expected);

    std::vector<int32_t> restored;
    EachUserLinkRecord12(
        [](const uint8_t* record, void* context) {
            int32_t value;
            std::memcpy(&value, record + 6, 4);
            static_cast<std::vector<int32_t>*>(context)->push_back(value);
        },
        &restored);
    std::sort(restored.begin(), restored.end());
    // User 1's value 7 must not appear, as the walk covers the current user's records only.
    EXPECT_EQ(restored, (std::vector<int32_t>{11, 15}));
}

TEST_F(LinkRecords, AReadOnlyDatabaseChangesNothing)
{
    Fill();
    // Taken while the database is still writable, as the state every call below has to preserve.
    const auto menu = Records(kMenuLinkFile), windows = Records(kWindowLinkFile), data = Records(kUserDataFile);
    fDatabase->CloseDatabase();
    Open(kOpenReadOnly, false);
    ASSERT_TRUE(fDatabase->IsReadOnly());
    // User 1 owns a record in each file, so each deletion below would have something to remove.
    fApplication->fUser = 1;
    DeleteUserLinkRecords15(1);
    DeleteUserLinkRecords12(1);
    DeleteUserLinkRecords9(1);
    DeleteLinkRecords9(int32_t(kKonto), 101);
    DeleteLinkRecords12(7, 8);
    // No windows are set up here, so a save that went ahead would show by the loss of user 1's
    // stored window record.
    SaveUserLinkRecords12([](ui::WindowRef, uint8_t*, void*) { return true; }, nullptr);
    EXPECT_EQ(Records(kMenuLinkFile), menu);
    EXPECT_EQ(Records(kWindowLinkFile), windows);
    EXPECT_EQ(Records(kUserDataFile), data);
}

} // namespace
