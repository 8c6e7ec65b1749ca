// The key-request segments: the customer's request for a public key of the
// bank (HKISA) and the bank's transmission of it (HIISA).
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISegment.h"

namespace HBCIPublicKeyCode {
inline constexpr const char* kAnforderung = "HKISA";
inline constexpr const char* kUebermittlung = "HIISA";
} // namespace HBCIPublicKeyCode

// HKISA: version 2 for HBCI 2.x, 3 (with the security profile) for FinTS 3.0.
class CHBCIAnforderungPublicKey : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIPublicKeyCode::kAnforderung;
    CHBCIAnforderungPublicKey(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAnforderungPublicKey(const CHBCIAnforderungPublicKey& other);
    ~CHBCIAnforderungPublicKey() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumber fNachrichtenart;   // 2: key request
    CHBCINumber fFunktion;         // 124: key request
    CHBCISicherheitsprofil fSicherheitsprofil; // on the wire from version 3
    CHBCISchluesselName fSchluesselName;
    CHBCISchluesselZertifikat fZertifikat;

private:
    void AddMembers();
};

// HIISA: version 2 for HBCI 2.x, 3 for FinTS 3.0; key type 'S' is the
// bank's signature key, any other its encryption key.
class CHBCIUebermittlungPublicKey : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = HBCIPublicKeyCode::kUebermittlung;
    CHBCIUebermittlungPublicKey(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIUebermittlungPublicKey(const CHBCIUebermittlungPublicKey& other);
    ~CHBCIUebermittlungPublicKey() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    bool IsSignaturSchluessel() const;

    CHBCINumber fNachrichtenart;
    CHBCIIdentifikation fDialogID;
    CHBCINumber fNachrichtennummer;
    CHBCINumber fFunktion;
    CHBCISchluesselName fSchluesselName;
    CHBCIPublicKey fPublicKey;
    CHBCISchluesselZertifikat fZertifikat;

private:
    void AddMembers();
};

// Registers HKISA and HIISA.
void RegisterPublicKeySegments();
