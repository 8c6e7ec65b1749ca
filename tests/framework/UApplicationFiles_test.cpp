// The application's open, print and open-application events, sent to
// ourselves as a command line sends them: a file opens as a document, a
// file of the wrong kind stops the rest, printing goes on after an error
// and stops after a cancel, and an event nobody handles answers -1708.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UDocument.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "UFileServices.h"
#include "resources/MemoryManager.h"
#include "ui/FileDialogs.h"

namespace UApplicationFiles_test {

namespace {

namespace fs = std::filesystem;

// A document that makes no views, so a file can be opened and counted without any window.
class TPlainDocument : public TDocument {
    MA_DECLARE_CLASS(TPlainDocument)
public:
    void DoMakeViews(bool) override {}
};
MA_DEFINE_CLASS(TPlainDocument, TDocument)

class TFileApplication : public TApplication {
    MA_DECLARE_CLASS(TFileApplication)
public:
    // Refuses a file with ".bad" anywhere in its name and leaves the others to the framework. The
    // refusal is what produces error -20006 in the event tests.
    bool CanOpenFile(int16_t command, const files::FSSpec& file) override {
        return files::FSSpecName(file).find(".bad") == std::string::npos &&
               TApplication::CanOpenFile(command, file);
    }
    // Prints nothing: it records the name and answers false, as a cancelled print dialog would,
    // when the name contains "cancel".
    bool PrintDocumentFile(const files::FSSpec& file) override {
        const std::string name = files::FSSpecName(file);
        fPrinted.push_back(name);
        return name.find("cancel") == std::string::npos;
    }
    // Records the error in place of the alert, which would wait for a key.
    void ShowError(int32_t error, int32_t) override { fShown.push_back(error); }
    void BeforeNavDialog() override { ++fDialogsAnnounced; }
    // The type list as the test sets it (none unless set), and its filter.
    mm::Handle GetFileTypeList(int16_t) override {
        // No value means that there is no type list at all. An empty vector still gives a list,
        // with a count of zero, and the two cases are tested separately.
        if (!fTypes)
            return nullptr;
        // The list begins with a four-byte signature and a count, of which only the lowest byte is
        // filled, so it is good for up to 255 types. Each type follows with its high byte first:
        // with "TEXT" alone the list is 12 bytes long and ends in 01 54 45 58 54.
        std::vector<uint8_t> bytes = {'Z', 'V', 'D', 'B', 0, 0, 0, static_cast<uint8_t>(fTypes->size())};
        for (const uint32_t type : *fTypes)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(type >> shift));
        mm::Handle list = mm::NewHandle(static_cast<int32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(*list));
        return list;
    }
    void GetOpenDialogOptions(int16_t command, OpenDialogOptions& options) override {
        // The inherited method runs first because it sets up the options; the test's filter and
        // title are put in afterwards so that they are not overwritten.
        TApplication::GetOpenDialogOptions(command, options);
        options.filter = fFilter;
        options.windowTitle = fOpenTitle;
    }
    // The format menu as the test sets it.
    void GetSaveDialogOptions(int16_t command, SaveDialogOptions& options, const std::string& defaultName,
                              const std::string& message) override {
        // Comes before the formats are added, since the inherited method starts from fresh options
        // and would drop them.
        TApplication::GetSaveDialogOptions(command, options, defaultName, message);
        for (const std::string& name : fFormats)
            options.formats.push_back(SaveFormatItem{0, 0, ui::FourCC("****"), name});
    }
    // Numbers the formats from 10 and marks the name, when the test asks.
    int16_t GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                              const NavCallbackParams& params) override {
        // The inherited call is made in either mode, so its effect on `name` stays even when the
        // test numbers the formats itself.
        const int16_t inherited = TApplication::GetSaveFormatName(command, message, name, params);
        if (!fNumbersFormats)
            return inherited;
        if (params.fileName)
            *params.fileName += "+" + params.chosenFormatName;
        // The number is 10 plus the position in the menu: in Tabulatoren, Kommas, XML the second
        // entry gives 11. A name that is not in the menu would give 13, one past the last entry.
        const auto at = std::find(fFormats.begin(), fFormats.end(), params.chosenFormatName);
        return static_cast<int16_t>(10 + (at - fFormats.begin()));
    }

    std::vector<std::string> fPrinted;
    std::vector<int32_t> fShown;
    std::optional<std::vector<uint32_t>> fTypes;
    bool (*fFilter)(const files::FSSpec&, const NavFileInfo&) = nullptr;
    int32_t fDialogsAnnounced = 0;
    std::string fOpenTitle;
    std::vector<std::string> fFormats;
    bool fNumbersFormats = false;
};
MA_DEFINE_CLASS(TFileApplication, TApplication)

class AppleEventsToOurselves : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
        RegisterClassName(TPlainDocument::ClassRef());
        // Documents are created by the class registered for 'docu', so from here on opened files
        // become TPlainDocument objects. The registration is shared by the whole program, which is
        // why TearDownTestSuite registers TDocument for the same code.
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
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zentavo-events-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        app_ = new TFileApplication();
        StartTestApplication(app_);
        // Comes after the application has been started, because the hooks pass the events on to
        // it.
        InstallApplicationAppleEventHooks();
        gInAppleEvent = false;
    }
    void TearDown() override {
        // The hooks capture local variables of the test body by reference. Those are gone by now,
        // so the hooks must be removed before anything can call them again.
        ui::SetGetFileHook({});
        ui::SetPutFileHook({});
        ui::SetRevealHook({});
        // Freeing a document takes it out of the list, so the loop takes the last one until the
        // count is zero. The documents go before the application they belong to.
        while (gDocumentList && gDocumentList->fCount > 0)
            static_cast<TDocument*>(gDocumentList->Last())->Free();
        app_->Free();
        fs::remove_all(folder_);
    }
    std::string File(const std::string& name, const std::string& text = "Inhalt") {
        const std::string path = folder_ + "/" + name;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0);
        return path;
    }
    // Builds an argument vector with a program name in front, as main would receive it, and
    // returns the error of the events. The pointers are taken only after the last insertion into
    // `args`, since growing the vector would invalidate them.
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
    // Opening a file that is already open answers 0: the silent failure is not reported to the
    // sender as an error.
    EXPECT_EQ(Send({"--open", path}), 0);
    EXPECT_EQ(DocumentCount(), 1);
    // A name that differs only by case is another file here.
    files::FSSpec upper{};
    // MakeFSSpec fills in the specification even though it reports a missing file, so the lookup
    // below compares a complete name.
    ASSERT_EQ(files::MakeFSSpec(folder_ + "/KONTEN.txt", upper), files::kFileNotFoundErr);
    EXPECT_EQ(app_->FindDocumentForFile(upper), nullptr);
}

TEST_F(AppleEventsToOurselves, AWrongKindFailsAndLeavesTheNextFiles) {
    const std::string bad = File("Liste.bad");
    const std::string good = File("Gut.txt");
    // Two --open arguments become two events. The result keeps the error of the first although the
    // second succeeds.
    EXPECT_EQ(Send({"--open", bad, "--open", good}), -20006);
    EXPECT_EQ(gExtraAlertText, "Liste.bad"); // an extension the system does not know stays
    // The second file is its own event: it opens.
    EXPECT_EQ(DocumentCount(), 1);
}

// Sends one print event with four files. The first is refused and its error shown, "Eins.txt" is
// printed, "cancel.txt" is recorded and answers false, and "Danach.txt" is never reached.
TEST_F(AppleEventsToOurselves, PrintingGoesOnAfterAnErrorAndStopsAfterACancel) {
    const std::string bad = File("Erst.bad");
    const std::string first = File("Eins.txt");
    const std::string cancel = File("cancel.txt");
    const std::string after = File("Danach.txt");
    ae::AppleEvent event(ae::Code("aevt"), ae::Code("pdoc"));
    ae::Descriptor list = ae::Descriptor::List();
    // Positions in an Apple event list count from 1.
    int32_t index = 1;
    for (const std::string& path : {bad, first, cancel, after}) {
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(path, spec), 0);
        ae::AEPutPtr(list, index++, ae::typeFSS, &spec, sizeof spec);
    }
    event.PutParam(ae::keyDirectObject, list);
    ae::AppleEvent reply;
    // The event itself answers 0: the error of a single file was shown to the user and is not
    // returned to the sender as well.
    EXPECT_EQ(ae::AEProcessEvent(event, reply), 0);
    EXPECT_EQ(app_->fShown, std::vector<int32_t>{-20006});
    EXPECT_EQ(app_->fPrinted, (std::vector<std::string>{"Eins.txt", "cancel.txt"}));
}

TEST_F(AppleEventsToOurselves, ASecondOpenApplicationDoesNothingAndUnhandledEventsAnswer1708) {
    EXPECT_EQ(Send({}), 0);
    EXPECT_TRUE(app_->fLaunchHandled);
    // With this set, an open-application event could queue a command for a new document. None is
    // queued, because the first event has already marked the launch as handled.
    app_->fOpenNewAtLaunch = true;
    EXPECT_EQ(Send({}), 0);
    EXPECT_EQ(app_->fCommands.QueuedCount(), 0);
    // Nothing is installed for the import event, so it comes back as not handled. The two lines
    // below show a missing path and a missing file, each with an error of its own.
    EXPECT_EQ(Send({"--import", File("Umsaetze.sta")}), ae::errAEEventNotHandled);
    EXPECT_EQ(Send({"--open"}), -50);
    EXPECT_EQ(Send({"--open", folder_ + "/fehlt.txt"}), files::kFileNotFoundErr);
}

// The open dialog answers with the chosen paths; its filters come from the
// type list. The open command opens each chosen file.
TEST_F(AppleEventsToOurselves, TheOpenDialogFlowOpensTheChosenFiles) {
    const std::string first = File("Eins.txt");
    const std::string second = File("Zwei.txt");
    app_->fTypes = std::vector<uint32_t>{ui::FourCC("TEXT")};
    std::vector<std::string> filters;
    std::vector<std::string> answer{first, second};
    int32_t result = 0;
    // `answer` and `result` are captured by reference, so the steps below steer the dialog by
    // changing them without setting a new hook.
    ui::SetGetFileHook([&](const ui::GetFileRequest& request, std::vector<std::string>& paths) {
        filters = request.filters;
        // The request asks for a single file, yet the caller takes every path that comes back.
        EXPECT_FALSE(request.multiple);
        paths = answer;
        return result;
    });
    TFSSpecList* list = nullptr;
    ASSERT_TRUE(app_->ChooseDocumentToOpen(20, list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->fCount, 2);
    // The list belongs to the caller once it has been returned.
    list->Free();
    EXPECT_NE(std::find(filters.begin(), filters.end(), "*.txt"), filters.end());

    // Cancelled: nothing chosen, no failure.
    result = ui::kUserCanceledErr;
    EXPECT_FALSE(app_->ChooseDocumentToOpen(20, list));
    // The pointer still held the list freed above, so this shows that the call clears it when
    // nothing is chosen.
    EXPECT_EQ(list, nullptr);

    // A chosen file that is gone: its error, and no list.
    result = 0;
    answer = {folder_ + "/fehlt.txt"};
    try {
        app_->ChooseDocumentToOpen(20, list);
        // Reached only when nothing was thrown. It records a failure without throwing, so it does
        // not end up in the handler below.
        ADD_FAILURE() << "a missing file gives no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, files::kFileNotFoundErr);
    }
    EXPECT_EQ(list, nullptr);

    // The open command: both files become documents.
    answer = {first, second};
    // Making the command shows no document yet; performing it runs the dialog and opens what the
    // dialog answers.
    TCommand* open = app_->DoMenuCommand(20);
    ASSERT_NE(open, nullptr);
    app_->PerformCommand(open);
    EXPECT_EQ(DocumentCount(), 2);
}

// The save dialog: what the dialog answers decides between a file, the
// silent cancel and a raised error; on any failure the reply is emptied.
TEST_F(AppleEventsToOurselves, TheSaveDialogAnswersAFileOrFails) {
    // Makes the file that the replacing case finds in place.
    File("Alt.txt");
    struct Case {
        const char* name;
        int32_t answer;
        std::string path; // under the test folder; empty: no valid reply
        bool replacing;
        bool chosen;
        int32_t error;
        int32_t message;
    };
    // A cancel and an empty reply both end in error 0 with kCancelMessage, the failure that shows
    // no alert. Any other dialog error is passed on as it is, and a path in a folder that does not
    // exist gives -120 although the dialog itself reported success.
    const Case cases[] = {
        {"a new file", 0, "Neu.txt", false, true, 0, 0},
        {"a file to replace", 0, "Alt.txt", true, true, 0, 0},
        {"cancelled", ui::kUserCanceledErr, "Neu.txt", false, false, 0, kCancelMessage},
        {"another error", -36, "Neu.txt", false, false, -36, 0},
        {"no valid reply", 0, "", false, false, 0, kCancelMessage},
        {"a folder that is gone", 0, "fehlt/Neu.txt", false, false, -120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PutFileRequest seen;
        // The path is filled in even when the hook answers an error. Only so can the checks below
        // show that the caller empties the reply.
        ui::SetPutFileHook([&](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
            seen = request;
            if (!c.path.empty())
                answer.path = folder_ + "/" + c.path;
            answer.replacing = c.replacing;
            return c.answer;
        });
        // The count runs on through all cases, so each case compares with its own starting value.
        const int32_t announcedBefore = app_->fDialogsAnnounced;
        ui::PutFileAnswer reply;
        files::FSSpec file{};
        bool chosen = false;
        int32_t error = 0, message = 0;
        // An arbitrary value that must come back unchanged, since these requests have no format
        // menu.
        int16_t format = 7;
        try {
            app_->ChooseSaveFile(33, "Konten", "Sichern unter:", ui::FourCC("TEXT"), ui::FourCC("ZVDB"), reply, file,
                                 format);
            chosen = true;
        } catch (...) {
            // Turns whatever was thrown into its error and message numbers. Both stay 0 when the
            // call returns normally.
            const TMAException failure = CaughtFailure(std::current_exception());
            error = failure.error;
            message = failure.message;
        }
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(message, c.message);
        // The dialog is announced once in every case, including those that end in a failure.
        EXPECT_EQ(app_->fDialogsAnnounced, announcedBefore + 1);
        EXPECT_EQ(seen.defaultName, "Konten");
        EXPECT_EQ(seen.prompt, "Sichern unter:");
        EXPECT_NE(std::find(seen.filters.begin(), seen.filters.end(), "*.txt"), seen.filters.end());
        // Without a format menu the format is left alone.
        EXPECT_TRUE(seen.formats.empty());
        EXPECT_FALSE(seen.formatChosen);
        EXPECT_EQ(format, 7);
        if (c.chosen) {
            EXPECT_EQ(files::FSSpecName(file), fs::path(c.path).filename().string());
            EXPECT_EQ(reply.path, folder_ + "/" + c.path);
            EXPECT_EQ(reply.replacing, c.replacing);
        } else {
            // After a failure the caller must not find a path it could write to.
            EXPECT_TRUE(reply.path.empty());
            EXPECT_FALSE(reply.replacing);
        }
    }
}

TEST_F(AppleEventsToOurselves, SaveDialogOptionsAndTheChosenFormatName) {
    SaveDialogOptions options;
    // A flag set beforehand that has to be gone afterwards: the method replaces the options and
    // does not add to them.
    options.flags = 0x1;
    app_->GetSaveDialogOptions(32, options, "Konten", "Sichern unter:");
    std::string process;
    GetProcessName(process);
    EXPECT_EQ(options.clientName, process);
    EXPECT_EQ(options.savedFileName, "Konten");
    EXPECT_EQ(options.message, "Sichern unter:");
    // Fresh options with only the translation items kept out.
    EXPECT_EQ(options.flags, 0x4U);

    const NavCallbackParams params{"CSV-Datei"};
    struct Case {
        int32_t message;
        const char* expected;
    };
    // Only the message for a chosen format copies the format's name to the destination; the other
    // three leave the text as it was.
    for (const Case& c : {Case{kNavFormatChosen, "CSV-Datei"}, Case{1, "vorher"}, Case{7, "vorher"}, Case{9, "vorher"}}) {
        SCOPED_TRACE(c.message);
        std::string name = "vorher";
        // The framework knows no format numbers.
        EXPECT_EQ(app_->GetSaveFormatName(2320, c.message, &name, params), 0);
        EXPECT_EQ(name, c.expected);
        // Without a destination nothing is written.
        app_->GetSaveFormatName(2320, c.message, nullptr, params);
    }
}

// These two give fixed answers, so a test can tell whether the filter or the type list decided.
bool AcceptsAll(const files::FSSpec&, const NavFileInfo&) { return true; }
bool RefusesAll(const files::FSSpec&, const NavFileInfo&) { return false; }
// Accepts files with data only: it sees the file's information.
bool AcceptsNonEmpty(const files::FSSpec&, const NavFileInfo& info) { return !info.isFolder && info.dataLength > 0; }

// The save dialog with a format menu: the menu and the entry shown first
// reach the dialog; a pick goes through the application, which may rename
// the file being edited and number the format; the format picked last comes
// back, by the application's number when it gives one.
TEST_F(AppleEventsToOurselves, TheSaveDialogsFormatMenuAndTheChosenFormat) {
    // The dialog counts these entries from 0, while ChooseSaveFile takes and returns formats
    // counted from 1.
    app_->fFormats = {"Tabulatoren", "Kommas", "XML"};
    struct Case {
        const char* name;
        bool numbered;
        int16_t formatIn;
        std::vector<int32_t> picks; // as the user picks them in the dialog
        int32_t answer;
        int32_t initialSeen;
        std::string nameAfter;
        int16_t formatOut;
    };
    // Without numbering, format 3 goes in as entry 2 and comes back as 3, while 9 lies beyond the
    // three entries and shows entry 0. With numbering, picking entry 1 gives 11. The picks 2 and
    // then 0 both mark the name, but only the last one counts and gives 10. Picks 5 and -1 are not
    // passed to the application, so the format follows the dialog's answer: entry 1 becomes 2.
    // After a cancel the format keeps the value it came with, though the name was already changed.
    const Case cases[] = {
        {"nothing picked", false, 1, {}, 0, 0, "Konten", 1},
        {"the entry shown first", false, 3, {}, 2, 2, "Konten", 3},
        {"the second picked", false, 1, {1}, 1, 0, "Konten", 2},
        {"an entry beyond the menu shows the first", false, 9, {}, 0, 0, "Konten", 1},
        {"numbered by the application", true, 1, {1}, 1, 0, "Konten+Kommas", 11},
        {"the last pick counts", true, 1, {2, 0}, 0, 0, "Konten+XML+Tabulatoren", 10},
        {"a pick outside the menu is no pick", true, 2, {5, -1}, 1, 1, "Konten", 2},
        {"cancelled", true, 2, {0}, ui::kUserCanceledErr, 1, "Konten+Tabulatoren", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_->fNumbersFormats = c.numbered;
        std::string edited;
        int32_t initialSeen = -1;
        ui::SetPutFileHook([&](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
            EXPECT_EQ(request.formats, app_->fFormats);
            initialSeen = request.initialFormat;
            edited = request.defaultName;
            // Plays the user's picks while the dialog is open. `edited` goes in by reference, so
            // the application can change the name, and the answered path below uses the changed
            // name.
            for (const int32_t pick : c.picks)
                request.formatChosen(pick, edited);
            answer.path = folder_ + "/" + edited;
            answer.format = c.answer < 0 ? -1 : c.answer;
            // A negative answer is the dialog's error; any other is the entry shown at the end,
            // which goes into answer.format, and the hook then reports success.
            return c.answer < 0 ? c.answer : 0;
        });
        ui::PutFileAnswer reply;
        files::FSSpec file{};
        int16_t format = c.formatIn;
        try {
            app_->ChooseSaveFile(1012, "Konten", "", ui::FourCC("TEXT"), 0, reply, file, format);
        } catch (...) {
            // Only the cancelled case should get here, so any other failure shows up by its
            // message.
            EXPECT_EQ(CaughtFailure(std::current_exception()).message, kCancelMessage);
        }
        EXPECT_EQ(initialSeen, c.initialSeen);
        EXPECT_EQ(edited, c.nameAfter);
        EXPECT_EQ(format, c.formatOut);
    }
}

// The open dialog gets the application's title and, with a filter, a test
// of each file that the filter decides.
TEST_F(AppleEventsToOurselves, TheOpenDialogGetsTheTitleAndTheFilter) {
    const std::string full = File("Brief.txt");
    const std::string empty = File("Leer.txt", "");
    app_->fOpenTitle = "Textdatei öffnen";
    ui::GetFileRequest seen;
    ui::SetGetFileHook([&](const ui::GetFileRequest& request, std::vector<std::string>&) {
        // Keeps a copy of the whole request, including its `accept` function, which the test calls
        // after the dialog has returned.
        seen = request;
        return ui::kUserCanceledErr;
    });
    TFSSpecList* list = nullptr;
    EXPECT_FALSE(app_->ChooseDocumentToOpen(20, list));
    EXPECT_EQ(seen.title, "Textdatei öffnen");
    EXPECT_FALSE(seen.accept) << "no filter: every file is shown";

    // The same application now has a filter, and the next request must carry a function that asks
    // it.
    app_->fFilter = &AcceptsNonEmpty;
    EXPECT_FALSE(app_->ChooseDocumentToOpen(20, list));
    ASSERT_TRUE(seen.accept);
    EXPECT_TRUE(seen.accept(full));
    EXPECT_FALSE(seen.accept(empty));
    EXPECT_FALSE(seen.accept(folder_ + "/fehlt.txt")) << "a file that is gone has no information";
}


TEST_F(AppleEventsToOurselves, CanOpenFileAsksTheTypeListThenTheFilter) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint32_t>> types;
        bool (*filter)(const files::FSSpec&, const NavFileInfo&);
        std::string file;
        bool accepted;
    };
    const std::optional<std::vector<uint32_t>> text = std::vector<uint32_t>{ui::FourCC("TEXT")};
    const std::string txt = File("Brief.txt");
    const std::string pdf = File("Auszug.pdf");
    const std::string empty = File("Leer.txt", "");
    // The type list comes first: a type that is missing from it is refused even if the filter
    // would accept it. Only then is the filter asked, and its refusal is final. With neither a
    // usable list nor a filter, every existing file is accepted.
    const Case cases[] = {
        {"type in the list", text, nullptr, txt, true},
        {"type not in the list, though the filter would take it", text, &AcceptsAll, pdf, false},
        {"in the list, the filter refuses", text, &RefusesAll, txt, false},
        {"no list and no filter", std::nullopt, nullptr, pdf, true},
        {"an empty list is no list", std::vector<uint32_t>{}, nullptr, pdf, true},
        {"no list, the filter decides", std::nullopt, &RefusesAll, txt, false},
        {"the filter sees the file's information", text, &AcceptsNonEmpty, empty, false},
        {"and takes a file with data", text, &AcceptsNonEmpty, txt, true},
    };
    for (const Case& c : cases) {
        app_->fTypes = c.types;
        app_->fFilter = c.filter;
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(c.file, spec), 0);
        // The qualified name calls the framework's method directly and passes over the override
        // above with its ".bad" rule.
        EXPECT_EQ(app_->TApplication::CanOpenFile(42, spec), c.accepted) << c.name;
    }
    // A file that is gone has no information for the filter.
    files::FSSpec gone{};
    // The result is ignored because the file is known to be missing; only the filled-in
    // specification is needed.
    files::MakeFSSpec(folder_ + "/fehlt.txt", gone);
    app_->fTypes.reset();
    app_->fFilter = &AcceptsAll;
    // The filter would accept anything, so the refusal comes from the missing file information
    // alone.
    EXPECT_FALSE(app_->TApplication::CanOpenFile(42, gone));
}

TEST_F(AppleEventsToOurselves, AStationeryPadOpensAsAnUntitledChangedDocument) {
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(File("Vorlage.txt"), spec), 0);
    EXPECT_FALSE(app_->IsStationery(20, spec));
    files::FInfo info;
    ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
    // Sets the flag bit that marks the file as a stationery pad.
    info.flags |= 0x0800;
    files::FSpSetFInfo(spec, info);
    // Read back because a file system without extended attributes drops the flag, and the test can
    // then show nothing.
    ASSERT_EQ(files::FSpGetFInfo(spec, info), 0);
    if ((info.flags & 0x0800) == 0)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    EXPECT_TRUE(app_->IsStationery(20, spec));
    app_->OpenFile(20, spec);
    ASSERT_EQ(DocumentCount(), 1);
    auto* document = static_cast<TDocument*>(gDocumentList->First());
    // The document took its contents from the pad but has no file of its own, so saving cannot
    // write over the pad. Its change count of 1 makes it count as changed from the start.
    EXPECT_FALSE(document->fHasFile);
    EXPECT_EQ(document->GetChangeCount(), 1);
    // Opened again it is a second document: a pad is never "already open".
    app_->OpenFile(20, spec);
    EXPECT_EQ(DocumentCount(), 2);
}

TEST_F(AppleEventsToOurselves, RevealingAFileShowsItsFolderInTheFileManager) {
    std::vector<std::string> shown;
    int32_t answer = 0;
    ui::SetRevealHook([&](const std::string& folder) {
        shown.push_back(folder);
        return answer;
    });
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(File("Zeigen.txt"), spec), 0);
    EXPECT_EQ(app_->OpenFileViaAppleEvent(spec, true), 0);
    // The file manager is given the folder that holds the file, not the file itself.
    EXPECT_EQ(shown, std::vector<std::string>{files::FolderPath(spec.parID)});
    EXPECT_EQ(fs::path(shown.at(0)), fs::path(folder_));
    // The file manager could not show it: an error, not success.
    answer = -1;
    // Any failure of the file manager reaches the caller as kIOErr and not as the hook's own -1.
    EXPECT_EQ(app_->SendFinderEvent(spec, true), files::kIOErr);
    // A file that is gone is not revealed.
    files::FSSpec gone{};
    files::MakeFSSpec(folder_ + "/fehlt.txt", gone);
    EXPECT_EQ(app_->SendFinderEvent(gone, true), files::kFileNotFoundErr);
    // Two calls: the successful one and the one that failed. The missing file was turned down
    // before the hook was asked.
    EXPECT_EQ(shown.size(), 2u);
}

// Events sent to ourselves wait for the event loop.
TEST_F(AppleEventsToOurselves, EventsToOurselvesAreHandledWhenTheLoopGetsToThem) {
    // Without the handler the posted events would have nobody to deliver them to the application.
    app_->InstallEventHandler();
    // Takes events from the queue until none is left, with a timeout of 0 so that it never waits.
    // An event without a target of its own goes to the application.
    const auto runPostedEvents = [] {
        ui::EventRef event;
        ui::EventTargetRef target = nullptr;
        while (ui::ReceiveNextEvent(0, event, &target) == ui::noErr && event)
            ui::SendEventToEventTarget(event, target ? target : ui::GetApplicationEventTarget());
    };
    // Clears out what the set-up or earlier tests left in the queue, so that the counts below
    // depend on this test's events alone.
    runPostedEvents();
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(File("Konto.txt"), spec), 0);
    EXPECT_EQ(app_->OpenFileViaAppleEvent(spec, false), 0);
    // Sending only puts the event into the queue. The 0 above therefore means that it was posted,
    // not that the file is open.
    EXPECT_EQ(DocumentCount(), 0);
    runPostedEvents();
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_TRUE(app_->fLaunchHandled);

    files::FSSpec gone{};
    files::MakeFSSpec(folder_ + "/fehlt.txt", gone);
    // A missing file is reported at once by the sender, before the loop runs.
    EXPECT_EQ(app_->SendFinderEvent(gone, false), files::kFileNotFoundErr);

    app_->fLaunchHandled = false;
    // Keeps the launch event from asking for a new document, so only the handled mark has to be
    // checked.
    app_->fOpenNewAtLaunch = false;
    EXPECT_EQ(app_->SendOpenApplicationEvent(), 0);
    EXPECT_FALSE(app_->fLaunchHandled);
    runPostedEvents();
    EXPECT_TRUE(app_->fLaunchHandled);
}

} // namespace

namespace {

// Clears the global table of system command ids after each test, also when an assertion ended the
// test early, so that no other suite finds its entries.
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
    // A single entry is enough: it makes one four-letter id known and leaves every other one
    // unknown.
    gHICommandTable = {{ui::FourCC("copy"), 104}};
    const Case cases[] = {
        {(36u << 16) | 0xFF00, 36, -1, -1}, // the number in the high word
        {(3u << 16) | 5, 0, 5, 3},          // menu 5, item 3
        {ui::FourCC("copy"), 104, -1, -1},  // from the table
        {ui::FourCC("none"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts with values that no case expects, so a menu or item that was never written would
        // be noticed.
        int16_t menu = -7, item = -7;
        // An id that names a menu item gives command number 0 and fills in menu and item. An
        // unknown id such as "none" gives 0 for all three while the table has entries.
        EXPECT_EQ(app_->CommandFromHICommand(c.id, menu, item), c.number) << std::hex << c.id;
        if (c.menu >= 0) {
            EXPECT_EQ(menu, c.menu) << std::hex << c.id;
            EXPECT_EQ(item, c.item) << std::hex << c.id;
        }
    }
    // With an empty table a four-letter id can no longer be looked up, and the call fails with
    // -108 where it answered 0 for an unknown id before.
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
    // The high half is still 0 here, so 7 means item 7 of menu 0, and without a menu there is no
    // command.
    EXPECT_EQ(app_->DoMenuItem(7), nullptr);
    EventInfo event{};
    EnableCommand(101, false);
    // The answer is the no-changes command and not nil, so the caller treats the key as used
    // although its command is disabled.
    EXPECT_EQ(app_->DoKeyCommand(0, 122, event), gNoChangesCommand);
}

} // namespace

}  // namespace UApplicationFiles_test
