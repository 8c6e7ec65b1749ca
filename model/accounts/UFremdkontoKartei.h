// The card-index lists of counter-party accounts over data file 30: all
// accounts in the order of the identifying name, the holder name or the
// bank code, and the accounts whose name, holder or bank code begins with a
// typed text, as the chooser searches them. Besides: the list the open
// list window shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UEntity.h"

inline constexpr int16_t kFremdkontoListView = 2210;
inline constexpr int16_t kFremdkontoListAltView = 2211;
inline constexpr int16_t kFremdkontoChooserView = 2213;

// The sub-range list's columns: identifying name, bank code, holder name.
inline constexpr int16_t kFremdkontoRangeByIDName = 1;
inline constexpr int16_t kFremdkontoRangeByBankcode = 2;
inline constexpr int16_t kFremdkontoRangeByName = 4;

class TFremdkontoKartei : public TEntityList {
    MA_DECLARE_CLASS(TFremdkontoKartei)
public:
    // Each subclass passes the key of its order.
    virtual void IFremdkontoKartei(TEntityTextGridView* listView, bool keepsEntities, const TKeySpec& key);
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return kFremdkontoListView; }
    int16_t GetListWindowAltID() override { return kFremdkontoListAltView; }
    int16_t GetChooserWindowID() override { return kFremdkontoChooserView; }
};

class TFremdkontoByIDNameKartei : public TFremdkontoKartei {
    MA_DECLARE_CLASS(TFremdkontoByIDNameKartei)
public:
    virtual void IFremdkontoByIDNameKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

class TFremdkontoByNameKartei : public TFremdkontoKartei {
    MA_DECLARE_CLASS(TFremdkontoByNameKartei)
public:
    virtual void IFremdkontoByNameKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

class TFremdkontoByBankcodeKartei : public TFremdkontoKartei {
    MA_DECLARE_CLASS(TFremdkontoByBankcodeKartei)
public:
    virtual void IFremdkontoByBankcodeKartei(TEntityTextGridView* listView, bool keepsEntities);
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

// The accounts whose key of the chosen column begins with a text.
class TFremdkontoSubRangeList : public TSubRangeEntityList {
    MA_DECLARE_CLASS(TFremdkontoSubRangeList)
public:
    // Column 1, 2 or 4 (the holder name for any other); the range starts as
    // every account.
    virtual void IFremdkontoSubRangeList(TEntityTextGridView* listView, int16_t column);
    // The accounts whose field of the column begins with the text (cut to
    // the field); a column without a key leaves the range as it was.
    virtual void SetSubRangeText(int16_t column, std::string_view text);
    virtual std::string GetSubRangeText() { return fText; }
    void NewKeyRecord() override;
    void NewHighKeyRecord() override;
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return kFremdkontoListView; }
    int16_t GetListWindowAltID() override { return kFremdkontoListAltView; }
    int16_t GetChooserWindowID() override { return kFremdkontoChooserView; }

    int16_t fColumn = kFremdkontoRangeByName;
    std::string fText;
};

// The list of the open list window; nil when none is open. The window sets
// it and clears it when it closes.
TFremdkontoKartei* GetCurrentFremdkontoList();
void SetCurrentFremdkontoList(TFremdkontoKartei* list);
