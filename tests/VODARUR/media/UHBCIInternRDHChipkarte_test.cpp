// The RDH chip-card medium: what it decides before it needs a card (the
// registry's procedure 11, the key names it starts with, the reserved
// signature id, ids the card counter cannot reach, algorithms the card
// cannot decipher).
#include <gtest/gtest.h>

#include "../cards/CardTestSupport.h"
#include "../cards/DDVCardReader.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "GDCardReader.h"
#include "CHBCISignature.h"
#include "HBCICallbackRecord.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCICryptRDH.h"
#include "UHBCINachricht.h"
#include "HBCIKernelWiringTestSupport.h"
#include "CHBCIProtokollHandler.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIInternRDHChipkarte.h"

namespace UHBCIInternRDHChipkarte_test {

namespace {

using KeyUse = CHBCIInternRDHChipkarte::KeyUse;

// Builds a medium that is not yet bound to any card record. Its access (country 280, bank
// 10020030, user kunde, procedure 11) equals the defaults of RecordSpec with the user kunde, so it
// matches a record written by Bind. A change here has to be made there too.
CRefCountingPtr_AC<CHBCIInternRDHChipkarte> NewMedium()
{
    return CRefCountingPtr_AC<CHBCIInternRDHChipkarte>(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 11));
}

// Asks the registry rather than the constructor, so the mapping from procedure 11 to this class is
// what is under test. The null checks are ASSERTs because the lines after them dereference the
// pointer.
TEST(RDHChipkarte, IsTheMediumOfProcedure11)
{
    CHBCIInternSicherheitsMedienRegistry registry;
    CHBCIInternSicherheitsMedium* medium =
        registry.GetSicherheitsMedium(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 11, 0);
    ASSERT_NE(medium, nullptr);
    auto* card = dynamic_cast<CHBCIInternRDHChipkarte*>(medium);
    ASSERT_NE(card, nullptr);
    // No card has been searched yet, so there is no record index; a bound medium has the
    // zero-based number of its record here.
    EXPECT_EQ(card->GetRecordIndex(), CHBCIInternRDHChipkarte::kUnbound);
    EXPECT_EQ(card->GetSicherheitsVerfahrenForAlias(), 11);
    // The three GD variants in the helper's search order, then the end.
    EXPECT_EQ(card->GetChipkartenTyp(1), Chipkarte::kGD23);
    EXPECT_EQ(card->GetChipkartenTyp(2), Chipkarte::kGD22);
    EXPECT_EQ(card->GetChipkartenTyp(3), Chipkarte::kVRNetWorld);
    EXPECT_EQ(card->GetChipkartenTyp(4), 0);
    EXPECT_EQ(card->GetAID(1), MakeAIDName(CardAID::kGD));
    EXPECT_EQ(card->GetAID(2), MakeAIDName(CardAID::kGD));
    EXPECT_EQ(card->GetAID(3), MakeAIDName(CardAID::kVRNetWorld));
    EXPECT_TRUE(card->GetAID(4).IsEmpty());
}

// Sixteen nines are accepted although the number lies far above the card's counter limit. The
// exemption is for this exact value: 1234567890123456, which has the same length, and fifteen
// nines are refused in the cases further down.
TEST(RDHChipkarte, TheReservedSignatureIdNeverReachesTheCard)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    // No card is held: any card command would fail.
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC("9999999999999999")); }), 0);
    EXPECT_EQ(medium->GetSignaturID().View(), "9999999999999999");
    // The next id is the same id, not one higher: the reserved value is not counted on.
    EXPECT_EQ(medium->NextSignaturID().View(), "9999999999999999");
}

// One id the card's counter cannot take. The name becomes the suffix of the generated test, so it
// has to be unique in the list and made of letters and digits.
struct UnreachableIdCase {
    const char* name;
    const char* id;
};

class RDHChipkarteUnreachableIds : public testing::TestWithParam<UnreachableIdCase> {};

// A bank's HISYN may carry up to 16 digits; the card's counter stops below
// 2^31 - 1. Such an id is refused before the card signs anything.
TEST_P(RDHChipkarteUnreachableIds, AreRefusedBeforeTheCardIsAsked)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC(GetParam().id)); }), -32001);
}

// 2147483647 is 2^31 - 1 and thus the lowest number already out of reach. The last three cases are
// not usable as numbers at all and end with the same code -32001, so a caller cannot tell the two
// groups apart by the code.
INSTANTIATE_TEST_SUITE_P(Ids, RDHChipkarteUnreachableIds,
                         testing::Values(UnreachableIdCase{"CounterLimit", "2147483647"},
                                         UnreachableIdCase{"SixteenDigits", "1234567890123456"},
                                         UnreachableIdCase{"FifteenNines", "999999999999999"},
                                         UnreachableIdCase{"NotANumber", "12a"},
                                         UnreachableIdCase{"Negative", "-5"},
                                         UnreachableIdCase{"Empty", ""}),
                         [](const testing::TestParamInfo<UnreachableIdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RDHChipkarte, DeciphersOnlyTwoKeyTripleDESInMode2)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
    // 96 bytes is the length RDHCardDecipher sends with success, so the refusals below come from
    // the algorithm and mode, not from the length of the cryptogram.
    const HBCISecByteBlock cryptogram(96);
    // The returned block belongs to the caller, hence the delete around the call. The pair 14 and
    // 2 has a wrong algorithm, the pair 13 and 18 a wrong mode; 13 with 2 is the pair that gets
    // through to the card in RDHCardDecipher.
    EXPECT_EQ(CodeOf([&] { delete medium->DecipherSessionKey(14, 2, cryptogram); }), -32508);
    EXPECT_EQ(CodeOf([&] { delete medium->DecipherSessionKey(13, 18, cryptogram); }), -32508);
    EXPECT_EQ(CodeOf([&] { delete medium->CreateSessionKey(14); }), -32508);
}

} // namespace

// ---- against a GD card in memory ---------------------------------------------------------

namespace {

// The same bank code as the literal in NewMedium and, as a number, in RecordSpec::bankCode. The
// three have to agree, or media built with this constant find no record.
constexpr const char* kBankCode = "10020030";

// Answers the PIN prompts and the customer system id.
class RDHCardHost : public PINHost {
public:
    // Sorts the question by r.kind, records what was asked and returns 0 for a question it
    // answers. Kinds it does not know, such as the PIN prompts, go on to the base class; without
    // that last step no test could verify a PIN.
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetKundenSystemID) {
            ++systemIDQuestions;
            const CStr255_AC id("HOSTSYS");
            // Copies the length byte together with the characters, hence Length() + 1: for HOSTSYS
            // that is 1 + 7 = 8 bytes.
            std::copy(id.Pascal(), id.Pascal() + id.Length() + 1, r.kundenSystemID.kundenSystemID);
            return 0;
        }
        if (r.kind == kHBCICallbackSetKundenSystemID) {
            // The text is copied into a std::string at once, as neither the temporary nor the
            // callback record can be relied on after the call.
            hostSystemIDs.emplace_back(CStr255_AC(r.kundenSystemID.kundenSystemID).View());
            return 0;
        }
        if (r.kind == kHBCICallbackGetChipCard) {
            // Named no reader: the question fails.
            cardNumbers.emplace_back(CStr255_AC(r.chipCard.cardNumber).View());
            // The callback itself reports success but has filled nothing in, so it is up to the
            // medium to notice the absent reader; the search test expects -32564 from it.
            return 0;
        }
        return PINHost::Other(r);
    }
    // The counter and the two lists are public so that tests can compare them through host.host,
    // including that a question was not asked.
    int systemIDQuestions = 0;
    std::vector<std::string> cardNumbers;
    std::vector<std::string> hostSystemIDs;
};

// What a test may vary in a bank record. Only the user has no default; RecordSpec{"kunde"}
// therefore gives a record that the medium from NewMedium accepts. Service 2 is the one the medium
// looks for: a record with service 3 does not match.
struct RecordSpec {
    const char* user;
    int16_t service = 2;
    const char* bankKeyUser = "BANKUSER";
    const char* systemID = "SYS0815";
    int32_t bankCode = 10020030;
};

// Encodes a record with the card application's own BuildBankRecord, so that the tests need not
// spell out the byte layout. The type matters because the layout differs: 200 bytes for
// VR-NetWorld, 154 for the GD cards.
std::vector<uint8_t> BankRecord(ChipkartenTyp type, const RecordSpec& spec)
{
    CardBankVerbindung record;
    record.countryCode = 280;
    record.bankCode = spec.bankCode;
    record.commService = spec.service;
    record.commAddress = CStr255_AC("hbci.example.de");
    record.userID = CStr255_AC(spec.user);
    // The text field of the record holds the user id of the bank's keys; the medium returns it in
    // the bank key names.
    record.bankText = CStr255_AC(spec.bankKeyUser);
    GDBankRecordExtras extras;
    extras.extraText = CStr255_AC(spec.systemID);
    // Status 0x10 with number and version 1 for both bank keys. On a VR-NetWorld card the bank key
    // names are taken from here; on the GD cards they come from the key information file instead.
    extras.signatureKey = CardKeyInfo{0x10, 'S', 1, 1};
    extras.encryptionKey = CardKeyInfo{0x10, 'V', 1, 1};
    extras.signatureProfile = 0x10;
    extras.encryptionProfile = 0x10;
    const HBCISecByteBlock bytes = CHBCISmartCardAppGD23::BuildBankRecord(type, record, extras);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Builds one 8-byte entry of the key information: status, kind letter, then six characters, three
// for the number and three for the version, each filled up with blanks. "3  2  " is number 3,
// version 2. Exactly six characters are copied, so a shorter text would be read past its end.
std::vector<uint8_t> KeyInfo(uint8_t status, char kind, const char* digits)
{
    std::vector<uint8_t> entry{status, static_cast<uint8_t>(kind)};
    entry.insert(entry.end(), digits, digits + 6);
    return entry;
}

// A GD public-key file entry as the card's reader accepts it: the modulus
// most significant byte first, the exponent least significant first.
std::vector<uint8_t> GDKeyEntry(uint8_t kid, const std::vector<uint8_t>& modulus)
{
    // The first 20 bytes are the head: 14 bytes starting with the key id, the modulus length at
    // index 14, three constant bytes, the unused length at index 18 and the key id again at index
    // 19. The modulus starts at index 20.
    std::vector<uint8_t> e{kid, 0x00, 0x6D, 0x9A, 0x0F, 0x80, 0x01, 0x08, 0x80, 0x6D, 0x08, 0x01, 0x01, 0x10};
    e.push_back(static_cast<uint8_t>(modulus.size()));
    for (uint8_t b : {0x13, 0x03, 0x00})
        e.push_back(b);
    // How far the modulus falls short of 96 bytes: 0 for a full one. The modulus may not be longer
    // than 96, or the difference would wrap around in the unsigned subtraction.
    e.push_back(static_cast<uint8_t>(96 - modulus.size()));
    e.push_back(kid);
    e.insert(e.end(), modulus.begin(), modulus.end());
    for (uint8_t b : {0x01, 0x00, 0x01})
        e.push_back(b);
    // Each entry takes 121 bytes whatever its modulus length. With 96 modulus bytes the content is
    // 20 + 96 + 3 = 119 bytes and two zeros follow; the next entry of the file starts right
    // behind.
    e.resize(121);
    return e;
}

std::vector<uint8_t> Filled(uint8_t byte, size_t count)
{
    return std::vector<uint8_t>(count, byte);
}

// Keeps the protocol lines while it lives.
class LogScope {
public:
    // Notes the handler's former state before changing it, so that the destructor can put it back.
    // The handler is one shared instance, and other tests would otherwise run with this scope's
    // settings.
    LogScope()
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        fWasEnabled = handler.IsProtokollEnabled();
        handler.SetProtokollEnabled(true);
        fPrevious = handler.SetWriter(&fLines);
    }
    ~LogScope()
    {
        // The writer is taken back first, while fLines still exists; after this body has run the
        // collector is destroyed and the handler must not hold its address any more.
        CHBCIProtokollHandler::GetInstance().SetWriter(fPrevious);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(fWasEnabled);
    }
    // A copy would restore the handler a second time, and the handler would still write to the
    // collector of the first object.
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;
    // Gives the collected lines with this prefix in the order they were written, so a test can
    // compare a whole list and notice a line that came twice.
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : fLines.lines)
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }

private:
    hbcitest::ProtokollLineCollector fLines;
    CHBCIProtokollWriter* fPrevious = nullptr;
    bool fWasEnabled = false;
};

// Gives each test a card in memory, a host and an unbound medium. A test first prepares records
// and files, then calls Bind or InsertCard, and then compares the commands the reader collected or
// the bytes left on the card. Derived fixtures select another card type through the constructor.
class RDHCardTest : public testing::Test {
protected:
    explicit RDHCardTest(ChipkartenTyp type = Chipkarte::kGD23, uint8_t version = 0x35) : reader(type, version)
    {
        const bool vr = type == Chipkarte::kVRNetWorld;
        const size_t recordLength = vr ? 200 : 154;
        // The GD22 card has two bank records, the others five. This decides where the medium's
        // search has to end.
        const size_t recordCount = type == Chipkarte::kGD22 ? 2 : 5;
        reader.records[0x12] = std::vector<std::vector<uint8_t>>(recordCount, Filled(0xFF, recordLength));
        // Record 1 belongs to another user at the same bank, the remaining ones are filled with
        // 0xFF. Until a test writes its own record, a search for kunde finds nothing, and a match
        // in record 2 shows that record 1 was passed over.
        reader.records[0x12][0] = BankRecord(type, RecordSpec{"ANDERER"});
        // One signature counter per record, four bytes with the most significant first: 00000028
        // stands for 40.
        reader.records[0x10] = std::vector<std::vector<uint8_t>>(recordCount, FromHex("00000000"));
        // One 24-byte stamp per record for the two card texts, blank at the start.
        reader.records[0x18] = std::vector<std::vector<uint8_t>>(recordCount, Filled(0x20, 24));
        // Flags byte: new keys in the entries of group 4.
        std::vector<uint8_t> keyInfo{0x04};
        // Four entries per record in this order: customer encryption, customer signature, bank
        // encryption, bank signature. Entry e of record n has the index 4 * (n - 1) + e, with e
        // from 0, and starts at byte 1 + 8 * index. With the flags byte the file has 1 + 5 * 4 * 8
        // = 161 bytes. The fifth group, indexes 16 to 19, takes the new keys.
        for (size_t record = 0; record < 5; ++record)
            for (const auto& entry : {KeyInfo(0x10, 'V', "1  1  "), KeyInfo(0x10, 'S', "1  1  "),
                                      KeyInfo(0x10, 'V', "1  1  "), KeyInfo(0x10, 'S', "1  1  ")})
                keyInfo.insert(keyInfo.end(), entry.begin(), entry.end());
        reader.files[vr ? 0xA002 : 0xA602] = keyInfo;
        // The public-key file starts with the number of its entries; here there are none. Tests
        // that write or read a public key have to put an entry in first.
        reader.files[0xB300] = {0x00};
    }
    // The alias list is one instance for the whole process and binding a medium adds to it.
    // Emptying it keeps a later test from finding a card that belonged to this one.
    ~RDHCardTest() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        // The list counts from 1, so the first entry is removed again and again until none is
        // left.
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }

    // The card with our access in record `number` (1-based) and bound.
    void Bind(uint8_t number, const RecordSpec& spec = RecordSpec{"kunde"})
    {
        // The number is not checked against the record count: a GD22 card takes 1 or 2, the others
        // 1 to 5. The type comes from the reader so that the record has the length this card
        // expects.
        reader.records[0x12][number - 1] = BankRecord(reader.type, spec);
        app = reader.InsertCard();
        // An ASSERT in a helper leaves just the helper; the calling test goes on with its next
        // line. After a failure here further failures of the same test are to be expected.
        ASSERT_NE(app, nullptr);
        ASSERT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), 0);
    }
    // Key-information entry r as text, its status byte in hex.
    std::string EntryText(size_t r)
    {
        // Entry 17 starts at 1 + 8 * 17 = 137. The status is turned into two hex digits, and the
        // other seven bytes are text already, which gives for example "02 S3  2  ".
        const std::vector<uint8_t>& file = KeyInfoFile();
        return ToHex(&file[1 + 8 * r], 1) + " " + std::string(file.begin() + 1 + 8 * r + 1, file.begin() + 1 + 8 * r + 8);
    }
    // Returns a reference, so a test that assigns to it changes the card itself. The file id has
    // to be chosen as in the constructor.
    std::vector<uint8_t>& KeyInfoFile() { return reader.files[reader.type == Chipkarte::kVRNetWorld ? 0xA002 : 0xA602]; }
    CardBankVerbindung CardRecord(uint8_t number)
    {
        // Decodes the record straight from the reader's memory. No command is sent, so the list of
        // commands a test compares is not disturbed.
        CardBankVerbindung record;
        GDBankRecordExtras extras;
        const std::vector<uint8_t>& bytes = reader.records[0x12][number - 1];
        CHBCISmartCardAppGD23::ParseBankRecord(HBCISecByteBlock(bytes.data(), uint32_t(bytes.size())), reader.type,
                                               record, extras);
        return record;
    }

    // The medium is declared last and so lets go of its reference first, while the reader and the
    // host it talks to still exist. app is null until a card was inserted and is not deleted here.
    FakeHBCIHostScope<RDHCardHost> host;
    GDCardReader reader;
    CHBCISmartCardAppGD23* app = nullptr;
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium = NewMedium();
};

TEST_F(RDHCardTest, TheSecondRecordBindsIndex1AndItsKeys)
{
    // 0x28 is 40, the signature id expected further down. The counter belongs to record 2; the one
    // of record 1 stays at 0, so reading the wrong record would show.
    reader.records[0x10][1] = FromHex("00000028");
    Bind(2);
    // Records are numbered from 1 on the card and from 0 in the medium.
    EXPECT_EQ(medium->GetRecordIndex(), 1);
    EXPECT_TRUE(medium->IsAccessible());
    EXPECT_TRUE(medium->IsVerified());
    // The bank's key names carry the record's bank-key user.
    EXPECT_EQ(medium->GetBankSignierSchluesselName().fUserID.GetValue().View(), "BANKUSER");
    EXPECT_EQ(medium->GetKundenSystemID().View(), "SYS0815");
    // The record carries a system id, so the host is not asked for one; compare the record with
    // the id 0 in a later test.
    EXPECT_EQ(host.host.systemIDQuestions, 0);

    // The customer signature key is entry 5 of the key information, read
    // at 1 + 8 * 5; the bank encryption key entry 6.
    reader.commands.clear();
    // The command reads 8 bytes at offset 0x29 = 41, which is this one entry instead of the whole
    // file. The list was cleared before so that the reads made while binding do not count.
    medium->GetKundenSignierSchluesselName();
    EXPECT_EQ(reader.Sent("00B00029"), (std::vector<std::string>{"00B0002908"}));
    reader.commands.clear();
    medium->GetBankChiffrierSchluesselName();
    EXPECT_EQ(reader.Sent("00B00031"), (std::vector<std::string>{"00B0003108"}));

    // Signing addresses key 0x82, enciphering the bank's key 0x97.
    reader.commands.clear();
    EXPECT_EQ(medium->GetSignaturID().View(), "40");
    // Going from 40 to 41 takes one signature, so the key is selected once and one signature
    // command is sent. In the selection 84 and 83 each name key 0x82, and 80 carries the algorithm
    // reference 0x25.
    medium->SetSignaturID(CStr255_AC("41"));
    EXPECT_EQ(reader.Sent("002241B6"), (std::vector<std::string>{"002241B609840182830182800125"}));
    EXPECT_EQ(reader.Sent("002A9E9A").size(), 1u);
    // The card answers with 97 bytes, one more than the 96 expected in the crypt header, so the
    // medium has to drop one.
    reader.encipherAnswer = Filled(0x33, 97);
    // Two 8-byte random values become the two halves of the session key. Both already have odd
    // parity and differ, so no further value is drawn.
    reader.challenges = {FromHex("1010101010101010"), FromHex("2020202020202020")};
    CHBCICryptHeader header(3, nullptr);
    const std::unique_ptr<HBCISecByteBlock> key(medium->CreateSessionKey(13));
    medium->EncipherSessionKey(header, *key);
    EXPECT_EQ(reader.Sent("002241B8"), (std::vector<std::string>{"002241B803830197"}));
    EXPECT_EQ(ToHex(*header.GetSchluessel().GetBlock()), ToHex(Filled(0x33, 96).data(), 96));
}

TEST_F(RDHCardTest, AFailedReaderQuestionEndsTheSearchAndNamesTheGDCard)
{
    // Binding the first medium leaves the alias that the second one starts from. Without it the
    // second medium would have no card number to ask the host for.
    Bind(1);
    // Another medium of the access knows the card from its alias but not
    // among the open cards: the host is asked once for the card by its
    // number, and answering no reader ends the attempt.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> second = NewMedium();
    EXPECT_EQ(CodeOf([&] { second->MakeAccessible(); }), -32564);
    EXPECT_EQ(host.host.cardNumbers, (std::vector<std::string>{"12345678"}));
}

TEST_F(RDHCardTest, TheSystemIdGoesToTheRecordOrToTheHostWhenTheUpdatePINIsBlocked)
{
    Bind(1);
    medium->SetKundenSystemID(CStr255_AC("NEUSYS1"));
    GDBankRecordExtras extras;
    CardBankVerbindung record;
    // A copy, not a reference: it is the state to compare with after the second attempt, when the
    // card's record itself might have changed.
    const std::vector<uint8_t> bytes = reader.records[0x12][0];
    CHBCISmartCardAppGD23::ParseBankRecord(HBCISecByteBlock(bytes.data(), 154), reader.type, record, extras);
    EXPECT_EQ(extras.extraText.View(), "NEUSYS1");
    EXPECT_EQ(record.userID.View(), "kunde");
    EXPECT_EQ(medium->GetKundenSystemID().View(), "NEUSYS1");
    EXPECT_TRUE(host.host.hostSystemIDs.empty());

    // A blocked PIN refuses the update verification (-32590): the host
    // keeps the id, the card's record stays.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> second = NewMedium();
    // Ends the verification reached by the first medium, so that the next update has to present
    // the PIN again and runs into the blocked one.
    medium->MakeNotVerified();
    ASSERT_EQ(CodeOf([&] { second->AssertBankverbindung(*app); }), 0);
    // 63C0 is the card's answer for a wrong PIN with no tries left.
    reader.verifyPINSW = 0x63C0;
    // The call succeeds although the card was not updated: the refused verification is not passed
    // on to the caller, and the id reaches the host instead.
    EXPECT_EQ(CodeOf([&] { second->SetKundenSystemID(CStr255_AC("NEUSYS2")); }), 0);
    EXPECT_EQ(host.host.hostSystemIDs, (std::vector<std::string>{"NEUSYS2"}));
    EXPECT_EQ(reader.records[0x12][0], bytes);
}

TEST_F(RDHCardTest, ThePINChangeGoesToTheCardAfterTheVerificationEnded)
{
    Bind(1);
    // Forgets the commands from binding, so that the single change command found below belongs to
    // SetPassword.
    reader.commands.clear();
    EXPECT_EQ(CodeOf([&] { medium->SetPassword(CSecureStr255_AC("54321")); }), 0);
    EXPECT_EQ(reader.Sent("00240081").size(), 1u);
}

TEST_F(RDHCardTest, ARecordIdOf0LeavesTheSystemIdToTheHost)
{
    // A system id of 0 in the record counts as none. The medium then asks the host, once, and
    // returns its answer HOSTSYS rather than the 0.
    RecordSpec spec{"kunde"};
    spec.systemID = "0";
    Bind(3, spec);
    EXPECT_EQ(medium->GetRecordIndex(), 2);
    EXPECT_EQ(medium->GetKundenSystemID().View(), "HOSTSYS");
    EXPECT_EQ(host.host.systemIDQuestions, 1);
}

struct MatchCase {
    const char* name;
    const char* recordUser;
    int16_t recordService;
    bool matches;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring testing::Test in a second time.
class RDHCardMatches : public RDHCardTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(RDHCardMatches, UserIdsInAnyCaseWithTheSameService)
{
    const MatchCase& c = GetParam();
    RecordSpec spec{c.recordUser};
    spec.service = c.recordService;
    // Written to record 2, behind the record of another user, so a match has to give index 1.
    reader.records[0x12][1] = BankRecord(reader.type, spec);
    app = reader.InsertCard();
    // The fixture's own medium has the user kunde; these cases need one with the user MAX in
    // capitals to compare with the spelling on the card.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> max(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode(kBankCode), CStr255_AC("MAX"), 11));
    // -32593 is the code for a card that has no record of this access. The medium stays unbound
    // then, which the next check confirms.
    EXPECT_EQ(CodeOf([&] { max->AssertBankverbindung(*app); }), c.matches ? 0 : -32593);
    EXPECT_EQ(max->GetRecordIndex(), c.matches ? 1 : CHBCIInternRDHChipkarte::kUnbound);
}

// Only the letter case may differ. Another service makes the record a different one even with the
// same user, and the ending [alt] makes the id a different text, which is how a retired record
// drops out of the search.
INSTANTIATE_TEST_SUITE_P(Records, RDHCardMatches,
                         testing::Values(MatchCase{"MixedCase", "Max", 2, true}, MatchCase{"Same", "MAX", 2, true},
                                         MatchCase{"OtherService", "Max", 3, false},
                                         MatchCase{"OtherUser", "Moritz", 2, false},
                                         MatchCase{"MarkedOld", "MAX[alt]", 2, false}),
                         [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

class RDHCardGD22 : public RDHCardTest {
protected:
    RDHCardGD22() : RDHCardTest(Chipkarte::kGD22, 0x22) {}
};

TEST_F(RDHCardGD22, EndsTheSearchAfterItsSecondRecord)
{
    // Inserts the card without Bind, so that neither of its two records belongs to kunde and the
    // search has to run to the end.
    app = reader.InsertCard();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetMaxBVIndex(), 2);
    EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), -32593);
    // Both records are read and a third is not asked for. Reading on would address a record this
    // card does not have.
    EXPECT_EQ(reader.BankRecordReads(), 2);
}

TEST_F(RDHCardTest, ACardThatReportsItsRecordLimitEndsTheSearch)
{
    // An older card version has records 1 and 2 only: the application
    // refuses record 3 with -32561.
    app = reader.InsertCard();
    ASSERT_NE(app, nullptr);
    // The reader still holds five records and only the application's version is lowered, so the
    // limit shows up as an error in the middle of the search. The medium takes it as the end of
    // the records and reports -32593 instead of passing -32561 on.
    app->SetCardVersion(0x22);
    EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), -32593);
    EXPECT_EQ(reader.BankRecordReads(), 2);
}

TEST_F(RDHCardTest, ARecordMarkedOldNoLongerAnswersForTheAccess)
{
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> old(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode(kBankCode), CStr255_AC("4711"), 11));
    reader.records[0x12][1] = BankRecord(reader.type, RecordSpec{"4711"});
    app = reader.InsertCard();
    ASSERT_EQ(CodeOf([&] { old->AssertBankverbindung(*app); }), 0);
    EXPECT_EQ(CodeOf([&] { old->MarkBankverbindungOld(); }), 0);
    // Marking appends [alt] to the user id, so 4711 becomes 4711[alt]. The record is neither
    // erased nor freed by this.
    EXPECT_EQ(CardRecord(2).userID.View(), "4711[alt]");
    // Everything else of the record stays.
    EXPECT_EQ(CardRecord(2).bankText.View(), "BANKUSER");
    // A fresh medium is needed because the first one is already bound to the record; this one has
    // to search by user id and no longer finds it.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> again(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode(kBankCode), CStr255_AC("4711"), 11));
    EXPECT_EQ(CodeOf([&] { again->AssertBankverbindung(*app); }), -32593);
}

TEST_F(RDHCardTest, CardTextsAreWrittenEachKeepingTheOther)
{
    Bind(2);
    // The second text is written before the first. As both share one stamp record, each write has
    // to read the stamp and put the other text back, and this order shows that the later write of
    // text 1 leaves text 2 in place.
    EXPECT_EQ(CodeOf([&] { medium->SetKartenText2(CStr255_AC("XYZ")); }), 0);
    EXPECT_EQ(CodeOf([&] { medium->SetKartenText1(CStr255_AC("Girokonto")); }), 0);
    const std::vector<uint8_t>& stamp = reader.records[0x18][1];
    // The texts start at byte 4 of the stamp: 12 bytes for the first and 3 for the second.
    // Girokonto has 9 letters, so three blanks follow before XYZ; reading the text back gives it
    // without these blanks.
    EXPECT_EQ(std::string(stamp.begin() + 4, stamp.begin() + 19), "Girokonto   XYZ");
    medium->MakeNotVerified();
    EXPECT_EQ(medium->GetKartenText1().View(), "Girokonto");
    EXPECT_EQ(medium->GetKartenText2().View(), "XYZ");
}

// A target access and what becomes of the card. bankKeysReset is looked at only when code is 0,
// because the test ends early for a refused change.
struct ChangeCase {
    const char* name;
    const char* bankCode;
    const char* userID;
    int32_t code;
    bool bankKeysReset;
};

class RDHCardChangeZugang : public RDHCardTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(RDHCardChangeZugang, MovesTheRecordOrRefusesOneWithKeysNotInUse)
{
    const ChangeCase& c = GetParam();
    // Record 3 already carries the access "belegt" at the same bank, its
    // encryption key only generated: key state 3.
    reader.records[0x12][2] = BankRecord(reader.type, RecordSpec{"belegt"});
    std::vector<uint8_t>& keyInfo = KeyInfoFile();
    keyInfo[1 + 8 * 8] = 0x00;  // record 3 encryption key: 2
    keyInfo[1 + 8 * 9] = 0x10;  // record 3 signature key: 5, so at least 3
    // The medium is bound to record 2 and asked to move to another access, while record 3 is the
    // one that may already hold that access.
    Bind(2);
    // Copies all records, so that a refusal can be compared with the whole card and not just with
    // the record of this medium.
    const std::vector<std::vector<uint8_t>> before = reader.records[0x12];
    const int32_t code = CodeOf([&] {
        medium->ChangeZugang(300, 280, CKreditinstitutsCode(c.bankCode), CStr255_AC(c.userID), CStr255_AC("KD1"));
    });
    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
        EXPECT_EQ(reader.records[0x12], before) << "a refused change leaves the card";
        return;
    }
    const CardBankVerbindung moved = CardRecord(2);
    EXPECT_EQ(moved.bankCode, std::stoi(c.bankCode));
    EXPECT_EQ(std::string(moved.userID.View()), c.userID);
    // The alias now names the card for the new access.
    EXPECT_NE(CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(
                  280, CKreditinstitutsCode(c.bankCode), CStr255_AC(c.userID), 11),
              nullptr);
    // Entries 7 and 6 are the bank's signature and encryption key of record 2. 0x08 means there is
    // no key, 0x10 that it is in use.
    const uint8_t bankSignatureStatus = KeyInfoFile()[1 + 8 * 7];
    EXPECT_EQ(bankSignatureStatus, c.bankKeysReset ? 0x08 : 0x10);
    EXPECT_EQ(KeyInfoFile()[1 + 8 * 6], c.bankKeysReset ? 0x08 : 0x10);
    // The medium itself keeps its access.
    EXPECT_EQ(medium->GetUserID().View(), "kunde");
}

// With the same bank the stored bank keys stay valid, so a new user alone keeps them. With bank
// code 37040044 they would belong to the former bank and both are reset. The user belegt is
// refused because record 3 has it with a key state of 3.
INSTANTIATE_TEST_SUITE_P(Accesses, RDHCardChangeZugang,
                         testing::Values(ChangeCase{"RecordWithKeysNotInUse", kBankCode, "belegt", -32577, false},
                                         ChangeCase{"OtherUserSameBank", kBankCode, "neu", 0, false},
                                         ChangeCase{"OtherBank", "37040044", "kunde", 0, true}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });


// ---- signing, message keys and the counter ------------------------------------------------

struct CounterCase {
    const char* name;
    const char* id;
    int signatures;
};

class RDHCardCounter : public RDHCardTest, public testing::WithParamInterface<CounterCase> {};

// The card's counter moves by signing, so an id ahead of it is reached by making signatures nobody
// uses. Starting at 40, the id 42 takes two of them; 40 and 39 take none, and an id behind the
// counter is accepted without turning it back.
TEST_P(RDHCardCounter, MovesForwardOnlyByThrowAwaySignatures)
{
    const CounterCase& c = GetParam();
    reader.records[0x10][0] = FromHex("00000028");
    Bind(1);
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC(c.id)); }), 0);
    EXPECT_EQ(reader.signatures, c.signatures);
    // For 39 the medium goes on reporting the card's 40, so the next id is 41 and no id is used
    // twice.
    const int expected = std::max(40, std::stoi(c.id));
    EXPECT_EQ(medium->GetSignaturID().View(), std::to_string(expected));
    EXPECT_EQ(medium->NextSignaturID().View(), std::to_string(expected + 1));
    if (c.signatures > 0) {
        // One hash of zeros for all of them.
        EXPECT_EQ(reader.Sent("002A9081"), (std::vector<std::string>{"002A908114" + std::string(40, '0')}));
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, RDHCardCounter,
                         testing::Values(CounterCase{"TwoAhead", "42", 2}, CounterCase{"Equal", "40", 0},
                                         CounterCase{"Behind", "39", 0}),
                         [](const testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

TEST_F(RDHCardTest, AnIdPastTheCounterLimitSignsNothing)
{
    Bind(1);
    reader.commands.clear();
    EXPECT_EQ(CodeOf([&] { medium->SetSignaturID(CStr255_AC("1234567890123456")); }), -32001);
    EXPECT_EQ(reader.signatures, 0);
    // The id is judged before anything is sent, not even the counter is read. Signing up to such a
    // number would keep the card busy and wear its counter out.
    EXPECT_TRUE(reader.commands.empty());
    // A counter the card cannot count on from is refused as well.
    reader.records[0x10][0] = FromHex("7FFFFFFF");
    EXPECT_EQ(CodeOf([&] { medium->GetSignaturID(); }), -32001);
}

// The random values the card is to give, in the order they are drawn, and the key that has to come
// out of them in hex.
struct ChallengeCase {
    const char* name;
    std::vector<const char*> challenges;
    const char* key;
};

class RDHCardSessionKeys : public RDHCardTest, public testing::WithParamInterface<ChallengeCase> {};

TEST_P(RDHCardSessionKeys, HaveOddParityAndTwoDifferentStrongHalves)
{
    const ChallengeCase& c = GetParam();
    Bind(1);
    for (const char* challenge : c.challenges)
        reader.challenges.push_back(FromHex(challenge));
    const std::unique_ptr<HBCISecByteBlock> key(medium->CreateSessionKey(13));
    EXPECT_EQ(ToHex(*key), c.key);
    // A value left over would mean that a draw expected by the case did not take place.
    EXPECT_TRUE(reader.challenges.empty()) << "every challenge was drawn";
}

// Parity is set in the lowest bit of each byte. 0x11 has two bits set and becomes 0x10, which
// makes the two halves equal; 0x31 with three bits and 0x40 with one are odd already and stay as
// drawn.
INSTANTIATE_TEST_SUITE_P(
    Draws, RDHCardSessionKeys,
    testing::Values(ChallengeCase{"Plain", {"1010101010101010", "2020202020202020"}, "10101010101010102020202020202020"},
                    // 00.. gets parity 01..: the weak key 0101..; only that half is drawn again.
                    ChallengeCase{"WeakHalf",
                                  {"0000000000000000", "1010101010101010", "2020202020202020"},
                                  "10101010101010102020202020202020"},
                    // 11 and 10 are one key after the parity: both halves again.
                    ChallengeCase{"EqualHalves",
                                  {"1111111111111111", "1010101010101010", "3131313131313131", "4040404040404040"},
                                  "31313131313131314040404040404040"}),
    [](const testing::TestParamInfo<ChallengeCase>& info) { return std::string(info.param.name); });

TEST_F(RDHCardTest, TheCardRefusingTheBankKeyIsNoBankKey)
{
    Bind(1);
    reader.encipherSW = 0x6985;
    CHBCICryptHeader header(3, nullptr);
    // The card's status 6985 is turned into -32507, the same code as for a bank key without a
    // usable status, so callers have one case to handle. The content of the 16-byte key does not
    // matter here.
    EXPECT_EQ(CodeOf([&] { medium->EncipherSessionKey(header, HBCISecByteBlock(16)); }), -32507);
}

struct DecipherCase {
    const char* name;
    size_t cryptogramLength;
    size_t answerZeros; // zero bytes before the key in the card's answer
    uint8_t strayByte;  // set at answer index 79 when not 0
    int32_t code;
};

class RDHCardDecipher : public RDHCardTest, public testing::WithParamInterface<DecipherCase> {};

TEST_P(RDHCardDecipher, SendsA97ByteBlockAndTakesTheLast16Bytes)
{
    const DecipherCase& c = GetParam();
    Bind(2);
    std::vector<uint8_t> cryptogram(c.cryptogramLength);
    // Every byte gets a different value, none of them 0, so a shifted or wrongly cut block differs
    // from the expected one.
    for (size_t i = 0; i < cryptogram.size(); ++i)
        cryptogram[i] = static_cast<uint8_t>(i + 1);
    // 80 zeros and the 16 key bytes give an answer of 96 bytes. Index 79 is the last byte before
    // the key, so a stray byte needs at least 80 zeros in the case.
    std::vector<uint8_t> answer(c.answerZeros, 0x00);
    if (c.strayByte != 0)
        answer[79] = c.strayByte;
    const std::vector<uint8_t> key = FromHex("0123456789ABCDEFFEDCBA9876543210");
    answer.insert(answer.end(), key.begin(), key.end());
    reader.decipherAnswer = answer;
    std::unique_ptr<HBCISecByteBlock> deciphered;
    EXPECT_EQ(CodeOf([&] {
                  deciphered.reset(medium->DecipherSessionKey(
                      13, 2, HBCISecByteBlock(cryptogram.data(), uint32_t(cryptogram.size()))));
              }),
              c.code);
    // The customer's encryption key of record 2, for deciphering.
    EXPECT_EQ(reader.Sent("002241B8"), (std::vector<std::string>{"002241B806840187830187"}));
    const std::vector<std::string> sent = reader.Sent("002A8086");
    ASSERT_EQ(sent.size(), 1u);
    // The card gets 97 bytes with the cryptogram at the right end. From 128 bytes the last 96 are
    // taken, so the first 32 are dropped; 90 bytes are preceded by 7 zeros.
    std::vector<uint8_t> block(97, 0x00);
    const size_t taken = std::min<size_t>(96, cryptogram.size());
    std::copy(cryptogram.end() - static_cast<std::ptrdiff_t>(taken), cryptogram.end(), block.end() - static_cast<std::ptrdiff_t>(taken));
    // Compares the five command bytes (10 hex digits, 0x61 = 97 as the length) and the 97 data
    // bytes; anything that follows in the command is left out of the comparison.
    EXPECT_EQ(sent[0].substr(0, 10 + 97 * 2), "002A808661" + ToHex(block.data(), block.size()));
    if (c.code == 0) {
        ASSERT_TRUE(deciphered);
        EXPECT_EQ(ToHex(*deciphered), ToHex(key.data(), key.size()));
    }
}

// The stray byte shows that the bytes before the key are checked: anything but zeros there means
// the answer is not a plain 16-byte key, and it is refused instead of being cut off.
INSTANTIATE_TEST_SUITE_P(Cryptograms, RDHCardDecipher,
                         testing::Values(DecipherCase{"Exact", 96, 80, 0, 0}, DecipherCase{"Longer", 128, 80, 0, 0},
                                         DecipherCase{"Shorter", 90, 80, 0, 0},
                                         DecipherCase{"StrayByte", 96, 80, 0x01, -32001}),
                         [](const testing::TestParamInfo<DecipherCase>& info) { return std::string(info.param.name); });

// ---- keys -------------------------------------------------------------------------------------

TEST_F(RDHCardTest, CustomerKeyNamesNeedAValidStatusAndKind)
{
    Bind(1);
    CHBCISchluesselName name = medium->GetKundenSignierSchluesselName();
    EXPECT_EQ(name.fSchluesselNummer.GetValue(), 1);
    EXPECT_EQ(name.fSchluesselVersion.GetValue(), 1);
    // Entry 1 is the customer signature key of record 1. It is changed after binding, and the
    // medium sees it because it reads the entry from the card on each request.
    KeyInfoFile()[1 + 8 * 1] = 0x08;
    EXPECT_EQ(CodeOf([&] { medium->GetKundenSignierSchluesselName(); }), -32506);
    KeyInfoFile()[1 + 8 * 1] = 0x02;
    // An entry marked V in the place of a signature key is refused even though its numbers are
    // unchanged.
    KeyInfoFile()[1 + 8 * 1 + 1] = 'V';
    EXPECT_EQ(CodeOf([&] { medium->GetKundenSignierSchluesselName(); }), -32506);
    // A bank key without status in use has no numbers.
    KeyInfoFile()[1 + 8 * 3] = 0x08;
    // For a bank key the absent state is not an error of the name: number 999 tells the caller
    // that there is none. Asking for the key itself does fail, and so does the name once the kind
    // letter is wrong.
    EXPECT_EQ(medium->GetBankSignierSchluesselName().fSchluesselNummer.GetValue(), 999);
    EXPECT_EQ(CodeOf([&] { medium->GetBankSignierSchluessel(); }), -32507);
    KeyInfoFile()[1 + 8 * 3 + 1] = 'V';
    EXPECT_EQ(CodeOf([&] { medium->GetBankSignierSchluesselName(); }), -32507);
}

TEST_F(RDHCardTest, KeyStatesFollowTheRecordsKeyState)
{
    Bind(1);
    // Encryption key generated (00: 2), signature key in use (10: 5): 3.
    KeyInfoFile()[1] = 0x00;
    EXPECT_EQ(medium->GetKundenSignierSchluesselStatus(), 2);
    EXPECT_EQ(medium->GetKundenChiffrierSchluesselStatus(), 1);
    KeyInfoFile()[1] = 0x10;
    EXPECT_EQ(medium->GetKundenChiffrierSchluesselStatus(), 2);
    KeyInfoFile()[9] = 0x08;
    EXPECT_EQ(medium->GetKundenSignierSchluesselStatus(), 0);
}

// A key as the caller passes it and as it has to lie on the card: the exponent in three bytes, the
// modulus with storedLength bytes.
struct PublicKeyCase {
    const char* name;
    size_t modulusLength;
    const char* exponent;
    const char* storedExponent;
    size_t storedLength;
};

class RDHCardPublicKeys : public RDHCardTest, public testing::WithParamInterface<PublicKeyCase> {};

TEST_P(RDHCardPublicKeys, AreStoredInTheGDLayoutAndReadBack)
{
    const PublicKeyCase& c = GetParam();
    // A malformed entry for the bank's signature key of record 2.
    std::vector<uint8_t> entry = GDKeyEntry(0x92, std::vector<uint8_t>(96, 0x55));
    // Spoils one constant byte of the head, which is 0x6D in a proper entry. The key id stays
    // intact, so the entry is still found and its head gets rewritten.
    entry[2] = 0x00;
    reader.files[0xB300] = {0x01};
    reader.files[0xB300].insert(reader.files[0xB300].end(), entry.begin(), entry.end());
    Bind(2);
    LogScope log;
    std::vector<uint8_t> modulus(c.modulusLength);
    // The values rise from 0x80, so the first byte kept tells where a long modulus was cut: of 128
    // bytes the last 96 are stored, starting with 0xA0.
    for (size_t i = 0; i < modulus.size(); ++i)
        modulus[i] = static_cast<uint8_t>(0x80 + i);
    const std::vector<uint8_t> exponent = FromHex(c.exponent);
    medium->WritePublicKeyData(KeyUse::kSignature, 0x92, HBCISecByteBlock(modulus.data(), uint32_t(modulus.size())),
                               HBCISecByteBlock(exponent.data(), uint32_t(exponent.size())));
    EXPECT_EQ(log.Starting("CHBCIInternRDHChipkarte::WritePublicKeyData"),
              (std::vector<std::string>{"CHBCIInternRDHChipkarte::WritePublicKeyData fixing IPF entry KID:92 offset:1"}));
    const std::vector<uint8_t>& written = reader.files[0xB300];
    // One count byte and one entry of 121 bytes, as before: the entry is replaced in its place and
    // nothing is appended.
    ASSERT_EQ(written.size(), 122u);
    EXPECT_EQ(ToHex(written.data() + 1, 20),
              "92006D9A0F800108806D08010110" + ToHex(std::vector<uint8_t>{uint8_t(c.storedLength)}.data(), 1) +
                  "130300" + ToHex(std::vector<uint8_t>{uint8_t(96 - c.storedLength)}.data(), 1) + "92");
    EXPECT_EQ(ToHex(written.data() + 21, c.storedLength),
              ToHex(modulus.data() + (modulus.size() - c.storedLength), c.storedLength));
    EXPECT_EQ(ToHex(written.data() + 21 + c.storedLength, 3), c.storedExponent);
    // The card's reader takes the entry back.
    CHBCIPublicKey key(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kOptional);
    EXPECT_EQ(medium->ReadPublicKey(0x92, key), 1);
    EXPECT_EQ(ToHex(*key.fModulus.GetBlock()),
              ToHex(modulus.data() + (modulus.size() - c.storedLength), c.storedLength));
}

// 010001 reads the same in both directions, so the byte order shows in the exponent 03, which is
// stored as 030000. From 00010001 the leading zero is dropped to fit three bytes.
INSTANTIATE_TEST_SUITE_P(
    Keys, RDHCardPublicKeys,
    testing::Values(PublicKeyCase{"F4", 96, "010001", "010001", 96},
                    PublicKeyCase{"LongModulus", 128, "010001", "010001", 96},
                    PublicKeyCase{"ShortExponent", 96, "03", "030000", 96},
                    PublicKeyCase{"FourByteExponent", 96, "00010001", "010001", 96}),
    [](const testing::TestParamInfo<PublicKeyCase>& info) { return std::string(info.param.name); });

TEST_F(RDHCardTest, AMissingPublicKeyEntryIsNotWritten)
{
    Bind(1);
    // The file has a count of 0. Writing looks for the entry of the key id and does not create
    // one; without it the call fails before any write command (00D6), and reading ends with the
    // same -32562.
    const std::vector<uint8_t> before = reader.files[0xB300];
    EXPECT_EQ(CodeOf([&] {
                  medium->WritePublicKeyData(KeyUse::kEncryption, 0x96, HBCISecByteBlock(96), HBCISecByteBlock(3));
              }),
              -32562);
    EXPECT_EQ(reader.files[0xB300], before);
    EXPECT_TRUE(reader.Sent("00D6").empty());
    CHBCIPublicKey key(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kOptional);
    EXPECT_EQ(CodeOf([&] { medium->ReadPublicKey(0x96, key); }), -32562);
}

TEST_F(RDHCardTest, AnActivationStateOtherThan2Or5LeavesTheCardAsItWas)
{
    Bind(2);
    const std::vector<uint8_t> before = KeyInfoFile();
    reader.commands.clear();
    // State 3 is refused with -32550 before the flags byte or an entry is touched: there is
    // neither a write (00D6) nor the card's own key move (F047). The VR-NetWorld card behaves
    // differently here.
    EXPECT_EQ(CodeOf([&] { medium->ActivateNeuerKundenSignierSchluessel(3); }), -32550);
    EXPECT_EQ(KeyInfoFile(), before);
    EXPECT_TRUE(reader.Sent("00D6").empty());
    EXPECT_TRUE(reader.Sent("F047").empty());
}

TEST_F(RDHCardTest, ANewSignatureKeyIsGeneratedActivatedAndFinished)
{
    Bind(2);
    // Generated under 0x8F into the new-key entry of the flags byte's
    // group 4 (entry 17), clearing the activation bit.
    KeyInfoFile()[0] = 0x84;
    medium->CreateKundenSignierSchluessel(2, 3);
    EXPECT_EQ(reader.Sent("0046008F020300").size(), 1u);
    EXPECT_EQ(KeyInfoFile()[0], 0x04);
    EXPECT_EQ(EntryText(17), "02 S3  2  ");
    EXPECT_TRUE(medium->HasNeuerKundenSignierSchluessel());

    // Takes three steps on the card: the new key replaces key 0x82, the two entries change places,
    // and the activation bit is set again. The new-key entry then has status 02 with the old
    // numbers, so a reset is still needed to give it up.
    medium->ActivateNeuerKundenSignierSchluessel(5);
    // The card moved the new key into the place of record 2's key 0x82.
    EXPECT_EQ(reader.Sent("F047"), (std::vector<std::string>{"F0478F8208" + ToHex(std::vector<uint8_t>{0x10, 'S', '3', ' ', ' ', '2', ' ', ' '}.data(), 8)}));
    EXPECT_EQ(KeyInfoFile()[0], 0x84);
    EXPECT_EQ(EntryText(5), "10 S3  2  ");
    // The new-key entry holds the previous key's numbers.
    EXPECT_EQ(EntryText(17), "02 S1  1  ");
    EXPECT_EQ(medium->GetKundenSignierSchluesselName().fSchluesselNummer.GetValue(), 3);

    // A reset entry has status 08 and the digits 999999, the form of an entry without a key. After
    // it HasNeuerKundenSignierSchluessel no longer reports a new key.
    medium->ResetNeuerKundenSignierSchluessel();
    EXPECT_EQ(EntryText(17), "08 S999999");
    EXPECT_FALSE(medium->HasNeuerKundenSignierSchluessel());
    reader.commands.clear();
    medium->FinishSchluesselAenderung();
    EXPECT_TRUE(reader.Sent("00D6").empty()) << "both keys are in use already";
}

struct ResetCase {
    const char* name;
    uint8_t status;
    bool generates;
};

class RDHCardResets : public RDHCardTest, public testing::WithParamInterface<ResetCase> {};

// A key that is live on the card is made useless by generating another one in its place, key 0x81
// for record 1. With status 02 or 08 there is nothing to destroy, so the slow generation is left
// out. In all four cases the entry ends up as absent.
TEST_P(RDHCardResets, DestroyOnlyALiveKey)
{
    const ResetCase& c = GetParam();
    Bind(1);
    KeyInfoFile()[1 + 8] = c.status;
    medium->ResetKundenSignierSchluessel();
    EXPECT_EQ(reader.Sent("00460081").size(), c.generates ? 1u : 0u);
    EXPECT_EQ(EntryText(1), "08 S999999");
    EXPECT_EQ(CodeOf([&] { medium->GetKundenSignierSchluesselName(); }), -32506);
}

INSTANTIATE_TEST_SUITE_P(States, RDHCardResets,
                         testing::Values(ResetCase{"InUse", 0x10, true}, ResetCase{"Active", 0x00, true},
                                         ResetCase{"New", 0x02, false}, ResetCase{"None", 0x08, false}),
                         [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

struct BankKeyResetCase {
    const char* name;
    bool resetEncryption;
    bool resetSignature;
    const char* bankKeyUser;
};

class RDHCardBankKeyResets : public RDHCardTest, public testing::WithParamInterface<BankKeyResetCase> {};

// A null key with its flag set resets the key, a null key without the flag leaves it alone. The
// user id in the record is shared by both bank keys, so it has to stay as long as one of them is
// left.
TEST_P(RDHCardBankKeyResets, ClearTheBankKeyUserOnlyWithBothKeys)
{
    const BankKeyResetCase& c = GetParam();
    Bind(1);
    medium->SetBankPublicKeys(nullptr, c.resetEncryption, nullptr, c.resetSignature);
    EXPECT_EQ(EntryText(2), c.resetEncryption ? "08 V999999" : "10 V1  1  ");
    EXPECT_EQ(EntryText(3), c.resetSignature ? "08 S999999" : "10 S1  1  ");
    EXPECT_EQ(CardRecord(1).bankText.View(), c.bankKeyUser);
}

INSTANTIATE_TEST_SUITE_P(Flags, RDHCardBankKeyResets,
                         testing::Values(BankKeyResetCase{"Both", true, true, ""},
                                         BankKeyResetCase{"SignatureOnly", false, true, "BANKUSER"},
                                         BankKeyResetCase{"Neither", false, false, "BANKUSER"}),
                         [](const testing::TestParamInfo<BankKeyResetCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RDHCardTest, BankKeysAreStoredWithTheirNamesAndUser)
{
    // Two entries, 0x91 at byte 1 and 0x96 at byte 122. The key stored below is the second one, so
    // the search for the key id has to step over the first.
    reader.files[0xB300] = {0x02};
    for (uint8_t kid : {0x91, 0x96}) {
        const std::vector<uint8_t> entry = GDKeyEntry(kid, std::vector<uint8_t>(96, 0x55));
        reader.files[0xB300].insert(reader.files[0xB300].end(), entry.begin(), entry.end());
    }
    Bind(1);
    std::vector<uint8_t> modulus(96, 0xC3);
    CHBCIPublicKey encryption(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kOptional);
    // The temporary block is gone at the end of the statement, so the element has to hold a copy
    // of its own.
    encryption.fModulus.SetBlockCopy(std::make_unique<HBCISecByteBlock>(modulus.data(), 96).get());
    encryption.fExponent.SetBlockCopy(std::make_unique<HBCISecByteBlock>(FromHex("010001").data(), 3).get());
    const CHBCISchluesselName name(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kMandatory, 280,
                                   CStr255_AC(kBankCode).Pascal(), CStr255_AC("BANK2").Pascal(), 'V', 4, 7);
    // Holds just the addresses of the name and the key, so both have to outlive the calls that use
    // it.
    const HBCIBankSchluesselDaten key{&name, &encryption};
    medium->SetBankPublicKeys(&key, false, nullptr, false);
    // Storing a key updates three places: the public-key file, this entry with number 4 and
    // version 7, and the user id in the bank record. The checks below read each of them back.
    EXPECT_EQ(EntryText(2), "10 V4  7  ");
    EXPECT_EQ(CardRecord(1).bankText.View(), "BANK2");
    EXPECT_EQ(ToHex(medium->GetBankChiffrierSchluessel().fModulus.GetBlock()->data(), 96), ToHex(modulus.data(), 96));
    EXPECT_EQ(medium->GetBankChiffrierSchluesselName().fUserID.GetValue().View(), "BANK2");
    // A key without its parts is refused.
    CHBCIPublicKey empty(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kOptional);
    const HBCIBankSchluesselDaten broken{&name, &empty};
    // The key element has neither modulus nor exponent. The call fails with 100 instead of storing
    // an empty key under a valid name.
    EXPECT_EQ(CodeOf([&] { medium->SetBankPublicKeys(nullptr, false, &broken, false); }), 100);
}

} // namespace

// ---- signatures ---------------------------------------------------------------------------------

namespace {

// A signature over a head and a body, as a message of `hbciVersion` keeps
// it.
class BareMessage : public CHBCINachricht {
public:
    using CHBCINachricht::CHBCINachricht;
};

// The kernel's segment registry for the message's head and end: the core
// alone, as a signature over a bare message needs no other layer.
struct KernelWiring {
    // The read buffer is allocated before the kernel wiring starts. started stays false when the
    // start fails, so the destructor does not stop something that was not started.
    KernelWiring()
    {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        started = StartHBCIKernelWiring(hbcitest::HooksWithErrorLog());
    }
    ~KernelWiring()
    {
        if (started)
            StopHBCIKernelWiring();
    }
    KernelWiring(const KernelWiring&) = delete;
    KernelWiring& operator=(const KernelWiring&) = delete;
    bool started = false;
};

// Keeps a complete signature together with the bytes it covers. The order of the members matters:
// the texts come before the stream that points into them, the wiring before the message and the
// signature that need it, and the message before the signature that refers to it. Destruction runs
// the other way round, so the wiring stops last of these.
struct SignedBytes {
    explicit SignedBytes(int32_t hbciVersion) : message(hbciVersion, nullptr), signature(&message)
    {
        auto* header = new CHBCISignatureHeader(4, nullptr);
        header->fHashalgorithmus.fAlgorithmus.SetValue(999);
        // The control reference 7 ties head and footer together; after signing the footer has to
        // carry the same value.
        header->fSicherheitskontrollReferenz.SetValue(CStr255_AC("7"));
        signature.SetSignatureHeader(header);
        signature.SetSignatureFooter(new CHBCISignatureFooter(2, nullptr));
        signature.SetHeaderBytes(new TempHBCISecByteBlockStream(head.data(), int32_t(head.size()), 256), 0,
                                 int32_t(head.size()), true);
    }
    // RIPEMD-160 of head and body.
    HBCISecByteBlock Hash() const
    {
        // The hash covers the head directly followed by the body, although the medium gets the two
        // separately: the head through SetHeaderBytes, the body as a range of the stream.
        const std::string signedBytes = head + body;
        const std::unique_ptr<HBCISecByteBlock> hash(HashBlock(
            HBCISecByteBlock(reinterpret_cast<const unsigned char*>(signedBytes.data()), uint32_t(signedBytes.size())),
            999));
        return *hash;
    }
    int32_t BodyLength() const { return int32_t(body.size()); }

    std::string head = "HNSHK:2:3+1+1+1+1::SYSID1+1+1:20261214:140000+1:999:1+6:10:16+280:10020030:kunde:S:1:1'";
    std::string body = "HKIDN:3:2+280:10020030+kunde+SYSID1+1'HKVVB:4:2+0+0+0+ZVTEST+1.0'";
    // The stream is given the address of body's characters, so body must not be reassigned to a
    // longer text while the stream is in use.
    HBCIReadStream bodyStream{body.data(), int32_t(body.size())};
    KernelWiring wiring;
    BareMessage message;
    CHBCISignature signature;
};

struct SignCase {
    const char* name;
    const char* issuer; // bytes 3 to 5 of the card identification
    int32_t hbciVersion;
    bool withAlgorithm;
};

class RDHCardSigning : public RDHCardTest, public testing::WithParamInterface<SignCase> {};

TEST_P(RDHCardSigning, AddsTheAlgorithmReferenceExceptForOneIssuerWithHBCI201)
{
    const SignCase& c = GetParam();
    const std::vector<uint8_t> issuer = FromHex(c.issuer);
    // Overwrites bytes 3 to 5 of the card identification before the card is inserted, so that the
    // card already has this issuer when the medium binds.
    std::copy(issuer.begin(), issuer.end(), reader.cid.begin() + 3);
    Bind(1);
    SignedBytes message(c.hbciVersion);
    reader.commands.clear();
    medium->SignNachricht(message.signature, message.bodyStream, 0, message.BodyLength());
    EXPECT_EQ(reader.Sent("002241B6"),
              (std::vector<std::string>{c.withAlgorithm ? "002241B609840181830181800125" : "002241B606840181830181"}));
    // The hash is computed in software and sent as 20 bytes; the card does not see the message
    // text.
    EXPECT_EQ(reader.Sent("002A9081"), (std::vector<std::string>{"002A908114" + ToHex(message.Hash())}));
    CHBCISignatureFooter* footer = message.signature.GetSignatureFooter();
    ASSERT_NE(footer, nullptr);
    // The reader's fixed answer to the signature command, 8 bytes of 0x51, has to arrive in the
    // footer unchanged.
    EXPECT_EQ(ToHex(*footer->fValidierungsresultat.GetBlock()), "5151515151515151");
    EXPECT_EQ(footer->fSicherheitskontrollReferenz.GetValue().View(), "7");
}

// Both conditions have to hold for the short form: the issuer 037221 with version 220 and another
// issuer with version 201 each get the algorithm reference.
INSTANTIATE_TEST_SUITE_P(Cards, RDHCardSigning,
                         testing::Values(SignCase{"IssuerWith201", "037221", 201, false},
                                         SignCase{"IssuerWith220", "037221", 220, true},
                                         SignCase{"OtherIssuerWith201", "014480", 201, true}),
                         [](const testing::TestParamInfo<SignCase>& info) { return std::string(info.param.name); });

TEST_F(RDHCardTest, ASignatureTheCardDoesNotVerifyIsCheckedInSoftware)
{
    // A 768-bit bank signature key, stored on the card for record 1.
    const std::vector<uint8_t> f4 = FromHex("010001");
    const HBCISecByteBlock exponent(f4.data(), 3);
    TempHBCISecByteBlockStream privateKey(2048, 1024);
    // 768 bits give a modulus of 96 bytes, the full size of the GD entry. A real key pair is
    // needed here because the software check computes with it.
    const std::unique_ptr<HBCISecByteBlock> modulus(GenerateKeyRDH(exponent, privateKey, 768, true));
    // An entry for key 0x91 has to exist already, since WritePublicKeyData replaces entries and
    // does not add them.
    const std::vector<uint8_t> placeholder = GDKeyEntry(0x91, std::vector<uint8_t>(96, 0x55));
    reader.files[0xB300] = {0x01};
    reader.files[0xB300].insert(reader.files[0xB300].end(), placeholder.begin(), placeholder.end());
    Bind(1);
    medium->WritePublicKeyData(KeyUse::kSignature, 0x91, *modulus, exponent);

    SignedBytes message(220);
    const HBCISecByteBlock hash = message.Hash();
    // Has to stay alive as long as keyStream, which reads from its memory.
    const HBCISecByteBlock der = *privateKey.GetSecByteBlock();
    HBCIReadStream keyStream(der.data(), int32_t(der.size()));
    const std::unique_ptr<HBCISecByteBlock> value(CreateSignatureRDH(16, hash, keyStream, 999));
    message.signature.GetSignatureFooter()->fValidierungsresultat.SetBlockCopy(value.get());

    // The card verifies: no software check.
    EXPECT_TRUE(medium->CheckSignatur(message.signature, message.bodyStream, 0, message.BodyLength()));
    // For verifying, the selection names the bank's key 0x91 under 83 alone, and the signature
    // follows with its 96 bytes (0x60).
    EXPECT_EQ(reader.Sent("002241B6"), (std::vector<std::string>{"002241B606830191800125"}));
    EXPECT_EQ(reader.Sent("002A00A8"), (std::vector<std::string>{"002A00A860" + ToHex(*value)}));

    // 6A88 says that the card did not find the data referred to. The medium then reads the bank's
    // public key from the card and checks the signature itself, leaving one line in the protocol.
    reader.verifySW = 0x6A88;
    LogScope log;
    EXPECT_TRUE(medium->CheckSignatur(message.signature, message.bodyStream, 0, message.BodyLength()));
    EXPECT_EQ(log.Starting("Fallback"),
              (std::vector<std::string>{"Fallback to software signature validation. SmartCard error: type: 6A88"}));
    // Another body does not pass the software check.
    message.body[5] = 'X';
    HBCIReadStream changed(message.body.data(), message.BodyLength());
    EXPECT_FALSE(medium->CheckSignatur(message.signature, changed, 0, message.BodyLength()));
}

// ---- the VR-NetWorld layout -------------------------------------------------------------------

// An entry of the VR-NetWorld public-key file: 128-byte modulus field, the
// exponent in four bytes, most significant first.
std::vector<uint8_t> VRKeyEntry(uint8_t kid)
{
    // The head has 20 bytes as in the GD layout, but the modulus length 0x80 = 128 stands at index
    // 14 and the key id at index 19 only. 20 + 128 + 4 bytes of exponent make 152; the entry is
    // filled up to 154.
    std::vector<uint8_t> e{0x00, 0x00, 0x8E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x80, 0x8E, 0x08, 0x01, 0x01, 0x10,
                           0x80, 0x13, 0x04, 0x00, 0x00, kid};
    e.resize(154, 0x44);
    return e;
}

class RDHCardVR : public RDHCardTest {
protected:
    RDHCardVR() : RDHCardTest(Chipkarte::kVRNetWorld) {}
};

// The kernel refuses a key change on a card whose keys cannot change; it
// asks the medium through its card-type interface.
TEST_F(RDHCardVR, TellsTheKernelItsKeysCannotChange)
{
    Bind(1);
    // The kernel holds the medium by a general type, so the interface has to be reachable by a
    // dynamic_cast from the medium itself; null would mean that the question cannot be asked.
    auto* asked = dynamic_cast<CHBCIRDHCardType*>(medium.Get());
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->GetCardType(), Chipkarte::kVRNetWorld);
}

TEST_F(RDHCardTest, TellsTheKernelItsKeysCanChange)
{
    Bind(1);
    auto* asked = dynamic_cast<CHBCIRDHCardType*>(medium.Get());
    ASSERT_NE(asked, nullptr);
    EXPECT_NE(asked->GetCardType(), Chipkarte::kVRNetWorld);
}

TEST_F(RDHCardVR, KeepsItsKeyInformationInTheRecordAndHasFixedCustomerKeys)
{
    reader.files[0xB300] = {0x01};
    const std::vector<uint8_t> entry = VRKeyEntry(0x96);
    reader.files[0xB300].insert(reader.files[0xB300].end(), entry.begin(), entry.end());
    // A DER head of four bytes whose length field says 5, followed by five bytes. The certificate
    // expected below is therefore 4 + 5 = 9 bytes long.
    reader.files[0xC001] = FromHex("30820005 0102030405");
    Bind(1);
    // The number 1 comes from the bank record, where BankRecord put it, and not from the key
    // information file.
    EXPECT_EQ(medium->GetBankSignierSchluesselName().fSchluesselNummer.GetValue(), 1);

    // The exponent as four bytes, most significant first.
    std::vector<uint8_t> modulus(128, 0xA5);
    const std::vector<uint8_t> f4 = FromHex("010001");
    medium->WritePublicKeyData(KeyUse::kEncryption, 0x96, HBCISecByteBlock(modulus.data(), 128),
                               HBCISecByteBlock(f4.data(), 3));
    const std::vector<uint8_t>& file = reader.files[0xB300];
    EXPECT_EQ(ToHex(file.data() + 1 + 14, 1), "80");
    EXPECT_EQ(ToHex(file.data() + 1 + 18, 2), "0096");
    // 010001 is filled up in front to four bytes; the GD layout stores three bytes in the opposite
    // order. The exponent follows the 128-byte modulus field directly.
    EXPECT_EQ(ToHex(file.data() + 1 + 20 + 128, 4), "00010001");

    // The bank key reset writes the record, the customer key reset its
    // status byte.
    medium->ResetBankSignierSchluessel();
    EXPECT_EQ(medium->GetBankSignierSchluesselName().fSchluesselNummer.GetValue(), 999);
    CardBankVerbindung record;
    GDBankRecordExtras extras;
    const std::vector<uint8_t>& bytes = reader.records[0x12][0];
    CHBCISmartCardAppGD23::ParseBankRecord(HBCISecByteBlock(bytes.data(), 200), reader.type, record, extras);
    // Only the signature key's status changes; the encryption key lies in the same record and has
    // to survive its rewriting.
    EXPECT_EQ(extras.signatureKey.status, 0x08);
    EXPECT_EQ(extras.encryptionKey.status, 0x10);
    medium->ResetKundenChiffrierSchluessel();
    // Byte 162 of the record is the status of the customer's encryption key. A reset writes 6
    // here, not the 0x08 used in the GD key information, so the two layouts must not share this
    // value.
    EXPECT_EQ(reader.records[0x12][0][162], 6);
    // Any activation state puts the key in use.
    EXPECT_EQ(CodeOf([&] { medium->ActivateNeuerKundenChiffrierSchluessel(3); }), 0);
    EXPECT_EQ(reader.records[0x12][0][162], 0x10);

    // Signing with the card's one signature key; the application counts.
    reader.commands.clear();
    medium->SetSignaturID(CStr255_AC("2"));
    // The customer's key has the fixed id 0x01 whichever record is bound, where the GD cards use
    // 0x81 and up. From the counter 0 the id 2 takes two signatures.
    EXPECT_EQ(reader.Sent("002241B6"), (std::vector<std::string>{"002241B609840101830101800125"}));
    EXPECT_EQ(reader.signatures, 2);
    EXPECT_EQ(medium->GetSignaturID().View(), "2");

    // The certificate from C001, its length from its head.
    const CHBCISchluesselZertifikat& certificate = medium->GetSignierZertifikat();
    EXPECT_EQ(certificate.fTyp.GetValue(), 3);
    EXPECT_EQ(ToHex(*certificate.fInhalt.GetBlock()), "308200050102030405");

    // The customer keys are fixed, so generating one is refused, as is a change of the PIN; the
    // two refusals have different codes.
    EXPECT_EQ(CodeOf([&] { medium->CreateKundenSignierSchluessel(1, 2); }), -32001);
    EXPECT_EQ(CodeOf([&] { medium->SetPassword(CSecureStr255_AC("54321")); }), -32591);
}

} // namespace

}  // namespace UHBCIInternRDHChipkarte_test
