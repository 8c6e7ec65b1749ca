// Keyed preferences: typed values under text keys, one file per domain in
// the program's configuration folder ("<domain>.prefs"). Values are kept in
// memory from the first use on and reach the disk with Synchronize, through
// the program's one safe write path.
//
// The file: the line "zentavo-preferences 1", then one line per key,
// sorted by key: a kind letter, a blank, the key's UTF-8 bytes in hex, a
// blank and the value: "n" a decimal number, "b" 0 or 1, "s" UTF-8 text in
// hex, "d" bytes in hex. A file that does not read that way is set aside as
// "<file>.damaged" and the domain starts empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cf {

using PreferenceValue = std::variant<int64_t, bool, std::string, std::vector<uint8_t>>;
using PreferenceMap = std::map<std::string, PreferenceValue, std::less<>>;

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
