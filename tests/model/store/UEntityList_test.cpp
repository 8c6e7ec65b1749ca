// Entity lists over a real database: kept and database lists of one kind
// in the order of three keys (the id, a name under the case-folding
// alternate collation, a group with duplicates), prefix and range sub
// lists, the rows a bound view is told to change, the walks, refreshing
// and the reference arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "EntityTestKinds.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UXMLWriter.h"

namespace entitylisttest {

using namespace entitytest;

constexpr uint32_t kFruit = 0x5453544C; // 'TSTL'
constexpr int16_t kFruitFile = 220;
constexpr int16_t kFruitImage = 30;
// id @2, name @6 (20 characters), group @26 (host order, below 256 so
// that its key bytes sort as the number).
const TKeySpec kByID{1, 4, kFruitImage, true};
// The first number of each spec is the position of its key in the index list of FruitSchema, and
// CompareFruits switches on it, so specs, schema and comparison must change together. The name
// fills image bytes 6 to 25, right up to the group at 26.
const TKeySpec kByName{2, 20, kFruitImage, false};
const TKeySpec kByGroup{3, 4, kFruitImage, true};

// Schema offsets count from the record's own data, while the image constants count two bytes more:
// id 0 is image 2, name 4 is image 6, group 24 is image 26. In the same way the record length of
// 28 makes an image of 30. The group index alone admits duplicates, so two fruits may share a
// group but not an id or a name.
std::string FruitSchema()
{
    return R"(
{"type": "ifil", "id": 220, "name": "Fruits", "file": 220, "recordLength": 28, "indexes": 220},
{"type": "iidx", "id": 220, "indexes": [{"segments": 2201}, {"segments": 2202}, {"segments": 2203, "duplicates": true}]},
{"type": "iseg", "id": 2201, "segments": [{"offset": 0, "length": 4}]},
{"type": "iseg", "id": 2202, "segments": [{"offset": 4, "length": 20, "mode": 2}]},
{"type": "iseg", "id": 2203, "segments": [{"offset": 24, "length": 4}]})";
}

// Null outside a test's body; SetUp points it at the fixture's set. The addresses in it belong to
// freed objects, so they may be compared but not followed.
std::set<TEntity*>* gFreedFruits = nullptr;
// Points at a local vector of the test that sets it, so TearDown has to clear it before another
// test can write a fruit.
std::vector<int32_t>* gWrittenFruits = nullptr;

class TFruit : public TEntity {
    MA_DECLARE_CLASS(TFruit)
public:
    void IFruit(TEntityList* list) { IEntity(kFruit, 0, list, kStoredEntityTag, false, true); }
    int16_t GetFileNo() override { return kFruitFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = kByID; }
    void* NewRecordBuffer() override { return NewRecordImage(kFruitImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        // Clears bytes 2 to 29 so that nothing from an earlier use of the buffer survives around
        // the fields. The two bytes in front of the record data are left as they were.
        std::memset(bytes + 2, 0, kFruitImage - 2);
        PutInt(bytes, 2, fID);
        PutText(bytes, 6, 20, fName);
        PutInt(bytes, 26, fGroup);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fName = GetText(bytes, 6, 20);
        fGroup = GetInt(bytes, 26);
    }
    // Carries over the same three fields that ReadRecord and WriteRecord handle; a new field has
    // to be added to all three or it gets lost on one of these ways.
    void CopyFrom(TEntity* other) override
    {
        auto* fruit = static_cast<TFruit*>(other);
        fID = fruit->fID;
        fName = fruit->fName;
        fGroup = fruit->fGroup;
    }
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        // Field 1 is the name and any other number gives the group as decimal text. Names reads
        // its rows through field 1.
        text = field == 1 ? fName : std::to_string(fGroup);
    }
    void GetTypePluralName(std::string& text) override { text = "Fruechte"; }
    // Produces no XML and ignores its arguments, which is why a test may pass a null element. It
    // notes just the id, so the order of the calls can be checked.
    void WriteToXML(TXMLWriterElement*, void*, TXMLWriter*) override
    {
        if (gWrittenFruits)
            gWrittenFruits->push_back(fID);
    }
    void Free() override
    {
        // The address is noted before the inherited Free, after which this object may no longer be
        // touched.
        if (gFreedFruits)
            gFreedFruits->insert(this);
        TEntity::Free();
    }

    std::string fName;
    int32_t fGroup = 0;
};
ENTITY_TEST_CLASS(TFruit, TEntity)

std::string Folded(const std::string& text)
{
    std::string folded = text;
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a character beyond ASCII can be.
    for (char& c : folded)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Kept lists sort as the key of the list does.
int16_t CompareFruits(const TKeySpec& key, TMAObject* a, TMAObject* b)
{
    auto* x = static_cast<TFruit*>(a);
    auto* y = static_cast<TFruit*>(b);
    // Answers -1, 0 or 1 by comparing rather than subtracting, so large ids or groups cannot
    // overflow the narrow result.
    auto order = [](auto p, auto q) -> int16_t { return p < q ? -1 : (q < p ? 1 : 0); };
    switch (key.indexOffset) {
    case 2:
        // Both sides are folded first: "birne" sorts before "Quitte" here, while a plain
        // comparison of bytes would put the capital Q in front of every small letter.
        return order(Folded(x->fName), Folded(y->fName));
    case 3:
        // Equal groups fall back to the id, so different fruits do not compare as equal. In group
        // 2 this gives 1, 3, 5, the order in which the tests expect the database to answer the
        // duplicates as well.
        return x->fGroup != y->fGroup ? order(x->fGroup, y->fGroup) : order(x->fID, y->fID);
    default:
        return order(x->fID, y->fID);
    }
}

// Makes a fruit with no owner list. TFruitList sets itself as owner afterwards, while the two sub
// lists use the fruit as it comes.
TEntity* NewFruit()
{
    auto* fruit = new TFruit();
    fruit->IFruit(nullptr);
    return fruit;
}

class TFruitList : public TEntityList {
    MA_DECLARE_CLASS(TFruitList)
public:
    TEntity* NewEntity() override
    {
        TEntity* fruit = NewFruit();
        fruit->SetOwnerList(this);
        return fruit;
    }
    // Takes the key the list was set up with, so this one class serves all three orders.
    int16_t Compare(TMAObject* a, TMAObject* b) override { return CompareFruits(fKeySpec, a, b); }
};
ENTITY_TEST_CLASS(TFruitList, TEntityList)

// Records of one group (the key record holds the group).
class TGroupList : public TSubEntityList {
    MA_DECLARE_CLASS(TGroupList)
public:
    TEntity* NewEntity() override { return NewFruit(); }
    // The key record has the size of a full image because the group lies at its very end, in bytes
    // 26 to 29.
    void NewKeyRecord() override { fKeyRecord = NewRecordImage(kFruitImage); }
    int16_t Compare(TMAObject* a, TMAObject* b) override { return CompareFruits(fKeySpec, a, b); }
    void SetGroup(int32_t group)
    {
        // The id and the name stay zero; they are no part of the group key, so the group alone
        // picks the rows.
        std::array<uint8_t, kFruitImage> image{};
        PutInt(image.data(), 26, group);
        SetKeyRecord(image.data());
    }
};
ENTITY_TEST_CLASS(TGroupList, TSubEntityList)

class TGroupRangeList : public TSubRangeEntityList {
    MA_DECLARE_CLASS(TGroupRangeList)
public:
    TEntity* NewEntity() override { return NewFruit(); }
    void NewKeyRecord() override { fKeyRecord = NewRecordImage(kFruitImage); }
    void SetGroups(int32_t low, int32_t high)
    {
        std::array<uint8_t, kFruitImage> image{};
        PutInt(image.data(), 26, low);
        SetKeyRecord(image.data());
        // One image serves both bounds, so the low bound has to be handed over before the high one
        // overwrites it at the same place. Both bounds are part of the range: 1 to 2 covers the
        // groups 1 and 2.
        PutInt(image.data(), 26, high);
        SetHighKeyRecord(image.data());
    }
};
ENTITY_TEST_CLASS(TGroupRangeList, TSubRangeEntityList)

// What reaches the bound view's rows.
class TRowRecordingView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TRowRecordingView)
public:
    // None of these overrides calls the inherited method, so nothing is drawn or selected; each
    // call just becomes one line of the log, in the order it arrives.
    void InsertRowsBefore(int16_t row, int16_t count) override { Log("insert " + Rows(row, count)); }
    void DeleteRows(int16_t row, int16_t count) override { Log("delete " + Rows(row, count)); }
    void InvalidateRow(int16_t row) override { Log("redraw " + std::to_string(row)); }
    void SelectRow(int16_t row, bool add, bool, bool) override
    {
        // Only the row and the extending flag reach the log; the other two flags are dropped, so
        // no test can tell their values apart.
        Log("select " + std::to_string(row) + (add ? " extending" : ""));
    }
    void SelectNone(bool) override { Log("deselect"); }
    void RevealSelection(bool redraw) override { Log(redraw ? "reveal" : "reveal quietly"); }
    static std::string Rows(int16_t row, int16_t count)
    {
        // A single row is written as its number alone and several with their count: row 4 with
        // count 1 gives "4", with count 2 "4+2".
        return std::to_string(row) + (count == 1 ? "" : "+" + std::to_string(count));
    }
    void Log(const std::string& line) { fLog.push_back(line); }
    std::vector<std::string> fLog;
};
ENTITY_TEST_CLASS(TRowRecordingView, TEntityTextGridView)

// A recording view bound to a list for one test, unbound, unregistered
// and freed at its end.
class BoundView {
public:
    // The list is held by a plain pointer and used again in the destructor, so a BoundView must be
    // declared after its list in order to go first.
    explicit BoundView(TEntityList* list) : fList(list), fView(new TRowRecordingView()) { list->SetListView(fView, false); }
    ~BoundView()
    {
        // The list lets go of the view before the view is freed; otherwise a later change to the
        // list would reach a dead object. The database forgets it next, if there still is one.
        fList->SetListView(nullptr, false);
        if (gCurrentDatabase)
            gCurrentDatabase->UnregisterWindow(fView);
        fView->Free();
    }
    // A copy would unbind and free the same view a second time.
    BoundView(const BoundView&) = delete;
    BoundView& operator=(const BoundView&) = delete;
    TRowRecordingView* operator->() { return fView; }

private:
    TEntityList* fList;
    TRowRecordingView* fView;
};

struct FruitRow {
    int32_t id;
    const char* name;
    int32_t group;
};
// Byte order would put the capitals first; the folded collation does not.
constexpr FruitRow kFruits[] = {{1, "pflaume", 2}, {2, "Apfel", 1},   {3, "birne", 2},
                                {4, "Quitte", 3},  {5, "kirsche", 2}, {6, "Dattel", 1}};

class EntityLists : public ::testing::Test {
public:
    void SetUp() override
    {
        fDatabase = std::make_unique<EntityDatabase>(FruitSchema());
        // A fatal assertion leaves SetUp at once, so no fruit is added to a database that failed
        // to open.
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        // The fruits go in by ascending id, so within a group the order of insertion and the order
        // of ids are the same.
        for (const FruitRow& row : kFruits)
            AddFruit(row);
        gFreedFruits = &fFreed;
    }
    void TearDown() override
    {
        // Both globals are cleared before the database goes, so fruits freed while it closes are
        // no longer noted.
        gFreedFruits = nullptr;
        gWrittenFruits = nullptr;
        fDatabase.reset();
    }
    void AddFruit(const FruitRow& row)
    {
        std::array<uint8_t, kFruitImage> image{};
        PutInt(image.data(), 2, row.id);
        PutText(image.data(), 6, 20, row.name);
        PutInt(image.data(), 26, row.group);
        int32_t position = 0;
        // The record goes straight into the database without an entity, so no list or view hears
        // of it. The position is there because the call wants one, and it is not read afterwards.
        gCurrentDatabase->AddRecord(kFruitFile, position, image.data());
    }
    // The flag decides between the two kinds of list. A kept list holds its entities in memory and
    // is filled here by Refresh; a database list skips that and reads its rows when asked.
    static Owned<TFruitList> NewList(const TKeySpec& key, bool keeps)
    {
        Owned<TFruitList> list(new TFruitList());
        list->InitEntityList(kFruit, nullptr, true, true, keeps, kFruitFile, kFruitFile, key);
        if (keeps)
            list->Refresh();
        return list;
    }
    // The names of the rows as a list window reads them.
    static std::vector<std::string> Names(TEntityList* list)
    {
        std::vector<std::string> names;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            std::string text;
            // GetColumnText takes no row number, so EntityAt has to pick the row just before it.
            // Rows count from 1.
            list->EntityAt(i);
            list->GetColumnText(1, 0, text);
            names.push_back(text);
        }
        return names;
    }
    static std::vector<int32_t> ElementIDs(TEntityList* list)
    {
        std::vector<int32_t> ids;
        // The qualified call counts the elements in memory instead of the rows. For a list that
        // keeps nothing this is 0, even when its own GetSize answers 6.
        for (int32_t i = 1; i <= list->TSortedList::GetSize(); ++i)
            ids.push_back(static_cast<TEntity*>(list->At(i))->GetID());
        return ids;
    }
    static int32_t Uses(TEntity* entity)
    {
        // The start values describe an empty range: -1 - 0 + 1 is 0 uses. A range from 4 to 5
        // gives 2.
        int32_t first = 0, last = -1;
        gUsedEntities->GetUseRange(entity, first, last);
        return last - first + 1;
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    std::set<TEntity*> fFreed;
};

TEST_F(EntityLists, KeptAndDatabaseListsAgreeInEveryKeyOrder)
{
    struct Case {
        const char* key;
        TKeySpec spec;
        std::vector<std::string> names;
        // A search by key finds the first record with an equal key.
        std::vector<int32_t> byKey;
    };
    // The last list shows the effect of duplicates. By group the rows hold the groups 1, 1, 2, 2,
    // 2, 3, so a search by key lands on row 1 for the first two, on 3 for the next three and on 6
    // for the last.
    const Case cases[] = {
        {"id", kByID, {"pflaume", "Apfel", "birne", "Quitte", "kirsche", "Dattel"}, {1, 2, 3, 4, 5, 6}},
        {"folded name", kByName, {"Apfel", "birne", "Dattel", "kirsche", "pflaume", "Quitte"}, {1, 2, 3, 4, 5, 6}},
        {"group with duplicates", kByGroup, {"Apfel", "Dattel", "pflaume", "birne", "kirsche", "Quitte"},
         {1, 1, 3, 3, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both lists live at the same time on purpose: the kept one holds every fruit in memory,
        // so the other one has live objects to answer.
        Owned<TFruitList> kept = NewList(c.spec, true);
        Owned<TFruitList> stored = NewList(c.spec, false);
        EXPECT_EQ(kept->GetSize(), 6);
        EXPECT_EQ(stored->GetSize(), 6);
        EXPECT_EQ(Names(kept.get()), c.names);
        EXPECT_EQ(Names(stored.get()), c.names);
        for (int32_t i = 1; i <= 6; ++i) {
            // The database list answers the live object the kept list holds.
            TEntity* entity = stored->GetEntity(i, 0);
            ASSERT_NE(entity, nullptr);
            EXPECT_EQ(entity, kept->At(i));
            EXPECT_EQ(stored->IndexOf(entity), c.byKey[size_t(i - 1)]);
            EXPECT_EQ(stored->IdentityIndexOf(entity), i);
            // Unlike the database list, the kept list finds the exact row even by key, since its
            // comparison separates equal groups by id.
            EXPECT_EQ(kept->IndexOf(entity), i);
            EXPECT_EQ(kept->IdentityIndexOf(entity), i);
            // Gives back the use that GetEntity added; the kept list still holds its own.
            ReleaseEntity(entity);
        }
        ASSERT_NE(kept->IndexOfID(4), 0);
        EXPECT_EQ(static_cast<TEntity*>(kept->At(kept->IndexOfID(4)))->GetID(), 4);
        EXPECT_EQ(stored->IndexOfID(4), 0) << "a database list has no elements to search";
        EXPECT_EQ(kept->IndexOfID(0), 0);
    }
}

TEST_F(EntityLists, IndexesWithoutEntity)
{
    Owned<TFruitList> kept = NewList(kByID, true);
    Owned<TFruitList> stored = NewList(kByID, false);
    for (TEntityList* list : {static_cast<TEntityList*>(kept.get()), static_cast<TEntityList*>(stored.get())}) {
        EXPECT_EQ(list->GetEntity(0, 0), nullptr);
        EXPECT_EQ(list->ReadEntityAt(0, 0), nullptr);
        // Six fruits are stored, so 7 is the first index past the end, and 0 lies before the first
        // row.
        EXPECT_EQ(list->GetEntity(7, 0), nullptr) << "beyond the end";
    }
    EXPECT_EQ(kept->ReadEntityAt(7, 0), nullptr);
}

TEST_F(EntityLists, GetEntityOfALiveRecordAnswersTheLiveObjectAndFreesTheOneItRead)
{
    Owned<TFruitList> stored = NewList(kByName, false);
    TEntity* live = stored->GetEntity(2, 0);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(static_cast<TFruit*>(live)->fName, "birne");
    EXPECT_EQ(Uses(live), 1);
    // Forgets what was freed up to here, so the count of 1 below belongs to the second read alone.
    fFreed.clear();
    TEntity* again = stored->GetEntity(2, 0);
    EXPECT_EQ(again, live);
    EXPECT_EQ(Uses(live), 2);
    EXPECT_EQ(fFreed.size(), 1u) << "the duplicate read from the record is freed";
    EXPECT_EQ(fFreed.count(live), 0u);
    // Two calls of GetEntity need two releases. After the second the object is gone, and the
    // pointer serves merely as an address to look up.
    ReleaseEntity(again);
    ReleaseEntity(live);
    EXPECT_EQ(fFreed.count(live), 1u);

    // A read entity is the caller's alone: not registered, one use.
    TEntity* read = stored->ReadEntityAt(3, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<TFruit*>(read)->fName, "Dattel");
    ReleaseEntity(read);
}

TEST_F(EntityLists, PrefixAndRangeSubLists)
{
    struct Case {
        int32_t group;
        std::vector<std::string> names;
    };
    // Group 9 has no records and covers the empty list: size 0, no names, and no fruit found in
    // it.
    const Case cases[] = {{1, {"Apfel", "Dattel"}}, {2, {"pflaume", "birne", "kirsche"}}, {3, {"Quitte"}}, {9, {}}};
    Owned<TFruitList> all = NewList(kByID, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        Owned<TGroupList> list(new TGroupList());
        list->InitSubEntityList(kFruit, nullptr, true, true, false, kFruitFile, kFruitFile, kByGroup);
        list->SetGroup(c.group);
        EXPECT_EQ(list->GetSize(), int32_t(c.names.size()));
        // Before AfterLoad the start is found for each read and not kept.
        std::vector<std::string> before = Names(list.get());
        EXPECT_EQ(list->fStartIndex, -1);
        list->AfterLoad();
        EXPECT_EQ(Names(list.get()), c.names);
        EXPECT_EQ(before, c.names);
        // Every fruit is at its place in its own group and nowhere else.
        for (int32_t i = 1; i <= 6; ++i) {
            TEntity* fruit = all->GetEntity(i, 0);
            const auto* f = static_cast<TFruit*>(fruit);
            // Stays 0 for a fruit of another group, which is also what both searches answer for an
            // entity they do not find.
            int32_t expected = 0;
            for (size_t n = 0; n < c.names.size(); ++n)
                if (c.names[n] == f->fName)
                    expected = int32_t(n + 1);
            // The search by key stops at the first row with that group, so pflaume, birne and
            // kirsche all answer 1 in group 2. The search by identity tells them apart as 1, 2 and
            // 3.
            EXPECT_EQ(list->IndexOf(fruit), expected ? 1 : 0) << f->fName << ": the first of its group";
            EXPECT_EQ(list->IdentityIndexOf(fruit), expected) << f->fName;
            ReleaseEntity(fruit);
        }
        std::vector<int32_t> walked;
        // The third argument turns the walk around; the forward walks further down pass true
        // there. Just the number of visits is compared, not their order.
        list->LoadEntitiesByKey(0, true, false, false,
                                [](TEntity* e, void* ids) { static_cast<std::vector<int32_t>*>(ids)->push_back(e->GetID()); },
                                &walked);
        EXPECT_EQ(walked.size(), c.names.size()) << "a backward walk stays within the prefix";
        // Starting a new load drops the start kept since AfterLoad, back to the -1 that stands for
        // not known.
        list->BeforeLoad();
        EXPECT_EQ(list->fStartIndex, -1);
    }

    struct Range {
        int32_t low, high;
        int32_t size;
        std::vector<int32_t> ids;
    };
    // From 1 to 2 come the two fruits of group 1 and the three of group 2, five in all. The range
    // 4 to 8 lies behind the last group and is empty.
    const Range ranges[] = {{1, 2, 5, {2, 6, 1, 3, 5}}, {2, 3, 4, {1, 3, 5, 4}}, {3, 3, 1, {4}}, {4, 8, 0, {}}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.low) + ".." + std::to_string(r.high));
        Owned<TGroupRangeList> list(new TGroupRangeList());
        list->InitSubRangeEntityList(kFruit, nullptr, true, true, false, kFruitFile, kFruitFile, kByGroup);
        list->SetGroups(r.low, r.high);
        EXPECT_EQ(list->GetSize(), r.size);
        // The walk by key and the walk by position must hand over the same fruits in the same
        // order.
        for (bool byIndex : {false, true}) {
            std::vector<int32_t> walked;
            auto collect = [](TEntity* e, void* ids) { static_cast<std::vector<int32_t>*>(ids)->push_back(e->GetID()); };
            if (byIndex)
                list->LoadEntitiesByIndex(0, true, true, false, collect, &walked);
            else
                list->LoadEntitiesByKey(0, true, true, false, collect, &walked);
            EXPECT_EQ(walked, r.ids);
        }
    }
}

// A drawn list keeps the start of its rows after the draw; a new key
// record (a chooser's search narrowing the range) must not read its rows
// from the old range's start.
TEST_F(EntityLists, ANewKeyRecordReadsItsRowsFromItsOwnStart)
{
    Owned<TGroupList> prefix(new TGroupList());
    prefix->InitSubEntityList(kFruit, nullptr, true, true, false, kFruitFile, kFruitFile, kByGroup);
    prefix->SetGroup(1);
    // BeforeLoad, the reading of the rows and AfterLoad follow one another as in a draw, which
    // leaves the list with the start of group 1 in hand.
    prefix->BeforeLoad();
    EXPECT_EQ(Names(prefix.get()), (std::vector<std::string>{"Apfel", "Dattel"}));
    prefix->AfterLoad();
    prefix->SetGroup(3);
    // In the whole index group 1 starts at row 1 and group 3 at row 6. Reading from the old start
    // would answer "Apfel" instead of "Quitte".
    EXPECT_EQ(Names(prefix.get()), (std::vector<std::string>{"Quitte"}));

    Owned<TGroupRangeList> range(new TGroupRangeList());
    range->InitSubRangeEntityList(kFruit, nullptr, true, true, false, kFruitFile, kFruitFile, kByGroup);
    range->SetGroups(1, 3);
    range->BeforeLoad();
    ASSERT_EQ(range->GetSize(), 6);
    range->AfterLoad();
    range->SetGroups(3, 3);
    EXPECT_EQ(Names(range.get()), (std::vector<std::string>{"Quitte"}));
}

TEST_F(EntityLists, AKeptListTellsItsViewWhichRowsChange)
{
    Owned<TFruitList> list = NewList(kByName, true);
    BoundView view(list.get());
    // Looks for the exact spelling, case included, and answers null when there is none. Each case
    // must therefore name its fruit as the cases before it left it.
    auto fruitNamed = [&](const std::string& name) {
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            if (static_cast<TFruit*>(list->At(i))->fName == name)
                return static_cast<TFruit*>(list->At(i));
        return static_cast<TFruit*>(nullptr);
    };
    // This fruit is never saved; it is handed to the list directly, with an id that none of the
    // six stored fruits has.
    auto* berry = static_cast<TFruit*>(NewFruit());
    berry->SetID(7);
    berry->fName = "Erdbeere";

    enum class Op { kAdded, kChanged, kRemoved };
    struct Case {
        const char* what;
        Op op;
        const char* fruit;
        const char* newName; // nullptr: unchanged
        int32_t previous;    // -1: the index before the change
        std::vector<std::string> rows;
        std::vector<std::string> order;
    };
    // The cases build on one another, and each order listed is the starting point of the next
    // case. A change of case alone, such as "Dattel" to "dattel", keeps the row under the folded
    // order and so only redraws it, while a real move deletes and inserts.
    const Case cases[] = {
        {"added", Op::kAdded, "Erdbeere", nullptr, 0,
         {"insert 4", "select 4 extending", "reveal"},
         {"Apfel", "birne", "Dattel", "Erdbeere", "kirsche", "pflaume", "Quitte"}},
        {"changed, previous index unknown", Op::kChanged, "birne", "Birne", 0,
         {"redraw 2", "select 2", "reveal"},
         {"Apfel", "Birne", "Dattel", "Erdbeere", "kirsche", "pflaume", "Quitte"}},
        {"changed in place", Op::kChanged, "Dattel", "dattel", -1,
         {"redraw 3", "select 3", "reveal"},
         {"Apfel", "Birne", "dattel", "Erdbeere", "kirsche", "pflaume", "Quitte"}},
        {"moved towards the end", Op::kChanged, "Apfel", "Zitrone", -1,
         {"deselect", "delete 1", "insert 6", "select 7", "reveal"},
         {"Birne", "dattel", "Erdbeere", "kirsche", "pflaume", "Quitte", "Zitrone"}},
        {"moved towards the start", Op::kChanged, "Quitte", "Aprikose", -1,
         {"deselect", "delete 6", "insert 1", "select 1", "reveal"},
         {"Aprikose", "Birne", "dattel", "Erdbeere", "kirsche", "pflaume", "Zitrone"}},
        {"removed", Op::kRemoved, "kirsche", nullptr, 0,
         {"deselect", "delete 5"},
         {"Aprikose", "Birne", "dattel", "Erdbeere", "pflaume", "Zitrone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->fLog.clear();
        TFruit* fruit = c.op == Op::kAdded ? berry : fruitNamed(c.fruit);
        ASSERT_NE(fruit, nullptr);
        // Must be taken before the new name is set, while the list is still in order by the old
        // one. Renaming Apfel to Zitrone first would leave row 1 holding a name that belongs at
        // the end.
        const int32_t before = list->IdentityIndexOf(fruit);
        if (c.newName)
            fruit->fName = c.newName;
        switch (c.op) {
        case Op::kAdded:
            list->EntityAdded(fruit, true, true);
            break;
        case Op::kChanged:
            // A previous index of -1 in the table is replaced by the real one; 0 is passed on as
            // it is and stands for a row the caller does not know.
            list->EntityChanged(fruit, c.previous == -1 ? before : c.previous, true);
            break;
        case Op::kRemoved:
            list->EntityRemoved(fruit, true);
            // After the removal the test gives back the remaining use of the fruit itself.
            ReleaseEntity(fruit);
            break;
        }
        EXPECT_EQ(view->fLog, c.rows);
        std::vector<std::string> order;
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            order.push_back(static_cast<TFruit*>(list->At(i))->fName);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(EntityLists, ADatabaseListFollowsAStoredChange)
{
    Owned<TFruitList> list = NewList(kByName, false);
    BoundView view(list.get());
    auto* apple = static_cast<TFruit*>(list->GetEntity(1, 0));
    ASSERT_NE(apple, nullptr);
    // The old row is looked up while object and record still agree on the name. Save needs it to
    // tell the view which row disappears.
    const int32_t before = list->IdentityIndexOf(apple);
    apple->fName = "Zitrone";
    apple->Save(nullptr, before);
    EXPECT_EQ(view->fLog, (std::vector<std::string>{"deselect", "delete 1", "insert 5", "select 6", "reveal"}));
    EXPECT_EQ(Names(list.get()),
              (std::vector<std::string>{"birne", "Dattel", "kirsche", "pflaume", "Quitte", "Zitrone"}));
    ReleaseEntity(apple);
}

TEST_F(EntityLists, ANestedSafeWalkVisitsEachRecordOnceWhileItsProcedureSavesThem)
{
    Owned<TFruitList> list = NewList(kByGroup, false);
    std::vector<int32_t> visited;
    // Each save reads and rewrites the record through its id key, away
    // from the walk's place in the group key.
    list->LoadEntitiesByKey(
        1, true, true, true,
        [](TEntity* e, void* ids) {
            static_cast<std::vector<int32_t>*>(ids)->push_back(e->GetID());
            auto* fruit = static_cast<TFruit*>(e);
            // The added mark counts the saves: a fruit visited twice would end as "Apfel!!", and
            // one passed over would keep its plain name.
            fruit->fName += "!";
            fruit->Save(nullptr, 0);
        },
        &visited);
    // The group order, ids 2 and 6, then 1, 3 and 5, then 4. The saves change names but no groups,
    // so the order of the walk must not shift under it.
    EXPECT_EQ(visited, (std::vector<int32_t>{2, 6, 1, 3, 5, 4}));
    EXPECT_EQ(Names(list.get()),
              (std::vector<std::string>{"Apfel!", "Dattel!", "pflaume!", "birne!", "kirsche!", "Quitte!"}));
}

TEST_F(EntityLists, AFailingProcedureLeavesAKeptListFlushedIntoADatabaseList)
{
    Owned<TFruitList> list = NewList(kByID, true);
    ASSERT_EQ(ElementIDs(list.get()).size(), 6u);
    int calls = 0;
    try {
        list->LoadEntitiesByKey(
            0, true, true, false,
            [](TEntity*, void* count) {
                // The walk takes a plain function with one untyped argument, so the counter
                // travels through that pointer. The third call fails, with entities already handed
                // over and others still to come.
                if (++*static_cast<int*>(count) == 3)
                    Failure(-4711, 0);
            },
            &calls);
        FAIL() << "the procedure's failure passes on";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -4711);
    }
    EXPECT_FALSE(list->KeepsEntities());
    // The elements are gone but the size below is still 6, because the list now counts the records
    // and reads its rows from the database.
    EXPECT_TRUE(ElementIDs(list.get()).empty());
    EXPECT_EQ(list->GetSize(), 6);
    EXPECT_EQ(Names(list.get()).front(), "pflaume");
}

TEST_F(EntityLists, AContinuationTestEndsTheWalkAfterItsFirstFalse)
{
    Owned<TFruitList> list = NewList(kByName, false);
    struct Seen {
        std::vector<int32_t> tested, handed;
    } seen;
    auto byTest = [](TEntity* e, void* s) {
        auto* seen = static_cast<Seen*>(s);
        seen->tested.push_back(e->GetID());
        // The fruit is noted before the answer is worked out, so the third one, which is refused,
        // still appears among those tested: sizes 1 and 2 answer true, size 3 answers false.
        return seen->tested.size() < 3;
    };
    auto byProc = [](TEntity* e, void* s) { static_cast<Seen*>(s)->handed.push_back(e->GetID()); };
    std::array<uint8_t, kFruitImage> image{};
    TLoadWalkContext withTest{list.get(), true, byProc, byTest, &seen};
    // Runs the database's own walk with the list's record callback, so the context can carry a
    // test as well as a procedure.
    gCurrentDatabase->EachRecord(kFruitFile, kByName, 0, image.data(), false, &LoadEntityFromRecord, &withTest);
    EXPECT_EQ(seen.tested, (std::vector<int32_t>{2, 3, 6}));
    EXPECT_TRUE(seen.handed.empty()) << "the test stands in for the procedure";
    TLoadWalkContext withoutTest{list.get(), true, byProc, nullptr, &seen};
    gCurrentDatabase->EachRecord(kFruitFile, kByName, 0, image.data(), false, &LoadEntityFromRecord,
                                 &withoutTest);
    // With no test in the context the procedure receives all six, in folded name order from Apfel
    // to Quitte.
    EXPECT_EQ(seen.handed, (std::vector<int32_t>{2, 3, 6, 5, 1, 4}));
}

class TProgressRecordingWriter : public TXMLWriter {
    MA_DECLARE_CLASS(TProgressRecordingWriter)
public:
    void ReportProgress(std::string_view name, int32_t index) override
    {
        // Notes the name and the number of each step instead of showing them. The name comes from
        // the fruit's plural name.
        fSteps.push_back(std::string(name) + " " + std::to_string(index));
    }
    std::vector<std::string> fSteps;
};
ENTITY_TEST_CLASS(TProgressRecordingWriter, TXMLWriter)

TEST_F(EntityLists, WriteAllToXMLWritesFromTheLastIndexToTheFirst)
{
    Owned<TFruitList> list = NewList(kByName, false);
    std::vector<int32_t> written;
    gWrittenFruits = &written;
    Owned<TProgressRecordingWriter> writer(new TProgressRecordingWriter());
    list->WriteAllToXML(nullptr, writer.get());
    // The name order is 2, 3, 6, 5, 1, 4, written here from its end. The reported progress still
    // counts upwards from 1 to 6.
    EXPECT_EQ(written, (std::vector<int32_t>{4, 1, 5, 6, 3, 2}));
    EXPECT_EQ(writer->fSteps, (std::vector<std::string>{"Fruechte 1", "Fruechte 2", "Fruechte 3", "Fruechte 4",
                                                       "Fruechte 5", "Fruechte 6"}));
}

TEST_F(EntityLists, RefreshKeepsTheEntitiesThatHaveAnOpenEditor)
{
    Owned<TFruitList> list = NewList(kByID, true);
    auto* edited = static_cast<TFruit*>(list->At(3));
    auto* other = static_cast<TFruit*>(list->At(4));
    edited->Retain(); // the editor's own use
    Owned<TRowRecordingView> editor(new TRowRecordingView());
    // The set edit view is what marks this fruit as being edited. The changed name exists in
    // memory alone, so reading the record again would bring back "birne".
    edited->fEditView = editor.get();
    edited->fName = "unsaved";
    fFreed.clear();
    list->Refresh();
    EXPECT_EQ(ElementIDs(list.get()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list->At(3), edited);
    EXPECT_EQ(edited->fName, "unsaved") << "the edited object is not read again";
    // One use belongs to the list and one to the Retain above. If refreshing kept the fruit
    // without balancing its uses, this would show 3.
    EXPECT_EQ(Uses(edited), 2) << "the list holds one use of it, not two";
    EXPECT_EQ(fFreed.count(other), 1u) << "entities without editor are read anew";
    // The editor is destroyed before the list when the test ends, so the fruit must not point at
    // it any longer.
    edited->fEditView = nullptr;
    ReleaseEntity(edited);
}

// Notes how many keys the reads by position pass over: the index each
// asks for, and each count from the file's first key up to a record.
class TKeyCountingDatabase : public TCTreeDatabase {
public:
    int32_t fLargestIndex = 0;
    int32_t fCountsFromFirstKey = 0;

    void ReadRecordAtIndex(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position,
                           void* record) override
    {
        // Keeps the highest index asked for and then reads as usual, so the results stay those of
        // the real database class.
        fLargestIndex = std::max(fLargestIndex, n);
        TCTreeDatabase::ReadRecordAtIndex(n, fileNo, key, lockMode, position, record);
    }
    void ReadRecordInRange(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position,
                           void* record, const void* pattern) override
    {
        fLargestIndex = std::max(fLargestIndex, n);
        TCTreeDatabase::ReadRecordInRange(n, fileNo, key, lockMode, position, record, pattern);
    }
    int32_t IndexOfRecord(int16_t fileNo, const TKeySpec& findKey, void* record, const TKeySpec& orderKey) override
    {
        // Counts the calls, not the keys. The test expects none at all, since finding a record's
        // index this way starts at the first key of the file.
        ++fCountsFromFirstKey;
        return TCTreeDatabase::IndexOfRecord(fileNo, findKey, record, orderKey);
    }
};

// Reading a group's rows by position passes over that group's rows only,
// however many records sort before them: counting from the file's first
// key made walking every owner's rows (an entry's split lines when they
// are deleted) grow with the square of the file.
TEST_F(EntityLists, ReadingASubListByPositionPassesOverItsOwnRowsOnly)
{
    // Adds 400 fruits to group 1, which already has two, so group 2 now begins at row 403 of the
    // group index. Any read that counts from the start of the file shows up as a large index.
    for (int32_t id = 100; id < 500; ++id) {
        const std::string name = "davor" + std::to_string(id);
        AddFruit({id, name.c_str(), 1});
    }
    TKeyCountingDatabase counting;
    TCTreeDatabase* const real = gCurrentDatabase;
    // Puts the real database back even when an assertion leaves the test early, and TearDown finds
    // it in place. The list is declared after this and so is destroyed while the counting database
    // is still the current one.
    struct Restore {
        TCTreeDatabase* database;
        ~Restore() { gCurrentDatabase = database; }
    } restore{real};
    gCurrentDatabase = &counting;

    Owned<TGroupList> list(new TGroupList());
    list->InitSubEntityList(kFruit, nullptr, true, true, false, kFruitFile, kFruitFile, kByGroup);
    list->SetGroup(2);
    EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"pflaume", "birne", "kirsche"}));
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TEntity* fruit = list->GetEntity(i, 0);
        ASSERT_NE(fruit, nullptr);
        ids.push_back(fruit->GetID());
        ReleaseEntity(fruit);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(list->GetEntity(4, 0), nullptr) << "past the group's last row is no row";

    // A row deleted between two reads: the next read counts the range anew.
    std::array<uint8_t, kFruitImage> image{};
    // The record to delete is found by its id key, so no other field has to be filled in. As it
    // goes past the entities, the list gets no word of the change.
    PutInt(image.data(), 2, 3);
    counting.DeleteRecord(kFruitFile, kByID, image.data());
    EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"pflaume", "kirsche"}));

    // The highest index asked for is the 4 of the read past the end, counted within the group. A
    // position in the whole file would be above 402.
    EXPECT_LE(counting.fLargestIndex, 4) << "no read counts the 402 records of group 1";
    EXPECT_EQ(counting.fCountsFromFirstKey, 0);
}

TEST(ReferenceArray, IdsByIndex)
{
    Owned<TReferenceArray> ids(new TReferenceArray());
    ids->InitReferenceArray();
    EXPECT_EQ(ids->AddID(30, false), 1);
    EXPECT_EQ(ids->AddID(10, false), 2);
    EXPECT_EQ(ids->AddID(30, false), 1) << "an id already there answers its index";
    EXPECT_EQ(ids->AddID(30, true), 3);
    // Index 1 is the front, so 30, 10, 30 becomes 20, 30, 10, 30 and the first 30 moves from 1 to
    // 2.
    ids->InsertAt(1, 20);
    EXPECT_EQ(ids->GetSize(), 4);
    EXPECT_EQ(ids->IndexOfID(0), 0);
    EXPECT_EQ(ids->IndexOfID(99), 0);
    EXPECT_EQ(ids->IndexOfID(30), 2);
    auto is30 = [](int32_t id, int32_t, void*) { return id == 30; };
    // The last argument gives the direction: forwards the first 30 is at 2, backwards it is at 4.
    // Either way the index counts from the front.
    EXPECT_EQ(ids->FirstThat(is30, nullptr, true), 2);
    EXPECT_EQ(ids->FirstThat(is30, nullptr, false), 4);
    // Exchanges 20 at index 1 with 10 at index 3, leaving both entries of 30 in place.
    ids->Swap(1, 3);
    std::vector<int32_t> all;
    ids->Each([](int32_t id, void* v) { static_cast<std::vector<int32_t>*>(v)->push_back(id); }, &all);
    EXPECT_EQ(all, (std::vector<int32_t>{10, 30, 20, 30}));
}

} // namespace entitylisttest
