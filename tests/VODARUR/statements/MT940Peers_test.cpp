// A tripwire beside three independent MT940 readers from npm (mt940js,
// @centrapay/swift-parser, lib-fints; versions pinned in
// tools/mt940_peers): on every complete statement of the outside data folder
// each reader's bookings (value date and amount, in message order) must be
// ours, unless the difference stands in the table of explained differences
// below; and on every statement file, each field on which two readers agree
// (accounts, statement numbers, balances, and each line's dates, amount,
// type and references) must be ours or stand explained. The readers are
// installed into the build tree on first use; without node, npm, the
// registry or the outside data the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "MT940TestSupport.h"
#include "NpmPeers.h"

namespace MT940Peers_test {

namespace {

using namespace mt940test;
using namespace npmpeers;

using Row = std::tuple<std::string, int64_t>; // value date, amount in cents

// Our bookings in message order: every :61: of the message.
std::vector<Row> OurRows(const CHBCIMT940Parser& parser)
{
    // The rows follow the order of the parser's children, which is the order of the fields in the
    // message. The readers' lists are compared row by row, so this order counts.
    std::vector<Row> rows;
    for (const CGObjectTree* line : FieldsOf(parser, "61__")) {
        const CStr255_AC date = line->GetDMYLong(GOType("wert")).AsISOString();
        // The parser holds amounts in thousandths and the readers' rows are in cents, hence the
        // division: 300,08 is held as 300080 and gives 30008.
        rows.emplace_back(std::string(date.View()), line->GetLongLong(GOType("betr")) / 10);
    }
    return rows;
}

// The reader's rows; "refused" with its reason when it refuses the file.
std::vector<Row> PeerRows(const std::string& peer, const fs::path& file, std::string& refused)
{
    // The script is expected to print one booking per line as date, tab, cents. Both paths are
    // quoted for the shell; the reader's name goes in bare, as it comes from the fixed list in the
    // test.
    const CommandResult run = RunCommand("node " + Quoted(Peers::Get().Script("peer_bookings.mjs")) + " " + peer + " " + Quoted(file.string()));
    std::vector<Row> rows;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string date;
        std::string cents;
        std::getline(fields, date, '\t');
        std::getline(fields, cents, '\t');
        // On a refusal the second column is the reason, not an amount. Rows read before it are
        // dropped, so the caller gets either a whole list or a reason, not a partial list.
        if (date == "refused") {
            refused = cents;
            return {};
        }
        // std::stoll throws when the column holds no number, so unexpected output from the script
        // ends the test instead of passing as a booking.
        rows.emplace_back(date, std::stoll(cents));
    }
    return rows;
}

// Every difference that is not a fault of ours, with the reason.
struct Explained {
    // Spelled as in the reader list of the test, since it is compared as plain text.
    const char* peer;
    // Path below the mt940 data folder with forward slashes, the same text as in PeerCase.
    const char* file;
    const char* difference; // "refused" or "bookings"
    // For whoever reads the table; IsExplained does not look at it.
    const char* why;
};

// The entries here all excuse a refusal. A reader that accepts a file and reads other bookings
// still fails the test until a "bookings" entry is added for it.
const Explained kExplained[] = {
    {"mt940js", "wolph-mt940/betterplace/sepa_snippet.sta", "refused",
     "it refuses a statement whose bookings miss its closing balance (here by 300,08); we add a balancing booking"},
    {"mt940js", "wolph-mt940/betterplace/sepa_snippet_broken.sta", "refused",
     "the same: the :86: of the only :61: is tagged :25:, so its turnover cannot match"},
    {"lib-fints", "wolph-mt940/betterplace/sepa_snippet.sta", "refused",
     "it requires every sub-field to end on the same line; the bank wraps sub-fields at 65 characters"},
    {"lib-fints", "wolph-mt940/betterplace/sepa_mt9401.sta", "refused", "the same wrapped sub-fields"},
};

// All three texts must match exactly, so an entry excuses one reader on one file for one kind of
// difference and nothing beyond that.
bool IsExplained(const std::string& peer, const std::string& file, const std::string& difference)
{
    for (const Explained& entry : kExplained)
        if (peer == entry.peer && file == entry.file && difference == entry.difference)
            return true;
    return false;
}

struct PeerCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    const char* file;
};

class MT940Peers : public MT940Test, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(MT940Peers, SameBookingsOrAnExplainedDifference)
{
    // The data is looked for before the readers are asked about, so a machine without the outside
    // data skips with that reason.
    const fs::path path = SharedMT940(GetParam().file);
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    if (!Peers::Get().Problem().empty())
        GTEST_SKIP() << Peers::Get().Problem();
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    // Our rows are built once, and each reader is then measured against the same list. A parse
    // that failed midway is compared with whatever the parser holds by then.
    const std::vector<Row> ours = OurRows(*parser);
    for (const char* peer : {"mt940js", "swift-parser", "lib-fints"}) {
        // Declared inside the loop so that one reader's refusal does not carry over to the next.
        std::string refused;
        const std::vector<Row> theirs = PeerRows(peer, path, refused);
        if (!refused.empty()) {
            // An explained refusal ends the matter for this reader, as there are no rows to
            // compare. The other readers are still run.
            EXPECT_TRUE(IsExplained(peer, GetParam().file, "refused")) << peer << " refuses: " << refused;
            continue;
        }
        // Equality covers the number of rows, their order, and date and amount of each row.
        if (theirs == ours || IsExplained(peer, GetParam().file, "bookings"))
            continue;
        // Finds the first row that differs. When one list is the beginning of the other, this
        // stops at the shorter length: with 3 rows of theirs and our 2 equal to the first two, it
        // is 2, and ours is shown as "none".
        std::size_t at = 0;
        while (at < theirs.size() && at < ours.size() && theirs[at] == ours[at])
            ++at;
        const auto show = [&](const std::vector<Row>& rows) {
            return at < rows.size() ? std::get<0>(rows[at]) + " " + std::to_string(std::get<1>(rows[at])) : "none";
        };
        // This failure does not end the test, so one run reports the differences of every reader.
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

// Without this name generator the cases would carry only their index, and a failure would not tell
// which file it came from.
INSTANTIATE_TEST_SUITE_P(MT940, MT940Peers, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- fields where two readers agree ---

using FieldMap = std::map<std::string, std::string>;

std::string ISODate(const CGObjectTree& field, tGOType code)
{
    return std::string(field.GetDMYLong(code).AsISOString().View());
}

// Date, cents and currency joined by single blanks. The result is compared as text with what
// peer_fields.mjs prints, so both sides must keep the same form; an amount held as 1234560 appears
// as 123456.
std::string Balance(const CGObjectTree& field)
{
    return ISODate(field, GOType("buch")) + " " + std::to_string(field.GetLongLong(GOType("betr")) / 10) + " " +
           Text(field, GOType("waeh"));
}

// Our fields in the readers' form: a statement begins at each :20:.
FieldMap OurFields(const CHBCIMT940Parser& parser)
{
    FieldMap fields;
    int statement = 0;
    int line = 0;
    // Builds the key that is matched against the readers' output: kind "t", index 7 and name
    // "reference" give "t7.reference". Statements use "s", booking lines "t".
    const auto key = [&](const char* kind, int index, const char* name) {
        return std::string(kind) + std::to_string(index) + "." + name;
    };
    // Children are numbered from 1, so the last index is the count itself.
    for (int32_t i = 1; i <= parser.CountChildren(); ++i) {
        const CGObjectTree& field = *parser.GetChild(i);
        const std::string tag(GOTypeToString(field.GetGOType(GOType("clas"))).View());
        // A file that does not begin with :20: still gets statement 1 for its leading fields. If
        // the first field is a :20:, the two conditions together count it only once.
        if (tag == "20__" || statement == 0)
            ++statement;
        // Stands after the statement count on purpose: a :20: that is passed over here has already
        // begun its statement, so the numbers of the later ones do not shift.
        if (field.GetStoredField(GOType("valu")) != nullptr && tag != "86__")
            continue;
        if (tag == "25__") {
            const std::string bank = Text(field, GOType("kred"));
            // The slash is written only when there is a bank code, so an account without one is
            // compared bare: "12030000/1019815776" with it, "1019815776" without.
            fields[key("s", statement, "account")] = (bank.empty() ? "" : bank + "/") + Text(field, GOType("kont"));
            if (!Text(field, GOType("kowa")).empty())
                fields[key("s", statement, "currency")] = Text(field, GOType("kowa"));
        } else if (tag == "28C_" || tag == "28__") {
            // Goes through a number, so leading zeros are lost: 00001 becomes "1".
            fields[key("s", statement, "number")] = std::to_string(field.GetLong(GOType("ausz")));
        } else if ((tag == "60F_" || tag == "60M_") && !fields.count(key("s", statement, "opening"))) {
            // The first opening balance of a statement is kept, while the closing balance below is
            // overwritten by each later one. A statement that runs over several sheets under one
            // :20: thus gives its outermost two balances.
            fields[key("s", statement, "opening")] = Balance(field);
        } else if (tag == "62F_" || tag == "62M_") {
            fields[key("s", statement, "closing")] = Balance(field);
        } else if (tag == "61__") {
            // Counts on through the whole file and is not reset at a new statement. A booking line
            // missed on one side shifts the keys of all lines after it.
            ++line;
            fields[key("t", line, "value")] = ISODate(field, GOType("wert"));
            // Entry date and amount get a key only when the line holds them, so a missing one is
            // reported as nothing and not as an empty date or a zero.
            if (field.GetStoredField(GOType("edat")) != nullptr)
                fields[key("t", line, "entry")] = ISODate(field, GOType("edat"));
            if (field.GetStoredField(GOType("betr")) != nullptr)
                fields[key("t", line, "amount")] = std::to_string(field.GetLongLong(GOType("betr")) / 10);
            fields[key("t", line, "type")] = Text(field, GOType("schl"));
            fields[key("t", line, "reference")] = Text(field, GOType("refe"));
            fields[key("t", line, "bankref")] = Text(field, GOType("bref"));
        }
    }
    return fields;
}

// A reader's fields of each file, in one node run for all of them (starting
// node is most of what a file costs); a file the reader refuses holds
// only "<refused>" with the reason.
std::map<fs::path, FieldMap> PeerFields(const std::string& peer, const std::vector<fs::path>& files)
{
    std::string command = "node " + Quoted(Peers::Get().Script("peer_fields.mjs")) + " " + peer;
    for (const fs::path& file : files)
        command += " " + Quoted(file.string());
    const CommandResult run = RunCommand(command);
    std::map<fs::path, FieldMap> found;
    // Points at the map of the file being read, null until the first "file" line. Later insertions
    // do not invalidate it, since std::map keeps its elements in place.
    FieldMap* fields = nullptr;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Only the first tab separates, so a value may hold further tabs. A line without a tab is
        // a name with an empty value.
        const std::size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
        // The path printed here becomes the key, and the test looks it up under the path it passed
        // in. The script must therefore repeat the path unchanged.
        if (name == "file")
            fields = &found[fs::path(value)];
        else if (name == "refused" && fields != nullptr) {
            // Fields printed before the refusal must not vote, so they are thrown away and only
            // the marker stays.
            fields->clear();
            fields->insert({"<refused>", value});
        } else if (fields != nullptr)
            (*fields)[name] = value;
    }
    return found;
}

// The readers keep the account identification whole; we keep its currency
// suffix apart ("kowa"), so theirs is compared without it.
std::string WithoutCurrency(const std::string& account, const std::string& currency)
{
    // Left whole when there is no currency, when the suffix is another one, or when nothing would
    // remain, as for an account that is just "EUR".
    if (currency.empty() || account.size() <= currency.size() ||
        account.compare(account.size() - currency.size(), currency.size(), currency) != 0)
        return account;
    std::string bare = account.substr(0, account.size() - currency.size());
    // Covers the form with a separator: "10020030/1234567890/EUR" and "10020030/1234567890EUR"
    // both become "10020030/1234567890".
    if (!bare.empty() && bare.back() == '/')
        bare.pop_back();
    return bare;
}

// A field where two readers agree and we do not, with the reason. "*" in
// `file` stands for every file; `field` is the key without its number
// ("reference" for t7.reference); `theirs` "*" for any value.
struct ExplainedField {
    const char* file;
    const char* field;
    const char* theirs;
    const char* ours;
    const char* why;
};

// An entry with "*" on both sides switches off the check of that field for its whole file, so such
// entries are best kept to a single file.
const ExplainedField kExplainedFields[] = {
    {"*", "reference", "NONREF", "",
     "NONREF means no customer reference: the line keeps none; the readers keep the word"},
    {"*", "reference", "KREF+", "", "the same for the SEPA form KREF+"},
    {"hbci4java/test-mt940-001.sta", "reference", "*", "*",
     "the references have 26 characters: two readers cut them at the 16 of the rules, we keep them as written and "
     "report their length"},
    {"hbci4java/test-mt940-002.sta", "reference", "*", "*", "the same 26-character references"},
    {"hbci4java/broken-008.sta", "account", "<none>", "12030000/1019815776",
     "a bank wrote a stray \"-\" before the :25: tag; the file's own expectations ask for this account, the readers "
     "lose it"},
};

bool IsExplainedField(const std::string& file, const std::string& key, const std::string& theirs,
                      const std::string& ours)
{
    // Takes off the number, so that one entry covers the field in every statement or line:
    // "t7.reference" and "t12.reference" both become "reference".
    const std::string field = key.substr(key.find('.') + 1);
    for (const ExplainedField& entry : kExplainedFields)
        if ((std::string(entry.file) == "*" || file == entry.file) && field == entry.field &&
            (std::string(entry.theirs) == "*" || theirs == entry.theirs) &&
            (std::string(entry.ours) == "*" || ours == entry.ours))
            return true;
    return false;
}

TEST_F(MT940Test, FieldsWhereTwoReadersAgreeAreOursOrExplained)
{
    const fs::path folder = SharedMT940("");
    if (!fs::exists(folder))
        GTEST_SKIP() << "outside data missing: " << folder;
    if (!Peers::Get().Problem().empty())
        GTEST_SKIP() << Peers::Get().Problem();
    // The set sorts the names, which gives a stable order of files and failures; the directory
    // walk itself promises none.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".sta")
            files.insert(fs::relative(entry.path(), folder).string());
    const char* const peers[] = {"mt940js", "swift-parser", "lib-fints"};
    std::vector<fs::path> paths;
    // Built with the same expression as the lookup further down, because the paths serve as keys
    // of the readers' results.
    for (const std::string& file : files)
        paths.push_back(folder / file);
    std::vector<std::map<fs::path, FieldMap>> peerFields;
    for (const char* peer : peers)
        peerFields.push_back(PeerFields(peer, paths));
    // Counts the values on which two readers agree, explained or not. The check at the end uses it
    // to notice a run in which the readers gave almost nothing to compare.
    std::size_t agreed = 0;
    for (const std::string& file : files) {
        auto parser = Parse(ReadFile(folder / file));
        // Null only when no parser could be made. A file whose parse failed is still compared,
        // with the fields the parser holds.
        ASSERT_TRUE(parser);
        const FieldMap ours = OurFields(*parser);
        std::vector<FieldMap> theirs;
        for (const auto& byFile : peerFields) {
            // A reader that refused the file or printed nothing for it is left out altogether, so
            // it does not count as lacking each field. With fewer than two readers left, no field
            // of the file can be judged.
            const auto found = byFile.find(folder / file);
            if (found != byFile.end() && !found->second.contains("<refused>"))
                theirs.push_back(found->second);
        }
        std::set<std::string> keys;
        // Our currency keys stay out because the readers keep the currency inside the account;
        // they would show up as fields that two readers lack.
        for (const auto& [key, value] : ours)
            if (key.find(".currency") == std::string::npos)
                keys.insert(key);
        for (const FieldMap& fields : theirs)
            for (const auto& [key, value] : fields)
                keys.insert(key);
        for (const std::string& key : keys) {
            // An optional, so that a field we lack stays apart from one we hold empty.
            const auto ourValue = [&]() -> std::optional<std::string> {
                const auto found = ours.find(key);
                if (found == ours.end())
                    return std::nullopt;
                return found->second;
            }();
            std::map<std::string, int> votes;
            for (const FieldMap& fields : theirs) {
                const auto found = fields.find(key);
                if (found == fields.end())
                    continue;
                std::string value = found->second;
                if (key.find(".account") != std::string::npos) {
                    // The currency comes from our own field of the same statement: for
                    // "s3.account" it is "s3.currency". Without one the reader's account is
                    // compared as it is.
                    const auto currency = ours.find(key.substr(0, key.find('.')) + ".currency");
                    value = WithoutCurrency(value, currency == ours.end() ? "" : currency->second);
                }
                ++votes[value];
            }
            // Two readers without the field, where we hold one.
            const int without = static_cast<int>(theirs.size()) - std::accumulate(votes.begin(), votes.end(), 0,
                                    [](int sum, const auto& vote) { return sum + vote.second; });
            // The readers that gave no value are all readers less the votes cast: three readers
            // and one vote leave two without. It matters only where we hold the field.
            if (without >= 2 && ourValue && !IsExplainedField(file, key, "<none>", *ourValue))
                ADD_FAILURE() << file << " " << key << ": two readers give nothing, we \"" << *ourValue << "\"";
            // With three readers at most one value can reach two votes, so a key has one agreed
            // value or none. Where all three differ nothing is checked.
            for (const auto& [value, count] : votes) {
                if (count < 2)
                    continue;
                ++agreed;
                if (ourValue == value || IsExplainedField(file, key, value, ourValue.value_or("<none>")))
                    continue;
                ADD_FAILURE() << file << " " << key << ": two readers give \"" << value << "\", we "
                              << (ourValue ? "\"" + *ourValue + "\"" : std::string("nothing"));
            }
        }
    }
    // The complete statements alone give well over a hundred agreed fields.
    EXPECT_GT(agreed, 100u);
}

} // namespace

}  // namespace MT940Peers_test
