// The bank-access record of data file 42: per own account and per program
// user, the server address, user and customer id, security procedure and
// the further settings of the access. Records are keyed by key 1 (account
// id, user id) and key 2 (user id, the first 100 bytes of the user id,
// bank code, HBCI version). Also the two conversions of amounts between a
// record's double and the in-memory value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int16_t kZugangFile = 42;
inline constexpr int32_t kZugangRecordLength = 1068;

// Offsets of the record's fields.
namespace zugang {
inline constexpr int32_t kKontoID = 2;
inline constexpr int32_t kUserID = 6;
inline constexpr int32_t kAdresse = 10;       // scrambled 255
inline constexpr int32_t kBenutzerkennung = 266; // plain 255
inline constexpr int32_t kKundenID = 522;     // scrambled 255
inline constexpr int32_t kVerfahren = 778;
inline constexpr int32_t kZugangsart = 782;
inline constexpr int32_t kHoechstbetrag = 786;
inline constexpr int32_t kHoechstbetragWaehrung = 794;
inline constexpr int32_t kGeschaeftsvorfaelleLow = 798;
inline constexpr int32_t kSammelAbAnzahl = 802;
inline constexpr int32_t kDepotUnterkontomerkmal = 804; // scrambled 31
inline constexpr int32_t kGeschaeftsvorfaelleHigh = 836;
inline constexpr int32_t kBLZ = 1060;
inline constexpr int32_t kHBCIVersion = 1064;
inline constexpr int16_t kLongTextWidth = 255;
inline constexpr int16_t kShortTextWidth = 31;
} // namespace zugang

// The bullet (Mac Roman 0xA5): a sub-account characteristic not yet known.
inline constexpr uint8_t kBulletChar = 0xA5;
// 'EUR' and a zero byte.
inline constexpr int32_t kZugangDefaultWaehrung = 0x45555200;

// Clears the 1068 bytes, then the created values: empty texts, a bullet as
// short text, procedure and kind 0, limit 0.0 in 'EUR', the 64-bit setting
// 2, the 16-bit setting -1, bank code 0, HBCI version 0.
void InitZugangRecord(uint8_t* record);
// Reads the stored record that matches the key fields already in the
// record: key 1 (8 bytes) with byAccount, else key 2 over 112 bytes
// (fullKey) or 108 bytes, where the access's own record (own-account id 0)
// goes before the records of its own accounts that share the key. Never
// raises: 0, the failure's code, or 11 for a failure that is not the
// framework's.
int16_t ReadZugangRecord(uint8_t* record, bool fullKey, bool byAccount);
// Rewrites the stored record that matches the record's key 1 (8 bytes)
// with byAccount, else key 2 (112 bytes; the access's own record before
// its own accounts' records). Store failures are raised.
void WriteZugangRecord(const uint8_t* record, bool byAccount);
// Adds the record as a new one. Store failures are raised.
void AddZugangRecord(const uint8_t* record);
// Deletes the stored record that matches the record's key 1 (8 bytes) with
// byAccount, else key 2 (112 bytes). Store failures are raised.
void DeleteZugangRecord(const uint8_t* record, bool byAccount);
// Deletes every record of the program user (key 2 over its first 4
// bytes): the user's bank accesses go with the user.
void DeleteZugangRecordsOfUser(int32_t userID);
// Deletes every record whose key 2 matches the record's program user, user
// id and bank code (108 bytes: every HBCI version of the access).
void DeleteZugangRecordsOfAccess(const uint8_t* record);
using ZugangRecordImage = std::array<uint8_t, kZugangRecordLength>;
// Every stored record of the own account (key 1 over the account id: the
// records of every program user), in key order.
std::vector<ZugangRecordImage> ZugangRecordsOfAccount(int32_t accountID);

// The 64-bit set of allowed business transactions over the words at 798
// (low) and 836 (high).
uint64_t JoinInt64(int32_t low, int32_t high);
void SplitInt64(uint64_t value, int32_t& low, int32_t& high);
uint64_t ReadGeschaeftsvorfaelle(const uint8_t* record);
void WriteGeschaeftsvorfaelle(uint8_t* record, uint64_t value);

// A record's 8-byte IEEE double and the in-memory value: the same number.
double ReadRecordDouble(double stored);
double WriteRecordDouble(double value);
// The same at a record offset (the offsets of records are not aligned).
double GetRecordDouble(const uint8_t* record, int32_t offset);
void PutRecordDouble(uint8_t* record, int32_t offset, double value);

// Host-order integers at unaligned record offsets.
int32_t GetRecordInt32(const uint8_t* record, int32_t offset);
int16_t GetRecordInt16(const uint8_t* record, int32_t offset);
void PutRecordInt32(uint8_t* record, int32_t offset, int32_t value);
void PutRecordInt16(uint8_t* record, int32_t offset, int16_t value);
