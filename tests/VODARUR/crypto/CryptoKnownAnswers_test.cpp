// Known answers for the derivations that stored files depend on (password
// keys, the deterministic pools, the installation's list-file keys), read
// from tests/data/crypto_known_answers.txt. The property tests elsewhere
// would pass a changed derivation; these would not.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CryptoTestTools.h"
#include "HBCICryptEntries.h"
#include "KernelEntry.h"
#include "HBCICryptSettings.h"
#include "HBCIRandomPool.h"
#include "UHBCICryptCommon.h"

namespace CryptoKnownAnswers_test {

using namespace cryptotest;

namespace {

// One case of the file: "Name = value" lines under a [section], ended by a
// blank line.
struct KnownAnswer {
    // Set from the last header seen when the case's first value line is read, not when the header
    // itself is read.
    std::string section;
    // Number of the case's first value line, counted from 1; it names the test and marks its
    // errors.
    int line = 0;
    // A name repeated within one case overwrites the earlier value.
    std::map<std::string, std::string> values;

    // Throws on a missing name instead of giving an empty text, so a misspelt name in the data
    // file shows up with the line of its case. The reference points into the map and lasts only as
    // long as this answer.
    const std::string& Text(const std::string& name) const
    {
        const auto found = values.find(name);
        if (found == values.end())
            throw std::runtime_error("line " + std::to_string(line) + ": no " + name);
        return found->second;
    }
    Bytes Hex(const std::string& name) const { return FromHex(Text(name)); }
    // Values must be decimal and fit 32 bits: stoul in its default base reads "0x10" as 0.
    uint32_t Number(const std::string& name) const { return uint32_t(std::stoul(Text(name))); }
};

// GoogleTest finds this through the namespace of KnownAnswer, so it has to stay beside the type;
// otherwise failures would print raw bytes.
void PrintTo(const KnownAnswer& answer, std::ostream* out)
{
    *out << "[" << answer.section << "] case at line " << answer.line;
}

// Reads the whole file on each call and keeps the cases of one section. A file that cannot be
// opened gives an empty list and no error; EverySectionHasCases turns that into a failure.
std::vector<KnownAnswer> LoadKnownAnswers(const std::string& section)
{
    std::ifstream in(std::string(ZENTAVO_TEST_DATA_DIR) + "/crypto_known_answers.txt");
    std::vector<KnownAnswer> cases;
    std::string current;
    KnownAnswer pending;
    std::string line;
    // Closes the pending case. Without values it adds nothing, so repeated blank lines or a header
    // followed by a blank line make no case. The reset lets the next case record its own section
    // and line.
    auto finish = [&] {
        if (!pending.values.empty() && pending.section == section)
            cases.push_back(pending);
        pending = KnownAnswer{};
    };
    for (int number = 1; std::getline(in, line); ++number) {
        // A comment line inside a case does not end it, but it still counts towards the line
        // numbers.
        if (!line.empty() && line[0] == '#')
            continue;
        if (line.empty()) {
            finish();
        } else if (line[0] == '[') {
            // A header straight after a value line ends that case too, without a blank line
            // between them.
            finish();
            // For "[SeededRandom]" the bracket is found at 13, so 12 characters from position 1
            // are taken.
            current = line.substr(1, line.find(']') - 1);
        } else {
            // Only the first equals sign splits the line; later ones belong to the value.
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            // Strips spaces only, not tabs. For a text of nothing but spaces the first erase
            // empties it, then npos + 1 wraps to 0 and the second erase does nothing.
            auto trim = [](std::string text) {
                text.erase(0, text.find_first_not_of(' '));
                text.erase(text.find_last_not_of(' ') + 1);
                return text;
            };
            // Has to come before the insertion below, after which the map is no longer empty.
            if (pending.values.empty()) {
                pending.section = current;
                pending.line = number;
            }
            pending.values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
        }
    }
    // Keeps the last case when the file does not end with a blank line.
    finish();
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<KnownAnswer>& info)
{
    return "Line" + std::to_string(info.param.line);
}

// The entries refuse to work until the kernel counts as started, so each test switches that on and
// switches it off again for the tests that follow.
class KnownAnswerTest : public ::testing::TestWithParam<KnownAnswer> {
protected:
    void SetUp() override { SetKernelStarted(true); }
    void TearDown() override { SetKernelStarted(false); }
};

class DeriveKeyFromPasswordAnswers : public KnownAnswerTest {};

TEST_P(DeriveKeyFromPasswordAnswers, GiveTheKnownKey)
{
    const Bytes password = GetParam().Hex("Password");
    const uint32_t counter = GetParam().Number("Counter");
    // The internal function and the exported entry below are held to the same answer, so neither
    // can drift from the other.
    const std::unique_ptr<HBCISecByteBlock> key(DeriveKeyFromPassword(password.data(), uint32_t(password.size()), counter));
    EXPECT_EQ(ToHex(*key), GetParam().Text("Key"));
    unsigned char entry[16];
    ASSERT_EQ(HBCICryptDeriveKey(password.data(), int32_t(password.size()), counter, entry), 0);
    EXPECT_EQ(ToHex(entry, sizeof entry), GetParam().Text("Key"));
}

INSTANTIATE_TEST_SUITE_P(File, DeriveKeyFromPasswordAnswers,
                         ::testing::ValuesIn(LoadKnownAnswers("DeriveKeyFromPassword")), CaseName);

class OldRandomPoolAnswers : public KnownAnswerTest {};

TEST_P(OldRandomPoolAnswers, HandOutTheKnownBytes)
{
    const Bytes input = GetParam().Hex("Input");
    // The expected answer sets how much is requested: 40 hex digits ask for 20 bytes.
    Bytes output(GetParam().Hex("Output").size());
    // A new pool per case, fed once and read once, so no earlier case can influence the bytes.
    OldRandomPool pool(384);
    pool.IncorporateEntropy(input.data(), input.size());
    pool.GenerateBlock(output.data(), output.size());
    EXPECT_EQ(ToHex(output), GetParam().Text("Output"));
}

INSTANTIATE_TEST_SUITE_P(File, OldRandomPoolAnswers, ::testing::ValuesIn(LoadKnownAnswers("OldRandomPool")),
                         CaseName);

class SeededRandomAnswers : public KnownAnswerTest {};

TEST_P(SeededRandomAnswers, GiveTheKnownBytes)
{
    const Bytes seed = GetParam().Hex("Seed");
    Bytes output(GetParam().Hex("Output").size());
    ASSERT_EQ(HBCICryptSeededRandom(seed.data(), int32_t(seed.size()), int32_t(output.size()), output.data()), 0);
    EXPECT_EQ(ToHex(output), GetParam().Text("Output"));
}

INSTANTIATE_TEST_SUITE_P(File, SeededRandomAnswers, ::testing::ValuesIn(LoadKnownAnswers("SeededRandom")),
                         CaseName);

// A settings file as an installation wrote it, in each form there has been, gives its constants, the keys
// of the internal list files and the ciphertext of a stored record.
class InstallationKeyAnswers : public KnownAnswerTest {
protected:
    void SetUp() override
    {
        KnownAnswerTest::SetUp();
        // Saved before the first assertion, because TearDown runs and restores it even when SetUp
        // fails.
        fPrevious = HBCICryptGetConfigurationFolder();
        const std::string configuration = fFolder.File("kernel");
        ASSERT_EQ(::mkdir(configuration.c_str(), 0700), 0);
        fPath = configuration + "/installation-keys";
        WriteFile(fPath, GetParam().Hex("File"));
        // A file open to others would be narrowed and logged on loading, so it starts out with the
        // final mode.
        ASSERT_EQ(::chmod(fPath.c_str(), 0600), 0);
        // Comes after the file is in place: a load from a folder without one could create new keys
        // instead of reading these.
        HBCICryptSetConfigurationFolder(configuration);
    }
    void TearDown() override
    {
        HBCICryptSetConfigurationFolder(fPrevious);
        KnownAnswerTest::TearDown();
    }

    TempFolder fFolder;
    std::string fPath;
    std::string fPrevious;
};

TEST_P(InstallationKeyAnswers, GiveTheKnownConstantsKeysAndRecord)
{
    for (int32_t index = 0; index < 4; ++index) {
        uint32_t constant = 0;
        ASSERT_EQ(HBCICryptGetApplicationConstant(index, &constant), 0);
        EXPECT_EQ(constant, GetParam().Number("Constant" + std::to_string(index))) << index;
    }
    const HBCISecByteBlock material = HBCICryptGetKeyMaterial();
    int keys = 0;
    // The digits after "Key" are the derivation counter: "Key12" is derived from the material with
    // counter 12.
    for (const auto& [name, value] : GetParam().values) {
        if (name.rfind("Key", 0) != 0)
            continue;
        ++keys;
        unsigned char key[16];
        ASSERT_EQ(HBCICryptDeriveKey(material.data(), int32_t(material.size()), uint32_t(std::stoul(name.substr(3))), key), 0);
        EXPECT_EQ(ToHex(key, sizeof key), value) << name;
    }
    // Without this a case listing no keys would pass the loop unchecked.
    EXPECT_GT(keys, 0);

    const Bytes plain = GetParam().Hex("Plain");
    // Taken from the data file, so the record check does not rest on the derivation, which the
    // loop has already compared.
    const HBCISecByteBlock key12 = Block(GetParam().Hex("Key12"));
    const std::unique_ptr<HBCISecByteBlock> cipher(EncryptDESEDE2(plain.data(), uint32_t(plain.size()), key12));
    EXPECT_EQ(ToHex(*cipher), GetParam().Text("Cipher"));
    const Bytes stored = GetParam().Hex("Cipher");
    const std::unique_ptr<HBCISecByteBlock> back(DecryptDESEDE2(stored.data(), uint32_t(stored.size()), key12));
    EXPECT_EQ(ToHex(*back), ToHex(plain));

    // A file of the earlier form is rewritten in the current one; a current
    // one stays as it is.
    const auto upgraded = GetParam().values.find("Upgraded");
    // Read last, since loading the settings above is what triggers a rewrite.
    EXPECT_EQ(ToHex(ReadFile(fPath)), upgraded != GetParam().values.end() ? upgraded->second : GetParam().Text("File"));
}

INSTANTIATE_TEST_SUITE_P(File, InstallationKeyAnswers, ::testing::ValuesIn(LoadKnownAnswers("InstallationKeys")),
                         CaseName);

// An emptied or renamed section would otherwise pass by testing nothing.
TEST(CryptoKnownAnswers, EverySectionHasCases)
{
    // Repeats the section names passed to LoadKnownAnswers above; a new section needs adding here
    // as well.
    for (const char* section : {"DeriveKeyFromPassword", "OldRandomPool", "SeededRandom", "InstallationKeys"})
        EXPECT_FALSE(LoadKnownAnswers(section).empty()) << section;
}

} // namespace

}  // namespace CryptoKnownAnswers_test
