// The TAN-list readers on arbitrary bytes: the file a user imports (index
// numbers and TANs) and the stored contents of a TAN file medium. Bad bytes
// give only the documented codes: -32545 or 602 for an import, -32508 for
// stored contents; what was read is always inside the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternTANFile.h"
#include "CHBCITANListe.h"

namespace {

constexpr size_t kMaxInput = 65536;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    for (int32_t capacity : {kTANListCapacity, 3}) {
        int32_t first = 0;
        std::vector<HBCITANListeEintrag> tans;
        const int32_t result = ReadTANListFile({data, size}, capacity, first, tans);
        if (result == 0) {
            if (tans.empty() || tans.size() > static_cast<size_t>(capacity) || first < 0)
                std::abort();
            for (const HBCITANListeEintrag& entry : tans)
                if (entry.tan.View().size() > static_cast<size_t>(kTANMaxLength))
                    std::abort();
        } else if (result != HBCITANListErr::kFileUnpaired && result != HBCITANListErr::kRangeInvalid) {
            std::abort();
        }
    }
    const HBCISecByteBlock bytes(data, static_cast<uint32_t>(size));
    try {
        const HBCITANFileContents contents = ReadTANFileContents(bytes);
        // What was taken writes back to the same bytes.
        HBCISecByteBlock again;
        AppendTANFileContents(contents, again);
        if (again.size() != bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin()))
            std::abort();
    } catch (const CException_AC& failure) {
        if (failure.GetError() != HBCIMediumErr::kNotAKeyFile)
            std::abort();
    }
    return 0;
}
