// HICERS: which customer certificates a bank with certificate-based
// security profiles wants to receive. The security media read it from the
// bank parameter data when they fill signature and encryption heads; the
// decisions answer a key-kind letter: 'D' (the key for digital signatures),
// 'S' (the signature key), 'V' (the encryption key), or 0 for none.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIMVEElement.h"
#include "CStr255_AC.h"

inline constexpr char kHBCIZertifikatsartDS = 'D';
inline constexpr char kHBCIZertifikatsartSignatur = 'S';
inline constexpr char kHBCIZertifikatsartVerschluesselung = 'V';
inline constexpr char kHBCIZertifikatsartKeine = 0;

// The certificate kinds the bank supports: DS, signature, encryption.
class CHBCIUnterstuetzteZertifikatsarten : public CHBCIMVEElement {
public:
    CHBCIUnterstuetzteZertifikatsarten(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIUnterstuetzteZertifikatsarten(const CHBCIUnterstuetzteZertifikatsarten& other);
    ~CHBCIUnterstuetzteZertifikatsarten() override;

    CHBCIYesNoChar fDSZertifikat;
    CHBCIYesNoChar fSignaturZertifikat;
    CHBCIYesNoChar fVerschluesselungsZertifikat;
};

class CHBCIBPDZertifikatssteuerung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HICERS";

    CHBCIBPDZertifikatssteuerung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDZertifikatssteuerung(const CHBCIBPDZertifikatssteuerung& other);
    ~CHBCIBPDZertifikatssteuerung() override;

    // The certificate requirement must be 0 or 1 (9210 otherwise); then the
    // checks of the parameter segment.
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // True for an empty procedure list; otherwise whether a listed procedure
    // has `code` (byte-wise) and lists `version`.
    bool IsSicherheitsverfahrenSupported(const CStr255_AC& code, int32_t version) const;
    // The certificate kind for the signature head: 'S', 'D' or 0.
    char GetSignaturZertifikatsart(const CStr255_AC& code, int32_t version, int32_t level, bool force) const;
    // The certificate kind for the encryption head: 'V', 'S' or 0. `flagA`
    // and `flagB` are passed through from the security medium's caller.
    char GetVerschluesselungsZertifikatsart(const CStr255_AC& code, int32_t version, int32_t level, bool force,
                                            bool flagA, bool flagB) const;

    CHBCINumber fZertifikatspflicht;
    CHBCIYesNoChar fJaNein;
    CHBCIUnterstuetzteZertifikatsarten fZertifikatsarten;
    CHBCIUnterstuetzteSicherheitsverfahrenList fVerfahren;

private:
    void AddParameterMembers();
    // The signature side above level 2: 'D' without kinds or with DS, else
    // 'S' with the signature kind, else 0.
    char SignaturZertifikatsartAboveLevel2() const;
    bool HasKinds() const { return fZertifikatsarten.IsAvailable(); }
    bool SignaturAllowed() const; // S' : no kinds given, or the signature kind
    bool VerschluesselungAllowed() const; // V'
};

// Registers HICERS (segment version 1 from FinTS 3.0); called once by the
// kernel's initialisation.
void RegisterHBCICertificateParametersSegments();
