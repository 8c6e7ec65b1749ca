// The bank directory the build puts in the program's data folder: one
// record per main office of the bank-code directory the check-digit
// library is built from, in the tab-separated layout the directory import
// reads, compared with that source by Python (its own Latin-1 and Mac Roman
// codecs); and the version file beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PythonScripts.h"
#include "UBankleitzahl.h"
#include "resources/ResourceFileFormat.h"

// A tree without the check-digit library builds no directory.
#ifndef ZENTAVO_BANK_DIRECTORY_FILE
#define ZENTAVO_BANK_DIRECTORY_FILE ""
#define ZENTAVO_BANK_DIRECTORY_EDITION "-"
#endif

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records end at a carriage return or a line feed; empty records are skipped.
std::vector<std::vector<std::string>> DirectoryRecords(const std::string& bytes)
{
    std::vector<std::vector<std::string>> records;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start) {
            std::vector<std::string> fields;
            std::size_t from = start;
            for (std::size_t tab = bytes.find('\t', from); tab < end; tab = bytes.find('\t', from)) {
                fields.push_back(bytes.substr(from, tab - from));
                from = tab + 1;
            }
            fields.push_back(bytes.substr(from, end - from));
            records.push_back(std::move(fields));
        }
        start = end + 1;
    }
    return records;
}

// Reads the fixed-width source (main-office mark "1" at offset 8) and the
// built directory; prints the number of main offices and one line for
// every difference.
constexpr const char* kCompareWithSource = R"(
import sys
source_path, built_path = sys.stdin.read().split('\n')[:2]
expected = {}
with open(source_path, 'rb') as f:
    for raw in f.read().decode('latin-1').splitlines():
        if len(raw) >= 152 and raw[8] == '1':
            expected[raw[0:8]] = (raw[9:67].rstrip(' '), raw[72:107].rstrip(' '), raw[150:152],
                                  raw[139:150].rstrip(' '))
with open(built_path, 'rb') as f:
    text = f.read().decode('mac_roman')
seen = set()
for line in text.replace('\r', '\n').split('\n'):
    if not line:
        continue
    code, name, city, method, bic = line.split('\t')
    if code in seen:
        print('twice', code)
    seen.add(code)
    if expected.get(code) != (name, city, method, bic):
        print('differs', code, repr((name, city, method, bic)), repr(expected.get(code)))
for code in sorted(set(expected) - seen):
    print('missing', code)
print('count', len(expected))
)";

} // namespace

TEST(BankDirectoryFile, OneImportableRecordPerMainOffice)
{
    const std::string path = ZENTAVO_BANK_DIRECTORY_FILE;
    if (path.empty())
        GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " was not built (target zentavo_bank_directory)";
    const std::vector<std::vector<std::string>> records = DirectoryRecords(ReadBytes(path));
    ASSERT_GT(records.size(), 1000u);
    BLZ previous = 0;
    for (const std::vector<std::string>& fields : records) {
        ASSERT_EQ(fields.size(), 5u);
        SCOPED_TRACE(fields[0]);
        // What the import would refuse: a bank code out of range, a method
        // of other than two characters, a BIC of wrong syntax.
        BLZ code = 0;
        EXPECT_TRUE(ParseBLZ(fields[0], code, true));
        EXPECT_EQ(fields[0].size(), 8u);
        EXPECT_GT(code, previous) << "bank codes ascend, each once";
        previous = code;
        EXPECT_FALSE(fields[1].empty());
        EXPECT_LE(fields[1].size(), 58u);
        EXPECT_EQ(fields[3].size(), 2u);
        EXPECT_TRUE(fields[4].empty() || IsValidBICFormat(fields[4]));
    }

    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is absent";
    const std::string report =
        RunPythonScript(kCompareWithSource, zentavo_test_paths::NorvakBankDirectoryFile() + std::string("\n") + path + "\n");
    EXPECT_EQ(report, "count " + std::to_string(records.size()) + "\n");
}

TEST(BankDirectoryFile, VersionFileCarriesTheEditionsDate)
{
    if (std::string(ZENTAVO_BANK_DIRECTORY_FILE).empty())
        GTEST_SKIP() << "this tree builds no bank directory (no check-digit library)";
    const std::string path = std::string(ZENTAVO_BANK_DIRECTORY_FILE) + ".version";
    const std::string bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty()) << path << " was not built";
    const auto entries = res::ReadResourceImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    const res::ResourceEntry& vers = entries->front();
    EXPECT_EQ(vers.type, res::MakeResType("vers"));
    EXPECT_EQ(vers.id, 1);
    ASSERT_GE(vers.data.size(), 7u);
    const uint32_t number = (uint32_t{vers.data[0]} << 24) | (uint32_t{vers.data[1]} << 16) |
                            (uint32_t{vers.data[2]} << 8) | vers.data[3];
    const std::string text(vers.data.begin() + 7, vers.data.begin() + 7 + vers.data[6]);
    const std::string edition = ZENTAVO_BANK_DIRECTORY_EDITION;
    if (edition == "-") {
        // Another edition than the recorded one: no version to store.
        EXPECT_EQ(number, 0u);
        EXPECT_EQ(text, "");
    } else {
        EXPECT_EQ(std::to_string(number), edition);
        EXPECT_EQ(text, edition.substr(6, 2) + "." + edition.substr(4, 2) + "." + edition.substr(0, 4));
    }
}
