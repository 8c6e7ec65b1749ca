/*
 * Carries a database through its life: setting up its key, checking its version, filling a new
 * one, logging in, and closing. Steps that belong to other units go through a replaceable
 * neighbours object, which this code calls at fixed points. AfterOpenOrCreate and Login both end
 * by remembering the database, and unless an import is running they also open the main window and
 * then call FinishOpen. Closing runs the other way: what needs the open database is saved first,
 * then the base class closes, and only then are the shared sources, the user and the key dropped.
 * The field key table is derived from the database key, so the two must change together.
 */
#include "UZentavoDatabase.h"

#include <cstring>
#include <utility>

#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "UApplication.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UHBCIKernel.h"
#include "UIndicator.h"
#include "UPassword.h"
#include "UToolboxUtilities.h"
#include "UToolbarWindow.h"
#include "UListLayoutStore.h"
#include "UWindowPositionStore.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"

namespace {

ZentavoDatabaseNeighbours gNoNeighbours;
// Points at the do-nothing default rather than at null, so callers can use Neighbours() without a
// check.
ZentavoDatabaseNeighbours* gNeighbours = &gNoNeighbours;
DatabaseOpenedHook gDatabaseOpenedHook = nullptr;

ZentavoDatabaseNeighbours& Neighbours()
{
    return *gNeighbours;
}

// The kernel's failure as the application's: the mapped code.
void FailKernelStatus(int32_t status)
{
    if (status != 0)
        FailOSErr(HBCIKernelMapError(status));
}

// Puts the first byte highest, so comparing two results as numbers orders them by major version
// first: bytes 09 12 80 00 give 0x09128000. The handle must be non-null and hold at least four
// bytes; nothing is checked here.
int32_t VersionOf(mm::Handle vers)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(*vers);
    return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                                bytes[3]);
}

// Owns one detached handle and disposes of it on every way out, including a failure thrown past
// it. Copying is ruled out because two holders would dispose of the same handle twice.
class VersHolder {
public:
    explicit VersHolder(mm::Handle handle) : fHandle(handle) {}
    ~VersHolder()
    {
        if (fHandle != nullptr)
            mm::DisposeHandle(fHandle);
    }
    VersHolder(const VersHolder&) = delete;
    VersHolder& operator=(const VersHolder&) = delete;
    mm::Handle Get() const { return fHandle; }

private:
    mm::Handle fHandle;
};

} // namespace

// The text starts at byte 7 and its length stands in byte 6. That length is cut to the bytes
// really there: with a 12-byte handle and a length byte of 9, only 12 - 7 = 5 characters are read.
// A null or shorter handle gives an empty text.
std::string VersShortVersionText(mm::Handle vers)
{
    const int32_t size = vers != nullptr ? mm::GetHandleSize(vers) : 0;
    if (size < 7)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*vers);
    const int32_t length = std::min<int32_t>(bytes[6], size - 7);
    return std::string(reinterpret_cast<const char*>(bytes + 7), size_t(length));
}

int32_t VersNumber(mm::Handle vers)
{
    return VersionOf(vers);
}

ZentavoDatabaseNeighbours& CurrentZentavoNeighbours()
{
    return Neighbours();
}

// Returns null when the default was in place, so the result can be passed back later to restore
// the earlier state. The object stays the caller's and must live as long as it is installed.
ZentavoDatabaseNeighbours* SetZentavoDatabaseNeighbours(ZentavoDatabaseNeighbours* neighbours)
{
    ZentavoDatabaseNeighbours* previous = gNeighbours == &gNoNeighbours ? nullptr : gNeighbours;
    gNeighbours = neighbours != nullptr ? neighbours : &gNoNeighbours;
    return previous;
}

TZentavoDatabase* CurrentZentavoDatabase()
{
    return dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
}

// Takes the packed number apart by half-bytes and bytes. 0x09128000 becomes "9.1.2": no tens
// digit, and stage 0x80 adds no suffix. 0x10056003 becomes "10.0.5b3": tens 1, units 0, minor 0,
// revision 5, stage 0x60 and number 3. A zero revision is left out, and version 0 gives an empty
// text.
std::string VersionNumberToText(int32_t version)
{
    if (version == 0)
        return {};
    const auto value = static_cast<uint32_t>(version);
    const uint32_t majorTens = (value >> 28) & 15;
    const uint32_t majorUnits = (value >> 24) & 15;
    const uint32_t minor = (value >> 20) & 15;
    const uint32_t revision = (value >> 16) & 15;
    const uint32_t stage = (value >> 8) & 0xFF;
    const uint32_t nonRelease = value & 0xFF;
    std::string text;
    if (majorTens != 0)
        text += char('0' + majorTens);
    text += std::to_string(majorUnits) + "." + std::to_string(minor);
    if (revision != 0)
        text += "." + std::to_string(revision);
    if (stage != 0x80) {
        text += stage == 0x20 ? 'd' : stage == 0x40 ? 'a' : stage == 0x60 ? 'b' : 'u';
        text += std::to_string(nonRelease);
    }
    return text;
}

MA_DEFINE_CLASS(TZentavoDatabase, TCTreeDatabase)

void TZentavoDatabase::InitZentavoDatabase(uint32_t creator, uint32_t fileType, const std::string& engineFolder)
{
    fMainWindow = nullptr;
    InitCTreeDatabase(creator, fileType, engineFolder);
    SetDatabaseKeyHolder(this);
}

void TZentavoDatabase::Free()
{
    // The registration as key holder goes before the key is wiped and the object is freed, so that
    // it can't outlive either.
    SetDatabaseKeyHolder(nullptr);
    WipeBuffer(fDatabaseKey.data(), fDatabaseKey.size());
    WipeBuffer(fFieldKeyTable.data(), fFieldKeyTable.size());
    TCTreeDatabase::Free();
}

std::string TZentavoDatabase::GetDatabaseName()
{
    files::FSSpec spec{};
    GetDatabaseSpec(spec);
    return files::FSSpecName(spec);
}

std::string TZentavoDatabase::GetDatabaseBaseName()
{
    files::FSSpec spec{};
    GetDatabaseSpec(spec);
    return NameWithoutExtension(spec);
}

std::string TZentavoDatabase::GetWindowTitle()
{
    return (kWindowTitlePrefix + GetDatabaseBaseName()).substr(0, 255);
}

// Uses the full path, not the name, so databases of the same name in different folders get
// different service names. Moving or renaming the file changes the service name too.
std::string TZentavoDatabase::GetPasswordService()
{
    files::FSSpec spec{};
    GetDatabaseSpec(spec);
    return kWindowTitlePrefix + files::FSSpecPath(spec);
}

// The table has to be rebuilt with each new key, or field data would be handled with a table
// belonging to the previous one.
void TZentavoDatabase::InstallDatabaseKey(const DatabaseKey& key)
{
    fDatabaseKey = key;
    MakeFieldKeyTable();
}

// ---- key material

void TZentavoDatabase::MakeDatabaseKey()
{
    FailKernelStatus(HBCICryptRandomKey(fDatabaseKey.data()));
}

// Hashes the database key with the application's seed into a 20-byte digest, which then seeds the
// generator that fills the whole table. The key must therefore be in place before this is called.
void TZentavoDatabase::MakeFieldKeyTable()
{
    uint32_t seed = 0;
    FailKernelStatus(HBCICryptGetApplicationConstant(static_cast<int32_t>(HBCICryptConstant::kDatabaseSeed), &seed));
    std::array<uint8_t, 20> digest{};
    int32_t status = HBCICryptHashPassword(fDatabaseKey.data(), static_cast<int32_t>(fDatabaseKey.size()), seed,
                                           digest.data());
    if (status == 0)
        status = HBCICryptSeededRandom(digest.data(), static_cast<int32_t>(digest.size()),
                                       static_cast<int32_t>(fFieldKeyTable.size()), fFieldKeyTable.data());
    // The status is held back until the digest is wiped, since FailKernelStatus may leave by
    // throwing.
    WipeBuffer(digest.data(), digest.size());
    FailKernelStatus(status);
}

// A failure of the random source isn't raised: the pool is then simply not replaced.
void TZentavoDatabase::MakePaddingPool()
{
    std::array<uint8_t, 2304> pool{};
    if (HBCICryptRandomBytes(pool.data(), static_cast<int32_t>(pool.size())) == 0)
        SetPaddingPool(pool);
    WipeBuffer(pool.data(), pool.size());
}

// ---- blocks

void TZentavoDatabase::AddBlock(uint32_t type, int32_t value)
{
    AddFileResource(type, 1, &value, 4);
}

// Tries to update first and adds the block only when the update reports that it doesn't exist.
// Other errors end quietly, so a caller can't tell from this call whether the value was stored.
void TZentavoDatabase::WriteBlock(uint32_t type, int32_t value)
{
    try {
        UpdateFileResource(type, 1, 4, &value);
    } catch (...) {
        if (CaughtFailure(std::current_exception()).error != kNoSuchResourceBlock)
            return;
        try {
            AddFileResource(type, 1, &value, 4);
        } catch (...) {
            // The block is written again at the next conversion or pass.
        }
    }
}

// Gives 0 for a block that can't be read, which looks the same as a stored 0.
int32_t TZentavoDatabase::ReadBlock(uint32_t type)
{
    int32_t value = 0;
    try {
        ReadFileResource(type, 1, 4, &value);
    } catch (...) {
        return 0;
    }
    return value;
}

// ---- version

int16_t TZentavoDatabase::GetProgramResFile()
{
    return ::GetAppResFile();
}

// The current resource file is global state, so it is switched only for the lookup and then put
// back. Detaching makes the handle independent of the resource file; the caller owns it and must
// dispose of it, as VersHolder does.
mm::Handle TZentavoDatabase::GetVersResource(int16_t resourceFile, int16_t id)
{
    const int16_t saved = res::CurResFile();
    res::UseResFile(resourceFile);
    mm::Handle handle = res::Get1Resource(kVersResource, id);
    if (handle != nullptr)
        res::DetachResource(handle);
    res::UseResFile(saved);
    return handle;
}

// An equal version passes, and the two known older versions go to their converters. Any other
// version ends in a failure with a message.
void TZentavoDatabase::CheckStoredVersion()
{
    VersHolder vers(GetVersResource(GetProgramResFile(), kProgramVersResource));
    FailNilHandle(vers.Get());
    // Turns a handle that is too short into null, so it fails like a missing one before VersionOf
    // reads four bytes.
    FailNilHandle(mm::GetHandleSize(vers.Get()) >= 4 ? vers.Get() : nullptr);
    const int32_t program = VersionOf(vers.Get());
    const int32_t stored = ReadStoredVersion();
    if (stored == program)
        return;
    if (stored == kVersion800 || stored == kVersion801) {
        // A database opened read-only is neither converted nor refused.
        if (IsReadOnly())
            return;
        if (stored == kVersion800)
            Neighbours().ConvertFrom800(*this);
        else
            Neighbours().ConvertFrom801(*this);
        return;
    }
    const std::string shortVersion = VersShortVersionText(vers.Get());
    // The fourth message parameter repeats the program's short version when the stored version is
    // missing or below kVersion800, and is emptied otherwise.
    std::string third = shortVersion;
    int32_t message = kNewerVersionMessage;
    if (stored == 0)
        message = kNoVersionMessage;
    else if (stored < kVersion800)
        message = kOlderVersionMessage;
    else
        third.clear();
    ui::ParamText(GetDatabaseName(), VersionNumberToText(stored), shortVersion, third);
    Failure(-1, message);
}

// ---- new database

void TZentavoDatabase::CreateDefaultUser(bool store)
{
    // Makes the administrator of a new database and logs him in. With `store` false the user gets
    // no ID and no record here; the caller has to see to both.
    std::string password;
    FailOSErr(DefaultUserPassword(password, true));
    auto* user = new TUser();
    user->InitUser(0, nullptr);
    SetLoggedInUser(user);
    user->SetName(DefaultUserName());
    // The result is kept and checked only after the wipe, so a failure doesn't leave the password
    // in memory.
    const int32_t status = user->SetPassword(password);
    WipeStr255(password);
    FailOSErr(status);
    user->fKind = kUserKindAdministrator;
    user->fKeychain = true;
    if (store) {
        user->SetID(user->NewID());
        user->Insert(0);
    }
}

void TZentavoDatabase::AfterOpenOrCreate(int16_t command)
{
    {
        // The inner block releases the version handle before the longer work below begins.
        VersHolder vers(GetVersResource(GetProgramResFile(), kProgramVersResource));
        FailNilHandle(vers.Get());
        AddStoredVersion(VersionOf(vers.Get()));
    }
    if (command == kXMLImportCommand) {
        CreateDefaultUser(false);
        TUser* user = LoggedInUser();
        // During an import the default user is only registered among the used entities under ID 1,
        // not inserted as a record.
        user->SetID(1);
        if (gUsedEntities != nullptr)
            gUsedEntities->Insert(user);
        Neighbours().LoadCurrencies();
        Neighbours().LoadStandardVordrucke();
    } else {
        CreateDefaultUser(true);
        // Each view links itself into the new user's menu when it is
        // inserted (it is made with its in-menu flag set).
        for (int16_t name : {kDefaultViewName1, kDefaultViewName2})
            (void)Neighbours().CreateDefaultSicht(name, name == kDefaultViewName1 ? 1 : 2);
        OpenMainWindow();
        FinishOpen();
        AddRecalcMark(1);
        Neighbours().ImportBankCodes(*this);
        if (!Neighbours().IsAccountAssistantOpen())
            Neighbours().ShowAlert(kNewDatabaseAlert);
    }
    RememberDatabase();
}

DatabaseOpenedHook SetDatabaseOpenedHook(DatabaseOpenedHook hook)
{
    // Returns the previous hook, so a caller can put it back.
    return std::exchange(gDatabaseOpenedHook, hook);
}

void TZentavoDatabase::RememberDatabase()
{
    if (Neighbours().RememberLastDatabase()) {
        files::FSSpec spec{};
        GetDatabaseSpec(spec);
        Neighbours().SetLastDatabase(spec);
    }
}

void TZentavoDatabase::OpenMainWindow()
{
    // The windows keep their places and split sizes, and the lists their
    // layouts, in this database, for the user logged in.
    SetDatabaseForWindowPositions(this);
    SetDatabaseForListLayouts(this);
    // The ID is asked for at each call, not copied once, so it follows a change of user; 0 stands
    // for nobody logged in.
    SetCurrentUserIDSource([]() -> int32_t {
        TUser* user = LoggedInUser();
        return user != nullptr ? user->GetID() : 0;
    });
    fMainWindow = Neighbours().OpenMainWindow(*this);
}

void TZentavoDatabase::FinishOpen()
{
    Neighbours().FillPurposeMenu();
    Neighbours().LoadStandardVordrucke();
    if (TUser* user = LoggedInUser())
        Neighbours().ShowUserName(user->GetName());
    Neighbours().LoadCurrencies();
}

// ---- login

void TZentavoDatabase::Login(int16_t command)
{
    (void)command;
    // Takes local copies and wipes the shared credentials before trying to log in. They are filled
    // again only on success, so a failed login leaves nothing behind in either place. strnlen
    // bounds the read for a field filled to its end without a terminator.
    LoginCredentials& credentials = TheLoginCredentials();
    std::string name(credentials.name.data(), strnlen(credentials.name.data(), credentials.name.size()));
    std::string password(credentials.password.data(),
                         strnlen(credentials.password.data(), credentials.password.size()));
    WipeLoginCredentials();
    try {
        LoginUser(name, password, GetPasswordService());
    } catch (...) {
        WipeStr255(name);
        WipeStr255(password);
        throw;
    }
    // memcpy adds no terminator, so the earlier wipe matters: without it the tail of a longer old
    // text would follow a shorter new one.
    std::memcpy(credentials.name.data(), name.data(), std::min(name.size(), kUserNameLength));
    std::memcpy(credentials.password.data(), password.data(), std::min<size_t>(password.size(), 255));
    WipeStr255(name);
    WipeStr255(password);

    // Stays null when there is no application; the loading and recalculating steps are then called
    // with a null indicator.
    TIndicatorEvtHandler* indicator = nullptr;
    if (TApplication* application = TheApplication()) {
        indicator = new TIndicatorEvtHandler();
        try {
            indicator->InitIndicator(application, false, 5);
        } catch (...) {
            indicator->Free();
            throw;
        }
    }
    try {
        if (indicator != nullptr) {
            indicator->SetMessage("", false);
            indicator->ShowProgressWindow();
        }
        Neighbours().LoadMessengers(indicator);
        Neighbours().RecalcEntries(*this, indicator);
        Neighbours().RecalcBalances(*this, indicator);
        OpenMainWindow();
        FinishOpen();
    } catch (...) {
        if (indicator != nullptr)
            indicator->Free();
        throw;
    }
    if (indicator != nullptr) {
        indicator->CloseProgressWindow();
        indicator->Free();
    }
    // A database without records in file 21 imports at once; the question is asked only when there
    // are some.
    if (RecordCount(21) == 0 || Neighbours().AskBankCodeUpdate(*this))
        Neighbours().ImportBankCodes(*this);
    if (!Neighbours().IsOptionKeyDown())
        Neighbours().ReopenSavedWindows();
    RememberDatabase();
    Neighbours().CheckOwnAccounts();
    // Runs last, when the windows are open and the database has been remembered.
    if (gDatabaseOpenedHook != nullptr)
        gDatabaseOpenedHook();
}

// ---- close

void TZentavoDatabase::SaveOpenWindowsAhead()
{
    // The flag is set even when the Option key suppressed the saving, so the decision taken here
    // stands and CloseDatabase doesn't ask for the key again.
    if (!IsOpen() || fOpenWindowsSaved)
        return;
    if (!Neighbours().IsOptionKeyDown())
        Neighbours().SaveOpenWindows();
    fOpenWindowsSaved = true;
}

void TZentavoDatabase::CloseDatabase()
{
    Neighbours().CloseRetrievalDocument();
    if (IsOpen()) {
        // Both steps come before the base class closes the database, and are skipped when it isn't
        // open.
        if (!fOpenWindowsSaved && !Neighbours().IsOptionKeyDown())
            Neighbours().SaveOpenWindows();
        Neighbours().WriteMemoItem(*this);
    }
    // Cleared for the next database opened with this object, whose windows would otherwise not be
    // saved.
    fOpenWindowsSaved = false;
    TCTreeDatabase::CloseDatabase();
    // The windows saved their places, and the lists their layouts, as they
    // closed.
    SetDatabaseForWindowPositions(nullptr);
    SetDatabaseForListLayouts(nullptr);
    SetCurrentUserIDSource(nullptr);
    Neighbours().ReleaseStandardVordrucke();
    Neighbours().ReleaseCurrencies();
    // The logged-in user's own use goes first, so that no reference to it
    // outlives the register.
    SetLoggedInUser(nullptr);
    if (gUsedEntities != nullptr) {
        for (TSortedList* list : {static_cast<TSortedList*>(gUsedEntities),
                                  static_cast<TSortedList*>(gUsedEntities->fNewRecords)}) {
            // Takes the first entity again and again until the list is empty, so an entity with
            // several uses is released several times. This ends only because releasing the last
            // use removes the entity from its list.
            while (list != nullptr && list->GetSize() > 0)
                static_cast<TEntity*>(list->At(1))->Release();
        }
    }
    Neighbours().SetBankDataVersionText("");
    WipeBuffer(fDatabaseKey.data(), fDatabaseKey.size());
}

void TZentavoDatabase::CloseAllWindows()
{
    TCTreeDatabase::CloseAllWindows();
    Neighbours().ResetMessengers();
    if (fMainWindow != nullptr) {
        Neighbours().CloseMainWindow(*this);
        // Cleared so that a second call doesn't close the main window again.
        fMainWindow = nullptr;
    }
    SetLoggedInUser(nullptr);
}

// ---- encryption

int32_t TZentavoDatabase::EncryptData(const void* data, int32_t dataLength, int32_t& length, void* output)
{
    return HBCIKernelMapError(HBCICryptEncrypt(data, dataLength, fDatabaseKey.data(), &length, output));
}

int32_t TZentavoDatabase::DecryptData(const void* data, int32_t dataLength, int32_t& length, void* output)
{
    return HBCIKernelMapError(HBCICryptDecrypt(data, dataLength, fDatabaseKey.data(), &length, output));
}

int32_t TZentavoDatabase::EncryptBlock(const void* data, int32_t dataLength, void* output, int32_t capacity,
                                       int32_t& produced)
{
    // `produced` works in both directions: it goes in as the room in the output buffer and is
    // handed on by pointer to receive the length written. DecryptBlock does the same. Errors come
    // back as mapped codes and aren't raised, so the caller must check them.
    produced = capacity;
    return EncryptData(data, dataLength, produced, output);
}

int32_t TZentavoDatabase::DecryptBlock(const void* data, int32_t dataLength, void* output, int32_t capacity,
                                       int32_t& produced)
{
    produced = capacity;
    return DecryptData(data, dataLength, produced, output);
}
