// Whole camt.052.001.02 documents: the recorded samples read and validate as
// the official schema (xmllint) judges them; documents mutated from a valid
// sample get the same verdict from us as from xmllint, with texts that name
// the element and its value; a tree filled through the accessors is written
// with one namespace declaration on the root and is valid for xmllint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "../xml/XMLTestTools.h"
#include "CXMLDocument.h"
#include "SepaCamt_052_001_02.h"

using vodarur::DMYLong;

namespace SepaCamtDocuments_test {

using namespace SepaCamt_052_001_02;
using ::testing::HasSubstr;

namespace {

// The result is the root from the build's ZENTAVO_SHARED_DATA_DIR macro, one slash and the
// relative path, so the constants below must not start with a slash of their own.
std::string SharedPath(const std::string& relative)
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/" + relative;
}

// The schema is used only by xmllint. The classes under test carry their own rules, so the schema
// is an independent second judge and its absence doesn't stop our own checks.
const std::string kSchema = "xsd/camt.052.001.02.xsd";
const std::string kSampleParse = "camt/hbci4java-test-camt-parse-05200102.xml";
const std::string kSampleReturn = "camt/hbci4java-test-camt-ruecklastschrift.xml";
const std::string kSampleGenkgo = "camt/genkgo-camt052.v2.xml";

// False both for a missing file and for one this user may not read; the tests treat the two alike
// and skip.
bool Readable(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

// The bytes are taken over one by one, without any change of encoding or line ends. The mutations
// rely on this, as they search for literal text and replace it by byte position.
std::string ReadText(const std::string& path)
{
    const testfiles::Bytes bytes = testfiles::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body;
// in a helper it would leave only the helper and the test would run on. The do/while makes it one
// statement that takes a semicolon. The argument is evaluated twice, so it must be free of side
// effects. The macro is undefined again at the end of the file.
#define SKIP_WITHOUT_SHARED(relative)                                                                                 \
    do {                                                                                                              \
        if (!Readable(SharedPath(relative)))                                                                          \
            GTEST_SKIP() << "outside data absent: " << SharedPath(relative);                                         \
    } while (0)

// The errors text comes from the same Validate call as the flag and is streamed into the
// expectations, so a wrong verdict shows its reasons.
struct Verdict {
    bool valid = false;
    std::string errors;
};

// Reads the bytes into a new camt tree inside a document and validates it.
struct ReadDocument {
    explicit ReadDocument(const std::string& bytes) : document(nullptr, nullptr)
    {
        // The root must be in place before Read, because the parsed elements are filled into this
        // tree. Validation comes last and runs even if reading reported an error; a caller who
        // cares about that must ask GetReadError itself.
        document.SetRootElement(CSepaDocument::NewDocument());
        xmltest::StringStream stream(bytes);
        document.Read(*stream);
        verdict.valid = document.Validate(verdict.errors);
    }
    // The static cast holds because the constructor put a CSepaDocument in as root and nothing
    // here replaces it.
    CSepaDocument* Root() { return static_cast<CSepaDocument*>(document.GetRootElement()); }

    CXMLDocument document;
    Verdict verdict;
};

// Compares nothing itself: exit status 0 of xmllint means valid, anything else counts as invalid.
// A missing tool or an unreadable schema would therefore look like an invalid document, which is
// why callers test for both first. The messages pointer must not be null and is overwritten on
// success too.
bool XmlLintValid(const std::string& bytes, std::string* messages)
{
    const xmltest::CommandResult result = xmltest::XmlLint(bytes, "--noout --schema " + SharedPath(kSchema));
    *messages = result.output;
    return result.status == 0;
}

// ---------------------------------------------------------------------------
// The samples

struct SampleCase {
    const char* label;
    // Points to one of the path constants above, which live as long as the program, so the case
    // needs no copy.
    const std::string* path;
    bool valid;
    // Places that are not filled are null pointers and are passed over by the test; an empty
    // initialiser gives three of them.
    const char* mentions[3]; // in the failure text
};

// Each row holds one expected verdict that is checked against both our validation and xmllint, so
// the two can't drift apart unnoticed where the tool is present.
const SampleCase kSamples[] = {
    {"Parse", &kSampleParse, true, {}},
    {"Genkgo", &kSampleGenkgo, true, {}},
    // Its anonymised BICOrBEI breaks the BIC pattern.
    {"Ruecklastschrift",
     &kSampleReturn,
     false,
     {"BICOrBEI", "TEST1234", "[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}"}},
};

class SepaCamtSample : public ::testing::TestWithParam<SampleCase> {};

// Our own result is checked first and needs only the sample. The xmllint half is left out quietly,
// not skipped, when the tool or schema is absent, so the first half still counts.
TEST_P(SepaCamtSample, ValidatesAsTheOfficialSchemaDoes)
{
    const SampleCase& c = GetParam();
    SKIP_WITHOUT_SHARED(*c.path);
    const std::string bytes = ReadText(SharedPath(*c.path));
    ReadDocument read(bytes);
    // Dereferencing the error here is sound: gtest evaluates the streamed message only when the
    // expectation fails, and it fails only when the pointer is not null.
    EXPECT_EQ(read.document.GetReadError(), nullptr) << *read.document.GetReadError();
    EXPECT_EQ(read.verdict.valid, c.valid) << read.verdict.errors;
    for (const char* mention : c.mentions) {
        if (mention != nullptr) {
            EXPECT_THAT(read.verdict.errors, HasSubstr(mention));
        }
    }
    if (xmltest::HaveXmlLint() && Readable(SharedPath(kSchema))) {
        std::string messages;
        EXPECT_EQ(XmlLintValid(bytes, &messages), c.valid) << messages;
    }
}

// The label becomes part of the test name, so it must be unique within the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SepaCamtSample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SepaCamtSampleContent, AccessorsReadTheParsedReport)
{
    SKIP_WITHOUT_SHARED(kSampleParse);
    ReadDocument read(ReadText(SharedPath(kSampleParse)));
    CSepaBankToCustomerAccountReportV02* message = read.Root()->GetBkToCstmrAcctRpt();
    EXPECT_EQ(message->GetGrpHdr()->GetMsgId()->GetValue(), "1234567890");
    EXPECT_TRUE(message->GetGrpHdr()->GetMsgPgntn()->GetLastPgInd()->GetBool());
    // ASSERT instead of EXPECT, because the report is dereferenced from here on. Indexes count
    // from 1, and a null for index 2 shows that the sample holds one report.
    ASSERT_NE(message->GetRpt(1), nullptr);
    EXPECT_EQ(message->GetRpt(2), nullptr);
    CSepaAccountReport11* report = message->GetRpt(1);
    EXPECT_EQ(report->GetAcct()->GetId()->GetIBAN()->GetValue(), "DE12345678901234567890");
    EXPECT_EQ(report->GetAcct()->GetSvcr()->GetFinInstnId()->GetBIC()->GetValue(), "ABCDEFG1ABC");
    EXPECT_EQ(report->GetBal(2)->GetTp()->GetCdOrPrtry()->GetCd()->GetValue(), "CLBD");
    // Here the text is converted to a number, whereas GetValue further down returns it as written,
    // such as 10.00 with both decimals.
    EXPECT_DOUBLE_EQ(report->GetBal(2)->GetAmt()->GetDouble(), 110.50);

    // The indexed getters: null for 0, below 0 and past the count.
    const int32_t count = static_cast<int32_t>(report->Ntry->GetElements().size());
    ASSERT_EQ(count, 2);
    // With two entries the loop asks for 0, -1 and 3, the nearest indexes outside the range 1 to 2
    // and one negative.
    for (const int32_t index : {0, -1, count + 1})
        EXPECT_EQ(report->GetNtry(index), nullptr) << index;
    // Index 2 must be the last stored element; a getter that counted from 0 would fail here.
    EXPECT_EQ(report->GetNtry(count), report->Ntry->GetElements().back());

    CSepaReportEntry2* entry = report->GetNtry(1);
    EXPECT_EQ(entry->GetAmt()->GetValue(), "10.00");
    // The currency is an XML attribute of the amount and is reached as a public member, not
    // through a getter like the child elements.
    EXPECT_EQ(entry->GetAmt()->Ccy->GetValue(), "EUR");
    EXPECT_EQ(entry->GetCdtDbtInd()->GetValue(), "CRDT");
    EXPECT_EQ(entry->GetBookgDt()->GetDt()->GetValue(), "2018-07-20");
    CSepaEntryTransaction2* details = entry->GetNtryDtls(1)->GetTxDtls(1);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->GetRltdPties()->GetDbtr()->GetNm()->GetValue(), "Max Mustermann");
    EXPECT_EQ(details->GetRltdAgts()->GetDbtrAgt()->GetFinInstnId()->GetBIC()->GetValue(), "ABCDEFG2ABC");
    EXPECT_EQ(details->GetPurp()->GetCd()->GetValue(), "RINP");
    EXPECT_EQ(details->GetRmtInf()->GetUstrd(1)->GetValue(), "Verwendungszweck 1");
    EXPECT_EQ(details->GetRmtInf()->GetUstrd(2), nullptr);
}

// ---------------------------------------------------------------------------
// Mutated documents

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// One edit of the parsed sample. The strings are owned here, since many are put together at
// start-up and have no literal to point to.
struct Mutation {
    const char* label;
    // Must occur in the sample word for word, including attributes and quotes, or the test stops.
    std::string find;    // its first occurrence is replaced
    std::string replace;
    bool valid;          // xmllint's verdict too
    // An empty text means that nothing is checked in this place.
    std::string mentions[2];
};

// These strings must stay above kMutations: objects of one source file are initialised in the
// order of their definition, and the table copies from them. Replacing an element by itself plus a
// sibling is how the helpers below insert new content at a valid position.
const std::string kDebtorName = "<Nm>Max Mustermann</Nm>";
const std::string kFirstRemittance = "<RmtInf>";
const std::string kFirstUstrd = "<Ustrd>Verwendungszweck 1</Ustrd>";
const std::string kEntryAmount = "<Amt Ccy=\"EUR\">10.00</Amt>";
const std::string kRltdRmtInf = "<RltdRmtInf><RmtId>R</RmtId></RltdRmtInf>";

// The value goes in unescaped, so it must not contain characters with a meaning in XML.
std::string EntryAmount(const std::string& value)
{
    return "<Amt Ccy=\"EUR\">" + value + "</Amt>";
}

// Keeps the debtor's name and adds an address with the given number of lines behind it; the table
// uses 7 and 8 to stand on both sides of the limit.
std::string AddressLines(int count)
{
    return kDebtorName + "<PstlAdr>" + Repeat("<AdrLine>Zeile</AdrLine>", count) + "</PstlAdr>";
}

std::string AdditionalRemittance(int count)
{
    return kFirstUstrd + "<Strd>" + Repeat("<AddtlRmtInf>Info</AddtlRmtInf>", count) + "</Strd>";
}

std::string Phone(const std::string& number)
{
    return kDebtorName + "<CtctDtls><PhneNb>" + number + "</PhneNb></CtctDtls>";
}

// Many rows come in pairs around a limit: 18 digits pass and 19 fail, 10 repeats pass and 11 fail.
// Others fix how a rule counts. Thirty-five umlauts are 70 bytes in UTF-8 and still valid, so
// length is measured in characters. 1.000000 passes though 10.123456 fails, so trailing zeros
// don't count as fraction digits. -0 passes though -0.01 fails, so the value decides and not the
// sign. An IBAN with changed check digits passes, because the schema knows only its pattern.
const Mutation kMutations[] = {
    // Lengths
    {"Max35TextOf36", "<Id>camt052_ONLINEBA</Id>", "<Id>" + std::string(36, 'A') + "</Id>", false,
     {"1 - 35", std::string(36, 'A')}},
    {"Max35TextOf35Umlauts", "<Id>camt052_ONLINEBA</Id>", "<Id>" + Repeat("\xC3\x84", 35) + "</Id>", true, {}},
    {"EmptyMax35Text", "<MsgId>1234567890</MsgId>", "<MsgId></MsgId>", false, {"MsgId", "1 - 35"}},
    {"ExternalCodeOf5", "<Cd>RINP</Cd>", "<Cd>RINPX</Cd>", false, {"RINPX", "1 - 4"}},
    // Code lists
    {"LowerCaseCreditDebit", "<CdtDbtInd>CRDT</CdtDbtInd>", "<CdtDbtInd>crdt</CdtDbtInd>", false,
     {"CdtDbtInd", "crdt"}},
    {"UnknownStatus", "<Sts>BOOK</Sts>", "<Sts>BOOKED</Sts>", false, {"Sts", "BOOKED"}},
    // Patterns
    {"LowerCaseIban", "<IBAN>DE12345678901234567890</IBAN>", "<IBAN>de12345678901234567890</IBAN>", false,
     {"IBAN", "de12345678901234567890"}},
    {"IbanWithOtherCheckDigits", "<IBAN>DE12345678901234567890</IBAN>", "<IBAN>DE99345678901234567890</IBAN>",
     true, {}},
    {"BicOf8", "<BIC>ABCDEFG1ABC</BIC>", "<BIC>ABCDEFG1</BIC>", true, {}},
    {"BicOf9", "<BIC>ABCDEFG1ABC</BIC>", "<BIC>ABCDEFG1A</BIC>", false, {"BIC", "ABCDEFG1A"}},
    {"BicOf10", "<BIC>ABCDEFG1ABC</BIC>", "<BIC>ABCDEFG1AB</BIC>", false, {"BIC", "ABCDEFG1AB"}},
    {"LowerCaseCurrency", "<Ccy>EUR</Ccy>", "<Ccy>eur</Ccy>", false, {"Ccy", "eur"}},
    {"LowerCaseAmountCurrency", kEntryAmount, "<Amt Ccy=\"eur\">10.00</Amt>", false, {"Ccy", "eur"}},
    {"PageNumberOf6Digits", "<PgNb>1</PgNb>", "<PgNb>123456</PgNb>", false, {"PgNb", "123456"}},
    {"PhoneNumber", kDebtorName, Phone("+49-(0)30-12+3"), true, {}},
    {"PhoneNumberWithBackslash", kDebtorName, Phone("+49-30\\123"), false, {"PhneNb", "+49-30\\123"}},
    // Amounts and numbers
    {"NegativeAmount", kEntryAmount, EntryAmount("-0.01"), false, {"Amt", "-0.01"}},
    {"MinusZeroAmount", kEntryAmount, EntryAmount("-0"), true, {}},
    {"AmountWith6FractionDigits", kEntryAmount, EntryAmount("10.123456"), false, {"10.123456", "5"}},
    {"AmountWithTrailingZeros", kEntryAmount, EntryAmount("1.000000"), true, {}},
    {"AmountWithLeadingZeros", kEntryAmount, EntryAmount("0010.00"), true, {}},
    {"AmountOf19Digits", kEntryAmount, EntryAmount("1234567890123456789"), false, {"1234567890123456789", "18"}},
    {"AmountOf18Digits", kEntryAmount, EntryAmount("123456789012345678"), true, {}},
    // The sign is read from the whole value, not from its first 255 characters.
    {"LongNegativeAmount", kEntryAmount, EntryAmount("-" + std::string(300, '0') + "1"), false, {"Amt", "< 0"}},
    {"AmountNotANumber", kEntryAmount, EntryAmount("10,00"), false, {"Amt", "10,00"}},
    {"AmountWithoutCurrency", kEntryAmount, "<Amt>10.00</Amt>", false, {"Ccy", ""}},
    {"NumberOnePointZero", "<ElctrncSeqNb>00000</ElctrncSeqNb>", "<ElctrncSeqNb>1.0</ElctrncSeqNb>", true, {}},
    {"NumberWithPointOnly", "<ElctrncSeqNb>00000</ElctrncSeqNb>", "<ElctrncSeqNb>1.</ElctrncSeqNb>", true, {}},
    {"NumberWithFraction", "<ElctrncSeqNb>00000</ElctrncSeqNb>", "<ElctrncSeqNb>1.5</ElctrncSeqNb>", false,
     {"ElctrncSeqNb", "1.5"}},
    // Other simple types
    {"BooleanYes", "<LastPgInd>true</LastPgInd>", "<LastPgInd>yes</LastPgInd>", false, {"LastPgInd", "yes"}},
    {"GermanDate", "<Dt>2018-07-19</Dt>", "<Dt>19.07.2018</Dt>", false, {"Dt", "19.07.2018"}},
    {"DateTimeWithBlank", "<CreDtTm>2018-07-23T12:43:32+01:00</CreDtTm>", "<CreDtTm>2018-07-23 12:43:32</CreDtTm>",
     false, {"CreDtTm", "2018-07-23 12:43:32"}},
    // Structure
    {"MandatoryElementRemoved", "<CreDtTm>2018-07-23T12:43:32+01:00</CreDtTm>", "", false, {"CreDtTm", ""}},
    {"UndeclaredElement", "<MsgId>1234567890</MsgId>", "<MsgId>1234567890</MsgId><Foo>1</Foo>", false, {}},
    {"BothAlternatives", "<IBAN>DE12345678901234567890</IBAN>",
     "<IBAN>DE12345678901234567890</IBAN><Othr><Id>1234</Id></Othr>", false, {"IBAN-Othr"}},
    {"AdrLine7", kDebtorName, AddressLines(7), true, {}},
    {"AdrLine8", kDebtorName, AddressLines(8), false, {"AdrLine", "8"}},
    {"RltdRmtInf10", kFirstRemittance, Repeat(kRltdRmtInf, 10) + kFirstRemittance, true, {}},
    {"RltdRmtInf11", kFirstRemittance, Repeat(kRltdRmtInf, 11) + kFirstRemittance, false, {"RltdRmtInf", "11"}},
    {"AddtlRmtInf3", kFirstUstrd, AdditionalRemittance(3), true, {}},
    {"AddtlRmtInf4", kFirstUstrd, AdditionalRemittance(4), false, {"AddtlRmtInf", "4"}},
    // A choice whose other alternative is repeated with minimum 1.
    {"DealPrice", "</RmtInf>", "</RmtInf><RltdPric><DealPric Ccy=\"EUR\">1.50</DealPric></RltdPric>", true, {}},
    {"ProprietaryPrices", "</RmtInf>",
     "</RmtInf><RltdPric><Prtry><Tp>A</Tp><Pric Ccy=\"EUR\">1</Pric></Prtry>"
     "<Prtry><Tp>B</Tp><Pric Ccy=\"EUR\">2</Pric></Prtry></RltdPric>",
     true, {}},
    {"EmptyPriceChoice", "</RmtInf>", "</RmtInf><RltdPric></RltdPric>", false, {}},
};

class SepaCamtMutation : public ::testing::TestWithParam<Mutation> {};

// Applies one edit to the sample in memory and compares both validators with the row's verdict.
// The file on disk stays unchanged, and each row starts from a fresh copy.
TEST_P(SepaCamtMutation, VerdictEqualsTheOfficialSchema)
{
    const Mutation& m = GetParam();
    SKIP_WITHOUT_SHARED(kSampleParse);
    std::string bytes = ReadText(SharedPath(kSampleParse));
    const std::size_t at = bytes.find(m.find);
    // A changed sample must show up here with the text that is gone; otherwise replace would be
    // called with npos and throw an exception that says nothing about the cause.
    ASSERT_NE(at, std::string::npos) << "the sample no longer holds " << m.find;
    bytes.replace(at, m.find.size(), m.replace);

    ReadDocument read(bytes);
    // Unlike the sample test, this one doesn't look at GetReadError; only the verdict of the
    // validation and its texts count.
    EXPECT_EQ(read.verdict.valid, m.valid) << read.verdict.errors;
    for (const std::string& mention : m.mentions) {
        if (!mention.empty()) {
            EXPECT_THAT(read.verdict.errors, HasSubstr(mention));
        }
    }
    if (xmltest::HaveXmlLint() && Readable(SharedPath(kSchema))) {
        std::string messages;
        EXPECT_EQ(XmlLintValid(bytes, &messages), m.valid) << messages;
    }
}

INSTANTIATE_TEST_SUITE_P(Mutations, SepaCamtMutation, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.label); });

// Stands outside the table because it cuts out a whole range between two tags, while a row can
// only replace a fixed text.
TEST(SepaCamtMutation, AccountReportWithoutReportFails)
{
    SKIP_WITHOUT_SHARED(kSampleParse);
    std::string bytes = ReadText(SharedPath(kSampleParse));
    const std::size_t from = bytes.find("<Rpt>");
    const std::size_t to = bytes.find("</Rpt>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // 6 is the length of the closing tag, which has to go as well. With the opening tag at 100 and
    // the closing one at 500, 406 characters are erased, from 100 to 505.
    bytes.erase(from, to + 6 - from);
    ReadDocument read(bytes);
    EXPECT_FALSE(read.verdict.valid);
    EXPECT_THAT(read.verdict.errors, HasSubstr("Rpt"));
    if (xmltest::HaveXmlLint() && Readable(SharedPath(kSchema))) {
        std::string messages;
        EXPECT_FALSE(XmlLintValid(bytes, &messages)) << messages;
    }
}

// ---------------------------------------------------------------------------
// Writing

// A small report filled through the accessors and factories only.
std::unique_ptr<CSepaDocument> FilledDocument()
{
    // The unique_ptr owns the whole tree until the caller takes it over. Single children such as
    // the group header are reached through getters right away, while repeated ones must be created
    // by the parent class's New function and then added.
    std::unique_ptr<CSepaDocument> document(CSepaDocument::NewDocument());
    CSepaBankToCustomerAccountReportV02* message = document->GetBkToCstmrAcctRpt();
    message->GetGrpHdr()->GetMsgId()->SetValueCString("MSG-1");
    message->GetGrpHdr()->GetCreDtTm()->SetValueCString("2024-03-01T10:00:00+01:00");
    CSepaAccountReport11* report = CSepaBankToCustomerAccountReportV02::NewRpt();
    // The report is added first and filled afterwards through the same pointer, so the tree has to
    // hold this very object. The write test depends on it: the entry's amount is also set after
    // AddNtry and is expected in the output.
    message->AddRpt(report);
    report->GetId()->SetValueCString("RPT-1");
    report->GetCreDtTm()->SetValueCString("2024-03-01T10:00:00+01:00");
    report->GetAcct()->GetId()->GetIBAN()->SetValueCString("DE02120300000000202051");
    report->GetAcct()->GetCcy()->SetValueCString("EUR");

    CSepaCashBalance3* balance = CSepaAccountReport11::NewBal();
    report->AddBal(balance);
    balance->GetTp()->GetCdOrPrtry()->GetCd()->SetValueCString("CLBD");
    balance->GetAmt()->SetDouble(1234.5, 2);
    // The currency has to be set separately from the amount; without this attribute the amount is
    // invalid, as the AmountWithoutCurrency row shows.
    balance->GetAmt()->Ccy->SetValueCString("EUR");
    balance->GetCdtDbtInd()->SetValueCString("CRDT");
    // The year is passed first, whatever the letters in the type's name suggest.
    balance->GetDt()->GetDt()->SetDate(DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{1}));

    CSepaReportEntry2* entry = CSepaAccountReport11::NewNtry();
    report->AddNtry(entry);
    entry->GetAmt()->SetValueCString("12.34");
    entry->GetAmt()->Ccy->SetValueCString("EUR");
    entry->GetCdtDbtInd()->SetValueCString("DBIT");
    entry->GetSts()->SetValueCString("BOOK");
    entry->GetBkTxCd()->GetPrtry()->GetCd()->SetValueCString("NMSC+201");
    CSepaEntryDetails1* details = CSepaReportEntry2::NewNtryDtls();
    entry->AddNtryDtls(details);
    CSepaEntryTransaction2* transaction = CSepaEntryDetails1::NewTxDtls();
    details->AddTxDtls(transaction);
    transaction->GetRefs()->GetEndToEndId()->SetValueCString("E2E-1");
    CSepaMax140Text* line = CSepaRemittanceInformation5::NewUstrd();
    // The two escapes are the UTF-8 bytes of one umlaut, matching the encoding declared by the
    // writing test. A hex escape runs on over following hex digits; here the r ends it, but a
    // letter from a to f would need a split literal.
    line->SetValueCString("Miete M\xC3\xA4rz");
    // This element is filled before it is added, the other way round from the report; both orders
    // are in use here.
    transaction->GetRmtInf()->AddUstrd(line);
    return document;
}

TEST(SepaCamtWrite, RootDeclaresTheNamespaceOnceAndXmlLintAcceptsTheDocument)
{
    CXMLDocument document("1.0", "UTF-8");
    // release() hands the tree over to the document, so the unique_ptr no longer deletes it.
    document.SetRootElement(FilledDocument().release());
    std::string errors;
    // Validated before writing, so that a faulty tree is reported as such and not as a faulty
    // writer.
    ASSERT_TRUE(document.Validate(errors)) << errors;
    xmltest::OutputStream out;
    document.Write(false, *out);
    const std::string bytes = out.Bytes();

    const std::string startTag = "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                 "xsi:schemaLocation=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02 "
                                 "camt.052.001.02.xsd\">";
    // The search skips whatever stands before the root, such as the XML declaration.
    const std::size_t root = bytes.find("<Document");
    ASSERT_NE(root, std::string::npos) << bytes;
    // Compares exactly as many characters as the expected tag has, so the order of the attributes
    // and the blanks between them matter too.
    EXPECT_EQ(bytes.compare(root, startTag.size(), startTag), 0) << bytes;
    // Starts behind the root's start tag, whose own xmlns and xmlns:xsi would otherwise be found.
    EXPECT_EQ(bytes.find("xmlns", root + startTag.size()), std::string::npos) << "a child declares a namespace";

    // The written bytes go back through our own reader, which checks writer and reader against
    // each other even without xmllint.
    ReadDocument reread(bytes);
    EXPECT_TRUE(reread.verdict.valid) << reread.verdict.errors;
    EXPECT_EQ(reread.Root()->GetBkToCstmrAcctRpt()->GetRpt(1)->GetNtry(1)->GetAmt()->GetValue(), "12.34");

    // The skips stand at the end on purpose of order: everything above needs neither the tool nor
    // the schema and has already run when they leave the test.
    SKIP_WITHOUT_XMLLINT();
    SKIP_WITHOUT_SHARED(kSchema);
    std::string messages;
    EXPECT_TRUE(XmlLintValid(bytes, &messages)) << messages << bytes;
}

TEST(SepaCamtWrite, EmptyDocumentFailsOnItsMandatoryReport)
{
    // Validates the root element directly, without a CXMLDocument around it. Nothing has been
    // filled in, so the mandatory child counts as missing and must be named in the text.
    std::unique_ptr<CSepaDocument> document(CSepaDocument::NewDocument());
    std::string errors;
    EXPECT_FALSE(document->Validate(errors));
    EXPECT_THAT(errors, HasSubstr("BkToCstmrAcctRpt"));
}

} // namespace

}  // namespace SepaCamtDocuments_test

#undef SKIP_WITHOUT_SHARED
