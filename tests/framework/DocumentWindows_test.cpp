// What a person sees of a document: opened from a file, its window made
// from the application's 'view' 1001; then the alerts that ask about
// closing with changes (131), a file changed by another program (133) and
// too little room for a safe save (134), each grabbed and answered as the
// user would. Offscreen here, and on a real X server under Xvfb.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "AlertWindowSupport.h"
#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "TextDocument.h"
#include "UDocument.h"
#include "UMacApp.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "ui/Views.h"

namespace DocumentWindows_test {

namespace {

namespace fs = std::filesystem;

class DocumentWindows : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
        RegisterClassName(TTextFileDocument::ClassRef());
        RegisterViewType("TTextFileDocument", ui::FourCC("docu"));
    }
    static void TearDownTestSuite() { RegisterViewType("TDocument", ui::FourCC("docu")); }
    void SetUp() override {
        char pattern[] = "/tmp/zentavo-windows-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        app_ = new TApplication();
        StartTestApplication(app_);
        SetDefaultAlertFilter(&AlertKeyFilter);
    }
    void TearDown() override {
        SetDefaultAlertFilter(nullptr);
        files::SetVolumeSpaceHook({});
        while (gDocumentList && gDocumentList->fCount > 0)
            static_cast<TDocument*>(gDocumentList->Last())->Free();
        app_->Free();
        fs::remove_all(folder_);
    }

    std::string folder_;
    TApplication* app_ = nullptr;
};

TEST_F(DocumentWindows, ADocumentShowsItsWindowAndAsksThroughItsAlerts) {
    const std::string path = folder_ + "/Haushalt.txt";
    const std::string text(100, 'a');
    ASSERT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0);
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(path, spec), 0);

    // The window from 'view' 1001, titled with the file's name.
    app_->OpenOld(20, spec);
    ASSERT_EQ(gDocumentList->fCount, 1);
    auto* document = static_cast<TTextFileDocument*>(gDocumentList->First());
    ASSERT_NE(document->fWindowList, nullptr);
    ASSERT_EQ(document->fWindowList->fCount, 1);
    auto* window = static_cast<TWindow*>(document->fWindowList->First());
    EXPECT_TRUE(ui::IsWindowVisible(window->fWindow));
    // The application's walk over its windows takes the document's too.
    int visited = 0;
    app_->ForAllWindows([](TView* each, void* wanted) { *static_cast<int*>(wanted) += each != nullptr; },
                        &visited);
    struct Found {
        TView* wanted;
        bool found;
    } found{window, false};
    app_->ForAllWindows(
        [](TView* each, void* data) {
            auto* f = static_cast<Found*>(data);
            f->found = f->found || each == f->wanted;
        },
        &found);
    EXPECT_TRUE(found.found) << visited << " windows visited";
    QApplication::processEvents();
    const auto image = ui::GrabWindow(window->fWindow, OnRealScreen());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 420);
    EXPECT_EQ(image->Height(), 300);

    // Closing with a change asks alert 131; Escape cancels.
    document->SetChangeCount(1);
    SeenAlert askSave;
    EXPECT_EQ(WithAlert([&] { return document->AskSaveChanges(); }, Qt::Key_Escape, askSave), 2);
    ASSERT_TRUE(askSave.shown);
    EXPECT_EQ(askSave.text.toStdString(), "Änderungen an „Haushalt“ vor dem Schließen sichern?");
    EXPECT_EQ(askSave.buttons, (QStringList{"Sichern", "Abbrechen", "Nicht sichern"}));
    // Read back by OCR once; the other grabs are kept as artefacts.
    if (const auto read = ReadByOcr(SaveArtefact(askSave.image, "document-alert-131.png"))) {
        RecordProperty("ocr131", *read);
        EXPECT_NE(read->find("Haushalt"), std::string::npos) << *read;
    }

    // Another program changed the file: alert 133 before saving in place;
    // the second button cancels without a trace.
    uint32_t readDate = document->fModDate;
    ASSERT_EQ(files::FSpSetModDate(spec, readDate + 100), 0);
    document->fContents = std::string(2048, 'b');
    // Saving ends in the silent cancel: the user's Escape.
    const auto saveCancelled = [&] {
        try {
            document->Save(30, false, false);
            ADD_FAILURE() << "the save went on";
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            EXPECT_EQ(failure.error, 0);
            EXPECT_EQ(failure.message, kCancelMessage);
        }
        return 0;
    };
    SeenAlert changed;
    WithAlert(saveCancelled, Qt::Key_Escape, changed);
    ASSERT_TRUE(changed.shown);
    EXPECT_EQ(changed.text.toStdString(), "„Haushalt“ wurde geändert.");
    EXPECT_NE(changed.explanation.toStdString().find("anderen Programm"), std::string::npos);
    EXPECT_EQ(changed.buttons, (QStringList{"Fortfahren", "Abbrechen"}));
    SaveArtefact(changed.image, "document-alert-133.png");

    // Room for the new file only in place: alert 134 asks; Escape keeps the
    // old file.
    ASSERT_EQ(files::FSpGetModDate(spec, readDate), 0);
    document->fModDate = readDate;
    files::SetVolumeSpaceHook([](const std::string&, files::VolumeSpace& space) {
        space.blockSize = 512;
        space.freeBlocks = 4;
        return 0;
    });
    SeenAlert noRoom;
    WithAlert(saveCancelled, Qt::Key_Escape, noRoom);
    ASSERT_TRUE(noRoom.shown);
    EXPECT_NE(noRoom.text.toStdString().find("nicht genug Platz"), std::string::npos) << noRoom.text.toStdString();
    EXPECT_EQ(noRoom.buttons, (QStringList{"Überschreiben", "Abbrechen"}));
    SaveArtefact(noRoom.image, "document-alert-134.png");
    SaveArtefact(*static_cast<const QImage*>(image->NativeImage()), "document-window-1001.png");
    EXPECT_EQ(fs::file_size(path), text.size());
}

} // namespace

}  // namespace DocumentWindows_test
