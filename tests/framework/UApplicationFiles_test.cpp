// The application's open, print and open-application events, sent to
// ourselves as a command line sends them: a file opens as a document, a
// file of the wrong kind stops the rest, printing goes on after an error
// and stops after a cancel, and an event nobody handles answers -1708.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UDocument.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

namespace {

namespace fs = std::filesystem;

class TPlainDocument : public TDocument {
    MA_DECLARE_CLASS(TPlainDocument)
public:
    void DoMakeViews(bool) override {}
};
MA_DEFINE_CLASS(TPlainDocument, TDocument)

class TFileApplication : public TApplication {
    MA_DECLARE_CLASS(TFileApplication)
public:
    bool CanOpenFile(int16_t command, const files::FSSpec& file) override {
        return files::FSSpecName(file).find(".bad") == std::string::npos &&
               TApplication::CanOpenFile(command, file);
    }
    bool PrintDocumentFile(const files::FSSpec& file) override {
        const std::string name = files::FSSpecName(file);
        fPrinted.push_back(name);
        return name.find("cancel") == std::string::npos;
    }
    void ShowError(int32_t error, int32_t) override { fShown.push_back(error); }

    std::vector<std::string> fPrinted;
    std::vector<int32_t> fShown;
};
MA_DEFINE_CLASS(TFileApplication, TApplication)

class AppleEventsToOurselves : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
        RegisterClassName(TPlainDocument::ClassRef());
        RegisterViewType("TPlainDocument", ui::FourCC("docu"));
        // The application's table, as its resource file has it.
        for (const auto& [id, message] : {std::pair{"oapp", 40}, std::pair{"pdoc", 41}, std::pair{"odoc", 42},
                                          std::pair{"quit", 43}})
            ASSERT_EQ(ae::AEInstallEventHandler(ae::Code("aevt"), ui::FourCC(*reinterpret_cast<const char(*)[5]>(id)),
                                                &AppleEventDispatcher, message),
                      0);
    }
    static void TearDownTestSuite() {
        RegisterViewType("TDocument", ui::FourCC("docu"));
        for (const char* id : {"pdoc", "odoc", "quit"})
            ae::AERemoveEventHandler(ae::Code("aevt"), ui::FourCC(*reinterpret_cast<const char(*)[5]>(id)));
        SetAppleEventHooks(AppleEventHooks{});
    }
    void SetUp() override {
        char pattern[] = "/tmp/zentavo-events-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        app_ = new TFileApplication();
        StartTestApplication(app_);
        InstallApplicationAppleEventHooks();
        gInAppleEvent = false;
    }
    void TearDown() override {
        while (gDocumentList && gDocumentList->fCount > 0)
            static_cast<TDocument*>(gDocumentList->Last())->Free();
        app_->Free();
        fs::remove_all(folder_);
    }
    std::string File(const std::string& name, const std::string& text = "Inhalt") {
        const std::string path = folder_ + "/" + name;
        EXPECT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0);
        return path;
    }
    static int32_t Send(std::vector<std::string> args) {
        args.insert(args.begin(), "zentavo");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return SendCommandLineEvents(static_cast<int>(argv.size()), argv.data());
    }
    static int32_t DocumentCount() { return gDocumentList ? static_cast<int32_t>(gDocumentList->fCount) : 0; }

    std::string folder_;
    TFileApplication* app_ = nullptr;
};

TEST_F(AppleEventsToOurselves, OpenOpensTheFileOnceAndMarksTheLaunchHandled) {
    const std::string path = File("Konten.txt");
    EXPECT_EQ(Send({"--open", path}), 0);
    ASSERT_EQ(DocumentCount(), 1);
    auto* document = static_cast<TDocument*>(gDocumentList->First());
    EXPECT_EQ(files::FSSpecName(document->fFileSpec), "Konten.txt");
    EXPECT_TRUE(document->fHasFile);
    EXPECT_TRUE(app_->fLaunchHandled);
    // The same file again: no second document, the silent failure (the
    // alert saying so is switched off here).
    document->fReportAlreadyOpen = false;
    EXPECT_EQ(Send({"--open", path}), 0);
    EXPECT_EQ(DocumentCount(), 1);
    // A name that differs only by case is another file here.
    files::FSSpec upper{};
    ASSERT_EQ(files::MakeFSSpec(folder_ + "/KONTEN.txt", upper), files::kFileNotFoundErr);
    EXPECT_EQ(app_->FindDocumentForFile(upper), nullptr);
}

TEST_F(AppleEventsToOurselves, AWrongKindFailsAndLeavesTheNextFiles) {
    const std::string bad = File("Liste.bad");
    const std::string good = File("Gut.txt");
    EXPECT_EQ(Send({"--open", bad, "--open", good}), -20006);
    EXPECT_EQ(gExtraAlertText, "Liste.bad"); // an extension the system does not know stays
    // The second file is its own event: it opens.
    EXPECT_EQ(DocumentCount(), 1);
}

TEST_F(AppleEventsToOurselves, PrintingGoesOnAfterAnErrorAndStopsAfterACancel) {
    const std::string bad = File("Erst.bad");
    const std::string first = File("Eins.txt");
    const std::string cancel = File("cancel.txt");
    const std::string after = File("Danach.txt");
    ae::AppleEvent event(ae::Code("aevt"), ae::Code("pdoc"));
    ae::Descriptor list = ae::Descriptor::List();
    int32_t index = 1;
    for (const std::string& path : {bad, first, cancel, after}) {
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(path, spec), 0);
        ae::AEPutPtr(list, index++, ae::typeFSS, &spec, sizeof spec);
    }
    event.PutParam(ae::keyDirectObject, list);
    ae::AppleEvent reply;
    EXPECT_EQ(ae::AEProcessEvent(event, reply), 0);
    EXPECT_EQ(app_->fShown, std::vector<int32_t>{-20006});
    EXPECT_EQ(app_->fPrinted, (std::vector<std::string>{"Eins.txt", "cancel.txt"}));
}

TEST_F(AppleEventsToOurselves, ASecondOpenApplicationDoesNothingAndUnhandledEventsAnswer1708) {
    EXPECT_EQ(Send({}), 0);
    EXPECT_TRUE(app_->fLaunchHandled);
    app_->fOpenNewAtLaunch = true;
    EXPECT_EQ(Send({}), 0);
    EXPECT_EQ(app_->fCommands.QueuedCount(), 0);
    EXPECT_EQ(Send({"--import", File("Umsaetze.sta")}), ae::errAEEventNotHandled);
    EXPECT_EQ(Send({"--open"}), -50);
    EXPECT_EQ(Send({"--open", folder_ + "/fehlt.txt"}), files::kFileNotFoundErr);
}

} // namespace

namespace {

class MenuItemsAndKeys : public PlainApplicationTest {
protected:
    void TearDown() override {
        gHICommandTable.clear();
        PlainApplicationTest::TearDown();
    }
};

TEST_F(MenuItemsAndKeys, SystemCommandIdsBecomeCommandNumbersOrMenuItems) {
    struct Case {
        uint32_t id;
        int16_t number;
        int16_t menu; // -1: not checked
        int16_t item;
    };
    gHICommandTable = {{ui::FourCC("copy"), 104}};
    const Case cases[] = {
        {(36u << 16) | 0xFF00, 36, -1, -1}, // the number in the high word
        {(3u << 16) | 5, 0, 5, 3},          // menu 5, item 3
        {ui::FourCC("copy"), 104, -1, -1},  // from the table
        {ui::FourCC("none"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t menu = -7, item = -7;
        EXPECT_EQ(app_->CommandFromHICommand(c.id, menu, item), c.number) << std::hex << c.id;
        if (c.menu >= 0) {
            EXPECT_EQ(menu, c.menu) << std::hex << c.id;
            EXPECT_EQ(item, c.item) << std::hex << c.id;
        }
    }
    gHICommandTable.clear();
    int16_t menu = 0, item = 0;
    try {
        app_->CommandFromHICommand(ui::FourCC("copy"), menu, item);
        ADD_FAILURE() << "no failure without a table";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -108);
    }
}

TEST_F(MenuItemsAndKeys, MenuZeroGivesNilAndADisabledFunctionKeyIsStillTaken) {
    EXPECT_EQ(app_->DoMenuItem(0), nullptr);
    EXPECT_EQ(app_->DoMenuItem(7), nullptr);
    EventInfo event{};
    EnableCommand(101, false);
    EXPECT_EQ(app_->DoKeyCommand(0, 122, event), gNoChangesCommand);
}

} // namespace
