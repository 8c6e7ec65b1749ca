// The notepad of SECCOS cards: a record file (A611) whose records each hold
// one bank connection as a BER-TLV object F0 with the record version (C0),
// the bank data (E1), one or two communication entries (E2) and the user
// data with the key information (E3). The RDH medium of SECCOS cards finds
// its bank access among the records; the four HBCIChipCardNotepad* entries
// let the application list, change, add and delete them.
#pragma once

#include <cstdint>
#include <memory>

#include "CardBankVerbindung.h"
#include "UHBCISmartCardAppDK.h"

class CTLVObject;

// Number and version of one key of a bank connection; 999 in both means no
// information is stored.
class CSchluesselInfo {
public:
    static constexpr int32_t kNone = 999;

    CSchluesselInfo() = default;
    CSchluesselInfo(int32_t nummer, int32_t version) : fNummer(nummer), fVersion(version) {}
    virtual ~CSchluesselInfo() = default;
    CSchluesselInfo(const CSchluesselInfo&) = default;
    CSchluesselInfo& operator=(const CSchluesselInfo&) = default;

    int32_t fNummer = kNone;
    int32_t fVersion = kNone;
};

// What a notepad record carries beside the bank connection: the record
// version (1 without C0), the key data block of C4, the flags byte of C5 and
// the information of the connection's three keys.
struct NotepadRecordValues {
    uint16_t version = 0;
    HBCISecByteBlock keyData;
    uint8_t flags = 1;
    CSchluesselInfo keys[3];
};

class CHBCISmartCardAppNotepad : public CHBCISmartCardAppDK {
public:
    static constexpr uint16_t kFileID = 0xA611;
    static constexpr uint8_t kSFI = 0x1A;
    static constexpr int kLastRecord = 255;

    // `pin` is the card password; every record operation requires it.
    CHBCISmartCardAppNotepad(CHBCISmartCard& card, CHBCISmartCardPIN* pin);
    ~CHBCISmartCardAppNotepad() override;

    CStr255_AC GetAID() const override;
    ChipkartenTyp GetType() const override { return Chipkarte::kNotepad; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kNotepad; }
    // Stores the connection as version 2 in the first empty record and
    // answers its number: -32577 when the bank access is already on the
    // card, -32556 when no record is free, -32001 for a security profile
    // other than 0, 1, 2, 4 and 5.
    uint8_t AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung) override;
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x19; }
    // Overwrites the record with zero bytes of the record length.
    virtual void DeleteBankverbindung(int16_t readerClass, uint8_t record);
    virtual bool HasBankverbindung();
    // Byte 3 of the value of tag 82 in the file's control parameters; 100
    // when there is none.
    virtual uint8_t GetRecordLength();
    // Read once, kept by the application.
    virtual const CTLVObject& GetNotepadFCP();
    virtual std::unique_ptr<HBCISecByteBlock> SelectNotepadFCP();

private:
    void ReleaseFCP();

    CTLVObject* fFCP = nullptr;
};

// The PIN must be the card password (100 when none, -32587 for another);
// it is verified unless it is, then the application is selected.
// `verbindung` names the bank access the PIN is asked for; null for none.
void PrepareNotepadPIN(CHBCISmartCardAppNotepad& app, int16_t readerClass, const CardBankVerbindung* verbindung);

// Reads record `record`. An empty record (first byte 00) leaves the
// defaults and `empty`; a record with another tag than F0 or a version
// above 2 sets `invalid`. A record beyond the last: -32561.
void ReadBankverbindung(CHBCISmartCardAppNotepad& app, int16_t readerClass, uint8_t record,
                        CardBankVerbindung& verbindung, NotepadRecordValues& values, bool& empty, bool& invalid);
// Writes the connection with the values into the record; the flags follow
// the connection's security profile (-32001 for 3 and above 5) and are
// given back. With `checkDuplicates`, -32577 when another record holds the
// same country, bank code and user ID.
void WriteBankverbindung(CHBCISmartCardAppNotepad& app, int16_t readerClass, uint8_t record,
                         const CardBankVerbindung& verbindung, NotepadRecordValues& values, bool checkDuplicates);
// The number of the first record other than `skip` that holds the bank
// access (user ID compared upper-cased); 0 when none. Neither verifies nor
// selects.
uint8_t FindBankverbindung(CHBCISmartCardAppNotepad& app, int32_t countryCode, const CStr255_AC& bankCode,
                           const CStr255_AC& userID, uint8_t skip, CardBankVerbindung& scratch);

// The readers of the record format: each takes the record bytes and the
// header of the object it reads. ParseNotepadRecord answers false for a
// version above 2; a tag the format does not list, a third communication
// entry and an object that runs past its parent fail with -32563.
bool ParseNotepadRecord(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                        NotepadRecordValues& values);
void ParseBankData(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                   NotepadRecordValues& values);
void ParseCommEntry(const HBCISecByteBlock& record, const CTLVSpec& header, int count,
                    CardBankVerbindung& verbindung);
void ParseUserData(const HBCISecByteBlock& record, const CTLVSpec& header, CardBankVerbindung& verbindung,
                   NotepadRecordValues& values);
// Reads a whole record as ReadBankverbindung does: the defaults (country
// 280, services 2, profile 1, key information 999/999, flags 1, empty),
// then the record.
void ParseNotepadRecordBytes(const HBCISecByteBlock& record, CardBankVerbindung& verbindung,
                             NotepadRecordValues& values, bool& empty, bool& invalid);

// The writers: the whole record (101 for a value above 65535 bytes) and its
// three parts.
HBCISecByteBlock BuildNotepadRecord(const CardBankVerbindung& verbindung, const NotepadRecordValues& values);
HBCISecByteBlock BuildBankData(const CardBankVerbindung& verbindung, const NotepadRecordValues& values);
HBCISecByteBlock BuildCommEntries(const CardBankVerbindung& verbindung);
HBCISecByteBlock BuildUserData(const CardBankVerbindung& verbindung, const NotepadRecordValues& values);

// 1 when bit 0 of the flags is set, else 2.
int16_t VersionFromFlags(uint8_t flags);

// The detection row of SECCOS cards: the card password, the notepad (made
// active), the signature application and the master file, each initialised.
bool MakeNotepadApplications(CHBCISmartCard& card);

// Kernel entries. The reader is named by its short string; the record
// number's low byte is used.
int32_t HBCIChipCardNotepadReadBankverbindung(const unsigned char* readerName, int16_t record,
                                              CardBankVerbindung* verbindung, unsigned char* empty,
                                              unsigned char* invalid);
int32_t HBCIChipCardNotepadUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                                CardBankVerbindung verbindung);
int32_t HBCIChipCardNotepadAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                             int16_t* record);
int32_t HBCIChipCardNotepadDeleteBankverbindung(const unsigned char* readerName, int16_t record);
