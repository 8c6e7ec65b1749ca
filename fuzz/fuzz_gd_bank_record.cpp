// A GD-family card's EF_BNK record as the card answers READ RECORD; the
// first input byte chooses the card (odd: VR-NetWorld). The reader either
// fills the connection or refuses a record of another length with -32563;
// a record it read builds back to one that reads the same numbers, and from
// then on the same texts (a text cut at a NUL byte may keep blanks the first
// time).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "UHBCISmartCardAppGD.h"

namespace {
bool SameKey(const CardKeyInfo& a, const CardKeyInfo& b)
{
    return a.status == b.status && a.type == b.type && a.number == b.number && a.version == b.version;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const ChipkartenTyp type = (data[0] & 1) != 0 ? Chipkarte::kVRNetWorld : Chipkarte::kGD23;
    const HBCISecByteBlock record(data + 1, static_cast<uint32_t>(size - 1));
    const size_t wanted = type == Chipkarte::kVRNetWorld ? 200 : 154;
    CardBankVerbindung read;
    GDBankRecordExtras extras;
    try {
        CHBCISmartCardAppGD23::ParseBankRecord(record, type, read, extras);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32563 || record.size() == wanted)
            std::abort();
        return 0;
    }
    if (record.size() != wanted && record.size() != 154 && record.size() != 200)
        std::abort();
    // Only a country code that fits its three digits survives a round trip.
    if (read.countryCode < 0 || read.countryCode > 999)
        return 0;
    const HBCISecByteBlock built = CHBCISmartCardAppGD23::BuildBankRecord(type, read, extras);
    if (built.size() != wanted)
        std::abort();
    CardBankVerbindung again;
    GDBankRecordExtras againExtras;
    CHBCISmartCardAppGD23::ParseBankRecord(built, type, again, againExtras);
    CardBankVerbindung third;
    GDBankRecordExtras thirdExtras;
    CHBCISmartCardAppGD23::ParseBankRecord(CHBCISmartCardAppGD23::BuildBankRecord(type, again, againExtras), type,
                                           third, thirdExtras);
    if (again.bankCode != read.bankCode || again.countryCode != read.countryCode ||
        again.commService != read.commService || third.userID != again.userID ||
        third.commAddress != again.commAddress || thirdExtras.extraText != againExtras.extraText)
        std::abort();
    if (type == Chipkarte::kVRNetWorld &&
        (!SameKey(againExtras.signatureKey, extras.signatureKey) ||
         !SameKey(againExtras.encryptionKey, extras.encryptionKey) || third.customerID != again.customerID))
        std::abort();
    return 0;
}
