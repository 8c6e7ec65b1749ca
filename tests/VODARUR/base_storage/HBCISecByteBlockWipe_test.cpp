// Every storage a byte block gives up must hold only zeros when it is given
// back. The test watches one storage through the secure storage's release
// seam, which sees the bytes just before the storage goes back, so the test
// sees exactly what is left behind in released memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "HBCISecByteBlock.h"
#include "HBCISecureStorage.h"

namespace {

constexpr std::size_t kWatchedSize = 16;
constexpr unsigned char kSecret = 0xA5;

// The storage being watched and its bytes as they were when it was freed.
struct Watch {
    const void* storage = nullptr;
    bool freed = false;
    std::array<unsigned char, kWatchedSize> bytesWhenFreed{};
};
Watch gWatch;

void Release(const void* p, std::size_t size)
{
    if (p != nullptr && p == gWatch.storage && !gWatch.freed && size >= kWatchedSize) {
        std::memcpy(gWatch.bytesWhenFreed.data(), p, kWatchedSize);
        gWatch.freed = true;
    }
}

[[maybe_unused]] const bool kWatching = (SetSecureStorageReleaseObserver(&Release), true);

struct GiveUpCase {
    const char* name;
    // Makes the block (16 secret bytes) give up its storage.
    std::function<void(std::optional<HBCISecByteBlock>& block)> giveUp;
};

const HBCISecByteBlock& OtherOfSize(std::size_t size)
{
    static const HBCISecByteBlock sizes[] = {HBCISecByteBlock(8), HBCISecByteBlock(40)};
    return size == 8 ? sizes[0] : sizes[1];
}

const GiveUpCase kGiveUpCases[] = {
    {"Destruction", [](auto& block) { block.reset(); }},
    {"AssignmentOfShorterBlock", [](auto& block) { *block = OtherOfSize(8); }},
    {"AssignmentOfLongerBlock", [](auto& block) { *block = OtherOfSize(40); }},
    {"ResizeDown", [](auto& block) { block->resize(3); }},
    {"ResizeDownALittleThenDestruction",
     [](auto& block) {
         block->resize(kWatchedSize - 3);
         block.reset();
     }},
    {"ResizeUp", [](auto& block) { block->resize(100); }},
    {"ResizeToEmpty", [](auto& block) { block->resize(0); }},
    {"CleanNewOfAnotherSize", [](auto& block) { block->CleanNew(20); }},
    {"CleanGrow", [](auto& block) { block->CleanGrow(17); }},
    {"AppendGrows", [](auto& block) { block->AppendULongBE(0x01020304); }},
    {"WriteBeyondTheEndGrows", [](auto& block) { block->SetByte(1, 40); }},
    {"InsertGap", [](auto& block) { block->InsertGap(5, 2); }},
    {"CopyRangeOfAnotherSize",
     [](auto& block) {
         const HBCISecByteBlock source(64);
         source.CopyRange(0, 10, *block);
     }},
    {"CopyRangeIntoItself", [](auto& block) { block->CopyRange(2, 4, *block); }},
    {"SwappedAwayAndDestroyed",
     [](auto& block) {
         HBCISecByteBlock other(4);
         block->swap(other);
     }},
};

class HBCISecByteBlockGivesUpStorage : public testing::TestWithParam<GiveUpCase> {};

TEST_P(HBCISecByteBlockGivesUpStorage, WipedBeforeFreed)
{
    std::optional<HBCISecByteBlock> block(std::in_place, kWatchedSize);
    block->FillBytes(kSecret, 0, kWatchedSize);
    gWatch = Watch{block->data()};

    GetParam().giveUp(block);

    const Watch seen = gWatch;
    gWatch = Watch{};
    ASSERT_TRUE(seen.freed) << "the storage was not freed";
    EXPECT_TRUE(std::all_of(seen.bytesWhenFreed.begin(), seen.bytesWhenFreed.end(),
                            [](unsigned char b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Operations, HBCISecByteBlockGivesUpStorage, testing::ValuesIn(kGiveUpCases),
                         [](const testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.name); });

// A size that stays keeps the storage: nothing is freed, so nothing is left
// behind, and the bytes are the new ones.
TEST(HBCISecByteBlockKeepsStorage, AssignmentOfTheSameSize)
{
    HBCISecByteBlock block(kWatchedSize);
    block.FillBytes(kSecret, 0, kWatchedSize);
    const unsigned char* storage = block.data();
    gWatch = Watch{storage};

    HBCISecByteBlock other(kWatchedSize);
    other.FillBytes(0x11, 0, kWatchedSize);
    block = other;
    block.resize(kWatchedSize);
    block.CleanGrow(kWatchedSize - 1);

    const Watch seen = gWatch;
    gWatch = Watch{};
    EXPECT_FALSE(seen.freed);
    EXPECT_EQ(block.data(), storage);
    EXPECT_EQ(block.GetByte(0), 0x11);
    EXPECT_EQ(block.GetByte(kWatchedSize - 1), 0x11);
}

// Growing keeps the old bytes and adds zeros, whichever way it grows.
TEST(HBCISecByteBlockKeepsStorage, GainedBytesAreZero)
{
    const std::function<void(HBCISecByteBlock&)> grows[] = {
        [](HBCISecByteBlock& b) { b.resize(40); },
        [](HBCISecByteBlock& b) { b.CleanGrow(40); },
        [](HBCISecByteBlock& b) { b.SetByte(kSecret, 39); },
    };
    for (std::size_t i = 0; i < std::size(grows); ++i) {
        HBCISecByteBlock block(kWatchedSize);
        block.FillBytes(kSecret, 0, kWatchedSize);
        grows[i](block);
        ASSERT_EQ(block.size(), 40u) << "case " << i;
        EXPECT_EQ(block.GetByte(kWatchedSize - 1), kSecret) << "case " << i;
        for (std::size_t at = kWatchedSize; at < 39; ++at)
            EXPECT_EQ(block.GetByte(static_cast<uint32_t>(at)), 0) << "case " << i << " byte " << at;
    }
}

// Bytes cut off the end and then gained again are zero, however the block
// grows back.
TEST(HBCISecByteBlockKeepsStorage, BytesCutOffComeBackAsZeros)
{
    const std::function<void(HBCISecByteBlock&)> grows[] = {
        [](HBCISecByteBlock& b) { b.resize(kWatchedSize); },
        [](HBCISecByteBlock& b) { b.CleanGrow(kWatchedSize + 3); },
        [](HBCISecByteBlock& b) { b.SetByte(1, kWatchedSize + 3); },
    };
    for (std::size_t i = 0; i < std::size(grows); ++i) {
        HBCISecByteBlock block(kWatchedSize);
        block.FillBytes(kSecret, 0, kWatchedSize);
        block.resize(kWatchedSize - 5);
        ASSERT_EQ(block.size(), kWatchedSize - 5) << "case " << i;
        grows[i](block);
        ASSERT_GE(block.size(), kWatchedSize) << "case " << i;
        EXPECT_EQ(block.GetByte(kWatchedSize - 6), kSecret) << "case " << i;
        for (std::size_t at = kWatchedSize - 5; at < kWatchedSize; ++at)
            EXPECT_EQ(block.GetByte(static_cast<uint32_t>(at)), 0) << "case " << i << " byte " << at;
    }
}

} // namespace
