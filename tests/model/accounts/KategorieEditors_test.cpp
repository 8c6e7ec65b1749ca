// The editor exchange of categories and category splits over editors built
// from test view resources: what the editor shows comes back unchanged, a
// changed item makes the entity modified and is read back as the fields
// take it (quick assignment off: rule 1 with 0 in euro; amounts with their
// currency), the name and category checks on the editor's contents, and
// the default button of a new split entered into an entry's split list.
// The test editor's rule popup borrows the application's menu 2220 for its
// items: popups take their menus from the application's resources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AccountTestSupport.h"
#include "ListTestSupport.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"

namespace kategorieeditortest {

using namespace accounttest;

// The category editor's dialog: it shows the rule in 'MODS' and 'TBDM' and
// keeps what it was told.
class TKategorieTestDialogView : public TDialogView, public KategorieRuleView {
    MA_DECLARE_CLASS(TKategorieTestDialogView)
public:
    // Each call is recorded before the items are touched, so a test can count the calls and see
    // the raw values even if an item is absent. Only mode 1 is shown with its currency; the other
    // modes show the bare number.
    void SetAmountRule(WaehrungCode currency, int16_t mode, double value) override
    {
        fRules.push_back({currency, mode, value});
        if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kKategorieModsItem)))
            popup->SetCurrentItem(mode, false);
        if (auto* amount = dynamic_cast<TStaticText*>(FindSubView(kKategorieTBDMItem)))
            amount->SetText(mode == 1 ? CentsToWaehrungBetragStr(currency, value) : CentsToBetragStr(value), false);
    }
    struct Rule {
        WaehrungCode currency;
        int16_t mode;
        double value;
    };
    // In order of the calls; one entry after WriteToView means the rule was handed over exactly
    // once.
    std::vector<Rule> fRules;
};
MA_DEFINE_CLASS(TKategorieTestDialogView, TDialogView)

// The category field: the id it was given, or none once its text changes.
class TTestKategorieField : public TEditText, public KategorieFieldView {
    MA_DECLARE_CLASS(TTestKategorieField)
public:
    // The text is derived from the id only for display. GetKategorieID answers from fID, so a test
    // may set fID directly and leave the text behind.
    void SetKategorie(int32_t id, bool propose) override
    {
        fID = id;
        fProposed = propose;
        SetText("Kategorie " + std::to_string(id), false);
    }
    int32_t GetKategorieID() override { return fID; }
    int32_t fID = 0;
    // Starts as true so that a test finding false knows SetKategorie was called with it.
    bool fProposed = true;
};
MA_DEFINE_CLASS(TTestKategorieField, TEditText)

class CategoryEditors : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        OpenApplicationResources();
        ASSERT_TRUE(InitUNumbers());
        // Both classes are registered before any test opens a window, as the view resources name
        // them.
        RegisterClassName(TKategorieTestDialogView::ClassRef());
        RegisterClassName(TTestKategorieField::ClassRef());
    }
    void SetUp() override
    {
        listtest::MakeApplicationResourcesCurrent();
        ToolkitViewTest::SetUp();
        // A skip here leaves fDatabase null and fEntities empty, which TearDown copes with.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        fDatabase = listtest::OpenDatabaseKeepingResources();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
    }
    void TearDown() override
    {
        // The entities go first, each detached from its view, while window and database still
        // exist; the database is closed last.
        for (TEntity* entity : fEntities) {
            entity->fEditView = nullptr;
            ReleaseEntity(entity);
        }
        ToolkitViewTest::TearDown();
        fDatabase.reset();
    }
    template <class Entity>
    Entity* Edited(Entity* entity, int16_t view)
    {
        // The entity is noted before the window is opened, so TearDown releases it even when
        // opening fails. In that case fEditView is left as it was.
        fEntities.push_back(entity);
        if (OpenWindow(view))
            entity->fEditView = window_->FindSubView(ui::FourCC("DLOG"));
        return entity;
    }
    // Packs four characters with the first in the highest byte: "TEXT" gives 0x54455854. The id
    // must have four characters, so "OK" would need its two blanks.
    static uint32_t Code(const char* id)
    {
        return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
               uint8_t(id[3]);
    }
    // A missing item reads as empty text, so a comparison with a non-empty text also proves that
    // the item is there.
    std::string Shown(const char* id)
    {
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(window_->FindSubView(Code(id))))
            item->GetText(text);
        return text;
    }
    // The assertion ends only this helper; the calling test goes on with the failure recorded.
    void Put(const char* id, const std::string& text)
    {
        auto* item = dynamic_cast<TStaticText*>(window_->FindSubView(Code(id)));
        ASSERT_NE(item, nullptr) << id;
        item->SetText(text, false);
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    std::vector<TEntity*> fEntities;
};

TEST_F(CategoryEditors, TheCategoryEditorShowsAndReadsBackEveryField)
{
    // A stored category: a new one counts as modified whatever it shows.
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(3, 0, nullptr);
    kategorie->fBezeichnung = "Tanken";
    kategorie->fInfo = "Auto";
    kategorie->fBetragsModus = 4;
    kategorie->fBetragsWert = 1900;
    kategorie->fPrioritaet = 7;
    // A failure thrown while the editor is filled is reported with its error number and message
    // instead of as an unknown exception.
    try {
        Edited(kategorie, 5950)->WriteToView();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << failure.error << " " << failure.message;
    }
    auto* dialog = dynamic_cast<TKategorieTestDialogView*>(kategorie->fEditView);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->fRules.size(), 1u);
    EXPECT_EQ(dialog->fRules[0].mode, 4);
    EXPECT_EQ(dialog->fRules[0].value, 1900);
    EXPECT_EQ(Shown("TEXT"), "Tanken");
    EXPECT_EQ(Shown("INFO"), "Auto");
    EXPECT_EQ(Shown("PRIO"), "7");
    // Nothing above sets quick assignment, so the 1 is the value a category starts with.
    EXPECT_EQ(dynamic_cast<TCtlMgr*>(window_->FindSubView(ui::FourCC("ISCH")))->GetValue(), 1);
    EXPECT_FALSE(kategorie->IsModified()) << "what is shown is what is stored";

    const struct {
        const char* item;
        std::string text;
    } changes[] = {{"TEXT", "Tanken!"}, {"INFO", "Kfz"}, {"PRIO", "8"}, {"TBDM", "19,01"}};
    // One item is changed at a time and then put back. IsModified must turn false again, so it has
    // to compare contents and not remember that something was touched. For the amount, one cent of
    // difference is enough.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.item);
        const std::string before = Shown(change.item);
        Put(change.item, change.text);
        EXPECT_TRUE(kategorie->IsModified());
        Put(change.item, before);
        EXPECT_FALSE(kategorie->IsModified());
    }

    // The rule as typed, with its currency.
    const struct {
        bool quick;
        int16_t mode;
        const char* amount;
        int16_t wantMode;
        double wantValue;
        WaehrungCode wantCurrency;
    } rules[] = {
        {true, 1, "DEM 25,00", 1, 2500, kWaehrungDEM},
        {true, 1, "12,34", 1, 1234, kWaehrungEUR},
        {true, 2, "50,00", 2, 5000, kWaehrungEUR},
        {false, 4, "19,00", 1, 0, kWaehrungEUR},
    };
    // The cases share one category, and each read makes its values the stored ones for the next.
    // Each case must therefore differ from the one before it: the second keeps quick assignment
    // and mode 1 but goes from 2500 in DEM to 1234. An amount typed without a currency is read as
    // euro.
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.amount);
        dynamic_cast<TCtlMgr*>(window_->FindSubView(ui::FourCC("ISCH")))->SetValue(rule.quick ? 1 : 0, false);
        dynamic_cast<TPopup*>(window_->FindSubView(ui::FourCC("MODS")))->SetCurrentItem(rule.mode, false);
        Put("TBDM", rule.amount);
        EXPECT_TRUE(kategorie->IsModified());
        kategorie->ReadFromView();
        EXPECT_EQ(kategorie->fSchnellzuordnung, rule.quick);
        EXPECT_EQ(kategorie->fBetragsModus, rule.wantMode);
        EXPECT_EQ(kategorie->fBetragsWert, rule.wantValue);
        EXPECT_EQ(kategorie->fBetragsWaehrung, rule.wantCurrency);
        // This holds for the last case too, where mode 4 with 19,00 was entered but mode 1 with 0
        // was stored.
        EXPECT_FALSE(kategorie->IsModified());
    }
    // Reading the rule four times has left the name and the priority as they were.
    EXPECT_EQ(kategorie->fBezeichnung, "Tanken");
    EXPECT_EQ(kategorie->fPrioritaet, 7);
}

TEST_F(CategoryEditors, TheCategoryEditorChecksTheTypedName)
{
    // Stored so that the second case meets a name already in use.
    listtest::StoreKategorie("Miete");
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(0, 0, nullptr);
    kategorie->PrepareNew();
    Edited(kategorie, 5950)->WriteToView();
    const struct {
        const char* name;
        int16_t item; // of the category messages; 0 none
    } cases[] = {{"", 2}, {"Miete", 1}, {"Strom", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("TEXT", c.name);
        // Fresh for each case, so the empty remarks expected for "Strom" cannot be hidden by the
        // message of the case before.
        std::string remarks;
        bool error = false;
        kategorie->CheckViewInputRemarks(remarks, error);
        EXPECT_EQ(error, c.item != 0);
        EXPECT_EQ(remarks, c.item != 0 ? res::GetIndString(kKategorieMessages, c.item) : "");
    }
}

TEST_F(CategoryEditors, TheSplitEditorShowsAndReadsAmountAndCategory)
{
    auto* split = new TKontoeintragKategorie();
    split->IKontoeintragKategorie(5, 77, nullptr);
    split->fKategorieID = 12;
    split->SetBetrag(kWaehrungDEM, 1250);
    Edited(split, 5951)->WriteToView();
    auto* field = dynamic_cast<TTestKategorieField*>(window_->FindSubView(ui::FourCC("KATE")));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->fID, 12);
    EXPECT_FALSE(field->fProposed) << "showing a split proposes no amount";
    EXPECT_EQ(Shown("BETR"), CentsToWaehrungBetragStr(kWaehrungDEM, 1250));
    EXPECT_FALSE(split->IsModified());

    // The split was in DEM. Without a currency in the text it becomes 3000 in euro, so the old
    // currency is not kept.
    Put("BETR", "30,00");
    EXPECT_TRUE(split->IsModified());
    // Set past SetKategorie, so the field's text still names 12; the 14 read back can only come
    // from GetKategorieID.
    field->fID = 14;
    split->ReadFromView();
    EXPECT_EQ(split->fBetrag, 3000);
    EXPECT_EQ(split->fWaehrung, kWaehrungEUR);
    EXPECT_EQ(split->fKategorieID, 14);
    EXPECT_FALSE(split->IsModified());

    // A field without category is refused with the split's message.
    for (int32_t id : {0, 14}) {
        // Only the id changes between the two rounds. Id 0 means no category and brings the error
        // with message 1; 14 passes without remarks.
        field->fID = id;
        std::string remarks;
        bool error = false;
        split->CheckViewInputRemarks(remarks, error);
        EXPECT_EQ(error, id == 0);
        EXPECT_EQ(remarks, id == 0 ? res::GetIndString(kKontoeintragKategorieMessages, 1) : "");
    }
}

TEST_F(CategoryEditors, ANewSplitOfAnEntrysListMakesOKAndNextTheDefault)
{
    // One list serves both rounds but is given only to the first split, so the list alone makes
    // the difference between them.
    auto* list = new TKontoeintragKategorieKartei();
    list->IKontoeintragKategorieKartei(nullptr, 77);
    for (bool inList : {true, false}) {
        SCOPED_TRACE(inList ? "in the entry's list" : "alone");
        auto* split = new TKontoeintragKategorie();
        split->IKontoeintragKategorie(0, 77, inList ? list : nullptr);
        split->PrepareNew();
        Edited(split, 5951)->WriteToView();
        auto* next = dynamic_cast<TCtlMgr*>(window_->FindSubView(ui::FourCC("OKWE")));
        auto* ok = dynamic_cast<TCtlMgr*>(window_->FindSubView(ui::FourCC("OK  ")));
        auto* dialog = dynamic_cast<TDialogView*>(split->fEditView);
        ASSERT_TRUE(next && ok && dialog);
        // 9 is neither answer, so a GetData that writes nothing fails the comparisons below.
        uint8_t nextDefault = 9, okDefault = 9;
        next->GetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, 1, &nextDefault);
        ok->GetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, 1, &okDefault);
        EXPECT_EQ(nextDefault, inList ? 1 : 0);
        EXPECT_EQ(okDefault, inList ? 0 : 1);
        // Outside a list there is no next split to go on to, so the button is hidden and disabled
        // as well as losing the default.
        EXPECT_EQ(next->fShown, inList);
        EXPECT_EQ(next->IsViewEnabled(), inList);
        // The dialog's own default item has to agree with the flag drawn on the buttons.
        EXPECT_EQ(dialog->fDefaultItem, ui::FourCC(inList ? "OKWE" : "OK  "));
        // The split is released here, so it must also leave fEntities, where Edited put it last;
        // otherwise TearDown would release it a second time. If an assertion above ends the test
        // early, the split is still listed and TearDown takes care of it.
        split->fEditView = nullptr;
        fEntities.pop_back();
        ReleaseEntity(split);
        window_->Free();
        // Cleared so that neither the next round nor TearDown reaches the freed window.
        window_ = nullptr;
    }
    // Freed after both splits are gone, since the first one was made with a pointer to it.
    list->Free();
}

} // namespace kategorieeditortest
