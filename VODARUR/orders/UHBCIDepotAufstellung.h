// The securities account statement query: HKWPD asks for the holdings of a
// securities account, HIWPD carries them as SWIFT text (MT535, or MT571 in
// some versions), possibly over several answers, HIWPDS holds the bank's
// parameters. The entries put the query into a job and parse the answers
// into a statement object the application reads by handle.
#pragma once

#include <cstdint>

#include "CGObjectIntegral.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "CHBCITransfer.h"

class CHBCIJob;

class CHBCIDepotAufstellungAbfrage : public CHBCIAufsetzSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    static constexpr const char* kSegmentCode = "HKWPD";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIDepotAufstellungAbfrage);

    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // From version 4; the kernel leaves both empty.
    CHBCIWaehrungsCode fWaehrung;
    CHBCINumber fZiffer;

private:
    void AddMembers();
};

class CHBCIDepotAufstellung : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "HIWPD";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIDepotAufstellung);

    // Whether the statement is read as MT535 first (versions 3, 5 and 6)
    // rather than as MT571.
    bool IsMT535First() const;

    // The SWIFT text, converted from the wire when read.
    CHBCIBinaryElement fDaten;
};

class CHBCIBPDDepotAufstellung : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIWPDS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDDepotAufstellung);

    // One flag in versions 2 and 3, three from version 4; not evaluated.
    CHBCIYesNoChar fFlag1;
    CHBCIYesNoChar fFlag2;
    CHBCIYesNoChar fFlag3;

private:
    void AddParameterMembers();
};

// Registers HKWPD, HIWPD and HIWPDS and maps HKWPD to HIWPDS.
void RegisterDepotAufstellungSegments();

// The statement bytes of answer `index` of the query with that reference:
// 0 with the bytes (owned by the answer) and the message type to try
// first; -32511 (null, 0) when there is no such HIWPD; 100 for an HIWPD
// without statement data.
int32_t GetDepotAufstellungDaten(CHBCIJob* job, void* refCon, int32_t index, const uint8_t*& data,
                                 int32_t& length, bool& mt535);
// Parses the bytes into a statement object: first as the flagged type,
// again as the other type when the parser says the text is of that type.
// 0 with the object's handle; otherwise the failure's code, handle 0, and
// only the objects made here deleted.
int32_t ParseDepotAufstellung(CHBCIJob* job, const uint8_t* data, int32_t length, bool mt535, int32_t hbciVersion,
                              tGOHandle& handle);

extern "C" {
int32_t HBCIAddDepotAufstellung(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                                const unsigned char* bankCode, const unsigned char* subAccount);
int32_t HBCIGetDepotAufstellung(CHBCIJob* job, void* refCon, tGOHandle* handle);
}
