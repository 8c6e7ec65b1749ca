// Run arrays of item sizes: the run shapes that insertion and deletion
// leave, coordinate lookups on both sides of a boundary, and random edits
// checked against a plain vector of sizes.
#include <random>
#include <utility>
#include <vector>

#include "UFailure.h"
#include "UGridView.h"

namespace URunArray_test {

namespace {

using Runs = std::vector<std::pair<int16_t, int16_t>>; // count, size

class RunArrays : public testing::Test {
protected:
    // Runs even after an ASSERT has ended the test early, so the array still goes. The handle
    // limit is set through a free function, not on the array, and would otherwise carry over into
    // the next test.
    void TearDown() override {
        array_->Free();
        mm::SetHandleSizeLimitForTesting(-1);
    }
    Runs RunsOf() const {
        Runs runs;
        // Runs are indexed from 0 here, whereas items are numbered from 1.
        for (int16_t i = 0; i < array_->fRunCount; ++i)
            runs.emplace_back(array_->RunAt(i).count, array_->RunAt(i).size);
        return runs;
    }
    // Builds the runs by appending each one.
    void Make(const Runs& runs) {
        // One past the last item is the append position. Give neighbouring runs different sizes:
        // the check below wants exactly the runs passed in. When it fails it leaves only this
        // helper, and the calling test goes on.
        for (auto [count, size] : runs)
            array_->InsertItems(static_cast<int16_t>(array_->fItemCount + 1), count, size);
        ASSERT_EQ(RunsOf(), runs);
    }
    TRunArray* array_ = NewRunArray();
};

TEST_F(RunArrays, InsertingInsideARunOfAnotherSizeSplitsIt) {
    array_->InsertItems(1, 3, 10);
    // Inserts before item 2, so the sizes become 10, 20, 20, 10, 10: the old run is cut after its
    // first item, and the total is 10 + 40 + 20 = 70.
    array_->InsertItems(2, 2, 20);
    EXPECT_EQ(RunsOf(), (Runs{{1, 10}, {2, 20}, {2, 10}}));
    EXPECT_EQ(array_->fItemCount, 5);
    EXPECT_EQ(array_->fTotalLength, 70);
    int16_t run = 0;
    int32_t start = 0;
    int16_t position = 0;
    ASSERT_TRUE(array_->FindRun(4, run, start, position));
    EXPECT_EQ(run, 2);
    // Checks start and position together: position counts from 1 within the run, and item 4 must
    // begin at 10 + 20 + 20 = 50.
    EXPECT_EQ(start + (position - 1) * array_->ItemSize(4), 50);
    EXPECT_EQ(array_->SumOfItems(1, 3), 50);
}

struct DeleteCase {
    const char* name;
    Runs before;
    int16_t first, count;
    Runs after;
    int32_t total;
};

// RunArrays already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RunArrayDeletes : public RunArrays, public testing::WithParamInterface<DeleteCase> {};

TEST_P(RunArrayDeletes, LeaveTheseRuns) {
    const DeleteCase& c = GetParam();
    Make(c.before);
    array_->DeleteItems(c.first, c.count);
    EXPECT_EQ(RunsOf(), c.after);
    EXPECT_EQ(array_->fTotalLength, c.total);
    // Expected in the cases that delete nothing too. Items count from 1, so 0 stands for no cached
    // item; a remembered run or start could be wrong once runs have moved.
    EXPECT_EQ(array_->fCachedItem, 0);
}

// Worked case, AcrossARemovedRunIntoTheNext: the sizes are 10, 10, 20, 10, 30, 30, and deleting
// items 3 to 5 leaves 10, 10, 30, total 50. A range that reaches past the last item is refused
// whole, not clipped: items 2 to 4 of 3 change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunArrayDeletes,
    testing::Values(DeleteCase{"MiddleRunGoesAndNeighboursMerge", {{1, 10}, {1, 20}, {1, 10}}, 2, 1, {{2, 10}}, 20},
                    DeleteCase{"AcrossARemovedRunIntoTheNext",
                               {{2, 10}, {1, 20}, {1, 10}, {2, 30}},
                               3,
                               3,
                               {{2, 10}, {1, 30}},
                               50},
                    DeleteCase{"InsideOneRun", {{5, 10}}, 2, 3, {{2, 10}}, 20},
                    DeleteCase{"PastTheLastItemChangesNothing", {{2, 10}, {1, 20}}, 2, 3, {{2, 10}, {1, 20}}, 40},
                    DeleteCase{"ItemZeroChangesNothing", {{2, 10}}, 0, 1, {{2, 10}}, 20},
                    DeleteCase{"Everything", {{2, 10}, {1, 20}}, 1, 3, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CoordinateCase {
    const char* name;
    Runs runs;
    int32_t coordinate;
    int16_t item;
};

class RunArrayCoordinates : public RunArrays, public testing::WithParamInterface<CoordinateCase> {};

// Item 0 is the answer for no item: a negative coordinate, one beyond the total, no runs, or a
// single run of size zero. The total itself still belongs to the last item, so 30 in three items
// of 10 gives 3.
TEST_P(RunArrayCoordinates, GiveThisItem) {
    Make(GetParam().runs);
    EXPECT_EQ(array_->ItemAtCoordinate(GetParam().coordinate), GetParam().item);
}

// With one run a boundary belongs to the item that ends there, with several
// to the item that starts there.
INSTANTIATE_TEST_SUITE_P(Cases, RunArrayCoordinates,
                         testing::Values(CoordinateCase{"OneRunBoundary", {{3, 10}}, 10, 1},
                                         CoordinateCase{"OneRunZero", {{3, 10}}, 0, 1},
                                         CoordinateCase{"OneRunEnd", {{3, 10}}, 30, 3},
                                         CoordinateCase{"OneRunBeyond", {{3, 10}}, 31, 0},
                                         CoordinateCase{"Negative", {{3, 10}}, -1, 0},
                                         CoordinateCase{"OneRunSizeZero", {{3, 0}}, 0, 0},
                                         CoordinateCase{"RunsBoundary", {{1, 10}, {1, 20}}, 10, 2},
                                         CoordinateCase{"RunsInside", {{1, 10}, {1, 20}}, 9, 1},
                                         CoordinateCase{"RunsZero", {{1, 10}, {1, 20}}, 0, 1},
                                         CoordinateCase{"RunsEnd", {{1, 10}, {1, 20}}, 30, 2},
                                         CoordinateCase{"RunsInnerBoundary", {{2, 10}, {1, 20}}, 10, 2},
                                         CoordinateCase{"NoRuns", {}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunArrays, AGrowthFailureRaisesAndChangesNothing) {
    Make({{2, 10}});
    // Set only after Make, so that the first run is stored. Inserting a 20 between the two 10s
    // would need three runs, and that growth is what must fail.
    mm::SetHandleSizeLimitForTesting(4);
    try {
        array_->InsertItems(2, 1, 20);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& e) {
        EXPECT_EQ(e.error, -108);
    }
    // Runs, item count and total are all compared, because a failure halfway through an insertion
    // could leave them disagreeing with one another.
    EXPECT_EQ(RunsOf(), (Runs{{2, 10}}));
    EXPECT_EQ(array_->fItemCount, 2);
    EXPECT_EQ(array_->fTotalLength, 20);
}

TEST_F(RunArrays, MoreItemsThanSixteenBitsHoldAreRefused) {
    Make({{TRunArray::kMaxItems, 10}});
    // The new item has the size of the existing run, so it would merely lengthen that run; the
    // refusal therefore comes from the item count, not from a need for another run.
    EXPECT_THROW(array_->InsertItems(1, 1, 10), TMAException);
    EXPECT_EQ(array_->fItemCount, TRunArray::kMaxItems);
    EXPECT_EQ(array_->SumOfItems(1, TRunArray::kMaxItems), TRunArray::kMaxItems * 10);
}

// The plain model: item sizes one by one.
int32_t ModelItemAt(const std::vector<int16_t>& sizes, int32_t c, bool oneRun) {
    int32_t total = 0;
    for (int16_t s : sizes)
        total += s;
    if (sizes.empty() || c < 0 || c > total)
        return 0;
    // Both ends are settled before the boundary rule applies: 0 gives the first item and the total
    // gives the last. This presumes positive sizes; with a total of zero it would give 1, where
    // the array gives 0.
    if (c == total || (c == 0))
        return c == 0 ? 1 : static_cast<int32_t>(sizes.size());
    int32_t start = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int32_t end = start + sizes[i];
        // With sizes 7, 7 in one run, coordinate 7 lies in item 1; with 7, 14 in two runs it lies
        // in item 2.
        if (oneRun ? (c > start && c <= end) : (c >= start && c < end))
            return static_cast<int32_t>(i + 1);
        start = end;
    }
    return static_cast<int32_t>(sizes.size());
}

TEST_F(RunArrays, RandomEditsAgreeWithAVectorOfSizes) {
    // The fixed seed repeats the same edits on each run, so the step number in a failure message
    // is enough to find the edit again.
    std::mt19937 random(54);
    std::vector<int16_t> model;
    for (int step = 0; step < 2000; ++step) {
        const auto n = static_cast<int32_t>(model.size());
        // Deletions win once the array is long, so that it stays near 100 items.
        if (n < 5 || random() % 3 > (n > 100 ? 1u : 0u)) {
            // Ranges from 1 to n + 2, one further than the append position; the model clamps it to
            // n + 1, as the array is expected to do.
            const auto before = static_cast<int16_t>(random() % (n + 2) + 1);
            const auto count = static_cast<int16_t>(random() % 4 + 1);
            // Just three sizes, 7, 14 and 21, so that equal neighbours come up often; none is
            // zero, which the model relies on.
            const auto size = static_cast<int16_t>((random() % 3 + 1) * 7);
            array_->InsertItems(before, count, size);
            const auto at = std::min<int32_t>(before, n + 1) - 1;
            model.insert(model.begin() + at, static_cast<size_t>(count), size);
        } else {
            const auto first = static_cast<int16_t>(random() % n + 1);
            const auto count = static_cast<int16_t>(random() % 5 + 1);
            array_->DeleteItems(first, count);
            // n is still the length before the deletion. With n = 6, first 4 and count 4 reach
            // item 7, so the model stays as it is.
            if (first + count - 1 <= n)
                model.erase(model.begin() + first - 1, model.begin() + first - 1 + count);
        }
        ASSERT_EQ(array_->fItemCount, static_cast<int32_t>(model.size())) << "step " << step;
        int32_t total = 0;
        for (int16_t s : model)
            total += s;
        ASSERT_EQ(array_->fTotalLength, total);
        int32_t countSum = 0;
        // No empty run may remain after an edit, and the run counts must add up to the item count.
        for (auto [count, size] : RunsOf()) {
            ASSERT_GT(count, 0);
            countSum += count;
        }
        ASSERT_EQ(countSum, array_->fItemCount);
        // Probe items and coordinates around a few spots, in a random order
        // so that the cache is entered from every side.
        for (int probe = 0; probe < 6 && !model.empty(); ++probe) {
            const auto item = static_cast<int16_t>(random() % model.size() + 1);
            ASSERT_EQ(array_->ItemSize(item), model[item - 1]);
            // Limited so that item + count - 1 does not pass the last item.
            const auto count = static_cast<int16_t>(random() % (model.size() - item + 1) + 1);
            int32_t sum = 0;
            int32_t before = 0;
            // One pass fills two sums: sizes ahead of the item go to before, which is its start
            // coordinate, and the sizes asked for go to sum.
            for (int32_t i = 1; i < item + count; ++i)
                (i < item ? before : sum) += model[i - 1];
            ASSERT_EQ(array_->SumOfItems(item, count), sum) << item << "+" << count;
            // Read from the array after the edit, because the item that owns a boundary depends on
            // how many runs there are.
            const bool oneRun = array_->fRunCount == 1;
            // For item 1 the first probe is -1, which must give 0.
            for (int32_t c : {before - 1, before, before + 1, total}) {
                ASSERT_EQ(array_->ItemAtCoordinate(c), ModelItemAt(model, c, oneRun)) << "coordinate " << c;
            }
        }
    }
}

} // namespace

}  // namespace URunArray_test
