// The category report: every entry is split into its category lines, each
// line's amount with the entry's sign goes to the row of its category, and
// a category's row stands below the rows of its parent categories, so the
// report mirrors the category tree. Siblings are kept in the localised
// order of their names. Optional income and expense group rows split the
// categories by the sign of the amount. The report window charts the
// selected rows (or their children) in its pie.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "USummeCommand.h"

class TEigenkonto;
class TKontoeintrag;
class TKontoeintragKategorie;

class TSummeKategorieItem : public TSummeBetragItem {
    MA_DECLARE_CLASS(TSummeKategorieItem)
public:
    void CopyFrom(TEntity* other) override;

    virtual void InitSummeKategorieItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                        int32_t kategorieID);

    int32_t fKategorieID = 0;
};

class TKategorieReportList : public TSummeEntityList {
    MA_DECLARE_CLASS(TKategorieReportList)
public:
    virtual void InitKategorieReportList(TEntityList* owner, int16_t windowNumber);
    // The first row of the category whose parent chain reaches `below`
    // (any row of the category with nil); nil when none.
    virtual TSummeKategorieItem* FindItem(int32_t kategorieID, TSummeAnzahlItem* below);
    virtual void InsertItem(TSummeAnzahlItem* row);
    virtual TSummeBetragItem* GetGroupItem(double amount);
    // A new list of the rows one level below the row within its block; the
    // caller frees the list, not the rows.
    virtual TList* GetTopSelectedItems(TList* rows);
    virtual TList* GetChildItems(TSummeAnzahlItem* row);
    virtual int32_t FindPrevSameLevel(TSummeAnzahlItem* row);

    TSummeBetragItem* fOverall = nullptr;
    TSummeBetragItem* fIncome = nullptr;
    TSummeBetragItem* fExpense = nullptr;

private:
    int32_t BlockStart(TSummeAnzahlItem* row);
};

class TKategorieReportController : public TMAObject {
    MA_DECLARE_CLASS(TKategorieReportController)
public:
    virtual void InitKategorieReportController(TKategorieReportList* list);
    // The caller keeps its own entries.
    virtual void AddEntries(TList* entries, bool dropDuplicates);
    virtual void AddEntry(TKontoeintrag* entry);
    virtual void AddSplit(TKontoeintragKategorie* split, TKontoeintrag* entry);
    virtual TSummeKategorieItem* MakeKategorieItem(TKontoeintragKategorie* split, TSummeAnzahlItem* below);
    // A new list of the entries with one use each; collective entries
    // (kinds 16, 17, 22) give the entries they hold instead, each once.
    virtual TList* CollectEntries(TList* entries, bool dropDuplicates);

    TKategorieReportList* fList = nullptr;
};

// What the report commands ask of the entry lists and saved views: the own
// account of an entry list view (nil for none; no use for the caller) and
// the name of the saved view shown in a view's dialog. InitUKategorieReport
// fills both from the entry list views and the saved-view editor. Without
// them the view's window title is used.
struct KategorieReportDienste {
    std::function<TEigenkonto*(TEvtHandler* view)> eigenkontoOfView;
    std::function<bool(TEvtHandler* view, std::string& name)> sichtNameOfView;
};
KategorieReportDienste SetKategorieReportDienste(KategorieReportDienste dienste);
const KategorieReportDienste& GetKategorieReportDienste();

class TKategorieReportCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKategorieReportCommand)
public:
    void DoIt() override;
    void Free() override;

    virtual void InitKategorieReportCommand(int16_t command, TEvtHandler* view);
    virtual void GetTitle(std::string& text);
    virtual void GetSubtitle(std::string& text);
    // A new list of entries, one use each; nil when there is none.
    virtual TList* GetEntries();
    // The rows, before any window opens; answers the title.
    std::string FillRows();

    TKategorieReportList* fRows = nullptr;
    TSummeBetragItem* fTotal = nullptr;
};

class TKategorieKontoeintragReport : public TKategorieReportCommand {
    MA_DECLARE_CLASS(TKategorieKontoeintragReport)
public:
    void GetSubtitle(std::string& text) override;
    TList* GetEntries() override;
    virtual void InitKategorieKontoeintragReport(int16_t command, TEvtHandler* view);
};

class TKategorieReportSichtCommand : public TKategorieKontoeintragReport {
    MA_DECLARE_CLASS(TKategorieReportSichtCommand)
public:
    void GetSubtitle(std::string& text) override;
};

class TKategorieReportListView : public TSummeListView {
    MA_DECLARE_CLASS(TKategorieReportListView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The rows the pie shows for the current selection (a new list).
    virtual TList* GetChartItems();
};

inline constexpr int16_t kKategorieReportCommandNumber = 2358;
inline constexpr int16_t kKategorieReportTexte = 2854;

void InitUKategorieReport();
