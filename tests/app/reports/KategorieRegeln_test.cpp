// The category rules and their application: which split lines an entry has
// after the rules ran in each mode, asked and unasked (the reconciliation's
// adoption), the order of priorities, the split rules' amounts against
// python3's decimal arithmetic, a failure inside one entry, and the rules'
// own records, checks and deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../model/entries/EditorItemView.h"
#include "../../support/PythonScripts.h"
#include "SichtTestSupport.h"
#include "UFailure.h"
#include "UKategorieAutoItem.h"
#include "UKategorieAutoItemController.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "resources/ResourceManager.h"

namespace kategorieregelntest {

using namespace sichttest;
using Splits = std::vector<std::pair<int32_t, double>>;

// Each test starts with three categories and one stored view that accepts purposes containing
// "miete", but with no rules. A test ties categories to views with NewRule, makes an entry with
// Entry, runs the controller through Apply and reads the result back with SplitsOf. The helpers
// release the entities they fetch or create, except for the entry, which stays with the test.
class KategorieRegeln : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        // After a skip in the base SetUp the categories and the view below must not be created.
        if (IsSkipped())
            return;
        InitUKategorieAutoItem();
        InitUKategorieAutoItemController();
        // Miete is created before Wohnen and so has the lower id, which the test of priorities
        // relies on.
        fMiete = NewCategory("Miete", 0);
        fWohnen = NewCategory("Wohnen", 0);
        fAlt = NewCategory("Alt", 0);
        fMieteSicht = NewStoredSicht("Mietzahlungen", "miete");
    }
    void TearDown() override {
        // Cleared before the base TearDown so that no later test finds the rules still registered.
        SetKategorieAutoItems(nullptr);
        SetKategorieRegelAnwenderMacher(nullptr);
        RegisterEintragsBefehl("TKategorieAutoItemCommand", nullptr);
        SichtDatabaseTest::TearDown();
    }

    int32_t NewStoredSicht(const std::string& name, const std::string& purpose) {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = name;
        sicht->fRowCount = 1;
        // Field 12 is the purpose and operator 3 means contains. Case does not matter: "miete"
        // accepts "Miete Juni".
        sicht->fRows[0] = {12, 3, purpose};
        sicht->Save(nullptr, 0);
        const int32_t id = sicht->GetID();
        ReleaseEntity(sicht);
        return id;
    }
    static int32_t NewRule(int32_t kategorie, int32_t sicht) { return StoreKategorieRule(kategorie, sicht); }
    // Overwrites the mode, value and priority of a stored category together, so a caller that
    // wants to change one has to pass all three.
    static void SetRule(int32_t kategorieID, int16_t mode, double value, int16_t priority) {
        TKategorie* kategorie = GetKategorieByID(kategorieID);
        kategorie->fBetragsModus = mode;
        kategorie->fBetragsWert = value;
        kategorie->fPrioritaet = priority;
        kategorie->Save(nullptr, 0);
        ReleaseEntity(kategorie);
    }
    // A stored split line of the entry.
    static void StoreSplit(int32_t entryID, int32_t kategorieID, double cents) {
        // The line is tied to its entry by id alone and saved directly, without the controller, so
        // it stands for a line that was there before the rules ran.
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, entryID, nullptr);
        line->fKategorieID = kategorieID;
        line->SetBetrag(kWaehrungEUR, cents);
        line->PrepareNew();
        line->Save(nullptr, 0);
        ReleaseEntity(line);
    }
    // The entry's split lines in key order.
    static Splits SplitsOf(TKontoeintrag* entry) {
        Splits splits;
        TKontoeintragKategorieKartei* list = entry->GetKategorieSplits();
        // The list counts from 1, and an entry without a list gives an empty result. Each line
        // fetched is released once its values are copied.
        for (int32_t i = 1; list && i <= list->GetSize(); ++i)
            if (auto* line = static_cast<TKontoeintragKategorie*>(list->GetEntity(i, 0))) {
                splits.emplace_back(line->fKategorieID, line->fBetrag);
                ReleaseEntity(line);
            }
        return splits;
    }
    // The default of 12345 cents is the amount the tests expect on a line when the category has no
    // split rule set by SetRule.
    TKontoeintrag* Entry(int32_t id, const std::string& purpose, double cents = 12345) {
        return NewEntry({.id = id, .kind = 6, .state = 1, .date = MakeDMYLong(2024, 5, 2), .cents = cents,
                         .purpose = purpose});
    }
    // Uses a new controller for each call. It has no destructor guard, so it is freed by hand on
    // both paths, and a failure is passed on for the test to see.
    static void Apply(TKontoeintrag* entry, int16_t mode, bool asked) {
        auto* controller = new TKategorieAutoItemController();
        controller->InitKategorieAutoItemController(mode);
        controller->fAsked = asked;
        try {
            controller->ApplyToEntry(entry);
        } catch (...) {
            controller->Free();
            throw;
        }
        controller->Free();
    }

    int32_t fMiete = 0, fWohnen = 0, fAlt = 0, fMieteSicht = 0;
};

// Mode 1 replaces the lines, mode 2 fills only entries that have none, and mode 3 adds to what is
// there. Asked or not matters in mode 1 when no rule matches: asked, the old line goes and the
// entry ends up empty; unasked, it stays.
TEST_F(KategorieRegeln, EachModeTreatsSplitLinesAsTheTableSays) {
    NewRule(fMiete, fMieteSicht);
    struct Case {
        const char* name;
        int16_t mode;
        bool asked;
        bool withSplit;
        bool matching;
        bool adoption; // through the maker the reconciliation's adoption calls
        Splits expected;
    };
    // 500 cents on fAlt is the line stored beforehand, 12345 on fMiete the one the rule makes from
    // the whole amount.
    const Splits alt{{fAlt, 500}}, miete{{fMiete, 12345}}, beide{{fAlt, 500}, {fMiete, 12345}}, keine{};
    const std::vector<Case> cases = {
        {"1 asked, split, match", 1, true, true, true, false, miete},
        {"1 asked, split, no match", 1, true, true, false, false, keine},
        {"1 asked, none, match", 1, true, false, true, false, miete},
        {"1 asked, none, no match", 1, true, false, false, false, keine},
        {"1 unasked, split, match", 1, false, true, true, false, miete},
        {"1 unasked, split, no match", 1, false, true, false, false, alt},
        {"1 adoption, split, match", 1, false, true, true, true, miete},
        {"1 adoption, split, no match", 1, false, true, false, true, alt},
        {"1 adoption, none, match", 1, false, false, true, true, miete},
        {"2, split, match", 2, true, true, true, false, alt},
        {"2, split, no match", 2, true, true, false, false, alt},
        {"2, none, match", 2, true, false, true, false, miete},
        {"2, none, no match", 2, true, false, false, false, keine},
        {"2 reconciliation, none, match", 2, false, false, true, true, miete},
        {"2 reconciliation, split, match", 2, false, true, true, true, alt},
        {"3, split, match", 3, true, true, true, false, beide},
        {"3, split, no match", 3, true, true, false, false, alt},
        {"3, none, match", 3, true, false, true, false, miete},
    };
    int32_t id = 8000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own entry, so no line carries over from the case before. "Einkauf"
        // does not contain "miete" and matches no rule.
        TKontoeintrag* entry = Entry(++id, c.matching ? "Miete Juni" : "Einkauf");
        if (c.withSplit)
            StoreSplit(entry->GetID(), fAlt, 500);
        // This path never reads c.asked. The adoption rows list it as false because the result has
        // to be that of an unasked run.
        if (c.adoption)
            NewKategorieRegelAnwender(c.mode)->ApplyToEntries({entry}, false);
        else
            Apply(entry, c.mode, c.asked);
        EXPECT_EQ(SplitsOf(entry), c.expected);
    }
}

TEST_F(KategorieRegeln, ModeThreeRecomputesTheLineOfAMatchingCategory) {
    NewRule(fMiete, fMieteSicht);
    TKontoeintrag* entry = Entry(8101, "Miete Mai");
    // The old amount of 100 differs from the 12345 the rule gives, so a line left alone, a second
    // line for the category and a correct recomputation can be told apart.
    StoreSplit(entry->GetID(), fMiete, 100);
    Apply(entry, 3, true);
    EXPECT_EQ(SplitsOf(entry), (Splits{{fMiete, 12345}}));
}

TEST_F(KategorieRegeln, TwoRulesOfOneCategoryGiveOneLineAndPrioritiesKeepTheirOrder) {
    // "Miete Juni" matches both views, so all three rules apply and Miete matches twice.
    const int32_t juni = NewStoredSicht("Juni", "juni");
    NewRule(fMiete, fMieteSicht);
    NewRule(fMiete, juni);
    NewRule(fWohnen, juni);
    // Wohnen comes first although Miete has the lower id.
    SetRule(fWohnen, 3, 5000, 50);
    // Wohnen takes half the amount, 12345 * 5000 / 10000 = 6172.5, and its priority of 50 puts it
    // ahead of Miete, which keeps the priority it was created with. Lower numbers go first.
    TKontoeintrag* entry = Entry(8201, "Miete Juni");
    Apply(entry, 2, true);
    const Splits splits = SplitsOf(entry);
    ASSERT_EQ(splits.size(), 2u);
    EXPECT_EQ(std::count_if(splits.begin(), splits.end(), [&](auto& s) { return s.first == fMiete; }), 1);
    // The lines' ids follow the order they were made in.
    TKontoeintragKategorieKartei* list = entry->GetKategorieSplits();
    auto* first = static_cast<TKontoeintragKategorie*>(list->GetEntity(1, 0));
    auto* second = static_cast<TKontoeintragKategorie*>(list->GetEntity(2, 0));
    ASSERT_TRUE(first && second);
    const bool wohnenFirst = (first->fKategorieID == fWohnen) == (first->GetID() < second->GetID());
    ReleaseEntity(first);
    ReleaseEntity(second);
    EXPECT_TRUE(wohnenFirst);
}

// An entry open in its editor gets its split lines from the amount and
// currency the editor shows, not from what is stored.
TEST_F(KategorieRegeln, AnOpenEditorsAmountIsTheOneSplit) {
    NewRule(fMiete, fMieteSicht);
    constexpr WaehrungCode kUSD = 0x55534400;
    struct Case {
        const char* what;
        bool editor;
        std::vector<uint32_t> items;
        double shown;
        WaehrungCode currency;
        double expected;
        WaehrungCode expectedCurrency;
    };
    // In the last case the editor has no amount field, so the stored amount must be used. Taking
    // the missing field as zero would give no line at all and fail the size check.
    const std::vector<Case> cases = {
        {"no editor", false, {}, 0, kWaehrungEUR, 12345, kWaehrungEUR},
        {"editor in euro", true, entrytest::AllEditorItems(), 5000, kWaehrungEUR, 5000, kWaehrungEUR},
        {"editor in dollars", true, entrytest::AllEditorItems(), 8000, kUSD, 8000, kUSD},
        {"editor without an amount", true, {entrytest::Id("MEMO")}, 0, kWaehrungEUR, 12345, kWaehrungEUR},
    };
    int32_t id = 8350;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKontoeintrag* entry = Entry(++id, "Miete August");
        entrytest::FakeItemView editor(c.items);
        if (c.editor) {
            editor.SetBetragItem(entrytest::Id("DMBT"), c.currency, c.shown);
            // The entry only borrows this pointer to a local object.
            entry->fEditView = &editor;
        }
        Apply(entry, 2, true);
        // Must be cleared before the loop body ends, since the editor is destroyed there and the
        // entry would keep a dangling pointer.
        entry->fEditView = nullptr;
        TKontoeintragKategorieKartei* list = entry->GetKategorieSplits();
        ASSERT_EQ(list->GetSize(), 1);
        auto* line = static_cast<TKontoeintragKategorie*>(list->GetEntity(1, 0));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->fBetrag, c.expected);
        EXPECT_EQ(line->fWaehrung, c.expectedCurrency);
        ReleaseEntity(line);
    }
}

TEST_F(KategorieRegeln, RulesWhoseViewOrCategoryIsGoneAreSkipped) {
    // All three rules are stored, and the entry's purpose would satisfy the view of the first and
    // the third. The run must pass over the broken ones without failing and still apply the good
    // one.
    NewRule(fMiete, fMieteSicht);
    NewRule(fWohnen, 424242);   // no such view
    NewRule(737373, fMieteSicht); // no such category
    TKontoeintrag* entry = Entry(8301, "Miete Juli");
    Apply(entry, 2, true);
    EXPECT_EQ(SplitsOf(entry), (Splits{{fMiete, 12345}}));
}

TEST_F(KategorieRegeln, SplitRulesGiveWhatDecimalArithmeticGives) {
    NewRule(fMiete, fMieteSicht);
    struct Case {
        int16_t mode;
        double value;
        double cents;
    };
    // Values are hundredths of a percent, except in mode 1, where the value is the amount itself.
    // Modes 2 and 3 take a share of the amount: 99999 * 1900 / 10000 = 18999.81. Modes 4 and 5
    // take the part already contained in it: 11900 * 1900 / 11900 = 1900. The last two cases, mode
    // 0 and a rate of 0, give zero.
    const std::vector<Case> cases = {{1, 2500, 12345}, {2, 3333, 12345}, {3, 1900, 99999}, {4, 1900, 11900},
                                     {5, 700, 10700}, {3, 10000, 4711},  {5, 1600, 333},   {0, 10000, 12345},
                                     {3, 0, 12345}};
    std::ostringstream input;
    std::vector<Splits> got;
    int32_t id = 8400;
    for (const Case& c : cases) {
        // Changes the one category all cases share, so each entry must be processed before the
        // next case sets new values.
        SetRule(fMiete, c.mode, c.value, 100);
        TKontoeintrag* entry = Entry(++id, "Miete", c.cents);
        Apply(entry, 2, true);
        got.push_back(SplitsOf(entry));
        // The stream writes at most six significant digits. These numbers fit, but 1234567 cents
        // would reach python3 as 1.23457e+06.
        input << c.mode << ' ' << c.value << ' ' << c.cents << '\n';
    }
    const std::string script = R"(
import sys
from decimal import Decimal as D
for line in sys.stdin:
    mode, rate, cents = line.split()
    mode, rate, cents = int(mode), D(rate), D(cents)
    base = cents
    r = {1: rate, 2: base * rate / 10000, 3: cents * rate / 10000,
         4: base * rate / (rate + 10000), 5: cents * rate / (rate + 10000)}.get(mode, D(0))
    print(format(r, '.6f'))
)";
    // The script runs once for all cases and prints one line for each in the same order, so index
    // i links a case, its result and its expected value.
    std::istringstream expected(RunPythonScript(script, input.str()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::string line;
        // Stops the test if the script ended early and printed fewer lines than there are cases.
        ASSERT_TRUE(std::getline(expected, line));
        const double want = std::stod(line);
        if (want == 0) {
            EXPECT_TRUE(got[i].empty()); // a zero split adds no line
            continue;
        }
        ASSERT_EQ(got[i].size(), 1u);
        // The script rounds to six decimals, which shifts a value by up to 0.0000005. 333 * 1600 /
        // 11600 arrives as 45.931034, and the tolerance has to cover the digits cut off.
        EXPECT_NEAR(got[i][0].second, want, 1e-6);
    }
}

// Fails at the second category of one entry, after the old line went and
// the first new one was written.
class FailingController : public TKategorieAutoItemController {
public:
    void AddSplit(TKategorie* category) override {
        // Counts before calling the base class, so the first call writes its line and the second
        // fails having written nothing. The entry must match at least two categories, or the
        // failure never happens.
        if (++fCalls == 2)
            Failure(-34, 0);
        TKategorieAutoItemController::AddSplit(category);
    }
    int fCalls = 0;
};

TEST_F(KategorieRegeln, AFailureInsideOneEntryLeavesItsSplitLinesAsTheyWere) {
    const int32_t juni = NewStoredSicht("Juni", "juni");
    NewRule(fMiete, fMieteSicht);
    NewRule(fWohnen, juni);
    TKontoeintrag* entry = Entry(8501, "Miete Juni");
    StoreSplit(entry->GetID(), fAlt, 500);
    // Built by hand because Apply creates the plain controller.
    auto* controller = new FailingController();
    // Mode 1 is the one that removes old lines, so the failure comes when there is both a deletion
    // and a new line to undo.
    controller->InitKategorieAutoItemController(1);
    controller->fAsked = true;
    EXPECT_ANY_THROW(controller->ApplyToEntry(entry));
    controller->Free();
    // The old line has to be back and the line already written for the first category gone.
    EXPECT_EQ(SplitsOf(entry), (Splits{{fAlt, 500}}));
}

TEST_F(KategorieRegeln, ACollectiveEntryGivesItsSingleEntriesTheLines) {
    NewRule(fMiete, fMieteSicht);
    TKontoeintrag* collective = NewEntry({.kind = kArtSammler, .state = 1, .date = MakeDMYLong(2024, 5, 2),
                                          .cents = 30000, .purpose = "Miete"});
    // The single entries refer to the collective entry by id, so it is prepared and saved before
    // they are made.
    collective->PrepareNew();
    collective->Save(nullptr, 0);
    std::vector<TKontoeintrag*> singles;
    for (const char* purpose : {"Miete Haus", "Garage"}) {
        TKontoeintrag* single = NewEntry({.kind = 6, .state = 1, .date = MakeDMYLong(2024, 5, 2), .cents = 15000,
                                          .purpose = purpose});
        // Set before Save, so that the stored entry already belongs to the collective one.
        single->fSammlerID = collective->GetID();
        single->PrepareNew();
        single->Save(nullptr, 0);
        singles.push_back(single);
    }
    Apply(collective, 2, true);
    // The rules look at each single entry's own purpose and amount. "Miete" on the collective
    // entry does not spread to "Garage", and the line of "Miete Haus" has its 15000 cents, not the
    // total of 30000.
    EXPECT_TRUE(SplitsOf(collective).empty());
    EXPECT_EQ(SplitsOf(singles[0]), (Splits{{fMiete, 15000}}));
    EXPECT_TRUE(SplitsOf(singles[1]).empty());
}

// ---- the rules themselves

TEST_F(KategorieRegeln, ChecksGiveMessagesOneToThree) {
    // Occupies the pair that the fourth case tries to use again.
    NewRule(fMiete, fMieteSicht);
    struct Case {
        int32_t kategorie, sicht;
        std::vector<int16_t> messages;
    };
    // Message 1 stands for a missing category, 2 for a missing view and 3 for a pair that already
    // has a rule. With both missing, the first two come together in that order.
    const std::vector<Case> cases = {
        {0, fMieteSicht, {1}}, {fMiete, 0, {2}}, {0, 0, {1, 2}}, {fMiete, fMieteSicht, {3}}, {fWohnen, fMieteSicht, {}}};
    for (const Case& c : cases) {
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(0, c.kategorie, nullptr);
        rule->fSichtID = c.sicht;
        rule->PrepareNew();
        mm::Handle messages = mm::NewHandle(0);
        bool ok = true;
        rule->Validate(messages, ok);
        // The handle holds plain bytes whose length is its size, so the text is copied with that
        // length, and before the handle is disposed of.
        const std::string text(static_cast<const char*>(*messages), mm::GetHandleSize(messages));
        mm::DisposeHandle(messages);
        ReleaseEntity(rule);
        std::string expected;
        // Several messages are joined by a carriage return, with none before the first.
        for (int16_t m : c.messages)
            expected += (expected.empty() ? "" : "\r") + res::GetIndString(kKategorieAutoItemStrList, m);
        EXPECT_EQ(ok, c.messages.empty()) << c.kategorie << '/' << c.sicht;
        EXPECT_EQ(text, expected) << c.kategorie << '/' << c.sicht;
    }
}

TEST_F(KategorieRegeln, ImportNamesCategoryAndViewAndMakesAMissingCategory) {
    auto* rule = new TKategorieAutoItem();
    rule->InitKategorieAutoItem(0, 0, nullptr);
    // Column 1 is the category and column 2 the view; any other column is refused with false. An
    // unknown category name creates the category.
    EXPECT_TRUE(rule->ImportFieldText(1, "Urlaub", nullptr));
    EXPECT_TRUE(rule->ImportFieldText(2, "Mietzahlungen", nullptr));
    EXPECT_FALSE(rule->ImportFieldText(3, "x", nullptr));
    TKategorie* made = FindKategorieByName("Urlaub");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(rule->fKategorieID, made->GetID());
    ReleaseEntity(made);
    EXPECT_EQ(rule->fSichtID, fMieteSicht);
    // An unknown view is not created. The call still returns true, but the view set before must be
    // reset to 0, so that a rule does not keep a view the import did not name.
    EXPECT_TRUE(rule->ImportFieldText(2, "Keine solche Sicht", nullptr));
    EXPECT_EQ(rule->fSichtID, 0);
    std::string text;
    rule->GetColumnText(1, 0, text);
    EXPECT_EQ(text, "Urlaub");
    ReleaseEntity(rule);
}

TEST_F(KategorieRegeln, RecordAndNamesAndLookups) {
    const int32_t id = NewRule(fMiete, fMieteSicht);
    EXPECT_EQ(FindKategorieAutoItemID(fMiete, fMieteSicht), id);
    EXPECT_EQ(FindKategorieAutoItemID(fWohnen, fMieteSicht), 0);
    EXPECT_EQ(GetKategorieAutoItemByID(0), nullptr);
    // Both id 0 and an id without a record give null, so callers have to check the result before
    // using or releasing it.
    EXPECT_EQ(GetKategorieAutoItemByID(id + 1000), nullptr);
    TKategorieAutoItem* rule = GetKategorieAutoItemByID(id);
    ASSERT_NE(rule, nullptr);
    // Filled with 0xEE so that a field WriteRecord leaves out shows up. The leading two bytes are
    // expected to be zero and would otherwise read as 0xEEEE. The three ids follow at bytes 2, 6
    // and 10.
    std::vector<uint8_t> image(kKategorieAutoItemRecordLength, 0xEE);
    rule->WriteRecord(image.data());
    EXPECT_EQ(entrytest::Int16At(image.data(), 0), 0);
    EXPECT_EQ(entrytest::Int32At(image.data(), 2), id);
    EXPECT_EQ(entrytest::Int32At(image.data(), 6), fMiete);
    EXPECT_EQ(entrytest::Int32At(image.data(), 10), fMieteSicht);
    std::string text;
    rule->GetColumnText(2, 0, text);
    EXPECT_EQ(text, "Mietzahlungen");
    rule->GetDisplayName(text);
    EXPECT_EQ(text, ""); // a stored rule has none
    ReleaseEntity(rule);
    auto* fresh = new TKategorieAutoItem();
    fresh->InitKategorieAutoItem(0, fMiete, nullptr);
    // PrepareNew is enough for the display name, which is the prefix and the rule's id; the rule
    // is not saved.
    fresh->PrepareNew();
    fresh->GetDisplayName(text);
    EXPECT_EQ(text, res::GetString(kKategorieAutoItemNamePrefix) + " " + std::to_string(fresh->GetID()));
    ReleaseEntity(fresh);
}

TEST_F(KategorieRegeln, DeletingACategoryOrAViewDeletesItsRules) {
    // Four rules cover each pairing of two categories and two views. Deleting Miete takes a and b,
    // removing the rules of juni takes c, and d must survive because it shares neither.
    const int32_t juni = NewStoredSicht("Juni", "juni");
    const int32_t a = NewRule(fMiete, fMieteSicht);
    const int32_t b = NewRule(fMiete, juni);
    const int32_t c = NewRule(fWohnen, juni);
    const int32_t d = NewRule(fWohnen, fMieteSicht);
    TKategorie* miete = GetKategorieByID(fMiete);
    miete->Delete();
    ReleaseEntity(miete);
    for (int32_t gone : {a, b})
        EXPECT_EQ(GetKategorieAutoItemByID(gone), nullptr) << gone;
    // Called directly, without deleting the view. Rule b, which also used this view, is already
    // gone by now, so the call has only c left to remove.
    DeleteKategorieAutoItemsOfSicht(juni);
    EXPECT_EQ(GetKategorieAutoItemByID(c), nullptr);
    TKategorieAutoItem* kept = GetKategorieAutoItemByID(d);
    EXPECT_NE(kept, nullptr);
    if (kept)
        ReleaseEntity(kept);
}

} // namespace kategorieregelntest
