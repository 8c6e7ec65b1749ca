// The count-and-sum text under an entry list: the selection is summed 500
// rows a step, "..." shows until a pass has counted every selected row, a
// selection of separate blocks counts only its rows, debits, credits and
// the signed balance are formatted with the currency, another currency is
// counted in euro, a row that cannot be read is tried again instead of
// being left out, and an online execution pauses the count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "EintragsBefehlTest.h"
#include "UAusfuehrungCommand.h"
#include "UKontoeintrag.h"
#include "UListItemCountAndSumView.h"
#include "UZentavoDialogItems.h"

namespace countandsumtest {

using namespace eintragsbefehltest;

constexpr const char* kVorlage = "^# Einträge – ^3: Soll ^0, Haben ^1, Saldo ^2";

// The entries of the rows; a row in `failing` fails that many reads first.
struct Zeilen {
    std::map<int16_t, TKontoeintrag*> entries;
    std::map<int16_t, int> failing;
    int reads = 0;
};
Zeilen* gZeilen = nullptr;

TEntity* LiesZeile(TEntityTextGridView*, int32_t row) {
    ++gZeilen->reads;
    if (auto f = gZeilen->failing.find(static_cast<int16_t>(row)); f != gZeilen->failing.end() && f->second > 0) {
        --f->second;
        Failure(-43, 0);
    }
    auto e = gZeilen->entries.find(static_cast<int16_t>(row));
    if (e == gZeilen->entries.end())
        return nullptr;
    e->second->Retain();
    return e->second;
}

class CountAndSum : public EintragsBefehlFixture {
public:
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        if (IsSkipped())
            return;
        gZeilen = &fZeilen;
        fVorher = SetSummenZeilenLeser(&LiesZeile);
    }
    void TearDown() override {
        if (fSums)
            fSums->Free();
        fSums = nullptr;
        if (fGrid)
            fGrid->Free();
        fGrid = nullptr;
        for (auto& [row, entry] : fZeilen.entries)
            ReleaseEntity(entry);
        fZeilen.entries.clear();
        if (gZeilen == &fZeilen) {
            SetSummenZeilenLeser(fVorher);
            gZeilen = nullptr;
        }
        gHBCIOperationRunning = false;
        EintragsBefehlFixture::TearDown();
    }
    // A list of `rows` rows (no entity list behind it) with its counter.
    void Liste(int16_t rows) {
        fGrid = downloadtest::NewListViewOver(fDownloads);
        fGrid->InsertRowsLast(rows);
        fSums = new TListItemCountAndSumView();
        fSums->InitStaticText(nullptr, VPoint{}, VPoint{20, 400}, kSizeFixed, kSizeFixed, -1, 0);
        fSums->SetText(kVorlage, false);
        fSums->SetListView(fGrid);
    }
    // An entry of the kind and amount in memory on the row.
    void Eintrag(int16_t row, int16_t kind, double cents, WaehrungCode currency = kWaehrungEUR) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->SetWaehrung(currency);
        entry->SetBetragInWaehrung(currency, cents);
        fZeilen.entries[row] = entry;
    }
    void Waehle(int16_t first, int16_t last, bool add = false) {
        fGrid->SelectCellRect(1, first, 1, last, add, true, false);
        fSums->DoEvent(fGrid, kSummenAuswahlGeaendert);
    }
    std::string Text() {
        std::string text = kVorlage;
        fSums->SubstituteParameters(text);
        return text;
    }
    static std::string Zeile(int32_t rows, double debit, double credit) {
        std::string text = kVorlage;
        auto put = [&](const std::string& key, const std::string& value) {
            text.replace(text.find(key), key.size(), value);
        };
        put("^#", "0");
        put("^3", std::to_string(rows));
        put("^0", CentsToWaehrungBetragStr(kWaehrungEUR, debit));
        put("^1", CentsToWaehrungBetragStr(kWaehrungEUR, credit));
        put("^2", CentsToSignedBetragWaehrungStr(kWaehrungEUR, credit - debit));
        return text;
    }
    Zeilen fZeilen;
    SummenZeilenLeser fVorher = nullptr;
    TEntityTextGridView* fGrid = nullptr;
    TListItemCountAndSumView* fSums = nullptr;
};

TEST_F(CountAndSum, TwelveHundredRowsTakeThreeStepsWithDotsUntilTheThird) {
    if (IsSkipped())
        return;
    Liste(1300);
    for (int16_t row = 1; row <= 1200; ++row)
        Eintrag(row, 7, 100);
    Waehle(1, 1200);
    EXPECT_EQ(fSums->fIdleFreq, kSummenSchrittTicks) << "a changed selection counts every 10 ticks";
    EXPECT_NE(Text().find("..."), std::string::npos) << "before the first step";
    for (int step = 1; step <= 3; ++step) {
        fSums->DoIdle();
        if (step < 3)
            EXPECT_EQ(Text(), "0 Einträge – ...: Soll ..., Haben ..., Saldo ...") << "after step " << step;
        EXPECT_EQ(fSums->fRowsCounted, std::min(step * 500, 1200)) << "step " << step;
    }
    EXPECT_TRUE(fSums->fResting);
    EXPECT_EQ(fSums->fIdleFreq, kSummenRuheTicks) << "then a check a minute";
    EXPECT_EQ(Text(), Zeile(1200, 0, 120000));
}

TEST_F(CountAndSum, DebitCreditBalanceAndRowsWithTheCurrency) {
    if (IsSkipped())
        return;
    Liste(5);
    Eintrag(1, 2, 1000);  // a transfer: debit
    Eintrag(2, 7, 2500);  // a credit
    Eintrag(3, 7, 99999); // not selected
    Waehle(1, 2);
    fSums->DoIdle();
    EXPECT_EQ(Text(), Zeile(2, 1000, 2500));
    // As the user reads it: the currency before the sums, the sign after
    // the balance.
    EXPECT_EQ(Text(), "0 Einträge – 2: Soll EUR 10,00, Haben EUR 25,00, Saldo 15,00+ EUR");
}

TEST_F(CountAndSum, NoSelectionGivesZeroAfterTheFirstStep) {
    if (IsSkipped())
        return;
    Liste(3);
    Eintrag(1, 7, 1000);
    fSums->DoEvent(fGrid, kSummenAuswahlGeaendert);
    fSums->DoIdle();
    EXPECT_TRUE(fSums->fResting);
    EXPECT_EQ(Text(), Zeile(0, 0, 0));
}

TEST_F(CountAndSum, TwoSeparateBlocksCountOnlyTheirRows) {
    if (IsSkipped())
        return;
    Liste(10);
    for (int16_t row = 1; row <= 10; ++row)
        Eintrag(row, 7, 100 * row);
    fGrid->SelectCellRect(1, 2, 1, 3, false, true, false);
    fGrid->SelectCellRect(1, 7, 1, 8, true, true, false);
    ASSERT_FALSE(fGrid->IsSelectionRectangular());
    fSums->DoEvent(fGrid, kSummenAuswahlGeaendert);
    fSums->DoIdle();
    EXPECT_EQ(Text(), Zeile(4, 0, 200 + 300 + 700 + 800));
    EXPECT_EQ(fZeilen.reads, 4) << "rows outside the blocks are not read";
}

TEST_F(CountAndSum, AnotherCurrencyCountsInEuro) {
    if (IsSkipped())
        return;
    Liste(2);
    const WaehrungCode usd = 0x55534400; // 'USD '
    Eintrag(1, 7, 10000, usd);
    Eintrag(2, 7, 10000, kWaehrungDEM);
    const double euroOfUSD = std::round(fZeilen.entries[1]->GetBetrag(kWaehrungEUR));
    ASSERT_GT(euroOfUSD, 0) << "the currency list converts";
    ASSERT_NE(euroOfUSD, 10000) << "at a rate other than one";
    Waehle(1, 2);
    fSums->DoIdle();
    // 100,00 DEM are 51,13 EUR at the fixed rate of 1,95583.
    EXPECT_EQ(Text(), Zeile(2, 0, euroOfUSD + 5113));
}

TEST_F(CountAndSum, AFailingRowIsTriedAgainAndTheTotalsWaitForIt) {
    if (IsSkipped())
        return;
    Liste(4);
    for (int16_t row = 1; row <= 4; ++row)
        Eintrag(row, 7, 1000);
    fZeilen.failing[3] = 2; // fails twice, then reads
    Waehle(1, 4);
    fSums->DoIdle();
    EXPECT_EQ(fSums->fRowsCounted, 2) << "the step stops at the failing row";
    EXPECT_NE(Text().find("..."), std::string::npos) << "no totals that leave the row out";
    fSums->DoIdle();
    EXPECT_NE(Text().find("..."), std::string::npos);
    fSums->DoIdle();
    EXPECT_TRUE(fSums->fResting);
    EXPECT_EQ(Text(), Zeile(4, 0, 4000)) << "every row counted once";
}

TEST_F(CountAndSum, AnOnlineExecutionPausesAndANewDayRestarts) {
    if (IsSkipped())
        return;
    Liste(2);
    Eintrag(1, 7, 1000);
    Waehle(1, 1);
    gHBCIOperationRunning = true;
    fSums->DoIdle();
    EXPECT_EQ(fZeilen.reads, 0) << "paused";
    gHBCIOperationRunning = false;
    fSums->DoIdle();
    EXPECT_TRUE(fSums->fResting);
    EXPECT_EQ(fZeilen.reads, 1);
    // The next day the same selection is counted again.
    SetTodayForTesting([] { return AddToDate(1, 0, 0, kHeute, false); });
    fSums->DoIdle();
    EXPECT_EQ(fZeilen.reads, 2);
    EXPECT_EQ(fSums->fDate, AddToDate(1, 0, 0, kHeute, false));
    SetTodayForTesting([] { return kHeute; });
}

} // namespace countandsumtest
