// The pain creators and the SEPA data block: documents built from a table
// of fixture orders are judged by xmllint with the official schemas; rows
// the schemas forbid fail xmllint and the block's own check alike; every
// document reads back into the orders it came from; the version choice
// with the descriptors of real bank parameter segments; the default names;
// the control sum and count against python3's decimal arithmetic.
#include "UHBCISepaPainDocumentCreator.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CXMLDocument.h"
#include "ParamNames.h"
#include "SepaOrderTestTools.h"
#include "SepaPainTestTools.h"

using vodarur::DMYLong;

namespace UHBCISepaPainDocumentCreator_test {

namespace {

using namespace sepaorders;

// One pain version under test. The digits go into the block's descriptor and name the schema file;
// the document is also renamed to the judge's digits and validated a second time. The flags left
// out in a table row are false.
struct Version {
    const char* digits;   // "001.001.03"
    const char* judge;    // the German banks' schema with the SEPA facets
    // Decides in AddPayments whether a payment becomes a direct debit or a transfer. An order of
    // the wrong family makes CreatePainDocument throw, see WrongFamilyFailsWith100.
    bool debit;
    bool basic;           // texts in basic Latin, BICs always written
    bool oldest = false;  // no purpose code, no local instrument
};

// The judge differs from the digits in two rows: 001.001.03 is judged as 001.003.03, and
// 008.001.02 as 008.003.02. The position in this table becomes part of the test names, because
// AllCases numbers the cases in this order.
const Version kVersions[] = {
    {"001.001.02", "001.001.02", false, true, true}, {"001.002.02", "001.002.02", false, true},
    {"001.002.03", "001.002.03", false, true},       {"001.003.03", "001.003.03", false, false},
    {"001.001.03", "001.003.03", false, false},      {"008.001.01", "008.001.01", true, true, true},
    {"008.002.01", "008.002.01", true, true},        {"008.002.02", "008.002.02", true, true},
    {"008.003.02", "008.003.02", true, false},       {"008.001.02", "008.003.02", true, false},
};

// Compares as std::string, because two equal literals need not share one address and comparing the
// pointers would prove nothing.
bool IsOneOf(const Version& v, std::initializer_list<const char*> digits)
{
    for (const char* d : digits)
        if (std::string(v.digits) == d)
            return true;
    return false;
}

std::string Descriptor(const Version& v)
{
    return std::string("urn:iso:std:iso:20022:tech:xsd:pain.") + v.digits;
}

// A row: the payments, what the versions make of it.
struct Row {
    const char* what;
    // A function rather than a ready vector, so that the payments are built while the test runs
    // and each case gets fresh ones.
    std::function<std::vector<Payment>()> payments;
    // Whether the schemas accept the document of version v.
    std::function<bool(const Version& v)> valid;
    // False for rows whose values change on writing or that have no valid document; the test then
    // stops after the verdicts and does not read back.
    bool roundTrips = true; // reading back gives the same payments
    // Consulted only for transfers in versions that are not basic, which are 001.003.03 and
    // 001.001.03. Elsewhere the tolerant comparison is enough.
    bool exactBack = true;  // ... in every detail where texts are not filtered on writing
};

bool Always(const Version&) { return true; }

// Makes payments that differ from each other in the fields set here, so that mixed-up orders are
// noticed. Number 0 gives a German IBAN, 1.50 and E2E-0; number 1 an Austrian IBAN with an
// eight-character BIC, 2.50 and E2E-1. The amounts are halves, which a double holds exactly.
Payment Numbered(int n)
{
    Payment p;
    p.iban = n % 2 == 0 ? "DE02500105170137075030" : "AT611904300234573201";
    p.bic = n % 2 == 0 ? "INGDDEFFXXX" : "GIBAATWW";
    p.name = "Empf\x8Anger " + std::to_string(n);
    p.amount = 1.5 + n;
    p.purpose = "Rechnung Nr. " + std::to_string(n);
    p.endToEndId = "E2E-" + std::to_string(n);
    p.mandateId = "MANDAT-" + std::to_string(n);
    return p;
}

// Builds the payments 0 to count - 1 and lets the callback alter each one after Numbered has
// filled it, so the callback's values win. The default callback is empty and has to be tested
// before the call, since calling an empty std::function throws.
std::vector<Payment> Several(int count, const std::function<void(Payment&, int)>& change = {})
{
    std::vector<Payment> payments;
    for (int n = 0; n < count; ++n) {
        payments.push_back(Numbered(n));
        if (change)
            change(payments.back(), n);
    }
    return payments;
}

// The last function of a row is the expected verdict per version, not a filter: the rejected
// combinations run too and must fail. Empty BICs, for example, are expected to pass in 001.003.03,
// 001.001.03, 008.003.02 and 008.001.02 and to fail in the six basic versions.
const Row kRows[] = {
    {"one payment", [] { return Several(1); }, Always},
    {"three payments", [] { return Several(3); }, Always},
    {"urgent first", [] { return Several(2, [](Payment& p, int n) { p.urgent = n == 0; }); },
     [](const Version& v) { return v.debit || !IsOneOf(v, {"001.001.02", "001.002.02", "001.002.03"}); }},
    {"single booking J", [] { return Several(2, [](Payment& p, int) { p.einzelbuchung = 'J'; }); }, Always},
    {"single booking N", [] { return Several(1, [](Payment& p, int) { p.einzelbuchung = 'N'; }); }, Always},
    {"empty BICs", [] { return Several(2, [](Payment& p, int) { p.bic = ""; p.ownBIC = ""; }); },
     [](const Version& v) { return !v.basic; }},
    {"structured reference", [] { return Several(1, [](Payment& p, int) { p.purpose = "RF18539007547034"; }); },
     Always},
    {"umlauts and signs in names",
     [] {
         // The names are single-byte text, not UTF-8; the byte 9F comes out as the UTF-8 letter ü
         // in the filter test below. A hex escape takes in every hex digit that follows it, so a
         // letter from a to f directly after one needs a split literal.
         return Several(1, [](Payment& p, int) {
             p.name = "M\x9Fller & S\x9Fhne <Gro\xA7handel>";
             p.ownName = "\x80rzte & Co";
         });
     },
     Always, true, false}, // reading drops the angle brackets
    {"empty end-to-end id", [] { return Several(1, [](Payment& p, int) { p.endToEndId = ""; }); }, Always, false},
    {"purpose code", [] { return Several(1, [](Payment& p, int) { p.purposeCode = "GDDS"; }); }, Always},
    {"recurring B2B", [] { return Several(2, [](Payment& p, int) { p.sequenceType = 2; p.localInstrument = 2; }); },
     Always},
    {"final COR1", [] { return Several(1, [](Payment& p, int) { p.sequenceType = 3; p.localInstrument = 3; }); },
     [](const Version& v) { return !v.debit || !IsOneOf(v, {"008.002.01", "008.002.02"}); }, false},
    {"one-off with address",
     [] {
         return Several(1, [](Payment& p, int) {
             p.sequenceType = 4;
             p.withAddress = true;
             p.address1 = "Hauptstr. 1";
             p.address2 = "10115 Berlin";
             p.country = "DE";
         });
     },
     Always},
    {"unset amount", [] { return Several(2, [](Payment& p, int n) { p.withAmount = n != 1; }); },
     [](const Version&) { return false; }, false},
};

// Holds pointers into the two constant tables, which live as long as the program, so cases can be
// copied freely.
struct Case {
    const Version* version;
    const Row* row;
};

// Crosses the 14 rows with the 10 versions into 140 cases, with the versions running fastest. The
// row "urgent first" (position 2) with 001.002.03 (position 2) is therefore case 22. A row
// inserted in the middle shifts the numbers of the later cases.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Row& row : kRows)
        for (const Version& version : kVersions)
            cases.push_back({&version, &row});
    return cases;
}

void AddPayments(Block& block, const Version& v, const std::vector<Payment>& payments)
{
    for (const Payment& p : payments) {
        if (v.debit)
            block.Add(NewDebit(p));
        else
            block.Add(NewTransfer(p));
    }
}

class PainCreatorTest : public ::testing::TestWithParam<Case> {
protected:
    // The kernel is started before each case and set back afterwards, so a case does not depend on
    // the ones that ran before it and can be run alone.
    void SetUp() override { StartKernelForOrders(); }
    void TearDown() override { SetKernelStarted(false); }
};

// Writes the row's payments, compares two xmllint verdicts and the block's own check with the
// expected one, then reads the bytes into a second block and compares order by order.
TEST_P(PainCreatorTest, SchemasJudgeAndDocumentsReadBack)
{
    const Version& v = *GetParam().version;
    const Row& row = *GetParam().row;
    SKIP_WITHOUT_SCHEMA(v.digits);
    const std::vector<Payment> payments = row.payments();
    Block block(Descriptor(v));
    AddPayments(block, v, payments);
    block.data.CreatePainDocument();
    const std::string bytes = block.Message();
    ASSERT_FALSE(bytes.empty());
    ASSERT_NE(block.data.GetPainDocument(), nullptr);

    const bool expected = row.valid(v);
    const auto own = sepatest::XmlLintSchema(bytes, v.digits);
    // Moves the document to the judge's version before validating it, because a schema accepts
    // only its own namespace. Where digits and judge are equal, this repeats the check above.
    const auto judge = sepatest::XmlLintSchema(sepatest::Renamed(bytes, v.digits, v.judge), v.judge);
    // The error log is shared between blocks, so an entry left by an earlier step would spoil both
    // expectations about kHBCIRueckmeldungPainInvalid below.
    CHBCIElementErrorLog::Clear();
    const bool checked = block.data.CheckPainDocument();
    if (expected) {
        EXPECT_EQ(own.status, 0) << own.output << bytes;
        EXPECT_EQ(judge.status, 0) << judge.output;
        EXPECT_TRUE(checked);
        EXPECT_FALSE(CHBCIElementErrorLog::Contains(kHBCIRueckmeldungPainInvalid));
    } else {
        // Only the judge has to reject the document here. The version's own schema may be laxer,
        // so its verdict is not asserted for forbidden rows.
        EXPECT_NE(judge.status, 0) << bytes;
        EXPECT_FALSE(checked);
        EXPECT_TRUE(CHBCIElementErrorLog::Contains(kHBCIRueckmeldungPainInvalid));
    }
    // An empty end-to-end id, for instance, is written as NOTPROVIDED and cannot come back empty.
    if (!row.roundTrips)
        return;

    // A separate block with the same descriptor: the descriptor selects the reader, and the fresh
    // order list shows that the orders come from the bytes alone.
    Block back(Descriptor(v));
    back.data.fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    back.data.ReadPainDocument();
    ASSERT_EQ(back.data.GetAuftragsList().GetCount(), static_cast<int32_t>(payments.size()));
    // The order list counts from 1, so the last index equals the count.
    for (int32_t i = 1; i <= back.data.GetAuftragsList().GetCount(); ++i) {
        const CHBCIInternSepaTransfer& original = *block.data.GetSepaAuftragAt(i);
        CHBCIInternSepaTransfer& read = *back.data.GetSepaAuftragAt(i);
        // The urgency is not read back, nor what the oldest versions cannot hold.
        if (auto* transfer = dynamic_cast<CHBCIInternSepaUeberweisung*>(&read))
            transfer->fEilig = dynamic_cast<const CHBCIInternSepaUeberweisung&>(original).fEilig;
        // What the oldest version cannot hold is first checked to be missing, with an empty
        // purpose code and a direct debit kind of 0. Then the original's values are filled in, so
        // that the comparison below judges the remaining fields and does not fail on these two.
        if (v.oldest) {
            EXPECT_TRUE(read.fPurposeCode.GetValue().IsEmpty());
            read.fPurposeCode.SetValue(original.fPurposeCode.GetValue());
            if (auto* debit = dynamic_cast<CHBCIInternSepaLastschrift*>(&read)) {
                EXPECT_EQ(debit->fLastschriftArt, 0);
                debit->fLastschriftArt = dynamic_cast<const CHBCIInternSepaLastschrift&>(original).fLastschriftArt;
            }
        }
        // The tolerant comparison lets our text stand for the bank's
        // rendering of it (umlauts for their plain letters), not the reverse.
        bool exact = false;
        // The original has to be the object and the read order the argument, because the tolerance
        // works in one direction. The flag reports whether the match was also literal.
        EXPECT_TRUE(original.MeansSameData(read, exact)) << "payment " << i;
        if (!v.basic && !v.debit && row.exactBack) {
            EXPECT_TRUE(exact) << "payment " << i;
        }
        EXPECT_EQ(read.fStructuredReference, original.fStructuredReference);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PainCreatorTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The index keeps the names unique, and the version and the row text
                             // tell which combination failed.
                             return paramnames::Indexed(info.index, std::string(info.param.version->digits) + " " +
                                                                        info.param.row->what);
                         });

// ---- what the documents hold

class PainContentTest : public ::testing::Test {
protected:
    void SetUp() override { StartKernelForOrders(); }
    void TearDown() override { SetKernelStarted(false); }

    // Writes the payments in the given version and returns the bytes of the message. The
    // descriptor takes the form "pain.001.001.03.xsd" here, unlike the URN of the table test, so
    // both spellings are exercised. The last argument is the bank's consent to structured
    // references.
    std::string Build(const char* digits, bool debit, const std::vector<Payment>& payments,
                      bool structuredAllowed = true)
    {
        Block block(std::string("pain.") + digits + ".xsd", structuredAllowed);
        // AddPayments looks only at the debit flag; the other values merely fill the structure.
        const Version v{digits, digits, debit, false};
        AddPayments(block, v, payments);
        block.data.CreatePainDocument();
        return block.Message();
    }
};

// Searches the raw bytes, so the expected part has to match the serialised form exactly, including
// escapes and the lack of white space between neighbouring elements.
bool Holds(const std::string& bytes, const std::string& part)
{
    return bytes.find(part) != std::string::npos;
}

// In the older version ü becomes u, the ampersand becomes a plus sign and the angle brackets
// vanish. The newer version keeps the characters, as UTF-8 and XML escapes.
TEST_F(PainContentTest, TextsAreFilteredOnlyInTheOlderVersions)
{
    const auto payments = Several(1, [](Payment& p, int) { p.name = "M\x9Fller & Co <X>"; });
    EXPECT_TRUE(Holds(Build("001.002.03", false, payments), "<Nm>Muller + Co X</Nm>"));
    EXPECT_TRUE(Holds(Build("001.001.03", false, payments), "<Nm>M\xC3\xBCller &amp; Co &lt;X&gt;</Nm>"));
    // The filter removes each of these four characters. The emptiness test therefore has to look
    // at the filtered text, or an empty id would be written instead of NOTPROVIDED.
    const auto empty = Several(1, [](Payment& p, int) { p.endToEndId = "#;<>"; });
    EXPECT_TRUE(Holds(Build("008.002.02", true, empty), "<EndToEndId>NOTPROVIDED</EndToEndId>"));
}

// One payment block is written for the whole list, and its urgency, sequence type and creditor id
// come from the first order. The second order asks for sequence type 2 and a creditor id ending in
// 8; neither may show up anywhere in the document.
TEST_F(PainContentTest, FirstOrderDecidesTheBlock)
{
    const auto payments = Several(2, [](Payment& p, int n) {
        p.urgent = n == 0;
        p.sequenceType = n + 1;
        p.creditorId = n == 0 ? "DE98ZZZ09999999999" : "DE98ZZZ09999999998";
    });
    EXPECT_TRUE(Holds(Build("001.001.03", false, payments), "<Cd>URGP</Cd>"));
    const std::string debit = Build("008.003.02", true, payments);
    EXPECT_TRUE(Holds(debit, "<SeqTp>FRST</SeqTp>"));
    EXPECT_FALSE(Holds(debit, "RCUR"));
    EXPECT_FALSE(Holds(debit, "DE98ZZZ09999999998"));
}

TEST_F(PainContentTest, CodesAndAgentsPerVersion)
{
    // Instrument 3 is written as COR1 in 008.003.02, but 008.001.02 writes CORE for the same
    // order.
    const auto cor1 = Several(1, [](Payment& p, int) { p.localInstrument = 3; });
    EXPECT_TRUE(Holds(Build("008.003.02", true, cor1), "<Cd>COR1</Cd>"));
    EXPECT_TRUE(Holds(Build("008.001.02", true, cor1), "<Cd>CORE</Cd>"));
    // The sequence types in use run from 1 to 4. With 5 the element stays and is empty, and both
    // ways of serialising an empty element are accepted.
    const auto badSequence = Several(1, [](Payment& p, int) { p.sequenceType = 5; });
    EXPECT_TRUE(Holds(Build("008.001.02", true, badSequence), "<SeqTp></SeqTp>") ||
                Holds(Build("008.001.02", true, badSequence), "<SeqTp/>"));
    // Without BICs, 001.001.03 writes NOTPROVIDED for the debtor's bank and leaves the creditor's
    // bank out. The basic 001.002.03 writes an empty BIC element instead, which is why the table
    // expects its schema to reject such a document.
    const auto noBic = Several(1, [](Payment& p, int) { p.bic = ""; p.ownBIC = ""; });
    const std::string transfer = Build("001.001.03", false, noBic);
    EXPECT_TRUE(Holds(transfer, "<Othr><Id>NOTPROVIDED</Id></Othr>"));
    EXPECT_FALSE(Holds(transfer, "CdtrAgt"));
    EXPECT_TRUE(Holds(Build("001.002.03", false, noBic), "<CdtrAgt><FinInstnId><BIC></BIC>") ||
                Holds(Build("001.002.03", false, noBic), "<CdtrAgt><FinInstnId><BIC/>"));
    // The meaning is inverted: J for single booking becomes a batch booking of false. An order
    // that leaves the flag alone gets no element at all.
    const auto booking = Several(1, [](Payment& p, int) { p.einzelbuchung = 'J'; });
    EXPECT_TRUE(Holds(Build("001.001.03", false, booking), "<BtchBookg>false</BtchBookg>"));
    EXPECT_FALSE(Holds(Build("001.001.03", false, Several(1)), "BtchBookg"));
}

TEST_F(PainContentTest, OlderVersionsGroupAndBookInTheHeader)
{
    const auto booking = Several(1, [](Payment& p, int) { p.einzelbuchung = 'J'; });
    const struct {
        const char* digits;
        bool debit;
        const char* grouping;
        bool headerBooking;
    } cases[] = {{"001.001.02", false, "GRPD", false}, {"001.002.02", false, "MIXD", true},
                 {"008.001.01", true, "GRPD", false},  {"008.002.01", true, "MIXD", true}};
    for (const auto& c : cases) {
        const std::string bytes = Build(c.digits, c.debit, booking);
        EXPECT_TRUE(Holds(bytes, std::string("<Grpg>") + c.grouping + "</Grpg>")) << c.digits;
        // The neighbouring NbOfTxs fixes the place of the booking flag, directly before the count.
        // The next check then searches for the bare name, so that versions without it in the
        // header do not carry it elsewhere either.
        EXPECT_EQ(Holds(bytes, "<BtchBookg>false</BtchBookg><NbOfTxs>"), c.headerBooking) << c.digits << bytes;
        EXPECT_EQ(Holds(bytes, "BtchBookg"), c.headerBooking) << c.digits;
    }
    EXPECT_FALSE(Holds(Build("001.001.03", false, booking), "Grpg"));
}

// The same payment, with a creditor reference as its purpose and instrument 3, is placed
// differently by each old version: 001.001.02 writes the reference as plain text, 001.002.02 as a
// structured element of type SCOR.
TEST_F(PainContentTest, OlderVersionsPlaceReferenceAndCreditor)
{
    const auto rf = Several(1, [](Payment& p, int) {
        p.purpose = "RF18539007547034";
        p.localInstrument = 3;
        p.creditorId = "DE98ZZZ09999999999";
    });
    EXPECT_TRUE(Holds(Build("001.001.02", false, rf), "<Ustrd>RF18539007547034</Ustrd>"));
    EXPECT_TRUE(Holds(Build("001.002.02", false, rf),
                      "<CdtrRefInf><CdtrRefTp><Cd>SCOR</Cd></CdtrRefTp><CdtrRef>RF18539007547034</CdtrRef>"));
    EXPECT_TRUE(Holds(Build("008.002.01", true, rf), "<LclInstrm><Cd>COR1</Cd></LclInstrm>"));
    for (const char* digits : {"008.001.01", "008.002.01"}) {
        const std::string bytes = Build(digits, true, rf);
        EXPECT_TRUE(Holds(bytes, "<CdtrSchmeId><Id><PrvtId><OthrId><Id>DE98ZZZ09999999999</Id><IdTp>SEPA</IdTp>"))
            << digits << bytes;
        EXPECT_EQ(Holds(bytes, "LclInstrm"), std::string(digits) == "008.002.01") << digits;
        Block back(std::string("pain.") + digits + ".xsd");
        back.data.fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
        back.data.ReadPainDocument();
        ASSERT_EQ(back.data.GetAuftragsList().GetCount(), 1);
        const auto& debit = dynamic_cast<const CHBCIInternSepaLastschrift&>(*back.data.GetSepaAuftragAt(1));
        EXPECT_EQ(T(debit.fGlaeubigerId.GetValue()), "DE98ZZZ09999999999") << digits;
        // 008.001.01 has no place for the instrument, so the kind comes back as 0; 008.002.01
        // returns the 3 that was written.
        EXPECT_EQ(debit.fLastschriftArt, std::string(digits) == "008.002.01" ? 3 : 0) << digits;
        EXPECT_NE(debit.fStructuredReference, 0) << digits;
    }
}

// A second payment-information block, with its own debtor account, is
// read into transfers of their own; the oldest versions hold only one.
TEST_F(PainContentTest, EveryBlockOfTheOlderVersionsIsRead)
{
    SKIP_WITHOUT_SCHEMA("001.002.02");
    SKIP_WITHOUT_SCHEMA("008.002.01");
    // The creators write a single block, so the two-block document is made by copying the PmtInf
    // element of a written one and changing the debtor's account in the copy.
    for (const bool debit : {false, true}) {
        const char* digits = debit ? "008.002.01" : "001.002.02";
        std::string bytes = Build(digits, debit, Several(2));
        const std::size_t from = bytes.find("<PmtInf>");
        // Points just past the closing tag. It ends the copied part and is also the place where
        // the copy goes in, so the second block directly follows the first.
        const std::size_t to = bytes.find("</PmtInf>") + std::string("</PmtInf>").size();
        ASSERT_NE(from, std::string::npos);
        std::string second = bytes.substr(from, to - from);
        sepatest::ReplaceAll(second, "<IBAN>" + Numbered(0).ownIBAN + "</IBAN>",
                             "<IBAN>" + std::string(sepatest::kIbans[1]) + "</IBAN>");
        bytes.insert(to, second);
        // Makes sure that the edited text is still a valid document, so that a failure below lies
        // in the reading and not in the edit.
        const auto verdict = sepatest::XmlLintSchema(bytes, digits);
        EXPECT_EQ(verdict.status, 0) << verdict.output;
        Block back(std::string("pain.") + digits + ".xsd");
        back.data.fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
        back.data.ReadPainDocument();
        ASSERT_EQ(back.data.GetAuftragsList().GetCount(), 4) << digits;
        // Orders 2 and 3 lie on either side of the block border: the last of the first block must
        // keep its own account, and the first of the second block must have the new one.
        EXPECT_EQ(T(back.data.GetSepaAuftragAt(2)->fEigenkonto.GetIBAN()), Numbered(0).ownIBAN) << digits;
        EXPECT_EQ(T(back.data.GetSepaAuftragAt(3)->fEigenkonto.GetIBAN()), sepatest::kIbans[1]) << digits;
    }
}

// Only the second address line is filled, so a single AdrLine is written, without an empty one
// before it. The document does not record which line it was, so reading puts the text into the
// first line.
TEST_F(PainContentTest, AddressLinesOnlyWhenFilled)
{
    const auto line2 = Several(1, [](Payment& p, int) {
        p.withAddress = true;
        p.address2 = "10115 Berlin";
    });
    const std::string bytes = Build("008.001.02", true, line2);
    EXPECT_TRUE(Holds(bytes, "<PstlAdr><AdrLine>10115 Berlin</AdrLine></PstlAdr>")) << bytes;
    Block back("pain.008.001.02");
    back.data.fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    back.data.ReadPainDocument();
    ASSERT_EQ(back.data.GetAuftragsList().GetCount(), 1);
    const auto& debit = dynamic_cast<const CHBCIInternSepaLastschrift&>(*back.data.GetSepaAuftragAt(1));
    EXPECT_EQ(T(debit.fAdresse.fZeile1.GetValue()), "10115 Berlin");
    EXPECT_EQ(debit.fLastschriftArt, 1);
}

// The same reference ends up in Ref or, without consent, as plain text in Ustrd. In neither case
// is it lost.
TEST_F(PainContentTest, StructuredReferenceNeedsTheBanksConsent)
{
    const auto rf = Several(1, [](Payment& p, int) { p.purpose = "RF18539007547034"; });
    const std::string allowed = Build("001.003.03", false, rf, true);
    EXPECT_TRUE(Holds(allowed, "<Ref>RF18539007547034</Ref>"));
    const std::string refused = Build("001.003.03", false, rf, false);
    EXPECT_TRUE(Holds(refused, "<Ustrd>RF18539007547034</Ustrd>"));
}

TEST_F(PainContentTest, ReadingJoinsPurposeAndReferenceAndTakesBlockCreditor)
{
    // Built with the document classes instead of the creator, because the creator writes one block
    // and takes all block data from the first order. Two blocks of two payments give the orders 1
    // to 4; order 4 is the second payment of the second block.
    sepatest::Doc<sepatest::Pain008_003_02> doc;
    sepatest::Fill<sepatest::Pain008_003_02>(doc.root, {.blocks = 2, .transactions = 2});
    // The first payment also gets a reference after its text.
    auto* first = doc.root->GetCstmrDrctDbtInitn()->GetPmtInf(1)->GetDrctDbtTxInf(1);
    first->GetRmtInf()->GetStrd()->GetCdtrRefInf()->GetRef()->SetValueCString("RF18539007547034");
    const std::string bytes = doc.Bytes();
    Block back("pain.008.003.02");
    back.data.fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    back.data.ReadPainDocument();
    ASSERT_EQ(back.data.GetAuftragsList().GetCount(), 4);
    const auto& a = dynamic_cast<const CHBCIInternSepaLastschrift&>(*back.data.GetSepaAuftragAt(1));
    // Text and reference are joined in this order with a single space between them.
    EXPECT_EQ(T(a.GetVerwendungszweck()), "Rechnung Nr. 0 RF18539007547034");
    EXPECT_EQ(T(a.fGlaeubigerId.GetValue()), "DE98ZZZ09999999999");
    const auto& d = dynamic_cast<const CHBCIInternSepaLastschrift&>(*back.data.GetSepaAuftragAt(4));
    EXPECT_EQ(T(d.fEigenkonto.GetIBAN()), sepatest::kIbans[1]);
    EXPECT_EQ(d.fSequenceType.GetValue(), 2);
    EXPECT_EQ(d.fLastschriftArt, 2);
}

TEST_F(PainContentTest, WrongFamilyFailsWith100)
{
    Block block("pain.008.001.02");
    block.Add(NewTransfer(Payment()));
    // FAIL returns from the test function, so the handler is reached only by an exception, and the
    // last check only after error 100 was examined. That check makes sure no half-built document
    // stays in the block.
    try {
        block.data.CreatePainDocument();
        FAIL();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }
    EXPECT_EQ(block.data.GetPainDocument(), nullptr);
}

// ---- the data block

TEST_F(PainContentTest, BlockWithoutOrdersOrCreatorWritesNothing)
{
    // An existing creator with an empty order list clears the old message.
    Block empty("pain.001.001.03");
    empty.data.fPainMessage.SetData("old", 3);
    empty.data.CreatePainDocument();
    EXPECT_TRUE(empty.Message().empty());
    EXPECT_EQ(empty.data.GetPainDocument(), nullptr);

    // Without a creator for the descriptor, writing leaves the old message alone and reading
    // leaves the order list alone. The first descriptor is another kind of message, the second a
    // pain version without a creator.
    for (const char* descriptor : {"camt.052.001.02", "pain.001.001.09"}) {
        Block none(descriptor);
        none.Add(NewTransfer(Payment()));
        none.data.fPainMessage.SetData("old", 3);
        none.data.CreatePainDocument();
        EXPECT_EQ(none.Message(), "old") << descriptor;
        none.data.ReadPainDocument();
        EXPECT_EQ(none.data.GetAuftragsList().GetCount(), 1) << descriptor;
    }
}

// The sum is 10.50 + 0.25 = 10.75. The order without an amount adds nothing to it, but it still
// counts as the third transaction and is written with 0.0.
TEST_F(PainContentTest, ControlSumLeavesUnsetAmountsOut)
{
    Block block("pain.001.001.03");
    Payment a;
    a.amount = 10.50;
    Payment b;
    b.amount = 0.25;
    Payment c;
    c.withAmount = false;
    for (const Payment& p : {a, b, c})
        block.Add(NewTransfer(p));
    EXPECT_DOUBLE_EQ(block.data.GetKontrollsumme(), 10.75);
    block.data.CreatePainDocument();
    EXPECT_TRUE(Holds(block.Message(), "<NbOfTxs>3</NbOfTxs>"));
    EXPECT_TRUE(Holds(block.Message(), "<InstdAmt Ccy=\"EUR\">0.0</InstdAmt>"));
}

TEST_F(PainContentTest, ReferenceIsAskedUntilTheHostGivesOne)
{
    FakeHBCIHostScope<SepaHost> scope;
    scope.host.reference = "";
    Block block("pain.001.001.03");
    block.data.fSepaReferenz = CStr255_AC();
    EXPECT_TRUE(block.data.GetMsgId().IsEmpty());
    EXPECT_TRUE(block.data.GetPmtInfId().IsEmpty());
    // An empty answer is not stored, so each of the two getters asked the host. Once the host
    // answers REF-7, the first getter stores it and the second uses the stored value, which makes
    // three requests and not four.
    EXPECT_EQ(scope.host.referenceRequests, 2);
    scope.host.reference = "REF-7";
    EXPECT_EQ(T(block.data.GetMsgId()), "REF-7");
    EXPECT_EQ(T(block.data.GetPmtInfId()), "REF-7");
    EXPECT_EQ(scope.host.referenceRequests, 3);
    // A copy starts without a reference and does not reuse the one of the block it came from.
    CHBCISepaDataWithList copy(block.data, nullptr);
    EXPECT_TRUE(copy.fSepaReferenz.IsEmpty());
}

// The copy takes over the orders, the descriptor and the consent flag, but not the generated
// document, which belongs to the block that created it.
TEST_F(PainContentTest, CopyOfBlockSharesOrdersButNotTheDocument)
{
    Block block("pain.001.001.03", false);
    block.Add(NewTransfer(Payment()));
    block.data.CreatePainDocument();
    CHBCISepaDataWithList copy(block.data, nullptr);
    EXPECT_EQ(copy.GetPainDocument(), nullptr);
    EXPECT_EQ(copy.GetAuftragsList().At(1), block.data.GetAuftragsList().At(1));
    EXPECT_FALSE(copy.fStructuredReferenceAllowed);
    EXPECT_EQ(T(copy.fPainDescriptor.GetValue()), "pain.001.001.03");
}

// ---- version choice

CHBCISepaPainDocumentCreator* CreatorFor(Block& block)
{
    // The caller owns the result, which is null when no creator fits the descriptor.
    return CHBCISepaPainDocumentCreator::NewDocumentCreator(block.data);
}

// True also for classes derived from the asked one, and false for a null pointer.
template <class Creator>
bool Is(const CHBCISepaPainDocumentCreator* creator)
{
    return dynamic_cast<const Creator*>(creator) != nullptr;
}

// ChosenDigits takes the first entry that matches. If one creator class derives from another, the
// derived one has to stand before its base, or the base's digits are reported.
const struct {
    const char* digits;
    bool (*is)(const CHBCISepaPainDocumentCreator*);
} kCreatorClasses[] = {
    {"001.001.02", &Is<CHBCISepaPain_001_001_02_DocumentCreator>},
    {"001.002.02", &Is<CHBCISepaPain_001_002_02_DocumentCreator>},
    {"001.002.03", &Is<CHBCISepaPain_001_002_03_DocumentCreator>},
    {"001.003.03", &Is<CHBCISepaPain_001_003_03_DocumentCreator>},
    {"001.001.03", &Is<CHBCISepaPain_001_001_03_DocumentCreator>},
    {"008.001.01", &Is<CHBCISepaPain_008_001_01_DocumentCreator>},
    {"008.002.01", &Is<CHBCISepaPain_008_002_01_DocumentCreator>},
    {"008.002.02", &Is<CHBCISepaPain_008_002_02_DocumentCreator>},
    {"008.003.02", &Is<CHBCISepaPain_008_003_02_DocumentCreator>},
    {"008.001.02", &Is<CHBCISepaPain_008_001_02_DocumentCreator>},
};

// The digits of the version a creator writes, "" for none.
std::string ChosenDigits(const std::string& descriptor)
{
    // Declared before the creator and therefore destroyed after it, as the creator was made from
    // this block's data.
    Block block(descriptor);
    std::unique_ptr<CHBCISepaPainDocumentCreator> creator(CreatorFor(block));
    if (creator == nullptr)
        return "";
    for (const auto& c : kCreatorClasses)
        if (c.is(creator.get()))
            return c.digits;
    // Marks a creator whose class is absent from the table, to keep it apart from the empty string
    // for no creator.
    return "?";
}

TEST(PainVersionChoice, DescriptorsNameTheirCreator)
{
    EXPECT_EQ(ChosenDigits("urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"), "001.001.03");
    EXPECT_EQ(ChosenDigits("pain.008.003.02.xsd"), "008.003.02");
    EXPECT_EQ(ChosenDigits("sepade.pain.001.001.02.xsd"), "001.001.02");
    EXPECT_EQ(ChosenDigits("urn:swift:xsd:$pain.001.002.02"), "001.002.02");
    EXPECT_EQ(ChosenDigits("urn:sepade:xsd:pain.008.001.01"), "008.001.01");
    EXPECT_EQ(ChosenDigits("pain.008.002.01.xsd"), "008.002.01");
    EXPECT_EQ(ChosenDigits(""), "");
    EXPECT_EQ(ChosenDigits("camt.052.001.02"), "");
    EXPECT_EQ(ChosenDigits("pain.001.001.09"), "");
    // With two versions in one descriptor, the order of the tests inside the choice decides and
    // not the position in the text: 001.002.03 wins in both arrangements.
    EXPECT_EQ(ChosenDigits("x 001.002.03 001.001.03"), "001.002.03");
    EXPECT_EQ(ChosenDigits("x 001.001.03 001.002.03"), "001.002.03");
}

TEST(PainVersionChoice, FormatTestsLookOnlyWithinTheLength)
{
    const char text[] = "pain.001.001.03";
    // The text has exactly 15 characters. With 14 the last digit is cut off, and the test must not
    // look past the given length to find it.
    EXPECT_TRUE(IsPain_001_001_03(text, 15));
    EXPECT_FALSE(IsPain_001_001_03(text, 14));
    EXPECT_FALSE(IsPain_001_001_03(text, 0));
    EXPECT_FALSE(IsPain_001_001_03(nullptr, 15));
    EXPECT_TRUE(IsPain_008_001_01("pain.008.001.01", 15));
}

// The descriptors of the SEPA account parameters (HISPAS) that real banks
// sent: every one that names a version this kernel writes gets that
// creator, every other none.
TEST(PainVersionChoice, RealBankParameters)
{
    const std::string folder = std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        GTEST_SKIP() << "the recorded bank messages in " << folder << " are not there";
    // In these messages a question mark escapes the colon, so the URN arrives with "?:" between
    // its parts. The prefix is optional, so bare names with or without .xsd match too.
    const std::regex descriptor(R"(((urn\?:[a-z0-9?:]*?\$?)|(sepade\.))?pain\.\d{3}\.\d{3}\.\d{2}(\.xsd)?)");
    const std::regex versionDigits(R"(\d{3}\.\d{3}\.\d{2})");
    const std::vector<std::string> written = {"001.001.02", "001.002.02", "001.002.03", "001.003.03", "001.001.03",
                                              "008.001.01", "008.002.01", "008.002.02", "008.003.02", "008.001.02"};
    int seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt")
            continue;
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("HISPAS:");
            if (at == std::string::npos)
                continue;
            // An apostrophe ends the segment. If it is missing, the computed length is huge and
            // substr simply takes the rest of the line.
            const std::string segment = line.substr(at, line.find('\'', at) - at);
            for (std::sregex_iterator it(segment.begin(), segment.end(), descriptor), end; it != end; ++it) {
                std::string text = it->str();
                // Removes the question mark and keeps the colon, so "urn?:iso?:std" becomes
                // "urn:iso:std". The search goes on at the same position, where the colon now
                // stands.
                for (std::size_t q = text.find("?:"); q != std::string::npos; q = text.find("?:", q))
                    text.erase(q, 1);
                std::smatch digits;
                // The match refers to positions inside text, so text must not be changed while
                // digits is in use.
                std::regex_search(text, digits, versionDigits);
                const bool known = std::find(written.begin(), written.end(), digits.str()) != written.end();
                EXPECT_EQ(ChosenDigits(text), known ? digits.str() : "") << text << " in " << name;
                ++seen;
            }
        }
    }
    ::closedir(dir);
    // Fails when no descriptor was found at all, since the loop would otherwise pass without
    // having checked anything.
    EXPECT_GT(seen, 0);
}

// The cases stand on both sides of the change: the 19th still gives 001.003.03 and 008.003.02, the
// 20th gives 001.001.03 and 008.001.02. The caller owns the returned text, which has no parent.
TEST(PainDefaults, SchemaNamesChangeOn20November2016)
{
    const struct {
        int day;
        bool credit;
        const char* name;
    } cases[] = {{19, true, "pain.001.003.03.xsd"}, {19, false, "pain.008.003.02.xsd"},
                 {20, true, "pain.001.001.03.xsd"}, {20, false, "pain.008.001.02.xsd"}};
    for (const auto& c : cases) {
        std::unique_ptr<CHBCIText> text(
            GetDefaultPainSchemaFile(c.credit, DMYLong(static_cast<int16_t>(2016), 11, static_cast<uint8_t>(c.day))));
        EXPECT_EQ(T(text->GetValue()), c.name);
        EXPECT_EQ(text->GetParent(), nullptr);
    }
    std::unique_ptr<CHBCIText> now(GetDefaultPainSchemaFile(true));
    EXPECT_EQ(T(now->GetValue()), "pain.001.001.03.xsd");
}

TEST(PainDefaults, LocalInstrumentCodes)
{
    EXPECT_EQ(T(GetLocalInstrumentCode(1)), "CORE");
    EXPECT_EQ(T(GetLocalInstrumentCode(2)), "B2B");
    EXPECT_EQ(T(GetLocalInstrumentCode(3)), "COR1");
    EXPECT_EQ(T(GetLocalInstrumentCode(0)), "");
    EXPECT_EQ(T(GetLocalInstrumentCode(4)), "");
}

// ---- count and control sum against python3's decimal arithmetic

TEST_F(PainContentTest, CountAndControlSumAgreeWithDecimalArithmetic)
{
    if (std::system("/usr/bin/python3 -c 'import decimal' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not there";
    for (const bool debit : {false, true}) {
        // Spreads the amounts over 0.01 to 1000.00: n = 0 gives 0.01, n = 1 gives 79.20, n = 13
        // gives 29.48. Most have no exact binary form, so a control sum that lets rounding errors
        // through would differ from the decimal sum.
        const auto payments = Several(1000, [](Payment& p, int n) { p.amount = 0.01 * ((n * 7919) % 100000) + 0.01; });
        const std::string bytes = Build(debit ? "008.001.02" : "001.001.03", debit, payments);
        testfiles::TempFolder folder;
        const std::string path = folder.File("doc.xml");
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before python opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        const std::string script = folder.File("sum.py");
        // Takes the namespace from the root element, so the same script serves both families. The
        // count and the sum are checked in the group header and in the payment block, each against
        // the InstdAmt elements.
        std::ofstream(script) << "import sys, decimal, xml.etree.ElementTree as ET\n"
                                 "root = ET.parse(sys.argv[1]).getroot()\n"
                                 "ns = root.tag.split('}')[0] + '}'\n"
                                 "amounts = [decimal.Decimal(e.text) for e in root.iter(ns + 'InstdAmt')]\n"
                                 "for tag in ('GrpHdr', 'PmtInf'):\n"
                                 "    block = next(root.iter(ns + tag))\n"
                                 "    assert int(block.find(ns + 'NbOfTxs').text) == len(amounts), tag\n"
                                 "    assert decimal.Decimal(block.find(ns + 'CtrlSum').text) == sum(amounts), tag\n"
                                 "print(len(amounts))\n";
        const auto result = xmltest::RunCommand("/usr/bin/python3 " + script + " " + path);
        EXPECT_EQ(result.status, 0) << result.output;
        // The count is printed last, so this output shows that the script ran to its end and saw
        // all 1000 payments.
        EXPECT_EQ(result.output, "1000\n");
    }
}

} // namespace

}  // namespace UHBCISepaPainDocumentCreator_test
