// The smartTAN medium through a real smart-card daemon with our Python test
// card (tests/cards/testcard.py): the host names the reader, the card PIN is
// changed and the transport PIN replaced through the kernel entries, and a
// polling for the access's card is ended from another thread only by the
// dialog it polls for. Run through tests/cards/pcscd_rig.sh; without the
// daemon, or under another reader name, a test skips with a message.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../cards/DDVCardReader.h"
#include "../cards/PCSCRigSupport.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternTANSmartTAN.h"
#include "KernelEntry.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIPINTAN.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardPINSmartTAN.h"

namespace PCSCRigSmartTANMedium_test {

namespace {

const CKreditinstitutsCode kBank("10020030");
const CStr255_AC kUser("kunde1");

// Answers the reader choice with the rig's first reader.
class RigHost : public PINHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetChipCard) {
            ++readerQuestions;
            const CStr255_AC name(kReader0);
            std::copy(name.Pascal(), name.Pascal() + name.Length() + 1, r.chipCard.chosenReader);
            return 0;
        }
        return PINHost::Other(r);
    }
    int readerQuestions = 0;
};

class PCSCRigSmartTANTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        fPreviousFactory = SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANSmartTAN, nullptr);
        fPreviousMaker = GetCardAppMaker(CardAppRow::kTAN);
        InstallSmartTANFactory();
        fPreviousRegistry = SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        SetKernelStarted(true);
        fInstalled = true;
    }
    void TearDown() override
    {
        if (!fInstalled)
            return;
        SetKernelStarted(false);
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
        CHBCISCReaderHandler::GetInstance().Shutdown();
        SetSCReaderRegistry(fPreviousRegistry);
        SetCardAppMaker(CardAppRow::kTAN, fPreviousMaker);
        SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANSmartTAN, fPreviousFactory);
    }
    // The daemon reports the card a moment after the card process started;
    // the registry is asked until it sees it (a bounded wait, no timing).
    // The reader takes PINs on the computer and serves TAN applications.
    static bool CardSeen()
    {
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        for (int attempt = 0; attempt < 100; ++attempt) {
            handler.RefreshReaders(false);
            if (CodeOf([&] { handler.GetReaderCard(CStr255_AC(kReader0)); }) == 0) {
                handler.GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1 |
                                                                      CHBCISCReader::kClass4);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static CHBCIInternTANSmartTAN* Medium(const CStr255_AC& user = kUser)
    {
        return dynamic_cast<CHBCIInternTANSmartTAN*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(280, kBank, user, 35, 0));
    }

    FakeHBCIHostScope<RigHost> host;

private:
    bool fInstalled = false;
    HBCISicherheitsMediumFactory fPreviousFactory = nullptr;
    CardAppMaker fPreviousMaker = nullptr;
    CHBCISCReaderRegistry* fPreviousRegistry = nullptr;
};

// The card PIN 12345 becomes 54321; a wrong old PIN is asked again with the
// tries the card has left.
class PCSCRigSmartTANMedium : public PCSCRigSmartTANTest {};

TEST_F(PCSCRigSmartTANMedium, TheCardPINIsChangedThroughTheEntry)
{
    CardProcess card(kPort0, "smarttan");
    ASSERT_TRUE(CardSeen());
    host.host.answers = {"11111", "54321", "54321", "12345", "54321", "54321"};
    EXPECT_EQ(HBCISmartTANChangePIN(280, kBank.Pascal(), kUser.Pascal(), 35), 0);
    EXPECT_EQ(host.host.readerQuestions, 1);
    // Old, new and repeated PIN, then the same with two tries left.
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 0, 0, 2, 2, 2}));
    CHBCIInternTANSmartTAN* medium = Medium();
    ASSERT_NE(medium, nullptr);
    EXPECT_TRUE(medium->IsAccessible());
    EXPECT_TRUE(medium->IsVerified());
    // The card's PIN1 is blocked: the transport-PIN check after the change
    // leaves it unusable.
    EXPECT_FALSE(medium->GetSmartTANPIN().IsPIN1TempUnblocked());

    // The card takes the new PIN, and only it.
    medium->MakeNotVerified();
    EXPECT_FALSE(medium->IsVerified());
    host.host.prompts.clear();
    host.host.answers = {"12345", "54321"};
    EXPECT_EQ(CodeOf([&] { medium->AssertAccessibleAndVerified(); }), 0);
    EXPECT_TRUE(medium->IsVerified());
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 2}));
    EXPECT_EQ(host.host.readerQuestions, 1);

    // A cancelled prompt ends the change with 400.
    host.host.answers = {PINHost::kCancel};
    EXPECT_EQ(HBCISmartTANChangePIN(280, kBank.Pascal(), kUser.Pascal(), 35), 400);
}

// The transport PIN 5678 (the card number's last four digits) is replaced
// without being asked; afterwards the card has no transport PIN left.
class PCSCRigSmartTANTransport : public PCSCRigSmartTANTest {};

TEST_F(PCSCRigSmartTANTransport, TheTransportPINIsReplacedThroughTheEntry)
{
    CardProcess card(kPort0, "smarttan_transport");
    ASSERT_TRUE(CardSeen());
    host.host.answers = {"13579", "13579"};
    EXPECT_EQ(HBCISmartTANReplaceTransportPIN(280, kBank.Pascal(), kUser.Pascal(), 35), 0);
    // Only the new PIN and its repetition.
    EXPECT_EQ(host.host.prompts.size(), 2u);
    CHBCIInternTANSmartTAN* medium = Medium();
    ASSERT_NE(medium, nullptr);
    EXPECT_TRUE(medium->IsVerified());

    medium->MakeNotVerified();
    host.host.prompts.clear();
    host.host.answers = {"13579"};
    EXPECT_EQ(CodeOf([&] { medium->MakeVerified(); }), 0);
    EXPECT_EQ(host.host.prompts.size(), 1u);

    // The card no longer carries the transport PIN: the card refuses it.
    host.host.answers = {"24680", "24680"};
    EXPECT_EQ(HBCISmartTANReplaceTransportPIN(280, kBank.Pascal(), kUser.Pascal(), 35), -32551);
    EXPECT_FALSE(medium->GetSmartTANPIN().IsVerified());
}

// Polling finds the access's card by the identity of its alias without
// asking; for a card that is not there it runs until the dialog it polls
// for ends it from the main thread.
class PCSCRigSmartTANPolling : public PCSCRigSmartTANTest {};

TEST_F(PCSCRigSmartTANPolling, OnlyTheDialogOfThePollingEndsIt)
{
    CardProcess card(kPort0, "smarttan");
    ASSERT_TRUE(CardSeen());
    // The card becomes the access's alias; a new medium of the access finds
    // it by polling without asking for a reader.
    CHBCIInternTANSmartTAN* medium = Medium();
    ASSERT_NE(medium, nullptr);
    ASSERT_EQ(CodeOf([&] { medium->MakeAccessible(); }), 0);
    EXPECT_EQ(host.host.readerQuestions, 1);
    EXPECT_EQ(medium->GetCardReaderName().View().rfind(kReader0, 0), 0u);
    const CHBCIInternSchluesselAliasSegment* entry =
        CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(280, kBank, kUser, 35);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ParseCardAliasBlock(*entry->GetIdentity()).identity.size(), 24u);
    CRefCountingPtr_AC<CHBCIInternTANSmartTAN> again(new CHBCIInternTANSmartTAN(280, kBank, kUser, 35));
    int dialog = 0;
    EXPECT_EQ(CodeOf([&] { again->PollForCard(&dialog); }), 0);
    EXPECT_TRUE(again->IsAccessible());
    EXPECT_EQ(host.host.readerQuestions, 1);
    EXPECT_EQ(again->GetDialogOwner(), nullptr);
    // The card went over to the new medium.
    EXPECT_FALSE(medium->IsAccessible());

    // Another access whose alias names a card that is not in any reader.
    const CStr255_AC stranger("fremd");
    const std::vector<uint8_t> otherCard =
        FromHex("67 27 00 00 98 76 54 32 10 9F 00 00 00 00 00 02 80 45 55 52 01 00 00 01");
    const HBCISecByteBlock identity(otherCard.data(), static_cast<uint32_t>(otherCard.size()));
    StoreSmartCardAlias(280, kBank, stranger, 35, CStr255_AC(kReader0), &identity);
    CHBCIInternTANSmartTAN* waiting = Medium(stranger);
    ASSERT_NE(waiting, nullptr);
    auto polling = std::async(std::launch::async, [&] { return CodeOf([&] { waiting->PollForCard(&dialog); }); });
    // Until the polling has taken its dialog (bounded; no timing asserted).
    for (int attempt = 0; attempt < 400 && waiting->GetDialogOwner() != &dialog; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waiting->GetDialogOwner(), &dialog);

    int otherDialog = 0;
    EXPECT_EQ(HBCITANManuellCancelPolling(300, 280, kBank.Pascal(), stranger.Pascal(), 35, &otherDialog), 0);
    EXPECT_FALSE(waiting->IsPollingCancelled());
    EXPECT_EQ(waiting->GetDialogOwner(), &dialog);
    EXPECT_EQ(HBCITANManuellCancelPolling(300, 280, kBank.Pascal(), stranger.Pascal(), 35, &dialog), 0);
    EXPECT_EQ(polling.get(), 400);
    EXPECT_EQ(waiting->GetDialogOwner(), nullptr);
    EXPECT_FALSE(waiting->IsPollingCancelled());
    EXPECT_FALSE(waiting->IsAccessible());
    EXPECT_EQ(host.host.readerQuestions, 1);
}

} // namespace

}  // namespace PCSCRigSmartTANMedium_test
