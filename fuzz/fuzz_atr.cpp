// Answers to reset as a reader hands them over. The only allowed failures
// are 301 (the ATR ends inside its structure or lacks a required TCK) and
// -32550 (too long, too many groups, wrong TCK, bytes after it); a parsed
// ATR holds at most 15 historical bytes and 8 groups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "CException_AC.h"
#include "UHBCISmartCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64)
        return 0;
    try {
        const CATR atr(std::span<const uint8_t>(data, size));
        if (atr.GetGroupCount() > CATR::kMaxGroups || atr.GetHistoricalBytes().size() != atr.GetK() ||
            atr.GetBytes().size() != size)
            std::abort();
    } catch (const CException_AC& e) {
        if (e.GetError() != 301 && e.GetError() != -32550)
            std::abort();
    }
    return 0;
}
