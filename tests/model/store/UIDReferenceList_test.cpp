// Id-reference lists: the comparison of value records and the place of a
// new one, sorting (whole-list sort, shell sort, cancels, the progress
// window's threshold), reversing, the sort description, following changes,
// the walks of sub-lists and range lists, and a record deleted meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "SortTreeTestKinds.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "cf/MacRomanCase.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

namespace idreflisttest {

using namespace sorttreetest;

// The message of a cancelled operation: 130 in the upper 16 bits and 0 in the lower ones. The
// cancel tests expect it together with error 0, which is how a cancel differs from a real failure
// such as -108.
constexpr int32_t kCancelMessage = 130 << 16;

// ---- value records built by hand

struct Slot {
    // Selects which one of the three values Record copies; the other two keep their zero or empty
    // defaults and are not read.
    enum Kind { kInt, kDouble, kText } kind = kInt;
    int32_t i = 0;
    double d = 0;
    std::string text; // UTF-8; stored as Mac Roman

    static Slot Int(int32_t value) { return Slot{kInt, value, 0, {}}; }
    static Slot Dbl(double value) { return Slot{kDouble, 0, value, {}}; }
    static Slot Txt(std::string value) { return Slot{kText, 0, 0, std::move(value)}; }
};

// A text that cannot be converted becomes "?", so a bad literal shows up as a wrong order or a
// wrong text instead of stopping the helper.
std::string MacRoman(const std::string& utf8)
{
    return cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or("?");
}

// Lays the values out as a value record: one slot of kSortSlotSize bytes for each sort field, in
// priority order. The record starts zeroed, so bytes that a short value leaves untouched are the
// same in each record built here. The caller keeps the number of values within the record and each
// text within its slot, less the length byte.
TSortValueRecord Record(const std::vector<Slot>& values)
{
    TSortValueRecord record{};
    for (size_t k = 0; k < values.size(); ++k) {
        // Slots count from 0, while the positions in the list and array classes count from 1.
        uint8_t* slot = record.data() + k * kSortSlotSize;
        switch (values[k].kind) {
        case Slot::kInt:
            std::memcpy(slot, &values[k].i, 4);
            break;
        case Slot::kDouble:
            std::memcpy(slot, &values[k].d, 8);
            break;
        case Slot::kText: {
            const std::string text = MacRoman(values[k].text);
            // The length byte counts Mac Roman bytes, so the text is converted first: "äpfel"
            // takes six bytes in UTF-8 but is stored with length 5. No terminator follows.
            slot[0] = static_cast<uint8_t>(text.size());
            std::memcpy(slot + 1, text.data(), text.size());
        }
        }
    }
    return record;
}

// The order of the elements is the priority: the first field decides and later ones are asked on a
// tie. The caller owns the result; SetInfos passes that ownership on to a list.
Owned<TSortInfoArray> Infos(const std::vector<TSortInfo>& elements)
{
    Owned<TSortInfoArray> infos(new TSortInfoArray());
    infos->InitSortInfoArray();
    for (const TSortInfo& element : elements)
        infos->Append(element);
    return infos;
}

// Appends the rows as given, without sorting them. A caller that goes on to FindInsertPosition or
// InsertSorted must pass rows already in order under its description.
Owned<TSortValueArray> Values(int16_t columns, const std::vector<std::vector<Slot>>& rows)
{
    Owned<TSortValueArray> values(new TSortValueArray());
    values->InitSortValueArray(columns);
    for (const auto& row : rows)
        values->Append(Record(row).data());
    return values;
}

// The three values are the ascending flag, the value type and the field number, so this one sorts
// upwards by field 2 as an integer.
constexpr TSortInfo kIntUp{1, kSortValueInteger, 2};
constexpr TSortInfo kIntDown{0, kSortValueInteger, 2};
constexpr TSortInfo kInt3Up{1, kSortValueInteger2, 4};
constexpr TSortInfo kTextUp{1, kSortValueText, 1};
constexpr TSortInfo kDoubleUp{1, kSortValueDouble, 3};
// Types 4 and 200 stand for types the comparison has no rule for: a field with one of them counts
// as a tie and leaves the decision to the next field.
constexpr TSortInfo kOddType{1, 4, 7};
constexpr TSortInfo kFarType{1, 200, 7};

// Each case runs through the same four checks: the probe against the first row, the probe against
// itself, the place found for it, and the order of the whole array after it went in.
TEST(SortValues, CompareAndPlaceAsOneTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TSortInfo> infos;
        std::vector<std::vector<Slot>> existing; // sorted under infos
        std::vector<Slot> probe;
        int16_t compareWithFirst;                // CompareValues(probe, existing[0]) (0 when none)
        int32_t place;
    };
    // Places count from 1, and a tie puts the probe in front of its equal: 2 into 1, 2, 3 gives
    // place 2. A descending field turns the sign round: 15 against 30 gives 1, since 15 belongs
    // later, and its place in 30, 20, 10 is 3. Where no field decides, everything ties, so the
    // place is 1.
    const Case cases[] = {
        {"an empty array gives 1", {kIntUp}, {}, {Slot::Int(5)}, 0, 1},
        {"an equal element goes in front", {kIntUp}, {{Slot::Int(1)}, {Slot::Int(2)}, {Slot::Int(3)}}, {Slot::Int(2)},
         1, 2},
        {"smaller than all", {kIntUp}, {{Slot::Int(1)}, {Slot::Int(2)}}, {Slot::Int(-7)}, -1, 1},
        {"greater than all", {kIntUp}, {{Slot::Int(1)}, {Slot::Int(2)}}, {Slot::Int(9)}, 1, 3},
        {"type 3 compares as an integer", {kInt3Up}, {{Slot::Int(-5)}, {Slot::Int(40)}}, {Slot::Int(0)}, 1, 2},
        {"descending flag", {kIntDown}, {{Slot::Int(3)}, {Slot::Int(2)}, {Slot::Int(1)}}, {Slot::Int(5)}, -1, 1},
        {"descending, in the middle", {kIntDown}, {{Slot::Int(30)}, {Slot::Int(20)}, {Slot::Int(10)}},
         {Slot::Int(15)}, 1, 3},
        {"a NaN double sorts smaller", {kDoubleUp}, {{Slot::Dbl(-1e9)}, {Slot::Dbl(2.5)}}, {Slot::Dbl(nan)}, -1, 1},
        {"doubles by value", {kDoubleUp}, {{Slot::Dbl(-1.5)}, {Slot::Dbl(2.5)}}, {Slot::Dbl(0.25)}, 1, 2},
        {"type 4 never decides", {kOddType}, {{Slot::Int(1)}, {Slot::Int(2)}}, {Slot::Int(9)}, 0, 1},
        {"type 200 never decides", {kFarType}, {{Slot::Int(1)}}, {Slot::Int(-9)}, 0, 1},
        {"an undeciding field passes to the next", {kOddType, kIntUp},
         {{Slot::Int(9), Slot::Int(1)}, {Slot::Int(0), Slot::Int(5)}}, {Slot::Int(-3), Slot::Int(3)}, 1, 2},
        {"the second field decides only ties", {kIntUp, kTextUp},
         {{Slot::Int(1), Slot::Txt("b")}, {Slot::Int(2), Slot::Txt("a")}}, {Slot::Int(1), Slot::Txt("c")}, 1, 2},
        {"the second field ignored when the first differs", {kIntUp, kTextUp},
         {{Slot::Int(1), Slot::Txt("z")}, {Slot::Int(2), Slot::Txt("a")}}, {Slot::Int(2), Slot::Txt("0")}, 1, 2},
        // Byte order puts ä (0x8A) after every ASCII letter; German order
        // puts it with a.
        {"an umlaut sorts with its letter", {kTextUp}, {{Slot::Txt("apfel")}, {Slot::Txt("birne")}},
         {Slot::Txt("äpfel")}, 1, 2},
        {"sharp s sorts as ss", {kTextUp}, {{Slot::Txt("strasse")}, {Slot::Txt("strauch")}}, {Slot::Txt("straße")},
         1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned<TSortInfoArray> infos = Infos(c.infos);
        // The column count is the length of the description, so the array's records have one slot
        // for each field that is compared.
        Owned<TSortValueArray> values = Values(static_cast<int16_t>(c.infos.size()), c.existing);
        const TSortValueRecord probe = Record(c.probe);
        if (!c.existing.empty()) {
            const TSortValueRecord first = Record(c.existing[0]);
            EXPECT_EQ(values->CompareValues(probe.data(), first.data(), infos.get()), c.compareWithFirst);
            // A NaN probe is left out, because it does not compare equal even to itself.
            if (c.probe[0].kind != Slot::kDouble || !std::isnan(c.probe[0].d))
                EXPECT_EQ(values->CompareValues(probe.data(), probe.data(), infos.get()), 0);
        }
        // The place is asked for before the insertion, as afterwards the probe itself would be in
        // the array and count as a tie.
        EXPECT_EQ(values->FindInsertPosition(probe.data(), infos.get()), c.place);
        values->InsertSorted(probe.data(), infos.get());
        // Comparing neighbours is enough to show the order. The loop ends one before the last
        // record, which has no successor.
        for (int32_t k = 1; k < values->GetSize(); ++k)
            EXPECT_LE(values->CompareValues(values->RecordAt(k), values->RecordAt(k + 1), infos.get()), 0) << k;
    }
    // A NaN is smaller from both sides: it never compares equal.
    Owned<TSortInfoArray> infos = Infos({kDoubleUp});
    // This array stays empty: CompareValues gets both records as arguments and needs none stored.
    Owned<TSortValueArray> values = Values(1, {});
    const TSortValueRecord a = Record({Slot::Dbl(nan)});
    const TSortValueRecord b = Record({Slot::Dbl(1.0)});
    EXPECT_EQ(values->CompareValues(a.data(), b.data(), infos.get()), -1);
    EXPECT_EQ(values->CompareValues(b.data(), a.data(), infos.get()), -1);
    // The size follows the count passed in, not the array's own single column: 3 slots of 64 bytes
    // make 192.
    EXPECT_EQ(values->RecordSize(3), 192);
    EXPECT_TRUE(values->HasColumnCount(1));
    EXPECT_FALSE(values->HasColumnCount(2));
}

// The system's German collation (glibc's de_DE locale, through Python) as
// the outside order of lowered texts.
std::vector<std::string> GermanOrder(const std::vector<std::string>& words)
{
    // The script is a double-quoted shell argument and the words stand in single quotes inside it,
    // so words must hold no quotes, backslashes or dollar signs. The plain \n in these literals
    // are real line breaks between statements, while the doubled one reaches Python as an escape.
    std::string script = "import locale,sys\nlocale.setlocale(locale.LC_COLLATE,'de_DE.UTF-8')\nw=[";
    for (const std::string& word : words)
        script += "'" + word + "',";
    script += "]\nprint('\\n'.join(sorted((x.lower() for x in w), key=locale.strxfrm)))\n";
    // Error output is thrown away. If Python or the locale is missing, too few lines come back,
    // and the caller sees that by comparing the counts.
    const std::string out = OutputOf("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null");
    std::vector<std::string> order;
    size_t start = 0;
    // Splits the output into lines. Empty lines are dropped, and a last line without a line break
    // still counts.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            order.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return order;
}

// Inserts the words one by one and compares the final sequence with the system's. Both sides hold
// lowered words, so the lists can be compared as text.
TEST(SortValues, LoweredTextsFollowTheGermanOrderOfTheSystem)
{
    const std::vector<std::string> words = {"Zucker", "Äpfel",  "Apfelsine", "Öl",   "Ober", "Über",
                                            "ufer",   "Mädchen", "Made",     "Köln", "Kohl", "zahl"};
    const std::vector<std::string> expected = GermanOrder(words);
    if (expected.size() != words.size())
        GTEST_SKIP() << "python3 with the de_DE.UTF-8 locale is not available";
    // The list lowers texts as it extracts them; here by the same rule.
    Owned<TSortInfoArray> infos = Infos({kTextUp});
    Owned<TSortValueArray> values = Values(1, {});
    for (const std::string& word : words) {
        // Byte 0 is the length, so lowering starts at byte 1. It works on Mac Roman bytes, where
        // an umlaut is a single byte and can be changed in place without altering the length.
        TSortValueRecord record = Record({Slot::Txt(word)});
        for (uint8_t k = 1; k <= record[0]; ++k)
            record[k] = cf::LowerCaseMacRomanByte(record[k]);
        values->InsertSorted(record.data(), infos.get());
    }
    std::vector<std::string> ours;
    for (int32_t k = 1; k <= values->GetSize(); ++k) {
        // With one column the record is the text slot itself. The text has no terminator, so the
        // string is built from the length byte.
        const uint8_t* slot = values->RecordAt(k);
        ours.push_back(cf::ConvertText(std::string(reinterpret_cast<const char*>(slot + 1), slot[0]),
                                       cf::Encoding::MacRoman, cf::Encoding::UTF8)
                           .value_or("?"));
    }
    EXPECT_EQ(ours, expected);
}

// Inserting field 3 at position 1 moves the others back, which gives the fields 3, 2, 1. The
// changes by position that follow therefore hit field 2 (direction) and field 1 (type), and
// ClassifyAt gives field 3 the type 3 + 10 = 13.
TEST(SortInfo, ElementsAreFourBytesInPriorityOrder)
{
    Owned<TSortInfoArray> infos = Infos({kIntUp, kTextUp});
    infos->InsertAt(1, kDoubleUp);
    EXPECT_EQ(infos->fElementSize, 4);
    EXPECT_EQ(infos->IndexOfField(3), 1);
    EXPECT_EQ(infos->IndexOfField(1), 3);
    EXPECT_EQ(infos->IndexOfField(99), 0);
    infos->SetAscending(2, 0);
    infos->SetValueType(3, 9);
    infos->ClassifyAt(1, [](int16_t field, void*) -> uint8_t { return uint8_t(field + 10); }, nullptr);
    // The walk runs over the clone, so the expected strings also show that a clone carries the
    // changed flags and types.
    Owned<TSortInfoArray> copy(infos->Clone());
    std::vector<std::string> seen;
    // The false at the end makes the walk run from the last element to the first, hence field 1
    // comes first in the result. The lambda captures nothing and gets the result vector through
    // the context pointer.
    copy->Each([](const TSortInfo& e, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(e.field) + "/" +
                                                                    std::to_string(e.ascending) + "/" +
                                                                    std::to_string(e.valueType));
    }, &seen, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"1/1/9", "2/0/0", "3/1/13"}));
}

// ---- lists over a database

// What a list tells its bound view.
class TSortRecordingView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TSortRecordingView)
public:
    void SetSortColumn(int16_t identifier, bool ascending, bool redraw) override
    {
        // Logged before the call is passed on, so calls that the inherited method makes in turn
        // stand after it in the log.
        fLog.push_back("sort column " + std::to_string(identifier) + (ascending ? " up" : " down"));
        TEntityTextGridView::SetSortColumn(identifier, ascending, redraw);
    }
    void InsertRowsBefore(int16_t row, int16_t count) override
    {
        fLog.push_back("insert " + std::to_string(row) + "+" + std::to_string(count));
        TEntityTextGridView::InsertRowsBefore(row, count);
    }
    void DeleteRows(int16_t row, int16_t count) override
    {
        fLog.push_back("delete " + std::to_string(row) + "+" + std::to_string(count));
        TEntityTextGridView::DeleteRows(row, count);
    }
    // Only logged, not passed on, as is RevealSelection: the tests want to know that the list
    // asked for it, while the row calls must really take effect so that the row count follows the
    // list.
    void InvalidateRow(int16_t row) override { fLog.push_back("redraw " + std::to_string(row)); }
    void SelectRow(int16_t row, bool add, bool redraw, bool reveal) override
    {
        fLog.push_back("select " + std::to_string(row) + (add ? " extending" : ""));
        TEntityTextGridView::SelectRow(row, add, redraw, reveal);
    }
    void RevealSelection(bool redraw) override { fLog.push_back(redraw ? "reveal" : "reveal quietly"); }
    std::vector<std::string> fLog;
};
MA_DEFINE_CLASS(TSortRecordingView, TEntityTextGridView)

class IDReferenceLists : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // The database comes after the toolkit set-up and goes before its tear-down. A schema that
        // does not load ends the test here, before a list is made on it.
        fDatabase = std::make_unique<EntityDatabase>(SortTreeSchema());
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
    }
    void TearDown() override
    {
        // The order matters: each list lets go of its view before the view is freed, then the
        // lists go, and the database goes last because lists and entities work on it.
        for (auto& [list, view] : fViews) {
            list->SetListView(nullptr, false);
            gCurrentDatabase->UnregisterWindow(view);
            view->Free();
        }
        fViews.clear();
        fLists.clear();
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    template <class List>
    List* NewList(const TKeySpec& key = kBookingByID)
    {
        auto* list = new List();
        if constexpr (std::is_base_of_v<TSubRangeIDReferenceList, List>)
            list->InitSubRangeIDReferenceList(kBooking, nullptr, false, false, false, kBookingFile, kBookingFile, key);
        else if constexpr (std::is_base_of_v<TSubIDReferenceList, List>)
            list->InitSubIDReferenceList(kBooking, nullptr, false, false, false, kBookingFile, kBookingFile, key);
        else
            list->InitIDReferenceList(kBooking, nullptr, false, false, false, kBookingFile, kBookingFile, key);
        // Sends the list's progress windows to the fixture's log, where tests count them and can
        // ask for a cancel.
        list->fIndicators = &fIndicators;
        fLists.emplace_back(list);
        return list;
    }
    // Makes a recording view and binds it to the list; the view takes over the rows the list has,
    // so tests fill the list first. The pair is remembered for TearDown, which frees the view, so
    // the caller must not.
    TSortRecordingView* Bind(TEntityList* list)
    {
        auto* view = new TSortRecordingView();
        view->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{400, 300}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), 0, 16, 0, 2, false, false, 3, 100, true, false);
        list->SetListView(view, true);
        fViews.emplace_back(list, view);
        return view;
    }
    static void SetInfos(TIDReferenceList* list, const std::vector<TSortInfo>& elements)
    {
        // release() hands the description over: from here on the list owns it, and the caller
        // keeps no pointer to free.
        list->SetSortInfo(Infos(elements).release());
    }
    static std::vector<int32_t> IDs(TIDReferenceList* list)
    {
        std::vector<int32_t> ids;
        for (int32_t k = 1; k <= list->GetSize(); ++k)
            ids.push_back(list->IDAt(k));
        return ids;
    }
    // The values of the entity at index k, as the list extracts them.
    static TSortValueRecord ValuesAt(TIDReferenceList* list, int32_t k)
    {
        // Starts zeroed, so that two extractions of the same entity agree byte for byte, which the
        // memcmp checks rely on. The entity is used only while its values are read and is released
        // at once.
        TSortValueRecord record{};
        TEntity* entity = list->GetEntity(k, 0);
        EXPECT_NE(entity, nullptr) << k;
        if (entity)
            list->GetSortValues(entity, record.data());
        ReleaseEntity(entity);
        return record;
    }
    // The ids 1 … count, each once.
    static void ExpectPermutation(TIDReferenceList* list, int32_t count)
    {
        // Sorting the ids and comparing them with 1 to count finds both a lost and a doubled id.
        // It needs bookings numbered from 1 without gaps, as AddRandomBookings makes them.
        std::vector<int32_t> ids = IDs(list);
        std::sort(ids.begin(), ids.end());
        std::vector<int32_t> all(static_cast<size_t>(count));
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(ids, all);
    }
    // The value record of every element equals its entity's values, and
    // each compares at most equal to its successor.
    static void ExpectSortedAndPaired(TIDReferenceList* list)
    {
        // Needs a sort description and stored values. A failed ASSERT leaves only this helper, so
        // the calling test goes on after it.
        ASSERT_NE(list->fSortValues, nullptr);
        ASSERT_EQ(list->fSortValues->GetSize(), list->GetSize());
        for (int32_t k = 1; k <= list->GetSize(); ++k) {
            // Extracted anew from the entity and held against the stored record at the same
            // position. A sort that moved an id without its record, or the reverse, shows up here
            // even if the stored records alone are in order.
            const TSortValueRecord record = ValuesAt(list, k);
            EXPECT_EQ(list->fSortValues->CompareValues(record.data(), list->fSortValues->RecordAt(k), list->fSortInfo),
                      0)
                << "element " << k << " lost its values";
            // The last element has no successor to compare with.
            if (k < list->GetSize())
                EXPECT_LE(list->fSortValues->CompareValues(list->fSortValues->RecordAt(k),
                                                           list->fSortValues->RecordAt(k + 1), list->fSortInfo),
                          0)
                    << "elements " << k << " and " << k + 1;
        }
    }
    // Random bookings with many ties (fixed seed).
    std::vector<BookingRow> AddRandomBookings(int32_t count, uint32_t seed)
    {
        // The engine's sequence is fixed by the C++ standard, and plain remainders are taken
        // because the results of the library's distributions may differ between implementations.
        // The same seed thus gives the same rows everywhere.
        std::mt19937 random(seed);
        const char* texts[] = {"Miete", "miete", "Äpfel", "Zucker", "apfel"};
        std::vector<BookingRow> rows;
        for (int32_t id = 1; id <= count; ++id) {
            // Draws from 4 groups, 5 dates, 3 amounts (-1, 0, 1) and 5 texts. Date, text and
            // amount allow at most 5 * 5 * 3 = 75 combinations, so 400 rows must contain many
            // ties. The braces evaluate the draws from left to right, which keeps the sequence
            // fixed.
            BookingRow row{id, int32_t(random() % 4), 20260100 + int32_t(random() % 5), double(random() % 3) - 1.0,
                           texts[random() % 5]};
            // Converted before it is stored, so the rows returned hold the same Mac Roman bytes as
            // the records.
            row.text = MacRoman(row.text);
            AddBookingRecord(row);
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    // Owns the lists made by NewList; the pairs in fViews only point to them.
    std::vector<Owned<TMAObject>> fLists;
    std::vector<std::pair<TEntityList*, TView*>> fViews;
    IndicatorLog fIndicators;
};

// The value types are left to the list to classify.
const std::vector<TSortInfo> kDateTextAmount = {{1, 0, 2}, {0, 0, 1}, {1, 0, 3}};

TEST_F(IDReferenceLists, SortGivesAnOrderedPermutationOfManyTies)
{
    const std::vector<BookingRow> rows = AddRandomBookings(400, 91);
    auto* list = NewList<TBookingList>();
    list->Refresh();
    ASSERT_EQ(list->GetSize(), 400);
    // Without a sort description a refresh keeps no value records.
    EXPECT_EQ(list->fSortValues, nullptr);
    SetInfos(list, kDateTextAmount);
    list->Sort();
    ExpectPermutation(list, 400);
    ExpectSortedAndPaired(list);
    EXPECT_EQ(fIndicators.opened, 0);
    // The types come from the list, not from the description handed in.
    EXPECT_EQ(list->fSortInfo->GetAt(2).valueType, kSortValueText);

    // A reload of a sorted list is sorted again.
    list->Refresh();
    ASSERT_EQ(list->GetSize(), 400);
    ExpectSortedAndPaired(list);

    // Longer records sort the same way, by one to five fields.
    const std::vector<TSortInfo> fields = {{1, 0, 4}, {0, 0, 3}, {1, 0, 1}, {0, 0, 2}, {1, 0, 5}};
    // Takes the first n fields as the description, so the records grow from one slot to five while
    // the 400 rows stay the same. Each description differs in length from the one before, so the
    // old value records cannot be kept.
    for (size_t n = 1; n <= fields.size(); ++n) {
        SCOPED_TRACE(n);
        SetInfos(list, std::vector<TSortInfo>(fields.begin(), fields.begin() + std::ptrdiff_t(n)));
        list->Sort();
        ExpectPermutation(list, 400);
        ExpectSortedAndPaired(list);
    }
}

// Shell sort may change the order of elements that tie, so the ids are not compared with those of
// the stable sort, only the sequence of value records.
TEST_F(IDReferenceLists, ShellSortGivesTheValueSequenceOfAStableSort)
{
    AddRandomBookings(300, 7);
    auto* list = NewList<TBookingList>();
    list->Refresh();
    SetInfos(list, kDateTextAmount);
    // Values for the present, unsorted order.
    list->fSortValues = list->NewSortValueArray(3);
    std::vector<TSortValueRecord> records;
    // ShellSort works on value records that are already there, so they are filled in by hand here.
    // Record k must belong to id k before it starts, since it moves the two together.
    for (int32_t k = 1; k <= list->GetSize(); ++k) {
        records.push_back(ValuesAt(list, k));
        list->fSortValues->Append(records.back().data());
    }
    TSortValueArray* values = list->fSortValues;
    // "Less than 0" is a valid ordering here only because the amounts are plain numbers: a NaN
    // compares smaller from both sides, which std::stable_sort does not allow.
    std::stable_sort(records.begin(), records.end(), [&](const TSortValueRecord& a, const TSortValueRecord& b) {
        return values->CompareValues(a.data(), b.data(), list->fSortInfo) < 0;
    });
    list->ShellSort(nullptr);
    // The vector counts from 0 and the list from 1. Three whole slots are compared, so the unused
    // bytes behind a short value must agree as well.
    for (int32_t k = 1; k <= list->GetSize(); ++k)
        EXPECT_EQ(std::memcmp(list->fSortValues->RecordAt(k), records[size_t(k - 1)].data(), 3 * kSortSlotSize), 0)
            << k;
    ExpectSortedAndPaired(list);
}

TEST_F(IDReferenceLists, ACancelledShellSortKeepsIdsValuesAndRowHeightsTogether)
{
    AddRandomBookings(120, 3);
    auto* list = NewList<TBookingList>();
    list->Refresh();
    TSortRecordingView* view = Bind(list);
    ASSERT_EQ(view->fRowCount, 120);
    // The height depends on the id alone, from 14 to 22 (id 10 gives 15), so after any exchange
    // the right height of a row can be worked out from the id now in it.
    auto heightOf = [](int32_t id) { return int16_t(14 + id % 9); };
    for (int32_t k = 1; k <= list->GetSize(); ++k)
        view->SetRowHeight(int16_t(k), 1, heightOf(list->IDAt(k)));
    // Makes sure that the heights really differ; with one run for all rows a height left behind
    // could not be noticed.
    ASSERT_GT(view->fRowHeights->fRunCount, 1);
    SetInfos(list, {{1, kSortValueText, 1}, {1, kSortValueInteger, 2}});
    list->fSortValues = list->NewSortValueArray(2);
    for (int32_t k = 1; k <= list->GetSize(); ++k)
        list->fSortValues->Append(ValuesAt(list, k).data());
    // All three values lie below the full range of 422, so each sort stops before its end. Each
    // round starts from the order the previous cancel left, not from a fresh list.
    for (int32_t cancelAt : {1, 37, 150}) {
        SCOPED_TRACE(cancelAt);
        auto* indicator = new TCountingIndicator();
        indicator->InitEvtHandler(nullptr);
        indicator->fCancelAt = cancelAt;
        const TMAException failure = storetest::FailureOf([&] { list->ShellSort(indicator); });
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(failure.message, kCancelMessage);
        EXPECT_EQ(indicator->fSteps, cancelAt);
        // n = 120: gaps 1, 4, 13, 40 (k = 4, h = 121 at the end).
        EXPECT_EQ(indicator->fRanges, std::vector<int32_t>{(241 * 4 - 120) / 2});
        indicator->Free();
        ExpectPermutation(list, 120);
        // A cancel may leave any order, so the order itself is not checked, only that each id
        // still has its own record and row height.
        for (int32_t k = 1; k <= list->GetSize(); ++k) {
            const TSortValueRecord record = ValuesAt(list, k);
            EXPECT_EQ(std::memcmp(record.data(), list->fSortValues->RecordAt(k), 2 * kSortSlotSize), 0) << k;
            EXPECT_EQ(view->GetRowHeight(int16_t(k)), heightOf(list->IDAt(k))) << k;
        }
    }
    // The half-sorted state must still be good input: without an indicator the sort now runs
    // through, and the heights follow again.
    list->ShellSort(nullptr);
    ExpectSortedAndPaired(list);
    for (int32_t k = 1; k <= list->GetSize(); ++k)
        EXPECT_EQ(view->GetRowHeight(int16_t(k)), heightOf(list->IDAt(k))) << k;
}

TEST_F(IDReferenceLists, AThousandElementsSortQuietlyOneMoreShowsTheProgressWindow)
{
    AddRandomBookings(1000, 5);
    auto* list = NewList<TBookingList>();
    list->Refresh();
    SetInfos(list, kDateTextAmount);
    list->Sort();
    EXPECT_EQ(fIndicators.opened, 0);

    AddBookingRecord({1001, 1, 20260101, 0.0, "Neu"});
    list->Refresh();
    ASSERT_EQ(list->GetSize(), 1001);
    list->Sort();
    // The log counts over the whole test. It stood at 0 after the 1000 elements, so this single
    // window belongs to the 1001.
    EXPECT_EQ(fIndicators.opened, 1);
    EXPECT_EQ(fIndicators.messageIDs, std::vector<int16_t>{1100});
    EXPECT_EQ(fIndicators.ranges, std::vector<int32_t>{1001});
    EXPECT_EQ(fIndicators.steps, 1001);
    EXPECT_EQ(fIndicators.closed, 1);
    ExpectSortedAndPaired(list);

    // A cancel leaves the list as it was.
    const std::vector<int32_t> before = IDs(list);
    // Gives the list an order that differs from the one saved before, so the check after the
    // cancel is against the state right before that sort and cannot pass with an older one.
    list->Reverse(false);
    const std::vector<int32_t> reversed = IDs(list);
    fIndicators.cancelAt = 500;
    const TMAException failure = storetest::FailureOf([&] { list->Sort(); });
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage);
    EXPECT_EQ(IDs(list), reversed);
    // One window from the full sort and one from the cancelled one: a cancel must close its window
    // too.
    EXPECT_EQ(fIndicators.closed, 2);
    EXPECT_NE(before, reversed);

    // The application's own progress window opens and goes again.
    list->fRealIndicator = true;
    // cancelAt is still 500 in the log, yet this sort must run to its end; a cancel would be
    // thrown out of Sort and fail the test.
    list->Sort();
    EXPECT_EQ(list->GetSize(), 1001);
    ExpectSortedAndPaired(list);
}

TEST_F(IDReferenceLists, FillFromTakesAnotherListSorted)
{
    AddRandomBookings(1001, 11);
    auto* source = NewList<TBookingList>();
    source->Refresh();
    auto* list = NewList<TBookingList>();
    SetInfos(list, {{1, kSortValueDouble, 3}, {1, kSortValueText, 1}});
    // The list was never refreshed, so all its elements come from the source, and each is put in
    // its place under this list's own description. The source has none.
    list->FillFrom(source);
    EXPECT_EQ(list->GetSize(), 1001);
    ExpectSortedAndPaired(list);
    EXPECT_EQ(fIndicators.messageIDs, std::vector<int16_t>{1101});
    // Once the walk starts the window says that the list is sorted.
    EXPECT_FALSE(res::GetString(1100).empty());
    EXPECT_EQ(fIndicators.messages, std::vector<std::string>{res::GetString(1100)});
    EXPECT_EQ(fIndicators.ranges, std::vector<int32_t>{1001});
    EXPECT_EQ(fIndicators.closed, 1);

    // A cancel keeps what was taken so far, sorted.
    fIndicators.cancelAt = 300;
    const TMAException failure = storetest::FailureOf([&] { list->FillFrom(source); });
    EXPECT_EQ(failure.message, kCancelMessage);
    // The cancel comes at step 300, before that element is taken, so 299 remain. The 1001 from the
    // first fill are gone: FillFrom replaces the content and does not add to it.
    EXPECT_EQ(list->GetSize(), 299);
    ExpectSortedAndPaired(list);

    // Without a sort description there is nothing to sort by.
    auto* unsorted = NewList<TBookingList>();
    EXPECT_EQ(storetest::FailureOf([&] { unsorted->FillFrom(source); }).error, -108);
}

TEST_F(IDReferenceLists, ReverseKeepsTheMiddleAndFlipsEveryDirectionAndTheMarker)
{
    for (int32_t id = 1; id <= 5; ++id)
        AddBookingRecord({id, 1, 20260100 + id, double(id), "T" + std::to_string(id)});
    auto* list = NewList<TBookingList>();
    list->Refresh();
    TSortRecordingView* view = Bind(list);
    // The dates are all different, so the text field has no say in this first sort. It matters
    // later, when a booking with an equal date is added.
    SetInfos(list, {{1, kSortValueInteger, 2}, {0, kSortValueText, 1}});
    list->Sort();
    ASSERT_EQ(IDs(list), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    view->fLog.clear();
    list->Reverse(true);
    // With five elements the third stays where it is, and the others change places in pairs from
    // the outside in.
    EXPECT_EQ(IDs(list), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(list->fSortInfo->GetAt(1).ascending, 0);
    EXPECT_EQ(list->fSortInfo->GetAt(2).ascending, 1);
    // The view shows one marker, so only the first field's new direction is reported, although
    // both flags were turned.
    EXPECT_EQ(view->fLog, std::vector<std::string>{"sort column 2 down"});
    ExpectSortedAndPaired(list);
    // Still sorted: a new entity goes to its place in the reversed order.
    AddBookingRecord({6, 1, 20260103, 0.5, "Mitte"});
    int32_t handle = 0;
    TEntity* added = list->GetEntityByID(6, 0, handle);
    list->EntityAdded(added, false, false);
    ReleaseEntity(added);
    // Booking 6 has the date of booking 3, so the text decides. Its direction was turned to
    // ascending, and "Mitte" comes before "T3", hence 6 stands in front of 3. With the old
    // direction it would stand behind.
    EXPECT_EQ(IDs(list), (std::vector<int32_t>{5, 4, 6, 3, 2, 1}));
}

TEST_F(IDReferenceLists, SetSortInfoKeepsItsOwnObjectAndNilDropsTheValues)
{
    for (int32_t id = 1; id <= 4; ++id)
        AddBookingRecord({id, 1, 20260105 - id, 0.0, "x"});
    auto* list = NewList<TBookingList>();
    list->Refresh();
    TSortRecordingView* view = Bind(list);
    SetInfos(list, {{1, kSortValueInteger, 2}});
    list->Sort();
    // Kept as bare pointers to tell whether the list still has the same objects; the list owns
    // both.
    TSortInfoArray* infos = list->fSortInfo;
    TSortValueArray* values = list->fSortValues;
    view->fLog.clear();
    // Handing the list its own description must not free it first; the size read afterwards
    // touches the object to show that it is alive.
    list->SetSortInfo(infos);
    EXPECT_EQ(list->fSortInfo, infos);
    EXPECT_EQ(infos->GetSize(), 1) << "the description must still be there";
    EXPECT_EQ(list->fSortValues, values);
    // Another description of the same length keeps the values until the
    // next sort; one of another length drops them.
    SetInfos(list, {{0, kSortValueInteger, 4}});
    EXPECT_EQ(list->fSortValues, values);
    // Two fields need records of two slots, and the stored ones have one, so they cannot serve the
    // new description.
    SetInfos(list, {{0, kSortValueInteger, 4}, {1, kSortValueInteger, 5}});
    EXPECT_EQ(list->fSortValues, nullptr);
    list->Sort();
    ASSERT_NE(list->fSortValues, nullptr);
    view->fLog.clear();
    list->SetSortInfo(nullptr);
    EXPECT_EQ(list->fSortValues, nullptr);
    // Column 0 means no sort column, so the view takes its marker away. The elements stay in the
    // list, as the next check shows.
    EXPECT_EQ(view->fLog, std::vector<std::string>{"sort column 0 up"});
    EXPECT_EQ(list->GetSize(), 4);

    // Nil references empty the list, and the bound view loses its rows along with it.
    list->SetReferences(nullptr);
    EXPECT_EQ(list->GetSize(), 0);
    EXPECT_EQ(view->fRowCount, 0);
}

TEST_F(IDReferenceLists, ChangesMoveAddAndRemoveEntitiesInTheList)
{
    for (int32_t id = 1; id <= 4; ++id)
        AddBookingRecord({id, 1, 20260100 + 10 * id, 0.0, "x"});
    auto* list = NewList<TBookingList>();
    list->Refresh();
    TSortRecordingView* view = Bind(list);
    SetInfos(list, {{1, kSortValueInteger, 2}});
    list->Sort();
    ASSERT_EQ(IDs(list), (std::vector<int32_t>{1, 2, 3, 4}));

    struct Step {
        const char* name;
        char what; // c changed, r removed
        BookingRow row;
        bool listedBefore;
        std::vector<int32_t> ids;
        std::vector<std::string> log;
    };
    // The steps build on each other, each starting from the ids the last one left. The dates are
    // 10, 20, 30 and 40 at first. Booking 1 moves to 35, between 3 and 4; booking 3 going to 31
    // stays between 20 and 35, so only its row is redrawn; booking 9 with date 1 goes to the
    // front.
    const std::vector<Step> steps = {
        {"a changed date moves the entity", 'c', {1, 1, 20260135, 0.0, "x"}, true, {2, 3, 1, 4},
         {"delete 1+1", "insert 2+1", "select 3", "reveal"}},
        {"a change in place redraws its row", 'c', {3, 1, 20260131, 0.0, "y"}, true, {2, 3, 1, 4},
         {"redraw 2", "select 2", "reveal"}},
        {"an entity changed while not listed is added", 'c', {9, 1, 20260101, 0.0, "n"}, false, {9, 2, 3, 1, 4},
         {"insert 1+1", "select 1", "reveal"}},
        {"a removed entity goes", 'r', {3, 1, 0, 0.0, ""}, true, {9, 2, 1, 4}, {"delete 3+1"}},
        {"one removed while not listed changes nothing", 'r', {3, 1, 0, 0.0, ""}, false, {9, 2, 1, 4}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        view->fLog.clear();
        // Looked up before the change is reported, because EntityChanged is told where the entity
        // stood; 0 means that it was not listed.
        const int32_t previous = list->IndexOfID(step.row.id);
        EXPECT_EQ(previous != 0, step.listedBefore);
        // Built by hand with the new values rather than read, so the database still holds the old
        // record. The list has to work from the entity it is given.
        auto* booking = new TBooking();
        booking->IBooking(true, step.row.id);
        booking->fRow = step.row;
        if (step.what == 'c')
            list->EntityChanged(booking, previous, false);
        else
            list->EntityRemoved(booking, false);
        ReleaseEntity(booking);
        EXPECT_EQ(IDs(list), step.ids);
        std::vector<std::string> log;
        // Reports of an unchanged sort column are left out, so that the expected logs show only
        // what happens to rows.
        for (const std::string& line : view->fLog)
            if (line != "sort column 2 up")
                log.push_back(line);
        EXPECT_EQ(log, step.log);
        // The row calls in the log must add up to the list's size, or the view and the list would
        // drift apart.
        EXPECT_EQ(view->fRowCount, list->GetSize());
    }
}

TEST_F(IDReferenceLists, SubListAndRangeWalksVisitExactlyTheSelectedRecords)
{
    // The groups drawn are 0 to 3, so the case with group 5 has to visit nothing and must not
    // fail.
    const std::vector<BookingRow> rows = AddRandomBookings(60, 17);
    struct Case {
        const char* name;
        int32_t low, high; // high < 0: a prefix list of group `low`
        bool byFile;
    };
    const Case cases[] = {
        {"group 0 by key", 0, -1, false}, {"group 2 by key", 2, -1, false}, {"group 3 by file", 3, -1, true},
        {"groups 1 to 2 by key", 1, 2, false}, {"groups 0 to 3 by file", 0, 3, true},
        {"groups 2 to 2 by key", 2, 2, false}, {"group 5 (none)", 5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked out from the rows in memory, independent of keys and files. A multiset is used so
        // that a record visited twice is noticed as well.
        std::multiset<int32_t> expected;
        for (const BookingRow& row : rows)
            if (c.high < 0 ? row.group == c.low : (row.group >= c.low && row.group <= c.high))
                expected.insert(row.id);
        TIDReferenceList* list = nullptr;
        if (c.high < 0) {
            auto* group = NewList<TGroupBookingList>(kBookingByGroup);
            group->SetGroup(c.low);
            list = group;
        } else {
            auto* range = NewList<TGroupRangeBookingList>(kBookingByGroup);
            range->SetGroups(c.low, c.high);
            list = range;
        }
        std::multiset<int32_t> visited;
        // Captures nothing and so converts to a plain function pointer; the set to fill comes in
        // through the context.
        auto visit = [](TEntity* entity, void* context) {
            static_cast<std::multiset<int32_t>*>(context)->insert(entity->GetID());
        };
        if (c.byFile)
            list->LoadByFile(0, true, false, visit, &visited);
        else
            list->LoadByKey(0, true, false, visit, &visited);
        EXPECT_EQ(visited, expected);
        // Loading the list's own ids must select the same records as the walk did, whichever way
        // that walk went.
        list->Refresh();
        const std::vector<int32_t> ids = IDs(list);
        EXPECT_EQ(std::multiset<int32_t>(ids.begin(), ids.end()), expected);
    }
    // The whole list walks every record.
    auto* all = NewList<TBookingList>();
    std::multiset<int32_t> visited;
    all->LoadByFile(0, true, false, [](TEntity* e, void* c) { static_cast<std::multiset<int32_t>*>(c)->insert(e->GetID()); },
                    &visited);
    EXPECT_EQ(visited.size(), 60u);
}

TEST_F(IDReferenceLists, ARecordDeletedMeanwhileIsAFailureNotANilEntity)
{
    for (int32_t id = 1; id <= 5; ++id)
        AddBookingRecord({id, 1, 20260101, 0.0, "x"});
    auto* list = NewList<TBookingList>();
    list->Refresh();
    // Makes the list treat booking 3 as deleted while its id stays in the list, the state left
    // when a record goes after the ids were loaded.
    list->fVanished.insert(3);
    std::vector<int32_t> visited;
    auto visit = [](TEntity* entity, void* context) {
        static_cast<std::vector<int32_t>*>(context)->push_back(entity->GetID());
    };
    // The walk stops with the failure at the gap and does not skip it. Entities before it have
    // been visited by then: 1 and 2 going forward, 5 and 4 going back.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        visited.clear();
        EXPECT_EQ(storetest::FailureOf([&] { list->LoadEntitiesByIndex(0, true, forward, false, visit, &visited); })
                      .error,
                  -108);
        EXPECT_EQ(visited, forward ? (std::vector<int32_t>{1, 2}) : (std::vector<int32_t>{5, 4}));
    }
    EXPECT_EQ(storetest::FailureOf([&] { list->EntityAt(3); }).error, -108);
    // ReadEntityAt answers with nil where EntityAt fails, both for the vanished record and for
    // index 6, one past the end. Its callers have to check the result.
    EXPECT_EQ(list->ReadEntityAt(3, 0), nullptr);
    EXPECT_EQ(list->ReadEntityAt(6, 0), nullptr);
    std::array<uint8_t, kBookingImage> image{};
    int32_t position = 0;
    EXPECT_EQ(storetest::FailureOf([&] { list->ReadRecordAt(3, 0, kBookingByID, 0, position, image.data()); }).error,
              -108);
    // A record that is there reads as the base list reads it.
    list->ReadRecordAt(4, 0, kBookingByID, 0, position, image.data());
    EXPECT_EQ(GetInt(image.data(), 2), 4);
    // Not released here: the lookup that follows shows that EntityAt registers no use for the
    // entity, so there is none to give back.
    TEntity* prototype = list->EntityAt(2);
    EXPECT_EQ(prototype->GetID(), 2);
    EXPECT_EQ(gUsedEntities->Lookup(kBooking, 2, kStoredEntityTag), nullptr) << "no use is left behind";
    // The reads before it used the same position variable, so -1 is set by this call and is not a
    // left-over of the initial 0.
    list->FindFirstRecord(1, 0, kBookingByID, 0, position, image.data());
    EXPECT_EQ(position, -1);
}

} // namespace idreflisttest
