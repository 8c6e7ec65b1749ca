// What the dialog asks of the user parameter data store, which belongs to
// the account-information layer: the stored UPD version of a bank access,
// the return message 3920 kept with its entry and its TAN media names.
// That layer installs its store; without one every version is 0 and
// nothing is kept.
#pragma once

#include <cstdint>
#include <vector>

#include <span>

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

class CHBCISegment;
class CHBCIUPDAllgemein;

class CHBCIUPDStore {
public:
    virtual ~CHBCIUPDStore() = default;
    // 0 when nothing is stored for the access.
    virtual int32_t GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                  int32_t hbciVersion) const = 0;
    virtual bool HasElement(const CHBCIUPDZugang& zugang) const = 0;
    // Adds an entry made from `hiupa` (the store keeps its own copy).
    virtual void AddElement(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa) = 0;
    // Gives the entry the bank's new general data.
    virtual void SetUPDAllgemein(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa) = 0;
    // Compares the received accounts (HIUPD) with the entry's: answers how
    // many to report as changed, and whether a stored account changed.
    virtual int32_t CompareKonten(const CHBCIUPDZugang& zugang, std::span<CHBCISegment* const> konten,
                                  bool& changed) = 0;
    virtual void ClearKonten(const CHBCIUPDZugang& zugang) = 0;
    virtual void AddKonto(const CHBCIUPDZugang& zugang, CHBCISegment& konto) = 0;
    // Marks the entry's accounts as changed for the application ('J').
    virtual void MarkChanged(const CHBCIUPDZugang& zugang) = 0;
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
