/*
 * Turns a double into text and text back into a double by a decimal pattern. SetFormat boils the
 * pattern down to digit counts, one group size and a prefix and suffix for each sign; Format and
 * Parse only read those fields, which hold usable defaults from construction on. The digits
 * themselves go through to_chars and from_chars as plain ASCII with '.', and the locale's
 * separators and the affixes are added or taken off around that.
 */
#include "cf/NumberFormatter.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace cf {

namespace {

// One side of the ';' in a pattern. The number part is kept raw, commas included, because
// SetFormat derives the group size from their position.
struct SubPattern {
    std::u16string prefix;
    std::u16string suffix;
    std::u16string number; // the '#', '0', ',' and '.' characters
};

bool IsNumberChar(char16_t c)
{
    return c == u'#' || c == u'0' || c == u',' || c == u'.';
}

// Splits one subpattern into prefix, number part and suffix; quoted text is
// literal and '' is a quote. std::nullopt for an unterminated quote.
std::optional<SubPattern> SplitSubPattern(std::u16string_view text)
{
    SubPattern out;
    // The part only moves forward. Once the suffix has begun, digits and separators are literal
    // too, so "#,##0.00 ;" without its ';' gives the number "#,##0.00" and the suffix " ".
    int part = 0; // 0 prefix, 1 number, 2 suffix
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\'') {
            // The doubled quote is tested first, since it would otherwise read as an empty quoted
            // run and add nothing.
            if (i + 1 < text.size() && text[i + 1] == u'\'') {
                (part == 0 ? out.prefix : out.suffix) += u'\'';
                part = part == 1 ? 2 : part;
                ++i;
                continue;
            }
            const std::size_t end = text.find(u'\'', i + 1);
            if (end == std::u16string_view::npos)
                return std::nullopt;
            if (part == 1)
                part = 2;
            (part == 0 ? out.prefix : out.suffix) += text.substr(i + 1, end - i - 1);
            // The loop's own step then passes the closing quote.
            i = end;
            continue;
        }
        if (IsNumberChar(c) && part < 2) {
            part = 1;
            out.number += c;
            continue;
        }
        if (part == 1)
            part = 2;
        (part == 0 ? out.prefix : out.suffix) += c;
    }
    return out;
}

} // namespace

// Only the first two characters count, so "de", "de_DE" and "de_AT" all swap the separators. The
// negative prefix is set here so that negative values carry a sign before the first SetFormat.
NumberFormatter::NumberFormatter(std::string_view localeIdentifier)
{
    if (localeIdentifier.substr(0, 2) == "de") {
        fDecimal = u',';
        fGrouping = u'.';
    }
    fNegative.prefix = u"-";
}

// Everything is checked and computed in locals first and the fields are assigned at the end, which
// is what leaves the previous pattern whole on a false return. New checks belong before the first
// assignment.
bool NumberFormatter::SetFormat(std::u16string_view pattern)
{
    const std::size_t semicolon = pattern.find(u';');
    const auto positive = SplitSubPattern(pattern.substr(0, semicolon));
    if (!positive)
        return false;
    std::optional<SubPattern> negative;
    if (semicolon != std::u16string_view::npos) {
        negative = SplitSubPattern(pattern.substr(semicolon + 1));
        if (!negative)
            return false;
    }

    // The digit counts and the grouping come from the positive subpattern alone; a negative one
    // contributes just its prefix and suffix.
    const std::u16string& number = positive->number;
    const std::size_t point = number.find(u'.');
    if (point != std::u16string::npos && number.find(u'.', point + 1) != std::u16string::npos)
        return false;
    const std::u16string integer = number.substr(0, point);
    const std::u16string fraction = point == std::u16string::npos ? std::u16string() : number.substr(point + 1);
    // For "#,##0.00" this counts 4 integer digits, at least 1 of them shown, and 2 fraction
    // digits, both always shown.
    int minInteger = 0, digits = 0, minFraction = 0, maxFraction = 0;
    for (const char16_t c : integer) {
        digits += c != u',' ? 1 : 0;
        minInteger += c == u'0' ? 1 : 0;
    }
    for (const char16_t c : fraction) {
        maxFraction += c != u',' ? 1 : 0;
        minFraction += c == u'0' ? 1 : 0;
    }
    if (digits + maxFraction == 0)
        return false;
    // The group size is the distance from the last comma to the end of the integer part: in
    // "#,##0" the comma is at 1 of 5 characters, so 5 - 1 - 1 = 3. Earlier commas have no effect.
    const std::size_t lastComma = integer.rfind(u',');
    fGroupSize = lastComma == std::u16string::npos ? 0 : static_cast<int>(integer.size() - lastComma - 1);
    fMinInteger = minInteger;
    fMinFraction = minFraction;
    fMaxFraction = maxFraction;
    fPositive = {positive->prefix, positive->suffix};
    fHasNegative = negative.has_value();
    fNegative = fHasNegative ? Affixed{negative->prefix, negative->suffix}
                             : Affixed{u"-" + positive->prefix, positive->suffix};
    return true;
}

// Works on the magnitude; the sign shows solely through the choice of prefix and suffix.
std::u16string NumberFormatter::Format(double value) const
{
    if (std::isnan(value))
        return u"NaN";
    // signbit and not a comparison with zero, which would give -0.0 the positive affixes.
    const Affixed& affixes = std::signbit(value) ? fNegative : fPositive;
    const double magnitude = std::fabs(value);
    std::u16string body;
    if (std::isinf(magnitude)) {
        body = u"\u221E";
    } else {
        // Exactly rounded, independent of the process locale.
        // Room for the 309 integer digits of the largest double and every
        // fraction digit the pattern asks for.
        std::vector<char> digits(static_cast<std::size_t>(320 + fMaxFraction));
        // This writes exactly fMaxFraction fraction digits, trailing zeros included: 1234.5 with
        // three of them is "1234.500".
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                           std::chars_format::fixed, fMaxFraction);
        const std::string text(digits.data(), written.ec == std::errc() ? written.ptr : digits.data());
        const std::size_t point = text.find('.');
        std::string integer = text.substr(0, point);
        std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
        // Zeros go only down to the pattern's minimum: "500" becomes "5" under ".###" and "50"
        // under ".00#".
        while (static_cast<int>(fraction.size()) > fMinFraction && !fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        // A pattern with no '0' before the point shows no lone zero: 0.5 under "#.##" is ".5".
        if (integer == "0" && fMinInteger == 0)
            integer.clear();
        while (static_cast<int>(integer.size()) < fMinInteger)
            integer.insert(0, 1, '0');
        for (std::size_t i = 0; i < integer.size(); ++i) {
            // Digits still to come, this one included. In "1234567" a separator goes before the
            // digits where 6 and 3 are left; the test of i keeps "123" from starting with one.
            const std::size_t left = integer.size() - i;
            if (i > 0 && fGroupSize > 0 && left % static_cast<std::size_t>(fGroupSize) == 0)
                body += fGrouping;
            body += static_cast<char16_t>(integer[i]);
        }
        if (!fraction.empty()) {
            body += fDecimal;
            for (const char c : fraction)
                body += static_cast<char16_t>(c);
        }
    }
    return affixes.prefix + body + affixes.suffix;
}

// Gathers the digits into an ASCII number for from_chars. `at` is the reading position, while
// `end` marks what is accepted so far and becomes the answer.
std::size_t NumberFormatter::Parse(std::u16string_view text, double& value) const
{
    std::size_t at = 0;
    bool negative = false;
    const auto starts = [&](const std::u16string& affix) {
        // An empty affix never matches. If it did, an empty positive prefix would win at once and
        // a typed '-' or '+' would not be looked at.
        return !affix.empty() && text.substr(at, affix.size()) == affix;
    };
    // The longer prefix first: "-" + positive prefix is the default negative one.
    const bool negativeFirst = fNegative.prefix.size() >= fPositive.prefix.size();
    if (negativeFirst && starts(fNegative.prefix)) {
        negative = true;
        at += fNegative.prefix.size();
    } else if (starts(fPositive.prefix)) {
        at += fPositive.prefix.size();
    } else if (starts(fNegative.prefix)) {
        negative = true;
        at += fNegative.prefix.size();
    } else if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }

    std::string number;
    std::size_t end = 0; // just after the last character that belongs to the number
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c >= u'0' && c <= u'9') {
            number += static_cast<char>(c);
            end = at + 1;
        } else if (c == fGrouping && fGrouping != fDecimal && !number.empty()) {
            continue; // a separator read only when a digit follows
        } else {
            break;
        }
    }
    if (number.empty())
        return 0;
    // Goes back over grouping separators that no digit followed, so "5, " answers 1 and leaves the
    // comma to the caller.
    at = end;
    // With German separators "1.234,5" arrives here as "1234" and leaves as "1234.5", 7 characters
    // read.
    if (at < text.size() && text[at] == fDecimal) {
        number += '.';
        for (++at; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
            number += static_cast<char>(text[at]);
        end = at;
    }
    const auto endsWith = [&](const std::u16string& suffix) {
        return !suffix.empty() && text.substr(end, suffix.size()) == suffix;
    };
    // Where the prefixes do not tell the signs apart ("#,##0.00 ;#,##0.00-"),
    // the suffix does.
    if (!negative && fNegative.prefix == fPositive.prefix && endsWith(fNegative.suffix) &&
        fNegative.suffix.size() >= fPositive.suffix.size())
        negative = true;
    // With the pattern above, "5.00-" has no sign in front; its suffix makes it negative, and the
    // answer is 5 characters with the '-' included.
    const Affixed& affixes = negative ? fNegative : fPositive;
    if (endsWith(affixes.suffix))
        end += affixes.suffix.size();

    double magnitude = 0;
    // from_chars reads independent of the process locale.
    const auto read = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    // Digits beyond the range of a double end here, with `value` still untouched.
    if (read.ec != std::errc())
        return 0;
    value = negative ? -magnitude : magnitude;
    return end;
}

} // namespace cf
