// The database object's windows and the database application with a real
// application object (Qt offscreen): the window list and its closing, the
// rebuild's progress window with its cancel button pressed at a chosen
// step, the store-error alert read from the window, the start and quit of
// the database application, and the options of its open and save dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UFileServices.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "UStaticText.h"
#include "files/FileSpecs.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"

// Qt's font set-up keeps what it allocates until the process ends (for every
// test of this program; a program may define the suppressions only once).
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name at run time. Each entry ends with a newline and
    // drops the leaks whose call stack passes through a module matching the text after "leak:".
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

constexpr uint32_t kCreator = 0x5A54564F;  // 'ZTVO'
constexpr uint32_t kFileType = 0x5A444220; // 'ZDB '
constexpr uint32_t kPARM = 0x5041524D;     // 'PARM'
constexpr uint32_t kCNCL = 0x434E434C;     // 'CNCL'

files::FSSpec SpecOf(const std::string& path)
{
    // The result of MakeFSSpec is dropped on purpose of use: callers also pass paths of files that
    // do not exist yet, such as the one MakeDatabase creates.
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    return spec;
}

std::string MessageOf(TIndicatorEvtHandler& indicator)
{
    // Stays empty when there is no dialog or no static text under kPARM, so a log entry can be
    // made at any stage of the window's life.
    std::string text;
    if (indicator.fDialog != nullptr)
        if (auto* message = dynamic_cast<TStaticText*>(indicator.fDialog->FindSubView(kPARM)))
            message->GetText(text);
    return text;
}

// The click waits in the window system's queue like the user's.
void ClickCancel(TIndicatorEvtHandler& indicator)
{
    auto* cancel = dynamic_cast<TButton*>(indicator.fDialog->FindSubView(kCNCL));
    // ASSERT_NE leaves only this function. The rebuild that called UpdateDue goes on without a
    // click, and the test is marked as failed.
    ASSERT_NE(cancel, nullptr);
    auto* widget = static_cast<QWidget*>(ui::ControlWidget(cancel->fControl));
    ASSERT_NE(widget, nullptr);
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(centre);
    // postEvent takes ownership of the heap event and returns at once. The button therefore reacts
    // only when the queue is next processed, not inside the update check that posts the click.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    // In a release event the button is named as the cause but is no longer among the buttons held
    // down, hence Qt::NoButton where the press has Qt::LeftButton.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// The progress window with a cancel button, whose every update check is
// due and logs the message shown; the button is clicked at the chosen check.
class TPressedIndicator : public TIndicatorEvtHandler {
    MA_DECLARE_CLASS(TPressedIndicator)
public:
    // Whatever the caller asks for, the window is opened with true, because ClickCancel needs the
    // kCNCL button to be there.
    TWindow* OpenProgressWindow(bool) override { return TIndicatorEvtHandler::OpenProgressWindow(true); }
    void ShowProgressWindow() override
    {
        // Logged before the base class shows the window, so the text is the one already set at
        // that moment. The prefix keeps this entry apart from those of the update checks.
        log->push_back("shown " + MessageOf(*this));
        TIndicatorEvtHandler::ShowProgressWindow();
    }
    bool UpdateDue() override
    {
        log->push_back(MessageOf(*this));
        // The count is raised before it is compared, so the first check is number 1 and a pressAt
        // of 0 never matches: the rebuild then runs to its end with logging but without a click.
        if (++checks == pressAt)
            ClickCancel(*this);
        // Answering true at each check keeps the log independent of the clock, so the tests can
        // compare it entry by entry.
        return true;
    }
    // Borrowed from the database that makes the indicator. It must be set before the window is
    // shown or a check is made, since both write through it unchecked.
    std::vector<std::string>* log = nullptr;
    int pressAt = 0;
    int checks = 0;
};
MA_DEFINE_CLASS(TPressedIndicator, TIndicatorEvtHandler)

// A database that logs what the application does with it.
class TLoggingDatabase : public TCTreeDatabase {
    MA_DECLARE_CLASS(TLoggingDatabase)
public:
    TIndicatorEvtHandler* MakeRebuildIndicator() override
    {
        // A negative pressAt gives the indicator of the base class, 0 a logging one that is never
        // clicked, and a positive number one that is clicked at that check.
        if (pressAt < 0)
            return TCTreeDatabase::MakeRebuildIndicator();
        auto* indicator = new TPressedIndicator();
        indicator->log = &log;
        indicator->pressAt = pressAt;
        indicator->InitIndicator(TheApplication(), false, 5);
        return indicator;
    }
    void InitDatabaseKey() override
    {
        // Raised before the base class does its part, so InitCTreeDatabase ends with a failure and
        // TTestDatabaseApplication::MakeDatabase has a half-initialised database to release.
        if (failInit)
            Failure(-108, 0);
        TCTreeDatabase::InitDatabaseKey();
    }
    void CloseDatabase() override
    {
        // The entry is made before the base class closes, so whatever the closing sets off, such
        // as the application's "commit", follows it in the log.
        log.push_back("close database");
        TCTreeDatabase::CloseDatabase();
    }
    void Free() override
    {
        // The open state has to be read before the base class frees the object. The entry goes to
        // a list outside the database because its own log ends with it.
        if (freed != nullptr)
            freed->push_back(IsOpen() ? "freed open" : "freed closed");
        TCTreeDatabase::Free();
    }
    void WindowsChanged() override { log.push_back("windows changed"); }
    void ShowDatabaseAlert(int16_t alertId, const std::string& fileName, const std::string&) override
    {
        // The base class is not called, so the request leaves its trace only in the log, with the
        // alert's number and the file name but without the third argument.
        log.push_back("alert " + std::to_string(alertId) + " " + fileName);
    }
    std::vector<std::string> log;
    int pressAt = -1;
    bool failInit = false;
    // Points to the application's databasesFreed; null means the release is not recorded.
    std::vector<std::string>* freed = nullptr;
};
MA_DEFINE_CLASS(TLoggingDatabase, TCTreeDatabase)

class TTestDatabaseApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TTestDatabaseApplication)
public:
    void MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder) override
    {
        auto* database = new TLoggingDatabase();
        // Both fields must be set before InitCTreeDatabase: the initialisation reads failInit, and
        // a failure in it leads to Free, which writes through freed.
        database->failInit = failInit;
        database->freed = &databasesFreed;
        try {
            database->InitCTreeDatabase(creator, databaseFileType, engineFolder);
        } catch (...) {
            // The error and message are copied out first, then the database is released, then the
            // failure is raised again with the same two numbers, so the caller sees the original
            // cause.
            const TMAException failure = CaughtFailure(std::current_exception());
            database->Free();
            Failure(failure.error, failure.message);
        }
    }
    void CommitLastCommand() override
    {
        // The cast gives null both when no database is current and when it is of another class, so
        // the commit is passed on without an entry in those cases.
        if (auto* database = dynamic_cast<TLoggingDatabase*>(gCurrentDatabase))
            database->log.push_back("commit");
        TDatabaseApplication::CommitLastCommand();
    }
    bool CanOpenFile(int16_t, const files::FSSpec&) override { return true; }
    void GetOpenOptions(const files::FSSpec& spec, bool& alertIfMissing, int16_t& mode) override
    {
        // The base class decides first. The flag can then only switch the missing-file alert off,
        // never on.
        TDatabaseApplication::GetOpenOptions(spec, alertIfMissing, mode);
        alertIfMissing = alertIfMissing && !quietWhenMissing;
    }
    bool failInit = false;
    bool quietWhenMissing = false;
    // Kept in the application so that the entries can still be read after the databases are gone.
    std::vector<std::string> databasesFreed;
};
MA_DEFINE_CLASS(TTestDatabaseApplication, TDatabaseApplication)

class DatabaseWindows : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
    }
    void SetUp() override
    {
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fFolder);
        // A fatal failure here skips the test body, but TearDown still runs and so has to cope
        // with there being no current database.
        ASSERT_TRUE(fSchema->Ready()) << fSchema->Error();
        SetDefaultAlertFilter(&AlertKeyFilter);
        gExtraAlertText.clear();
        fApplication = new TTestDatabaseApplication();
        app_ = fApplication;
        // This start runs MakeDatabase of the test application, which is why Database() can be
        // used from the first line of a test.
        fApplication->InitDatabaseApplication(ui::FourCC("dflt"), kCreator, fFolder.Path(), kFileType);
        gEventLoopDepth = 1;
        gHandlerNesting = 0;
        // As in the event loop: a failure no longer ends the start.
        gApplicationRunning = true;
        // Ticks come from now_, so time passes for the toolkit only when a test changes that
        // value.
        SetToolkitTicksForTesting([this] { return now_; });
    }
    void TearDown() override
    {
        SetDefaultAlertFilter(nullptr);
        gApplicationRunning = false;
        // The database must go while the application still exists, because its Free writes to
        // databasesFreed, a member of the application. The pointer is null already when a test has
        // quit the application.
        if (gCurrentDatabase != nullptr)
            gCurrentDatabase->Free();
        gCurrentDatabase = nullptr;
        // The name is given back so that the next test's application can start its store under the
        // same one.
        TKeyedStore::UnregisterInstance(kStoreInstanceName);
        ToolkitViewTest::TearDown();
        fSchema.reset();
    }
    // Valid only while a TLoggingDatabase is current. After Quit, or once a test has cleared
    // gCurrentDatabase, the cast gives null and the result must not be used.
    TLoggingDatabase& Database() { return *dynamic_cast<TLoggingDatabase*>(gCurrentDatabase); }

    // A database of `links` menu-link records, closed.
    void MakeDatabase(const std::string& path, int32_t links)
    {
        // The fourth argument is true because the file is not there yet; the tests open the
        // finished file with false there.
        Database().Open(10, SpecOf(path), 3, true, false, false);
        for (int32_t i = 1; i <= links; ++i) {
            // A record is 14 bytes: the user number at offset 2, the link number at offset 10,
            // zeros elsewhere. Link 1 gets user 2, link 2 user 1, and so on in turn. memcpy is
            // needed since neither offset is a multiple of four.
            std::array<uint8_t, 14> image{};
            const int32_t user = 1 + i % 2;
            std::memcpy(image.data() + 2, &user, 4);
            std::memcpy(image.data() + 10, &i, 4);
            int32_t position = 0;
            Database().AddRecord(15, position, image.data());
        }
        Database().CloseDatabase();
        // Filling and closing leave entries of their own, so the log is emptied for the test to
        // compare only what it does itself.
        Database().log.clear();
    }

    testfiles::TempFolder fFolder;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
    TTestDatabaseApplication* fApplication = nullptr;
};

// ---- the window list

// A window whose closing may leave its view registered.
class TListedWindow : public TWindow {
    MA_DECLARE_CLASS(TListedWindow)
public:
    void Close() override
    {
        // The base class is not called, so the object outlives its closing and the count can be
        // read afterwards.
        ++closes;
        if (unregisters)
            gCurrentDatabase->UnregisterWindow(this);
    }
    bool unregisters = true;
    int closes = 0;
};
MA_DEFINE_CLASS(TListedWindow, TWindow)

struct ShallowFreed {
    // Lets unique_ptr release toolkit objects by their own ShallowFree instead of delete.
    void operator()(TMAObject* object) const { object->ShallowFree(); }
};

TEST_F(DatabaseWindows, TheWindowListHoldsEachViewOnceAndIsEmptiedOnClose)
{
    const std::string path = fFolder.File("Konten.zdb");
    MakeDatabase(path, 0);
    // A plain view that belongs to no window, so closing the database has nothing to close for it
    // and can only drop it from the list.
    std::unique_ptr<TView, ShallowFreed> loose(new TView());
    std::unique_ptr<TListedWindow, ShallowFreed> closing(new TListedWindow());
    std::unique_ptr<TListedWindow, ShallowFreed> staying(new TListedWindow());
    staying->unregisters = false;
    TLoggingDatabase& db = Database();
    db.Open(20, SpecOf(path), 3, false, false, false);
    // The loose view is registered first and again last. The second registration must neither add
    // an entry nor move the first one.
    for (TView* view : {static_cast<TView*>(loose.get()), static_cast<TView*>(closing.get()),
                        static_cast<TView*>(staying.get()), static_cast<TView*>(loose.get())})
        db.RegisterWindow(view);
    std::vector<TView*> seen;
    // The callback comes with an untyped context, so the lambda captures nothing and gets the
    // vector through the pointer.
    db.EachWindow([](TView* view, void* context) { static_cast<std::vector<TView*>*>(context)->push_back(view); },
                  &seen);
    EXPECT_EQ(seen, (std::vector<TView*>{loose.get(), closing.get(), staying.get()}));

    // The view outside a window is dropped, each window is closed once,
    // the one that stays registered too.
    db.CloseDatabase();
    EXPECT_EQ(closing->closes, 1);
    EXPECT_EQ(staying->closes, 1);
    seen.clear();
    db.EachWindow([](TView* view, void* context) { static_cast<std::vector<TView*>*>(context)->push_back(view); },
                  &seen);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(db.log, (std::vector<std::string>{"close database", "commit"}))
        << "the last command is committed before the windows close";

    // A window that never unregisters, first in the list, is closed once
    // and keeps none of the windows behind it open (they would outlive the
    // records the database's close lets go of).
    db.RegisterWindow(staying.get());
    db.RegisterWindow(closing.get());
    // The database is closed by now, so this calls the closing of the windows on its own. Each
    // count must rise by exactly one, from 1 to 2.
    db.CloseAllWindows();
    EXPECT_EQ(staying->closes, 2);
    EXPECT_EQ(closing->closes, 2);
    seen.clear();
    db.EachWindow([](TView* view, void* context) { static_cast<std::vector<TView*>*>(context)->push_back(view); },
                  &seen);
    EXPECT_TRUE(seen.empty());
}

TEST_F(DatabaseWindows, IdleTimeTellsTheDatabaseItsWindowsMayHaveChanged)
{
    fApplication->DoIdle();
    // No file has been opened in this test, so the notice comes from idle time even without an
    // open database, and once per call.
    EXPECT_EQ(Database().log, (std::vector<std::string>{"windows changed"}));
}

// ---- the rebuild's progress window

TEST_F(DatabaseWindows, TheRebuildsWindowHasNoCancelButton)
{
    // pressAt is still -1, so this is the indicator of the base class and not the one that forces
    // a cancel button.
    TIndicatorEvtHandler* indicator = Database().MakeRebuildIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_NE(indicator->fIndicator, nullptr);
    ASSERT_NE(indicator->fDialog, nullptr);
    EXPECT_EQ(indicator->fDialog->FindSubView(kCNCL), nullptr);
    // No rebuild takes the indicator over here, so the test releases it itself.
    indicator->Free();
}

TEST_F(DatabaseWindows, TheRebuildShowsEachMemberAndACancelPressedOnTheWayStopsIt)
{
    const std::string path = fFolder.File("Konten.zdb");
    MakeDatabase(path, 25);
    TLoggingDatabase& db = Database();

    db.pressAt = 0;
    db.Open(20, SpecOf(path), 3, false, true, true);
    ASSERT_TRUE(db.IsOpen());
    // Update checks as each member begins and after every ten records.
    EXPECT_EQ(db.log, (std::vector<std::string>{"shown Rebuild database", "Counters", "MenuLinks", "MenuLinks",
                                                "MenuLinks", "WindowLinks", "UserData", "Banks", "Eigenkonten",
                                                "Fremdkonten", "Kategorien", "Kategoriezuordnungen",
                                                "Kontoeintraege", "Kontobuch", "Vorlagen", "Auslandsdaten", "Vordrucke",
                                                "Meldesaetze", "Zugangskennungen", "Benutzertexte", "Listenlayouts",
                                                "Listenspalten", "Bankzugaenge", "Sichten", "Kategorieregeln"}));
    EXPECT_EQ(ui::FrontWindow(), nullptr) << "the progress window is gone";
    db.CloseDatabase();

    // Check 1 falls on "Counters", the first member, and check 3 on the second "MenuLinks" entry,
    // so one cancel comes at the very start and one in the middle of a member's records.
    for (int pressAt : {1, 3}) {
        SCOPED_TRACE(pressAt);
        db.log.clear();
        db.pressAt = pressAt;
        const TMAException failure = storetest::FailureOf([&] { db.Open(20, SpecOf(path), 3, false, true, true); });
        EXPECT_EQ(failure.error, 0);
        // A cancel travels as a failure with error 0 and this message, which tells it apart from a
        // real store error.
        EXPECT_EQ(failure.message, kCancelMessage);
        EXPECT_FALSE(db.IsOpen());
        // The click arrives with the next visible update or the one after.
        const size_t checks = db.log.size() - 1;
        EXPECT_GE(checks, size_t(pressAt));
        // The click is only posted during check pressAt, so the rebuild cannot stop before it. For
        // pressAt 3 the log may hold 3 to 5 checks.
        EXPECT_LE(checks, size_t(pressAt + 2));
        EXPECT_EQ(ui::FrontWindow(), nullptr);
    }
    db.pressAt = -1;
    // After two cancelled rebuilds the same file must still open with all its 25 links: a cancel
    // loses nothing.
    db.Open(20, SpecOf(path), 3, false, false, true);
    EXPECT_EQ(db.RecordCount(15), 25);
}

// ---- the store-error alert

TEST_F(DatabaseWindows, AStoreErrorShowsItsOwnAlertWithTheFilesName)
{
    // Opened without the missing-file alert, a file that is not there is a
    // store error; one that is there cannot be created.
    struct Case {
        const char* what;
        bool create;
        std::string path;
        const char* text;
        const char* explanation;
    };
    // The order matters, as both cases use the same path: the first needs the file to be missing,
    // the second writes it. The expected texts also differ in the name, which has no extension
    // when opening and keeps it when creating.
    const Case cases[] = {
        {"opening", false, fFolder.File("Kaputt.zdb"), "„Kaputt“: Die Datenbank konnte nicht geöffnet werden.",
         "Die Datenbankdatei kann nicht geöffnet werden (Fehler 12)."},
        {"creating", true, fFolder.File("Kaputt.zdb"), "„Kaputt.zdb“: Die Datenbank konnte nicht angelegt werden.",
         "Die Datenbankdatei kann nicht geöffnet werden (Fehler 12)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gExtraAlertText.clear();
        Database().log.clear();
        TMAException failure{0, 0};
        if (c.create) {
            // A file that is there and not to be replaced: the store
            // refuses to create over it.
            testfiles::WriteFile(c.path, testfiles::Bytes(600, 'x'));
            // The hook answers in place of the save dialog, and returning 0 means the user
            // confirmed. It refers to the current case, so it is removed again right after the
            // call.
            ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
                answer.path = c.path;
                return 0;
            });
            failure = storetest::FailureOf([&] { fApplication->OpenNew(kNewCommand); });
            ui::SetPutFileHook(nullptr);
        } else {
            // Without the missing-file alert the open goes on to the store, whose error is what
            // this case is about.
            fApplication->quietWhenMissing = true;
            failure = storetest::FailureOf([&] { fApplication->OpenOld(kOpenCommand, SpecOf(c.path)); });
        }
        // The message tells which action failed: DatabaseErrorMessage + 1 for opening, + 2 for
        // creating.
        EXPECT_EQ(failure.message, DatabaseErrorMessage + (c.create ? 2 : 1));
        SeenAlert seen;
        // The alert waits for an answer, so WithAlert closes it with the Return key and keeps its
        // texts in seen.
        WithAlert([&] { fApplication->ShowError(failure.error, failure.message); return 0; }, Qt::Key_Return, seen);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.text.toStdString(), c.text);
        EXPECT_EQ(seen.explanation.toStdString(), c.explanation);
    }
}

TEST_F(DatabaseWindows, WithoutADatabaseTheErrorIsItsNumberAndOtherFailuresGoToTheFramework)
{
    gCurrentDatabase->Free();
    gCurrentDatabase = nullptr;
    // With no database to ask, the name in the alert comes from this global text.
    gExtraAlertText = "Konten";
    SeenAlert seen;
    WithAlert([&] { fApplication->ShowError(14, DatabaseErrorMessage + 1); return 0; }, Qt::Key_Return, seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text.toStdString(), "„Konten“: Die Datenbank konnte nicht geöffnet werden.");
    // Only a database can put the store's error into words, so the bare number stands in the
    // explanation.
    EXPECT_EQ(seen.explanation.toStdString(), "14");

    SeenAlert framework;
    // Message 0 is not one of the database messages, so the framework's general text has to
    // appear.
    WithAlert([&] { fApplication->ShowError(-43, 0); return 0; }, Qt::Key_Return, framework);
    ASSERT_TRUE(framework.shown);
    EXPECT_NE(framework.text.toStdString().find("Der Vorgang konnte nicht abgeschlossen werden"), std::string::npos);
}

// ---- start and quit

TEST_F(DatabaseWindows, StartMakesTheDatabaseAndQuitClosesAndFreesIt)
{
    ASSERT_NE(gCurrentDatabase, nullptr);
    EXPECT_EQ(gCurrentDatabase->GetFileType(), kFileType);
    EXPECT_EQ(fApplication->fIdleFreq, 0x7FFFFFFF);
    const std::string path = fFolder.File("Konten.zdb");
    MakeDatabase(path, 0);
    fApplication->OpenOld(kOpenCommand, SpecOf(path));
    ASSERT_TRUE(Database().IsOpen());
    fApplication->Quit();
    EXPECT_EQ(gCurrentDatabase, nullptr);
    // The file was open when Quit was called, so "freed closed" shows that it was closed before
    // the database was released, and the single entry that it was released once.
    EXPECT_EQ(fApplication->databasesFreed, (std::vector<std::string>{"freed closed"}));
}

TEST_F(DatabaseWindows, ADatabaseThatCannotStartLeavesNoneCurrent)
{
    // SetUp has already made a working start. It is undone by hand in the order of TearDown,
    // database, store name, then application, so that the second start begins afresh.
    gCurrentDatabase->Free();
    gCurrentDatabase = nullptr;
    TKeyedStore::UnregisterInstance(kStoreInstanceName);
    app_->Free();
    fApplication = new TTestDatabaseApplication();
    app_ = fApplication;
    // Has to be set before the start, because MakeDatabase copies it into the new database.
    fApplication->failInit = true;
    const TMAException failure = storetest::FailureOf([&] {
        fApplication->InitDatabaseApplication(ui::FourCC("dflt"), kCreator, fFolder.Path(), kFileType);
    });
    EXPECT_EQ(failure.error, -108);
    EXPECT_EQ(gCurrentDatabase, nullptr);
    // The list belongs to the second application, so the database released at the top of this test
    // is not in it and the one entry is that of the failed start.
    EXPECT_EQ(fApplication->databasesFreed, (std::vector<std::string>{"freed closed"})) << "released exactly once";
}

// ---- the dialogs

TEST_F(DatabaseWindows, TheDialogsOptionsPerCommand)
{
    // The text-file command works without a type list (-1) and picks its files by a filter
    // function; the database command does the opposite.
    EXPECT_EQ(fApplication->GetFileTypeListID(kOpenTextFileCommand), -1);
    EXPECT_EQ(fApplication->GetFileTypeListID(kOpenCommand), 128);
    OpenDialogOptions open;
    fApplication->GetOpenDialogOptions(kOpenTextFileCommand, open);
    EXPECT_EQ(open.windowTitle, MacRoman("Textdatei öffnen"));
    EXPECT_EQ(open.message, MacRoman("Wählen Sie eine Textdatei aus."));
    EXPECT_EQ(open.filter, &TextFileFilter);
    // The same options object is used again, so this call must clear the filter and message left
    // by the text-file command.
    fApplication->GetOpenDialogOptions(kOpenCommand, open);
    EXPECT_EQ(open.filter, nullptr);
    EXPECT_TRUE(open.message.empty());

    struct Case {
        int16_t command;
        const char* message;
        const char* name;
        size_t formats;
    };
    // Both commands for a new database replace the name and message passed in. The format command
    // keeps them and adds six formats, and 30 stands for a command without special treatment.
    for (const Case& c : {Case{kNewCommand, "Neue Datenbank anlegen unter:", "Zentavo-Datenbank", 0},
                          Case{kNewDatabaseTextsCommand, "Neue Datenbank anlegen unter:", "Zentavo-Datenbank", 0},
                          Case{kSaveWithFormatCommand, "Sichern:", "Konten", 6},
                          Case{30, "Sichern:", "Konten", 0}}) {
        SCOPED_TRACE(c.command);
        SaveDialogOptions save;
        fApplication->GetSaveDialogOptions(c.command, save, "Konten", "Sichern:");
        EXPECT_EQ(save.message, c.message);
        EXPECT_EQ(save.savedFileName, c.name);
        ASSERT_EQ(save.formats.size(), c.formats);
        for (size_t i = 0; i < save.formats.size(); ++i) {
            EXPECT_EQ(save.formats[i].version, 0u);
            EXPECT_EQ(save.formats[i].creator, kCreator);
            EXPECT_EQ(save.formats[i].fileType, 0x2A2A2A2Au);
            // The strings of a list are counted from 1, the vector from 0.
            EXPECT_EQ(save.formats[i].name, res::GetIndString(kFormatNames, int16_t(i + 1)));
        }
    }
    std::string kind;
    fApplication->GetKindName(ui::FourCC("KATE"), kind);
    EXPECT_EQ(kind, "Eintrag");
}

TEST_F(DatabaseWindows, ChoosingAFormatReplacesTheExtension)
{
    struct Case {
        int16_t command;
        int32_t message;
        const char* format;
        const char* before;
        const char* after;
        // Position of the format in the list, counted from 1; 0 when nothing was chosen and the
        // name stays as it is.
        int16_t number;
    };
    // Only what follows the last dot is replaced, so "Konten.2024.xml" keeps its "2024". A dot at
    // the very end starts no extension, and "Konten." becomes "Konten..txt". XML and camt.052
    // share "xml", so only their numbers 3 and 5 tell them apart. An unknown format, another
    // message or another command changes nothing.
    const Case cases[] = {
        {kSaveWithFormatCommand, kNavFormatChosen, "XML", "Konten.txt", "Konten.xml", 3},
        {kSaveWithFormatCommand, kNavFormatChosen, "XML", "Konten", "Konten.xml", 3},
        {kSaveWithFormatCommand, kNavFormatChosen, "MT940", "Konten.2024.xml", "Konten.2024.sta", 4},
        {kSaveWithFormatCommand, kNavFormatChosen, "Text mit Tabulatoren", "Konten.", "Konten..txt", 1},
        {kSaveWithFormatCommand, kNavFormatChosen, "camt.052", "Konten.txt", "Konten.xml", 5},
        {kSaveWithFormatCommand, kNavFormatChosen, "unbekannt", "Konten.txt", "Konten.txt", 0},
        {kSaveWithFormatCommand, 1, "XML", "Konten.txt", "Konten.txt", 0},
        {30, kNavFormatChosen, "XML", "Konten.txt", "Konten.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.before);
        std::string fileName = c.before;
        // The callback gets a pointer to the name and edits it in place.
        const NavCallbackParams params{c.format, &fileName};
        std::string name;
        EXPECT_EQ(fApplication->GetSaveFormatName(c.command, c.message, &name, params), c.number);
        EXPECT_EQ(fileName, c.after);
    }
}

// The format menu reaches the dialog, a pick renames the file being edited,
// and the caller gets the format picked.
TEST_F(DatabaseWindows, TheSaveDialogsFormatMenuRenamesTheFile)
{
    std::vector<std::string> menu;
    std::string edited;
    ui::SetPutFileHook([&](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
        menu = request.formats;
        edited = "Konten.txt";
        // The dialog counts its formats from 0, so 2 picks the third, XML. The caller's number
        // counts from 1, which is why format is expected to be 3 at the end.
        request.formatChosen(2, edited);
        answer.path = fFolder.File(edited);
        answer.format = 2;
        return 0;
    });
    ui::PutFileAnswer reply;
    files::FSSpec file{};
    // Starts at a value other than the expected 3, so the check proves that the call has written
    // it.
    int16_t format = 1;
    fApplication->ChooseSaveFile(kSaveWithFormatCommand, "Konten", "", ui::FourCC("TEXT"), kCreator, reply, file,
                                 format);
    ui::SetPutFileHook(nullptr);
    std::vector<std::string> names;
    for (int16_t i = 1; i <= kFormatCount; ++i)
        names.push_back(res::GetIndString(kFormatNames, i));
    EXPECT_EQ(menu, names);
    EXPECT_EQ(edited, "Konten.xml");
    EXPECT_EQ(files::FSSpecName(file), "Konten.xml");
    EXPECT_EQ(format, 3);
}

// The text-file open dialog gets its title and the text-file filter.
TEST_F(DatabaseWindows, TheTextFileOpenDialogGetsItsTitleAndFilter)
{
    struct File {
        const char* name;
        bool shown;
    };
    // All of another type, so the names decide.
    const File files[] = {{"Umsatz.txt", true}, {"Umsatz.TEXT", true}, {"Umsatz.txt.bak", false}};
    for (const File& f : files) {
        testfiles::WriteFile(fFolder.File(f.name), testfiles::Bytes(3, 'x'));
        files::FSSpec spec = SpecOf(fFolder.File(f.name));
        files::FInfo info;
        ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
        info.type = ui::FourCC("XLS8");
        files::FSpSetFInfo(spec, info);
        // The type is read back because some file systems do not store it. Without it the names
        // would not be what decides, so the test is skipped rather than failed.
        if (files::FSpGetFInfo(spec, info) != 0 || info.type != ui::FourCC("XLS8"))
            GTEST_SKIP() << "the temporary folder keeps no file types";
    }
    ui::GetFileRequest seen;
    ui::SetGetFileHook([&](const ui::GetFileRequest& request, std::vector<std::string>&) {
        // The request is copied so that its accept function can be tried after the dialog call has
        // ended. The hook then reports a cancel, and ChooseDocumentToOpen has to answer false.
        seen = request;
        return ui::kUserCanceledErr;
    });
    TFSSpecList* list = nullptr;
    EXPECT_FALSE(fApplication->ChooseDocumentToOpen(kOpenTextFileCommand, list));
    ui::SetGetFileHook(nullptr);
    EXPECT_EQ(seen.title, MacRoman("Textdatei öffnen"));
    EXPECT_EQ(seen.prompt, MacRoman("Wählen Sie eine Textdatei aus."));
    ASSERT_TRUE(seen.accept);
    for (const File& f : files)
        EXPECT_EQ(seen.accept(fFolder.File(f.name)), f.shown) << f.name;
}

TEST_F(DatabaseWindows, TheTextFileFilter)
{
    struct Case {
        const char* name;
        bool folder;
        uint32_t type;
        bool shown;
    };
    // Folders pass. A file of type TEXT or of type 0 passes under any of these names, while one of
    // another type needs the ending .txt or .text in either case. ".txt" alone is refused, since
    // nothing stands before the dot.
    const Case cases[] = {
        {"Umsaetze.csv", false, ui::FourCC("TEXT"), true}, {"Umsaetze.csv", false, 0, true},
        {"Umsaetze.csv", false, ui::FourCC("XLS8"), false}, {"Umsaetze.TXT", false, ui::FourCC("XLS8"), true},
        {"Umsaetze.text", false, ui::FourCC("XLS8"), true},  {".txt", false, ui::FourCC("XLS8"), false},
        {"Ordner", true, ui::FourCC("XLS8"), true},
    };
    for (const Case& c : cases) {
        NavFileInfo info;
        info.isFolder = c.folder;
        info.finderInfo.type = c.type;
        // None of these files is created: the filter gets the folder flag and the type from info
        // and only the name from the spec.
        EXPECT_EQ(TextFileFilter(SpecOf(fFolder.File(c.name)), info), c.shown) << c.name;
    }
}

} // namespace
