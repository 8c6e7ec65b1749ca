// The key-lock segments: the customer's request to lock a key (HKSSP) and
// the bank's confirmation of the lock (HISSP).
#pragma once

#include <cstdint>
#include <optional>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISegment.h"
#include "DMYLong.h"

namespace HBCISchluesselSperreCode {
inline constexpr const char* kSperrung = "HKSSP";
inline constexpr const char* kBestaetigung = "HISSP";
} // namespace HBCISchluesselSperreCode

// Lock reasons as the segments carry them.
namespace HBCISperrgrund {
inline constexpr const char* kKompromittiert = "1";   // the key may be known to others
inline constexpr const char* kVerloren = "501";       // the medium was lost or is unusable
inline constexpr const char* kSonstiges = "999";
} // namespace HBCISperrgrund

// HKSSP: version 2 for HBCI 2.x, 3 (with the security profile) for FinTS 3.0.
class CHBCISchluesselSperrung : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCISchluesselSperreCode::kSperrung;
    CHBCISchluesselSperrung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISchluesselSperrung(const CHBCISchluesselSperrung& other);
    ~CHBCISchluesselSperrung() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // Procedure text and version, key name and reason ("1", "501" or "999").
    // A lock date or time goes out with the qualifier "6" (the time from
    // which the key is invalid); without either the group stays empty.
    void SetSperre(const CStr255_AC& verfahren, int32_t verfahrenVersion, const CHBCISchluesselName& name,
                   const char* sperrgrund, std::optional<vodarur::DMYLong> datum, std::optional<vodarur::TimeLong> zeit);

    CHBCINumber fNachrichtenart;   // 2: key management
    CHBCINumber fFunktion;         // 130: key lock
    CHBCISicherheitsprofil fSicherheitsprofil; // on the wire from version 3
    CHBCISchluesselName fSchluesselName;
    CHBCIString fSperrgrund;
    CHBCISicherheitsdatum fSperrdatum;
    CHBCISchluesselZertifikat fZertifikat;

private:
    void AddMembers();
};

// HISSP: version 2 for HBCI 2.x, 3 for FinTS 3.0.
class CHBCIBestaetigungSchluesselSperre : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = HBCISchluesselSperreCode::kBestaetigung;
    CHBCIBestaetigungSchluesselSperre(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBestaetigungSchluesselSperre(const CHBCIBestaetigungSchluesselSperre& other);
    ~CHBCIBestaetigungSchluesselSperre() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCINumber fNachrichtenart;
    CHBCIIdentifikation fDialogID;
    CHBCINumber fNachrichtennummer;
    CHBCINumber fFunktion;
    CHBCISchluesselName fSchluesselName;
    CHBCIString fSperrgrund;
    CHBCISicherheitsdatum fSperrdatum;
    CHBCISchluesselZertifikat fZertifikat;

private:
    void AddMembers();
};

// Registers HKSSP and HISSP.
void RegisterKeyLockSegments();
