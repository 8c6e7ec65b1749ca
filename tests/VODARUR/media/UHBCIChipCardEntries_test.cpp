// The chip-card entries: card alias records written and read back (and
// refused when malformed), card aliases stored for an access and for the
// TAN-RSA double access, and the electronic purse read from byte fixtures
// of both purse applications, with unit factors and logs that skip
// records of amount 0.
#include <gtest/gtest.h>

#include <map>

#include "../cards/AnsweringCardReader.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "HBCIFakeHost.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIText.h"

namespace UHBCIChipCardEntries_test {

namespace {

// Tests what a card access stores and what a purse card gives, with bytes written as hex text. The
// alias tests build or parse records directly, then store them in the process-wide alias list,
// which their fixture empties afterwards. The purse tests run a whole read against a reader that
// answers card commands from a table of files, or call the record parsers on single fixtures.
// Failures are compared as error codes, with 0 for a call that did not throw. The last tests call
// the exported entries, which also depend on the global kernel-started flag.
HBCISecByteBlock Block(const std::string& hex)
{
    const std::vector<uint8_t> bytes = FromHex(hex);
    return HBCISecByteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A value of a packed record field, read into a plain double.
double Value(double field)
{
    // The by-value parameter turns the packed field into an ordinary double before gtest, which
    // takes its arguments by reference, sees it.
    return field;
}

// Both log kinds carry a date and a time of packed fields.
void ExpectWhen(SimpleDMYLong date, SimpleTimeLong time, const std::vector<int>& expected)
{
    // Comparing one vector shows all six values at once when a test fails. The order is day,
    // month, year, hour, minute, second.
    EXPECT_EQ((std::vector<int>{date.day, date.month, int16_t(date.year), uint16_t(time.hour), time.minute,
                                time.second}),
              expected);
}

// ---------------------------------------------------------------------------
// Card alias records

TEST(CardAliasRecord, IsReadBackAsWrittenWithoutTheReaderClassSuffix)
{
    const HBCISecByteBlock identity = Block("67200000123456789012");
    // The text 9003,52 separates the reader's name from its class. The writer drops everything
    // from this separator on, so "Klasse 2" must not appear in the record.
    const CStr255_AC name = CStr255_AC::Concat(CStr255_AC("Leser A"), GetHBCIText(9003, 52));
    const HBCISecByteBlock record = MakeCardAliasBlock(CStr255_AC::Concat(name, CStr255_AC("Klasse 2")), &identity);
    // Format 02, the seven characters of "Leser A" with a closing zero, the length 0A for ten
    // bytes, then the identity itself.
    EXPECT_EQ(ToHex(record), "024C65736572204100" "0A" "67200000123456789012");
    const CardAliasData data = ParseCardAliasBlock(record);
    EXPECT_TRUE(data.known);
    EXPECT_EQ(data.format, 2);
    EXPECT_EQ(data.readerName.View(), "Leser A");
    ASSERT_TRUE(data.hasIdentity);
    EXPECT_EQ(ToHex(data.identity), ToHex(identity));
}

TEST(CardAliasRecord, CutsTheReaderNameTo32CharactersAndRefusesAnIdentityOver255Bytes)
{
    const CStr255_AC longName(std::string(40, 'R').c_str());
    const CardAliasData data = ParseCardAliasBlock(MakeCardAliasBlock(longName, nullptr));
    EXPECT_EQ(data.readerName.View(), std::string(32, 'R'));
    EXPECT_FALSE(data.hasIdentity);
    // The identity's length is stored in one byte, so 255 is the largest size that can be written.
    // One byte more is refused with 101 and not cut, unlike the name, which goes from 40 to 32
    // characters.
    const HBCISecByteBlock fits(255);
    EXPECT_EQ(CodeOf([&] { MakeCardAliasBlock(longName, &fits); }), 0);
    const HBCISecByteBlock tooLong(256);
    EXPECT_EQ(CodeOf([&] { MakeCardAliasBlock(longName, &tooLong); }), 101);
}

struct AliasCase {
    const char* name;
    const char* hex;
    int32_t code;
    bool known;
    const char* readerName;
    const char* identity; // null: none
};

class CardAliasParseTest : public testing::TestWithParam<AliasCase> {};

TEST_P(CardAliasParseTest, ReadsOrRefusesTheRecord)
{
    const AliasCase& c = GetParam();
    // Declared outside the lambda because CodeOf hands back only the error code, while the parsed
    // record is needed afterwards.
    CardAliasData data;
    EXPECT_EQ(CodeOf([&] { data = ParseCardAliasBlock(Block(c.hex)); }), c.code);
    // A refused record assigned nothing to data, so its fields are checked only for records that
    // were read.
    if (c.code != 0)
        return;
    EXPECT_EQ(data.known, c.known);
    EXPECT_EQ(data.readerName.View(), c.readerName);
    EXPECT_EQ(data.hasIdentity, c.identity != nullptr);
    if (c.identity != nullptr) {
        EXPECT_EQ(ToHex(data.identity), c.identity);
    }
}

// The first byte chooses the layout. Format 1 ends after the name's zero, so FFFF behind it is
// ignored. Formats 0 and 2 go on with a length byte: 02 ABCD gives two identity bytes, and a
// length of 00 means no identity. That is why 4C4100 is complete in format 1 but is refused with
// 301 in format 2. Format 3 is no error, only not known. In the last case the length says 3 while
// 2 bytes follow.
INSTANTIATE_TEST_SUITE_P(
    Records, CardAliasParseTest,
    testing::Values(AliasCase{"ReaderOnly", "014C4100", 0, true, "LA", nullptr},
                    AliasCase{"ReaderOnlyWithTrailingBytes", "014C4100FFFF", 0, true, "LA", nullptr},
                    AliasCase{"FormatZero", "004C410002ABCD", 0, true, "LA", "ABCD"},
                    AliasCase{"EmptyNameAndIdentity", "020000", 0, true, "", nullptr},
                    AliasCase{"LaterFormatPassedOver", "03FFFF", 0, false, "", nullptr},
                    AliasCase{"TooShort", "02", 301, false, "", nullptr},
                    AliasCase{"NameWithoutZero", "024C41", 301, false, "", nullptr},
                    AliasCase{"NoLengthByte", "024C4100", 301, false, "", nullptr},
                    AliasCase{"IdentityPastTheEnd", "024C410003ABCD", 301, false, "", nullptr}),
    [](const testing::TestParamInfo<AliasCase>& info) { return std::string(info.param.name); });

class CardAliasStoreTest : public testing::Test {
protected:
    // The alias list is a singleton that outlives the test, so entries left in it would change the
    // counts the next test expects.
    void TearDown() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        // Positions in the list start at 1. Taking the first entry each time keeps the index valid
        // while the list shrinks.
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }
    static CHBCIInternSchluesselAliasList& List() { return CHBCIInternSchluesselAliasList::GetInstance(); }
    const CKreditinstitutsCode bank{"10020030"};
    const CStr255_AC user{"kunde"};
};

TEST_F(CardAliasStoreTest, ReplacesTheIdentityOfTheAccessEntry)
{
    const HBCISecByteBlock first = Block("0102");
    const HBCISecByteBlock second = Block("0304");
    StoreSmartCardAlias(280, bank, user, 100, CStr255_AC("Leser"), &first);
    // Country, bank, user and procedure are the same as in the first call, so this call must find
    // the existing entry and exchange its identity instead of adding a second one.
    StoreSmartCardAlias(280, bank, user, 100, CStr255_AC("Leser"), &second);
    ASSERT_EQ(List().GetCount(), 1);
    const CHBCIInternSchluesselAliasSegment* entry =
        List().FindAlias(280, bank, user, ProcedureToAliasKind(100));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetIdentity(), nullptr);
    // The entry's identity is a whole card alias record with format and reader name, so it has to
    // be parsed before the card's own bytes can be compared.
    EXPECT_EQ(ToHex(ParseCardAliasBlock(*entry->GetIdentity()).identity), "0304");
}

TEST_F(CardAliasStoreTest, KeyFileProceduresAreRefused)
{
    const HBCISecByteBlock identity = Block("0102");
    for (int16_t procedure : {10, 150, 152, 160, 170}) {
        EXPECT_EQ(CodeOf([&] { StoreSmartCardAlias(280, bank, user, procedure, CStr255_AC("L"), &identity); }),
                  -32502)
            << procedure;
    }
    // The refusal comes before the list is touched: after five refused procedures no entry exists,
    // not even an incomplete one.
    EXPECT_EQ(List().GetCount(), 0);
}

TEST_F(CardAliasStoreTest, TheTANRSACardCarriesTheSecondAccessInsideTheFirst)
{
    const HBCISecByteBlock identity = Block("0A0B0C");
    const CKreditinstitutsCode secondBank("50010060");
    // Procedure 35 is refused and 34 accepted with otherwise valid arguments, so the procedure
    // alone decides here.
    EXPECT_EQ(CodeOf([&] {
                  StoreTANRSACardAlias(280, bank, user, 280, secondBank, CStr255_AC("zweiter"), 35,
                                       CStr255_AC("L"), &identity);
              }),
              -32502);
    CHBCIInternSchluesselAliasSegment* first = nullptr;
    ASSERT_EQ(CodeOf([&] {
                  first = StoreTANRSACardAlias(280, bank, user, 280, secondBank, CStr255_AC("zweiter"), 34,
                                               CStr255_AC("Leser"), &identity);
              }),
              0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAliasKind(), 34);
    // Two accesses were stored but the list grew by one: the second access can be reached only
    // through the identity of the first.
    EXPECT_EQ(List().GetCount(), 1);
    // The nested entry is read from bytes by the element reader, so its buffer is set up before
    // that read.
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> inner;
    // The records are nested three deep. The identity of the first entry is the written form of a
    // second alias entry, and the identity of that one is the card alias record with the reader
    // name and the bytes 0A0B0C.
    ASSERT_EQ(CodeOf([&] { inner = ReadSchluesselAliasEntry(*first->GetIdentity()); }), 0);
    EXPECT_EQ(inner->GetBankCode().View(), "50010060");
    EXPECT_EQ(inner->GetUserID().View(), "zweiter");
    EXPECT_EQ(inner->GetAliasKind(), 34);
    const CardAliasData card = ParseCardAliasBlock(*inner->GetIdentity());
    EXPECT_EQ(card.readerName.View(), "Leser");
    EXPECT_EQ(ToHex(card.identity), "0A0B0C");
}

TEST(CardMedium, OnlyACardMediumHasACard)
{
    EXPECT_FALSE(MediumHasSmartCard(nullptr));
    EXPECT_EQ(CodeOf([] { MediumGetSmartCard(nullptr); }), 100);
    // An existing medium of the base class gets the same answers as a null pointer: no card, and
    // 100 when the card is asked for. Callers can therefore test with MediumHasSmartCard first in
    // both cases.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> plain(new CHBCIInternSicherheitsMedium());
    EXPECT_FALSE(MediumHasSmartCard(plain.Get()));
    EXPECT_EQ(CodeOf([&] { MediumGetSmartCard(plain.Get()); }), 100);
}

// ---------------------------------------------------------------------------
// The electronic purse

// Card 1234567890, expiry 12.27, activated 15.03.24, EUR in cents.
constexpr const char* kEFID = "6720000012345678901F27122403150280455552" "01000000";
// Three amounts of six decimal digits, counted in the unit given by the head file. In cents they
// are 12.50 on the card, 200.00 as its maximum and 50.00 as the maximum of one transaction.
constexpr const char* kEFBetrag = "001250" "020000" "005000";
// The status byte, a bank code of eight digits and an account number of ten digits, ten bytes in
// all. The digits are packed two to a byte and are read as decimal.
constexpr const char* kEFBoerse = "01" "12345678" "0001234567";

// The amount must be six digits, since the fields behind it are found by position. The first byte
// is 11 in a record of the first purse and 91 in one of the second; they differ in the highest
// bit.
std::string LoadRecord(const char* amount, const char* first = "11")
{
    return std::string(first) + "0007" "02" + amount + "001750" "000042" "1234567887654321" "000099" "2024" "03" "15" "14"
           "30" "59" "FFFE";
}
// In this layout the merchant's sequence 000A and the amount come before the terminal, and a
// four-byte counter with the value 5 follows the merchant's number. Sequences are binary (000A is
// 10), while amounts are decimal digits (000250 is 250).
constexpr const char* kPaymentFirst =
    "51" "0009" "000A" "000250" "01020304050607080910" "00000100" "00000005" "001000" "2024" "04" "01" "09" "15"
    "00" "07";
// The same payment in the other layout: the terminal moves forward, the amount and the balance
// stand behind three zero bytes, and 000A comes just before the date. It is 36 bytes long against
// 37 in the first layout, so neither record can stand in for the other.
constexpr const char* kPaymentSecond =
    "D1" "0009" "01020304050607080910" "00000100" "000000" "000250" "001000" "000A" "2024" "04" "01" "09" "15" "00"
    "07";

// A card with purse applications and the purse's files by short identifier.
class PurseReader : public AnsweringCardReader {
public:
    PurseReader() : AnsweringCardReader("Purse Reader") {}
    std::vector<std::string> aids;
    // The key is the short file identifier, the value the records in order. An entry with no
    // records is a file that exists but is empty, which gets another answer than a file that is
    // absent.
    std::map<int, std::vector<std::string>> files;

private:
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu) override
    {
        const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
        // SELECT succeeds only for an application listed in aids. 6A82 says not found, which lets
        // a test offer either purse, or none, by filling that list.
        if (ins == 0xA4)
            return WithSW({}, std::find(aids.begin(), aids.end(), Data(apdu)) != aids.end() ? 0x9000 : 0x6A82);
        if (ins != 0xB2)
            return WithSW({}, 0x6D00);
        // READ RECORD carries the short file identifier in the upper five bits of P2. File 23 is
        // asked for with BC, and BC shifted right by 3 is 23 again.
        const auto file = files.find(p2 >> 3);
        if (file == files.end())
            return WithSW({}, 0x6A82);
        // Record numbers start at 1. 6A83 says that the record is not there, and an empty file
        // gives this answer for record 1 already. For a log that simply means no entries; for the
        // amount file it ends the read.
        if (p1 < 1 || p1 > file->second.size())
            return WithSW({}, 0x6A83);
        return WithSW(FromHex(file->second[p1 - 1]), 0x9000);
    }
};

constexpr const char* kFirstPurse = "D27600002545500100";
constexpr const char* kSecondPurse = "D27600002545500200";

class GeldKarteTest : public testing::Test {
protected:
    GeldKarteTest()
    {
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        reader.AttachCard(card);
        // A complete card with two empty logs. Tests change single files after this, so each of
        // them states only what differs from a working purse.
        reader.files = {{23, {kEFID}}, {24, {kEFBetrag}}, {25, {kEFBoerse}}, {28, {}}, {29, {}}};
        // Counts the questions, so that a test can tell a read that gave up from one that asked
        // for a reader again.
        source.askReader = [this] {
            ++asked;
            return CStr255_AC("Purse Reader");
        };
        // Returns the fixture's card whatever reader name is passed in, so the name is not checked
        // by these tests.
        source.takeCard = [this](const CStr255_AC&) -> CHBCISmartCard& { return *card; };
    }
    // Gives 0 when the read completes, otherwise the code of the error it threw. The result is
    // left in record.
    int32_t Read() { return CodeOf([&] { ReadGeldKarte(source, record); }); }

    PurseReader reader;
    CHBCISmartCard* card = nullptr;
    GeldKarteCardSource source;
    GeldKarteRecord record;
    int asked = 0;
};

TEST_F(GeldKarteTest, ReadsTheHeadOfTheFirstPurse)
{
    reader.aids = {kFirstPurse};
    ASSERT_EQ(Read(), 0);
    // The number comes from the ten digits 1234567890 in the head file. It is held as a double,
    // which is exact for a whole number of this size.
    EXPECT_EQ(Value(record.kartennummer), 1234567890.0);
    EXPECT_EQ(record.waehrung.View(), "EUR");
    EXPECT_EQ(record.ablaufdatum.View(), "12.27");
    EXPECT_EQ(record.aktivierung.View(), "15.03.24");
    EXPECT_DOUBLE_EQ(Value(record.betrag), 12.50);
    EXPECT_DOUBLE_EQ(Value(record.maxBetrag), 200.00);
    EXPECT_DOUBLE_EQ(Value(record.maxTransaktion), 50.00);
    EXPECT_EQ(record.boersenStatus, 1);
    EXPECT_EQ(int32_t(record.bankleitzahl), 12345678);
    EXPECT_EQ(Value(record.kontonummer), 1234567.0);
    EXPECT_EQ(int16_t(record.anzahlLadeEintraege), 0);
    EXPECT_EQ(int16_t(record.anzahlAbbuchungsEintraege), 0);
    // A read that succeeds at once must not put a second question to the host.
    EXPECT_EQ(asked, 1);
}

TEST_F(GeldKarteTest, ALogSkipsRecordsOfAmountZero)
{
    reader.aids = {kFirstPurse};
    // The middle record has the amount 0 and is dropped without leaving a gap: 5.00 goes to index
    // 0, 3.00 to index 1, and the count is 2 although three records were on the card.
    reader.files[28] = {LoadRecord("000500"), LoadRecord("000000"), LoadRecord("000300")};
    reader.files[29] = {kPaymentFirst};
    ASSERT_EQ(Read(), 0);
    ASSERT_EQ(int16_t(record.anzahlLadeEintraege), 2);
    EXPECT_DOUBLE_EQ(Value(record.ladeEintraege[0].betrag), 5.00);
    EXPECT_DOUBLE_EQ(Value(record.ladeEintraege[1].betrag), 3.00);
    // The slot behind the counted entries still holds 0, so the skipped record was not stored at
    // the end either.
    EXPECT_DOUBLE_EQ(Value(record.ladeEintraege[2].betrag), 0);
    const GeldKarteLadeEintrag load = record.ladeEintraege[0];
    EXPECT_EQ(load.zweiteBoerse, 1);
    EXPECT_EQ(load.art, 2);
    EXPECT_EQ(int16_t(load.sequenz), 7);
    EXPECT_DOUBLE_EQ(Value(load.saldoDanach), 17.50);
    // Decimal digits that are not scaled by the unit: 000042 is 42, neither 0.42 nor the binary
    // value 66. The field takes the bytes at offsets 10 to 12 of the record, counted from 0.
    EXPECT_EQ(Value(load.wert10bis12), 42.0);
    EXPECT_EQ(load.konto.View(), "1234567887654321");
    EXPECT_EQ(Value(load.wert21bis23), 99.0);
    ExpectWhen(load.datum, load.zeit, {15, 3, 2024, 14, 30, 59});
    // The last two bytes are FFFE and are read as a signed 16-bit number.
    EXPECT_EQ(int16_t(load.pruefung), -2);
    ASSERT_EQ(int16_t(record.anzahlAbbuchungsEintraege), 1);
}

struct PaymentCase {
    const char* name;
    const char* record;
    bool second;
    int32_t counter;
};

class GeldKartePaymentTest : public testing::TestWithParam<PaymentCase> {};

TEST_P(GeldKartePaymentTest, ReadsTheRecordLayoutOfItsPurse)
{
    const PaymentCase& c = GetParam();
    GeldKarteAbbuchungsEintrag entry;
    // Calls the record parser directly, with the unit factor and the layout that the whole read
    // would otherwise take from the card. With 0.01 the digits 000250 become 2.50.
    ReadGeldKarteAbbuchungsEintrag(Block(c.record), 0.01, c.second, entry);
    // The field is 1 when the record's first byte belongs to the layout being read: 51 with the
    // first, D1 with the second. The swapped byte further down gives 0.
    EXPECT_EQ(entry.zweiteBoerse, 1);
    EXPECT_EQ(int16_t(entry.sequenz), 9);
    EXPECT_EQ(int16_t(entry.haendlerSequenz), 10);
    EXPECT_DOUBLE_EQ(Value(entry.betrag), 2.50);
    EXPECT_EQ(entry.terminal.View(), "01020304050607080910");
    // The four bytes 00000100 are binary, hence 256 and not 100.
    EXPECT_EQ(int32_t(entry.haendlerKennung), 256);
    EXPECT_EQ(int32_t(entry.haendlerZaehler), c.counter);
    EXPECT_DOUBLE_EQ(Value(entry.saldoDanach), 10.00);
    ExpectWhen(entry.datum, entry.zeit, {1, 4, 2024, 9, 15, 0});
    EXPECT_EQ(int16_t(entry.kennung), 7);
    // The other purse's transaction byte.
    const std::string other = (c.second ? "51" : "D1") + std::string(c.record).substr(2);
    // Only the first byte was exchanged, so the record still has its full length and is accepted.
    // The byte changes the mark in the entry but not the choice of layout, which comes from the
    // argument.
    ReadGeldKarteAbbuchungsEintrag(Block(other), 0.01, c.second, entry);
    EXPECT_EQ(entry.zweiteBoerse, 0);
    // One byte short of the layout.
    const std::string shortRecord = std::string(c.record).substr(0, std::string(c.record).size() - 2);
    // Two hex digits are one byte. The parser wants the full length of the chosen layout and
    // refuses a shorter record with 301.
    EXPECT_EQ(CodeOf([&] { ReadGeldKarteAbbuchungsEintrag(Block(shortRecord), 0.01, c.second, entry); }), 301);
}

INSTANTIATE_TEST_SUITE_P(Purses, GeldKartePaymentTest,
                         testing::Values(PaymentCase{"First", kPaymentFirst, false, 5},
                                         PaymentCase{"Second", kPaymentSecond, true, 0}),
                         [](const testing::TestParamInfo<PaymentCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GeldKarteTest, ACardWithOnlyTheSecondPurseReadsItsLogsInTheSecondLayout)
{
    // The first purse is left out, so its SELECT is answered with 6A82 and the read has to go on
    // to the second.
    reader.aids = {kSecondPurse};
    reader.files[28] = {LoadRecord("000500", "91")};
    reader.files[29] = {kPaymentSecond};
    ASSERT_EQ(Read(), 0);
    ASSERT_EQ(int16_t(record.anzahlLadeEintraege), 1);
    EXPECT_EQ(record.ladeEintraege[0].zweiteBoerse, 1);
    ASSERT_EQ(int16_t(record.anzahlAbbuchungsEintraege), 1);
    EXPECT_EQ(record.abbuchungsEintraege[0].zweiteBoerse, 1);
    EXPECT_DOUBLE_EQ(Value(record.abbuchungsEintraege[0].betrag), 2.50);
    // The first purse is tried exactly once before the second is taken. The 09 before the
    // identifier is its length in bytes.
    EXPECT_EQ(reader.CountOf("00A4040C09" + std::string(kFirstPurse)), 1);
}

struct FactorCase {
    const char* name;
    uint8_t unit;
    double factor;
};

class GeldKarteUnitTest : public testing::TestWithParam<FactorCase> {};

TEST_P(GeldKarteUnitTest, ScalesEveryAmount)
{
    const FactorCase& c = GetParam();
    EXPECT_DOUBLE_EQ(GeldKarteUnitFactor(c.unit), c.factor);
    HBCISecByteBlock efID = Block(kEFID);
    // Byte 20 of the head file, just behind the three currency letters, holds the unit. The
    // fixture has 01 there; the test replaces only this byte.
    efID[20] = c.unit;
    GeldKarteRecord record;
    ReadGeldKarteHead(efID, Block("000250" "000001" "000000"), Block(kEFBoerse), record);
    // Both amounts must use the same factor. With unit 02 the digits 000250 give 250 * 0.1 = 25,
    // and 000001 gives 0.1.
    EXPECT_DOUBLE_EQ(Value(record.betrag), 250 * c.factor);
    EXPECT_DOUBLE_EQ(Value(record.maxBetrag), c.factor);
}

// Five unit bytes have a factor of their own, from 0.01 to 1000. The last three cases show the
// fallback: 00, 05 and 0A, which is not a decimal digit, leave the amounts unscaled with a factor
// of 1 and raise no error.
INSTANTIATE_TEST_SUITE_P(Units, GeldKarteUnitTest,
                         testing::Values(FactorCase{"Cents", 0x01, 0.01}, FactorCase{"Tenths", 0x02, 0.1},
                                         FactorCase{"Tens", 0x08, 10}, FactorCase{"Hundreds", 0x10, 100},
                                         FactorCase{"Thousands", 0x20, 1000}, FactorCase{"Zero", 0x00, 1},
                                         FactorCase{"Other", 0x05, 1}, FactorCase{"NotBCD", 0x0A, 1}),
                         [](const testing::TestParamInfo<FactorCase>& info) {
                             return std::string(info.param.name);
                         });

struct FailureCase {
    const char* name;
    std::vector<std::string> aids;
    // The file to empty, or 0 to leave all files as they are.
    int missingFile;
    const char* efBoerse;
    int32_t code;
};

class GeldKarteFailureTest : public GeldKarteTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(GeldKarteFailureTest, EndsTheRead)
{
    const FailureCase& c = GetParam();
    reader.aids = c.aids;
    // The file stays in the table without records, so the card answers that the record is missing,
    // not the file.
    if (c.missingFile != 0)
        reader.files[c.missingFile] = {};
    reader.files[25] = {c.efBoerse};
    EXPECT_EQ(Read(), c.code);
    // These failures come after a card was taken and end the read at once. Only a failed take
    // leads back to the question for a reader.
    EXPECT_EQ(asked, 1);
}

// With no purse both applications are refused, giving -32612. An empty amount file gives -32561.
// The short purse record has 5 bytes instead of 10: it stops after the bank code, and the parser
// refuses it with 301.
INSTANTIATE_TEST_SUITE_P(
    Cards, GeldKarteFailureTest,
    testing::Values(FailureCase{"NoPurse", {}, 0, kEFBoerse, -32612},
                    FailureCase{"NoAmountRecord", {kFirstPurse}, 24, kEFBoerse, -32561},
                    FailureCase{"ShortPurseRecord", {kFirstPurse}, 0, "0112345678", 301}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(GeldKarteTest, AFailedTakeAsksTheHostAgainAndItsCancelEndsTheRead)
{
    reader.aids = {kFirstPurse};
    int takes = 0;
    // The first take fails and the second hands out the card, so the read succeeds after two
    // questions. The error of the first take does not reach the caller.
    source.takeCard = [&](const CStr255_AC&) -> CHBCISmartCard& {
        if (++takes == 1)
            THROW_AC_ERROR(-32609);
        return *card;
    };
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(asked, 2);
    // Replaces the counting question with one that throws. Its code 400 must come out of the read
    // unchanged, since this is how the user's cancel ends the loop.
    source.askReader = [] () -> CStr255_AC { THROW_AC_ERROR(400); };
    EXPECT_EQ(Read(), 400);
}

// Names no reader: the read ends instead of asking again and again.
class NoReaderHost : public FakeHBCIHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        // The host is asked other things through the same call, so only the question for a card
        // reader is counted. The answer 0 means success, yet no reader name was filled in.
        questions += r.kind == kHBCICallbackGetChipCard ? 1 : 0;
        return 0;
    }
    int questions = 0;
};

TEST(GeldKarteEntry, AnswersNotStartedANullRecordAndNoReader)
{
    // The kernel check comes before the check of the pointer: null gives -32516 here and 100 once
    // the kernel is started.
    EXPECT_EQ(HBCIGeldKarteRead(nullptr), -32516);
    GeldKarteRecord record;
    record.anzahlLadeEintraege = 3;
    EXPECT_EQ(HBCIGeldKarteRead(&record), -32516);
    // The counts are cleared even when the entry fails at once, so a caller that overlooks the
    // error finds no old entries.
    EXPECT_EQ(int16_t(record.anzahlLadeEintraege), 0);
    FakeHBCIHostScope<NoReaderHost> host;
    SetKernelStarted(true);
    EXPECT_EQ(HBCIGeldKarteRead(nullptr), 100);
    EXPECT_EQ(HBCIGeldKarteRead(&record), -32564);
    EXPECT_EQ(host.host.questions, 1);
    // The flag is global. Left on, it would change what later tests get from entries that expect a
    // kernel not yet started.
    SetKernelStarted(false);
}

TEST(CardReaderNameEntry, AnswersTheMediumsReaderOrAFailure)
{
    const CStr255_AC bank("10020030");
    const CStr255_AC user("kunde");
    // A Pascal string: the first byte is the length, here 5. The old content shows whether a
    // failed call clears the buffer or leaves it as it was.
    unsigned char name[256] = {5, 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(HBCIMediumGetCardReaderName(280, bank.Pascal(), user.Pascal(), 10, name), -32516);
    EXPECT_EQ(name[0], 0);
    SetKernelStarted(true);
    // Without a buffer there is nowhere to put the name, so the call is refused with 100 before
    // any name is looked for.
    EXPECT_EQ(HBCIMediumGetCardReaderName(280, bank.Pascal(), user.Pascal(), 10, nullptr), 100);
    // A key file has no reader.
    name[0] = 3;
    // Having no reader is not an error: the call answers 0 and the name is empty. A caller has to
    // look at the length as well as the code.
    EXPECT_EQ(HBCIMediumGetCardReaderName(280, bank.Pascal(), user.Pascal(), 10, name), 0);
    EXPECT_EQ(name[0], 0);
    // A code no medium is made for.
    EXPECT_EQ(HBCIMediumGetCardReaderName(280, bank.Pascal(), user.Pascal(), 7, name), -32502);
    // The registry is shared by the whole process, so any medium these calls put there would
    // otherwise still be found by later tests.
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
    SetKernelStarted(false);
}

} // namespace

}  // namespace UHBCIChipCardEntries_test
