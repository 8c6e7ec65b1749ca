// The runs that bring one source of turnovers into one own account; here
// the own account a statement file is for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "UAbrufDocument.h"
#include "UAusfuehrung.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UZugangKeys.h"
#include "HBCIBookingItemRecord.h"
#include "UHBCI.h"
#include "UHBCIBookingItemKontoabfrage.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UKontoMessenger.h"
#include "UKontoabgleichFenster.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UDialog.h"
#include "UMacApp.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoeintrag.h"
#include "UGenericObjects.h"
#include "UKontoeintragArten.h"
#include "UKontonummer.h"
#include "UMT940Stream.h"
#include "UHBCIKernel.h"
#include "UHBCIUmsatzAbfrage.h"
#include "UPayPalTransactionSearch.h"
#include "CGOInterface.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int32_t kUserCancelled = -128;
// The bullet of Mac Roman that marks an account made by an import.
constexpr char kBullet = static_cast<char>(0xA5);
constexpr size_t kImportNameWidth = 30;
constexpr uint32_t kChooserDialog = 0x444C4F47; // 'DLOG'
constexpr uint32_t kChooserPopup = 0x504F454B;  // 'POEK'
constexpr uint32_t kChooserTake = 0x4F4B2020;   // 'OK  '
constexpr uint32_t kChooserNew = 0x4E455720;    // 'NEW '

} // namespace

TWindow* MakeAccountChooser()
{
    TWindow* window = NewWindowFromViewResource(kAccountChooserView, nullptr);
    FailNil(window);
    if (!dynamic_cast<TDialogView*>(window->FindSubView(kChooserDialog)) ||
        !dynamic_cast<TEigenkontoPopup*>(window->FindSubView(kChooserPopup))) {
        window->Free();
        FailNil(nullptr);
    }
    return window;
}

namespace {

class ProgramQuestions : public AbrufKontoRueckfrage {
public:
    int16_t AskShortened(const std::string& bankCode, const std::string& account,
                         const std::string& shortened) override
    {
        return ShowAlert(kAlertShortenedAccount, nullptr, nullptr, bankCode, account, shortened, "");
    }
    TEigenkonto* ChooseAccount(bool& makeNew) override
    {
        makeNew = false;
        if (const int32_t error = InteractWithUser(false))
            Failure(error, 0);
        TWindow* window = MakeAccountChooser();
        TEigenkonto* chosen = nullptr;
        try {
            auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kChooserDialog));
            FailNil(dialog);
            const uint32_t answer = dialog->PoseModally();
            if (answer == kChooserTake) {
                auto* popup = dynamic_cast<TEigenkontoPopup*>(dialog->FindSubView(kChooserPopup));
                const int32_t id = popup ? popup->GetAccountID() : 0;
                chosen = id > 0 ? GetEigenkontoByID(id) : nullptr;
                makeNew = chosen == nullptr;
            } else if (answer == kChooserNew) {
                makeNew = true;
            }
        } catch (...) {
            window->Free();
            throw;
        }
        window->Free();
        return chosen;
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

// The template of a run's correction entries. The one that brings the
// account to the bank's opening balance is this entry itself, so it takes
// its id now, before the bank's balances take theirs: in the book the
// correction then comes before the opening balance it leads to.
TKontoeintrag* NewTemplateEntry(TEigenkonto* account)
{
    TKontoeintrag* templateEntry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    FailNil(templateEntry);
    templateEntry->PrepareNew();
    templateEntry->SetEigenkontoEntity(account);
    templateEntry->fVerwendungszweck = res::GetIndString(kAbrufTurnoverTexts, 4);
    return templateEntry;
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
    // The reader names the field by its tag number; the document's hooks
    // by their group (NS, 86, 61).
    bool RunFieldHook(int16_t field, int32_t number) override
    {
        return fDocument.RunFieldHook(MT940FieldHookGroup(field), number);
    }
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

// The statuses of a statement reading that mean the file's content is no
// statement: syntax, unexpected end, amount, date, bank code, account
// number, line end, unreadable, currency, incomplete, field, field too long,
// state, empty turnover, blank.
bool IsStatementContentFault(int32_t status)
{
    for (const int32_t fault : {3, 15, 16, 17, 18, 19, 20, 22, 27, 29, 30, 31, 32, 33, 34})
        if (status == fault)
            return true;
    return false;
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
        const TMAException failure = CaughtFailure(std::current_exception());
        // The reading's own statuses tell what is wrong with the content;
        // as they stand they are small numbers the alert has no words for.
        if (IsStatementContentFault(failure.error)) {
            gExtraAlertText = GetErrorText(failure.error);
            Failure(kStatementFileUnreadable, 0);
        }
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
    // The template of correction entries.
    fStreamTemplate = NewTemplateEntry(account);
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

namespace {

constexpr int16_t kReviewView = 3212;
constexpr int16_t kKontoTypOhneReview = 4;
constexpr uint32_t kReviewDialog = 0x444C4F47; // 'DLOG'

// The review window: the reconciliation's view of the downloaded entries
// beside the account's pending ones, in a window of its own; its view
// resource holds both list views.
TWindow* MakeReviewWindow(TEigenkonto* account, TDownloadKontoeintragKartei* list, DMYLong runDate)
{
    TWindow* window = nullptr;
    try {
        window = NewWindowFromViewResource(kReviewView, nullptr);
        FailNil(window);
    } catch (...) {
        list->Free();
        throw;
    }
    auto* sicht = dynamic_cast<TAbgleichSichtView*>(window->FindSubView(kReviewDialog));
    if (!sicht) {
        window->Free();
        list->Free();
        FailNil(nullptr);
    }
    NumberTurnovers(list);
    AbgleichOeffnung opening;
    opening.runDate = runDate;
    opening.afterRetrieval = true;
    // From here the view owns the list.
    sicht->InitAbgleichSichtView(account, list, opening, true);
    std::string title, name;
    window->GetTitle(title);
    if (account)
        account->GetDisplayName(name);
    window->SetTitle(title + name);
    return window;
}

} // namespace

void TAbrufDocument::OpenReviewWindow(TDownloadKontoeintragKartei* list, bool showAlways, bool balancesFiled,
                                      int32_t newCount)
{
    if (gReview) {
        gReview->Review(*this, GetAccount(), list, balancesFiled, newCount);
        return;
    }
    TEigenkonto* account = GetAccount();
    TWindow* window = MakeReviewWindow(account, list, Today());
    // An account of type 4 or more is reviewed without a window unless the
    // run asks for one: the review is closed as soon as it is built.
    if (!showAlways && account && account->GetKontoTyp() >= kKontoTypOhneReview) {
        window->Close();
        return;
    }
    try {
        window->Open();
    } catch (...) {
        window->Close();
        throw;
    }
}

// ------------------------------------------------------ job turnover runs

namespace {

constexpr int32_t kNoSuchData = -32511;
constexpr int16_t kParserKernel = 2;
constexpr int16_t kPrepareReady = 1;
constexpr int16_t kPrepareNoProfile = 21;

void ReleaseHeld(TKontoeintrag*& entry)
{
    if (entry)
        ReleaseEntity(entry);
    entry = nullptr;
}

void FreeList(TDownloadKontoeintragKartei*& list)
{
    if (list)
        list->Free();
    list = nullptr;
}

} // namespace

TKontoeintrag* TAbrufDocument::ReadStatementStream(const AbrufPartReader& reader, bool pending, TList* list,
                                                   TKontoeintrag*& opening, TKontoeintrag* templateEntry)
{
    // The account is the job's: the statements' account fields are not
    // looked up.
    StatementReceiver receiver(*this);
    auto* stream = new TMT940Stream();
    FailNil(stream);
    TKontoeintrag* closing = nullptr;
    try {
        stream->InitMT940Stream(&receiver, list, !pending, false);
        SetVariable(197, pending ? "true" : "false");
        std::string bytes;
        for (int32_t part = 1; reader(part, pending, bytes); ++part)
            if (!bytes.empty())
                stream->PutAtHead(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        stream->PutAtHead(&kEndMark, 1);
        DateEntriesFromList({}, {}, list);
        fLatestDate = stream->fLatestDate;
        if (!pending) {
            opening = static_cast<TKontoeintrag*>(stream->fOpeningEntry);
            stream->fOpeningEntry = nullptr;
            const MT940ClosingBalance& c = stream->fClosing;
            if (!c.digits.empty() || !c.decimals.empty()) {
                const double cents = std::atof(c.digits.c_str()) * 100 + std::atof(c.decimals.c_str());
                closing = AddBalanceEntry(c.currency, 0, c.debit ? -cents : cents);
            }
            // Balances and bookings that do not add up get one correction,
            // so that the account's balance ends where the bank's does.
            if (list->GetSize() > 0 && opening && closing) {
                const WaehrungCode currency = GetAccount()->GetKontowaehrung();
                double sum = 0;
                for (int32_t i = 1; i <= list->GetSize(); ++i)
                    sum += static_cast<TKontoeintrag*>(list->At(i))->GetBetragSigned(currency);
                const double difference =
                    std::round(closing->GetSaldoRoh(currency) - opening->GetSaldoRoh(currency) - sum);
                if (difference != 0) {
                    const DMYLong date = static_cast<TKontoeintrag*>(list->At(list->GetSize()))->GetBuchungsdatum();
                    TKontoeintrag* correction = NewCorrectionEntry(templateEntry, difference, date);
                    if (auto* downloads = dynamic_cast<TDownloadKontoeintragKartei*>(list)) {
                        downloads->AddEntry(correction);
                        ReleaseEntity(correction);
                    } else {
                        list->InsertLast(correction);
                    }
                }
            }
        }
    } catch (...) {
        ReleaseHeld(opening);
        ReleaseHeld(closing);
        stream->Free();
        throw;
    }
    stream->Free();
    return closing;
}

void TAbrufDocument::ReadStatementObjectsOf(const AbrufPartReader& reader,
                                            bool pending, uintptr_t job, void* refCon, TList* list)
{
    static const unsigned char kLineBreak[] = {1, '\n'};
    int32_t tree = 0;
    int32_t result = 0;
    bool ownTree = false;
    if (job != 0) {
        result = HBCIGetUmsaetze(reinterpret_cast<CHBCIJob*>(job), refCon, pending ? 1 : 0, 0, kLineBreak, &tree);
    } else {
        std::string all, bytes;
        for (int32_t part = 1; reader(part, pending, bytes); ++part)
            all += bytes;
        if (all.empty())
            return;
        result = HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(all.data()),
                                      static_cast<int32_t>(all.size()), 0, pending ? 1 : 0, 0, kLineBreak, 0, &tree);
        ownTree = true;
    }
    if (result == kNoSuchData || (result == 0 && tree == 0))
        return;
    if (result != 0)
        Failure(HBCIKernelMapError(result), 0);
    try {
        ReadStatementObjects(static_cast<uintptr_t>(tree), list);
    } catch (...) {
        if (ownTree)
            CGODelete(tree);
        throw;
    }
    if (ownTree)
        CGODelete(tree);
}

TKontoeintrag* TAbrufDocument::ReadTurnoverAnswer(const AbrufPartReader& reader,
                                                  bool pending, uintptr_t job, void* refCon, TList* list,
                                                  TKontoeintrag*& opening, TKontoeintrag* templateEntry)
{
    if (fRecord.parserVersion != kParserKernel)
        return ReadStatementStream(reader, pending, list, opening, templateEntry);
    ReadStatementObjectsOf(reader, pending, job, refCon, list);
    return nullptr;
}

namespace {

// What a run holds until it ends; given back whichever way it ends, the
// current account with it.
struct HeldByRun {
    explicit HeldByRun(TAbrufDocument& document) : fDocument(document) {}
    ~HeldByRun()
    {
        for (TKontoeintrag** entry : {&fOpening, &fClosing, &fPendingBalance, &fTemplate})
            ReleaseHeld(*entry);
        FreeList(fList);
        FreeList(fPendingList);
        fDocument.ReleaseAccount();
    }
    HeldByRun(const HeldByRun&) = delete;
    HeldByRun& operator=(const HeldByRun&) = delete;

    // Clears what the last run left, makes the account current and the
    // list and template of this run.
    void Start(TEigenkonto* account)
    {
        if (!account)
            Failure(kNoCurrentAccount, 0);
        fDocument.ClearRecord();
        fDocument.ClearDayList();
        fDocument.ClearBalanceFields();
        fDocument.fEarliestDate = 0;
        fDocument.fLatestDate = INT32_MAX;
        fDocument.SetAccount(account);
    }
    // The bank's profile for an online retrieval; without one the data
    // are read as they stand.
    void Prepare(TEigenkonto* account)
    {
        bool profileMade = false;
        const int16_t prepared = fDocument.PrepareForAccount(account, profileMade, 1);
        if (prepared != kPrepareReady && prepared != kPrepareNoProfile)
            Failure(-43, 0);
    }
    void MakeList(TEigenkonto* account)
    {
        fList = new TDownloadKontoeintragKartei();
        FailNil(fList);
        fList->InitDownloadKontoeintragKartei();
        fTemplate = NewTemplateEntry(account);
    }
    // Dates the balances, decides what is new and files the balances;
    // answers the count of new entries.
    int32_t FileDownloads(bool merge)
    {
        if (fList->GetSize() == 0)
            return 0;
        fList->Sort();
        fList->fCount = fList->GetSize();
        fFirstDate = fList->GetFirstBookingDate();
        fDocument.FileOpeningBalance(fOpening, fList);
        fDocument.FileClosingBalance(fClosing, fList);
        bool changed = false;
        int32_t newCount = fList->GetSize();
        if (merge) {
            fDocument.MergeDownloadedEntries(fList, fOpening, changed);
            newCount = fList->GetSize();
        } else {
            newCount += fDocument.StoredCountForDate(fFirstDate);
        }
        fDocument.FileDayBalance(fOpening, changed, fTemplate, fList);
        fDocument.FileBalanceEntry(fClosing, fList);
        fList->fCount = fList->GetSize();
        return newCount;
    }
    void MakePendingList()
    {
        fPendingList = new TDownloadKontoeintragKartei();
        FailNil(fPendingList);
        fPendingList->InitDownloadKontoeintragKartei();
    }
    // The pending turnovers join the downloads marked as pending, with a
    // balance of the closing balance and their sum when there are booked
    // turnovers and a closing balance.
    void TakePending(TEigenkonto* account)
    {
        TDownloadKontoeintragKartei* pending = fPendingList;
        if (pending->GetSize() == 0)
            return;
        const WaehrungCode currency = account->GetKontowaehrung();
        if (fList->GetSize() > 0 && fClosing) {
            double sum = fClosing->GetSaldoRoh(currency);
            for (int32_t i = 1; i <= pending->GetSize(); ++i)
                sum += pending->EintragAt(i)->GetBetragSigned(currency);
            fPendingBalance = fDocument.AddBalanceEntry(currency, pending->GetLastBookingDate(), sum);
            // It holds turnovers the bank has not booked: pending as they
            // are, it is not taken over as a booked balance.
            fPendingBalance->SetPreNoted(true);
        }
        // The list's use of each entry passes to the list of downloads.
        while (pending->GetSize() > 0) {
            TKontoeintrag* entry = pending->EintragAt(1);
            pending->AtDelete(1);
            if (entry->fOwnerList == pending)
                entry->SetOwnerList(nullptr);
            entry->SetPreNoted(true);
            fList->AddEntry(entry);
            ReleaseEntity(entry);
        }
        fDocument.FileBalanceEntry(fPendingBalance, fList);
        fList->fCount = fList->GetSize();
    }
    // The review, or with nothing to review the retrieval noted on the
    // account.
    void End(TEigenkonto* account, int32_t flags, int32_t newCount)
    {
        if ((flags & kAbrufShowReview) || fList->GetSize() > 0) {
            TDownloadKontoeintragKartei* handed = fList;
            fList = nullptr;
            fDocument.OpenReviewWindow(handed, (flags & kAbrufShowReview) != 0, false, newCount);
        } else if (flags & kAbrufStoreRetrieval) {
            if (newCount > 0)
                account->SetAbrufStand(static_cast<int16_t>(newCount), true, fFirstDate, Today());
            else
                account->SetLetzterAbruf(true, Today());
        }
    }

    TAbrufDocument& fDocument;
    TDownloadKontoeintragKartei* fList = nullptr;
    TDownloadKontoeintragKartei* fPendingList = nullptr;
    TKontoeintrag* fTemplate = nullptr;
    TKontoeintrag* fOpening = nullptr;
    TKontoeintrag* fClosing = nullptr;
    TKontoeintrag* fPendingBalance = nullptr;
    DMYLong fFirstDate = 0;
};

} // namespace

void TAbrufDocument::ImportAccountTurnovers(TEigenkonto* account,
                                            const AbrufPartReader& reader,
                                            int32_t flags, uintptr_t job, void* refCon)
{
    HeldByRun run(*this);
    run.Start(account);
    run.Prepare(account);
    run.MakeList(account);
    TDownloadKontoeintragKartei* list = run.fList;
    run.fClosing = ReadTurnoverAnswer(reader, false, job, refCon, list, run.fOpening, run.fTemplate);
    const int32_t newCount = run.FileDownloads((flags & kAbrufMerge) != 0);

    run.MakePendingList();
    TDownloadKontoeintragKartei* pending = run.fPendingList;
    ClearDayList();
    TKontoeintrag* noOpening = nullptr;
    TKontoeintrag* noClosing = nullptr;
    try {
        noClosing = ReadTurnoverAnswer(reader, true, job, refCon, pending, noOpening, run.fTemplate);
    } catch (...) {
        ReleaseHeld(noOpening);
        throw;
    }
    ReleaseHeld(noOpening);
    ReleaseHeld(noClosing);
    run.TakePending(account);
    run.End(account, flags, newCount);
}

void TAbrufDocument::ImportTurnoverJob(uintptr_t job, void* refCon, TEigenkonto* account, int32_t flags)
{
    auto* kernelJob = reinterpret_cast<CHBCIJob*>(job);
    const AbrufPartReader reader = [kernelJob, refCon](int32_t part, bool pending, std::string& bytes) {
        const unsigned char* data = nullptr;
        int32_t length = 0;
        const int32_t result = HBCIGetUmsatzDaten(kernelJob, refCon, part, pending ? 1 : 0, &data, &length);
        if (result == kNoSuchData)
            return false;
        if (result != 0)
            Failure(HBCIKernelMapError(result), 0);
        // An answer without such data is a part without bytes; the answers
        // after it may have some.
        if (!data || length <= 0)
            bytes.clear();
        else
            bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return true;
    };
    ImportAccountTurnovers(account, reader, flags, job, refCon);
}

namespace {

// The execution hands over the balance query entry of an account whose
// turnovers were asked for; its job and order are found again by the
// entry's kernel reference. Review only when something was read; the
// retrieval date is recorded only when the bank executed the order, while
// data the bank sent anyway are still imported rather than dropped. Both
// kinds of query (all turnovers of a period and only the new ones) are
// merged with what is stored, so that nothing arrives twice.

// The job and order of the query entry's account, handed to the run; a
// failure of the run is answered as its code.
template <typename Run>
int32_t ImportForQuery(TKontoeintrag* entry, bool ok, const Run& run)
{
    try {
        TEigenkonto* account = entry != nullptr ? entry->GetEigenkonto() : nullptr;
        if (account == nullptr)
            return kNoCurrentAccount;
        const int32_t refCon = KontoToKernelContext(entry);
        CHBCIJob* job = GetAusfuehrungsDienste().findJobByRefCon(refCon);
        if (job == nullptr)
            return kNoCurrentAccount;
        const int32_t flags = kAbrufMerge | (ok ? kAbrufStoreRetrieval : 0);
        run(*EnsureAbrufDocument(), job, KernelRefCon(refCon), account, flags);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

} // namespace

// ------------------------------------------ structured and PayPal turnovers

namespace {

constexpr double kCancelling = 1e-8;

// An amount or rate the German way: decimal comma, at least `least`
// decimals and at most `most`.
std::string GermanNumber(double value, int least, int most)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", most, value);
    std::string result = text;
    const size_t point = result.find('.');
    if (point != std::string::npos) {
        size_t end = result.size();
        while (end > point + 1 + static_cast<size_t>(least) && result[end - 1] == '0')
            --end;
        result.resize(end);
        result[point] = ',';
    }
    return result;
}

std::string FilledNote(int16_t list, std::string_view p0, std::string_view p1, std::string_view p2)
{
    std::string text = res::GetIndString(list, 1);
    ReplaceSubstring(text, "^0", p0);
    ReplaceSubstring(text, "^1", p1);
    ReplaceSubstring(text, "^2", p2);
    return text;
}

void AppendLine(std::string& text, std::string_view line)
{
    if (line.empty())
        return;
    if (!text.empty())
        text += '\r';
    text += line;
}

void SetAllDates(TKontoeintrag* entry, DMYLong date)
{
    for (DMYLong* field : {&entry->fBuchungsdatum, &entry->fValutaDatum, &entry->fGebuchtDatum,
                           &entry->fAusgefuehrtDatum, &entry->fAusfuehrungsdatum, &entry->fLetzteAusfuehrung,
                           &entry->fErfassungsdatum, &entry->fKontobuchDatum})
        *field = date;
}

// Reads records from 1 until the source has no more; other codes fail.
template <typename Record, typename Source, typename Take>
void ReadRecords(const Source& source, const Take& take)
{
    for (int32_t index = 1;; ++index) {
        Record record;
        const int32_t result = source(index, record);
        if (result == kNoSuchData)
            return;
        if (result != 0)
            Failure(HBCIKernelMapError(result), 0);
        take(record);
    }
}

bool IsConversion(const AbrufPayPalTransaktion& t) { return t.type.find("Currency Conversion") != std::string::npos; }
bool Cancelling(double a, double b) { return std::fabs(a + b) <= kCancelling; }

// A new entry of the account in euros, its amount still to be set.
TKontoeintrag* NewEuroEntry(int16_t kind, TEigenkonto* account)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
    FailNil(entry);
    entry->PrepareNew();
    if (account)
        entry->SetEigenkontoEntity(account);
    entry->SetWaehrung(kWaehrungEUR);
    return entry;
}

void AddToList(TDownloadKontoeintragKartei* list, TKontoeintrag* entry)
{
    list->AddEntry(entry);
    ReleaseEntity(entry);
}

} // namespace

TKontoeintrag* TAbrufDocument::NewStructuredTurnoverEntry(const AbrufStrukturUmsatz& record)
{
    if (record.currency != "EUR")
        Failure(kCurrencyMismatch, 0);
    const int16_t kind = record.amount < 0 ? kArtBelastung : kArtGutschrift;
    TKontoeintrag* entry = NewEuroEntry(kind, GetAccount());
    entry->SetBetragInWaehrung(kWaehrungEUR, std::round(std::fabs(record.amount) * 100));
    SetAllDates(entry, record.bookingDate);
    entry->fAusgefuehrtDatum = record.secondDate;
    entry->fValutaDatum = record.thirdDate != 0 ? record.thirdDate : record.bookingDate;
    std::string text = record.purpose;
    for (const std::string& line : record.purposeLines)
        AppendLine(text, line);
    if (record.originalAmount != 0)
        AppendLine(text, FilledNote(kAbrufConversionNote, GermanNumber(record.originalAmount, 2, 2),
                                    record.originalCurrency, GermanNumber(record.rate, 2, 6)));
    for (const std::string& line : record.texts)
        AppendLine(text, line);
    text = text.substr(0, 255);
    entry->fBankText = text;
    entry->fVerwendungszweck = text;
    return entry;
}

void TAbrufDocument::ImportStructuredTurnovers(TEigenkonto* account, const AbrufStrukturQuelle& source, int32_t flags)
{
    HeldByRun run(*this);
    run.Start(account);
    run.Prepare(account);
    run.MakeList(account);
    ReadRecords<AbrufStrukturUmsatz>(source, [&](const AbrufStrukturUmsatz& record) {
        AddToList(run.fList, NewStructuredTurnoverEntry(record));
    });
    const int32_t newCount = run.FileDownloads((flags & kAbrufMerge) != 0);
    run.End(account, flags, newCount);
}

TKontoeintrag* TAbrufDocument::NewPayPalEntry(const AbrufPayPalTransaktion& record, std::string_view foreignCurrency,
                                              double foreignAmount)
{
    std::string foreign(foreignCurrency);
    double foreignValue = foreignAmount;
    double euros = record.amount;
    // What is not in euros, and a hold, is noted but not booked.
    if (record.currency != "EUR" || record.type == "Temporary Hold") {
        foreign = record.currency;
        foreignValue = record.amount;
        euros = 0;
    }
    const bool negative = euros < 0 || (euros == 0 && foreignValue < 0);
    const int16_t kind = record.name.empty() ? kArtUmsatz : (negative ? kArtBelastung : kArtGutschrift);
    TKontoeintrag* entry = NewEuroEntry(kind, GetAccount());
    const double cents = std::round(euros * 100);
    entry->SetBetragInWaehrung(kWaehrungEUR, kind == kArtUmsatz ? cents : std::fabs(cents));
    SetAllDates(entry, record.date);
    entry->fFremdkontoName = record.name.substr(0, 54);
    std::string purpose = record.type;
    AppendLine(purpose, record.name);
    for (const std::string& line : record.texts)
        AppendLine(purpose, line);
    std::string note = purpose;
    AppendLine(note, record.note);
    if (!foreign.empty()) {
        // Without euros there is no rate, unless nothing was converted.
        std::string rate;
        if (euros != 0)
            rate = GermanNumber(foreignValue / euros, 2, 6);
        else if (foreign == "EUR")
            rate = "1,00";
        AppendLine(note, FilledNote(kAbrufConversionNote, GermanNumber(foreignValue, 2, 2), foreign, rate));
    }
    if (record.fee != 0)
        AppendLine(note, FilledNote(kAbrufFeeNote, GermanNumber(record.fee, 2, 2), record.feeCurrency, ""));
    entry->fVerwendungszweck = purpose.substr(0, 255);
    entry->fNotiz = note.substr(0, 255);
    return entry;
}

void TAbrufDocument::ImportPayPalTurnovers(TEigenkonto* account, const AbrufPayPalQuelle& source,
                                           std::optional<double> balanceCents, int32_t flags)
{
    HeldByRun run(*this);
    run.Start(account);
    run.MakeList(account);
    std::vector<AbrufPayPalTransaktion> all;
    ReadRecords<AbrufPayPalTransaktion>(source, [&](const AbrufPayPalTransaktion& record) { all.push_back(record); });
    for (size_t i = 0; i < all.size();) {
        if (i + 2 < all.size()) {
            const AbrufPayPalTransaktion &t1 = all[i], &t2 = all[i + 1], &t3 = all[i + 2];
            // A payment in another currency, its conversion away and the
            // euros it came to.
            if (t1.currency != "EUR" && !IsConversion(t1) && IsConversion(t2) && t2.currency == t1.currency &&
                Cancelling(t1.amount, t2.amount) && IsConversion(t3) && t3.currency == "EUR") {
                AbrufPayPalTransaktion combined = t1;
                combined.amount = t3.amount;
                combined.currency = "EUR";
                AddToList(run.fList, NewPayPalEntry(combined, t1.currency, t1.amount));
                i += 3;
                continue;
            }
            // The euros first, then the conversion and the payment.
            if (IsConversion(t1) && t1.currency == "EUR" && IsConversion(t2) && !IsConversion(t3) &&
                t3.currency != "EUR" && t2.currency == t3.currency && Cancelling(t2.amount, t3.amount)) {
                AbrufPayPalTransaktion combined = t3;
                combined.amount = t1.amount;
                combined.currency = "EUR";
                AddToList(run.fList, NewPayPalEntry(combined, t3.currency, t3.amount));
                i += 3;
                continue;
            }
        }
        AddToList(run.fList, NewPayPalEntry(all[i], "", 0));
        ++i;
    }
    if (balanceCents && run.fList->GetSize() > 0) {
        run.fClosing = AddBalanceEntry(kWaehrungEUR, 0, *balanceCents);
        AddDayBalanceEntry(run.fList, run.fClosing, *balanceCents);
    }
    const int32_t newCount = run.FileDownloads(true);
    run.End(account, flags, newCount);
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

void TAbrufDocument::ReadBookingItems(CHBCIJob* job, void* refCon, bool booked, int32_t index, TList* list,
                                      TKontoeintrag** opening, TKontoeintrag** closing)
{
    const uint8_t which = booked ? 1 : 0;
    int32_t days = 0;
    FailHBCIError(HBCIGetBookingItemAccount(job, refCon, which, index, &days, nullptr, nullptr, nullptr));
    const WaehrungCode currency = GetAccount()->GetKontowaehrung();
    const std::string currencyText = WaehrungCodeToText(currency);
    // A report's balance in another currency than the account's says
    // nothing about the account's balance.
    const auto balance = [&](const HBCIBookingBalanceRecord& record) -> TKontoeintrag* {
        if (record.currency[0] == 0 || RecordText(record.currency) != currencyText)
            return nullptr;
        return AddBalanceEntry(currency, record.date, std::round(record.amount * 100.0));
    };
    std::string purpose(kPurposeCapacity, '\0');
    for (int32_t day = 1; day <= days; ++day) {
        int32_t items = 0;
        HBCIBookingBalanceRecord first{}, last{};
        FailHBCIError(HBCIGetBookingItemDay(job, refCon, which, index, day, &items, &first, &last));
        // The report's balances: the first day's opening, the last day's
        // closing.
        if (day == 1 && opening != nullptr && *opening == nullptr)
            *opening = balance(first);
        if (day == days && closing != nullptr && *closing == nullptr)
            *closing = balance(last);
        for (int32_t item = 1; item <= items; ++item) {
            HBCIBookingItemRecord record{};
            record.purposeLength = kPurposeCapacity;
            record.purposeText = purpose.data();
            FailHBCIError(HBCIGetBookingItem(job, refCon, which, index, day, item, kPurposeSeparator, &record));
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
            // The camt reader's codes: purpose code, transaction type,
            // primanota, text-key extension, business transaction code.
            const std::string business = RecordText(record.codes[4]);
            if (!business.empty() && business.size() <= 3 &&
                std::all_of(business.begin(), business.end(), [](char c) { return c >= '0' && c <= '9'; }))
                ApplyBusinessCode(static_cast<int16_t>(std::stoi(business)));
            fRecord.purp = RecordText(record.codes[0]);
            fRecord.primanota = RecordText(record.codes[2]).substr(0, 10);
            fRecord.checkNumber = RecordText(record.chequeNumber);
            fRecord.eref = RecordText(record.references[1]);
            fRecord.bref = RecordText(record.references[2]);
            fRecord.mref = RecordText(record.references[5]);
            fRecord.cred = RecordText(record.references[6]);
            const DMYLong value = record.valueDate != 0 ? DMYLong(record.valueDate) : DMYLong(record.bookingDate);
            const DMYLong bookedOn = record.bookingDate != 0 ? DMYLong(record.bookingDate) : value;
            BuildEntryWithDates(0, 0, bookedOn, value, cents, list);
        }
    }
    DateEntriesFromList({}, {}, list);
}

void TAbrufDocument::ImportPaymentFile(CHBCIJob* job, const std::string& account, const std::string& bankCode)
{
    // The job's booked list of that account.
    int32_t accounts = 0;
    FailHBCIError(HBCIGetBookingItemAccountCount(job, nullptr, 1, &accounts));
    int32_t index = 0;
    for (int32_t i = 1; i <= accounts && index == 0; ++i) {
        unsigned char accountText[36]{}, bankText[12]{}, currency[4]{};
        int32_t dayCount = 0;
        FailHBCIError(HBCIGetBookingItemAccount(job, nullptr, 1, i, &dayCount, accountText, bankText, currency));
        if (RecordText(accountText) == account && RecordText(bankText) == bankCode)
            index = i;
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
    try {
        list->InitDownloadKontoeintragKartei();
        templateEntry = NewTemplateEntry(GetAccount());
        ReadBookingItems(job, nullptr, true, index, list, &opening, &closing);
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

namespace {

// Whether the job's answer to the order holds a list of booking items of
// the kind: none (a job without such an answer included), or the one list
// of the queried account; an answer about more accounts than the one asked
// for cannot be filed into it.
bool HasBookingItemList(CHBCIJob* job, void* refCon, bool booked)
{
    int32_t lists = 0;
    const int32_t result = HBCIGetBookingItemAccountCount(job, refCon, booked ? 1 : 0, &lists);
    if (result == kNoSuchData)
        return false;
    FailHBCIError(result);
    if (lists > 1)
        Failure(kNoCurrentAccount, 0);
    return lists == 1;
}

} // namespace

void TAbrufDocument::ImportBookingItemsJob(CHBCIJob* job, void* refCon, TEigenkonto* account, int32_t flags)
{
    HeldByRun run(*this);
    run.Start(account);
    run.Prepare(account);
    run.MakeList(account);
    if (HasBookingItemList(job, refCon, true))
        ReadBookingItems(job, refCon, true, 1, run.fList, &run.fOpening, &run.fClosing);
    const int32_t newCount = run.FileDownloads((flags & kAbrufMerge) != 0);
    if (HasBookingItemList(job, refCon, false)) {
        run.MakePendingList();
        ClearDayList();
        ReadBookingItems(job, refCon, false, 1, run.fPendingList, nullptr, nullptr);
        run.TakePending(account);
    }
    run.End(account, flags, newCount);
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

// ------------------------------------------------- account query answers

namespace {

// The card's turnovers of the order `refCon` as structured records: the
// first description line is the purpose, the other seven follow it.
AbrufStrukturQuelle CreditCardTurnovers(CHBCIJob* job, void* refCon)
{
    return [job, refCon](int32_t index, AbrufStrukturUmsatz& turnover) {
        HBCIKreditkartenUmsatzRecord record{};
        const int32_t result = HBCIGetKreditkartenUmsatz(job, refCon, index, &record);
        if (result != 0)
            return result;
        turnover = {};
        turnover.currency = RecordText(record.waehrung);
        turnover.amount = record.betrag;
        turnover.bookingDate = record.datum1;
        turnover.secondDate = record.datum2;
        turnover.thirdDate = record.datum3;
        for (const auto& description : record.beschreibung)
            for (const unsigned char* line : {description[0], description[1]}) {
                std::string text = RecordText(line);
                if (turnover.purpose.empty() && turnover.purposeLines.empty())
                    turnover.purpose = std::move(text);
                else if (!text.empty())
                    turnover.purposeLines.push_back(std::move(text));
            }
        turnover.originalAmount = record.fremdBetrag;
        turnover.originalCurrency = RecordText(record.fremdWaehrung);
        turnover.rate = record.kurs;
        for (const unsigned char* text : {record.text30, record.text40a, record.text40b})
            if (text[0] != 0)
                turnover.texts.push_back(RecordText(text));
        return 0;
    };
}

// The transactions of the search `refCon`, oldest first. The net amount is
// what the balance moved by; the fee is noted beside it.
AbrufPayPalQuelle PayPalTransactions(CHBCIJob* job, void* refCon)
{
    return [job, refCon](int32_t index, AbrufPayPalTransaktion& transaction) {
        HBCIPayPalTransactionRecord record{};
        const int32_t result = HBCIGetPayPalTransaction(job, refCon, index, &record);
        if (result != 0)
            return result;
        transaction = {};
        transaction.date = record.datum;
        transaction.type = RecordText(record.type);
        transaction.status = RecordText(record.status);
        const std::string payer = RecordText(record.payer);
        transaction.name = RecordText(record.payerDisplayName);
        if (transaction.name.empty())
            transaction.name = payer;
        else if (!payer.empty())
            transaction.texts.push_back(payer);
        if (record.transactionID[0] != 0)
            transaction.texts.push_back(RecordText(record.transactionID));
        transaction.amount = record.netAmount;
        transaction.currency = RecordText(record.netCurrency);
        transaction.fee = record.feeAmount;
        transaction.feeCurrency = RecordText(record.feeCurrency);
        return 0;
    };
}

} // namespace

TWindow* TAbrufDocument::BookBalanceCorrection(TEigenkonto* account, WaehrungCode currency, DMYLong date,
                                               double bankCents, double correctionCents)
{
    HeldByRun run(*this);
    run.Start(account);
    // The run's template is the correction: made first, it stands before
    // the balance it leads to in the book.
    run.MakeList(account);
    TKontoeintrag* correction = std::exchange(run.fTemplate, nullptr);
    correction->SetWaehrung(currency);
    correction->SetBetragInWaehrung(currency, correctionCents);
    SetAllDates(correction, date);
    AddToList(run.fList, correction);
    AddToList(run.fList, AddBalanceEntry(currency, date, bankCents));
    run.fList->fCount = run.fList->GetSize();
    TDownloadKontoeintragKartei* list = std::exchange(run.fList, nullptr);
    if (gReview) {
        gReview->Review(*this, account, list, true, list->GetSize());
        return nullptr;
    }
    return MakeReviewWindow(account, list, date);
}

void InstallTurnoverImports()
{
    SaldoDienste dienste = GetSaldoDienste();
    dienste.importUmsaetze = [](TKontoeintrag* entry, AusfuehrungsCommand*, bool ok, bool) -> int32_t {
        return ImportForQuery(entry, ok,
                              [](TAbrufDocument& document, CHBCIJob* job, void* refCon, TEigenkonto* account,
                                 int32_t flags) {
                                  document.ImportTurnoverJob(reinterpret_cast<uintptr_t>(job), refCon, account,
                                                             flags);
                              });
    };
    // The camt answers (turnovers of a period and the new ones alike) come
    // as booking items.
    dienste.importSepaUmsaetze = [](TKontoeintrag* entry, AusfuehrungsCommand*, bool ok, bool) -> int32_t {
        return ImportForQuery(entry, ok,
                              [](TAbrufDocument& document, CHBCIJob* job, void* refCon, TEigenkonto* account,
                                 int32_t flags) { document.ImportBookingItemsJob(job, refCon, account, flags); });
    };
    // The bridge has read the card's balance and found the order executed.
    dienste.importKreditkarte = [](TKontoeintrag* entry, AusfuehrungsCommand*) -> int32_t {
        return ImportForQuery(entry, true,
                              [](TAbrufDocument& document, CHBCIJob* job, void* refCon, TEigenkonto* account,
                                 int32_t flags) {
                                  document.ImportStructuredTurnovers(account, CreditCardTurnovers(job, refCon), flags);
                              });
    };
    // The query entry carries the balance the service reported (cents,
    // euro), which closes the transactions.
    dienste.importPayPal = [](TKontoeintrag* entry, AusfuehrungsCommand*) -> int32_t {
        const double balance = entry != nullptr ? entry->fBetragEUR : 0;
        return ImportForQuery(entry, true,
                              [balance](TAbrufDocument& document, CHBCIJob* job, void* refCon, TEigenkonto* account,
                                        int32_t flags) {
                                  document.ImportPayPalTurnovers(account, PayPalTransactions(job, refCon), balance,
                                                                 flags);
                              });
    };
    dienste.bookSaldoKorrektur = [](TEigenkonto* account, TKontoeintrag*, uint32_t currency, DMYLongValue date,
                                    double bankCents, double correctionCents) {
        return EnsureAbrufDocument()->BookBalanceCorrection(account, currency, date, bankCents, correctionCents);
    };
    dienste.showWindow = [](TWindow* window) {
        if (window == nullptr)
            return;
        try {
            window->Open();
        } catch (...) {
            window->Close();
            throw;
        }
    };
    SetSaldoDienste(std::move(dienste));
}

