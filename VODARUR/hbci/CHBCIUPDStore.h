// What the dialog asks of the user parameter data store, which belongs to
// the account-information layer: the stored UPD version of a bank access,
// the return message 3920 kept with its entry and its TAN media names.
// That layer installs its store; without one every version is 0 and
// nothing is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

// The key of a UPD entry.
struct CHBCIUPDZugang {
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
    int32_t hbciVersion = 0;
};

// A copy of a bank's return message as an entry keeps it.
struct CHBCIUPDRueckmeldung {
    int32_t code = 0;
    CStr255_AC text;
    std::vector<CStr255_AC> parameter;
};

// One TAN medium of an access's two-step TAN data.
struct CHBCIUPDTANMedium {
    CStr255_AC name; // at most 32 characters
    char mediumClass = 'A';
    int32_t status = 1;
};

class CHBCIUPDStore {
public:
    virtual ~CHBCIUPDStore() = default;
    // 0 when nothing is stored for the access.
    virtual int32_t GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                  int32_t hbciVersion) const = 0;
    virtual bool HasElement(const CHBCIUPDZugang& zugang) const = 0;
    // Adds an entry from the general UPD values (version, usage).
    virtual void AddElement(const CHBCIUPDZugang& zugang, int32_t updVersion, int32_t updUsage) = 0;
    // The 3920 kept with the access's entry; null when none is kept.
    virtual const CHBCIUPDRueckmeldung* GetRueckmeldung3920(const CHBCIUPDZugang& zugang) const = 0;
    virtual void SetRueckmeldung3920(const CHBCIUPDZugang& zugang, const CHBCIUPDRueckmeldung& rueckmeldung) = 0;
    // The TAN media of the access's two-step TAN data; null when it has none.
    virtual std::vector<CHBCIUPDTANMedium>* FindUPD2SchrittTANMedien(const CHBCIUPDZugang& zugang) = 0;
    // The store must be written.
    virtual void SetChanged() = 0;
};

// Installs the store (not owned; null removes it) and answers the previous
// one. Installed at kernel start, before any dialog runs.
CHBCIUPDStore* SetHBCIUPDStore(CHBCIUPDStore* store);
CHBCIUPDStore* GetHBCIUPDStore();
