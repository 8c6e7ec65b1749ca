// Categories and splits dropped onto an entry's split list, offscreen in a
// test entry dialog whose 'DMBT' holds the entry's amount of 100,00 EUR:
// the split takes the category's amount rule, a category the entry has
// already adds to its split, an amount of 0 or Alt held opens the split's
// editor, a dropped split gives its category and amount, and a drag with
// anything but categories and splits is refused as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CategoryViewTestSupport.h"
#include "EntityDragTestSupport.h"
#include "ListTestSupport.h"
#include "RecordModelTestSupport.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragKategorieView.h"
#include "UZentavoDialogItems.h"

namespace splitdrops {

constexpr int32_t kEntry = 44;

// The entry's amount is what its dialog's 'DMBT' shows.
class DialogEntry : public KontoeintragSplitHost {
public:
    bool GetEditorBetrag(TKontoeintragKategorieKartei*, double& amount, WaehrungCode& currency) override
    {
        auto* field = fDialog ? dynamic_cast<TStaticText*>(fDialog->FindSubView(ui::FourCC("DMBT"))) : nullptr;
        if (!field)
            return false;
        std::string text;
        field->GetText(text);
        bool known = false;
        WaehrungCode code = 0;
        if (!ParseBetragWithWaehrung(text, amount, known, code))
            return false;
        currency = code == 0 ? kWaehrungEUR : code;
        return true;
    }
    bool GetEintragBetragIn(int32_t, WaehrungCode, double&) override { return false; }
    TView* fDialog = nullptr;
};


class SplitDrops : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUKontoeintragKategorieView();
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        if (!Ready())
            return;
        // Later tests choose through the entity list's own model again.
        fSavedRecords = GetEntityRecordModel();
        SetEntityRecordModel(&fRecords);
        SetKontoeintragSplitHost(&fEntry);
        fMiete = StoreRule("Miete", 1, 0);        // a fixed amount of 0
        fStrom = StoreRule("Strom", 3, 2500);     // 25 % of the entry
        fRest = StoreRule("Rest", 2, 10000);      // all that remains
        fVersicherung = StoreRule("Versicherung", 1, 0);
        categoryviewtest::StoreEuroSplit(kEntry, fStrom, 1000);
        fOtherSplit = categoryviewtest::StoreEuroSplit(kEntry + 1, fVersicherung, 1234);

        ASSERT_NE(OpenInFront(5976), nullptr);
        fEntry.fDialog = window_->FindSubView(ui::FourCC("DLOG"));
        fView = dynamic_cast<TKontoeintragKategorieKarteiView*>(window_->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(fView, nullptr);
        fList = new TKontoeintragKategorieKartei();
        fList->IKontoeintragKategorieKartei(nullptr, kEntry);
        fList->SetListView(fView, true);
    }
    void TearDown() override
    {
        if (fList) {
            fList->SetListView(nullptr, false);
            if (gCurrentDatabase)
                gCurrentDatabase->UnregisterWindow(fView);
        }
        CategoryViewTest::TearDown();
    }
    void AfterWindowsFreed() override
    {
        if (fList)
            fList->Free();
        fList = nullptr;
        SetKontoeintragSplitHost(nullptr);
        SetEntityRecordModel(fSavedRecords);
    }
    static int32_t StoreRule(const std::string& name, int16_t mode, double value)
    {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, 0, nullptr);
        kategorie->PrepareNew();
        kategorie->fBezeichnung = name;
        kategorie->fBetragsModus = mode;
        kategorie->fBetragsWert = value;
        kategorie->Save(nullptr, 0);
        const int32_t id = kategorie->GetID();
        ReleaseEntity(kategorie);
        return id;
    }
    // The entry's stored split of the category: its amount, -1 without one.
    static double SplitBetrag(int32_t kategorie)
    {
        const int32_t id = FindKontoeintragKategorieID(kEntry, kategorie);
        TKontoeintragKategorie* split = id ? GetKontoeintragKategorieByID(id) : nullptr;
        if (!split)
            return -1;
        const double cents = split->fBetrag;
        ReleaseEntity(split);
        return cents;
    }
    bool Drop(const std::vector<std::pair<uint32_t, int32_t>>& items)
    {
        return dragtest::DropOnView(fView, dragtest::EntityDragData(items), VPoint{20, 40});
    }

    recordstest::EntityRecords fRecords;
    EntityRecordModel* fSavedRecords = nullptr;
    DialogEntry fEntry;
    TKontoeintragKategorieKartei* fList = nullptr;
    TKontoeintragKategorieKarteiView* fView = nullptr;
    int32_t fMiete = 0, fStrom = 0, fRest = 0, fVersicherung = 0, fOtherSplit = 0;
};

TEST_F(SplitDrops, DroppedCategoriesAndSplitsBecomeSplitsOfTheEntry)
{
    struct Opened {
        int32_t kategorie;
        double cents;
        bool modal;
    };
    std::vector<Opened> opened;
    fRecords.fOnOpen = [&](TEntity* entity, bool modal) {
        auto* split = dynamic_cast<TKontoeintragKategorie*>(entity);
        ASSERT_NE(split, nullptr);
        opened.push_back({split->fKategorieID, split->fBetrag, modal});
    };

    // A fixed amount of 0: the editor opens for the amount.
    ASSERT_TRUE(Drop({{kKategorieType, fMiete}}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kategorie, fMiete);
    EXPECT_EQ(opened[0].cents, 0);
    EXPECT_TRUE(opened[0].modal);
    EXPECT_EQ(SplitBetrag(fMiete), 0);

    // A category the entry has: its split grows by the rule's amount, and
    // no second split of it is made.
    ASSERT_TRUE(Drop({{kKategorieType, fStrom}}));
    EXPECT_EQ(opened.size(), 1u) << "the rule gives an amount: no editor";
    EXPECT_EQ(SplitBetrag(fStrom), 1000 + 2500);
    EXPECT_EQ(fList->GetSize(), 2);

    // Alt held: the editor opens although the rule gives the remainder.
    {
        categoryviewtest::OptionKeyHeld option;
        ASSERT_TRUE(IsOptionKeyDown()) << "the Alt key cannot be held in this session";
        ASSERT_TRUE(Drop({{kKategorieType, fRest}}));
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].kategorie, fRest);
    EXPECT_EQ(opened[1].cents, 10000 - 3500);
    EXPECT_EQ(SplitBetrag(fRest), 6500);

    // A split of another entry gives its category and amount.
    ASSERT_TRUE(Drop({{kKontoeintragKategorieType, fOtherSplit}}));
    EXPECT_EQ(SplitBetrag(fVersicherung), 1234);
    EXPECT_EQ(fList->GetSize(), 4);
}

TEST_F(SplitDrops, ADragWithAnythingElseIsRefusedAsAWhole)
{
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, int32_t>> items;
    } refused[] = {
        {"a bank beside a category", {{kKategorieType, 0}, {0x42414E4B, 10020000}}}, // 'BANK'
        {"an entry", {{0x4B4F4E54, 7}}},                                             // 'KONT'
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto items = c.items;
        for (auto& item : items)
            if (item.first == kKategorieType)
                item.second = fRest;
        EXPECT_FALSE(Drop(items));
    }
    ui::DragData textOnly;
    textOnly.flavors.emplace_back("text/plain", "Miete");
    EXPECT_FALSE(fView->CanAcceptDrag(&textOnly));
    EXPECT_EQ(SplitBetrag(fRest), -1) << "nothing was split";

    // A read-only list takes no drop at all.
    fList->SetReadOnly(true);
    EXPECT_FALSE(Drop({{kKategorieType, fRest}}));
    fList->SetReadOnly(false);
    EXPECT_TRUE(Drop({{kKategorieType, fRest}}));
    EXPECT_EQ(SplitBetrag(fRest), 10000 - 1000);
}

} // namespace splitdrops
