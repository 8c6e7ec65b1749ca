// Every SEPA entry kind and order type run against the scripted test bank
// through the program's execution: the bank receives the order segment the
// kind calls for, the pain message inside it is valid for its official
// schema (xmllint --schema, ../shared/data/xsd) and, read back by python3's
// xml.etree, carries the entry's amount (123429 cents as "1234.29"), both
// IBANs, the counter-party's BIC, both names, the purpose, the reference,
// the mandate and the dates. The bank's parameters for each order are
// shaped after recorded banks (../shared/data/fints).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PythonScripts.h"
#include "TestBankRun.h"
#include "TestFiles.h"

namespace bridge_sepa_orders_test_bank_test {

using namespace testbankrun;

constexpr const char* kOwnIBAN = "DE70500105171234567890"; // python3-stdnum's for the account
constexpr const char* kOwnBIC = "INGDDEFFXXX";
constexpr const char* kOwnName = "Erika Mustermann";
constexpr const char* kCreditorID = "DE98ZZZ09999999999";
constexpr const char* kPartyIBAN = "DE02120300000000202051";
constexpr const char* kPartyBIC = "BYLADEM1001";
constexpr const char* kPartyName = "Max Vermieter";
constexpr const char* kPurpose = "Miete Dezember";
constexpr const char* kReference = "E2E-2026-118";
constexpr const char* kMandate = "MANDAT-0042";
// Shifting the year by 16 bits and the month by 8 gives 132711169, which IsoDate turns back into
// "2025-03-01" for the check of the mandate's signature date.
constexpr int32_t kMandateDate = 2025 * 65536 + 3 * 256 + 1; // packed, 1 March 2025
// In FinTS syntax a bare colon separates elements, so each colon of the URN is escaped with a
// question mark. Without the escapes the bank's parameters would split the URN into several
// elements.
constexpr const char* kURN = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:";

// Decides which side of the message the own account stands on, whether mandate fields are set, and
// which pain format is expected.
enum class Form { kTransfer, kDebit };
// kDated and kStanding both give the entry an execution date; kStanding adds the repeat code. They
// differ in where the date is looked for afterwards: in the pain message or in the order segment.
enum class Dates { kNone, kDated, kStanding };

// One row is one test. The last two members have defaults, so transfer rows stop at `dates` and
// most debit rows stop at `scheme`. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct SepaCase {
    const char* name;
    int16_t kind;
    int16_t orderType;
    const char* segment;   // what the bank must receive
    std::string parameter; // the bank's parameters for it
    Form form;
    Dates dates;
    const char* scheme = ""; // a debit's local instrument
    // The bank's debit format: a COR1 debit goes out as COR1 where the bank
    // takes the format of the German annex, else as CORE.
    const char* debitFormat = "pain.008.001.02";
};

// Only the version is appended, as it has no colon to escape: "pain.001.001.03" becomes
// "urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03".
std::string Formats(const char* version) { return std::string(kURN) + version; }

// Kind and order type select the segment together: order type 34 means HKCCS for kind 9 but HKCDS
// for kind 11. The three standing debits share HKDDE, so only the scheme inside the message tells
// them apart. A new row needs the parameter segment that belongs to its order segment, as the
// scripted bank announces no other order.
const SepaCase kCases[] = {
    {"Transfer", 9, 34, "HKCCS", "HICCSS:0:1:HKVVB+1+1+0", Form::kTransfer, Dates::kNone},
    {"CollectiveTransfer", 9, 35, "HKCCM", "HICCMS:0:1:HKVVB+1+1+0+1000:N:J", Form::kTransfer, Dates::kNone},
    {"DatedTransfer", 9, 38, "HKCSE", "HICSES:0:1:HKVVB+1+1+0+1:360", Form::kTransfer, Dates::kDated},
    {"DatedCollectiveTransfer", 9, 39, "HKCME", "HICMES:0:1:HKVVB+1+1+0+1:360:1000:N:J", Form::kTransfer,
     Dates::kDated},
    {"UrgentTransfer", 9, 44, "HKCSU", "HICSUS:0:1:HKVVB+1+1+0+INTC;CORT:" + Formats("pain.001.001.03"),
     Form::kTransfer, Dates::kNone},
    {"UrgentCollectiveTransfer", 9, 45, "HKCMU",
     "HICMUS:0:1:HKVVB+1+1+0+1000:N:J:INTC;CORT:" + Formats("pain.001.001.03"), Form::kTransfer, Dates::kNone},
    {"Rebooking", 9, 47, "HKCUM", "HICUMS:0:1:HKVVB+1+1+0+;:" + Formats("pain.001.001.03"), Form::kTransfer,
     Dates::kNone},
    {"StandingTransfer", 9, 46, "HKCDE",
     "HICDES:0:1:HKVVB+1+1+0+4:1:360:0102030612:01020304050607080910111213141516171819202122232425262728293031",
     Form::kTransfer, Dates::kStanding},
    {"Debit", 11, 34, "HKCDS", "HICDSS:0:1:HKVVB+1+1+0", Form::kDebit, Dates::kNone, "CORE"},
    {"CollectiveDebit", 11, 35, "HKCDD", "HICDDS:0:1:HKVVB+1+1+0+1000:N:J", Form::kDebit, Dates::kNone, "CORE"},
    {"BusinessDebit", 11, 36, "HKBDS", "HIBDSS:0:1:HKVVB+1+1+0", Form::kDebit, Dates::kNone, "B2B"},
    {"BusinessCollectiveDebit", 11, 37, "HKBDD", "HIBDDS:0:1:HKVVB+1+1+0+1000:N:J", Form::kDebit, Dates::kNone, "B2B"},
    {"DatedDebit", 11, 38, "HKDSE", "HIDSES:0:1:HKVVB+1+1+0+5:60:2:60", Form::kDebit, Dates::kDated, "CORE"},
    {"DatedCollectiveDebit", 11, 39, "HKDME", "HIDMES:0:1:HKVVB+1+1+0+5:60:5:60:1000:N:J", Form::kDebit,
     Dates::kDated, "CORE"},
    {"DatedBusinessDebit", 11, 40, "HKBSE", "HIBSES:0:1:HKVVB+1+1+0+2:60:2:60", Form::kDebit, Dates::kDated, "B2B"},
    {"DatedBusinessCollectiveDebit", 11, 41, "HKBME", "HIBMES:0:1:HKVVB+1+1+0+2:60:2:60:1000:N:J", Form::kDebit,
     Dates::kDated, "B2B"},
    {"DatedCor1Debit", 11, 42, "HKDSC",
     "HIDSCS:0:1:HKVVB+1+1+0+2:60:2:60::" + Formats("pain.008.003.02"), Form::kDebit, Dates::kDated, "COR1", "pain.008.003.02"},
    {"DatedCor1CollectiveDebit", 11, 43, "HKDMC",
     "HIDMCS:0:1:HKVVB+1+1+0+1000:N:J:2:60:2:60::" + Formats("pain.008.003.02"), Form::kDebit, Dates::kDated, "COR1", "pain.008.003.02"},
    {"StandingCoreDebit", 11, 48, "HKDDE",
     "HIDDES:0:1:HKVVB+1+1+0+CORE;B2B;COR1:2:360:0102030612:"
     "01020304050607080910111213141516171819202122232425262728293099:01:12345::" +
         Formats("pain.008.001.02"),
     Form::kDebit, Dates::kStanding, "CORE"},
    {"StandingBusinessDebit", 11, 49, "HKDDE",
     "HIDDES:0:1:HKVVB+1+1+0+CORE;B2B;COR1:2:360:0102030612:"
     "01020304050607080910111213141516171819202122232425262728293099:01:12345::" +
         Formats("pain.008.001.02"),
     Form::kDebit, Dates::kStanding, "B2B"},
    {"StandingCor1Debit", 11, 50, "HKDDE",
     "HIDDES:0:1:HKVVB+1+1+0+CORE;B2B;COR1:2:360:0102030612:"
     "01020304050607080910111213141516171819202122232425262728293099:01:12345::" +
         Formats("pain.008.003.02"),
     Form::kDebit, Dates::kStanding, "COR1", "pain.008.003.02"},
};

// A weekday `days` after today (packed: year, month and day in 16, 8 and 8
// bits), as the run and the bank's lead times see it.
DMYLongValue DaysAhead(int days)
{
    using namespace std::chrono;
    // The clock is cut to whole days in UTC, the same way as in Today, so both dates rest on the
    // same calendar.
    sys_days day = floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days);
    // Saturday takes two steps and Sunday one, so the result is never earlier than asked. From
    // Monday 12 January 2026, 20 days lead to Sunday 1 February, which becomes Monday the 2nd.
    while (weekday(day) == Saturday || weekday(day) == Sunday)
        day += std::chrono::days(1);
    const year_month_day ymd(day);
    // Month and day convert only to unsigned, hence the double conversion before the packing.
    return int(ymd.year()) * 65536 + int(unsigned(ymd.month())) * 256 + int(unsigned(ymd.day()));
}

// Packed like the result of DaysAhead but without the move over a weekend, since a run may take
// place on any day.
DMYLongValue Today()
{
    using namespace std::chrono;
    const year_month_day ymd(floor<std::chrono::days>(system_clock::now()));
    return int(ymd.year()) * 65536 + int(unsigned(ymd.month())) * 256 + int(unsigned(ymd.day()));
}

// Undoes the packing: the quotient by 65536 is the year, the middle byte the month, the lowest
// byte the day.
std::string IsoDate(DMYLongValue date)
{
    // A date with a four-digit year needs ten characters and the terminator; snprintf cuts
    // anything longer instead of writing past the array.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 65536, date / 256 % 256, date % 256);
    return text;
}

// The bank's parameters: one-step PIN/TAN, the SEPA connections with the
// pain formats of both forms, the order's own parameters, the user's
// account with the order allowed, the system id.
std::vector<std::string> SynchronisationAnswer(const SepaCase& c)
{
    // As a std::string the code can be joined with the literals around it. It goes into HIPINS,
    // where N means that the order needs no TAN, and into HIUPD, which allows it for the account.
    // The script therefore has no step for a TAN.
    const std::string segment = c.segment;
    return {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBankCode + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKSAL:N:HKSPA:N:" + segment + ":N",
        "HISALS:0:7:HKVVB+1+1+0",
        "HISPAS:0:1:HKVVB+1+1+0+J:J:N:" + Formats("pain.001.001.03") + ":" + Formats(c.debitFormat),
        c.parameter,
        std::string("HIUPA:0:4:HKVVB+") + kUser + "+3+0",
        std::string("HIUPD:0:6:HKVVB+1234567890::280:") + kBankCode + "++" + kUser + "+1+EUR+" + kOwnName +
            "++Girokonto++HKSAL:1+HKSPA:1+" + segment + ":1",
        "HISYN:0:4:HKSYN+SYSTEMID4711",
    };
}

// Lays out three dialogs in the order the run has to hold them: synchronisation, fetching the SEPA
// connections, and the order itself, each closed by its own HKEND. ExpectNoDeviation later
// measures the run against these steps, so a dialog more or less in the program means a change
// here.
void AddDialogs(testbank::Script& script, const SepaCase& c)
{
    testbank::Step& sync =
        script.AddSynchronisation("synchronisation", 0).GiveDialogId("SYNC").Value("HKIDN:2", kUser);
    // The step is held by reference so that the answer segments can be added to it one at a time.
    for (const std::string& segment : SynchronisationAnswer(c))
        sync.AnswerSegment(segment);
    script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);
    script.Add("SEPA connections, opening").NewDialog().GiveDialogId("SEPA").Value("HKIDN:2", kUser);
    script.Add("SEPA connections")
        .Segments({"HKSPA"})
        .NewDialog(false)
        .AnswerSegment(std::string("HISPA:0:1:HKSPA+J:") + kOwnIBAN + ":" + kOwnBIC + ":1234567890::280:" + kBankCode);
    script.Add("SEPA connections, end").Segments({"HKEND"}).NewDialog(false);
    script.Add("order, opening").NewDialog().GiveDialogId("ORDER").Value("HKIDN:2", kUser);
    // Only the segment's code is scripted. Its content is checked afterwards from the requests the
    // bank has kept.
    script.Add("order").Segments({c.segment}).NewDialog(false);
    script.Add("order, end").Segments({"HKEND"}).NewDialog(false);
}

// The pain document inside a request: the binary element after the order
// segment's code.
std::string PainOf(const std::string& request, const std::string& segment)
{
    // The colon ties the match to a segment header, where the code is followed by the segment
    // number. If any of the three searches fails the result is empty, which the caller takes as
    // "not in this request".
    const size_t at = request.find(segment + ":");
    if (at == std::string::npos)
        return {};
    // Searching from the segment onwards skips any XML that stands before it in the request.
    const size_t begin = request.find("<?xml", at);
    if (begin == std::string::npos)
        return {};
    const size_t end = request.find("</Document>", begin);
    // 11 is the length of "</Document>", so the closing tag is kept and the text stays
    // well-formed.
    return end == std::string::npos ? std::string() : request.substr(begin, end + 11 - begin);
}

// Every leaf element of the document as "/path/of/local/names=text", by
// python3's xml.etree.
std::map<std::string, std::vector<std::string>> PainLeaves(const std::string& pain)
{
    // ElementTree writes a tag as "{namespace}Nm"; splitting at the brace leaves "Nm", so one path
    // fits every pain version. Elements with children print nothing themselves, and attributes are
    // left out.
    const std::string out = RunPythonScript(
        "import sys, xml.etree.ElementTree as ET\n"
        "doc = ET.fromstring(sys.stdin.buffer.read())\n"
        "def walk(e, path):\n"
        "    p = path + '/' + e.tag.split('}')[-1]\n"
        "    if len(e) == 0:\n"
        "        print(p + '=' + (e.text or '').strip())\n"
        "    for c in e:\n"
        "        walk(c, p)\n"
        "walk(doc, '')\n",
        pain);
    std::map<std::string, std::vector<std::string>> leaves;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        // The cut is at the first equals sign, so a value may contain further ones. Lines without
        // any are skipped. A path that occurs repeatedly collects its texts in document order.
        if (eq != std::string::npos)
            leaves[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return leaves;
}

// The texts of the leaves whose path ends with `suffix`.
std::vector<std::string> Leaf(const std::map<std::string, std::vector<std::string>>& leaves, const std::string& suffix)
{
    std::vector<std::string> found;
    // The length is compared first because the unsigned subtraction would wrap around for a path
    // shorter than the suffix. Suffixes begin with a slash so that "/Dbtr/Nm" does not also match
    // "/UltmtDbtr/Nm".
    for (const auto& [path, texts] : leaves)
        if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.insert(found.end(), texts.begin(), texts.end());
    return found;
}

// Joins the test bank's fixture with the parameter interface, so that GetParam gives the row under
// test.
class SepaOrdersAtTheTestBank : public TestBankRun, public ::testing::WithParamInterface<SepaCase> {};

// Runs one entry through the execution, then checks in turn the dialogs, the recorded result, the
// schema and the values. The checks of the run do not stop the test, so one failure still shows
// what the message looked like.
TEST_P(SepaOrdersAtTheTestBank, TheBankReceivesTheSegmentWithAValidPainMessageOfTheEntrysValues)
{
    const SepaCase& c = GetParam();
    testbank::Script script(testbank::Transport::kHTTPS);
    AddDialogs(script, c);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    ausfuehrungtest::CountedAccount* account = AddAccount("1234567890", bank.URL());
    // IBAN and BIC equal those in the scripted HISPA answer and the name equals the one in HIUPD,
    // so the expected values hold whichever source the program uses.
    account->fIBAN = kOwnIBAN;
    account->fBIC = kOwnBIC;
    account->fBezeichnung = kOwnName;
    account->fGlaeubigerID = kCreditorID;
    StoreAccount(account);
    InstallSyncServices();

    // Taken once and reused in the checks, so a run across midnight compares the same day.
    const DMYLongValue date = DaysAhead(20);
    auto* entry = ausfuehrungtest::NewTestEntry(account, c.kind, c.orderType);
    fEntries.push_back(entry);
    entry->SetWaehrung(kWaehrungEUR);
    entry->SetBetragInWaehrung(kWaehrungEUR, 123429);
    entry->SetFremdKontonummer(kPartyIBAN);
    entry->SetFremdBankcode(kPartyBIC);
    entry->SetFremdkontoName(kPartyName);
    entry->SetVerwendungszweck(kPurpose);
    entry->SetSepaReferenz(kReference);
    // A mandate exists only for a debit; the mandate checks further down depend on the same
    // condition.
    if (c.form == Form::kDebit) {
        entry->SetMandatsreferenz(kMandate);
        entry->SetMandatsdatum(kMandateDate);
        entry->SetSequenzTyp(1);
    }
    if (c.dates != Dates::kNone)
        entry->fAusfuehrungsdatum = date;
    if (c.dates == Dates::kStanding)
        entry->fTurnusCode = 15; // monthly on the 15th

    // Collective order types also get a single entry, which is why exactly one amount, party and
    // reference are expected for every row.
    EntryLists hierarchy;
    hierarchy.lists.push_back({entry});
    RecordingCommand command;
    Execute(hierarchy, command, Today());

    bank.ExpectNoDeviation();
    for (const auto& [failed, text] : command.errors)
        ADD_FAILURE() << "error line: " << text;
    // Comparing whole vectors demands that the entry is reported as executed exactly once.
    EXPECT_EQ(command.executed, std::vector<TKontoeintrag*>{entry});

    std::string pain;
    // Requests of the earlier dialogs yield an empty text, so the first request that carries the
    // order's message is kept.
    for (const std::string& request : bank.Requests())
        if (pain.empty())
            pain = PainOf(request, c.segment);
    ASSERT_FALSE(pain.empty()) << "no pain message in " << c.segment;

    // Valid for the schema of the version it names.
    std::smatch version;
    // The first match is the version in the document's namespace. The match object points into
    // `pain`, which must therefore stay unchanged while `version` is in use.
    ASSERT_TRUE(std::regex_search(pain, version, std::regex(R"(pain\.00[18]\.\d{3}\.\d{2})")));
    EXPECT_EQ(version.str(), c.form == Form::kDebit ? c.debitFormat : "pain.001.001.03");
    const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/" + version.str() + ".xsd";
    // Skipping leaves the test here, so without the schema file the entry's values are not
    // compared either.
    if (!std::filesystem::exists(schema))
        GTEST_SKIP() << "no schema " << schema;
    // The folder has to stay in scope until xmllint has read the file.
    testfiles::TempFolder folder;
    const std::string file = folder.File("order.xml");
    testfiles::WriteFile(file, testfiles::Bytes(pain.begin(), pain.end()));
    const std::string verdict = RunPythonScript(
        "import subprocess, sys\n"
        "schema, path = sys.stdin.read().split('\\n')[:2]\n"
        "r = subprocess.run(['xmllint', '--noout', '--nonet', '--schema', schema, path], capture_output=True, "
        "text=True)\n"
        "print(r.returncode)\n"
        "print(r.stderr)\n",
        schema + "\n" + file + "\n");
    // The script prints the exit code on the first line, so "0" with its line break means valid.
    // Comparing two characters keeps a code that merely begins with 0 from passing, and the error
    // text follows in the failure message.
    EXPECT_EQ(verdict.substr(0, 2), "0\n") << verdict << pain;

    // The entry's values, read back.
    const auto leaves = PainLeaves(pain);
    const bool debit = c.form == Form::kDebit;
    // The account's owner pays in a transfer and collects in a debit, so the roles swap: the own
    // name is expected at "/PmtInf/Dbtr/Nm" or at "/PmtInf/Cdtr/Nm".
    const std::string own = debit ? "Cdtr" : "Dbtr";
    const std::string party = debit ? "Dbtr" : "Cdtr";
    const std::vector<std::string> one = {"1234.29"};
    EXPECT_EQ(Leaf(leaves, "/InstdAmt"), one);
    // With "/PmtInf/" in front, only the party directly below the payment block matches. The
    // counter-party stands deeper, inside the single transaction, so its suffixes leave that part
    // out.
    EXPECT_EQ(Leaf(leaves, "/PmtInf/" + own + "/Nm"), std::vector<std::string>{kOwnName});
    EXPECT_EQ(Leaf(leaves, "/PmtInf/" + own + "Acct/Id/IBAN"), std::vector<std::string>{kOwnIBAN});
    EXPECT_EQ(Leaf(leaves, "/" + party + "/Nm"), std::vector<std::string>{kPartyName});
    EXPECT_EQ(Leaf(leaves, "/" + party + "Acct/Id/IBAN"), std::vector<std::string>{kPartyIBAN});
    EXPECT_EQ(Leaf(leaves, "/" + party + "Agt/FinInstnId/BIC"), std::vector<std::string>{kPartyBIC});
    EXPECT_EQ(Leaf(leaves, "/PmtInf/" + own + "Agt/FinInstnId/BIC"), std::vector<std::string>{kOwnBIC});
    // The kind of debit the order type names.
    if (debit)
        EXPECT_EQ(Leaf(leaves, "/PmtTpInf/LclInstrm/Cd"), std::vector<std::string>{c.scheme});
    EXPECT_EQ(Leaf(leaves, "/RmtInf/Ustrd"), std::vector<std::string>{kPurpose});
    EXPECT_EQ(Leaf(leaves, "/PmtId/EndToEndId"), std::vector<std::string>{kReference});
    if (debit) {
        EXPECT_EQ(Leaf(leaves, "/MndtRltdInf/MndtId"), std::vector<std::string>{kMandate});
        EXPECT_EQ(Leaf(leaves, "/MndtRltdInf/DtOfSgntr"), std::vector<std::string>{IsoDate(kMandateDate)});
        EXPECT_EQ(Leaf(leaves, "/CdtrSchmeId/Id/PrvtId/Othr/Id"), std::vector<std::string>{kCreditorID});
    }
    // The two forms name their date element differently. Rows without a date are not compared,
    // since the test sets none for them.
    const std::vector<std::string> dates = Leaf(leaves, debit ? "/ReqdColltnDt" : "/ReqdExctnDt");
    if (c.dates == Dates::kDated) {
        EXPECT_EQ(dates, std::vector<std::string>{IsoDate(date)});
    } else if (c.dates == Dates::kStanding) {
        // A standing order's dates go in the segment beside the message.
        std::string request;
        // Without a break the last matching request wins; the script expects only one order.
        for (const std::string& r : bank.Requests())
            if (r.find(std::string(c.segment) + ":") != std::string::npos)
                request = r;
        const std::string iso = IsoDate(date);
        // Drops the hyphens, as the segment writes dates in eight digits: "2026-02-04" becomes
        // "20260204".
        const std::string plain = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
        // The search covers the whole request. The hyphenated date inside the message cannot
        // match, nor can today's date, which lies at least 20 days earlier.
        EXPECT_NE(request.find(plain), std::string::npos) << plain << "\n" << request;
    }
}

// The rows' names replace the running numbers, so a failure names its order and a single kind can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(EveryKind, SepaOrdersAtTheTestBank, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SepaCase>& info) { return info.param.name; });

} // namespace bridge_sepa_orders_test_bank_test
