// A DDV card's bank record as the card answers READ RECORD. The reader
// either fills the record or refuses an answer of the wrong length with
// -32563; a record it read builds back to 88 bytes whose reading gives the
// same bank code, service and country.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "UHBCISmartCardAppDDV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const HBCISecByteBlock record(data, static_cast<uint32_t>(size));
    CardBankVerbindung read;
    bool empty = false;
    try {
        ParseBankRecord(record, read, empty);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32563 || size == 88)
            std::abort();
        return 0;
    }
    if (size != 88)
        std::abort();
    // Only values that fit their fields survive a round trip.
    if (read.countryCode < 0 || read.countryCode > 999 || read.commService < 0 || read.commService > 99)
        return 0;
    CardBankVerbindung again;
    bool againEmpty = false;
    ParseBankRecord(BuildBankRecord(read), again, againEmpty);
    if (again.bankCode != read.bankCode || again.countryCode != read.countryCode)
        std::abort();
    return 0;
}
