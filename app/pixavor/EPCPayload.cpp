/*
 * Reads the payload in two passes. The first four lines are taken from the raw bytes, because the
 * third names the character set that the conversion needs. Then the whole payload is converted to
 * UTF-8 and split again into its fields, which are checked in their order, so the first bad field
 * decides the error returned. The result is filled only after the last check, so a refused payload
 * leaves it at its default values.
 */
#include "EPCPayload.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

namespace pixavor {
namespace {

// The character sets by their number in the payload's third line.
constexpr std::array<const char*, 8> kCharacterSets = {"UTF-8",      "ISO-8859-1", "ISO-8859-2",  "ISO-8859-4",
                                                       "ISO-8859-5", "ISO-8859-7", "ISO-8859-10", "ISO-8859-15"};

// The whole payload in UTF-8; false when a byte sequence is not valid in the
// character set (for UTF-8 too: iconv checks it while copying).
bool PayloadToUTF8(std::span<const uint8_t> bytes, int32_t characterSet, std::string& text) {
    // The set's number counts from 1 and the table from 0. The caller has already limited it to 1
    // to 8, so the index stays within 0 to 7.
    iconv_t converter = iconv_open("UTF-8", kCharacterSets[static_cast<size_t>(characterSet - 1)]);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    // Every byte of these sets takes at most four bytes in UTF-8.
    std::vector<char> out(bytes.size() * 4 + 4);
    // iconv wants a pointer to writable characters and moves it along, hence the copy of the
    // input.
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    // iconv answers -1 for an invalid sequence and also for one broken off at the end of the
    // input.
    if (result == static_cast<size_t>(-1) || inLeft != 0)
        return false;
    // outLeft is the room not used, so the difference is the length written.
    text.assign(out.data(), out.size() - outLeft);
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "Mü" has three bytes
// and counts 2. The field limits are in characters, so the byte length would refuse texts with
// umlauts too early.
size_t CountCharacters(std::string_view utf8) {
    size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperOrDigit(char c) { return IsUpper(c) || IsDigit(c); }

bool AllUpperOrDigits(std::string_view text) {
    for (const char c : text)
        if (!IsUpperOrDigit(c))
            return false;
    return true;
}

// Tests the form alone: six letters, then two or five letters or digits. The length test comes
// first, so the indexing below stays inside the text.
bool ValidBIC(std::string_view bic) {
    if (bic.size() != 8 && bic.size() != 11)
        return false;
    for (size_t i = 0; i < 6; ++i)
        if (!IsUpper(bic[i]))
            return false;
    return AllUpperOrDigits(bic.substr(6));
}

// Tests the form alone, without calculating the check digits. The lower limit of 5 comes first and
// covers the four characters read by index.
bool ValidIBAN(std::string_view iban) {
    return iban.size() >= 5 && iban.size() <= 34 && IsUpper(iban[0]) && IsUpper(iban[1]) && IsDigit(iban[2]) &&
           IsDigit(iban[3]) && AllUpperOrDigits(iban.substr(4));
}

// "EUR" and 0.01 to 999999999.99 with at most two decimals, in cents.
bool ReadAmount(std::string_view text, std::string& currency, int64_t& cents) {
    if (text.size() < 4 || text.substr(0, 3) != "EUR")
        return false;
    const std::string_view number = text.substr(3);
    const size_t point = number.find('.');
    // Without a point, find gives npos and the whole rest is taken: "EUR12" has whole part "12"
    // and no fraction. "EUR12." is refused, because a point needs a decimal after it.
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()))
        return false;
    int64_t value = 0;
    for (const char c : whole) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    int64_t hundredths = 0;
    // Missing decimals count as zeros: "EUR12.5" gives value 12 and hundredths 50, so 1250 cents.
    for (size_t i = 0; i < 2; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (!IsDigit(c))
            return false;
        hundredths = hundredths * 10 + (c - '0');
    }
    const int64_t total = value * 100 + hundredths;
    if (total < 1)
        return false;
    currency.assign("EUR");
    cents = total;
    return true;
}

} // namespace

EPCError ReadEPCPayload(std::span<const uint8_t> bytes, EPCPayload& payload) {
    payload = EPCPayload{};
    if (bytes.size() > kMaxEPCPayload)
        return EPCError::TooLong;

    // The head is ASCII in every character set: read it before converting.
    std::vector<std::string_view> head;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t at = 0;
    // Allowing `at` to equal the size makes empty input one empty line, which the "BCD" test
    // refuses. After the last line `at` lies beyond the size and ends the loop.
    while (head.size() < 4 && at <= raw.size()) {
        size_t end = raw.find('\n', at);
        if (end == std::string_view::npos)
            end = raw.size();
        std::string_view line = raw.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        head.push_back(line);
        at = end + 1;
    }
    if (head.empty() || head[0] != "BCD")
        return EPCError::NoServiceTag;
    if (head.size() < 2 || (head[1] != "001" && head[1] != "002"))
        return EPCError::UnknownVersion;
    if (head.size() < 3 || head[2].size() != 1 || head[2][0] < '1' || head[2][0] > '8')
        return EPCError::UnknownCharacterSet;
    if (head.size() < 4 || head[3] != "SCT")
        return EPCError::UnknownIdentification;
    const int32_t version = head[1][2] - '0';
    const int32_t characterSet = head[2][0] - '0';

    std::string text;
    if (!PayloadToUTF8(bytes, characterSet, text))
        return EPCError::BadEncoding;
    // These are views into `text`, which must stay unchanged until the fields are copied at the
    // end.
    std::vector<std::string_view> lines;
    for (size_t from = 0; from <= text.size();) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = std::string_view(text).substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        from = end + 1;
    }
    // A line break after the last field ends that line; it starts no other.
    if (lines.size() > 7 && lines.back().empty() && !text.empty() && text.back() == '\n')
        lines.pop_back();
    if (lines.size() < 7 || lines.size() > 12)
        return EPCError::BadLines;
    // Fields left out at the end become empty views, so indexes 7 to 11 can be read below.
    lines.resize(12);

    const std::string_view bic = lines[4];
    // Version 002 may leave the BIC out, but one that is given must have the right form.
    if ((bic.empty() && version == 1) || (!bic.empty() && !ValidBIC(bic)))
        return EPCError::BadBIC;
    if (lines[5].empty() || CountCharacters(lines[5]) > 70)
        return EPCError::BadName;
    if (!ValidIBAN(lines[6]))
        return EPCError::BadIBAN;
    std::string currency = "EUR";
    int64_t cents = 0;
    // An empty amount line is allowed and keeps 0 cents and "EUR".
    if (!lines[7].empty() && !ReadAmount(lines[7], currency, cents))
        return EPCError::BadAmount;
    if (lines[8].size() > 4 || !AllUpperOrDigits(lines[8]))
        return EPCError::BadPurpose;
    if (CountCharacters(lines[9]) > 35)
        return EPCError::BadReference;
    if (CountCharacters(lines[10]) > 140)
        return EPCError::BadRemittance;
    if (CountCharacters(lines[11]) > 70)
        return EPCError::BadInformation;

    payload.version = version;
    payload.characterSet = characterSet;
    payload.bic.assign(bic);
    payload.name.assign(lines[5]);
    payload.iban.assign(lines[6]);
    payload.currency = currency;
    payload.cents = cents;
    payload.purposeCode.assign(lines[8]);
    payload.referenceText.assign(lines[9]);
    payload.remittanceInformation.assign(lines[10]);
    payload.information.assign(lines[11]);
    return EPCError::None;
}

} // namespace pixavor
