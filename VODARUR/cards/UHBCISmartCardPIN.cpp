#include "UHBCISmartCardPIN.h"

#include "CException_AC.h"
#include "UHBCISmartCard.h"

CHBCISmartCardPIN::CHBCISmartCardPIN(CHBCISmartCard& card, uint8_t key) : fCard(card)
{
    card.SetPIN(this, key);
}

CHBCISCReader& CHBCISmartCardPIN::GetSCReader() const
{
    return fCard.GetReader();
}

void CHBCISmartCardPIN::ResetIfVerified()
{
    if (IsVerified())
        fCard.ReconnectCard();
}

HBCISecByteBlock BuildFormat2PINBlock(const CSecureStr255_AC& pin)
{
    const uint8_t digits = pin.Length();
    if (digits > 12)
        THROW_AC_ERROR(ACErr::kBadLength);
    HBCISecByteBlock block(8);
    block.FillBytes(0xFF, 0, 8);
    block[0] = static_cast<uint8_t>(0x20 + digits);
    for (uint8_t i = 0; i < digits; ++i) {
        const unsigned char c = pin.CharAt(i + 1u);
        // Only digits have a BCD nibble; anything else would make a block the
        // card reads as another PIN.
        if (c < '0' || c > '9')
            THROW_AC_ERROR(ACErr::kBadLength);
        uint8_t& byte = block[1 + i / 2];
        if (i % 2 == 0)
            byte = static_cast<uint8_t>(((c - '0') << 4) | 0x0F);
        else
            byte = static_cast<uint8_t>((byte & 0xF0) | (c - '0'));
    }
    return block;
}
