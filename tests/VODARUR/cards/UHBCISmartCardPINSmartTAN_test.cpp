// The smartTAN PIN against a card in memory: PIN1 spares the prompt, a
// wrong PIN is asked again with the tries the card reports, a change sends
// the old PIN as a format-2 block and checks the transport PIN afterwards,
// and PIN1 is unblocked once with the PIN.
#include <gtest/gtest.h>

#include "DDVCardReader.h"
#include "SmartTANCardReader.h"
#include "UHBCISmartCardAppTAN.h"
#include "UHBCISmartCardPINSmartTAN.h"

namespace {

class SmartTANPINTest : public testing::Test {
protected:
    // Building the application may already send commands, so the record is emptied last; the
    // counts in the tests then cover only what the test itself causes.
    SmartTANPINTest()
    {
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        MakeSmartTANApplication(*card);
        // The cast gives null when the card has no PIN of this class. The first test checks for
        // that; the others use the pointer without a check.
        pin = dynamic_cast<CHBCISmartCardPINSmartTAN*>(card->GetPIN(CHBCISmartCardPINSmartTAN::kType));
        reader.commands.clear();
    }
    void Verify() { pin->MakeVerifiedForAccess(CHBCISCReader::kClass1, PINAccess{}); }

    FakeHBCIHostScope<PINHost> host;
    SmartTANCardReader reader;
    CHBCISmartCard* card = nullptr;
    CHBCISmartCardPINSmartTAN* pin = nullptr;
};

TEST_F(SmartTANPINTest, TheDetectionRowGivesTheApplicationItsPIN)
{
    ASSERT_NE(pin, nullptr);
    auto* app = dynamic_cast<CHBCISmartCardAppTAN*>(card->FindApplicationOfType(Chipkarte::kTAN));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetPIN(), pin);
    EXPECT_TRUE(pin->IsTANCardPIN());
    EXPECT_EQ(pin->GetPINType(), 5);
}

// One answer of the card to the PIN1 check: pin1Answer is the status word, prompts is how often
// the user must then be asked, and pin1Verified tells whether PIN1 itself counts as verified
// afterwards.
struct PIN1Case {
    const char* name;
    uint16_t pin1Answer;
    size_t prompts;
    bool pin1Verified;
};

class PIN1CheckTest : public SmartTANPINTest, public testing::WithParamInterface<PIN1Case> {};

TEST_P(PIN1CheckTest, DecidesWhetherThePINIsAskedFor)
{
    const PIN1Case& c = GetParam();
    reader.pin1Answer = c.pin1Answer;
    Verify();
    // The PIN ends up verified in every case, either through PIN1 without a prompt or through the
    // one prompt that follows a refused PIN1.
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_EQ(pin->IsPIN1Verified(), c.pin1Verified);
    EXPECT_EQ(host.host.prompts.size(), c.prompts);
    // PIN1 is tried once: more tries would only block it.
    EXPECT_EQ(reader.CountOf("0020008108" + reader.PIN1Block()), 1);
}

// Only 0x9000 spares the prompt. In 0x63C2 the last digit stands for two tries left, yet PIN1 is
// not sent again and the user is asked as for a blocked one.
INSTANTIATE_TEST_SUITE_P(
    Answers, PIN1CheckTest,
    testing::Values(PIN1Case{"Taken", 0x9000, 0, true}, PIN1Case{"Blocked", 0x6983, 1, false},
                    PIN1Case{"Unusable", 0x6984, 1, false}, PIN1Case{"NoTriesLeft", 0x63C0, 1, false},
                    PIN1Case{"Wrong", 0x63C2, 1, false}),
    [](const testing::TestParamInfo<PIN1Case>& info) { return std::string(info.param.name); });

TEST_F(SmartTANPINTest, AWrongPINIsAskedAgainWithTheTriesTheCardReports)
{
    host.host.answers = {"11111", "12345"};
    Verify();
    EXPECT_TRUE(pin->IsVerified());
    // The first prompt carries 0, as no try has failed yet; the second carries the 2 tries left
    // after the wrong 11111.
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 2}));
    // The saved PIN is dropped before the second prompt.
    EXPECT_GE(host.host.deletes, 1);
    // Both entries go out as 00200080. The PIN1 check starts with 00200081 and is not counted
    // here.
    EXPECT_EQ(reader.CountOf("00200080"), 2);
}

TEST_F(SmartTANPINTest, ABlockedPINFailsAndDropsTheSavedPIN)
{
    reader.pinTries = 0;
    EXPECT_EQ(CodeOf([&] { Verify(); }), -32558);
    EXPECT_FALSE(pin->IsVerified());
    EXPECT_GE(host.host.deletes, 1);
}

// first is passed as transportPIN and second as newPIN of the selector; code is the error
// expected, with 0 for none.
struct ParameterCase {
    const char* name;
    bool first;
    bool second;
    int32_t code;
};

class SmartTANParameterTest : public SmartTANPINTest, public testing::WithParamInterface<ParameterCase> {};

TEST_P(SmartTANParameterTest, AreFiveToTwelveDigits)
{
    const ParameterCase& c = GetParam();
    PINParameters rules;
    // When the call raises, rules is never assigned, so its fields are compared only for code 0.
    EXPECT_EQ(CodeOf([&] { rules = pin->GetPINParameters({.transportPIN = c.first, .newPIN = c.second}); }), c.code);
    if (c.code == 0) {
        EXPECT_TRUE(rules.digitsOnly);
        EXPECT_EQ(rules.format, 5);
        EXPECT_EQ(rules.minLength, 5);
        EXPECT_EQ(rules.maxLength, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, SmartTANParameterTest,
                         testing::Values(ParameterCase{"None", false, false, 0},
                                         ParameterCase{"First", true, false, 0},
                                         ParameterCase{"Second", false, true, 0},
                                         ParameterCase{"Both", true, true, -32001}),
                         [](const testing::TestParamInfo<ParameterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SmartTANPINTest, ANewPINHasExactlyFiveDigits)
{
    // A PIN to be verified may have 5 to 12 digits, but one to be set has exactly 5, so the two
    // rule sets must not be interchanged.
    const PINParameters rules = pin->GetNewPINParameters();
    EXPECT_TRUE(rules.digitsOnly);
    EXPECT_EQ(rules.minLength, 5);
    EXPECT_EQ(rules.maxLength, 5);
}

TEST_F(SmartTANPINTest, TheOldPINOfAChangeIsAFormat2BlockOrMadeFromTheCardNumber)
{
    CSecureStr255_AC given("12345");
    // SetupOldPIN replaces the text by the block in place. For 12345 that is the format digit 2,
    // the length 5, the five digits and F up to 16 hex digits, which makes 8 bytes.
    pin->SetupOldPIN(given);
    EXPECT_EQ(ToHex(HBCISecByteBlock(reinterpret_cast<const unsigned char*>(given.Chars()), given.Length())),
              "2512345FFFFFFFFF");
    CSecureStr255_AC none;
    pin->SetupOldPIN(none);
    // An empty PIN is not an error: a block of length 4 with the digits 5678, taken from the card
    // number, is used in its place.
    EXPECT_EQ(ToHex(HBCISecByteBlock(reinterpret_cast<const unsigned char*>(none.Chars()), none.Length())),
              "245678FFFFFFFFFF");
}

TEST_F(SmartTANPINTest, AChangeSendsBothBlocksAndChecksTheTransportPIN)
{
    // Set by hand so that the test can see the transport PIN check clear it after the change.
    pin->SetPIN1TempUnblockedState(true);
    host.host.answers = {"12345"}; // the old PIN
    pin->VerifyForAccess(CHBCISCReader::kClass1, PINAccess{}, true, CSecureStr255_AC("54321"));
    EXPECT_EQ(reader.pin, "54321");
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_FALSE(pin->IsPIN1Verified());
    // The card no longer takes the transport PIN: PIN1 is no longer unblocked.
    EXPECT_FALSE(pin->IsPIN1TempUnblocked());
    // The data is 0x10 = 16 bytes long: the 8-byte block of the old PIN 12345, then that of the
    // new PIN 54321.
    EXPECT_EQ(reader.CountOf("00240080102512345FFFFFFFFF2554321FFFFFFFFF"), 1);
    // The check tries the transport PIN 31415 as a format-2 block: 2, length 5, 31415, then F as
    // fill.
    EXPECT_EQ(reader.CountOf("00200081082531415FFFFFFFFF"), 1);
    // No PIN1 check: a change does not verify through PIN1.
    EXPECT_EQ(reader.CountOf("0020008108" + reader.PIN1Block()), 0);
}

TEST_F(SmartTANPINTest, AWrongOldPINIsAskedAgainWithTheTriesLeftUntilCancelled)
{
    host.host.answers = {"99999", PINHost::kCancel};
    EXPECT_EQ(CodeOf([&] {
                  pin->VerifyForAccess(CHBCISCReader::kClass1, PINAccess{}, true, CSecureStr255_AC("54321"));
              }),
              400);
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 2}));
    EXPECT_EQ(reader.pin, "12345");
    EXPECT_FALSE(pin->IsVerified());
    // The transport PIN is checked only after a change that succeeded; here the cancel ends the
    // call before that, and the card keeps its PIN.
    EXPECT_EQ(reader.CountOf("00200081"), 0);
}

TEST_F(SmartTANPINTest, ATransportPINTheCardStillTakesFailsTheCheckWithoutClearingState)
{
    pin->SetPIN1TempUnblockedState(true);
    // With 0x9000 the card has accepted the transport PIN, so it is still in force. The call
    // raises nothing and leaves the flag as it was, while an answer such as 0x6A88 is raised as an
    // error.
    reader.transportAnswer = 0x9000;
    pin->CheckTransportPIN();
    EXPECT_TRUE(pin->IsPIN1TempUnblocked());
    reader.transportAnswer = 0x6A88;
    EXPECT_NE(CodeOf([&] { pin->CheckTransportPIN(); }), 0);
}

TEST_F(SmartTANPINTest, PIN1IsUnblockedOnceWithThePINAndThenSparesThePrompt)
{
    // The single prompt is for the PIN; after that PIN1 is unblocked with one 002C0381 command and
    // counts as verified too.
    pin->EnsureVerified();
    EXPECT_TRUE(pin->IsPIN1TempUnblocked());
    EXPECT_TRUE(pin->IsPIN1Verified());
    EXPECT_EQ(host.host.prompts.size(), 1u);
    EXPECT_EQ(reader.CountOf("002C0381"), 1);
    const size_t sent = reader.commands.size();
    pin->EnsureVerified();
    // With everything verified already, a second call must not send a single command to the card.
    EXPECT_EQ(reader.commands.size(), sent);
    // Dropping the verified state drops PIN1's; the next verification needs
    // no prompt, PIN1 being unblocked.
    pin->SetVerified(false);
    EXPECT_FALSE(pin->IsPIN1Verified());
    pin->EnsureVerified();
    EXPECT_EQ(host.host.prompts.size(), 1u);
    EXPECT_EQ(reader.CountOf("002C0381"), 1);
}

TEST_F(SmartTANPINTest, AResetOfAnUnblockedPIN1ChecksTheTransportPINFirst)
{
    pin->EnsureVerified();
    // The check of the transport PIN clears the unblocked flag here, as it does after a change.
    pin->ResetIfVerified();
    EXPECT_FALSE(pin->IsPIN1TempUnblocked());
    EXPECT_EQ(reader.CountOf("00200081082531415FFFFFFFFF"), 1);
}

} // namespace
