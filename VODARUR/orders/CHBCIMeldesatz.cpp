/*
 * Writes the V and W report records of a foreign payment into a stream, field by field, at 256
 * characters each. Both kinds share amount, code and text members through a common base. A caller
 * fills the public members and then calls Write, or copies a record through CloneMeldesatz. Small
 * helpers turn absent numbers into zeros and flags into J or N, and the field writers pad or cut
 * each value, so a record's length depends on the widths alone. The functions at the end
 * transliterate Mac OS Roman text for such payments.
 */
#include "CHBCIMeldesatz.h"

using namespace HBCIElementArgs;

namespace {

// Mac OS Roman codes, not Latin-1 or UTF-8: text in another encoding would miss these cases in
// AppendDTAZVChar and pass through unchanged.
constexpr unsigned char kMacAUmlautCapital = 0x80;
constexpr unsigned char kMacOUmlautCapital = 0x85;
constexpr unsigned char kMacUUmlautCapital = 0x86;
constexpr unsigned char kMacAUmlautSmall = 0x8A;
constexpr unsigned char kMacOUmlautSmall = 0x9A;
constexpr unsigned char kMacUUmlautSmall = 0x9F;
constexpr unsigned char kMacSharpS = 0xA7;

// Anything other than 'J' counts as no. Write uses the same test for the flag it prints and for
// the fields that depend on it, so the two cannot disagree.
bool IsJa(const CHBCIYesNoChar& flag)
{
    return flag.GetValue() == 'J';
}

void WriteFlag(CRandomAccessStream_AC& stream, const CHBCIYesNoChar& flag)
{
    CHBCIDTAWriter::WriteChar(stream, IsJa(flag) ? 'J' : 'N');
}

void WriteText(CRandomAccessStream_AC& stream, const CHBCIDTAString& text, int32_t width)
{
    CHBCIDTAWriter::WriteAlpha(stream, text.GetValue(), width);
}

// Goes through DTAZVNumber first, so an absent value fills the field with zeros: width 3 gives
// "000".
void WriteNum(CRandomAccessStream_AC& stream, const CHBCINumber& number, int32_t width)
{
    CHBCIDTAWriter::WriteNumber(stream, DTAZVNumber(number), width);
}

// Length field and record kind, five characters together; the widths that follow in each Write
// must add up to the other 251.
void WriteRecordStart(CRandomAccessStream_AC& stream, unsigned char kind)
{
    CHBCIDTAWriter::WriteNumericCString(stream, "0256", 4);
    CHBCIDTAWriter::WriteChar(stream, kind);
}

} // namespace

// 1234.56 gives 123456. The records take whole units from this by integer division, so hundredths
// are dropped and not rounded: 1999.99 becomes 199999 cents and is written as 1999.
int64_t DTAZVCents(const CHBCIWert& amount)
{
    return amount.IsAvailable() ? DTAUSCents(amount.GetValue()) : 0;
}

// The sign is tested before the cast, because a negative value cast to unsigned would turn into a
// huge number.
uint32_t DTAZVNumber(const CHBCINumber& number)
{
    return number.IsAvailable() && number.GetValue() > 0 ? static_cast<uint32_t>(number.GetValue()) : 0;
}

// ---- base

CHBCIMeldesatz::CHBCIMeldesatz(CHBCIElement* parent, int32_t kennzahlDigits, int32_t langtextLength)
    : CHBCIMVEElement(parent, kDEG, kOptional, 0),
      fBetrag(this, kGE, kOptional),
      fKennzahl(this, kGE, kOptional, 0, kennzahlDigits),
      fText7a(this, kGE, kOptional, 0, 7),
      fText2a(this, kGE, kOptional, 0, 2),
      fText7b(this, kGE, kOptional, 0, 7),
      fText2b(this, kGE, kOptional, 0, 2),
      fLangtext(this, kGE, kOptional, 0, langtextLength)
{
}

CHBCIMeldesatz::CHBCIMeldesatz(const CHBCIMeldesatz& other)
    : CHBCIMVEElement(other),
      CHBCIDTAWriter(other),
      fBetrag(other.fBetrag),
      fKennzahl(other.fKennzahl),
      fText7a(other.fText7a),
      fText2a(other.fText2a),
      fText7b(other.fText7b),
      fText2b(other.fText2b),
      fLangtext(other.fLangtext)
{
    // The copied members must name this record as their parent, not the one they were copied from.
    // A member added to the class has to be added to the initialiser list and to this list as
    // well.
    for (CHBCIElement* e : {static_cast<CHBCIElement*>(&fBetrag), static_cast<CHBCIElement*>(&fKennzahl),
                            static_cast<CHBCIElement*>(&fText7a), static_cast<CHBCIElement*>(&fText2a),
                            static_cast<CHBCIElement*>(&fText7b), static_cast<CHBCIElement*>(&fText2b),
                            static_cast<CHBCIElement*>(&fLangtext)})
        e->SetParent(this);
}

CHBCIMeldesatz::~CHBCIMeldesatz() = default;

// Exact for V and W alike, since Write produces this length whatever the members hold.
int32_t CHBCIMeldesatz::GetApproxDataSize() const
{
    return kDTAZVShortRecordSize;
}

// ---- V

CHBCIMeldesatzV::CHBCIMeldesatzV(CHBCIElement* parent)
    : CHBCIMeldesatz(parent, 2, 130),
      fText27a(this, kGE, kOptional, 0, 27),
      fText27b(this, kGE, kOptional, 0, 27),
      fNummer2a(this, kGE, kOptional, 0, 2),
      fBetrag2(this, kGE, kOptional),
      fNummer2b(this, kGE, kOptional, 2, 2),
      fNummer2c(this, kGE, kOptional, 2, 2),
      fFlagC(this, kGE, kOptional),
      fFlagB(this, kGE, kOptional),
      fFlagA(this, kGE, kOptional)
{
}

CHBCIMeldesatzV::CHBCIMeldesatzV(const CHBCIMeldesatzV& other)
    : CHBCIMeldesatz(other),
      fText27a(other.fText27a),
      fText27b(other.fText27b),
      fNummer2a(other.fNummer2a),
      fBetrag2(other.fBetrag2),
      fNummer2b(other.fNummer2b),
      fNummer2c(other.fNummer2c),
      fFlagC(other.fFlagC),
      fFlagB(other.fFlagB),
      fFlagA(other.fFlagA)
{
    // Just the members V adds; the base copy constructor has already attached the shared ones.
    for (CHBCIElement* e : {static_cast<CHBCIElement*>(&fText27a), static_cast<CHBCIElement*>(&fText27b),
                            static_cast<CHBCIElement*>(&fNummer2a), static_cast<CHBCIElement*>(&fBetrag2),
                            static_cast<CHBCIElement*>(&fNummer2b), static_cast<CHBCIElement*>(&fNummer2c),
                            static_cast<CHBCIElement*>(&fFlagC), static_cast<CHBCIElement*>(&fFlagB),
                            static_cast<CHBCIElement*>(&fFlagA)})
        e->SetParent(this);
}

CHBCIMeldesatzV::~CHBCIMeldesatzV() = default;

// Lets a holder of base pointers copy a record without knowing its kind; the caller owns the
// result.
std::unique_ptr<CHBCIMeldesatz> CHBCIMeldesatzV::CloneMeldesatz() const
{
    return std::make_unique<CHBCIMeldesatzV>(*this);
}

// Flag A decides whether the second group (text, numbers, amount) is written, flag B whether the
// long text is. Where a flag is not 'J', filler of the same width takes the place of the values,
// so later fields keep their positions. Values left in the members of a switched-off group do not
// reach the record.
void CHBCIMeldesatzV::Write(CRandomAccessStream_AC& stream, int32_t& /*lastDataPosition*/) const
{
    const bool a = IsJa(fFlagA);
    WriteRecordStart(stream, 'V');
    WriteText(stream, fText27a, 27);
    WriteNum(stream, fKennzahl, 2);
    WriteNumericCString(stream, "0000000", 7);
    WriteText(stream, fText7a, 7);
    WriteText(stream, fText2a, 2);
    WriteBlanks(stream, 1);
    WriteAmount(stream, DTAZVWholeUnits(fBetrag), 12);
    WriteFlag(stream, fFlagA);
    WriteFlag(stream, fFlagB);
    WriteBlanks(stream, 1);
    WriteFlag(stream, fFlagC);
    // Both branches write 29 characters: 27 of text and two digits.
    if (a) {
        WriteText(stream, fText27b, 27);
        WriteNum(stream, fNummer2a, 2);
    } else {
        WriteBlanks(stream, 27);
        WriteNumber(stream, 0, 2);
    }
    WriteNumericCString(stream, "0000000", 7);
    if (a) {
        // Both numbers are declared with two digits and go out whole.
        WriteNum(stream, fNummer2b, 2);
        WriteNum(stream, fNummer2c, 2);
        WriteText(stream, fText7b, 7);
        WriteText(stream, fText2b, 2);
    } else {
        // The sum spells out the widths of the four fields in the other branch, 13 characters;
        // change both together.
        WriteBlanks(stream, 2 + 2 + 7 + 2);
    }
    WriteBlanks(stream, 1);
    // Without flag A the amount becomes twelve zeros, not blanks, as the field is numeric.
    WriteAmount(stream, a ? DTAZVWholeUnits(fBetrag2) : 0, 12);
    if (IsJa(fFlagB))
        WriteAlpha(stream, fLangtext.GetValue(), 40);
    else
        WriteBlanks(stream, 40);
    // Fills characters 170 to 256; a change to any width above must be balanced here.
    WriteBlanks(stream, 87);
}

// ---- W

CHBCIMeldesatzW::CHBCIMeldesatzW(CHBCIElement* parent)
    : CHBCIMeldesatz(parent, 3, 140), fArt(this, kGE, kOptional, 0, 1)
{
}

CHBCIMeldesatzW::CHBCIMeldesatzW(const CHBCIMeldesatzW& other) : CHBCIMeldesatz(other), fArt(other.fArt)
{
    fArt.SetParent(this);
}

CHBCIMeldesatzW::~CHBCIMeldesatzW() = default;

std::unique_ptr<CHBCIMeldesatz> CHBCIMeldesatzW::CloneMeldesatz() const
{
    return std::make_unique<CHBCIMeldesatzW>(*this);
}

// Has no optional groups, so empty members simply come out as blanks or zeros. The fields before
// the closing filler take 181 characters, and the 75 blanks complete the 256.
void CHBCIMeldesatzW::Write(CRandomAccessStream_AC& stream, int32_t& /*lastDataPosition*/) const
{
    WriteRecordStart(stream, 'W');
    WriteNum(stream, fArt, 1);
    WriteNum(stream, fKennzahl, 3);
    WriteText(stream, fText7a, 7);
    WriteText(stream, fText2a, 2);
    WriteBlanks(stream, 1);
    WriteText(stream, fText7b, 7);
    WriteText(stream, fText2b, 2);
    WriteBlanks(stream, 1);
    WriteAmount(stream, DTAZVWholeUnits(fBetrag), 12);
    WriteText(stream, fLangtext, 140);
    WriteBlanks(stream, 75);
}

// ---- transliteration

void AppendDTAZVChar(CStr255_AC& text, unsigned char c)
{
    const char* replacement = nullptr;
    switch (c) {
    case '$':
    case '%':
    case '*':
        replacement = " ";
        break;
    case '&':
        replacement = "+";
        break;
    case kMacAUmlautCapital:
        replacement = "Ae";
        break;
    case kMacOUmlautCapital:
        replacement = "Oe";
        break;
    case kMacUUmlautCapital:
        replacement = "Ue";
        break;
    case kMacAUmlautSmall:
        replacement = "ae";
        break;
    case kMacOUmlautSmall:
        replacement = "oe";
        break;
    case kMacUUmlautSmall:
        replacement = "ue";
        break;
    case kMacSharpS:
        replacement = "ss";
        break;
    default:
        break;
    }
    // Characters without a replacement are appended as they are.
    if (replacement == nullptr) {
        text = CStr255_AC::ConcatChar(text, static_cast<char>(c));
        return;
    }
    // Letters are appended one at a time, so a pair can be split at the limit: a text of 254
    // characters takes the "a" of "ae" and loses the "e".
    for (const char* p = replacement; *p != 0; ++p)
        text = CStr255_AC::ConcatChar(text, *p);
}

// Byte 0 holds the length and the characters start at 1. The result can be longer than the input,
// as an umlaut adds a letter: a four-character "Müll" becomes the five-character "Muell".
CStr255_AC DTAZVText(const unsigned char* shortString)
{
    CStr255_AC text;
    if (shortString == nullptr)
        return text;
    for (int32_t i = 1; i <= shortString[0]; ++i)
        AppendDTAZVChar(text, shortString[i]);
    return text;
}
