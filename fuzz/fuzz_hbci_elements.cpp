// HBCI wire bytes read by one simple data element type, element after
// element until the data end. The first input byte chooses the element
// class, the second its element type ('+', ':' or '('); the rest is the
// wire. Bad data must be reported, never thrown; the
// only allowed failure is 301 (the data end inside an element or inside a
// binary length). Whatever was read must write and validate without
// failing, and a reader must always move forward.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIElement.h"
#include "CException_AC.h"
#include "HBCISecByteBlockStream.h"

namespace {

// A few kilobytes hold plenty of elements and keep the runs fast.
constexpr size_t kMaxInput = 4096;

using Factory = std::function<std::unique_ptr<CHBCIBaseElement>(int32_t type)>;

const std::vector<Factory>& Factories()
{
    static const std::vector<Factory> factories = {
        [](int32_t t) { return std::make_unique<CHBCIText>(nullptr, t, 1, 0, 99); },
        [](int32_t t) { return std::make_unique<CHBCIString>(nullptr, t, 0, 2, 5); },
        [](int32_t t) { return std::make_unique<CHBCISecureString>(nullptr, t, 1, 0, 20); },
        [](int32_t t) { return std::make_unique<CHBCIIdentifikation>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIWaehrungsCode>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCINumberString>(nullptr, t, 1, 4, 4); },
        [](int32_t t) { return std::make_unique<CHBCIDTAString>(nullptr, t, 1, 0, 27); },
        [](int32_t t) { return std::make_unique<CHBCIChar>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCICreditSign>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIYesNoChar>(nullptr, t, 0); },
        [](int32_t t) { return std::make_unique<CHBCINumber>(nullptr, t, 1, 0, 10); },
        [](int32_t t) { return std::make_unique<CHBCINumber>(nullptr, t, 1, 3, 3); },
        [](int32_t t) { return std::make_unique<CHBCICountryCode>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIWert>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIVirtualDate>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIDate>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCITime>(nullptr, t, 1); },
        [](int32_t t) { return std::make_unique<CHBCIBinaryElement>(nullptr, t, 1, 0, 1 << 20, false); },
        [](int32_t t) { return std::make_unique<CHBCIBinaryElement>(nullptr, t, 1, 2, 8, true); },
    };
    return factories;
}

void ReadAll(const Factory& make, int32_t type, const uint8_t* data, size_t size)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    while (stream.GetPosition() < stream.GetSize()) {
        const int32_t before = stream.GetPosition();
        std::unique_ptr<CHBCIBaseElement> element = make(type);
        try {
            element->Read(stream);
        } catch (const CException_AC& e) {
            if (e.GetError() != 301)
                std::abort();
            return;
        }
        if (stream.GetPosition() <= before) {
            // Only a separator of an enclosing level may stay unread; step
            // over it as the enclosing reader would.
            stream.SetPosition(before + 1);
        }
        element->IsValid(false);
        (void)element->AsString();
        (void)element->AsUserDisplayString();
        TempHBCISecByteBlockStream out(0, 256);
        int32_t lastData = 0;
        element->Write(out, lastData);
        element->WriteSeparator('\'', out, lastData);
        if (lastData > out.GetSize())
            std::abort();
        CHBCIElementErrorLog::Clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        return true;
    }();
    (void)ready;
    if (size < 3 || size > kMaxInput)
        return 0;
    const Factory& make = Factories()[data[0] % Factories().size()];
    static constexpr int32_t kTypes[] = {'+', ':', '('};
    ReadAll(make, kTypes[data[1] % 3], data + 2, size - 2);
    CHBCIElementErrorLog::Clear();
    return 0;
}
