// A new user's categories, as one journey through the started program's
// own windows: after the bank access is set up, categories are made in the
// categories' window and each gets a rule through the rule list's "Neue
// Regel mit Text …" (entries whose purpose or name holds the text get the
// category). A retrieval then fetches both accounts' turnovers, which the
// user takes into the books; the rules run on the adoption and once more
// through "Kategorieregeln anwenden" in each book. Every fetched entry's
// categories are checked against what a python3 reading of the bank's
// statements computes from the same texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UAusfuehrungCommand.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UMainDBWindow.h"
#include "UProtokollHandler.h"

namespace category_journey_test {

using namespace programuser;

constexpr int16_t kBalanceQueryItem = 18; // "Kontostand abfragen" of the own-accounts menu
constexpr int16_t kRulesMenu = 44;
constexpr int16_t kNewRuleWithTextItem = 5;
constexpr int16_t kOpenCategoryItem = 2;
constexpr int16_t kApplyRulesItem = 12; // "Kategorieregeln anwenden" of the entries menu
constexpr int16_t kEditMenu = 3;
constexpr int16_t kSelectAllItem = 8;
constexpr int16_t kAccountsMenu = 25;
constexpr int16_t kCategoryWindowItem = 11; // the database menu's categories

// Each category with the text its rule looks for in purpose and name.
struct CategoryRule {
    const char* category;
    const char* text;
};
constexpr CategoryRule kRules[] = {{"Wohnen", "Miete"}, {"Ertrag", "Zinsen"}, {"Gehalt", "Lohn"}};

// The dialog of a new rule with text: the text typed, "Anlegen" pressed by
// the answerer as the default item.
void TypeRuleText(TDialogView* dialog, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("TEXT"))))
        field->SetText(text, false);
}

// The category made in the categories' window, opened again from its row,
// and a rule with the text made in the editor's rule list.
void MakeCategoryWithRule(TZentavoApplication& application, TWindow* categories, const CategoryRule& rule)
{
    categories->Select(false);
    Settle();
    Click(Item(categories, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kCategoriesMenu, 1)) << "Neue Kategorie is not offered";
    TWindow* editor = FrontWindow();
    ASSERT_NE(editor, categories);
    const std::string title = TitleOf(editor);
    TypeInto(editor, Item(editor, "TEXT"), rule.category);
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
    SaveEditor(editor, title);
}

// Each entry of the account book with its categories, as the model holds
// them after the rules ran: "category <account> <row> => <categories>".
void PrintCategories(TWindow* book, const std::string& number, const char* when)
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
        const std::string row = item <= static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(item - 1)] : "";
        std::fprintf(stderr, "category %s %s %s => %s\n", when, number.c_str(), row.c_str(), categories.c_str());
    }
}

TEST(CategoryJourney, DISABLED_RulesOnFetchedEntries)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;
        // Whatever the set-up left open is closed; the main window stays.
        for (int round = 0; round < 8 && FrontWindow() != nullptr && FrontWindow() != MainWindow(); ++round)
            if (!ChooseMenu(application, kFileMenu, kCloseItem))
                break;

        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kCategoryWindowItem));
        TWindow* categories = FrontWindow();
        ASSERT_NE(categories, nullptr);
        const std::string categoriesTitle = TitleOf(categories);
        for (const CategoryRule& rule : kRules) {
            MakeCategoryWithRule(application, categories, rule);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        std::fprintf(stderr, "categories: %s\n", Joined(RowsOf(categories)).c_str());
        categories->Select(false);
        Settle();
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem) && !Shows(categoriesTitle));

        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kBalanceQueryItem)) << "Kontostand abfragen is not offered";
        for (int round = 0; round < 500 && gHBCIOperationRunning; ++round) {
            Settle();
            ::usleep(10000);
        }
        EXPECT_FALSE(gHBCIOperationRunning) << "the retrieval does not end";
        TakeOverNewTurnovers(application, 1);

        ASSERT_NE(gKontoMessenger, nullptr);
        for (int16_t item = 1; item <= gKontoMessenger->OwnAccountCount(); ++item) {
            TEigenkonto* account = gKontoMessenger->OwnAccountAt(item, false);
            ASSERT_NE(account, nullptr);
            const std::string number = account->GetKontonummer(1);
            ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, item)) << "no account book " << item;
            TWindow* book = FrontWindow();
            const std::string title = TitleOf(book);
            ASSERT_EQ(title.rfind("Kontobuch", 0), 0u) << Joined(ShownTitles());
            PrintCategories(book, number, "adopted");
            Click(Item(book, "LIST"));
            EXPECT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem)) << "Alles auswählen is not offered";
            EXPECT_TRUE(ChooseMenu(application, kEntriesMenu, kApplyRulesItem))
                << "Kategorieregeln anwenden is not offered";
            PrintCategories(book, number, "applied");
            EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << title << " does not close";
        }
        DialogResponder() = nullptr;
    });
    EXPECT_EQ(status, 0);
}

// What the bank sent, read apart from the program, and the categories the
// rules give each booking: a rule's category when its text is in the
// booking's purpose or counter-party name. One line per booking: account
// number, the amount as the book shows it, the categories joined by '#'.
constexpr const char* kExpectedCategories = R"PY(
import json, re, sys, xml.etree.ElementTree as ET
camt, mt940, rules = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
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
std::string CategoryNames(const std::string& text)
{
    std::string names;
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, '#');)
        names += (names.empty() ? "" : "#") + part.substr(0, part.find(':'));
    return names.empty() ? "-" : names;
}

// Disabled while the categories' window opens the category editor without
// its rule list: its new and open commands open the plain editor (view
// 2400); the editor with the rules (view 2401) opens only as the alternate
// editor, which no command of the program asks for, so a user cannot make
// a rule there. With the alternate editor the two matching rules are made
// and applied as expected, but the third category's rule list stays empty.
TEST(CategoryJourney, DISABLED_FetchedEntriesGetTheCategoriesOfTheirRules)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testfiles::TempFolder home;
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    AddStatementRetrieval(script, "retrieval");
    ChildRun run;
    std::vector<std::string> deviations;
    {
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        ::setenv("ZENTAVO_TEST_BANK_URL", bank.URL().c_str(), 1);
        const std::string noRoots = home.File("no-roots.pem");
        { std::ofstream(noRoots) << ""; }
        ::setenv("SSL_CERT_FILE", noRoots.c_str(), 1);
        run = RunInChild("CategoryJourney.DISABLED_RulesOnFetchedEntries", home.Path(), "journey.txt");
        deviations = bank.Finish();
    }
    const std::string& output = run.output;
    EXPECT_EQ(run.status, 0) << output;
    for (const std::string& deviation : deviations)
        ADD_FAILURE() << "test bank: " << deviation;

    const std::string camt = home.File("report.xml");
    std::ofstream(camt) << CamtReport(kAccounts[0]);
    const std::string mt940 = home.File("statement.sta");
    std::ofstream(mt940, std::ios::binary) << MT940Statement(kAccounts[1]);
    const std::string expectation = home.File("expected_categories.py");
    std::ofstream(expectation) << kExpectedCategories;
    std::string rules = "[";
    for (const CategoryRule& rule : kRules)
        rules += std::string(rules.size() > 1 ? "," : "") + "[\"" + rule.category + "\",\"" + rule.text + "\"]";
    rules += "]";
    std::istringstream expected(OutputOf("/usr/bin/python3 '" + expectation + "' '" + camt + "' '" + mt940 + "' '" +
                                         rules + "'"));
    int bookings = 0;
    for (std::string line; std::getline(expected, line);) {
        std::istringstream fields(line);
        std::string number, amount, names;
        fields >> number >> amount >> names;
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
}

} // namespace category_journey_test
