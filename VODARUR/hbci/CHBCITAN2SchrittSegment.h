// The two-step TAN segments: the bank's parameters (HITANS), the customer's
// TAN step (HKTAN), the bank's answer to it (HITAN), and the message that
// carries one HKTAN for an order message. Versions 1 to 6 are built; the
// parameter version 7 (decoupled procedures) is not registered, so it is
// passed over when bank parameters are read.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CKreditinstitutsCode.h"
#include "HBCIHostRecords.h"
#include "HBCISecByteBlock.h"
#include "UHBCINachricht.h"

namespace HBCITAN2SchrittCode {
inline constexpr const char* kAuftrag = "HKTAN";
inline constexpr const char* kAntwort = "HITAN";
inline constexpr const char* kParameter = "HITANS";
} // namespace HBCITAN2SchrittCode

inline constexpr int32_t kHBCITAN2SchrittMinVersion = 1;
inline constexpr int32_t kHBCITAN2SchrittMaxVersion = 6;

namespace HBCITAN2SchrittErr {
inline constexpr int32_t kKeineParameter = -32519;  // no two-step procedure for the security function
inline constexpr int32_t kKeinHITANS = -32503;      // the bank sent no HITANS of that version
} // namespace HBCITAN2SchrittErr

// One two-step procedure of HITANS; its members depend on the parameter
// version.
class CHBCITAN2SchrittVerfahrensParameter : public CHBCIMVEElement {
public:
    CHBCITAN2SchrittVerfahrensParameter(CHBCIElement* parent, int32_t elementType, int32_t status,
                                        int32_t parameterVersion);
    CHBCITAN2SchrittVerfahrensParameter(const CHBCITAN2SchrittVerfahrensParameter& other);
    ~CHBCITAN2SchrittVerfahrensParameter() override;

    int32_t GetParameterVersion() const { return fParameterVersion; }
    // The security function (900 to 997); 0 when not a number.
    int32_t GetSicherheitsfunktion() const;
    // The TAN process of the procedure: 1 or 2; 0 when not given.
    int32_t GetTANProzess() const;
    bool IsSMSAbbuchungskontoRequired() const;
    bool IsAuftraggeberkontoRequired() const;
    bool IsChallengeKlasseRequired() const;
    // Version 1 always names the list; versions 2 to 5 when the bank asks
    // for it ("2"); version 6 knows no list numbers.
    bool IsTANListennummerRequired() const;
    bool IsTANMediumRequired() const;
    // Active TAN lists (versions 1 to 5) and TAN media (from version 3);
    // 0 when not given.
    int32_t GetAnzahlAktiveTANListen() const;
    int32_t GetAnzahlAktiveTANMedien() const;

    CHBCIString fSicherheitsfunktion;
    CHBCIString fTANProzess;
    CHBCIIdentifikation fTechnischeKennung;
    CHBCIString fDKVerfahren;            // from version 4
    CHBCIString fDKVerfahrensversion;    // from version 4
    CHBCIString fName;
    CHBCINumber fMaxLaengeTAN;
    CHBCIString fTANFormat;
    CHBCIString fTextRueckgabewert;
    CHBCINumber fMaxLaengeRueckgabewert;
    CHBCINumber fAnzahlTANListen;        // versions 1 to 5
    CHBCIYesNoChar fMehrfachTAN;
    CHBCIYesNoChar fZeitversetztJN;      // version 1
    CHBCIString fZeitversetzt;           // from version 2
    CHBCIString fTANListennummerErforderlich; // versions 2 to 5
    CHBCIYesNoChar fAuftragsstorno;      // from version 2
    CHBCIYesNoChar fSMSAbbuchungskontoJN;     // version 4
    CHBCIString fSMSAbbuchungskonto;     // from version 5
    CHBCIString fAuftraggeberkonto;      // from version 5
    CHBCIYesNoChar fChallengeKlasse;     // from version 2
    CHBCIYesNoChar fChallengeBetrag;     // versions 2 to 4
    CHBCIYesNoChar fChallengeStrukturiert; // from version 4
    CHBCIString fInitialisierungsmodus;  // from version 3
    CHBCIString fTANMedium;              // from version 3
    CHBCIYesNoChar fHHDUCAntwort;        // version 6
    CHBCINumber fAnzahlTANMedien;        // from version 3

private:
    void AddMembers();

    int32_t fParameterVersion;
};

// HITANS: whether one-step is allowed, more than one TAN per order, the
// order-hash procedure and the bank's two-step procedures.
class CHBCIBPDTAN2SchrittSegment : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = HBCITAN2SchrittCode::kParameter;

    CHBCIBPDTAN2SchrittSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDTAN2SchrittSegment(const CHBCIBPDTAN2SchrittSegment& other);
    ~CHBCIBPDTAN2SchrittSegment() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // The procedure of this security function; null without.
    const CHBCITAN2SchrittVerfahrensParameter* FindVerfahren(int32_t sicherheitsfunktion) const;
    // 0 no order hash, 1 RIPEMD-160, 2 SHA-1.
    int32_t GetHashverfahren() const;
    bool IsAuftragsHashRequired() const { return GetHashverfahren() != 0; }
    // The HBCI hash code of the order-hash procedure (999 or 1); 0 for none.
    int32_t GetHashAlgorithmus() const;
    int32_t GetVerfahrenCount() const { return fVerfahren.GetCount(); }
    const CHBCITAN2SchrittVerfahrensParameter* GetVerfahrenAt(int32_t index) const { return fVerfahren.At(index); }

    CHBCIYesNoChar fEinschrittErlaubt;
    CHBCIYesNoChar fMehrereTANs;
    CHBCIString fHashverfahren;
    CHBCIString fBankSignaturProfil; // version 1
    CHBCIElementList<CHBCITAN2SchrittVerfahrensParameter> fVerfahren;

private:
    void AddParameterMembers();
};

// The bank's two-step parameters for an HBCI version and security function:
// of the bank's HITANS (versions 1 to 6) the highest that lists the
// function. None: -32519.
CHBCIBPDTAN2SchrittSegment* FindTAN2SchrittParameter(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                     int32_t hbciVersion, int32_t sicherheitsfunktion);
// Whether the bank's HITANS of `segmentVersion` asks for the order hash;
// -32503 when the bank sent none of that version.
bool IsTAN2SchrittAuftragsHashRequired(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       int32_t hbciVersion, int32_t segmentVersion);

// The international account connection of the ordering party in HKTAN:
// IBAN, BIC, account number, sub-account feature, country and bank code,
// each optional.
class CHBCIKontoverbindungInternational : public CHBCIMVEElement {
public:
    CHBCIKontoverbindungInternational(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKontoverbindungInternational(const CHBCIKontoverbindungInternational& other);
    ~CHBCIKontoverbindungInternational() override;

    void SetKonto(const TKontoverbindungRec& konto);

    CHBCIString fIBAN;
    CHBCIString fBIC;
    CHBCIKontonummer fKontonummer;
    CHBCIIdentifikation fUnterkontomerkmal;
    CHBCICountryCode fCountryCode;
    CHBCIKreditinstitutCode fBankCode;

private:
    void AddMembers();
};

// The nine parameters of a challenge class.
class CHBCIChallengeKlasseParameter : public CHBCIMVEElement {
public:
    static constexpr int32_t kCount = 9;
    CHBCIChallengeKlasseParameter(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIChallengeKlasseParameter(const CHBCIChallengeKlasseParameter& other);
    ~CHBCIChallengeKlasseParameter() override;

    // 1-based; null outside 1..9.
    CHBCIString* GetParameter(int32_t index);

private:
    void AddMembers();

    std::unique_ptr<CHBCIString> fParameter[kCount];
};

// The answer of a TAN generator with unpredictable challenge (HKTAN 6).
class CHBCIHHDUCAntwort : public CHBCIMVEElement {
public:
    CHBCIHHDUCAntwort(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIHHDUCAntwort(const CHBCIHHDUCAntwort& other);
    ~CHBCIHHDUCAntwort() override;

    CHBCIString fATC;
    CHBCIBinaryElement fApplicationCryptogram;
    CHBCIBinaryElement fEFIDDaten;
    CHBCIBinaryElement fCVR;
    CHBCIBinaryElement fVersionsinfo;

private:
    void AddMembers();
};

// HKTAN in versions 1 to 6.
class CHBCITAN2SchrittSegment : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCITAN2SchrittCode::kAuftrag;

    CHBCITAN2SchrittSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCITAN2SchrittSegment(const CHBCITAN2SchrittSegment& other);
    ~CHBCITAN2SchrittSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    // The TAN process must be 1 to 4 (9210 otherwise); then the group checks.
    bool IsValid(bool checkFlag) override;

    int32_t GetTANProzess() const;
    void SetTANProzess(int32_t prozess);
    CStr255_AC GetAuftragsreferenz() const { return fAuftragsreferenz.GetValue(); }
    void SetAuftragsreferenz(const CStr255_AC& referenz);
    CStr255_AC GetTANListennummer() const { return fTANListennummer.GetValue(); }
    // Versions without list number (6) leave it off the wire.
    void SetTANListennummer(const CStr255_AC& nummer);
    CStr255_AC GetTANMedium() const { return fTANMedium.GetValue(); }
    void SetTANMedium(const CStr255_AC& name);
    CStr255_AC GetSegmentkennung() const { return fSegmentkennung.GetValue(); }
    void SetSegmentkennung(const CStr255_AC& code);
    void SetWeitereTANFolgt(bool weitere);
    void SetSMSAbbuchungskonto(const TKontoverbindungRec& konto);
    bool HasAuftragsHash() const { return fAuftragsHash.IsAvailable(); }

    // The order hash over the order segments of `order` (every body segment
    // but HKTAN, as written): 999 RIPEMD-160, 1 SHA-1, other codes -32001.
    void SetAuftragsHashFrom(CHBCINachricht& order, int32_t hashAlgorithmus);
    // The ordering party's account: the first ordering account of the
    // orders of `order`; none leaves the group empty.
    void SetAuftraggeberkontoFrom(const CHBCINachricht& order);
    // Challenge class and parameters from the orders of `order`, through the
    // installed filler (none: the fields stay empty).
    void FillChallengeKlasse(CHBCINachricht& order);

    CHBCIString fTANProzess;
    CHBCIString fSegmentkennung;                      // from version 5
    CHBCIKontoverbindungInternational fAuftraggeberkonto; // from version 5
    CHBCIBinaryElement fAuftragsHash;
    CHBCIString fAuftragsreferenz;
    CHBCIString fTANListennummer;                     // versions 1 to 5
    CHBCIYesNoChar fWeitereTANFolgt;
    CHBCIString fInfo;                                // version 1
    CHBCIYesNoChar fAuftragsstorno;                   // from version 2
    CHBCIKontoVerbindungElement fSMSAbbuchungskonto;  // from version 4
    CHBCINumber fChallengeKlasse;                     // from version 2
    CHBCIChallengeKlasseParameter fChallengeParameter; // from version 2
    CHBCIString fTANMedium;                           // from version 3
    CHBCIHHDUCAntwort fHHDUCAntwort;                  // version 6

private:
    void AddMembers();
};

// Fills challenge class and parameters of one HKTAN while it visits the
// orders the HKTAN secures. The PIN/TAN layer installs a maker; without one
// nothing is filled.
class CHBCIChallengeKlasseFiller : public CHBCIAuftragsSegmentVisitor {
public:
    explicit CHBCIChallengeKlasseFiller(CHBCITAN2SchrittSegment& hktan) : fHKTAN(hktan) {}

    // Fills from one order of the message; the order's visitor operation
    // unless the filler reads the order another way.
    virtual void FillAuftrag(CHBCIAuftragsSegment& order) { order.Accept(*this); }

protected:
    CHBCITAN2SchrittSegment& fHKTAN;
};
using HBCIChallengeKlasseFillerMaker = std::unique_ptr<CHBCIChallengeKlasseFiller> (*)(CHBCITAN2SchrittSegment&);
// Installs the maker (null: no filling); answers the previous one.
HBCIChallengeKlasseFillerMaker SetChallengeKlasseFillerMaker(HBCIChallengeKlasseFillerMaker maker);

// HITAN in versions 1 to 6.
class CHBCITAN2SchrittAntwortSegment : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = HBCITAN2SchrittCode::kAntwort;

    CHBCITAN2SchrittAntwortSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCITAN2SchrittAntwortSegment(const CHBCITAN2SchrittAntwortSegment& other);
    ~CHBCITAN2SchrittAntwortSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    int32_t GetTANProzess() const;
    CStr255_AC GetAuftragsreferenz() const { return fAuftragsreferenz.GetValue(); }
    bool HasAuftragsHash() const { return fAuftragsHash.IsAvailable(); }

    CHBCIString fTANProzess;
    CHBCIBinaryElement fAuftragsHash;
    CHBCIString fAuftragsreferenz;
    CHBCIText fChallenge;                 // the bank's text may hold line breaks
    CHBCIBinaryElement fChallengeHHDUC;   // from version 4
    CHBCITimeStamp fGueltigkeit;
    CHBCIString fTANListennummer;         // versions 1 to 5
    CHBCIString fBenachrichtigung;        // versions 1 to 5
    CHBCIString fTANMedium;               // from version 3

private:
    void AddMembers();
};

// Whether the order hashes of an HKTAN and its HITAN agree: both present
// and equal, or both absent.
bool IsSameAuftragsHash(const CHBCITAN2SchrittSegment& hktan, const CHBCITAN2SchrittAntwortSegment& hitan);

// A message for one TAN step of an order message: an order message of the
// job's HBCI version whose only segment is the HKTAN.
class CHBCITANNachricht : public CHBCIAuftragsNachricht {
public:
    CHBCITANNachricht(int32_t hbciVersion, CHBCIElement* job, CHBCINachricht* auftragsNachricht);
    ~CHBCITANNachricht() override;

    // The order message this TAN step serves.
    CHBCINachricht* GetTANAuftragsNachricht() const { return fTANAuftragsNachricht; }

private:
    CHBCINachricht* fTANAuftragsNachricht;
};

// Registers HKTAN, HITAN and HITANS (versions 1 to 4 from HBCI 2.2, 5 and 6
// from FinTS 3.0) and maps HKTAN to HITANS in the parameter store.
void RegisterTAN2SchrittSegments();
