// EPC QR payloads of an independent generator (npm "sepa-payment-qr-code")
// read back into the fields they were made from. The IBANs are made and the
// read ones checked by python3-stdnum. Skips without node, npm or stdnum.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KernelEntry.h"
#include "TestFiles.h"
#include "UParseUeberweisung.h"

namespace UParseUeberweisungNpm_test {

namespace {

namespace fs = std::filesystem;

// The exact version is pinned, so npm resolves the same generator release on each fresh install.
constexpr const char* kPackage = "sepa-payment-qr-code@2.0.2";
constexpr const char* kPython = "/usr/bin/python3";

// A status of -1 stands for a command that could not be started or did not exit by itself, such as
// one ended by a signal. No normal exit code is negative, so a check against 0 covers these cases
// too.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs the command through the shell. The redirect is appended to the end of the string, so error
// text lands in the output and can be shown in a skip or failure message.
CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    // Reads until the pipe is empty before pclose waits for the child; a child with much output
    // would otherwise block or be cut off. The buffer has no terminating zero, hence the append
    // with a count.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code itself, so it has to be unpacked first.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep the shell from splitting or expanding the text. Nothing is escaped, so the
// text must not contain a single quote itself.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// A file that cannot be opened gives an empty string, not an error; the JSON parser then throws on
// it.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// IBANs of random national account numbers, their check digits computed by stdnum.
const char* const kMakeIbans = R"(
import sys
from stdnum.iso7064 import mod_97_10
for line in sys.stdin:
    country, bban = line.split()
    print(country + mod_97_10.calc_check_digits(bban + country) + bban)
)";

// Prints only the IBANs that fail, so exit status 0 with empty output means that all of them are
// valid.
const char* const kCheckIbans = R"(
import sys
from stdnum import iban
for line in sys.stdin:
    if not iban.is_valid(line.strip()):
        print('invalid', line.strip())
)";

// Both streams are temporaries that close at the end of their statement, so the files are complete
// before Python starts. The file names are fixed: each call overwrites the files of the one
// before, so calls sharing a folder must run one after the other.
CommandResult RunPython(const char* script, const std::string& input, const fs::path& folder)
{
    const fs::path scriptPath = folder / "script.py";
    const fs::path inputPath = folder / "input.txt";
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath) << input;
    return RunCommand(std::string(kPython) + " " + Quoted(scriptPath.string()) + " < " + Quoted(inputPath.string()));
}

// Both bounds are inclusive, and equal bounds give a fixed length. The alphabet must not be empty,
// as size() - 1 would wrap around.
std::string RandomText(std::mt19937& random, const std::string& alphabet, std::size_t minimum, std::size_t maximum)
{
    std::string text;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(minimum, maximum)(random);
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return text;
}

// Byte 0 holds the length and the characters follow without a terminator: {3, 'E', 'U', 'R'}
// becomes "EUR".
std::string Str(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

TEST(EpcNpmPayloads, ReadBackToTheFieldsTheyWereMadeFrom)
{
    if (RunCommand("command -v node && command -v npm && command -v flock").status != 0)
        GTEST_SKIP() << "node, npm or flock is not installed";
    if (RunCommand(std::string(kPython) + " -c 'import stdnum.iban'").status != 0)
        GTEST_SKIP() << "python3-stdnum is not installed";
    // The package lives in the build tree: the test program lies in <build>/tests.
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const std::string prefix = (build / "npm-epc-qr").string();
    fs::create_directories(prefix);
    const std::string marker = prefix + "/node_modules/sepa-payment-qr-code/package.json";
    // The lock makes test processes running at the same time take turns: the first installs, the
    // others then find the marker and skip npm. The paths reach the inner shell as $0, $1 and $2,
    // so its script needs no nested single quotes.
    const auto install = RunCommand("flock " + Quoted(prefix + ".lock") + " sh -c " +
                                    Quoted("test -f \"$0\" || timeout 300 npm install --no-audit --no-fund --silent "
                                           "--prefix \"$1\" \"$2\"") +
                                    " " + Quoted(marker) + " " + Quoted(prefix) + " " + kPackage);
    if (install.status != 0)
        GTEST_SKIP() << "npm could not install " << kPackage << ": " << install.output;

    testfiles::TempFolder temp;
    const fs::path folder(temp.File("epc"));
    fs::create_directories(folder);

    // The fixed seed repeats the same field sets on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261214);
    // 60 is the least common multiple of 3, 4 and 5, so each combination of the i % 2, 3, 4 and 5
    // choices below occurs exactly once.
    constexpr int kCount = 60;
    // The second entry is the number of digits. NL gets four letters in front, so its IBAN has 2 +
    // 2 + 4 + 10 = 18 characters, against 22 for DE.
    const char* const kCountries[][2] = {{"DE", "18"}, {"AT", "16"}, {"LU", "16"}, {"NL", "10"}};
    std::string bbans;
    for (int i = 0; i < kCount; ++i) {
        const auto* country = kCountries[i % 4];
        std::string bban = RandomText(random, "0123456789", std::stoul(country[1]), std::stoul(country[1]));
        if (std::string(country[0]) == "NL")
            bban = RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4, 4) + bban;
        bbans += std::string(country[0]) + " " + bban + "\n";
    }
    const CommandResult made = RunPython(kMakeIbans, bbans, folder);
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<std::string> ibans;
    std::istringstream madeLines(made.output);
    for (std::string line; std::getline(madeLines, line);)
        ibans.push_back(line);
    // One IBAN per field set is needed, as the loop below indexes this vector without a bounds
    // check.
    ASSERT_EQ(ibans.size(), static_cast<std::size_t>(kCount));

    // Field sets: with and without BIC, amount and each kind of remittance.
    const std::string kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .-&/";
    nlohmann::json fieldSets = nlohmann::json::array();
    for (int i = 0; i < kCount; ++i) {
        nlohmann::json fields;
        // The first character is always a letter, so the name is never empty and never starts with
        // a blank; its length is 1 to 70.
        fields["name"] = RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 1) + RandomText(random, kNameChars, 0, 69);
        fields["iban"] = ibans[static_cast<std::size_t>(i)];
        // Six letters plus two or five characters give the two BIC lengths, 8 and 11.
        if (i % 3 != 0)
            fields["bic"] = RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6, 6) +
                            RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", i % 2 == 0 ? 2 : 5,
                                       i % 2 == 0 ? 2 : 5);
        if (i % 4 == 1)
            fields["amount"] = nullptr;
        else
            fields["amount"] = static_cast<double>(std::uniform_int_distribution<int64_t>(1, 99999999999)(random)) / 100;
        if (i % 5 != 0)
            fields["purposeCode"] = RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4, 4);
        if (i % 3 == 1)
            fields["structuredReference"] = "RF" + RandomText(random, "0123456789", 2, 2) +
                                            RandomText(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1, 21);
        else if (i % 3 == 2)
            fields["unstructuredReference"] = RandomText(random, kNameChars, 1, 140);
        if (i % 2 == 1)
            fields["information"] = RandomText(random, kNameChars, 1, 70);
        fieldSets.push_back(fields);
    }
    const fs::path fieldsPath = folder / "fields.json";
    const fs::path payloadsPath = folder / "payloads.json";
    std::ofstream(fieldsPath) << fieldSets.dump();
    const std::string script = (fs::path(ZENTAVO_TEST_DATA_DIR).parent_path().parent_path() / "tools" /
                                "epc_qr_npm_payloads.cjs")
                                   .string();
    // NODE_PATH lets the script find the package although it lies outside the folder npm installed
    // into.
    const auto run = RunCommand("NODE_PATH=" + Quoted(prefix + "/node_modules") + " node " + Quoted(script) + " " +
                                Quoted(fieldsPath.string()) + " " + Quoted(payloadsPath.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json payloads = nlohmann::json::parse(ReadText(payloadsPath));
    // Payloads and field sets are paired by index alone, so their counts have to agree.
    ASSERT_EQ(payloads.size(), fieldSets.size());

    SetKernelStarted(true);
    std::string readIbans;
    // In the same layout as the results: length 1, then a carriage return.
    const unsigned char separator[] = {1, '\r'};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const nlohmann::json& fields = fieldSets[i];
        // Adds the field set to each failure message of this round, which shows the input that
        // caused it.
        SCOPED_TRACE("field set " + fields.dump());
        ASSERT_TRUE(payloads[i].is_string()) << payloads[i].dump();
        const std::string payload = payloads[i].get<std::string>();
        // 256 bytes hold the longest possible string, one length byte and 255 characters.
        unsigned char iban[256], bic[256], name[256], currency[256], purpose[256], remittance[256], reference[256],
            normalised[256];
        // No field set expects -1, so an amount the parser never wrote would fail the comparison.
        double amount = -1;
        const int32_t result = HBCIParseUeberweisung(reinterpret_cast<const unsigned char*>(payload.data()),
                                                     static_cast<int32_t>(payload.size()), separator, iban, bic, name,
                                                     &amount, currency, purpose, remittance, reference, normalised);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Str(iban), fields["iban"].get<std::string>());
        // Optional fields missing from the set are expected as empty strings.
        EXPECT_EQ(Str(bic), fields.value("bic", std::string()));
        EXPECT_EQ(Str(name), fields["name"].get<std::string>());
        EXPECT_DOUBLE_EQ(amount, fields["amount"].is_null() ? 0.0 : fields["amount"].get<double>());
        EXPECT_EQ(Str(currency), "EUR");
        EXPECT_EQ(Str(purpose), fields.value("purposeCode", std::string()));
        // A set holds at most one of the two references, so the sum is that one, or empty when i %
        // 3 is 0.
        EXPECT_EQ(Str(remittance),
                  fields.value("structuredReference", std::string()) + fields.value("unstructuredReference", std::string()));
        EXPECT_EQ(Str(reference), "");
        readIbans += Str(iban) + "\n";
    }
    SetKernelStarted(false);
    // Checks all the IBANs read in a single Python run, independently of the comparison with the
    // input.
    const CommandResult checked = RunPython(kCheckIbans, readIbans, folder);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, "");
}

} // namespace

}  // namespace UParseUeberweisungNpm_test
