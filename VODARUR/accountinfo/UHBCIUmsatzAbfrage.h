// Queries about one own account: balance (HKSAL), turnovers of a period
// (HKKAZ), turnovers not yet fetched (HKKAN) and credit-card turnovers
// (DKKKU), with their answers, their bank parameter segments, the
// registration of all of them and the kernel entries that add the queries
// to a job and read the answers.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "CHBCIBPDSegmente.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCISegment.h"
#include "HBCIKernelWiring.h"
#include "HBCIUmsatzRecords.h"
#include "KernelEntry.h"
#include "UHBCIInternationalKontoVerbindung.h"

class CHBCIJob;

// No answer (or no item) with that index.
inline constexpr int32_t kHBCIErrNoSuchAntwort = -32511;

// ---- shared by the account-information entries

// Runs an entry's body: -32516 while the kernel is not started, else the
// kernel guard's answer.
template <class Body>
int32_t RunKontoinformationEntry(const char* name, Body&& body)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// A short string, or the empty one for null.
const unsigned char* ShortOrEmpty(const unsigned char* text);

// The own account as the entries receive it (short strings).
struct HBCIKontoArgs {
    const unsigned char* kontonummer;
    int32_t country;
    const unsigned char* bankCode;
    const unsigned char* unterkonto;
};

// Whether the host knows IBAN and BIC of the account (callback kind 41).
bool HostKnowsIBANBIC(const HBCIKontoArgs& konto);

// Fills an order's own account: whether the bank allows national data, the
// national data (account number cleaned, bank code normalised), then IBAN
// and BIC from the host (`tolerate`: their absence is no failure while
// national data may go out).
void FillEigenkonto(CHBCIJob& job, CHBCIInternationalKontoVerbindungAuftrag& konto, const HBCIKontoArgs& args,
                    bool tolerate);

// Sets a date element unless the date is 0.
void SetDateIfGiven(CHBCIDate& element, int32_t date);

// The order segment for `segmentCode` in at most `maxVersion`: the highest
// version not above it that the bank's parameters offer; else the one
// registered for the job's HBCI version when it is not above it; else the
// highest registered version not above it. Parented to the job, not added;
// null when none can be made.
CHBCIAuftragsSegment* NewAuftragsSegmentMaxVersion(CHBCIJob& job, const char* segmentCode, int32_t maxVersion);

// ---- orders

// Base of the three account queries: the own account (its form follows the
// segment version) and the account currency.
class CHBCIBaseAbfrage : public CHBCIAufsetzSegment, public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCIBaseAbfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity);
    CHBCIBaseAbfrage(const CHBCIBaseAbfrage& other);
    ~CHBCIBaseAbfrage() override;
    // A balance or turnover query is answered with its balance or turnover
    // segment, whose data are mandatory (or with 3010: there are none).
    bool NeedsAntwortSegment() const override;

    CHBCIWaehrungsCode fWaehrung;
};

class CHBCIBaseKontoabfrage : public CHBCIBaseAbfrage {
public:
    CHBCIBaseKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                          int32_t memberCapacity);
    CHBCIBaseKontoabfrage(const CHBCIBaseKontoabfrage& other);
    ~CHBCIBaseKontoabfrage() override;

    CHBCIYesNoChar fAlleKonten;
};

class CHBCIDatumsKontoabfrage : public CHBCIBaseKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HKKAZ";
    CHBCIDatumsKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIDatumsKontoabfrage(const CHBCIDatumsKontoabfrage& other);
    ~CHBCIDatumsKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;

private:
    void AddMembers();
};

class CHBCINeueKontoabfrage : public CHBCIBaseKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HKKAN";
    CHBCINeueKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCINeueKontoabfrage(const CHBCINeueKontoabfrage& other);
    ~CHBCINeueKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

private:
    void AddMembers();
};

class CHBCISaldenabfrage : public CHBCIBaseAbfrage {
public:
    static constexpr const char* kSegmentCode = "HKSAL";
    CHBCISaldenabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISaldenabfrage(const CHBCISaldenabfrage& other);
    ~CHBCISaldenabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIYesNoChar fAlleKonten;

private:
    void AddMembers();
};

// DKKKU: the national own account, the card number and an identification.
class CHBCIKreditkartenKontoabfrage : public CHBCIAufsetzSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "DKKKU";
    CHBCIKreditkartenKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKreditkartenKontoabfrage(const CHBCIKreditkartenKontoabfrage& other);
    ~CHBCIKreditkartenKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumberString fKartennummer;
    CHBCIIdentifikation fIdentifikation;
    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;

private:
    void AddMembers();
};

// ---- bank parameters

class CHBCIBPDBaseKontoabfrage : public CHBCIBPDGeschaeftsVorfall {
public:
    // Which elements the segment version carries.
    struct Layout {
        bool withSicherheitsklasse = false; // the security class follows the signature count
        bool withAlleKonten = false;        // the all-accounts flag is part of the parameter group
    };
    CHBCIBPDBaseKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                             const Layout& layout, int32_t parameterCapacity);
    CHBCIBPDBaseKontoabfrage(const CHBCIBPDBaseKontoabfrage& other);
    ~CHBCIBPDBaseKontoabfrage() override;

    CHBCINumber fSpeicherzeitraum;
    CHBCIYesNoChar fEintragszahlErlaubt;
    CHBCIYesNoChar fAlleKontenErlaubt;

private:
    void AddParameterMembers();
    bool fWithAlleKonten;
};

class CHBCIBPDDatumsKontoabfrage : public CHBCIBPDBaseKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HIKAZS";
    CHBCIBPDDatumsKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDDatumsKontoabfrage(const CHBCIBPDDatumsKontoabfrage& other);
    ~CHBCIBPDDatumsKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

class CHBCIBPDNeueKontoabfrage : public CHBCIBPDBaseKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HIKANS";
    CHBCIBPDNeueKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDNeueKontoabfrage(const CHBCIBPDNeueKontoabfrage& other);
    ~CHBCIBPDNeueKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

class CHBCIBPDSaldenabfrage : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HISALS";
    CHBCIBPDSaldenabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSaldenabfrage(const CHBCIBPDSaldenabfrage& other);
    ~CHBCIBPDSaldenabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// DIKKUS: storage period, entry count allowed and a further flag; always
// with security class.
class CHBCIBPDKreditkartenKontoabfrage : public CHBCIBPDBaseKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "DIKKUS";
    CHBCIBPDKreditkartenKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDKreditkartenKontoabfrage(const CHBCIBPDKreditkartenKontoabfrage& other);
    ~CHBCIBPDKreditkartenKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIYesNoChar fWeiteresKennzeichen;

private:
    void AddKreditkartenMembers();
};

// ---- answers

// Booked turnovers (MT940) and, optionally, unbooked ones (MT942), both
// binary and read with character conversion.
class CHBCIBaseUmsaetze : public CHBCIAntwortSegment {
public:
    CHBCIBaseUmsaetze(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIBaseUmsaetze(const CHBCIBaseUmsaetze& other);
    ~CHBCIBaseUmsaetze() override;

    CHBCIBinaryElement fGebucht;
    CHBCIBinaryElement fNichtGebucht;

private:
    void AddMembers();
};

class CHBCIDatumsUmsaetze : public CHBCIBaseUmsaetze {
public:
    static constexpr const char* kSegmentCode = "HIKAZ";
    CHBCIDatumsUmsaetze(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIDatumsUmsaetze(const CHBCIDatumsUmsaetze& other);
    ~CHBCIDatumsUmsaetze() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

class CHBCINeueUmsaetze : public CHBCIBaseUmsaetze {
public:
    static constexpr const char* kSegmentCode = "HIKAN";
    CHBCINeueUmsaetze(int32_t segmentVersion, CHBCIElement* parent);
    CHBCINeueUmsaetze(const CHBCINeueUmsaetze& other);
    ~CHBCINeueUmsaetze() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// HISAL; the element order follows the segment version.
class CHBCISalden : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "HISAL";
    CHBCISalden(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISalden(const CHBCISalden& other);
    ~CHBCISalden() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    // The record as the balance entry hands it out.
    void FillRecord(HBCISaldoRecord& record) const;

    CHBCIInternationalKontoVerbindung fKonto;
    CHBCIString fProduktName;
    CHBCIWaehrungsCode fWaehrung;
    CHBCISaldoElement fGebucht;
    CHBCISaldoElement fVorgemerkt;
    CHBCIBetragElement fKreditlinie;
    CHBCIBetragElement fVerfuegbar;
    CHBCIBetragElement fGenutzt;
    CHBCIBetragElement fUeberziehung;
    CHBCIDate fBuchungsDatum;
    CHBCITime fBuchungsZeit;
    CHBCITimeStamp fBuchungsZeitpunkt;
    CHBCIDate fFaelligkeit;

private:
    void AddMembers();
};

// Two lines of a credit-card turnover's description.
class CHBCITransaktionsbeschreibung : public CHBCIMVEElement {
public:
    CHBCITransaktionsbeschreibung(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCITransaktionsbeschreibung(const CHBCITransaktionsbeschreibung& other);
    ~CHBCITransaktionsbeschreibung() override;

    CHBCIString fZeile1;
    CHBCIString fZeile2;

private:
    void AddMembers();
};

// One credit-card turnover.
class CHBCIUmsatzKreditkartenkonto : public CHBCIMVEElement {
public:
    CHBCIUmsatzKreditkartenkonto(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIUmsatzKreditkartenkonto(const CHBCIUmsatzKreditkartenkonto& other);
    ~CHBCIUmsatzKreditkartenkonto() override;

    void FillRecord(HBCIKreditkartenUmsatzRecord& record) const;

    CHBCINumberString fKartennummer;
    CHBCIDate fDatum1;
    CHBCIDate fDatum2;
    CHBCIDate fDatum3;
    CHBCIBetragMitVZElement fFremdBetrag;
    CHBCIWert fKurs;
    CHBCIBetragMitVZElement fBetrag;
    CHBCITransaktionsbeschreibung fBeschreibung1;
    CHBCITransaktionsbeschreibung fBeschreibung2;
    CHBCITransaktionsbeschreibung fBeschreibung3;
    CHBCITransaktionsbeschreibung fBeschreibung4;
    CHBCICountryCode fLand;
    CHBCIYesNoChar fJaNein;
    CHBCIIdentifikation fIdentifikation;
    CHBCIString fCode;
    CHBCIString fText30;
    CHBCIString fText40a;
    CHBCIString fText40b;

private:
    void AddMembers();
};

class CHBCIAntwortKreditkartenKontoabfrage : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "DIKKU";
    CHBCIAntwortKreditkartenKontoabfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAntwortKreditkartenKontoabfrage(const CHBCIAntwortKreditkartenKontoabfrage& other);
    ~CHBCIAntwortKreditkartenKontoabfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    void FillSaldoRecord(HBCIKreditkartenSaldoRecord& record) const;

    CHBCINumberString fKartennummer;
    CHBCIIdentifikation fIdentifikation;
    CHBCISaldoElement fSaldo;
    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;
    CHBCIElementList<CHBCIUmsatzKreditkartenkonto> fUmsaetze;

private:
    void AddMembers();
};

// The n-th (from 1) credit-card turnover counted across the answers of the
// order that carries `refCon`; null when there is none.
const CHBCIUmsatzKreditkartenkonto* FindKreditkartenUmsatz(const CHBCIJob& job, void* refCon, int32_t index);

// Registers every segment above and maps HKSAL, HKKAN, HKKAZ and DKKKU to
// their parameter codes. Called once by the kernel's registration.
void RegisterUmsatzAbfrageSegments();
// The registration steps of this layer, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> AccountInfoKernelRegistrations();

// Kernel entries. Each answers 0, -32516 while the kernel is not started,
// 100 without job or when the job makes no segment of the query's class,
// -32511 when the answer asked for does not exist, the code of another
// kernel failure, or -32000. Texts are short strings; dates packed DMYLong.
extern "C" {
int32_t HBCIAddSaldoAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                            const unsigned char* bankCode, const unsigned char* subAccount,
                            const unsigned char* currency, uint8_t allAccounts);
int32_t HBCIAddUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                             const unsigned char* bankCode, const unsigned char* subAccount,
                             const unsigned char* currency, int32_t fromDate, int32_t toDate, uint8_t allAccounts);
int32_t HBCIAddNeueUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                 const unsigned char* bankCode, const unsigned char* subAccount,
                                 const unsigned char* currency, uint8_t allAccounts);

// The bytes of one turnover answer's booked (unbooked != 0: unbooked)
// data; they belong to the answer and live as long as the job. Null and 0
// when the answer has no such data.
int32_t HBCIGetUmsatzDaten(CHBCIJob* job, void* refCon, int32_t index, int16_t unbooked, const unsigned char** bytes,
                           int32_t* length);
// Joins the chosen data of the answers 1, 2, ... and parses them; the
// handle of the parsed statement tree goes to `handle` (0 on failure).
int32_t HBCIGetUmsaetze(CHBCIJob* job, void* refCon, int16_t unbooked, uint8_t miniStri,
                        const unsigned char* lineBreak, int32_t* handle);
// Parses MT940 (mt942 == 0) or MT942 data. With `convert` the bytes are
// converted in place from the wire's character set first. A failure deletes
// only the tree this parse made.
int32_t HBCIParseUmsatzDaten(CHBCIJob* job, void* refCon, unsigned char* bytes, int32_t length, uint8_t convert,
                             int16_t mt942, uint8_t miniStri, const unsigned char* lineBreak, uint8_t mprz,
                             int32_t* handle);
int32_t HBCIParseUmsatzDatei(CHBCIJob* job, void* refCon, const char* path, uint8_t convert, int16_t mt942,
                             uint8_t miniStri, const unsigned char* lineBreak, uint8_t mprz, int32_t* handle);
int32_t HBCIGetSaldoAntwort(CHBCIJob* job, void* refCon, int32_t index, HBCISaldoRecord* record);

int32_t HBCIAddKreditkartenUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                         int32_t country, const unsigned char* bankCode,
                                         const unsigned char* subAccount, int32_t fromDate, int32_t toDate);
int32_t HBCIGetKreditkartenUmsatz(CHBCIJob* job, void* refCon, int32_t index, HBCIKreditkartenUmsatzRecord* record);
int32_t HBCIGetKreditkartenSaldo(CHBCIJob* job, void* refCon, HBCIKreditkartenSaldoRecord* record);
}
