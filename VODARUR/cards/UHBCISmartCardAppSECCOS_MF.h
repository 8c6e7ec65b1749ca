// The master file of SECCOS cards: no AID (key name empty), with the key
// directory, the record files EF 0012 and EF 0037 and the file EF 2F02.
#pragma once

#include "UHBCISmartCardAppDK.h"

class CHBCISmartCardAppSECCOS_MF : public CHBCISmartCardAppDK {
public:
    CHBCISmartCardAppSECCOS_MF(CHBCISmartCard& card, CHBCISmartCardPIN* pin);

    CStr255_AC GetAID() const override { return {}; }
    ChipkartenTyp GetType() const override { return Chipkarte::kSECCOS; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kSECCOS; }
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x17; }

    // Byte 23 of the CID; 1 is reported as 5.
    virtual uint8_t GetCardVersion();
    // The key directory's record for key `keyNumber` without its first byte;
    // -32563 for an answer shorter than 2 bytes.
    virtual std::unique_ptr<HBCISecByteBlock> SearchKeyRecord(uint8_t keyNumber);
    // SearchKeyRecord parsed as BER-TLV.
    virtual std::unique_ptr<CTLVObject, void (*)(CTLVObject*)> GetKeyRecordTLV(uint8_t keyNumber);
    virtual std::unique_ptr<HBCISecByteBlock> ReadRecordOfEF0012(uint8_t record);
    virtual std::unique_ptr<HBCISecByteBlock> ReadRecordOfEF0037(uint8_t record);
    virtual std::unique_ptr<HBCISecByteBlock> ReadEF2F02();

private:
    std::unique_ptr<HBCISecByteBlock> ReadRecordOf(uint16_t fid, uint8_t record);
    void SelectChildFile(uint16_t fid);
};
