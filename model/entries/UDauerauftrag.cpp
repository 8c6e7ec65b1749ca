// Repeating orders: a due execution becomes a single order of its own and a
// continuing order carries the schedule on; collective orders pass a bank
// booking or the removal from a statement to their members.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "UEigenkonto.h"
#include "UEintragDienste.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UTurnus.h"

namespace {

// Both helpers may be null, and the methods that use them then return without changing the entry.
// They are held as plain pointers and not deleted here, so whoever sets one has to keep it alive.
ZweckRenderer* gZweckRenderer = nullptr;
AbgleichHelfer* gAbgleichHelfer = nullptr;

// The run of due executions: the entry that started it and its counter
// entry (with one use), whose split lines the continuing orders' counter
// entries take over.
TKontoeintrag* gLaufEintrag = nullptr;
TKontoeintrag* gLaufGegenbuchung = nullptr;

// Ends the run just for the entry that started it. Continuing orders split off during the run come
// through here as well and must leave the shared counter entry alone. The global is cleared before
// the release, so code running during the release cannot find the old pointer.
void BeendeLauf(TKontoeintrag* entry) {
    if (gLaufEintrag != entry)
        return;
    gLaufEintrag = nullptr;
    if (TKontoeintrag* counter = gLaufGegenbuchung) {
        gLaufGegenbuchung = nullptr;
        ReleaseEntity(counter);
    }
}

// Each member gets the step; every member's editor is closed before the
// first one changes.
template <typename Step>
void FuerAlleMitglieder(TKontoeintrag& collective, Step step) {
    const std::vector<TKontoeintrag*> members = NimmMitglieder(collective.GetSammlerMitglieder());
    bool editorsClosed = false;
    JedesUndGibFrei(members, [&](TKontoeintrag* member) {
        // The closing happens inside the first callback, ahead of its step; without members
        // nothing is closed.
        if (!editorsClosed) {
            for (TKontoeintrag* each : members)
                if (each->HasEditView())
                    each->CloseEditView(false);
            editorsClosed = true;
        }
        step(member);
    });
}

// Carries the two dates through the untyped context pointer of ModifyStoredRecord, whose callback
// captures nothing.
struct EinzelauftragDaten {
    DMYLong booked;
    DMYLong value;
};

} // namespace

void SetZweckRenderer(ZweckRenderer* renderer) { gZweckRenderer = renderer; }
ZweckRenderer* GetZweckRenderer() { return gZweckRenderer; }
void SetAbgleichHelfer(AbgleichHelfer* helper) { gAbgleichHelfer = helper; }
AbgleichHelfer* GetAbgleichHelfer() { return gAbgleichHelfer; }

// SpalteAusfuehrungAb hands over a reference to the continuing order, or null if nothing was split
// off; it is not needed here and is released at once.
void TKontoeintrag::CreateDueInstances(bool store, DMYLong date) {
    if (TKontoeintrag* continuing = SpalteAusfuehrungAb(store, date))
        ReleaseEntity(continuing);
}

// Moves the target's dates to a new execution date. The target may be this entry itself, as when
// missed executions are dropped, so the loop has to finish before fBuchungsdatum is overwritten:
// it is the base from which each shift is measured.
void TKontoeintrag::UebertrageDaten(TKontoeintrag* target, DMYLong date) {
    TKontoeintrag& t = *target;
    static constexpr DMYLong TKontoeintrag::*kVerschobene[] = {
        &TKontoeintrag::fAusgefuehrtDatum, &TKontoeintrag::fSkontoDatum, &TKontoeintrag::fGebuchtDatum,
        &TKontoeintrag::fValutaDatum};
    // A date of 0 counts as unset in the target and stays 0 instead of turning into a real date.
    for (DMYLong TKontoeintrag::*field : kVerschobene)
        if (t.*field != 0)
            t.*field = VerschiebeDatum(date, this->*field, fBuchungsdatum);
    if (IsTerminAuftragsart(fAuftragsart)) {
        // Lead time in days when there is no own account to ask; a negative answer from the
        // account is raised to 0 below. The given date becomes the execution date and the booking
        // date lies before it by that lead.
        int32_t minimum = 1;
        if (TEigenkonto* own = t.GetEigenkonto()) {
            int32_t maximum = 0;
            own->GetVorlaufzeiten(t.fEintragsart, t.fStatus, t.fAuftragsart, t.fSequenzTyp, minimum, maximum);
        }
        t.fBuchungsdatum = DatumVorTagen(std::max(minimum, 0), t.fEintragsart == 11, date);
        t.fAusfuehrungsdatum = date;
    } else {
        t.fBuchungsdatum = date;
    }
}

// One due step in one store scope: the single order, the continuing order
// (whose insert runs the next step) and their records stand or fall
// together.
TKontoeintrag* TKontoeintrag::SpalteAusfuehrungAb(bool store, DMYLong date) {
    const bool beiDerBank =
        !IsKontobuchEintrag() && IsAuftrag() && fStatus == 4 && IsDauerAuftragsart(fAuftragsart);
    // Leaves before the scope and the run are opened, so an entry that is not due stays untouched.
    // A booking date equal to the given date counts as due.
    if (IsVerknuepfteGegenbuchung() || fIstVorlage || !fWiederholung || fAnzahlAusfuehrungen <= 0 ||
        fBuchungsdatum > date || beiDerBank)
        return nullptr;
    TEintragSpeicherScope scope;
    MerkeEintragZustand(this);
    // Taken before the first change, because Save below receives it as the earlier state.
    SicherungsBild image(this);
    // Inserting a continuing order can come back here for the next step. The run is then already
    // open, so the counter entry of the first order stays the source of the split lines.
    if (!gLaufEintrag) {
        gLaufEintrag = this;
        gLaufGegenbuchung = GetGegenbuchung();
    }
    TKontoeintrag* continuing = nullptr;
    try {
        const DMYLong today = Today();
        const DMYLong limit = AddPeriodToDate(0, -1, -1, date);
        DMYLong last = 0;
        int16_t n = ZaehleAusfuehrungen(last, limit);
        if (n > 0) {
            // At least one execution has to remain for this entry: with 3 planned and 3 counted, n
            // becomes 2 and the third is still carried out.
            if (n == fAnzahlAusfuehrungen)
                --n;
            ZeigeEintragAlert(kAusfuehrungenVerworfenAlert, std::to_string(n));
            ReduziereAusfuehrungen(n);
            UebertrageDaten(this, last);
        }
        // This entry takes one execution and the continuing order the rest, so 5 become 1 and 4.
        // With just one left no continuing order is made and the method returns null.
        if (fAnzahlAusfuehrungen > 1) {
            continuing = NewKontoeintrag(GetTypeCode(), 0, fEintragsart);
            continuing->CopyFrom(this);
            // The new entry must not share the owner list or counter entry of its source; both
            // links are cut before it is prepared and inserted.
            continuing->SetOwnerList(nullptr);
            continuing->SetGegenbuchung(nullptr);
            continuing->PrepareNew();
            continuing->ReduziereAusfuehrungen(1);
            continuing->fErfassungsdatum = today;
            if (continuing->fKontobuchDatum != 0)
                continuing->fKontobuchDatum = today;
            if (continuing->fEintragsart == 11)
                continuing->SetSequenzTyp(2);
            DMYLong next = 0;
            // The next date is worked out from this entry's schedule, which is still intact here
            // and is reset further down.
            NaechsteAusfuehrung(next, continuing->GetDatumNachAuftragsart());
            UebertrageDaten(continuing, next);
            // Has to follow the date change, since the text is rendered for the order's current
            // date.
            continuing->AktualisierePlatzhalter();
            KopiereKategorieSplits(continuing);
            KopiereMeldesaetze(continuing);
            continuing->Insert(0);
            // GetGegenbuchung gives a reference that must be released on both paths, hence the
            // inner handler. It rethrows, so the outer one still releases the continuing order.
            if (TKontoeintrag* counter = continuing->GetGegenbuchung()) {
                try {
                    if (gLaufGegenbuchung)
                        gLaufGegenbuchung->KopiereKategorieSplits(counter);
                } catch (...) {
                    ReleaseEntity(counter);
                    throw;
                }
                ReleaseEntity(counter);
            }
            fLetzteAusfuehrungID = continuing->GetID();
        }
        // The reduction to a single order comes last: the copy and the next date above need the
        // repeating kind, the count and the schedule.
        fAuftragsart = DauerAuftragsartToBase(fAuftragsart);
        fAnzahlAusfuehrungen = 1;
        fWiederholung = false;
        fTurnusCode = 1;
        AktualisierePlatzhalter();
        if (IsTerminAuftragsart(fAuftragsart)) {
            fAusfuehrungsdatum = NaechsterBankarbeitstag(fAusfuehrungsdatum);
            fLetzteAusfuehrung = fAusfuehrungsdatum;
        } else {
            fAusfuehrungsdatum = fBuchungsdatum;
            fLetzteAusfuehrung = fBuchungsdatum;
        }
        // Without store the changes to this entry stay in memory and the caller has to save them;
        // a continuing order has been inserted either way.
        if (store)
            Save(image.Get(), 0);
        scope.Commit();
    } catch (...) {
        // The scope is left without Commit, and the reference that would have gone to the caller
        // is given back here.
        if (continuing)
            ReleaseEntity(continuing);
        BeendeLauf(this);
        throw;
    }
    BeendeLauf(this);
    return continuing;
}

void TKontoeintrag::WandleInEinzelauftragMitMitgliedern(bool store, DMYLong booked, DMYLong value) {
    // Members come first and are stored even if store is false for the collective order itself;
    // the call recurses, so a member of kind 16 passes the step on to its own members.
    if (fEintragsart == 16)
        FuerAlleMitglieder(*this, [=](TKontoeintrag* member) {
            member->WandleInEinzelauftragMitMitgliedern(true, booked, value);
        });
    // The entry's own booking date as limit makes the due test hold, so a schedule is split off
    // even if that date is still ahead. The conversion afterwards saves this entry, hence false.
    CreateDueInstances(false, fBuchungsdatum);
    EinzelauftragDaten dates{booked, value};
    if (store) {
        MerkeEintragZustand(this);
        // The callback receives the address of a local variable, which is valid only until this
        // method returns.
        ModifyStoredRecord(
            [](TKontoeintrag* entry, void* context) {
                auto* d = static_cast<EinzelauftragDaten*>(context);
                entry->WandleInEinzelauftrag(d->booked, d->value);
            },
            &dates);
    } else {
        WandleInEinzelauftrag(booked, value);
    }
}

void TKontoeintrag::LoeseVomKontoauszugMitMitgliedern() {
    if (fEintragsart == 16)
        FuerAlleMitglieder(*this, [](TKontoeintrag* member) { member->LoeseVomKontoauszugMitMitgliedern(); });
    MerkeEintragZustand(this);
    ModifyStoredRecord([](TKontoeintrag* entry, void*) { entry->LoeseVomKontoauszug(); }, nullptr);
}

void TKontoeintrag::AktualisierePlatzhalter() {
    ZweckRenderer* renderer = GetZweckRenderer();
    if (!renderer)
        return;
    // Render may change the runs, so it works on a copy; if it throws, text and runs both keep
    // their old state. They are stored together because the positions belong to the rendered text.
    TPlatzhalterListe runs = fVerwendungszweckPlatzhalter;
    std::string text = renderer->Render(fVerwendungszweck, runs, GetDatumNachAuftragsart());
    fVerwendungszweck = text.substr(0, kTextLength);
    fVerwendungszweckPlatzhalter = runs;
}

std::string TKontoeintrag::GetVerwendungszweckFuerDatum(DMYLong date) {
    ZweckRenderer* renderer = GetZweckRenderer();
    if (!renderer)
        return fVerwendungszweck;
    // The changed runs are dropped here, so asking for the text of another date leaves the entry
    // as it is.
    TPlatzhalterListe runs = fVerwendungszweckPlatzhalter;
    return renderer->Render(fVerwendungszweck, runs, date).substr(0, kTextLength);
}

// Learns which parts of the purpose text vary by period. It walks back to the latest booked
// predecessor b1, looks for b2 one window earlier, has the helper compare their texts with this
// one, and stores up to two placeholder runs. Without enough matching bookings it returns with the
// entry unchanged.
void TKontoeintrag::AutoReconcile() {
    AbgleichHelfer* h = GetAbgleichHelfer();
    int16_t periodKind = 0;
    if (!h || !h->GetPeriodenArt(fTurnusCode, periodKind))
        return;
    TEigenkonto* own = GetEigenkonto();
    if (!own)
        return;
    h->SetEigenkonto(own->GetID());
    TKontoeintrag* b1 = nullptr;
    TKontoeintrag* b2 = nullptr;
    // Sets both pointers to null after the release, so a second call does nothing.
    auto release = [&] {
        if (b2)
            ReleaseEntity(b2);
        if (b1)
            ReleaseEntity(b1);
        b1 = b2 = nullptr;
    };
    try {
        TKontoeintrag* cur = this;
        bool found = false;
        // Follows the chain backwards window by window past entries not yet booked, at most 100
        // steps. Each predecessor is released once the search from it is done, except this entry,
        // whose reference belongs to the caller. An empty search also ends the loop as found and
        // is caught by the null test on b1.
        for (int step = 0; step < 100; ++step) {
            DMYLong low = 0;
            DMYLong high = 0;
            h->GetDatumsfenster(periodKind, -1, cur->GetErwartetesBuchungsdatum(), low, high);
            TKontoeintrag* previous = cur;
            cur = h->Suche(2, cur, low, high);
            if (previous != this)
                ReleaseEntity(previous);
            if (!cur || cur->IsGebucht()) {
                found = true;
                break;
            }
        }
        if (!found) {
            if (cur && cur != this)
                ReleaseEntity(cur);
            return;
        }
        b1 = cur;
        if (!b1 || b1->HasRecurringMark()) {
            release();
            return;
        }
        DMYLong low = 0;
        DMYLong high = 0;
        h->GetDatumsfenster(periodKind, -1, b1->fGebuchtDatum, low, high);
        b2 = h->Suche(1, b1, low, high);
        if (!b2 || b2->HasRecurringMark()) {
            release();
            return;
        }
        // The date the text was written for: one period before the next
        // execution, not the window's first day.
        const DMYLong p = h->GetErwartetesDatum(periodKind, -1, fAusfuehrungsdatum);
        // A b1 booked on that very date must carry the same text as this entry, otherwise the
        // comparison has no basis. If it does, it adds nothing new and is dropped, and b2 alone is
        // compared.
        if (b1->fGebuchtDatum == p) {
            if (b1->fVerwendungszweck != fVerwendungszweck) {
                release();
                return;
            }
            ReleaseEntity(b1);
            b1 = nullptr;
        }
        std::string text = fVerwendungszweck;
        TPlatzhalterListe runs{};
        if (!h->VergleicheZweck(text, b1, b2, fTurnusCode, p, runs.Eintraege[0])) {
            release();
            return;
        }
        runs.Anzahl = 1;
        const TPlatzhalter& first = runs.Eintraege[0];
        // Masks the first run in the local copy so that the second comparison does not meet the
        // same characters again: position 8 with length 2 blanks indexes 8 and 9. The bounds stop
        // the loop at a negative position or at the end of the text.
        for (int i = first.Position; i < first.Position + first.Laenge && i >= 0 && i < int(text.size()); ++i)
            text[static_cast<size_t>(i)] = '*';
        // A second run is optional; without it the count stays 1 and the first run is still saved.
        if (h->VergleicheZweck(text, b1, b2, fTurnusCode, p, runs.Eintraege[1]))
            runs.Anzahl = 2;
        SicherungsBild image(this);
        fVerwendungszweckPlatzhalter = runs;
        AktualisierePlatzhalter();
        Save(image.Get(), 0);
    } catch (...) {
        release();
        throw;
    }
    release();
}
