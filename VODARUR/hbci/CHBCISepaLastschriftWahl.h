// The choice between the two ways a dated SEPA direct debit can go to a
// bank: as a CORE order (HKDSE single, HKDME collective) whose parameters may
// also allow the COR1 variant, or with the separate COR1 order codes (HKDSC,
// HKDMC). The lead-time rules in the bank's HIDSES and HIDMES decide; the
// choice names the parameter segment to use and the order code to send.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

class CHBCIBPDListElementList;

// Debit kinds of the lead-time test.
namespace HBCISepaLastschriftArt {
inline constexpr int32_t kCORE = 1;
inline constexpr int32_t kB2B = 2;
inline constexpr int32_t kCOR1 = 3;
} // namespace HBCISepaLastschriftArt

// What the choice asks of the parameter segments of dated SEPA direct
// debits. The single-debit segment (HIDSES) and the collective-debit segment
// (HIDMES) derive from CHBCIBPDGeschaeftsVorfall and from this interface; the
// choice finds it with a dynamic_cast.
class CHBCIBPDSepaTerminLastschriftQueries {
public:
    enum class Auftragsart { kEinzel, kSammel };

    virtual ~CHBCIBPDSepaTerminLastschriftQueries() = default;
    // Single (HIDSES) or collective (HIDMES) debits.
    virtual Auftragsart GetTerminLastschriftAuftragsart() const = 0;
    // Whether the segment's lead times allow the debit kind (1 CORE, 2 B2B,
    // 3 COR1).
    virtual bool IsLastschriftArtAllowed(int32_t lastschriftArt) const = 0;
    // Whether the bank offers the data format pain.008.001.02 for it.
    virtual bool SupportsPain00800102() const = 0;
};

class CHBCIBPDMapping {
public:
    // Makes the choice for `orderCode` with the BPD of the bank in `store`.
    CHBCIBPDMapping(const CHBCIBPDListElementList& store, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    int32_t hbciVersion, const CStr255_AC& orderCode);
    CHBCIBPDMapping(const CHBCIBPDMapping&) = delete;
    CHBCIBPDMapping& operator=(const CHBCIBPDMapping&) = delete;
    virtual ~CHBCIBPDMapping();

    // The chosen parameter segment (held by the store, no reference of its
    // own) or null, and the order code to send.
    CHBCIBPDGeschaeftsVorfall* GetGeschaeftsVorfall() const { return fGeschaeftsVorfall; }
    const CStr255_AC& GetAuftragsCode() const { return fAuftragsCode; }

private:
    enum class Test { kCORE, kCOR1OrCOREWithPain };

    void Choose(const CStr255_AC& orderCode);
    // From the highest version of `orderCode` down without gaps: the first
    // segment of the debit class `art` that passes `test`; null when a
    // version is missing, of another class, or version 1 fails.
    CHBCIBPDGeschaeftsVorfall* Walk(const char* orderCode, CHBCIBPDSepaTerminLastschriftQueries::Auftragsart art,
                                    Test test) const;
    CHBCIBPDGeschaeftsVorfall* Highest(const CStr255_AC& orderCode) const;

    const CHBCIBPDListElementList& fStore;
    int32_t fCountryCode;
    CKreditinstitutsCode fBankCode;
    int32_t fHBCIVersion;
    CHBCIBPDGeschaeftsVorfall* fGeschaeftsVorfall = nullptr;
    CStr255_AC fAuftragsCode;
};
