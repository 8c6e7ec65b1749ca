// The application's answers to scripting events: the standard events
// (open application, print and open documents, quit) and the program's own
// suite (closing the database, imports, checking an account, making an
// IBAN, executing orders and querying balances). Each event checks first
// that the program may do it now, and fails with the code the sender gets.
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "UAEZentavoImportCommand.h"
#include "UBank.h"
#include "UBankleitzahl.h"
#include "UEigenkontoKartei.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFremdkontoKartei.h"
#include "UKontonummer.h"
#include "UMenus.h"
#include "UNorvakBinding.h"
#include "USystemGlue.h"
#include "UToolboxUtilities.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDatabase.h"
#include "UZentavoPreferences.h"
#include "UZentavoXMLReader.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

namespace {

constexpr int32_t kPrintDocumentsMessage = 41;
constexpr int32_t kOpenDocumentsMessage = 42;
constexpr int32_t kQuitMessage = 43;
constexpr int32_t kOpenApplicationEvent = 40;

constexpr int32_t kBusy = -47;
constexpr int32_t kNoDatabase = -38;
constexpr int32_t kDatabaseReadOnly = -54;
constexpr int32_t kNotAdministrator = -25001;

constexpr ae::AEKeyword keyLoginName = ae::Code("ZTVM");
constexpr ae::AEKeyword keyLoginPassword = ae::Code("ZTVP");
constexpr ae::AEKeyword keyConfirmExecution = ae::Code("ZTKA");
constexpr ae::AEKeyword keyProtocolFile = ae::Code("ZTLG");
constexpr ae::AEKeyword keyBankText = ae::Code("ZBLZ");
constexpr ae::AEKeyword keySEPAFile = ae::Code("SEPA");
constexpr ae::DescType typeMacText = ae::Code("TEXT");

constexpr int16_t kCheckAccountTexts = 2028;
constexpr int16_t kCreateIBANTexts = 2320;
constexpr char kReplySeparator = static_cast<char>(0xB4);

// The text of a parameter, cut to `limit` bytes; false when it is missing.
bool ReadTextParam(const ae::AppleEvent& event, ae::AEKeyword keyword, size_t limit, std::string& text)
{
    ae::Descriptor value;
    const ae::OSErr error = event.GetParamDesc(keyword, ae::typeWildCard, value);
    if (error == ae::errAEDescNotFound)
        return false;
    FailOSErr(error);
    text.assign(value.data.begin(), value.data.begin() + std::ptrdiff_t(std::min(limit, value.data.size())));
    return true;
}

void PutReplyText(ae::AppleEvent& reply, const std::string& text)
{
    reply.PutParam(ae::keyDirectObject, ae::Descriptor::Of(typeMacText, text.data(), text.size()));
}

// The save option of closing documents for the event's duration.
class SaveOptionScope {
public:
    explicit SaveOptionScope(const ae::AppleEvent& event) { gCloseSaveOption = ReadEnumParam(event, keySaveOption, kSaveAsk); }
    ~SaveOptionScope() { gCloseSaveOption = kSaveAsk; }
    SaveOptionScope(const SaveOptionScope&) = delete;
    SaveOptionScope& operator=(const SaveOptionScope&) = delete;
};

TZentavoDatabase* OpenDatabase()
{
    auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
    return database != nullptr && database->IsOpen() ? database : nullptr;
}

// The account and bank texts of 2028 and 2032: the bank from ZBLZ, or after
// the first ";" of the direct object.
void ReadAccountAndBank(const ae::AppleEvent& event, std::string& account, std::string& bank)
{
    if (!ReadTextParam(event, ae::keyDirectObject, 255, account))
        Failure(ae::errAEDescNotFound, 0);
    if (!ReadTextParam(event, keyBankText, 255, bank)) {
        bank.clear();
        if (const size_t at = account.find(';'); at != std::string::npos) {
            bank = account.substr(at + 1);
            account.resize(at);
        }
    }
}

// The error bases are 16-bit values: 40436 is read as -25100, so that
// base minus field number is a negative code the sender can tell apart.
constexpr int16_t ErrorBase(int32_t base)
{
    return static_cast<int16_t>(base - 65536);
}

// Runs an import command to its end inside the event.
void RunImport(TCommand* command)
{
    try {
        command->DoIt();
        command->Commit();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        command->Free();
        Failure(failure.error, failure.message);
    }
    command->Free();
}

template <class List>
void ImportIntoList(int32_t message, const ae::AppleEvent& event, int16_t tags, int16_t errorBase,
                    TEntityList* global, void (*init)(List& list))
{
    TEntityList* target = global;
    List* own = nullptr;
    if (target == nullptr) {
        own = new (std::nothrow) List();
        FailNil(own);
        try {
            init(*own);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            own->Free();
            Failure(failure.error, failure.message);
        }
        target = own;
    }
    try {
        auto* command = new (std::nothrow) TAEZentavoImportCommand();
        FailNil(command);
        try {
            command->InitAEImportCommand(static_cast<int16_t>(message), event, -1, tags, errorBase,
                                         kImportFieldSeparator, kImportBufferSize, target, 0);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            command->Free();
            Failure(failure.error, failure.message);
        }
        RunImport(command);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (own != nullptr)
            own->Free();
        Failure(failure.error, failure.message);
    }
    if (own != nullptr)
        own->Free();
}

// The records an import request announced as inserted, by type code and
// id.
class TImportRequestHearing final : public TEntityMessenger {
    MA_DECLARE_CLASS(TImportRequestHearing)
public:
    void EntityChanged(uint32_t event, TEntity*, uint32_t typeCode, int32_t id) override
    {
        if (event == kEntityInserted)
            fInserted.insert({typeCode, id});
    }
    std::set<std::pair<uint32_t, int32_t>> fInserted;
};

// The store scope of one import request. A request whose scope is taken
// back announces each record it had inserted as deleted, so that no open
// list or menu keeps a row of a record the database no longer holds. The
// failure that took the writes back is the one the sender learns of, so a
// failing notice is passed over.
class ImportRequestScope {
public:
    ImportRequestScope() : fScope(std::make_unique<TEntityStoreScope>())
    {
        if (gEntityMessenger == nullptr)
            return;
        fHearing = new TImportRequestHearing();
        fHearing->InitEntityMessenger();
        gEntityMessenger->RegisterReceiver(fHearing, true);
    }
    ~ImportRequestScope()
    {
        if (fHearing == nullptr)
            return;
        if (gEntityMessenger != nullptr)
            gEntityMessenger->RegisterReceiver(fHearing, false);
        if (!fCommitted) {
            fScope.reset();
            for (const auto& [typeCode, id] : fHearing->fInserted)
                AnnounceDeleted(typeCode, id);
        }
        fHearing->Free();
    }
    ImportRequestScope(const ImportRequestScope&) = delete;
    ImportRequestScope& operator=(const ImportRequestScope&) = delete;

    void Commit()
    {
        fScope->Commit();
        fCommitted = true;
    }

private:
    static void AnnounceDeleted(uint32_t typeCode, int32_t id)
    {
        if (gEntityMessenger == nullptr)
            return;
        try {
            gEntityMessenger->Notify(kEntityDeleted, nullptr, typeCode, id);
        } catch (...) {
        }
    }

    std::unique_ptr<TEntityStoreScope> fScope;
    TImportRequestHearing* fHearing = nullptr;
    bool fCommitted = false;
};

MA_DEFINE_CLASS(TImportRequestHearing, TEntityMessenger)

// The Quit item as the menus show it now: the desktop's quit item where
// the menus carry one, else the rule that sets it up (no nested loop).
bool QuitItemEnabled(TApplication& application)
{
    application.SetupMenusIfNeeded();
    ui::MenuRef menu = nullptr;
    int16_t item = 0;
    if (ui::GetIndMenuItemWithCommandID(ui::FourCC("quit"), menu, item))
        return ui::IsMenuItemEnabled(menu, item);
    return gEventLoopDepth <= 1;
}

} // namespace

void TZentavoApplication::CheckNotBusy()
{
    ZentavoCommandNeighbours& neighbours = CommandNeighbours();
    if (IsModalState() || neighbours.ExecutionRunning() || neighbours.AccountAssistantOpen())
        Failure(kBusy, 0);
}

void TZentavoApplication::CheckDatabaseOpen(bool needWrite)
{
    if (gCurrentDatabase == nullptr || !gCurrentDatabase->IsOpen())
        Failure(kNoDatabase, 0);
    if (needWrite && gCurrentDatabase->IsReadOnly())
        Failure(kDatabaseReadOnly, 0);
}

void TZentavoApplication::CheckScriptableDatabase()
{
    CheckDatabaseOpen(true);
    CheckNotBusy();
}

void TZentavoApplication::DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    switch (message) {
    case kOpenApplicationEvent:
        if (fLaunchHandled)
            return;
        fLaunchHandled = true;
        if (CommandNeighbours().AccountAssistantOpen())
            return;
        FailOSErr(CheckRequiredAEParams(event));
        // The start assistant decides which database is opened; its
        // welcome page greets a first start, the choice page any later one.
        // A program without the assistant opens the start database itself.
        if (CommandNeighbours().RunStartAssistant(gZentavoPreferences != nullptr &&
                                                          !gZentavoPreferences->fUsedBeforeStart
                                                      ? kStartAssistantWelcomePage
                                                      : kStartAssistantChoicePage))
            fStartAssistantShown = true;
        else
            OpenStartDatabase();
        return;
    case kPrintDocumentsMessage:
        CheckNotBusy();
        TDatabaseApplication::DoAppleEvent(message, event, reply);
        return;
    case kOpenDocumentsMessage:
        OpenDocumentsFromAppleEvent(event, reply);
        return;
    case kQuitMessage:
        QuitFromEvent(event);
        return;
    case 2001:
        CloseDatabaseFromEvent(event);
        return;
    case 2020: case 2021: case 2022: case 2024: case 2025: case 2026: case 2027:
        OpenStartDatabaseForCommandLine();
        ImportFromEvent(message, event);
        return;
    case 2028:
        CheckAccountEvent(event, reply);
        return;
    case 2031:
        OpenStartDatabaseForCommandLine();
        ImportXMLFileEvent(event);
        return;
    case 2032:
        CreateIBANEvent(event, reply);
        return;
    case 2650: case 2651:
        if (TCommand* command = ExecutionFromEvent(message, event))
            PostCommand(command);
        return;
    default:
        TDatabaseApplication::DoAppleEvent(message, event, reply);
    }
}

// `zentavo --import FILE` starts the program with the import as its first
// event, and no open-application event comes: the database a start opens
// is opened first (its login asked), as that event would have opened it.
// Without it the import ended with "no database". Later events find the
// launch handled and the database as the user left it.
void TZentavoApplication::OpenStartDatabaseForCommandLine()
{
    if (fLaunchHandled)
        return;
    fLaunchHandled = true;
    if (CommandNeighbours().AccountAssistantOpen())
        return;
    OpenStartDatabase();
}

void TZentavoApplication::OpenDocumentsFromAppleEvent(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    fLaunchHandled = true;
    ZentavoCommandNeighbours& neighbours = CommandNeighbours();
    if (neighbours.AccountAssistantOpen() && !fStartAssistantShown)
        return;
    try {
        if (neighbours.AccountAssistantOpen())
            neighbours.EndAccountAssistant();
        fStartAssistantShown = false;
        CheckNotBusy();
        LoginCredentials& credentials = TheLoginCredentials();
        std::string name;
        if (ReadTextParam(event, keyLoginName, credentials.name.size() - 1, name)) {
            std::copy(name.begin(), name.end(), credentials.name.begin());
            std::string password;
            if (ReadTextParam(event, keyLoginPassword, credentials.password.size() - 1, password)) {
                std::copy(password.begin(), password.end(), credentials.password.begin());
                std::fill(password.begin(), password.end(), '\0');
            }
        }
        TDatabaseApplication::DoAppleEvent(kOpenDocumentsMessage, event, reply);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        WipeLoginCredentials();
        Failure(failure.error, failure.message);
    }
    WipeLoginCredentials();
}

void TZentavoApplication::QuitFromEvent(const ae::AppleEvent& event)
{
    if (!QuitItemEnabled(*this)) {
        Beep(10);
        RequestUserAttention();
        return;
    }
    SaveOptionScope saveOption(event);
    FailOSErr(CheckRequiredAEParams(event));
    if (TZentavoDatabase* database = OpenDatabase())
        database->CloseDatabase();
    if (TCommand* command = DoMenuCommand(36); command != nullptr && command != gNoChangesCommand)
        PostCommand(command);
}

void TZentavoApplication::CloseDatabaseFromEvent(const ae::AppleEvent& event)
{
    TZentavoDatabase* database = OpenDatabase();
    if (database == nullptr)
        return;
    CheckNotBusy();
    SaveOptionScope saveOption(event);
    FailOSErr(CheckRequiredAEParams(event));
    database->CloseDatabase();
}

void TZentavoApplication::ImportFromEvent(int32_t message, const ae::AppleEvent& event)
{
    CheckScriptableDatabase();
    // One request is one store scope: killed or failing half-way it leaves
    // nothing of itself stored, so that the sender can send it again without
    // finding its first records twice.
    ImportRequestScope request;
    switch (message) {
    case 2020:
        ImportIntoList<TBankByBLZKartei>(message, event, -1, ErrorBase(40436), fBankList,
                                         [](TBankByBLZKartei& list) { list.IBankByBLZKartei(nullptr, false); });
        break;
    case 2021:
        ImportIntoList<TFremdkontoByIDNameKartei>(
            message, event, 1225, ErrorBase(40336), fFremdkontoList,
            [](TFremdkontoByIDNameKartei& list) { list.IFremdkontoByIDNameKartei(nullptr, false); });
        break;
    case 2022:
        ImportIntoList<TEigenkontoKartei>(message, event, 2250, ErrorBase(40236), fEigenkontoList,
                                          [](TEigenkontoKartei& list) { list.IEigenkontoKartei(); });
        break;
    case 2025: {
        TUser* user = LoggedInUser();
        if (user == nullptr || !user->IsAdministrator())
            Failure(kNotAdministrator, 0);
        ImportIntoList<TUserKartei>(message, event, 2950, ErrorBase(40036), fUserList,
                                    [](TUserKartei& list) { list.InitUserKartei(nullptr); });
        break;
    }
    default:
        if (!CommandNeighbours().ImportFromEvent(message, event))
            Failure(ae::errAEEventNotHandled, 0);
    }
    request.Commit();
}

void TZentavoApplication::CheckAccountEvent(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    CheckDatabaseOpen(false);
    std::string account;
    std::string bankText;
    ReadAccountAndBank(event, account, bankText);
    FailOSErr(CheckRequiredAEParams(event));
    int16_t result = 0;
    if (!account.empty() && IsValidIBANFormat(account)) {
        result = 1;
        if (!bankText.empty()) {
            if (!IsValidBICFormat(bankText)) {
                result = 6;
            } else if (IsGermanIBAN(account)) {
                if (TBank* bank = FindBankByBIC(bankText))
                    bank->Release();
                else
                    result = 3;
            }
        }
        if (result == 1) {
            const int32_t check = CheckIBAN(account);
            if (check == 0)
                result = 2;
            else if (check == 1)
                result = 7;
        }
    } else {
        BLZ code = kNoBLZ;
        if (!ParseBLZ(bankText, code, true)) {
            result = 4;
        } else {
            const std::string number = NormalizeKontonummer(account, true);
            TBank* bank = GetBankByID(code);
            if (bank == nullptr) {
                result = 3;
            } else {
                bool passes = false;
                try {
                    passes = bank->CheckKontonummer(number);
                } catch (...) {
                    const TMAException failure = CaughtFailure(std::current_exception());
                    bank->Release();
                    Failure(failure.error, failure.message);
                }
                bank->Release();
                result = passes ? 1 : 2;
            }
        }
    }
    PutReplyText(reply, res::GetIndString(kCheckAccountTexts, result));
}

void TZentavoApplication::CreateIBANEvent(const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    std::string account;
    std::string bankText;
    ReadAccountAndBank(event, account, bankText);
    FailOSErr(CheckRequiredAEParams(event));
    int32_t status = 2;
    std::string iban;
    std::string bic;
    BLZ code = kNoBLZ;
    if (ParseBLZ(bankText, code, true))
        status = CreateIBAN(BLZToStr(code), NormalizeKontonummer(account, true), iban, bic);
    if (status != 0) {
        // The texts of a failed creation are not to be used.
        iban.clear();
        bic.clear();
    }
    const std::string message = status == 0 ? std::string() : res::GetIndString(kCreateIBANTexts, int16_t(status));
    PutReplyText(reply, iban + kReplySeparator + bic + kReplySeparator + message);
}

void TZentavoApplication::ImportXMLFileEvent(const ae::AppleEvent& event)
{
    CheckScriptableDatabase();
    bool sepa = false;
    ae::Descriptor flag;
    if (event.GetParamDesc(keySEPAFile, ae::typeWildCard, flag) == ae::noErr)
        sepa = !flag.data.empty() && flag.data[0] != 0;
    if (sepa) {
        if (!CommandNeighbours().ImportFromEvent(2031, event))
            Failure(ae::errAEEventNotHandled, 0);
        return;
    }
    auto* command = new (std::nothrow) TXMLAEDBImportCommand();
    FailNil(command);
    try {
        command->InitFromAppleEvent(event);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        command->Free();
        Failure(failure.error, failure.message);
    }
    RunImport(command);
}

TCommand* TZentavoApplication::ExecutionFromEvent(int32_t message, const ae::AppleEvent& event)
{
    CheckScriptableDatabase();
    ExecutionRequest request;
    request.command = static_cast<int16_t>(message);
    request.fromMenu = false;
    if (message == 2650)
        request.confirm = ReadEnumParam(event, keyConfirmExecution, kSaveYes) == kSaveYes;
    const uint32_t protocol = ReadEnumParam(event, keySaveOption, kSaveAsk);
    if (protocol == kSaveYes) {
        ae::Descriptor file;
        FailOSErr(event.GetParamDesc(keyProtocolFile, ae::typeWildCard, file));
        files::FSSpec spec{};
        if (!DescriptorToFileSpec(file, spec))
            Failure(ae::errAEWrongDataType, 0);
        request.protocolFile = files::FSSpecPath(spec);
    } else {
        request.askProtocol = protocol != kSaveNo;
    }
    FailOSErr(CheckRequiredAEParams(event));
    CommitLastCommand();
    TCommand* command = CommandNeighbours().MakeExecutionCommand(request);
    if (command == nullptr)
        Failure(ae::errAEEventNotHandled, 0);
    return command;
}
