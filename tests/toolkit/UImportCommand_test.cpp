// Importing delimited text into the test kind: files written by Python's
// csv module with each line end, lines short, long and longer than the
// buffer, refused fields and records in the error log, the duplicate
// question's answers, the start dialog that empties the file first, the
// error codes of the event form, and the word list behind yes/no fields.
#include "UImportCommand.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EntityCommandTestSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UIndicator.h"
#include "UNumbers.h"
#include "UTagtextList.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "ui/FileDialogs.h"

namespace {

// Resource id of the word list, read into tags_ for the word tests and handed to the import
// command so that yes/no fields accept its words.
constexpr int16_t kWords = 5800;

// ---------------------------------------------------------------- words

class TagWords : public ToolkitViewTest {
protected:
    // The list is initialised before ReadTags fills it from resource 5800. Each test gets a list
    // of its own, so nothing one test does to it reaches the next.
    void SetUp() override {
        ToolkitViewTest::SetUp();
        tags_ = new TTagtextList();
        tags_->InitTagtextList();
        tags_->ReadTags(kWords);
    }
    void TearDown() override {
        tags_->FreeAll();
        ToolkitViewTest::TearDown();
    }
    TTagtextList* tags_ = nullptr;
};

// Mac Roman bytes of a UTF-8 text, as the resources and the log hold them.
std::string MacRoman(const std::string& utf8) {
    // A text that cannot be converted becomes "?", so a bad literal shows up as a failed
    // comparison instead of an exception from an empty optional.
    return cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or("?");
}
std::string Utf8(const std::string& macRoman) {
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

// Text and stored word are compared by at most 51 characters. The long word is therefore found by
// its first 51, by 60 or whole, while its first 50 are one short of the stored word and give -1,
// the answer for an unknown or empty text.
TEST_F(TagWords, AreFoundWhateverTheirCaseAndByTheirFirst51Characters) {
    // Converted before it is cut: substr counts bytes, and an umlaut takes two bytes in UTF-8 but
    // one in Mac Roman, so only here do 51 bytes mean 51 characters.
    const std::string longWord = MacRoman("Ein sehr langes Stichwort, das weit über die erlaubte Länge hinausgeht");
    const struct {
        std::string text;
        int16_t tag;
    } cases[] = {
        {"ja", 31},
        {"JA", 31},
        {"Ja", 31},
        {"nein", 30},
        {"x", 31},
        {MacRoman("ärger"), 7},
        {MacRoman("ÄRGER"), 7},
        {MacRoman("Ärger"), 7},
        {"odd", 13},
        {longWord.substr(0, 51), 12},
        {longWord.substr(0, 60), 12},
        {longWord, 12},
        {longWord.substr(0, 50), -1},
        {"vielleicht", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags_->FindTag(c.text), c.tag) << Utf8(c.text);
    // One string serves all three calls on purpose. Tag 99 is not in the list and must empty it;
    // otherwise the "JA" of the call before would remain.
    std::string text;
    tags_->GetTagText(31, text);
    EXPECT_EQ(text, "JA");
    tags_->GetTagText(99, text);
    EXPECT_EQ(text, "");
    tags_->GetTagText(12, text);
    EXPECT_EQ(text.size(), 51u);
    EXPECT_EQ(tags_->GetSize(), 8);
}

// An empty text is a valid false, and "0" and "1" are valid even without a word list. Other
// numbers are refused, and so is a word whose tag stands for neither yes nor no: tag 7 is found in
// the list and still answers false.
TEST_F(TagWords, TextToBooleanReadsWordsAndTheNumbersZeroAndOne) {
    const struct {
        const char* text;
        bool withTags;
        bool valid;
        bool value;
    } cases[] = {
        {"", true, true, false},       {"", false, true, false},     {"1", true, true, true},
        {"1", false, true, true},      {"0", true, true, false},     {"2", true, false, false},
        {"-1", true, false, false},    {"ja", true, true, true},     {"NEIN", true, true, false},
        {"Wahr", true, true, true},    {"ja", false, false, false},  {"\x8A" "rger", true, false, false}, // "ärger", tag 7
        {"eins", true, false, false},  {"99999", true, false, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that reports success without
        // writing its result fails the check below.
        bool value = !c.value;
        EXPECT_EQ(TextToBoolean(c.text, value, c.withTags ? tags_ : nullptr), c.valid) << '"' << c.text << '"';
        // For a refused text only the return value counts; what is left in value is not checked.
        if (c.valid)
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST_F(TagWords, AMissingListFailsAndAShortOneKeepsWhatCameBefore) {
    auto* list = new TTagtextList();
    list->InitTagtextList();
    // -192 is the Resource Manager's resNotFound. The failure leaves the list alive, so it is
    // still freed by hand on the next line.
    EXPECT_EQ(FailureRaisedBy([&] { list->ReadTags(5899); }), -192);
    list->FreeAll();

    // Count 2; one whole entry ("ab", padded), then one whose text runs
    // past the end.
    const uint8_t image[] = {0, 2, 0, 31, 2, 'a', 'b', 0, 0, 30, 9, 'x'};
    std::vector<TagEntry> entries;
    EXPECT_FALSE(ParseTagResource(image, sizeof image, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, 31);
    EXPECT_EQ(entries[0].text, "ab");
    entries.clear();
    // The first 8 bytes end exactly behind the first entry. The count still promises two, so a
    // clean cut between entries is a failure as well.
    EXPECT_TRUE(ParseTagResource(image, 8, entries) == false);
    // Tags are signed: 0xFF,0xFE reads as -2, not 65534. Length byte and three letters make four
    // bytes, so no padding follows and the 8 bytes are used up exactly.
    const uint8_t one[] = {0, 1, 0xFF, 0xFE, 3, 'o', 'd', 'd'};
    entries.clear();
    EXPECT_TRUE(ParseTagResource(one, sizeof one, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, -2);
}

// --------------------------------------------------------------- import

// Rows written by Python's csv module: TAB between fields, the given line
// end, no quoting. Answers the file's path.
std::string WriteRowsWithPython(const std::string& path, const nlohmann::json& rows, const std::string& lineEnd) {
    // newline='' keeps Python from translating the line ends, so the file holds exactly the
    // terminator passed as the third argument.
    const std::string script =
        "import csv, json, sys\n"
        "rows = json.loads(sys.argv[2])\n"
        "with open(sys.argv[1], 'w', newline='', encoding='latin-1') as f:\n"
        "    w = csv.writer(f, delimiter='\\t', lineterminator=sys.argv[3], quoting=csv.QUOTE_NONE,"
        " escapechar=None, quotechar=None)\n"
        "    for r in rows:\n"
        "        w.writerow(r)\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    // The line end is passed as the two characters \r or \n inside $'...', which bash turns into
    // the real control byte.
    std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + path + "' '" + rows.dump() + "' $'" +
                          (lineEnd == "\r" ? "\\r" : lineEnd == "\n" ? "\\n" : "\\r\\n") + "'";
    // std::system runs sh, which need not know $'...', hence the bash around it. The whole command
    // then stands in double quotes, so those of the JSON text have to be escaped.
    command = "bash -c \"" + std::regex_replace(command, std::regex("\""), "\\\"") + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    unlink(scriptPath.c_str());
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    // Read in binary so that CR and LF arrive unchanged; the caller counts them one by one.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Answers every duplicate or start dialog that comes to the front.
struct DialogAnswerer {
    std::function<void(TWindow*)> answer;
    int asked = 0;
    ui::EventLoopTimerRef timer = nullptr;
    // DoIt does not return while a dialog waits for its answer, so the answer has to come from a
    // timer that fires inside the dialog's event loop. Ticks with no window, or with a front
    // window that is no dialog, do nothing.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<DialogAnswerer*>(data);
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        if (!window)
            return;
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("ALRT")));
        // A dismissed dialog can still be in front at the next tick. Without the fDismissed check
        // it would be answered again and asked would count too high.
        if (!dialog || dialog->fDismissed)
            return;
        ++self->asked;
        self->answer(window);
    }
    explicit DialogAnswerer(std::function<void(TWindow*)> a) : answer(std::move(a)) {
        // The timer keeps the address of this object, so an answerer must stay where it was built
        // and must not be copied.
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &timer);
    }
    // Ends the ticks before the object goes away; a later one would use a dangling pointer.
    ~DialogAnswerer() { ui::RemoveEventLoopTimer(timer); }
};

// Builds the code from the first four characters, the first in the top byte: "OK  " gives
// 0x4F4B2020. The text needs at least four characters, hence the padding blanks in the callers.
// The cast to uint8_t keeps bytes above 0x7F from being sign-extended into the higher ones.
uint32_t ItemCode(const char* text) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

// Sets the controls first and dismisses last, because the command reads its choices once the
// dialog is closed. A check box or radio button that is not there is passed over, but the window
// must have an ALRT view, which Fire has made sure of.
void Answer(TWindow* window, const char* checkBox, bool on, const char* item, const char* radio = nullptr) {
    if (auto* box = dynamic_cast<TCheckBox*>(window->FindSubView(ItemCode(checkBox))))
        box->SetState(on, false);
    if (radio) {
        // The ASK button is switched off by hand before the wanted one goes on, so that two are
        // not on together. When "ASK " itself is wanted it goes off and on again.
        if (auto* asking = dynamic_cast<TRadio*>(window->FindSubView(ItemCode("ASK "))))
            asking->SetState(false, false);
        if (auto* button = dynamic_cast<TRadio*>(window->FindSubView(ItemCode(radio))))
            button->SetState(true, false);
    }
    dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("ALRT")))->Dismiss(ItemCode(item));
}

class Import : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
        InitUImportCommand();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zentavo-import-XXXXXX";
        folder_ = mkdtemp(pattern);
        // Fixes the date that the log header prints as 15.12.2026. The time of day still comes
        // from the clock.
        SetTodayForTesting([] { return MakeDMYLong(2026, 12, 15); });
    }
    void TearDown() override {
        ui::SetGetFileHook(nullptr);
        SetTodayForTesting(nullptr);
        CloseLog();
        std::system(("rm -rf '" + folder_ + "'").c_str());
        ToolkitViewTest::TearDown();
    }
    // The log window outlives the command that wrote to it. It has to be closed between cases, or
    // Log() would still return the text of an earlier import.
    static void CloseLog() {
        if (TLogErrorView* log = CurrentLogErrorView())
            if (auto* window = dynamic_cast<TWindow*>(log->GetWindow()))
                window->Close();
        EXPECT_EQ(CurrentLogErrorView(), nullptr);
    }
    // Files are numbered, so several imports in one test do not overwrite each other's input. Give
    // at least one row a field count other than two: nlohmann reads a list made up only of pairs
    // that begin with a string as an object, not as an array of rows.
    std::string File(const nlohmann::json& rows, const std::string& lineEnd = "\r") {
        return WriteRowsWithPython(folder_ + "/rows-" + std::to_string(++files_) + ".txt", rows, lineEnd);
    }
    // For input whose exact bytes matter, such as lines measured against the buffer size; nothing
    // is added, not even a last line end.
    std::string RawFile(const std::string& bytes) {
        const std::string path = folder_ + "/raw-" + std::to_string(++files_) + ".txt";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Imports the file into the list; answers the progress maximum.
    int32_t Run(const std::string& path, TImportCommand* command = nullptr) {
        // Stands in for the file dialog; 0 means that a file was chosen. The path is captured by
        // value because the hook stays installed until TearDown, after this call has returned.
        ui::SetGetFileHook([path](const ui::GetFileRequest&, std::vector<std::string>& paths) {
            paths = {path};
            return 0;
        });
        if (!command) {
            command = new TImportCommand();
            command->InitImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&list_), 13, 9,
                                       kImportFileType, kImportBufferSize, kWords, -1);
        }
        // Remains -1 if DoIt fails or the command has no progress. The maximum is read before
        // Free, while the command still exists.
        int32_t maximum = -1;
        const int32_t error = FailureRaisedBy([&] {
            command->DoIt();
            if (command->fProgress)
                maximum = command->fProgress->GetMaximum();
        });
        EXPECT_EQ(error, 0);
        command->Free();
        return maximum;
    }
    // The log as UTF-8 with CR line ends.
    std::string Log() {
        TLogErrorView* log = CurrentLogErrorView();
        mm::Handle handle = log ? log->GetTextHandle() : nullptr;
        // The handle's text has no terminating zero, so its length comes from the handle size. The
        // handle is the caller's and is disposed of below, after the copy.
        std::string text = handle ? Utf8(std::string(*handle, static_cast<size_t>(mm::GetHandleSize(handle)))) : "";
        if (handle)
            mm::DisposeHandle(handle);
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    }
    // The pointer leads into model_.stored and is good only until that entry is removed, so fetch
    // it anew after clearing or another import.
    const KindImage* Stored(const std::string& name) {
        auto it = model_.stored.find(name);
        return it == model_.stored.end() ? nullptr : &it->second;
    }

    KindModel model_;
    KindList list_;
    std::string folder_;
    int files_ = 0;
};

TEST_F(Import, EveryLineOnceWithEachLineEndAndTheMaximumCountsBothBytesOfCRLF) {
    const nlohmann::json rows = {{"Anna", "ja", "12"}, {"Bert", "nein", "-3"}, {"Cora", "", "7"}};
    for (const std::string lineEnd : {"\r", "\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd == "\r" ? "CR" : lineEnd == "\n" ? "LF" : "CR LF");
        model_.stored.clear();
        model_.insertOrder.clear();
        const std::string path = File(rows, lineEnd);
        const std::string bytes = ReadWholeFile(path);
        // Three rows give 3 end bytes with CR or LF and 6 with CR LF, so the expected maximum is 4
        // or 7. The second byte of a CR LF counts for the progress but must not make an extra,
        // empty record.
        int ends = 0;
        for (char c : bytes)
            ends += c == '\r' || c == '\n';
        EXPECT_EQ(Run(path), ends + 1);
        EXPECT_EQ(model_.insertOrder, (std::vector<std::string>{"Anna", "Bert", "Cora"}));
        ASSERT_TRUE(Stored("Anna") && Stored("Bert") && Stored("Cora"));
        EXPECT_TRUE(Stored("Anna")->flag);
        EXPECT_EQ(Stored("Anna")->amount, 12);
        EXPECT_FALSE(Stored("Bert")->flag);
        EXPECT_EQ(Stored("Bert")->amount, -3);
        EXPECT_EQ(Stored("Cora")->amount, 7);
        EXPECT_EQ(Log(), "");
    }
    // The prototype was never registered for storing, and every record
    // made was let go again.
    EXPECT_GE(model_.unregisters, 3);
    EXPECT_EQ(model_.Alive(), 0);
}

// Missing fields leave the record's defaults, false and 0; fields beyond the third are ignored; a
// name of 300 characters is cut to 255 without a log entry.
TEST_F(Import, ShortLongAndEmptyLinesAndLongFields) {
    const std::string wide(300, 'w');
    Run(File({{"Dora"}, {"Emil", "1", "5", "mehr", "noch mehr"}, nlohmann::json::array(), {wide, "0", "1"},
              nlohmann::json::array(), {"Fritz", "ja", "2"}}));
    EXPECT_EQ(model_.insertOrder, (std::vector<std::string>{"Dora", "Emil", std::string(255, 'w'), "Fritz"}));
    ASSERT_TRUE(Stored("Dora"));
    EXPECT_FALSE(Stored("Dora")->flag);
    EXPECT_EQ(Stored("Dora")->amount, 0);
    EXPECT_EQ(Stored("Emil")->amount, 5);
    EXPECT_EQ(Log(), "") << "an empty line is no error";
}

TEST_F(Import, ALineLongerThanTheBufferIsLoggedOnceAndLeftOutWhole) {
    // 1024 bytes fit the buffer exactly; 1025 and 2000 do not.
    const std::string fits = std::string(1020, 'a') + "\t1\t5";
    ASSERT_EQ(fits.size(), 1024u);
    const std::string over = std::string(1021, 'b') + "\t1\t5";
    const std::string huge = std::string(1995, 'c') + "\t1\t5";
    for (const std::string lineEnd : {"\r", "\r\n"}) {
        SCOPED_TRACE(lineEnd == "\r" ? "CR" : "CR LF");
        // Each round expects exactly two messages, so the log of the round before must be gone.
        CloseLog();
        model_.stored.clear();
        model_.insertOrder.clear();
        Run(RawFile("Anna\t1\t1" + lineEnd + fits + lineEnd + over + lineEnd + "Bert\t0\t2" + lineEnd + huge +
                    lineEnd + "Cora\t0\t3"));
        EXPECT_EQ(model_.insertOrder,
                  (std::vector<std::string>{"Anna", std::string(255, 'a'), "Bert", "Cora"}));
        ASSERT_TRUE(Stored("Cora"));
        EXPECT_EQ(Stored("Cora")->amount, 3) << "the line after a long one keeps its fields";
        const std::string log = Log();
        size_t count = 0;
        // Stepping one past each hit keeps find from returning the same place forever. Two hits
        // mean one message per overlong line, however many buffers it filled.
        for (size_t at = 0; (at = log.find("länger als 1024", at)) != std::string::npos; ++at)
            ++count;
        EXPECT_EQ(count, 2u) << log;
    }
}

// One refused field keeps its whole record out, as with Fr?da, Gus and Hans. The record's own
// check either refuses it, as for the empty name, or lets it in with a remark, as for !Ida. Record
// numbers count from 1 and include refused records.
TEST_F(Import, RefusedFieldsAndRecordsGoToTheLogWithTheirNumbersAndColumns) {
    Run(File({{"Fr?da", "ja", "1"}, {"Gus", "vielleicht", "2"}, {"Hans", "ja", "zwoelf"}, {"", "ja", "4"},
              {"!Ida", "nein", "5"}, {"Jan", "1", "6"}}));
    EXPECT_EQ(model_.insertOrder, (std::vector<std::string>{"!Ida", "Jan"}));
    const std::string log = Log();
    EXPECT_NE(log.find("Import in „“ am 15.12.2026 "), std::string::npos) << log;
    // Only the form of the time is checked, since the fixture fixes the day alone.
    EXPECT_TRUE(std::regex_search(log, std::regex("am 15\\.12\\.2026 [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << log;
    EXPECT_NE(log.find("Satz 1, Spalte „Name“: „Fr?da“"), std::string::npos) << log;
    EXPECT_NE(log.find("Satz 2, Spalte „Aktiv“: „vielleicht“"), std::string::npos) << log;
    EXPECT_NE(log.find("Satz 3, Spalte „Betrag“: „zwoelf“"), std::string::npos) << log;
    EXPECT_NE(log.find("Satz 4 „“ wurde nicht übernommen:\rDer Name fehlt."), std::string::npos) << log;
    EXPECT_NE(log.find("Satz 5 „!Ida“ wurde mit Hinweisen übernommen:\rDer Name beginnt"), std::string::npos)
        << log;
    // One header for the import; a second import adds its own after a
    // line end, in the same window.
    TLogErrorView* first = CurrentLogErrorView();
    Run(File({{"K?rl", "ja", "1"}}));
    EXPECT_EQ(CurrentLogErrorView(), first);
    const std::string both = Log();
    size_t headers = 0;
    for (size_t at = 0; (at = both.find("Import in", at)) != std::string::npos; ++at)
        ++headers;
    EXPECT_EQ(headers, 2u);
}

// Anna, Bert and Cora are stored already and Dora is new. With the box ALLE on, the first answer
// holds for the rest and one question is asked; with it off there are three. Dora is imported
// without a question whichever answer is given.
TEST_F(Import, TheDuplicateQuestionsFourAnswers) {
    const struct {
        const char* what;
        const char* item;
        bool all;
        int asked;
        bool replaced;
    } cases[] = {
        {"replace all", "OK  ", true, 1, true},
        {"replace each", "OK  ", false, 3, true},
        {"skip all", "CNCL", true, 1, false},
        {"skip each", "CNCL", false, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model_.stored.clear();
        list_.records.clear();
        model_.Store(list_, "Anna", 1);
        model_.Store(list_, "Bert", 2);
        model_.Store(list_, "Cora", 3);
        // Made anew for each case, so asked starts at 0 and the timer is gone before the next case
        // begins.
        DialogAnswerer answerer([&](TWindow* window) { Answer(window, "ALLE", c.all, c.item); });
        Run(File({{"Anna", "ja", "10"}, {"Bert", "ja", "20"}, {"Dora", "ja", "40"}, {"Cora", "ja", "30"}}));
        EXPECT_EQ(answerer.asked, c.asked);
        ASSERT_TRUE(Stored("Dora"));
        EXPECT_EQ(Stored("Anna")->amount, c.replaced ? 10 : 1);
        EXPECT_EQ(Stored("Cora")->amount, c.replaced ? 30 : 3);
        // A replaced record keeps its stored id.
        EXPECT_EQ(Stored("Anna")->id, list_.records[0]->id);
        // Holds for skipping as well as replacing: no record buffer may be left over after either
        // answer.
        EXPECT_EQ(model_.liveBuffers.size(), 0u);
    }
}

// A refused record answers the base itself and a refused field the base minus its column: with
// -30000, the amount in column 3 gives -30003. The import stops at the first error, so Anna stays
// stored while Cora, behind the refused line, is never reached.
TEST_F(Import, TheEventFormAnswersCodesFromItsErrorBase) {
    const struct {
        const char* what;
        std::string data;
        int32_t error;
        std::vector<std::string> stored;
    } cases[] = {
        {"all taken", "Anna\tja\t1\rBert\tnein\t2\r\nCora\t1\t3", 0, {"Anna", "Bert", "Cora"}},
        {"a refused name", "Anna\tja\t1\rB?rt\tja\t2\rCora\t1\t3", -30001, {"Anna"}},
        {"a refused flag", "Anna\tvielleicht\t1", -30002, {}},
        {"a refused amount", "Anna\tja\tzwoelf", -30003, {}},
        {"a refused record", "Anna\tja\t1\r\tja\t2", -30000, {"Anna"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model_.stored.clear();
        model_.insertOrder.clear();
        auto* command = new TImportCommand();
        command->InitImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&list_), 13, 9, kImportFileType,
                                   kImportBufferSize, kWords, -1);
        // Must come between initialising and DoIt, as it replaces the file by the given text. The
        // skip rule is passed along, so no duplicate question can hold up the call.
        command->SetEventData(c.data, -30000, kDuplicateSkipAll);
        int32_t message = 0;
        int32_t error = 0;
        // Caught by hand instead of through FailureRaisedBy, because the failure's message is
        // needed besides its error code.
        try {
            command->DoIt();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            error = failure.error;
            message = failure.message;
        }
        EXPECT_EQ(error, c.error);
        // The message has 130 in its upper 16 bits and 0 in the lower ones. It is checked only
        // after a failure, since success leaves it at 0.
        if (error)
            EXPECT_EQ(message, 130 * 65536);
        EXPECT_EQ(command->fProgress, nullptr);
        command->Free();
        EXPECT_EQ(model_.insertOrder, c.stored);
        // Only a record's own check writes to the log; refused fields
        // answer their code alone.
        EXPECT_EQ(CurrentLogErrorView() != nullptr, c.error == -30000);
        CloseLog();
    }
}

// The choices count only if the import goes ahead. After a cancel, or with a read-only database,
// the rule stays at kDuplicateAsk although REPL was selected, and nothing is emptied or imported.
TEST_F(Import, TheStartDialogEmptiesTheFileAndFixesTheDuplicateRule) {
    const struct {
        const char* what;
        const char* item;
        bool deleteAll;
        const char* radio;
        bool readOnly;
        int emptied;
        int16_t rule;
        bool imported;
    } cases[] = {
        {"empty first, replace", "OK  ", true, "REPL", false, 1, kDuplicateReplaceAll, true},
        {"keep, skip", "OK  ", false, "SKIP", false, 0, kDuplicateSkipAll, true},
        {"keep, ask", "OK  ", false, "ASK ", false, 0, kDuplicateAsk, true},
        {"cancelled", "CNCL", true, "REPL", false, 0, kDuplicateAsk, false},
        {"read-only", "OK  ", true, "REPL", true, 0, kDuplicateAsk, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model_.stored.clear();
        model_.insertOrder.clear();
        model_.emptiedFile = 0;
        model_.databaseReadOnly = c.readOnly;
        list_.records.clear();
        // Run is not used here because it frees the command before fDuplicateRule could be read.
        auto* command = new TDeleteAllImportCommand();
        command->InitDeleteAllImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&list_), 13, 9,
                                            kImportFileType, kImportBufferSize, kWords, -1, 12);
        DialogAnswerer answerer([&](TWindow* window) { Answer(window, "DELA", c.deleteAll, c.item, c.radio); });
        const std::string path = File({{"Anna", "ja", "1"}});
        ui::SetGetFileHook([path](const ui::GetFileRequest&, std::vector<std::string>& paths) {
            paths = {path};
            return 0;
        });
        // Neither the cancelled dialog nor the read-only database reaches the caller as a failure.
        EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
        EXPECT_EQ(command->fDuplicateRule, c.rule);
        command->Free();
        EXPECT_EQ(model_.emptiedFile, c.emptied);
        EXPECT_EQ(list_.rowClears, c.emptied ? 1 : list_.rowClears);
        EXPECT_EQ(model_.insertOrder.size(), c.imported ? 1u : 0u);
    }
}

TEST_F(Import, ACancelledFileChoiceImportsNothing) {
    // The hook answers as the file dialog does when the user cancels. DoIt must take that as a
    // quiet end, with nothing stored and no failure raised.
    ui::SetGetFileHook([](const ui::GetFileRequest&, std::vector<std::string>&) { return ui::kUserCanceledErr; });
    auto* command = new TImportCommand();
    command->InitImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&list_), 13, 9, kImportFileType,
                               kImportBufferSize, -1, -1);
    EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
    command->Free();
    EXPECT_TRUE(model_.insertOrder.empty());
}

} // namespace
