// The general user parameter data (HIUPA) a bank sends at the opening of a
// personal dialog: the user id, the UPD version and whether accounts not
// listed may be used; later versions add the user's name and free data.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCISegment.h"

class CHBCIUPDAllgemein : public CHBCIAntwortSegment {
public:
    static constexpr const char* kSegmentCode = "HIUPA";
    CHBCIUPDAllgemein(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIUPDAllgemein(const CHBCIUPDAllgemein& other);
    ~CHBCIUPDAllgemein() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    // A usage above 1 is reported (9210, "0, 1") and makes the segment
    // invalid; then the group checks.
    bool IsValid(bool checkFlag) override;

    CHBCIIdentifikation fBenutzerkennung;
    CHBCINumber fUPDVersion;
    CHBCINumber fUPDVerwendung; // 0 only the listed accounts, 1 others too
    // From segment version 3 on.
    CHBCIString fBenutzername;
    // Segment version 4.
    CHBCIString fErweiterung;

private:
    void AddMembers();
};
