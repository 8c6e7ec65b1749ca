// What a person sees of headers and footers: the values dialog posed
// modally and driven with clicks (a placeholder icon into the left text,
// the style button into the font dialog, whose bold box makes the text
// bold, read back from grabs), and the first printed page as an image
// (pdftoppm), with the three header texts in the top margin and the footer
// in the bottom one. Runs offscreen and under Xvfb.
#include <QApplication>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ProgramOutput.h"
#include "HeaderFooterTestSupport.h"
#include "UButtons.h"
#include "UCarbonPrinting.h"
#include "UControl.h"
#include "UDialogTEView.h"
#include "UFormatNumber.h"
#include "UHFDialogs.h"
#include "UHFPrintHandler.h"
#include "UOtherItemPopUp.h"
#include "UPrinting.h"
#include "resources/ResourceManager.h"
#include "ui/Controls.h"
#include "ui/PrintJob.h"
#include "ui/Views.h"

namespace {

namespace fs = std::filesystem;

// Controls take the click on their system control, other views on their
// system view.
void HFClick(TView* view) {
    if (auto* control = dynamic_cast<TCtlMgr*>(view); control && control->fControl) {
        auto* widget = static_cast<QWidget*>(ui::ControlWidget(control->fControl));
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return;
    }
    ui::SynthesizeClick(view->fHIView,
                        cg::Point{static_cast<float>(view->fSize.h) / 2, static_cast<float>(view->fSize.v) / 2},
                        ui::kMouseButtonPrimary, 0);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QImage HFGrabView(TWindow* window, TView* view) {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window->fWindow, ToolkitOnRealScreen());
    if (!grab)
        return {};
    QImage image = static_cast<const QImage*>(grab->NativeImage())
                       ->scaled(static_cast<int>(window->fSize.h), static_cast<int>(window->fSize.v),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    VPoint origin{};
    for (TView* v = view; v && v != window; v = v->fSuperView) {
        origin.v += v->fLocation.v;
        origin.h += v->fLocation.h;
    }
    return image.copy(origin.h, origin.v, view->fSize.h, view->fSize.v);
}

// The summed darkness of a grab: bold text is darker than plain.
double HFInk(const QImage& image) {
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

std::string SaveHeaderArtefact(const QImage& image, const std::string& name) {
    const std::string path =
        std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + (ToolkitOnRealScreen() ? "x11-" : "offscreen-") + name;
    image.save(QString::fromStdString(path));
    return path;
}

class HeaderFooterOnScreen : public HeaderFooterTest {};

TEST_F(HeaderFooterOnScreen, AnIconClickInsertsItsPatternAndTheBoldBoxMakesTheTextBold) {
    auto* handler = static_cast<THeaderFooterPrintHandler*>(NewObjectOfClass(&THeaderFooterPrintHandler::ClassRef()));
    handler->InitStdPrintHandler(nullptr, nullptr, true, true);
    MakeTextStyle(handler->fStyles[kHeaderLeft], "DejaVu Sans", 0, 18, RGBColor{});
    handler->fTexts[kHeaderLeft] = "Kopf ";
    std::string edited;
    bool boldChecked = false, fontSeen = false;
    QImage plain, bold;
    {
        OnFrontWindow drive([&](TWindow* values) {
            ASSERT_NE(values, nullptr);
            auto* left = dynamic_cast<TEditText*>(values->FindSubView(ui::FourCC("LTXT")));
            ASSERT_NE(left, nullptr);
            HFClick(left);
            ASSERT_NE(left->fFieldEditor, nullptr);
            left->fFieldEditor->SetSelection(32767, 32767);
            HFClick(values->FindSubView(ui::FourCC("ICS2")));
            app_->PerformQueuedCommands();
            edited = left->fFieldEditor->GetTextString();
            // At rest the field draws its text in its own style.
            HFClick(values->FindSubView(ui::FourCC("CTXT")));
            ASSERT_EQ(left->fFieldEditor, nullptr);
            plain = HFGrabView(values, left);
            // The style button opens the font dialog: bold, then OK.
            OnFrontWindow font([&](TWindow* fontWindow) {
                ASSERT_NE(fontWindow, nullptr);
                fontSeen = fontWindow->FindSubView(ui::FourCC("STIL")) != nullptr;
                TView* boldBox = fontWindow->FindSubView(ui::FourCC("BOLD"));
                ASSERT_NE(boldBox, nullptr);
                HFClick(boldBox);
                boldChecked = dynamic_cast<TCheckBox*>(boldBox)->IsChecked();
                HFClick(fontWindow->FindSubView(ui::FourCC("OK  ")));
            });
            HFClick(values->FindSubView(ui::FourCC("LSTL")));
            bold = HFGrabView(values, left);
            HFClick(values->FindSubView(ui::FourCC("OK  ")));
        });
        handler->EditHeader();
    }
    EXPECT_EQ(edited, "Kopf ^p");
    EXPECT_TRUE(fontSeen) << "the style button opened the font dialog";
    EXPECT_TRUE(boldChecked) << "the font dialog's bold box was clicked";
    EXPECT_EQ(handler->fTexts[kHeaderLeft], "Kopf ^p");
    EXPECT_EQ(handler->fStyles[kHeaderLeft].face & 1, 1);
    SaveHeaderArtefact(plain, "header-plain.png");
    SaveHeaderArtefact(bold, "header-bold.png");
    EXPECT_GT(HFInk(bold), HFInk(plain) * 1.1) << "the bold text is darker";
    handler->Free();
}

TEST_F(HeaderFooterOnScreen, ThePrintedFirstPageShowsTheHeaderAboveAndTheFooterBelowTheBody) {
    if (!fs::exists("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    ui::SetNoPrinterForTesting(false);
    InitUCarbonPrinting();
    ASSERT_TRUE(gPrintingAvailable);
    const fs::path pdf = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / "headers-on-page.pdf";
    fs::remove(pdf);
    SetDefaultPdfOutputFile(pdf.string());
    auto* view = static_cast<TView*>(NewObjectOfClass(&TView::ClassRef()));
    view->InitView(nullptr, nullptr, VPoint{}, VPoint{1500, 300}, kSizeFixed, kSizeFixed);
    view->AttachHIView();
    const cg::Color white{1, 1, 1, 1};
    view->SetBackgroundColor(&white);
    TextStyle style;
    MakeTextStyle(style, "DejaVu Sans", 0, 16, RGBColor{});
    const int16_t indexes[6] = {1, 2, 3, 4, -1, -1};
    THeaderFooterPrintHandler* handler =
        NewHeaderFooterPrintHandler(nullptr, view, style, 72, 56, 72, 56, kHFPlaceholderList, indexes);
    handler->fTexts[kHeaderLeft] = "LINKS";
    handler->fTexts[kHeaderCenter] = "MITTE";
    handler->fTexts[kHeaderRight] = "RECHTS";
    handler->fTexts[kFooterLeft] = "FUSS";
    handler->RecomputePages();
    TCommand* print = handler->DoMenuCommand(kPrintOneCommand);
    ASSERT_NE(print, nullptr);
    print->DoIt();
    print->Free();
    SetDefaultPdfOutputFile("");
    const fs::path prefix = pdf.parent_path() / "headers-on-page";
    OutputOf("/usr/bin/pdftoppm -r 72 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + prefix.string() + "'");
    QImage page(QString::fromStdString(prefix.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    // Ink in the top margin in the left, middle and right thirds, in the
    // bottom margin on the left, and none in the body (the view is white).
    const VRect area = handler->GetPageArea();
    const VRect paper = handler->GetPaperRect();
    const int top = area.top - paper.top, bottom = area.bottom - paper.top;
    const int third = page.width() / 3;
    const auto inkIn = [&](int x, int y, int w, int h) { return HFInk(page.copy(x, y, w, h)); };
    EXPECT_GT(inkIn(0, 0, third, top), 0);
    EXPECT_GT(inkIn(third, 0, third, top), 0);
    EXPECT_GT(inkIn(2 * third, 0, third, top), 0);
    EXPECT_GT(inkIn(0, bottom, third, page.height() - bottom), 0);
    EXPECT_EQ(inkIn(2 * third, bottom, third, page.height() - bottom), 0);
    EXPECT_EQ(inkIn(0, top + 2, page.width(), bottom - top - 4), 0);
    handler->Free();
    view->Free();
}

} // namespace
