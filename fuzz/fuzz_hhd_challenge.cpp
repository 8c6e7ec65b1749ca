// The challenge and HHD-code readers on arbitrary bytes: the "CHLGUC" form
// in a challenge text and the HHD code in both forms. What parses has a
// start code, and what renders keeps the flicker code's limits: at most 255
// bytes, LC equal to the number of bytes after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "HBCIFlickerCode.h"

namespace {

constexpr size_t kMaxInput = 4096;

void CheckCode(std::string_view text, HBCIHHDVersion preferred)
{
    const auto code = ParseHHDCode(text, preferred);
    if (!code)
        return;
    if (code->startcode.empty() || code->datenelemente.size() != 3)
        std::abort();
    const auto bytes = RenderFlickerCode(*code);
    if (!bytes)
        return; // parts too long for the flicker code's length fields
    if (bytes->size() < 3 || bytes->size() > 255 || (*bytes)[0] != bytes->size() - 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const HBCIHHDVersion preferred : {HBCIHHDVersion::kHHD13, HBCIHHDVersion::kHHD14}) {
        CheckCode(text, preferred);
        if (const auto teile = SplitCHLGUCChallenge(text)) {
            if (teile->hhdCode.size() > text.size() || teile->text.size() > text.size())
                std::abort();
            CheckCode(teile->hhdCode, preferred);
        }
    }
    return 0;
}
