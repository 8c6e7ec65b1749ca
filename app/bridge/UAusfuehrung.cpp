/*
 * Runs a set of bank orders through the HBCI kernel and carries the results back to the entries.
 * Execute installs the handler globally, resets the kernel, synchronises the accesses, submits the
 * entries account by account, runs the kernel and then reads the balance answers. ReportStatus,
 * UPDsChanged and ZugangChanged take the reports of the run: they book entries, add error lines or
 * keep a change of access for the follow-up after the final reset. Kernel, access and balance
 * calls go through three function tables that can be exchanged as a whole, and error codes end up
 * as text lines in fCommand.
 */
#include "UApplication.h"
#include "UAusfuehrung.h"

#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "CStr255_AC.h"
#include "resources/ResourceManager.h"
#include "UBankleitzahl.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIJobsForReuse.h"
#include "UHBCISync.h"
#include "UHBCIZugangChanges.h"
#include "UPayPalGetBalance.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontonummer.h"
#include "UNumbers.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UWaehrungCode.h"
#include "UPreferences.h"
#include "UZugangKeys.h"

MA_DEFINE_CLASS(THBCIBaseAusfuehrungsOutputHandler, THBCIOutputHandler)
MA_DEFINE_CLASS(THBCIAusfuehrungsOutputHandler, THBCIBaseAusfuehrungsOutputHandler)

namespace ausfuehrung {

// A pair of entry kind and order type. Its position in kZaehler is the counter number that
// kGruppen refers to, so moving a row there means changing the zaehler values as well.
struct Zaehler {
    int16_t kind, orderType;
};
// Counter i counts the entries of kZaehler[i].
constexpr Zaehler kZaehler[kSammlerZaehlerAnzahl] = {
    {2, 1},   {3, 1},   {2, 4},   {3, 4},   {2, 7},   {9, 34},  {11, 34}, {11, 36}, {9, 38},  {11, 38}, {11, 40},
    {9, 44},  {11, 42}, {9, 35},  {11, 35}, {11, 37}, {9, 39},  {11, 39}, {11, 41}, {11, 43}, {9, 45},
};

// The conditions for one sort of collective order. flag is the index into context.sammler, zaehler
// the counter of the matching single orders; sammelAuftragsart must be allowed for the account and
// jobCode by its UPD. sammelAuftragsart has to agree with SammelAuftragsart: {0, 2, 2, 5, "HKTSE"}
// reads counter 2, which is kind 2 with order type 4, and 4 becomes 5 there.
struct SammlerGruppe {
    int flag;
    int16_t kind;
    int zaehler;
    int16_t sammelAuftragsart;
    const char* jobCode;
};
// In the order the groups are decided.
constexpr SammlerGruppe kGruppen[] = {
    {2, 2, 0, 3, "HKSUB"},   {3, 3, 1, 3, "HKSLA"},   {0, 2, 2, 5, "HKTSE"},   {1, 3, 3, 5, "HKSLE"},
    {4, 2, 4, 8, "HKDTE"},   {5, 9, 5, 35, "HKCCM"},  {8, 9, 8, 39, "HKCME"},  {6, 11, 6, 35, "HKCDD"},
    {7, 11, 7, 37, "HKBDD"}, {9, 11, 9, 39, "HKDME"}, {10, 11, 10, 41, "HKBME"}, {11, 9, 11, 45, "HKCMU"},
    {12, 11, 12, 43, "HKDMC"},
};

// The answer to a query whose reading this program lacks: an order it
// cannot process here.
constexpr int32_t kNichtEingerichtet = -32531;

// Reads a Pascal string: the first byte is the length, the text starts at the second. Null gives
// an empty string.
std::string Text255(HBCICallbackText text)
{
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The reference is made even before the lookup; ReadSaldoAntwort also works with an entry's
// reference plus one. The result is null when the object found is not a TKontoeintrag, so callers
// have to test it.
TKontoeintrag* EntryOf(int32_t refCon)
{
    return dynamic_cast<TKontoeintrag*>(KernelContextToKonto(MakeEven(refCon)));
}

// A static inside the function is built at the first call, so the table does not depend on the
// order in which globals are initialised.
AusfuehrungsDienste& InstalledDienste()
{
    static AusfuehrungsDienste dienste = StandardAusfuehrungsDienste();
    return dienste;
}

} // namespace ausfuehrung

using namespace ausfuehrung;

// Puts the handler's own change records behind plain value records, so that the code below can
// work on copies and a replaced table needs no real handler records.
ZugangAenderungen StandardZugangAenderungen()
{
    ZugangAenderungen a;
    // Without a pending change the caller's record stays as it was, so its fields count only after
    // true.
    a.pendingUPDChange = [](THBCIOutputHandler* h, ZugangAenderungen::UPDRecord& record) {
        const TUPDChangeRecord* pending = h->PendingUPDChange();
        if (pending == nullptr)
            return false;
        record = {pending->fBankCode, pending->fUserID, static_cast<int16_t>(pending->fChangeValue)};
        return true;
    };
    a.newUPDChangeRecord = [](THBCIOutputHandler* h, const ZugangAenderungen::UPDRecord& r) {
        h->NewUPDChangeRecord(r.bankCode, r.userID, r.change);
    };
    a.zugangChangePending = [](THBCIOutputHandler* h) { return h->PendingZugangChange() != nullptr; };
    // The handler takes these values in a different order from the initialiser list in
    // ZugangChangedFor, which is why they are picked by field name.
    a.newZugangChangeRecord = [](THBCIOutputHandler* h, const ZugangAenderungen::ZugangRecord& r) {
        h->NewZugangChangeRecord(r.bankCode, r.oldUserID, r.newVersion, r.newKundenID, r.newUserID, r.oldVersion,
                                 r.oldKundenID);
    };
    a.zugangChangeDialog = [](THBCIOutputHandler* h) { return h->ZugangChangeDialog(); };
    a.freeZugangChangeRecord = [](THBCIOutputHandler* h) { h->FreeZugangChangeRecord(); };
    a.runZugangChangeAssistant = [](THBCIOutputHandler* h) { h->RunZugangChangeAssistant(); };
    a.confirmDialog = [](THBCIOutputHandler* h, const std::array<std::string, 5>& texts, int16_t view,
                         const char* key, int16_t remembered) {
        return AskConfirmZugang(*h, texts, view, key, remembered);
    };
    a.updateKontenOfZugang = [](THBCIOutputHandler* h, const std::string& bankCode, const std::string& userID) {
        h->UpdateKontenOfZugang(bankCode, userID);
    };
    a.openKontoAssistent = [](const std::string& bankCode, const std::string& userID) {
        return OpenKontoAssistentForUPD(bankCode, userID);
    };
    return a;
}

static ZugangAenderungen& InstalledAenderungen()
{
    static ZugangAenderungen aenderungen = StandardZugangAenderungen();
    return aenderungen;
}

// Does nothing while gApplication is null or is not a TApplication.
void LetPendingEventsThrough()
{
    if (auto* application = dynamic_cast<TApplication*>(gApplication))
        application->ProcessEventsDuringOperation();
}

SaldoDienste StandardSaldoDienste()
{
    SaldoDienste s;
    s.getSaldoAntwort = [](CHBCIJob* job, int32_t refCon, HBCISaldoRecord& record) {
        return HBCIGetSaldoAntwort(job, KernelRefCon(refCon), 1, &record);
    };
    s.getPayPalBalance = [](CHBCIJob* job, int32_t refCon, HBCISaldoRecord& record) {
        return HBCIGetPayPalBalance(job, KernelRefCon(refCon), &record);
    };
    // Balance and currency are filled from the record whatever the kernel answered, so callers
    // look at the returned code before they use either.
    s.getKreditkartenSaldo = [](CHBCIJob* job, int32_t refCon, double& balance, std::string& currency) {
        HBCIKreditkartenSaldoRecord record{};
        const int32_t code =
            HBCIGetKreditkartenSaldo(job, KernelRefCon(refCon), &record);
        balance = record.saldo;
        currency = std::string(CStr255_AC(record.waehrung).View());
        return code;
    };
    s.abrufart = [](TEigenkonto* account) { return account->fAbrufart; };
    // Gives the booked balance in cents for the date and names its currency in the last argument;
    // ReadSaldoAntwort needs that currency to convert the bank's figure before comparing the two.
    s.gebuchterSaldo = [](TEigenkonto* account, DMYLongValue date, uint32_t& currency) {
        DMYLong found = 0;
        bool reported = false;
        WaehrungCode code = account->GetKontowaehrung();
        const double cents = CalcKontostand(account, found, reported, date, code);
        currency = code;
        return cents;
    };
    // Without a loaded currency table the amount comes back unconverted, just as it does for equal
    // currencies.
    s.convertBetrag = [](uint32_t from, uint32_t to, double cents) {
        if (from == to || gWaehrungKartei == nullptr)
            return cents;
        return gWaehrungKartei->ConvertByCode(from, to, true, cents);
    };
    s.setBetrag = [](TKontoeintrag* entry, uint32_t currency, double cents) {
        entry->SetBetragInWaehrung(currency, cents);
    };
    // The imports, the balance correction and the showing of its window
    // are the statement retrieval's, a layer above: it puts them in at the
    // program's start.
    return s;
}

static SaldoDienste& InstalledSaldo()
{
    static SaldoDienste dienste = StandardSaldoDienste();
    return dienste;
}


// Gives -1 for a pair that is not counted, so the result must be tested before it serves as an
// index.
int ZaehlerIndex(int16_t kind, int16_t orderType)
{
    for (int i = 0; i < kSammlerZaehlerAnzahl; ++i)
        if (kZaehler[i].kind == kind && kZaehler[i].orderType == orderType)
            return i;
    return -1;
}

// Maps the order type of a single order to that of its collective, for example 1 to 3 and 34 to
// 35. Types that are already collective fall to the default and stay as they are, so a second call
// changes nothing.
int16_t SammelAuftragsart(int16_t orderType)
{
    switch (orderType) {
    case 1: return 3;
    case 4: return 5;
    case 7: return 8;
    case 34:
    case 36:
    case 38:
    case 40:
    case 42:
    case 44: return static_cast<int16_t>(orderType + 1);
    default: return orderType;
    }
}

// Counts the entries by kind and order type, then decides for each group whether a collective is
// used. With five entries of kind 2 and order type 4 and a minimum of 3, counter 2 reaches 5 and
// flag 0 is set, provided order type 5 and HKTSE are allowed; with two entries it stays false.
void EntscheideSammler(const std::vector<std::pair<int16_t, int16_t>>& kindsAndOrderTypes,
                       const SammlerPruefung& pruefung, TKontoSubmitContext& context)
{
    context.sammler.fill(false);
    context.zaehler.fill(0);
    for (const auto& [kind, orderType] : kindsAndOrderTypes)
        if (const int index = ZaehlerIndex(kind, orderType); index >= 0)
            ++context.zaehler[size_t(index)];
    // A minimum of -1 turns collectives off for the account; the counters are already filled at
    // this point, while all flags stay false.
    if (pruefung.minimum == -1)
        return;
    // The UPD question comes last in the chain because it is the costly one: it builds a row of
    // Pascal strings and calls the kernel, which is spared when a cheaper condition already fails.
    for (const SammlerGruppe& g : kGruppen)
        context.sammler[size_t(g.flag)] = pruefung.auftragsartErlaubt(g.kind, g.sammelAuftragsart) &&
                                          context.zaehler[size_t(g.zaehler)] >= pruefung.minimum &&
                                          pruefung.updErlaubt(g.jobCode);
}

AusfuehrungsDienste StandardAusfuehrungsDienste()
{
    AusfuehrungsDienste d;
    d.kernelReset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    d.kernelExecute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    d.jobQueue = [](CHBCIJob* job) { return HBCIJobQueue(job); };
    d.findJobByRefCon = [](int32_t refCon) { return HBCIKernelFindJobByRefCon(refCon); };
    // The kernel writes into a Pascal buffer that lives only in this call, so the text is copied
    // into the caller's string before returning.
    d.getOrderResult = [](int32_t refCon, int16_t& status, std::string& text) {
        CStr255_AC buffer;
        const int32_t code = HBCIKernelGetOrderResult(refCon, &status, buffer.Pascal());
        text = std::string(buffer.View());
        return code;
    };
    // A collective order's report names the collective by a 32-bit id only;
    // the kernel's readers take the collective order the report came with.
    d.sammlerGetInfo = [](int32_t collective, int32_t& count, std::string& text) {
        CStr255_AC buffer;
        const int32_t code = HBCISammlerGetInfo(ReportedCollectiveOrder(collective), &count, buffer.Pascal());
        text = std::string(buffer.View());
        return code;
    };
    d.sammlerGetItem = [](int32_t collective, int32_t index, int32_t& refCon, int16_t& status, std::string& text) {
        CStr255_AC buffer;
        const int32_t code =
            HBCISammlerGetItem(ReportedCollectiveOrder(collective), index, &refCon, &status, buffer.Pascal());
        text = std::string(buffer.View());
        return code;
    };
    d.getAuftragsID = [](CHBCIJob* job, int32_t refCon, std::string& id) {
        CStr255_AC buffer;
        const int32_t code = HBCIGetTerminAuftragID(job, KernelRefCon(refCon), 1,
                                                    buffer.Pascal());
        id = std::string(buffer.View());
        return code;
    };
    // The bank is given twice, first by the access with its bank code and user id, then by the
    // account with its own bank code and number. The temporary strings live until the call has
    // returned. The flag and the limit are not passed on; the answer is the return value alone.
    d.updIsJobAllowed = [](TEigenkonto* a, const char* jobCode) {
        bool flag = true;
        HBCIKontoLimitRecord limit{};
        return HBCIUPDIsJobAllowed(a->GetHBCIVersion(), a->GetLaenderkennzeichen(),
                                   CStr255_AC(a->GetZugangBLZText()).Pascal(),
                                   CStr255_AC(a->GetBenutzerkennung()).Pascal(), a->GetLaenderkennzeichen(),
                                   CStr255_AC(BLZToStr(a->GetBLZ())).Pascal(),
                                   CStr255_AC(a->GetKontonummer(kKontoTargetPadded)).Pascal(),
                                   CStr255_AC(a->GetUnterkontomerkmal()).Pascal(),
                                   CStr255_AC(WaehrungCodeToText(a->GetKontowaehrung())).Pascal(),
                                   CStr255_AC(std::string_view(jobCode)).Pascal(), &flag, &limit) != 0;
    };
    d.auftragsartErlaubt = [](TEigenkonto* a, int16_t kind, int16_t orderType) {
        return a->IsZahlungsartErlaubt(kind, 4, orderType);
    };
    d.sammelAbAnzahl = [](TEigenkonto* a) { return a->fSammelAbAnzahl; };
    d.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    // A counter the database batches already (its 'CIDs') keeps its batch
    // after the run: only what the run registered is released.
    auto registered = std::make_shared<std::set<std::pair<uint32_t, int16_t>>>();
    // Both lambdas share one set through the pointer, and so do copies of the table. A counter
    // that is already batched is not entered in it, which is how unregisterCID tells the run's own
    // batch from a foreign one.
    d.registerCID = [registered](uint32_t type, int16_t counter, int32_t count) {
        if (gCurrentDatabase != nullptr && gCurrentDatabase->FindCID(type, counter) == 0) {
            gCurrentDatabase->RegisterCID(type, counter, static_cast<int16_t>(count));
            registered->insert({type, counter});
        }
    };
    d.unregisterCID = [registered](uint32_t type, int16_t counter) {
        // Erasing from the set is also the test, so a second call, or one without a registration,
        // releases nothing.
        if (gCurrentDatabase != nullptr && registered->erase({type, counter}) != 0)
            gCurrentDatabase->ReleaseCID(type, counter);
    };
    // The statement-retrieval document's opening and its execution mode
    // are the retrieval's, a layer above: the program's start puts them in.
    d.processPendingEvents = &LetPendingEventsThrough;
    d.today = [] { return static_cast<DMYLongValue>(Today()); };
    d.preferenceShort = [](const char* key) -> int16_t {
        return gPreferences != nullptr ? gPreferences->GetShort(key, 0) : 0;
    };
    // The request merely points at the local Pascal string, which is valid until Message has
    // returned.
    d.statusMessage = [](THBCIOutputHandler* handler, const std::string& text) {
        HBCICallbackRecord request{};
        const CStr255_AC pascal(text);
        request.message.text = pascal.Pascal();
        handler->Message(request);
    };
    d.isSepaDateiAuftrag = [](TKontoeintrag* entry) { return entry->IsSepaDateiAuftrag(); };
    // Cuts the id to the length of the field. An empty id clears the field, which happens when
    // ReportStatus could not obtain one.
    d.setBankAuftragsID = [](TKontoeintrag* entry, const std::string& id) {
        entry->fZusatztext = id.substr(0, kZusatztextLength);
    };
    // Kinds 9 and 11 are passed on as a separate group for the threshold. An entry without an own
    // account gives false here; ReportStatus tests for that case itself and books a summary then.
    d.reachesEinzelbuchungSchwelle = [](TKontoeintrag* entry, int32_t count) {
        TEigenkonto* account = entry->GetEigenkonto();
        const int16_t kind = entry->GetKind();
        return account != nullptr && account->ReachesAnzahlschwelle(count, kind == 9 || kind == 11);
    };
    d.sammelText = [](TKontoeintrag* entry) {
        std::string first, second;
        entry->GetColumnText(1, 1, first);
        entry->GetColumnText(2, 1, second);
        return first + " " + second;
    };
    // The arguments are positional and many share a type, so a swap would go unnoticed by the
    // compiler. Truth values go to the kernel as 1 or 0.
    d.addMeldesatzV = [](CHBCIJob* job, int32_t refCon, TKontoeintragMeldesatz& r) {
        return HBCIAddMeldesatzV(job, KernelRefCon(refCon),
                                 CStr255_AC(r.fWarenbezeichnung).Pascal(), r.GetBetragInEinheiten(),
                                 CStr255_AC(r.fLandName).Pascal(), CStr255_AC(r.fLandCode).Pascal(), r.fKennzahl,
                                 r.fWarenKennzeichen ? 1 : 0, r.fMitFolgeteil ? 1 : 0,
                                 CStr255_AC(r.fFolgeWarenbezeichnung).Pascal(), r.GetFolgeBetragInEinheiten(),
                                 CStr255_AC(r.fFolgeLandName).Pascal(), CStr255_AC(r.fFolgeLandCode).Pascal(),
                                 r.fFolgeKennzahl, r.fFolgeJahr, r.fFolgeMonat, r.fMitAngaben ? 1 : 0,
                                 CStr255_AC(r.fAngaben).Pascal());
    };
    // kind4 is true for records of type kMeldeartKapital, see AddMeldesatzStep. This form passes
    // on the follow-up country, but no goods description and no follow-up amount.
    d.addMeldesatzW = [](CHBCIJob* job, int32_t refCon, bool kind4, TKontoeintragMeldesatz& r) {
        return HBCIAddMeldesatzW(job, KernelRefCon(refCon), kind4 ? 1 : 0,
                                 r.GetBetragInEinheiten(), CStr255_AC(r.fLandName).Pascal(),
                                 CStr255_AC(r.fLandCode).Pascal(), r.fKennzahl, CStr255_AC(r.fFolgeLandName).Pascal(),
                                 CStr255_AC(r.fFolgeLandCode).Pascal(), CStr255_AC(r.fAngaben).Pascal());
    };
    d.addKernelAuftrag = [](CHBCIJob* job, const KernelAuftrag& call) { return RufeKernelAuftrag(job, call); };
    return d;
}

const AusfuehrungsDienste& GetAusfuehrungsDienste() { return InstalledDienste(); }

// Returns the table installed before, so that the caller can put it back. The exchange happens in
// place: references obtained earlier from GetAusfuehrungsDienste see the new functions at once, so
// an exchange belongs between runs.
AusfuehrungsDienste SetAusfuehrungsDienste(AusfuehrungsDienste dienste)
{
    return std::exchange(InstalledDienste(), std::move(dienste));
}

const ZugangAenderungen& GetZugangAenderungen() { return InstalledAenderungen(); }

ZugangAenderungen SetZugangAenderungen(ZugangAenderungen aenderungen)
{
    return std::exchange(InstalledAenderungen(), std::move(aenderungen));
}

const SaldoDienste& GetSaldoDienste() { return InstalledSaldo(); }

SaldoDienste SetSaldoDienste(SaldoDienste dienste)
{
    return std::exchange(InstalledSaldo(), std::move(dienste));
}

// Takes the currency of the booked balance, else that of the account, else euro, and accepts
// nothing but euro. With no readable booked currency and "EUR" for the account the result is 0; a
// booked "USD" gives -32535 even if the account says "EUR". currency is set in either case.
int32_t SaldoWaehrung(const std::string& gebuchtWaehrung, const std::string& kontoWaehrung, uint32_t& currency)
{
    currency = TextToWaehrungCode(gebuchtWaehrung);
    if (currency == 0)
        currency = TextToWaehrungCode(kontoWaehrung);
    if (currency == 0)
        currency = kWaehrungEUR;
    return currency == kWaehrungEUR ? 0 : -32535;
}

// The comparison is exact, so the bank's amount is rounded to whole cents first: 0.29 times 100 is
// 28.999999999999996 as a double and would not equal a booked 29. The booked side is not rounded
// and must already be whole cents.
bool SaldenStimmen(double bookedCents, double bankCents) { return bookedCents == RoundDouble(bankCents); }

// Made for chains: the caller passes the same result through several records, the first error
// stays in it and the records after that are skipped.
void AddMeldesatzStep(int32_t& result, CHBCIJob* job, int32_t refCon, TKontoeintragMeldesatz& record)
{
    if (result != 0)
        return;
    const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
    if (record.fMeldeart == kMeldeartWaren)
        result = d.mapError(d.addMeldesatzV(job, refCon, record));
    else
        result = d.mapError(d.addMeldesatzW(job, refCon, record.fMeldeart == kMeldeartKapital, record));
}

// ---------------------------------------------------------------------------

void THBCIBaseAusfuehrungsOutputHandler::InitBaseAusfuehrungsOutputHandler(AusfuehrungsCommand* command,
                                                                           bool sepaDatei)
{
    fCommand = command;
    // Goes along with every request to the job list below, so it must be set before the first job
    // is looked up.
    fSepaDatei = sepaDatei;
    InitHBCIOutputHandler();
    auto* jobs = static_cast<THBCIJobsForReuseList*>(NewObjectOfClass(&THBCIJobsForReuseList::ClassRef()));
    FailNil(jobs);
    jobs->InitJobsForReuseList();
    fJobs = jobs;
}

CHBCIJob* THBCIBaseAusfuehrungsOutputHandler::FindJob(TEigenkonto* account)
{
    return fJobs->FindJob(account, fSepaDatei);
}

void THBCIBaseAusfuehrungsOutputHandler::AddJob(CHBCIJob* job, TEigenkonto* account)
{
    fJobs->AddJob(job, account, fSepaDatei);
}

// reused tells the caller that the job was handed out before; SubmitKontoEntries relies on it to
// avoid queueing a job twice.
int32_t THBCIBaseAusfuehrungsOutputHandler::GetJobForKonto(TEigenkonto* account, bool& reused, CHBCIJob*& job)
{
    return fJobs->GetJobForKonto(account, fSepaDatei, reused, job);
}

// Accepts a missing list, because Free calls it without a test of its own.
void THBCIBaseAusfuehrungsOutputHandler::ReleaseJobs()
{
    if (fJobs != nullptr)
        fJobs->ReleaseAll();
}

// The jobs are released while the list still exists, and the base class comes last.
void THBCIBaseAusfuehrungsOutputHandler::Free()
{
    ReleaseJobs();
    if (fJobs != nullptr) {
        fJobs->Free();
        fJobs = nullptr;
    }
    THBCIOutputHandler::Free();
}

int32_t THBCIBaseAusfuehrungsOutputHandler::BeginExecution()
{
    // The start message is sent even if the base class reports an error; its code is returned
    // afterwards.
    const int32_t result = THBCIOutputHandler::BeginExecution();
    GetAusfuehrungsDienste().statusMessage(this, res::GetIndString(kHBCIFilePrompts, kAusfuehrungBeginnItem));
    return result;
}

int32_t THBCIBaseAusfuehrungsOutputHandler::EndExecution()
{
    GetAusfuehrungsDienste().statusMessage(this, res::GetIndString(kHBCIFilePrompts, kAusfuehrungEndeItem));
    return 0;
}

// ---------------------------------------------------------------------------

void THBCIAusfuehrungsOutputHandler::InitAusfuehrungsOutputHandler(AusfuehrungsCommand* command, bool sepaDatei)
{
    InitBaseAusfuehrungsOutputHandler(command, sepaDatei);
    // Set by ZugangChangeHook during a run and read by Execute after it.
    fZugangChanged = false;
}

// With false, Execute passes over ZugangFollowUp and turns to the pending change records, even
// when fZugangChanged is set.
bool THBCIAusfuehrungsOutputHandler::WantsZugangFollowUp() { return false; }

void THBCIAusfuehrungsOutputHandler::ZugangFollowUp() {}

// Code 0 adds no lines, so callers can pass a result straight in without testing it. The text is
// formatted once and shared by all the entries.
void THBCIAusfuehrungsOutputHandler::ReportFehlerForEntries(const std::vector<TKontoeintrag*>& entries, int32_t code)
{
    if (code == 0 || fCommand == nullptr)
        return;
    std::string text;
    FormatMessageText(code, text);
    for (TKontoeintrag* entry : entries)
        fCommand->AddFehler(entry, text, false);
}

void THBCIAusfuehrungsOutputHandler::ReportFehlerForAll(AusfuehrHierarchie& hierarchy, int32_t code)
{
    if (code == 0 || fCommand == nullptr)
        return;
    std::string text;
    FormatMessageText(code, text);
    hierarchy.EachEntry([&](TKontoeintrag* entry) { fCommand->AddFehler(entry, text, false); });
}

// Submits the entries of one own account as one job. The account is taken from the first entry
// alone, so the caller must not mix accounts in a list; EachKontoList delivers them separated.
void THBCIAusfuehrungsOutputHandler::SubmitKontoEntries(const std::vector<TKontoeintrag*>& entries)
{
    const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
    TKontoSubmitContext context;
    context.handler = this;
    context.today = d.today();
    if (entries.empty())
        return;
    TEigenkonto* account = entries.front()->GetEigenkonto();
    if (account == nullptr) {
        ReportFehlerForEntries(entries, -32532);
        return;
    }
    // Holds the account for the whole submission; both ways out, the catch and the normal end,
    // give this reference back.
    account->Retain();
    try {
        bool reused = false;
        CHBCIJob* job = nullptr;
        const int32_t code = GetJobForKonto(account, reused, job);
        if (code != 0) {
            ReportFehlerForEntries(entries, code);
        } else {
            context.account = account;
            context.job = job;
            std::vector<std::pair<int16_t, int16_t>> kinds;
            kinds.reserve(entries.size());
            for (TKontoeintrag* entry : entries)
                kinds.emplace_back(entry->GetKind(), entry->GetAuftragsart());
            // The two functions capture locals by reference, which works because EntscheideSammler
            // calls them at once and they do not outlive this block.
            SammlerPruefung pruefung;
            pruefung.minimum = d.sammelAbAnzahl(account);
            pruefung.auftragsartErlaubt = [&](int16_t kind, int16_t orderType) {
                return d.auftragsartErlaubt(account, kind, orderType);
            };
            pruefung.updErlaubt = [&](const char* jobCode) { return d.updIsJobAllowed(account, jobCode); };
            // Has to run over the complete list before the first AddAuftrag: whether an order goes
            // into a collective depends on how many like it there are.
            EntscheideSammler(kinds, pruefung, context);
            for (TKontoeintrag* entry : entries)
                AddAuftrag(entry, context);
            // A reused job was queued when it was made.
            if (!reused)
                ReportFehlerForEntries(entries, d.mapError(d.jobQueue(job)));
        }
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
}

// Carries out one complete run. Errors do not leave as exceptions from the build-up, the reading
// of answers or the follow-up; they become error lines where an entry can be named, and the former
// handler is restored on either path.
void THBCIAusfuehrungsOutputHandler::Execute(AusfuehrHierarchie& hierarchy)
{
    const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
    THBCIOutputHandler* previous = gHBCIOutputHandler;
    try {
        gHBCIOutputHandler = this;
        // If the kernel cannot be reset, nothing is synchronised or submitted and each entry gets
        // the error.
        const int32_t resetCode = d.mapError(d.kernelReset(false));
        if (resetCode != 0) {
            ReportFehlerForAll(hierarchy, resetCode);
        } else {
            try {
                // One context serves all entries, and all accesses are dealt with before the first
                // order is submitted.
                TSyncContext sync;
                sync.handler = this;
                hierarchy.EachEntry(
                    [&](TKontoeintrag* entry) { SyncEntryZugang(sync, entry, d.isSepaDateiAuftrag(entry)); });
                // Jobs kept from the synchronisation are released here, so that the submission
                // does not start out with them; the second call does the same for the submission's
                // jobs before the kernel runs.
                ReleaseJobs();
                hierarchy.EachKontoList([&](const std::vector<TKontoeintrag*>& list) { SubmitKontoEntries(list); });
                ReleaseJobs();
                d.openAbrufDocument();
            } catch (...) {
                // The failure counts for the whole hierarchy: every entry gets the line, including
                // those whose account was already submitted.
                const TMAException failure = CaughtFailure(std::current_exception());
                ReleaseJobs();
                d.kernelReset(true);
                ReportFehlerForAll(hierarchy, failure.error);
            }
            const int32_t code = d.mapError(d.kernelExecute(d.executionMode()));
            // The counter for entry ids is batched while the answers are read. It is released
            // after the loop and in the catch, so no exit from the reading leaves the batch
            // behind.
            d.registerCID(kIDCounterType, kEintragIDCounter, kEintragIDReserve);
            try {
                // -108 goes straight to the catch below and no balance answer is read. Other codes
                // do not stop the reading, since each query is judged there by its own result.
                if (code == -108)
                    Failure(-108, 0);
                // Each answer is its own: one that cannot be read is its
                // entry's error line, and the answers after it are read.
                hierarchy.EachEntry([&](TKontoeintrag* entry) {
                    try {
                        ReadSaldoAntwort(entry);
                    } catch (...) {
                        ReportFehlerForEntries({entry}, CaughtFailure(std::current_exception()).error);
                    }
                });
                d.unregisterCID(kIDCounterType, kEintragIDCounter);
            } catch (...) {
                d.unregisterCID(kIDCounterType, kEintragIDCounter);
            }
        }
    } catch (...) {
        gHBCIOutputHandler = previous;
        d.kernelReset(true);
    }
    // Both the normal and the failed path pass here, so the follow-up below runs with the former
    // handler installed and the kernel already reset.
    gHBCIOutputHandler = previous;
    d.kernelReset(true);

    try {
        const ZugangAenderungen& a = GetZugangAenderungen();
        ZugangAenderungen::UPDRecord record;
        // At most one follow-up takes place, in this order: the handler's own, the assistant for a
        // changed access, then a pending UPD change.
        if (fZugangChanged && WantsZugangFollowUp()) {
            ZugangFollowUp();
        } else if (a.zugangChangePending(this)) {
            a.runZugangChangeAssistant(this);
        } else if (a.pendingUPDChange(this, record) && record.change == 3) {
            // A stored answer is used as it stands; the user is asked only when there is none yet
            // or the preference says to ask. Any answer other than kSyncJa leaves the change
            // unprocessed.
            int16_t answer = d.preferenceShort(kPrefSyncNewUPD);
            if (answer == kSyncNichtGefragt || answer == kSyncFragen)
                answer = a.confirmDialog(this, {record.bankCode, record.userID, "", "", ""}, kNewUPDAfterRunView,
                                         kPrefSyncNewUPD, answer);
            if (answer == kSyncJa)
                ProcessUPDChange();
        } else if (a.pendingUPDChange(this, record) && record.change == 4) {
            // UPDsChangedFor records change 4 only after a yes, so the user is not asked a second
            // time.
            ProcessUPDChange();
        }
    } catch (...) {
        // The run is over; a failing follow-up leaves its record pending.
    }
}

// Turns the report on one order, or on a collective with its items, into bookings, locks or error
// lines. Status 1 books, 0 locks the entry, anything else becomes an error line. Without a command
// the report is dropped.
int32_t THBCIAusfuehrungsOutputHandler::ReportStatus(int32_t refCon, int16_t status, bool collective,
                                                     HBCICallbackText text)
{
    try {
        const std::string statusText = Text255(text);
        if (fCommand == nullptr)
            return 0;
        const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
        const DMYLongValue today = d.today();
        // Both texts start as "-4". A text from the bank with status 1 takes the place of the
        // first and empties the second.
        std::string primary = "-4", secondary = "-4";
        if (status == 1 && !statusText.empty()) {
            primary = statusText;
            secondary.clear();
        }
        std::string auftragsID;
        if (status == 1) {
            // If the kernel cannot give the id, the string is cleared again, so that no partial
            // text reaches the entry.
            if (CHBCIJob* job = d.findJobByRefCon(refCon); job != nullptr)
                if (d.getAuftragsID(job, refCon, auftragsID) != 0)
                    auftragsID.clear();
        }
        // Changes the two texts through the captured references, and only while the first is still
        // "-4", so a text from the bank is kept.
        const auto sepaDateiTexte = [&](TKontoeintrag* entry) {
            if (primary == "-4" && d.isSepaDateiAuftrag(entry))
                primary = secondary = "-3";
        };
        if (!collective) {
            TKontoeintrag* entry = EntryOf(refCon);
            // A balance query is neither booked nor locked here: a successful one is dealt with by
            // ReadSaldoAntwort after the run. A failed one does get its error line below.
            const bool abfrage = entry != nullptr && entry->GetKind() == kArtSaldo;
            if (status == 1) {
                if (entry != nullptr && !abfrage) {
                    d.setBankAuftragsID(entry, auftragsID);
                    sepaDateiTexte(entry);
                    fCommand->SetEntryAusgefuehrt(entry, primary, secondary, today);
                }
            } else if (status == 0) {
                if (entry != nullptr && !abfrage)
                    entry->SetGesperrt(true);
            } else {
                // The entry may be null here; the line is then added without one, so the message
                // is not lost.
                fCommand->AddFehler(entry, statusText, status == 2 && !abfrage);
            }
        } else {
            // Executed items are collected first and booked after the loop, because their number
            // helps decide between one summary and single bookings.
            std::vector<TKontoeintrag*> gebucht;
            int32_t count = 0;
            std::string sammelText;
            if (d.sammlerGetInfo(refCon, count, sammelText) == 0) {
                // The kernel's items count from 1. An item that cannot be read is skipped and the
                // rest are still handled.
                for (int32_t i = 1; i <= count; ++i) {
                    int32_t itemRefCon = 0;
                    int16_t itemStatus = 0;
                    std::string itemText;
                    if (d.sammlerGetItem(refCon, i, itemRefCon, itemStatus, itemText) != 0)
                        continue;
                    TKontoeintrag* entry = EntryOf(itemRefCon);
                    // This tests the status of the collective, not of the item: with 0 the entry
                    // of each readable item is locked, whatever the item itself says.
                    if (status == 0) {
                        if (entry != nullptr)
                            entry->SetGesperrt(true);
                    } else if (itemStatus == 1) {
                        if (entry != nullptr) {
                            // The entry takes on the collective order type before it is booked,
                            // for example 34 becomes 35, so the tests on the first entry further
                            // down already see the new type.
                            entry->fAuftragsart = SammelAuftragsart(entry->GetAuftragsart());
                            d.setBankAuftragsID(entry, auftragsID);
                            gebucht.push_back(entry);
                        }
                    } else {
                        fCommand->AddFehler(entry, itemText, itemStatus == 2);
                    }
                }
                if (!gebucht.empty()) {
                    TKontoeintrag* first = gebucht.front();
                    // The first entry stands for the whole collective: its SEPA-file state sets
                    // the texts, and in a summary its columns and currency are used as well.
                    sepaDateiTexte(first);
                    // One summary is booked for scheduled order types, for entries without an own
                    // account, and when the number executed reaches the account's threshold;
                    // otherwise each entry is booked by itself.
                    const bool summary = IsTerminAuftragsart(first->GetAuftragsart()) ||
                                         first->GetEigenkonto() == nullptr ||
                                         d.reachesEinzelbuchungSchwelle(first, static_cast<int32_t>(gebucht.size()));
                    if (summary) {
                        fCommand->BookSammelauftrag(gebucht, d.sammelText(first) + " " + sammelText,
                                                    first->GetWaehrung(), primary, secondary, today);
                    } else {
                        for (size_t i = 0; i < gebucht.size(); ++i) {
                            fCommand->SetEntryAusgefuehrt(gebucht[i], primary, secondary, today);
                            // Lets events through after every hundredth booking: with 250 entries
                            // after 100 and 200, the rest being covered by the call at the end.
                            if ((i + 1) % 100 == 0)
                                d.processPendingEvents();
                        }
                    }
                }
            }
        }
        d.processPendingEvents();
    } catch (...) {
        // A status report never fails the kernel's run.
    }
    return 0;
}

// Failures are turned into a returned code, so that no exception passes into the kernel that calls
// back.
int32_t THBCIAusfuehrungsOutputHandler::UPDsChanged(HBCICallbackRecord& request)
{
    try {
        return UPDsChangedFor(Text255(request.bankCode), Text255(request.userID),
                              static_cast<int16_t>(request.updsChanged.count));
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Changes 1 and 2 are recorded and processed at once. Change 3 is only recorded, and Execute asks
// about it after the run. Change 4 is asked about now, since the answer decides whether the run
// goes on.
int32_t THBCIAusfuehrungsOutputHandler::UPDsChangedFor(const std::string& bankCode, const std::string& userID,
                                                       int16_t change)
{
    const ZugangAenderungen& a = GetZugangAenderungen();
    switch (change) {
    case 1:
    case 2:
        a.newUPDChangeRecord(this, {bankCode, userID, change});
        ProcessUPDChange();
        return 0;
    case 3: a.newUPDChangeRecord(this, {bankCode, userID, change}); return 0;
    case 4: {
        int16_t answer = GetAusfuehrungsDienste().preferenceShort(kPrefSyncNewUPD);
        if (answer == kSyncNichtGefragt || answer == kSyncFragen)
            answer = a.confirmDialog(this, {bankCode, userID, "", "", ""}, kNewUPDDuringRunView, kPrefSyncNewUPD,
                                     answer);
        if (answer == kSyncJa) {
            // The record has to be made before the cancel code is returned: Execute finds it after
            // the run and opens the assistant. A cancelled dialog returns the same code but leaves
            // no record; any other answer returns 0.
            a.newUPDChangeRecord(this, {bankCode, userID, 4});
            return -128;
        }
        return answer == kSyncAbbrechen ? -128 : 0;
    }
    default: return 0;
    }
}

void THBCIAusfuehrungsOutputHandler::ZugangChangeHook() { fZugangChanged = true; }

int32_t THBCIAusfuehrungsOutputHandler::ZugangChanged(HBCICallbackRecord& request)
{
    try {
        const HBCICallbackZugangChangedArgs& args = request.zugangChanged;
        return ZugangChangedFor(Text255(request.bankCode), Text255(request.userID), args.newHBCIVersion,
                                Text255(args.newKundenID), Text255(args.newUserID), args.oldHBCIVersion,
                                Text255(args.oldKundenID));
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Compares the old and new access data and, if they differ, asks the user. 0 lets the run
// continue, -128 is the cancel code.
int32_t THBCIAusfuehrungsOutputHandler::ZugangChangedFor(const std::string& bankCode, const std::string& oldUserID,
                                                         int32_t newVersion, const std::string& newKundenID,
                                                         const std::string& newUserID, int32_t oldVersion,
                                                         const std::string& oldKundenID)
{
    const ZugangChange change =
        NormaliseZugangChange(oldUserID, oldKundenID, oldVersion, newUserID, newKundenID, newVersion);
    if (!change.changed)
        return 0;
    const ZugangAenderungen& a = GetZugangAenderungen();
    // The dialog gets nothing but the handler, so the record must be in place before it is opened.
    a.newZugangChangeRecord(
        this, {bankCode, oldUserID, change.newKundenID, change.newUserID, oldKundenID, newVersion, oldVersion});
    if (!a.zugangChangeDialog(this)) {
        // A refused change must not stay pending, or Execute would start the assistant for it
        // after the run.
        a.freeZugangChangeRecord(this);
        return 0;
    }
    // A synchronisation handles the record itself once its dialog ends.
    return IsSynchronizing(this) ? 0 : -128;
}

// Changes 1 and 2 refresh the accounts of the access, 3 and above open the account assistant. An
// error code from the assistant is raised as a failure; UPDsChanged turns it into a code during
// the run, and Execute swallows it afterwards.
void THBCIAusfuehrungsOutputHandler::ProcessUPDChange()
{
    const ZugangAenderungen& a = GetZugangAenderungen();
    ZugangAenderungen::UPDRecord record;
    if (!a.pendingUPDChange(this, record))
        return;
    if (record.change == 1 || record.change == 2)
        a.updateKontenOfZugang(this, record.bankCode, record.userID);
    else if (record.change >= 3)
        FailOSErr(a.openKontoAssistent(record.bankCode, record.userID));
}

// Reads the answer to a balance query in the way the account's retrieval mode demands. The steps
// pass code along, each running only while it is 0 unless noted, and the end makes one error line
// of it. Entries of other kinds are ignored.
void THBCIAusfuehrungsOutputHandler::ReadSaldoAntwort(TKontoeintrag* entry)
{
    if (entry == nullptr || entry->GetKind() != kArtSaldo)
        return;
    const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
    const SaldoDienste& s = GetSaldoDienste();
    const int32_t refCon = KontoToKernelContext(entry);
    CHBCIJob* job = d.findJobByRefCon(refCon);
    // Without a job there is no answer to read, and no line is added here.
    if (job == nullptr)
        return;
    TEigenkonto* account = entry->GetEigenkonto();
    // Lies outside the try below, so it is the catch around this call in Execute that adds the
    // line.
    if (account == nullptr)
        Failure(-32532, 0);
    const int16_t mode = s.abrufart(account);
    int32_t code = 0;
    int16_t status = 0;
    std::string text;
    // A result that could be read but has status 3 also counts as an error, -50. The lambda
    // overwrites code, so a caller has to test it before asking for a second reference.
    const auto orderResult = [&](int32_t reference) {
        code = d.mapError(d.getOrderResult(reference, status, text));
        if (code == 0 && status == 3)
            code = -50;
    };
    // A service the retrieval has not put in (only where a test leaves it
    // out) answers as an order this program cannot process.
    const auto call = [](const auto& service, auto... args) -> int32_t {
        return service ? service(args...) : kNichtEingerichtet;
    };
    try {
        if (account->IsPayPalVerfahren() && mode == 21) {
            // This mode uses two references for one entry, refCon + 1 for the balance and refCon
            // beside it. Both results must be good before the balance is read and the import
            // starts.
            orderResult(refCon + 1);
            if (code == 0)
                orderResult(refCon);
            HBCISaldoRecord record{};
            if (code == 0)
                code = d.mapError(s.getPayPalBalance(job, refCon + 1, record));
            if (code == 0 && TextToWaehrungCode(CStr255_AC(record.gebuchtWaehrung).View()) != kWaehrungEUR)
                code = -32535;
            if (code == 0) {
                // Amounts from the bank are in whole units and entries hold cents: 12.34 is stored
                // as 1234.
                s.setBetrag(entry, kWaehrungEUR, record.gebuchtSaldo * 100);
                code = call(s.importPayPal, entry, fCommand);
            }
        } else if (mode == 7 || mode == 5 || mode == 10 || mode == 9) {
            // Here the import runs even if the order result could not be read; status is then set
            // to 1 and the import is called as for an executed order. The kernel's error still
            // wins over the import's code below.
            code = d.mapError(d.getOrderResult(refCon, status, text));
            if (code != 0)
                status = 1;
            const int32_t imported = (mode == 7 || mode == 5)
                                         ? call(s.importUmsaetze, entry, fCommand, status == 1, mode == 7)
                                         : call(s.importSepaUmsaetze, entry, fCommand, status == 1, mode == 10);
            if (code == 0)
                code = imported;
        } else if (mode == 8) {
            orderResult(refCon);
            double balance = 0;
            std::string currencyText;
            if (code == 0)
                code = d.mapError(s.getKreditkartenSaldo(job, refCon, balance, currencyText));
            if (code == 0 && TextToWaehrungCode(currencyText) != kWaehrungEUR)
                code = -32535;
            if (code == 0) {
                s.setBetrag(entry, kWaehrungEUR, balance * 100);
                code = call(s.importKreditkarte, entry, fCommand);
            }
        } else if (mode == 6 || mode == 20) {
            HBCISaldoRecord record{};
            // In these modes a PayPal balance is asked for under refCon itself, without the plus
            // one used in mode 21.
            code = d.mapError(account->IsPayPalVerfahren() ? s.getPayPalBalance(job, refCon, record)
                                                            : s.getSaldoAntwort(job, refCon, record));
            // A query the bank never got has no answer; its status report has
            // already given the entry its line, and "no answer" would only
            // repeat it without a reason.
            if (code == -32511) {
                int16_t status = 0;
                std::string text;
                if (d.getOrderResult(refCon, status, text) == 0 && status == 3)
                    return;
            }
            uint32_t currency = 0;
            if (code == 0)
                code = SaldoWaehrung(std::string(CStr255_AC(record.gebuchtWaehrung).View()),
                                     std::string(CStr255_AC(record.kontoWaehrung).View()), currency);
            if (code == 0) {
                // The own balance is calculated for the date of the bank's booked balance, so that
                // later bookings do not appear as a difference.
                const DMYLongValue date = record.gebuchtDatum;
                uint32_t kontoWaehrung = 0;
                const double booked = s.gebuchterSaldo(account, date, kontoWaehrung);
                const double bank = s.convertBetrag(currency, kontoWaehrung, record.gebuchtSaldo * 100);
                // Equal balances need no action. Otherwise the rounded bank balance and the
                // difference go to the correction: with 1234.56 at the bank and 120000 cents
                // booked, these are 123456 and 3456.
                if (!SaldenStimmen(booked, bank)) {
                    if (!s.bookSaldoKorrektur) {
                        code = kNichtEingerichtet;
                    } else if (TWindow* window = s.bookSaldoKorrektur(account, entry, currency, date, RoundDouble(bank),
                                                                     RoundDouble(bank) - booked)) {
                        // The window needs a holder: the command if there is one, else it is shown
                        // directly, else it is closed and the query reported as not processable.
                        // No window at all counts as success.
                        if (fCommand != nullptr) {
                            fCommand->AddWindow(window);
                        } else if (s.showWindow) {
                            s.showWindow(window);
                        } else {
                            window->Close();
                            code = kNichtEingerichtet;
                        }
                    }
                }
            }
        } else {
            // A retrieval mode that none of the branches handles is reported as an error instead
            // of being passed over.
            code = -32530;
        }
    } catch (...) {
        // A run that fails books nothing of this answer; it is the
        // entry's error line like a refused query.
        code = CaughtFailure(std::current_exception()).error;
    }
    // Without a command there is no list to add a line to, and the code is dropped.
    if (code != 0 && fCommand != nullptr) {
        std::string message;
        FormatMessageText(code, message);
        fCommand->AddFehler(entry, message, false);
    }
}
