// A tripwire beside an independent MT535 reader from npm (lib-fints, pinned
// in tools/mt940_peers): on each statement below, written from the MT535
// formats, every holding's ISIN, quantity, price, currency, value and date
// must be ours, unless the difference stands in the table of explained
// differences. Without node, npm or the registry the test skips.
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "HoldingsTestSupport.h"
#include "NpmPeers.h"

namespace HoldingsPeers_test {

namespace {

using namespace holdingstest;
using namespace npmpeers;

// One holding as both readers give it: texts, and numbers as text.
struct Holding {
    // An empty text stands for a field the statement does not give, so both readers must leave the
    // same fields empty.
    std::string isin;
    std::string quantity;
    std::string price;
    std::string currency;
    std::string value;
    std::string date;
};

// The names follow the order of Columns and of the fields in the peer's output lines. All three
// must change together, because columns are matched by index.
const char* const kColumns[] = {"isin", "quantity", "price", "currency", "value", "date"};

std::vector<std::string> Columns(const Holding& holding)
{
    return {holding.isin, holding.quantity, holding.price, holding.currency, holding.value, holding.date};
}

// Fifteen significant digits hide the noise of binary fractions, and trailing zeros are not
// written: 4475 becomes "4475".
std::string NumberText(double value)
{
    std::ostringstream text;
    text.precision(15);
    text << value;
    return text.str();
}

// The first child of the class in the block; null.
const CGObjectTree* First(const CGObjectTree& block, const char* classCode)
{
    // Children are numbered from 1, so the loop includes the count itself.
    for (int32_t i = 1; i <= block.CountChildren(); ++i)
        if (ClassOf(*block.GetChild(i)) == Code(classCode))
            return block.GetChild(i);
    return nullptr;
}

std::vector<Holding> OurHoldings(const CHBCISWIFTParser& parser)
{
    std::vector<Holding> holdings;
    // Without this container the loop does not run and the list stays empty, which the test
    // reports.
    const CGObjectPublic* container = parser.GetObject(Code("bsec"));
    for (int32_t i = 1; container != nullptr && i <= container->CountChildren(); ++i) {
        // The cast to a reference throws if a child has another type, so such a child cannot be
        // skipped silently.
        auto& block = dynamic_cast<CGObjectPublic&>(*container->GetChild(i));
        Holding holding;
        if (const CGObjectTree* security = First(block, "35B_"))
            holding.isin = Text(*security, "isin");
        // Quantities of another type stay empty: the bond with FAMT/10000 has none, and the peer
        // must leave it empty too.
        if (const CGObjectTree* quantity = First(block, "93B_"); quantity != nullptr && Text(*quantity, "type") == "UNIT")
            holding.quantity = NumberText(quantity->GetDouble(Code("bala")));
        // The holding value is a separate object reached through a pointer. When there is none,
        // value and currency stay empty at this point.
        const CGObjectPublic* value = CGObjectPublic::FindObject(block.GetPointer(Code("wer1")));
        if (value != nullptr) {
            holding.value = NumberText(value->GetDouble(Code("amon")));
            holding.currency = Text(*value, "curr");
        }
        // A percentage is turned into a factor, 98,5 into 0.985, and "%" replaces the currency
        // taken from the holding value.
        if (const CGObjectTree* percent = First(block, "90A_")) {
            holding.price = NumberText(percent->GetDouble(Code("pric")) / 100);
            holding.currency = "%";
        } else if (const CGObjectTree* actual = First(block, "90B_")) {
            // The currency of the holding value goes first; that of the price only fills a gap.
            holding.price = NumberText(actual->GetDouble(Code("pric")));
            if (holding.currency.empty())
                holding.currency = Text(*actual, "curr");
        }
        // The plain date is preferred over the one with a time, and just the day is compared in
        // either case.
        const CGObjectTree* date = First(block, "98A_");
        if (date == nullptr)
            date = First(block, "98C_");
        if (date != nullptr)
            holding.date = std::string(date->GetDMYLong(Code("date")).AsISOString().View());
        holdings.push_back(holding);
    }
    return holdings;
}

std::vector<Holding> PeerHoldings(const std::string& file, std::string& refused)
{
    // The script is expected to print one line per holding with fields separated by tabs, or a
    // line that starts with "refused".
    const CommandResult run = RunCommand("node " + Quoted(Peers::Get().Script("peer_holdings.mjs")) + " " + Quoted(file));
    std::vector<Holding> holdings;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string part; std::getline(parts, part, '\t');)
            fields.push_back(part);
        // The whole line is kept as the reason. The caller checks it before the counts, so a
        // refusal is not mistaken for a statement without holdings.
        if (!fields.empty() && fields[0] == "refused") {
            refused = line;
            return {};
        }
        // getline yields no field for an empty text behind the last tab, so a missing date would
        // give five fields. Padding to six keeps the indexes below valid.
        fields.resize(6);
        holdings.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return holdings;
}

// Numbers compare by value; everything else as text.
bool SameColumn(const std::string& ours, const std::string& theirs)
{
    // Also settles the case where both fields are empty, which the number comparison would reject.
    if (ours == theirs)
        return true;
    char* end = nullptr;
    const double a = std::strtod(ours.c_str(), &end);
    // The text must be a number to its last character. The empty text needs its own test, since
    // strtod stops at its terminator at once.
    if (ours.empty() || *end != '\0')
        return false;
    const double b = std::strtod(theirs.c_str(), &end);
    if (theirs.empty() || *end != '\0')
        return false;
    // The tolerance is relative, about 0.0000045 for 4475, and does not shrink below 1e-9 for
    // numbers under 1.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// Every difference that is not a fault of ours, with the reason.
struct Explained {
    // Must equal the name of a peer case, just as column must equal an entry of kColumns;
    // otherwise the entry never applies.
    const char* statement;
    int holding; // 1-based
    const char* column;
    const char* why;
};

const Explained kExplained[] = {
    {"negative_holding", 1, "value", "it reads no sign before the currency, so a negative holding value has none"},
    {"negative_quantity", 1, "quantity", "it reads no sign in :93B:, so a short position has no quantity"},
};

// Asked only once two columns differ, so an entry whose difference has gone away does not fail the
// test.
bool IsExplained(const std::string& statement, int holding, const std::string& column)
{
    for (const Explained& entry : kExplained)
        if (statement == entry.statement && holding == entry.holding && column == entry.column)
            return true;
    return false;
}

struct PeerCase {
    // Serves as test name, as part of the temporary file name and as the key into the explained
    // differences.
    const char* name;
    const char* message;
};

class HoldingsPeers : public HoldingsTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(HoldingsPeers, SameHoldingsOrAnExplainedDifference)
{
    if (!Peers::Get().Problem().empty())
        GTEST_SKIP() << Peers::Get().Problem();
    auto parser = NewParser("m535");
    ASSERT_EQ(ParseInto(*parser, GetParam().message), 0);
    const std::vector<Holding> ours = OurHoldings(*parser);
    // Two empty lists would agree with each other, so at least one holding is required.
    ASSERT_FALSE(ours.empty());

    const fs::path file = fs::path(::testing::TempDir()) / (std::string("holdings_") + GetParam().name + ".sta");
    {
        // Binary mode keeps the \r\n of the message on each platform, and the end of the block
        // closes the file before the peer reads it.
        std::ofstream out(file, std::ios::binary);
        out << GetParam().message;
    }
    std::string refused;
    const std::vector<Holding> theirs = PeerHoldings(file.string(), refused);
    // Removed before the assertions, which may leave the test early.
    fs::remove(file);
    ASSERT_TRUE(refused.empty()) << refused;
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t h = 0; h < ours.size(); ++h) {
        const auto mine = Columns(ours[h]);
        const auto other = Columns(theirs[h]);
        // Failures are added without stopping, so one run shows each unexplained difference of the
        // statement.
        for (std::size_t c = 0; c < mine.size(); ++c)
            if (!SameColumn(mine[c], other[c]) && !IsExplained(GetParam().name, static_cast<int>(h + 1), kColumns[c]))
                ADD_FAILURE() << "holding " << h + 1 << " " << kColumns[c] << ": ours '" << mine[c] << "', theirs '"
                              << other[c] << "'";
    }
}

// The amounts fit together: 50 x 89,50 = 4475 and 98,5 % of 10000 = 9850 give the total of 14325.
// The sub-balance of 2,5 in the second statement stands beside the quantity of 12,5 and must not
// replace it.
const PeerCase kPeerCases[] = {
    {"stock_and_bond",
     ":16R:GENL\r\n:28E:1/ONLY\r\n:13A::STAT//001\r\n:20C::SEME//NONREF\r\n:23G:NEWM\r\n:98A::STAT//20240131\r\n"
     ":22F::STTY//CUST\r\n:97A::SAFE//12345678/0123456789\r\n:17B::ACTI//Y\r\n:16S:GENL\r\n"
     ":16R:FIN\r\n:35B:ISIN DE0005190003\r\n/DE/519000\r\nBAY.MOTOREN WERKE AG ST\r\n:90B::MRKT//ACTU/EUR89,50\r\n"
     ":94B::PRIC//LMAR/XETR\r\n:98A::PRIC//20240130\r\n:93B::AGGR//UNIT/50,\r\n:19A::HOLD//EUR4475,\r\n"
     ":70E::HOLD//1EUR+123+12345+DE+20200115+20300115\r\n:16S:FIN\r\n"
     ":16R:FIN\r\n:35B:ISIN DE0001102580\r\n/DE/110258\r\nBUNDESREP.DEUTSCHLAND ANL.V.2021\r\n"
     ":90A::MRKT//PRCT/98,5\r\n:98A::PRIC//20240129\r\n:93B::AGGR//FAMT/10000,\r\n:19A::HOLD//EUR9850,\r\n"
     ":16S:FIN\r\n:16R:ADDINFO\r\n:19A::HOLP//EUR14325,\r\n:16S:ADDINFO\r\n-"},
    {"time_of_price_and_sub_balance",
     ":16R:GENL\r\n:98C::STAT//20231215093045\r\n:16S:GENL\r\n"
     ":16R:FIN\r\n:35B:ISIN DE0007164600\r\n/DE/716460\r\nSAP SE\r\n:90B::MRKT//ACTU/EUR134,2\r\n"
     ":98C::PRIC//20231215173000\r\n:93B::AGGR//UNIT/12,5\r\n:16R:SUBBAL\r\n:93C::BLOK//UNIT/NAVL/2,5\r\n"
     ":70C::SUBB//1GESPERRT\r\n:16S:SUBBAL\r\n:19A::HOLD//EUR1677,5\r\n:16S:FIN\r\n-"},
    {"negative_holding",
     ":16R:GENL\r\n:16S:GENL\r\n:16R:FIN\r\n:35B:ISIN FR0000120271\r\nAIR LIQUIDE SA\r\n"
     ":90B::MRKT//ACTU/EUR170,\r\n:93B::AGGR//UNIT/10,\r\n:19A::HOLD//NEUR1700,\r\n:16S:FIN\r\n-"},
    {"negative_quantity",
     ":16R:GENL\r\n:16S:GENL\r\n:16R:FIN\r\n:35B:ISIN US0378331005\r\nAPPLE INC.\r\n"
     ":90B::MRKT//ACTU/USD190,25\r\n:93B::AGGR//UNIT/N3,\r\n:19A::HOLD//USD570,75\r\n:16S:FIN\r\n-"},
};

INSTANTIATE_TEST_SUITE_P(MT535, HoldingsPeers, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace HoldingsPeers_test
