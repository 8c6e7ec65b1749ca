// The user's TAN media: the request for the list (HKTAB), the bank's answer
// (HITAB) with one group per medium in the group's versions 1 to 5, and the
// access's two-step TAN data that keeps the list between dialogs.
#pragma once

#include <cstdint>
#include <vector>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CHBCIUPDStore.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"

namespace HBCITANMedienCode {
inline constexpr const char* kAnfrage = "HKTAB";
inline constexpr const char* kAntwort = "HITAB";
inline constexpr const char* kParameter = "HITABS";
} // namespace HBCITANMedienCode

inline constexpr int32_t kHBCITANMediumInfoMinVersion = 1;
inline constexpr int32_t kHBCITANMediumInfoMaxVersion = 5;
// The longest medium name the bank gives.
inline constexpr int32_t kHBCITANMediumNameMaxLength = 32;

// Kinds of media the request asks for.
namespace HBCITANMediumArt {
inline constexpr int32_t kAlle = 0;
inline constexpr int32_t kAktive = 1;
inline constexpr int32_t kVerfuegbare = 2;
} // namespace HBCITANMediumArt

// One TAN medium as the bank lists it. Version 1 knows TAN lists and
// generators only; version 2 adds card type, account, validity, the name and
// the SMS charge account; 3 the masked mobile number, 4 the mobile number,
// 5 the security function. The two account groups are carried as their
// elements, which is the same on the wire.
class CHBCITANMediumInfo : public CHBCIMVEElement {
public:
    CHBCITANMediumInfo(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t version);
    CHBCITANMediumInfo(const CHBCITANMediumInfo& other);
    ~CHBCITANMediumInfo() override;

    int32_t GetVersion() const { return fVersion; }
    // The class character ('L' list, 'G' generator, 'M' mobile, 'S'
    // secoder, 'A' all, 'B' bilateral); 0 when absent.
    char GetTANMediumKlasse() const;
    // 1 active, 2 available, 3 active follow-up card, 4 available follow-up
    // card; 0 when absent.
    int32_t GetStatus() const;
    // The medium's name; version 1 has none.
    CStr255_AC GetName() const;
    // Takes every value of `other`; this group keeps its own version, so
    // fields its version lacks stay off the wire.
    void CopyDataFrom(const CHBCITANMediumInfo& other);

    CHBCIChar fTANMediumKlasse;
    CHBCINumber fStatus;
    CHBCIString fSicherheitsfunktion;        // from version 5
    CHBCIIdentifikation fKartennummer;
    CHBCIIdentifikation fKartenfolgenummer;
    CHBCINumber fKartenart;                  // from version 2
    CHBCIIdentifikation fKontonummer;        // from version 2: the card's account
    CHBCIIdentifikation fUnterkontomerkmal;
    CHBCICountryCode fKontoLand;
    CHBCIString fKontoBankleitzahl;
    CHBCIDate fGueltigAb;                    // from version 2
    CHBCIDate fGueltigBis;
    CHBCIString fTANListennummer;
    CHBCIString fBezeichnung;                // from version 2
    CHBCIString fMobiltelefonMaskiert;       // from version 3
    CHBCIString fMobiltelefon;               // from version 4
    CHBCIString fSMSIBAN;                    // from version 2: the SMS charge account
    CHBCIString fSMSBIC;
    CHBCIIdentifikation fSMSKontonummer;
    CHBCIIdentifikation fSMSUnterkontomerkmal;
    CHBCICountryCode fSMSKontoLand;
    CHBCIString fSMSBankleitzahl;
    CHBCINumber fFreieTANs;
    CHBCIDate fLetzteBenutzung;
    CHBCIDate fFreigeschaltetAm;

private:
    void AddMembers();

    int32_t fVersion;
};

// HKTAB: which media (HBCITANMediumArt) and, from version 4, of which class
// ('A' all).
class CHBCITANMedienAnfrage : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = HBCITANMedienCode::kAnfrage;
    CHBCITANMedienAnfrage(int32_t segmentVersion, CHBCIElement* parent);
    CHBCITANMedienAnfrage(const CHBCITANMedienAnfrage& other);
    ~CHBCITANMedienAnfrage() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCINumber fTANMediumArt;
    CHBCIChar fTANMediumKlasse; // from version 4

private:
    void AddMembers();
};

// HITAB: the TAN usage option and the media, each a group of the segment's
// version.
class CHBCITANMedienAntwort : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = HBCITANMedienCode::kAntwort;
    CHBCITANMedienAntwort(int32_t segmentVersion, CHBCIElement* parent);
    CHBCITANMedienAntwort(const CHBCITANMedienAntwort& other);
    ~CHBCITANMedienAntwort() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCINumber fTANEinsatzoption;
    CHBCIElementList<CHBCITANMediumInfo> fMedien;

private:
    void AddMembers();
};

// HITABS: the bank offers the request in this version; no parameters of its
// own.
class CHBCIBPDTANMedien : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = HBCITANMedienCode::kParameter;
    CHBCIBPDTANMedien(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDTANMedien(const CHBCIBPDTANMedien& other);
    ~CHBCIBPDTANMedien() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// Registers HKTAB, HITAB and HITABS in versions 1 to 5 for FinTS 3.0.
void InstallTANMedienSegments();

// The access's two-step TAN data as far as the TAN media go: a list of media
// of one group version. The user-parameter layer keeps it with the access's
// entry and installs the finder below.
class CHBCIUPD2SchrittTANMedien {
public:
    virtual ~CHBCIUPD2SchrittTANMedien() = default;
    // Empties the list; entries appended later are of `version`.
    virtual void SetTANMediaVersion(int32_t version) = 0;
    virtual int32_t GetTANMediaVersion() const = 0;
    // Appends a copy of `medium` in the list's version.
    virtual void AppendTANMedium(const CHBCITANMediumInfo& medium) = 0;
    virtual int32_t GetTANMediumCount() const = 0;
    // 1-based; null outside the list.
    virtual const CHBCITANMediumInfo* GetTANMediumAt(int32_t index) const = 0;
};

// Finds the two-step TAN data of an access; null when the access has none.
using HBCIUPD2SchrittTANFinder = CHBCIUPD2SchrittTANMedien* (*)(const CHBCIUPDZugang& zugang);
// Installs the finder (null: none) and answers the previous one.
HBCIUPD2SchrittTANFinder SetUPD2SchrittTANFinder(HBCIUPD2SchrittTANFinder finder);
CHBCIUPD2SchrittTANMedien* FindUPD2SchrittTANMedien(const CHBCIUPDZugang& zugang);

// Replaces the access's media with those of `hitab`: the list takes the
// answer's version, gets a copy of every medium and the UPD store is marked
// changed. False when the access has no two-step TAN data.
bool StoreTANMedien(const CHBCIUPDZugang& zugang, const CHBCITANMedienAntwort& hitab);

// The names of the access's TAN media, in list order, without empty ones;
// from the two-step TAN data, else from the UPD store's names.
std::vector<CStr255_AC> GetTANMediumNames(const CHBCIUPDZugang& zugang);
// The same media as the application's question shows them (class, status,
// card numbers, list number, name, phone), one for each name above.
std::vector<TANMediumEntry> GetTANMediumEntries(const CHBCIUPDZugang& zugang);
