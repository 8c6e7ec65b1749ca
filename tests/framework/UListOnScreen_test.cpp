// What a person sees: a text list of 200 rows in a scroller, in a real
// window grabbed as the window system shows it (offscreen, and under Xvfb
// from the screen). Only the bar the list needs shows, the selected rows
// carry the highlight fill, and after scrolling the later rows are read
// back by OCR.

#include <cmath>
#include <filesystem>
#include <string>

#include "AlertWindowSupport.h"
#include "ApplicationTestSupport.h"
#include "UGridView.h"
#include "UScroller.h"
#include "UWindow.h"
#include "ui/ScrollView.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace UListOnScreen_test {

namespace {

// The root of the tree on a system window's content view.
class TScreenRoot : public TView {
    MA_DECLARE_CLASS(TScreenRoot)
public:
    ui::HIViewRef NewHIView() override {
        ui::HIViewRef content = ui::GetContentView(fWindow);
        ui::RetainSystemView(content);
        return content;
    }
    void ConfigureHIView() override { ui::SetControlReference(fHIView, this); }
    TView* GetWindow() override { return this; }
    ui::WindowRef fWindow = nullptr;
};
MA_DEFINE_CLASS(TScreenRoot, TView)

// Rows named "Zeile 1" to "Zeile 200".
class TRowList : public TTextListView {
    MA_DECLARE_CLASS(TRowList)
public:
    void GetItemText(int16_t item, std::string& text) override { text = "Zeile " + std::to_string(item); }
};
MA_DEFINE_CLASS(TRowList, TTextListView)

uint32_t Argb(const cg::Color& c) {
    auto byte = [](float f) { return static_cast<uint32_t>(std::lround(f * 255)); };
    return (byte(c.alpha) << 24) | (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

std::string Ocr(const cg::Bitmap& image, const std::string& name) {
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
    std::filesystem::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    if (!image.SavePNG(path))
        return {};
    // Tesseract's worker threads spin for long on a busy machine; one is enough.
    return OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 6 2>/dev/null");
}

class ListOnScreen : public testing::Test {
protected:
    static void SetUpTestSuite() { StartWidgetsOffscreen(); }
    void SetUp() override {
        root_ = static_cast<TScreenRoot*>(NewObjectOfClass(&TScreenRoot::ClassRef()));
        ASSERT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, cg::Rect{{80, 80}, {320, 240}},
                                      root_->fWindow),
                  ui::noErr);
        root_->InitViewEx(nullptr, nullptr, VPoint{}, VPoint{240, 320}, kSizeFixed, kSizeFixed, true, true,
                          ui::FourCC("wind"));
        root_->AttachHIView();
        const cg::Color white{1, 1, 1, 1};
        root_->SetBackgroundColor(&white);
        scroller_ = static_cast<TScroller*>(NewObjectOfClass(&TScroller::ClassRef()));
        scroller_->InitScroller(root_, VPoint{}, VPoint{240, 320}, kSizeFixed, kSizeFixed, VPoint{}, true, true);
        scroller_->AttachHIView();
        TextStyle style;
        RGBColor black;
        SetRGB(black, 0, 0, 0);
        SetTextStyle(style, 0, 0, 18, black);
        list_ = static_cast<TRowList*>(NewObjectOfClass(&TRowList::ClassRef()));
        list_->InitTextListView(scroller_, VPoint{}, VPoint{200, 260}, kSizeFixed, kSizeFixed, style, false, 0, 0,
                                false, false, 260, 0, 200);
        list_->SetBackgroundColor(&white);
        list_->Resize(260, list_->fRowHeights->fTotalLength, false);
        list_->AttachHIView();
        ui::ShowWindow(root_->fWindow);
    }
    void TearDown() override {
        ui::WindowRef window = root_->fWindow;
        root_->Free();
        ui::DisposeWindow(window);
    }
    std::unique_ptr<cg::Bitmap> Grab() {
        ui::HIWindowFlush(root_->fWindow);
        return ui::GrabWindow(root_->fWindow, OnRealScreen());
    }

    TScreenRoot* root_ = nullptr;
    TScroller* scroller_ = nullptr;
    TRowList* list_ = nullptr;
};

TEST_F(ListOnScreen, ShowsTheBarItNeedsTheSelectionAndTheRowsScrolledTo) {
    list_->SelectCellRect(1, 2, 1, 3, false, true, true);
    auto image = Grab();
    ASSERT_TRUE(image);
    const int bar = GetScrollBarWidth();
    const int rowHeight = list_->GetRowHeight(1);
    // The vertical bar shows and leaves the list its room; no horizontal one.
    EXPECT_TRUE(scroller_->IsScrollBarVisible(0));
    EXPECT_FALSE(scroller_->IsScrollBarVisible(1));
    EXPECT_NE(image->PixelAt(320 - bar / 2, 120), 0xFFFFFFFFu) << "no bar drawn at the right";
    EXPECT_EQ(image->PixelAt(200, 240 - bar / 2), 0xFFFFFFFFu) << "something drawn where no bar belongs";
    // Selected rows 2 and 3 carry the fill right of their text; row 1 not.
    const uint32_t fill = Argb(ui::ThemeBrushColor(ui::kThemeBrushSecondaryHighlightColor));
    EXPECT_EQ(image->PixelAt(250, rowHeight + rowHeight / 2), fill);
    EXPECT_EQ(image->PixelAt(250, 2 * rowHeight + rowHeight / 2), fill);
    EXPECT_EQ(image->PixelAt(250, rowHeight / 2), 0xFFFFFFFFu);

    scroller_->ScrollTo(0, 150 * rowHeight);
    EXPECT_EQ(scroller_->fTranslation.v, 150 * rowHeight);
    image = Grab();
    ASSERT_TRUE(image);
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with German data is not installed (Debian tesseract-ocr, tesseract-ocr-deu)";
    const std::string text = Ocr(*image, OnRealScreen() ? "list-scrolled-x11" : "list-scrolled");
    RecordProperty("ocr", text);
    EXPECT_NE(text.find("Zeile 151"), std::string::npos) << text;
    EXPECT_NE(text.find("Zeile 152"), std::string::npos) << text;
    EXPECT_EQ(text.find("Zeile 2\n"), std::string::npos) << text;
}

} // namespace

}  // namespace UListOnScreen_test
