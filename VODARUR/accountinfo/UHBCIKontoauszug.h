// Electronic account statements: HKEKA (statement formats 1 SWIFT, 2 and 3
// PDF) and HKEKP (PDF), their answers HIEKA and HIEKP, their job parameters
// HIEKAS and HIEKPS, and the kernel entries that add the queries, read a
// statement and ask what the bank offers. HBCI 3.0 only. The answers are
// acknowledgeable: the receipt callback and HKQTG come from their base.
#pragma once

#include <cstdint>

#include "CHBCIElementList.h"
#include "HBCIUmsatzRecords.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCIQuittung.h"

class CHBCIJob;

// The report period: start date (mandatory) and end date.
class CHBCIBerichtszeitraum : public CHBCIMVEElement {
public:
    CHBCIBerichtszeitraum(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIBerichtszeitraum(const CHBCIBerichtszeitraum& other);
    ~CHBCIBerichtszeitraum() override;

    CHBCIDate fVon;
    CHBCIDate fBis;
};

// Base of both queries: own account, statement number and year, and the
// continuation elements.
class CHBCIBaseKontoauszugsAbfrage : public CHBCIAufsetzSegment, public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCIBaseKontoauszugsAbfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                 bool international, int32_t memberCapacity);
    CHBCIBaseKontoauszugsAbfrage(const CHBCIBaseKontoauszugsAbfrage& other);
    ~CHBCIBaseKontoauszugsAbfrage() override;

    CHBCINumber fNummer;
    CHBCINumber fJahr;
};

// HKEKA, versions 1 to 5: versions 1 to 3 carry the national account only,
// versions 1 and 2 no year.
class CHBCIKontoauszugsAbfrage : public CHBCIBaseKontoauszugsAbfrage {
public:
    static constexpr const char* kSegmentCode = "HKEKA";
    CHBCIKontoauszugsAbfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKontoauszugsAbfrage(const CHBCIKontoauszugsAbfrage& other);
    ~CHBCIKontoauszugsAbfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumber fFormat;

private:
    void AddMembers();
};

// HKEKP, versions 1 and 2.
class CHBCIKontoauszugsAbfragePdf : public CHBCIBaseKontoauszugsAbfrage {
public:
    static constexpr const char* kSegmentCode = "HKEKP";
    CHBCIKontoauszugsAbfragePdf(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKontoauszugsAbfragePdf(const CHBCIKontoauszugsAbfragePdf& other);
    ~CHBCIKontoauszugsAbfragePdf() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

private:
    void AddMembers();
};

// Base of both answers; the subclass adds the members in its order.
class CHBCIBaseKontoauszugsAntwort : public CHBCIQuittierbarAntwortSegment {
public:
    CHBCIBaseKontoauszugsAntwort(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                 int32_t memberCapacity);
    CHBCIBaseKontoauszugsAntwort(const CHBCIBaseKontoauszugsAntwort& other);
    ~CHBCIBaseKontoauszugsAntwort() override;

    virtual int32_t GetKontoauszugsformat() const = 0;
    // The text's bytes (null without) and length.
    virtual void GetInfoRechnungsabschluss(const unsigned char*& text, int32_t& length) const = 0;
    virtual void GetInfoKundenbedingungen(const unsigned char*& text, int32_t& length) const = 0;
    virtual void GetWerbetext(const unsigned char*& text, int32_t& length) const = 0;

    // The record as HBCIGetKontoauszug hands it out; 100 without statement
    // data, after format and period were written.
    void FillRecord(HBCIKontoauszugRecord& record) const;

    CHBCIBinaryElement fDaten;
    CHBCIBerichtszeitraum fZeitraum;
    CHBCIDate fErstellungsDatum;
    CHBCINumber fJahr;
    CHBCINumber fNummer;
    CHBCIString fIBAN;
    CHBCIString fBIC;
    CHBCIString fName1;
    CHBCIString fName2;
    CHBCIString fKontobezeichnung;
};

// HIEKA, versions 1 to 5.
class CHBCIKontoauszugsAntwort : public CHBCIBaseKontoauszugsAntwort {
public:
    static constexpr const char* kSegmentCode = "HIEKA";
    CHBCIKontoauszugsAntwort(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKontoauszugsAntwort(const CHBCIKontoauszugsAntwort& other);
    ~CHBCIKontoauszugsAntwort() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    int32_t GetKontoauszugsformat() const override;
    void GetInfoRechnungsabschluss(const unsigned char*& text, int32_t& length) const override;
    void GetInfoKundenbedingungen(const unsigned char*& text, int32_t& length) const override;
    void GetWerbetext(const unsigned char*& text, int32_t& length) const override;

    CHBCINumber fFormat;
    CHBCIText fRechnungsabschluss;
    CHBCIText fKundenbedingungen;
    CHBCIText fWerbetext;

private:
    void AddMembers();
};

// HIEKP, versions 1 and 2: a PDF document (format 3) without texts.
class CHBCIKontoauszugsPdfAntwort : public CHBCIBaseKontoauszugsAntwort {
public:
    static constexpr const char* kSegmentCode = "HIEKP";
    CHBCIKontoauszugsPdfAntwort(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKontoauszugsPdfAntwort(const CHBCIKontoauszugsPdfAntwort& other);
    ~CHBCIKontoauszugsPdfAntwort() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    int32_t GetKontoauszugsformat() const override;
    void GetInfoRechnungsabschluss(const unsigned char*& text, int32_t& length) const override;
    void GetInfoKundenbedingungen(const unsigned char*& text, int32_t& length) const override;
    void GetWerbetext(const unsigned char*& text, int32_t& length) const override;

    // Decodes the document from Base64 when the bank's HIEKPS (of at least
    // this version) says it is encoded, or does not say.
    void Finish(CHBCIJob* job) override;

    CHBCIString fText256;

private:
    void AddMembers();
};

// Base of both job-parameter segments: statement number allowed, the
// acknowledgement flag and a third flag, then the subclass's members.
class CHBCIBPDBaseKontoauszugsAbfrage : public CHBCIBPDDQuittierbarerAuftrag {
public:
    CHBCIBPDBaseKontoauszugsAbfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                    int32_t parameterCapacity);
    CHBCIBPDBaseKontoauszugsAbfrage(const CHBCIBPDBaseKontoauszugsAbfrage& other);
    ~CHBCIBPDBaseKontoauszugsAbfrage() override;

    virtual int32_t GetAnzahlKontoauszugsformate() const = 0;
    // 1-based; the not-available number outside the formats.
    virtual int32_t GetKontoauszugsformatByIndex(int32_t index) const = 0;
    bool IsNummerErlaubt() const;

    CHBCIYesNoChar fNummerErlaubt;
    CHBCIYesNoChar fDrittesKennzeichen;

protected:
    void AddBaseParameterMembers();
};

// HIEKAS, versions 1 to 5: the offered formats.
class CHBCIBPDKontoauszugsAbfrage : public CHBCIBPDBaseKontoauszugsAbfrage {
public:
    static constexpr const char* kSegmentCode = "HIEKAS";
    CHBCIBPDKontoauszugsAbfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDKontoauszugsAbfrage(const CHBCIBPDKontoauszugsAbfrage& other);
    ~CHBCIBPDKontoauszugsAbfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    int32_t GetAnzahlKontoauszugsformate() const override;
    int32_t GetKontoauszugsformatByIndex(int32_t index) const override;

    CHBCIElementList<CHBCINumber> fFormate;

private:
    void AddParameterMembers();
};

// HIEKPS, versions 1 and 2: from version 2 whether the data are Base64.
class CHBCIBPDKontoauszugsAbfragePdf : public CHBCIBPDBaseKontoauszugsAbfrage {
public:
    static constexpr const char* kSegmentCode = "HIEKPS";
    CHBCIBPDKontoauszugsAbfragePdf(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDKontoauszugsAbfragePdf(const CHBCIBPDKontoauszugsAbfragePdf& other);
    ~CHBCIBPDKontoauszugsAbfragePdf() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    int32_t GetAnzahlKontoauszugsformate() const override;
    int32_t GetKontoauszugsformatByIndex(int32_t index) const override;
    // Absent or "J".
    bool IsBase64() const;

    CHBCIYesNoChar fBase64;

private:
    void AddParameterMembers();
};

// Registers the six segments for HBCI 3.0 (HKEKA family version 5 first,
// then 1 to 4; HKEKP family 2, then 1) and maps HKEKA and HKEKP to their
// parameter codes. Called once by the kernel's registration.
void RegisterKontoauszugSegments();

// Kernel entries: 0, -32516 while the kernel is not started, the code of a
// kernel failure, or -32000.
extern "C" {
int32_t HBCIAddKontoauszugsAbfrage(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                   const unsigned char* bankCode, const unsigned char* subAccount, int32_t format,
                                   int32_t number, int32_t year);
int32_t HBCIAddKontoauszugsAbfragePdf(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                      int32_t country, const unsigned char* bankCode,
                                      const unsigned char* subAccount, int32_t number, int32_t year);
// -32511 (record untouched) when the order with that reference has no
// statement answer with that index.
int32_t HBCIGetKontoauszug(CHBCIJob* job, void* refCon, uint8_t external, int32_t index,
                           HBCIKontoauszugRecord* record);
// Count 0 and both flags false when the bank offers no HIEKAS; at most 3
// formats go to `formats`.
int32_t HBCIGetKontoauszugsParameter(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                     uint8_t* numberAllowed, uint8_t* yearAllowed, int16_t* formatCount,
                                     int16_t* formats);
int32_t HBCIGetKontoauszugsParameterPdf(int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                                        uint8_t* numberAllowed, uint8_t* yearAllowed, int16_t* formatCount,
                                        int16_t* formats);
}
