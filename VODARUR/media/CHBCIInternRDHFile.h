// The RDH key file: a password-protected file holding one internal segment
// "ISCHS" with six key groups (the customer's active and new signature and
// encryption keys and the bank's two public keys), and everything the RDH
// procedures need of it: signing, deciphering message keys, generating and
// activating customer keys, storing bank keys, key-letter hashes and the
// profiles the file can serve.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIInternFile.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"

// Stored key states.
namespace HBCIKeyState {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kGenerated = 1;
inline constexpr int32_t kActive = 2;
} // namespace HBCIKeyState

// One key: state (two digits), key name, public key, private key (the DER
// that the key generation writes).
class CHBCIInternSchluessel : public CHBCIMVEElement {
public:
    CHBCIInternSchluessel(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIInternSchluessel(const CHBCIInternSchluessel& other);
    CHBCIInternSchluessel& operator=(const CHBCIInternSchluessel& other);
    ~CHBCIInternSchluessel() override;

    // A state outside 0 to 2 is reported as 9210 ("0 - 2", text 9002:1);
    // the other elements are checked only for a key that is not state 0.
    bool IsValid(bool checkFlag) override;

    int32_t GetState() const { return fState.IsAvailable() ? fState.GetValue() : 0; }
    void SetState(int32_t state) { fState.SetValue(state); }
    // Name, public and private key of a key without data: state 0.
    void SetPlaceholder(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        unsigned char keyKind, int32_t number, int32_t version);

    CHBCINumber fState;
    CHBCISchluesselName fName;
    CHBCIPublicKey fPublicKey;
    CHBCIBinaryElement fPrivateKey;

private:
    void AddMembers();
};

// "ISCHS": the six keys of a key file.
class CHBCIInternSchluesselSegment : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "ISCHS";
    enum Group { kKundenSignier, kKundenChiffrier, kNeuerKundenSignier, kNeuerKundenChiffrier, kBankSignier,
                 kBankChiffrier, kGroupCount };

    explicit CHBCIInternSchluesselSegment(int32_t segmentVersion = 1);
    CHBCIInternSchluesselSegment(const CHBCIInternSchluesselSegment& other);
    ~CHBCIInternSchluesselSegment() override;

    CHBCISegment* Clone() const override;
    CHBCIInternSchluessel& GetKey(Group group) { return fKeys[group]; }
    const CHBCIInternSchluessel& GetKey(Group group) const { return fKeys[group]; }
    // Copies every key's values.
    void CopyKeysFrom(const CHBCIInternSchluesselSegment& other);

private:
    CHBCIInternSchluessel fKeys[kGroupCount];
};

// The contents of a key file: the "ISCHS" segment followed by its SHA-256,
// so that damaged contents that still decrypt are refused instead of giving
// wrong keys.
void WriteKeyFileContents(const CHBCIInternSchluesselSegment& keys, CRandomAccessStream_AC& stream);
// The contents of a key file parsed: a new segment (owned by the caller), or
// -32509 for bytes that are not one whole "ISCHS" segment whose active
// encryption key name is valid, or whose check value does not match (what a
// wrong password gives). Contents that end with the segment (files written
// before the check value) are read as they are. The reader the medium and
// its fuzz target share.
CHBCIInternSchluesselSegment* ReadKeyFileContents(const HBCISecByteBlock& contents);

class CHBCIInternRDHFile : public CHBCIInternFile {
public:
    CHBCIInternRDHFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int16_t procedure);
    ~CHBCIInternRDHFile() override;

    // The medium factory of the registry.
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    CHBCISchluesselName& GetKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override;
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override;
    CHBCISchluesselName& GetBankSignierSchluesselName() override;
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override;
    int32_t GetKundenSignierSchluesselStatus() override;
    int32_t GetKundenChiffrierSchluesselStatus() override;
    CHBCIPublicKey& GetKundenSignierSchluessel() override;
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenSignierSchluessel() override;
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel() override;
    CHBCIPublicKey& GetBankSignierSchluessel() override;
    CHBCIPublicKey& GetBankChiffrierSchluessel() override;
    bool HasNeuerKundenSignierSchluessel() override;
    bool HasNeuerKundenChiffrierSchluessel() override;
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override;
    void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                           const HBCIBankSchluesselDaten* signatureKey, bool resetSignature) override;
    void MakeNotVerified() override;
    void CreateKundenSignierSchluessel(int32_t version, int32_t number) override;
    void CreateKundenChiffrierSchluessel(int32_t version, int32_t number) override;
    void ResetNeuerKundenSignierSchluessel() override;
    void ResetNeuerKundenChiffrierSchluessel() override;
    void ResetKundenSignierSchluessel() override;
    void ResetKundenChiffrierSchluessel() override;
    void ResetBankSignierSchluessel() override;
    void ResetBankChiffrierSchluessel() override;
    void ActivateNeuerKundenSignierSchluessel(int32_t status) override;
    void ActivateNeuerKundenChiffrierSchluessel(int32_t status) override;
    HBCISecByteBlock* GetKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion) override;
    HBCISecByteBlock* GetBankSchluesselHash(int32_t hbciVersion) override;
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override;
    void GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool flag, bool all) override;
    void SetNewAlias() override;
    // Moves the keys to a key file of another bank access: with the cached
    // password (-32509 when none is held) and the user's confirmation, a new
    // key file is placed for the new access, takes all six keys with the new
    // access in the customer key names, and is written; a new bank code
    // resets the old file's bank keys.
    void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                      const CStr255_AC& userID, const CStr255_AC& kundenID) override;

    HBCISecByteBlock* DecipherSessionKey(int32_t algorithm, int32_t mode, const HBCISecByteBlock& cryptogram) override;

    void WriteContents(CRandomAccessStream_AC& stream) override;
    void ReadContents(CRandomAccessStream_AC& stream) override;
    // The first block of the segment head (code and number) that every
    // contents start with.
    std::string KnownContentsStart() override;
    bool AreContentsWhole(const HBCISecByteBlock& contents) override;
    bool GetStoredFileAlias(HBCISecByteBlock& alias) override;
    bool IsFileOfZugang() override;

    // Whether the received bank key equals the stored one of its kind
    // (usage "5": encryption, else signature); a missing stored key: false.
    virtual bool IsSameBankSchluessel(const HBCIBankSchluesselDaten& keyData);
    // 2 or 10 when the active signature and encryption key numbers are
    // equal and one of those; else 0 (also on any failure).
    virtual int32_t GetProfileFromKeyNumbers();
    // Takes over the file, password digest and keys of another key file.
    virtual void AdoptFrom(CHBCIInternRDHFile& other);

    const CHBCIInternSchluesselSegment& GetKeys() const { return *fKeys; }

protected:
    CHBCIInternSchluessel& Key(CHBCIInternSchluesselSegment::Group group) { return fKeys->GetKey(group); }
    // The key of the group after AssertAccessible, when its state passes.
    CHBCIInternSchluessel& ActiveKey(CHBCIInternSchluesselSegment::Group group, int32_t missingCode);
    CHBCIInternSchluessel& PresentKey(CHBCIInternSchluesselSegment::Group group);
    void ResetGroup(CHBCIInternSchluesselSegment::Group group, bool force);
    void CreateKey(CHBCIInternSchluesselSegment::Group newGroup, CHBCIInternSchluesselSegment::Group activeGroup,
                   const char* usage, int32_t version, int32_t number);
    void ActivateKey(CHBCIInternSchluesselSegment::Group newGroup, CHBCIInternSchluesselSegment::Group activeGroup);
    bool StoreBankKey(CHBCIInternSchluesselSegment::Group group, const HBCIBankSchluesselDaten* key, bool reset);

private:
    CRefCountingPtr_AC<CHBCIInternSchluesselSegment> fKeys;
};

// A key file opened without knowing its bank access: it takes the access
// written in the file (the active encryption key's name).
class CHBCIInternRDHFileChooseAnyFile : public CHBCIInternRDHFile {
public:
    // Country 0, empty bank code and user id, procedure 150.
    CHBCIInternRDHFileChooseAnyFile();
    ~CHBCIInternRDHFileChooseAnyFile() override;

    // Takes the access of the opened file through SetZugang; true.
    bool IsFileOfZugang() override;
    // Moves the medium to the access (the registry re-sorted); -32501, with
    // the old access kept, when it then conflicts with another medium.
    virtual void SetZugang(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID);
};

// Lets the user open any key file: answers the file's bank access, and sets
// up the key-file medium (procedure 150) of that access with its keys.
// 0, -32516 before the kernel is started, 100 for a missing result pointer,
// -32507 when the file has no bank encryption key, -32506 without active
// customer keys, or another kernel code. `bankCode` and `userID` receive
// short strings (256 bytes each).
extern "C" int32_t HBCIRDHFileChooseAnyFile(int32_t* countryCode, unsigned char* bankCode, unsigned char* userID);
