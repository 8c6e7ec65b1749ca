// The transcript window offscreen: every byte that passes becomes one line
// of its text view, and a grab of the window is kept among the artefacts.
#include <gtest/gtest.h>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "StreamTestStages.h"
#include "UDataStreams.h"
#include "resources/ResourceManager.h"

using namespace streamtest;

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

class TranscriptStream : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUDataStreams();
    }
};

TEST_F(TranscriptStream, ShowsOneLinePerBytePassedOnAndItsOwnTexts)
{
    auto* transcript = new TTranscriptStream();
    transcript->InitTranscriptStream(kTranscriptView, "Protokoll", true);
    ASSERT_NE(transcript->fTextView, nullptr);
    Log log;
    auto* next = new TByteSink(log, 2); // takes at most two bytes at a time
    transcript->InsertBefore(next);
    const std::string bytes = std::string("Az\x04\xff", 4);
    transcript->WriteAll(reinterpret_cast<const uint8_t*>(bytes.data()), 4);
    transcript->WriteText("Ende");
    EXPECT_EQ(next->All(), bytes);
    EXPECT_EQ(transcript->fBytesIn, 4);

    // The title stands first; the text view keeps line ends as line feeds.
    std::string expected = "Protokoll";
    for (unsigned char byte : bytes) {
        const std::string line = res::GetIndString(kTranscriptByteTexts, static_cast<int16_t>(byte + 1));
        ASSERT_FALSE(line.empty()) << int(byte);
        expected += line + "\n";
    }
    expected += "Ende\n";
    EXPECT_EQ(transcript->fTextView->GetTextString(), expected);
    // The byte texts name the bytes; the end mark has a name of its own.
    EXPECT_EQ(res::GetIndString(kTranscriptByteTexts, 'A' + 1), "41  \xE3" "A\xD2");
    EXPECT_NE(res::GetIndString(kTranscriptByteTexts, 5).find("EOT"), std::string::npos);

    auto* window = dynamic_cast<TWindow*>(transcript->fTextView->GetWindow());
    ASSERT_NE(window, nullptr);
    const QImage grab = GrabToolkitWindow(window);
    EXPECT_FALSE(grab.isNull());
    SaveToolkitArtefact(grab, "transcript-stream.png");

    next->Unlink();
    next->Free();
    transcript->CloseTranscript();
}

TEST_F(TranscriptStream, AViewWithoutItsTextViewIsRefused)
{
    auto* transcript = new TTranscriptStream();
    // A view resource of the toolkit's whose window has no 'tran' view.
    EXPECT_EQ(FailureRaisedBy([&] { transcript->InitTranscriptStream(1010, "x", false); }), -108);
    transcript->Free();
    auto* missing = new TTranscriptStream();
    EXPECT_EQ(FailureRaisedBy([&] { missing->InitTranscriptStream(32000, "x", false); }), -108);
    missing->Free();
}

} // namespace
