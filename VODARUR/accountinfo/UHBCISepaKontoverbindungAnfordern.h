// The bank's general SEPA parameters (HISPAS): whether national account
// data and structured purposes may go out, how many purpose characters the
// bank keeps for itself, and the SEPA data formats (pain descriptors) it
// accepts. The SEPA payment orders read them through the bank's parameter
// entry; the format list class also serves their own parameter segments.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"
#include "HBCIKernelWiring.h"

class CHBCIBPDListElement;

// A list of pain descriptors (texts of 1 to 256 characters). A descriptor
// is of a pain version when it contains the version's number anywhere, so
// "sepade.pain.001.002.03.xsd" and the URN form count alike.
class CHBCISepaDatenformatList : public CHBCIElementList<CHBCIText> {
public:
    CHBCISepaDatenformatList(CHBCIElement* parent, int32_t maxCount);
    CHBCISepaDatenformatList(const CHBCISepaDatenformatList& other);
    ~CHBCISepaDatenformatList() override;

    // The descriptor of the most preferred credit-transfer (direct-debit)
    // version present; the first of that version; null when none is.
    const CHBCIText* GetBestUeberweisungsFormat() const;
    const CHBCIText* GetBestLastschriftFormat() const;
    // Appends every descriptor of one of the five versions, in list order.
    void CopyUeberweisungsFormate(std::vector<CStr255_AC>& target) const;
    void CopyLastschriftFormate(std::vector<CStr255_AC>& target) const;
    bool HasLastschrift00800102() const;

    // Version numbers in order of preference, lowest first.
    static const std::vector<std::string_view>& UeberweisungsVersionen();
    static const std::vector<std::string_view>& LastschriftVersionen();

private:
    const CHBCIText* GetBestFormat(const std::vector<std::string_view>& versions) const;
    void CopyFormate(const std::vector<std::string_view>& versions, std::vector<CStr255_AC>& target) const;
};

// HISPAS, segment versions 1 to 3.
class CHBCIBPDSepaKontoverbindungAnfordern : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HISPAS";

    CHBCIBPDSepaKontoverbindungAnfordern(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSepaKontoverbindungAnfordern(const CHBCIBPDSepaKontoverbindungAnfordern& other);
    ~CHBCIBPDSepaKontoverbindungAnfordern() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    const CHBCIText* GetBestUeberweisungsFormat() const { return fFormate.GetBestUeberweisungsFormat(); }
    const CHBCIText* GetBestLastschriftFormat() const { return fFormate.GetBestLastschriftFormat(); }
    void CopyUeberweisungsFormate(std::vector<CStr255_AC>& target) const { fFormate.CopyUeberweisungsFormate(target); }
    void CopyLastschriftFormate(std::vector<CStr255_AC>& target) const { fFormate.CopyLastschriftFormate(target); }
    bool HasLastschrift00800102() const { return fFormate.HasLastschrift00800102(); }

    // Flag 2 and flag 3, each true only when present and 'J'.
    bool IsNationaleKontoverbindungErlaubt() const;
    bool IsStrukturierterVerwendungszweckErlaubt() const override;
    // The reserved purpose characters; CHBCINumber's not-available mark
    // before version 3 or when the bank left the number out.
    int32_t GetReservierteVerwendungszweckZeichen() const { return fReservierteZeichen.GetValue(); }

    CHBCIYesNoChar fEinzelkontoabrufErlaubt;
    CHBCIYesNoChar fNationaleKontoverbindungErlaubt;
    CHBCIYesNoChar fStrukturierterVerwendungszweckErlaubt;
    CHBCIYesNoChar fMaxAnzahlEintraegeErlaubt;
    CHBCINumber fReservierteZeichen;
    CHBCISepaDatenformatList fFormate;

private:
    void AddParameterMembers();
};

// HKSPA, segment versions 1 to 3: the accounts asked for (none: all of the
// user's), then from version 2 maximum entries and continuation point.
class CHBCISepaKontoverbindungAnfordern : public CHBCIAufsetzSegment {
public:
    static constexpr const char* kSegmentCode = "HKSPA";

    CHBCISepaKontoverbindungAnfordern(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISepaKontoverbindungAnfordern(const CHBCISepaKontoverbindungAnfordern& other);
    ~CHBCISepaKontoverbindungAnfordern() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIElementList<CHBCIKontoVerbindungElement> fKontoverbindungen;
};

// HISPA, segment versions 1 to 3: the user's SEPA account connections.
class CHBCISepaKontoverbindungAntwort : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "HISPA";

    CHBCISepaKontoverbindungAntwort(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISepaKontoverbindungAntwort(const CHBCISepaKontoverbindungAntwort& other);
    ~CHBCISepaKontoverbindungAntwort() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIElementList<CHBCISepaKontoVerbindung> fKontoverbindungen;
};

// The newest HISPAS among the bank entry's parameter segments; null without
// entry or HISPAS.
const CHBCIBPDSepaKontoverbindungAnfordern* FindSepaKontoverbindungParameter(const CHBCIBPDListElement* entry);

// Registers HISPAS versions 1 to 3 for HBCI 300 and maps HKSPA to it.
void RegisterSepaKontoverbindungSegments();
// The registration steps of this unit, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> SepaKontoverbindungKernelRegistrations();

class CHBCIJob;
struct CHBCIUPDZugang;

// Replaces the stored SEPA connections of the access by those of the HISPA
// answers to the job's order with that reference and clears the request
// flag; -32511 (nothing stored) when the access has no UPD.
int32_t StoreSepaKontoverbindungen(const CHBCIJob& job, void* refCon, bool isExtern, const CHBCIUPDZugang& zugang);

// The kernel entries. Each answers -32516 while the kernel is not open, the
// code of a kernel failure or -32000 for any other failure.
extern "C" {
// Runs HKSPA for the bank access and stores the received connections with
// its UPD. 0; -32503 when the bank's parameters lack HISPAS; -32511 when
// there are no UPD to keep the connections in; the job's code or -32003
// when the order was not executed.
int32_t HBCIRequestSepaKontoverbindungen(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* userID, const unsigned char* kundenID,
                                         int16_t procedure, const unsigned char* bankAddress);
// 1 in `mustRequest` when the stored connections must be requested again;
// -32511 without UPD for the access.
int32_t HBCIMustRequestSepaKontoverbindungen(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                             const unsigned char* userID, uint8_t* mustRequest);
// The stored SEPA connection of one account into `record` (cleared first);
// -32511 when none with SEPA flag 'J' matches, 100 for a null record.
int32_t HBCIGetSepaKontoverbindung(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int32_t kontoCountryCode,
                                   const unsigned char* kontoBankCode, const unsigned char* kontonummer,
                                   const unsigned char* unterkonto, HBCISepaKontoverbindungRecord* record);
// The index-th (from 1) connection over the HISPA answers of the job's order
// with that reference, in answer order; -32511 beyond the last.
int32_t HBCIGetSepaKontoverbindungAntwort(CHBCIJob* job, void* refCon, bool isExtern, int32_t index,
                                          const CHBCISepaKontoVerbindung** kontoverbindung);
}
