// The TAN application of bank cards, which the chip-card TAN media find,
// check and select before they send their own TAN commands. It carries the
// bank records, the MAC and the counter of the DDV application it derives
// from; its CID is record 1 of the file with short identifier 0x17.
#pragma once

#include "UHBCISmartCardAppDDV.h"

class CHBCISmartCardAppTAN : public CHBCISmartCardAppDDVTyp1 {
public:
    explicit CHBCISmartCardAppTAN(CHBCISmartCard& card);

    CStr255_AC GetAID() const override;
    ChipkartenTyp GetType() const override { return Chipkarte::kTAN; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kTAN; }
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x17; }
    // Any CID longer than 8 bytes.
    bool CheckCID() override;
};

// The detection row: the application, made active and initialised. The
// smartTAN PIN is added by the TAN media's own maker.
bool MakeTANApplication(CHBCISmartCard& card);
