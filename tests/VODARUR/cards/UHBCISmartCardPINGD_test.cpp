// The PIN of the GD signature cards against the GD23 test card with PIN
// 12345 and three tries: the verification for a bank access asks again
// after a wrong PIN, a cancel ends it with 400, the PIN is changed, and the
// update verification keeps its own flag and reports a blocked PIN as
// -32590.
#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "DDVCardReader.h"
#include "TestCardReader.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPINGD.h"

namespace {

class GDPin : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(reader.InsertCard("gd23"));
        ASSERT_EQ(reader.DetectCard(), 0);
        pin = dynamic_cast<CHBCISmartCardPINGD23*>(reader.GetCard().GetPIN(CHBCISmartCardPINGD23::kType));
        ASSERT_NE(pin, nullptr);
    }
    void TearDown() override
    {
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
        EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 0);
    }
    int VerifiesSent() const
    {
        int count = 0;
        for (const std::string& command : reader.CommandsSent())
            count += command.starts_with("0020008108") ? 1 : 0;
        return count;
    }

    FakeHBCIHostScope<PINHost> host;
    TestCardReader reader{"GD Reader", CHBCISCReader::kClass1};
    CHBCISmartCardPINGD23* pin = nullptr;
};

TEST_F(GDPin, AWrongPINWithTriesLeftIsShownAndAskedAgain)
{
    host.host.answers = {"99999", "12345"};
    pin->MakeVerified(CHBCISCReader::kClass1);
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_FALSE(pin->IsUpdatePINVerified());
    // The second prompt carries the two tries left, as the alert does.
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 2}));
    ASSERT_EQ(host.host.alerts.size(), 1u);
    EXPECT_NE(host.host.alerts[0].find('2'), std::string::npos);
    EXPECT_EQ(VerifiesSent(), 2);
    EXPECT_EQ(reader.CommandsSent().back(), "00200081082512345FFFFFFFFF");
}

TEST_F(GDPin, LeavingTheApplicationEndsTheVerifiedState)
{
    pin->MakeVerified(CHBCISCReader::kClass1);
    CHBCISmartCardAppGD23& app = pin->GetApp();
    app.MakeActive();
    EXPECT_TRUE(pin->IsVerified());
    app.SelectMF();
    EXPECT_FALSE(pin->IsVerified());
    EXPECT_EQ(reader.CommandsSent().back(), "00A4000C023F00");
}

TEST_F(GDPin, ACancelRaises400AndLeavesThePINNotVerified)
{
    pin->MakeVerified(CHBCISCReader::kClass1);
    host.host.answers = {PINHost::kCancel};
    const PINAccess access;
    EXPECT_EQ(CodeOf([&] { pin->VerifyPINForZugang(CHBCISCReader::kClass1, access, 0, CSecureStr255_AC()); }),
              400);
    EXPECT_FALSE(pin->IsVerified());
    host.host.answers = {PINHost::kCancel};
    EXPECT_EQ(CodeOf([&] { pin->VerifyUpdatePIN(CHBCISCReader::kClass1, access); }), 400);
    EXPECT_FALSE(pin->IsUpdatePINVerified());
}

TEST_F(GDPin, TheUpdateVerificationHasItsOwnFlagThatEndsWithTheVerifiedState)
{
    CardBankVerbindung record;
    record.countryCode = 280;
    record.bankCode = 10020030;
    record.userID = CStr255_AC("kunde");
    pin->MakeVerified(CHBCISCReader::kClass1, record);
    EXPECT_FALSE(pin->IsUpdatePINVerified());
    host.host.answers = {"11111", "12345"};
    pin->VerifyUpdatePIN(CHBCISCReader::kClass1, record);
    EXPECT_TRUE(pin->IsUpdatePINVerified());
    EXPECT_EQ(host.host.alerts.size(), 1u);
    EXPECT_EQ(VerifiesSent(), 3);
    // A reset of the card ends both.
    pin->SetVerified(false);
    EXPECT_FALSE(pin->IsUpdatePINVerified());
}

TEST_F(GDPin, ABlockedPINInTheUpdateVerificationIsRaisedAs32590)
{
    host.host.answers = {"11111", "22222", "33333"};
    EXPECT_EQ(CodeOf([&] { pin->VerifyUpdatePIN(CHBCISCReader::kClass1, PINAccess{}); }), -32590);
    EXPECT_FALSE(pin->IsUpdatePINVerified());
    // Two tries left, then one; the third wrong PIN blocked it.
    EXPECT_EQ(host.host.alerts.size(), 2u);
    EXPECT_EQ(VerifiesSent(), 3);
    // Outside the update verification the card's code stays.
    EXPECT_EQ(CodeOf([&] { pin->MakeVerified(CHBCISCReader::kClass1); }), -32558);
}

TEST_F(GDPin, ModeOneChangesThePINAfterAWrongOldOne)
{
    host.host.answers = {"99999", "12345"};
    pin->VerifyPINForZugang(CHBCISCReader::kClass1, PINAccess{}, CHBCISmartCardPINGD23::kChange,
                            CSecureStr255_AC("54321"));
    EXPECT_TRUE(pin->IsVerified());
    const std::vector<std::string> commands = reader.CommandsSent();
    EXPECT_EQ(commands.back(), "00240081102512345FFFFFFFFF2554321FFFFFFFFF");
    // The new PIN is the card's now.
    pin->SetVerified(false);
    host.host.answers = {"54321"};
    pin->MakeVerified(CHBCISCReader::kClass1);
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_EQ(CodeOf([&] { pin->VerifyPINForZugang(CHBCISCReader::kClass1, PINAccess{}, 2, CSecureStr255_AC()); }),
              -32001);
}

} // namespace
