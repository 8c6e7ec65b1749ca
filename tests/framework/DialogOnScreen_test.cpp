// What a person sees: a dialog read from a 'view' resource with one item
// of each kind, posed modally and driven with real input (QTest) while its
// loop runs: a click into a field, typing, Tab to the next one and a click
// on the dismissing control. The grab shows the colours of the colour view,
// the picture and the image, and tesseract reads the substituted static
// text from it; a grab while the name is typed shows its text in the field,
// with no scroll bar beside it.
// Runs offscreen and under Xvfb.
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "AlertWindowSupport.h"
#include "DialogTestSupport.h"
#include "IconFiles.h"
#include "TestFiles.h"
#include "UCGImageView.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "cg/Images.h"
#include "ui/TextView.h"

namespace DialogOnScreen_test {

namespace {

// Pixel of the grab at a point of the window's content.
uint32_t At(const cg::Bitmap& grab, VPoint point) {
    const float scale = grab.Scale();
    return grab.PixelAt(static_cast<int>(static_cast<float>(point.h) * scale),
                        static_cast<int>(static_cast<float>(point.v) * scale)) & 0xFFFFFF;
}

class DialogOnScreen : public DialogTest {};

TEST_F(DialogOnScreen, ADialogOfEveryItemIsTypedIntoAndDismissedByAClick) {
    testfiles::TempFolder folder;
    cg::SetMainBundleResourcesFolder(folder.Path());
    testfiles::WriteFile(folder.File("badge.ico"), IconFile({{16, 0xFF00FF}}));

    window_ = NewWindowFromViewResource(1120, nullptr);
    ASSERT_NE(window_, nullptr);
    auto* dialog = dynamic_cast<TDialogView*>(window_->FindSubView(ui::FourCC("dlog")));
    ASSERT_NE(dialog, nullptr);
    auto* text = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("text")));
    auto* name = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("name")));
    auto* amount = dynamic_cast<TNumberText*>(dialog->FindSubView(ui::FourCC("betr")));
    auto* icon = dynamic_cast<TIcon*>(dialog->FindSubView(ui::FourCC("icon")));
    auto* picture = dynamic_cast<TPicture*>(dialog->FindSubView(ui::FourCC("bild")));
    auto* image = dynamic_cast<TCGImageView*>(dialog->FindSubView(ui::FourCC("imag")));
    auto* colour = dynamic_cast<TColorView*>(dialog->FindSubView(ui::FourCC("farb")));
    auto* okay = dynamic_cast<TControl*>(dialog->FindSubView(ui::FourCC("okay")));
    ASSERT_TRUE(text && name && amount && icon && picture && image && colour && okay);
    EXPECT_TRUE(text->IsViewEnabled()) << "a static text from a record stays enabled";
    EXPECT_EQ(icon->fIconId, 128);
    EXPECT_EQ(amount->fMinimum, 1);
    EXPECT_EQ(amount->fMaximum, 999);
    EXPECT_EQ(name->fMaximumLength, 27);
    EXPECT_TRUE(okay->fDismisses);
    ASSERT_TRUE(picture->fPicture);
    EXPECT_EQ(picture->fPicture->Width(), 16);
    dialog->SetParameter("^0", "Erika Mustermann");

    std::unique_ptr<cg::Bitmap> grab;
    std::unique_ptr<cg::Bitmap> typing; // while the name is typed
    bool acted = false;
    auto act = [&] {
        acted = true;
        QApplication::processEvents();
        grab = ui::GrabWindow(window_->fWindow, OnRealScreen());
        // A click into the name field, typing at its end, Tab, an amount.
        // Clicks as the window system delivers them (the release comes while
        // the press is tracked); keys from QTest.
        ui::SynthesizeClick(name->fHIView, cg::Point{30, 12}, ui::kMouseButtonPrimary, 0);
        TDialogTEView* editor = dialog->fFieldEditor;
        ASSERT_EQ(name->fFieldEditor, editor);
        auto* editorWidget = static_cast<QWidget*>(ui::TextViewEditorWidget(editor->fHIView));
        editor->SetSelection(5, 5);
        QTest::keyClicks(editorWidget, " Muster");
        QApplication::processEvents();
        typing = ui::GrabWindow(window_->fWindow, OnRealScreen());
        QTest::keyClick(editorWidget, Qt::Key_Tab);
        ASSERT_EQ(amount->fFieldEditor, editor);
        QTest::keyClicks(editorWidget, "250");
        // The dismissing control, released inside.
        ui::SynthesizeClick(okay->fHIView, cg::Point{50, 12}, ui::kMouseButtonPrimary, 0);
    };
    struct Timer {
        std::function<void()>* act;
        ui::EventLoopTimerRef ref = nullptr;
    } timer{nullptr};
    std::function<void()> once = act;
    timer.act = &once;
    ui::InstallEventLoopTimer(
        0.05, 0,
        [](ui::EventLoopTimerRef, void* data) {
            auto* t = static_cast<Timer*>(data);
            if (auto f = std::exchange(*t->act, nullptr))
                f();
        },
        &timer, &timer.ref);
    const uint32_t dismisser = dialog->PoseModally();
    ui::RemoveEventLoopTimer(timer.ref);
    ASSERT_TRUE(acted);
    EXPECT_EQ(dismisser, ui::FourCC("okay"));
    EXPECT_EQ(TextOf(name), "Erika Muster");
    EXPECT_EQ(amount->GetValue(), 250);

    ASSERT_TRUE(grab);
    // Colour view: blue inside a red top and bottom line; the picture's
    // green in its middle; the image's magenta.
    const VPoint colourAt{128, 140};
    EXPECT_EQ(At(*grab, VPoint{colourAt.v + 16, colourAt.h + 30}), 0x0000FFu);
    EXPECT_EQ(At(*grab, VPoint{colourAt.v + 1, colourAt.h + 30}), 0xFF0000u);
    EXPECT_EQ(At(*grab, VPoint{128 + 16, 60 + 16}), 0x008000u);
    EXPECT_EQ(At(*grab, VPoint{128 + 8, 108 + 8}), 0xFF00FFu);
    const QImage shot = *static_cast<const QImage*>(grab->NativeImage());
    const std::string path = SaveArtefact(shot, OnRealScreen() ? "dialog-x11.png" : "dialog-offscreen.png");
    if (const auto read = ReadByOcr(path)) {
        RecordProperty("ocr", *read);
        EXPECT_NE(read->find("Mustermann"), std::string::npos) << *read;
        EXPECT_EQ(read->find("^0"), std::string::npos) << *read;
    } else {
        std::cout << "tesseract with German data is not installed: the text is not read back\n";
    }

    // The field being typed into shows its text as it is typed: the
    // editor lies over the field's text area and draws there.
    ASSERT_TRUE(typing);
    const QImage typed = *static_cast<const QImage*>(typing->NativeImage());
    const float scale = typing->Scale();
    const VRect inner = name->GetInnerExtent();
    const QRect area(static_cast<int>(static_cast<float>(name->fLocation.h + inner.left) * scale),
                     static_cast<int>(static_cast<float>(name->fLocation.v + inner.top) * scale),
                     static_cast<int>(static_cast<float>(inner.right - inner.left) * scale),
                     static_cast<int>(static_cast<float>(inner.bottom - inner.top) * scale));
    const QImage field = typed.copy(area);
    const auto ink = [&field](int from, int to) {
        int dark = 0;
        for (int y = 0; y < field.height(); ++y)
            for (int x = from; x < to; ++x)
                dark += qGray(field.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(ink(0, field.width()), 0) << "the field shows no text while it is typed into";
    // The short name leaves the field's right end empty: no scroll bar's
    // arrows squeeze its one line.
    const int rightEnd = static_cast<int>(40 * scale);
    EXPECT_EQ(ink(field.width() - rightEnd, field.width()), 0) << "a bar in the one-line field";
    SaveArtefact(field, OnRealScreen() ? "dialog-typing-x11.png" : "dialog-typing-offscreen.png");
}

// Return and Enter typed into a focused one-line field press the default
// item, Escape the dialog's cancel item (here a button titled otherwise
// than the usual cancel title); the field keeps what was typed.
TEST_F(DialogOnScreen, KeysTypedIntoAFocusedFieldPressTheDefaultOrCancelItem) {
    struct Case {
        Qt::Key key;
        uint32_t dismisser;
    };
    const Case cases[] = {{Qt::Key_Return, ui::FourCC("okay")},
                          {Qt::Key_Enter, ui::FourCC("okay")},
                          {Qt::Key_Escape, ui::FourCC("canc")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        window_ = NewWindowFromViewResource(1120, nullptr);
        ASSERT_NE(window_, nullptr);
        auto* dialog = dynamic_cast<TDialogView*>(window_->FindSubView(ui::FourCC("dlog")));
        ASSERT_NE(dialog, nullptr);
        auto* name = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("name")));
        ASSERT_NE(name, nullptr);
        bool acted = false;
        std::function<void()> act = [&] {
            acted = true;
            QApplication::processEvents();
            ui::SynthesizeClick(name->fHIView, cg::Point{30, 12}, ui::kMouseButtonPrimary, 0);
            TDialogTEView* editor = dialog->fFieldEditor;
            ASSERT_EQ(name->fFieldEditor, editor);
            auto* editorWidget = static_cast<QWidget*>(ui::TextViewEditorWidget(editor->fHIView));
            editor->SetSelection(5, 5);
            QTest::keyClicks(editorWidget, " M");
            QTest::keyClick(editorWidget, c.key);
            // A key the dialog missed ends the loop too, so the case fails
            // instead of waiting for ever.
            if (!dialog->fDismissed)
                dialog->Dismiss(kNoIdentifier);
        };
        ui::EventLoopTimerRef timer = nullptr;
        ui::InstallEventLoopTimer(
            0.05, 0,
            [](ui::EventLoopTimerRef, void* data) {
                if (auto f = std::exchange(*static_cast<std::function<void()>*>(data), nullptr))
                    f();
            },
            &act, &timer);
        const uint32_t dismisser = dialog->PoseModally();
        ui::RemoveEventLoopTimer(timer);
        ASSERT_TRUE(acted);
        EXPECT_EQ(dismisser, c.dismisser);
        if (c.dismisser == ui::FourCC("okay"))
            EXPECT_EQ(TextOf(name), "Erika M");
        if (FindFrameworkWindow(window_->fWindow) == window_)
            window_->Free();
        window_ = nullptr;
    }
}

} // namespace

}  // namespace DialogOnScreen_test
