// The PIN base: a cancelled prompt, a change whose two new entries differ,
// the host's saved PIN kept in step and the keypad notices of a reader
// without display.
#include <gtest/gtest.h>

#include "DDVCardReader.h"
#include "UHBCISmartCardPIN.h"
#include "UHBCIText.h"

namespace {

// Four to eight characters as they are (format 4); new PINs the same.
class CharacterPIN : public CHBCISmartCardPIN {
public:
    explicit CharacterPIN(CHBCISmartCard& card) : CHBCISmartCardPIN(card, 9) {}
    uint8_t GetPINType() const override { return 9; }
    void MakeVerifiedForAccess(uint16_t, const PINAccess&) override {}
    PINParameters GetPINParameters(PINSelector) const override { return {false, 4, 4, 8}; }
    PINParameters GetNewPINParameters() const override { return {false, 4, 4, 8}; }
};

class PINTest : public testing::Test {
protected:
    // The subclass passes its reader classes through here, 1 unless it says otherwise. The card
    // has to be attached to the reader before a test runs, as the PIN sends its commands through
    // the card.
    explicit PINTest(uint16_t classes = 1) : reader(classes)
    {
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        pin = new CharacterPIN(*card);
    }
    // A request that differs between tests in mustEnter alone. A test may still change a field
    // afterwards, as the keypad test does with wantedClass.
    static PINVerifyRequest Verify(bool mustEnter)
    {
        PINVerifyRequest request;
        request.wantedClass = 1;
        request.reference = 0x03;
        request.mustEnter = mustEnter;
        request.savedKey1 = CStr255_AC("key");
        request.savedKey2 = CStr255_AC("card");
        return request;
    }

    // Members are destroyed in reverse order, so the reader goes before the host scope declared
    // above it.
    FakeHBCIHostScope<PINHost> host;
    DDVCardReader reader;
    CHBCISmartCard* card = nullptr;
    CharacterPIN* pin = nullptr;
};

TEST_F(PINTest, ACancelledPromptAnswersFalseUnlessThePINMustBeEntered)
{
    host.host.answers = {"", PINHost::kCancel};
    uint16_t sw = 0;
    // Starts as true, so the false below can only come from the call's own result, not from an
    // untouched variable.
    bool verified = true;
    EXPECT_EQ(CodeOf([&] { verified = pin->VerifyPIN(sw, Verify(false)); }), 0);
    EXPECT_FALSE(verified);
    EXPECT_EQ(CodeOf([&] { pin->VerifyPIN(sw, Verify(true)); }), 400);
    // 00 20 is the header of VERIFY. None was sent, so neither cancelled prompt cost a try on the
    // card.
    EXPECT_EQ(reader.CountOf("0020"), 0);
    EXPECT_FALSE(pin->IsVerified());
}

TEST_F(PINTest, DifferentNewEntriesAreAskedAgainBeforeAnyCommand)
{
    // In the order of the prompts: the old PIN, two new entries that differ, then two that match.
    // The old PIN is not asked for a second time, which is why five prompts are counted below.
    host.host.answers = {"1111", "2222", "3333", "2222", "2222"};
    host.host.saved = "1111";
    PINChangeRequest request;
    request.wantedClass = 1;
    request.reference = 0x03;
    request.newIndex = 23;
    request.repeatIndex = 24;
    request.oldIndex = 26;
    uint16_t sw = 0;
    EXPECT_EQ(CodeOf([&] { pin->ChangePIN(sw, request); }), 0);
    // The alerts are compared as a list, so their order counts too: first the notice about the
    // differing entries, then the one about the change.
    const std::string differ(GetHBCIText(9003, 33).View());
    const std::string changed(GetHBCIText(9003, 50).View());
    EXPECT_EQ(host.host.alerts, (std::vector<std::string>{differ, changed}));
    EXPECT_EQ(host.host.prompts.size(), 5u);
    // 00 24 00 03 is followed by the length 08, the old PIN as 31313131 and the new one as
    // 32323232, without padding in format 4. The pair 2222 and 3333 left no command behind.
    EXPECT_EQ(reader.commands, (std::vector<std::string>{"00240003083131313132323232"}));
    EXPECT_TRUE(pin->IsVerified());
}

struct FailedChangeCase {
    const char* name;
    uint16_t sw;
    // How often the host is asked to drop its saved PIN.
    int deletes;
    // The PINs handed to the host for saving, in order; empty when it must not be told to save
    // one.
    std::vector<std::string> updated;
};

class FailedChangeTest : public PINTest, public testing::WithParamInterface<FailedChangeCase> {};

TEST_P(FailedChangeTest, KeepsTheSavedPINInStep)
{
    const FailedChangeCase& c = GetParam();
    host.host.saved = "1111";
    reader.changeAnswer = c.sw;
    PINChangeRequest request;
    request.wantedClass = 1;
    request.reference = 0x03;
    // Both PINs come with the request, since this test queues no answers for prompts.
    request.oldPIN = CSecureStr255_AC("1111");
    request.newPIN = CSecureStr255_AC("2222");
    request.savedKey1 = CStr255_AC("key");
    uint16_t sw = 0;
    // A refused change throws the code of its status word without a PIN pad: 63C1 gives -32551 and
    // 6A80 gives -32559. The saved PIN therefore has to be put right before the exception leaves
    // the call.
    EXPECT_EQ(CodeOf([&] { pin->ChangePIN(sw, request); }), c.sw == 0x9000 ? 0 : MapCardStatusWord(c.sw, false));
    EXPECT_EQ(host.host.deletes, c.deletes);
    EXPECT_EQ(host.host.updated, c.updated);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailedChangeTest,
    testing::Values(FailedChangeCase{"Changed", 0x9000, 0, {"2222"}},
                    // A wrong or blocked old PIN: the saved copy is wrong too.
                    FailedChangeCase{"WrongOldPIN", 0x63C1, 1, {}},
                    FailedChangeCase{"Blocked", 0x6983, 1, {}},
                    // Any other refusal leaves the old PIN on the card.
                    FailedChangeCase{"Refused", 0x6A80, 0, {"1111"}}),
    [](const testing::TestParamInfo<FailedChangeCase>& info) { return std::string(info.param.name); });

class KeypadPINTest : public PINTest {
protected:
    // Hands 3 to the reader in place of the default 1, and the test then asks for class 2.
    KeypadPINTest() : PINTest(3) {}
};

TEST_F(KeypadPINTest, AReaderWithoutDisplayGetsTheEndNoticeAlsoAfterAFailure)
{
    PINVerifyRequest request = Verify(true);
    request.wantedClass = 2;
    uint16_t sw = 0;
    // This reader has a keypad class but no way to use it.
    EXPECT_EQ(CodeOf([&] { pin->VerifyPIN(sw, request); }), -32001);
    // The second notice has to arrive although VerifyPIN ends with an exception, otherwise the
    // host would be left with a keypad notice that is never closed.
    EXPECT_EQ(host.host.keypadModes, (std::vector<int16_t>{1, 2}));
    EXPECT_FALSE(pin->IsVerified());
}

} // namespace
