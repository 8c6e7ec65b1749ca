// The about box: its two hidden letters fade the picture view in step by
// step on idle and, typed again, out until it is gone; any other key, a
// command key or a click asks for the window's close command. The picture
// is kept scrambled with the key text, each byte with the key's character
// at its position modulo 8.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UCGImageView.h"
#include "UCommand.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"

namespace aboutboxtest {

constexpr uint32_t kBild = 0x616E696D; // 'anim'

class AboutBox : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUZentavoDialogItems();
    }
    TAboutDialogView* Open()
    {
        if (!OpenWindow(201))
            return nullptr;
        window_->Open();
        return dynamic_cast<TAboutDialogView*>(window_->FindSubView(0x444C4F47));
    }
    // The command the box posted, taken off the queue: its number, 0 for
    // none.
    int16_t TakePosted()
    {
        TCommand* command = app_->GetNextQueuedCommand();
        if (!command)
            return 0;
        const int16_t number = command->fCommandNumber;
        command->Free();
        return number;
    }
    static void Type(TAboutDialogView* box, char c)
    {
        EventInfo event{};
        box->DoKeyCommand(c, 0, event);
    }
};

TEST_F(AboutBox, TheHiddenLettersFadeThePictureInAndOut)
{
    TAboutDialogView* box = Open();
    ASSERT_NE(box, nullptr);
    Type(box, 'z');
    Type(box, 'T');
    auto* bild = dynamic_cast<TCGImageView*>(box->FindSubView(kBild));
    ASSERT_NE(bild, nullptr) << "the picture view is added";
    EXPECT_EQ(bild->fAlpha, 0) << "fully transparent at first";
    EXPECT_EQ(box->fIdleFreq, 1);
    for (int step = 1; step <= 100; ++step) {
        box->DoIdle();
        ASSERT_EQ(bild->fAlpha, step);
    }
    EXPECT_EQ(box->fIdleFreq, 0) << "idle ends at full opacity";
    EXPECT_EQ(TakePosted(), 0) << "the sequence closes nothing";

    Type(box, 'z');
    Type(box, 't');
    EXPECT_EQ(box->fIdleFreq, 1);
    for (int step = 1; step < 100; ++step)
        box->DoIdle();
    ASSERT_EQ(box->FindSubView(kBild), bild);
    EXPECT_EQ(bild->fAlpha, 1);
    box->DoIdle();
    EXPECT_EQ(box->FindSubView(kBild), nullptr) << "gone once transparent";
    EXPECT_EQ(box->fIdleFreq, 0);
}

TEST_F(AboutBox, AnyOtherKeyACommandKeyOrAClickClosesIt)
{
    TAboutDialogView* box = Open();
    ASSERT_NE(box, nullptr);
    EventInfo event{};
    Type(box, 'x');
    EXPECT_EQ(TakePosted(), kCloseCommand) << "a key off the sequence";
    Type(box, 'z');
    EXPECT_EQ(TakePosted(), 0) << "the first letter waits for the second";
    Type(box, 'q');
    EXPECT_EQ(TakePosted(), kCloseCommand) << "the second letter wrong";
    EXPECT_EQ(box->FindSubView(kBild), nullptr);
    box->DoCommandKey('w', event);
    EXPECT_EQ(TakePosted(), kCloseCommand) << "a command key";
    box->DoMouseCommand(VPoint{10, 10}, event, VPoint{});
    EXPECT_EQ(TakePosted(), kCloseCommand) << "a click";
}

TEST_F(AboutBox, ThePictureIsUnscrambledWithTheKeyByPositionModuloEight)
{
    const std::string key = "ABCDEFGH";
    std::vector<uint8_t> plain(20);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 13 + 7);
    std::vector<uint8_t> scrambled(plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        scrambled[i] = static_cast<uint8_t>(plain[i] ^ key[i % 8]);
    EXPECT_EQ(UnscrambleAboutPicture(scrambled, key), plain);
    EXPECT_EQ(UnscrambleAboutPicture(std::vector<uint8_t>{}, key), std::vector<uint8_t>{});
}

// The program ships its picture: resource 'ZTVo' 1 unscrambles to the bytes
// of the PNG kept beside the resource sources, and the hidden letters show
// it at its size in the box.
TEST_F(AboutBox, TheShippedPictureIsThePngOfTheSourcesAndShows)
{
    const std::filesystem::path source =
        std::filesystem::path(zentavo_test_paths::TestDataDir()).parent_path().parent_path() / "resources" /
        "AboutPicture.png";
    std::ifstream in(source, std::ios::binary);
    ASSERT_TRUE(in) << source;
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(LoadAboutPicture(), png);

    TAboutDialogView* box = Open();
    ASSERT_NE(box, nullptr);
    Type(box, 'z');
    Type(box, 't');
    auto* bild = dynamic_cast<TCGImageView*>(box->FindSubView(kBild));
    ASSERT_NE(bild, nullptr);
    ASSERT_TRUE(bild->fImage) << "the picture is read";
    EXPECT_EQ(bild->fImage->Width(), 100);
    EXPECT_EQ(bild->fImage->Height(), 64);
}

} // namespace aboutboxtest
