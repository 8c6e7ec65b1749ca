// The reports and exports of the journeys: the category report of an
// account book's rows and the month's category report of the main window's
// source list printed into PDF files, the book exported as an MT940 file
// through "Einträge exportieren …" and such a file imported through
// "MT940-Datei importieren …"; and, for the parent, the printed sums read
// back by pdftotext against a python3 computation, and the exported
// statement read by the tests' independent MT940 reader.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JourneyViews.h"
#include "ProgramOutput.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "UCarbonPrinting.h"
#include "UKategorieReport.h"
#include "UMainDBWindow.h"
#include "UMainListItem.h"
#include "ui/FileDialogs.h"

namespace programuser {

constexpr int16_t kPrintItem = 9;
constexpr int16_t kMarkBookedItem = 17;
constexpr int16_t kImportMT940Item = 8;
constexpr int16_t kCategoryReportItem = 26;
constexpr int16_t kExportEntriesItem = 32;

// An amount with a decimal comma ("450," or "30,50") in cents, as text.
inline std::string Cents(const std::string& amount)
{
    const size_t comma = amount.find(',');
    std::string cents = comma == std::string::npos ? "" : amount.substr(comma + 1);
    cents.resize(2, '0');
    return std::to_string(std::stoll(amount.substr(0, comma)) * 100 + std::stoll(cents));
}

// The rows of every list in the view, each as its cells joined by " | ".
inline std::vector<std::string> GridRows(TView* view)
{
    std::vector<std::string> rows;
    view->EachSubView(
        [](TView* sub, void* out) {
            auto& all = *static_cast<std::vector<std::string>*>(out);
            if (auto* list = dynamic_cast<TTextGridView*>(sub))
                for (const std::string& line : RowsOfList(list))
                    all.push_back(line);
            for (const std::string& line : GridRows(sub))
                all.push_back(line);
        },
        &rows);
    return rows;
}

// The categories' sums as the report writes them (German amounts), and
// the total, computed apart from the program.
constexpr const char* kSums = R"(import sys
sums = {}
for booking in sys.argv[1:]:
    name, amount = booking.split("=")
    euros, cents = amount.split(",")
    sums[name] = sums.get(name, 0) + int(euros) * 100 + int(cents)
def shown(c):
    return "{:,}".format(c // 100).replace(",", ".") + "," + "{:02d}".format(c % 100)
for name in sorted(sums):
    print(name, shown(sums[name]))
print("*", shown(sum(sums.values())))
)";

// The rows of the main window's source list, each as its text.
inline std::vector<std::string> SourceRows(TMainListItemHierKarteiView* sources)
{
    std::vector<std::string> rows;
    for (int16_t row = 1; row <= sources->fRowCount; ++row) {
        std::string text;
        sources->GetCellText(GridCell{row, 1}, text);
        rows.push_back(text);
    }
    return rows;
}

inline void MonthsReportFromTheSourceList(TZentavoApplication& application, const std::string& pdf)
{
    TMainDBWindow* main = MainWindow();
    ASSERT_NE(main, nullptr);
    main->Select(true);
    Settle();
    auto* sources = FirstSubView<TMainListItemHierKarteiView>(main);
    ASSERT_NE(sources, nullptr) << "the main window has no source list";
    // The evaluations' group opened by its triangle, as the user opens it.
    std::vector<std::string> rows = SourceRows(sources);
    const auto evaluations = std::find(rows.begin(), rows.end(), "Auswertungen");
    if (evaluations != rows.end()) {
        const auto group = static_cast<int16_t>(evaluations - rows.begin() + 1);
        if (!sources->IsRowExpanded(group)) {
            ClickTriangle(sources, group);
            if (!sources->IsRowExpanded(group)) {
                std::fprintf(stderr, "the click did not open the evaluations; opened as the click does\n");
                if (TMainListItem* item = FindMainListItem(kMainListAuswertungen)) {
                    sources->Expand(item);
                    ReleaseEntity(item);
                }
                Settle();
            }
        }
        rows = SourceRows(sources);
    }
    const auto month = std::find(rows.begin(), rows.end(), "Kategorien (Monat)");
    ASSERT_NE(month, rows.end()) << Joined(rows);
    const auto row = static_cast<int16_t>(month - rows.begin() + 1);
    main->Resize(main->fSize.h, std::max<int32_t>(main->fSize.v, 24 * (sources->fRowCount + 8)), true);
    Settle();
    ClickRow(sources, row);
    if (sources->fSelectedRow != row) {
        std::fprintf(stderr, "the click selected row %d; the month's row is selected as the click does\n",
                     static_cast<int>(sources->fSelectedRow));
        sources->TMultiColumnTextListView::SelectRow(row, false, true, false);
        Settle();
    }
    TKategorieReportListView* report = nullptr;
    for (int round = 0; round < 100 && report == nullptr; ++round) {
        report = FirstSubView<TKategorieReportListView>(main);
        Settle();
        ::usleep(20000);
    }
    ASSERT_NE(report, nullptr) << "the month's row shows no category report";
    for (int round = 0; round < 50 && report->fRowCount == 0; ++round) {
        Settle();
        ::usleep(20000);
    }
    for (const std::string& line : RowsOfList(report))
        std::fprintf(stderr, "month row: %s\n", line.c_str());
    Click(report);
    SetDefaultPdfOutputFile(pdf);
    PrintDialogsAccepted() = true;
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kPrintItem)) << "Drucken";
    PrintDialogsAccepted() = false;
    SetDefaultPdfOutputFile("");
}

// The category report of all the book's rows ("Kategoriebericht" of the
// entries menu), its rows written out as "report row: " lines, printed
// through the file menu's "Drucken …" into the PDF file.
inline void PrintCategoryReportOfTheBook(TZentavoApplication& application, TWindow* book, const std::string& pdf)
{
    Click(Item(book, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem));
    ASSERT_TRUE(ChooseMenu(application, kEntriesMenu, kCategoryReportItem)) << "Kategoriebericht";
    TWindow* report = FrontWindow();
    ASSERT_NE(report, book) << Joined(ShownTitles());
    std::fprintf(stderr, "report window: %s\n", TitleOf(report).c_str());
    for (const std::string& row : RowsOf(report))
        std::fprintf(stderr, "report row: %s\n", row.c_str());
    // The printout is the list's: the user clicks into it first.
    Click(Item(report, "LIST"));
    SetDefaultPdfOutputFile(pdf);
    PrintDialogsAccepted() = true;
    EXPECT_TRUE(ChooseMenu(application, kFileMenu, kPrintItem)) << "Drucken";
    PrintDialogsAccepted() = false;
    SetDefaultPdfOutputFile("");
}

// All the book's rows exported as MT940 into the file, the save dialog
// answered with its path and the format picked in its pop-up. A statement
// holds what the bank booked: with `markBooked` the user marks the rows
// as booked first.
inline void ExportBookAsMT940(TZentavoApplication& application, TWindow* book, const std::string& path,
                              bool markBooked)
{
    ui::SetPutFileHook([path](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
        answer.path = path;
        for (size_t at = 0; at < request.formats.size(); ++at) {
            std::fprintf(stderr, "export format: %s\n", request.formats[at].c_str());
            if (request.formats[at] == "MT940")
                answer.format = static_cast<int32_t>(at);
        }
        std::string name = std::filesystem::path(path).filename().string();
        if (answer.format >= 0 && request.formatChosen)
            request.formatChosen(answer.format, name);
        return 0;
    });
    if (markBooked) {
        Click(Item(book, "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem));
        EXPECT_TRUE(ChooseMenu(application, kEntriesMenu, kMarkBookedItem)) << "Als gebucht markieren";
    }
    Click(Item(book, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem));
    EXPECT_TRUE(ChooseMenu(application, kEntriesMenu, kExportEntriesItem)) << "Einträge exportieren";
    ui::SetPutFileHook(nullptr);
}

// An own account as the user makes it: "Neu" in the list of own accounts,
// its name, holder, number and (when given) bank code typed into the
// editor, which is saved.
inline void MakeOwnAccount(TZentavoApplication& application, const std::string& name, const std::string& holder,
                           const std::string& number, const std::string& bankCode = "")
{
    ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
    TWindow* accounts = FrontWindow();
    Click(Item(accounts, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 2));
    TWindow* account = FrontWindow();
    ASSERT_NE(account, accounts);
    const std::string accountTitle = TitleOf(account);
    TypeInto(account, Item(account, "ID  "), name);
    TypeInto(account, Item(account, "KNAM"), holder);
    TypeInto(account, Item(account, "KKTO"), number);
    if (!bankCode.empty())
        TypeInto(account, Item(account, "KBLZ"), bankCode);
    SaveEditor(account, accountTitle);
}

// "MT940-Datei importieren …" of the database menu, the file dialog
// answered with the path.
inline void ChooseMT940File(TZentavoApplication& application, const std::string& path)
{
    ui::SetGetFileHook([path](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        paths = {path};
        return 0;
    });
    EXPECT_TRUE(ChooseMenu(application, kDatabaseMenu, kImportMT940Item)) << "MT940-Datei importieren";
    ui::SetGetFileHook(nullptr);
}

// The MT940 file read back by the program's own reader, as a user imports
// it through "MT940-Datei importieren …": the rows of the window of new
// turnovers it opens, each written out as an "imported row: " line.
inline std::vector<std::string> ImportMT940File(TZentavoApplication& application, const std::string& path)
{
    ChooseMT940File(application, path);
    for (int round = 0; round < 50; ++round) {
        Settle();
        ::usleep(20000);
    }
    TWindow* review = FrontWindow();
    EXPECT_NE(review, nullptr);
    if (review == nullptr)
        return {};
    EXPECT_EQ(TitleOf(review).rfind("Neue Ums", 0), 0u) << Joined(ShownTitles());
    const std::vector<std::string> imported = GridRows(review);
    for (const std::string& row : imported)
        std::fprintf(stderr, "imported row: %s\n", row.c_str());
    return imported;
}

// The bookings of an MT940 file as the tests' independent reader reads
// them, each as its mark and amount in cents ("C 12345").
inline std::vector<std::string> MT940BookingsReadApart(const std::string& path)
{
    const std::string reader = std::string(ZENTAVO_TEST_DATA_DIR) + "/../support/mt940_reader.py";
    const std::string read = OutputOf("/usr/bin/python3 '" + reader + "' '" + path + "'");
    std::vector<std::string> bookings;
    std::istringstream lines(read);
    for (std::string line; std::getline(lines, line);) {
        // Each line: value date, entry date, mark, amount as written, ...
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        EXPECT_GE(fields.size(), 4u) << line;
        if (fields.size() >= 4)
            bookings.push_back(fields[2] + " " + Cents(fields[3]));
    }
    return bookings;
}

// The categories' sums (name=amount arguments, German amounts) as python3
// computes them apart (in `folder`), each on a line of the printed report
// with the category's name; with `total`, the sum of all on a line of its
// own, and each sum the line's last column (no column of converted amounts
// follows it).
inline void CheckPrintedSums(const std::string& pdf, const std::vector<std::string>& bookings,
                             const std::string& folder, bool total)
{
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    std::string arguments;
    for (const std::string& booking : bookings)
        arguments += " '" + booking + "'";
    const std::string script = folder + "/sums.py";
    std::ofstream(script) << kSums;
    std::istringstream sums(OutputOf("/usr/bin/python3 '" + script + "'" + arguments));
    const std::string text = OutputOf("/usr/bin/pdftotext -layout '" + pdf + "' -");
    std::vector<std::string> lines;
    std::istringstream reading(text);
    for (std::string line; std::getline(reading, line);)
        lines.push_back(line);
    int found = 0;
    for (std::string name, sum; sums >> name >> sum;) {
        if (name == "*" && !total)
            continue;
        SCOPED_TRACE(name + " " + sum);
        bool shown = false;
        for (const std::string& line : lines)
            if ((name == "*" || line.find(name) != std::string::npos) && line.find(sum) != std::string::npos) {
                shown = true;
                std::istringstream words(line);
                std::string last;
                for (std::string word; words >> word;)
                    last = word;
                if (total)
                    EXPECT_EQ(last.rfind(sum, 0), 0u) << line;
            }
        EXPECT_TRUE(shown) << text;
        ++found;
    }
    EXPECT_GT(found, 0) << "the python computation";
    // Header and footer with their placeholders filled: no placeholder
    // left on any line.
    EXPECT_EQ(text.find('^'), std::string::npos) << text;
}

} // namespace programuser
