// The bank's answer to an order that it keeps for later execution (dated
// transfers, dated collective orders, standing orders and their SEPA
// forms): after the segment head only the identification under which the
// bank holds the order.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCISegment.h"

class CHBCIAntwortAuftragIdentifikation : public CHBCIAntwortSegment {
public:
    // memberCapacity: members the concrete answer adds after the
    // identification.
    CHBCIAntwortAuftragIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status,
                                      const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity = 0);
    CHBCIAntwortAuftragIdentifikation(const CHBCIAntwortAuftragIdentifikation& other);
    ~CHBCIAntwortAuftragIdentifikation() override;

    // Empty when the bank sent none.
    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }
    void SetAuftragsIdentifikation(const CStr255_AC& identifikation);

    // AN ..99, optional.
    CHBCIString fAuftragsIdentifikation;
};
