// Ordering printed forms for an account (HKVDB) and the form kinds a bank
// delivers (HIVDBS), with the two kernel entries of the bank-access
// assistants: reading the form kinds into host records and adding an order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCISegment.h"
#include "HBCIKernelWiring.h"

class CHBCIJob;

// One form kind for the host: the name as a short string of at most 35
// characters, the code and whether the bank's flag is 'J'.
#pragma pack(push, 2)
struct HBCIVordruckFormularArtRecord {
    unsigned char name[36];
    int32_t formularArt;
    uint8_t flag;
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(HBCIVordruckFormularArtRecord) == 42);
static_assert(offsetof(HBCIVordruckFormularArtRecord, formularArt) == 36);
static_assert(offsetof(HBCIVordruckFormularArtRecord, flag) == 40);

// The most form kinds the host's array holds.
inline constexpr int32_t kHBCIMaxVordruckFormularArten = 99;

// HKVDB, segment versions 1 (HBCI 2.01), 2 (2.2) and 3 (3.0).
class CHBCIVordruckBestellung : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKVDB";

    CHBCIVordruckBestellung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIVordruckBestellung(const CHBCIVordruckBestellung& other);
    ~CHBCIVordruckBestellung() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // A delivery kind other than 1 or 2 9210 ("1, 2"); then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCINumber fVersandart;
    CHBCINumber fFormularArt;
    CHBCINumber fAnzahl;
    CHBCIYesNoChar fKennzeichen;
    CHBCIAdresseElement fAdresse;

private:
    void AddMembers();
};

// One form kind of HIVDBS: code, name, flag.
class CHBCIFormularArt : public CHBCIMVEElement {
public:
    CHBCIFormularArt(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIFormularArt(const CHBCIFormularArt& other);
    ~CHBCIFormularArt() override;

    CHBCINumber fCode;
    CHBCIString fName;
    CHBCIYesNoChar fKennzeichen;
};

// HIVDBS, segment versions 1 to 3 (security class from version 3).
class CHBCIBPDVordruckBestellung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIVDBS";

    CHBCIBPDVordruckBestellung(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDVordruckBestellung(const CHBCIBPDVordruckBestellung& other);
    ~CHBCIBPDVordruckBestellung() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIElementList<CHBCIFormularArt> fFormularArten;
};

// Registers HKVDB and HIVDBS and maps HKVDB to HIVDBS.
void RegisterVordruckBestellungSegments();
std::span<const HBCIKernelRegistration> VordruckBestellungKernelRegistrations();

extern "C" {
// The bank's form kinds (at most 99) into `records`; count 0 and result 0
// when the bank's parameters have no HIVDBS.
int32_t HBCIGetVordruckFormularArten(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     int32_t* count, HBCIVordruckFormularArtRecord* records);
// Adds one form order for the account to the job.
int32_t HBCIAddVordruckBestellung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int16_t countryCode,
                                  const unsigned char* bankCode, const unsigned char* unterkonto, int16_t versandart,
                                  int16_t formularArt, int16_t anzahl, uint8_t kennzeichen, const unsigned char* name1,
                                  const unsigned char* name2, const unsigned char* plz, const unsigned char* ort,
                                  const unsigned char* strasse, const unsigned char* telefon);
}
