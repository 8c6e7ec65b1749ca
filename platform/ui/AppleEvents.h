// The in-process Apple events: an event of (class, id) with typed parameters
// and attributes, descriptor lists (of FSSpec file records, for example),
// and handlers installed by (class, id) with a reference value. Events are
// dispatched on the main thread by AEProcessEvent.
//
// A handler reads the parameters it needs; a parameter that is neither read
// nor named optional by the sender is the missed keyword (the attribute
// keyMissedKeywordAttr), so a handler can tell that it did not understand
// the whole event.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "Events.h"

namespace ae {

using OSErr = int16_t;
using DescType = uint32_t;
using AEKeyword = uint32_t;

inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr errAECoercionFail = -1700;
inline constexpr OSErr errAEDescNotFound = -1701;
inline constexpr OSErr errAEWrongDataType = -1703;
inline constexpr OSErr errAEBadListItem = -1705;
inline constexpr OSErr errAEEventNotHandled = -1708;
inline constexpr OSErr errAEHandlerNotFound = -1717;

constexpr uint32_t Code(const char (&code)[5]) {
    return ui::FourCC(code);
}

inline constexpr AEKeyword keyDirectObject = Code("----");
inline constexpr AEKeyword keyMissedKeywordAttr = Code("miss");
inline constexpr AEKeyword keyOptionalKeywordAttr = Code("optk");
inline constexpr AEKeyword keyEventSourceAttr = Code("esrc");
inline constexpr AEKeyword keyErrorNumber = Code("errn");
inline constexpr DescType typeAEList = Code("list");
inline constexpr DescType typeFSS = Code("fss ");
inline constexpr DescType typeKeyword = Code("keyw");
inline constexpr DescType typeSInt32 = Code("long");
inline constexpr DescType typeSInt16 = Code("shor");
inline constexpr DescType typeUTF8Text = Code("utf8");
inline constexpr DescType typeWildCard = Code("****");
inline constexpr DescType typeNull = Code("null");

struct Descriptor {
    DescType type = typeNull;
    std::vector<uint8_t> data;
    std::vector<Descriptor> items; // a list's items (type typeAEList)

    static Descriptor Of(DescType type, const void* bytes, size_t size);
    static Descriptor List() { return Descriptor{typeAEList, {}, {}}; }
};

class AppleEvent {
public:
    AppleEvent() = default;
    AppleEvent(uint32_t eventClass, uint32_t eventID) : class_(eventClass), id_(eventID) {}

    uint32_t Class() const { return class_; }
    uint32_t ID() const { return id_; }

    void PutParam(AEKeyword keyword, Descriptor value) { params_[keyword] = std::move(value); }
    void PutAttribute(AEKeyword keyword, Descriptor value) { attributes_[keyword] = std::move(value); }
    // Parameters the sender marks as optional (never missed).
    void SetOptionalKeywords(std::span<const AEKeyword> keywords);

    // The parameter (marked as read); errAEDescNotFound when absent,
    // errAEWrongDataType when it has another type than asked (a wild card
    // takes any).
    OSErr GetParamDesc(AEKeyword keyword, DescType desiredType, Descriptor& out) const;
    OSErr GetParamPtr(AEKeyword keyword, DescType desiredType, void* data, size_t size, size_t* actual) const;
    // Attributes; keyMissedKeywordAttr answers the first required parameter
    // not read so far, or errAEDescNotFound when every one was read.
    OSErr GetAttributePtr(AEKeyword keyword, DescType desiredType, void* data, size_t size, size_t* actual) const;
    // Every parameter, as a reply is sent back to another process.
    const std::map<AEKeyword, Descriptor>& Params() const { return params_; }

private:
    uint32_t class_ = 0;
    uint32_t id_ = 0;
    std::map<AEKeyword, Descriptor> params_;
    std::map<AEKeyword, Descriptor> attributes_;
    std::vector<AEKeyword> optional_;
    mutable std::vector<AEKeyword> read_;
};

OSErr AECountItems(const Descriptor& list, int32_t& count);
OSErr AESizeOfNthItem(const Descriptor& list, int32_t index, DescType& type, size_t& size);
// Item `index` (from 1) as `desiredType`; errAEBadListItem outside the list.
OSErr AEGetNthPtr(const Descriptor& list, int32_t index, DescType desiredType, void* data, size_t size, size_t* actual);
OSErr AEPutPtr(Descriptor& list, int32_t index, DescType type, const void* data, size_t size);

using AEEventHandlerProc = OSErr (*)(const AppleEvent& event, AppleEvent& reply, intptr_t refcon);

OSErr AEInstallEventHandler(uint32_t eventClass, uint32_t eventID, AEEventHandlerProc handler, intptr_t refcon);
OSErr AERemoveEventHandler(uint32_t eventClass, uint32_t eventID);
// Calls the handler of the event's (class, id) on the main thread;
// errAEEventNotHandled when none is installed. A non-zero result also goes
// into the reply as keyErrorNumber.
OSErr AEProcessEvent(const AppleEvent& event, AppleEvent& reply);

} // namespace ae
