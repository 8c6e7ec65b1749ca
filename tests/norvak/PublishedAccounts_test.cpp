// The test account numbers published with the check-digit methods, grouped
// by method range, read from tests/data/norvak_published_accounts.txt.
#include "Norvak.h"

#include <gtest/gtest.h>

#include "ParamNames.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace PublishedAccounts_test {

namespace {

// One account of the table; a line of the file that lists several accounts gives several of these.
struct PublishedCase {
    std::string method;
    std::string account;
    bool valid;
};

// In: the table file. Out: its cases keyed by the "[methods ...]" section
// they stand in; an unreadable file gives an empty map.
std::map<std::string, std::vector<PublishedCase>> readPublishedCases() {
    std::map<std::string, std::vector<PublishedCase>> sections;
    std::ifstream in(std::string(ZENTAVO_TEST_DATA_DIR) + "/norvak_published_accounts.txt");
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        // The empty test has to come first, since line[0] is looked at right after it.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // The whole header line with its brackets is the key, so a lookup must spell it
            // exactly the same way.
            section = line;
            continue;
        }
        std::istringstream fields(line);
        std::string method;
        std::string verdict;
        fields >> method >> verdict;
        std::string account;
        while (fields >> account) {
            // Any verdict other than "+" makes the account one that must be rejected.
            sections[section].push_back({method, account, verdict == "+"});
        }
    }
    return sections;
}

class PublishedAccounts : public ::testing::TestWithParam<const char*> {};

TEST_P(PublishedAccounts, MethodsGiveThePublishedVerdict) {
    // Static, so the file is read once and shared by the five ranges.
    static const auto sections = readPublishedCases();
    const auto it = sections.find(std::string("[methods ") + GetParam() + "]");
    // Stops before the end iterator is used below; an unreadable file shows up here too, as its
    // map is empty.
    ASSERT_NE(it, sections.end()) << "no cases for methods " << GetParam();
    for (const PublishedCase& c : it->second) {
        const int32_t r = ValidateAccountNumber(c.account.c_str(), c.method.c_str(), "13051042");
        if (c.valid) {
            // Acceptance has several codes, such as 1, 3 and 4, so the test asks for anything but
            // 0.
            EXPECT_NE(r, 0) << "method " << c.method << " should accept " << c.account;
        } else {
            EXPECT_EQ(r, 0) << "method " << c.method << " should reject " << c.account;
        }
    }
}

// Googletest names take no spaces, and the range texts have them, so each name goes through
// paramnames::Identifier.
INSTANTIATE_TEST_SUITE_P(ByRange, PublishedAccounts,
                         ::testing::Values("00 to 29", "30 to 59", "60 to 89", "90 to 99 and A0 to A9", "B0 to E4"),
                         [](const auto& info) { return paramnames::Identifier(info.param); });

} // namespace

}  // namespace PublishedAccounts_test
