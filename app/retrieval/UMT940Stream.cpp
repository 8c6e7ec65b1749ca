#include "UMT940Stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "UAbrufDocument.h"
#include "UBuchungsdatum.h"
#include "UFailure.h"
#include "UGenericObjects.h"
#include "UHBCIText.h"
#include "UKontonummer.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int32_t kSyntax = 3;
constexpr int32_t kAmount = 16;
constexpr int32_t kLineEnd = 20;
constexpr int32_t kCurrency = 27;
constexpr int32_t kBadState = 32;
constexpr int32_t kBlank = 34;
constexpr int32_t kOutOfMemory = -108;
constexpr int32_t kNoOwnAccount = -32532;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCurrencySignLineEnd = 0xA4;
constexpr size_t kLongestText = 255;
constexpr int32_t kLongestAmountText = 127;
constexpr int16_t kMostSubFields = 30;
constexpr size_t kSubFieldWidth = 65;
constexpr size_t kNSSubFieldWidth = 27;

// Variables of the document the readers fill.
enum : int32_t {
    kVarPurpose = 77,
    kVarBookingDate = 79,
    kVarValueDate = 80,
    kVarBookingText = 96,
    kVarCheckNumber = 102,
    kVarPrimanota = 130,
    kVarTrace = 135,
    kVarBookingKey = 156,
    kVarOneCharDialect = 165,
    kVarAdditionalPurpose = 188,
    kVarStopAtToday = 189,
    kVarCurrentText = 16,
    kVarLineAsRead = 201,
    kVarBic = 11,
    kVarIban = 12,
};
constexpr std::array<int32_t, 6> kPurposeRowVariables = {16, 17, 98, 99, 118, 119};

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsCapital(uint8_t b) { return b >= 'A' && b <= 'Z'; }

std::string TrimRight(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return TrimRight(text.substr(start));
}

std::string CutText(std::string_view text, size_t width) { return std::string(text.substr(0, std::min(width, text.size()))); }

bool AllZeros(std::string_view text) { return std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; }); }

double StatementDigitsValue(std::string_view text)
{
    double value = 0;
    for (char c : text)
        if (IsDigit(uint8_t(c)))
            value = value * 10 + (c - '0');
    return value;
}

DMYLong DateOfText(std::string_view text)
{
    DMYLong date = 0;
    bool yearAdded = false;
    if (!CompleteBookingDate(text, date, yearAdded))
        return 0;
    return date;
}

} // namespace

// ---------------------------------------------------------------- helpers

bool SplitAmount(std::string_view text, std::string& digits, std::string& decimals)
{
    if (text.empty() || text.size() > 15)
        return false;
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        digits = std::string(text);
        decimals = "00";
        return true;
    }
    digits = comma == 0 ? std::string("0") : std::string(text.substr(0, comma));
    const std::string_view after = text.substr(comma + 1);
    if (after.empty())
        decimals = "00";
    else if (after.size() == 1)
        decimals = std::string(after) + "0";
    else {
        decimals = std::string(after.substr(0, 2));
        if (!AllZeros(after.substr(2)))
            return false;
    }
    return true;
}

std::string ConvertStatementDate(std::string_view text)
{
    if (text.size() != 6 || text == "000000")
        return {};
    const int year = (text[0] - '0') * 10 + (text[1] - '0');
    return std::string(text.substr(4, 2)) + "." + std::string(text.substr(2, 2)) + "." + (year < 80 ? "20" : "19") +
           std::string(text.substr(0, 2));
}

bool ConvertLongStatementDate(std::string_view text, std::string& date)
{
    if (text.size() != 8 || !(text.substr(0, 2) == "19" || text.substr(0, 2) == "20"))
        return false;
    date = std::string(text.substr(6, 2)) + "." + std::string(text.substr(4, 2)) + "." + std::string(text.substr(0, 4));
    return true;
}

// ---------------------------------------------------------------- readers

// The base of the field readers: the stream, its document and working list,
// a byte loop that stops as soon as the chain changed, and the failure that
// is reported to the document before it is raised.
class TMT940FieldReader : public TSharedStream {
    MA_DECLARE_CLASS(TMT940FieldReader)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    void Reset() override
    {
        TSharedStream::Reset();
        fState = 0;
        fText.clear();
        fAwaitToken = false;
    }

    virtual void InitFieldReader(int32_t bufferSize) { InitSharedStream(bufferSize); }
    virtual void ReadRestOfLine();
    virtual void ReadLineEnd();
    virtual void DateWorkingListEntries(std::string_view dateText);
    virtual bool OfferReferenceToStatement(std::string& text);
    virtual bool IsKnownTag(std::string_view text);
    virtual void ReadAmount();
    virtual void SplitAmountOrFail(std::string_view text, std::string& digits, std::string& decimals);
    virtual void ConvertStatementDateOf(std::string_view text, std::string& date);

    void Attach(TMT940Stream* stream)
    {
        fStream = stream;
        fDocument = stream->fDocument;
        fWorking = stream->fWorking;
    }
    [[noreturn]] void Fail(int32_t code)
    {
        fDocument->ReportScriptResult({}, code, false);
        fStream->Fail(code);
    }
    // Hands bytes on to the head of the chain (the stream once this reader
    // has unlinked).
    void HandOn(std::string_view bytes)
    {
        fStream->Feed(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    }
    std::string LineEnds() const { return {char(fStream->fLineEnd1), char(fStream->fLineEnd2)}; }
    bool IsFirstLineEnd(uint8_t b) const { return b == fStream->fLineEnd1 || b == kLF; }

    TMT940Stream* fStream = nullptr;
    MT940Receiver* fDocument = nullptr;
    TList* fWorking = nullptr;
    int16_t fState = 0;
    std::string fText;

protected:
    // One byte: whether it was consumed.
    virtual bool Take(uint8_t) { Fail(kBadState); }
    // A token delivered by the reader this one put in front of itself.
    virtual void Token(std::string_view) { Fail(kBadState); }
    bool fAwaitToken = false;
};

MA_DEFINE_CLASS(TMT940FieldReader, TSharedStream)

void TMT940FieldReader::Write(const uint8_t* data, int32_t& count)
{
    if (fAwaitToken) {
        fAwaitToken = false;
        Token(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(count)));
        return;
    }
    const int32_t offered = count;
    for (int32_t i = 0; i < offered; ++i) {
        TDataStream* before = fPrev;
        if (!Take(data[i])) {
            count = i;
            return;
        }
        if (!fInUse || fPrev != before || fAwaitToken) {
            count = i + 1;
            return;
        }
    }
}

namespace {

template <class Reader>
Reader* gReaderPool = nullptr;

template <class Reader>
Reader* AcquireReader(TMT940Stream* stream)
{
    auto* reader = static_cast<Reader*>(gReaderPool<Reader>->Acquire());
    reader->Attach(stream);
    reader->Reset();
    return reader;
}

template <class Reader>
TSharedStream* MakeReader()
{
    auto* reader = new (std::nothrow) Reader();
    if (reader == nullptr)
        return nullptr;
    reader->InitFieldReader(0);
    return reader;
}

} // namespace

#define MT940_READER_CLASS(Name, Base)                                                                                  \
    class Name : public Base {                                                                                          \
        MA_DECLARE_CLASS(Name)                                                                                          \
    public:                                                                                                             \
        TSharedStream* NewInstance() override { return MakeReader<Name>(); }

// One line end: the stream's pair, or a lone LF.
MT940_READER_CLASS(TDoubleAtReader, TMT940FieldReader)
protected:
bool Take(uint8_t b) override
{
    if (fState == 0 && b == fStream->fLineEnd1) {
        fState = 1;
        return true;
    }
    if ((fState == 0 && b == kLF) || (fState == 1 && b == fStream->fLineEnd2)) {
        Unlink();
        return true;
    }
    fStream->Fail(kLineEnd);
}
};
MA_DEFINE_CLASS(TDoubleAtReader, TMT940FieldReader)

// The rest of a line, delivered in one piece to the reader behind.
MT940_READER_CLASS(TAtDelimitedStringReader, TMT940FieldReader)
protected:
bool Take(uint8_t b) override
{
    if (IsFirstLineEnd(b) || b == kEndOfText) {
        TDataStream* next = fNext;
        std::string token = std::move(fText);
        Unlink();
        int32_t n = static_cast<int32_t>(token.size());
        next->Write(reinterpret_cast<const uint8_t*>(token.data()), n);
        return false;
    }
    if (fText.size() >= kLongestText)
        Fail(kLineEnd);
    fText.push_back(char(b));
    return true;
}
};
MA_DEFINE_CLASS(TAtDelimitedStringReader, TMT940FieldReader)

// An amount: "-" first, digits, points, one comma.
class TMT940FloatReader : public TFloatReader {
    MA_DECLARE_CLASS(TMT940FloatReader)
public:
    TSharedStream* NewInstance() override
    {
        auto* reader = new (std::nothrow) TMT940FloatReader();
        if (reader != nullptr)
            reader->InitFloatReader();
        return reader;
    }
    void Reset() override
    {
        TFloatReader::Reset();
        fText.clear();
    }
    void Write(const uint8_t* data, int32_t& count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t b = data[i];
            bool takes = IsDigit(b) || b == '.' || (b == '-' && fText.empty());
            if (b == ',' && !fCommaSeen) {
                fCommaSeen = true;
                takes = true;
            }
            if (b == ' ' && fText.empty())
                fStream->RejectBlank(this);
            if (takes) {
                if (static_cast<int32_t>(fText.size()) >= kLongestAmountText)
                    fStream->Fail(kOutOfMemory);
                fText.push_back(char(b));
                continue;
            }
            if (fText.empty())
                fStream->Fail(kOutOfMemory);
            count = i;
            TDataStream* next = fNext;
            std::string token = std::move(fText);
            Unlink();
            int32_t n = static_cast<int32_t>(token.size());
            next->Write(reinterpret_cast<const uint8_t*>(token.data()), n);
            return;
        }
    }
    TMT940Stream* fStream = nullptr;
    std::string fText;
};
MA_DEFINE_CLASS(TMT940FloatReader, TFloatReader)

namespace {
TMT940FloatReader* gAmountReaderPool = nullptr;
}

void TMT940FieldReader::ReadRestOfLine()
{
    auto* reader = AcquireReader<TAtDelimitedStringReader>(fStream);
    reader->InsertBefore(this);
    fAwaitToken = true;
}

void TMT940FieldReader::ReadLineEnd()
{
    auto* reader = AcquireReader<TDoubleAtReader>(fStream);
    reader->InsertBefore(this);
}

void TMT940FieldReader::ReadAmount()
{
    auto* reader = static_cast<TMT940FloatReader*>(gAmountReaderPool->Acquire());
    reader->Reset();
    reader->fStream = fStream;
    reader->InsertBefore(this);
    fAwaitToken = true;
}

void TMT940FieldReader::DateWorkingListEntries(std::string_view dateText)
{
    DMYLong date = 0;
    bool yearAdded = false;
    if (!CompleteBookingDate(dateText, date, yearAdded) || !yearAdded)
        return;
    fDocument->DateEntriesFromList({}, DateToString(date), fWorking);
    fStream->fLatestDate = std::max(fStream->fLatestDate, date);
}

bool TMT940FieldReader::OfferReferenceToStatement(std::string& text)
{
    if (fStream->fStatement == 0)
        return false;
    GOSetString(fStream->fStatement, GOCodeOf("ocec"), text);
    if (!GOGetBool(fStream->fStatement, GOCodeOf("paoc")))
        return false;
    text = GOGetString(fStream->fStatement, GOCodeOf("ocec"));
    return true;
}

bool TMT940FieldReader::IsKnownTag(std::string_view text)
{
    for (int16_t i = 1; i <= 19; ++i)
        if (res::GetIndString(kMT940TagList, i) == text)
            return !text.empty();
    return false;
}

void TMT940FieldReader::SplitAmountOrFail(std::string_view text, std::string& digits, std::string& decimals)
{
    if (!SplitAmount(text, digits, decimals))
        Fail(kAmount);
}

void TMT940FieldReader::ConvertStatementDateOf(std::string_view text, std::string& date)
{
    if (text.size() == 8) {
        if (!ConvertLongStatementDate(text, date))
            Fail(kSyntax);
        return;
    }
    date = ConvertStatementDate(text);
}

// Any field without a reader of its own: its first line is skipped.
MT940_READER_CLASS(TMT940GenericFieldReader, TMT940FieldReader)
int16_t fTag = 0;

protected:
bool Take(uint8_t b) override
{
    if (IsFirstLineEnd(b) || b == kEndOfText) {
        Unlink();
        return false;
    }
    return true;
}
};
MA_DEFINE_CLASS(TMT940GenericFieldReader, TMT940FieldReader)

// 25: bank code "/" account number; may switch the document to that account.
MT940_READER_CLASS(TMT940Field25Reader, TMT940FieldReader)
protected:
bool Take(uint8_t) override
{
    ReadRestOfLine();
    return false;
}
void Token(std::string_view line) override
{
    std::string bankCode, account;
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos)
        account = Trim(line);
    else {
        bankCode = Trim(line.substr(0, slash));
        account = Trim(line.substr(slash + 1));
    }
    Unlink();
    if (!fStream->fAccountLookup)
        return;
    if (IsValidIBANFormat(account)) {
        std::string ibanAccount, ibanBank;
        if (SplitGermanIBAN(account, 1002, ibanAccount, ibanBank)) {
            account = ibanAccount;
            bankCode = ibanBank;
        }
    }
    const uintptr_t found = fDocument->ImportFileForAccount(bankCode, account, res::GetString(kMT940AccountText));
    if (found == 0)
        Fail(kNoOwnAccount);
    if (found != fDocument->CurrentAccountKey()) {
        fDocument->PrepareStreamImport(found);
        fStream->fLatestDate = 0;
    }
}
};
MA_DEFINE_CLASS(TMT940Field25Reader, TMT940FieldReader)

// 62F and 62M: the closing balance of the statement.
MT940_READER_CLASS(TMT940Field62FReader, TMT940FieldReader)
virtual int16_t BalanceRank() { return 2; }
void Reset() override
{
    TMT940FieldReader::Reset();
    fDebit = false;
    fTaken = false;
    fLongForm = false;
    fCurrency.clear();
}

protected:
bool fDebit = false;
bool fTaken = false;
bool fLongForm = false;
bool fStoreAmount = false;
std::string fCurrency;

bool TakeSign(uint8_t b)
{
    if (b == 'C' || b == 'D') {
        fDebit = b == 'D';
        fState = 1;
        return true;
    }
    if (b == ' ')
        fStream->RejectBlank(this);
    Fail(kSyntax);
}

void DateComplete()
{
    std::string date;
    if (!AllZeros(fText))
        ConvertStatementDateOf(fText, date);
    fText.clear();
    AbrufUmsatzRecord& record = fDocument->Record();
    if (fDocument->GetVariableFlag(kVarStopAtToday) && !date.empty() && DateOfText(date) == Today())
        fStream->fClosing.stop = true;
    fStream->fLatestDate =
        std::max(fStream->fLatestDate, fDocument->DateEntriesFromList(record.entryDateText, date, fWorking));
    record.entryDateText = date;
    DMYLong completed = 0;
    bool yearAdded = false;
    const bool completable = CompleteBookingDate(date, completed, yearAdded);
    const int16_t recorded = fStream->fClosing.rank;
    fTaken = BalanceRank() >= recorded &&
             (!completable || completed >= fStream->fLatestDate || BalanceRank() > recorded);
    fState = 2;
}

bool Take(uint8_t b) override
{
    switch (fState) {
    case 0: return TakeSign(b);
    case 1: {
        if (!IsDigit(b)) {
            if (fLongForm && fText.size() == 6) {
                DateComplete();
                return false;
            }
            Fail(kSyntax);
        }
        fText.push_back(char(b));
        if (fText.size() == 2)
            fLongForm = fText == "19" || fText == "20";
        if ((fLongForm && fText.size() == 8) || (!fLongForm && fText.size() == 6))
            DateComplete();
        return true;
    }
    case 2:
        if (b == ' ')
            fStream->RejectBlank(this);
        if (IsDigit(b)) {
            fStoreAmount = false;
            fState = 4;
            ReadAmount();
            return false;
        }
        if (IsCapital(b)) {
            fCurrency.assign(1, char(b));
            fState = 3;
            return true;
        }
        Fail(kSyntax);
    case 3:
        if (!IsCapital(b))
            Fail(kSyntax);
        fCurrency.push_back(char(b));
        if (fCurrency.size() == 3) {
            const WaehrungCode currency = fDocument->Record().amountCurrency;
            fStoreAmount = fTaken && ((fCurrency == "DEM" && currency == kWaehrungDEM) ||
                                      (fCurrency == "EUR" && currency == kWaehrungEUR));
            fState = 4;
            ReadAmount();
        }
        return true;
    case 5:
        if (IsCapital(b)) {
            fState = 2;
            return false;
        }
        if (IsFirstLineEnd(b)) {
            if (fStream->fClosing.stop) {
                Unlink();
                HandOn(std::string(1, char(kEndOfText)));
                return false;
            }
            fState = 6;
            ReadLineEnd();
            return false;
        }
        if (b == ' ' || b == kEndOfText) {
            Unlink();
            return false;
        }
        Fail(kSyntax);
    case 6:
        if (b == '-') {
            Unlink();
            return true;
        }
        if (b == kEndOfText || IsFirstLineEnd(b) || b == ' ') {
            Unlink();
            return false;
        }
        if (b == ':') {
            Unlink();
            HandOn(LineEnds());
            return false;
        }
        // Any other text after the balance's line ends the field; the
        // stream ends the reading quietly after a closing balance (a
        // trailer line) and fails only after other fields.
        Unlink();
        return false;
    default: Fail(kBadState);
    }
}

void Token(std::string_view amount) override
{
    if (fStoreAmount) {
        MT940ClosingBalance& closing = fStream->fClosing;
        SplitAmountOrFail(amount, closing.digits, closing.decimals);
        closing.currency = fDocument->Record().amountCurrency;
        closing.debit = fDebit;
        closing.rank = BalanceRank();
    } else if (amount.empty() || amount.size() > 15)
        Fail(kSyntax);
    fState = 5;
}
};
MA_DEFINE_CLASS(TMT940Field62FReader, TMT940FieldReader)

MT940_READER_CLASS(TMT940Field62MReader, TMT940Field62FReader)
int16_t BalanceRank() override { return 1; }
};
MA_DEFINE_CLASS(TMT940Field62MReader, TMT940Field62FReader)

// 60F and 60M: the opening balance, kept as a balance entry.
MT940_READER_CLASS(TMT940Field60FReader, TMT940Field62FReader)
protected:
DMYLong fDate = 0;

bool Take(uint8_t b) override
{
    switch (fState) {
    case 0: fDate = 0; return TakeSign(b);
    case 1: {
        if (IsDigit(b)) {
            fText.push_back(char(b));
            if (fText.size() > 8)
                Fail(kSyntax);
            return true;
        }
        if (b == ' ')
            fStream->RejectBlank(this);
        if (fText.size() != 6 && fText.size() != 8)
            Fail(kSyntax);
        std::string date;
        ConvertStatementDateOf(fText, date);
        fText.clear();
        AbrufUmsatzRecord& record = fDocument->Record();
        fStream->fLatestDate =
            std::max(fStream->fLatestDate, fDocument->DateEntriesFromList(record.entryDateText, date, fWorking));
        record.entryDateText = date;
        fDate = DateOfText(date);
        fState = 2;
        return false;
    }
    case 2:
        if (b == ' ')
            fStream->RejectBlank(this);
        if (!IsCapital(b))
            Fail(kSyntax);
        fCurrency.push_back(char(b));
        if (fCurrency.size() < 3)
            return true;
        if (fCurrency == "DEM")
            fDocument->Record().amountCurrency = kWaehrungDEM;
        else if (fCurrency == "EUR")
            fDocument->Record().amountCurrency = kWaehrungEUR;
        else if (fCurrency == "XXX")
            fDocument->Record().amountCurrency = fDocument->AccountCurrency();
        else
            Fail(kCurrency);
        fState = 3;
        ReadAmount();
        return true;
    default: Fail(kBadState);
    }
}

void Token(std::string_view amount) override
{
    if (amount.empty() || amount.size() > 15)
        Fail(kSyntax);
    std::string digits, decimals;
    const bool euro = fDocument->Record().amountCurrency == kWaehrungEUR;
    if (fDate != 0)
        SplitAmountOrFail(amount, digits, decimals);
    // The opening date is 0 until one is recorded (a balance is recorded
    // only with its date), whatever entry the document answered. Of several
    // statements the oldest opening balance is kept: it is filed on the
    // first day of the data, before that day's turnovers, and the balance
    // of a later statement there would count the turnovers between them
    // twice or not at all.
    if (euro && !digits.empty() && (fStream->fOpeningDate == 0 || fDate < fStream->fOpeningDate)) {
        // Points in the amount are thousands separators; only digits count.
        double cents = StatementDigitsValue(digits) * 100 + StatementDigitsValue(decimals);
        if (fDebit)
            cents = -cents;
        TEntity* entry = fDocument->AddBalanceEntry(kWaehrungEUR, fStream->fBalanceFlag, fDate, cents);
        if (fStream->fOpeningEntry != nullptr)
            fDocument->ReleaseBalanceEntry(fStream->fOpeningEntry);
        fStream->fOpeningEntry = entry;
        fStream->fOpeningDate = fDate;
    }
    Unlink();
}
};
MA_DEFINE_CLASS(TMT940Field60FReader, TMT940Field62FReader)

MT940_READER_CLASS(TMT940Field60MReader, TMT940Field60FReader)
};
MA_DEFINE_CLASS(TMT940Field60MReader, TMT940Field60FReader)

// 61: one booking.
MT940_READER_CLASS(TMT940Field61Reader, TMT940FieldReader)
void Reset() override
{
    TMT940FieldReader::Reset();
    fDebit = false;
    fReferences = 0;
    fSupplementary = false;
    fKey.clear();
}

protected:
bool fDebit = false;
int16_t fReferences = 0;
bool fSupplementary = false;
std::string fKey;

void Append(uint8_t b)
{
    if (fText.size() >= kLongestText)
        Fail(kSyntax);
    fText.push_back(char(b));
}

void TakeDates()
{
    const std::string digits = std::move(fText);
    fText.clear();
    std::string value;
    std::string booking;
    switch (digits.size()) {
    case 6: value = ConvertStatementDate(digits); break;
    case 8: ConvertStatementDateOf(digits, value); break;
    case 10:
        value = ConvertStatementDate(digits.substr(0, 6));
        booking = digits.substr(8, 2) + "." + digits.substr(6, 2) + ".";
        break;
    case 12:
        ConvertStatementDateOf(digits.substr(0, 8), value);
        booking = digits.substr(10, 2) + "." + digits.substr(8, 2) + ".";
        break;
    default: Fail(kSyntax);
    }
    fDocument->SetVariable(kVarValueDate, value);
    fDocument->Record().valueDateText = value;
    if (!booking.empty()) {
        fDocument->SetVariable(kVarBookingDate, booking);
        fDocument->Record().bookingDateText = booking;
    }
}

void StoreReference()
{
    std::string text = Trim(fText);
    if (text.empty() || text == "NONREF" || text == "KREF+")
        return;
    ++fReferences;
    if (OfferReferenceToStatement(text) || AllZeros(text))
        return;
    if (fDocument->Record().bookingText == "Scheck") {
        fDocument->SetVariable(kVarCheckNumber, CutText(text, 35));
        return;
    }
    const std::string copy = text;
    fDocument->AddPurposeLine(text);
    fDocument->SetVariable(kVarCurrentText, text);
    fDocument->SetVariable(kVarLineAsRead, copy);
    if (!fDocument->RunFieldHook(kTag61, fReferences))
        fDocument->AppendToVariable(kVarAdditionalPurpose, text);
}

// The first line-end character is taken; a lone LF is left for the next
// state, which takes it as the second.
bool TakeLineEndStart(uint8_t b, int16_t next)
{
    fState = next;
    return b != kLF;
}

// Byte 4 ends the field with the reference read so far.
bool EndWithReference()
{
    StoreReference();
    Unlink();
    return false;
}

bool Take(uint8_t b) override
{
    switch (fState) {
    case 0:
        if (IsDigit(b)) {
            if (fText.size() >= 12)
                Fail(kSyntax);
            fText.push_back(char(b));
            return true;
        }
        if (b == ' ' || b == 'C' || b == 'D' || b == 'R') {
            TakeDates();
            fDebit = b == 'D' || b == 'R';
            fState = (b == 'C' || b == 'D') ? 2 : 1;
            return true;
        }
        Fail(kSyntax);
    case 1:
        if (b == 'D' || b == 'C') {
            if (b == 'D')
                fDebit = !fDebit;
            fState = 3;
            return true;
        }
        if (b == ' ')
            fStream->RejectBlank(this);
        Fail(kSyntax);
    case 2:
        fState = 3;
        return b == ' ';
    case 3:
        fDocument->Record().debit = fDebit;
        fState = 4;
        if (b == ' ' || b == 'E' || b == 'M' || b == 'R') {
            ReadAmount();
            return true;
        }
        if (b == ',' || IsDigit(b)) {
            ReadAmount();
            return false;
        }
        Fail(kCurrency);
    case 5:
        if (b == 'F' || b == 'N' || b == 'S') {
            fState = 6;
            return true;
        }
        if (b == 'P') {
            fText = "P";
            fState = 18;
            return true;
        }
        if (IsFirstLineEnd(b)) {
            fText.clear();
            fState = 13;
            return false;
        }
        if (b == kEndOfText) {
            Unlink();
            return false;
        }
        if (b == ' ')
            fStream->RejectBlank(this);
        Fail(kSyntax);
    case 6:
    case 7:
    case 8:
        // The end of the data inside the booking key ends the field: taken
        // as a key character it would never reach the stream, and the
        // booking would not be filed.
        if (b == kEndOfText) {
            Unlink();
            return false;
        }
        if (fState == 8)
            break;
        fKey.push_back(char(b));
        ++fState;
        return true;
    default: break;
    }
    switch (fState) {
    case 8:
        fKey.push_back(char(b));
        fDocument->SetVariable(kVarBookingKey, fKey);
        fDocument->Record().bookingKey = fKey;
        fDocument->ApplyBookingKey(fKey);
        fText.clear();
        fState = 9;
        return true;
    case 9:
        if (IsFirstLineEnd(b)) {
            StoreReference();
            fText.clear();
            fState = 13;
            return b != kLF;
        }
        if (b == kEndOfText)
            return EndWithReference();
        if (b == '/') {
            fState = 11;
            return true;
        }
        Append(b);
        return true;
    case 11:
        if (b == '/') {
            StoreReference();
            fText.clear();
            fState = 12;
            return true;
        }
        Append('/');
        fState = 9;
        return false;
    case 12:
        if (IsFirstLineEnd(b))
            return TakeLineEndStart(b, 13);
        if (b == kEndOfText)
            return EndWithReference();
        Append(b);
        return true;
    case 13:
        if (b == kEndOfText)
            return EndWithReference();
        if (b == fStream->fLineEnd2 || b == kLF) {
            StoreReference();
            fState = 14;
            return true;
        }
        fState = 12;
        return false;
    case 14:
        fText.clear();
        if (b == '/') {
            fSupplementary = true;
            fState = 15;
            return true;
        }
        fState = 17;
        return false;
    case 15:
        if (b == kEndOfText) {
            Unlink();
            return false;
        }
        if (IsFirstLineEnd(b))
            return TakeLineEndStart(b, 16);
        Append(b);
        return true;
    case 16:
        if (b == fStream->fLineEnd2 || b == kLF) {
            if (fSupplementary && (fText.starts_with("OCMT/") || fText.starts_with("ECMT/")))
                fText.insert(0, "/");
            fSupplementary = false;
            StoreReference();
            fText.clear();
            fState = 17;
            return true;
        }
        fState = 15;
        return false;
    case 17:
        if (b == ':' || b == kEndOfText) {
            Unlink();
            if (b == ':')
                HandOn(LineEnds());
            return false;
        }
        fState = 15;
        return false;
    case 18:
        // The data ending inside "PN  //" ends the field as in the booking
        // key: kept as text, the end would never reach the stream.
        if (b == kEndOfText) {
            Unlink();
            return false;
        }
        Append(b);
        if (fText.size() == 6) {
            if (fText != "PN  //")
                Fail(kSyntax);
            fText.clear();
            fState = 19;
        }
        return true;
    case 19:
        if (IsDigit(b)) {
            if (fText.size() >= 9)
                Fail(kSyntax);
            fText.push_back(char(b));
            return true;
        }
        if (fText.empty())
            Fail(kSyntax);
        fDocument->SetVariable(kVarPrimanota, fText);
        fDocument->Record().primanota = fText;
        fText.clear();
        fState = 15;
        return false;
    default: Fail(kBadState);
    }
}

void Token(std::string_view amount) override
{
    AbrufUmsatzRecord& record = fDocument->Record();
    std::string digits, decimals;
    SplitAmountOrFail(amount, digits, decimals);
    if (record.amountCurrency == kWaehrungDEM) {
        record.amountDigits = digits;
        record.amountDecimals = decimals;
    } else if (record.amountCurrency == kWaehrungEUR) {
        record.euroDigits = digits;
        record.euroDecimals = decimals;
    } else
        Fail(kCurrency);
    fState = 5;
}
};
MA_DEFINE_CLASS(TMT940Field61Reader, TMT940FieldReader)

// The store of sub-fields the 86 and NS readers share.
MT940_READER_CLASS(TMT940FieldWithSubFieldReader, TMT940FieldReader)
struct SubField {
    int16_t number = 0;
    std::string text, asRead;
};
void Reset() override
{
    TMT940FieldReader::Reset();
    fNumber = 0;
    fStored.clear();
}

protected:
int32_t fNumber = 0;
std::vector<SubField> fStored;

void AppendText(uint8_t b)
{
    if (fText.size() < kLongestText)
        fText.push_back(char(b));
}

// The end of the field: the line ends, ":" and the tag go back to the
// stream so that it sees the next field begin.
void HandOnTag(std::string_view word) { HandOn(LineEnds() + ":" + std::string(word)); }
};
MA_DEFINE_CLASS(TMT940FieldWithSubFieldReader, TMT940FieldReader)

// 86: information to the account owner, structured in sub-fields or not.
MT940_READER_CLASS(TMT940Field86Reader, TMT940FieldWithSubFieldReader)
void Reset() override
{
    TMT940FieldWithSubFieldReader::Reset();
    fSeparator = 0;
    fWord.clear();
    fDigits.clear();
    fStructured = false;
    fHaveSubField = false;
    for (std::string& text : fSepa)
        text.clear();
}

protected:
enum : int16_t {
    kFirst = 0,
    kCode = 1,
    kSeparator = 3,
    kText = 100,
    kAfterLineEnd1 = 101,
    kLineStart = 102,
    kDash = 103,
    kTagWord = 104,
    kNumber1 = 200,
    kNumber2 = 201,
};
uint8_t fSeparator = 0;
std::string fWord;
std::string fDigits;
bool fStructured = false;
bool fHaveSubField = false;
// EREF KREF MREF CRED DEBT COAM OAMT SVWZ ABWA ABWE BREF RREF IBAN BIC purpose code
std::array<std::string, 15> fSepa;

static bool IsKnownSubFieldNumber(int n) { return n == 0 || n == 10 || (n >= 20 && n <= 34) || (n >= 60 && n <= 63); }
static bool IsPurposeNumber(int n) { return (n >= 20 && n <= 29) || (n >= 60 && n <= 63); }

void EndSubField()
{
    std::string text = fText;
    fText.clear();
    if ((fNumber == 1 || IsPurposeNumber(fNumber)) && OfferReferenceToStatement(text))
        return;
    if (static_cast<int16_t>(fStored.size()) < kMostSubFields)
        fStored.push_back({static_cast<int16_t>(fNumber), CutText(text, kSubFieldWidth), CutText(text, kSubFieldWidth)});
}

void EndField()
{
    if (fStructured) {
        if (fHaveSubField)
            EndSubField();
        StoreStructured();
    } else {
        if (!fText.empty())
            EndSubField();
        StoreUnstructured();
    }
}

void StoreUnstructured()
{
    size_t i = 0;
    for (const SubField& stored : fStored) {
        std::string line = TrimRight(stored.text);
        fDocument->AddPurposeLine(line);
        if (i < kPurposeRowVariables.size())
            fDocument->SetVariable(kPurposeRowVariables[i], line);
        ++i;
    }
    for (; i < kPurposeRowVariables.size(); ++i)
        fDocument->SetVariable(kPurposeRowVariables[i], {});
    int32_t n = 0;
    for (const SubField& stored : fStored) {
        ++n;
        std::string line = TrimRight(stored.asRead);
        fDocument->SetVariable(kVarLineAsRead, line);
        if (!fDocument->RunFieldHook(kTag86, -n))
            fDocument->AppendToVariable(kVarPurpose, line);
    }
}

void StoreStructured()
{
    if (fStored.empty())
        return;
    for (int32_t variable : kPurposeRowVariables)
        fDocument->SetVariable(variable, {});
    size_t row = 1;
    for (const SubField& stored : fStored)
        if (stored.number >= 20 && stored.number <= 63 && row < kPurposeRowVariables.size())
            fDocument->SetVariable(kPurposeRowVariables[row++], TrimRight(stored.text));
    if (ParseSepaTags())
        StoreSepaFields();
    else
        StoreSubFields(false);
}

void StoreSubFields(bool skipPurpose)
{
    for (const SubField& stored : fStored) {
        if (skipPurpose && IsPurposeNumber(stored.number))
            continue;
        std::string text = TrimRight(stored.text);
        const std::string asRead = text;
        fDocument->AddPurposeLine(text);
        fDocument->SetVariable(kVarCurrentText, text);
        fDocument->SetVariable(kVarLineAsRead, asRead);
        if (!fDocument->RunFieldHook(kTag86, stored.number))
            fDocument->AppendToVariable(kVarPurpose, text);
    }
}

// A text field of a statement object; empty when the object has none.
static std::string TextField(GOHandle object, const char (&code)[5])
{
    return GOHasField(object, GOCodeOf(code)) ? GOGetString(object, GOCodeOf(code)) : std::string();
}

bool ParseSepaTags()
{
    if (fStream->fStatement == 0)
        return false;
    const GOCode model = GOCodeOf("m940");
    const GOHandle field = GONewObject(GOCodeOf("86__"), model, fStream->fStatement);
    bool sepa = false;
    try {
        for (const SubField& stored : fStored) {
            char code[5] = {'8', '6', char('0' + stored.number / 10 % 10), char('0' + stored.number % 10), 0};
            const GOHandle child = GONewObject(GOCodeOf(reinterpret_cast<const char(&)[5]>(code)), model, field);
            GOSetString(child, GOCodeOf("valu"), stored.text);
            GOSetString(child, GOCodeOf("86st"), stored.text);
        }
        sepa = GOGetBool(field, GOCodeOf("86ps"));
        if (sepa) {
            struct Tag {
                size_t index;
                GOCode code;
                bool named;
            };
            static constexpr std::array<Tag, 14> kTags = {{
                {0, GOCodeOf("EREF"), false}, {1, GOCodeOf("KREF"), false}, {2, GOCodeOf("MREF"), false},
                {3, GOCodeOf("CRED"), false}, {4, GOCodeOf("DEBT"), true},  {7, GOCodeOf("SVWZ"), false},
                {8, GOCodeOf("ABWA"), true},  {9, GOCodeOf("ABWE"), true},  {12, GOCodeOf("IBAN"), false},
                {13, GOCodeOf("BIC_"), false}, {5, GOCodeOf("COAM"), true}, {6, GOCodeOf("OAMT"), true},
                {10, GOCodeOf("BREF"), false}, {11, GOCodeOf("RREF"), false},
            }};
            for (const Tag& tag : kTags) {
                const GOHandle object = GOHasField(field, tag.code) ? GOGetObject(field, tag.code) : 0;
                if (object == 0)
                    continue;
                std::string value = CutText(GOHasField(object, GOCodeOf("valu")) ? GOGetText(object, GOCodeOf("valu"))
                                                                                   : std::string(),
                                            kLongestText);
                if (tag.named)
                    value = CutText(TextField(object, "SENa") + ": " + value, kLongestText);
                fSepa[tag.index] = value;
            }
            fSepa[14] = TextField(field, "puco");
        }
    } catch (...) {
        GODeleteObject(field);
        throw;
    }
    GODeleteObject(field);
    return sepa;
}

void StoreSepaFields()
{
    static constexpr std::array<std::pair<size_t, int32_t>, 9> kSet = {{
        {0, 202}, {2, 203}, {1, 204}, {3, 205}, {10, 206}, {11, 207}, {14, 208}, {12, kVarIban}, {13, kVarBic},
    }};
    for (const auto& [index, variable] : kSet) {
        if (fSepa[index].empty())
            continue;
        if (variable == 202)
            fDocument->AppendToVariable(variable, fSepa[index]);
        else
            fDocument->SetVariable(variable, fSepa[index]);
    }
    for (size_t index : {4u, 5u, 6u, 7u, 8u, 9u}) {
        if (fSepa[index].empty())
            continue;
        std::string text = TrimRight(fSepa[index]);
        fDocument->AddPurposeLine(text);
        fDocument->AppendToVariable(kVarPurpose, text);
    }
    StoreSubFields(true);
}

// Byte 4 ends the field; the stream sees it next.
bool EndFieldAtEndOfText()
{
    EndField();
    Unlink();
    return false;
}

// A line end was read: what the next line begins with decides whether the
// field goes on.
bool AtLineEnd(uint8_t b)
{
    if (!fStructured)
        EndSubField();
    if (b == kLF) {
        fState = kLineStart;
        return true;
    }
    fState = kAfterLineEnd1;
    return true;
}

// Text that looked like the field's end but is not: it stays text.
bool KeepAsText(std::string_view text)
{
    for (char c : text)
        AppendText(uint8_t(c));
    fState = kText;
    return false;
}

bool Take(uint8_t b) override
{
    switch (fState) {
    case kFirst:
        // An empty field at the end of the data ends there, as at a line end.
        if (IsFirstLineEnd(b) || b == kEndOfText) {
            Unlink();
            return false;
        }
        if (fDocument->GetVariableFlag(kVarOneCharDialect)) {
            if (b == '1' || b == '2' || b == 'A' || b == 'D') {
                AbrufUmsatzRecord& record = fDocument->Record();
                record.amountDigits.clear();
                record.euroDigits.clear();
            } else if (b == ' ')
                fStream->RejectBlank(this);
            else if (b != '3')
                Fail(kSyntax);
            Unlink();
            return true;
        }
        if (b == '>') {
            fSeparator = '>';
            fNumber = 1;
            fState = kText;
            return true;
        }
        fText.assign(1, char(b));
        fState = kCode;
        return true;
    case kCode:
        if (b == kEndOfText || IsFirstLineEnd(b)) {
            fNumber = 1;
            fState = kText;
            return false;
        }
        fText.push_back(char(b));
        if (fText.size() < 3)
            return true;
        if (std::all_of(fText.begin(), fText.end(), [](char c) { return IsDigit(uint8_t(c)); }) && fText != "999") {
            fDocument->ApplyBusinessCode(static_cast<int16_t>(std::stoi(fText)));
            fText.clear();
            fState = kSeparator;
            return true;
        }
        if (fText == "999" || fText == "   ")
            fText.clear();
        fNumber = 1;
        fState = kText;
        return true;
    case kSeparator:
        if (IsFirstLineEnd(b) || b == kEndOfText) {
            Unlink();
            return false;
        }
        fSeparator = b;
        fStructured = true;
        fState = kNumber1;
        return true;
    case kText:
        if (b == kEndOfText)
            return EndFieldAtEndOfText();
        if (IsFirstLineEnd(b))
            return AtLineEnd(b);
        if (fStructured && b == fSeparator) {
            fState = kNumber1;
            return true;
        }
        if (!fStructured && fSeparator != 0 && b == fSeparator) {
            EndSubField();
            return true;
        }
        AppendText(b);
        if (!fStructured && fText.size() == 3 && fText[0] == '?' && IsDigit(uint8_t(fText[1])) &&
            IsDigit(uint8_t(fText[2])) && IsKnownSubFieldNumber(std::stoi(fText.substr(1)))) {
            fNumber = std::stoi(fText.substr(1));
            fText.clear();
            fStructured = true;
            fHaveSubField = true;
            fSeparator = '?';
        }
        return true;
    case kAfterLineEnd1:
        fState = kLineStart;
        return b == fStream->fLineEnd2;
    case kLineStart:
        if (b == '-') {
            fState = kDash;
            return true;
        }
        if (b == ':') {
            fWord.clear();
            fState = kTagWord;
            return true;
        }
        if (b == kEndOfText)
            return EndFieldAtEndOfText();
        if (IsFirstLineEnd(b))
            return AtLineEnd(b);
        fState = kText;
        return false;
    case kDash:
        if (b == kEndOfText)
            return EndFieldAtEndOfText();
        return KeepAsText("-");
    case kTagWord:
        if (!IsWordDelimiter(b) && fWord.size() < 15) {
            fWord.push_back(char(b));
            return true;
        }
        if (b == ':' && IsKnownTag(fWord)) {
            EndField();
            Unlink();
            HandOnTag(fWord);
            return false;
        }
        return KeepAsText(":" + fWord);
    case kNumber1:
        if (IsFirstLineEnd(b)) {
            ReadLineEnd();
            return false;
        }
        if (IsDigit(b)) {
            fDigits.assign(1, char(b));
            fState = kNumber2;
            return true;
        }
        fState = kText;
        return KeepAsText(std::string(1, char(fSeparator)));
    case kNumber2:
        if (IsFirstLineEnd(b)) {
            ReadLineEnd();
            return false;
        }
        if (IsDigit(b) && IsKnownSubFieldNumber((fDigits[0] - '0') * 10 + (b - '0'))) {
            if (fHaveSubField)
                EndSubField();
            fText.clear();
            fNumber = (fDigits[0] - '0') * 10 + (b - '0');
            fHaveSubField = true;
            fState = kText;
            return true;
        }
        return KeepAsText(std::string(1, char(fSeparator)) + fDigits);
    default: Fail(kBadState);
    }
}
};
MA_DEFINE_CLASS(TMT940Field86Reader, TMT940FieldWithSubFieldReader)

// NS: lines of a two-digit sub-field number and text.
MT940_READER_CLASS(TMT940FieldNSReader, TMT940FieldWithSubFieldReader)
void Reset() override
{
    TMT940FieldWithSubFieldReader::Reset();
    fLineEnds = 0;
    fLineText.clear();
    fTextAsRead.clear();
}

protected:
enum : int16_t { kLineStart = 0, kBlanks = 1, kSecondDigit = 2, kAfterText = 3 };
int16_t fLineEnds = 0;
std::string fLineText;
std::string fTextAsRead;

void StoreNSSubField()
{
    if (fNumber == 0)
        return;
    std::string text = TrimRight(fLineText);
    fLineText.clear();
    const std::string asRead = text;
    const int32_t number = fNumber;
    fNumber = 0;
    if (number >= 1 && number <= 14 && OfferReferenceToStatement(text))
        return;
    if (!text.empty())
        fDocument->AddPurposeLine(text);
    if (static_cast<int16_t>(fStored.size()) < kMostSubFields)
        fStored.push_back({static_cast<int16_t>(number), CutText(text, kNSSubFieldWidth), CutText(asRead, kNSSubFieldWidth)});
}

void StoreNSFields()
{
    if (fStored.empty())
        return;
    const auto textOf = [this](int16_t number) {
        for (const SubField& stored : fStored)
            if (stored.number == number)
                return stored.text;
        return std::string();
    };
    fDocument->SetVariable(17, textOf(1));
    fDocument->SetVariable(98, textOf(2));
    fDocument->SetVariable(99, textOf(3));
    for (const SubField& stored : fStored) {
        fDocument->SetVariable(kVarCurrentText, stored.text);
        fDocument->SetVariable(kVarLineAsRead, stored.asRead);
        if (!fDocument->RunFieldHook(kTagNS, stored.number))
            fDocument->AppendToVariable(kVarPurpose, stored.text);
    }
}

bool Take(uint8_t b) override
{
    switch (fState) {
    case kLineStart:
        if (b >= '0' && b <= '4') {
            StoreNSSubField();
            fNumber = (b - '0') * 10;
            fState = kSecondDigit;
            return true;
        }
        if (b == ' ') {
            fState = kBlanks;
            return true;
        }
        if (b == kEndOfText) {
            StoreNSSubField();
            StoreNSFields();
            Unlink();
            return false;
        }
        if (IsFirstLineEnd(b)) {
            ReadLineEnd();
            return false;
        }
        if (b == ':') {
            StoreNSSubField();
            StoreNSFields();
            Unlink();
            HandOn(LineEnds());
            return false;
        }
        Fail(kSyntax);
    case kBlanks:
        if (b == ' ')
            return true;
        if (IsFirstLineEnd(b) || b == kEndOfText) {
            fState = kLineStart;
            return false;
        }
        Fail(kSyntax);
    case kSecondDigit:
        if (b == ' ')
            fStream->RejectBlank(this);
        if (!IsDigit(b))
            Fail(kSyntax);
        fNumber += b - '0';
        if (fNumber < 1 || fNumber > 49)
            Fail(kSyntax);
        fState = kAfterText;
        fLineEnds = 0;
        ReadRestOfLine();
        return true;
    case kAfterText:
        if (b == fStream->fLineEnd1 || b == fStream->fLineEnd2 || b == kLF) {
            ++fLineEnds;
            if (fLineEnds >= 6)
                Fail(kLineEnd);
            return true;
        }
        if (fLineEnds == 0 || fLineEnds == 2 || fLineEnds == 4 ||
            (fStream->fLineEnd1 == fStream->fLineEnd2 && fLineEnds % 2 == 0)) {
            fState = kLineStart;
            return false;
        }
        // A first line-end character without its partner stays text; the
        // text goes on on the next line.
        for (int16_t i = 0; i < fLineEnds; i += 2)
            if (fLineText.size() < kLongestText)
                fLineText.push_back(char(fStream->fLineEnd1));
        fLineEnds = 0;
        ReadRestOfLine();
        return false;
    default: Fail(kBadState);
    }
}

void Token(std::string_view text) override
{
    for (char c : text)
        if (fLineText.size() < kLongestText)
            fLineText.push_back(c);
}
};
MA_DEFINE_CLASS(TMT940FieldNSReader, TMT940FieldWithSubFieldReader)

// ---------------------------------------------------------------- the stream

MA_DEFINE_CLASS(TMT940Stream, TDataStream)

void TMT940Stream::InitMT940Stream(MT940Receiver* document, TList* working, bool balanceFlag, bool accountLookup)
{
    fDocument = document;
    fWorking = working;
    fLatestDate = 0;
    fState = 0;
    fTag = 0;
    fLineEnd1 = 0x0D;
    fLineEnd2 = kLF;
    fBookingPending = false;
    fBalanceFlag = balanceFlag;
    fAccountLookup = accountLookup;
    fOpeningEntry = nullptr;
    fOpeningDate = 0;
    fClosing = {};
    InitDataStream(0);
    InitUMT940Stream();
    GORegisterSWIFTFactories();
    fStatement = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), 0);
    try {
        GOSetString(fStatement, GOCodeOf("libr"), "\r");
    } catch (...) {
        // The line break only shapes texts the statement object joins.
    }
}

void TMT940Stream::Free()
{
    // Whatever still stands in front goes back to its pool.
    while (fPrev != nullptr)
        fPrev->Unlink();
    if (fStatement != 0) {
        try {
            GODeleteObject(fStatement);
        } catch (...) {
        }
        fStatement = 0;
    }
    if (fOpeningEntry != nullptr && fDocument != nullptr)
        fDocument->ReleaseBalanceEntry(fOpeningEntry);
    fOpeningEntry = nullptr;
    TDataStream::Free();
}

void TMT940Stream::Fail(int32_t code)
{
    while (fPrev != nullptr)
        fPrev->Unlink();
    Failure(code, 0);
}

void TMT940Stream::Close()
{
    while (fPrev != nullptr)
        fPrev->Unlink();
}

void TMT940Stream::FailAndClose(int32_t error) { Fail(error); }

void TMT940Stream::RejectBlank(TDataStream*)
{
    fDocument->ReportScriptResult({}, kBlank, false);
    Fail(kBlank);
}

void TMT940Stream::PutAtHead(const uint8_t* data, int32_t count)
{
    try {
        Feed(data, count);
    } catch (...) {
        // A token reader may fail without closing the chain (an overlong
        // word fills its buffer): whatever stands in front steps out, so
        // that no reader stays busy for a stream that is gone.
        while (fPrev != nullptr)
            fPrev->Unlink();
        throw;
    }
}

void TMT940Stream::StartLineEnd()
{
    auto* reader = AcquireReader<TDoubleAtReader>(this);
    reader->InsertBefore(this);
}

int16_t TMT940Stream::FieldNumberOf(std::string_view text)
{
    for (int16_t i = 1; i <= 19; ++i)
        if (!text.empty() && res::GetIndString(kMT940TagList, i) == text)
            return i;
    Fail(kSyntax);
}

void TMT940Stream::FinishBooking()
{
    if (fBookingPending) {
        fBookingPending = false;
        fLatestDate = std::max(fLatestDate, fDocument->BuildEntry(fWorking, fBalanceFlag));
    }
    fDocument->ClearRecord();
    fBookingPending = false;
}

void TMT940Stream::StartField(int16_t tag)
{
    if (tag != kTag86 && tag != kTagNS)
        FinishBooking();
    TMT940FieldReader* reader = nullptr;
    switch (tag) {
    case kTag25: reader = AcquireReader<TMT940Field25Reader>(this); break;
    case kTag60F: reader = AcquireReader<TMT940Field60FReader>(this); break;
    case kTag60M: reader = AcquireReader<TMT940Field60MReader>(this); break;
    case kTag61: reader = AcquireReader<TMT940Field61Reader>(this); break;
    case kTag62F: reader = AcquireReader<TMT940Field62FReader>(this); break;
    case kTag62M: reader = AcquireReader<TMT940Field62MReader>(this); break;
    case kTag86: reader = AcquireReader<TMT940Field86Reader>(this); break;
    case kTagNS: reader = AcquireReader<TMT940FieldNSReader>(this); break;
    default: {
        auto* generic = AcquireReader<TMT940GenericFieldReader>(this);
        generic->fTag = tag;
        reader = generic;
    }
    }
    reader->InsertBefore(this);
    if (tag == kTag61)
        fBookingPending = true;
}

void TMT940Stream::Write(const uint8_t* data, int32_t& count)
{
    if (fState == 2) {
        // The tag, delivered whole by the word reader.
        const std::string tag(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        fTag = FieldNumberOf(tag);
        fState = 3;
        if (fDocument->GetVariableFlag(kVarTrace))
            fDocument->AddProtocolItem("Lese MT940-Feld " + tag, 0, true);
        else
            fDocument->AddProtocolItem("Lese Umsatz (ZKA-Standard)", 0, true);
        return;
    }
    const int32_t offered = count;
    for (int32_t i = 0; i < offered; ++i) {
        const uint8_t b = data[i];
        bool consumed = true;
        switch (fState) {
        case 0:
            if (b == kEndOfText) {
                FinishBooking();
                fState = 5;
            } else if (b == kLF || b == ' ' || b == '-') {
            } else if (b == 0x0D || b == '@' || b == kCurrencySignLineEnd) {
                fLineEnd1 = b;
                fLineEnd2 = b == 0x0D ? kLF : b;
                StartLineEnd();
                fState = 1;
                consumed = false;
            } else if (b == ':') {
                fState = 1;
                consumed = false;
            } else {
                if (fTag != kTag62F)
                    Fail(kSyntax);
                FinishBooking();
                fState = 6;
            }
            break;
        case 1:
            if (b == ':') {
                fState = 2;
                AttachWordReader();
                count = i + 1;
                return;
            }
            fState = 0;
            consumed = false;
            break;
        case 3:
            if (b != ':')
                Fail(kSyntax);
            fState = 4;
            StartField(fTag);
            count = i + 1;
            return;
        case 4:
            if (fDocument->GetVariableFlag(kVarTrace))
                fDocument->ReportScriptResult({}, 1, false);
            fState = 0;
            consumed = false;
            break;
        case 5:
        case 6: break;
        default: Fail(kBadState);
        }
        if (!consumed) {
            count = i;
            return;
        }
    }
}

MA_DEFINE_CLASS(TMT940StreamFile, TMT940Stream)

void TMT940StreamFile::InitMT940StreamFile(MT940Receiver* document, TList* working, bool balanceFlag,
                                           bool accountLookup)
{
    InitMT940Stream(document, working, balanceFlag, accountLookup);
}

void TMT940StreamFile::PutAtHead(const uint8_t* data, int32_t count)
{
    std::array<uint8_t, 256> piece{};
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min<int32_t>(256, count - done);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t b = data[done + i];
            // Byte 164 stays as it is: two of them end a line, which the
            // stream can only see when the conversion has not turned them
            // into another character.
            piece[static_cast<size_t>(i)] = b == kEndOfText || b == kCurrencySignLineEnd ? b : CharFromHBCI(b);
        }
        TMT940Stream::PutAtHead(piece.data(), n);
        done += n;
    }
}

void InitUMT940Stream()
{
    static bool done = false;
    if (done)
        return;
    InitUDataStreams();
    const auto make = []<class Reader>(Reader*&) {
        auto* reader = new Reader();
        reader->InitFieldReader(0);
        gReaderPool<Reader> = reader;
    };
    make(gReaderPool<TDoubleAtReader>);
    make(gReaderPool<TAtDelimitedStringReader>);
    make(gReaderPool<TMT940GenericFieldReader>);
    make(gReaderPool<TMT940Field25Reader>);
    make(gReaderPool<TMT940Field62FReader>);
    make(gReaderPool<TMT940Field62MReader>);
    make(gReaderPool<TMT940Field60FReader>);
    make(gReaderPool<TMT940Field60MReader>);
    make(gReaderPool<TMT940Field61Reader>);
    make(gReaderPool<TMT940Field86Reader>);
    make(gReaderPool<TMT940FieldNSReader>);
    gAmountReaderPool = new TMT940FloatReader();
    gAmountReaderPool->InitFloatReader();
    done = true;
}

int16_t MT940FieldHookGroup(int16_t tag)
{
    switch (tag) {
    case kTagNS: return 0;
    case kTag86: return 1;
    case kTag61: return 2;
    default: return -1;
    }
}
