// The PIN of a card application as the card sees it: registered in the
// card's PIN map under its key, verified or not, and dropped back to not
// verified when the card is reset. Prompting, verifying and changing are
// added by the PIN kinds that derive from it.
#pragma once

#include <cstdint>

#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"
#include "MRefCountable_AC.h"

class CHBCISmartCard;
class CHBCISmartCardApp;
class CHBCISCReader;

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
    // When verified, the card is reset so that its security state drops too.
    virtual void ResetIfVerified();
    virtual bool IsTANCardPIN() const { return false; }

    CHBCISmartCard& GetCard() const { return fCard; }

private:
    CHBCISmartCard& fCard;
    bool fVerified = false;
};

// The ISO 9564 format-2 PIN block: 0x20 + number of digits, the digits as
// BCD, F nibbles up to 8 bytes. More than 12 characters or a character that
// is not a digit: -32001.
HBCISecByteBlock BuildFormat2PINBlock(const CSecureStr255_AC& pin);
