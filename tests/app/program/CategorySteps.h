// The categories of the journeys: categories made in the categories'
// window, each with a rule through the rule list's "Neue Regel mit Text …",
// the expected rent kept by hand before the bank books it, the rules
// applied once more in every book, and the rent split in its editor's
// split list; and, for the parent, the categories every booking should
// have, computed by python3 from what the bank sent.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BankAccessSetUp.h"
#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UKategorieEditText.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UMCTextListView.h"
#include "UPopup.h"

namespace programuser {

constexpr int16_t kRulesMenu = 44;
constexpr int16_t kNewRuleWithTextItem = 5;
constexpr int16_t kOpenCategoryItem = 2;
constexpr int16_t kApplyRulesItem = 12; // "Kategorieregeln anwenden" of the entries menu
constexpr int16_t kCategoryWindowItem = 11; // the database menu's categories
constexpr int16_t kSplitMenu = 43;          // the split list's menu in the entry editor
constexpr int16_t kNewSplitItem = 1;
constexpr int16_t kOpenSplitItem = 2;
constexpr int16_t kCategoriesTab = 3;       // the entry editor's tab with the split list

// Each category with the text its rule looks for in purpose and name.
struct CategoryRule {
    const char* category;
    const char* text;
};
constexpr CategoryRule kRules[] = {{"Wohnen", "Miete"}, {"Ertrag", "Zinsen"}, {"Gehalt", "Lohn"}};
// The category without a rule that the split of the rent gives the rest
// of its amount, and the part that stays with the rule's category.
constexpr const char* kSplitCategory = "Nebenkosten";
constexpr const char* kSplitKept = "100,00";
// The entry the user keeps by hand before the bank books it: the rent
// expected on the camt account, which the review window reconciles with
// the bank's credit.
constexpr const char* kManualName = "Hans Gruber";
constexpr const char* kManualAmount = "123,45";
constexpr const char* kManualPurpose = "Miete erwartet";

// The dialog of a new rule with text: the text typed, "Anlegen" pressed by
// the answerer as the default item.
inline void TypeRuleText(TDialogView* dialog, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("TEXT"))))
        field->SetText(text, false);
}

// The category made in the categories' window, opened again from its row,
// and a rule with the text made in the editor's rule list.
// A new category's editor from the categories' window ("Neue Kategorie"),
// the name typed in; null when none opens.
inline TWindow* NewCategoryEditor(TZentavoApplication& application, TWindow* categories, const char* name)
{
    categories->Select(false);
    Settle();
    Click(Item(categories, "LIST"));
    EXPECT_TRUE(ChooseMenu(application, kCategoriesMenu, 1)) << "Neue Kategorie is not offered";
    TWindow* editor = FrontWindow();
    if (editor == categories)
        return nullptr;
    TypeInto(editor, Item(editor, "TEXT"), name);
    return editor;
}

inline void MakeCategoryWithRule(TZentavoApplication& application, TWindow* categories, const CategoryRule& rule)
{
    TWindow* editor = NewCategoryEditor(application, categories, rule.category);
    ASSERT_NE(editor, nullptr) << "no category editor opens";
    const std::string title = TitleOf(editor);
    // The editor with the category's rule list ('LIST'): without it no
    // rule can be made here.
    ASSERT_NE(Item(editor, "LIST"), nullptr) << title << " shows no rule list";
    Click(Item(editor, "LIST"));
    const std::string text = rule.text;
    DialogInput() = [text](TWindow*, TDialogView* dialog) { TypeRuleText(dialog, text); };
    EXPECT_TRUE(ChooseMenu(application, kRulesMenu, kNewRuleWithTextItem)) << "Neue Regel mit Text is not offered";
    DialogInput() = nullptr;
    // A rule's view may have opened its editor for the criteria: it is
    // closed as it stands.
    while (FrontWindow() != editor && FrontWindow() != nullptr && FrontWindow() != categories) {
        const std::string other = TitleOf(FrontWindow());
        std::fprintf(stderr, "closing %s\n", other.c_str());
        if (!ChooseMenu(application, kFileMenu, kCloseItem) || Shows(other))
            break;
    }
    // The list shows a new rule once the program idled.
    for (int round = 0; round < 50 && RowsOf(editor).empty(); ++round) {
        Settle();
        ::usleep(20000);
    }
    std::fprintf(stderr, "rules of %s: %s\n", rule.category, Joined(RowsOf(editor)).c_str());
    EXPECT_EQ(RowsOf(editor).size(), 1u) << Joined(RowsOf(editor)) << Joined(ShownAlerts());
    // The rule's saved view is named for the category as the editor shows
    // it, before the new category is saved.
    for (const std::string& row : RowsOf(editor))
        EXPECT_NE(row.find(std::string("(") + rule.category + ")"), std::string::npos) << row;
    SaveEditor(editor, title);
}

inline void PrintCategories(TWindow* book, const std::string& number, const char* when);

inline std::string GetText(TView* view)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(view))
        field->GetText(text);
    return text;
}

// A category without rule, made in the categories' window.
inline void MakeCategory(TZentavoApplication& application, TWindow* categories, const char* name)
{
    TWindow* editor = NewCategoryEditor(application, categories, name);
    ASSERT_NE(editor, nullptr) << "no category editor opens";
    SaveEditor(editor, TitleOf(editor));
}

// The item of the accounts menu that opens the book of the own account
// with this number or name, as the user finds it by its text (0 when
// there is none).
inline int16_t AccountItem(TZentavoApplication& application, const BankAccount& account)
{
    InvalidateMenus();
    application.SetupMenusIfNeeded();
    ui::MenuRef menu = GetMenuByID(kAccountsMenu);
    for (int16_t item = 1; menu != nullptr && item <= ui::CountMenuItems(menu); ++item) {
        const std::string text = ui::GetMenuItemText(menu, item);
        std::fprintf(stderr, "accounts menu item %d: %s\n", item, text.c_str());
        if (text.find(account.number) != std::string::npos || text.find(account.product) != std::string::npos)
            return item;
    }
    return 0;
}

// The row of the list whose entry has the amount in cents (0 when none).
inline int16_t RowOfAmount(TWindow* window, const char (&code)[5], long long cents)
{
    auto* grid = dynamic_cast<TEntityTextGridView*>(Item(window, code));
    if (grid == nullptr || grid->fEntityList == nullptr)
        return 0;
    for (int32_t item = 1; item <= grid->fEntityList->GetSize(); ++item) {
        auto* entry = dynamic_cast<TKontoeintrag*>(grid->fEntityList->GetEntity(item, 0));
        if (entry == nullptr)
            continue;
        const bool same = entry->GetKind() != kArtSaldo && std::llround(entry->GetBetragSigned(kWaehrungEUR)) == cents;
        ReleaseEntity(entry);
        if (same)
            return static_cast<int16_t>(item);
    }
    return 0;
}

constexpr long long kManualCents = 12345;
// "monatlich" of the repeat's period pop-up, and how many times.
constexpr int16_t kMonthlyItem = 1;
constexpr const char* kMonthlyTimes = "12";


// The expected credit entered by hand in the camt account's book before
// the retrieval: a new turnover with the bank's name and amount, on the
// day it is due when one is given (else on the day the editor proposes);
// a monthly one repeats on its editor's dates tab for a year.
inline void EnterExpectedCredit(TZentavoApplication& application, const std::string& due = "", bool monthly = false)
{
    const int16_t item = AccountItem(application, kAccounts[0]);
    ASSERT_NE(item, 0) << "no account " << kAccounts[0].number << " in the accounts menu";
    ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item));
    TWindow* book = FrontWindow();
    const std::string bookTitle = TitleOf(book);
    ASSERT_EQ(bookTitle.rfind("Kontobuch", 0), 0u) << Joined(ShownTitles());
    Click(Item(book, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTurnoverItem)) << "Neuer Umsatz is not offered";
    TWindow* entry = FrontWindow();
    ASSERT_NE(entry, book);
    const std::string entryTitle = TitleOf(entry);
    TypeInto(entry, Item(entry, "FNAM"), kManualName);
    TypeInto(entry, Item(entry, "DMBT"), kManualAmount);
    TypeInto(entry, Item(entry, "VZCK"), kManualPurpose);
    if (!due.empty())
        TypeInto(entry, Item(entry, "DPAF"), due);
    if (monthly) {
        auto* repeat = dynamic_cast<TCheckBox*>(Item(entry, "MRFH"));
        ASSERT_NE(repeat, nullptr) << entryTitle << " has no repeat box";
        Click(repeat);
        ASSERT_TRUE(repeat->IsChecked()) << "the repeat box does not tick";
        ASSERT_TRUE(ChoosePopupItem(entry, "MINT", kMonthlyItem));
        TypeInto(entry, Item(entry, "MANY"), kMonthlyTimes);
    }
    // The new entry's own account is the book's.
    std::fprintf(stderr, "manual entry's own account: %s\n", GetText(Item(entry, "EKTO")).c_str());
    SaveEditor(entry, entryTitle);
    for (const std::string& row : RowsOf(book))
        std::fprintf(stderr, "manual %s row: %s\n", kAccounts[0].number, row.c_str());
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem) && !Shows(bookTitle)) << bookTitle;
}

// The retrieval reconciles the bank's credit with the hand-kept entry of
// the same amount: the camt account's review window does not offer the
// credit as a new entry, and the entry of the book takes the bank's data
// (checked in the books).
inline void CheckReconciledCredit()
{
    TWindow* review = nullptr;
    for (TWindow* window : ShownWindows())
        if (TitleOf(window).rfind(std::string(kReviewTitle) + kAccounts[0].number, 0) == 0)
            review = window;
    ASSERT_NE(review, nullptr) << Joined(ShownTitles());
    EXPECT_EQ(RowOfAmount(review, "LIS2", kManualCents), 0)
        << "the bank's credit is offered as a new entry beside the hand-kept one: " << Joined(RowsOf(review, "LIS2"));
}

// The rent in the camt account's book split: its editor opened from the
// book, the split list on the categories' tab, the rule's split given
// part of the amount and a new split of the rest (the split editor's
// "Rest") in a category of its own.
inline void SplitTheRent(TZentavoApplication& application, const std::string& amount)
{
    const int16_t item = AccountItem(application, kAccounts[0]);
    ASSERT_NE(item, 0);
    ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item));
    TWindow* book = FrontWindow();
    const std::string bookTitle = TitleOf(book);
    auto* rows = dynamic_cast<TGridView*>(Item(book, "LIST"));
    ASSERT_NE(rows, nullptr);
    const int16_t row = RowWith(book, "LIST", amount);
    ASSERT_NE(row, 0) << amount << " is not in " << Joined(RowsOf(book));
    ClickRow(rows, row);
    ASSERT_TRUE(ChooseMenu(application, kEntriesMenu, kOpenEntryItem)) << "Eintrag öffnen is not offered";
    TWindow* editor = FrontWindow();
    ASSERT_NE(editor, book);
    const std::string editorTitle = TitleOf(editor);
    // A booked entry opens locked against changes by mistake: the user
    // unlocks it first.
    if (auto* lock = dynamic_cast<TCheckBox*>(Item(editor, "LOCK")); lock != nullptr && lock->IsChecked()) {
        std::fprintf(stderr, "the entry opens locked; unlocked\n");
        Click(lock);
    }
    ASSERT_TRUE(ChoosePopupItem(editor, "PZEG", kCategoriesTab)) << editorTitle << " has no tabs";
    auto* splits = dynamic_cast<TMultiColumnTextListView*>(Item(editor, "LIST"));
    ASSERT_NE(splits, nullptr) << editorTitle << " shows no split list";
    ASSERT_TRUE(splits->IsShown()) << "the split list is not on the categories' tab";
    std::fprintf(stderr, "splits before: %s\n", Joined(RowsOf(editor)).c_str());
    ASSERT_EQ(RowsOf(editor).size(), 1u) << "the rule's split";

    // The rule's split keeps part of the amount.
    ClickRow(splits, 1);
    // Offscreen a synthetic click does not always select a row; the row is
    // then selected as the click selects it, and the output says so.
    if (splits->FirstSelectedRow() == 0) {
        std::fprintf(stderr, "the click selected no split; the row is selected as a click does\n");
        splits->SelectRow(1, false, true, true);
        Settle();
    }
    std::fprintf(stderr, "split list: row %d selected, menu %s, target %s\n", static_cast<int>(splits->FirstSelectedRow()),
                 GetMenuByID(kSplitMenu) != nullptr ? "there" : "missing", gTarget == splits ? "the list" : "another");
    EXPECT_TRUE(ChooseMenu(application, kSplitMenu, kOpenSplitItem)) << "Aufteilung öffnen is not offered";
    TWindow* split = FrontWindow();
    ASSERT_NE(split, editor) << "no split editor opens";
    std::string splitTitle = TitleOf(split);
    TypeInto(split, Item(split, "BETR"), kSplitKept);
    SaveEditor(split, splitTitle);
    // A new split takes the rest in the category without rule.
    Click(splits);
    EXPECT_TRUE(ChooseMenu(application, kSplitMenu, kNewSplitItem)) << "Neue Aufteilung is not offered";
    split = FrontWindow();
    ASSERT_NE(split, editor) << "no split editor opens";
    splitTitle = TitleOf(split);
    auto* category = dynamic_cast<TKategorieEditText*>(Item(split, "KATE"));
    ASSERT_NE(category, nullptr);
    TypeKeys(split, category, kSplitCategory);
    if (category->GetKategorieID() == 0) {
        std::fprintf(stderr, "typed \"%s\", the category field did not take it\n", kSplitCategory);
        category->SetText(kSplitCategory, true);
        (void)category->DoIdle();
    }
    Click(Item(split, "REST"));
    SaveEditor(split, splitTitle);
    std::fprintf(stderr, "splits after: %s\n", Joined(RowsOf(editor)).c_str());
    EXPECT_EQ(RowsOf(editor).size(), 2u) << Joined(RowsOf(editor)) << Joined(ShownAlerts());
    SaveEditor(editor, editorTitle);
    PrintCategories(book, kAccounts[0].number, "split");
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem) && !Shows(bookTitle)) << bookTitle;
}

// Each entry of the account book with its categories, as the model holds
// them after the rules ran: "category <account> <row> => <categories>".
inline void PrintCategories(TWindow* book, const std::string& number, const char* when)
{
    auto* grid = dynamic_cast<TEntityTextGridView*>(Item(book, "LIST"));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->fEntityList, nullptr);
    const std::vector<std::string> rows = RowsOf(book);
    for (int32_t item = 1; item <= grid->fEntityList->GetSize(); ++item) {
        auto* entry = dynamic_cast<TKontoeintrag*>(grid->fEntityList->GetEntity(item, 0));
        if (entry == nullptr)
            continue;
        std::string categories;
        entry->GetKategorieText(1, categories);
        ReleaseEntity(entry);
        // The splits are joined by a lozenge (Mac Roman 0xD7) in the
        // program's text; '#' here.
        std::replace(categories.begin(), categories.end(), '\xD7', '#');
        const std::string row = item <= static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(item - 1)] : "";
        std::fprintf(stderr, "category %s %s %s => %s\n", when, number.c_str(), row.c_str(), categories.c_str());
    }
}

// The categories with their rules, and the split's category without one,
// made in the categories' window of the database menu, which is closed
// afterwards.
inline void MakeCategoriesWithRules(TZentavoApplication& application)
{
    ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kCategoryWindowItem));
    TWindow* categories = FrontWindow();
    ASSERT_NE(categories, nullptr);
    const std::string categoriesTitle = TitleOf(categories);
    for (const CategoryRule& rule : kRules)
        ASSERT_NO_FATAL_FAILURE(MakeCategoryWithRule(application, categories, rule));
    ASSERT_NO_FATAL_FAILURE(MakeCategory(application, categories, kSplitCategory));
    std::fprintf(stderr, "categories: %s\n", Joined(RowsOf(categories)).c_str());
    categories->Select(false);
    Settle();
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem) && !Shows(categoriesTitle));
}

// Every own account's book opened from the accounts menu and its entries'
// categories written out as "category <when> ..." lines; with
// `applyRules` after "Kategorieregeln anwenden" on all its rows.
inline void CategoriesOfEveryBook(TZentavoApplication& application, const char* when, bool applyRules = false)
{
    ASSERT_NE(gKontoMessenger, nullptr);
    for (int16_t item = 1; item <= gKontoMessenger->OwnAccountCount(); ++item) {
        TEigenkonto* account = gKontoMessenger->OwnAccountAt(item, false);
        ASSERT_NE(account, nullptr);
        const std::string number = account->GetKontonummer(1);
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item)) << "no account book " << item;
        TWindow* book = FrontWindow();
        const std::string title = TitleOf(book);
        ASSERT_EQ(title.rfind("Kontobuch", 0), 0u) << Joined(ShownTitles());
        if (applyRules) {
            Click(Item(book, "LIST"));
            EXPECT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem)) << "Alles auswählen is not offered";
            EXPECT_TRUE(ChooseMenu(application, kEntriesMenu, kApplyRulesItem))
                << "Kategorieregeln anwenden is not offered";
        }
        PrintCategories(book, number, when);
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << title << " does not close";
    }
}

// The rent as the bank booked it, in the book's form.
inline std::string RentAsBooked() { return BookAmount(std::llround(std::atof(kCamtAmount) * 100)); }


// What the bank sent, read apart from the program, and the categories the
// rules give each booking: a rule's category when its text is in the
// booking's purpose or counter-party name. One line per booking: account
// number, the amount as the book shows it, the categories joined by '#'.
constexpr const char* kExpectedCategories = R"PY(
import json, re, sys, xml.etree.ElementTree as ET
camt, mt940, rules = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
split, kept = sys.argv[4], round(float(sys.argv[5].replace(',', '.')) * 100)
def shown(cents):
    whole, rest = divmod(abs(cents), 100)
    return '{:,}'.format(whole).replace(',', '.') + ',%02d' % rest + ('-' if cents < 0 else '+')
def categories(texts):
    return '#'.join(c for c, t in rules if any(t.lower() in x.lower() for x in texts)) or '-'
root = ET.parse(camt).getroot()
ns = root.tag[:root.tag.index('}') + 1]
for rpt in root.iter(ns + 'Rpt'):
    number = rpt.find(ns + 'Acct').find(ns + 'Id').findtext(ns + 'IBAN')[-10:].lstrip('0')
    for n in rpt.findall(ns + 'Ntry'):
        cents = round(float(n.findtext(ns + 'Amt')) * 100) * (-1 if n.findtext(ns + 'CdtDbtInd') == 'DBIT' else 1)
        texts = [e.text or '' for e in n.iter() if e.tag in (ns + 'Ustrd', ns + 'Nm')]
        print(number, shown(cents), categories(texts))
        # The rent split by the user: the rule's category keeps the part
        # named, the split category takes the rest.
        first = categories(texts).split('#')[0]
        if first == rules[0][0]:
            print('split', number, shown(cents), first + ':' + shown(kept)[:-1] + '#' + split + ':' +
                  shown(cents - kept)[:-1])
text = open(mt940, encoding='latin-1').read()
number = re.search(r':25:\d+/(\d+)', text).group(1)
for line, info in re.findall(r':61:(\S+)\r?\n:86:([^\r\n]*)', text):
    mark, amount = re.match(r'\d{6}\d{0,4}R?([CD])[A-Z]?([0-9,]+)', line).groups()
    cents = round(float(amount.replace(',', '.')) * 100) * (-1 if mark == 'D' else 1)
    fields = dict((f[:2], f[2:]) for f in info.split('?')[1:])
    texts = [v for k, v in fields.items() if k.startswith('2') or k in ('32', '33')]
    print(number, shown(cents), categories(texts))
)PY";

// The categories of "name: amount" parts joined by '#', names only.
inline std::string CategoryNames(const std::string& text)
{
    std::string names;
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, '#');)
        names += (names.empty() ? "" : "#") + part.substr(0, part.find(':'));
    return names.empty() ? "-" : names;
}

// "name: amount" parts joined by '#' as "name:amount" with the amount's
// digits and comma only (no currency, no sign), in the order shown.
inline std::string SplitParts(const std::string& text)
{
    std::string parts;
    std::istringstream each(text);
    for (std::string part; std::getline(each, part, '#');) {
        const size_t colon = part.find(':');
        std::string amount;
        for (char c : part.substr(colon == std::string::npos ? part.size() : colon + 1))
            if ((c >= '0' && c <= '9') || c == ',' || c == '.')
                amount += c;
        parts += (parts.empty() ? "" : "#") + part.substr(0, colon) + ":" + amount;
    }
    return parts;
}

// The categories the take-over gave the fetched bookings ("category
// adopted" lines of the output), those after the rules ran once more
// ("applied") and the split rent's parts ("split") against a python3
// reading of the bank's statements, which it writes into `folder`; the
// hand-kept rent is one entry with the bank's purpose.
inline void CheckCategoriesOfTheBookings(const std::string& output, const std::string& folder)
{
    const BankStatementFiles statements = WriteBankStatements(folder);
    const std::string& camt = statements.camt;
    const std::string& mt940 = statements.mt940;
    const std::string expectation = folder + "/expected_categories.py";
    std::ofstream(expectation) << kExpectedCategories;
    std::string rules = "[";
    for (const CategoryRule& rule : kRules)
        rules += std::string(rules.size() > 1 ? "," : "") + "[\"" + rule.category + "\",\"" + rule.text + "\"]";
    rules += "]";
    std::istringstream expected(OutputOf("/usr/bin/python3 '" + expectation + "' '" + camt + "' '" + mt940 + "' '" +
                                         rules + "' '" + kSplitCategory + "' '" + kSplitKept + "'"));
    int bookings = 0;
    int splits = 0;
    for (std::string line; std::getline(expected, line);) {
        std::istringstream fields(line);
        std::string number, amount, names;
        fields >> number >> amount >> names;
        if (number == "split") {
            // The split entry: its categories with their amounts, once.
            std::string parts;
            fields >> parts;
            ++splits;
            SCOPED_TRACE(line);
            std::vector<std::string> found;
            for (const std::string& shown : LinesAfter(output, "category split " + amount + " "))
                if (shown.find(" " + names + " ") != std::string::npos)
                    found.push_back(SplitParts(shown.substr(shown.rfind(" => ") + 4)));
            EXPECT_EQ(found, std::vector<std::string>{parts}) << output;
            continue;
        }
        ++bookings;
        SCOPED_TRACE(line);
        // After the adoption and after the rules were applied once more in
        // the book: the same categories, each once.
        for (const char* when : {"adopted", "applied"}) {
            std::vector<std::string> found;
            for (const std::string& shown : LinesAfter(output, std::string("category ") + when + " " + number + " "))
                if (shown.find(" " + amount + " ") != std::string::npos)
                    found.push_back(CategoryNames(shown.substr(shown.rfind(" => ") + 4)));
            EXPECT_EQ(found, std::vector<std::string>{names}) << when << "\n" << output;
        }
    }
    EXPECT_EQ(bookings, 2) << "the bank's statements as read apart";
    EXPECT_EQ(splits, 1) << "the rent is split";
    // The hand-kept credit and the bank's are one entry after the
    // reconciliation: the camt account's book lists the amount once
    // (checked above), and the hand-kept entry was there before.
    EXPECT_EQ(LinesAfter(output, std::string("manual ") + kAccounts[0].number + " row: ").size(), 1u) << output;
    const std::vector<std::string> rent = LinesAfter(output, std::string("category adopted ") + kAccounts[0].number + " ");
    EXPECT_EQ(std::count_if(rent.begin(), rent.end(),
                            [](const std::string& row) {
                                return row.find(kManualName) != std::string::npos &&
                                       row.find("Miete Dezember") != std::string::npos;
                            }),
              1)
        << "the hand-kept entry does not carry the bank's purpose once:\n" << Joined(rent);
}

} // namespace programuser
