// The entry list views: the account book, the result of a saved view, a
// statement, a folder, a collector, the read-only lists of assistants and
// imports, the template window and the choosers. On the toolkit's list view
// they add the row icons and row styles, type-select on the entries' texts,
// drops of entries and categories, the entry menus with their enabling,
// printing and the stored column settings of each kind of list.
//
// The commands the menus make belong to units of their own; the views ask
// for them by class name through MakeEintragsBefehl. A command whose unit
// has not registered a maker is answered by a recording stand-in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "UEntityChooser.h"
#include "UEntityClipboard.h"
#include "UNumbers.h"
#include "UZentavoViews.h"

class TEigenkonto;
class TKontoeintrag;
class TSichtView;
class TUnsortedKontoeintragList;
class TWindow;

// ---- the commands the views make

// One request for a command: its class, number and the arguments in the
// order the command's initialiser takes them (views, lists, entries and
// accounts as objects, the rest as numbers).
struct EintragsBefehl {
    std::string className;
    int16_t command = 0;
    std::vector<TMAObject*> objects;
    std::vector<int32_t> values;
    // Objects the command owns from its creation (lists handed over).
    std::vector<TMAObject*> owned;
    // The drag of a drop command.
    ui::DragRef drag = nullptr;
};

using EintragsBefehlMacher = TCommand* (*)(const EintragsBefehl& request);
// The unit of a command registers its maker here; nil removes it.
void RegisterEintragsBefehl(std::string_view className, EintragsBefehlMacher maker);
// The command of the request; a missing maker gives the recording stand-in.
// A maker that answers nil raises the missing-object failure.
TCommand* MakeEintragsBefehl(EintragsBefehl request);

// The stand-in for a command whose unit is not there yet: it keeps the
// request and does nothing; it frees what it was handed over.
class TVorgemerkterEintragsBefehl : public TCommand {
    MA_DECLARE_CLASS(TVorgemerkterEintragsBefehl)
public:
    void Free() override;
    virtual void InitVorgemerkterEintragsBefehl(const EintragsBefehl& request);
    EintragsBefehl fRequest;
};

// Services of the main window and the reconciliation the views call.
struct EintragsAnsichtDienste {
    // A transient saved view for the account (pending entries or not).
    void (*openSichtForKonto)(TEigenkonto* account, bool pending) = nullptr;
    // The entry of the list the reconciliation pairs with the given one,
    // one use for the caller; nil when none.
    TKontoeintrag* (*findCounterpart)(TEntityList* list, TKontoeintrag* entry) = nullptr;
    // Whether an online execution runs.
    bool (*executionRunning)() = nullptr;
    // An alert with the view's window; answers the button.
    int16_t (*alert)(int16_t alertID, TView* view) = nullptr;
    void (*beep)(int16_t ticks) = nullptr;
    // The collector print handler (statement or collector), installed on
    // the view: margins, six header and footer texts and the title.
    void (*installSammlerPrintHandler)(TView* view, const std::vector<std::string>& texts,
                                       const std::string& title) = nullptr;
    // The own account of the statement or collector a view shows (one use).
    TEigenkonto* (*accountOfShown)(TView* view) = nullptr;
    // The id of the statement or collector a view shows.
    int32_t (*shownCollectorID)(TView* view) = nullptr;
    // Whether the own account allows the kind (business-transaction test).
    bool (*accountAllowsKind)(TEigenkonto* account, int16_t kind, int16_t variant) = nullptr;
};
EintragsAnsichtDienste& GetEintragsAnsichtDienste();
// The services the entry views answer themselves: the alert and beep of the
// view's window, the statement or collector a window shows (the entry of
// its entity view), the account's business-transaction test and the
// reconciliation's counterpart. The start adds the saved views and the
// rest.
void InstallEintragsAnsichtDienste();

// ---- what a row looks like

struct EintragsZeilenstil {
    bool bold = false;
    bool italic = false;
    bool grey = false;
    bool red = false;
    bool operator==(const EintragsZeilenstil&) const = default;
};

// The style of an entry's row; a reference date 0 never marks overdue.
EintragsZeilenstil ZeilenstilFuer(TKontoeintrag* entry, bool printing, DMYLong referenceDate);
// The kind whose icon the row shows: SEPA transfers and debits to a German
// IBAN look like national ones.
int16_t IconArtFuer(TKontoeintrag* entry);
// Icon side and column width for a row: the side is the smaller of 32 and
// a quarter of the vertical cell inset plus the line height; the column is
// 10 wider.
int16_t EintragsIconSeite(int16_t verticalInset, int16_t lineHeight);

// ---- the view classes and their enabling

enum class EintragsAnsicht : uint8_t {
    Icon,
    Kartei,
    NoChanges,
    Assistent,
    SepaXMLImport,
    Sicht,
    Auszug,
    Ordner,
    Sammler,
    Vorlage,
    IconChooser,
    Chooser,
};

// The state the enabling looks at.
struct EintragsFreigabeLage {
    int32_t selected = 0;             // selected rows
    bool writable = false;            // a list that is not read-only
    uint32_t typeCode = 0;            // of the list
    bool executionRunning = false;
    bool restrictedToAccount = false; // the saved view names one own account
    bool accountAllowsBalance = false;// that account allows kind 22
    bool showsTemplateWindowList = false;
    bool clipboardHasEntries = false; // 'KONT' or 'KNTA' on the clipboard
};

// The commands the view class enables (true) or disables (false) in its
// menus, beyond the toolkit's; other commands are left alone. The marks:
// 2300 is checked when the template view shows the template window's list.
std::map<int16_t, bool> EintragsFreigaben(EintragsAnsicht view, const EintragsFreigabeLage& state);

// Whether a dragged reference may be dropped into the view; `entry` is the
// referenced entry when there is one (the template view looks at it).
bool NimmtReferenzAn(EintragsAnsicht view, uint32_t typeCode, TKontoeintrag* entry);
// Whether a drop may land on a row whose entry has the kind (row 0: none).
// `category`: the drag carries categories only.
bool NimmtAblageAufZeile(EintragsAnsicht view, bool category, int16_t row, int16_t kind);

// The merge of the selected entries: the booked ones and the others, and
// the collective entry when the others are one whose members match the
// booked ones by count and sum. Nil after alert 3214 when a side is empty.
TCommand* MacheZusammenfuehrung(const std::vector<TKontoeintrag*>& selected, TView* view);

// ---- the views

class TKontoeintragIconKarteiView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TKontoeintragIconKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TIconFamily* GetRowIcon(int16_t row) override;
    // The icon square at the cell's left inset and half the vertical inset
    // below its top; a stacked copy for emphasized entries and the badge.
    void DrawRowIcon(cg::Context* context, int16_t row, bool selected) override;
    CGRect GetRowIconRect(int16_t row) override;
    void PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) override;
    std::string GetTypeSelectText(int16_t row) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::vector<int16_t> GetColumnOrder() override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    // The tab text carries the entries' splits in their split column.
    TCommand* MakeTabTextExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                       const files::FSSpec& destination, uint32_t creator) override;

    TCommand* NewDropCommand(ui::DragRef drag) override;
    // Entry and template rows are dragged as references the drops read.
    TCommand* NewDragRowCommand(EventInfo& event) override;
    virtual EintragsAnsicht GetAnsicht() { return EintragsAnsicht::Icon; }
    virtual int32_t GetRowIconTransform(int16_t row, TKontoeintrag* entry);
    virtual DMYLong GetReferenceDate() { return 0; }
    virtual bool AcceptsDroppedEntity(const EntityReferenceRecord& reference);
    virtual bool BelongsToList(TEntity* entity);
    virtual bool DragHasOnlyType(ui::DragRef drag, uint32_t typeCode);
    // The first column of the default order: 'IMAP' 2300.
    virtual int16_t GetColumnOrderID() { return 2300; }
    // The state of the enabling, from the view.
    virtual EintragsFreigabeLage GetFreigabeLage();

    bool fPrinting = false;
};

class TKontoeintragKarteiView : public TKontoeintragIconKarteiView {
    MA_DECLARE_CLASS(TKontoeintragKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    bool DoIdle() override;
    int16_t GetMenuID() override { return 26; }
    TCommand* MakeNewCommand(int16_t command) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakeDuplicateCommand(int16_t command, int16_t nameField, int16_t nameMaxLength) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Kartei; }
    DMYLong GetReferenceDate() override { return fReferenceDate; }

    virtual TCommand* DoListMenuCommand(int16_t command);
    // The own account the view stands for; with `retain` one use for the
    // caller.
    virtual TEigenkonto* GetAccount(bool retain);
    virtual void InstallPrintHandler();
    virtual void ShowCounterpart();
    // A command of the entry menus by class name with (command, view).
    virtual TCommand* MakeViewCommand(const char* className, int16_t command);
    // The view's selected entries, one use each for the caller.
    virtual std::vector<TKontoeintrag*> SelectedEntries();
    // Today as the view compares it; replaceable in tests.
    virtual DMYLong Today();

    DMYLong fReferenceDate = 0;
};

class TKontoeintragNoChangesKarteiView : public TKontoeintragKarteiView {
    MA_DECLARE_CLASS(TKontoeintragNoChangesKarteiView)
public:
    int16_t GetMenuID() override { return -1; }
    TCommand* MakeDeleteCommand(int16_t) override { return nullptr; }
    TCommand* MakeOpenCommand(int16_t) override { return nullptr; }
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::NoChanges; }
};

class TKontoeintragAssistentKarteiView : public TKontoeintragNoChangesKarteiView {
    MA_DECLARE_CLASS(TKontoeintragAssistentKarteiView)
public:
    void GetSettingsKey(ListSettingsKey& key) override;
    void InstallPrintHandler() override {}
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Assistent; }
};

class TKontoeintragSepaXMLImportKarteiView : public TKontoeintragNoChangesKarteiView {
    MA_DECLARE_CLASS(TKontoeintragSepaXMLImportKarteiView)
public:
    void GetSettingsKey(ListSettingsKey& key) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::SepaXMLImport; }
};

class TKontoeintragSichtKarteiView : public TKontoeintragKarteiView {
    MA_DECLARE_CLASS(TKontoeintragSichtKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    bool CanDoCommand(int16_t command) override;
    TCommand* MakeNewCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Sicht; }
    TEigenkonto* GetAccount(bool retain) override;
    EintragsFreigabeLage GetFreigabeLage() override;
    // A click on a column title sorts through the saved view around the
    // list, which keeps the order with its criteria.
    bool CanSortByField(int16_t field) override;
    void SortByField(int16_t field) override;
    virtual TSichtView* GetSichtView();
};

class TKontoeintragAuszugKarteiView : public TKontoeintragKarteiView {
    MA_DECLARE_CLASS(TKontoeintragAuszugKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Auszug; }
    TEigenkonto* GetAccount(bool retain) override;
    bool BelongsToList(TEntity* entity) override;
    void InstallPrintHandler() override;
};

class TKontoeintragOrdnerKarteiView : public TKontoeintragAuszugKarteiView {
    MA_DECLARE_CLASS(TKontoeintragOrdnerKarteiView)
public:
    void GetSettingsKey(ListSettingsKey& key) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Ordner; }
};

class TKontoeintragSammlerKarteiView : public TKontoeintragKarteiView {
    MA_DECLARE_CLASS(TKontoeintragSammlerKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Sammler; }
    TEigenkonto* GetAccount(bool retain) override;
    bool BelongsToList(TEntity* entity) override;
    void InstallPrintHandler() override;
};

class TVorlageKarteiView : public TKontoeintragIconKarteiView {
    MA_DECLARE_CLASS(TVorlageKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void Closing() override;
    int16_t GetMenuID() override { return 36; }
    TCommand* MakeNewCommand(int16_t command) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakePasteCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    std::string GetTypeSelectText(int16_t row) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    EintragsAnsicht GetAnsicht() override { return EintragsAnsicht::Vorlage; }
    int16_t GetColumnOrderID() override { return 2304; }
    EintragsFreigabeLage GetFreigabeLage() override;
};

class TKontoeintragIconKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TKontoeintragIconKarteiChooserView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TIconFamily* GetRowIcon(int16_t row) override;
};

class TKontoeintragKarteiChooserView : public TKontoeintragIconKarteiChooserView {
    MA_DECLARE_CLASS(TKontoeintragKarteiChooserView)
public:
    void GetSettingsKey(ListSettingsKey& key) override;
};

// The template list the template window shows (nil when none).
extern TEntityList* gVorlagenFensterListe;

void InitUKontoeintragKarteiViews();
