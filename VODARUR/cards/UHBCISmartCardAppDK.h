// The base of the applications of German bank cards: the card identification
// record is record 1 of the application's EF_ID, the card number its BCD
// digits, and the master file is 3F00.
#pragma once

#include "UHBCISmartCardApp.h"

class CHBCISmartCardAppDK : public CHBCISmartCardApp {
public:
    using CHBCISmartCardApp::CHBCISmartCardApp;

    // Selects the application and reads record 1 of its EF_ID.
    std::unique_ptr<HBCISecByteBlock> ReadCID() override;
    // At least 24 bytes: 67, a first BCD digit 2 at byte 1, country 0280 at
    // byte 15, "EUR" at byte 17 and 01 at byte 20.
    bool CheckCID() override;
    // 11 BCD digits from byte 4 of the CID.
    uint64_t GetCardNumber() override;
    void SelectMF() override;
    virtual uint8_t GetAppSFI_of_EF_ID() const = 0;
};
