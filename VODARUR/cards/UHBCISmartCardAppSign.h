// The signature application of SECCOS cards: it holds the customer's RSA
// keys. It signs a hash (INTERNAL AUTHENTICATE after MANAGE SECURITY
// ENVIRONMENT), deciphers with the commands the card supplies in template
// AA of its template file 1F00, reads the public keys, the certificates of
// the templates A1, AA and A4 and the key records of EF 0013, and gives
// 8-byte challenges. What it reads it keeps for its own lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "UHBCISmartCardAppDK.h"

class CHBCIPublicKey;
class CTLVObject;

class CHBCISmartCardAppSign : public CHBCISmartCardAppDK {
public:
    // The certificate templates, in the order of the kept certificates.
    enum Template : int { kA1 = 0, kAA = 1, kA4 = 2 };

    CHBCISmartCardAppSign(CHBCISmartCard& card, CHBCISmartCardPIN* pin);
    ~CHBCISmartCardAppSign() override;

    CStr255_AC GetAID() const override;
    ChipkartenTyp GetType() const override { return Chipkarte::kSECCOS; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kSECCOS; }
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x17; }

    // Operation mode 18 or 19 and the HBCI hash code (1, 3, 4, 5, 999; 6 is
    // SHA-256 in mode 19). Mode 19 takes SHA-256 only; another mode or hash
    // fails with 101 before anything is sent.
    virtual std::unique_ptr<HBCISecByteBlock> SignData(const HBCISecByteBlock& data, int32_t mode, int32_t hash);
    virtual std::unique_ptr<HBCISecByteBlock> SignHash(const HBCISecByteBlock& hash, int32_t mode,
                                                       int32_t hashAlgorithm);
    // A cipher shorter than the key gets zero bytes in front (and a log line).
    virtual std::unique_ptr<HBCISecByteBlock> Decrypt(const HBCISecByteBlock& cipher);
    // The file's data objects 81 (modulus) and 82 (exponent); -32563 for
    // others or for a file that ends inside them.
    virtual void ReadPublicKey(uint16_t fileID, CHBCIPublicKey& key);
    // Null for a missing file (6A 82), a blank one or an empty object; cut
    // to its data object when only blank bytes follow it.
    virtual std::unique_ptr<HBCISecByteBlock> ReadZertifikat(uint16_t fileID);
    // Key kind 2, 3 or 4 (-32001 otherwise): record 2, 3 or 1 of EF 0013.
    virtual std::unique_ptr<HBCISecByteBlock> ReadKeyRecord(int32_t kind);
    virtual const CTLVObject& GetKeyRecordTree(int32_t kind);
    // The big-endian value (2 to 4 bytes, -32563 otherwise) of the first tag
    // 91 of the key record; 301 when there is none.
    virtual uint32_t GetKeyRecordValue(int32_t kind, uint32_t& length);
    // The length field of the header at the start of tag D0's value.
    virtual uint16_t GetKeyLength(int32_t kind);
    virtual const CTLVObject& GetTemplateTree();
    virtual std::unique_ptr<HBCISecByteBlock> ReadTemplateFile();
    // GET CHALLENGE without selecting the application; -32563 unless 8 bytes.
    virtual std::unique_ptr<HBCISecByteBlock> GetCardChallenge();

    // Whether template AA asks for the decipher key's variant (tag 87 = 1C 20).
    friend bool UsesDecipherKeyVariant(CHBCISmartCardAppSign& app);
    // The certificate of the template, read once; null when there is none.
    friend const HBCISecByteBlock* GetCertificate(CHBCISmartCardAppSign& app, Template which);

private:
    void ReleaseTrees();
    void SelectFile(uint16_t fileID, int line);

    CTLVObject* fTemplates = nullptr;
    bool fCertificateRead[3] = {};
    std::unique_ptr<HBCISecByteBlock> fCertificates[3];
    CTLVObject* fKeyRecords[3] = {};
    int32_t fDecipherVariant = INT32_MIN;
};

bool UsesDecipherKeyVariant(CHBCISmartCardAppSign& app);
const HBCISecByteBlock* GetCertificate(CHBCISmartCardAppSign& app, CHBCISmartCardAppSign::Template which);
// The value of tag 85 in the template as a big-endian file identifier; the
// out value is 0 first; 100 when the template or the tag is missing.
int32_t GetCertFileIDA1(CHBCISmartCardAppSign& app, uint16_t& fileID);
int32_t GetCertFileIDAA(CHBCISmartCardAppSign& app, uint16_t& fileID);
int32_t GetCertFileIDA4(CHBCISmartCardAppSign& app, uint16_t& fileID);
const HBCISecByteBlock* GetCertificateA1(CHBCISmartCardAppSign& app);
const HBCISecByteBlock* GetCertificateAA(CHBCISmartCardAppSign& app);
const HBCISecByteBlock* GetCertificateA4(CHBCISmartCardAppSign& app);
// Whether a template of the class (the tag's hex digits and "__", as "A1__")
// or one of those that follow it directly names the algorithm in its tag 81;
// 100 for such a template without tag 81.
bool HasTemplateWithAlgorithm(CHBCISmartCardAppSign& app, std::string_view className, uint8_t algorithm);

// The lookups in the parsed template file (children of the root are the
// templates, their children the data objects): 100 for a missing template
// or data object, -32563 for decipher commands of the wrong form.
uint16_t TemplateCertFileID(const CTLVObject& templates, uint8_t tag);
bool TemplateUsesDecipherKeyVariant(const CTLVObject& templates);
// The complete command that sets up the decipher environment (CLA INS P1 P2
// Lc and its data) and the header of the decipher command, both values of
// the first two tag-80 objects of template AA.
struct DecipherCommands {
    const HBCISecByteBlock* setup;
    const HBCISecByteBlock* decipher;
};
DecipherCommands TemplateDecipherCommands(const CTLVObject& templates);
bool TemplateHasAlgorithm(const CTLVObject& templates, std::string_view className, uint8_t algorithm);
