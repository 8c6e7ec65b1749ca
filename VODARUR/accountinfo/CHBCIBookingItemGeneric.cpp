/*
 * Sorts the text lines of a booking item: details with a field of their own move there, the rest
 * stays as purpose text. NormaliseTexts sends both line lists through FilterLines, which offers
 * each line to TakeOverLine and collects those it refuses. The bank-group variants replace single
 * virtual steps of this path, to recut the text, find a TAN or split off the first line. They
 * share the item's counter-party fields, where the first value found stays, so the order of lists
 * and lines matters.
 */
#include "CHBCIBookingItemGeneric.h"

#include <string>

#include "CCharsReaders.h"
#include "CException_AC.h"
#include "CHBCIMT940Field86.h"
#include "HBCIIBANSyntax.h"

namespace {

constexpr std::size_t kFinanzInformatikPiece = 27;

CStr255_AC CutBookingItemGeneric(const CStr255_AC& text, int32_t maximum)
{
    CStr255_AC cut;
    CPascalStr_AC::AssignMax(cut, text, maximum);
    return cut;
}

} // namespace

// ---- generic

CHBCIBookingItemGeneric::CHBCIBookingItemGeneric() = default;
CHBCIBookingItemGeneric::~CHBCIBookingItemGeneric() = default;

// Reference lines go first, so a BIC or IBAN found there has precedence over one in the purpose
// lines. The entry info is tested last because the Haspa variant fills it while filtering the
// purpose lines.
void CHBCIBookingItemGeneric::NormaliseTexts()
{
    FilterReferenceLines();
    FilterPurposeLines();
    if (fAdditionalEntryInfo.IsEmpty() || IsEntryInfoDropped(fAdditionalEntryInfo))
        fAdditionalEntryInfo = CStr255_AC();
}

void CHBCIBookingItemGeneric::Finish()
{
    NormaliseTexts();
}

bool CHBCIBookingItemGeneric::SeparateReferenceLines()
{
    return true;
}

bool CHBCIBookingItemGeneric::SeparatePurposeLines()
{
    return true;
}

bool CHBCIBookingItemGeneric::SeparateAdditionalLines()
{
    return true;
}

void CHBCIBookingItemGeneric::FilterReferenceLines()
{
    if (std::optional<CHBCIBookingLines> filtered = FilterReferenceLineList(fStructuredPurposeLines))
        fStructuredPurposeLines = std::move(*filtered);
}

void CHBCIBookingItemGeneric::FilterPurposeLines()
{
    if (std::optional<CHBCIBookingLines> filtered = FilterPurposeLineList(fPurposeLines))
        fPurposeLines = std::move(*filtered);
}

std::optional<CHBCIBookingLines> CHBCIBookingItemGeneric::FilterReferenceLineList(CHBCIBookingLines& lines)
{
    return FilterLines(lines, SeparateReferenceLines());
}

std::optional<CHBCIBookingLines> CHBCIBookingItemGeneric::FilterPurposeLineList(CHBCIBookingLines& lines)
{
    return FilterLines(lines, SeparatePurposeLines());
}

std::optional<CHBCIBookingLines> CHBCIBookingItemGeneric::FilterLines(const CHBCIBookingLines& lines, bool trim)
{
    std::optional<CHBCIBookingLines> result;
    for (const CStr255_AC& line : lines) {
        // TakeOverLine may change the line even when it refuses it, as the GAD variant does when
        // it cuts off a TAN; the changed copy is what gets kept.
        CStr255_AC copy = line;
        // Trimming goes with separated lines. Lines joined without a separator need the blanks at
        // their edges, or words would run together.
        if (trim)
            CPascalStr_AC::Trim(copy);
        if (!TakeOverLine(copy))
            AppendLine(copy, result);
    }
    return result;
}

void CHBCIBookingItemGeneric::AppendLine(const CStr255_AC& line, std::optional<CHBCIBookingLines>& list)
{
    // The list is created with the first line kept, so a result without a value means that no line
    // was kept.
    if (!list)
        list.emplace();
    list->push_back(line);
}

// Answers true when the line is to disappear from the text: its BIC or IBAN was stored or repeats
// the stored one. A different second value is refused and stays readable in the purpose.
bool CHBCIBookingItemGeneric::TakeOverLine(CStr255_AC& line)
{
    // The labelled readers trim what they read: they get a copy, so a line
    // that is not taken stays as it was.
    CStr255_AC work = line;
    CStr255_AC value;
    if (ParseLabelledBIC(work, value)) {
        // Cut before the comparison, because the stored bank was cut to the same width.
        value = CutBookingItemGeneric(value, HBCIBookingWidth::kBank);
        if (fCounterBank.IsEmpty()) {
            fCounterBank = value;
            return true;
        }
        return value == fCounterBank;
    }
    // Starts again from the full line, since the BIC reader may have changed the copy.
    work = line;
    if (ParseLabelledIBAN(work, value, false)) {
        // A labelled text with a wrong check digit is no account of the
        // counter-party: it stays in the purpose.
        if (!_CheckIBANSyntax(value, false) || !CheckIBANChecksum(value))
            return false;
        value = CutBookingItemGeneric(value, HBCIBookingWidth::kAccount);
        if (fCounterAccount.IsEmpty()) {
            fCounterAccount = value;
            return true;
        }
        return value == fCounterAccount;
    }
    return false;
}

// The generic item keeps all entry infos; NormaliseTexts asks here so that a variant can decide
// otherwise.
bool CHBCIBookingItemGeneric::IsEntryInfoDropped(const CStr255_AC&)
{
    return false;
}

bool CHBCIBookingItemGeneric::RecogniseLine(CStr255_AC& line)
{
    return TakeOverLine(line);
}

// Accepts six digits followed directly by the end of the input. With anything behind them it
// answers false and leaves `tan` as it was. Both callers also catch a CException_AC from the
// reading.
bool CHBCIBookingItemGeneric::ReadSixDigitsToEnd(CRandomAccessStream_AC& input, CStr255_AC& tan)
{
    CCharsReaderLengthAnd sixDigits(6, 6, &gCharsReaderDigits);
    CStr255_AC digits = sixDigits.Read(input);
    if (!IsAtEnd(input))
        return false;
    tan = digits;
    return true;
}

// ---- Finanz Informatik

CHBCIBookingItemFinanzInformatik::CHBCIBookingItemFinanzInformatik() = default;
CHBCIBookingItemFinanzInformatik::~CHBCIBookingItemFinanzInformatik() = default;

// Ignores the line breaks of the input: all lines are joined without a gap and cut anew, so lines
// of 30 and 10 characters become pieces of 27 and 13. Each piece is trimmed, whatever the flag
// says.
std::optional<CHBCIBookingLines> CHBCIBookingItemFinanzInformatik::FilterLines(const CHBCIBookingLines& lines, bool)
{
    std::string joined;
    for (const CStr255_AC& line : lines)
        joined.append(line.View());
    std::optional<CHBCIBookingLines> result;
    for (std::size_t start = 0; start < joined.size(); start += kFinanzInformatikPiece) {
        CStr255_AC piece(std::string_view(joined).substr(start, kFinanzInformatikPiece));
        CPascalStr_AC::Trim(piece);
        if (!TakeOverLine(piece))
            AppendLine(piece, result);
    }
    return result;
}

// Takes "1.TAN 123456" as the TAN 123456 and drops the line.
bool CHBCIBookingItemFinanzInformatik::TakeOverLine(CStr255_AC& line)
{
    static const CStr255_AC kTANMark("1.TAN ");
    if (!line.View().starts_with(kTANMark.View()))
        return false;
    try {
        CConstStr255Stream input(line);
        ReadString(input, kTANMark);
        CStr255_AC tan;
        if (ReadSixDigitsToEnd(input, tan)) {
            SetTAN(tan);
            return true;
        }
    } catch (const CException_AC&) {
        // not a TAN line of this form
    }
    // Reached when the mark is there but six digits and the end do not follow, as in "1.TAN 123456
    // X".
    return CHBCIBookingItemGeneric::TakeOverLine(line);
}

// ---- GAD

CHBCIBookingItemGAD::CHBCIBookingItemGAD() = default;
CHBCIBookingItemGAD::~CHBCIBookingItemGAD() = default;

// Finds the TAN behind other text: "INVOICE 7 TAN 123456" stores 123456 and shortens the line to
// "INVOICE 7". The line itself is not dropped for that.
bool CHBCIBookingItemGAD::TakeOverLine(CStr255_AC& line)
{
    static const CStr255_AC kTANMark(" TAN ");
    if (line.View().find(kTANMark.View()) != std::string_view::npos) {
        try {
            const CStr255_AC original = line;
            CConstStr255Stream input(original);
            const CStr255_AC text = ReadUpToString(input, kTANMark, 255);
            ReadString(input, kTANMark);
            CStr255_AC tan;
            if (ReadSixDigitsToEnd(input, tan)) {
                // Changed only once the digits have been read completely, so a failed attempt
                // leaves the line whole.
                line = text;
                SetTAN(tan);
            }
        } catch (const CException_AC&) {
            // the line stays as it is
        }
    }
    // Sees the shortened line, so a labelled BIC or IBAN in front of the TAN can still be
    // recognised.
    return CHBCIBookingItemGeneric::TakeOverLine(line);
}

// ---- Haspa

CHBCIBookingItemHaspa::CHBCIBookingItemHaspa() = default;
CHBCIBookingItemHaspa::~CHBCIBookingItemHaspa() = default;

// The first purpose line becomes the entry info and replaces the previous one. A second run would
// move the next line too, so the normalising must run once per item.
std::optional<CHBCIBookingLines> CHBCIBookingItemHaspa::FilterPurposeLineList(CHBCIBookingLines& lines)
{
    if (lines.empty())
        return std::nullopt;
    fAdditionalEntryInfo = lines.front();
    // `lines` is the item's own fPurposeLines, passed by reference from FilterPurposeLines, so the
    // line leaves the item itself. It has to be copied before this.
    lines.erase(lines.begin());
    return CHBCIBookingItemGeneric::FilterLines(lines, SeparatePurposeLines());
}
