// Pictures: the natural size of PNG, JPEG and TIFF files as ImageMagick's
// identify reads it, fitting a view (or the first view up its chain that
// does not take its size from outside) to the picture, the errors of data
// and files no reader takes, and the picture popups: drawing through their
// hooks, no picture for id -1, an image file named by the id, and a menu
// choice reported while it is current.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTest>
#include <cstdint>
#include <exception>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "ToolkitViewTestSupport.h"
#include "UDisplayPopup.h"
#include "UQuickTimeImageView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cg/Images.h"
#include "ui/Menus.h"

namespace {

// A picture of the size in the format Qt writes ("PNG", "JPEG", "TIFF").
std::string WritePicture(const testfiles::TempFolder& folder, const char* name, const char* format, int width,
                         int height) {
    // The fill is a strong red, so a test that draws the picture can tell it from a white ground
    // by the red and green of a pixel.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const std::string path = folder.File(name);
    // This has to be an EXPECT: an ASSERT would need a void function. After a failed save the path
    // still comes back, and the test then fails on reading it.
    EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << name;
    return path;
}

// Each test gets an open window for its views and a temporary folder of its own for the pictures
// it writes.
class PictureViews : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        // This static method hides the one of the base class, so the base's setup has to be called
        // by name, and it comes before the image view's own.
        InitUQuickTimeImageView();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // A fatal failure here keeps the test body from running, so the tests may use the window
        // without checking it again.
        ASSERT_NE(OpenWindow(5641), nullptr);
    }

    testfiles::TempFolder folder_;
};

TEST_F(PictureViews, NaturalSizesAreThoseIdentifyReads) {
    // The shell's exit status is not zero when the program is missing. The test is then skipped,
    // since it has nothing to compare with.
    if (std::system("identify -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    // Width and height differ in each picture and from one picture to the next, so swapped axes or
    // a size kept from the file before would show.
    const struct {
        const char* name;
        const char* format;
        int width, height;
    } files[] = {{"bild.png", "PNG", 37, 23}, {"bild.jpg", "JPEG", 41, 19}, {"bild.tiff", "TIFF", 29, 31}};
    for (const auto& f : files) {
        const std::string path = WritePicture(folder_, f.name, f.format, f.width, f.height);
        // The format string ends without a line break, so the output is just the two numbers, "37
        // 23" for the first file, and can be compared whole.
        const std::string identified = OutputOf("identify -format '%w %h' " + path);
        auto* view = new TQuickTimeImageView();
        view->InitQuickTimeImageView(window_, VPoint{0, 0}, VPoint{10, 10}, kSizeVariable, kSizeVariable);
        view->SetImageFile(path, false);
        VPoint natural;
        ASSERT_TRUE(view->GetNaturalSize(natural)) << f.name;
        // VPoint holds v before h, while identify prints the width first, so h has to lead here.
        EXPECT_EQ(std::to_string(natural.h) + " " + std::to_string(natural.v), identified) << f.name;
        view->Free();
    }
}

TEST_F(PictureViews, DataAndFilesNoReaderTakesAreRefused) {
    const std::string png = WritePicture(folder_, "a.png", "PNG", 12, 8);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(png, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    mm::Handle data = mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The array counts its closing zero, so the garbage is 10 bytes long: nine letters and blanks
    // and the zero.
    const char garbageBytes[] = "kein Bild";
    mm::Handle garbage = mm::NewHandleFromBytes(garbageBytes, sizeof garbageBytes);
    auto* view = new TQuickTimeImageView();
    view->InitQuickTimeImageView(window_, VPoint{0, 0}, VPoint{10, 10}, kSizeVariable, kSizeVariable);
    // FailureRaisedBy gives 0 when the call raises nothing. The last argument asks for the fit
    // that the next check sees.
    EXPECT_EQ(FailureRaisedBy([&] { view->SetImageHandleOfType(data, 0x504E4766, true); }), 0);
    // The picture is 12 wide and 8 high, and VPoint names the vertical size first.
    EXPECT_EQ(view->fSize, (VPoint{8, 12}));
    EXPECT_EQ(FailureRaisedBy([&] { view->SetImageHandle(garbage, false); }), kNoImageReader);
    // A file that is not there fails with -43, the file system's "not found". The empty file below
    // does exist, so it gets as far as the readers and fails as the garbage does.
    EXPECT_EQ(FailureRaisedBy([&] { view->SetImageFile(folder_.File("fehlt.png"), false); }), -43);
    testfiles::WriteFile(folder_.File("leer.png"), testfiles::Bytes{});
    EXPECT_EQ(FailureRaisedBy([&] { view->SetImageFile(folder_.File("leer.png"), false); }), kNoImageReader);
    VPoint natural;
    EXPECT_TRUE(view->GetNaturalSize(natural)) << "a refused picture leaves the last one";
    view->Free();
    // The handles stay the test's own after being given to the view, so it disposes both, and only
    // once the view is gone.
    mm::DisposeHandle(data);
    mm::DisposeHandle(garbage);
}

TEST_F(PictureViews, FittingResizesTheFirstViewThatDoesNotTakeItsSizeFromOutside) {
    const std::string path = WritePicture(folder_, "b.png", "PNG", 60, 40);
    // The picture is 60 wide and 40 high, and the view starts 30 wide and 20 high in a holder of
    // 100 by 100. When the view may not resize itself, the holder grows by the difference: 40 - 20
    // = 20 in height and 60 - 30 = 30 in width, which gives {120, 130}. One fixed direction is
    // enough to pass the whole fit up.
    const struct {
        const char* what;
        int16_t hDeterminer, vDeterminer;
        bool fit;
        std::optional<VPoint> viewSize; // the holder's own resizing moves it otherwise
        VPoint holderSize;
    } cases[] = {
        {"the view sizes itself", kSizeVariable, kSizeVariable, true, VPoint{40, 60}, {100, 100}},
        {"a fixed width passes it up", kSizeFixed, kSizeVariable, true, std::nullopt, {120, 130}},
        {"a fixed height passes it up", kSizeVariable, kSizeFixed, true, std::nullopt, {120, 130}},
        {"without fitting nothing moves", kSizeVariable, kSizeVariable, false, VPoint{20, 30}, {100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* holder = new TView();
        holder->InitView(nullptr, window_, VPoint{0, 0}, VPoint{100, 100}, kSizeVariable, kSizeVariable);
        auto* view = new TQuickTimeImageView();
        view->InitQuickTimeImageView(holder, VPoint{0, 0}, VPoint{20, 30}, c.hDeterminer, c.vDeterminer);
        view->SetImageFile(path, c.fit);
        if (c.viewSize)
            EXPECT_EQ(view->fSize, *c.viewSize);
        EXPECT_EQ(holder->fSize, c.holderSize);
        // The drawn picture is as wide as its view whichever of the two was resized, and without
        // fitting as well.
        EXPECT_EQ(view->fDestination.size.width, static_cast<float>(view->fSize.h));
        holder->Free();
    }
}

// A picture popup that records which hook drew it and what it reported.
class TRecordingDisplayPopup : public TDisplayPopup {
public:
    std::vector<std::string> drawn;
    std::vector<int16_t> reported;
    // The hooks leave the context alone, which is why the tests can draw with a null one.
    void DrawNormal(cg::Context*) override { drawn.push_back("normal"); }
    void DrawDisabled(cg::Context*) override { drawn.push_back("disabled"); }
    void DrawPressed(cg::Context*) override { drawn.push_back("pressed"); }
    // The item has to be read inside the hook, because the popup shows no current item any more
    // once the choice has been reported.
    void NotifyChanged() override { reported.push_back(GetCurrentItem()); }
};

TEST_F(PictureViews, APicturePopupWithoutPictureDrawsThroughItsHooks) {
    auto* popup = new TRecordingDisplayPopup();
    popup->InitDisplayPopup(window_, VPoint{10, 10}, VPoint{24, 32}, kSizeFixed, kSizeFixed, -1);
    popup->AttachHIView();
    EXPECT_EQ(popup->fPictureId, -1);
    EXPECT_EQ(popup->fDisplayData, nullptr);
    EXPECT_EQ(popup->fControl, nullptr) << "no system control: the popup draws itself";
    popup->Draw(nullptr, nullptr);
    // Hilite 255 is the disabled state and 0 the usable one. Putting it back to 0 lets the next
    // drawing reach the pressed hook.
    popup->SetHilite(255, false);
    popup->Draw(nullptr, nullptr);
    popup->SetHilite(0, false);
    // The flag is set by hand to draw as if the menu were open, and cleared again so that the
    // mouse click below starts from a closed popup.
    popup->fPoppedUp = true;
    popup->Draw(nullptr, nullptr);
    popup->fPoppedUp = false;
    EXPECT_EQ(popup->drawn, (std::vector<std::string>{"normal", "disabled", "pressed"}));
    EXPECT_EQ(FailureRaisedBy([&] { popup->SetPictureID(5, false); }), -192) << "the base loads no picture";
    // The id -1 means no picture, so there is nothing to load and nothing to fail.
    EXPECT_EQ(FailureRaisedBy([&] { popup->SetPictureID(-1, false); }), 0);

    ui::MenuRef menu = ui::NewMenu(5680, "Aktionen");
    for (const char* item : {"Öffnen", "Drucken", "Löschen"})
        ui::AppendMenuItemText(menu, item);
    popup->SetPopupMenu(menu, 5680, 1, false);
    // The menu has its three items, yet none is current before the user picks one.
    EXPECT_EQ(popup->GetCurrentItem(), 0);
    EXPECT_EQ(popup->GetMaximum(), 3);
    // The user picks the second item of the open menu.
    popup->drawn.clear();
    // The timer has to be set before the click, because DoMouseCommand returns only when the menu
    // is closed. It fires in the event loop that runs while the menu is open.
    QTimer::singleShot(0, [popup] {
        popup->Draw(nullptr, nullptr);
        // Without an open menu the lambda just returns, and the expectations after the click fail
        // instead of a null pointer being used.
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!open)
            return;
        // Qt counts the actions from 0 and the popup its items from 1, so action 1 is the item
        // reported as 2.
        open->setActiveAction(open->actions().at(1));
        QTest::keyClick(open, Qt::Key_Return);
    });
    EventInfo event;
    EXPECT_EQ(popup->DoMouseCommand(VPoint{5, 5}, event, VPoint{}), nullptr);
    EXPECT_EQ(popup->reported, std::vector<int16_t>{2});
    EXPECT_EQ(popup->GetCurrentItem(), 0) << "no item shows once reported";
    EXPECT_EQ(popup->drawn, std::vector<std::string>{"pressed"}) << "drawn pressed while the menu is up";
}

TEST_F(PictureViews, AnImagePopupShowsTheImageFileOfItsId) {
    // The popup looks for its pictures in the resources folder, so this has to point at the test's
    // folder before an id is set.
    cg::SetMainBundleResourcesFolder(folder_.Path());
    WritePicture(folder_, "12.tiff", "TIFF", 16, 16);
    auto* popup = new TImageViewPopup();
    popup->InitImageViewPopup(window_, VPoint{10, 10}, VPoint{16, 16}, kSizeFixed, kSizeFixed, -1);
    EXPECT_EQ(popup->fImageView, nullptr);
    popup->SetPictureID(12, false);
    ASSERT_NE(popup->fImageView, nullptr);
    EXPECT_NE(popup->fImageView->fImage, nullptr) << "12.tiff was read";

    cg::Bitmap bitmap(16, 16);
    // On a white ground a pixel that was never drawn has green 255. White would pass the red check
    // below, so it is the green one that proves the drawing.
    static_cast<QImage*>(bitmap.NativeImage())->fill(Qt::white);
    {
        // The context ends with this block, before the pixel is read.
        cg::Context context(bitmap);
        popup->Draw(&context, nullptr);
    }
    const QRgb middle = static_cast<QImage*>(bitmap.NativeImage())->pixel(8, 8);
    EXPECT_GT(qRed(middle), 150);
    EXPECT_LT(qGreen(middle), 100);

    popup->SetPictureID(-1, false);
    EXPECT_EQ(popup->fImageView, nullptr);
    // The folder setting is not part of the fixture, so it is changed back here; later tests would
    // otherwise look in this test's folder.
    cg::SetMainBundleResourcesFolder("");
}

} // namespace
