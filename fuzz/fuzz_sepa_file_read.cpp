// Files handed to the SEPA-file job come from anywhere: whatever bytes it
// reads, it answers a pain or camt reading or refuses the file with 715,
// never crashes; every order it read hands its data over, and its check
// text converts for the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CException_AC.h"
#include "HBCISepaFileEntries.h"
#include "KernelEntry.h"
#include "UHBCIInternSepaAuftrag.h"
#include "USepaFileJob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    SetKernelStarted(true);
    CSepaFileAuftragsJob job("");
    int32_t count = 0;
    bool valid = false;
    int16_t kind = 0;
    try {
        job.ReadBytes(std::string(reinterpret_cast<const char*>(data), size), count, valid, kind);
    } catch (const CException_AC& failure) {
        if (failure.GetError() == 0)
            std::abort();
        return 0;
    }
    if (kind < kSepaFileTransfers || kind > kSepaFileCamt || count < 0)
        std::abort();
    if (!valid && job.GetCheckText().empty() && kind != kSepaFileCamt)
        std::abort();
    (void)job.GetHostCheckText();
    for (int32_t i = 1; kind != kSepaFileCamt && i <= count; ++i) {
        CHBCIInternSepaTransfer* order = job.GetOrder(i);
        if (order == nullptr)
            std::abort();
        unsigned char text[256];
        double amount = 0;
        order->GetDaten(nullptr, text, text, text, text, &amount, text, text, text, text, nullptr);
    }
    return 0;
}
