// MT571 statements of holdings come from banks: any bytes give a tree with
// its header and the holdings grouped, or a documented failure. Every
// holding starts with its :35H:, every summary with its :18A:.
#include "FuzzHoldings.h"

namespace {

void CheckFirst(const CGObjectPublic* container, tGOType code)
{
    for (int32_t i = 1; container != nullptr && i <= container->CountChildren(); ++i) {
        const CGObjectTree* first = container->GetChild(i)->GetFirstChild();
        if (first == nullptr || first->GetGOType(GOType("clas")) != code)
            std::abort();
    }
}

void CheckHoldings(const CHBCISWIFTParser& parser)
{
    CheckFirst(parser.GetObject(GOType("bsec")), GOType("35H_"));
    CheckFirst(parser.GetObject(GOType("csec")), GOType("18A_"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    FuzzHoldingsParser(GOType("m571"), data, size, CheckHoldings);
    return 0;
}
