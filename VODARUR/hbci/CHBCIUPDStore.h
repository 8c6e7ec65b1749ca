// What the dialog asks of the user parameter data store, which belongs to
// the account-information layer: the stored UPD version of a bank access,
// the return message 3920 kept with its entry and its TAN media names.
// That layer installs its store; without one every version is 0 and
// nothing is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// What the kernel's queries read of an access's UPD: the general data and
// the accounts with their allowed jobs and limits, as plain values.
struct CHBCIUPDLimit {
    bool present = false;
    char kind = ' ';
    double amount = 0;
    CStr255_AC currency;
    int32_t days = 0;
};

struct CHBCIUPDErlaubterVorfall {
    CStr255_AC code;
    int32_t minSignatures = 0;
    CHBCIUPDLimit limit;
};

struct CHBCIUPDKontoDaten {
    CStr255_AC kontonummer;
    CStr255_AC unterkontomerkmal;
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC iban;
    CStr255_AC kundenID;
    CStr255_AC currency;
    CStr255_AC name1;
    CStr255_AC name2;
    CStr255_AC produktbezeichnung;
    bool hasKontoart = false;
    int32_t kontoart = 0;
    CHBCIUPDLimit limit;
    std::vector<CHBCIUPDErlaubterVorfall> erlaubteVorfaelle;

    // The allowed job with that code; null when the account has none.
    const CHBCIUPDErlaubterVorfall* FindErlaubterVorfall(std::string_view code) const
    {
        for (const CHBCIUPDErlaubterVorfall& vorfall : erlaubteVorfaelle)
            if (vorfall.code.View() == code)
                return &vorfall;
        return nullptr;
    }
};

struct CHBCIUPDDaten {
    bool hasAllgemein = false;
    int32_t updUsage = 1; // HIUPA's usage indicator
    std::vector<CHBCIUPDKontoDaten> konten;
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

    // The queries of the kernel interface. A store that keeps no accounts
    // answers as if nothing were stored.
    // Fills `daten` with the access's UPD; false when none are stored.
    virtual bool GetUPDDaten(const CHBCIUPDZugang& /*zugang*/, CHBCIUPDDaten& /*daten*/) const { return false; }
    // Display text of the access's UPD; empty when none are stored.
    virtual std::string GetUPDText(const CHBCIUPDZugang& /*zugang*/) const { return {}; }
    // Removes the access's UPD; nothing when absent.
    virtual void RemoveElement(const CHBCIUPDZugang& /*zugang*/) {}
    // Sets the stored UPD version (a refresh announces 0 for its run).
    virtual void SetUPDVersion(const CHBCIUPDZugang& /*zugang*/, int32_t /*version*/) {}
};

// Installs the store (not owned; null removes it) and answers the previous
// one. Installed at kernel start, before any dialog runs.
CHBCIUPDStore* SetHBCIUPDStore(CHBCIUPDStore* store);
CHBCIUPDStore* GetHBCIUPDStore();
