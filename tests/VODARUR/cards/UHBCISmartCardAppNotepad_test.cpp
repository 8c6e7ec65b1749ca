// The notepad of SECCOS cards: its BER-TLV records read from byte tables and
// built records checked with openssl asn1parse, then the record operations
// and the four entries against the Python SECCOS test card
// (tests/cards/seccos_card.py, profiles seccos_notepad*.json).
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "CardTestSupport.h"
#include "DDVCardReader.h"
#include "CryptoTestTools.h"
#include "KernelEntry.h"
#include "TestCardReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppNotepad.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCISmartCardPIN_CSA_PW.h"

namespace {

HBCISecByteBlock BlockOf(const std::string& hex)
{
    const std::vector<uint8_t> bytes = FromHex(hex);
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string HexOf(std::string_view text)
{
    return ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A BER-TLV object with a short length.
std::string TLV(const std::string& tag, const std::string& valueHex)
{
    char length[16];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(valueHex.size() / 2));
    return tag + length + valueHex;
}

struct ReadOutcome {
    CardBankVerbindung verbindung;
    NotepadRecordValues values;
    bool empty = false;
    bool invalid = false;
};

ReadOutcome Read(const HBCISecByteBlock& record)
{
    ReadOutcome outcome;
    ParseNotepadRecordBytes(record, outcome.verbindung, outcome.values, outcome.empty, outcome.invalid);
    return outcome;
}

// ---------------------------------------------------------------------------
// Reading records

struct RecordCase {
    const char* name;
    std::string record;
    std::function<void(const ReadOutcome&)> check;
    int32_t failure = 0;
};

class NotepadRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(NotepadRecords, ReadAsTheFormatSays)
{
    const RecordCase& c = GetParam();
    ReadOutcome outcome;
    const int32_t code = CodeOf([&] { outcome = Read(BlockOf(c.record)); });
    EXPECT_EQ(code, c.failure);
    if (code == 0)
        c.check(outcome);
}

const std::string kBank = TLV("E1", TLV("C2", HexOf("280")) + TLV("C3", HexOf("10020030")));
const std::string kUser = TLV("E3", TLV("C8", HexOf("ABC")) + TLV("CA", HexOf("005002999001")));
std::string Comm(const std::string& service, const std::string& address)
{
    return TLV("E2", TLV("C6", service) + TLV("C7", HexOf(address)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotepadRecords,
    testing::Values(
        RecordCase{"UserDataOnly", "F015E313C803414243CA0C303035303032393939303031",
                   [](const ReadOutcome& r) {
                       EXPECT_EQ(r.verbindung.userID.View(), "ABC");
                       EXPECT_EQ(r.verbindung.customerID.View(), "ABC");
                       EXPECT_EQ(r.values.keys[0].fNummer, 5);
                       EXPECT_EQ(r.values.keys[0].fVersion, 2);
                       EXPECT_EQ(r.values.keys[1].fNummer, 999);
                       EXPECT_EQ(r.values.keys[1].fVersion, 1);
                       EXPECT_EQ(r.values.keys[2].fNummer, 999);
                       EXPECT_EQ(r.values.keys[2].fVersion, 999);
                       EXPECT_EQ(r.values.version, 1);
                       EXPECT_EQ(r.verbindung.countryCode, 280);
                       EXPECT_EQ(r.verbindung.bankCode, 0);
                       EXPECT_FALSE(r.empty);
                       EXPECT_FALSE(r.invalid);
                       EXPECT_EQ(r.values.flags, 1);
                       EXPECT_EQ(r.verbindung.securityProfile, 1);
                   }},
        RecordCase{"EmptyRecord", "000000000000",
                   [](const ReadOutcome& r) {
                       EXPECT_TRUE(r.empty);
                       EXPECT_FALSE(r.invalid);
                       EXPECT_EQ(r.verbindung.commService, 2);
                   }},
        RecordCase{"VersionThreeIsInvalid", TLV("F0", TLV("C0", HexOf("003")) + kBank + kUser),
                   [](const ReadOutcome& r) {
                       EXPECT_TRUE(r.invalid);
                       EXPECT_EQ(r.verbindung.bankCode, 0) << "the walk ends at the version";
                   }},
        RecordCase{"AnotherOuterTagIsInvalid", TLV("F1", kBank),
                   [](const ReadOutcome& r) { EXPECT_TRUE(r.invalid); }},
        RecordCase{"VersionTwoWithFlagsClear",
                   TLV("F0", TLV("C0", HexOf("002")) +
                                 TLV("E1", TLV("C1", HexOf("  Testbank\xFF")) + TLV("C2", HexOf("280")) +
                                               TLV("C3", HexOf("10020030")) + TLV("C4", "A1B2") + TLV("C5", "00")) +
                                 Comm("32", "banking.example") + kUser),
                   [](const ReadOutcome& r) {
                       EXPECT_EQ(r.values.version, 2);
                       EXPECT_EQ(r.verbindung.name.View(), "Testbank");
                       EXPECT_EQ(r.verbindung.bankCode, 10020030);
                       EXPECT_EQ(ToHex(r.values.keyData), "A1B2");
                       EXPECT_EQ(r.values.flags, 0);
                       EXPECT_EQ(r.verbindung.securityProfile, 5);
                       EXPECT_EQ(r.verbindung.commService, 2) << "the digit 2";
                       EXPECT_EQ(r.verbindung.commAddress.View(), "banking.example");
                   }},
        RecordCase{"ASecondCommunicationEntry",
                   TLV("F0", kBank + Comm("02", "first") + Comm("03", "second") + kUser),
                   [](const ReadOutcome& r) {
                       EXPECT_EQ(r.verbindung.commService, 2);
                       EXPECT_EQ(r.verbindung.commAddress.View(), "first");
                       EXPECT_EQ(r.verbindung.commService2, 3);
                       EXPECT_EQ(r.verbindung.commAddress2.View(), "second");
                   }},
        RecordCase{"AThirdCommunicationEntry",
                   TLV("F0", kBank + Comm("02", "a") + Comm("02", "b") + Comm("02", "c") + kUser), nullptr, -32563},
        RecordCase{"AnUnknownTagInTheBankData", TLV("F0", TLV("E1", TLV("CB", "00"))), nullptr, -32563},
        RecordCase{"AnUnknownTagInTheRecord", TLV("F0", TLV("E4", "")), nullptr, -32563},
        RecordCase{"AnObjectPastItsParent", "F005E107C10141", nullptr, -32563},
        RecordCase{"AnEmptyFlagsObject", TLV("F0", TLV("E1", TLV("C5", ""))), nullptr, -32563},
        RecordCase{"ShortKeyInformation", TLV("F0", TLV("E3", TLV("C8", HexOf("u")) + TLV("CA", HexOf("0050")))),
                   [](const ReadOutcome& r) {
                       EXPECT_EQ(r.values.keys[0].fNummer, 5);
                       EXPECT_EQ(r.values.keys[0].fVersion, 0) << "a group cut short by the value";
                       EXPECT_EQ(r.values.keys[1].fNummer, INT32_MIN) << "groups past the value are missing";
                       EXPECT_EQ(r.values.keys[2].fNummer, 999);
                   }},
        RecordCase{"KeyInformationWithThreeKeysAndBlanks",
                   TLV("F0", TLV("E3", TLV("C8", HexOf("u")) + TLV("C9", HexOf("c")) +
                                           TLV("CA", HexOf("001002 03 X4005006")))),
                   [](const ReadOutcome& r) {
                       EXPECT_EQ(r.verbindung.customerID.View(), "c");
                       EXPECT_EQ(r.values.keys[1].fNummer, 3);
                       EXPECT_EQ(r.values.keys[1].fVersion, INT32_MIN) << "not all digits";
                       EXPECT_EQ(r.values.keys[2].fNummer, 5);
                       EXPECT_EQ(r.values.keys[2].fVersion, 6);
                   }}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(NotepadFlags, GiveTheVersion)
{
    EXPECT_EQ(VersionFromFlags(0x01), 1);
    EXPECT_EQ(VersionFromFlags(0xFF), 1);
    EXPECT_EQ(VersionFromFlags(0x00), 2);
    EXPECT_EQ(VersionFromFlags(0xFE), 2);
}

// ---------------------------------------------------------------------------
// Building records

CardBankVerbindung Connection()
{
    CardBankVerbindung b;
    b.name = CStr255_AC("Sparkasse Musterstadt Mitte");
    b.countryCode = 280;
    b.bankCode = 10020030;
    b.commService = 2;
    b.commAddress = CStr255_AC("banking.example");
    b.userID = CStr255_AC("KUNDE1");
    b.customerID = CStr255_AC("KUNDE1");
    b.securityProfile = 1;
    return b;
}

TEST(NotepadBuild, WritesTheFieldsAsTheFormatSays)
{
    CardBankVerbindung b = Connection();
    NotepadRecordValues values;
    values.version = 2;
    values.flags = 0x01;
    values.keys[0] = CSchluesselInfo(1234, 7);
    values.keys[1] = CSchluesselInfo(5, 2);
    const std::string expected =
        TLV("F0", TLV("C0", HexOf("002")) +
                      TLV("E1", TLV("C1", HexOf("Sparkasse Musterstad")) + TLV("C2", HexOf("280")) +
                                    TLV("C3", HexOf("10020030")) + TLV("C5", "01")) +
                      Comm("02", "banking.example") +
                      TLV("E3", TLV("C8", HexOf("KUNDE1")) + TLV("CA", HexOf("123007005002"))));
    EXPECT_EQ(ToHex(BuildNotepadRecord(b, values)), expected)
        << "no C9 for the customer id equal to the user id, 1234/7 as 123 and 007, the name cut at 20";
    const ReadOutcome back = Read(BuildNotepadRecord(b, values));
    EXPECT_EQ(back.verbindung.customerID.View(), "KUNDE1");

    // Version 1 has no C0; a two-digit country is padded with a zero byte.
    values.version = 1;
    b.countryCode = 28;
    b.name = CStr255_AC();
    const HBCISecByteBlock plain = BuildNotepadRecord(b, values);
    const std::string plainHex = ToHex(plain);
    EXPECT_EQ(plainHex.find("C0"), std::string::npos) << plainHex;
    EXPECT_EQ(plainHex.substr(4, 14), "E112" "C203323800") << plainHex;
}

TEST(NotepadBuild, LongRecordsReadBackAndParseWithOpenSSL)
{
    SKIP_WITHOUT_OPENSSL();
    CardBankVerbindung b = Connection();
    b.customerID = CStr255_AC("Kundennummer-42");
    b.commService2 = 3;
    b.commAddress = CStr255_AC(std::string(60, 'a'));
    b.commAddress2 = CStr255_AC("https://banking.example/fints/" + std::string(40, 'x'));
    NotepadRecordValues values;
    values.version = 2;
    values.flags = 0x00;
    std::vector<uint8_t> keyData(150);
    for (size_t i = 0; i < keyData.size(); ++i)
        keyData[i] = static_cast<uint8_t>(i);
    values.keyData = HBCISecByteBlock(keyData.data(), static_cast<uint32_t>(keyData.size()));
    values.keys[0] = CSchluesselInfo(5, 2);
    values.keys[1] = CSchluesselInfo(6, 3);
    values.keys[2] = CSchluesselInfo(7, 4);
    const HBCISecByteBlock record = BuildNotepadRecord(b, values);
    ASSERT_GT(record.size(), 255u);
    EXPECT_EQ(ToHex(record).substr(0, 4), "F082") << "a two-byte length";

    const ReadOutcome back = Read(record);
    EXPECT_FALSE(back.invalid);
    EXPECT_EQ(back.verbindung.commAddress.View(), std::string(50, 'a')) << "cut at 50";
    EXPECT_EQ(back.verbindung.commAddress2.View(), b.commAddress2.View().substr(0, 50));
    EXPECT_EQ(back.verbindung.commService2, 3);
    EXPECT_EQ(back.verbindung.customerID.View(), "Kundennummer-42");
    EXPECT_EQ(ToHex(back.values.keyData), ToHex(values.keyData));
    EXPECT_EQ(back.values.keys[2].fNummer, 7);
    EXPECT_EQ(back.values.keys[2].fVersion, 4);

    cryptotest::TempFolder folder;
    cryptotest::WriteFile(folder.File("record.der"), cryptotest::ToBytes(record));
    const std::string parsed = cryptotest::Output("openssl asn1parse -inform DER -i -in " + folder.File("record.der"));
    // F0 is a constructed private tag 16, E1 to E3 constructed 1 to 3, the
    // C tags primitive.
    EXPECT_NE(parsed.find("cons: priv [ 16 ]"), std::string::npos) << parsed;
    for (const char* tag : {"cons:  priv [ 1 ]", "cons:  priv [ 2 ]", "cons:  priv [ 3 ]", "prim:   priv [ 4 ]",
                            "prim:   priv [ 9 ]", "prim:   priv [ 10 ]"})
        EXPECT_NE(parsed.find(tag), std::string::npos) << tag << "\n" << parsed;
    EXPECT_EQ(parsed.find("rror"), std::string::npos) << parsed;
    // Two communication entries.
    size_t entries = 0;
    for (size_t at = parsed.find("cons:  priv [ 2 ]"); at != std::string::npos;
         at = parsed.find("cons:  priv [ 2 ]", at + 1))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// ---------------------------------------------------------------------------
// The test card

class NotepadCard : public testing::Test {
protected:
    void TearDown() override
    {
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
    }
    CHBCISmartCardAppNotepad& Insert(const char* profile)
    {
        EXPECT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), 0);
        CHBCISmartCard& card = reader.GetCard();
        auto* app = dynamic_cast<CHBCISmartCardAppNotepad*>(card.GetApplication(MakeAIDName(CardAID::kNotepad)));
        if (app == nullptr)
            throw std::runtime_error("no notepad");
        // The password is taken as verified; its own tests show the dialogue.
        app->GetPIN()->SetVerified(true);
        return *app;
    }
    // The commands since the last call.
    std::vector<std::string> NewCommands()
    {
        std::vector<std::string> all = reader.CommandsSent();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                       all.end());
        seen = all.size();
        return fresh;
    }

    ~NotepadCard() override { delete owned; }

    // Null once the registry owns it.
    TestCardReader* owned = new TestCardReader("Notepad Reader", 3);
    TestCardReader& reader = *owned;
    size_t seen = 0;
};

TEST_F(NotepadCard, DetectionMakesThePasswordTheNotepadAndTheMasterFile)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    CHBCISmartCard& card = reader.GetCard();
    EXPECT_EQ(card.GetActiveApplication(), &app);
    EXPECT_NE(dynamic_cast<CHBCISmartCardPIN_CSA_PW*>(app.GetPIN()), nullptr);
    EXPECT_NE(dynamic_cast<CHBCISmartCardAppSECCOS_MF*>(card.GetApplication(CStr255_AC())), nullptr);
    EXPECT_EQ(card.FindApplicationOfType(Chipkarte::kNotepad), &app);
    EXPECT_EQ(card.GetCardNumber(), 12345678903u);
    NewCommands();
    EXPECT_EQ(app.GetRecordLength(), 180);
    EXPECT_EQ(app.GetRecordLength(), 180);
    EXPECT_EQ(NewCommands(), (std::vector<std::string>{"00A40204" "02A611" "00"})) << "read once";
    EXPECT_TRUE(app.HasBankverbindung());
}

TEST_F(NotepadCard, RecordsReadWithTheirCompanionValues)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    NewCommands();
    ReadOutcome r;
    ReadBankverbindung(app, 1, 1, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_EQ(r.verbindung.name.View(), "Testbank");
    EXPECT_EQ(r.verbindung.bankCode, 10020030);
    EXPECT_EQ(r.verbindung.userID.View(), "KUNDE1");
    EXPECT_EQ(r.verbindung.securityProfile, 5);
    EXPECT_EQ(r.verbindung.cardVersion, 5);
    EXPECT_EQ(r.values.version, 2);
    EXPECT_EQ(r.values.keys[0].fNummer, 5);
    EXPECT_FALSE(r.empty);
    ReadBankverbindung(app, 1, 2, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_TRUE(r.empty);
    ReadBankverbindung(app, 1, 4, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_TRUE(r.invalid);
    EXPECT_EQ(CodeOf([&] { ReadBankverbindung(app, 1, 6, r.verbindung, r.values, r.empty, r.invalid); }), -32561);
    // The reads select the notepad's records by short file identifier.
    for (const std::string& command : NewCommands()) {
        if (command.rfind("00B2", 0) == 0) {
            EXPECT_EQ(command.substr(6, 2), "D4") << command;
        }
    }
}

TEST_F(NotepadCard, AddTakesTheFirstFreeRecordAndRefusesDuplicates)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    CardBankVerbindung b = Connection();
    b.userID = CStr255_AC("kunde1");
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, b); }), -32577) << "user ids compared upper-cased";

    b.userID = CStr255_AC("KUNDE2");
    b.customerID = CStr255_AC("KUNDE2");
    b.securityProfile = 3;
    NewCommands();
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, b); }), -32001);
    const std::vector<std::string> scan = NewCommands();
    ASSERT_EQ(scan.size(), 6u) << "records 1 to 5 and the end";
    EXPECT_EQ(scan.back(), "00B206D400");

    b.securityProfile = 4;
    EXPECT_EQ(app.AddBankVerbindung(1, b), 2);
    ReadOutcome r;
    ReadBankverbindung(app, 1, 2, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_EQ(r.verbindung.userID.View(), "KUNDE2");
    EXPECT_EQ(r.values.version, 2);
    EXPECT_EQ(r.values.flags, 0);
    EXPECT_EQ(r.values.keys[0].fNummer, 999);
    EXPECT_EQ(r.values.keys[0].fVersion, 1);
    EXPECT_EQ(r.values.keys[1].fVersion, 1);
    EXPECT_EQ(r.values.keys[2].fVersion, 999);
    EXPECT_EQ(FindBankverbindung(app, 280, CStr255_AC("10020030"), CStr255_AC("kunde2"), 0, r.verbindung), 2);
    EXPECT_EQ(FindBankverbindung(app, 280, CStr255_AC("10020030"), CStr255_AC("kunde2"), 2, r.verbindung), 0);

    // Deleting writes the record length in zero bytes.
    app.DeleteBankverbindung(1, 2);
    EXPECT_EQ(NewCommands().back(), "00DC02D4B4" + std::string(360, '0'));
    ReadBankverbindung(app, 1, 2, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_TRUE(r.empty);
}

TEST_F(NotepadCard, AFullCardHasNoRoom)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad_full");
    CardBankVerbindung b = Connection();
    b.userID = CStr255_AC("NEU");
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, b); }), -32556);
    b.securityProfile = 3;
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, b); }), -32556) << "the room is looked at first";
}

TEST_F(NotepadCard, WritingFollowsTheProfileAndChecksDuplicates)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    ReadOutcome r;
    ReadBankverbindung(app, 1, 3, r.verbindung, r.values, r.empty, r.invalid);
    CardBankVerbindung b = r.verbindung;
    b.bankCode = 10020030;
    b.userID = CStr255_AC("Kunde1");
    EXPECT_EQ(CodeOf([&] { WriteBankverbindung(app, 1, 3, b, r.values, true); }), -32577);
    b.userID = CStr255_AC("ABC");
    b.securityProfile = 6;
    EXPECT_EQ(CodeOf([&] { WriteBankverbindung(app, 1, 3, b, r.values, true); }), -32001);
    b.securityProfile = 2;
    r.values.flags = 0x81;
    WriteBankverbindung(app, 1, 3, b, r.values, true);
    EXPECT_EQ(r.values.flags, 0x80) << "bit 0 cleared and given back";
    // Record 1 itself may hold the same bank access when it is the one written.
    ReadOutcome first;
    ReadBankverbindung(app, 1, 1, first.verbindung, first.values, first.empty, first.invalid);
    first.verbindung.securityProfile = 1;
    WriteBankverbindung(app, 1, 1, first.verbindung, first.values, true);
    EXPECT_EQ(first.values.flags, 0x01);
}

TEST_F(NotepadCard, AnUnverifiedPasswordIsAskedForBeforeTheFirstRecord)
{
    FakeHBCIHostScope<PINHost> pinHost;
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    app.GetPIN()->SetVerified(false);
    pinHost.host.answers = {"123456"};
    NewCommands();
    ReadOutcome r;
    ReadBankverbindung(app, 1, 1, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_TRUE(app.GetPIN()->IsVerified());
    EXPECT_EQ(pinHost.host.prompts.size(), 1u);
    const std::vector<std::string> commands = NewCommands();
    const auto verify = std::find(commands.begin(), commands.end(), "0020000306313233343536");
    const auto read = std::find(commands.begin(), commands.end(), "00B201D400");
    EXPECT_NE(verify, commands.end());
    EXPECT_LT(verify, read) << "the password before the record";
}

TEST_F(NotepadCard, ThePasswordMustBeTheCardPassword)
{
    CHBCISmartCardAppNotepad& app = Insert("seccos_notepad");
    CHBCISmartCardPIN* password = app.GetPIN();
    ReadOutcome r;
    app.SetPIN(nullptr);
    EXPECT_EQ(CodeOf([&] { ReadBankverbindung(app, 1, 1, r.verbindung, r.values, r.empty, r.invalid); }), 100);
    app.SetPIN(password);
}

// ---------------------------------------------------------------------------
// The entries, through the process's reader registry

class NotepadEntries : public NotepadCard {
protected:
    void SetUp() override
    {
        // The registry keeps its readers for the life of the process.
        CHBCISCReaderHandler::GetInstance().AddReader(name, std::exchange(owned, nullptr));
        SetKernelStarted(true);
    }
    void TearDown() override
    {
        SetKernelStarted(false);
        NotepadCard::TearDown();
    }
    const CStr255_AC name{"Notepad Reader"};
};

TEST_F(NotepadEntries, ReadUpdateAddAndDelete)
{
    Insert("seccos_notepad");
    CardBankVerbindung b;
    unsigned char empty = 9;
    unsigned char invalid = 9;
    EXPECT_EQ(HBCIChipCardNotepadReadBankverbindung(name.Pascal(), 0x0103, &b, &empty, &invalid), 0)
        << "the low byte is the record";
    EXPECT_EQ(b.userID.View(), "ABC");
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(HBCIChipCardNotepadReadBankverbindung(name.Pascal(), 9, &b, nullptr, nullptr), -32511);

    // A new address keeps the key information 005/002 of record 1.
    EXPECT_EQ(HBCIChipCardNotepadReadBankverbindung(name.Pascal(), 1, &b, &empty, &invalid), 0);
    b.commAddress = CStr255_AC("neu.banking.example");
    EXPECT_EQ(HBCIChipCardNotepadUpdateBankverbindung(name.Pascal(), 1, b), 0);
    CHBCISmartCardAppNotepad& app =
        *dynamic_cast<CHBCISmartCardAppNotepad*>(reader.GetCard().GetApplication(MakeAIDName(CardAID::kNotepad)));
    ReadOutcome r;
    ReadBankverbindung(app, 1, 1, r.verbindung, r.values, r.empty, r.invalid);
    EXPECT_EQ(r.verbindung.commAddress.View(), "neu.banking.example");
    EXPECT_EQ(r.values.keys[0].fNummer, 5);
    EXPECT_EQ(r.values.keys[0].fVersion, 2);
    EXPECT_EQ(r.values.version, 2);

    int16_t record = 0;
    EXPECT_EQ(HBCIChipCardNotepadAddBankverbindung(name.Pascal(), b, &record), -32577);
    b.userID = CStr255_AC("NEU");
    EXPECT_EQ(HBCIChipCardNotepadAddBankverbindung(name.Pascal(), b, &record), 0);
    EXPECT_EQ(record, 2);
    EXPECT_EQ(HBCIChipCardNotepadDeleteBankverbindung(name.Pascal(), 2), 0);
    EXPECT_EQ(HBCIChipCardNotepadReadBankverbindung(name.Pascal(), 2, &b, &empty, &invalid), 0);
    EXPECT_EQ(empty, 1);

    const CStr255_AC unknown("Kein Leser");
    EXPECT_EQ(HBCIChipCardNotepadDeleteBankverbindung(unknown.Pascal(), 2), -32609);
    SetKernelStarted(false);
    EXPECT_EQ(HBCIChipCardNotepadDeleteBankverbindung(name.Pascal(), 2), -32516);
}

TEST_F(NotepadEntries, ACardWithoutNotepadIsRefused)
{
    ASSERT_TRUE(reader.InsertCard("ddv_typ1"));
    CardBankVerbindung b;
    EXPECT_EQ(HBCIChipCardNotepadReadBankverbindung(name.Pascal(), 1, &b, nullptr, nullptr), -32587);
    int16_t record = 0;
    EXPECT_EQ(HBCIChipCardNotepadAddBankverbindung(name.Pascal(), b, &record), -32587);
}

} // namespace
