// The PIN of a card application as the card sees it: registered in the
// card's PIN map under its key, verified or not, and dropped back to not
// verified when the card is reset. It asks for the PIN on the computer
// (through the host) or lets the reader's keypad take it, verifies and
// changes it on the card and keeps the host's saved copy of the PIN in step.
// The PIN kinds that derive from it give the input rules.
#pragma once

#include <cstdint>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "CardBankVerbindung.h"
#include "HBCISecByteBlock.h"
#include "MRefCountable_AC.h"

class CHBCISmartCard;
class CHBCISmartCardApp;
class CHBCISCReader;

// The bank access a PIN question is asked for.
struct PINAccess {
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
};

// The bank access of a card's bank record.
PINAccess PINAccessOf(const CardBankVerbindung& record);

// The input rules of one PIN case: digits only, the card's PIN format and
// the length limits.
struct PINParameters {
    bool digitsOnly = false;
    uint8_t format = 0;
    uint8_t minLength = 0;
    uint8_t maxLength = 0;
};

// The three selector flags a PIN's parameters are asked with. A verification
// sets at most the second, a change the first two; the card PINs read them
// as transport PIN, new PIN and PUK, and each kind refuses a combination it
// does not serve.
struct PINSelector {
    bool transportPIN = false;
    bool newPIN = false;
    bool puk = false;
};

// What a verification needs besides the bank access. `option` is the host
// prompt's save option (the smartTAN PIN and the card PINs pass the tries
// left); the two keys name the host's saved copy of the PIN.
struct PINVerifyRequest {
    uint16_t wantedClass = 2;
    PINAccess access;
    uint8_t reference = 0;
    bool selector = false; // second selector flag of GetPINParameters
    bool mustEnter = false;
    int16_t textGroup = 9003;
    int16_t textIndex = 39;
    int16_t option = 0;
    CStr255_AC savedKey1;
    CStr255_AC savedKey2;
    uint8_t timeout = 30;
};

// The verification of a card PIN that must be entered, with the prompt
// 9003:39 and the saved copy kept under the title and the card number.
PINVerifyRequest MakeCardPINRequest(uint16_t readerClass, const PINAccess& access, uint8_t reference,
                                    const CStr255_AC& title, const CStr255_AC& cardNumber, uint8_t timeout);

// What a change needs. An empty PIN is asked for.
struct PINChangeRequest {
    uint16_t wantedClass = 2;
    PINAccess access;
    uint8_t reference = 0;
    CSecureStr255_AC newPIN;
    int16_t textGroup = 9003;
    int16_t newIndex = 0;
    int16_t repeatIndex = 0;
    int16_t option = 0;
    CSecureStr255_AC oldPIN;
    bool oldMustEnter = false;
    int16_t oldIndex = 0;
    bool first = false;  // the two selector flags of GetPINParameters
    bool second = false;
    CStr255_AC savedKey1;
    CStr255_AC savedKey2;
    uint8_t timeout = 30;
};

class CHBCISmartCardPIN : public MRefCountable_AC {
public:
    // Registers the PIN in the card's PIN map under `key`.
    CHBCISmartCardPIN(CHBCISmartCard& card, uint8_t key);
    CHBCISmartCardPIN(const CHBCISmartCardPIN&) = delete;
    CHBCISmartCardPIN& operator=(const CHBCISmartCardPIN&) = delete;
    ~CHBCISmartCardPIN() override = default;

    virtual uint8_t GetPINType() const = 0;
    virtual void InitPIN() {}
    virtual CHBCISCReader& GetSCReader() const;
    virtual bool IsVerified() const { return fVerified; }
    virtual void SetVerified(bool verified) { fVerified = verified; }
    virtual void ActiveAppChanged(CHBCISmartCardApp* /*app*/) {}
    // Drops the verified state (after a reset of the card).
    virtual void MakeNotVerified() { SetVerified(false); }
    // Reader class 2 and no bank access.
    void MakeVerified();
    void MakeVerified(uint16_t readerClass);
    // For the bank access of a card's bank record.
    void MakeVerified(uint16_t readerClass, const CardBankVerbindung& record);
    virtual void MakeVerifiedForAccess(uint16_t readerClass, const PINAccess& access) = 0;
    // When verified, the card is reset so that its security state drops too.
    virtual void ResetIfVerified();
    virtual bool IsTANCardPIN() const { return false; }
    // A combination of selector flags the PIN kind does not serve: -32001.
    virtual PINParameters GetPINParameters(PINSelector selector) const = 0;
    // The rules of a new PIN (format unused); the base has none: -32591.
    virtual PINParameters GetNewPINParameters() const;

    // True when verified; a cancel (400) answers false unless the PIN must
    // be entered. Any other failure is raised.
    virtual bool VerifyPIN(uint16_t& sw, const PINVerifyRequest& request);
    // Both answer 0 or the failure's code.
    virtual int32_t VerifyPINOnHost(uint16_t& sw, const PINVerifyRequest& request);
    virtual int32_t VerifyPINOnReader(uint16_t& sw, const PINVerifyRequest& request);
    // Raises a failure; a success is shown to the host.
    virtual void ChangePIN(uint16_t& sw, const PINChangeRequest& request);
    virtual int32_t ChangePINOnHost(uint16_t& sw, const PINChangeRequest& request);
    virtual int32_t ChangePINOnReader(uint16_t& sw, const PINChangeRequest& request);
    // A PIN kind may rewrite the old PIN before the change is sent.
    virtual void SetupOldPIN(CSecureStr255_AC& /*oldPIN*/) {}

    CHBCISmartCard& GetCard() const { return fCard; }

protected:
    // The description of the host prompt: the card number of the card's
    // first application.
    CStr255_AC PromptDescription() const;
    // Asks for the new PIN twice until both entries agree (the new-PIN
    // prompt may answer from the saved copy, which is dropped first);
    // raises a failure of the host.
    void AskNewPINTwice(const PINChangeRequest& request, CSecureStr255_AC& newPIN);

private:

    CHBCISmartCard& fCard;
    bool fVerified = false;
};

// The ISO 9564 format-2 PIN block: 0x20 + number of digits, the digits as
// BCD, F nibbles up to 8 bytes. More than 12 characters or a character that
// is not a digit: -32001.
HBCISecByteBlock BuildFormat2PINBlock(const CSecureStr255_AC& pin);

// The CT-BCS data objects of a PIN entered on the reader: the display text
// (tag 50, at most 127 bytes, left out when empty), the time-out (tag 80)
// and the command to perform (tag 52). An unknown PIN format: -32001.
HBCISecByteBlock BuildVerifyCommandData(uint8_t reference, uint8_t format, const CStr255_AC& displayText,
                                        uint8_t timeout);
// The same for CHANGE REFERENCE DATA; an empty old PIN is typed on the
// reader as well and sends no old data.
HBCISecByteBlock BuildModifyCommandData(uint8_t reference, uint8_t format, const CSecureStr255_AC& oldPIN,
                                        const CStr255_AC& displayText, uint8_t timeout);
