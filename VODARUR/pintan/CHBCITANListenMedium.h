// What the TAN-list entries need of a PIN/TAN medium that keeps its own two
// TAN lists (the TAN file, the TAN-RSA card): the entries reach the lists
// through this mix-in and need not know where they are stored.
#pragma once

#include <cstdint>

#include "CHBCITANListe.h"

class CHBCITANListenMedium {
public:
    virtual ~CHBCITANListenMedium() = default;

    // A copy of TAN list 1 or 2; -32001 for another number.
    virtual CHBCITANListe ReadTANListe(int32_t listNumber) = 0;
    // Replaces list 1 or 2 and stores the medium.
    virtual void SetTANListe(int32_t listNumber, const CHBCITANListe& list) = 0;
    // Empties list 1 or 2; emptying list 1 moves list 2 up.
    virtual void ClearTANListe(int32_t listNumber) = 0;
    // The next unused TAN of the first activated list, stored as used before
    // it is handed out; -32518 when there is none.
    virtual CSecureStr255_AC TakeNextTAN() = 0;
    // The unused TANs of the activated lists.
    virtual int32_t CountUnusedTANs() = 0;
};
