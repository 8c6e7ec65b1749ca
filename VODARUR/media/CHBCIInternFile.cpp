/*
 * Keeps the keys of an RDH medium in one file, encrypted under a key derived from the user's
 * password. Reading runs from MakeAccessible, which loops over ReadFile: find the file, check who
 * may reach it, ask for the password, take the item apart, decrypt and pass the contents to
 * ReadContents. Writing runs from WriteFile through WriteAttempt, which collects WriteContents,
 * encrypts it and replaces the file in one step. Both directions depend on fPasswordDigest, which
 * must be set before a key can be derived, and on fLoaded and fWritesSuppressed, which decide
 * whether the medium counts as accessible. The functions at the end run such operations inside
 * GuardKernelEntry and return a code.
 */
#include "CHBCIInternFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"
#include "files/FileAccess.h"

namespace {

constexpr int32_t kAlertKindError = 2;
constexpr int32_t kFileKindKeyFile = 2;
// WriteFile compares with ">" after counting the attempt, so the first try plus ten retries may
// fail; the eleventh failure is thrown.
constexpr int32_t kMaxWriteRetries = 10;
constexpr int32_t kContentsStart = 16384;
constexpr int32_t kContentsGrowStep = 1024;
constexpr int32_t kPermissionDenied = 702;
constexpr int32_t kFileNotFound = 701;
constexpr int32_t kPathTooLong = 602;
constexpr size_t kMaxPathBytes = 1023;

void ThrowIfFailed(int32_t code)
{
    if (code != 0)
        ThrowACError(code);
}

// stat follows links, so a link to a regular file counts. An empty path, a directory or a failing
// stat all answer false.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void CheckPathLength(const std::string& text)
{
    if (text.size() > kMaxPathBytes)
        ThrowACError(kPathTooLong);
}

// Codes that garbage can cause when it is parsed after decryption with a wrong key. ReadFile
// reports each of them as kWrongPassword.
bool IsPasswordFailure(int32_t code)
{
    return code == ACErr::kEndOfData || code == -32527 || code == -32526 || code == ACErr::kAssertion ||
           code == ACErr::kBadLength;
}

// What reading the contents answers for bytes that are not what was
// written: garbage from a wrong key, or damage.
bool IsContentsFailure(int32_t code)
{
    // kMemFull counts here but not in IsPasswordFailure, because ReadFile turns it into
    // kNotAKeyFile instead of kWrongPassword.
    return IsPasswordFailure(code) || code == HBCIMediumErr::kWrongPassword || code == HBCIMediumErr::kNotAKeyFile ||
           code == ACErr::kMemFull;
}

// DES works on blocks of 8 bytes, so an encrypted payload is a multiple of this.
constexpr size_t kCipherBlock = 8;
// "200+100+@", the payload length, "@", the payload, "++".
constexpr std::string_view kEncryptedItemHead = "200+100+@";
constexpr std::string_view kPlainItemHead = "100+100+@";
constexpr size_t kItemTailLength = 2;

// Whether `bytes` are the start of an item as the medium writes it, cut
// before one whole cipher block of its payload: the head "200+100+@" (or
// the unencrypted "100+100+@"), the payload length and "@", or a part of
// them. No password can be checked against so few bytes, and none that
// were ever written end there, so such a file is damaged.
bool IsCutItemHead(const HBCISecByteBlock& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const std::string_view head : {kEncryptedItemHead, kPlainItemHead}) {
        // Compares only as many characters as both sides have, so "200+1" matches the first head.
        // An empty file matches too and therefore counts as cut.
        if (text.substr(0, head.size()) != head.substr(0, std::min(text.size(), head.size())))
            continue;
        if (text.size() <= head.size())
            return true;
        size_t position = head.size();
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
            ++position;
        if (position == text.size())
            return true;
        // Needs at least one digit before the "@". After "200+100+@16@", 9 more bytes still count
        // as cut (9 < 8 + 2), while 10 do not, since a whole cipher block could then be there.
        if (position > head.size() && text[position] == '@')
            return text.size() - position - 1 < kCipherBlock + kItemTailLength;
    }
    return false;
}

// Zero has one digit, as it is written "0"; 9 gives 1, 10 gives 2 and 1000 gives 4.
size_t DecimalDigits(size_t value)
{
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

// Parses the bytes into an item that the caller then owns. It checks only the form of the item;
// the payload is still encrypted unless the record kind says plain.
CHBCIInternFileListItem* ReadKeyFileItem(const HBCISecByteBlock& bytes)
{
    auto item = std::make_unique<CHBCIInternFileListItem>(0, 0, nullptr);
    try {
        HBCIReadStream stream(bytes);
        item->Read(stream);
        CheckHBCIInternFileItemIntact(*item);
    } catch (const CException_AC& failure) {
        const int32_t code = failure.GetError();
        // These codes mean the bytes do not parse as an item, so they become one answer about the
        // file. Other errors pass through unchanged.
        if (code == ACErr::kMemFull || code == ACErr::kEndOfData || code == ACErr::kAssertion ||
            code == ACErr::kBadLength)
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
        throw;
    }
    // Stands outside the try, so this error is not translated by the handler above. Callers may
    // rely on a payload that is present and not empty.
    if (item->GetPayload() == nullptr || item->GetPayload()->empty())
        ThrowACMemFullError();
    return item.release();
}

// Writes the parsed item out again and compares it byte for byte with the file. The item must come
// from these same bytes, otherwise the answer means nothing.
bool IsKeyFileItemAsWritten(const HBCISecByteBlock& bytes, const CHBCIInternFileListItem& item)
{
    const int32_t record = item.GetRecordKind();
    if ((record != kHBCIKeyFileRecordEncrypted && record != kHBCIKeyFileRecordPlain) ||
        item.GetVersion() != kHBCIKeyFileItemVersion)
        return false;
    // Numbers with leading zeros, lengths read leniently and the like read
    // as the same item but are not what the medium wrote.
    TempHBCISecByteBlockStream written(0, 1024);
    int32_t lastDataPosition = 0;
    CHBCIInternFileListItem(item).Write(written, lastDataPosition);
    const auto length = size_t(written.GetSize());
    // The length test comes first because both the comparison and the iterator below reach
    // `length` bytes into the file's data.
    if (length > bytes.size() || std::memcmp(written.GetBuffer(), bytes.data(), length) != 0)
        return false;
    // Zero bytes after the item are tolerated; a single other byte there makes the file differ
    // from what was written.
    return std::all_of(bytes.begin() + length, bytes.end(), [](unsigned char byte) { return byte == 0; });
}

// Finds the payload in a file whose item cannot be parsed, so that ReadFile can still test it
// against the key. Returns a new block that the caller owns, or null when no framing fits.
HBCISecByteBlock* FindKeyFilePayload(const HBCISecByteBlock& bytes)
{
    // A whole item ends in "++", so zero bytes at the very end cannot belong to its payload.
    size_t size = bytes.size();
    while (size > 0 && bytes[size - 1] == 0)
        --size;
    // A head that is whole says where the payload starts, even in a file
    // that lost its end.
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (size > kEncryptedItemHead.size() && std::string_view(text, kEncryptedItemHead.size()) == kEncryptedItemHead) {
        size_t start = kEncryptedItemHead.size();
        while (start < size && text[start] >= '0' && text[start] <= '9')
            ++start;
        if (start > kEncryptedItemHead.size() && start < size && text[start] == '@') {
            ++start;
            // The last two bytes are dropped without being looked at. If the file lost its end
            // they were payload, which does no harm to the comparison of the first 8 bytes in
            // IsPayloadOfFileKey.
            const size_t end = size - start > kItemTailLength ? size - kItemTailLength : size;
            return new HBCISecByteBlock(bytes.data() + start, uint32_t(end - start));
        }
    }
    // Otherwise the length that fits the file's size.
    for (size_t digits = 1; digits <= 10; ++digits) {
        // The framing depends on how many digits the length has, so each digit count is tried
        // until it agrees with itself. With 1016 bytes, 3 digits leave 1001, which has 4 digits
        // and fails; 4 digits give a framing of 9 + 4 + 1 + 2 = 16 and leave 1000, which fits.
        // Some sizes, such as 23, fit no count and end in null.
        const size_t framing = kEncryptedItemHead.size() + digits + 1 + kItemTailLength;
        if (size <= framing)
            break;
        const size_t length = size - framing;
        if (DecimalDigits(length) == digits)
            return new HBCISecByteBlock(bytes.data() + kEncryptedItemHead.size() + digits + 1, uint32_t(length));
    }
    return nullptr;
}

// The key comes from the password's digest, not from the password itself, so the object can
// encrypt again later without keeping the password.
HBCISecByteBlock* DeriveKeyFileKey(const HBCISecByteBlock& digest)
{
    return DeriveKeyFromPassword(digest.data(), static_cast<uint32_t>(digest.size()), kHBCIKeyFileCounter);
}

void AppendContentsCheck(HBCISecByteBlock& contents)
{
    // The hash is taken before the block grows, so it covers the contents alone.
    // EndsWithContentsCheck hashes the same range.
    const std::unique_ptr<HBCISecByteBlock> check(HashBlock(contents, HBCIHashCode::kSHA256));
    const size_t length = contents.size();
    contents.resize(length + check->size());
    std::memcpy(contents.data() + length, check->data(), check->size());
}

// `length` is where the contents proper end; exactly one check must follow it, with nothing
// missing and nothing after it.
bool EndsWithContentsCheck(const HBCISecByteBlock& contents, size_t length)
{
    // The first comparison must stay first: the sizes are unsigned, and with length beyond the end
    // the subtraction would wrap around.
    if (length > contents.size() || contents.size() - length != kHBCIContentsCheckLength)
        return false;
    const HBCISecByteBlock checked(contents.data(), uint32_t(length));
    const std::unique_ptr<HBCISecByteBlock> check(HashBlock(checked, HBCIHashCode::kSHA256));
    return check->size() == kHBCIContentsCheckLength &&
           std::equal(check->begin(), check->end(), contents.data() + length);
}

// ---------------------------------------------------------------------------

CHBCIInternFile::CHBCIInternFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                 const CStr255_AC& savedSecretName, int16_t promptNumber, int16_t procedure)
    : CHBCIInternRDHMedium(countryCode, bankCode, userID, procedure),
      fSavedSecretName(savedSecretName),
      fPromptNumber(promptNumber)
{
}

CHBCIInternFile::~CHBCIInternFile()
{
    // The digest belongs to this object and is deleted here; the cached password is wiped
    // explicitly.
    fCachedPassword.Wipe();
    delete fPasswordDigest;
    fFile.Close();
}

// Joins bank code and user ID with a colon, as in "12345678:42". The calls that ask for, update
// and delete a saved password all pass this name, so it has to stay the same between them.
CStr255_AC CHBCIInternFile::GetDisplayName() const
{
    return CStr255_AC::Concat(CStr255_AC::ConcatChar(GetBankCode(), ':'), GetUserID());
}

// Shows an error text with "^0" and "^1" filled in from the two parameters where given. With
// withCancel a nonzero answer is thrown, so the caller's next step runs only if the user agreed;
// without it the answer is ignored.
void CHBCIInternFile::AlertText(int16_t textIndex, bool withCancel, const CStr255_AC* parameter,
                                const CStr255_AC* secondParameter)
{
    CStr255_AC text = GetHBCIText(HBCIKeyFileText::kAlertGroup, textIndex);
    if (parameter != nullptr)
        ReplacePlaceholder(text, *parameter, "^0");
    if (secondParameter != nullptr)
        ReplacePlaceholder(text, *secondParameter, "^1");
    const int32_t answer = CHBCICallback::GetInstance().AlertText(GetCountryCode(), GetBankCode(), GetUserID(),
                                                                  kAlertKindError, text, withCancel);
    if (withCancel)
        ThrowIfFailed(answer);
}

void CHBCIInternFile::SetPasswordDigest(const CSecureStr255_AC& password)
{
    const HBCISecByteBlock characters(password.Pascal());
    // Computed before the old digest is deleted, so a failure in hashing leaves the previous one
    // in place.
    HBCISecByteBlock* digest = HashBlock(characters, HBCIHashCode::kRIPEMD160);
    delete fPasswordDigest;
    fPasswordDigest = digest;
}

// Drops what was learned from the file and leaves the file itself alone. GetFileKey throws from
// here on until a password digest is set again.
void CHBCIInternFile::ForgetFile()
{
    fLoaded = false;
    delete fPasswordDigest;
    fPasswordDigest = nullptr;
}

// Derives the key afresh on each call and hands it to the caller, who must delete it. Without a
// digest there is nothing to derive from, so it throws.
HBCISecByteBlock* CHBCIInternFile::GetFileKey()
{
    if (fPasswordDigest == nullptr)
        ThrowACMemFullError();
    return DeriveKeyFileKey(*fPasswordDigest);
}

CFile_AC& CHBCIInternFile::GetFileObject()
{
    return fFile;
}

// Only switches caching on. The password itself is stored the next time AskPassword gets an
// answer, so this must come before the file is read.
void CHBCIInternFile::SetPasswordCached()
{
    fPasswordCached = true;
}

bool CHBCIInternFile::IsPasswordCached()
{
    return fPasswordCached;
}

CSecureStr255_AC CHBCIInternFile::GetCachedPassword()
{
    // The flag alone is not enough: caching may be on while no password has been entered since.
    if (!fPasswordCached || fCachedPassword.IsEmpty())
        ThrowACError(HBCIMediumErr::kWrongPassword);
    return fCachedPassword;
}

void CHBCIInternFile::ClearCachedPassword()
{
    fPasswordCached = false;
    fCachedPassword.Wipe();
}

// With this body the stream stays empty, and WriteAttempt then throws instead of replacing the
// file with nothing.
void CHBCIInternFile::WriteContents(CRandomAccessStream_AC&) {}
void CHBCIInternFile::ReadContents(CRandomAccessStream_AC&) {}

// A false answer makes MakeAccessible reject a file even though it was decrypted and read without
// error.
bool CHBCIInternFile::IsFileOfZugang()
{
    return false;
}

// IsPayloadOfFileKey needs at least 8 bytes from here. With fewer it cannot prove the key, and a
// damaged payload is then not told apart from a wrong password.
std::string CHBCIInternFile::KnownContentsStart()
{
    return {};
}

// Judges decrypted contents whose first block was put back; false means that they do not prove the
// key.
bool CHBCIInternFile::AreContentsWhole(const HBCISecByteBlock&)
{
    return false;
}

// Without a stored alias ResolveFileAlias reports kFileNotFound, and LocateFile asks the user for
// the file.
bool CHBCIInternFile::GetStoredFileAlias(HBCISecByteBlock&)
{
    return false;
}

// The reverse of CreateFileAlias: the alias is the path's bytes with no terminator, so the length
// comes from the block.
bool CHBCIInternFile::MakeAliasHandle(const HBCISecByteBlock& bytes, std::string& path)
{
    path.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

HBCISecByteBlock* CHBCIInternFile::CreateFileAlias()
{
    const std::string path = fFile.GetPath();
    if (path.empty())
        return nullptr;
    return new HBCISecByteBlock(reinterpret_cast<const unsigned char*>(path.data()), uint32_t(path.size()));
}

// A missing alias, an unusable one, an overlong path and a file that is gone all give the same
// answer. On failure `path` may still hold the old path, which LocateFile passes on to GetFile.
int32_t CHBCIInternFile::ResolveFileAlias(std::string& path)
{
    HBCISecByteBlock alias;
    if (!GetStoredFileAlias(alias) || !MakeAliasHandle(alias, path) || path.size() > 1024 || !FileExists(path))
        return kFileNotFound;
    return 0;
}

// Points fFile at the key file, taken from the alias or else from the user. Returns true when the
// user had to choose, which tells the caller that the alias needs renewing.
bool CHBCIInternFile::LocateFile()
{
    std::string path;
    bool relocated = false;
    if (ResolveFileAlias(path) != 0) {
        ThrowIfFailed(CHBCICallback::GetInstance().GetFile(GetCountryCode(), GetBankCode(), GetUserID(),
                                                           kFileKindKeyFile, path, GetRDHVersion()));
        relocated = true;
    }
    fFile.SetPath(path);
    // Checked again because the path may now come from the host's answer and not from
    // ResolveFileAlias.
    if (!FileExists(path))
        ThrowACError(kFileNotFound);
    fOnEjectableVolume = CFile_AC::IsPathOnEjectableVolume(path);
    return relocated;
}

// Lets the user choose where a new file goes. Without `path` the proposed name is built from the
// prompt text; with pathIsProposedName the given text replaces that name; otherwise it is a full
// path, made unique and split into folder and name. Nothing is created on disk.
void CHBCIInternFile::ChooseNewFile(const char* path, bool pathIsProposedName)
{
    CStr255_AC prompt = GetHBCITextUTF8(HBCIKeyFileText::kPromptGroup, HBCIKeyFileText::kSavePrompt);
    ReplacePlaceholder(prompt, GetBankCode(), "^0");
    ReplacePlaceholder(prompt, GetUserID(), "^1");
    std::string proposal = std::string(prompt.View());
    std::string folder;
    if (path != nullptr) {
        std::string given(path);
        CheckPathLength(given);
        if (pathIsProposedName) {
            proposal = given;
        } else {
            if (!CFile_AC::MakeUniquePathName(given))
                ThrowACError(712);
            folder = CFile_AC::GetDirName(given);
            proposal = CFile_AC::GetBaseName(given);
            CheckPathLength(folder);
        }
    }
    CheckPathLength(proposal);
    std::string chosenPath;
    bool exists = false;
    ThrowIfFailed(CHBCICallback::GetInstance().PutFile(GetCountryCode(), GetBankCode(), GetUserID(),
                                                       kFileKindKeyFile, proposal.c_str(), chosenPath, true, exists,
                                                       folder.empty() ? nullptr : folder.c_str(), GetRDHVersion()));
    if (chosenPath.empty())
        ThrowACError(kFileNotFound);
    struct stat existing {};
    // Uses stat directly and not FileExists, so that a directory or other object at the chosen
    // path is refused as well.
    if (fRefuseExistingFile && ::stat(chosenPath.c_str(), &existing) == 0)
        ThrowACError(EEXIST);
    fFile.SetPath(chosenPath);
    // Tells WriteAttempt that the missing file is expected, so that it does not go looking for it
    // with LocateFile.
    fChosenNotWritten = true;
    fOnEjectableVolume = CFile_AC::IsPathOnEjectableVolume(chosenPath);
    // The user may cancel here, which ends the choice with an exception.
    if (!fOnEjectableVolume)
        AlertText(HBCIKeyFileText::kNotEjectable, true);
    // The file itself appears with its first complete contents; an empty
    // placeholder would be left behind by a cancel.
}

CSecureStr255_AC CHBCIInternFile::AskPassword(int32_t minLength, int32_t maxLength, int32_t flag, int32_t)
{
    CSecureStr255_AC password;
    const int32_t result = CHBCICallback::GetInstance().GetSecureText(
        GetCountryCode(), GetBankCode(), GetUserID(), nullptr, HBCIKeyFileText::kPromptGroup, fPromptNumber, password,
        true, false, static_cast<int16_t>(minLength), static_cast<int16_t>(maxLength), static_cast<int16_t>(flag),
        fSavedSecretName, GetDisplayName());
    // A password outside the length rules is a wrong password.
    if (result == -32765)
        ThrowACError(HBCIMediumErr::kWrongPassword);
    ThrowIfFailed(result);
    // Kept only while caching is on and only after the host reported success, so a refused entry
    // never reaches the cache.
    if (fPasswordCached)
        fCachedPassword = password;
    return password;
}

void CHBCIInternFile::KeepFileToUser()
{
    // Keys in a file that others may read are known to them. A copy or a
    // restore under a wide umask is the usual cause, so the user's own file
    // is narrowed and the user told; another user's file is not used.
    const std::string& path = fFile.GetPath();
    files::FileAccess found;
    if (const int failure = files::GetFileAccess(path, found))
        ThrowACError(MapErrnoToError(failure));
    // Modes such as 0600 or 0400 pass at once; 0640 has a group bit set and goes on to be
    // narrowed.
    if (found.ownedByUser && (found.mode & files::kGroupAndOtherBits) == 0)
        return;
    // A file of another user is not touched; EPERM merely sends it down the same failing branch as
    // a mode that could not be narrowed.
    const int failure = found.ownedByUser ? files::NarrowFileToOwner(path, found) : EPERM;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(found.mode));
    if (failure != 0) {
        const std::string why = found.ownedByUser
                                    ? path + ": others may reach it (mode " + mode + ") and its mode cannot be narrowed"
                                    : path + ": belongs to user " + std::to_string(found.owner) + ", not to this one";
        KernelLogFailure(HBCIMediumErr::kFileExposed, 0, why.c_str(), "CHBCIInternFile", __LINE__);
        ThrowACError(HBCIMediumErr::kFileExposed);
    }
    KernelLogLine((path + ": others could reach it (mode " + mode + "); its mode is now 0600").c_str());
    const CStr255_AC name(std::string_view(CFile_AC::GetBaseName(path)));
    const CStr255_AC modeText{std::string_view(mode)};
    // Shown without a cancel choice: the mode is already narrowed, and reading goes on after the
    // message.
    AlertText(HBCIKeyFileText::kFileExposed, false, &name, &modeText);
}

// Tells damage from a wrong password: true means the current key demonstrably encrypted this
// payload. False proves nothing, since the known start may be too short or the damage too wide.
// Needs the password digest to be set.
bool CHBCIInternFile::IsPayloadOfFileKey(const HBCISecByteBlock& payload)
{
    const std::string known = KnownContentsStart();
    if (known.size() < kCipherBlock || payload.size() < kCipherBlock)
        return false;
    const std::unique_ptr<HBCISecByteBlock> key(GetFileKey());
    // Zero IV: the first cipher block is the known start encrypted alone.
    const std::unique_ptr<HBCISecByteBlock> first(
        EncryptDESEDE2(reinterpret_cast<const unsigned char*>(known.data()), uint32_t(kCipherBlock), *key));
    if (std::memcmp(first->data(), payload.data(), kCipherBlock) == 0)
        return true;
    // Decryption works on whole blocks, so a payload cut to an odd length can be recognised only
    // by its first block above.
    if (payload.size() % kCipherBlock != 0)
        return false;
    // Damage within the first block garbles it and one bit of the next
    // plaintext block; the block as written restores both.
    HBCISecByteBlock restored(payload);
    std::memcpy(restored.data(), first->data(), kCipherBlock);
    try {
        const std::unique_ptr<HBCISecByteBlock> contents(DecryptDESEDE2(restored.data(), uint32_t(restored.size()), *key));
        // With the wrong key the restored block does not help: the remaining blocks decrypt to
        // garbage, and the contents fail this check or the decryption throws.
        return AreContentsWhole(*contents);
    } catch (const CException_AC&) {
        return false;
    }
}

void CHBCIInternFile::ReadEncryptedContents(const HBCISecByteBlock& payload)
{
    try {
        const std::unique_ptr<HBCISecByteBlock> key(GetFileKey());
        const std::unique_ptr<HBCISecByteBlock> contents(
            DecryptDESEDE2(payload.data(), uint32_t(payload.size()), *key));
        // Decryption checks only the padding's count byte, not the zeros
        // before it, so a change in a block of padding alone would pass; the
        // payload must be the one the medium writes for these contents.
        const std::unique_ptr<HBCISecByteBlock> again(
            EncryptDESEDE2(contents->data(), uint32_t(contents->size()), *key));
        // Thrown inside the try on purpose, so that the handler below still decides between a
        // wrong password and damage.
        if (again->size() != payload.size() || std::memcmp(again->data(), payload.data(), payload.size()) != 0)
            ThrowACError(HBCIMediumErr::kWrongPassword);
        HBCIReadStream stream(*contents);
        ReadContents(stream);
    } catch (const CException_AC& failure) {
        // With the right password and a bit flipped in a later block, the first block still
        // matches, so the answer is kFileDamaged. With a wrong password the first block differs as
        // well, and the original error goes on to the caller.
        if (IsContentsFailure(failure.GetError()) && IsPayloadOfFileKey(payload))
            ThrowACError(HBCIMediumErr::kFileDamaged);
        throw;
    }
}

// Makes one attempt to read the file and leaves repeating to MakeAccessible. Access rights are
// checked before the password is asked for, so a refused file costs the user no entry. The digest
// must be set before the item is judged, because telling damage apart needs the key.
void CHBCIInternFile::ReadFile()
{
    try {
        // Remembered so that MakeAccessible can renew the alias once the file has proved to be the
        // right one.
        fRelocated = LocateFile();
        KeepFileToUser();
        SetPasswordDigest(AskPassword(kHBCIKeyFileMinPassword, 255, 0, fPasswordRetryCounter));
        const std::unique_ptr<HBCISecByteBlock> bytes(HBCISecByteBlock::NewFromFile(fFile.GetPath().c_str()));
        std::unique_ptr<CHBCIInternFileListItem> item;
        int32_t itemFailure = 0;
        try {
            item.reset(ReadKeyFileItem(*bytes));
        } catch (const CException_AC& failure) {
            // Held back instead of thrown, because an item that cannot be parsed may still frame a
            // payload that the key recognises.
            itemFailure = failure.GetError();
        }
        if (!item || !IsKeyFileItemAsWritten(*bytes, *item)) {
            // The item around the payload carries nothing but its length;
            // where the payload it frames is one of this file key, the file
            // was written under the password and has been damaged since.
            const std::unique_ptr<HBCISecByteBlock> payload(
                item ? new HBCISecByteBlock(*item->GetPayload()) : FindKeyFilePayload(*bytes));
            if ((payload && IsPayloadOfFileKey(*payload)) || IsCutItemHead(*bytes))
                ThrowACError(HBCIMediumErr::kFileDamaged);
            // An item that parses but differs from what would be written is reported as a wrong
            // password; where no item could be read, the reader's own error is given.
            ThrowACError(item ? HBCIMediumErr::kWrongPassword : itemFailure);
        }
        const bool plain = item->GetRecordKind() == kHBCIKeyFileRecordPlain;
        if (plain) {
            // Keys in the clear are taken only when the user agrees; they
            // are written back encrypted at once.
            const CStr255_AC name(std::string_view(CFile_AC::GetBaseName(fFile.GetPath())));
            try {
                AlertText(HBCIKeyFileText::kUnencrypted, true, &name);
            } catch (const CException_AC&) {
                // Declining is reported as "not a key file", so MakeAccessible shows its alert and
                // starts over instead of ending as it does on a cancel.
                ThrowACError(HBCIMediumErr::kNotAKeyFile);
            }
            HBCIReadStream stream(*item->GetPayload());
            ReadContents(stream);
        } else {
            ReadEncryptedContents(*item->GetPayload());
        }
        // Must come before the write below: WriteAttempt begins with AssertAccessible, and
        // IsAccessible looks at this flag.
        fLoaded = true;
        if (plain)
            WriteFile(true);
    } catch (const CException_AC& failure) {
        const int32_t code = failure.GetError();
        if (code == ACErr::kMemFull)
            ThrowACError(HBCIMediumErr::kNotAKeyFile);
        if (IsPasswordFailure(code))
            ThrowACError(HBCIMediumErr::kWrongPassword);
        throw;
    }
}

// Repeats ReadFile until a file is accepted or an error ends the loop. fPasswordRetryCounter runs
// 0, 5, 4, 3, 2, 1 over successive wrong passwords, so the sixth one is thrown. kNotAKeyFile and
// kNotSupported show an alert and start the count again; other errors, a cancel included, are
// thrown at once.
void CHBCIInternFile::MakeAccessible()
{
    fPasswordRetryCounter = 0;
    for (;;) {
        int32_t code = 0;
        try {
            ReadFile();
            if (!IsFileOfZugang())
                ThrowACError(HBCIMediumErr::kNotAKeyFile);
            // Done only after IsFileOfZugang has agreed, so that a rejected choice is not recorded
            // here.
            if (fRelocated)
                SetNewAlias();
            return;
        } catch (const CException_AC& failure) {
            code = failure.GetError();
        }
        // ReadFile may have set this before IsFileOfZugang refused the file.
        fLoaded = false;
        CHBCICallback& host = CHBCICallback::GetInstance();
        // Otherwise a saved password that no longer fits could be offered again on the next round.
        if (code == HBCIMediumErr::kWrongPassword)
            host.DeleteSavedSecureText(GetCountryCode(), GetBankCode(), GetUserID(), fSavedSecretName,
                                       GetDisplayName());
        // A cancel leaves the alias alone. For wrong passwords it goes from the fourth on, where
        // the counter stands at 3, as the alias may point at the wrong file; other errors remove
        // it immediately.
        if (code != ACErr::kCancelled &&
            (code != HBCIMediumErr::kWrongPassword || (fPasswordRetryCounter >= 1 && fPasswordRetryCounter <= 3))) {
            CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
            if (CHBCIInternSchluesselAliasSegment* entry = aliases.FindAliasForProcedure(
                    GetCountryCode(), GetBankCode(), GetUserID(), GetSicherheitsverfahren()))
                aliases.RemoveAlias(entry);
        }
        if ((code == HBCIMediumErr::kWrongPassword && fPasswordRetryCounter == 1) ||
            (code != HBCIMediumErr::kWrongPassword && code != HBCIMediumErr::kNotAKeyFile &&
             code != HBCIMediumErr::kNotSupported))
            ThrowACError(code);
        host.AlertError(GetCountryCode(), GetBankCode(), GetUserID(), kAlertKindError, code,
                        GetHBCIText(HBCIKeyFileText::kPromptGroup, HBCIKeyFileText::kFailure), 0);
        // The first failure starts the countdown at 5 and each further one lowers it. A failure of
        // another kind resets it, since the next round may concern a different file.
        if (code == HBCIMediumErr::kWrongPassword)
            fPasswordRetryCounter = fPasswordRetryCounter == 0 ? 5 : static_cast<int16_t>(fPasswordRetryCounter - 1);
        else
            fPasswordRetryCounter = 0;
    }
}

// Also true while writes are suppressed, so that keys can be set up in memory before any file has
// been loaded, as CreateFile does.
bool CHBCIInternFile::IsAccessible()
{
    return fLoaded || fWritesSuppressed;
}

// Reading the file already needs the password, so there is no separate state of verification to
// report.
bool CHBCIInternFile::IsVerified()
{
    return true;
}

void CHBCIInternFile::MakeVerified() {}

bool CHBCIInternFile::NeedsEjectAlert()
{
    return fOnEjectableVolume && IsAccessible();
}

void CHBCIInternFile::SetNewAlias() {}

// Records the current path under the given kind, changing an existing entry in place or adding a
// new one. Without a path nothing is stored and an existing entry stays as it is.
void CHBCIInternFile::StoreFileAlias(int32_t aliasKind)
{
    const std::unique_ptr<HBCISecByteBlock> record(CreateFileAlias());
    if (!record)
        return;
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    if (CHBCIInternSchluesselAliasSegment* entry =
            aliases.FindAlias(GetCountryCode(), GetBankCode(), GetUserID(), aliasKind)) {
        entry->SetAliasKind(aliasKind);
        entry->SetIdentity(record.get());
        // The entry was altered directly, so the list has to be told that its data changed.
        aliases.SetChanged();
        return;
    }
    const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
        new CHBCIInternSchluesselAliasSegment(GetCountryCode(), GetBankCode(), GetUserID(), aliasKind, record.get()));
    aliases.AddAlias(entry.Get());
}

// Returns false and leaves `alias` untouched when there is no entry. An entry without an identity
// is an error, not an absent alias.
bool CHBCIInternFile::FindStoredFileAlias(int32_t aliasKind, HBCISecByteBlock& alias)
{
    const CHBCIInternSchluesselAliasSegment* entry =
        CHBCIInternSchluesselAliasList::GetInstance().FindAlias(GetCountryCode(), GetBankCode(), GetUserID(), aliasKind);
    if (entry == nullptr)
        return false;
    if (entry->GetIdentity() == nullptr)
        ThrowACMemFullError();
    alias = *entry->GetIdentity();
    return true;
}

// Makes one attempt to write. The caller must have set fWriteRetryCounter: 1 means use the known
// path, anything higher means an earlier attempt failed and the user picks another place.
void CHBCIInternFile::WriteAttempt(bool force)
{
    AssertAccessible();
    bool newlyPlaced = fChosenNotWritten;
    if (fWriteRetryCounter == 1) {
        if (!fChosenNotWritten && !FileExists(fFile.GetPath())) {
            // Without force a missing file is no error: nothing is written, and the counter goes
            // back so that the next WriteFile counts as a first attempt.
            if (!force) {
                fWriteRetryCounter = 0;
                return;
            }
            newlyPlaced = LocateFile();
        }
    } else {
        AlertText(HBCIKeyFileText::kStillNotWritable, false);
        ChooseNewFile(nullptr, false);
        newlyPlaced = true;
    }

    TempHBCISecByteBlockStream contents(kContentsStart, kContentsGrowStep);
    WriteContents(contents);
    // Checked before the file is touched, so the old contents survive when there is nothing to
    // store.
    if (contents.GetSize() == 0)
        ThrowACMemFullError();
    const std::unique_ptr<HBCISecByteBlock> key(GetFileKey());
    CHBCIInternFileListItem item(kHBCIKeyFileRecordEncrypted, kHBCIKeyFileItemVersion,
                                 EncryptDESEDE2(contents.GetBuffer(), uint32_t(contents.GetSize()), *key));
    TempHBCISecByteBlockStream bytes(0, kContentsGrowStep);
    int32_t lastDataPosition = 0;
    item.Write(bytes, lastDataPosition);

    try {
        ReplaceFileContentsAtomically(fFile.GetPath(), bytes.GetBuffer(), bytes.GetSize());
    } catch (const CException_AC& failure) {
        // Only a denied permission on the first attempt is handled here, by asking for another
        // place and writing the same bytes there. Everything else goes back to the caller, where
        // WriteFile counts and repeats.
        if (failure.GetError() != kPermissionDenied || fWriteRetryCounter != 1)
            throw;
        AlertText(HBCIKeyFileText::kAccessDenied, false);
        ChooseNewFile(nullptr, false);
        newlyPlaced = true;
        ReplaceFileContentsAtomically(fFile.GetPath(), bytes.GetBuffer(), bytes.GetSize());
    }
    // Reached only after the replacement succeeded; until then the chosen path still counts as not
    // written, and no alias points to it.
    fChosenNotWritten = false;
    if (newlyPlaced)
        SetNewAlias();
    fLoaded = true;
    fWriteRetryCounter = 0;
}

// Repeats WriteAttempt until it succeeds, the user cancels or the retries run out. While writes
// are suppressed it returns at once without an error, so returning does not prove that anything
// was stored.
void CHBCIInternFile::WriteFile(bool force)
{
    if (fWritesSuppressed)
        return;
    ++fWriteRetryCounter;
    try {
        WriteAttempt(force);
    } catch (const CException_AC& failure) {
        if (failure.GetError() == ACErr::kCancelled || fWriteRetryCounter > kMaxWriteRetries) {
            // Reset before throwing, otherwise the next write would start as a retry and ask for a
            // new place.
            fWriteRetryCounter = 0;
            throw;
        }
        // Runs in the handler, outside the try, so an error from the nested call goes straight out
        // and is not retried again at each level. Force is set because a missing file may no
        // longer be passed over.
        WriteFile(true);
    }
}

// Checks the password, lets the user choose the place, resets the six keys in memory and writes
// the first complete file.
void CHBCIInternFile::CreateFile(const CSecureStr255_AC& password, const char* path, bool pathIsProposedName)
{
    if (password.Length() < kHBCIKeyFileMinPassword) {
        AlertText(HBCIKeyFileText::kPasswordTooShort, false);
        ThrowACError(HBCIMediumErr::kWrongPassword);
    }
    SetPasswordDigest(password);
    try {
        ChooseNewFile(path, pathIsProposedName);
        // A write set off by one of the resets below returns from WriteFile without effect, so the
        // file first appears with all keys in their final state.
        fWritesSuppressed = true;
        ResetKundenSignierSchluessel();
        ResetKundenChiffrierSchluessel();
        ResetNeuerKundenSignierSchluessel();
        ResetNeuerKundenChiffrierSchluessel();
        ResetBankSignierSchluessel();
        ResetBankChiffrierSchluessel();
        fLoaded = true;
        fWritesSuppressed = false;
        // Set by hand because WriteAttempt is called without WriteFile: a failure goes to the
        // caller instead of into the retry loop.
        fWriteRetryCounter = 1;
        WriteAttempt(true);
        SetNewAlias();
    } catch (...) {
        // If the flag stayed set, later calls of WriteFile would drop their data without an error.
        fWritesSuppressed = false;
        fWriteRetryCounter = 0;
        throw;
    }
}

void CHBCIInternFile::SetPassword(const CSecureStr255_AC& password)
{
    if (password.Length() < kHBCIKeyFileMinPassword) {
        AlertText(HBCIKeyFileText::kPasswordTooShort, false);
        ThrowACError(HBCIMediumErr::kWrongPassword);
    }
    // Comes before the new digest is set: if the file still has to be read, that takes the old
    // password, and ReadFile would overwrite the new digest.
    AssertAccessible();
    SetPasswordDigest(password);
    WriteFile(true);
    // The saved password changes only after the write returned, so a failed write does not leave
    // the new one stored beside a file under the old one.
    CHBCICallback::GetInstance().UpdateSavedSecureText(GetCountryCode(), GetBankCode(), GetUserID(), password,
                                                       fSavedSecretName, GetDisplayName());
}

void CHBCIInternFile::DeleteMedium()
{
    AssertAccessible();
    // The file goes as a whole; its contents were only ever stored encrypted.
    const int32_t code = fFile.Delete();
    // A file that is already gone counts as deleted.
    if (code != 0 && code != kFileNotFound)
        ThrowACError(code);
    fLoaded = false;
}

// Identifies the volume that holds the file, without opening the file. Gives the volume's name if
// it can be found, else the alias itself, and an empty block when there is no alias. The caller
// owns the result.
HBCISecByteBlock* CHBCIInternFile::CreatePhysicalOfflineIdent()
{
    HBCISecByteBlock alias;
    std::string path;
    if (!GetStoredFileAlias(alias) || !MakeAliasHandle(alias, path))
        return new HBCISecByteBlock();
    try {
        const CStr255_AC volume = CFile_AC::GetVolumeNameForPath(path);
        const std::unique_ptr<std::u16string> units(HBCISecByteBlock(volume.Pascal()).CreateCFString(cf::Encoding::MacRoman));
        if (!units)
            return new HBCISecByteBlock(alias);
        auto* ident = new HBCISecByteBlock();
        for (char16_t unit : *units) {
            // Each UTF-16 unit is stored high byte first, whatever the machine's byte order: "A"
            // becomes 00 41.
            ident->AppendByte(static_cast<uint8_t>(unit >> 8));
            ident->AppendByte(static_cast<uint8_t>(unit & 0xFF));
        }
        return ident;
    } catch (const CException_AC&) {
        return new HBCISecByteBlock(alias);
    }
}

// Takes over path, password digest and volume state from another medium, which has to be
// accessible first. The keys themselves are not copied here.
void CHBCIInternFile::AdoptFileState(CHBCIInternFile& other)
{
    other.AssertAccessible();
    fFile.SetPath(other.fFile.GetPath());
    fLoaded = true;
    fWritesSuppressed = false;
    fOnEjectableVolume = other.fOnEjectableVolume;
    fWriteRetryCounter = 0;
    delete fPasswordDigest;
    // Copied and not shared, because each object deletes its own digest.
    fPasswordDigest = other.fPasswordDigest != nullptr ? new HBCISecByteBlock(*other.fPasswordDigest) : nullptr;
    fPasswordRetryCounter = 0;
}

namespace {

template <class F>
int32_t KeyFileOperation(const char* name, F&& body)
{
    return GuardKernelEntry(name, std::forward<F>(body));
}

} // namespace

int32_t HBCIKeyFileSetPassword(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password)
{
    return KeyFileOperation("VODARUR/CHBCIInternFile SetPassword", [&] {
        // Accepts any RDH medium, not just a key file, unlike the functions below.
        auto* rdh = dynamic_cast<CHBCIInternRDHMedium*>(&medium);
        if (rdh == nullptr)
            ThrowACMemFullError();
        rdh->SetPassword(password);
    });
}

int32_t HBCIKeyFileCreate(CHBCIInternSicherheitsMedium& medium, const CSecureStr255_AC& password,
                          const char* location, bool proposed)
{
    return KeyFileOperation("VODARUR/CHBCIInternFile CreateFile", [&] {
        auto* file = dynamic_cast<CHBCIInternFile*>(&medium);
        if (file == nullptr)
            ThrowACMemFullError();
        file->CreateFile(password, location, proposed);
    });
}

int32_t HBCIKeyFileGetCachedPassword(CHBCIInternSicherheitsMedium& medium, CSecureStr255_AC& password)
{
    return KeyFileOperation("VODARUR/CHBCIInternFile GetCachedPassword", [&] {
        auto* file = dynamic_cast<CHBCIInternFile*>(&medium);
        if (file == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        // Without a cached password the password is asked for anew.
        if (!file->IsPasswordCached())
            file->MakeNotVerified();
        // Must exist before the assertion on the next line, since AskPassword keeps the password
        // only while caching is on, and must last until the password has been copied out.
        const CHBCIInternFile::CHBCIInternFileTempCachedPIN caching(*file);
        file->AssertAccessibleAndVerified();
        password = file->GetCachedPassword();
    });
}

// While suppressed, the medium counts as accessible even with no file loaded, and WriteFile
// returns without storing anything.
int32_t HBCIKeyFileSetWritesSuppressed(CHBCIInternSicherheitsMedium& medium, bool suppressed)
{
    return KeyFileOperation("VODARUR/CHBCIInternFile SetWritesSuppressed", [&] {
        auto* file = dynamic_cast<CHBCIInternFile*>(&medium);
        if (file == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        file->SetWritesSuppressed(suppressed);
    });
}
