/*
 * Helpers for account entries: texts wrapped at a width, the address block, amounts in words, the
 * fetch of an entry by id, and dates counted in bank business days. Line counting and line
 * fetching share one cutter, SchneideZeile, so they agree on the breaks. The named address
 * accessors ask GetAdressForm first, because the first line decides what the others mean. Day
 * counts rest on WerktageBis, from which BankarbeitstageZwischen takes the holidays; the date
 * searches step day by day until that count fits, and GetVorlaufFenster joins two of them into a
 * window.
 */
#include "UKontoeintragServices.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "UBankHolidays.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "resources/ResourceManager.h"

namespace {

constexpr char kZeilenende = '\r';
constexpr size_t kAdresseMax = 131;

// Cuts the first line off the remaining text (see CountTextLines).
std::string SchneideZeile(std::string_view& rest, size_t width) {
    // The test is p <= width, not <, so that a return right behind a full line goes with it. With
    // width 5, "Hallo\rX" gives "Hallo" and then "X"; a smaller bound would put an empty line
    // between them.
    const size_t p = rest.find(kZeilenende);
    if (p != std::string_view::npos && p <= width) {
        std::string line(rest.substr(0, p));
        rest.remove_prefix(p + 1);
        return line;
    }
    const size_t n = std::min(width, rest.size());
    std::string line(rest.substr(0, n));
    rest.remove_prefix(n);
    return line;
}

// At least 1: a width of 0 would make SchneideZeile remove nothing and CountTextLines loop
// forever, and a negative one would turn into a huge size_t.
size_t ZeilenBreite(int16_t width) { return static_cast<size_t>(std::max<int16_t>(width, 1)); }

// The word list read in one pass: every resource lookup walks the open
// files, and an amount needs up to eight words.
using BetragWorte = std::array<std::string, 32>;

BetragWorte LiesBetragWorte() {
    // Without the list, or where it ends early, the words stay empty. Word 0 is never filled, so
    // the indices match the 1-based items.
    BetragWorte words;
    res::Handle list = res::GetResource(res::MakeResType("STR#"), kBetragWorteListe);
    if (!list)
        return words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*list);
    const auto size = static_cast<size_t>(mm::GetHandleSize(list));
    // A count, then length-prefixed texts one after the other.
    size_t at = 2;
    for (size_t item = 1; item < words.size() && at < size && bytes[at] + at + 1 <= size; ++item) {
        words[item].assign(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]);
        at += 1 + bytes[at];
    }
    return words;
}

// The words of 1..999.
std::string WorteUnterTausend(const BetragWorte& word, int64_t value) {
    // Ones stand before the tens, as in German: 345 joins words 3, 29, 5, 20 and 23, the last from
    // tens 4 + 19.
    std::string text;
    const auto hundreds = static_cast<size_t>(value / 100);
    const auto rest = static_cast<size_t>(value % 100);
    if (hundreds > 0)
        text += word[hundreds] + word[29];
    if (rest >= 1 && rest <= 19) {
        text += word[rest];
    } else if (rest >= 20) {
        const size_t ones = rest % 10;
        const size_t tens = rest / 10;
        if (ones > 0)
            text += word[ones] + word[20];
        text += word[tens + 19];
    }
    return text;
}

// Weekdays from a fixed Monday up to and including the date.
int64_t WerktageBis(DMYLong date) {
    constexpr DMYLong kMontag = MakeDMYLong(2001, 1, 1);
    const int64_t days = DaysBetween(kMontag, date);
    // Rounds down for dates before the Monday too, where plain division would round towards zero.
    // The Sunday before has days = -1, hence weeks = -1, inWeek = 6 and the result -5 + 5 = 0; the
    // Monday itself gives 1.
    const int64_t weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
    const int64_t inWeek = days - weeks * 7; // 0 Monday .. 6 Sunday
    return weeks * 5 + std::min<int64_t>(inWeek + 1, 5);
}

// Weekdays after the start up to and including the end, negative when the
// end comes first.
int32_t WochentageZwischen(DMYLong end, DMYLong start) {
    return static_cast<int32_t>(WerktageBis(end) - WerktageBis(start));
}

int32_t TageOderGrenze(int32_t days, int32_t unlimited) {
    // The limit is tested before the clamp, so that the callers step back or forward by a finite
    // number. Negative numbers, -kTageUnbegrenzt among them, become 0.
    if (days == kTageUnbegrenzt)
        return unlimited;
    return std::max(days, 0);
}

DMYLong EinTag(DMYLong date, int32_t step) { return AddToDate(step, 0, 0, date, false); }

} // namespace

// ---- multi-line texts

int16_t CountTextLines(int16_t width, std::string_view text) {
    const size_t w = ZeilenBreite(width);
    int16_t count = 0;
    while (!text.empty()) {
        SchneideZeile(text, w);
        ++count;
    }
    return count;
}

std::string GetTextLine(int16_t n, int16_t width, std::string_view text) {
    if (n == 0)
        return std::string(text);
    const size_t w = ZeilenBreite(width);
    for (int16_t i = 1; i < n && !text.empty(); ++i)
        SchneideZeile(text, w);
    return SchneideZeile(text, w);
}

std::string WaehrungKurztext(WaehrungCode currency) {
    if (currency == kWaehrungDEM)
        return "DM";
    if (currency == kWaehrungEUR)
        return "EUR";
    return {};
}

std::string BetragInWorten(double amount) {
    // Taking off 50 before the rounding makes llround cut the hundredths: 199 gives 1.49 and so 1,
    // 200 gives 1.5 and so 2. Amounts below 100 come out under 0.5 and get no words.
    const double units = (amount - 50.0) / 100.0;
    // NaN makes both comparisons false, so only isfinite keeps it away from llround.
    if (!std::isfinite(units) || units < 0.5 || units >= 1e9)
        return {};
    const int64_t u = std::llround(units);
    const int64_t millions = u / 1000000;
    const int64_t thousands = u % 1000000 / 1000;
    const int64_t rest = u % 1000;
    const BetragWorte words = LiesBetragWorte();
    std::string text;
    if (millions > 0)
        text += WorteUnterTausend(words, millions) + words[31];
    if (thousands > 0)
        text += WorteUnterTausend(words, thousands) + words[30];
    if (rest > 0)
        text += WorteUnterTausend(words, rest);
    // Empty here means that the word list gave nothing; without this test the result would be
    // "--".
    if (text.empty())
        return {};
    return ("-" + text + "-").substr(0, 255);
}

// ---- the address block

std::string GetAdressZeile(std::string_view text, int16_t n) {
    for (int16_t i = 1; i < n; ++i) {
        const size_t p = text.find(kZeilenende);
        text = p == std::string_view::npos ? std::string_view() : text.substr(p + 1);
    }
    return std::string(text.substr(0, text.find(kZeilenende)));
}

void SetAdressZeile(std::string& text, int16_t n, std::string_view line) {
    std::string_view rest = text;
    std::string result;
    for (int16_t i = 1; i < n; ++i) {
        const size_t p = rest.find(kZeilenende);
        if (p == std::string_view::npos) {
            result.append(rest);
            result += kZeilenende;
            rest = {};
        } else {
            result.append(rest.substr(0, p + 1));
            rest.remove_prefix(p + 1);
        }
    }
    result.append(line);
    const size_t p = rest.find(kZeilenende);
    if (p != std::string_view::npos)
        result.append(rest.substr(p));
    text = result.substr(0, kAdresseMax);
}

int16_t GetAdressForm(std::string_view text) { return GetAdressZeile(text, 1) == "SEPA" ? 2 : 1; }

void SetAdressForm(std::string& text, int16_t form) {
    // A change of form drops all lines, since they mean different things in the two forms. A form
    // other than 1 and 2 changes nothing.
    if (GetAdressForm(text) == form)
        return;
    if (form == 2)
        text = "SEPA";
    else if (form == 1)
        text.clear();
}

namespace {

std::string Form1Zeile(std::string_view text, int16_t n) {
    return GetAdressForm(text) == 1 ? GetAdressZeile(text, n) : std::string();
}

std::string Form2Zeile(std::string_view text, int16_t n) {
    return GetAdressForm(text) == 2 ? GetAdressZeile(text, n) : std::string();
}

void SetzeForm1Zeile(std::string& text, int16_t n, std::string_view value) {
    // Has to come first: it empties a form-2 text, so that no old reference ends up as a street or
    // town.
    SetAdressForm(text, 1);
    SetAdressZeile(text, n, value);
}

} // namespace

std::string GetAdressZusatz(std::string_view text) { return Form1Zeile(text, 1); }
std::string GetAdressStrasse(std::string_view text) { return Form1Zeile(text, 2); }
std::string GetAdressOrt(std::string_view text) { return Form1Zeile(text, 3); }

std::string GetAdressLand(std::string_view text) {
    std::string land = Form1Zeile(text, 4);
    return land.size() == 2 ? land : std::string();
}

void SetAdressZusatz(std::string& text, std::string_view value) { SetzeForm1Zeile(text, 1, value); }
void SetAdressStrasse(std::string& text, std::string_view value) { SetzeForm1Zeile(text, 2, value); }
void SetAdressOrt(std::string& text, std::string_view value) { SetzeForm1Zeile(text, 3, value); }
void SetAdressLand(std::string& text, std::string_view value) { SetzeForm1Zeile(text, 4, value); }

std::string GetAltSepaReferenz(std::string_view text) { return Form2Zeile(text, 2); }
std::string GetAltMandatsreferenz(std::string_view text) { return Form2Zeile(text, 3); }

DMYLong GetAltMandatsdatum(std::string_view text) {
    DMYLong date = 0;
    if (GetAdressForm(text) != 2 || !StringToDate(GetAdressZeile(text, 4), date))
        return 0;
    return date;
}

int16_t GetAltSequenzTyp(std::string_view text) {
    int32_t value = 0;
    if (GetAdressForm(text) != 2 || !StringToLongint(GetAdressZeile(text, 5), value))
        return 0;
    return value >= 1 && value <= 4 ? static_cast<int16_t>(value) : int16_t{0};
}

// ---- entries by id

TKontoeintrag* GetKontoeintragByID(uint32_t typeCode, int32_t id) {
    // Templates are read as entries until their own class joins.
    return static_cast<TKontoeintrag*>(GetEntityByID(typeCode, id, [=] {
        return static_cast<TEntity*>(NewKontoeintrag(typeCode, id, kArtUeberweisung));
    }));
}

// ---- bank business days

DMYLong VerschiebeDatum(DMYLong date, DMYLong newBase, DMYLong oldBase) {
    if (date == 0 || newBase == 0 || oldBase == 0)
        return date;
    return AddToDate(DaysBetween(oldBase, newBase), 0, 0, date, false);
}

int32_t BankarbeitstageZwischen(bool closingOnly, DMYLong end, DMYLong start) {
    // The order of the tests matters: two missing dates are equal and give 0, before a single
    // missing one counts as unlimited.
    if (end == start)
        return 0;
    if (start == 0)
        return kTageUnbegrenzt;
    if (end == 0)
        return -kTageUnbegrenzt;
    return WochentageZwischen(end, start) - CountBankHolidays(true, closingOnly, start, end);
}

int32_t TageZwischenFuerArt(int16_t kind, DMYLong end, DMYLong start) {
    if (kind == kArtSepaLastschrift)
        return BankarbeitstageZwischen(true, end, start);
    return DaysBetween(start, end);
}

DMYLong DatumVorTagen(int32_t days, bool businessDays, DMYLong date) {
    const int32_t n = TageOderGrenze(days, 365);
    // Business days never outnumber calendar days, so n calendar days back is the latest possible
    // answer and the search only goes further back. Two business days before a Monday, without
    // holidays: it starts on Saturday, counts 1 there and on Friday, and stops on Thursday with 2.
    DMYLong r = AddToDate(-n, 0, 0, date, true);
    while (businessDays && r != 0 && BankarbeitstageZwischen(false, date, r) < n)
        r = EinTag(r, -1);
    return r;
}

DMYLong DatumVorTagenEinschliesslich(int32_t days, bool businessDays, DMYLong date) {
    const int32_t n = TageOderGrenze(days, 730);
    // The date itself uses up one day, hence 1 - n and the bound n - 1: one calendar day gives the
    // date, 0 gives the day after.
    DMYLong r = AddToDate(1 - n, 0, 0, date, true);
    while (businessDays && r != 0 && BankarbeitstageZwischen(false, date, r) < n - 1)
        r = EinTag(r, -1);
    return r;
}

DMYLong DatumNachTagen(int32_t days, bool businessDays, DMYLong date) {
    const int32_t n = TageOderGrenze(days, 365);
    DMYLong r = AddToDate(n, 0, 0, date, true);
    while (businessDays && r != 0 && BankarbeitstageZwischen(true, r, date) < n)
        r = EinTag(r, 1);
    return r;
}

bool IsBankArbeitstag(DMYLong date) { return !IsWeekend(date) && !IsBankHoliday(date); }

DMYLong NaechsterBankarbeitstag(DMYLong date) {
    // Off a weekend to Monday, then on over holidays; a holiday step that
    // ends on a weekend goes on to Monday as well, so that no order is
    // dated on a day the bank does not work.
    DMYLong d = AddToDate(0, 0, 0, date, true);
    while (d != 0 && !IsBankArbeitstag(d))
        d = AddToDate(1, 0, 0, d, true);
    return d;
}

void GetVorlaufFenster(TEigenkonto* account, int16_t kind, int16_t state, DMYLong executionDate, int16_t orderType,
                       int16_t sequenceType, DMYLong& latestOrderDate, DMYLong& earliestOrderDate) {
    latestOrderDate = Today();
    earliestOrderDate = latestOrderDate;
    if (!account)
        return;
    // Presets that mean no limit: TageOderGrenze turns the lower one into 0 days, and
    // DatumVorTagenEinschliesslich takes the upper one as 730.
    int32_t minimum = -kTageUnbegrenzt;
    int32_t maximum = kTageUnbegrenzt;
    account->GetVorlaufzeiten(kind, state, orderType, sequenceType, minimum, maximum);
    const bool businessDays = kind == kArtSepaLastschrift;
    // The shortest lead gives the latest date, the longest the earliest. Leads of 2 and 14
    // calendar days before the 20th give the 18th and, with the 20th counted in, the 7th.
    latestOrderDate = DatumVorTagen(minimum, businessDays, executionDate);
    earliestOrderDate = DatumVorTagenEinschliesslich(maximum, businessDays, executionDate);
}
