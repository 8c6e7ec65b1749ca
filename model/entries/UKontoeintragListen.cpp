/*
 * Loads, filters and sorts lists of account entries and templates from the record files. A list is
 * set up with a type code, from which file and record length follow, and with a key; walks then
 * turn the records in its key range into entities made by NewEntity. Key images are raw record
 * images, filled at fixed byte offsets. Where a list filters, changes pass its AcceptsEntity
 * before the framework base sees them, and a refused entity is detached from the list. The ID list
 * can also reload itself inside a saved view, during which its own view is unhooked and the saved
 * view does the filtering.
 */
#include "UKontoeintragListen.h"

#include <cmath>
#include <cstring>

#include "UAnimatedIconView.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "USystemGlue.h"
#include "UTickClock.h"
#include "UVorlageKontoeintrag.h"
#include "UWaehrungCode.h"
#include "UZugangRecord.h"

MA_DEFINE_CLASS(TSubRangeKontoeintragKartei, TSubRangeEntityList)
MA_DEFINE_CLASS(TSammlerList, TSubEntityList)
MA_DEFINE_CLASS(TSubRangeIDKontoeintragKartei, TSubRangeIDReferenceList)
MA_DEFINE_CLASS(TSubKontoeintragKartei, TSubEntityList)
MA_DEFINE_CLASS(TVorlageChooserKartei, TSubKontoeintragKartei)
MA_DEFINE_CLASS(TVorlageInMenueKartei, TSubKontoeintragKartei)
MA_DEFINE_CLASS(TVorlageKartei, TEntityList)

namespace {

// Offsets of the key fields in the entry record image.
constexpr int32_t kKeyKontoOffset = 16;
constexpr int32_t kKeySammlerOffset = 20;
constexpr int32_t kKeyPositionOffset = 24;
constexpr int32_t kKeyBuchungsdatumOffset = 528;
constexpr int32_t kKeyFlagsOffset = 560;

// Knows two files only, so a template type would get the plain entry file here;
// EintragsdateiFuerTyp has all three. A range list comes to the template file by SetEntryFileKind,
// which changes file, type and record length together.
int16_t EintragFileFor(uint32_t typeCode) {
    return typeCode == kKontobuchEintragType ? kKontobuchEintragFile : kKontoeintragFile;
}

TEntity* NewListedKontoeintrag(uint32_t typeCode) {
    // A list switched to the template file holds templates: a plain entry
    // there would be stored in the entry's layout and read back as
    // another record.
    if (typeCode == kVorlageKontoeintragType) {
        TVorlageKontoeintrag* templ = NewVorlageKontoeintrag(kArtUeberweisung);
        if (!templ)
            Failure(-108, 0);
        return templ;
    }
    return NewKontoeintrag(typeCode, 0, kArtUeberweisung);
}

// Carries the caller's test and its context through the walk's single context pointer and brings
// the hit back in found, which stays null when nothing passes.
struct FirstThatWalk {
    TSubRangeKontoeintragKartei::EintragTest test;
    void* context;
    TKontoeintrag* found;
};

// Ends the walk at the first entry that passes, keeping a use of it.
bool TestEintragInWalk(TEntity* entity, void* context) {
    auto* walk = static_cast<FirstThatWalk*>(context);
    auto* entry = static_cast<TKontoeintrag*>(entity);
    if (!walk->test(entry, walk->context))
        return true;
    // The use taken here passes to the caller of FirstEintragThat together with the pointer, so it
    // must be released there.
    entry->Retain();
    walk->found = entry;
    return false;
}

} // namespace

// Touches only the four bytes from 528 on; whatever else the key in use covers has to be in the
// image already.
void MakeBuchungsdatumKey(uint8_t* image, int32_t date) { PutRecordInt32(image, kKeyBuchungsdatumOffset, date); }

void MakeFlagsBuchungsdatumKey(uint8_t* image, uint16_t flags, int32_t date) {
    // The cast is only for the signature of PutRecordInt16; the bit pattern stays, so flags 0x8000
    // are stored as -32768 with the same two bytes.
    PutRecordInt16(image, kKeyFlagsOffset, static_cast<int16_t>(flags));
    PutRecordInt32(image, kKeyBuchungsdatumOffset, date);
}

// Fills the fields of a key over account, collector, date and position. The record does not hold
// them in that order: position lies at 24, right behind the collector, while the date lies at 528.
void MakeKontoSammlerDatumKey(uint8_t* image, int32_t accountID, int32_t collectorID, int32_t date,
                              int32_t position) {
    PutRecordInt32(image, kKeyKontoOffset, accountID);
    PutRecordInt32(image, kKeySammlerOffset, collectorID);
    PutRecordInt32(image, kKeyBuchungsdatumOffset, date);
    PutRecordInt32(image, kKeyPositionOffset, position);
}

// ---- key ranges

void TSubRangeKontoeintragKartei::InitSubRangeKontoeintragKartei(uint32_t typeCode, int16_t keyNumber,
                                                                  int16_t keyLength) {
    const int16_t file = EintragFileFor(typeCode);
    // The key number and length come from the caller, so one class serves several indexes; bounds
    // given to SetBereich must fill the fields of the index chosen here.
    InitSubRangeEntityList(typeCode, nullptr, true, true, false, file, file,
                           TKeySpec{keyNumber, keyLength, kKontoeintragRecordLength, false});
}

void TSubRangeKontoeintragKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKontoeintragRecordLength);
    FailNil(fKeyRecord);
}

void TSubRangeKontoeintragKartei::NewHighKeyRecord() {
    fHighKeyRecord = NewRecordImage(kKontoeintragRecordLength);
    FailNil(fHighKeyRecord);
}

void TSubRangeKontoeintragKartei::SetBereich(const void* low, const void* high) {
    SetKeyRecord(low);
    SetHighKeyRecord(high);
}

TEntity* TSubRangeKontoeintragKartei::NewEntity() { return NewListedKontoeintrag(fTypeCode); }

void TSubRangeKontoeintragKartei::EachEintrag(EntityProc proc, void* context) {
    LoadEntitiesByKey(0, true, true, true, proc, context);
}

// Returns the first entry in key order that passes the test, with a use the caller must release,
// or null when there is no database or no match.
TKontoeintrag* TSubRangeKontoeintragKartei::FirstEintragThat(EintragTest test, void* context) {
    if (!gCurrentDatabase)
        return nullptr;
    FirstThatWalk search{test, context, nullptr};
    // Two contexts are nested: the walk loads a record into an entity and hands it to
    // TestEintragInWalk, which in turn finds the caller's test in search.
    TLoadWalkContext walk{this, true, nullptr, &TestEintragInWalk, &search};
    try {
        WalkRange(fKeyFileNo, 0, true, true, &LoadEntityFromRecord, &walk);
    } catch (...) {
        // A failure after the hit would lose the use taken in TestEintragInWalk, because the
        // caller never gets the pointer; it is given back before the failure goes on.
        if (search.found)
            ReleaseEntity(search.found);
        throw;
    }
    return search.found;
}

// ---- members of a collective entry

void TSammlerList::InitSammlerList(uint32_t typeCode, int32_t collectorID) {
    // Set ahead of the base initialisation because NewKeyRecord writes this number into the key;
    // set later, a key image made in between would carry the wrong collector.
    fSammlerID = collectorID;
    const int16_t file = EintragFileFor(typeCode);
    InitSubEntityList(typeCode, nullptr, true, true, false, file, file,
                      TKeySpec{kKontoeintragKeySammler, 4, kKontoeintragRecordLength, true});
}

void TSammlerList::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKontoeintragRecordLength);
    FailNil(fKeyRecord);
    // The key is just these four bytes, matching the key length 4 in InitSammlerList, so the list
    // covers the entries that name this collector.
    PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), kKeySammlerOffset, fSammlerID);
}

TEntity* TSammlerList::NewEntity() { return NewListedKontoeintrag(fTypeCode); }

// ---- signed amounts, files and the saved-view editor

namespace {

// Byte offsets in the record image of the kind (two bytes) and the euro amount (an eight-byte
// double, 1090 to 1097). They must follow the stored layout, since the amount search reads records
// without making entities.
constexpr int32_t kListenBildArt = 6;
constexpr int32_t kListenBildBetragEUR = 1090;

// Null until SetEintragsansichtTest installs a test; while it is null, TSubKontoeintragKartei
// takes whatever it is offered.
EintragsansichtTest gEintragsansichtTest = nullptr;

// Whole cents, halves away from zero.
double GanzeCent(double cents) { return std::round(cents); }

// The entity leaves the list without being removed from the store.
void LoeseVonListe(TEntity* entity, TEntityList* list) {
    // An entity that meanwhile belongs to another list keeps that owner.
    if (entity->fOwnerList == list)
        entity->SetOwnerList(nullptr);
}

// After a change the list no longer takes: the rows follow the list's size,
// nothing stays selected and everything is drawn anew.
void ZeigeVerworfeneAenderung(TEntityList* list) {
    if (!list->fListView)
        return;
    list->UpdateViewRowCount();
    list->fListView->SelectNone(true);
    list->fListView->Invalidate();
}

// The list reads the file of the type from now on, with its record length;
// the same type changes nothing.
void SchalteEintragsdatei(TEntityList* list, uint32_t typeCode) {
    // Key number and key length stay as they were; only the record length of the key changes. Key
    // images made before the switch keep their old length, which is why ForEachRangeRecord copies
    // no more than the shorter of the two lengths.
    if (typeCode == list->fTypeCode)
        return;
    list->fTypeCode = typeCode;
    const int16_t file = EintragsdateiFuerTyp(typeCode);
    list->fFileNo = file;
    list->fKeyFileNo = file;
    // The key holds its record length in 16 bits, so a record layout must stay below 32768 bytes.
    list->fKeySpec.recordLength = static_cast<int16_t>(EintragsbildLaenge(typeCode));
}

// True when the list takes the entity; otherwise the entity is let go.
template <typename List>
bool NimmOderLoese(List* list, TEntity* entity) {
    if (list->AcceptsEntity(entity))
        return true;
    LoeseVonListe(entity, list);
    return false;
}

// The change handling of the lists that filter: what the list takes goes
// to the framework of its base; a rejected change leaves the entity
// detached and the view redrawn without selection.
enum class Aenderung { Added, Changed, Removed };

// Base is named explicitly because the callers are the list's own overrides: the qualified call
// goes straight to the base's version, whereas a plain virtual call would come back here without
// end.
template <typename Base, typename List>
void GefilterteAenderung(List* list, Aenderung what, TEntity* entity, int32_t previousIndex, bool flag,
                         bool extend) {
    if (!NimmOderLoese(list, entity)) {
        // Only a rejected change redraws, since the entry may have been visible until then; a
        // rejected addition or removal ends with the detaching alone.
        if (what == Aenderung::Changed)
            ZeigeVerworfeneAenderung(list);
        return;
    }
    switch (what) {
    case Aenderung::Added: list->Base::EntityAdded(entity, flag, extend); break;
    case Aenderung::Changed: list->Base::EntityChanged(entity, previousIndex, flag); break;
    case Aenderung::Removed: list->Base::EntityRemoved(entity, flag); break;
    }
}

// Differs from NewListedKontoeintrag in that the new entity gets its owner list at once, so that
// LoeseVonListe can later recognise it as belonging to this list.
TEntity* NewEintragDesTyps(uint32_t typeCode, TEntityList* owner) {
    if (typeCode == kVorlageKontoeintragType) {
        TVorlageKontoeintrag* templ = NewVorlageKontoeintrag(kArtUeberweisung);
        if (!templ)
            Failure(-108, 0);
        templ->SetOwnerList(owner);
        return templ;
    }
    auto* entry = new TKontoeintrag();
    entry->InitKontoeintrag(typeCode, 0, kArtUeberweisung, owner);
    return entry;
}

// index counts the records seen, starting from 1, and found takes its value at the hit. If the
// third record matches, index runs 1, 2, 3 and found becomes 3; 0 is left to mean no hit.
struct BetragSuche {
    double amount;
    int32_t index;
    int32_t found;
};

bool ZaehleBisBetrag(void* record, int16_t, void* context) {
    auto* search = static_cast<BetragSuche*>(context);
    ++search->index;
    if (!EintragsbildHatBetrag(static_cast<const uint8_t*>(record), search->amount))
        return true;
    search->found = search->index;
    return false;
}

// Holds both stages of an amount visit: the raw record test and the loading of a match.
// walk.context points back to the same object, so it must not be copied or moved while the walk
// runs.
struct BetragBesuch {
    double amount;
    TSubRangeKontoeintragKartei::BetragProc proc;
    void* context;
    TLoadWalkContext walk;
};

bool RufeBetragProc(TEntity* entity, void* context) {
    auto* visit = static_cast<BetragBesuch*>(context);
    return visit->proc(static_cast<TKontoeintrag*>(entity), visit->context);
}

// Tests the amount on the raw record first, so entities are made only for records that match. True
// for the others keeps the walk going.
bool BesucheBeiBetrag(void* record, int16_t keyNumber, void* context) {
    auto* visit = static_cast<BetragBesuch*>(context);
    if (!EintragsbildHatBetrag(static_cast<const uint8_t*>(record), visit->amount))
        return true;
    return LoadEntityFromRecord(record, keyNumber, &visit->walk);
}

// Copied bytewise, so a slot needs no particular alignment.
void PutSlotInt(uint8_t* slot, int32_t value) { std::memcpy(slot, &value, 4); }
void PutSlotDouble(uint8_t* slot, double value) { std::memcpy(slot, &value, 8); }
// Writes a length byte and then the text, cut at kSortTextLimit: "Miete" gives 5 and the five
// letters. The limit must fit the length byte and leave room for it in the slot.
void PutSlotText(uint8_t* slot, const std::string& text) {
    const size_t length = std::min<size_t>(text.size(), kSortTextLimit);
    slot[0] = static_cast<uint8_t>(length);
    std::memcpy(slot + 1, text.data(), length);
}

} // namespace

// The record holds the size of the amount and the kind holds its sign. With 1250 stored and a kind
// of sign -1, a search for -1250 matches and one for 1250 does not. Both sides are rounded to
// whole cents because conversion can leave fractions: 1249.6 stored counts as 1250.
bool EintragsbildHatBetrag(const uint8_t* image, double amount) {
    const double stored = GetRecordDouble(image, kListenBildBetragEUR);
    const int16_t kind = GetRecordInt16(image, kListenBildArt);
    return GanzeCent(stored * VorzeichenFuerArt(kind)) == GanzeCent(amount);
}

// Types other than account book entry and template fall to the plain entry file.
int16_t EintragsdateiFuerTyp(uint32_t typeCode) {
    if (typeCode == kKontobuchEintragType)
        return kKontobuchEintragFile;
    if (typeCode == kVorlageKontoeintragType)
        return kVorlageKontoeintragFile;
    return kKontoeintragFile;
}

int32_t EintragsbildLaenge(uint32_t typeCode) {
    return typeCode == kVorlageKontoeintragType ? kVorlageRecordLength : kKontoeintragRecordLength;
}

// Begins with the view itself and climbs its superviews, so the innermost saved view wins; a null
// view gives null.
TSichtView* FindSichtView(TView* view) {
    for (TView* at = view; at; at = at->fSuperView)
        if (auto* sicht = dynamic_cast<TSichtView*>(at))
            return sicht;
    return nullptr;
}

// Passing null removes the test again.
void SetEintragsansichtTest(EintragsansichtTest test) { gEintragsansichtTest = test; }

// ---- the range list: filter, file kind, amounts

bool TSubRangeKontoeintragKartei::AcceptsEntity(TEntity* entity) {
    // Without a view this list refuses all changes, unlike TSubRangeIDKontoeintragKartei and
    // TSubKontoeintragKartei, which accept them in that case. With a view but no saved view around
    // it, it accepts all.
    if (!fListView)
        return false;
    TSichtView* sicht = FindSichtView(fListView);
    return !sicht || sicht->AcceptsEntity(entity);
}

void TSubRangeKontoeintragKartei::EntityAdded(TEntity* entity, bool reveal, bool extend) {
    GefilterteAenderung<TSubRangeEntityList>(this, Aenderung::Added, entity, 0, reveal, extend);
}

void TSubRangeKontoeintragKartei::EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) {
    GefilterteAenderung<TSubRangeEntityList>(this, Aenderung::Changed, entity, previousIndex, reveal, false);
}

void TSubRangeKontoeintragKartei::EntityRemoved(TEntity* entity, bool flag) {
    GefilterteAenderung<TSubRangeEntityList>(this, Aenderung::Removed, entity, 0, flag, false);
}

void TSubRangeKontoeintragKartei::SetEntryFileKind(uint32_t typeCode) {
    SchalteEintragsdatei(this, typeCode);
}

// Gives the position of the first match within the key range, counted from 1, or 0 for no match or
// no database.
int32_t TSubRangeKontoeintragKartei::FindEntryWithAmount(double amount) {
    if (!gCurrentDatabase)
        return 0;
    BetragSuche search{amount, 0, 0};
    WalkRange(fKeyFileNo, 0, true, true, &ZaehleBisBetrag, &search);
    return search.found;
}

void TSubRangeKontoeintragKartei::ForEachWithAmount(int16_t, BetragProc proc, void* context, double amount) {
    if (!gCurrentDatabase)
        return;
    // A switched list always walks its own file, whichever key is asked.
    BetragBesuch visit{amount, proc, context, {}};
    // Filled in only after visit exists, because the walk context has to carry the address of
    // visit itself.
    visit.walk = TLoadWalkContext{this, true, nullptr, &RufeBetragProc, &visit};
    WalkRange(fKeyFileNo, 0, true, true, &BesucheBeiBetrag, &visit);
}

// ---- sort values of the entry columns

uint8_t KontoeintragSortValueKind(int16_t column) {
    switch (column) {
    case 1: case 2: case 3: case 5: case 21: case 23: case 24: case 25:
    case 30: case 31: case 32: case 33: case 37: case 46: case 47:
    case 103: case 104: case 105: case 106: case 107:
        return kSortKindInteger;
    case 13: case 22: case 28: case 39: case 41:
    case 139: case 140: case 141: case 142: case 143:
        return kSortKindAmount;
    case 14: case 15: case 16: case 17: case 18: case 19: case 20:
    case 36: case 44: case 45: case 51:
        return kSortKindDate;
    default:
        return kSortKindText;
    }
}

namespace {

// The default is not reached through KontoeintragSortValue, which sends only columns of integer
// kind here.
int32_t IntegerColumn(TKontoeintrag* entry, int16_t column) {
    switch (column) {
    case 1: return entry->fEintragsart;
    case 2: return entry->fStatus;
    case 3: return entry->fAuftragsart;
    case 5: return entry->GetEigenBLZNummer();
    case 21: return entry->fSkontoAbsolut;
    case 23: return entry->fWiederholung;
    case 24: return entry->fAnzahlAusfuehrungen;
    case 25: return entry->fTurnusCode;
    case 30: return entry->fPurposeCode;
    case 31: return entry->fGesperrt;
    case 32: return entry->fTAN;
    case 33: return entry->fTANErweiterung;
    case 37: return entry->fPrimanota;
    case 46: return entry->fTerminSammelKennung;
    case 47: return entry->fVonBank;
    case 103: return entry->fIstVorlage;
    case 104: return entry->GetID();
    case 105: return entry->fReserveID;
    case 106: return entry->fSammlerID;
    case 107: return entry->fPosition;
    default: return kNoSortValue;
    }
}

DMYLong DateColumn(TKontoeintrag* entry, int16_t column) {
    switch (column) {
    case 14: return entry->fErfassungsdatum;
    case 15: return entry->fBuchungsdatum;
    case 16: return entry->fAusgefuehrtDatum;
    case 17: return entry->fKontobuchDatum;
    case 18: return entry->fSkontoDatum;
    case 19: return entry->fGebuchtDatum;
    case 20: return entry->fValutaDatum;
    case 36: return entry->fAenderungsdatum;
    case 44: return entry->fAusfuehrungsdatum;
    case 45: return entry->fLetzteAusfuehrung;
    case 51: return entry->GetMandatsdatum();
    default: return 0;
    }
}

// Columns 139 and 140 split the entry's own amount by sign, and 141 and 142 do so for euro. An own
// amount of -1250 gives 0 in 139, 1250 in 140 and -1250 in 143.
double AmountColumn(TKontoeintrag* entry, int16_t column) {
    const WaehrungCode own = entry->GetWaehrung();
    const double signedOwn = entry->GetBetragSigned(own);
    const double signedEUR = entry->GetBetragSigned(kWaehrungEUR);
    switch (column) {
    // Rounded so that amounts differing only in a conversion's fraction of a cent sort as equal.
    case 13: return std::round(entry->GetBetragSigned(kWaehrungDEM));
    case 39: return std::round(signedEUR);
    case 22: return entry->fSaldoDM;
    case 41: return entry->fSaldoEUR;
    // The cheque number shares the eight-byte amount slot and so sorts by number, not as text.
    case 28: return entry->fSchecknummer;
    case 139: return signedOwn > 0 ? signedOwn : 0;
    case 140: return signedOwn < 0 ? -signedOwn : 0;
    case 141: return signedEUR > 0 ? signedEUR : 0;
    case 142: return signedEUR < 0 ? -signedEUR : 0;
    case 143: return signedOwn;
    default: return 0;
    }
}

std::string TextColumn(TKontoeintrag* entry, int16_t column) {
    switch (column) {
    case 6: return entry->GetEigenKontonummer(entry->GetEigenFormat());
    case 7: return entry->GetEigenkontoName();
    case 9: return entry->GetFremdBankcode(entry->GetFremdFormat());
    case 10: return entry->GetFremdKontonummer(entry->GetFremdFormat());
    case 11: return entry->GetFremdkontoName();
    case 12: return entry->fVerwendungszweck;
    case 49: return entry->GetSepaReferenz();
    // Columns without a case of their own sort by the text GetColumnText writes for them, so a new
    // text column needs no change here.
    default: {
        std::string text;
        entry->GetColumnText(column, 0, text);
        return text;
    }
    }
}

} // namespace

void KontoeintragSortValue(TKontoeintrag* entry, int16_t column, uint8_t* slot) {
    // An integer or a short text leaves part of the slot unused; zeroing first gives equal values
    // equal slots. The slot must be kSortSlotSize bytes long.
    std::memset(slot, 0, kSortSlotSize);
    switch (KontoeintragSortValueKind(column)) {
    case kSortKindInteger: PutSlotInt(slot, IntegerColumn(entry, column)); break;
    case kSortKindDate: PutSlotInt(slot, DateColumn(entry, column)); break;
    case kSortKindAmount: PutSlotDouble(slot, AmountColumn(entry, column)); break;
    default: PutSlotText(slot, TextColumn(entry, column)); break;
    }
}

// ---- the result list of a saved view

namespace {

// Thrown to leave the load early: SichtReloadStep returns nothing, so it has no other way to end
// the walk. ReloadInSichtView catches it.
struct SichtReloadStopped {};

struct SichtReload {
    TSubRangeIDKontoeintragKartei* list;
    TSichtView* sicht;
    TAnimatedIconView* icon;
    uint32_t lastDispatch;
    uint32_t lastKeyCheck;
};

// A clock set on the list takes the place of the toolkit's, which lets the reload run on a time of
// the caller's choosing.
uint32_t SichtTicks(TSubRangeIDKontoeintragKartei* list) { return list->fClock ? list->fClock() : ToolkitTicks(); }

void SichtReloadStep(TEntity* entity, void* context) {
    auto* reload = static_cast<SichtReload*>(context);
    TSubRangeIDKontoeintragKartei* list = reload->list;
    // The saved view is asked directly, because the list has no fListView during the reload and
    // its own AcceptsEntity would let everything through.
    if (reload->sicht->AcceptsEntity(entity))
        list->EntityAddedQuietly(entity);
    if (reload->icon)
        reload->icon->Step();
    const uint32_t now = SichtTicks(list);
    // Unsigned subtraction stays right when the tick counter wraps: with lastDispatch 0xFFFFFFFA
    // and now 4 the difference is 10, and the controls get their turn.
    if (now - reload->lastDispatch >= 10) {
        reload->lastDispatch = now;
        if (list->fDispatchControls)
            list->fDispatchControls();
    }
    // The key check has a longer interval of its own. A stop keeps the entries inserted so far.
    if (now - reload->lastKeyCheck >= 60) {
        reload->lastKeyCheck = now;
        if (list->fKeyPending && list->fKeyPending())
            throw SichtReloadStopped{};
    }
}

} // namespace

void TSubRangeIDKontoeintragKartei::InitSubRangeIDKontoeintragKartei(TEntity*) {
    fStopped = false;
    InitSubRangeIDReferenceList(kKontoeintragType, nullptr, false, true, true, kKontoeintragFile, kKontoeintragFile,
                                TKeySpec{kKontoeintragKeyBuchungsdatum, 4, kKontoeintragRecordLength, true});
    auto* sortInfo = new TSortInfoArray();
    sortInfo->InitSortInfoArray();
    // Column 15 is the booking date, as in DateColumn. The kind given here must be the one
    // KontoeintragSortValueKind returns for that column, and the array of sort values below has
    // one place for this one sort column.
    sortInfo->Append(TSortInfo{1, kSortKindDate, 15});
    SetSortInfo(sortInfo);
    fSortValues = NewSortValueArray(1);
}

void TSubRangeIDKontoeintragKartei::NewKeyImage() {
    // The length follows the type at the time of the call, so an image made after SetEntryFileKind
    // fits the new file.
    fKeyImage = NewRecordImage(EintragsbildLaenge(fTypeCode));
    FailNil(fKeyImage);
}

void TSubRangeIDKontoeintragKartei::NewEndKeyImage() {
    fEndKeyImage = NewRecordImage(EintragsbildLaenge(fTypeCode));
    FailNil(fEndKeyImage);
}

TEntity* TSubRangeIDKontoeintragKartei::NewEntity() { return NewEintragDesTyps(fTypeCode, this); }

bool TSubRangeIDKontoeintragKartei::AcceptsEntity(TEntity* entity) {
    // This answer also holds while ReloadInSichtView has taken fListView away.
    if (!fListView)
        return true;
    TSichtView* sicht = FindSichtView(fListView);
    return !sicht || sicht->AcceptsEntity(entity);
}

void TSubRangeIDKontoeintragKartei::EntityAdded(TEntity* entity, bool reveal, bool extend) {
    if (NimmOderLoese(this, entity))
        TSubRangeIDReferenceList::EntityAdded(entity, reveal, extend);
}

void TSubRangeIDKontoeintragKartei::EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) {
    if (AcceptsEntity(entity)) {
        TSubRangeIDReferenceList::EntityChanged(entity, previousIndex, reveal);
        return;
    }
    // An entry that no longer matches leaves the result.
    TSubRangeIDReferenceList::EntityRemoved(entity, false);
    LoeseVonListe(entity, this);
}

void TSubRangeIDKontoeintragKartei::EntityRemoved(TEntity* entity, bool flag) {
    if (NimmOderLoese(this, entity))
        TSubRangeIDReferenceList::EntityRemoved(entity, flag);
}

void TSubRangeIDKontoeintragKartei::SetEntryFileKind(uint32_t typeCode) {
    SchalteEintragsdatei(this, typeCode);
}

// The record handle is known only after a read by a key, so with keyNumber 0, or when no entry has
// the ID, it stays -1. The result may be null.
TEntity* TSubRangeIDKontoeintragKartei::GetEntityByID(int32_t id, int16_t keyNumber, int32_t& recordHandle) {
    recordHandle = -1;
    TKontoeintrag* entry = GetKontoeintragByID(fTypeCode, id);
    if (entry && keyNumber != 0) {
        entry->Read(keyNumber);
        recordHandle = entry->fRecordHandle;
    }
    return entry;
}

uint8_t TSubRangeIDKontoeintragKartei::GetFieldSortType(int16_t field) { return KontoeintragSortValueKind(field); }

void TSubRangeIDKontoeintragKartei::GetSortValue(TEntity* entity, int16_t, const TSortInfo& description,
                                                 uint8_t* slot) {
    // Entities that are not account entries leave the slot untouched.
    if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
        KontoeintragSortValue(entry, description.field, slot);
}

// Visits the records between the two key images without adding anything to the list. One prototype
// entity is refilled for each record, so proc must not keep the pointer or count on its contents
// after it returns.
void TSubRangeIDKontoeintragKartei::ForEachRangeRecord(int16_t keyNumber, EntityProc proc, void* context) {
    FailNil(gCurrentDatabase);
    const int32_t length = EintragsbildLaenge(fTypeCode);
    // Working copies of the exact record length for the current type. An image made before a
    // switch of file may be longer or shorter; the copying below stops at the shorter length, and
    // the remaining bytes stay zero.
    std::vector<uint8_t> low(static_cast<size_t>(length));
    std::vector<uint8_t> high(static_cast<size_t>(length));
    if (fKeyImage)
        std::memcpy(low.data(), fKeyImage, std::min<size_t>(low.size(), size_t(RecordImageLength(fKeyImage))));
    if (fEndKeyImage)
        std::memcpy(high.data(), fEndKeyImage,
                    std::min<size_t>(high.size(), size_t(RecordImageLength(fEndKeyImage))));
    TEntity* prototype = NewEntity();
    if (!prototype)
        Failure(-108, 0);
    struct Walk {
        TEntity* prototype;
        EntityProc proc;
        void* context;
    } walk{prototype, proc, context};
    // It answers true after each record, so proc can end the walk only by a failure, which the
    // catch below passes on once the prototype is freed.
    auto step = [](void* record, int16_t, void* ctx) -> bool {
        auto* w = static_cast<Walk*>(ctx);
        w->prototype->ReadRecord(record);
        w->proc(w->prototype, w->context);
        return true;
    };
    // Changed in a copy, so that walking by another key leaves the list's own key as it is.
    TKeySpec key = fKeySpec;
    key.indexOffset = keyNumber;
    try {
        gCurrentDatabase->EachInRange(low.data(), high.data(), fKeyFileNo, key, 0, true, step, &walk);
    } catch (...) {
        prototype->Free();
        throw;
    }
    prototype->Free();
}

void TSubRangeIDKontoeintragKartei::Refresh() {
    TSichtView* sicht = fListView ? FindSichtView(fListView) : nullptr;
    if (!sicht) {
        TSubRangeIDReferenceList::Refresh();
        return;
    }
    ReloadInSichtView(sicht);
}

// Inserts without the filter and the view handling of EntityAdded; SichtReloadStep has already
// tested the entity.
void TSubRangeIDKontoeintragKartei::EntityAddedQuietly(TEntity* entity) { InsertEntity(entity); }

// Empties the list and loads it again through the saved view's filter. The entry view is unhooked
// for that time, so the list does not update it for single insertions; cleanUp puts it back and
// redraws it once.
void TSubRangeIDKontoeintragKartei::ReloadInSichtView(TSichtView* sicht) {
    TEntityTextGridView* view = fListView;
    fListView = nullptr;
    TAnimatedIconView* icon = nullptr;
    // The icon is optional: without the item or its superview it stays null and the steps skip it.
    // It is placed relative to the item, so an item at 100, 20 puts it at 103, 30.
    if (TView* down = sicht->FindItem(0x444F574E)) { // 'DOWN'
        if (down->fSuperView) {
            icon = new TAnimatedIconView();
            icon->InitAnimatedIconView(down->fSuperView,
                                       VPoint{down->fLocation.h + 3, down->fLocation.v + 10}, VPoint{16, 16}, 0, 0,
                                       15);
        }
    }
    const uint32_t start = SichtTicks(this);
    SichtReload reload{this, sicht, icon, start, start};
    bool stopped = false;
    // Runs after a full load, a stop and a failure alike. The view must be back in fListView
    // before the row count is updated, and fStopped tells afterwards whether the result is only
    // partial.
    auto cleanUp = [&] {
        fListView = view;
        fStopped = stopped;
        if (icon)
            icon->Free();
        UpdateViewRowCount();
        if (view)
            view->Invalidate();
    };
    try {
        // Inside the try as well, so that a failure while clearing also brings the view back.
        ClearContents();
        LoadByKey(0, true, false, &SichtReloadStep, &reload);
    } catch (const SichtReloadStopped&) {
        stopped = true;
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

// ---- lists of one owner by a key prefix

void TSubKontoeintragKartei::InitSubKontoeintragKartei(uint32_t typeCode, TEntity* owner, const TKeySpec& keySpec) {
    fOwner = owner;
    InitSubEntityList(typeCode, nullptr, false, true, true, 0, 0, keySpec);
    // The base is initialised with file number 0 and the real numbers are set only here, so the
    // list must not load before this point.
    fFileNo = EintragsdateiFuerTyp(typeCode);
    fKeyFileNo = fFileNo;
}

void TSubKontoeintragKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(EintragsbildLaenge(fTypeCode));
    FailNil(fKeyRecord);
}

TEntity* TSubKontoeintragKartei::NewEntity() { return NewEintragDesTyps(fTypeCode, this); }

// The installed test can decline to answer by leaving answered false; the entity is then taken.
// Only an answered no refuses it.
bool TSubKontoeintragKartei::AcceptsEntity(TEntity* entity) {
    if (!fListView || !gEintragsansichtTest)
        return true;
    bool answered = false;
    const bool belongs = gEintragsansichtTest(fListView, entity, answered);
    return !answered || belongs;
}

void TSubKontoeintragKartei::EntityAdded(TEntity* entity, bool reveal, bool extend) {
    GefilterteAenderung<TSubEntityList>(this, Aenderung::Added, entity, 0, reveal, extend);
}

void TSubKontoeintragKartei::EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) {
    GefilterteAenderung<TSubEntityList>(this, Aenderung::Changed, entity, previousIndex, reveal, false);
}

void TSubKontoeintragKartei::EntityRemoved(TEntity* entity, bool flag) {
    GefilterteAenderung<TSubEntityList>(this, Aenderung::Removed, entity, 0, flag, false);
}

void TVorlageChooserKartei::InitVorlageChooserKartei(TEntity* owner, int16_t kind) {
    InitSubKontoeintragKartei(kVorlageKontoeintragType, owner, TKeySpec{4, 2, kVorlageRecordLength, true});
    // Makes the key image if the initialisation has not done so, since the kind is written into it
    // next.
    if (!fKeyRecord)
        NewKeyRecord();
    // Offset 6 is the place of the kind, and the key length 2 covers just this field, so the list
    // is limited to templates of the given kind.
    PutRecordInt16(static_cast<uint8_t*>(fKeyRecord), 6, kind);
}

void TVorlageInMenueKartei::InitVorlageInMenueKartei(TEntity* owner) {
    InitSubKontoeintragKartei(kVorlageKontoeintragType, owner, TKeySpec{3, 2, kVorlageRecordLength, true});
    if (!fKeyRecord)
        NewKeyRecord();
    // Written directly as a single byte, so the image must be longer than 1098 bytes; the
    // NewKeyRecord below always takes the template length for it.
    static_cast<uint8_t*>(fKeyRecord)[1098] = 1;
}

void TVorlageInMenueKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kVorlageRecordLength);
    FailNil(fKeyRecord);
}

// ---- all templates

void TVorlageKartei::InitVorlageKartei(TEntity*) {
    InitEntityList(kVorlageKontoeintragType, nullptr, false, true, true, kVorlageKontoeintragFile,
                   kVorlageKontoeintragFile, TKeySpec{2, 32, kVorlageRecordLength, false});
}

// Orders templates by name. If either object is not a template, the base decides.
int16_t TVorlageKartei::Compare(TMAObject* a, TMAObject* b) {
    auto* first = dynamic_cast<TVorlageKontoeintrag*>(a);
    auto* second = dynamic_cast<TVorlageKontoeintrag*>(b);
    if (!first || !second)
        return TEntityList::Compare(a, b);
    const int order = CompareStr255(first->GetName(), second->GetName());
    // Reduced to -1, 0 or 1 before narrowing: a bare cast to 16 bits could turn a result such as
    // 65536 into 0 and make different names equal.
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

TEntity* TVorlageKartei::NewEntity() { return NewEintragDesTyps(kVorlageKontoeintragType, this); }
