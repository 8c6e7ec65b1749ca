// The start-up assistant's database pages driven by clicks offscreen: the
// remembered database preselected, moved or missing; the remember flag in
// the preferences; the commands handed to the application (queued ahead of
// everything else, or performed at once); quitting by cancel; and the
// administrator's name and password, whose bytes are found nowhere in the
// database file and in no password copy afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "AssistentWindowTest.h"
#include "UCommand.h"
#include "UUser.h"
#include "UZentavoAssistentDB.h"
#include "UZentavoPreferences.h"
#include "UZentavoXMLReader.h"
#include "resources/ResourceManager.h"

namespace dbassistenttest {

namespace fs = std::filesystem;
using assistenttest::AssistentWindowTest;

// The parameter takes exactly four characters and the terminator, so a shorter id is written with
// its blanks, as in "REM ", or it does not compile.
constexpr uint32_t Id(const char (&code)[5]) { return ui::FourCC(code); }

// What the application's hooks were asked to do. Each test has its own instance, so the counts
// start at zero.
struct Hooks {
    int quits = 0;
    std::vector<int16_t> news;
    int chooses = 0;
};
// The hook lambdas capture nothing and reach the running test's counters through this pointer. It
// must be set for as long as they are installed.
Hooks* gHooks = nullptr;

// Copies of the bytes the secret's witness was shown. They have static storage because the witness
// lambda captures nothing. The list outlives a test, so it is cleared before each case.
std::vector<std::vector<uint8_t>>& WipedSecrets()
{
    static std::vector<std::vector<uint8_t>> seen;
    return seen;
}

// The key of the database's data, which a new password wraps.
class TestKeyHolder : public DatabaseKeyHolder {
public:
    // Hands out a reference into this object, so the holder must stay alive while it is
    // registered.
    const DatabaseKey& CurrentDatabaseKey() override { return fKey; }
    void InstallDatabaseKey(const DatabaseKey& key) override { fKey = key; }
    DatabaseKey fKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

// The assistant frees itself when it closes: the test hears of it.
class WatchedAssistant : public TAssistentHandler {
public:
    void Free() override
    {
        // Set before the base class runs, since the object may be gone afterwards. The flag itself
        // lives in the fixture and can still be read then.
        if (fFreed != nullptr)
            *fFreed = true;
        TAssistentHandler::Free();
    }
    bool* fFreed = nullptr;
};

// Gives each test its own preferences folder, recording hooks and at most one open assistant. A
// test that closes the assistant, or sees it close itself, sets fAssistant to null so that
// TearDown leaves it alone.
class DatabaseAssistent : public AssistentWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base class's, which therefore has to be called by name.
        AssistentWindowTest::SetUpTestSuite();
        InitUZentavoAssistentDB();
    }
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        // The process id keeps test programs running at the same time out of each other's folder.
        fFolder = fs::temp_directory_path() / ("db-assistent-" + std::to_string(getpid()));
        fs::create_directories(fFolder);
        // Set before the preferences are created, so that what they look up through this variable
        // lies in the test's folder and not in the user's.
        setenv("XDG_CONFIG_HOME", fFolder.c_str(), 1);
        fPreferences = new TZentavoPreferences();
        fPreferences->InitZentavoPreferences();
        gZentavoPreferences = fPreferences;
        gHooks = &fHooks;
        ApplicationCommandHooks hooks;
        hooks.quit = [] { ++gHooks->quits; };
        hooks.openNew = [](int16_t command) { gHooks->news.push_back(command); };
        // Answers false and leaves the list untouched, as if no file had been chosen. The count is
        // the only trace of the dialog.
        hooks.chooseDocumentToOpen = [](int16_t, TFSSpecList*&) {
            ++gHooks->chooses;
            return false;
        };
        SetApplicationCommandHooks(hooks);
    }
    void TearDown() override
    {
        // An assistant that has freed itself must not be closed again. This matters when a failed
        // assertion leaves the test before it clears the pointer.
        if (fAssistant != nullptr && !fFreed)
            fAssistant->Close(false);
        fAssistant = nullptr;
        // Commands still queued would otherwise be performed in a later test, against objects that
        // no longer exist.
        DrainQueue();
        // The hooks are replaced before gHooks becomes null, because the lambdas use it unchecked.
        SetApplicationCommandHooks({});
        gQuitting = false;
        gHooks = nullptr;
        gZentavoPreferences = nullptr;
        fPreferences->Free();
        unsetenv("XDG_CONFIG_HOME");
        // With an error code remove_all reports a failure instead of throwing, so clean-up goes on
        // to the base class.
        std::error_code ignored;
        fs::remove_all(fFolder, ignored);
        AssistentWindowTest::TearDown();
    }
    // A failure in here only returns from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. fAssistant is set only once the window is
    // open.
    void StartDB(int16_t first)
    {
        // A test may start several assistants in turn, and the flag may still be true from the one
        // before.
        fFreed = false;
        auto* assistant = new WatchedAssistant();
        assistant->fFreed = &fFreed;
        assistant->InitAssistentHandler(dbpanel::kWindow, first, dbpanel::kFailure);
        try {
            assistant->Open();
        } catch (...) {
            assistant->Free();
            FAIL() << "the assistant does not open: " << CaughtFailure(std::current_exception()).error;
        }
        fAssistant = assistant;
    }
    TView* DBItem(uint32_t id) { return fAssistant->fDialogView->FindSubView(id); }
    int16_t DBCurrent() { return fAssistant->fCurrentPanel != nullptr ? fAssistant->fCurrentPanel->fPanelID : -1; }
    // Sends a real mouse click to the middle of the Qt widget. The control must be shown and
    // enabled, as a disabled widget would ignore the click and the test would fail somewhere less
    // telling.
    void DBClick(uint32_t id)
    {
        auto* button = dynamic_cast<TCtlMgr*>(DBItem(id));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown() && button->IsViewEnabled());
        auto* widget = static_cast<QWidget*>(ui::ControlWidget(button->fControl));
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
    }
    // Selects a radio button without the mouse: its whole group is switched off, the wanted one
    // on, and the superview is then sent the event with the button as its sender.
    void DBChoose(uint32_t id)
    {
        auto* radio = dynamic_cast<TRadio*>(DBItem(id));
        ASSERT_NE(radio, nullptr);
        radio->fSuperView->EachSubView(
            [](TView* sibling, void*) {
                if (auto* other = dynamic_cast<TRadio*>(sibling))
                    other->SetState(false, true);
            },
            nullptr);
        radio->SetState(true, true);
        radio->fSuperView->DoEvent(radio, 12);
    }
    // Also false when the id is not found or is not a radio button.
    bool RadioOn(uint32_t id)
    {
        auto* radio = dynamic_cast<TRadio*>(DBItem(id));
        return radio != nullptr && radio->IsOn();
    }
    // The next queued command of the application, taken out; nil when none.
    TCommand* NextQueued() { return dynamic_cast<TApplication*>(gApplication)->GetNextQueuedCommand(); }
    // Frees the commands without performing them; a command taken from the queue belongs to
    // whoever took it.
    void DrainQueue()
    {
        while (TCommand* command = NextQueued())
            command->Free();
    }
    // Changes the preferences object only and creates no file. The path comes back as it was
    // given.
    std::string Remember(const std::string& path)
    {
        files::FSSpec spec{};
        files::MakeFSSpec(path, spec);
        fPreferences->SetLastDatabase(spec);
        return path;
    }

    fs::path fFolder;
    TZentavoPreferences* fPreferences = nullptr;
    TAssistentHandler* fAssistant = nullptr;
    bool fFreed = false;
    Hooks fHooks;
};

TEST_F(DatabaseAssistent, TheRememberedDatabaseIsPreselectedWhileItsFileIsThere)
{
    const std::string path = (fFolder / "Haushalt 2026.zdb").string();
    // The unnamed stream is closed at the end of this statement, so the file is on disk before the
    // page looks for it.
    std::ofstream(path) << "x";
    Remember(path);
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    EXPECT_TRUE(RadioOn(Id("REM ")));
    std::string name;
    dynamic_cast<TStaticText*>(DBItem(Id("sNAM")))->GetText(name);
    // The name as the database's window shows it (an extension the system
    // knows is left out).
    EXPECT_EQ(name.rfind("Haushalt 2026", 0), 0u) << name;
    fAssistant->Close(false);
    fAssistant = nullptr;

    // Moved away: another database is to be chosen.
    fs::rename(path, fFolder / "elsewhere.zdb");
    // The preferences still hold the old path. The choice falls to "OLD " here, unlike with no
    // remembered database at all, where it is "NEW ".
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    EXPECT_TRUE(RadioOn(Id("OLD ")));
    EXPECT_FALSE(RadioOn(Id("REM ")));
}

TEST_F(DatabaseAssistent, WithoutARememberedDatabaseANewOneIsPreselected)
{
    ASSERT_EQ(fPreferences->fLastDatabase, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    EXPECT_TRUE(RadioOn(Id("NEW ")));
    EXPECT_FALSE(DBItem(Id("REM "))->IsViewEnabled());
}

TEST_F(DatabaseAssistent, TheRememberBoxIsStoredInThePreferences)
{
    // Both directions are tried. For false the preference starts as true, the box opens checked,
    // one click clears it and false must be stored.
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        fPreferences->SetRememberLastDatabase(!flag);
        ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
        auto* box = dynamic_cast<TCheckBox*>(DBItem(Id("cREM")));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->IsChecked(), !flag);
        DBClick(Id("cREM"));
        // This choice leads to another page, so the assistant stays open for the checks that
        // follow.
        DBChoose(Id("OLDV"));
        DBClick(kAssistentNext);
        EXPECT_EQ(DBCurrent(), dbpanel::kOldVersion) << "an older version's database leads to its page";
        EXPECT_EQ(fPreferences->fRememberLastDatabase, flag);
        // A second object reads the stored preferences anew, which shows that the value left the
        // first one's memory.
        auto* reread = new TZentavoPreferences();
        reread->InitZentavoPreferences();
        // The default is the opposite of the expected value, so a missing entry fails the test
        // too.
        EXPECT_EQ(reread->GetBoolean(kPrefRememberLastDatabase, !flag), flag);
        reread->Free();
        fAssistant->Close(false);
        fAssistant = nullptr;
        DrainQueue();
    }
}

TEST_F(DatabaseAssistent, OpeningIsQueuedAheadOfEverythingAndClosesTheAssistant)
{
    // The page's work queues the command with the highest priority.
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    DBChoose(Id("OLD "));
    // Called directly instead of clicking Next, so the command stays in the queue and can be
    // examined.
    EXPECT_EQ(fAssistant->fCurrentPanel->DoPanelAction(true), 0);
    auto* open = dynamic_cast<TOldDocCommand*>(NextQueued());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->fCommandNumber, kDBOpenCommand);
    EXPECT_EQ(open->fPriority, 127);
    open->Free();
    EXPECT_EQ(fHooks.chooses, 0) << "queued, not run on the page";
    EXPECT_EQ(fAssistant->fCurrentPanel->GetTargetPanelID(kAssistentNext), -1) << "no page follows";
    fAssistant->Close(false);
    fAssistant = nullptr;

    // Clicked: the assistant closes and the open dialog follows.
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    DBChoose(Id("OLD "));
    DBClick(kAssistentNext);
    // The click only queues the work; the closing and the open dialog are checked after the queue
    // has run.
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_TRUE(fFreed);
    EXPECT_EQ(fHooks.chooses, 1);
    fAssistant = nullptr;

    // Previous asks for nothing.
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kOpenOld));
    DBClick(kAssistentBack);
    EXPECT_EQ(DBCurrent(), dbpanel::kChoose);
    EXPECT_EQ(NextQueued(), nullptr);
    // Still the one call from the click above.
    EXPECT_EQ(fHooks.chooses, 1);
}

TEST_F(DatabaseAssistent, TheRememberedFileIsOpenedAndAMissingOneFails)
{
    const std::string path = (fFolder / "Verein.zdb").string();
    std::ofstream(path) << "x";
    Remember(path);
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    ASSERT_TRUE(RadioOn(Id("REM ")));
    DBClick(kAssistentNext);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_TRUE(fFreed) << "the open event is on its way, the assistant closed";
    fAssistant = nullptr;
    DrainQueue();

    // Gone between the page's start and Next: the failure page.
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kChoose));
    ASSERT_TRUE(RadioOn(Id("REM ")));
    // Removed after the page has preselected it, so only the check made on Next can notice.
    fs::remove(path);
    DBClick(kAssistentNext);
    EXPECT_EQ(DBCurrent(), dbpanel::kFailure);
}

TEST_F(DatabaseAssistent, ANewDatabaseIsMadeAtOnceAnImportIsQueued)
{
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kNew));
    EXPECT_FALSE(DBItem(Id("sIMP"))->IsShown());
    DBChoose(Id("IMP "));
    EXPECT_TRUE(DBItem(Id("sIMP"))->IsShown());
    EXPECT_TRUE(DBItem(Id("sNEW"))->IsShown());
    DBChoose(Id("OLDV"));
    EXPECT_FALSE(DBItem(Id("sIMP"))->IsShown());
    EXPECT_FALSE(DBItem(Id("sNEW"))->IsShown());
    DBChoose(Id("NEW "));
    DBClick(kAssistentNext);
    // Nothing has performed the queue yet, so the command can only have come from the page itself.
    EXPECT_EQ(fHooks.news, std::vector<int16_t>{kDBNewCommand}) << "made inside the page's work";
    EXPECT_EQ(DBCurrent(), dbpanel::kVerwalter);
    fAssistant->Close(false);
    fAssistant = nullptr;
    DrainQueue();

    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kNew));
    DBChoose(Id("IMP "));
    EXPECT_EQ(fAssistant->fCurrentPanel->DoPanelAction(true), 0);
    TCommand* command = NextQueued();
    auto* import = dynamic_cast<TXMLDBImportCommand*>(command);
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->fNewDatabase);
    import->Free();
    // Still the single entry from the first half: the import made no new database on the page.
    EXPECT_EQ(fHooks.news.size(), 1u);
}

TEST_F(DatabaseAssistent, CancellingTheQuitPageQuitsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kQuit));
    fAssistant->fCurrentPanel->WillCancel();
    TCommand* command = NextQueued();
    auto* quit = dynamic_cast<TQuitCommand*>(command);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->fCommandNumber, kDBQuitCommand);
    EXPECT_EQ(quit->fPriority, 127);
    // This first command is taken out and freed unperformed, so the one quit counted below comes
    // from the click alone.
    quit->Free();
    // Clicked: the program quits once the click is over.
    DBClick(kAssistentCancel);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_EQ(fHooks.quits, 1);
    EXPECT_TRUE(fFreed);
    fAssistant = nullptr;
}

TEST_F(DatabaseAssistent, TheAdministratorPageStoresNameAndDigestAndWipesEveryCopy)
{
    auto* user = new TUser();
    user->InitUser(0, nullptr);
    user->PrepareNew();
    // A name that differs from the accepted one, so the later comparison passes only if the page
    // changed it.
    user->SetName("Standard");
    user->Save(nullptr, 0);
    SetLoggedInUser(user);
    TestKeyHolder keys;
    // Registers a local object, so it has to be withdrawn before the test returns.
    SetDatabaseKeyHolder(&keys);
    PanelSecret::SetWitness([](std::span<const uint8_t, 256> bytes) {
        WipedSecrets().emplace_back(bytes.begin(), bytes.end());
    });
    const std::string password = "Qx7-geheim-Wort";
    struct Case {
        const char* what;
        std::string name, first, second;
        int16_t alert; // 0: accepted
    };
    // The refused entries come first because the accepted one closes the assistant. The second row
    // breaks both rules and expects the password alert, so the passwords are checked before the
    // name.
    const Case cases[] = {
        {"different passwords", "Verwalter", password, password + "x", kDBPasswordsAlert},
        {"different passwords, no name", "", password, "anders", kDBPasswordsAlert},
        {"no password", "Verwalter", "", "", kDBPasswordsAlert},
        {"no name", "", password, password, kDBNameAlert},
        {"accepted", "Erika Verwalterin", password, password, 0},
    };
    ASSERT_NO_FATAL_FAILURE(StartDB(dbpanel::kVerwalter));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WipedSecrets().clear();
        dynamic_cast<TStaticText*>(DBItem(Id("NAME")))->SetText(c.name, true);
        dynamic_cast<TStaticText*>(DBItem(Id("PIN1")))->SetText(c.first, true);
        dynamic_cast<TStaticText*>(DBItem(Id("PIN2")))->SetText(c.second, true);
        bridgetest::DialogSteps steps({});
        DBClick(kAssistentNext);
        // Without this an empty list would let the loop below pass unnoticed.
        EXPECT_FALSE(WipedSecrets().empty());
        for (const std::vector<uint8_t>& bytes : WipedSecrets())
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 256) << "a copy kept bytes";
        if (c.alert != 0) {
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            // The alert number is also the index of its text in string list 3310.
            EXPECT_EQ(steps.fAlerts[0], res::GetIndString(3310, c.alert));
            EXPECT_EQ(DBCurrent(), dbpanel::kVerwalter);
        } else {
            EXPECT_TRUE(steps.fAlerts.empty());
        }
    }
    PanelSecret::SetWitness(nullptr);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    // The page is asked for only while the assistant exists; after Free the pointer is no longer
    // valid.
    EXPECT_TRUE(fFreed) << "the last page: the assistant closed; on " << (fFreed ? -1 : DBCurrent());
    fAssistant = nullptr;
    EXPECT_EQ(user->GetName(), "Erika Verwalterin");
    PasswordDigest expected{};
    ASSERT_EQ(HashUserPassword(password, expected), 0);
    EXPECT_EQ(user->fDigest, expected);
    EXPECT_FALSE(user->fNoPassword);
    // The store's file and its write-ahead log, whichever holds the record.
    std::string bytes;
    for (const std::string& file : {fDatabase->Path(), fDatabase->Path() + "-wal"}) {
        // A log file that does not exist simply adds no bytes.
        std::ifstream in(file, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes.find(password), std::string::npos) << "the password is in the database file";
    // Also shows that the bytes searched do contain the record; without it, not finding the
    // password would prove nothing.
    EXPECT_NE(bytes.find("Erika Verwalterin"), std::string::npos) << "the name is stored";
    SetLoggedInUser(nullptr);
    SetDatabaseKeyHolder(nullptr);
}

} // namespace dbassistenttest
