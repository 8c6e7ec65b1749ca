// The identifiers the kernel asks the program to keep per bank access: the
// customer system id and the signature id, in the 92-byte records of data
// file 48. Two kinds of record share the file's one key over bytes 2 to 73:
// a customer-system-id record is found by the first 40 key bytes (country,
// bank code, user id), a signature-id record by all 72 (with the customer
// system id).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int16_t kZugangIDFile = 48;
inline constexpr int32_t kZugangIDRecordLength = 92;

namespace zugangid {
inline constexpr int32_t kKeyStart = 2;
inline constexpr int32_t kLand = 2;
inline constexpr int32_t kBLZ = 6;
inline constexpr int32_t kBenutzerkennung = 10; // plain 31
inline constexpr int32_t kKundenSystemID = 42;  // plain 31
inline constexpr int32_t kSignaturID = 74;      // scrambled 17
inline constexpr int16_t kPlainWidth = 31;
inline constexpr int16_t kSignaturWidth = 17;
// The key prefixes of the two kinds of record.
inline constexpr int32_t kKundenSystemIDKey = 40;
inline constexpr int32_t kSignaturIDKey = 72;
} // namespace zugangid

struct ZugangIDRecord {
    uint8_t bytes[kZugangIDRecordLength] = {};

    int32_t Land() const;
    void SetLand(int32_t country);
    int32_t BLZ() const;
    void SetBLZ(int32_t bankCode);
    std::string Benutzerkennung() const;
    void SetBenutzerkennung(std::string_view userID);
    std::string KundenSystemID() const;
    void SetKundenSystemID(std::string_view id);
    std::string SignaturID() const;
    void SetSignaturID(std::string_view id);
};

// Where the records are kept: file 48 of the current database in the
// program. Each operation answers 0, 100 when no record matches the key
// prefix, or the store's failure code.
class ZugangIDFile {
public:
    virtual ~ZugangIDFile() = default;
    // Reads the first record whose first `keyLength` key bytes equal the
    // record's into it.
    virtual int32_t Read(ZugangIDRecord& record, int32_t keyLength) = 0;
    virtual int32_t Add(const ZugangIDRecord& record) = 0;
    // Rewrites the first record whose first `keyLength` key bytes match.
    virtual int32_t Rewrite(const ZugangIDRecord& record, int32_t keyLength) = 0;
};

// File 48 of gCurrentDatabase.
ZugangIDFile& DatabaseZugangIDFile();
// Installs the file the output handler uses (null: the database's) and
// answers the one before.
ZugangIDFile* SetZugangIDFile(ZugangIDFile* file);
ZugangIDFile& GetZugangIDFile();
