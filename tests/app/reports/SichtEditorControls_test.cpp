// The saved-view editor driven as a user drives it: clicks on its buttons,
// choices from its popups and keys typed into its fields, all through the
// window system's event path of an offscreen window. The idle steps are
// the clock: each step stands for the half second between two of them.
// What counts is what the user sees: the rows and their controls, the room
// they take, the summary of a collapsed area, and the entries the view then
// lists, checked against the entries written for the case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QtCore/qnamespace.h>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../framework/ApplicationTestSupport.h"
#include "../../model/accounts/AlertAnswer.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "SichtTestSupport.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UDisclosureIcon.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UGridView.h"
#include "UKategorieEditText.h"
#include "UMapPopup.h"
#include "USichtMessenger.h"
#include "USichtView.h"
#include "UZentavoCommandNeighbours.h"
#include "UKontoeintragDropCommand.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Views.h"

namespace sichteditorcontrolstest {

using namespace sichttest;

constexpr DMYLong kToday = MakeDMYLong(2024, 6, 15);

class SichtEditorControls : public SichtDatabaseTest {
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
        SetTodayForTesting([] { return kToday; });
        fApp = new TApplication();
        StartTestApplication(fApp);
        TEntityStoreScope scope;
        fMiete = StoreEntry("Miete Juni", -75000, MakeDMYLong(2024, 6, 1));
        fStrom = StoreEntry("Strom", -6000, MakeDMYLong(2024, 6, 3));
        fVersicherung = StoreEntry("Versicherung", -30000, MakeDMYLong(2024, 5, 20));
        fGehalt = StoreEntry("Gehalt", 250000, MakeDMYLong(2024, 5, 30));
        scope.Commit();
    }
    void TearDown() override
    {
        if (fWindow)
            fWindow->Free();
        fWindow = nullptr;
        for (TKontoeintrag* entry : fStored)
            ReleaseEntity(entry);
        fStored.clear();
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        SetTodayForTesting(nullptr);
        SichtDatabaseTest::TearDown();
    }

    int32_t StoreEntry(const std::string& purpose, double cents, DMYLong date)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 6);
        entry->PrepareNew();
        entry->fStatus = 3;
        entry->fBuchungsdatum = date;
        entry->SetBetragInWaehrung(kWaehrungEUR, cents);
        entry->SetVerwendungszweck(purpose);
        entry->Save(nullptr, 0);
        fStored.push_back(entry);
        return entry->GetID();
    }
    int32_t StoreSicht(const std::string& name)
    {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = name;
        sicht->Save(nullptr, 0);
        const int32_t id = sicht->GetID();
        ReleaseEntity(sicht);
        return id;
    }
    // The stored view's editor in its window, as the program opens it.
    TSichtEditorView* Open(int32_t id)
    {
        TSicht* sicht = GetSichtByID(id);
        EXPECT_NE(sicht, nullptr);
        if (!sicht)
            return nullptr;
        try {
            sicht->OpenEditWindow(nullptr, false, nullptr);
        } catch (...) {
            ADD_FAILURE() << "the editor does not open: " << CaughtFailure(std::current_exception()).error;
            return nullptr;
        }
        fSicht = sicht;
        auto* editor = dynamic_cast<TSichtEditorView*>(sicht->fEditView);
        fWindow = editor ? dynamic_cast<TWindow*>(editor->GetWindow()) : nullptr;
        EXPECT_NE(fWindow, nullptr);
        if (fWindow)
            fWindow->Open();
        return fWindow ? editor : nullptr;
    }

    TView* Row(int16_t n) { return fEditor->FindSubView(kSichtRowItem0 + static_cast<uint32_t>(n)); }
    TView* Item(TView* in, uint32_t id) { return in ? in->FindSubView(id) : nullptr; }
    TView* OwnPlus()
    {
        return fEditor->FindSubView(kSichtOptsItem)->FirstSubViewThat(
            [](TView* v, void*) { return v->fIdentifier == kSichtPlusItem; }, nullptr);
    }
    static void Click(TView* control)
    {
        ASSERT_NE(control, nullptr);
        ui::SynthesizeClick(control->fHIView, cg::Point{6, 6}, ui::kMouseButtonPrimary, 0);
    }
    // A click into a value field; offscreen the click does not always hand
    // it the focus, which it then takes as the click would give it.
    static void ClickInto(TView* field)
    {
        Click(field);
        if (field && !field->IsTarget())
            field->BecomeTarget();
    }
    // The popup opened and the item chosen from its menu.
    static void Choose(TView* popup, int16_t item)
    {
        ASSERT_NE(popup, nullptr);
        ui::SynthesizeMenuChoice(popup->fHIView, item);
    }
    static void ChooseValue(TView* popup, int16_t value)
    {
        auto* mapped = dynamic_cast<TMapPopup*>(popup);
        ASSERT_NE(mapped, nullptr);
        Choose(popup, mapped->ValueToItem(value));
    }
    // Keys typed into the focused field (over all of its text with
    // `over`), through the window's key path; the field then shows what
    // was typed.
    void Type(const std::string& text, bool over = false)
    {
        auto* field = dynamic_cast<TEditText*>(gTarget);
        ASSERT_NE(field, nullptr) << "no field has the focus";
        std::string before;
        field->GetText(before);
        // The test's own idle steps stand for the half seconds; on a loaded
        // machine the editor's idle timer could take a step of its own while
        // the keys are delivered.
        if (fEditor)
            fEditor->StopIdleTimer();
        if (over)
            ui::SynthesizeKey(fWindow->fWindow, Qt::Key_A, Qt::ControlModifier, u"a");
        for (char c : text) {
            const int key = c >= 'a' && c <= 'z'   ? Qt::Key_A + (c - 'a')
                            : c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0')
                            : c == '.'             ? Qt::Key_Period
                            : c == ','             ? Qt::Key_Comma
                            : c == '-'             ? Qt::Key_Minus
                                                   : Qt::Key_Space;
            ui::SynthesizeKey(fWindow->fWindow, key, 0, std::u16string(1, static_cast<char16_t>(c)));
        }
        QApplication::processEvents();
        const std::string wanted = over ? text : before + text;
        std::string shown;
        field->GetText(shown);
        EXPECT_EQ(shown, wanted) << "typed \"" << text << "\"";
    }
    // Half a second passes: one idle step.
    void HalfSecond() { fEditor->DoIdle(); }
    std::vector<int32_t> Listed()
    {
        std::vector<int32_t> ids = fEditor->ResultIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::vector<int32_t> Sorted(std::vector<int32_t> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::string ClassOf(TView* view)
    {
        std::string name = "none";
        if (view)
            view->GetClassName(name);
        return name;
    }
    void SaveGrab(const std::string& name)
    {
        const QImage grab = GrabToolkitWindow(fWindow);
        ASSERT_FALSE(grab.isNull());
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(grab.save(QString::fromStdString(path))) << path;
    }

    TApplication* fApp = nullptr;
    TWindow* fWindow = nullptr;
    TSicht* fSicht = nullptr;
    TSichtEditorView* fEditor = nullptr;
    std::vector<TKontoeintrag*> fStored;
    int32_t fMiete = 0, fStrom = 0, fVersicherung = 0, fGehalt = 0;
};

// A user makes a view: a row on the purpose, typed; a second row on the
// amount, any row enough; the list follows once typing settles, and
// Sichern stores the criteria as they were chosen.
TEST_F(SichtEditorControls, AUserMakesAViewFromTheControlsAndSeesItsEntries)
{
    const int32_t id = StoreSicht("Wohnen");
    fEditor = Open(id);
    ASSERT_NE(fEditor, nullptr);
    HalfSecond();
    EXPECT_EQ(Listed(), Sorted({fMiete, fStrom, fVersicherung, fGehalt}));

    // The area's own button: the header and a first row, its value field
    // focused; the own button steps aside.
    Click(OwnPlus());
    ASSERT_EQ(fEditor->CountRows(), 1);
    ASSERT_NE(Row(0), nullptr);
    ASSERT_NE(Row(1), nullptr);
    EXPECT_FALSE(OwnPlus()->IsShown());
    EXPECT_EQ(gTarget, Item(Row(1), kSichtDataItem));
    ChooseValue(Item(Row(1), kSichtOperItem), 3); // contains
    Type("miete");
    // The step that sees the typing waits; the next one searches.
    HalfSecond();
    EXPECT_TRUE(fEditor->fSearchNeeded);
    EXPECT_EQ(Listed().size(), 4u);
    HalfSecond();
    EXPECT_FALSE(fEditor->fSearchNeeded);
    EXPECT_EQ(Listed(), std::vector<int32_t>{fMiete});

    // A second row after the first, on the purpose again: with "one
    // condition" the insurance comes in as well.
    Click(Item(Row(1), kSichtPlusItem));
    ASSERT_NE(Row(2), nullptr);
    EXPECT_EQ(gTarget, Item(Row(2), kSichtDataItem));
    ChooseValue(Item(Row(2), kSichtOperItem), 3);
    Type("versicherung");
    Choose(fEditor->FindSubView(kSichtAndoItem), 2);
    HalfSecond();
    HalfSecond();
    EXPECT_EQ(Listed(), Sorted({fMiete, fVersicherung}));
    EXPECT_EQ(fEditor->GetRow(2), (SichtRow{12, 3, "versicherung"}));
    SaveGrab("saved-view-editor-driven");

    Click(fWindow->FindSubView(0x4F4B2020)); // 'OK  '
    TSicht* stored = new TSicht();
    stored->InitSicht(id, -1, nullptr);
    stored->Read(0);
    EXPECT_EQ(stored->fRowCount, 2);
    EXPECT_EQ(stored->fRows[0], (SichtRow{12, 3, "miete"}));
    EXPECT_EQ(stored->fRows[1], (SichtRow{12, 3, "versicherung"}));
    EXPECT_TRUE(stored->fAnyRow);
    // What the stored view accepts is what the editor listed.
    std::vector<int32_t> accepted;
    for (TKontoeintrag* entry : fStored)
        if (stored->Accepts(entry))
            accepted.push_back(entry->GetID());
    EXPECT_EQ(Sorted(accepted), Sorted({fMiete, fVersicherung}));
    ReleaseEntity(stored);
}

// Another type of field replaces the operator popup and the value field
// and empties the value; a field of the same type keeps them.
TEST_F(SichtEditorControls, AFieldOfAnotherTypeBringsItsOwnControls)
{
    fEditor = Open(StoreSicht("Felder"));
    ASSERT_NE(fEditor, nullptr);
    Click(OwnPlus());
    Type("strom");
    TView* oper = Item(Row(1), kSichtOperItem);
    TView* value = Item(Row(1), kSichtDataItem);
    struct Case {
        int16_t field;
        const char* valueClass;
        int16_t operatorMenu;
        bool kept;
    };
    const Case cases[] = {
        {11, "TEditText", kSichtTextOperatorMenu, true},           // another text field
        {61, "TBetragNumberText", kSichtNumberOperatorMenu, false}, // an amount
        {139, "TBetragNumberText", kSichtNumberOperatorMenu, true}, // another amount
        {15, "TDateText", kSichtDateOperatorMenu, false},
        {24, "TNumberText", kSichtNumberOperatorMenu, false},
        {38, "TKategorieEditText", kSichtCategoryOperatorMenu, false},
        {12, "TEditText", kSichtTextOperatorMenu, false},
    };
    std::string before = "strom";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ChooseValue(Item(Row(1), kSichtFeldItem), c.field);
        TView* newOper = Item(Row(1), kSichtOperItem);
        TView* newValue = Item(Row(1), kSichtDataItem);
        EXPECT_EQ(ClassOf(newValue), c.valueClass);
        ASSERT_NE(dynamic_cast<TPopup*>(newOper), nullptr);
        EXPECT_EQ(dynamic_cast<TPopup*>(newOper)->fMenuId, c.operatorMenu);
        EXPECT_EQ(newOper == oper && newValue == value, c.kept);
        const SichtRow row = fEditor->GetRow(1);
        EXPECT_EQ(row.field, c.field);
        EXPECT_EQ(row.value, c.kept ? before : "");
        EXPECT_EQ(row.op, dynamic_cast<TMapPopup*>(newOper)->GetCurrentValue());
        // The new value field keeps the focus the old one had.
        EXPECT_EQ(gTarget, newValue);
        oper = newOper;
        value = newValue;
        before = row.value;
    }
}

// Rows come from the area's and the rows' buttons, at most five; every
// add button is dimmed at five; the criteria area grows by each row, the
// result area gives the room while it is high enough and the window grows
// beyond; removing the rows gives everything back, the header goes with
// the last row and the own button returns.
TEST_F(SichtEditorControls, RowsTakeTheirRoomFromTheListOrTheWindow)
{
    fEditor = Open(StoreSicht("Platz"));
    ASSERT_NE(fEditor, nullptr);
    TView* area = fEditor->FindSubView(kSichtOptsItem);
    TView* down = fEditor->FindSubView(kSichtDownItem);
    TView* results = fEditor->FindSubView(kSichtAlstItem);
    ASSERT_TRUE(area && down && results);
    // A list only a little higher than the least it keeps.
    const int32_t listHeight = kSichtMinimumResultHeight + 10;
    down->Resize(down->fSize.h, listHeight, false);
    results->Resize(results->fSize.h, listHeight, false);
    const int32_t windowHeight = fWindow->fSize.v;
    const int32_t areaHeight = area->fSize.v;
    const int32_t downTop = down->fLocation.v;

    Click(OwnPlus());
    const int32_t header = Row(0)->fSize.v;
    const int32_t row = Row(1)->fSize.v;
    // The header came out of the list; the row out of the window.
    EXPECT_EQ(results->fSize.v, listHeight - header);
    EXPECT_EQ(fWindow->fSize.v, windowHeight + row);
    for (int16_t n = 1; n < kSichtMaxRows; ++n)
        Click(Item(Row(n), kSichtPlusItem));
    ASSERT_EQ(fEditor->CountRows(), kSichtMaxRows);
    EXPECT_EQ(area->fSize.v, areaHeight + header + kSichtMaxRows * row);
    EXPECT_EQ(down->fLocation.v, downTop + header + kSichtMaxRows * row);
    EXPECT_EQ(fWindow->fSize.v, windowHeight + kSichtMaxRows * row);
    for (int16_t n = 1; n <= kSichtMaxRows; ++n) {
        EXPECT_FALSE(Item(Row(n), kSichtPlusItem)->IsViewEnabled()) << n;
        // Each row lies below the one before it.
        EXPECT_EQ(Row(n)->fLocation.v, header + (n - 1) * row) << n;
    }
    EXPECT_FALSE(OwnPlus()->IsViewEnabled());
    // A sixth row is refused, also by the buttons' own way.
    EXPECT_FALSE(fEditor->InsertOrDeleteRow(kSichtMaxRows, true));
    Click(Item(Row(3), kSichtPlusItem));
    EXPECT_EQ(fEditor->CountRows(), kSichtMaxRows);
    EXPECT_EQ(Row(6), nullptr);

    // The second row goes: the later ones move up and take its number.
    ClickInto(Item(Row(3), kSichtDataItem));
    Type("drei");
    Click(Item(Row(2), kSichtMinsItem));
    EXPECT_EQ(fEditor->CountRows(), 4);
    EXPECT_EQ(fEditor->GetRow(2).value, "drei");
    EXPECT_EQ(Row(2)->fLocation.v, header + row);
    EXPECT_EQ(Row(5), nullptr);
    EXPECT_TRUE(Item(Row(1), kSichtPlusItem)->IsViewEnabled());
    EXPECT_TRUE(OwnPlus()->IsViewEnabled());
    for (int16_t n = 4; n >= 1; --n)
        Click(Item(Row(n), kSichtMinsItem));
    EXPECT_EQ(fEditor->CountRows(), 0);
    EXPECT_EQ(Row(0), nullptr);
    EXPECT_TRUE(OwnPlus()->IsShown());
    EXPECT_EQ(area->fSize.v, areaHeight);
    EXPECT_EQ(down->fLocation.v, downTop);
    EXPECT_EQ(results->fSize.v, listHeight);
    EXPECT_EQ(fWindow->fSize.v, windowHeight);
}

// Typing is searched half a second after the last key at the earliest; a
// date that does not read blocks the search, reported once, until it is
// mended.
TEST_F(SichtEditorControls, TheSearchWaitsForTypingToSettleAndForAValidDate)
{
    fEditor = Open(StoreSicht("Datum"));
    ASSERT_NE(fEditor, nullptr);
    HalfSecond();
    Click(OwnPlus());
    ChooseValue(Item(Row(1), kSichtFeldItem), 15);
    ASSERT_EQ(ClassOf(Item(Row(1), kSichtDataItem)), "TDateText");
    ChooseValue(Item(Row(1), kSichtOperItem), 5); // after
    EXPECT_EQ(gTarget, Item(Row(1), kSichtDataItem));
    HalfSecond();
    HalfSecond();
    ASSERT_FALSE(fEditor->fSearchNeeded);

    // Each step with a key in it waits.
    for (const char* key : {"3", "1", ".", "1", "3"}) {
        Type(key);
        HalfSecond();
        EXPECT_TRUE(fEditor->fSearchNeeded) << key;
    }
    // "31.13" is no date: the field says so, the step does not search,
    // and the field goes back to what it held, selected for typing over.
    {
        alertanswer::AnswerAlert answer("OK");
        HalfSecond();
        EXPECT_TRUE(answer.fShown);
        EXPECT_TRUE(fEditor->fSearchNeeded);
    }
    std::string shown;
    dynamic_cast<TEditText*>(Item(Row(1), kSichtDataItem))->GetText(shown);
    EXPECT_EQ(shown, "");
    // The search runs on what the field holds again: what a saved view
    // with that row accepts.
    HalfSecond();
    HalfSecond();
    EXPECT_FALSE(fEditor->fSearchNeeded);
    TSicht* empty = NewSicht();
    empty->fDatei = kSichtOrders;
    empty->fRowCount = 1;
    empty->fRows[0] = fEditor->GetRow(1);
    EXPECT_EQ(empty->fRows[0], (SichtRow{15, 5, ""}));
    std::vector<int32_t> accepted;
    for (TKontoeintrag* entry : fStored)
        if (empty->Accepts(entry))
            accepted.push_back(entry->GetID());
    EXPECT_EQ(Listed(), Sorted(accepted));
    // Mended, it is searched once typing has settled.
    Type("31.05.2024", true);
    HalfSecond();
    EXPECT_TRUE(fEditor->fSearchNeeded);
    HalfSecond();
    EXPECT_FALSE(fEditor->fSearchNeeded);
    EXPECT_EQ(Listed(), Sorted({fMiete, fStrom}));
}

// The disclosure folds the criteria to their summary and the window
// shrinks by the difference; a second click brings them back.
TEST_F(SichtEditorControls, TheCollapsedAreaShowsTheSummary)
{
    fEditor = Open(StoreSicht("Zusammenfassung"));
    ASSERT_NE(fEditor, nullptr);
    Click(OwnPlus());
    Type("miete");
    Click(Item(Row(1), kSichtPlusItem));
    ChooseValue(Item(Row(2), kSichtFeldItem), 11);
    ClickInto(Item(Row(2), kSichtDataItem));
    Type("stadtwerke");
    Click(Item(Row(2), kSichtPlusItem));
    ChooseValue(Item(Row(3), kSichtFeldItem), 61);
    ClickInto(Item(Row(3), kSichtDataItem));
    Type("12,50");
    TView* area = fEditor->FindSubView(kSichtOptsItem);
    TView* collapsed = fEditor->FindSubView(kSichtOpt1Item);
    const int32_t windowHeight = fWindow->fSize.v;
    const int32_t difference = area->fSize.v - collapsed->fSize.v;

    Click(fEditor->FindSubView(kSichtExpnItem));
    EXPECT_FALSE(fEditor->IsOptionsShown());
    EXPECT_FALSE(area->IsShown());
    EXPECT_TRUE(collapsed->IsShown());
    EXPECT_EQ(fWindow->fSize.v, windowHeight - difference);
    std::string summary;
    dynamic_cast<TStaticText*>(collapsed->FindSubView(kSichtTdisItem))->GetText(summary);
    // The summary a saved view with these criteria gives.
    TSicht* expected = NewSicht();
    expected->fDatei = kSichtOrders;
    expected->fRowCount = 3;
    expected->fRows[0] = {12, 2, "miete"};
    expected->fRows[1] = {11, 2, "stadtwerke"};
    expected->fRows[2] = {61, 1, "EUR 12,50"};
    std::string wanted;
    expected->GetCriteriaSummary(wanted);
    EXPECT_EQ(summary, wanted);
    EXPECT_NE(summary.find("stadtwerke"), std::string::npos);
    SaveGrab("saved-view-editor-collapsed");

    Click(fEditor->FindSubView(kSichtExpnItem));
    EXPECT_TRUE(fEditor->IsOptionsShown());
    EXPECT_TRUE(area->IsShown());
    EXPECT_EQ(fWindow->fSize.v, windowHeight);
}

// What a person sees of a view with three rows, each enough: the rows'
// popups, the entries listed, then the folded area's summary, read from
// the grid and by tesseract from the window's grab.
TEST_F(SichtEditorControls, AViewWithThreeRowsIsReadFromTheScreen)
{
    fEditor = Open(StoreSicht("Drei Zeilen"));
    ASSERT_NE(fEditor, nullptr);
    Click(OwnPlus());
    ChooseValue(Item(Row(1), kSichtOperItem), 3); // contains
    Type("miete");
    for (const char* text : {"strom", "gehalt"}) {
        const int16_t row = fEditor->CountRows();
        Click(Item(Row(row), kSichtPlusItem));
        ChooseValue(Item(Row(static_cast<int16_t>(row + 1)), kSichtOperItem), 3);
        Type(text);
    }
    Choose(fEditor->FindSubView(kSichtAndoItem), 2); // one condition is enough
    ASSERT_EQ(fEditor->CountRows(), 3);
    HalfSecond();
    HalfSecond();
    EXPECT_EQ(Listed(), Sorted({fMiete, fStrom, fGehalt}));

    // The grid shows the three entries: its first columns (kind, state,
    // order type, own account ...) do not tell them apart, so the rows are
    // counted, in the grid and in the grab.
    auto* grid = dynamic_cast<TTextGridView*>(fEditor->FindSubView(kSichtViewListItem));
    ASSERT_NE(grid, nullptr);
    std::string rows;
    for (int16_t row = 1; row <= grid->fRowCount; ++row) {
        for (int16_t column = 1; column <= grid->fColumnCount; ++column) {
            std::string cell;
            grid->GetCellText(GridCell{.v = row, .h = column}, cell);
            rows += cell + " ";
        }
        rows += "\n";
    }
    EXPECT_EQ(grid->fRowCount, 3) << rows;
    const auto count = [](const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
            ++n;
        return n;
    };
    EXPECT_EQ(count(rows, "Umsatz"), 3u) << rows;

    const QImage open = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(open, "saved-view-editor-three-rows.png");
    const std::optional<std::string> read = ReadByOcr(SaveArtefact(open, "saved-view-editor-three-rows-large.png"));
    if (read) {
        // The popups of the criteria and of the rows, the values typed into
        // the rows (the last one in the focused field's editor), and the
        // three listed rows.
        for (const char* seen : {"Aufträge", "Alle Arten", "Alle Daten", "Eine Bedingung", "Verwendungszweck",
                                 "enthält", "miete", "strom", "gehalt"})
            EXPECT_NE(read->find(seen), std::string::npos) << seen << " not read in\n" << *read;
        EXPECT_EQ(count(*read, "Verwendungszweck"), 3u) << *read;
        EXPECT_EQ(count(*read, "Umsatz"), 3u) << *read;
    } else {
        std::printf("tesseract with its German data is not installed: the editor is not read back\n");
    }

    // Folded, the area shows the summary, from its first row on: the field
    // is one line high and the summary of three rows is longer.
    Click(fEditor->FindSubView(kSichtExpnItem));
    ASSERT_FALSE(fEditor->IsOptionsShown());
    const QImage folded = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(folded, "saved-view-editor-three-rows-folded.png");
    if (const std::optional<std::string> summary =
            ReadByOcr(SaveArtefact(folded, "saved-view-editor-three-rows-folded-large.png"))) {
        for (const char* seen : {"Aufträge Eine Bedingung: Verwendungszweck enthält miete"})
            EXPECT_NE(summary->find(seen), std::string::npos) << seen << " not read in\n" << *summary;
        EXPECT_EQ(count(*summary, "Verwendungszweck"), 1u) << *summary;
        EXPECT_EQ(count(*summary, "Umsatz"), 3u) << *summary;
    }
}

// A choice from the views menu opens that view's editor.
TEST_F(SichtEditorControls, AChoiceFromTheViewsMenuOpensTheView)
{
    auto* messenger = new TSichtMessenger();
    messenger->InitSichtMessenger();
    TSichtMessenger* program = std::exchange(gSichtMessenger, messenger);
    for (const char* name : {"Miete", "Auto"}) {
        auto* view = new TSicht();
        view->InitSicht(0, -1, nullptr);
        view->PrepareNew();
        view->fName = name;
        view->fInMenu = true;
        view->Save(nullptr, 0);
        messenger->InsertItem(view);
        ReleaseEntity(view);
    }
    InstallSichtMenus();
    CommandNeighbours().OpenSichtFromMenu(2);
    TSicht* miete = FindSichtByName("Miete");
    ASSERT_NE(miete, nullptr);
    ASSERT_NE(miete->fEditView, nullptr);
    auto* window = dynamic_cast<TWindow*>(miete->fEditView->GetWindow());
    EXPECT_NE(window, nullptr);
    if (window)
        window->Free();
    ReleaseEntity(miete);
    gSichtMessenger = program;
    // Menu 28 is shared by every messenger of this program: its items go
    // with it.
    messenger->RemoveAll();
    messenger->Free();
}

// An entry dropped into the editor's list takes the view's criteria: the
// list's finder reads them from the editor holding it, none elsewhere.
TEST_F(SichtEditorControls, ADropIntoTheListTakesTheViewsCriteria)
{
    fEditor = Open(StoreSicht("Ablage"));
    ASSERT_NE(fEditor, nullptr);
    ChooseValue(fEditor->FindSubView(kSichtArtItem), 2);
    ChooseValue(fEditor->FindSubView(kSichtFormItem), 1);
    fEditor->fDatumsbereich = 2;
    SichtKriterien* kriterien = SichtKriterienOfView(fEditor->FindSubView(kSichtViewListItem));
    ASSERT_NE(kriterien, nullptr);
    EXPECT_EQ(kriterien->GetKontoKriterium(), -1);
    EXPECT_EQ(kriterien->GetArtKriterium(), 2);
    EXPECT_EQ(kriterien->GetFormKriterium(), 1);
    EXPECT_EQ(kriterien->GetDatumsModus(), 2);
    delete kriterien;
    EXPECT_EQ(SichtKriterienOfView(nullptr), nullptr);
}

} // namespace sichteditorcontrolstest
