// Lists: safe iteration, storage growth, sorted search and sorting.
#include <algorithm>
#include <random>
#include <vector>

#include "UFailure.h"
#include "UList.h"

namespace UList_test {

namespace {

// An element that knows its value and counts the objects alive.
class TNumber : public TMAObject {
    MA_DECLARE_CLASS(TNumber)
public:
    static TNumber* Make(int32_t value) {
        auto* n = static_cast<TNumber*>(NewObjectOfClass(&ClassRef()));
        FailNil(n);
        n->Initialize();
        n->fValue = value;
        ++alive;
        return n;
    }
    void Free() override {
        --alive;
        TMAObject::Free();
    }
    int32_t fValue = 0;
    static inline int alive = 0;
};
MA_DEFINE_CLASS(TNumber, TMAObject)

int32_t ValueOf(TMAObject* o) { return static_cast<TNumber*>(o)->fValue; }

class TNumberList : public TSortedList {
    MA_DECLARE_CLASS(TNumberList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override {
        return static_cast<int16_t>((ValueOf(a) > ValueOf(b)) - (ValueOf(a) < ValueOf(b)));
    }
};
MA_DEFINE_CLASS(TNumberList, TSortedList)

std::vector<int32_t> Values(TList* list) {
    std::vector<int32_t> values;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        values.push_back(ValueOf(list->At(i)));
    return values;
}

class Lists : public testing::Test {
protected:
    void TearDown() override {
        list_ = FreeAllIfPresent(list_);
        EXPECT_EQ(TNumber::alive, 0);
        mm::SetHandleSizeLimitForTesting(-1);
    }
    TList* Filled(std::initializer_list<int32_t> values) {
        list_ = NewList();
        for (int32_t v : values)
            list_->InsertLast(TNumber::Make(v));
        return list_;
    }
    TList* list_ = nullptr;
};

struct EachVisit {
    TList* list;
    std::vector<int32_t> visited;
    std::function<void(EachVisit&, TMAObject*)> action;
};

void Visit(TMAObject* element, void* data) {
    auto* visit = static_cast<EachVisit*>(data);
    visit->visited.push_back(ValueOf(element));
    if (visit->action)
        visit->action(*visit, element);
}

struct EachCase {
    const char* name;
    std::function<void(EachVisit&, TMAObject*)> action;
    std::vector<int32_t> visited;
    std::vector<int32_t> after;
};

class EachWhileChanging : public Lists, public testing::WithParamInterface<EachCase> {};

TEST_P(EachWhileChanging, VisitsEveryElementOnce) {
    Filled({1, 2, 3, 4, 5});
    EachVisit visit{list_, {}, GetParam().action};
    list_->Each(&Visit, &visit);
    EXPECT_EQ(visit.visited, GetParam().visited);
    EXPECT_EQ(Values(list_), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, EachWhileChanging,
    testing::Values(
        EachCase{"Nothing", {}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        EachCase{"FreesAndDeletesItself",
                 [](EachVisit& v, TMAObject* e) {
                     v.list->Delete(e);
                     e->Free();
                 },
                 {1, 2, 3, 4, 5},
                 {}},
        EachCase{"DeletesEvenOnes",
                 [](EachVisit& v, TMAObject* e) {
                     if (ValueOf(e) % 2 == 0) {
                         v.list->Delete(e);
                         e->Free();
                     }
                 },
                 {1, 2, 3, 4, 5},
                 {1, 3, 5}},
        EachCase{"DeletesTheNextOne",
                 [](EachVisit& v, TMAObject* e) {
                     if (ValueOf(e) == 2) {
                         TMAObject* next = v.list->At(3);
                         v.list->AtDelete(3);
                         next->Free();
                     }
                 },
                 {1, 2, 4, 5},
                 {1, 2, 4, 5}},
        EachCase{"InsertsBeforeTheCurrent",
                 [](EachVisit& v, TMAObject* e) {
                     if (ValueOf(e) == 3)
                         v.list->InsertBefore(v.list->IdentityIndexOf(e), TNumber::Make(30));
                 },
                 {1, 2, 3, 4, 5},
                 {1, 2, 30, 3, 4, 5}},
        EachCase{"InsertsAtTheEnd",
                 [](EachVisit& v, TMAObject* e) {
                     if (ValueOf(e) == 5)
                         v.list->InsertLast(TNumber::Make(6));
                 },
                 {1, 2, 3, 4, 5},
                 {1, 2, 3, 4, 5, 6}}),
    [](const testing::TestParamInfo<EachCase>& info) { return info.param.name; });

TEST_F(Lists, FreeInsideEachEmptiesAtOnceAndFreesAfterwards) {
    Filled({1, 2, 3});
    struct Data {
        TList* list;
        std::vector<int32_t> visited;
        int32_t countAfterFree = -1;
    } data{list_, {}, -1};
    list_->Each(
        [](TMAObject* e, void* p) {
            auto* d = static_cast<Data*>(p);
            d->visited.push_back(ValueOf(e));
            if (ValueOf(e) == 2) {
                d->list->FreeAll(); // frees the elements; the list waits for the iteration
                d->countAfterFree = d->list->GetSize();
            }
        },
        &data);
    list_ = nullptr; // freed when Each ended (ASan reports it otherwise)
    EXPECT_EQ(data.visited, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(data.countAfterFree, 0);
}

TEST_F(Lists, FailureInsideEachUnlinksTheIterator) {
    Filled({1, 2});
    EXPECT_THROW(list_->Each([](TMAObject*, void*) { Failure(-43, 0); }, nullptr), TMAException);
    EXPECT_FALSE(list_->IteratorsActive());
}

TEST_F(Lists, CapacityGrowsAndShrinksInStepsOfSix) {
    Filled({});
    EXPECT_EQ(list_->fCapacity, 0);
    for (int32_t i = 1; i <= 7; ++i)
        list_->InsertLast(TNumber::Make(i));
    EXPECT_EQ(list_->fCapacity, 12);
    EXPECT_EQ(mm::GetHandleSize(list_->fStorage), 12 * 8);
    TMAObject* last = list_->Pop();
    last->Free();
    EXPECT_EQ(list_->fCapacity, 12);
    list_->InsertLast(TNumber::Make(7));
    for (int32_t i = 1; i <= 6; ++i)
        list_->At(i)->Free();
    list_->DeleteElementsAt(1, 6);
    EXPECT_EQ(list_->fCapacity, 6);
    EXPECT_EQ(Values(list_), std::vector<int32_t>{7});
}

TEST_F(Lists, ReferencesLieEightBytesApart) {
    Filled({1, 2});
    EXPECT_EQ(list_->fElementSize, 8);
    EXPECT_EQ(static_cast<char*>(list_->ElementPtrAt(2)) - static_cast<char*>(list_->ElementPtrAt(1)), 8);
}

TEST_F(Lists, BlockThatCannotGrowFailsBeforeWriting) {
    Filled({1, 2, 3, 4, 5, 6});
    mm::SetHandleSizeLimitForTesting(6 * 8);
    TNumber* extra = TNumber::Make(7);
    try {
        list_->InsertLast(extra);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -108);
    }
    extra->Free();
    EXPECT_EQ(Values(list_), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list_->fCapacity, 6);
}

TEST_F(Lists, EmptyListAnswersNil) {
    Filled({});
    EXPECT_EQ(list_->Pop(), nullptr);
    EXPECT_EQ(list_->First(), nullptr);
    EXPECT_EQ(list_->Last(), nullptr);
    EXPECT_TRUE(list_->IsEmpty());
    EXPECT_EQ(list_->IdentityIndexOf(nullptr), 0);
    int32_t index = -1;
    EXPECT_EQ(list_->FirstThat([](TMAObject*, void*) { return true; }, nullptr, true, index), nullptr);
    EXPECT_EQ(index, 0);
}

TEST_F(Lists, FindFirstAndLastSearchFromTheirEnd) {
    Filled({1, 2, 3, 4});
    auto even = [](TMAObject* e, void*) { return ValueOf(e) % 2 == 0; };
    EXPECT_EQ(ValueOf(list_->FindFirst(even, nullptr)), 2);
    EXPECT_EQ(ValueOf(list_->FindLast(even, nullptr)), 4);
    int32_t index = 0;
    list_->FirstThat(even, nullptr, false, index);
    EXPECT_EQ(index, 4);
}

TEST_F(Lists, SixByteElementsLieEightApartAndCopySix) {
    auto* array = static_cast<TDynamicArray*>(NewObjectOfClass(&TDynamicArray::ClassRef()));
    FailNil(array);
    array->InitDynamicArray(0, 6);
    const char source[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    array->InsertElementsBefore(1, source, 1);
    array->InsertElementsBefore(2, source + 6, 1);
    EXPECT_EQ(array->fShift, 3);
    EXPECT_EQ(std::string(static_cast<char*>(array->ElementPtrAt(2)), 6), "ghijkl");
    char out[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    array->GetElementsAt(1, out, 1);
    EXPECT_EQ(std::string(out, 8), "abcdef--");
    array->Free();
}

TEST_F(Lists, SortByOrdersAsStdSort) {
    std::mt19937 random(20261213);
    std::vector<int32_t> values(200);
    for (int32_t& v : values)
        v = static_cast<int32_t>(random() % 50);
    list_ = NewList();
    for (int32_t v : values)
        list_->InsertLast(TNumber::Make(v));
    list_->SortBy([](TMAObject* a, TMAObject* b, void*) { return ValueOf(a) - ValueOf(b); }, nullptr);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(Values(list_), values);
}

class SortedLists : public Lists {
protected:
    TNumberList* Sorted(std::initializer_list<int32_t> values) {
        auto* sorted = static_cast<TNumberList*>(NewObjectOfClass(&TNumberList::ClassRef()));
        FailNil(sorted);
        sorted->InitSortedList();
        list_ = sorted;
        for (int32_t v : values)
            sorted->Insert(TNumber::Make(v));
        return sorted;
    }
};

int16_t CompareWithValue(TMAObject* element, void* value) {
    const int32_t v = *static_cast<int32_t*>(value);
    return static_cast<int16_t>((v > ValueOf(element)) - (v < ValueOf(element)));
}

struct SearchCase {
    const char* name;
    std::vector<int32_t> values;
    int32_t searched;
    bool found;
    int32_t index;
};

class SortedSearch : public SortedLists, public testing::WithParamInterface<SearchCase> {};

TEST_P(SortedSearch, FindsOrNamesTheInsertionPosition) {
    TNumberList* sorted = Sorted({});
    for (int32_t v : GetParam().values)
        sorted->Insert(TNumber::Make(v));
    int32_t value = GetParam().searched, index = -1;
    TMAObject* found = sorted->Search(&CompareWithValue, &value, index);
    EXPECT_EQ(found != nullptr, GetParam().found);
    EXPECT_EQ(index, GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Positions, SortedSearch,
                         testing::Values(SearchCase{"Empty", {}, 5, false, 1},
                                         SearchCase{"BeforeAll", {10, 20, 30}, 5, false, 1},
                                         SearchCase{"AfterAll", {10, 20, 30}, 35, false, 4},
                                         SearchCase{"Between", {10, 20, 30}, 25, false, 3},
                                         SearchCase{"First", {10, 20, 30}, 10, true, 1},
                                         SearchCase{"Last", {10, 20, 30, 40}, 40, true, 4},
                                         SearchCase{"Middle", {10, 20, 30}, 20, true, 2}),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST_F(SortedLists, EqualValueGoesBeforeTheEqualElement) {
    TNumberList* sorted = Sorted({10, 20, 30});
    TNumber* existing = static_cast<TNumber*>(sorted->At(2));
    TNumber* equal = TNumber::Make(20);
    sorted->Insert(equal);
    EXPECT_EQ(Values(sorted), (std::vector<int32_t>{10, 20, 20, 30}));
    EXPECT_EQ(sorted->At(2), equal);
    EXPECT_EQ(sorted->At(3), existing);
    EXPECT_EQ(sorted->IndexOf(existing) == 2 || sorted->IndexOf(existing) == 3, true);
}

TEST_F(SortedLists, InsertKeepsOrderAndSortRestoresIt) {
    TNumberList* sorted = Sorted({5, 3, 9, 1, 7, 3});
    EXPECT_EQ(Values(sorted), (std::vector<int32_t>{1, 3, 3, 5, 7, 9}));
    static_cast<TNumber*>(sorted->At(1))->fValue = 8;
    sorted->Sort();
    EXPECT_EQ(Values(sorted), (std::vector<int32_t>{3, 3, 5, 7, 8, 9}));
}

TEST(FSSpecLists, HoldSeventyByteCopies) {
    auto* specs = static_cast<TFSSpecList*>(NewObjectOfClass(&TFSSpecList::ClassRef()));
    FailNil(specs);
    specs->InitFSSpecList();
    EXPECT_EQ(specs->fElementSize, 70);
    files::FSSpec a{0, 2, {5, 'a', '.', 't', 'x', 't'}}, b{0, 3, {1, 'b'}};
    specs->AppendSpec(a);
    specs->AppendSpec(b);
    std::vector<int32_t> parents;
    specs->EachSpec([](const files::FSSpec& spec, void* p) { static_cast<std::vector<int32_t>*>(p)->push_back(int32_t{spec.parID}); },
                    &parents);
    EXPECT_EQ(parents, (std::vector<int32_t>{2, 3}));
    files::FSSpec out{};
    specs->GetElementsAt(1, &out, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.name) + 1, out.name[0]), "a.txt");
    specs->Free();
}

} // namespace

}  // namespace UList_test
