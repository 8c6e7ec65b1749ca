// A bank-access record stored straight into file 42 of the current
// database, as an earlier run of the assistants would have left it.
#pragma once

#include <cstdint>
#include <string>

#include "URecordTextFields.h"
#include "UZugangRecord.h"

namespace assistenttest {

inline void StoreZugang(int32_t owner, int32_t kontoID, int32_t stage, int32_t verfahren, int32_t blz,
                        const std::string& user, const std::string& address = "hbci.example.de")
{
    uint8_t record[kZugangRecordLength];
    InitZugangRecord(record);
    PutRecordInt32(record, zugang::kKontoID, kontoID);
    PutRecordInt32(record, zugang::kUserID, owner);
    recordtext::PutScrambled(record, zugang::kAdresse, 255, address);
    recordtext::PutPlain(record, zugang::kBenutzerkennung, 255, user);
    recordtext::PutScrambled(record, zugang::kKundenID, 255, user);
    PutRecordInt32(record, zugang::kVerfahren, verfahren);
    PutRecordInt32(record, zugang::kZugangsart, stage);
    PutRecordInt32(record, zugang::kBLZ, blz);
    PutRecordInt32(record, zugang::kHBCIVersion, 300);
    AddZugangRecord(record);
}

} // namespace assistenttest
