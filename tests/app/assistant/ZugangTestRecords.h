// A bank-access record stored straight into file 42 of the current
// database, as an earlier run of the assistants would have left it.
#pragma once

#include <cstdint>
#include <string>

#include "PythonScripts.h"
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

// File 42 as Python's sqlite3 reads it from the database file at `path`:
// "account stage procedure version" per record of the user id, in store
// order.
inline std::string StoredZugangRecords(const std::string& path, const std::string& user)
{
    return RunPythonScript(R"PY(
import sqlite3, struct, sys
path, user = sys.stdin.read().split()
def plain(image, at):
    return image[at:at + 256].split(b'\0')[0].decode('mac_roman')
db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:Bankzugaenge" ORDER BY pos'):
    i = lambda at: struct.unpack_from('<i', image, at)[0]
    if plain(image, 266) == user:
        print(i(2), i(782), i(778), i(1064))
)PY",
                           path + " " + user);
}

} // namespace assistenttest
