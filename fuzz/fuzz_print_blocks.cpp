// The flattened page format and print settings that documents keep: any
// block either reads back into a format and settings that flatten to the
// same bytes, or is refused with kPMInvalidParameter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ui/PrintJob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::span<const uint8_t> block(data, size);
    ui::PMPageFormat format = nullptr;
    ui::OSStatus status = ui::PMUnflattenPageFormat(block, format);
    if (status == ui::noErr) {
        std::vector<uint8_t> again;
        if (ui::PMFlattenPageFormat(format, again) != ui::noErr ||
            std::vector<uint8_t>(block.begin(), block.end()) != again)
            std::abort();
        ui::PMRect paper, page;
        if (ui::PMGetAdjustedPaperRect(format, paper) != ui::noErr || ui::PMGetAdjustedPageRect(format, page) != ui::noErr ||
            !(page.bottom > 0) || !(page.right > 0))
            std::abort();
        ui::PMRelease(format);
    } else if (status != ui::kPMInvalidParameter || format) {
        std::abort();
    }
    ui::PMPrintSettings settings = nullptr;
    status = ui::PMUnflattenPrintSettings(block, settings);
    if (status == ui::noErr) {
        std::vector<uint8_t> again;
        if (ui::PMFlattenPrintSettings(settings, again) != ui::noErr ||
            std::vector<uint8_t>(block.begin(), block.end()) != again)
            std::abort();
        ui::PMRelease(settings);
    } else if (status != ui::kPMInvalidParameter || settings) {
        std::abort();
    }
    return 0;
}
