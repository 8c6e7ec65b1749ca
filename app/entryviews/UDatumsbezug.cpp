// Date references in purpose texts: the place in a booking's purpose that
// shows a date derived from its booking date by a fixed rule, with that
// rule, so that a repeating entry can write the date anew for every later
// execution. A rule counts only when it explains the other bookings of the
// series too.
//
// The search tries the descriptor's parts one after the other, each step a
// loop over the values of one part that calls the next step, most specific
// shapes first; the first rule that fits every text ends it.
#include <array>
#include <map>
#include <memory>
#include <string>

#include "resources/ResourceManager.h"
#include "UKontoabgleich.h"
#include "UNumbers.h"
#include "UTurnus.h"
#include "UZweckEditText.h"
#include "cf/MacRomanCase.h"

namespace {

// The strings of the purpose texts' list whose first is replaced by the
// second when a month name is not found as the formatter writes it.
constexpr int16_t kZweckTexte = 3221;
constexpr int16_t kMonatsnameErsatz = 5;
constexpr int16_t kMonatsnameGesucht = 6;

constexpr size_t kStr255 = 255;

// The offsets tried, by index: -5, then 0, -1, +1, -2, +2, ... , -5, +5.
constexpr std::array<int8_t, 12> kOffsets{-5, 0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5};

bool IsYearly(int16_t code) { return code == 92 || (code >= 162 && code <= 192); }

bool Has(int32_t descriptor, uint8_t bit) { return (FormatByteOf(descriptor) & bit) != 0; }

void SetBit(int32_t& descriptor, uint8_t bit, bool on) {
    uint32_t f = FormatByteOf(descriptor);
    f = on ? (f | bit) : (f & ~uint32_t{bit});
    descriptor = static_cast<int32_t>((static_cast<uint32_t>(descriptor) & 0x00FFFFFFu) | ((f & 0xFFu) << 24));
}

void SetOffsets(int32_t& descriptor, int8_t days, int8_t months, int8_t years) {
    descriptor = MakeDescriptor(FormatByteOf(descriptor), days, months, years);
}

bool IsNumericForm(int32_t descriptor) { return Has(descriptor, kPhNumeric); }

bool MonthAsName(int32_t descriptor) {
    return !IsNumericForm(descriptor) && Has(descriptor, kPhMonth) && Has(descriptor, kPhSlashOrStyle1);
}

std::string Comparable(std::string_view text) {
    std::string upper = cf::UpperCaseNoDiacriticsMacRoman(text);
    if (upper.size() > kStr255)
        upper.resize(kStr255);
    return upper;
}

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The two digits at the 1-based position as a number from low to high,
// the first digit from '0' to `firstMax`; -1 when they are not there.
int TwoDigitsAt(std::string_view text, int32_t position, char firstMax) {
    if (position < 1 || static_cast<size_t>(position) + 1 > text.size())
        return -1;
    const char a = text[static_cast<size_t>(position - 1)];
    const char b = text[static_cast<size_t>(position)];
    if (a < '0' || a > firstMax || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// The text FormatPlaceholder writes for the descriptor and date, with one
// formatter kept per pattern: a search formats thousands of candidates in
// a few dozen shapes, and making the formatter is most of the cost.
std::string DateReferenceText(int32_t descriptor, DMYLong date) {
    const std::string pattern = PlaceholderPattern(descriptor);
    if (pattern.empty())
        return {};
    static std::map<std::string, std::unique_ptr<cf::DateFormatter>> formatters;
    std::unique_ptr<cf::DateFormatter>& formatter = formatters[pattern];
    if (!formatter)
        formatter = CreateDateFormatter(pattern);
    const DMYLong moved =
        AddPeriodToDate(DayOffsetOf(descriptor), MonthOffsetOf(descriptor), YearOffsetOf(descriptor), date);
    return FormatDate(formatter.get(), moved);
}

} // namespace

bool TAbgleichHelper::FindDateReference(std::string_view text, int16_t intervalCode, AbgleichEintrag* third,
                                        AbgleichEintrag* second, Datumsbezug& reference, DMYLong referenceDate) {
    fBezugText = Comparable(text);
    fBezugDatum = referenceDate;
    fBezugCode = intervalCode;
    fBezug = reference;
    fBezug.descriptor = 0;
    fBezugText2 = second ? Comparable(second->GetVerwendungszweck(0)) : std::string();
    fBezugDatum2 = second ? second->GetBookingDate() : 0;
    fBezugText3 = third ? Comparable(third->GetVerwendungszweck(0)) : std::string();
    fBezugDatum3 = third ? third->GetBookingDate() : 0;
    fBezugStil = 0;
    const bool found = TryYearShown();
    reference = fBezug;
    return found;
}

bool TAbgleichHelper::TryYearShown() {
    for (const bool shown : {true, false}) {
        if (!shown && IsYearly(fBezugCode))
            break;
        SetBit(fBezug.descriptor, kPhYear, shown);
        if (TryYearDigits())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryYearDigits() {
    if (!Has(fBezug.descriptor, kPhYear)) {
        SetBit(fBezug.descriptor, kPhFourDigitYear, false);
        return TryMonthShown();
    }
    for (const bool four : {true, false}) {
        SetBit(fBezug.descriptor, kPhFourDigitYear, four);
        if (TryMonthShown())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryMonthShown() {
    const bool year = Has(fBezug.descriptor, kPhYear);
    for (const bool shown : {true, false}) {
        if (!shown && !year)
            break;
        SetBit(fBezug.descriptor, kPhMonth, shown);
        if (TryDayShown())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryDayShown() {
    const bool month = Has(fBezug.descriptor, kPhMonth);
    for (const bool shown : {true, false}) {
        if (shown && !month)
            continue;
        SetBit(fBezug.descriptor, kPhDay, shown);
        if (TryStyles())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryStyles() {
    const bool day = Has(fBezug.descriptor, kPhDay);
    for (int16_t style = 1; style <= 7; ++style) {
        if (day && (style == 3 || style == 6))
            continue;
        fBezugStil = style;
        ApplyFormChoice(style, fBezug.descriptor);
        if (style == 1 ? TryMonthName() : TryDayOffsets())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryMonthName() {
    const bool numberAllowed =
        Has(fBezug.descriptor, kPhMonth) && (Has(fBezug.descriptor, kPhYear) || fBezugCode <= 32);
    for (const bool name : {true, false}) {
        if (!name && !numberAllowed)
            break;
        SetBit(fBezug.descriptor, kPhSlashOrStyle1, name);
        if (TryMonthLength())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryMonthLength() {
    const bool shortAllowed = Has(fBezug.descriptor, kPhMonth) && Has(fBezug.descriptor, kPhYear);
    for (const bool longMonth : {true, false}) {
        if (!longMonth && !shortAllowed)
            break;
        SetBit(fBezug.descriptor, kPhNoSeparatorOrStyle0, longMonth);
        if (TryDayDigits())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryDayDigits() {
    if (!Has(fBezug.descriptor, kPhDay)) {
        SetBit(fBezug.descriptor, kPhTwoDigitDayOrYearFirst, true);
        return TryDayOffsets();
    }
    for (const bool twoDigits : {true, false}) {
        SetBit(fBezug.descriptor, kPhTwoDigitDayOrYearFirst, twoDigits);
        if (TryDayOffsets())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryDayOffsets() {
    static constexpr std::array<size_t, 11> kShown{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    static constexpr std::array<size_t, 2> kHidden{1, 0};
    std::span<const size_t> indexes = kShown;
    if (!Has(fBezug.descriptor, kPhDay))
        indexes = (fBezugCode == 40 || fBezugCode == 41) ? std::span<const size_t>(kHidden).first(1)
                                                         : std::span<const size_t>(kHidden);
    for (const size_t i : indexes) {
        SetOffsets(fBezug.descriptor, kOffsets[i], MonthOffsetOf(fBezug.descriptor), YearOffsetOf(fBezug.descriptor));
        if (TryMonthOffsets())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryMonthOffsets() {
    const int32_t d = fBezug.descriptor;
    const bool moving =
        Has(d, kPhMonth) && (Has(d, kPhDay) || Has(d, kPhYear) || MonthAsName(d));
    const size_t last = moving ? 7 : 1;
    for (size_t i = 1; i <= last; ++i) {
        SetOffsets(fBezug.descriptor, DayOffsetOf(fBezug.descriptor), kOffsets[i], YearOffsetOf(fBezug.descriptor));
        if (TryYearOffsets())
            return true;
    }
    return false;
}

bool TAbgleichHelper::TryYearOffsets() {
    const size_t last = Has(fBezug.descriptor, kPhYear) && IsYearly(fBezugCode) ? 3 : 1;
    for (size_t i = 1; i <= last; ++i) {
        SetOffsets(fBezug.descriptor, DayOffsetOf(fBezug.descriptor), MonthOffsetOf(fBezug.descriptor), kOffsets[i]);
        if (OfferDateReference(fBezug))
            return true;
    }
    return false;
}

// The candidate in the first text, and the same rule in the others, each
// with its own booking date; the others only confirm.
bool TAbgleichHelper::OfferDateReference(Datumsbezug& candidate) {
    if (!SearchDateText(fBezugText, candidate, fBezugStil, fBezugDatum))
        return false;
    if (!fBezugText2.empty()) {
        Datumsbezug copy = candidate;
        if (!SearchDateText(fBezugText2, copy, fBezugStil, fBezugDatum2))
            return false;
    }
    if (!fBezugText3.empty()) {
        Datumsbezug copy = candidate;
        if (!SearchDateText(fBezugText3, copy, fBezugStil, fBezugDatum3))
            return false;
    }
    return true;
}

bool TAbgleichHelper::SearchDateText(std::string_view text, Datumsbezug& reference, int16_t style, DMYLong date) {
    std::string dateText = Comparable(DateReferenceText(reference.descriptor, date));
    if (dateText.empty())
        return false;
    if (FindBoundedText(text, reference, dateText, style))
        return true;
    if (!MonthAsName(reference.descriptor))
        return false;
    const std::string wanted = Comparable(res::GetIndString(kZweckTexte, kMonatsnameGesucht));
    if (wanted.empty())
        return false;
    const size_t at = dateText.find(wanted);
    if (at == std::string::npos)
        return false;
    dateText.replace(at, wanted.size(), Comparable(res::GetIndString(kZweckTexte, kMonatsnameErsatz)));
    return FindBoundedText(text, reference, dateText, style);
}

bool TAbgleichHelper::FindBoundedText(std::string_view text, Datumsbezug& reference, std::string_view dateText,
                                      int16_t style) {
    if (dateText.empty())
        return false;
    std::string copy(text);
    for (;;) {
        const size_t at = copy.find(dateText);
        if (at == std::string::npos || copy.size() - at < dateText.size())
            return false;
        const auto position = static_cast<int32_t>(at + 1);
        if (IsBoundedMatch(copy, reference, position, dateText, style)) {
            reference.position = static_cast<int16_t>(at);
            reference.length = static_cast<int16_t>(dateText.size());
            reference.kind = kDatumsbezugArt;
            return true;
        }
        copy.replace(at, dateText.size(), dateText.size(), '*');
    }
}

bool TAbgleichHelper::IsBoundedMatch(std::string_view text, const Datumsbezug& reference, int32_t position,
                                     std::string_view dateText, int16_t style) {
    const int32_t p = position;
    const auto length = static_cast<int32_t>(dateText.size());
    const bool day = Has(reference.descriptor, kPhDay);
    const bool month = Has(reference.descriptor, kPhMonth);

    bool before = IsSeparatorAt(text, p - 1);
    // Day, month and year run together without separators: a day or month
    // beside a date text without a day may belong to the same date.
    if (!before && style == 4 && !day) {
        if (month)
            before = IsDayAt(text, p - 2) && IsSeparatorAt(text, p - 3);
        else
            before = IsMonthAt(text, p - 2) &&
                     (IsSeparatorAt(text, p - 3) || (IsDayAt(text, p - 4) && IsSeparatorAt(text, p - 5)));
    }
    bool after = IsSeparatorAt(text, p + length);
    if (!after && style == 7 && !day) {
        const int32_t e = p + length;
        if (month)
            after = IsDayAt(text, e) && IsSeparatorAt(text, e + 2);
        else
            after = IsMonthAt(text, e) &&
                    (IsSeparatorAt(text, e + 2) || (IsDayAt(text, e + 2) && IsSeparatorAt(text, e + 4)));
    }
    return before && after;
}

bool TAbgleichHelper::IsMonthAt(std::string_view text, int32_t position) {
    const int value = TwoDigitsAt(text, position, '1');
    return value >= 1 && value <= 12;
}

bool TAbgleichHelper::IsDayAt(std::string_view text, int32_t position) {
    const int value = TwoDigitsAt(text, position, '3');
    return value >= 1 && value <= 31;
}

bool TAbgleichHelper::IsSeparatorAt(std::string_view text, int32_t position) {
    if (position < 1 || static_cast<size_t>(position) > text.size())
        return true;
    return !IsLetterOrDigit(text[static_cast<size_t>(position - 1)]);
}
