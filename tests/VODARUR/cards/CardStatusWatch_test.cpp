// The card status watch on a scripted service: card and reader changes
// become events of the reader concerned, sixteen readers at the most, a new
// reader list does not end the watch, and stopping the watch gives up the
// registry's lock while it joins (this test also runs under
// ThreadSanitizer, preset tsan).
#include <gtest/gtest.h>

#include "HBCIFakeHost.h"
#include "PCSCTestSupport.h"

namespace {

using Watch = CHBCISCReaderShLibPCSC::CSCardThreadPollChanges;
constexpr uint16_t kInserted = CHBCISCReader::kEventCardInserted;
constexpr uint16_t kRemoved = CHBCISCReader::kEventCardRemoved;
constexpr uint16_t kGone = CHBCISCReader::kEventReaderDisappeared;
constexpr uint16_t kBack = CHBCISCReader::kEventReaderReappeared;

class CardStatusWatchTest : public PCSCFixture<> {
protected:
    // A reader of the registry whose slot is empty, as its property says.
    EventReader& AddReader(const std::string& name, uint32_t state = pcsc::kStateEmpty, bool present = false)
    {
        service.AddReader(name, state);
        EventReader& reader = NewReader(name);
        reader.SetCardPresent(present);
        registry.AddReader(reader.GetKeyName(), &reader);
        return reader;
    }
};

TEST_F(CardStatusWatchTest, CardAndReaderChangesReachTheRightReader)
{
    EventReader& first = AddReader("Reader 00 00");
    EventReader& second = AddReader("Reader 00 01");
    ASSERT_EQ(first.StartEvents(), 0);
    ASSERT_EQ(second.StartEvents(), 0);
    EXPECT_TRUE(first.AreEventsActive());

    service.SetReaderState("Reader 00 01", pcsc::kStatePresent);
    EXPECT_EQ(second.WaitForEvents(1), std::vector<uint16_t>{kInserted});
    service.SetReaderState("Reader 00 01", pcsc::kStateEmpty);
    EXPECT_EQ(second.WaitForEvents(2), (std::vector<uint16_t>{kInserted, kRemoved}));

    service.SetReaderState("Reader 00 00", pcsc::kStateUnavailable);
    EXPECT_EQ(first.WaitForEvents(1), std::vector<uint16_t>{kGone});
    service.SetReaderState("Reader 00 00", pcsc::kStateEmpty);
    EXPECT_EQ(first.WaitForEvents(2), (std::vector<uint16_t>{kGone, kBack}));
    EXPECT_EQ(second.Events().size(), 2u);
}

TEST_F(CardStatusWatchTest, TheFirstPassReportsARemovalWhenThePropertySaidPresent)
{
    EventReader& reader = AddReader("Reader 00 00", pcsc::kStateEmpty, true);
    ASSERT_EQ(reader.StartEvents(), 0);
    EXPECT_EQ(reader.WaitForEvents(1), std::vector<uint16_t>{kRemoved});
}

TEST_F(CardStatusWatchTest, ASeventeenthReaderIsNotWatched)
{
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(AddReader("Reader " + std::to_string(i)).StartEvents(), 0);
    // The seventeenth changes first: were it watched, its event would come
    // in the same pass as the sixteenth's.
    service.SetReaderState("Reader 16", pcsc::kStatePresent);
    service.SetReaderState("Reader 15", pcsc::kStatePresent);
    EXPECT_EQ(readers[15]->WaitForEvents(1), std::vector<uint16_t>{kInserted});
    EXPECT_TRUE(readers[16]->Events().empty());
    EXPECT_EQ(service.MaxWatchedCount(), 16u);
    EXPECT_EQ(Watch::PeekInstance()->GetWatchedCount(), 16u);
}

TEST_F(CardStatusWatchTest, ANewReaderListDoesNotEndTheWatch)
{
    EventReader& reader = AddReader("Reader 00 00");
    ASSERT_EQ(reader.StartEvents(), 0);
    Watch* watch = Watch::PeekInstance();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(watch->RequestRebuild(), 0);
    EXPECT_TRUE(watch->IsRunning());
    service.SetReaderState("Reader 00 00", pcsc::kStatePresent);
    EXPECT_EQ(reader.WaitForEvents(1), std::vector<uint16_t>{kInserted});
    EXPECT_TRUE(reader.AreEventsActive());
}

TEST_F(CardStatusWatchTest, AFailedWaitIsPostedToTheRegistryAndEndsTheWatch)
{
    service.statusChangeResults = {0x80100001};
    EventReader& reader = AddReader("Reader 00 00");
    ASSERT_EQ(reader.StartEvents(), 0);
    ASSERT_TRUE(registry.WaitForError());
    EXPECT_EQ(registry.errors, std::vector<int32_t>{-32606});
    Watch::PeekInstance()->Join();
    EXPECT_FALSE(reader.AreEventsActive());
}

TEST_F(CardStatusWatchTest, WithoutWatchedReadersTheThreadEndsAfterItsFirstPass)
{
    AddReader("Reader 00 00");
    Watch* watch = Watch::GetInstance();
    ASSERT_EQ(watch->StartWatch(), 0);
    watch->Join();
    EXPECT_FALSE(watch->IsRunning());
    EXPECT_EQ(service.CountOf("GetStatusChange"), 0u);
}

TEST_F(CardStatusWatchTest, StopWatchGivesUpEveryLevelOfTheRegistryLockWhileItJoins)
{
    EventReader& reader = AddReader("Reader 00 00");
    ASSERT_EQ(reader.StartEvents(), 0);
    Watch* watch = Watch::PeekInstance();
    registry.fLock.Lock();
    registry.fLock.Lock();
    // The watch leaves its wait and now needs the lock to build its list anew.
    ASSERT_EQ(watch->RequestRebuild(), 0);
    watch->StopWatch();
    EXPECT_FALSE(watch->IsRunning());
    EXPECT_TRUE(registry.fLock.IsLockedByCurrentThread());
    EXPECT_EQ(registry.fLock.GetLockCount(), 2);
    registry.fLock.Unlock();
    registry.fLock.Unlock();
    EXPECT_FALSE(reader.AreEventsActive());
}

} // namespace
