/*
 * Reads an MT940 account statement into fields, turns these into bookings sorted by day, and
 * writes such days back as a statement. DoParse runs the base parser, with the fields storing
 * their parts in ParseValue; BuildBookings then walks the children, joins each statement line to
 * the :86: behind it and compares the turnover with the balances, adding a balancing booking where
 * they differ. Amounts are held in thousandths of the currency unit. A field stores its amount
 * only once it was read whole, because BuildBookings takes a missing amount as the sign of a
 * refused field.
 */
#include "CHBCIMT940Parser.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CachedDynamicCast.h"
#include "CExportMT940FileStream.h"
#include "CHBCICallback.h"
#include "HBCIIBANSyntax.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

using vodarur::DMYLong;

namespace {

constexpr tGOType kM940 = GOType("m940");
constexpr tGOType kClasMT940Parser = GOType("clas");
constexpr tGOType kBuch = GOType("buch");
constexpr tGOType kWert = GOType("wert");
constexpr tGOType kBetrMT940Parser = GOType("betr");
constexpr tGOType kWaeh = GOType("waeh");
constexpr tGOType kRefe = GOType("refe");
constexpr tGOType kKowa = GOType("kowa");
constexpr tGOType kKredMT940Parser = GOType("kred");
constexpr tGOType kKontMT940Parser = GOType("kont");
constexpr tGOType kCibu = GOType("cibu");
// This code and the next serve twice: the factory registers a class under each, and on the parser
// they name the fields that point to the earliest opening and the latest closing balance.
constexpr tGOType k60a_ = GOType("60a_");
constexpr tGOType k62a_ = GOType("62a_");
constexpr tGOType k61__ = GOType("61__");
constexpr tGOType k86__MT940Parser = GOType("86__");
// These three codes differ only in case: "m9Bu" is a booking, "m9Bt" one booking day and "m9BT"
// the holder of the days.
constexpr tGOType kM9Bu = GOType("m9Bu");
constexpr tGOType kM9Bt = GOType("m9Bt");
constexpr tGOType kM9BT = GOType("m9BT");
constexpr tGOType kVzweMT940Parser = GOType("vzwe");
constexpr tGOType kEdat = GOType("edat");

constexpr int16_t kTextGroup = 9003;
constexpr int16_t kForeignAmountText = 72;

// Sums of outside amounts wrap instead of overflowing: a nonsense total
// is no reason to stop reading.
int64_t AddAmounts(int64_t a, int64_t b)
{
    // Unsigned addition wraps by definition, while an overflow of the signed type would be
    // undefined behaviour.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t SubtractAmounts(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

tGOType ClassOfMT940Parser(const CGObjectTree& object)
{
    return object.GetGOType(kClasMT940Parser);
}

bool IsOpeningCode(tGOType code)
{
    // The first opening balance (F) and the intermediate one of a continued statement (M) count
    // alike.
    return code == GOType("60F_") || code == GOType("60M_");
}

bool IsClosingCode(tGOType code)
{
    return code == GOType("62F_") || code == GOType("62M_");
}

CStr255_AC DateText(const DMYLong& date, bool withYear)
{
    char text[16];
    // 5 March 2024 gives "240305" with the year and "0305" without. Adding 100 before the second
    // remainder keeps the two year digits positive even for a negative year.
    if (withYear)
        std::snprintf(text, sizeof text, "%.2u%.2u%.2u", static_cast<unsigned>((date.year % 100 + 100) % 100),
                      static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    else
        std::snprintf(text, sizeof text, "%.2u%.2u", static_cast<unsigned>(date.month),
                      static_cast<unsigned>(date.day));
    return CStr255_AC(text);
}

} // namespace

// --- amounts ---

namespace {

bool PeekByte(CRandomAccessStream_AC& input, unsigned char& byte)
{
    // The position is put back after the read, so the caller sees the byte without consuming it.
    // At the end of the input the byte is left as it was.
    const int32_t at = input.GetPosition();
    if (input.GetSize() - at < 1)
        return false;
    input.Read(&byte, 1);
    input.SetPosition(at);
    return true;
}

bool IsDigitMT940Parser(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// Digits are read without a bound of their own: a longer run must be
// refused as a whole, not cut where a length limit happens to fall.
std::string ReadDigitRun(CRandomAccessStream_AC& input)
{
    std::string digits;
    for (unsigned char byte = 0; PeekByte(input, byte) && IsDigitMT940Parser(byte);) {
        input.Read(&byte, 1);
        digits.push_back(static_cast<char>(byte));
    }
    return digits;
}

// Refuses the text from `start` on, for readers outside a reader object.
class TextRefusal : public CGObjectCharsReader {
public:
    [[noreturn]] static void At(CRandomAccessStream_AC& input, int32_t start) { NoMatchAt(input, start); }
};

} // namespace

// Returns thousandths: "1234,5" gives 1234 * 1000 + 500 = 1234500. At least one digit must stand
// before the comma and no more than two behind it, so "5," passes as 5000, while ",50" and "1,234"
// are refused at the start position.
int64_t ReadSWIFTAmount(CGObjectCharsReader& reader, CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    const std::string whole = ReadDigitRun(input);
    unsigned char next = 0;
    const bool comma = PeekByte(input, next) && next == ',';
    std::string fraction;
    if (comma) {
        input.SetPosition(input.GetPosition() + 1);
        fraction = ReadDigitRun(input);
    }
    // Leading zeros say nothing about the amount: banks pad with them beyond
    // the 15 characters, and the amount is still read whole.
    const std::size_t firstSignificant = whole.find_first_not_of('0');
    // A whole part of nothing but zeros counts as one digit, so "0000,50" takes four places: one
    // zero, the comma and two decimals.
    const std::size_t significant = firstSignificant == std::string::npos ? 1 : whole.size() - firstSignificant;
    const std::size_t length = significant + (comma ? 1 + fraction.size() : 0);
    // The 15 places include the comma, as in "999999999999,99". Even 15 digits without a comma,
    // times 1000, stay just below 10^18 and fit into 64 bits, so the sums below cannot overflow.
    if (whole.empty() || fraction.size() > 2 || length > 15)
        TextRefusal::At(input, start);
    int64_t value = 0;
    for (std::size_t i = firstSignificant == std::string::npos ? whole.size() : firstSignificant; i < whole.size(); ++i)
        value = value * 10 + (whole[i] - '0');
    value *= 1000;
    if (fraction.size() >= 1)
        value += (fraction[0] - '0') * 100;
    if (fraction.size() == 2)
        value += (fraction[1] - '0') * 10;
    // Without a decimal comma the digits can only be the whole units (what
    // follows the amount is no digit); the bank is told of its form.
    if (!comma) {
        if (auto* owner = CachedDynamicCast<CHBCISWIFTObject>(&reader))
            owner->ReportProblem(input, CStr255_AC::Concat(CStr255_AC("Betrag ohne Dezimalkomma: "),
                                                           CStr255_AC(whole.c_str())));
    }
    return value;
}

CStr255_AC SWIFTAmountText(int64_t amount)
{
    // The sign is dropped, as the callers write their own C or D mark. Negating in the unsigned
    // type also works for the smallest 64-bit value, whose positive counterpart does not exist.
    const uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    char text[48];
    const uint64_t remainder = magnitude % 1000;
    // 1234500 becomes "1234,50" and 5000 becomes "5,", since the comma must stand even without
    // decimals. A last digit of thousandths is cut, not rounded: 1234567 gives "1234,56".
    if (remainder >= 10)
        std::snprintf(text, sizeof text, "%" PRIu64 ",%.2" PRIu64, magnitude / 1000, remainder / 10);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ",", magnitude / 1000);
    return CStr255_AC(text);
}

// Tests length and first letter and nothing more, so an ordinary word of eight letters such as
// "RECHNUNG" passes as well.
bool LooksLikeBIC(const CStr255_AC& text)
{
    const unsigned char first = text.CharAt(1);
    return (text.Length() == 8 || text.Length() == 11) &&
           ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
}

namespace {

// One of the two markers: currency (unless three blanks), an optional "/",
// an amount and a closing "/".
void ReadAmountMarker(CGObjectFields& object, CRandomAccessStream_AC& input, tGOType currencyField, tGOType amountField)
{
    // Three blanks in place of a currency are passed over and leave the currency field unset.
    if (!object.TryReadString(input, CStr255_AC("   "))) {
        CCharsReaderLengthAnd currency(3, 3, &gCharsReaderUpperCase);
        object.SetString(currencyField, currency.Read(input));
    }
    object.TryReadChar(input, '/');
    // Stored only once its closing "/" shows the amount was read whole.
    const int64_t amount = ReadSWIFTAmount(object, input);
    object.ReadChar(input, '/');
    object.SetLongLong(amountField, amount);
}

// These two codes mean that the text does not have the expected form. Other errors have nothing to
// do with the text and are thrown on by the callers.
bool IsParseFailureCode(int32_t code)
{
    return code == ReaderErr::kNoMatch || code == ReaderErr::kEndOfData;
}

} // namespace

// Cuts the markers off the front of the text and stores their parts.
// "/OCMT/EUR12,50//CHGS/EUR1,/REST" stores 12500 and 1000 with their currencies and leaves "REST".
// When the answer is false the text is unchanged.
bool ParseOCMTAndCHGS(CGObjectFields& object, CStr255_AC& text)
{
    // Both markers begin with "/" at the start of the text, which nearly no
    // text of a sub-field does: those are answered without reading them.
    if (text.IsEmpty() || text.View().front() != '/')
        return false;
    CConstStr255Stream input(text);
    bool originalAmount = false;
    if (object.TryReadString(input, CStr255_AC("/OCMT/"))) {
        try {
            ReadAmountMarker(object, input, GOType("urwa"), GOType("urbe"));
        } catch (const CException_AC& failure) {
            if (!IsParseFailureCode(failure.GetError()))
                throw;
            return false;
        }
        originalAmount = true;
    }
    if (object.TryReadString(input, CStr255_AC("/CHGS/"))) {
        try {
            ReadAmountMarker(object, input, GOType("gewa"), GOType("gebe"));
        } catch (const CException_AC& failure) {
            if (!IsParseFailureCode(failure.GetError()))
                throw;
            // A charges marker that cannot be read does not undo an original amount already read.
            if (!originalAmount)
                return false;
        }
    } else if (!originalAmount) {
        return false;
    }
    text = CStr255_AC(text.View().substr(static_cast<std::size_t>(input.GetPosition())));
    return true;
}

// --- the parser ---

CHBCIMT940Parser::CHBCIMT940Parser(CGObjectPublic* parent)
    : CHBCISWIFTParser(parent), f86Limiter(this), f86AtLimiter(this)
{
}

CHBCIMT940Parser::~CHBCIMT940Parser()
{
    // Holds days only between their creation and AttachBookingDays, which hands them to the tree
    // and empties the list; what is still here has no other owner.
    for (CHBCIMT940BuchungsTag* day : fBookingDays)
        delete day;
}

tGOType CHBCIMT940Parser::GetClass() const
{
    return kM940;
}

bool CHBCIMT940Parser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kM940, callback, user, out) || CHBCISWIFTParser::IterateSuperClassesTill(callback, user, out);
}

void CHBCIMT940Parser::DoParse(CRandomAccessStream_AC& input)
{
    fStatementCurrency = CStr255_AC();
    fAccountFieldSeen = false;
    // Cleared first because GetObjectFactoryID returns a stored value unseen. The factory is then
    // worked out once and holds for the whole run, so the fields of one message come from the same
    // factory.
    fParseFactoryID = 0;
    fParseFactoryID = GetObjectFactoryID();
    // The destructor clears the stored factory when the run ends by an exception too, so a later
    // call works it out afresh.
    struct EndOfParse {
        tGOType& id;
        ~EndOfParse() { id = 0; }
    } endOfParse{fParseFactoryID};
    CHBCISWIFTParser::DoParse(input);
    // Has to wait for the whole message, since the dates and amounts of the balances behind a
    // statement line take part in its booking.
    BuildBookings();
}

void CHBCIMT940Parser::Write(CRandomAccessStream_AC& output)
{
    // Days are built anew from the fields, so what is written follows their present values. The
    // days write themselves, and the single "-" ends the message.
    BuildBookings();
    if (CGObjectPublic* days = GetObject(GOType("buta")))
        days->Write(output);
    output.WritePString(CStr255_AC("\r\n-"));
}

// The result names a set of field classes, not a single class. A data centre without an entry gets
// the parser's own set.
tGOType CHBCIMT940Parser::FactoryForDataCentre(int16_t dataCentre) const
{
    switch (dataCentre) {
    case 9:
        return GOType("m9de");
    case 10:
        return GOType("m9fc");
    case 11:
        return GOType("m9fi");
    case 12:
        return GOType("m9ga");
    case 13:
        return GOType("m9ha");
    case 17:
        return GOType("m9po");
    case 20:
        return GOType("m9sp");
    default:
        return GetClass();
    }
}

tGOType CHBCIMT940Parser::GetObjectFactoryID() const
{
    // During a parse the choice is fixed. Outside one it follows the data centre number stored at
    // the time of the call.
    if (fParseFactoryID != 0)
        return fParseFactoryID;
    const int16_t dataCentre = const_cast<CHBCIMT940Parser*>(this)->GetShort(GOType("reze"));
    const tGOType bankFactory = FactoryForDataCentre(dataCentre);
    if (bankFactory == GetClass())
        return bankFactory;
    // A bank factory that this program does not register reads the message
    // with the parser's own classes rather than failing every field.
    try {
        CGObjectFactoryHandler::GetInstance().GetFactory(bankFactory);
        return bankFactory;
    } catch (const CException_AC&) {
        return GetClass();
    }
}

CGObjectCharsReader* CHBCIMT940Parser::Get86StructuredTagLimiter()
{
    // In this mode "@@" stands for a line break, so the end of a sub-field has to be looked for
    // differently.
    return IsAtLineBreakMode() ? static_cast<CGObjectCharsReader*>(&f86AtLimiter) : &f86Limiter;
}

CGObjectCharsReader* CHBCIMT940Parser::Get61ReferenceLimiter()
{
    return IsAtLineBreakMode() ? static_cast<CGObjectCharsReader*>(&f61AtLimiter) : &f61Limiter;
}

// Walks the children once. With an opening balance of 1000, a line of 50 with its :86:, and a
// closing balance of 1070, the first balance becomes the current mark, the line raises the
// turnover to 50, and at the closing balance 1070 - 1050 = 20 is added as a balancing booking.
void CHBCIMT940Parser::BuildBookings()
{
    // Days a failed earlier run left behind belong to no "buta".
    for (CHBCIMT940BuchungsTag* day : fBookingDays)
        delete day;
    fBookingDays.clear();
    fLastBookingDay = nullptr;
    fTotalTurnover = 0;
    ResetBalanceState();
    FindNextBalance();
    // The index is a member because AddBooking moves it past the :86: it has used.
    for (fLoopIndex = 1; fLoopIndex <= CountChildren(); ++fLoopIndex) {
        // The order matters: the check needs the old mark and the turnover, which AdvanceBalance
        // then replaces and clears, and the search starts behind the new mark.
        if (fLoopIndex == fNext.index) {
            CheckStatementBalance();
            AdvanceBalance();
            FindNextBalance();
            continue;
        }
        auto* field = CachedDynamicCast<CHBCISWIFTField>(GetChild(fLoopIndex));
        if (field == nullptr)
            ThrowACBadClassError();
        // A statement line refused before its amount was read holds no
        // amount (it was reported); a booking of 0,00 would be a wrong one.
        // The balance check covers its amount with a balancing booking.
        const CGObjectFields& line = *field;
        // The note alone is enough: a line in a foreign currency carries its amount there and not
        // in the amount field.
        if (ClassOfMT940Parser(*field) == k61__ &&
            (line.GetStoredField(kBetrMT940Parser) != nullptr || line.GetStoredField(GOType("itxt")) != nullptr))
            AddBooking(field);
    }
    // Must come before the days are attached, as it reads the first and last day from the list and
    // may add a booking to one of them.
    CheckOverallBalance();
    AttachBookingDays();
}

void CHBCIMT940Parser::ResetBalanceState()
{
    fCurrent = BalanceMark();
    fNext = BalanceMark();
    fStatementTurnover = 0;
}

void CHBCIMT940Parser::FindNextBalance()
{
    // If no further balance is found the index stays 0, which the loop in BuildBookings does not
    // reach.
    fNext = BalanceMark();
    for (int32_t index = fCurrent.index + 1; index <= CountChildren(); ++index) {
        CGObjectTree* child = GetChild(index);
        const tGOType code = ClassOfMT940Parser(*child);
        if (!IsOpeningCode(code) && !IsClosingCode(code))
            continue;
        const CGObjectTree& balance = *child;
        // A balance refused before its amount was read has none to check
        // against; taking it as 0 would invent a balancing booking.
        if (balance.GetStoredField(kBetrMT940Parser) == nullptr)
            continue;
        fNext.index = index;
        fNext.opening = IsOpeningCode(code);
        fNext.closing = IsClosingCode(code);
        fNext.date = balance.GetDMYLong(kBuch);
        fNext.amount = balance.GetLongLong(kBetrMT940Parser);
        auto* field = CachedDynamicCast<CGObjectPublic>(child);
        const CGObjectPublic* opening = GetObject(k60a_);
        // Opening and closing balances alike are compared here, so a message with one balance has
        // both fields pointing to it; CheckOverallBalance sorts that out. Among equal dates the
        // first balance stays the opening one, while for the closing one the last wins.
        if (opening == nullptr || fNext.date < opening->GetDMYLong(kBuch))
            SetObject(k60a_, field);
        const CGObjectPublic* closing = GetObject(k62a_);
        if (closing == nullptr || fNext.date >= closing->GetDMYLong(kBuch))
            SetObject(k62a_, field);
        return;
    }
}

void CHBCIMT940Parser::AdvanceBalance()
{
    fCurrent = fNext;
    fNext = BalanceMark();
    // The turnover counts from one balance to the next, so it starts at zero again.
    fStatementTurnover = 0;
}

void CHBCIMT940Parser::CheckStatementBalance()
{
    // Only an opening balance followed directly by a closing one encloses a statement. Between a
    // closing balance and the next opening one there is nothing to compare.
    if (fCurrent.index == 0 || !fCurrent.opening || !fNext.closing)
        return;
    const int64_t expected = AddAmounts(fCurrent.amount, fStatementTurnover);
    if (fNext.amount != expected)
        AddBalancingBooking(SubtractAmounts(fNext.amount, expected), fNext.date);
}

// Makes a booking that points to its statement line and, if the next child is one, to its :86:;
// both fields point back to it. The fields remain children of the parser, while the booking
// becomes a child of its day.
void CHBCIMT940Parser::AddBooking(CHBCISWIFTField* field61)
{
    const tGOType factory = GetObjectFactoryID();
    auto booking = MakeSWIFTObject<CHBCIMT940Buchung>(factory, kM9Bu, nullptr);
    booking->SetObject(k61__, field61);
    field61->SetObject(kCibu, booking.get());
    if (fLoopIndex < CountChildren()) {
        if (auto* field86 = CachedDynamicCast<CHBCIMT940Field86>(GetChild(fLoopIndex + 1))) {
            booking->SetObject(k86__MT940Parser, field86);
            field86->SetObject(kCibu, booking.get());
            const CGObjectFields& statementLine = *field61;
            const CStr255_AC note = statementLine.GetValAsString(GOType("itxt"));
            // The booking has no field for the note, so it goes in front of the purpose, parted by
            // a blank.
            if (!note.IsEmpty()) {
                const std::string purpose =
                    std::string(note.View()) + " " + static_cast<const CGObjectFields*>(field86)->GetValAsStdString(kVzweMT940Parser);
                field86->SetText(kVzweMT940Parser, purpose.data(), static_cast<int32_t>(purpose.size()));
            }
            // The :86: belongs to this booking now, so the loop must not visit it again.
            ++fLoopIndex;
        }
    }
    // The balances around the line limit its date. The call also writes the date into the line,
    // which the output later reads.
    const DMYLong date = booking->GetBookingDate(fCurrent.date, fNext.date);
    booking.release()->SetParent(GetBookingDay(date));
    const int64_t amount = static_cast<const CGObjectFields*>(field61)->GetLongLong(kBetrMT940Parser);
    // Two sums are kept: one for the check of the whole message, one for the statement up to its
    // next balance.
    fTotalTurnover = AddAmounts(fTotalTurnover, amount);
    fStatementTurnover = AddAmounts(fStatementTurnover, amount);
}

CHBCIMT940BuchungsTag* CHBCIMT940Parser::GetBookingDay(const DMYLong& date)
{
    // Neighbouring lines often share their date, and then the search is not needed.
    if (fLastBookingDay != nullptr && static_cast<const CGObjectFields*>(fLastBookingDay)->GetDMYLong(kBuch) == date)
        return fLastBookingDay;
    // The list is sorted by date without duplicates. The search yields either the day itself or
    // the place where a new one keeps that order, on which CheckOverallBalance relies when it
    // takes front and back as the earliest and latest day.
    const auto position = std::lower_bound(fBookingDays.begin(), fBookingDays.end(), date,
                                           [](const CHBCIMT940BuchungsTag* day, const DMYLong& wanted) {
                                               return static_cast<const CGObjectFields*>(day)->GetDMYLong(kBuch) < wanted;
                                           });
    if (position != fBookingDays.end() && static_cast<const CGObjectFields*>(*position)->GetDMYLong(kBuch) == date) {
        fLastBookingDay = *position;
        return fLastBookingDay;
    }
    auto day = MakeSWIFTObject<CHBCIMT940BuchungsTag>(GetObjectFactoryID(), kM9Bt, nullptr);
    day->SetDMYLong(kBuch, date);
    // Inserted while the smart pointer still owns the day, so a failing insert frees it.
    fBookingDays.insert(position, day.get());
    fLastBookingDay = day.release();
    return fLastBookingDay;
}

// Makes a booking without a counterpart in the message, with a statement line and an :86: of its
// own, to cover a difference between balances and turnover. The flag "ausg" marks it, and the
// parser's text of the same code becomes its posting text.
void CHBCIMT940Parser::AddBalancingBooking(int64_t amount, const DMYLong& date)
{
    const tGOType factory = GetObjectFactoryID();
    CHBCIMT940BuchungsTag* day = GetBookingDay(date);
    auto booking = MakeSWIFTObject<CHBCIMT940Buchung>(factory, kM9Bu, nullptr);
    // The made-up fields hang under a parser of their own, created at first need and then used
    // again. As children of this parser they would be walked and counted like fields of the
    // message.
    auto* container = CachedDynamicCast<CHBCIMT940Parser>(GetObject(GOType("synt")));
    if (container == nullptr) {
        auto made = MakeSWIFTObject<CHBCIMT940Parser>(kM940, kM940, nullptr);
        SetAutoObject(GOType("synt"), made.get());
        container = made.release();
    }
    CHBCISWIFTField* field61 = MakeSWIFTObject<CHBCISWIFTField>(factory, k61__, container).release();
    CHBCISWIFTField* field86 = MakeSWIFTObject<CHBCISWIFTField>(factory, k86__MT940Parser, container).release();
    booking->SetBool(GOType("ausg"), true);
    booking->SetObject(k61__, field61);
    booking->SetObject(k86__MT940Parser, field86);
    field61->SetLongLong(kBetrMT940Parser, amount);
    field61->SetDMYLong(kWert, date);
    field61->SetDMYLong(kBuch, date);
    field86->SetString(GOType("bute"), static_cast<const CGObjectFields*>(this)->GetValAsString(GOType("ausg")));
    field86->SetShort(GOType("86gv"), 835);
    booking.release()->SetParent(day);
    // Counted in the total, so that CheckOverallBalance does not find the same difference a second
    // time. The statement's turnover needs no change, as it is cleared at the next balance or no
    // longer used.
    fTotalTurnover = AddAmounts(fTotalTurnover, amount);
}

namespace {

// Whether the message's :25: fields name more than one account. A refused
// one names none that could be shown to be the others', so beside another
// :25: it counts as a second account.
bool NamesSeveralAccounts(const CGObjectTree& parser)
{
    std::string first;
    int32_t accountFields = 0;
    bool refused = false;
    for (int32_t index = 1; index <= parser.CountChildren(); ++index) {
        const CGObjectTree& child = *parser.GetChild(index);
        if (ClassOfMT940Parser(child) != GOType("25__"))
            continue;
        ++accountFields;
        if (child.GetStoredField(kKontMT940Parser) == nullptr) {
            // A refused field has its raw text but no account. It cannot settle the question by
            // itself, so the answer waits until the fields are counted.
            refused = refused || child.GetStoredField(GOType("valu")) != nullptr;
            continue;
        }
        // The bank code is part of the key, since two banks may use the same number. The "/" keeps
        // the key from being empty, so an empty "first" surely means that none was seen yet.
        const std::string account = child.GetValAsStdString(kKredMT940Parser) + "/" + child.GetValAsStdString(kKontMT940Parser);
        if (first.empty())
            first = account;
        else if (account != first)
            return true;
    }
    return refused && accountFields > 1;
}

} // namespace

// Settles which balances open and close the whole message, then compares their difference with the
// total turnover. With balances of 1000 and 1300 and a turnover of 250, a balancing booking of 50
// is added on the closing date.
void CHBCIMT940Parser::CheckOverallBalance()
{
    CGObjectPublic* opening = GetObject(k60a_);
    CGObjectPublic* closing = GetObject(k62a_);
    const bool openingIsOpening = opening != nullptr && IsOpeningCode(ClassOfMT940Parser(*opening));
    DMYLong openingDate = opening != nullptr ? static_cast<const CGObjectFields*>(opening)->GetDMYLong(kBuch) : DMYLong();
    const DMYLong closingDate =
        closing != nullptr ? static_cast<const CGObjectFields*>(closing)->GetDMYLong(kBuch) : DMYLong();
    if (!fBookingDays.empty()) {
        const DMYLong first = static_cast<const CGObjectFields*>(fBookingDays.front())->GetDMYLong(kBuch);
        const DMYLong last = static_cast<const CGObjectFields*>(fBookingDays.back())->GetDMYLong(kBuch);
        // An opening balance may come with the date 000000; it then takes the date of the first
        // booking day.
        if (openingIsOpening && openingDate == DMYLong()) {
            opening->SetDMYLong(kBuch, first);
            openingDate = first;
        }
        // A balance dated after the first booking does not open the message, nor does one dated
        // before the last booking close it. Without both there is nothing to compare.
        if (opening != nullptr && openingDate > first)
            opening = nullptr;
        if (closing != nullptr && closingDate < last)
            closing = nullptr;
    }
    // The one balance serves in the role its own code gives it, and the other role stays open.
    if (opening != nullptr && opening == closing) {
        if (openingIsOpening)
            closing = nullptr;
        else
            opening = nullptr;
    }
    // Written back even when null, because BuchungsTag::Write takes its starting amount from the
    // opening field.
    SetObject(k60a_, opening);
    SetObject(k62a_, closing);
    if (opening == nullptr || closing == nullptr)
        return;
    // The first opening and the last closing balance of statements of two
    // accounts are no pair: their difference is no missing booking. Each
    // statement was checked on its own.
    if (NamesSeveralAccounts(*this))
        return;
    const int64_t difference = SubtractAmounts(static_cast<const CGObjectFields*>(closing)->GetLongLong(kBetrMT940Parser),
                                               static_cast<const CGObjectFields*>(opening)->GetLongLong(kBetrMT940Parser));
    if (difference != fTotalTurnover)
        AddBalancingBooking(SubtractAmounts(difference, fTotalTurnover), closingDate);
}

void CHBCIMT940Parser::AttachBookingDays()
{
    auto days = MakeSWIFTObject<CHBCIMT940BuchungsTage>(GetObjectFactoryID(), kM9BT, this);
    SetAutoObject(GOType("buta"), days.get());
    CHBCIMT940BuchungsTage* holder = days.release();
    for (CHBCIMT940BuchungsTag*& day : fBookingDays) {
        day->SetParent(holder);
        // Cleared as soon as the holder has the day. If a later step throws, the list still names
        // only the days nobody else owns, and deleting a null pointer does nothing.
        day = nullptr;
    }
    fBookingDays.clear();
    fLastBookingDay = nullptr;
}

void CHBCIMT940Parser::ExportToFile()
{
    const std::string path = static_cast<const CGObjectFields*>(this)->GetValAsStdString(GOType("fipa"));
    // The statement goes to memory first: the file is replaced only by a
    // whole export, so a cancel or a failure leaves the old file as it was.
    TempHBCISecByteBlockStream written(64 * 1024, 64 * 1024);
    {
        // The inner block ends this stream's life before the size is taken, so nothing it might
        // still hold back is missed.
        CExportMT940FileStream stream(written);
        Write(stream);
    }
    const int32_t size = written.GetSize();
    const HBCISecByteBlock* bytes = written.GetSecByteBlock();
    // An empty result is passed as a null pointer with size 0. The answer is an errno value, with
    // 0 for success.
    if (const int failure = files::ReplaceFile(path, size > 0 ? bytes->data() : nullptr, static_cast<size_t>(size)))
        ThrowACError(MapErrnoToError(failure));
}

// Cuts the markers off the stored text and puts the rest back. When it answers false the text
// field stays as it was.
bool CHBCIMT940Parser::ParseOriginalAmountAndCharges()
{
    CStr255_AC text = static_cast<const CGObjectFields*>(this)->GetValAsString(GOType("ocec"));
    if (!ParseOCMTAndCHGS(*this, text))
        return false;
    SetString(GOType("ocec"), text);
    return true;
}

// --- fields ---

CHBCIMT940Parser& CHBCIMT940Field::GetMT940Parser() const
{
    auto* parser = CachedDynamicCast<CHBCIMT940Parser>(GetParserOrFail());
    if (parser == nullptr)
        ThrowACBadClassError();
    return *parser;
}

bool CHBCIMT940Field::IsMinimal() const
{
    return static_cast<const CGObjectFields&>(GetMT940Parser()).GetBool(GOType("mini"));
}

namespace {

bool IsPossibleMonthDay(int32_t month, int32_t day)
{
    // 29 February is possible until the year is known.
    static constexpr int32_t kLongest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first, so the table is not read outside its twelve entries.
    return month >= 1 && month <= 12 && day >= 1 && day <= kLongest[month - 1];
}

bool IsCalendarDate(const DMYLong& date)
{
    if (!IsPossibleMonthDay(date.month, date.day))
        return false;
    if (date.month != 2 || date.day != 29)
        return true;
    const int32_t year = date.year;
    // The Gregorian rule: 2000 and 2024 have a 29 February, 1900 and 2023 do not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

void CHBCIMT940Field::ExpectFieldEnd(CRandomAccessStream_AC& input)
{
    // Only looks, so the line break remains for whoever reads the next field. Callers use it
    // before storing, so a value with text behind it leaves no number or amount.
    if (!GetLineBreakOrEnd()->TryPeek(input))
        NoMatchAt(input, input.GetPosition());
}

bool CHBCIMT940Field::ReadCalendarDate(CRandomAccessStream_AC& input, DMYLong& date)
{
    date = ReadDateYYMMDD(input);
    // 000000 stands for no date; any other date must exist in the calendar,
    // or it would be stored as given and compared as a real day.
    return date == DMYLong() || IsCalendarDate(date);
}

DMYLong CHBCIMT940Field::ReadStatementDate(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    DMYLong date;
    if (!ReadCalendarDate(input, date))
        NoMatchAt(input, start);
    return date;
}

void CHBCIMT940Field20::ParseValue(CRandomAccessStream_AC& input)
{
    // Read even when it is not kept, since the input has to move past the value.
    const CStr255_AC reference = GetLimiter()->ReadUpTo(input, 255);
    if (!IsMinimal())
        SetString(kRefe, reference);
}

void CHBCIMT940Field20::Write(CRandomAccessStream_AC& output)
{
    CHBCISWIFTField::Write(output);
    output.WritePString(static_cast<const CGObjectFields*>(this)->GetValAsString(kRefe));
}

void CHBCIMT940Field21::ParseValue(CRandomAccessStream_AC& input)
{
    const CStr255_AC reference = GetLimiter()->ReadUpTo(input, 255);
    // "NONREF" is the standard's word for no reference and is not stored as one.
    if (!IsMinimal() && reference != CStr255_AC("NONREF"))
        SetString(kRefe, reference);
}

namespace {

bool IsUpperCaseLetter(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z';
}

struct AccountIdentification {
    CStr255_AC bankCode;
    CStr255_AC account;
    CStr255_AC currency;
};

// The text of a :25: as banks write it: a German bank code of 8 digits and
// "/" before the account, or any other identification (IBAN, BIC and
// account, national account numbers with their own punctuation) kept whole;
// a currency after a last "/" or right after the account's final digit is
// kept apart.
AccountIdentification SplitAccountIdentification(std::string text)
{
    AccountIdentification parts;
    const std::size_t size = text.size();
    // The currency is taken off before the bank code is looked for. "12345678/0001234567EUR" gives
    // EUR, bank code 12345678 and account 0001234567, while "12345678/EUR" leaves "12345678",
    // which then counts as the account.
    const bool currencyEnd =
        size >= 4 && IsUpperCaseLetter(text[size - 1]) && IsUpperCaseLetter(text[size - 2]) && IsUpperCaseLetter(text[size - 3]);
    if (currencyEnd && text[size - 4] == '/') {
        parts.currency = CStr255_AC(text.substr(size - 3).c_str());
        text.resize(size - 4);
    } else if (currencyEnd && IsDigitMT940Parser(static_cast<unsigned char>(text[size - 4])) &&
               !CheckIBANChecksum(CStr255_AC(text.c_str()))) {
        // Some countries' IBANs end in letters of their own (a currency
        // code, even); a whole IBAN with valid check digits keeps them.
        parts.currency = CStr255_AC(text.substr(size - 3).c_str());
        text.resize(size - 3);
    }
    // More than nine characters are required, so something is left for the account when the eight
    // digits and the "/" are cut off.
    const bool germanBankCode = text.size() > 9 && text[8] == '/' &&
                                std::all_of(text.begin(), text.begin() + 8, [](char c) { return IsDigitMT940Parser(static_cast<unsigned char>(c)); });
    if (germanBankCode) {
        parts.bankCode = CStr255_AC(text.substr(0, 8).c_str());
        text.erase(0, 9);
    }
    parts.account = CStr255_AC(text.c_str());
    return parts;
}

} // namespace

void CHBCIMT940Field25::ParseValue(CRandomAccessStream_AC& input)
{
    CHBCIMT940Parser& parser = GetMT940Parser();
    const CGObjectFields& constParser = parser;
    const auto storeIfEmpty = [&](tGOType field, const CStr255_AC& value) {
        if (!value.IsEmpty() && constParser.GetValAsString(field).IsEmpty())
            parser.SetString(field, value);
    };
    // Each statement keeps its own account on its :25:; the parser keeps the
    // message's first, as its host reads it. A first :25: that is refused
    // leaves the parser without one rather than with another statement's.
    const bool firstOfMessage = parser.TakeFirstAccountField();
    const int32_t start = input.GetPosition();
    const CStr255_AC text = GetLimiter()->ReadUpTo(input, 255);
    std::string_view view = text.View();
    // Empty lines between fields end up at the value's end: they are no part
    // of the account.
    const bool atSigns = parser.IsAtLineBreakMode();
    // Goes round until nothing more comes off, since the kinds of line break may be mixed: with
    // "@@" in use, "123\r\n@@" is cut back to "123" in three rounds.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        if (!view.empty() && (view.back() == '\r' || view.back() == '\n')) {
            view.remove_suffix(1);
            trimmed = true;
        } else if (atSigns && view.size() >= 2 && view.substr(view.size() - 2) == "@@") {
            view.remove_suffix(2);
            trimmed = true;
        }
    }
    // A break that is still there stands inside the value. An account takes one line, so such a
    // value is refused whole.
    const bool oneLine = view.find_first_of("\r\n") == std::string_view::npos &&
                         !(atSigns && view.find("@@") != std::string_view::npos);
    if (view.empty() || !oneLine)
        NoMatchAt(input, start);
    const AccountIdentification parts = SplitAccountIdentification(std::string(view));
    if (parts.account.IsEmpty())
        NoMatchAt(input, start);
    if (!parts.bankCode.IsEmpty())
        SetString(kKredMT940Parser, parts.bankCode);
    SetString(kKontMT940Parser, parts.account);
    if (firstOfMessage) {
        storeIfEmpty(kKredMT940Parser, parts.bankCode);
        storeIfEmpty(kKontMT940Parser, parts.account);
    }
    // Unlike the account, the currency is offered to the parser by later fields too, but only
    // fills an empty place. The statement's own currency is replaced each time, for the lines that
    // follow.
    if (!parts.currency.IsEmpty()) {
        SetString(kKowa, parts.currency);
        storeIfEmpty(kKowa, parts.currency);
        parser.SetStatementCurrency(parts.currency);
    }
}

void CHBCIMT940Field25::Write(CRandomAccessStream_AC& output)
{
    CHBCISWIFTField::Write(output);
    // The account comes from the parser, since the :25: that a booking day inserts for the output
    // is empty.
    const CGObjectFields& parser = GetMT940Parser();
    const CStr255_AC account = parser.GetValAsString(kKontMT940Parser);
    // An IBAN already contains the bank, so it is written without a bank code in front, even if
    // one is stored.
    if (account.Length() >= 13 && account.Length() <= 34 && IsIBAN(account, false)) {
        output.WritePString(account);
        return;
    }
    // An account without a bank code (an own account kept by hand) is
    // identified by its number alone; a lone "/" in front would read back
    // as part of the number.
    const CStr255_AC bankCode = parser.GetValAsString(kKredMT940Parser);
    if (bankCode.IsEmpty()) {
        output.WritePString(account);
        return;
    }
    output.WritePString(CStr255_AC::Concat(CStr255_AC::ConcatChar(bankCode, '/'), account));
}

namespace {

// A statement or sheet number of 1 to 5 digits. The digits are read as one
// run: a longer number is refused whole, never kept as its first five.
int32_t ReadStatementNumber(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    const std::string digits = ReadDigitRun(input);
    // With five digits at most the number cannot exceed 99999, so the conversion cannot overflow.
    if (digits.empty() || digits.size() > 5)
        TextRefusal::At(input, start);
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

} // namespace

void CHBCIMT940Field28C::ParseValue(CRandomAccessStream_AC& input)
{
    const int32_t number = ReadStatementNumber(input);
    const bool withSheet = TryReadChar(input, '/');
    const int32_t sheet = withSheet ? ReadStatementNumber(input) : 0;
    // Nothing is stored until the whole value has proved right. "12/3" gives statement 12 and
    // sheet 3; for "12" the sheet stays unset rather than 0.
    ExpectFieldEnd(input);
    SetLong(GOType("ausz"), number);
    if (withSheet)
        SetLong(GOType("blat"), sheet);
}

void CHBCIMT940Field28C::Write(CRandomAccessStream_AC& output)
{
    CHBCISWIFTField::Write(output);
    output.WritePString(CStr255_AC::FromLong(static_cast<const CGObjectFields*>(this)->GetLong(GOType("ausz"))));
}

CStr255_AC CHBCIMT940BalanceField::ReadBalance(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    const unsigned char mark = ReadCharIn(input);
    if (mark != 'C' && mark != 'D')
        NoMatchAt(input, start);
    // Date and currency are stored before the amount is read, so a refused balance may hold both.
    // Whether a balance can be used is therefore told by its amount field.
    SetDMYLong(kBuch, ReadStatementDate(input));
    CCharsReaderLengthAnd currencyReader(3, 3, &gCharsReaderUpperCase);
    const CStr255_AC currency = currencyReader.Read(input);
    SetString(kWaeh, currency);
    return currency;
}

void CHBCIMT940BalanceField::Write(CRandomAccessStream_AC& output)
{
    CHBCISWIFTField::Write(output);
    const CGObjectFields& self = *this;
    // An amount of -1234560 on 5 March 2024 in EUR is written as "D240305EUR1234,56".
    const int64_t amount = self.GetLongLong(kBetrMT940Parser);
    // Nothing owed is no debit: a zero balance carries the credit mark, as
    // banks write it and as readers that check the mark expect.
    CStr255_AC text(amount >= 0 ? "C" : "D");
    text = CStr255_AC::Concat(text, DateText(self.GetDMYLong(kBuch), true));
    text = CStr255_AC::Concat(text, self.GetValAsString(kWaeh));
    text = CStr255_AC::Concat(text, SWIFTAmountText(amount));
    output.WritePString(text);
}

namespace {

// The amount after the balance's currency, signed by its mark.
void ReadBalanceAmount(CHBCIMT940Field& field, CRandomAccessStream_AC& input, bool debit)
{
    const int64_t amount = ReadSWIFTAmount(field, input);
    // Comes before the amount is stored: a balance with stray text behind it then has no amount,
    // and FindNextBalance passes over it.
    field.ExpectFieldEnd(input);
    field.SetLongLong(kBetrMT940Parser, debit ? -amount : amount);
}

bool StartsWithDebitMark(CRandomAccessStream_AC& input)
{
    // Only looks at the mark, since ReadBalance reads and checks it again but does not return it.
    // It has to be asked before that call.
    const int32_t start = input.GetPosition();
    unsigned char mark = 0;
    if (input.GetSize() - start >= 1)
        input.Read(&mark, 1);
    input.SetPosition(start);
    return mark == 'D';
}

} // namespace

void CHBCIMT940Field60a::ParseValue(CRandomAccessStream_AC& input)
{
    CHBCIMT940Parser& parser = GetMT940Parser();
    const bool debit = StartsWithDebitMark(input);
    const CStr255_AC currency = ReadBalance(input);
    // The account's currency is set by the first field that names one, while the statement's
    // currency changes with each opening balance. Both are set before the amount, so they hold for
    // the following lines even if the amount is refused.
    if (static_cast<const CGObjectFields&>(parser).GetValAsString(kKowa).IsEmpty())
        parser.SetString(kKowa, currency);
    parser.SetStatementCurrency(currency);
    ReadBalanceAmount(*this, input, debit);
}

void CHBCIMT940Field62a::ParseValue(CRandomAccessStream_AC& input)
{
    const bool debit = StartsWithDebitMark(input);
    ReadBalance(input);
    ReadBalanceAmount(*this, input, debit);
}

template <tGOType Code>
void CHBCIMT940FieldClosing<Code>::ParseValue(CRandomAccessStream_AC& input)
{
    CHBCIMT940Field62a::ParseValue(input);
    auto* parent = CachedDynamicCast<CGObjectPublic>(this->GetParent());
    if (parent == nullptr)
        ThrowACBadClassError();
    // Points to the closing balance read last, and only if it was read without failure.
    // FindNextBalance later compares the dates of the balances with it.
    parent->SetObject(k62a_, this);
}

// The template's body is in this source file, so the two forms in use must be instantiated here
// for other files to link.
template class CHBCIMT940FieldClosing<GOType("62F_")>;
template class CHBCIMT940FieldClosing<GOType("62M_")>;

void CHBCIMT940Field61::ParseValue(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    // A value or entry date the calendar does not have (30 February) is
    // refused, and with it the line; the rest of the line is still read, so
    // that the booking keeps its amount, references and purpose instead of
    // leaving its sum to a balancing booking. The refused line keeps its raw
    // text and lacks the refused date.
    if (!ReadLine(input))
        NoMatchAt(input, start);
}

// Answers false only for a date that does not exist; other faults throw. The parts are stored as
// they are read, so those before a fault stay. "2403050305C12,50NTRFREF1//B1" gives value date 5
// March 2024, entry date 5 March, 12500 as credit, type NTRF, reference REF1 and bank reference
// B1.
bool CHBCIMT940Field61::ReadLine(CRandomAccessStream_AC& input)
{
    CHBCIMT940Parser& parser = GetMT940Parser();
    bool datesExist = true;
    DMYLong value;
    if (ReadCalendarDate(input, value))
        SetDMYLong(kWert, value);
    else
        datesExist = false;
    // The entry date is optional and has no year. Four digits at this place can only be a date,
    // because the credit or debit mark must come before the amount.
    if (TryPeekNumber(input, 4, 4)) {
        const int32_t month = ReadNumber(input, 2, 2);
        const int32_t day = ReadNumber(input, 2, 2);
        if (IsPossibleMonthDay(month, day)) {
            // Year 0 marks the date as incomplete; GetBookingDate finds the year.
            const DMYLong entry(static_cast<int16_t>(0), static_cast<uint8_t>(month), static_cast<uint8_t>(day));
            SetDMYLong(kBuch, entry);
            // "buch" becomes the booking date once the bookings are built;
            // the entry date as the bank gave it stays apart.
            SetDMYLong(kEdat, entry);
        } else {
            datesExist = false;
        }
    }
    // A reversed credit (RC) takes money away and a reversed debit (RD) gives it back, so the two
    // have the opposite sign of C and D.
    bool credit = true;
    if (TryReadString(input, CStr255_AC("C")))
        credit = true;
    else if (TryReadString(input, CStr255_AC("D")))
        credit = false;
    else if (TryReadString(input, CStr255_AC("RC")))
        credit = false;
    else if (TryReadString(input, CStr255_AC("RD")))
        credit = true;
    else
        ThrowACError(ReaderErr::kNoMatch);
    unsigned char fundsCode = 0;
    const bool hasFundsCode = TryReadCharIn(input, &gCharsReaderUpperCase, &fundsCode);
    const int64_t amount = ReadSWIFTAmount(*this, input);
    const int64_t signedAmount = credit ? amount : -amount;
    // The funds code belongs to the statement's own currency: a message of
    // several statements may hold accounts in several currencies.
    const CStr255_AC accountCurrency = parser.GetStatementCurrency().IsEmpty()
                                           ? static_cast<const CGObjectFields&>(parser).GetValAsString(kKowa)
                                           : parser.GetStatementCurrency();
    if (hasFundsCode)
        SetString(kWaeh, CStr255_AC::ConcatChar(CStr255_AC(), static_cast<char>(fundsCode)));
    // The amount is whole when a letter follows it, where the transaction
    // type begins, even a type these rules refuse ("MCI0"); digits that run
    // into anything else ("5.50") are no amount to keep.
    unsigned char next = 0;
    if (!PeekByte(input, next) || !IsUpperCaseLetter(next))
        ThrowACError(ReaderErr::kNoMatch);
    // The funds code is the third letter of the currency: with an account in EUR, "R" fits and "D"
    // does not. Without a known currency of three letters there is nothing to compare, and the
    // amount is taken.
    if (hasFundsCode && accountCurrency.Length() == 3 && accountCurrency.CharAt(3) != fundsCode) {
        // A funds code of another currency: the amount is no amount of this
        // account; the booking keeps it as a note.
        CStr255_AC note = CStr255_AC::ConcatChar(GetHBCIText(kTextGroup, kForeignAmountText), ' ');
        note = CStr255_AC::ConcatChar(CStr255_AC::Concat(note, SWIFTAmountText(signedAmount)), ' ');
        SetString(GOType("itxt"), CStr255_AC::ConcatChar(note, static_cast<char>(fundsCode)));
    } else {
        SetLongLong(kBetrMT940Parser, signedAmount);
    }
    // Tested only after the amount was stored, so a line with an unknown type is refused but can
    // still be booked.
    if (next != 'N' && next != 'F' && next != 'S')
        ThrowACError(ReaderErr::kNoMatch);
    input.SetPosition(input.GetPosition() + 1);
    CCharsReaderLengthAnd typeCode(3, 3, &gCharsReaderUpperCaseDigits);
    // The type letter is kept in front of the three characters, giving "NTRF"; Write recognises
    // such a code by its length of four.
    SetString(GOType("schl"), CStr255_AC::Concat(CStr255_AC::ConcatChar(CStr255_AC(), static_cast<char>(next)),
                                                 typeCode.Read(input)));
    CStr255_AC reference;
    // The customer reference may have 16 characters; banks write longer ones,
    // and refusing them would lose the booking: it is kept as written and
    // its length reported.
    if (parser.Get61ReferenceLimiter()->TryReadUpTo(input, 255, &reference)) {
        if (reference.Length() > 16)
            ReportProblem(input, CStr255_AC::Concat(CStr255_AC("Kundenreferenz mit mehr als 16 Zeichen: "),
                                                    CStr255_AC::FromLong(static_cast<int32_t>(reference.Length()))));
        // These words stand where a reference would, but are none themselves.
        if (!reference.IsEmpty() && reference != CStr255_AC("NONREF") && reference != CStr255_AC("KREF+"))
            SetString(kRefe, reference);
    }
    if (TryReadString(input, CStr255_AC("//"))) {
        const CStr255_AC bankReference = GetLineBreakReader()->ReadUpTo(input, 16);
        if (!bankReference.IsEmpty())
            SetString(GOType("bref"), bankReference);
    }
    // Without a second line the field is complete. Otherwise the line break must follow directly,
    // then up to 34 characters of details.
    if (GetLimiter()->TryPeek(input))
        return datesExist;
    GetLineBreakReader()->Read(input);
    CStr255_AC details = GetLimiter()->ReadUpTo(input, 34);
    // Takes the original amount and the charges off the front, so only the remaining text is kept
    // as details.
    ParseOCMTAndCHGS(*this, details);
    if (!details.IsEmpty())
        SetString(GOType("weit"), details);
    return datesExist;
}

void CHBCIMT940Field61::Write(CRandomAccessStream_AC& output)
{
    CHBCISWIFTField::Write(output);
    const CGObjectFields& self = *this;
    // Without a type or reference, a debit of 12500 with both dates on 5 March 2024 is written as
    // "2403050305D12,50NMSCNONREF".
    const int64_t amount = self.GetLongLong(kBetrMT940Parser);
    CStr255_AC text = DateText(self.GetDMYLong(kWert), true);
    text = CStr255_AC::Concat(text, DateText(self.GetDMYLong(kBuch), false));
    text = CStr255_AC::ConcatChar(text, amount >= 0 ? 'C' : 'D');
    text = CStr255_AC::Concat(text, SWIFTAmountText(amount));
    CStr255_AC type = self.GetValAsString(GOType("schl"));
    // A code read from a statement keeps its type letter; a host gives the
    // three characters after it.
    const bool withTypeLetter = type.Length() == 4 && (type.CharAt(1) == 'N' || type.CharAt(1) == 'F' || type.CharAt(1) == 'S');
    if (!withTypeLetter)
        text = CStr255_AC::ConcatChar(text, 'N');
    text = CStr255_AC::Concat(text, type.IsEmpty() ? CStr255_AC("MSC") : type);
    const CStr255_AC reference = self.GetValAsString(kRefe);
    text = CStr255_AC::Concat(text, reference.IsEmpty() ? CStr255_AC("NONREF") : reference);
    output.WritePString(text);
}

// --- booking days and bookings ---

void CHBCIMT940BuchungsTag::Write(CRandomAccessStream_AC& output)
{
    // Writes the day as a statement of its own: header fields and an opening balance are put in
    // front of the bookings, a closing balance behind them, and then the children are written in
    // order. The inserted fields stay in the tree, so a day is meant to be written once.
    auto* parser = CachedDynamicCast<CHBCIMT940Parser>(GetParserOrFail());
    if (parser == nullptr)
        ThrowACBadClassError();
    auto* opening = CachedDynamicCast<CGObjectTree>(parser->GetObject(k60a_));
    if (opening == nullptr)
        ThrowACMemFullError();
    const tGOType factory = parser->GetObjectFactoryID();
    const CGObjectFields& self = *this;
    const DMYLong date = self.GetDMYLong(kBuch);
    const auto insertField = [&](tGOType code, int32_t position) {
        auto field = MakeSWIFTObject<CGObjectTree>(factory, code, nullptr);
        field->SetParentAt(this, position);
        return field.release();
    };
    insertField(GOType("20__"), 1)->SetString(kRefe, CStr255_AC("STARTUMS"));
    insertField(GOType("25__"), 2);
    insertField(GOType("28C_"), 3);
    const int64_t start = static_cast<const CGObjectFields*>(opening)->GetLongLong(kBetrMT940Parser);
    int64_t sum = start;
    // Only bookings count; the header fields just inserted are children too and are passed over.
    for (int32_t index = 1; index <= CountChildren(); ++index) {
        const auto* booking = CachedDynamicCast<const CHBCIMT940Buchung>(GetChild(index));
        if (booking == nullptr)
            continue;
        if (const CGObjectPublic* line = booking->GetObject(k61__))
            sum = AddAmounts(sum, line->GetLongLong(kBetrMT940Parser));
    }
    // The parser's opening balance moves on to this day's end, where the next day starts. From
    // 1000 with bookings of 50 and -20 this day closes at 1030, and the next one opens there. The
    // days must therefore be written in order of date.
    opening->SetLongLong(kBetrMT940Parser, sum);
    const CStr255_AC currency = static_cast<const CGObjectFields*>(opening)->GetValAsString(kWaeh);
    CGObjectTree* openingField = insertField(GOType("60F_"), 4);
    openingField->SetDMYLong(kBuch, date);
    openingField->SetLongLong(kBetrMT940Parser, start);
    openingField->SetString(kWaeh, currency);
    // Placed behind the last child, once the bookings and the opening balance have their places.
    CGObjectTree* closingField = insertField(GOType("62F_"), CountChildren() + 1);
    closingField->SetDMYLong(kBuch, date);
    closingField->SetLongLong(kBetrMT940Parser, sum);
    closingField->SetString(kWaeh, currency);
    CGObjectTree::Write(output);
}

void CHBCIMT940Buchung::Write(CRandomAccessStream_AC& output)
{
    // Asked at each booking, so a long export can be stopped. The error leaves ExportToFile before
    // the file is replaced.
    if (const int32_t answer = CHBCICallback::GetInstance().CheckCancel(); answer != 0)
        ThrowACError(answer);
    if (CGObjectPublic* line = GetObject(k61__))
        line->Write(output);
    if (CGObjectPublic* details = GetObject(k86__MT940Parser))
        details->Write(output);
}

// Decides the date under which the line is booked and stores it in the line. A full entry date is
// taken as it is, one without a year is completed, and without one the value date is used, limited
// by the dates of the balances around the line.
DMYLong CHBCIMT940Buchung::GetBookingDate(const DMYLong& before, const DMYLong& after)
{
    CGObjectPublic* line = GetExistingObject(k61__);
    const CGObjectFields& fields = *line;
    // The entry date the bank gave, when it gave one; a line a host filled
    // for writing has only "buch".
    const DMYLong entry = fields.GetStoredField(kEdat) != nullptr ? fields.GetDMYLong(kEdat) : fields.GetDMYLong(kBuch);
    const DMYLong value = fields.GetDMYLong(kWert);
    DMYLong date;
    if (entry == DMYLong()) {
        const bool hasBefore = before != DMYLong();
        const bool hasAfter = after != DMYLong();
        date = value;
        // Between balances of 1 March and 31 March, a value date of 2 April gives 31 March and one
        // of 28 February gives 1 March. If both balances have the same date, there is no choice
        // left.
        if (hasBefore && hasAfter) {
            if (before == after || value < before)
                date = before;
            else if (value > after)
                date = after;
        } else if (hasAfter) {
            if (value > after)
                date = after;
        } else if (hasBefore) {
            if (value < before)
                date = before;
        }
    } else if (entry.year == 0) {
        date = CompleteEntryDate(entry, value, before, after);
        // Keeps the year that was found, so a later run takes the entry date as complete.
        if (fields.GetStoredField(kEdat) != nullptr)
            line->SetDMYLong(kEdat, date);
    } else {
        date = entry;
    }
    line->SetDMYLong(kBuch, date);
    return date;
}

// Picks the year that brings the entry date nearest to the value date. For 31 December and a value
// date of 2 January 2024, the end of 2023 is 2 days away and that of 2024 is 364, so 2023 is
// chosen.
DMYLong CompleteEntryDate(const DMYLong& entry, const DMYLong& value, const DMYLong& before, const DMYLong& after)
{
    // An entry is booked within days of its value date, whatever the year of
    // the statement's balances: a December booking with a December value
    // date stays in that December even in a statement closed in April. The
    // balances only stand in for a missing value date.
    DMYLong reference = value;
    if (reference == DMYLong())
        reference = after != DMYLong() ? after : before;
    // With nothing to measure against the date goes back unchanged, still without a year.
    if (reference == DMYLong())
        return entry;
    DMYLong nearest;
    int64_t nearestDistance = INT64_MAX;
    // 29 February needs a leap year; four years either way always hold one.
    for (int32_t offset = -4; offset <= 4; ++offset) {
        const int32_t year = reference.year + offset;
        // The date holds its year in 16 bits, so a year beyond that would be cut by the
        // conversion.
        if (year < 1 || year > INT16_MAX)
            continue;
        const DMYLong candidate(static_cast<int16_t>(year), entry.month, entry.day);
        if (!IsCalendarDate(candidate))
            continue;
        const int64_t distance = std::llabs(candidate.DaysBetween(reference));
        // With equal distances the earlier year stays, as the loop counts upwards.
        if (distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    // If no year fits the day and month, the reference date stands in.
    return nearest == DMYLong() ? reference : nearest;
}

// --- the factory ---

CHBCIMT940ObjectFactory::CHBCIMT940ObjectFactory()
{
    // Ties each code to the class made for it. Objects here are created by code and then checked
    // by a cast, so a new field needs its line in this list, and a code tied to another class ends
    // in a bad class error or a failed cast.
    RegisterCreator(kM940, NewSWIFTObjectUnder<CHBCIMT940Parser>);
    RegisterCreator(kM9BT, [](CGObjectTree* parser) -> CGObject* { return new CHBCIMT940BuchungsTage(parser); });
    RegisterCreator(kM9Bt, NewSWIFTObjectUnder<CHBCIMT940BuchungsTag>);
    RegisterCreator(kM9Bu, NewSWIFTObjectUnder<CHBCIMT940Buchung>);
    RegisterCreator(GOType("20__"), NewSWIFTObjectUnder<CHBCIMT940Field20>);
    RegisterCreator(GOType("21__"), NewSWIFTObjectUnder<CHBCIMT940Field21>);
    RegisterCreator(GOType("25__"), NewSWIFTObjectUnder<CHBCIMT940Field25>);
    RegisterCreator(GOType("28C_"), NewSWIFTObjectUnder<CHBCIMT940Field28C>);
    RegisterCreator(GOType("28__"), NewSWIFTObjectUnder<CHBCIMT940Field28>);
    // The general code stands beside those of the F and M forms, which have classes of their own.
    RegisterCreator(GOType("60a_"), NewSWIFTObjectUnder<CHBCIMT940Field60a>);
    RegisterCreator(GOType("60F_"), NewSWIFTObjectUnder<CHBCIMT940Field60F>);
    RegisterCreator(GOType("60M_"), NewSWIFTObjectUnder<CHBCIMT940Field60M>);
    RegisterCreator(k61__, NewSWIFTObjectUnder<CHBCIMT940Field61>);
    RegisterCreator(k86__MT940Parser, NewSWIFTObjectUnder<CHBCIMT940Field86>);
    RegisterCreator(GOType("86S_"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag>);
    RegisterCreator(GOType("8600"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag00>);
    RegisterCreator(GOType("8610"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag10>);
    RegisterCreator(GOType("862x"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag2x>);
    RegisterCreator(GOType("8620"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag20>);
    RegisterCreator(GOType("8621"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag21>);
    RegisterCreator(GOType("8622"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag22>);
    RegisterCreator(GOType("8623"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag23>);
    RegisterCreator(GOType("8624"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag24>);
    RegisterCreator(GOType("8625"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag25>);
    RegisterCreator(GOType("8626"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag26>);
    RegisterCreator(GOType("8627"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag27>);
    RegisterCreator(GOType("8628"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag28>);
    RegisterCreator(GOType("8629"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag29>);
    RegisterCreator(GOType("8660"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag60>);
    RegisterCreator(GOType("8661"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag61>);
    RegisterCreator(GOType("8662"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag62>);
    RegisterCreator(GOType("8663"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag63>);
    RegisterCreator(GOType("8630"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag30>);
    RegisterCreator(GOType("8631"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag31>);
    RegisterCreator(GOType("863x"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag3x>);
    RegisterCreator(GOType("8632"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag32>);
    RegisterCreator(GOType("8633"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag33>);
    RegisterCreator(GOType("8634"), NewSWIFTObjectUnder<CHBCIMT940Field86StructuredTag34>);
    // Tags of the SEPA purpose text are registered by their identifier; the three letters of BIC
    // are filled up with "_", as ParseSEPATagsFrom builds the code.
    RegisterCreator(GOType("SEPA"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATag>);
    RegisterCreator(GOType("IBAN"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagIBAN>);
    RegisterCreator(GOType("BIC_"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagBIC>);
    RegisterCreator(GOType("EREF"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagEREF>);
    RegisterCreator(GOType("KREF"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagKREF>);
    RegisterCreator(GOType("MREF"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagMREF>);
    RegisterCreator(GOType("CRED"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagCRED>);
    RegisterCreator(GOType("DEBT"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagDEBT>);
    RegisterCreator(GOType("COAM"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagCOAM>);
    RegisterCreator(GOType("OAMT"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagOAMT>);
    RegisterCreator(GOType("SVWZ"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagSVWZ>);
    RegisterCreator(GOType("BREF"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagBREF>);
    RegisterCreator(GOType("RREF"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagRREF>);
    RegisterCreator(GOType("ABWA"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagABWA>);
    RegisterCreator(GOType("ABWE"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagABWE>);
    RegisterCreator(GOType("PURP"), NewSWIFTObjectUnder<CHBCIMT940Field86SEPATagPURP>);
    RegisterCreator(GOType("86UN"), NewSWIFTObjectUnder<CHBCIMT940Field86UnstructuredLine>);
    RegisterCreator(GOType("62a_"), NewSWIFTObjectUnder<CHBCIMT940Field62a>);
    RegisterCreator(GOType("62F_"), NewSWIFTObjectUnder<CHBCIMT940Field62F>);
    RegisterCreator(GOType("62M_"), NewSWIFTObjectUnder<CHBCIMT940Field62M>);
    RegisterCreator(GOType("64__"), NewSWIFTObjectUnder<CHBCIMT940Field64>);
    RegisterCreator(GOType("65__"), NewSWIFTObjectUnder<CHBCIMT940Field65>);
}

tGOType CHBCIMT940ObjectFactory::GetFactoryID() const
{
    return kM940;
}

CHBCIMT940ObjectFactory& CHBCIMT940ObjectFactory::GetInstance()
{
    // Created at the first call, so the codes are registered before anyone can use the factory
    // through this method.
    static CHBCIMT940ObjectFactory instance;
    return instance;
}

// --- the parser's commands ---

namespace {

// Not used by name below: these objects bind a command code of the parser class to a method,
// "writ" to the export and "paoc" to the reading of original amount and charges, whose answer is a
// bool.
CGObjectFieldsFunctionVoid<CHBCIMT940Parser> gExport(kM940, GOType("writ"), &CHBCIMT940Parser::ExportToFile);
CGObjectFieldsFunctionIntegral<CHBCIMT940Parser, bool, CGObjectIntegral, GOType("bool")>
    gOriginalAmount(kM940, GOType("paoc"), &CHBCIMT940Parser::ParseOriginalAmountAndCharges);

} // namespace
