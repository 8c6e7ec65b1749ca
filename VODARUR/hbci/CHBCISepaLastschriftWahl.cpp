/*
 * Picks the parameter segment and order code for a debit order once, during construction;
 * afterwards the object only hands out the result. The CORE codes search their own segments for a
 * version that allows CORE. The COR1 codes try the matching CORE segments first and fall back to
 * their own highest segment. Any other code takes its highest segment untested.
 */
#include "CHBCISepaLastschriftWahl.h"

#include <string_view>

#include "CHBCIBPDListElementList.h"

namespace {

using Art = CHBCIBPDSepaTerminLastschriftQueries::Auftragsart;

// A null segment also yields null, because dynamic_cast passes null through, so Walk needs no
// separate check for a missing version.
const CHBCIBPDSepaTerminLastschriftQueries* AsDebitOfArt(const CHBCIBPDGeschaeftsVorfall* segment, Art art)
{
    const auto* queries = dynamic_cast<const CHBCIBPDSepaTerminLastschriftQueries*>(segment);
    return queries != nullptr && queries->GetTerminLastschriftAuftragsart() == art ? queries : nullptr;
}

} // namespace

CHBCIBPDMapping::CHBCIBPDMapping(const CHBCIBPDListElementList& store, int32_t countryCode,
                                 const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                                 const CStr255_AC& orderCode)
    : fStore(store), fCountryCode(countryCode), fBankCode(bankCode), fHBCIVersion(hbciVersion)
{
    // Must follow the initialisers: the lookups read the store, bank and version members.
    Choose(orderCode);
}

CHBCIBPDMapping::~CHBCIBPDMapping() = default;

CHBCIBPDGeschaeftsVorfall* CHBCIBPDMapping::Highest(const CStr255_AC& orderCode) const
{
    return fStore.FindGeschaeftsVorfallForJob(fCountryCode, fBankCode, fHBCIVersion, orderCode);
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDMapping::Walk(const char* orderCode, Art art, Test test) const
{
    const CStr255_AC code{std::string_view(orderCode)};
    CHBCIBPDGeschaeftsVorfall* segment = Highest(code);
    while (true) {
        const CHBCIBPDSepaTerminLastschriftQueries* debit = AsDebitOfArt(segment, art);
        // Ends the search instead of skipping down, even if a lower version would pass.
        if (debit == nullptr)
            return nullptr;
        const bool passes = test == Test::kCORE
                                ? debit->IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCORE)
                                : (debit->IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCOR1) ||
                                   (debit->SupportsPain00800102() &&
                                    debit->IsLastschriftArtAllowed(HBCISepaLastschriftArt::kCORE)));
        if (passes)
            return segment;
        // Counts down from the segment just found: if version 3 fails, 2 is requested, then 1, and
        // version 0 is not.
        const int32_t version = segment->GetSegmentVersion();
        if (version < 2)
            return nullptr;
        segment = fStore.FindGeschaeftsVorfallForJobVersion(fCountryCode, fBankCode, fHBCIVersion, code, version - 1);
    }
}

void CHBCIBPDMapping::Choose(const CStr255_AC& orderCode)
{
    const std::string_view code = orderCode.View();
    if (code == "HKDSE") {
        fAuftragsCode = orderCode;
        // May be null while the order code is already set, so callers must check the segment.
        fGeschaeftsVorfall = Walk("HKDSE", Art::kEinzel, Test::kCORE);
    } else if (code == "HKDME") {
        fAuftragsCode = orderCode;
        fGeschaeftsVorfall = Walk("HKDME", Art::kSammel, Test::kCORE);
    } else if (code == "HKDSC" || code == "HKDMC") {
        const bool einzel = code == "HKDSC";
        const char* coreCode = einzel ? "HKDSE" : "HKDME";
        if (CHBCIBPDGeschaeftsVorfall* core =
                Walk(coreCode, einzel ? Art::kEinzel : Art::kSammel, Test::kCOR1OrCOREWithPain)) {
            // The code changes with the segment: HKDSC goes out as HKDSE when an HKDSE version
            // passes.
            fAuftragsCode = CStr255_AC(std::string_view(coreCode));
            fGeschaeftsVorfall = core;
        } else {
            fAuftragsCode = orderCode;
            fGeschaeftsVorfall = Highest(orderCode);
        }
    } else {
        fAuftragsCode = orderCode;
        fGeschaeftsVorfall = Highest(orderCode);
    }
}
