// Preferences that keep their short numbers in memory and count how often
// they were written out, for tests of the questions whose answers are
// remembered.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "UPreferences.h"

namespace bridgetest {

class TMemoryPreferences : public TPreferences {
public:
    void SetShort(int16_t value, std::string_view key) override { fShorts[std::string(key)] = value; }
    int16_t GetShort(std::string_view key, int16_t defaultValue) override
    {
        const auto found = fShorts.find(std::string(key));
        return found == fShorts.end() ? defaultValue : found->second;
    }
    bool WritePreferences() override
    {
        ++fWrites;
        return true;
    }
    std::map<std::string, int16_t> fShorts;
    int fWrites = 0;
};

} // namespace bridgetest
