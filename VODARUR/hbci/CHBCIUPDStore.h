// What the dialog asks of the user parameter data store, which belongs to
// the account-information layer: the stored UPD version of a bank access.
// That layer installs its store; without one every version is 0.
#pragma once

#include <cstdint>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

class CHBCIUPDStore {
public:
    virtual ~CHBCIUPDStore() = default;
    // 0 when nothing is stored for the access.
    virtual int32_t GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                  int32_t hbciVersion) const = 0;
};

// Installs the store (not owned; null removes it) and answers the previous
// one. Installed at kernel start, before any dialog runs.
CHBCIUPDStore* SetHBCIUPDStore(CHBCIUPDStore* store);
CHBCIUPDStore* GetHBCIUPDStore();
