// The half of the XML reader that turns a read document into stored
// entities: the driver over an element's children, the error log with line
// and path headers, the continue alert, the tag-text list cache and the
// reader's progress.
#include "UXMLImport.h"

#include <exception>
#include <string>

#include "UButtons.h"
#include "UDialog.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UImportCommand.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "UPrinting.h"
#include "UToolboxUtilities.h"
#include "UTagtextList.h"
#include "USystemGlue.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UXMLReader.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "resources/ResourceManager.h"
#include "ui/TextView.h"

namespace {

// Both hooks stay null until they are set; until then CreateLogView and an uncached GetTagList
// fail with kXMLNoMemory.
XMLImportLogMaker gXMLImportLogMaker = nullptr;
XMLTagListLoader gXMLTagListLoader = nullptr;

constexpr uint32_t kContinueDialogId = 0x414C5254; // 'ALRT'
constexpr uint32_t kContinueAllBox = 0x414C4C45;   // 'ALLE'
constexpr uint32_t kContinueOk = 0x4F4B2020;       // 'OK  '
constexpr uint32_t kContinueCancel = 0x434E434C;   // 'CNCL'

std::string ImportText(int16_t item) { return res::GetIndString(kXMLImportTextList, item); }

// The caller owns the new handle. In this unit it goes straight to LogMessage, which disposes of
// it.
mm::Handle ImportTextHandle(const std::string& text) {
    mm::Handle handle = mm::NewHandleFromBytes(text.data(), static_cast<int32_t>(text.size()));
    FailNilHandle(handle);
    return handle;
}

// Disposes of the log's message handle on every path.
class ImportMessageHandle {
public:
    explicit ImportMessageHandle(mm::Handle handle) : fHandle(handle) {}
    ~ImportMessageHandle() {
        if (fHandle)
            mm::DisposeHandle(fHandle);
    }
    ImportMessageHandle(const ImportMessageHandle&) = delete;
    ImportMessageHandle& operator=(const ImportMessageHandle&) = delete;
    // The handle's size gives the length, so the text needs no terminator; a null handle reads as
    // empty text.
    std::string Text() const {
        return fHandle ? std::string(*fHandle, static_cast<size_t>(mm::GetHandleSize(fHandle))) : std::string();
    }

private:
    mm::Handle fHandle;
};

// State of one ImportChildren call, passed through ForEachChild's untyped data pointer. The
// counter is the 1-based index of the next element.
struct ImportChildWalk {
    TXMLReader* reader;
    void* importParameter;
    int32_t counter;
};

void ImportOneChild(XMLNode child, bool& discard, void* data) {
    auto* walk = static_cast<ImportChildWalk*>(data);
    int16_t type = 0;
    walk->reader->GetNodeString(child, type);
    // Only elements are imported and counted: for element, text, element the two elements get the
    // indexes 1 and 2. A rejected element, for which ImportElement answers null, still uses up its
    // index.
    if (type == kXMLElementNode) {
        // The entity has been through its store step by now, so the walk only drops the reference
        // it was given.
        if (TEntity* entity = walk->reader->ImportElement(child, walk->counter, walk->importParameter))
            entity->Release();
        ++walk->counter;
    }
    // Every child goes as soon as it is handled, so that a long document
    // never stands in memory as a whole.
    discard = true;
}

// Save without a previous image for a new entity that is inserted now;
// otherwise with the image of its current fields.
void StoreImportedEntity(TEntity* entity) {
    if (entity->IsNew() && !entity->DefersInsert()) {
        entity->Save(nullptr, 0);
        return;
    }
    // The image belongs to this function and has to be given back through the same entity, whether
    // WriteRecord and Save succeed or raise.
    void* image = entity->NewRecordBuffer();
    FailNilPtr(image);
    try {
        entity->WriteRecord(image);
        entity->Save(image, 0);
    } catch (...) {
        entity->DisposeRecordBuffer(image);
        throw;
    }
    entity->DisposeRecordBuffer(image);
}

// The log window of view 1021. While the reader holds it, closing it only
// hides it, so the window outlives no pointer to it; once the reader lets
// go, a shown window belongs to the user and goes when closed, an unshown
// one goes at once.
class ToolkitImportLog : public XMLImportLog {
public:
    ToolkitImportLog(TWindow* window, TLogErrorView* log) : fWindow(window), fLog(log) {
        fWindow->fFreeOnClose = false;
    }
    ~ToolkitImportLog() override {
        if (fWindow->IsShown())
            fWindow->fFreeOnClose = true;
        else
            fWindow->Free();
    }
    ToolkitImportLog(const ToolkitImportLog&) = delete;
    ToolkitImportLog& operator=(const ToolkitImportLog&) = delete;

    void Append(std::string_view text, bool italic) override {
        // The old character count marks where the new text starts: with 120 characters in the log
        // and 30 appended, the range 120 to 150 is styled. The style is a copy of the view's own
        // with only the face changed, and plain text sets face 0 explicitly rather than relying on
        // what precedes it.
        const int32_t start = fLog->CharCount();
        fLog->AppendText(text, false, true);
        TextStyle style = fLog->fTextStyle;
        style.face = italic ? kImportLogItalicFace : 0;
        fLog->SetStyleOfRange(start, fLog->CharCount(), true, style, ui::kTextStyleFace);
    }
    void Show() override {
        if (!fWindow->IsShown())
            fWindow->Open();
        fWindow->Select(false);
    }
    bool IsShown() override { return fWindow->IsShown(); }
    void Close() override { fWindow->Close(); }

private:
    static constexpr uint8_t kImportLogItalicFace = 2;
    TWindow* fWindow;
    TLogErrorView* fLog;
};

// Until a ToolkitImportLog exists nothing else looks after the window, so each failure after its
// creation frees it before raising. The cast also turns away a 'LOGE' view of another class, which
// is treated like a missing one.
XMLImportLog* MakeToolkitImportLog() {
    TWindow* window = NewWindowFromViewResource(kXMLLogView, nullptr);
    if (!window)
        Failure(kXMLNoMemory, 0);
    auto* log = dynamic_cast<TLogErrorView*>(window->FindSubView(ui::FourCC("LOGE")));
    if (!log) {
        window->Free();
        Failure(kXMLNoMemory, 0);
    }
    auto* printing = new TStdPrintHandler();
    try {
        log->SetBackgroundColor(GetStandardCGColor(0));
        printing->InitStdPrintHandler(nullptr, log, false, false);
    } catch (...) {
        printing->Free();
        window->Free();
        throw;
    }
    // The non-throwing form of new gives the null check a chance to free the window before the
    // failure is raised.
    auto* made = new (std::nothrow) ToolkitImportLog(window, log);
    if (!made) {
        window->Free();
        Failure(kXMLNoMemory, 0);
    }
    return made;
}

TMAObject* LoadToolkitTagList(int16_t resourceId) {
    auto* list = new TTagtextList();
    list->InitTagtextList();
    try {
        // GetTagList caches a list only after the loader has returned, so a list whose reading
        // failed never reaches the cache.
        list->ReadTags(resourceId);
    } catch (...) {
        list->FreeAll();
        throw;
    }
    return list;
}

} // namespace

void InitUXMLImport() {
    // The log view's class is registered by name so that view 1021 can create it when the log is
    // first opened.
    RegisterClassName(TLogErrorView::ClassRef());
    SetXMLImportLogMaker(&MakeToolkitImportLog);
    SetXMLTagListLoader(&LoadToolkitTagList);
}

void SetXMLImportLogMaker(XMLImportLogMaker maker) { gXMLImportLogMaker = maker; }

void SetXMLTagListLoader(XMLTagListLoader loader) { gXMLTagListLoader = loader; }

// ---- the driver

void TXMLReader::ImportChildren(XMLNode node, void* importParameter) {
    ImportChildWalk walk{this, importParameter, 1};
    ForEachChild(node, &ImportOneChild, &walk, false);
}

TEntity* TXMLReader::ImportElement(XMLNode node, int32_t index, void* importParameter) {
    int16_t type = 0;
    const std::string name = GetNodeString(node, type);
    return ImportEntity(name, node, index, importParameter);
}

// Takes one element from tag to stored entity: create, prepare when new, read, validate, store,
// and read once more if the first read asked for it. The entity comes back with a reference that
// the caller must release. Null means that the tag has no entity or that the element was rejected;
// other failures are raised. The index is not used here.
TEntity* TXMLReader::ImportEntity(std::string_view tagName, XMLNode node, int32_t, void* importParameter) {
    void* context = nullptr;
    bool isNew = false;
    TEntity* entity = CreateEntityForElement(tagName, importParameter, context, isNew);
    if (!entity)
        return nullptr;
    bool ok = false;
    try {
        if (isNew)
            entity->PrepareNew();
        mm::Handle map = entity->GetXMLFieldMap();
        bool again = false;
        ok = entity->ReadFromXML(node, importParameter, this, false, again, context, map);
        if (ok) {
            mm::Handle messages = nullptr;
            entity->Validate(messages, ok);
            // The validation result doubles as the warning flag: messages about an entity that is
            // still valid are logged as warnings, the others as errors. LogMessage takes the
            // handle over and ignores a null one.
            LogMessage(messages, ok, node);
        }
        if (ok) {
            try {
                StoreImportedEntity(entity);
            } catch (...) {
                const TMAException failure = CaughtFailure(std::current_exception());
                // A duplicate key costs only this element, and the import goes on with the next.
                // Every other store failure reaches the outer handler, which discards the entity
                // and raises it again.
                if (failure.error != kStoreDuplicateKey)
                    throw;
                ok = false;
                // Without this a second read would run for an entity that was not stored, and its
                // result would replace the false in ok.
                again = false;
                LogMessage(ImportTextHandle(ImportText(kXMLDuplicateKeyItem)), false, node);
            }
        }
        if (again)
            ok = entity->ReadFromXML(node, importParameter, this, true, again, context, map);
    } catch (...) {
        entity->DiscardXMLImport();
        entity->Release();
        throw;
    }
    if (!ok) {
        entity->DiscardXMLImport();
        entity->Release();
        return nullptr;
    }
    return entity;
}

// This default knows no tags, so ImportEntity answers null for whatever it is given. A reader that
// imports something has to supply the entity, set isNew when PrepareNew should run, and may set a
// context, which is passed on to ReadFromXML.
TEntity* TXMLReader::CreateEntityForElement(std::string_view, void*, void*& context, bool& isNew) {
    context = nullptr;
    isNew = false;
    return nullptr;
}

// ---- the error log

void TXMLReader::LogMessage(mm::Handle message, bool warning, XMLNode node) {
    // The message handle is owned from here on and disposed of on return or failure. No message
    // means no log: a null handle returns before a window is opened.
    if (!message)
        return;
    ImportMessageHandle owned(message);
    // The window is opened by the first message only. Later ones are appended without showing it
    // again, even if the user has closed it meanwhile.
    if (!fLogView)
        ShowLogWindow();
    const int32_t line = node ? GetLineNumber(node) : 0;
    // Without a node, or for a node with line number 0, the message stands alone with no header.
    if (line != 0) {
        std::string header = ImportText(warning ? kXMLWarningHeaderItem : kXMLErrorHeaderItem);
        // The line number goes in before the path, so a "^1" that happens to occur in the path is
        // left alone.
        ReplaceSubstring(header, "^1", std::to_string(line));
        ReplaceSubstring(header, "^2", GetPath(node));
        fLogView->Append("\r" + header, false);
    }
    fLogView->Append(owned.Text(), true);
}

void TXMLReader::ReportUnexpected(XMLNode node, std::string_view text, bool warning) {
    // Empty text selects the message that has no place for a quotation, so the log does not show
    // an empty one.
    std::string message = ImportText(text.empty() ? kXMLUnexpectedItem : kXMLUnexpectedTextItem);
    ReplaceSubstring(message, "^1", text);
    LogMessage(ImportTextHandle(message), warning, node);
}

void TXMLReader::ReportTooLong(XMLNode node, std::string_view text, int32_t limit, bool warning) {
    std::string message = ImportText(text.empty() ? kXMLTooLongItem : kXMLTooLongTextItem);
    ReplaceSubstring(message, "^1", text);
    ReplaceSubstring(message, "^2", std::to_string(limit));
    LogMessage(ImportTextHandle(message), warning, node);
}

void TXMLReader::CreateLogView() {
    if (!gXMLImportLogMaker)
        Failure(kXMLNoMemory, 0);
    XMLImportLog* log = gXMLImportLogMaker();
    FailNil(log);
    // Set only once the maker has delivered, so that after a failure the field is still null and
    // the next message tries again.
    fLogView = log;
}

void TXMLReader::ShowLogWindow() {
    if (!fLogView)
        CreateLogView();
    fLogView->Show();
    // The progress window is shown after the log has been brought to the front.
    if (fProgress)
        fProgress->ShowProgressWindow();
}

// Shows the window only when it has to create the log; an existing log is returned as it is, shown
// or not.
XMLImportLog* TXMLReader::GetLogView() {
    if (!fLogView)
        ShowLogWindow();
    return fLogView;
}

// Ends the reader's hold on the log. With the toolkit's log, Close only hides the window, so the
// destructor can still ask it whether it is shown: a shown window stays for the user, an unshown
// one is freed.
void TXMLReader::CloseUnshownLog() {
    if (!fLogView)
        return;
    XMLImportLog* log = fLogView;
    fLogView = nullptr;
    if (!log->IsShown())
        log->Close();
    delete log;
}

// ---- the continue alert

int16_t TXMLReader::AskContinue(std::string_view text) {
    RequestUserAttention();
    TWindow* window = NewWindowFromViewResource(kXMLContinueView, nullptr);
    FailNil(window);
    // The answer is read from the window after it is dismissed, also when it
    // was closed: it stays until freed here.
    window->fFreeOnClose = false;
    // The answers are 1 for OK, 2 for Cancel, 3 for Cancel with the "all" box checked and 4 for OK
    // with it checked. Any other way out of the dialog leaves 0, and a missing box counts as
    // unchecked.
    int16_t answer = 0;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kContinueDialogId));
        FailNil(dialog);
        dialog->SetParameter("^0", text);
        const uint32_t item = dialog->PoseModally();
        auto* all = dynamic_cast<TCheckBox*>(window->FindSubView(kContinueAllBox));
        const bool forAll = all && all->IsChecked();
        if (item == kContinueOk)
            answer = forAll ? 4 : 1;
        else if (item == kContinueCancel)
            answer = forAll ? 3 : 2;
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return answer;
}

// ---- the tag-text list cache

TMAObject* TXMLReader::GetTagList(uint32_t key, int16_t resourceId) {
    if (!gKeyObjectPairs)
        InitUXMLUtils();
    // The cache goes by key alone: a second call with the same key gets the first list, whatever
    // resource id it names. Callers share that object and must not free it.
    if (TMAObject* cached = gKeyObjectPairs->LookupObject(key))
        return cached;
    if (!gXMLTagListLoader)
        Failure(kXMLNoMemory, 0);
    TMAObject* list = gXMLTagListLoader(resourceId);
    FailNil(list);
    gKeyObjectPairs->AddObject(key, list);
    return list;
}

// ---- progress

void TXMLReader::BeginProgress() {
    // A progress display that is already open is kept; only the call count starts again.
    if (!fProgress)
        fProgress = OpenXMLProgress(kXMLImportProgressItem);
    fProgressCount = 0;
}

void TXMLReader::EndProgress() { CloseXMLProgress(fProgress); }

void TXMLReader::ReportProgress(std::string_view, int32_t, int32_t position) {
    if (!fProgress)
        return;
    ++fProgressCount;
    // Redraws are thinned out to the first positions, every tenth call and the last stretch. With
    // a maximum of 1000, positions 0 to 9 and those from 991 on always update. Cancelling is
    // noticed only on these calls, where it raises the cancel failure.
    if (position < 10 || fProgressCount % 10 == 0 || fProgress->GetMaximum() - position < 10) {
        fProgress->SetValue(position, true);
        if (fProgress->IsCancelled())
            FailXMLCancel();
    }
}

void TXMLReader::SetProgressMaximum(int32_t maximum) {
    if (fProgress)
        fProgress->SetMaximum(maximum, true);
}
