// Discarding and adopting downloaded bookings, and the series proposal
// after an adoption.
#include "UTransferUebernehmenCommand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "UAbgleichZeitraum.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragServices.h"
#include "UMCTextListView.h"
#include "UMultiMergeCommand.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TDeleteGebuchtTransfersCommand, TDeleteEntityCommand)
MA_DEFINE_CLASS(TTransferUebernehmenCommand, TDeleteGebuchtTransfersCommand)

namespace {

constexpr int16_t kAdoptSelected = 3228;
constexpr int16_t kAdoptAmongSelected = 3229;
constexpr int16_t kAdoptAll = 3234;
constexpr int16_t kUebernahmeAlertNichtGebucht = 3207;
constexpr int16_t kUebernahmeFortschrittAb = 5;
constexpr int16_t kUebernahmeTexte = 3221;
constexpr int16_t kPeriodenAusgang = 3219;
constexpr int16_t kPeriodenEingang = 3220;
constexpr int16_t kDialogAusgang = 3228;
constexpr int16_t kDialogEingang = 3229;
constexpr int32_t kSerienPruefGrenze = 10000;
constexpr int16_t kTransactionCodeNoSeries = 83;
constexpr size_t kZweckImVorschlag = 84;
constexpr size_t kTextMax = 255;
constexpr int16_t kColumnVerwendungszweck = 12;
constexpr int16_t kColumnBetrag = 39;
// Typographic double quotation marks of the Mac Roman set.
constexpr const char* kAnfuehrungAuf = "\xD2";
constexpr const char* kAnfuehrungZu = "\xD3";

bool IsBuchungsArt(int16_t kind) { return kind == 6 || kind == 7 || kind == 8; }


// The marks as the entry and account records keep them.
class SatzMerkmale final : public SerienMerkmale {
public:
    bool HasRecurringMark(TKontoeintrag* entry) override { return entry->HasRecurringMark(); }
    void SetRecurringMark(TKontoeintrag* entry) override { entry->SetRecurringMark(true); }
    int16_t GetTransactionCode(TKontoeintrag* entry) override { return entry->GetTransactionCode(); }
    // Without an account there is no place for an opt-out, so proposals stay allowed.
    bool ProposesSeries(TEigenkonto* account) override { return !account || account->ProposesSeries(); }
    void SetNoSeriesProposals(TEigenkonto* account) override {
        if (account)
            account->SetNoSeriesProposals(true);
    }
};

SatzMerkmale gSatzMerkmale;
SerienMerkmale* gMerkmale = nullptr;

TCommand* MacheVerwerfen(const EintragsBefehl& request) {
    // The objects come in a fixed order: context, list, list view. A missing one, or one of
    // another type, reaches the command as null, and a missing value counts as no reveal.
    auto object = [&](size_t i) { return i < request.objects.size() ? request.objects[i] : nullptr; };
    auto* command = new TDeleteGebuchtTransfersCommand();
    command->InitDeleteGebuchtTransfersCommand(request.command, dynamic_cast<TEvtHandler*>(object(0)),
                                               !request.values.empty() && request.values[0] != 0,
                                               dynamic_cast<TEntityList*>(object(1)), dynamic_cast<TView*>(object(2)));
    return command;
}

} // namespace

void SetSerienMerkmale(SerienMerkmale* marks) { gMerkmale = marks; }

SerienMerkmale& GetSerienMerkmale() { return gMerkmale ? *gMerkmale : gSatzMerkmale; }

bool IsSerienAusschluss(std::string_view text) {
    static constexpr std::string_view kTexte[] = {"Barauszahlung GA", "GA NR", "GA-NR", "EC-AUTOMAT", " GAA "};
    // Matching is case-sensitive and works anywhere in the text. " GAA " needs a space on both
    // sides, so a text that begins or ends with GAA does not match; "Fee" counts only at the start
    // and with the carriage return after it.
    for (std::string_view part : kTexte)
        if (text.find(part) != std::string_view::npos)
            return true;
    return text.starts_with("Fee\r");
}

// ---- discarding

void TDeleteGebuchtTransfersCommand::InitDeleteGebuchtTransfersCommand(int16_t command, TEvtHandler* context,
                                                                       bool reveal, TEntityList* list,
                                                                       TView* listView) {
    // Remembered before the deletion changes the rows; Reselect uses it afterwards. Another kind
    // of view leaves fSavedRow as it was.
    if (auto* grid = dynamic_cast<TGridView*>(listView))
        fSavedRow = grid->FirstSelectedRow();
    fReveal = reveal;
    InitDeleteEntityCommand(command, context, listView, list, kUebernahmeFortschrittAb);
}

void TDeleteGebuchtTransfersCommand::Free() { TDeleteEntityCommand::Free(); }

void TDeleteGebuchtTransfersCommand::DeleteEntity(TEntity* entity) {
    // A discarded booking is never stored: it lives on in the command alone.
    entity->SetOwnerList(fList);
    // The owner list is set for the removal and cleared afterwards. The release gives up the
    // list's use; the use that fSelected holds keeps the object alive for an undo.
    entity->RemoveFromOwnerList();
    entity->SetOwnerList(nullptr);
    ReleaseEntity(entity);
}

// Exact reverse of DeleteEntity: the use taken here stands for the list, and without it a later
// redo would release one use too many.
void TDeleteGebuchtTransfersCommand::RestoreEntity(TEntity* entity) {
    entity->SetOwnerList(fList);
    entity->AddToOwnerList();
    entity->Retain();
}

void TDeleteGebuchtTransfersCommand::Reselect() {
    auto* view = dynamic_cast<TMultiColumnTextListView*>(fView);
    if (!view || view->fRowCount <= 0)
        return;
    // Rows after a deleted one move up, so the old number now means the next booking. With 9 rows
    // left, a saved row 12 becomes 9, and a saved 0 becomes 1.
    const int16_t row = static_cast<int16_t>(std::clamp<int32_t>(fSavedRow, 1, view->fRowCount));
    view->SelectRow(row, false, true, fReveal);
    if (fReveal)
        view->RevealSelection(true);
}

void TDeleteGebuchtTransfersCommand::DoIt() {
    TDeleteEntityCommand::DoIt();
    Reselect();
}

// ---- adopting

void TTransferUebernehmenCommand::InitTransferUebernehmenCommand(int16_t command, TEvtHandler* context,
                                                                 UebernahmeSicht* view, TEntityList* list,
                                                                 TView* listView) {
    // Adopting everything runs as the command for a mixed selection; fAutomatic remembers that an
    // empty selection is then no error.
    fAutomatic = command == kAdoptAll;
    if (fAutomatic)
        command = kAdoptAmongSelected;
    fExamined = 0;
    fStoredBefore.clear();
    if (!view)
        Failure(-108, 0);
    fAbgleichSicht = view;
    InitDeleteGebuchtTransfersCommand(command, context, view->IsInteractive(), list, listView);
    bool dropped = false;
    std::vector<TEntity*> kept;
    for (TEntity* entity : fSelected) {
        auto* entry = dynamic_cast<TKontoeintrag*>(entity);
        // An entity that is no entry, or that fails this test, leaves the command and gives back
        // the use fSelected held.
        if (entry && IsDownloadValueDated(entry)) {
            kept.push_back(entity);
        } else {
            dropped = true;
            ReleaseEntity(entity);
        }
    }
    fSelected = std::move(kept);
    // kAdoptSelected refuses the whole selection if one booking was dropped, while
    // kAdoptAmongSelected goes on with the rest and refuses only when nothing is left. Of five
    // selected with one unfit, the first stores none and the second four.
    if ((dropped && command == kAdoptSelected) || (fSelected.empty() && !fAutomatic)) {
        MergeAlert(kUebernahmeAlertNichtGebucht, view->GetWindow(), {});
        // The alert has already informed the user, so the failure carries no code. The command is
        // gone after Free, and the caller must not touch it.
        Free();
        Failure(0, 0);
    }
    // One bit for each booking, sized after the filter because the bit number is the position in
    // fSelected. Nine bookings need 9 / 8 + 1 = 2 bytes. Reordering fSelected later would assign
    // the bits to the wrong bookings.
    fStoredBefore.assign(fSelected.size() / 8 + 1, 0);
    if (TEigenkonto* account = view->GetEigenkonto())
        GetAbgleichHelper()->SetAccount(account->GetID());
}

bool TTransferUebernehmenCommand::StoredBefore(TEntity* entity) {
    const auto at = std::find(fSelected.begin(), fSelected.end(), entity);
    if (at == fSelected.end())
        return false;
    // Index 10 is bit 2 of byte 1.
    const auto i = static_cast<size_t>(at - fSelected.begin());
    return (fStoredBefore[i / 8] >> (i % 8)) & 1;
}

void TTransferUebernehmenCommand::DeleteEntity(TEntity* entity) {
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    // A booking of kind 16 becomes kind 7 or 8 by its sign. The signed amount is read while the
    // old kind still stands, then stored as a magnitude: -1250 cents becomes kind 8 with 1250.
    // Zero goes to kind 8.
    if (entry && entry->GetKind() == 16) {
        const int64_t cents = std::llround(entry->GetBetragSigned(entry->GetWaehrung()));
        const int16_t kind = cents > 0 ? int16_t{7} : int16_t{8};
        // The amount keeps its sign across the change of kind.
        const int64_t magnitude = std::llabs(cents);
        entry->fEintragsart = kind;
        entry->SetBetragInWaehrung(entry->GetWaehrung(), static_cast<double>(magnitude));
    }
    entity->SetOwnerList(fList);
    entity->RemoveFromOwnerList();
    ReleaseEntity(entity);
    entity->SetOwnerList(nullptr);
    // Already in the database, so nothing is saved. The bit tells a later undo to put the booking
    // back in the list without deleting its record.
    if (!entity->IsNew()) {
        const auto at = std::find(fSelected.begin(), fSelected.end(), entity);
        if (at != fSelected.end()) {
            const auto i = static_cast<size_t>(at - fSelected.begin());
            fStoredBefore[i / 8] = static_cast<uint8_t>(fStoredBefore[i / 8] | (1u << (i % 8)));
        }
        return;
    }
    // If saving fails, the list gets the booking and its use back before the failure goes on. A
    // changed kind and amount are put back later by ZurueckWieVorher.
    try {
        ZaehleMergeSchreiben();
        entity->Save(nullptr, 0);
    } catch (...) {
        entity->Retain();
        entity->SetOwnerList(fList);
        entity->AddToOwnerList();
        throw;
    }
    DeleteReplacedBalances(entity);
}

// The filing of a day's opening balance named the stored balance entries
// of that day it replaces; they go now that it is stored, in the same
// store scope, and each is kept as it was for the undo.
void TTransferUebernehmenCommand::DeleteReplacedBalances(TEntity* opening) {
    auto* downloads = dynamic_cast<TDownloadKontoeintragKartei*>(fList);
    if (!downloads)
        return;
    for (int32_t id : downloads->ReplacedBy(opening->GetID())) {
        // A stored entry that is found comes with one use, which each way out of the loop body
        // gives back.
        TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, id);
        // Deleted meanwhile, or no longer a balance: nothing to replace.
        if (!stored)
            continue;
        if (stored->GetKind() != kArtSaldo) {
            ReleaseEntity(stored);
            continue;
        }
        ErsetzterSaldo saved;
        saved.id = id;
        saved.image.resize(kKontoeintragRecordLength);
        try {
            // The image is taken before Delete, and it joins fErsetzteSalden only once the
            // deletion has worked, so that an undo recreates just what was really removed.
            stored->WriteRecord(saved.image.data());
            ZaehleMergeSchreiben();
            stored->Delete();
        } catch (...) {
            ReleaseEntity(stored);
            throw;
        }
        ReleaseEntity(stored);
        fErsetzteSalden.push_back(std::move(saved));
    }
}

void TTransferUebernehmenCommand::RestoreReplacedBalances() {
    for (const ErsetzterSaldo& saved : fErsetzteSalden) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
        FailNil(entry);
        try {
            // The order matters: the image fills the fields, PrepareNew makes the entry new so
            // that Save inserts it, and SetID then puts the old id back. The qualified call runs
            // TEntity's version, not an override of it.
            entry->ReadRecord(saved.image.data());
            entry->TEntity::PrepareNew();
            entry->SetID(saved.id);
            ZaehleMergeSchreiben();
            entry->Save(nullptr, 0);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
    }
}

void TTransferUebernehmenCommand::RestoreEntity(TEntity* entity) {
    CloseEditWindow(entity);
    // Tells the records this command wrote from those that were there before; without the bit, an
    // undo would delete a booking stored earlier.
    if (!StoredBefore(entity) && !entity->IsNew()) {
        // Stored by this command: out of the database, new again with its
        // id (no new id is drawn).
        const int32_t id = entity->GetID();
        ZaehleMergeSchreiben();
        entity->Delete();
        entity->TEntity::PrepareNew();
        entity->SetID(id);
    }
    entity->SetOwnerList(fList);
    entity->AddToOwnerList();
    entity->Retain();
}

// Takes a snapshot of record, new state and list membership before a take-over or an undo, so that
// memory can follow when the database change fails. The entity pointers hold no use of their own;
// they rely on fSelected keeping the bookings.
std::vector<TTransferUebernehmenCommand::Vorher> TTransferUebernehmenCommand::MerkeVorher() {
    std::vector<Vorher> before;
    before.reserve(fSelected.size());
    for (TEntity* entity : fSelected) {
        Vorher saved;
        saved.entity = entity;
        saved.image.resize(kKontoeintragRecordLength);
        entity->WriteRecord(saved.image.data());
        saved.isNew = entity->IsNew();
        saved.listed = fList && fList->IdentityIndexOf(entity) > 0;
        before.push_back(std::move(saved));
    }
    return before;
}

namespace {

// The open lists and menus heard of each write the scope took back: they
// hear that it is gone again. The failure that took the writes back is the
// one the user learns of, so a failing notice is passed over.
void MeldeZurueckgenommen(TEntity* entity, uint32_t event) {
    if (!gEntityMessenger)
        return;
    try {
        gEntityMessenger->Broadcast(entity, event);
    } catch (...) {
    }
}

} // namespace

// Back in memory what the scope takes back in the database: each booking
// as it was (a collector's kind too), new again with its id where this
// command stored it, and in the downloads again.
void TTransferUebernehmenCommand::ZurueckWieVorher(const std::vector<Vorher>& before) {
    // Backwards, so that the last booking taken out goes back first.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        TEntity* entity = it->entity;
        const int32_t id = entity->GetID();
        entity->ReadRecord(it->image.data());
        // New before and not new now means stored during this run. The deletion notice goes out
        // while the entity still counts as stored; afterwards it is new again under the same id.
        if (it->isNew && !entity->IsNew()) {
            MeldeZurueckgenommen(entity, kEntityDeleted);
            entity->TEntity::PrepareNew();
            entity->SetID(id);
        }
        // DeleteEntity puts a booking back itself when its save fails, so membership is tested
        // first; otherwise that one would be listed and retained twice.
        if (it->listed && fList && fList->IdentityIndexOf(entity) <= 0) {
            entity->SetOwnerList(fList);
            entity->AddToOwnerList();
            entity->Retain();
        }
    }
    std::fill(fStoredBefore.begin(), fStoredBefore.end(), uint8_t{0});
}

// An undo that fails leaves the database as the take-over left it: the
// bookings the undo put back leave the downloads again, and those it took
// out of the database are stored ones again.
void TTransferUebernehmenCommand::WiederUebernommen(const std::vector<Vorher>& before) {
    for (const Vorher& was : before) {
        TEntity* entity = was.entity;
        // Listed now but not before means the undo put it there; the release matches the use
        // RestoreEntity took.
        if (!was.listed && fList && fList->IdentityIndexOf(entity) > 0) {
            entity->SetOwnerList(fList);
            entity->RemoveFromOwnerList();
            entity->SetOwnerList(nullptr);
            ReleaseEntity(entity);
        }
        // Nothing is written here, since the failed scope leaves the record in the database. The
        // tag marks the entity as stored again, and the id read beforehand is set after it.
        if (!was.isNew && entity->IsNew()) {
            const int32_t id = entity->GetID();
            entity->SetNewTag(kStoredEntityTag);
            entity->SetID(id);
            MeldeZurueckgenommen(entity, kEntityInserted);
        }
    }
}

// Storing the bookings, deleting replaced balances and applying the category rules share one store
// scope, so they succeed or fail together. On failure the scope takes care of the database and
// ZurueckWieVorher of the objects in memory, which is why the snapshot must come before any
// change. fVorher is set on success alone, for UndoIt.
void TTransferUebernehmenCommand::TakeOver(bool categorize) {
    const std::vector<Vorher> before = MerkeVorher();
    fErsetzteSalden.clear();
    TEntityStoreScope whole;
    try {
        TDeleteGebuchtTransfersCommand::DoIt();
        if (categorize)
            Categorize();
        whole.Commit();
    } catch (...) {
        // The scope takes the deletions back with the rest.
        fErsetzteSalden.clear();
        ZurueckWieVorher(before);
        throw;
    }
    fVorher = before;
}

void TTransferUebernehmenCommand::DoIt() {
    const bool afterRetrieval = fAbgleichSicht && fAbgleichSicht->IsAfterRetrieval();
    // The category rules run just for bookings fresh from a retrieval. The scope is closed when
    // this returns, so a failure in the series step leaves the adoption in place.
    TakeOver(afterRetrieval);
    // Each series proposal is a decision of its own, asked after the
    // statement is stored.
    if (afterRetrieval)
        DetectSeries();
}

// The undo gave the bookings back their records from before the category
// rules: the redo applies the rules again.
void TTransferUebernehmenCommand::RedoIt() { TakeOver(fAbgleichSicht && fAbgleichSicht->IsAfterRetrieval()); }

void TTransferUebernehmenCommand::UndoIt() {
    const std::vector<Vorher> before = MerkeVorher();
    TEntityStoreScope whole;
    try {
        // Bookings and replaced balances return in one scope; if the second step fails, the first
        // is taken back too.
        TDeleteEntityCommand::UndoIt();
        RestoreReplacedBalances();
        whole.Commit();
    } catch (...) {
        WiederUebernommen(before);
        throw;
    }
    // Both steps wait for the commit: after a failed undo the saved balances are still needed for
    // another try, and the bookings' fields must stay as the take-over left them. Reading the old
    // images brings back kind and amount as they were before adoption.
    fErsetzteSalden.clear();
    for (const Vorher& was : fVorher)
        was.entity->ReadRecord(was.image.data());
}

// Nothing is left for this point, because DoIt and RedoIt have already committed their own store
// scope.
void TTransferUebernehmenCommand::Commit() {}

void TTransferUebernehmenCommand::Free() {
    fStoredBefore.clear();
    fErsetzteSalden.clear();
    fVorher.clear();
    TDeleteGebuchtTransfersCommand::Free();
}

std::string TTransferUebernehmenCommand::GetProgressMessage() { return res::GetIndString(kUebernahmeTexte, 7); }

std::string TTransferUebernehmenCommand::GetUndoProgressMessage() { return res::GetIndString(kUebernahmeTexte, 8); }

void TTransferUebernehmenCommand::Categorize() {
    std::vector<TKontoeintrag*> entries;
    for (TEntity* entity : fSelected)
        if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
            entries.push_back(entry);
    NewKategorieRegelAnwender(kKategorieRegelErsetzen)
        ->ApplyToEntries(entries, static_cast<int32_t>(entries.size()) >= kKategorieRegelFortschrittAb);
}

// ---- the series

void TTransferUebernehmenCommand::DetectSeries() {
    for (TEntity* entity : fSelected)
        if (auto* booking = dynamic_cast<TKontoeintrag*>(entity))
            DetectSeriesOf(booking);
}

// Looks for a matching booking one period earlier and, if there is one, whether the next is
// already on file; a proposal follows only when it is not. The simple tests come before the
// searches, because the searches count what they examine into fExamined, and its limit of 10000 is
// shared by the bookings of this command.
void TTransferUebernehmenCommand::DetectSeriesOf(TKontoeintrag* booking) {
    TEigenkonto* account = fAbgleichSicht ? fAbgleichSicht->GetEigenkonto() : nullptr;
    SerienMerkmale& marks = GetSerienMerkmale();
    if (!marks.ProposesSeries(account) || fExamined >= kSerienPruefGrenze)
        return;
    if (!IsBuchungsArt(booking->GetKind()) || marks.GetTransactionCode(booking) == kTransactionCodeNoSeries)
        return;
    if (IsSerienAusschluss(booking->fBankText))
        return;
    const WaehrungCode currency = account ? account->GetKontowaehrung() : booking->GetWaehrung();
    if (std::llround(booking->GetBetrag(currency)) == 0)
        return;
    TAbgleichHelper* helper = GetAbgleichHelper();
    const auto self = AbgleichEintragOf(booking);
    const DMYLong date = DownloadBuchungsdatum(booking);
    // Periods are tried in order from kPeriodeWoechentlich, and the first with an earlier match
    // settles the booking: each path after that match returns, so later periods are not tried.
    for (int16_t type = kPeriodeWoechentlich; type <= kPeriodeHalbjaehrlich; ++type) {
        DMYLong upper = 0;
        DMYLong lower = 0;
        DMYLong expected = 0;
        helper->GetPeriodWindow(type, -1, date, upper, lower, expected);
        std::shared_ptr<AbgleichEintrag> earlier =
            helper->FindPeriodEntry(*self, 1, fExamined, upper, lower, expected, type);
        if (!earlier) {
            // Finding nothing may just mean that the limit was hit, so no further period is tried
            // on a spent count.
            if (fExamined >= kSerienPruefGrenze)
                return;
            continue;
        }
        TKontoeintrag* e = KontoeintragOf(*earlier);
        if (!e)
            return;
        // An earlier booking already marked as recurring passes its mark on without asking the
        // user.
        if (marks.HasRecurringMark(e)) {
            marks.SetRecurringMark(booking);
            booking->Save(nullptr, 0);
            return;
        }
        helper->GetPeriodWindow(type, 1, date, upper, lower, expected);
        // A next booking due by the run date gives no future date to propose. Expected on the 8th
        // with a run on the 10th ends here; expected on the 12th goes on.
        if (expected <= helper->GetRunDate())
            return;
        std::shared_ptr<AbgleichEintrag> next =
            helper->FindPeriodEntry(*self, 4, fExamined, upper, lower, expected, type);
        // Search 3 is the fallback when search 4 finds nothing; a hit in either means the next
        // booking is already known, so there is no proposal.
        if (!next)
            next = helper->FindPeriodEntry(*self, 3, fExamined, upper, lower, expected, type);
        if (!next)
            ProposeSeries(e, booking, type, expected);
        return;
    }
}

void TTransferUebernehmenCommand::ProposeSeries(TKontoeintrag* earlier, TKontoeintrag* booking, int16_t periodType,
                                                DMYLong expected) {
    // The sign picks the whole set: kind, dialog, period names and lead-in text have to stay in
    // step.
    const bool incoming = booking->GetBetragSigned(booking->GetWaehrung()) > 0;
    const int16_t kind = incoming ? 7 : 8;
    const int16_t periods = incoming ? kPeriodenEingang : kPeriodenAusgang;
    const int16_t dialog = incoming ? kDialogEingang : kDialogAusgang;
    const int16_t lead = incoming ? 1 : 2;
    // Built as lead-in and name, then the purpose in quotes, cut to 84 bytes; without a name it
    // starts with the purpose. The whole is limited to 255 bytes, which can cost the closing
    // quote.
    std::string description;
    if (const std::string name = booking->GetFremdkontoName(); !name.empty())
        description = res::GetIndString(kUebernahmeTexte, lead) + " " + name;
    std::string purpose;
    booking->GetColumnText(kColumnVerwendungszweck, 0, purpose);
    if (!purpose.empty()) {
        if (!description.empty())
            description += " ";
        description += res::GetIndString(kUebernahmeTexte, 3) + " " + kAnfuehrungAuf +
                       purpose.substr(0, kZweckImVorschlag) + kAnfuehrungZu;
    }
    if (description.size() > kTextMax)
        description.resize(kTextMax);
    std::string amount;
    booking->GetColumnText(kColumnBetrag, 0, amount);
    TWindow* parent =
        fAbgleichSicht && fAbgleichSicht->IsInteractive() ? fAbgleichSicht->GetWindow() : nullptr;
    const int16_t answer =
        ShowMergeDialog(dialog, parent, {amount, description, res::GetIndString(periods, periodType), {}});
    SerienMerkmale& marks = GetSerienMerkmale();
    // Answer 1 makes the series, 3 marks both bookings, 4 turns proposals off for the account, and
    // others do nothing. After 4, the ProposesSeries test in DetectSeriesOf stops the remaining
    // bookings of this run.
    switch (answer) {
    case 1: {
        // The low byte of a date is its day: 0x07E8040F, 15 April 2024, gives 15.
        const int16_t day = static_cast<int16_t>(expected & 0xFF);
        MakeSeriesEntry(booking, GetAbgleichHelper()->MakeIntervalCode(periodType, day), earlier, kind, expected);
        // The count starts afresh after a new series, so the bookings still to come get a full
        // search.
        fExamined = 0;
        break;
    }
    case 3:
        // With both marked, a later booking that finds one of them takes the mark over in
        // DetectSeriesOf and raises no question.
        marks.SetRecurringMark(earlier);
        marks.SetRecurringMark(booking);
        earlier->Save(nullptr, 0);
        booking->Save(nullptr, 0);
        break;
    case 4:
        if (TEigenkonto* account = fAbgleichSicht ? fAbgleichSicht->GetEigenkonto() : nullptr) {
            marks.SetNoSeriesProposals(account);
            account->Save(nullptr, 0);
        }
        break;
    default: break;
    }
}

void TTransferUebernehmenCommand::MakeSeriesEntry(TKontoeintrag* booking, int16_t intervalCode,
                                                  TKontoeintrag* earlier, int16_t kind, DMYLong expected) {
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
    FailNil(entry);
    try {
        entry->PrepareNew();
        TEigenkonto* account = fAbgleichSicht ? fAbgleichSicht->GetEigenkonto() : nullptr;
        if (account)
            entry->SetEigenkontoEntity(account);
        const WaehrungCode currency = account ? account->GetKontowaehrung() : booking->GetWaehrung();
        // Multiplying by the sign of the new entry's kind turns the signed amount into the form
        // the entry stores: -1250 cents times -1 gives 1250.
        const int64_t cents = std::llround(booking->GetBetragSigned(currency)) * entry->GetVorzeichen();
        entry->SetBetragInWaehrung(currency, static_cast<double>(cents));
        entry->fErfassungsdatum = expected;
        entry->fBuchungsdatum = expected;
        entry->fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
        entry->fWiederholung = true;
        entry->fTurnusCode = intervalCode;
        entry->SetVerwendungszweck(booking->fVerwendungszweck);

        // Up to two dates named in the purpose, each relative to the
        // booking's date; the first find is masked for the second search.
        std::string copy = booking->fVerwendungszweck;
        const auto previous = AbgleichEintragOf(earlier);
        std::array<Datumsbezug, 2> found{};
        int16_t count = 0;
        TAbgleichHelper* helper = GetAbgleichHelper();
        if (helper->FindDateReference(copy, intervalCode, nullptr, previous.get(), found[0], DownloadBuchungsdatum(booking))) {
            count = 1;
            const auto at = static_cast<size_t>(std::max<int16_t>(found[0].position, 0));
            const auto length = static_cast<size_t>(std::max<int16_t>(found[0].length, 0));
            // Overwriting with the same number of asterisks keeps the length, so a position found
            // by the second search also fits the unmasked purpose. A find of length 5 at position
            // 10 blanks 10 to 14; one reaching past the end is cut to what is there.
            if (at < copy.size())
                copy.replace(at, std::min(length, copy.size() - at), std::min(length, copy.size() - at), '*');
            if (helper->FindDateReference(copy, intervalCode, nullptr, previous.get(), found[1],
                                          DownloadBuchungsdatum(booking)))
                count = 2;
            // The placeholders point into the purpose text by position, so that text must be set
            // before this. When no date is found, the purpose stays as copied.
            TPlatzhalterListe block;
            block.Anzahl = count;
            for (int16_t i = 0; i < count; ++i) {
                const Datumsbezug& r = found[static_cast<size_t>(i)];
                block.Eintraege[static_cast<size_t>(i)] = TPlatzhalter{r.position, r.length, r.kind, r.descriptor};
            }
            entry->fVerwendungszweckPlatzhalter = block;
            entry->AktualisierePlatzhalter();
        }
        entry->SetFremdKontonummer(booking->GetFremdKontonummer(0));
        entry->SetFremdBankcode(booking->GetFremdBankcode(0));
        entry->SetFremdkontoName(booking->GetFremdkontoName());
        entry->SetMandatsreferenz(booking->GetMandatsreferenz());
        entry->SetGlaeubigerID(booking->GetGlaeubigerID());
        entry->Save(nullptr, 0);
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    // The entry is saved, so the local use can go; the failure path above gives back the same one.
    ReleaseEntity(entry);
    Reselect();
}

void InitUTransferUebernehmenCommand() {
    // Makes the discarding command available under its class name, built by MacheVerwerfen.
    RegisterEintragsBefehl("TDeleteGebuchtTransfersCommand", &MacheVerwerfen);
}
