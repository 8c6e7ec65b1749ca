/*
 * Reads and checks the identification record of a German bank card: ReadCID fetches it, while
 * CheckCID and GetCardNumber work on the copy the card object holds, so GetCardNumber needs a CID
 * stored before.
 */
#include "UHBCISmartCardAppDK.h"

#include <cstring>

#include "CException_AC.h"

namespace {
constexpr const char* kUnitAppDK = "VODARUR/UHBCISmartCardAppDK";
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppDK::ReadCID()
{
    MakeActive();
    auto record = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().ReadRecord(1, GetAppSFI_of_EF_ID(), *record, sw, ok), kUnitAppDK, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppDK, __LINE__);
    return record;
}

bool CHBCISmartCardAppDK::CheckCID()
{
    if (!GetCard().HasCID())
        return false;
    const HBCISecByteBlock& cid = GetCard().GetCID();
    // The length is tested first, so the fixed offsets up to byte 20 lie inside the record.
    return cid.size() >= 24 && cid[0] == 0x67 && (cid[1] >> 4) == 2 && cid.GetBCDNumber(15, 4) == 280 &&
           std::memcmp(cid.data() + 17, "EUR", 3) == 0 && cid[20] == 0x01;
}

uint64_t CHBCISmartCardAppDK::GetCardNumber()
{
    return GetCardNumberFromEFID(GetCard().GetCID());
}

void CHBCISmartCardAppDK::SelectMF()
{
    SelectMasterFile(GetCard());
}
