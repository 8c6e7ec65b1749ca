// The views and template messengers as tables: the menus' texts as the
// QMenu shows them after each change notice, and what each menu item gives.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "SichtTestSupport.h"
#include "UEntity.h"
#include "USichtMessenger.h"
#include "USichtView.h"
#include "UVorlageKontoeintrag.h"
#include "UVorlageMessenger.h"
#include "UZentavoCommandNeighbours.h"
#include "UCommand.h"
#include "UKontoeintrag.h"
#include "UZentavoNeighbours.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

namespace sichtmessengertest {

using namespace sichttest;

// Sends change notices to the two messengers and compares the resulting menus as lists of strings,
// with a separator read as "-". A menu holds its named items in name order, then a separator, then
// the item for a new one, and MenuChoice takes positions in that list counted from 1. The first
// tests drive a messenger directly; later ones go through the program's hooks, which work on
// global messengers, so those tests put their own in place or create the program's. What
// MenuChoice returns has to be released by the caller.
std::vector<std::string> MenuTexts(ui::MenuRef menu) {
    std::vector<std::string> texts;
    auto* qmenu = static_cast<QMenu*>(ui::NativeMenu(menu));
    for (QAction* action : qmenu->actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

// The messenger under test belongs to the fixture and hears nothing of the database by itself. A
// test must pass it the notices, load it, or register it as a receiver.
class SichtMessengerTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        // If the base skipped the test, fMessenger stays null, which TearDown allows for.
        if (IsSkipped())
            return;
        fMessenger = new TSichtMessenger();
        fMessenger->InitSichtMessenger();
    }
    // The messenger goes before the base class takes the database fixture down, the reverse of the
    // order in SetUp.
    void TearDown() override {
        if (fMessenger)
            fMessenger->Free();
        fMessenger = nullptr;
        SichtDatabaseTest::TearDown();
    }
    // Name and menu flag are set between PrepareNew and Save, so that the stored record carries
    // them. Saving alone does not change the menu of fMessenger; the first test stores three views
    // before its first notice and then expects just the one it announced.
    TSicht* StoredSicht(const std::string& name, bool inMenu) {
        TSicht* view = NewSicht();
        view->PrepareNew();
        view->fName = name;
        view->fInMenu = inMenu;
        view->Save(nullptr, 0);
        return view;
    }

    TSichtMessenger* fMessenger = nullptr;
};

// The steps build on each other, so the expected menu of one is the starting point of the next,
// and they cannot be reordered or run alone.
TEST_F(SichtMessengerTest, TheViewsMenuFollowsTheStoredViews) {
    ASSERT_NE(fMessenger->fMenu, nullptr);
    // The text of the last item is read from the menu itself, so the expectations do not repeat
    // its wording.
    const std::string newItem = MenuTexts(fMessenger->fMenu).back();
    TSicht* miete = StoredSicht("Miete", true);
    TSicht* auto_ = StoredSicht("Auto", true);
    TSicht* zins = StoredSicht("Zins", false);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> menu;
    };
    const Step steps[] = {
        {"a view in the menu is inserted",
         [&] { fMessenger->EntityChanged(kEntityInserted, miete, kSichtType, miete->GetID()); },
         {"Miete", "-", newItem}},
        {"a second one at its sorted place",
         [&] { fMessenger->EntityChanged(kEntityInserted, auto_, kSichtType, auto_->GetID()); },
         {"Auto", "Miete", "-", newItem}},
        {"a view outside the menu stays out",
         [&] { fMessenger->EntityChanged(kEntityInserted, zins, kSichtType, zins->GetID()); },
         {"Auto", "Miete", "-", newItem}},
        {"renaming moves the item",
         [&] {
             // The notice follows the saved rename. "Zeitung" sorts after "Miete", so the item has
             // to change its place as well as its text.
             auto_->fName = "Zeitung";
             auto_->Save(nullptr, 0);
             fMessenger->EntityChanged(kEntityUpdated, auto_, kSichtType, auto_->GetID());
         },
         {"Miete", "Zeitung", "-", newItem}},
        {"clearing the flag removes it",
         [&] {
             // The flag is changed on the object and not saved, so the messenger has to go by the
             // entity that comes with the notice.
             miete->fInMenu = false;
             fMessenger->EntityChanged(kEntityUpdated, miete, kSichtType, miete->GetID());
         },
         {"Zeitung", "-", newItem}},
        {"deleting a view that can no longer be read removes it by id",
         [&] {
             // The id is taken before the deletion, because the notice then carries no entity and
             // the id is the one thing left to find the item by.
             const int32_t id = auto_->GetID();
             auto_->Delete();
             fMessenger->EntityChanged(kEntityDeleted, nullptr, kSichtType, id);
         },
         {"-", newItem}},
        {"other kinds change nothing",
         [&] { fMessenger->EntityChanged(kEntityInserted, zins, 0x4B4F4E54, zins->GetID()); },
         {"-", newItem}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(MenuTexts(fMessenger->fMenu), step.menu);
        // The count covers the views alone; the 2 stands for the separator and the item for a new
        // view.
        EXPECT_EQ(fMessenger->Count() + 2, static_cast<int>(step.menu.size()));
    }
}

// With two views in the menu, items 1 and 2 are the views, 3 is the separator, 4 gives a new view,
// and 5 and -1 give nothing.
TEST_F(SichtMessengerTest, MenuChoicesGiveTheViewsANewOneOrNothing) {
    TSicht* a = StoredSicht("Alpha", true);
    TSicht* b = StoredSicht("Beta", true);
    // Inserted against the name order, so item 1 being "Alpha" shows that the messenger sorts.
    fMessenger->InsertItem(b);
    fMessenger->InsertItem(a);
    // Being static, the flag can be used by the lambda without a capture, and later code can still
    // switch it.
    static bool option = false;
    fMessenger->fOptionKeyDown = [] { return option; };
    struct Case {
        int16_t item;
        const char* expected; // the name; "" a new view; nullptr none
    };
    const Case cases[] = {{1, "Alpha"}, {2, "Beta"}, {3, nullptr}, {4, ""}, {5, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        TSicht* chosen = fMessenger->MenuChoice(c.item);
        if (!c.expected) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_NE(chosen, nullptr);
        if (*c.expected) {
            EXPECT_EQ(chosen->fName, c.expected);
        } else {
            EXPECT_TRUE(chosen->IsNew());
            EXPECT_TRUE(chosen->fName.empty());
            EXPECT_EQ(chosen->fKonto, -1);
        }
        // The choice comes with a reference that belongs to the caller, also when it is a new
        // view.
        ReleaseEntity(chosen);
    }
    // Item 0: a search view, from 1 January of last year on, named with the
    // counter; the third one made carries 3.
    SetTodayForTesting([] { return MakeDMYLong(2024, 6, 15); });
    // Item 0 is asked for with the option key reported as down. The names are expected to count
    // from 1, so no search view may be made before this loop.
    option = true;
    for (int n = 1; n <= 3; ++n) {
        TSicht* search = fMessenger->MenuChoice(0);
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->fName, res::GetString(kSichtSearchName) + " " + std::to_string(n));
        EXPECT_EQ(search->fDatumsbereich, 12);
        EXPECT_EQ(search->fVonDatum, MakeDMYLong(2023, 1, 1));
        // The end is the largest 32-bit value, so the range has a start but no practical end: with
        // today at 15 June 2024 it runs from 1 January 2023 onwards.
        EXPECT_EQ(search->fBisDatum, 2147483647);
        EXPECT_FALSE(search->fStoredKind);
        ReleaseEntity(search);
    }
    // Takes the fixed date away again, so that it does not reach the tests that follow.
    SetTodayForTesting(nullptr);
}

// The program fills the views menu from the database when it opens it and
// empties it when it closes.
TEST_F(SichtMessengerTest, TheViewsMenuFollowsTheDatabase) {
    StoredSicht("Miete", true);
    StoredSicht("Zins", false);
    StoredSicht("Auto", true);
    const std::string newItem = MenuTexts(fMessenger->fMenu).back();
    // The program's hooks work on the global messenger, so the fixture's one takes its place for
    // the test and the former pointer is put back at the end.
    TSichtMessenger* program = gSichtMessenger;
    gSichtMessenger = fMessenger;
    InstallSichtMenus();
    // Every view of the database in its menu, in name order, once; the
    // others not.
    auto inMenu = [&] {
        std::vector<std::string> names;
        for (int16_t i = 1; i <= fMessenger->Count(); ++i) {
            TSicht* view = fMessenger->MenuChoice(i);
            names.push_back(view->fName);
            EXPECT_TRUE(view->IsInMenu()) << view->fName;
            ReleaseEntity(view);
        }
        return names;
    };
    // Items the shared menu held before stay as they were.
    const std::vector<std::string> before = MenuTexts(fMessenger->fMenu);
    // The second pass loads into a menu that is already filled. It must replace the items and not
    // add to them, so names and menu length have to be the same as after the first.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ProgramNeighbours().LoadMessengers(nullptr);
        const std::vector<std::string> texts = MenuTexts(fMessenger->fMenu);
        const std::vector<std::string> names = inMenu();
        // Names are counted instead of comparing the whole list, so further views in the database
        // do not disturb the test.
        EXPECT_EQ(std::count(names.begin(), names.end(), "Miete"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Auto"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Zins"), 0);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        for (const std::string& name : names)
            EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << name;
        EXPECT_EQ(texts.size(), before.size() + names.size());
    }
    // Emptying takes out just the views, so the menu must match the list taken before the first
    // load.
    ProgramNeighbours().ResetMessengers();
    EXPECT_EQ(MenuTexts(fMessenger->fMenu), before);
    gSichtMessenger = program;
}

// The views the shell makes for a new database are stored views of the
// database, found again by name, in the menu of the user who made them
// (their insertion's notice puts them there) and read back with their
// entries, their criteria area shown and every row to match. (The two
// reserved names also link into every other user's menu, which needs the
// users' file: the started program's menus show those.)
TEST_F(SichtMessengerTest, TheShellsViewsAreStoredAndInTheMenu) {
    ASSERT_NE(gEntityMessenger, nullptr);
    // Puts the fixture's messenger in the global's place and keeps the former pointer in one step.
    TSichtMessenger* program = std::exchange(gSichtMessenger, fMessenger);
    // From here on insertions reach the messenger as notices, without the test calling
    // EntityChanged.
    gEntityMessenger->RegisterReceiver(fMessenger, true);
    InstallSichtMenus();
    const int32_t booked = ProgramNeighbours().CreateDefaultSicht(kSichtSearchName, 1);
    const int32_t pending = ProgramNeighbours().CreateDefaultSicht(kSichtLoadString, 2);
    // The registration has to end before TearDown frees the messenger, or the notifier would keep
    // a pointer to a deleted receiver.
    gEntityMessenger->RegisterReceiver(fMessenger, false);
    gSichtMessenger = program;
    EXPECT_NE(booked, 0);
    EXPECT_NE(pending, 0);
    EXPECT_NE(booked, pending);
    // Names are stored up to kSichtNameLength characters, so the resource text is cut the same way
    // before it is compared.
    const std::string bookedName = res::GetString(kSichtSearchName).substr(0, kSichtNameLength);
    const std::string pendingName = res::GetString(kSichtLoadString).substr(0, kSichtNameLength);
    // In name order, ahead of what earlier cases left in the shared menu.
    ASSERT_EQ(fMessenger->Count(), 2);
    // The view created second comes first, since its name sorts ahead of the other.
    for (int16_t item = 1; item <= 2; ++item) {
        TSicht* view = fMessenger->MenuChoice(item);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->fName, item == 1 ? pendingName : bookedName);
        ReleaseEntity(view);
    }
    // Index 1 is the second item, counted from 0 here but from 1 in MenuChoice. If the menu were
    // too short, at() would throw and the test would fail.
    EXPECT_EQ(MenuTexts(fMessenger->fMenu).at(1), "Suche");
    struct Case {
        std::string name;
        int32_t id;
        int32_t file;
    };
    // The second argument of CreateDefaultSicht decides the entry file: the view made with 1 must
    // read back as kSichtOrders, the one made with 2 as kSichtAccountBook.
    for (const Case& c : {Case{bookedName, booked, kSichtOrders}, Case{pendingName, pending, kSichtAccountBook}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramNeighbours().FindSichtByName(c.name), c.id);
        // Read from the database, not the live object.
        auto* stored = new TSicht();
        stored->InitSicht(c.id, -1, nullptr);
        stored->Read(0);
        EXPECT_EQ(stored->fName, c.name);
        EXPECT_EQ(stored->fDatei, c.file);
        EXPECT_TRUE(stored->fOptionsShown);
        EXPECT_FALSE(stored->fAnyRow);
        EXPECT_TRUE(stored->IsInMenu());
        ReleaseEntity(stored);
    }
    // An unknown or empty name gives 0, which the checks above rule out as the id of a created
    // view.
    EXPECT_EQ(ProgramNeighbours().FindSichtByName("Keine solche"), 0);
    EXPECT_EQ(ProgramNeighbours().FindSichtByName(""), 0);
}

// Given 16, the view has the id -16. It must not count as new although no record was saved for it.
TEST_F(SichtMessengerTest, ATransientViewHasTheNegatedIDAndCountsAsStored) {
    TSicht* view = fMessenger->NewTransientSicht(16);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetID(), -16);
    EXPECT_FALSE(view->IsNew());
    auto* transient = dynamic_cast<TNotInDBSicht*>(view);
    ASSERT_NE(transient, nullptr);
    // Freed, it keeps the list settings stored for its id.
    EXPECT_FALSE(transient->fDeleteOnFree);
    ReleaseEntity(view);
}

// Templates made here stay in fTemplates until TearDown, so the messenger can be given pointers to
// them for the whole test.
class VorlageMessengerTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        fMessenger = new TVorlageMessenger();
        fMessenger->InitVorlageMessenger();
    }
    // Templates are released first, then the messenger, then the database. The null check covers a
    // skipped test as well as the test that gives up its messenger early.
    void TearDown() override {
        for (TVorlageKontoeintrag* t : fTemplates)
            ReleaseEntity(t);
        if (fMessenger)
            fMessenger->Free();
        SichtDatabaseTest::TearDown();
    }
    // Nothing is saved: the id is set by hand from the position in fTemplates, so the first
    // template gets 100 and the second 101. It has to be computed before push_back, which changes
    // the size.
    TVorlageKontoeintrag* Template(int16_t kind, const std::string& name, bool inMenu) {
        TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kind);
        t->PrepareNew();
        t->SetName(name);
        t->SetInMenue(inMenu);
        t->SetID(static_cast<int32_t>(100 + fTemplates.size()));
        fTemplates.push_back(t);
        return t;
    }

    TVorlageMessenger* fMessenger = nullptr;
    std::vector<TVorlageKontoeintrag*> fTemplates;
};

// Two templates of kind 2 arrive as "Miete" and "Abo" and must come out in name order. Kind 10 has
// no menu, and a template without the menu flag is left out.
TEST_F(VorlageMessengerTest, TemplatesGoToTheMenuOfTheirKind) {
    struct Case {
        int16_t kind;
        const char* name;
        bool inMenu;
        int16_t menu; // 0: none
    };
    const Case cases[] = {
        {2, "Miete", true, 30}, {2, "Abo", true, 30}, {3, "Strom", true, 31}, {11, "Sepa", true, 35},
        {10, "Nie", true, 0},   {2, "Aus", false, 0},
    };
    // The id passed is 0, so the messenger has to take what it needs from the template itself.
    for (const Case& c : cases)
        fMessenger->EntityChanged(kEntityInserted, Template(c.kind, c.name, c.inMenu), kVorlageKontoeintragType, 0);
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Abo", "Miete", "-", "Neue Vorlage …"}));
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(3)), (std::vector<std::string>{"Strom", "-", "Neue Vorlage …"}));
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(11)), (std::vector<std::string>{"Sepa", "-", "Neue Vorlage …"}));
    // Both counts are 0 for different reasons: kind 10 has no menu, while kind 4 has one without
    // templates.
    EXPECT_EQ(fMessenger->CountMenuTemplates(10), 0);
    EXPECT_EQ(fMessenger->CountMenuTemplates(4), 0);

    struct Choice {
        int16_t kind;
        int16_t item;
        const char* expected; // name; "" a new template of the kind; nullptr none
    };
    // Positions depend on the number of templates: kind 2 has two, so 3 is the separator and 4
    // makes a new one; kind 3 has one, so that is already item 3.
    const Choice choices[] = {
        {2, 1, "Abo"}, {2, 2, "Miete"}, {2, 3, nullptr}, {2, 4, ""}, {2, 5, nullptr},
        {2, 0, nullptr}, {10, 1, nullptr}, {3, 3, ""},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " item " << c.item);
        TVorlageKontoeintrag* t = fMessenger->MenuChoice(c.kind, c.item);
        if (!c.expected) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        if (*c.expected)
            EXPECT_EQ(t->GetName(), c.expected);
        else
            EXPECT_TRUE(t->IsNew());
        // Holds for new templates too: the item for a new one has to give the kind of its menu.
        EXPECT_EQ(t->GetKind(), c.kind);
        ReleaseEntity(t);
    }

    // Renamed, a template moves; deleted by id, it goes.
    fTemplates[1]->SetName("Zoo");
    fMessenger->EntityChanged(kEntityUpdated, fTemplates[1], kVorlageKontoeintragType, fTemplates[1]->GetID());
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Miete", "Zoo", "-", "Neue Vorlage …"}));
    // Index 0 is "Miete" with id 100, found by its id alone since no template is passed.
    fMessenger->RemoveItem(nullptr, fTemplates[0]->GetID());
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Zoo", "-", "Neue Vorlage …"}));
    // A kind without a menu fails with -50.
    try {
        // KindToIndex raises for a kind without a menu, whereas MenuChoice above answers the same
        // kind with null.
        fMessenger->KindToIndex(10);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -50);
    }
    // Takes out the templates and keeps the separator and the item for a new one, so the menu
    // stays usable.
    fMessenger->RemoveAll();
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"-", "Neue Vorlage …"}));
}

// A choice from a template menu, as the application routes it: the command
// it makes opens a new entry from the template at that item; the menu's last
// item a fresh entry of the menu's kind; its separator, the items beyond
// and a menu of no kind nothing.
TEST_F(VorlageMessengerTest, TemplateMenuChoicesOpenNewEntries) {
    // The command works on the program's messenger, so the fixture's one is freed and the global
    // one created instead. The member is cleared first, so that TearDown does not free it a second
    // time.
    TVorlageMessenger* own = fMessenger;
    fMessenger = nullptr;
    own->Free();
    InitUVorlageMessenger();
    struct Opened {
        int16_t kind;
        std::string name;
        bool isNew;
    };
    // Static so that the callback can reach it without a capture. It outlives the test, hence the
    // clear before use.
    static std::vector<Opened> opened;
    opened.clear();
    VorlagenOberflaeche surface;
    surface.openNewEntry = [](TKontoeintrag* entry) {
        opened.push_back({entry->GetKind(), entry->GetFremdkontoName(), entry->IsNew()});
    };
    // Does nothing, so that a command asking for a form finds a callback without needing a real
    // window.
    surface.selectForm = [](TKontoeintrag*, int16_t, int16_t) {};
    SetVorlagenOberflaeche(surface);
    const struct {
        int16_t kind;
        const char* name;
        const char* payee;
    } templates[] = {{2, "Miete", "Max Vermieter"}, {2, "Abo", "Zeitung GmbH"}, {9, "Strom", "Stadtwerke"}};
    for (const auto& t : templates) {
        TVorlageKontoeintrag* tmpl = Template(t.kind, t.name, true);
        // The payee differs from the template's name, which shows that the opened entry was filled
        // from the template and not just named after the menu item.
        tmpl->SetFremdkontoName(t.payee);
        gVorlageMessenger->EntityChanged(kEntityInserted, tmpl, kVorlageKontoeintragType, tmpl->GetID());
    }
    struct Case {
        int16_t menu;
        int16_t item;
        int16_t kind;      // of the entry opened; 0: none opened
        const char* payee; // its counter-party ("" for a fresh one)
    };
    // Menu 30 holds two templates, so 3 is its separator and 4 a fresh entry; menu 34 holds one,
    // so these are 2 and 3. Menus 31, 32, 33 and 35 hold none: item 1 is the separator and item 2
    // a fresh entry of their kind. Menu 36 belongs to no kind.
    const Case cases[] = {
        {30, 1, 2, "Zeitung GmbH"}, {30, 2, 2, "Max Vermieter"}, {30, 3, 0, ""}, {30, 4, 2, ""}, {30, 5, 0, ""},
        {30, 0, 0, ""},             {34, 1, 9, "Stadtwerke"},    {34, 2, 0, ""}, {34, 3, 9, ""}, {31, 1, 0, ""},
        {31, 2, 3, ""},             {35, 2, 11, ""},             {33, 2, 5, ""}, {32, 2, 4, ""}, {36, 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menu << " item " << c.item);
        opened.clear();
        // A command is expected even where nothing will open; whether the choice leads anywhere
        // shows when DoIt runs.
        TCommand* command = CommandNeighbours().MakeTemplateCommand(c.menu, c.item);
        ASSERT_NE(command, nullptr);
        command->DoIt();
        command->Free();
        if (c.kind == 0) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].kind, c.kind);
        EXPECT_EQ(opened[0].name, c.payee);
        // The opened entry counts as new also when it comes from a template, so it is an entry of
        // its own and not the template.
        EXPECT_TRUE(opened[0].isNew);
    }
    // Removes the test's callbacks and then the program's messenger, so that neither is left in
    // place for later tests.
    SetVorlagenOberflaeche({});
    DoneUVorlageMessenger();
}

} // namespace sichtmessengertest
