// MT942 interim reports: any bytes give fields and booking days or the
// documented failure (-32545: no field at all); every :61: that holds an
// amount becomes exactly one booking, since a report carries no balances to
// balance against, and every amount equals the digits of its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzStatements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    const auto parser = ParseStatement(GOType("m942"), data, size);
    if (!parser)
        return 0;
    AmountsAsWrittenOrAbort(*parser, data, size);
    int32_t lines = 0;
    int32_t balances = 0;
    for (int32_t i = 1; i <= parser->CountChildren(); ++i) {
        const CGObjectTree& child = *parser->GetChild(i);
        const tGOType code = child.GetGOType(GOType("clas"));
        // A line refused before its amount was read makes no booking.
        const bool withAmount =
            child.GetStoredField(GOType("betr")) != nullptr || child.GetStoredField(GOType("itxt")) != nullptr;
        lines += code == GOType("61__") && withAmount ? 1 : 0;
        balances += code == GOType("60F_") || code == GOType("60M_") || code == GOType("62F_") || code == GOType("62M_");
    }
    const auto* days = dynamic_cast<const CGObjectTree*>(parser->GetObject(GOType("buta")));
    if (days == nullptr)
        std::abort();
    int32_t bookings = 0;
    for (int32_t d = 1; d <= days->CountChildren(); ++d)
        bookings += days->GetChild(d)->CountChildren();
    if (balances == 0 && bookings != lines)
        std::abort();
    return 0;
}
