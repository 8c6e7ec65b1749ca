// The PIN/TAN administration orders: PIN change, TAN-list order, activation
// and lock, PIN lock and unlock, the TAN information and the generator
// synchronisation. Each exists with the FinTS code (HK..) and, for banks
// that list them in their older PIN/TAN parameters, with the DK code.
#pragma once

#include <cstdint>
#include <string_view>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CHBCIPINTANListenFreischaltung.h"
#include "CHBCISegment.h"
#include "CKreditinstitutsCode.h"

// One administration order by its two codes.
struct HBCIPINTANVerwaltungsCode {
    const char* fints;
    const char* dk;
};

namespace HBCIPINTANVerwaltungsCodes {
inline constexpr HBCIPINTANVerwaltungsCode kTANListeFreischaltenParameter{"HITLFS", "DITLFS"};
inline constexpr HBCIPINTANVerwaltungsCode kTANListeSperrenParameter{"HITSPS", "DITSPS"};
inline constexpr HBCIPINTANVerwaltungsCode kGeneratorSynchronisierungParameter{"HITSYS", "DITSYS"};
inline constexpr HBCIPINTANVerwaltungsCode kPINAenderung{"HKPAE", "DKPAE"};
inline constexpr HBCIPINTANVerwaltungsCode kTANListeAnfordern{"HKTLA", "DKTLA"};
inline constexpr HBCIPINTANVerwaltungsCode kTANListeFreischalten{"HKTLF", "DKTLF"};
inline constexpr HBCIPINTANVerwaltungsCode kPINSperren{"HKPSP", "DKPSP"};
inline constexpr HBCIPINTANVerwaltungsCode kPINSperreAufheben{"HKPSA", "DKPSA"};
inline constexpr HBCIPINTANVerwaltungsCode kTANListeSperren{"HKTSP", "DKTSP"};
inline constexpr HBCIPINTANVerwaltungsCode kTANInformation{"HKTAZ", "DKTAZ"};
inline constexpr HBCIPINTANVerwaltungsCode kTANInformationAntwort{"HITAZ", "DITAZ"};
inline constexpr HBCIPINTANVerwaltungsCode kGeneratorSynchronisierung{"HKTSY", "DKTSY"};
} // namespace HBCIPINTANVerwaltungsCodes

// The code the bank uses for an order: the DK code when the bank's PIN/TAN
// parameters list it and not the FinTS code, else the FinTS code.
const char* PINTANVerwaltungsCodeForBank(const HBCIPINTANVerwaltungsCode& code, int32_t countryCode,
                                         const CKreditinstitutsCode& bankCode, int32_t hbciVersion);

// An administration order without elements of its own (TAN-list order, PIN
// lock and unlock, TAN information).
class CHBCIPINTANVerwaltungsAuftrag : public CHBCIAuftragsSegment {
public:
    // `segmentCode` is one of the codes above (static storage).
    CHBCIPINTANVerwaltungsAuftrag(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent,
                                  int32_t memberCapacity = 0);
    CHBCIPINTANVerwaltungsAuftrag(const CHBCIPINTANVerwaltungsAuftrag& other);
    ~CHBCIPINTANVerwaltungsAuftrag() override;
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HKPAE/DKPAE: the new PIN (at most 99 characters, 6 with the DK code).
// The element is wiped like every secure text and the protocol masks it as
// it masks the PIN of the signature.
class CHBCIPINTANAenderung : public CHBCIPINTANVerwaltungsAuftrag {
public:
    CHBCIPINTANAenderung(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCIPINTANAenderung(const CHBCIPINTANAenderung& other);
    ~CHBCIPINTANAenderung() override;
    CHBCISegment* Clone() const override;
    bool IsPINAenderung() const override;

    CHBCISecureString fNeuePIN;
};

// HKTSP/DKTSP: the number of the TAN list to lock; empty locks every list.
class CHBCITANListenSperre : public CHBCIPINTANVerwaltungsAuftrag {
public:
    CHBCITANListenSperre(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCITANListenSperre(const CHBCITANListenSperre& other);
    ~CHBCITANListenSperre() override;
    CHBCISegment* Clone() const override;

    CHBCIString fTANListennummer;
};

// HKTLF/DKTLF: the number of the TAN list to activate. The two-step TAN-list
// job finds it by RefCon 1 and puts the number into its second TAN step.
class CHBCIPINTANListenFreischaltungAuftrag : public CHBCIPINTANVerwaltungsAuftrag,
                                              public CHBCIPINTANListenFreischaltung {
public:
    CHBCIPINTANListenFreischaltungAuftrag(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCIPINTANListenFreischaltungAuftrag(const CHBCIPINTANListenFreischaltungAuftrag& other);
    ~CHBCIPINTANListenFreischaltungAuftrag() override;
    CHBCISegment* Clone() const override;
    CStr255_AC GetTANListennummer() const override;

    CHBCIString fTANListennummer;
};

// HKTSY/DKTSY: the generator's TAN and its transaction counter (ATC), so
// that the bank can align its counter with the card's.
class CHBCITANGeneratorSynchronisierung : public CHBCIPINTANVerwaltungsAuftrag {
public:
    CHBCITANGeneratorSynchronisierung(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCITANGeneratorSynchronisierung(const CHBCITANGeneratorSynchronisierung& other);
    ~CHBCITANGeneratorSynchronisierung() override;
    CHBCISegment* Clone() const override;

    CHBCIString fTANMediumName;
    CHBCINumber fATC;
    CHBCISecureString fTAN;
};

// One TAN of the bank's TAN information: usage code and text, the TAN, the
// date and time it was used.
class CHBCITANInfo : public CHBCIMVEElement {
public:
    CHBCITANInfo(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCITANInfo(const CHBCITANInfo& other);
    ~CHBCITANInfo() override;

    CHBCIString fVerwendungscode;
    CHBCIString fVerwendungstext;
    CHBCIString fTAN;
    CHBCIDate fDatum;
    CHBCITime fUhrzeit;

private:
    void AddMembers();
};

// HITAZ/DITAZ: one TAN list's state ('A' active, 'N' new, 'S' locked, 'V'
// used up), its number, date, TAN counts and the TANs.
class CHBCITANInformationAntwort : public CHBCIAntwortSegment {
public:
    CHBCITANInformationAntwort(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCITANInformationAntwort(const CHBCITANInformationAntwort& other);
    ~CHBCITANInformationAntwort() override;
    CHBCISegment* Clone() const override;

    CHBCIString fListenstatus;
    CHBCIString fTANListennummer;
    CHBCIDate fDatum;
    CHBCINumber fAnzahlTANs;
    CHBCINumber fAnzahlVerbrauchteTANs;
    CHBCIElementList<CHBCITANInfo> fTANs;

private:
    void AddMembers();
};

// The parameters of the TAN-list activation and lock (HITLFS/DITLFS,
// HITSPS/DITSPS): whether the order must name the list. The DK form says it
// with "J" or "N", the FinTS form with the code "2" (must be given) or "1".
class CHBCIBPDTANListenParameter : public CHBCIBPDGeschaeftsVorfall {
public:
    CHBCIBPDTANListenParameter(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDTANListenParameter(const CHBCIBPDTANListenParameter& other);
    ~CHBCIBPDTANListenParameter() override;
    CHBCISegment* Clone() const override;

    bool IsTANListennummerErforderlich() const;

    CHBCIString fTANListennummerErforderlich;
};

// The parameters of the generator synchronisation (HITSYS/DITSYS): two
// yes/no flags the kernel keeps but does not judge; that the bank sends the
// segment at all says that it offers the order.
class CHBCIBPDTANGeneratorParameter : public CHBCIBPDGeschaeftsVorfall {
public:
    CHBCIBPDTANGeneratorParameter(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDTANGeneratorParameter(const CHBCIBPDTANGeneratorParameter& other);
    ~CHBCIBPDTANGeneratorParameter() override;
    CHBCISegment* Clone() const override;

    CHBCIString fErsteAngabe;
    CHBCIString fZweiteAngabe;
};

// The parameter code of an order code (HKTLF gives HITLFS, DKTLF DITLFS).
CStr255_AC PINTANVerwaltungsParameterCode(const CStr255_AC& orderCode);

// Registers the orders in version 1 (the FinTS codes from HBCI 2.2, the DK
// codes from 2.01) and the TAN information's answers.
void InstallPINTANVerwaltungSegments();
