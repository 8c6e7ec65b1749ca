// The card applications of the GD signature cards: the current generation
// (GD23), the older one with fewer bank connections (GD22) and the
// VR-NetWorld variant with its own AID. They give the card number and
// version, the key information and key identifiers (KIDs) of the bank
// connections, the bank public keys of the card's public-key file, user key
// generation and the two signature commands. The three classes share every
// operation; where the cards differ, the operation asks GetType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UHBCISmartCardApp.h"

class CHBCIPublicKey;

// One 8-byte entry of the key-information file. Number and version lie in
// 0 to 999; kKeyInfoNotAvailable stands for a blank field.
inline constexpr int32_t kKeyInfoNotAvailable = INT32_MIN;
struct CardKeyInfo {
    uint8_t status = 0;
    char type = 0; // 'S' signature key, 'V' encryption key
    int32_t number = kKeyInfoNotAvailable;
    int32_t version = kKeyInfoNotAvailable;
};

// The key-information entry as the card holds it, and back.
CardKeyInfo ParseKeyInfo(const uint8_t bytes[8]);
void BuildKeyInfo(uint16_t statusAndType, int32_t number, int32_t version, uint8_t bytes[8]);

// What the scan of the public-key file found for one KID.
struct PublicKeyEntry {
    uint16_t offset = 0;
    bool found = false;
    bool valid = false;
    HBCISecByteBlock modulus;  // in the card's order as the rules of the entry
    HBCISecByteBlock exponent; // give it (reversed where the format says so)
};

// Scans a public-key file image (byte 0 the entry count, then the entries
// of 121 or, on VR-NetWorld, 154 bytes) for `kid`. When no entry carries it,
// the entries are listed in the protocol log and the first free entry (one
// without a standard KID, or a repeated one) is taken: found, not valid.
// Never raises for malformed data.
PublicKeyEntry ScanPublicKeyFile(const HBCISecByteBlock& file, uint8_t kid, bool vrNetWorld);

// The customer-ID file of GD22 and GD23 cards: group k holds the customer
// IDs of bank connection k (only the first one is used).
struct CustomerIDList {
    static constexpr int kGroups = 5;
    static constexpr int kTexts = 15;
    uint8_t format = 0;     // low nibble of byte 0, kept as read
    uint8_t groupCount = 0; // high nibble of byte 0
    uint8_t counts[kGroups] = {};
    CStr255_AC texts[kGroups][kTexts];
};

// What an EF_BNK record holds beside the connection itself.
struct GDBankRecordExtras {
    CStr255_AC extraText;
    CardKeyInfo signatureKey;  // VR-NetWorld records only
    CardKeyInfo encryptionKey;
    uint8_t signatureProfile = 8;
    uint8_t encryptionProfile = 8;
};

class CHBCISmartCardAppGD23 : public CHBCISmartCardApp {
public:
    explicit CHBCISmartCardAppGD23(CHBCISmartCard& card);
    ~CHBCISmartCardAppGD23() override;

    CStr255_AC GetAID() const override;
    // Base Init, then the card number and the card version.
    void Init() override;
    ChipkartenTyp GetType() const override { return Chipkarte::kGD23; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kGD23; }
    // EF_ID by READ BINARY with short identifier 1 (VR-NetWorld: 0x10),
    // from the master file.
    std::unique_ptr<HBCISecByteBlock> ReadCID() override;
    // Exactly 12 bytes.
    bool CheckCID() override;
    // Ten BCD digits from byte 6 of EF_ID.
    uint64_t GetCardNumber() override;
    // The card-number block; 100 while there is none.
    const HBCISecByteBlock& GetCID() const override;
    bool HasCardID() const override;
    void SelectMF() override;
    // The PIN's verified state ends with the application; 100 without PIN.
    void OnDeactivated() override;

    virtual void SetCardNumberBlock(std::unique_ptr<HBCISecByteBlock> block);
    // Six BCD digits from byte 3 of EF_ID.
    virtual uint64_t GetCIDShortNumber();
    virtual uint8_t GetCardVersion() const { return fCardVersion; }
    virtual void SetCardVersion(uint8_t version) { fCardVersion = version; }
    // The highest bank-connection record number.
    virtual uint8_t GetMaxBVIndex() const { return 5; }
    virtual void CacheCardNumber();
    virtual void ReadCardVersion();
    // The KID of connection `index` (0-based) for the key `kind` (0
    // signature, 1 encryption) of the user (owner 0) or the bank (owner 1).
    // Selects the key-information file and leaves it selected. `fromCard`
    // takes the connection from the file's index byte and ignores `owner`.
    virtual uint8_t GetKeyID(uint8_t index, uint8_t kind, uint8_t owner, bool fromCard);
    // Work on the key-information file GetKeyID selected.
    virtual void ReadKeyInfo(uint8_t kid, CardKeyInfo& info);
    // `statusAndType`: status in the low byte, type character in the high.
    virtual void WriteKeyInfo(uint8_t kid, uint16_t statusAndType, int32_t number, int32_t version);
    // Reads the public-key file into `file` and looks for `kid` (see
    // ScanPublicKeyFile); sets the key's modulus and exponent when the entry
    // is found and valid. Answers the entry's offset.
    virtual uint16_t GetPublicKey(uint8_t kid, CHBCIPublicKey& key, HBCISecByteBlock& file, bool& found,
                                  bool& valid);
    // A new 768-bit user key pair under `keyReference`; the key information
    // of `kid` is written with the given values.
    virtual void GenerateKeyPair(int32_t version, int32_t number, uint8_t kid, uint8_t keyReference, bool keepInfo,
                                 uint8_t indexMask, char type, uint8_t status);
    // MANAGE SECURITY ENVIRONMENT for the signature key of connection
    // `index` (0-based), then PSO HASH with the hash.
    virtual void SetSignatureHash(uint8_t index, const HBCISecByteBlock& hash, bool withoutAlgorithm);
    // PSO COMPUTE DIGITAL SIGNATURE; a new block owned by the caller.
    virtual std::unique_ptr<HBCISecByteBlock> ComputeSignature();

    // ---- bank connections (UHBCISmartCardAppGDBankverbindung.cpp) ----
    // Records 1 to GetMaxBVIndex of the file with short identifier 0x12:
    // 154 bytes on GD22 and GD23, 200 on VR-NetWorld; the customer IDs in
    // file A604 (not on VR-NetWorld), the product stamps in the records of
    // short identifier 0x18. `readerClass` is handed to the PIN.
    //
    // Record n into `verbindung`; a record beyond the card's limit sets
    // isEmpty and raises -32561. An empty record reads nothing further.
    void ReadBankverbindung(int16_t readerClass, uint8_t n, CardBankVerbindung& verbindung, CStr255_AC& extraText,
                            CardKeyInfo& signatureKey, CardKeyInfo& encryptionKey, uint8_t& signatureProfile,
                            uint8_t& encryptionProfile, bool& isEmpty);
    // Record n with the product stamp and, on GD22 and GD23, the customer
    // ID; checkDuplicate refuses a connection another record holds (-32577).
    void WriteBankverbindung(int16_t readerClass, uint8_t n, CardBankVerbindung verbindung,
                             const CStr255_AC& extraText, const CardKeyInfo& signatureKey,
                             const CardKeyInfo& encryptionKey, uint8_t signatureProfile, uint8_t encryptionProfile,
                             bool checkDuplicate);
    // Into the first empty record, answered; a service-3 connection marks
    // the TAN-block state of its user encryption key.
    uint8_t AddBankVerbindung(int16_t readerClass, const CardBankVerbindung& verbindung) override;
    // Overwrites record n with 0xFF. GD22 and GD23 then drop its customer
    // IDs and reset its key information, generating new user key pairs
    // where there were some; VR-NetWorld only tells the host.
    void DeleteBankverbindung(int16_t readerClass, uint8_t n);
    // The number of another record (not `skip`) with the same country, bank
    // code, service and user ID in any case; 0 when there is none.
    uint8_t FindBankverbindung(int16_t readerClass, int32_t countryCode, const CStr255_AC& bankCode,
                               const CStr255_AC& userID, int16_t commService, uint8_t skip,
                               CardBankVerbindung& scratch);
    // productName and productVersion of record n; a record the card does
    // not have leaves them empty and is not written.
    void ReadProductStamp(uint8_t n, CardBankVerbindung& verbindung);
    void WriteProductStamp(uint8_t n, const CardBankVerbindung& verbindung);
    // The customer-ID file image and back. Bytes after the texts keep their
    // content; the image grows when the texts need more room.
    static void ParseCustomerIDList(const HBCISecByteBlock& image, CustomerIDList& list);
    static void BuildCustomerIDList(HBCISecByteBlock& image, const CustomerIDList& list);
    // An EF_BNK record as the card of `type` holds it, and back.
    static void ParseBankRecord(const HBCISecByteBlock& record, ChipkartenTyp type, CardBankVerbindung& verbindung,
                                GDBankRecordExtras& extras);
    static HBCISecByteBlock BuildBankRecord(ChipkartenTyp type, const CardBankVerbindung& verbindung,
                                            const GDBankRecordExtras& extras);
    // The security profile from the user keys' status bytes (encryption,
    // signature) and, on VR-NetWorld, the record's profile codes.
    static int16_t SecurityProfile(ChipkartenTyp type, uint8_t encryptionStatus, uint8_t signatureStatus,
                                   uint8_t signatureProfile, uint8_t encryptionProfile);

protected:
    // For the applications that derive from it.
    CHBCISmartCardAppGD23(CHBCISmartCard& card, const CStr255_AC& keyName);
    // SELECT by file identifier, P1 00, P2 0C, no answer data; checked.
    void SelectFID(uint16_t fid);
    // `length` bytes at `offset` of the selected file; checked.
    HBCISecByteBlock ReadSelected(uint16_t offset, uint32_t length);
    void WriteSelected(uint16_t offset, const uint8_t* bytes, uint32_t length);
    // The command's execution result and status word checked.
    void Send(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t lc,
              HBCISecByteBlock* response);

private:
    std::unique_ptr<HBCISecByteBlock> fCardNumber;
    uint8_t fCardVersion = 0;
};

class CHBCISmartCardAppGD22 : public CHBCISmartCardAppGD23 {
public:
    explicit CHBCISmartCardAppGD22(CHBCISmartCard& card);

    ChipkartenTyp GetType() const override { return Chipkarte::kGD22; }
    bool IsType(ChipkartenTyp type) const override
    {
        return type == Chipkarte::kGD22 || type == Chipkarte::kGD23;
    }
    uint8_t GetMaxBVIndex() const override { return 2; }
};

class CHBCISmartCardAppVRNetWorld : public CHBCISmartCardAppGD23 {
public:
    explicit CHBCISmartCardAppVRNetWorld(CHBCISmartCard& card);

    CStr255_AC GetAID() const override;
    ChipkartenTyp GetType() const override { return Chipkarte::kVRNetWorld; }
    // Callers look for any GD card with type 4.
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kGD23; }
    // The key information lies in the master file: the application is
    // selected again afterwards.
    void ReadKeyInfo(uint8_t kid, CardKeyInfo& info) override;
    void WriteKeyInfo(uint8_t kid, uint16_t statusAndType, int32_t number, int32_t version) override;
    // The card makes no key pairs: -32001.
    void GenerateKeyPair(int32_t version, int32_t number, uint8_t kid, uint8_t keyReference, bool keepInfo,
                         uint8_t indexMask, char type, uint8_t status) override;
    // SELECT by name of the VR-NetWorld AID.
    virtual void ReselectApplication();
};

// The GD application identifier (GD22 and GD23 share it).
namespace CardAID {
inline constexpr uint8_t kGD[] = {0xD2, 0x76, 0x00, 0x00, 0x74, 0x48, 0x42, 0x01, 0x10};
}

// The ten BCD digits of a card-number block.
uint64_t CardNumberFromBlock(const HBCISecByteBlock& block);
// Command 80 F6 00 01: byte 2 of the answer.
uint8_t QueryCardVersion(CHBCISmartCard& card);
// The GD AID can be selected and the card version is 0x23 or above (GD23)
// or below 0x23 (GD22).
bool IsGD23Card(CHBCISmartCard& card);
bool IsGD22Card(CHBCISmartCard& card);

// Kernel entries of the bank connections on GD-family cards. The reader is
// named by its short string; the record number's low byte is used. The read
// entry answers -32511 after the last record.
int32_t HBCIChipCardRDHReadBankverbindung(const unsigned char* readerName, int16_t record,
                                          CardBankVerbindung* verbindung, unsigned char* isEmpty);
int32_t HBCIChipCardRDHUpdateBankverbindung(const unsigned char* readerName, int16_t record,
                                            CardBankVerbindung verbindung);
int32_t HBCIChipCardRDHAddBankverbindung(const unsigned char* readerName, CardBankVerbindung verbindung,
                                         int16_t* record);
int32_t HBCIChipCardRDHDeleteBankverbindung(const unsigned char* readerName, uint8_t record);

// Detection rows: the application with its PIN, made active (the probe
// selected it) and initialised; false when the card is not of the kind.
bool MakeGD23Application(CHBCISmartCard& card);
bool MakeGD22Application(CHBCISmartCard& card);
bool MakeVRNetWorldApplication(CHBCISmartCard& card);
