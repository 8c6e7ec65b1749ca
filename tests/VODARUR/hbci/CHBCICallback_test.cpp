// The callback gateway, seen from the application's side: every kind's
// record read back through the shared record header, the answers copied out,
// the secrets wiped and the rules the gateway adds to the answers.
#include "CHBCICallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CHBCIProtokollHandler.h"
#include "CHBCISegment.h"
#include "UHBCIText.h"

namespace CHBCICallback_test {

namespace {

// Reads the length from byte 0 and that many characters after it, so the bytes 3, 'R', 'D', 'H'
// give "RDH". A null pointer becomes the visible text "<null>", which keeps an unset pointer apart
// from an empty string when values are compared.
std::string Text(const uint8_t* shortString)
{
    return shortString == nullptr ? std::string("<null>")
                                  : std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

// Plays the host typing an answer: the text is written straight into a field of the live record,
// length byte first, where the gateway picks it up once the procedure returns.
void SetInline(uint8_t* inlineText, std::string_view text)
{
    CStr255_AC::Assign(inlineText, CStr255_AC(text));
}

// The procedure the tests install: hands the live record to the current
// test's inside function.
std::function<void(HBCICallbackRecord&)> gInside;
// Counts entries into the procedure, so a test can also prove that a request was answered without
// asking the application.
int gCalls = 0;
void TestProcedure(HBCICallbackRecord* record)
{
    ++gCalls;
    // Calling an empty std::function would throw, so a test that sets no inside function simply
    // leaves the record as the gateway filled it.
    if (gInside)
        gInside(*record);
}

// Protocol lines, and a look at a secret's bytes at the moment the gateway
// writes its line (the record is still alive then, after the wipe).
class LineWriter : public CHBCIProtokollWriter {
public:
    void Open() override {}
    void Close() override {}
    void WriteLine(std::string_view line, int32_t, bool) override
    {
        // The view is copied into an owned string, because the tests read the lines long after the
        // call that produced them.
        lines.emplace_back(line);
        // All 256 bytes are looked at, the length byte and the 255 characters, so a wipe that only
        // reset the length would not pass. Each further line overwrites the flag; the last line
        // written while a field is watched decides.
        if (watched != nullptr)
            secretZeroAtLine = std::all_of(watched, watched + 256, [](uint8_t b) { return b == 0; });
    }
    void WriteCryptedBytes(std::span<const unsigned char>) override {}
    std::vector<std::string> lines;
    // Points into the gateway's record, not into memory the test owns. It has to go back to null
    // before the next call writes a line, or the check above would read a record that has ended.
    const uint8_t* watched = nullptr;
    bool secretZeroAtLine = false;
};

// Gateway and protocol handler are singletons shared by the whole test program, so the fixture
// puts its own procedure and writer in place for one test and hands the earlier ones back
// afterwards.
class CHBCICallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = CHBCICallback::GetInstance().SetHostProcedure(&TestProcedure);
        previousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&writer);
        // The secret check hangs on the gateway's protocol lines, so the protocol must be on; the
        // writer is installed first so that no line goes elsewhere.
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
        gInside = nullptr;
        gCalls = 0;
    }
    void TearDown() override
    {
        // The inside functions capture locals of the test body by reference, and those are gone by
        // now, so the function is dropped before anything else happens.
        gInside = nullptr;
        // The protocol is always left switched off here, whatever its state was before the test.
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
        // Must happen while the fixture still lives: the handler holds the address of the member
        // writer, which is destroyed with the fixture.
        CHBCIProtokollHandler::GetInstance().SetWriter(previousWriter);
        CHBCICallback::GetInstance().SetHostProcedure(previous);
    }

    CHBCICallback& cb = CHBCICallback::GetInstance();
    // ExpectHead compares with these same values as literals, so bank, user and the country code
    // 280 used in the calls have to change together with it.
    const CKreditinstitutsCode bank{"10020030"};
    const CStr255_AC user{"kunde1"};
    LineWriter writer;
    HBCICallbackProc previous = nullptr;
    CHBCIProtokollWriter* previousWriter = nullptr;
};

// Checks the part of the record that all kinds share. Kinds called without country, bank and user
// must show 0 and empty strings there rather than values left from an earlier request.
void ExpectHead(const HBCICallbackRecord& r, int32_t kind, bool withAccess)
{
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.countryCode, withAccess ? 280 : 0);
    EXPECT_EQ(Text(r.bankCode), withAccess ? "10020030" : "");
    EXPECT_EQ(Text(r.userID), withAccess ? "kunde1" : "");
    // The head as raw bytes: the application reads these offsets.
    int32_t kindAt24 = 0;
    // Reading r.kind alone would still succeed if the header's layout moved, since test and
    // gateway are compiled against the same header. The raw copy from offset 24 fails in that
    // case, and memcpy does it without aliasing trouble.
    std::memcpy(&kindAt24, reinterpret_cast<const unsigned char*>(&r) + 24, sizeof kindAt24);
    EXPECT_EQ(kindAt24, kind);
}

TEST_F(CHBCICallbackTest, WithoutAProcedureEveryRequestFailsWith100)
{
    // Takes out the procedure SetUp installed; TearDown puts the earlier one back regardless of
    // what is installed at that point.
    cb.SetHostProcedure(nullptr);
    CStr255_AC out;
    EXPECT_EQ(cb.GetKundenSystemID(280, bank, user, out), 100);
    EXPECT_EQ(cb.CheckCancel(), 100);
    EXPECT_EQ(cb.Message(280, bank, user, CStr255_AC("x"), 0), 100);
    // Here the missing procedure shows as an exception instead of the result 100.
    EXPECT_THROW(cb.BeginExecution(), CException_AC);
}

// One row per kind: the call with known arguments, the checks and answers
// inside the procedure, and the checks of what was copied out.
struct KindCase {
    // Also fixes the row's place in the table: the loop requires row i to hold kind i + 1.
    int32_t kind;
    // Tells ExpectHead whether this kind passes country, bank and user on to the record's head.
    bool withAccess;
    // Runs during the call, on the live record: it checks the arguments as the application would
    // see them and writes the answers.
    std::function<void(HBCICallbackRecord&)> inside;
    // Makes the gateway call and returns its result, which the loop compares with the result the
    // inside function left in the record.
    std::function<int32_t()> call;
    // Runs after the gateway has returned, so it can look only at what was copied out to the
    // caller's variables.
    std::function<void()> after;
};

// The rows run in order and share the locals below through reference captures. A row that depends
// on a starting value sets it in its own call function, as kind 7 does with "alt".
TEST_F(CHBCICallbackTest, EveryKindReadBackThroughTheSharedHeader)
{
    // Many rows receive their answer in s1. The expected texts differ from row to row, so a text
    // left over from an earlier row cannot pass for a fresh answer.
    CStr255_AC s1, s2;
    std::string path;
    CSecureStr255_AC secret, secret2;
    bool flag = false;
    int16_t number16 = 0;
    double amount = 0;
    TKontoverbindungRec konto{};
    // Stands in for several kinds of data, the key hash, a TAN challenge and HTTPS data among
    // them. The rows compare its address as well as its length 3, so they notice if the record
    // held a copy instead.
    const uint8_t hash[] = {1, 2, 3};
    const uint8_t exponent[] = {1, 0, 1};
    const uint8_t modulus[] = {0xC5, 0x01};
    const CStr255_AC keyUser("bankuser"), profile("RDH");
    // No lengths are assigned here: the 3 and 2 that kind 14 finds as hash and modulus length come
    // from the sizes of the arrays.
    HBCICallbackKeyHash key;
    key.keyUserID = keyUser;
    key.keyNumber = 1;
    key.keyVersion = 2;
    key.hbciVersion = 300;
    key.hash = hash;
    key.exponent = exponent;
    key.modulus = modulus;
    key.profile = profile;
    key.profileVersion = 10;
    // The array's elements reach the record as one block with 256 bytes per name, which is how
    // kind 26 finds the second one.
    const CStr255_AC names[2] = {CStr255_AC("iTAN"), CStr255_AC("chipTAN")};
    HBCIGetTANRequest tan;
    // Only its address matters. It serves as a pointer the gateway has to hand through unchanged.
    int marker = 0;
    const CStr255_AC keyA("schluessel"), keyB("zwei");

    const std::vector<KindCase> cases = {
        {1, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.file.purpose, 1);
             // GetFile takes the purpose before the path and the option after it; both happen to
             // be 1 in this row. Kind 2 uses 3 and 1 and so tells them apart.
             EXPECT_EQ(r.file.option, 1);
             // This kind has no proposed name, and the file arguments it shares with kind 2 show
             // that as a null pointer, not as an empty string.
             EXPECT_EQ(r.file.proposal, nullptr);
             PutHBCIFilePath(r.file, "/keys/bank.key");
         }, [&] { return cb.GetFile(280, bank, user, 1, path, 1); }, [&] { EXPECT_EQ(path, "/keys/bank.key"); }},
        {2, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.file.purpose, 3);
             EXPECT_STREQ(r.file.proposal, "sepa.xml");
             EXPECT_EQ(r.file.overwriteAllowed, 1);
             EXPECT_STREQ(r.file.proposedFolder, "/tmp");
             EXPECT_EQ(r.file.option, 1);
             PutHBCIFilePath(r.file, "/tmp/sepa.xml");
             // The existing file comes back through flag. The result stays 0 because the call
             // allows overwriting; without that permission the gateway would answer 706, as
             // PutFileAndCheckCancelAnswers shows.
             r.file.fileExists = 1;
         }, [&] { return cb.PutFile(280, bank, user, 3, "sepa.xml", path, true, flag, "/tmp", 1); },
         [&] { EXPECT_EQ(path, "/tmp/sepa.xml"); EXPECT_TRUE(flag); }},
        {3, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.signaturID.kundenID), "kid");
             // The same field runs in opposite directions for two kinds: here the host fills it,
             // for kind 4 it already holds the number to store.
             SetInline(r.signaturID.signaturID, "17");
         }, [&] { return cb.GetSignaturID(280, bank, user, CStr255_AC("kid"), s1); }, [&] { EXPECT_EQ(s1.View(), "17"); }},
        {4, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.signaturID.kundenID), "kid");
             EXPECT_EQ(Text(r.signaturID.signaturID), "18");
         }, [&] { return cb.SetSignaturID(280, bank, user, CStr255_AC("kid"), CStr255_AC("18")); }, [] {}},
        {5, true, [](HBCICallbackRecord& r) { SetInline(r.kundenSystemID.kundenSystemID, "SYS1"); },
         [&] { return cb.GetKundenSystemID(280, bank, user, s1); }, [&] { EXPECT_EQ(s1.View(), "SYS1"); }},
        {6, true, [](HBCICallbackRecord& r) { EXPECT_EQ(Text(r.kundenSystemID.kundenSystemID), "SYS2"); },
         [&] { return cb.SetKundenSystemID(280, bank, user, CStr255_AC("SYS2")); }, [] {}},
        {7, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.getText.prompt), "Name?");
             EXPECT_EQ(Text(r.getText.value), "alt");
             EXPECT_EQ(r.getText.mustEnter, 1);
             EXPECT_EQ(r.getText.variant, 0);
             // One field carries both question and answer: it arrives with the caller's "alt" as
             // the default and goes back as "neu".
             SetInline(r.getText.value, "neu");
         }, [&] { s1 = CStr255_AC("alt"); return cb.GetText(280, bank, user, CStr255_AC("Name?"), s1, true, false); },
         [&] { EXPECT_EQ(s1.View(), "neu"); }},
        {8, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.secureText.description), "PIN");
             // The caller passes the numbers 9004 and 1, but the application gets finished text.
             // Comparing with the same lookup keeps the test independent of the wording.
             EXPECT_EQ(Text(r.secureText.prompt), std::string(GetHBCIText(9004, 1).View()));
             EXPECT_EQ(Text(r.secureText.secret), "");
             EXPECT_EQ(r.secureText.minLength, 5);
             EXPECT_EQ(r.secureText.maxLength, 8);
             EXPECT_EQ(r.secureText.saveOption, 3);
             EXPECT_EQ(Text(r.secureText.savedKey1), "schluessel");
             EXPECT_EQ(Text(r.secureText.savedKey2), "zwei");
             // Five digits satisfy all the rules of this call at once: an entry is required,
             // digits only, length 5 to 8. Anything the gateway refuses would change the result
             // and break the loop's comparison.
             SetInline(r.secureText.secret, "12345");
         }, [&] { return cb.GetSecureText(280, bank, user, CStr255_AC("PIN"), 9004, 1, secret, true, true, 5, 8, 3, keyA, keyB); },
         [&] { EXPECT_EQ(secret.View(), "12345"); }},
        {9, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.chipCard.cardNumber), "4711");
             EXPECT_EQ(r.chipCard.procedure, 250);
             EXPECT_EQ(Text(r.chipCard.currentReader), "Leser 1");
             EXPECT_EQ(r.chipCard.mediumChangeState, 2);
             // The choice has its own field, so the reader currently in use stays readable beside
             // it.
             SetInline(r.chipCard.chosenReader, "Leser 2");
         }, [&] { return cb.GetChipCard(280, bank, user, CStr255_AC("4711"), 250, CStr255_AC("Leser 1"), s1, 2); },
         [&] { EXPECT_EQ(s1.View(), "Leser 2"); }},
        {10, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.rueckmeldung.fromBank, 1);
             EXPECT_EQ(r.rueckmeldung.notice, 1);
             EXPECT_EQ(r.rueckmeldung.code, 3920);
             EXPECT_EQ(Text(r.rueckmeldung.text), "t");
             EXPECT_EQ(Text(r.rueckmeldung.fieldName), "f");
             EXPECT_EQ(Text(r.rueckmeldung.fieldValue), "v");
             EXPECT_EQ(Text(r.rueckmeldung.parameter), "p");
         }, [&] { return cb.Rueckmeldung(280, bank, user, {.fromBank = true, .tolerated = false}, 3920, CStr255_AC("t"), CStr255_AC("f"), CStr255_AC("v"), CStr255_AC("p")); }, [] {}},
        {11, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.message.text), "Hallo");
             // The call passes 5 but the record holds 1, so the application gets a yes or no here
             // and not the number itself.
             EXPECT_EQ(r.message.detail, 1);
         }, [&] { return cb.Message(280, bank, user, CStr255_AC("Hallo"), 5); }, [] {}},
        {12, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.alert.text), "a");
             EXPECT_EQ(Text(r.alert.secondText), "b");
             EXPECT_EQ(r.alert.alertKind, 2);
             EXPECT_EQ(r.alert.defaultButton, 1);
             EXPECT_EQ(r.alert.cancelButton, 2);
             EXPECT_EQ(Text(r.alert.button3), "Drei");
             // Starts at 0, so that a host which sets no button can be told from one that does.
             EXPECT_EQ(r.alert.chosenButton, 0);
             r.alert.chosenButton = 3;
             // A result other than 0 does not keep the chosen button from being copied out:
             // number16 still becomes 3. GetSecureText behaves differently and drops the answer in
             // that case.
             r.result = 128;
         }, [&] { return cb.Alert(280, bank, user, CStr255_AC("a"), CStr255_AC("b"), 2, 1, 2, CStr255_AC("Eins"), CStr255_AC("Zwei"), CStr255_AC("Drei"), number16); },
         [&] { EXPECT_EQ(number16, 3); }},
        {13, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.referenzNummer.konto), "1234");
             EXPECT_EQ(r.referenzNummer.auftragsArt, 3);
             SetInline(r.referenzNummer.referenzNummer, "REF9");
         }, [&] { return cb.GetReferenzNummer(280, bank, user, CStr255_AC("1234"), 3, s1); },
         [&] { EXPECT_EQ(s1.View(), "REF9"); }},
        {14, true, [&](HBCICallbackRecord& r) {
             // This is the key's own user, "bankuser", which is separate from the "kunde1" in the
             // record's head.
             EXPECT_EQ(Text(r.iniHash.userID), "bankuser");
             EXPECT_EQ(r.iniHash.keyVersion, 2);
             EXPECT_EQ(r.iniHash.hbciVersion, 300);
             // Compares addresses: the record refers to the caller's bytes, which therefore have
             // to stay alive for the length of the call.
             EXPECT_EQ(r.iniHash.hash, hash);
             EXPECT_EQ(r.iniHash.hashLength, 3);
             EXPECT_EQ(r.iniHash.modulusLength, 2);
             EXPECT_EQ(Text(r.iniHash.profile), "RDH");
             EXPECT_EQ(r.iniHash.profileVersion, 10);
         }, [&] { return cb.VerifyIniHash(280, bank, user, key); }, [] {}},
        {15, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.iniHash.exponent, exponent);
             // The last argument, true, arrives as format 1.
             EXPECT_EQ(r.iniHash.format, 1);
         }, [&] { return cb.PrintIniHash(280, bank, user, key, true); }, [] {}},
        {16, true, [](HBCICallbackRecord& r) {
             // The order reference is passed as a pointer and shown here as a 32-bit number. A
             // small value such as 77 survives that; ReportStatusCarriesTheCollectiveOrderWhole
             // covers one that does not.
             EXPECT_EQ(r.reportStatus.orderID, 77);
             EXPECT_EQ(r.reportStatus.status, 2);
             EXPECT_EQ(r.reportStatus.collective, 0);
             EXPECT_EQ(Text(r.reportStatus.text), "ok");
         }, [&] { return cb.ReportStatus(280, bank, user, reinterpret_cast<void*>(intptr_t{77}), true, 2, false, CStr255_AC("ok")); }, [] {}},
        {17, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.convertCurrency.sourceCurrency), "USD");
             EXPECT_DOUBLE_EQ(r.convertCurrency.amount, 10.5);
             EXPECT_EQ(Text(r.convertCurrency.targetCurrency), "EUR");
             r.convertCurrency.converted = 9.75;
             // As with Alert, the answer is copied out although the result is not 0: amount
             // becomes 9.75 and the caller still gets 5.
             r.result = 5;
         }, [&] { return cb.ConvertCurrency(280, bank, user, CStr255_AC("USD"), 10.5, CStr255_AC("EUR"), amount); },
         [&] { EXPECT_DOUBLE_EQ(amount, 9.75); }},
        {18, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.bankMessage.subject), "Betreff");
             // The message body is not a short string: it has a separate length, 6 for "Inhalt",
             // so it is not bound to 255 characters and needs no terminating zero.
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bankMessage.data), r.bankMessage.length), "Inhalt");
         }, [&] { return cb.BankMessage(280, bank, user, CStr255_AC("Betreff"), "Inhalt", 6); }, [] {}},
        {19, false, [](HBCICallbackRecord& r) { r.result = 55; }, [&] { cb.BeginExecution(); return 55; }, [] {}},
        {20, false, [](HBCICallbackRecord& r) { r.result = 56; }, [&] { cb.EndExecution(); return 56; }, [] {}},
        {21, false, [](HBCICallbackRecord& r) { SetInline(r.systemInfo.info, "Linux"); },
         [&] { return cb.GetSystemInfo(s1); }, [&] { EXPECT_EQ(s1.View(), "Linux"); }},
        {22, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.verifyClass2.description), "Leser");
             EXPECT_EQ(Text(r.verifyClass2.oldPrompt), std::string(GetHBCIText(9004, 1).View()));
             // The second pair of text numbers in the call is 0 and 0, and that gives an empty
             // prompt.
             EXPECT_EQ(Text(r.verifyClass2.newPrompt), "");
             EXPECT_EQ(r.verifyClass2.option2, 1);
             EXPECT_EQ(r.verifyClass2.option, 3);
             EXPECT_EQ(r.verifyClass2.notificationMode, 2);
             EXPECT_EQ(Text(r.verifyClass2.displayText), "vorher");
             EXPECT_EQ(r.verifyClass2.pointer, &marker);
             // Like the value of kind 7, the display text goes in as "vorher" and is replaced by
             // the host's text on the way out.
             SetInline(r.verifyClass2.displayText, "nachher");
         }, [&] { s1 = CStr255_AC("vorher"); return cb.VerifyClass2(280, bank, user, CStr255_AC("Leser"), 9004, 1, 0, 0, false, true, 3, 2, s1, &marker); },
         [&] { EXPECT_EQ(s1.View(), "nachher"); }},
        {23, false, [](HBCICallbackRecord&) {}, [&] { return cb.Class2Begin(); }, [] {}},
        {24, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.secureText.savedKey1), "schluessel");
             EXPECT_EQ(Text(r.secureText.savedKey2), "zwei");
             // Kinds 24, 25, 35 and 36 reuse the argument block of GetSecureText. Deleting needs
             // just the two keys, so the length limit stays 0.
             EXPECT_EQ(r.secureText.maxLength, 0);
         }, [&] { return cb.DeleteSavedSecureText(280, bank, user, keyA, keyB); }, [] {}},
        {25, true, [](HBCICallbackRecord& r) { EXPECT_EQ(Text(r.secureText.secret), "geheim"); },
         [&] { return cb.UpdateSavedSecureText(280, bank, user, CSecureStr255_AC("geheim"), keyA, keyB); }, [] {}},
        {26, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.choice.current), "iTAN");
             // ASSERT instead of EXPECT, because the next line reads the second name and must not
             // do so if there is none. It leaves only this inside function, not the whole test.
             ASSERT_EQ(r.choice.count, 2);
             // Each name takes 256 bytes, one for the length and 255 for the text, so name i
             // starts at names + i * 256.
             EXPECT_EQ(Text(r.choice.names + 256), "chipTAN");
             SetInline(r.choice.chosen, "chipTAN");
         }, [&] { return cb.Get2SchrittTANVerfahren(280, bank, user, CStr255_AC("iTAN"), names, s1); },
         [&] { EXPECT_EQ(s1.View(), "chipTAN"); }},
        {27, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.tan.orderElement, &marker);
             // The TAN block is shared by several kinds and its fields have neutral names. The
             // call function below shows what feeds them here: text1 is the procedure name, int1
             // the maximum length, byte2 the digits-only flag and text4 the list number.
             EXPECT_EQ(Text(r.tan.text1), "chipTAN");
             EXPECT_EQ(r.tan.int1, 6);
             EXPECT_EQ(r.tan.byte2, 1);
             EXPECT_EQ(r.tan.data1Length, 3);
             EXPECT_EQ(Text(r.tan.text4), "L1");
             // The request's inOutByte is 9, yet the record shows 0: this kind does not pass that
             // byte on. Kind 34 does, in both directions.
             EXPECT_EQ(r.tan.zeroByte, 0);
             EXPECT_EQ(r.tan.mode, 1);
             SetInline(r.tan.tan, "123456");
         }, [&] {
             // Starting from a fresh request removes the fields and the TAN that an earlier row
             // left in the shared variable.
             tan = HBCIGetTANRequest();
             tan.orderElement = &marker;
             tan.verfahren = CStr255_AC("chipTAN");
             tan.maxTANLength = 6;
             tan.digitsOnly = true;
             tan.challenge = hash;
             tan.challengeLength = 3;
             tan.tanListNumber = CStr255_AC("L1");
             tan.inOutByte = 9;
             return cb.GetTANWithChallenge(280, bank, user, tan);
         }, [&] { EXPECT_EQ(tan.tan.View(), "123456"); }},
        {28, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.tan.returnText2, 1);
             // The request asked for the second text only, so the flag for the third stays 0.
             EXPECT_EQ(r.tan.returnText3, 0);
             EXPECT_EQ(r.tan.atc, 4);
             SetInline(r.tan.tan, "999");
             r.tan.atc = 5;
             SetInline(r.tan.atcText2, "zwei");
             // Both texts are filled in although one was not asked for. The gateway copies out
             // "zwei" and leaves atcText3 empty, so an unrequested answer does not reach the
             // caller.
             SetInline(r.tan.atcText3, "drei");
         }, [&] {
             tan = HBCIGetTANRequest();
             tan.returnATCText2 = true;
             tan.atc = 4;
             return cb.GetTANWithATC(280, bank, user, tan);
         }, [&] {
             EXPECT_EQ(tan.tan.View(), "999");
             EXPECT_EQ(tan.atc, 5);
             EXPECT_EQ(tan.atcText2.View(), "zwei");
             EXPECT_EQ(tan.atcText3.View(), "");
         }},
        {29, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.tan.text6), "HBCI/HHDOpt");
             EXPECT_EQ(r.tan.data2, hash);
             EXPECT_EQ(r.tan.data2Length, 3);
             // Kinds that do not use a pointer field leave it null, which the application can tell
             // from an empty text.
             EXPECT_EQ(r.tan.text1, nullptr); // unset
         }, [&] { return cb.Show_HHD_Opt(280, bank, user, CStr255_AC("HBCI/HHDOpt"), hash); }, [] {}},
        {30, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.receipt.pointer1, &marker);
             EXPECT_EQ(Text(r.receipt.text), "Quittung");
             EXPECT_EQ(r.receipt.int1, 8);
             r.receipt.accepted = 1;
         }, [&] { return cb.AskClientToAcceptReceipt(280, bank, user, &marker, CStr255_AC("Quittung"), nullptr, true, 8, false, flag); },
         [&] { EXPECT_TRUE(flag); }},
        {31, false, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.goObject.object, &marker);
             EXPECT_EQ(r.goObject.value, 4);
             // The value works in both directions, 4 in and 6 out, and is copied back even though
             // the result is set to 1.
             r.goObject.value = 6;
             r.result = 1;
         }, [&] { number16 = 4; return cb.GOObjectCallback(&marker, CStr255_AC("feld"), number16); },
         [&] { EXPECT_EQ(number16, 6); }},
        {32, false, [&](HBCICallbackRecord& r) { EXPECT_EQ(r.goObject.object, &marker); },
         [&] { return cb.GOObjectNotify(&marker); }, [] {}},
        {33, false, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.goMappedValue.fieldCode, 12);
             SetInline(r.goMappedValue.mapped, "wert");
         }, [&] { return cb.GOGetMappedValue(&marker, 12, s1); }, [&] { EXPECT_EQ(s1.View(), "wert"); }},
        {34, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.tan.index, 17);
             EXPECT_EQ(r.tan.zeroByte, 1);
             // For this kind the TAN field already holds the caller's text when the host is asked;
             // for the kinds above the tests only look at what comes back.
             EXPECT_EQ(Text(r.tan.tan), "vor");
             SetInline(r.tan.tan, "nach");
             // Goes back into inOutByte, which the call had set to 1.
             r.tan.zeroByte = 0;
         }, [&] {
             tan = HBCIGetTANRequest();
             tan.index = 17;
             tan.inOutByte = 1;
             tan.tan = "vor";
             return cb.GetTANIndex(280, bank, user, tan);
         }, [&] { EXPECT_EQ(tan.tan.View(), "nach"); EXPECT_EQ(tan.inOutByte, 0); }},
        {35, false, [](HBCICallbackRecord& r) { EXPECT_EQ(Text(r.secureText.secret), "geheim"); },
         [&] { return cb.InsertSavedSecureText(CSecureStr255_AC("geheim"), keyA, keyB); }, [] {}},
        {36, false, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.secureText.savedKey1), "schluessel");
             SetInline(r.secureText.secret, "gespeichert");
         }, [&] { return cb.GetSavedSecureText(secret, keyA, keyB); }, [&] { EXPECT_EQ(secret.View(), "gespeichert"); }},
        {37, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(r.choice.count, 2);
             SetInline(r.choice.chosen, "Handy");
         }, [&] { return cb.Get2SchrittBezeichnungenTANMedium(280, bank, user, CStr255_AC(""), names, s1); },
         [&] { EXPECT_EQ(s1.View(), "Handy"); }},
        {38, false, [](HBCICallbackRecord&) {}, [&] { return cb.AlertUserShouldEjectMedium(); }, [] {}},
        {39, true, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(r.smsKonto.hbciVersion, 300);
             EXPECT_EQ(r.smsKonto.message, &marker);
             // The account in the record starts out empty and is filled by the host; the call's
             // konto receives it afterwards.
             EXPECT_EQ(r.smsKonto.konto.laenderkennzeichen, 0);
             SetInline(r.smsKonto.konto.kontonummer, "55");
             r.smsKonto.konto.laenderkennzeichen = 280;
         }, [&] { return cb.GetSMSAbbuchungsKonto(280, bank, user, 300, &marker, true, konto); },
         [&] { EXPECT_EQ(konto.kontonummer.View(), "55"); EXPECT_EQ(konto.laenderkennzeichen, 280); }},
        {40, false, [](HBCICallbackRecord& r) { EXPECT_EQ(r.checkCancel.cancel, 0); }, [&] { return cb.CheckCancel(); }, [] {}},
        {41, false, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.kontoverbindung.konto.kontonummer), "12");
             // The caller's konto holds the IBAN "alt", but the record shows none. Clearing it
             // before asking means a host that answers nothing cannot make an old IBAN look like
             // its answer.
             EXPECT_EQ(Text(r.kontoverbindung.konto.iban), "");
             SetInline(r.kontoverbindung.konto.iban, "DE02");
             SetInline(r.kontoverbindung.konto.bic, "BIC1");
         }, [&] {
             konto = TKontoverbindungRec{};
             // Only the account number is meant to reach the host; the IBAN in the next line is
             // there to show that it is held back.
             konto.kontonummer = CStr255_AC("12");
             konto.iban = CStr255_AC("alt");
             return cb.GetInternationaleKontoverbindung(konto);
         }, [&] { EXPECT_EQ(konto.iban.View(), "DE02"); EXPECT_EQ(konto.bic.View(), "BIC1"); }},
        {42, true, [](HBCICallbackRecord& r) { EXPECT_EQ(r.updsChanged.count, 3); r.result = 400; },
         [&] { return cb.UPDsChanged(280, bank, user, 3); }, [] {}},
        {43, false, [&](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.trustPanel.serverName), "bank.example");
             EXPECT_EQ(r.trustPanel.trustResult, 5);
             EXPECT_EQ(r.trustPanel.trust, &marker);
             EXPECT_EQ(r.trustPanel.failureCode, -32710);
             EXPECT_EQ(Text(r.trustPanel.message), "m");
         }, [&] { return cb.ShowCertificateTrustPanel(CStr255_AC("bank.example"), 5, &marker, -32710, CStr255_AC("t"), CStr255_AC("m")); }, [] {}},
        {44, false, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.internetPassword.proxyHost), "proxy");
             EXPECT_EQ(r.internetPassword.port, 3128);
             // Handed through as a plain number, exactly as the call passed it.
             EXPECT_EQ(r.internetPassword.protocol, 0x68747378);
             SetInline(r.internetPassword.user, "nutzer");
             SetInline(r.internetPassword.password, "kennwort");
         }, [&] { return cb.GetInternetPassword(CStr255_AC("proxy"), 3128, 0x68747378, 1, secret, secret2); },
         [&] { EXPECT_EQ(secret.View(), "nutzer"); EXPECT_EQ(secret2.View(), "kennwort"); }},
        {45, false, [](HBCICallbackRecord& r) { EXPECT_EQ(r.class2Feedback.keysEntered, 4); },
         [&] { return cb.Class2Feedback(4); }, [] {}},
        {46, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.addressChanged.oldAddress), "a.example");
             EXPECT_EQ(Text(r.addressChanged.newAddress), "b.example");
             EXPECT_EQ(r.addressChanged.pintan, 1);
             // The caller's flag is set to false just before the call, so the true seen afterwards
             // can come only from the host's answer.
             EXPECT_EQ(r.addressChanged.useOld, 0);
             r.addressChanged.useOld = 1;
         }, [&] { flag = false; return cb.InternetAddressChanged(280, bank, user, CStr255_AC("a.example"), CStr255_AC("b.example"), true, flag); },
         [&] { EXPECT_TRUE(flag); }},
        {47, true, [](HBCICallbackRecord& r) {
             EXPECT_EQ(Text(r.zugangChanged.oldKundenID), "k1");
             EXPECT_EQ(r.zugangChanged.oldHBCIVersion, 220);
             EXPECT_EQ(Text(r.zugangChanged.newUserID), "neu");
             EXPECT_EQ(Text(r.zugangChanged.newKundenID), "k2");
             EXPECT_EQ(r.zugangChanged.newHBCIVersion, 300);
         }, [&] { return cb.ZugangChanged(280, bank, user, CStr255_AC("k1"), 220, CStr255_AC("neu"), CStr255_AC("k2"), 300); }, [] {}},
        {48, false, [&](HBCICallbackRecord& r) {
             // Progress kind 4 and the 100 percent are not among the call's arguments; the
             // gateway's method for finished data sets them itself.
             EXPECT_EQ(r.httpsFeedback.progressKind, 4);
             EXPECT_EQ(Text(r.httpsFeedback.url), "https://x");
             EXPECT_EQ(r.httpsFeedback.percent, 100);
             EXPECT_EQ(r.httpsFeedback.length, 3);
             EXPECT_EQ(r.httpsFeedback.data, hash);
         }, [&] { return cb.HTTPSRequestFeedbackData(CStr255_AC("https://x"), 3, hash); }, [] {}},
    };

    // A kind added to the header without a row here stops the test, as does a row too many.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(kHBCICallbackKindCount));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const KindCase& c = cases[i];
        SCOPED_TRACE(c.kind);
        // Together with the size check this proves that every kind from 1 to the count is present
        // exactly once and in order.
        ASSERT_EQ(c.kind, static_cast<int32_t>(i + 1));
        // Holds whatever the inside function left as the result, so rows need not repeat the
        // expected number.
        int32_t setResult = 0;
        gCalls = 0;
        // Set anew for each row, because it refers to this row's c and setResult. The head is
        // checked first, before the row writes any answer, and the result is read last.
        gInside = [&](HBCICallbackRecord& r) {
            ExpectHead(r, c.kind, c.withAccess);
            c.inside(r);
            setResult = r.result;
        };
        const int32_t result = c.call();
        EXPECT_EQ(gCalls, 1);
        // The host's result must come through unaltered, also unusual values such as 128 or 400.
        // For kinds 19 and 20 the call functions return the number themselves, so those rows show
        // that a result other than 0 does not make them throw.
        EXPECT_EQ(result, setResult);
        c.after();
    }
}

// Relies on the order inside the gateway: it has to wipe the secret before it writes its protocol
// line, while the record still exists. LineWriter takes its look at exactly that moment.
TEST_F(CHBCICallbackTest, SecretsAreZeroInTheRecordRightAfterTheCall)
{
    CSecureStr255_AC secret;
    CSecureStr255_AC other;
    HBCIGetTANRequest tan;
    const CStr255_AC key("k");
    struct Case {
        const char* name;
        // Finds the secret's field in the record, since the kinds keep it in different argument
        // blocks.
        std::function<uint8_t*(HBCICallbackRecord&)> secretOf;
        std::function<void()> call;
    };
    // The rows call with empty bank and user, as only the wipe matters. GetSecureText gets the
    // limits 0 to 255 and no digits rule, so the full-length secret below is acceptable to it.
    const Case cases[] = {
        {"GetSecureText", [](HBCICallbackRecord& r) { return r.secureText.secret; },
         [&] { cb.GetSecureText(0, {}, {}, nullptr, 9004, 1, secret, false, false, 0, 255, 0, key, key); }},
        {"UpdateSavedSecureText", [](HBCICallbackRecord& r) { return r.secureText.secret; },
         [&] { cb.UpdateSavedSecureText(0, {}, {}, CSecureStr255_AC("pin"), key, key); }},
        {"InsertSavedSecureText", [](HBCICallbackRecord& r) { return r.secureText.secret; },
         [&] { cb.InsertSavedSecureText(CSecureStr255_AC("pin"), key, key); }},
        {"GetSavedSecureText", [](HBCICallbackRecord& r) { return r.secureText.secret; },
         [&] { cb.GetSavedSecureText(secret, key, key); }},
        {"GetTAN", [](HBCICallbackRecord& r) { return r.tan.tan; }, [&] { cb.GetTAN(0, {}, {}, tan); }},
        {"GetInternetPassword", [](HBCICallbackRecord& r) { return r.internetPassword.password; },
         [&] { cb.GetInternetPassword(nullptr, 0, 0, 0, secret, other); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.watched = nullptr;
        // Reset for each row; if the gateway wrote no line at all, the flag would stay false and
        // the row would fail too.
        writer.secretZeroAtLine = false;
        gInside = [&](HBCICallbackRecord& r) {
            uint8_t* bytes = c.secretOf(r);
            // Fills the whole field, unused tail included, so a wipe limited to a short secret's
            // length leaves traces that are found. The byte 0x5A is the letter Z, which is why the
            // loop at the end searches the protocol lines for "ZZZZ".
            std::memset(bytes, 0x5A, 256);
            // Makes it a valid short string of full length; the fill byte alone would have
            // declared 90 characters.
            bytes[0] = 255;
            writer.watched = bytes;
        };
        c.call();
        EXPECT_TRUE(writer.secretZeroAtLine);
        // The record has ended with the call, so the pointer is dropped before another line can be
        // written.
        writer.watched = nullptr;
    }
    // Secrets never reach the protocol lines.
    for (const std::string& line : writer.lines)
        EXPECT_EQ(line.find("ZZZZ"), std::string::npos) << line;
}

// A collective order's reference is the collective order itself, a pointer
// whose upper half the 32-bit order id loses; the record carries it whole
// so that the application can read the collective's items back.
TEST_F(CHBCICallbackTest, ReportStatusCarriesTheCollectiveOrderWhole)
{
    // Chosen to need more than 32 bits: cut to its lower half it is 0x1234, and the upper part
    // 0x7F5A is lost. The test uses it purely as a number and does not follow it.
    void* const high = reinterpret_cast<void*>(uintptr_t{0x7F5A00001234});
    struct Case {
        const char* name;
        void* refCon;
        bool extern_;
        bool sammler;
        void* collectiveOrder;
    };
    // The collective order is passed with extern_ false and must still reach the application. With
    // a null reference and no collective, the same flag suppresses the report, as
    // DerivedOperations shows.
    const Case cases[] = {
        {"collective", high, false, true, high},
        {"single order", reinterpret_cast<void*>(intptr_t{77}), true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A suppressed report also returns 0, so the result alone would not prove that the
        // application was asked.
        bool called = false;
        gInside = [&](HBCICallbackRecord& r) {
            called = true;
            // The same narrowing as in the gateway is applied to the expected value: 77 stays 77,
            // the collective's pointer becomes 0x1234.
            EXPECT_EQ(r.reportStatus.orderID, static_cast<int32_t>(reinterpret_cast<intptr_t>(c.refCon)));
            EXPECT_EQ(r.reportStatus.collective, c.sammler ? 1 : 0);
            // A single order has null here, so the application can rely on the pointer just for
            // collectives.
            EXPECT_EQ(r.reportStatus.collectiveOrder, c.collectiveOrder);
        };
        EXPECT_EQ(cb.ReportStatus(280, bank, user, c.refCon, c.extern_, 1, c.sammler, CStr255_AC("")), 0);
        EXPECT_TRUE(called);
    }
}

// The procedure accepts any entry here; the refusals with -32765 come from the gateway, which
// checks the text after the host has returned 0.
TEST_F(CHBCICallbackTest, GetSecureTextRules)
{
    struct Case {
        const char* entered;
        bool mustEnter;
        bool digitsOnly;
        int32_t result;
    };
    // Limits are 5 to 8, both included: 5 and 8 digits pass, 4 and 9 do not. "1234a" has a valid
    // length but breaks the digits rule, while "abcde" passes where digits are not demanded. An
    // empty entry skips the minimum length unless an entry is required.
    const Case cases[] = {
        {"12345", false, true, 0},       {"12345678", false, true, 0},  {"1234", false, true, -32765},
        {"123456789", false, true, -32765}, {"1234a", false, true, -32765}, {"abcde", false, false, 0},
        {"", false, true, 0},            {"", true, true, -32765},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        gInside = [&](HBCICallbackRecord& r) { SetInline(r.secureText.secret, c.entered); };
        CSecureStr255_AC secret;
        EXPECT_EQ(cb.GetSecureText(280, bank, user, nullptr, 9004, 1, secret, c.mustEnter, c.digitsOnly, 5, 8, 0,
                                   nullptr, nullptr),
                  c.result);
        EXPECT_EQ(secret.View(), c.entered); // copied out also when refused
    }
    // A result other than 0 copies nothing out and checks nothing.
    gInside = [](HBCICallbackRecord& r) {
        // One digit would be too short for the limits 5 to 8, yet the call returns 400 and not
        // -32765, so the host's own result takes precedence over the checks.
        SetInline(r.secureText.secret, "1");
        r.result = 400;
    };
    // Preset so that an unwanted copy would be visible.
    CSecureStr255_AC secret("vorher");
    EXPECT_EQ(cb.GetSecureText(280, bank, user, nullptr, 9004, 1, secret, true, true, 5, 8, 0, nullptr, nullptr), 400);
    EXPECT_EQ(secret.View(), "vorher");
}

// The path buffer a host answers in: a host that fills it without the
// terminating zero gets 704 (file name too long), and the kernel keeps no
// path cut at the buffer's end.
TEST_F(CHBCICallbackTest, AFilePathWithoutItsEndInTheBufferIsRefused)
{
    struct Case {
        const char* what;
        size_t filled; // bytes of 'a' the host writes
        bool terminated;
        int32_t result;
    };
    // 1023 characters are the longest path that still leaves room for the terminating zero. The
    // second row fills every byte, so a reader looking for the zero would run past the buffer.
    const Case cases[] = {
        {"1023 bytes and the zero", 1023, true, 0},
        {"the whole buffer without a zero", kHBCIFilePathBufferSize, false, 704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gInside = [&](HBCICallbackRecord& r) {
            std::memset(r.file.target, 'a', c.filled);
            if (c.terminated)
                r.file.target[c.filled] = '\0';
        };
        // A refused path must leave the caller's string as it was, which this preset makes
        // visible.
        std::string file = "vorher";
        EXPECT_EQ(cb.GetFile(280, bank, user, 2, file, 300), c.result);
        EXPECT_EQ(file, c.result == 0 ? std::string(c.filled, 'a') : "vorher");
        bool exists = false;
        file = "vorher";
        // Repeats the case for PutFile, which reads the same buffer. Overwriting is allowed, so
        // 706 cannot get in the way of the expected result.
        EXPECT_EQ(cb.PutFile(280, bank, user, 2, "k.key", file, true, exists, nullptr, 300), c.result);
        EXPECT_EQ(file, c.result == 0 ? std::string(c.filled, 'a') : "vorher");
    }
    // The host's helper refuses what does not fit and leaves the buffer empty.
    std::string buffer(kHBCIFilePathBufferSize, 'x');
    HBCICallbackFileArgs args{};
    // The helper needs only the target pointer; it knows the buffer's size from the shared
    // constant, so the memory behind it must be that large.
    args.target = buffer.data();
    EXPECT_TRUE(PutHBCIFilePath(args, std::string(1023, 'p')));
    // The buffer was filled with 'x', so c_str() gives exactly 1023 characters only if the helper
    // wrote the zero behind them.
    EXPECT_EQ(std::string(buffer.c_str()), std::string(1023, 'p'));
    EXPECT_FALSE(PutHBCIFilePath(args, std::string(1024, 'p')));
    // After a refusal the buffer reads as an empty path, not as the one from the successful call
    // before.
    EXPECT_EQ(buffer[0], '\0');
    // A zero inside the path would cut it to "a" for anyone reading it as a C string. The length 3
    // is given explicitly because a view made from the literal alone would end at that zero.
    EXPECT_FALSE(PutHBCIFilePath(args, std::string_view("a\0b", 3)));
}

TEST_F(CHBCICallbackTest, PutFileAndCheckCancelAnswers)
{
    struct PutCase {
        bool overwriteAllowed;
        bool exists;
        int32_t result;
    };
    // 706 appears just where the file exists and overwriting is not allowed; either condition
    // alone gives 0.
    for (const PutCase c : {PutCase{false, true, 706}, PutCase{true, true, 0}, PutCase{false, false, 0}}) {
        gInside = [&](HBCICallbackRecord& r) { r.file.fileExists = c.exists ? 1 : 0; };
        std::string file;
        // Starts with the opposite of the expected answer, so the check below proves that the
        // gateway wrote it, in the refused case as well.
        bool exists = !c.exists;
        EXPECT_EQ(cb.PutFile(280, bank, user, 2, "k.key", file, c.overwriteAllowed, exists, nullptr, 300), c.result);
        EXPECT_EQ(exists, c.exists);
    }

    struct CancelCase {
        bool cancel;
        int32_t result;
        int32_t answer;
    };
    // The cancel flag wins over the host's result: with 55 and the flag set the answer is 400.
    // Without the flag the result passes through unchanged.
    for (const CancelCase c : {CancelCase{false, 0, 0}, CancelCase{true, 0, 400}, CancelCase{false, 55, 55},
                               CancelCase{true, 55, 400}}) {
        gInside = [&](HBCICallbackRecord& r) {
            r.checkCancel.cancel = c.cancel ? 1 : 0;
            r.result = c.result;
        };
        EXPECT_EQ(cb.CheckCancel(), c.answer);
    }
}

// One call to NextSignaturID makes up to two requests: it reads the stored number, adds one and
// stores the new number. The procedure here plays the application's storage for both.
TEST_F(CHBCICallbackTest, NextSignaturID)
{
    struct Case {
        const char* stored;
        int32_t result;
        const char* storedAfter; // null: SetSignaturID not asked
    };
    // An empty store counts as 0 and gives "1". Adding one may lengthen the number, from 15 nines
    // to a 1 with 15 zeros. One below 16 nines the call fails with -32510, and 16 nines come back
    // unchanged with result 0; in both cases nothing is stored.
    const Case cases[] = {
        {"41", 0, "42"},
        {"0", 0, "1"},
        {"", 0, "1"},
        {"999999999999999", 0, "1000000000000000"},
        {"9999999999999998", -32510, nullptr},
        {"9999999999999999", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A separate copy, since the procedure overwrites it and the table's text is still needed
        // for comparison.
        std::string stored = c.stored;
        int sets = 0;
        gInside = [&](HBCICallbackRecord& r) {
            EXPECT_EQ(Text(r.signaturID.kundenID), "kid");
            // The kind is what tells the two requests apart, because both use the same argument
            // block.
            if (r.kind == kHBCICallbackGetSignaturID) {
                SetInline(r.signaturID.signaturID, stored);
            } else {
                ++sets;
                stored = Text(r.signaturID.signaturID);
            }
        };
        CStr255_AC next;
        EXPECT_EQ(cb.NextSignaturID(280, bank, user, CStr255_AC("kid"), next), c.result);
        if (c.storedAfter != nullptr) {
            EXPECT_EQ(sets, 1);
            EXPECT_EQ(stored, c.storedAfter);
            // The caller must get the number that was stored, not the one read before the
            // increase.
            EXPECT_EQ(next.View(), c.storedAfter);
        } else {
            // Checked apart from the stored text: writing the same number back would leave the
            // text equal but still be a request too many.
            EXPECT_EQ(sets, 0);
            EXPECT_EQ(stored, c.stored);
        }
        if (c.result == 0 && c.storedAfter == nullptr) {
            EXPECT_EQ(next.View(), c.stored); // the limit itself, for the synchronisation
        }
    }
}

TEST_F(CHBCICallbackTest, DerivedOperations)
{
    // The alerts' default buttons and the error text in place of "^0".
    std::vector<std::string> texts;
    gInside = [&](HBCICallbackRecord& r) {
        texts.push_back(Text(r.alert.text));
        // Holds for both calls below: neither passes the application a default or cancel button
        // other than 1 and 2.
        EXPECT_EQ(r.alert.defaultButton, 1);
        EXPECT_EQ(r.alert.cancelButton, 2);
    };
    // Contains the placeholder twice on purpose. Just the first "^0" is replaced, by the text
    // looked up for -32516, and the second stays in the message.
    cb.AlertError(0, {}, {}, 2, -32516, CStr255_AC("Fehler: ^0 (^0)"), 1);
    cb.AlertWithParam(0, {}, {}, 1, CStr255_AC("P"), CStr255_AC("x^0y"), true);
    // Stops the test before the two elements are read if one of the alerts did not arrive.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Fehler: " + std::string(GetHBCIErrorText(-32516).View()) + " (^0)");
    EXPECT_EQ(texts[1], "xPy");

    // IBAN and BIC: both must be there.
    struct Case {
        const char* iban;
        const char* bic;
        int32_t result;
        bool has;
    };
    // The middle row lacks the BIC. The last has both parts but the result 5, and then the filled
    // fields do not count.
    for (const Case c : {Case{"DE02", "BIC", 0, true}, Case{"DE02", "", 0, false}, Case{"DE02", "BIC", 5, false}}) {
        gInside = [&](HBCICallbackRecord& r) {
            // The call passes INT32_MIN as the country, and the application sees 0 instead of that
            // number.
            EXPECT_EQ(r.kontoverbindung.konto.laenderkennzeichen, 0);
            SetInline(r.kontoverbindung.konto.iban, c.iban);
            SetInline(r.kontoverbindung.konto.bic, c.bic);
            r.result = c.result;
        };
        EXPECT_EQ(cb.HasInternationaleKontoverbindung(CStr255_AC("1"), CStr255_AC(""), INT32_MIN, CStr255_AC("1")),
                  c.has);
    }

    // A status report of an order the kernel made for itself never reaches
    // the application.
    gCalls = 0;
    // A null reference, extern_ false and no collective: the gateway answers 0 itself, and the
    // untouched counter shows that nobody was asked.
    EXPECT_EQ(cb.ReportStatus(280, bank, user, nullptr, false, 1, false, CStr255_AC("t")), 0);
    EXPECT_EQ(gCalls, 0);

    // PrintIniHash without hash data fails before asking.
    HBCICallbackKeyHash key;
    // The default-made key has no hash bytes. The counter checked next proves that the exception
    // comes before the application is called.
    EXPECT_THROW(cb.PrintIniHash(280, bank, user, key, false), CException_AC);
    EXPECT_EQ(gCalls, 0);
}

TEST_F(CHBCICallbackTest, ProtocolLinesNameTheBankAndTheResult)
{
    // An unusual result makes sure that the number in the lines is the host's and not a fixed 0.
    gInside = [](HBCICallbackRecord& r) { r.result = 9; };
    CStr255_AC out;
    cb.GetKundenSystemID(280, bank, user, out);
    // A message of the kernel's own is logged as "interne Rueckmeldung" with its code and its four
    // texts instead of the method's name.
    cb.Rueckmeldung(280, bank, user, kHBCIEigeneRueckmeldung, 9010, CStr255_AC("t"), CStr255_AC("f"), CStr255_AC("v"),
                    CStr255_AC("p"));
    // One line per call, and each is written even though the host reported a result other than 0.
    ASSERT_EQ(writer.lines.size(), 2u);
    EXPECT_EQ(writer.lines[0], "Callback GetKundenSystemID for 10020030. Result = 9");
    // The comparison is exact, including the two spaces after the first and second semicolon and
    // the single one after the third.
    EXPECT_EQ(writer.lines[1], "Callback interne Rueckmeldung 9010: t;  f;  v; p for 10020030. Result = 9");
}

} // namespace

}  // namespace CHBCICallback_test
