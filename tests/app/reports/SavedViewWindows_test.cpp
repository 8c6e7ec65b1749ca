// The saved view's editor windows as the program opens them from its own
// resource file: the window (and its alternate form) and the form embedded
// in the main window. The record's criteria show in the popups and rows,
// what the user changes there is stored with Sichern, and the rows come and
// go with their buttons. Besides: the category rule's editor with its list
// of saved views, and the category list the main window embeds.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../framework/ApplicationTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "SichtTestSupport.h"
#include "UButtons.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKategorieAutoItem.h"
#include "UKategorieReport.h"
#include "UKategorieKartei.h"
#include "UKategorieListViews.h"
#include "UKontoMessenger.h"
#include "UMapPopup.h"
#include "UMenus.h"
#include "UPopup.h"
#include "USearchDatePopup.h"
#include "USichtView.h"
#include "USortList.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace savedviewwindowstest {

using namespace sichttest;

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
    if (view)
        view->GetClassName(name);
    return view ? name : "none";
}

class SavedViewWindows : public SichtDatabaseTest {
public:
    void SetUp() override
    {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        static const bool started = [] {
            StartWidgetsOffscreen();
            RegisterFrameworkClasses();
            return true;
        }();
        (void)started;
        StartSichtWindowUnits();
        fApp = new TApplication();
        StartTestApplication(fApp);
    }
    void TearDown() override
    {
        // A window whose list is its own gives it up when it closes; the
        // others go without the questions of closing.
        if (fWindow && fCloseAtEnd)
            fWindow->Close();
        else if (fWindow)
            fWindow->Free();
        fWindow = nullptr;
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        SichtDatabaseTest::TearDown();
    }

    // A stored saved view; its id.
    int32_t StoreSicht(const std::string& name, const std::function<void(TSicht&)>& fill = {})
    {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = name;
        if (fill)
            fill(*sicht);
        sicht->Save(nullptr, 0);
        const int32_t id = sicht->GetID();
        ReleaseEntity(sicht);
        return id;
    }
    // The stored record read afresh from the store.
    struct StoredView {
        int32_t art, status, datei, bereich;
        bool anyRow;
        int16_t rowCount;
        std::array<SichtRow, kSichtMaxRows> rows;
    };
    static StoredView StoredSicht(int32_t id)
    {
        auto* sicht = new TSicht();
        sicht->InitSicht(id, -1, nullptr);
        sicht->Read(0);
        const StoredView stored{sicht->fArt,    sicht->fStatus,   sicht->fDatei, sicht->fDatumsbereich,
                                sicht->fAnyRow, sicht->fRowCount, sicht->fRows};
        ReleaseEntity(sicht);
        return stored;
    }
    // The record's editor as the program opens it; the window takes the
    // caller's use.
    TView* OpenEditor(TEntity* entity, bool alternate)
    {
        try {
            entity->OpenEditWindow(nullptr, alternate, nullptr);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the editor does not open: " << failure.error << ", message " << failure.message;
            return nullptr;
        }
        fWindow = entity->fEditView ? dynamic_cast<TWindow*>(entity->fEditView->GetWindow()) : nullptr;
        EXPECT_NE(fWindow, nullptr);
        return fWindow ? entity->fEditView : nullptr;
    }
    TView* Row(TView* editor, int16_t n) { return editor->FindSubView(kSichtRowItem0 + static_cast<uint32_t>(n)); }
    static std::string Text(TView* in, uint32_t id)
    {
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(in ? in->FindSubView(id) : nullptr))
            item->GetText(text);
        return text;
    }
    static void Type(TView* in, uint32_t id, const std::string& text)
    {
        auto* item = dynamic_cast<TStaticText*>(in->FindSubView(id));
        ASSERT_NE(item, nullptr);
        item->SetText(text, false);
    }
    // The user's choice of a popup item: the item, then its event.
    static void Choose(TView* in, uint32_t id, int16_t item)
    {
        auto* popup = dynamic_cast<TPopup*>(in->FindSubView(id));
        ASSERT_NE(popup, nullptr);
        popup->SetCurrentItem(item, false);
        popup->DoEvent(popup, kPopupEvent);
    }
    static void ChooseValue(TView* in, uint32_t id, int16_t value)
    {
        auto* popup = dynamic_cast<TMapPopup*>(in->FindSubView(id));
        ASSERT_NE(popup, nullptr);
        Choose(in, id, popup->ValueToItem(value));
    }
    static void Click(TView* in, uint32_t id)
    {
        ASSERT_NE(in, nullptr);
        Click(in->FindSubView(id));
    }
    static void Click(TView* control)
    {
        auto* button = dynamic_cast<TControl*>(control);
        ASSERT_NE(button, nullptr);
        ui::SynthesizeClick(button->fHIView, cg::Point{8, 8}, ui::kMouseButtonPrimary, 0);
    }
    static int16_t Value(TView* in, uint32_t id)
    {
        auto* popup = dynamic_cast<TMapPopup*>(in ? in->FindSubView(id) : nullptr);
        return popup ? popup->GetCurrentValue() : int16_t{-999};
    }
    static int16_t Item(TView* in, uint32_t id)
    {
        auto* popup = dynamic_cast<TPopup*>(in ? in->FindSubView(id) : nullptr);
        return popup ? popup->GetCurrentItem() : int16_t{-999};
    }
    static int16_t MenuOf(TView* in, uint32_t id)
    {
        auto* popup = dynamic_cast<TPopup*>(in ? in->FindSubView(id) : nullptr);
        return popup ? popup->fMenuId : int16_t{-999};
    }
    void SaveGrab(TView* view, const std::string& name)
    {
        const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(view->GetWindow()));
        ASSERT_FALSE(grab.isNull());
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(grab.save(QString::fromStdString(path))) << path;
    }

    TApplication* fApp = nullptr;
    TWindow* fWindow = nullptr;
    bool fCloseAtEnd = false;
};

const std::map<std::string, std::string> kEditorItems = {
    {"DLOG", "TSichtEditorView"}, {"AUSF", "TPopup"},    {"KONT", "TEigenkontoPopup"},
    {"ART ", "TMapPopup"},        {"FORM", "TMapPopup"}, {"ZEIT", "TSearchDatePopup"},
    {"ANDO", "TPopup"},           {"EXT0", "TView"},     {"EXT2", "TView"},
    {"EXPN", "TDisclosureIcon"},  {"OPT1", "TView"},     {"ALST", "TView"},
    {"LIST", "TKontoeintragSichtKarteiView"},
};

// Both window forms show the stored view's criteria and rows, and store
// what is changed in them with Sichern.
TEST_F(SavedViewWindows, TheEditorWindowsShowTheViewAndStoreItsChanges)
{
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate window" : "window");
        const int32_t id = StoreSicht(alternate ? "Miete und Strom" : "Miete", [](TSicht& s) {
            s.fArt = 6;
            s.fStatus = 3;
            s.fDatei = kSichtAccountBook;
            s.fAnyRow = true;
            s.fDatumsbereich = 10;
            s.fRowCount = 2;
            s.fRows[0] = {12, 3, "miete"};
            s.fRows[1] = {61, 5, "100,00"};
        });
        TSicht* sicht = GetSichtByID(id);
        ASSERT_NE(sicht, nullptr);
        TView* editor = OpenEditor(sicht, alternate);
        ASSERT_NE(editor, nullptr);
        for (const auto& [item, cls] : kEditorItems)
            EXPECT_EQ(ClassOf(fWindow->FindSubView(ItemID(item))), cls) << "'" << item << "'";
        // Each row's value field is of its field's type.
        EXPECT_EQ(ClassOf(Row(editor, 1)->FindSubView(kSichtDataItem)), "TEditText");
        EXPECT_EQ(ClassOf(Row(editor, 2)->FindSubView(kSichtDataItem)), "TBetragNumberText");

        EXPECT_EQ(Value(editor, kSichtArtItem), 6);
        EXPECT_EQ(Value(editor, kSichtFormItem), 3);
        EXPECT_EQ(Item(editor, kSichtAusfItem), 2);
        EXPECT_EQ(Item(editor, kSichtAndoItem), 2);
        EXPECT_EQ(Value(editor, kSichtZeitItem), 10);
        EXPECT_NE(Row(editor, 0), nullptr);
        EXPECT_NE(Row(editor, 2), nullptr);
        EXPECT_EQ(Row(editor, 3), nullptr);
        EXPECT_EQ(Value(Row(editor, 1), kSichtFeldItem), 12);
        EXPECT_EQ(MenuOf(Row(editor, 1), kSichtOperItem), kSichtTextOperatorMenu);
        EXPECT_EQ(Value(Row(editor, 1), kSichtOperItem), 3);
        EXPECT_EQ(Text(Row(editor, 1), kSichtDataItem), "miete");
        EXPECT_EQ(Value(Row(editor, 2), kSichtFeldItem), 61);
        EXPECT_EQ(MenuOf(Row(editor, 2), kSichtOperItem), kSichtNumberOperatorMenu);
        EXPECT_EQ(Value(Row(editor, 2), kSichtOperItem), 5);
        EXPECT_EQ(Text(Row(editor, 2), kSichtDataItem), "100,00");
        EXPECT_FALSE(sicht->IsModified());
        if (!alternate)
            SaveGrab(editor, "saved-view-editor");

        ChooseValue(editor, kSichtArtItem, 2);
        ChooseValue(editor, kSichtFormItem, 1);
        Choose(editor, kSichtAusfItem, 1);
        Choose(editor, kSichtAndoItem, 1);
        Type(Row(editor, 1), kSichtDataItem, "strom");
        ChooseValue(Row(editor, 1), kSichtOperItem, 2);
        // A third row after the second, with a value of its own.
        Click(Row(editor, 2), kSichtPlusItem);
        ASSERT_NE(Row(editor, 3), nullptr);
        ChooseValue(Row(editor, 3), kSichtFeldItem, 11);
        Type(Row(editor, 3), kSichtDataItem, "stadtwerke");
        EXPECT_TRUE(sicht->IsModified());
        Click(editor, ItemID("OK  "));

        const StoredView stored = StoredSicht(id);
        EXPECT_EQ(stored.art, 2);
        EXPECT_EQ(stored.status, 1);
        EXPECT_EQ(stored.datei, kSichtOrders);
        EXPECT_FALSE(stored.anyRow);
        EXPECT_EQ(stored.bereich, 10);
        ASSERT_EQ(stored.rowCount, 3);
        EXPECT_EQ(stored.rows[0], (SichtRow{12, 2, "strom"}));
        EXPECT_EQ(stored.rows[1], (SichtRow{61, 5, "100,00"}));
        EXPECT_EQ(stored.rows[2], (SichtRow{11, 2, "stadtwerke"}));
        fWindow->Free();
        fWindow = nullptr;
    }
}

// Rows are added by the area's own button and after each row, at most
// five; another type of field brings its operators and empties the value,
// a field of the same type keeps both; removing the last row brings the
// area's own button back.
TEST_F(SavedViewWindows, RowsComeAndGoWithTheirButtons)
{
    const int32_t id = StoreSicht("Ohne Bedingungen");
    TSicht* sicht = GetSichtByID(id);
    ASSERT_NE(sicht, nullptr);
    TView* editor = OpenEditor(sicht, false);
    ASSERT_NE(editor, nullptr);
    auto* view = dynamic_cast<TSichtEditorView*>(editor);
    ASSERT_NE(view, nullptr);
    TView* area = editor->FindSubView(kSichtOptsItem);
    ASSERT_NE(area, nullptr);
    auto* ownPlus = area->FirstSubViewThat(
        [](TView* v, void*) { return v->fIdentifier == kSichtPlusItem; }, nullptr);
    ASSERT_NE(ownPlus, nullptr);
    EXPECT_TRUE(ownPlus->IsShown());
    EXPECT_EQ(Row(editor, 0), nullptr);

    Click(ownPlus);
    EXPECT_EQ(view->CountRows(), 1);
    EXPECT_FALSE(ownPlus->IsShown());
    EXPECT_NE(Row(editor, 0), nullptr);
    EXPECT_NE(Row(editor, 1), nullptr);

    // Between two text fields the operator and the value stay.
    Type(Row(editor, 1), kSichtDataItem, "Miete");
    ChooseValue(Row(editor, 1), kSichtOperItem, 1);
    ChooseValue(Row(editor, 1), kSichtFeldItem, 11);
    EXPECT_EQ(view->GetRow(1), (SichtRow{11, 1, "Miete"}));
    EXPECT_EQ(MenuOf(Row(editor, 1), kSichtOperItem), kSichtTextOperatorMenu);
    // An amount field: the amount operators, the first of them, no value.
    ChooseValue(Row(editor, 1), kSichtFeldItem, 61);
    EXPECT_EQ(view->GetRow(1), (SichtRow{61, 1, ""}));
    EXPECT_EQ(MenuOf(Row(editor, 1), kSichtOperItem), kSichtNumberOperatorMenu);
    EXPECT_EQ(Text(Row(editor, 1), kSichtDataItem), "");
    // A date field: the date operators.
    ChooseValue(Row(editor, 1), kSichtFeldItem, 15);
    EXPECT_EQ(MenuOf(Row(editor, 1), kSichtOperItem), kSichtDateOperatorMenu);

    for (int16_t n = 1; n < kSichtMaxRows; ++n)
        Click(Row(editor, n), kSichtPlusItem);
    EXPECT_EQ(view->CountRows(), 5);
    for (int16_t n = 1; n <= kSichtMaxRows; ++n)
        EXPECT_FALSE(Row(editor, n)->FindSubView(kSichtPlusItem)->IsViewEnabled()) << n;
    EXPECT_FALSE(view->InsertOrDeleteRow(5, true));
    EXPECT_EQ(view->CountRows(), 5);

    // The first row goes: the others move up with their values.
    Type(Row(editor, 2), kSichtDataItem, "zweite");
    Click(Row(editor, 1), kSichtMinsItem);
    EXPECT_EQ(view->CountRows(), 4);
    EXPECT_EQ(Text(Row(editor, 1), kSichtDataItem), "zweite");
    EXPECT_EQ(Row(editor, 5), nullptr);
    EXPECT_TRUE(Row(editor, 1)->FindSubView(kSichtPlusItem)->IsViewEnabled());
    for (int16_t n = 4; n >= 1; --n)
        Click(Row(editor, n), kSichtMinsItem);
    EXPECT_EQ(view->CountRows(), 0);
    EXPECT_EQ(Row(editor, 0), nullptr);
    EXPECT_TRUE(ownPlus->IsShown());
}

// The search runs from the window's idle steps once typing has settled,
// and its result is the list the window shows.
TEST_F(SavedViewWindows, TheEditorShowsTheSearchResultInItsList)
{
    const int32_t id = StoreSicht("Alles");
    TSicht* sicht = GetSichtByID(id);
    ASSERT_NE(sicht, nullptr);
    TView* editor = OpenEditor(sicht, false);
    ASSERT_NE(editor, nullptr);
    auto* view = dynamic_cast<TSichtEditorView*>(editor);
    ASSERT_NE(view, nullptr);
    // The window's idle steps run the search, every half second.
    EXPECT_EQ(view->fIdleFreq, kSichtIdleTicks);
    EXPECT_EQ(view->fIdleMode, kIdleAlways);
    view->DoIdle();
    EXPECT_FALSE(view->fSearchNeeded);
    auto* list = dynamic_cast<TEntityTextGridView*>(editor->FindSubView(kSichtViewListItem));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(view->GetResultList(), nullptr);
    EXPECT_EQ(list->fEntityList, view->GetResultList());
    // A row makes the list a filtering one: the window shows the new list.
    // A step in which the row's value was typed waits; the next searches.
    view->AddRow(SichtRow{12, 3, "miete"});
    TEntityList* before = view->GetResultList();
    Type(Row(editor, 1), kSichtDataItem, "strom");
    view->DoIdle();
    EXPECT_TRUE(view->fSearchNeeded);
    EXPECT_EQ(view->GetResultList(), before);
    view->DoIdle();
    EXPECT_FALSE(view->fSearchNeeded);
    EXPECT_NE(view->GetResultList(), before);
    EXPECT_EQ(view->GetRow(1), (SichtRow{12, 3, "strom"}));
    EXPECT_EQ(list->fEntityList, view->GetResultList());
}

// The category report chosen in a saved view's result list names that
// saved view in its subtitle.
TEST_F(SavedViewWindows, TheCategoryReportOfTheResultNamesTheSavedView)
{
    InitUKategorieReport();
    const int32_t id = StoreSicht("Haushalt 2024");
    TSicht* sicht = GetSichtByID(id);
    ASSERT_NE(sicht, nullptr);
    TView* editor = OpenEditor(sicht, false);
    ASSERT_NE(editor, nullptr);
    auto* list = dynamic_cast<TEntityTextGridView*>(editor->FindSubView(kSichtViewListItem));
    ASSERT_NE(list, nullptr);
    TCommand* command = list->DoMenuCommand(kKategorieReportCommandNumber);
    auto* report = dynamic_cast<TKategorieReportSichtCommand*>(command);
    ASSERT_NE(report, nullptr);
    std::string subtitle;
    report->GetSubtitle(subtitle);
    command->Free();
    EXPECT_NE(subtitle.find("Haushalt 2024"), std::string::npos) << subtitle;
    EXPECT_EQ(subtitle.find("^0"), std::string::npos) << subtitle;
}

// In the main window the editor is embedded without a window of its own.
TEST_F(SavedViewWindows, TheEmbeddedEditorShowsTheView)
{
    const int32_t id = StoreSicht("Eingebettet", [](TSicht& s) {
        s.fStatus = 2;
        s.fRowCount = 1;
        s.fRows[0] = {29, 3, "notiz"};
    });
    TWindow* host = nullptr;
    try {
        host = NewWindowFromViewResource(kKategorieAutoItemEditView, nullptr);
    } catch (...) {
        FAIL() << "no host window: " << CaughtFailure(std::current_exception()).error;
    }
    ASSERT_NE(host, nullptr);
    fWindow = host;
    TSicht* sicht = GetSichtByID(id);
    ASSERT_NE(sicht, nullptr);
    try {
        sicht->EditInParentView(nullptr, host, kNoFocusIdentifier);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        FAIL() << "the editor is not embedded: " << failure.error << ", message " << failure.message;
    }
    auto* editor = dynamic_cast<TSichtEditorView*>(sicht->fEditView);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetWindow(), host);
    EXPECT_EQ(Value(editor, kSichtFormItem), 2);
    EXPECT_EQ(Value(Row(editor, 1), kSichtFeldItem), 29);
    EXPECT_EQ(Text(Row(editor, 1), kSichtDataItem), "notiz");
    EXPECT_EQ(ClassOf(editor->FindSubView(kSichtViewListItem)), "TKontoeintragSichtKarteiView");
    // No store buttons: the main window keeps the view.
    EXPECT_EQ(editor->FindSubView(ItemID("OK  ")), nullptr);
}

class RuleWindows : public SavedViewWindows {
public:
    void SetUp() override
    {
        SavedViewWindows::SetUp();
        if (IsSkipped())
            return;
        fKategorie = NewCategory("Wohnen", 0);
        fMiete = StoreSicht("Miete");
        fStrom = StoreSicht("Strom");
        fWasser = StoreSicht("Wasser");
        fCloseAtEnd = true;
    }
    int32_t StoreRule(int32_t sicht)
    {
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(0, fKategorie, nullptr);
        rule->PrepareNew();
        rule->fSichtID = sicht;
        rule->Save(nullptr, 0);
        const int32_t id = rule->GetID();
        ReleaseEntity(rule);
        return id;
    }
    static int32_t StoredRuleSicht(int32_t id)
    {
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(id, 0, nullptr);
        rule->Read(0);
        const int32_t sicht = rule->fSichtID;
        ReleaseEntity(rule);
        return sicht;
    }
    TEntityTextGridView* SichtList() { return dynamic_cast<TEntityTextGridView*>(fWindow->FindSubView(kKategorieAutoItemListItem)); }
    int32_t RowOf(int32_t sichtID) { return SichtList()->fEntityList->IndexOfID(sichtID); }

    int32_t fKategorie = 0, fMiete = 0, fStrom = 0, fWasser = 0;
};

// The rule's editor lists every saved view with the rule's own selected;
// another chosen there is stored with Sichern, one that another rule of
// the category has is refused.
TEST_F(RuleWindows, TheRuleEditorChoosesTheSavedView)
{
    const int32_t rule = StoreRule(fStrom);
    StoreRule(fWasser);
    TKategorieAutoItem* item = GetKategorieAutoItemByID(rule);
    ASSERT_NE(item, nullptr);
    TView* editor = OpenEditor(item, false);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ClassOf(editor), "TKategorieAutoItemView");
    for (const char* id : {"NEW ", "OK  ", "CNCL"})
        EXPECT_EQ(ClassOf(fWindow->FindSubView(ItemID(id))), "TButton") << id;
    TEntityTextGridView* list = SichtList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->fEntityList, nullptr);
    EXPECT_EQ(list->fEntityList->GetSize(), 3);
    EXPECT_EQ(item->GetSelectedSichtID(), fStrom);
    EXPECT_FALSE(item->IsModified());
    SaveGrab(editor, "category-rule-editor");

    // The view another rule of the category has: refused.
    list->SelectRow(static_cast<int16_t>(RowOf(fWasser)), false, false, false);
    int32_t message = 0;
    bool error = false;
    item->CheckViewInput(message, error);
    EXPECT_TRUE(error);
    EXPECT_EQ(message, (int32_t{kKategorieAutoItemStrList} << 16) | 3);
    // Nothing chosen: refused.
    list->SelectNone(false);
    item->CheckViewInput(message, error);
    EXPECT_TRUE(error);
    EXPECT_EQ(message, (int32_t{kKategorieAutoItemStrList} << 16) | 2);

    list->SelectRow(static_cast<int16_t>(RowOf(fMiete)), false, false, false);
    item->CheckViewInput(message, error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(item->IsModified());
    Click(editor, kKategorieAutoItemOKItem);
    EXPECT_EQ(StoredRuleSicht(rule), fMiete);
}

// A new rule's editor starts at the first saved view; its 'Neue Sicht'
// makes a saved view named for the rule, stores the rule with it and opens
// the view's editor.
TEST_F(RuleWindows, NeueSichtMakesTheRulesOwnSavedView)
{
    auto* item = new TKategorieAutoItem();
    item->InitKategorieAutoItem(0, fKategorie, nullptr);
    item->PrepareNew();
    const int32_t rule = item->GetID();
    TView* editor = OpenEditor(item, false);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(item->GetSelectedSichtID(), fMiete);
    std::string name;
    item->MakeSichtName(name);
    TWindow* ruleWindow = fWindow;
    Click(editor, kKategorieAutoItemNewItem);

    TSicht* made = FindSichtByName(name);
    ASSERT_NE(made, nullptr) << name;
    EXPECT_EQ(made->fDatei, kSichtAccountBook);
    EXPECT_EQ(StoredRuleSicht(rule), made->GetID());
    // The saved view's editor is open for its criteria.
    ASSERT_NE(made->fEditView, nullptr);
    auto* viewWindow = dynamic_cast<TWindow*>(made->fEditView->GetWindow());
    ReleaseEntity(made);
    if (viewWindow && viewWindow != ruleWindow)
        viewWindow->Free();
}

// The category list the main window embeds: the tree of categories.
TEST_F(RuleWindows, TheEmbeddedCategoryListShowsTheTree)
{
    NewCategory("Miete", fKategorie);
    NewCategory("Auto", 0);
    TWindow* host = NewWindowFromViewResource(kKategorieAutoItemEditView, nullptr);
    ASSERT_NE(host, nullptr);
    fWindow = host;
    fCloseAtEnd = false;
    auto* list = new TKategorieHierKartei();
    list->IKategorieHierKartei(nullptr);
    list->Refresh();
    list->OpenChooserWindow(host, true, 1, true);
    ASSERT_NE(list->fListView, nullptr);
    EXPECT_EQ(ClassOf(list->fListView), "TKategorieHierKarteiView");
    // It fills the area it is shown in.
    TView* shown = list->fListView->fSuperView ? list->fListView->fSuperView->fSuperView : nullptr;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->fSize.h, host->fSize.h);
    EXPECT_EQ(shown->fSize.v, host->fSize.v);
    // The two top-level categories, in name order.
    ASSERT_GE(list->fListView->fRowCount, 2);
    TEntity* first = list->fListView->GetEntityAtRow(1);
    ASSERT_NE(first, nullptr);
    std::string text;
    first->GetColumnText(1, 1, text);
    ReleaseEntity(first);
    EXPECT_EQ(text, "Auto");
    host->Free();
    fWindow = nullptr;
    list->Free();
}

// ---- the order of the result

// Three booked entries whose names, amounts and dates each give another
// order; the editor of a stored view of all entries.
class SavedViewOrder : public SavedViewWindows {
public:
    void SetUp() override
    {
        SavedViewWindows::SetUp();
        if (IsSkipped())
            return;
        static const bool started = [] {
            InitUSortList();
            return true;
        }();
        (void)started;
        fKonto = NewOwnAccount("Giro");
        struct Made {
            const char* name;
            double cents;
            DMYLong date;
        };
        for (const Made& made : {Made{"Bäcker", 250, MakeDMYLong(2024, 3, 1)}, Made{"Stadtwerke", 9000, MakeDMYLong(2024, 1, 5)},
                                 Made{"Kiosk", 120, MakeDMYLong(2024, 2, 9)}}) {
            TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 6);
            entry->PrepareNew();
            entry->fStatus = 1;
            entry->fBuchungsdatum = made.date;
            entry->fEigenkontoID = fKonto;
            entry->SetBetragInWaehrung(kWaehrungEUR, made.cents);
            entry->SetFremdkontoName(made.name);
            entry->Save(nullptr, 0);
            fIDs[made.name] = entry->GetID();
            ReleaseEntity(entry);
        }
        fSichtID = StoreSicht("Alle Einträge");
    }
    // The editor of the stored view, searched once.
    TSichtEditorView* OpenView()
    {
        TSicht* sicht = GetSichtByID(fSichtID);
        EXPECT_NE(sicht, nullptr);
        auto* view = sicht ? dynamic_cast<TSichtEditorView*>(OpenEditor(sicht, false)) : nullptr;
        if (view)
            view->DoIdle();
        return view;
    }
    // The result's rows by the entries' names.
    std::vector<std::string> Names(TSichtEditorView* view)
    {
        std::vector<std::string> names;
        for (int32_t id : view->ResultIDs())
            for (const auto& [name, made] : fIDs)
                if (made == id)
                    names.push_back(name);
        return names;
    }
    static std::pair<int16_t, bool> Sort(TSichtEditorView* view)
    {
        int16_t column = 0;
        bool ascending = true;
        view->GetSortInfo(column, ascending);
        return {column, ascending};
    }
    static TEntityTextGridView* List(TView* view)
    {
        return dynamic_cast<TEntityTextGridView*>(view->FindSubView(kSichtViewListItem));
    }

    std::map<std::string, int32_t> fIDs;
    int32_t fSichtID = 0;
    int32_t fKonto = 0;
};

using NameList = std::vector<std::string>;

// The entries menu's sort command poses the sort dialog over the result
// list; the keys chosen there order the result, the header shows the first
// one, and the view stored with Sichern opens again in that order.
TEST_F(SavedViewOrder, TheSortDialogOrdersTheResultAndTheViewKeepsTheOrder)
{
    TSichtEditorView* view = OpenView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Names(view), (NameList{"Stadtwerke", "Kiosk", "Bäcker"})) << "by date at first";
    TEntityTextGridView* list = List(view);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->BecomeTarget());
    // The command is the entries menu's last item, enabled in the result
    // list of a saved view.
    int16_t menu = 0, item = 0;
    LookupCommand(kSichtSortCommand, menu, item);
    EXPECT_EQ(menu, 26);
    EXPECT_EQ(item, 34);
    list->DoSetupMenus();
    EXPECT_TRUE(IsCommandEnabled(kSichtSortCommand));

    std::vector<int16_t> offered;
    ActWhenPosed answer([&] {
        TSortDialog* dialog = TSortDialog::sPosed;
        ASSERT_NE(dialog, nullptr);
        // A failed expectation below still lets the dialog go.
        struct Leave {
            TSortDialog* dialog;
            ~Leave()
            {
                if (!dialog->fDismissed)
                    dialog->Dismiss(dialog->fCancelItem);
            }
        } leave{dialog};
        TSortKeyListView* keys = dialog->KeyList();
        TSortArrayListView* chosen = dialog->ChosenList();
        // The list's columns are the keys, one row each.
        offered = keys->fKeyTable;
        EXPECT_EQ(keys->fRowCount, static_cast<int16_t>(offered.size()));
        // The view's order stands chosen: the date, ascending.
        ASSERT_EQ(chosen->fRowCount, 1);
        EXPECT_EQ(chosen->GetEntryKey(1), kSichtDateColumn);
        EXPECT_TRUE(chosen->IsEntryAscending(1));
        chosen->RemoveEntry(1);
        chosen->InsertEntry(1, 39, false);
        chosen->InsertEntry(2, 11, true);
        dialog->SetOKDisabled(false);
        dialog->Dismiss(dialog->fDefaultItem);
    });
    TCommand* command = list->DoMenuCommand(kSichtSortCommand);
    EXPECT_EQ(command, gNoChangesCommand) << "taken, nothing left to perform";
    EXPECT_TRUE(answer.Acted());
    EXPECT_EQ(offered, list->GetColumnOrder());
    EXPECT_EQ(Sort(view), (std::pair<int16_t, bool>{39, false}));
    EXPECT_TRUE(view->fSearchNeeded);
    view->DoIdle();
    EXPECT_EQ(Names(view), (NameList{"Stadtwerke", "Bäcker", "Kiosk"})) << "by amount, largest first";
    ASSERT_NE(list->fHeaderView, nullptr);
    EXPECT_EQ(list->fHeaderView->fSortColumnID, 39);
    EXPECT_FALSE(list->fHeaderView->fSortAscending);

    // Stored with the view: its first key and direction.
    TSicht* sicht = dynamic_cast<TSicht*>(view->fEntity);
    ASSERT_NE(sicht, nullptr);
    EXPECT_TRUE(sicht->IsModified());
    Click(view, ItemID("OK  "));
    fWindow->Free();
    fWindow = nullptr;
    TSichtEditorView* again = OpenView();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Sort(again), (std::pair<int16_t, bool>{39, false}));
    EXPECT_EQ(Names(again), (NameList{"Stadtwerke", "Bäcker", "Kiosk"}));
    EXPECT_EQ(List(again)->fHeaderView->fSortColumnID, 39);
    EXPECT_FALSE(List(again)->fHeaderView->fSortAscending);
}

// Cancelling the dialog leaves the order as it was.
TEST_F(SavedViewOrder, ACancelledSortDialogKeepsTheOrder)
{
    TSichtEditorView* view = OpenView();
    ASSERT_NE(view, nullptr);
    view->SetSortColumn(11, true);
    view->DoIdle();
    ActWhenPosed answer([] {
        TSortDialog* dialog = TSortDialog::sPosed;
        ASSERT_NE(dialog, nullptr);
        // The view's keys stand chosen: the name, then the date.
        EXPECT_EQ(dialog->ChosenList()->fRowCount, 2);
        EXPECT_EQ(dialog->ChosenList()->GetEntryKey(1), 11);
        dialog->ChosenList()->RemoveEntry(1);
        dialog->Dismiss(dialog->fCancelItem);
    });
    view->EditSort();
    EXPECT_TRUE(answer.Acted());
    EXPECT_EQ(Sort(view), (std::pair<int16_t, bool>{11, true}));
    EXPECT_FALSE(view->fSearchNeeded);
    EXPECT_EQ(Names(view), (NameList{"Bäcker", "Kiosk", "Stadtwerke"}));
}

// Clicks on column titles, one after the other: another column sorts
// ascending; the sort column turns round, whether the list was read in key
// order or sorted by the view.
TEST_F(SavedViewOrder, ClickedTitlesSortAndTurnTheOrderRound)
{
    TSichtEditorView* view = OpenView();
    ASSERT_NE(view, nullptr);
    TEntityTextGridView* list = List(view);
    ASSERT_NE(list, nullptr);
    const struct {
        int16_t column;
        std::pair<int16_t, bool> sort;
        NameList names;
    } clicks[] = {
        // Read in key order (the date, ascending): the date turns round.
        {15, {15, false}, {"Bäcker", "Kiosk", "Stadtwerke"}},
        // Now sorted by the view: turned round again.
        {15, {15, true}, {"Stadtwerke", "Kiosk", "Bäcker"}},
        {11, {11, true}, {"Bäcker", "Kiosk", "Stadtwerke"}},
        {11, {11, false}, {"Stadtwerke", "Kiosk", "Bäcker"}},
        {39, {39, true}, {"Kiosk", "Bäcker", "Stadtwerke"}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.column);
        ASSERT_TRUE(list->CanSortByField(click.column));
        list->SortByField(click.column);
        view->DoIdle();
        EXPECT_EQ(Sort(view), click.sort);
        EXPECT_EQ(Names(view), click.names);
        EXPECT_EQ(list->fHeaderView->fSortColumnID, click.sort.first);
        EXPECT_EQ(list->fHeaderView->fSortAscending, click.sort.second);
    }
}

// A view of one account's entries outside every collective is read in the
// order of that key, ascending or descending by date. A click on the date's
// title turns a descending list round to ascending and back: the list
// stays one read in key order, each way.
TEST_F(SavedViewOrder, TheDateOfAListReadInKeyOrderTurnsRoundBothWays)
{
    TSichtEditorView* view = OpenView();
    ASSERT_NE(view, nullptr);
    view->SetAccount(fKonto);
    view->AddRow(SichtRow{kSichtOutsideCollectiveField, 1, "ja"});
    view->SetSortColumn(kSichtDateColumn, false);
    view->DoIdle();
    view->DoIdle();
    ASSERT_EQ(view->LastRange().key.indexOffset, kSichtKeyAccountCollectiveDown);
    EXPECT_EQ(Names(view), (NameList{"Bäcker", "Kiosk", "Stadtwerke"}));
    TEntityTextGridView* list = List(view);
    ASSERT_NE(list, nullptr);
    const struct {
        std::pair<int16_t, bool> sort;
        int16_t key;
        NameList names;
    } clicks[] = {
        {{15, true}, kSichtKeyAccountCollective, {"Stadtwerke", "Kiosk", "Bäcker"}},
        {{15, false}, kSichtKeyAccountCollectiveDown, {"Bäcker", "Kiosk", "Stadtwerke"}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.sort.second ? "ascending" : "descending");
        list->SortByField(kSichtDateColumn);
        view->DoIdle();
        EXPECT_EQ(Sort(view), click.sort);
        EXPECT_EQ(view->LastRange().key.indexOffset, click.key);
        EXPECT_NE(dynamic_cast<TSubRangeKontoeintragKartei*>(view->GetResultList()), nullptr)
            << "read in key order";
        EXPECT_EQ(Names(view), click.names);
        EXPECT_EQ(list->fHeaderView->fSortAscending, click.sort.second);
    }
}

} // namespace savedviewwindowstest
