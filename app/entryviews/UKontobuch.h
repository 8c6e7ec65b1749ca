// The account book: the entries of one own account over a date range, in a
// window of its own per account (the main book) or inside the main window.
// The range (a search-date-range code relative to a reference date) and
// the order are kept in the account and restored when the book opens
// again. Every open book is in one global list, through which books are
// found by account and refreshed together when the day changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UEigenkontoKartei.h"
#include "UHFPrintHandler.h"
#include "UKontoeintragExportEntityCommand.h"
#include "UKontobuchExport.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UNumbers.h"
#include "UPopup.h"

class TEigenkonto;
class TKontoeintrag;

inline constexpr DMYLong kKontobuchBisImmer = 2147483647;
inline constexpr int16_t kKontobuchEigenerZeitraum = 12;
inline constexpr uint16_t kKontobuchAbsteigend = 0x8000;
inline constexpr int16_t kKontobuchSortColumn = 15;
inline constexpr int16_t kKontobuchWindowID = 2810;
inline constexpr int16_t kKontobuchChooserID = 2811;
inline constexpr uint32_t kKontobuchZeitraumID = 0x5A454954; // 'ZEIT'
inline constexpr uint32_t kKontobuchAbsteigendID = 0x44455343; // 'DESC'
inline constexpr int16_t kKontobuchKontostandBefehl = 2651;
inline constexpr int16_t kKontobuchGegenstueckBefehl = 2384;

// ---- the neighbours the book leans on

// The book settings an own account keeps: the setting (bit 15 descending,
// bits 0 to 14 the range code), the reference date and the show-negatives
// flag.
struct KontobuchEinstellung {
    uint16_t setting = 0;
    DMYLong reference = 0;
    bool showNegatives = false;
    bool operator==(const KontobuchEinstellung&) const = default;
};
class KontobuchEinstellungsSpeicher {
public:
    virtual ~KontobuchEinstellungsSpeicher() = default;
    virtual KontobuchEinstellung Lies(TEigenkonto* account) = 0;
    // Stores the setting in the account and saves the account.
    virtual void Schreib(TEigenkonto* account, const KontobuchEinstellung& setting) = 0;
};
void SetKontobuchEinstellungsSpeicher(KontobuchEinstellungsSpeicher* store);
KontobuchEinstellungsSpeicher& GetKontobuchEinstellungsSpeicher();

class TKontobuchkartei;
// The windows of the books: opening a book's list window (or its chooser
// inside a host), bringing one forward, closing one, showing the range.
class KontobuchFenster {
public:
    virtual ~KontobuchFenster() = default;
    virtual void Oeffne(TKontobuchkartei* book, TView* host) = 0;
    virtual void NachVorn(TKontobuchkartei* book) = 0;
    virtual void Schliesse(TKontobuchkartei* book) = 0;
    // Row to select after opening (0: none), and the title.
    virtual void Zeige(TKontobuchkartei* book, int32_t row, const std::string& title) = 0;
};
// Nil puts back the program's own: the book's list window of view 2810
// (or its views of 2811 inside the host), the newest row selected.
void SetKontobuchFenster(KontobuchFenster* windows);

// ---- the decisions of the book, as the views make them

// The setting of the account from order and code; nullopt-free form: for
// the own range (code 12) the stored setting stays.
uint16_t KontobuchSetting(bool descending, int16_t code, uint16_t stored);
// The row that shows the newest entry: 1 when descending, the last row
// otherwise, 0 in an empty book.
int32_t NeuesteZeile(int32_t rows, bool descending);
// Whether a drop may land on a row whose entry has the kind (row 0: none).
bool KontobuchNimmtAblage(int16_t row, bool category, int16_t kind);
// The text of command 2651: the template with the account's name (at most
// 31 characters) for "^0".
std::string KontostandabfrageText(std::string text, const std::string& accountName);
// The colour of a negative value in the columns 13, 39, 40 and 143 with
// show-negatives on: 32 for balances (kind 20), 31 for the others; 0 when
// the text keeps its colour.
int16_t KontobuchFarbe(bool showNegatives, int16_t column, int16_t kind, double euroValue);

// The value a row's colour follows, in euros: the balance of a balance
// entry (kind 20), the closing balance of a statement (kind 22), the
// signed amount in whole cents of every other entry.
double KontobuchFarbwert(TKontoeintrag& entry);

struct KontobuchFreigabeLage {
    bool writable = false;
    bool hasAccount = false;
    bool allowsStatement = false;  // business case 22, variant 1
    bool executionRunning = false;
    int32_t selected = 0;
};
// The commands the book's view enables (true) or disables.
std::map<int16_t, bool> KontobuchFreigaben(const KontobuchFreigabeLage& state);

// ---- the lists

class TKontobuchkartei : public TSubRangeKontoeintragKartei {
    MA_DECLARE_CLASS(TKontobuchkartei)
public:
    void Free() override;
    int16_t GetListWindowID() override { return kKontobuchWindowID; }
    int16_t GetChooserWindowID() override { return kKontobuchChooserID; }
    bool AcceptsEntity(TEntity* entity) override;

    virtual void InitKontobuchkartei(TEntity* owner, TEigenkonto* account);
    virtual void SaveSettings();
    virtual void SetAccount(TEigenkonto* account);
    virtual void LoadSettings();
    virtual void SetReferenceDate(bool force, DMYLong date);
    virtual void RecomputeRange(bool force);
    virtual void SetRange(bool descending, int16_t code, DMYLong from, DMYLong to);
    virtual void ApplyRange();
    virtual TEigenkonto* GetAccount(bool retain);
    virtual DMYLong GetFromDate() { return fFrom; }
    virtual DMYLong GetToDate() { return fTo; }
    // Whether the entry is one of the book's: its own account, not a
    // template, its booking date within from and to (both inclusive).
    virtual bool BelongsToBook(TEntity* entity);

    TEigenkonto* fAccount = nullptr;
    bool fMainBook = true;
    bool fDescending = false;
    bool fShowNegatives = false;
    int16_t fRangeCode = 0;
    DMYLong fFrom = 0;
    DMYLong fTo = kKontobuchBisImmer;
    DMYLong fReference = 0;
};

class TKontobuchListAllDates : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TKontobuchListAllDates)
public:
    void Free() override;
    virtual void InitListAllDates(TEigenkonto* account);
    virtual void SetAccount(TEigenkonto* account);

    TEigenkonto* fAccount = nullptr;
};

// What the statement exports read of a book: its account, order, entries
// and the selection of its list view.
class KontobuchExportSicht : public ExportKontobuch {
public:
    explicit KontobuchExportSicht(TKontobuchkartei* book) : fBook(book) {}
    TEigenkonto* GetEigenkonto() override;
    bool IsNewestFirst() override;
    int32_t GetSize() override;
    bool HasListView() override;
    int32_t CountSelectedRows() override;
    bool IsSelectionContiguous() override;
    void EachEntry(bool selectedOnly, bool backwards, const std::function<void(TKontoeintrag&)>& visit) override;

private:
    bool IsSelected(int32_t row);
    TKontobuchkartei* fBook;
};

// ---- the view

class TKontobuchKarteiView : public TKontoeintragKarteiView, public KontobuchStatementExports {
    MA_DECLARE_CLASS(TKontobuchKarteiView)
public:
    void DoSetupMenus() override;
    TCommand* DoMenuCommand(int16_t command) override;
    bool CanDoCommand(int16_t command) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    // The text of command 2651: string list 2650 item 8 with the account's
    // name; empty without an account.
    virtual std::string GetBalanceQueryText();
    TCommand* MakeNewCommand(int16_t command) override;
    TCommand* MakeExportCommand(int16_t command, uint32_t creator, int16_t columnMapId) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    bool BelongsToList(TEntity* entity) override;
    TEigenkonto* GetAccount(bool retain) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    int16_t DropRowForPoint(VPoint point, int16_t row) override;
    // Negative values in the amount and balance columns in colour, when
    // the book's show-negatives is on.
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;
    // The standard colour of the cell's text; 0 to keep the text's own.
    virtual int16_t CellColour(GridCell cell);
    // A bank balance's row shows the bank's balance in the amount columns
    // (an amount it has not), the value its colour is chosen by.
    void GetCellTextFor(std::string& text, int16_t purpose, GridCell cell) override;
    void InstallPrintHandler() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // Entries onto entries of kinds 17 and 22, categories onto the others
    // but collectors, balances and statements.
    TCommand* NewDropCommand(ui::DragRef drag) override;
    bool AcceptsDroppedEntity(const EntityReferenceRecord& reference) override;

    TCommand* MakeMT940ExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator) override;
    TCommand* MakeCamtExportCommand(int16_t command, const files::FSSpec& file, uint32_t creator) override;
    virtual void UpdateTitle();
    virtual std::string GetTitle();
    virtual TKontobuchkartei* GetBook();
    void Opening() override;
    // 'ZEIT' and 'DESC' beside the list show the book's range and order.
    virtual void UpdateOptionView(bool redraw);
    // Selects and reveals the newest row (1 descending, else the last).
    virtual void SelectNewestRow(bool redraw);

    // The face the statement exports read; lives with the view (and its clones).
    std::shared_ptr<KontobuchExportSicht> fExportSicht;
};

// The book's printout names the book: the title placeholder of its header
// is the book's title (the account's name), also where the book is shown
// inside the main window, whose title names the database.
// The printout's texts: the period with both dates ("^0", "^1"), from a
// date, up to a date, of all entries, the totals, then the six header and
// footer texts.
inline constexpr int16_t kKontobuchDruckTexte = 2812;
// The book's own placeholder for its period in its header and footer texts.
inline constexpr std::string_view kKontobuchZeitraumMuster = "^r";

class TKontobuchPrintHandler : public THeaderFooterPrintHandler {
    MA_DECLARE_CLASS(TKontobuchPrintHandler)
public:
    void ExpandPlaceholders(std::string& text) override;
    void DrawFooter(cg::Context* context) override;
};

// The book's own window: its position kept per account, and the search
// button 'bfnd' that posts the window's command 2046.
class TKontobuchWindow : public TGridviewSavePosWindow {
    MA_DECLARE_CLASS(TKontobuchWindow)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void MakePositionKey(WindowPositionRecord& record) override;
    // The book of the window's 'LIST' view; nil without one.
    virtual TKontobuchkartei* GetBook();
};

// The options above the list: a change of 'DESC' or 'ZEIT' gives the book
// of the 'LIST' view beside them the new order and range.
class TKontobuchOptionView : public TView {
    MA_DECLARE_CLASS(TKontobuchOptionView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// The frame of the book's list draws nothing: the window's own edge
// frames it.
class TKontobuchListAdorner : public TListAdorner {
    MA_DECLARE_CLASS(TKontobuchListAdorner)
public:
    void DrawListFrame(cg::Context*, bool) override {}
};

// ---- the unit

// The range code, dates and order of the account book shown among the
// host's views; false when it shows none.
bool ShownKontobuchRange(TView* host, int16_t& code, int32_t& from, int32_t& to, bool& descending);
// The shown book of the account takes over the account's option of
// showing negative values in red, and is redrawn when it changed.
void KontobuchTakesOverColours(TEigenkonto* account, TView* host);
void InitUKontobuch();
void OpenKontobuch(TEigenkonto* account);
void OpenKontobuchInView(TEigenkonto* account, TView* host);
TKontobuchkartei* FindKontobuchView(TEigenkonto* account);
void RefreshAllKontobuchs();
// The books open now.
const std::vector<TKontobuchkartei*>& AlleKontobuecher();
