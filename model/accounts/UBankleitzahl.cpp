/*
 * Converts bank codes between typed text, a 32-bit number and display form, and checks or trims
 * BICs by syntax alone. IsBLZDigits is the shared scanner: ParseBLZ and IsBLZText rely on it to
 * refuse foreign characters and count digits before anything is computed. The functions keep no
 * state of their own, so they can be called in any order; long input is cut to 255 characters
 * where a bank code or compact BIC is read.
 */
#include "UBankleitzahl.h"

#include "LandTableLookups.h"

namespace {

constexpr std::size_t kMaxShortText = 255;

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsLetterChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool ParseBLZ(std::string_view text, BLZ& code, bool rangeCheck)
{
    text = text.substr(0, kMaxShortText);
    if (text.empty()) {
        code = kNoBLZ;
        return true;
    }
    int16_t digits = 0;
    if (!IsBLZDigits(text, digits) || digits > 8)
        return false;
    // At most eight digits: the value fits a 32-bit code.
    BLZ value = 0;
    // Blanks are skipped, so a text of blanks alone yields code 0, which passes without the range
    // check and fails with it; the empty text above passes both ways.
    for (char c : text) {
        if (IsDigitChar(c))
            value = value * 10 + (c - '0');
    }
    code = value;
    return !rangeCheck || (value > kLowestBLZ - 1 && value < kHighestBLZ + 1);
}

std::string BLZToStr(BLZ code)
{
    if (code == kNoBLZ)
        return {};
    std::string text = std::to_string(code);
    if (text.size() < 8)
        text.insert(0, 8 - text.size(), '0');
    return text;
}

std::string BLZToDisplayStr(BLZ code)
{
    std::string text = BLZToStr(code);
    if (text.size() == 8) {
        // The later gap goes in first, so position 3 still counts plain digits: 12345678 becomes
        // 123456 78, then 123 456 78.
        text.insert(6, 1, ' ');
        text.insert(3, 1, ' ');
    }
    return text;
}

bool IsBLZDigits(std::string_view text, int16_t& digitCount)
{
    digitCount = 0;
    for (char c : text.substr(0, kMaxShortText)) {
        if (c == ' ')
            continue;
        if (!IsDigitChar(c))
            return false;
        ++digitCount;
    }
    return true;
}

bool IsBLZText(std::string_view text)
{
    int16_t digits = 0;
    return IsBLZDigits(text, digits) && digits == 8;
}

bool IsValidBICFormat(std::string_view bic)
{
    if (bic.size() != 8 && bic.size() != 11)
        return false;
    for (std::size_t i = 0; i < bic.size(); ++i) {
        const bool digitAllowed = i >= 6; // location and branch code
        if (!IsLetterChar(bic[i]) && !(digitAllowed && IsDigitChar(bic[i])))
            return false;
    }
    return true;
}

std::string BICToLaendercode(std::string_view bic)
{
    if (bic.size() < 6)
        return {};
    return {UpperASCII(bic[4]), UpperASCII(bic[5])};
}

std::string CompactBIC(std::string_view text)
{
    std::string compact;
    for (char c : text.substr(0, kMaxShortText)) {
        if (c != ' ')
            compact += c;
    }
    return compact.substr(0, kBICLength);
}

bool NeedsAddressForCountry(std::string_view countryCode)
{
    return LandTableInPaymentArea(countryCode) && !LandTableInEconomicArea(countryCode);
}
