// HKSAK: the customer hands the bank a public key of its own, on the first
// sending of its keys and on a key change.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISegment.h"

namespace HBCIAenderungPublicKeyCode {
inline constexpr const char* kAenderung = "HKSAK";
} // namespace HBCIAenderungPublicKeyCode

// Version 2 for HBCI 2.x, 3 (with the security profile) for FinTS 3.0.
class CHBCIAenderungPublicKey : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCIAenderungPublicKeyCode::kAenderung;
    // Which key the segment carries (not on the wire).
    static constexpr int32_t kRefConSignatur = 1;
    static constexpr int32_t kRefConChiffrier = 2;

    CHBCIAenderungPublicKey(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAenderungPublicKey(const CHBCIAenderungPublicKey& other);
    ~CHBCIAenderungPublicKey() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    // A signature-key change the bank executed makes the medium's new
    // signature key the active one (state 5), forgets the new one and starts
    // the signature ids again at "1": later messages are signed with it.
    void ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode) override;

    // The key's name and public part, copied.
    void SetSchluessel(const CHBCISchluesselName& name, const CHBCIPublicKey& key);

    bool fSignaturSchluesselWechsel = false;
    int32_t fRefCon = kRefConSignatur;

    CHBCINumber fNachrichtenart;   // 2: key management
    CHBCINumber fFunktion;         // 112: transmission of a public key
    CHBCISicherheitsprofil fSicherheitsprofil; // on the wire from version 3
    CHBCISchluesselName fSchluesselName;
    CHBCIPublicKey fPublicKey;
    CHBCISchluesselZertifikat fZertifikat;

private:
    void AddMembers();
};

// Registers HKSAK.
void RegisterKeyChangeSegments();
