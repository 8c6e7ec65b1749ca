// Mapping popups: a 'PMAP' resource pairs the values a record stores with
// the menu items a popup shows them as, so that the order of a menu is no
// business of the code. The lookups take the first pair in resource order
// that matches and answer 0 for a key in no pair; TMapPopup reads and sets
// its item by stored value through the 'PMAP' of its own menu's id.
//
// 'PMAP' and 'TMAP' resources (big-endian in the file) are a 16-bit count N
// and N pairs of 16-bit values, exactly 2 + 4N bytes; the converter puts
// them in host order as they are loaded and refuses other lengths.
#pragma once

#include <cstdint>
#include <functional>

#include "UPopup.h"

inline constexpr int32_t kMapTooShort = -4940;
inline constexpr int32_t kMapTooLong = -4941;

// Each raises the resource manager's error when the map cannot be loaded,
// and -108 when it comes back nil without one.
// Item number to stored value.
int16_t LookupPMapFirst(int16_t key, int16_t mapId);
// Stored value to item number.
int16_t LookupPMapSecond(int16_t key, int16_t mapId);
// The visitor sees (stored value, item) in resource order and ends the
// walk by answering true.
void ForEachPMapPair(int16_t mapId, const std::function<bool(int16_t first, int16_t second)>& visitor);

// A 'TMAP' pairs a code a record stores with the tag of its import and
// export text. The tag of the first pair with the code; -1 and false when
// there is none.
bool LookupTMAP(int16_t value, int16_t mapId, int16_t& result);
// The code of the first pair with the tag; 0 and false when there is none.
bool ReverseLookupTMAP(int16_t value, int16_t mapId, int16_t& result);

// The byte-order converter of 'PMAP' and 'TMAP': 0, or kMapTooShort or
// kMapTooLong (the data unchanged) when the length is not 2 + 4N.
int32_t ConvertPMapByteOrder(uint8_t* data, int32_t length, bool inHostOrder);

class TMapPopup : public TPopup {
    MA_DECLARE_CLASS(TMapPopup)
public:
    virtual int16_t GetMapID();
    virtual int16_t ItemToValue(int16_t item);
    virtual int16_t ValueToItem(int16_t value);
    // 0 when the current item is in no pair.
    virtual int16_t GetCurrentValue();
    // A value in no pair (or mapped to item 0) selects item 1.
    virtual void SetCurrentValue(int16_t value, bool redraw);
};

// Installs the converter for 'PMAP' and 'TMAP' and registers TMapPopup.
void InitUMapPopup();
