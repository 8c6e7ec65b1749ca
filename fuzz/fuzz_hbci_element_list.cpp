// HBCI wire bytes read by repeated elements: plain lists of data elements,
// group elements and groups, and ';'-separated lists in one group element.
// The first byte picks the list; the rest is the wire. Bad data must be
// reported, never thrown; the only allowed failure is 301 (the data end
// inside an element). Whatever was read must validate, show and write
// without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIVerwendungszweck.h"
#include "CException_AC.h"
#include "HBCISecByteBlockStream.h"

namespace {

// Far above any list of a real message, small enough to stay fast.
constexpr size_t kMaxInput = 1 << 14;

using Factory = std::function<std::unique_ptr<CHBCIElement>()>;

const std::vector<Factory>& Factories()
{
    static const std::vector<Factory> factories = {
        [] { return std::make_unique<CHBCIElementList<CHBCIString>>(nullptr, 0, 10, new CHBCIString(nullptr, ':', 1, 0, 35), 0); },
        [] { return std::make_unique<CHBCIElementList<CHBCIString>>(nullptr, 0, kHBCIUnboundedCount, new CHBCIString(nullptr, '+', 1, 0, 255), 0); },
        [] { return std::make_unique<CHBCIElementList<CHBCINumber>>(nullptr, 1, 9, new CHBCINumber(nullptr, ':', 0, 0, 3), 0); },
        [] { return std::make_unique<CHBCISemikolonElementList<CHBCIString>>(nullptr, 0, 999, new CHBCIString(nullptr, ':', 1, 0, 99), 0); },
        [] { return std::make_unique<CHBCISemikolonElementList<CHBCINumber>>(nullptr, 0, 99, new CHBCINumber(nullptr, ':', 1, 0, 3), 0); },
        [] { return std::make_unique<CHBCISemikolonElementList<CHBCIChar>>(nullptr, 0, 99, new CHBCIChar(nullptr, ':', 1), 0); },
        [] { return std::make_unique<CHBCIVerwendungszweck<CHBCIDTAString>>(nullptr, '(', 1, 0, 4, new CHBCIDTAString(nullptr, ':', 1, 0, 35), 0); },
        [] { return std::make_unique<CHBCIMVEBaseElementList<CHBCINumber>>(nullptr, '(', 0, 1, 9, new CHBCINumber(nullptr, ':', 1, 0, 3), 0); },
    };
    return factories;
}

bool ReadTolerant(CHBCIElement& element, const void* data, size_t size)
{
    if (size == 0)
        return false;
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    try {
        element.Read(stream);
    } catch (const CException_AC& e) {
        if (e.GetError() != 301)
            std::abort();
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > kMaxInput)
        return 0;
    static const bool ready = [] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        return true;
    }();
    (void)ready;
    CHBCIElementErrorLog::Clear();

    const std::vector<Factory>& factories = Factories();
    const size_t kind = data[0] % factories.size();
    std::unique_ptr<CHBCIElement> list = factories[kind]();
    ReadTolerant(*list, data + 1, size - 1);

    list->IsValid(true);
    (void)list->AsString();
    (void)list->GetDescription("  ");
    (void)list->GetApproxDataSize();
    TempHBCISecByteBlockStream out(0, 256);
    int32_t lastData = 0;
    list->Write(out, lastData);

    CHBCIElementErrorLog::Clear();
    return 0;
}
