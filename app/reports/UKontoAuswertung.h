// The account evaluation: the income and the expenses of own accounts over
// a period, booked entries and, when asked, planned ones projected into
// the period. Either the entries are listed in groups with running sums,
// subtotals and the result, or the category report sums them per category
// below the evaluation's group rows. The lists chart as bars or lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UDateValueChartView.h"
#include "UItemList.h"
#include "UKontoverlauf.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TKontoeintrag;
class TKategorieReportList;

inline constexpr int16_t kKontoAuswertungCommandNumber = 2290;
inline constexpr int16_t kKontoAuswertungWindow = 3650;
inline constexpr int16_t kKontoAuswertungChartWindow = 3651;
inline constexpr int16_t kKontoAuswertungOptionen = 3653;
inline constexpr int16_t kKontoAuswertungDruckTexte = 3650;
inline constexpr int16_t kKontoAuswertungTexte = 3651;
inline constexpr int16_t kKontoAuswertungReportWindow = 2852;

enum AuswertungModus : int16_t {
    kNurEinnahmen = 1,
    kNurAusgaben = 2,
    kEinnahmenUndAusgaben = 3,
    kAlleBuchungen = 4
};

enum AuswertungArt : int16_t {
    kAuswertungTitel = 0,
    kAuswertungKopf = 10,
    kAuswertungEinnahme = 20,
    kAuswertungSumme = 30,
    kAuswertungAusgabenKopf = 110,
    kAuswertungAusgabe = 120,
    kAuswertungAusgabenSumme = 130,
    kAuswertungErgebnis = 500
};

class TKontoAuswertungItem : public TItem {
    MA_DECLARE_CLASS(TKontoAuswertungItem)
public:
    bool HandleCommand(TItemListView* view, int16_t command) override;
    void GetSortText(mm::Handle text) override;
    void GetExportText(mm::Handle text) override;
    void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) override;

    virtual void InitKontoAuswertungItem(TEigenkonto* account, TKontoeintrag* entry, int16_t kind,
                                         std::string_view text, DMYLong date, WaehrungCode currency);

    std::string Label() const;

    int16_t fKind = 0;
    DMYLong fDate = 0;
    WaehrungCode fWaehrung = 0;
    double fBetrag = 0;
    double fSumme = 0;
    int16_t fLineCount = 0;
    std::array<std::string, kVerlaufZeilen> fLines;
    TEigenkonto* fKonto = nullptr;
    int32_t fEntryID = 0;
    int32_t fPosition = 0;
    bool fShowDate = false;
};

class TKontoAuswertungItemList : public TItemList {
    MA_DECLARE_CLASS(TKontoAuswertungItemList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;

    virtual void InitKontoAuswertungItemList();
    virtual void AddEntryItem(TEigenkonto* account, WaehrungCode currency, int16_t kind, std::string_view text,
                              DMYLong date, TKontoeintrag* entry);
    // Answers the final sum.
    virtual double ComputeSums(double sum);

    void FreeWithItems();
};

class TKontoAuswertungItemListView : public TItemListView {
    MA_DECLARE_CLASS(TKontoAuswertungItemListView)
public:
    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
};

class TKontoAuswertungDialogView : public TView {
    MA_DECLARE_CLASS(TKontoAuswertungDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void ShowChart(TView* target, const std::string& title, bool inNewWindow, int16_t period);

    bool fBarChart = true;
};

class TKategorienAuswertungDialogView : public TView {
    MA_DECLARE_CLASS(TKategorienAuswertungDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class TKontoAuswertungCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKontoAuswertungCommand)
public:
    void Free() override;
    void DoIt() override;

    virtual void InitKontoAuswertungCommand(int16_t command, TEvtHandler* context);
    virtual void InitKontoAuswertungCommandForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account);
    virtual void AddEntry(TEigenkonto* account, TKontoeintrag* entry, std::string_view text, DMYLong date);
    virtual void AddPlannedEntry(TEigenkonto* account, TKontoeintrag* entry, DMYLong end);
    virtual void LoadPlannedEntries(TEigenkonto* account, uint32_t fileKind, DMYLong end);
    virtual void LoadBookedEntries(TEigenkonto* account, DMYLong start, DMYLong end);
    virtual void ShowResult();
    virtual void ShowCategoryReport();
    virtual void BuildDisplayList();
    // A new report; the entry list is released.
    virtual TKategorieReportList* BuildCategoryReport();
    virtual void SetupListView(TItemListView* view);
    virtual void CollectAccounts();
    virtual bool AskOptions();

    // Accounts and entries of the period without showing anything.
    void CollectEntries();
    std::string PeriodTitle();

    TKontoAuswertungItemList* fDisplay = nullptr;
    TKontoAuswertungItemList* fEinnahmen = nullptr;
    TKontoAuswertungItemList* fAusgaben = nullptr;
    TList* fEntries = nullptr;
    TList* fKonten = nullptr;
    WaehrungCode fWaehrung = 0;
    DMYLong fStart = 0;
    DMYLong fEnd = 0;
    DMYLong fHeute = 0;
    DMYLong fNaechsterArbeitstag = 0;
    int16_t fModus = kEinnahmenUndAusgaben;
    bool fTransactions = true;
    bool fPlanned = false;
};

class TMainItemKontoAuswertungCommand : public TKontoAuswertungCommand {
    MA_DECLARE_CLASS(TMainItemKontoAuswertungCommand)
public:
    void ShowResult() override;
    void ShowCategoryReport() override;
    void CollectAccounts() override;
    bool AskOptions() override;
    virtual void InitMainItemKontoAuswertungCommand(TEvtHandler* pane, bool transactions);
};

// The two graphs of an evaluation list: income above and expenses below
// zero, as bars of the period (1 day, 2 week, 3 month, 4 quarter) or as
// lines of the running sums.
void FillAuswertungChart(TDateValueChartView* chart, TItemList* rows, const std::string& title, bool bars,
                         int16_t period);

void InitUKontoAuswertung();

// The own-account list's balance history (2283) and account evaluation
// (2290) for its selected accounts; its other commands go on to the
// program's part installed before, if any. Installing again keeps one link.
void InstallBerichtKontenlisteBefehle();
