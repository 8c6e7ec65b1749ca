// The foreign-payment editor and the editor's dialog items: instruction
// codes that exclude one another over the four popups, the restricted
// payment types, a popup falling back to code 0; the payee's country from
// a valid BIC before a valid IBAN; payee completeness; the owner's city
// without its country prefix; country menus in table order and the non-EEA
// variant; the shrinking text against the platform's font metrics; the euro
// companion.
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EntryEditorTestSupport.h"
#include "UAuslandKontoeintragItemView.h"
#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKontoeintragDialogItems.h"
#include "UKontoeintragView.h"
#include "UMapPopup.h"
#include "../../model/accounts/CurrencyTestList.h"
#include "UEntityView.h"
#include "UKontoeintrag.h"
#include "UEntityClipboard.h"
#include "UMacApp.h"
#include "ui/Views.h"
#include "UNumbers.h"
#include "USammlerView.h"
#include "UToolboxUtilities.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "ui/Menus.h"

namespace foreignpaymenteditortest {

// The exclusions as the payment instructions define them: a chosen code
// and the codes it rules out in every popup.
const std::pair<int32_t, std::set<int32_t>> kExclusions[] = {
    {1, {11, 12}}, {2, {4, 11, 12}}, {4, {2, 11, 12}}, {6, {7}},      {7, {6}},
    {9, {10}},     {10, {9}},        {11, {1, 2, 4}},  {12, {1, 2, 4}},
};
// Looks up the row of the chosen code and stops there, since each code has at most one row. Codes
// without a row, such as 0, 3, 5, 8 and 91, exclude nothing. The table is symmetric: 1 lists 11
// and 11 lists 1. A new rule has to be entered in both rows, because the lookup reads one
// direction.
bool Excludes(int32_t chosen, int32_t code) {
    for (const auto& [c, codes] : kExclusions)
        if (c == chosen)
            return codes.count(code) != 0;
    return false;
}

// Code 0 has to stay first: the pair test takes everything after the first element as the real
// codes. 3, 5, 8 and 91 have no exclusion row, so they check that a code without rules is still
// ruled out in the other popups.
const std::vector<int32_t> kCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 91};

// All four popups offer the same codes, so a difference between their disabled sets can come only
// from what is chosen, not from what they contain.
std::array<std::vector<int32_t>, 4> AllCodes() { return {kCodes, kCodes, kCodes, kCodes}; }

// Runs 12 ordered pairs of popups with 13 x 13 codes each, 2028 plans in all. The expected state
// is worked out again from the exclusion table for each of the 14 codes in each popup.
TEST(InstructionCodes, EveryPairOverTheFourPopupsExcludesItsRules) {
    const std::vector<int32_t> chosenCodes(kCodes.begin() + 1, kCodes.end());
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            // One popup holds one code, so a pair needs two different popups.
            if (i == j)
                continue;
            // Both loops run over the full list, so the same code chosen in two popups is covered
            // as well.
            for (int32_t c : chosenCodes)
                for (int32_t d : chosenCodes) {
                    // Starts as four zeros, so the two popups outside the pair stand at code 0 and
                    // add no exclusions.
                    std::array<int32_t, 4> chosen{};
                    chosen[i] = c;
                    chosen[j] = d;
                    const InstructionPopupPlan plan = PlanInstructionPopups(chosen, AllCodes(), false);
                    for (std::size_t m = 0; m < 4; ++m)
                        for (int32_t k : kCodes) {
                            // A code is off where another popup has chosen it, or anywhere if a
                            // chosen code excludes it. With 1 in popup i and 6 in popup j, the
                            // codes 11, 12 and 7 are off in all four popups, 1 is off everywhere
                            // but in i, and 6 everywhere but in j. Code 0 must stay selectable, as
                            // it is the value a popup falls back to.
                            const bool expected = k != 0 && ((k == c && m != i) || (k == d && m != j) ||
                                                             Excludes(c, k) || Excludes(d, k));
                            // A failed ASSERT leaves the test at the first mismatch, so a single
                            // wrong rule is not reported thousands of times.
                            ASSERT_EQ(plan.disabled[m].count(k) != 0, expected)
                                << "popup " << i + 1 << " code " << c << ", popup " << j + 1 << " code " << d
                                << ": popup " << m + 1 << " code " << k;
                        }
                    // A popup loses its code when the other one shows the same code or one that
                    // excludes it: 1 against 11 falls back to 0, 1 against 6 stays. The last term
                    // is false for the present table, where no code lists itself.
                    const bool keepsC = !(c == d || Excludes(d, c) || Excludes(c, c));
                    // Checking popup i is enough, because the loops also reach the same pair with
                    // the popups and codes swapped.
                    EXPECT_EQ(plan.shown[i], keepsC ? c : 0);
                }
        }
}

// The expected codes are written out here instead of being read from the exclusion table, so a
// mistake in that table cannot hide a wrong plan.
TEST(InstructionCodes, CodeOneInTheFirstPopupAsTheInstructionsSay) {
    const InstructionPopupPlan plan = PlanInstructionPopups({1, 0, 0, 0}, AllCodes(), false);
    for (std::size_t m = 0; m < 4; ++m) {
        // 11 and 12 are off in the first popup too: an exclusion holds even where the excluding
        // code is shown.
        EXPECT_TRUE(plan.disabled[m].count(11) && plan.disabled[m].count(12)) << m;
        // The chosen code stays enabled in its own popup, otherwise that popup would show a
        // disabled code and fall back to 0.
        EXPECT_EQ(plan.disabled[m].count(1) != 0, m != 0) << m;
    }
    EXPECT_EQ(plan.shown, (std::array<int32_t, 4>{1, 0, 0, 0}));
}

TEST(InstructionCodes, RestrictedPaymentTypesLeaveOnly91) {
    // The range runs past both blocks, so their edges 19, 24, 29 and 34 are checked to be
    // unrestricted.
    for (int32_t type = 0; type <= 40; ++type) {
        const bool restricted = (type >= 20 && type <= 23) || (type >= 30 && type <= 33);
        EXPECT_EQ(IsRestrictedPaymentType(type), restricted) << type;
    }
    // The second popup already shows 91. The first and the fourth hold codes that the restriction
    // forbids, and the third is empty.
    const InstructionPopupPlan plan = PlanInstructionPopups({11, 91, 0, 6}, AllCodes(), true);
    // Index 1 is the second popup. 91 stays enabled there and is off in the other three because it
    // is already chosen; the remaining codes except 0 are off in all four.
    for (std::size_t m = 0; m < 4; ++m)
        for (int32_t k : kCodes)
            EXPECT_EQ(plan.disabled[m].count(k) != 0, k != 0 && (k != 91 || m != 1)) << m << ' ' << k;
    EXPECT_EQ(plan.shown, (std::array<int32_t, 4>{0, 91, 0, 0})) << "a popup showing a disabled code falls back to 0";
}

TEST(ForeignPayee, CountryFromAValidBicBeforeAValidIban) {
    struct Row {
        const char* bank;
        const char* account;
        const char* country;
    };
    // In the first two rows the BIC says FR and the IBAN says DE, and the BIC wins in its 11 and
    // its 8 character form. An empty bank, a numeric bank code and a BIC with a digit among its
    // first four characters all fall through to the IBAN. With neither usable the country is
    // empty.
    const Row rows[] = {
        {"BNPAFRPPXXX", "DE02120300000000202051", "FR"},
        {"BNPAFRPP", "DE02120300000000202051", "FR"},
        {"", "DE02120300000000202051", "DE"},
        {"12030000", "AT611904300234573201", "AT"},
        {"B1PAFRPP", "GB29NWBK60161331926819", "GB"},
        {"", "1234567", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CountryOfCounterparty(row.bank, row.account), row.country) << row.bank << ' ' << row.account;
}

TEST(ForeignPayee, CompleteWithNameCityAndCountry) {
    struct Row {
        const char* name;
        const char* address;
        bool complete;
    };
    // The address is one string whose parts are separated by carriage returns; city and country
    // are the third and fourth parts. The first part may be empty, as the first row shows, while a
    // missing country, city or name makes the payee incomplete.
    const Row rows[] = {
        {"Jean Dupont", "\r1 rue de la Paix\rParis\rFR", true},
        {"Jean Dupont", "c/o Martin\r1 rue de la Paix\rParis\r", false},
        {"Jean Dupont", "\r\r\rFR", false},
        {"", "\r\rParis\rFR", false},
        {"Jean Dupont", "", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PayeeAddressComplete(row.name, row.address), row.complete) << row.name << '|' << row.address;
}

TEST(ForeignPayee, TheOwnersCityWithoutItsCountryPrefix) {
    // The byte 9F is the u umlaut in Mac Roman. The hex escape ends before the r, which is no hex
    // digit; a following letter from a to f would be swallowed by it.
    EXPECT_EQ(CityWithoutCountryPrefix("CH-8001 Z\x9Frich"), "8001 Z\x9Frich");
    // The prefix is two capital letters and a hyphen. A single letter, as here, or small letters,
    // as in the next line, leave the text as it is.
    EXPECT_EQ(CityWithoutCountryPrefix("D-10115 Berlin"), "D-10115 Berlin");
    EXPECT_EQ(CityWithoutCountryPrefix("de-10115 Berlin"), "de-10115 Berlin");
    // Nothing follows the prefix, so the result is empty and not the prefix itself.
    EXPECT_EQ(CityWithoutCountryPrefix("AT-"), "");
    EXPECT_EQ(CityWithoutCountryPrefix("Berlin"), "Berlin");
}

TEST(CollectorEuroText, NoCompanionForEuroAndTheCompanionsIdentifier) {
    EXPECT_EQ(EuroCompanionText(kWaehrungEUR, 12345), "");
    // The companion's identifier differs from the amount field's in its first character only, b
    // becoming o, so the two views have to be named as such a pair.
    EXPECT_EQ(EuroCompanionID(ui::FourCC("bSDA")), ui::FourCC("oSDA"));
    EXPECT_EQ(EuroCompanionID(ui::FourCC("bSDN")), ui::FourCC("oSDN"));
}

// A country table of four rows: flags 3 and 5 as the kernel's table gives
// them for a SEPA country outside the EEA, one inside, and a non-SEPA one.
class FakeTable : public LaenderTabelle {
public:
    struct Row {
        std::string name, code;
        bool flag3, flag5;
    };
    // The order follows neither the names nor the codes alphabetically, so a menu that sorted its
    // rows would differ from the expected list.
    std::vector<Row> rows = {{"Deutschland", "DE", true, true},
                             {"Schweiz", "CH", true, false},
                             {"Vereinigte Staaten", "US", false, false},
                             {"Monaco", "MC", true, false}};
    int16_t Count() override { return static_cast<int16_t>(rows.size()); }
    // Indexes count from 1, like menu items, so row 1 is element 0. The caller has to stay within
    // 1 and Count(), as nothing is checked here.
    std::string Name(int16_t index) override { return rows[size_t(index - 1)].name; }
    std::string Code(int16_t index) override { return rows[size_t(index - 1)].code; }
    // Gives a form unlike the menu's: "Schweiz (CH)" here, "Schweiz CH" in the menu. The test of
    // the name field can therefore tell which of the two was used. An unknown name gives an empty
    // text.
    std::string TextByName(const std::string& name) override {
        for (const Row& row : rows)
            if (row.name == name)
                return row.name + " (" + row.code + ")";
        return {};
    }
    // The pointer leads into the rows and holds only while they are not changed. An unknown code
    // gives null, which both flag methods turn into false.
    const Row* Find(const std::string& code) {
        for (const Row& row : rows)
            if (row.code == code)
                return &row;
        return nullptr;
    }
    bool Flag3(const std::string& code) override { return Find(code) && Find(code)->flag3; }
    bool Flag5(const std::string& code) override { return Find(code) && Find(code)->flag5; }
};

// Puts a fake country table and a recording alert in place of the program's own for the length of
// one test, and gives the tests short ways to open a window, find its views and build menus.
class ForeignEditorOnScreen : public ToolkitViewTest {
protected:
    // A static function hides the base's one instead of overriding it, so the base has to be
    // called by name before the editor's units are started.
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        entryeditortest::StartEditorUnits();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        resources_.emplace();
        KontoeintragEditorDienste dienste;
        // The alert notes its number and answers 1 at once, so no test waits for a person. It
        // captures the fixture, so it must be taken out again before the fixture is gone.
        dienste.alert = [this](int16_t alertID, TView*) {
            alerts_.push_back(alertID);
            return int16_t(1);
        };
        // Both setters hand back what was installed before; TearDown needs these values to restore
        // it.
        savedDienste_ = SetKontoeintragEditorDienste(std::move(dienste));
        savedTable_ = SetLaenderTabelle(&table_);
    }
    // The free-standing button goes first. The base then tears down while the fake table, the
    // alert and the resources are still in place, and only after that are the earlier ones put
    // back.
    void TearDown() override {
        if (button_)
            button_->Free();
        ToolkitViewTest::TearDown();
        SetKontoeintragEditorDienste(std::move(savedDienste_));
        SetLaenderTabelle(savedTable_);
        resources_.reset();
    }
    // ASSERT and FAIL return from this function only, not from the test that called it, so the
    // test goes on after a failed opening. That is why the tests check the view they find before
    // they use it.
    void Open(int16_t resource) {
        try {
            ASSERT_NE(OpenWindow(resource), nullptr);
        } catch (const TMAException& failure) {
            FAIL() << "the window " << resource << ": " << failure.error << '/' << failure.message;
        }
        window_->Open();
    }
    // The parameter takes exactly four characters and the closing zero, so an identifier of the
    // wrong length does not compile. A view of another class gives null. The search runs in the
    // open window, so Open has to come first.
    template <class View>
    View* Find(const char (&id)[5]) {
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(id)));
    }
    // Fills a popup with items named 1 to count; the tests address them by position, not by text.
    // Each call takes a new menu number from 400 upwards.
    void GiveItems(const char (&id)[5], int16_t count) {
        ui::MenuRef menu = ui::NewMenu(static_cast<int16_t>(400 + menus_++), id);
        for (int16_t n = 1; n <= count; ++n)
            ui::AppendMenuItemText(menu, std::to_string(n));
        // The counter has already moved on, so 1 is taken off to name the same menu: for the first
        // one 400 + 1 - 1 = 400.
        Find<TPopup>(id)->SetPopupMenu(menu, static_cast<int16_t>(400 + menus_ - 1), 1, false);
    }
    // The button has no superview, so no window frees it; the fixture keeps it and frees it in
    // TearDown. It remembers one button, so a test that needs a second must free the first and
    // clear the member.
    TLaendercodeButton* NewCountryButton(TLaendercodeButton* button) {
        button->InitBevelButton(nullptr, VPoint{0, 0}, VPoint{20, 40}, kSizeFixed, kSizeFixed, "?", 0, 0, 0, 0);
        button->FillCountryMenu();
        button_ = button;
        return button;
    }
    std::vector<std::string> MenuTexts(TBevelButton* button) {
        std::vector<std::string> texts;
        ui::MenuRef menu = button->GetMenuHandle();
        // Menu items count from 1. A button without a menu gives an empty list.
        for (int16_t n = 1; menu && n <= ui::CountMenuItems(menu); ++n)
            texts.push_back(ui::GetMenuItemText(menu, n));
        return texts;
    }

    // Optional, so that the resources are created after the base's SetUp and released at a chosen
    // point in TearDown, not with the fixture object.
    std::optional<entryeditortest::EditorResources> resources_;
    KontoeintragEditorDienste savedDienste_;
    FakeTable table_;
    LaenderTabelle* savedTable_ = nullptr;
    TBevelButton* button_ = nullptr;
    std::vector<int16_t> alerts_;
    int menus_ = 0;
};

TEST_F(ForeignEditorOnScreen, ARestrictedPaymentTypeLeavesOnly91AndEmptiesThePayeeBank) {
    Open(30241);
    auto* editor = Find<TAuslandKontoeintragItemView>("DLOG");
    ASSERT_NE(editor, nullptr);
    GiveItems("PZHL", 40);
    GiveItems("PENT", 3);
    // Looping over plain pointers loses the array length that the helper's parameter needs, so the
    // cast restores it. It holds only for literals of exactly four characters.
    for (const char* id : {"PWS1", "PWS2", "PWS3", "PWS4"})
        GiveItems(*reinterpret_cast<const char(*)[5]>(id), 28);
    // The instruction maps pair a code with the zero-based index of its item.
    const auto itemOf = [](int16_t code) { return static_cast<int16_t>(LookupPMapSecond(code, 2320) + 1); };
    // The map gives an index from 0 and the popup counts from 1, hence the added 1 in the lambda.
    const int16_t item11 = itemOf(11);
    const int16_t item91 = itemOf(91);
    const int16_t item0 = itemOf(0);
    // A code that is no key ends up at item 1, as code 0 does. Without these two checks a missing
    // 11 or 91 would pass for the item of code 0 and the later checks would look at the wrong
    // item.
    ASSERT_GT(item11, 1);
    ASSERT_GT(item91, 1);
    EXPECT_EQ(item0, 1) << "code 0 is the first item, no key";
    // A forbidden code, an account and a bank name are set beforehand, so that the restricted type
    // has something to clear.
    Find<TPopup>("PWS1")->SetCurrentItem(item11, false);
    Find<TStaticText>("FKTO")->SetText("FR7630006000011234567890189", false);
    editor->fBankName = "BNP Paribas";
    // Item 21 selects a restricted type. The choice is made in code, and the event is then handed
    // to the editor directly.
    Find<TPopup>("PZHL")->SetCurrentItem(21, false);
    editor->DoEvent(Find<TPopup>("PZHL"), 11);
    EXPECT_EQ(Find<TPopup>("PWS1")->GetCurrentItem(), item0) << "back to the item of code 0";
    for (const char* id : {"PWS1", "PWS2", "PWS3", "PWS4"}) {
        auto* popup = Find<TPopup>(*reinterpret_cast<const char(*)[5]>(id));
        EXPECT_TRUE(popup->IsItemEnabled(item91)) << id;
        EXPECT_TRUE(popup->IsItemEnabled(item0)) << id;
        EXPECT_FALSE(popup->IsItemEnabled(item11)) << id;
        // Code 2 is excluded by nothing that is chosen here; it is off because of the payment type
        // alone.
        EXPECT_FALSE(popup->IsItemEnabled(itemOf(2))) << id;
    }
    std::string account;
    Find<TStaticText>("FKTO")->GetText(account);
    EXPECT_EQ(account, "");
    // The payee's bank fields are switched off as well as emptied, while the order field is on
    // only for the restricted type.
    EXPECT_FALSE(Find<TView>("FKTO")->IsViewEnabled());
    EXPECT_FALSE(Find<TView>("bBAD")->IsViewEnabled());
    EXPECT_TRUE(Find<TView>("POR1")->IsViewEnabled());
    EXPECT_EQ(editor->fBankName, "");
    // What a person sees: the editor with its disabled fields, kept among
    // the artefacts; the popup items' states are the menu's own (above).
    const QImage restricted = GrabToolkitWindow(window_);
    EXPECT_FALSE(restricted.isNull());
    SaveToolkitArtefact(restricted, "foreign-payment-editor-restricted.png");
    // An ordinary type again: everything enabled, the order fields empty
    // and off.
    Find<TPopup>("PZHL")->SetCurrentItem(11, false);
    editor->DoEvent(Find<TPopup>("PZHL"), 11);
    // The first popup has fallen back to 0, so nothing excludes 11 any more and it is free in the
    // second.
    EXPECT_TRUE(Find<TPopup>("PWS2")->IsItemEnabled(item11));
    EXPECT_TRUE(Find<TView>("FKTO")->IsViewEnabled());
    EXPECT_TRUE(Find<TView>("bBAD")->IsViewEnabled());
    EXPECT_FALSE(Find<TView>("POR1")->IsViewEnabled());
}

TEST_F(ForeignEditorOnScreen, CountryMenusListTheTableInOrderAndTheNonEEAVariantItsRows) {
    auto* all = NewCountryButton(new TLaendercodeButton());
    EXPECT_EQ(MenuTexts(all), (std::vector<std::string>{"Deutschland DE", "Schweiz CH", "Vereinigte Staaten US",
                                                        "Monaco MC"}));
    // The code is read from the end of the item's text; a text too short to hold two letters gives
    // an empty code.
    EXPECT_EQ(all->ExtractCode("Schweiz CH"), "CH");
    EXPECT_EQ(all->ExtractCode("C"), "");
    // The fixture remembers one button, so the first is freed here before the second takes its
    // place.
    button_->Free();
    button_ = nullptr;
    auto* outside = NewCountryButton(new TSepaNonEWRLaendercodeButton());
    std::vector<std::string> expected;
    // Of the four rows this leaves Schweiz and Monaco, in table order.
    for (const FakeTable::Row& row : table_.rows)
        if (row.flag3 && !row.flag5)
            expected.push_back(row.name + " " + row.code);
    EXPECT_EQ(MenuTexts(outside), expected);
}

TEST_F(ForeignEditorOnScreen, ChoosingACountryFillsTheCodeAndTheName) {
    Open(30241);
    auto* button = new TLaendercodeButton();
    // This button is placed inside the dialog, since it has to reach the two target fields there.
    // It is not stored in the fixture's member, so TearDown does not free it.
    button->InitBevelButton(Find<TView>("DLOG"), VPoint{0, 0}, VPoint{20, 40}, kSizeFixed, kSizeFixed, "?", 0, 0, 0,
                            0);
    button->FillCountryMenu();
    button->SetTargetItems(ui::FourCC("EZUS"), ui::FourCC("ESTR"));
    // Item 2 is the second table row, Schweiz. The event then carries the choice into the two
    // fields.
    button->SetMenuValue(2);
    button->DoEvent(button, 3);
    std::string code, name;
    Find<TStaticText>("EZUS")->GetText(code);
    Find<TStaticText>("ESTR")->GetText(name);
    EXPECT_EQ(code, "CH");
    EXPECT_EQ(name, "Schweiz (CH)");
}

TEST_F(ForeignEditorOnScreen, AnAutoSizeTextTakesTheLargestSizeThatFits) {
    auto* text = new TAutoSizeText();
    // A point gives the vertical value first, so the text is 20 high and 120 wide; 120 is the
    // limit the checks below compare with.
    text->InitStaticText(nullptr, VPoint{0, 0}, VPoint{20, 120}, kSizeFixed, kSizeFixed, -1, 0);
    TextStyle style;
    style.size = 12;
    text->SetTextStyle(style, false);
    // Measures one line in the test's own font at a given size, plain or condensed, independently
    // of the size the view has picked.
    auto widest = [&](const std::string& line, int16_t size, bool condensed) {
        TextStyle s = style;
        s.size = size;
        s.face = condensed ? cg::kFaceCondensed : 0;
        return GetTextWidth(line, false, s);
    };
    // Fits at once.
    text->SetText("Kurz", false);
    EXPECT_EQ(text->fTextStyle.size, 12);
    EXPECT_EQ(text->fTextStyle.face & cg::kFaceCondensed, 0);
    // A longer second line decides.
    const std::string lines = "Kurz\rEine deutlich l\x8Angere Zeile";
    // The carriage return separates the lines, and the byte 8A is the a umlaut in Mac Roman. The
    // first line would fit at 12, so a view measuring only that one would not shrink.
    text->SetText(lines, false);
    const int16_t size = text->fTextStyle.size;
    const bool condensed = (text->fTextStyle.face & cg::kFaceCondensed) != 0;
    EXPECT_LT(size, 12);
    EXPECT_LT(widest("Eine deutlich l\x8Angere Zeile", size, condensed), 120);
    // The attempt before it did not fit.
    const bool earlierFits = condensed ? widest("Eine deutlich l\x8Angere Zeile", size, false) < 120
                                       : widest("Eine deutlich l\x8Angere Zeile", int16_t(size + 1), true) < 120;
    // Each size is tried plain and then condensed before the next smaller one. A result of 10
    // condensed therefore follows 10 plain, and a result of 10 plain follows 11 condensed.
    EXPECT_FALSE(earlierFits);
    // Nothing fits: 5 condensed.
    text->SetText(std::string(200, 'W'), false);
    EXPECT_EQ(text->fTextStyle.size, 5);
    EXPECT_NE(text->fTextStyle.face & cg::kFaceCondensed, 0);
    // The view has no superview, so the test frees it. The checks before are all EXPECT, which do
    // not leave the test early.
    text->Free();
}

// The new balance of the reconciliation for an old balance typed in DEM:
// in DEM and in euros as python3's decimal computes it with the fixed rate
// 1.95583 (cents rounded half up).
// What python3 prints for the script (its standard output).
std::string RunPython(const std::string& script) {
    // The script stands between double quotes of the shell, so it must not hold double quotes,
    // dollar signs or backticks; the Python texts use single quotes for this reason.
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    // A longer line arrives in pieces of up to 255 characters, which are simply joined. The exit
    // status is not looked at: a script that fails before printing gives an empty text.
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// Cents in DEM as euros by the fixed rate, rounded half up, in the German
// amount format.
const char* kPythonEuro =
    "from decimal import Decimal as D, ROUND_HALF_UP\n"
    "def euro(c):\n"
    "    return (D(c) / D('1.95583')).quantize(D(1), ROUND_HALF_UP)\n"
    "def fmt(c):\n"
    "    s = '{:,.2f}'.format(abs(c) / D(100)).replace(',', 'X').replace('.', ',').replace('X', '.')\n"
    "    return ('-' if c < 0 else '') + s\n";

std::string PythonNewBalances(long long typed, long long saldoDM, long long betragDM, long long saldoEUR,
                              long long betragEUR) {
    // Only the typed balance is converted; the stored euro amounts are used as they are. For
    // 123456 the rate gives 63122.05, rounded 63122, so the euros are 63122 - 51129 + (66468 -
    // 51129) = 27332, and the marks 123456 - 100000 + 30000 = 53456. The output is "53456 (EUR
    // 273,32)", without a line end so that it compares directly.
    return RunPython(std::string(kPythonEuro) + "typed, sdm, bdm, seur, beur = " + std::to_string(typed) + ", " +
                     std::to_string(saldoDM) + ", " + std::to_string(betragDM) + ", " + std::to_string(saldoEUR) +
                     ", " + std::to_string(betragEUR) +
                     "\n"
                     "print(typed - sdm + (bdm - sdm), '(EUR ' + fmt(euro(typed) - seur + (beur - seur)) + ')', end='')\n");
}

TEST_F(ForeignEditorOnScreen, AnOldBalanceInDEMGivesTheNewOneInDEMAndInEuros) {
    entryeditortest::UsedEntitiesForTest entities;
    Open(30242);
    std::optional<accounttest::CurrencyList> currencies;
    currencies.emplace();
    auto* dialog = Find<TEntityView>("DLOG");
    ASSERT_NE(dialog, nullptr);
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 22);
    // All amounts are in cents. The euro values are the mark values at the fixed rate: 100000
    // gives 51129 and 130000 gives 66468.
    entry->fSaldoDM = 100000;
    entry->fBetragDM = 130000;
    entry->fSaldoEUR = 51129;
    entry->fBetragEUR = 66468;
    dialog->fEntity = entry;
    auto* old = Find<TAltSaldoNumberText>("bSDA");
    ASSERT_NE(old, nullptr);
    old->SetText("1.234,56", false);
    // The new balance and its euro text are read straight after this check of the typed text, with
    // no event sent in between.
    EXPECT_EQ(old->ValidateText("1.234,56", nullptr), 0);
    WaehrungCode currency = 0;
    const double newDM = Find<TBetragNumberText>("bSDN")->GetValue(currency);
    std::string euro;
    Find<TStaticText>("oSDN")->GetText(euro);
    // The dialog only borrows the entry, so its pointer is cleared before the entry is released.
    dialog->fEntity = nullptr;
    entry->Release();
    currencies.reset();
    const std::string expected = PythonNewBalances(123456, 100000, 130000, 51129, 66468);
    // Stops here if the script printed nothing, so that a missing interpreter does not look like a
    // wrong balance.
    ASSERT_FALSE(expected.empty()) << "python3 gave nothing";
    EXPECT_EQ(currency, kWaehrungDEM);
    EXPECT_EQ(std::to_string(static_cast<long long>(newDM)) + " " + euro, expected);
}

TEST_F(ForeignEditorOnScreen, TheCollectorsEuroTextFollowsItsOldBalance) {
    entryeditortest::UsedEntitiesForTest entities;
    Open(30243);
    std::optional<accounttest::CurrencyList> currencies;
    currencies.emplace();
    auto* collector = Find<TSammlerView>("DLOG");
    ASSERT_NE(collector, nullptr);
    auto* old = Find<TBetragNumberText>("bSDA");
    old->SetValue(kWaehrungDEM, false, 123456);
    // Setting the value is followed by an event, on which the collector brings the companion up to
    // date; 1.234,56 in marks gives "(EUR 631,22)".
    collector->DoEvent(old, 27);
    std::string euro;
    Find<TStaticText>("oSDA")->GetText(euro);
    // The euro text in brackets is drawn beside the old balance.
    const QImage grab = GrabToolkitWindow(window_);
    SaveToolkitArtefact(grab, "collector-editor-euro-text.png");
    const QImage companion = GrabbedViewPart(grab, Find<TView>("oSDA"));
    std::set<QRgb> colours;
    for (int y = 0; y < companion.height(); ++y)
        for (int x = 0; x < companion.width(); ++x)
            colours.insert(companion.pixel(x, y));
    // A plain background with one flat text colour would give two colours; smoothed letter edges
    // add more.
    EXPECT_GT(colours.size(), 2u) << "the companion shows text";
    // In euros no companion.
    old->SetValue(kWaehrungEUR, false, 123456);
    // The same amount is now in euros, and the event has to clear the text left from the marks.
    collector->DoEvent(old, 27);
    std::string none;
    Find<TStaticText>("oSDA")->GetText(none);
    currencies.reset();
    EXPECT_EQ(euro, RunPython(std::string(kPythonEuro) + "print('(EUR ' + fmt(euro(123456)) + ')', end='')\n"));
    EXPECT_EQ(none, "");
}

// The framed box: its outline from the left edge 12 points below the top
// round a title tab 5 + title + 14 points wide, and a stroke of black at
// alpha 0.3 one device pixel wide on the edge of a white fill, at device
// pixel ratios 1 and 2.
TEST_F(ForeignEditorOnScreen, TheFramedBoxDrawsItsOutlineWithTheTitleTab) {
    const cg::Rect rect{{0, 0}, {200, 100}};
    // With a line width of 1 the points lie half a point inside the rectangle. The tab ends at 0.5
    // + 5 + 40 + 14 = 59.5, and its sides slant over 3 points, from 5.5 to 8.5 and from 56.5 to
    // 59.5.
    const std::vector<cg::Point> outline = TransferBoxOutline(rect, 40, 1);
    const std::vector<std::pair<float, float>> expected = {{0.5f, 12.5f}, {5.5f, 12.5f},  {8.5f, 0.5f},
                                                           {56.5f, 0.5f}, {59.5f, 12.5f}, {199.5f, 12.5f},
                                                           {199.5f, 99.5f}, {0.5f, 99.5f}};
    // The loop reads the expected list by the outline's index, so a longer outline must stop the
    // test here.
    ASSERT_EQ(outline.size(), expected.size());
    for (std::size_t n = 0; n < outline.size(); ++n) {
        EXPECT_FLOAT_EQ(outline[n].x, expected[n].first) << n;
        EXPECT_FLOAT_EQ(outline[n].y, expected[n].second) << n;
    }
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto* box = new TTransferEditBox();
        box->InitStaticText(nullptr, VPoint{0, 0}, VPoint{100, 200}, kSizeFixed, kSizeFixed, -1, 0);
        box->fFill = cg::Color{1, 1, 1, 1};
        box->fStroke = cg::Color{0, 0, 0, 0.3f};
        box->SetText("", false);
        // The size is given in points. Width and Height count device pixels, so at ratio 2 the
        // bitmap is 400 by 200, and positions in points are multiplied by the scale below.
        cg::Bitmap bitmap(200, 100, scale);
        {
            // As the view draws itself: the line width is the context's.
            cg::Context context(bitmap);
            box->Draw(&context, nullptr);
        }
        box->Free();
        const int last = bitmap.Width() - 1;
        // The edge pixel holds the stroke's inner half over the fill and
        // its outer half over nothing: alpha 0.5 + 0.5 x 0.3.
        auto alpha = [](uint32_t pixel) { return static_cast<int>(pixel >> 24); };
        // 0.5 + 0.5 x 0.3 = 0.65, times 255 is about 166; the tolerance of 3 leaves room for
        // rounding. Both heights lie well below the title tab.
        for (int y : {bitmap.Height() / 2, bitmap.Height() * 3 / 4})
            EXPECT_NEAR(alpha(bitmap.PixelAt(last, y)), 166, 3) << y;
        EXPECT_NEAR(alpha(bitmap.PixelAt(bitmap.Width() / 2, bitmap.Height() - 1)), 166, 3);
        // With an empty title the tab's top runs from 8.5 to 16.5 points, so 12 points hits it at
        // both scales.
        EXPECT_NEAR(alpha(bitmap.PixelAt(static_cast<int>(12 * scale), 0)), 166, 3) << "the top of the tab of an empty title";
        // Inside: the white fill; beside the tab above the line: nothing.
        EXPECT_EQ(bitmap.PixelAt(bitmap.Width() / 2, bitmap.Height() / 2), 0xFFFFFFFFu);
        // 120 points across is far right of the tab and 4 points down is above the line at 12, so
        // nothing may be drawn there.
        EXPECT_EQ(bitmap.PixelAt(static_cast<int>(120 * scale), static_cast<int>(4 * scale)) >> 24, 0u);
        // One device pixel wide: the pixel inside the right edge is fill.
        EXPECT_EQ(bitmap.PixelAt(last - 1, bitmap.Height() / 2), 0xFFFFFFFFu);
    }
}

// An own account dragged onto the own-account field: one reference of
// this program's drag, never one that came from elsewhere.
TEST(OwnAccountDrop, OneReferenceOfThisProgramsDragOnly) {
    // Builds the bytes of one dragged reference, a type code and an identifier, in the record's
    // own memory layout.
    auto reference = [](uint32_t typeCode, int32_t id) {
        EntityReferenceRecord record{typeCode, id};
        return std::string(reinterpret_cast<const char*>(&record), sizeof record);
    };
    const std::string flavor = FlavorToMimeType(kEntityReferenceFlavor);
    // Any view of ours stands for the drag's source.
    int anyView = 0;
    // The address serves only as a source that is not null; there is no view behind it to be used.
    auto* source = reinterpret_cast<ui::HIViewRef>(&anyView);
    auto drag = [&](std::vector<std::pair<std::string, std::string>> flavors, ui::HIViewRef from) {
        ui::DragData data;
        data.flavors = std::move(flavors);
        data.sourceView = from;
        return data;
    };
    ui::DragData one = drag({{flavor, reference(0x454B4F4E, 12)}}, source);
    // Differs from the accepted drag only in its missing source, so a refusal can have no other
    // cause.
    ui::DragData fromElsewhere = drag({{flavor, reference(0x454B4F4E, 12)}}, nullptr);
    ui::DragData two = drag({{flavor, reference(0x454B4F4E, 12)}, {flavor, reference(0x454B4F4E, 13)}}, source);
    // Only the type code differs, so the identifier 12 alone is not enough.
    ui::DragData other = drag({{flavor, reference(0x464B4F4E, 12)}}, source);
    ui::DragData text = drag({{FlavorToMimeType(kTextFlavor), "12"}}, source);
    // The identifier is returned on success, and 0 stands for each kind of refusal.
    EXPECT_EQ(DraggedEigenkontoID(&one), 12);
    EXPECT_EQ(DraggedEigenkontoID(&fromElsewhere), 0) << "a reference from another program is refused";
    EXPECT_EQ(DraggedEigenkontoID(&two), 0) << "two accounts are refused";
    EXPECT_EQ(DraggedEigenkontoID(&other), 0) << "a counter-party account is no own account";
    EXPECT_EQ(DraggedEigenkontoID(&text), 0);
}

} // namespace foreignpaymenteditortest
