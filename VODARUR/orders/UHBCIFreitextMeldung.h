// The free-text message from the customer to the bank (HKKDM) under the
// bank's length limit (HIKDMS). The bank answers with return messages
// only.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "CHBCITransfer.h"

class CHBCIJob;

// The message text's limit when the bank names none.
inline constexpr int32_t kHBCIFreitextMaxLaenge = 2048;

class CHBCIFreitextMeldung : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKKDM";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIFreitextMeldung);

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    // A text longer than the bank's limit: 9210 with the text's length;
    // then the group checks.
    bool IsValid(bool checkFlag) override;
    // The maximum above 0 of the bank's parameters for this segment's job;
    // otherwise 2048.
    int32_t GetMaxLaenge() const;

    // Written in versions 2 and 3.
    CHBCIWaehrungsCode fWaehrung;
    CHBCIText fText;
    CHBCIString fKurztext1;
    // Written from version 3.
    CHBCIString fKurztext2;

private:
    void AddMembers();
};

class CHBCIBPDFreitextMeldung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIKDMS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDFreitextMeldung);

    CHBCINumber fMaxLaenge;
};

// Registers HKKDM and HIKDMS and maps HKKDM to HIKDMS.
void RegisterFreitextMeldungSegments();

extern "C" {
int32_t HBCIGetFreitextMeldungMaxLaenge(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                        int32_t* maxLength);
int32_t HBCIAddFreitextMeldung(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                               const unsigned char* bankCode, const unsigned char* subAccount,
                               const unsigned char* currency, const char* text, int32_t textLength,
                               const unsigned char* shortText1, const unsigned char* shortText2);
}
