// The kernel's DTAUS writer for the retrieval's tests, behind plain types:
// the kernel's headers stay in KernelDTARecords.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kerneldta {

struct Posten {
    std::string empfaengerBLZ, empfaengerKonto, textschluessel, ergaenzung;
    int64_t cents = 0;
    bool dem = false;
    std::string eigeneBLZ, eigenesKonto;
    std::string empfaengerName1, empfaengerName2, auftraggeberName1, auftraggeberName2;
    std::vector<std::string> verwendungszweck;
};

// The C record as the kernel writes it, in the DTA character set.
std::string CRecord(const Posten& posten);
// The kernel's character table as 256 bytes, byte b at offset b: into the
// DTA character set, or back from it.
std::string CharacterTable(bool toDTA);

} // namespace kerneldta
