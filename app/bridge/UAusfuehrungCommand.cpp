/*
 * Runs selected or pending entries through their ways of execution, with one process-wide flag
 * that admits a single run at a time. Initialising a command raises the flag and collects the
 * entries; DoIt then calls Execute, drops the flag and shows the collected error lines. Execute
 * checks open edit windows, prepares the entries, sorts them into a hierarchy by way and passes
 * each branch to its method. Dialogs, storage, printing and transfer go through a replaceable
 * table of services. The command holds references to its entries and gives the remaining ones back
 * in Free.
 */
#include "UAusfuehrungCommand.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "resources/ResourceManager.h"
#include "UAusfuehrFehlerItem.h"
#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragSpeicher.h"
#include "UKontostandabfrageCommand.h"
#include "UNumbers.h"
#include "UPreferences.h"
#include "UProtokollHandler.h"
#include "UView.h"
#include "UViewResources.h"
#include "UWindow.h"

// Raised in InitBaseAusfuehrungsCommand and dropped by DoIt or by a failed initialisation. If it
// stayed set, MakeAusfuehrungsCommand would return null from then on.
bool gHBCIOperationRunning = false;
// The date of the current run, used to pick pending entries and due balance queries.
// PrepareEntries asks for today's date again, so the two can differ if the day changes in between.
DMYLongValue gAusfuehrungsDatum = 0;

MA_DEFINE_CLASS(TBaseAusfuehrungsCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TAusfuehrungsCommand, TBaseAusfuehrungsCommand)
MA_DEFINE_CLASS(TAusfuehrungsCommandForTransfer, TAusfuehrungsCommand)

namespace {

// A function-local static is built on first use, so the table is ready even if another unit asks
// for it during static initialisation.
AusfuehrungsBefehlDienste& Installed()
{
    static AusfuehrungsBefehlDienste dienste = StandardAusfuehrungsBefehlDienste();
    return dienste;
}

constexpr int32_t kUnimpErr = -4;

// The list is emptied by the swap before the first release, so code reached from a release can't
// find an entry there and release it again.
void ReleaseAll(std::vector<TKontoeintrag*>& entries)
{
    std::vector<TKontoeintrag*> taken;
    taken.swap(entries);
    for (TKontoeintrag* entry : taken)
        ReleaseEntity(entry);
}

} // namespace

const AusfuehrungsBefehlDienste& GetAusfuehrungsBefehlDienste() { return Installed(); }

// Hands back the former table so that a caller can restore it. References obtained earlier refer
// to the same object and see the new services at once.
AusfuehrungsBefehlDienste SetAusfuehrungsBefehlDienste(AusfuehrungsBefehlDienste dienste)
{
    AusfuehrungsBefehlDienste previous = std::move(Installed());
    Installed() = std::move(dienste);
    return previous;
}

std::string AusfuehrFehlerText(const std::string& text, bool lock)
{
    std::string line = text;
    if (lock)
        line += " " + res::GetIndString(3101, kSperrHinweisItem);
    // The limit covers the hint too, and the hint is what gets cut. After a text of 250
    // characters, just the space and four characters of the hint remain.
    return line.substr(0, 255);
}

// ---------------------------------------------------------------------------

void TBaseAusfuehrungsCommand::InitBaseAusfuehrungsCommand(int16_t command, TView* view)
{
    if (gHBCIOperationRunning) {
        // The refused command is freed as a plain command: its own Free
        // would clear the flag of the run that is going on.
        TNoChangesCommand::Free();
        // The command is already freed at this point, so the caller must not touch or free it
        // after this failure.
        Failure(-108, 0);
    }
    try {
        gHBCIOperationRunning = true;
        // The hook runs when the flag is raised as well as when it drops, so an override has to
        // look at the flag to know which of the two happened.
        ExecutionEnded();
        InitNoChangesCommand(command, nullptr, view, nullptr);
        auto* rows = static_cast<TItemList*>(NewObjectOfClass(&TItemList::ClassRef()));
        FailNil(rows);
        rows->InitItemList(false);
        // The list becomes a member after it is fully initialised, so Free doesn't meet a
        // half-built one.
        fFehler = rows;
    } catch (...) {
        gHBCIOperationRunning = false;
        ExecutionEnded();
        // A failed initialisation frees the command itself. Callers just let the exception pass.
        Free();
        throw;
    }
}

void TBaseAusfuehrungsCommand::ExecutionEnded() {}

void TBaseAusfuehrungsCommand::Execute() {}

void TBaseAusfuehrungsCommand::DoIt()
{
    // The failure is held back until the flag is down and the error lines are shown, then it goes
    // on to the caller.
    std::exception_ptr failure;
    try {
        Execute();
    } catch (...) {
        failure = std::current_exception();
    }
    // Dropped before the error window opens, so a new run can be started while that window is
    // showing.
    gHBCIOperationRunning = false;
    ExecutionEnded();
    ShowFehler();
    if (failure)
        std::rethrow_exception(failure);
}

void TBaseAusfuehrungsCommand::ShowFehler() { ZeigeFehler(false); }

void TBaseAusfuehrungsCommand::ZeigeFehler(bool btxRows)
{
    if (fFehler == nullptr || fFehler->GetSize() == 0)
        return;
    // The error window takes the list over. The member is cleared first, and gets the list back if
    // opening fails, so that Free still disposes of it. After a successful display, AddFehlerItem
    // fails for want of a list.
    TItemList* rows = fFehler;
    fFehler = nullptr;
    try {
        GetAusfuehrungsBefehlDienste().showErrorWindow(rows, btxRows);
    } catch (...) {
        fFehler = rows;
        throw;
    }
}

void TBaseAusfuehrungsCommand::AddFehlerItem(TKontoeintrag* entry, const std::string& text)
{
    FailNil(fFehler);
    TAusfuehrFehlerItem* row = NewAusfuehrFehlerItem(text, entry);
    try {
        fFehler->InsertItem(row);
    } catch (...) {
        // The row belongs to this method until the list has accepted it.
        row->Free();
        throw;
    }
}

void TBaseAusfuehrungsCommand::AddBTXFehler(TKontoeintrag* entry, const std::string& text, bool lock, int32_t number)
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    // This can set the lock but doesn't clear one: with lock false the entry keeps its state.
    // AddFehler differs, as it writes the value through either way.
    if (lock && entry != nullptr)
        entry->SetGesperrt(true);
    FailNil(fFehler);
    TBTXAusfuehrFehlerItem* row =
        NewBTXAusfuehrFehlerItem(text, AusfuehrungsDienst(d.abrufKurztext, "abrufKurztext")(), number, entry);
    try {
        fFehler->InsertItem(row);
    } catch (...) {
        row->Free();
        throw;
    }
    // The first number other than 0 is kept for the whole retrieval. With errors 7 and then 9, the
    // stored number stays 7.
    if (AusfuehrungsDienst(d.abrufFehlernummer, "abrufFehlernummer")() == 0)
        AusfuehrungsDienst(d.setAbrufFehlernummer, "setAbrufFehlernummer")(number);
}

void TBaseAusfuehrungsCommand::AddFehler(TKontoeintrag* entry, const std::string& text, bool lock)
{
    // Passing false unlocks an entry that was locked before. A null entry is allowed and yields a
    // line without a lock change.
    if (entry != nullptr)
        entry->SetGesperrt(lock);
    AddFehlerItem(entry, AusfuehrFehlerText(text, lock));
}

// Does nothing at this level, as does BookSammelauftrag below. TAusfuehrungsCommand supplies the
// actual marking and booking.
void TBaseAusfuehrungsCommand::SetEntryAusgefuehrt(TKontoeintrag*, const std::string&, const std::string&,
                                                   DMYLongValue)
{
}

void TBaseAusfuehrungsCommand::BookSammelauftrag(const std::vector<TKontoeintrag*>&, const std::string&, uint32_t,
                                                 const std::string&, const std::string&, DMYLongValue)
{
}

void TBaseAusfuehrungsCommand::AddWindow(TWindow* window)
{
    // Opens the window at once. TAusfuehrungsCommand holds windows back while a run is going on.
    if (window != nullptr)
        GetAusfuehrungsBefehlDienste().openWindow(window);
}

void TBaseAusfuehrungsCommand::Free()
{
    FreeFehlerListe(fFehler);
    fFehler = nullptr;
    // Freeing never fails: a missing service is only named.
    if (const auto& close = GetAusfuehrungsBefehlDienste().closeAbrufDocument; close)
        close();
    else
        std::fprintf(stderr, "execution service not installed: closeAbrufDocument\n");
    // Has to come last, because the object is gone afterwards.
    TNoChangesCommand::Free();
}

// ---------------------------------------------------------------------------

void TAusfuehrungsCommand::InitAusfuehrungsCommand(int16_t command, TView* view, bool withBalanceQueries)
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    // The members are reset before the base initialisation, because a failure there leads to Free,
    // which reads them.
    fEntries.clear();
    fHierarchie = nullptr;
    fWindows = nullptr;
    fWithBalanceQueries = withBalanceQueries;
    fMarkingAlertShown = false;
    gAusfuehrungsDatum = d.today();
    // Stands outside the try block on purpose: on failure the base has already freed the command,
    // and the handler below would free it a second time.
    InitBaseAusfuehrungsCommand(command, view);
    try {
        AusfuehrungsDienst(d.openAbrufDocument, "openAbrufDocument")();
        int64_t freeBlocks = 0;
        int32_t blockSize = 0;
        FailOSErr(d.volumeInfo(freeBlocks, blockSize));
        // Refuses to start on a nearly full volume. 40 free blocks of 1000 make 40000 and fail,
        // while 50 such blocks make 50000 and pass. With 51 blocks or more, or a block size
        // outside 1000 to 50000, the product is not considered.
        if (freeBlocks < 51 && blockSize >= 1000 && blockSize <= 50000 && freeBlocks * blockSize < 50000)
            Failure(-34, 0);
        fEntries = GetEntryList();
        fHierarchie = NewAusfuehrHierarchie();
        if (fWithBalanceQueries)
            AddKontostandEintraege();
    } catch (...) {
        // DoIt will not run for this command, so the flag has to be dropped here.
        gHBCIOperationRunning = false;
        ExecutionEnded();
        Free();
        throw;
    }
}

std::vector<TKontoeintrag*> TAusfuehrungsCommand::GetEntryList()
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    // With a view, its selection is taken. The selection command without a view yields an empty
    // list, so that it doesn't fall back to all pending entries.
    if (fView != nullptr || fCommandNumber == kCmdAusfuehrenAuswahl)
        return fView != nullptr ? d.selectedEntries(fView) : std::vector<TKontoeintrag*>{};
    return d.pendingEntries(gAusfuehrungsDatum);
}

void TAusfuehrungsCommand::AddKontostandEintraege()
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    std::vector<TEigenkonto*> accounts = d.ownAccounts(nullptr);
    try {
        // An account needs both a bank connection and a due query to get an entry. The accounts
        // came with a reference each, which both exits below give back.
        for (TEigenkonto* account : accounts)
            if (d.hasBankverbindung(account) && d.isAbfrageFaellig(account, gAusfuehrungsDatum))
                AddKontostandEintrag(account);
    } catch (...) {
        for (TEigenkonto* account : accounts)
            ReleaseEntity(account);
        throw;
    }
    for (TEigenkonto* account : accounts)
        ReleaseEntity(account);
}

TKontoeintrag* TAusfuehrungsCommand::NewKontostandEintrag(TEigenkonto* account)
{
    // Retrieval modes 1 and 3 lead to way 3, which Execute answers with a not-online message. The
    // other modes get way 4, the online run.
    const int16_t way = (account->fAbrufart == 1 || account->fAbrufart == 3) ? 3 : 4;
    return GetAusfuehrungsBefehlDienste().newKontostandEintrag(account, way);
}

void TAusfuehrungsCommand::AddKontostandEintrag(TEigenkonto* account)
{
    TKontoeintrag* entry = NewKontostandEintrag(account);
    FailNil(entry);
    // The list takes over the reference that came with the new entry, so there is no Retain here
    // and Free releases it.
    fEntries.push_back(entry);
}

void TAusfuehrungsCommand::AddWindow(TWindow* window)
{
    if (window == nullptr)
        return;
    // During Execute the window is queued and opened once all ways have ended. Outside a run it
    // opens immediately.
    if (fWindows != nullptr)
        fWindows->push_back(window);
    else
        GetAusfuehrungsBefehlDienste().openWindow(window);
}

void TAusfuehrungsCommand::Execute()
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    std::vector<TWindow*> windows;
    // Points to a local vector, so it has to be null again before this method is left. The code
    // after the handlers sees to that on the failure path too.
    fWindows = &windows;
    std::exception_ptr failure;
    try {
        d.alert(kAlertAusfuehren);
        // Unsaved edits of an entry (or of its own account) stop the run;
        // unchanged edit windows are closed without storing.
        bool unsaved = false;
        for (TKontoeintrag* entry : fEntries) {
            TEntity* edited = entry;
            if (!d.editWindowOpen(entry)) {
                TEigenkonto* account = entry->GetEigenkonto();
                // The account's window is looked at when the entry itself has none open. If
                // neither is open there is nothing to check.
                edited = account != nullptr && d.editWindowOpen(account) ? account : nullptr;
            }
            if (edited == nullptr)
                continue;
            if (d.isModified(edited)) {
                unsaved = true;
                // Windows closed for earlier entries stay closed. Just the remaining ones are left
                // alone.
                break;
            }
            d.closeEditWindow(edited);
        }
        bool goOn = !unsaved;
        if (unsaved)
            d.alert(kAlertUngesicherteAenderungen);
        // The balance query command skips this question. For the others, answer 1 goes on and any
        // other answer ends the run without an error.
        if (goOn && fCommandNumber != kCmdKontostandabfrage &&
            AusfuehrungsDienst(d.newOrderInEditor, "newOrderInEditor")())
            goOn = d.alert(kAlertNeuerAuftragOffen) == 1;
        if (goOn) {
            // Has to come before the hierarchy is filled: it removes skipped entries and can
            // change an entry's currency, which is a level of that hierarchy.
            PrepareEntries();
            for (TKontoeintrag* entry : fEntries)
                fHierarchie->AddEntry(entry);
            std::exception_ptr wayFailure;
            try {
                // Item lists count from 1. The ways run in hierarchy order, and a failure from
                // printing or file writing keeps the later ways from starting.
                for (int32_t i = 1; i <= fHierarchie->GetSize(); ++i) {
                    auto* item = static_cast<TAusfuehrHierItem*>(fHierarchie->At(i));
                    switch (item->fKey) {
                    case kWegSepaDatei: ExecuteSepaDatei(item->fChildren); break;
                    case 1: ExecuteDrucken(item->fChildren); break;
                    case 2: ExecuteDTA(item->fChildren); break;
                    case 3: ExecuteNichtOnline(item->fChildren); break;
                    case 4: ExecuteOnline(item->fChildren); break;
                    default: break;
                    }
                }
            } catch (...) {
                wayFailure = std::current_exception();
            }
            if (wayFailure)
                std::rethrow_exception(wayFailure);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // However the ways ended, the protocol's transmission window shows the
    // run as done and hands the protocol to the main window's source list.
    if (fProtokollHandler != nullptr) {
        THBCIProtokollHandler* protocol = fProtokollHandler;
        // Cleared before use, so Free doesn't release the same handler again.
        fProtokollHandler = nullptr;
        try {
            protocol->FinishTransfer();
        } catch (...) {
            // An earlier failure of the run takes precedence over one from closing the protocol.
            if (!failure)
                failure = std::current_exception();
        }
        protocol->Free();
    }
    // Reset before the windows open, so that a window added during opening goes straight to the
    // service and doesn't grow the vector being walked.
    fWindows = nullptr;
    for (TWindow* window : windows)
        d.openWindow(window);
    if (failure)
        std::rethrow_exception(failure);
}

bool TAusfuehrungsCommand::PrepareEntries()
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    const DMYLongValue date = d.today();
    std::vector<TKontoeintrag*> removed;
    for (TKontoeintrag* entry : fEntries) {
        // Repetitions are created just for entries that go on to execution.
        if (PrepareEntry(entry, date))
            d.createWiederholungen(entry, date);
        else
            removed.push_back(entry);
    }
    // Removal waits for a second loop, since erasing during the first would invalidate its
    // iterators. If the user aborts midway, the rejected entries are still in fEntries and Free
    // releases them.
    for (TKontoeintrag* entry : removed) {
        fEntries.erase(std::find(fEntries.begin(), fEntries.end(), entry));
        ReleaseEntity(entry);
    }
    return true;
}

bool TAusfuehrungsCommand::PrepareEntry(TKontoeintrag* entry, DMYLongValue date)
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    std::string reasons;
    bool ok = d.checkAusfuehrung(entry, reasons, date);
    // Reasons can accompany an executable entry as well, and then the user is asked. An entry that
    // is not executable and has no reasons drops out without a question.
    if (!reasons.empty())
        AskEntry(entry, reasons, ok);
    if (!ok)
        return false;
    uint32_t currency = entry->GetWaehrung();
    if (TEigenkonto* account = entry->GetEigenkonto()) {
        const int16_t kind = entry->GetKind(), way = entry->GetStatus(), type = entry->GetAuftragsart();
        currency = d.auftragsWaehrung(account, currency, kind, way, type);
        // A currency the account turns into another one on a second look
        // is none it can send.
        ok = d.auftragsWaehrung(account, currency, kind, way, type) == currency;
    }
    // The amount is read in the new currency before the entry is switched to it.
    if (ok && currency != entry->GetWaehrung())
        entry->SetBetragInWaehrung(currency, entry->GetBetrag(currency));
    return ok;
}

void TAusfuehrungsCommand::AskEntry(TKontoeintrag* entry, const std::string& reasons, bool& ok)
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    const bool abfrage = entry->GetKind() == 20;
    // Balance queries have no edit window to show. For the others this remembers whether the
    // window was open beforehand, so that one the user had opened is left open.
    bool wasOpen = true;
    if (!abfrage) {
        wasOpen = d.editWindowOpen(entry);
        d.openEditWindow(entry);
    }
    const AusfuehrAntwort answer = d.ask(entry, reasons, ok);
    // Cancelling ends the whole run by exception, not just this entry. The edit window stays open
    // in that case.
    if (answer == AusfuehrAntwort::Abbrechen)
        Failure(0, int32_t{130} << 16);
    // Skipping overrides a positive check, and PrepareEntries then removes the entry from the run.
    if (answer == AusfuehrAntwort::Ueberspringen)
        ok = false;
    if (!abfrage && !wasOpen)
        d.closeEditWindow(entry);
}

void TAusfuehrungsCommand::ExecuteDrucken(TAusfuehrHierItemList* list)
{
    AusfuehrungsDienst(GetAusfuehrungsBefehlDienste().drucken, "drucken")(this, list);
}

void TAusfuehrungsCommand::ExecuteDTA(TAusfuehrHierItemList* list)
{
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    // Both services are fetched before the first group is written.
    const auto& write = AusfuehrungsDienst(d.dtaWrite, "dtaWrite");
    const auto& close = AusfuehrungsDienst(d.dtaClose, "dtaClose");
    std::vector<TAusfuehrHierItem*> groups;
    // A lambda without captures converts to a function pointer, so the result vector has to travel
    // through the context argument.
    list->EachItemOfLevel(
        kHierWaehrung,
        [](TAusfuehrHierItem* item, void* out) { static_cast<std::vector<TAusfuehrHierItem*>*>(out)->push_back(item); },
        &groups);
    std::exception_ptr first;
    for (TAusfuehrHierItem* group : groups) {
        // One write for each currency group. A failing group doesn't stop the ones after it, and
        // the first failure is reported at the end.
        try {
            write(this, FlatEntries(group->fChildren));
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // Closing is attempted even after failed writes.
    try {
        close(this);
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

void TAusfuehrungsCommand::ExecuteNichtOnline(TAusfuehrHierItemList* list)
{
    const std::string text = res::GetIndString(kAusfuehrMeldungen, kNichtOnlineItem);
    // Goes to AddFehlerItem directly and not through AddFehler, so the lock state of the entries
    // stays as it is.
    for (TKontoeintrag* entry : FlatEntries(list))
        AddFehlerItem(entry, text);
}

void TAusfuehrungsCommand::ExecuteOnline(TAusfuehrHierItemList* list)
{
    try {
        // The last argument separates the two uses of this service: false for the online run, true
        // for the SEPA file. Since failures end here, Execute goes on with the next way.
        GetAusfuehrungsBefehlDienste().online(this, list, false);
    } catch (...) {
        // The run reports its failures as error lines itself.
    }
}

void TAusfuehrungsCommand::ExecuteSepaDatei(TAusfuehrHierItemList* list)
{
    try {
        GetAusfuehrungsBefehlDienste().online(this, list, true);
    } catch (...) {
        // As the online run.
    }
}

void TAusfuehrungsCommand::SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string& primary,
                                               const std::string& secondary, DMYLongValue date)
{
    try {
        // A single entry has no collective, hence the null and position 0. BookSammelauftrag
        // passes the collective and positions from 1.
        GetAusfuehrungsBefehlDienste().setAusgefuehrt(entry, nullptr, 0, date, primary, secondary);
    } catch (...) {
        // The alert appears once per command, while the lock is set for each entry whose marking
        // failed. The flag is set before the alert, so a second failure stays quiet.
        if (!fMarkingAlertShown) {
            fMarkingAlertShown = true;
            GetAusfuehrungsBefehlDienste().alert(kAlertMarkierungFehlgeschlagen);
        }
        entry->SetGesperrt(true);
    }
}

void TAusfuehrungsCommand::BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string& text,
                                             uint32_t currency, const std::string& primary,
                                             const std::string& secondary, DMYLongValue date)
{
    // The first entry serves as the pattern for the collective, and front() needs a non-empty
    // list.
    if (entries.empty())
        return;
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    TKontoeintrag* collective = nullptr;
    try {
        // One store transaction for the collective and all its items: a
        // failure leaves no item booked into a collective that is then
        // deleted, and a large collective is not written item by item.
        TEintragSpeicherScope scope;
        collective = d.newSammelEintrag(entries.front(), text, currency, primary, secondary, date);
        FailNil(collective);
        for (size_t i = 0; i < entries.size(); ++i) {
            d.setAusgefuehrt(entries[i], collective, static_cast<int32_t>(i + 1), date, primary, secondary);
            // Gives the program time for events after every hundredth item: with 250 entries,
            // after 100 and 200.
            if ((i + 1) % 100 == 0)
                AusfuehrungsDienst(d.processPendingEvents, "processPendingEvents")();
        }
        scope.Commit();
    } catch (...) {
        // The scope was a local of the try block, so it has already ended without a commit when
        // the collective is deleted here.
        if (collective != nullptr) {
            try {
                d.deleteEntry(collective);
            } catch (...) {
                // The failure of the booking is the one reported.
            }
            ReleaseEntity(collective);
        }
        throw;
    }
    ReleaseEntity(collective);
}

void TAusfuehrungsCommand::ShowFehler()
{
    // Has to be worked out before the display, which gives the list away and leaves fFehler null.
    const bool any = fFehler != nullptr && fFehler->GetSize() > 0;
    bool btxRows = false;
    // One row of the BTX kind is enough to request the window layout for such rows.
    for (int32_t i = 1; any && i <= fFehler->GetSize(); ++i)
        btxRows = btxRows || dynamic_cast<TBTXAusfuehrFehlerItem*>(fFehler->At(i)) != nullptr;
    ZeigeFehler(btxRows);
    const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
    if (any && !d.errTipShown()) {
        d.alert(kAlertFehlerTipp);
        d.setErrTipShown();
    }
}

void TAusfuehrungsCommand::Free()
{
    // Execute normally takes the handler over. One is left here when the command ends without
    // reaching that step.
    if (fProtokollHandler != nullptr) {
        fProtokollHandler->Free();
        fProtokollHandler = nullptr;
    }
    ReleaseAll(fEntries);
    if (fHierarchie != nullptr) {
        fHierarchie->Free();
        fHierarchie = nullptr;
    }
    TBaseAusfuehrungsCommand::Free();
}

// ---------------------------------------------------------------------------

void TAusfuehrungsCommandForTransfer::InitAusfuehrungsCommandForTransfer(int16_t command, TKontoeintrag* entry)
{
    // Set before initialising, because GetEntryList reads it from inside that call. The pointer is
    // borrowed and is cleared once the entry list holds its own reference.
    fEntry = entry;
    InitAusfuehrungsCommand(command, nullptr, false);
    fEntry = nullptr;
}

std::vector<TKontoeintrag*> TAusfuehrungsCommandForTransfer::GetEntryList()
{
    FailNil(fEntry);
    // Free releases each listed entry, so the caller's entry needs a reference for this list.
    fEntry->Retain();
    return {fEntry};
}

void TAusfuehrungsCommandForTransfer::Free()
{
    // Covers a command that is freed without DoIt having run, which would otherwise leave the flag
    // set. It is also why a refused command must bypass this method.
    gHBCIOperationRunning = false;
    TAusfuehrungsCommand::Free();
}

// ---------------------------------------------------------------------------

TCommand* MakeAusfuehrungsCommand(int16_t command, TView* view, bool withBalanceQueries)
{
    // A run in progress gives null here and no error, so callers have to check the result.
    if (gHBCIOperationRunning)
        return nullptr;
    auto* made = static_cast<TAusfuehrungsCommand*>(NewObjectOfClass(&TAusfuehrungsCommand::ClassRef()));
    FailNil(made);
    // No cleanup is needed around this call, as a failing initialisation frees the command itself.
    made->InitAusfuehrungsCommand(command, view, withBalanceQueries);
    return made;
}

void InitUAusfuehrung()
{
    gHBCIOperationRunning = false;
    RegisterClassName(TAusfuehrFehlerItemListView::ClassRef());
    RegisterSameContextMenuCommand(kCmdAusfuehrenAuswahl, kCmdAusfuehren);
}

void FehlenderAusfuehrungsDienst(const char* name)
{
    // The name is written out first, because Failure doesn't return and its code alone doesn't
    // tell which service is absent.
    std::fprintf(stderr, "execution service not installed: %s\n", name);
    Failure(kUnimpErr, 0);
}
