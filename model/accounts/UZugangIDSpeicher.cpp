/*
 * Keeps the bank-access identifier records by looking a record up under a key prefix, then adding
 * it or rewriting the one found. The read makes the found record current, which the closing
 * rewrite relies on.
 */
#include "UZugangIDSpeicher.h"

#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UFieldEncodings.h"

namespace {

constexpr int32_t kRecordNotFound = 101;
constexpr int32_t kNoSuchKey = 100;

TCTreeDatabase& IDDatabase()
{
    if (!gCurrentDatabase)
        Failure(-1, 0);
    return *gCurrentDatabase;
}

} // namespace

int64_t ZugangSignaturIDNumber(const uint8_t* record)
{
    ShortString text{};
    ScrambledFieldToStr(record + zugangidsatz::kSignaturID, text, zugangidsatz::kSignaturIDWidth);
    if (text[0] == 0)
        return -1;
    // Seventeen digits, the field's width, stay well below the int64 limit. The text 0042 gives
    // 42.
    int64_t value = 0;
    for (int i = 1; i <= text[0]; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void StoreZugangRecordForRequest(const uint8_t* record, int16_t keyLength)
{
    const TKeySpec key{1, keyLength, kZugangIDSatzLaenge, true};
    uint8_t stored[kZugangIDSatzLaenge];
    std::memcpy(stored, record, kZugangIDSatzLaenge);
    int32_t position = 0;
    bool found = true;
    try {
        IDDatabase().ReadRecord(kZugangIDDatei, key, 1, position, stored);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != kRecordNotFound && failure.error != kNoSuchKey)
            throw;
        found = false;
    }
    if (!found) {
        IDDatabase().AddRecord(kZugangIDDatei, position, record);
        return;
    }
    uint8_t updated[kZugangIDSatzLaenge];
    std::memcpy(updated, record, kZugangIDSatzLaenge);
    if (keyLength >= kSignaturIDKeyLength) {
        const int64_t old = ZugangSignaturIDNumber(stored);
        // With 120 stored and 95 arriving, the stored tail replaces the new one and 120 stays.
        // Unreadable stored text counts as -1 and so gives way. The shorter key skips this, as it
        // leaves the customer system id unmatched.
        if (old > ZugangSignaturIDNumber(record))
            std::memcpy(updated + zugangidsatz::kSignaturID, stored + zugangidsatz::kSignaturID,
                        kZugangIDSatzLaenge - zugangidsatz::kSignaturID);
    }
    IDDatabase().RewriteCurrent(kZugangIDDatei, updated);
}
