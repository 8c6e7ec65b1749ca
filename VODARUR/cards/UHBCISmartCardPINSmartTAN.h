// The PIN of the TAN application of smartTAN cards. Besides the PIN itself
// (reference 80, five to twelve digits) the card has a second PIN, PIN1
// (reference 81), made from the card number: when the card takes it, no
// prompt is needed. PIN1 can be unblocked for a while with the PIN, and a
// card that still carries its transport PIN "31415" has PIN1 unusable.
#pragma once

#include "UHBCISmartCardPIN.h"

class CHBCISmartCardAppTAN;

class CHBCISmartCardPINSmartTAN : public CHBCISmartCardPIN {
public:
    static constexpr uint8_t kType = 5;
    static constexpr uint8_t kPINReference = 0x80;
    static constexpr uint8_t kPIN1Reference = 0x81;

    // Registers under key 5 and becomes the application's PIN.
    CHBCISmartCardPINSmartTAN(CHBCISmartCard& card, CHBCISmartCardAppTAN& app);

    uint8_t GetPINType() const override { return kType; }
    // Clearing the flag clears the PIN1 state too.
    void SetVerified(bool verified) override;
    // Verifies with the PIN1 check first.
    void MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access) override;
    // A PIN1 unblocked for a while is checked against the transport PIN first.
    void ResetIfVerified() override;
    bool IsTANCardPIN() const override { return true; }
    // Digits, format 5, 5 to 12; the first and second selector together: -32001.
    PINParameters GetPINParameters(PINSelector selector) const override;
    // Exactly five digits.
    PINParameters GetNewPINParameters() const override;
    // Both check the transport PIN after a change the card took.
    int32_t ChangePINOnHost(uint16_t& sw, const PINChangeRequest& request) override;
    // Without an old PIN the host is asked for it first.
    int32_t ChangePINOnReader(uint16_t& sw, const PINChangeRequest& request) override;
    // No old PIN: 24, bytes 7 and 8 of the card identity, five FF bytes;
    // a given one becomes its format-2 block.
    void SetupOldPIN(CSecureStr255_AC& oldPIN) override;

    virtual bool IsPIN1Verified() const { return fPIN1Verified; }
    virtual void SetPIN1VerifiedState(bool verified) { fPIN1Verified = verified; }
    virtual bool IsPIN1TempUnblocked() const { return fPIN1TempUnblocked; }
    virtual void SetPIN1TempUnblockedState(bool unblocked) { fPIN1TempUnblocked = unblocked; }
    // With `change` the PIN is changed (to `newPIN`, asked for when empty)
    // instead of verified.
    virtual void VerifyForAccess(uint16_t readerClass, const PINAccess& access, bool change,
                                 const CSecureStr255_AC& newPIN);
    virtual void VerifyOrChange(uint16_t readerClass, const PINAccess& access, bool change,
                                const CSecureStr255_AC& newPIN, bool checkPIN1);

    // A transport PIN the card takes (or a blocked one) leaves PIN1 unusable.
    void CheckTransportPIN();
    // RESET RETRY COUNTER of PIN1 once the PIN is verified.
    void UnblockPIN1();
    // Unblocks PIN1 for a while unless done, then verifies.
    void EnsureVerified();

    // The 8-byte PIN1 block: 2C, the card number's twelve BCD digits, FF.
    HBCISecByteBlock MakePIN1Block() const;

private:
    CStr255_AC IdentityText() const;

    CHBCISmartCardAppTAN& fApp;
    bool fPIN1Verified = false;
    bool fPIN1TempUnblocked = false;
};

// The detection row of smartTAN media: the TAN application with its smartTAN
// PIN, made active and initialised.
bool MakeSmartTANApplication(CHBCISmartCard& card);
