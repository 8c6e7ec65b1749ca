/*
 * Keeps numbers, calculations, dates and times as text in edit fields, and steps number fields
 * with a pair of little arrows. In the formatted, date and time fields the text itself is the
 * value: getters parse it again and setters write a formatted text. Validation parses the text,
 * may rewrite the field in its standard form, and answers 0 or a code with a message. The
 * formatted fields share a formatter pointer and a flag that says who owns it, so the formatter
 * has to be in place before a value is shown. A press on the arrows travels from the system
 * control through TrackArrows to the field as an event, and the field then writes the new value
 * back to the arrows. Field and arrows point at each other, and whichever is freed first clears
 * the link.
 */
#include "UFormatNumber.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "UFailure.h"
#include "UTickClock.h"
#include "UViewResources.h"
#include "cf/NumberFormatter.h"
#include "resources/ResourceManager.h"
#include "ui/Controls.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TFormatNumber, TNumberText)
MA_DEFINE_CLASS(TLongintNumber, TFormatNumber)
MA_DEFINE_CLASS(TRealNumber, TFormatNumber)
MA_DEFINE_CLASS(TCalcEditText, TFormatNumber)
MA_DEFINE_CLASS(TDateText, TEditText)
MA_DEFINE_CLASS(TTimeText, TEditText)
MA_DEFINE_CLASS(TShTimeText, TEditText)
MA_DEFINE_CLASS(TZeroNumberText, TNumberText)
MA_DEFINE_CLASS(TArrowNumberText, TNumberText)
MA_DEFINE_CLASS(TStaticArrowNumberText, TArrowNumberText)
MA_DEFINE_CLASS(TLittleArrowsControl, TCtlMgr)

namespace {

// Both codes are 1, the result the validators hand back for a refused text; 0 means accepted.
constexpr int32_t kInvalidDate = 1;
constexpr int32_t kInvalidTime = 1;
// Item numbers in the kNumberFieldMessages list, which also holds the messages of the formatted
// number fields.
constexpr int16_t kDateMessage = 1;
constexpr int16_t kTimeMessage = 2;
// The arrows keep this gap to their field.
constexpr int16_t kArrowsGap = 8;

std::string FieldMessage(int16_t list, int32_t item) { return res::GetIndString(list, static_cast<int16_t>(item)); }

// The framework's validation results 1 to 5 carry their list-300 message.
int32_t WithRangeMessage(int32_t result, std::string* message) {
    // Results outside 1 to 5 pass through with the message untouched, so a caller with codes of
    // its own has to fill in the text before coming here.
    if (message && result >= 1 && result <= 5)
        *message = FieldMessage(kValidationMessages, result);
    return result;
}

// The pattern text after the number-text part, when the record has one.
std::string ReadPattern(const uint8_t* record, int32_t length, int32_t& position) {
    // A record that ends with the number-text part is valid and means no pattern; only a pattern
    // that is started but cut short raises an error.
    if (position >= length)
        return {};
    // The pattern is stored as a length byte followed by its characters. With a record of 20 bytes
    // and position 15, four bytes follow the length byte, so a count of 5 fails and a count of 4
    // just fits.
    const int32_t count = record[position];
    if (length - position - 1 < count)
        Failure(-192, 0);
    std::string pattern(reinterpret_cast<const char*>(record + position + 1), static_cast<size_t>(count));
    // The text is copied before this call, because the position must still point at the length
    // byte while it is read.
    SkipFieldsAndString(record, length, position, 0);
    return pattern;
}

// The little arrows' one action procedure: the press held on a part is
// handed to the control that owns the system control.
void LittleArrowsAction(ui::HIViewRef control, int16_t part, bool press) {
    // The cast is unchecked, so this action may only serve controls whose reference holds a
    // TLittleArrowsControl. A control without a reference is ignored.
    if (auto* arrows = static_cast<TLittleArrowsControl*>(ui::GetControlReference(control)))
        arrows->TrackArrows(part, press);
}

} // namespace

// ------------------------------------------------------------ TFormatNumber

void TFormatNumber::Free() {
    // The formatter goes first, since no field of the object is touched after the inherited Free.
    ReleaseFormatter();
    TNumberText::Free();
}

// The number-text part of the record must be read first, as it moves the position on to the
// pattern. Without a pattern the field starts with no formatter and is marked as sharing, so one
// given later through SetFormatter stays the property of its giver.
void TFormatNumber::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    fFormatter = nullptr;
    TNumberText::InitFromResource(document, superview, record, length, position);
    const std::string pattern = ReadPattern(record, length, position);
    fSharedFormatter = pattern.empty();
    if (!pattern.empty())
        SetPattern(pattern);
}

void TFormatNumber::InitFormatNumber(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                     int32_t maximum, cf::NumberFormatter* formatter, bool shared) {
    fFormatter = nullptr;
    fSharedFormatter = shared;
    InitNumberText(superview, location, size, value, minimum, maximum);
    SetFormatter(formatter);
}

void TFormatNumber::SetPattern(const std::string& pattern) {
    // The old formatter is released while the flag still describes it. Setting the flag first
    // would delete a formatter that belongs to someone else.
    ReleaseFormatter();
    fFormatter = CreateNumberFormatter(pattern).release();
    fSharedFormatter = false;
}

void TFormatNumber::SetFormatter(cf::NumberFormatter* formatter) {
    // Setting the same formatter again must do nothing, or an owned one would be deleted and then
    // kept as a dangling pointer. The flag is left as it is, so the new formatter is owned or
    // shared just as the old one was.
    if (formatter == fFormatter)
        return;
    ReleaseFormatter();
    fFormatter = formatter;
}

void TFormatNumber::ReleaseFormatter() {
    // Only an owned formatter is deleted, but the pointer is cleared either way, so a second call
    // does no harm.
    if (!fSharedFormatter)
        delete fFormatter;
    fFormatter = nullptr;
}

// The limits are whole numbers but the comparison is made in double, so with a maximum of 100 the
// value 100.5 is refused rather than cut to 100. Both limits themselves are allowed.
int32_t TFormatNumber::CheckRange(double value) {
    if (value < static_cast<double>(fMinimum))
        return kBelowMinimum;
    if (value > static_cast<double>(fMaximum))
        return kAboveMaximum;
    return 0;
}

// Codes are shifted down by 5 to get the list item: items 1 and 2 are the date and time messages,
// so a code of 8 reads item 3.
std::string TFormatNumber::GetErrorMessage(int32_t number) { return FieldMessage(kNumberFieldMessages, number - 5); }

int32_t TFormatNumber::ParseErrorNumber() { return kPatternUnreadable; }

int32_t TFormatNumber::ValidateText(const std::string& text, std::string* message) {
    int32_t result = 0;
    double value = 0;
    // An empty text, or a field without a formatter, is judged as the value 0. With limits 1 to 10
    // an empty field is therefore refused as below the minimum.
    if (!text.empty() && fFormatter) {
        if (StringToReal(text, fFormatter, value)) {
            // The readable text is brought into the formatter's form before the range is checked,
            // so the field is rewritten even when the value is then refused.
            const std::string formatted = RealToString(fFormatter, value);
            if (formatted != text)
                SetText(formatted, true);
            result = CheckRange(value);
        } else {
            result = ParseErrorNumber();
        }
    } else {
        result = CheckRange(0);
    }
    // The field's own codes are turned into their message here and leave as a plain 1, while range
    // results keep their number and take the framework's message.
    if (result >= kPatternUnreadable) {
        if (message)
            *message = GetErrorMessage(result);
        return 1;
    }
    return WithRangeMessage(result, message);
}

// ------------------------------------------------------------ TLongintNumber

void TLongintNumber::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position) {
    TFormatNumber::InitFromResource(document, superview, record, length, position);
    // Reads the text left by the inherited start and writes it back in the formatter's form.
    // Without a formatter GetValue gives 0 and SetValue writes an empty text, so the field comes
    // up blank.
    SetValue(GetValue(), false);
}

void TLongintNumber::InitLongintNumber(TView* superview, VPoint location, VPoint size, int32_t value,
                                       int32_t minimum, int32_t maximum, cf::NumberFormatter* formatter,
                                       bool shared) {
    InitFormatNumber(superview, location, size, value, minimum, maximum, formatter, shared);
    SetValue(value, false);
}

int32_t TLongintNumber::ParseErrorNumber() { return kLongintUnreadable; }

// Answers 0 for an empty or unreadable text as well as for a real zero; only ValidateText tells an
// unreadable text from a zero.
int32_t TLongintNumber::GetValue() {
    if (!fFormatter)
        return 0;
    std::string text;
    GetText(text);
    int32_t value = 0;
    if (text.empty() || !FormattedStringToInteger(text, fFormatter, value))
        return 0;
    return value;
}

void TLongintNumber::SetValue(int32_t value, bool redraw) {
    SetText(fFormatter ? IntegerToFormattedString(value, fFormatter) : std::string(), redraw);
}

// ------------------------------------------------------------ TRealNumber

void TRealNumber::InitRealNumber(TView* superview, VPoint location, VPoint size, double value, int32_t minimum,
                                 int32_t maximum, cf::NumberFormatter* formatter, bool shared) {
    // The inherited start takes whole numbers only, so it gets 0, and the real value is written
    // once the formatter is in place.
    InitFormatNumber(superview, location, size, 0, minimum, maximum, formatter, shared);
    SetRealValue(value, false);
}

int32_t TRealNumber::ParseErrorNumber() { return kRealUnreadable; }

double TRealNumber::GetRealValue() {
    std::string text;
    GetText(text);
    double value = 0;
    // An unreadable text gives 0, just like a typed zero.
    return StringToReal(text, fFormatter, value) ? value : 0;
}

void TRealNumber::SetRealValue(double value, bool redraw) { SetText(RealToString(fFormatter, value), redraw); }

// ------------------------------------------------------------ TCalcEditText

int32_t TCalcEditText::ValidateText(const std::string& text, std::string* message) {
    // Validating is also calculating: a computable text such as 2+3 is replaced in the field by
    // its result.
    return EvaluateText(text, message);
}

void TCalcEditText::SkipSpaces(const std::string& text, int32_t& position, int32_t last) {
    // Positions count from 1 and `last` is the last valid one, so the character at a position is
    // text[position - 1]. The bound is tested first, which lets the position end at last + 1.
    while (position <= last && text[static_cast<size_t>(position - 1)] == ' ')
        ++position;
}

bool TCalcEditText::ParseOperand(const std::string& text, int32_t& position, double& value, int32_t last) {
    if (position > last)
        return false;
    SkipSpaces(text, position, last);
    std::string run;
    // One sign is taken, and spaces may stand between it and the digits, so "- 5" is collected as
    // "-5". A plus is dropped because it changes nothing.
    if (position <= last && (text[static_cast<size_t>(position - 1)] == '-' ||
                             text[static_cast<size_t>(position - 1)] == '+')) {
        if (text[static_cast<size_t>(position - 1)] == '-')
            run.push_back('-');
        ++position;
        SkipSpaces(text, position, last);
    }
    const size_t signLength = run.size();
    while (position <= last) {
        const char c = text[static_cast<size_t>(position - 1)];
        // Commas and dots are both collected without judging them; StringToReal decides with the
        // field's formatter whether the run is a number.
        if (!((c >= '0' && c <= '9') || c == ',' || c == '.'))
            break;
        run.push_back(c);
        ++position;
    }
    // A sign alone, and nothing at all (the number reader takes an empty
    // text as 0), are no operand.
    if (run.size() == signLength)
        return false;
    if (!StringToReal(run, fFormatter, value))
        return false;
    // Spaces after the number are skipped so that the caller finds the operator or the percent
    // sign right at the position.
    SkipSpaces(text, position, last);
    return true;
}

// Works strictly from left to right without precedence: 2+3*4 becomes 5, then 20. The position
// must end past `last`, so a trailing operator as in "2+" finds no operand and fails. After a
// failure `value` may hold a partial result and must not be used.
bool TCalcEditText::ParseExpression(const std::string& text, int32_t& position, double& value, int32_t last) {
    if (!ParseOperand(text, position, value, last))
        return false;
    ShowIntermediate(value);
    while (position <= last) {
        const char op = text[static_cast<size_t>(position - 1)];
        ++position;
        double operand = 0;
        if (!ParseOperand(text, position, operand, last))
            return false;
        // A percent operand is taken as a share of the result so far: in 200+10% the operand
        // becomes 10 * 200 / 100 = 20 and the sum 220. A percent sign after the very first number
        // is read as an operator and refused.
        if (position <= last && text[static_cast<size_t>(position - 1)] == '%') {
            ++position;
            operand = operand * value / 100;
            SkipSpaces(text, position, last);
        }
        ShowIntermediate(operand);
        switch (op) {
        case '*': value *= operand; break;
        case '+': value += operand; break;
        case '-': value -= operand; break;
        case '/':
            // Tested beforehand, since a floating-point division by zero would give infinity or
            // NaN instead of an error.
            if (operand == 0)
                return false;
            value /= operand;
            break;
        default: return false;
        }
        ShowIntermediate(value);
    }
    return true;
}

int32_t TCalcEditText::EvaluateText(const std::string& text, std::string* message) {
    int32_t result = 0;
    double value = 0;
    if (!text.empty()) {
        const auto last = static_cast<int32_t>(text.size());
        int32_t position = 1;
        SkipSpaces(text, position, last);
        // One leading equals sign is allowed, so "=2+3" and "2+3" give the same result.
        if (position <= last && text[static_cast<size_t>(position - 1)] == '=')
            ++position;
        // An overflowing result is as little a number as a division by zero.
        const bool computed = ParseExpression(text, position, value, last) && std::isfinite(value);
        result = computed ? CheckRange(value) : kNotComputable;
    } else {
        // An empty text counts as 0. If the limits allow 0, the field is then filled with the
        // formatted zero.
        result = CheckRange(0);
    }
    if (result == 0) {
        SetRealValue(value, true);
        return 0;
    }
    // The calculator codes start their list at 3000: code 3000 reads item 1. They leave as 1, as
    // the other number fields do with their own codes.
    if (result == kNotComputable || result == kComputedOutOfRange) {
        if (message)
            *message = FieldMessage(kCalculatorMessages, result - 2999);
        return 1;
    }
    return WithRangeMessage(result, message);
}

void TCalcEditText::SetRealValue(double value, bool redraw) { SetText(RealToString(fFormatter, value), redraw); }

// Does nothing here. ParseExpression reports the first number, each further operand and each
// running result, so 200+10% reports 200, 20 and 220.
void TCalcEditText::ShowIntermediate(double) {}

// ------------------------------------------------------------ TDateText

void TDateText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    // Completion and reformatting are on from the start; a field that should keep the text as
    // typed has to switch them off after this.
    fCompleteDates = true;
    fReformat = true;
}

void TDateText::InitDateText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    InitEditText(superview, location, size, maximumLength);
    fCompleteDates = true;
    fReformat = true;
}

int32_t TDateText::ValidateText(const std::string& text, std::string* message) {
    // NormalizeText may already have rewritten the field when it answers 0; after a refusal the
    // typed text stays.
    const int32_t result = NormalizeText(text);
    if (result == kInvalidDate && message)
        *message = FieldMessage(kNumberFieldMessages, kDateMessage);
    return result;
}

DMYLong TDateText::GetDate() {
    std::string text;
    GetText(text);
    DMYLong date = kNoDate;
    // The reader may have changed `date` before it failed, so a failure answers kNoDate
    // explicitly.
    return StringToDate(text, date) ? date : kNoDate;
}

void TDateText::SetDate(DMYLong date, bool redraw) { SetText(date == kNoDate ? std::string() : DateToString(date), redraw); }

int32_t TDateText::NormalizeText(const std::string& text) {
    if (text.empty())
        return 0;
    // A leading sign means a number of days from the base date: "+7" becomes the date AddToDate
    // finds for seven days after GetBaseDate, and that date replaces the text.
    if (text[0] == '+' || text[0] == '-') {
        int32_t days = 0;
        if (!StringToLongint(text, days))
            return kInvalidDate;
        const DMYLong moved = AddToDate(days, 0, 0, GetBaseDate(), true);
        if (moved == kNoDate)
            return kInvalidDate;
        SetText(DateToString(moved), true);
        return 0;
    }
    // Replaces the text only where something differs. With reformatting off, a text that was
    // readable as typed stays as it is, and a completed one is shown with its added part.
    const auto accept = [&](const std::string& candidate, DMYLong date) {
        const std::string formatted = DateToString(date);
        if (fReformat && formatted != text)
            SetText(formatted, true);
        else if (candidate != text)
            SetText(candidate, true);
    };
    DMYLong date = kNoDate;
    if (StringToDate(text, date)) {
        accept(text, date);
        return 0;
    }
    if (fCompleteDates) {
        // CompleteDateText gives only the part to append, worked out from today and not from
        // GetBaseDate. The joined text has to read as a real date, otherwise the entry is refused.
        const std::string completion = CompleteDateText(text, Today());
        const std::string completed = text + completion;
        if (!completion.empty() && StringToDate(completed, date) && date != kNoDate) {
            accept(completed, date);
            return 0;
        }
    }
    return kInvalidDate;
}

DMYLong TDateText::GetBaseDate() { return Today(); }

void TDateText::SetToBaseDate(bool redraw) { SetDate(GetBaseDate(), redraw); }

void TDateText::SetToDateOffset(int32_t days, int32_t months, int32_t years, bool weekend, DMYLong date,
                                bool redraw) {
    // The date and weekend arguments change places between the two calls. When AddToDate answers
    // kNoDate, SetDate empties the field.
    SetDate(AddToDate(days, months, years, date, weekend), redraw);
}

// ------------------------------------------------------------ TTimeText

namespace {

// A time text with or without seconds: empty is accepted, a readable text
// is shown in the field's own form, anything else is refused.
template <class Time>
int32_t NormalizeTimeText(TEditText* field, const std::string& text, bool (*read)(std::string_view, Time&),
                          std::string (*format)(Time), Time none) {
    if (text.empty())
        return 0;
    Time time = none;
    // The reader may succeed and still give the "no time" value; that is refused too, so `none` is
    // never formatted.
    if (!read(text, time) || time == none)
        return kInvalidTime;
    if (const std::string formatted = format(time); formatted != text)
        field->SetText(formatted, true);
    return 0;
}

int32_t WithTimeMessage(int32_t result, std::string* message) {
    if (result == kInvalidTime && message)
        *message = FieldMessage(kNumberFieldMessages, kTimeMessage);
    return result;
}

// Gives `none` for an empty as well as for an unreadable text; the reader is not asked about an
// empty one.
template <class Time>
Time ReadTimeText(TEditText* field, bool (*read)(std::string_view, Time&), Time none) {
    std::string text;
    field->GetText(text);
    Time time = none;
    return text.empty() || !read(text, time) ? none : time;
}

} // namespace

void TTimeText::InitTimeText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    InitEditText(superview, location, size, maximumLength);
}

int32_t TTimeText::ValidateText(const std::string& text, std::string* message) {
    return WithTimeMessage(NormalizeText(text), message);
}

TimeLong TTimeText::GetTime() { return ReadTimeText<TimeLong>(this, &StringToTime, kNoTime); }

void TTimeText::SetTime(TimeLong time, bool redraw) { SetText(time == kNoTime ? std::string() : TimeToString(time), redraw); }

int32_t TTimeText::NormalizeText(const std::string& text) {
    return NormalizeTimeText<TimeLong>(this, text, &StringToTime, &TimeToString, kNoTime);
}

TimeLong TTimeText::GetBaseTime() { return CurrentTime(); }

void TTimeText::SetToBaseTime(bool redraw) { SetTime(GetBaseTime(), redraw); }

void TTimeText::SetToTimeOffset(int16_t seconds, int16_t minutes, int16_t hours, TimeLong time, bool redraw) {
    SetTime(AddToTime(seconds, minutes, hours, time), redraw);
}

// ------------------------------------------------------------ TShTimeText

void TShTimeText::InitShTimeText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    InitEditText(superview, location, size, maximumLength);
}

int32_t TShTimeText::ValidateText(const std::string& text, std::string* message) {
    return WithTimeMessage(NormalizeText(text), message);
}

ShortTime TShTimeText::GetShortTime() { return ReadTimeText<ShortTime>(this, &StringToShortTime, kNoShortTime); }

void TShTimeText::SetShortTime(ShortTime time, bool redraw) {
    SetText(time == kNoShortTime ? std::string() : ShortTimeToString(time), redraw);
}

int32_t TShTimeText::NormalizeText(const std::string& text) {
    return NormalizeTimeText<ShortTime>(this, text, &StringToShortTime, &ShortTimeToString, kNoShortTime);
}

void TShTimeText::SetToCurrentTime(bool redraw) {
    const TimeLong now = CurrentTime();
    // The long time holds hours from bit 16 up, minutes in bits 8 to 15 and seconds below; the
    // short form is hours * 256 + minutes. 14:05:30 is 0x0E051E and becomes 14 * 256 + 5 = 3589,
    // dropping the seconds.
    SetShortTime(static_cast<ShortTime>((now >> 16) * 256 + ((now >> 8) & 0xFF)), redraw);
}

// ------------------------------------------------------------ TZeroNumberText

void TZeroNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TNumberText::InitFromResource(document, superview, record, length, position);
    // The inherited start would leave a zero standing as a digit; this class shows zero as an
    // empty field.
    if (TNumberText::GetValue() == 0)
        SetText("", false);
}

void TZeroNumberText::InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value,
                                     int32_t minimum, int32_t maximum) {
    TNumberText::InitNumberText(superview, location, size, value, minimum, maximum);
    if (value == 0)
        SetText("", false);
}

void TZeroNumberText::SetValue(int32_t value, bool redraw) {
    // The limits are applied before the test for zero: with limits 0 to 99, -3 becomes 0 and shows
    // as empty, and 150 shows as 99. With a minimum of 5, setting 0 shows 5.
    const int32_t clamped = std::max(fMinimum, std::min(value, fMaximum));
    SetText(clamped == 0 ? std::string() : std::to_string(clamped), redraw);
}

int32_t TZeroNumberText::ValidateText(const std::string& text, std::string* message) {
    // Empty stands for zero and is accepted without a range check, even where the limits exclude
    // 0.
    return text.empty() ? 0 : TNumberText::ValidateText(text, message);
}

// ------------------------------------------------------------ TArrowNumberText

void TArrowNumberText::Free() {
    if (fArrows) {
        TLittleArrowsControl* arrows = fArrows;
        // Both links are cut before the arrows are freed, so their Free finds no field to write
        // back to.
        fArrows = nullptr;
        arrows->fNumberText = nullptr;
        arrows->Free();
    }
    TNumberText::Free();
}

void TArrowNumberText::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (eventNumber == kArrowUpEvent)
        Increment();
    else if (eventNumber == kArrowDownEvent)
        Decrement();
    // The event is passed on after the step, so the inherited handling sees the arrow events too.
    TNumberText::DoEvent(source, eventNumber);
}

void TArrowNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    // Cleared before the inherited start, so that a call to SetViewEnabled or SetDimmed during it
    // finds no arrows instead of a stray pointer.
    fArrows = nullptr;
    TNumberText::InitFromResource(document, superview, record, length, position);
    CreateArrows();
}

void TArrowNumberText::InitArrowNumberText(TView* superview, VPoint location, VPoint size, int32_t value,
                                           int32_t minimum, int32_t maximum) {
    fArrows = nullptr;
    InitNumberText(superview, location, size, value, minimum, maximum);
    CreateArrows();
}

void TArrowNumberText::SetViewEnabled(bool enabled, bool redraw) {
    TNumberText::SetViewEnabled(enabled, redraw);
    if (fArrows)
        fArrows->SetViewEnabled(enabled, redraw);
}

void TArrowNumberText::SetDimmed(bool state, bool redraw) {
    TNumberText::SetDimmed(state, redraw);
    if (fArrows)
        fArrows->SetDimmed(state, redraw);
}

void TArrowNumberText::StepTo(int64_t value) {
    // The value setter clamps to the field's limits.
    SetValue(static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max())),
             true);
    // The value is read back from the field, because the setter may have clamped it; the arrows
    // then hold what the field shows.
    if (fArrows)
        fArrows->Set32BitValue(GetValue(), true);
    SelectContents();
}

// The sum is made in 64 bits: at 2147483647 a step up gives 2147483648, which StepTo brings back
// to 2147483647 instead of wrapping to a negative number.
void TArrowNumberText::Increment() { StepTo(int64_t{GetValue()} + 1); }

void TArrowNumberText::Decrement() { StepTo(int64_t{GetValue()} - 1); }

void TArrowNumberText::CreateArrows() {
    // The arrows are a neighbour of the field in the same superview, so a field without one gets
    // none, and the other methods test fArrows for that reason.
    if (!fSuperView)
        return;
    auto* arrows = new TLittleArrowsControl();
    FailNil(arrows);
    // Centred on the field's height and placed to its right: a field at h 20 with width 50 puts
    // the arrows at 20 + 50 + 8 = 78. For a field lower than the arrows the vertical offset is
    // negative and they begin above it.
    const VPoint location{static_cast<int32_t>(fLocation.v + (fSize.v - kLittleArrowsSize) / 2),
                          static_cast<int32_t>(fLocation.h + fSize.h + kArrowsGap)};
    try {
        arrows->InitLittleArrows(fSuperView, location, this, VPoint{kLittleArrowsSize, kLittleArrowsSize});
    } catch (...) {
        // fArrows is not set yet, so the field never holds the arrows freed here.
        arrows->Free();
        throw;
    }
    fArrows = arrows;
    // The arrows take over the field's present state, as changes made before they existed did not
    // reach them.
    arrows->Show(IsShown(), false);
    arrows->SetViewEnabled(IsViewEnabled(), false);
    arrows->SetDimmed(IsDimmed(), false);
}

// ------------------------------------------------------------ TStaticArrowNumberText

void TStaticArrowNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TArrowNumberText::InitFromResource(document, superview, record, length, position);
    // Repeated now that the arrows exist: they receive the state the field has at this point,
    // while the text itself is switched off.
    SetViewEnabled(IsViewEnabled(), false);
    ClearBackgroundColor();
}

void TStaticArrowNumberText::SetViewEnabled(bool enabled, bool redraw) {
    // Calls TNumberText directly, since TArrowNumberText would hand the same false to the arrows.
    // The text can thus never be edited, and the arrows alone follow `enabled`.
    TNumberText::SetViewEnabled(false, redraw);
    if (fArrows)
        fArrows->SetViewEnabled(enabled, redraw);
}

// ------------------------------------------------------------ TLittleArrowsControl

void TLittleArrowsControl::Free() {
    // A superview frees its subviews last first: the arrows may go before
    // the field that holds them.
    if (auto* field = dynamic_cast<TArrowNumberText*>(fNumberText); field && field->fArrows == this)
        field->fArrows = nullptr;
    fNumberText = nullptr;
    TCtlMgr::Free();
}

void TLittleArrowsControl::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                            int32_t length, int32_t& position) {
    // Arrows from a resource start without a field and with the range 0 to 0; their presses send
    // nothing until fNumberText is set.
    fNumberText = nullptr;
    fLastStep = 0;
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    CreateControl(GetInsetFrameRect(), "", 0, 0, 0, ui::kControlKindLittleArrows);
}

void TLittleArrowsControl::InitLittleArrows(TView* superview, VPoint location, TNumberText* numberText, VPoint size) {
    fNumberText = numberText;
    fLastStep = 0;
    fControl = nullptr;
    fKeyHandlerInstalled = false;
    fFocusByKeyboard = false;
    InitControl(superview, location, size, kSizeFixed, kSizeFixed);
    // The control starts with the field's value and limits, so these must be set before the arrows
    // are made. Without a field all three are 0.
    const int32_t value = numberText ? numberText->GetValue() : 0;
    const int32_t minimum = numberText ? numberText->fMinimum : 0;
    const int32_t maximum = numberText ? numberText->fMaximum : 0;
    CreateControl(GetInsetFrameRect(), "", value, minimum, maximum, ui::kControlKindLittleArrows);
}

void TLittleArrowsControl::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string&, bool&,
                                            int32_t& value, int32_t& minimum, int32_t& maximum, int16_t&) {
    // The action procedure is shared by all little arrows, and the static makes the first control
    // install it once for the whole run.
    static const bool actionInstalled = [] {
        ui::SetLittleArrowsAction(&LittleArrowsAction);
        return true;
    }();
    (void)actionInstalled;
    ui::HIViewRef control = nullptr;
    const ui::OSStatus status = ui::CreateLittleArrowsControl(
        window, cg::Rect{{bounds.origin.x, bounds.origin.y}, {bounds.size.width, bounds.size.height}}, value,
        minimum, maximum, control);
    // An error leaves the method here, so fControl is set only to a control that was really made.
    FailOSErr(status);
    fControl = control;
}

void TLittleArrowsControl::TrackArrows(int16_t part, bool press) {
    if (part != ui::kControlUpButtonPart && part != ui::kControlDownButtonPart)
        return;
    const uint32_t now = ToolkitTicks();
    // A new press steps at once; while it is held, a step needs more than kArrowRepeatTicks since
    // the last one. The unsigned difference stays right when the tick counter wraps: from
    // 0xFFFFFFFE to 3 it is 5.
    if (!press && now - fLastStep <= kArrowRepeatTicks)
        return;
    fLastStep = now;
    if (fNumberText)
        fNumberText->DoEvent(this, part == ui::kControlUpButtonPart ? kArrowUpEvent : kArrowDownEvent);
}

// ------------------------------------------------------------ unit start

void InitUFormatNumber() {
    // Each class defined with MA_DEFINE_CLASS at the top is registered here; a new class belongs
    // in both places.
    RegisterClassName(TFormatNumber::ClassRef());
    RegisterClassName(TLongintNumber::ClassRef());
    RegisterClassName(TRealNumber::ClassRef());
    RegisterClassName(TCalcEditText::ClassRef());
    RegisterClassName(TDateText::ClassRef());
    RegisterClassName(TTimeText::ClassRef());
    RegisterClassName(TShTimeText::ClassRef());
    RegisterClassName(TZeroNumberText::ClassRef());
    RegisterClassName(TArrowNumberText::ClassRef());
    RegisterClassName(TStaticArrowNumberText::ClassRef());
    RegisterClassName(TLittleArrowsControl::ClassRef());
}
