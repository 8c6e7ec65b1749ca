// The free operations around account entries that the rest of the program
// calls: multi-line texts cut at a width, the counter-party address block in
// its two forms, the amount in words of printed forms, the lookup of an
// entry by id, and bank-business-day arithmetic with an own account's
// lead-day window. Texts are short texts of at most 255 characters, lines
// separated by carriage returns (13); dates are DMYLong, 0 is no date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TKontoeintrag;

// The number of days that stands for "no limit".
inline constexpr int32_t kTageUnbegrenzt = 2147483647;
// String list of the amount in words: 1..19 the numbers one to nineteen,
// 20 the joiner of ones and tens, 21..28 the tens, 29 hundred, 30 thousand,
// 31 million.
inline constexpr int16_t kBetragWorteListe = 2312;

// ---- multi-line texts

// The number of lines of the text cut at the width (at least 1): a line ends
// at a carriage return standing within width + 1 characters, else after
// `width` characters exactly.
int16_t CountTextLines(int16_t width, std::string_view text);
// Line n (1-based) of the text cut that way; n = 0 gives the whole text, a
// line beyond the last an empty one.
std::string GetTextLine(int16_t n, int16_t width, std::string_view text);

// "DM" for "DEM", "EUR" for "EUR", empty for any other currency.
std::string WaehrungKurztext(WaehrungCode currency);
// The whole units of the amount (hundredths) in words between "-" markers;
// empty below 50 hundredths.
std::string BetragInWorten(double amount);

// ---- the counter-party address block
//
// Form 1: name addition, street, town, two-letter country code. Form 2, the
// older SEPA form that only the text import still reads: "SEPA", end-to-end
// reference, mandate reference, mandate date, sequence type 1..4.

std::string GetAdressZeile(std::string_view text, int16_t n);
// Replaces line n, adding empty lines in front as needed; cut to 131.
void SetAdressZeile(std::string& text, int16_t n, std::string_view line);
int16_t GetAdressForm(std::string_view text);
// To form 2 the text becomes "SEPA", to form 1 empty; nothing when the text
// has that form already.
void SetAdressForm(std::string& text, int16_t form);
std::string GetAdressZusatz(std::string_view text);
std::string GetAdressStrasse(std::string_view text);
std::string GetAdressOrt(std::string_view text);
// Line 4 of a form-1 text when it has exactly two characters.
std::string GetAdressLand(std::string_view text);
void SetAdressZusatz(std::string& text, std::string_view value);
void SetAdressStrasse(std::string& text, std::string_view value);
void SetAdressOrt(std::string& text, std::string_view value);
void SetAdressLand(std::string& text, std::string_view value);
std::string GetAltSepaReferenz(std::string_view text);
std::string GetAltMandatsreferenz(std::string_view text);
DMYLong GetAltMandatsdatum(std::string_view text);
int16_t GetAltSequenzTyp(std::string_view text);

// ---- entries by id

// The entry of the type code and id with one use for the caller: the live
// one of the entity register, else read from its file. Nil for id 0 and for
// a missing record; every other failure of the read is passed on.
TKontoeintrag* GetKontoeintragByID(uint32_t typeCode, int32_t id);

// ---- bank business days

// The date moved by the days from the old base to the new base, when all
// three are set; else the date.
DMYLong VerschiebeDatum(DMYLong date, DMYLong newBase, DMYLong oldBase);
// Bank business days after the start up to and including the end (weekdays
// less the holidays on weekdays; with closingOnly only the days the
// interbank payment system is closed); negative when the end comes first.
int32_t BankarbeitstageZwischen(bool closingOnly, DMYLong end, DMYLong start);
// Direct debits count bank business days, everything else calendar days.
int32_t TageZwischenFuerArt(int16_t kind, DMYLong end, DMYLong start);
// The date that many days before (bank business days with the flag).
DMYLong DatumVorTagen(int32_t days, bool businessDays, DMYLong date);
// The same, the date itself counted as the first day.
DMYLong DatumVorTagenEinschliesslich(int32_t days, bool businessDays, DMYLong date);
// The date that many days after; business days count the closing days only.
DMYLong DatumNachTagen(int32_t days, bool businessDays, DMYLong date);
bool IsBankArbeitstag(DMYLong date);
// The date itself when it is a bank business day, else the next one.
DMYLong NaechsterBankarbeitstag(DMYLong date);
// The order dates from which the bank executes an order on the execution
// date: both today without an account.
void GetVorlaufFenster(TEigenkonto* account, int16_t kind, int16_t state, DMYLong executionDate, int16_t orderType,
                       int16_t sequenceType, DMYLong& latestOrderDate, DMYLong& earliestOrderDate);

// ---- dialogs

class TVorlageKontoeintrag;
class TWindow;

// Asks for the booking and the value date (view 2341), with `withAmount`
// also for the amount in its currency (`signedAmount`: a negative amount
// is taken too). Positioned on `attachTo` when given. True when confirmed;
// only then are the arguments changed.
bool BuchungsDialog(DMYLong& bookingDate, DMYLong& valueDate, bool withAmount, bool signedAmount, double& amount,
                    WaehrungCode& currency, TWindow* attachTo);
// Lets the user choose one template of the kind, the given one (or else the
// first) preselected; the chosen one with one use for the caller, nil when
// cancelled.
TVorlageKontoeintrag* WaehleVorlage(TVorlageKontoeintrag* preselect, int16_t kind);
