// The bank list window and the bank chooser offscreen over a database with
// a bank directory: the four sorts with their list classes and the current
// bank list, type-ahead by the current sort with real keys, and the
// chooser's search fields over the published 2023 directory of the
// central bank (read in place, skipped when absent): a bank-code prefix
// lists exactly the directory's codes that begin with it, a text prefix
// the names that begin with it, an unparsable code its alert; 'NEW ' adds
// a bank through the bank editor.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankTestDatabase.h"
#include "ChooserTestSupport.h"
#include "UBankViews.h"
#include "UButtons.h"
#include "UKonto.h"
#include "UPopup.h"
#include "ZentavoTestPaths.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace bankviewtest {

using namespace choosertest;

const char kListDirectory[] = "37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                              "50010517\tING-DiBa\tFrankfurt am Main\t09\tINGDDEFFXXX\r\n"
                              "10020000\tBerliner Bank\tBerlin\t09\tBEBEDEBBXXX\r\n"
                              "70150000\tStadtsparkasse M\x9fnchen\tM\x9fnchen\t00\tSSKMDEMMXXX\r\n"
                              "20050550\tHamburger Sparkasse\tHamburg\t00\tHASPDEHHXXX\r\n";

int16_t SelectedRow(TEntityTextGridView* list)
{
    for (int16_t row = 1; row <= list->fRowCount; ++row)
        if (list->IsRowSelected(row))
            return row;
    return 0;
}

// Keys typed into a list in one burst, as the list's key handler gets
// them; `when` is the burst's time in ticks.
void TypeKeys(TView* view, const char* keys, int32_t when)
{
    for (const char* key = keys; *key; ++key) {
        EventInfo event;
        event.when = when;
        view->DoKeyCommand(static_cast<uint8_t>(*key), 0, event);
    }
}

// The field becomes the target (as by Tab) and gets the keys.
void TypeIntoField(TEditText* field, const char* keys)
{
    ASSERT_TRUE(field->BecomeTarget());
    ASSERT_NE(field->fFieldEditor, nullptr);
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, keys);
}

// The published directory as the import reads it: one line per bank code
// (main-office mark 1), its name, city, check-digit method and BIC; the
// file's bytes are Latin-1 and are passed on as they are.
struct PublishedDirectory {
    std::string text;
    std::map<int32_t, std::string> names;
};

PublishedDirectory ReadPublishedDirectory(const std::string& path)
{
    PublishedDirectory directory;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    };
    while (std::getline(in, line)) {
        if (line.size() < 152 || line[8] != '1')
            continue;
        const std::string code = line.substr(0, 8);
        const std::string name = trimmed(line.substr(9, 58));
        directory.text += code + "\t" + name + "\t" + trimmed(line.substr(72, 35)) + "\t" + line.substr(150, 2) +
                          "\t" + trimmed(line.substr(139, 11)) + "\r\n";
        directory.names[std::stoi(code)] = name.substr(0, kBankNameLength);
    }
    return directory;
}

class BankViewsOnScreen : public BankViewTest {
protected:
    void TearDown() override
    {
        if (fListWindow)
            fListWindow->Close();
        SetCurrentBankList(nullptr);
        BankViewTest::TearDown();
    }
    // The bank window over a list by bank code, which is the current one.
    TBankKarteiView* OpenBankWindow()
    {
        auto* list = new TBankByBLZKartei();
        list->IBankByBLZKartei(nullptr, false);
        list->OpenListWindow(std::string(), false, nullptr);
        auto* view = dynamic_cast<TBankKarteiView*>(list->fListView);
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        // The window's view answers for the list from now on.
        view->fOwnsList = true;
        fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
        fListWindow->Select(false);
        SetCurrentBankList(list);
        return view;
    }

    TWindow* fListWindow = nullptr;
};

TEST_F(BankViewsOnScreen, EachSortShowsItsListClassAndKeepsTheCurrentMark)
{
    ASSERT_EQ(banktest::ImportText(kListDirectory).stored, 5);
    TBankKarteiView* view = OpenBankWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ColumnShown(view, 1),
              (std::vector<std::string>{"100 200 00", "200 505 50", "370 400 44", "500 105 17", "701 500 00"}));

    struct Case {
        int16_t command;
        int16_t sortType;
        int16_t column;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {kSortBanksByNameCommand, kBankSortByName, 2,
         {"Berliner Bank", "Commerzbank", "Hamburger Sparkasse", "ING-DiBa", "Stadtsparkasse M\x9fnchen"}},
        {kSortBanksBySitzCommand, kBankSortBySitz, 3,
         {"Berlin", "Frankfurt am Main", "Hamburg", "K\x9aln", "M\x9fnchen"}},
        {kSortBanksByBICCommand, kBankSortByBIC, 5,
         {"BEBEDEBBXXX", "COBADEFFXXX", "HASPDEHHXXX", "INGDDEFFXXX", "SSKMDEMMXXX"}},
        {kSortBanksByBLZCommand, kBankSortByBLZ, 1,
         {"100 200 00", "200 505 50", "370 400 44", "500 105 17", "701 500 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        view->DoMenuCommand(c.command);
        EXPECT_EQ(BankListSortType(view->fEntityList), c.sortType);
        switch (c.sortType) {
        case kBankSortByName:
            EXPECT_NE(dynamic_cast<TBankByNameKartei*>(view->fEntityList), nullptr);
            break;
        case kBankSortBySitz:
            EXPECT_NE(dynamic_cast<TBankBySitzKartei*>(view->fEntityList), nullptr);
            break;
        case kBankSortByBIC:
            EXPECT_NE(dynamic_cast<TBankByBICKartei*>(view->fEntityList), nullptr);
            break;
        default:
            EXPECT_NE(dynamic_cast<TBankByBLZKartei*>(view->fEntityList), nullptr);
        }
        EXPECT_EQ(GetCurrentBankList(), view->fEntityList) << "the current list moves along";
        EXPECT_EQ(ColumnShown(view, c.column), c.shown);
        EXPECT_FALSE(view->CanSortByField(c.column)) << "the current sort's column is not sortable again";
    }
    EXPECT_TRUE(view->CanSortByField(2));
    EXPECT_FALSE(view->CanSortByField(4)) << "the check-digit method is no sort";

    // A window that does not show the current list leaves it alone.
    SetCurrentBankList(nullptr);
    view->DoMenuCommand(kSortBanksByNameCommand);
    EXPECT_EQ(GetCurrentBankList(), nullptr);
    SaveToolkitArtefact(GrabToolkitWindow(fListWindow), "bank-list-by-name.png");

    // Closing the window that shows the current list clears it.
    view->DoMenuCommand(kSortBanksBySitzCommand);
    SetCurrentBankList(dynamic_cast<TBankKartei*>(view->fEntityList));
    fListWindow->Close();
    fListWindow = nullptr;
    EXPECT_EQ(GetCurrentBankList(), nullptr);
}

TEST_F(BankViewsOnScreen, ASortSwitchLeavesAListItsOpenerKeeps)
{
    ASSERT_EQ(banktest::ImportText(kListDirectory).stored, 5);
    // The opener keeps the list, the window only shows it.
    auto* kept = new TBankByBLZKartei();
    kept->IBankByBLZKartei(nullptr, false);
    kept->OpenListWindow(std::string(), false, nullptr);
    auto* view = dynamic_cast<TBankKarteiView*>(kept->fListView);
    ASSERT_NE(view, nullptr);
    fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
    view->DoMenuCommand(kSortBanksByNameCommand);
    EXPECT_EQ(BankListSortType(view->fEntityList), kBankSortByName);
    EXPECT_EQ(kept->fListView, nullptr) << "the kept list lets go of the window";
    kept->Refresh();
    EXPECT_EQ(kept->GetSize(), 5) << "and is still whole";
    // The sorted list is the window's own: the next switch frees it.
    view->DoMenuCommand(kSortBanksBySitzCommand);
    EXPECT_EQ(BankListSortType(view->fEntityList), kBankSortBySitz);
    fListWindow->Close();
    fListWindow = nullptr;
    kept->Free();
}

TEST_F(BankViewsOnScreen, TypingSelectsByTheCurrentSort)
{
    ASSERT_EQ(banktest::ImportText(kListDirectory).stored, 5);
    TBankKarteiView* view = OpenBankWindow();
    ASSERT_NE(view, nullptr);
    struct Case {
        int16_t command;
        const char* keys;
        int16_t column;
        std::string selected;
    };
    // A typed code is padded with '0' to eight digits: "3" is 30000000, the
    // first code at or after it is 37040044; "5001" lands on 50010517.
    const std::vector<Case> cases = {
        {kSortBanksByBLZCommand, "3", 1, "370 400 44"},
        {kSortBanksByBLZCommand, "5001", 1, "500 105 17"},
        {kSortBanksByBLZCommand, "2", 1, "200 505 50"},
        {kSortBanksByBICCommand, "H", 5, "HASPDEHHXXX"},
        {kSortBanksBySitzCommand, "F", 3, "Frankfurt am Main"},
    };
    int32_t when = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        view->DoMenuCommand(c.command);
        when += 1000; // a new burst of typing
        TypeKeys(view, c.keys, when);
        const int16_t row = SelectedRow(view);
        ASSERT_NE(row, 0);
        EXPECT_EQ(CellShown(view, row, c.column), c.selected);
        EXPECT_EQ(view->GetTypeSelectText(row), c.selected) << "a row's type-ahead text is its sort column";
    }
}

TEST_F(BankViewsOnScreen, TheChooserSearchesThePublishedDirectory)
{
    const std::string path = std::string(ZENTAVO_SHARED_DATA_DIR) + "/bundesbank/BLZ2.txt";
    if (!std::ifstream(path))
        GTEST_SKIP() << "the published bank-code directory is not here: " << path;
    const PublishedDirectory published = ReadPublishedDirectory(path);
    ASSERT_GT(published.names.size(), 3000u);
    const auto imported = banktest::ImportText(published.text);
    ASSERT_EQ(imported.stored, static_cast<int32_t>(published.names.size()));

    std::vector<int32_t> expectedCodes;
    for (const auto& [code, name] : published.names)
        if (code >= 10000000 && code <= 19999999)
            expectedCodes.push_back(code);
    const std::string prefix = "Commerzbank";
    std::multiset<std::string> expectedNames;
    for (const auto& [code, name] : published.names)
        if (name.compare(0, prefix.size(), prefix) == 0)
            expectedNames.insert(name);
    ASSERT_FALSE(expectedNames.empty());

    std::vector<int32_t> listedCodes;
    std::multiset<std::string> listedNames;
    int32_t rowsAfterBadCode = 0;
    SeenAlert badCode;
    std::string badCodeField = "?";
    std::string sortShown;
    WhileModal search([&](TDialogView* dialog) {
        auto* chooser = dynamic_cast<TBankChooserDialogView*>(dialog);
        ASSERT_NE(chooser, nullptr);
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        auto* popup = dynamic_cast<TPopup*>(dialog->FindSubView(ui::FourCC("SORT")));
        auto* codes = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("sBLZ")));
        auto* texts = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("sTXT")));
        ASSERT_TRUE(list && popup && codes && texts);
        EXPECT_FALSE(codes->IsShown()) << "it opens with the text search";
        // Drawn over the whole directory first, as a window in front is:
        // the rows of each search below must come from the search's own
        // range, not from where the drawn one began.
        GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow()));

        // Name search: the typed text up to names padded with byte 255.
        TypeIntoField(texts, prefix.c_str());
        chooser->DoIdle();
        for (int16_t row = 1; row <= list->fRowCount; ++row)
            listedNames.insert(CellShown(list, row, 2));

        // Sort by code: the code field in place of the text field.
        popup->SetCurrentItem(1, true);
        popup->DoEvent(popup, kPopupEvent);
        EXPECT_TRUE(codes->IsShown());
        EXPECT_FALSE(texts->IsShown());
        std::string emptied;
        texts->GetText(emptied);
        EXPECT_EQ(emptied, "");
        TypeIntoField(codes, "1");
        chooser->DoIdle();
        for (int16_t row = 1; row <= list->fRowCount; ++row) {
            list->PrepareRow(row, 1, 1);
            TEntity* bank = list->GetEntityAtRow(row);
            listedCodes.push_back(bank ? bank->GetID() : 0);
            if (bank)
                bank->Release();
        }
        SaveToolkitArtefact(GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())),
                            "bank-chooser-codes-1.png");

        // A code that does not parse: alert 300, then every bank.
        TypeIntoField(codes, "1x");
        WithAlert([&] { return chooser->DoIdle(); }, Qt::Key_Return, badCode);
        codes->GetText(badCodeField);
        rowsAfterBadCode = list->fRowCount;
        dialog->Dismiss(ui::FourCC("CNCL"));
    });
    TBank* chosen = ChooseBankDialog(nullptr, nullptr);
    ASSERT_TRUE(search.fActed);
    EXPECT_EQ(chosen, nullptr) << "cancelled";

    EXPECT_EQ(listedNames, expectedNames);
    EXPECT_EQ(listedCodes, expectedCodes) << "exactly the codes 10000000 to 19999999, in order";
    ASSERT_TRUE(badCode.shown);
    EXPECT_NE(badCode.text.toStdString().find(
                  cf::ConvertText(res::GetIndString(kBankFieldMessages, 1), cf::Encoding::MacRoman,
                                  cf::Encoding::UTF8)
                      .value_or("?")),
              std::string::npos)
        << badCode.text.toStdString();
    EXPECT_EQ(badCodeField, "") << "a code that does not parse counts as 0";
    EXPECT_EQ(rowsAfterBadCode, static_cast<int32_t>(published.names.size()));
}

TEST_F(BankViewsOnScreen, NewAddsABankAndTheChooserPreselectsItsBank)
{
    ASSERT_EQ(banktest::ImportText(kListDirectory).stored, 5);
    int32_t rowsAfterNew = 0;
    // The bank editor of the new bank, over the chooser.
    WhileModal edit(
        [&](TDialogView* editor) {
            auto* code = dynamic_cast<TEditText*>(editor->FindSubView(ui::FourCC("BLZ ")));
            auto* name = dynamic_cast<TEditText*>(editor->FindSubView(ui::FourCC("NAME")));
            auto* seat = dynamic_cast<TEditText*>(editor->FindSubView(ui::FourCC("SITZ")));
            ASSERT_TRUE(code && name && seat);
            TypeIntoField(code, "60050101");
            TypeIntoField(name, "Landesbank");
            TypeIntoField(seat, "Stuttgart");
            auto* ok = dynamic_cast<TControl*>(editor->FindSubView(ui::FourCC("OK  ")));
            ASSERT_NE(ok, nullptr);
            ui::SynthesizeClick(ok->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
        },
        [](TDialogView* dialog) { return dialog->FindSubView(ui::FourCC("BLZ ")) != nullptr; });
    WhileModal run(
        [&](TDialogView* dialog) {
            auto* button = dynamic_cast<TControl*>(dialog->FindSubView(ui::FourCC("NEW ")));
            ASSERT_NE(button, nullptr);
            ui::SynthesizeClick(button->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
            auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
            rowsAfterNew = list->fRowCount;
            for (int16_t row = 1; row <= list->fRowCount; ++row)
                if (CellShown(list, row, 1) == "600 501 01")
                    list->SelectRow(row, false, true, true);
            EventInfo key;
            list->DoKeyCommand(13, 36, key);
        },
        [](TDialogView* dialog) { return dynamic_cast<TBankChooserDialogView*>(dialog) != nullptr; });
    TBank* chosen = ChooseBankDialog(nullptr, nullptr);
    EXPECT_TRUE(run.fActed);
    EXPECT_TRUE(edit.fActed) << "'NEW ' opened the bank editor";
    EXPECT_EQ(rowsAfterNew, 6);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetBankleitzahl(), 60050101);
    EXPECT_EQ(chosen->GetName(), "Landesbank");
    ReleaseEntity(chosen);
    EXPECT_EQ(banktest::StoredBanks().count(60050101), 1u);

    // Opened for a bank, the chooser selects it.
    TBank* preselected = GetBankByID(50010517);
    ASSERT_NE(preselected, nullptr);
    std::string selectedCode;
    WhileModal look([&](TDialogView* dialog) {
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        const int16_t row = SelectedRow(list);
        selectedCode = row ? CellShown(list, row, 1) : "none";
        dialog->Dismiss(ui::FourCC("CNCL"));
    });
    EXPECT_EQ(ChooseBankDialog(preselected, nullptr), nullptr);
    ReleaseEntity(preselected);
    EXPECT_EQ(selectedCode, "500 105 17");
}

} // namespace bankviewtest
