// Documents on files in a temporary folder: closing with the three answers
// to the save question, the safe save and the save in place around the
// volume's free blocks (also above 16 bits), the save-in-place policies, a
// file changed by another program, failures that must leave the old file
// whole, a writer killed at random points, titles and free space.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TextDocument.h"
#include "UDocument.h"
#include "UFailure.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "ui/FileDialogs.h"

namespace UDocument_test {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// ASSERT_EQ needs a function without a result and leaves only this one: after a failed write the
// test is marked as failed, but the caller goes on.
void WriteAll(const std::string& path, const std::string& text) {
    ASSERT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0);
}

// A text document that records the alerts it asks and answers them as
// told.
class TTextDocument : public TTextFileDocument {
    MA_DECLARE_CLASS(TTextDocument)
public:
    void DiscardChanges() override { fDiscarded = true; }
    // Answers are taken from the front of the queue in the order given. Once it is empty the
    // answer is 1, which saves or goes on, so a test needs to set answers only for another choice
    // or to make the choice plain.
    int16_t AskAlert(int16_t alertId, const std::string& p0, const std::string&, const std::string&) override {
        fAsked.push_back(alertId);
        fAskedName = p0;
        if (fAnswers.empty())
            return 1;
        const int16_t answer = fAnswers.front();
        fAnswers.pop_front();
        return answer;
    }

    bool fDiscarded = false;
    std::vector<int16_t> fAsked;
    std::string fAskedName;
    std::deque<int16_t> fAnswers;
};
MA_DEFINE_CLASS(TTextDocument, TTextFileDocument)

constexpr uint32_t kTextType = ui::FourCC("TEXT");

class Documents : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zentavo-documents-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The text is global and would otherwise carry over from a test that ran before.
        gExtraAlertText.clear();
    }
    void TearDown() override {
        // The hooks are global, and some hold references to locals of the test that set them.
        // Clearing them here also covers a test that ended early at a failed assertion.
        files::SetWriteStepHook({});
        files::SetVolumeSpaceHook({});
        ui::SetPutFileHook({});
        fs::remove_all(folder_);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // The document has no file yet and belongs to the caller, who must free it unless a successful
    // Close has done so.
    TTextDocument* NewDocument() {
        auto* document = new TTextDocument();
        document->InitDocument(kTextType, kTextType, ui::FourCC("ZVDB"), true, false, false, false);
        return document;
    }

    // A document read from a file holding `text`.
    TTextDocument* OpenDocument(const std::string& name, const std::string& text) {
        WriteAll(Path(name), text);
        TTextDocument* document = NewDocument();
        files::FSSpec spec{};
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a pointer.
        EXPECT_EQ(files::MakeFSSpec(Path(name), spec), 0);
        document->ReadFromFile(spec, false);
        return document;
    }

    static void SetFreeBlocks(uint64_t blockSize, uint64_t freeBlocks) {
        // The numbers are captured by value because the hook is called long after this function
        // has returned. The 0 it gives back means that the query succeeded.
        files::SetVolumeSpaceHook([=](const std::string&, files::VolumeSpace& space) {
            space.blockSize = blockSize;
            space.freeBlocks = freeBlocks;
            return 0;
        });
    }

    // The names in the folder besides the document's own.
    std::vector<std::string> Strays(const std::string& own) const {
        // A save puts its temporary file beside the document, so whatever is listed here after a
        // save has been left behind.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().filename() != own)
                names.push_back(entry.path().filename());
        return names;
    }

    // Success is reported as error 1, because error 0 is already taken by a silent failure such as
    // Cancel. Tests therefore compare with 1 to say that nothing was thrown.
    static TMAException FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (...) {
            return CaughtFailure(std::current_exception());
        }
        return TMAException{1, 1}; // no failure
    }

    std::string folder_;
};

TEST_F(Documents, ReadingTakesTheFileAndCountsNoChange) {
    TTextDocument* document = OpenDocument("Konten.txt", "Girokonto");
    EXPECT_EQ(document->fContents, "Girokonto");
    EXPECT_TRUE(document->fHasFile);
    EXPECT_EQ(document->GetChangeCount(), 0);
    EXPECT_NE(document->fModDate, 0u);
    std::string title;
    document->GetTitle(title);
    // The title is the file name without its ending.
    EXPECT_EQ(title, "Konten");
    document->Free();
}

struct CloseCase {
    const char* name;
    int16_t answer;
    bool written;
    bool discarded;
    bool stillOpen;
};

class ClosingAChangedDocument : public Documents, public testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingAChangedDocument, TheAnswerDecides) {
    const CloseCase& c = GetParam();
    TTextDocument* document = OpenDocument("Brief.txt", "alt");
    document->fContents = "neu";
    // The contents were set directly, which counts no change, so the count is raised by hand.
    // Without it Close would have nothing to ask about.
    document->SetChangeCount(1);
    document->fAnswers = {c.answer};
    bool discarded = false;
    // After a Close that returns, the document is gone and must not be touched. This is why the
    // checks below read the document only in the branch where it stayed open.
    const TMAException failure = FailureOf([&] {
        document->Close(); // frees the document unless cancelled
        discarded = c.discarded;
    });
    if (c.stillOpen) {
        EXPECT_EQ(failure.error, 0);
        // Cancel leaves Close as a silent failure: error 0 with the cancel message. The change
        // count stays, so the document still counts as unsaved.
        EXPECT_EQ(failure.message, kCancelMessage);
        EXPECT_EQ(document->GetChangeCount(), 1);
        document->Free();
    } else {
        // Error 1 is the mark FailureOf gives when nothing was thrown.
        EXPECT_EQ(failure.error, 1) << "unexpected failure " << failure.error;
    }
    EXPECT_EQ(discarded, c.discarded);
    EXPECT_EQ(ReadAll(Path("Brief.txt")), c.written ? "neu" : "alt");
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosingAChangedDocument,
                         testing::Values(CloseCase{"Save", 1, true, false, false},
                                         CloseCase{"Cancel", 2, false, false, true},
                                         CloseCase{"DoNotSave", 3, false, true, false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(Documents, AnAlreadyOpenFileIsReportedAndEndsSilently) {
    TTextDocument* document = OpenDocument("Offen.txt", "x");
    const TMAException failure = FailureOf([&] { document->ReportAlreadyOpen(42, nullptr); });
    EXPECT_EQ(failure.error, 0);
    // Even though there was only something to tell, the call ends like a cancelled command, so
    // whatever was opening the file stops without a second message.
    EXPECT_EQ(failure.message, kCancelMessage);
    EXPECT_EQ(document->fAsked, std::vector<int16_t>{135});
    document->Free();
}

struct SpaceCase {
    const char* name;
    uint64_t freeBlocks;
    int16_t policy;
    // The alerts expected, in order; an empty list means that the save must not ask at all.
    std::vector<int16_t> asked;
    int32_t error; // 1: none
};

class SavingByFreeSpace : public Documents, public testing::WithParamInterface<SpaceCase> {};

// 2048 bytes in blocks of 512 need 4 blocks; one free block is kept back.
TEST_P(SavingByFreeSpace, SafeSaveInPlaceOrDiskFull) {
    const SpaceCase& c = GetParam();
    // The old file takes one block of 512 bytes, which counts as room when the save goes in place.
    TTextDocument* document = OpenDocument("Daten.txt", std::string(100, 'a'));
    document->fContents = std::string(2048, 'b');
    document->SetChangeCount(1);
    document->fSaveInPlacePolicy = c.policy;
    // The volume is faked only after the file has been written and read, so the numbers concern
    // the save alone.
    SetFreeBlocks(512, c.freeBlocks);
    const TMAException failure = FailureOf([&] { document->Save(kSaveCommand, false, false); });
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(document->fAsked, c.asked);
    // A refused save must leave the old 100 bytes untouched, so the decision has to fall before
    // the file is opened for overwriting.
    EXPECT_EQ(ReadAll(Path("Daten.txt")), c.error == 1 ? std::string(2048, 'b') : std::string(100, 'a'));
    EXPECT_TRUE(Strays("Daten.txt").empty());
    document->Free();
}

// The safe save needs 4 blocks for the new file beside the old one and 1 kept back, so 5 free
// blocks are enough and 4 are not. With 4 the policy decides: 0 refuses, 2 asks with alert 134,
// and 5 overwrites without a question. With 1 free block the old file's block makes 2, still short
// of 4, so the disk is full without asking. The case of 65,537 uses policy 0 so that a cut number
// would show as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SavingByFreeSpace,
    testing::Values(SpaceCase{"NeededPlusOneIsSafe", 5, 2, {}, 1},
                    SpaceCase{"NeededGoesInPlaceAfterAsking", 4, 2, {134}, 1},
                    // 65,537 read as 16 bits would be 1: in place, or disk full.
                    SpaceCase{"AboveSixteenBitsIsSafe", 65537, 0, {}, 1},
                    SpaceCase{"PolicyZeroRefuses", 4, 0, {}, kDiskFullErr},
                    SpaceCase{"OtherPolicyOverwritesWithoutAsking", 4, 5, {}, 1},
                    // The old file's block counts too; without it nothing fits.
                    SpaceCase{"NoRoomEvenInPlace", 1, 2, {}, kDiskFullErr}),
    [](const testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

TEST_F(Documents, AFileChangedByAnotherProgramIsAskedAboutBeforeSavingInPlace) {
    TTextDocument* document = OpenDocument("Fremd.txt", "alt");
    files::FSSpec spec = document->fFileSpec;
    // Only the date on disk moves; the document keeps the one it recorded when reading. The
    // difference between the two is what Save notices.
    ASSERT_EQ(files::FSpSetModDate(spec, document->fModDate + 100), 0);
    document->fContents = "neu";
    document->SetChangeCount(1);
    document->fAnswers = {2};
    const TMAException failure = FailureOf([&] { document->Save(kSaveCommand, false, false); });
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage);
    EXPECT_EQ(document->fAsked, std::vector<int16_t>{133});
    EXPECT_EQ(ReadAll(Path("Fremd.txt")), "alt");
    // Going on saves, and the recorded date follows the new file.
    document->fAsked.clear();
    document->fAnswers = {1};
    // The cancelled save did not take over the new date, so the same question comes again and this
    // time is answered with 1.
    document->Save(kSaveCommand, false, false);
    EXPECT_EQ(document->fAsked, std::vector<int16_t>{133});
    EXPECT_EQ(ReadAll(Path("Fremd.txt")), "neu");
    EXPECT_EQ(document->CheckFile(true), 0);
    document->Free();
}

struct FailedStepCase {
    const char* name;
    files::WriteStep step;
    bool chooseReplacement; // Save As onto an existing file
};

class FailedSaves : public Documents, public testing::WithParamInterface<FailedStepCase> {};

TEST_P(FailedSaves, LeaveTheOldFileWholeAndNoTemporaryFile) {
    const FailedStepCase& c = GetParam();
    TTextDocument* document = NewDocument();
    WriteAll(Path("Ziel.txt"), "alter Inhalt");
    document->fContents = "neuer Inhalt";
    document->SetChangeCount(1);
    if (c.chooseReplacement) {
        // The hook stands in for the user in the file dialog: it picks the existing file and
        // confirms that it is to be replaced.
        ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = Path("Ziel.txt");
            answer.replacing = true;
            return 0;
        });
    } else {
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(Path("Ziel.txt"), spec), 0);
        // The document is tied to the file by hand instead of reading it, which would overwrite
        // the new contents set above.
        document->fFileSpec = spec;
        document->fHasFile = true;
        uint32_t date = 0;
        files::FSpGetModDate(spec, date);
        // The recorded date must match the file, or Save would first ask about a change by another
        // program.
        document->fModDate = date;
    }
    // Every step passes except the one under test, which reports an input/output error. The hook
    // is set only now, after the old file has been written.
    files::SetWriteStepHook([&](files::WriteStep step, const std::string&) { return step == c.step ? EIO : 0; });
    const TMAException failure =
        FailureOf([&] { document->Save(c.chooseReplacement ? kSaveAsCommand : kSaveCommand, c.chooseReplacement, false); });
    files::SetWriteStepHook({});
    EXPECT_NE(failure.error, 1);
    // The message holds two numbers, 130 in the upper 16 bits and 7 for Save As or 2 for Save in
    // the lower: 130 * 65536 + 7 is 8519687.
    EXPECT_EQ(failure.message, 130 * 65536 + (c.chooseReplacement ? 7 : 2));
    EXPECT_EQ(gExtraAlertText, "Ziel.txt");
    EXPECT_EQ(ReadAll(Path("Ziel.txt")), "alter Inhalt");
    EXPECT_TRUE(Strays("Ziel.txt").empty());
    // A failed save must not count as one: the change count stays, so closing would still ask.
    EXPECT_EQ(document->GetChangeCount(), 1);
    document->Free();
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedSaves,
                         testing::Values(FailedStepCase{"Rename", files::WriteStep::kRename, false},
                                         FailedStepCase{"WriteAfterChoosingReplacement", files::WriteStep::kWrite, true},
                                         FailedStepCase{"FlushAfterChoosingReplacement", files::WriteStep::kSync, true}),
                         [](const testing::TestParamInfo<FailedStepCase>& info) { return std::string(info.param.name); });

// A writer killed anywhere in Save leaves the old contents or the new ones,
// whole. The child saves and dies at a step chosen at random; many times.
TEST_F(Documents, AWriterKilledAtRandomPointsLeavesTheOldOrTheNewFile) {
    // The two texts differ in both letter and length, so a mixture or a shortened file equals
    // neither.
    const std::string oldText(40000, 'o');
    const std::string newText(50000, 'n');
    // The fixed seed draws the same kill points on each run with the same library, so a failing
    // round can be repeated.
    std::mt19937 random(53);
    // A number beyond the last step kills nobody: the child finishes and exits with 0, and the
    // check on the contents holds for it as well.
    std::uniform_int_distribution<int> steps(1, 8); // four write pieces, sync, rename, folder sync
    auto saveNewText = [&] {
        auto* document = new TTextDocument();
        document->InitDocument(kTextType, kTextType, 0, true, false, false, false);
        files::FSSpec spec{};
        files::MakeFSSpec(Path("Konto.txt"), spec);
        document->ReadFromFile(spec, false);
        document->fContents = newText;
        document->Save(kSaveCommand, false, false);
        document->Free();
    };
    // What a save loads on first use (the MIME database above all) is
    // loaded here once and inherited by every child; loaded anew in each
    // child it would cost far more than the save itself.
    WriteAll(Path("Konto.txt"), oldText);
    saveNewText();
    ASSERT_EQ(ReadAll(Path("Konto.txt")), newText);
    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        WriteAll(Path("Konto.txt"), oldText);
        const int killAt = steps(random);
        // The child gets a copy of whatever is still buffered, so unflushed output could appear
        // twice.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            int step = 0;
            // The hook is set in the child only. The parent writes the old text for the next round
            // undisturbed.
            files::SetWriteStepHook([&](files::WriteStep, const std::string&) {
                // SIGKILL cannot be caught, so no destructor or clean-up of the save runs, just as
                // when a program is killed from outside.
                if (++step == killAt)
                    raise(SIGKILL);
                return 0;
            });
            try {
                saveNewText();
            } catch (...) {
                // _exit leaves without unwinding. A normal return would carry the child on into
                // the test's remaining rounds and its TearDown, which removes the folder the
                // parent still uses. Status 2 tells a thrown failure from a finished save.
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        killed += WIFSIGNALED(status) ? 1 : 0;
        if (WIFEXITED(status)) {
            // A child that was not killed must have saved without an exception.
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const std::string now = ReadAll(Path("Konto.txt"));
        EXPECT_TRUE(now == oldText || now == newText) << "round " << round << ", killed at step " << killAt;
        // Only the temporary file of a killed writer may be left.
        for (const std::string& stray : Strays("Konto.txt"))
            fs::remove(Path(stray));
    }
    // Guards against a test that proves nothing because the kills miss. With seven steps and
    // numbers from 1 to 8, about 35 of the 40 children should die.
    EXPECT_GT(killed, 20);
}

TEST_F(Documents, TitlesAreCutAndLoseSeparatorsAndTempNamesKeepTwentyOneCharacters) {
    TTextDocument* document = NewDocument();
    document->SetTitle("Umsaetze: Giro/Spar und noch mehr Text");
    // Colon and slash each become a period, and the name is cut to 31 characters, here in the
    // middle of "mehr".
    EXPECT_EQ(files::FSSpecName(document->fFileSpec), "Umsaetze. Giro.Spar und noch me");
    std::string temp;
    // With 30 characters this title escapes the cut at 31, so the shortening seen below comes from
    // the temporary name alone.
    document->SetTitle("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    document->MakeTempFileName(temp);
    // The first 21 characters, A to U, are kept and a number follows, which leaves room for ten
    // digits within 31 characters.
    EXPECT_EQ(temp.substr(0, 21), "ABCDEFGHIJKLMNOPQRSTU");
    const std::string number = temp.substr(21);
    ASSERT_FALSE(number.empty());
    // stol throws if the rest does not begin with a number or the number does not fit a long.
    EXPECT_NO_THROW((void)std::stol(number));
    document->Free();
}

TEST_F(Documents, FreeSpaceAgreesWithDf) {
    files::VolumeSpace space;
    ASSERT_EQ(files::GetVolumeSpace(folder_, space), 0);
    FILE* df = popen(("df -B1 --output=avail " + folder_ + " 2>/dev/null").c_str(), "r");
    if (!df)
        GTEST_SKIP() << "df cannot be run";
    char header[64] = {0};
    unsigned long long available = 0;
    // df prints a heading above the number, so one line is read away first; fscanf then finds the
    // bytes available.
    const bool read = fgets(header, sizeof header, df) && fscanf(df, "%llu", &available) == 1;
    // The pipe is closed before the result is looked at, because GTEST_SKIP returns at once and
    // would leave it open.
    pclose(df);
    if (!read)
        GTEST_SKIP() << "df gave no answer";
    // The block size is converted before multiplying, so the product is not formed in 64-bit
    // integers, where it could overflow.
    const long double ours = static_cast<long double>(space.blockSize) * space.freeBlocks;
    // Other programs write meanwhile: within 256 MiB.
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(available), 256.0 * 1024 * 1024);
}

} // namespace

}  // namespace UDocument_test
