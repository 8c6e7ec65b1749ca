// Cancelling scheduled and standing orders at the bank. The bank wants the
// id it gave an order; an entry keeps that id when its execution stored it,
// otherwise (or when the user asks for a fresh search) the bank's stock of
// such orders is fetched first and the entry's order found in it. One
// kernel run of three phases: stock queries for the entries without an id,
// the deletions of the domestic orders, and the SEPA deletions, which the
// kernel runs together with their own stock query.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UAusfuehrung.h"

class CHBCIJob;
class TEigenkonto;
class TKontoeintrag;

// The domestic orders that are searched and deleted here.
enum class LoeschAuftrag { terminSammler, terminUeberweisung, dauerauftrag };
// The SEPA deletions, by kind, order type and direction.
enum class SepaLoeschAuftrag {
    sammelTerminLastschrift,
    sammelTerminFirmenLastschrift,
    sammelTerminUeberweisung,
    terminUeberweisung,
    dauerauftrag,
    terminLastschrift,
    terminFirmenLastschrift,
    terminCOR1Lastschrift,
    dauerLastschrift,
};
// False for a kind and order type that cannot be searched or deleted here
// (-32531).
bool LoeschAuftragVon(int16_t kind, int16_t orderType, LoeschAuftrag& auftrag);
bool SepaLoeschAuftragVon(int16_t kind, int16_t orderType, bool debitCollective, SepaLoeschAuftrag& auftrag);
// The SEPA order types of dated, collective and standing orders.
bool IsSepaLoeschAuftragsart(int16_t orderType);

inline constexpr int32_t kLoeschKernelNichtBereit = -32516;
inline constexpr int32_t kLoeschNichtMoeglich = -32531;
inline constexpr int32_t kLoeschKeinEigenkonto = -32532;
inline constexpr int32_t kLoeschNichtImBestand = -32534;
inline constexpr int16_t kLoeschFehlerText = 58; // item of 'STR#' 3101
inline constexpr std::size_t kBankAuftragsIDLaenge = 99;

// What the run reads of the entries and asks of the kernel; the standard
// set calls the kernel and the entries, tests put in their own. Kernel
// answers are unmapped codes.
struct LoeschDienste {
    // The entry's own account with one use for the caller; null for none.
    std::function<TEigenkonto*(TKontoeintrag* entry)> eigenkonto;
    std::function<int16_t(TKontoeintrag* entry)> art;
    std::function<int16_t(TKontoeintrag* entry)> auftragsart;
    std::function<DMYLongValue(TKontoeintrag* entry)> ausfuehrungsdatum;
    // The amount in euro at the day (its sign gives a collective's direction).
    std::function<double(TKontoeintrag* entry, DMYLongValue day)> euroBetrag;
    std::function<std::string(TKontoeintrag* entry)> bankAuftragsID;
    std::function<void(TKontoeintrag* entry, const std::string& id)> setBankAuftragsID;
    std::function<bool(int16_t orderType)> isDauerAuftragsart;

    std::function<int32_t(bool closeMedia)> kernelReset;
    std::function<int32_t(int16_t mode)> kernelExecute;
    std::function<int32_t(int16_t mode)> deleteWithBestandAbfrage;
    std::function<int32_t(int32_t code)> mapError;
    std::function<int32_t(CHBCIJob* job)> jobQueue;
    std::function<CHBCIJob*(int32_t refCon)> findJobByRefCon;
    std::function<void()> openAbrufDocument;
    std::function<int16_t()> executionMode;
    std::function<void()> processPendingEvents;
    std::function<DMYLongValue()> today;
    // The stock query of one search (transfers: not a debit collective).
    std::function<int32_t(LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, bool transfers, TEigenkonto* account,
                          DMYLongValue start, DMYLongValue end)>
        addBestand;
    // The id of the entry's order in the stock answer of `refCon`.
    std::function<int32_t(LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry,
                          DMYLongValue day, std::string& id)>
        findAuftragsID;
    std::function<int32_t(LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry,
                          DMYLongValue day, const std::string& id)>
        addLoeschung;
    std::function<int32_t(SepaLoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry,
                          DMYLongValue day, const std::string& id)>
        addSepaLoeschung;
};
LoeschDienste StandardLoeschDienste();
const LoeschDienste& GetLoeschDienste();
LoeschDienste SetLoeschDienste(LoeschDienste dienste);

// One stock query: the entries of one own account, kind, order type and
// direction, over the range of their execution dates.
struct TAuftragsSuche {
    int32_t id = 0; // from 1; the RefCon of its stock query
    TEigenkonto* account = nullptr;
    int16_t kind = 0;
    int16_t orderType = 0;
    bool debit = false;
    DMYLongValue start = 0;
    DMYLongValue end = 0;
};

class THBCIFindDeleteAuftragsIDOutputHandler : public THBCIBaseAusfuehrungsOutputHandler {
    MA_DECLARE_CLASS(THBCIFindDeleteAuftragsIDOutputHandler)
public:
    virtual void InitFindDeleteAuftragsIDOutputHandler(AusfuehrungsCommand* command, bool searchIDs);
    virtual void Execute();
    virtual void ReportFehlerForAll(int32_t code);
    virtual void ReportFehler(TKontoeintrag* entry, const std::string& text);
    virtual void AddEntry(TKontoeintrag* entry);
    virtual void EachMatchingEntry(const std::vector<TKontoeintrag*>& list, const TAuftragsSuche& search,
                                   const std::function<void(TKontoeintrag*)>& action);
    virtual void AddBestandAbfrage(const TAuftragsSuche& search);
    virtual void AddLoeschung(TKontoeintrag* entry);
    virtual void AddSepaLoeschung(TKontoeintrag* entry);
    virtual bool FindSuche(const TAuftragsSuche& element, TAuftragsSuche& found);
    virtual void AddSuche(TAuftragsSuche& element);
    virtual void UpdateSuche(const TAuftragsSuche& element);
    virtual bool FindSucheByID(int32_t id, TAuftragsSuche& element);
    virtual void AddSuchEintrag(TKontoeintrag* entry);
    virtual void FindAuftragsID(TKontoeintrag* entry);
    virtual void FreeSuchen();
    void Free() override;
    void FormatMessageText(int32_t error, std::string& text) override;
    int32_t ReportStatus(int32_t refCon, int16_t status, bool collective, HBCICallbackText text) override;

    // The entry's search element (account, kind, order type, direction);
    // false without an own account (the account is then null).
    bool SucheVon(TKontoeintrag* entry, TAuftragsSuche& element);
    std::string FehlerText(int32_t code);

    std::vector<TKontoeintrag*> fSuchList;
    std::vector<TKontoeintrag*> fDeleteList;
    std::vector<TAuftragsSuche> fSuchen;
    std::vector<TKontoeintrag*> fFailedList;
    std::vector<TKontoeintrag*> fAllList;
    std::vector<TKontoeintrag*> fSepaList;
    int16_t fPhase = 0;
    bool fSearchIDs = false;
    DMYLongValue fToday = 0;
};

// The delete command of the entry views, as far as the cancellation asks
// of it: its entries with bank-side orders, whether ids are searched anew,
// and what becomes of each entry.
class KontoeintragLoeschAuftrag {
public:
    virtual ~KontoeintragLoeschAuftrag() = default;
    virtual std::vector<TKontoeintrag*> BankAuftragsEintraege() = 0;
    virtual bool SucheAuftragsIDs() = 0;
    // Taken out of the entries to delete: it stays in the database.
    virtual void KeepEntry(TKontoeintrag* entry) = 0;
    // Taken out of the entries to delete and its record deleted at once.
    virtual void DeleteEntryNow(TKontoeintrag* entry) = 0;
};

inline constexpr int16_t kDeleteHBCITransfersCommandNumber = 2653;

// Cancels the bank-side orders of a delete command's entries: entries that
// failed stay, those whose cancellation was sent are deleted at once. The
// error lines are the command's; the execution commands' base takes this
// place when they join.
class TDeleteHBCITransfersAusfuehrungsCommand : public AusfuehrungsCommand {
public:
    void InitDeleteHBCITransfersAusfuehrungsCommand(KontoeintragLoeschAuftrag* deleteCommand);
    virtual void Execute();
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool lock) override;
    void SetEntryAusgefuehrt(TKontoeintrag*, const std::string&, const std::string&, DMYLongValue) override {}
    void BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t, const std::string&,
                           const std::string&, DMYLongValue) override
    {
    }
    void AddWindow(TWindow*) override {}

    struct Fehler {
        TKontoeintrag* entry;
        std::string text;
    };
    std::vector<Fehler> fFehler;
    KontoeintragLoeschAuftrag* fDeleteCommand = nullptr;
};
