// The records of the electronic purse as a card answers READ RECORD: the
// first bytes choose the layout and the unit, the rest is cut into EF_ID,
// EF_BETRAG, EF_BOERSE and one load-log and one payment-log record. Every
// record is read or refused with 301 (too short); nothing else may fail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "UHBCIChipCardEntries.h"

namespace {
// The next piece: one length byte, then up to that many bytes.
HBCISecByteBlock Take(const uint8_t*& data, size_t& size)
{
    if (size == 0)
        return HBCISecByteBlock();
    const size_t length = std::min<size_t>(data[0], size - 1);
    HBCISecByteBlock piece(data + 1, static_cast<uint32_t>(length));
    data += 1 + length;
    size -= 1 + length;
    return piece;
}

template <class Read>
void Expect301(Read read)
{
    try {
        read();
    } catch (const CException_AC& failure) {
        if (failure.GetError() != 301)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool second = (data[0] & 1) != 0;
    ++data;
    --size;
    const HBCISecByteBlock efID = Take(data, size);
    const HBCISecByteBlock efBetrag = Take(data, size);
    const HBCISecByteBlock efBoerse = Take(data, size);
    const HBCISecByteBlock load = Take(data, size);
    const HBCISecByteBlock payment = Take(data, size);
    GeldKarteRecord record;
    double factor = 1;
    Expect301([&] { factor = ReadGeldKarteHead(efID, efBetrag, efBoerse, record); });
    if (record.waehrung.Length() > 3 || record.ablaufdatum.Length() > 5 || record.aktivierung.Length() > 8)
        std::abort();
    Expect301([&] { ReadGeldKarteLadeEintrag(load, factor, second, record.ladeEintraege[0]); });
    Expect301([&] { ReadGeldKarteAbbuchungsEintrag(payment, factor, second, record.abbuchungsEintraege[0]); });
    return 0;
}
