// Seen on the screen (offscreen and, through the x11 test, on a real X
// server): a chooser's default button dims and undims with the selection,
// and an import with two refused fields opens the error log behind the
// progress window, where tesseract reads both field texts.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EntityCommandTestSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UEntityChooser.h"
#include "UImportCommand.h"
#include "UIndicator.h"
#include "ui/FileDialogs.h"

namespace {

// The text tesseract reads from the image; none without tesseract and its
// German data.
std::optional<std::string> OcrText(const std::string& path) {
    struct stat info;
    if (stat("/usr/bin/tesseract", &info) != 0)
        return std::nullopt;
    // The path stands between single quotes for the shell, so it must not contain one itself. What
    // tesseract writes to stderr is dropped; only the text on stdout comes back through the pipe.
    const std::string command = "OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 6 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    // A non-zero exit counts as no reading at all, even if some text arrived. The caller then
    // skips its check instead of failing it, for example when the German data is not installed.
    return pclose(pipe) == 0 ? std::optional<std::string>(text) : std::nullopt;
}

// Drives a modal dialog from inside its own event loop: the timer calls act on each tick until it
// returns true. The timer holds a plain pointer to this object, so the object must stay where it
// was built, and its destructor removes the timer.
struct OnTimer {
    std::function<bool()> act; // true: done
    ui::EventLoopTimerRef timer = nullptr;
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<OnTimer*>(data);
        // The closure is dropped only after it has returned, not while it runs. Later ticks find
        // act empty and do nothing.
        if (self->act && self->act())
            self->act = nullptr;
    }
    explicit OnTimer(std::function<bool()> a) : act(std::move(a)) {
        ui::InstallEventLoopTimer(0.05, 0.05, &Fire, this, &timer);
    }
    ~OnTimer() { ui::RemoveEventLoopTimer(timer); }
};

class EntityChooserOnScreen : public ToolkitViewTest {
protected:
    // This static function hides the one of the base fixture, which therefore has to be called by
    // name.
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUEntityView();
        InitUChooserDlgWithNew();
        InitUIndicator();
        InitUImportCommand();
    }
};

TEST_F(EntityChooserOnScreen, TheDefaultButtonDimsAndUndimsWithTheSelection) {
    ChooserKindModel model;
    KindList list;
    for (int i = 1; i <= 3; ++i)
        model.Store(list, "Satz " + std::to_string(i), i);
    auto* chooser = new TEntityChooser();
    chooser->InitEntityChooser(KindListRef(&list), new std::vector<TEntity*>(), false, true, true, true, nullptr);
    std::vector<QImage> buttons;
    std::vector<bool> dimmed;
    int step = 0;
    // The timer has to exist before Choose is called, because Choose returns only once a tick has
    // dismissed the dialog. Until model.window is set, a tick just asks for another one.
    OnTimer act([&] {
        if (!model.window)
            return false;
        auto* ok = dynamic_cast<TControl*>(model.window->FindSubView(ui::FourCC("OK  ")));
        // The picture is taken before the step is carried out, so each tick sees the result of the
        // tick before: picture 0 is the opening state, 1 follows SelectNone, 2 follows
        // SelectRow(2). Swapping the two would shift the expected false, true, false.
        const QImage grab = GrabToolkitWindow(model.window);
        buttons.push_back(GrabbedViewPart(grab, ok));
        dimmed.push_back(ok->IsDimmed());
        SaveToolkitArtefact(grab, "chooser-" + std::to_string(step) + ".png");
        switch (step++) {
        case 0: model.listView->SelectNone(true); return false;
        case 1: model.listView->SelectRow(2, false, true, false); return false;
        default:
            dynamic_cast<TDialogView*>(model.window->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
            return true;
        }
    });
    EXPECT_EQ(chooser->Choose(1), ui::FourCC("OK  "));
    // This must be an ASSERT: the comparisons below index three pictures, and dimmed grows
    // together with buttons.
    ASSERT_EQ(dimmed, (std::vector<bool>{false, true, false}));
    EXPECT_NE(buttons[0], buttons[1]) << "the dimmed button looks different";
    EXPECT_EQ(buttons[0], buttons[2]) << "undimmed it looks as before";
    ASSERT_EQ(chooser->fChosen->size(), 1u);
    EXPECT_EQ(Kind((*chooser->fChosen)[0])->name, "Satz 2");
    chooser->Free();
}

// Notes, whenever the log is shown, whether the progress window is in front.
class WatchedImport : public TImportCommand {
public:
    std::vector<bool> progressInFront;
    void ShowLogWindow() override {
        TImportCommand::ShowLogWindow();
        TWindow* front = FindFrameworkWindow(ui::FrontWindow());
        // Each pointer is tested before it is followed, so a log shown without a progress dialog
        // or a front window is noted as false and does not crash.
        progressInFront.push_back(fProgress && fProgress->fDialog && front &&
                                  front == dynamic_cast<TWindow*>(fProgress->fDialog->GetWindow()));
    }
};

TEST_F(EntityChooserOnScreen, AnImportLogsBothRefusedFieldsBehindTheProgressWindow) {
    KindModel model;
    KindList list;
    char pattern[] = "/tmp/zentavo-import-screen-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/zeilen.txt";
    // Lines end in a bare carriage return and fields are split by tabs; binary mode writes both
    // unchanged. Bert has a word where the others have ja or nein, Cora one where the others have
    // a number, so only Anna and Dora are expected in the list. The unnamed stream closes at the
    // end of the statement, so the file is complete before the import reads it.
    std::ofstream(path, std::ios::binary) << "Anna\tja\t1\rBert\tBananen\t2\rCora\tja\tKirschen\rDora\tnein\t4\r";
    ui::SetGetFileHook([path](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        paths = {path};
        return 0;
    });
    auto* command = new WatchedImport();
    command->InitImportCommand(kImportCommand, nullptr, nullptr, KindListRef(&list), 13, 9, kImportFileType,
                               kImportBufferSize, 5800, -1);
    EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
    // One entry for each showing of the log: two refused fields, two showings, both with the
    // progress window in front.
    EXPECT_EQ(command->progressInFront, (std::vector<bool>{true, true}));
    command->Free();
    ui::SetGetFileHook(nullptr);
    EXPECT_EQ(model.insertOrder, (std::vector<std::string>{"Anna", "Dora"}));

    TLogErrorView* log = CurrentLogErrorView();
    ASSERT_NE(log, nullptr);
    auto* window = dynamic_cast<TWindow*>(log->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    const std::string shot = SaveToolkitArtefact(GrabToolkitWindow(window), "import-log.png");
    // Three times larger: tesseract reads screen text far better so.
    QImage large(QString::fromStdString(shot));
    large = large.scaled(large.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const std::string largePath = shot + ".large.png";
    large.save(QString::fromStdString(largePath));
    window->Close();
    // The folder is removed before the text is read, because GTEST_SKIP below leaves the test at
    // once. The enlarged picture lies beside the saved artefact and not in this folder.
    std::system(("rm -rf '" + folder + "'").c_str());
    const std::optional<std::string> text = OcrText(largePath);
    if (!text)
        GTEST_SKIP() << "tesseract with German data is not installed";
    EXPECT_NE(text->find("Bananen"), std::string::npos) << *text;
    EXPECT_NE(text->find("Kirschen"), std::string::npos) << *text;
}

} // namespace
