// A security medium whose data live in a file protected by the user's
// password: locating the file (its path kept as key alias; a missing file
// makes the host locate it), asking for the password (six tries), deriving
// the file key, reading and decrypting, encrypting and writing, choosing a
// new location, changing the password. Subclasses give the contents and
// the check that an opened file belongs to the bank access.
//
// File: one internal list-file item "record+version+@n@payload+": record
// 200, version 100, payload = the contents encrypted with two-key triple
// DES (CBC, zero IV, count-byte padding) under the file key. The file key is
// derived from the RIPEMD-160 digest of the password with one fixed counter,
// so a key file opens on any installation with its password alone. Only
// zeros may follow the item (left by earlier in-place rewrites).
//
// Damage is told from a wrong password by the first cipher block: the
// contents start with bytes the subclass knows (KnownContentsStart), so
// the first block written under the right file key is known. Where it
// matches, or where putting it in place makes the whole contents read
// (damage confined to that block), the password is right and the file is
// refused as damaged (-32536) and left untouched; otherwise the password
// is wrong (-32509). The item around the payload must be exactly what the
// medium writes, and so must the payload for the contents it decrypts to
// (its padding included); any other bytes there are damage too, and so is
// a file cut before its payload's first cipher block (an empty one
// included), which no password can be checked against.
//
// A file that others may reach is narrowed to mode 0600 before the
// password is asked, and the user is told once (alert 9000:17); a file of
// another user, or one whose mode cannot be narrowed, is refused (-32537).
//
// A key file is never rewritten in place: the new contents go to a new file
// beside it (mode 0600), which is flushed and renamed over the old one, so a
// crash, a full disk or a cancel leaves the old keys or the new ones. A file
// whose item has record 100 holds its contents unencrypted: it is opened
// only after the user confirms an alert that names it unencrypted, and it is
// then written back encrypted under the password given at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CFile_AC.h"
#include "CHBCIInternFileList.h"
#include "CHBCIInternRDHMedium.h"

// Record numbers and version of the key file's item.
inline constexpr int32_t kHBCIKeyFileRecordEncrypted = 200;
inline constexpr int32_t kHBCIKeyFileRecordPlain = 100;
inline constexpr int32_t kHBCIKeyFileItemVersion = 100;
// The counter of the file-key derivation: one value for every key file.
inline constexpr uint32_t kHBCIKeyFileCounter = 0x5A4B4631;
inline constexpr int32_t kHBCIKeyFileMinPassword = 8;

// Texts of "HBCIText".
namespace HBCIKeyFileText {
inline constexpr int16_t kAlertGroup = 9000;
inline constexpr int16_t kAccessDenied = 1;     // 9000:1
inline constexpr int16_t kStillNotWritable = 2; // 9000:2
inline constexpr int16_t kNotEjectable = 10;    // 9000:10
inline constexpr int16_t kPasswordTooShort = 11; // 9000:11
inline constexpr int16_t kUnencrypted = 13;     // 9000:13, "^0" = the file's name
inline constexpr int16_t kFileExposed = 17;     // 9000:17, "^0" = the file's name, "^1" its old mode
inline constexpr int16_t kPromptGroup = 9003;
inline constexpr int16_t kSavePrompt = 2;       // 9003:2
inline constexpr int16_t kFailure = 21;         // 9003:21
} // namespace HBCIKeyFileText

// The key file's item, read from `bytes`: the item (owned by the caller) or
// a thrown failure: -32508 for bytes that are not one whole item, 100 for an
// item without payload. The reader the medium and its fuzz target share.
CHBCIInternFileListItem* ReadKeyFileItem(const HBCISecByteBlock& bytes);
// Whether `bytes` hold `item` (read from them) exactly as the medium writes
// it: record 200 or 100, version 100, the item written again gives the same
// bytes, and nothing but zeros follows (left by earlier in-place rewrites).
bool IsKeyFileItemAsWritten(const HBCISecByteBlock& bytes, const CHBCIInternFileListItem& item);
// Where the payload lies in a file whose item is damaged: after the head
// "200+100+@n@" where that is whole (to the end, less "++", trailing zeros
// stripped, so that a file that lost its end is found too), else where the
// payload length that fits the file's size puts it; null when none fits.
HBCISecByteBlock* FindKeyFilePayload(const HBCISecByteBlock& bytes);
// The file key of a password digest (20 bytes of RIPEMD-160).
HBCISecByteBlock* DeriveKeyFileKey(const HBCISecByteBlock& digest);

// The check value that the contents of every medium file end with: the
// SHA-256 of the contents before it. It is encrypted with them, so contents
// damaged in a way that still decrypts and reads are refused instead of
// taken; the subclasses' readers tell the two apart through it.
inline constexpr size_t kHBCIContentsCheckLength = 32;
// Appends the check value of the bytes `contents` hold.
void AppendContentsCheck(HBCISecByteBlock& contents);
// Whether the bytes of `contents` after the first `length` are exactly the
// check value of those `length` bytes.
bool EndsWithContentsCheck(const HBCISecByteBlock& contents, size_t length);

class CHBCIInternFile : public CHBCIInternRDHMedium {
public:
    CHBCIInternFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    const CStr255_AC& savedSecretName, int16_t promptNumber, int16_t procedure);
    ~CHBCIInternFile() override;

    // Shorter than 8 characters: alert 9000:11 and -32509. Otherwise the
    // file is rewritten under the new password and the host's saved
    // password replaced.
    void SetPassword(const CSecureStr255_AC& password) override;

    // 1 A new key file: placed by the host, all keys reset, written.
    virtual void CreateFile(const CSecureStr255_AC& password, const char* path, bool pathIsProposedName);
    // While set, CreateFile refuses a location where a file exists already
    // (EEXIST) instead of writing over it: a medium change removes the file
    // it made when the change fails, which must never be one that held keys.
    void SetRefuseExistingFile(bool refuse) { fRefuseExistingFile = refuse; }
    // 2 Serialises the contents (subclasses).
    virtual void WriteContents(CRandomAccessStream_AC& stream);
    // 3 The stored location (the path's bytes); false without one.
    virtual bool GetStoredFileAlias(HBCISecByteBlock& alias);
    // 4 The path of alias bytes.
    virtual bool MakeAliasHandle(const HBCISecByteBlock& bytes, std::string& path);
    // 5 The alias record of the current path; null without a path.
    virtual HBCISecByteBlock* CreateFileAlias();
    // 6 The path of the stored alias: 701 without alias or when the file is
    //   missing.
    virtual int32_t ResolveFileAlias(std::string& path);
    // 7 Parses the contents (subclasses).
    virtual void ReadContents(CRandomAccessStream_AC& stream);
    // 8 Whether the opened file belongs to the access; false here.
    virtual bool IsFileOfZugang();
    // The first bytes every contents of the subclass start with (at least
    // one cipher block to tell damage from a wrong password); empty here.
    virtual std::string KnownContentsStart();
    // Whether `contents` read as whole contents, without taking them.
    virtual bool AreContentsWhole(const HBCISecByteBlock& contents);
    // 9 The 16-byte file key (owned by the caller); 100 without digest.
    virtual HBCISecByteBlock* GetFileKey();
    // 10-14
    virtual CFile_AC& GetFileObject();
    virtual void SetPasswordCached();
    virtual bool IsPasswordCached();
    virtual CSecureStr255_AC GetCachedPassword();
    virtual void ClearCachedPassword();

    // Base operations.
    HBCISecByteBlock* CreatePhysicalOfflineIdent() override;
    CSecureStr255_AC AskPassword(int32_t minLength, int32_t maxLength, int32_t flag, int32_t retryCounter) override;
    bool IsAccessible() override;
    void MakeAccessible() override;
    bool IsVerified() override;
    void MakeVerified() override;
    void DeleteMedium() override;
    bool NeedsEjectAlert() override;
    void SetNewAlias() override;

    // Holds the password for the length of an operation that needs it more
    // than once.
    class CHBCIInternFileTempCachedPIN {
    public:
        explicit CHBCIInternFileTempCachedPIN(CHBCIInternFile& medium) : fMedium(medium) { fMedium.SetPasswordCached(); }
        ~CHBCIInternFileTempCachedPIN() { fMedium.ClearCachedPassword(); }
        CHBCIInternFileTempCachedPIN(const CHBCIInternFileTempCachedPIN&) = delete;
        CHBCIInternFileTempCachedPIN& operator=(const CHBCIInternFileTempCachedPIN&) = delete;

    private:
        CHBCIInternFile& fMedium;
    };

    // The saved password's label: bank code, ":" and user id.
    CStr255_AC GetDisplayName() const;

    // Rewrites the whole file (see above); with `force` the host is asked
    // for the file when it is not known.
    void WriteFile(bool force);
    void ReadFile();

protected:
    // Locates the file (the host when the alias does not resolve); answers
    // whether the host had to be asked.
    bool LocateFile();
    void ChooseNewFile(const char* path, bool pathIsProposedName);
    void SetLoaded(bool loaded) { fLoaded = loaded; }
    bool IsLoaded() const { return fLoaded; }
    void SetWritesSuppressed(bool suppressed) { fWritesSuppressed = suppressed; }
    friend int32_t HBCIKeyFileSetWritesSuppressed(CHBCIInternSicherheitsMedium& medium, bool suppressed);
    const CStr255_AC& GetSavedSecretName() const { return fSavedSecretName; }
    // Takes over the file state of another key-file medium.
    void AdoptFileState(CHBCIInternFile& other);
    // Forgets the file's contents: loaded flag and digest.
    void ForgetFile();
    // The file's place as the access's key alias of `aliasKind`: stored
    // (replacing an older entry; nothing without a path) and read back
    // (false without an entry).
    void StoreFileAlias(int32_t aliasKind);
    bool FindStoredFileAlias(int32_t aliasKind, HBCISecByteBlock& alias);

private:
    // One attempt at replacing the file's contents.
    void WriteAttempt(bool force);
    void SetPasswordDigest(const CSecureStr255_AC& password);
    void AlertText(int16_t textIndex, bool withCancel, const CStr255_AC* parameter = nullptr,
                   const CStr255_AC* secondParameter = nullptr);
    // Refuses a file of another user; narrows one that others may reach.
    void KeepFileToUser();
    // Decrypts and reads the payload; a failure that the file key's first
    // block shows to be damage becomes -32536.
    void ReadEncryptedContents(const HBCISecByteBlock& payload);
    // Whether `payload` was written under the current file key: its first
    // block, or the rest of it with that block put in place.
    bool IsPayloadOfFileKey(const HBCISecByteBlock& payload);

    CFile_AC fFile;
    bool fLoaded = false;
    bool fWritesSuppressed = false;
    bool fRefuseExistingFile = false;
    bool fOnEjectableVolume = false;
    // The last ReadFile found the file through the host.
    bool fRelocated = false;
    // A location the host chose that has not been written yet.
    bool fChosenNotWritten = false;
    int16_t fWriteRetryCounter = 0;
    HBCISecByteBlock* fPasswordDigest = nullptr;
    int16_t fPasswordRetryCounter = 0;
    CStr255_AC fSavedSecretName;
    int16_t fPromptNumber;
    bool fPasswordCached = false;
    CSecureStr255_AC fCachedPassword;
};

// The kernel's key-file operations (see HBCIKernelKeyFileHooks): each
// answers 0 or the failure's code; 100 when the medium is of another kind.
int32_t HBCIKeyFileSetPassword(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password);
int32_t HBCIKeyFileCreate(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password,
                          const char* location, bool proposed);
// -32502 when the medium is no key file.
int32_t HBCIKeyFileGetCachedPassword(CHBCIInternSicherheitsMedium& medium, CSecureStr255_AC& password);
// Stops or resumes writing the file (the kernel's lock of a key file it no
// longer trusts); -32502 when the medium is no key file.
int32_t HBCIKeyFileSetWritesSuppressed(CHBCIInternSicherheitsMedium& medium, bool suppressed);
