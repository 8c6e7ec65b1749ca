// The record operations: their edge cases as one table, and random
// sequences of every operation against a model kept by the test itself.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "StoreTestSchema.h"

using namespace storetest;

namespace {

// Lets the tests see whether a positional read stepped from the cache (the
// buffer holding the key flips) or started from the first key.
class CacheProbe : public TCTreeDatabase {
public:
    // 0 means that no position is cached; the cases below expect that after a failed positional
    // read and after a write.
    int32_t CacheIndex() const { return fCacheIndex; }
    bool InBuffer3() const { return fCacheInBuffer3; }
};

// The first number is added to the file number to give the key, so 1 means key 11 and 3 means key
// 13. The second is the prefix length in key bytes: 4 covers the whole id, 2 the group alone, and
// 0 leaves the key unrestricted.
constexpr TKeySpec kById{1, 4, 0, true};
constexpr TKeySpec kByGroup{3, 2, 0, true};
constexpr TKeySpec kAllById{1, 0, 0, false};

// The destructor's body frees the database while the session is still running. The members then go
// in reverse order, so the store stops before the folder object does; the declaration order has to
// stay as it is.
struct Fixture {
    testfiles::TempFolder folder;
    StoreSession session{folder.File("Data.db")};
    CacheProbe* database = new CacheProbe();

    Fixture()
    {
        // Groups: 1 holds ids 1-3, 2 holds 4-5, 3 holds 6.
        const uint16_t groups[] = {1, 1, 1, 2, 2, 3};
        // Mixed case on purpose of the order: folded, the names sort Anna, bert, carl, dora, Emil,
        // finn, while plain byte order would put Emil before bert.
        const char* names[] = {"carl", "Anna", "bert", "dora", "Emil", "finn"};
        for (uint32_t id = 1; id <= 6; ++id)
            Add(MakeRecord(id, names[id - 1], groups[id - 1], id * 10));
    }
    ~Fixture() { database->Free(); }

    void Add(const Record& record)
    {
        int32_t position = 0;
        database->AddRecord(kFile, position, record.data());
    }
    // With the default key, row n is id n as long as the ids run from 1 without a gap. A failing
    // read throws, so no id is made from an unfilled record.
    uint32_t ReadAt(int32_t n, const TKeySpec& key = kAllById)
    {
        Record record{};
        int32_t position = 0;
        database->ReadRecordAtIndex(n, kFile, key, 0, position, record.data());
        return IdOf(record.data());
    }
};

struct Visit {
    std::vector<uint32_t> ids;
    size_t stopAfter = SIZE_MAX;
};

// Compares after adding, so a limit of 3 answers true, true, false and the walk ends with three
// ids. A limit of 0 would still take one.
bool Collect(void* record, int16_t, void* context)
{
    auto* visit = static_cast<Visit*>(context);
    visit->ids.push_back(IdOf(static_cast<uint8_t*>(record)));
    return visit->ids.size() < visit->stopAfter;
}

using Ids = std::vector<uint32_t>;

// Each case gets a fixture of its own, so it may change the records freely. Failures it expects
// must be caught inside it; one that gets out counts as unexpected.
struct EdgeCase {
    const char* name;
    std::function<void(Fixture&)> run;
};

const EdgeCase kEdgeCases[] = {
    {"positional reads 1, 2, 3 step from the cache; 3 after 5 starts again",
     [](Fixture& f) {
         // A start from the first key is expected to leave the flag true, whatever the row: 1
         // here, and 3 after 5 further down. A step from the cache flips it, so 1, 2, 3 give true,
         // false, true.
         EXPECT_EQ(f.ReadAt(1), 1u);
         EXPECT_TRUE(f.database->InBuffer3());
         EXPECT_EQ(f.ReadAt(2), 2u);
         EXPECT_FALSE(f.database->InBuffer3()) << "2 did not step from 1";
         EXPECT_EQ(f.ReadAt(3), 3u);
         EXPECT_TRUE(f.database->InBuffer3()) << "3 did not step from 2";
         EXPECT_EQ(f.ReadAt(3), 3u);
         EXPECT_EQ(f.ReadAt(5), 5u);
         EXPECT_FALSE(f.database->InBuffer3());
         EXPECT_EQ(f.ReadAt(3), 3u);
         EXPECT_TRUE(f.database->InBuffer3()) << "3 after 5 did not start from the first key";
         // Another key starts again too: by group and name.
         EXPECT_EQ(f.ReadAt(1, TKeySpec{3, 0, 0, false}), 2u);
         // Key 13 sorts by group first, so its rows begin with Anna (2), bert (3) and carl (1).
         EXPECT_EQ(f.ReadAt(2, TKeySpec{3, 0, 0, false}), 3u);
     }},
    {"long positional skips, from the first key and from a walk, land where single steps do",
     [](Fixture& f) {
         // Ids 7 to 300 named so that the name order runs against the ids.
         for (uint32_t id = 7; id <= 300; ++id)
             f.Add(MakeRecord(id, "n" + std::to_string(1000 - id), 4));
         // The list mixes jumps ahead, such as 67 to 200, with jumps back, such as 200 to 130. The
         // ids have no gap, so row n must be id n.
         for (const int32_t n : {1, 66, 67, 200, 130, 65, 300}) {
             SCOPED_TRACE(n);
             EXPECT_EQ(f.ReadAt(n), uint32_t(n));
         }
         // Anna, bert, carl, dora, Emil, finn, then n700 (id 300) onwards.
         const TKeySpec byName{2, 0, 0, false};
         // The numbers in the names have three digits, from n993 for id 7 down to n700 for id 300,
         // so text order is number order. From row 7 on, row n holds id 307 - n: row 90 is 217.
         for (const auto& [n, id] : std::vector<std::pair<int32_t, uint32_t>>{
                  {3, 1}, {7, 300}, {90, 217}, {91, 216}, {300, 7}, {72, 235}}) {
             SCOPED_TRACE(n);
             EXPECT_EQ(f.ReadAt(n, byName), id);
         }
         for (const int32_t beyond : {301, 302, 400}) {
             // Fills the cache first, so the failing read has a position to go on from and the 0
             // checked afterwards shows that it was emptied.
             f.ReadAt(100);
             EXPECT_EQ(FailureOf([&] { f.ReadAt(beyond); }).error, kStoreKeyNotFound) << beyond;
             EXPECT_EQ(f.database->CacheIndex(), 0);
         }
         EXPECT_EQ(f.ReadAt(250), 250u);
     }},
    {"positional read 0 and past the last fail with 101, and empty the cache",
     [](Fixture& f) {
         // Gives the cache a position before the reads that fail. With six records, rows 0 and 7
         // are the nearest ones outside.
         f.ReadAt(2);
         EXPECT_EQ(FailureOf([&] { f.ReadAt(0); }).error, kStoreKeyNotFound);
         const TMAException past = FailureOf([&] { f.ReadAt(7); });
         EXPECT_EQ(past.error, kStoreKeyNotFound);
         EXPECT_EQ(past.message, DatabaseErrorMessage);
         EXPECT_EQ(f.database->CacheIndex(), 0);
         EXPECT_EQ(f.ReadAt(6), 6u);
     }},
    {"after a write positional reads start from the first key",
     [](Fixture& f) {
         f.ReadAt(1);
         f.ReadAt(2);
         // Id 0 sorts before all others and moves each row up by one, so row 3 is now id 2.
         // Stepping on from the cached row 2, which was id 2, would have given id 3.
         f.Add(MakeRecord(0, "zero", 9));
         EXPECT_EQ(f.database->CacheIndex(), 0);
         EXPECT_EQ(f.ReadAt(3), 2u);
         EXPECT_TRUE(f.database->InBuffer3());
     }},
    {"an exact prefix walk visits the prefix alone; without exact it runs on",
     [](Fixture& f) {
         Record group = MakeRecord(0, "", 1);
         // The pattern is built afresh before each walk, so no walk depends on what the one before
         // left in it.
         Visit exact;
         f.database->SearchGreaterEqual(kFile, kByGroup, 0, group.data(), false, Collect, &exact);
         EXPECT_EQ(exact.ids, (Ids{2, 3, 1})); // Anna, bert, carl: folded names
         Visit onwards;
         group = MakeRecord(0, "", 2);
         // Same prefix but not exact: the walk starts at group 2 with ids 4 and 5 and goes on into
         // group 3, where it finds 6.
         f.database->SearchGreaterEqual(kFile, TKeySpec{3, 2, 0, false}, 0, group.data(), false, Collect, &onwards);
         EXPECT_EQ(onwards.ids, (Ids{4, 5, 6}));
         Visit backwards;
         group = MakeRecord(0, "", 2);
         f.database->SearchLessEqual(kFile, kByGroup, 0, group.data(), true, Collect, &backwards);
         EXPECT_EQ(backwards.ids, (Ids{5, 4}));
         Visit none;
         // No record has group 7, and the walk ends without a call and without a failure, unlike a
         // read by key.
         group = MakeRecord(0, "", 7);
         f.database->SearchGreaterEqual(kFile, kByGroup, 0, group.data(), false, Collect, &none);
         EXPECT_TRUE(none.ids.empty());
     }},
    {"prefix length 0 counts every entry of each index",
     [](Fixture& f) {
         // Id, name and group match no stored record. With prefix length 0 none of them may
         // matter, so each index still counts 6.
         const Record any = MakeRecord(77, "zz", 5);
         for (int16_t offset : {1, 2, 3})
             EXPECT_EQ(f.database->CountMatching(kFile, TKeySpec{offset, 0, 0, false}, any.data()), 6) << offset;
         EXPECT_EQ(f.database->RecordCount(kFile), 6);
         // Group 1 has three records. The range from group 2 to 3 takes in both ends, which gives
         // ids 4, 5 and 6.
         EXPECT_EQ(f.database->CountMatching(kFile, kByGroup, MakeRecord(0, "", 1).data()), 3);
         EXPECT_EQ(f.database->CountBetween(kFile, kByGroup, MakeRecord(0, "", 2).data(), MakeRecord(0, "", 3).data()),
                   3);
     }},
    {"IndexOfRecord answers the row in another key's order, 0 past the last key",
     [](Fixture& f) {
         // Id 1 is carl, the third row by group and name. Id 4 is dora, the fourth row by name.
         Record find = MakeRecord(1, "", 0);
         EXPECT_EQ(f.database->IndexOfRecord(kFile, kById, find.data(), TKeySpec{3, 0, 0, false}), 3);
         find = MakeRecord(4, "", 0);
         EXPECT_EQ(f.database->IndexOfRecord(kFile, kById, find.data(), TKeySpec{2, 0, 0, false}), 4);
         find = MakeRecord(99, "", 0);
         EXPECT_EQ(f.database->IndexOfRecord(kFile, kById, find.data(), kAllById), 0);
         // Without exact the search may settle for a later id, but none follows 99, so the answer
         // is 0 here too and no failure is raised.
         find = MakeRecord(99, "", 0);
         EXPECT_EQ(f.database->IndexOfRecord(kFile, TKeySpec{1, 4, 0, false}, find.data(), kAllById), 0);
     }},
    {"DeleteAllRecords empties the file and does nothing on an empty one",
     [](Fixture& f) {
         f.database->DeleteAllRecords(kFile);
         EXPECT_EQ(f.database->RecordCount(kFile), 0);
         // The entries of the other indexes have to go with the records, so the name index is
         // checked as well. The second delete then meets an empty file and must not fail.
         EXPECT_EQ(f.session.Store().EntryCount(kNameKey), 0);
         f.database->DeleteAllRecords(kFile);
         EXPECT_EQ(f.database->RecordCount(kFile), 0);
     }},
    {"a nested-safe walk whose procedure rewrites, adds and deletes neither skips nor repeats",
     [](Fixture& f) {
         struct Edits {
             Fixture* fixture;
             // A multiset, so that a record visited twice shows up twice.
             std::multiset<uint32_t> seen;
         } edits{&f, {}};
         // Captures nothing and gets its state through the context pointer, which lets it be
         // passed like the plain function Collect.
         auto edit = [](void* record, int16_t, void* context) {
             auto* e = static_cast<Edits*>(context);
             const uint32_t id = IdOf(static_cast<uint8_t*>(record));
             e->seen.insert(id);
             TCTreeDatabase& db = *e->fixture->database;
             // The current record changes its name and group (keys of the
             // other indexes), one record behind the walk is added, and
             // one ahead (id 5) or behind (id 1) goes.
             Record buffer = MakeRecord(id, "", 0);
             const Record changed = MakeRecord(id, "zzzzzz", uint16_t(90 + id), id);
             // The id stays the same, so the record keeps its place in the index being walked
             // while its name and group keys move.
             db.RewriteRecord(kFile, kById, buffer.data(), changed.data());
             // Done while the walk stands on 3: id 0 comes in behind it and must not be visited, 5
             // goes before it is reached, and 1 goes after its visit. That leaves 1, 2, 3, 4 and 6
             // as the ids seen.
             if (id == 3) {
                 e->fixture->Add(MakeRecord(0, "new", 1));
                 Record gone = MakeRecord(5, "", 0);
                 db.DeleteRecord(kFile, kById, gone.data());
                 gone = MakeRecord(1, "", 0);
                 db.DeleteRecord(kFile, kById, gone.data());
             }
             return true;
         };
         Record record{};
         f.database->EachRecord(kFile, kAllById, 0, record.data(), true, edit, &edits);
         EXPECT_EQ(edits.seen, (std::multiset<uint32_t>{1, 2, 3, 4, 6}));
     }},
    {"a range without records calls nothing; a missing key fails with the store's code",
     [](Fixture& f) {
         Record low = MakeRecord(0, "", 4), high = MakeRecord(0, "", 8);
         Visit range;
         f.database->EachInRange(low.data(), high.data(), kFile, kByGroup, 0, false, Collect, &range);
         EXPECT_TRUE(range.ids.empty());
         // Groups 2 to 8 hold ids 4, 5 and 6, and the backward walk gives them in reverse. `range`
         // can be used again because the first walk left it empty.
         low = MakeRecord(0, "", 2);
         f.database->EachInRangeBackward(low.data(), high.data(), kFile, kByGroup, 0, false, Collect, &range);
         EXPECT_EQ(range.ids, (Ids{6, 5, 4}));
         Record missing = MakeRecord(42, "", 0);
         // Starts at 0, so the -1 expected below must have been stored by the failing read.
         int32_t position = 0;
         const TMAException failure =
             FailureOf([&] { f.database->ReadRecord(kFile, kById, 0, position, missing.data()); });
         EXPECT_EQ(failure.error, kStoreKeyNotFound);
         EXPECT_EQ(failure.message, DatabaseErrorMessage);
         EXPECT_EQ(position, -1);
     }},
};

TEST(RecordOperations, EdgeCases)
{
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        ASSERT_EQ(fixture.session.Result(), kStoreOK);
        // Anything thrown is turned into a failure under the case's name, and the loop goes on
        // with the next case.
        const TMAException failure = FailureOf([&] { c.run(fixture); });
        EXPECT_EQ(failure.error, -1) << "unexpected failure";
    }
}

// ---------------------------------------------------------------------------
// The model: every stored record by id with its position, and each index
// as the ordered list the tests' own key builder makes of it.

struct ModelRecord {
    Record image;
    // Kept because the name key ends in the position: the model can't build that key from the
    // image alone.
    int32_t position;
};

class Model {
public:
    std::map<uint32_t, ModelRecord> records;

    // (key, id) in key order.
    std::vector<std::pair<Key, uint32_t>> Order(int16_t keyNo) const
    {
        std::vector<std::pair<Key, uint32_t>> order;
        for (const auto& [id, record] : records)
            order.emplace_back(ModelKey(keyNo, record.image.data(), record.position), id);
        std::sort(order.begin(), order.end());
        return order;
    }
    const Record& Image(uint32_t id) const { return records.at(id).image; }
};

// Belongs to the caller, so the file and the model are still there after RunModel has returned and
// its session has stopped the store. `folder` has to stand before `path`, which is made from it.
struct ModelRun {
    testfiles::TempFolder folder;
    std::string path = folder.File("Model.db");
    Model model;
};

// Three letters in both cases make equal folded names frequent: "aB" and "Ab" give the same name
// bytes, which puts the duplicates of key 12 to work.
constexpr const char* kAlphabet = "aAbBcC";

Record RandomRecord(std::mt19937& random, uint32_t id)
{
    std::string name;
    // From 1 to 6 letters, the width of the name field; a shorter name leaves zero bytes behind
    // it.
    const size_t length = 1 + random() % 6;
    for (size_t i = 0; i < length; ++i)
        name += kAlphabet[random() % 6];
    return MakeRecord(id, name, uint16_t(random() % 4), uint32_t(random()));
}

// Runs `steps` random operations and compares every answer with the model.
void RunModel(uint32_t seed, int steps, ModelRun& run)
{
    std::mt19937 random(seed);
    StoreSession session(run.path);
    ASSERT_EQ(session.Result(), kStoreOK);
    TKeyedStore& store = session.Store();
    Database database = NewDatabase();
    TCTreeDatabase& db = *database;
    Model& model = run.model;
    const int16_t offsets[] = {1, 2, 3};

    auto randomKey = [&](bool exact) {
        const int16_t offset = offsets[random() % 3];
        // The model key's size sets the limit: 4 bytes for key 11, 10 for key 12 and 12 for key
        // 13. The prefix runs from 0 up to that length, so on key 12 it can reach into the
        // position bytes.
        const int16_t length = int16_t(ModelKey(int16_t(kFile + offset), Record{}.data(), 0).size());
        return TKeySpec{offset, int16_t(random() % (length + 1)), 0, exact};
    };
    // Ids come from 0 to 59, here and in the operations, so that hits and misses are both common.
    auto randomProbe = [&] { return RandomRecord(random, uint32_t(random() % 60)); };
    // The first entry at or after the low bound, as an index into the order.
    auto lowerBound = [](const auto& order, const Key& low) {
        // Id 0 is the lowest there is, so an entry whose key equals the bound is not passed over.
        return std::lower_bound(order.begin(), order.end(), std::make_pair(low, uint32_t(0))) - order.begin();
    };
    // The exact check compares the found record's key built as a bound is,
    // with position 0.
    auto prefixEqual = [&](int16_t keyNo, uint32_t id, const Key& low, int16_t length) {
        // Both keys are built with position 0. A prefix of 10 on key 12 therefore compares the
        // name and four zero bytes, and matches whatever position the record really has.
        const Key found = ModelKey(keyNo, model.Image(id).data(), 0);
        return std::equal(found.begin(), found.begin() + length, low.begin());
    };
    // The row of the last positional read that worked, or 0 when the next one has no run to carry
    // on.
    int32_t lastIndex = 0;

    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        const int operation = int(random() % 17);
        int32_t position = 0;
        switch (operation) {
        case 0:
        case 1:
        case 2: { // add
            const uint32_t id = uint32_t(random() % 60);
            const Record record = RandomRecord(random, id);
            const TMAException failure = FailureOf([&] { db.AddRecord(kFile, position, record.data()); });
            if (model.records.count(id) != 0) {
                ASSERT_EQ(failure.error, kStoreDuplicateKey);
            } else {
                ASSERT_EQ(failure.error, -1);
                // Asked right after the add, while the store's current record is still the new
                // one.
                model.records[id] = {record, store.CurrentPosition(kFile)};
            }
            break;
        }
        case 3: { // rewrite, sometimes onto another id
            const uint32_t id = uint32_t(random() % 60);
            const uint32_t newId = random() % 4 == 0 ? uint32_t(random() % 60) : id;
            Record buffer = MakeRecord(id, "", 0);
            const Record record = RandomRecord(random, newId);
            const TMAException failure = FailureOf([&] { db.RewriteRecord(kFile, kById, buffer.data(), record.data()); });
            // The missing record is checked before the duplicate: if the old id is absent, the
            // answer is \"not found\" even when the new id is taken.
            if (model.records.count(id) == 0) {
                ASSERT_EQ(failure.error, kStoreKeyNotFound);
            } else if (newId != id && model.records.count(newId) != 0) {
                ASSERT_EQ(failure.error, kStoreDuplicateKey);
            } else {
                ASSERT_EQ(failure.error, -1);
                // A rewrite keeps the record's position. The old entry has to go before the new
                // one is stored, or a rewrite that keeps its id would be erased from the model.
                const int32_t kept = model.records[id].position;
                model.records.erase(id);
                model.records[newId] = {record, kept};
            }
            break;
        }
        case 4: { // delete
            const uint32_t id = uint32_t(random() % 60);
            Record buffer = MakeRecord(id, "", 0);
            const TMAException failure = FailureOf([&] { db.DeleteRecord(kFile, kById, buffer.data()); });
            // erase answers how many records it took out, so the model is changed and the expected
            // result chosen in one step.
            ASSERT_EQ(failure.error, model.records.erase(id) != 0 ? -1 : kStoreKeyNotFound);
            break;
        }
        case 5: { // read by key
            const TKeySpec key = randomKey(random() % 2 == 0);
            const int16_t keyNo = int16_t(kFile + key.indexOffset);
            Record record = randomProbe();
            const Key low = ModelBound(keyNo, record.data(), key.prefixLength, false);
            const auto order = model.Order(keyNo);
            const auto at = lowerBound(order, low);
            const TMAException failure = FailureOf([&] { db.ReadRecord(kFile, key, 0, position, record.data()); });
            // Without exact, the first entry at or after the bound is the answer even if its
            // prefix differs. `record` is the probe before the call and the record found after it.
            if (at == ptrdiff_t(order.size()) ||
                (key.exact && !prefixEqual(keyNo, order[size_t(at)].second, low, key.prefixLength))) {
                ASSERT_EQ(failure.error, kStoreKeyNotFound);
            } else {
                ASSERT_EQ(failure.error, -1);
                ASSERT_EQ(record, model.Image(order[size_t(at)].second));
            }
            break;
        }
        case 6: { // positional reads, often in a run
            const TKeySpec key{offsets[random() % 3], 0, 0, false};
            const auto order = model.Order(int16_t(kFile + key.indexOffset));
            // Two times in three this carries on from the last row. Otherwise it picks from 0 to
            // one past the end: with 10 records 0 to 11, where 0 and 11 must fail.
            const int32_t n = random() % 3 != 0 ? lastIndex + 1 : int32_t(random() % (order.size() + 2));
            Record record{};
            const TMAException failure =
                FailureOf([&] { db.ReadRecordAtIndex(n, kFile, key, 0, position, record.data()); });
            if (n < 1 || size_t(n) > order.size()) {
                ASSERT_EQ(failure.error, kStoreKeyNotFound);
                lastIndex = 0;
            } else {
                ASSERT_EQ(failure.error, -1);
                ASSERT_EQ(record, model.Image(order[size_t(n - 1)].second)) << "n " << n;
                lastIndex = n;
            }
            break;
        }
        case 7: { // ordinal in another order
            const TKeySpec find = randomKey(random() % 2 == 0);
            const TKeySpec orderKey{offsets[random() % 3], 0, 0, false};
            const int16_t findNo = int16_t(kFile + find.indexOffset);
            Record record = randomProbe();
            const Key low = ModelBound(findNo, record.data(), find.prefixLength, false);
            const auto findOrder = model.Order(findNo);
            const auto at = lowerBound(findOrder, low);
            // Stays 0 when the search finds nothing; IndexOfRecord is expected to return that and
            // not to throw.
            int32_t expected = 0;
            if (at != ptrdiff_t(findOrder.size()) &&
                (!find.exact || prefixEqual(findNo, findOrder[size_t(at)].second, low, find.prefixLength))) {
                const uint32_t id = findOrder[size_t(at)].second;
                const auto order = model.Order(int16_t(kFile + orderKey.indexOffset));
                for (size_t i = 0; i < order.size(); ++i)
                    if (order[i].second == id)
                        expected = int32_t(i + 1);
            }
            ASSERT_EQ(db.IndexOfRecord(kFile, find, record.data(), orderKey), expected);
            break;
        }
        case 8: { // counts
            const TKeySpec key = randomKey(false);
            const int16_t keyNo = int16_t(kFile + key.indexOffset);
            // Half the time both ends are the same record. When the low key sorts after the high
            // one, no entry fits and the expected count is 0.
            const Record low = randomProbe(), high = random() % 2 == 0 ? low : randomProbe();
            const Key lowKey = ModelBound(keyNo, low.data(), key.prefixLength, false);
            const Key highKey = ModelBound(keyNo, high.data(), key.prefixLength, true);
            int32_t expected = 0;
            for (const auto& entry : model.Order(keyNo))
                expected += entry.first >= lowKey && entry.first <= highKey;
            ASSERT_EQ(db.CountBetween(kFile, key, low.data(), high.data()), expected);
            // CountMatching takes one record, so both bounds come from `low`. On key 12 with the
            // full length these are the name followed by 00 00 00 00 and by FF FF FF FF, which
            // takes in all its duplicates.
            const Key lowTop = ModelBound(keyNo, low.data(), key.prefixLength, true);
            int32_t matching = 0;
            for (const auto& entry : model.Order(keyNo))
                matching += entry.first >= lowKey && entry.first <= lowTop;
            ASSERT_EQ(db.CountMatching(kFile, key, low.data()), matching);
            ASSERT_EQ(db.RecordCount(kFile), int32_t(model.records.size()));
            break;
        }
        case 9:
        case 10: { // walks of a whole key, a prefix or a range, either way
            const TKeySpec key = randomKey(random() % 2 == 0);
            const int16_t keyNo = int16_t(kFile + key.indexOffset);
            const bool forward = random() % 2 == 0;
            const bool nested = random() % 2 == 0;
            const int kind = int(random() % 3);
            Visit visit;
            // One walk in three stops early, after 1 to 5 records; the others run to their end.
            visit.stopAfter = random() % 3 == 0 ? 1 + random() % 5 : SIZE_MAX;
            Record low = randomProbe();
            const Record high = randomProbe();
            const auto order = model.Order(keyNo);
            std::vector<uint32_t> expected;
            bool fails = false;
            // A walk of the whole key must pay no heed to the random prefix length and exact flag
            // in `key`.
            if (kind == 0) {
                for (const auto& entry : order)
                    expected.push_back(entry.second);
                if (!forward)
                    std::reverse(expected.begin(), expected.end());
                Record record{};
                if (forward)
                    db.EachRecord(kFile, key, 0, record.data(), nested, Collect, &visit);
                else
                    db.EachRecordBackward(kFile, key, 0, record.data(), nested, Collect, &visit);
            } else if (kind == 1) {
                const Key lowKey = ModelBound(keyNo, low.data(), key.prefixLength, false);
                const Key highKey = ModelBound(keyNo, low.data(), key.prefixLength, true);
                for (const auto& entry : order) {
                    const bool inPrefix = entry.first >= lowKey && entry.first <= highKey;
                    // Without exact the walk is bounded on one side alone: forwards it runs from
                    // the low bound to the last entry, backwards from the high bound to the first.
                    // Exact closes the other side.
                    if (forward ? (entry.first >= lowKey && (!key.exact || inPrefix))
                                : (entry.first <= highKey && (!key.exact || inPrefix)))
                        expected.push_back(entry.second);
                }
                if (!forward)
                    std::reverse(expected.begin(), expected.end());
                if (forward)
                    db.SearchGreaterEqual(kFile, key, 0, low.data(), nested, Collect, &visit);
                else
                    db.SearchLessEqual(kFile, key, 0, low.data(), nested, Collect, &visit);
            } else {
                const Key lowKey = ModelBound(keyNo, low.data(), key.prefixLength, false);
                const Key highKey = ModelBound(keyNo, high.data(), key.prefixLength, true);
                for (const auto& entry : order)
                    if (entry.first >= lowKey && entry.first <= highKey)
                        expected.push_back(entry.second);
                if (!forward)
                    std::reverse(expected.begin(), expected.end());
                // A range may be empty or have its ends the wrong way round; it must then call
                // nothing and raise no failure.
                const TMAException failure = FailureOf([&] {
                    if (forward)
                        db.EachInRange(low.data(), high.data(), kFile, key, 0, nested, Collect, &visit);
                    else
                        db.EachInRangeBackward(low.data(), high.data(), kFile, key, 0, nested, Collect, &visit);
                });
                fails = failure.error != -1;
            }
            ASSERT_FALSE(fails);
            // Collect ends the walk at its limit, so the expected list is cut to the same length:
            // with 10 entries and a limit of 3, three remain.
            if (expected.size() > visit.stopAfter)
                expected.resize(visit.stopAfter);
            ASSERT_EQ(visit.ids, expected) << "kind " << kind << (forward ? " forwards" : " backwards");
            break;
        }
        case 11: { // steps
            const TKeySpec key{offsets[random() % 3], 0, 0, false};
            const auto order = model.Order(int16_t(kFile + key.indexOffset));
            const bool forward = random() % 2 == 0;
            Record record{};
            std::vector<uint32_t> seen;
            bool more = forward ? db.ReadFirst(kFile, key, record.data(), position)
                                : db.LastRecord(kFile, key, record.data(), position);
            // The step calls get the same record and position back each time, so neither may be
            // changed inside the loop. At the end the position is -1, which holds for an empty
            // file too, where the first call already answers false.
            while (more) {
                seen.push_back(IdOf(record.data()));
                more = forward ? db.ReadNext(kFile, key, record.data(), position)
                               : db.ReadPrevious(kFile, key, record.data(), position);
            }
            std::vector<uint32_t> expected;
            for (const auto& entry : order)
                expected.push_back(entry.second);
            if (!forward)
                std::reverse(expected.begin(), expected.end());
            ASSERT_EQ(seen, expected);
            ASSERT_EQ(position, -1);
            break;
        }
        case 12:
        case 13: { // searches with a test
            const TKeySpec key = randomKey(random() % 2 == 0);
            const int16_t keyNo = int16_t(kFile + key.indexOffset);
            const bool forward = random() % 2 == 0;
            Record record = randomProbe();
            const Key lowKey = ModelBound(keyNo, record.data(), key.prefixLength, false);
            const Key highKey = ModelBound(keyNo, record.data(), key.prefixLength, true);
            auto order = model.Order(keyNo);
            if (!forward)
                std::reverse(order.begin(), order.end());
            // The payload is random, so about half the records pass and the search often has to go
            // on beyond its first entry.
            auto odd = [](const void* r, void*) { return PayloadOf(static_cast<const uint8_t*>(r)) % 2 == 1; };
            std::optional<uint32_t> expected;
            for (const auto& entry : order) {
                const bool started = forward ? entry.first >= lowKey : entry.first <= highKey;
                const bool inPrefix = entry.first >= lowKey && entry.first <= highKey;
                // Skips and does not stop, because entries before the start of the walk come first
                // in `order`.
                if (!started || (key.exact && !inPrefix))
                    continue;
                if (PayloadOf(model.Image(entry.second).data()) % 2 == 1) {
                    expected = entry.second;
                    break;
                }
            }
            const bool found = forward ? db.SearchByKey(record.data(), kFile, key, 0, position, odd, nullptr)
                                       : db.SearchByKeyBackward(record.data(), kFile, key, 0, position, odd, nullptr);
            ASSERT_EQ(found, expected.has_value());
            if (found)
                ASSERT_EQ(record, model.Image(*expected));
            break;
        }
        case 14: { // positional read checked against a pattern
            const TKeySpec key{3, 2, 0, true};
            const auto order = model.Order(kGroupKey);
            // Leaves before the remainder below would divide by zero.
            if (order.empty())
                break;
            const int32_t n = int32_t(1 + random() % order.size());
            const Record pattern = MakeRecord(0, "", uint16_t(random() % 4));
            Record record{};
            const TMAException failure = FailureOf(
                [&] { db.ReadRecordAtIndexMatching(n, kFile, key, 0, position, record.data(), pattern.data()); });
            // Row n counts over the whole of key 13 and not within the pattern's group. As n is in
            // range, a differing group is the one reason expected for a failure.
            const Record& image = model.Image(order[size_t(n - 1)].second);
            ASSERT_EQ(failure.error, image[12] == pattern[12] && image[13] == pattern[13] ? -1 : kStoreKeyNotFound);
            lastIndex = 0;
            break;
        }
        case 15: { // deleting a group
            // Carried out one time in four, as it can take out about a quarter of the records at
            // once.
            if (random() % 4 != 0)
                break;
            Record group = MakeRecord(0, "", uint16_t(random() % 4));
            // Called without FailureOf: a group with no records must not raise a failure.
            db.DeleteRecordsByKey(kFile, kByGroup, true, group.data());
            std::erase_if(model.records, [&](const auto& entry) {
                return entry.second.image[12] == group[12] && entry.second.image[13] == group[13];
            });
            break;
        }
        case 16: { // everything, rarely
            // One in 40 of one operation in 17 is about one step in 680, so the file has time to
            // fill up in between.
            if (random() % 40 != 0)
                break;
            db.DeleteAllRecords(kFile);
            model.records.clear();
            break;
        }
        }
        // Any other operation ends the run, so the next one begins again at row 1.
        if (operation != 6)
            lastIndex = 0;
    }
    // The store's indexes hold exactly the model's keys.
    for (int16_t keyNo : {kIdKey, kNameKey, kGroupKey}) {
        const auto order = model.Order(keyNo);
        ASSERT_EQ(store.EntryCount(keyNo), int32_t(order.size()));
        int32_t reached = 0;
        std::vector<uint8_t> key(kKeyBufferSize);
        // The length is 0 when there is no key, so an empty index skips the loop and still meets
        // the check after it.
        size_t length = store.FirstKey(keyNo, key, reached);
        for (const auto& entry : order) {
            ASSERT_EQ(Key(key.begin(), key.begin() + ptrdiff_t(length)), entry.first);
            std::vector<uint8_t> next(kKeyBufferSize);
            // The next key goes into a buffer of its own, because the current key is the call's
            // input. After the last entry the length comes back as 0, which shows that the index
            // holds nothing more.
            length = store.SkipKeys(keyNo, 1, {key.data(), length}, next, reached);
            key = next;
        }
        ASSERT_EQ(length, 0u);
    }
}

// One seed a case, so that each stays short under the sanitizers.
class RandomSequences : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomSequences, AgreeWithTheModel)
{
    ModelRun run;
    // A failed ASSERT leaves RunModel alone, not the test that called it; here nothing follows
    // that could build on a broken run.
    RunModel(GetParam(), 1500, run);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSequences, ::testing::Values(1u, 2u, 3u, 4u));

// Debian's sqlite3 program and Python's sqlite3 module read the file the
// model run left: it is whole, its tables hold the store's counts, and the
// images are the ones written.
TEST(RecordOperations, OutsideReadersSeeWhatTheStoreWrote)
{
    if (!HaveSqlite3Program())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    ModelRun run;
    RunModel(11, 800, run);
    // Needed because a failed ASSERT inside RunModel returns here. Its session has ended by now,
    // so the other programs read a file that the store has let go.
    ASSERT_FALSE(HasFatalFailure());
    // A run may end just after everything was deleted, and the comparisons below would then say
    // nothing.
    ASSERT_FALSE(run.model.records.empty());
    EXPECT_EQ(Sqlite3(run.path, "PRAGMA integrity_check"), "ok");
    const std::string rows = std::to_string(run.model.records.size());
    EXPECT_EQ(Sqlite3(run.path, "SELECT count(*) FROM [d:Records]"), rows);
    // INDEXED BY makes SQLite refuse the statement if it can't use the named index, so the count
    // does come from that index. An error text would arrive as the answer and differ from the
    // number.
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(Sqlite3(run.path, "SELECT count(*) FROM [d:Records] INDEXED BY [k:Records:" + std::to_string(index) +
                                        "] WHERE k" + std::to_string(index) + " IS NOT NULL"),
                  rows);

    std::string expected;
    // The model is sorted by id but the query by position, so the images are put in position order
    // first. The pointers stay good as the model is not changed any more.
    std::map<int32_t, const Record*> byPosition;
    for (const auto& [id, record] : run.model.records)
        byPosition[record.position] = &record.image;
    for (const auto& [position, image] : byPosition) {
        expected += std::to_string(position) + " ";
        for (uint8_t byte : *image) {
            // Two digits and the closing zero. Lower case and the leading zero match what Python's
            // hex() prints, so byte 0A gives "0a".
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            expected += hex;
        }
        expected += "\n";
    }
    const std::string python =
        "/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
        "[print(p, i.hex()) for p, i in c.execute('SELECT pos, image FROM [d:Records] ORDER BY pos')]\" '" +
        run.path + "'";
    EXPECT_EQ(OutputOf(python), expected);
}

} // namespace
