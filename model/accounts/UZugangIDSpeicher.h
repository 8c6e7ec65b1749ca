// The identifier record of a bank access, data file 48: the customer system
// id and the signature id that the bank handed out, kept per country, bank
// code and user id (and, for the signature id, customer system id).
//
// Record layout, 92 bytes (little-endian numbers):
//   0: 2 store bytes; 2: country code (int32); 6: bank code (int32);
//   10: user id, 31 bytes plain text, zero-padded, then a zero byte;
//   42: customer system id, 31 bytes plain, then a zero byte;
//   74: signature id, 18 bytes scrambled text of at most 17 characters.
// Key 1 covers bytes 2 to 73. A customer-system-id record is found by the
// first 40 key bytes, a signature-id record by all 72.
#pragma once

#include <cstdint>

inline constexpr int16_t kZugangIDDatei = 48;
inline constexpr int32_t kZugangIDSatzLaenge = 92;
// Key lengths: country, bank code and user id; and the whole key.
inline constexpr int16_t kKundenSystemIDKeyLength = 40;
inline constexpr int16_t kSignaturIDKeyLength = 72;

namespace zugangidsatz {
inline constexpr int32_t kKeyStart = 2; // key 1 begins here
inline constexpr int32_t kLand = 2;
inline constexpr int32_t kBLZ = 6;
inline constexpr int32_t kBenutzerkennung = 10;
inline constexpr int32_t kKundenSystemID = 42;
inline constexpr int32_t kSignaturID = 74;
inline constexpr int16_t kTextWidth = 31;
inline constexpr int16_t kSignaturIDWidth = 17;
} // namespace zugangidsatz

// Stores an identifier record as the online-banking bridge asks for it:
// the stored record whose first `keyLength` key bytes equal the record's is
// rewritten, else the record is added. A signature id only grows (the bank
// refuses a signature it has counted already), so a record that would put
// a smaller signature id over a larger stored one keeps the stored id.
// Store failures are raised.
void StoreZugangRecordForRequest(const uint8_t* record, int16_t keyLength);

// The signature id of a record as a number; -1 when the text is no
// decimal number.
int64_t ZugangSignaturIDNumber(const uint8_t* record);
