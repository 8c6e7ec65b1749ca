#include "UMapPopup.h"

#include <algorithm>

#include "UFailure.h"
#include "cf/SystemVersion.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TMapPopup, TPopup)

namespace {

constexpr uint16_t kConvertersSince = 0x1030;

res::ResType MapType() { return res::MakeResType("PMAP"); }
res::ResType TagMapType() { return res::MakeResType("TMAP"); }

int16_t Host16(const uint8_t* p) {
    int16_t value = 0;
    std::copy(p, p + 2, reinterpret_cast<uint8_t*>(&value));
    return value;
}

void Swap16(uint8_t* p) { std::swap(p[0], p[1]); }

// The map in host order, locked while the caller scans it. It stays loaded
// (resources are shared), as the popups ask for it again and again.
class LockedMap {
public:
    LockedMap(res::ResType type, int16_t mapId) {
        handle_ = res::GetResource(type, mapId);
        if (const mm::OSErr err = res::ResError(); err != 0)
            Failure(err, 0);
        if (!handle_)
            Failure(-108, 0);
        mm::HLock(handle_);
    }
    ~LockedMap() {
        if (handle_)
            mm::HUnlock(handle_);
    }
    LockedMap(const LockedMap&) = delete;
    LockedMap& operator=(const LockedMap&) = delete;

    // The pairs the bytes hold: never more than fit, whatever the count
    // claims (a map read without the converter has not been checked).
    int32_t Count() const {
        const int32_t size = handle_ ? mm::GetHandleSize(handle_) : 0;
        if (size < 2)
            return 0;
        return std::clamp<int32_t>(Host16(Bytes()), 0, (size - 2) / 4);
    }
    int16_t First(int32_t i) const { return Host16(Bytes() + 2 + 4 * (i - 1)); }
    int16_t Second(int32_t i) const { return Host16(Bytes() + 4 + 4 * (i - 1)); }

private:
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(*handle_); }
    mm::Handle handle_ = nullptr;
};

mm::OSErr MapConverter(res::ResType, int16_t, uint8_t* data, int32_t length, bool inHostOrder) {
    return static_cast<mm::OSErr>(ConvertPMapByteOrder(data, length, inHostOrder));
}

} // namespace

int32_t ConvertPMapByteOrder(uint8_t* data, int32_t length, bool inHostOrder) {
    if (length < 2)
        return kMapTooShort;
    uint8_t countBytes[2] = {data[0], data[1]};
    if (!inHostOrder)
        Swap16(countBytes);
    const int64_t expected = 2 + 4 * int64_t{Host16(countBytes)};
    if (length < expected)
        return kMapTooShort;
    if (length > expected)
        return kMapTooLong;
    for (int32_t at = 0; at < length; at += 2)
        Swap16(data + at);
    return 0;
}

namespace {
// The other side of the first pair whose side (the second value, or the
// first) equals the key; 0 when none does.
int16_t LookupPMapSide(int16_t key, int16_t mapId, bool keyIsSecond) {
    int16_t found = 0;
    ForEachPMapPair(mapId, [&](int16_t first, int16_t second) {
        const bool match = (keyIsSecond ? second : first) == key;
        if (match)
            found = keyIsSecond ? first : second;
        return match;
    });
    return found;
}
} // namespace

int16_t LookupPMapFirst(int16_t key, int16_t mapId) { return LookupPMapSide(key, mapId, true); }

int16_t LookupPMapSecond(int16_t key, int16_t mapId) { return LookupPMapSide(key, mapId, false); }

void ForEachPMapPair(int16_t mapId, const std::function<bool(int16_t first, int16_t second)>& visitor) {
    const LockedMap map(MapType(), mapId);
    for (int32_t i = 1; i <= map.Count(); ++i)
        if (visitor(map.First(i), map.Second(i)))
            break;
}

namespace {
// The other side of the first 'TMAP' pair whose side (the second value, or
// the first) equals the key.
bool LookupTMAPSide(int16_t key, int16_t mapId, bool keyIsSecond, int16_t& result) {
    const LockedMap map(TagMapType(), mapId);
    for (int32_t i = 1; i <= map.Count(); ++i)
        if ((keyIsSecond ? map.Second(i) : map.First(i)) == key) {
            result = keyIsSecond ? map.First(i) : map.Second(i);
            return true;
        }
    return false;
}
} // namespace

bool LookupTMAP(int16_t value, int16_t mapId, int16_t& result) {
    if (LookupTMAPSide(value, mapId, false, result))
        return true;
    result = -1;
    return false;
}

bool ReverseLookupTMAP(int16_t value, int16_t mapId, int16_t& result) {
    if (LookupTMAPSide(value, mapId, true, result))
        return true;
    result = 0;
    return false;
}

int16_t TMapPopup::GetMapID() { return fMenuId; }

int16_t TMapPopup::ItemToValue(int16_t item) { return LookupPMapFirst(item, GetMapID()); }

int16_t TMapPopup::ValueToItem(int16_t value) { return LookupPMapSecond(value, GetMapID()); }

int16_t TMapPopup::GetCurrentValue() { return ItemToValue(GetCurrentItem()); }

void TMapPopup::SetCurrentValue(int16_t value, bool redraw) {
    SetCurrentItem(std::max<int16_t>(ValueToItem(value), 1), redraw);
}

void InitUMapPopup() {
    if (cf::SystemVersionBCD() >= kConvertersSince) {
        res::SetResourceFlipper(res::MakeResType("PMAP"), &MapConverter);
        res::SetResourceFlipper(res::MakeResType("TMAP"), &MapConverter);
    }
    RegisterClassName(TMapPopup::ClassRef());
}
