// The output handlers of an order execution. One run: install the handler,
// re-arm the kernel, synchronise the bank accesses involved, build one
// kernel job per access with one order per pending entry (collective orders
// where the account and the bank allow them), execute, book the status of
// every order into the entries and the command's lists, read the answers of
// balance and turnover queries, and work off changes of user parameter data
// and of accesses that the bank reported meanwhile.
//
// The pending-order hierarchy and the command that collects lines and
// windows belong to the execution commands, which the run reaches through
// the small interfaces below; the order of each entry kind is added by
// AddAuftrag of a subclass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UAusfuehrungAuftraege.h"
#include "UHBCIOutputHandler.h"

class CHBCIJob;
class TEigenkonto;
class THBCIJobsForReuseList;
class TKontoeintrag;
class TKontoeintragMeldesatz;
class TWindow;
struct HBCISaldoRecord;

using DMYLongValue = int32_t;

// The texts of the handler ('STR#' 3102) and views of its questions.
inline constexpr int16_t kAusfuehrungBeginnItem = 8;
inline constexpr int16_t kAusfuehrungEndeItem = 9;
inline constexpr int16_t kNewUPDAfterRunView = 3136;
inline constexpr int16_t kNewUPDDuringRunView = 3137;
inline constexpr const char* kPrefSyncNewUPD = "HBCISyncNewUPD713";
// Ids of new entries are taken from the database this many at a time while
// the answers are read.
inline constexpr int32_t kEintragIDReserve = 50;
inline constexpr uint32_t kIDCounterType = 0x49447320; // 'IDs '
inline constexpr int16_t kEintragIDCounter = 2300;

// The command an execution reports to.
class AusfuehrungsCommand {
public:
    virtual ~AusfuehrungsCommand() = default;
    virtual void AddFehler(TKontoeintrag* entry, const std::string& text, bool lock) = 0;
    virtual void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary, const std::string& secondary,
                                     DMYLongValue today) = 0;
    virtual void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string& text,
                                   uint32_t currency, const std::string& primary, const std::string& secondary,
                                   DMYLongValue today) = 0;
    virtual void AddWindow(TWindow* window) = 0;

    // The protocol of the command's runs with the bank, kept between them:
    // one transmission window serves the SEPA-file run and the online run
    // of one command, and the command finishes it when both are done.
    class THBCIProtokollHandler* fProtokollHandler = nullptr;
};

// The pending-order hierarchy of one run.
class AusfuehrHierarchie {
public:
    virtual ~AusfuehrHierarchie() = default;
    // Every entry, in the hierarchy's order.
    virtual void EachEntry(const std::function<void(TKontoeintrag*)>& action) = 0;
    // The flat entry list below every item that stands for one own account.
    virtual void EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action) = 0;
};

// Counters of entries per (kind, order type); the table of the run.
inline constexpr int kSammlerZaehlerAnzahl = 21;
inline constexpr int kSammlerFlagAnzahl = 14;
// The counter of an entry's kind and order type, -1 for none.
int ZaehlerIndex(int16_t kind, int16_t orderType);
// The collective order type of a single one (others stay).
int16_t SammelAuftragsart(int16_t orderType);

struct TKontoSubmitContext {
    std::array<bool, kSammlerFlagAnzahl> sammler{};
    std::array<int16_t, kSammlerZaehlerAnzahl> zaehler{};
    class THBCIAusfuehrungsOutputHandler* handler = nullptr;
    TEigenkonto* account = nullptr;
    DMYLongValue today = 0;
    CHBCIJob* job = nullptr;
};

// What an account and the bank allow, for the collective decision.
struct SammlerPruefung {
    int16_t minimum = -1; // -1: never collective
    std::function<bool(int16_t kind, int16_t collectiveOrderType)> auftragsartErlaubt;
    std::function<bool(const char* jobCode)> updErlaubt;
};
// Counts the entries and decides the 13 collective groups.
void EntscheideSammler(const std::vector<std::pair<int16_t, int16_t>>& kindsAndOrderTypes,
                       const SammlerPruefung& pruefung, TKontoSubmitContext& context);

// What the run asks of the kernel and of the program around it; the
// standard set calls the kernel and the program's units, tests put in their
// own.
struct AusfuehrungsDienste {
    std::function<int32_t(bool closeMedia)> kernelReset;
    std::function<int32_t(int16_t mode)> kernelExecute;
    std::function<int32_t(CHBCIJob* job)> jobQueue;
    std::function<CHBCIJob*(int32_t refCon)> findJobByRefCon;
    std::function<int32_t(int32_t refCon, int16_t& status, std::string& text)> getOrderResult;
    std::function<int32_t(int32_t collective, int32_t& count, std::string& text)> sammlerGetInfo;
    std::function<int32_t(int32_t collective, int32_t index, int32_t& refCon, int16_t& status, std::string& text)>
        sammlerGetItem;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, std::string& id)> getAuftragsID;
    std::function<bool(TEigenkonto* account, const char* jobCode)> updIsJobAllowed;
    std::function<bool(TEigenkonto* account, int16_t kind, int16_t orderType)> auftragsartErlaubt;
    std::function<int16_t(TEigenkonto* account)> sammelAbAnzahl;
    std::function<int32_t(int32_t code)> mapError;
    std::function<void(uint32_t type, int16_t counter, int32_t count)> registerCID;
    std::function<void(uint32_t type, int16_t counter)> unregisterCID;
    // Opens the statement-retrieval document; its execution mode.
    std::function<void()> openAbrufDocument;
    std::function<int16_t()> executionMode;
    std::function<void()> processPendingEvents;
    std::function<DMYLongValue()> today;
    std::function<int16_t(const char* key)> preferenceShort;
    std::function<void(THBCIOutputHandler* handler, const std::string& text)> statusMessage;
    // Entries: whether one is a SEPA file order, its bank order id, the own
    // account's single-booking threshold for a collective order.
    std::function<bool(TKontoeintrag* entry)> isSepaDateiAuftrag;
    std::function<void(TKontoeintrag* entry, const std::string& id)> setBankAuftragsID;
    std::function<bool(TKontoeintrag* entry, int32_t count)> reachesEinzelbuchungSchwelle;
    std::function<std::string(TKontoeintrag* entry)> sammelText;
    // The reporting records' kernel entries (kernel codes).
    std::function<int32_t(CHBCIJob* job, int32_t refCon, TKontoeintragMeldesatz& record)> addMeldesatzV;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, bool kind4, TKontoeintragMeldesatz& record)>
        addMeldesatzW;
    // One order of an entry (kernel code).
    std::function<int32_t(CHBCIJob* job, const KernelAuftrag& call)> addKernelAuftrag;
};
AusfuehrungsDienste StandardAusfuehrungsDienste();
// The events that came in while a run works (a click on its cancel button,
// a redraw), taken in without running queued commands.
void LetPendingEventsThrough();
const AusfuehrungsDienste& GetAusfuehrungsDienste();
// Installs a whole set (a test starts from the standard one); returns the
// previous set.
AusfuehrungsDienste SetAusfuehrungsDienste(AusfuehrungsDienste dienste);

// The pending records of changed user data and accesses, their dialogs and
// the assistant: kept by the handler base; the run reaches them here.
struct ZugangAenderungen {
    struct UPDRecord {
        std::string bankCode, userID;
        int16_t change = 0;
    };
    std::function<bool(THBCIOutputHandler*, UPDRecord&)> pendingUPDChange;
    std::function<void(THBCIOutputHandler*, const UPDRecord&)> newUPDChangeRecord;
    std::function<bool(THBCIOutputHandler*)> zugangChangePending;
    struct ZugangRecord {
        std::string bankCode, oldUserID, newKundenID, newUserID, oldKundenID;
        int32_t newVersion = 0, oldVersion = 0;
    };
    std::function<void(THBCIOutputHandler*, const ZugangRecord&)> newZugangChangeRecord;
    std::function<bool(THBCIOutputHandler*)> zugangChangeDialog; // true: confirmed
    std::function<void(THBCIOutputHandler*)> freeZugangChangeRecord;
    std::function<void(THBCIOutputHandler*)> runZugangChangeAssistant;
    std::function<int16_t(THBCIOutputHandler*, const std::array<std::string, 5>& texts, int16_t view,
                          const char* key, int16_t remembered)>
        confirmDialog;
    std::function<void(THBCIOutputHandler*, const std::string& bankCode, const std::string& userID)>
        updateKontenOfZugang;
    // Opens the account assistant for the access (bank code text, user id);
    // -108 when it cannot be made.
    std::function<int32_t(const std::string& bankCode, const std::string& userID)> openKontoAssistent;
};
// The standard set works on the handler's own pending records, dialogs and
// the account assistant; tests put in their own.
ZugangAenderungen StandardZugangAenderungen();
const ZugangAenderungen& GetZugangAenderungen();
ZugangAenderungen SetZugangAenderungen(ZugangAenderungen aenderungen);

// How the answer of an account query is read and booked.
struct SaldoDienste {
    std::function<int32_t(CHBCIJob* job, int32_t refCon, HBCISaldoRecord& record)> getSaldoAntwort;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, HBCISaldoRecord& record)> getPayPalBalance;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, double& balance, std::string& currency)>
        getKreditkartenSaldo;
    std::function<int16_t(TEigenkonto* account)> abrufart;
    // The booked balance in cents at the date, in the account's currency.
    std::function<double(TEigenkonto* account, DMYLongValue date, uint32_t& currency)> gebuchterSaldo;
    std::function<double(uint32_t from, uint32_t to, double cents)> convertBetrag;
    // The imports of the statement-retrieval document; each answers a code.
    // These, the correction and showWindow are put in by the retrieval at
    // the program's start; one left empty gives its answer an error line.
    std::function<int32_t(TKontoeintrag* entry, AusfuehrungsCommand* command, bool ok, bool mt940)> importUmsaetze;
    std::function<int32_t(TKontoeintrag* entry, AusfuehrungsCommand* command, bool ok, bool camt)>
        importSepaUmsaetze;
    std::function<int32_t(TKontoeintrag* entry, AusfuehrungsCommand* command)> importPayPal;
    std::function<int32_t(TKontoeintrag* entry, AusfuehrungsCommand* command)> importKreditkarte;
    std::function<void(TKontoeintrag* entry, uint32_t currency, double cents)> setBetrag;
    // Books the correction (bank - booked, in cents) and the bank's balance
    // (cents) of the date, and gives back the matching window (not yet
    // open) or null.
    std::function<TWindow*(TEigenkonto* account, TKontoeintrag* query, uint32_t currency, DMYLongValue date,
                           double bankCents, double correctionCents)>
        bookSaldoKorrektur;
    std::function<void(TWindow* window)> showWindow;
};
SaldoDienste StandardSaldoDienste();
const SaldoDienste& GetSaldoDienste();
SaldoDienste SetSaldoDienste(SaldoDienste dienste);

// The currency of a balance answer: the booked balance's, else the
// account's, else euro. 0 with the currency code, or -32535 for any
// currency but euro.
int32_t SaldoWaehrung(const std::string& gebuchtWaehrung, const std::string& kontoWaehrung, uint32_t& currency);
// Whether the bank's balance (in currency units, already in the account's
// currency) agrees with the booked cents: after rounding to whole cents.
bool SaldenStimmen(double bookedCents, double bankCents);

class THBCIBaseAusfuehrungsOutputHandler : public THBCIOutputHandler {
    MA_DECLARE_CLASS(THBCIBaseAusfuehrungsOutputHandler)
public:
    virtual void InitBaseAusfuehrungsOutputHandler(AusfuehrungsCommand* command, bool sepaDatei);
    virtual CHBCIJob* FindJob(TEigenkonto* account);
    virtual void AddJob(CHBCIJob* job, TEigenkonto* account);
    virtual int32_t GetJobForKonto(TEigenkonto* account, bool& reused, CHBCIJob*& job);
    virtual void ReleaseJobs();
    void Free() override;
    int32_t BeginExecution() override;
    int32_t EndExecution() override;

    AusfuehrungsCommand* fCommand = nullptr;
    THBCIJobsForReuseList* fJobs = nullptr;
    bool fSepaDatei = false;
};

class THBCIAusfuehrungsOutputHandler : public THBCIBaseAusfuehrungsOutputHandler {
    MA_DECLARE_CLASS(THBCIAusfuehrungsOutputHandler)
public:
    virtual void InitAusfuehrungsOutputHandler(AusfuehrungsCommand* command, bool sepaDatei);
    virtual bool WantsZugangFollowUp();
    virtual void ZugangFollowUp();
    virtual void ReportFehlerForEntries(const std::vector<TKontoeintrag*>& entries, int32_t code);
    virtual void ReportFehlerForAll(AusfuehrHierarchie& hierarchy, int32_t code);
    // Adds the order of one entry to the account's job; a failure becomes
    // an error line of the entry.
    virtual void AddAuftrag(TKontoeintrag* entry, TKontoSubmitContext& context);
    virtual void SubmitKontoEntries(const std::vector<TKontoeintrag*>& entries);
    virtual void ReadSaldoAntwort(TKontoeintrag* entry);
    virtual void ProcessUPDChange();
    virtual void Execute(AusfuehrHierarchie& hierarchy);
    // The status of an order or collective order (kind 16); always 0.
    int32_t ReportStatus(int32_t refCon, int16_t status, bool collective, HBCICallbackText text) override;
    int32_t UPDsChanged(HBCICallbackRecord& request) override;
    void ZugangChangeHook() override;
    int32_t ZugangChanged(HBCICallbackRecord& request) override;
    // The requests' decisions, callable with plain values.
    virtual int32_t UPDsChangedFor(const std::string& bankCode, const std::string& userID, int16_t change);
    virtual int32_t ZugangChangedFor(const std::string& bankCode, const std::string& oldUserID, int32_t newVersion, const std::string& newKundenID,
                                     const std::string& newUserID, int32_t oldVersion,
                                     const std::string& oldKundenID);
    bool fZugangChanged = false;
};

// One reporting record of a foreign payment (entry kind 10) added to the
// payment of `refCon` in the job: goods reports as record V, the others as
// record W. `result` starts as the payment's result; the first failure
// stops the records after it.
class TKontoeintragMeldesatz;
void AddMeldesatzStep(int32_t& result, CHBCIJob* job, int32_t refCon, TKontoeintragMeldesatz& record);
