// The category lists over a real database: all categories by name, the
// children of one parent, and the tree, whose siblings stand in name order
// regardless of case, whose nodes count their children from the store, and
// whose loaded nodes share the live object of a category.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "ListTestSupport.h"
#include "UKategorie.h"
#include "UKategorieKartei.h"
#include "UNumbers.h"

namespace kategoriekarteitest {

using namespace accounttest;

class CategoryLists : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        AccountDatabaseTest::SetUp();
    }
    int32_t Store(const std::string& name, int32_t parent = 0) { return listtest::StoreKategorie(name, parent); }
};

std::vector<std::string> Names(TEntityList* list) { return listtest::ListNames<TKategorie>(list); }

// The visible rows of a tree: each name indented by its level.
std::vector<std::string> Rows(TKategorieHierKartei* tree)
{
    std::vector<std::string> rows;
    for (int32_t row = 1; row <= tree->GetSize(); ++row) {
        THierItem* item = tree->ItemAt(row);
        if (!item) {
            rows.push_back("<none>");
            continue;
        }
        auto* kategorie = static_cast<TKategorie*>(item->GetEntity(false));
        rows.push_back(std::string(size_t(item->fLevel) * 2, ' ') + (kategorie ? kategorie->GetBezeichnung() : "?"));
    }
    return rows;
}

TEST_F(CategoryLists, FlatAndSubListsHoldTheirCategoriesByName)
{
    const int32_t haus = Store("Haus");
    Store("Auto");
    Store("Strom", haus);
    Store("Miete", haus);
    const int32_t zinsen = Store("Zinsen");
    for (bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "kept" : "from the database");
        auto* all = new TKategorieKartei();
        all->IKategorieKartei(nullptr, keeps);
        if (keeps)
            all->Refresh();
        EXPECT_EQ(Names(all), (std::vector<std::string>{"Auto", "Haus", "Miete", "Strom", "Zinsen"}));
        all->Free();

        const struct {
            int32_t parent;
            std::vector<std::string> names;
        } cases[] = {{haus, {"Miete", "Strom"}}, {0, {"Auto", "Haus", "Zinsen"}}, {zinsen, {}}};
        for (const auto& c : cases) {
            auto* sub = new TSubKategorieKartei();
            sub->ISubKategorieKartei(nullptr, keeps, c.parent);
            if (keeps)
                sub->Refresh();
            std::vector<std::string> names = Names(sub);
            // The store keeps the children of one parent in no name order.
            if (!keeps)
                std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.names) << c.parent;
            sub->Free();
        }
    }
}

TEST_F(CategoryLists, TheTreeShowsSiblingsInNameOrderRegardlessOfCase)
{
    // Stored so that neither the order of ids nor that of the bytes (capitals
    // first) is the order of the names.
    const int32_t haus = Store("haus");
    const int32_t auto_ = Store("Auto");
    Store("bank");
    Store("Werkstatt", auto_);
    Store("benzin", auto_);
    Store("Strom", haus);
    Store("Miete", haus);
    Store("\x80rger"); // "Ärger": by the German collation before "Auto"

    auto* tree = new TKategorieHierKartei();
    tree->IKategorieHierKartei(nullptr);
    tree->Refresh();
    EXPECT_EQ(Rows(tree), (std::vector<std::string>{"\x80rger", "Auto", "bank", "haus"}));
    ASSERT_NE(tree->ItemAt(2), nullptr);
    EXPECT_EQ(tree->ItemAt(2)->CountChildren(), 2);
    EXPECT_EQ(tree->ItemAt(3)->CountChildren(), 0);
    tree->ExpandRow(4);
    tree->ExpandRow(2);
    EXPECT_EQ(Rows(tree), (std::vector<std::string>{"\x80rger", "Auto", "  benzin", "  Werkstatt", "bank", "haus",
                                                    "  Miete", "  Strom"}));
    tree->Free();
}

TEST_F(CategoryLists, TheTreeOrdersEntitiesOfDifferentParentsByParentID)
{
    auto* tree = new TKategorieHierKartei();
    tree->IKategorieHierKartei(nullptr);
    auto make = [](int32_t parent, const char* name) {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, parent, nullptr);
        kategorie->fBezeichnung = name;
        return kategorie;
    };
    TKategorie* a = make(7, "A");
    TKategorie* z = make(3, "z");
    TKategorie* b = make(7, "b");
    EXPECT_EQ(tree->Compare(z, a), -1);
    EXPECT_EQ(tree->Compare(a, z), 1);
    EXPECT_EQ(tree->Compare(a, b), -1);
    EXPECT_EQ(tree->Compare(b, a), 1);
    EXPECT_EQ(tree->GetParentID(a), 7);
    tree->SetParentID(a, 3);
    EXPECT_EQ(a->GetOberkategorieID(), 3);
    for (TKategorie* kategorie : {a, z, b})
        ReleaseEntity(kategorie);
    tree->Free();
}

TEST_F(CategoryLists, TheTreeTakesTheLiveCategoryOfARecord)
{
    const int32_t auto_ = Store("Auto");
    const int32_t benzin = Store("Benzin", auto_);
    TKategorie* live = GetKategorieByID(benzin);
    ASSERT_NE(live, nullptr);
    live->fBezeichnung = "Benzin (offen)"; // as an open editor holds it, not stored

    auto* tree = new TKategorieHierKartei();
    tree->IKategorieHierKartei(nullptr);
    tree->Refresh();
    tree->ExpandRow(1);
    ASSERT_EQ(tree->GetSize(), 2);
    EXPECT_EQ(tree->ItemAt(2)->GetEntity(false), live);
    EXPECT_EQ(Rows(tree)[1], "  Benzin (offen)");
    tree->Free();
    ReleaseEntity(live);
    EXPECT_EQ(gUsedEntities->Lookup(kKategorieType, benzin, kStoredEntityTag), nullptr) << "every use given back";
}

} // namespace kategoriekarteitest
