/*
 * These tests check the untyped dynamic array and the typed lists built on it: storage growth,
 * sorted search, iterators that survive changes, ownership, sorting and the stream header. Indexes
 * count from 1, and a lookup that finds nothing answers 0. Most expectations come from a
 * std::vector changed in step with the list, or from tables of cases worked out by hand. Element
 * lifetimes are followed through small classes that write their name to a log when destroyed, so
 * both the number and the order of deletions show.
 */
#include "CDynamicArray_AC.h"
#include "TemplateList_AC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "MRefCountable_AC.h"

namespace CDynamicArray_AC_test {

namespace {

// Copies the list out in index order, so whole contents can be compared with a vector.
std::vector<int32_t> Values(const CSortedLongintList_AC& list)
{
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        out.push_back(list.GetLongAt(i));
    return out;
}

// A keyed record whose tag shows where an insertion landed.
struct Keyed {
    int32_t key;
    int32_t tag;
};

// Compares by key alone, so two records with equal keys count as equal and the tag can tell them
// apart afterwards.
class KeyedArray : public TemplateSortedArray_AC<Keyed> {
public:
    int16_t Compare(const Keyed& a, const Keyed& b) const override
    {
        // The difference of the two comparisons is -1, 0 or 1 and cannot overflow, unlike
        // subtracting the keys.
        return static_cast<int16_t>((a.key > b.key) - (a.key < b.key));
    }
};

// Writes its name to the log when destroyed. The log may be null, for objects whose end is of no
// interest, and otherwise must outlive the object.
struct Named {
    explicit Named(std::string n, std::vector<std::string>* log = nullptr) : name(std::move(n)), deaths(log) {}
    virtual ~Named()
    {
        if (deaths)
            deaths->push_back(name);
    }
    std::string name;
    std::vector<std::string>* deaths;
};

// The reference-counted counterpart of Named. Here the log is not optional, since the destructor
// writes to it unchecked.
struct Counted : MRefCountable_AC {
    Counted(std::string n, std::vector<std::string>* log) : name(std::move(n)), deaths(log) {}
    ~Counted() override { deaths->push_back(name); }
    std::string name;
    std::vector<std::string>* deaths;
};

} // namespace

TEST(CDynamicArray_AC, StorageGrowsAndShrinksInWholeBlocks)
{
    CLongintList_AC list;
    EXPECT_EQ(list.GetAllocatedCount(), 0);
    list.AddLong(1);
    // The default block is 8 elements, so the 1st, 9th and 17th additions each bring in a new
    // block: 8, 16, then 24 slots.
    EXPECT_EQ(list.GetAllocatedCount(), 8);
    for (int32_t v = 2; v <= 9; ++v)
        list.AddLong(v);
    EXPECT_EQ(list.GetAllocatedCount(), 16);
    for (int32_t v = 10; v <= 17; ++v)
        list.AddLong(v);
    EXPECT_EQ(list.GetAllocatedCount(), 24);

    // Going from 17 to 16 elements gives one block back.
    list.RemoveElementsAt(17, 1);
    EXPECT_EQ(list.GetAllocatedCount(), 16);
    list.RemoveElementsAt(2, 15);
    EXPECT_EQ(list.GetCount(), 1);
    // Spare room is not always returned: with a single element left, and even after RemoveAll, the
    // 16 slots remain for reuse.
    EXPECT_EQ(list.GetAllocatedCount(), 16);
    list.RemoveAll();
    EXPECT_EQ(list.GetAllocatedCount(), 16);

    // A negative block size releases the storage on RemoveAll.
    CLongintList_AC exact;
    // With this setting each addition allocates just what is needed, so two elements occupy two
    // slots.
    exact.SetBlockSize(-1);
    exact.AddLong(1);
    exact.AddLong(2);
    EXPECT_EQ(exact.GetAllocatedCount(), 2);
    exact.RemoveAll();
    EXPECT_EQ(exact.GetAllocatedCount(), 0);

    TemplateList_AC<Named> names;
    for (int i = 0; i < 9; ++i)
        names.Add(new Named("n"));
    EXPECT_EQ(names.GetAllocatedCount(), 16);
    // FreeAll deletes the elements and also gives up the storage, whereas RemoveAll above kept its
    // 16 slots with the default block size.
    names.FreeAll();
    EXPECT_EQ(names.GetCount(), 0);
    EXPECT_EQ(names.GetAllocatedCount(), 0);
}

// Thousands of elements in and out, the storage moving many times under
// them: every element keeps its value and place, an element inserted from
// the array itself arrives whole when the insertion moves the storage, and
// the allocated count keeps to whole blocks (exactly the count for a block
// size of 0 or less).
TEST(CDynamicArray_AC, LongRunsKeepTheirElementsAndWholeBlocks)
{
    // Sizes 8 and 3 test whole blocks, one a power of two and one not; 0 and -1 test the exact
    // fit.
    for (const int32_t blockSize : {8, 3, 0, -1}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        CLongintList_AC list;
        list.SetBlockSize(blockSize);
        std::vector<int32_t> expected;
        const auto allocatedFits = [&] {
            const int32_t count = list.GetCount();
            if (blockSize > 0)
                return list.GetAllocatedCount() % blockSize == 0 && list.GetAllocatedCount() >= count;
            return list.GetAllocatedCount() == count;
        };
        for (int32_t v = 1; v <= 5000; ++v) {
            if (v % 97 == 0) {
                // The last element again, at the front.
                list.InsertElementsAt(1, list.GetElementPtr(list.GetCount()), 1);
                expected.insert(expected.begin(), expected.back());
            }
            list.AddLong(v);
            expected.push_back(v);
            ASSERT_TRUE(allocatedFits()) << "after " << v;
        }
        if (blockSize > 0) {
            // Rounds up to whole blocks. The 5000 additions and 51 extra insertions make 5051
            // elements, which need 632 blocks of 8, or 5056 slots.
            const int32_t blocks = (list.GetCount() + blockSize - 1) / blockSize;
            EXPECT_EQ(list.GetAllocatedCount(), blocks * blockSize);
        }
        ASSERT_EQ(Values(list), expected);

        while (list.GetCount() > 5) {
            // Takes up to 61 elements from behind the first one, and the minimum makes the count
            // stop at exactly 5. Position 2 of the list is begin() + 1 of the vector.
            const int32_t n = std::min(list.GetCount() - 5, 61);
            list.RemoveElementsAt(2, n);
            expected.erase(expected.begin() + 1, expected.begin() + 1 + n);
            ASSERT_TRUE(allocatedFits()) << "at " << list.GetCount();
            // Comparing the whole list at each step would be slow, so only the last element is
            // checked here and the full contents after the loop.
            ASSERT_EQ(list.GetLongAt(list.GetCount()), expected.back());
        }
        EXPECT_EQ(Values(list), expected);
        // Grown again after the shrinking.
        for (int32_t v = 1; v <= 300; ++v) {
            // Negative values cannot be mistaken for the positive ones that survived the removals.
            list.AddLong(-v);
            expected.push_back(-v);
        }
        EXPECT_EQ(Values(list), expected);
        EXPECT_TRUE(allocatedFits());
    }
}

TEST(CDynamicArray_AC, SortedSearchAndInsertPositions)
{
    struct SearchCase {
        std::vector<int32_t> list;
        int32_t sought;
        bool found;
        int32_t index;
    };
    // On a miss the index is where the value would have to be inserted: seeking 4 in 1, 3, 5, 7
    // gives 3, seeking 9 in 1 to 8 gives 9, one past the end, and an empty list gives 1.
    const SearchCase searches[] = {
        {{}, 5, false, 1},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, false, 1},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 9, false, 9},
        {{1, 3, 5, 7}, 4, false, 3},
        {{1, 3, 5, 7}, 7, true, 4},
        {{1, 3, 5, 7}, 1, true, 1},
        {{-5, -1, 1}, 0, false, 3},
    };
    for (const SearchCase& c : searches) {
        CSortedLongintList_AC list;
        for (int32_t v : c.list)
            list.AddLong(v);
        // The callback is a plain function without captures, so the list and the sought value
        // reach it through the untyped pointer.
        struct Key {
            const CSortedLongintList_AC* list;
            int32_t sought;
        } key{&list, c.sought};
        int32_t index = -1;
        const bool found = list.Search(
            [](int32_t i, void* k) -> int16_t {
                auto* key = static_cast<Key*>(k);
                const int32_t e = key->list->GetLongAt(i);
                // The sign is that of sought minus element: positive sends the search on to higher
                // indexes, negative to lower ones.
                return static_cast<int16_t>((key->sought > e) - (key->sought < e));
            },
            &key, index);
        EXPECT_EQ(found, c.found) << "seeking " << c.sought;
        EXPECT_EQ(index, c.index) << "seeking " << c.sought;
    }

    // Where a new element equal to existing ones lands: in front of the equal
    // element the bisection meets, not after the run.
    struct InsertCase {
        std::vector<int32_t> keys;
        int32_t added;
        int32_t position;
    };
    // With 1, 2, 2, 2, 3 the first probe is the middle element, number 3, which is equal, so the
    // new 2 lands at position 3. Seven equal keys are probed at 4 and give position 4.
    const InsertCase inserts[] = {
        {{1, 2, 2, 2, 3}, 2, 3},
        {{2, 2, 2, 2, 2, 2, 2}, 2, 4},
        {{}, 2, 1},
        {{1, 3}, 2, 2},
        {{1, 3}, 0, 1},
        {{1, 3}, 4, 3},
    };
    for (const InsertCase& c : inserts) {
        KeyedArray array;
        for (int32_t k : c.keys) {
            // InsertElementsAt puts the record exactly where told, without comparing, so the
            // starting order is the one in the table. Only the Add below searches for a place.
            const Keyed e{k, 0};
            array.InsertElementsAt(array.GetCount() + 1, &e, 1);
        }
        array.Add(Keyed{c.added, 1});
        int32_t position = 0;
        for (int32_t i = 1; i <= array.GetCount(); ++i) {
            if (array.At(i)->tag == 1)
                position = i;
        }
        EXPECT_EQ(position, c.position) << "adding " << c.added << " to " << c.keys.size() << " keys";
    }
}

TEST(CDynamicArray_AC, IteratorFollowsInsertsAndRemovals)
{
    // A list of 10 elements; an iterator over [first, last] standing on
    // current; one event; where first, last and current end up.
    struct Case {
        const char* what;
        int32_t first, last, current;
        bool forward;
        bool insert; // else remove
        int32_t index, n;
        int32_t wantFirst, wantLast, wantCurrent;
    };
    // Current is adjusted so that the walk neither skips nor repeats an element. Removing element
    // 5 sets a forward iterator to 4, so that Next reaches the element that moved into place 5; a
    // backward one stays at 5, and its Next gives 4. Inserting at 5 moves a forward iterator to 6
    // but leaves a backward one at 5, so neither visits the new element later. A range removed
    // whole ends with last one below first, as 3 and 2.
    const Case cases[] = {
        {"insert before the range", 3, 8, 5, true, true, 2, 2, 5, 10, 7},
        {"insert at current, forward", 3, 8, 5, true, true, 5, 1, 3, 9, 6},
        {"insert at current, backward", 3, 8, 5, false, true, 5, 1, 3, 9, 5},
        {"insert after current", 3, 8, 5, true, true, 6, 1, 3, 9, 5},
        {"insert at first", 3, 8, 5, true, true, 3, 1, 4, 9, 6},
        {"append after last", 3, 8, 5, true, true, 9, 1, 3, 8, 5},
        {"remove current, forward", 3, 8, 5, true, false, 5, 1, 3, 7, 4},
        {"remove current, backward", 3, 8, 5, false, false, 5, 1, 3, 7, 5},
        {"remove after current, backward", 3, 8, 5, false, false, 6, 1, 3, 7, 5},
        {"remove before current, backward", 3, 8, 5, false, false, 4, 1, 3, 7, 4},
        {"remove before the range", 3, 8, 5, true, false, 1, 1, 2, 7, 4},
        {"remove across first", 3, 8, 5, true, false, 2, 3, 2, 5, 2},
        {"remove the whole range", 3, 8, 5, true, false, 3, 6, 3, 2, 2},
        {"remove across current, backward", 3, 8, 5, false, false, 4, 3, 3, 5, 4},
        {"remove the first element under current 1", 1, 10, 1, true, false, 1, 1, 1, 9, 0},
        {"remove after the range", 3, 8, 5, true, false, 9, 2, 3, 8, 5},
        {"iterator at the end", 3, 8, 0, true, true, 1, 1, 4, 9, 0},
    };
    for (const Case& c : cases) {
        CLongintList_AC list;
        for (int32_t v = 1; v <= 10; ++v)
            list.AddLong(v);
        CArrayIterator_AC it(list, c.first, c.last, c.forward);
        // Steps to the wanted place in the iterator's own direction; for the case at the end it
        // runs past the last element until the index is 0.
        while (it.GetCurrentIndex() != c.current)
            it.Next();
        if (c.insert) {
            std::vector<int32_t> values(static_cast<size_t>(c.n), 99);
            list.InsertElementsAt(c.index, values.data(), c.n);
        } else {
            list.RemoveElementsAt(c.index, c.n);
        }
        EXPECT_EQ(it.GetFirst(), c.wantFirst) << c.what;
        EXPECT_EQ(it.GetLast(), c.wantLast) << c.what;
        EXPECT_EQ(it.GetCurrentIndex(), c.wantCurrent) << c.what;
    }

    // The array going away leaves the iterator at the end without an array.
    auto* doomed = new CLongintList_AC;
    doomed->AddLong(1);
    doomed->AddLong(2);
    // The iterator outlives its array here, so the array has to detach it when destroyed, or the
    // iterator would keep a dangling pointer.
    CArrayIterator_AC orphan(*doomed, true);
    delete doomed;
    EXPECT_EQ(orphan.GetArray(), nullptr);
    EXPECT_EQ(orphan.GetCurrentIndex(), 0);
    EXPECT_EQ(orphan.GetFirst(), 0);
    EXPECT_EQ(orphan.GetLast(), 0);
}

TEST(CDynamicArray_AC, TypedIterationWhileTheListChanges)
{
    Named a("A"), b("B"), c("C"), d("D"), x("X");
    // Walks A, B, C and applies the change while standing on B, returning the names in the order
    // they were met. The list holds stack objects, which works because this template does not
    // delete its elements on destruction.
    auto walk = [&](auto change) {
        TemplateList_AC<Named> list;
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        std::string seen;
        TemplateList_AC<Named>::Iterator it(list);
        for (Named* n = it.Current(); n; n = it.Next()) {
            seen += n->name;
            if (n == &b)
                change(list);
        }
        return seen;
    };
    EXPECT_EQ(walk([&](TemplateList_AC<Named>& l) { l.Remove(&b); }), "ABC");
    // Position 2 is B's own place, so X slips in before it and is passed over; at position 3 it
    // lies ahead and is met.
    EXPECT_EQ(walk([&](TemplateList_AC<Named>& l) { l.InsertAt(2, &x); }), "ABC");
    EXPECT_EQ(walk([&](TemplateList_AC<Named>& l) { l.InsertAt(3, &x); }), "ABXC");
    // An element appended behind the last one falls outside the iterator's range, so D is not
    // visited.
    EXPECT_EQ(walk([&](TemplateList_AC<Named>& l) { l.Add(&d); }), "ABC");
    EXPECT_EQ(walk([&](TemplateList_AC<Named>& l) { l.Remove(&a); }), "ABC");

    TemplateList_AC<Named> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    std::string backward;
    // The false asks for the backward direction, which starts on the last element.
    TemplateList_AC<Named>::ConstIterator back(list, false);
    for (const Named* n = back.Current(); n; n = back.Next())
        backward += n->name;
    EXPECT_EQ(backward, "CBA");

    // A search callback may remove the element it is looking at.
    struct Ctx {
        CLongintList_AC* list;
        std::vector<int32_t> seen;
    };
    CLongintList_AC numbers;
    for (int32_t v : {1, 2, 3, 4})
        numbers.AddLong(v);
    Ctx ctx{&numbers, {}};
    int32_t index = 0;
    // The callback answers 1 throughout, so nothing is found and the unsorted list is scanned to
    // its end. Removing 1 moves 2 to index 1, and the scan must look at index 1 again rather than
    // skip it. Two elements remain, so the index ends at 3, one past them.
    EXPECT_FALSE(numbers.Search(
        [](int32_t i, void* p) -> int16_t {
            auto* ctx = static_cast<Ctx*>(p);
            const int32_t v = ctx->list->GetLongAt(i);
            ctx->seen.push_back(v);
            if (v % 2 == 1)
                ctx->list->RemoveElementsAt(i, 1);
            return 1;
        },
        &ctx, index));
    EXPECT_EQ(ctx.seen, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Values(numbers), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(index, 3);
}

TEST(CDynamicArray_AC, IdentityAndSameness)
{
    // Elements equal by key but different objects; one changes its key.
    struct ByValue : TemplateSortedList_AC<Keyed> {
        int16_t Compare(const Keyed* a, const Keyed* b) const override
        {
            return static_cast<int16_t>((a->key > b->key) - (a->key < b->key));
        }
    };
    Keyed k[6] = {{1, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 4}, {5, 5}};
    ByValue list;
    for (Keyed& e : k)
        list.Add(&e);
    // Three of the keys are equal, so a search by key alone could return the wrong one; GetIndex
    // has to look through the equal run for the very object.
    for (Keyed& e : k)
        EXPECT_EQ(list.At(list.GetIndex(&e)), &e);
    Keyed stranger{2, 9};
    // The stranger equals the key-2 elements but is not in the list. GetIndex goes by identity and
    // answers 0, while GetSame goes by key and returns one of the equals.
    EXPECT_EQ(list.GetIndex(&stranger), 0);
    EXPECT_EQ(list.GetSame(&stranger)->key, 2);

    k[5].key = 0; // changed in place: out of order now, found only by the full scan
    EXPECT_EQ(list.At(list.GetIndex(&k[5])), &k[5]);
    // Remove must find the object by identity too, though its key no longer fits its position.
    list.Remove(&k[5]);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_FALSE(list.Contains(&k[5]));

    // FirstThat on a sorted list answers the sign of key - element.
    int32_t index = 0;
    int32_t sought = 3;
    // With k[5] gone the keys are 1, 2, 2, 2, 3, so the sought 3 is at index 5.
    Keyed* found = list.FirstThat(
        [](Keyed* e, void* s) -> int16_t {
            const int32_t key = *static_cast<int32_t*>(s);
            return static_cast<int16_t>((key > e->key) - (key < e->key));
        },
        &sought, index);
    EXPECT_EQ(found, &k[4]);
    EXPECT_EQ(index, 5);
}

TEST(CDynamicArray_AC, OwnershipOfTheListTemplates)
{
    std::vector<std::string> deaths;
    {
        TemplateList_AC<Named> list;
        list.Add(new Named("1", &deaths));
        // A null entry is allowed, and FreeAll must pass over it; the others are deleted from last
        // to first.
        list.Add(nullptr);
        list.Add(new Named("2", &deaths));
        list.Add(new Named("3", &deaths));
        list.FreeAll();
    }
    EXPECT_EQ(deaths, (std::vector<std::string>{"3", "2", "1"}));

    deaths.clear();
    CDynamicArray_AC* clone = nullptr;
    {
        // The auto list owns its elements and deletes them itself when it goes out of scope, from
        // the back. Its clone shares the pointers without owning them, or a and b would be deleted
        // twice.
        TemplateAutoList_AC<Named> owner;
        owner.Add(new Named("a", &deaths));
        owner.Add(new Named("b", &deaths));
        clone = owner.Clone();
        delete clone; // the clone only points to the elements
        EXPECT_TRUE(deaths.empty());
    }
    EXPECT_EQ(deaths, (std::vector<std::string>{"b", "a"}));

    deaths.clear();
    {
        auto* x = new Counted("x", &deaths);
        auto* y = new Counted("y", &deaths);
        // The list takes over the reference each object was created with, so the count stays 1
        // after Add and the test must not release it.
        TemplateRefAutoList_AC<Counted> refs;
        refs.Add(x);
        refs.Add(y);
        EXPECT_EQ(x->GetRefCount(), 1);
        {
            TemplateRefAutoList_AC<Counted> copy(refs);
            EXPECT_EQ(x->GetRefCount(), 2);
            // Unlike the plain auto list, a copy or clone here holds a reference of its own. That
            // makes 3 for the list, its copy and the clone, and the count falls back to 1 when the
            // inner scope ends.
            std::unique_ptr<CDynamicArray_AC> cloned(refs.Clone());
            EXPECT_EQ(y->GetRefCount(), 3);
        }
        EXPECT_EQ(y->GetRefCount(), 1);
        refs.FreeAll();
        EXPECT_EQ(refs.GetCount(), 0);
    }
    // Releasing runs from front to back here, the reverse of the order in which the owning lists
    // above delete.
    EXPECT_EQ(deaths, (std::vector<std::string>{"x", "y"}));

    deaths.clear();
    {
        struct ByName : TemplateAutoSortedList_AC<Named> {
            int16_t Compare(const Named* a, const Named* b) const override
            {
                return static_cast<int16_t>(a->name.compare(b->name) < 0 ? -1 : a->name == b->name ? 0 : 1);
            }
        } sorted;
        sorted.Add(new Named("m", &deaths));
        sorted.Add(new Named("c", &deaths));
        sorted.Add(new Named("x", &deaths));
        EXPECT_EQ(sorted.First()->name, "c");
        EXPECT_EQ(sorted.Last()->name, "x");
    }
    // Deletion follows the sorted order from the back, not the order of adding, which was m, c, x.
    EXPECT_EQ(deaths, (std::vector<std::string>{"x", "m", "c"}));

    deaths.clear();
    {
        auto* s = new Counted("s", &deaths);
        TemplateSortedRefAutoList_AC<Counted> sortedRefs;
        sortedRefs.Add(s);
        // The list held the only reference, so the object dies in this call; the check inside the
        // scope shows that it did not wait for the list's destructor.
        sortedRefs.RemoveAndRelease(s);
        EXPECT_EQ(deaths, (std::vector<std::string>{"s"}));
    }
}

TEST(CDynamicArray_AC, SortingAgreesWithTheStandardLibrary)
{
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (int size : {0, 1, 2, 3, 17, 100, 1000}) {
        CLongintList_AC list;
        std::vector<int32_t> expected;
        for (int i = 0; i < size; ++i) {
            // The cast comes before the subtraction, which would otherwise wrap in unsigned
            // arithmetic. Values run from -25 to 24.
            const auto v = static_cast<int32_t>(rng() % 50) - 25; // many duplicates, both signs
            list.AddLong(v);
            expected.push_back(v);
        }
        list.Sort();
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Values(list), expected) << size;
    }

    // Records of 12 bytes live in 16-byte slots and are swapped through a buffer.
    struct Rec {
        int32_t a, b, c;
    };
    struct RecArray : CDynamicArray_AC {
        RecArray() : CDynamicArray_AC(0, sizeof(Rec)) {}
        int16_t CompareElements(const void* x, const void* y) const override
        {
            const auto* p = static_cast<const Rec*>(x);
            const auto* q = static_cast<const Rec*>(y);
            return static_cast<int16_t>((p->b > q->b) - (p->b < q->b));
        }
    } recs;
    // A shift of 4 means slots of 16 bytes, the next power of two above the 12 bytes of a record.
    EXPECT_EQ(recs.GetSlotShift(), 4);
    std::vector<int32_t> keys;
    for (int i = 0; i < 300; ++i) {
        // Field c mirrors a, so a record whose parts were mixed with another's during a swap would
        // be noticed.
        const Rec r{i, static_cast<int32_t>(rng() % 1000), -i};
        recs.AddElement(&r);
        keys.push_back(r.b);
    }
    recs.Sort();
    std::sort(keys.begin(), keys.end());
    for (int32_t i = 1; i <= recs.GetCount(); ++i) {
        const auto* r = static_cast<const Rec*>(recs.GetElementPtr(i));
        // Only the keys are compared with the sorted vector, since records with equal keys may end
        // up in either order.
        EXPECT_EQ(r->b, keys[static_cast<size_t>(i - 1)]);
        EXPECT_EQ(r->c, -r->a); // records moved whole
    }

    // The pointer list compares the pointers themselves.
    int32_t storage[5] = {4, 1, 3, 5, 2};
    CVoidList_AC pointers;
    for (int32_t& v : storage) {
        void* p = &v;
        // The array copies its elements from an address, so it is given the address of the
        // pointer, not the pointer itself.
        pointers.AddElement(&p);
    }
    // The callback receives the stored pointers directly, not the addresses of their slots, so one
    // cast reaches the integers. These are 1 to 5, so each sorted value equals its index.
    pointers.SortWith(
        [](const void* a, const void* b, void*) -> int16_t {
            const int32_t x = *static_cast<const int32_t*>(a);
            const int32_t y = *static_cast<const int32_t*>(b);
            return static_cast<int16_t>((x > y) - (x < y));
        },
        nullptr);
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(pointers.GetVoidAt(i)), i);

    // Signed order: -1 before 1.
    CSortedLongintList_AC signedList;
    // The extremes catch a comparison by subtraction, which would overflow between INT32_MIN and
    // INT32_MAX, and an unsigned one would put -1 behind INT32_MAX.
    for (int32_t v : {1, -1, 0, INT32_MIN, INT32_MAX})
        signedList.AddLong(v);
    EXPECT_EQ(Values(signedList), (std::vector<int32_t>{INT32_MIN, -1, 0, 1, INT32_MAX}));
}

TEST(CDynamicArray_AC, HeaderWrittenAndReadThroughAStream)
{
    CStr255_AC buffer;
    {
        CLongintList_AC list;
        CStr255Stream out(buffer);
        list.WriteTo(out);
    }
    const unsigned char expected[] = {4, 0, 2, 0, 8, 0, 0, 0};
    ASSERT_EQ(buffer.Length(), sizeof expected);
    // A Pascal string begins with its length byte, so the contents start one byte further on.
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, buffer.Pascal() + 1));

    CVoidList_AC target;
    target.AddElement(&buffer); // anything: ReadFrom empties the array
    CConstStr255Stream in(buffer);
    // The stored layout replaces the target's own: a list made for pointers comes out with
    // elements of 4 bytes. No elements are read, and the old storage is gone.
    target.ReadFrom(in);
    EXPECT_EQ(target.GetElementSize(), 4);
    EXPECT_EQ(target.GetSlotShift(), 2);
    EXPECT_EQ(target.GetBlockSize(), 8);
    EXPECT_EQ(target.GetCount(), 0);
    EXPECT_EQ(target.GetAllocatedCount(), 0);

    // A slot shift that does not fit the element size is refused.
    const unsigned char bad[] = {8, 12, 0, 40, 0, 8, 0, 0, 0};
    CConstStr255Stream badIn(bad);
    CLongintList_AC victim;
    try {
        victim.ReadFrom(badIn);
        FAIL() << "no failure";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), -32001);
    }
    // The refused header must leave the array as it was, still with its shift of 2 for elements of
    // 4 bytes.
    EXPECT_EQ(victim.GetSlotShift(), 2);
}

TEST(CDynamicArray_AC, CopiesAppendsAndSelfInsertion)
{
    CLongintList_AC list;
    for (int32_t v = 1; v <= 10; ++v)
        list.AddLong(v);
    CArrayIterator_AC it(list, true);
    CLongintList_AC copy(list);
    EXPECT_EQ(Values(copy), Values(list));
    list.AppendArray(copy);
    EXPECT_EQ(list.GetCount(), 20);
    EXPECT_EQ(it.GetLast(), 10); // appended elements lie after the range
    // Appending a list to itself has to settle the number of elements before growing: 20 become
    // 40, and the last one is again 10.
    list.AppendArray(list);
    EXPECT_EQ(list.GetCount(), 40);
    EXPECT_EQ(list.GetLongAt(40), 10);

    // Inserting one of the array's own elements while the storage grows.
    CLongintList_AC eight;
    for (int32_t v = 1; v <= 8; ++v)
        eight.AddLong(v);
    // Eight elements fill the first block exactly, so this insertion has to allocate while its
    // source still points into the old storage.
    eight.InsertElementsAt(1, eight.GetElementPtr(8), 1);
    EXPECT_EQ(eight.GetLongAt(1), 8);
    EXPECT_EQ(eight.GetCount(), 9);

    int32_t last = 0;
    eight.RemoveLast(&last);
    EXPECT_EQ(last, 8);
    // The list was 8, 1, 2 and so on up to 8; without the last element, position 8 holds 7.
    EXPECT_EQ(eight.GetLongAt(8), 7);
    CLongintList_AC empty;
    last = 42;
    // On an empty list RemoveLast does nothing and leaves the caller's variable untouched, so 42
    // survives.
    empty.RemoveLast(&last);
    EXPECT_EQ(last, 42);
}

}  // namespace CDynamicArray_AC_test
