// The lists of counter-party accounts over a real database: each order kept
// in memory and read from the store, and the sub-range list by each of its
// columns, with the bounds a typed text gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "ListTestSupport.h"
#include "UFremdkonto.h"
#include "UFremdkontoKartei.h"

namespace fremdkontokarteitest {

using namespace accounttest;

// Before each test the fixture stores the four accounts of kAccounts. The tests build list objects
// without a view, read the account names out through ListNames and free the list again. One test
// compares the order of three lists, each once read from the database and once kept in memory; the
// other two narrow a sub-range list by column and text and check which accounts remain. The
// expected names follow from kAccounts, so a changed row there changes the expectations below.
struct Row {
    const char* name;
    const char* bank;
    const char* account;
    const char* holder;
};

// Names, holders and bank codes in three different orders; "M\x9Fller" is
// "Müller" in the stored character set.
const Row kAccounts[] = {
    {"Vermieter", "37040044", "532013000", "Zahnarzt Dr. Brand"},
    {"Apotheke", "70020270", "15050500", "M\x9Fller Apotheke"},
    {"Versicherung", "10020500", "1234567", "Allianz Versicherung"},
    {"Kita", "37040044", "1111111", "Stadt K\x9Aln"},
};

class CounterPartyLists : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        AccountDatabaseTest::SetUp();
        for (const Row& row : kAccounts)
            StoreFremdkonto(row.name, row.bank, row.account, row.holder);
    }
};

// The initialiser comes in as a template argument because it has a different name in each list
// class; it is called through the member pointer.
template <class Kartei, void (Kartei::*Init)(TEntityTextGridView*, bool)>
std::vector<std::string> KarteiNames(bool keeps)
{
    auto* list = new Kartei();
    (list->*Init)(nullptr, keeps);
    // A kept list is filled by Refresh before its names are read; the other kind is read without
    // that step.
    if (keeps)
        list->Refresh();
    std::vector<std::string> names = listtest::ListNames<TFremdkonto>(list);
    list->Free();
    return names;
}

TEST_F(CounterPartyLists, EachListFollowsItsKeyKeptOrNot)
{
    const std::vector<std::string> byIDName{"Apotheke", "Kita", "Vermieter", "Versicherung"};
    const std::vector<std::string> byHolder{"Versicherung", "Apotheke", "Kita", "Vermieter"};
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "kept" : "from the database");
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((KarteiNames<TFremdkontoByIDNameKartei, &TFremdkontoByIDNameKartei::IFremdkontoByIDNameKartei>(
                      keeps)),
                  byIDName);
        EXPECT_EQ(
            (KarteiNames<TFremdkontoByNameKartei, &TFremdkontoByNameKartei::IFremdkontoByNameKartei>(keeps)),
            byHolder);
        // Two accounts share the bank code 37040044: their order is left open.
        std::vector<std::string> byBank =
            KarteiNames<TFremdkontoByBankcodeKartei, &TFremdkontoByBankcodeKartei::IFremdkontoByBankcodeKartei>(
                keeps);
        // Stops the test here on a wrong count, since the lines below index up to 3.
        ASSERT_EQ(byBank.size(), 4u);
        EXPECT_EQ(byBank[0], "Versicherung");
        // Sorts positions 1 and 2 only, the end being exclusive: both hold 37040044, between
        // 10020500 and 70020270, so either order passes.
        std::sort(byBank.begin() + 1, byBank.begin() + 3);
        EXPECT_EQ(byBank[1], "Kita");
        EXPECT_EQ(byBank[2], "Vermieter");
        EXPECT_EQ(byBank[3], "Apotheke");
    }
}

TEST_F(CounterPartyLists, TheSubRangeListHoldsTheAccountsWhoseColumnBeginsWithTheText)
{
    // The name column searches the holder, not the identifying name: "M\x9F" finds Apotheke
    // through its holder. A text longer than the stored one, such as "Versicherungen", matches
    // nothing, and an empty text matches every account.
    const struct {
        int16_t column;
        const char* text;
        std::vector<std::string> expected; // sorted
    } cases[] = {
        {kFremdkontoRangeByIDName, "Ver", {"Vermieter", "Versicherung"}},
        {kFremdkontoRangeByIDName, "Versicherung", {"Versicherung"}},
        {kFremdkontoRangeByIDName, "Versicherungen", {}},
        {kFremdkontoRangeByIDName, "", {"Apotheke", "Kita", "Vermieter", "Versicherung"}},
        {kFremdkontoRangeByBankcode, "3704", {"Kita", "Vermieter"}},
        {kFremdkontoRangeByBankcode, "1", {"Versicherung"}},
        {kFremdkontoRangeByName, "M\x9F", {"Apotheke"}},
        {kFremdkontoRangeByName, "Stadt K\x9Aln", {"Kita"}},
        {kFremdkontoRangeByName, "X", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " '" + c.text + "'");
        auto* list = new TFremdkontoSubRangeList();
        list->IFremdkontoSubRangeList(nullptr, c.column);
        list->SetSubRangeText(c.column, c.text);
        EXPECT_EQ(list->GetSubRangeText(), c.text);
        std::vector<std::string> names = listtest::ListNames<TFremdkonto>(list);
        // The list comes in the order of its column, while the expected names are sorted
        // alphabetically.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
        list->Free();
    }
}

TEST_F(CounterPartyLists, AColumnWithoutKeyLeavesTheRangeAsItWas)
{
    auto* list = new TFremdkontoSubRangeList();
    list->IFremdkontoSubRangeList(nullptr, kFremdkontoRangeByIDName);
    list->SetSubRangeText(kFremdkontoRangeByIDName, "Ver");
    // None of these numbers selects a searchable column, so the call has to leave both column and
    // text alone. "Ver" still gives two accounts.
    for (int16_t column : {0, 3, 5, 9}) {
        list->SetSubRangeText(column, "A");
        EXPECT_EQ(list->fColumn, kFremdkontoRangeByIDName);
        EXPECT_EQ(list->GetSubRangeText(), "Ver");
        EXPECT_EQ(listtest::ListNames<TFremdkonto>(list).size(), 2u) << column;
    }
    list->Free();
}

} // namespace fremdkontokarteitest
