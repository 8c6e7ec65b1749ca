// Exporting records, read back with Python's csv module (TAB between
// fields, CR after each record): the four text formats as tables, the
// displayed columns in display form, texts with TAB, CR and LF kept on one
// line, the export imported again, a file being replaced left byte for byte
// by a cancel or a failing write, a first export killed at seeded moments
// or stopped by a power loss at each of its steps leaving the whole file or
// none, and the XML formats handed to the application's writer.
#include "UExportEntityCommand.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EntityCommandTestSupport.h"
#include "FileStepTestTools.h"
#include "ToolkitViewTestSupport.h"
#include "UImportCommand.h"
#include "UIndicator.h"
#include "UMacApp.h"
#include "files/SafeFile.h"
#include "ui/FileDialogs.h"

namespace {

constexpr int16_t kExportCommandNumber = 1012;
constexpr uint32_t kExportCreator = 0x5A545639; // 'ZTV9'

// The test kind with six fields: name, flag and amount as the commands'
// kind has them, then a purpose text, the id and a short form of the name.
// The display form shows the flag as a word and the amount with its
// currency.
class ExportKindModel : public KindModel {
public:
    std::map<const KindRecord*, std::string> purposes;
    TEntityTextGridView* view = nullptr;

    int16_t GetEntityColumnCount(TEntity*) override { return 6; }
    void GetEntityColumnTitle(TEntity* e, int16_t column, std::string& title) override {
        static const char* const more[] = {"Zweck", "Nummer", "Kurz"};
        if (column >= 4 && column <= 6)
            title = more[column - 4];
        else
            KindModel::GetEntityColumnTitle(e, column, title);
    }
    void GetEntityColumnText(TEntity* e, int16_t field, int16_t form, std::string& text) override {
        const KindRecord* r = Kind(e);
        switch (field) {
        case 3: text = std::to_string(r->amount) + (form == kColumnTextDisplay ? " EUR" : ""); break;
        case 4: text = purposes.count(r) ? purposes[r] : ""; break;
        case 5: text = std::to_string(r->id); break;
        case 6: text = r->name.substr(0, 2); break;
        default: KindModel::GetEntityColumnText(e, field, form, text);
        }
    }
    // The derived fields take whatever an import gives them.
    bool ImportFieldText(TEntity* e, int16_t field, std::string_view text, TTagtextList* tags) override {
        return field > 3 ? true : KindModel::ImportFieldText(e, field, text, tags);
    }
    TEntityTextGridView* GetListView(TEntityList*) override { return view; }
    void GetTypeText(TEntityList*, std::string& text) override { text = "Testsätze"; }
};

// A progress whose cancel button is pressed once it has counted so many
// records. Its window stays hidden in the writer children of the kill and
// power-loss tests: a forked child cannot paint, as the drawing threads
// stayed behind in the parent.
class TExportStoppingProgress : public TIndicatorEvtHandler {
public:
    static inline bool hidden = false;
    int32_t cancelAfter = -1;
    bool IsCancelled() override { return cancelAfter >= 0 && GetValue() >= cancelAfter; }
    void ShowProgressWindow() override {
        if (!hidden)
            TIndicatorEvtHandler::ShowProgressWindow();
    }
};

class TStoppingTabTextExport : public TTabTextExportEntityCommand {
public:
    static inline int32_t cancelAfter = -1;
    TIndicatorEvtHandler* NewIndicator() override {
        auto* progress = new TExportStoppingProgress();
        progress->InitIndicator(gApplication, true, 5);
        progress->cancelAfter = cancelAfter;
        return progress;
    }
};

// The list view of the tests: its tab text export can be cancelled.
class ExportListView : public TEntityTextGridView {
public:
    TCommand* MakeTabTextExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                       const files::FSSpec& destination, uint32_t creator) override {
        auto* export_ = new TStoppingTabTextExport();
        try {
            export_->InitTabTextExportEntityCommand(command, fEntityList, true, kExportRecordSeparator,
                                                    kExportFieldSeparator, creator, kExportTextFileType,
                                                    columnMapId, destination, format);
        } catch (...) {
            export_->Free();
            throw;
        }
        return export_;
    }
};

// The application offers the six formats in its save dialog.
class ExportApplication : public TApplication {
public:
    void GetSaveDialogOptions(int16_t command, SaveDialogOptions& options, const std::string& defaultName,
                              const std::string& message) override {
        TApplication::GetSaveDialogOptions(command, options, defaultName, message);
        for (const char* name : {"Text", "Text wie angezeigt", "Text mit Titeln", "Angezeigt mit Titeln", "XML",
                                 "XML (alle Felder)"})
            options.formats.push_back(SaveFormatItem{0, 0, 0, name});
    }
};

// What the XML writer was asked to do.
struct WriterLog {
    std::vector<EntityExportRequest> made;
    std::vector<std::string> calls;
    int32_t failWrite = 0;
};

class FakeExportWriter final : public EntityExportWriter {
public:
    explicit FakeExportWriter(WriterLog& log) : log_(log) {}
    void OpenDocument() override { log_.calls.push_back("open"); }
    void WriteDocument() override {
        log_.calls.push_back("write");
        if (log_.failWrite)
            Failure(log_.failWrite, 0);
    }
    void Free() override {
        log_.calls.push_back("free");
        delete this;
    }

private:
    WriterLog& log_;
};

std::string ExportedFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The file's rows as Python's csv module reads them.
nlohmann::json RowsReadByPython(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c \"import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE))))\" '" +
        path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return nlohmann::json::parse(out, nullptr, false);
}

class EntityExport : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
        InitUImportCommand();
        InitUExportEntityCommand();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        app_->Free();
        app_ = new ExportApplication();
        app_->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-entity-export-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "Export.txt").string();
        answerPath_ = path_;
        TStoppingTabTextExport::cancelAfter = -1;
        TExportStoppingProgress::hidden = false;
        ui::SetPutFileHook([this](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
            requests_.push_back(request);
            if (answerPath_.empty())
                return int32_t(-128);
            answer.path = answerPath_;
            answer.replacing = std::filesystem::exists(answerPath_);
            answer.format = format_ - 1;
            return int32_t(0);
        });
        SetEntityExportWriterMaker([this](const EntityExportRequest& request) -> EntityExportWriter* {
            writers_.made.push_back(request);
            return noWriter_ ? nullptr : new FakeExportWriter(writers_);
        });
    }
    void TearDown() override {
        if (view_)
            view_->Free();
        view_ = nullptr;
        model_.view = nullptr;
        ui::SetPutFileHook(nullptr);
        ui::SetGetFileHook(nullptr);
        files::SetWriteStepHook(nullptr);
        SetEntityExportWriterMaker(nullptr);
        if (TLogErrorView* log = CurrentLogErrorView())
            if (auto* window = dynamic_cast<TWindow*>(log->GetWindow()))
                window->Close();
        std::filesystem::remove_all(folder_);
        EXPECT_EQ(model_.Alive(), 0) << "every record read for the export is let go";
        ToolkitViewTest::TearDown();
    }
    // Three stored records, the last with a purpose that spans lines.
    void Fill() {
        model_.Store(list_, "Anna", 12)->flag = true;
        model_.Store(list_, "Bert", -3);
        model_.Store(list_, "Cora", 7);
        for (KindRecord* r : list_.records)
            r->uses = 0;
    }
    // 300 records with a purpose of 150 bytes each: an export of several
    // write pieces.
    void FillMany() {
        for (int i = 0; i < 300; ++i) {
            KindRecord* r = model_.Store(list_, "Satz " + std::to_string(i), i);
            model_.purposes[r] = std::string(150, static_cast<char>('a' + i % 26));
            r->uses = 0;
        }
    }
    // A view of the list showing the given fields, every row selected.
    ExportListView* View(const std::vector<int16_t>& fields) {
        auto* view = new ExportListView();
        view->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), static_cast<int16_t>(list_.records.size()), 0, 0, 0,
                                          false, false, static_cast<int16_t>(fields.size()), 100, true, true);
        for (size_t i = 0; i < fields.size(); ++i)
            view->SetColumnID(static_cast<int16_t>(i + 1), fields[i]);
        view->fEntityList = KindListRef(&list_);
        for (int16_t row = 1; row <= view->fRowCount; ++row)
            view->SelectRow(row, true, false, false);
        view_ = view;
        model_.view = view;
        return view;
    }
    // Runs the export as the menu does; the failure it ends with.
    TMAException Export(int16_t format, int16_t columnMapId = -1) {
        format_ = format;
        TCommand* command = view_->MakeExportCommand(kExportCommandNumber, kExportCreator, columnMapId);
        try {
            app_->PerformCommand(command);
        } catch (...) {
            return CaughtFailure(std::current_exception());
        }
        return TMAException{0, 0};
    }
    // The export as a save that throws when it fails, for the write tests
    // that run it in children, with the progress hidden.
    void ExportOrThrow() {
        TExportStoppingProgress::hidden = true;
        if (const TMAException failure = Export(2); failure.error != 0 || failure.message != 0)
            throw failure;
    }
    // Only the export and its scratch file beside it.
    void ExpectAtMostTheScratchFileBeside() {
        for (const std::string& name : ExportFolderNames())
            EXPECT_TRUE(name == "Export.txt" || name == "Export.txt.new") << name;
    }
    std::vector<std::string> ExportFolderNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ExportKindModel model_;
    KindList list_;
    ExportListView* view_ = nullptr;
    std::filesystem::path folder_;
    std::string path_;
    std::string answerPath_;
    int16_t format_ = 1;
    std::vector<ui::PutFileRequest> requests_;
    WriterLog writers_;
    bool noWriter_ = false;
};

using ExportRows = std::vector<std::vector<std::string>>;

TEST_F(EntityExport, TheFourTextFormatsAreTablesWithAHeaderOnlyOnce) {
    Fill();
    View({3, 1});
    const ExportRows all = {{"Anna", "1", "12", "", "100", "An"}, {"Bert", "0", "-3", "", "101", "Be"},
                      {"Cora", "0", "7", "", "102", "Co"}};
    const ExportRows shown = {{"12 EUR", "Anna"}, {"-3 EUR", "Bert"}, {"7 EUR", "Cora"}};
    struct Case {
        int16_t format;
        ExportRows rows;
    };
    ExportRows allWithTitles = all;
    allWithTitles.insert(allWithTitles.begin(), {"Name", "Aktiv", "Betrag", "Zweck", "Nummer", "Kurz"});
    ExportRows shownWithTitles = shown;
    shownWithTitles.insert(shownWithTitles.begin(), {"Betrag", "Name"});
    const Case cases[] = {{1, all}, {2, shown}, {3, allWithTitles}, {4, shownWithTitles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::filesystem::remove(path_);
        const TMAException failure = Export(c.format);
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(RowsReadByPython(path_), nlohmann::json(c.rows));
        const std::string bytes = ExportedFileBytes(path_);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), '\r') << "every line ends in CR";
        EXPECT_EQ(bytes.find('\n'), std::string::npos);
        EXPECT_EQ(ExportFolderNames(), std::vector<std::string>{"Export.txt"});
    }
    // The save dialog proposed the list's kind as the name, with the prompt.
    ASSERT_FALSE(requests_.empty());
    EXPECT_EQ(requests_.back().defaultName, "Testsätze");
    EXPECT_EQ(requests_.back().prompt, res::GetString(kEntityExportPromptString));
}

TEST_F(EntityExport, OnlyTheSelectedRowsAndNoRecordsGiveAnEmptyFile) {
    Fill();
    ExportListView* view = View({1});
    view->SelectNone(false);
    view->SelectRow(3, true, false, false);
    view->SelectRow(1, true, false, false);
    EXPECT_EQ(Export(1).error, 0);
    EXPECT_EQ(RowsReadByPython(path_), nlohmann::json(ExportRows{{"Anna", "1", "12", "", "100", "An"},
                                                            {"Cora", "0", "7", "", "102", "Co"}}));
    view->SelectNone(false);
    for (int16_t format : {1, 3, 4}) {
        std::filesystem::remove(path_);
        EXPECT_EQ(Export(format).error, 0);
        ASSERT_TRUE(std::filesystem::exists(path_)) << format;
        EXPECT_EQ(ExportedFileBytes(path_), "") << "no records, no header line: format " << format;
    }
    // A cancelled save dialog writes nothing.
    std::filesystem::remove(path_);
    answerPath_.clear();
    EXPECT_EQ(Export(1).error, 0);
    EXPECT_TRUE(ExportFolderNames().empty());
}

TEST_F(EntityExport, TextsWithTabsAndLineEndsStayOneLineOfTheirColumns) {
    Fill();
    model_.purposes[list_.records[0]] = "Miete\tJanuar\rund Februar\nMaerz";
    list_.records[1]->name = "Be\trt";
    View({4, 1});
    for (int16_t format : {1, 2, 3, 4}) {
        SCOPED_TRACE(format);
        std::filesystem::remove(path_);
        EXPECT_EQ(Export(format).error, 0);
        const nlohmann::json rows = RowsReadByPython(path_);
        ASSERT_EQ(rows.size(), format >= 3 ? 4u : 3u);
        const nlohmann::json& anna = rows[format >= 3 ? 1 : 0];
        const nlohmann::json& bert = rows[format >= 3 ? 2 : 1];
        const size_t columns = format % 2 == 0 ? 2 : 6;
        for (const auto& row : rows)
            EXPECT_EQ(row.size(), columns);
        const size_t purpose = format % 2 == 0 ? 0 : 3;
        const size_t name = format % 2 == 0 ? 1 : 0;
        EXPECT_EQ(anna[purpose], "Miete Januar und Februar Maerz");
        EXPECT_EQ(bert[name], "Be rt");
    }
}

TEST_F(EntityExport, TheExportImportedAgainGivesTheSameRecords) {
    Fill();
    list_.records[2]->flag = true;
    View({1, 2, 3});
    EXPECT_EQ(Export(1).error, 0);

    KindList imported;
    ExportKindModel target;
    ui::SetGetFileHook([this](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        paths = {path_};
        return 0;
    });
    auto* import = new TImportCommand();
    import->InitImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&imported), kExportRecordSeparator,
                              kExportFieldSeparator, kImportFileType, kImportBufferSize, -1, -1);
    EXPECT_EQ(FailureRaisedBy([&] { import->DoIt(); }), 0);
    import->Free();
    ASSERT_EQ(target.stored.size(), list_.records.size());
    for (const KindRecord* r : list_.records) {
        ASSERT_TRUE(target.stored.count(r->name)) << r->name;
        EXPECT_EQ(target.stored[r->name].flag, r->flag) << r->name;
        EXPECT_EQ(target.stored[r->name].amount, r->amount) << r->name;
    }
}

TEST_F(EntityExport, ACancelOrAFailingWriteLeavesTheReplacedFileByteForByte) {
    Fill();
    View({1, 3});
    const std::string old = std::string("Vorher\r\0\xFF", 9) + std::string(40000, 'x');
    struct Case {
        const char* name;
        int32_t cancelAfter;
        int failingStep; // -1 none, else the write step that fails with EIO
        int32_t error;
    };
    const Case cases[] = {
        {"cancel after two records", 2, -1, 0},
        {"the write fails", -1, int(files::WriteStep::kWrite), files::OSErrFromErrno(EIO)},
        {"the flush fails", -1, int(files::WriteStep::kSync), files::OSErrFromErrno(EIO)},
        {"the rename fails", -1, int(files::WriteStep::kRename), files::OSErrFromErrno(EIO)},
    };
    for (const Case& c : cases) {
        std::ofstream(path_, std::ios::binary) << old;
        TStoppingTabTextExport::cancelAfter = c.cancelAfter;
        files::SetWriteStepHook(
            [&c](files::WriteStep step, const std::string&) { return int(step) == c.failingStep ? EIO : 0; });
        const TMAException failure = Export(2);
        files::SetWriteStepHook(nullptr);
        EXPECT_EQ(failure.error, c.error) << c.name;
        if (c.cancelAfter >= 0)
            EXPECT_EQ(failure.message, kCancelMessage) << c.name;
        EXPECT_EQ(ExportedFileBytes(path_), old) << c.name;
        EXPECT_EQ(ExportFolderNames(), std::vector<std::string>{"Export.txt"}) << c.name << ": nothing left beside it";
    }
    // Without a file before, a cancel keeps the lines written so far.
    std::filesystem::remove(path_);
    TStoppingTabTextExport::cancelAfter = 2;
    const TMAException failure = Export(2);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage);
    EXPECT_EQ(ExportedFileBytes(path_), "Anna\t12 EUR\rBert\t-3 EUR\r");
}

// The first export to a new name, killed at seeded moments spread over a
// whole run: the chosen name holds the whole export or nothing, never a
// part of it, and the next export leaves nothing beside it.
TEST_F(EntityExport, AFirstExportKilledAtAnyMomentLeavesTheWholeFileOrNone) {
    FillMany();
    View({1, 4});
    filetest::KillTrials trials(20162, 8);
    SCOPED_TRACE("seed " + std::to_string(trials.Seed()));
    constexpr useconds_t kStepPause = 3000;
    const filetest::WriterEnd whole =
        filetest::RunWriterInChild([&] { ExportOrThrow(); }, kStepPause, std::chrono::microseconds(-1));
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.status, 0);
    const std::string exported = ExportedFileBytes(path_);
    ASSERT_GT(exported.size(), 2 * files::kWritePiece);
    int found = 0;
    for (int trial = 1; trial <= trials.Count(); ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::filesystem::remove(path_);
        filetest::RunWriterInChild([&] { ExportOrThrow(); }, kStepPause, trials.MomentWithin(whole.took));
        if (std::filesystem::exists(path_)) {
            ++found;
            EXPECT_EQ(ExportedFileBytes(path_), exported) << "a part of the export under the chosen name";
        }
        ExpectAtMostTheScratchFileBeside();
    }
    std::filesystem::remove(path_);
    ExportOrThrow();
    EXPECT_EQ(ExportFolderNames(), std::vector<std::string>{"Export.txt"});
    std::printf("%d of %d killed exports had put their file in place; a whole one wrote for %lld us\n", found,
                trials.Count(), static_cast<long long>(whole.took.count()));
}

// The power fails at every step of an export, to a new name and over an
// older file: until the export has gone through the name holds what it
// held before, nothing or the older file, then the whole export; a scratch
// file left beside it is taken by the next export.
TEST_F(EntityExport, APowerLossAtEveryStepLeavesTheOlderFileOrNoneOrTheWholeExport) {
    FillMany();
    View({1, 4});
    const std::string older = "Vorher\r";
    for (const bool overAnOlderFile : {false, true}) {
        SCOPED_TRACE(overAnOlderFile ? "over an older file" : "to a new name");
        const auto prepare = [&] {
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directories(folder_);
            if (overAnOlderFile)
                std::ofstream(path_, std::ios::binary) << older;
        };
        prepare();
        const int steps = filetest::StepsOfSave(path_, [&] { ExportOrThrow(); });
        const std::string exported = ExportedFileBytes(path_);
        filetest::LosePowerAtEveryStep(path_, steps, prepare, [&] { ExportOrThrow(); },
                                       [&](filetest::PowerLost at) {
                                           filetest::ExpectWhatThePowerLossKept(
                                               path_, at, overAnOlderFile ? std::optional(older) : std::nullopt,
                                               exported);
                                           ExpectAtMostTheScratchFileBeside();
                                           ExportOrThrow();
                                           EXPECT_EQ(ExportFolderNames(), std::vector<std::string>{"Export.txt"});
                                       });
    }
}

TEST_F(EntityExport, TheXMLFormatsGoToTheApplicationsWriter) {
    Fill();
    View({1});
    for (int16_t format : {5, 6}) {
        writers_ = WriterLog{};
        EXPECT_EQ(Export(format).error, 0);
        ASSERT_EQ(writers_.made.size(), 1u) << format;
        const EntityExportRequest& request = writers_.made[0];
        EXPECT_EQ(request.command, kExportCommandNumber);
        EXPECT_EQ(request.format, format);
        EXPECT_EQ(files::FSSpecPath(request.destination), path_);
        EXPECT_EQ(request.list, KindListRef(&list_));
        EXPECT_TRUE(request.fromView);
        EXPECT_EQ(request.creator, kExportCreator);
        EXPECT_EQ(request.fileType, kExportTextFileType);
        EXPECT_EQ(writers_.calls, (std::vector<std::string>{"open", "write", "free"}));
    }
    EXPECT_TRUE(ExportFolderNames().empty()) << "the tab text writer is not involved";
    // A failing writer is freed and its failure goes on; without a writer
    // the export fails with -108.
    writers_ = WriterLog{};
    writers_.failWrite = -34;
    EXPECT_EQ(Export(5).error, -34);
    EXPECT_EQ(writers_.calls, (std::vector<std::string>{"open", "write", "free"}));
    noWriter_ = true;
    EXPECT_EQ(Export(6).error, -108);
}

} // namespace
