// MT940 statements come from banks and files: any bytes must give a tree of
// fields and booking days or the parser's documented failure, and the tree
// must write itself back as MT940 text without failing in between. Booking
// days come out in ascending date order, each holding at least one booking,
// and every amount equals the digits of its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CHBCICallback.h"
#include "FuzzStatements.h"

namespace {

// The host never cancels an export.
void NeverCancel(HBCICallbackRecord* record)
{
    record->result = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    CHBCICallback::GetInstance().SetHostProcedure(&NeverCancel);
    const auto parser = ParseStatement(GOType("m940"), data, size);
    if (!parser)
        return 0;
    const auto* days = dynamic_cast<const CGObjectTree*>(parser->GetObject(GOType("buta")));
    if (days == nullptr)
        std::abort();
    for (int32_t d = 1; d <= days->CountChildren(); ++d) {
        const CGObjectTree* day = days->GetChild(d);
        if (day->CountChildren() == 0)
            std::abort();
        if (d > 1 && !(days->GetChild(d - 1)->GetDMYLong(GOType("buch")) < day->GetDMYLong(GOType("buch"))))
            std::abort();
    }
    AmountsAsWrittenOrAbort(*parser, data, size);
    WriteBackOrAbort(*parser);
    return 0;
}
