// Keyed preferences: typed values under text keys, one file per domain in
// the program's configuration folder ("<domain>.prefs"). Values are kept in
// memory from the first use on and reach the disk with Synchronize, through
// the program's one safe write path.
//
// The file: the line "zentavo-preferences 1", then one line per key,
// sorted by key: a kind letter, a blank, the key's UTF-8 bytes in hex, a
// blank and the value. Values are blank-separated tokens: "h", "i" and "n"
// a decimal number of 16, 32 and 64 bits, "b" 0 or 1, "s" UTF-8 text in
// hex, "d" bytes in hex, "t" a date as whole seconds since 1970 UTC, "a" an
// array (the count, then per element its kind letter and value), "k" a
// dictionary (the count, then per entry its kind letter, key in hex and
// value, sorted by key). A file that does not read that way is set aside as
// "<file>.damaged" and the domain starts empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cf {

struct PreferenceValue;
using PreferenceDate = std::chrono::sys_seconds;
using PreferenceArray = std::vector<PreferenceValue>;
using PreferenceMap = std::map<std::string, PreferenceValue, std::less<>>;

// A value of one of the kinds a domain stores; numbers keep their width, so
// that a 16-bit number reads back as one. Arrays and dictionaries hold
// values of any kind, themselves included.
struct PreferenceValue : std::variant<int16_t, int32_t, int64_t, bool, std::string, std::vector<uint8_t>,
                                      PreferenceDate, PreferenceArray, PreferenceMap> {
    using variant::variant;
};

// The number a value holds, whatever its width; none for other kinds.
std::optional<int64_t> IntegerOfValue(const PreferenceValue& value);

// The entries of a preferences file; std::nullopt when it is not one.
std::optional<PreferenceMap> ReadPreferencesText(std::string_view text);
std::string WritePreferencesText(const PreferenceMap& values);

class Preferences {
public:
    explicit Preferences(std::string domain);

    // The program's own domain.
    static Preferences& Application();

    std::optional<PreferenceValue> Get(std::string_view key);
    void Set(std::string_view key, PreferenceValue value);
    void Remove(std::string_view key);
    bool HasKey(std::string_view key);

    // Writes the values when they changed since the last write; true when
    // the file holds them afterwards.
    bool Synchronize();

    // The domain's file.
    std::string Path() const;

private:
    void Load();

    std::string fDomain;
    bool fLoaded = false;
    bool fChanged = false;
    PreferenceMap fValues;
};

} // namespace cf
