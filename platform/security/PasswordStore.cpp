/*
 * Keeps all entries in one encrypted file that is read, decrypted and decoded for each call, and
 * encoded, encrypted and replaced whole for each change. The public functions check their
 * arguments, take gStoreMutex, and then search through FindEntry or edit through ChangeEntry;
 * AddPassword does its own load and save. Below them LoadEntries and SaveEntries join the key
 * file, the cipher and the entry layout, and expect the lock to be held. No entries are kept
 * between calls, so the folder setting is the only lasting state in memory.
 */
#include "security/PasswordStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "files/SafeFile.h"

namespace security {
namespace {

constexpr std::array<uint8_t, 4> kStoreTag{'Z', 'V', 'P', 'S'};
constexpr uint8_t kStoreVersion = 1;
// Four tag bytes and the version byte: 5.
constexpr size_t kStoreHeader = kStoreTag.size() + 1;
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
constexpr std::array<uint8_t, 4> kKeyTag{'Z', 'V', 'P', 'K'};
constexpr size_t kKeyLength = 32;
// The hash in the key file covers tag and key, 4 + 32 = 36 bytes; with the 32-byte hash itself the
// file is 68 bytes long.
constexpr size_t kKeyChecked = kKeyTag.size() + kKeyLength;
constexpr size_t kKeyFileLength = kKeyChecked + SHA256_DIGEST_LENGTH;
// Far more than any user keeps; a longer file is not ours.
constexpr size_t kLargestStore = 16u << 20;

// Guards gFolder and each whole load, change and save sequence. It is not recursive, so code
// running under it must not call the public functions that lock it.
std::mutex gStoreMutex;
std::string gFolder;

// Reads gFolder without locking; callers of this and of the two path functions hold gStoreMutex.
std::string Folder() { return gFolder.empty() ? files::DataFolder() : gFolder; }
std::string StorePath() { return Folder() + "/passwords"; }
std::string KeyPath() { return Folder() + "/password-store-key"; }

// Closes the file on each early return of ReadOwnFile. Copying is disabled because two owners
// would close the same number twice; a negative number from a failed open is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The whole file, or nullopt with `status` 0 when it does not exist. Only
// the user's own files are used; one that others may read or write is
// narrowed to 0600 first, since the usual cause is a copy or restore under
// a wider umask.
std::optional<SecretBytes> ReadOwnFile(const std::string& path, size_t limit, int32_t& status) {
    status = 0;
    // O_NOFOLLOW makes a symbolic link at the last path component fail to open, which is reported
    // as an I/O error. The checks that follow use the descriptor, so they concern the very file
    // that is read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            status = kPasswordIOError;
        return std::nullopt;
    }
    struct stat info{};
    // The mask 077 selects the group and other bits: mode 0644 leaves 044 and is narrowed, 0600
    // leaves 0 and is not touched. Failure to narrow it refuses the file.
    if (::fstat(file.Get(), &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode) ||
        ((info.st_mode & 077) != 0 && ::fchmod(file.Get(), 0600) != 0)) {
        status = kPasswordIOError;
        return std::nullopt;
    }
    if (size_t(info.st_size) > limit) {
        status = kPasswordStoreDamaged;
        return std::nullopt;
    }
    // One byte more than the file holds shows a file that grew meanwhile.
    SecretBytes contents(size_t(info.st_size) + 1);
    size_t done = 0;
    // read may deliver less than asked, so the loop goes on until the buffer is full or the end is
    // reached; a call interrupted by a signal is repeated.
    while (done < contents.size()) {
        const ssize_t n = ::read(file.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            status = kPasswordIOError;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    // For a file of 100 bytes the buffer holds 101; filling the last one means the file grew after
    // fstat.
    if (done > size_t(info.st_size)) {
        status = kPasswordIOError;
        return std::nullopt;
    }
    // A file that shrank meanwhile passes here with its shorter contents; the key length test or
    // the cipher tag turns it down later.
    contents.resize(done);
    return contents;
}

// `checked` must point to at least kKeyChecked readable bytes, the tag followed by the key.
std::array<uint8_t, SHA256_DIGEST_LENGTH> KeyCheck(const uint8_t* checked) {
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(checked, kKeyChecked, digest.data());
    return digest;
}

// The installation's key: read and checked, or made when neither it nor a
// store exists yet (`mayCreate`). Two processes making it at once end with
// the one that was first.
int32_t LoadKey(bool mayCreate, SecretBytes& key) {
    const std::string path = KeyPath();
    int32_t status = 0;
    auto file = ReadOwnFile(path, kKeyFileLength, status);
    if (status != 0)
        return status;
    if (!file) {
        // LoadEntries turns this code into kPasswordStoreKeyMissing, because there a store has
        // already been read.
        if (!mayCreate)
            return kPasswordItemNotFound;
        if (::access(StorePath().c_str(), F_OK) == 0)
            return kPasswordStoreKeyMissing;
        if (files::MakeFolders(Folder()) != 0)
            return kPasswordIOError;
        SecretBytes made(kKeyFileLength);
        std::memcpy(made.data(), kKeyTag.data(), kKeyTag.size());
        if (RAND_bytes(made.data() + kKeyTag.size(), int(kKeyLength)) != 1)
            return kPasswordIOError;
        const auto check = KeyCheck(made.data());
        std::memcpy(made.data() + kKeyChecked, check.data(), check.size());
        const int failure = files::CreateFileOnce(path, made.data(), made.size());
        // Another process created the file first, so its key is read instead. With false the
        // nested call cannot try to create again, which limits the recursion to one level.
        if (failure == EEXIST)
            return LoadKey(false, key);
        if (failure != 0)
            return kPasswordIOError;
        // A new key runs through the same checks and copy as one read from disk.
        file = std::move(made);
    }
    // The length is compared first because the tag and hash comparisons read at fixed offsets up
    // to the end of the file.
    if (file->size() != kKeyFileLength || std::memcmp(file->data(), kKeyTag.data(), kKeyTag.size()) != 0 ||
        KeyCheck(file->data()) != [&] {
            std::array<uint8_t, SHA256_DIGEST_LENGTH> stored{};
            std::memcpy(stored.data(), file->data() + kKeyChecked, stored.size());
            return stored;
        }())
        return kPasswordStoreDamaged;
    // Takes bytes 4 to 35, leaving out the tag and the hash: the 32 bytes AES-256 needs.
    key.assign(file->begin() + kKeyTag.size(), file->begin() + kKeyChecked);
    return 0;
}

// ctx is null when allocation fails, so Seal and Open test it before use; freeing null is allowed.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Builds header, nonce, ciphertext and tag in one buffer. GCM ciphertext is as long as its
// plaintext, so 10 plain bytes give 5 + 12 + 10 + 16 = 43, with the body at offset 17 and the tag
// at 27.
bool Seal(const SecretBytes& key, const SecretBytes& plain, std::vector<uint8_t>& sealed) {
    sealed.assign(kStoreHeader + kNonceLength + plain.size() + kTagLength, 0);
    std::memcpy(sealed.data(), kStoreTag.data(), kStoreTag.size());
    sealed[kStoreTag.size()] = kStoreVersion;
    uint8_t* nonce = sealed.data() + kStoreHeader;
    uint8_t* body = nonce + kNonceLength;
    // The key stays the same from save to save, so each save needs a new nonce; repeating one
    // under the same key breaks both the secrecy and the integrity of GCM.
    if (RAND_bytes(nonce, int(kNonceLength)) != 1)
        return false;
    CipherContext c;
    int length = 0;
    // The order is fixed by GCM: the update without an output buffer feeds the header as
    // authenticated data and must come before the plaintext, and the tag exists only after the
    // final call. Twelve bytes is the default nonce length, so none is set.
    return c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_EncryptUpdate(c.ctx, nullptr, &length, sealed.data(), int(kStoreHeader)) == 1 &&
           (plain.empty() || EVP_EncryptUpdate(c.ctx, body, &length, plain.data(), int(plain.size())) == 1) &&
           EVP_EncryptFinal_ex(c.ctx, body + plain.size(), &length) == 1 &&
           EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagLength), body + plain.size()) == 1;
}

// Reverses Seal. On false, `plain` may already hold decrypted bytes that were not authenticated,
// so the caller must discard it, as LoadEntries does.
bool Open(const SecretBytes& key, const SecretBytes& sealed, SecretBytes& plain) {
    // Requires the 33 bytes of an empty store, which also keeps the unsigned subtraction for
    // bodyLength from wrapping.
    if (sealed.size() < kStoreHeader + kNonceLength + kTagLength ||
        std::memcmp(sealed.data(), kStoreTag.data(), kStoreTag.size()) != 0 || sealed[kStoreTag.size()] != kStoreVersion)
        return false;
    const uint8_t* nonce = sealed.data() + kStoreHeader;
    const uint8_t* body = nonce + kNonceLength;
    const size_t bodyLength = sealed.size() - kStoreHeader - kNonceLength - kTagLength;
    std::array<uint8_t, kTagLength> tag{};
    std::memcpy(tag.data(), body + bodyLength, kTagLength);
    plain.assign(bodyLength, 0);
    CipherContext c;
    int length = 0;
    // The stored tag must be set before the final call, which compares it. Only its success shows
    // that header, nonce and body belong together under this key.
    return c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_DecryptUpdate(c.ctx, nullptr, &length, sealed.data(), int(kStoreHeader)) == 1 &&
           (bodyLength == 0 || EVP_DecryptUpdate(c.ctx, plain.data(), &length, body, int(bodyLength)) == 1) &&
           EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagLength), tag.data()) == 1 &&
           EVP_DecryptFinal_ex(c.ctx, plain.data() + bodyLength, &length) == 1;
}

// The entries of the store; none when there is no store yet.
int32_t LoadEntries(std::vector<PasswordEntry>& entries) {
    entries.clear();
    int32_t status = 0;
    auto sealed = ReadOwnFile(StorePath(), kLargestStore, status);
    if (status != 0)
        return status;
    // A missing store counts as success with no entries, so the first AddPassword can start from
    // an empty list.
    if (!sealed)
        return 0;
    SecretBytes key;
    if (const int32_t keyStatus = LoadKey(false, key))
        return keyStatus == kPasswordItemNotFound ? kPasswordStoreKeyMissing : keyStatus;
    SecretBytes plain;
    // A wrong key and altered bytes both fail at the tag and cannot be told apart, hence one code
    // for both.
    if (!Open(key, *sealed, plain))
        return kPasswordStoreDamaged;
    auto decoded = DecodePasswordEntries(plain);
    if (!decoded)
        return kPasswordStoreDamaged;
    entries = std::move(*decoded);
    return 0;
}

// The key is loaded or made before the store is written, so a first store does not reach the disk
// ahead of its key. Failures before ReplaceFile leave the existing store as it was.
int32_t SaveEntries(const std::vector<PasswordEntry>& entries) {
    SecretBytes key;
    if (const int32_t status = LoadKey(true, key))
        return status;
    std::vector<uint8_t> sealed;
    if (!Seal(key, EncodePasswordEntries(entries), sealed))
        return kPasswordIOError;
    return files::ReplaceFile(StorePath(), sealed.data(), sealed.size()) == 0 ? 0 : kPasswordIOError;
}

// Exact identity: a port, protocol or authentication type of 0 is compared as a plain value here,
// not as the wildcard it is in FindInternetPassword. Changing or deleting therefore needs the full
// item, such as the one a search fills in.
bool Matches(const PasswordItem& want, const PasswordItem& have) {
    return want.kind == have.kind && want.service == have.service && want.account == have.account &&
           want.port == have.port && want.protocol == have.protocol && want.authentication == have.authentication;
}

// Runs `change` on the loaded entries and the entry of `item`, then saves.
template <class Change>
int32_t ChangeEntry(const PasswordItem& item, Change change) {
    const std::lock_guard lock(gStoreMutex);
    std::vector<PasswordEntry> entries;
    if (const int32_t status = LoadEntries(entries))
        return status;
    for (auto& entry : entries)
        if (Matches(item, entry.item)) {
            // A nonzero status from `change` skips the save, so edits made so far vanish with the
            // local list. The function returns right after the call because `change` may erase the
            // entry and invalidate the loop.
            if (const int32_t status = change(entries, entry))
                return status;
            return SaveEntries(entries);
        }
    return kPasswordItemNotFound;
}

// Stops at the first match in file order. The outputs are written only on success, and with both
// null the call just tells whether an entry exists. `test` runs under the lock.
template <class Test>
int32_t FindEntry(Test test, SecretBytes* password, PasswordItem* item) {
    const std::lock_guard lock(gStoreMutex);
    std::vector<PasswordEntry> entries;
    if (const int32_t status = LoadEntries(entries))
        return status;
    for (const auto& entry : entries)
        if (test(entry.item)) {
            if (password)
                *password = entry.password;
            if (item)
                *item = entry.item;
            return 0;
        }
    return kPasswordItemNotFound;
}

// Writes the low byte first: 0x1234 in 2 bytes becomes 34 12. Higher bits that do not fit are
// dropped, so callers keep the value within the width.
void PutNumber(SecretBytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The length has 16 bits, so a field of 65536 bytes would be recorded as 0; the public functions
// refuse such fields before they get here.
void PutBytes(SecretBytes& out, std::span<const uint8_t> bytes) {
    PutNumber(out, uint32_t(bytes.size()), 2);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A view without a copy; the text must outlive it.
std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Reads the layout PutNumber and PutBytes write. at_ never passes the end, so the remaining length
// cannot wrap below zero. A failed Field may have consumed its length already, so decoding has to
// stop at the first failure.
class EntryReader {
public:
    explicit EntryReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Number(uint32_t& value, size_t width) {
        if (bytes_.size() - at_ < width)
            return false;
        value = 0;
        for (size_t i = 0; i < width; ++i)
            value |= uint32_t(bytes_[at_ + i]) << (8 * i);
        at_ += width;
        return true;
    }
    // The span points into the input; DecodePasswordEntries copies it into the entry.
    std::optional<std::span<const uint8_t>> Field() {
        uint32_t length = 0;
        if (!Number(length, 2) || bytes_.size() - at_ < length)
            return std::nullopt;
        const auto field = bytes_.subspan(at_, length);
        at_ += length;
        return field;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

} // namespace

// Takes effect with the next call, as paths are built afresh each time; files in the former folder
// are not moved.
void SetPasswordStoreFolder(std::string folder) {
    const std::lock_guard lock(gStoreMutex);
    gFolder = std::move(folder);
}

std::string PasswordStoreFolder() {
    const std::lock_guard lock(gStoreMutex);
    return Folder();
}

std::optional<std::vector<PasswordEntry>> DecodePasswordEntries(std::span<const uint8_t> bytes) {
    EntryReader reader(bytes);
    uint32_t count = 0;
    if (!reader.Number(count, 4))
        return std::nullopt;
    std::vector<PasswordEntry> entries;
    // Every entry takes at least 17 bytes: a count beyond that is a lie.
    if (count > bytes.size() / 17)
        return std::nullopt;
    // The 17 bytes are 1 + 2 + 4 + 4 of fixed numbers and three 2-byte lengths. The bound keeps a
    // false count from reserving huge memory: 100 input bytes allow at most 5 entries.
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PasswordEntry entry;
        uint32_t kind = 0, port = 0;
        // The kind is checked before the cast below, so no value outside the enum gets into an
        // entry.
        if (!reader.Number(kind, 1) || (kind != 1 && kind != 2) || !reader.Number(port, 2) ||
            !reader.Number(entry.item.protocol, 4) || !reader.Number(entry.item.authentication, 4))
            return std::nullopt;
        entry.item.kind = PasswordKind(kind);
        entry.item.port = uint16_t(port);
        // Each field is read only if the one before it succeeded, so testing the password covers
        // all three.
        const auto service = reader.Field();
        const auto account = service ? reader.Field() : std::nullopt;
        const auto password = account ? reader.Field() : std::nullopt;
        if (!password)
            return std::nullopt;
        entry.item.service.assign(service->begin(), service->end());
        entry.item.account.assign(account->begin(), account->end());
        entry.password.assign(password->begin(), password->end());
        entries.push_back(std::move(entry));
    }
    // Bytes left after the last entry make the whole list invalid.
    if (!reader.AtEnd())
        return std::nullopt;
    return entries;
}

// The order of the fields must match DecodePasswordEntries. One entry with service "ab", account
// "c" and a 3-byte password takes 4 + 17 + 6 = 27 bytes.
SecretBytes EncodePasswordEntries(const std::vector<PasswordEntry>& entries) {
    SecretBytes out;
    PutNumber(out, uint32_t(entries.size()), 4);
    for (const auto& entry : entries) {
        PutNumber(out, uint32_t(entry.item.kind), 1);
        PutNumber(out, entry.item.port, 2);
        PutNumber(out, entry.item.protocol, 4);
        PutNumber(out, entry.item.authentication, 4);
        PutBytes(out, AsBytes(entry.item.service));
        PutBytes(out, AsBytes(entry.item.account));
        PutBytes(out, entry.password);
    }
    return out;
}

// A given but empty account is not the same as nullopt: it matches only entries whose account is
// empty.
int32_t FindGenericPassword(std::string_view service, std::optional<std::string_view> account,
                            SecretBytes* password, PasswordItem* item) {
    if (service.empty())
        return kPasswordParamError;
    return FindEntry(
        [&](const PasswordItem& have) {
            return have.kind == PasswordKind::kGeneric && have.service == service &&
                   (!account || have.account == *account);
        },
        password, item);
}

// Entries that differ only in their account all match; the one added earliest wins, since
// AddPassword appends and saving keeps the order.
int32_t FindInternetPassword(std::string_view server, uint16_t port, uint32_t protocol, uint32_t authentication,
                             SecretBytes* password, PasswordItem* item) {
    if (server.empty())
        return kPasswordParamError;
    return FindEntry(
        [&](const PasswordItem& have) {
            return have.kind == PasswordKind::kInternet && have.service == server &&
                   (port == 0 || have.port == port) && (protocol == 0 || have.protocol == protocol) &&
                   (authentication == 0 || have.authentication == authentication);
        },
        password, item);
}

int32_t AddPassword(const PasswordItem& item, std::span<const uint8_t> password) {
    // Field lengths are 16-bit in the file.
    if (item.service.empty() || item.service.size() > 0xFFFF || item.account.size() > 0xFFFF ||
        password.size() > 0xFFFF)
        return kPasswordParamError;
    // The lock spans the duplicate check and the save, so two threads cannot both add the same
    // item.
    const std::lock_guard lock(gStoreMutex);
    std::vector<PasswordEntry> entries;
    if (const int32_t status = LoadEntries(entries))
        return status;
    for (const auto& entry : entries)
        if (Matches(item, entry.item))
            return kPasswordDuplicateItem;
    entries.push_back({item, SecretBytes(password.begin(), password.end())});
    return SaveEntries(entries);
}

// An empty password is accepted and stored with length 0.
int32_t ChangePassword(const PasswordItem& item, std::span<const uint8_t> password) {
    if (password.size() > 0xFFFF)
        return kPasswordParamError;
    return ChangeEntry(item, [&](std::vector<PasswordEntry>&, PasswordEntry& entry) {
        entry.password.assign(password.begin(), password.end());
        return 0;
    });
}

int32_t RenamePasswordAccount(const PasswordItem& item, std::string_view account,
                              std::optional<std::span<const uint8_t>> password) {
    if (account.size() > 0xFFFF || (password && password->size() > 0xFFFF))
        return kPasswordParamError;
    return ChangeEntry(item, [&](std::vector<PasswordEntry>& entries, PasswordEntry& entry) {
        // The new identity is built in a copy, so a refused rename leaves the entry unchanged.
        PasswordItem renamed = entry.item;
        renamed.account = account;
        // The entry itself is skipped by address, so keeping the same account while setting a new
        // password is not reported as a duplicate.
        for (const auto& other : entries)
            if (&other != &entry && Matches(renamed, other.item))
                return kPasswordDuplicateItem;
        entry.item = std::move(renamed);
        if (password)
            entry.password.assign(password->begin(), password->end());
        return 0;
    });
}

int32_t DeletePassword(const PasswordItem& item) {
    return ChangeEntry(item, [&](std::vector<PasswordEntry>& entries, PasswordEntry& entry) {
        // Vector elements are contiguous, so the address difference is the index: the third entry
        // gives 2. Deleting the last remaining entry keeps a store file with a count of 0, 33 + 4
        // = 37 bytes.
        entries.erase(entries.begin() + (&entry - entries.data()));
        return 0;
    });
}

} // namespace security
