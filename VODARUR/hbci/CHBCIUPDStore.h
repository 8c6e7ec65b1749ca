// What the dialog asks of the user parameter data store, which belongs to
// the account-information layer: the stored UPD version of a bank access,
// the return message 3920 kept with its entry and its TAN media names.
// That layer installs its store; without one every version is 0 and
// nothing is kept.
#pragma once

#include <cstdint>
#include <optional>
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

// A limit of the user parameter data: an amount in a currency, when given.
struct CHBCIUPDLimit {
    bool available = false;
    double betrag = 0;
    CStr255_AC waehrung;
};

// One business transaction an account of the UPD permits.
struct CHBCIUPDGeschaeftsvorfall {
    CStr255_AC code;
    int32_t minSignaturen = 1;
    CHBCIUPDLimit limit;
};

// What payment orders check of an account entry of the UPD: the permitted
// business transactions and the account's own limit.
struct CHBCIUPDKontoInfo {
    std::vector<CHBCIUPDGeschaeftsvorfall> geschaeftsvorfaelle;
    CHBCIUPDLimit limit;

    // The entry for `code`; null when the account does not permit it.
    const CHBCIUPDGeschaeftsvorfall* Find(const CStr255_AC& code) const
    {
        for (const CHBCIUPDGeschaeftsvorfall& entry : geschaeftsvorfaelle)
            if (entry.code == code)
                return &entry;
        return nullptr;
    }
};

// The account an order names, as the UPD's accounts are looked up.
struct CHBCIUPDKontoKey {
    CStr255_AC kontonummer;
    CStr255_AC unterkontomerkmal;
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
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
    // The usage flag of the access's general UPD; nullopt when it has none.
    virtual std::optional<int32_t> FindUPDVerwendung(const CHBCIUPDZugang& /*zugang*/) const
    {
        return std::nullopt;
    }
    // The access's account entry matching account number (leading zeros
    // and separators ignored), sub-account feature, country and bank code;
    // nullopt when there is none.
    virtual std::optional<CHBCIUPDKontoInfo> FindUPDKonto(const CHBCIUPDZugang& /*zugang*/,
                                                          const CHBCIUPDKontoKey& /*konto*/) const
    {
        return std::nullopt;
    }
};

// Installs the store (not owned; null removes it) and answers the previous
// one. Installed at kernel start, before any dialog runs.
CHBCIUPDStore* SetHBCIUPDStore(CHBCIUPDStore* store);
CHBCIUPDStore* GetHBCIUPDStore();
