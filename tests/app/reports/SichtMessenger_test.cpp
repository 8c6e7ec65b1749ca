// The views and template messengers as tables: the menus' texts as the
// QMenu shows them after each change notice, and what each menu item gives.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <string>
#include <vector>

#include "SichtTestSupport.h"
#include "UEntity.h"
#include "USichtMessenger.h"
#include "USichtView.h"
#include "UVorlageKontoeintrag.h"
#include "UVorlageMessenger.h"
#include "UZentavoNeighbours.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

namespace sichtmessengertest {

using namespace sichttest;

std::vector<std::string> MenuTexts(ui::MenuRef menu) {
    std::vector<std::string> texts;
    auto* qmenu = static_cast<QMenu*>(ui::NativeMenu(menu));
    for (QAction* action : qmenu->actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

class SichtMessengerTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        fMessenger = new TSichtMessenger();
        fMessenger->InitSichtMessenger();
    }
    void TearDown() override {
        if (fMessenger)
            fMessenger->Free();
        fMessenger = nullptr;
        SichtDatabaseTest::TearDown();
    }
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

TEST_F(SichtMessengerTest, TheViewsMenuFollowsTheStoredViews) {
    ASSERT_NE(fMessenger->fMenu, nullptr);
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
             auto_->fName = "Zeitung";
             auto_->Save(nullptr, 0);
             fMessenger->EntityChanged(kEntityUpdated, auto_, kSichtType, auto_->GetID());
         },
         {"Miete", "Zeitung", "-", newItem}},
        {"clearing the flag removes it",
         [&] {
             miete->fInMenu = false;
             fMessenger->EntityChanged(kEntityUpdated, miete, kSichtType, miete->GetID());
         },
         {"Zeitung", "-", newItem}},
        {"deleting a view that can no longer be read removes it by id",
         [&] {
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
        EXPECT_EQ(fMessenger->Count() + 2, static_cast<int>(step.menu.size()));
    }
}

TEST_F(SichtMessengerTest, MenuChoicesGiveTheViewsANewOneOrNothing) {
    TSicht* a = StoredSicht("Alpha", true);
    TSicht* b = StoredSicht("Beta", true);
    fMessenger->InsertItem(b);
    fMessenger->InsertItem(a);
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
        ReleaseEntity(chosen);
    }
    // Item 0: a search view, from 1 January of last year on, named with the
    // counter; the third one made carries 3.
    SetTodayForTesting([] { return MakeDMYLong(2024, 6, 15); });
    option = true;
    for (int n = 1; n <= 3; ++n) {
        TSicht* search = fMessenger->MenuChoice(0);
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->fName, res::GetString(kSichtSearchName) + " " + std::to_string(n));
        EXPECT_EQ(search->fDatumsbereich, 12);
        EXPECT_EQ(search->fVonDatum, MakeDMYLong(2023, 1, 1));
        EXPECT_EQ(search->fBisDatum, 2147483647);
        EXPECT_FALSE(search->fStoredKind);
        ReleaseEntity(search);
    }
    SetTodayForTesting(nullptr);
}

// The program fills the views menu from the database when it opens it and
// empties it when it closes.
TEST_F(SichtMessengerTest, TheViewsMenuFollowsTheDatabase) {
    StoredSicht("Miete", true);
    StoredSicht("Zins", false);
    StoredSicht("Auto", true);
    const std::string newItem = MenuTexts(fMessenger->fMenu).back();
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
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ProgramNeighbours().LoadMessengers(nullptr);
        const std::vector<std::string> texts = MenuTexts(fMessenger->fMenu);
        const std::vector<std::string> names = inMenu();
        EXPECT_EQ(std::count(names.begin(), names.end(), "Miete"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Auto"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Zins"), 0);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        for (const std::string& name : names)
            EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << name;
        EXPECT_EQ(texts.size(), before.size() + names.size());
    }
    ProgramNeighbours().ResetMessengers();
    EXPECT_EQ(MenuTexts(fMessenger->fMenu), before);
    gSichtMessenger = program;
}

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

class VorlageMessengerTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        fMessenger = new TVorlageMessenger();
        fMessenger->InitVorlageMessenger();
    }
    void TearDown() override {
        for (TVorlageKontoeintrag* t : fTemplates)
            ReleaseEntity(t);
        if (fMessenger)
            fMessenger->Free();
        SichtDatabaseTest::TearDown();
    }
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
    for (const Case& c : cases)
        fMessenger->EntityChanged(kEntityInserted, Template(c.kind, c.name, c.inMenu), kVorlageKontoeintragType, 0);
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Abo", "Miete", "-", "Neue Vorlage …"}));
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(3)), (std::vector<std::string>{"Strom", "-", "Neue Vorlage …"}));
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(11)), (std::vector<std::string>{"Sepa", "-", "Neue Vorlage …"}));
    EXPECT_EQ(fMessenger->CountMenuTemplates(10), 0);
    EXPECT_EQ(fMessenger->CountMenuTemplates(4), 0);

    struct Choice {
        int16_t kind;
        int16_t item;
        const char* expected; // name; "" a new template of the kind; nullptr none
    };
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
        EXPECT_EQ(t->GetKind(), c.kind);
        ReleaseEntity(t);
    }

    // Renamed, a template moves; deleted by id, it goes.
    fTemplates[1]->SetName("Zoo");
    fMessenger->EntityChanged(kEntityUpdated, fTemplates[1], kVorlageKontoeintragType, fTemplates[1]->GetID());
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Miete", "Zoo", "-", "Neue Vorlage …"}));
    fMessenger->RemoveItem(nullptr, fTemplates[0]->GetID());
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"Zoo", "-", "Neue Vorlage …"}));
    // A kind without a menu fails with -50.
    try {
        fMessenger->KindToIndex(10);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -50);
    }
    fMessenger->RemoveAll();
    EXPECT_EQ(MenuTexts(fMessenger->MenuOfKind(2)), (std::vector<std::string>{"-", "Neue Vorlage …"}));
}

} // namespace sichtmessengertest
