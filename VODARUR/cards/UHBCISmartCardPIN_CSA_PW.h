// The card password of SECCOS cards, shared by the master file, the
// notepad and the signature applications (PIN reference 03). Such cards
// come with a five-digit transport PIN that must be changed before use; a
// blocked password of a newer card is unblocked with the PUK. That the
// password was changed is remembered in the key-alias list, so a card is
// asked about its transport state only once.
#pragma once

#include "UHBCISmartCardPIN.h"

class CHBCISmartCardAppSECCOS_MF;

class CHBCISmartCardPIN_CSA_PW : public CHBCISmartCardPIN {
public:
    static constexpr uint8_t kType = 1;
    static constexpr uint8_t kReference = 0x03;
    // The key-alias kind that marks a card whose password was changed.
    static constexpr int32_t kChangedAliasKind = 60;

    explicit CHBCISmartCardPIN_CSA_PW(CHBCISmartCard& card);

    uint8_t GetPINType() const override { return kType; }
    void MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access) override;
    // Transport PIN 5 digits, PUK 8 digits, a new (or changed) password 6 to
    // 8 characters, the password 5 to 8; transport and new at once: -32001.
    PINParameters GetPINParameters(PINSelector selector) const override;
    // The new password entered with the PUK: six digits.
    PINParameters GetNewPINParameters() const override;
    // The first selector flag is the transport mode, the second whether the
    // password is known as changed; both at once: -32001.
    void ChangePIN(uint16_t& sw, const PINChangeRequest& request) override;

    // RESET RETRY COUNTER with the PUK and the new password; 63 Cx is not ok.
    virtual int32_t ResetRetryCounter(uint8_t p1, uint8_t p2, const CSecureStr255_AC& puk,
                                      const CSecureStr255_AC& newPIN, uint16_t& sw, bool& ok);
    virtual int32_t ResetRetryCounterOnReader(uint8_t p1, uint8_t p2, uint8_t pukMin, uint8_t pukMax, uint8_t newMin,
                                              uint8_t newMax, const CStr255_AC& displayText, uint8_t timeout,
                                              uint16_t& sw, bool& ok);
    // What a verification may or must do besides verifying.
    struct VerificationOptions {
        bool changeRequested = false;      // change the password first
        bool transportExpected = false;    // the card must still have its transport PIN
        bool allowTransportChange = false; // a transport PIN may be changed on the way
    };
    // Verifies the password, changing it first when asked or when the card
    // still has its transport PIN.
    virtual void RunVerification(uint16_t readerClass, const PINAccess& access, const VerificationOptions& options,
                                 const CSecureStr255_AC& presetPIN);
    // Moves a password the host saved under the card's CID to the card number.
    virtual void MigrateSavedPIN(const PINAccess& access);
    // Unblocks with the PUK on the computer or the keypad and shows the
    // change; a failure is raised.
    virtual void UnblockPIN(uint16_t& sw, uint16_t readerClass, const PINAccess& access, uint8_t reference,
                            uint8_t triesLeft, const CStr255_AC& cardNumber, const CStr255_AC& title);
    virtual int32_t UnblockPINOnHost(uint16_t& sw, const PINAccess& access, uint8_t reference, uint8_t triesLeft,
                                     const CStr255_AC& cardNumber, const CStr255_AC& title);
    virtual int32_t UnblockPINOnReader(uint16_t& sw, const PINAccess& access, uint8_t reference, uint8_t triesLeft);
    // Whether the card still has its transport PIN and whether its password
    // is known as changed; both at once: -32001.
    virtual void CheckTransportPINState(const CStr255_AC& cardNumber, bool& transportActive, bool& changed);
    virtual void RememberPINChanged(const CStr255_AC& cardNumber);
    virtual bool IsPINChangedRemembered(const CStr255_AC& cardNumber);

private:
    CHBCISmartCardAppSECCOS_MF& MasterFile() const;
};
