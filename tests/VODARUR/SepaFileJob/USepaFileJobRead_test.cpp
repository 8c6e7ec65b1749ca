// The SEPA-file job's reading: pain files written by an independent python
// writer and accepted by the official schemas come back order by order with
// what the table gave them; camt samples from outside give one list per
// report; unknown files, wrong kinds and indexes are refused; the check text
// of an invalid file is handed over in parts; an outside entity in a file is
// never read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PainFilesPython.h"
#include "PythonScripts.h"
#include "SepaFileCamtTools.h"
#include "USepaFileJob.h"

namespace USepaFileJobRead_test {

namespace {

// The path has no trailing slash, so callers add their own, as in "/xsd" or "/camt".
std::string SharedData()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR);
}

// Only the schema of pain.001.001.03 is probed and stands for the whole set. A folder that holds
// this one but lacks the schemas for the table's other versions does not make the tests skip.
bool HaveSchemas()
{
    std::ifstream probe(SharedData() + "/xsd/pain.001.001.03.xsd");
    return probe.good();
}

// Turns a Pascal string into a std::string: the first byte is the length, the text follows without
// needing a terminating zero. One length byte allows at most 255 characters, which is why the
// tests hand out buffers of 256 bytes. A zeroed buffer comes back as the empty string, so an
// output nobody filled fails the comparison with any non-empty text.
std::string Short(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text) + 1, text[0]);
}

// The year sits above bit 16, the month in bits 8 to 15 and the day in the lowest byte: 2024-03-04
// becomes 0x07E80304. Packed dates therefore compare in calendar order, and no real date packs to
// 0, which the transfer rows use as "no mandate date".
constexpr int32_t Packed(int year, int month, int day)
{
    return (year << 16) | (month << 8) | day;
}

// The table the python writer turns into files.
const char* const kTable = R"({"files": [
 {"name": "ct-new.xml", "version": "pain.001.001.03", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-04",
    "orders": [
     {"amount": "12.34", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Max Muster",
      "purpose": "Rechnung 4711", "e2e": "E2E-1"},
     {"amount": "1000.00", "iban": "DE02300209000106531065", "bic": "CMCIDEDD", "name": "Hans Meier",
      "purpose": "Miete Maerz", "e2e": "E2E-2"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-05",
    "urgent": true, "orders": [
     {"amount": "0.01", "iban": "DE02500105170137075030", "bic": "INGDDEFFXXX", "name": "Eil Empfaenger",
      "purpose": "Eilig", "e2e": "E2E-3"}]}]},
 {"name": "ct-old.xml", "version": "pain.001.003.03", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-04-01",
    "orders": [
     {"amount": "99.99", "iban": "DE02100500000054540402", "bic": "BELADEBEXXX", "name": "Anna Schmidt",
      "purpose": "Geschenk", "e2e": "NOTPROVIDED"}]}]},
 {"name": "dd.xml", "version": "pain.008.003.02", "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-02",
    "seq": "FRST", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "10.00", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Mitglied Eins",
      "purpose": "Beitrag 1", "e2e": "DD-1", "mandate": "M-1", "mandateDate": "2023-01-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-03",
    "seq": "RCUR", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "20.00", "iban": "DE02300209000106531065", "bic": "CMCIDEDD", "name": "Mitglied Zwei",
      "purpose": "Beitrag 2", "e2e": "DD-2", "mandate": "M-2", "mandateDate": "2023-02-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-04",
    "seq": "FNAL", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "30.00", "iban": "DE02500105170137075030", "bic": "INGDDEFFXXX", "name": "Mitglied Drei",
      "purpose": "Beitrag 3", "e2e": "DD-3", "mandate": "M-3", "mandateDate": "2023-03-15"}]},
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Verein eV", "date": "2024-05-05",
    "seq": "OOFF", "creditor": "DE98ZZZ09999999999", "orders": [
     {"amount": "40.00", "iban": "DE02100500000054540402", "bic": "BELADEBEXXX", "name": "Einmal Zahler",
      "purpose": "Einmalig", "e2e": "DD-4", "mandate": "M-4", "mandateDate": "2023-04-15"}]}]},
 {"name": "ct-invalid.xml", "version": "pain.001.001.03", "invalid": true, "blocks": [
   {"iban": "DE02120300000000202051", "bic": "BYLADEM1001", "name": "Erika Mustermann", "date": "2024-03-04",
    "orders": [
     {"amount": "5.00", "iban": "DE02100100109307118603", "bic": "PBNKDEFFXXX", "name": "Max Muster",
      "purpose": "Ungueltig", "e2e": "E2E-9"}]}]}
]})";

// What one order of the table must look like when it is read back. Values that the table holds
// once per block, such as the date, the urgent flag and the sequence, are repeated here for each
// order, because the job hands out orders and not blocks.
struct Expected {
    std::string file;
    // Counts from 1 through the whole file, across its blocks: the urgent order of ct-new.xml is
    // the first of its second block and still has index 3.
    int index;
    double amount;
    std::string iban, bic, name, purpose, e2e;
    int32_t date;
    int urgent;          // transfers
    // The table's "seq" words as numbers: FRST is 1, RCUR 2, FNAL 3 and OOFF 4.
    int16_t sequence;    // debits (0 for transfers)
    std::string mandate;
    int32_t mandateDate;
};

// Kept in step with kTable by hand: a changed amount, name or date there needs the same change
// here. An order without a row would go unchecked except for the file's order count.
// ct-invalid.xml has no rows because its test looks at the findings and not at the order's fields.
const std::vector<Expected> kExpected = {
    {"ct-new.xml", 1, 12.34, "DE02100100109307118603", "PBNKDEFFXXX", "Max Muster", "Rechnung 4711", "E2E-1",
     Packed(2024, 3, 4), 0, 0, "", 0},
    {"ct-new.xml", 2, 1000.00, "DE02300209000106531065", "CMCIDEDD", "Hans Meier", "Miete Maerz", "E2E-2",
     Packed(2024, 3, 4), 0, 0, "", 0},
    {"ct-new.xml", 3, 0.01, "DE02500105170137075030", "INGDDEFFXXX", "Eil Empfaenger", "Eilig", "E2E-3",
     Packed(2024, 3, 5), 1, 0, "", 0},
    {"ct-old.xml", 1, 99.99, "DE02100500000054540402", "BELADEBEXXX", "Anna Schmidt", "Geschenk", "NOTPROVIDED",
     Packed(2024, 4, 1), 0, 0, "", 0},
    {"dd.xml", 1, 10.00, "DE02100100109307118603", "PBNKDEFFXXX", "Mitglied Eins", "Beitrag 1", "DD-1",
     Packed(2024, 5, 2), 0, 1, "M-1", Packed(2023, 1, 15)},
    {"dd.xml", 2, 20.00, "DE02300209000106531065", "CMCIDEDD", "Mitglied Zwei", "Beitrag 2", "DD-2",
     Packed(2024, 5, 3), 0, 2, "M-2", Packed(2023, 2, 15)},
    {"dd.xml", 3, 30.00, "DE02500105170137075030", "INGDDEFFXXX", "Mitglied Drei", "Beitrag 3", "DD-3",
     Packed(2024, 5, 4), 0, 3, "M-3", Packed(2023, 3, 15)},
    {"dd.xml", 4, 40.00, "DE02100500000054540402", "BELADEBEXXX", "Einmal Zahler", "Einmalig", "DD-4",
     Packed(2024, 5, 5), 0, 4, "M-4", Packed(2023, 4, 15)},
};

// Gives each test an opened kernel, a folder of its own and one new job. The job keeps the result
// of its latest ReadFile, and the getters and the check text answer from that, so a test must
// query a file before it reads the next one.
class SepaFileJobRead : public sepafilecamt::OpenedKernelTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // asked for here before a job is created in a kernel that may not be open.
        OpenedKernelTest::SetUp();
        if (HasFatalFailure())
            return;
        fJob = HBCINewSepaFileJob();
        ASSERT_NE(fJob, nullptr);
    }
    // Writes the table's files; the validity python's xmllint found per file.
    std::map<std::string, std::string> WriteTable()
    {
        std::string table = kTable;
        // Position 1 is just behind the opening brace, so the two paths become the first members
        // of the JSON object and the trailing comma joins them to "files". The table must
        // therefore start with "{", and the paths go in unescaped, so they must hold no quote or
        // backslash.
        table.insert(1, "\"folder\": \"" + fFolder.Path() + "\", \"xsd\": \"" + SharedData() + "/xsd\",");
        std::map<std::string, std::string> verdicts;
        std::istringstream lines(RunPythonScript(kPainFilesPython, table));
        std::string name, verdict;
        // Name and verdict are split at white space, so file names in the table must not contain
        // any. If the script prints nothing, the map stays empty and the callers notice the
        // missing names.
        while (lines >> name >> verdict)
            verdicts[name] = verdict;
        return verdicts;
    }
    void WriteFile(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of this statement, so the file is complete before a test reads it.
        std::ofstream(fFolder.File(name), std::ios::binary) << text;
    }
    // The start values are ones no test expects, so an output that the call leaves untouched shows
    // up as a failure instead of passing for a real 0 or 1.
    struct Read {
        int32_t result = 0, count = -1;
        uint8_t valid = 9;
        int16_t kind = -1;
    };
    // Takes a name inside the test's folder, so files from elsewhere must first be copied there
    // with WriteFile.
    Read ReadFile(const std::string& name)
    {
        Read read;
        read.result = HBCISepaFileReadFile(fJob, fFolder.File(name).c_str(), &read.count, &read.valid, &read.kind);
        return read;
    }

    CHBCIJob* fJob = nullptr;
};

TEST_F(SepaFileJobRead, PainFilesGiveBackEveryOrderOfTheTable)
{
    if (!HaveSchemas())
        GTEST_SKIP() << "no official schemas in " << SharedData() << "/xsd";
    const auto verdicts = WriteTable();
    // Fatal, since the at() calls below would throw on a missing name.
    ASSERT_EQ(verdicts.size(), 4u) << "the python writer failed";
    EXPECT_EQ(verdicts.at("ct-new.xml"), "valid");
    EXPECT_EQ(verdicts.at("ct-old.xml"), "valid");
    EXPECT_EQ(verdicts.at("dd.xml"), "valid");
    EXPECT_EQ(verdicts.at("ct-invalid.xml"), "invalid");

    // Order count and kind per file; kind 1 stands for transfers and 2 for debits. It also decides
    // below which getter is asked.
    const std::map<std::string, std::pair<int32_t, int16_t>> shape = {
        {"ct-new.xml", {3, 1}}, {"ct-old.xml", {1, 1}}, {"dd.xml", {4, 2}}};
    for (const auto& [file, countKind] : shape) {
        SCOPED_TRACE(file);
        const Read read = ReadFile(file);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.count, countKind.first);
        EXPECT_EQ(read.kind, countKind.second);
        EXPECT_EQ(read.valid, 1);
        for (const Expected& e : kExpected) {
            if (e.file != file)
                continue;
            SCOPED_TRACE(e.index);
            HBCISepaKontoverbindungRecord konto{};
            // Zeroed for every order, so that a text left over from the previous order cannot pass
            // for this one.
            unsigned char own[256]{}, iban[256]{}, bic[256]{}, name[256]{}, currency[256]{}, purpose[256]{},
                e2e[256]{}, code[256]{}, mandate[256]{}, creditor[256]{}, a1[256]{}, a2[256]{}, land[256]{};
            double amount = 0;
            int32_t date = 0, mandateDate = 0;
            if (countKind.second == 1) {
                uint8_t urgent = 9;
                ASSERT_EQ(HBCISepaFileGetUeberweisung(fJob, e.index, &konto, own, iban, bic, name, &amount, currency,
                                                      purpose, e2e, code, &date, &urgent),
                          0);
                EXPECT_EQ(urgent, e.urgent);
                // A transfer is no debit.
                EXPECT_EQ(HBCISepaFileGetLastschrift(fJob, e.index, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                          -32511);
                EXPECT_EQ(Short(own), "Erika Mustermann");
            } else {
                int16_t art = 0, sequence = 0;
                ASSERT_EQ(HBCISepaFileGetLastschrift(fJob, e.index, &konto, own, iban, bic, name, &amount, currency,
                                                     purpose, e2e, code, &date, mandate, &mandateDate, &art,
                                                     &sequence, creditor, a1, a2, land),
                          0);
                EXPECT_EQ(sequence, e.sequence);
                EXPECT_EQ(Short(mandate), e.mandate);
                EXPECT_EQ(mandateDate, e.mandateDate);
                EXPECT_EQ(Short(creditor), "DE98ZZZ09999999999");
                // The table has no entry for this value; all four debits are expected to give 1.
                EXPECT_EQ(art, 1);
                EXPECT_EQ(Short(own), "Verein eV");
            }
            EXPECT_DOUBLE_EQ(amount, e.amount);
            EXPECT_EQ(Short(iban), e.iban);
            EXPECT_EQ(Short(bic), e.bic);
            EXPECT_EQ(Short(name), e.name);
            EXPECT_EQ(Short(purpose), e.purpose);
            EXPECT_EQ(Short(e2e), e.e2e);
            EXPECT_EQ(Short(currency), "EUR");
            EXPECT_EQ(date, e.date);
            // The own account comes from the block around the order and is the same in every block
            // of the table.
            EXPECT_EQ(Short(konto.iban), "DE02120300000000202051");
            EXPECT_EQ(Short(konto.bic), "BYLADEM1001");
        }
        // Outside the orders.
        EXPECT_EQ(HBCISepaFileGetUeberweisung(fJob, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr),
                  -32511);
        EXPECT_EQ(HBCISepaFileGetUeberweisung(fJob, countKind.first + 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  -32511);
    }
}

// Reading and validity are separate answers: the file breaks its schema, yet the call succeeds,
// its one order is counted and only the valid flag is 0.
TEST_F(SepaFileJobRead, AnInvalidPainFileIsReadWithItsFindingsInParts)
{
    if (!HaveSchemas())
        GTEST_SKIP() << "no official schemas in " << SharedData() << "/xsd";
    ASSERT_EQ(WriteTable().at("ct-invalid.xml"), "invalid");
    const Read read = ReadFile("ct-invalid.xml");
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(read.kind, 1);
    EXPECT_EQ(read.valid, 0);

    uint32_t full = 0;
    // Without a buffer the call only reports the full length, which sizes the buffer for the
    // second call.
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, nullptr, 0, &full), 0);
    // More than 4 bytes are needed so that the 4-byte buffer further down really cuts the text
    // short.
    ASSERT_GT(full, 4u);
    std::string whole(full, '\0');
    uint32_t again = 0;
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, reinterpret_cast<unsigned char*>(whole.data()), full, &again), 0);
    EXPECT_EQ(again, full);
    // The finding has to name the element at fault, not just say that the file is invalid.
    EXPECT_NE(whole.find("MsgId"), std::string::npos) << whole;
    EXPECT_EQ(whole.find('\n'), std::string::npos) << "lines end in carriage returns";

    // A short buffer takes only its length, with nothing written beyond it.
    std::string part(8, '#');
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, reinterpret_cast<unsigned char*>(part.data()), 4, &again), 0);
    // The reported length is that of the whole text even when only 4 bytes were copied, so a
    // caller can tell that something is left.
    EXPECT_EQ(again, full);
    EXPECT_EQ(part.substr(0, 4), whole.substr(0, 4));
    // The untouched marks also show that no terminating zero is added behind the copied part.
    EXPECT_EQ(part.substr(4), "####");

    // A valid file read next leaves no findings behind.
    ASSERT_EQ(ReadFile("ct-old.xml").valid, 1);
    // The job is the same one that held the findings, so a length of 0 shows that each read
    // replaces the earlier check text.
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, nullptr, 0, &full), 0);
    EXPECT_EQ(full, 0u);
}

TEST_F(SepaFileJobRead, CamtSamplesGiveOneListPerReport)
{
    const std::string folder = SharedData() + "/camt";
    const std::vector<std::string> samples = {"hbci4java-test-camt-parse-05200102.xml", "genkgo-camt052.v2.xml",
                                              "hbci4java-test-camt-ruecklastschrift.xml"};
    for (const std::string& sample : samples) {
        SCOPED_TRACE(sample);
        std::ifstream in(folder + "/" + sample, std::ios::binary);
        // Skipping leaves the whole test, so one absent sample also leaves out those after it in
        // the list.
        if (!in)
            GTEST_SKIP() << "no outside camt samples in " << folder;
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        int reports = 0;
        // Counts the reports in the raw text, independently of the job's own parser. It finds only
        // the plain tag, without prefix or attributes, so a new sample has to write its reports
        // that way.
        for (size_t at = bytes.find("<Rpt>"); at != std::string::npos; at = bytes.find("<Rpt>", at + 1))
            ++reports;
        WriteFile(sample, bytes);
        const Read read = ReadFile(sample);
        ASSERT_EQ(read.result, 0);
        // Kind 3 marks a camt file, beside 1 and 2 for the pain files.
        EXPECT_EQ(read.kind, 3);
        EXPECT_EQ(read.count, reports);
        int32_t accounts = 0;
        // Asks the job for the lists it built, so the count given by the read and the lists behind
        // it must both match the text.
        ASSERT_EQ(HBCIGetBookingItemAccountCount(fJob, nullptr, 1, &accounts), 0);
        EXPECT_EQ(accounts, reports);
    }
}

TEST_F(SepaFileJobRead, FilesThatAreNoSepaDocumentsAreRefused)
{
    // Three ways to be no SEPA document for this job: no XML at all, no bytes at all, and
    // well-formed XML whose namespace, camt.053, is not among those the job accepts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text.txt", "Dies ist kein XML.\n"},
        {"empty.xml", ""},
        {"other.xml", "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"/>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        WriteFile(name, text);
        const Read read = ReadFile(name);
        // 715 is the answer for a file that was read but not recognised. The outputs must be set
        // to 0 as well and not stay at the start values of Read.
        EXPECT_EQ(read.result, 715);
        EXPECT_EQ(read.count, 0);
        EXPECT_EQ(read.kind, 0);
        EXPECT_EQ(read.valid, 0);
    }
    // A pain file cut off after its root's namespace is a pain file that
    // holds no order; the reader's finding is its check text.
    WriteFile("broken.xml", "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\"");
    const Read broken = ReadFile("broken.xml");
    EXPECT_EQ(broken.result, 0);
    EXPECT_EQ(broken.count, 0);
    EXPECT_EQ(broken.valid, 0);
    uint32_t full = 0;
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, nullptr, 0, &full), 0);
    EXPECT_GT(full, 0u);

    // A file that cannot be opened must give an error other than 715, so that callers can tell it
    // from a file of an unknown kind.
    const Read missing = ReadFile("missing.xml");
    EXPECT_NE(missing.result, 0);
    EXPECT_NE(missing.result, 715);
}

TEST_F(SepaFileJobRead, AnOutsideEntityIsNeverRead)
{
    // The entity below points at this real file, so a parser that resolved it would carry the word
    // into the creditor's name.
    WriteFile("secret.txt", "GEHEIMNIS");
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Document [<!ENTITY x SYSTEM \"file://" +
        fFolder.File("secret.txt") +
        "\">]><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\"><CstmrCdtTrfInitn><GrpHdr>"
        "<MsgId>M</MsgId><CreDtTm>2024-03-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><InitgPty><Nm>A</Nm>"
        "</InitgPty></GrpHdr><PmtInf><PmtInfId>P</PmtInfId><PmtMtd>TRF</PmtMtd><ReqdExctnDt>2024-03-04"
        "</ReqdExctnDt><Dbtr><Nm>A</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></DbtrAcct>"
        "<DbtrAgt><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></DbtrAgt><CdtTrfTxInf><PmtId><EndToEndId>E"
        "</EndToEndId></PmtId><Amt><InstdAmt Ccy=\"EUR\">1.00</InstdAmt></Amt><Cdtr><Nm>&x;</Nm></Cdtr>"
        "<CdtrAcct><Id><IBAN>DE02100100109307118603</IBAN></Id></CdtrAcct></CdtTrfTxInf></PmtInf>"
        "</CstmrCdtTrfInitn></Document>";
    WriteFile("entity.xml", document);
    const Read read = ReadFile("entity.xml");
    // Both outcomes are accepted, refusing the document or reading it without the entity; what
    // counts is that the file's content appears nowhere.
    ASSERT_TRUE(read.result == 0 || read.result == 715) << read.result;
    for (int32_t i = 1; read.result == 0 && i <= read.count; ++i) {
        unsigned char name[256]{};
        // Only the name is asked for, the one field that holds the entity; null is passed for
        // every output not wanted. An order that cannot be fetched is passed over.
        if (HBCISepaFileGetUeberweisung(fJob, i, nullptr, nullptr, nullptr, nullptr, name, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr) == 0)
            EXPECT_EQ(Short(name).find("GEHEIMNIS"), std::string::npos);
    }
    // The check text is searched too, since a parser's message could quote the content it had
    // loaded. This also covers the case where the file was refused and the loop above did not run.
    uint32_t full = 0;
    ASSERT_EQ(HBCISepaFileGetCheckText(fJob, nullptr, 0, &full), 0);
    std::string text(full, '\0');
    HBCISepaFileGetCheckText(fJob, reinterpret_cast<unsigned char*>(text.data()), full, &full);
    EXPECT_EQ(text.find("GEHEIMNIS"), std::string::npos);
}

TEST_F(SepaFileJobRead, OtherHandlesAreRefused)
{
    // Starting from 5 makes visible that the refused call still sets count and kind to 0.
    int32_t count = 5;
    uint8_t valid = 5;
    int16_t kind = 5;
    EXPECT_EQ(HBCISepaFileReadFile(nullptr, "x", &count, &valid, &kind), 100);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(kind, 0);
    uint32_t full = 7;
    // 100 is the answer to a null job from both calls, unlike -32511 below, which means that the
    // job is fine but has no such order.
    EXPECT_EQ(HBCISepaFileGetCheckText(nullptr, nullptr, 0, &full), 100);
    // A job that read nothing has no orders.
    EXPECT_EQ(HBCISepaFileGetUeberweisung(fJob, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr),
              -32511);
}

} // namespace

} // namespace USepaFileJobRead_test
