// The TAN-list readers on arbitrary bytes: the file a user imports (index
// numbers and TANs) and the stored contents of a TAN file medium, with their
// check value or from before it. Bad bytes give only the documented codes:
// -32545 or 602 for an import, -32508 for stored contents; what was read is
// always inside the limits and writes back to contents that read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternTANFile.h"
#include "CHBCITANListe.h"

namespace {

constexpr size_t kMaxInput = 65536;

bool SameBytes(const HBCISecByteBlock& a, const HBCISecByteBlock& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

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
    HBCITANFileContents contents;
    try {
        contents = ReadTANFileContents(bytes);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != HBCIMediumErr::kNotAKeyFile)
            std::abort();
        return 0;
    }
    // What was taken writes contents that read (a failure escapes) and
    // write again to the same bytes; contents that carried their check
    // value ("ZTL2", the form written now) are those bytes.
    HBCISecByteBlock again;
    AppendTANFileContents(contents, again);
    HBCISecByteBlock third;
    AppendTANFileContents(ReadTANFileContents(again), third);
    if (!SameBytes(third, again))
        std::abort();
    if (std::memcmp(bytes.data(), "ZTL2", 4) == 0 && !SameBytes(again, bytes))
        std::abort();
    return 0;
}
