// Sum rows and the windows that show them: in-memory rows with a name, an
// indentation level, a text style, an entry count and pairs of amount sums
// in 'DEM' and 'EUR' (cents), every row adding what it receives into its
// parent row too; the entry list sorted by account and kind that feeds the
// rows group by group; the row list of one window and its list view; the
// sums of the entries selected in an entry list; the balances of own
// accounts and the balance forecast at a chosen date.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UCommand.h"
#include "UEntity.h"
#include "UNumbers.h"
#include "UToolboxUtilities.h"
#include "UWaehrungCode.h"
#include "UZentavoViews.h"

class TEigenkonto;
class TKontoeintrag;

inline constexpr uint32_t kSummeItemType = 0x73756D6D; // 'summ'

// Windows ('view' resources) and string lists of the sum windows.
inline constexpr int16_t kSummeWindow = 2850;
inline constexpr int16_t kKontostandCalcWindow = 2851;
inline constexpr int16_t kKategorieReportWindow = 2852;
inline constexpr int16_t kKontostandWindow = 2854;
inline constexpr int16_t kKontostandDateDialog = 2860;
inline constexpr int16_t kSummeTexte = 2850;
inline constexpr int16_t kSummeSpaltenTitel = 2851;
inline constexpr int16_t kKontostandTexte = 2852;
inline constexpr int16_t kSummeDruckTexte = 2853;

// The commands of the entry lists and the own-account list.
inline constexpr int16_t kSummeCommandNumber = 2355;
inline constexpr int16_t kKontostandForecastCommandNumber = 2282;
inline constexpr int16_t kKontostandCommandNumber = 2285;
inline constexpr int16_t kKontostandForecastOfListCommandNumber = 2356;

// Faces of the rows.
inline constexpr uint8_t kSummeFett = 1;
inline constexpr uint8_t kSummeKursiv = 2;

class TSummeEntityList;

class TSummeItem : public TEntity {
    MA_DECLARE_CLASS(TSummeItem)
public:
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    int16_t GetColumnCount() override;
    bool IsModified() override { return false; }
    void* NewRecordBuffer() override { return NewRecordImage(1); }

    virtual void InitSummeItem(TEntityList* owner, int16_t level, const std::string& name);
    virtual void SetFontName(const std::string& fontName);
    virtual void SetFontNumber(int16_t fontNumber);
    virtual void SetFontSize(int16_t size);
    virtual void SetFace(uint8_t face);
    virtual void SetColor(const RGBColor& color);

    std::string fName;
    int16_t fLevel = 0;
    TextStyle fStyle;
};

class TSummeAnzahlItem : public TSummeItem {
    MA_DECLARE_CLASS(TSummeAnzahlItem)
public:
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    int16_t GetColumnCount() override;

    virtual void InitSummeAnzahlItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                     const std::string& name);
    virtual void AddEntry(TKontoeintrag* entry);
    virtual void AddCount(int16_t n);

    int32_t fCount = 0;
    TSummeAnzahlItem* fParent = nullptr;
};

class TSummeBetragItem : public TSummeAnzahlItem {
    MA_DECLARE_CLASS(TSummeBetragItem)
public:
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    int16_t GetColumnCount() override;
    void AddEntry(TKontoeintrag* entry) override;

    virtual void InitSummeBetragItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                     const std::string& name);
    virtual void FormatBetrag(std::string& text, int16_t format, double amount);
    virtual void AddBetrag(double dem, double eur);

    bool fShowAbsolute = false;
    bool fSignSuffix = true;
    double fDEM = 0;
    double fEUR = 0;
};

class TSummeBetragMitSkontoItem : public TSummeBetragItem {
    MA_DECLARE_CLASS(TSummeBetragMitSkontoItem)
public:
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    int16_t GetColumnCount() override;
    void AddEntry(TKontoeintrag* entry) override;

    virtual void InitSummeBetragMitSkontoItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                              const std::string& name);
    virtual void AddSkontoBetrag(double dem, double eur);

    double fSkontoDEM = 0;
    double fSkontoEUR = 0;
};

class TSummeGesperrtItem : public TSummeBetragMitSkontoItem {
    MA_DECLARE_CLASS(TSummeGesperrtItem)
public:
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    int16_t GetColumnCount() override;
    void AddEntry(TKontoeintrag* entry) override;

    virtual void InitSummeGesperrtItem(TEntityList* owner, TSummeAnzahlItem* parent, int16_t level,
                                       const std::string& name);
    virtual void AddGesperrtBetrag(double dem, double eur, double skontoDEM, double skontoEUR);

    double fGesperrtDEM = 0;
    double fGesperrtEUR = 0;
    double fGesperrtSkontoDEM = 0;
    double fGesperrtSkontoEUR = 0;
};

// Entries (one use each) sorted by account identifier, then by kind.
class TSummeList : public TSortedList {
    MA_DECLARE_CLASS(TSummeList)
public:
    using GroupProc = void (*)(bool newAccount, bool newGroup, TKontoeintrag* entry, void* data);

    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitSummeList();
    virtual void EachWithGroupBreaks(GroupProc proc, void* data);
};

// The rows of one sum window, in the order they were appended; the list
// hands out its rows themselves, so the prototype is always one of them.
class TSummeEntityList : public TEntityList {
    MA_DECLARE_CLASS(TSummeEntityList)
public:
    void Free() override;
    int16_t GetListWindowID() override { return fWindowNumber; }
    int16_t GetChooserWindowID() override { return fWindowNumber; }
    int16_t GetListWindowAltID() override { return 0; }
    TEntity* EntityAt(int32_t index) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void SetPrototype(int32_t index) override;
    void UpdateViewRowCount() override;
    TEntity* NewEntity() override;
    // The rows are not sorted: places are found by identity.
    int32_t IndexOf(TMAObject* element) override;

    virtual void InitSummeEntityList(TEntityList* owner, int16_t windowNumber);

    int16_t fWindowNumber = 0;
};

class TSummeListView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TSummeListView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakeOpenCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    void ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw) override;
};

// Opens the row list's window with the title and hands the list to its
// view; row 1 is selected when asked. On failure the list is freed.
void OpenSummeWindow(TSummeEntityList* rows, const std::string& title, bool selectFirst);
// The title texts: item of the list with "^0" today's date and "^1" the
// time as "HH:mm".
std::string SummeTitel(int16_t list, int16_t item);
std::string SummeTitelZu(int16_t list, int16_t item, DMYLong date, TimeLong time);

class TSummeCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TSummeCommand)
public:
    void DoIt() override;
    void Free() override;

    virtual void InitSummeCommand(int16_t command, TEvtHandler* view);
    virtual TSummeItem* NewHeaderItem(int16_t level, const std::string& name);
    virtual TSummeGesperrtItem* NewTotalItem(TSummeAnzahlItem* parent, int16_t level, const std::string& name);
    // The rows of the selected entries, before any window opens; answers
    // the title.
    std::string FillRows();

    TSummeList* fEntries = nullptr;
    TSummeEntityList* fRows = nullptr;
};

// The account's name, followed by " (column 2; column 3)" when either
// column has a text.
std::string SummeKontoText(TEigenkonto* account);

class TSummeKontostandCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TSummeKontostandCommand)
public:
    void DoIt() override;
    void Free() override;

    virtual void InitSummeKontostandCommand(int16_t command, TEvtHandler* view);
    virtual void InitWithKonto(int16_t command, TEvtHandler* view, TEigenkonto* account);
    virtual void InitWithSelection(int16_t command, TEvtHandler* view);
    virtual int16_t GetListID();
    virtual void GetTitle(std::string& text);
    virtual void GetKontoText(TEigenkonto* account, std::string& text);
    virtual void AddKonto(TEigenkonto* account, TSummeBetragItem* total);
    virtual TSummeBetragItem* NewTotalItem(TSummeAnzahlItem* parent, int16_t level, const std::string& name);
    virtual TSummeItem* NewHeaderItem(int16_t level, const std::string& name);

    // The rows of every account and the grand total, before any window
    // opens; answers the title.
    std::string FillRows();

    TSummeEntityList* fRows = nullptr;
    TList* fKonten = nullptr;

protected:
    // FillRows, then the window.
    void BuildRows();
};

class TCalcKontostandCommand : public TSummeKontostandCommand {
    MA_DECLARE_CLASS(TCalcKontostandCommand)
public:
    void DoIt() override;
    int16_t GetListID() override;
    void GetTitle(std::string& text) override;
    void AddKonto(TEigenkonto* account, TSummeBetragItem* total) override;
    TSummeBetragItem* NewTotalItem(TSummeAnzahlItem* parent, int16_t level, const std::string& name) override;

    virtual void InitCalcWithSelection(int16_t command, TEvtHandler* view);
    virtual void InitCalcWithKonto(int16_t command, TEvtHandler* view, TEigenkonto* account);
    // The account's entries of the file kind ('KNTA' or 'KONT') up to the
    // target date, sorted; kinds 17, 20 and 22 are left out.
    virtual TSummeList* CollectEntries(TEigenkonto* account, uint32_t fileKind);
    virtual bool AskTargetDate();

    DMYLong fTargetDate = 0;
};

// The commands as the lists start them; nil never (failures are raised).
TSummeCommand* NewSummeCommand(int16_t command, TEvtHandler* entryListView);
TSummeKontostandCommand* NewSummeKontostandCommand(int16_t command, TEvtHandler* accountListView);
TCalcKontostandCommand* NewCalcKontostandCommand(int16_t command, TEvtHandler* view, TEigenkonto* account);

int32_t NextSummeItemID();
void InitUSummeCommand();
