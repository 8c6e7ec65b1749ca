// The execution commands: one command executes the pending orders (and,
// when asked, the due balance queries) of a run. It collects the entries,
// checks each and asks the user about the doubtful ones, files them into
// the pending-order hierarchy and hands every execution way to its
// handler: forms printing, payment files, the online run, or an error line
// for entries that cannot be executed online. Error lines of the whole run
// end in one error window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UAusfuehrHierItem.h"
#include "UAusfuehrung.h"
#include "UCommand.h"
#include "UItemList.h"

class TEigenkonto;
class TEntity;
class TItemList;
class TKontoeintrag;
class TView;
class TWindow;
class THBCIProtokollHandler;

// An execution command exists and has not finished.
extern bool gHBCIOperationRunning;
// The run date of the last execution command.
extern DMYLongValue gAusfuehrungsDatum;

inline constexpr int16_t kCmdAusfuehren = 2650;
inline constexpr int16_t kCmdKontostandabfrage = 2651;
inline constexpr int16_t kCmdAusfuehrenMitAbfragen = 2652;
inline constexpr int16_t kCmdAuftraegeLoeschen = 2653;
inline constexpr int16_t kCmdAusfuehrenAuswahl = 2654;

inline constexpr int16_t kAlertAusfuehren = 2652;
inline constexpr int16_t kAlertUngesicherteAenderungen = 2304;
inline constexpr int16_t kAlertNeuerAuftragOffen = 2653;
inline constexpr int16_t kAlertFehlerTipp = 3215;
inline constexpr int16_t kAlertMarkierungFehlgeschlagen = 3226;
inline constexpr int16_t kAusfuehrFrageView = 2650;
inline constexpr int16_t kAusfuehrFehlerView = 2651;
inline constexpr int16_t kAusfuehrMeldungen = 3207;
inline constexpr int16_t kNichtOnlineItem = 10;
inline constexpr int16_t kSperrHinweisItem = 2;

// The answer of the question dialog about one doubtful entry.
enum class AusfuehrAntwort { Ausfuehren, Ueberspringen, Abbrechen };

// What the commands ask of the program around them: the windows, alerts
// and dialogs the user sees, the entries' checks and stores, the handlers
// of each way. The program's start completes the standard set with what
// the layers above provide; tests put in their own.
struct AusfuehrungsBefehlDienste {
    std::function<DMYLongValue()> today;
    std::function<int16_t(int16_t alertID)> alert;
    std::function<void()> openAbrufDocument;
    std::function<void()> closeAbrufDocument;
    // Free allocation blocks and their size of the data folder's volume; an
    // error code.
    std::function<int32_t(int64_t& freeBlocks, int32_t& blockSize)> volumeInfo;
    // Retained entries: the pending ones due by today, or the selection of
    // a view.
    std::function<std::vector<TKontoeintrag*>(DMYLongValue today)> pendingEntries;
    std::function<std::vector<TKontoeintrag*>(TView* view)> selectedEntries;
    // Retained own accounts: all, or the selection of a view.
    std::function<std::vector<TEigenkonto*>(TView* view)> ownAccounts;
    std::function<bool(TEigenkonto* account)> hasBankverbindung;
    std::function<bool(TEigenkonto* account, DMYLongValue date)> isAbfrageFaellig;
    std::function<bool(TEigenkonto* account)> isInRetrievalWindow;
    // Edit windows of entities.
    std::function<bool(TEntity* entity)> editWindowOpen;
    std::function<bool(TEntity* entity)> isModified;
    std::function<void(TEntity* entity)> closeEditWindow;
    std::function<void(TEntity* entity)> openEditWindow;
    // Whether an entry editor holds a new, unstored order.
    std::function<bool()> newOrderInEditor;
    // The entry's check before execution: ok, and the reasons text.
    std::function<bool(TKontoeintrag* entry, std::string& reasons, DMYLongValue date)> checkAusfuehrung;
    std::function<AusfuehrAntwort(TKontoeintrag* entry, const std::string& reasons, bool ok)> ask;
    std::function<void(TKontoeintrag* entry, DMYLongValue date)> createWiederholungen;
    // The order currency the own account gives for a currency, kind, way
    // and order type.
    std::function<uint32_t(TEigenkonto* account, uint32_t currency, int16_t kind, int16_t way, int16_t orderType)>
        auftragsWaehrung;
    // The ways' handlers.
    std::function<void(AusfuehrungsCommand* command, TAusfuehrHierItemList* list)> drucken;
    std::function<void(AusfuehrungsCommand* command, const std::vector<TKontoeintrag*>& entries)> dtaWrite;
    std::function<void(AusfuehrungsCommand* command)> dtaClose;
    std::function<void(AusfuehrungsCommand* command, TAusfuehrHierItemList* list, bool sepaDatei)> online;
    // Entries: executed marking, new collective entries, balance queries.
    std::function<void(TKontoeintrag* entry, TKontoeintrag* collective, int32_t number, DMYLongValue date,
                       const std::string& primary, const std::string& secondary)>
        setAusgefuehrt;
    // A new stored collective entry (kind 16) for the first entry's account
    // and order; one use for the caller.
    std::function<TKontoeintrag*(TKontoeintrag* first, const std::string& text, uint32_t currency,
                                 const std::string& primary, const std::string& secondary, DMYLongValue date)>
        newSammelEintrag;
    std::function<void(TKontoeintrag* entry)> deleteEntry;
    // A new balance-query entry (kind 20) of the account, with the way;
    // one use for the caller.
    std::function<TKontoeintrag*(TEigenkonto* account, int16_t way)> newKontostandEintrag;
    std::function<void()> processPendingEvents;
    // The error window over the rows (which it then owns).
    std::function<void(TItemList* rows, bool btxRows)> showErrorWindow;
    std::function<bool()> errTipShown;
    std::function<void()> setErrTipShown;
    std::function<void(TWindow* window)> openWindow;
    // The open statement retrieval's short text for its current retrieval,
    // and its first error number (0 while none was set).
    std::function<std::string()> abrufKurztext;
    std::function<int32_t()> abrufFehlernummer;
    std::function<void(int32_t number)> setAbrufFehlernummer;
};
// The standard set holds what this layer can do itself; the retrieval
// document, the payment-file writer, the forms printing, the program's
// windows and its event loop are put in by the program's start.
AusfuehrungsBefehlDienste StandardAusfuehrungsBefehlDienste();
const AusfuehrungsBefehlDienste& GetAusfuehrungsBefehlDienste();
AusfuehrungsBefehlDienste SetAusfuehrungsBefehlDienste(AusfuehrungsBefehlDienste dienste);
// A service of the set that nobody put in is a fault of the program's
// composition: it is named on the error output and fails the operation
// with unimpErr (-4) rather than passing over what the run was to do.
[[noreturn]] void FehlenderAusfuehrungsDienst(const char* name);
template <class Dienst>
const Dienst& AusfuehrungsDienst(const Dienst& dienst, const char* name)
{
    if (!dienst)
        FehlenderAusfuehrungsDienst(name);
    return dienst;
}

class TBaseAusfuehrungsCommand : public TNoChangesCommand, public AusfuehrungsCommand {
    MA_DECLARE_CLASS(TBaseAusfuehrungsCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitBaseAusfuehrungsCommand(int16_t command, TView* view);
    virtual void Execute();
    virtual void ShowFehler();
    virtual void AddFehlerItem(TKontoeintrag* entry, const std::string& text);
    // A line of the statement retrieval, with its error number.
    virtual void AddBTXFehler(TKontoeintrag* entry, const std::string& text, bool lock, int32_t number);
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool lock) override;
    virtual void ExecutionEnded();
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary, const std::string& secondary,
                             DMYLongValue today) override;
    void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string& text, uint32_t currency,
                           const std::string& primary, const std::string& secondary, DMYLongValue today) override;
    void AddWindow(TWindow* window) override;

    TItemList* fFehler = nullptr;

protected:
    // The error window over the rows gathered, when there are any; the
    // rows go to the window.
    void ZeigeFehler(bool btxRows);
};

class TAusfuehrungsCommand : public TBaseAusfuehrungsCommand {
    MA_DECLARE_CLASS(TAusfuehrungsCommand)
public:
    void Free() override;
    void Execute() override;
    void ShowFehler() override;
    virtual void InitAusfuehrungsCommand(int16_t command, TView* view, bool withBalanceQueries);
    void AddWindow(TWindow* window) override;
    virtual std::vector<TKontoeintrag*> GetEntryList();
    virtual void ExecuteDrucken(TAusfuehrHierItemList* list);
    virtual void ExecuteDTA(TAusfuehrHierItemList* list);
    virtual void ExecuteNichtOnline(TAusfuehrHierItemList* list);
    virtual void ExecuteOnline(TAusfuehrHierItemList* list);
    virtual void ExecuteSepaDatei(TAusfuehrHierItemList* list);
    virtual bool PrepareEntries();
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary, const std::string& secondary,
                             DMYLongValue date) override;
    void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string& text, uint32_t currency,
                           const std::string& primary, const std::string& secondary, DMYLongValue date) override;
    virtual void AskEntry(TKontoeintrag* entry, const std::string& reasons, bool& ok);
    virtual bool PrepareEntry(TKontoeintrag* entry, DMYLongValue date);
    virtual void AddKontostandEintraege();
    virtual TKontoeintrag* NewKontostandEintrag(TEigenkonto* account);
    virtual void AddKontostandEintrag(TEigenkonto* account);

    std::vector<TKontoeintrag*> fEntries;
    TAusfuehrHierItemList* fHierarchie = nullptr;
    bool fWithBalanceQueries = false;
    bool fMarkingAlertShown = false;
    std::vector<TWindow*>* fWindows = nullptr;
};

class TAusfuehrungsCommandForTransfer : public TAusfuehrungsCommand {
    MA_DECLARE_CLASS(TAusfuehrungsCommandForTransfer)
public:
    void Free() override;
    virtual void InitAusfuehrungsCommandForTransfer(int16_t command, TKontoeintrag* entry);
    std::vector<TKontoeintrag*> GetEntryList() override;

    TKontoeintrag* fEntry = nullptr;
};

// The error line text: with the lock flag the text, a blank and the lock
// note, cut at 255 characters.
std::string AusfuehrFehlerText(const std::string& text, bool lock);

// A new execution command, or nil while one runs.
TCommand* MakeAusfuehrungsCommand(int16_t command, TView* view, bool withBalanceQueries);

// Clears the running flag, registers the error list's view class and lets
// the context menus' execute-selection command count as the execute command.
void InitUAusfuehrung();
