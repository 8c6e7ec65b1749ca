// The application's side of documents and files: making, opening and
// printing documents, finding an open one by its file, and the open,
// print, open-application and quit events, also as a command line sends
// them to ourselves.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "UApplication.h"
#include "UDocument.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPrintHandler.h"
#include "UToolboxUtilities.h"
#include "UFileServices.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/AppleEvents.h"
#include "ui/FileDialogs.h"
#include "ui/ScriptingChannel.h"

namespace {

// Makes, opens, prints and finds documents, and feeds the events that ask for this. Events come
// from outside, from a queue this program posts to itself, or from its command line;
// HandleAppleEvent gives them to the target, and DoAppleEvent works through their files or posts a
// command. The open dialog yields a list of file records instead, and it shares its type list and
// filter with CanOpenFile. Opening and creating keep one order: make the document, its views and
// its contents, finish, add it to the list, then show its windows. A failure on the way frees the
// document and is passed on.
constexpr int32_t kOpenApplication = 40;
constexpr int32_t kPrintDocuments = 41;
constexpr int32_t kOpenDocuments = 42;
constexpr int32_t kQuitApplication = 43;
constexpr int32_t kCannotOpenErr = -20006;
// 130 in the high half and 6 in the low half, 8519686 in all. It stands in when a failure brings
// message 0; kNewFailed does the same for new documents.
constexpr int32_t kOpenFailed = 130 * 65536 + 6;
constexpr int32_t kNewFailed = 130 * 65536 + 5;
constexpr uint32_t kUnknownCreator = ui::FourCC("????");
// The import event of the application shell.
constexpr uint32_t kImportClass = ui::FourCC("ZVDB");
constexpr uint32_t kImportID = ui::FourCC("impt");

std::string BaseName(const files::FSSpec& file) {
    std::string name;
    GetFileBaseName(file, name);
    return name;
}

constexpr uint16_t kStationeryFlag = 0x0800;
// Open-dialog option flags: translation items kept out; previews, several
// files and invisible files.
constexpr uint32_t kNavDontAddTranslateItems = 0x4;
constexpr uint32_t kNavAllowPreviews = 0x40;
constexpr uint32_t kNavAllowMultipleFiles = 0x80;
constexpr uint32_t kNavAllowInvisibleFiles = 0x100;

// Apple events we send ourselves wait here until the application's event
// loop gets to them, as events sent without reply do.
std::deque<ae::AppleEvent> gEventsToOurselves;

// The four-character types of an 'open' type list: signature (4 bytes),
// reserved (2), count (16 bits), then the types; all big-endian.
std::vector<uint32_t> TypesOfList(mm::Handle list) {
    // An empty result, also for a null handle or a list shorter than its header, means no
    // restriction to the callers.
    std::vector<uint32_t> types;
    if (!list || !*list)
        return types;
    const auto size = mm::GetHandleSize(list);
    const auto* p = reinterpret_cast<const uint8_t*>(*list);
    if (size < 8)
        return types;
    const int16_t count = static_cast<int16_t>((p[6] << 8) | p[7]);
    // The handle's size limits the loop as well as the count: 14 bytes with a count of 2 give one
    // type, since the second would need 16. A negative count gives none.
    for (int32_t i = 0; i < count && 8 + 4 * (i + 1) <= size; ++i) {
        const uint8_t* t = p + 8 + 4 * i;
        // Put together byte by byte, so the result does not depend on the machine's byte order.
        types.push_back((uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3]);
    }
    return types;
}

// Frees the type list on every way out, failures included. The options keep a plain copy of the
// handle, which must not be used once this object is gone.
struct DisposeOnExit {
    mm::Handle handle;
    ~DisposeOnExit() {
        if (handle)
            mm::DisposeHandle(handle);
    }
};

// Titles a new document with its untitled title or, when that is empty, the
// marked part of its first window's title; with neither it keeps its name.
void SetNewDocumentTitle(TDocument* document) {
    std::string title;
    document->GetUntitledTitle(title);
    if (title.empty() && document->fWindowList && document->fWindowList->fCount > 0) {
        auto* window = static_cast<TWindow*>(document->fWindowList->First());
        window->GetTitle(title);
        // The start counts from 1 and the fixed length is what surrounds the variable part.
        // "MyApp: Untitled" with start 8 and fixed length 7 gives substr(7, 15 - 7), which is
        // "Untitled".
        if (window->fTitleVariableStart > 0)
            title = title.substr(static_cast<size_t>(window->fTitleVariableStart - 1),
                                 title.size() - static_cast<size_t>(window->fTitleFixedLength));
    }
    if (!title.empty())
        document->SetTitle(title);
}

// Opens the file as a document: an open file is reported (not for
// stationery), otherwise a document is made, reads the file, joins the list
// and shows its windows. A stationery pad gives an untitled document with a
// change and no file, so that saving it asks for a name. A failure frees the
// document and names the file.
void OpenDocumentFromFile(TApplication& app, int16_t command, const files::FSSpec& file, bool stationery) {
    // Declared outside the try block so that the handler can free a half-opened document.
    TDocument* document = nullptr;
    try {
        // Nothing returns after the report: if ReportAlreadyOpen comes back instead of failing, a
        // second document is made for the file.
        if (!stationery)
            if (TDocument* open = app.FindDocumentForFile(file))
                open->ReportAlreadyOpen(command, nullptr);
        document = app.DoMakeDocument(app.DocumentKindForFile(command, true, &file));
        document->DoMakeViews(false);
        document->ReadFromFile(file, false);
        document->DoFinishOpen(false);
        // Done before the windows open, so they appear with the untitled title.
        if (stationery) {
            SetNewDocumentTitle(document);
            document->fHasFile = false;
            document->SetChangeCount(1);
        }
        // Joins the list only after reading has succeeded, so FindDocumentForFile cannot meet a
        // document whose file failed to load.
        app.AddDocument(document);
        document->OpenWindows();
    } catch (...) {
        TMAException failure = CaughtFailure(std::current_exception());
        if (document)
            document->Free();
        // A failure that already has a message keeps it; only a bare error gets the file's name
        // and the general text.
        if (failure.message == 0) {
            gExtraAlertText = BaseName(file);
            failure.message = kOpenFailed;
        }
        Failure(failure.error, failure.message);
    }
}

// The hooks take plain functions, so this one and ShowErrorOfApplication look the application up
// and forward to it. Without an application they do nothing.
void HandleAppleEventHook(const ae::AppleEvent& event, ae::AppleEvent& reply, int32_t message) {
    if (TApplication* app = TheApplication())
        app->HandleAppleEvent(event, reply, message);
}

void ShowErrorOfApplication(int32_t error, int32_t message) {
    if (TApplication* app = TheApplication())
        app->ShowError(error, message);
}

} // namespace

void TApplication::HandleAppleEvent(const ae::AppleEvent& event, ae::AppleEvent& reply, int32_t message) {
    // The handler restores this value instead of counting down, because IdleAfterEvent can fail
    // after the count has already gone down. From 1 the count rises to 2 and returns to 1; a
    // further decrement would leave 0.
    const int32_t saved = gHandlerNesting;
    ++gHandlerNesting;
    try {
        TEvtHandler* target = gTarget ? gTarget : this;
        target->DoAppleEvent(message, event, reply);
        // Lowered before idling, so that idle work sees the nesting of the caller.
        --gHandlerNesting;
        IdleAfterEvent(true);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        gHandlerNesting = saved;
        // Error 0 is a silent failure, and an event nobody handles is no reason for an alert. Both
        // are still raised again below for the caller.
        if (failure.error != 0 && failure.error != ae::errAEEventNotHandled)
            ShowAppleEventError(event, reply, failure.error, failure.message);
        Failure(failure.error, failure.message);
    }
}

void TApplication::DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) {
    switch (message) {
    case kOpenApplication:
        // Only the first launch event counts. Opening documents sets the same flag, so an
        // open-application event that follows makes no extra new document.
        if (fLaunchHandled)
            return;
        fLaunchHandled = true;
        FailOSErr(CheckRequiredAEParams(event));
        // The command is posted rather than performed inside the event. gNoChangesCommand and null
        // mean there is nothing to post.
        if (fOpenNewAtLaunch)
            if (TCommand* command = DoMenuCommand(40); command && command != gNoChangesCommand)
                PostCommand(command);
        return;
    case kOpenDocuments: {
        fLaunchHandled = true;
        FailOSErr(ForEachFileInEvent(
            event,
            [](const files::FSSpec& file, void* data) {
                auto* app = static_cast<TApplication*>(data);
                try {
                    if (!app->CanOpenFile(42, file))
                        Failure(kCannotOpenErr, 0);
                    app->OpenOld(42, file);
                } catch (...) {
                    const TMAException failure = CaughtFailure(std::current_exception());
                    // Failures from OpenOld normally bring a message already and pass unchanged.
                    // The bare kCannotOpenErr from above has message 0, so it gets the file's name
                    // and kOpenFailed here.
                    if (failure.error != 0 && failure.message == 0) {
                        gExtraAlertText = BaseName(file);
                        Failure(failure.error, kOpenFailed);
                    }
                    throw;
                }
            },
            this));
        return;
    }
    case kPrintDocuments: {
        FailOSErr(InteractWithUser(true));
        // The callback is a plain function without captures, so the application and the flag
        // travel through its data pointer.
        struct PrintRun {
            TApplication* app;
            bool goOn;
        } run{this, true};
        FailOSErr(ForEachFileInEvent(
            event,
            [](const files::FSSpec& file, void* data) {
                auto* print = static_cast<PrintRun*>(data);
                try {
                    if (!print->app->CanOpenFile(41, file))
                        Failure(kCannotOpenErr, 0);
                    // Once printing is cancelled, the remaining files are still checked but not
                    // printed. A failed file leaves the flag as it was, so the run goes on.
                    if (print->goOn)
                        print->goOn = print->app->PrintDocumentFile(file);
                } catch (...) {
                    // Shown here; the next file follows.
                    const TMAException failure = CaughtFailure(std::current_exception());
                    if (failure.error != 0) {
                        gExtraAlertText = BaseName(file);
                        print->app->ShowError(failure.error, failure.message != 0 ? failure.message : kOpenFailed);
                    }
                }
            },
            &run));
        return;
    }
    case kQuitApplication:
        FailOSErr(CheckRequiredAEParams(event));
        if (TCommand* command = DoMenuCommand(36); command && command != gNoChangesCommand)
            PostCommand(command);
        return;
    default: TEvtHandler::DoAppleEvent(message, event, reply);
    }
}

TDocument* TApplication::DoMakeDocument(int16_t) {
    // The cast gives null when the object built for this view type is not a TDocument, and FailNil
    // then treats it like a failed allocation.
    auto* document = dynamic_cast<TDocument*>(NewObjectFromViewType(ui::FourCC("docu")));
    FailNil(document);
    document->InitDocument(gNewDocumentKind, kUnknownCreator, kUnknownCreator, true, false, false, false);
    return document;
}

// By default the command number itself serves as the document kind; the file and the flag are
// there for overrides.
int16_t TApplication::DocumentKindForFile(int16_t command, bool, const files::FSSpec*) { return command; }

namespace {
// The application's filter of the open dialog, given the file's information.
bool PassesOpenFilter(bool (*filter)(const files::FSSpec&, const NavFileInfo&), const files::FSSpec& file) {
    // Without a filter everything passes; with one, a file whose information cannot be read is
    // refused.
    if (!filter)
        return true;
    NavFileInfo info;
    return GetNavFileInfo(file, info) == 0 && filter(file, info);
}
} // namespace

bool TApplication::CanOpenFile(int16_t command, const files::FSSpec& file) {
    // Applies the open dialog's own type list and filter, so files named by events meet the same
    // test as files picked by hand. The list is loaded for each call and freed on return.
    const uint32_t type = GetFileType(file);
    OpenDialogOptions options;
    GetOpenDialogOptions(command, options);
    const DisposeOnExit dispose{options.typeList};
    const std::vector<uint32_t> types = TypesOfList(options.typeList);
    // An empty list accepts any type.
    if (!types.empty() && std::find(types.begin(), types.end(), type) == types.end())
        return false;
    return PassesOpenFilter(options.filter, file);
}

bool TApplication::IsStationery(int16_t, const files::FSSpec& file) {
    files::FInfo info;
    // A file whose information cannot be read counts as an ordinary document.
    return files::FSpGetFInfo(file, info) == 0 && (info.flags & kStationeryFlag) != 0;
}

void TApplication::OpenFile(int16_t command, const files::FSSpec& file) {
    // Opens the file as stationery, in contrast to OpenOld: an already open file is not reported
    // and the result is untitled.
    OpenDocumentFromFile(*this, command, file, true);
}

// ------------------------------------------------------------ the open dialog

int16_t TApplication::GetFileTypeListID(int16_t) { return 128; }

mm::Handle TApplication::GetFileTypeList(int16_t command) {
    const int16_t id = GetFileTypeListID(command);
    // An override returns -1 to have no type list, which leaves the types unrestricted.
    if (id == -1)
        return nullptr;
    mm::Handle list = res::GetResource(res::MakeResType("open"), id);
    if (!list) {
        const int16_t error = res::ResError();
        // -192 is the Resource Manager's "resource not found". A missing list is allowed and gives
        // null like the -1 case; other errors fail.
        if (error != 0 && error != -192)
            Failure(error, 0);
        return nullptr;
    }
    // Detaching makes the handle the caller's own, so DisposeOnExit may dispose of it. Disposing
    // of one that still belonged to the resource map would leave the map with a dangling entry.
    res::DetachResource(list);
    FailOSErr(res::ResError());
    return list;
}

// The caller must dispose of the type list this fills in.
void TApplication::GetOpenDialogOptions(int16_t command, OpenDialogOptions& options) {
    options = OpenDialogOptions{};
    options.typeList = GetFileTypeList(command);
    GetProcessName(options.clientName);
    // Clears three options and sets one, leaving the other bits alone: 0x1C0 becomes 0x4. With
    // multiple files cleared, the dialog allows a single choice unless an override sets that flag
    // again.
    options.flags = (options.flags & ~(kNavAllowPreviews | kNavAllowMultipleFiles | kNavAllowInvisibleFiles)) |
                    kNavDontAddTranslateItems;
}

// Empty here for overrides to fill. It runs after user interaction is granted and before the
// dialog's request is built.
void TApplication::BeforeNavDialog() {}

bool TApplication::ChooseDocumentToOpen(int16_t command, TFSSpecList*& list) {
    // The list stays null unless the method returns true.
    list = nullptr;
    OpenDialogOptions options;
    GetOpenDialogOptions(command, options);
    const DisposeOnExit dispose{options.typeList};
    FailOSErr(InteractWithUser(true));
    BeforeNavDialog();
    ui::GetFileRequest request;
    request.prompt = options.message;
    request.title = options.windowTitle;
    // The dialog tests paths while the filter wants a file record and its information. A path that
    // gives no record is refused.
    if (options.filter)
        request.accept = [filter = options.filter](const std::string& path) {
            files::FSSpec file{};
            return files::MakeFSSpec(path, file) == 0 && PassesOpenFilter(filter, file);
        };
    request.multiple = (options.flags & kNavAllowMultipleFiles) != 0;
    // The dialog filters by file name, so each type is turned into its name patterns. Without
    // types no pattern is added.
    for (const uint32_t type : TypesOfList(options.typeList))
        for (const std::string& pattern : files::PatternsOfType(type))
            request.filters.push_back(pattern);
    std::vector<std::string> paths;
    const int32_t answer = ui::GetFile(request, paths);
    if (answer == ui::kUserCanceledErr)
        return false;
    FailOSErr(answer);
    try {
        OpenDocumentsFromEvent(command, paths, list);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // OpenDocumentsFromEvent hands out the list before filling it, so a failure can leave a
        // partial one. It is freed and cleared here, and the caller does not see it.
        if (list) {
            list->Free();
            list = nullptr;
        }
        // -128 is the system's user-cancelled error and counts as an ordinary cancel. For other
        // errors only the number is passed on, with message 0.
        if (failure.error != -128)
            Failure(failure.error, 0);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the save dialog

void TApplication::GetSaveDialogOptions(int16_t, SaveDialogOptions& options, const std::string& defaultName,
                                        const std::string& message) {
    options = SaveDialogOptions{};
    GetProcessName(options.clientName);
    options.savedFileName = defaultName;
    options.message = message;
    options.flags |= kNavDontAddTranslateItems;
}

// Files carry no creator on this system: the kind being saved shows as the
// dialog's name patterns.
void TApplication::ChooseSaveFile(int16_t command, const std::string& defaultName, const std::string& message,
                                  uint32_t fileType, uint32_t, ui::PutFileAnswer& reply, files::FSSpec& file,
                                  int16_t& format) {
    // Emptied here and again on failure, so a cancelled or failed dialog leaves no partial answer.
    // A cancel leaves as a failure with error 0 and kCancelMessage, where the open dialog returns
    // false.
    reply = ui::PutFileAnswer{};
    try {
        SaveDialogOptions options;
        GetSaveDialogOptions(command, options, defaultName, message);
        FailOSErr(InteractWithUser(true));
        BeforeNavDialog();
        ui::PutFileRequest request;
        request.prompt = options.message;
        request.defaultName = options.savedFileName;
        request.filters = files::PatternsOfType(fileType);
        // The number the application gives the entry picked last; the
        // entry's place in the menu when it gives none.
        int32_t lastPicked = -1;
        int16_t lastNumber = 0;
        if (!options.formats.empty()) {
            for (const SaveFormatItem& item : options.formats)
                request.formats.push_back(item.name);
            // Formats count from 1 outside and from 0 in the dialog: 3 of 4 becomes index 2. A
            // number out of range, such as 0 or 9, selects the first entry.
            request.initialFormat = format >= 1 && size_t(format) <= options.formats.size() ? format - 1 : 0;
            // Captures locals by reference, which holds because the dialog runs to its end inside
            // this method.
            request.formatChosen = [&](int32_t index, std::string& fileName) {
                if (index < 0 || size_t(index) >= options.formats.size())
                    return;
                NavCallbackParams params;
                params.chosenFormatName = options.formats[size_t(index)].name;
                // Points at the dialog's own name, so an override of GetSaveFormatName can change
                // it, for instance to another extension.
                params.fileName = &fileName;
                std::string name;
                // Recorded before the call, so a pick whose naming fails is still the last one and
                // has number 0.
                lastPicked = index;
                // Called from inside the dialog's event loop, which a
                // failure must not cross: the pick then has no number.
                try {
                    lastNumber = GetSaveFormatName(command, kNavFormatChosen, &name, params);
                } catch (...) {
                    lastNumber = 0;
                }
            };
        }
        const int32_t answer = ui::PutFile(request, reply);
        if (answer == ui::kUserCanceledErr)
            Failure(0, kCancelMessage);
        FailOSErr(answer);
        // An answer without a path is treated as a cancel.
        if (reply.path.empty())
            Failure(0, kCancelMessage);
        // The file to save is usually not there yet.
        FailOSErrExceptFileNotFound(files::MakeFSSpec(reply.path, file));
        // The application's number counts only if the final format is the entry picked last.
        // Otherwise the place is used: index 2 becomes format 3. Without formats the caller's
        // value stays.
        if (!options.formats.empty() && reply.format >= 0 && size_t(reply.format) < options.formats.size())
            format = reply.format == lastPicked && lastNumber != 0 ? lastNumber : int16_t(reply.format + 1);
    } catch (...) {
        reply = ui::PutFileAnswer{};
        throw;
    }
}

int16_t TApplication::GetSaveFormatName(int16_t, int32_t message, std::string* name,
                                        const NavCallbackParams& params) {
    // The default shows the entry's own name and returns 0, which makes ChooseSaveFile fall back
    // on the entry's place in the menu.
    if (message == kNavFormatChosen && name)
        *name = params.chosenFormatName;
    return 0;
}

void TApplication::OpenDocumentsFromEvent(int16_t, const std::vector<std::string>& chosen, TFSSpecList*& list) {
    // Only turns the chosen paths into file records; it opens nothing.
    list = nullptr;
    auto* files = new (std::nothrow) TFSSpecList();
    FailNil(files);
    files->InitFSSpecList();
    // Handed out before the loop, so that the caller can free the list if a path fails to give a
    // record.
    list = files;
    for (const std::string& path : chosen) {
        files::FSSpec spec{};
        FailOSErr(files::MakeFSSpec(path, spec));
        files->AppendSpec(spec);
    }
}

// ------------------------------------------------------------ events to ourselves and the file manager

int16_t TApplication::SendFinderEvent(const files::FSSpec& file, bool reveal) {
    if (reveal)
        return RevealFileInFinder(file);
    files::CatInfo info;
    // Checked before queueing, so a file that cannot be found is reported to the caller at once
    // and not when the event is processed later.
    if (const int16_t error = files::FSpGetCatInfo(file, info); error != 0)
        return error;
    ae::AppleEvent event(ae::Code("aevt"), ae::Code("odoc"));
    ae::Descriptor list = ae::Descriptor::List();
    ae::AEPutPtr(list, 1, ae::typeFSS, &file, sizeof file);
    event.PutParam(ae::keyDirectObject, list);
    // Returns 0 once the event is queued; this says nothing about whether the file will open.
    return QueueEventToOurselves(std::move(event));
}

int16_t TApplication::OpenFileViaAppleEvent(const files::FSSpec& file, bool reveal) {
    // Files are named by their records here; the record stands for an alias.
    return SendFinderEvent(file, reveal);
}

int16_t TApplication::SendOpenApplicationEvent() {
    return QueueEventToOurselves(ae::AppleEvent(ae::Code("aevt"), ae::Code("oapp")));
}

// Two things must stay in step: the event waits in the deque, and a marker in the system's queue
// announces it.
int16_t QueueEventToOurselves(ae::AppleEvent event) {
    ui::EventRef marker = ui::NewEvent(kViewDeferredEventClass, kEventToOurselvesKind);
    if (!marker)
        return -108;
    ui::EventTargetRef target = ui::GetApplicationEventTarget();
    marker->Set(ui::kEventParamPostTarget, ui::typeEventTargetRef, target);
    // Stored before the marker is posted, so a marker always has its event waiting. If posting
    // fails, the event is taken out again.
    gEventsToOurselves.push_back(std::move(event));
    if (const int32_t posted = ui::PostEventToTarget(marker, target); posted != 0) {
        gEventsToOurselves.pop_back();
        return static_cast<int16_t>(posted);
    }
    return 0;
}

int16_t ProcessNextEventToOurselves() {
    // A marker that finds the queue empty is harmless.
    if (gEventsToOurselves.empty())
        return 0;
    // Taken out before it is processed, so handling it may queue further events or come back here
    // without meeting the same one. The oldest goes first, and the reply is dropped.
    const ae::AppleEvent event = std::move(gEventsToOurselves.front());
    gEventsToOurselves.pop_front();
    ae::AppleEvent reply;
    return ae::AEProcessEvent(event, reply);
}

void TApplication::OpenNew(int16_t command) {
    TDocument* document = nullptr;
    try {
        // The same order as opening a file, with DoInitialState in place of reading. The document
        // joins the list only when its contents and title are ready.
        document = DoMakeDocument(DocumentKindForFile(command, false, nullptr));
        document->DoMakeViews(false);
        document->DoInitialState();
        document->DoFinishOpen(false);
        SetNewDocumentTitle(document);
        AddDocument(document);
        document->OpenWindows();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (document)
            document->Free();
        // A message that came with the failure is kept; message 0 is replaced by the general one
        // for new documents.
        Failure(failure.error, failure.message != 0 ? failure.message : kNewFailed);
    }
}

void TApplication::OpenOld(int16_t command, const files::FSSpec& file) {
    OpenDocumentFromFile(*this, command, file, false);
}

bool TApplication::PrintDocumentFile(const files::FSSpec& file) {
    // A temporary document that neither joins the document list nor opens windows; it is freed on
    // success and on failure. It is made before the try block, since a failure here leaves nothing
    // to free.
    TDocument* document = DoMakeDocument(DocumentKindForFile(41, true, &file));
    // A document without a print handler counts as printed, so a run over several files goes on.
    // False means cancelled and stops the printing of the files after it.
    bool printed = true;
    try {
        document->DoMakeViews(true);
        document->ReadFromFile(file, true);
        document->DoFinishOpen(true);
        if (TPrintHandler* handler = document->fPrintHandler) {
            printed = handler->PrepareToPrint();
            if (printed) {
                bool notCancelled = true;
                TCommand* command = handler->Print(41, notCancelled);
                // No one performs this command, so it is freed here. gNoChangesCommand is a shared
                // object and must not be.
                if (command && command != gNoChangesCommand)
                    command->Free();
                printed = notCancelled;
            }
        }
    } catch (...) {
        document->Free();
        throw;
    }
    document->Free();
    return printed;
}

TDocument* TApplication::FindDocumentForFile(const files::FSSpec& file) {
    // Names on this system differ by case: compared exactly.
    const std::string name = files::FSSpecName(file);
    // The list counts from 1, and a list that does not exist yet holds no match.
    for (int32_t i = 1; gDocumentList && i <= static_cast<int32_t>(gDocumentList->fCount); ++i) {
        auto* document = dynamic_cast<TDocument*>(gDocumentList->At(i));
        // Volume, folder and name must all agree. Documents without a file, such as untitled ones,
        // are skipped because their file record says nothing.
        if (document && document->fHasFile && document->fFileSpec.vRefNum == file.vRefNum &&
            document->fFileSpec.parID == file.parID && files::FSSpecName(document->fFileSpec) == name)
            return document;
    }
    return nullptr;
}

// ------------------------------------------------------------ menu items and keys

TCommand* TApplication::DoMenuItem(int32_t menuAndItem) {
    // The high half is the menu and the low half the item: 327683 is menu 5, item 3. Menu 0 means
    // that nothing was chosen.
    const int16_t menu = static_cast<int16_t>(menuAndItem >> 16);
    const int16_t item = static_cast<int16_t>(menuAndItem & 0xFFFF);
    if (menu == 0)
        return nullptr;
    const int16_t number = CommandFromMenuItem(menu, item);
    // A negative number in menu 1 marks an item without a command of its own; it is acted on by
    // its text, and no command results.
    if (number < 0 && menu == 1) {
        ui::MenuRef appleMenu = GetMenuByID(1);
        DoAppleMenuItem(appleMenu ? ui::GetMenuItemText(appleMenu, item) : std::string());
        return nullptr;
    }
    try {
        TEvtHandler* target = gTarget ? gTarget : this;
        return target->DoMenuCommand(number);
    } catch (...) {
        // The command number goes along, so that a failure without a message can still be tied to
        // the menu command.
        const TMAException failure = CaughtFailure(std::current_exception());
        FailureWithDefaultMessage(failure.error, failure.message, number);
    }
}

int16_t TApplication::CommandFromHICommand(uint32_t commandId, int16_t& menu, int16_t& item) {
    // Three forms of ID. A low half of 0xFF00 carries the number above it: 0x0024FF00 is command
    // 36. A low half from 1 to 126 is a menu with the item above it: 0x00030005 is menu 5, item 3,
    // and the result is 0. Other IDs are looked up in the table.
    menu = item = 0;
    const uint16_t low = static_cast<uint16_t>(commandId & 0xFFFF);
    const int16_t high = static_cast<int16_t>(commandId >> 16);
    int16_t number = 0;
    if (low == 0xFF00) {
        number = high;
    } else if (static_cast<int16_t>(low) >= 1 && static_cast<int16_t>(low) <= 126) {
        menu = static_cast<int16_t>(low);
        item = high;
        return 0;
    } else {
        // An empty table is a failure, whereas an ID that is merely absent from it gives 0.
        if (gHICommandTable.empty())
            Failure(-108, 0);
        for (const HICommandEntry& entry : gHICommandTable)
            if (entry.systemCommand == commandId) {
                number = static_cast<int16_t>(entry.command);
                break;
            }
    }
    // Fills in the menu place of a known number; HandleCommandEvent uses it to decide whether to
    // check the enabled state.
    if (number != 0)
        LookupCommand(number, menu, item);
    return number;
}

TCommand* TApplication::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    int16_t command = 0;
    switch (keyCode) {
    case 122: command = 101; break; // F1 undo
    case 120: command = 103; break; // F2 cut
    case 99: command = 104; break;  // F3 copy
    case 118: command = 105; break; // F4 paste
    case 71: command = 106; break;  // keypad clear
    default: return TEvtHandler::DoKeyCommand(character, keyCode, event);
    }
    // The check below relies on enabled states, so the menus are brought up to date first.
    SetupMenusIfNeeded();
    // A disabled command still takes the key.
    if (!IsCommandEnabled(command))
        return gNoChangesCommand;
    TEvtHandler* target = gTarget ? gTarget : this;
    return target->DoMenuCommand(command);
}

void InstallApplicationAppleEventHooks() {
    AppleEventHooks hooks;
    hooks.handleAppleEvent = &HandleAppleEventHook;
    hooks.showError = &ShowErrorOfApplication;
    SetAppleEventHooks(hooks);
}

namespace {
// While this is null, import requests keep the default event class and ID.
ImportEventChooser gImportEventChooser = nullptr;
} // namespace

void SetImportEventChooser(ImportEventChooser chooser) { gImportEventChooser = chooser; }

namespace {

// The option's text serves only for error reports. The path is empty for the plain start event,
// which has no file.
struct CommandLineRequest {
    uint32_t eventClass, eventID;
    std::string path;
    const char* option;
};

// The events the command line asks for; false (reported on standard error)
// when an option is unknown or has no file.
bool CommandLineRequests(int argc, const char* const* argv, std::vector<CommandLineRequest>& requests) {
    // Begins at 1 to pass over the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesFile = arg == "--open" || arg == "--print" || arg == "--import";
        // Each option needs an argument after it, so a trailing "--open" is refused. One bad
        // option rejects the whole command line.
        if (!takesFile || i + 1 >= argc) {
            std::fprintf(stderr, "zentavo: unknown or incomplete option \"%s\" (usage: zentavo [--open FILE] [--print FILE] [--import FILE])\n",
                         argv[i]);
            return false;
        }
        // Takes the next argument as it is, even if it looks like an option.
        const std::string path = argv[++i];
        if (arg == "--open")
            requests.push_back({ae::Code("aevt"), ae::Code("odoc"), path, "--open"});
        else if (arg == "--print")
            requests.push_back({ae::Code("aevt"), ae::Code("pdoc"), path, "--print"});
        else {
            CommandLineRequest request{kImportClass, kImportID, path, "--import"};
            // The chooser sees the path and may put another event class and ID in place of the
            // defaults.
            if (gImportEventChooser != nullptr)
                gImportEventChooser(path, request.eventClass, request.eventID);
            requests.push_back(request);
        }
    }
    return true;
}

// An event that failed goes to standard error; the first error is kept.
void ReportCommandLineResult(const CommandLineRequest& request, int32_t result, int32_t& first) {
    if (result == 0)
        return;
    std::fprintf(stderr, "zentavo: %s %s: error %d\n", request.option, request.path.c_str(), static_cast<int>(result));
    if (first == 0)
        first = result;
}

} // namespace

// True means that a running program has taken the requests, with the first error in result. False
// means that none was handed over, either because there was nothing valid to send or because no
// program answered.
bool HandCommandLineToRunningProgram(int argc, const char* const* argv, const std::string& channelFolder,
                                     int32_t& result) {
    result = 0;
    std::vector<CommandLineRequest> requests;
    if (!CommandLineRequests(argc, argv, requests) || requests.empty())
        return false;
    bool handed = false;
    for (const CommandLineRequest& request : requests) {
        ae::AppleEvent event(request.eventClass, request.eventID);
        std::error_code failed;
        // The running program may have a different current folder, so a relative path would name
        // another file there.
        const std::string path = std::filesystem::absolute(request.path, failed).string();
        ae::Descriptor list = ae::Descriptor::List();
        ae::AEPutPtr(list, 1, ui::kScriptingFilePathType, path.data(), path.size());
        event.PutParam(ae::keyDirectObject, list);
        int32_t error = 0;
        // Two results: the return value tells whether the event got through, and error tells how
        // the other program dealt with it.
        const int sent = ui::SendToServingProgram(channelFolder, event, error);
        if (sent != 0) {
            // The first event finds no program: this one starts as usual.
            if (!handed)
                return false;
            // After the first delivery a lost connection is only reported as an error. Returning
            // false now would have this program start and repeat requests already carried out.
            error = sent;
        }
        handed = true;
        ReportCommandLineResult(request, error, result);
    }
    return true;
}

int32_t SendCommandLineEvents(int argc, const char* const* argv) {
    using Request = CommandLineRequest;
    std::vector<Request> requests;
    // -50 is the system's parameter error.
    if (!CommandLineRequests(argc, argv, requests))
        return -50;
    // A start without options becomes an open-application event, which opens a new document if the
    // application wants one at launch.
    if (requests.empty())
        requests.push_back({ae::Code("aevt"), ae::Code("oapp"), "", "start"});
    int32_t first = 0;
    for (const Request& request : requests) {
        ae::AppleEvent event(request.eventClass, request.eventID);
        const int32_t fromSelf = 1;
        event.PutAttribute(ae::keyEventSourceAttr, ae::Descriptor::Of(ae::typeSInt32, &fromSelf, sizeof fromSelf));
        int32_t result = 0;
        if (!request.path.empty()) {
            files::FSSpec spec{};
            // A path that gives no record skips its event but is still reported, and the requests
            // after it are processed.
            result = files::MakeFSSpec(request.path, spec);
            if (result == 0) {
                ae::Descriptor list = ae::Descriptor::List();
                ae::AEPutPtr(list, 1, ae::typeFSS, &spec, sizeof spec);
                event.PutParam(ae::keyDirectObject, list);
            }
        }
        if (result == 0) {
            ae::AppleEvent reply;
            result = ae::AEProcessEvent(event, reply);
        }
        ReportCommandLineResult(request, result, first);
    }
    // 0 only if every request succeeded, otherwise the earliest error.
    return first;
}
