// The lists of saved views and their commands: what a deletion leaves until
// it can no longer be undone, the settings keys of the list and the chooser,
// the editor window's place per user, the view of one account, the context
// command that deletes, the rename that goes on after a cancelled name, and
// the menu's export, import and duplicate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "../../framework/AlertWindowSupport.h"
#include "../../framework/ApplicationTestSupport.h"
#include "../../support/ProgramOutput.h"
#include "SichtTestSupport.h"
#include "UPrinting.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UTEView.h"
#include "USichtView.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoViews.h"
#include "UKategorieAutoItem.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "ULinkRecords.h"
#include "UListLayoutStore.h"
#include "UToolbarWindow.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"
#include "ui/Views.h"
#include "UExportEntityCommand.h"
#include "UImportCommand.h"
#include "../../toolkit/ToolkitViewTestSupport.h"

namespace sichtkarteitest {

using namespace sichttest;

constexpr int32_t kKont = 0x4B4F4E54; // 'KONT'
constexpr int32_t kWsit = 0x57534954; // 'WSIT'

int32_t gUser = 1;
int32_t TestUser() { return gUser; }

class SichtKartei : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        static const bool started = [] {
            StartWidgetsOffscreen();
            RegisterFrameworkClasses();
            InitUTEView();
            InitUDialog();
            RegisterDialogClasses();
            InitUEntityView();
            InitUZentavoViews();
            InitUSichtView();
            return true;
        }();
        (void)started;
        // The saved view's editor window is built of these.
        StartSichtWindowUnits();
        fApp = new TApplication();
        StartTestApplication(fApp);
        InitUKategorieAutoItem();
        SetCurrentUserIDSource(&TestUser);
        gUser = 1;
        // The views' list layouts are kept in the test's database.
        SetDatabaseForListLayouts(gCurrentDatabase);
    }
    void TearDown() override {
        // The list keeps its views in memory: it goes before the database.
        if (fView)
            fView->ReleaseList();
        if (fWindow)
            fWindow->Close();
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        // Starting the application read the command table from this test's
        // chain; the suites after it find the application's again.
        const int16_t current = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ToolboxStartup();
        LoadCommandTable();
        res::UseResFile(current);
        SetCurrentUserIDSource(nullptr);
        SetDatabaseForListLayouts(nullptr);
        SetKategorieAutoItems(nullptr);
        SichtDatabaseTest::TearDown();
    }
    static int32_t StoreSicht(const std::string& name) { return StoreNamedSicht(name); }
    // One record of each kind that hangs on the view's id.
    void StoreSettings(int32_t id) {
        auto add = [](int16_t file, size_t length, std::initializer_list<std::pair<int32_t, int32_t>> fields) {
            std::vector<uint8_t> image(length);
            for (auto [offset, value] : fields)
                PutRecordInt32(image.data(), offset, value);
            int32_t position = 0;
            gCurrentDatabase->AddRecord(file, position, image.data());
        };
        add(kListColumnFile, 22, {{2, 1}, {6, kKont}, {10, id}});
        add(kWindowLinkFile, 16, {{2, 1}, {6, kKont}, {10, id}});
        add(kUserDataFile, 34, {{2, 1}, {6, kKont}, {10, id}});
        add(kUserDataFile, 34, {{2, 1}, {6, kWsit}, {10, id}});
        StoreKategorieRule(NewCategory("Regelkategorie", 0), id);
    }
    // Rows of files 6, 9, 12 and 110 as the sqlite3 tool counts them.
    std::string Counts() {
        return OutputOf("sqlite3 " + fDatabase->Path() +
                        " 'SELECT (SELECT count(*) FROM [d:Listenspalten]) || \" \" || (SELECT count(*) FROM "
                        "[d:UserData]) || \" \" || (SELECT count(*) FROM [d:WindowLinks]) || \" \" || (SELECT "
                        "count(*) FROM [d:Kategorieregeln])'");
    }
    TSichtKarteiView* OpenList() {
        auto* list = new TSichtKartei();
        list->InitSichtKartei(nullptr);
        try {
            list->OpenListWindow(std::string(), false, nullptr);
        } catch (...) {
            list->Free();
            ADD_FAILURE() << "the list window does not open: " << CaughtFailure(std::current_exception()).error;
            return nullptr;
        }
        auto* view = dynamic_cast<TSichtKarteiView*>(list->fListView);
        if (view) {
            fView = view;
            view->fOwnsList = true;
            fWindow = dynamic_cast<TWindow*>(view->GetWindow());
        }
        return view;
    }
    // The list of the two views "Miete" and "Strom" in its open window.
    TSichtKarteiView* OpenListOfTwo() {
        StoreSicht("Miete");
        StoreSicht("Strom");
        TSichtKarteiView* view = OpenList();
        if (view)
            fWindow->Open();
        return view;
    }
    int16_t RowOf(TSichtKarteiView* view, const std::string& name) {
        for (int16_t row = 1; row <= view->fEntityList->GetSize(); ++row)
            if (view->GetTypeSelectText(row) == name)
                return row;
        return 0;
    }

    static int32_t StoreSichtWithRow(const std::string& name, const SichtRow& row) {
        return StoreNamedSicht(name, {row});
    }
    // The view of the name read afresh from the store; nil when none.
    static TSicht* Stored(const std::string& name) {
        TSicht* found = FindSichtByName(name);
        if (!found)
            return nullptr;
        const int32_t id = found->GetID();
        ReleaseEntity(found);
        auto* sicht = new TSicht();
        sicht->InitSicht(id, -1, nullptr);
        sicht->Read(0);
        return sicht;
    }
    static std::string TempPath(const std::string& name) {
        return testing::TempDir() + "sichtkartei-" + std::to_string(::getpid()) + "-" + name;
    }

    TWindow* fWindow = nullptr;
    TSichtKarteiView* fView = nullptr;
    TApplication* fApp = nullptr;
};

TEST_F(SichtKartei, ADeletionKeepsSettingsLinksAndRulesUntilItCommits) {
    if (std::system("command -v sqlite3 >/dev/null") != 0)
        GTEST_SKIP() << "the sqlite3 tool is not installed";
    StoreSicht("Bleibt");
    const int32_t id = StoreSicht("Geht");
    StoreSettings(id);
    ASSERT_EQ(Counts(), "1 2 1 1\n");
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fEntityList->GetSize(), 2);
    for (const int16_t command : {kDeleteEntitiesCommand, kDeleteSichtCommand}) {
        SCOPED_TRACE(command);
        view->SelectRow(RowOf(view, "Geht"), false, true, false);
        TCommand* made = view->DoMenuCommand(command);
        auto* deletion = dynamic_cast<TSichtDeleteCommand*>(made);
        ASSERT_NE(deletion, nullptr) << "the context command 2562 deletes as 1010 does";
        deletion->DoIt();
        EXPECT_EQ(FindSichtByName("Geht"), nullptr);
        EXPECT_EQ(Counts(), "1 2 1 1\n") << "nothing else goes while the deletion can be undone";
        deletion->UndoIt();
        TSicht* back = FindSichtByName("Geht");
        EXPECT_NE(back, nullptr);
        if (back)
            ReleaseEntity(back);
        EXPECT_EQ(Counts(), "1 2 1 1\n");
        deletion->Free();
        view->fEntityList->Refresh();
    }
    view->SelectRow(RowOf(view, "Geht"), false, true, false);
    auto* deletion = dynamic_cast<TSichtDeleteCommand*>(view->DoMenuCommand(kDeleteSichtCommand));
    ASSERT_NE(deletion, nullptr);
    deletion->DoIt();
    deletion->Commit();
    deletion->Free();
    EXPECT_EQ(FindSichtByName("Geht"), nullptr);
    EXPECT_EQ(Counts(), "0 0 0 0\n") << "the commit takes settings, positions, links and rules";
}

TEST_F(SichtKartei, ListAndChooserKeepTheirColumnsApart) {
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    ListSettingsKey listKey;
    view->GetSettingsKey(listKey);
    auto* chooser = new TSichtKarteiChooserView();
    ListSettingsKey chooserKey;
    chooser->TEntityChooserListView::GetSettingsKey(chooserKey);
    const int32_t inherited = chooserKey.subKey;
    chooser->GetSettingsKey(chooserKey);
    chooser->Free();
    EXPECT_EQ(chooserKey.subKey, 1);
    EXPECT_NE(chooserKey.subKey, inherited == 1 ? 0 : inherited);
    EXPECT_EQ(listKey.userID, chooserKey.userID);
    EXPECT_FALSE(listKey.subKey == chooserKey.subKey && listKey.listKind == chooserKey.listKind);
}

// The header and footer makers take every margin as a positive distance
// from the paper's edge; a negative top put the body above the page.
TEST_F(SichtKartei, ThePrintedListKeepsItsBodyInsideThePage) {
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    auto* handler = dynamic_cast<TStdPrintHandler*>(view->fPrintHandler);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->fMargins, (VRect{60, 0, -60, -40}));
}

TEST_F(SichtKartei, TheEditorsPlaceIsKeptPerUserAndView) {
    const int32_t id = StoreSicht("Fenster");
    std::vector<WindowPositionRecord> keys;
    for (const int32_t user : {1, 2}) {
        gUser = user;
        TSicht* sicht = GetSichtByID(id);
        ASSERT_NE(sicht, nullptr);
        // The window takes a use of its own, given back when it closes.
        sicht->Retain();
        sicht->OpenEditWindow(nullptr, true, nullptr);
        auto* window = sicht->fEditView ? dynamic_cast<TSichtWindow*>(sicht->fEditView->GetWindow()) : nullptr;
        ASSERT_NE(window, nullptr);
        WindowPositionRecord key;
        window->MakePositionKey(key);
        keys.push_back(key);
        window->Close();
        ReleaseEntity(sicht);
    }
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(keys[i].userID, static_cast<int32_t>(i + 1));
        EXPECT_EQ(keys[i].viewID, static_cast<uint32_t>(kWsit));
        EXPECT_EQ(keys[i].entityID, id);
    }
}

TEST_F(SichtKartei, AViewOfNoAccountTakesTheEntriesWithoutOne) {
    struct Case {
        bool pending;
        int32_t datei;
        int16_t rows;
    };
    for (const Case c : {Case{false, kSichtOrders, 0}, Case{true, kSichtAccountBook, 1}}) {
        TSicht* sicht = NewSichtForKonto(nullptr, c.pending);
        std::string name = res::GetString(kSichtKontoName);
        ReplaceSubstring(name, "^0", "");
        EXPECT_EQ(sicht->fKonto, 0);
        EXPECT_EQ(sicht->fName, name);
        EXPECT_EQ(sicht->fDatei, c.datei);
        EXPECT_EQ(sicht->fRowCount, c.rows);
        EXPECT_FALSE(sicht->fStoredKind);
        EXPECT_TRUE(sicht->IsNew());
        if (c.pending)
            EXPECT_EQ(sicht->fRows[0], (SichtRow{144, 1, "ja"}));
        ReleaseEntity(sicht);
    }
}

// Answers the name dialog from a script: nothing for a cancelled one.
class ScriptedSicht : public TSicht {
public:
    bool AskForName(TWindow*) override {
        if (fAnswer.empty())
            return false;
        fName = fAnswer;
        return true;
    }
    std::string fAnswer;
};

TEST_F(SichtKartei, ACancelledNameLeavesThatViewAndTheNextIsAsked) {
    std::vector<ScriptedSicht*> sichten;
    for (const char* answer : {"", "Neuer Name"}) {
        auto* sicht = new ScriptedSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = std::string("Alt ") + std::to_string(sichten.size());
        sicht->Save(nullptr, 0);
        sicht->fAnswer = answer;
        sichten.push_back(sicht);
    }
    auto* rename = new TChangeSichtNameCommand();
    rename->InitForSicht(kRenameSichtCommand, sichten[0]);
    sichten[1]->Retain();
    rename->fSichten->InsertLast(sichten[1]);
    rename->DoIt();
    rename->Free();
    const std::vector<std::string> expected = {"Alt 0", "Neuer Name"};
    for (size_t i = 0; i < 2; ++i) {
        const int32_t id = sichten[i]->GetID();
        ReleaseEntity(sichten[i]);
        // What the store holds, read afresh.
        TSicht* stored = GetSichtByID(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->fName, expected[i]);
        ReleaseEntity(stored);
    }
}

// Menu 27: the selected views go to a tab text file, and the file brings
// them back with their criteria once they were deleted.
TEST_F(SichtKartei, ExportedViewsComeBackByImportWithTheirCriteria) {
    const SichtRow miete{12, 3, "miete"}, strom{kSichtPurposeOrNameField, 3, "stadtwerke"};
    const int32_t a = StoreSichtWithRow("Miete", miete);
    const int32_t b = StoreSichtWithRow("Strom", strom);
    StoreSicht("Bleibt");
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    view->SelectNone(false);
    view->SelectRow(RowOf(view, "Miete"), true, false, false);
    view->SelectRow(RowOf(view, "Strom"), true, false, false);
    const std::string path = TempPath("export.txt");
    std::remove(path.c_str());
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        return int32_t(0);
    });
    TCommand* exporting = view->DoMenuCommand(kExportSichtenCommand);
    ASSERT_NE(dynamic_cast<TExportEntityCommand*>(exporting), nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { exporting->DoIt(); }), 0);
    exporting->Free();
    ui::SetPutFileHook(nullptr);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line, '\r');)
        if (!line.empty())
            names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{"Miete", "Strom"})) << written;

    (void)a;
    (void)b;
    auto* deletion = dynamic_cast<TSichtDeleteCommand*>(view->DoMenuCommand(kDeleteSichtCommand));
    ASSERT_NE(deletion, nullptr);
    deletion->DoIt();
    deletion->Commit();
    deletion->Free();
    view->fEntityList->Refresh();
    ASSERT_EQ(FindSichtByName("Miete"), nullptr);
    ui::SetGetFileHook([&](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        paths = {path};
        return int32_t(0);
    });
    TCommand* importing = view->DoMenuCommand(kImportSichtenCommand);
    ASSERT_NE(dynamic_cast<TImportCommand*>(importing), nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { importing->DoIt(); }), 0);
    {
        // A refused field opens the import's log; nothing may be refused.
        if (TLogErrorView* log = CurrentLogErrorView()) {
            mm::Handle text = log->GetTextHandle();
            ADD_FAILURE() << std::string(static_cast<const char*>(*text), size_t(mm::GetHandleSize(text)));
            mm::DisposeHandle(text);
            if (auto* window = dynamic_cast<TWindow*>(log->GetWindow()))
                window->Close();
        }
    }
    importing->Free();
    ui::SetGetFileHook(nullptr);
    std::remove(path.c_str());
    for (const auto& [name, row] : {std::pair{"Miete", miete}, std::pair{"Strom", strom}}) {
        SCOPED_TRACE(name);
        TSicht* back = Stored(name);
        ASSERT_NE(back, nullptr) << "the import did not bring the view back";
        EXPECT_EQ(back->fRowCount, 1);
        EXPECT_EQ(back->fRows[0], row);
        ReleaseEntity(back);
    }
}

// Menu 27's duplicate: a second view with the criteria of the first under
// a name of its own.
TEST_F(SichtKartei, ADuplicateKeepsTheCriteriaUnderANameOfItsOwn) {
    const SichtRow row{kSichtPurposeOrNameField, 3, "stadtwerke"};
    const int32_t id = StoreSichtWithRow("Strom", row);
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    view->SelectNone(false);
    view->SelectRow(RowOf(view, "Strom"), false, true, false);
    TCommand* duplicate = view->DoMenuCommand(kDuplicateSichtCommand);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { duplicate->DoIt(); }), 0);
    duplicate->Commit();
    duplicate->Free();
    view->fEntityList->Refresh();
    ASSERT_EQ(view->fEntityList->GetSize(), 2);
    TSicht* copy = nullptr;
    for (int16_t r = 1; r <= 2 && !copy; ++r)
        if (TEntity* entity = view->GetEntityAtRow(r)) {
            if (entity->GetID() != id)
                copy = dynamic_cast<TSicht*>(entity);
            else
                ReleaseEntity(entity);
        }
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->fName, "Strom");
    EXPECT_NE(copy->fName.find("Strom"), std::string::npos) << copy->fName;
    EXPECT_EQ(copy->fRowCount, 1);
    EXPECT_EQ(copy->fRows[0], row);
    ReleaseEntity(copy);
}

// The application's command 2550 reaches the saved views through the
// shell's neighbours: the first time it makes the list with the stored
// views and opens its window, afterwards it brings that window forward
// without a second list; the window owns the list, and closing it frees the
// list and clears the open one, so that the next command makes a new one.
TEST_F(SichtKartei, TheCommandOpensOneOwnedListWindowWhichClearsTheListWhenItCloses) {
    StoreSicht("Zuletzt");
    StoreSicht("Anfang");
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(nullptr);
    InstallSichtNeighbours();
    ASSERT_EQ(GetOpenSichtListView(), nullptr);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CommandNeighbours().ShowSichtList();
        TSichtKartei* list = GetOpenSichtListView();
        ASSERT_NE(list, nullptr) << "the command made no list";
        auto* view = dynamic_cast<TSichtKarteiView*>(list->fListView);
        ASSERT_NE(view, nullptr) << "the list shows in no window of its own";
        EXPECT_TRUE(view->fOwnsList);
        ASSERT_EQ(list->GetSize(), 2);
        EXPECT_EQ(view->GetTypeSelectText(1), "Anfang");
        auto* window = dynamic_cast<TWindow*>(view->GetWindow());
        ASSERT_NE(window, nullptr);
        CommandNeighbours().ShowSichtList();
        EXPECT_EQ(GetOpenSichtListView(), list) << "an open list window only comes forward";
        EXPECT_EQ(list->fListView, view);
        window->Close();
        EXPECT_EQ(GetOpenSichtListView(), nullptr) << "the closed window left its list behind";
    }
    SetZentavoCommandNeighbours(previous);
}

// ---- renaming a row in place

// Answers every alert with Return and counts them.
class AlertCounter {
public:
    AlertCounter()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            ++alerts;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
        });
        timer_.start(20);
    }
    int alerts = 0;

private:
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

void WaitMs(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A click on the name of a row, as the window system delivers it.
void ClickName(TSichtKarteiView* view, int16_t row)
{
    const VRect cell = view->GetCellRect(GridCell{.v = row, .h = view->FindColumnIndex(1)});
    ui::SynthesizeClick(view->fHIView,
                        cg::Point{static_cast<float>(cell.left + 10), static_cast<float>((cell.top + cell.bottom) / 2)},
                        ui::kMouseButtonPrimary, 0);
    QApplication::processEvents();
}

int DoubleClickMs() { return static_cast<int>(ui::GetDblTime() * 1000 / 60); }

// A click on the name of the row that is already the one selected starts
// its edit once the double-click time has passed; a click that selects a
// row, or one that a second click follows at once, does not.
TEST_F(SichtKartei, ASecondClickOnTheSelectedNameStartsItsEdit) {
    TSichtKarteiView* view = OpenListOfTwo();
    ASSERT_NE(view, nullptr);
    const int16_t row = RowOf(view, "Strom");
    ASSERT_GT(row, 0);
    ClickName(view, row);
    WaitMs(2 * DoubleClickMs());
    EXPECT_EQ(view->RowEditInPlace(), nullptr) << "the click that selects the row";
    ASSERT_TRUE(view->SelectionIsOneRow());
    ClickName(view, row);
    WaitMs(2 * DoubleClickMs());
    TInPlaceEditText* field = view->RowEditInPlace();
    ASSERT_NE(field, nullptr) << "the second click";
    // The keys go to the field's editor.
    ASSERT_NE(field->fFieldEditor, nullptr);
    EXPECT_EQ(ui::GetKeyboardFocus(fWindow->fWindow), field->fFieldEditor->fHIView);
    EXPECT_EQ(field->fRow, row);
    const VRect cell = view->GetCellRect(GridCell{.v = row, .h = view->FindColumnIndex(1)});
    // Its text area is the name's cell.
    const VRect inner = field->GetInnerExtent();
    EXPECT_EQ(field->fLocation.v + inner.top, cell.top);
    EXPECT_EQ(field->fLocation.v + inner.bottom, cell.bottom);
    EXPECT_EQ(field->fLocation.h, cell.left);
    EXPECT_TRUE(field->IsTarget());
    std::string text;
    field->GetText(text);
    EXPECT_EQ(text, "Strom");
    field->FinishEdit(false, true);
    EXPECT_EQ(view->RowEditInPlace(), nullptr);
}

// The part of the window's grab that a view shows, in window coordinates.
QImage ViewPartOfGrab(const QImage& grab, TView* view, const VRect& rect)
{
    const VPoint topLeft = view->VPointToWindow(VPoint{rect.top, rect.left});
    return grab.copy(topLeft.h, topLeft.v, rect.right - rect.left, rect.bottom - rect.top);
}

int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

// While the name is edited the field shows what is typed, on the row it
// lies over: its text area in the window's grab holds the typed name's ink,
// not the row's old name nor an empty field, and tesseract reads it there.
TEST_F(SichtKartei, TheFieldShowsTheNameAsItIsTyped) {
    TSichtKarteiView* view = OpenListOfTwo();
    ASSERT_NE(view, nullptr);
    const int16_t row = RowOf(view, "Strom");
    ASSERT_GT(row, 0);
    // The click that selects the row, the one that starts the edit.
    for (int click = 0; click < 2; ++click) {
        ClickName(view, row);
        WaitMs(2 * DoubleClickMs());
    }
    TInPlaceEditText* field = view->RowEditInPlace();
    ASSERT_NE(field, nullptr);
    const VRect inner = field->GetInnerExtent();
    const QImage before = ViewPartOfGrab(GrabToolkitWindow(fWindow), field, inner);
    EXPECT_GT(DarkPixels(before), 0) << "the field shows the name it starts with";

    ui::SynthesizeKey(fWindow->fWindow, Qt::Key_A, Qt::ControlModifier, u"a");
    for (const char16_t c : std::u16string_view(u"Wohnung")) {
        const bool upper = c >= u'A' && c <= u'Z';
        ui::SynthesizeKey(fWindow->fWindow, Qt::Key_A + ((upper ? c - u'A' : c - u'a')),
                          upper ? Qt::ShiftModifier : Qt::NoModifier, std::u16string(1, c));
    }
    WaitMs(100);
    ASSERT_EQ(view->RowEditInPlace(), field);
    std::string typed;
    field->GetText(typed);
    EXPECT_EQ(typed, "Wohnung");
    const QImage grab = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(grab, "saved-view-name-typed.png");
    const QImage shown = ViewPartOfGrab(grab, field, inner);
    EXPECT_GT(DarkPixels(shown), 0) << "the typed name is not drawn";
    EXPECT_NE(shown, before) << "the field still shows the old name";
    if (const std::optional<std::string> read = ReadByOcr(SaveArtefact(shown, "saved-view-name-typed-field.png")))
        EXPECT_NE(read->find("Wohnung"), std::string::npos) << "read in the field: " << *read;
    else
        std::printf("tesseract with its German data is not installed: the field is not read back\n");
    field->FinishEdit(false, true);
}

// The edit of a row's name: Return, Enter or leaving the field takes the
// first 31 characters as the view's name and stores it; the view keeps its
// criteria and sort. An empty name and one another view has are refused
// with an alert, and Escape drops the edit: the name stays.
TEST_F(SichtKartei, ARowRenamedInPlaceKeepsItsCriteria) {
    const SichtRow row{12, 3, "miete"};
    const int32_t id = StoreSichtWithRow("Miete", row);
    {
        TSicht* sicht = GetSichtByID(id);
        ASSERT_NE(sicht, nullptr);
        sicht->fKonto = 0;
        sicht->fArt = 6;
        sicht->fSort = -13;
        sicht->Save(nullptr, 0);
        ReleaseEntity(sicht);
    }
    StoreSicht("Strom");
    TSichtKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    fWindow->Open();
    const std::string longName = "Wohnung mit Nebenkosten und Garage";
    const struct {
        const char* name;
        std::string typed;
        int key; // the Qt key that ends the edit; 0: another row is clicked
        std::string expected;
        int alerts;
    } cases[] = {
        {"Return", "Wohnung", Qt::Key_Return, "Wohnung", 0},
        {"Enter", "Wohnen", Qt::Key_Enter, "Wohnen", 0},
        {"first 31 characters", longName, Qt::Key_Return, longName.substr(0, 31), 0},
        {"the name of another view", "Strom", Qt::Key_Return, longName.substr(0, 31), 1},
        {"an empty name", "", Qt::Key_Return, longName.substr(0, 31), 1},
        {"Escape", "Anders", Qt::Key_Escape, longName.substr(0, 31), 0},
        {"a click elsewhere", "Miete", 0, "Miete", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertCounter answered;
        TSicht* before = GetSichtByID(id);
        ASSERT_NE(before, nullptr);
        const int16_t at = RowOf(view, before->fName);
        ReleaseEntity(before);
        ASSERT_GT(at, 0);
        view->SelectRow(at, false, true, false);
        ASSERT_TRUE(view->EditRowInPlace(at));
        TInPlaceEditText* field = view->RowEditInPlace();
        ASSERT_NE(field, nullptr);
        field->SetText(c.typed, true);
        if (c.key != 0) {
            // The key where the keyboard's goes: the field's editor.
            const std::u16string text = c.key == Qt::Key_Escape ? u"\x1b" : c.key == Qt::Key_Enter ? u"\x03" : u"\r";
            ui::SynthesizeKey(fWindow->fWindow, c.key, 0, text);
        } else {
            ClickName(view, RowOf(view, "Strom"));
        }
        WaitMs(100);
        EXPECT_EQ(view->RowEditInPlace(), nullptr);
        EXPECT_EQ(answered.alerts, c.alerts);
        // What the store holds, read afresh.
        auto* stored = new TSicht();
        stored->InitSicht(id, -1, nullptr);
        stored->Read(0);
        EXPECT_EQ(stored->fName, c.expected);
        EXPECT_EQ(stored->fRowCount, 1);
        EXPECT_EQ(stored->fRows[0], row);
        EXPECT_EQ(stored->fKonto, 0);
        EXPECT_EQ(stored->fArt, 6);
        EXPECT_EQ(stored->fSort, -13);
        ReleaseEntity(stored);
        EXPECT_GT(RowOf(view, c.expected), 0) << "the list shows the name";
    }
}

} // namespace sichtkarteitest
