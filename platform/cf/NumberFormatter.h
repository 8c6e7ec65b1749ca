// Number formatting by locale and format pattern, for the few places where
// the kernel shows an amount to the user. Patterns are the usual decimal
// patterns: an optional negative subpattern after ';', literal prefix and
// suffix (quote with '...'), '#' and '0' digits, ',' grouping and '.' for
// the decimal point, e.g. "#,##0.00 ;#,##0.00-".
//
// Only the locales the program ships texts for are known: "de_DE" (and
// "de_*"), "en_*" and "C"; any other identifier formats like "C". The
// output does not depend on the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cf {

class NumberFormatter {
public:
    // The locale's separators and the pattern "#,##0.###" until SetFormat.
    explicit NumberFormatter(std::string_view localeIdentifier);

    // False (the previous pattern stays) when the pattern has no digit, more
    // than one decimal point in a subpattern, or an unterminated quote.
    bool SetFormat(std::u16string_view pattern);

    // The value rounded half-even on its exact binary value to the pattern's
    // fraction digits. A negative value (the sign of -0.0 and of values that
    // round to zero included) takes the negative subpattern, or '-' before
    // the positive one when there is none. NaN gives "NaN", infinities "∞"
    // within prefix and suffix.
    std::u16string Format(double value) const;

    // Reads a number from the start of `text`, leniently as people type
    // one: an optional sign ('-' or '+', or the pattern's negative or
    // positive prefix), digits with the grouping separator anywhere among
    // them, then the decimal separator with optional digits, then the
    // matching suffix when it is there. Answers the characters read, 0 when
    // no digit was found (and `value` untouched).
    std::size_t Parse(std::u16string_view text, double& value) const;

    char16_t DecimalSeparator() const { return fDecimal; }
    char16_t GroupingSeparator() const { return fGrouping; }

private:
    struct Affixed {
        std::u16string prefix;
        std::u16string suffix;
    };

    char16_t fDecimal = u'.';
    char16_t fGrouping = u',';
    Affixed fPositive;
    Affixed fNegative;
    bool fHasNegative = false;
    int fMinInteger = 1;
    int fMinFraction = 0;
    int fMaxFraction = 3;
    int fGroupSize = 3; // 0: no grouping
};

} // namespace cf
