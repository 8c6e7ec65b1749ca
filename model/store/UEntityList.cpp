// The entity lists: kept lists over their elements, database lists over
// the counts and ordinals of the keyed record store, and the sub lists of
// a key prefix or a key range.
//
// The bound list view is reached through its grid rows (insert, delete,
// redraw, select, reveal), so that the rows follow the list's positions
// one for one.
#include <cstring>
#include <exception>
#include <string>

#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UDialog.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UOwnerLists.h"
#include "UView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UXMLWriter.h"

// Serves entities by position, by key or in walks from one of two sources that fKeepsEntities
// selects: elements held in the sorted list, or records read on demand from gCurrentDatabase.
// Positions count from 1, and 0 means "not found". A shared prototype entity with its record image
// gives rows their column text and also carries the key for ordinal lookups, so it holds one
// record at a time. The load walks hand each record to LoadEntityFromRecord, which turns it into
// an entity and passes that to the caller's procedure. Sub lists reuse this machinery but replace
// counting, reading and walking with versions limited by a key record, or by a low and a high one.
// Entities are use-counted, and a failed load turns the list into a database list.
MA_DEFINE_CLASS(TEntityList, TSortedList)
MA_DEFINE_CLASS(TSubEntityList, TEntityList)
MA_DEFINE_CLASS(TOwnedEntityList, TSubEntityList)
MA_DEFINE_CLASS(TSubRangeEntityList, TSubEntityList)
MA_DEFINE_CLASS(TReferenceArray, TDynamicArray)

namespace {

// Raised for a factory, view resource or list view that comes back null as well as for a missing
// buffer.
constexpr int32_t kListNoMemory = -108;
// The list view inside list windows and choosers.
constexpr uint32_t kListViewIdentifier = 0x4C495354; // 'LIST'

// The lock mode of a read: none for a read-only list.
int16_t ListLockMode(TEntityList* list, int16_t lockMode) { return list->IsReadOnly() ? 0 : lockMode; }

// The grid numbers its rows in 16 bits while list positions have 32, so position and row agree up
// to 32767.
int16_t ListRow(int32_t index) { return static_cast<int16_t>(index); }

// Tells a record that is not in the store, which readers answer with nullptr, from other failures,
// which they pass on.
bool IsMissingRecord(const std::exception_ptr& caught) {
    return CaughtFailure(caught).error == kStoreKeyNotFound;
}

// Record images released on every path.
struct ListImage {
    void* image = nullptr;
    ~ListImage() { DisposeRecordImage(image); }
};

// The scratch entity of a walk (its register use removed), freed on every
// path.
struct ListScratch {
    TEntity* entity = nullptr;
    ~ListScratch() {
        if (entity)
            entity->Free();
    }
};

// The use held by the list moves with the entity: into the kept list without a further Retain, or
// back through Release.
void KeepElementOrGiveBack(TMAObject* element, void* kept) {
    auto* entity = static_cast<TEntity*>(element);
    if (entity->HasEditView())
        static_cast<TList*>(kept)->InsertLast(entity);
    else
        entity->Release();
}

// An entity kept through a refresh (its editor is open) is not taken twice.
void InsertIntoKeptList(TEntity* entity, void* list) {
    // Called by Refresh through a walk with release off, so the entity arrives with a use that
    // must end up either in the list or given back.
    auto* kept = static_cast<TEntityList*>(list);
    // The qualified call searches the held elements by identity; the list's own IdentityIndexOf
    // may ask the database for an ordinal instead.
    if (kept->TSortedList::IdentityIndexOf(entity) != 0)
        entity->Release();
    else
        kept->Insert(entity);
}

// A zero-filled record image of the length of `like`; -108 when none.
void* NewImageLike(const void* like) {
    void* image = NewRecordImage(RecordImageLength(like));
    if (!image)
        Failure(kListNoMemory, 0);
    return image;
}

// Copies as many bytes as `to` holds; nothing when either is missing.
void CopyImage(void* to, const void* from) {
    // The length comes from the destination, so the source must be at least that long.
    if (to && from)
        std::memcpy(to, from, size_t(RecordImageLength(to)));
}

// Both pointers are cleared, so a further Free step that meets them finds nothing left to dispose.
void DisposeImagePair(void*& first, void*& second) {
    DisposeRecordImage(first);
    DisposeRecordImage(second);
    first = nullptr;
    second = nullptr;
}

// The list reads records while it stands.
class ReadingRecords {
public:
    // A count and not a flag, so that one reading may stand inside another and the inner end does
    // not finish the outer.
    explicit ReadingRecords(TEntityList* list) : fList(list) { ++fList->fReadingRecords; }
    ~ReadingRecords() { --fList->fReadingRecords; }
    ReadingRecords(const ReadingRecords&) = delete;
    ReadingRecords& operator=(const ReadingRecords&) = delete;

private:
    TEntityList* fList;
};

// An entity the list makes for a record that is read into it next (by
// index: CreateEntity, by key: NewEntity).
TEntity* EntityForRecord(TEntityList* list, bool byIndex) {
    // The count is raised only while the entity is being made; it drops on return, before the
    // caller reads the record into it, and also when the factory throws.
    ReadingRecords reading(list);
    return byIndex ? list->CreateEntity() : list->NewEntity();
}

} // namespace

// ---- the entity list

TEntity* TEntityList::ElementAt(int32_t index) {
    // Checked against the number of held elements, not the list's own GetSize, which for a
    // database list counts records that have no element here.
    if (index < 1 || index > TSortedList::GetSize())
        return nullptr;
    return static_cast<TEntity*>(At(index));
}

// The view is only noted here; its pointer back to the list is set by BindListView. The plain
// fields come first because Free, which runs if a later step fails, reads the view, the prototype,
// the file handle and the release flag.
void TEntityList::InitEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool, bool releaseEntities,
                                 bool keepsEntities, int16_t keyFileNo, int16_t fileNo, const TKeySpec& keySpec) {
    fReadOnly = false;
    fListView = nullptr;
    fPrototype = nullptr;
    fPrototypeRecord = nullptr;
    fPrototypeIndex = 0;
    fFileHandle = -1;
    fTypeCode = typeCode;
    fListView = listView;
    fReleaseEntities = releaseEntities;
    fKeepsEntities = keepsEntities;
    fKeyFileNo = 0;
    fFileNo = 0;
    InitSortedList();
    try {
        SetFileNo(fileNo);
        SetKeyFileNo(keyFileNo);
        SetKeySpec(keySpec);
        // Asking for a writable list still leaves it read-only when the current database is
        // read-only.
        SetReadOnly(false);
    } catch (...) {
        // The list frees itself on failure, so a caller that catches the failure must not free it
        // again. Free is overridden, which is why sub lists clear their own pointers before they
        // call this method.
        Free();
        throw;
    }
}

// The prototype disposes of the record buffer it made, so the buffer has to go before the
// prototype does. An image without a prototype is disposed of directly.
void TEntityList::DisposePrototype() {
    if (fPrototype) {
        if (fPrototypeRecord)
            fPrototype->DisposeRecordBuffer(fPrototypeRecord);
        fPrototype->Free();
    } else {
        DisposeRecordImage(fPrototypeRecord);
    }
    fPrototype = nullptr;
    fPrototypeRecord = nullptr;
    fPrototypeIndex = 0;
}

// The order matters: the view is unbound first so that it no longer answers for a dying list,
// entities are given back while they are still listed, and the base list goes last.
void TEntityList::Free() {
    BindListView(nullptr);
    if (fReleaseEntities)
        ReleaseAllEntities(this);
    LetGoOfListedEntities(this);
    DisposePrototype();
    ReleaseRecordLocks(0);
    TSortedList::Free();
}

void TEntityList::FreeAll() { Free(); }

void TEntityList::FreeAllElements() {
    // The entities must be given back before DeleteAll, since afterwards the list can no longer
    // reach them.
    if (fReleaseEntities)
        ReleaseAllEntities(this);
    DeleteAll();
}

// Both fields are set only once the entity and its buffer exist, so EnsurePrototype, which tests
// the entity alone, can rely on the image being there too.
void TEntityList::CreatePrototype() {
    TEntity* prototype = NewEntity();
    if (!prototype)
        Failure(kListNoMemory, 0);
    // Out of the register the prototype is a private object, so it is ended with Free and not with
    // Release.
    TakeRegisterUse(prototype);
    void* image = prototype->NewRecordBuffer();
    if (!image) {
        prototype->Free();
        Failure(kListNoMemory, 0);
    }
    fPrototype = prototype;
    fPrototypeRecord = image;
}

void TEntityList::EnsurePrototype() {
    if (!fPrototype)
        CreatePrototype();
}

// Counts held elements for a kept list or when no database is open, otherwise all records of the
// list's file. Sub lists narrow the second count to their range.
int32_t TEntityList::GetSize() {
    if (fKeepsEntities || !gCurrentDatabase)
        return TSortedList::GetSize();
    return gCurrentDatabase->RecordCount(fFileNo);
}

// A database list has no element to compare, so the entity is written into the prototype's image
// and the store answers the ordinal of that record in the list's key.
int32_t TEntityList::IndexOf(TMAObject* element) {
    if (fKeepsEntities || !gCurrentDatabase || !element)
        return TSortedList::IndexOf(element);
    auto* entity = static_cast<TEntity*>(element);
    EnsurePrototype();
    entity->WriteRecord(fPrototypeRecord);
    // The image now holds some other record than the row last loaded, so the prototype no longer
    // stands for a row. EntityAt sets the index again.
    fPrototypeIndex = 0;
    return gCurrentDatabase->IndexOfRecord(entity->GetFileNo(), fKeySpec, fPrototypeRecord, fKeySpec);
}

// Looks the record up by its ID key but takes the ordinal in the list's key. Two records with
// equal list keys, which IndexOf cannot tell apart, so get their own rows.
int32_t TEntityList::IdentityIndexOf(TMAObject* element) {
    if (fKeepsEntities || !gCurrentDatabase || !element)
        return TSortedList::IdentityIndexOf(element);
    auto* entity = static_cast<TEntity*>(element);
    EnsurePrototype();
    entity->WriteRecord(fPrototypeRecord);
    fPrototypeIndex = 0;
    TKeySpec idKey;
    entity->GetIDKeySpec(idKey);
    return gCurrentDatabase->IndexOfRecord(entity->GetFileNo(), idKey, fPrototypeRecord, fKeySpec);
}

// A kept list is filled again from the store, where release off leaves the use of each loaded
// entity with the list. LoadEntitiesByKey is overridden, so a sub list reloads only its own range.
// A database list holds nothing to reload and only brings its view up to date.
void TEntityList::Refresh() {
    if (fKeepsEntities) {
        DropElementsWithoutEditor();
        LoadEntitiesByKey(0, false, true, false, &InsertIntoKeptList, this);
    }
    UpdateViewRowCount();
}

void TEntityList::DropElementsWithoutEditor() {
    // Entities with an open editor stay: the editor works on that object
    // and the list must still follow its changes.
    TList* kept = new TList();
    kept->InitList();
    // With neither flag set nothing is collected or released, and DeleteAll simply takes the
    // elements out.
    if (fReleaseEntities || fKeepsEntities)
        Each(&KeepElementOrGiveBack, kept);
    DeleteAll();
    // The survivors go back through Insert, which sorts them in again; their uses came along, so
    // no Retain is needed.
    for (int32_t i = 1; i <= kept->TDynamicArray::GetSize(); ++i)
        Insert(kept->At(i));
    kept->Free();
}

// Turns a kept list into a database list. The flag is cleared after the elements are dropped,
// which still depends on it, and before the row count is updated, so that GetSize already answers
// the record count. Nothing here sets the flag again.
void TEntityList::Flush() {
    DropElementsWithoutEditor();
    fKeepsEntities = false;
    UpdateViewRowCount();
    // A fresh prototype replaces the old one at once, so none of the old row's contents or index
    // carries over.
    DisposePrototype();
    CreatePrototype();
}

int16_t TEntityList::GetEditMode(TWindow* parent) { return parent ? 2 : 1; }

// Keeps the pointers between list and view in step without owning the view. If list B takes over a
// view from list A, A's later unbinding sees that the view names B and leaves that link alone.
void TEntityList::BindListView(TEntityTextGridView* view) {
    // The view knows one list: a view that goes over to another list, or
    // that this list lets go of, no longer answers for this one.
    if (fListView && fListView != view && fListView->fEntityList == this)
        fListView->fEntityList = nullptr;
    fListView = view;
    if (view)
        view->fEntityList = this;
}

// Rows are brought up to date before the view is registered. A null view with update off just lets
// go of the current one, as BuiltViews does after a failure.
void TEntityList::SetListView(TEntityTextGridView* view, bool update) {
    BindListView(view);
    if (update)
        UpdateViewRowCount();
    if (view && gCurrentDatabase)
        gCurrentDatabase->RegisterWindow(view);
}

void TEntityList::CloseListView() {
    // The view is held in a local because unbinding clears fListView, and unbinding has to come
    // first: closing may free the view.
    TEntityTextGridView* view = fListView;
    BindListView(nullptr);
    if (!view)
        return;
    // A window that frees itself on closing takes the view with it: the
    // database must not keep it among its windows.
    if (gCurrentDatabase)
        gCurrentDatabase->UnregisterWindow(view);
    if (TView* window = view->GetWindow())
        window->Closing();
    else
        view->Closing();
}

void TEntityList::ReleaseRecordLocks(int16_t lockMode) {
    // The store keeps no file-level locks: whatever the lock mode (none for
    // a read-only list), the handle it answers is "no record".
    const int16_t lock = ListLockMode(this, lockMode);
    (void)lock;
    int32_t handle = -1;
    if (gCurrentDatabase)
        gCurrentDatabase->NoRecord(handle);
    // -1 means that no handle is held. The old handle is given back before the field is
    // overwritten, as its value would otherwise be lost.
    if (fFileHandle != -1 && gCurrentDatabase)
        gCurrentDatabase->ReleaseRecordHandle(reinterpret_cast<void*>(static_cast<intptr_t>(fFileHandle)));
    fFileHandle = handle;
}

namespace {

// A window or a tree of views built for a list: kept by HandOn, which
// registers the bound view with the database; otherwise the list lets go
// of the view and the views are taken out of their parent and freed.
struct BuiltViews {
    TEntityList* list = nullptr;
    // Non-null as long as this guard is responsible for the views; HandOn clears it to end that.
    TView* views = nullptr;
    TView* parent = nullptr;
    // Separates a failure before AddSubView from one after it, so that only views that really
    // joined the parent are taken out of it.
    bool added = false;
    ~BuiltViews() {
        if (!views)
            return;
        // The list must drop its pointer first, since the bound view sits inside the views that
        // are freed below.
        list->SetListView(nullptr, false);
        if (added && parent)
            parent->RemoveSubView(views);
        views->Free();
    }
    // Needs a view bound to the list, since that is what gets registered. Responsibility ends
    // before the registration, so a failure there no longer frees the views.
    void HandOn() {
        views = nullptr;
        if (gCurrentDatabase)
            gCurrentDatabase->RegisterWindow(list->fListView);
    }
};

// The cast gives null both for a missing subview and for one of another type, so either case fails
// here and callers need no check.
TEntityTextGridView* FindListView(TView* views) {
    auto* view = dynamic_cast<TEntityTextGridView*>(views->FindSubView(kListViewIdentifier));
    if (!view)
        Failure(kListNoMemory, 0);
    return view;
}

// The column header among the views of a chooser, nil when it has none.
void FindHeaderStep(TView* view, void* found) {
    // The walk over subviews cannot be stopped from this step, so once a header is found the
    // remaining calls return at once. The search goes into depth first and the first header met
    // wins.
    auto*& header = *static_cast<TEntityTextGridHeaderView**>(found);
    if (header)
        return;
    header = dynamic_cast<TEntityTextGridHeaderView*>(view);
    if (!header)
        view->EachSubView(&FindHeaderStep, found);
}

TEntityTextGridHeaderView* FindColumnHeader(TView* views) {
    TEntityTextGridHeaderView* header = nullptr;
    FindHeaderStep(views, &header);
    return header;
}

// A view that is not in a TWindow is left as it is.
void BringWindowForward(TView* view) {
    if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
        window->Select(true);
}

} // namespace

void TEntityList::OpenListWindow(const std::string& title, bool alternate, TWindow* parent) {
    // One list has at most one bound view. If there is one, its window comes forward and title,
    // alternate and parent are not used.
    if (fListView) {
        BringWindowForward(fListView);
        return;
    }
    const int16_t id = alternate ? GetListWindowAltID() : GetListWindowID();
    // A negative resource number means there is no window to build and ends in the same failure as
    // a window that could not be made.
    TWindow* window = id >= 0 ? NewWindowFromViewResource(id, nullptr) : nullptr;
    if (!window)
        Failure(kListNoMemory, 0);
    // From here until HandOn a failure unbinds the view and frees the window.
    BuiltViews built{this, window};
    window->SetParentWindow(parent, GetEditMode(parent));
    if (!title.empty())
        window->SetTitle(title);
    // Bound before the row count is updated, because UpdateViewRowCount does nothing without a
    // bound view.
    BindListView(FindListView(window));
    UpdateViewRowCount();
    // Comes before Open, so a failure while opening no longer frees the window from here.
    built.HandOn();
    window->Open();
}

void TEntityList::OpenChooserWindow(TView* parentView, bool modal, uint8_t viewFlag, bool focus) {
    // The view has no place for the chooser's modal flag and view flag yet;
    // it takes the list alone.
    (void)modal;
    (void)viewFlag;
    if (fListView) {
        BringWindowForward(fListView);
        if (focus)
            fListView->BecomeTarget();
        return;
    }
    // The parent is needed only when the chooser has to be built; with a view already bound the
    // method has returned before this check.
    FailNil(parentView);
    const int16_t id = GetChooserWindowID();
    TView* views = id >= 0 ? parentView->CreateViewsFromResource(nullptr, nullptr, id, VPoint{}) : nullptr;
    if (!views)
        Failure(kListNoMemory, 0);
    BuiltViews built{this, views, parentView};
    TEntityTextGridView* listView = FindListView(views);
    parentView->AddSubView(views);
    // Set only after AddSubView has returned, so that undoing a failure matches what was done.
    built.added = true;
    views->AdjustSize();
    BindListView(listView);
    UpdateViewRowCount();
    views->Opening();
    // The header is optional. It is linked by hand to the list view so that both work on the same
    // columns.
    if (TEntityTextGridHeaderView* header = FindColumnHeader(views))
        header->SetListView(listView);
    if (focus) {
        views->ActivateTree(true);
        listView->BecomeTarget();
    }
    built.HandOn();
}

// Read-only can be asked for at will, writable only as far as the database allows. The database is
// consulted at the time of the call, so a later change there needs another call.
void TEntityList::SetReadOnly(bool readOnly) {
    if (!readOnly && gCurrentDatabase)
        readOnly = gCurrentDatabase->IsReadOnly();
    fReadOnly = readOnly;
}

// Searches held elements one by one. A database list answers 0 for any id, as does id 0, which
// stands for no entity.
int32_t TEntityList::IndexOfID(int32_t id) {
    if (id == 0 || !fKeepsEntities)
        return 0;
    const int32_t count = TSortedList::GetSize();
    for (int32_t i = 1; i <= count; ++i)
        if (static_cast<TEntity*>(At(i))->GetID() == id)
            return i;
    return 0;
}

// The one step from a position to a record for this class. Sub lists override it to count from
// their own range, and EntityAt, ReadEntityAt and GetEntity follow without changes. A current
// database is required.
void TEntityList::ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode,
                               int32_t& position, void* image) {
    gCurrentDatabase->ReadRecordAtIndex(index, fileNo, keySpec, ListLockMode(this, lockMode), position, image);
}

namespace {
bool AcceptEveryRecord(const void*, void*) { return true; }
} // namespace

// The index and the lock mode passed in are ignored: the search locks with gRecordLockMode, and a
// position of -1 tells the caller that nothing was found.
void TEntityList::FindFirstRecord(int32_t, int16_t fileNo, const TKeySpec& keySpec, int16_t, int32_t& position,
                                  void* image) {
    if (!gCurrentDatabase->SearchByKey(image, fileNo, keySpec, gRecordLockMode, position, &AcceptEveryRecord,
                                       nullptr))
        position = -1;
}

// Answers the list's own prototype, loaded with the row. The next call overwrites it, so callers
// must neither release it nor keep it as the entity of that row.
TEntity* TEntityList::EntityAt(int32_t index) {
    // Cleared until the load has succeeded, so that a failure half way does not leave the
    // prototype claiming the earlier row.
    fPrototypeIndex = 0;
    EnsurePrototype();
    if (fKeepsEntities) {
        // A position outside a kept list answers the prototype with its former contents, and
        // fPrototypeIndex stays 0 to mark that.
        auto* element = ElementAt(index);
        if (!element)
            return fPrototype;
        fPrototype->CopyFrom(element);
    } else {
        int32_t position = -1;
        fPrototype->BeforeReadRecord(fPrototypeRecord);
        ReadRecordAt(index, fKeyFileNo, fKeySpec, 0, position, fPrototypeRecord);
        fPrototype->ReadRecord(fPrototypeRecord);
    }
    fPrototype->AfterLoadPrototype();
    fPrototypeIndex = index;
    return fPrototype;
}

// Ownership depends on the kind of list: a kept list answers its element without adding a use, a
// database list answers a new entity whose use belongs to the caller. GetEntity evens this out.
TEntity* TEntityList::ReadEntityAt(int32_t index, int16_t lockMode) {
    lockMode = ListLockMode(this, lockMode);
    if (index == 0)
        return nullptr;
    if (fKeepsEntities) {
        TEntity* element = ElementAt(index);
        // An element is read again only for a lock mode that is neither 0 nor gRecordLockMode. A
        // read-only list has turned the mode into 0, so it never reads again here. New elements
        // are skipped unless they defer their insert.
        if (element && lockMode != 0 && lockMode != gRecordLockMode && (!element->IsNew() || element->DefersInsert()))
            element->Read(lockMode);
        return element;
    }
    TEntity* entity = EntityForRecord(this, false);
    if (!entity)
        Failure(kListNoMemory, 0);
    ListImage image{entity->NewRecordBuffer()};
    try {
        if (!image.image)
            Failure(kListNoMemory, 0);
        int32_t position = -1;
        entity->BeforeReadRecord(image.image);
        ReadRecordAt(index, fKeyFileNo, fKeySpec, lockMode, position, image.image);
        entity->SetRecordHandle(position);
        entity->ReadRecord(image.image);
        entity->AfterRead();
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        // This entity was not taken out of the register, so its use is given back with Release,
        // where GetEntity frees its own directly.
        entity->Release();
        if (IsMissingRecord(caught))
            return nullptr;
        throw;
    }
    return entity;
}

// In both kinds of list the caller receives a use and has to release it. Index 0 and a record that
// is not there both answer nullptr.
TEntity* TEntityList::GetEntity(int32_t index, int16_t lockMode) {
    lockMode = ListLockMode(this, lockMode);
    if (index == 0)
        return nullptr;
    if (fKeepsEntities) {
        TEntity* element = ReadEntityAt(index, lockMode);
        // Adds the use that ReadEntityAt does not give for a held element.
        if (element)
            element->Retain();
        return element;
    }
    TEntity* fresh = EntityForRecord(this, true);
    if (!fresh)
        Failure(kListNoMemory, 0);
    // Until LiveEntityFor is asked, the new entity is only a private holder for the record, so
    // failures end it with Free.
    TakeRegisterUse(fresh);
    int32_t position = -1;
    {
        ListImage image{fresh->NewRecordBuffer()};
        try {
            if (!image.image)
                Failure(kListNoMemory, 0);
            // Reads through the entity's own file number, where ReadEntityAt goes through the
            // list's key file.
            ReadRecordAt(index, fresh->GetFileNo(), fKeySpec, lockMode, position, image.image);
            fresh->ReadRecord(image.image);
        } catch (...) {
            const std::exception_ptr caught = std::current_exception();
            fresh->Free();
            if (IsMissingRecord(caught))
                return nullptr;
            throw;
        }
    }
    // The answer may be another object than the one just read, so from here on only the answer is
    // used, and the record handle is set on it.
    TEntity* entity = LiveEntityFor(fresh, kStoredEntityTag);
    entity->SetRecordHandle(position);
    return entity;
}

// Gives the text of whichever row the prototype was last loaded with, so EntityAt or SetPrototype
// has to be called for the row first.
void TEntityList::GetColumnText(int16_t field, int16_t format, std::string& text) {
    EnsurePrototype();
    fPrototype->GetColumnText(field, format, text);
}

// A title depends on the kind and not on a row, so this also works for an empty list; the
// prototype is made if needed.
void TEntityList::GetColumnTitle(int16_t field, std::string& text) {
    EnsurePrototype();
    fPrototype->GetColumnTitle(field, text);
}

void TEntityList::SetPrototype(int32_t index) { fPrototype = EntityAt(index); }

// The base list knows no kind of entity. A derived list has to override this, or making the
// prototype fails with kListNoMemory.
TEntity* TEntityList::NewEntity() { return nullptr; }

// Falls back on NewEntity, so a derived list needs its own version only if entities read by index
// are made differently.
TEntity* TEntityList::CreateEntity() { return NewEntity(); }

// Answers true only when the editor was left through its default item; a read-only list answers
// false before anything is made.
bool TEntityList::AddNewEntity() {
    if (IsReadOnly())
        return false;
    TEntity* entity = CreateEntity();
    if (!entity)
        Failure(kListNoMemory, 0);
    if (fKeepsEntities && gUsedEntities && gUsedEntities->GetLastFound() == entity)
        entity->Retain();
    // The edit window holds the creation use and may give it back (freeing
    // the entity) while the editor runs; this use keeps it until the end.
    entity->Retain();
    bool accepted = false;
    try {
        entity->PrepareNew();
        // Without a bound view, or with one outside a TWindow, the edit window has no parent.
        TWindow* parent = fListView ? dynamic_cast<TWindow*>(fListView->GetWindow()) : nullptr;
        entity->OpenEditWindow(this, false, parent);
        if (auto* editor = dynamic_cast<TDialogView*>(entity->fEditView)) {
            // Copied before the modal run, because the editor may be gone by the time its answer
            // is compared.
            const uint32_t defaultItem = editor->fDefaultItem;
            accepted = editor->PoseModally() == defaultItem;
        }
        // The editor may have closed its window already.
        if (entity->fEditView)
            if (auto* window = dynamic_cast<TWindow*>(entity->fEditView->GetWindow()))
                window->Close();
    } catch (...) {
        // Matches the Retain made before the editor was opened; the normal path does the same
        // below.
        ReleaseEntity(entity);
        throw;
    }
    ReleaseEntity(entity);
    return accepted;
}

// The entity must be in place before its row is looked up: in a kept list the Insert here sees to
// that, in a database list the record has to be stored already. Insert takes over the use without
// a Retain.
void TEntityList::EntityAdded(TEntity* entity, bool reveal, bool extend) {
    if (fKeepsEntities)
        Insert(entity);
    if (!fListView)
        return;
    const int16_t row = ListRow(IdentityIndexOf(entity));
    fListView->InsertRowsBefore(row, 1);
    fListView->SelectRow(row, extend, true, false);
    fListView->RevealSelection(reveal);
}

void TEntityList::EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) {
    bool added = false;
    if (fKeepsEntities) {
        // Searched by identity, since the change may have altered the sort key and the entity may
        // no longer lie where its key says.
        const int32_t at = TSortedList::IdentityIndexOf(entity);
        if (at == 0)
            added = true;
        else
            AtDelete(at);
        // Taking the entity out and inserting it again moves it to the place of its new key. One
        // that was not listed before is inserted the same way and counts as added.
        Insert(entity);
    } else {
        added = entity->IsNew();
    }
    if (fListView)
        ShowChangedRow(IdentityIndexOf(entity), previousIndex, added, reveal);
}

// Chooses between a new row, a row redrawn in place and a moved row. A previousIndex of 0 means
// the old place is not known and is treated as unmoved. In a move one row is deleted and one
// inserted, so the row count stays the same: from 7 up to 3, row 7 goes, a row opens before 3, and
// row 3 is selected.
void TEntityList::ShowChangedRow(int32_t now, int32_t previousIndex, bool added, bool reveal) {
    const int16_t row = ListRow(now);
    if (added) {
        fListView->InsertRowsBefore(row, 1);
        fListView->SelectRow(row, false, true, false);
    } else if (previousIndex == 0 || previousIndex == now) {
        fListView->InvalidateRow(row);
        fListView->SelectRow(row, false, true, false);
    } else {
        // The selection is cleared first so that it does not refer to the row about to be deleted.
        fListView->SelectNone(true);
        fListView->DeleteRows(ListRow(previousIndex), 1);
        fListView->InsertRowsBefore(now > previousIndex ? ListRow(now - 1) : row, 1);
        fListView->SelectRow(row, false, true, false);
    }
    fListView->RevealSelection(reveal);
}

void TEntityList::EntityRemoved(TEntity* entity, bool) {
    if (fListView) {
        fListView->SelectNone(true);
        // The row is looked up while the entity is still listed, which is why the element itself
        // is deleted last. A result of 0 leaves the grid's rows alone.
        const int32_t row = IdentityIndexOf(entity);
        if (row > 0)
            fListView->DeleteRows(ListRow(row), 1);
    }
    if (fKeepsEntities)
        TSortedList::Delete(entity);
}

// The entity is released after each call, so a procedure that keeps it must retain it. The count
// is taken once at the start; walking backward, removing the current entity does not shift the
// positions still to come. A missing entity ends the walk with a failure, where FindEntity passes
// over it.
void TEntityList::EachEntityByIndex(bool forward, EntityProc proc, void* context, int16_t lockMode) {
    const int32_t count = GetSize();
    for (int32_t n = 1; n <= count; ++n) {
        // Backward over 3 entities, n = 1, 2, 3 gives positions 3, 2, 1.
        const int32_t index = forward ? n : count - n + 1;
        TEntity* entity = GetEntity(index, lockMode);
        if (!entity)
            Failure(kListNoMemory, 0);
        try {
            proc(entity, context);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
        ReleaseEntity(entity);
    }
}

// A hit is returned with the use it was fetched with, so the caller releases it; misses are
// released here. Without a hit the answer is nullptr and index is 0.
TEntity* TEntityList::FindEntity(EntityTest test, void* context, bool forward, int32_t& index) {
    index = 0;
    const int32_t count = GetSize();
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t at = forward ? n : count - n + 1;
        TEntity* entity = GetEntity(at, 0);
        if (!entity)
            continue;
        bool hit = false;
        try {
            hit = test(entity, context);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
        if (hit) {
            index = at;
            return entity;
        }
        ReleaseEntity(entity);
    }
    return nullptr;
}

// The step that the load walks run for each record. It builds an entity from the walk's image,
// passes it to either the test or the procedure, and answers whether to go on. Only a test can ask
// to stop.
bool LoadEntityFromRecord(void* record, int16_t, void* walkContext) {
    auto* walk = static_cast<TLoadWalkContext*>(walkContext);
    TEntity* fresh = EntityForRecord(walk->list, true);
    if (!fresh)
        Failure(kListNoMemory, 0);
    TakeRegisterUse(fresh);
    try {
        fresh->ReadRecord(record);
    } catch (...) {
        fresh->Free();
        throw;
    }
    TEntity* entity = LiveEntityFor(fresh, kStoredEntityTag);
    bool goOn = true;
    try {
        if (walk->test)
            goOn = walk->test(entity, walk->context);
        else
            walk->proc(entity, walk->context);
    } catch (...) {
        // The use is given back on failure even when release is off, so a procedure that throws
        // must not have released or stored the entity.
        entity->Release();
        throw;
    }
    // With release off the use passes to the procedure, which is how Refresh fills a kept list.
    if (walk->release)
        entity->Release();
    return goOn;
}

namespace {

// Walks the records of one file in key order with the load step; a
// failure flushes the list first, so that a kept list being filled ends
// empty as a database list.
template <class Walk>
void RunLoadWalk(TEntityList* list, Walk&& walk) {
    try {
        walk();
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        // The list stays a database list after the failure, as Flush clears fKeepsEntities. The
        // walk's scratch and images have already been destroyed by then.
        list->Flush();
        std::rethrow_exception(caught);
    }
}

} // namespace

namespace {

// Every record of the list's key (by key: over the key's file, with a
// scratch of NewEntity; by index: over the kind's own file, with a scratch
// of CreateEntity), handed to the load step.
void LoadAllRecords(TEntityList* list, bool byIndex, int16_t lockMode, bool release, bool forward,
                    bool nestedSafe, EntityProc proc, void* context) {
    RunLoadWalk(list, [&] {
        // Declared before the image so that it is destroyed after it. It supplies the record
        // buffer and, by index, the file number, but never reaches the caller's procedure.
        ListScratch scratch{EntityForRecord(list, byIndex)};
        if (!scratch.entity)
            Failure(kListNoMemory, 0);
        TakeRegisterUse(scratch.entity);
        ListImage image{scratch.entity->NewRecordBuffer()};
        if (!image.image)
            Failure(kListNoMemory, 0);
        TLoadWalkContext walk{list, release, proc, nullptr, context};
        const int16_t fileNo = byIndex ? scratch.entity->GetFileNo() : list->fKeyFileNo;
        if (forward)
            gCurrentDatabase->EachRecord(fileNo, list->fKeySpec, lockMode, image.image, nestedSafe,
                                         &LoadEntityFromRecord, &walk);
        else
            gCurrentDatabase->EachRecordBackward(fileNo, list->fKeySpec, lockMode, image.image, nestedSafe,
                                                 &LoadEntityFromRecord, &walk);
    });
}

} // namespace

void TEntityList::LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                    EntityProc proc, void* context) {
    LoadAllRecords(this, false, ListLockMode(this, lockMode), release, forward, nestedSafe, proc, context);
}

void TEntityList::LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                      EntityProc proc, void* context) {
    LoadAllRecords(this, true, ListLockMode(this, lockMode), release, forward, nestedSafe, proc, context);
}

// An empty list answers nullptr: a kept list has no element 1, and in a database list the missing
// record is answered that way by GetEntity.
TEntity* TEntityList::FirstEntity(int16_t lockMode) { return GetEntity(1, ListLockMode(this, lockMode)); }

// For an empty list GetSize is 0, and GetEntity answers nullptr for index 0.
TEntity* TEntityList::LastEntity(int16_t lockMode) { return GetEntity(GetSize(), ListLockMode(this, lockMode)); }

// Drops the position found; the entity comes with a use that the caller must release.
TEntity* TEntityList::FindEntityForward(EntityTest test, void* context) {
    int32_t index = 0;
    return FindEntity(test, context, true, index);
}

TEntity* TEntityList::FindEntityBackward(EntityTest test, void* context) {
    int32_t index = 0;
    return FindEntity(test, context, false, index);
}

void TEntityList::SelectEntityInView(TEntity* entity, bool flag1, bool flag2) {
    if (!fListView)
        return;
    // An entity that is not in the list leaves the current selection as it was.
    const int32_t row = IdentityIndexOf(entity);
    if (row > 0) {
        fListView->SelectRow(ListRow(row), flag1, true, false);
        fListView->RevealSelection(flag2);
    }
}

// Rows are added or removed at the end only, and the full redraw then shows each position's
// present entity. With 5 rows and 8 entities 3 rows are appended; with 8 rows and 5 entities the
// last 3 go.
void TEntityList::UpdateViewRowCount() {
    if (!fListView)
        return;
    const int32_t wanted = GetSize();
    if (fListView->fRowCount < wanted)
        fListView->InsertRowsLast(ListRow(wanted - fListView->fRowCount));
    else if (fListView->fRowCount > wanted)
        fListView->DeleteLastRows(ListRow(fListView->fRowCount - wanted));
    fListView->Invalidate();
}

int16_t TEntityList::MapFieldNo(int16_t field) {
    EnsurePrototype();
    return fPrototype->MapFieldNo(field);
}

namespace {

struct ListXMLWalk {
    TXMLWriterElement* parent;
    TXMLWriter* writer;
    int32_t counter;
};

void WriteListEntityToXML(TEntity* entity, void* context) {
    auto* walk = static_cast<ListXMLWalk*>(context);
    std::string plural;
    entity->GetTypePluralName(plural);
    // Reported before writing and counted up after it, so the number is that of the entity being
    // written, starting at 1.
    walk->writer->ReportProgress(plural, walk->counter);
    entity->WriteToXML(walk->parent, nullptr, walk->writer);
    ++walk->counter;
}

} // namespace

void TEntityList::WriteAllToXML(TXMLWriterElement* parent, TXMLWriter* writer) {
    ListXMLWalk walk{parent, writer, 1};
    // Walks backward without locks: of 3 entities the one at position 3 is written first, with
    // progress number 1.
    EachEntityByIndex(false, &WriteListEntityToXML, &walk, 0);
}

void TEntityList::GetTypeText(std::string& text) {
    // Cleared first, so the text is empty when the application is not a TDatabaseApplication.
    text.clear();
    if (auto* application = dynamic_cast<TDatabaseApplication*>(gApplication))
        application->GetKindName(fTypeCode, text);
}

// ---- sub lists

void TSubEntityList::InitSubEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                       bool releaseEntities, bool keepsEntities, int16_t keyFileNo, int16_t fileNo,
                                       const TKeySpec& keySpec) {
    // These must be set before InitEntityList, because a failure in there runs this class's Free,
    // which disposes of both images.
    fKeyRecord = nullptr;
    fWorkRecord = nullptr;
    fStartIndex = -1;
    // Stays outside the try, since InitEntityList frees the list itself on failure and a second
    // Free would work on a list already freed.
    InitEntityList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        NewKeyRecord();
        if (!fKeyRecord)
            Failure(kListNoMemory, 0);
        // Database calls are given this copy, so whatever they write into the image, the key
        // record itself stays intact.
        fWorkRecord = NewImageLike(fKeyRecord);
    } catch (...) {
        Free();
        throw;
    }
}

void TSubEntityList::Free() {
    // With the key record gone, size and index queries fall back to those of TEntityList.
    DisposeImagePair(fKeyRecord, fWorkRecord);
    TEntityList::Free();
}

void TSubEntityList::SetKeyRecord(const void* image) {
    CopyImage(fKeyRecord, image);
    // A start kept after the last draw belongs to the old key: rows read
    // before the next draw would come from the old range's place.
    fStartIndex = -1;
}

void TSubEntityList::GetKeyRecord(void* image) {
    // The length is that of the key record, so the caller's image needs at least that much room.
    if (image && fKeyRecord)
        std::memcpy(image, fKeyRecord, size_t(RecordImageLength(fKeyRecord)));
}

int32_t TSubEntityList::GetSize() {
    if (fKeepsEntities || !fKeyRecord || !gCurrentDatabase)
        return TEntityList::GetSize();
    CopyImage(fWorkRecord, fKeyRecord);
    return gCurrentDatabase->CountMatching(fKeyFileNo, fKeySpec, fWorkRecord);
}

// The ordinal in the whole key order at which the range begins, found by looking up the key record
// itself.
int32_t TSubEntityList::PrefixStart() {
    CopyImage(fWorkRecord, fKeyRecord);
    return gCurrentDatabase->IndexOfRecord(fKeyFileNo, fKeySpec, fWorkRecord, fKeySpec);
}

// Turns an ordinal over the whole key into a position in the range. If the range starts at 41,
// ordinal 43 gives 43 - 41 + 1 = 3; with 5 records in the range, ordinal 46 gives 6 and is
// answered as 0, as is an ordinal before 41.
int32_t TSubEntityList::PositionIndex(TMAObject* element, bool identity) {
    const int32_t ordinal = identity ? TEntityList::IdentityIndexOf(element) : TEntityList::IndexOf(element);
    if (ordinal <= 0)
        return 0;
    // The start kept by AfterLoad saves a lookup for each row; without one it is worked out anew.
    const int32_t start = fStartIndex != -1 ? fStartIndex : PrefixStart();
    const int32_t index = ordinal - start + 1;
    if (start <= 0 || index < 1 || index > GetSize())
        return 0;
    return index;
}

int32_t TSubEntityList::IndexOf(TMAObject* element) {
    if (fKeepsEntities || !fKeyRecord || !gCurrentDatabase)
        return TEntityList::IndexOf(element);
    return PositionIndex(element, false);
}

int32_t TSubEntityList::IdentityIndexOf(TMAObject* element) {
    if (fKeepsEntities || !fKeyRecord || !gCurrentDatabase)
        return TEntityList::IdentityIndexOf(element);
    return PositionIndex(element, true);
}

void TSubEntityList::ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode,
                                  int32_t& position, void* image) {
    position = -1;
    // Fails with the missing-record code, so ReadEntityAt and GetEntity answer nullptr for an
    // index below 1.
    if (index <= 0)
        Failure(kStoreKeyNotFound, DatabaseErrorMessage);
    // Counted from the key record's own range: counting from the file's
    // first key made walking every owner's rows grow with the square of
    // the file.
    CopyImage(fWorkRecord, fKeyRecord);
    gCurrentDatabase->ReadRecordInRange(index, fileNo, keySpec, ListLockMode(this, lockMode), position, image,
                                        fWorkRecord);
}

// Remembers where the range starts for the index lookups that follow. A kept list needs no start,
// as its positions come from its own elements.
void TSubEntityList::AfterLoad() {
    if (!fKeepsEntities && fKeyRecord && gCurrentDatabase)
        fStartIndex = PrefixStart();
}

// Records may have come or gone ahead of the range, so the start is not carried from one load into
// the next.
void TSubEntityList::BeforeLoad() { fStartIndex = -1; }

void TSubEntityList::WalkPrefix(int16_t fileNo, bool byIndex, int16_t lockMode, bool release, bool forward,
                                bool nestedSafe, EntityProc proc, void* context) {
    lockMode = ListLockMode(this, lockMode);
    RunLoadWalk(this, [&] {
        ListScratch scratch{EntityForRecord(this, byIndex)};
        if (!scratch.entity)
            Failure(kListNoMemory, 0);
        TakeRegisterUse(scratch.entity);
        // By index the caller's file number is replaced by that of the entity kind, which is why
        // LoadEntitiesByIndex can pass 0.
        if (byIndex)
            fileNo = scratch.entity->GetFileNo();
        // The walk gets an image of its own, filled with the key as the starting point. The shared
        // work record would not do, since a procedure that asks for the list's size overwrites it.
        ListImage image{NewImageLike(fKeyRecord)};
        CopyImage(image.image, fKeyRecord);
        TLoadWalkContext walk{this, release, proc, nullptr, context};
        if (forward)
            gCurrentDatabase->SearchGreaterEqual(fileNo, fKeySpec, lockMode, image.image, nestedSafe,
                                                 &LoadEntityFromRecord, &walk);
        else
            gCurrentDatabase->SearchLessEqual(fileNo, fKeySpec, lockMode, image.image, nestedSafe,
                                              &LoadEntityFromRecord, &walk);
    });
}

void TSubEntityList::LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                       EntityProc proc, void* context) {
    WalkPrefix(fKeyFileNo, false, lockMode, release, forward, nestedSafe, proc, context);
}

void TSubEntityList::LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                         EntityProc proc, void* context) {
    WalkPrefix(0, true, lockMode, release, forward, nestedSafe, proc, context);
}

// ---- owned lists

void TOwnedEntityList::InitOwnedEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                           bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                           int16_t fileNo, const TKeySpec& keySpec, TEntity* owner) {
    // Set before the rest of the setup, so that a NewKeyRecord called from there can already read
    // the owner.
    fOwner = owner;
    InitSubEntityList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
}

void TOwnedEntityList::Free() {
    // The owner is not retained by this list, so the pointer is dropped without a Release.
    fOwner = nullptr;
    TSubEntityList::Free();
}

// With retain the caller gets a use of its own to give back; without it the pointer is only
// borrowed. No owner answers nullptr either way.
TEntity* TOwnedEntityList::GetOwner(bool retain) {
    if (retain && fOwner)
        fOwner->Retain();
    return fOwner;
}

void TOwnedEntityList::SetOwner(TEntity* owner) { fOwner = owner; }

void TOwnedEntityList::DetachOwner() { SetOwner(nullptr); }

// ---- range lists

void TSubRangeEntityList::InitSubRangeEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                                 bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                                 int16_t fileNo, const TKeySpec& keySpec) {
    // Cleared ahead of InitSubEntityList, whose failure path runs this class's Free and would
    // dispose of whatever stood here.
    fHighKeyRecord = nullptr;
    fHighWorkRecord = nullptr;
    InitSubEntityList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        NewHighKeyRecord();
        // Both high images take their length from the low key record, so the copies between them
        // are of equal size.
        fHighWorkRecord = NewImageLike(fKeyRecord);
    } catch (...) {
        Free();
        throw;
    }
}

void TSubRangeEntityList::Free() {
    DisposeImagePair(fHighKeyRecord, fHighWorkRecord);
    TSubEntityList::Free();
}

// Zero-filled, so the upper bound has to be set through SetHighKeyRecord before the range is used.
void TSubRangeEntityList::NewHighKeyRecord() { fHighKeyRecord = NewImageLike(fKeyRecord); }

// The kept start index stays valid, because it depends on the low key alone.
void TSubRangeEntityList::SetHighKeyRecord(const void* image) { CopyImage(fHighKeyRecord, image); }

void TSubRangeEntityList::GetHighKeyRecord(void* image) {
    if (image && fHighKeyRecord)
        std::memcpy(image, fHighKeyRecord, size_t(RecordImageLength(fHighKeyRecord)));
}

// PositionIndex checks against this count, so an entity above the high key gets position 0
// although its ordinal lies after the start.
int32_t TSubRangeEntityList::GetSize() {
    if (fKeepsEntities || !fKeyRecord || !fHighKeyRecord || !gCurrentDatabase)
        return TEntityList::GetSize();
    CopyImage(fWorkRecord, fKeyRecord);
    CopyImage(fHighWorkRecord, fHighKeyRecord);
    return gCurrentDatabase->CountBetween(fKeyFileNo, fKeySpec, fWorkRecord, fHighWorkRecord);
}

// Works on private copies of both bounds, because a step may call GetSize, which overwrites the
// shared work records in the middle of the walk. The low bound is passed first in both directions.
void TSubRangeEntityList::WalkRange(int16_t fileNo, int16_t lockMode, bool forward, bool nestedSafe,
                                    RecordProc step, void* walkContext) {
    ListImage low{NewImageLike(fKeyRecord)};
    ListImage high{NewImageLike(fKeyRecord)};
    CopyImage(low.image, fKeyRecord);
    CopyImage(high.image, fHighKeyRecord);
    if (forward)
        gCurrentDatabase->EachInRange(low.image, high.image, fileNo, fKeySpec, lockMode, nestedSafe, step,
                                      walkContext);
    else
        gCurrentDatabase->EachInRangeBackward(low.image, high.image, fileNo, fKeySpec, lockMode, nestedSafe, step,
                                              walkContext);
}

// Hands raw records to the step without making entities of them. A failure leaves the list as it
// is; LoadEntitiesByIndex adds the flush around this call.
void TSubRangeEntityList::EachInRange(int16_t lockMode, bool forward, bool nestedSafe, RecordProc step,
                                      void* walkContext) {
    ListScratch scratch{EntityForRecord(this, true)};
    if (!scratch.entity)
        Failure(kListNoMemory, 0);
    // The scratch entity is made only to learn the file number of the kind.
    TakeRegisterUse(scratch.entity);
    WalkRange(scratch.entity->GetFileNo(), ListLockMode(this, lockMode), forward, nestedSafe, step, walkContext);
}

void TSubRangeEntityList::LoadEntitiesByKey(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                            EntityProc proc, void* context) {
    RunLoadWalk(this, [&] {
        TLoadWalkContext walk{this, release, proc, nullptr, context};
        // The key file is already known, so this path needs no scratch entity.
        WalkRange(fKeyFileNo, ListLockMode(this, lockMode), forward, nestedSafe, &LoadEntityFromRecord, &walk);
    });
}

void TSubRangeEntityList::LoadEntitiesByIndex(int16_t lockMode, bool release, bool forward, bool nestedSafe,
                                              EntityProc proc, void* context) {
    RunLoadWalk(this, [&] {
        TLoadWalkContext walk{this, release, proc, nullptr, context};
        // The lock mode goes on as given, since EachInRange applies the read-only rule itself.
        EachInRange(lockMode, forward, nestedSafe, &LoadEntityFromRecord, &walk);
    });
}

// ---- reference arrays

void TReferenceArray::InitReferenceArray() { InitDynamicArray(0, 4); }

void TReferenceArray::GetAt(int32_t index, int32_t& id) { GetElementsAt(index, &id, 1); }

int32_t TReferenceArray::IDAt(int32_t index) {
    int32_t id = 0;
    GetAt(index, id);
    return id;
}

// Id 0 stands for no reference and is answered with 0 before the search; 0 also means that the id
// was not found.
int32_t TReferenceArray::IndexOfID(int32_t id) {
    if (id == 0)
        return 0;
    const int32_t count = GetSize();
    for (int32_t i = 1; i <= count; ++i)
        if (IDAt(i) == id)
            return i;
    return 0;
}

void TReferenceArray::InsertAt(int32_t index, int32_t id) { InsertElementsBefore(index, &id, 1); }

// Inserting before the position after the last one appends: with 3 ids that is position 4, in an
// empty array position 1.
void TReferenceArray::Append(int32_t id) { InsertAt(GetSize() + 1, id); }

// The count is read once, so the test must not change the array's size. For the ids 7, 9, 7 and a
// test for 7, forward answers 1 and backward 3.
int32_t TReferenceArray::FirstThat(IDTest test, void* context, bool forward) {
    const int32_t count = GetSize();
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t index = forward ? n : count - n + 1;
        if (test(IDAt(index), index, context))
            return index;
    }
    return 0;
}

void TReferenceArray::Each(IDProc proc, void* context) {
    const int32_t count = GetSize();
    for (int32_t i = 1; i <= count; ++i)
        proc(IDAt(i), context);
}

// Answers the position of the id. With 5 and 8 stored, adding 8 without duplicates answers 2 and
// stores nothing; with duplicates it is appended and the answer is 3.
int32_t TReferenceArray::AddID(int32_t id, bool duplicates) {
    if (!duplicates) {
        if (const int32_t at = IndexOfID(id); at != 0)
            return at;
    }
    Append(id);
    return GetSize();
}

void TReferenceArray::Swap(int32_t i, int32_t j) {
    // Both ids are read before either place is written, as the first write would otherwise destroy
    // the value needed for the second.
    const int32_t a = IDAt(i);
    const int32_t b = IDAt(j);
    ReplaceElementsAt(i, &b, 1);
    ReplaceElementsAt(j, &a, 1);
}
