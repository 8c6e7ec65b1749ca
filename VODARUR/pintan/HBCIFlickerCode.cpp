/*
 * Turns the bank's answer to a TAN step into the bytes of a flicker code for optical TAN
 * generators. FlickerCodeOfAntwort drives this: it checks that the procedure is optical, parses
 * the code from the answer's HHD data or else from the challenge text, and renders the result.
 * ParseHHDCode tries several readings, since the text does not mark how wide its length fields
 * are, and takes the first that accounts for the whole text. Lengths in the text count characters;
 * RenderFlickerCode counts bytes anew after packing the digits. Failure is reported as nullopt,
 * and the functions share no state.
 */
#include "HBCIFlickerCode.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kCHLGUC = "CHLGUC";
constexpr std::string_view kCHLGTEXT = "CHLGTEXT";
constexpr size_t kCHLGLengthDigits = 4;

constexpr uint8_t kSteuerbyteFolgt = 0x80;  // in the start code's length and in a control byte
constexpr uint8_t kLaengeMaske14 = 0x3F;
constexpr size_t kMaxSteuerbytes = 9;
// The length limits double as masks: each ASCII flag below is the bit just above its form's length
// bits, so the two can be joined with OR.
constexpr size_t kMaxLaenge13 = 0x0F;
constexpr size_t kMaxLaenge14 = 0x3F;
constexpr uint8_t kASCII13 = 0x10;
constexpr uint8_t kASCII14 = 0x40;
constexpr size_t kMaxFlickerBytes = 255;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    // True for an empty text as well; callers that need a digit check for that themselves.
    return std::all_of(text.begin(), text.end(), IsDigit);
}

// Callers pass at most four digits, so the value stays below 10000. An empty text is a failure,
// not 0.
std::optional<size_t> Decimal(std::string_view text)
{
    if (text.empty() || !AllDigits(text))
        return std::nullopt;
    size_t value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<size_t>(c - '0');
    return value;
}

std::optional<uint8_t> HexByte(std::string_view text)
{
    if (text.size() < 2)
        return std::nullopt;
    // Reads just the first two characters and ignores the rest: "8a05" gives 0x8A.
    uint8_t value = 0;
    for (const char c : text.substr(0, 2)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u))
            return std::nullopt;
        const int nibble = IsDigit(c) ? c - '0' : std::toupper(u) - 'A' + 10;
        value = static_cast<uint8_t>((value << 4) | nibble);
    }
    return value;
}

std::string_view Trim(std::string_view text)
{
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 0x7F can be.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ContainsNoCase(std::string_view text, std::string_view part)
{
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
               return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
           }) != text.end();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Cut to the prefix's length, the text can match at its start only, so the search becomes a
    // comparison.
    return text.size() >= prefix.size() && ContainsNoCase(text.substr(0, prefix.size()), prefix);
}

// Data elements from `index` on. Banks write the element length with two
// or with three digits; the form that accounts for the whole rest wins,
// two digits first.
bool ParseDatenelemente(std::string_view rest, size_t index, HBCIFlickerCode& code)
{
    if (rest.empty())
        return true;
    // Text is left but no element is free: this split fails, and the caller goes on to its other
    // length width.
    if (index == code.datenelemente.size())
        return false;
    // In "003123", two digits read an empty element and leave "3123", which no width can split.
    // Three digits then read length 3 and the element "123", which uses up the text.
    for (const size_t digits : {size_t{2}, size_t{3}}) {
        if (rest.size() < digits)
            break;
        const auto length = Decimal(rest.substr(0, digits));
        if (!length || rest.size() - digits < *length)
            continue;
        code.datenelemente[index] = std::string(rest.substr(digits, *length));
        if (ParseDatenelemente(rest.substr(digits + *length), index + 1, code))
            return true;
    }
    // Removes what a failed attempt wrote, so that no leftover element reaches the renderer.
    code.datenelemente[index].clear();
    return false;
}

std::optional<HBCIFlickerCode> ParseForm(std::string_view code, HBCIHHDVersion version, size_t lcDigits)
{
    if (code.size() < lcDigits)
        return std::nullopt;
    // LC counts the characters after itself and must match exactly. In "1105123450242" the LC 11
    // covers "05123450242": start code length 05, start code 12345, then the element 42 with its
    // length 02.
    const auto lc = Decimal(code.substr(0, lcDigits));
    std::string_view rest = code.substr(lcDigits);
    if (!lc || rest.size() != *lc)
        return std::nullopt;
    HBCIFlickerCode parsed;
    parsed.version = version;
    size_t startLength = 0;
    if (version == HBCIHHDVersion::kHHD14) {
        // 1.4 codes carry at least one control byte; without, the code is
        // one of 1.3.
        const auto ls = HexByte(rest);
        if (!ls || (*ls & kSteuerbyteFolgt) == 0)
            return std::nullopt;
        rest.remove_prefix(2);
        // The low six bits are the number of start code digits, the top bit announces control
        // bytes: "85" means five digits and at least one control byte.
        startLength = *ls & kLaengeMaske14;
        for (bool more = true; more;) {
            const auto steuerbyte = HexByte(rest);
            // Checked before the push, so a tenth control byte makes the code invalid.
            if (!steuerbyte || parsed.steuerbytes.size() == kMaxSteuerbytes)
                return std::nullopt;
            parsed.steuerbytes.push_back(*steuerbyte);
            rest.remove_prefix(2);
            more = (*steuerbyte & kSteuerbyteFolgt) != 0;
        }
    } else {
        const auto ls = Decimal(rest.substr(0, std::min<size_t>(2, rest.size())));
        if (!ls || rest.size() < 2)
            return std::nullopt;
        rest.remove_prefix(2);
        startLength = *ls;
    }
    // The start code must have digits only because BCD subtracts '0' from each character without a
    // check of its own.
    if (startLength == 0 || rest.size() < startLength || !AllDigits(rest.substr(0, startLength)))
        return std::nullopt;
    parsed.startcode = std::string(rest.substr(0, startLength));
    if (!ParseDatenelemente(rest.substr(startLength), 0, parsed))
        return std::nullopt;
    return parsed;
}

// Digits in BCD, an odd count filled up with F.
std::vector<uint8_t> BCD(std::string_view digits)
{
    std::vector<uint8_t> bytes;
    // "12345" becomes 12 34 5F. The caller must pass digits only.
    for (size_t i = 0; i < digits.size(); i += 2) {
        const auto high = static_cast<uint8_t>(digits[i] - '0');
        const auto low = static_cast<uint8_t>(i + 1 < digits.size() ? digits[i + 1] - '0' : 0x0F);
        bytes.push_back(static_cast<uint8_t>((high << 4) | low));
    }
    return bytes;
}

// High half-byte once, low half-byte doubled with its digits summed.
uint32_t LuhnSumme(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    for (const uint8_t byte : bytes) {
        // Byte 34 adds 3 and the digits of 8, so 11. The filler in 5F doubles to 30 and adds 3, so
        // that byte gives 8.
        const uint32_t doubled = 2u * (byte & 0x0Fu);
        sum += (byte >> 4) + doubled / 10 + doubled % 10;
    }
    return sum;
}

} // namespace

HBCIHHDVersion FindHHDVersion(const HBCITANVerfahrenKennung& kennung)
{
    // The order decides: a decoupled procedure is recognised before its identifier is looked at,
    // and the QR forms come before the 1.4 test, which a QR procedure of version 1.4 would also
    // pass. What matches nothing counts as HHD 1.3.
    const std::string_view id = kennung.technischeKennung;
    const std::string_view dkVersion = kennung.dkVerfahrensversion;
    if (StartsWithNoCase(kennung.dkVerfahren, "Decoupled"))
        return HBCIHHDVersion::kDecoupled;
    if (StartsWithNoCase(id, "MS1"))
        return HBCIHHDVersion::kMatrixCode;
    if (StartsWithNoCase(id, "Q1S"))
        return HBCIHHDVersion::kQR14;
    if (ContainsNoCase(id, "QR"))
        return dkVersion.starts_with("1.4") ? HBCIHHDVersion::kQR14 : HBCIHHDVersion::kQR13;
    if (dkVersion.starts_with("1.4") || ContainsNoCase(id, "1.4"))
        return HBCIHHDVersion::kHHD14;
    return HBCIHHDVersion::kHHD13;
}

bool IsOptischesHHDVerfahren(const HBCITANVerfahrenKennung& kennung)
{
    const HBCIHHDVersion version = FindHHDVersion(kennung);
    // Matrix, QR and decoupled procedures are ruled out first, so a name containing "opti" cannot
    // make them optical.
    if (version != HBCIHHDVersion::kHHD13 && version != HBCIHHDVersion::kHHD14)
        return false;
    return ContainsNoCase(kennung.dkVerfahren, "OPT") || ContainsNoCase(kennung.technischeKennung, "OPT") ||
           ContainsNoCase(kennung.name, "opti");
}

std::optional<HBCIChallengeTeile> SplitCHLGUCChallenge(std::string_view challenge)
{
    const size_t marker = challenge.find(kCHLGUC);
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = challenge.substr(marker + kCHLGUC.size());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const auto length = Decimal(rest.substr(0, std::min(kCHLGLengthDigits, rest.size())));
    // Fewer than four digits, or a length beyond the end of the challenge, means there is no
    // usable code.
    if (!length || rest.size() < kCHLGLengthDigits || rest.size() - kCHLGLengthDigits < *length)
        return std::nullopt;
    rest.remove_prefix(kCHLGLengthDigits);
    HBCIChallengeTeile teile;
    teile.hhdCode = std::string(rest.substr(0, *length));
    rest.remove_prefix(*length);
    // "CHLGUC 0004ABCDCHLGTEXT0005Hallo" gives the code "ABCD" and the text "Hallo". The text's
    // own four length digits are skipped, and the text runs to the end of the challenge.
    if (const size_t text = rest.find(kCHLGTEXT); text != std::string_view::npos) {
        rest.remove_prefix(text + kCHLGTEXT.size());
        rest.remove_prefix(std::min(kCHLGLengthDigits, rest.size()));
        teile.text = std::string(Trim(rest));
    } else {
        // Without a text marker, what stands before the code and what follows it are joined by one
        // blank.
        teile.text = std::string(Trim(challenge.substr(0, marker)));
        if (const std::string_view after = Trim(rest); !after.empty())
            teile.text += (teile.text.empty() ? "" : " ") + std::string(after);
    }
    return teile;
}

std::optional<HBCIFlickerCode> ParseHHDCode(std::string_view code, HBCIHHDVersion preferred)
{
    // Needed because LC must match the remaining length exactly; a trailing line end would spoil
    // every form.
    code = Trim(code);
    using V = HBCIHHDVersion;
    struct Form {
        V version;
        size_t lcDigits;
    };
    // The preferred version only sets the order; the other one is still tried. "1105123450242"
    // with 1.4 preferred fails there, as LC 110 does not match ten characters, and is then read as
    // 1.3 with a two-digit LC.
    static constexpr Form k14First[] = {{V::kHHD14, 3}, {V::kHHD13, 2}, {V::kHHD13, 3}};
    static constexpr Form k13First[] = {{V::kHHD13, 2}, {V::kHHD13, 3}, {V::kHHD14, 3}};
    for (const Form& form : preferred == V::kHHD14 || preferred == V::kQR14 ? std::span(k14First) : std::span(k13First))
        if (auto parsed = ParseForm(code, form.version, form.lcDigits))
            return parsed;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> RenderFlickerCode(const HBCIFlickerCode& code)
{
    const bool hhd14 = code.version == HBCIHHDVersion::kHHD14;
    const size_t maxLength = hhd14 ? kMaxLaenge14 : kMaxLaenge13;
    // Control bytes exist in the 1.4 form only, and the start code must consist of digits for BCD
    // to work.
    if (code.startcode.empty() || !AllDigits(code.startcode) || code.steuerbytes.size() > kMaxSteuerbytes ||
        (!hhd14 && !code.steuerbytes.empty()))
        return std::nullopt;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> checked; // what the Luhn digit covers: control bytes and data, no lengths
    const std::vector<uint8_t> start = BCD(code.startcode);
    if (start.size() > maxLength)
        return std::nullopt;
    // The length is now in packed bytes, so 12345 counts as 3 and not as 5.
    payload.push_back(static_cast<uint8_t>(start.size() | (code.steuerbytes.empty() ? 0 : kSteuerbyteFolgt)));
    payload.insert(payload.end(), code.steuerbytes.begin(), code.steuerbytes.end());
    payload.insert(payload.end(), start.begin(), start.end());
    checked.insert(checked.end(), code.steuerbytes.begin(), code.steuerbytes.end());
    checked.insert(checked.end(), start.begin(), start.end());
    // Elements after the last filled one are left off; an empty one before
    // it keeps its place with length 0.
    const auto last = std::find_if(code.datenelemente.rbegin(), code.datenelemente.rend(),
                                   [](const std::string& element) { return !element.empty(); });
    // Counts up to and including the last filled element: with the first and third filled it is 3,
    // with none filled 0.
    const auto used = static_cast<size_t>(code.datenelemente.rend() - last);
    for (size_t i = 0; i < used; ++i) {
        const std::string& element = code.datenelemente[i];
        // An empty element passes as digits and so gets length 0 without the ASCII flag.
        const bool ascii = !AllDigits(element);
        const std::vector<uint8_t> data = ascii ? std::vector<uint8_t>(element.begin(), element.end()) : BCD(element);
        if (data.size() > maxLength)
            return std::nullopt;
        const uint8_t asciiFlag = ascii ? (hhd14 ? kASCII14 : kASCII13) : 0;
        payload.push_back(static_cast<uint8_t>(data.size() | asciiFlag));
        payload.insert(payload.end(), data.begin(), data.end());
        checked.insert(checked.end(), data.begin(), data.end());
    }
    // LC counts the bytes after it, the check byte included.
    if (payload.size() + 2 > kMaxFlickerBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(payload.size() + 1));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Start code 12345 and element 42 in the 1.3 form give 07 03 12 34 5F 01 42. The checked bytes
    // sum to 32, so the Luhn digit is 8. The XOR runs over the half-bytes of the whole sequence,
    // lengths and LC included, and gives D, so the check byte is 8D.
    const auto luhn = static_cast<uint8_t>((10 - LuhnSumme(checked) % 10) % 10);
    uint8_t xorSum = 0;
    for (const uint8_t byte : bytes)
        xorSum ^= static_cast<uint8_t>((byte >> 4) ^ (byte & 0x0F));
    bytes.push_back(static_cast<uint8_t>((luhn << 4) | xorSum));
    return bytes;
}

HBCITANVerfahrenKennung KennungOf(const HBCITAN2SchrittVerfahren& verfahren)
{
    HBCITANVerfahrenKennung kennung;
    kennung.technischeKennung = verfahren.technischeKennung.View();
    kennung.parameterVersion = verfahren.parameterVersion;
    kennung.name = verfahren.name.View();
    kennung.dkVerfahren = verfahren.dkVerfahren.View();
    kennung.dkVerfahrensversion = verfahren.dkVerfahrensversion.View();
    return kennung;
}

std::optional<std::vector<uint8_t>> FlickerCodeOfAntwort(const HBCITAN2SchrittVerfahren& verfahren,
                                                         const HBCITAN2SchrittAntwort& antwort,
                                                         std::string& challengeText)
{
    const HBCITANVerfahrenKennung kennung = KennungOf(verfahren);
    if (!IsOptischesHHDVerfahren(kennung))
        return std::nullopt;
    const HBCIHHDVersion version = FindHHDVersion(kennung);
    std::optional<HBCIFlickerCode> code;
    // The separate HHD data comes first; the challenge is searched when that data is absent or
    // does not parse.
    if (!antwort.hhdDaten.empty())
        code = ParseHHDCode(std::string_view(reinterpret_cast<const char*>(antwort.hhdDaten.data()),
                                             antwort.hhdDaten.size()),
                            version);
    if (!code) {
        const auto teile = SplitCHLGUCChallenge(antwort.challenge);
        if (!teile || !(code = ParseHHDCode(teile->hhdCode, version)))
            return std::nullopt;
        // Written only when the code came out of the challenge, to free the text shown to the user
        // from the code. Otherwise the caller's text stays as it was.
        challengeText = teile->text;
    }
    return RenderFlickerCode(*code);
}

std::string FlickerCodeHex(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        // High half-byte first and two characters per byte, so 0x07 keeps its leading zero as
        // "07".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}
