// The program's password store: generic passwords identified by a service
// and an account, internet passwords by server, port, protocol and
// authentication type (and an account, which lookups do not ask for).
//
// Everything lives in one file, "passwords" in the data folder, sealed as a
// whole with AES-256-GCM, so that neither the secrets nor the names they are
// kept under can be read from the disk. The key is random per installation
// and lies in its own file, "password-store-key" beside it, mode 0600, with
// a check of its contents; it is made only while no store exists, since a
// new key could never open the old store. Both files are written through
// the safe write path: a crash leaves the old store or the new one.
//
// Layout of the store file (numbers little-endian):
//   "ZVPS", version byte 1, 12-byte nonce, sealed entries, 16-byte tag;
//   the five header bytes are the additional authenticated data.
// Layout of the sealed entries:
//   32-bit count, then per entry: kind byte (1 generic, 2 internet),
//   16-bit port, 32-bit protocol, 32-bit authentication type, then service
//   (or server), account and password, each a 16-bit length and its bytes.
// Layout of the key file: "ZVPK", 32 key bytes, SHA-256 of those 36 bytes.
//
// Names and passwords are bytes: the callers choose their encoding and the
// store compares them exactly. Every function answers a status (0 or one of
// the codes below) and throws nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cf/SecureMemory.h"

namespace security {

inline constexpr int32_t kPasswordParamError = -50;
inline constexpr int32_t kPasswordIOError = -36;
inline constexpr int32_t kPasswordDuplicateItem = -25299;
inline constexpr int32_t kPasswordItemNotFound = -25300;
// The store exists but its key file does not: the store cannot be opened.
inline constexpr int32_t kPasswordStoreKeyMissing = -25294;
// The store or its key file is damaged, or the key does not open the store.
inline constexpr int32_t kPasswordStoreDamaged = -25295;

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

enum class PasswordKind : uint8_t { kGeneric = 1, kInternet = 2 };

// What identifies one entry. For generic entries `service` is the service;
// for internet entries it is the server.
struct PasswordItem {
    PasswordKind kind = PasswordKind::kGeneric;
    std::string service;
    std::string account;
    uint16_t port = 0;
    uint32_t protocol = 0;
    uint32_t authentication = 0;

    bool operator==(const PasswordItem&) const = default;
};

// The folder of both files; empty (the default) means files::DataFolder().
void SetPasswordStoreFolder(std::string folder);
std::string PasswordStoreFolder();

// The first generic entry of `service` whose account is `account`, or of
// any account when `account` is nullopt. `password` and `item` are filled
// when given.
int32_t FindGenericPassword(std::string_view service, std::optional<std::string_view> account,
                            SecretBytes* password, PasswordItem* item);
// The first internet entry of `server`; a port, protocol or authentication
// type of 0 matches any.
int32_t FindInternetPassword(std::string_view server, uint16_t port, uint32_t protocol, uint32_t authentication,
                             SecretBytes* password, PasswordItem* item);
// A new entry; kPasswordDuplicateItem when one with the same identity is there.
int32_t AddPassword(const PasswordItem& item, std::span<const uint8_t> password);
int32_t ChangePassword(const PasswordItem& item, std::span<const uint8_t> password);
// Gives the entry another account (kPasswordDuplicateItem when that names an
// existing entry) and, when given, another password.
int32_t RenamePasswordAccount(const PasswordItem& item, std::string_view account,
                              std::optional<std::span<const uint8_t>> password);
int32_t DeletePassword(const PasswordItem& item);

// The sealed entries' layout, for the store and its fuzz target: nullopt for
// bytes that are no whole list of entries.
struct PasswordEntry {
    PasswordItem item;
    SecretBytes password;
};
std::optional<std::vector<PasswordEntry>> DecodePasswordEntries(std::span<const uint8_t> bytes);
SecretBytes EncodePasswordEntries(const std::vector<PasswordEntry>& entries);

} // namespace security
