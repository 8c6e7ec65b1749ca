// The customer-ID file of a GD card as READ BINARY gives it. The parser
// either reads the groups or refuses the image with -32563 (first byte or
// group byte), -32765 (a count of 15) or 301 (texts beyond the end); what it
// read builds back to an image that reads the same counts, and from then on
// the same texts (a text cut at a NUL byte may keep blanks the first time).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "UHBCISmartCardAppGD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16000)
        return 0;
    const HBCISecByteBlock image(data, static_cast<uint32_t>(size));
    CustomerIDList list;
    try {
        CHBCISmartCardAppGD23::ParseCustomerIDList(image, list);
    } catch (const CException_AC& failure) {
        const int32_t code = failure.GetError();
        if (code != -32563 && code != -32765 && code != 301)
            std::abort();
        return 0;
    }
    if (list.groupCount > CustomerIDList::kGroups)
        std::abort();
    HBCISecByteBlock rebuilt = image;
    CHBCISmartCardAppGD23::BuildCustomerIDList(rebuilt, list);
    CustomerIDList again;
    CHBCISmartCardAppGD23::ParseCustomerIDList(rebuilt, again);
    CHBCISmartCardAppGD23::BuildCustomerIDList(rebuilt, again);
    CustomerIDList third;
    CHBCISmartCardAppGD23::ParseCustomerIDList(rebuilt, third);
    if (again.groupCount != list.groupCount || again.format != list.format)
        std::abort();
    // The image holds the texts of the counted groups only.
    for (int k = 0; k < list.groupCount; ++k) {
        if (again.counts[k] != list.counts[k] || third.counts[k] != list.counts[k])
            std::abort();
        for (int t = 0; t < list.counts[k]; ++t) {
            if (third.texts[k][t] != again.texts[k][t])
                std::abort();
        }
    }
    return 0;
}
