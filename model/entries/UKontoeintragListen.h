// Lists of account entries over the keys of the entry files: the members
// of a collective entry (key 2, the collective id) and a key range of one
// file (key 12: own account, collective id, booking date, position), each
// delivering entries through the entity register. The entry views build
// their lists on these.
#pragma once

#include <cstdint>

#include "UEntity.h"

class TKontoeintrag;

// Key 12 of the entry files: own account, collective id, booking date and
// position; its first 12 bytes leave the position out.
inline constexpr int16_t kKontoeintragKeyKontoSammlerDatum = 12;
inline constexpr int16_t kKontoeintragKeyKontoArtDatum = 4;
inline constexpr int16_t kKontoeintragKeySammler = 2;
// Key 10 of the entry files: the booking date alone. In the file of the
// orders kept outside the account books it orders the orders waiting for
// execution by the day they are due.
inline constexpr int16_t kKontoeintragKeyBuchungsdatum = 10;

// The entries of one file whose key lies between a low and a high bound.
class TSubRangeKontoeintragKartei : public TSubRangeEntityList {
    MA_DECLARE_CLASS(TSubRangeKontoeintragKartei)
public:
    using EintragTest = bool (*)(TKontoeintrag* entry, void* context);

    // The entries of the type code ("KONT" or "KNTA") by a key of the
    // entry files and the length of the key the bounds fill.
    virtual void InitSubRangeKontoeintragKartei(uint32_t typeCode, int16_t keyNumber, int16_t keyLength);
    // The bounds as entry record images.
    virtual void SetBereich(const void* low, const void* high);
    // Visits the entries of the range in key order.
    virtual void EachEintrag(EntityProc proc, void* context);
    // The first entry of the range in key order that passes the test, with
    // one use for the caller; nil when none does.
    virtual TKontoeintrag* FirstEintragThat(EintragTest test, void* context);
    void NewKeyRecord() override;
    void NewHighKeyRecord() override;
    TEntity* NewEntity() override;
};

// The members of a collective entry: the entries of its own file whose
// collective id is its id, in the order of that key.
class TSammlerList : public TSubEntityList {
    MA_DECLARE_CLASS(TSammlerList)
public:
    virtual void InitSammlerList(uint32_t typeCode, int32_t collectorID);
    // The range key: a zero-filled entry image with the collective id.
    void NewKeyRecord() override;
    TEntity* NewEntity() override;

    int32_t fSammlerID = 0;
};

// Sets the booking date of key 10 in a zero-filled entry record image.
void MakeBuchungsdatumKey(uint8_t* image, int32_t date);

// A zero-filled entry record image with the fields of key 12 set.
void MakeKontoSammlerDatumKey(uint8_t* image, int32_t accountID, int32_t collectorID, int32_t date,
                              int32_t position);
