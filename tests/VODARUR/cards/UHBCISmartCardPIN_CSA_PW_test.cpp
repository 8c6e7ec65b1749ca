// The SECCOS card password against a card in memory: the transport PIN
// changed before the first verification and remembered for the next card
// object, the PUK of a blocked newer card and the input rules.
#include <gtest/gtest.h>

#include <set>

#include "CHBCIKeyAliasAccess.h"
#include "DDVCardReader.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardPIN_CSA_PW.h"
#include "UHBCIText.h"

namespace {

// Keeps the entries by user id and kind.
class AliasList : public CHBCIKeyAliasAccess {
public:
    bool FindPayload(int32_t, const CKreditinstitutsCode&, const CStr255_AC& userID, int32_t kind,
                     std::vector<uint8_t>& payload) const override
    {
        // Only the presence of an entry is reported; the payload stays empty, so the code under
        // test must get by without its content.
        payload.clear();
        return entries.contains({std::string(userID.View()), kind});
    }
    bool HasAliasForProcedure(int32_t, const CKreditinstitutsCode&, const CStr255_AC&, int32_t) const override
    {
        return false;
    }
    void RemoveAliasForProcedure(int32_t, const CKreditinstitutsCode&, const CStr255_AC&, int32_t) override {}
    void StorePayload(int32_t, const CKreditinstitutsCode&, const CStr255_AC& userID, int32_t kind,
                      std::span<const uint8_t>) override
    {
        // The set keeps one entry for a repeated store, while stores counts every call, which lets
        // a test notice needless writes.
        entries.insert({std::string(userID.View()), kind});
        ++stores;
    }
    std::set<std::pair<std::string, int32_t>> entries;
    int stores = 0;
};

// Installs the list for the life of the object and puts the previous one back at the end. Copying
// is ruled out because a second destructor would restore it again, perhaps at the wrong time.
class AliasScope {
public:
    explicit AliasScope(CHBCIKeyAliasAccess& list) : fPrevious(SetHBCIKeyAliasAccess(&list)) {}
    ~AliasScope() { SetHBCIKeyAliasAccess(fPrevious); }
    AliasScope(const AliasScope&) = delete;
    AliasScope& operator=(const AliasScope&) = delete;

private:
    CHBCIKeyAliasAccess* fPrevious;
};

// A SECCOS CID of the version: card number 12345678901.
std::vector<uint8_t> SeccosCID(uint8_t version)
{
    std::vector<uint8_t> cid = EuroCID();
    // The version is the byte at index 23, so EuroCID must supply at least 24 bytes.
    cid[23] = version;
    return cid;
}

class CSAPasswordTest : public testing::Test {
protected:
    void SetUp() override
    {
        reader.cidSFI = 0x17;
        reader.pin = "secret1";
        // Key 3's record names record 2 of EF 0037.
        reader.keySearchAnswer = FromHex("01 83 02 03 02");
    }
    // Stands for inserting the same card again: the card, PIN and application objects are new,
    // while the reader's PIN, tries and records stay as they are. The CID is set before these
    // objects are built, and the commands sent while building them are dropped from the record.
    CHBCISmartCardPIN_CSA_PW& NewCard(uint8_t version)
    {
        reader.cid = SeccosCID(version);
        auto* card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        auto* pin = new CHBCISmartCardPIN_CSA_PW(*card);
        auto* mf = new CHBCISmartCardAppSECCOS_MF(*card, pin);
        mf->Init();
        reader.commands.clear();
        return *pin;
    }
    std::vector<std::string> Alerts(std::initializer_list<int16_t> indexes)
    {
        // Texts are taken from the same table 9003 and kept in the order of the indexes, so a
        // comparison checks both which alerts came and in what order.
        std::vector<std::string> texts;
        for (int16_t index : indexes)
            texts.emplace_back(GetHBCIText(9003, index).View());
        return texts;
    }

    FakeHBCIHostScope<PINHost> host;
    AliasList aliases;
    // Declared after aliases so that it is destroyed first; the list is then no longer installed
    // when it goes away.
    AliasScope aliasScope{aliases};
    DDVCardReader reader;
};

TEST_F(CSAPasswordTest, TheTransportPINIsChangedThenVerifiedAndRemembered)
{
    reader.pin = "12345";
    // Record 2, the one named by the key search, holds the unequal bytes 00 and 01: the transport
    // PIN is still in place. Record 1 has equal bytes, so reading the wrong record would skip the
    // change.
    reader.ef0037 = {FromHex("0000"), FromHex("0001")};
    CHBCISmartCardPIN_CSA_PW& pin = NewCard(6);
    // The answers are used in order: the transport PIN 12345, the new PIN 654321 and its
    // repetition, then 654321 once more for the verification proper.
    host.host.answers = {"12345", "654321", "654321", "654321"};
    pin.MakeVerified(1);
    EXPECT_TRUE(pin.IsVerified());
    EXPECT_EQ(reader.pin, "654321");
    EXPECT_EQ(reader.CountOf("00240003"), 1);
    EXPECT_EQ(host.host.alerts, Alerts({48, 50}));
    EXPECT_EQ(aliases.entries.count({"12345678901", CHBCISmartCardPIN_CSA_PW::kChangedAliasKind}), 1u);

    // A new object for the same card asks the card no more about it.
    CHBCISmartCardPIN_CSA_PW& again = NewCard(6);
    host.host.answers = {"654321"};
    again.MakeVerified(1);
    EXPECT_TRUE(again.IsVerified());
    // NewCard emptied the record, so both counts concern only the second object. The stored alias
    // spares it the key search as well as the change.
    EXPECT_EQ(reader.CountOf("00A2"), 0);
    EXPECT_EQ(reader.CountOf("00240003"), 0);
}

TEST_F(CSAPasswordTest, EqualBytesInEF0037MeanTheTransportPINIsGone)
{
    reader.ef0037 = {FromHex("0000"), FromHex("0101")};
    CHBCISmartCardPIN_CSA_PW& pin = NewCard(6);
    host.host.answers = {"secret1"};
    pin.MakeVerified(1);
    EXPECT_TRUE(pin.IsVerified());
    EXPECT_EQ(reader.CountOf("00240003"), 0);
    // The finding that the transport PIN is gone is stored too, although no change took place.
    EXPECT_EQ(aliases.stores, 1);
}

TEST_F(CSAPasswordTest, ABlockedPasswordOfAVersionFiveCardIsNotUnblocked)
{
    reader.tries = 0;
    CHBCISmartCardPIN_CSA_PW& pin = NewCard(5);
    EXPECT_EQ(CodeOf([&] { pin.MakeVerified(1); }), -32558);
    // The only prompt is the one for the password; neither a PUK nor a new PIN is asked for.
    EXPECT_EQ(host.host.prompts.size(), 1u);
    EXPECT_EQ(reader.CountOf("002C"), 0);
    EXPECT_FALSE(pin.IsVerified());
}

TEST_F(CSAPasswordTest, AVersionSixCardAsksForThePUKAndTwoEqualNewPINsBeforeAnyCommand)
{
    reader.tries = 0;
    // The entry marks the transport PIN as changed already, so none of the answers below is used
    // up by that step.
    aliases.entries.insert({"12345678901", CHBCISmartCardPIN_CSA_PW::kChangedAliasKind});
    CHBCISmartCardPIN_CSA_PW& pin = NewCard(6);
    // After secret1 meets the blocked card, the PUK 12345678 is asked for. 111111 and 222222
    // differ, which brings alert 33 and a new request for both entries, but not for the PUK. Two
    // equal entries follow, and the last 111111 is for the verification.
    host.host.answers = {"secret1", "12345678", "111111", "222222", "111111", "111111", "111111"};
    pin.MakeVerified(1);
    EXPECT_TRUE(pin.IsVerified());
    EXPECT_EQ(host.host.alerts, Alerts({68, 33, 50}));
    EXPECT_EQ(reader.CountOf("002C"), 1);
    // The length 0E is 14 bytes: the 8 PUK digits as ASCII 31 to 38, followed by the six digits of
    // the new PIN as 31 each.
    EXPECT_EQ(reader.CountOf("002C00030E3132333435363738313131313131"), 1);
    EXPECT_EQ(reader.pin, "111111");
}

// The three flags fill the selector. rules lists digitsOnly, format, minLength and maxLength in
// that order and is compared only when code is 0.
struct RuleCase {
    const char* name;
    bool transport, newPIN, puk;
    int32_t code;
    PINParameters rules;
};

class CSAPasswordRules : public CSAPasswordTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(CSAPasswordRules, FollowTheCase)
{
    const RuleCase& c = GetParam();
    CHBCISmartCardPIN_CSA_PW& pin = NewCard(6);
    PINParameters rules;
    const PINSelector selector{.transportPIN = c.transport, .newPIN = c.newPIN, .puk = c.puk};
    EXPECT_EQ(CodeOf([&] { rules = pin.GetPINParameters(selector); }), c.code);
    if (c.code == 0) {
        EXPECT_EQ(rules.digitsOnly, c.rules.digitsOnly);
        EXPECT_EQ(rules.format, c.rules.format);
        EXPECT_EQ(rules.minLength, c.rules.minLength);
        EXPECT_EQ(rules.maxLength, c.rules.maxLength);
    }
}

// With no flag set the rules for entering the password apply: 5 to 8 characters, not only digits.
// A new one needs at least 6. Two flags at once, as in TransportAndNew, raise -32001.
INSTANTIATE_TEST_SUITE_P(Cases, CSAPasswordRules,
                         testing::Values(RuleCase{"TransportPIN", true, false, false, 0, {true, 4, 5, 5}},
                                         RuleCase{"PUK", false, false, true, 0, {true, 4, 8, 8}},
                                         RuleCase{"NewPIN", false, true, false, 0, {false, 4, 6, 8}},
                                         RuleCase{"PIN", false, false, false, 0, {false, 4, 5, 8}},
                                         RuleCase{"TransportAndNew", true, true, false, -32001, {}}),
                         [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

} // namespace
