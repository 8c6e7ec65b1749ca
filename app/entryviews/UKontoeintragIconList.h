// The row icons of the entry lists: one icon per resource id that some
// combination of entry kind, state and scheduled flag draws, kept sorted by
// id, and the badge drawn beside an icon. One list serves every entry view.
#pragma once

#include <cstdint>

#include "UList.h"

class TIconFamilyFromFile;

inline constexpr int16_t kKontoeintragBadgeIcon = 2395;

class TKontoeintragIconList : public TSortedList {
    MA_DECLARE_CLASS(TKontoeintragIconList)
public:
    void Free() override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;

    virtual void InitKontoeintragIconList();
    // Loads every icon some combination draws, each id once, and the badge.
    virtual void BuildIcons();
    virtual TIconFamilyFromFile* FindIcon(int16_t kind, int16_t state, bool scheduled);
    // The icon's resource id, -1 for none.
    virtual int16_t GetIconID(int16_t kind, int16_t state, bool scheduled);

    TIconFamilyFromFile* fBadgeIcon = nullptr;
};

// The one icon list of the program; built on first use.
TKontoeintragIconList* GetKontoeintragIconList();
