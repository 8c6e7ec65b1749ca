/*
 * Builds, compares and reads back stored SEPA credit transfers and direct debits, and filters free
 * text down to the characters such an order may carry. A Create call asks the job for a segment by
 * its code, fills the shared fields through the text filters and then sets what its own kind adds.
 * GetDaten hands the values back, and MeansSameData tells whether two orders match and, through
 * its exact flag, whether they do so without any tolerance. Status and error text are not kept in
 * the order: they are looked up in the surrounding message by the segment number of the batch.
 */
#include "UHBCIInternSepaAuftrag.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIJob.h"
#include "HBCIIBANSyntax.h"
#include "UHBCINachricht.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

// Mac OS Roman codes of the letters and signs the filters treat specially.
constexpr unsigned char kParagraph = 0xA4;
constexpr unsigned char kSharpS = 0xA7;

// Turns a null pointer into an empty text, so a caller may pass null for a value it does not have.
CStr255_AC Str(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

// Copies the length byte and the characters, so a 22-character IBAN takes 23 bytes. The buffer's
// size is not known here: the caller must provide room for the longest text the field can hold. A
// null buffer means the value is not wanted.
void CopyOut(unsigned char* buffer, const CStr255_AC& text)
{
    if (buffer != nullptr)
        std::memcpy(buffer, text.Pascal(), static_cast<std::size_t>(text.Length()) + 1);
}

bool IsControlChar(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The signs both filters remove. '&', '$', '%' and '*' are not among them: the plain filter lets
// them through, the basic one replaces them in BasicLatin.
bool IsDroppedSepaChar(unsigned char c)
{
    if (IsControlChar(c))
        return true;
    switch (c) {
    case '!': case '"': case '#': case ';': case '<': case '=': case '>': case '@':
    case '[': case '\\': case ']': case '^': case '_': case '{': case '}': case kParagraph:
        return true;
    default:
        return false;
    }
}

// Converts to the wire character set and back, so that the filters judge and store the character
// as it looks after the conversion, not as it was typed.
unsigned char RoundTrip(unsigned char c)
{
    return CHBCIElement::CharFromHBCI(CHBCIElement::CharToHBCI(c));
}

// Pascal strings count from 1, so the length is raised first and then serves as the index of the
// new last character. Once the text is full, further characters are dropped silently.
void AppendIfRoom(CStr255_AC& text, unsigned char c)
{
    if (text.Length() < CStr255_AC::kCapacity) {
        text.SetLength(text.Length() + 1u);
        text.Pascal()[text.Length()] = c;
    }
}

// Each replacement is a single character, so the text keeps its length: 'ß' becomes one 's', not
// two. The codes are Mac OS Roman, so the argument must already be back from the wire set.
unsigned char BasicLatin(unsigned char c)
{
    switch (c) {
    case 0x80: return 'A'; // Ä
    case 0x85: return 'O'; // Ö
    case 0x86: return 'U'; // Ü
    case 0x8A: return 'a'; // ä
    case 0x9A: return 'o'; // ö
    case 0x9F: return 'u'; // ü
    case kSharpS: return 's';
    case '$': case '%': case '*': return '.';
    case '&': return '+';
    default: return c;
    }
}

// Runs one of the two append functions over a Pascal string; null gives an empty text. The counter
// is wider than the length byte on purpose: with an unsigned char, a text of 255 characters would
// never end the loop.
template <void (*Append)(CStr255_AC&, unsigned char)>
CStr255_AC Filtered(const unsigned char* in)
{
    CStr255_AC out;
    if (in != nullptr) {
        for (int32_t i = 1; i <= in[0]; ++i)
            Append(out, in[i]);
    }
    return out;
}

CStr255_AC Trimmed(const CStr255_AC& text)
{
    return MakeTrimmedStr255(text);
}

// Compares without regard to surrounding blanks. In a chain of && a skipped call leaves its exact
// flag untouched, so callers must set the flag to false beforehand.
bool Similar(const CStr255_AC& a, const CStr255_AC& b, bool& exact)
{
    return IsSimilarDTAText(Trimmed(a), Trimmed(b), exact);
}

// ISO 11649: "RF", two check digits and up to 21 letters or digits, checked
// like an IBAN.
bool IsCreditorReference(const CStr255_AC& text)
{
    // The length is tested first, so the two character accesses stay inside the text. The limits
    // follow from the format: 2 letters, 2 digits and 1 to 21 more characters give 5 to 25. Blanks
    // inside the text count towards the length, and a lower-case "rf" is not accepted.
    const std::size_t length = text.Length();
    return length >= 5 && length <= 25 && text.CharAt(1) == 'R' && text.CharAt(2) == 'F' &&
           _CheckIBANSyntax(text, false) && CheckIBANChecksum(text);
}

// A missing date becomes 0, so two missing dates compare as equal.
int32_t PackedDate(const CHBCIVirtualDate& date)
{
    return date.IsAvailable() ? date.GetDate().GetLong() : 0;
}


} // namespace

// The dropped signs are looked up with the converted character, which is also the one appended; a
// sign that only the conversion brings in is therefore removed too.
void AppendSepaChar(CStr255_AC& text, unsigned char c)
{
    // A control character is dropped whatever the wire tables make of it.
    const unsigned char mapped = RoundTrip(c);
    if (!IsControlChar(c) && !IsDroppedSepaChar(mapped))
        AppendIfRoom(text, mapped);
}

// Line breaks are control characters and vanish without a gap: "A", a return and "B" become "AB".
// Use the single-line variant where the words must stay apart.
CStr255_AC MakeSepaText(const unsigned char* in)
{
    return Filtered<AppendSepaChar>(in);
}

// Has nothing to free, because the text is returned by value and belongs to the caller's variable.
// The same holds for the two other release functions.
void ReleaseSepaText(CStr255_AC& /*text*/) {}

CStr255_AC MakeSepaTextSingleLine(const unsigned char* in)
{
    CStr255_AC line = Str(in);
    // Must happen before the filter, which would delete the line breaks and join the words. Each
    // character is replaced by itself, so a return followed by a line feed leaves two blanks.
    for (std::size_t i = 1; i <= line.Length(); ++i) {
        if (line.Pascal()[i] == '\r' || line.Pascal()[i] == '\n')
            line.Pascal()[i] = ' ';
    }
    CStr255_AC out = MakeSepaText(line);
    // Trims after filtering, since blanks may only become the last characters there: "Rent", a
    // blank and a tab first lose the tab, then the blank.
    CPascalStr_AC::TrimRight(out);
    return out;
}

void ReleaseSepaTextSingleLine(CStr255_AC& /*text*/) {}

// Works like AppendSepaChar, but replaces umlauts and some signs last. The dropping test therefore
// sees the character before its replacement.
void AppendSepaCharBasic(CStr255_AC& text, unsigned char c)
{
    const unsigned char mapped = RoundTrip(c);
    if (!IsControlChar(c) && !IsDroppedSepaChar(mapped))
        AppendIfRoom(text, BasicLatin(mapped));
}

CStr255_AC MakeSepaTextBasic(const unsigned char* in)
{
    return Filtered<AppendSepaCharBasic>(in);
}

void ReleaseSepaTextBasic(CStr255_AC& /*text*/) {}

// Finds the first <tag>value</tag> in a Pascal string. The offset counts from 0 at the first
// character after the length byte: in "<EndToEndId>AB</EndToEndId>" it is 12 and the length 2. An
// empty value is found with length 0. The tag must match exactly, including case, and offset and
// length stay unchanged when the answer is false.
bool FindTaggedValue(const unsigned char* text, const char* tag, int32_t& offset, int32_t& length)
{
    // A Pascal string holds at most 255 characters, so a longer tag could not fit in it together
    // with its closing tag.
    if (text == nullptr || tag == nullptr || std::strlen(tag) > 250)
        return false;
    const std::string_view view(reinterpret_cast<const char*>(text + 1), text[0]);
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    const std::size_t start = view.find(open);
    if (start == std::string_view::npos)
        return false;
    const std::size_t valueStart = start + open.size();
    const std::size_t end = view.find(close, valueStart);
    if (end == std::string_view::npos)
        return false;
    offset = static_cast<int32_t>(valueStart);
    length = static_cast<int32_t>(end - valueStart);
    return true;
}

// ---- the debtor address

CHBCIInternSEPAAdresseElement::CHBCIInternSEPAAdresseElement(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 3)
    , fZeile1(this, kGE, kOptional, 0, 70)
    , fZeile2(this, kGE, kOptional, 0, 70)
    , fLand(this, kGE, kOptional, 0, 2)
{
    AddMembers();
}

// The element list refers to members by address, so the copy has to register its own members
// instead of relying on those of the other object.
CHBCIInternSEPAAdresseElement::CHBCIInternSEPAAdresseElement(const CHBCIInternSEPAAdresseElement& other)
    : CHBCIMVEElement(other), fZeile1(other.fZeile1), fZeile2(other.fZeile2), fLand(other.fLand)
{
    AddMembers();
}

CHBCIInternSEPAAdresseElement::~CHBCIInternSEPAAdresseElement() = default;

void CHBCIInternSEPAAdresseElement::AddMembers()
{
    AddElement(&fZeile1);
    AddElement(&fZeile2);
    AddElement(&fLand);
}

// Tells whether two addresses may mean the same place. Missing parts do not contradict anything,
// so an absent address on either side gives true, but with exact false. Only two given countries
// or given lines that differ can lead to false.
bool CHBCIInternSEPAAdresseElement::MeansSameAdresse(const CHBCIInternSEPAAdresseElement& other, bool& exact) const
{
    exact = false;
    if (!IsAvailable() || !other.IsAvailable())
        return true;
    const CStr255_AC aLand = Trimmed(fLand.GetValue());
    const CStr255_AC bLand = Trimmed(other.fLand.GetValue());
    // Two missing countries count as exact, one missing country as a match that is not exact.
    // Similar overwrites the flag when both are given.
    bool landExact = aLand.IsEmpty() && bLand.IsEmpty();
    if (!aLand.IsEmpty() && !bLand.IsEmpty()) {
        if (!Similar(aLand, bLand, landExact))
            return false;
    }
    const CStr255_AC a1 = Trimmed(fZeile1.GetValue());
    const CStr255_AC a2 = Trimmed(fZeile2.GetValue());
    const CStr255_AC b1 = Trimmed(other.fZeile1.GetValue());
    const CStr255_AC b2 = Trimmed(other.fZeile2.GetValue());
    // Without lines on one side there is nothing left to compare. The exact flag is still false
    // from the start, even if neither side has lines.
    if ((a1.IsEmpty() && a2.IsEmpty()) || (b1.IsEmpty() && b2.IsEmpty()))
        return true;
    // An empty line stands for anything; the line part is then exact only
    // when a has no lines left and b an empty one as well.
    const bool emptyLinesExact = a1.IsEmpty() && a2.IsEmpty() && (b1.IsEmpty() || b2.IsEmpty());
    bool e1 = false;
    bool e2 = false;
    // When one side has an empty line, it is enough that a given line resembles either line of the
    // other address. With a = ("Main St 1", "") and b = ("Town", "Main St 1") the second test of
    // the a2 row matches. If none of the rows matches, both full pairings below fail as well, and
    // the answer is false.
    const bool decidedByEmpty = (a1.IsEmpty() && (Similar(a2, b2, e1) || Similar(a2, b1, e1))) ||
                                (a2.IsEmpty() && (Similar(a1, b1, e1) || Similar(a1, b2, e1))) ||
                                (b1.IsEmpty() && (Similar(a1, b2, e1) || Similar(a2, b2, e1))) ||
                                (b2.IsEmpty() && (Similar(a1, b1, e1) || Similar(a2, b1, e1)));
    if (decidedByEmpty) {
        exact = landExact && emptyLinesExact;
        return true;
    }
    if (Similar(a1, b1, e1) && Similar(a2, b2, e2)) {
        exact = landExact && e1 && e2;
        return true;
    }
    // The same two lines in swapped order are still the same address, and can even be an exact
    // match.
    if (Similar(a1, b2, e1) && Similar(a2, b1, e2)) {
        exact = landExact && e1 && e2;
        return true;
    }
    return false;
}

// ---- the stored order

DMYLong CHBCIInternSepaTransfer::InitialExecutionDate()
{
    return DMYLong(static_cast<int16_t>(1999), 1, 1);
}

// The base gets room for the 11 elements registered here plus extraCapacity for those a derived
// class adds; the direct debit passes 5 and so reaches 16. Whoever adds an element must raise the
// matching number.
CHBCIInternSepaTransfer::CHBCIInternSepaTransfer(CHBCIElement* parent, const char* segmentCode,
                                                 int32_t segmentVersion, int32_t extraCapacity)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                           11 + extraCapacity)
    , fEigenkonto(this, kDEG, kMandatory, kHBCISepaKontoForm)
    , fName(this, kDE, kMandatory, 0, 70)
    , fIBAN(this, kDE, kMandatory, 0, 34)
    , fBIC(this, kDE, kOptional, 0, 11)
    , fGegenName(this, kDE, kMandatory, 0, 70)
    , fBetrag(this, kDEG, kMandatory)
    , fVerwendungszweck(this, kDEG, kOptional, 0, 1, new CHBCIString(nullptr, kGE, kOptional, 0, 140), 1)
    , fEndToEndId(this, kDE, kMandatory, 0, 35)
    , fAusfuehrungsDatum(this, kDE, kMandatory, InitialExecutionDate())
    , fEinzelbuchung(this, kDE, kOptional)
    , fPurposeCode(this, kDE, kOptional, 0, 4)
{
    AddMembers();
}

// Besides the elements, the copy takes over fKennung, fIgnoreExecutionDate and
// fStructuredReference. These are not registered in AddMembers, so a new field of this kind has to
// be listed here by hand or clones lose it.
CHBCIInternSepaTransfer::CHBCIInternSepaTransfer(const CHBCIInternSepaTransfer& other)
    : CHBCIAuftragsSegment(other)
    , fEigenkonto(other.fEigenkonto)
    , fName(other.fName)
    , fIBAN(other.fIBAN)
    , fBIC(other.fBIC)
    , fGegenName(other.fGegenName)
    , fBetrag(other.fBetrag)
    , fVerwendungszweck(other.fVerwendungszweck)
    , fEndToEndId(other.fEndToEndId)
    , fAusfuehrungsDatum(other.fAusfuehrungsDatum)
    , fEinzelbuchung(other.fEinzelbuchung)
    , fPurposeCode(other.fPurposeCode)
    , fKennung(other.fKennung)
    , fIgnoreExecutionDate(other.fIgnoreExecutionDate)
    , fStructuredReference(other.fStructuredReference)
{
    AddMembers();
}

CHBCIInternSepaTransfer::~CHBCIInternSepaTransfer() = default;

void CHBCIInternSepaTransfer::AddMembers()
{
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fEigenkonto, &fName, &fIBAN, &fBIC, &fGegenName, &fBetrag, &fVerwendungszweck, &fEndToEndId,
             &fAusfuehrungsDatum, &fEinzelbuchung, &fPurposeCode})
        AddElement(member);
}

// Adds up the fields that belong to the single transaction. The own account, the own name and the
// single-booking flag are left out; each GetApproxDataSize puts its own constant on top.
int32_t CHBCIInternSepaTransfer::TransactionDataSize() const
{
    return fIBAN.GetApproxDataSize() + fBIC.GetApproxDataSize() + fGegenName.GetApproxDataSize() +
           fBetrag.GetApproxDataSize() + fVerwendungszweck.GetApproxDataSize() + fEndToEndId.GetApproxDataSize() +
           fAusfuehrungsDatum.GetApproxDataSize() + fPurposeCode.GetApproxDataSize();
}

int32_t CHBCIInternSepaTransfer::GetApproxDataSize() const
{
    return TransactionDataSize() + 2;
}

// The bank's replies are looked up by the batch's segment number, with this order as the item
// inside it. Without a message or a batch there is nothing to look up, and a general text is
// returned.
CStr255_AC CHBCIInternSepaTransfer::GetErrorText() const
{
    const CHBCINachricht* message = GetNachricht();
    const CHBCISammlerAuftrag* sammler = GetSammlerAuftrag();
    if (message == nullptr || sammler == nullptr)
        return GetHBCIText(HBCISegmentText::kStatusGroup, HBCISegmentText::kNoErrorText);
    return message->GetErrorText(sammler->GetSegmentNumber(), this);
}

// An order outside a message or a batch counts as failed, not as pending. GetExecutionStatus
// follows the same rule.
int32_t CHBCIInternSepaTransfer::GetInternExecutionStatus() const
{
    const CHBCINachricht* message = GetNachricht();
    const CHBCISammlerAuftrag* sammler = GetSammlerAuftrag();
    if (message == nullptr || sammler == nullptr)
        return HBCIExecutionStatus::kFailed;
    return message->GetInternExecutionStatus(sammler->GetSegmentNumber(), this);
}

int32_t CHBCIInternSepaTransfer::GetExecutionStatus() const
{
    const CHBCINachricht* message = GetNachricht();
    const CHBCISammlerAuftrag* sammler = GetSammlerAuftrag();
    if (message == nullptr || sammler == nullptr)
        return HBCIExecutionStatus::kFailed;
    return message->GetExecutionStatus(sammler->GetSegmentNumber(), this);
}

// Decides whether a parameter of a bank reply refers to this order. The reply names the item
// either by a tagged end-to-end ID or by its decimal position in the batch.
bool CHBCIInternSepaTransfer::IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const
{
    int32_t offset = 0;
    int32_t length = 0;
    // Once the tag is found, the ID alone decides; a different ID is not followed by a try with
    // the position.
    if (FindTaggedValue(parameter, "EndToEndId", offset, length)) {
        CStr255_AC value;
        CPascalStr_AC::AssignBytes(value, parameter.Chars() + offset, length);
        return value == fEndToEndId.GetValue();
    }
    for (const char c : parameter.View()) {
        if (c < '0' || c > '9')
            return false;
    }
    const CHBCISammlerAuftrag* sammler = GetSammlerAuftrag();
    // If the batch found is this order itself, it is no item of a batch and has no position to
    // compare.
    if (sammler == nullptr || sammler == static_cast<const CHBCIElement*>(this))
        return false;
    int32_t position = 0;
    // Positions count from 1, so the parameter "3", or "003", names the third item of the batch.
    for (int32_t i = 1; i <= sammler->GetEinzelPostenCount(); ++i) {
        if (sammler->GetEinzelPostenAt(i) == this) {
            position = i;
            break;
        }
    }
    long number = 0;
    // The view need not end with a zero byte, which sscanf requires; the temporary string provides
    // it.
    std::sscanf(std::string(parameter.View()).c_str(), "%ld", &number);
    return number == position;
}

CStr255_AC CHBCIInternSepaTransfer::GetGeschaeftsvorfallKennung() const
{
    return fKennung;
}

// Even a single order goes into a batch. The status and error lookups above depend on that, as
// they need the batch's segment number.
bool CHBCIInternSepaTransfer::MustCreateSammler() const
{
    return true;
}

// Replaces the purpose and notes in fStructuredReference when the text is a valid creditor
// reference. The text is taken as it comes, so filtering is up to the caller; FillCommon does it
// beforehand.
void CHBCIInternSepaTransfer::SetVerwendungszweck(const unsigned char* text)
{
    const CStr255_AC purpose = Str(text);
    if (IsCreditorReference(purpose))
        fStructuredReference = 1;
    fVerwendungszweck.GetList().Reset();
    // Holds the longest Pascal string, 255 characters, and the closing zero byte.
    char line[256];
    CPascalStr_AC::ToCString(purpose, line);
    fVerwendungszweck.Insert(line, 1);
}

// A missing amount reads as 0.0, so in MeansSameData it equals an amount of zero.
double CHBCIInternSepaTransfer::GetBetrag() const
{
    return fBetrag.fWert.IsAvailable() ? fBetrag.fWert.GetValue() : 0.0;
}

// Every output is optional: a null pointer skips that value. The text buffers receive Pascal
// strings, and their size is not checked.
void CHBCIInternSepaTransfer::GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                       unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount,
                                       unsigned char* currency, unsigned char* purpose, unsigned char* endToEndId,
                                       unsigned char* purposeCode, int32_t* executionDate) const
{
    if (konto != nullptr)
        CopyKontoverbindungRecord(*konto, fEigenkonto.GetKontoData());
    CopyOut(ownName, fName.GetValue());
    CopyOut(iban, fIBAN.GetValue());
    CopyOut(bic, fBIC.GetValue());
    CopyOut(name, fGegenName.GetValue());
    if (amount != nullptr)
        *amount = GetBetrag();
    CopyOut(currency, fBetrag.fWaehrung.GetValue());
    CopyOut(purpose, GetVerwendungszweck());
    CopyOut(endToEndId, fEndToEndId.GetValue());
    CopyOut(purposeCode, fPurposeCode.GetValue());
    if (executionDate != nullptr) {
        // 0 tells the caller that no date was chosen; it stands for a missing date as well as for
        // the untouched placeholder.
        const int32_t packed = PackedDate(fAusfuehrungsDatum);
        *executionDate = packed == InitialExecutionDate().GetLong() ? 0 : packed;
    }
}

// The return value says whether both may be the same order, exact whether they agree without
// tolerance; exact is set on every path and is true only together with the result. Names and
// purpose may be merely similar, while IBAN, amount, currency and end-to-end ID must be equal.
bool CHBCIInternSepaTransfer::MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const
{
    bool kontoExact = false;
    if (!fEigenkonto.MeansSameKonto(other.fEigenkonto, kontoExact)) {
        exact = false;
        return false;
    }
    bool nameExact = false;
    bool gegenNameExact = false;
    bool purposeExact = false;
    bool result = Similar(fName.GetValue(), other.fName.GetValue(), nameExact) &&
                  fIBAN.GetValue() == other.fIBAN.GetValue() &&
                  Similar(fGegenName.GetValue(), other.fGegenName.GetValue(), gegenNameExact) &&
                  GetBetrag() == other.GetBetrag() &&
                  fBetrag.fWaehrung.GetValue() == other.fBetrag.fWaehrung.GetValue() &&
                  Similar(GetVerwendungszweck(), other.GetVerwendungszweck(), purposeExact) &&
                  fEndToEndId.GetValue() == other.fEndToEndId.GetValue();
    exact = result && nameExact && gegenNameExact && purposeExact && kontoExact;
    const CStr255_AC bic = fBIC.GetValue();
    const CStr255_AC otherBic = other.fBIC.GetValue();
    // A BIC missing on one side does not separate two orders, but two different ones do. Either
    // way, unequal BICs rule out exact.
    if (result && bic != otherBic)
        result = bic.IsEmpty() || otherBic.IsEmpty();
    const bool sameDate = PackedDate(fAusfuehrungsDatum) == PackedDate(other.fAusfuehrungsDatum);
    exact = exact && sameDate && bic == otherBic;
    // With the flag set, orders that differ only in their date still match, though not exactly.
    // Only this order's flag counts, not the other's.
    if (fIgnoreExecutionDate == 0)
        result = result && sameDate;
    const CStr255_AC code = fPurposeCode.GetValue();
    const CStr255_AC otherCode = other.fPurposeCode.GetValue();
    // The purpose code never affects the result. Two different codes merely clear exact, and a
    // code missing on one side does not even do that.
    exact = exact && (code.IsEmpty() || otherCode.IsEmpty() || code == otherCode);
    return result;
}

void CHBCIInternSepaTransfer::FillCommon(CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode,
                                         const unsigned char* bankCode, const unsigned char* unterkonto,
                                         const unsigned char* ownName, const unsigned char* iban,
                                         const unsigned char* bic, const unsigned char* name, double amount,
                                         const unsigned char* currency, const unsigned char* purpose,
                                         const unsigned char* endToEndId, const unsigned char* purposeCode)
{
    // The job's rule on account numbers is applied before the number is set, and CompleteIBANBIC
    // runs once number, country, bank code and sub-account are in place. Keep this order.
    fEigenkonto.ApplyKontonummerErlaubt(job);
    fEigenkonto.SetKontonummer(Str(kontonummer));
    fEigenkonto.SetCountryCode(countryCode);
    fEigenkonto.SetKreditinstitutsCode(Str(bankCode));
    fEigenkonto.SetKontountermerkmal(Str(unterkonto));
    fEigenkonto.CompleteIBANBIC(false);
    fName.SetValue(MakeSepaText(ownName));
    fIBAN.SetValue(MakeSepaText(iban));
    fBIC.SetValue(MakeSepaText(bic));
    fGegenName.SetValue(MakeSepaText(name));
    fBetrag.fWert.SetValue(amount);
    fBetrag.fWaehrung.SetValue(Str(currency));
    // The purpose is filtered and trimmed first, so that the test for a creditor reference sees
    // the text that is stored. The execution date is not set in this method and keeps its
    // placeholder.
    SetVerwendungszweck(MakeSepaTextSingleLine(purpose));
    fEndToEndId.SetValue(MakeSepaText(endToEndId));
    fPurposeCode.SetValue(MakeSepaText(purposeCode));
}

// Gets a new segment from the job by the item's code and fills it; the caller owns the result. A
// missing job, or a segment that is absent or of another class, ends in the memory error instead
// of a null result.
template <class Item, class... Args>
Item* CHBCIInternSepaTransfer::CreateFilled(CHBCIJob* job, Args... args)
{
    if (job == nullptr)
        ThrowACMemFullError();
    CHBCIAuftragsSegment* segment = job->NewAuftragsSegment(CStr255_AC(Item::kSegmentCode));
    auto* item = dynamic_cast<Item*>(segment);
    if (item == nullptr) {
        // The cast failed, but the job may still have delivered an object of another class, which
        // has to be freed. Deleting null does nothing.
        delete segment;
        ThrowACMemFullError();
    }
    try {
        item->FillCommon(job, args...);
    } catch (...) {
        // No one else holds the new item yet, so it must be deleted here if filling it throws.
        delete item;
        throw;
    }
    return item;
}

// ---- credit transfer

CHBCIInternSepaUeberweisung::CHBCIInternSepaUeberweisung(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIInternSepaTransfer(parent, kSegmentCode, segmentVersion, 0)
{
}

// fEilig is no element, so the copy has to take it over explicitly.
CHBCIInternSepaUeberweisung::CHBCIInternSepaUeberweisung(const CHBCIInternSepaUeberweisung& other)
    : CHBCIInternSepaTransfer(other), fEilig(other.fEilig)
{
}

CHBCIInternSepaUeberweisung::~CHBCIInternSepaUeberweisung() = default;

CHBCISegment* CHBCIInternSepaUeberweisung::CreateSegment(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternSepaUeberweisung(parent, segmentVersion);
}

CHBCIInternSepaUeberweisung* CHBCIInternSepaUeberweisung::Create(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode, uint8_t urgent)
{
    auto* item = CreateFilled<CHBCIInternSepaUeberweisung>(job, kontonummer, countryCode, bankCode, unterkonto,
                                                          ownName, iban, bic, name, amount, currency, purpose,
                                                          endToEndId, purposeCode);
    item->fEilig = urgent;
    return item;
}

CHBCISegment* CHBCIInternSepaUeberweisung::Clone() const
{
    return new CHBCIInternSepaUeberweisung(*this);
}

void CHBCIInternSepaUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitInternSepaUeberweisung(*this);
}

// Starts from TransactionDataSize, not from the base's GetApproxDataSize, so the base's 2 is not
// included: 200 for the transaction gives 472.
int32_t CHBCIInternSepaUeberweisung::GetApproxDataSize() const
{
    return TransactionDataSize() + 272;
}

// An order of another kind never matches, even if all shared fields agree. Urgency is compared as
// yes or no, so the values 1 and 2 mean the same. The base call must come first because it sets
// exact.
bool CHBCIInternSepaUeberweisung::MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const
{
    const auto* transfer = dynamic_cast<const CHBCIInternSepaUeberweisung*>(&other);
    bool result = CHBCIInternSepaTransfer::MeansSameData(other, exact);
    result = result && transfer != nullptr && (fEilig != 0) == (transfer->fEilig != 0);
    exact = exact && result;
    return result;
}

void CHBCIInternSepaUeberweisung::GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                           unsigned char* iban, unsigned char* bic, unsigned char* name,
                                           double* amount, unsigned char* currency, unsigned char* purpose,
                                           unsigned char* endToEndId, unsigned char* purposeCode,
                                           int32_t* executionDate, uint8_t* urgent) const
{
    CHBCIInternSepaTransfer::GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId,
                                      purposeCode, executionDate);
    if (urgent != nullptr)
        *urgent = fEilig;
}

// ---- direct debit

CHBCIInternSepaLastschrift::CHBCIInternSepaLastschrift(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCIInternSepaTransfer(parent, kSegmentCode, segmentVersion, 5)
    , fMandatsId(this, kDE, kMandatory, 0, 35)
    , fMandatsDatum(this, kDE, kMandatory)
    , fSequenceType(this, kDE, kMandatory, 0, 1)
    , fGlaeubigerId(this, kDE, kMandatory, 0, 35)
    , fAdresse(this, kDEG, kOptional)
{
    AddMembers();
}

CHBCIInternSepaLastschrift::CHBCIInternSepaLastschrift(const CHBCIInternSepaLastschrift& other)
    : CHBCIInternSepaTransfer(other)
    , fMandatsId(other.fMandatsId)
    , fMandatsDatum(other.fMandatsDatum)
    , fSequenceType(other.fSequenceType)
    , fGlaeubigerId(other.fGlaeubigerId)
    , fAdresse(other.fAdresse)
    , fLastschriftArt(other.fLastschriftArt)
{
    AddMembers();
}

CHBCIInternSepaLastschrift::~CHBCIInternSepaLastschrift() = default;

// Adds only the five elements of the direct debit. The base constructor has already registered its
// 11, so these follow them in the list.
void CHBCIInternSepaLastschrift::AddMembers()
{
    AddElement(&fMandatsId);
    AddElement(&fMandatsDatum);
    AddElement(&fSequenceType);
    AddElement(&fGlaeubigerId);
    AddElement(&fAdresse);
}

CHBCISegment* CHBCIInternSepaLastschrift::CreateSegment(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternSepaLastschrift(parent, segmentVersion);
}

// mandatsDatum is the packed date that GetDaten also returns. The three address lines and both IDs
// go through the plain filter, as the shared texts do, while kind and sequence type are stored as
// given.
CHBCIInternSepaLastschrift* CHBCIInternSepaLastschrift::Create(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
    int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
    const unsigned char* glaeubigerId, const unsigned char* adresse1, const unsigned char* adresse2,
    const unsigned char* adresseLand)
{
    auto* item = CreateFilled<CHBCIInternSepaLastschrift>(job, kontonummer, countryCode, bankCode, unterkonto,
                                                         ownName, iban, bic, name, amount, currency, purpose,
                                                         endToEndId, purposeCode);
    item->fLastschriftArt = lastschriftArt;
    item->fMandatsId.SetValue(MakeSepaText(mandatsId));
    item->fMandatsDatum.SetDate(DMYLong(mandatsDatum));
    item->fSequenceType.SetValue(sequenceType);
    item->fGlaeubigerId.SetValue(MakeSepaText(glaeubigerId));
    item->fAdresse.fZeile1.SetValue(MakeSepaText(adresse1));
    item->fAdresse.fZeile2.SetValue(MakeSepaText(adresse2));
    item->fAdresse.fLand.SetValue(MakeSepaText(adresseLand));
    return item;
}

CHBCISegment* CHBCIInternSepaLastschrift::Clone() const
{
    return new CHBCIInternSepaLastschrift(*this);
}

void CHBCIInternSepaLastschrift::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitInternSepaLastschrift(*this);
}

// The address counts only when there is one: an address of size 60 adds 160, a missing one
// nothing. The constant 354 is added in both cases.
int32_t CHBCIInternSepaLastschrift::GetApproxDataSize() const
{
    const int32_t address = fAdresse.IsAvailable() ? fAdresse.GetApproxDataSize() + 100 : 0;
    return TransactionDataSize() + fMandatsId.GetApproxDataSize() + fMandatsDatum.GetApproxDataSize() + address +
           354;
}

// Mandate, creditor ID, sequence type and kind must be equal; only the address is compared
// loosely. Because MeansSameAdresse reports a missing address as not exact, two debits without an
// available address can match but are never exact.
bool CHBCIInternSepaLastschrift::MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const
{
    const auto* debit = dynamic_cast<const CHBCIInternSepaLastschrift*>(&other);
    bool result = CHBCIInternSepaTransfer::MeansSameData(other, exact);
    bool addressExact = false;
    result = result && debit != nullptr && fMandatsId.GetValue() == debit->fMandatsId.GetValue() &&
             PackedDate(fMandatsDatum) == PackedDate(debit->fMandatsDatum) &&
             fSequenceType.GetValue() == debit->fSequenceType.GetValue() &&
             fGlaeubigerId.GetValue() == debit->fGlaeubigerId.GetValue() &&
             fLastschriftArt == debit->fLastschriftArt && fAdresse.MeansSameAdresse(debit->fAdresse, addressExact);
    exact = exact && result && addressExact;
    return result;
}

void CHBCIInternSepaLastschrift::GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                          unsigned char* iban, unsigned char* bic, unsigned char* name,
                                          double* amount, unsigned char* currency, unsigned char* purpose,
                                          unsigned char* endToEndId, unsigned char* purposeCode,
                                          int32_t* executionDate, unsigned char* mandatsId, int32_t* mandatsDatum,
                                          int16_t* lastschriftArt, int16_t* sequenceType,
                                          unsigned char* glaeubigerId, unsigned char* adresse1,
                                          unsigned char* adresse2, unsigned char* adresseLand) const
{
    CHBCIInternSepaTransfer::GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId,
                                      purposeCode, executionDate);
    CopyOut(mandatsId, fMandatsId.GetValue());
    if (mandatsDatum != nullptr)
        *mandatsDatum = PackedDate(fMandatsDatum);
    if (lastschriftArt != nullptr)
        *lastschriftArt = fLastschriftArt;
    // A missing sequence type is returned as 0, so the caller always gets a defined number.
    if (sequenceType != nullptr)
        *sequenceType = fSequenceType.IsAvailable() ? static_cast<int16_t>(fSequenceType.GetValue()) : int16_t{0};
    CopyOut(glaeubigerId, fGlaeubigerId.GetValue());
    CopyOut(adresse1, fAdresse.fZeile1.GetValue());
    CopyOut(adresse2, fAdresse.fZeile2.GetValue());
    CopyOut(adresseLand, fAdresse.fLand.GetValue());
}

// Ties each segment code to the function that creates its class. A further kind of order needs its
// own entry here.
void RegisterInternSepaSegments()
{
    RegisterSegment(CHBCIInternSepaUeberweisung::kSegmentCode, 1, 300, &CHBCIInternSepaUeberweisung::CreateSegment);
    RegisterSegment(CHBCIInternSepaLastschrift::kSegmentCode, 1, 300, &CHBCIInternSepaLastschrift::CreateSegment);
}

namespace {

constexpr HBCIKernelRegistration kSepaRegistrations[] = {
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
};

} // namespace

// The span only points to the table. That stays valid after the return, because the table lives as
// long as the program.
std::span<const HBCIKernelRegistration> SepaKernelRegistrations()
{
    return kSepaRegistrations;
}
