// The kernel's access to the key-alias list of the media layer (which
// installs itself here): whether an access has an alias for a procedure,
// removing it, and payloads of bytes the kernel keeps under an access and
// an alias kind. Without an installed list nothing is found and nothing is
// stored.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

class CHBCIKeyAliasAccess {
public:
    virtual ~CHBCIKeyAliasAccess() = default;
    // Whether the list holds an entry for the access and kind; `payload`
    // receives its bytes (empty when it carries none).
    virtual bool FindPayload(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                             int32_t aliasKind, std::vector<uint8_t>& payload) const = 0;
    // Whether the list holds an alias of the access for the procedure.
    virtual bool HasAliasForProcedure(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                      const CStr255_AC& userID, int32_t procedure) const = 0;
    // Removes the entry when there is one.
    virtual void RemoveAliasForProcedure(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         const CStr255_AC& userID, int32_t procedure) = 0;
    // Replaces the entry's payload or adds an entry with it; the list is
    // marked changed and written by the kernel's next flush.
    virtual void StorePayload(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              int32_t aliasKind, std::span<const uint8_t> payload) = 0;
};

namespace HBCIKeyAliasAccessDetail {
inline CHBCIKeyAliasAccess*& Installed()
{
    static CHBCIKeyAliasAccess* installed = nullptr;
    return installed;
}
} // namespace HBCIKeyAliasAccessDetail

// Installs the list (not owned; null removes it) and answers the previous one.
inline CHBCIKeyAliasAccess* SetHBCIKeyAliasAccess(CHBCIKeyAliasAccess* payloads)
{
    CHBCIKeyAliasAccess* previous = HBCIKeyAliasAccessDetail::Installed();
    HBCIKeyAliasAccessDetail::Installed() = payloads;
    return previous;
}
inline CHBCIKeyAliasAccess* GetHBCIKeyAliasAccess()
{
    return HBCIKeyAliasAccessDetail::Installed();
}
