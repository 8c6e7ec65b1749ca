// One account of the bank's user parameter data as the kernel hands it
// over, and the answers the own accounts and the set-up assistants ask of
// it: which of 37 order and query kinds the account may use (one 64-bit
// set), the smallest limit that applies, whether securities statements may
// be fetched, which statement query to fall back to, and a text that tells
// the user why a transaction is or is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "HBCIHostRecords.h"
#include "UObject.h"

// Texts about a transaction's availability (items 1 to 4).
inline constexpr int16_t kUPDJobStatusTexts = 3303;
inline constexpr int16_t kUPDNotAllowed = 1;
inline constexpr int16_t kUPDNotListed = 2;
inline constexpr int16_t kUPDNotOffered = 3;
inline constexpr int16_t kUPDAllowedWithLimit = 4;

// The capability bits, in their order; bits 34 to 36 are "HKDDE" for the
// schemes CORE, B2B and COR1.
inline constexpr int kUPDCapabilityCount = 37;
extern const char* const kUPDCapabilityCodes[kUPDCapabilityCount];

// The kernel's answers the account data rest on; a test puts its own in
// place. Kernel failures count as refusals.
struct UPDKontoSource {
    // Whether the bank's parameters offer the transaction.
    std::function<bool(int32_t hbciVersion, int32_t countryCode, std::string_view bankCode, std::string_view code)>
        supportsJob;
    // The account's allowed-job entry of the code: 0, or the application
    // code of the kernel's failure (none listed among them).
    std::function<int32_t(int32_t hbciVersion, int32_t countryCode, std::string_view bankCode,
                          std::string_view userID, int16_t index, std::string_view code,
                          HBCIErlaubterVorfallRecord& entry)>
        jobByCode;
    // Whether the bank offers the direct-debit scheme (1 CORE, 2 B2B,
    // 3 COR1); true for a bank without parameters.
    std::function<bool(int32_t hbciVersion, int32_t countryCode, std::string_view bankCode, int16_t scheme)>
        supportsDebitScheme;
};
UPDKontoSource KernelUPDKontoSource();
// An empty source goes back to the kernel's.
void SetUPDKontoSourceForTesting(UPDKontoSource source);

class TUPDKontoData : public TMAObject {
    MA_DECLARE_CLASS(TUPDKontoData)
public:
    // Fails with -108 for a nil record.
    virtual void InitUPDKontoData(const HBCIUPDKontoRecord* record, int16_t updIndex, std::string_view userID,
                                  std::string_view bankCode, int32_t countryCode, int32_t hbciVersion);
    virtual void ComputeCapabilities();
    virtual const HBCIUPDKontoRecord& GetUPDRecord();
    virtual int16_t GetUPDIndex();
    virtual bool HasJobList();
    virtual bool IsDepotAllowed();
    // True when the bank offers the transaction and the UPD list it for the
    // account; `entry` (may be nil) receives the listed entry.
    virtual bool IsJobAllowed(std::string_view code, HBCIErlaubterVorfallRecord* entry);
    virtual void GetJobStatusText(std::string_view code, bool checkScheme, std::string& text, bool& usable,
                                  bool allowed, int16_t scheme);
    virtual std::string GetKontonummer();
    virtual int32_t GetUPDUsage();
    virtual int32_t GetBLZ();
    virtual std::string GetIBAN();
    virtual std::string GetKundenID();
    virtual std::string GetUnterkontomerkmal();
    virtual uint64_t GetCapabilityFlags();
    // In hundredths of the limit currency; 0 for no limit.
    virtual double GetLimit();
    virtual uint32_t GetLimitCurrency();
    // The statement query kind to use instead of `kind`; 0 for none.
    virtual int16_t FallbackQueryKind(int16_t kind);

    int32_t fHBCIVersion = 0;
    int32_t fCountryCode = 0;
    std::string fBankCode;
    std::string fUserID;
    int16_t fUPDIndex = 0;
    HBCIUPDKontoRecord fRecord{};
    bool fHasJobList = false;
    bool fDepotAllowed = false;
    std::string fKontonummer;
    bool fComputed = false;
    uint64_t fCapabilities = 0;
    double fLimit = 0;
    uint32_t fLimitCurrency = 0;

private:
    bool IsAllowedWithLimit(std::string_view code, int16_t scheme);
    bool OffersScheme(int16_t scheme);
};
