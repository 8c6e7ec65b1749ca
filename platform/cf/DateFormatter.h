// Date and time texts by pattern ("dd.MM.yyyy", "HH:mm" ...) in the German
// locale at GMT+0, the form every user-visible date takes. Two-digit years
// read as 1980 to 2079. Parsing takes one-digit days and months but no day
// or month that does not exist, nor text left over after the pattern. A
// formatter serves one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cf {

class DateFormatter {
public:
    // nullptr when the pattern is refused or the calendar cannot be made.
    static std::unique_ptr<DateFormatter> Create(std::u16string_view pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The absolute time (seconds since 2001-01-01 0:00 GMT) as text; empty
    // when it cannot be formatted.
    std::u16string Format(double absoluteTime) const;
    // The whole text read as an absolute time; false (and `absoluteTime`
    // untouched) when it does not match the pattern from start to end.
    bool Parse(std::u16string_view text, double& absoluteTime) const;

private:
    struct Impl;
    explicit DateFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> fImpl;
};

} // namespace cf
