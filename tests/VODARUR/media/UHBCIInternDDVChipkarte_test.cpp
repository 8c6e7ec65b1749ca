// The DDV card medium and its card helper against a DDV card in memory: the
// sequence counter's limits, the reminder of a card used as a DDV card
// every 26th use, key fields of the wrong length, the bank records that
// bind the card, a card another medium took over, another card asked for
// (9000:22) and card alias records that are malformed.
#include <gtest/gtest.h>

#include <deque>

#include "../cards/AnsweringCardReader.h"
#include "../cards/DDVCardReader.h"
#include "CHBCIElement.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCIInternDDVChipkarte.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCIText.h"

namespace UHBCIInternDDVChipkarte_test {

namespace {

// Drives the DDV medium against a card that exists only as a table of answers, so each test can
// set the counter, the bank record or the MAC and see what the card was sent. The fixture prepares
// the reader, attaches a card, makes its DDV application and creates a medium for one access. A
// test usually hands the application to the medium first, because counting, signing and key work
// go through the card. Questions and reminders end up in the host, which records them and answers
// with a preset code. The final test uses a second reader to follow a message key from the card's
// random numbers through encryption and back.
class DDVHost : public PINHost {
public:
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        reminders.push_back(std::string(request.text.View()));
        return 0;
    }
    int32_t Alert(const HBCIAlertRequest& alert) override
    {
        alerts.push_back(std::string(alert.text.View()));
        return alertAnswer;
    }
    int32_t alertAnswer = 0;
    std::vector<std::string> reminders;
};

// Country and bank code are those of the fixture's medium, so the user alone decides whether a
// medium's access is found on the card.
HBCISecByteBlock BankRecord(const char* userID)
{
    CardBankVerbindung record;
    record.countryCode = 280;
    record.bankCode = 10020030;
    record.commService = 2;
    record.userID = CStr255_AC(userID);
    return BuildBankRecord(record);
}

class DDVMediumTest : public testing::Test {
protected:
    DDVMediumTest()
    {
        // The default-to-DDV record is read with the element reader.
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        reader.aids = {std::vector<uint8_t>(std::begin(CardAID::kDDVTyp1), std::end(CardAID::kDDVTyp1))};
        reader.cid = EuroCID();
        // Written in capitals while the medium below uses "kunde". The access is still found on
        // the card, so the comparison of users does not depend on case.
        const HBCISecByteBlock record = BankRecord("KUNDE");
        reader.records = {std::vector<uint8_t>(record.begin(), record.end())};
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        // The reader's answers are filled in before the card is attached, so every command from
        // here on finds them.
        reader.AttachCard(card);
        MakeDDVTyp1Application(*card);
        app = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(card->FindApplicationOfType(Chipkarte::kDDVTyp1));
        medium = Medium("kunde");
    }
    // Taking a card stores an alias for the access in the process-wide list. Without this cleanup
    // the next test would start with a card already known.
    ~DDVMediumTest() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }
    static CRefCountingPtr_AC<CHBCIInternDDVChipkarte> Medium(const char* userID)
    {
        return CRefCountingPtr_AC<CHBCIInternDDVChipkarte>(
            new CHBCIInternDDVChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC(userID), 100));
    }

    // Declared first and therefore destroyed last: the host's answers stay installed while the
    // medium and the reader are taken down.
    FakeHBCIHostScope<DDVHost> host;
    DDVCardReader reader;
    CHBCISmartCard* card = nullptr;
    CHBCISmartCardAppDDVTyp1* app = nullptr;
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> medium;
};

struct CounterCase {
    const char* name;
    uint16_t start;
    int32_t delta;
    int32_t code;
    uint16_t end;
};

class DDVCounterTest : public DDVMediumTest, public testing::WithParamInterface<CounterCase> {};

TEST_P(DDVCounterTest, StaysWithin65535)
{
    const CounterCase& c = GetParam();
    // Set before the medium takes the card, so the first value the medium can read is the start of
    // the case.
    reader.counter = c.start;
    medium->SetSmartCard(*app);
    CStr255_AC next;
    EXPECT_EQ(CodeOf([&] { next = medium->NextSequenceCounter(c.delta); }), c.code);
    // Checked on the card and not in the medium. A refused step must leave the card's counter as
    // it was, since a counter used up for nothing cannot be taken back.
    EXPECT_EQ(reader.counter, c.end);
    if (c.code == 0) {
        EXPECT_EQ(next.View(), std::to_string(c.end));
    }
}

// A step up to the limit is written as it is: 65534 + 1 = 65535, and 1000 + 3200 = 4200. 65500 +
// 100 would be 65600, so the step becomes 1 and the counter 65501. From 65535 even that shortened
// step passes the limit, which gives -32522 and leaves the counter alone.
INSTANTIATE_TEST_SUITE_P(
    Deltas, DDVCounterTest,
    testing::Values(CounterCase{"One", 100, 1, 0, 101}, CounterCase{"ToTheLimit", 65534, 1, 0, 65535},
                    CounterCase{"PastTheLimit", 65535, 1, -32522, 65535},
                    // A larger step that would pass the limit becomes 1.
                    CounterCase{"LargeStepShortened", 65500, 100, 0, 65501},
                    CounterCase{"LargeStepShortenedAtTheLimit", 65535, 100, -32522, 65535},
                    CounterCase{"LargeStep", 1000, 3200, 0, 4200},
                    // A step of 0 or back would sign again under a used id.
                    CounterCase{"NoStep", 1000, 0, -32522, 1000}, CounterCase{"StepBack", 1000, -5, -32522, 1000}),
    [](const testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

struct SetCounterCase {
    const char* name;
    const char* text;
    int32_t code;
};

class DDVSetCounterTest : public DDVMediumTest, public testing::WithParamInterface<SetCounterCase> {};

TEST_P(DDVSetCounterTest, TakesOneTo65535)
{
    const SetCounterCase& c = GetParam();
    reader.counter = 500;
    medium->SetSmartCard(*app);
    EXPECT_EQ(CodeOf([&] { medium->SetSequenceCounter(CStr255_AC(c.text)); }), c.code);
    // std::stoi runs only for texts the medium accepted; it would throw on the empty one. After a
    // refusal the card must still hold the 500 set above.
    EXPECT_EQ(reader.counter, c.code == 0 ? std::stoi(c.text) : 500);
}

// 0 and 65536 lie just outside the range on either side. Cut to 16 bits, 65536 would turn into 0,
// so the check must look at the full number before it is written. "12a" is refused as a whole
// instead of being read as 12.
INSTANTIATE_TEST_SUITE_P(Texts, DDVSetCounterTest,
                         testing::Values(SetCounterCase{"One", "1", 0}, SetCounterCase{"Highest", "65535", 0},
                                         SetCounterCase{"Zero", "0", -32521},
                                         SetCounterCase{"PastTheLimit", "65536", -32521},
                                         SetCounterCase{"NotANumber", "12a", -32521},
                                         SetCounterCase{"Empty", "", -32521}),
                         [](const testing::TestParamInfo<SetCounterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DDVMediumTest, ACardThatCanAlsoSignRemindsAtTheFirstAndEvery26thUse)
{
    medium->SetSmartCard(*app);
    medium->NoteUseAsDDVCard();
    EXPECT_TRUE(host.host.reminders.empty()) << "a card without signature application";
    // Created only for its effect on the card, which from now on has a signature application
    // beside the DDV one. The use before it gave no reminder and did not count.
    new TypedTestApp(*card, MakeAIDName(CardAID::kSignature), 0);
    medium->NoteUseAsDDVCard();
    ASSERT_EQ(host.host.reminders.size(), 1u);
    EXPECT_EQ(host.host.reminders[0], std::string(GetHBCIText(9001, 19).View()));
    // These 25 uses follow the first reminder and bring the stored counter to 25 without another
    // one. The next use reminds again and sets it back to 0, so reminders come at uses 1 and 27,
    // which are 26 uses apart.
    for (int use = 2; use <= 26; ++use)
        medium->NoteUseAsDDVCard();
    // Starts at a value the counter never has, so a read that reports success without setting it
    // would be noticed.
    int32_t counter = -1;
    EXPECT_TRUE(ReadDefaultToDDV(app->GetCardNumberString(), counter));
    EXPECT_EQ(counter, 25);
    EXPECT_EQ(host.host.reminders.size(), 1u);
    medium->NoteUseAsDDVCard();
    EXPECT_EQ(host.host.reminders.size(), 2u);
    EXPECT_TRUE(ReadDefaultToDDV(app->GetCardNumberString(), counter));
    EXPECT_EQ(counter, 0);
    // The record belongs to the card number, which other tests of this fixture share; left in
    // place it would make their card count as a DDV card.
    RemoveDefaultToDDV(app->GetCardNumberString());
    EXPECT_FALSE(ReadDefaultToDDV(app->GetCardNumberString(), counter));
}

TEST_F(DDVMediumTest, ACardThatCanAlsoSignIsADDVCardOnlyWithItsDefaultToDDVRecord)
{
    // The services are global. They are kept here and put back at the end, since later tests
    // expect the usual ones.
    const CardTypeServices saved = GetCardTypeServices();
    CardTypeServices services = saved;
    services.signatureHasCertificate = [](CHBCISmartCardApp&) { return true; };
    SetCardTypeServices(services);
    // Comes after SetCardTypeServices, because that call puts in a whole copy taken before and
    // would undo what is installed here.
    InstallDefaultToDDVServices();
    new TypedTestApp(*card, MakeAIDName(CardAID::kNotepad), Chipkarte::kNotepad);
    new TypedTestApp(*card, MakeAIDName(CardAID::kSignature), 0);
    // Without a record the ability to sign wins, and the card counts as a notepad card although
    // its DDV application is present. Writing the record below is the only change before the type
    // becomes DDV.
    EXPECT_EQ(card->GetCardType(0), Chipkarte::kNotepad);
    WriteDefaultToDDV(app->GetCardNumberString(), 3);
    EXPECT_EQ(card->GetCardType(0), Chipkarte::kDDVTyp1);
    SetCardTypeServices(saved);
}

// The hash of the signed bytes by Python's hashlib, in upper-case hex; empty
// when it cannot compute it.
std::string HashlibDigest(int32_t hashCode, const std::string& bytes)
{
    const char* name = hashCode == 999 ? "ripemd160" : hashCode == 1 ? "sha1" : nullptr;
    if (name == nullptr)
        return {};
    // The bytes go to Python as hex text, so quotes in a message, which HBCI segments contain,
    // cannot break the shell command. The result is put in capitals to match the hex of the
    // recorded card commands.
    std::string digest = cryptotest::Output(std::string("/usr/bin/python3 -c \"import hashlib; print(hashlib.new('") +
                                            name + "', bytes.fromhex('" +
                                            ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) +
                                            "')).hexdigest().upper())\"");
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r'))
        digest.pop_back();
    return digest;
}

TEST_F(DDVMediumTest, SignsWithTheCardsMACOverTheHashOfHeadAndBody)
{
    medium->SetSmartCard(*app);
    // The PIN counts as entered, so signing goes straight to the MAC and asks the host nothing.
    card->GetPIN(3)->SetVerified(true);
    // The card answers with 24 bytes. Only the last eight become the signature, which is why the
    // two parts are written apart.
    reader.macAnswer = FromHex("000102030405060708090A0B0C0D0E0F 1112131415161718");
    const std::string head = "HNSHK:2:3+1+1+1+1::SYSID1+1+1:20261213:201500+1:999:1+6:1:16+280:10020030:kunde:S:2:1'";
    const std::string body = "HKIDN:3:2+280:10020030+kunde+0+1'";
    HBCIReadStream bodyStream(body.data(), int32_t(body.size()));
    CHBCISignature signature(nullptr);
    auto* header = new CHBCISignatureHeader(3, nullptr);
    // Taken from profile 1 instead of being fixed here, so header, medium and the comparison with
    // hashlib use the same algorithm.
    const int32_t hashCode = HashAlgorithmusForProfile(GetVerfahrenText(1), GetVerfahrenVersion(1), 'S');
    header->fHashalgorithmus.fAlgorithmus.SetValue(hashCode);
    header->fSicherheitskontrollReferenz.SetValue(CStr255_AC("7"));
    signature.SetSignatureHeader(header);
    signature.SetSignatureFooter(new CHBCISignatureFooter(2, nullptr));
    signature.SetHeaderBytes(new TempHBCISecByteBlockStream(head.data(), int32_t(head.size()), 256), 0,
                             int32_t(head.size()), true);
    // Drops the commands sent while the card was set up. The first two entries checked at the end
    // are then those of the signing; the two later checks only add commands behind them.
    reader.commands.clear();
    ASSERT_EQ(CodeOf([&] { medium->SignNachricht(signature, bodyStream, 0, int32_t(body.size())); }), 0);
    CHBCISignatureFooter& footer = *signature.GetSignatureFooter();
    ASSERT_NE(footer.fValidierungsresultat.GetBlock(), nullptr);
    EXPECT_EQ(ToHex(*footer.fValidierungsresultat.GetBlock()), "1112131415161718");
    // Signing copies the control reference from the header to the footer, which ties the two
    // together.
    EXPECT_EQ(footer.fSicherheitskontrollReferenz.GetValue().View(), "7");
    EXPECT_TRUE(medium->CheckSignatur(signature, bodyStream, 0, int32_t(body.size())));
    // The check asks the card for the MAC again and compares it with the footer. One changed bit
    // in the card's new answer is enough to make it fail, while the message and the footer are the
    // same as before.
    reader.macAnswer.back() ^= 1;
    EXPECT_FALSE(medium->CheckSignatur(signature, bodyStream, 0, int32_t(body.size())));

    // The card was given the hash of head and body: its last 12 bytes in
    // the MAC file, its first 8 in the MAC command.
    const std::string digest = HashlibDigest(hashCode, head + body);
    if (digest.size() != 40)
        GTEST_SKIP() << "Python's hashlib cannot compute hash " << hashCode << " here";
    // The hash has 20 bytes, or 40 hex digits. Digits from 16 on are the last 12 bytes, matching
    // the length 0C in the command. The first 16 digits are the other 8 bytes, looked for in the
    // second command.
    EXPECT_EQ(reader.commands[0], "00DC01DC0C" + digest.substr(16));
    EXPECT_NE(reader.commands[1].find(digest.substr(0, 16)), std::string::npos);
}

TEST_F(DDVMediumTest, AReceivedKeyFieldMustHold16Bytes)
{
    // One byte below and one above the size allowed. Each is refused with -32001 instead of being
    // filled up or cut, because the field holds two key halves of exactly 8 bytes.
    for (uint32_t length : {15u, 17u}) {
        CHBCICryptHeader header(3, nullptr);
        const HBCISecByteBlock keyField(length);
        header.GetSchluessel().SetBlockCopy(&keyField);
        TempHBCISecByteBlockStream output(64, 64);
        TempHBCISecByteBlockStream input(64, 64);
        EXPECT_EQ(CodeOf([&] { medium->DecryptNachricht(header, output, input); }), -32001) << length;
    }
    CHBCICryptHeader header(3, nullptr);
    TempHBCISecByteBlockStream output(64, 64);
    TempHBCISecByteBlockStream input(64, 64);
    // No key field at all is told apart from one of the wrong length: 100 instead of -32001.
    EXPECT_EQ(CodeOf([&] { medium->DecryptNachricht(header, output, input); }), 100);
}

TEST_F(DDVMediumTest, TheCardMustCarryTheAccess)
{
    EXPECT_EQ(CodeOf([&] { medium->AssertBankverbindung(*app); }), 0);
    // Same bank and same card, but a user the card's only bank record does not name. The check
    // therefore compares the user as well as the bank.
    EXPECT_EQ(CodeOf([&] { Medium("anderer")->AssertBankverbindung(*app); }), -32593);
}

TEST_F(DDVMediumTest, ACardAnotherMediumTookOverIsNotAccessible)
{
    medium->SetSmartCard(*app);
    EXPECT_TRUE(medium->IsAccessible());
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> other = Medium("kunde2");
    // The user "kunde2" is in no record on the card, and taking it still works. SetSmartCard does
    // not check the access; that is left to AssertBankverbindung.
    other->SetSmartCard(*app);
    EXPECT_TRUE(other->IsAccessible());
    // A card belongs to one medium at a time. The first one is not told by an error when it
    // happens, so code that still holds it has to ask IsAccessible or HasSmartCard before it uses
    // the card.
    EXPECT_FALSE(medium->IsAccessible());
    EXPECT_FALSE(medium->HasSmartCard());
    EXPECT_EQ(CodeOf([&] { medium->GetSmartCard(); }), 100);
}

struct OtherCardCase {
    const char* name;
    int16_t changeState;
    int32_t answer;
    int32_t code;
    size_t alerts;
};

class DDVOtherCardTest : public DDVMediumTest, public testing::WithParamInterface<OtherCardCase> {};

TEST_P(DDVOtherCardTest, IsAskedForOnlyInNormalUse)
{
    const OtherCardCase& c = GetParam();
    // The access's alias names another card.
    const HBCISecByteBlock otherIdentity(reinterpret_cast<const unsigned char*>("\x67\x20\x00\x00\x99"), 5);
    // The reader name is left empty because only the identity is compared with the card.
    const HBCISecByteBlock alias = MakeCardAliasBlock(CStr255_AC(), &otherIdentity);
    // Must come before ConfirmNewCard: the identity loaded here is what the offered card is
    // measured against.
    medium->RetrieveAliasData(&alias);
    medium->_SetMediumChangeState(c.changeState);
    host.host.alertAnswer = c.answer;
    EXPECT_EQ(CodeOf([&] { medium->ConfirmNewCard(*app); }), c.code);
    // An ASSERT, because the text of the first alert is read below and must exist.
    ASSERT_EQ(host.host.alerts.size(), c.alerts);
    if (c.alerts == 1) {
        EXPECT_NE(host.host.alerts[0].find("10020030"), std::string::npos);
        EXPECT_NE(host.host.alerts[0].find("kunde"), std::string::npos);
    }
}

// In state 1 the host is asked. 0 accepts the card, the cancel code 400 becomes -32593, and any
// other answer such as -32000 is passed on unchanged. In states 2 and 3 the card is refused with
// -32593 without a question, even though the host would have accepted it.
INSTANTIATE_TEST_SUITE_P(
    States, DDVOtherCardTest,
    testing::Values(OtherCardCase{"Accepted", 1, 0, 0, 1}, OtherCardCase{"Cancelled", 1, 400, -32593, 1},
                    OtherCardCase{"OtherAnswer", 1, -32000, -32000, 1},
                    OtherCardCase{"ReplacedMedium", 2, 0, -32593, 0}, OtherCardCase{"NewMedium", 3, 0, -32593, 0}),
    [](const testing::TestParamInfo<OtherCardCase>& info) { return std::string(info.param.name); });

TEST_F(DDVMediumTest, TheSameCardIsNotAskedForAndATakenCardBecomesTheAlias)
{
    medium->SetSmartCard(*app);
    EXPECT_EQ(CodeOf([&] { medium->ConfirmNewCard(*app); }), 0);
    EXPECT_TRUE(host.host.alerts.empty());
    // The test stored no alias itself. The entry found here was made when the card was taken,
    // under the medium's own country, bank, user and procedure.
    const CHBCIInternSchluesselAliasSegment* entry =
        CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(280, CKreditinstitutsCode("10020030"),
                                                                           CStr255_AC("kunde"), 100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ToHex(ParseCardAliasBlock(*entry->GetIdentity()).identity), ToHex(app->GetCID()));
    // The caller owns the block that is returned, so it goes straight into a unique_ptr.
    std::unique_ptr<HBCISecByteBlock> ident(medium->CreatePhysicalOfflineIdent());
    EXPECT_EQ(ToHex(*ident), ToHex(app->GetCID()));
}

TEST_F(DDVMediumTest, AMalformedCardAliasRecordIsRefused)
{
    // Format 2, an empty name, then a length of 5 with only one byte behind it.
    const HBCISecByteBlock runsPast(reinterpret_cast<const unsigned char*>("\x02\x00\x05\x01"), 4);
    EXPECT_EQ(CodeOf([&] { medium->RetrieveAliasData(&runsPast); }), 301);
    // After the refusal the medium holds neither a card nor an identity from an alias, so there is
    // nothing to make the offline ident from and 100 follows.
    EXPECT_EQ(CodeOf([&] { medium->CreatePhysicalOfflineIdent(); }), 100);
}

TEST_F(DDVMediumTest, OffersOnlyProcedureOne)
{
    HBCISecurityProfileList list;
    medium->GetSecurityProfiles(300, list, false, false);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.codes[0], 1);
}

// A DDV card whose challenges come from a list and whose key encipherment
// inverts every bit (so that it is its own inverse, as the bank's and the
// card's share of the key is here).
class KeyHalfCard : public AnsweringCardReader {
public:
    KeyHalfCard() : AnsweringCardReader("Key Reader") {}
    // Handed out from the front, one for each challenge command. Once the list is empty the
    // command is refused, so drawing more often than planned makes the test fail.
    std::deque<std::string> challenges;

private:
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu) override
    {
        const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
        // Record 1 of file 19 (hex) is the card's identity, and below it record 1 of file 1A holds
        // the bank record. Other records are refused, so the card carries a single access.
        if (ins == 0xB2 && (p2 >> 3) == 0x19 && p1 == 1)
            return WithSW(EuroCID(), 0x9000);
        if (ins == 0xB2 && (p2 >> 3) == 0x1A && p1 == 1) {
            const HBCISecByteBlock record = BankRecord("KUNDE");
            return WithSW(std::vector<uint8_t>(record.begin(), record.end()), 0x9000);
        }
        if (ins == 0x84 && !challenges.empty()) {
            std::vector<uint8_t> half = FromHex(challenges.front());
            challenges.pop_front();
            return WithSW(half, 0x9000);
        }
        // The eight bytes to encipher start behind the five bytes of command header, hence the
        // minimum of 13.
        if (ins == 0x88 && p2 == 0x83 && apdu.size() >= 13) {
            std::vector<uint8_t> enciphered(apdu.begin() + 5, apdu.begin() + 13);
            for (uint8_t& byte : enciphered)
                byte = static_cast<uint8_t>(~byte);
            return WithSW(enciphered, 0x9000);
        }
        // Selecting and PIN checks succeed without data. Every other command is refused as not
        // supported, so a step the test does not foresee shows up as an error.
        return WithSW({}, ins == 0xA4 || ins == 0x20 ? 0x9000 : 0x6D00);
    }
};

TEST(DDVMessageKeys, NeverUseAWeakOrRepeatedHalfAndDecryptWhatTheyEncrypt)
{
    FakeHBCIHostScope<DDVHost> host;
    KeyHalfCard reader;
    auto* card = new CHBCISmartCard();
    card->SetUnmanaged(true);
    reader.AttachCard(card);
    MakeDDVTyp1Application(*card);
    auto* app = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(card->FindApplicationOfType(Chipkarte::kDDVTyp1));
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> medium(
        new CHBCIInternDDVChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 100));
    medium->SetSmartCard(*app);
    card->GetPIN(3)->SetVerified(true);
    // One of the well-known weak DES keys: encrypting twice with it gives back the plain text.
    const char* kWeak = "0101010101010101";
    const char* kFirst = "0123456789ABCDEF";
    const char* kSecond = "FEDCBA9876543210";
    // A weak first half is drawn again; two equal halves both again.
    reader.challenges = {kWeak, kFirst, kFirst, kFirst, kSecond};

    CHBCICryptHeader header(3, nullptr);
    header.fVerschluesselungsalgorithmus.fAlgorithmus.SetValue(13);
    header.fVerschluesselungsalgorithmus.fOperationsmodus.SetValue(2);
    const std::string plain = "HKIDN:2:2+280:10020030+kunde+0+0'";
    TempHBCISecByteBlockStream part(plain.data(), static_cast<int32_t>(plain.size()), 64);
    CRandomAccessStream_AC* parts[] = {&part};
    TempHBCISecByteBlockStream encrypted(64, 64);
    ASSERT_EQ(CodeOf([&] { medium->EncryptNachricht(header, parts, encrypted); }), 0);
    // One draw for the weak half, two for the equal pair and two for the pair that is kept.
    // Drawing only the second half again after the equal pair would have stopped at four.
    EXPECT_EQ(reader.CountOf("0084"), 5);
    ASSERT_NE(header.GetSchluessel().GetBlock(), nullptr);
    // Each half is enciphered by the card, which here inverts its bits: 0123456789ABCDEF becomes
    // FEDCBA9876543210 and the other way round. The field looks like the two halves in exchanged
    // order, but they are in the order drawn.
    EXPECT_EQ(ToHex(*header.GetSchluessel().GetBlock()), "FEDCBA98765432100123456789ABCDEF");
    EXPECT_GE(encrypted.GetSize(), static_cast<int32_t>(plain.size()));

    TempHBCISecByteBlockStream decrypted(64, 64);
    // The header now carries the enciphered key, and the medium has the card turn it back. The
    // inversion is its own reverse, so the same two halves come out.
    ASSERT_EQ(CodeOf([&] { medium->DecryptNachricht(header, decrypted, encrypted); }), 0);
    std::string text(static_cast<size_t>(decrypted.GetSize()), '\0');
    // Decrypting wrote to the stream and moved its position, so it goes back to the start before
    // the text is read.
    decrypted.SetPosition(0);
    decrypted.Read(text.data(), decrypted.GetSize());
    EXPECT_EQ(text, plain);
}

} // namespace

}  // namespace UHBCIInternDDVChipkarte_test
