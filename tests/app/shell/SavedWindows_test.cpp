// The windows a user had open, back at the next login, over a database
// with the application's schema and windows on Qt offscreen; and the
// shipped bank-code directory imported into new databases and offered to
// opened ones by its edition, the count of banks checked against the
// Bundesbank's own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ShellTestDatabase.h"
#include "UBankCodeData.h"
#include "UBankImport.h"
#include "UDatabaseApplication.h"
#include "UEvtHandler.h"
#include "USavedWindows.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceFileFormat.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace saved_windows_test {

namespace fs = std::filesystem;

constexpr uint32_t kEntryEditorCode = 0x4B454454; // 'KEDT', a window that is not kept

// A window of the test: shown, with an account book's list view when it
// has one.
class TSavedTestWindow : public TWindow {
public:
    // The test windows count as shown whatever the real window on the screen does, since nothing
    // links this object to the one made in OpenWindows but the map entry.
    bool IsShown() override { return true; }
    TView* FindSubView(uint32_t identifier) override
    {
        // Null both for other identifiers and for an account book without a list. The second is
        // the window with id 0, which comes back as "Kontobuch 0".
        return identifier == kKontobuchListViewCode ? fList : nullptr;
    }
    TView* fList = nullptr;
    // Read back by ShownSichtID. For an account book OpenWindows copies the id into the list view
    // as well, because ShownEigenkontoID is handed the list and not the window.
    int32_t fShown = 0; // the view's or account's id
};

class TSavedTestListView : public TView {
public:
    int32_t fAccount = 0;
};

// The current user is the logged-in one; the windows are the test's.
class TSavedTestApplication : public TDatabaseApplication {
public:
    int32_t GetCurrentUserID() override { return LoggedInUserID(); }
    TView* GetWindowObject(ui::WindowRef window) override
    {
        const auto found = fWindows.find(window);
        // A window that OpenWindows did not enter in the map has no object, and the caller gets
        // null.
        return found != fWindows.end() ? found->second : nullptr;
    }
    // Holds plain pointers: OpenWindows fills the map, and CloseWindows frees the objects and
    // their lists.
    std::map<ui::WindowRef, TWindow*> fWindows;
};

// Turns each opening into a text the tests can compare: the list windows by their four-letter
// code, the two windows with a parameter by name and number. The Shown methods work the other way
// and give the id that goes into a record.
class RecordingOpeners : public SavedWindowOpeners {
public:
    void OpenSichtByID(int32_t id) override { opened.push_back("Sicht " + std::to_string(id)); }
    void OpenKontobuch(int32_t id) override { opened.push_back("Kontobuch " + std::to_string(id)); }
    void ShowBankList() override { opened.push_back("BLST"); }
    void ShowEigenkontoList() override { opened.push_back("ELST"); }
    void ShowFremdkontoList() override { opened.push_back("FLST"); }
    void ShowSichtList() override { opened.push_back("SLST"); }
    void ShowUserList() override { opened.push_back("ULST"); }
    void ShowVorlageList() override { opened.push_back("WKVL"); }
    void ShowKategorieList() override { opened.push_back("KLST"); }
    // The cast holds because the windows described in these tests are all TSavedTestWindow; a
    // window of another class would be misread here. The same goes for the list view below.
    int32_t ShownSichtID(TWindow& window) override { return static_cast<TSavedTestWindow&>(window).fShown; }
    int32_t ShownEigenkontoID(TView& list) override { return static_cast<TSavedTestListView&>(list).fAccount; }
    std::vector<std::string> opened;
};

// The database's login and close reach the saved windows and the bank
// codes as the program's do; the test application stands in while they
// run (the login's progress needs none).
class ShellNeighbours : public shelltest::RecordingNeighbours {
public:
    void ReopenSavedWindows() override
    {
        calls.push_back("ReopenSavedWindows");
        // The leading :: picks the program's free function. Without it the name would mean this
        // member, which does not fit WithApplication's plain function pointer.
        WithApplication(&::ReopenSavedWindows);
    }
    void SaveOpenWindows() override
    {
        calls.push_back("SaveOpenWindows");
        WithApplication(&::SaveOpenWindows);
    }
    bool IsOptionKeyDown() override { return option; }
    void ImportBankCodes(TZentavoDatabase& database) override
    {
        // The call is noted even when bankCodes is off, so Called tells that the database wanted
        // an import, not that one ran.
        calls.push_back("ImportBankCodes");
        if (bankCodes)
            database.ImportBankCodes();
    }
    bool AskBankCodeUpdate(TZentavoDatabase& database) override
    {
        // With bankCodes off the database is not consulted and the answer is no.
        return bankCodes && database.AskBankCodeUpdate();
    }

    void WithApplication(void (*run)())
    {
        // The global application is swapped just for the length of the call and put back
        // afterwards, so code outside the two window functions sees the application it had before.
        TEvtHandler* saved = gApplication;
        gApplication = application;
        run();
        gApplication = saved;
    }
    // Not owned; the fixture points it at its own member before the neighbours are installed.
    TSavedTestApplication* application = nullptr;
    bool option = false;
    // Off for the saved-window tests, which need no banks; the BankCodes fixture turns it on.
    bool bankCodes = false;
};

// The database is inherited while fShell and fApplication are members here, so by C++ rules they
// are destroyed before it. The fixtures below therefore reset fDatabase in TearDown, while its
// neighbours can still be called.
class ShellWithNeighbours : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        fShell.application = &fApplication;
        SetZentavoDatabaseNeighbours(&fShell);
    }
    ShellNeighbours fShell;
    TSavedTestApplication fApplication;
};

class SavedWindows : public ShellWithNeighbours {
protected:
    void SetUp() override
    {
        ShellWithNeighbours::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt picks its platform when its application object is built, so the variable is set
        // before the event core starts. The 0 in setenv keeps a value already given from outside.
        ui::InitEventCore();
        SetSavedWindowOpeners(&fOpeners);
    }
    void TearDown() override
    {
        // Closing the database saves the open windows, which reads the window map and asks the
        // openers. Both must still be in place, so this comes before the next two steps.
        fDatabase.reset();
        CloseWindows();
        SetSavedWindowOpeners(nullptr);
        ShellWithNeighbours::TearDown();
    }

    struct Shown {
        uint32_t code;
        int32_t id;
    };
    // Replaces the open windows by windows of these codes.
    void OpenWindows(const std::vector<Shown>& windows)
    {
        CloseWindows();
        for (const Shown& shown : windows) {
            ui::WindowRef ref = nullptr;
            // A failed ASSERT leaves this helper but not the calling test, which would go on with
            // fewer windows.
            ASSERT_EQ(ui::CreateNewWindow(6, 0, cg::Rect{{20, 20}, {80, 60}}, ref), ui::noErr);
            ui::ShowWindow(ref);
            auto* window = new TSavedTestWindow();
            window->fIdentifier = shown.code;
            window->fShown = shown.id;
            // An account book with id 0 stays without a list, to cover the window that shows no
            // account.
            if (shown.code == kKontobuchWindowCode && shown.id != 0) {
                auto* list = new TSavedTestListView();
                list->fAccount = shown.id;
                window->fList = list;
            }
            fApplication.fWindows[ref] = window;
        }
    }
    void CloseWindows()
    {
        for (auto& [ref, window] : fApplication.fWindows) {
            // The list goes first, as it is reached through the window; the cast is needed because
            // the map knows the windows by their base class. The map is cleared after the loop,
            // when its pointers are all stale.
            delete static_cast<TSavedTestWindow*>(window)->fList;
            delete window;
            ui::DisposeWindow(ref);
        }
        fApplication.fWindows.clear();
    }
    // The windows opened at the login of the user, in order of their codes.
    std::vector<std::string> LogIn(const std::string& name, const std::string& password, bool option = false)
    {
        // Cleared before the login, so that the result holds nothing from an earlier one.
        fOpeners.opened.clear();
        fShell.calls.clear();
        fShell.option = option;
        // The logins in these tests that should succeed expect -1 as their error value.
        EXPECT_EQ(Reopen(name, password).error, -1) << name;
        fShell.option = false;
        std::vector<std::string> opened = fOpeners.opened;
        // Sorted so that the tests do not depend on the order in which the records are read.
        // Comparison is by bytes: "ELST" comes before "Kontobuch 0", and that before "Sicht 7".
        std::sort(opened.begin(), opened.end());
        return opened;
    }
    void Close(bool option = false)
    {
        fShell.option = option;
        // The save happens inside this reset, so the Option state has to be set around it. The
        // test windows stay open; a test that wants them gone calls CloseWindows itself.
        fDatabase.reset();
        fShell.option = false;
    }

    RecordingOpeners fOpeners;
};

// One database goes through a chain of logins, and each expectation rests on what the closes
// before it wrote. Inserting or moving a Close changes the later results.
TEST_F(SavedWindows, EachUserGetsTheirOwnWindowsBackAndOptionSkipsOrKeepsThem)
{
    Create("Haushalt.zdb");
    AddUser("Anna", "anna-kennwort", kUserKindUser);
    AddUser("Bert", "bert-kennwort", kUserKindUser);
    Close();

    EXPECT_TRUE(LogIn("Anna", "anna-kennwort").empty());
    OpenWindows({{kBankListWindowCode, 0}, {kKontobuchWindowCode, 42}, {kEntryEditorCode, 9}});
    Close();
    // Anna's windows are still in the map during this login, but OpenWindows replaces them before
    // Bert's close, so they do not end up in his records.
    EXPECT_TRUE(LogIn("Bert", "bert-kennwort").empty());
    OpenWindows({{kEigenkontoListWindowCode, 0}, {kSichtWindowCode, 7}, {kKontobuchWindowCode, 0}});
    Close();
    CloseWindows();

    EXPECT_EQ(LogIn("Anna", "anna-kennwort"), (std::vector<std::string>{"BLST", "Kontobuch 42"}))
        << "the entry editor is not kept";
    // Closing with Option keeps the records of the close before.
    OpenWindows({{kKategorieListWindowCode, 0}});
    Close(true);
    CloseWindows();
    EXPECT_EQ(LogIn("Anna", "anna-kennwort"), (std::vector<std::string>{"BLST", "Kontobuch 42"}));
    Close();
    // Opening with Option opens none, and the next close writes anew.
    EXPECT_TRUE(LogIn("Anna", "anna-kennwort", true).empty());
    // The close before this login had no windows open, so an empty list alone would say little.
    // The missing call shows that Option skipped the reopening.
    EXPECT_FALSE(fShell.Called("ReopenSavedWindows"));
    OpenWindows({{kUserListWindowCode, 0}});
    Close();
    CloseWindows();
    EXPECT_EQ(LogIn("Anna", "anna-kennwort"), std::vector<std::string>{"ULST"});
    Close();

    // Bert's records have outlasted Anna's closes in between, the one that wrote anew included.
    EXPECT_EQ(LogIn("Bert", "bert-kennwort"), (std::vector<std::string>{"ELST", "Kontobuch 0", "Sicht 7"}));
}

// Runs each code both ways without a database: a hand-made record is opened, then a window with
// the same content is described and must give the same bytes.
TEST_F(SavedWindows, EveryCodeOpensItsWindowAndUnknownOnesNothing)
{
    const struct {
        uint32_t code;
        int32_t parameter;
        const char* opened;
    } cases[] = {
        {kSichtWindowCode, 12, "Sicht 12"},   {kKontobuchWindowCode, 5, "Kontobuch 5"},
        {kBankListWindowCode, 0, "BLST"},     {kEigenkontoListWindowCode, 0, "ELST"},
        {kFremdkontoListWindowCode, 0, "FLST"}, {kSichtListWindowCode, 0, "SLST"},
        {kUserListWindowCode, 0, "ULST"},     {kVorlageListWindowCode, 0, "WKVL"},
        {kKategorieListWindowCode, 0, "KLST"}, {kEntryEditorCode, 3, nullptr},
        {0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened != nullptr ? c.opened : "none");
        uint8_t record[kSavedWindowRecordLength] = {};
        // The code lies at bytes 6 to 9 and the parameter at 10 to 13, both in the machine's byte
        // order. memcpy is used because offset 6 is not aligned for a 32-bit value.
        std::memcpy(record + 6, &c.code, 4);
        std::memcpy(record + 10, &c.parameter, 4);
        fOpeners.opened.clear();
        ReopenSavedWindow(record);
        EXPECT_EQ(fOpeners.opened, c.opened != nullptr ? std::vector<std::string>{c.opened} : std::vector<std::string>{});

        // Described again, a kept window gives the same record.
        TSavedTestWindow window;
        window.fIdentifier = c.code;
        // Each kind of window gives its parameter from its own source: a Sicht from fShown, an
        // account book from its list. The list windows have parameter 0.
        window.fShown = c.code == kSichtWindowCode ? c.parameter : 0;
        TSavedTestListView list;
        list.fAccount = c.parameter;
        window.fList = c.code == kKontobuchWindowCode ? &list : nullptr;
        uint8_t described[kSavedWindowRecordLength] = {};
        const bool kept = DescribeOpenWindow(window, described);
        // The entry editor and code 0 must be turned down here too. For kept windows the whole
        // record is compared, so the six leading bytes must stay zero as well.
        EXPECT_EQ(kept, c.opened != nullptr);
        if (kept)
            EXPECT_EQ(std::memcmp(described, record, sizeof record), 0);
    }
}

// Without openers no record opens anything, and a window whose content
// only they can tell is not kept; the lists are.
TEST_F(SavedWindows, WithoutOpenersNothingOpensAndOnlyListsAreKept)
{
    // Installing returns the openers that were there before, here those from SetUp.
    ASSERT_EQ(SetSavedWindowOpeners(nullptr), &fOpeners);
    EXPECT_EQ(InstalledSavedWindowOpeners(), nullptr);
    for (const uint32_t code : {kSichtWindowCode, kKontobuchWindowCode, kBankListWindowCode}) {
        SCOPED_TRACE(code);
        uint8_t record[kSavedWindowRecordLength] = {};
        std::memcpy(record + 6, &code, 4);
        ReopenSavedWindow(record);
        TSavedTestWindow window;
        window.fIdentifier = code;
        EXPECT_EQ(DescribeOpenWindow(window, record), code == kBankListWindowCode);
    }
    EXPECT_TRUE(fOpeners.opened.empty());
    SetSavedWindowOpeners(&fOpeners);
}

// ---------------------------------------------------------------- bank codes

#ifdef ZENTAVO_BANK_DIRECTORY_FILE

std::vector<int16_t> gAlerts;
// In the edition cases below 1 accepts the import and 2 puts it off. Starting from 2 means that an
// unexpected question does not lead to an import.
int16_t gAnswer = 2;

// The alert hook is a plain function pointer and can carry no state, hence the two globals, which
// SetUp resets for each test.
int16_t AnswerAlert(int16_t id)
{
    gAlerts.push_back(id);
    return gAnswer;
}

// The main offices of the Bundesbank's file, counted by awk: the mark at
// column 9 is 1.
std::optional<int32_t> MainOfficesByAwk(const std::string& file)
{
    // awk counts columns from 1, so this is the ninth character of a line. If awk cannot read the
    // file, wc still prints 0, and the result is then 0 and not empty.
    FILE* pipe = ::popen(("awk 'substr($0, 9, 1) == \"1\"' '" + file + "' | wc -l").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    int32_t count = -1;
    const int read = std::fscanf(pipe, "%d", &count);
    ::pclose(pipe);
    return read == 1 ? std::optional<int32_t>(count) : std::nullopt;
}

// Each test works on its own copy of the directory in a temporary folder, so it can write, replace
// or remove the version file beside it without touching the shipped data.
class BankCodes : public ShellWithNeighbours {
protected:
    void SetUp() override
    {
        ShellWithNeighbours::SetUp();
        fData = fFolder.File("data");
        fs::create_directories(fData);
        fs::copy_file(ZENTAVO_BANK_DIRECTORY_FILE, fData + "/Bankleitzahlen");
        SetBankCodeDataFolder(fData);
        SetBankCodeAlertProc(&AnswerAlert);
        fShell.bankCodes = true;
        gAlerts.clear();
        gAnswer = 2;
    }
    void TearDown() override
    {
        // The database is closed while the alert hook and the data folder are still set.
        fDatabase.reset();
        SetBankCodeAlertProc(nullptr);
        SetBankCodeDataFolder("");
        ShellWithNeighbours::TearDown();
    }
    // The shipped edition: its number and text.
    void ShipEdition(int32_t number, const std::string& text)
    {
        // The number fills the first four bytes, highest first: 20230904 is 01 34 B2 F8. Two zero
        // bytes follow, then the text twice, each time after a length byte, so it may have at most
        // 255 bytes. "04.09.2023" gives 28 bytes in all.
        std::vector<uint8_t> data = {uint8_t(uint32_t(number) >> 24), uint8_t(number >> 16), uint8_t(number >> 8),
                                     uint8_t(number), 0, 0, uint8_t(text.size())};
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(uint8_t(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        const res::ResourceEntry entry{res::MakeResType("vers"), 1, std::nullopt, data};
        const auto image = res::WriteResourceImage(std::span<const res::ResourceEntry>(&entry, 1), nullptr);
        ASSERT_TRUE(image);
        // Replaces the edition written before. The stream is a temporary, closed at the end of
        // this statement, so the file is complete when the database is next opened.
        std::ofstream(fData + "/Bankleitzahlen.version", std::ios::binary)
            .write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
    }
    int32_t Banks() { return fDatabase->RecordCount(21); }
    void Close() { fDatabase.reset(); }

    std::string fData;
};

TEST_F(BankCodes, ANewDatabaseImportsTheShippedDirectoryWithoutAsking)
{
    // The edition must lie in the folder before Create, which does the import.
    ShipEdition(20230904, "04.09.2023");
    Create("Haushalt.zdb");
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20230904u);
    // A rough floor that holds even where the published file is absent and the exact count below
    // is skipped.
    ASSERT_GT(Banks(), 1000);

    const std::string published = std::string(ZENTAVO_SHARED_DATA_DIR) + "/bundesbank/BLZ2.txt";
    if (!fs::exists(published))
        GTEST_SKIP() << "the Bundesbank's file is not here: " << published;
    const std::optional<int32_t> mainOffices = MainOfficesByAwk(published);
    ASSERT_TRUE(mainOffices);
    EXPECT_EQ(Banks(), *mainOffices) << "one bank per main office of that edition";
}

TEST_F(BankCodes, AnOpenedDatabaseIsAskedOnlyForANewerEdition)
{
    ShipEdition(20230904, "04.09.2023");
    Create("Haushalt.zdb");
    Close();
    struct Case {
        const char* name;
        int32_t edition;
        int16_t answer;
        std::vector<int16_t> alerts;
        bool imported;
    };
    // The cases build on each other in this order. Putting off 20231204 does not record it, so the
    // next case is asked again; accepting it does, so the last one is silent. The silent cases
    // carry answer 1, so a wrong question would show up as an import.
    const Case cases[] = {
        {"the same edition", 20230904, 1, {}, false},
        {"an older edition", 20230601, 1, {}, false},
        {"a newer edition, not now", 20231204, 2, {2058}, false},
        {"a newer edition, imported", 20231204, 1, {2058}, true},
        {"that edition again", 20231204, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShipEdition(c.edition, "Stand " + std::to_string(c.edition));
        gAlerts.clear();
        gAnswer = c.answer;
        fShell.calls.clear();
        ASSERT_EQ(Reopen(DefaultUserName(), DefaultPassword()).error, -1);
        EXPECT_EQ(gAlerts, c.alerts);
        EXPECT_EQ(fShell.Called("ImportBankCodes"), c.imported);
        // The edition's text is passed on at each login, even for an older edition that is not
        // offered.
        EXPECT_TRUE(fShell.Called("BankDataVersion 'Stand " + std::to_string(c.edition) + "'"));
        Close();
    }
    // Without the version file nothing is asked.
    fs::remove(fData + "/Bankleitzahlen.version");
    gAlerts.clear();
    fShell.calls.clear();
    ASSERT_EQ(Reopen(DefaultUserName(), DefaultPassword()).error, -1);
    EXPECT_EQ(fDatabase->GetBankCodeVersion(), nullptr);
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_FALSE(fShell.Called("ImportBankCodes"));
}

TEST_F(BankCodes, ADatabaseWithoutBanksImportsAfterTheLoginWithoutAsking)
{
    ShipEdition(20230904, "04.09.2023");
    // Points to a folder that does not exist, so the new database starts without banks and gives
    // one alert.
    SetBankCodeDataFolder(fFolder.File("nowhere"));
    Create("Haushalt.zdb");
    EXPECT_EQ(gAlerts, std::vector<int16_t>{kNoBankCodeFileAlert}) << "the directory is missing";
    EXPECT_EQ(Banks(), 0);
    EXPECT_EQ(fDatabase->GetBankCodeVersion(), nullptr);
    EXPECT_FALSE(fDatabase->AskBankCodeUpdate());
    Close();

    SetBankCodeDataFolder(fData);
    gAlerts.clear();
    ASSERT_EQ(Reopen(DefaultUserName(), DefaultPassword()).error, -1);
    // gAnswer is still 2, so the banks counted next did not come from an accepted question.
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_GT(Banks(), 1000);
    EXPECT_EQ(ImportedBankDirectoryVersion(), 20230904u);
}

#endif

} // namespace saved_windows_test
