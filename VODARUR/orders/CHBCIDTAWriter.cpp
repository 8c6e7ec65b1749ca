/*
 * Writes DTAUS payment data as fixed-width fields: a 128-byte header, a blocked record for each
 * payment item and a 128-byte trailer with control sums. The record functions lay out the fields
 * through the CHBCIDTAWriter helpers, and all output ends in PutDTA, which maps one character to
 * one byte. Field positions follow solely from the order and widths of the calls, so changing one
 * width shifts everything behind it. No state is kept between calls: the caller writes header,
 * items and trailer in that order and hands the trailer the same items.
 */
#include "CHBCIDTAWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "UHBCIText.h"

using vodarur::DMYLong;

namespace {

constexpr int32_t kFirstBlockSize = 256;
// Shared by names and purpose lines, in the basic part as well as in the extension parts.
constexpr int32_t kNameLength = 27;

void PutDTA(CRandomAccessStream_AC& stream, unsigned char c)
{
    const unsigned char mapped = CharToDTA(c);
    stream.Write(&mapped, 1);
}

// Right-aligns the digits with leading zeros: "123" in width 8 becomes 00000123, and an empty text
// fills the field with zeros.
void WriteNumericBytes(CRandomAccessStream_AC& stream, std::string_view digits, int32_t width)
{
    const auto length = static_cast<int32_t>(digits.size());
    for (int32_t i = length; i < width; ++i)
        PutDTA(stream, '0');
    for (int32_t i = 0; i < length && i < width; ++i)
        PutDTA(stream, static_cast<unsigned char>(digits[static_cast<std::size_t>(i)]));
}

// The text without trailing blanks, as name and purpose fields take it.
CStr255_AC TrimmedRight(const CStr255_AC& text)
{
    CStr255_AC copy = text;
    CPascalStr_AC::TrimRight(copy);
    return copy;
}

// Takes 2 + 27 = 29 bytes, the space the block arithmetic in WriteDTAUSPosten reserves for a part.
// The type must have at least two characters.
void WriteExtension(CRandomAccessStream_AC& stream, const char* type, const CStr255_AC& text)
{
    PutDTA(stream, static_cast<unsigned char>(type[0]));
    PutDTA(stream, static_cast<unsigned char>(type[1]));
    CHBCIDTAWriter::WriteAlpha(stream, TrimmedRight(text), kNameLength);
}

struct Extension {
    const char* type;
    CStr255_AC text;
};

// Collects the parts in ascending type order: second payee name, further purpose lines, second
// payer name. Both the announced count and the written parts come from this list, so they cannot
// disagree.
std::vector<Extension> ExtensionsOf(const DTAUSPosten& posten)
{
    std::vector<Extension> parts;
    if (!TrimmedRight(posten.empfaengerName2).IsEmpty())
        parts.push_back({"01", posten.empfaengerName2});
    // Starts at the second line because the first one stands in the basic part. Blank purpose
    // lines are kept, unlike blank names, so later lines hold their place.
    for (std::size_t line = 1; line < posten.verwendungszweck.size(); ++line)
        parts.push_back({"02", posten.verwendungszweck[line]});
    if (!TrimmedRight(posten.auftraggeberName2).IsEmpty())
        parts.push_back({"03", posten.auftraggeberName2});
    return parts;
}

} // namespace

CHBCIDTAWriter::~CHBCIDTAWriter() = default;

void CHBCIDTAWriter::WriteAlpha(CRandomAccessStream_AC& stream, const CStr255_AC& text, int32_t width)
{
    const int32_t length = text.Length();
    for (int32_t i = 1; i <= length && i <= width; ++i)
        PutDTA(stream, text.CharAt(static_cast<std::size_t>(i)));
    // A text longer than the field gives a negative count, which writes nothing: 30 characters in
    // width 27 are cut to 27 and followed by no blanks.
    WriteBlanks(stream, width - length);
}

void CHBCIDTAWriter::WriteChar(CRandomAccessStream_AC& stream, unsigned char c)
{
    PutDTA(stream, c);
}

void CHBCIDTAWriter::WriteNumericCString(CRandomAccessStream_AC& stream, const char* text, int32_t width)
{
    // A null text counts as empty and so becomes a field of zeros.
    WriteNumericBytes(stream, text != nullptr ? std::string_view(text) : std::string_view(), width);
}

void CHBCIDTAWriter::WriteNumericString(CRandomAccessStream_AC& stream, const CStr255_AC& text, int32_t width)
{
    WriteNumericBytes(stream, text.View(), width);
}

void CHBCIDTAWriter::WriteNumber(CRandomAccessStream_AC& stream, uint32_t value, int32_t width)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    WriteNumericCString(stream, digits, width);
}

void CHBCIDTAWriter::WriteAmount(CRandomAccessStream_AC& stream, int64_t cents, int32_t width)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(cents));
    WriteNumericCString(stream, digits, width);
}

// Width 6 takes a two-digit year; other widths take the eight-digit form. 5 March 2024 becomes
// 050324 or, year first, 240305, and in width 8 05032024 or 20240305.
void CHBCIDTAWriter::WriteDate(CRandomAccessStream_AC& stream, const DMYLong& date, int32_t width, bool yearFirst)
{
    char text[32];
    const unsigned day = date.day;
    const unsigned month = date.month;
    const unsigned year = static_cast<unsigned>(static_cast<uint16_t>(date.year));
    if (width == 6) {
        if (yearFirst)
            std::snprintf(text, sizeof text, "%.2u%.2u%.2u", year % 100, month, day);
        else
            std::snprintf(text, sizeof text, "%.2u%.2u%.2u", day, month, year % 100);
    } else if (yearFirst) {
        std::snprintf(text, sizeof text, "%.4u%.2u%.2u", year, month, day);
    } else {
        std::snprintf(text, sizeof text, "%.2u%.2u%.4u", day, month, year);
    }
    WriteNumericCString(stream, text, width);
}

void CHBCIDTAWriter::WriteBlanks(CRandomAccessStream_AC& stream, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        PutDTA(stream, ' ');
}

int64_t DTAUSCents(double amount)
{
    // Rounds instead of truncating because binary fractions fall short: 0.29 * 100.0 is slightly
    // below 29 and would otherwise lose a cent.
    return std::llround(amount * 100.0);
}

// Reads the leading digits and stops at the first other character: "1234 56" gives 1234, and an
// empty text gives 0.
int64_t DTAUSCheckNumber(const CStr255_AC& text)
{
    int64_t value = 0;
    for (const char c : text.View()) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The widths add up to 128 bytes, so an optional field must still fill its place; a zero execution
// date therefore becomes eight blanks.
void WriteDTAUSHeader(CRandomAccessStream_AC& stream, const DTAUSHeader& h)
{
    using W = CHBCIDTAWriter;
    W::WriteNumericCString(stream, "0128", 4);
    W::WriteChar(stream, 'A');
    W::WriteChar(stream, static_cast<unsigned char>(h.art));
    W::WriteChar(stream, 'K');
    W::WriteNumericString(stream, h.bankleitzahl, 8);
    W::WriteNumericCString(stream, "00000000", 8);
    W::WriteAlpha(stream, h.auftraggeberName, kNameLength);
    W::WriteDate(stream, h.erstellungsDatum, 6, false);
    W::WriteBlanks(stream, 4);
    W::WriteNumericString(stream, h.kontonummer, 10);
    W::WriteNumericString(stream, h.referenzNummer, 10);
    W::WriteBlanks(stream, 15);
    if (h.ausfuehrungsDatum.GetLong() != 0)
        W::WriteDate(stream, h.ausfuehrungsDatum, 8, false);
    else
        W::WriteBlanks(stream, 8);
    W::WriteBlanks(stream, 24);
    W::WriteChar(stream, h.euro ? '1' : ' ');
}

int32_t DTAUSExtensionCount(const DTAUSPosten& posten)
{
    return static_cast<int32_t>(ExtensionsOf(posten).size());
}

void WriteDTAUSPosten(CRandomAccessStream_AC& stream, const DTAUSPosten& p)
{
    using W = CHBCIDTAWriter;
    const std::vector<Extension> parts = ExtensionsOf(p);
    const auto count = static_cast<int32_t>(parts.size());
    // The length field counts the basic part and the extension parts but not the blanks that fill
    // the blocks. Three parts give 187 + 3 * 29 = 274, although 384 bytes are written.
    W::WriteNumber(stream, static_cast<uint32_t>(kDTAUSCBasicSize + kDTAUSExtensionSize * count), 4);
    W::WriteChar(stream, 'C');
    W::WriteNumericCString(stream, "00000000", 8);
    W::WriteNumericString(stream, p.empfaengerBankleitzahl, 8);
    W::WriteNumericString(stream, p.empfaengerKontonummer, 10);
    W::WriteNumericCString(stream, "0000000000000", 13);
    W::WriteNumericString(stream, p.textschluessel, 2);
    W::WriteNumericString(stream, p.ergaenzung.IsEmpty() ? CStr255_AC("000") : p.ergaenzung, 3);
    W::WriteBlanks(stream, 1);
    // Of the two amount fields one carries the cents and the other zeros; p.dem selects which, and
    // the currency mark further down must agree with it.
    W::WriteAmount(stream, p.dem ? p.cents : 0, 11);
    W::WriteNumericString(stream, p.auftraggeberBankleitzahl, 8);
    W::WriteNumericString(stream, p.auftraggeberKontonummer, 10);
    W::WriteAmount(stream, p.dem ? 0 : p.cents, 11);
    W::WriteBlanks(stream, 3);
    W::WriteAlpha(stream, TrimmedRight(p.empfaengerName1), kNameLength);
    W::WriteBlanks(stream, 8);
    W::WriteAlpha(stream, TrimmedRight(p.auftraggeberName1), kNameLength);
    W::WriteAlpha(stream, p.verwendungszweck.empty() ? CStr255_AC() : TrimmedRight(p.verwendungszweck.front()),
                  kNameLength);
    W::WriteChar(stream, p.dem ? ' ' : '1');
    W::WriteBlanks(stream, 2);
    W::WriteNumber(stream, static_cast<uint32_t>(count), 2);

    // The first block holds the basic part and two extension parts; each
    // further block of 128 bytes holds four.
    int32_t free = kFirstBlockSize - kDTAUSCBasicSize;
    for (const Extension& part : parts) {
        // A part is never split across blocks. After the 187 basic bytes 69 are free, then 40,
        // then 11; a third part does not fit, so 11 blanks close the block and a new one starts
        // with 128.
        if (free <= kDTAUSExtensionSize - 1) {
            W::WriteBlanks(stream, free);
            free = kDTAUSRecordSize;
        }
        WriteExtension(stream, part.type, part.text);
        free -= kDTAUSExtensionSize;
    }
    // Fills the last block, so an item ends on a block boundary even without extension parts.
    W::WriteBlanks(stream, free);
}

void WriteDTAUSTrailer(CRandomAccessStream_AC& stream, const std::vector<DTAUSPosten>& posten)
{
    using W = CHBCIDTAWriter;
    int64_t demCents = 0;
    int64_t otherCents = 0;
    int64_t kontoSumme = 0;
    int64_t blzSumme = 0;
    for (const DTAUSPosten& p : posten) {
        (p.dem ? demCents : otherCents) += p.cents;
        // The sums cover the payee side, and use the numeric value, so leading zeros in an account
        // number make no difference.
        kontoSumme += DTAUSCheckNumber(p.empfaengerKontonummer);
        blzSumme += DTAUSCheckNumber(p.empfaengerBankleitzahl);
    }
    W::WriteNumericCString(stream, "0128", 4);
    W::WriteChar(stream, 'E');
    W::WriteBlanks(stream, 5);
    W::WriteNumber(stream, static_cast<uint32_t>(posten.size()), 7);
    W::WriteAmount(stream, demCents, 13);
    // The sums go through WriteAmount because it takes 64 bits; a single ten-digit account number
    // can already exceed the 32 bits of WriteNumber.
    W::WriteAmount(stream, kontoSumme, 17);
    W::WriteAmount(stream, blzSumme, 17);
    W::WriteAmount(stream, otherCents, 13);
    W::WriteBlanks(stream, 51);
}

// Predicts the bytes WriteDTAUSPosten writes. k is the number of extension parts plus one: up to
// two parts (k = 3) give 256, three to six (k = 4 to 7) give 384, seven give 512. The name flags
// must be false for names of blanks only, since those get no part.
int32_t DTAUSPostenSize(int32_t purposeLines, bool empfaengerName2, bool auftraggeberName2)
{
    const int32_t k = (purposeLines > 1 ? purposeLines : 1) + (empfaengerName2 ? 1 : 0) + (auftraggeberName2 ? 1 : 0);
    return kFirstBlockSize + kDTAUSRecordSize * (k / 4);
}
