// The list of open cards: searches by name and type with the CID, removal,
// and four threads adding, searching and closing cards at once (this test
// also runs under ThreadSanitizer, preset tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "CException_AC.h"
#include "CardTestSupport.h"
#include "UHBCISmartCardHandler.h"

namespace {

// Equal numbers give blocks with equal content, but every call makes a new block, so a search
// finds a card only when CIDs are compared by their bytes and not by address.
std::unique_ptr<HBCISecByteBlock> CIDOf(uint32_t number)
{
    auto cid = std::make_unique<HBCISecByteBlock>(24);
    cid->SetULongBE(number, 4);
    return cid;
}

// The card is not listed until AddCard is called, and the caller has to Close and delete it. The
// application receives the card in its constructor and no pointer to it is kept here, so the tests
// reach it only through the card or the list.
CHBCISmartCard* NewCard(uint32_t number, ChipkartenTyp type, const char* key = "app")
{
    auto* card = new CHBCISmartCard();
    new TypedTestApp(*card, CStr255_AC(key), type);
    card->SetCID(CIDOf(number));
    return card;
}

TEST(CardList, SearchesByTypeAndByNameWithTheCID)
{
    CHBCISmartCardHandler& handler = CHBCISmartCardHandler::GetInstance();
    CHBCISmartCard* geldKarte = NewCard(1, Chipkarte::kGeldKarte, "gk");
    CHBCISmartCard* ddv = NewCard(2, Chipkarte::kDDVTyp1, "ddv");
    handler.AddCard(geldKarte);
    handler.AddCard(ddv);
    EXPECT_TRUE(handler.HasApplicationOfType(Chipkarte::kGeldKarte, *CIDOf(1)));
    EXPECT_FALSE(handler.HasApplicationOfType(Chipkarte::kGeldKarte, *CIDOf(2)));
    // A miss is reported in two ways: the Has search answers false, the Get search has no object
    // to refer to and raises 100. Type and CID must both match, since a kGeldKarte card is listed,
    // but under CID 1.
    EXPECT_EQ(CodeOf([&] { handler.GetApplicationOfType(Chipkarte::kGeldKarte, *CIDOf(2)); }), 100);
    EXPECT_EQ(&handler.GetApplicationOfType(Chipkarte::kDDVTyp1, *CIDOf(2)).GetCard(), ddv);
    EXPECT_TRUE(handler.HasNamedApplication(CStr255_AC("ddv"), *CIDOf(2)));
    EXPECT_FALSE(handler.HasNamedApplication(CStr255_AC("ddv"), *CIDOf(1)));
    EXPECT_EQ(CodeOf([&] { handler.GetNamedApplication(CStr255_AC("gk"), *CIDOf(2)); }), 100);
    // Close is what takes a card off the list; no RemoveCard is called here, yet the count ends at
    // 0. The handler is one object for the whole process, so a card left behind would falsify the
    // counts of later tests.
    for (CHBCISmartCard* card : {geldKarte, ddv}) {
        card->Close();
        delete card;
    }
    EXPECT_EQ(handler.GetCount(), 0);
}

TEST(CardList, RemovingACardAddedTwiceRemovesOneEntry)
{
    CHBCISmartCardHandler& handler = CHBCISmartCardHandler::GetInstance();
    CHBCISmartCard* card = NewCard(3, Chipkarte::kGeldKarte);
    handler.AddCard(card);
    // The list does not merge duplicates: two adds make two entries, RemoveCard takes one, and the
    // card can still be found through the other.
    handler.AddCard(card);
    handler.RemoveCard(card);
    EXPECT_EQ(handler.GetCount(), 1);
    EXPECT_TRUE(handler.HasApplicationOfType(Chipkarte::kGeldKarte, *CIDOf(3)));
    card->Close();
    EXPECT_EQ(handler.GetCount(), 0);
    handler.RemoveCard(card); // not listed: nothing happens
    delete card;
}

// The registry is asked to refresh before every search, outside the list's lock.
class CountingRegistry : public CHBCISCReaderRegistry {
public:
    void AddReader(const CStr255_AC&, CHBCISCReader*) override {}
    void MakeCurrentReader(CHBCISCReader*) override {}
    bool AreAlertsOn() const override { return false; }
    // The handler calls this from within its own search. The nested search must not ask for a
    // refresh itself, or the two would call each other without end; the count of exactly 1 after
    // one search shows that it does not.
    int32_t RefreshReaders(bool) override
    {
        // A search of the list from inside the refresh must not deadlock.
        CHBCISmartCardHandler::GetInstance().FindCardWithApplicationOfType(Chipkarte::kTAN, HBCISecByteBlock());
        ++refreshes;
        return result.load();
    }
    // Both values are atomic because the four test threads run RefreshReaders at the same time
    // through their searches.
    std::atomic<int> refreshes{0};
    std::atomic<int32_t> result{0};
};

TEST(CardList, SearchesRefreshTheRegistryFirstAndPassItsFailureOn)
{
    CountingRegistry registry;
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&registry);
    CHBCISmartCardHandler& handler = CHBCISmartCardHandler::GetInstance();
    EXPECT_FALSE(handler.HasApplicationOfType(Chipkarte::kGeldKarte, *CIDOf(1)));
    EXPECT_EQ(registry.refreshes.load(), 1);
    // A nonzero result of the refresh ends the search: its code is raised to the caller instead of
    // a plain false.
    registry.result = -32609;
    EXPECT_EQ(CodeOf([&] { handler.HasNamedApplication(CStr255_AC("x"), *CIDOf(1)); }), -32609);
    // The registry is a local object, so the previous one has to be put back before it goes out of
    // scope.
    SetSCReaderRegistry(previous);
}

TEST(CardListThreads, FourThreadsAddSearchAndCloseCards)
{
    CountingRegistry registry;
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&registry);
    CHBCISmartCardHandler& handler = CHBCISmartCardHandler::GetInstance();
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The ranges of the threads cannot overlap while kRounds stays below 100000:
                // thread 2 in round 7 uses 200007, thread 3 uses 300007. Each search for an own
                // number can therefore only meet the thread's own card.
                const uint32_t number = static_cast<uint32_t>(t * 100000 + round);
                CHBCISmartCard* card = NewCard(number, t % 2 == 0 ? Chipkarte::kGeldKarte : Chipkarte::kDDVTyp1);
                handler.AddCard(card);
                const ChipkartenTyp type = t % 2 == 0 ? Chipkarte::kGeldKarte : Chipkarte::kDDVTyp1;
                if (!handler.HasApplicationOfType(type, *CIDOf(number)))
                    ++misses;
                // Reading the returned application is allowed here because only this thread closes
                // and deletes the card, and it does so further down.
                if (&handler.GetApplicationOfType(type, *CIDOf(number)).GetCard() != card)
                    ++misses;
                // Another thread's card, which may be closed and destroyed meanwhile.
                handler.HasNamedApplication(CStr255_AC("app"), *CIDOf(static_cast<uint32_t>(((t + 1) % kThreads) * 100000 + round)));
                // Close has to come before delete: it takes the card off the list, so that other
                // threads' searches no longer come across it.
                card->Close();
                delete card;
            }
        });
    }
    // All threads must have ended before the registry is replaced, since their searches still use
    // it.
    for (std::thread& thread : threads)
        thread.join();
    SetSCReaderRegistry(previous);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(handler.GetCount(), 0);
    // Each round makes three searches with a refresh each, so 4 * 150 * 3 = 1800 is the least
    // number expected.
    EXPECT_GE(registry.refreshes.load(), kThreads * kRounds * 3);
}

} // namespace
