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
#include "CHBCIElementList.h"
#include "CStr255_AC.h"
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

// The newest HISPAS among the bank entry's parameter segments; null without
// entry or HISPAS.
const CHBCIBPDSepaKontoverbindungAnfordern* FindSepaKontoverbindungParameter(const CHBCIBPDListElement* entry);

// Registers HISPAS versions 1 to 3 for HBCI 300 and maps HKSPA to it.
void RegisterSepaKontoverbindungSegments();
// The registration steps of this unit, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> SepaKontoverbindungKernelRegistrations();
