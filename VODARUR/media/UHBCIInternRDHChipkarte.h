// The security medium of the RDH procedure on a GD signature card
// (procedure 11): the customer's private keys stay on the card, which makes
// key pairs, signs, enciphers and deciphers message keys and counts its
// signatures (the counter is the signature id). The card holds up to five
// bank records; the medium binds to the one of its bank access and works
// only with that record's keys and texts.
//
// The GD layout (GD23, GD22) keeps the key information per record in the
// key-information file and addresses keys by record; the VR-NetWorld layout
// keeps it inside the record and has one fixed set of customer keys.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "CHBCIInternRDHMedium.h"
#include "CHBCIKeyDEGs.h"
#include "UHBCIKernel.h"
#include "UHBCIInternSmartCardHelper.h"
#include "UHBCISmartCardAppGD.h"

class CHBCISmartCardPINGD23;

// It answers the kernel's card-type question before a key change.
class CHBCIInternRDHChipkarte : public CHBCIInternRDHMedium,
                                public CHBCIInternSmartCardHelperRDH,
                                public CHBCIRDHCardType {
public:
    // Which key of a pair a call means.
    enum class KeyUse { kSignature, kEncryption };
    // The customer key in use, or the new one of a key change.
    enum class KeyGeneration { kCurrent, kNew };
    // Key kinds and owners of GetKeyInfoRef.
    static constexpr uint8_t kSignatureKey = 0;
    static constexpr uint8_t kEncryptionKey = 1;
    static constexpr uint8_t kCustomer = 0;
    static constexpr uint8_t kBank = 1;
    // No bound record yet.
    static constexpr uint8_t kUnbound = 255;
    // The signature id that is never taken from or written to the card.
    static constexpr const char* kFixedSignaturID = "9999999999999999";

    CHBCIInternRDHChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                            int16_t procedure);
    ~CHBCIInternRDHChipkarte() override;
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // ---- the medium ----
    HBCISecByteBlock* CreatePhysicalOfflineIdent() override;
    // The record's texts, read once per binding (12 and 3 characters).
    CStr255_AC GetKartenText1() override;
    CStr255_AC GetKartenText2() override;
    void SetKartenText1(const CStr255_AC& text) override;
    void SetKartenText2(const CStr255_AC& text) override;
    // The record's system id; the host's when the record has none.
    CStr255_AC GetKundenSystemID() override;
    // Into the bound record; a card that refuses the update PIN (-32590)
    // leaves the id to the host.
    void SetKundenSystemID(const CStr255_AC& systemID) override;
    // The card's signature counter; kFixedSignaturID while that is in force.
    CStr255_AC NextSignaturID() override;
    CStr255_AC GetSignaturID() override;
    // Moves the counter forward by throw-away signatures, never back; an id
    // the counter cannot reach is -32001 before any signature.
    void SetSignaturID(const CStr255_AC& signaturID) override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    // The card verifies; a card that does not gets the software check with
    // the bank key read from the card.
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                           const HBCIBankSchluesselDaten* signatureKey, bool resetSignature) override;
    void AssertAccessibleAndVerified() override { _AssertAccessibleAndVerified(); }
    bool IsAccessible() override { return _IsAccessible(); }
    void MakeAccessible() override { _MakeAccessible(); }
    bool IsVerified() override { return _IsVerified(); }
    void MakeVerified() override { _MakeVerified(); }
    void MakeNotVerified() override { _MakeNotVerified(); }
    // The card is not the program's to delete.
    void DeleteMedium() override {}

    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override;
    CHBCISchluesselName& GetBankSignierSchluesselName() override;
    int32_t GetKundenSignierSchluesselStatus() override;
    int32_t GetKundenChiffrierSchluesselStatus() override;
    CHBCIPublicKey& GetKundenSignierSchluessel() override;
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetBankSignierSchluessel() override;
    CHBCIPublicKey& GetBankChiffrierSchluessel() override;
    CHBCISchluesselZertifikat& GetSignierZertifikat() override;
    bool HasNeuerKundenSignierSchluessel() override;
    bool HasNeuerKundenChiffrierSchluessel() override;
    void CreateKundenSignierSchluessel(int32_t version, int32_t number) override;
    void CreateKundenChiffrierSchluessel(int32_t version, int32_t number) override;
    void ResetNeuerKundenSignierSchluessel() override;
    void ResetNeuerKundenChiffrierSchluessel() override;
    void ResetKundenSignierSchluessel() override;
    void ResetKundenChiffrierSchluessel() override;
    void ResetBankSignierSchluessel() override;
    void ResetBankChiffrierSchluessel() override;
    // State 2 or 5, checked before the card is touched.
    void ActivateNeuerKundenSignierSchluessel(int32_t state) override;
    void ActivateNeuerKundenChiffrierSchluessel(int32_t state) override;
    void FinishSchluesselAenderung() override;
    HBCISecByteBlock* GetKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetBankSchluesselHash(int32_t hbciVersion) override;
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override;
    void SetNewAlias() override { _SetNewAlias(); }
    CStr255_AC GetCardReaderName() override { return _GetCardReaderName(); }
    void SetRDHVersion(int16_t version) override;
    // Moves the bound record to new access data; another record that already
    // carries them takes over when its keys are in use (else -32577).
    void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                      const CStr255_AC& userID, const CStr255_AC& kundenID) override;

    // ---- the RSA media ----
    // Two-key triple DES from the card's random numbers (algorithm 13 only).
    HBCISecByteBlock* CreateSessionKey(int32_t algorithm) override;
    // The card enciphers with the bank key it holds (-32507 when it has none).
    void EncipherSessionKey(CHBCICryptHeader& header, const HBCISecByteBlock& sessionKey) override;
    // Algorithm 13 in mode 2 only (-32508).
    HBCISecByteBlock* DecipherSessionKey(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram) override;
    // The card's PIN; -32591 on a VR-NetWorld card.
    void SetPassword(const CSecureStr255_AC& password) override;

    // ---- the card helper ----
    // 1 GD23, 2 GD22, 3 VR-NetWorld.
    ChipkartenTyp GetChipkartenTyp(int16_t index) const override;
    CStr255_AC GetAID(int16_t index) const override;
    void _MakeNotVerified() override;
    void AssertBankverbindung(CHBCISmartCardApp& app) override;
    // The GD identity is the card-number block.
    CStr255_AC GetIdentityCardNumber() const override;

    // ---- its own ----
    // Binds to the first record of the card that carries the access; -32593
    // when none does.
    virtual void FindBankverbindung(CHBCISmartCardApp& app, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, int16_t commService);
    ChipkartenTyp GetCardType() override { return _GetCardType(); }
    // Appends "[alt]" to the bound record's user id: the card being replaced
    // no longer answers for the access.
    virtual void MarkBankverbindungOld();
    // The user id the bank's key names carry, on the card and in both names.
    virtual void SetBankKeyUserID(const CStr255_AC& userID);
    // The key-information entry of a key of the bound record (kind:
    // kSignatureKey or kEncryptionKey; owner: kCustomer or kBank).
    virtual uint8_t GetKeyInfoRef(uint8_t kind, uint8_t owner, KeyGeneration generation);
    virtual void ReadKeyInfo(uint8_t reference, CardKeyInfo& info);
    // The bank key's entry of the public-key file, its header rewritten.
    virtual void WritePublicKeyData(KeyUse use, uint8_t keyReference, const HBCISecByteBlock& modulus,
                                    const HBCISecByteBlock& exponent);
    virtual void WriteKeyInfo(uint8_t reference, const CardKeyInfo& info);
    // Verified, and the update PIN given once since the last reset.
    virtual void AssertUpdateAllowed();
    // The key's modulus and exponent from the public-key file; -32562 when
    // missing, -32563 when malformed. Answers the entry's offset.
    virtual uint16_t ReadPublicKey(uint8_t keyReference, CHBCIPublicKey& key);

    // Zero-based number of the bound record; kUnbound before the first
    // binding.
    uint8_t GetRecordIndex() const { return fRecordIndex; }

private:
    struct BoundRecord;

    CHBCISmartCardAppGD23& App();
    CHBCISmartCardPINGD23& GDPIN();
    bool IsVRNetWorld();
    // Key references of the bound record.
    uint8_t CustomerKeyRef(KeyUse use);
    uint8_t NewCustomerKeyRef(KeyUse use);
    uint8_t BankKeyRef(KeyUse use) const;
    CHBCISchluesselName& CustomerKeyName(KeyUse use, KeyGeneration generation);
    CHBCISchluesselName& BankKeyName(KeyUse use);
    CHBCIPublicKey& FillPublicKey(CHBCIPublicKey& key, uint8_t keyReference);
    void ResetNewCustomerKey(KeyUse use);
    void ResetCustomerKey(KeyUse use);
    void ResetBankKey(KeyUse use);
    void ActivateNewCustomerKey(KeyUse use, int32_t state);
    void CreateCustomerKey(KeyUse use, int32_t version, int32_t number);
    void StoreBankKey(KeyUse use, const HBCIBankSchluesselDaten& key);
    // The record's two texts: 1 the product name, 2 the product version.
    enum class KartenTextNummer { kText1, kText2 };
    CStr255_AC KartenText(KartenTextNummer nummer);
    void SetKartenText(KartenTextNummer nummer, const CStr255_AC& text);
    // A record as the card holds it, and back.
    BoundRecord ReadRecordAt(CHBCISmartCardAppGD23& app, uint8_t number);
    BoundRecord ReadBoundRecord();
    void WriteRecord(const BoundRecord& record);
    // The card's signature counter of the bound record.
    uint32_t ReadSignatureCounter();
    void SendChecked(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data,
                     HBCISecByteBlock* response, int line);
    // Sends and answers whether the card reported success; only an
    // execution error is raised.
    bool SendUnchecked(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data,
                       HBCISecByteBlock* response, uint16_t& statusWord, int line);

    uint8_t fRecordIndex = kUnbound;
    CStr255_AC fKartenText1;
    CStr255_AC fKartenText2;
    CHBCISchluesselName fKundenChiffrierName;
    CHBCISchluesselName fKundenSignierName;
    CHBCISchluesselName fNeuerKundenChiffrierName;
    CHBCISchluesselName fNeuerKundenSignierName;
    CHBCISchluesselName fBankChiffrierName;
    CHBCISchluesselName fBankSignierName;
    CHBCIPublicKey fKundenSignierKey;
    CHBCIPublicKey fKundenChiffrierKey;
    CHBCIPublicKey fNeuerKundenSignierKey;
    CHBCIPublicKey fNeuerKundenChiffrierKey;
    CHBCIPublicKey fBankSignierKey;
    CHBCIPublicKey fBankChiffrierKey;
    CHBCISchluesselZertifikat fZertifikat;
    bool fFixedSignaturID = false;
    // The record's system id; empty when the host keeps it.
    CStr255_AC fKundenSystemID;
};
