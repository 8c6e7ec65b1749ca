// Amounts, long numbers and date ranges as the application shows and reads
// them: always the German number format (decimal comma, full stop between
// thousands), whatever the user's locale. Amounts are doubles of cents
// (whole numbers) unless a name says units. Texts are Mac Roman, at most
// 255 characters; a formatter that could not be made gives "" and fails
// every parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UNumbers.h"
#include "UWaehrungCode.h"

// The open end of a date range.
inline constexpr DMYLong kOpenEndDate = 2147483647;
// The largest amount the amount fields take, in cents (999.999.999,99).
inline constexpr double kMaxBetragCents = 99999999999.0;

// Makes the unit's five number formatters once; later calls keep them.
void InitUZentavoDialogItems();

std::string CentsToPlainStr(double cents);  // 1234,56
std::string CentsToBetragStr(double cents); // 1.234,56 and -1.234,56
std::string BetragToStr(double units);
std::string BetragToPlainStr(double units);
// "EUR 1.234,56"; code 0 leaves a leading blank.
std::string CentsToWaehrungBetragStr(WaehrungCode code, double cents);
// The absolute amount followed by "-" when negative, "+" otherwise (NaN too).
std::string CentsToSignedBetragStr(double cents);
// "1.234,56- EUR".
std::string CentsToSignedBetragWaehrungStr(WaehrungCode code, double cents);
std::string NumberToStr10Digits(double number);
std::string NumberToStr13Digits(double number);
std::string NumberToIntStr(double number);

// An amount as typed, optionally behind a three-letter currency and a blank
// ("EUR 1.234,56"). `known` tells whether such a prefix named EUR, DEM or a
// currency of the list; only then is it removed, and only a prefix writes
// `code` (an unknown one writes its code and fails the parse). True when
// the rest reads whole as a grouped amount within +-999.999.999,99; a
// failed read leaves `cents` as the reader did (0).
bool ParseBetragWithWaehrung(std::string_view text, double& cents, bool& known, WaehrungCode& code);
// The whole text with the ten-digit (thirteen-digit) pattern, rounded, within
// 0..9999999999 (0..9999999999999); `number` is 0 after a failed read.
bool StrToNumber10Digits(std::string_view text, double& number);
bool StrToNumber13Digits(std::string_view text, double& number);
// The rounded value of the text, 0 when it does not read.
void StrToIntNumber(std::string_view text, double& number);

// "01. - 15.03.2020", "20.02. - 15.03.2020", "20.02.2020 - " (open end):
// the start shows only what differs from the end.
std::string DateRangeToStr(DMYLong start, DMYLong end);
