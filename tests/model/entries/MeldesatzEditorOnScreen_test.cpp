// A reporting record in its edit window: written into the view and read
// back it stays as it was and counts as unchanged; each item changed as a
// person would change it makes it modified; the radio pair decides the
// kind of a capital or services report; the check before storing names
// the missing items by the messages of the stored record's checks; each
// part's country code and text go together.
#include <QTest>

#include <set>
#include <vector>
#include <string>

#include "EditorItemView.h"
#include "EntryDialogTestSupport.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UKontoeintragMeldesatz.h"
#include "ULaendercodeButton.h"
#include "ui/TextView.h"

namespace meldesatzeditortest {

using entrytest::Id;

// Every report a test shows is collected in fReports and released at the end, while the tests free
// their windows themselves when they need more than one.
class ReportEditor : public entrytest::EntryDialogTest {
protected:
    // This hides the base function of the same name, so the base has to be called explicitly. It
    // goes first because it brings up the toolkit and the entry units.
    static void SetUpTestSuite()
    {
        EntryDialogTest::SetUpTestSuite();
        InitUEntityView();
        InitUKontoeintragMeldesatz();
    }
    void TearDown() override
    {
        // Each report is cut off from its view before it is released, and the base fixture is
        // taken down only after that.
        for (TKontoeintragMeldesatz* report : fReports) {
            report->fEditView = nullptr;
            ReleaseEntity(report);
        }
        EntryDialogTest::TearDown();
    }
    // A record of the kind shown in a window of its edit view.
    TKontoeintragMeldesatz* InWindow(TKontoeintragMeldesatz* report)
    {
        // Registered before the window is opened, so the report is released even when opening
        // fails.
        fReports.push_back(report);
        // Without a window the report comes back with no view set, which is why callers assert
        // fEditView before they go on.
        if (!OpenWindow(report->GetEditViewID()))
            return report;
        window_->Open();
        // The report works on the 'DLOG' view inside the window, not on the window itself.
        report->fEditView = window_->FindSubView(Id("DLOG"));
        return report;
    }
    // The tag decides whether the record counts as stored or new, and WriteToView treats the two
    // differently when there is no second part. The fields are filled in the same way for both.
    static TKontoeintragMeldesatz* Goods(bool stored)
    {
        auto* r = new TKontoeintragMeldesatz();
        r->InitKontoeintragMeldesatz(7, 4711, nullptr, kMeldeartWaren);
        if (stored)
            r->SetNewTag(kStoredEntityTag);
        else
            r->SetNewTag(1);
        entrytest::FillGoodsReport(r);
        return r;
    }
    // Sets the text without making the field the target, so nothing that happens on leaving a
    // field takes place; typeAndLeave further down covers that.
    void Type(const char* item, const std::string& text)
    {
        auto* field = dynamic_cast<TStaticText*>(window_->FindSubView(Id(item)));
        ASSERT_NE(field, nullptr) << item;
        field->SetText(text, false);
    }
    void Click(const char* item)
    {
        TView* view = window_->FindSubView(Id(item));
        ASSERT_NE(view, nullptr) << item;
        // A click: a check box turns itself and reports up its chain.
        if (auto* box = dynamic_cast<TCheckBox*>(view)) {
            box->DoEvent(box, kCheckBoxEvent);
        } else if (auto* radio = dynamic_cast<TRadio*>(view)) {
            // Unlike the check box, the radio is switched on here first and only then reports its
            // event.
            radio->SetState(true, false);
            radio->DoEvent(radio, kRadioEvent);
        }
    }
    // Runs both checks on the same view and holds them against each other. The collected remarks
    // are turned back into item numbers, and the single-message check must name the lowest of
    // them.
    std::set<int16_t> Remarks(TKontoeintragMeldesatz* report)
    {
        std::string remarks;
        bool error = false;
        report->CheckViewInputRemarks(remarks, error);
        std::set<int16_t> items;
        // A line that equals none of the thirteen texts adds no number. If that leaves the set
        // empty although an error was reported, the comparison with the flag below fails.
        for (const std::string& line : accounttest::MessageLines(remarks))
            for (int16_t item = 1; item <= 13; ++item)
                if (res::GetIndString(kMeldesatzMessages, item) == line)
                    items.insert(item);
        int32_t first = 0;
        bool firstError = false;
        report->CheckViewInput(first, firstError);
        EXPECT_EQ(error, !items.empty());
        EXPECT_EQ(firstError, error);
        // The set is sorted, so its first element is the lowest item: for {2, 3, 4, 5, 13} the
        // message must be number 2. With nothing missing it must stay 0.
        EXPECT_EQ(first, items.empty() ? 0 : MakeMessageNumber(*items.begin(), kMeldesatzMessages));
        return items;
    }
    std::vector<TKontoeintragMeldesatz*> fReports;
};

TEST_F(ReportEditor, AGoodsReportWrittenAndReadBackStaysAsItWasAndEachItemCounts)
{
    struct Change {
        const char* item;
        const char* typed; // nullptr: a click
    };
    // One row per item, thirteen typed and three clicked, so that an item left out of the
    // comparison in IsModified is caught by name.
    const Change changes[] = {{"TWAR", "Werkzeug"}, {"TKPW", "43"},    {"TPRS", "1.234,57"}, {"TELC", "FR"},
                              {"TELN", "Frankr"},   {"TWLA", nullptr}, {"VFRM", nullptr},    {"VGAN", nullptr},
                              {"FWAR", "Zubehoer"}, {"FKPW", "18"},    {"FPRS", "65,44"},    {"FELC", "PT"},
                              {"FELN", "Portug"},   {"FMON", "12"},    {"FYER", "25"},       {"FNAM", "anders"}};
    // Each change gets a new report and a new window; otherwise an earlier change would already
    // count as modified and hide a later one that does not.
    for (const Change& change : changes) {
        TKontoeintragMeldesatz* report = InWindow(Goods(true));
        ASSERT_NE(report->fEditView, nullptr);
        report->WriteToView();
        // Writing alone must not count as a change. Without this check the one after the typing
        // would prove nothing.
        EXPECT_FALSE(report->IsModified()) << change.item;
        if (change.typed)
            Type(change.item, change.typed);
        else
            Click(change.item);
        EXPECT_TRUE(report->IsModified()) << change.item;
        // The view goes with its window, so both pointers are cleared before the next round opens
        // another one.
        window_->Free();
        window_ = nullptr;
        report->fEditView = nullptr;
    }

    TKontoeintragMeldesatz* shown = InWindow(Goods(true));
    TKontoeintragMeldesatz* back = Goods(true);
    // This report never passes through InWindow, so it has to be registered by hand to be
    // released.
    fReports.push_back(back);
    shown->WriteToView();
    SaveToolkitArtefact(GrabToolkitWindow(window_), "goods-report-filled.png");
    // Both records now share one view: the first has written it, the second reads it.
    back->fEditView = shown->fEditView;
    // These four fields are emptied, so their values can come only from the view. The remaining
    // fields start out filled, so for them the test shows that reading does no damage.
    back->fWarenbezeichnung.clear();
    back->fMeldeBetrag = 0;
    back->fFolgeMonat = 0;
    back->fAngaben.clear();
    back->ReadFromView();
    EXPECT_EQ(back->fWarenbezeichnung, "Maschinenteile");
    EXPECT_EQ(back->fMeldeBetrag, 123456);
    EXPECT_EQ(back->fFolgeMonat, 11);
    EXPECT_EQ(back->fAngaben, "Lieferung nach Mailand");
    EXPECT_EQ(back->fKennzahl, 42);
    EXPECT_EQ(back->fFolgeBetrag, 6543);
    EXPECT_EQ(back->fFolgeWarenbezeichnung, "Ersatzteile");
    EXPECT_EQ(back->fFolgeLandCode, "ES");
    EXPECT_TRUE(back->fMitFolgeteil && back->fMitAngaben && back->fWarenKennzeichen);
    back->fEditView = nullptr;
}

TEST_F(ReportEditor, WithoutASecondPartANewRecordOffersThisMonthAndAStoredOneNothing)
{
    for (bool stored : {false, true}) {
        TKontoeintragMeldesatz* report = Goods(stored);
        // The flag is off while month and year still hold 3 and 26. A new record shows these two
        // numbers, a stored one leaves both items empty.
        report->fMitFolgeteil = false;
        report->fFolgeMonat = 3;
        report->fFolgeJahr = 26;
        InWindow(report)->WriteToView();
        std::string month, year;
        dynamic_cast<TStaticText*>(window_->FindSubView(Id("FMON")))->GetText(month);
        dynamic_cast<TStaticText*>(window_->FindSubView(Id("FYER")))->GetText(year);
        EXPECT_EQ(month, stored ? "" : "3") << stored;
        EXPECT_EQ(year, stored ? "" : "26") << stored;
        EXPECT_FALSE(window_->FindSubView(Id("FWAR"))->IsViewEnabled()) << "the second part is closed";
        window_->Free();
        window_ = nullptr;
        report->fEditView = nullptr;
    }
}

TEST_F(ReportEditor, TheRadioPairDecidesTheKindOfACapitalOrServicesReport)
{
    auto* report = new TKontoeintragMeldesatz();
    report->InitKontoeintragMeldesatz(8, 4711, nullptr, kMeldeartKapital);
    report->SetNewTag(kStoredEntityTag);
    report->fKennzahl = 512;
    report->fMeldeBetrag = 99900;
    report->fLandCode = "US";
    report->fLandName = "USA";
    report->fFolgeLandCode = "CA";
    report->fFolgeLandName = "Kanada";
    report->fAngaben = "Lizenzgebuehren";
    // This text and the flag below are set only to be cleared: a services report must keep neither
    // after reading.
    report->fWarenbezeichnung = "bleibt nicht";
    report->fMitFolgeteil = true;
    InWindow(report)->WriteToView();
    EXPECT_TRUE(dynamic_cast<TRadio*>(window_->FindSubView(Id("rKAP")))->IsOn());
    EXPECT_FALSE(report->IsModified());
    Click("rDIN");
    EXPECT_TRUE(report->IsModified());
    // The click alone marks the report as modified; the new kind is checked once the view has been
    // read back.
    report->ReadFromView();
    EXPECT_EQ(report->fMeldeart, kMeldeartDienstleistung);
    EXPECT_EQ(report->fKennzahl, 512);
    EXPECT_EQ(report->fMeldeBetrag, 99900);
    // The second country survives although the flag for the second part is cleared, since this
    // kind of report has a use for it without the flag.
    EXPECT_EQ(report->fFolgeLandName, "Kanada");
    EXPECT_EQ(report->fAngaben, "Lizenzgebuehren");
    EXPECT_EQ(report->fWarenbezeichnung, "") << "what only goods reports have is cleared";
    EXPECT_FALSE(report->fMitFolgeteil);
    EXPECT_EQ(report->GetEditViewID(), 3801);
}

TEST_F(ReportEditor, TheCheckBeforeStoringNamesTheMissingItems)
{
    struct Row {
        const char* what;
        int16_t kind;
        std::vector<const char*> clicks;
        std::set<int16_t> expected;
    };
    // The numbers are message items. A goods report needs 1 to 5, its second part adds 6 to 12,
    // and its free text adds 13. A services report has no item 1 but always needs 13.
    const Row rows[] = {
        {"empty goods report", kMeldeartWaren, {}, {1, 2, 3, 4, 5}},
        {"with its second part", kMeldeartWaren, {"VFRM"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"with its free text", kMeldeartWaren, {"VGAN"}, {1, 2, 3, 4, 5, 13}},
        {"empty services report", kMeldeartDienstleistung, {}, {2, 3, 4, 5, 13}},
    };
    for (const Row& row : rows) {
        auto* report = new TKontoeintragMeldesatz();
        report->InitKontoeintragMeldesatz(9, 4711, nullptr, row.kind);
        // As a stored record it shows no month or year for the second part, so both are still
        // missing after the click on 'VFRM'.
        report->SetNewTag(kStoredEntityTag);
        InWindow(report)->WriteToView();
        for (const char* click : row.clicks)
            Click(click);
        EXPECT_EQ(Remarks(report), row.expected) << row.what;
        window_->Free();
        window_ = nullptr;
        report->fEditView = nullptr;
    }
    // Filled, nothing is missing.
    InWindow(Goods(true))->WriteToView();
    // The last registered report is the filled one that InWindow has just taken in.
    EXPECT_EQ(Remarks(fReports.back()), std::set<int16_t>{});
}

// A country table of three rows, each with a short text of its own.
class ThreeCountries : public LaenderTabelle {
public:
    struct Row {
        std::string name, code, text;
    };
    std::vector<Row> rows = {{"Frankreich", "FR", "Frankr"}, {"Schweiz", "CH", "Schweiz"}, {"Portugal", "PT", "Portug"}};
    int16_t Count() override { return static_cast<int16_t>(rows.size()); }
    // Rows are counted from 1, so index 2 reads rows[1], "Schweiz". The index is not checked and
    // must lie between 1 and Count().
    std::string Name(int16_t index) override { return rows[size_t(index - 1)].name; }
    std::string Code(int16_t index) override { return rows[size_t(index - 1)].code; }
    // The name must match exactly; an unknown one gives an empty text.
    std::string TextByName(const std::string& name) override
    {
        for (const Row& row : rows)
            if (row.name == name)
                return row.text;
        return {};
    }
    // Both flags hold for every country, so neither tells one row from another.
    bool Flag3(const std::string&) override { return true; }
    bool Flag5(const std::string&) override { return true; }
};

// In both editors each part's country button fills the part's code and
// text; a code typed and left fills the text, a text typed and left the
// code; what the table does not know leaves the other item as it was.
TEST_F(ReportEditor, EachPartsCountryCodeAndTextGoTogether)
{
    ThreeCountries table;
    // Puts the previous table back on every way out, including the early return of a failed
    // ASSERT. It is declared after `table` and so destroyed before it, which means the installed
    // pointer never outlives the table.
    struct Installed {
        LaenderTabelle* before;
        ~Installed() { SetLaenderTabelle(before); }
    } installed{SetLaenderTabelle(&table)};
    struct Pair {
        const char* button;
        const char* code;
        const char* text;
    };
    const Pair pairs[] = {{"?TEL", "TELC", "TELN"}, {"?FEL", "FELC", "FELN"}};
    for (const int16_t kind : {kMeldeartWaren, int16_t{2}}) {
        SCOPED_TRACE(kind);
        auto* report = new TKontoeintragMeldesatz();
        report->InitKontoeintragMeldesatz(7, 4711, nullptr, kind);
        report->SetNewTag(1);
        InWindow(report);
        ASSERT_NE(report->fEditView, nullptr);
        report->WriteToView();
        // The goods editor keeps its second part closed until this box is on, and the second
        // pair's fields lie in that part.
        if (kind == kMeldeartWaren)
            Click("VFRM");
        auto text = [&](const char* item) {
            std::string shown;
            if (auto* field = dynamic_cast<TStaticText*>(window_->FindSubView(Id(item))))
                field->GetText(shown);
            return shown;
        };
        // Sends real key strokes to the field's editor and then moves the target away, because the
        // lookup under test happens on leaving. A failed ASSERT in here ends only this lambda, not
        // the test.
        auto typeAndLeave = [&](const char* item, const char* keys, const char* next) {
            auto* field = dynamic_cast<TEditText*>(window_->FindSubView(Id(item)));
            ASSERT_NE(field, nullptr) << item;
            ASSERT_TRUE(field->BecomeTarget());
            auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
            // Selecting everything and deleting it first makes the keys replace the old text
            // instead of adding to it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_Delete);
            QTest::keyClicks(editor, keys);
            auto* other = dynamic_cast<TEditText*>(window_->FindSubView(Id(next)));
            ASSERT_NE(other, nullptr) << next;
            ASSERT_TRUE(other->BecomeTarget());
        };
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.button);
            auto* button = dynamic_cast<TLaendercodeButton*>(window_->FindSubView(Id(pair.button)));
            ASSERT_NE(button, nullptr);
            // One menu item per table row, each made of name and code.
            ASSERT_EQ(ui::CountMenuItems(button->GetMenuHandle()), 3);
            EXPECT_EQ(ui::GetMenuItemText(button->GetMenuHandle(), 2), "Schweiz CH");
            // Choosing the menu value and reporting it are separate steps; the event is sent by
            // hand, as no menu is really opened.
            button->SetMenuValue(2);
            button->DoEvent(button, 3);
            EXPECT_EQ(text(pair.code), "CH");
            EXPECT_EQ(text(pair.text), "Schweiz");

            // The order counts, as each step builds on the one before: "pt" turns "Schweiz" into
            // "Portug", "Frankr" then turns the code into "FR", "XX" leaves "Frankr" standing, and
            // "Irgendw" leaves "XX".
            typeAndLeave(pair.code, "pt", "TKPW");
            EXPECT_EQ(text(pair.text), "Portug") << "a typed code, in any case";
            typeAndLeave(pair.text, "Frankr", "TKPW");
            EXPECT_EQ(text(pair.code), "FR") << "a typed text";
            typeAndLeave(pair.code, "XX", "TKPW");
            EXPECT_EQ(text(pair.text), "Frankr") << "an unknown code";
            typeAndLeave(pair.text, "Irgendw", "TKPW");
            EXPECT_EQ(text(pair.code), "XX") << "an unknown text";
        }
        SaveToolkitArtefact(GrabToolkitWindow(window_),
                            kind == kMeldeartWaren ? "goods-report-countries.png" : "services-report-countries.png");
        // The next kind opens a window of its own, so this one is freed and the report detached
        // first.
        window_->Free();
        window_ = nullptr;
        report->fEditView = nullptr;
    }
}

} // namespace meldesatzeditortest
