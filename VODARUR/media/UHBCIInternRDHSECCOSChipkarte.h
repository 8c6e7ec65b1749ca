// The RDH medium of SECCOS cards (procedures 20, 203, 205 to 209, 227, 229):
// the customer's private keys stay in the card's signature application, which
// signs the hash of each message (PKCS #1 v1.5 with algorithm 05, PSS with
// 46), deciphers the message keys of answers and gives the random numbers of
// new message keys. The bank access is one record of the card's notepad; its
// three key informations (signature, encryption and 'D' key) name the keys.
//
// The bank's public keys come with the dialog initialisation and are kept by
// the medium object: a notepad record has no room for two 2048-bit keys.
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIInternRDHMedium.h"
#include "CHBCIKeyDEGs.h"
#include "CardBankVerbindung.h"
#include "UHBCIInternSmartCardHelper.h"
#include "UHBCISmartCardAppNotepad.h"

class CHBCISmartCardAppSign;

class CHBCIInternRDHSECCOSChipkarte : public CHBCIInternRDHMedium, public CHBCIInternSmartCardHelperNotepad {
public:
    // The key informations of a notepad record, in record order.
    enum KeySlot : int { kSignier = 0, kChiffrier = 1, kD = 2, kSlotCount = 3 };

    CHBCIInternRDHSECCOSChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                  int16_t procedure);
    ~CHBCIInternRDHSECCOSChipkarte() override;
    // The medium factory of the registry.
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    HBCISecByteBlock* CreatePhysicalOfflineIdent() override { return _CreatePhysicalOfflineIdent(); }
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    // The card signs the hash by the head's operation mode (18 or 19).
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                           const HBCIBankSchluesselDaten* signatureKey, bool resetSignature) override;
    // The card's accessibility and PIN, then whether it can serve the
    // procedure (-32502 when no template A1 offers its algorithm).
    void AssertAccessibleAndVerified() override;
    bool IsAccessible() override { return _IsAccessible() && fRecord != 0; }
    void MakeAccessible() override { _MakeAccessible(); }
    bool IsVerified() override { return _IsVerified(); }
    void MakeVerified() override { _MakeVerified(); }
    // Forgets the bound record with the PIN, so that the next use binds anew.
    void MakeNotVerified() override;

    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetKundenDSchluesselName() override;
    // The card's keys are not replaced by a key change: the new keys are the
    // current ones.
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override { return GetKundenChiffrierSchluesselName(); }
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override { return GetKundenSignierSchluesselName(); }
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override;
    CHBCISchluesselName& GetBankSignierSchluesselName() override;
    // 0 without key information, 1 while the number is 999 (the key is on
    // the card but not yet confirmed by a synchronisation), else 2.
    int32_t GetKundenSignierSchluesselStatus() override { return KeyState(kSignier); }
    int32_t GetKundenChiffrierSchluesselStatus() override { return KeyState(kChiffrier); }
    int32_t GetKundenDSchluesselStatus() override { return KeyState(kD); }
    // Read from the card files 0E02 (signature), 0E02 or 0E03 (encryption,
    // by the decipher-key variant) and 0E04 ('D').
    CHBCIPublicKey& GetKundenSignierSchluessel() override;
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetKundenDSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override { return GetKundenSignierSchluessel(); }
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel() override { return GetKundenChiffrierSchluessel(); }
    CHBCIPublicKey& GetBankSignierSchluessel() override;
    CHBCIPublicKey& GetBankChiffrierSchluessel() override;
    // The certificates of the templates A1 (signing), AA (deciphering) and
    // A4, as X.509 certificates; empty when the card has none.
    CHBCISchluesselZertifikat& GetSignierZertifikat() override;
    CHBCISchluesselZertifikat& GetChiffrierZertifikat() override;
    CHBCISchluesselZertifikat& GetDZertifikat() override;
    // The public keys are read from the card again at their next use.
    void ResetKundenSignierSchluessel() override;
    void ResetKundenChiffrierSchluessel() override;
    void ResetBankSignierSchluessel() override;
    void ResetBankChiffrierSchluessel() override;
    HBCISecByteBlock* GetKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetBankSchluesselHash(int32_t hbciVersion) override;
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override;
    // The SECCOS codes the card can serve, checked against the bank's
    // parameters where the bank has them (all: unchecked).
    void GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool flag, bool all) override;
    // A code the card cannot serve is left out.
    void AddSecurityProfileChecked(bool check, int32_t hbciVersion, int16_t code,
                                   HBCISecurityProfileList& list) override;
    void SetNewAlias() override { _SetNewAlias(); }
    CStr255_AC GetCardReaderName() override { return _GetCardReaderName(); }
    // The medium-change state goes to the card helper as well.
    void SetRDHVersion(int16_t version) override;
    // Rewrites the bound record with the new access (-32577 when another
    // record holds it) and stores the card alias for it; another bank code
    // drops the bank keys.
    void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                      const CStr255_AC& userID, const CStr255_AC& kundenID) override;

    // A message key from the card's random numbers (8 bytes at a time): two
    // different, odd-parity, not weak DES halves for 13, 32 bytes for 14.
    HBCISecByteBlock* CreateSessionKey(int32_t algorithm) override;
    // The card deciphers; the key is taken from the plain block by the mode.
    HBCISecByteBlock* DecipherSessionKey(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram) override;

    // The helper's binding: the PIN, then the first notepad record (empty and
    // invalid ones skipped) that holds the access; -32593 when none does.
    void AssertBankverbindung(CHBCISmartCardApp& app) override;
    // After a successful synchronisation: the card accessible and verified,
    // and every key whose number is 999 (and whose version is known) gets the
    // profile version as number, written back to the record.
    virtual void AfterSynchronisation();
    // Whether the card's signature application offers the algorithm the
    // procedure signs with (05 for 203, 205, 206, 208; 46 for 207, 209, 227,
    // 229); the family code 20 asks for either.
    virtual bool CardSupportsProcedure(int16_t procedure);

    // The bound record's number (0 when unbound), access and key values.
    uint8_t GetRecordNumber() const { return fRecord; }
    const CardBankVerbindung& GetBankverbindung() const { return fVerbindung; }
    const NotepadRecordValues& GetRecordValues() const { return fValues; }
    // The card's version of the record profile: 1 or 2 from its flags.
    int16_t GetRecordVersion() const { return VersionFromFlags(fValues.flags); }

protected:
    CHBCISmartCardAppSign& GetSignApp();
    int32_t KeyState(KeySlot slot);
    // The helper's accessibility and PIN, binding the record again when the
    // binding was dropped.
    void BindCard();

private:
    CHBCISchluesselName& CustomerKeyName(KeySlot slot);
    CHBCIPublicKey& CustomerKey(KeySlot slot);
    CHBCISchluesselZertifikat& Certificate(KeySlot slot);
    void ResetCustomerKey(KeySlot slot);
    bool StoreBankKey(bool encryption, const HBCIBankSchluesselDaten* key, bool reset);
    void SetBankPlaceholder(bool encryption);
    bool IsSameBankSchluessel(const HBCIBankSchluesselDaten& keyData);

    uint8_t fRecord = 0;
    CardBankVerbindung fVerbindung;
    NotepadRecordValues fValues;
    std::unique_ptr<CHBCISchluesselName> fKundenNamen[kSlotCount];
    std::unique_ptr<CHBCIPublicKey> fKundenSchluessel[kSlotCount];
    std::unique_ptr<CHBCISchluesselZertifikat> fZertifikate[kSlotCount];
    CHBCISchluesselName fBankNamen[2];
    CHBCIPublicKey fBankSchluessel[2];
    bool fBankSchluesselDa[2] = {};
};

// The follow-up of a SECCOS access after a synchronisation
// (HBCIKernelFollowUpHooks::seccosAfterSynchronisation): 100 when the medium
// is no SECCOS card, else the entry guard's code of the card's follow-up.
int32_t SECCOSAfterSynchronisation(CHBCIInternSicherheitsMedium& medium);
// Installs it into the kernel's follow-up hooks (the others are kept).
void InstallSECCOSFollowUpHook();
