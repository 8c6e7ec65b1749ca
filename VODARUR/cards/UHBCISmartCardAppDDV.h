// The HBCI application of DDV bank cards: the card signs with an 8-byte MAC
// over a message hash, keeps the signature sequence counter and stores the
// bank connections in 88-byte bank records (at most 254). Cards issued in
// euro (type 1) and the older DM cards (type 0) differ in their CID and in
// the way the MAC is asked for. The four HBCIChipCardDDV* entries let the
// application list, change, add and delete the bank records of a card.
#pragma once

#include <cstdint>
#include <memory>

#include "CardBankVerbindung.h"
#include "UHBCISmartCardAppDK.h"

class CHBCISmartCardAppDDVTyp1 : public CHBCISmartCardAppDK {
public:
    static constexpr uint8_t kSFIBankRecords = 0x1A;
    static constexpr uint8_t kSFIMAC = 0x1B;
    static constexpr uint8_t kSFISeqCounter = 0x1C;
    static constexpr uint8_t kLastRecord = 254;

    // Registers under its AID; the PIN comes with the detection.
    explicit CHBCISmartCardAppDDVTyp1(CHBCISmartCard& card);
    // For the applications that derive from it.
    CHBCISmartCardAppDDVTyp1(CHBCISmartCard& card, const CStr255_AC& keyName);

    CStr255_AC GetAID() const override;
    // Reads and checks the CID once, then selects the application.
    void Init() override;
    ChipkartenTyp GetType() const override { return Chipkarte::kDDVTyp1; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kDDVTyp1; }
    // Stores the connection in the first empty record and answers its
    // number: -32577 when the bank access is already on the card, 100 when
    // no record is free.
    uint8_t AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung) override;
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x19; }
    // With `checkDuplicates`, -32577 when another record holds the same bank
    // access and service. The PIN is verified first when it is not.
    virtual void WriteBankverbindung(int16_t readerClass, uint8_t record, const CardBankVerbindung& verbindung,
                                     bool checkDuplicates);
    // Blanks the record; an empty record is left as it is.
    virtual void DeleteBankverbindung(int16_t readerClass, uint8_t record);
    // A record beyond the card's last: -32561.
    virtual void ReadBankverbindung(uint8_t record, CardBankVerbindung& verbindung, bool& empty);
    // The card's MAC of a 20-byte hash (-32001 for another length); an
    // answer of the wrong length: -32563.
    virtual std::unique_ptr<HBCISecByteBlock> ComputeMAC(const HBCISecByteBlock& hash);
    virtual uint16_t GetSeqCounter();
    // A value not above the card's counter is a decrement: -32521 unless
    // `allowDecrement`.
    virtual void SetSeqCounter(uint16_t value, bool allowDecrement);
    // False also forgets the value, so the card is read again.
    virtual void SetSeqCounterCached(bool cached);
    virtual bool IsSeqCounterCached() const { return fSeqCounterCached; }

protected:
    // The MAC: `offset` of the 8 bytes within an answer of `length` bytes.
    static std::unique_ptr<HBCISecByteBlock> TakeMAC(HBCISecByteBlock& answer, size_t length, size_t offset);
    // UPDATE RECORD 1 of the MAC file with bytes 8 to 19 of the hash.
    void WriteHashTail(const HBCISecByteBlock& hash);

private:
    // Verifies the PIN for the connection shown to the user unless it is,
    // then writes the bank record.
    void WriteRecordOnceVerified(int16_t readerClass, const CardBankVerbindung& shown, uint8_t record,
                                 const HBCISecByteBlock& data);

    bool fSeqCounterCached = false;
    uint16_t fSeqCounter = 0;
};

class CHBCISmartCardAppDDVTyp0 : public CHBCISmartCardAppDDVTyp1 {
public:
    explicit CHBCISmartCardAppDDVTyp0(CHBCISmartCard& card);

    CStr255_AC GetAID() const override;
    ChipkartenTyp GetType() const override { return Chipkarte::kDDVTyp0; }
    // The DM card serves every caller that looks for a DDV card (type 2).
    bool IsType(ChipkartenTyp type) const override
    {
        return type == Chipkarte::kDDVTyp0 || type == Chipkarte::kDDVTyp1;
    }
    // Exactly 22 bytes: 67, a first BCD digit 2, country 0280 at byte 15,
    // "DEM" at byte 17 and 01 at byte 20.
    bool CheckCID() override;
    std::unique_ptr<HBCISecByteBlock> ComputeMAC(const HBCISecByteBlock& hash) override;
};

// An 88-byte bank record as the card holds it. A record of another length:
// -32563.
void ParseBankRecord(const HBCISecByteBlock& record, CardBankVerbindung& verbindung, bool& empty);
HBCISecByteBlock BuildBankRecord(const CardBankVerbindung& verbindung);
// Blanks in the text fields, zero bytes everywhere else.
HBCISecByteBlock BuildDeletedBankRecord();

// The number (1 to 254) of the first record other than `skip` that holds
// the bank access with the service; 0 when none.
uint8_t FindBankverbindung(CHBCISmartCardAppDDVTyp1& app, int32_t countryCode, const CStr255_AC& bankCode,
                           const CStr255_AC& userID, int16_t commService, uint8_t skip,
                           CardBankVerbindung& scratch);
uint8_t FindBankverbindungAll(CHBCISmartCardAppDDVTyp1& app, int32_t countryCode, const CStr255_AC& bankCode,
                              const CStr255_AC& userID, int16_t commService, CardBankVerbindung& scratch);

// Detection rows of the DDV applications: the application, its PIN, Init.
bool MakeDDVTyp1Application(CHBCISmartCard& card);
bool MakeDDVTyp0Application(CHBCISmartCard& card);

// Kernel entries. The reader is named by its short string; the record
// number's low byte is used.
int32_t HBCIChipCardDDVReadBankverbindung(const unsigned char* readerName, int16_t record,
                                          CardBankVerbindung* verbindung, unsigned char* empty);
int32_t HBCIChipCardDDVUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                            CardBankVerbindung verbindung);
int32_t HBCIChipCardDDVAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                         int16_t* record);
int32_t HBCIChipCardDDVDeleteBankverbindung(const unsigned char* readerName, int16_t record);
