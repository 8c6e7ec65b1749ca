#include "UKontoeintragListen.h"

#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UZugangRecord.h"

MA_DEFINE_CLASS(TSubRangeKontoeintragKartei, TSubRangeEntityList)
MA_DEFINE_CLASS(TSammlerList, TSubEntityList)

namespace {

// Offsets of the key fields in the entry record image.
constexpr int32_t kKeyKontoOffset = 16;
constexpr int32_t kKeySammlerOffset = 20;
constexpr int32_t kKeyPositionOffset = 24;
constexpr int32_t kKeyBuchungsdatumOffset = 528;

int16_t EintragFileFor(uint32_t typeCode) {
    return typeCode == kKontobuchEintragType ? kKontobuchEintragFile : kKontoeintragFile;
}

TEntity* NewListedKontoeintrag(uint32_t typeCode) {
    return NewKontoeintrag(typeCode, 0, kArtUeberweisung);
}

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
    entry->Retain();
    walk->found = entry;
    return false;
}

} // namespace

void MakeBuchungsdatumKey(uint8_t* image, int32_t date) { PutRecordInt32(image, kKeyBuchungsdatumOffset, date); }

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

TKontoeintrag* TSubRangeKontoeintragKartei::FirstEintragThat(EintragTest test, void* context) {
    if (!gCurrentDatabase)
        return nullptr;
    FirstThatWalk search{test, context, nullptr};
    TLoadWalkContext walk{this, true, nullptr, &TestEintragInWalk, &search};
    try {
        WalkRange(fKeyFileNo, 0, true, true, &LoadEntityFromRecord, &walk);
    } catch (...) {
        if (search.found)
            ReleaseEntity(search.found);
        throw;
    }
    return search.found;
}

// ---- members of a collective entry

void TSammlerList::InitSammlerList(uint32_t typeCode, int32_t collectorID) {
    fSammlerID = collectorID;
    const int16_t file = EintragFileFor(typeCode);
    InitSubEntityList(typeCode, nullptr, true, true, false, file, file,
                      TKeySpec{kKontoeintragKeySammler, 4, kKontoeintragRecordLength, true});
}

void TSammlerList::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKontoeintragRecordLength);
    FailNil(fKeyRecord);
    PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), kKeySammlerOffset, fSammlerID);
}

TEntity* TSammlerList::NewEntity() { return NewListedKontoeintrag(fTypeCode); }
