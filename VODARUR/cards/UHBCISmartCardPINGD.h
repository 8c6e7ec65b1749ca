// The PIN of the GD signature cards (GD23, GD22 and VR-NetWorld): one PIN,
// entered on the computer or on the reader's keypad, sent as an ISO 9564
// format-2 block. Besides the verification for a bank access the card
// wants the PIN once more before bank-connection records are written or
// deleted (the update verification); both end when the card is reset.
#pragma once

#include "UHBCISmartCardPIN.h"

class CHBCISmartCardAppGD23;

class CHBCISmartCardPINGD23 : public CHBCISmartCardPIN {
public:
    // Key in the card's PIN map: the GD application type.
    static constexpr uint8_t kType = 4;
    static constexpr uint8_t kReference = 0x81;
    // Modes of VerifyPINForZugang.
    static constexpr int16_t kVerify = 0;
    static constexpr int16_t kChange = 1;

    // Registers under key 4 and becomes the application's PIN.
    CHBCISmartCardPINGD23(CHBCISmartCard& card, CHBCISmartCardAppGD23& app);

    uint8_t GetPINType() const override { return kType; }
    // Not verified also ends the update verification.
    void SetVerified(bool verified) override;
    void MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access) override;
    // Only the PIN itself: a transport PIN or a PUK is -32001.
    PINParameters GetPINParameters(PINSelector selector) const override;
    PINParameters GetNewPINParameters() const override;

    virtual bool IsUpdatePINVerified() const { return fUpdateVerified; }
    // Mode 0 verifies, mode 1 changes the PIN to `newPIN` (asked for twice
    // when empty). A wrong PIN with tries left is shown and asked again;
    // any other failure (a cancel is 400) ends the verified state and is
    // raised. Another mode: -32001.
    virtual void VerifyPINForZugang(uint16_t readerClass, const PINAccess& access, int16_t mode,
                                    const CSecureStr255_AC& newPIN);
    // The PIN once more, retried while tries are left; a blocked PIN is
    // raised as -32590, other failures end the update verification.
    virtual void VerifyUpdatePIN(uint16_t readerClass, const PINAccess& access);
    void VerifyUpdatePIN(uint16_t readerClass, const CardBankVerbindung& record);

    CHBCISmartCardAppGD23& GetApp() const { return fApp; }

private:
    // Runs `attempt` until it succeeds; a wrong PIN shows the tries left and
    // gives them to the next attempt's prompt.
    template <class Attempt>
    void RetryWhileTriesLeft(const PINAccess& access, Attempt attempt);
    PINVerifyRequest MakeRequest(uint16_t readerClass, const PINAccess& access) const;

    CHBCISmartCardAppGD23& fApp;
    bool fUpdateVerified = false;
};

class CHBCISmartCardPINGD22 : public CHBCISmartCardPINGD23 {
public:
    using CHBCISmartCardPINGD23::CHBCISmartCardPINGD23;
};

class CHBCISmartCardPINVRNetWorld : public CHBCISmartCardPINGD23 {
public:
    using CHBCISmartCardPINGD23::CHBCISmartCardPINGD23;
};
