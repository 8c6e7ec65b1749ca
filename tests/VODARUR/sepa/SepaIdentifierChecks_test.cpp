// The application's SEPA text and identifier checks: the slash rules as a
// table, every printable character of the kernel's character set judged
// alike by our checks and by xmllint with the pain.008.003.02 schema (from
// ../shared/data/xsd, read in place), and creditor identifiers made by
// python3-stdnum (stdnum.eu.at_02) with their mutants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISepaIdentifierChecks.h"
#include "HBCIKernelWiringTestSupport.h"
#include "SepaPainTestTools.h"
#include "UHBCISepaAuftrag.h"

namespace SepaIdentifierChecks_test {

namespace {

// Takes the bytes as they are, in the kernel's character set and not in UTF-8, which is why the
// umlaut case and the character loop can pass single bytes above 0x7F.
CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

// The three numbers are the expected verdicts, 1 for accepted and 0 for refused, for the same text
// used as an identification, as a reference and as a creditor id.
struct IdCase {
    const char* name;
    std::string text;
    int32_t identification;
    int32_t reference;
    int32_t creditorId;
};

// The rows pin down the borders between the checks. Slashes are free in an identification, but a
// reference may not start or end with one or hold two in a row: "A/B/C" passes, "AB//C" does not.
// Length 35 is the last accepted, 36 the first refused. The empty text passes all three checks.
const std::vector<IdCase> kIdCases = {
    {"empty", "", 1, 1, 1},
    {"single_slash", "/", 1, 0, 0},
    {"letter_slash_letter", "A/B", 1, 1, 0},
    {"two_slashes_inside", "AB//C", 1, 0, 0},
    {"leading_slash", "/AB", 1, 0, 0},
    {"trailing_slash", "AB/", 1, 0, 0},
    {"slashes_apart", "A/B/C", 1, 1, 0},
    {"length_35", std::string(35, 'A'), 1, 1, 0},
    {"length_36", std::string(36, 'A'), 0, 0, 0},
    {"umlaut", "M\x8A" "NNER", 0, 0, 0},
    {"pipe", "A|B", 1, 1, 0},
    {"backslash", "A\\B", 0, 0, 0},
    {"creditor_id", "DE98ZZZ09999999999", 1, 1, 1},
    {"creditor_id_with_pipe", "DE98ZZZ|9999999999", 1, 1, 1},
    {"creditor_id_with_backslash", "DE98ZZZ\\9999999999", 0, 0, 0},
    {"creditor_id_digit_first", "1E98ZZZ09999999999", 1, 1, 0},
    {"creditor_id_blank", "DE98ZZZ 9999999999", 1, 1, 0},
    {"creditor_id_too_short", "DE98ZZZ", 1, 1, 0},
    {"creditor_id_36", "DE98ZZZ" + std::string(29, '9'), 0, 0, 0},
};

// The parameter is an index into kIdCases, which also supplies the test's name.
class SepaIdentifierEntries : public testing::TestWithParam<std::size_t> {};

TEST_P(SepaIdentifierEntries, VerdictsAgreeWithTheProtocolLayersChecks)
{
    const IdCase& c = kIdCases[GetParam()];
    const CStr255_AC text = S(c.text);
    // The argument type picks the overload: Pascal() leads to the checks that return a number, the
    // CStr255_AC object to the protocol layer's. Both must give the row's verdict, so a rule
    // changed on one side alone fails here.
    EXPECT_EQ(IsValidSepaIdentification(text.Pascal()), c.identification);
    EXPECT_EQ(IsValidSepaReference(text.Pascal()), c.reference);
    EXPECT_EQ(IsValidSepaCreditorId(text.Pascal()), c.creditorId);
    // The statement reader below checks with the protocol layer's copy.
    EXPECT_EQ(IsValidSepaIdentification(text) ? 1 : 0, c.identification);
    EXPECT_EQ(IsValidSepaReference(text) ? 1 : 0, c.reference);
    EXPECT_EQ(IsValidSepaCreditorId(text) ? 1 : 0, c.creditorId);
}

INSTANTIATE_TEST_SUITE_P(Texts, SepaIdentifierEntries, testing::Range<std::size_t>(0, kIdCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The names must be unique and free of blanks and hyphens, as gtest
                             // demands of parameter names.
                             return std::string(kIdCases[info.param].name);
                         });

// ---- xmllint as the judge

constexpr const char* kJudgeVersion = "008.003.02";

// A small valid pain.008.003.02 document with the message id and the
// creditor id in place of the marks.
const char* const kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.008.003.02">
<CstmrDrctDbtInitn>
<GrpHdr><MsgId>@ID@</MsgId><CreDtTm>2026-01-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><InitgPty><Nm>A</Nm></InitgPty></GrpHdr>
<PmtInf><PmtInfId>P1</PmtInfId><PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl><LclInstrm><Cd>CORE</Cd></LclInstrm><SeqTp>FRST</SeqTp></PmtTpInf>
<ReqdColltnDt>2026-01-10</ReqdColltnDt><Cdtr><Nm>C</Nm></Cdtr><CdtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></CdtrAgt>
<CdtrSchmeId><Id><PrvtId><Othr><Id>@CI@</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>
<DrctDbtTxInf><PmtId><EndToEndId>E</EndToEndId></PmtId><InstdAmt Ccy="EUR">1.00</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>M</MndtId><DtOfSgntr>2025-01-01</DtOfSgntr></MndtRltdInf></DrctDbtTx>
<DbtrAgt><FinInstnId><BIC>INGDDEFFXXX</BIC></FinInstnId></DbtrAgt><Dbtr><Nm>D</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02500105170137075030</IBAN></Id></DbtrAcct></DrctDbtTxInf>
</PmtInf></CstmrDrctDbtInitn></Document>
)";

// Works in one pass over the input, so the ampersand of an inserted entity is never escaped again:
// "<" becomes "&lt;" and not "&amp;lt;". Quotes can stay, since the marks stand in element content
// and not in attributes.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Both texts must already be UTF-8, the encoding the template declares; only the XML escaping
// happens here.
std::string Filled(const std::string& id, const std::string& creditorId)
{
    std::string document = kTemplate;
    sepatest::ReplaceAll(document, "@ID@", XmlEscaped(id));
    sepatest::ReplaceAll(document, "@CI@", XmlEscaped(creditorId));
    return document;
}

// xmllint's verdict on each document, in one run over all of them.
std::vector<bool> XmlLintVerdicts(const std::vector<std::string>& documents)
{
    // The folder object has to live until xmllint has run, because the command refers to files
    // inside it.
    testfiles::TempFolder folder;
    std::string command = std::string(xmltest::kXmlLint) + " --noout --schema " + sepatest::SchemaPath(kJudgeVersion);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string path = folder.File("d" + std::to_string(i) + ".xml");
        testfiles::WriteFile(path, testfiles::Bytes(documents[i].begin(), documents[i].end()));
        command += " " + path;
    }
    // The exit status is of no use here, as a single refused document already makes it non-zero.
    // Each verdict comes from the line "path validates" instead, and a document without such a
    // line counts as refused.
    const xmltest::CommandResult result = xmltest::RunCommand(command);
    std::vector<bool> verdicts;
    for (std::size_t i = 0; i < documents.size(); ++i)
        verdicts.push_back(result.output.find(folder.File("d" + std::to_string(i) + ".xml") + " validates") !=
                           std::string::npos);
    return verdicts;
}

// Puts each character once into an identification and once into a creditor id, then compares our
// verdicts with xmllint's. That makes 223 characters (0x20 to 0xFF without 0x7F) and 446
// documents.
TEST(SepaIdentifierJudge, EveryPrintableCharacterAsTheSchemaSays)
{
    SKIP_WITHOUT_SCHEMA(kJudgeVersion);
    struct Probe {
        int character;
        bool identification; // else as the creditor id
        bool ours;
    };
    std::vector<Probe> probes;
    std::vector<std::string> documents;
    // The counter is an int, since a char could not pass 0xFF to end the loop.
    for (int c = 0x20; c <= 0xFF; ++c) {
        if (c == 0x7F)
            continue;
        const std::string one(1, static_cast<char>(c));
        // The character stands between two letters, so that it alone is judged and not its place
        // at an edge.
        const CStr255_AC id = S("A" + one + "B");
        const CStr255_AC creditorId = S("DE98ZZZ" + one + "99");
        // The checks see the kernel's bytes, the schema sees UTF-8; converting the same string
        // keeps both judging the same character.
        const std::string idUtf8 = CStr255_AC::ToUTF8StdString(id.Pascal());
        const std::string creditorUtf8 = CStr255_AC::ToUTF8StdString(creditorId.Pascal());
        probes.push_back({c, true, IsValidSepaIdentification(id.Pascal()) == 1});
        // The field not being probed gets a valid value, so a refusal can only come from the
        // probed one. Probes and documents must be added in step, because they are matched by
        // index below.
        documents.push_back(Filled(idUtf8, "DE98ZZZ09999999999"));
        probes.push_back({c, false, IsValidSepaCreditorId(creditorId.Pascal()) == 1});
        documents.push_back(Filled("ID1", creditorUtf8));
    }
    const std::vector<bool> verdicts = XmlLintVerdicts(documents);
    // Each character adds two entries, the identification first, so 'A' (0x41) is found at 2 * 33
    // = 66. This holds because the skipped 0x7F comes later. If this document is refused, the
    // template or the xmllint call is broken and the other verdicts mean nothing.
    ASSERT_TRUE(verdicts.at(2 * ('A' - 0x20))) << "the plain document must validate";
    int accepted = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(probes[i].ours, verdicts[i]) << (probes[i].identification ? "identification" : "creditor id")
                                               << " with character 0x" << std::hex << probes[i].character;
        accepted += verdicts[i] ? 1 : 0;
    }
    // Agreement alone would also be reached if both sides refused nearly everything; this demands
    // a fair number of accepted documents.
    EXPECT_GT(accepted, 100);
}

// ---- creditor identifiers from python3-stdnum

TEST(SepaIdentifierJudge, CreditorIdsMadeByStdnum)
{
    const char* const python = "/usr/bin/python3";
    // The import is tried first in a run of its own, so a missing module skips the test, while an
    // error in the script below fails it.
    if (std::system((std::string(python) + " -c 'import stdnum.eu.at_02' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-stdnum (stdnum.eu.at_02) not available";
    // Each line: kind, id, stdnum's verdict. Ids are made with the right
    // check digits, then mutated in ways stdnum does not clean away.
    const char* const script = R"(
from stdnum.eu import at_02
bodies = [('DE', 'ZZZ', '09999999999'), ('AT', 'ZZZ', '00000012345'), ('NL', 'ZZZ', '123456780000'),
          ('FR', 'ABC', '123456'), ('IT', 'XYZ', '1234567890123456789012345'), ('BE', 'ZZZ', '0123456789')]
for country, business, national in bodies:
    made = country + at_02.calc_check_digits(country + '00' + business + national) + business + national
    rows = [('made', made)]
    wrong = made[:2] + ('%02d' % ((int(made[2:4]) + 1) % 100)) + made[4:]
    rows.append(('check', wrong))
    rows.append(('letters', 'D1' + made[2:]))
    rows.append(('digit_first', '1' + made[1:]))
    rows.append(('short', made[:7]))
    rows.append(('underscore', made[:8] + '_' + made[9:]))
    for kind, text in rows:
        # stdnum judges the compact form; only ids it leaves alone compare.
        assert at_02.compact(text) == text, text
        print(kind, text, 1 if at_02.is_valid(text) else 0)
)";
    // The quoted PYEOF marker stops the shell from expanding anything in the script, and the
    // here-document lets its single quotes through unharmed.
    const xmltest::CommandResult result =
        xmltest::RunCommand(std::string(python) + " -c \"$(cat <<'PYEOF'\n" + script + "\nPYEOF\n)\"");
    // Also catches the script's own assert, which ends Python with a non-zero status when stdnum
    // would alter an id before judging it.
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string kind;
    std::string id;
    int stdnumVerdict = 0;
    int rows = 0;
    // Reading stops at the end or at the first line that is not kind, id and number; the row count
    // after the loop reveals an early stop.
    while (lines >> kind >> id >> stdnumVerdict) {
        ++rows;
        const int32_t ours = IsValidSepaCreditorId(S(id).Pascal());
        // These ids have their check digits raised by one, modulo 100, so 98 becomes 99 and 99
        // becomes 00, while the form stays right.
        if (kind == "check") {
            // Ours does not test the check digits; stdnum refuses them.
            EXPECT_EQ(ours, 1) << id;
            EXPECT_EQ(stdnumVerdict, 0) << id;
        } else {
            EXPECT_EQ(ours, stdnumVerdict) << kind << " " << id;
        }
    }
    // Six bodies with six rows each: the made id and five mutants.
    EXPECT_EQ(rows, 36) << result.output;
}

// ---- the text conversion

TEST(SepaTextConversion, OneLineOfTheSepaSetAndUnchangedWithoutKernel)
{
    // Holds a line break, brackets outside the SEPA set and trailing blanks, so one text shows
    // each kind of change.
    CStr255_AC text = S("Miete\rJuni [2026]  ");
    HBCIConvertToSepaText(text.Pascal());
    EXPECT_EQ(std::string(text.View()), "Miete\rJuni [2026]  ") << "no kernel: the user's text stays";
    {
        // The kernel is wired for this block only; the same unchanged text is converted again, now
        // with effect.
        hbcitest::KernelWiringScope wiring;
        HBCIConvertToSepaText(text.Pascal());
    }
    EXPECT_EQ(std::string(text.View()), "Miete Juni 2026");
    // A null pointer must be accepted; the test passes if the call returns.
    HBCIConvertToSepaText(nullptr);
}

} // namespace

}  // namespace SepaIdentifierChecks_test
