// The category messenger over a database: the shared menu lists the
// categories shown in menus in localized order above the resource's own
// items, follows renames, in-menu switches and deletions, turns items into
// categories or the chooser, fills itself at login and empties itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessengerTestSupport.h"
#include "UKategorie.h"
#include "UKategorieMessenger.h"

namespace kategoriemessengertest {

using namespace messengertest;

// The bytes are Mac Roman. Both items follow the c categories, so the separator, read back as an
// empty item, is item c + 1 and the chooser is item c + 2.
const std::vector<std::string> kResourceItems = {"", "Kategorie ausw\x8Ahlen \xC9"};

class FakeKategorieChooser : public KategorieChooser {
public:
    // The answer gets a use of its own for the caller, which the run helper in the test below
    // gives back with ReleaseEntity.
    TKategorie* ChooseKategorie(TKategorie* current, TWindow*) override
    {
        ++fCalls;
        EXPECT_EQ(current, nullptr);
        if (fAnswer)
            fAnswer->Retain();
        return fAnswer;
    }
    TKategorie* fAnswer = nullptr;
    int fCalls = 0;
};

class CategoryMessenger : public MessengerTest {
public:
    void SetUp() override
    {
        MessengerTest::SetUp();
        // The base SetUp may skip the test. fCategories then stays null, which TearDown has to
        // allow for because gtest calls it all the same.
        if (IsSkipped())
            return;
        fCategories = new TKategorieMessenger();
        fCategories->InitKategorieMessenger();
        gEntityMessenger->RegisterReceiver(fCategories, true);
        SetKategorieChooser(&fChooser);
    }
    void TearDown() override
    {
        if (fCategories) {
            // The chooser is a member of this fixture, so the link to it is cut before the fixture
            // goes. Unregistering comes before emptying and Free, so that no entity event reaches
            // a messenger that is being taken apart.
            SetKategorieChooser(nullptr);
            gEntityMessenger->RegisterReceiver(fCategories, false);
            fCategories->RemoveAllCategories();
            if (fCategories->fCategoryMenu)
                ui::DisposeMenu(fCategories->fCategoryMenu);
            fCategories->Free();
        }
        MessengerTest::TearDown();
    }
    // The fields are set before Save, since the messenger places the category by the name and
    // in-menu flag it has when the save is announced. The caller has to release the returned
    // object.
    TKategorie* NewCategory(const std::string& name, bool inMenu)
    {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, 0, nullptr);
        kategorie->PrepareNew();
        kategorie->fBezeichnung = name;
        kategorie->fInMenu = inMenu;
        kategorie->Save(nullptr, 0);
        return kategorie;
    }
    void ExpectMenu(const std::vector<std::string>& names)
    {
        EXPECT_EQ(MenuItems(fCategories->GetCategoryMenu()), Joined(names, kResourceItems));
        // Only the categories count here, not the two resource items.
        EXPECT_EQ(fCategories->CategoryCount(), static_cast<int16_t>(names.size()));
    }

    TKategorieMessenger* fCategories = nullptr;
    FakeKategorieChooser fChooser;
};

TEST_F(CategoryMessenger, TheMenuFollowsTheCategoriesShownInMenusAlphabetically)
{
    ExpectMenu({});
    TKategorie* miete = NewCategory("Miete", true);
    TKategorie* aerger = NewCategory("\x80rger", true);
    TKategorie* hidden = NewCategory("Ausgeblendet", false);
    TKategorie* bank = NewCategory("Bankgeb\x9Fhren", true);
    // 0x80 is a capital A with umlaut. It sorts with the A names, ahead of Bank; plain byte order
    // would put it after Miete.
    ExpectMenu({"\x80rger", "Bankgeb\x9Fhren", "Miete"});
    miete->fBezeichnung = "Anlage";
    miete->Save(nullptr, 0);
    ExpectMenu({"Anlage", "\x80rger", "Bankgeb\x9Fhren"});
    bank->fInMenu = false;
    bank->Save(nullptr, 0);
    ExpectMenu({"Anlage", "\x80rger"});
    // A category not in the menu leaves it as it is.
    hidden->Delete();
    ExpectMenu({"Anlage", "\x80rger"});
    aerger->Delete();
    ExpectMenu({"Anlage"});
    for (TKategorie* kategorie : {miete, aerger, hidden, bank})
        ReleaseEntity(kategorie);
    fCategories->RemoveAllCategories();
    ExpectMenu({});
}

TEST_F(CategoryMessenger, ItemsTurnIntoCategoriesAndTheChooserFollowsTheLastCategory)
{
    TKategorie* haus = NewCategory("Haus", true);
    TKategorie* auto_ = NewCategory("Auto", true);
    fChooser.fAnswer = haus;
    struct Case {
        int16_t item;
        TKategorie* category;
        int chooserCalls;
    };
    const auto run = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // fCalls keeps growing from run to run, so each case compares the difference.
            const int before = fChooser.fCalls;
            TKategorie* found = fCategories->CategoryAt(c.item, nullptr);
            EXPECT_EQ(found, c.category) << c.item;
            EXPECT_EQ(fChooser.fCalls - before, c.chooserCalls) << c.item;
            ReleaseEntity(found);
        }
    };
    // c = 2: item 3 is the resource's first, item 4 the chooser.
    run({{0, nullptr, 0}, {1, auto_, 0}, {2, haus, 0}, {3, nullptr, 0}, {4, haus, 1}, {5, nullptr, 0}});
    EXPECT_EQ(fCategories->CategoryIDAt(1), auto_->GetID());
    EXPECT_EQ(fCategories->CategoryIDAt(3), 0);
    EXPECT_EQ(fCategories->IndexOfCategory(haus), 2);
    TKategorie* zoo = NewCategory("Zoo", true);
    // Zoo makes c = 3, which moves the separator to item 4 and the chooser to item 5.
    run({{4, nullptr, 0}, {5, haus, 1}});
    fChooser.fAnswer = nullptr;
    run({{5, nullptr, 1}});
    for (TKategorie* kategorie : {haus, auto_, zoo})
        ReleaseEntity(kategorie);
}

TEST_F(CategoryMessenger, LoadingAtLoginTakesTheUsersMenuCategories)
{
    // With the messenger unregistered, the saves below go unnoticed and the categories exist in
    // the database only.
    gEntityMessenger->RegisterReceiver(fCategories, false);
    for (TKategorie* kategorie :
         {NewCategory("Versicherung", true), NewCategory("Lebensmittel", true), NewCategory("Sonstiges", false)})
        ReleaseEntity(kategorie);
    SetUser(2);
    for (TKategorie* kategorie : {NewCategory("Nur Hans", true)})
        ReleaseEntity(kategorie);
    SetUser(1);
    gEntityMessenger->RegisterReceiver(fCategories, true);
    // Registering alone fetches nothing; LoadCategories has to be called.
    ExpectMenu({});
    fCategories->LoadCategories(nullptr);
    // Sonstiges is not shown in menus and Nur Hans was stored under user 2, so two of the four
    // categories are left.
    ExpectMenu({"Lebensmittel", "Versicherung"});
}

} // namespace kategoriemessengertest
