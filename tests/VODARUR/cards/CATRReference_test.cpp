// Every concrete ATR of pcsc-tools' smartcard_list.txt against pyscard's ATR
// class: where pyscard finds the structure whole, our parser must find the
// same protocols, K and historical bytes; the TCK is required only when a
// protocol other than T=0 is announced (ISO/IEC 7816-3).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "UHBCISmartCard.h"

namespace {

constexpr const char* kList = "/usr/share/pcsc/smartcard_list.txt";

// One line of the script's output. The test fills it by position, so the order of the members must
// stay that of the columns.
struct Reference {
    std::string hex;
    bool parsed = false;
    int groups = 0;
    std::string protocols;
    int k = 0;
    std::string historical;
    int trailing = 0;
    bool checksumOK = false;
};

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    // getline reports no empty field after a final separator: "a;b;" would give two fields instead
    // of three. The column count in the test needs the third.
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// The answer our parser must give for what pyscard saw.
int32_t ExpectedCode(const Reference& r, size_t length)
{
    // The order of the checks decides which code wins: excess length comes before a broken
    // structure, and that before too many groups.
    if (length > CATR::kMaxLength)
        return -32550;
    if (!r.parsed)
        return 301;
    if (r.groups > CATR::kMaxGroups)
        return -32550;
    bool otherThanT0 = false;
    for (const std::string& p : Split(r.protocols, ','))
        if (!p.empty() && p != "0")
            otherThanT0 = true;
    // Nothing follows the historical bytes, so there is no TCK. Protocols "0,1" then give 301,
    // while "0" or none at all give 0.
    if (r.trailing == 0)
        return otherThanT0 ? 301 : 0;
    // A single byte left over counts as the TCK and must be right even if T=0 is the only
    // protocol; more than one is an error.
    if (r.trailing == 1)
        return r.checksumOK ? 0 : -32550;
    return -32550;
}

TEST(ATRReference, EveryConcreteATROfTheListAgreesWithPyscard)
{
    const std::string command = "/usr/bin/python3 " + std::string(ZENTAVO_TEST_DATA_DIR) +
                                "/../cards/atr_reference.py " + kList;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n = 0;
    // Read to the end before pclose, so the script can write all its output and finish.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // The script reports a missing prerequisite with exit code 77; other nonzero codes fail the
    // test below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "pyscard or " << kList << " is missing (packages python3-pyscard, pcsc-tools)";
    ASSERT_EQ(status, 0);

    int atrs = 0;
    int accepted = 0;
    int t0WithoutTCK = 0;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = Split(line, ';');
        ASSERT_EQ(f.size(), 8u) << line;
        Reference r{f[0], f[1] == "1", std::stoi(f[2]), f[3], std::stoi(f[4]), f[5], std::stoi(f[6]), f[7] == "1"};
        const std::vector<uint8_t> bytes = FromHex(r.hex);
        ++atrs;
        const int32_t expected = ExpectedCode(r, bytes.size());
        int32_t code = 0;
        std::unique_ptr<CATR> atr;
        // If the constructor throws, atr stays null, which below separates rejected ATRs from
        // accepted ones.
        code = CodeOf([&] { atr = std::make_unique<CATR>(bytes); });
        EXPECT_EQ(code, expected) << r.hex;
        if (!atr)
            continue;
        ++accepted;
        // Rebuilds the list in the script's notation, such as "0,1": groups without a TD announce
        // no protocol and are passed over.
        std::string protocols;
        for (int i = 1; i <= atr->GetGroupCount(); ++i) {
            if (!atr->HasTD(i))
                continue;
            if (!protocols.empty())
                protocols += ",";
            protocols += std::to_string(atr->GetProtocol(i));
        }
        EXPECT_EQ(protocols, r.protocols) << r.hex;
        EXPECT_EQ(atr->GetK(), r.k) << r.hex;
        EXPECT_EQ(ToHex(atr->GetHistoricalBytes().data(), atr->GetHistoricalBytes().size()), r.historical) << r.hex;
        EXPECT_EQ(atr->HasTCK(), r.trailing == 1) << r.hex;
        // True for a list of zeros and commas as well as for an empty one, where no protocol is
        // announced.
        if (!atr->HasTCK() && r.protocols.find_first_not_of("0,") == std::string::npos)
            ++t0WithoutTCK;
    }
    // Lower bounds, so that empty or shortened output cannot pass merely because there was little
    // to compare.
    EXPECT_GT(atrs, 3000);
    EXPECT_GT(accepted, atrs * 9 / 10);
    EXPECT_GT(t0WithoutTCK, 1000) << "T=0-only ATRs carry no TCK";
    std::printf("%d ATRs, %d accepted, %d T=0 only without TCK\n", atrs, accepted, t0WithoutTCK);
}

} // namespace
