// Mapping popups as one table of maps and lookups: the first matching pair
// decides, keys in no pair read as 0, the visitor stops where it says, a
// popup selects item 1 for a value it cannot place, and a map whose length
// does not fit its count is refused as it loads. The maps are built here
// big-endian, as the resource compiler writes them; one comes from the
// compiled fixtures.
#include "UMapPopup.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UWindow.h"
#include "UViewResources.h"
#include "cf/SystemVersion.h"
#include "resources/ResourceFileFormat.h"
#include "ui/Menus.h"

namespace {

using Pairs = std::vector<std::pair<int16_t, int16_t>>;

// Lays a map out as a 16-bit count followed by four bytes for each pair, so n pairs take 2 + 4n
// bytes. The pairs (1, 2) and (3, 4) with count 2 become 00 02 00 01 00 02 00 03 00 04, ten bytes.
std::vector<uint8_t> MapBytes(int16_t count, const Pairs& pairs) {
    std::vector<uint8_t> bytes;
    // Writes the high byte first, whatever the host's own order. The value goes through uint16_t
    // before the shift so that a negative number keeps its bit pattern: -3 gives FF FD.
    const auto put = [&](int16_t value) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    };
    put(count);
    for (const auto& [first, second] : pairs) {
        put(first);
        put(second);
    }
    return bytes;
}

// Takes the count from the pairs, so a map made here has the length its count calls for. A test
// that wants a bad length must change the data afterwards, as SetUp does.
res::ResourceEntry Map(int16_t id, const Pairs& pairs) {
    return res::ResourceEntry{res::MakeResType("PMAP"), id, std::nullopt,
                              MapBytes(static_cast<int16_t>(pairs.size()), pairs)};
}

// kMissing is never written into the resource file, so a lookup there meets an absent resource,
// not a damaged one.
constexpr int16_t kEmpty = 5700, kShared = 5701, kPopupMap = 5702, kShort = 5703, kLong = 5704, kExact = 5705,
                  kMissing = 5799;

// Builds the maps into a resource image in memory and opens it as a file for each test, on top of
// what the base class sets up. Each test therefore starts from fresh map data.
class MappingPopups : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUMapPopup();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        std::vector<res::ResourceEntry> entries = {
            Map(kEmpty, {}),
            Map(kShared, {{5, 1}, {7, 1}, {5, 2}, {9, 3}}),
            Map(kPopupMap, {{0, 1}, {10, 2}, {30, 0}, {20, 3}}),
            Map(kExact, {{1, 2}, {3, 4}}),
        };
        // Count 2 calls for ten bytes. Taking one away leaves nine and adding one makes eleven, so
        // both maps miss the exact length by the smallest possible step while their counts stay
        // plausible.
        res::ResourceEntry shortMap = Map(kShort, {{1, 2}, {3, 4}});
        shortMap.data.pop_back();
        res::ResourceEntry longMap = Map(kLong, {{1, 2}, {3, 4}});
        longMap.data.push_back(0);
        entries.push_back(shortMap);
        entries.push_back(longMap);
        std::string error;
        const auto image = res::WriteResourceImage(entries, &error);
        ASSERT_TRUE(image) << error;
        file_ = res::OpenResImage(*image);
        ASSERT_GT(file_, 0);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the file opened last is closed before the base class tears
        // down.
        res::CloseResFile(file_);
        ToolkitViewTest::TearDown();
    }

    // Stays -1 until SetUp has opened the image.
    int16_t file_ = -1;
};

// LookupPMapFirst searches the second members and returns the first one of the pair it finds;
// LookupPMapSecond goes the other way. In kShared the key 1 meets (5, 1) before (7, 1) and gives
// 5, but no pair begins with 1, so the other direction gives 0.
TEST_F(MappingPopups, LookupsTakeTheFirstMatchingPairAndAnswerZeroForNone) {
    const struct {
        const char* what;
        int16_t map;
        int16_t key;
        int16_t itemToValue; // LookupPMapFirst
        int16_t valueToItem; // LookupPMapSecond
    } cases[] = {
        {"an empty map", kEmpty, 1, 0, 0},
        {"the earlier pair wins on both sides", kShared, 1, 5, 0},
        {"the earlier pair wins for the value", kShared, 5, 0, 1},
        {"a later unique pair", kShared, 3, 9, 0},
        {"a later unique value", kShared, 9, 0, 3},
        {"in no pair", kShared, 42, 0, 0},
        {"a negative key", kShared, -1, 0, 0},
        {"the exact map", kExact, 4, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LookupPMapFirst(c.key, c.map), c.itemToValue);
        EXPECT_EQ(LookupPMapSecond(c.key, c.map), c.valueToItem);
    }
}

TEST_F(MappingPopups, TheVisitorSeesPairsInOrderUntilItAnswersTrue) {
    const struct {
        int16_t map;
        int stopAfter; // 0: never
        Pairs seen;
    } cases[] = {
        {kEmpty, 0, {}},
        {kShared, 0, {{5, 1}, {7, 1}, {5, 2}, {9, 3}}},
        {kShared, 2, {{5, 1}, {7, 1}}},
        {kShared, 1, {{5, 1}}},
    };
    for (const auto& c : cases) {
        Pairs seen;
        ForEachPMapPair(c.map, [&](int16_t first, int16_t second) {
            seen.emplace_back(first, second);
            // The size is at least 1 by now, so a stopAfter of 0 never matches and the walk runs
            // to the end of the map.
            return static_cast<int>(seen.size()) == c.stopAfter;
        });
        EXPECT_EQ(seen, c.seen) << c.map << " stopping after " << c.stopAfter;
    }
}

// The length is checked before any pair is used, so a bad map fails even where the wanted pair
// lies whole in its data. An error of 0 in the table means that no failure is raised.
TEST_F(MappingPopups, MapsOfTheWrongLengthOrNoneAreRefusedByEveryRoutine) {
    const struct {
        int16_t map;
        int32_t error;
    } cases[] = {{kExact, 0}, {kShort, kMapTooShort}, {kLong, kMapTooLong}, {kMissing, -192}};
    for (const auto& c : cases) {
        EXPECT_EQ(FailureRaisedBy([&] { LookupPMapFirst(2, c.map); }), c.error) << c.map;
        EXPECT_EQ(FailureRaisedBy([&] { LookupPMapSecond(1, c.map); }), c.error) << c.map;
        // The visitor would stop only after more than ten visits, so the exact map shows both its
        // pairs. For a refused map it must not be called even once.
        int visits = 0;
        EXPECT_EQ(FailureRaisedBy([&] { ForEachPMapPair(c.map, [&](int16_t, int16_t) { return ++visits > 10; }); }),
                  c.error)
            << c.map;
        EXPECT_EQ(visits, c.error == 0 ? 2 : 0);
    }
}

// With count 1 the length must be 6: five bytes are too short and seven too long. A count of -1
// would call for 2 - 4 = -2 bytes, which any length exceeds, hence too long.
TEST_F(MappingPopups, TheConverterChecksTheLengthAndSwapsEveryValue) {
    const struct {
        std::vector<uint8_t> bytes;
        int32_t result;
    } cases[] = {
        {{}, kMapTooShort},
        {{0x00}, kMapTooShort},
        {{0x00, 0x00}, 0},
        {{0x00, 0x01, 0x00, 0x05, 0x00}, kMapTooShort},
        {{0x00, 0x01, 0x00, 0x05, 0x00, 0x02}, 0},
        {{0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00}, kMapTooLong},
        {{0xFF, 0xFF, 0x00, 0x00}, kMapTooLong}, // a negative count
        {{0x00, 0x00, 0x00}, kMapTooLong},
    };
    for (const auto& c : cases) {
        // The conversion works in place, so it gets a copy and c.bytes stays as the original to
        // compare with.
        std::vector<uint8_t> bytes = c.bytes;
        EXPECT_EQ(ConvertPMapByteOrder(bytes.data(), static_cast<int32_t>(bytes.size()), false), c.result)
            << bytes.size() << " bytes";
        if (c.result != 0) {
            EXPECT_EQ(bytes, c.bytes) << "a refused map is left as it was";
            continue;
        }
        // The count is swapped along with the pairs: 00 01 00 05 00 02 becomes 01 00 05 00 02 00.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            EXPECT_EQ(bytes[i], c.bytes[i + 1]);
            EXPECT_EQ(bytes[i + 1], c.bytes[i]);
        }
        // Data already in host order has its count read as it lies.
        EXPECT_EQ(ConvertPMapByteOrder(bytes.data(), static_cast<int32_t>(bytes.size()), true), 0);
        // The second call swapped the bytes back, so a round trip restores the original.
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST_F(MappingPopups, TheCompiledMapLoadsThroughTheConverter) {
    // 'PMAP' 5650 of the fixtures: pairs (100, 2), (200, 1), (-3, 3).
    EXPECT_EQ(LookupPMapFirst(2, 5650), 100);
    // Finding a negative key shows that the value is compared as a signed 16-bit number after
    // loading.
    EXPECT_EQ(LookupPMapSecond(-3, 5650), 3);
    EXPECT_EQ(LookupPMapSecond(200, 5650), 1);
}

// In a popup's map the first member is the stored value and the second the item number.
TEST_F(MappingPopups, APopupReadsAndSetsItsItemByStoredValue) {
    // Any window of the fixtures holds the popup.
    TWindow* window = OpenWindow(5641);
    ASSERT_NE(window, nullptr);
    auto* popup = new TMapPopup();
    popup->InitPopup(window, VPoint{10, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
    popup->AttachHIView();
    // Menu and map share one number, and GetMapID must report that number after SetPopupMenu.
    ui::MenuRef menu = ui::NewMenu(kPopupMap, "Zeitraum");
    // Four items against a map that reaches only items 1 to 3, so the last one has no stored
    // value.
    for (const char* item : {"keiner", "monatlich", "jährlich", "anders"})
        ui::AppendMenuItemText(menu, item);
    popup->SetPopupMenu(menu, kPopupMap, 1, false);
    EXPECT_EQ(popup->GetMapID(), kPopupMap);

    // Items 1 and 4 both read as 0, one through the pair (0, 1) and the other for want of a pair,
    // so the value alone cannot tell them apart.
    const struct {
        int16_t item;
        int16_t value;
    } reads[] = {{1, 0}, {2, 10}, {3, 20}, {4, 0}};
    for (const auto& r : reads) {
        popup->SetCurrentItem(r.item, false);
        EXPECT_EQ(popup->GetCurrentValue(), r.value) << "item " << r.item;
    }
    const struct {
        int16_t value;
        int16_t item;
    } writes[] = {{20, 3}, {10, 2}, {30, 1} /* mapped to item 0 */, {99, 1} /* in no pair */, {0, 1}};
    for (const auto& w : writes) {
        // No row expects item 4, so starting from it shows that SetCurrentValue really moved the
        // selection.
        popup->SetCurrentItem(4, false);
        popup->SetCurrentValue(w.value, false);
        EXPECT_EQ(popup->GetCurrentItem(), w.item) << "value " << w.value;
    }
    EXPECT_NE(FindClassByName("TMapPopup"), nullptr) << "view resources name it";
}

} // namespace
