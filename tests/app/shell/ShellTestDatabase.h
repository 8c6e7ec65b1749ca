// The program's database object on temporary files: the application's
// resources on the chain, the entity unit and the kernel's entries
// started, the installation's constants and the password store in a
// temporary folder, and neighbours that record what the database asks of
// the rest of the shell.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "../../model/store/StoreTestSchema.h"
#include "HBCICryptEntries.h"
#include "HBCICryptSettings.h"
#include "KernelEntry.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UMapPopup.h"
#include "UToolboxUtilities.h"
#include "UUser.h"
#include "UZentavoDatabase.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "security/PasswordStore.h"

namespace shelltest {

inline int16_t AppResourceFile()
{
    static const int16_t refNum = [] {
        const int16_t opened = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        entitytest::StartEntityUnit();
        // Maps are read in host order, as after the program's start.
        InitUMapPopup();
        return opened;
    }();
    return refNum;
}

// Everything the database asked of its neighbours, in order.
class RecordingNeighbours : public ZentavoDatabaseNeighbours {
public:
    std::vector<std::string> calls;
    int32_t nextView = 100;
    std::map<std::string, int32_t> views; // the saved views by name
    bool accountAssistantOpen = false;

    void ConvertFrom800(TZentavoDatabase& database) override
    {
        calls.push_back("ConvertFrom800");
        database.WriteStoredVersion(0x08028000);
    }
    void ConvertFrom801(TZentavoDatabase& database) override
    {
        calls.push_back("ConvertFrom801");
        database.WriteStoredVersion(0x08028000);
    }
    void RecalcEntries(TZentavoDatabase&, TIndicatorEvtHandler*) override { calls.push_back("RecalcEntries"); }
    void RecalcBalances(TZentavoDatabase&, TIndicatorEvtHandler*) override { calls.push_back("RecalcBalances"); }
    void LoadMessengers(TIndicatorEvtHandler*) override { calls.push_back("LoadMessengers"); }
    void ResetMessengers() override { calls.push_back("ResetMessengers"); }
    int32_t CreateDefaultSicht(int16_t nameID, int16_t kind) override
    {
        calls.push_back("CreateDefaultSicht " + std::to_string(nameID) + " " + std::to_string(kind));
        return nextView++;
    }
    int32_t FindSichtByName(const std::string& name) override
    {
        const auto found = views.find(name);
        return found != views.end() ? found->second : 0;
    }
    TWindow* OpenMainWindow(TZentavoDatabase&) override
    {
        calls.push_back("OpenMainWindow");
        return nullptr;
    }
    void FillPurposeMenu() override { calls.push_back("FillPurposeMenu"); }
    void LoadStandardVordrucke() override { calls.push_back("LoadStandardVordrucke"); }
    void ShowUserName(const std::string& name) override { calls.push_back("ShowUserName " + name); }
    void LoadCurrencies() override { calls.push_back("LoadCurrencies"); }
    void ReleaseCurrencies() override { calls.push_back("ReleaseCurrencies"); }
    void ImportBankCodes(TZentavoDatabase&) override { calls.push_back("ImportBankCodes"); }
    void ReopenSavedWindows() override { calls.push_back("ReopenSavedWindows"); }
    void SaveOpenWindows() override { calls.push_back("SaveOpenWindows"); }
    void WriteMemoItem(TZentavoDatabase&) override { calls.push_back("WriteMemoItem"); }
    void CheckOwnAccounts() override { calls.push_back("CheckOwnAccounts"); }
    bool IsAccountAssistantOpen() override { return accountAssistantOpen; }
    void CloseRetrievalDocument() override { calls.push_back("CloseRetrievalDocument"); }
    void SetBankDataVersionText(const std::string& text) override { calls.push_back("BankDataVersion '" + text + "'"); }
    void ShowAlert(int16_t id) override { calls.push_back("Alert " + std::to_string(id)); }

    bool Called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

class TestDatabase : public TZentavoDatabase {
public:
    int16_t GetProgramResFile() override { return AppResourceFile(); }
};

struct DatabaseFree {
    void operator()(TZentavoDatabase* database) const
    {
        if (database->IsOpen())
            database->CloseDatabase();
        database->Free();
    }
};
using Database = std::unique_ptr<TZentavoDatabase, DatabaseFree>;

// The failure a call raises: error and message, or error -1 when none.
using storetest::FailureOf;

// One installation: its constants, its password store, its databases; on
// top of the fixture `Base`.
template <class Base>
class ShellTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // The database reads its schema from the framework's application
        // file; a fixture file opened by an earlier suite must not stand in
        // for it, whichever suite ran first.
        const int16_t application = AppResourceFile();
        if (GetAppResFile() != application) {
            // Taking the file starts the window system: offscreen unless a
            // suite chose a screen.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            const int16_t previous = res::CurResFile();
            fSavedAppResFile = GetAppResFile();
            res::UseResFile(application);
            ToolboxStartup();
            res::UseResFile(previous);
        }
        SetKernelStarted(true);
        std::filesystem::create_directories(fFolder.File("kernel"));
        std::filesystem::create_directories(fFolder.File("store"));
        HBCICryptSetConfigurationFolder(fFolder.File("kernel"));
        security::SetPasswordStoreFolder(fFolder.File("store"));
        TKeyedStore::RegisterInstance("Zentavo");
        fPreviousNeighbours = SetZentavoDatabaseNeighbours(&fNeighbours);
        SetLoggedInUserFullNameForTesting(std::string("Erika Muster"));
    }
    void TearDown() override
    {
        fDatabase.reset();
        SetLoggedInUser(nullptr);
        SetZentavoDatabaseNeighbours(fPreviousNeighbours);
        TKeyedStore::UnregisterInstance("Zentavo");
        SetLoggedInUserFullNameForTesting(std::nullopt);
        security::SetPasswordStoreFolder("");
        HBCICryptSetConfigurationFolder("");
        SetKernelStarted(false);
        if (fSavedAppResFile != 0) {
            const int16_t previous = res::CurResFile();
            res::UseResFile(fSavedAppResFile);
            ToolboxStartup();
            res::UseResFile(previous);
            fSavedAppResFile = 0;
        }
        Base::TearDown();
    }
    int16_t fSavedAppResFile = 0;

    std::string PathOf(const std::string& name) const { return fFolder.File(name); }

    // Creates (command 10 unless given) or opens the database at `path`.
    Database OpenAt(const std::string& path, bool create, int16_t command = 10, int16_t mode = 3)
    {
        Database database(new TestDatabase());
        database->InitZentavoDatabase(0, 0, fFolder.Path());
        files::FSSpec spec{};
        files::MakeFSSpec(path, spec);
        database->Open(command, spec, mode, create, false, false);
        return database;
    }

    void Create(const std::string& name = "Haushalt.zdb", int16_t command = 10)
    {
        // The engine is one per process: the old database closes first.
        fDatabase.reset();
        fPath = PathOf(name);
        fDatabase = OpenAt(fPath, true, command);
    }

    // Closes the database and opens it again with the credentials given;
    // answers the failure of the opening (error -1 when none).
    TMAException Reopen(const std::string& name, const std::string& password, int16_t mode = 3)
    {
        fDatabase.reset();
        WipeLoginCredentials();
        LoginCredentials& credentials = TheLoginCredentials();
        std::memcpy(credentials.name.data(), name.data(), std::min<size_t>(name.size(), 51));
        std::memcpy(credentials.password.data(), password.data(), std::min<size_t>(password.size(), 255));
        fNeighbours.calls.clear();
        return FailureOf([&] { fDatabase = OpenAt(fPath, false, 10, mode); });
    }

    std::string DefaultPassword()
    {
        std::string password;
        EXPECT_EQ(DefaultUserPassword(password, false), 0);
        return password;
    }

    // A stored user with that name, password and kind.
    int32_t AddUser(const std::string& name, const std::string& password, int16_t kind)
    {
        auto* user = new TUser();
        user->InitUser(0, nullptr);
        user->SetName(name);
        std::string copy = password;
        EXPECT_EQ(user->SetPassword(copy), 0);
        user->fKind = kind;
        user->InsertNew(0);
        const int32_t id = user->GetID();
        user->Release();
        return id;
    }

    testfiles::TempFolder fFolder;
    RecordingNeighbours fNeighbours;
    ZentavoDatabaseNeighbours* fPreviousNeighbours = nullptr;
    Database fDatabase;
    std::string fPath;
};
using ShellTest = ShellTestOn<::testing::Test>;

inline uint32_t ApplicationConstantOf(HBCICryptConstant which)
{
    uint32_t value = 0;
    EXPECT_EQ(HBCICryptGetApplicationConstant(static_cast<int32_t>(which), &value), 0);
    return value;
}

inline std::string Hex(const uint8_t* bytes, size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace shelltest
