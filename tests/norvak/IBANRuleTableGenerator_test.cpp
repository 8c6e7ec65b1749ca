// The build-time generator of the IBAN-rule tables reads an outside list:
// a bad row must stop the build with the file, the line and what is wrong,
// and leave no generated file behind. Each case is the bundled list with one
// fault put in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace IBANRuleTableGenerator_test {

namespace {

const std::string kBundledList = std::string(NORVAK_RESOURCE_DIR) + "/published-replacements.tsv";
const std::string kRuleTextList = std::string(NORVAK_RESOURCE_DIR) + "/rule-text-replacements.tsv";

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts line feeds, so the result is the number of lines only if the last one is terminated as
// well.
int LineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// A status of -1 means that no result was read for this list, which keeps it apart from the 0 and
// 1 the generator itself returns.
struct GeneratorRun {
    int status = -1;
    std::string output;
    bool wroteCounts = false;
    bool wroteRows = false;
};

// Runs the generator's command-line entry once per list, all in one
// interpreter (starting one per list is what would make this test slow),
// and records each run's exit status and messages in a file beside its list.
const char* const kDriver = R"(
import contextlib, io, os, sys
sys.dont_write_bytecode = True
generator_path, folder, count, rule_text = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, os.path.dirname(generator_path))
import norvak_rule_tables as generator
for n in range(count):
    base = os.path.join(folder, str(n))
    messages = io.StringIO()
    with contextlib.redirect_stderr(messages), contextlib.redirect_stdout(messages):
        status = generator.main([generator_path, base + '.h', base + '.inc', base + '.tsv', rule_text])
    with open(base + '.out', 'w') as out:
        out.write(str(status) + '\n' + messages.getvalue())
)";

// Each list becomes a numbered .tsv file in a temporary folder, the driver handles them all in one
// process, and the .out files are read back by the same numbers. The runs therefore come back in
// the order of the lists. If the folder cannot be made, every run keeps its status of -1, so the
// tests fail and do not pass unnoticed.
std::vector<GeneratorRun> Generate(const std::vector<std::string>& lists)
{
    std::vector<GeneratorRun> runs(lists.size());
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/norvak-rule-tables-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return runs;
    const std::string base = folder;
    for (std::size_t n = 0; n < lists.size(); ++n) {
        // The stream closes at the end of each pass, so every list is completely on disk before
        // the driver starts.
        std::ofstream out(base + "/" + std::to_string(n) + ".tsv", std::ios::binary);
        out << lists[n];
    }
    // The script travels in an environment variable. The shell does not parse the text of an
    // expanded variable again, so the line breaks and quotes inside it reach Python unchanged.
    setenv("NORVAK_GENERATOR_DRIVER", kDriver, 1);
    // What follows the script becomes sys.argv[1] to [4], in the order the driver unpacks it:
    // generator, folder, count, rule-text list. The paths are not quoted, so they must not contain
    // blanks.
    const std::string command = std::string(NORVAK_PYTHON) + " -S -c \"$NORVAK_GENERATOR_DRIVER\" " +
                                NORVAK_RULE_TABLES_GENERATOR + " " + base + " " + std::to_string(lists.size()) + " " +
                                kRuleTextList;
    const int status = std::system(command.c_str());
    for (std::size_t n = 0; n < lists.size(); ++n) {
        const std::string stem = base + "/" + std::to_string(n);
        std::ifstream result(stem + ".out");
        // A list the generator rejects does not make the command fail, since the driver only
        // writes that status to the file. A non-zero exit means that the driver itself broke off,
        // and then no result is read. The first number in the file is the status, and the rest is
        // the messages.
        if (status == 0 && result >> runs[n].status) {
            runs[n].output.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
        }
        // Both checks have to come before the clean-up below, which deletes these files.
        runs[n].wroteCounts = access((stem + ".h").c_str(), F_OK) == 0;
        runs[n].wroteRows = access((stem + ".inc").c_str(), F_OK) == 0;
        // Names that do not exist are simply passed over. The .tmp names are included because
        // rmdir removes only an empty folder.
        for (const char* suffix : {".tsv", ".out", ".h", ".inc", ".h.tmp", ".inc.tmp"})
            std::remove((stem + suffix).c_str());
    }
    rmdir(folder);
    return runs;
}

struct BadList {
    const char* what;
    const char* appended; // a row put after the bundled list's last line
    const char* message;  // part of the error the build must show
};

} // namespace

TEST(IBANRuleTableGenerator, TheBundledListGeneratesTheTables)
{
    const GeneratorRun run = Generate({ReadBytes(kBundledList)}).front();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.wroteCounts && run.wroteRows);
}

TEST(IBANRuleTableGenerator, BadRowsStopTheBuildWithTheirLine)
{
    const std::string bundled = ReadBytes(kBundledList);
    ASSERT_FALSE(bundled.empty()) << kBundledList;
    // The appended row comes right after the bundled lines: with 40 of them the message must
    // contain ":41:". The colons keep 41 from matching inside 141.
    const std::string badLine = ":" + std::to_string(LineCount(bundled) + 1) + ":";
    // The columns are rule, table, key and replacement, separated by tabs, and the six digits of a
    // rule end in its two-digit version. Two cases depend on what the bundled list holds: "key
    // listed twice" needs 0000000135 to be there already, and "second version of a table" needs
    // rows of the same table under another version.
    const BadList cases[] = {
        {"three fields", "000400\tpseudo_account_number_mapping\t0000000001\n", "3 fields, expected 4"},
        {"rule of five digits", "00040\tpseudo_account_number_mapping\t0000000001\t0000000002\n",
         "rule \"00040\" is not six digits"},
        {"unknown table", "000400\taccount_mapping\t0000000001\t0000000002\n", "unknown table \"account_mapping\""},
        {"letter in an account", "000400\tpseudo_account_number_mapping\t00000001x5\t0000000002\n",
         "is not a 10-digit account number"},
        {"short account", "000400\tpseudo_account_number_mapping\t12345\t0000000002\n",
         "is not a 10-digit account number"},
        {"replacement of zeros", "000400\tpseudo_account_number_mapping\t0000000001\t0000000000\n",
         "replacement is all zeros"},
        {"keyed rule without bank code", "000503\tpseudo_account_number_mapping\t0000000001\t0000000002\n",
         "names no bank code"},
        {"bank code beginning with 9", "001001\tbank_code_mapping\t90050222\t50050201\n",
         "is not an 8-digit bank code beginning with 1 to 8"},
        {"bank-code list row with a replacement", "000503\texception_bank_codes\t10080900\t10080901\n",
         "has a replacement"},
        {"key listed twice", "000400\tpseudo_account_number_mapping\t0000000135\t0000000002\n", "listed twice"},
        {"second version of a table", "000401\tpseudo_account_number_mapping\t0000000001\t0000000002\n",
         "a table takes one version"},
        {"table no rule reads", "004200\tpseudo_account_number_mapping\t0000000001\t0000000002\n",
         "the library reads no pseudo_account_number_mapping of rule 0042"},
        {"prefix of letters", "003101\tbank_code_mapping\t1a0\t76020070\n", "account prefix \"1a0\""},
        {"byte outside ASCII", "000400\tpseudo_account_number_mapping\t0000000001\t000000000\xe4\n",
         "byte 0xE4 is not ASCII"},
    };
    std::vector<std::string> lists;
    // The row is added without a line break before it, so the bundled list must end in one.
    // Otherwise the row would run into the last line and the expected line number would be wrong.
    for (const BadList& c : cases)
        lists.push_back(bundled + c.appended);
    const std::vector<GeneratorRun> runs = Generate(lists);
    // The runs are matched to the cases by position alone, so both loops must go through the array
    // in the same order.
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const BadList& c = cases[n];
        const GeneratorRun& run = runs[n];
        SCOPED_TRACE(c.what);
        // Exactly 1 is expected, so a driver that did not run, with its status of -1, cannot pass
        // for a rejected row.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(badLine), std::string::npos) << run.output;
        EXPECT_FALSE(run.wroteCounts || run.wroteRows);
    }
}

TEST(IBANRuleTableGenerator, ListsWithoutTheRulesTablesStopTheBuild)
{
    struct Case {
        const char* what;
        std::string list;
        const char* message;
    };
    // These lists replace the bundled one entirely. The last case has the right header and no
    // faulty row, so it gets past the header check and fails only because a table the rules need
    // has no rows.
    const Case cases[] = {
        {"empty file", "", "empty file"},
        {"other header", "rule\ttable\tkey\n", "header is not"},
        {"header only", "rule\ttable\tkey\treplacement\n", "no rows for the pseudo_account_number_mapping of rule 0011"},
    };
    std::vector<std::string> lists;
    for (const Case& c : cases)
        lists.push_back(c.list);
    const std::vector<GeneratorRun> runs = Generate(lists);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const GeneratorRun& run = runs[n];
        SCOPED_TRACE(c.what);
        // As with the bad rows, the exit status, the message and the absence of both generated
        // files are checked together. No line number is expected, because the fault concerns the
        // list as a whole.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(run.wroteCounts || run.wroteRows);
    }
}

}  // namespace IBANRuleTableGenerator_test
