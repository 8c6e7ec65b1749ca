// What the TAN-list job asks of the TAN-list activation order. The order
// itself belongs to the PIN/TAN administration; until it arrives the job
// knows it only through this interface.
#pragma once

#include "CStr255_AC.h"

class CHBCIPINTANListenFreischaltung {
public:
    virtual ~CHBCIPINTANListenFreischaltung() = default;
    // The number of the TAN list to activate.
    virtual CStr255_AC GetTANListennummer() const = 0;
};
