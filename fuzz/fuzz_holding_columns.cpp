// The securities list's texts over statements of holdings from any bytes:
// every row of a parsed statement gives ten column texts in every format
// and its detail rows, none with a line feed or longer than a list cell.
#include "FuzzHoldings.h"
#include "UDepotAbfrageItem.h"

// The amount and rate formats the texts use; declared here since their
// headers bring the program's date type, which the kernel's headers above
// name otherwise.
void InitUZentavoDialogItems();
void InitUWaehrung();

namespace {

void CheckRow(DepotHandle row)
{
    for (int16_t format = 1; format <= 4; ++format)
        for (int16_t column = 1; column <= kDepotSpaltenAnzahl; ++column) {
            const std::string text = DepotSpaltenText(row, column, format);
            if (text.size() > 255 || text.find('\n') != std::string::npos)
                std::abort();
        }
    for (const DepotDetail& detail : DepotDetails(row))
        if (detail.wert.find('\n') != std::string::npos)
            std::abort();
}

void CheckRows(const CHBCISWIFTParser& parser)
{
    const DepotHandle statement = parser.GetHandle();
    const DepotHandle holdings = depotobjekt::Objekt(statement, "bsec");
    for (int32_t i = 1; i <= depotobjekt::AnzahlKinder(holdings); ++i)
        CheckRow(depotobjekt::Kind(holdings, i));
    CheckRow(statement);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUZentavoDialogItems();
    InitUWaehrung();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    // The first byte chooses the message type.
    FuzzHoldingsParser((data[0] & 1) != 0 ? GOType("m571") : GOType("m535"), data + 1, size - 1, CheckRows);
    return 0;
}
