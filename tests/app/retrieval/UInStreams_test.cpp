// The file input streams, the profile filter, the file output tee and the
// data folders, over temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "StreamTestStages.h"
#include "UInStreams.h"
#include "UnprivilegedRun.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "ui/Alerts.h"

using namespace streamtest;
namespace fs = std::filesystem;

namespace {

// Reads in binary, so carriage returns and zero bytes come through unchanged. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The stream is a temporary and closes at the end of the statement, so
// the contents are on disk before a stream under test opens the file.
void WriteFile(const fs::path& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// Every file below the root with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    // Only regular files are recorded, by their full path. A comparison of two snapshots therefore
    // shows files added, removed or changed, but not a new empty folder.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().string()] = ReadFile(entry.path());
    return files;
}

// Text that shows where every byte came from.
std::string ScriptText(size_t size)
{
    std::string text;
    // The numbers differ from line to line, so a block that is lost, doubled or swapped cannot go
    // unnoticed. The last line is cut wherever the wanted size falls.
    for (size_t i = 0; text.size() < size; ++i)
        text += "set v" + std::to_string(i) + " = " + std::to_string(i * 7) + "\r";
    text.resize(size);
    return text;
}

// Scrambles the text with the separate Python tool, so the stream's unscrambling is measured
// against another implementation. If the tool fails, the result is empty and the caller's size
// check stops the test. Both work files are removed again.
std::string ScrambledByTool(const fs::path& folder, const std::string& plain)
{
    const fs::path in = folder / "plain.tmp", out = folder / "scrambled.tmp";
    WriteFile(in, plain);
    const std::string tool = std::string(ZENTAVO_TEST_DATA_DIR) + "/../../tools/scramble_text.py";
    const std::string command = "/usr/bin/python3 " + tool + " " + in.string() + " " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string scrambled = ReadFile(out);
    fs::remove(in);
    fs::remove(out);
    return scrambled;
}

using testfolders::RunUnprivileged;

// Gives each test a script folder in a temporary tree and the number under which the streams know
// that folder. RunScript drives a whole script into a sink, and OpenFailure only tries to open
// one.
class InStreams : public testing::Test {
protected:
    static void SetUpTestSuite() { InitUDataStreams(); }
    void SetUp() override
    {
        fFolder = fTree.Root() / "Skripte";
        fs::create_directories(fFolder);
        fFolderID = files::FolderID(fFolder.string());
    }
    // Everything a script stream delivers, and how many deliveries.
    std::string RunScript(const std::string& name, size_t* deliveries = nullptr)
    {
        auto* stream = new TScriptInStream();
        stream->InitScriptInStream(name, 0, fFolderID);
        Log log;
        auto* sink = new TByteSink(log);
        // The sink follows the script stream, so Run pushes each fill into it, and the log counts
        // the deliveries.
        stream->InsertBefore(sink);
        stream->Run();
        std::string all = sink->All();
        if (deliveries)
            *deliveries = log.deliveries.size();
        sink->Close(); // an input stream stays: its owner frees it
        stream->Free();
        return all;
    }
    // The file is already opened by the init call, so a refused name is noticed without running
    // the stream.
    int32_t OpenFailure(const std::string& name)
    {
        return RaisedBy([&] {
            auto* stream = new TScriptInStream();
            stream->InitScriptInStream(name, 0, fFolderID);
            stream->Free();
        });
    }

    TempTree fTree;
    fs::path fFolder;
    int32_t fFolderID = 0;
};

TEST_F(InStreams, AScriptCrossesSeveralFillsUnchangedAndEndsWithTheEndMark)
{
    const std::string text = ScriptText(20000);
    WriteFile(fFolder / "Gross_P", text);
    size_t deliveries = 0;
    EXPECT_EQ(RunScript("Gross_P", &deliveries), text + "\x04");
    // The text is longer than two fills of 8190 bytes, which reach only to 16380, so at least a
    // third delivery is needed.
    EXPECT_GE(deliveries, 3u);
}

// Both kinds of name are tried: with the ending _P the file is read as it stands, without it the
// contents are unscrambled. An empty file must end the same way in both.
TEST_F(InStreams, AnEmptyScriptDeliversOnlyTheEndMark)
{
    WriteFile(fFolder / "Leer_P", "");
    EXPECT_EQ(RunScript("Leer_P"), "\x04");
    WriteFile(fFolder / "Leer", "");
    EXPECT_EQ(RunScript("Leer"), "\x04");
}

TEST_F(InStreams, AScrambledScriptReadsBackAsThePlainOne)
{
    // The added bytes include a zero and the end mark's own value 04, which have to pass as
    // ordinary content. The length 4 is given because the zero would otherwise end the string.
    const std::string text = ScriptText(9000) + std::string("\x80\xff\x00\x04", 4);
    WriteFile(fFolder / "Bank_P", text);
    const std::string scrambled = ScrambledByTool(fTree.Root(), text);
    ASSERT_EQ(scrambled.size(), text.size());
    // Without this a tool that merely copied its input would go unnoticed.
    EXPECT_NE(scrambled, text);
    WriteFile(fFolder / "Bank", scrambled);
    EXPECT_EQ(RunScript("Bank_P"), text + "\x04");
    EXPECT_EQ(RunScript("Bank"), text + "\x04");
}

TEST_F(InStreams, OnlyPlainNamesOfFilesInsideTheFolderAreOpened)
{
    const fs::path outside = fTree.Root() / "outside_P";
    WriteFile(outside, "secret");
    WriteFile(fFolder / "inside_P", "inside");
    fs::create_symlink(outside, fFolder / "Link_P");
    // An alias is judged by where it leads. This one stays inside the folder and is readable
    // below, while Link_P leads out and is refused.
    fs::create_symlink(fFolder / "inside_P", fFolder / "Alias_P");
    fs::create_directories(fFolder / "sub");
    WriteFile(fFolder / "sub" / "deep_P", "deep");
    // Each name but the empty one fails with -43, the same code as for a file that is simply
    // missing, so the code does not tell whether something exists outside the folder.
    const struct {
        std::string name;
        int32_t failure;
    } cases[] = {
        {"", 0},          // no name at all: the failure without a code
        {"../outside_P", -43},
        {outside.string(), -43},
        {"Link_P", -43},  // an alias that leads out of the folder
        {"sub/deep_P", -43},
        {".", -43},
        {"..", -43},
        {"missing_P", -43},
        {"sub", -43}, // a folder, not a file
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenFailure(c.name), c.failure) << c.name;
    EXPECT_EQ(RunScript("Alias_P"), "inside\x04");
    EXPECT_EQ(RunScript("inside_P"), "inside\x04");
}

// ---------------------------------------------------------------- the profile filter

class ProfileFilter : public InStreams {
protected:
    // Adds a separate output folder, so that a profile written by the filter cannot be mixed up
    // with the archive in the script folder.
    void SetUp() override
    {
        InStreams::SetUp();
        fOutput = fTree.Root() / "Profile";
        fs::create_directories(fOutput);
        fOutputID = files::FolderID(fOutput.string());
    }
    // Runs the archive (a plain file) through a filter for the name; the
    // filter's written flag.
    bool Filter(const std::string& archive, const std::string& name)
    {
        WriteFile(fFolder / "Archiv_P", archive);
        auto* input = new TOwnFileInStream();
        input->InitOwnFileInStream("Archiv_P", 0, fFolderID);
        auto* filter = new TFilterProfileStream();
        filter->InitFilterProfileStream(name, 0, fOutputID);
        input->InsertBefore(filter);
        input->Run();
        // The flag is read before the filter is freed.
        const bool written = filter->fWritten;
        filter->Free();
        input->Free();
        // The archive is removed again because tests compare snapshots of the whole tree from
        // before and after, and it would otherwise count as a new file.
        fs::remove(fFolder / "Archiv_P");
        return written;
    }
    fs::path fOutput;
    int32_t fOutputID = 0;
};

TEST_F(ProfileFilter, CutsTheSectionOfTheNameIntoItsProfileFile)
{
    // The x characters in the archive's code stand for any digit, so 1234xxxx fits 12345678. The
    // file name is built from the name in the head and the full code asked for, not from the
    // pattern, and the contents end before the next opening brace.
    const std::string archive = "{11111111 Alt}old profile\r{1234xxxx Bank}line 1\rline 2\r{99999999 Andere}other";
    EXPECT_TRUE(Filter(archive, "12345678"));
    EXPECT_EQ(ReadFile(fOutput / "Bank_12345678_P"), "line 1\rline 2\r");
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec((fOutput / "Bank_12345678_P").string(), spec), 0);
    files::FInfo info;
    ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
    if (info.type != 0) { // only where the file system keeps the codes
        EXPECT_EQ(info.type, 0x54455854u);
        EXPECT_EQ(info.creator, 0x5A545639u);
    }
}

TEST_F(ProfileFilter, FindsTheSectionWhoseHeadIsSplitAcrossTwoFills)
{
    // A fill takes 8190 bytes: the head "{12345678" starts two bytes before
    // the end of the first one.
    std::string archive(8188, '.');
    // The 8188 dots and the characters "{1" make up the first 8190 bytes. The rest of the head,
    // from "2345678" on, comes with the next fill, so the filter has to keep a half-matched head
    // from one delivery to the next.
    archive += "{12345678 Geteilt}split\r{";
    EXPECT_TRUE(Filter(archive, "12345678"));
    EXPECT_EQ(ReadFile(fOutput / "Geteilt_12345678_P"), "split\r");
}

TEST_F(ProfileFilter, AnArchiveWithoutTheSectionWritesNothing)
{
    const auto before = Snapshot(fTree.Root());
    EXPECT_FALSE(Filter("{11111111 Alt}old{22222222 Neu}new", "12345678"));
    EXPECT_EQ(Snapshot(fTree.Root()), before);
}

TEST_F(ProfileFilter, AFilePartThatIsNoPlainNameOrTooLongWritesNothingAnywhere)
{
    // The list holds paths, a leading point or dash, an empty name, a control character and a name
    // of twenty characters, one more than is allowed. The letter b is written as \x62 because
    // directly after \x01 it would be read as part of that escape.
    const char* parts[] = {"../x", "/abs", ".hidden", "-opt", "", "a\x01\x62", "12345678901234567890",
                           "../../escape"};
    for (const char* part : parts) {
        // The snapshot is taken anew for each name, so a file left by one of them is reported for
        // that one alone.
        const auto before = Snapshot(fTree.Root());
        const bool written = Filter(std::string("{12345678 ") + part + "}evil content{", "12345678");
        EXPECT_FALSE(written) << part;
        EXPECT_EQ(Snapshot(fTree.Root()), before) << part;
        EXPECT_FALSE(fs::exists(fTree.Root().parent_path() / "x_12345678_P")) << part;
    }
    // Nineteen characters are still a name.
    EXPECT_TRUE(Filter("{12345678 1234567890123456789}ok{", "12345678"));
    EXPECT_EQ(ReadFile(fOutput / "1234567890123456789_12345678_P"), "ok");
}

TEST_F(ProfileFilter, TheSameSectionHoweverTheArchiveIsCut)
{
    // The head is preceded by three broken beginnings. The brace that ends a failed match must
    // itself be taken as the start of the next one, or the real head after "{123" would be missed.
    const std::string archive = "x{1{12{123{12345678 Teil}body of it\r{next";
    std::string expected;
    // The archive is cut once at each position, both ends included, so the filter is also fed a
    // piece of length 0 and a cut inside the head, the name and the body. It is fed directly,
    // without an input stream.
    for (size_t at = 0; at <= archive.size(); ++at) {
        auto* filter = new TFilterProfileStream();
        filter->InitFilterProfileStream("12345678", 0, fOutputID);
        const std::string pieces[] = {archive.substr(0, at), archive.substr(at)};
        for (const std::string& piece : pieces)
            filter->Feed(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int32_t>(piece.size()));
        EXPECT_TRUE(filter->fWritten) << at;
        filter->Free();
        EXPECT_EQ(ReadFile(fOutput / "Teil_12345678_P"), "body of it\r") << at;
        // Without this the next round could pass on the file of the round before.
        fs::remove(fOutput / "Teil_12345678_P");
    }
}

// ---------------------------------------------------------------- the file output tee

TEST_F(InStreams, TheFileOutputHoldsWhatTheNextStageTook)
{
    Log log;
    auto* tee = new TFileOutStream();
    tee->InitFileOutStream(0, fFolderID, "Kopie", 0x5A545639u, 0x54455854u, true);
    // The twelve bytes of the first text need four rounds at three bytes each. The tee must write
    // just the bytes the next stage took, or the repeated offers of the rest would appear in the
    // file more than once.
    auto* next = new TByteSink(log, 3); // takes three bytes at a time
    tee->InsertBefore(next);
    const std::string text = "hello, world";
    tee->WriteAll(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    tee->WriteLine("more");
    EXPECT_EQ(next->All(), text + "more\r");
    next->Close();
    EXPECT_EQ(ReadFile(fFolder / "Kopie"), text + "more\r");
    // The copy must be readable and writable for its owner alone, as what passes through the
    // stream can be private.
    EXPECT_EQ(fs::status(fFolder / "Kopie").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InStreams, AnExistingFileIsRefusedUnlessDeletedFirstAndLeftAlone)
{
    WriteFile(fFolder / "Da", "keep me");
    auto* tee = new TFileOutStream();
    // The last argument decides about an existing file: false refuses it with -48, true replaces
    // it.
    EXPECT_EQ(RaisedBy([&] { tee->InitFileOutStream(0, fFolderID, "Da", 0, 0, false); }), -48);
    // After the refusal no file is attached, so freeing the tee leaves the existing file as it
    // was.
    EXPECT_EQ(tee->fFileRef, TFileOutStream::kNoFile);
    tee->Free();
    EXPECT_EQ(ReadFile(fFolder / "Da"), "keep me");

    auto* again = new TFileOutStream();
    again->InitFileOutStream(0, fFolderID, "Da", 0, 0, true);
    const std::string text = "new";
    // This tee has no next stage, and the bytes still have to reach the file.
    again->WriteAll(reinterpret_cast<const uint8_t*>(text.data()), 3);
    again->Free();
    EXPECT_EQ(ReadFile(fFolder / "Da"), "new");
}

// ---------------------------------------------------------------- the folders

struct Alert {
    // One call of the alert function: the alert's number, the folder's name and the error code.
    // Equality lets the tests compare whole lists, including the order of the alerts.
    int16_t id;
    std::string folder;
    int32_t error;
    bool operator==(const Alert&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Alert& alert)
{
    return out << alert.id << " " << alert.folder << " " << alert.error;
}

// Points XDG_DATA_HOME into a temporary tree, so that the support folders are made there and not
// in the user's own data folder. The old value, or its absence, is put back afterwards.
class DataFolders : public testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("XDG_DATA_HOME");
        fOldHome = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", (fTree.Root() / "home").c_str(), 1);
    }
    void TearDown() override
    {
        if (fOldHome)
            setenv("XDG_DATA_HOME", fOldHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Runs the set-up with the data folder and the installed folder as its two roots and collects
    // the alerts it would show. An empty string stands for no installed folder.
    std::vector<Alert> RunSetUp(const std::string& installed)
    {
        std::vector<Alert> alerts;
        SetUpDataFolders({files::DataFolder(), installed},
                         [&](int16_t id, const std::string& folder, int32_t error) {
                             alerts.push_back({id, folder, error});
                         });
        return alerts;
    }
    TempTree fTree;
    std::optional<std::string> fOldHome;
};

TEST_F(DataFolders, SupportFoldersAreMadeAndInstalledOnesFound)
{
    const fs::path installed = fTree.Root() / "SharedSupport";
    fs::create_directories(installed / "Skripte");
    fs::create_directories(installed / "Profilarchive");
    EXPECT_EQ(RunSetUp(installed.string()), std::vector<Alert>{});
    // The support folders did not exist before, so finding them shows that they were made. The
    // installed ones were created above, as the set-up only looks for those.
    const fs::path support = fTree.Root() / "home" / "zentavo";
    EXPECT_TRUE(fs::is_directory(support / "Profile"));
    EXPECT_TRUE(fs::is_directory(support / "Protokolle"));
    EXPECT_EQ(files::FolderPath(gProfileFolder.folderID), (support / "Profile").string());
    EXPECT_EQ(files::FolderPath(gProtocolFolder.folderID), (support / "Protokolle").string());
    EXPECT_EQ(files::FolderPath(gScriptFolder.folderID), (installed / "Skripte").string());
    EXPECT_EQ(files::FolderPath(gProfileArchiveFolder.folderID), (installed / "Profilarchive").string());
}

TEST_F(DataFolders, AMissingInstalledFolderIsShownAndNeverMade)
{
    const fs::path installed = fTree.Root() / "SharedSupport";
    fs::create_directories(installed / "Skripte");
    // The missing folder gives one alert and keeps the number 0, while the script and profile
    // folders still get theirs. One missing folder does not stop the others from being set up.
    EXPECT_EQ(RunSetUp(installed.string()), (std::vector<Alert>{{3202, "Profilarchive", -43}}));
    EXPECT_FALSE(fs::exists(installed / "Profilarchive"));
    EXPECT_EQ(gProfileArchiveFolder.folderID, 0);
    EXPECT_NE(gScriptFolder.folderID, 0);
    EXPECT_NE(gProfileFolder.folderID, 0);
    EXPECT_EQ(RunSetUp(""), (std::vector<Alert>{{3202, "Skripte", -43}, {3202, "Profilarchive", -43}}));
}

TEST_F(DataFolders, ASupportFolderThatIsAFileOrADeadAliasIsShown)
{
    const fs::path support = fTree.Root() / "home" / "zentavo";
    fs::create_directories(support);
    WriteFile(support / "Profile", "not a folder");
    fs::create_symlink(fTree.Root() / "nowhere", support / "Protokolle");
    const std::vector<Alert> alerts = RunSetUp("");
    // Only the first two alerts are looked at. The installed folders are missing here as well, so
    // further alerts may follow, and the check keeps the indexes valid.
    ASSERT_GE(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], (Alert{3203, "Profile", -51}));
    // The name is an alias, though one that leads nowhere.
    EXPECT_EQ(alerts[1].id, 3206);
    EXPECT_EQ(alerts[1].folder, "Protokolle");
}

TEST_F(DataFolders, AnUnwritableSupportFolderIsShownAndTheStartGoesOn)
{
    const fs::path support = fTree.Root() / "home" / "zentavo";
    fs::create_directories(support / "Profile");
    // The mode 0500 lets the owner list and enter the folder but not write to it.
    ASSERT_EQ(chmod((support / "Profile").c_str(), 0500), 0);
    // The run needs a user without special rights because root may write whatever the mode says.
    // The result comes back as text, which also tells whether the protocols folder was found.
    const std::string report = RunUnprivileged(fTree.Root(), [&] {
        std::string lines;
        for (const Alert& alert : RunSetUp(""))
            lines += std::to_string(alert.id) + " " + alert.folder + " " + std::to_string(alert.error) + "\n";
        return lines + (gProtocolFolder.folderID != 0 ? "protocols found\n" : "protocols missing\n");
    });
    EXPECT_EQ(report,
              "3204 Profile -46\n"
              "3202 Skripte -43\n"
              "3202 Profilarchive -43\n"
              "protocols found\n");
    // The trouble with Profile must not keep the next support folder from being made.
    EXPECT_TRUE(fs::is_directory(support / "Protokolle"));
}

TEST_F(ProfileFilter, AnUnwritableProfileFolderFailsWithTheFolderAlert)
{
    WriteFile(fFolder / "Archiv_P", "{12345678 Bank}profile{");
    // The filter opens its profile file only when it meets the section, so the failure comes out
    // of Run and not out of the init calls.
    ASSERT_EQ(chmod(fOutput.c_str(), 0500), 0);
    const std::string report = RunUnprivileged(fTree.Root(), [&] {
        auto* input = new TOwnFileInStream();
        input->InitOwnFileInStream("Archiv_P", 0, fFolderID);
        auto* filter = new TFilterProfileStream();
        filter->InitFilterProfileStream("12345678", 0, fOutputID);
        input->InsertBefore(filter);
        TMAException failure{0, 0};
        try {
            input->Run();
        } catch (...) {
            // Whatever was raised is turned into the program's own failure with its code and
            // message. Without an exception both stay 0 and the report differs.
            failure = CaughtFailure(std::current_exception());
        }
        const bool written = filter->fWritten;
        filter->Free();
        input->Free();
        // The message packs two numbers, the alert list above the lower 16 bits and the alert
        // within them: -4 times 65536 is -262144, and adding 3204 gives -258940. The two parameter
        // texts are the folder's name and the error code.
        return std::to_string(failure.error) + " " + std::to_string(failure.message) + " " + ui::GetParamText(0) +
               " " + ui::GetParamText(1) + (written ? " written" : "");
    });
    // Alert 3204 of alert list -4 as the default message.
    EXPECT_EQ(report, "-5000 -258940 Profile -5000");
    // The failed attempt must not leave an empty or partly written profile behind.
    EXPECT_TRUE(fs::is_empty(fOutput));
}

} // namespace
