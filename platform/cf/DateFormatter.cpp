#include "cf/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "cf/Calendar.h"

namespace cf {

namespace {

// ICU counts milliseconds since 1970; ours are seconds since 2001.
constexpr double kReferenceMillis = 978307200000.0;
// The earliest instant ICU's calendar takes: as the change to the Gregorian
// calendar it makes the calendar Gregorian throughout, as our arithmetic is.
constexpr UDate kProlepticChange = -184303902528000000.0;

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
    // The strict calendar parsing reads into, made once: a formatter is used
    // on one thread at a time, as ICU's own formats are.
    std::unique_ptr<icu::Calendar> strictCalendar;
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}
DateFormatter::~DateFormatter() = default;

std::unique_ptr<DateFormatter> DateFormatter::Create(std::u16string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale german("de", "DE");
    const icu::UnicodeString icuPattern(pattern.data(), static_cast<int32_t>(pattern.size()));
    auto format = std::make_unique<icu::SimpleDateFormat>(icuPattern, german, status);
    if (U_FAILURE(status))
        return nullptr;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), german, status);
    if (U_FAILURE(status))
        return nullptr;
    calendar->setGregorianChange(kProlepticChange, status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptCalendar(calendar.release());
    // People type 1.2.24 for 01.02.2024, which only the lenient reading
    // takes; Parse reads into a strict calendar so that 31.02. is refused
    // rather than rolled into March.
    format->setLenient(true);
    // 1980-01-01 0:00 GMT: two-digit years run from 1980 to 2079.
    format->set2DigitYearStart(AbsoluteTimeOfDate({1980, 1, 1}) * 1000.0 + kReferenceMillis, status);
    if (U_FAILURE(status))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->strictCalendar.reset(format->getCalendar()->clone());
    if (!impl->strictCalendar)
        return nullptr;
    impl->strictCalendar->setLenient(false);
    impl->format = std::move(format);
    return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(impl)));
}

std::u16string DateFormatter::Format(double absoluteTime) const
{
    icu::UnicodeString text;
    fImpl->format->format(absoluteTime * 1000.0 + kReferenceMillis, text);
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

bool DateFormatter::Parse(std::u16string_view text, double& absoluteTime) const
{
    const icu::UnicodeString icuText(text.data(), static_cast<int32_t>(text.size()));
    icu::Calendar* calendar = fImpl->strictCalendar.get();
    calendar->clear();
    icu::ParsePosition position(0);
    fImpl->format->parse(icuText, *calendar, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != icuText.length())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const UDate parsed = calendar->getTime(status);
    if (U_FAILURE(status))
        return false;
    absoluteTime = (parsed - kReferenceMillis) / 1000.0;
    return true;
}

} // namespace cf
