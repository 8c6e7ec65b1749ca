/*
 * Carries typed in-process events from a sender to one handler per (class, id) and moves
 * descriptor bytes in and out of raw buffers. AEProcessEvent finds the handler in a table shared
 * by the whole process, calls it, and records a failure in the reply. The parameter getters note
 * each keyword they find, and the missed-keyword attribute is worked out from those notes, so a
 * handler has to ask for it after its reads. List items are counted from 1, and the buffer reads
 * end in CopyOut, which applies the same truncation rule to each.
 */
#include "ui/AppleEvents.h"

#include <algorithm>
#include <cstring>

#include "ui/Events.h"

namespace ae {
namespace {

struct HandlerEntry {
    AEEventHandlerProc proc;
    intptr_t refcon;
};

std::map<std::pair<uint32_t, uint32_t>, HandlerEntry>& Handlers() {
    static std::map<std::pair<uint32_t, uint32_t>, HandlerEntry> handlers;
    return handlers;
}

// The full size goes to `actual` even when the buffer is smaller, so a caller can spot truncation:
// 10 bytes into a buffer of 4 copies 4 and answers noErr with `actual` 10. A null buffer or size 0
// just asks for the size.
OSErr CopyOut(const Descriptor& desc, DescType desiredType, void* data, size_t size, size_t* actual) {
    if (desiredType != typeWildCard && desiredType != desc.type)
        return errAECoercionFail;
    if (actual)
        *actual = desc.data.size();
    if (data && size > 0)
        std::memcpy(data, desc.data.data(), std::min(size, desc.data.size()));
    return noErr;
}

} // namespace

Descriptor Descriptor::Of(DescType type, const void* bytes, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    return Descriptor{type, std::vector<uint8_t>(begin, begin + size), {}};
}

void AppleEvent::SetOptionalKeywords(std::span<const AEKeyword> keywords) {
    optional_.assign(keywords.begin(), keywords.end());
}

OSErr AppleEvent::GetParamDesc(AEKeyword keyword, DescType desiredType, Descriptor& out) const {
    auto it = params_.find(keyword);
    if (it == params_.end())
        return errAEDescNotFound;
    // Noted before the type check, so a parameter asked for with the wrong type still counts as
    // read. Each keyword is noted once.
    if (std::find(read_.begin(), read_.end(), keyword) == read_.end())
        read_.push_back(keyword);
    if (desiredType != typeWildCard && desiredType != it->second.type)
        return errAEWrongDataType;
    out = it->second;
    return noErr;
}

OSErr AppleEvent::GetParamPtr(AEKeyword keyword, DescType desiredType, void* data, size_t size, size_t* actual) const {
    Descriptor desc;
    const OSErr err = GetParamDesc(keyword, desiredType, desc);
    return err != noErr ? err : CopyOut(desc, typeWildCard, data, size, actual);
}

OSErr AppleEvent::GetAttributePtr(AEKeyword keyword, DescType desiredType, void* data, size_t size, size_t* actual) const {
    if (keyword == keyMissedKeywordAttr) {
        // The map is sorted by keyword code, so the lowest unread code is answered first, not the
        // one put in first.
        for (const auto& [key, value] : params_) {
            const bool wasRead = std::find(read_.begin(), read_.end(), key) != read_.end();
            const bool optional = std::find(optional_.begin(), optional_.end(), key) != optional_.end();
            if (!wasRead && !optional)
                return CopyOut(Descriptor::Of(typeKeyword, &key, sizeof key), desiredType, data, size, actual);
        }
        return errAEDescNotFound;
    }
    auto it = attributes_.find(keyword);
    if (it == attributes_.end())
        return errAEDescNotFound;
    return CopyOut(it->second, desiredType, data, size, actual);
}

OSErr AECountItems(const Descriptor& list, int32_t& count) {
    count = 0;
    if (list.type != typeAEList)
        return errAEWrongDataType;
    count = static_cast<int32_t>(list.items.size());
    return noErr;
}

OSErr AESizeOfNthItem(const Descriptor& list, int32_t index, DescType& type, size_t& size) {
    if (list.type != typeAEList)
        return errAEWrongDataType;
    if (index < 1 || static_cast<size_t>(index) > list.items.size())
        return errAEBadListItem;
    const Descriptor& item = list.items[static_cast<size_t>(index - 1)];
    type = item.type;
    size = item.data.size();
    return noErr;
}

OSErr AEGetNthPtr(const Descriptor& list, int32_t index, DescType desiredType, void* data, size_t size, size_t* actual) {
    if (list.type != typeAEList)
        return errAEWrongDataType;
    if (index < 1 || static_cast<size_t>(index) > list.items.size())
        return errAEBadListItem;
    return CopyOut(list.items[static_cast<size_t>(index - 1)], desiredType, data, size, actual);
}

OSErr AEPutPtr(Descriptor& list, int32_t index, DescType type, const void* data, size_t size) {
    if (list.type != typeAEList)
        return errAEWrongDataType;
    Descriptor item = Descriptor::Of(type, data, size);
    // Items 1 to the count are replaced; any other index appends. In a list of 2, index 2 replaces
    // the second item, while 0 or 5 makes a third.
    if (index <= 0 || static_cast<size_t>(index) > list.items.size())
        list.items.push_back(std::move(item));
    else
        list.items[static_cast<size_t>(index - 1)] = std::move(item);
    return noErr;
}

OSErr AEInstallEventHandler(uint32_t eventClass, uint32_t eventID, AEEventHandlerProc handler, intptr_t refcon) {
    if (!handler || !ui::IsMainThread())
        return paramErr;
    Handlers()[{eventClass, eventID}] = HandlerEntry{handler, refcon};
    return noErr;
}

OSErr AERemoveEventHandler(uint32_t eventClass, uint32_t eventID) {
    return Handlers().erase({eventClass, eventID}) != 0 ? noErr : errAEHandlerNotFound;
}

OSErr AEProcessEvent(const AppleEvent& event, AppleEvent& reply) {
    if (!ui::IsMainThread())
        return paramErr;
    auto it = Handlers().find({event.Class(), event.ID()});
    if (it == Handlers().end())
        return errAEEventNotHandled;
    // A copy, because the handler may remove or replace its own entry while it runs, which would
    // leave the iterator dangling.
    const HandlerEntry entry = it->second;
    const OSErr result = entry.proc(event, reply, entry.refcon);
    if (result != noErr) {
        // Widened from 16 to 32 bits to match the typeSInt32 descriptor.
        const int32_t error = result;
        reply.PutParam(keyErrorNumber, Descriptor::Of(typeSInt32, &error, sizeof error));
    }
    return result;
}

} // namespace ae
