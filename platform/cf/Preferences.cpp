#include "cf/Preferences.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "files/SafeFile.h"

namespace cf {

namespace {

constexpr std::string_view kPreferencesHeader = "zentavo-preferences 1";

std::string PrefsHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

int PrefsHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> PrefsUnhex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = PrefsHexDigit(hex[i]);
        const int low = PrefsHexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

} // namespace

std::optional<PreferenceMap> ReadPreferencesText(std::string_view text)
{
    PreferenceMap values;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends; a cut-off file is not whole
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != kPreferencesHeader)
                return std::nullopt;
            first = false;
            continue;
        }
        // kind, key, value, separated by one blank each
        const std::size_t blank1 = line.find(' ');
        const std::size_t blank2 = blank1 == std::string_view::npos ? blank1 : line.find(' ', blank1 + 1);
        if (blank1 != 1 || blank2 == std::string_view::npos)
            return std::nullopt;
        const std::optional<std::string> key = PrefsUnhex(line.substr(2, blank2 - 2));
        const std::string_view value = line.substr(blank2 + 1);
        if (!key || values.count(*key) != 0)
            return std::nullopt;
        switch (line[0]) {
        case 'n': {
            int64_t number = 0;
            const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
            if (read.ec != std::errc() || read.ptr != value.data() + value.size())
                return std::nullopt;
            values.emplace(*key, number);
            break;
        }
        case 'b':
            if (value != "0" && value != "1")
                return std::nullopt;
            values.emplace(*key, value == "1");
            break;
        case 's': {
            std::optional<std::string> string = PrefsUnhex(value);
            if (!string)
                return std::nullopt;
            values.emplace(*key, std::move(*string));
            break;
        }
        case 'd': {
            const std::optional<std::string> bytes = PrefsUnhex(value);
            if (!bytes)
                return std::nullopt;
            values.emplace(*key, std::vector<uint8_t>(bytes->begin(), bytes->end()));
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (first)
        return std::nullopt;
    return values;
}

std::string WritePreferencesText(const PreferenceMap& values)
{
    std::string text(kPreferencesHeader);
    text += '\n';
    for (const auto& [key, value] : values) {
        const std::string hexKey = PrefsHex(key);
        if (const auto* number = std::get_if<int64_t>(&value))
            text += "n " + hexKey + ' ' + std::to_string(*number);
        else if (const auto* flag = std::get_if<bool>(&value))
            text += "b " + hexKey + (*flag ? " 1" : " 0");
        else if (const auto* string = std::get_if<std::string>(&value))
            text += "s " + hexKey + ' ' + PrefsHex(*string);
        else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value))
            text += "d " + hexKey + ' ' +
                    PrefsHex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        text += '\n';
    }
    return text;
}

Preferences::Preferences(std::string domain) : fDomain(std::move(domain)) {}

Preferences& Preferences::Application()
{
    static Preferences preferences("zentavo");
    return preferences;
}

std::string Preferences::Path() const { return files::ConfigurationFolder() + "/" + fDomain + ".prefs"; }

void Preferences::Load()
{
    if (fLoaded)
        return;
    fLoaded = true;
    std::ifstream file(Path(), std::ios::binary);
    if (!file)
        return;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (std::optional<PreferenceMap> values = ReadPreferencesText(text)) {
        fValues = std::move(*values);
        return;
    }
    // Kept for whoever wants to look at it; the next write starts afresh.
    std::string aside;
    files::SetFileAside(Path(), ".damaged", aside);
}

std::optional<PreferenceValue> Preferences::Get(std::string_view key)
{
    Load();
    const auto found = fValues.find(key);
    if (found == fValues.end())
        return std::nullopt;
    return found->second;
}

void Preferences::Set(std::string_view key, PreferenceValue value)
{
    Load();
    fValues.insert_or_assign(std::string(key), std::move(value));
    fChanged = true;
}

void Preferences::Remove(std::string_view key)
{
    Load();
    const auto found = fValues.find(key);
    if (found == fValues.end())
        return;
    fValues.erase(found);
    fChanged = true;
}

bool Preferences::HasKey(std::string_view key)
{
    Load();
    return fValues.find(key) != fValues.end();
}

bool Preferences::Synchronize()
{
    Load();
    if (!fChanged)
        return true;
    if (files::MakeFolders(files::ConfigurationFolder()) != 0)
        return false;
    const std::string text = WritePreferencesText(fValues);
    if (files::ReplaceFile(Path(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0)
        return false;
    fChanged = false;
    return true;
}

} // namespace cf
