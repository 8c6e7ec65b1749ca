// The reminder items: the walk over a database's waiting orders as a table
// over real databases, the item each close leaves in the reminder
// program's domain (under a temporary configuration home), the readers'
// rules, the path hash against the published FNV-1a vectors, the time to
// midnight in a set time zone, opening an item's database through a real
// detached process, and the menu of recent databases.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ShellTestDatabase.h"
#include "UDockTile.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UNumbers.h"
#include "UZVMemoPreference.h"
#include "ui/Events.h"
#include "ui/Menus.h"

namespace zv_memo_preference_test {

namespace fs = std::filesystem;
using namespace std::chrono;

// Installed as today by the fixture, so the orders below are due or still to come whatever the
// real date is: 14 and 15 March are due, 16 March is not.
constexpr DMYLong kToday = MakeDMYLong(2026, 3, 15);

// Gives midnight UTC at the start of the day, with no time zone involved, so dates compare equal
// exactly when year, month and day agree.
cf::PreferenceDate DayAt(int year, unsigned month, unsigned day)
{
    return cf::PreferenceDate(sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)));
}

// Which notices the dock tile got.
std::vector<std::string> gNotices;

// Without an application object a notice carries no process id: only its
// name is there.
void RecordNotice(const std::string& name, const DockTilePayload& payload)
{
    // The name and then each payload key go into the same list. A single notice without payload
    // therefore leaves exactly one entry, and a comparison of the whole list catches both a second
    // notice and an unexpected key.
    gNotices.push_back(name);
    for (const auto& [key, value] : payload)
        gNotices.push_back(key);
}

// The database's close writes the reminder item as the program's does.
class MemoNeighbours : public shelltest::RecordingNeighbours {
public:
    void WriteMemoItem(TZentavoDatabase& database) override
    {
        // The call is noted in the list first and then carried out, so closing a database in these
        // tests really changes the stored items.
        calls.push_back("WriteMemoItem");
        database.WriteMemoItem();
    }
};

// The fixture has the same name as the global list type. Inside it and its tests a plain MemoItems
// means this class, so the list must be written ::MemoItems.
class MemoItems : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        // A function-local static, so the initialisation runs once per process however many tests
        // use the fixture.
        static const bool entriesStarted = [] {
            InitUKontoeintrag();
            return true;
        }();
        (void)entriesStarted;
        const char* home = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string because the pointer from getenv may become invalid with the setenv
        // that follows. An unset variable is kept apart from an empty one so that TearDown can
        // restore either.
        fSavedHome = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", fFolder.File("config").c_str(), 1);
        SetZentavoDatabaseNeighbours(&fMemoNeighbours);
        SetTodayForTesting([] { return kToday; });
        SetDockTilePoster(&RecordNotice);
        // The list is global and would otherwise carry notices over from the test before.
        gNotices.clear();
    }
    void TearDown() override
    {
        // Must come first: closing the database writes its item, and that needs the set day, the
        // poster and the temporary configuration home still in place. Later, the write would go to
        // the user's own configuration.
        fDatabase.reset();
        SetDockTilePoster(nullptr);
        SetTodayForTesting({});
        SetMemoOpenProc(nullptr);
        if (fSavedHome)
            ::setenv("XDG_CONFIG_HOME", fSavedHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        shelltest::ShellTest::TearDown();
    }

    // Stores one transfer in the database that is open now. The fields are set after PrepareNew,
    // so the values given here are the ones that reach Insert.
    static void StoreOrder(DMYLong date, bool locked)
    {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
        order->PrepareNew();
        order->fBetragEUR = 100;
        order->fBuchungsdatum = date;
        order->fGesperrt = locked;
        order->Insert(0);
        ReleaseEntity(order);
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. With no usable entry
    // it reports the failure and returns an empty item, so the caller's checks still run.
    static MemoItem OnlyItem()
    {
        const std::optional<::MemoItems> items = ZVMemoCopyItems();
        EXPECT_TRUE(items);
        EXPECT_EQ(items ? items->size() : 0u, 1u);
        const MemoItem* item = items ? ZVMemoPreference::itemFromItemArrayAtIndex(*items, 0) : nullptr;
        // Returned as a copy, since the pointer leads into the local list.
        return item != nullptr ? *item : MemoItem{};
    }

    MemoNeighbours fMemoNeighbours;
    std::optional<std::string> fSavedHome;
};

// With orders due up to today, the count covers all of them and the date is the latest due day.
// With none due, the earliest later day is taken and only its orders count. In the second case 5
// April has two orders and 9 April one, so the result is 2 and 5 April.
TEST_F(MemoItems, TheWalkCountsTheDueOrdersOrThoseOfTheNextDay)
{
    struct Order {
        DMYLong date;
        bool locked;
    };
    struct Case {
        const char* name;
        std::vector<Order> orders;
        int32_t count;
        // Empty when no unlocked order exists; the item is still written, with count 0.
        std::optional<cf::PreferenceDate> nextDate;
    };
    const Case cases[] = {
        {"two yesterday and one today",
         {{MakeDMYLong(2026, 3, 14), false}, {MakeDMYLong(2026, 3, 15), false}, {MakeDMYLong(2026, 3, 14), false}},
         3, DayAt(2026, 3, 15)},
        {"only on the 5th and the 9th of next month",
         {{MakeDMYLong(2026, 4, 9), false}, {MakeDMYLong(2026, 4, 5), false}, {MakeDMYLong(2026, 4, 5), false}},
         2, DayAt(2026, 4, 5)},
        {"locked orders never count, not even as the earliest day",
         {{MakeDMYLong(2026, 3, 1), true}, {MakeDMYLong(2026, 4, 1), true}, {MakeDMYLong(2026, 4, 9), false},
          {MakeDMYLong(2026, 4, 9), false}, {MakeDMYLong(2026, 4, 20), false}},
         2, DayAt(2026, 4, 9)},
        {"due orders hide the later ones",
         {{MakeDMYLong(2026, 2, 10), false}, {MakeDMYLong(2026, 3, 2), false}, {MakeDMYLong(2026, 3, 16), false}},
         2, DayAt(2026, 3, 2)},
        {"an undated order is due today",
         {{0, false}, {MakeDMYLong(2026, 3, 1), false}, {MakeDMYLong(2026, 4, 5), false}},
         2, DayAt(2026, 3, 15)},
        {"days in another year sort by their value",
         {{MakeDMYLong(2027, 1, 2), false}, {MakeDMYLong(2026, 12, 31), false}},
         1, DayAt(2026, 12, 31)},
        {"no orders", {}, 0, std::nullopt},
        {"only locked orders", {{MakeDMYLong(2026, 3, 1), true}}, 0, std::nullopt},
    };
    // Numbers the files, so each case has a path, and with it a path hash, of its own.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The close at the end of the previous case left an item under another hash, which writing
        // this case's item would not replace. OnlyItem would then find two.
        ZVMemoClearItems();
        const std::string name = "Haushalt " + std::to_string(++number);
        Create(name + ".zdb");
        for (const Order& order : c.orders)
            StoreOrder(order.date, order.locked);
        // Only the notices of the write below are to be compared.
        gNotices.clear();
        fDatabase->WriteMemoItem();
        EXPECT_EQ(gNotices, std::vector<std::string>{kDockTileNotification});

        const MemoItem item = OnlyItem();
        EXPECT_EQ(ZVMemoPreference::transferCountFromItem(item), c.count);
        EXPECT_EQ(ZVMemoPreference::nextDateFromItem(item), c.nextDate);
        // The name is the file's name without its ending: "Haushalt 1" for "Haushalt 1.zdb".
        EXPECT_EQ(ZVMemoPreference::nameFromItem(item), name);
        EXPECT_EQ(ZVMemoPreference::pathHashFromItem(item), PathHashOfText(fPath));
        // The alias data are the bytes of the path alone, without a closing zero.
        EXPECT_EQ(ZVMemoPreference::aliasDataFromItem(item), std::vector<uint8_t>(fPath.begin(), fPath.end()));
        // The key itself has to be stored, because an item lacking it also passes as not shown
        // when a day's count is asked for.
        EXPECT_EQ(item.count(kMemoShownKey), 1u);
        EXPECT_FALSE(ZVMemoPreference::wasShownFromItem(item));
        // Closed here and not by the next Create, which would run after the items are cleared and
        // so leave this case's item beside the new one.
        fDatabase.reset();
    }
}

// The closes come in the order Haushalt, Verein, Haushalt. The last one removes the first item by
// its hash and appends a new one, so the list goes from Haushalt, Verein to Verein, Haushalt.
TEST_F(MemoItems, ClosingADatabaseTwiceLeavesOneItemForItAtTheEnd)
{
    Create("Haushalt.zdb");
    Create("Verein.zdb"); // closes the household's database
    fDatabase.reset();
    // Create left the path at the second database, and Reopen takes no path of its own.
    fPath = PathOf("Haushalt.zdb");
    // Here -1 means that no failure was raised.
    ASSERT_EQ(Reopen(DefaultUserName(), DefaultPassword()).error, -1);
    StoreOrder(MakeDMYLong(2026, 3, 1), false);
    fDatabase.reset();

    const std::optional<::MemoItems> items = ZVMemoCopyItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(ZVMemoItemName(*items, 0), "Verein");
    EXPECT_EQ(ZVMemoItemName(*items, 1), "Haushalt");
    // The first close saw no orders, so a count of 1 proves that the item was written anew and not
    // merely moved.
    EXPECT_EQ(ZVMemoPreference::transferCountFromItem(*ZVMemoPreference::itemFromItemArrayAtIndex(*items, 1)), 1);
    mm::Handle alias = ZVMemoItemAliasHandle(*items, 1);
    ASSERT_NE(alias, nullptr);
    // The handle's data has no closing zero, so the length must come from its size. The handle
    // belongs to the caller, who disposes of it.
    EXPECT_EQ(std::string(*alias, size_t(mm::GetHandleSize(alias))), PathOf("Haushalt.zdb"));
    mm::DisposeHandle(alias);

    // The reminder program's file: the items stand under "Items".
    cf::Preferences domain(kMemoIdentifier);
    EXPECT_EQ(domain.Path(), fFolder.File("config") + "/zentavo/" + kMemoIdentifier + ".prefs");
    EXPECT_TRUE(fs::exists(domain.Path()));
    ZVMemoClearItems();
    // Clearing removes the list altogether, which reads as no value and not as an empty list.
    EXPECT_EQ(ZVMemoCopyItems(), std::nullopt);
}

TEST_F(MemoItems, DeletingAndUpdatingKeepItemsOfOtherHashesAndDropWhatIsNoItem)
{
    ::MemoItems stored{MemoItem{{kMemoNameKey, std::string("ohne Hash")}},
                       cf::PreferenceValue(std::string("kein Eintrag")),
                       MemoItem{{kMemoNameKey, std::string("A")}, {kMemoPathHashKey, int32_t(1)}},
                       MemoItem{{kMemoNameKey, std::string("B")}, {kMemoPathHashKey, int64_t(2)}},
                       MemoItem{{kMemoNameKey, std::string("falscher Hash")}, {kMemoPathHashKey, std::string("1")}}};
    ZVMemoPreference::saveItems(stored);
    // Without a hash nothing happens at all.
    ZVMemoPreference::deleteItem(MemoItem{{kMemoNameKey, std::string("A")}});
    // The list is not even tidied: the entry that is no item is still there.
    EXPECT_EQ(ZVMemoCopyItems(), stored);

    // Hash 1 removes "A", and the same pass drops the plain text entry. Items with no hash or with
    // a hash stored as text match nothing and stay. The new item goes to the end.
    ZVMemoUpdateItem("A neu", std::nullopt, 5, 1, std::nullopt, true);
    std::optional<::MemoItems> items = ZVMemoCopyItems();
    ASSERT_TRUE(items);
    std::vector<std::optional<std::string>> names;
    for (size_t i = 0; i < items->size(); ++i)
        names.push_back(ZVMemoItemName(*items, i));
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"ohne Hash", "B", "falscher Hash", "A neu"}));
    const MemoItem& added = *ZVMemoPreference::itemFromItemArrayAtIndex(*items, 3);
    // Name, count, hash and shown flag; the alias and the next date were not given. The reference
    // points into the list and must not be used once items is assigned again.
    EXPECT_EQ(added.size(), 4u) << "only the values given are stored";
    EXPECT_TRUE(ZVMemoPreference::wasShownFromItem(added));
    EXPECT_EQ(ZVMemoItemAliasHandle(*items, 3), nullptr);

    // The hash is stored as a 64-bit number and asked for as a 32-bit one, so the match goes by
    // value and not by the width of the number.
    ZVMemoPreference::deleteItem(MemoItem{{kMemoPathHashKey, int32_t(2)}});
    items = ZVMemoCopyItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 3u);
    EXPECT_EQ(ZVMemoItemName(*items, 1), "falscher Hash");

    // "Items" of another kind is no list of items.
    cf::Preferences domain(kMemoIdentifier);
    domain.Set(kMemoItemsKey, std::string("kaputt"));
    // Writes the damaged value out, so that the readers below, which use the domain on their own,
    // find it.
    domain.Synchronize();
    EXPECT_EQ(ZVMemoCopyItems(), std::nullopt);
    ZVMemoPreference::deleteItem(MemoItem{{kMemoPathHashKey, int32_t(2)}});
    // Deleting from an unreadable list replaces it with an empty one, so the result is now a list
    // with no entries and no longer a missing value.
    EXPECT_EQ(ZVMemoCopyItems(), ::MemoItems{}) << "no stored items give an empty array";
}

TEST_F(MemoItems, TheCountForADayNeedsANextDateAndAnItemNotShownYet)
{
    const cf::PreferenceDate day = DayAt(2026, 3, 15);
    struct Case {
        const char* name;
        MemoItem item;
        // Lifts only the shown flag; an item without a usable next date gives no count even when
        // this is set.
        bool showAgain;
        std::optional<int32_t> count;
    };
    // An item counts when its next date is the day asked for or earlier. A number as shown flag
    // counts as set unless it is 0. A count must fit 32 bits: 1 shifted by 40 does not and gives
    // no value, not a cut-off number.
    const Case cases[] = {
        {"due, not shown", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, day}}, false, 3},
        {"due before the day", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, DayAt(2026, 1, 1)}}, false, 3},
        {"later than the day", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, DayAt(2026, 3, 16)}}, false, std::nullopt},
        {"without a next date", {{kMemoCountKey, int32_t(3)}}, true, std::nullopt},
        {"next date of the wrong kind", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, int32_t(5)}}, true, std::nullopt},
        {"shown", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, day}, {kMemoShownKey, true}}, false, std::nullopt},
        {"shown, shown again", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, day}, {kMemoShownKey, true}}, true, 3},
        {"shown as a number", {{kMemoCountKey, int32_t(3)}, {kMemoNextDateKey, day}, {kMemoShownKey, int16_t(1)}}, false, std::nullopt},
        {"not shown as a number", {{kMemoCountKey, int32_t(4)}, {kMemoNextDateKey, day}, {kMemoShownKey, int32_t(0)}}, false, 4},
        {"shown as text counts as not shown", {{kMemoCountKey, int32_t(4)}, {kMemoNextDateKey, day}, {kMemoShownKey, std::string("1")}}, false, 4},
        {"no count", {{kMemoNextDateKey, day}}, false, std::nullopt},
        {"count too wide", {{kMemoCountKey, int64_t(1) << 40}, {kMemoNextDateKey, day}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZVMemoPreference::transferCountFromItemAndForDateAndWithShown(c.item, day, c.showAgain), c.count);
    }
    MemoItem item{{kMemoNextDateKey, DayAt(2026, 4, 5)}};
    EXPECT_EQ(ZVMemoPreference::nextDateStringFromItem(item), "05.04.2026");
    EXPECT_EQ(ZVMemoPreference::dateToString(std::nullopt), std::nullopt);
    // Changes the item passed in, not the stored list.
    ZVMemoPreference::setWasShownForItem(true, item);
    EXPECT_TRUE(ZVMemoPreference::wasShownFromItem(item));
    // The index is valid, but the entry there is a number and no item, so the result is null.
    EXPECT_EQ(ZVMemoPreference::itemFromItemArrayAtIndex(::MemoItems{cf::PreferenceValue(int32_t(1))}, 0), nullptr);
}

// The published FNV-1a test vectors of the 32-bit hash.
TEST(MemoPathHash, IsFNV1aOverThePathsBytes)
{
    // The cast compares bit patterns, as the three published values lie above the largest signed
    // 32-bit number. Empty text leaves the hash at its starting value.
    EXPECT_EQ(uint32_t(PathHashOfText("")), 0x811c9dc5u);
    EXPECT_EQ(uint32_t(PathHashOfText("a")), 0xe40c292cu);
    EXPECT_EQ(uint32_t(PathHashOfText("foobar")), 0xbf9cf968u);
    EXPECT_NE(PathHashOfText("/home/erika/Haushalt.zdb"), PathHashOfText("/home/erika/Verein.zdb"));
}

TEST(MemoMidnight, IsCountedInTheSystemsTimeZone)
{
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> savedZone = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        const char* zone;
        int day, hour, minute, second;
        double expected;
    };
    // On 29 March 2026 Berlin skips an hour, so from midnight to midnight only 23 hours pass.
    // Adding a fixed 24 hours would fail there.
    const Case cases[] = {
        {"Europe/Berlin", 16, 23, 59, 30, 30},
        {"UTC", 16, 23, 59, 30, 30},
        // The night before summer time starts has its midnight as usual.
        {"Europe/Berlin", 28, 23, 59, 30, 30},
        {"Europe/Berlin", 29, 0, 0, 0, 23 * 3600},
        {"America/New_York", 16, 12, 0, 0, 12 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.day));
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 2;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // Lets mktime find out whether summer time applies; a fixed 0 would shift the New York
        // case by an hour.
        local.tm_isdst = -1;
        // The quarter second shows that fractions are kept: 23:59:30.25 leaves 29.75 seconds. It
        // is exact in binary, so it adds no rounding.
        const double now = double(std::mktime(&local)) + 0.25;
        EXPECT_DOUBLE_EQ(ZVMemoPreference::timeTilMidNightFrom(now), c.expected - 0.25);
    }
    if (savedZone)
        ::setenv("TZ", savedZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    const double left = ZVMemoPreference::timeTilMidNight();
    EXPECT_GT(left, 0);
    // The longest day has 25 hours, when the clocks go back. This call reads the real clock, so
    // only its bounds can be checked.
    EXPECT_LE(left, 25 * 3600);
}

TEST_F(MemoItems, AnItemsDatabaseOpensWithTheProgramInAProcessOfItsOwn)
{
    const std::string database = PathOf("Haushalt.zdb");
    std::ofstream(database) << "x";
    fs::create_symlink(database, PathOf("Verweis.zdb"));
    const std::string marker = PathOf("opened");
    const std::string program = PathOf("zentavo-fake");
    // The script writes to a side file and renames it, so the marker appears only once it is
    // complete and the loop below cannot read half a line.
    std::ofstream(program) << "#!/bin/sh\necho \"$1\" > '" << marker << ".part' && mv '" << marker << ".part' '"
                           << marker << "'\n";
    ::chmod(program.c_str(), 0755);

    const auto item = [](const std::string& alias) {
        return MemoItem{{kMemoAliasKey, std::vector<uint8_t>(alias.begin(), alias.end())}};
    };
    ASSERT_TRUE(ZVMemoPreference::openAliasFromItemWithApplication(item(PathOf("Verweis.zdb")), program));
    // The call returns without waiting for the program, so the marker is awaited for up to 500
    // times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(milliseconds(10));
    std::ifstream opened(marker);
    std::string line;
    std::getline(opened, line);
    EXPECT_EQ(line, database) << "the alias is followed to the file";

    EXPECT_FALSE(ZVMemoPreference::openAliasFromItemWithApplication(MemoItem{}, program));
    EXPECT_FALSE(ZVMemoPreference::openAliasFromItemWithApplication(item(""), program));
    EXPECT_FALSE(ZVMemoPreference::openAliasFromItemWithApplication(item(PathOf("fehlt.zdb")), program));
    // A program that cannot be started is reported too, although it would run detached.
    EXPECT_FALSE(ZVMemoPreference::openAliasFromItemWithApplication(item(database), PathOf("kein-programm")));
}

TEST_F(MemoItems, TheMenuOfRecentDatabasesShowsTheItemsAboveItsOwnItems)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    ui::MenuRef menu = ui::NewMenu(18, "Zuletzt");
    for (const char* text : {"Alt 1", "Alt 2", "Öffnen...", "-", "Liste löschen"})
        ui::AppendMenuItemText(menu, text);
    // Each item gets a line, even when it has no usable text, so line numbers still match the
    // list. The second has no name, the third is too long and the last has a character Mac Roman
    // lacks: all three show empty. The fourth is converted, ü to 9F and the euro sign to DB.
    ZVMemoPreference::saveItems(::MemoItems{
        MemoItem{{kMemoNameKey, std::string("Haushalt")}},
        MemoItem{{kMemoCountKey, int32_t(1)}},
        MemoItem{{kMemoNameKey, std::string(300, 'x')}},
        MemoItem{{kMemoNameKey, std::string("M\xC3\xBCller \xE2\x82\xAC")}},
        MemoItem{{kMemoNameKey, std::string("\xE4\xB8\xAD")}},
    });
    // The 3 is the number of the menu's own items at its end. Everything above them, here the two
    // old entries, is replaced.
    RebuildMemoMenuItems(menu, 3);
    std::vector<std::string> texts;
    for (int16_t i = 1; i <= ui::CountMenuItems(menu); ++i)
        texts.push_back(ui::GetMenuItemText(menu, i));
    // "-" stands as a dividing line, which has no text.
    EXPECT_EQ(texts, (std::vector<std::string>{"Haushalt", "", "", "M\x9Fller \xDB", "", "Öffnen...", "",
                                               "Liste löschen"}));
    ZVMemoClearItems();
    RebuildMemoMenuItems(menu, 3);
    // With no stored items the five lines and nothing else go, from 8 items down to the menu's own
    // 3.
    EXPECT_EQ(ui::CountMenuItems(menu), 3);
    ui::DisposeMenu(menu);
}

} // namespace zv_memo_preference_test
