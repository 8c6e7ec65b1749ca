// The slave medium, which holds a master medium and hands every medium
// operation to it, and the copy medium, which stands in for a bank access
// while its RDH keys move from an old medium to a new one: the old medium
// signs and decrypts until the bank has accepted the new keys, the new keys
// are made on the new medium, and each side switches to the new medium when
// its new key is activated (or, for decryption, as soon as an answer comes
// encrypted for the new key).
#pragma once

#include <cstdint>

#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "UHBCINachricht.h"

// Carries two interfaces: that of a security medium, forwarded to the master, and that of the
// message code, which needs the certificate additions and the bank key query. Because it is a
// medium itself, it can be used wherever one is expected, and a subclass can redirect single
// operations by overriding them.
class CHBCIInternSlaveMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    // The master is retained; null leaves the slave without one (every
    // forwarded operation then fails with 100).
    CHBCIInternSlaveMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                           int16_t procedure, CHBCIInternSicherheitsMedium* master);
    ~CHBCIInternSlaveMedium() override;

    bool IsSamePhysicalMedium(CHBCIInternSicherheitsMedium& other) override;
    HBCISecByteBlock* CreatePhysicalOfflineIdent() override;
    const HBCISecByteBlock* GetPhysicalOfflineIdent() override;
    CStr255_AC GetKartenText1() override;
    CStr255_AC GetKartenText2() override;
    void SetKartenText1(const CStr255_AC& text) override;
    void SetKartenText2(const CStr255_AC& text) override;
    CStr255_AC GetKundenSystemID() override;
    void SetKundenSystemID(const CStr255_AC& systemID) override;
    void ResetKundenSystemID() override;
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    CStr255_AC NextSignaturID() override;
    CStr255_AC GetSignaturID() override;
    void SetSignaturID(const CStr255_AC& signaturID) override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    // The output stream comes before the encrypted input. Both have the same type, so swapped
    // arguments would compile.
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    void FillPINTAN(CHBCISignature& signature) override;
    // The last argument is named as an end position here but as a length in SignNachricht. Both
    // are int32_t, so the compiler does not notice a mix-up.
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    bool CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start, int32_t end,
                              const CHBCIPublicKey& publicKey) override;
    // The encryption key and its reset flag come first, then the signing key and its flag; the two
    // pointers share one type, so the order needs care.
    void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                           const HBCIBankSchluesselDaten* signatureKey, bool resetSignature) override;
    CSecureStr255_AC AskPassword(int32_t minLength, int32_t maxLength, int32_t flag, int32_t retryCounter) override;
    void AssertAccessible() override;
    void AssertAccessibleAndVerified() override;
    bool IsAccessible() override;
    void MakeAccessible() override;
    bool IsVerified() override;
    void MakeVerified() override;
    void MakeNotVerified() override;
    void DeleteMedium() override;
    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override;
    CHBCISchluesselName& GetBankSignierSchluesselName() override;
    CHBCIPublicKey& GetKundenSignierSchluessel() override;
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetBankSignierSchluessel() override;
    CHBCIPublicKey& GetBankChiffrierSchluessel() override;
    CHBCISchluesselZertifikat& GetSignierZertifikat() override;
    CHBCISchluesselZertifikat& GetChiffrierZertifikat() override;
    bool HasNeuerKundenSignierSchluessel() override;
    bool HasNeuerKundenChiffrierSchluessel() override;
    void GenerateKundenSignierSchluessel(int32_t hbciVersion) override;
    void GenerateKundenChiffrierSchluessel(int32_t hbciVersion) override;
    void ResetNeuerKundenSignierSchluessel() override;
    void ResetNeuerKundenChiffrierSchluessel() override;
    void ResetKundenSignierSchluessel() override;
    void ResetKundenChiffrierSchluessel() override;
    void ResetBankSignierSchluessel() override;
    void ResetBankChiffrierSchluessel() override;
    void ActivateNeuerKundenSignierSchluessel(int32_t status) override;
    void ActivateNeuerKundenChiffrierSchluessel(int32_t status) override;
    void FinishSchluesselAenderung() override;
    HBCISecByteBlock* GetKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetBankSchluesselHash(int32_t hbciVersion) override;
    bool VerifyBankSchluesselHash(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion, bool flag) override;
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override;
    CStr255_AC GetVerfahrenText(int32_t purpose, int32_t hbciVersion) override;
    int32_t GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion) override;
    int32_t GetOperationsmodus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion) override;
    int32_t GetHashAlgorithmus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion) override;

    // CHBCINachrichtenMedium: the base's certificate additions; whether the
    // master knows the bank's encryption key.
    void CompleteSignaturKopf(CHBCISignatureHeader& header, int32_t hbciVersion,
                              const HBCIKopfZertifikat& zertifikat) override;
    // Accepts only a CHBCICryptHeader behind the general segment reference; another type ends in
    // an error.
    void CompleteVerschluesselungsKopf(CHBCISegment& cryptHeader, int32_t hbciVersion,
                                       const HBCIKopfZertifikat& zertifikat) override;
    // Returns false instead of throwing when the master raises a CException_AC, unlike the plain
    // forwarding methods.
    bool HasBankChiffrierSchluesselDaten() override;

    // Returns null when the slave was built without a master, so callers have to test it; Master()
    // throws instead.
    CHBCIInternSicherheitsMedium* GetMaster() const { return fMaster.Get(); }

protected:
    // The master; 100 without one.
    CHBCIInternSicherheitsMedium& Master() const;

private:
    // Set by the constructor and not reassigned in this class, so a slave keeps the same master
    // for life.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fMaster;
};

// Only the operations overridden here know about two media. Whatever is left to the base class
// goes to the old medium throughout, so a new medium operation that should follow the switch needs
// an override in this class too. One object covers one key change: the switches go from old to new
// and are not turned back.
class CHBCIInternCopyRDHMedium : public CHBCIInternSlaveMedium {
public:
    // Both media are retained and must be given (else 100).
    CHBCIInternCopyRDHMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                             int16_t procedure, CHBCIInternSicherheitsMedium* oldMedium,
                             CHBCIInternSicherheitsMedium* newMedium, bool profileChange,
                             const CHBCISchluesselName& oldSignierName, const CHBCISchluesselName& oldChiffrierName);
    ~CHBCIInternCopyRDHMedium() override;

    // Head and encryption use the same selection, which looks at accessibility instead of at the
    // switch flags.
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
    CStr255_AC NextSignaturID() override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    CStr255_AC GetSignaturID() override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    void FillPINTAN(CHBCISignature& signature) override;
    CHBCIPublicKey& GetKundenSignierSchluessel() override;
    CHBCIPublicKey& GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCISchluesselZertifikat& GetSignierZertifikat() override;
    int32_t GetHashAlgorithmus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion) override;
    // Drops a repeated "0" once signing is on the new medium; other values are always forwarded.
    void SetSignaturID(const CStr255_AC& signaturID) override;
    // Can change state: a message for the new key sets open key statuses and moves decryption to
    // the new medium.
    void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                          CRandomAccessStream_AC& encryptedData) override;
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override;
    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override;
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel() override;
    // With a snapshot present, writes the operation mode into it and returns that shared object,
    // so the result holds the mode of the latest call.
    CHBCIPublicKey& GetNeuerKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion) override;
    bool HasNeuerKundenSignierSchluessel() override;
    bool HasNeuerKundenChiffrierSchluessel() override;
    CStr255_AC GetVerfahrenText(int32_t purpose, int32_t hbciVersion) override;
    int32_t GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion) override;
    int32_t GetOperationsmodus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion) override;
    // This and the next reset do nothing, which keeps the old medium's customer keys usable during
    // the change.
    void ResetKundenSignierSchluessel() override;
    void ResetKundenChiffrierSchluessel() override;
    void GenerateKundenSignierSchluessel(int32_t hbciVersion) override;
    void GenerateKundenChiffrierSchluessel(int32_t hbciVersion) override;
    // This and the encryption counterpart reach the medium once per generated key; repeats are
    // ignored until a new key is generated.
    void ResetNeuerKundenSignierSchluessel() override;
    void ResetNeuerKundenChiffrierSchluessel() override;
    // Sets the status of both keys if they are still open, but moves only the signing side, and
    // not even that in a profile change.
    void ActivateNeuerKundenSignierSchluessel(int32_t status) override;
    void ActivateNeuerKundenChiffrierSchluessel(int32_t status) override;

    // Added after the base's operations.
    virtual void SetNeuerSignierStatusOnce(int32_t status);
    // Virtual like its neighbours, so a subclass can change how a status or snapshot is recorded.
    // The flags are private, so an override that does not call this version leaves them unset, and
    // the step then counts as still open.
    virtual void SetNeuerChiffrierStatusOnce(int32_t status);
    virtual void SnapshotNeuerSignierSchluessel();
    virtual void SnapshotNeuerChiffrierSchluessel();

    // Stays true for the object's whole life in a profile change, since only an ordinary
    // activation clears the flag.
    bool IsSignatureOnOld() const { return fSignatureOnOld; }
    bool IsDecryptionOnOld() const { return fDecryptionOnOld; }
    // Needs no null check: the constructor rejects a null new medium and the pointer is not
    // reassigned in this class.
    CHBCIInternSicherheitsMedium& NewMedium() const { return *fNew; }

private:
    // Gives the inherited master the name it has in this class; there is no second pointer to the
    // old medium.
    CHBCIInternSicherheitsMedium& Old() const { return Master(); }
    // The flag is read at each call, so the result should not be kept across an activation.
    CHBCIInternSicherheitsMedium& Signing() const { return fSignatureOnOld ? Old() : *fNew; }
    CHBCIInternSicherheitsMedium& Decrypting() const { return fDecryptionOnOld ? Old() : *fNew; }
    // For the encryption head, encryption and signature checks.
    CHBCIInternSicherheitsMedium& Encrypting() const;
    // For purposes without a case of their own, the old medium answers.
    CHBCIInternSicherheitsMedium& ByPurpose(int32_t purpose) const;

    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fNew;
    // Starts on the old medium and is cleared only by activating the new signing key outside a
    // profile change.
    bool fSignatureOnOld = true;
    // Independent of the signing flag, so for a time one side can already be on the new medium
    // while the other is still on the old one. Cleared by activation outside a profile change, or
    // by the first message decrypted with the new key.
    bool fDecryptionOnOld = true;
    // Fixed at construction. When set, the new medium numbers its own keys, is never chosen for
    // encrypting, and activation sets statuses without moving a side.
    bool fProfileChange;
    // This and the next flag guard against setting a status twice. They say nothing about which
    // medium is in use; a status can be set while the side is still on the old medium.
    bool fSignatureStatusSet = false;
    bool fEncryptionStatusSet = false;
    // Holds only the two key names given to the constructor; the public keys in it are not used by
    // this class.
    CRefCountingPtr_AC<CHBCIInternSchluesselSegment> fOldKeys;
    // Storage for the snapshots of the new keys. An entry counts only while its snapshot flag is
    // set; after a reset the old contents remain but are no longer read.
    CRefCountingPtr_AC<CHBCIInternSchluesselSegment> fNewKeys;
    // Tells the getters for the new signing key whether to read the stored copy or to ask the new
    // medium.
    bool fNewSignatureSnapshot = false;
    // Cleared by each generation and set by the reset, so exactly one reset reaches the medium for
    // each new key.
    bool fSignatureResetDone = false;
    bool fNewEncryptionSnapshot = false;
    bool fEncryptionResetDone = false;
    // True after a "0" was passed to the new medium and until another value is set or the next ID
    // is drawn there.
    bool fSignaturIDZero = false;
};
