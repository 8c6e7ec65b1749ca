// Insert, update and delete of account entries with everything that
// depends on them, each as one unit of the store.
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_set>
#include <vector>

#include "UAuslandExtension.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "USystemGlue.h"
#include "UFremdkonto.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UZugangRecord.h"

namespace {

// What a rollback puts back of an entity: its record image and identity.
struct Gemerkt {
    // Holds a reference taken by MerkeMitBuffer, so the pointer stays good until GemerktFreigeben
    // gives it back.
    TEntity* entity;
    // Owned by this list. Null when the entity gave no record buffer; a rollback then restores
    // only the identity fields below.
    void* buffer;
    uint32_t typeCode;
    int32_t id;
    int16_t newTag;
    int32_t recordHandle;
};

// A notification waiting for the outermost commit. Type code and id are copied when the change is
// reported, so later changes to the entity do not alter what is sent.
struct Aenderung {
    TEntity* entity;
    uint32_t event;
    uint32_t typeCode;
    int32_t id;
};

// Number of scopes alive. At 0 nothing is remembered and notifications go out at once; above 0
// both lists below are in use.
int32_t gScopeTiefe = 0;
// One element per entity, in the order they were first touched; ZustandZurueck walks it backwards.
std::vector<Gemerkt> gGemerkt;
// The entities of gGemerkt (each retained there): a scope around a run over
// thousands of entries asks for each whether it is remembered already.
std::unordered_set<const TEntity*> gGemerktIndex;
// Each element holds its own reference, so an entity reported twice is retained twice and released
// twice.
std::vector<Aenderung> gAenderungen;

// Notify is called whenever there is a messenger; PostUpdate follows only with a current database
// that cannot rebuild.
void Senden(const Aenderung& change) {
    if (!gEntityMessenger)
        return;
    gEntityMessenger->Notify(change.event, change.entity, change.typeCode, change.id);
    if (gCurrentDatabase && !gCurrentDatabase->CanRebuild())
        gEntityMessenger->PostUpdate(change.event, change.typeCode, change.id);
}

// Puts the remembered entities back, last touched first. The type code is set before the image is
// read, because the image was taken under that type. Id, tag and record handle come after it, so
// the remembered values are the ones that stand at the end.
void ZustandZurueck() {
    for (auto it = gGemerkt.rbegin(); it != gGemerkt.rend(); ++it) {
        TEntity* entity = it->entity;
        if (entity->fTypeCode != it->typeCode)
            entity->TEntity::SetTypeCode(it->typeCode);
        if (it->buffer)
            entity->ReadRecord(it->buffer);
        if (entity->fID != it->id)
            entity->SetID(it->id);
        entity->SetNewTag(it->newTag);
        entity->fRecordHandle = it->recordHandle;
    }
}

// Both containers are emptied before the first release, so the loop runs over a local list that
// nothing reached from a release can change.
void GemerktFreigeben() {
    std::vector<Gemerkt> gemerkt;
    gemerkt.swap(gGemerkt);
    gGemerktIndex.clear();
    for (Gemerkt& g : gemerkt) {
        if (g.buffer)
            g.entity->DisposeRecordBuffer(g.buffer);
        ReleaseEntity(g.entity);
    }
}

void AenderungenFreigeben(std::vector<Aenderung>& changes) {
    for (Aenderung& change : changes)
        ReleaseEntity(change.entity);
    changes.clear();
}

// The alert of the entries as the application shows it.
int16_t StandardEintragAlert(int16_t alertId, const std::string& p0) {
    // This alert takes no text; p0 is dropped here.
    if (alertId == kGegenbuchungLoeschenAlert)
        return ShowAlertWithParamText(alertId, nullptr, nullptr);
    return ShowAlertWithStrings(alertId, nullptr, p0, "", "", "");
}

// Never null, since SetEintragAlertProc puts the standard alert in place of a null pointer.
// ZeigeEintragAlert relies on that and calls it unchecked.
EintragAlertProc gEintragAlert = &StandardEintragAlert;

// The question state: ask once in a run, whether one is pending, the answer.
bool gFrageEinmal = false;
// Counts only while gFrageEinmal is set; true means the run has no answer yet.
bool gFrageOffen = true;
bool gFrageAntwort = false;

// The old values of an update, read from the stored image.
struct AlteWerte {
    int16_t kind;
    int32_t sammlerID;
    int32_t eigenkontoID;
    int32_t reserveID;
    double betragDM, betragEUR, saldoDM, saldoEUR;
    WaehrungCode waehrung;
    bool gesperrt;
    DMYLong buchungsdatum, gebuchtDatum, valutaDatum;
};

// Offsets of the record fields an update compares (the record format of
// the entry).
AlteWerte LiesAlteWerte(const void* image) {
    // The fields are read by byte offset through the GetRecord helpers because they are packed:
    // the double at 1090 is followed directly by the currency at 1098 and the next double at 1102,
    // none of them on a multiple of 8.
    const auto* record = static_cast<const uint8_t*>(image);
    AlteWerte old{};
    old.kind = GetRecordInt16(record, 6);
    old.reserveID = GetRecordInt32(record, 16);
    old.sammlerID = GetRecordInt32(record, 20);
    old.eigenkontoID = GetRecordInt32(record, 28);
    old.betragDM = GetRecordDouble(record, 516);
    old.saldoDM = GetRecordDouble(record, 552);
    old.betragEUR = GetRecordDouble(record, 1090);
    old.saldoEUR = GetRecordDouble(record, 1102);
    // The low byte is cleared, so 0x41424320 would become 0x41424300. Update compares the result
    // with GetWaehrung().
    old.waehrung = static_cast<WaehrungCode>(GetRecordInt32(record, 1098)) & 0xFFFFFF00u;
    // Only bit 12 of the flag word counts: 0x9000 gives true, 0x0FFF gives false.
    old.gesperrt = (static_cast<uint16_t>(GetRecordInt16(record, 1002)) & 0x1000) != 0;
    old.buchungsdatum = GetRecordInt32(record, 528);
    old.gebuchtDatum = GetRecordInt32(record, 544);
    old.valutaDatum = GetRecordInt32(record, 548);
    return old;
}

// Any kind not listed counts as positive. Update also compares two kinds by this sign alone, so a
// change from kind 2 to kind 4 is no change of balance there.
int16_t VorzeichenDerArt(int16_t kind) {
    switch (kind) {
    case 2:
    case 4:
    case 8:
    case 9:
    case 10:
        return -1;
    default:
        return 1;
    }
}

// The old contribution in one currency: s × round(amount); for a statement
// round(s × round(amount) − s × round(second amount)).
double AlterBeitrag(const AlteWerte& old, bool dm) {
    // Kind 2 with an amount of 12.50 gives -12.50, kind 1 gives 12.50.
    const double s = VorzeichenDerArt(old.kind);
    const double amount = dm ? old.betragDM : old.betragEUR;
    if (old.kind == 20)
        return 0;
    // Kind 22 has the sign +1, so an amount of 100 and a second amount of 30 give 70.
    if (old.kind == 22)
        return RoundDouble(s * RoundDouble(amount) - s * RoundDouble(dm ? old.saldoDM : old.saldoEUR));
    return s * RoundDouble(amount);
}

// The collective entry of the id and type code corrected by the deltas.
void KorrigiereSammlerVon(uint32_t typeCode, int32_t sammlerID, double dm, double eur) {
    // Id 0 means the entry belongs to no collective. An id for which no entry is found is passed
    // over silently as well.
    if (sammlerID == 0)
        return;
    TKontoeintrag* sammler = GetKontoeintragByID(typeCode, sammlerID);
    if (!sammler)
        return;
    try {
        // Members of one collective come in runs (a statement, an import):
        // the collective is read once for the run's scope. The correction
        // remembers it for a rollback of the running scope.
        KeepForStoreScope(sammler);
        sammler->KorrigiereSammler(dm, eur);
    } catch (...) {
        ReleaseEntity(sammler);
        throw;
    }
    ReleaseEntity(sammler);
}

// Fills only an empty reference, so repeated updates keep the one the entry already has.
void NeueEndToEndReferenz(TKontoeintrag& entry) {
    if (!entry.IsKontobuchEintrag() && entry.IsSepaUeberweisungOrLastschriftEintrag() && entry.fSepaReferenz.empty())
        entry.SetSepaReferenz(entry.MakeDateText());
}

void MandatUebertragen(TKontoeintrag& entry) {
    if (!entry.IsKontobuchEintrag() && entry.fFremdkontoID != 0 && entry.fEintragsart == 11)
        entry.UebertrageMandatAufFremdkonto();
}

} // namespace

// ---- scopes

TEintragSpeicherScope::TEintragSpeicherScope() { ++gScopeTiefe; }

// The depth is lowered first, so the test asks whether another scope is still open. With two
// nested scopes the inner one goes from 2 to 1 and leaves the lists alone; the outer one reaches 0
// and, if not committed, restores the entities.
TEintragSpeicherScope::~TEintragSpeicherScope() {
    --gScopeTiefe;
    if (fCommitted || gScopeTiefe > 0)
        return;
    // The outermost scope ends without commit: its store scope rolls the
    // writes back as it goes, the entities come back here.
    try {
        // An exception leaving a destructor would end the program, so it is caught here. The
        // images are freed only afterwards, because the restore reads from them.
        ZustandZurueck();
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
    }
    GemerktFreigeben();
    AenderungenFreigeben(gAenderungen);
}

// The store commits first: if that throws, fCommitted stays false and the destructor restores the
// entities. The depth still counts this scope, so a value above 1 means an inner scope, which
// leaves images and notifications to the outermost one.
void TEintragSpeicherScope::Commit() {
    fStore.Commit();
    fCommitted = true;
    if (gScopeTiefe > 1)
        return;
    GemerktFreigeben();
    std::vector<Aenderung> changes;
    changes.swap(gAenderungen);
    // The store is already committed here, so a failing notification brings no entity back. The
    // changes not yet sent are dropped with their references and the exception goes on to the
    // caller.
    try {
        for (const Aenderung& change : changes)
            Senden(change);
    } catch (...) {
        AenderungenFreigeben(changes);
        throw;
    }
    AenderungenFreigeben(changes);
}

namespace {

// Takes over the buffer, which may be null, and retains the entity. Callers have already checked
// the index, which keeps each entity in the list once.
void MerkeMitBuffer(TEntity* entity, void* buffer) {
    entity->Retain();
    gGemerkt.push_back({entity, buffer, entity->fTypeCode, entity->fID, entity->fNewTag, entity->fRecordHandle});
    gGemerktIndex.insert(entity);
}

} // namespace

// Like MerkeEintragZustand, but for a caller that already holds an image of the earlier state; the
// entity is not asked to write one. The identity fields still come from the entity as it is now.
void MerkeEintragZustandAusBild(TEntity* entity, const void* image) {
    if (gScopeTiefe == 0 || !entity || !image)
        return;
    if (gGemerktIndex.count(entity) != 0)
        return;
    void* buffer = entity->NewRecordBuffer();
    // The shorter length is copied: with a buffer of 1000 bytes and an image of 1100, only 1000
    // are taken, so neither block is overrun.
    if (buffer)
        std::memcpy(buffer, image,
                    static_cast<size_t>(std::min(RecordImageLength(buffer), RecordImageLength(image))));
    MerkeMitBuffer(entity, buffer);
}

// Must be called before the entity is changed, as it records the state at the time of the call.
// Outside a scope it does nothing.
void MerkeEintragZustand(TEntity* entity) {
    if (gScopeTiefe == 0 || !entity)
        return;
    // The first image wins. A second call in the same outermost scope must not replace it, or a
    // rollback would stop at a state halfway through the run.
    if (gGemerktIndex.count(entity) != 0)
        return;
    void* buffer = entity->NewRecordBuffer();
    if (buffer) {
        // An entry completes itself as it writes its image (a debit takes
        // its counter-party's mandate, the change stamp moves on); the
        // image taken for a rollback must change nothing of that.
        if (auto* entry = dynamic_cast<TKontoeintrag*>(entity)) {
            // Six fields are saved here and written back after WriteRecord. A further field that
            // WriteRecord completes on its own needs the same treatment in both halves.
            const std::string reference = entry->fMandatsreferenz;
            const DMYLong mandateDate = entry->fMandatsdatum;
            const int16_t placeholders = entry->fVerwendungszweckPlatzhalter.Anzahl;
            const int32_t createdBy = entry->fAngelegtVon;
            const int32_t changedBy = entry->fGeaendertVon;
            const DMYLong changed = entry->fAenderungsdatum;
            entry->WriteRecord(buffer);
            entry->fMandatsreferenz = reference;
            entry->fMandatsdatum = mandateDate;
            entry->fVerwendungszweckPlatzhalter.Anzahl = placeholders;
            entry->fAngelegtVon = createdBy;
            entry->fGeaendertVon = changedBy;
            entry->fAenderungsdatum = changed;
        } else {
            entity->WriteRecord(buffer);
        }
    }
    MerkeMitBuffer(entity, buffer);
}

// Outside a scope the change is sent at once. Inside one it waits for the outermost commit and is
// dropped if that never comes, so listeners do not hear of writes that were rolled back.
void SendeEintragAenderung(TEntity* entity, uint32_t event) {
    if (!entity)
        return;
    const Aenderung change{entity, event, entity->GetTypeCode(), entity->GetID()};
    if (gScopeTiefe == 0) {
        Senden(change);
        return;
    }
    entity->Retain();
    gAenderungen.push_back(change);
}

// Uses up the caller's reference, whether the save succeeds or throws.
void SpeichereNeuUndGibFrei(TEntity* entity) {
    try {
        entity->Save(nullptr, 0);
    } catch (...) {
        ReleaseEntity(entity);
        throw;
    }
    ReleaseEntity(entity);
}

// Takes over the list and frees it on both paths. The caller gets one reference per member and
// must release each; after a failure those taken so far are released here.
std::vector<TKontoeintrag*> NimmMitglieder(TSammlerList* members) {
    std::vector<TKontoeintrag*> result;
    try {
        const int32_t count = members->GetSize();
        // A negative size is treated as 0, since the cast would turn it into a huge number. With
        // the room reserved, push_back cannot run out of memory after a member was taken but
        // before it is stored.
        result.reserve(static_cast<size_t>(std::max(count, int32_t{0})));
        // The list counts from 1.
        for (int32_t i = 1; i <= count; ++i) {
            TEntity* member = members->GetEntity(i, 0);
            FailNil(member);
            result.push_back(static_cast<TKontoeintrag*>(member));
        }
    } catch (...) {
        for (TKontoeintrag* member : result)
            ReleaseEntity(member);
        members->Free();
        throw;
    }
    members->Free();
    return result;
}

// An unknown account id is ignored. The reference taken here can be released at once, because a
// queued change holds its own.
void MeldeEigenkontoGeaendert(int32_t eigenkontoID) {
    TEigenkonto* account = GetEigenkontoByID(eigenkontoID);
    if (!account)
        return;
    try {
        SendeEintragAenderung(account, kOwnBalanceChanged);
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
}

// ---- the counter-entry question

void BeginFrageGegenbuchung() {
    // Opens a run in which the user is asked at most once. EndFrageGegenbuchung must close it, or
    // the answer would go on serving later deletions.
    gFrageEinmal = true;
    gFrageOffen = true;
    gFrageAntwort = false;
}

void EndFrageGegenbuchung() {
    gFrageEinmal = false;
    gFrageOffen = true;
    gFrageAntwort = false;
}

// Answer 1 means delete. Outside a run every call asks; in a run over 50 entries the first call
// asks and the others get the same answer.
bool FrageGegenbuchungLoeschen() {
    if (!gFrageEinmal)
        return ZeigeEintragAlert(kGegenbuchungLoeschenAlert, "") == 1;
    if (gFrageOffen) {
        // The question is marked as answered only after the alert returns, so if it throws, the
        // next call asks again.
        gFrageAntwort = ZeigeEintragAlert(kGegenbuchungLoeschenAlert, "") == 1;
        gFrageOffen = false;
    }
    return gFrageAntwort;
}

void SetEintragAlertProc(EintragAlertProc proc) { gEintragAlert = proc ? proc : &StandardEintragAlert; }

int16_t ZeigeEintragAlert(int16_t alertId, const std::string& p0) { return gEintragAlert(alertId, p0); }

// ---- the entry's storage

// Every dependent write comes before the record is added, in one scope
// with it: a failure leaves none of them.
void TKontoeintrag::Insert(int16_t lockMode) {
    TEintragSpeicherScope scope;
    // Remembered before the steps below, which may change the entry, for example by giving it a
    // reference.
    MerkeEintragZustand(this);
    CreateDueInstances(false, Today());
    NeueEndToEndReferenz(*this);
    if (TKontoeintrag* counter = ErzeugeGegenbuchung())
        SpeichereNeuUndGibFrei(counter);
    MandatUebertragen(*this);
    // An entry inside a collective does not report its own account here.
    if (GetTypeCode() == kKontobuchEintragType && fSammlerID == 0)
        MeldeEigenkontoGeaendert(fEigenkontoID);
    SendeEintragAenderung(this, kEntryBalanceChanged);
    if (!IsReadOnly() && fAuslandExtension)
        fAuslandExtension->Insert();
    TOwningEverIdentEntity::Insert(lockMode);
    // A new entry has no earlier contribution, so its full signed amounts go into the collective
    // as the deltas.
    KorrigiereSammlerVon(GetTypeCode(), fSammlerID, GetBetragSigned(kWaehrungDEM), GetBetragSigned(kWaehrungEUR));
    scope.Commit();
}

void TKontoeintrag::Update(void* oldImage, int32_t previousIndex) {
    TEintragSpeicherScope scope;
    MerkeEintragZustand(this);
    // Without an old image there is nothing to compare: both general events are reported, and the
    // corrections of collectives and members are left out.
    if (!oldImage) {
        SendeEintragAenderung(this, kEntryBalanceChanged);
        SendeEintragAenderung(this, kAllOwnBalancesChanged);
    } else {
        const AlteWerte old = LiesAlteWerte(oldImage);
        // Amounts are compared exactly. Account and collective are not part of this test; they are
        // handled on their own below.
        const bool unchanged = fBetragDM == old.betragDM && fBetragEUR == old.betragEUR &&
                               fSaldoDM == old.saldoDM && fSaldoEUR == old.saldoEUR &&
                               GetWaehrung() == old.waehrung &&
                               VorzeichenDerArt(fEintragsart) == VorzeichenDerArt(old.kind) &&
                               fGesperrt == old.gesperrt && fBuchungsdatum == old.buchungsdatum &&
                               fGebuchtDatum == old.gebuchtDatum && fValutaDatum == old.valutaDatum;
        const bool kontobuch = GetTypeCode() == kKontobuchEintragType;
        // False only when the entry was in a collective before and is in one now, be it the same
        // or another; the account is then not reported.
        const bool ohneSammler = old.sammlerID == 0 || fSammlerID == 0;
        if (!unchanged) {
            SendeEintragAenderung(this, kEntryBalanceChanged);
            // Limited to an unchanged account, because a change of account reports both accounts
            // in the next block.
            if (kontobuch && fEigenkontoID == old.eigenkontoID && ohneSammler)
                MeldeEigenkontoGeaendert(fEigenkontoID);
        }
        if (kontobuch && fEigenkontoID != old.eigenkontoID && ohneSammler) {
            MeldeEigenkontoGeaendert(old.eigenkontoID);
            MeldeEigenkontoGeaendert(fEigenkontoID);
        }
        // The collective correction: the old contribution out of the old
        // collective entry when it changed, the difference into the current.
        double dm = 0;
        double eur = 0;
        // Without an old collective the old contribution stays 0, so the current one receives the
        // full new amount.
        if (old.sammlerID != 0) {
            dm = AlterBeitrag(old, true);
            eur = AlterBeitrag(old, false);
        }
        // On a move the old contribution is taken out here and then zeroed. Going from 100 to 130,
        // the old collective gets -100 and the new one +130; without a move the single collective
        // gets +30.
        if (fSammlerID != old.sammlerID && old.sammlerID != 0) {
            KorrigiereSammlerVon(GetTypeCode(), old.sammlerID, -dm, -eur);
            dm = 0;
            eur = 0;
        }
        if (fSammlerID != 0) {
            const double d1 = GetBetragSigned(kWaehrungDEM) - dm;
            const double d2 = GetBetragSigned(kWaehrungEUR) - eur;
            // Differences that round to 0, such as floating-point residue, do not cause a write to
            // the collective.
            if (RoundDouble(d1) != 0 || RoundDouble(d2) != 0)
                KorrigiereSammlerVon(GetTypeCode(), fSammlerID, d1, d2);
        }
        // A collective hands its account on to its members, also when the stored reserve id
        // differs from the current account.
        if (IsSammlerArt() && (fEigenkontoID != old.eigenkontoID || fEigenkontoID != old.reserveID)) {
            TEigenkonto* account = GetEigenkonto();
            JedesUndGibFrei(GetSammlerMitglieder(), [account](TKontoeintrag* member) {
                MerkeEintragZustand(member);
                // The inner lambda captures nothing and receives the account through the pointer
                // argument.
                member->ModifyStoredRecord(
                    [](TKontoeintrag* m, void* a) { m->SetEigenkontoEntity(static_cast<TEigenkonto*>(a)); }, account);
            });
        }
    }
    // From here on the steps run with or without an old image, and before the base class update,
    // so that what they set on this entry is in place for it.
    CreateDueInstances(false, Today());
    AktualisiereGegenbuchung();
    NeueEndToEndReferenz(*this);
    MandatUebertragen(*this);
    if (fAuslandExtension) {
        fAuslandExtension->Update();
        // The entry takes over the id the extension has after its own update.
        fAuslandExtensionID = fAuslandExtension->fEintragID;
    } else if (fAuslandExtensionID != 0) {
        // The entry still names an extension record but no longer has the object. A temporary one
        // is set up with that id just to delete the record, then the id is cleared ahead of the
        // base class update.
        auto* extension = new TAuslandExtension();
        try {
            extension->InitAuslandExtension(fAuslandExtensionID, this);
            extension->Delete();
        } catch (...) {
            extension->Free();
            throw;
        }
        extension->Free();
        fAuslandExtensionID = 0;
    }
    TOwningEverIdentEntity::Update(oldImage, previousIndex);
    scope.Commit();
}

// The counter entry, the collective correction and the members go in the
// same scope as the record: the deletion happens whole or not at all, and
// a failed delete of the extension record fails the deletion too.
void TKontoeintrag::Delete() {
    if (!IsNew())
        CloseEditView(false);
    TEintragSpeicherScope scope;
    MerkeEintragZustand(this);
    if (TKontoeintrag* counter = GetGegenbuchung()) {
        try {
            MerkeEintragZustand(counter);
            counter->CloseEditView(false);
            // Taken before TrenneGegenbuchung changes the counter entry, because the save below
            // needs its earlier state as the old image.
            SicherungsBild image(counter);
            TrenneGegenbuchung(counter, false, false, false);
            // counter->Delete() runs this same method for the counter entry, joining the open
            // scope as an inner one.
            if (FrageGegenbuchungLoeschen())
                counter->Delete();
            else
                counter->Save(image.Get(), 0);
        } catch (...) {
            ReleaseEntity(counter);
            throw;
        }
        ReleaseEntity(counter);
    }
    // Takes out what Insert put in, with the sign turned: a contribution of -50 is corrected by
    // +50. A new entry was never added, so it has nothing to take out.
    if (fSammlerID != 0 && !IsNew())
        KorrigiereSammlerVon(GetTypeCode(), fSammlerID, -GetBetragSigned(kWaehrungDEM),
                             -GetBetragSigned(kWaehrungEUR));
    // Each member's own Delete corrects the collective named by its fSammlerID, so the members go
    // before the collective's record does.
    if (IsSammlerArt())
        JedesUndGibFrei(GetSammlerMitglieder(), [](TKontoeintrag* member) { member->Delete(); });
    if (!IsReadOnly() && !IsNew() && fAuslandExtension)
        fAuslandExtension->Delete();
    TOwningEverIdentEntity::Delete();
    if (GetTypeCode() == kKontobuchEintragType && fSammlerID == 0)
        MeldeEigenkontoGeaendert(fEigenkontoID);
    SendeEintragAenderung(this, kEntryBalanceChanged);
    scope.Commit();
}

// Brings the extension object in line with the id just read: an existing object is pointed at that
// id and read again, a missing one is created.
void TKontoeintrag::AfterRead() {
    TOwningEverIdentEntity::AfterRead();
    if (fAuslandExtensionID != 0) {
        if (fAuslandExtension) {
            fAuslandExtension->fEintragID = fAuslandExtensionID;
        } else {
            auto* extension = new TAuslandExtension();
            // Assigned before it is initialised, so that the entry already holds the object if the
            // next call throws.
            fAuslandExtension = extension;
            extension->InitAuslandExtension(fAuslandExtensionID, this);
        }
        fAuslandExtension->Read();
    } else if (fAuslandExtension) {
        // The id is 0 after reading, so an object left from an earlier state is dropped.
        FreeAuslandExtension();
    }
}

void TKontoeintrag::PrepareCopy(TEntity* original) {
    TOwningEverIdentEntity::PrepareCopy(original);
    // The copy starts without a counter entry of its own.
    SetGegenbuchung(nullptr);
    fGegenbuchungAutomatisch = true;
    // For kind 22 the second amount becomes the amount: 100 with a second amount of 30 gives a
    // copy with 30. Kinds 16 and 17 start at 0.
    if (fEintragsart == 22) {
        fBetragDM = fSaldoDM;
        fBetragEUR = fSaldoEUR;
    } else if (fEintragsart == 16 || fEintragsart == 17) {
        fBetragDM = 0;
        fBetragEUR = 0;
    }
    fTAN = -1;
    fTANErweiterung = -1;
    if (auto* source = dynamic_cast<TKontoeintrag*>(original)) {
        source->KopiereKategorieSplits(this);
        source->KopiereMeldesaetze(this);
    }
    // Unlike NeueEndToEndReferenz this replaces a reference that is already filled, so the copy
    // does not keep the one of its original.
    if (!IsKontobuchEintrag() && IsSepaUeberweisungOrLastschriftEintrag())
        SetSepaReferenz(MakeDateText());
}

// Data the counter-party account already holds is never overwritten.
bool TKontoeintrag::UebertrageMandatAufFremdkonto() {
    // Null both when there is no account and when it is of another type; nothing is transferred
    // then.
    auto* account = dynamic_cast<TFremdkonto*>(GetFremdkonto());
    if (!account)
        return false;
    bool changed = false;
    MerkeEintragZustand(account);
    // Reference and date are checked separately, so an account that has one can still receive the
    // other. The reference is cut to kMandatsIDLength.
    if (account->fMandatsID.empty() && !fMandatsreferenz.empty()) {
        account->fMandatsID = fMandatsreferenz.substr(0, kMandatsIDLength);
        changed = true;
    }
    if (account->fMandatsDatum == 0 && fMandatsdatum != 0) {
        account->fMandatsDatum = fMandatsdatum;
        changed = true;
    }
    // The account is written only if one of the two fields was filled.
    if (changed)
        account->Save(nullptr, 0);
    return changed;
}
