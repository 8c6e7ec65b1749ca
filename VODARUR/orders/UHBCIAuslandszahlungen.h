// Foreign payments: DTAZV single transfers (IHKAUB) gathered into DTAZV
// collective orders (HKAUB) whose payload is a DTAZV file (Q record, each
// payment's T record with its report records, Z record); EuroSTP transfers
// (IHKSTP in HKSTP) in the same file format; the EU standard transfer
// (HKESU); the foreign transfer without report part (HKAOM) with its
// per-country limits; their parameter segments and the kernel entries.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CHBCIBPDTransfer.h"
#include "CHBCIDTAWriter.h"
#include "CHBCIMeldesatz.h"
#include "CHBCISammlerAuftragDTA.h"
#include "CHBCITransfer.h"
#include "HBCIHostRecords.h"

class CHBCIJob;

inline constexpr int32_t kDTAZVTRecordSize = 768;
inline constexpr int32_t kDTAZVMaxMeldesaetze = 8;
// The DTAZV version when neither segment nor bank names a better one.
inline constexpr int32_t kDTAZVDefaultVersion = 2006;

// ---- single orders

// One DTAZV payment. Not written in HBCI syntax: it writes its T record and
// its report records into the collector's DTAZV file.
class CHBCIBaseDTAZVSammelTransfer : public CHBCITemplateSammelTransfer<CHBCIAuftragsSegment>,
                                     public CHBCIDTAWriter,
                                     public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    // The own account's form in the segment version.
    struct Layout {
        bool withUnterkonto = false; // the national account carries a sub-account feature
        bool nationalOnly = false;   // no IBAN and BIC
    };
    CHBCIBaseDTAZVSammelTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                 const char* sammlerCode, const Layout& layout);
    // Copies every element and every report record.
    CHBCIBaseDTAZVSammelTransfer(const CHBCIBaseDTAZVSammelTransfer& other);
    ~CHBCIBaseDTAZVSammelTransfer() override;

    // The T record, then the report records in order.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    // 768 plus 256 per report record.
    int32_t GetApproxDataSize() const override;
    // The payment-kind rules (every failure reported), then the group checks.
    bool IsValid(bool checkFlag) override;
    CStr255_AC GetGeschaeftsvorfallKennung() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // Whether the payment kind is set and one of the cheque kinds.
    bool IsScheck() const;
    // The execution date; the null date without one.
    vodarur::DMYLong GetAusfuehrungsDatum() const;
    // The report records in the order they were added.
    int32_t GetMeldesatzCount() const { return static_cast<int32_t>(fMeldesaetze.size()); }
    const CHBCIMeldesatz& GetMeldesatzAt(int32_t index) const { return *fMeldesaetze.at(static_cast<std::size_t>(index)); }
    // Takes ownership and becomes the record's parent.
    void AddMeldesatz(std::unique_ptr<CHBCIMeldesatz> meldesatz);
    void SetMeldedatenVorab(bool vorab) { fMeldedatenVorab = vorab; }
    bool GetMeldedatenVorab() const { return fMeldedatenVorab; }

    CHBCIDTAString fAuftraggeber[4];
    CHBCIWaehrungsCode fKontoWaehrung;
    CHBCIDate fAusfuehrungsDatum;
    CHBCIKontoVerbindungElement fGebuehrenKonto;
    CHBCIWaehrungsCode fGebuehrenWaehrung;
    CHBCIBetragElement fBetrag;
    CHBCIDTAString fBIC;
    CHBCIDTAString fBankLand;
    CHBCIDTAString fBank[4];
    CHBCIDTAString fEmpfaengerLand;
    CHBCIDTAString fEmpfaenger[4];
    CHBCIDTAString fEmpfaengerKonto;
    CHBCIDTAString fAuftragsNotiz[2];
    CHBCINumber fWeisung[4];
    CHBCIDTAString fWeisungZusatz;
    CHBCINumber fEntgeltRegelung;
    CHBCINumber fZahlungsart;
    CHBCIDTAString fVariablerText;
    CHBCIDTAString fAnsprechpartner;
    CHBCINumber fMeldeschluessel;
    CHBCIDTAVerwendungszweck fVerwendungszweck;
    CHBCIDTAString fKundennummer;
    CHBCIDTAString fFirmennummer;
    CHBCINumber fBundeslandnummer;

private:
    void AddMembers();
    void WriteTRecord(CRandomAccessStream_AC& stream) const;

    const char* fSammlerCode;
    std::vector<std::unique_ptr<CHBCIMeldesatz>> fMeldesaetze;
    bool fMeldedatenVorab = false;
};

#define HBCI_DECLARE_DTAZV_POSTEN(Class, Code)                                                                   \
    class Class : public CHBCIBaseDTAZVSammelTransfer {                                                         \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_DTAZV_POSTEN(CHBCIDTAZVSammelUeberweisung, "IHKAUB");
HBCI_DECLARE_DTAZV_POSTEN(CHBCIEuroSTPSammelUeberweisung, "IHKSTP");

// ---- collectors

// The DTAZV collector: own account and execution date of its first item,
// the DTAZV version where the segment has it, and the DTAZV file.
class CHBCIDTAZVSammlerAuftrag : public CHBCISammlerAuftragDTA, public CHBCIDTAWriter {
public:
    // Which elements the segment version carries.
    struct Layout {
        bool writesKonto = false;      // the own account is written
        bool nationalOnly = false;     // the own account has no IBAN and BIC
        bool withDTAZVVersion = false; // the DTAZV version element
    };
    CHBCIDTAZVSammlerAuftrag(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                             const Layout& layout);
    CHBCIDTAZVSammlerAuftrag(const CHBCIDTAZVSammlerAuftrag& other);
    ~CHBCIDTAZVSammlerAuftrag() override;

    // The file's sequence number: asked from the host (kind 13, request
    // kind 1) for the first item's account while empty; a refusal leaves
    // it empty ("00" in the Q record).
    CStr255_AC GetReferenzNummer() override;
    bool CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const override;
    // Fails with 100 for an item of another class.
    void InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem) override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    int32_t GetHeaderSize() const override;
    int32_t GetTrailerSize() const override;
    // The Q record; 100 without items or with a first item of another class.
    void WriteHeader(CRandomAccessStream_AC& stream) override;
    // The Z record.
    void WriteTrailer(CRandomAccessStream_AC& stream) override;
    CHBCISammlerBinaryElement& GetSammler() override { return fDaten; }

    // For the TAN challenge: the whole units as the Z record sums them, and
    // the exact amounts (absent ones count 0).
    int64_t GetSummeGanzeEinheiten() const;
    double GetSummeBetraege() const;

    const vodarur::DMYLong& GetAusfuehrungsDatum() const { return fAusfuehrungsDatum; }
    int32_t GetDTAZVVersion() const { return fDTAZVVersion.GetValue(); }

    CHBCINumber fDTAZVVersion;
    CHBCISammlerBinaryElement fDaten;

protected:
    // The version the bank offers first in the preference list; 2006 when
    // the segment is too old, or without job, parameters or a match.
    virtual int32_t ChooseDTAZVVersion(CHBCIJob* job) const = 0;
    const CHBCIBaseDTAZVSammelTransfer& PostenAt(int32_t index) const;

    vodarur::DMYLong fAusfuehrungsDatum;

private:
    void AddMembers();

    bool fWithDTAZVVersion;
};

class CHBCIDTAZVSammlerUeberweisung : public CHBCIDTAZVSammlerAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKAUB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIDTAZVSammlerUeberweisung);

protected:
    int32_t ChooseDTAZVVersion(CHBCIJob* job) const override;
};

class CHBCIEuroSTPSammlerUeberweisung : public CHBCIDTAZVSammlerAuftrag {
public:
    static constexpr const char* kSegmentCode = "HKSTP";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIEuroSTPSammlerUeberweisung);

protected:
    int32_t ChooseDTAZVVersion(CHBCIJob* job) const override;
};

// The DTAZV versions a bank offers, in its parameters' order.
class CHBCIBPDDTAZVVersionen {
public:
    virtual ~CHBCIBPDDTAZVVersionen();
    virtual std::vector<int32_t> GetDTAZVVersionen() const = 0;
};

// The first version of the preference list (2013, 2009, 2006, 2007, 2005,
// 2004) that `offered` holds; 2006 when none.
int32_t PreferredDTAZVVersion(const std::vector<int32_t>& offered);

// ---- parameters

// One DTAZV offer of HIAUBS (from version 8).
class CHBCIBPDDTAZVElement : public CHBCIMVEElement {
public:
    CHBCIBPDDTAZVElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBPDDTAZVElement(const CHBCIBPDDTAZVElement& other);
    ~CHBCIBPDDTAZVElement() override;

    CHBCINumber fDTAZVVersion;
    CHBCINumber fMaxAnzahlAuftraege;
    CHBCIWert fBetrag;
    CHBCIElementList<CHBCIString> fZeichen;
    CHBCIElementList<CHBCINumber> fNummern1;
    CHBCINumber fNummer;
    CHBCIElementList<CHBCINumber> fNummern2;

private:
    void AddMembers();
};

class CHBCIBPDDTAZVSammlerUeberweisung : public CHBCIBPDSammelTransfer,
                                         public CHBCIMinMaxVorlaufzeit,
                                         public CHBCIBPDDTAZVVersionen {
public:
    static constexpr const char* kSegmentCode = "HIAUBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDDTAZVSammlerUeberweisung);

    // Below version 8 the announced maximum; from 8 the smallest maximum
    // of the DTAZV offers, 1 when that is not 1..2147483646 or there is none.
    int32_t GetMaxAnzahlEinzelPosten() const override;
    std::vector<int32_t> GetDTAZVVersionen() const override;

    CHBCIElementList<CHBCIBPDDTAZVElement> fDTAZVElemente;

private:
    void AddParameterMembers();
};

// One offer of HISTPS.
class CHBCIBPDSTPElement : public CHBCIMVEElement {
public:
    // withVersion: the DTAZV version and the two amounts are members (from
    // segment version 3).
    CHBCIBPDSTPElement(CHBCIElement* parent, int32_t elementType, int32_t status, bool withVersion);
    CHBCIBPDSTPElement(const CHBCIBPDSTPElement& other);
    ~CHBCIBPDSTPElement() override;

    CHBCINumber fDTAZVVersion;
    CHBCINumber fMaxAnzahlAuftraege;
    CHBCIWert fBetrag1;
    CHBCIWert fBetrag2;
    CHBCIElementList<CHBCIString> fCodes;

private:
    void AddMembers();

    bool fWithVersion;
};

class CHBCIBPDEuroSTPSammlerUeberweisung : public CHBCIBPDSammelTransfer, public CHBCIBPDDTAZVVersionen {
public:
    static constexpr const char* kSegmentCode = "HISTPS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDEuroSTPSammlerUeberweisung);

    // The smallest maximum over the offers; 1 when that is not
    // 1..2147483646 or there is no offer.
    int32_t GetMaxAnzahlEinzelPosten() const override;
    std::vector<int32_t> GetDTAZVVersionen() const override;

    CHBCIElementList<CHBCIBPDSTPElement> fSTPElemente;
};

// ---- EU standard transfer and foreign transfer without report part

// HKESU: IBAN and BIC only, no account connection.
class CHBCIEuroStandardUeberweisung : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = "HKESU";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIEuroStandardUeberweisung);

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIString fEigeneIBAN;
    CHBCIString fAuftraggeberName;
    CHBCIString fEmpfaengerIBAN;
    CHBCIString fBIC;
    CHBCIString fEmpfaengerName;
    CHBCIBetragElement fBetrag;
    // Each line is a data element of its own.
    CHBCIElementList<CHBCIString> fVerwendungszweck;

private:
    void AddMembers();
};

// HIESUS: the transfer parameters with two purpose lines of 35.
class CHBCIBPDEuroStandardUeberweisung : public CHBCIBPDTransfer {
public:
    static constexpr const char* kSegmentCode = "HIESUS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDEuroStandardUeberweisung);
};

// One target country of HIAOMS: its numeric code, the four text limits and
// up to two amount limits.
class CHBCIBPDZielLandElement : public CHBCISemicolonMVEElement {
public:
    CHBCIBPDZielLandElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBPDZielLandElement(const CHBCIBPDZielLandElement& other);
    ~CHBCIBPDZielLandElement() override;

    CHBCICountryCode fLand;
    CHBCINumber fMaxEmpfaenger;
    CHBCINumber fMaxEmpfaengerBank;
    CHBCINumber fMaxAuftraggeber;
    CHBCINumber fMaxVerwendungszweck;
    CHBCIBetragElement fLimit1;
    CHBCIBetragElement fLimit2;

private:
    void AddMembers();
};

class CHBCIBPDAuslandsUeberweisungOhneMeldeteil : public CHBCIBPDTransfer {
public:
    static constexpr const char* kSegmentCode = "HIAOMS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDAuslandsUeberweisungOhneMeldeteil);

    // The first target country with that numeric code; null without.
    const CHBCIBPDZielLandElement* FindZielLand(int32_t land) const;

    CHBCIYesNoChar fFlag;
    CHBCIElementList<CHBCIBPDZielLandElement> fZiellaender;
};

// HKAOM: free-form name and address blocks whose limits the bank lowers
// per target country.
class CHBCIAuslandsUeberweisungOhneMeldeteil : public CHBCIAuftragsSegment,
                                               public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKAOM";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAuslandsUeberweisungOhneMeldeteil);

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    // Charges rule 1..3 and the target country's amount limits, then the
    // group checks.
    bool IsValid(bool checkFlag) override;

    // The bank's target-country element for the beneficiary's country; null
    // without job, parameters or match.
    const CHBCIBPDZielLandElement* FindZielLand(const CHBCIJob* job) const;
    // The target country's text limits on the four text elements.
    void ApplyZielLandLimits(const CHBCIJob* job);

    CHBCIString fAuftraggeber;
    CHBCIKontoVerbindungElement fEmpfaengerKonto;
    CHBCIString fEmpfaengerIBAN;
    CHBCIString fEmpfaengerBank;
    CHBCIString fEmpfaenger;
    CHBCIBetragElement fBetrag;
    CHBCINumber fEntgeltRegelung;
    CHBCIString fVerwendungszweck;

private:
    void AddMembers();
};

// ---- registration and entries

// Registers every segment of the foreign payments and maps the order codes
// to their parameter codes, then fills the DTAZV preference list.
void RegisterAuslandszahlungenSegments();

inline constexpr int32_t kHBCIMaxZiellaender = 99;

extern "C" {
int32_t HBCIAddAuslandsUeberweisungOhneMeldeteil(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeAccountNumber, int32_t payeeCountry, const unsigned char* payeeBankCode,
    const unsigned char* payeeName, const unsigned char* payeeSubAccount, const unsigned char* payeeIBAN,
    const unsigned char* payeeBank, int16_t chargesRule, double amount, const unsigned char* currency,
    const unsigned char* purpose);
int32_t HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeBankCode, const unsigned char* payeeName, const unsigned char* payeeIBAN,
    double amount, const unsigned char* currency, const unsigned char* purpose);
int32_t HBCIAddEuroStandardUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownIBAN,
                                        const unsigned char* ownName, const unsigned char* payeeIBAN,
                                        const unsigned char* bic, const unsigned char* payeeName, double amount,
                                        const unsigned char* currency, const unsigned char* purpose);
int32_t HBCIGetAuslandsUeberweisungZiellaender(int32_t hbciVersion, int32_t countryCode,
                                               const unsigned char* bankCode, int32_t* count,
                                               HBCIZiellandRecord* records);
int32_t HBCIAddAuslandsUeberweisung(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName1, const unsigned char* ownName2,
    const unsigned char* ownSubAccount, const unsigned char* ownName3, const unsigned char* ownName4,
    const unsigned char* accountCurrency, const unsigned char* customerNumber, const unsigned char* companyNumber,
    const unsigned char* feesAccountNumber, const unsigned char* feesBankCode, const unsigned char* feesCurrency,
    const unsigned char* payeeAccount, const unsigned char* bic, const unsigned char* payee1,
    const unsigned char* payee2, const unsigned char* payee3, const unsigned char* payee4,
    const unsigned char* payeeCountry, const unsigned char* bank1, const unsigned char* bank2,
    const unsigned char* bank3, const unsigned char* bank4, const unsigned char* bankCountry,
    const unsigned char* note1, const unsigned char* note2, int32_t instruction1, int32_t instruction2,
    int32_t instruction3, int32_t instruction4, const unsigned char* instructionInfo, int16_t chargesRule,
    int32_t paymentKind, const unsigned char* variableText, const unsigned char* contactPerson, int16_t reportKey,
    int16_t federalState, uint8_t forwardReportData, double amount, const unsigned char* currency,
    const unsigned char* purpose, vodarur::DMYLong executionDate);
int32_t HBCIAddEUUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                              int32_t ownCountry, const unsigned char* ownBankCode, const unsigned char* ownName1,
                              const unsigned char* ownName2, const unsigned char* ownSubAccount,
                              const unsigned char* ownName3, const unsigned char* ownName4,
                              const unsigned char* customerNumber, const unsigned char* companyNumber,
                              const unsigned char* payeeIBAN, const unsigned char* bic, const unsigned char* payee1,
                              const unsigned char* payee2, const unsigned char* payee3, const unsigned char* payee4,
                              const unsigned char* variableText, const unsigned char* contactPerson, double amount,
                              const unsigned char* currency, const unsigned char* purpose, vodarur::DMYLong executionDate);
int32_t HBCIAddEuroSTPUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                   int32_t ownCountry, const unsigned char* ownBankCode,
                                   const unsigned char* ownName1, const unsigned char* ownName2,
                                   const unsigned char* ownSubAccount, const unsigned char* ownName3,
                                   const unsigned char* ownName4, const unsigned char* customerNumber,
                                   const unsigned char* payeeIBAN, const unsigned char* bic,
                                   const unsigned char* payee1, const unsigned char* payee2,
                                   const unsigned char* payee3, const unsigned char* payee4,
                                   const unsigned char* variableText, const unsigned char* contactPerson,
                                   double amount, const unsigned char* currency, const unsigned char* purpose,
                                   vodarur::DMYLong executionDate);
int32_t HBCIAddMeldesatzV(CHBCIJob* job, void* refCon, const unsigned char* text27a, double amount,
                          const unsigned char* text7a, const unsigned char* text2a, int32_t kennzahl, uint8_t flagC,
                          uint8_t flagA, const unsigned char* text27b, double amount2, const unsigned char* text7b,
                          const unsigned char* text2b, int32_t number2a, int32_t number2b, int32_t number2c,
                          uint8_t flagB, const unsigned char* longText);
int32_t HBCIAddMeldesatzW(CHBCIJob* job, void* refCon, uint8_t kind4, double amount, const unsigned char* text7a,
                          const unsigned char* text2a, int32_t kennzahl, const unsigned char* text7b,
                          const unsigned char* text2b, const unsigned char* longText);
}
