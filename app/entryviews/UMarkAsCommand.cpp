// The mark-as frame and the commands marking entries as booked and as not
// executed.
#include "UMarkAsCommand.h"

#include <algorithm>

#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UEntityRecordModel.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UWindow.h"

// Applies one change to each entry selected in a list view. DoIt drives the run: it collects the
// entries with a use of each, stops if one is open in an editor, asks for confirmation, filters,
// calls BeforeMarking once, runs MarkEntry for each entry inside a bulk update and reports how
// many were refused. The derived commands supply the acceptance test and the change itself;
// booking also asks for dates and an amount beforehand and keeps the answers in fields for its
// MarkEntry calls. Questions and progress go through the shared table gMaFragen, where a null slot
// means the program's own alert, dialog or window.
MA_DEFINE_CLASS(TMarkAsCommand, TCommand)
MA_DEFINE_CLASS(TMarkAsNichtAusgefuehrtCommand, TMarkAsCommand)
MA_DEFINE_CLASS(TMarkAsGebuchtCommand, TMarkAsCommand)

namespace {


// Starts with null slots throughout, so the program's own procedures apply until
// SetEintragsBefehlsFragen puts a table in. It is shared by all commands, so a replacement holds
// until it is put back.
EintragsBefehlsFragen gMaFragen;

int16_t MaProgrammAlert(int16_t alertID, TWindow* window, const std::array<std::string, 4>& texts) {
    return ShowAlertWithStrings(alertID, window ? window->fWindow : nullptr, texts[0], texts[1], texts[2], texts[3]);
}

bool MaProgrammBuchung(BuchungsAngaben& values, TWindow* window) {
    // The dialog takes the amount unsigned; the locked amount is not asked.
    return BuchungsDialog(values.bookingDate, values.valueDate, values.single && !values.lockAmount, false,
                          values.amount, values.currency, window);
}

// The caller owns the returned indicator and gives it back through MaProgrammFortschrittZu, which
// frees it. A failure during the set-up frees it here, because no one else has the pointer yet.
void* MaProgrammFortschrittAuf(const std::string& title, int32_t maximum) {
    auto* indicator = new TIndicatorEvtHandler();
    try {
        indicator->InitIndicator(nullptr, false, 6);
        indicator->SetMessage(title, false);
        indicator->SetRange(0, 0, maximum, false);
        indicator->ShowProgressWindow();
    } catch (...) {
        indicator->Free();
        throw;
    }
    return indicator;
}

void MaProgrammFortschrittWeiter(void* progress) {
    static_cast<TIndicatorEvtHandler*>(progress)->Advance(1, true);
}

void MaProgrammFortschrittZu(void* progress) {
    auto* indicator = static_cast<TIndicatorEvtHandler*>(progress);
    indicator->CloseProgressWindow();
    indicator->Free();
}

// The three progress procedures fall back independently, so a table has to replace them together:
// the program's own versions cast the pointer to TIndicatorEvtHandler without a check. A null
// answer from openProgress makes DoIt skip the steps and the closing.
void* MaFortschrittAuf(const std::string& title, int32_t maximum) {
    return gMaFragen.openProgress ? gMaFragen.openProgress(title, maximum) : MaProgrammFortschrittAuf(title, maximum);
}
void MaFortschrittWeiter(void* progress) {
    if (gMaFragen.advanceProgress)
        gMaFragen.advanceProgress(progress);
    else
        MaProgrammFortschrittWeiter(progress);
}
void MaFortschrittZu(void* progress) {
    if (gMaFragen.closeProgress)
        gMaFragen.closeProgress(progress);
    else
        MaProgrammFortschrittZu(progress);
}

// If the first object of the request is no view, the command is still made; its selection then
// comes out empty.
TCommand* MacheNichtAusgefuehrt(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TMarkAsNichtAusgefuehrtCommand>([&](TMarkAsNichtAusgefuehrtCommand* command) {
        command->InitMarkAsNichtAusgefuehrtCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

TCommand* MacheGebucht(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TMarkAsGebuchtCommand>([&](TMarkAsGebuchtCommand* command) {
        command->InitMarkAsGebuchtCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

} // namespace

// ---- what the commands share

bool eintragsbefehl::IstSaldoArt(int16_t kind) {
    return kind == kArtSammler || kind == kArtSaldo || kind == kArtKontoauszug;
}

bool eintragsbefehl::IstKontArt(int16_t kind) { return (kind >= 2 && kind <= 5) || (kind >= 9 && kind <= 11); }

TView* eintragsbefehl::EditorVon(TKontoeintrag* entry) {
    EntityRecordModel* records = GetEntityRecordModel();
    return records && entry->HasEditView() ? records->GetEditView(entry) : nullptr;
}

// Without an account the id becomes 0, while the account texts already in the entry stay as they
// are.
void eintragsbefehl::SetzeEigenkonto(TKontoeintrag* entry, TEigenkonto* account) {
    entry->SetEigenkontoID(account ? account->GetID() : 0);
    if (account)
        entry->SetEigenkontoDaten(account);
}

// ---- what the commands ask

EintragsBefehlsFragen& GetEintragsBefehlsFragen() { return gMaFragen; }

// The table is exchanged as a whole: a slot left null in the new one goes to the program's own
// procedure, not to that of the table before.
EintragsBefehlsFragen SetEintragsBefehlsFragen(const EintragsBefehlsFragen& fragen) {
    EintragsBefehlsFragen before = gMaFragen;
    gMaFragen = fragen;
    return before;
}

int16_t EintragsBefehlAlert(int16_t alertID, TWindow* window, const std::array<std::string, 4>& texts) {
    return gMaFragen.alert ? gMaFragen.alert(alertID, window, texts) : MaProgrammAlert(alertID, window, texts);
}

// A view that is no text grid, or null, gives an empty list, and selected entities of another
// class are passed over.
std::vector<TKontoeintrag*> AusgewaehlteEintraege(TView* view) {
    std::vector<TKontoeintrag*> entries;
    auto* list = dynamic_cast<TEntityTextGridView*>(view);
    if (!list)
        return entries;
    try {
        list->EachSelectedEntity(
            [&](TEntity* entity) {
                if (auto* entry = dynamic_cast<TKontoeintrag*>(entity)) {
                    entry->Retain();
                    entries.push_back(entry);
                }
            },
            true);
    } catch (...) {
        // The caller gets no list when the walk fails, so the uses taken so far are given back
        // here.
        for (TKontoeintrag* entry : entries)
            ReleaseEntity(entry);
        throw;
    }
    return entries;
}

TWindow* FensterVon(TView* view) { return view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr; }

std::string BefehlsText(int16_t command) {
    std::string text;
    GetCommandText(command, text);
    return text;
}

// An owner id of 0 means no owner, and an owner that cannot be read counts as no match.
bool OwnerHatArt(TKontoeintrag* entry, int16_t kind) {
    if (!entry || entry->GetSammlerID() == 0)
        return false;
    TKontoeintrag* owner = GetKontoeintragByID(entry->GetTypeCode(), entry->GetSammlerID());
    if (!owner)
        return false;
    const bool hit = owner->GetKind() == kind;
    ReleaseEntity(owner);
    return hit;
}

// Example: a collective of -50.00 gives 4 in state 1 and 2 in any other state; one of 0.00 counts
// as not negative and gives 5 or 3.
int16_t ValutaArtVon(TKontoeintrag* entry) {
    const int16_t kind = entry->GetKind();
    if (kind != kArtSammelauftrag)
        return kind;
    const bool first = entry->GetStatus() == 1;
    if (entry->GetBetragSigned(entry->GetWaehrung()) >= 0)
        return first ? 5 : 3;
    return first ? 4 : 2;
}

// ---- the frame

void TMarkAsCommand::InitMarkAsCommand(int16_t command, int16_t confirmAlertID, TView* view) {
    fConfirmAlertID = confirmAlertID;
    fEntries.clear();
    fExpandCollectives = true;
    auto* list = dynamic_cast<TEntityTextGridView*>(view);
    fViewList = list ? list->fEntityList : nullptr;
    InitCommand(command, nullptr, view, nullptr);
    // Each entry saves itself; the document does not change through the
    // command and nothing can be undone.
    fCanUndo = false;
    fCausesChange = false;
}

bool TMarkAsCommand::AcceptsEntry(TKontoeintrag*) { return true; }

void TMarkAsCommand::MarkEntry(TKontoeintrag*) {}

void TMarkAsCommand::BeforeMarking() {}

std::vector<TKontoeintrag*> TMarkAsCommand::GetEntries() { return AusgewaehlteEintraege(fView); }

// DoIt asks for this after fEntries is filled, so an override can choose the alert by the entries
// collected.
int16_t TMarkAsCommand::GetConfirmAlertID() { return fConfirmAlertID; }

void TMarkAsCommand::ReportMarked(int32_t refused, TWindow* window) {
    if (refused <= 0)
        return;
    EintragsBefehlAlert(kEintraegeAusgelassenAlert, window, {std::to_string(refused), "", "", BefehlsText(fCommandNumber)});
}

void TMarkAsCommand::ReleaseEntries() {
    // The swap empties fEntries before the first release, so the field holds no pointer to an
    // entry already given back.
    std::vector<TKontoeintrag*> entries;
    entries.swap(fEntries);
    for (TKontoeintrag* entry : entries)
        ReleaseEntity(entry);
}

void TMarkAsCommand::Free() {
    ReleaseEntries();
    TCommand::Free();
}

int32_t TMarkAsCommand::FilterEntries() {
    // Entries taken out are released after the loop, not at once: copy still points to them, and
    // the inner loop reads their ids.
    std::vector<TKontoeintrag*> takenOut;
    int32_t refused = 0;
    // The loop runs over a copy because remove shortens fEntries. With a collective C, its members
    // M1 and M2 and an unacceptable X selected in this order, fEntries ends as C alone and the
    // answer is 1.
    const std::vector<TKontoeintrag*> copy = fEntries;
    auto remove = [&](TKontoeintrag* entry) {
        auto at = std::find(fEntries.begin(), fEntries.end(), entry);
        if (at == fEntries.end())
            return false;
        fEntries.erase(at);
        takenOut.push_back(entry);
        return true;
    };
    try {
        for (TKontoeintrag* entry : copy) {
            if (std::find(takenOut.begin(), takenOut.end(), entry) != takenOut.end())
                continue;
            // A collective in state 0, or one met with fExpandCollectives off, is tested like any
            // other entry. Members are matched by owner id and type code together.
            if (entry->GetKind() == kArtSammelauftrag && entry->GetStatus() != 0 && fExpandCollectives) {
                // The members go with their collective: taken out, not
                // counted.
                for (TKontoeintrag* other : copy)
                    if (other != entry && other->GetSammlerID() == entry->GetID() &&
                        other->GetTypeCode() == entry->GetTypeCode())
                        remove(other);
                // An expanded collective stays in the list without AcceptsEntry being asked.
                continue;
            }
            if (!AcceptsEntry(entry) && remove(entry))
                ++refused;
        }
    } catch (...) {
        // These entries have left fEntries, so ReleaseEntries would no longer reach them.
        for (TKontoeintrag* entry : takenOut)
            ReleaseEntity(entry);
        throw;
    }
    for (TKontoeintrag* entry : takenOut)
        ReleaseEntity(entry);
    return refused;
}

void TMarkAsCommand::DoIt() {
    TWindow* window = FensterVon(fView);
    ReleaseEntries();
    fEntries = GetEntries();
    // One open entry stops the whole run, before any question is asked or any entry is changed.
    for (TKontoeintrag* entry : fEntries)
        if (entry->HasEditView()) {
            EintragsBefehlAlert(kEintragOffenAlert, window);
            return;
        }
    // -1 stands for no question; otherwise item 1 alone lets the run go on.
    const int16_t confirm = GetConfirmAlertID();
    if (confirm != -1 && EintragsBefehlAlert(confirm, window) != 1)
        return;
    // Filtering comes before BeforeMarking because the booking command looks at what is left:
    // exactly one remaining entry opens its dialog with that entry's own values.
    const int32_t refused = FilterEntries();
    BeforeMarking();
    void* progress = nullptr;
    // 30 entries run without a window, 31 open one.
    if (static_cast<int32_t>(fEntries.size()) > kMarkAsFortschrittAb)
        progress = MaFortschrittAuf(BefehlsText(fCommandNumber), static_cast<int32_t>(fEntries.size()));
    // The bulk update ends and the window closes on every path; entries
    // marked before a failure stay marked.
    try {
        // The begin stands outside the inner try, so a begin that fails is not followed by an end;
        // the outer block still closes the progress window.
        BeginBulkUpdate(fView);
        try {
            for (TKontoeintrag* entry : fEntries) {
                if (progress)
                    MaFortschrittWeiter(progress);
                MarkEntry(entry);
            }
        } catch (...) {
            EndBulkUpdate(fView);
            throw;
        }
        EndBulkUpdate(fView);
    } catch (...) {
        if (progress)
            MaFortschrittZu(progress);
        throw;
    }
    if (progress)
        MaFortschrittZu(progress);
    ReportMarked(refused, window);
}

// ---- not executed

void TMarkAsNichtAusgefuehrtCommand::InitMarkAsNichtAusgefuehrtCommand(int16_t command, TView* view) {
    InitMarkAsCommand(command, kNichtAusgefuehrtAlert, view);
}

bool TMarkAsNichtAusgefuehrtCommand::AcceptsEntry(TKontoeintrag* entry) {
    return eintragsbefehl::IstKontArt(entry->GetKind());
}

void TMarkAsNichtAusgefuehrtCommand::MarkEntry(TKontoeintrag* entry) { entry->ZurueckZumAuftrag(); }

// ---- booked

void TMarkAsGebuchtCommand::InitMarkAsGebuchtCommand(int16_t command, TView* view) {
    // No confirmation alert: the booking dialog takes its place, and cancelling it ends the
    // command before any entry is marked.
    InitMarkAsCommand(command, -1, view);
    fSingleEntry = false;
    fBookingDate = 0;
    fValueDate = 0;
    fAmount = 0;
    fCurrency = kWaehrungEUR;
}

bool TMarkAsGebuchtCommand::AcceptsEntry(TKontoeintrag* entry) {
    // The owner test comes last because it has to read another entry; the first two look at this
    // entry alone.
    return entry->IsPendingEntry() && !eintragsbefehl::IstSaldoArt(entry->GetKind()) && !OwnerHatArt(entry, kArtSammelauftrag);
}

void TMarkAsGebuchtCommand::BeforeMarking() { AskBookingDetails(); }

void TMarkAsGebuchtCommand::AskBookingDetails() {
    fSingleEntry = fEntries.size() == 1;
    BuchungsAngaben values;
    values.single = fSingleEntry;
    if (fSingleEntry) {
        TKontoeintrag* entry = fEntries.front();
        values.bookingDate = entry->GetGebuchtDatum() != 0 ? entry->GetGebuchtDatum() : entry->GetBuchungsdatum();
        values.valueDate = entry->GetValutaDatum();
        // A missing value date is reckoned from the proposed booking date with the account's
        // figure for ValutaArtVon(entry). Without an account it stays 0.
        if (values.valueDate == 0) {
            if (TEigenkonto* account = entry->GetEigenkonto())
                values.valueDate =
                    AddToDate(account->GetTageW(ValutaArtVon(entry)), 0, 0, values.bookingDate, true);
        }
        values.currency = entry->GetWaehrung();
        values.amount = entry->GetBetrag(values.currency);
        const int16_t kind = entry->GetKind();
        values.lockAmount = kind == kArtUmsatz || kind == kArtSammelauftrag || eintragsbefehl::IstSaldoArt(kind);
    } else {
        // Several entries share today's date as the proposal; the amount stays 0, and MarkEntry
        // does not use it for them.
        values.bookingDate = Today();
        values.valueDate = Today();
    }
    const bool ok = gMaFragen.booking ? gMaFragen.booking(values, FensterVon(fView))
                                    : MaProgrammBuchung(values, FensterVon(fView));
    // Failure does not return, so a cancelled dialog leaves DoIt before the bulk update starts.
    if (!ok)
        Failure(0, eintragsbefehl::kStillerAbbruch);
    fBookingDate = values.bookingDate;
    fValueDate = values.valueDate;
    fAmount = values.amount;
    fCurrency = values.currency;
}

void TMarkAsGebuchtCommand::MarkEntry(TKontoeintrag* entry) {
    // The amount and the booking are one change of the stored record.
    TEintragSpeicherScope scope;
    MerkeEintragZustand(entry);
    // The image must be taken before the amount and the dates change, since it hands Save the
    // record as it was.
    SicherungsBild image(entry);
    if (fSingleEntry)
        entry->SetBetragInWaehrung(fCurrency, fAmount);
    entry->WandleInEinzelauftragMitMitgliedern(false, fBookingDate, fValueDate);
    entry->Save(image.Get(), 0);
    // Reached once the change and the save have both gone through; a failure before it leaves the
    // scope uncommitted.
    scope.Commit();
}

void InitUMarkAsCommand() {
    RegisterEintragsBefehl("TMarkAsNichtAusgefuehrtCommand", &MacheNichtAusgefuehrt);
    RegisterEintragsBefehl("TMarkAsGebuchtCommand", &MacheGebucht);
}
