/*
 * Splits a pasted text into raw lines, normalises them and fills the fields of one credit
 * transfer. If the first raw line is "BCD", the raw lines go to a reader that works by line
 * number; otherwise each non-empty normalised line is tried as IBAN, BIC, labelled field and
 * amount in turn. Both routes write straight into the caller's result, so a failure leaves what
 * earlier lines gave. The kernel entry copies that result to its outputs on success and on failure
 * alike. Raw lines are views into the input, which must stay alive during the parse.
 */
#include "UParseUeberweisung.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "CCharsReaders.h"
#include "CException_AC.h"
#include "CGObjectCharsReader.h"
#include "CHBCIMT940Field86.h"
#include "HBCIIBANSyntax.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"

namespace {

constexpr unsigned char kMacRomanNoBreakSpace = 0xCA;
constexpr std::string_view kEuroSign = "\xDB"; // Mac OS Roman

[[noreturn]] void NotOfTheExpectedForm()
{
    ThrowACError(ReaderErr::kNoMatch);
}

// The raw lines: each ends at CR LF, CR, LF or the end of the text; a text
// that ends with a line break has no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t lineBreak = text.find_first_of("\r\n", position);
        const std::size_t end = lineBreak == std::string_view::npos ? text.size() : lineBreak;
        // Lengths are checked while splitting, before a single field is read, so one overlong line
        // fails the whole text and the result keeps the values it came with.
        if (end - position > CPascalStr_AC::kMaxLength)
            NotOfTheExpectedForm();
        lines.push_back(text.substr(position, end - position));
        position = end;
        // Testing CR and then LF makes CR LF one break. LF CR counts as two, so "a\n\rb" gives
        // "a", an empty line and "b". Empty lines in the middle must be kept, because the payload
        // reader counts lines.
        if (position < text.size() && text[position] == '\r')
            ++position;
        if (position < text.size() && text[position] == '\n')
            ++position;
    }
    return lines;
}

// Tabs and no-break spaces become blanks, CR and LF the separator's first
// character, other control characters go; blank runs shrink to one blank
// and the ends are trimmed.
std::string NormaliseLine(std::string_view line, std::string_view separator)
{
    std::string out;
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // the test for control characters below and umlauts would vanish.
        const auto byte = static_cast<unsigned char>(c);
        char kept = c;
        if (byte == '\t' || byte == kMacRomanNoBreakSpace) {
            kept = ' ';
        } else if (byte == '\r' || byte == '\n') {
            if (separator.empty())
                continue;
            kept = separator.front();
        } else if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        // The comparison is with the last byte kept, not the last byte read, so a dropped control
        // character between two blanks does not keep them apart.
        if (!(kept == ' ' && !out.empty() && out.back() == ' '))
            out += kept;
    }
    // A line of nothing but blanks must leave here, since substr with npos as its start would
    // throw std::out_of_range.
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// CR and LF inside a field read by position become the separator's first
// character, as in the normalised text.
CStr255_AC FieldText(std::string_view line, std::string_view separator)
{
    std::string out(line);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = separator.empty() ? ' ' : separator.front();
    }
    return CStr255_AC(std::string_view(out));
}

// Joins in a std::string because the parts together may exceed a short string. The separator is
// put only behind existing text: with "/" as separator, "A" added to an empty text gives "A", and
// adding "B" then gives "A/B".
void AppendWithSeparator(CStr255_AC& text, std::string_view addition, std::string_view separator)
{
    std::string joined(text.View());
    if (!joined.empty())
        joined += separator;
    joined += addition;
    text = CStr255_AC(std::string_view(joined)); // longer texts keep their first 255 bytes
}

// --- EPC QR payload ---

bool IsOneDigit(std::string_view line)
{
    return line.size() == 1 && line.front() >= '0' && line.front() <= '9';
}

// "EUR12.50": the currency, then 1 to 12 characters of amount with '.' as
// decimal separator, at most two decimal places, nothing after it.
void ReadEpcAmount(std::string_view line, HBCIParsedUeberweisung& parsed)
{
    HBCIReadStream input(line.data(), static_cast<int32_t>(line.size()));
    // Minimum and maximum are both 3, so the currency has a fixed length and the amount starts at
    // the fourth character.
    CCharsReaderLengthAnd currencyReader(3, 3, &gCharsReaderUpperCase);
    const CStr255_AC currency = currencyReader.Read(input);
    CGObjectCharsReader reader;
    const double amount = reader.ReadDecimal(input, 1, 12, 0, '.', 2, 0);
    reader.ExpectEnd(input);
    // Assigned last, so that an exception from one of the reads above leaves currency and amount
    // as they were.
    parsed.currency = currency;
    parsed.amount = amount;
}

void ParseEpcPayload(const std::vector<std::string_view>& lines, std::string_view separator,
                     HBCIParsedUeberweisung& parsed)
{
    // Lines behind the end of the payload are empty.
    const auto line = [&](std::size_t number) {
        // Numbers count from 1 as in the payload, so line(7) is lines[6]. A payload cut short thus
        // reads as one with empty fields at its end.
        return number <= lines.size() ? lines[number - 1] : std::string_view();
    };
    if (!IsOneDigit(line(3)) || line(4) != "SCT")
        NotOfTheExpectedForm();
    // A BIC, IBAN or purpose code that fails its test is skipped and the reading goes on, whereas
    // a malformed amount throws and ends it.
    if (IsBICLike(line(5)))
        parsed.bic = CStr255_AC(line(5));
    parsed.name = FieldText(line(6), separator);
    const CStr255_AC iban(line(7));
    if (CheckIBANSyntax(iban, true))
        parsed.iban = iban;
    // The amount is optional in the payload: an empty line means none.
    if (line(8).empty()) {
        parsed.amount = 0;
        parsed.currency = CStr255_AC("EUR");
    } else {
        ReadEpcAmount(line(8), parsed);
    }
    // A purpose code of more than four characters is dropped as a whole, not cut.
    if (line(9).size() <= 4)
        parsed.purposeCode = CStr255_AC(line(9));
    parsed.remittance = FieldText(line(10), separator);
    if (!line(11).empty())
        AppendWithSeparator(parsed.remittance, FieldText(line(11), separator).View(), separator);
}

// --- labelled text ---

template <std::size_t N>
std::size_t LongestLabelAt(std::string_view line, std::size_t position, const std::array<std::string_view, N>& labels)
{
    // The result is the length of the label, which callers add to the position to get behind it; 0
    // means that none starts here. The position must not exceed the line's length, or substr
    // throws.
    std::size_t longest = 0;
    for (const std::string_view label : labels) {
        if (label.size() > longest && line.substr(position).starts_with(label))
            longest = label.size();
    }
    return longest;
}

// ":", ": " or " ", the longest that matches; 0 when none.
std::size_t SeparatorAt(std::string_view line, std::size_t position)
{
    if (position >= line.size())
        return 0;
    if (line[position] == ':')
        return position + 1 < line.size() && line[position + 1] == ' ' ? 2 : 1;
    return line[position] == ' ' ? 1 : 0;
}

// The rest of the line after one of the labels and a separator; false when
// the line does not begin so.
template <std::size_t N>
bool ValueAfterLabel(std::string_view line, const std::array<std::string_view, N>& labels, std::string_view& value)
{
    const std::size_t label = LongestLabelAt(line, 0, labels);
    if (label == 0)
        return false;
    const std::size_t separator = SeparatorAt(line, label);
    // Demanding a separator keeps words that merely begin like a label out: "Anzahl: 3" starts
    // with "An", but a "z" follows.
    if (separator == 0)
        return false;
    // The value may be empty, as for "An:", and is a view into the line, so it must be copied
    // before the line goes away.
    value = line.substr(label + separator);
    return true;
}

// Labels are matched byte for byte, including case. 0x8A is the small a umlaut in Mac OS Roman;
// the escape ends there because "n" is no hex digit.
constexpr std::array<std::string_view, 5> kPayeeLabels = {"Empf\x8Anger", "Empfaenger", "Inhaber", "An",
                                                          "Kontoinhaber"};
constexpr std::array<std::string_view, 3> kRemittanceLabels = {"Verwendungszweck", "Kunden-Referenznummer",
                                                               "Referenznummer"};
// The spellings with "Zu" and "zu" are both listed because the match does not fold case.
constexpr std::array<std::string_view, 5> kEndToEndLabels = {"EREF", "Ende zu Ende Referenz", "Ende Zu Ende Referenz",
                                                             "Ende-zu-Ende-Referenz", "Ende-Zu-Ende-Referenz"};
// The small "b" in "Gesamtbetrag" and its like keeps "Betrag" from matching inside them.
// ReadAmountLine relies on that to tell a plain "Betrag" from a total.
constexpr std::array<std::string_view, 6> kAmountLabels = {"Betrag",         "Gesamtbetrag", "Endbetrag",
                                                           "Rechnungsbetrag", "Bruttobetrag", "Offener Betrag"};
// Limits where a label may start, not where it ends.
constexpr std::size_t kAmountLabelSearch = 100;

bool IsCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Three capital letters at the position, or nothing.
std::string_view CurrencyCodeAt(std::string_view line, std::size_t position)
{
    // The length test must come first, as it keeps the three index accesses inside the line. A
    // fourth capital is not looked at, so "EURO" would give "EUR"; ReadAmountLine therefore tests
    // for the written-out word first.
    if (position + 3 > line.size() || !IsCapital(line[position]) || !IsCapital(line[position + 1]) ||
        !IsCapital(line[position + 2]))
        return {};
    return line.substr(position, 3);
}

// Every thousands separator is followed by exactly three digits, so that
// "12.50" is no reading with '.' as thousands separator.
bool ThousandsGroupsAreWhole(std::string_view number, char decimalSeparator, char thousandsSeparator)
{
    // Without a decimal separator find gives npos, and the whole number counts as integer part.
    const std::string_view integerPart = number.substr(0, number.find(decimalSeparator));
    for (std::size_t at = integerPart.find(thousandsSeparator); at != std::string_view::npos;
         at = integerPart.find(thousandsSeparator, at + 1)) {
        const std::size_t next = integerPart.find(thousandsSeparator, at + 1);
        const std::size_t groupEnd = next == std::string_view::npos ? integerPart.size() : next;
        // For "1.234.567,89" the integer part is "1.234.567": the points at 1 and 5 give 5 - 1 - 1
        // = 3 and 9 - 5 - 1 = 3 digits. The first group may have another length, as nothing is
        // checked before the first separator.
        if (groupEnd - at - 1 != 3)
            return false;
    }
    return true;
}

// One reading of an amount at the position: 1 to 15 characters, at most two
// decimal places, followed by the end of the line, a line break or a blank.
bool TryReadAmount(std::string_view line, std::size_t& position, char decimalSeparator, char thousandsSeparator,
                   double& amount)
{
    // The position and the amount change only on success, so the caller can try a second reading
    // from the same place.
    const std::string_view rest = line.substr(position);
    if (rest.empty())
        return false;
    HBCIReadStream input(rest.data(), static_cast<int32_t>(rest.size()));
    CGObjectCharsReader reader;
    CStr255_AC text;
    double value = 0;
    try {
        value = reader.ReadDecimal(input, 1, 15, 0, static_cast<unsigned char>(decimalSeparator), 2,
                                   static_cast<unsigned char>(thousandsSeparator), &text);
    } catch (const CException_AC& failure) {
        // The reading counts as failed only if CheckParseError returns; an exception from it
        // passes through and ends the parse.
        reader.CheckParseError(failure);
        return false;
    }
    const auto end = static_cast<std::size_t>(input.GetPosition());
    // The number must end with its word. In "12,50 EUR" the end is 5, where the blank stands; in
    // "12,50EUR" an "E" stands there and the reading is refused.
    if (end < rest.size() && rest[end] != ' ' && rest[end] != '\r' && rest[end] != '\n')
        return false;
    if (!ThousandsGroupsAreWhole(text.View(), decimalSeparator, thousandsSeparator))
        return false;
    amount = value;
    position += end;
    return true;
}

// Finds the first amount label in the line, then reads an optional currency, the amount and an
// optional currency behind it. A later total replaces an amount already read, so "Betrag: 10"
// followed by "Gesamtbetrag: 30" ends at 30, and so does the reverse order.
void ReadAmountLine(std::string_view line, HBCIParsedUeberweisung& parsed)
{
    std::size_t labelStart = 0;
    std::size_t label = 0;
    const std::size_t searchEnd = std::min(line.size(), kAmountLabelSearch);
    // The leftmost start wins, so "Offener Betrag" is found at 0 before the "Betrag" inside it is
    // reached at 8.
    for (; labelStart < searchEnd && label == 0; ++labelStart)
        label = LongestLabelAt(line, labelStart, kAmountLabels);
    if (label == 0)
        return;
    // The loop steps on once more after a hit. In "Summe Betrag: 5" the label is found at 6, the
    // loop ends with 7, and this brings back 6.
    --labelStart;
    // A plain "Betrag" after an amount is a part sum, not the total.
    if (line.substr(labelStart, label) == "Betrag" && parsed.amount != 0)
        return;
    std::size_t position = labelStart + label;
    // Skips " von" but not the blank behind it, which then serves as the separator in "Betrag von
    // 12,50".
    if (line.substr(position).starts_with(" von"))
        position += 4;
    const std::size_t separator = SeparatorAt(line, position);
    if (separator == 0)
        return;
    position += separator;

    bool currencyStated = false;
    std::string statedCurrency;
    const std::string_view rest = line.substr(position);
    if (rest.starts_with("Euro ") || rest.starts_with("EURO ")) {
        currencyStated = true;
        statedCurrency = "EUR";
        position += 5;
    } else if (rest.starts_with(std::string(kEuroSign) + " ")) {
        currencyStated = true;
        statedCurrency = "EUR";
        // The euro sign is a single byte in Mac OS Roman, so sign and blank make two.
        position += 2;
    } else if (const std::string_view code = CurrencyCodeAt(line, position); !code.empty()) {
        currencyStated = true;
        statedCurrency = code;
        // A code needs no blank behind it, unlike the word and the sign above: "EUR12,50" and "EUR
        // 12,50" both leave the position at the "1".
        position += 3;
        if (position < line.size() && line[position] == ' ')
            ++position;
    }
    // Stored before the amount is read; if no amount follows, the currency goes back to "EUR"
    // below.
    if (currencyStated)
        parsed.currency = CStr255_AC(std::string_view(statedCurrency));

    double amount = 0;
    // The German reading is tried first and decides ambiguous numbers: "1.234" is 1234. "12.50"
    // fails it because only two digits follow the point, and the second reading then gives 12.5.
    if (!TryReadAmount(line, position, ',', '.', amount) && !TryReadAmount(line, position, '.', ',', amount)) {
        parsed.currency = CStr255_AC("EUR");
        return;
    }
    parsed.amount = amount;
    if (position < line.size() && line[position] == ' ')
        ++position;

    const std::string_view after = line.substr(position);
    if (after.starts_with("Euro") || after.starts_with("EURO") || after.starts_with(kEuroSign)) {
        // "USD 12,50 Euro" contradicts itself and ends as amount 0 in "EUR". With the amount at 0,
        // a later plain "Betrag" line is taken again.
        if (currencyStated && statedCurrency != "EUR")
            parsed.amount = 0;
        parsed.currency = CStr255_AC("EUR");
    } else if (const std::string_view code = CurrencyCodeAt(line, position); !code.empty()) {
        // Two different currencies around one amount: nothing to trust.
        if (currencyStated && statedCurrency != code) {
            parsed.amount = 0;
            parsed.currency = CStr255_AC("EUR");
        } else {
            // Reached when no currency stood before the amount or when both agree, so "12,50 USD"
            // gives "USD".
            parsed.currency = CStr255_AC(code);
        }
    }
}

// The first reader that accepts the line ends the search. The amount comes last because its label
// may stand inside the line, while payee, remittance and end-to-end labels must begin it. A
// repeated IBAN, BIC, payee or end-to-end line replaces the earlier value; remittance lines add
// up.
void ParseLabelledLine(std::string_view line, std::string_view separator, HBCIParsedUeberweisung& parsed)
{
    CStr255_AC lineText(line);
    // IBAN and BIC are read into locals, so a reader that gives up halfway leaves the result
    // alone.
    CStr255_AC iban;
    if (ParseLabelledIBAN(lineText, iban, true)) {
        parsed.iban = iban;
        return;
    }
    {
        HBCIReadStream input(line.data(), static_cast<int32_t>(line.size()));
        CStr255_AC bic;
        if (ReadBICField(input, bic)) {
            parsed.bic = bic;
            return;
        }
    }
    std::string_view value;
    if (ValueAfterLabel(line, kPayeeLabels, value)) {
        parsed.name = CStr255_AC(value);
    } else if (ValueAfterLabel(line, kRemittanceLabels, value)) {
        // An empty value would add a separator with nothing behind it.
        if (!value.empty())
            AppendWithSeparator(parsed.remittance, value, separator);
    } else if (ValueAfterLabel(line, kEndToEndLabels, value)) {
        parsed.endToEndReference = CStr255_AC(value);
    } else {
        ReadAmountLine(line, parsed);
    }
}

} // namespace

void ParseUeberweisungText(std::string_view text, std::string_view separator, HBCIParsedUeberweisung& parsed)
{
    const std::vector<std::string_view> lines = SplitLines(text);
    std::vector<std::string> normalised;
    normalised.reserve(lines.size());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        normalised.push_back(NormaliseLine(lines[i], separator));
        if (normalised.back().empty())
            continue;
        joined += normalised.back();
        if (i + 1 < lines.size())
            joined += separator;
    }
    // Stored before the fields are parsed, so the normalised text is there even if a later step
    // throws.
    parsed.normalisedText = CStr255_AC(std::string_view(joined));
    parsed.normalisedTextRead = true;

    // The raw line is compared, so " BCD" with a leading blank is handled as labelled text.
    if (!lines.empty() && lines.front() == "BCD") {
        ParseEpcPayload(lines, separator, parsed);
        return;
    }
    for (const std::string& line : normalised) {
        if (!line.empty())
            ParseLabelledLine(line, separator, parsed);
    }
}

int32_t HBCIParseUeberweisung(const unsigned char* text, int32_t length, const unsigned char* separator,
                              unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount,
                              unsigned char* currency, unsigned char* purposeCode, unsigned char* remittance,
                              unsigned char* endToEndReference, unsigned char* normalisedText)
{
    // Returns before an output is touched.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("VODARUR/UParseUeberweisung HBCIParseUeberweisung", [&] {
        // A null text is accepted only with length 0. These failures arise before the parse, so
        // the outputs stay unwritten.
        if (amount == nullptr || length < 0 || (text == nullptr && length != 0))
            ThrowACError(ACErr::kForeign);
        HBCIParsedUeberweisung parsed;
        const auto writeOut = [&] {
            const auto put = [](unsigned char* out, const CStr255_AC& value) {
                if (out != nullptr)
                    CPascalStr_AC::CopyTo(value.Pascal(), out);
            };
            put(iban, parsed.iban);
            put(bic, parsed.bic);
            put(name, parsed.name);
            *amount = parsed.amount;
            put(currency, parsed.currency);
            put(purposeCode, parsed.purposeCode);
            put(remittance, parsed.remittance);
            put(endToEndReference, parsed.endToEndReference);
            // If splitting failed there is no normalised text, and the caller's buffer keeps its
            // contents.
            if (parsed.normalisedTextRead)
                put(normalisedText, parsed.normalisedText);
        };
        // A null separator counts as empty. The copy has a name because the parser only gets a
        // view of it.
        const CStr255_AC separatorText(separator != nullptr ? CStr255_AC(separator) : CStr255_AC());
        try {
            ParseUeberweisungText(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)),
                                  separatorText.View(), parsed);
        } catch (...) {
            // The application uses what was read whatever the result.
            writeOut();
            // Rethrown so that GuardKernelEntry still sees the failure after the outputs have been
            // written.
            throw;
        }
        writeOut();
    });
}
