// The runs that bring one source of turnovers into one own account; here
// the own account a statement file is for.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UAbrufDocument.h"
#include "HBCIBookingItemRecord.h"
#include "UHBCI.h"
#include "UHBCIBookingItemKontoabfrage.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UKontoMessenger.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoeintrag.h"
#include "UGenericObjects.h"
#include "UKontoeintragArten.h"
#include "UKontonummer.h"
#include "UMT940Stream.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int32_t kUserCancelled = -128;
// The bullet of Mac Roman that marks an account made by an import.
constexpr char kBullet = static_cast<char>(0xA5);
constexpr size_t kImportNameWidth = 30;

class ProgramQuestions : public AbrufKontoRueckfrage {
public:
    int16_t AskShortened(const std::string& bankCode, const std::string& account,
                         const std::string& shortened) override
    {
        return ShowAlert(kAlertShortenedAccount, nullptr, nullptr, bankCode, account, shortened, "");
    }
    // The chooser window is not built yet: a file that names no account
    // takes the account chosen before, else the import is cancelled.
    TEigenkonto* ChooseAccount(bool& makeNew) override
    {
        makeNew = false;
        return nullptr;
    }
};

AbrufKontoRueckfrage* gQuestions = nullptr;
AbrufReview* gReview = nullptr;
constexpr int32_t kNoCurrentAccount = -32532;
constexpr int32_t kCurrencyMismatch = -32535;
constexpr uint8_t kEndMark = 4;

AbrufKontoRueckfrage& Questions()
{
    static ProgramQuestions program;
    return gQuestions ? *gQuestions : program;
}

bool EndsInDoubleZero(std::string_view account)
{
    return account.size() > 2 && account.substr(account.size() - 2) == "00";
}

// The name of an account made by an import: the bullet, the name, and from
// the second on a counter, all within the width.
std::string ImportName(std::string_view name, int32_t counter)
{
    const std::string suffix = counter > 1 ? " " + std::to_string(counter) : std::string();
    return kBullet + std::string(name.substr(0, kImportNameWidth - suffix.size())) + suffix;
}

bool NameTaken(const std::string& name)
{
    TEigenkonto* other = FindEigenkontoByName(name);
    if (!other)
        return false;
    ReleaseEntity(other);
    return true;
}

} // namespace

void SetAbrufKontoRueckfrage(AbrufKontoRueckfrage* questions) { gQuestions = questions; }

TEigenkonto* TAbrufDocument::ImportFileForAccount(std::string_view name, std::string_view bankCode,
                                                  std::string_view account, std::string_view bic,
                                                  std::string_view iban)
{
    // A German IBAN alone names the bank code and account number too.
    std::string splitAccount, splitBank;
    if (bankCode.empty() && account.empty() && SplitGermanIBAN(iban, 1002, splitAccount, splitBank)) {
        bankCode = splitBank;
        account = splitAccount;
    }
    TEigenkonto* found = FindEigenkonto(bankCode, account, bic, iban);
    if (!found && EndsInDoubleZero(account)) {
        // Banks append "00" to some account numbers; whether the account
        // without them is meant is the user's to say, never silently
        // decided, or the statement lands in another account.
        const std::string_view shortened = account.substr(0, account.size() - 2);
        if (TEigenkonto* candidate = FindEigenkonto(bankCode, shortened, "", "")) {
            if (Questions().AskShortened(std::string(bankCode), std::string(account), std::string(shortened)) == 1)
                found = candidate;
            else
                ReleaseEntity(candidate);
        }
    }
    if (found) {
        SetImportSource(nullptr);
        return found;
    }
    const bool ownAccountsExist = gKontoMessenger && gKontoMessenger->OwnAccountCount() > 0;
    if (bankCode.empty() && account.empty() && bic.empty() && iban.empty() && ownAccountsExist) {
        if (auto* chosen = dynamic_cast<TEigenkonto*>(GetImportSource())) {
            chosen->Retain();
            return chosen;
        }
        bool makeNew = false;
        if (TEigenkonto* chosen = Questions().ChooseAccount(makeNew)) {
            SetImportSource(chosen);
            return chosen;
        }
        if (!makeNew)
            Failure(kUserCancelled, 0);
    }

    auto* made = new TEigenkonto();
    FailNil(made);
    try {
        made->IEigenkonto(0, nullptr);
        made->PrepareNew();
        if (IsBLZText(bankCode))
            made->SetBankKennung(bankCode);
        if (!account.empty() && IsKontonummerChars(account))
            made->SetKontonummer(account);
        if (IsGermanIBAN(iban)) {
            made->fIBAN = std::string(iban);
            if (IsValidBICFormat(bic))
                made->fBIC = std::string(bic);
        }
        int32_t counter = 1;
        std::string candidate = ImportName(name, counter);
        while (NameTaken(candidate))
            candidate = ImportName(name, ++counter);
        made->SetBezeichnung(candidate);
        made->Save(nullptr, 0);
    } catch (...) {
        ReleaseEntity(made);
        throw;
    }
    return made;
}

void SetAbrufReview(AbrufReview* review) { gReview = review; }

namespace {

// The statement reader's view of the document during a file import. The
// accounts the file names are held here until the import ends; the stream
// knows them by their ids.
class StatementReceiver : public MT940Receiver {
public:
    explicit StatementReceiver(TAbrufDocument& document) : fDocument(document) {}
    ~StatementReceiver() override
    {
        for (TEigenkonto* account : fAccounts)
            ReleaseEntity(account);
    }
    AbrufUmsatzRecord& Record() override { return fDocument.fRecord; }
    void AddProtocolItem(std::string_view text, int16_t level, bool) override
    {
        fDocument.AddProtocolItem(text, level, 0);
    }
    void ReportScriptResult(std::string_view text, int32_t status, bool) override
    {
        fDocument.ReportScriptResult(text, status, 0);
    }
    std::string GetVariable(int32_t number) override { return fDocument.GetVariable(number); }
    bool GetVariableFlag(int32_t number) override { return fDocument.GetVariableFlag(number); }
    void SetVariable(int32_t number, std::string_view text) override { fDocument.SetVariable(number, text); }
    void AppendToVariable(int32_t number, std::string_view text) override
    {
        fDocument.AppendToVariable(number, text);
    }
    void AddPurposeLine(std::string& line) override { fDocument.AddPurposeLine(line); }
    void ApplyBusinessCode(int16_t code) override { fDocument.ApplyBusinessCode(code); }
    void ApplyBookingKey(std::string_view key) override { fDocument.ApplyBookingKey(key); }
    bool RunFieldHook(int16_t field, int32_t number) override { return fDocument.RunFieldHook(field, number); }
    DMYLong DateEntriesFromList(std::string_view from, std::string_view to, TList* list) override
    {
        return fDocument.DateEntriesFromList(from, to, list);
    }
    DMYLong BuildEntry(TList* list, bool) override
    {
        DMYLong date = 0;
        fDocument.BuildEntry(0, date, 0, list);
        return date;
    }
    // The statement's currency outlives its bookings.
    void ClearRecord() override
    {
        const WaehrungCode currency = fDocument.fRecord.amountCurrency;
        fDocument.ClearRecord();
        fDocument.fRecord.amountCurrency = currency;
    }
    TEntity* AddBalanceEntry(WaehrungCode currency, bool, DMYLong date, double cents) override
    {
        return fDocument.AddBalanceEntry(currency, date, cents);
    }
    void ReleaseBalanceEntry(TEntity* entry) override { ReleaseEntity(entry); }
    uintptr_t ImportFileForAccount(std::string_view bankCode, std::string_view account, std::string_view text) override
    {
        TEigenkonto* found = fDocument.ImportFileForAccount(text, bankCode, account, "", "");
        if (!found)
            return 0;
        fAccounts.push_back(found);
        return static_cast<uintptr_t>(found->GetID());
    }
    uintptr_t CurrentAccountKey() override
    {
        return fDocument.GetAccount() ? static_cast<uintptr_t>(fDocument.GetAccount()->GetID()) : 0;
    }
    void PrepareStreamImport(uintptr_t key) override
    {
        for (TEigenkonto* account : fAccounts)
            if (static_cast<uintptr_t>(account->GetID()) == key) {
                fDocument.PrepareStreamImport(fStream, account);
                return;
            }
        Failure(kNoCurrentAccount, 0);
    }
    WaehrungCode AccountCurrency() override
    {
        return fDocument.GetAccount() ? fDocument.GetAccount()->GetKontowaehrung() : kWaehrungEUR;
    }

    TAbrufDocument& fDocument;
    TMT940Stream* fStream = nullptr;
    std::vector<TEigenkonto*> fAccounts;
};

std::string ReadWholeFile(const std::string& path)
{
    files::FSSpec spec{};
    FailOSErr(files::MakeFSSpec(path, spec));
    int16_t refNum = 0;
    FailOSErr(files::FSpOpenDF(spec, 1, refNum));
    std::string bytes;
    try {
        int32_t size = 0;
        FailOSErr(files::GetEOF(refNum, size));
        bytes.resize(static_cast<size_t>(size));
        int32_t count = size;
        if (size > 0)
            FailOSErr(files::FSRead(refNum, count, bytes.data()));
        bytes.resize(static_cast<size_t>(count));
    } catch (...) {
        files::FSClose(refNum);
        throw;
    }
    files::FSClose(refNum);
    return bytes;
}

} // namespace

void TAbrufDocument::ImportStatementFile(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    ReleaseAccount();
    SetImportSource(nullptr);
    StatementReceiver receiver(*this);
    auto* stream = new TMT940StreamFile();
    FailNil(stream);
    receiver.fStream = stream;
    try {
        stream->InitMT940StreamFile(&receiver, nullptr, true, true);
        SetVariable(197, "false");
        if (!bytes.empty())
            stream->PutAtHead(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        stream->PutAtHead(&kEndMark, 1);
        ImportStatementStreamOf(stream);
    } catch (...) {
        // What the run made goes, whichever step failed.
        if (fStreamList) {
            fStreamList->Free();
            fStreamList = nullptr;
        }
        if (fStreamTemplate) {
            ReleaseEntity(fStreamTemplate);
            fStreamTemplate = nullptr;
        }
        stream->Free();
        ReleaseAccount();
        throw;
    }
    stream->Free();
    ReleaseAccount();
}

void TAbrufDocument::PrepareStreamImport(TMT940Stream* stream, TEigenkonto* account)
{
    if (GetAccount())
        ImportStatementStreamOf(stream);
    SetAccount(account);
    ClearRecord();
    ClearDayList();
    ClearBalanceFields();
    bool profileMade = false;
    // Without a profile for the bank the file is read as it stands.
    (void)PrepareForAccount(account, profileMade, 2);
    auto* list = new TDownloadKontoeintragKartei();
    FailNil(list);
    list->InitDownloadKontoeintragKartei();
    fStreamList = list;
    // The template of correction entries; never stored itself, so it takes
    // no id.
    TKontoeintrag* templateEntry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    FailNil(templateEntry);
    templateEntry->SetEigenkontoEntity(account);
    templateEntry->fVerwendungszweck = res::GetIndString(kAbrufTurnoverTexts, 4);
    fStreamTemplate = templateEntry;
    stream->fWorking = list;
    stream->fLatestDate = 0;
}

void TAbrufDocument::ImportStatementStreamOf(TMT940Stream* stream)
{
    if (!GetAccount() || !fStreamList)
        Failure(kNoCurrentAccount, 0);
    TDownloadKontoeintragKartei* list = fStreamList;
    TKontoeintrag* opening = static_cast<TKontoeintrag*>(stream->fOpeningEntry);
    stream->fOpeningEntry = nullptr;
    stream->fOpeningDate = 0;
    TKontoeintrag* closing = nullptr;
    try {
        DateEntriesFromList({}, {}, list);
        list->Sort();
        list->fCount = list->GetSize();
        const MT940ClosingBalance& c = stream->fClosing;
        if (!c.digits.empty() || !c.decimals.empty()) {
            double cents = std::atof(c.digits.c_str()) * 100 + std::atof(c.decimals.c_str());
            closing = AddBalanceEntry(c.currency, 0, c.debit ? -cents : cents);
        }
        stream->fClosing = {};
        FileOpeningBalance(opening, list);
        FileClosingBalance(closing, list);
        const int32_t downloaded = list->GetSize();
        bool changed = false;
        MergeDownloadedEntries(list, opening, changed);
        const bool filed = FileDayBalance(opening, changed, fStreamTemplate, list);
        const bool closed = FileBalanceEntry(closing, list);
        list->fCount = list->GetSize();
        fStreamList = nullptr;
        OpenReviewWindow(list, true, filed || closed, downloaded);
    } catch (...) {
        if (opening)
            ReleaseEntity(opening);
        if (closing)
            ReleaseEntity(closing);
        throw;
    }
    if (opening)
        ReleaseEntity(opening);
    if (closing)
        ReleaseEntity(closing);
    if (fStreamTemplate) {
        ReleaseEntity(fStreamTemplate);
        fStreamTemplate = nullptr;
    }
    ReleaseAccount();
}

void TAbrufDocument::OpenReviewWindow(TDownloadKontoeintragKartei* list, bool, bool balancesFiled,
                                      int32_t newCount)
{
    if (gReview) {
        gReview->Review(*this, GetAccount(), list, balancesFiled, newCount);
        return;
    }
    list->Free();
}

// ------------------------------------------------- payment files

namespace {

std::string RecordText(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field) + 1, field[0]);
}

// The purpose lines of a booking item end in this separator (a short
// string): carriage returns, as the entries' purposes have them.
const unsigned char kPurposeSeparator[] = {1, '\r'};
constexpr int32_t kPurposeCapacity = 4096;

} // namespace

void TAbrufDocument::ImportPaymentFile(CHBCIJob* job, const std::string& account, const std::string& bankCode)
{
    // The job's booked list of that account.
    int32_t accounts = 0;
    FailHBCIError(HBCIGetBookingItemAccountCount(job, nullptr, 1, &accounts));
    int32_t index = 0;
    int32_t days = 0;
    for (int32_t i = 1; i <= accounts && index == 0; ++i) {
        unsigned char accountText[36]{}, bankText[12]{}, currency[4]{};
        int32_t dayCount = 0;
        FailHBCIError(HBCIGetBookingItemAccount(job, nullptr, 1, i, &dayCount, accountText, bankText, currency));
        if (RecordText(accountText) == account && RecordText(bankText) == bankCode) {
            index = i;
            days = dayCount;
        }
    }
    if (index == 0)
        Failure(kNoCurrentAccount, 0);

    TEigenkonto* own = ImportFileForAccount("", "", "", bankCode, account);
    if (own == nullptr)
        Failure(kNoCurrentAccount, 0);
    ReleaseAccount();
    try {
        SetAccount(own);
    } catch (...) {
        ReleaseEntity(own);
        throw;
    }
    ReleaseEntity(own);
    ClearRecord();
    ClearDayList();
    ClearBalanceFields();
    bool profileMade = false;
    (void)PrepareForAccount(GetAccount(), profileMade, 2);

    auto* list = new TDownloadKontoeintragKartei();
    FailNil(list);
    TKontoeintrag* opening = nullptr;
    TKontoeintrag* closing = nullptr;
    TKontoeintrag* templateEntry = nullptr;
    const WaehrungCode currency = GetAccount()->GetKontowaehrung();
    try {
        list->InitDownloadKontoeintragKartei();
        templateEntry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
        FailNil(templateEntry);
        templateEntry->SetEigenkontoEntity(GetAccount());
        templateEntry->fVerwendungszweck = res::GetIndString(kAbrufTurnoverTexts, 4);
        std::string purpose(kPurposeCapacity, '\0');
        for (int32_t day = 1; day <= days; ++day) {
            int32_t items = 0;
            HBCIBookingBalanceRecord first{}, last{};
            FailHBCIError(HBCIGetBookingItemDay(job, nullptr, 1, index, day, &items, &first, &last));
            // The report's balances: the first day's opening, the last
            // day's closing.
            if (day == 1 && first.currency[0] != 0)
                opening = AddBalanceEntry(currency, first.date, std::round(first.amount * 100.0));
            if (day == days && last.currency[0] != 0)
                closing = AddBalanceEntry(currency, last.date, std::round(last.amount * 100.0));
            for (int32_t item = 1; item <= items; ++item) {
                HBCIBookingItemRecord record{};
                record.purposeLength = kPurposeCapacity;
                record.purposeText = purpose.data();
                FailHBCIError(HBCIGetBookingItem(job, nullptr, 1, index, day, item, kPurposeSeparator, &record));
                ClearRecord();
                const double cents = std::round(record.amounts[0].amount * 100.0);
                fRecord.debit = cents < 0;
                fRecord.name = RecordText(record.counterName).substr(0, 54);
                fRecord.account = RecordText(record.counterAccount);
                fRecord.bankCode = RecordText(record.counterBank);
                std::string text(record.purposeText,
                                 static_cast<size_t>(std::clamp(record.purposeWritten, 0, kPurposeCapacity)));
                while (!text.empty() && text.back() == '\r')
                    text.pop_back();
                fRecord.purpose = text.substr(0, 255);
                fRecord.eref = RecordText(record.references[1]);
                fRecord.mref = RecordText(record.references[5]);
                fRecord.cred = RecordText(record.references[6]);
                const DMYLong value = record.valueDate != 0 ? DMYLong(record.valueDate) : DMYLong(record.bookingDate);
                const DMYLong booked = record.bookingDate != 0 ? DMYLong(record.bookingDate) : value;
                BuildEntryWithDates(0, 0, booked, value, cents, list);
            }
        }
        DateEntriesFromList({}, {}, list);
        list->Sort();
        list->fCount = list->GetSize();
        FileOpeningBalance(opening, list);
        FileClosingBalance(closing, list);
        const int32_t downloaded = list->GetSize();
        bool changed = false;
        MergeDownloadedEntries(list, opening, changed);
        const bool filed = FileDayBalance(opening, changed, templateEntry, list);
        const bool closed = FileBalanceEntry(closing, list);
        list->fCount = list->GetSize();
        TDownloadKontoeintragKartei* handed = list;
        list = nullptr;
        OpenReviewWindow(handed, true, filed || closed, downloaded);
    } catch (...) {
        if (list != nullptr)
            list->Free();
        for (TKontoeintrag* entry : {opening, closing, templateEntry})
            if (entry != nullptr)
                ReleaseEntity(entry);
        ReleaseAccount();
        throw;
    }
    for (TKontoeintrag* entry : {opening, closing, templateEntry})
        if (entry != nullptr)
            ReleaseEntity(entry);
    ReleaseAccount();
}

// ------------------------------------------------- kernel-parsed statements

namespace {

// Visits the bookings below the object (those with a :61: part), depth
// first in the order of the tree: a statement keeps its booking days under
// 'buta', each day its bookings as children.
template <typename Visit>
void ForEachTurnover(GOHandle object, const Visit& visit)
{
    if (object == 0)
        return;
    if (GOHasField(object, GOCodeOf("61__")) && GOGetObject(object, GOCodeOf("61__")) != 0) {
        visit(object);
        return;
    }
    if (GOHasField(object, GOCodeOf("buta"))) {
        ForEachTurnover(GOGetObject(object, GOCodeOf("buta")), visit);
        return;
    }
    const int32_t count = GOCountChildren(object);
    for (int32_t i = 1; i <= count; ++i)
        ForEachTurnover(GOGetChild(object, i), visit);
}

// Texts of any length (purposes pass 255 characters), cut where the record
// takes them.
std::string FieldText(GOHandle object, const char (&code)[5])
{
    return object != 0 && GOHasField(object, GOCodeOf(code)) ? GOGetText(object, GOCodeOf(code)).substr(0, 255)
                                                               : std::string();
}

} // namespace

int32_t TAbrufDocument::ReadStatementObjects(uintptr_t tree, TList* target)
{
    int32_t count = 0;
    ForEachTurnover(static_cast<GOHandle>(tree), [&](GOHandle booking) {
        TakeTurnoverObject(booking, target);
        ++count;
    });
    return count;
}

TKontoeintrag* TAbrufDocument::TakeTurnoverObject(uintptr_t booking, TList* target)
{
    if (!GetAccount())
        Failure(kNoCurrentAccount, 0);
    const GOHandle field61 = GOGetObject(booking, GOCodeOf("61__"));
    const GOHandle field86 =
        GOHasField(booking, GOCodeOf("86__")) ? GOGetObject(booking, GOCodeOf("86__")) : GOHandle{0};
    ClearRecord();
    const DMYLong value = GOGetDate(field61, GOCodeOf("wert"));
    DMYLong booked = GOGetDate(field61, GOCodeOf("buch"));
    if ((booked >> 16) == 0)
        booked = value;
    // The funds code is the last letter of the currency.
    const std::string letter = FieldText(field61, "waeh");
    const std::string currency = WaehrungCodeToText(GetAccount()->GetKontowaehrung());
    if (!letter.empty() && (currency.size() < 3 || letter[0] != currency[2]))
        Failure(kCurrencyMismatch, 0);
    if (const std::string key = FieldText(field61, "schl"); !key.empty())
        ApplyBookingKey(key);
    fRecord.bref = FieldText(field61, "bref");
    // The signed amount in thousandths: its size goes into the amount
    // parts, its sign is the debit mark, as the stream reader's field 61
    // has them. Without it every such turnover would be built as 0.
    const double thousandths = GOGetDouble(field61, GOCodeOf("betr"));
    const int64_t cents = std::llround(std::fabs(thousandths) / 10);
    fRecord.debit = thousandths < 0;
    std::string& digits = currency == "DEM" ? fRecord.amountDigits : fRecord.euroDigits;
    std::string& decimals = currency == "DEM" ? fRecord.amountDecimals : fRecord.euroDecimals;
    digits = std::to_string(cents / 100);
    decimals = (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
    if (field86 != 0) {
        if (GOHasField(field86, GOCodeOf("86gv")))
            ApplyBusinessCode(static_cast<int16_t>(GOGetLong(field86, GOCodeOf("86gv"))));
        const std::string bookingText = FieldText(field86, "bute");
        if (!bookingText.empty())
            AddPurposeLine(bookingText);
        const std::string purpose = FieldText(field86, "vzwe");
        fRecord.purpose = purpose.empty() ? bookingText : purpose;
        fRecord.name = FieldText(field86, "name");
        fRecord.bankCode = FieldText(field86, "kred");
        fRecord.account = FieldText(field86, "kont");
    }
    const double signedCents = fRecord.debit ? -static_cast<double>(cents) : static_cast<double>(cents);
    return BuildEntryWithDates(0, 0, booked, value, signedCents, target);
}
