// The PIN of a DDV card application: five to twelve digits sent as an ISO
// 9564 format-2 block (PIN reference 81). Its verified state ends when
// another application of the card becomes active, and with it the
// application's cached signature counter.
#pragma once

#include "UHBCISmartCardPIN.h"

class CHBCISmartCardAppDDVTyp1;

class CHBCISmartCardPINDDV : public CHBCISmartCardPIN {
public:
    static constexpr uint8_t kType = 3;
    static constexpr uint8_t kReference = 0x81;

    // Registers under key 3 and becomes the application's PIN.
    CHBCISmartCardPINDDV(CHBCISmartCard& card, CHBCISmartCardAppDDVTyp1& app);

    uint8_t GetPINType() const override { return kType; }
    void SetVerified(bool verified) override;
    void ActiveAppChanged(CHBCISmartCardApp* app) override;
    // Asks until the card takes the PIN; a wrong PIN shows the tries left
    // and asks again. A PIN typed on the computer that the card wants from
    // the reader's keypad: -32547.
    void MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access) override;
    // Only the PIN itself (and a new PIN by its rules): a transport PIN or a
    // PUK is -32001.
    PINParameters GetPINParameters(PINSelector selector) const override;
    // Moves a PIN the host saved under the card's CID to the card number.
    void MigrateSavedPIN(const PINAccess& access);

private:
    CHBCISmartCardAppDDVTyp1& fApp;
};

// The tries a wrong-PIN status word 63 Cx leaves.
inline uint8_t TriesLeft(uint16_t sw)
{
    return static_cast<uint8_t>(sw & 0x0F);
}
// The host's alert with the tries left (text 9000:34 or 9000:35).
void ShowTriesLeft(const PINAccess& access, int16_t textIndex, uint8_t tries);
