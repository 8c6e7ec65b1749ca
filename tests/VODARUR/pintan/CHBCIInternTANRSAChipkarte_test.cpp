// The TAN-RSA card medium on a GD card in memory: the registry makes it for
// code 34, it binds the card's service-3 record of the access named in the
// double alias, keeps the TAN lists the entries set in the card's TAN list
// and block state (checked byte by byte), and takes TANs so that the card's
// state moves before a TAN leaves, also across medium objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../cards/CardTestSupport.h"
#include "../media/GDCardReader.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternTANRSAChipkarte.h"
#include "KernelErrorCode.h"
#include "PINTANTestHost.h"
#include "UHBCIPINTAN.h"

using vodarur::DMYLong;

namespace CHBCIInternTANRSAChipkarte_test {

namespace {

using namespace pintantest;

constexpr uint16_t kKeyInfo = 0xA602;
constexpr uint16_t kTANStore = 0xA605;
constexpr uint16_t kPublicKeys = 0xB300;
// The card's own access: record 2 holds it with service 3.
const CStr255_AC kCardUser("KARTE");
// Record 2's state entry: KID 4 (its user encryption key) at 1 + 8 × 4.
constexpr size_t kStateOffset = 33;
// The GD card's identity: its card-number block, from byte 7 of the card id.
constexpr const char* kCardNumberBlock = "0012345678";
// Card TAN list 1 (record 2) in the TAN store.
constexpr size_t kListOffset = 6 + 128;

std::vector<uint8_t> BankRecord(const char* user, int16_t service)
{
    CardBankVerbindung record;
    record.countryCode = kCountry;
    record.bankCode = 10020030;
    record.commService = service;
    record.commAddress = CStr255_AC("hbci.example.de");
    record.userID = CStr255_AC(user);
    record.bankText = CStr255_AC("BANKUSER");
    GDBankRecordExtras extras;
    extras.extraText = CStr255_AC("SYS0815");
    extras.signatureKey = CardKeyInfo{0x10, 'S', 1, 1};
    extras.encryptionKey = CardKeyInfo{0x10, 'V', 1, 1};
    extras.signatureProfile = 0x10;
    extras.encryptionProfile = 0x10;
    const HBCISecByteBlock bytes = CHBCISmartCardAppGD23::BuildBankRecord(Chipkarte::kGD23, record, extras);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Public-key file entries for the TAN parts beyond the store (KIDs 0x91 to
// 0x9A), the KID in bytes 0 and 19.
std::vector<uint8_t> TANPublicKeyFile()
{
    std::vector<uint8_t> file{10};
    for (uint8_t kid = 0x91; kid <= 0x9A; ++kid) {
        std::vector<uint8_t> entry(121, 0x00);
        entry[0] = kid;
        entry[19] = kid;
        file.insert(file.end(), entry.begin(), entry.end());
    }
    return file;
}

TANListEntry Entry(const std::string& tan, bool used = false)
{
    TANListEntry entry{};
    entry.tan[0] = static_cast<unsigned char>(tan.size());
    std::memcpy(entry.tan + 1, tan.data(), tan.size());
    entry.used = used ? 1 : 0;
    return entry;
}

// `count` six-digit TANs from `first` on.
std::vector<TANListEntry> Numbered(int count, int first)
{
    std::vector<TANListEntry> tans;
    for (int i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%06d", first + i);
        tans.push_back(Entry(text));
    }
    return tans;
}

// Answers the card's PIN prompt itself; the online PIN (saved under the
// access's name) comes from the PIN queue.
class CardPINHost : public PINTANHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetSecureText &&
            ShortText(r.secureText.savedKey2) != std::string(PINTANSavedPINName(kBank, kUser).View())) {
            ++cardPINPrompts;
            const std::string pin = "12345";
            r.secureText.secret[0] = static_cast<uint8_t>(pin.size());
            std::memcpy(r.secureText.secret + 1, pin.data(), pin.size());
            return 0;
        }
        return PINTANHost::Other(r);
    }
    int cardPINPrompts = 0;
};

struct ReadList {
    int32_t result = 0;
    uint8_t activated = 0;
    std::string number;
    std::vector<std::string> tans; // "tan" or "tan*" when used
};

class TANRSACard : public PINTANHostTest {
protected:
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        reader.records[0x12] = std::vector<std::vector<uint8_t>>(5, std::vector<uint8_t>(154, 0xFF));
        // The card's access with service 2 (an RDH use), 3 and its companion 99.
        reader.records[0x12][0] = BankRecord("KARTE", 2);
        reader.records[0x12][1] = BankRecord("KARTE", 3);
        reader.records[0x12][2] = BankRecord("KARTE", 99);
        reader.records[0x10] = std::vector<std::vector<uint8_t>>(5, FromHex("00000000"));
        reader.records[0x18] = std::vector<std::vector<uint8_t>>(5, std::vector<uint8_t>(24, 0x20));
        std::vector<uint8_t> keyInfo(1 + 5 * 4 * 8, 0x00);
        keyInfo[0] = 0x04;
        // As adding the service-3 connection left it: active, no TANs.
        const std::vector<uint8_t> fresh = FromHex("01FFFFFFFF000000");
        std::copy(fresh.begin(), fresh.end(), keyInfo.begin() + kStateOffset);
        reader.files[kKeyInfo] = keyInfo;
        std::vector<uint8_t> store = FromHex("058080808080");
        store.resize(646, 0x20);
        reader.files[kTANStore] = store;
        reader.files[kPublicKeys] = TANPublicKeyFile();
        app = reader.InsertCard();
        ASSERT_NE(app, nullptr);
        FakeHBCIHost::Install(&host);
        host.pins = {"onlinepin", "onlinepin"};
    }
    void TearDown() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
        PINTANHostTest::TearDown();
    }

    void StoreDoubleAlias()
    {
        const std::vector<uint8_t> number = FromHex(kCardNumberBlock);
        const HBCISecByteBlock identity(number.data(), static_cast<uint32_t>(number.size()));
        StoreTANRSACardAlias(kCountry, kBank, kUser, kCountry, kBank, kCardUser, 34, CStr255_AC(), &identity);
    }
    CHBCIInternTANRSAChipkarte* RegistryMedium()
    {
        return dynamic_cast<CHBCIInternTANRSAChipkarte*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser, 34, 0));
    }
    // The registry's medium bound to the card through the double alias.
    CHBCIInternTANRSAChipkarte& Bound()
    {
        StoreDoubleAlias();
        CHBCIInternTANRSAChipkarte* medium = RegistryMedium();
        EXPECT_NE(medium, nullptr);
        EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), 0);
        return *medium;
    }

    int32_t Set(int32_t listNumber, const std::vector<TANListEntry>& tans, const char* number, uint8_t activated = 1)
    {
        const CStr255_AC text(number);
        return HBCIPINTANSetSettings(kCountry, kBank.Pascal(), kUser.Pascal(), 34, listNumber, activated, nullptr,
                                     text.Pascal(), 1, static_cast<int32_t>(tans.size()), tans.data());
    }
    ReadList Get(int32_t listNumber)
    {
        ReadList read;
        DMYLong date;
        unsigned char number[21] = {};
        int32_t firstIndex = 0;
        int32_t count = 0;
        std::vector<TANListEntry> buffer(kTANListCapacity);
        read.result = HBCIPINTANGetSettings(kCountry, kBank.Pascal(), kUser.Pascal(), 34, listNumber,
                                            &read.activated, &date, number, &firstIndex, &count, kTANListCapacity,
                                            buffer.data());
        read.number = ShortText(number);
        if (read.result == 0)
            for (int32_t i = 0; i < count; ++i)
                read.tans.push_back(ShortText(buffer[size_t(i)].tan) + (buffer[size_t(i)].used ? "*" : ""));
        return read;
    }
    int32_t ReadTAN(std::string& tan)
    {
        unsigned char text[256] = {};
        int32_t atc = 0;
        const int32_t result =
            HBCIPINTANReadTANWithATC(300, kCountry, kBank.Pascal(), kUser.Pascal(), 34, text, &atc);
        tan = ShortText(text);
        return result;
    }
    std::string StateBytes() { return ToHex(&reader.files[kKeyInfo][kStateOffset], 8); }
    std::string ListBytes(size_t tans) { return ToHex(&reader.files[kTANStore][kListOffset], 3 * tans); }

    GDCardReader reader;
    CHBCISmartCardAppGD23* app = nullptr;
    CardPINHost host;
};

TEST_F(TANRSACard, TheRegistryMakesItForCode34AsAPINTANMediumWithoutBankKeys)
{
    CHBCIInternTANRSAChipkarte* medium = RegistryMedium();
    ASSERT_NE(medium, nullptr);
    EXPECT_NE(dynamic_cast<CHBCIPINTANHelper*>(medium), nullptr);
    EXPECT_NE(dynamic_cast<CHBCIInternRDHChipkarte*>(medium), nullptr);
    EXPECT_EQ(medium->GetSicherheitsverfahren(), 34);
    EXPECT_EQ(medium->GetVerfahrenText(2, 300).View(), "PIN");
    EXPECT_EQ(medium->GetVerfahrenVersion(2, 300), 1);
    EXPECT_EQ(kernel_test::ErrorOf([&] { medium->GetBankSignierSchluessel(); }), 521);
    EXPECT_EQ(kernel_test::ErrorOf([&] { medium->GetBankChiffrierSchluessel(); }), 521);
    EXPECT_TRUE(medium->HasBankChiffrierSchluesselDaten());
}

TEST_F(TANRSACard, BindsTheServiceThreeRecordOfTheAccessInTheDoubleAlias)
{
    CHBCIInternTANRSAChipkarte& medium = Bound();
    // Record 1 carries the card access with service 2, record 3 with 99.
    EXPECT_EQ(medium.GetRecordIndex(), 1);
    EXPECT_EQ(medium.GetCardUserID().View(), "KARTE");
    EXPECT_EQ(medium.GetKundenSystemID().View(), "SYS0815");
}

TEST_F(TANRSACard, ANewAliasIsTheDoubleEntryNamingTheCardAccess)
{
    CHBCIInternTANRSAChipkarte& medium = Bound();
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    while (aliases.GetCount() > 0)
        aliases.RemoveAlias(aliases.At(1));
    medium.SetNewAlias();
    // One entry, of the PIN/TAN access; no card alias of kind 11 appears.
    ASSERT_EQ(aliases.GetCount(), 1);
    const CHBCIInternSchluesselAliasSegment* entry = aliases.FindAlias(kCountry, kBank, kUser, 34);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetIdentity(), nullptr);
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> card(ReadSchluesselAliasEntry(*entry->GetIdentity()));
    EXPECT_EQ(card->GetUserID().View(), "KARTE");
    EXPECT_EQ(card->GetAliasKind(), 34);
    ASSERT_NE(card->GetIdentity(), nullptr);
    const CardAliasData data = ParseCardAliasBlock(*card->GetIdentity());
    ASSERT_TRUE(data.hasIdentity);
    EXPECT_EQ(ToHex(data.identity), kCardNumberBlock);
}

TEST_F(TANRSACard, WithoutADoubleAliasTheAccessItselfIsLookedFor)
{
    reader.records[0x12][3] = BankRecord("kunde1", 3);
    CHBCIInternTANRSAChipkarte* medium = RegistryMedium();
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), 0);
    EXPECT_EQ(medium->GetRecordIndex(), 3);
    EXPECT_EQ(medium->GetCardUserID().View(), "kunde1");
}

TEST_F(TANRSACard, AnAliasWhoseIdentityIsNoEntryIsRefused)
{
    const HBCISecByteBlock junk(reinterpret_cast<const uint8_t*>("not an entry"), 12);
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
        new CHBCIInternSchluesselAliasSegment(kCountry, kBank, kUser, 34, &junk));
    CHBCIInternSchluesselAliasList::GetInstance().AddAlias(entry.Get());
    CHBCIInternTANRSAChipkarte* medium = RegistryMedium();
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), 301);
}

TEST_F(TANRSACard, ListsSetThroughTheEntriesLieOnTheCard)
{
    Bound();
    ASSERT_EQ(Set(1, {Entry("123456"), Entry("234567"), Entry("345678")}, "L1"), 0);
    ASSERT_EQ(Set(2, {Entry("456789"), Entry("000012")}, "L2", 0), 0);
    // The five TANs one after the other as BCD; list 1 at 0-2 and list 2 at
    // 3-4, nothing used, list 1 active.
    EXPECT_EQ(ListBytes(5), "123456234567345678456789000012");
    EXPECT_EQ(StateBytes(), "0100020304000000");

    const ReadList first = Get(1);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.activated, 1);
    EXPECT_EQ(first.number, "L1");
    EXPECT_EQ(first.tans, (std::vector<std::string>{"123456", "234567", "345678"}));
    const ReadList second = Get(2);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.activated, 0);
    EXPECT_EQ(second.tans, (std::vector<std::string>{"456789", "000012"}));

    // Used TANs before the unused ones are kept as the block's start.
    ASSERT_EQ(Set(1, {Entry("111111", true), Entry("222222")}, "L1"), 0);
    EXPECT_EQ(StateBytes(), "0101010203000000");
    EXPECT_EQ(Get(1).tans, (std::vector<std::string>{"111111*", "222222"}));
    EXPECT_EQ(Get(2).tans, (std::vector<std::string>{"456789", "000012"}));
}

TEST_F(TANRSACard, ASignedMessageTakesTheNextTANAfterTheCardStateMoved)
{
    CHBCIInternTANRSAChipkarte& medium = Bound();
    ASSERT_EQ(Set(1, {Entry("111111"), Entry("222222"), Entry("333333")}, "L1"), 0);
    reader.commands.clear();
    EXPECT_EQ(SignOrder(medium, "HKTAN"), "onlinepin/111111");
    EXPECT_EQ(StateBytes(), "010102FFFF000000");
    // The TAN is read from the store before the state is written, and the
    // state write is the last command: nothing follows it that could fail.
    const std::vector<std::string> updates = reader.Sent("00D6");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(reader.commands.back(), updates.back());
    EXPECT_EQ(updates.back().substr(0, 8), "00D60021");

    // A new medium object on the same card continues with the next TAN.
    CRefCountingPtr_AC<CHBCIInternTANRSAChipkarte> reopened(static_cast<CHBCIInternTANRSAChipkarte*>(
        CHBCIInternTANRSAChipkarte::Create(kCountry, kBank, kUser, 34)));
    ASSERT_EQ(CodeOf([&] { reopened->AssertBankverbindung(*app); }), 0);
    EXPECT_EQ(SignOrder(*reopened, "HKTAN"), "onlinepin/222222");
    // A message without a TAN leaves the card alone.
    EXPECT_EQ(SignOrder(*reopened, "HKSAL"), "onlinepin/");
    EXPECT_EQ(StateBytes(), "010202FFFF000000");
}

TEST_F(TANRSACard, AUsedUpListOneGivesWayToListTwo)
{
    Bound();
    ASSERT_EQ(Set(1, {Entry("111111")}, "L1"), 0);
    ASSERT_EQ(Set(2, {Entry("444444"), Entry("555555")}, "L2"), 0);
    std::string tan;
    ASSERT_EQ(ReadTAN(tan), 0);
    EXPECT_EQ(tan, "111111");
    // Block A takes block B in the same write; list 2 was activated.
    EXPECT_EQ(StateBytes(), "010102FFFF000000");
    const ReadList moved = Get(1);
    EXPECT_EQ(moved.number, "L2");
    EXPECT_EQ(RegistryMedium()->GetTANListennummer(300, false).View(), "L2");
    EXPECT_EQ(moved.tans, (std::vector<std::string>{"111111*", "444444", "555555"}));
    EXPECT_EQ(Get(2).result, -32511);
    ASSERT_EQ(ReadTAN(tan), 0);
    EXPECT_EQ(tan, "444444");

    // Emptying list 1 moves list 2 to the front of the card list.
    ASSERT_EQ(Set(2, {Entry("666666"), Entry("777777")}, "L3"), 0);
    ASSERT_EQ(HBCIPINTANClearTANList(kCountry, kBank.Pascal(), kUser.Pascal(), 34, 1), 0);
    EXPECT_EQ(ListBytes(2), "666666777777");
    EXPECT_EQ(StateBytes(), "010001FFFF000000");
    EXPECT_EQ(Get(1).number, "L3");
}

TEST_F(TANRSACard, NoTANLeftOrAListNotActivatedAnswers32518)
{
    Bound();
    ASSERT_EQ(Set(1, {Entry("111111")}, "L1"), 0);
    std::string tan;
    ASSERT_EQ(ReadTAN(tan), 0);
    EXPECT_EQ(ReadTAN(tan), -32518);
    EXPECT_EQ(tan, "");
    ASSERT_EQ(Set(1, {Entry("222222")}, "L1", 0), 0);
    EXPECT_EQ(ReadTAN(tan), -32518);
    // A list that is not activated names no list for the bank either.
    EXPECT_EQ(RegistryMedium()->GetTANListennummer(300, false).View(), "");
    EXPECT_EQ(StateBytes(), "000000FFFF000000");
}

struct RefusedCase {
    const char* name;
    int32_t listNumber;
    std::vector<TANListEntry> tans;
};

class TANRSACardRefusals : public TANRSACard, public testing::WithParamInterface<RefusedCase> {};

// Lists the card cannot keep are refused with -32001 and nothing written.
TEST_P(TANRSACardRefusals, LeaveTheCardUntouched)
{
    Bound();
    ASSERT_EQ(Set(1, {Entry("999999")}, "L0"), 0);
    const auto filesBefore = reader.files;
    reader.commands.clear();
    EXPECT_EQ(Set(GetParam().listNumber, GetParam().tans, "L1"), -32001);
    EXPECT_TRUE(reader.Sent("00D6").empty());
    EXPECT_EQ(reader.files, filesBefore);
    EXPECT_EQ(Get(1).tans, (std::vector<std::string>{"999999"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TANRSACardRefusals,
    testing::Values(RefusedCase{"MoreThan101InOneList", 1, Numbered(102, 1)},
                    RefusedCase{"MoreThan101InBoth", 2, Numbered(101, 100)},
                    RefusedCase{"NotDigits", 1, {Entry("12a456")}},
                    RefusedCase{"FiveDigits", 1, {Entry("12345")}},
                    RefusedCase{"SevenDigits", 2, {Entry("1234567")}},
                    RefusedCase{"UsedAfterUnused", 1, {Entry("111111"), Entry("222222", true)}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(TANRSACard, OneHundredAndOneTANsFillTheStoreAndBothKeyEntries)
{
    Bound();
    ASSERT_EQ(Set(1, Numbered(60, 100000), "L1"), 0);
    ASSERT_EQ(Set(2, Numbered(41, 200000), "L2"), 0);
    EXPECT_EQ(StateBytes(), "01003B3C64000000");
    const ReadList second = Get(2);
    ASSERT_EQ(second.tans.size(), 41u);
    EXPECT_EQ(second.tans.front(), "200000");
    EXPECT_EQ(second.tans.back(), "200040");
    EXPECT_EQ(Get(1).tans.back(), "100059");
}

TEST_F(TANRSACard, AChangedAccessNamesTheSameCardRecordWhichStaysAsItWas)
{
    CHBCIInternTANRSAChipkarte& medium = Bound();
    ASSERT_EQ(Set(1, {Entry("111111"), Entry("222222")}, "L1"), 0);
    const auto records = reader.records[0x12];
    const auto keyInfo = reader.files[kKeyInfo];
    const CStr255_AC newUser("kunde2");
    ASSERT_EQ(CodeOf([&] { medium.ChangeZugang(300, kCountry, kBank, newUser, newUser); }), 0);

    // No card record and no key information written: the record is the
    // card access's, and its key entry holds the TAN state.
    EXPECT_EQ(reader.records[0x12], records);
    EXPECT_EQ(reader.files[kKeyInfo], keyInfo);
    const CHBCIInternSchluesselAliasSegment* entry =
        CHBCIInternSchluesselAliasList::GetInstance().FindAlias(kCountry, kBank, newUser, 34);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetIdentity(), nullptr);
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> card(ReadSchluesselAliasEntry(*entry->GetIdentity()));
    EXPECT_EQ(card->GetUserID().View(), "KARTE");

    // A medium of the new access binds the same record and takes its TANs.
    CRefCountingPtr_AC<CHBCIInternTANRSAChipkarte> moved(static_cast<CHBCIInternTANRSAChipkarte*>(
        CHBCIInternTANRSAChipkarte::Create(kCountry, kBank, newUser, 34)));
    ASSERT_EQ(CodeOf([&] { moved->AssertBankverbindung(*app); }), 0);
    EXPECT_EQ(moved->GetRecordIndex(), 1);
    // (The test host answers the new access's PIN prompt as a card prompt.)
    const std::string signedWith = SignOrder(*moved, "HKTAN");
    EXPECT_EQ(signedWith.substr(signedWith.find('/')), "/111111");
}

} // namespace

}  // namespace CHBCIInternTANRSAChipkarte_test
