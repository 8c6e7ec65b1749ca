// The decisions of the pages of the user parameter data as tables: the
// twelve matching passes over small UPD lists (job rating, sub-account
// feature, customer id, bank code), the securities twin, the customer id
// the UPD make the access's, the retrieval method's precedence, the order
// settings and the largest limit shown.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UZentavoAssistentUPD.h"

namespace upd_decisions_test {

// The arguments are copied by position in the order number, bank code, customer id, sub-account
// feature, rating, securities flag. The first four have the same type, so two of them swapped
// would still compile and only shift which pass matches.
UPDMatchEntry Entry(const char* number, const char* blz, const char* kunde, const char* unterkonto, bool rating,
                    bool depot = false)
{
    return {number, blz, kunde, unterkonto, rating, depot};
}

TEST(UPDMatching, TheTwelvePassesFindTheMostSpecificUniqueAccount)
{
    // The fixed side of the comparison. The entries below differ from it in chosen fields, so "02"
    // or "09" stands for a foreign feature, "other" or "x" for a foreign customer, and 50010517
    // for a foreign bank.
    const UPDMatchKey key{"1234", "10020030", "kunde", "01"};
    struct Case {
        const char* what;
        std::vector<UPDMatchEntry> list;
        // Index into the list counted from 0, or -1 without a match. An ambiguous match still
        // gives the first candidate's index, with unique false.
        int32_t found;
        bool unique;
    };
    // Order in the list does not decide, the pass does. In the second case entry 0 has the rating
    // but an empty feature, entry 1 has rating and feature "01", so the result is 1.
    const std::vector<Case> cases = {
        {"nothing of that number", {Entry("9999", "10020030", "kunde", "01", true)}, -1, false},
        {"pass 1 beats a later entry without rating",
         {Entry("1234", "10020030", "kunde", "", true), Entry("1234", "10020030", "kunde", "01", true)},
         1,
         true},
        {"pass 2: the sub-account feature decides before the rating",
         {Entry("1234", "10020030", "kunde", "02", true), Entry("1234", "10020030", "kunde", "01", false)},
         1,
         true},
        {"both with the account's sub-account feature: not unique",
         {Entry("1234", "10020030", "kunde", "01", true), Entry("1234", "10020030", "kunde", "01", true)},
         0,
         false},
        {"pass 3: rating when no sub-account feature matches",
         {Entry("1234", "10020030", "kunde", "02", false), Entry("1234", "10020030", "kunde", "03", true)},
         1,
         true},
        {"pass 4: one without rating or feature", {Entry("1234", "10020030", "kunde", "02", false)}, 0, true},
        {"pass 4 with two: not unique",
         {Entry("1234", "10020030", "kunde", "02", false), Entry("1234", "10020030", "kunde", "03", false)},
         0,
         false},
        {"pass 5: another customer id", {Entry("1234", "10020030", "other", "01", true)}, 0, true},
        {"pass 5 prefers the own customer id in pass 4",
         {Entry("1234", "10020030", "other", "01", true), Entry("1234", "10020030", "kunde", "09", false)},
         1,
         true},
        {"pass 8: other customer, no rating, other feature", {Entry("1234", "10020030", "x", "07", false)}, 0, true},
        {"pass 9: another bank code", {Entry("1234", "50010517", "x", "01", true)}, 0, true},
        {"pass 12: only the number", {Entry("1234", "50010517", "x", "07", false)}, 0, true},
        {"the bank code's entry wins over a foreign one in pass 8",
         {Entry("1234", "50010517", "kunde", "01", true), Entry("1234", "10020030", "x", "07", false)},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as true, so the cases that expect false show that the call itself clears it.
        bool unique = true;
        EXPECT_EQ(MatchUPDPasses(key, c.list, unique), c.found);
        EXPECT_EQ(unique, c.unique);
    }
}

TEST(UPDMatching, ASecuritiesTwinHasTheSameAccountAndTheAccountsFeature)
{
    const std::vector<UPDMatchEntry> list = {
        Entry("1234", "10020030", "kunde", "", true),           // the giro account found
        Entry("1234", "10020030", "kunde", "DEP", false, true), // its securities twin
        Entry("1234", "10020030", "other", "DEP", false, true), // another customer's
        Entry("5678", "10020030", "kunde", "DEP", false, true), // another number
    };
    // Entry 1 shares number, bank code and customer id with entry 0 and has the feature asked for;
    // entry 2 fails on the customer, entry 3 on the number.
    EXPECT_EQ(FindDepotTwin(list, 0, "DEP"), 1);
    EXPECT_EQ(FindDepotTwin(list, 0, "XYZ"), -1);
    EXPECT_EQ(FindDepotTwin(list, 2, "DEP"), 2) << "a securities account is its own twin";
    // Index 7 lies beyond the four entries and must give -1 instead of a read past the end.
    EXPECT_EQ(FindDepotTwin(list, 7, "DEP"), -1);
}

TEST(UPDMatching, TheCustomerIdOfTheUPDUnlessOneAccountCarriesTheCurrentOne)
{
    struct Case {
        std::vector<std::string> ids;
        const char* current;
        const char* candidate;
    };
    // With "neu" before "alt" the current id "alt" still wins, because one account carries it.
    // Otherwise the first id that is not empty is taken, "eins" before "zwei", and an empty list
    // gives an empty id.
    const std::vector<Case> cases = {
        {{}, "alt", ""},
        {{"neu", "neu"}, "alt", "neu"},
        {{"neu", "alt"}, "alt", "alt"},
        {{"", "neu"}, "alt", "neu"},
        {{"eins", "zwei"}, "alt", "eins"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UPDKundenIDCandidate(c.ids, c.current), c.candidate) << c.ids.size() << " " << c.current;
}

TEST(UPDRetrieval, TheFirstAllowedQueryInPrecedenceGivesTheMethod)
{
    struct Case {
        std::set<std::string> allowed;
        int16_t method;
    };
    // Read together, the cases fix the order HKCAZ, HKKAZ, HKCAN, HKKAN, HKSAL, DKKKU with the
    // results 10, 7, 9, 5, 6, 8. The size of the number therefore says nothing about precedence.
    // Codes outside this order, such as HKUEB, leave 0.
    const std::vector<Case> cases = {
        {{}, 0},
        {{"DKKKU"}, 8},
        {{"HKSAL", "DKKKU"}, 6},
        {{"HKKAN", "HKSAL"}, 5},
        {{"HKCAN", "HKKAN"}, 9},
        {{"HKKAZ", "HKCAN", "HKSAL"}, 7},
        {{"HKCAZ", "HKKAZ", "HKCAN", "HKKAN", "HKSAL", "DKKKU"}, 10},
        {{"HKUEB", "HKWPD"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UPDAbrufmethode([&](std::string_view code) { return c.allowed.count(std::string(code)) > 0; }),
                  c.method)
            << c.allowed.size();
}

TEST(UPDOrderDefaults, SingleOrdersBeforeScheduledOnesElseUnchanged)
{
    using Pair = std::pair<int16_t, int16_t>;
    struct Case {
        std::set<Pair> allowed;
        int16_t form;
        int16_t orderType;
    };
    // A pair is order kind and type. 9/34 gives form 4 with order type 1, 9/35 the same form with
    // type 3, and the neighbouring 9/36 matches nothing, so both values stay 0.
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{{9, 34}}, 4, 1},
        {{{3, 1}}, 4, 1},
        {{{2, 10}}, 4, 1},
        {{{9, 35}}, 4, 3},
        {{{3, 5}}, 4, 3},
        {{{10, 3}, {11, 50}}, 4, 1},
        {{{10, 4}, {2, 2}, {9, 36}}, 0, 0},
    };
    for (const Case& c : cases) {
        const OrderDefaults defaults =
            DecideOrderDefaults([&](int16_t kind, int16_t type) { return c.allowed.count({kind, type}) > 0; });
        EXPECT_EQ(defaults.form, c.form) << c.allowed.size();
        EXPECT_EQ(defaults.orderType, c.orderType) << c.allowed.size();
    }
}

TEST(UPDLimit, TheLargestShownLimitIsElevenNines)
{
    // 1e12 has thirteen digits and is cut to 99999999999, while 5000 passes unchanged. Both are
    // whole numbers a double holds exactly, so comparing with EXPECT_EQ is sound.
    EXPECT_EQ(ShownLimit(1e12), 99999999999.0);
    EXPECT_EQ(ShownLimit(5000), 5000.0);
}

} // namespace upd_decisions_test
