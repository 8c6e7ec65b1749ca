// IBAN verification: the ISO 7064 MOD 97-10 check and the per-country IBAN
// structure as POSIX extended regular expressions.
#include <regex.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "BankTable.h"

namespace {

// Room for a copied text; longer input is cut here before blanks go.
constexpr int32_t kMaxTextLength = 255;
// Room for the digit string of the MOD 97-10 check (letters take two digits).
constexpr std::size_t kMaxDigits = 255;

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The compiled country structures, kept for the life of the process: an
// IBAN is checked for every order a run validates, and compiling its
// pattern anew each time cost more than the whole check besides. Patterns
// a caller passes in beyond the first few dozen are compiled per call.
constexpr std::size_t kMaxKeptPatterns = 128;

struct KeptPatterns {
    std::mutex lock;
    std::unordered_map<std::string, regex_t> compiled;
    ~KeptPatterns()
    {
        for (auto& [pattern, regex] : compiled)
            regfree(&regex);
    }
};

KeptPatterns& Kept()
{
    static KeptPatterns kept;
    return kept;
}

// Matches the whole text against the pattern. Returns 1 on a match, 0 on no
// match or when the pattern does not compile.
int32_t MatchesPattern(const char* text, const char* pattern)
{
    KeptPatterns& kept = Kept();
    {
        const std::lock_guard<std::mutex> hold(kept.lock);
        auto found = kept.compiled.find(pattern);
        if (found == kept.compiled.end() && kept.compiled.size() < kMaxKeptPatterns) {
            regex_t compiled;
            if (regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB) != 0)
                return 0;
            found = kept.compiled.emplace(pattern, compiled).first;
        }
        if (found != kept.compiled.end())
            return regexec(&found->second, text, 0, nullptr, 0) == 0 ? 1 : 0;
    }
    regex_t compiled;
    if (regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB) != 0)
        return 0;
    const int status = regexec(&compiled, text, 0, nullptr, 0);
    regfree(&compiled);
    return status == 0 ? 1 : 0;
}

} // namespace

extern "C" {

const char* const kPlainIBANFormat = "^[A-Z]{2,2}[0-9]{2,2}[A-Za-z0-9]{1,30}$";

// Copies at most n characters of source, terminates at n and drops every
// blank. The destination must hold n + 1 bytes.
NORVAK_EXPORT void CopyNumberAndRemoveSpaces(const char* source, char* destination, int32_t n)
{
    if (source == nullptr || destination == nullptr || n < 0)
        return;
    std::strncpy(destination, source, static_cast<std::size_t>(n));
    destination[n] = '\0';
    removeChar(destination, ' ');
}

// Remainder modulo 97 of a decimal text of any length, folded every 18
// digits so the accumulator stays inside 64 bits.
// In: a text of digits. Out: 0..96; 0 for the empty text; -1 when a
// character is not a digit (also for a missing text).
NORVAK_EXPORT int32_t Mod_97_10(const char* digits)
{
    if (digits == nullptr)
        return -1;
    if (digits[0] == '\0')
        return 0;
    uint64_t accumulator = 0;
    int count = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (!IsDigit(*p))
            return -1;
        accumulator = accumulator * 10 + static_cast<uint64_t>(*p - '0');
        if (++count == 18) {
            accumulator %= 97;
            count = accumulator < 10 ? 1 : 2;
        }
    }
    return static_cast<int32_t>(accumulator % 97);
}

// The MOD 97-10 check of a text without blanks: the first four characters
// move to the end and letters become 10..35.
// Out: 2 the check holds (also for the empty text), 1 a missing text, 1 to 4
// characters, a character other than a letter or digit, or a digit string
// that would not fit 255 digits; 0 the check fails.
NORVAK_EXPORT int32_t DoVerifyNumberWithISO7064(const char* text)
{
    if (text == nullptr)
        return 1;
    const std::size_t length = std::strlen(text);
    if (length == 0)
        return 2;
    if (length < 5)
        return 1;
    char digits[kMaxDigits + 1];
    std::size_t used = 0;
    auto append = [&](char c) {
        const int value = IsDigit(c) ? c - '0' : IsUpper(c) ? c - 'A' + 10 : IsLower(c) ? c - 'a' + 10 : -1;
        if (value < 0)
            return false;
        const std::size_t needed = value >= 10 ? 2 : 1;
        if (used + needed > kMaxDigits)
            return false;
        if (value >= 10)
            digits[used++] = static_cast<char>('0' + value / 10);
        digits[used++] = static_cast<char>('0' + value % 10);
        return true;
    };
    for (std::size_t i = 4; i < length; ++i) {
        if (!append(text[i]))
            return 1;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!append(text[i]))
            return 1;
    }
    digits[used] = '\0';
    return Mod_97_10(digits) == 1 ? 2 : 0;
}

// The same check for a text with blanks, as the program passes creditor
// identifiers. An empty text (or one of blanks only) fails: an empty
// identifier is no identifier.
NORVAK_EXPORT int32_t VerifyNumberWithISO7064(const char* text)
{
    if (text == nullptr)
        return 0;
    char copy[kMaxTextLength + 1];
    CopyNumberAndRemoveSpaces(text, copy, kMaxTextLength);
    if (copy[0] == '\0')
        return 0;
    return DoVerifyNumberWithISO7064(copy);
}

NORVAK_EXPORT const char* IBANFormatByCountry(const char* text)
{
    if (text == nullptr || text[0] == '\0' || text[1] == '\0')
        return kPlainIBANFormat;
    const norvak::MappingTable& formats = norvak::kCountryIBANFormats;
    for (int32_t i = 0; i < formats.count; ++i) {
        if (formats.pairs[i].key[0] == text[0] && formats.pairs[i].key[1] == text[1])
            return formats.pairs[i].value;
    }
    return kPlainIBANFormat;
}

NORVAK_EXPORT int32_t DoVerifyIBANCountryFormat(const char* text)
{
    if (text == nullptr)
        return 0;
    return MatchesPattern(text, IBANFormatByCountry(text));
}

NORVAK_EXPORT int32_t VerifyIBANCountryFormat(const char* text)
{
    if (text == nullptr)
        return 0;
    char copy[kMaxTextLength + 1];
    CopyNumberAndRemoveSpaces(text, copy, kMaxTextLength);
    return DoVerifyIBANCountryFormat(copy) + 1;
}

NORVAK_EXPORT int32_t VerifyIBANFormatWithFormat(const char* text, const char* pattern)
{
    if (pattern == nullptr)
        return 1;
    if (text == nullptr)
        return 0;
    return MatchesPattern(text, pattern);
}

NORVAK_EXPORT int32_t VerifyIBANPlainFormat(const char* text)
{
    if (text == nullptr)
        return 0;
    char copy[kMaxTextLength + 1];
    CopyNumberAndRemoveSpaces(text, copy, kMaxTextLength);
    return MatchesPattern(copy, kPlainIBANFormat) + 1;
}

// Checks an IBAN as typed or imported.
// In: the text, blanks allowed (cut to 255 characters first).
// Out: 2 valid; 1 not an IBAN in form (a character other than a letter or
// digit, fewer than 5 characters, or not the country's structure); 0 no text
// or wrong check digits.
NORVAK_EXPORT int32_t VerifyIBANNumber(const char* text)
{
    if (text == nullptr)
        return 0;
    char copy[kMaxTextLength + 1];
    CopyNumberAndRemoveSpaces(text, copy, kMaxTextLength);
    const int32_t check = DoVerifyNumberWithISO7064(copy);
    if (check != 2)
        return check;
    return DoVerifyIBANCountryFormat(copy) + 1;
}

} // extern "C"
