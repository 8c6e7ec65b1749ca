// The application whose documents are databases. So far it answers the
// logged-in user for the per-user records; the application subclass
// returns its user's id.
#pragma once

#include <cstdint>

#include "UApplication.h"

class TDatabaseApplication : public TApplication {
    MA_DECLARE_CLASS(TDatabaseApplication)
public:
    // The id of the logged-in user; 0 when nobody is.
    virtual int32_t GetCurrentUserID() { return 0; }
};

// The current user of the running database application; 0 without one.
int32_t CurrentDatabaseUserID();
