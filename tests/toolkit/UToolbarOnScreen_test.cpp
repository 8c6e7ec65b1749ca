// What a person sees of a toolbar: a window with a three-item toolbar whose
// labels tesseract reads back from the grab; hiding the toolbar (1328)
// takes the bar away and moves the content up by its height; the
// customising dialog adds an item that then shows in the bar. Runs
// offscreen and under Xvfb.
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "ToolkitViewTestSupport.h"
#include "UToolbarWindow.h"
#include "cf/Preferences.h"
#include "ui/Toolbars.h"
#include "ui/Views.h"

namespace {

// The target that can do every command, so that every item reads clearly.
class TWillingTarget : public TEvtHandler {
public:
    bool CanDoCommand(int16_t) override { return true; }
};

class ToolbarOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUToolbarWindow();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // A configuration of our own, so that the default set shows.
        store_.emplace("toolbar-on-screen-" + std::to_string(getpid()));
        ui::SetToolbarPreferences(&*store_);
        savedTarget_ = gTarget;
        target_ = new TWillingTarget();
        target_->InitEvtHandler(nullptr);
    }
    void TearDown() override {
        ToolkitViewTest::TearDown();
        gTarget = savedTarget_;
        target_->Free();
        ui::SetToolbarPreferences(nullptr);
        std::remove(store_->Path().c_str());
        store_.reset();
    }
    // The whole window, toolbar included, as the window system shows it.
    QImage Grab() {
        // Selecting the window made it the target; ours answers instead.
        gTarget = target_;
        if (auto* window = dynamic_cast<TToolbarWindow*>(window_))
            window->ToolbarHook();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window_->fWindow, ToolkitOnRealScreen());
        EXPECT_TRUE(grab);
        return grab ? *static_cast<const QImage*>(grab->NativeImage()) : QImage();
    }
    static std::string Read(const QImage& image, const std::string& name) {
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" +
                                 (ToolkitOnRealScreen() ? "x11-" : "offscreen-") + name;
        const QImage large = image.scaled(image.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        EXPECT_TRUE(large.save(QString::fromStdString(path))) << path;
        return OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 11 2>/dev/null");
    }

    std::optional<cf::Preferences> store_;
    TEvtHandler* savedTarget_ = nullptr;
    TWillingTarget* target_ = nullptr;
};

TEST_F(ToolbarOnScreen, TheLabelsShowHidingMovesTheContentUpAndTheDialogAddsAnItem) {
    auto* window = dynamic_cast<TToolbarWindow*>(OpenWindow(5733));
    ASSERT_TRUE(window && window->HasToolbar());
    window->Open();
    window->Select(false);
    const QImage shown = Grab();
    const VPoint shownAt = window->fLocation;

    EXPECT_EQ(window->DoMenuCommand(1328), nullptr);
    const QImage hidden = Grab();
    const int bar = shownAt.v - window->fLocation.v;
    EXPECT_GT(bar, 10) << "the content moved up by the bar's height";
    EXPECT_EQ(shown.height() - hidden.height(), static_cast<int>(bar * shown.devicePixelRatio()))
        << "the window lost the bar";

    EXPECT_EQ(window->DoMenuCommand(1327), nullptr);
    EXPECT_EQ(window->fLocation, shownAt);
    EXPECT_EQ(window->DoMenuCommand(1325), nullptr);
    auto* dialog = static_cast<QDialog*>(ui::ToolbarCustomizationDialog(window->fWindow));
    ASSERT_NE(dialog, nullptr);
    auto* allowed = dialog->findChild<QListWidget*>("allowed");
    const auto found = allowed->findItems("Drucken", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    allowed->setCurrentItem(found[0]);
    dialog->findChild<QPushButton*>("add")->click();
    dialog->findChild<QPushButton*>("done")->click();
    const QImage added = Grab();

    struct stat tool {};
    if (stat("/usr/bin/tesseract", &tool) != 0) {
        std::printf("tesseract is not installed (Debian tesseract-ocr): the labels are not read back\n");
        return;
    }
    const std::string before = Read(shown, "toolbar-shown.png");
    for (const char* label : {"Neu", "Suchen", "L\xc3\xb6schen"})
        EXPECT_NE(before.find(label), std::string::npos) << label << " in: " << before;
    EXPECT_EQ(before.find("Drucken"), std::string::npos) << before;
    const std::string without = Read(hidden, "toolbar-hidden.png");
    EXPECT_EQ(without.find("Suchen"), std::string::npos) << "no bar, no labels: " << without;
    const std::string after = Read(added, "toolbar-customised.png");
    EXPECT_NE(after.find("Drucken"), std::string::npos) << after;
}

} // namespace
