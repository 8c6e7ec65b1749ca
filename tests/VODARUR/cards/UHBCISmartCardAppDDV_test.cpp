// DDV card applications against a card in memory: the 88-byte bank records
// as byte tables, the duplicate rules of adding and updating, the MAC
// commands of both card types, the signature counter and the PIN that
// guards the writes.
#include <gtest/gtest.h>

#include "CHBCICallback.h"
#include "CardTestSupport.h"
#include "DDVCardReader.h"
#include "HBCIFakeHost.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppTAN.h"
#include "UHBCISmartCardPINDDV.h"

namespace {

// Counts bytes, not characters: each blank is the two hex digits 20. A count of zero or less gives
// an empty text, which Text relies on when the field is already full.
std::string Blanks(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "20";
    return text;
}

// Two digits for each zero byte, so the count is again in bytes of the record.
std::string Zeros(int count)
{
    return std::string(static_cast<size_t>(count) * 2, '0');
}

// Gives a text as hex, padded with blanks to the field's length in bytes: "280" in a field of 3
// becomes 323830 without padding. A text longer than its field is not cut and would shift the
// fields behind it.
std::string Text(const std::string& text, int field)
{
    return ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()) +
           Blanks(field - static_cast<int>(text.size()));
}

// A record: name, bank code bytes, service byte, address, suffix, country,
// user id (the texts blank-padded).
std::string Record(const std::string& name, const std::string& bankCode, const std::string& service,
                   const std::string& address, const std::string& country, const std::string& user)
{
    // The fields add up to 20 + 4 + 1 + 28 + 2 + 3 + 30 = 88 bytes. Bank code and service are
    // passed as hex digits, so eight digits of a bank code fill four bytes.
    return Text(name, 20) + bankCode + service + Text(address, 28) + Blanks(2) + Text(country, 3) + Text(user, 30);
}

// A record as hex together with what the parser must make of it. The expected empty flag is listed
// separately because a record can have some blank fields and still be in use.
struct RecordCase {
    const char* name;
    std::string record;
    int32_t bankCode;
    int16_t service;
    int32_t country;
    const char* user;
    const char* bankName;
    bool empty;
};

class BankRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(BankRecords, ReadAsTheCardHoldsThem)
{
    const RecordCase& c = GetParam();
    const std::vector<uint8_t> bytes = FromHex(c.record);
    ASSERT_EQ(bytes.size(), 88u);
    CardBankVerbindung read;
    // A record has no field for the product name. The value set beforehand shows that parsing
    // clears what the record cannot supply and does not leave old data standing.
    read.productName = CStr255_AC("left over");
    bool empty = false;
    ParseBankRecord(HBCISecByteBlock(bytes.data(), 88), read, empty);
    EXPECT_EQ(read.bankCode, c.bankCode);
    EXPECT_EQ(read.commService, c.service);
    EXPECT_EQ(read.countryCode, c.country);
    EXPECT_EQ(read.userID.View(), c.user);
    // The record stores a single id, so the parser enters it as the customer id too.
    EXPECT_EQ(read.customerID.View(), c.user);
    EXPECT_EQ(read.name.View(), c.bankName);
    EXPECT_TRUE(read.productName.IsEmpty());
    EXPECT_EQ(empty, c.empty);
}

// The service byte is accepted as a digit character (31 gives 1), as a plain number (02 gives 2)
// and as a blank, which gives 2. A blank bank code 20202020 is read as 0, although its digits
// would form a valid number. The last case has no user id but a bank code, so it does not count as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BankRecords,
    testing::Values(
        RecordCase{"AsciiServiceDigit", Record("Musterbank", "10020030", "31", "hbci.example.de", "280", "user1"),
                   10020030, 1, 280, "user1", "Musterbank", false},
        RecordCase{"BlankService", Record("Bank", "37040044", "20", "1.2.3.4", "280", "U"), 37040044, 2, 280, "U",
                   "Bank", false},
        RecordCase{"BCDService", Record("Bank", "37040044", "02", "1.2.3.4", "280", "U"), 37040044, 2, 280, "U",
                   "Bank", false},
        RecordCase{"BlankBankCodeAndNoUser", Record("", "20202020", "20", "", "", ""), 0, 2, 0, "", "", true},
        RecordCase{"Deleted", Blanks(20) + Zeros(4) + Zeros(1) + Blanks(28) + Blanks(2) + Zeros(33), 0, 0, 0, "", "",
                   true},
        RecordCase{"NulAndFFPadding", ToHex(reinterpret_cast<const uint8_t*>("Bank"), 4) + "FFFF" + Zeros(14) +
                                          "12345678" "02" + Zeros(28) + Zeros(2) + Text("280", 3) + Zeros(30),
                   12345678, 2, 280, "", "Bank", false}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(BankRecordLayout, WrittenAndDeletedRecordsAreByteExact)
{
    CardBankVerbindung b;
    b.name = CStr255_AC("A bank name longer than twenty");
    b.bankCode = 123456789; // nine digits: the low eight are kept
    b.commService = 2;
    b.commAddress = CStr255_AC("hbci.example.de");
    b.countryCode = 280;
    b.userID = CStr255_AC("Kunde");
    b.customerID = CStr255_AC("not stored");
    // The name is cut to its 20 bytes in the middle of a word, and the customer id appears nowhere
    // in the record.
    EXPECT_EQ(ToHex(BuildBankRecord(b)), ToHex(reinterpret_cast<const uint8_t*>("A bank name longer t"), 20) +
                                             "23456789" "02" + Text("hbci.example.de", 28) + Blanks(2) +
                                             Text("280", 3) + Text("Kunde", 30));
    // A deleted record is not uniformly blank. Name, address and suffix are blanks (20 and 28 + 2
    // bytes), while bank code and service (4 + 1) and country and user id (3 + 30) are zero bytes.
    EXPECT_EQ(ToHex(BuildDeletedBankRecord()), Blanks(20) + Zeros(5) + Blanks(30) + Zeros(33));
}

TEST(BankRecordLayout, ARecordOfAnotherLengthIsRefused)
{
    const std::vector<uint8_t> shortRecord(87, 0x20);
    CardBankVerbindung read;
    bool empty = false;
    EXPECT_EQ(CodeOf([&] { ParseBankRecord(HBCISecByteBlock(shortRecord.data(), 87), read, empty); }), -32563);
}

class DDVTest : public testing::Test {
protected:
    // Prepares a card with only the DDV type 1 AID and attaches it to the reader, but creates no
    // application yet. A test can still change the AIDs, the CID or the records before it calls a
    // maker.
    void SetUp() override
    {
        reader.aids = {std::vector<uint8_t>(std::begin(CardAID::kDDVTyp1), std::end(CardAID::kDDVTyp1))};
        reader.cid = EuroCID();
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
    }
    CHBCISmartCardAppDDVTyp1& MakeApp()
    {
        EXPECT_TRUE(MakeDDVTyp1Application(*card));
        auto* app = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(card->FindApplicationOfType(Chipkarte::kDDVTyp1));
        EXPECT_NE(app, nullptr);
        // Creating the application has already sent commands. They are cleared so that the tests
        // count only what their own calls send.
        reader.commands.clear();
        return *app;
    }
    // Bank name, bank code and country are the same in each connection, so user id and service
    // alone decide whether two connections count as duplicates.
    static CardBankVerbindung Connection(const char* user, int16_t service)
    {
        CardBankVerbindung b;
        b.name = CStr255_AC("Bank");
        b.bankCode = 10020030;
        b.commService = service;
        b.countryCode = 280;
        b.userID = CStr255_AC(user);
        return b;
    }
    // Builds the bytes with the same function that the application layer offers for records. The
    // layout itself is checked byte by byte in the BankRecordLayout tests, so comparing whole
    // records is enough here.
    std::vector<uint8_t> RecordOf(const char* user, int16_t service)
    {
        const HBCISecByteBlock block = BuildBankRecord(Connection(user, service));
        return {block.begin(), block.end()};
    }
    static std::vector<uint8_t> EmptyRecord()
    {
        const HBCISecByteBlock block = BuildDeletedBankRecord();
        return {block.begin(), block.end()};
    }

    // Members are constructed in this order and destroyed in reverse, so the host is in place
    // before the reader exists and outlives it.
    FakeHBCIHostScope<PINHost> host;
    DDVCardReader reader;
    CHBCISmartCard* card = nullptr;
};

// Three records are in use, so the search ends when the read of record 4 (04 in 00B204D4) finds
// nothing. Only then is it known that no place is free, and nothing has been written.
TEST_F(DDVTest, AFullCardRefusesANewConnectionAfterTheLastRecord)
{
    reader.records = {RecordOf("A", 2), RecordOf("B", 2), RecordOf("C", 2)};
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, Connection("D", 2)); }), 100);
    EXPECT_EQ(reader.CountOf("00B204D4"), 1);
    EXPECT_EQ(reader.CountOf("00DC"), 0);
}

// Record 1 is free, yet the duplicate in record 2 is found, so the search must not stop at the
// first free place. The records differ in service and in the case of the user id, and neither
// makes the new connection a different one.
TEST_F(DDVTest, AddingIgnoresTheServiceAndTheCaseOfTheUserID)
{
    reader.records = {EmptyRecord(), RecordOf("KUNDE", 3), EmptyRecord()};
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    EXPECT_EQ(CodeOf([&] { app.AddBankVerbindung(1, Connection("kunde", 2)); }), -32577);
    EXPECT_EQ(reader.CountOf("00DC"), 0);
    // The refused call has left the card unchanged, so this connection goes into the first free
    // record, number 1. A single prompt after both calls shows that the refused one did not ask
    // for the PIN.
    uint8_t used = 0;
    EXPECT_EQ(CodeOf([&] { used = app.AddBankVerbindung(1, Connection("other", 2)); }), 0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(reader.records[0], RecordOf("other", 2));
    // The write asked for the PIN first.
    EXPECT_EQ(host.host.prompts.size(), 1u);
    EXPECT_EQ(reader.CountOf("0020008108"), 1);
}

// Updating is less strict than adding because the service counts here. The record being written is
// left out of the comparison, otherwise the last call would find record 2 to be a duplicate of
// itself. The case of the user id still makes no difference.
TEST_F(DDVTest, UpdatingChecksOtherRecordsWithTheirService)
{
    reader.records = {RecordOf("X", 2), RecordOf("KUNDE", 3), EmptyRecord(), EmptyRecord(), RecordOf("Y", 2)};
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    // Another service: no duplicate.
    EXPECT_EQ(CodeOf([&] { app.WriteBankverbindung(1, 5, Connection("kunde", 2), true); }), 0);
    EXPECT_EQ(reader.records[4], RecordOf("kunde", 2));
    // The same service as record 2: a duplicate.
    EXPECT_EQ(CodeOf([&] { app.WriteBankverbindung(1, 5, Connection("kunde", 3), true); }), -32577);
    // A record rewritten with its own data.
    EXPECT_EQ(CodeOf([&] { app.WriteBankverbindung(1, 2, Connection("KUNDE", 3), true); }), 0);
}

TEST_F(DDVTest, DeletingAnEmptyRecordWritesNothingAndAsksForNoPIN)
{
    reader.records = {EmptyRecord(), RecordOf("A", 2)};
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    // Record numbers start at 1, so this is reader.records[0], which is already empty. The PIN is
    // requested only once a write is really needed.
    app.DeleteBankverbindung(1, 1);
    EXPECT_EQ(reader.CountOf("00DC"), 0);
    EXPECT_TRUE(host.host.prompts.empty());
    app.DeleteBankverbindung(1, 2);
    // Deleting overwrites the record with the empty layout. The record itself stays on the card
    // and can be filled again.
    EXPECT_EQ(reader.records[1], EmptyRecord());
}

TEST_F(DDVTest, MACOfTypeOneSendsExactlyTheTwoCommands)
{
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    reader.macAnswer = FromHex("000102030405060708090A0B0C0D0E0F 1112131415161718");
    const std::vector<uint8_t> hash = FromHex("000102030405060708090A0B0C0D0E0F10111213");
    const std::unique_ptr<HBCISecByteBlock> mac = app.ComputeMAC(HBCISecByteBlock(hash.data(), 20));
    EXPECT_EQ(ToHex(*mac), "1112131415161718");
    // The 20-byte hash is split: its last 12 bytes (08 to 13) are written to a record first, and
    // its first 8 (00 to 07) travel inside the second command. That command's data is 14 bytes
    // under BA plus 3 under 96, together 17 or hex 11. The MAC is the last 8 bytes of the answer.
    EXPECT_EQ(reader.commands,
              (std::vector<std::string>{"00DC01DC0C08090A0B0C0D0E0F10111213",
                                        "08B201DC11BA0CB40A870800010203040506079601" "0000"}));
    // With one byte missing, the last 8 bytes would no longer be the MAC, so the answer is refused
    // by its length. A hash of 19 bytes fails differently, as a wrong argument.
    reader.macAnswer.pop_back();
    EXPECT_EQ(CodeOf([&] { app.ComputeMAC(HBCISecByteBlock(hash.data(), 20)); }), -32563);
    EXPECT_EQ(CodeOf([&] { app.ComputeMAC(HBCISecByteBlock(hash.data(), 19)); }), -32001);
}

TEST_F(DDVTest, MACOfTypeZeroPutsDataAndRestoresTheClassByte)
{
    // Replaces the AID and CID from SetUp before the application is made, turning the same card
    // into one of type 0.
    reader.aids = {std::vector<uint8_t>(std::begin(CardAID::kDDVTyp0), std::end(CardAID::kDDVTyp0))};
    reader.cid = FromHex("67 20 00 00 12 34 56 78 90 1F 00 00 00 00 00 02 80 44 45 4D 01 00");
    ASSERT_TRUE(MakeDDVTyp0Application(*card));
    // The search asks for type 1 and still finds the type 0 application, so callers can use one
    // type for both kinds of DDV card. The cast then shows which class it really is.
    CHBCISmartCardApp* found = card->FindApplicationOfType(Chipkarte::kDDVTyp1);
    auto* app = dynamic_cast<CHBCISmartCardAppDDVTyp0*>(found);
    ASSERT_NE(app, nullptr);
    reader.commands.clear();
    reader.macAnswer = FromHex("000102030405060708090A0B 2122232425262728");
    const std::vector<uint8_t> hash = FromHex("000102030405060708090A0B0C0D0E0F10111213");
    const std::unique_ptr<HBCISecByteBlock> mac = app->ComputeMAC(HBCISecByteBlock(hash.data(), 20));
    EXPECT_EQ(ToHex(*mac), "2122232425262728");
    ASSERT_EQ(reader.commands.size(), 3u);
    // The first 8 bytes of the hash are put on the card by a command of their own. The read that
    // follows uses class byte 04 and expects hex 14 = 20 bytes, 12 of data and 8 of MAC.
    EXPECT_EQ(reader.commands[1], "00DA0100080001020304050607");
    EXPECT_EQ(reader.commands[2], "04B201DC14");
    // The class byte belongs to the card object. If 04 stayed set after the MAC, later commands
    // would go out with it as well.
    EXPECT_EQ(card->GetCLA(), 0x00);
}

TEST_F(DDVTest, DecrementingTheCounterNeedsPermission)
{
    reader.counter = 0x0102;
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    EXPECT_EQ(app.GetSeqCounter(), 0x0102);
    // Writing the value the counter already has is refused too, so without permission the new
    // value must be greater than the current one. The card's counter is untouched after the
    // refusal.
    EXPECT_EQ(CodeOf([&] { app.SetSeqCounter(0x0102, false); }), -32521);
    EXPECT_EQ(reader.counter, 0x0102);
    app.SetSeqCounter(0x0102, true);
    // The counter is sent in two bytes with the high one first, so 0x0102 becomes 01 02.
    EXPECT_EQ(reader.CountOf("00DC01E40201" "02"), 1);
    app.SetSeqCounter(0x0200, false);
    EXPECT_EQ(reader.counter, 0x0200);
}

TEST_F(DDVTest, TheCounterIsReadAgainAfterThePINsVerifiedStateEnds)
{
    reader.counter = 7;
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    app.GetPIN()->MakeVerified(1);
    // While the PIN is verified the counter is read from the card once and then kept, so two calls
    // lead to one read command.
    EXPECT_EQ(app.GetSeqCounter(), 7);
    EXPECT_EQ(app.GetSeqCounter(), 7);
    EXPECT_EQ(reader.CountOf("00B201E4"), 1);
    reader.counter = 9;
    // The kept value is valid only as long as the PIN stays verified. Without dropping it here the
    // next call would still return 7, although the card has moved on to 9.
    app.GetPIN()->MakeNotVerified();
    EXPECT_FALSE(app.IsSeqCounterCached());
    EXPECT_EQ(app.GetSeqCounter(), 9);
    EXPECT_EQ(reader.CountOf("00B201E4"), 2);
}

TEST_F(DDVTest, AWrongPINShowsTheTriesLeftAndTheNextPromptGetsThem)
{
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    host.host.answers = {"99999"};
    // One call covers both attempts: after the wrong PIN it asks again by itself and ends
    // verified. The first prompt carries 0 and the second carries the 2 tries left, which the
    // alert also has to mention.
    app.GetPIN()->MakeVerified(1);
    EXPECT_TRUE(app.GetPIN()->IsVerified());
    EXPECT_EQ(host.host.prompts, (std::vector<int16_t>{0, 2}));
    ASSERT_EQ(host.host.alerts.size(), 1u);
    EXPECT_NE(host.host.alerts[0].find('2'), std::string::npos);
    // The wrong PIN took the host's saved copy with it.
    EXPECT_GE(host.host.deletes, 1);
}

TEST_F(DDVTest, APINTypedOnTheComputerThatTheCardWantsFromTheKeypadFails)
{
    DDVCardReader keypad(3);
    keypad.aids = reader.aids;
    keypad.cid = reader.cid;
    // With this status word the card rejects the way the PIN was entered. It must give an error of
    // its own and leave the PIN unverified. A second reader and card are used, so the fixture's
    // own pair stays as it was.
    keypad.verifyAnswer = 0x6985;
    auto* other = new CHBCISmartCard();
    other->SetUnmanaged(true);
    keypad.AttachCard(other);
    ASSERT_TRUE(MakeDDVTyp1Application(*other));
    CHBCISmartCardPIN* pin = other->GetPIN(CHBCISmartCardPINDDV::kType);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(CodeOf([&] { pin->MakeVerified(1); }), -32547);
    EXPECT_FALSE(pin->IsVerified());
}

TEST_F(DDVTest, ASavedPINMovesFromTheCIDToTheCardNumberOnce)
{
    CHBCISmartCardAppDDVTyp1& app = MakeApp();
    host.host.saved = "12345";
    // GetPIN returns the general PIN type, but the migration exists on the DDV type. The static
    // cast relies on a DDV application having a DDV PIN.
    auto& pin = static_cast<CHBCISmartCardPINDDV&>(*app.GetPIN());
    pin.MigrateSavedPIN(PINAccess{});
    // The PIN is stored under the card number and the old entry is deleted. The counts are running
    // totals, so after the second call, with no saved PIN left to find, they must still show one
    // insertion.
    EXPECT_EQ(host.host.inserted, (std::vector<std::string>{"1234567890"}));
    EXPECT_EQ(host.host.deletes, 1);
    host.host.saved.clear();
    pin.MigrateSavedPIN(PINAccess{});
    EXPECT_EQ(host.host.inserted.size(), 1u);
}

TEST_F(DDVTest, ATANApplicationNeedsMoreThanEightCIDBytesAndAnswersOnlyType7)
{
    reader.aids.emplace_back(std::begin(CardAID::kTAN), std::end(CardAID::kTAN));
    reader.cidSFI = 0x17;
    // Eight bytes is the longest CID that is refused, and the nine bytes further down are the
    // shortest accepted, so the limit is tested from both sides.
    reader.cid = FromHex("0102030405060708");
    EXPECT_EQ(CodeOf([&] { MakeTANApplication(*card); }), -32563);
    // Takes away the CID the card has from the first attempt, so the second one works with the
    // reader's new value.
    card->SetCID(nullptr);
    reader.cid = FromHex("010203040506070809");
    EXPECT_EQ(CodeOf([&] { MakeTANApplication(*card); }), 0);
    CHBCISmartCardApp* tan = card->FindApplicationOfType(Chipkarte::kTAN);
    ASSERT_NE(dynamic_cast<CHBCISmartCardAppTAN*>(tan), nullptr);
    // The DDV AID is still on the card, but only the TAN maker was run. A null result therefore
    // shows that the TAN application does not answer for the DDV type.
    EXPECT_EQ(card->FindApplicationOfType(Chipkarte::kDDVTyp1), nullptr);
}

} // namespace

namespace {

// Here the whole detection runs over both AIDs instead of one maker being called directly. Neither
// application may hide the other: each type leads to its own class, and the DDV PIN is available
// as well.
TEST_F(DDVTest, ACardWithDDVAndTANApplicationsAnswersEachTypeWithItsOwn)
{
    reader.aids.emplace_back(std::begin(CardAID::kTAN), std::end(CardAID::kTAN));
    card->DetectApplications();
    EXPECT_NE(dynamic_cast<CHBCISmartCardAppDDVTyp1*>(card->FindApplicationOfType(Chipkarte::kDDVTyp1)), nullptr);
    EXPECT_EQ(dynamic_cast<CHBCISmartCardAppTAN*>(card->FindApplicationOfType(Chipkarte::kDDVTyp1)), nullptr);
    EXPECT_NE(dynamic_cast<CHBCISmartCardAppTAN*>(card->FindApplicationOfType(Chipkarte::kTAN)), nullptr);
    EXPECT_NE(card->GetPIN(CHBCISmartCardPINDDV::kType), nullptr);
}

TEST_F(DDVTest, ADMCardIsNotTakenWhenTheCardCarriesANotepad)
{
    reader.aids = {std::vector<uint8_t>(std::begin(CardAID::kNotepad), std::end(CardAID::kNotepad)),
                   std::vector<uint8_t>(std::begin(CardAID::kDDVTyp0), std::end(CardAID::kDDVTyp0))};
    // The notepad row's application comes from another layer; any will do.
    MakerScope notepad(CardAppRow::kNotepad, [](CHBCISmartCard& c) {
        // The constructor enters the application into the card, and the return value true reports
        // that the row was successful.
        new TypedTestApp(c, MakeAIDName(CardAID::kNotepad), Chipkarte::kNotepad);
        return true;
    });
    card->DetectApplications();
    EXPECT_EQ(card->FindApplicationOfType(Chipkarte::kDDVTyp0), nullptr);
    // Asking for type 1 would also find a type 0 application, as the MAC test above shows. Both
    // searches have to come back empty before it is certain that none was made.
    EXPECT_EQ(card->FindApplicationOfType(Chipkarte::kDDVTyp1), nullptr);
}

} // namespace
