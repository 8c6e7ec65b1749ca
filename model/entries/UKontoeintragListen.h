// Lists of account entries over the keys of the entry files: the members
// of a collective entry (key 2, the collective id) and a key range of one
// file (key 12: own account, collective id, booking date, position), each
// delivering entries through the entity register. The entry views build
// their lists on these.
#pragma once

#include <cstdint>

#include "UEntity.h"
#include "UIDReferenceList.h"

class TKontoeintrag;
class TView;

// Key 12 of the entry files: own account, collective id, booking date and
// position; its first 12 bytes leave the position out.
inline constexpr int16_t kKontoeintragKeyKontoSammlerDatum = 12;
inline constexpr int16_t kKontoeintragKeyKontoArtDatum = 4;
inline constexpr int16_t kKontoeintragKeySammler = 2;
// Key 10 of the entry files: the booking date alone. In the file of the
// orders kept outside the account books it orders the orders waiting for
// execution by the day they are due.
inline constexpr int16_t kKontoeintragKeyBuchungsdatum = 10;
// Key 11 of the entry files: the flag word of the repeat and the scheduled
// collective flags, then the booking date (6 bytes).
inline constexpr int16_t kKontoeintragKeyFlagsBuchungsdatum = 11;
inline constexpr int16_t kKontoeintragKeyFlagsBuchungsdatumLength = 6;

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

    using BetragProc = bool (*)(TKontoeintrag* entry, void* context);
    int16_t GetListWindowID() override { return 2320; }
    int16_t GetListWindowAltID() override { return 2321; }
    void EntityAdded(TEntity* entity, bool reveal, bool extend) override;
    void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) override;
    void EntityRemoved(TEntity* entity, bool flag) override;
    // The saved-view editor around the list view decides; outside one
    // every entry belongs, and without a list view none does.
    virtual bool AcceptsEntity(TEntity* entity);
    // Switches between the account book, the pending entries and the
    // templates with their files; the same type changes nothing.
    virtual void SetEntryFileKind(uint32_t typeCode);
    // The 1-based place in key order of the first record whose signed
    // amount in whole cents is the amount's; 0 when none.
    virtual int32_t FindEntryWithAmount(double amount);
    // Visits the entries of that signed amount in key order until the
    // procedure answers false.
    virtual void ForEachWithAmount(int16_t keyNumber, BetragProc proc, void* context, double amount);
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
void MakeFlagsBuchungsdatumKey(uint8_t* image, uint16_t flags, int32_t date);

// A zero-filled entry record image with the fields of key 12 set.
void MakeKontoSammlerDatumKey(uint8_t* image, int32_t accountID, int32_t collectorID, int32_t date,
                              int32_t position);

// Whether an entry record image holds the signed amount: amount (record
// offset 1090) times the sign of the kind (offset 6) against the given
// amount, both rounded to whole cents, halves away from zero.
bool EintragsbildHatBetrag(const uint8_t* image, double amount);
// The file (and key) of an entry type: 67 pending, 84 templates, else 50.
int16_t EintragsdateiFuerTyp(uint32_t typeCode);
// The record length of an entry type: 1408 for templates, else 1754.
int32_t EintragsbildLaenge(uint32_t typeCode);

// The editor of a saved view as its lists see it: its filter, the item its
// progress icon goes beside, and the notices it takes from its list view.
class TSichtView {
public:
    virtual ~TSichtView() = default;
    virtual bool AcceptsEntity(TEntity* entity) = 0;
    // The view of the item with the identifier (nil when absent).
    virtual TView* FindItem(uint32_t identifier) = 0;
    virtual int32_t GetSichtID() = 0;
    // The own account the saved view is restricted to: 0 or -1 for none.
    virtual int32_t GetSichtKontoID() = 0;
    virtual void SearchAgain() = 0;
    virtual void ColumnChanged(int16_t column) = 0;
    virtual void KategorieSplitChanged(int32_t recordID) = 0;
    // The user clicked the title of the list's column.
    virtual void SortColumnClicked(int16_t column) = 0;
};

// The saved-view editor that holds the view, or nil.
TSichtView* FindSichtView(TView* view);

// Sort value kinds of the entry columns.
inline constexpr uint8_t kSortKindInteger = 0;
inline constexpr uint8_t kSortKindText = 1;
inline constexpr uint8_t kSortKindAmount = 2;
inline constexpr uint8_t kSortKindDate = 3;
uint8_t KontoeintragSortValueKind(int16_t column);
// The 64-byte sort slot of an entry's column.
void KontoeintragSortValue(TKontoeintrag* entry, int16_t column, uint8_t* slot);

// The result of a saved view: entry ids with the sort values of their
// columns, read by the booking-date key between two bounds.
class TSubRangeIDKontoeintragKartei : public TSubRangeIDReferenceList {
    MA_DECLARE_CLASS(TSubRangeIDKontoeintragKartei)
public:
    using StepClock = uint32_t (*)();
    using KeyPending = bool (*)();
    using ControlDispatch = void (*)();

    virtual void InitSubRangeIDKontoeintragKartei(TEntity* owner);
    virtual bool AcceptsEntity(TEntity* entity);
    virtual void SetEntryFileKind(uint32_t typeCode);
    // Walks the records between the bounds under the key with a prototype
    // read from each record.
    virtual void ForEachRangeRecord(int16_t keyNumber, EntityProc proc, void* context);
    void Refresh() override;
    int16_t GetListWindowID() override { return 2320; }
    int16_t GetListWindowAltID() override { return 2321; }
    TEntity* NewEntity() override;
    void EntityAdded(TEntity* entity, bool reveal, bool extend) override;
    void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) override;
    void EntityRemoved(TEntity* entity, bool flag) override;
    TEntity* GetEntityByID(int32_t id, int16_t lockMode, int32_t& recordHandle) override;
    uint8_t GetFieldSortType(int16_t field) override;
    void GetSortValue(TEntity* entity, int16_t index, const TSortInfo& description, uint8_t* slot) override;
    void NewKeyImage() override;
    void NewEndKeyImage() override;
    // The reload of a saved view while the user waits, step by step.
    virtual void ReloadInSichtView(TSichtView* sicht);
    // The entity's id and values at their sorted place, no rows touched.
    void EntityAddedQuietly(TEntity* entity);

    bool fStopped = false;
    // The clock (ticks) and the event checks of the reload; replaceable
    // in tests.
    StepClock fClock = nullptr;
    KeyPending fKeyPending = nullptr;
    ControlDispatch fDispatchControls = nullptr;
};

// Entries or templates of one owner by a key prefix.
class TSubKontoeintragKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TSubKontoeintragKartei)
public:
    virtual void InitSubKontoeintragKartei(uint32_t typeCode, TEntity* owner, const TKeySpec& keySpec);
    // Asks an entry list view whether the entity belongs to it.
    virtual bool AcceptsEntity(TEntity* entity);
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    void EntityAdded(TEntity* entity, bool reveal, bool extend) override;
    void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) override;
    void EntityRemoved(TEntity* entity, bool flag) override;
    int16_t GetFileNo() override { return EintragsdateiFuerTyp(fTypeCode); }
    int16_t GetKeyFileNo() override { return EintragsdateiFuerTyp(fTypeCode); }

    TEntity* fOwner = nullptr;
};

// The templates of one entry kind, for a chooser.
class TVorlageChooserKartei : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TVorlageChooserKartei)
public:
    virtual void InitVorlageChooserKartei(TEntity* owner, int16_t kind);
    int16_t GetListWindowAltID() override { return 2321; }
};

// The templates marked for the menu.
class TVorlageInMenueKartei : public TSubKontoeintragKartei {
    MA_DECLARE_CLASS(TVorlageInMenueKartei)
public:
    virtual void InitVorlageInMenueKartei(TEntity* owner);
    void NewKeyRecord() override;
};

// All templates, kept in the order of their names as the system compares
// text.
class TVorlageKartei : public TEntityList {
    MA_DECLARE_CLASS(TVorlageKartei)
public:
    virtual void InitVorlageKartei(TEntity* owner);
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return 2320; }
    int16_t GetChooserWindowID() override { return 2324; }
    int16_t GetListWindowAltID() override { return 2321; }
    TEntity* NewEntity() override;
};

// Whether the list view of an entry list takes an entity: the entry views
// answer through this hook (nil: every entity belongs).
using EintragsansichtTest = bool (*)(TEntityTextGridView* view, TEntity* entity, bool& answered);
void SetEintragsansichtTest(EintragsansichtTest test);
