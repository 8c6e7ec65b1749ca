/*
 * Formats and parses amounts, long numbers and date ranges through five shared number formatters.
 * InitUZentavoDialogItems makes them and must run before any conversion, since the pointers are
 * null until then. Formatting divides cents by 100; parsing multiplies by 100 and rounds, so that
 * callers get whole cents. The texts with a sign or currency are composed from the plain amount
 * text and cut to 255 bytes.
 */
#include "UZentavoDialogItems.h"

#include <cmath>
#include <memory>

#include "UBetragFelder.h"
#include "UZentavoViews.h"
#include "USystemGlue.h"
#include "UWaehrung.h"

namespace {

// Made once at start-up and kept until the program ends; a pattern the
// platform refuses leaves its formatter absent.
std::unique_ptr<cf::NumberFormatter> gBetragFormatter;
std::unique_ptr<cf::NumberFormatter> gPlainBetragFormatter;
std::unique_ptr<cf::NumberFormatter> gTenDigitsFormatter;
std::unique_ptr<cf::NumberFormatter> gThirteenDigitsFormatter;
std::unique_ptr<cf::NumberFormatter> gIntegerFormatter;
bool gDialogItemsStarted = false;

constexpr std::size_t kMaxText = 255;

std::string CutText(std::string text)
{
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

// Rounding comes before the range test, so the limits apply to the rounded number. That number
// stays in the output even when the test refuses it, and a NaN fails both comparisons.
bool ReadNumberInRange(std::string_view text, const cf::NumberFormatter* formatter, double maximum,
                       double& number)
{
    if (!StringToReal(text, formatter, number))
        return false;
    number = RoundDouble(number);
    return number >= 0 && number <= maximum;
}

} // namespace

void InitUZentavoDialogItems()
{
    if (gDialogItemsStarted)
        return;
    // The flag also keeps the two initialisers at the end from running again through this
    // function.
    gDialogItemsStarted = true;
    gBetragFormatter = CreateNumberFormatter("#,###,###,##0.00");
    gPlainBetragFormatter = CreateNumberFormatter("#########0.00");
    gTenDigitsFormatter = CreateNumberFormatter("0000000000");
    gThirteenDigitsFormatter = CreateNumberFormatter("0000000000000");
    gIntegerFormatter = CreateNumberFormatter("################################0");
    InitUBetragFelder();
    InitUZentavoViews();
}

std::string CentsToPlainStr(double cents)
{
    return RealToString(gPlainBetragFormatter.get(), cents / 100);
}

std::string CentsToBetragStr(double cents)
{
    return RealToString(gBetragFormatter.get(), cents / 100);
}

std::string BetragToStr(double units)
{
    return RealToString(gBetragFormatter.get(), units);
}

std::string BetragToPlainStr(double units)
{
    return RealToString(gPlainBetragFormatter.get(), units);
}

std::string CentsToWaehrungBetragStr(WaehrungCode code, double cents)
{
    return CutText(WaehrungCodeToText(code) + ' ' + CentsToBetragStr(cents));
}

std::string CentsToSignedBetragStr(double cents)
{
    // The formatter gets the absolute value, so it writes no minus of its own: -123456 gives
    // "1.234,56-", and 0 gets a plus.
    return CutText(CentsToBetragStr(std::fabs(cents)) + (cents < 0 ? '-' : '+'));
}

std::string CentsToSignedBetragWaehrungStr(WaehrungCode code, double cents)
{
    return CutText(CentsToSignedBetragStr(cents) + ' ' + WaehrungCodeToText(code));
}

std::string NumberToStr10Digits(double number)
{
    return RealToString(gTenDigitsFormatter.get(), number);
}

std::string NumberToStr13Digits(double number)
{
    return RealToString(gThirteenDigitsFormatter.get(), number);
}

std::string NumberToIntStr(double number)
{
    return RealToString(gIntegerFormatter.get(), number);
}

bool ParseBetragWithWaehrung(std::string_view text, double& cents, bool& known, WaehrungCode& code)
{
    std::string_view rest = text.substr(0, kMaxText);
    known = false;
    // The length test guards the read of the fourth character, which must be a blank for the first
    // three to count as a currency.
    if (rest.size() > 3 && rest[3] == ' ') {
        code = TextToWaehrungCode(rest.substr(0, 3));
        // The euro and the Deutsche Mark are recognised without the list, so they also work while
        // there is none.
        if (code == kWaehrungEUR || code == kWaehrungDEM) {
            known = true;
        } else if (gWaehrungKartei != nullptr) {
            if (TWaehrung* waehrung = gWaehrungKartei->FindByCode(code)) {
                code = waehrung->GetCode();
                // FindByCode handed out a use; it is given back as soon as the code has been
                // copied.
                waehrung->Release();
                known = true;
            }
        }
        if (known)
            rest.remove_prefix(4);
    }
    double value = 0;
    if (!StringToReal(rest, gBetragFormatter.get(), value)) {
        cents = value;
        return false;
    }
    // The product need not be whole in binary: 1.15 * 100 falls just short of 115, and rounding
    // restores it. An amount beyond the limit is still left in cents when the result is false.
    cents = RoundDouble(value * 100);
    return cents >= -kMaxBetragCents && cents <= kMaxBetragCents;
}

bool StrToNumber10Digits(std::string_view text, double& number)
{
    return ReadNumberInRange(text, gTenDigitsFormatter.get(), 9999999999.0, number);
}

bool StrToNumber13Digits(std::string_view text, double& number)
{
    return ReadNumberInRange(text, gThirteenDigitsFormatter.get(), 9999999999999.0, number);
}

void StrToIntNumber(std::string_view text, double& number)
{
    double value = 0;
    number = StringToReal(text, gIntegerFormatter.get(), value) ? RoundDouble(value) : 0;
}

std::string DateRangeToStr(DMYLong start, DMYLong end)
{
    // A date holds the year above bit 15 and the month in bits 8 to 15. The open end therefore
    // counts as year 32767, which differs from the year of an ordinary start, so the start is
    // written in full.
    const int32_t startYear = start >> 16;
    const int32_t endYear = end >> 16;
    const int32_t startMonth = (start >> 8) & 0xFF;
    const int32_t endMonth = (end >> 8) & 0xFF;
    std::string pattern = "dd.";
    if (startYear != endYear)
        pattern += "MM.yyyy";
    else if (startMonth != endMonth)
        pattern += "MM.";
    const std::string endText = end == kOpenEndDate ? std::string() : DateToString(end);
    return CutText(FormatDateWithPattern(pattern, start) + " - " + endText);
}
