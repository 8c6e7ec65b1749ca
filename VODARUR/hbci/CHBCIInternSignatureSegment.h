// ISIGN: one signature as the kernel keeps it in its own files, apart from
// the message it was made for: the signer's key name and signature id from
// the head (HNSHK), the control reference and the signature value from the
// end (HNSHA). Never sent to a bank.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISegment.h"

class CHBCISignature;

namespace HBCIInternSignatureCode {
inline constexpr const char* kSignatur = "ISIGN";
} // namespace HBCIInternSignatureCode

class CHBCIInternSignatureSegment : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = HBCIInternSignatureCode::kSignatur;

    CHBCIInternSignatureSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIInternSignatureSegment(const CHBCIInternSignatureSegment& other);
    ~CHBCIInternSignatureSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    // Takes the values over from a made signature; -32001 when it lacks its
    // head or end.
    void SetSignatur(const CHBCISignature& signature);

    CHBCIString fSicherheitskontrollReferenz;    // as in HNSHA
    CHBCIBinaryElement fValidierungsresultat;    // the signature value, as in HNSHA
    CHBCISchluesselName fSchluesselName;         // the signer's key, as in HNSHK
    CHBCINumberString fSicherheitsreferenzNummer; // the signature id, as in HNSHK

private:
    void AddMembers();
};

// Registers ISIGN.
void RegisterInternSignatureSegments();
