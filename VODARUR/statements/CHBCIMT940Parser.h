// MT940 customer statements: the parser that turns a message of one or more
// statements into field objects and from them into booking days and
// bookings, the field classes :20: to :65: with their read and write forms,
// and the way back to an MT940 file.
//
// Amounts are 64-bit thousandths of the currency unit (1,00 is 1000),
// negative for debits; dates are DMYLong, 0 for none. A field whose text
// does not match keeps what it stored before the mismatch and its raw text
// in "valu" (the SWIFT framework reports it); reading goes on.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CHBCIMT940Field86.h"

class CHBCIMT940BuchungsTag;
class CHBCIMT940Buchung;

namespace Field61ReaderParts {
template <class LB>
struct Limiter {
    CCharsReaderString slashes{CStr255_AC("//")};
    LB lineBreak;
};
} // namespace Field61ReaderParts

// Where the customer reference of a :61: ends: "//" or a line break.
template <class LB>
class CCharsReaderField61ReferenzLimiter : private Field61ReaderParts::Limiter<LB>, public CCharsReaderOr {
public:
    CCharsReaderField61ReferenzLimiter() : CCharsReaderOr(&this->slashes, &this->lineBreak) {}
    bool TryRead(CRandomAccessStream_AC& input, CStr255_AC* text = nullptr) override
    {
        return NextByteIsOneOf(input, "/\r\n@") && CCharsReaderOr::TryRead(input, text);
    }
};

// The amount of a balance or statement line: 1 to 15 characters with a
// required decimal comma and at most two fraction digits, in thousandths.
int64_t ReadSWIFTAmount(CGObjectCharsReader& reader, CRandomAccessStream_AC& input);
// "C" for a positive amount, "D" otherwise, then the date, currency and
// absolute amount ("100," for 100,00; "0,50" for 0,5).
CStr255_AC SWIFTAmountText(int64_t amount);
// /OCMT/ and /CHGS/ at the start of the text: the original amount ("urwa",
// "urbe") and the charges ("gewa", "gebe") go to `object`, whose reading
// operations are used; the text becomes what follows them. False when
// neither was read; the text is then unchanged.
bool ParseOCMTAndCHGS(CGObjectFields& object, CStr255_AC& text);
// 8 or 11 characters beginning with a letter.
bool LooksLikeBIC(const CStr255_AC& text);

class CHBCIMT940Parser : public CHBCISWIFTParser {
public:
    explicit CHBCIMT940Parser(CGObjectPublic* parent = nullptr);
    ~CHBCIMT940Parser() override;

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The message, then its bookings.
    void DoParse(CRandomAccessStream_AC& input) override;
    // Every booking day as one statement, then "\r\n-".
    void Write(CRandomAccessStream_AC& output) override;
    // The bank's own factory for the data centre in "reze", else "m940".
    tGOType GetObjectFactoryID() const override;

    virtual void BuildBookings();
    virtual void ResetBalanceState();
    virtual void FindNextBalance();
    virtual void AdvanceBalance();
    virtual void CheckStatementBalance();
    virtual void AddBooking(CHBCISWIFTField* field61);
    virtual void AddBalancingBooking(int64_t amount, const vodarur::DMYLong& date);
    // Writes the whole export to the file named by "fipa": a new file beside
    // it that replaces it only once everything was written.
    virtual void ExportToFile();
    virtual CGObjectCharsReader* Get86StructuredTagLimiter();
    virtual CGObjectCharsReader* Get61ReferenceLimiter();

    void CheckOverallBalance();
    void AttachBookingDays();
    CHBCIMT940BuchungsTag* GetBookingDay(const vodarur::DMYLong& date);
    bool ParseOriginalAmountAndCharges();

    int32_t GetLoopIndex() const { return fLoopIndex; }
    // The currency of the statement being read (its latest :25: or :60a:
    // that names one); "kowa" keeps the message's first.
    const CStr255_AC& GetStatementCurrency() const { return fStatementCurrency; }
    void SetStatementCurrency(const CStr255_AC& currency) { fStatementCurrency = currency; }
    // True for the message's first :25:, the one whose account the parser
    // keeps; false for every later one.
    bool TakeFirstAccountField() { return !std::exchange(fAccountFieldSeen, true); }

protected:
    // The parser's own factory id for data centres without a bank factory.
    virtual tGOType FactoryForDataCentre(int16_t dataCentre) const;

private:
    struct BalanceMark {
        int32_t index = 0;
        bool opening = false;
        bool closing = false;
        vodarur::DMYLong date;
        int64_t amount = 0;
    };

    int32_t fLoopIndex = 0;
    // The factory id while a parse runs (0 outside one): asked for every
    // object the parse makes, and reading "reze" costs a field lookup each
    // time, while nothing the parse does changes the data centre.
    tGOType fParseFactoryID = 0;
    CStr255_AC fStatementCurrency;
    bool fAccountFieldSeen = false;
    BalanceMark fCurrent;
    BalanceMark fNext;
    int64_t fTotalTurnover = 0;
    int64_t fStatementTurnover = 0;
    // Booking days by ascending date while they are built; owned until
    // AttachBookingDays hands them to "buta".
    std::vector<CHBCIMT940BuchungsTag*> fBookingDays;
    CHBCIMT940BuchungsTag* fLastBookingDay = nullptr;
    CCharsReader86StructuredTagLimiter<CCharsReaderLineBreak> f86Limiter;
    CCharsReader86StructuredTagLimiter<CCharsReaderAtLineBreak> f86AtLimiter;
    CCharsReaderField61ReferenzLimiter<CCharsReaderLineBreak> f61Limiter;
    CCharsReaderField61ReferenzLimiter<CCharsReaderAtLineBreak> f61AtLimiter;
};

// The fields of an MT940 statement. Each reads its content after the tag
// (ParseValue) and writes itself back (Write).
class CHBCIMT940Field : public CHBCISWIFTFieldFailOnTrailing {
public:
    using CHBCISWIFTFieldFailOnTrailing::CHBCISWIFTFieldFailOnTrailing;
    // Fails unless the field ends here (a line break or the end of the
    // input follows); a value is stored only once its field is whole.
    void ExpectFieldEnd(CRandomAccessStream_AC& input);

protected:
    // The MT940 parser of the field; -32587 for another parser, 100 for none.
    CHBCIMT940Parser& GetMT940Parser() const;
    bool IsMinimal() const;
    // YYMMDD of a date that exists in the calendar (000000: no date); an
    // impossible date such as 30 February fails the field.
    vodarur::DMYLong ReadStatementDate(CRandomAccessStream_AC& input);
    // YYMMDD into `date`; false when the calendar has no such day.
    bool ReadCalendarDate(CRandomAccessStream_AC& input, vodarur::DMYLong& date);
};

class CHBCIMT940Field20 : public TGOClassCode<CHBCIMT940Field, GOType("20__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void Write(CRandomAccessStream_AC& output) override;
};

class CHBCIMT940Field21 : public TGOClassCode<CHBCIMT940Field, GOType("21__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

// The statement's account: on the field itself ("kred" only for a German
// bank code, "kont" as written, "kowa" for a currency suffix), and on the
// parser when it has none yet.
class CHBCIMT940Field25 : public TGOClassCode<CHBCIMT940Field, GOType("25__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void Write(CRandomAccessStream_AC& output) override;
};

class CHBCIMT940Field28C : public TGOClassCode<CHBCIMT940Field, GOType("28C_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void Write(CRandomAccessStream_AC& output) override;
};
// :28: is the older form of :28C: with the same content; it answers
// "28C_" too, so whoever looks for the statement number finds it.
using CHBCIMT940Field28 = TGOClassCode<CHBCIMT940Field28C, GOType("28__")>;

// The balance fields: mark, date, currency and amount.
class CHBCIMT940BalanceField : public CHBCIMT940Field {
public:
    using CHBCIMT940Field::CHBCIMT940Field;
    void Write(CRandomAccessStream_AC& output) override;

protected:
    // Reads the four parts; answers the currency.
    CStr255_AC ReadBalance(CRandomAccessStream_AC& input);
};

class CHBCIMT940Field60a : public TGOClassCode<CHBCIMT940BalanceField, GOType("60a_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};
using CHBCIMT940Field60F = TGOClassCode<CHBCIMT940Field60a, GOType("60F_")>;
using CHBCIMT940Field60M = TGOClassCode<CHBCIMT940Field60a, GOType("60M_")>;

class CHBCIMT940Field62a : public TGOClassCode<CHBCIMT940BalanceField, GOType("62a_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

// :62F: and :62M: name themselves the parser's closing balance.
template <tGOType Code>
class CHBCIMT940FieldClosing : public TGOClassCode<CHBCIMT940Field62a, Code> {
public:
    using TGOClassCode<CHBCIMT940Field62a, Code>::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};
using CHBCIMT940Field62F = CHBCIMT940FieldClosing<GOType("62F_")>;
using CHBCIMT940Field62M = CHBCIMT940FieldClosing<GOType("62M_")>;
using CHBCIMT940Field64 = TGOClassCode<CHBCIMT940Field62a, GOType("64__")>;
using CHBCIMT940Field65 = TGOClassCode<CHBCIMT940Field62a, GOType("65__")>;

// A statement line. Once the bookings are built its "buch" is the booking
// date (derived from the value date where the line gives no entry date);
// "edat" is the entry date as the bank gave it, its year the one nearest
// the value date, and is absent when the line has none.
class CHBCIMT940Field61 : public TGOClassCode<CHBCIMT940Field, GOType("61__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void Write(CRandomAccessStream_AC& output) override;

private:
    // Reads and stores the line; false when one of its dates does not
    // exist (the line is then refused once read).
    bool ReadLine(CRandomAccessStream_AC& input);
};

// The booking days of a parser; they reach the parser through the reference.
class CHBCIMT940BuchungsTage : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("m9BT")> {
public:
    using TGOClassCode::TGOClassCode;
};

// One booking date ("buch") and its bookings; written as one statement.
class CHBCIMT940BuchungsTag : public TGOClassCode<CHBCISWIFTObject, GOType("m9Bt")> {
public:
    using TGOClassCode::TGOClassCode;
    void Write(CRandomAccessStream_AC& output) override;
};

// One booking: its :61: ("61__"), its :86: ("86__") when there was one, and
// "ausg" for a balancing booking that the parser made.
class CHBCIMT940Buchung : public TGOClassCode<CHBCISWIFTObject, GOType("m9Bu")> {
public:
    using TGOClassCode::TGOClassCode;
    // Asks the host whether the user cancelled (fails with its answer), then
    // writes the :61: and the :86:.
    void Write(CRandomAccessStream_AC& output) override;
    // The booking date between the balances before and after the booking;
    // also stored as the :61:'s "buch".
    virtual vodarur::DMYLong GetBookingDate(const vodarur::DMYLong& before, const vodarur::DMYLong& after);
};

// The year of an entry date given as month and day, from the value date and
// the balance dates around it (either may be no date).
vodarur::DMYLong CompleteEntryDate(const vodarur::DMYLong& entry, const vodarur::DMYLong& value, const vodarur::DMYLong& before, const vodarur::DMYLong& after);

// "m940": the MT940 classes on top of the SWIFT ones.
class CHBCIMT940ObjectFactory : public CHBCISWIFTObjectFactory {
public:
    CHBCIMT940ObjectFactory();
    tGOType GetFactoryID() const override;

    static CHBCIMT940ObjectFactory& GetInstance();
};
