/*
 * Keeps typed values by key in memory and carries them to and from a line-based text file.
 * ReadPreferencesText cuts each line into tokens and lets PrefsReadValue build the value,
 * recursing for containers; WritePreferencesText and PrefsWriteValue produce the same layout, so a
 * change to one side needs the other. In the class, each access by key first runs Load, which
 * reads the file once. Set and Remove touch only the map and fChanged, and Synchronize writes the
 * whole map when that flag is set.
 */
#include "cf/Preferences.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "files/SafeFile.h"

namespace cf {

namespace {

// Compared as a whole line, so a file with another number after the name is not read and counts as
// damaged.
constexpr std::string_view kPreferencesHeader = "zentavo-preferences 1";

// Hex keeps blanks and line ends inside keys and texts from being taken for separators: "a b" is
// written as "612062".
std::string PrefsHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed; without the cast a byte from 0x80 up could shift to a negative
        // index.
        const auto byte = static_cast<uint8_t>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

// The value of one digit, or -1. Capital digits are refused, as PrefsHex writes small ones only.
int PrefsHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The reverse of PrefsHex. An odd length or a foreign character gives none, whereas empty hex is a
// valid empty text, so callers must test the optional and not the string.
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

// Nested arrays and dictionaries deeper than this are refused: a damaged
// or hostile file must not run the reader out of stack.
constexpr int kPrefsMaxDepth = 32;

// The blank-separated tokens of one line. A token may be empty (an empty
// text's hex), so two blanks in a row stand for an empty token between them.
class PrefsTokens {
public:
    // Holds a view, and the tokens it hands out are views too, so the line's characters must
    // outlive both.
    explicit PrefsTokens(std::string_view line) : fRest(line) {}
    // Every blank ends a token, and what follows the last blank is a token even when empty: "s 61
    // " gives "s", "61" and "".
    bool Next(std::string_view& token)
    {
        if (fDone)
            return false;
        const std::size_t blank = fRest.find(' ');
        token = fRest.substr(0, blank);
        if (blank == std::string_view::npos)
            fDone = true;
        else
            fRest.remove_prefix(blank + 1);
        return true;
    }
    bool AtEnd() const { return fDone; }

private:
    std::string_view fRest;
    // An empty fRest cannot serve as the end mark, because one empty token may still be due.
    bool fDone = false;
};

// The whole token must be the number: "12x", "+5" and an empty token give none, and so does a
// value too large for the type, such as "40000" for int16_t.
template <class Number>
std::optional<Number> PrefsNumber(std::string_view text)
{
    Number number{};
    const auto read = std::from_chars(text.data(), text.data() + text.size(), number);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

// The type argument decides which alternative the value takes, which is how a 16-bit number keeps
// its width.
template <class Number>
std::optional<PreferenceValue> PrefsNumberValue(std::string_view text)
{
    if (const std::optional<Number> number = PrefsNumber<Number>(text))
        return PreferenceValue(*number);
    return std::nullopt;
}

// Declared ahead because values and containers read each other in turn.
std::optional<PreferenceValue> PrefsReadValue(char kind, PrefsTokens& tokens, int depth);

// The count of an array or dictionary and then its elements.
std::optional<PreferenceValue> PrefsReadContainer(char kind, PrefsTokens& tokens, int depth)
{
    std::string_view token;
    // A value on a line of its own has depth 0, so 32 containers may stand inside one another and
    // the next one is refused.
    if (depth >= kPrefsMaxDepth || !tokens.Next(token))
        return std::nullopt;
    const std::optional<uint32_t> count = PrefsNumber<uint32_t>(token);
    if (!count)
        return std::nullopt;
    PreferenceArray array;
    PreferenceMap dictionary;
    // Every element takes at least two tokens, so a count the line cannot
    // hold ends at the line's end rather than in a large allocation.
    for (uint32_t i = 0; i < *count; ++i) {
        std::string_view elementKind;
        if (!tokens.Next(elementKind) || elementKind.size() != 1)
            return std::nullopt;
        // Dictionary entries run kind letter, key, value, as the lines of the file do; array
        // elements have no key.
        std::optional<std::string> key;
        if (kind == 'k') {
            std::string_view hexKey;
            // A repeated key refuses the container, and with it the file, instead of letting one
            // of the two values win.
            if (!tokens.Next(hexKey) || !(key = PrefsUnhex(hexKey)) || dictionary.count(*key) != 0)
                return std::nullopt;
        }
        std::optional<PreferenceValue> element = PrefsReadValue(elementKind[0], tokens, depth + 1);
        if (!element)
            return std::nullopt;
        if (kind == 'k')
            dictionary.emplace(std::move(*key), std::move(*element));
        else
            array.push_back(std::move(*element));
    }
    if (kind == 'k')
        return PreferenceValue(std::move(dictionary));
    return PreferenceValue(std::move(array));
}

// Reads what follows a kind letter the caller has already taken. Containers branch off before a
// token is drawn, since they read their own count.
std::optional<PreferenceValue> PrefsReadValue(char kind, PrefsTokens& tokens, int depth)
{
    if (kind == 'a' || kind == 'k')
        return PrefsReadContainer(kind, tokens, depth);
    std::string_view token;
    if (!tokens.Next(token))
        return std::nullopt;
    switch (kind) {
    case 'h':
        return PrefsNumberValue<int16_t>(token);
    case 'i':
        return PrefsNumberValue<int32_t>(token);
    case 'n':
        return PrefsNumberValue<int64_t>(token);
    case 't':
        if (const auto seconds = PrefsNumber<int64_t>(token))
            return PreferenceValue(PreferenceDate(std::chrono::seconds(*seconds)));
        return std::nullopt;
    case 'b':
        if (token != "0" && token != "1")
            return std::nullopt;
        return PreferenceValue(token == "1");
    case 's':
        if (std::optional<std::string> text = PrefsUnhex(token))
            return PreferenceValue(std::move(*text));
        return std::nullopt;
    // Same hex as 's'; only the letter tells bytes from text.
    case 'd':
        if (const std::optional<std::string> bytes = PrefsUnhex(token))
            return PreferenceValue(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        return std::nullopt;
    // An unknown letter makes the whole file unreadable; it is not skipped.
    default:
        return std::nullopt;
    }
}

char PrefsKind(const PreferenceValue& value)
{
    // Indexed by the variant's alternative, so the letters must stand in the order of
    // PreferenceValue's types. The assertion below compares the number of letters with the number
    // of types, not their order.
    static constexpr char kKinds[] = {'h', 'i', 'n', 'b', 's', 'd', 't', 'a', 'k'};
    static_assert(sizeof kKinds == std::variant_size_v<PreferenceValue::variant>);
    return kKinds[value.index()];
}

// The value's tokens, without its kind letter.
void PrefsWriteValue(const PreferenceValue& value, std::string& out)
{
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += v ? '1' : '0';
            } else if constexpr (std::is_integral_v<T>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += PrefsHex(v);
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                out += PrefsHex(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
            } else if constexpr (std::is_same_v<T, PreferenceDate>) {
                out += std::to_string(v.time_since_epoch().count());
            } else if constexpr (std::is_same_v<T, PreferenceArray>) {
                // An array of the 32-bit number 5 and the text "a" becomes "2 i 5 s 61".
                out += std::to_string(v.size());
                for (const PreferenceValue& element : v) {
                    out += ' ';
                    out += PrefsKind(element);
                    out += ' ';
                    PrefsWriteValue(element, out);
                }
            } else {
                // What remains is the dictionary. One entry "x" holding true becomes "1 b 78 1".
                out += std::to_string(v.size());
                for (const auto& [key, element] : v) {
                    out += ' ';
                    out += PrefsKind(element);
                    out += ' ';
                    out += PrefsHex(key);
                    out += ' ';
                    PrefsWriteValue(element, out);
                }
            }
        },
        static_cast<const PreferenceValue::variant&>(value));
}

} // namespace

// Booleans and dates give none, although the file writes them as digits too.
std::optional<int64_t> IntegerOfValue(const PreferenceValue& value)
{
    if (const auto* number = std::get_if<int16_t>(&value))
        return *number;
    if (const auto* number = std::get_if<int32_t>(&value))
        return *number;
    if (const auto* number = std::get_if<int64_t>(&value))
        return *number;
    return std::nullopt;
}

// All or nothing: one bad line refuses the text, so a caller never gets part of the entries. The
// header line alone is a valid, empty set.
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
        PrefsTokens tokens(line);
        std::string_view kind;
        std::string_view hexKey;
        if (!tokens.Next(kind) || kind.size() != 1 || !tokens.Next(hexKey))
            return std::nullopt;
        std::optional<std::string> key = PrefsUnhex(hexKey);
        if (!key || values.count(*key) != 0)
            return std::nullopt;
        std::optional<PreferenceValue> value = PrefsReadValue(kind[0], tokens, 0);
        // A token left over after the value, as in "b 78 1 1", refuses the line.
        if (!value || !tokens.AtEnd())
            return std::nullopt;
        values.emplace(std::move(*key), std::move(*value));
    }
    // The header was never seen, which here means the text was empty.
    if (first)
        return std::nullopt;
    return values;
}

// The map's order fixes the order of the lines, so equal values give equal bytes. The key "a" with
// the 32-bit number 5 is the line "i 61 5".
std::string WritePreferencesText(const PreferenceMap& values)
{
    std::string text(kPreferencesHeader);
    text += '\n';
    for (const auto& [key, value] : values) {
        text += PrefsKind(value);
        text += ' ';
        text += PrefsHex(key);
        text += ' ';
        PrefsWriteValue(value, text);
        text += '\n';
    }
    return text;
}

// Touches no file; reading waits for the first access.
Preferences::Preferences(std::string domain) : fDomain(std::move(domain)) {}

Preferences& Preferences::Application()
{
    // Created on the first call and shared by all callers, so a Set by one is seen by the others
    // before anything is written.
    static Preferences preferences("zentavo");
    return preferences;
}

std::string Preferences::Path() const { return files::ConfigurationFolder() + "/" + fDomain + ".prefs"; }

void Preferences::Load()
{
    if (fLoaded)
        return;
    // Set before the attempt, so that a file that is absent or damaged is not tried again. From
    // here on the map is what counts: later changes to the file on disk are not noticed.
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

// Answers a copy, which stays valid through later calls of Set and Remove.
std::optional<PreferenceValue> Preferences::Get(std::string_view key)
{
    Load();
    const auto found = fValues.find(key);
    if (found == fValues.end())
        return std::nullopt;
    return found->second;
}

// Marks a change even when the new value equals the old one.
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
    // Removing an absent key leaves fChanged alone and so causes no write.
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

// Without changes it succeeds and writes nothing. On either failure fChanged stays set, so a later
// call tries again with the values of that time.
bool Preferences::Synchronize()
{
    Load();
    if (!fChanged)
        return true;
    // The folder has to exist before the file can be put into it. This call and the next both
    // report success as 0.
    if (files::MakeFolders(files::ConfigurationFolder()) != 0)
        return false;
    const std::string text = WritePreferencesText(fValues);
    if (files::ReplaceFile(Path(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0)
        return false;
    fChanged = false;
    return true;
}

} // namespace cf
