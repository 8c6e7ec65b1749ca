// The standard services of the execution commands: the program's alerts,
// windows, preferences, the entries' own checks and stores, and the online
// run of the order execution handler.
#include <array>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungCommand.h"
#include "UCTreeDatabase.h"
#include "UDialog.h"
#include "UEntityCommands.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UKontoMessenger.h"
#include "UNumbers.h"
#include "UPreferences.h"
#include "UStaticText.h"
#include "UView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoPreferences.h"

namespace {

constexpr uint32_t Id(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// The question dialog's items: the default item executes, the cancel item
// ends the whole command, any other skips the entry.
AusfuehrAntwort FrageDialog(TKontoeintrag* entry, const std::string& reasons, bool ok)
{
    TWindow* window = NewWindowFromViewResource(kAusfuehrFrageView, nullptr);
    FailNil(window);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(Id("DLOG")));
    if (dialog == nullptr) {
        window->Free();
        Failure(-108, 0);
    }
    AusfuehrAntwort answer = AusfuehrAntwort::Ueberspringen;
    try {
        if (auto* text = dynamic_cast<TStaticText*>(window->FindSubView(Id("TEXT"))))
            text->SetText(reasons, false);
        if (!ok)
            if (TView* item = window->FindSubView(dialog->fDefaultItem))
                item->SetViewEnabled(false, false);
        const uint32_t hit = dialog->PoseModally();
        if (hit == dialog->fCancelItem)
            answer = AusfuehrAntwort::Abbrechen;
        else if (hit == dialog->fDefaultItem && ok)
            answer = AusfuehrAntwort::Ausfuehren;
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    (void)entry;
    return answer;
}

void FehlerFenster(TItemList* rows, bool btxRows)
{
    TWindow* window = NewWindowFromViewResource(kAusfuehrFehlerView, nullptr);
    if (window == nullptr) {
        FreeFehlerListe(rows);
        Failure(-108, 0);
    }
    auto* list = dynamic_cast<TAusfuehrFehlerItemListView*>(window->FindSubView(Id("ITEM")));
    if (list == nullptr) {
        window->Free();
        FreeFehlerListe(rows);
        Failure(-108, 0);
    }
    list->SetItemList(rows, false);
    if (btxRows)
        if (auto* stat = dynamic_cast<TStaticText*>(window->FindSubView(Id("stat"))))
            stat->SetText(res::GetString(3209), false);
    window->Open();
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->RegisterWindow(list);
}

// The selected records of a view that are of the kind, each with one use
// for the caller.
template <class Entity>
std::vector<Entity*> Selected(TView* view)
{
    std::vector<Entity*> found;
    for (TEntity* entity : GetSelectedEntities(view, 0)) {
        if (auto* typed = dynamic_cast<Entity*>(entity))
            found.push_back(typed);
        else
            ReleaseEntity(entity);
    }
    return found;
}

// The orders waiting up to `today`: the entries of the pending list by entry
// date from day 0 to today, the same range the main window sums as due.
// Each has one use for the caller.
std::vector<TKontoeintrag*> FaelligeEintraege(DMYLongValue today)
{
    auto* list = new TSubRangeKontoeintragKartei();
    std::vector<TKontoeintrag*> entries;
    try {
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        std::array<uint8_t, kKontoeintragRecordLength> low{};
        std::array<uint8_t, kKontoeintragRecordLength> high{};
        MakeBuchungsdatumKey(low.data(), 0);
        MakeBuchungsdatumKey(high.data(), static_cast<int32_t>(today));
        list->SetBereich(low.data(), high.data());
        const int32_t size = list->GetSize();
        for (int32_t position = 1; position <= size; ++position) {
            TEntity* entity = list->GetEntity(position, 0);
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
                entries.push_back(entry);
            else if (entity != nullptr)
                ReleaseEntity(entity);
        }
    } catch (...) {
        for (TKontoeintrag* entry : entries)
            ReleaseEntity(entry);
        list->Free();
        throw;
    }
    list->Free();
    return entries;
}

// The dated collective order types: 5 domestic, 39 SEPA transfers and
// CORE debits, 41 SEPA business debits, 43 SEPA COR1 debits.
bool IsTerminSammelAuftragsart(int16_t orderType)
{
    return orderType == 5 || orderType == 39 || orderType == 41 || orderType == 43;
}

} // namespace

AusfuehrungsBefehlDienste StandardAusfuehrungsBefehlDienste()
{
    AusfuehrungsBefehlDienste d;
    d.today = [] { return Today(); };
    d.processPendingEvents = &LetPendingEventsThrough;
    d.alert = [](int16_t id) { return StdAlert(id, nullptr); };
    d.volumeInfo = [](int64_t& freeBlocks, int32_t& blockSize) {
        files::VolumeSpace space;
        const int code = files::GetVolumeSpace(files::DataFolder(), space);
        if (code != 0)
            return -36;
        freeBlocks = static_cast<int64_t>(std::min<uint64_t>(space.freeBlocks, INT64_MAX));
        blockSize = static_cast<int32_t>(std::min<uint64_t>(space.blockSize, INT32_MAX));
        return 0;
    };
    d.pendingEntries = &FaelligeEintraege;
    d.selectedEntries = [](TView* view) { return Selected<TKontoeintrag>(view); };
    // With a view, the accounts selected in it; without one, every own
    // account the program knows (the account messenger's list, filled at
    // login and kept up to date as accounts are made), so that the menu's
    // execution with balance queries and the menu's balance query reach the
    // accounts a bank-access assistant has just made.
    d.ownAccounts = [](TView* view) {
        if (view != nullptr)
            return Selected<TEigenkonto>(view);
        std::vector<TEigenkonto*> all;
        if (gKontoMessenger == nullptr)
            return all;
        const int16_t count = gKontoMessenger->OwnAccountCount();
        for (int16_t position = 1; position <= count; ++position)
            if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, true))
                all.push_back(account);
        return all;
    };
    d.hasBankverbindung = [](TEigenkonto* account) {
        return account->HasKernelHBCIZugang() || account->HasKernelPayPalZugang();
    };
    d.isAbfrageFaellig = [](TEigenkonto* account, DMYLongValue date) {
        DMYLong last = 0;
        account->GetLetzterAbruf(last);
        return AddToDate(account->fAbrufIntervall, 0, 0, last, false) <= date;
    };
    d.editWindowOpen = [](TEntity* entity) { return entity->fEditView != nullptr; };
    d.isModified = [](TEntity* entity) { return entity->IsModified(); };
    d.closeEditWindow = [](TEntity* entity) {
        if (entity->fEditView != nullptr)
            entity->CloseEditView(false);
    };
    d.openEditWindow = [](TEntity* entity) { entity->OpenEditWindow(nullptr, false, nullptr); };
    d.checkAusfuehrung = [](TKontoeintrag* entry, std::string& reasons, DMYLongValue date) {
        mm::Handle messages = mm::NewHandle(0);
        const bool ok = entry->PruefeAuftrag(messages, date);
        if (messages != nullptr) {
            reasons.assign(*messages, static_cast<size_t>(mm::GetHandleSize(messages)));
            mm::DisposeHandle(messages);
        }
        return ok;
    };
    d.ask = &FrageDialog;
    d.createWiederholungen = [](TKontoeintrag* entry, DMYLongValue date) { entry->CreateDueInstances(true, date); };
    d.auftragsWaehrung = [](TEigenkonto* account, uint32_t currency, int16_t kind, int16_t way, int16_t) {
        return account->GetErlaubteWaehrung(currency, kind, way, 0);
    };
    d.online = [](AusfuehrungsCommand* command, TAusfuehrHierItemList* list, bool sepaDatei) {
        auto* handler = static_cast<THBCIAusfuehrungsOutputHandler*>(
            NewObjectOfClass(&THBCIAusfuehrungsOutputHandler::ClassRef()));
        FailNil(handler);
        // The run writes into the command's protocol and gives it back, so
        // that it outlives the handler.
        auto giveBack = [command, handler] {
            command->fProtokollHandler = handler->GetProtokollHandler();
            handler->SetProtokollHandler(nullptr, false);
            handler->Free();
        };
        try {
            handler->InitAusfuehrungsOutputHandler(command, sepaDatei);
            handler->SetProtokollHandler(command->fProtokollHandler, true);
            AusfuehrHierAdapter hierarchy(list);
            handler->Execute(hierarchy);
        } catch (...) {
            giveBack();
            throw;
        }
        giveBack();
    };
    d.setAusgefuehrt = [](TKontoeintrag* entry, TKontoeintrag* collective, int32_t number, DMYLongValue date,
                          const std::string& primary, const std::string& secondary) {
        entry->MarkiereAusgefuehrt(collective, number, date, primary, secondary);
    };
    d.newSammelEintrag = [](TKontoeintrag* first, const std::string& text, uint32_t currency,
                            const std::string& primary, const std::string& secondary,
                            DMYLongValue date) -> TKontoeintrag* {
        auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
        FailNil(entry);
        try {
            // The booking date lies the account's days for the kind after
            // the run's date, as for any entry of that kind.
            TEigenkonto* account = first->GetEigenkonto();
            const int16_t days = account != nullptr ? account->GetTageB(first->GetKind()) : int16_t{0};
            entry->InitFromWerten(0, 0, 16, date, days, account, first->GetStatus(), first->GetAuftragsart(), text,
                                  currency);
            entry->SetTypeCode(kKontobuchEintragType);
            entry->fEintragsart = 16;
            // A stored entry of its own: without an id of its own every
            // collective after the first of a run would collide with it.
            entry->PrepareNew();
            (void)entry->ImportFieldText(32, primary, nullptr);
            (void)entry->ImportFieldText(33, secondary, nullptr);
            // The bank's order id of a dated collective stays with the
            // booked collective, by which it is later found or cancelled.
            entry->fZusatztext = first->fZusatztext;
            if (IsTerminSammelAuftragsart(first->GetAuftragsart())) {
                // A dated collective is booked for the day the bank runs it.
                entry->fBuchungsdatum = first->fAusfuehrungsdatum;
                entry->fAusfuehrungsdatum = first->fAusfuehrungsdatum;
                entry->fLetzteAusfuehrung = first->fLetzteAusfuehrung;
                entry->fTerminSammelKennung = true;
            }
            entry->Insert(0);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        return entry;
    };
    d.deleteEntry = [](TKontoeintrag* entry) { entry->Delete(); };
    d.newKontostandEintrag = [](TEigenkonto* account, int16_t way) -> TKontoeintrag* {
        auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
        FailNil(entry);
        entry->InitKontoeintrag(kKontobuchEintragType, 0, 20, nullptr);
        // The query is an order still to run, not yet an entry of the
        // account book: with the book's date the entry's own check refuses
        // every query entry, and no statement would ever be fetched.
        entry->fKontobuchDatum = 0;
        entry->fStatus = way;
        entry->SetEigenkontoEntity(account);
        return entry;
    };
    d.showErrorWindow = &FehlerFenster;
    d.errTipShown = [] { return gPreferences != nullptr && gPreferences->GetBoolean(kPrefErrTipAShown, false); };
    d.setErrTipShown = [] {
        if (gPreferences != nullptr) {
            gPreferences->SetBoolean(true, kPrefErrTipAShown);
            gPreferences->WritePreferences();
        }
    };
    d.openWindow = [](TWindow* window) {
        window->Open();
        window->Select(false);
    };
    return d;
}
