// Category splits of entries: the stored record, the amount not yet split
// (from the stored entry or from the editor that shows the list), the
// rounding of split amounts before conversion, the column of a split whose
// category was deleted, and the lookups by entry and category.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "EntityCheckSupport.h"
#include "CurrencyTestList.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"

namespace splittest {

using namespace accounttest;

// The entries as the splits see them: stored amounts by entry id, and one
// editor amount for lists that are shown.
class FakeEntries : public KontoeintragSplitHost {
public:
    bool GetEditorBetrag(TKontoeintragKategorieKartei*, double& amount, WaehrungCode& currency) override
    {
        if (!fEditor)
            return false;
        amount = fEditor->first;
        currency = fEditor->second;
        return true;
    }
    bool GetEintragBetragIn(int32_t entryID, WaehrungCode currency, double& amount) override
    {
        ++fAsked;
        const auto found = fStored.find(entryID);
        if (found == fStored.end())
            return false;
        amount = gWaehrungKartei ? gWaehrungKartei->ConvertByCode(found->second.second, currency, true,
                                                                  found->second.first)
                                 : found->second.first;
        return true;
    }
    std::map<int32_t, std::pair<double, WaehrungCode>> fStored;
    std::optional<std::pair<double, WaehrungCode>> fEditor;
    int fAsked = 0;
};

class Splits : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        AccountDatabaseTest::SetUp();
        SetKontoeintragSplitHost(&fEntries);
    }
    void TearDown() override
    {
        SetKontoeintragSplitHost(nullptr);
        AccountDatabaseTest::TearDown();
    }
    int32_t StoreSplit(int32_t entry, int32_t kategorie, double amount, WaehrungCode currency = kWaehrungEUR)
    {
        auto* split = new TKontoeintragKategorie();
        split->IKontoeintragKategorie(0, entry, nullptr);
        split->PrepareNew();
        split->fKategorieID = kategorie;
        split->SetBetrag(currency, amount);
        split->Save(nullptr, 0);
        const int32_t id = split->GetID();
        ReleaseEntity(split);
        return id;
    }
    TKontoeintragKategorieKartei* ListOf(int32_t entry)
    {
        auto* list = new TKontoeintragKategorieKartei();
        list->IKontoeintragKategorieKartei(nullptr, entry);
        return list;
    }
    FakeEntries fEntries;
};

TEST_F(Splits, TheRecordHoldsItsFieldsAtTheirOffsets)
{
    const int32_t id = StoreSplit(7001, 42, 1234.5, kWaehrungDEM);
    // id, entry, category, the double 1234.5 and 'DEM', little-endian.
    auto le32 = [](uint32_t v) {
        char out[9];
        std::snprintf(out, sizeof out, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
        return std::string(out);
    };
    EXPECT_EQ(fDatabase->Rows("Kategoriezuordnungen", 0, 26),
              std::vector<std::string>{"0000" + le32(uint32_t(id)) + le32(7001) + le32(42) + "00000000004A9340" +
                                       le32(kWaehrungDEM)});
    TKontoeintragKategorie* again = GetKontoeintragKategorieByID(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fKontoeintragID, 7001);
    EXPECT_EQ(again->fBetrag, 1234.5);
    EXPECT_EQ(again->fWaehrung, kWaehrungDEM);
    std::string name;
    again->GetDisplayName(name);
    EXPECT_EQ(name, "") << "a stored split has no name of its own";
    ReleaseEntity(again);
}

TEST_F(Splits, ANewSplitStartsWithTheAmountNotYetSplit)
{
    fEntries.fStored[500] = {10000, kWaehrungEUR};
    const int32_t first = StoreSplit(500, 1, 3000);
    const int32_t second = StoreSplit(500, 2, 2000);
    const int32_t third = StoreSplit(500, 3, 1500);
    StoreSplit(501, 1, 999); // another entry's

    TKontoeintragKategorieKartei* list = ListOf(500);
    TKontoeintragKategorie* stop = GetKontoeintragKategorieByID(second);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(list->SumSplits(stop, kWaehrungEUR), 3000) << "only the first";
    EXPECT_EQ(list->GetRestBetrag(stop, kWaehrungEUR), 7000);
    ReleaseEntity(stop);
    TKontoeintragKategorie* last = GetKontoeintragKategorieByID(third);
    EXPECT_EQ(list->GetRestBetrag(last, kWaehrungEUR), 5000);
    ReleaseEntity(last);
    EXPECT_EQ(list->SumSplits(nullptr, kWaehrungEUR), 6500);

    auto* split = static_cast<TKontoeintragKategorie*>(list->NewEntity());
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->fBetrag, 3500);
    EXPECT_EQ(split->fWaehrung, kWaehrungEUR);
    EXPECT_EQ(split->fKontoeintragID, 500);
    ReleaseEntity(split);

    // Shown by an entry editor, the list takes the editor's amount.
    fEntries.fEditor = std::make_pair(12000.0, kWaehrungEUR);
    EXPECT_EQ(list->GetRestBetrag(nullptr, kWaehrungEUR), 5500);
    WaehrungCode shown = 0;
    EXPECT_EQ(list->GetEintragBetrag(shown), 12000);
    EXPECT_EQ(shown, kWaehrungEUR);
    list->Free();
    (void)first;
}

// Loading an entry's splits reads each stored record once: no split read
// from its record looks for the rest (which reads every split again), in
// any of the list's ways of reading, while a new split made during a walk
// still starts with the rest.
TEST_F(Splits, LoadingTheSplitsTakesTheirAmountsFromTheRecordsAlone)
{
    fEntries.fStored[600] = {10000, kWaehrungEUR};
    StoreSplit(600, 1, 3000);
    StoreSplit(600, 2, 2000);
    StoreSplit(600, 3, 1500);
    TKontoeintragKategorieKartei* list = ListOf(600);

    struct Walk {
        TKontoeintragKategorieKartei* list;
        std::vector<double> amounts;
        double newAmount = 0;
    } walk{list, {}, 0};
    const auto step = [](TEntity* entity, void* context) {
        auto* w = static_cast<Walk*>(context);
        w->amounts.push_back(static_cast<TKontoeintragKategorie*>(entity)->fBetrag);
        if (w->amounts.size() == 1) {
            TEntity* fresh = w->list->NewEntity();
            w->newAmount = static_cast<TKontoeintragKategorie*>(fresh)->fBetrag;
            ReleaseEntity(fresh);
        }
    };
    fEntries.fAsked = 0;
    list->LoadEntitiesByKey(0, true, true, true, step, &walk);
    EXPECT_EQ(walk.amounts, (std::vector<double>{3000, 2000, 1500}));
    EXPECT_EQ(walk.newAmount, 3500) << "a new split in a walk's step is a new split";
    EXPECT_EQ(fEntries.fAsked, 1) << "only the new split asked for the entry's amount";

    fEntries.fAsked = 0;
    walk.amounts.clear();
    list->LoadEntitiesByIndex(0, true, true, true, step, &walk);
    EXPECT_EQ(walk.amounts.size(), 3u);
    EXPECT_EQ(fEntries.fAsked, 1);

    fEntries.fAsked = 0;
    for (int32_t i = 1; i <= 3; ++i) {
        TEntity* split = list->GetEntity(i, 0);
        ASSERT_NE(split, nullptr);
        ReleaseEntity(split);
    }
    EXPECT_EQ(fEntries.fAsked, 0) << "by index";
    list->Free();
}

TEST_F(Splits, SplitsInMarksAreRoundedToTheCentBeforeTheyAreConverted)
{
    std::optional<CurrencyList> currencies;
    try {
        currencies.emplace();
    } catch (...) {
        FAIL() << "the currencies did not load: " << CaughtFailure(std::current_exception()).error;
    }
    struct Case {
        double marks;
        double euroCents;
    };
    // 2.5 Pf become 3 Pf and then 2 ct (3 / 1.95583 = 1.53); converted
    // unrounded they would give 1 ct.
    const Case cases[]{{2.5, 2}, {-2.5, -2}, {0.5, 1}, {10000, 5113}, {1000.4, 511}};
    int32_t entry = 900;
    for (const Case& c : cases) {
        StoreSplit(entry, 1, c.marks, kWaehrungDEM);
        TKontoeintragKategorieKartei* list = ListOf(entry);
        EXPECT_EQ(list->SumSplits(nullptr, kWaehrungEUR), c.euroCents) << c.marks;
        list->Free();
        ++entry;
    }
}

// The entry amount typed in the editor that shows the list counts in the
// currency it was typed in: converted through the currency list, never
// taken as nothing for want of a rate.
TEST_F(Splits, AnAmountTypedInAnotherCurrencyIsConvertedBeforeTheRest)
{
    std::optional<CurrencyList> currencies;
    try {
        currencies.emplace();
    } catch (...) {
        FAIL() << "the currencies did not load: " << CaughtFailure(std::current_exception()).error;
    }
    const WaehrungCode usd = 0x55534400; // 'USD'
    const WaehrungCode unknown = 0x58545300; // 'XTS', the code set aside for tests
    TWaehrung* dollar = gWaehrungKartei->FindByCode(usd);
    ASSERT_NE(dollar, nullptr) << "the program's currencies hold the dollar";
    const double dollarRate = dollar->fRate;

    struct Case {
        const char* name;
        double typed;
        WaehrungCode currency;
        double rate;           // the dollar's rate per euro for this case
        std::optional<double> rest; // none: a failure with the no-rate message
    };
    // One split of 30,00 EUR is stored: the rest is the typed amount in euro
    // less 3000 cents. 100,00 DEM are 51,13 EUR at the fixed 1,95583.
    const Case cases[] = {
        {"euro as typed", 12000, kWaehrungEUR, 1.25, 9000},
        {"marks at the fixed rate", 10000, kWaehrungDEM, 1.25, 5113 - 3000},
        {"dollars at their rate", 10000, usd, 1.25, 8000 - 3000},
        {"dollars at another rate", 10000, usd, 0.8, 12500 - 3000},
        {"a currency the list lacks", 10000, unknown, 1.25, std::nullopt},
        {"a currency without a rate", 10000, usd, 0, std::nullopt},
    };
    StoreSplit(950, 1, 3000);
    TKontoeintragKategorieKartei* list = ListOf(950);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dollar->fRate = c.rate;
        fEntries.fEditor = std::make_pair(c.typed, c.currency);
        try {
            const double rest = list->GetRestBetrag(nullptr, kWaehrungEUR);
            ASSERT_TRUE(c.rest.has_value()) << "no failure, rest " << rest;
            EXPECT_EQ(rest, *c.rest);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ASSERT_FALSE(c.rest.has_value()) << "failure " << failure.error;
            EXPECT_EQ(failure.message, MakeMessageNumber(3, kKontoeintragKategorieMessages));
            EXPECT_NE(res::GetIndString(kKontoeintragKategorieMessages, 3), "") << "the message has a text";
        }
    }
    dollar->fRate = dollarRate;
    ReleaseEntity(dollar);
    fEntries.fEditor.reset();
    list->Free();
}

TEST_F(Splits, ASplitOfADeletedCategoryShowsItsId)
{
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(0, 0, nullptr);
    kategorie->PrepareNew();
    kategorie->fBezeichnung = "Zinsen";
    kategorie->Save(nullptr, 0);
    const int32_t kategorieID = kategorie->GetID();
    const int32_t id = StoreSplit(77, kategorieID, 100);
    TKontoeintragKategorie* split = GetKontoeintragKategorieByID(id);
    ASSERT_NE(split, nullptr);
    std::string text;
    split->GetColumnText(1, 0, text);
    EXPECT_EQ(text, "Zinsen");
    kategorie->Delete();
    ReleaseEntity(kategorie);
    split->GetColumnText(1, 0, text);
    EXPECT_EQ(text, "Gel\x9A" "schte Kategorie " + std::to_string(kategorieID));
    ReleaseEntity(split);
    EXPECT_NE(FindKontoeintragKategorieID(77, kategorieID), 0) << "the split stays";
}

TEST_F(Splits, LookupsByEntryAndCategory)
{
    StoreSplit(10, 1, 100);
    const int32_t b = StoreSplit(10, 2, 100);
    const int32_t c = StoreSplit(10, 3, 100);
    const int32_t other = StoreSplit(11, 2, 100);
    struct Case {
        int32_t entry;
        std::vector<int32_t> categories;
        int32_t found;
    };
    const Case cases[]{
        {10, {2}, b}, {10, {3}, c}, {11, {2}, other}, {10, {4}, 0}, {12, {1}, 0}, {10, {4, 3, 2}, b}, {10, {}, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FindKontoeintragKategorieIDIn(k.entry, k.categories), k.found) << k.entry;
    EXPECT_EQ(FindKontoeintragKategorieID(10, 3), c);
    EXPECT_EQ(GetKontoeintragKategorieByID(0), nullptr);
    EXPECT_EQ(GetKontoeintragKategorieByID(other + 100), nullptr);

    auto* split = new TKontoeintragKategorie();
    split->IKontoeintragKategorie(0, 10, nullptr);
    EXPECT_FALSE(ValidateEntity(split).ok) << "no category";
    EXPECT_TRUE(split->ImportFieldText(2, "12,34", nullptr));
    EXPECT_EQ(split->fBetrag, 1234);
    EXPECT_FALSE(split->ImportFieldText(2, "zwölf", nullptr));
    EXPECT_TRUE(split->ImportFieldText(1, "Neu angelegt", nullptr));
    TKategorie* made = FindKategorieByName("Neu angelegt");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(split->fKategorieID, made->GetID());
    ReleaseEntity(made);
    ReleaseEntity(split);
}

} // namespace splittest
