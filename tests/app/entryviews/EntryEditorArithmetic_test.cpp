// The arithmetic behind the entry editor's controls: the order-form value,
// the cash discount in net and gross mode (against Python's decimal
// rounding, halves away from zero), interval codes, the transfer types of
// foreign orders, the other form of a kind, the bank-name text by field
// height, the order of the direct-debit return's checks and a split
// line's amount under a new total.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PythonScripts.h"
#include "UKategorie.h"
#include "UKontoeintragView.h"
#include "UWaehrungCode.h"

namespace entryeditorarithmetictest {

constexpr uint32_t Code(const char (&id)[5]) { return TKontoeintragItemView::FourCharID(id); }

TEST(EntryEditorArithmetic, TheOrderFormHoldsStateAndOrderType) {
    struct Case {
        int16_t value, state, orderType;
    };
    for (const Case& c : {Case{1278, 4, 254}, Case{0x0226, 2, 38}, Case{256, 1, 0}, Case{0, 0, 0}}) {
        int16_t state = -1;
        int16_t orderType = -1;
        DecodeOrderForm(c.value, state, orderType);
        EXPECT_EQ(state, c.state) << c.value;
        EXPECT_EQ(orderType, c.orderType) << c.value;
        EXPECT_EQ(EncodeOrderForm(c.state, c.orderType), c.value);
    }
}

TEST(EntryEditorArithmetic, DiscountEdgeCases) {
    EXPECT_DOUBLE_EQ(DiscountPercentage(9800, 200, true), 2) << "net 98,00 with 2,00 off";
    EXPECT_DOUBLE_EQ(DiscountAmount(10000, 200, false), 200) << "gross 100,00 at 2 %";
    EXPECT_DOUBLE_EQ(DiscountAmount(9800, 200, true), 200) << "net 98,00 at 2 %";
    EXPECT_DOUBLE_EQ(DiscountAmount(9800, 10000, true), 9800) << "net at 100 %: the whole amount";
    EXPECT_DOUBLE_EQ(DiscountPercentage(0, 300, false), 0) << "gross without an amount";
    EXPECT_DOUBLE_EQ(DiscountPercentage(10000, 250, false), 2.5);
    EXPECT_DOUBLE_EQ(DiscountPercentage(-100, 100, true), 0) << "net: amount and discount cancel";
}

// Python's decimal module computes each discount exactly and rounds half
// away from zero; the editor's doubles must agree on every row.
constexpr const char* kDiscountModel = R"PY(
import sys
from decimal import Decimal, ROUND_HALF_UP
bad = []
n = 0
for line in sys.stdin:
    f = line.split()
    amount, hundredths, net, got = int(f[0]), int(f[1]), f[2] == '1', Decimal(f[3])
    if net:
        exact = Decimal(amount) if hundredths == 10000 else Decimal(amount) * hundredths / (10000 - hundredths)
    else:
        exact = Decimal(amount) * hundredths / 10000
    want = exact.quantize(Decimal(1), rounding=ROUND_HALF_UP)
    n += 1
    if want != got and len(bad) < 10:
        bad.append(line.strip() + ' want ' + str(want))
print(n)
for b in bad: print(b)
)PY";

TEST(EntryEditorArithmetic, DiscountAmountsRoundHalvesAwayFromZeroLikePythonsDecimal) {
    std::ostringstream input;
    int rows = 0;
    const std::vector<int> amounts = {1, 3, 7, 99, 150, 333, 1001, 9800, 10000, 12345, 99999, 250000, -1, -150,
                                      -12345, 0, 2, 25, 50, 125, 625, 9999999};
    for (int amount : amounts)
        for (int hundredths = 0; hundredths <= 10000; hundredths += 25)
            for (int net = 0; net <= 1; ++net) {
                const double d = DiscountAmount(amount, hundredths, net == 1);
                input << amount << ' ' << hundredths << ' ' << net << ' ' << static_cast<long long>(d) << '\n';
                ++rows;
                ASSERT_EQ(d, std::trunc(d)) << "whole cents";
            }
    EXPECT_EQ(RunPythonScript(kDiscountModel, input.str()), std::to_string(rows) + "\n");
}

TEST(EntryEditorArithmetic, IntervalCodesByBaseAndDay) {
    struct Case {
        int32_t base;
        int16_t day, code;
    };
    const Case cases[] = {{50, 31, 81}, {50, 5, 54},  {50, 0, 50},    {1, 31, 32},   {1, 7, 7},
                          {100, 1, 100}, {100, 31, 90}, {131, 30, 160}, {131, 31, 91}, {162, 2, 163},
                          {162, 31, 92}, {77, 5, 77}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeIntervalForBase(c.base, c.day), c.code) << c.base << '/' << c.day;
    struct Base {
        int16_t code, base;
    };
    const Base bases[] = {{81, 81}, {75, 50}, {0, 0},    {1, 1},     {31, 1},    {32, 32}, {50, 50},
                          {80, 50}, {90, 90}, {100, 100}, {130, 100}, {161, 131}, {192, 162}, {92, 92}};
    for (const Base& b : bases)
        EXPECT_EQ(IntervalBase(b.code), b.base) << b.code;
}

TEST(EntryEditorArithmetic, TransferTypesKindFormsAndBankNames) {
    EXPECT_EQ(TransferTypeOfButton(Code("HAEU")), 30);
    EXPECT_EQ(TransferTypeOfButton(Code("HAOM")), 31);
    EXPECT_EQ(TransferTypeOfButton(Code("HASP")), 32);
    EXPECT_EQ(TransferTypeOfButton(Code("HAUS")), 33);
    EXPECT_EQ(TransferTypeOfButton(Code("HASE")), 34);
    EXPECT_EQ(TransferTypeOfButton(Code("HASS")), 35);
    EXPECT_EQ(TransferTypeOfButton(Code("OK  ")), 34);

    EXPECT_EQ(OtherFormKind(2), 9);
    EXPECT_EQ(OtherFormKind(3), 11);
    EXPECT_EQ(OtherFormKind(9), 2);
    EXPECT_EQ(OtherFormKind(11), 3);
    EXPECT_EQ(OtherFormKind(4), 0);

    EXPECT_EQ(BankNameAndCity("Stadtsparkasse", "Hagen", 20), "Stadtsparkasse, Hagen");
    EXPECT_EQ(BankNameAndCity("Stadtsparkasse", "Hagen", 21), "Stadtsparkasse\rHagen");
}

// A domestic debit without a text key goes to SEPA and back: the group it
// comes back with is 14 for a SEPA debit's order type, else 15.
TEST(EntryEditorArithmetic, ADebitWithoutTextKeyComesBackWithGroup14Or15) {
    struct Case {
        int16_t orderType;
        int32_t group;
    };
    for (const Case& c : {Case{36, 14}, Case{49, 14}, Case{0, 15}, Case{3, 15}}) {
        const int32_t sepa = TextKeyForForm(11, 0, c.orderType, "Miete");
        EXPECT_EQ(TextKeyForForm(3, sepa, c.orderType, "Miete"), c.group) << c.orderType;
    }
    // A group that exists is kept through the trip.
    EXPECT_EQ(TextKeyForForm(3, 5, 0, ""), 5);
    // A transfer has no such default.
    EXPECT_EQ(TextKeyForForm(2, 0, 0, ""), 0);
}

TEST(EntryEditorArithmetic, TheDebitReturnStopsAtTheFirstFailingCheckInOrder) {
    DebitReturnFacts all;
    all.accountOffersReturn = all.hasOwnAccountNumber = all.hasOwnBankCode = all.hasCounterpartyAccount =
        all.hasCounterpartyBankCode = all.hasCounterpartyName = all.hasBookingDate = true;
    all.amountToday = 12.5;
    EXPECT_EQ(FirstFailingDebitReturnCheck(all), 0);
    struct Case {
        const char* what;
        void (*spoil)(DebitReturnFacts&);
        int16_t item;
    };
    const Case cases[] = {
        {"no return order", [](DebitReturnFacts& f) { f.accountOffersReturn = false; }, 38},
        {"no own account number", [](DebitReturnFacts& f) { f.hasOwnAccountNumber = false; }, 5},
        {"no own bank code", [](DebitReturnFacts& f) { f.hasOwnBankCode = false; }, 3},
        {"no counter-party account", [](DebitReturnFacts& f) { f.hasCounterpartyAccount = false; }, 6},
        {"no counter-party bank", [](DebitReturnFacts& f) { f.hasCounterpartyBankCode = false; }, 4},
        {"no counter-party name", [](DebitReturnFacts& f) { f.hasCounterpartyName = false; }, 10},
        {"half a cent", [](DebitReturnFacts& f) { f.amountToday = 0.005; }, 11},
        {"no booking date", [](DebitReturnFacts& f) { f.hasBookingDate = false; }, 22},
    };
    // Each check alone, and each with every later one failing as well: the
    // earlier one is reported.
    for (size_t i = 0; i < std::size(cases); ++i) {
        DebitReturnFacts one = all;
        cases[i].spoil(one);
        EXPECT_EQ(FirstFailingDebitReturnCheck(one), cases[i].item) << cases[i].what;
        for (size_t j = i + 1; j < std::size(cases); ++j)
            cases[j].spoil(one);
        EXPECT_EQ(FirstFailingDebitReturnCheck(one), cases[i].item) << cases[i].what << " with the later ones";
    }
}

// A split line takes its share of the new total; a category whose rule
// is a fixed amount gives that amount in the entry's currency instead,
// unless the option key asks for the share; from a total of 0 nothing
// follows.
TEST(EntryEditorArithmetic, ASplitLineTakesItsShareOrItsCategorysFixedAmount) {
    auto* share = new TKategorie();
    share->IKategorie(1, 0, nullptr);
    share->fBetragsModus = 3;
    share->fBetragsWert = 5000;
    auto* fixed = new TKategorie();
    fixed->IKategorie(2, 0, nullptr);
    fixed->fBetragsModus = 1;
    fixed->fBetragsWert = 2500;
    fixed->fBetragsWaehrung = kWaehrungEUR;
    const struct {
        const char* name;
        double line;
        WaehrungCode lineCurrency;
        TKategorie* category;
        double newTotal, oldTotal;
        bool optionKey;
        double amount;
        WaehrungCode currency;
    } rows[] = {
        {"share of a larger total", 4000, kWaehrungEUR, share, 12000, 10000, false, 4800, kWaehrungEUR},
        {"share of a smaller total", 4000, kWaehrungEUR, share, 5000, 10000, false, 2000, kWaehrungEUR},
        {"share of a negative total", -4000, kWaehrungEUR, share, -12000, -10000, false, -4800, kWaehrungEUR},
        {"fixed amount", 4000, kWaehrungEUR, fixed, 12000, 10000, false, 2500, kWaehrungEUR},
        {"fixed amount in the entry's currency", 4000, kWaehrungDEM, fixed, 12000, 10000, false, 2500, kWaehrungEUR},
        {"option key: the share", 4000, kWaehrungEUR, fixed, 12000, 10000, true, 4800, kWaehrungEUR},
        {"from a total of 0", 4000, kWaehrungDEM, share, 12000, 0, false, 4000, kWaehrungDEM},
    };
    for (const auto& row : rows) {
        const SplitLineAmount result = RescaleSplitLine(row.line, row.lineCurrency, row.category, kWaehrungEUR,
                                                        row.newTotal, row.oldTotal, row.optionKey);
        EXPECT_DOUBLE_EQ(result.amount, row.amount) << row.name;
        EXPECT_EQ(result.currency, row.currency) << row.name;
    }
    share->Release();
    fixed->Release();
}

} // namespace entryeditorarithmetictest
