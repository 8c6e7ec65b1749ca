// View resources: a 'view' resource lists view records in creation order,
// each naming its superview by identifier and its class by view type or by
// class name; include records pull in further 'view' resources. The reader
// turns one into a tree of views; NewWindowFromViewResource opens a window
// this way.
#pragma once

#include <cstdint>

#include "UEvtHandler.h"
#include "UGeometry.h"

class TView;
class TWindow;

inline constexpr int32_t kViewRecordFixedPart = 30;
inline constexpr int32_t kIncludeRecordSize = 32;
inline constexpr int32_t kOffsetIncludeRecordSize = 40;
inline constexpr int32_t kUnregisteredClassError = -20008;

// What the end of the handler chain does for CreateViewsFromResource and
// CreateViewFromRecord; `creator` is the handler asked for includes.
TView* ReadViewResource(TEvtHandler* creator, TEvtHandler* document, TView* superview, int16_t resourceId,
                        VPoint offset);
TView* ReadViewRecord(TEvtHandler* document, TView* superview, const uint8_t* data, int32_t length, int32_t& position);

// The window of a 'view' resource, built through gTarget's chain, sized to
// its system window, with its target view; nil when the resource has no
// window first.
TWindow* NewWindowFromViewResource(int16_t resourceId, TEvtHandler* document);

// Big-endian numbers of view records.
inline int16_t RecordBE16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
inline int32_t RecordBE32(const uint8_t* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

// Moves the position by n bytes, and one more when n is odd.
void AdvanceStreamPtr(int32_t& position, int32_t n);
// Moves past a fixed part and the length-prefixed text after it, the whole
// rounded up to an even count; -192 when the data end before.
void SkipFieldsAndString(const uint8_t* data, int32_t length, int32_t& position, int32_t fixedSize);
