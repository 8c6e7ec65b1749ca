/*
 * Carries a document from creation through reading, saving and reverting to closing. ReadFromFile
 * opens the forks, lets DoRead take the contents and notes the file's modification date, which
 * CheckFile compares before a later save or revert. Save measures the contents, then either
 * renames a finished temporary file over the target or, when room is short and the policy allows,
 * deletes the old file first; AdoptSavedFile then makes the result the document's own file. Errors
 * and cancellations both travel as exceptions, so each step undoes its own work and passes the
 * failure on. Windows and views are held in two lists, and a window belongs to both.
 */
#include "UDocument.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPrintHandler.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "cf/Ticks.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(TDocument, TEvtHandler)
MA_DEFINE_CLASS(TSaveDocCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TRevertDocCommand, TNoChangesCommand)

namespace {

constexpr int16_t kDocumentStrings = 250;
// Each message holds 130 in its upper 16 bits and the number of the failed operation in the lower
// ones: 130 * 65536 + 2 is 8519682.
constexpr int32_t kSaveFailed = 130 * 65536 + 2;
constexpr int32_t kRevertFailed = 130 * 65536 + 3;
constexpr int32_t kSaveAsFailed = 130 * 65536 + 7;
constexpr int32_t kSaveACopyFailed = 130 * 65536 + 8;

// A cancellation is thrown like an error, so the catch blocks on the way clean up after it too.
[[noreturn]] void FailSilently() { Failure(0, kCancelMessage); }

std::string SpecName(const files::FSSpec& spec) { return files::FSSpecName(spec); }
std::string SpecFolder(const files::FSSpec& spec) { return files::FolderPath(spec.parID); }

files::FSSpec SpecInFolder(const files::FSSpec& folderOf, const std::string& name) {
    files::FSSpec spec{};
    // A missing file is accepted, because the name may be that of a file yet to be created.
    FailOSErrExceptFileNotFound(files::MakeFSSpecForNewName(SpecFolder(folderOf), name, spec));
    return spec;
}

// The seconds since 1904 the toolbox's clock counts.
uint32_t CurrentDateTime() {
    constexpr int64_t kFrom1904To1970 = 2082844800;
    // Added in 64 bits and then cut to the low 32: a system time of 0 gives 2082844800.
    return static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) + kFrom1904To1970);
}

void FlushVolume(const files::FSSpec&) {
    // Every file we write is flushed with its folder when it is written.
}

} // namespace

int64_t BlocksFor(int64_t bytes, int64_t blockSize) {
    // Rounds up to whole blocks: with blocks of 512, 1024 bytes take 2 and 1025 take 3. A block
    // size of 0 or less gives 0 instead of a division by zero.
    return blockSize > 0 ? (bytes + blockSize - 1) / blockSize : 0;
}

// ------------------------------------------------------------ life cycle

void TDocument::InitDocument(uint32_t fileType, uint32_t secondType, uint32_t creator, bool usesDataFork,
                             bool usesResourceFork, bool keepsDataForkOpen, bool keepsResourceForkOpen) {
    // The pointers are cleared and the forks marked closed before anything is allocated, because
    // Free runs over these fields if a list can't be made.
    fWindowList = nullptr;
    fViewList = nullptr;
    fPrintInfo = nullptr;
    fPrintHandler = nullptr;
    fKeepsPrintInfo = false;
    fOwnsPrintInfo = true;
    fFileSpec = files::FSSpec{};
    fReportAlreadyOpen = true;
    fHasFile = false;
    fCommitBeforeSave = true;
    fModDate = 0;
    fFileType = fileType;
    fSecondType = secondType;
    fCreator = creator;
    fUsesDataFork = usesDataFork;
    fUsesResourceFork = usesResourceFork;
    fKeepsDataForkOpen = keepsDataForkOpen;
    fKeepsResourceForkOpen = keepsResourceForkOpen;
    // What Save may do when there is no room for a second file: 0 fails, 2 asks the user before
    // the old file is deleted, and other values delete it without asking. A fork that is kept open
    // rules this out, hence 0.
    fSaveInPlacePolicy = keepsDataForkOpen || keepsResourceForkOpen ? 0 : 2;
    fDataPermission = fResourcePermission = 1;
    fDataRef = fResourceRef = kClosedFork;
    InitEvtHandler(gApplication);
    fChangeCount = 0;
    try {
        fWindowList = NewList();
        fViewList = NewList();
    } catch (...) {
        Free();
        throw;
    }
}

void TDocument::Free() {
    // The application forgets the document first, so it can't reach one that is half taken apart.
    if (TApplication* app = TheApplication())
        app->RemoveDocument(this);
    CloseFile();
    fDataRef = fResourceRef = kClosedFork;
    // Windows leave the lists as they are freed.
    while (fWindowList && fWindowList->fCount > 0)
        static_cast<TWindow*>(fWindowList->Last())->Free();
    if (fWindowList) {
        fWindowList->Free();
        fWindowList = nullptr;
    }
    // Windows are in this list as well, so they have to leave both lists when freed. A view that
    // stayed in the list would keep this loop running on a freed object.
    while (fViewList && fViewList->fCount > 0)
        static_cast<TView*>(fViewList->Last())->Free();
    if (fViewList) {
        fViewList->Free();
        fViewList = nullptr;
    }
    // Print info that belongs to someone else is just let go.
    if (fOwnsPrintInfo && fPrintInfo)
        fPrintInfo->Free();
    fPrintInfo = nullptr;
    TEvtHandler::Free();
}

// Hooks for subclasses. Revert calls FreeData before it reads the file again, or before
// DoInitialState when there is no file.
void TDocument::FreeData() {}
void TDocument::DoInitialState() {}
void TDocument::DoFinishOpen(bool) {}

void TDocument::DoMakeViews(bool forPrinting) {
    TView* first = forPrinting ? CreateViewsFromResource(this, nullptr, 1002, VPoint{})
                               : NewWindowFromViewResource(1001, this);
    // Missing views are a failure, but a missing 'DFLT' view or handler prototype just leaves the
    // document without printing.
    FailNil(first);
    TView* printed = first->FindSubView(ui::FourCC("DFLT"));
    if (!printed || !gPrintHandlerPrototype)
        return;
    auto* handler = dynamic_cast<TPrintHandler*>(gPrintHandlerPrototype->Clone());
    FailNil(handler);
    fPrintHandler = handler;
    // The handler has to know its document and view before AttachPrintInfo runs; the view gets the
    // handler last.
    handler->fDocument = this;
    handler->fView = printed;
    handler->AttachPrintInfo();
    printed->SetPrintHandler(handler);
}

void TDocument::DoRead(int16_t, bool, bool) {}
// An override puts the whole contents into the string. A save calls it twice, first to measure and
// then to write, so it must not change the document or count on being called once.
void TDocument::DoWrite(std::string&, bool) {}

int16_t TDocument::OpenFile(const files::FSSpec& spec, bool openData, bool openResource, int8_t dataPermission,
                            int8_t resourcePermission, int16_t& dataRef, int16_t& resourceRef) {
    // Both results start as closed, so the caller can pass them to CloseFileForks even when
    // nothing was opened.
    dataRef = resourceRef = kClosedFork;
    if (!openData && !openResource)
        return 0;
    return OpenFileForks(spec, openData, openResource, dataPermission, resourcePermission, dataRef, resourceRef);
}

int16_t TDocument::AskAlert(int16_t alertId, const std::string& p0, const std::string& p1, const std::string& p2) {
    return ShowAlert(alertId, nullptr, nullptr, p0, p1, p2, "");
}

void TDocument::ReportAlreadyOpen(int16_t, TMAObject*) {
    if (fReportAlreadyOpen) {
        std::string title;
        GetTitle(title);
        AskAlert(135, title, "", "");
    }
    // This method doesn't return: the existing window is brought forward, and the silent failure
    // ends the request to open the file again.
    if (fWindowList && fWindowList->fCount > 0)
        static_cast<TWindow*>(fWindowList->First())->Select(true);
    FailSilently();
}

void TDocument::OpenWindows() {
    if (!fWindowList)
        return;
    // Runs from last to first, so the first window is opened last.
    for (int32_t i = static_cast<int32_t>(fWindowList->fCount); i >= 1; --i)
        if (auto* window = dynamic_cast<TWindow*>(fWindowList->At(i)); window && window->fSpareFlags[0])
            window->Open();
}

void TDocument::GetUntitledTitle(std::string& title) {
    title = res::GetIndString(kDocumentStrings, 8);
    // The counter moves on only when a number was really put in: with a count of 3 the marked part
    // becomes "3" and the next title gets 4.
    int16_t start = 0, keep = 0;
    if (FindTitleMarkers(title, start, keep) &&
        ReplaceMarkedText(title, std::to_string(gUntitledCount), start, keep))
        ++gUntitledCount;
}

int32_t TDocument::GetChangeCount() { return fChangeCount; }
void TDocument::SetChangeCount(int32_t count) {
    // The Save and Revert items depend on this count, so the menus are set up again when it
    // changes.
    if (count != fChangeCount) {
        fChangeCount = count;
        InvalidateMenus();
    }
}

TCommand* TDocument::DoMenuCommand(int16_t command) {
    if (command == kSaveCommand || command == kSaveAsCommand || command == kSaveACopyCommand) {
        auto* save = new (std::nothrow) TSaveDocCommand();
        FailNil(save);
        save->InitSaveDocCommand(command, this);
        return save;
    }
    if (command == kRevertCommand) {
        auto* revert = new (std::nothrow) TRevertDocCommand();
        FailNil(revert);
        revert->InitRevertDocCommand(command, this);
        return revert;
    }
    // Printing commands end here even without a handler; they aren't passed up the chain.
    if (command >= 176 && command <= 195)
        return fPrintHandler ? fPrintHandler->DoMenuCommand(command) : gNoChangesCommand;
    return TEvtHandler::DoMenuCommand(command);
}

void TDocument::DoSetupMenus() {
    TEvtHandler::DoSetupMenus();
    EnableCommand(kSaveAsCommand, true);
    EnableCommand(kSaveACopyCommand, true);
    EnableCommand(kSaveCommand, fChangeCount != 0);
    EnableCommand(kRevertCommand, fChangeCount != 0);
    if (fPrintHandler && gTarget && !gTarget->ChainBooleanQuery())
        fPrintHandler->DoSetupMenus();
}

bool TDocument::ChainBooleanQuery() { return false; }

// ------------------------------------------------------------ views, windows, titles

void TDocument::AddView(TView* view) {
    // List positions start at 1, so 0 means that the view isn't in the list yet and adding it
    // twice has no effect.
    if (fViewList && view && fViewList->IdentityIndexOf(view) == 0)
        fViewList->InsertLast(view);
    if (auto* window = dynamic_cast<TWindow*>(view); window && fWindowList && fWindowList->IdentityIndexOf(window) == 0)
        fWindowList->InsertLast(window);
}

void TDocument::AddWindow(TWindow* window) {
    if (fWindowList && window && fWindowList->IdentityIndexOf(window) == 0)
        fWindowList->InsertLast(window);
    if (fViewList && window && fViewList->IdentityIndexOf(window) == 0)
        fViewList->InsertLast(window);
}

void TDocument::ForgetView(TView* view) {
    // Removes from both lists, whichever method added the object, since a window is entered in
    // both.
    if (fViewList)
        fViewList->Delete(view);
    if (fWindowList)
        fWindowList->Delete(view);
}

void TDocument::ForgetWindow(TWindow* window) {
    if (fWindowList)
        fWindowList->Delete(window);
    if (fViewList)
        fViewList->Delete(window);
}

void TDocument::EachView(TView::ViewProc proc, void* data) {
    // The count is read again at each step. A proc that removes the current view moves the next
    // one into its place, and that one is skipped.
    for (int32_t i = 1; fViewList && i <= static_cast<int32_t>(fViewList->fCount); ++i)
        proc(static_cast<TView*>(fViewList->At(i)), data);
}

void TDocument::EachWindow(TView::ViewProc proc, void* data) {
    for (int32_t i = 1; fWindowList && i <= static_cast<int32_t>(fWindowList->fCount); ++i)
        proc(static_cast<TView*>(fWindowList->At(i)), data);
}

void TDocument::CloseWindow(TWindow* window) {
    if (!window || window->fDocument != this)
        return;
    int32_t shown = 0;
    // Hidden windows don't count. With two shown, just this window closes; with one, the whole
    // document closes and may ask about changes first.
    EachWindow([](TView* w, void* count) { *static_cast<int32_t*>(count) += w->IsShown() ? 1 : 0; }, &shown);
    if (window->fSpareFlags[1] || shown <= 1)
        Close();
    else
        window->Closing();
}

void TDocument::GetTitle(std::string& title) { GetFileBaseName(fFileSpec, title); }

void TDocument::SetTitle(const std::string& title) {
    // Cut to the 31 characters a classic file name may have. With the replacements below, "a/b:c"
    // becomes "a.b.c", and the windows get the same text as the file.
    std::string text = title.substr(0, 31);
    // Neither the toolbox's nor this system's folder separator may stand in
    // a file name.
    std::replace(text.begin(), text.end(), ':', '.');
    std::replace(text.begin(), text.end(), '/', '.');
    SetFileName(text);
    EachWindow([](TView* w, void* data) { static_cast<TWindow*>(w)->SetTitleVariablePart(*static_cast<std::string*>(data)); },
               &text);
}

void TDocument::SetFileName(const std::string& name) {
    // Just the stored file specification changes; no file is renamed here, and the new name need
    // not exist in the folder.
    if (name == SpecName(fFileSpec))
        return;
    files::FSSpec spec{};
    FailOSErrExceptFileNotFound(files::MakeFSSpecForNewName(SpecFolder(fFileSpec), name, spec));
    fFileSpec = spec;
}

void TDocument::AdjustViews() {
    EachView([](TView* v, void*) { v->AdjustSizeTree(); }, nullptr);
}

void TDocument::DiscardChanges() {}

void TDocument::CheckSameDocument(int16_t, bool, TDocument* document) {
    if (document != this)
        Failure(kOtherDocumentErr, 0);
}

// ------------------------------------------------------------ closing

int16_t TDocument::AskSaveChanges() {
    // Close reads the answer: 1 saves, 2 cancels and 3 discards. An unchanged document gives 3
    // without asking.
    if (fChangeCount == 0)
        return 3;
    std::string title, process;
    GetTitle(title);
    GetProcessName(process);
    return AskAlert(131, title, res::GetIndString(kDocumentStrings, gQuitting ? 10 : 9), process);
}

void TDocument::Close() {
    const bool changed = fChangeCount != 0;
    int16_t answer = 3;
    if (changed) {
        // Asked before anything is touched, so a cancelled close leaves the document and its last
        // command as they were.
        answer = AskSaveChanges();
        if (answer == 2)
            FailSilently();
    }
    // The last command may refer to this document, so it is committed while the document still
    // exists and before the contents are written.
    if (gApplication)
        if (TCommand* last = gApplication->GetLastCommand(); last && last->fContext == this)
            gApplication->CommitLastCommand();
    if (changed) {
        // A document without a file has to ask for one. If saving fails or is cancelled, the
        // exception leaves the windows open and the document alive.
        if (answer == 1)
            Save(kCloseCommand, !fHasFile, false);
        else if (answer == 3)
            DiscardChanges();
    }
    while (fWindowList && fWindowList->fCount > 0) {
        auto* window = static_cast<TWindow*>(fWindowList->Last());
        // Closing may or may not take the window off the list. Comparing the count tells which,
        // and freeing one that stayed keeps the loop from running forever.
        const uint32_t before = fWindowList->fCount;
        window->Closing();
        if (fWindowList->fCount == before)
            window->Free(); // a window that stays after closing goes with its document
    }
    // The document no longer exists after this, so a caller must not use it once Close has
    // returned.
    Free();
}

// ------------------------------------------------------------ reading

void TDocument::CloseFile() {
    // Without a fork that is kept open there is nothing to close: ReadFromFile closes the others
    // itself.
    if (!fKeepsDataForkOpen && !fKeepsResourceForkOpen)
        return;
    CloseFileForks(fDataRef, fResourceRef);
}

void TDocument::ReadFromFile(files::FSSpec spec, bool forPrinting) {
    // An empty name asks for the document's own file again, as Revert does; the name is then
    // filled in from fFileSpec. Any other name makes that file the document's own before it has
    // been read.
    const bool ownFile = spec.name[0] == 0;
    if (ownFile)
        spec = SpecInFolder(spec.parID ? spec : fFileSpec, SpecName(fFileSpec));
    else
        fFileSpec = spec;
    // A fork that is kept open is reused when the document reads its own file again, and isn't
    // opened a second time.
    const bool openData = fUsesDataFork && !(fKeepsDataForkOpen && ownFile && fDataRef != kClosedFork);
    const bool openResource = fUsesResourceFork && !(fKeepsResourceForkOpen && ownFile && fResourceRef != kClosedFork);
    int16_t dataRef = kClosedFork, resourceRef = kClosedFork;
    try {
        FailOSErr(OpenFile(spec, openData, openResource, static_cast<int8_t>(fDataPermission),
                           static_cast<int8_t>(fResourcePermission), dataRef, resourceRef));
        fHasFile = true;
        if (fKeepsDataForkOpen && !openData) {
            dataRef = fDataRef;
            // The earlier read left the position somewhere in the file, so a reused fork is set
            // back to the start.
            FailOSErr(files::SetFPos(dataRef, 0));
        }
        if (fKeepsResourceForkOpen && !openResource)
            res::UseResFile(fResourceRef);
        DoRead(dataRef, (openResource ? resourceRef : fResourceRef) != kClosedFork, forPrinting);
        fChangeCount = 0;
    } catch (...) {
        // Just the forks opened by this call are closed. A reused data fork stays open because the
        // document still needs it.
        CloseFileForks(openData ? dataRef : kClosedFork, resourceRef);
        throw;
    }
    // After a good read, forks to be kept move into the fields, while the others are collected
    // here and closed.
    int16_t toCloseData = kClosedFork, toCloseResource = kClosedFork;
    if (fKeepsDataForkOpen)
        fDataRef = dataRef;
    else {
        toCloseData = dataRef;
        fDataRef = kClosedFork;
    }
    if (fKeepsResourceForkOpen) {
        fResourceRef = openResource ? resourceRef : fResourceRef;
        if (fResourceRef != kClosedFork)
            res::UseResFile(fResourceRef);
    } else {
        toCloseResource = resourceRef;
        fResourceRef = kClosedFork;
    }
    FailOSErr(CloseFileForks(toCloseData, toCloseResource));
    uint32_t date = 0;
    // Remembered for CheckFile. If the date can't be read it becomes 0, and a file with another
    // date will later count as changed.
    fModDate = files::FSpGetModDate(fFileSpec, date) == 0 ? date : 0;
}

// ------------------------------------------------------------ checks

int32_t TDocument::CheckFile(bool checkType) {
    if (!fHasFile)
        return 0;
    files::CatInfo info;
    const int32_t error = files::FSpGetCatInfo(fFileSpec, info);
    // A file that can't be looked up is reported first, then a changed type, then a changed date.
    if (error != 0)
        return error;
    if (checkType && info.finderInfo.type != fFileType)
        return kFileTypeChangedErr;
    if (info.modDate != fModDate)
        return kFileChangedErr;
    return 0;
}

void TDocument::CheckFileAndConfirm(int16_t list, int16_t item, bool checkType) {
    const int32_t result = CheckFile(checkType);
    if (result == kFileChangedErr) {
        std::string title;
        GetTitle(title);
        // Answer 2 cancels the operation; other answers carry on despite the change.
        if (AskAlert(133, title, res::GetIndString(list, item), "") == 2)
            FailSilently();
    } else if (result != 0 && checkType) {
        // Save passes false for checkType, so a file that has vanished doesn't stop it from
        // writing a new one. Revert passes true and fails, as it has nothing to read.
        Failure(result, 0);
    }
}

// ------------------------------------------------------------ saving

void TDocument::PrepareSave(int16_t, files::FSSpec&, bool&) {}

void TDocument::DoNeedDiskSpace(int64_t& dataBytes, int64_t& resourceBytes) {
    // The amounts are added to, not set, so an override can add its own needs and call this method
    // as well.
    if (fUsesResourceFork)
        resourceBytes += kResourceForkBytes;
    // The contents themselves: what the document would write now.
    std::string data;
    DoWrite(data, true);
    dataBytes += static_cast<int64_t>(data.size());
}

void TDocument::GetSaveDialogOptions(int16_t command, std::string& prompt, std::string& defaultName) {
    prompt.clear();
    if (command == kSaveCommand || command == kSaveAsCommand)
        prompt = res::GetIndString(kDocumentStrings, 1);
    else if (command == kSaveACopyCommand)
        prompt = res::GetIndString(kDocumentStrings, 2);
    GetTitle(defaultName);
}

void TDocument::ChooseSaveFile(int16_t command, bool, files::FSSpec& target, bool& replacing) {
    ui::PutFileRequest request;
    GetSaveDialogOptions(command, request.prompt, request.defaultName);
    if (fHasFile)
        request.folder = SpecFolder(fFileSpec);
    FailOSErr(InteractWithUser(true));
    ui::PutFileAnswer answer;
    const int32_t result = ui::PutFile(request, answer);
    // Cancelling the dialog becomes a silent failure, so nothing after this point in Save runs.
    if (result == ui::kUserCanceledErr)
        FailSilently();
    FailOSErr(result);
    FailOSErrExceptFileNotFound(files::MakeFSSpec(answer.path, target));
    // A file chosen for replacement stays until the new one replaces it:
    // a failure on the way must not cost the user both.
    replacing = answer.replacing;
}

void TDocument::MakeTempFileName(std::string& name) {
    GetTitle(name);
    if (name.empty())
        GetProcessName(name);
    if (name.size() > 21)
        name.resize(21);
    const uint32_t ticks = cf::GetTicks();
    // Swapping the halves puts the fast-moving low bits of the ticks over the slow-moving high
    // bits of the time: ticks 0x00012345 become 0x23450001. Saves close together therefore get
    // clearly different names.
    const uint32_t swapped = (ticks << 16) | (ticks >> 16);
    name += std::to_string(static_cast<int32_t>(CurrentDateTime() ^ swapped));
}

bool TDocument::GetOldFileInfo(int16_t, bool wanted, CatalogBlock& block) {
    // Type and creator come from the document, even when there is an old file. The result says
    // whether finderFlags was filled in from that file.
    block.fileType = fFileType;
    block.creator = fCreator;
    if (!fHasFile || !wanted)
        return false;
    files::FInfo info;
    if (files::FSpGetFInfo(fFileSpec, info) != 0)
        return false;
    block.finderFlags = info.flags;
    return true;
}

void TDocument::WriteToFile(bool makingCopy, bool copyOldInfo, const CatalogBlock& block) {
    if (!fUsesDataFork && !fUsesResourceFork)
        return;
    const std::string path = files::FSSpecPath(block.spec);
    std::string data;
    DoWrite(data, makingCopy);
    // Written beside the name and linked there only once whole: saved in
    // place, after the old file went for lack of room, a crash leaves no
    // part of the new one under the document's name.
    if (const int error = files::CreateFileOnce(path, reinterpret_cast<const unsigned char*>(data.data()), data.size()))
        Failure(error == ENOSPC ? kDiskFullErr : (error == EEXIST ? files::kDuplicateNameErr : files::kIOErr), 0);
    // A file whose type and creator can't be set is deleted again, so a failure leaves no unmarked
    // file behind.
    try {
        // The old file's flags carry over when a document is saved over its own file; a copy
        // starts with none.
        files::FInfo info{block.fileType, block.creator, copyOldInfo && !makingCopy ? block.finderFlags : uint16_t{0}};
        FailOSErr(files::FSpSetFInfo(block.spec, info));
    } catch (...) {
        files::FSpDelete(block.spec);
        throw;
    }
}

void TDocument::AdoptSavedFile(const files::FSSpec& spec) {
    fChangeCount = 0;
    fHasFile = true;
    // The title is set before fFileSpec is replaced, because SetTitle builds a specification in
    // the old folder. The assignment below then puts the real folder in place.
    const std::string name = SpecName(spec);
    if (name != SpecName(fFileSpec))
        SetTitle(name);
    fFileSpec = spec;
    uint32_t date = 0;
    // The new date has to be noted here, or the next save would take this one for a change made by
    // someone else.
    fModDate = files::FSpGetModDate(fFileSpec, date) == 0 ? date : 0;
    // Saving closed the forks that are kept open, so they are opened again on the new file. With
    // none to keep, this just marks both as closed.
    FailOSErr(OpenFile(fFileSpec, fKeepsDataForkOpen, fKeepsResourceForkOpen, static_cast<int8_t>(fDataPermission),
                       static_cast<int8_t>(fResourcePermission), fDataRef, fResourceRef));
}

void TDocument::SaveViaTempFile(int16_t command, bool makingCopy, bool savingInPlace, const files::FSSpec& target) {
    CatalogBlock block;
    const bool oldInfo = GetOldFileInfo(command, savingInPlace, block);
    std::string tempName;
    MakeTempFileName(tempName);
    // The temporary file lies in the target's folder, so the rename stays on one volume and
    // doesn't turn into a copy.
    block.spec = SpecInFolder(target, tempName);
    WriteToFile(makingCopy, oldInfo, block);
    const std::string tempPath = files::FSSpecPath(block.spec);
    try {
        // The file about to be replaced must not be held open. A copy leaves the document's own
        // file alone, so its forks stay open.
        if (!makingCopy)
            CloseFile();
        // One rename puts the new file in place: the old one stays whole
        // until that moment, whatever fails before.
        if (const int error = files::RenameOver(tempPath, files::FSSpecPath(target)))
            Failure(error == ENOSPC ? kDiskFullErr : files::kIOErr, 0);
    } catch (...) {
        // The failure is kept aside while the temporary file is deleted and the document's own
        // forks are opened again, so the document can go on with its old file. If opening them
        // fails, that failure is passed on instead.
        const TMAException failure = CaughtFailure(std::current_exception());
        files::FSpDelete(block.spec);
        if (fHasFile && !makingCopy && (fKeepsDataForkOpen || fKeepsResourceForkOpen))
            FailOSErr(OpenFile(fFileSpec, fKeepsDataForkOpen, fKeepsResourceForkOpen,
                               static_cast<int8_t>(fDataPermission), static_cast<int8_t>(fResourcePermission), fDataRef,
                               fResourceRef));
        Failure(failure.error, failure.message);
    }
}

void TDocument::SaveInPlace(int16_t command, bool makingCopy, bool savingInPlace, const files::FSSpec& target) {
    if (fKeepsDataForkOpen || fKeepsResourceForkOpen)
        return;
    CatalogBlock block;
    const bool oldInfo = GetOldFileInfo(command, savingInPlace, block);
    CloseFile();
    // Deleting the old file is what makes the room. From here until WriteToFile is done, the
    // contents exist just in memory. A target that is already missing is no error.
    const int16_t deleted = files::FSpDelete(target);
    if (deleted != 0 && deleted != files::kFileNotFoundErr)
        Failure(deleted, 0);
    block.spec = target;
    WriteToFile(makingCopy, oldInfo, block);
}

void TDocument::Save(int16_t command, bool askForFile, bool makingCopy) {
    files::FSSpec target{};
    try {
        bool replacing = false;
        if (askForFile)
            ChooseSaveFile(command, makingCopy, target, replacing);
        else
            target = fFileSpec;
        // Means writing over the document's own file without asking for a name. It doesn't mean
        // SaveInPlace, which is chosen further down by the room available.
        const bool savingInPlace = !askForFile && !makingCopy;
        if (savingInPlace)
            CheckFileAndConfirm(kDocumentStrings, 12, false);
        // Gets the target and makingCopy by reference, so an override may still change both before
        // any file is written.
        PrepareSave(command, target, makingCopy);
        if (gApplication) {
            TCommand* last = gApplication->GetLastCommand();
            // Without fCommitBeforeSave, another document's last command stays undoable, and so
            // does this one's when just a copy is made.
            if (fCommitBeforeSave || (!makingCopy && last && last->fContext == this))
                gApplication->CommitLastCommand();
        }
        // The volume's free blocks in full: a 16-bit count would read a
        // large free space as nearly none, or as room where there is none.
        files::VolumeSpace space;
        if (files::GetVolumeSpace(SpecFolder(target), space) != 0)
            Failure(files::kIOErr, 0);
        const int64_t blockSize = static_cast<int64_t>(space.blockSize);
        // One block is held back, and the cap keeps a huge count from turning negative in the
        // signed type.
        const int64_t freeBlocks = static_cast<int64_t>(std::min<uint64_t>(space.freeBlocks, INT64_MAX)) - 1;
        int64_t dataBytes = 0, resourceBytes = 0;
        DoNeedDiskSpace(dataBytes, resourceBytes);
        // With blocks of 4096, 10000 bytes of data and no resource fork need 3. Four free blocks
        // count as 3 and are enough for the temporary file; three count as 2 and lead to the
        // branch below.
        const int64_t needed = BlocksFor(resourceBytes, blockSize) + BlocksFor(dataBytes, blockSize);
        if (freeBlocks >= needed) {
            SaveViaTempFile(command, makingCopy, savingInPlace, target);
        } else {
            if (fSaveInPlacePolicy == 0)
                Failure(kDiskFullErr, 0);
            files::CatInfo info;
            const int16_t error = files::FSpGetCatInfo(target, info);
            // Without an old file there is nothing to delete, so no room can be gained.
            if (error == files::kFileNotFoundErr)
                Failure(kDiskFullErr, 0);
            FailOSErr(error);
            // Counts the old file's blocks as free: with 2 left and an old file of 5000 bytes, 2 +
            // 2 covers the 3 needed.
            const int64_t withOld =
                freeBlocks + BlocksFor(info.dataLength, blockSize) + BlocksFor(info.resourceLength, blockSize);
            if (withOld < needed)
                Failure(kDiskFullErr, 0);
            if (fSaveInPlacePolicy == 2 && AskAlert(134, SpecName(target), "", "") != 1)
                FailSilently();
            SaveInPlace(command, makingCopy, savingInPlace, target);
        }
    } catch (...) {
        TMAException failure = CaughtFailure(std::current_exception());
        FlushVolume(target);
        // A failure that already has a message keeps it; otherwise the message names the kind of
        // save that failed, and the alert gets the file name.
        if (failure.message == 0) {
            gExtraAlertText = SpecName(target);
            failure.message = !askForFile ? kSaveFailed : (makingCopy ? kSaveACopyFailed : kSaveAsFailed);
        }
        Failure(failure.error, failure.message);
    }
    // A copy changes neither the document's file, its title nor its change count.
    if (!makingCopy)
        AdoptSavedFile(target);
    FlushVolume(target);
}

void TDocument::Revert() {
    try {
        // Checked before FreeData, because after that the user could no longer cancel and keep the
        // contents.
        CheckFileAndConfirm(kDocumentStrings, 13, true);
        // Committed before the data goes, so that undo can't reach into contents that were freed.
        if (gApplication)
            if (TCommand* last = gApplication->GetLastCommand(); last && last->fContext == this)
                gApplication->CommitLastCommand();
        FreeData();
        if (fHasFile) {
            files::FSSpec own = fFileSpec;
            // The empty name tells ReadFromFile to read the document's own file and reuse a fork
            // that is still open.
            own.name[0] = 0;
            ReadFromFile(own, false);
        } else {
            // Without a file the document goes back to its starting state, and print settings have
            // no saved version to come from, so they are reset too.
            EachView(
                [](TView* v, void*) {
                    if (v->fPrintHandler)
                        v->fPrintHandler->ResetPrintInfo();
                },
                nullptr);
            DoInitialState();
        }
        fChangeCount = 0;
    } catch (...) {
        TMAException failure = CaughtFailure(std::current_exception());
        // Given its own error, so the alert can say that the file to go back to is missing.
        if (failure.error == files::kFileNotFoundErr)
            failure.error = kRevertFileMissingErr;
        if (failure.message == 0) {
            gExtraAlertText = SpecName(fFileSpec);
            failure.message = kRevertFailed;
        }
        Failure(failure.error, failure.message);
    }
}

// ------------------------------------------------------------ commands

void TSaveDocCommand::InitSaveDocCommand(int16_t command, TDocument* document) {
    InitNoChangesCommand(command, document, nullptr, nullptr);
}

void TSaveDocCommand::DoIt() {
    // A file is asked for unless this is a plain Save of a document that has one. Save on an
    // untitled document therefore behaves like Save As.
    if (auto* document = dynamic_cast<TDocument*>(fContext))
        document->Save(fCommandNumber, !(document->fHasFile && fCommandNumber == kSaveCommand),
                       fCommandNumber == kSaveACopyCommand);
}

void TRevertDocCommand::InitRevertDocCommand(int16_t command, TDocument* document) {
    InitNoChangesCommand(command, document, nullptr, nullptr);
}

void TRevertDocCommand::DoIt() {
    auto* document = dynamic_cast<TDocument*>(fContext);
    if (!document)
        return;
    std::string title;
    document->GetTitle(title);
    // Answers other than 1 leave the document untouched.
    if (document->AskAlert(132, title, "", "") != 1)
        return;
    try {
        document->Revert();
    } catch (...) {
        // Revert may fail after the old data was freed, so the views are fitted to what is left
        // before the failure goes on.
        document->AdjustViews();
        throw;
    }
    document->AdjustViews();
}
