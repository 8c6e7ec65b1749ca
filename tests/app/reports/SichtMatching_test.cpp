// Whether a saved view accepts an entry, as one decision table over a few
// fixture entries: account, kind, state, date range and entry file, then the
// criteria rows by their field types (texts with the two pseudo-fields,
// amounts in a currency of their own and the credit and debit fields, dates,
// numbers, categories over a three-level tree), every-row mode stopping at
// the first failing row as a counting view sees it, any-row mode, and
// values that do not parse failing their row without raising. Testing an
// entry leaves the view as it was, so its editor sees no change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SichtTestSupport.h"
#include "USearchDatePopup.h"

namespace sichtmatchingtest {

using namespace sichttest;

// Builds a small world in the test database and asks views what they accept. SetUp fixes the date
// and creates categories, two accounts and four entries; the tests then copy table rows into a
// view's public fields and compare its answers, its editor state or its summary text with the
// table. The decision, stopping and summary tables use a fresh view per case, while the entries
// are shared. fRows and fRowCount must be set together, because the count decides how much of the
// array takes part. The editor is a plain pointer to a local object, so the view must not use it
// once that object is gone.
constexpr DMYLong kToday = MakeDMYLong(2024, 3, 20);

// Counts the rows it is asked to test.
class TCountingSicht : public TSicht {
public:
    // Counts before it delegates, so a row that fails is counted too. The override is reached
    // through virtual dispatch from MatchesRows, which is how the count shows where the loop over
    // the rows ended.
    bool MatchesRow(const SichtRow& row, TKontoeintrag* entry) override {
        ++tested;
        return TSicht::MatchesRow(row, entry);
    }
    int tested = 0;
};

// The entries differ in kind and date, but Miete and Hotel share state 1 and the figure 5000, so
// sign and currency have to tell them apart. Changing one entry moves expectations in several
// cases: a Miete dated after 15 March, for instance, would also pass "dates: later".
class SichtMatching : public SichtDatabaseTest {
protected:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        // A skip in the base SetUp ends just that function, so without this check the code below
        // would go on without a database.
        if (IsSkipped())
            return;
        // Relative ranges are computed from this date, whatever day the test runs: "this month"
        // takes Miete of 10 March but not Hotel of 1 April, and "last year" takes Alt of 31
        // December 2023.
        SetTodayForTesting([] { return kToday; });
        // The second argument is the parent's id, with 0 for a top category, so a parent has to be
        // created before its children. The result is the chain Haushalt, Lebensmittel, Obst, with
        // Auto beside it.
        const int32_t haushalt = NewCategory("Haushalt", 0);
        const int32_t lebensmittel = NewCategory("Lebensmittel", haushalt);
        const int32_t obst = NewCategory("Obst", lebensmittel);
        const int32_t autoKosten = NewCategory("Auto", 0);
        fGiro = NewOwnAccount("Girokonto");
        fSparen = NewOwnAccount("Sparkonto");
        // A debit of 50.00 from the current account, split to a category
        // two levels below "Haushalt".
        fMiete = NewEntry({.id = 7001, .kind = 8, .state = 1, .date = MakeDMYLong(2024, 3, 10), .account = fGiro,
                           .cents = 5000, .purpose = "Miete Maerz Wohnung", .name = "Hausverwaltung Meier"});
        // With the split on the lowest level, operator 1 passes for "Obst" and fails for
        // "Lebensmittel", while operator 3 on "Haushalt" has to find it two levels down.
        AddSplit(7001, obst);
        // A credit in the account book, without own account and split.
        fGehalt = NewEntry({.id = 7002, .kind = 7, .state = 2, .date = MakeDMYLong(2024, 3, 15), .pending = true,
                            .cents = 123456, .purpose = "Gehalt Maerz", .name = "Firma GmbH"});
        // 50 US dollars on the savings account.
        fHotel = NewEntry({.id = 7003, .kind = 6, .state = 1, .date = MakeDMYLong(2024, 4, 1), .account = fSparen,
                           .currency = WaehrungCode(0x55534400), .cents = 5000, .purpose = "Hotel Chicago",
                           .name = "Hilton"});
        AddSplit(7003, autoKosten);
        // Last year's transfer, split to the tree's top.
        fAlt = NewEntry({.id = 7004, .kind = 2, .state = 3, .date = MakeDMYLong(2023, 12, 31), .account = fGiro,
                         .cents = 2000, .purpose = "", .name = "Meier"});
        // Alt sits on "Haushalt" itself, so operator 3 must take the named category as well as
        // those below it, and operator 6 must refuse both.
        AddSplit(7004, haushalt);
    }

    // The account ids exist once SetUp has run, so tables that use them have to be built inside
    // the test body and not as static data.
    int32_t fGiro = 0, fSparen = 0;
    TKontoeintrag* fMiete = nullptr;
    TKontoeintrag* fGehalt = nullptr;
    TKontoeintrag* fHotel = nullptr;
    TKontoeintrag* fAlt = nullptr;
};

// The four entries are tested against one view per case. A failure names the case and the entry's
// position counted from 1, so "entry 3" is Hotel.
TEST_F(SichtMatching, TheDecisionTable) {
    // The dollar cases rest on these two facts. The test stops here if the currency was not taken
    // over, or if a rate of one to one would let 50 dollars pass as 50 euros.
    ASSERT_EQ(fHotel->GetWaehrung(), WaehrungCode(0x55534400)) << "the program's currencies know USD";
    ASSERT_NE(fHotel->GetBetragSigned(kWaehrungEUR), 5000) << "50 dollars are not 50 euros";
    // The defaults describe a view open to everything outside the account book: konto -1 sets no
    // account criterion, whereas 0 asks for entries without own account, and 0 leaves art, status
    // and bereich open. A case names just what it changes, in the order of declaration here, as
    // designated initializers require.
    struct View {
        int32_t konto = -1, art = 0, status = 0, bereich = 0, datei = 1;
        DMYLong von = 0, bis = 0;
        bool anyRow = false;
        std::vector<SichtRow> rows;
    };
    // The values in accepts are read by the index of the entry, so a case needs four of them in
    // the order given below.
    struct Case {
        const char* what;
        View view;
        // Miete, Gehalt (account book), Hotel, Alt.
        std::vector<bool> accepts;
    };
    // The value stays text, and the field's type decides how it is read: "50" is an amount in
    // field 61 but would be plain text in field 12.
    auto row = [](int16_t field, int16_t op, const char* value) { return SichtRow{field, op, value}; };
    // Gehalt lies in the account book, so cases that keep datei at 1 expect false for it whatever
    // else they ask. In "amounts greater and less" the limit is -30 euros: Miete at -50 fails,
    // while Alt at -20 and Hotel with its positive amount pass. Operator 6 differs between the
    // pseudo-fields: with 32766 a hit in either text refuses the entry, but with 32767 Hotel
    // passes although its name is the value searched for, because another column lacks it.
    const Case cases[] = {
        {"no rows: everything outside the account book", {}, {true, false, true, true}},
        {"the account book", {.datei = 2}, {false, true, false, false}},
        {"any value other than 1 is the account book", {.datei = 7}, {false, true, false, false}},
        {"account 0: entries without own account only", {.konto = 0, .datei = 2}, {false, true, false, false}},
        {"one own account", {.konto = fGiro}, {true, false, false, true}},
        {"kind", {.art = 6}, {false, false, true, false}},
        {"state", {.status = 3}, {false, false, false, true}},
        {"this month", {.bereich = 3}, {true, false, false, false}},
        {"last year", {.bereich = 10}, {false, false, false, true}},
        {"custom range as stored, ends included",
         {.bereich = 12, .von = MakeDMYLong(2024, 3, 10), .bis = MakeDMYLong(2024, 4, 1)},
         {true, false, true, false}},
        {"a code beyond 20 is any date", {.bereich = 70000}, {true, false, true, true}},
        {"text operator 1 compares whole texts without case", {.rows = {row(12, 1, "MIETE maerz WOHNUNG")}},
         {true, false, false, false}},
        {"text operator 1 does not take a part", {.rows = {row(12, 1, "miete")}}, {false, false, false, false}},
        {"text operator 2: at the start", {.rows = {row(11, 2, "HAUS")}}, {true, false, false, false}},
        {"text operator 3 with an empty value takes everything", {.rows = {row(12, 3, "")}},
         {true, false, true, true}},
        {"purpose or name, operator 3", {.rows = {row(32766, 3, "meier")}}, {true, false, false, true}},
        {"purpose or name, operator 6 needs both to lack it", {.rows = {row(32766, 6, "meier")}},
         {false, false, true, false}},
        {"every text column: one that passes suffices", {.rows = {row(32767, 3, "hilton")}},
         {false, false, true, false}},
        {"every text column, operator 6: one column without it suffices", {.rows = {row(32767, 6, "hilton")}},
         {true, false, true, true}},
        {"tolerant text operator 7", {.rows = {row(12, 7, "hotelchicago")}}, {false, false, true, false}},
        {"an amount in dollars against the dollar entry", {.rows = {row(61, 1, "USD 50")}},
         {false, false, true, false}},
        {"an amount without currency is in euros", {.rows = {row(61, 1, "50")}}, {false, false, false, false}},
        {"a signed amount: the debit is -50", {.rows = {row(61, 1, "-50")}}, {true, false, false, false}},
        {"field 140 compares a debit by its absolute value", {.rows = {row(140, 1, "50")}},
         {true, false, false, false}},
        {"field 140 refuses credits", {.rows = {row(140, 4, "1000000")}}, {true, false, false, true}},
        {"field 139 refuses debits", {.rows = {row(139, 5, "0")}}, {false, false, true, false}},
        {"amounts greater and less", {.rows = {row(61, 5, "-30")}}, {false, false, true, true}},
        {"an amount that does not parse fails its row", {.rows = {row(61, 1, "zwoelf")}},
         {false, false, false, false}},
        {"an unknown currency fails its row", {.rows = {row(61, 1, "XYZ 50")}}, {false, false, false, false}},
        {"dates: earlier", {.rows = {row(15, 4, "01.01.2024")}}, {false, false, false, true}},
        {"dates: equal", {.rows = {row(15, 1, "10.03.2024")}}, {true, false, false, false}},
        {"dates: later", {.rows = {row(15, 5, "15.03.2024")}}, {false, false, true, false}},
        {"a date that does not parse fails its row", {.rows = {row(15, 4, "31.02.x")}}, {false, false, false, false}},
        {"a whole number that does not parse fails its row", {.rows = {row(24, 1, "zwei")}},
         {false, false, false, false}},
        {"category 1 with an empty value: no split at all", {.datei = 2, .rows = {row(38, 1, "")}},
         {false, true, false, false}},
        {"category 1: exactly that category", {.rows = {row(38, 1, "Obst")}}, {true, false, false, false}},
        {"category 1 does not take subcategories", {.rows = {row(38, 1, "Lebensmittel")}},
         {false, false, false, false}},
        {"category 3: the category or one below it", {.rows = {row(38, 3, "Haushalt")}},
         {true, false, false, true}},
        {"category 6: none of the tree", {.rows = {row(38, 6, "Haushalt")}}, {false, false, true, false}},
        {"a category name that names none fails its row", {.rows = {row(38, 3, "Nirgends")}},
         {false, false, false, false}},
        {"a field without a type passes", {.rows = {row(4711, 1, "egal")}}, {true, false, true, true}},
        {"every row must pass",
         {.rows = {row(32766, 3, "meier"), row(38, 3, "Haushalt"), row(15, 5, "01.01.2024")}},
         {true, false, false, false}},
        {"any row: the second of three",
         {.anyRow = true, .rows = {row(12, 3, "nichts"), row(11, 1, "hilton"), row(12, 3, "nie")}},
         {false, false, true, false}},
        {"any row: none of three", {.anyRow = true, .rows = {row(12, 3, "x1"), row(12, 3, "x2"), row(12, 3, "x3")}},
         {false, false, false, false}},
    };
    // This order has to agree with the order of the values in accepts.
    const std::vector<TKontoeintrag*> entries{fMiete, fGehalt, fHotel, fAlt};
    for (const Case& c : cases) {
        TSicht* sicht = NewSicht();
        sicht->fKonto = c.view.konto;
        sicht->fArt = c.view.art;
        sicht->fStatus = c.view.status;
        sicht->fDatumsbereich = c.view.bereich;
        sicht->fDatei = c.view.datei;
        sicht->fVonDatum = c.view.von;
        sicht->fBisDatum = c.view.bis;
        sicht->fAnyRow = c.view.anyRow;
        // The count is set along with the rows, since rows beyond it are ignored. The copy below
        // has no bounds check, so a case may hold at most kSichtMaxRows rows.
        sicht->fRowCount = static_cast<int16_t>(c.view.rows.size());
        for (size_t n = 0; n < c.view.rows.size(); ++n)
            sicht->fRows[n] = c.view.rows[n];
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(sicht->Accepts(entries[i]), c.accepts[i]) << c.what << ", entry " << i + 1;
    }
}

// MatchesRows is called directly, so account, kind and the other fixed criteria have no part in
// the result. Testing ends once the outcome is settled: fails, passes, fails in any-row mode takes
// two tests, while three failing rows take three.
TEST_F(SichtMatching, EveryRowModeStopsAtTheFirstFailingRowAndAnyRowModeAtTheFirstPassingOne) {
    struct Case {
        const char* what;
        bool anyRow;
        std::vector<SichtRow> rows;
        bool accepted;
        int tested;
    };
    // Both rows look for a part of Miete's purpose, "Miete Maerz Wohnung": it contains "miete"
    // when case is ignored, but not "nirgends".
    const SichtRow fails{12, 3, "nirgends"};
    const SichtRow passes{12, 3, "miete"};
    const Case cases[] = {
        {"every row, the first fails", false, {fails, passes, passes}, false, 1},
        {"every row, the second fails", false, {passes, fails, passes}, false, 2},
        {"every row, all pass", false, {passes, passes, passes}, true, 3},
        {"any row, the second passes", true, {fails, passes, fails}, true, 2},
        {"any row, none passes", true, {fails, fails, fails}, false, 3},
        {"no rows", false, {}, true, 0},
    };
    for (const Case& c : cases) {
        // Made by hand because the count needs the subclass, then entered in fEntities beside the
        // fixture's other entities. InitSicht gets id 0, as this view has no stored record.
        auto* sicht = new TCountingSicht();
        sicht->InitSicht(0, -1, nullptr);
        fEntities.push_back(sicht);
        sicht->fAnyRow = c.anyRow;
        sicht->fRowCount = static_cast<int16_t>(c.rows.size());
        for (size_t n = 0; n < c.rows.size(); ++n)
            sicht->fRows[n] = c.rows[n];
        EXPECT_EQ(sicht->MatchesRows(fMiete), c.accepted) << c.what;
        EXPECT_EQ(sicht->tested, c.tested) << c.what;
    }
}

// Testing entries used to write the computed range into the view's own
// dates: a stored view then looked changed to its open editor after every
// rule run or search, and saving it stored dates nobody had set.
TEST_F(SichtMatching, TestingAnEntryLeavesTheViewAsItsEditorShowsIt) {
    // Code 3 is a range computed from today's date, 20 is the last code before those that mean any
    // date, and 0 sets no range. None of them is the custom range, so the view's own dates have to
    // stay 0.
    for (const int32_t range : {3, 14, 20, 0}) {
        SCOPED_TRACE(range);
        TSicht* sicht = NewSicht();
        sicht->fName = "Diesen Monat";
        sicht->fDatumsbereich = range;
        TTestSichtEditor editor;
        sicht->fEditView = &editor;
        // Brings editor and view into agreement first, so that a difference found after the loop
        // can come only from testing the entries.
        sicht->WriteToView();
        EXPECT_FALSE(sicht->IsModified());
        // The answers are dropped on purpose; what counts here is what the calls leave behind in
        // the view.
        for (TKontoeintrag* entry : {fMiete, fGehalt, fHotel, fAlt})
            (void)sicht->Accepts(entry);
        EXPECT_EQ(sicht->fVonDatum, 0);
        EXPECT_EQ(sicht->fBisDatum, 0);
        EXPECT_FALSE(sicht->IsModified()) << "nobody changed the view";
        // The record is checked as well as the fields, because it is what saving would store. Its
        // start date stands at offset 64 and its end date at 68.
        std::vector<uint8_t> image(kSichtRecordLength);
        sicht->WriteRecord(image.data());
        EXPECT_EQ(GetRecordInt32(image.data(), 64), 0) << "no custom start is stored";
        EXPECT_EQ(GetRecordInt32(image.data(), 68), 0) << "no custom end is stored";
        // The editor ends with this pass while the view lives on in the fixture, so the pointer
        // has to be cleared before that.
        sicht->fEditView = nullptr;
    }
}

TEST_F(SichtMatching, TheEditorExchangeAndWhatCountsAsAChange) {
    TSicht* sicht = NewSicht();
    sicht->fName = "Reisen";
    sicht->fKonto = fSparen;
    sicht->fDatumsbereich = kCustomDateRange;
    sicht->fVonDatum = MakeDMYLong(2024, 1, 1);
    sicht->fBisDatum = MakeDMYLong(2024, 6, 30);
    sicht->fAnyRow = true;
    // The sign carries the direction and the absolute value the column: -19 reaches the editor as
    // column 19, descending.
    sicht->fSort = -19;
    sicht->fRowCount = 2;
    sicht->fRows[0] = {12, 3, "Hotel"};
    sicht->fRows[1] = {61, 5, "USD 10"};
    // Lies beyond fRowCount, so it must not reach the editor.
    sicht->fRows[2] = {11, 1, "unused"};
    TTestSichtEditor editor;
    sicht->fEditView = &editor;
    sicht->WriteToView();
    EXPECT_EQ(editor.rows, (std::vector<SichtRow>{{12, 3, "Hotel"}, {61, 5, "USD 10"}})) << "only the used rows";
    EXPECT_EQ(editor.sortColumn, 19);
    EXPECT_TRUE(editor.sortDescending);
    EXPECT_EQ(editor.bereich, kCustomDateRange);
    EXPECT_EQ(editor.idleRequests, 1) << "the editor searches at once";
    EXPECT_EQ(editor.listResets, 1);
    EXPECT_FALSE(sicht->IsModified());

    struct Change {
        const char* what;
        std::function<void(TTestSichtEditor&)> change;
    };
    // The custom range is in force for this table, so a changed start or end counts as a change.
    // Under another range differing dates do not, as the later part of the test shows.
    const Change changes[] = {
        {"account", [](TTestSichtEditor& e) { e.konto = -1; }},
        {"kind", [](TTestSichtEditor& e) { e.art = 2; }},
        {"state", [](TTestSichtEditor& e) { e.status = 1; }},
        {"entry file", [](TTestSichtEditor& e) { e.datei = 2; }},
        {"custom start", [](TTestSichtEditor& e) { e.von = MakeDMYLong(2024, 1, 2); }},
        {"custom end", [](TTestSichtEditor& e) { e.bis = kOpenEndDate; }},
        {"row value, exactly compared", [](TTestSichtEditor& e) { e.rows[0].value = "hotel"; }},
        {"row operator", [](TTestSichtEditor& e) { e.rows[1].op = 4; }},
        {"a row more", [](TTestSichtEditor& e) { e.rows.push_back({12, 3, ""}); }},
        {"any-row mode", [](TTestSichtEditor& e) { e.anyRow = false; }},
        {"options shown", [](TTestSichtEditor& e) { e.optionsShown = false; }},
        {"sort direction", [](TTestSichtEditor& e) { e.sortDescending = false; }},
    };
    // A fresh copy of the matching editor is used per change, so one change cannot hide behind an
    // earlier one. The copy lasts for one pass, so fEditView has to be set again before the view
    // next uses it.
    for (const Change& c : changes) {
        TTestSichtEditor changed = editor;
        c.change(changed);
        sicht->fEditView = &changed;
        EXPECT_TRUE(sicht->IsModified()) << c.what;
    }
    // What the editor holds becomes the view's: the custom dates only for the custom range.
    TTestSichtEditor changed = editor;
    changed.rows = {{38, 6, "Auto"}};
    // Range 5 is not the custom one, yet the editor still holds a start of 1 January 2020 and the
    // old end. Reading it back must leave both dates of the view at 0.
    changed.bereich = 5;
    changed.von = MakeDMYLong(2020, 1, 1);
    sicht->fEditView = &changed;
    sicht->ReadFromView();
    EXPECT_EQ(sicht->fRowCount, 1);
    EXPECT_EQ(sicht->fRows[0], (SichtRow{38, 6, "Auto"}));
    EXPECT_EQ(sicht->fDatumsbereich, 5);
    EXPECT_EQ(sicht->fVonDatum, 0);
    EXPECT_EQ(sicht->fBisDatum, 0);
    EXPECT_EQ(sicht->fSort, -19);
    // Editor and view now hold different dates, and this still counts as unchanged because the
    // range is not the custom one.
    EXPECT_FALSE(sicht->IsModified());
    // A view that is not of the stored kind asks only while its editor is
    // dismissed by a button.
    sicht->fStoredKind = false;
    // Makes the editor differ from what the view has just read, so the next two checks depend on
    // dismissing alone.
    changed.art = 3;
    EXPECT_FALSE(sicht->IsModified());
    changed.dismissing = true;
    EXPECT_TRUE(sicht->IsModified());
    sicht->fEditView = nullptr;
}

} // namespace sichtmatchingtest

namespace sichtmatchingtest {

// Criteria at their open value add nothing to the text, and so does an account id that cannot be
// found. The remaining parts are joined in a fixed order: file, account, kind, state, range, then
// the rows.
TEST_F(SichtMatching, TheCriteriaSummaryLeavesOutWhatSelectsEverything) {
    struct Case {
        const char* what;
        int32_t konto, art, status, bereich;
        bool anyRow;
        std::vector<SichtRow> rows;
        std::string summary;
    };
    // Operator 1 is worded by field type: "ist" for the text field 12 and "gleich" for the amount
    // field 61. In any-row mode the rows follow "Eine Bedingung:" without a comma before it.
    const Case cases[] = {
        {"nothing chosen", -1, 0, 0, 0, false, {}, "Kontobuch"},
        {"account, kind, state, range", fGiro, 6, 3, 3, false, {},
         "Kontobuch, Girokonto, Umsatz, Gebucht, Dieser Monat"},
        {"entries without own account", 0, 0, 0, 0, false, {}, "Kontobuch, Ohne Konto"},
        {"an account that is gone", 999999, 0, 0, 0, false, {}, "Kontobuch"},
        {"the custom range as its text", -1, 0, 0, 12, false, {}, "Kontobuch, 01. - 31.03.2024"},
        {"one row", -1, 0, 0, 0, false, {{12, 1, "Miete"}}, "Kontobuch, Verwendungszweck ist Miete"},
        {"two rows, any of them", -1, 0, 0, 0, true, {{12, 1, "Miete"}, {61, 1, "50"}},
         "Kontobuch Eine Bedingung: Verwendungszweck ist Miete, Betrag gleich 50"},
    };
    for (const Case& c : cases) {
        TSicht* sicht = NewSicht();
        sicht->fDatei = 2;
        sicht->fKonto = c.konto;
        sicht->fArt = c.art;
        sicht->fStatus = c.status;
        sicht->fDatumsbereich = c.bereich;
        // Both dates are set in all cases, though just the case with range 12 may show them. Start
        // and end share month and year there, so the text shortens to "01. - 31.03.2024".
        sicht->fVonDatum = MakeDMYLong(2024, 3, 1);
        sicht->fBisDatum = MakeDMYLong(2024, 3, 31);
        sicht->fAnyRow = c.anyRow;
        sicht->fRowCount = static_cast<int16_t>(c.rows.size());
        for (size_t n = 0; n < c.rows.size(); ++n)
            sicht->fRows[n] = c.rows[n];
        std::string summary;
        sicht->GetCriteriaSummary(summary);
        EXPECT_EQ(summary, c.summary) << c.what;
        sicht->GetColumnText(kSichtSummaryField, 1, summary);
        EXPECT_EQ(summary, c.summary) << c.what << ", as column 500";
    }
    TSicht* sicht = NewSicht();
    // Fills the view to its limit. Two values of 200 characters already exceed 255, so the full
    // set is sure to reach the cut.
    sicht->fRowCount = kSichtMaxRows;
    for (SichtRow& row : sicht->fRows)
        row = {12, 3, std::string(200, 'q')};
    std::string summary;
    sicht->GetCriteriaSummary(summary);
    EXPECT_EQ(summary.size(), 255u) << "cut to 255 characters";
}

} // namespace sichtmatchingtest
