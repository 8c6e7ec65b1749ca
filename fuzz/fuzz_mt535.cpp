// MT535 statements of holdings come from banks: any bytes give a tree with
// its general block and the holdings grouped, or a documented failure.
// Every holding runs from its :16R:FIN to its :16S:FIN, every sub-balance
// from :16R:SUBBAL to :16S:SUBBAL.
#include "FuzzHoldings.h"

namespace {

void CheckBlock(const CGObjectTree& block, const char* name)
{
    const CGObjectTree* first = block.GetFirstChild();
    const CGObjectTree* last = block.GetLastChild();
    if (first == nullptr || last == nullptr || first == last)
        std::abort();
    if (first->GetGOType(GOType("clas")) != GOType("16R_") || last->GetGOType(GOType("clas")) != GOType("16S_"))
        std::abort();
    if (first->GetValAsString(GOType("code")) != CStr255_AC(name) ||
        last->GetValAsString(GOType("code")) != CStr255_AC(name))
        std::abort();
}

void CheckHoldings(const CHBCISWIFTParser& parser)
{
    CheckBlock(*parser.GetObject(GOType("asec")), "GENL");
    const CGObjectPublic* holdings = parser.GetObject(GOType("bsec"));
    for (int32_t i = 1; holdings != nullptr && i <= holdings->CountChildren(); ++i) {
        const auto& holding = dynamic_cast<const CGObjectPublic&>(*holdings->GetChild(i));
        CheckBlock(holding, "FIN");
        const CGObjectPublic* subBalances = holding.GetObject(GOType("b1se"));
        for (int32_t s = 1; subBalances != nullptr && s <= subBalances->CountChildren(); ++s)
            CheckBlock(*subBalances->GetChild(s), "SUBBAL");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    FuzzHoldingsParser(GOType("m535"), data, size, CheckHoldings);
    return 0;
}
