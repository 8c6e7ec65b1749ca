// A tripwire beside three independent MT940 readers from npm (mt940js,
// @centrapay/swift-parser, lib-fints; versions pinned in
// tools/mt940_peers): on every complete statement of the outside data folder
// each reader's bookings (value date and amount, in message order) must be
// ours, unless the difference stands in the table of explained differences
// below. The readers are installed into the build tree on first use; without
// node, npm, the registry or the outside data the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>

#include "MT940TestSupport.h"
#include "NpmPeers.h"

namespace {

using namespace mt940test;
using namespace npmpeers;

using Row = std::tuple<std::string, int64_t>; // value date, amount in cents

// Our bookings in message order: every :61: of the message.
std::vector<Row> OurRows(const CHBCIMT940Parser& parser)
{
    std::vector<Row> rows;
    for (const CGObjectTree* line : FieldsOf(parser, "61__")) {
        const CStr255_AC date = line->GetDMYLong(GOType("wert")).AsISOString();
        rows.emplace_back(std::string(date.View()), line->GetLongLong(GOType("betr")) / 10);
    }
    return rows;
}

// The reader's rows; "refused" with its reason when it refuses the file.
std::vector<Row> PeerRows(const std::string& peer, const fs::path& file, std::string& refused)
{
    const CommandResult run = RunCommand("node " + Quoted(Peers::Get().Script("peer_bookings.mjs")) + " " + peer + " " + Quoted(file.string()));
    std::vector<Row> rows;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string date;
        std::string cents;
        std::getline(fields, date, '\t');
        std::getline(fields, cents, '\t');
        if (date == "refused") {
            refused = cents;
            return {};
        }
        rows.emplace_back(date, std::stoll(cents));
    }
    return rows;
}

// Every difference that is not a fault of ours, with the reason.
struct Explained {
    const char* peer;
    const char* file;
    const char* difference; // "refused" or "bookings"
    const char* why;
};

const Explained kExplained[] = {
    {"mt940js", "wolph-mt940/betterplace/sepa_snippet.sta", "refused",
     "it refuses a statement whose bookings miss its closing balance (here by 300,08); we add a balancing booking"},
    {"mt940js", "wolph-mt940/betterplace/sepa_snippet_broken.sta", "refused",
     "the same: the :86: of the only :61: is tagged :25:, so its turnover cannot match"},
    {"lib-fints", "wolph-mt940/betterplace/sepa_snippet.sta", "refused",
     "it requires every sub-field to end on the same line; the bank wraps sub-fields at 65 characters"},
    {"lib-fints", "wolph-mt940/betterplace/sepa_mt9401.sta", "refused", "the same wrapped sub-fields"},
};

bool IsExplained(const std::string& peer, const std::string& file, const std::string& difference)
{
    for (const Explained& entry : kExplained)
        if (peer == entry.peer && file == entry.file && difference == entry.difference)
            return true;
    return false;
}

struct PeerCase {
    const char* name;
    const char* file;
};

class MT940Peers : public MT940Test, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(MT940Peers, SameBookingsOrAnExplainedDifference)
{
    const fs::path path = SharedMT940(GetParam().file);
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    if (!Peers::Get().Problem().empty())
        GTEST_SKIP() << Peers::Get().Problem();
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    const std::vector<Row> ours = OurRows(*parser);
    for (const char* peer : {"mt940js", "swift-parser", "lib-fints"}) {
        std::string refused;
        const std::vector<Row> theirs = PeerRows(peer, path, refused);
        if (!refused.empty()) {
            EXPECT_TRUE(IsExplained(peer, GetParam().file, "refused")) << peer << " refuses: " << refused;
            continue;
        }
        if (theirs == ours || IsExplained(peer, GetParam().file, "bookings"))
            continue;
        std::size_t at = 0;
        while (at < theirs.size() && at < ours.size() && theirs[at] == ours[at])
            ++at;
        const auto show = [&](const std::vector<Row>& rows) {
            return at < rows.size() ? std::get<0>(rows[at]) + " " + std::to_string(std::get<1>(rows[at])) : "none";
        };
        ADD_FAILURE() << peer << " reads " << theirs.size() << " bookings, we " << ours.size() << "; row " << at
                      << ": theirs " << show(theirs) << ", ours " << show(ours);
    }
}

const PeerCase kPeerCases[] = {
    {"hbci4java_001", "hbci4java/test-mt940-001.sta"},
    {"hbci4java_002", "hbci4java/test-mt940-002.sta"},
    {"sepa_mt9401", "wolph-mt940/betterplace/sepa_mt9401.sta"},
    {"sepa_snippet", "wolph-mt940/betterplace/sepa_snippet.sta"},
    {"sepa_snippet_broken", "wolph-mt940/betterplace/sepa_snippet_broken.sta"},
    {"with_binary_character", "wolph-mt940/betterplace/with_binary_character.sta"},
    {"cmxl_mt940", "wolph-mt940/cmxl/mt940.sta"},
};

INSTANTIATE_TEST_SUITE_P(MT940, MT940Peers, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
