// The security medium: the base of every key file, chip card, PIN/TAN,
// PayPal and SEPA-file medium, and the interface of the process-wide
// registry of open media. One medium stands for one bank access (country
// code, bank code, user id) and one security procedure code.
//
// The base answers what follows from the procedure code alone (profile
// texts and versions, operation modes, hash and encryption algorithms, the
// profile lists, next key numbers) and gives every other operation a neutral
// or failing default: 521 for key queries the medium cannot answer, -32506
// for key states, -32502 for a change of bank access. The virtual operations
// keep the slot order the media rely on; the message layer's extras
// (DiscardSignature) come after them.
//
// The registry itself (creation by procedure code, the sorted list) lives in
// the media layer; this layer sees only its interface, which also answers
// the questions the base asks of it: the other media of the same access,
// re-sorting after a key change and whether the access has a key alias.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CHBCIKeyDEGs.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"

class CHBCICryptHeader;
class CHBCIPublicKey;
class CHBCISegment;
class CHBCISignature;
class CHBCISignatureHeader;
class CHBCIUser;
class CRandomAccessStream_AC;
class HBCISecByteBlock;

// ---------------------------------------------------------------------------
// Security procedure codes and what follows from a code alone.

// The kernel's number for a value that is not available: only the sign bit.
inline constexpr int32_t kHBCIUndefinedLong = INT32_MIN;

// Failure codes of the medium layer.
namespace HBCIMediumErr {
inline constexpr int32_t kNotSupported = 521;
inline constexpr int32_t kConflict = -32501;
inline constexpr int32_t kProcedureNotAllowed = -32502;
inline constexpr int32_t kKundenSchluesselMissing = -32506;
inline constexpr int32_t kBankSchluesselMissing = -32507;
inline constexpr int32_t kNotAKeyFile = -32508;
inline constexpr int32_t kWrongPassword = -32509;
// The password opens the file, but its contents are not what was written.
inline constexpr int32_t kFileDamaged = -32536;
// The file belongs to another user, or others may read it and its mode
// cannot be narrowed: its keys may have been copied.
inline constexpr int32_t kFileExposed = -32537;
} // namespace HBCIMediumErr

// What a medium is asked its profile, modes and keys for: the `purpose` of
// GetVerfahrenText, GetVerfahrenVersion, GetOperationsmodus and the key
// queries WithModus. A medium made of several (a copy during a medium
// change) answers each purpose from the part that serves it.
namespace HBCIVerfahrenZweck {
inline constexpr int32_t kSchluesselHash = 0;           // key hashes: INI letter, a received bank key
inline constexpr int32_t kVerschluesselungsKopf = 1;    // the encryption head
inline constexpr int32_t kSignaturKopf = 2;             // the signature head
inline constexpr int32_t kBankSchluesselPruefung = 3;   // the user's check of the bank key's hash
inline constexpr int32_t kSchluesselAenderung = 4;      // the new customer keys of a key change
inline constexpr int32_t kSchluesselSperre = 5;         // a key lock
} // namespace HBCIVerfahrenZweck

// Profile text ("DDV", "RDH", "RAH", "PIN" or "") of a code.
CStr255_AC GetVerfahrenText(int32_t procedure);
// Profile version of a code; kHBCIUndefinedLong for codes without one;
// throws -32001 for the family codes 20, 100, 150 and 250.
int32_t GetVerfahrenVersion(int32_t procedure);
// Alias kind of the key-alias entry of a code; 0 for none.
int32_t ProcedureToAliasKind(int32_t procedure);
// Localized name (text 9011:n); empty for codes outside the table.
CStr255_AC GetVerfahrenName(int32_t procedure);
// 14 (AES-256) for 170, 227 and 229, else 13 (two-key triple DES).
int32_t GetVerschluesselungsAlgorithmusForProcedure(int32_t procedure);

// Family tests.
// Chip cards: 1, 11, 20, 100, 102, 203, 205 to 209, 227, 229 and 250.
bool IsChipCardProcedure(int32_t procedure);
// DDV chip cards: 1, 100 and 102.
bool IsDDVProcedure(int32_t procedure);
// The key-based family (key files, RDH and SECCOS cards): 10, 11, 20, 150,
// 152, 160, 170, 203, 205 to 209, 227 and 229.
bool IsRDHProcedure(int32_t procedure);
// Key files: 10, 150, 152, 160, 170.
bool IsRDHFileProcedure(int32_t procedure);
// RDH chip card: 11.
bool IsRDHChipCardProcedure(int32_t procedure);
bool IsRDHCardProcedure(int32_t procedure);
// SECCOS cards: 20, 203, 205 to 209, 227, 229.
bool IsSECCOSProcedure(int32_t procedure);
// PIN/TAN: 32 to 35 and 40 to 43; two-step TAN: 40 to 43.
bool IsPINTANProcedure(int32_t procedure);
bool IsTwoStepTANProcedure(int32_t procedure);
// Certificates in the heads: 203, 206, 207, 227.
bool UsesCertificates(int32_t procedure);
// 1 to 250 except the DDV codes 1, 100 and 102.
bool NeedsKundenSystemID(int32_t procedure);
// Whether `procedure` belongs to the family `family` (20, 100, 150, 250);
// for any other family code whether the two are equal.
bool IsSameProcedureFamily(int32_t family, int32_t procedure);

// Operation mode (2, 16, 17, 18, 19 or 999) of a profile text and version
// for a key kind ('S', 'V', 'D'), purpose (1 encryption head, 2 signature
// head, 0 key hash, 4 key letter) and HBCI version; -32001 for any other
// combination.
int32_t OperationsmodusForProfile(const CStr255_AC& text, int32_t profileVersion, unsigned char keyKind,
                                  int32_t purpose, int32_t hbciVersion);
// Hash algorithm (1 SHA-1, 3 SHA-256, 6 SHA-256 twice, 999 RIPEMD-160) of a
// profile text and version for a key kind; -32001 for any other combination.
int32_t HashAlgorithmusForProfile(const CStr255_AC& text, int32_t profileVersion, unsigned char keyKind);

// Whether the BPD store holds parameter data for the bank and version.
bool HasBPDForBank(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode);
// Whether the bank's parameter data for the version list the code's profile
// text with its profile version; false without parameter data for the bank.
// Family codes (20, 100, 150, 250) throw -32001 when there are data.
bool BPDSupportsProcedure(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                          int32_t procedure);

// ---------------------------------------------------------------------------
// Profile lists as they cross the kernel interface: a count and 100 codes,
// entries beyond the count 0.
struct HBCISecurityProfileList {
    static constexpr uint16_t kCapacity = 100;
    uint16_t count = 0;
    uint16_t codes[kCapacity] = {};
};
static_assert(sizeof(HBCISecurityProfileList) == 202);
static_assert(offsetof(HBCISecurityProfileList, codes) == 2);

// Takes the entry at `index` (0-based, below the count) out of the list:
// the later entries move forward, the last place becomes 0.
void RemoveSecurityProfileAt(HBCISecurityProfileList& list, uint16_t index);

// A bank key as received (HIISA) or offered for acceptance: its name and
// its public part, both owned by the caller.
struct HBCIBankSchluesselDaten {
    const CHBCISchluesselName* name = nullptr;
    const CHBCIPublicKey* publicKey = nullptr;
};

// ---------------------------------------------------------------------------

class CHBCIInternSicherheitsMedium : public MRefCountable_AC {
public:
    // A medium of no bank access (procedure 0).
    CHBCIInternSicherheitsMedium();
    CHBCIInternSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                 const CStr255_AC& userID, int16_t procedure);
    CHBCIInternSicherheitsMedium(const CHBCIInternSicherheitsMedium&) = delete;
    CHBCIInternSicherheitsMedium& operator=(const CHBCIInternSicherheitsMedium&) = delete;

    // 1
    ~CHBCIInternSicherheitsMedium() override;
    // 2 The procedure code is not 0, equals the other's, and both physical
    //   idents exist with equal bytes.
    virtual bool IsSamePhysicalMedium(CHBCIInternSicherheitsMedium& other);
    // 3 False when both are different media of one access with the same
    //   code or both of the key-based family.
    virtual bool IsCompatibleWith(const CHBCIInternSicherheitsMedium& other) const;
    // 4 Compatible with every other medium of its access in the registry.
    virtual bool IsUsable();
    // 5 A new ident block (owned by the caller) or null.
    virtual HBCISecByteBlock* CreatePhysicalOfflineIdent();
    // 6 The cached ident (owned by the medium), made on first use; null
    //   when there is none or making it failed.
    virtual const HBCISecByteBlock* GetPhysicalOfflineIdent();
    // 7-10
    virtual CStr255_AC GetKartenText1();
    virtual CStr255_AC GetKartenText2();
    virtual void SetKartenText1(const CStr255_AC& text);
    virtual void SetKartenText2(const CStr255_AC& text);
    // 11-13
    virtual CStr255_AC GetKundenSystemID();
    virtual void SetKundenSystemID(const CStr255_AC& systemID);
    virtual void ResetKundenSystemID();
    // 14 Profile, operation mode and algorithm of the encryption head (an
    //    HNVSK; 100 for another segment). The signatures of 14, 16, 21 and
    //    22 are those the message layer asks of a medium, so that one
    //    override serves both.
    virtual void FillVerschluesselungsKopf(CHBCISegment& header);
    // 15 The certificate the bank's HICERS asks for in the encryption head.
    virtual void AddVerschluesselungsZertifikat(CHBCICryptHeader& header, int32_t hbciVersion, int32_t level,
                                                bool force);
    // 16 Profile, operation mode and hash algorithm of the signature head.
    virtual void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference);
    // 17
    virtual void AddSignaturZertifikat(CHBCISignatureHeader& header, int32_t hbciVersion, int32_t level,
                                       bool force);
    // 18-20
    virtual CStr255_AC NextSignaturID();
    virtual CStr255_AC GetSignaturID();
    virtual void SetSignaturID(const CStr255_AC& signaturID);
    // 21 Encrypts the concatenation of `parts` (whole streams, in order)
    //    for the head into `output`.
    virtual void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                                  CRandomAccessStream_AC& output);
    // 22 Decrypts the whole of `encryptedData` for the received head into
    //    `output`.
    virtual void DecryptNachricht(CHBCISegment& header, CRandomAccessStream_AC& output,
                                  CRandomAccessStream_AC& encryptedData);
    // 23 Puts the signature over the signature's kept head bytes and
    //    body[start, start + length) into its end.
    virtual void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                               int32_t length);
    // 24-25
    virtual void FillPINTAN(CHBCISignature& signature);
    virtual void AfterSignatur(bool flag);
    // 26 Whether the signature over its kept head bytes and [start, end) of
    //    the stream verifies with the stored bank key.
    virtual bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                               int32_t end);
    // 27 The same against `publicKey`.
    virtual bool CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                      int32_t end, const CHBCIPublicKey& publicKey);
    // 28 Either key may be null.
    virtual void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryptionKey, bool resetEncryption,
                                   const HBCIBankSchluesselDaten* signatureKey, bool resetSignature);
    // 29
    virtual CSecureStr255_AC AskPassword(int32_t minLength, int32_t maxLength, int32_t flag, int32_t retryCounter);
    // 30-39
    virtual void AssertAccessible();
    virtual void AssertVerified();
    virtual void AssertAccessibleAndVerified();
    virtual bool IsAccessible();
    virtual void MakeAccessible();
    virtual bool IsVerified();
    virtual void MakeVerified();
    virtual void MakeNotVerified();
    virtual void DeleteMedium();
    virtual bool NeedsEjectAlert();
    // 40-46 Key names (owned by the medium).
    virtual CHBCISchluesselName& GetKundenChiffrierSchluesselName();
    virtual CHBCISchluesselName& GetKundenSignierSchluesselName();
    virtual CHBCISchluesselName& GetKundenDSchluesselName();
    virtual CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName();
    virtual CHBCISchluesselName& GetNeuerKundenSignierSchluesselName();
    virtual CHBCISchluesselName& GetBankChiffrierSchluesselName();
    virtual CHBCISchluesselName& GetBankSignierSchluesselName();
    // 47-49 Stored key states: 0 no key, 1 generated, 2 active.
    virtual int32_t GetKundenSignierSchluesselStatus();
    virtual int32_t GetKundenChiffrierSchluesselStatus();
    virtual int32_t GetKundenDSchluesselStatus();
    // 50-61 Public keys (owned by the medium).
    virtual CHBCIPublicKey& GetKundenSignierSchluessel();
    virtual CHBCIPublicKey& GetKundenChiffrierSchluessel();
    virtual CHBCIPublicKey& GetKundenDSchluessel();
    virtual CHBCIPublicKey& GetNeuerKundenSignierSchluessel();
    virtual CHBCIPublicKey& GetNeuerKundenChiffrierSchluessel();
    virtual CHBCIPublicKey& GetKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion);
    virtual CHBCIPublicKey& GetKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion);
    virtual CHBCIPublicKey& GetKundenDSchluesselWithModus(int32_t purpose, int32_t hbciVersion);
    virtual CHBCIPublicKey& GetNeuerKundenSignierSchluesselWithModus(int32_t purpose, int32_t hbciVersion);
    virtual CHBCIPublicKey& GetNeuerKundenChiffrierSchluesselWithModus(int32_t purpose, int32_t hbciVersion);
    virtual CHBCIPublicKey& GetBankSignierSchluessel();
    virtual CHBCIPublicKey& GetBankChiffrierSchluessel();
    // 62-65
    virtual CHBCISchluesselZertifikat& GetSignierZertifikat();
    virtual CHBCISchluesselZertifikat& GetChiffrierZertifikat();
    virtual CHBCISchluesselZertifikat& GetDZertifikat();
    virtual bool GetZertifikatsOption();
    // 66-68
    virtual bool HasBankChiffrierSchluessel();
    virtual bool HasNeuerKundenSignierSchluessel();
    virtual bool HasNeuerKundenChiffrierSchluessel();
    // 69-70
    virtual void GetNextKundenSignierSchluesselNummer(int32_t& version, int32_t& number, int32_t hbciVersion);
    virtual void GetNextKundenChiffrierSchluesselNummer(int32_t& version, int32_t& number, int32_t hbciVersion);
    // 71-83 Key life cycle.
    virtual void GenerateKundenSignierSchluessel(int32_t hbciVersion);
    virtual void GenerateKundenChiffrierSchluessel(int32_t hbciVersion);
    virtual void CreateKundenSignierSchluessel(int32_t version, int32_t number);
    virtual void CreateKundenChiffrierSchluessel(int32_t version, int32_t number);
    virtual void ResetNeuerKundenSignierSchluessel();
    virtual void ResetNeuerKundenChiffrierSchluessel();
    virtual void ResetKundenSignierSchluessel();
    virtual void ResetKundenChiffrierSchluessel();
    virtual void ResetBankSignierSchluessel();
    virtual void ResetBankChiffrierSchluessel();
    virtual void ActivateNeuerKundenSignierSchluessel(int32_t status);
    virtual void ActivateNeuerKundenChiffrierSchluessel(int32_t status);
    virtual void FinishSchluesselAenderung();
    // 84-86 Key hashes for the key letters (new blocks owned by the caller).
    virtual HBCISecByteBlock* GetKundenSignierSchluesselHash(int32_t hbciVersion);
    virtual HBCISecByteBlock* GetNeuerKundenSignierSchluesselHash(int32_t hbciVersion);
    virtual HBCISecByteBlock* GetBankSchluesselHash(int32_t hbciVersion);
    // 87 The host confirms the hash of a received bank key.
    virtual bool VerifyBankSchluesselHash(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion, bool flag);
    // 88
    virtual bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion);
    // 89
    virtual int32_t GetHashAlgorithmusCode();
    // 90 Moves the medium to another procedure code of its access.
    virtual void SetSicherheitsverfahren(int16_t procedure);
    // 91-96 Profile lists.
    virtual void GetSecurityProfiles(int32_t hbciVersion, HBCISecurityProfileList& list, bool flag, bool all);
    virtual void AddSecurityProfileChecked(bool check, int32_t hbciVersion, int16_t code,
                                           HBCISecurityProfileList& list);
    virtual void AddSecurityProfileIfInBPD(int32_t hbciVersion, int16_t code, HBCISecurityProfileList& list);
    virtual void AddSecurityProfile(int16_t code, HBCISecurityProfileList& list);
    virtual bool FindSecurityProfile(int16_t code, const HBCISecurityProfileList& list, uint16_t& position);
    virtual void MoveSecurityProfileToFront(int16_t code, HBCISecurityProfileList& list);
    // 97-101 What the procedure code gives.
    virtual CStr255_AC GetVerfahrenText(int32_t purpose, int32_t hbciVersion);
    virtual int32_t GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion);
    virtual int32_t GetOperationsmodus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion);
    virtual int32_t GetVerschluesselungsAlgorithmus();
    virtual int32_t GetHashAlgorithmus(int32_t purpose, unsigned char keyKind, int32_t hbciVersion);
    // 102 A job's dialog run is over; media that keep per-run state drop it.
    virtual void ResetSessionState();
    // 103-107
    virtual void SetNewAlias();
    virtual CStr255_AC GetCardReaderName();
    virtual int16_t GetRDHVersion();
    virtual void SetRDHVersion(int16_t version);
    virtual void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                              const CStr255_AC& userID, const CStr255_AC& kundenID);

    // For the message layer: undoes what the medium prepared for a signature
    // that will not be sent (a TAN set aside for it, for example).
    virtual void DiscardSignature(CHBCISignature& signature);

    // Copies the host's saved secret of `oldDisplayName` to `newDisplayName`
    // when the new one has none; for media that move to another access.
    void CopySavedSecureText(const CStr255_AC& savedSecretName, const CStr255_AC& oldDisplayName,
                             const CStr255_AC& newDisplayName);

    int32_t GetCountryCode() const { return fCountryCode; }
    const CKreditinstitutsCode& GetBankCode() const { return fBankCode; }
    const CStr255_AC& GetUserID() const { return fUserID; }
    int16_t GetSicherheitsverfahren() const { return fProcedure; }

    // Registry order: country code, bank code, user id, procedure code;
    // -1, 0 or 1. Without the procedure: the same access.
    static int16_t Compare(const CHBCIInternSicherheitsMedium& a, const CHBCIInternSicherheitsMedium& b);
    static int16_t CompareZugang(const CHBCIInternSicherheitsMedium& a, const CHBCIInternSicherheitsMedium& b);

protected:
    // Only the registry's sorting follows these; callers re-sort.
    void SetZugangFields(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID);
    void SetProcedureField(int16_t procedure) { fProcedure = procedure; }

private:
    // The next key number and version for a kind from its active key name.
    void NextKeyNumber(int32_t purpose, bool signatureKey, int32_t& version, int32_t& number, int32_t hbciVersion);
    // The certificate kind the bank's HICERS asks for, or 0.
    char CertificateKindFromBPD(bool encryptionHead, int32_t hbciVersion, int32_t level, bool force);
    // Copies the certificate of that kind into the head's, when present.
    void CopyCertificateOfKind(char kind, CHBCISchluesselZertifikat& target);

    int32_t fCountryCode = 0;
    CKreditinstitutsCode fBankCode;
    CStr255_AC fUserID;
    int16_t fProcedure = 0;
    CHBCISchluesselZertifikat fSignierZertifikat;
    CHBCISchluesselZertifikat fChiffrierZertifikat;
    CHBCISchluesselZertifikat fDZertifikat;
    bool fNoIdent = false;
    HBCISecByteBlock* fPhysicalIdent = nullptr;
    int16_t fRDHVersion = 1;
};

// The registry of open media, as this layer sees it.
class CHBCIInternSicherheitsMedienList {
public:
    virtual ~CHBCIInternSicherheitsMedienList() = default;

    // The installed registry; null before one is installed.
    static CHBCIInternSicherheitsMedienList* GetInstance();
    // Installs the registry (null uninstalls); the caller keeps ownership
    // and uninstalls it before destroying it.
    static void SetInstance(CHBCIInternSicherheitsMedienList* registry);

    // The medium of the user's access (country code, bank code, user id,
    // procedure) for `hbciVersion` (0 skips the check against the bank's
    // parameters): an open one, or one created and registered. The registry
    // keeps its own reference; the caller takes its own. Null when there is
    // no medium; failures (-32502 procedure not usable, -32501 medium not
    // usable) are thrown.
    virtual CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser& user,
                                                                       int32_t hbciVersion) = 0;
    // The registered media of the same access as `medium`, itself included
    // when registered; none by default.
    virtual std::vector<CHBCIInternSicherheitsMedium*> GetSameZugangMedia(const CHBCIInternSicherheitsMedium& medium);
    // Puts the media back in order after a medium's key changed; nothing by
    // default.
    virtual void Resort();
    // Whether the key-alias list holds an entry for the medium's access
    // under the alias kind of its current procedure; false by default.
    virtual bool HasKeyAlias(const CHBCIInternSicherheitsMedium& medium);
    // Takes the medium out of the registry and releases the registry's
    // reference; nothing by default.
    virtual void RemoveSicherheitsMedium(CHBCIInternSicherheitsMedium& medium);
};

// The registry's lookup for a user; null for a null registry.
CHBCIInternSicherheitsMedium* GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList* registry,
                                                          const CHBCIUser& user, int32_t hbciVersion);
