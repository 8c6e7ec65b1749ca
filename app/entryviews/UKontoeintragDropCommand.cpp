// The drag source of entry rows and the drop commands of the entry lists.
#include "UKontoeintragDropCommand.h"

#include <cstring>

#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKontobuch.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UMacApp.h"
#include "UMarkAsCommand.h"
#include "UVorlageBefehle.h"
#include "UVorlageKontoeintrag.h"
#include "UWindow.h"

// The statement and saved-view drops derive from the account-book drop and share its target,
// account, dates and booking step, so a change there reaches them too.
MA_DEFINE_CLASS(TDragKontoeintragCommand, TDragEntityCommand)
MA_DEFINE_CLASS(TKontoeintragDropCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TInKontobuchDropCommand, TKontoeintragDropCommand)
MA_DEFINE_CLASS(TInKontoauszugDropCommand, TInKontobuchDropCommand)
MA_DEFINE_CLASS(TInSichtDropCommand, TInKontobuchDropCommand)
MA_DEFINE_CLASS(TDropKategorieInKontoeintragCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TDropInVorlageViewCommand, TEntityPasteDropCommand)

namespace {

constexpr uint32_t kDropKONT = 0x4B4F4E54; // 'KONT'
constexpr uint32_t kDropKNTA = 0x4B4E5441; // 'KNTA'
constexpr uint32_t kDropKNTF = 0x4B4E5446; // 'KNTF'
constexpr uint32_t kDropKATE = 0x4B415445; // 'KATE'

SichtKriterienFinder gSichtFinder = nullptr;

// The references of one flavour in the drag; only from a drag that
// started in one of this program's views.
std::vector<EntityReferenceRecord> DropReferenzen(ui::DragRef drag, int32_t& items) {
    std::vector<EntityReferenceRecord> references;
    items = 0;
    if (!drag || !drag->sourceView)
        return references;
    const std::string mime = FlavorToMimeType(kEntityReferenceFlavor);
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != mime)
            continue;
        // Counted before the size check, so items also covers references that are left out for a
        // wrong size. AskDates relies on this count to tell a single dragged item from several.
        ++items;
        if (bytes.size() != sizeof(EntityReferenceRecord))
            continue;
        EntityReferenceRecord reference;
        std::memcpy(&reference, bytes.data(), sizeof reference);
        references.push_back(reference);
    }
    return references;
}

void StillerAbbruch() { Failure(0, eintragsbefehl::kStilleMeldung); }

std::string Spalte1(TEntity* entity) {
    std::string text;
    entity->GetColumnText(1, 0, text);
    return text;
}

// Gives up one use at the end of the scope, also when a failure passes through. The pointer may be
// exchanged meanwhile, as DropEntity does when a copy takes the entry's place.
struct Freigabe {
    TEntity* entity;
    ~Freigabe() {
        if (entity)
            ReleaseEntity(entity);
    }
};

DropOrt OrtAus(const EintragsBefehl& request) {
    DropOrt location;
    location.row = request.values.empty() ? 0 : static_cast<int16_t>(request.values.back());
    if (request.drag && request.drag->sourceView)
        location.source = ViewOfHIView(request.drag->sourceView);
    return location;
}

TCommand* MacheKontobuchDrop(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TInKontobuchDropCommand>([&](TInKontobuchDropCommand* command) {
        command->InitInKontobuchDropCommand(request.command, BefehlsObjekt<TView>(request, 0), OrtAus(request),
                                            request.drag);
    });
}

TCommand* MacheAuszugDrop(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TInKontoauszugDropCommand>([&](TInKontoauszugDropCommand* command) {
        // The flag is present only when two or more values come: {1, 7} adjusts the dates and
        // drops at row 7, while {7} is just the row.
        const bool adjust = request.values.size() > 1 && request.values.front() != 0;
        command->InitInKontoauszugDropCommand(request.command, BefehlsObjekt<TView>(request, 0), OrtAus(request),
                                              request.drag, adjust);
    });
}

TCommand* MacheSichtDrop(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TInSichtDropCommand>([&](TInSichtDropCommand* command) {
        command->InitInSichtDropCommand(request.command, BefehlsObjekt<TView>(request, 0), OrtAus(request),
                                        request.drag);
    });
}

TCommand* MacheKategorieDrop(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TDropKategorieInKontoeintragCommand>([&](TDropKategorieInKontoeintragCommand* command) {
        command->InitDropKategorieCommand(request.command, BefehlsObjekt<TView>(request, 0), OrtAus(request).row,
                                          request.drag);
    });
}

TCommand* MacheVorlagenDrop(const EintragsBefehl& request) {
    // The paste command reads the drag's data; references are passed on
    // only from a drag that started here.
    ui::Drag drag;
    if (request.drag && request.drag->sourceView)
        drag.flavors = request.drag->flavors;
    // The local drag ends with this function, so the pointer handed to the initialiser is good
    // only during that call. For a drag from elsewhere it stays without flavours, and insideSender
    // false makes the initialiser pass null on.
    drag.insideSender = request.drag && request.drag->sourceView;
    auto* command = new TDropInVorlageViewCommand();
    // The paste command frees itself when its initialiser fails.
    command->InitEntityPasteDropCommand(request.command, BefehlsObjekt<TView>(request, 0), kDropKONT, &drag,
                                        nullptr);
    return command;
}

} // namespace

// ---- the drag source

void TDragKontoeintragCommand::InitDragKontoeintragCommand(EventInfo& event, TMultiColumnTextListView* view) {
    InitDragEntityCommand(event, view, false, true);
    fCanUndo = false;
    fCausesChange = false;
}

void TDragKontoeintragCommand::GetEntityReference(TEntity* entity, uint32_t& flavorFlags,
                                                  EntityReferenceRecord& reference) {
    TDragEntityCommand::GetEntityReference(entity, flavorFlags, reference);
    flavorFlags = 1; // sender only
}

// ---- the base of the entry drops

void TKontoeintragDropCommand::InitKontoeintragDropCommand(int16_t command, TView* view, DropOrt location,
                                                           ui::DragRef drag) {
    // Both questions are put at most once per drop; DropEntity clears the flag after consent.
    fAskPending = true;
    fAskKont = true;
    fDrag = drag;
    fLocation = location;
    auto* list = dynamic_cast<TEntityTextGridView*>(view);
    fTargetList = list ? list->fEntityList : nullptr;
    // Read now, because the user may have released the keys by the time DoIt runs.
    fModifiers = ui::GetCurrentKeyModifiers();
    InitNoChangesCommand(command, nullptr, view, nullptr);
    // Each entry saves itself; the document still counts as changed.
    fCanUndo = false;
    fCausesChange = true;
}

bool TKontoeintragDropCommand::CommandKeyAtDrop() { return (fModifiers & kCommandKeyBit) != 0; }
bool TKontoeintragDropCommand::OptionKeyAtDrop() { return (fModifiers & kOptionKeyBit) != 0; }

// The hooks a subclass fills. PrepareDrop runs once, before the references are read; then each
// dragged entry other than a template passes DropChangesEntry, CanDrop and ApplyToEntry in that
// order. The defaults refuse nothing and change nothing.
void TKontoeintragDropCommand::ApplyToEntry(TKontoeintrag*) {}
bool TKontoeintragDropCommand::CanDrop(uint32_t, TEntity*) { return true; }
bool TKontoeintragDropCommand::DropChangesEntry(TKontoeintrag*) { return true; }
void TKontoeintragDropCommand::PrepareDrop() {}

uint32_t TKontoeintragDropCommand::TargetTypeCode() { return fTargetList ? fTargetList->GetTypeCode() : 0; }

std::vector<EntityReferenceRecord> TKontoeintragDropCommand::DraggedReferences() {
    // Sets fItemCount as a side effect, which AskDates needs later; PrepareDrop runs earlier and
    // cannot use it yet.
    return DropReferenzen(fDrag, fItemCount);
}

TKontoeintrag* TKontoeintragDropCommand::EntryOnRow(int16_t row) {
    // Rows count from 1. The caller gets one use of the entry and must release it; an entity of
    // another type is released here and reported as null.
    if (!fTargetList || row < 1 || row > fTargetList->GetSize())
        return nullptr;
    TEntity* entity = fTargetList->GetEntity(row, 0);
    if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
        return entry;
    if (entity)
        ReleaseEntity(entity);
    return nullptr;
}

void TKontoeintragDropCommand::DoIt() {
    PrepareDrop();
    // Entries are saved one by one. A failure or an abandoned question ends the loop, while the
    // entries before it have already been committed by ChangeAndSave.
    for (const EntityReferenceRecord& reference : DraggedReferences())
        DropEntity(reference.typeCode, reference.id);
}

TKontoeintrag* TKontoeintragDropCommand::MakeCopy(TKontoeintrag* entry) {
    const uint32_t typeCode = entry->GetTypeCode();
    // The copy starts with ID 0 and is detached from its owner list before it is prepared as a new
    // entry. Nothing is stored here: ChangeAndSave does that, and the caller owns the returned
    // use.
    TKontoeintrag* copy = NewKontoeintrag(typeCode, 0, entry->GetKind());
    try {
        copy->CopyFrom(entry);
        copy->SetOwnerList(nullptr);
        copy->PrepareNew();
        copy->PrepareCopy(entry);
    } catch (...) {
        ReleaseEntity(copy);
        throw;
    }
    return copy;
}

void TKontoeintragDropCommand::ChangeAndSave(TKontoeintrag* entry) {
    TEintragSpeicherScope scope;
    // State and image are taken before ApplyToEntry touches the entry, because Save gets the image
    // as the record it saves over. A new entry has no stored record and therefore no image.
    MerkeEintragZustand(entry);
    std::unique_ptr<SicherungsBild> image;
    if (!entry->IsNew())
        image = std::make_unique<SicherungsBild>(entry);
    // fImage borrows the local image so that MakePending and MakeNotPending can rewrite it. It is
    // cleared on success and failure alike, or it would point to an image that is gone.
    fImage = image.get();
    try {
        ApplyToEntry(entry);
        entry->Save(fImage ? fImage->Get() : nullptr, 0);
    } catch (...) {
        fImage = nullptr;
        throw;
    }
    fImage = nullptr;
    scope.Commit();
}

void TKontoeintragDropCommand::MakePending(TKontoeintrag* entry) {
    if (entry->IsNew() || !fImage) {
        entry->MacheKontobuchEintrag(Today());
        return;
    }
    // The order's record goes, the pending entry's comes: the record to
    // save over from here on is the new one.
    entry->MarkiereAusgefuehrt(nullptr, 0, Today(), "", "");
    entry->WriteRecord(fImage->Get());
}

void TKontoeintragDropCommand::MakeNotPending(TKontoeintrag* entry) {
    if (entry->IsNew() || !fImage) {
        entry->HebeKontobuchEintragAuf();
        return;
    }
    // Mirror of MakePending: the entry turns back into an order first, then its new record goes
    // into the image that Save will receive.
    entry->ZurueckZumAuftrag();
    entry->WriteRecord(fImage->Get());
}

void TKontoeintragDropCommand::DropEntity(uint32_t typeCode, int32_t id) {
    TWindow* window = FensterVon(fView);
    // A template is not moved itself: it makes an entry for today, and that entry is changed and
    // saved. CanDrop is asked about the template, before the new entry exists.
    if (typeCode == kDropKNTF) {
        TKontoeintrag* templ = GetKontoeintragByID(kDropKNTF, id);
        if (!templ)
            return;
        Freigabe release{templ};
        if (CanDrop(kDropKNTF, templ)) {
            auto* vorlage = dynamic_cast<TVorlageKontoeintrag*>(templ);
            TKontoeintrag* made = vorlage ? vorlage->ErzeugeEintrag(Today()) : nullptr;
            if (!made)
                Failure(eintragsbefehl::kKeinSpeicher, 0);
            Freigabe madeRelease{made};
            ChangeAndSave(made);
        } else {
            EintragsBefehlAlert(kNichtAblegbarAlert, window, {Spalte1(templ), "", "", ""});
        }
        return;
    }
    const uint32_t target = TargetTypeCode();
    // Asked when pending entries go into a list of another type. Answer 2 abandons the whole drop,
    // including the references still to come; any other answer holds for the rest of it.
    if (typeCode == kDropKNTA && fAskPending && target != kDropKNTA) {
        if (EintragsBefehlAlert(kOffeneEintraegeAblegenAlert, window) == 2)
            StillerAbbruch();
        fAskPending = false;
    }
    if (typeCode == kDropKONT && fAskKont && target != kDropKONT) {
        if (EintragsBefehlAlert(kKontEintraegeAblegenAlert, window) == 2)
            StillerAbbruch();
        fAskKont = false;
    }
    TKontoeintrag* entry = GetKontoeintragByID(typeCode, id);
    if (!entry)
        return;
    Freigabe release{entry};
    // An entry that would end up where it is gets skipped silently, whereas one refused by CanDrop
    // is reported; in both cases the next reference follows. The test comes before the Option key
    // is looked at, so such an entry is not copied either.
    if (!DropChangesEntry(entry))
        return;
    if (!CanDrop(typeCode, entry)) {
        EintragsBefehlAlert(kNichtAblegbarAlert, window, {Spalte1(entry), "", "", ""});
        return;
    }
    // A part of a collective order needs consent before it leaves, and a refusal skips this entry
    // only. With Option held the original stays where it is, so nothing is asked.
    if (OwnerHatArt(entry, kArtSammelauftrag) && !OptionKeyAtDrop() &&
        EintragsBefehlAlert(kSammlerTeilAlert, window) != 1)
        return;
    if (OptionKeyAtDrop()) {
        // If MakeCopy fails, the guard still holds the original. Once it succeeds, the original's
        // use is released and the guard switched to the copy, so each gets exactly one release.
        TKontoeintrag* copy = MakeCopy(entry);
        ReleaseEntity(entry);
        release.entity = copy;
        entry = copy;
    } else {
        // An open editor is closed before the entry changes beneath it. The split may return a
        // remainder, whose use is given up at once because the drop goes on with the entry itself.
        entry->CloseEditView(false);
        if (TKontoeintrag* rest = entry->SpalteAusfuehrungAb(true, entry->GetBuchungsdatum()))
            ReleaseEntity(rest);
    }
    ChangeAndSave(entry);
}

// ---- into an account book

void TInKontobuchDropCommand::InitInKontobuchDropCommand(int16_t command, TView* view, DropOrt location,
                                                         ui::DragRef drag) {
    fTarget = nullptr;
    fAccount = nullptr;
    fFirstToAsk = true;
    fSetAmount = false;
    fBookingDate = Today();
    fValueDate = Today();
    fAmount = 0.0;
    fCurrency = kWaehrungEUR;
    InitKontoeintragDropCommand(command, view, location, drag);
    // Has to follow the base initialiser, which reads the modifier keys that CommandKeyAtDrop
    // tests.
    fAskDates = CommandKeyAtDrop();
}

void TInKontobuchDropCommand::Free() {
    if (fTarget)
        ReleaseEntity(fTarget);
    fTarget = nullptr;
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = nullptr;
    TKontoeintragDropCommand::Free();
}

void TInKontobuchDropCommand::DoIt() { TKontoeintragDropCommand::DoIt(); }

void TInKontobuchDropCommand::PrepareDrop() {
    if (auto* book = dynamic_cast<TKontobuchkartei*>(fTargetList); book && book->fAccount) {
        fAccount = book->fAccount;
        fAccount->Retain();
    }
    if (fLocation.row != 0)
        if (TKontoeintrag* entry = EntryOnRow(fLocation.row)) {
            // Only a statement or a collector can take entries in. Any other row counts as a drop
            // on the book itself, and its entry is released.
            if (entry->GetKind() == kArtKontoauszug || entry->GetKind() == kArtSammler)
                fTarget = entry;
            else
                ReleaseEntity(entry);
        }
}

bool TInKontobuchDropCommand::IstEigenesKonto(TKontoeintrag* entry, TEigenkonto* account) {
    // Without an account the answer is no, which makes CanDrop refuse linked counter-bookings,
    // collectors, balances and statements.
    return account && entry->GetEigenkontoID() == account->GetID();
}

bool TInKontobuchDropCommand::CanDrop(uint32_t typeCode, TEntity* entity) {
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry)
        return true;
    if (fTarget && fTarget->GetID() == entry->GetID() && fTarget->GetTypeCode() == entry->GetTypeCode())
        return false;
    (void)typeCode;
    const bool sameAccount = IstEigenesKonto(entry, fAccount);
    if (entry->IsVerknuepfteGegenbuchung())
        return sameAccount;
    const int16_t kind = entry->GetKind();
    // A statement may go onto a collector or into the book without a target, but not into another
    // statement. By the next test it must also belong to this account.
    if (kind == kArtKontoauszug && fTarget && fTarget->GetKind() != kArtSammler)
        return false;
    if (kind == kArtSammler || kind == kArtSaldo || kind == kArtKontoauszug)
        return sameAccount;
    return true;
}

bool TInKontobuchDropCommand::DropChangesEntry(TKontoeintrag* entry) {
    // False for a pending entry that already lies in this account under the same collector, 0
    // standing for none. On target 12, an entry with collector 12 is left alone, while one with
    // collector 0 is moved.
    return !(entry->IsPendingEntry() && IstEigenesKonto(entry, fAccount) &&
             entry->GetSammlerID() == (fTarget ? fTarget->GetID() : 0));
}

void TInKontobuchDropCommand::SetzeBuchungAb(TKontoeintrag* entry, DMYLong date, TEigenkonto* account) {
    fBookingDate = date;
    // The number of days between booking and value date depends on the account and the entry;
    // without an account it is 0.
    const int16_t days = account ? account->GetTageW(ValutaArtVon(entry)) : 0;
    fValueDate = AddToDate(days, 0, 0, date, true);
}

void TInKontobuchDropCommand::AskDates(TKontoeintrag* entry) {
    fFirstToAsk = false;
    // The amount is taken over only for a single dragged item; with several, one typed amount
    // would be set on all of them.
    fSetAmount = fItemCount == 1;
    BuchungsAngaben values;
    values.bookingDate = fBookingDate;
    values.valueDate = fValueDate;
    values.single = fSetAmount;
    if (entry) {
        values.currency = entry->GetWaehrung();
        values.amount = entry->GetBetrag(values.currency);
        const int16_t kind = entry->GetKind();
        values.lockAmount = kind == kArtUmsatz || kind == kArtSammelauftrag || eintragsbefehl::IstSaldoArt(kind);
    } else {
        values.currency = fCurrency;
        values.amount = fAmount;
    }
    EintragsBefehlsFragen& fragen = GetEintragsBefehlsFragen();
    bool ok = false;
    if (fragen.booking)
        ok = fragen.booking(values, FensterVon(fView));
    else
        ok = BuchungsDialog(values.bookingDate, values.valueDate, values.single && !values.lockAmount, false,
                            values.amount, values.currency, FensterVon(fView));
    if (!ok)
        StillerAbbruch();
    fBookingDate = values.bookingDate;
    fValueDate = values.valueDate;
    if (fSetAmount) {
        fAmount = values.amount;
        fCurrency = values.currency;
    }
}

void TInKontobuchDropCommand::BucheMitDaten(TKontoeintrag* entry, bool datesFound) {
    if (fAskDates) {
        // The dialog comes up for the first entry only, prefilled with the dates its caller has
        // just worked out. Without the Command key, an entry whose caller found no dates is left
        // as it is.
        if (fFirstToAsk)
            AskDates(entry);
        if (fSetAmount)
            entry->SetBetragInWaehrung(fCurrency, fAmount);
        datesFound = true;
    }
    if (datesFound)
        entry->WandleInEinzelauftrag(fBookingDate, fValueDate);
}

void TInKontobuchDropCommand::ApplyToEntry(TKontoeintrag* entry) {
    // Comes first: from here on a stored entry's image holds the pending record, and the account,
    // collector and dates below are set on the pending entry.
    if (entry->GetTypeCode() == kDropKONT)
        MakePending(entry);
    if (fAccount)
        eintragsbefehl::SetzeEigenkonto(entry, fAccount);
    bool datesFound = false;
    if (fTarget) {
        entry->fSammlerID = fTarget->GetID();
        entry->PositionAmEnde(false);
        // Only a statement lends its booking date, and only to an entry not booked yet; under a
        // collector the drop itself supplies no dates.
        if (!entry->IsGebucht() && fTarget->GetKind() == kArtKontoauszug) {
            SetzeBuchungAb(entry, fTarget->GetBuchungsdatum(), fAccount);
            datesFound = true;
        }
    } else {
        entry->fSammlerID = 0;
        entry->fPosition = 0;
        // Without an account rule 1 applies, which falls to the default and changes no dates. Rule
        // 2 books an unbooked entry on its own booking date; rule 3 detaches a booked one from its
        // statement.
        switch (fAccount ? fAccount->GetDatumsRegel() : 1) {
        case 2:
            if (!entry->IsGebucht()) {
                SetzeBuchungAb(entry, entry->GetBuchungsdatum(), fAccount);
                datesFound = true;
            }
            break;
        case 3:
            if (entry->IsGebucht())
                entry->LoeseVomKontoauszug();
            break;
        default:
            break;
        }
    }
    BucheMitDaten(entry, datesFound);
}

// ---- into a statement

void TInKontoauszugDropCommand::InitInKontoauszugDropCommand(int16_t command, TView* view, DropOrt location,
                                                             ui::DragRef drag, bool adjustDates) {
    fAdjustDates = adjustDates;
    fStatementList = nullptr;
    fStatement = nullptr;
    InitInKontobuchDropCommand(command, view, location, drag);
}

void TInKontoauszugDropCommand::Free() {
    if (fStatementList)
        fStatementList->Free();
    fStatementList = nullptr;
    if (fStatement)
        ReleaseEntity(fStatement);
    fStatement = nullptr;
    TInKontobuchDropCommand::Free();
}

void TInKontoauszugDropCommand::PrepareDrop() {
    // Replaces the inherited preparation. Row 0 becomes 1, so entries dropped on no row go in at
    // the top.
    if (fLocation.row == 0)
        fLocation.row = 1;
    EintragsAnsichtDienste& dienste = GetEintragsAnsichtDienste();
    const int32_t id = dienste.shownCollectorID ? dienste.shownCollectorID(fView) : 0;
    fStatement = id != 0 ? GetKontoeintragByID(kDropKNTA, id) : nullptr;
    // Without the shown statement there is no collector ID to assign, so the command fails before
    // an entry is touched.
    if (!fStatement)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    fStatementList = fStatement->GetSammlerMitglieder();
    if (TEigenkonto* account = fStatement->GetEigenkonto()) {
        fAccount = account;
        fAccount->Retain();
    }
}

void TInKontoauszugDropCommand::ApplyToEntry(TKontoeintrag* entry) {
    if (entry->GetTypeCode() == kDropKONT)
        MakePending(entry);
    eintragsbefehl::SetzeEigenkonto(entry, fAccount);
    entry->fSammlerID = fStatement->GetID();
    // Each entry goes in at the row and moves the row on: two entries dropped at 3 are given 3 and
    // 4 and keep their dragged order.
    entry->SetzePosition(fStatementList, fLocation.row, false);
    ++fLocation.row;
    // Moved inside the statement: its dates stay.
    if (fLocation.source == fView)
        return;
    bool datesFound = false;
    if (fAdjustDates) {
        SetzeBuchungAb(entry, fStatement->GetBuchungsdatum(), fAccount);
        datesFound = true;
    }
    // A booked entry keeps its own dates unless the Command key asks for new ones; the dates
    // worked out above lie in the command so far, not in the entry.
    if (entry->IsGebucht() && !fAskDates)
        return;
    BucheMitDaten(entry, datesFound);
}

// ---- into a saved view

void SetSichtKriterienFinder(SichtKriterienFinder finder) { gSichtFinder = finder; }

void TInSichtDropCommand::InitInSichtDropCommand(int16_t command, TView* view, DropOrt location, ui::DragRef drag) {
    InitInKontobuchDropCommand(command, view, location, drag);
}

void TInSichtDropCommand::Free() {
    delete fSicht;
    fSicht = nullptr;
    TInKontobuchDropCommand::Free();
}

void TInSichtDropCommand::PrepareDrop() {
    delete fSicht;
    fSicht = gSichtFinder ? gSichtFinder(fView) : nullptr;
    if (!fSicht)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    // -1 stands for any account and 0 for none. Both leave fAccount null, so CanDrop and
    // ApplyToEntry read the criterion again to tell them apart.
    if (const int32_t account = fSicht->GetKontoKriterium(); account != -1 && account != 0)
        fAccount = GetEigenkontoByID(account);
    if (fLocation.row != 0)
        if (TKontoeintrag* entry = EntryOnRow(fLocation.row)) {
            if (entry->GetKind() == kArtKontoauszug || entry->GetKind() == kArtSammler)
                fTarget = entry;
            else
                ReleaseEntity(entry);
        }
}

void TInSichtDropCommand::GetCriteria(TKontoeintrag* entry, int16_t& kind, int16_t& dateMode, int16_t& orderType,
                                      int16_t& form) {
    // Works out what the entry would become; a criterion of 0 keeps the entry's own value. For
    // form 4, an entry of status 4 keeps its order type, while one of status 1 gets order type 1;
    // form 1 gives order type 0. CanDrop and ApplyToEntry both ask here, so the test and the
    // change agree.
    kind = fSicht->GetArtKriterium();
    if (kind == 0)
        kind = entry->GetKind();
    const int16_t formCriterion = fSicht->GetFormKriterium();
    if (formCriterion == 0) {
        form = entry->GetStatus();
        orderType = entry->GetAuftragsart();
    } else if (formCriterion == 3 || formCriterion == 4) {
        form = formCriterion;
        orderType = entry->GetStatus() == formCriterion ? entry->GetAuftragsart() : int16_t{1};
    } else {
        form = formCriterion;
        orderType = 0;
    }
    dateMode = fSicht->GetDatumsModus();
}

bool TInSichtDropCommand::CanDrop(uint32_t, TEntity* entity) {
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    if (!entry || !fSicht)
        return entry != nullptr;
    if (fTarget && fTarget->GetID() == entry->GetID() && fTarget->GetTypeCode() == entry->GetTypeCode())
        return false;
    int16_t kind = 0, dateMode = 0, orderType = 0, form = 0;
    GetCriteria(entry, kind, dateMode, orderType, form);
    const bool pendingList = TargetTypeCode() == kDropKNTA;
    const int32_t accountCriterion = fSicht->GetKontoKriterium();
    if (entry->IsVerknuepfteGegenbuchung())
        return pendingList && kind == entry->GetKind() &&
               (accountCriterion == -1 || accountCriterion == entry->GetEigenkontoID());
    // A view open to any account tests the entry against its own one; otherwise the account it
    // would be given counts.
    TEigenkonto* account = accountCriterion == -1 ? entry->GetEigenkonto() : fAccount;
    if (!entry->IsStatusErlaubt(pendingList, account, kind, form, orderType))
        return false;
    // The drop does not turn another kind into one of these, so the entry must already have it.
    if ((kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo || kind == kArtKontoauszug) &&
        entry->GetKind() != kind)
        return false;
    if (pendingList) {
        if (entry->GetKind() == kArtSaldo &&
            !(fTarget && fTarget->GetEigenkontoID() == entry->GetEigenkontoID()))
            return false;
        // kind is the entry's own when the view sets none, so this also refuses statements and
        // collectors dragged into a view without a kind criterion.
        if (kind == kArtKontoauszug || kind == kArtSammler)
            return false;
    }
    return true;
}

bool TInSichtDropCommand::DropChangesEntry(TKontoeintrag*) {
    // Back into the same view without a target row, nothing would change; on a statement or
    // collector row the entry moves into it.
    return fLocation.source != fView || fTarget != nullptr;
}

void TInSichtDropCommand::ApplyToEntry(TKontoeintrag* entry) {
    int16_t kind = 0, dateMode = 0, orderType = 0, form = 0;
    GetCriteria(entry, kind, dateMode, orderType, form);
    const int32_t accountCriterion = fSicht->GetKontoKriterium();
    if (accountCriterion != -1) {
        eintragsbefehl::SetzeEigenkonto(entry, fAccount);
    }
    const DMYLong today = Today();
    // Moves the booking date into the view's range. With today the 10th, mode 1 turns the 15th
    // into the 10th, and mode 2 turns the 10th or an earlier day into the 11th.
    if (dateMode == 1 && entry->fBuchungsdatum > today)
        entry->fBuchungsdatum = today;
    else if (dateMode == 2 && entry->fBuchungsdatum <= today)
        entry->fBuchungsdatum = AddToDate(1, 0, 0, today, false);
    if (kind != entry->GetKind())
        entry->WechsleArt(kind, 3, 5);
    // Set after the change of kind, so that the values worked out from the view are the ones that
    // stand.
    entry->fStatus = form;
    entry->fAuftragsart = orderType;
    const bool pendingList = TargetTypeCode() == kDropKNTA;
    if (pendingList && entry->GetTypeCode() == kDropKONT)
        MakePending(entry);
    else if (!pendingList && entry->GetTypeCode() == kDropKNTA)
        MakeNotPending(entry);
    bool datesFound = false;
    if (fTarget) {
        entry->fSammlerID = fTarget->GetID();
        entry->PositionAmEnde(false);
        if (!entry->IsGebucht()) {
            SetzeBuchungAb(entry, fTarget->GetBuchungsdatum(), fAccount ? fAccount : entry->GetEigenkonto());
            datesFound = true;
        }
    }
    BucheMitDaten(entry, datesFound);
}

// ---- a category onto an entry

void TDropKategorieInKontoeintragCommand::InitDropKategorieCommand(int16_t command, TView* view, int16_t dropRow,
                                                                   ui::DragRef drag) {
    fDrag = drag;
    fDropRow = dropRow;
    fTarget = nullptr;
    InitNoChangesCommand(command, nullptr, view, nullptr);
    fCanUndo = false;
    fCausesChange = true;
    auto* list = dynamic_cast<TEntityTextGridView*>(view);
    TEntityList* entries = list ? list->fEntityList : nullptr;
    // The target is fixed when the command is made, not when it runs, and its use is held until
    // Free. A row outside the list leaves it null, and DoIt then does nothing.
    if (entries && dropRow >= 1 && dropRow <= entries->GetSize()) {
        TEntity* entity = entries->GetEntity(dropRow, 0);
        fTarget = dynamic_cast<TKontoeintrag*>(entity);
        if (!fTarget && entity)
            ReleaseEntity(entity);
    }
    // Collectives, statements and balances take no category.
    if (fTarget && (fTarget->GetKind() == kArtSammelauftrag || eintragsbefehl::IstSaldoArt(fTarget->GetKind()))) {
        ReleaseEntity(fTarget);
        fTarget = nullptr;
    }
}

void TDropKategorieInKontoeintragCommand::Free() {
    if (fTarget)
        ReleaseEntity(fTarget);
    fTarget = nullptr;
    TNoChangesCommand::Free();
}

void TDropKategorieInKontoeintragCommand::DoIt() {
    if (!fTarget)
        return;
    int32_t items = 0;
    for (const EntityReferenceRecord& reference : DropReferenzen(fDrag, items))
        if (reference.typeCode == kDropKATE)
            DropCategory(reference);
}

void TDropKategorieInKontoeintragCommand::DropCategory(const EntityReferenceRecord& reference) {
    TKontoeintragKategorie* split = nullptr;
    AssignCategory(split, reference.id);
    if (!split)
        return;
    Freigabe release{split};
    // A split without an amount opens for editing, so that the user can enter one.
    if (split->fBetrag == 0)
        split->OpenEditWindow(nullptr, false, FensterVon(fView));
}

void TDropKategorieInKontoeintragCommand::AssignCategory(TKontoeintragKategorie*& split, int32_t categoryID) {
    TKategorie* category = GetKategorieByID(categoryID);
    if (!category)
        return;
    Freigabe release{category};
    WaehrungCode currency = fTarget->GetWaehrung();
    const double amount = KategorieRegelBetrag(fTarget, category, currency);
    split = AddiereKategorieSplit(fTarget, categoryID, currency, amount);
}

// ---- into the template list

void TDropInVorlageViewCommand::InitEntityPasteDropCommand(int16_t command, TView* view, uint32_t flavorType,
                                                          const ui::Drag* drag, TViewDragCommand* source) {
    // A drag from outside is passed on as null, so the inherited code gets no data from it.
    TEntityPasteDropCommand::InitEntityPasteDropCommand(command, view, flavorType,
                                                        drag && drag->insideSender ? drag : nullptr, source);
}

bool TDropInVorlageViewCommand::AcceptsFlavorType(uint32_t, uint32_t dragged) {
    return dragged == kDropKONT || dragged == kDropKNTA;
}

void TDropInVorlageViewCommand::FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) {
    auto* templ = dynamic_cast<TKontoeintrag*>(entity);
    if (!templ)
        return;
    TKontoeintrag* entry = GetKontoeintragByID(flavorType, id);
    if (!entry)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    Freigabe release{entry};
    // CopyFrom could bring the source's type code and ID along; unless the template's own are put
    // back, it would stand for the source's record.
    const uint32_t typeCode = templ->GetTypeCode();
    const int32_t ownID = templ->GetID();
    templ->CopyFrom(entry);
    templ->SetTypeCode(typeCode);
    templ->SetID(ownID);
    if (!SetzeVorlageZurueck(templ, FensterVon(fView)))
        StillerAbbruch();
}

bool SetzeVorlageZurueck(TKontoeintrag* templ, TWindow* window) {
    // Cuts the ties that belong to the source entry alone: counter-booking, collector and booking
    // dates. Left in, they would make the template look linked or booked.
    templ->fIstVorlage = true;
    templ->fGegenbuchungID = 0;
    templ->fIstGegenbuchung = false;
    templ->fSammlerID = 0;
    if (eintragsbefehl::IstKontArt(templ->GetKind())) {
        templ->fKontobuchDatum = 0;
        templ->fGebuchtDatum = 0;
        templ->fValutaDatum = 0;
    }
    if (templ->IsGebucht()) {
        templ->fGebuchtDatum = 0;
        templ->fValutaDatum = 0;
    }
    templ->fErfassungsdatum = Today();
    auto* vorlage = dynamic_cast<TVorlageKontoeintrag*>(templ);
    if (!vorlage)
        return true;
    // The default name is set before the question, so a name is there already when the user is
    // asked; the answer decides whether the caller goes on. An entry that is no template object
    // passes above without a question.
    vorlage->SetName(vorlage->MakeDefaultName());
    return FrageVorlagenName(vorlage, window);
}

void InitUKontoeintragDropCommand() {
    // The strings are the keys that lead a request to its maker, so a renamed class needs the same
    // change wherever its name is requested.
    RegisterEintragsBefehl("TInKontobuchDropCommand", &MacheKontobuchDrop);
    RegisterEintragsBefehl("TInKontoauszugDropCommand", &MacheAuszugDrop);
    RegisterEintragsBefehl("TInSichtDropCommand", &MacheSichtDrop);
    RegisterEintragsBefehl("TDropKategorieInKontoeintragCommand", &MacheKategorieDrop);
    RegisterEintragsBefehl("TDropInVorlageViewCommand", &MacheVorlagenDrop);
}
