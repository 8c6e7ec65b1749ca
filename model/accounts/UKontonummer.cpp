/*
 * Takes account texts, IBANs and BICs apart by character position and by small tables.
 * ConvertKontonummer is the hub: it chooses by source format, then by target, and hands the work
 * to the digit routines or to the fixed offsets of a German IBAN; SplitGermanIBAN and IsGermanIBAN
 * go through it. The country rules reduce a BIC and an IBAN to two-letter codes and compare these
 * with the two tables or ask the country lookups.
 */
#include "UKontonummer.h"

#include <array>

#include "LandTableLookups.h"
#include "UBankleitzahl.h"
#include "UNumbers.h"

namespace {

constexpr std::size_t kKontoShortText = 255;
constexpr std::size_t kNationalDigits = 10;
constexpr std::size_t kGermanIBANLength = 22;
constexpr std::size_t kMinIBANLength = 13;
constexpr std::size_t kMaxIBANLength = 34;

bool IsKontoDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKontoCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsKontoSeparator(char c) { return c == ' ' || c == '-' || c == '/' || c == '.'; }
char KontoUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An IBAN of 34 characters printed in groups of four has 8 blanks, 42 characters in all, so it
// fits into the 43 uncut.
std::string CutToKontoText(std::string text)
{
    if (text.size() > kKontoTextLength)
        text.resize(kKontoTextLength);
    return text;
}

std::string WithoutBlanks(std::string_view text)
{
    std::string compact;
    for (char c : text) {
        if (c != ' ')
            compact += c;
    }
    return compact;
}

// The ten-digit account number inside a German IBAN (compact form), or "".
std::string NationalPartOfIBAN(const std::string& compact)
{
    if (compact.size() == kGermanIBANLength && compact[0] == 'D' && compact[1] == 'E')
        return compact.substr(12, kNationalDigits);
    return {};
}

// The array size must equal the number of entries: a spare slot would be an empty string_view and
// make IsFrenchOverseasCountry true for an empty country code.
constexpr std::array<std::string_view, 12> kFrenchOverseas = {"GF", "GP", "MQ", "RE", "PF", "TF",
                                                               "YT", "NC", "BL", "MF", "PM", "WF"};

struct CountryPair {
    std::string_view a;
    std::string_view b;
};
constexpr std::array<CountryPair, 7> kPartnerCountries = {{
    {"IE", "GB"}, {"JE", "GB"}, {"JE", "FR"}, {"GG", "GB"}, {"GG", "FR"}, {"IM", "GB"}, {"AX", "FI"},
}};

} // namespace

std::string ConvertKontonummer(std::string_view text, int16_t source, int16_t target)
{
    text = text.substr(0, kKontoShortText);
    // Comes before the dispatch, so the switches below need no case for a target equal to its own
    // source.
    if (target == 0 || target == source)
        return CutToKontoText(std::string(text));
    switch (source) {
    case kKontoFormatNational:
        switch (target) {
        case kKontoTargetPadded:
            return CutToKontoText(NormalizeKontonummer(text, true));
        case kKontoTargetDigits:
            return CutToKontoText(NormalizeKontonummer(text, false));
        case kKontoTargetUnpadded:
            return CutToKontoText(UnpadKontonummer(text));
        default:
            return {};
        }
    case kKontoFormatIBAN: {
        const std::string compact = WithoutBlanks(text);
        switch (target) {
        case kKontoFormatNational:
        case kKontoTargetPadded:
        case kKontoTargetDigits:
            return NationalPartOfIBAN(compact);
        case kKontoTargetUnpadded: {
            const std::string national = NationalPartOfIBAN(compact);
            return national.empty() ? std::string() : UnpadKontonummer(national);
        }
        case kKontoFormatOther:
            return CutToKontoText(std::string(text));
        case kKontoTargetCompactIBAN:
            return CutToKontoText(compact);
        default:
            return {};
        }
    }
    case kKontoFormatOther:
        switch (target) {
        case kKontoFormatIBAN:
            return CutToKontoText(std::string(text));
        case kKontoTargetCompactIBAN:
        case kKontoTargetCompactOther:
            return CutToKontoText(WithoutBlanks(text));
        default:
            return {};
        }
    default:
        return {};
    }
}

std::string StripKontonummer(std::string_view text)
{
    std::string kept;
    for (char c : text.substr(0, kKontoShortText)) {
        // Zeros are dropped only while nothing has been kept, so separators among them do not end
        // the run: "0 0-120/5" becomes "1205".
        if (IsKontoSeparator(c) || (kept.empty() && c == '0'))
            continue;
        kept += c;
    }
    return CutToKontoText(std::move(kept));
}

bool IsKontonummerChars(std::string_view text)
{
    for (char c : text.substr(0, kKontoShortText)) {
        if (!IsKontoDigit(c) && !IsKontoSeparator(c))
            return false;
    }
    return true;
}

std::string NormalizeKontonummer(std::string_view text, bool pad)
{
    std::string digits;
    for (char c : text.substr(0, kKontoShortText)) {
        if (IsKontoDigit(c))
            digits += c;
    }
    // Longer numbers stay whole. With pad, "12 345" becomes "0000012345" and a text without digits
    // becomes ten zeros.
    if (pad && digits.size() < kNationalDigits)
        digits.insert(0, kNationalDigits - digits.size(), '0');
    return digits;
}

std::string UnpadKontonummer(std::string_view text)
{
    text = text.substr(0, kKontoShortText);
    // Inner zeros stay: "00120 5" gives "1205". A text of zeros alone gives npos, which must be
    // caught because substr would throw for it.
    const std::size_t start = text.find_first_not_of('0');
    return start == std::string_view::npos ? std::string() : NormalizeKontonummer(text.substr(start), false);
}

bool IsZeroKontonummer(std::string_view text)
{
    for (char c : text.substr(0, kKontoShortText)) {
        if (c >= '1' && c <= '9')
            return false;
    }
    return true;
}

bool IsValidIBANFormat(std::string_view text)
{
    text = text.substr(0, kKontoShortText);
    std::size_t seen = 0; // non-blank characters so far
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ')
            continue;
        ++seen;
        const std::size_t position = i + 1;
        const bool capitalFits = seen == 1 || seen == 2 || (seen >= 5 && seen <= kMaxIBANLength);
        const bool digitFits = position >= 3 && seen <= kMaxIBANLength;
        if (!(IsKontoCapital(c) && capitalFits) && !(IsKontoDigit(c) && digitFits))
            return false;
    }
    return seen >= kMinIBANLength;
}

bool IsValidIBANLength(std::string_view text)
{
    const std::size_t length = WithoutBlanks(text.substr(0, kKontoShortText)).size();
    return length >= 1 && length <= kMaxIBANLength;
}

bool NormalizeIBAN(std::string_view text, bool removeBlanks, std::string& iban)
{
    // The result is built in a copy, so text may be a view of iban itself: iban is written only
    // after the last read.
    std::string copy;
    for (char c : text.substr(0, kKontoShortText)) {
        if (c == ' ' && removeBlanks)
            continue;
        copy += KontoUpper(c);
    }
    if (!IsValidIBANFormat(copy)) {
        iban.clear();
        return false;
    }
    iban = CutToKontoText(std::move(copy));
    return true;
}

int16_t GetKontoFormat(std::string_view bank, std::string_view account)
{
    // A bank text decides first. A German bank code means national whatever the account holds, and
    // so does a text that is neither bank code nor BIC; beside a BIC the account's syntax chooses
    // between IBAN and other. Without a bank text the account decides alone.
    if (!bank.empty()) {
        if (IsBLZText(bank))
            return kKontoFormatNational;
        if (IsValidBICFormat(bank))
            return IsValidIBANFormat(account) ? kKontoFormatIBAN : kKontoFormatOther;
        return kKontoFormatNational;
    }
    if (account.empty() || IsKontonummerChars(account))
        return kKontoFormatNational;
    return IsValidIBANFormat(account) ? kKontoFormatIBAN : kKontoFormatOther;
}

bool SplitGermanIBAN(std::string_view iban, int16_t target, std::string& account, std::string& bankCode)
{
    // Both outputs are emptied before iban is read, so iban must not be a view of either of them.
    account.clear();
    bankCode.clear();
    const bool national = target == kKontoFormatNational || target == kKontoTargetPadded ||
                          target == kKontoTargetDigits || target == kKontoTargetUnpadded;
    if (!national || !IsGermanIBAN(iban))
        return false;
    // "DE00 1234 5678 0000 0123 45" compacts to 22 characters: offset 4 gives the bank code
    // 12345678, offset 12 the account 0000012345, or 12345 for the unpadded target.
    const std::string compact = ConvertKontonummer(iban, kKontoFormatIBAN, kKontoTargetCompactIBAN);
    std::string number = ConvertKontonummer(compact, kKontoFormatIBAN, target);
    // Happens for the unpadded target when the account part is all zeros; then no bank code is
    // given out either.
    if (number.empty())
        return false;
    account = std::move(number);
    bankCode = compact.substr(4, 8);
    return true;
}

bool IsGermanIBAN(std::string_view text)
{
    const std::string compact = ConvertKontonummer(text, kKontoFormatIBAN, kKontoTargetCompactIBAN);
    return compact.size() == kGermanIBANLength && compact.starts_with("DE");
}

std::string IBANToLaendercode(std::string_view iban)
{
    if (iban.size() < 2)
        return {};
    return {KontoUpper(iban[0]), KontoUpper(iban[1])};
}

bool CompareBIC(std::string_view a, std::string_view b)
{
    const auto headOffice = [](std::string_view bic) {
        return bic.size() == 11 && bic.ends_with("XXX") ? bic.substr(0, 8) : bic;
    };
    return headOffice(a) == headOffice(b);
}

bool IsBICCountryMatchingIBAN(std::string_view bic, std::string_view iban)
{
    if (bic.empty() || iban.empty())
        return true;
    const std::string b = BICToLaendercode(bic);
    const std::string c = IBANToLaendercode(iban);
    if (b == c)
        return true;
    // A territory matches France in either direction, but not another territory: RE with GP falls
    // through to false.
    if ((c == "FR" && IsFrenchOverseasCountry(b)) || (b == "FR" && IsFrenchOverseasCountry(c)))
        return true;
    for (const CountryPair& pair : kPartnerCountries) {
        if (IsCountryPair(pair.a, pair.b, b, c))
            return true;
    }
    return false;
}

bool IsFrenchOverseasCountry(std::string_view countryCode)
{
    for (std::string_view overseas : kFrenchOverseas) {
        if (countryCode == overseas)
            return true;
    }
    return false;
}

bool IsCountryPair(std::string_view a, std::string_view b, std::string_view x, std::string_view y)
{
    return (x == a && y == b) || (x == b && y == a);
}

bool NeedsAddressForBICIBAN(std::string_view bic, std::string_view iban)
{
    const std::string b = BICToLaendercode(bic);
    const std::string c = IBANToLaendercode(iban);
    // A BIC country that needs the address settles it. If it does not and the IBAN has the same
    // country, the second lookup is spared; if the countries differ, or the BIC gives none, the
    // IBAN's country decides.
    if (!b.empty()) {
        if (NeedsAddressForCountry(b))
            return true;
        if (b == c)
            return false;
    }
    return NeedsAddressForCountry(c);
}

bool IsSameBIC(std::string_view a, std::string_view b, bool& exact)
{
    auto shortened = [](std::string_view bic) {
        bic = bic.substr(0, kBICLength);
        if (bic.size() == kBICLength && bic.substr(8) == "XXX")
            bic = bic.substr(0, 8);
        return bic;
    };
    a = shortened(a);
    b = shortened(b);
    // Both are shortened by now, so ABCDDEFFXXX and ABCDDEFF are exact. ABCDDEFF matches
    // ABCDDEFF123 with exact false, while ABCDDEFF123 and ABCDDEFF456 do not match. CompareBIC is
    // stricter and refuses the second pair too.
    exact = a == b;
    if ((a.size() == 8 && b.size() == kBICLength) || (a.size() == kBICLength && b.size() == 8))
        return a.substr(0, 8) == b.substr(0, 8);
    return exact;
}

bool IsBICOptionalForIBAN(std::string_view iban)
{
    if (iban.size() < 2)
        return false;
    const DMYLong date = LandTableDate(IBANToLaendercode(iban));
    // A country without a date is ruled out first, or kNoDate would be compared with today like a
    // real date.
    return date != kNoDate && Today() >= date;
}

bool IsAmountAtOrPastLimit(double limit, double reference, double amount)
{
    // The reference tells from which side the limit is approached: coming from 0, the amount 100
    // has reached the limit 100, and -60 has reached the limit -50. With limit and reference equal
    // there is no way left to go, so the answer is true for any amount.
    if (limit == reference)
        return true;
    return limit > reference ? amount >= limit : amount <= limit;
}

bool HaveOppositeSigns(double a, double b)
{
    if (a > 0)
        return b < 0;
    if (a < 0)
        return b > 0;
    return false;
}

bool IsAmountPastLimit(double limit, double amount)
{
    if (limit == 0)
        return amount != 0;
    // The limit itself is not past: 100 for the limit 100 gives false, where IsAmountAtOrPastLimit
    // gives true.
    return limit > 0 ? amount > limit : amount < limit;
}
