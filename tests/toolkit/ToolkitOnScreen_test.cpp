// What a person sees: a dialog with a number field and its little arrows,
// a calculator field, a date field, a disclosure triangle and chasing
// arrows, driven with real input and read back from grabs (tesseract reads
// the stepped number), and a progress window whose bar is half full at the
// middle of its loop. Runs offscreen and under Xvfb.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "ProgramOutput.h"
#include "ToolkitViewTestSupport.h"
#include "UAnimatedIconView.h"
#include "UDisclosureIcon.h"
#include "UDialogTEView.h"
#include "UFormatNumber.h"
#include "UIndicator.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace {

// Opens views from the fixtures, drives them with synthesized mouse and key input, and compares
// parts of window grabs before and after. Both tests move time themselves through now_, which the
// base class hands to the toolkit as its tick count, so nothing depends on the speed of the
// machine. The first test works through one dialog in order, each step starting from the state the
// last one left. The second builds a progress indicator in code and measures its bar in pixels.
// Grabs are scaled to view coordinates, so a view's location and size index the picture directly.
class ToolkitOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        // The base goes first: it opens the resource files and starts the framework before the
        // further units are initialised.
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
        InitUDisclosureIcon();
        InitUAnimatedIconView();
        InitUIndicator();
    }
    QImage Grab(TWindow* window) { return GrabToolkitWindow(window); }
    static QImage Part(const QImage& grab, TView* view) { return GrabbedViewPart(grab, view); }
    static std::string Save(const QImage& image, const std::string& name) { return SaveToolkitArtefact(image, name); }
};

TEST_F(ToolkitOnScreen, FieldsArrowsTriangleAndChasingArrowsAsShown) {
    ASSERT_NE(OpenWindow(5690), nullptr);
    auto* dialog = dynamic_cast<TDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
    auto* number = dynamic_cast<TArrowNumberText*>(window_->FindSubView(ui::FourCC("arrw")));
    auto* calc = dynamic_cast<TCalcEditText*>(window_->FindSubView(ui::FourCC("calc")));
    auto* triangle = dynamic_cast<TDisclosureIcon*>(window_->FindSubView(ui::FourCC("disc")));
    auto* busy = dynamic_cast<TAnimatedIconView*>(window_->FindSubView(ui::FourCC("busy")));
    // A missing view and a view of another class both come out of the casts as null, so this one
    // check covers all uses below.
    ASSERT_TRUE(dialog && number && calc && triangle && busy);
    ASSERT_NE(number->fArrows, nullptr);
    window_->Open();
    window_->Select(false);

    // Two clicks on the up arrow.
    auto* arrows = static_cast<QWidget*>(ui::ControlWidget(number->fArrows->fControl));
    ASSERT_NE(arrows, nullptr);
    for (int click = 0; click < 2; ++click) {
        // The tick count stands still by itself, so each click gets a time of its own: 1030, then
        // 1060. The point three pixels below the top edge lies on the upper arrow.
        now_ += 30;
        QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(arrows->width() / 2, 3));
    }
    EXPECT_EQ(number->GetValue(), 1236);

    // The calculator evaluates what was typed when Tab leaves it.
    ui::SynthesizeClick(calc->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
    // The editor is looked for only after the click, which makes the field the one being edited;
    // the keys then go to the Qt widget behind it.
    ASSERT_NE(calc->fFieldEditor, nullptr);
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(calc->fFieldEditor->fHIView));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "100+10%");
    QTest::keyClick(editor, Qt::Key_Tab);
    std::string shown;
    calc->GetText(shown);
    // The percentage is taken of the left operand: 100 + 10% is 100 + 10, shown with two places
    // and a decimal comma.
    EXPECT_EQ(shown, "110,00");

    // This grab must precede both changes below, since it is the "before" picture for the triangle
    // and for the chasing arrows.
    const QImage closed = Grab(window_);
    const QImage arrowsFrame0 = Part(closed, busy);
    triangle->DoEvent(triangle, kDisclosureEvent);
    now_ += 10;
    // Ten ticks have passed against an interval of 5, so the step is due and the frame has to
    // change.
    busy->fInterval = 5;
    busy->Step();
    const QImage open = Grab(window_);
    EXPECT_NE(Part(closed, triangle), Part(open, triangle)) << "the triangle turned over";
    EXPECT_NE(arrowsFrame0, Part(open, busy)) << "the arrows moved on a frame";
    Save(open, "toolkit-fields.png");

    struct stat tool {};
    if (stat("/usr/bin/tesseract", &tool) != 0) {
        std::printf("tesseract is not installed (Debian tesseract-ocr): the number is not read back\n");
        // Without the reader the test ends here as passed; the value itself was already checked
        // after the clicks.
        return;
    }
    const QImage field = Part(open, number).scaled(number->fSize.h * 4, number->fSize.v * 4, Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation);
    const std::string path = Save(field, "toolkit-number.png");
    // Page mode 7 takes the picture as a single line of text, and the whitelist limits the answer
    // to digits. Searching for a substring lets the line end and stray digits around the number
    // pass.
    const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path +
                                      "' stdout --psm 7 -c tessedit_char_whitelist=0123456789 2>/dev/null");
    EXPECT_NE(text.find("1236"), std::string::npos) << text;
    EXPECT_NE(dialog, nullptr);
}

TEST_F(ToolkitOnScreen, TheProgressBarIsHalfFullAtTheMiddleOfTheLoop) {
    auto* progress = new TIndicatorEvtHandler();
    progress->InitIndicator(app_, true, 5);
    progress->SetMessage("Buchungen werden gel\x9Ascht", false);
    progress->SetMaximum(100, false);
    progress->ShowProgressWindow();
    // Fifty steps of a maximum of 100 put the bar at one half; five ticks pass before each.
    for (int step = 1; step <= 50; ++step) {
        now_ += 5;
        progress->StepForward(true);
    }
    auto* window = dynamic_cast<TWindow*>(progress->fDialog->GetWindow());
    ASSERT_NE(window, nullptr);
    const QImage grab = Grab(window);
    Save(grab, "toolkit-progress.png");
    TIndicator* bar = progress->fIndicator;
    // The bar's filled part has the colour of its left end; it ends where
    // the colour of its right end begins.
    const int y = bar->fLocation.v + bar->fSize.v / 2;
    // The samples lie four pixels inside either end, so that the bar's edges are not taken for its
    // filling.
    const int left = bar->fLocation.h + 4, right = bar->fLocation.h + bar->fSize.h - 4;
    const QRgb filled = grab.pixel(left, y), empty = grab.pixel(right, y);
    ASSERT_NE(filled, empty) << "the bar shows a filled part";
    // Adds up the differences of the three channels; a sum below 40 counts as the same colour,
    // which allows for shading and for the smoothing of the scaled grab.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    int end = left;
    while (end < right && !near(grab.pixel(end, y), empty))
        ++end;
    // Measured from the bar's own edge, not from the first sample. With a bar 200 wide, an end
    // between 80 and 120 pixels in would pass.
    const double fraction = static_cast<double>(end - bar->fLocation.h) / bar->fSize.h;
    EXPECT_NEAR(fraction, 0.5, 0.1);
    // This window was never put in window_, so TearDown does not free it.
    progress->Free();
}

} // namespace
