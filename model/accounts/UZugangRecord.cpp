#include "UZugangRecord.h"

#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UFieldEncodings.h"

namespace {

// Key 1: account id and program-user id.
const TKeySpec kZugangByAccount{1, 8, kZugangRecordLength, true};
// Key 2: program user, the first 100 bytes of the user id, bank code and
// HBCI version; 108 bytes leave the version out.
const TKeySpec kZugangByUserFull{2, 112, kZugangRecordLength, true};
const TKeySpec kZugangByUserNoVersion{2, 108, kZugangRecordLength, true};
// Key 1 over the account id alone, key 2 over the program user alone.
const TKeySpec kZugangRecordsOfAccount{1, 4, kZugangRecordLength, true};
const TKeySpec kZugangRecordsOfUser{2, 4, kZugangRecordLength, true};

TCTreeDatabase& ZugangDatabase() {
    if (!gCurrentDatabase)
        Failure(-1, 0);
    return *gCurrentDatabase;
}

void PutScrambledText(uint8_t* record, int32_t offset, int16_t width, const uint8_t* text, uint8_t length) {
    ShortString field{};
    field[0] = length;
    if (length > 0)
        std::memcpy(field.data() + 1, text, length);
    StrToScrambledField(field, record + offset, width);
}

// Key 2 is not the access's alone: the records of the own accounts that use
// an access carry its program user, user id, bank code and version as well
// as the access's own record (own-account id 0), which holds the set-up
// stage. A read, rewrite or deletion by key 2 means the access's own record,
// so that an account's record, older than the access's when the account was
// kept by hand before, is neither taken for it, overwritten with own-account
// id 0 nor deleted in its place; an account's record only when the access has
// none of its own.
struct AccessRecordWalk {
    uint8_t* read = nullptr;
    const uint8_t* rewrite = nullptr;
    bool erase = false;
    bool found = false;
};

bool OnAccessRecord(void* current, int16_t, void* context) {
    auto& walk = *static_cast<AccessRecordWalk*>(context);
    if (GetRecordInt32(static_cast<const uint8_t*>(current), zugang::kKontoID) != 0)
        return true;
    walk.found = true;
    if (walk.read != nullptr)
        std::memcpy(walk.read, current, kZugangRecordLength);
    if (walk.rewrite != nullptr)
        ZugangDatabase().RewriteCurrent(kZugangFile, walk.rewrite);
    if (walk.erase)
        ZugangDatabase().DeleteCurrent(kZugangFile);
    return false;
}

// True when the access's own record was found (and read into `read`,
// rewritten with `rewrite` or deleted).
bool OnAccessRecordByKey(const TKeySpec& key, const uint8_t* pattern, uint8_t* read, const uint8_t* rewrite,
                         bool erase = false) {
    TCTreeDatabase& database = ZugangDatabase();
    ZugangRecordImage walked{};
    std::memcpy(walked.data(), pattern, kZugangRecordLength);
    if (database.CountMatching(kZugangFile, key, walked.data()) < 2)
        return false;
    AccessRecordWalk walk{read, rewrite, erase, false};
    database.SearchGreaterEqual(kZugangFile, key, 0, walked.data(), false, OnAccessRecord, &walk);
    return walk.found;
}

} // namespace

void InitZugangRecord(uint8_t* record) {
    std::memset(record, 0, kZugangRecordLength);
    PutScrambledText(record, zugang::kAdresse, zugang::kLongTextWidth, nullptr, 0);
    PutScrambledText(record, zugang::kKundenID, zugang::kLongTextWidth, nullptr, 0);
    const uint8_t bullet = kBulletChar;
    PutScrambledText(record, zugang::kDepotUnterkontomerkmal, zugang::kShortTextWidth, &bullet, 1);
    PutRecordDouble(record, zugang::kHoechstbetrag, 0.0);
    PutRecordInt32(record, zugang::kHoechstbetragWaehrung, kZugangDefaultWaehrung);
    WriteGeschaeftsvorfaelle(record, 2);
    PutRecordInt16(record, zugang::kSammelAbAnzahl, -1);
}

int16_t ReadZugangRecord(uint8_t* record, bool fullKey, bool byAccount) {
    try {
        const TKeySpec& key = byAccount ? kZugangByAccount : fullKey ? kZugangByUserFull : kZugangByUserNoVersion;
        if (!byAccount && OnAccessRecordByKey(key, record, record, nullptr))
            return 0;
        int32_t position = 0;
        ZugangDatabase().ReadRecord(kZugangFile, key, 0, position, record);
        return 0;
    } catch (...) {
        // CaughtFailure answers 11 for what is not a framework failure.
        return static_cast<int16_t>(CaughtFailure(std::current_exception()).error);
    }
}

void WriteZugangRecord(const uint8_t* record, bool byAccount) {
    if (!byAccount && OnAccessRecordByKey(kZugangByUserFull, record, nullptr, record))
        return;
    uint8_t stored[kZugangRecordLength];
    std::memcpy(stored, record, kZugangRecordLength);
    ZugangDatabase().RewriteRecord(kZugangFile, byAccount ? kZugangByAccount : kZugangByUserFull, stored, record);
}

void AddZugangRecord(const uint8_t* record) {
    int32_t position = 0;
    ZugangDatabase().AddRecord(kZugangFile, position, record);
}

void DeleteZugangRecord(const uint8_t* record, bool byAccount) {
    if (!byAccount && OnAccessRecordByKey(kZugangByUserFull, record, nullptr, nullptr, true))
        return;
    uint8_t key[kZugangRecordLength];
    std::memcpy(key, record, kZugangRecordLength);
    ZugangDatabase().DeleteRecord(kZugangFile, byAccount ? kZugangByAccount : kZugangByUserFull, key);
}

void DeleteZugangRecordsOfUser(int32_t userID) {
    uint8_t key[kZugangRecordLength] = {};
    PutRecordInt32(key, zugang::kUserID, userID);
    ZugangDatabase().DeleteRecordsByKey(kZugangFile, kZugangRecordsOfUser, false, key);
}

void DeleteZugangRecordsOfAccess(const uint8_t* record) {
    uint8_t key[kZugangRecordLength];
    std::memcpy(key, record, kZugangRecordLength);
    ZugangDatabase().DeleteRecordsByKey(kZugangFile, kZugangByUserNoVersion, false, key);
}

std::vector<ZugangRecordImage> ZugangRecordsOfAccount(int32_t accountID) {
    std::vector<ZugangRecordImage> records;
    ZugangRecordImage key{};
    PutRecordInt32(key.data(), zugang::kKontoID, accountID);
    TCTreeDatabase& database = ZugangDatabase();
    if (database.CountMatching(kZugangFile, kZugangRecordsOfAccount, key.data()) == 0)
        return records;
    // Collected first: the callers rewrite the records afterwards.
    database.SearchGreaterEqual(
        kZugangFile, kZugangRecordsOfAccount, 0, key.data(), false,
        [](void* current, int16_t, void* list) {
            auto& found = *static_cast<std::vector<ZugangRecordImage>*>(list);
            found.emplace_back();
            std::memcpy(found.back().data(), current, kZugangRecordLength);
            return true;
        },
        &records);
    return records;
}

uint64_t JoinInt64(int32_t low, int32_t high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
}

void SplitInt64(uint64_t value, int32_t& low, int32_t& high) {
    low = static_cast<int32_t>(static_cast<uint32_t>(value));
    high = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
}

uint64_t ReadGeschaeftsvorfaelle(const uint8_t* record) {
    return JoinInt64(GetRecordInt32(record, zugang::kGeschaeftsvorfaelleLow),
                     GetRecordInt32(record, zugang::kGeschaeftsvorfaelleHigh));
}

void WriteGeschaeftsvorfaelle(uint8_t* record, uint64_t value) {
    int32_t low = 0, high = 0;
    SplitInt64(value, low, high);
    PutRecordInt32(record, zugang::kGeschaeftsvorfaelleLow, low);
    PutRecordInt32(record, zugang::kGeschaeftsvorfaelleHigh, high);
}

double ReadRecordDouble(double stored) { return stored; }
double WriteRecordDouble(double value) { return value; }

double GetRecordDouble(const uint8_t* record, int32_t offset) {
    double stored = 0;
    std::memcpy(&stored, record + offset, sizeof stored);
    return ReadRecordDouble(stored);
}

void PutRecordDouble(uint8_t* record, int32_t offset, double value) {
    const double stored = WriteRecordDouble(value);
    std::memcpy(record + offset, &stored, sizeof stored);
}

int32_t GetRecordInt32(const uint8_t* record, int32_t offset) {
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

int16_t GetRecordInt16(const uint8_t* record, int32_t offset) {
    int16_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void PutRecordInt32(uint8_t* record, int32_t offset, int32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

void PutRecordInt16(uint8_t* record, int32_t offset, int16_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}
