// File 48 in memory: the first record whose first key bytes match.
#pragma once

#include <cstring>
#include <vector>

#include "UZugangIDRecord.h"

namespace bridgetest {

// Keeps records in a vector in the order they were added and finds them by comparing key bytes.
// Each lookup walks from the front through Matches, so of several matches the oldest wins and a
// shorter key length widens the search. Read, Rewrite and Replace give 100 when nothing matched.
class MemoryZugangIDFile : public ZugangIDFile {
public:
    int32_t Read(ZugangIDRecord& record, int32_t keyLength) override
    {
        for (const ZugangIDRecord& stored : records)
            if (Matches(stored, record, keyLength)) {
                record = stored;
                return 0;
            }
        return 100;
    }
    int32_t Add(const ZugangIDRecord& record) override
    {
        records.push_back(record);
        return 0;
    }
    int32_t Rewrite(const ZugangIDRecord& record, int32_t keyLength) override
    {
        for (ZugangIDRecord& stored : records)
            if (Matches(stored, record, keyLength)) {
                stored = record;
                return 0;
            }
        return 100;
    }
    // Finding nothing still returns 0, with an empty vector.
    int32_t ReadMatching(const ZugangIDRecord& key, int32_t keyLength, std::vector<ZugangIDRecord>& found) override
    {
        found.clear();
        for (const ZugangIDRecord& stored : records)
            if (Matches(stored, key, keyLength))
                found.push_back(stored);
        return 0;
    }
    // Looks for the key of the old record, so the new one may carry another key; Rewrite searches
    // by the new record's own key.
    int32_t Replace(const ZugangIDRecord& old, const ZugangIDRecord& record) override
    {
        for (ZugangIDRecord& stored : records)
            if (Matches(stored, old, kSignaturIDKeyLength)) {
                stored = record;
                return 0;
            }
        return 100;
    }
    // keyLength counts from kKeyStart; 0 matches every record.
    static bool Matches(const ZugangIDRecord& a, const ZugangIDRecord& b, int32_t keyLength)
    {
        return std::memcmp(a.bytes + zugangidsatz::kKeyStart, b.bytes + zugangidsatz::kKeyStart, keyLength) == 0;
    }
    std::vector<ZugangIDRecord> records;
};

} // namespace bridgetest
