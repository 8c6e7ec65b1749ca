// The program's own editor windows of categories and of category splits,
// opened the way the program opens them (the entity's OpenEditWindow over
// the application's resource file): every item the records and their views
// read and write is there with its class, no item covers another or leaves
// its superview, what the record writes into its window reads back
// unchanged, and a change made in the window and stored with its OK button
// is what the store gives back. A grab of each window is written next to
// the test's other artefacts for a look at the layout. Texts are held in
// Mac Roman, as the program holds them. The bank's editor is opened in
// its two forms as well.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BankTestDatabase.h"
#include "CategoryViewTestSupport.h"
#include "ListTestSupport.h"
#include "UBank.h"
#include "UButtons.h"
#include "UEntityLookups.h"
#include "UKategorie.h"
#include "UKategorieEditText.h"
#include "UKategorieView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragKategorieView.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace categorywindowstest {

// An item's frame in window coordinates, with what it was found under.
struct PlacedItem {
    TView* view;
    std::string id;
    int32_t top, left, bottom, right;
};

std::string IdentifierText(uint32_t id)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    return text;
}

uint32_t ItemID(std::string_view id)
{
    uint32_t value = 0;
    for (char c : id)
        value = (value << 8) | static_cast<uint8_t>(c);
    return value;
}

std::string ClassOf(TView* view)
{
    std::string name;
    view->GetClassName(name);
    return name;
}

// Items that hold others: they may lie under their subviews.
bool IsContainer(TView* view)
{
    const std::string cls = ClassOf(view);
    return view->CountSubViews() > 0 || cls == "TCluster" || cls == "TScroller";
}

struct Collector {
    std::vector<PlacedItem>* items;
    int32_t top, left;
    std::vector<std::string>* cutOff;
    int32_t superHeight, superWidth;
};

void CollectItem(TView* view, void* data)
{
    auto& c = *static_cast<Collector*>(data);
    const PlacedItem item{view, IdentifierText(view->fIdentifier), c.top + view->fLocation.v,
                          c.left + view->fLocation.h, c.top + view->fLocation.v + view->fSize.v,
                          c.left + view->fLocation.h + view->fSize.h};
    if (view->fLocation.v < 0 || view->fLocation.h < 0 || view->fLocation.v + view->fSize.v > c.superHeight ||
        view->fLocation.h + view->fSize.h > c.superWidth)
        c.cutOff->push_back(item.id);
    if (!view->IsShown())
        return;
    if (!IsContainer(view))
        c.items->push_back(item);
    // A scroller's content may be larger than what it shows.
    if (ClassOf(view) == "TScroller" || view->CountSubViews() == 0)
        return;
    Collector inner{c.items, item.top, item.left, c.cutOff, view->fSize.v, view->fSize.h};
    view->EachSubView(CollectItem, &inner);
}

bool Overlap(const PlacedItem& a, const PlacedItem& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The rule list the editor with rules names is a view of the rules'
// subsystem above this one; here a plain list takes its place.
class TKategorieAutoItemKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TKategorieAutoItemKarteiView)
};
MA_DEFINE_CLASS(TKategorieAutoItemKarteiView, TEntityTextGridView)

class CategoryWindows : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        RegisterClassName(TKategorieAutoItemKarteiView::ClassRef());
        InitUKategorieView();
        InitUKategorieEditText();
        InitUKontoeintragKategorieView();
    }
    // The record's editor as the program opens it; the window takes the
    // caller's use of the record and is freed after the test.
    TView* OpenEditor(TEntity* entity, bool alternate, TEntityList* owner = nullptr)
    {
        entity->OpenEditWindow(owner, alternate, nullptr);
        TView* view = entity->fEditView;
        window_ = view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
        EXPECT_NE(window_, nullptr);
        return window_ ? view : nullptr;
    }
    // The item's class, or "none" when the window lacks it.
    std::string ItemClass(std::string_view id)
    {
        TView* item = window_->FindSubView(ItemID(id));
        return item ? ClassOf(item) : "none";
    }
    // No item covers another, none leaves its superview, and the window
    // fits a small screen.
    void ExpectClearLayout()
    {
        std::vector<PlacedItem> items;
        std::vector<std::string> cutOff;
        Collector all{&items, 0, 0, &cutOff, window_->fSize.v, window_->fSize.h};
        window_->EachSubView(CollectItem, &all);
        EXPECT_TRUE(cutOff.empty()) << "cut off: " << testing::PrintToString(cutOff);
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(Overlap(items[i], items[j])) << items[i].id << " covers " << items[j].id;
        EXPECT_LE(window_->fSize.v, 600);
        EXPECT_LE(window_->fSize.h, 800);
    }
    // The window's grab under the build tree, for a person to look at.
    void SaveGrab(const std::string& name)
    {
        const QImage grab = GrabToolkitWindow(window_);
        ASSERT_FALSE(grab.isNull());
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(grab.save(QString::fromStdString(path))) << path;
    }
    TKategorie* StoredKategorie(const std::string& name)
    {
        const int32_t id = listtest::StoreKategorie(name);
        TKategorie* kategorie = GetKategorieByID(id);
        EXPECT_NE(kategorie, nullptr);
        return kategorie;
    }
    static TKategorie* NewKategorie()
    {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(0, 0, nullptr);
        kategorie->PrepareNew();
        return kategorie;
    }
};

const std::map<std::string, std::string> kKategorieItems = {
    {"DLOG", "TKategorieView"}, {"TEXT", "TEditText"}, {"INFO", "TEditText"}, {"PRIO", "TEditText"},
    {"ISCH", "TCheckBox"},      {"MODS", "TPopup"},    {"TBDM", "TEditText"}, {"pBDM", "TPopup"},
    {"clbt", "TStaticText"},    {"INSM", "TCheckBox"}, {"OK  ", "TButton"},   {"CNCL", "TButton"},
};

TEST_F(CategoryWindows, TheCategoryEditorsHoldEveryItemInAClearLayout)
{
    if (!Ready())
        return;
    const struct {
        const char* what;
        bool stored;
        bool alternate;
        const char* grab;
    } cases[] = {{"a new category", false, false, "category-editor-new"},
                 {"a stored category", true, false, "category-editor"},
                 {"a stored category with its rules", true, true, "category-editor-rules"},
                 {"a new category with its rules", false, true, "category-editor-rules-new"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKategorie* kategorie = c.stored ? StoredKategorie(std::string("Haushalt ") + c.grab) : NewKategorie();
        ASSERT_NE(kategorie, nullptr);
        ASSERT_NE(OpenEditor(kategorie, c.alternate), nullptr);
        for (const auto& [id, cls] : kKategorieItems)
            EXPECT_EQ(ItemClass(id), cls) << "'" << id << "'";
        // The rule list of the category is there for the rules to fill, in
        // the editor that the category list's new and open commands show
        // as much as in the alternate one: a user reaches rules only there.
        EXPECT_EQ(ItemClass("LIST"), "TKategorieAutoItemKarteiView");
        // Every amount rule has its own item: the item number is the rule.
        auto* rules = dynamic_cast<TPopup*>(window_->FindSubView(ui::FourCC("MODS")));
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(ui::CountMenuItems(rules->fMenu), 5);
        EXPECT_EQ(rules->GetCurrentItem(), kategorie->fBetragsModus);
        std::string title;
        window_->GetTitle(title);
        EXPECT_EQ(title, c.stored ? kategorie->GetBezeichnung() : "Kategorie " + std::to_string(kategorie->GetID()));
        ExpectClearLayout();
        SaveGrab(c.grab);
        window_->Free();
        window_ = nullptr;
    }
}

TEST_F(CategoryWindows, TheCategoryEditorGivesTheCategoryBackUnchanged)
{
    if (!Ready())
        return;
    // Quick assignment off keeps no rule: rule 1 with nothing in euro.
    const struct {
        const char* name;
        const char* info;
        bool quick;
        int16_t priority;
        int16_t mode;
        double value;
        WaehrungCode currency;
    } cases[] = {
        {"Miete", "Wohnung", true, 100, 3, 10000, kWaehrungEUR},
        {"Lebensmittel", "", true, -5, 1, 2550, kWaehrungEUR},
        {"Altes Sparbuch", "in Mark", true, 1, 1, 100000, kWaehrungDEM},
        {"Anteil vom Rest", "", true, 300, 2, 5000, kWaehrungEUR},
        {"Umsatzsteuer", "19 %", true, 200, 5, 1900, kWaehrungEUR},
        {"Geb\x9Fhren", "Konto und Karte", true, 100, 3, 10000, kWaehrungEUR},
        {"Vorsteuer im Rest", "", true, 0, 4, 700, kWaehrungEUR},
        {"Gehalt", "ohne Vorschlag", false, 7, 1, 0, kWaehrungEUR},
        {"Haus und Hof: Strom, Wasser, Heizung, Abfall, Pacht", "", true, 32767, 3, 1, kWaehrungEUR},
    };
    std::vector<int32_t> ids;
    for (const auto& c : cases) {
        TKategorie* kategorie = NewKategorie();
        kategorie->fBezeichnung = c.name;
        kategorie->fInfo = c.info;
        kategorie->fSchnellzuordnung = c.quick;
        kategorie->fPrioritaet = c.priority;
        kategorie->fBetragsModus = c.mode;
        kategorie->fBetragsWert = c.value;
        kategorie->fBetragsWaehrung = c.currency;
        kategorie->Save(nullptr, 0);
        ids.push_back(kategorie->GetID());
        ReleaseEntity(kategorie);
    }
    for (bool alternate : {false, true}) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (alternate ? " (with rules)" : ""));
            TKategorie* kategorie = GetKategorieByID(ids[i]);
            ASSERT_NE(kategorie, nullptr);
            ASSERT_NE(OpenEditor(kategorie, alternate), nullptr);
            EXPECT_FALSE(kategorie->IsModified());
            kategorie->ReadFromView();
            EXPECT_EQ(kategorie->fBezeichnung, c.name);
            EXPECT_EQ(kategorie->fInfo, c.info);
            EXPECT_EQ(kategorie->fSchnellzuordnung, c.quick);
            EXPECT_EQ(kategorie->fPrioritaet, c.priority);
            EXPECT_EQ(kategorie->fBetragsModus, c.mode);
            EXPECT_EQ(kategorie->fBetragsWert, c.value);
            EXPECT_EQ(kategorie->fBetragsWaehrung, c.currency);
            // The rule's items are open exactly while quick assignment is on,
            // the currency only for a fixed amount.
            EXPECT_EQ(window_->FindSubView(ui::FourCC("MODS"))->IsViewEnabled(), c.quick);
            EXPECT_EQ(window_->FindSubView(ui::FourCC("pBDM"))->IsViewEnabled(), c.quick && c.mode == 1);
            window_->Free();
            window_ = nullptr;
        }
    }
}

// The check box of quick assignment lies in the window apart from the rule
// it governs: a click on it still opens and closes the rule's items.
TEST_F(CategoryWindows, AClickOnQuickAssignmentOpensAndClosesTheRule)
{
    if (!Ready())
        return;
    TKategorie* kategorie = StoredKategorie("Tanken");
    ASSERT_NE(kategorie, nullptr);
    ASSERT_NE(OpenEditor(kategorie, false), nullptr);
    window_->Select(false);
    auto* quick = dynamic_cast<TControl*>(window_->FindSubView(kKategorieISCHItem));
    ASSERT_NE(quick, nullptr);
    for (bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ui::SynthesizeClick(quick->fHIView, cg::Point{9, 9}, ui::kMouseButtonPrimary, 0);
        EXPECT_EQ(dynamic_cast<TCtlMgr*>(quick)->GetValue(), on ? 1 : 0);
        for (const char* id : {"MODS", "TBDM", "clbt", "INSM"})
            EXPECT_EQ(window_->FindSubView(ItemID(id))->IsViewEnabled(), on) << id;
        // Rule 3 (a share of the entry) has no currency of its own.
        EXPECT_FALSE(window_->FindSubView(ui::FourCC("pBDM"))->IsViewEnabled());
    }
    kategorie->ReadFromView();
    EXPECT_FALSE(kategorie->fSchnellzuordnung);
    EXPECT_EQ(kategorie->fBetragsModus, 1);
    EXPECT_EQ(kategorie->fBetragsWert, 0);
}

TEST_F(CategoryWindows, ACategoryChangedInItsWindowIsStoredWithOK)
{
    if (!Ready())
        return;
    TKategorie* kategorie = StoredKategorie("Versicherung");
    ASSERT_NE(kategorie, nullptr);
    const int32_t id = kategorie->GetID();
    ASSERT_NE(OpenEditor(kategorie, false), nullptr);
    SetViewItemText(window_, kKategorieTextItem, "Hausratversicherung");
    SetViewItemText(window_, kKategorieInfoItem, "j\x8Ahrlich");
    SetViewItemText(window_, kKategoriePrioItem, "42");
    dynamic_cast<TPopup*>(window_->FindSubView(kKategorieModsItem))->SetCurrentItem(1, false);
    SetViewItemText(window_, kKategorieTBDMItem, "12,50");
    // OK stores the record; the window goes with the test.
    auto* ok = dynamic_cast<TControl*>(window_->FindSubView(ui::FourCC("OK  ")));
    ASSERT_NE(ok, nullptr);
    ui::SynthesizeClick(ok->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);

    TKategorie* stored = GetKategorieByID(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetBezeichnung(), "Hausratversicherung");
    EXPECT_EQ(stored->fInfo, "j\x8Ahrlich");
    EXPECT_EQ(stored->fPrioritaet, 42);
    EXPECT_EQ(stored->fBetragsModus, 1);
    EXPECT_EQ(stored->fBetragsWert, 1250);
    EXPECT_EQ(stored->fBetragsWaehrung, kWaehrungEUR);
    ReleaseEntity(stored);
}

class SplitWindows : public CategoryWindows {
protected:
    void SetUp() override
    {
        CategoryWindows::SetUp();
        if (!Ready())
            return;
        SetKontoeintragSplitHost(&fEntry);
        auto* miete = new TKategorie();
        miete->IKategorie(0, 0, nullptr);
        miete->PrepareNew();
        miete->fBezeichnung = "Miete";
        miete->fInfo = kMieteInfo;
        miete->Save(nullptr, 0);
        fMiete = miete->GetID();
        ReleaseEntity(miete);
        fStrom = listtest::StoreKategorie("Strom");
    }
    void AfterWindowsFreed() override
    {
        if (fList)
            fList->Free();
        fList = nullptr;
        SetKontoeintragSplitHost(nullptr);
    }
    TKontoeintragKategorie* Split(bool stored, int32_t kategorie, double cents, WaehrungCode currency)
    {
        if (stored) {
            TKontoeintragKategorie* split =
                GetKontoeintragKategorieByID(categoryviewtest::StoreEuroSplit(kEntry, kategorie, cents));
            EXPECT_NE(split, nullptr);
            if (split)
                split->SetBetrag(currency, cents);
            return split;
        }
        if (!fList) {
            fList = new TKontoeintragKategorieKartei();
            fList->IKontoeintragKategorieKartei(nullptr, kEntry);
        }
        auto* split = static_cast<TKontoeintragKategorie*>(fList->NewEntity());
        split->PrepareNew();
        split->fKategorieID = kategorie;
        split->SetBetrag(currency, cents);
        return split;
    }
    static constexpr int32_t kEntry = 71;
    static constexpr const char* kMieteInfo = "Wohnung und Garage, f\x8Allig am Ersten";
    categoryviewtest::EntryOfHundredEuro fEntry;
    TKontoeintragKategorieKartei* fList = nullptr;
    int32_t fMiete = 0;
    int32_t fStrom = 0;
};

TEST_F(SplitWindows, TheSplitEditorHoldsEveryItemAndGivesTheSplitBack)
{
    if (!Ready())
        return;
    const std::map<std::string, std::string> items = {
        {"DLOG", "TKontoeintragKategorieView"}, {"KATE", "TKategorieEditText"}, {"cInf", "TStaticText"},
        {"BETR", "TEditText"},                  {"REST", "TButton"},            {"OKWE", "TButton"},
        {"OK  ", "TButton"},                    {"CNCL", "TButton"}};
    const struct {
        const char* what;
        bool stored;
        bool miete;
        double cents;
        WaehrungCode currency;
        const char* grab;
    } cases[] = {{"a new split of the entry", false, true, 4000, kWaehrungEUR, "split-editor-new"},
                 {"a stored split", true, false, 2575, kWaehrungEUR, "split-editor"},
                 {"a stored split in marks", true, true, 19558, kWaehrungDEM, "split-editor-dem"},
                 {"a new split of nothing", false, false, 0, kWaehrungEUR, "split-editor-empty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t kategorie = c.miete ? fMiete : fStrom;
        TKontoeintragKategorie* split = Split(c.stored, kategorie, c.cents, c.currency);
        ASSERT_NE(split, nullptr);
        ASSERT_NE(OpenEditor(split, false, c.stored ? nullptr : fList), nullptr);
        for (const auto& [id, cls] : items)
            EXPECT_EQ(ItemClass(id), cls) << "'" << id << "'";
        // A new split of an entry's list goes on with the next one.
        EXPECT_EQ(window_->FindSubView(ui::FourCC("OKWE"))->IsShown(), !c.stored);
        // A new record counts as changed until it is stored.
        EXPECT_EQ(split->IsModified(), !c.stored);
        split->ReadFromView();
        EXPECT_EQ(split->fKategorieID, kategorie);
        EXPECT_EQ(ViewItemText(window_, kSplitKategorieItem), c.miete ? "Miete" : "Strom");
        EXPECT_EQ(ViewItemText(window_, kKategorieFieldInfoItem), c.miete ? kMieteInfo : "");
        EXPECT_EQ(split->fBetrag, c.cents);
        EXPECT_EQ(split->fWaehrung, c.currency);
        ExpectClearLayout();
        SaveGrab(c.grab);
        window_->Free();
        window_ = nullptr;
    }
}

TEST_F(SplitWindows, ASplitChangedInItsWindowIsStoredWithOK)
{
    if (!Ready())
        return;
    TKontoeintragKategorie* split = Split(true, fMiete, 3000, kWaehrungEUR);
    ASSERT_NE(split, nullptr);
    const int32_t id = split->GetID();
    ASSERT_NE(OpenEditor(split, false), nullptr);
    auto* field = dynamic_cast<KategorieFieldView*>(window_->FindSubView(kSplitKategorieItem));
    ASSERT_NE(field, nullptr);
    field->SetKategorie(fStrom, false);
    SetViewItemText(window_, kSplitBetragItem, "55,25");
    auto* ok = dynamic_cast<TControl*>(window_->FindSubView(kSplitOKItem));
    ASSERT_NE(ok, nullptr);
    ui::SynthesizeClick(ok->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);

    TKontoeintragKategorie* stored = GetKontoeintragKategorieByID(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fKategorieID, fStrom);
    EXPECT_EQ(stored->fBetrag, 5525);
    EXPECT_EQ(stored->fWaehrung, kWaehrungEUR);
    ReleaseEntity(stored);
}

// The bank has one form of editor: opened as the alternate one, it is the
// same window with the same items, showing the bank unchanged.
class BankWindows : public CategoryWindows {
protected:
    static void SetUpTestSuite()
    {
        CategoryWindows::SetUpTestSuite();
        InitUBank();
    }
};

TEST_F(BankWindows, TheBankEditorOpensInBothForms)
{
    if (!Ready())
        return;
    ASSERT_EQ(banktest::ImportText("37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n").stored, 1);
    const std::map<std::string, std::string> items = {
        {"DLOG", "TEntityView"}, {"BLZ ", "TBankBLZText"}, {"NAME", "TEditText"}, {"SITZ", "TEditText"},
        {"NVK ", "TEditText"},   {"BIC ", "TBankcodeText"}, {"OK  ", "TButton"},  {"CNCL", "TButton"}};
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "standard");
        TBank* bank = GetBankByID(37040044);
        ASSERT_NE(bank, nullptr);
        ASSERT_NE(OpenEditor(bank, alternate), nullptr);
        for (const auto& [id, cls] : items)
            EXPECT_EQ(ItemClass(id), cls) << "'" << id << "'";
        EXPECT_EQ(ViewItemText(window_, ItemID("NAME")), "Commerzbank");
        EXPECT_EQ(ViewItemText(window_, ItemID("SITZ")), "K\x9aln");
        EXPECT_FALSE(bank->IsModified());
        ExpectClearLayout();
        window_->Free();
        window_ = nullptr;
    }
}

} // namespace categorywindowstest
