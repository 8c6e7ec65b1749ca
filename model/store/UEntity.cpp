#include "UEntity.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "UButtonTypingDialog.h"
#include "UColumnChangeDialog.h"
#include "UCTreeDatabase.h"
#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UImportCommand.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "UMCTextListView.h"
#include "UOwnerLists.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "cf/MacRomanCase.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TEntity, TMAObject)
MA_DEFINE_CLASS(TAutoIdent, TEntity)
MA_DEFINE_CLASS(TEverIdentEntity, TAutoIdent)
MA_DEFINE_CLASS(TOwningEntity, TEntity)
MA_DEFINE_CLASS(TOwningAutoIdent, TOwningEntity)
MA_DEFINE_CLASS(TOwningEverIdentEntity, TOwningAutoIdent)
MA_DEFINE_CLASS(TEntityRegisterPart, TSortedList)
MA_DEFINE_CLASS(TNewRecordList, TEntityRegisterPart)
MA_DEFINE_CLASS(TUsedEntityList, TEntityRegisterPart)
MA_DEFINE_CLASS(TEntityMessenger, TEvtHandler)

TUsedEntityList* gUsedEntities = nullptr;
TEntityMessenger* gEntityMessenger = nullptr;
int16_t gRecordLockMode = 0;
uint32_t gCloseSaveOption = kCloseSaveAsk;
TMAObject* gEntityViewShared = nullptr;
TMAObject* gEntityCommandShared = nullptr;

namespace {

constexpr int32_t kEntityNoMemory = -108;

// ---- record images

struct RecordImageHeader {
    int32_t length;
    int32_t reserved;
};

// Releases a record image at the end of one operation, also on failure.
class ImageHolder {
public:
    ImageHolder(TEntity& entity, void* image) : fEntity(entity), fImage(image) {}
    ~ImageHolder() {
        if (fImage)
            fEntity.DisposeRecordBuffer(fImage);
    }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    void* Get() const { return fImage; }

private:
    TEntity& fEntity;
    void* fImage;
};

TCTreeDatabase& DatabaseOrFail() {
    FailNil(gCurrentDatabase);
    return *gCurrentDatabase;
}

// ---- the register's orders: (type code, id) for stored entities and
// (type code, tag) for new ones, both compared as signed numbers; objects
// of one key (lists of records without a data file may hold two such) in
// the order they arrived.

int16_t CompareEntityKeys(int32_t typeA, int32_t secondA, int32_t typeB, int32_t secondB) {
    if (typeA != typeB)
        return typeA < typeB ? -1 : 1;
    if (secondA != secondB)
        return secondA < secondB ? -1 : 1;
    return 0;
}

void FreeMessengerOnce(std::vector<TMAObject*>& freed, TMAObject* receiver) {
    if (std::find(freed.begin(), freed.end(), receiver) != freed.end())
        return;
    freed.push_back(receiver);
    receiver->Free();
}

} // namespace

// ---- record images and store scopes

void* NewRecordImage(int32_t length) {
    if (length < 0)
        return nullptr;
    auto* block = new (std::nothrow) uint8_t[sizeof(RecordImageHeader) + static_cast<size_t>(length)]();
    if (!block)
        return nullptr;
    RecordImageHeader header{length, 0};
    std::memcpy(block, &header, sizeof header);
    return block + sizeof(RecordImageHeader);
}

void DisposeRecordImage(void* image) {
    if (image)
        delete[] (static_cast<uint8_t*>(image) - sizeof(RecordImageHeader));
}

int32_t RecordImageLength(const void* image) {
    if (!image)
        return 0;
    RecordImageHeader header{};
    std::memcpy(&header, static_cast<const uint8_t*>(image) - sizeof(RecordImageHeader), sizeof header);
    return header.length;
}

namespace {

int32_t gStoreScopeDepth = 0;
std::vector<TEntity*> gKeptForScope;
std::unordered_set<const TEntity*> gKeptForScopeIndex;

void ReleaseKeptForScope() {
    std::vector<TEntity*> kept;
    kept.swap(gKeptForScope);
    gKeptForScopeIndex.clear();
    for (TEntity* entity : kept) {
        try {
            ReleaseEntity(entity);
        } catch (...) {
            (void)CaughtFailure(std::current_exception());
        }
    }
}

// A deleted entity is given back to its other holders; when the kept use
// is its last (it is being deleted by one of its own calls), it stays kept
// to the end of the scope rather than being freed under that call.
void ForgetKeptForScope(TEntity* entity) {
    if (gKeptForScopeIndex.count(entity) == 0 || !gUsedEntities)
        return;
    if (gUsedEntities->RemoveUse(entity)) {
        gUsedEntities->Insert(entity);
        return;
    }
    gKeptForScope.erase(std::find(gKeptForScope.begin(), gKeptForScope.end(), entity));
    gKeptForScopeIndex.erase(entity);
}

} // namespace

TEntityStoreScope::TEntityStoreScope() {
    if (TKeyedStore* store = TKeyedStore::Current(); store && store->IsStarted())
        fTransaction = std::make_unique<TStoreTransaction>(*store);
    ++gStoreScopeDepth;
}

// The kept entities go before the store takes the writes back: what a
// rolled-back scope left in them is read anew by whoever asks next.
TEntityStoreScope::~TEntityStoreScope() {
    --gStoreScopeDepth;
    if (!fCommitted || gStoreScopeDepth == 0)
        ReleaseKeptForScope();
}

void TEntityStoreScope::Commit() {
    if (fTransaction)
        FailStoreError(fTransaction->Commit());
    fCommitted = true;
}

// Without a register a use cannot be kept: the entity's release frees it.
void KeepForStoreScope(TEntity* entity) {
    if (!entity || gStoreScopeDepth == 0 || !gUsedEntities || !gKeptForScopeIndex.insert(entity).second)
        return;
    entity->Retain();
    gKeptForScope.push_back(entity);
}

// ---- owner lists

namespace {

using ListedEntities = std::unordered_map<TEntityList*, std::unordered_set<TEntity*>>;

// Kept past the end of static destruction: entities freed late still
// leave their list here.
ListedEntities& Listed() {
    static auto* listed = new ListedEntities();
    return *listed;
}

void Unlist(TEntity* entity, TEntityList* list) {
    ListedEntities& listed = Listed();
    const auto found = listed.find(list);
    if (found == listed.end())
        return;
    found->second.erase(entity);
    if (found->second.empty())
        listed.erase(found);
}

} // namespace

void SetOwnerListOf(TEntity* entity, TEntityList* list) {
    TEntityList* previous = entity->fOwnerList;
    if (previous == list)
        return;
    if (previous)
        Unlist(entity, previous);
    entity->fOwnerList = list;
    if (list)
        Listed()[list].insert(entity);
}

void NoteCopiedOwnerList(TEntity* copy) {
    if (copy->fOwnerList)
        Listed()[copy->fOwnerList].insert(copy);
}

void LetGoOfListedEntities(TEntityList* list) {
    ListedEntities& listed = Listed();
    const auto found = listed.find(list);
    if (found == listed.end())
        return;
    // Taken out first: letting go changes the table.
    std::vector<TEntity*> entities(found->second.begin(), found->second.end());
    listed.erase(found);
    for (TEntity* entity : entities)
        if (entity->fOwnerList == list)
            entity->SetOwnerList(nullptr);
}

// ---- the entity: life and register

TMAObject* TEntity::Clone() {
    auto* copy = static_cast<TEntity*>(ShallowClone());
    FailNil(copy);
    // The copy shares neither the window nor the record handle of the
    // original: freeing it would close the one and release the other.
    copy->fEditView = nullptr;
    copy->fRecordHandle = -1;
    NoteCopiedOwnerList(copy);
    copy->Retain();
    return copy;
}

void TEntity::Free() {
    if (TView* view = fEditView) {
        auto* entityView = dynamic_cast<TEntityView*>(view);
        if (entityView) {
            entityView->SetEntity(nullptr);
            entityView->CancelEdit();
        }
        if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
            window->Close();
        fEditView = nullptr;
    }
    SetRecordHandle(-1);
    SetOwnerList(nullptr);
    TMAObject::Free();
}

void TEntity::IEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList, int16_t newTag, bool, bool retain) {
    fReadOnly = false;
    fTypeCode = typeCode;
    fID = id;
    fEditView = nullptr;
    fRecordHandle = -1;
    SetOwnerListOf(this, ownerList);
    fNewTag = newTag;
    Initialize();
    SetReadOnly(false);
    if (retain)
        Retain();
}

void TEntity::Release() {
    if (!gUsedEntities || gUsedEntities->RemoveUse(this))
        Free();
}

void TEntity::Retain() {
    if (gUsedEntities)
        gUsedEntities->Insert(this);
}

int32_t TEntity::GetID() { return fID; }

void TEntity::SetID(int32_t id) {
    // The uses are taken out under the key they were entered with, so that
    // they are found among its run and not by a look at every element.
    if (!gUsedEntities) {
        fID = id;
        return;
    }
    int32_t uses = 0;
    gUsedEntities->RemoveAllUses(this, uses);
    fID = id;
    gUsedEntities->AddUses(this, uses);
}

uint32_t TEntity::GetTypeCode() { return fTypeCode; }

void TEntity::SetTypeCode(uint32_t typeCode) {
    // As SetID.
    if (!gUsedEntities) {
        fTypeCode = typeCode;
        return;
    }
    int32_t uses = 0;
    gUsedEntities->RemoveAllUses(this, uses);
    fTypeCode = typeCode;
    gUsedEntities->AddUses(this, uses);
}

bool TEntity::IsReadOnly() { return fReadOnly; }

void TEntity::SetReadOnly(bool readOnly) {
    if (readOnly)
        fReadOnly = true;
    else if (fOwnerList)
        fReadOnly = fOwnerList->IsReadOnly();
    else if (gCurrentDatabase)
        fReadOnly = gCurrentDatabase->IsReadOnly();
    else
        fReadOnly = false;
}

bool TEntity::IsNew() { return fNewTag != kStoredEntityTag; }

void TEntity::SetNewTag(int16_t tag) {
    // New entities are kept in tag order too, so a new tag moves the uses
    // like a change between new and stored does; the count stays.
    if (tag == fNewTag || !gUsedEntities) {
        fNewTag = tag;
        return;
    }
    int32_t uses = 0;
    gUsedEntities->RemoveAllUses(this, uses);
    fNewTag = tag;
    gUsedEntities->AddUses(this, uses);
}

void TEntity::PrepareNew() { SetNewTag(gUsedEntities ? gUsedEntities->NextNewTag(fTypeCode) : int16_t{0}); }

void* TEntity::NewRecordBuffer() { return nullptr; }

void TEntity::DisposeRecordBuffer(void* buffer) {
    if (!buffer)
        Failure(kEntityNoMemory, 0);
    DisposeRecordImage(buffer);
}

int16_t TEntity::GetAddFileNo() { return GetFileNo(); }
int16_t TEntity::GetFileNo() { return 0; }

void TEntity::GetIDKeySpec(TKeySpec& key) {
    key.indexOffset = 0;
    key.prefixLength = 1;
    key.exact = true;
}

void TEntity::SetRecordHandle(int32_t handle) {
    if (handle == fRecordHandle)
        return;
    if (fRecordHandle != -1 && gCurrentDatabase)
        gCurrentDatabase->ReleaseRecordHandle(reinterpret_cast<void*>(static_cast<intptr_t>(fRecordHandle)));
    fRecordHandle = handle;
}

void TEntity::UnlockRecord() {
    if (gRecordLockMode == 0 || (IsNew() && !DefersInsert()))
        SetRecordHandle(-1);
    else
        RenewRecordHandle(gRecordLockMode);
}

// ---- the entity: records

void TEntity::Insert(int16_t lockMode) {
    (void)lockMode;
    if (IsReadOnly())
        return;
    {
        ImageHolder image(*this, NewRecordBuffer());
        WriteRecord(image.Get());
        int32_t position = -1;
        DatabaseOrFail().AddRecord(GetAddFileNo(), position, image.Get());
        SetRecordHandle(position);
    }
    SetNewTag(kStoredEntityTag);
    if (fOwnerList && !fOwnerList->KeepsEntities())
        AddToOwnerList();
    else
        UpdateInOwnerList(0);
    if (gEntityMessenger)
        gEntityMessenger->Broadcast(this, kEntityInserted);
}

bool TEntity::DefersInsert() { return false; }

void TEntity::InsertNew(int16_t lockMode) {
    if (IsReadOnly())
        return;
    PrepareNew();
    Insert(lockMode);
}

namespace {

// Reads the entity's record by its id key into the image (filled from the
// entity first, so that it carries the id) and takes the record handle.
void ReadByID(TEntity& entity, int16_t lockMode, void* image) {
    if (entity.IsReadOnly())
        lockMode = 0;
    entity.FillRecord(image);
    TKeySpec key{};
    entity.GetIDKeySpec(key);
    int32_t position = -1;
    DatabaseOrFail().ReadRecord(entity.GetFileNo(), key, lockMode, position, image);
    entity.SetRecordHandle(position);
}

} // namespace

void TEntity::Read(int16_t lockMode) {
    ImageHolder image(*this, NewRecordBuffer());
    ReadByID(*this, lockMode, image.Get());
    ReadRecord(image.Get());
    AfterRead();
}

void TEntity::RenewRecordHandle(int16_t lockMode) {
    ImageHolder image(*this, NewRecordBuffer());
    ReadByID(*this, lockMode, image.Get());
}

void TEntity::Update(void* oldImage, int32_t previousIndex) {
    if (IsReadOnly())
        return;
    {
        ImageHolder newImage(*this, NewRecordBuffer());
        WriteRecord(newImage.Get());
        void* givenOld = oldImage;
        ImageHolder ownOld(*this, givenOld ? nullptr : NewRecordBuffer());
        void* old = givenOld ? givenOld : ownOld.Get();
        if (!givenOld && old && newImage.Get())
            std::memcpy(old, newImage.Get(),
                        static_cast<size_t>(std::min(RecordImageLength(old), RecordImageLength(newImage.Get()))));
        TKeySpec key{};
        GetIDKeySpec(key);
        DatabaseOrFail().RewriteRecord(GetFileNo(), key, old, newImage.Get());
    }
    UpdateInOwnerList(previousIndex);
    if (gEntityMessenger)
        gEntityMessenger->Broadcast(this, kEntityUpdated);
}

void TEntity::Save(void* oldImage, int32_t previousIndex) {
    if (IsReadOnly())
        return;
    if (IsNew() && !DefersInsert())
        Insert(1);
    else
        Update(oldImage, previousIndex);
}

void TEntity::Delete() {
    if (IsReadOnly())
        return;
    TEntityStoreScope scope;
    DeleteWithinScope();
    scope.Commit();
}

// A deletion that fails, in the store or in its broadcast, is taken back
// as a whole by the scope the caller opened: the record (and whatever the
// caller deleted with it) stays stored, and the entity goes back into its
// owner list.
void TEntity::DeleteWithinScope() {
    const bool neverListed = IsNew() && !DefersInsert() && fOwnerList && !fOwnerList->KeepsEntities();
    if (!neverListed)
        RemoveFromOwnerList();
    try {
        if (!IsNew() || DefersInsert()) {
            ImageHolder image(*this, NewRecordBuffer());
            WriteRecord(image.Get());
            TKeySpec key{};
            GetIDKeySpec(key);
            TCTreeDatabase& database = DatabaseOrFail();
            database.DeleteRecord(GetFileNo(), key, image.Get());
            database.RecordDeleted();
            SetRecordHandle(-1);
            ForgetKeptForScope(this);
        }
        if (gEntityMessenger)
            gEntityMessenger->Broadcast(this, kEntityDeleted);
    } catch (...) {
        if (!neverListed)
            AddToOwnerList();
        throw;
    }
}

void TEntity::AfterRead() {}
void TEntity::AfterLoadPrototype() {}
void TEntity::ReadRecord(const void*) {}
void TEntity::WriteRecord(void*) {}
void TEntity::FillRecord(void* image) { WriteRecord(image); }
void TEntity::BeforeReadRecord(void*) {}
void TEntity::PrepareCopy(TEntity*) {}

void TEntity::CopyFrom(TEntity* other) {
    SetNewTag(other->fNewTag);
    SetID(other->GetID());
}

// ---- the entity: owner list

void TEntity::AddToOwnerList() {
    if (fOwnerList)
        fOwnerList->EntityAdded(this, true, false);
}

void TEntity::UpdateInOwnerList(int32_t previousIndex) {
    if (fOwnerList)
        fOwnerList->EntityChanged(this, previousIndex, true);
}

void TEntity::RemoveFromOwnerList() {
    if (fOwnerList)
        fOwnerList->EntityRemoved(this, true);
}

TEntity* TEntity::GetListOwner(bool retain) {
    if (auto* owned = dynamic_cast<TOwnedEntityList*>(fOwnerList))
        return owned->GetOwner(retain);
    return nullptr;
}

void TEntity::SetOwnerList(TEntityList* list) { SetOwnerListOf(this, list); }

int32_t TEntity::IsInOwnerList() {
    if (!fOwnerList)
        return 0;
    if (IsNew() && !DefersInsert() && !fOwnerList->KeepsEntities())
        return 0;
    return fOwnerList->IdentityIndexOf(this);
}

void TEntity::SelectInOwnerList(bool flag1, bool flag2) {
    if (fOwnerList)
        fOwnerList->SelectEntityInView(this, flag1, flag2);
}

// ---- the entity: texts and small hooks

void TEntity::GetColumnText(int16_t, int16_t, std::string& text) { text.clear(); }
void TEntity::GetColumnTitle(int16_t, std::string& text) { text.clear(); }
void TEntity::GetDisplayName(std::string& text) { text.clear(); }
int16_t TEntity::GetColumnCount() { return 0; }
int16_t TEntity::GetStrListID() { return -1; }
int16_t TEntity::GetListViewID() { return -1; }
int16_t TEntity::GetEditViewID() { return -1; }
void TEntity::WriteToView() {}
void TEntity::ReadFromView() {}
bool TEntity::IsModified() { return !IsReadOnly() && IsNew(); }
bool TEntity::ImportFieldText(int16_t, std::string_view, void*) { return false; }
int16_t TEntity::GetDefaultSortField(int16_t) { return -1; }

void TEntity::CheckViewInput(int32_t& message, bool& error) {
    message = 0;
    error = false;
}

void TEntity::CheckViewInputRemarks(std::string& remarks, bool& error) {
    int32_t message = 0;
    CheckViewInput(message, error);
    remarks = message != 0 ? res::GetIndString(static_cast<int16_t>(message >> 16),
                                               static_cast<int16_t>(message & 0xFFFF))
                           : std::string();
}

void TEntity::Validate(mm::Handle&, bool& ok) { ok = true; }

int16_t TEntity::MapFieldNo(int16_t field) { return field; }

void TEntity::GetTypeName(std::string& text) {
    text = gTypeNames ? gTypeNames->LookupString(fTypeCode) : std::string();
}

void TEntity::GetTypePluralName(std::string& text) {
    text = gTypePluralNames ? gTypePluralNames->LookupString(fTypeCode) : std::string();
}

// ---- the entity: edit views

bool TEntity::HasEditView() { return fEditView != nullptr; }

void TEntity::SetEditView(TView* view, bool fill) {
    if (fEditView && view && gCurrentDatabase && gCurrentDatabase->IsOpen())
        gCurrentDatabase->RegisterWindow(view);
    fEditView = view;
    if (!view)
        return;
    auto* entityView = dynamic_cast<TEntityView*>(view);
    if (entityView)
        entityView->SetEntity(this);
    if (fill)
        WriteToView();
    if (entityView)
        entityView->SetLocked(IsReadOnly());
}

int16_t TEntity::GetEditMode(TWindow* parent, bool flag) { return parent && flag ? 2 : 1; }

void TEntity::EditWindowOpened(bool) {}

void TEntity::ClearEditView() { fEditView = nullptr; }

namespace {

// With an editor open already: the caller's use goes back (the open window
// holds one of its own) and the editor's window comes to the front.
bool ShowOpenEditor(TEntity& entity) {
    if (!entity.fEditView)
        return false;
    if (gUsedEntities)
        gUsedEntities->RemoveUse(&entity);
    if (auto* window = dynamic_cast<TWindow*>(entity.fEditView->GetWindow()))
        window->Select(true);
    return true;
}

} // namespace

void TEntity::OpenEditWindow(TEntityList* ownerList, bool alternate, TWindow* parent) {
    if (ShowOpenEditor(*this))
        return;
    SetOwnerList(ownerList);
    TWindow* window = NewWindowFromViewResource(alternate ? GetEditViewID() : GetStrListID(), nullptr);
    if (!window)
        Failure(kEntityNoMemory, 0);
    TEntityView* entityView = nullptr;
    try {
        window->SetParentWindow(parent, GetEditMode(parent, alternate));
        TView* view = window->FindSubView(kEditViewIdentifier);
        if (!view)
            Failure(kEntityNoMemory, 0);
        fEditView = view;
        entityView = dynamic_cast<TEntityView*>(view);
        if (entityView)
            entityView->SetEntity(this);
        WriteToView();
        std::string title;
        GetDisplayName(title);
        window->SetTitle(title);
        if (entityView)
            entityView->SetLocked(IsReadOnly());
    } catch (...) {
        // The view lets go of the entity before the window frees it, so
        // that the caller keeps its use.
        if (entityView)
            entityView->SetEntity(nullptr);
        fEditView = nullptr;
        window->Free();
        throw;
    }
    if (gCurrentDatabase)
        gCurrentDatabase->RegisterWindow(fEditView);
    EditWindowOpened(alternate);
    window->Open();
}

void TEntity::EditInParentView(TEntityList* ownerList, TView* parent, uint32_t focusIdentifier) {
    if (ShowOpenEditor(*this))
        return;
    SetOwnerList(ownerList);
    FailNil(parent);
    TView* created = parent->CreateViewsFromResource(nullptr, nullptr, GetListViewID(), VPoint{});
    if (!created)
        Failure(kEntityNoMemory, 0);
    TEntityView* entityView = nullptr;
    bool added = false;
    try {
        TView* view = created->FindSubView(kEditViewIdentifier);
        if (!view)
            Failure(kEntityNoMemory, 0);
        fEditView = view;
        parent->AddSubView(created);
        added = true;
        created->AdjustSize();
        entityView = dynamic_cast<TEntityView*>(view);
        if (entityView)
            entityView->SetEntity(this);
        WriteToView();
        if (entityView)
            entityView->SetLocked(IsReadOnly());
    } catch (...) {
        if (entityView)
            entityView->SetEntity(nullptr);
        if (added)
            parent->RemoveSubView(created);
        created->Free();
        fEditView = nullptr;
        throw;
    }
    if (gCurrentDatabase)
        gCurrentDatabase->RegisterWindow(fEditView);
    created->Opening();
    created->ActivateTree(true);
    if (focusIdentifier != kNoFocusIdentifier)
        if (TView* focus = parent->FindSubView(focusIdentifier))
            focus->BecomeTarget();
}

void TEntity::CloseEditView(bool store) {
    if (!fEditView)
        return;
    TView* view = fEditView;
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    auto* entityView = dynamic_cast<TEntityView*>(view);
    if (store) {
        if (window)
            window->Select(true);
        if (entityView)
            entityView->Dismiss(entityView->fDefaultItem);
    } else if (entityView) {
        entityView->CancelEdit();
    }
    if (window)
        window->Close();
}

// ---- the entity: XML

void TEntity::MakeXMLTagName(std::string_view text, std::string& tag) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (static_cast<uint8_t>(c)) {
        case ' ':
        case '-':
        case '/':
            out += '_';
            break;
        case '(':
        case ')':
        case '.':
        case '?':
            break;
        case 0x8A:
            out += "ae";
            break;
        case 0x9A:
            out += "oe";
            break;
        case 0x9F:
            out += "ue";
            break;
        case 0x80:
            out += "AE";
            break;
        case 0x85:
            out += "OE";
            break;
        case 0x86:
            out += "UE";
            break;
        case 0xA7:
            out += "ss";
            break;
        default:
            out += c;
        }
    }
    if (!out.empty() && out[0] >= '0' && out[0] <= '9')
        out.insert(out.begin(), '_');
    if (out.size() > 255)
        out.resize(255);
    tag = cf::LowerCaseMacRoman(out);
}

int16_t TEntity::GetXMLFieldCount() { return GetColumnCount(); }

void TEntity::GetXMLFieldName(int16_t field, std::string& text) {
    std::string title;
    GetColumnTitle(field, title);
    MakeXMLTagName(title, text);
}

void TEntity::GetXMLFieldText(int16_t field, std::string& text) { GetColumnText(field, 4, text); }

bool TEntity::IsXMLBinaryField(int16_t) { return false; }

void TEntity::WriteXMLField(int16_t field, TXMLWriterElement* element, void*, TXMLWriter* writer) {
    std::string text;
    GetXMLFieldText(field, text);
    writer->WriteText(element, text);
}

void TEntity::WriteXMLElement(int16_t field, TXMLWriterElement* parent, void* context, TXMLWriter* writer) {
    std::string tag;
    GetXMLFieldName(field, tag);
    if (!tag.empty()) {
        TXMLWriterElement* element = writer->StartElement(parent, tag, true);
        if (!element)
            Failure(kEntityNoMemory, 0);
        // A binary field is written encrypted, inside an encrypted section
        // of its element: the reader knows encrypted data only by the
        // section around it.
        if (IsXMLBinaryField(field) && !writer->IsEncrypted(element)) {
            TXMLWriterElement* section = writer->StartEncryptedSection(element, false);
            if (!section)
                Failure(kEntityNoMemory, 0);
            WriteXMLField(field, section, context, writer);
            return;
        }
        WriteXMLField(field, element, context, writer);
        return;
    }
    std::string text;
    GetXMLFieldText(field, text);
    writer->WriteComment(parent, "fieldIndex " + std::to_string(field) + ": <>" + text + "</>");
}

int16_t TEntity::GetXMLNameListID() { return -1; }

mm::Handle TEntity::GetXMLFieldMap() {
    const int16_t id = GetXMLNameListID();
    if (id == -1)
        return nullptr;
    FailNil(gKeyHandlePairs);
    if (mm::Handle cached = gKeyHandlePairs->LookupHandle(fTypeCode))
        return cached;
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), id);
    if (!map) {
        const int32_t error = res::ResError();
        Failure(error != 0 ? error : res::resNotFound, 0);
    }
    res::DetachResource(map);
    try {
        gKeyHandlePairs->AddHandle(fTypeCode, map);
    } catch (...) {
        mm::DisposeHandle(map);
        throw;
    }
    return map;
}

namespace {

// The field numbers of a map (host order once loaded), or 1 to count.
std::vector<int16_t> FieldNumbersOf(mm::Handle fieldMap, int16_t count) {
    std::vector<int16_t> fields;
    if (fieldMap) {
        const int32_t entries = mm::GetHandleSize(fieldMap) / 2;
        fields.resize(static_cast<size_t>(entries));
        if (entries > 0)
            std::memcpy(fields.data(), *fieldMap, static_cast<size_t>(entries) * 2);
    } else {
        for (int16_t field = 1; field <= count; ++field)
            fields.push_back(field);
    }
    return fields;
}

} // namespace

void TEntity::WriteXMLFields(TXMLWriterElement* element, void* context, TXMLWriter* writer, mm::Handle fieldMap) {
    for (const int16_t field : FieldNumbersOf(fieldMap, GetXMLFieldCount()))
        if (IsXMLFieldWritten(field, element, context, writer))
            WriteXMLElement(field, element, context, writer);
}

TXMLWriterElement* TEntity::CreateXMLElementFor(TXMLWriterElement* parent, void*, TXMLWriter* writer) {
    std::string typeName, tag;
    GetTypeName(typeName);
    MakeXMLTagName(typeName, tag);
    TXMLWriterElement* element = writer->StartElement(parent, tag, true);
    if (!element)
        Failure(kEntityNoMemory, 0);
    return element;
}

void TEntity::WriteXMLEntity(TXMLWriterElement* parent, void* context, TXMLWriter* writer, mm::Handle fieldMap) {
    TXMLWriterElement* element = CreateXMLElementFor(parent, context, writer);
    WriteXMLFields(element, context, writer, fieldMap);
}

bool TEntity::IsXMLFieldWritten(int16_t, TXMLWriterElement*, void*, TXMLWriter*) { return true; }

void TEntity::WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer) {
    WriteXMLEntity(parent, context, writer, GetXMLFieldMap());
}

bool TEntity::ReadXMLFieldText(int16_t field, std::string_view text, void* context) {
    return ImportFieldText(field, text, context);
}

int16_t TEntity::FindXMLFieldByName(std::string_view name, mm::Handle fieldMap) {
    for (const int16_t field : FieldNumbersOf(fieldMap, GetXMLFieldCount())) {
        std::string fieldName;
        GetXMLFieldName(field, fieldName);
        if (SameTextNoCase(name, fieldName))
            return field;
    }
    return 0;
}

bool TEntity::ReadXMLField(XMLNode node, int16_t field, void*, TXMLReader* reader, bool skip, bool&,
                           void* context) {
    if (skip)
        return true;
    std::string text;
    if (!reader->ReadElementString(node, text))
        return false;
    if (ReadXMLFieldText(field, text, context))
        return true;
    reader->ReportUnexpected(node, text, false);
    return false;
}

bool TEntity::ReadXMLElement(XMLNode node, std::string_view name, void* importParameter, TXMLReader* reader,
                             bool skip, bool& again, void* context, mm::Handle fieldMap) {
    const int16_t field = FindXMLFieldByName(name, fieldMap);
    if (field == 0)
        return true;
    return ReadXMLField(node, field, importParameter, reader, skip, again, context);
}

bool TEntity::ReadXMLFields(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                            void* context, mm::Handle fieldMap) {
    int16_t type = 0;
    const std::string name = reader->GetNodeString(node, type);
    if (type != kXMLElementNode)
        return true;
    return ReadXMLElement(node, name, importParameter, reader, skip, again, context, fieldMap);
}

namespace {

struct FieldReading {
    TEntity* entity;
    void* importParameter;
    TXMLReader* reader;
    bool skip;
    bool* again;
    void* context;
    mm::Handle fieldMap;
};

bool StopsAtField(XMLNode child, bool&, void* data) {
    auto* reading = static_cast<FieldReading*>(data);
    return !reading->entity->ReadXMLFields(child, reading->importParameter, reading->reader, reading->skip,
                                           *reading->again, reading->context, reading->fieldMap);
}

} // namespace

bool TEntity::ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                          void* context, mm::Handle fieldMap) {
    FieldReading reading{this, importParameter, reader, skip, &again, context, fieldMap};
    return reader->FirstChildThat(node, &StopsAtField, &reading, false) == nullptr;
}

void TEntity::DiscardXMLImport() { Delete(); }

// ---- identified entities

int32_t TAutoIdent::NewID() { return DatabaseOrFail().NewID(GetIDCounterKind(), GetIDCounterNo()); }
int16_t TAutoIdent::GetIDCounterNo() { return 0; }
uint32_t TAutoIdent::GetIDCounterKind() { return kEntityIDCounterKind; }

bool TEverIdentEntity::DefersInsert() { return false; }

void TEverIdentEntity::PrepareNew() {
    TEntity::PrepareNew();
    SetID(NewID());
}

int32_t TOwningAutoIdent::NewID() { return DatabaseOrFail().NewID(GetIDCounterKind(), GetIDCounterNo()); }
int16_t TOwningAutoIdent::GetIDCounterNo() { return 0; }
uint32_t TOwningAutoIdent::GetIDCounterKind() { return kEntityIDCounterKind; }

bool TOwningEverIdentEntity::DefersInsert() { return false; }

void TOwningEverIdentEntity::PrepareNew() {
    TEntity::PrepareNew();
    SetID(TOwningAutoIdent::NewID());
    BindOwnedLists();
}

// ---- owning entities

void TOwningEntity::IOwningEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList, int16_t newTag,
                                  bool unused, bool retain, bool ownsLists) {
    fOwnedLists = nullptr;
    IEntity(typeCode, id, ownerList, newTag, unused, retain);
    fOwnedLists = NewList();
    fOwnsLists = ownsLists;
    CreateOwnedLists();
}

void TOwningEntity::Free() {
    if (fOwnedLists) {
        if (fOwnsLists) {
            fOwnedLists->FreeAll();
        } else {
            fOwnedLists->Each(
                [](TMAObject* element, void*) {
                    if (auto* owned = dynamic_cast<TOwnedEntityList*>(element))
                        owned->DetachOwner();
                },
                nullptr);
            fOwnedLists->Free();
        }
        fOwnedLists = nullptr;
    }
    TEntity::Free();
}

void TOwningEntity::Insert(int16_t lockMode) {
    if (IsReadOnly())
        return;
    TEntity::Insert(lockMode);
    AfterInsert(lockMode);
}

void TOwningEntity::InsertNew(int16_t lockMode) {
    if (IsReadOnly())
        return;
    BeforeInsertNew(lockMode);
    TEntity::InsertNew(lockMode);
}

void TOwningEntity::Read(int16_t lockMode) { TEntity::Read(IsReadOnly() ? int16_t{0} : lockMode); }

// The entity's record and its owned records are stored together.
void TOwningEntity::Save(void* oldImage, int32_t previousIndex) {
    if (IsReadOnly())
        return;
    TEntityStoreScope scope;
    TEntity::Save(oldImage, previousIndex);
    SaveOwned(oldImage);
    scope.Commit();
}

// The owned records and the entity's own go in one scope, so that a
// refused deletion broadcast leaves all of them stored.
void TOwningEntity::Delete() {
    if (IsReadOnly())
        return;
    std::vector<TEntity*> deleted;
    fDeletedOwned = &deleted;
    try {
        TEntityStoreScope scope;
        DeleteOwned();
        DeleteWithinScope();
        scope.Commit();
    } catch (...) {
        // The records are back; so are the owned entities in their lists,
        // or a second attempt would leave their records behind.
        fDeletedOwned = nullptr;
        for (auto entity = deleted.rbegin(); entity != deleted.rend(); ++entity) {
            try {
                (*entity)->AddToOwnerList();
            } catch (...) {
                (void)CaughtFailure(std::current_exception());
            }
        }
        for (TEntity* entity : deleted)
            ReleaseEntity(entity);
        throw;
    }
    fDeletedOwned = nullptr;
    for (TEntity* entity : deleted)
        ReleaseEntity(entity);
}

void TOwningEntity::RenewRecordHandle(int16_t lockMode) {
    TEntity::RenewRecordHandle(IsReadOnly() ? int16_t{0} : lockMode);
}

void TOwningEntity::AfterRead() {
    TEntity::AfterRead();
    BindOwnedLists();
}

void TOwningEntity::CreateOwnedLists() {}

void TOwningEntity::AddOwnedList(TEntityList* list) { fOwnedLists->InsertLast(list); }

void TOwningEntity::RemoveOwnedList(TEntityList* list) { fOwnedLists->Delete(list); }

void TOwningEntity::BindOwnedLists() {}
void TOwningEntity::AfterInsert(int16_t) {}
void TOwningEntity::BeforeInsertNew(int16_t) {}

void TOwningEntity::EachOwnedEntity(bool forward, int16_t lockMode, EntityProc proc, void* context) {
    if (!fOwnedLists)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(fOwnedLists->fCount); ++i)
        static_cast<TEntityList*>(fOwnedLists->At(i))->EachEntityByIndex(forward, proc, context, lockMode);
}

void TOwningEntity::ReadOwned(int16_t lockMode) {
    EachOwnedEntity(
        true, 0, [](TEntity* entity, void* lock) { entity->Read(*static_cast<int16_t*>(lock)); }, &lockMode);
}

void TOwningEntity::PrepareOwnedSave(int16_t, TEntity*) {}
bool TOwningEntity::ShouldSaveOwnedList(int16_t, TEntityList*, void*) { return false; }
void TOwningEntity::AfterOwnedListSaved(int16_t, TEntityList*, void*) {}

namespace {

struct OwnedSaving {
    TOwningEntity* owner;
    int16_t number;
};

void SaveOneOwned(TEntity* entity, void* data) {
    auto* saving = static_cast<OwnedSaving*>(data);
    const int32_t index = entity->IsInOwnerList();
    ImageHolder old(*entity, entity->NewRecordBuffer());
    entity->WriteRecord(old.Get());
    saving->owner->PrepareOwnedSave(saving->number, entity);
    entity->Save(old.Get(), index);
}

} // namespace

void TOwningEntity::SaveOwned(void* value) {
    if (IsReadOnly() || !fOwnedLists)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(fOwnedLists->fCount); ++i) {
        auto* list = static_cast<TEntityList*>(fOwnedLists->At(i));
        const auto number = static_cast<int16_t>(i);
        if (!ShouldSaveOwnedList(number, list, value))
            continue;
        OwnedSaving saving{this, number};
        list->EachEntityByIndex(false, &SaveOneOwned, &saving, 0);
        AfterOwnedListSaved(number, list, value);
    }
}

void TOwningEntity::DeleteOwned() {
    if (IsReadOnly())
        return;
    EachOwnedEntity(
        false, 0,
        [](TEntity* entity, void* deleted) {
            entity->Delete();
            if (deleted) {
                entity->Retain();
                static_cast<std::vector<TEntity*>*>(deleted)->push_back(entity);
            }
        },
        fDeletedOwned);
}

void TOwningEntity::ReadFirstOwned(int16_t lockMode) {
    if (!fOwnedLists)
        return;
    const int16_t lock = IsReadOnly() ? int16_t{0} : lockMode;
    for (int32_t i = 1; i <= static_cast<int32_t>(fOwnedLists->fCount); ++i) {
        auto* list = static_cast<TEntityList*>(fOwnedLists->At(i));
        if (list->GetSize() < 1)
            continue;
        ReleaseEntity(list->GetEntity(1, lock));
    }
}

TEntityList* TOwningEntity::FindOwnedList(uint32_t typeCode) {
    if (fOwnedLists)
        for (int32_t i = 1; i <= static_cast<int32_t>(fOwnedLists->fCount); ++i) {
            auto* list = static_cast<TEntityList*>(fOwnedLists->At(i));
            if (list->GetTypeCode() == typeCode)
                return list;
        }
    Failure(kEntityNoMemory, 0);
}

TEntityList* TOwningEntity::AcquireOwnedList(uint32_t typeCode) {
    TEntityList* list = FindOwnedList(typeCode);
    Retain();
    return list;
}

void TOwningEntity::ReleaseOwnedList(TEntityList*) { Release(); }

// ---- the register's parts

struct TEntityUses {
    struct Key {
        int32_t type;
        int32_t second;
        uint64_t arrival;
        auto operator<=>(const Key&) const = default;
    };
    struct Slot {
        TEntity* entity;
        int32_t uses;
    };
    using Slots = std::map<Key, Slot>;

    Slots slots;
    // Each object's slot under the key it was entered with: its key may
    // change before it is entered again (an id set), and it is still found.
    std::unordered_map<const TEntity*, Slots::iterator> byEntity;
    uint64_t arrivals = 0;
    int32_t total = 0;

    Slots::iterator Find(const TMAObject* element) {
        const auto found = byEntity.find(static_cast<const TEntity*>(element));
        return found == byEntity.end() ? slots.end() : found->second;
    }
    void Clear() {
        slots.clear();
        byEntity.clear();
        total = 0;
    }
    // The slot holding the use at the position (1 is the first), counted
    // from the nearer end; end() when there is none.
    Slots::iterator AtPosition(int32_t index) {
        if (index < 1 || index > total)
            return slots.end();
        if (index <= total / 2 + 1) {
            int32_t before = 0;
            for (auto slot = slots.begin(); slot != slots.end(); ++slot) {
                if (index <= before + slot->second.uses)
                    return slot;
                before += slot->second.uses;
            }
            return slots.end();
        }
        int32_t after = total;
        for (auto slot = slots.end(); slot != slots.begin();) {
            --slot;
            after -= slot->second.uses;
            if (index > after)
                return slot;
        }
        return slots.end();
    }
    // The position of the slot's first use.
    int32_t PositionOf(Slots::iterator found) {
        int32_t before = 0;
        for (auto slot = slots.begin(); slot != found; ++slot)
            before += slot->second.uses;
        return before + 1;
    }
};

void TEntityRegisterPart::InitRegisterPart() {
    if (fUses)
        fUses->Clear();
    else
        fUses = new (std::nothrow) TEntityUses();
    if (!fUses)
        Failure(kEntityNoMemory, 0);
    InitSortedList();
}

void TEntityRegisterPart::Free() {
    delete fUses;
    fUses = nullptr;
    TSortedList::Free();
}

int32_t TEntityRegisterPart::SecondKeyOf(TEntity* entity) { return entity->fID; }

int32_t TEntityRegisterPart::GetSize() { return fUses ? fUses->total : 0; }

bool TEntityRegisterPart::IsEmpty() { return GetSize() == 0; }

TMAObject* TEntityRegisterPart::At(int32_t index) {
    if (!fUses)
        return nullptr;
    const auto slot = fUses->AtPosition(index);
    return slot == fUses->slots.end() ? nullptr : slot->second.entity;
}

TMAObject* TEntityRegisterPart::First() { return At(1); }

TMAObject* TEntityRegisterPart::Last() { return At(GetSize()); }

int32_t TEntityRegisterPart::IndexOf(TMAObject* element) { return IdentityIndexOf(element); }

int32_t TEntityRegisterPart::IdentityIndexOf(TMAObject* element) {
    if (!fUses)
        return 0;
    const auto slot = fUses->Find(element);
    return slot == fUses->slots.end() ? 0 : fUses->PositionOf(slot);
}

void TEntityRegisterPart::Insert(TMAObject* element) { EnterUses(static_cast<TEntity*>(element), 1); }

void TEntityRegisterPart::InsertBefore(int32_t, TMAObject* element) { Insert(element); }

void TEntityRegisterPart::InsertFirst(TMAObject* element) { Insert(element); }

void TEntityRegisterPart::InsertLast(TMAObject* element) { Insert(element); }

void TEntityRegisterPart::AtDelete(int32_t index) {
    if (auto* entity = static_cast<TEntity*>(At(index)))
        TEntityRegisterPart::RemoveUse(entity);
}

void TEntityRegisterPart::Delete(TMAObject* element) { TEntityRegisterPart::RemoveUse(static_cast<TEntity*>(element)); }

void TEntityRegisterPart::DeleteAll() {
    if (fUses)
        fUses->Clear();
}

void TEntityRegisterPart::Each(ElementProc proc, void* userData) {
    if (!fUses)
        return;
    // From slot to slot by key, so that the procedure may take out uses:
    // a slot is visited once per use it still holds.
    auto slot = fUses->slots.begin();
    while (slot != fUses->slots.end()) {
        const TEntityUses::Key key = slot->first;
        for (int32_t visited = 0; slot != fUses->slots.end() && visited < slot->second.uses; ++visited) {
            proc(slot->second.entity, userData);
            slot = fUses->slots.find(key);
        }
        slot = fUses->slots.upper_bound(key);
    }
}

void TEntityRegisterPart::EnterUses(TEntity* entity, int32_t count) {
    if (count <= 0)
        return;
    if (!fUses)
        InitRegisterPart();
    auto slot = fUses->Find(entity);
    if (slot == fUses->slots.end()) {
        const TEntityUses::Key key{static_cast<int32_t>(entity->fTypeCode), SecondKeyOf(entity), ++fUses->arrivals};
        slot = fUses->slots.emplace(key, TEntityUses::Slot{entity, 0}).first;
        fUses->byEntity.emplace(entity, slot);
    }
    slot->second.uses += count;
    fUses->total += count;
}

bool TEntityRegisterPart::RemoveUse(TEntity* entity) {
    int32_t left = 0;
    TakeUses(entity, 1, left);
    return left == 0;
}

int32_t TEntityRegisterPart::TakeOutUses(TEntity* entity) {
    int32_t left = 0;
    return TakeUses(entity, INT32_MAX, left);
}

// At most `most` uses of the entity taken out; how many were, and how many
// are left.
int32_t TEntityRegisterPart::TakeUses(TEntity* entity, int32_t most, int32_t& left) {
    left = 0;
    if (!fUses)
        return 0;
    const auto slot = fUses->Find(entity);
    if (slot == fUses->slots.end())
        return 0;
    const int32_t taken = std::min(most, slot->second.uses);
    fUses->total -= taken;
    left = slot->second.uses -= taken;
    if (left == 0) {
        fUses->byEntity.erase(entity);
        fUses->slots.erase(slot);
    }
    return taken;
}

void TEntityRegisterPart::GetUseRange(TEntity* entity, int32_t& first, int32_t& last) {
    first = last = 0;
    if (!fUses)
        return;
    const auto slot = fUses->Find(entity);
    if (slot == fUses->slots.end())
        return;
    first = fUses->PositionOf(slot);
    last = first + slot->second.uses - 1;
}

TEntity* TEntityRegisterPart::LookupKey(uint32_t typeCode, int32_t second) {
    if (!fUses)
        return nullptr;
    const auto type = static_cast<int32_t>(typeCode);
    const auto slot = fUses->slots.lower_bound(TEntityUses::Key{type, second, 0});
    if (slot == fUses->slots.end() || slot->first.type != type || slot->first.second != second)
        return nullptr;
    ++slot->second.uses;
    ++fUses->total;
    return slot->second.entity;
}

// Each distinct entity of the type once, in the part's order. The entities
// are gathered first, so that the procedure may release them.
void TEntityRegisterPart::EachOfType(uint32_t typeCode, EntityProc proc, void* context) {
    if (!fUses)
        return;
    const auto type = static_cast<int32_t>(typeCode);
    std::vector<TEntity*> distinct;
    for (auto slot = fUses->slots.lower_bound(TEntityUses::Key{type, INT32_MIN, 0});
         slot != fUses->slots.end() && slot->first.type == type; ++slot)
        distinct.push_back(slot->second.entity);
    for (TEntity* entity : distinct)
        proc(entity, context);
}

// ---- the register: new entities

void TNewRecordList::InitNewRecordList() {
    fTagCounter = kStoredEntityTag;
    InitRegisterPart();
}

int16_t TNewRecordList::Compare(TMAObject* a, TMAObject* b) {
    auto* x = static_cast<TEntity*>(a);
    auto* y = static_cast<TEntity*>(b);
    return CompareEntityKeys(static_cast<int32_t>(x->fTypeCode), x->fNewTag, static_cast<int32_t>(y->fTypeCode),
                             y->fNewTag);
}

int32_t TNewRecordList::SecondKeyOf(TEntity* entity) { return entity->fNewTag; }

int16_t TNewRecordList::NextTag(uint32_t typeCode) {
    if (fTagCounter < kLastNewEntityTag)
        return ++fTagCounter;
    // Every tag was handed out once: the smallest one that no live new
    // entity of the kind holds. The kind's run is in tag order.
    const auto type = static_cast<int32_t>(typeCode);
    int32_t wanted = kStoredEntityTag + 1;
    if (fUses)
        for (auto slot = fUses->slots.lower_bound(TEntityUses::Key{type, wanted, 0});
             slot != fUses->slots.end() && slot->first.type == type && slot->first.second <= wanted; ++slot)
            wanted = slot->first.second + 1;
    if (wanted > kLastNewEntityTag)
        Failure(kEntityNoMemory, 0);
    return static_cast<int16_t>(wanted);
}

TEntity* TNewRecordList::Lookup(uint32_t typeCode, int16_t tag) { return LookupKey(typeCode, tag); }

// ---- the register: stored entities

void TUsedEntityList::InitUsedEntityList() {
    fLastFound = nullptr;
    fNewRecords = new (std::nothrow) TNewRecordList();
    if (!fNewRecords)
        Failure(kEntityNoMemory, 0);
    fNewRecords->InitNewRecordList();
    InitRegisterPart();
}

void TUsedEntityList::Free() {
    if (fNewRecords)
        fNewRecords->Free();
    fNewRecords = nullptr;
    fLastFound = nullptr;
    TEntityRegisterPart::Free();
}

int16_t TUsedEntityList::Compare(TMAObject* a, TMAObject* b) {
    auto* x = static_cast<TEntity*>(a);
    auto* y = static_cast<TEntity*>(b);
    return CompareEntityKeys(static_cast<int32_t>(x->fTypeCode), x->fID, static_cast<int32_t>(y->fTypeCode), y->fID);
}

int32_t TUsedEntityList::SecondKeyOf(TEntity* entity) { return entity->fID; }

void TUsedEntityList::Insert(TMAObject* element) {
    auto* entity = static_cast<TEntity*>(element);
    AddUses(entity, 1);
    fLastFound = entity;
}

void TUsedEntityList::Delete(TMAObject* element) { RemoveUse(static_cast<TEntity*>(element)); }

TEntity* TUsedEntityList::Lookup(uint32_t typeCode, int32_t id, int16_t tag) {
    TEntity* entity = tag == kStoredEntityTag ? LookupKey(typeCode, id) : fNewRecords->Lookup(typeCode, tag);
    if (entity)
        fLastFound = entity;
    return entity;
}

bool TUsedEntityList::RemoveUse(TEntity* entity) {
    const bool none = entity->IsNew() ? fNewRecords->RemoveUse(entity) : TEntityRegisterPart::RemoveUse(entity);
    if (none && entity == fLastFound)
        fLastFound = nullptr;
    return none;
}

void TUsedEntityList::GetUseRange(TEntity* entity, int32_t& first, int32_t& last) {
    if (entity->IsNew())
        fNewRecords->GetUseRange(entity, first, last);
    else
        TEntityRegisterPart::GetUseRange(entity, first, last);
}

void TUsedEntityList::Reregister(TEntity* entity) {
    int32_t count = 0;
    RemoveAllUses(entity, count);
    AddUses(entity, count);
}

TEntity* TUsedEntityList::GetLastFound() { return fLastFound; }

void TUsedEntityList::AddUses(TEntity* entity, int32_t count) {
    if (entity->IsNew())
        fNewRecords->EnterUses(entity, count);
    else
        EnterUses(entity, count);
}

void TUsedEntityList::RemoveAllUses(TEntity* entity, int32_t& count) {
    count = entity->IsNew() ? fNewRecords->TakeOutUses(entity) : TakeOutUses(entity);
    // The entity may be freed by its holder before it is entered again.
    if (entity == fLastFound)
        fLastFound = nullptr;
}

void TUsedEntityList::EachOfType(uint32_t typeCode, EntityProc proc, void* context) {
    TEntityRegisterPart::EachOfType(typeCode, proc, context);
    fNewRecords->EachOfType(typeCode, proc, context);
}

void TUsedEntityList::EachEntity(EntityProc proc, void* context) {
    struct Call {
        EntityProc proc;
        void* context;
    } call{proc, context};
    auto each = [](TMAObject* element, void* data) {
        auto* c = static_cast<Call*>(data);
        c->proc(static_cast<TEntity*>(element), c->context);
    };
    Each(each, &call);
    fNewRecords->Each(each, &call);
}

int16_t TUsedEntityList::NextNewTag(uint32_t typeCode) { return fNewRecords->NextTag(typeCode); }

// ---- free procedures

void ReleaseEntity(TEntity* entity) {
    if (entity)
        entity->Release();
}

void ReleaseEntityCallback(TMAObject* entity, void*) { static_cast<TEntity*>(entity)->Release(); }

void ReleaseAllEntities(TList* list) {
    if (list)
        list->Each(&ReleaseEntityCallback, nullptr);
}

// ---- the messenger

void TEntityMessenger::InitEntityMessenger() {
    fReceivers = nullptr;
    InitEvtHandler(nullptr);
}

void TEntityMessenger::Free() {
    if (fReceivers) {
        TList* receivers = fReceivers;
        fReceivers = nullptr;
        // A receiver registered twice is freed once.
        std::vector<TMAObject*> freed;
        for (int32_t i = 1; i <= static_cast<int32_t>(receivers->fCount); ++i)
            FreeMessengerOnce(freed, receivers->At(i));
        receivers->Free();
    }
    TEvtHandler::Free();
}

bool TEntityMessenger::DoIdle() {
    const bool result = TEvtHandler::DoIdle();
    if (gCurrentDatabase && gCurrentDatabase->IsOpen() && !gCurrentDatabase->CanRebuild())
        IdleHook();
    return result;
}

void TEntityMessenger::Broadcast(TEntity* entity, uint32_t event) {
    const uint32_t typeCode = entity->GetTypeCode();
    const int32_t id = entity->GetID();
    Notify(event, entity, typeCode, id);
    if (gCurrentDatabase && !gCurrentDatabase->CanRebuild())
        PostUpdate(event, typeCode, id);
}

namespace {

struct Delivery {
    TView* skipped;
    uint32_t event;
    TEntity* entity;
    uint32_t typeCode;
    int32_t id;
};

void DeliverToView(TView* view, void* data) {
    auto* delivery = static_cast<Delivery*>(data);
    if (view == delivery->skipped)
        return;
    if (auto* list = dynamic_cast<TEntityTextGridView*>(view))
        list->EntityChanged(delivery->event, delivery->entity, delivery->typeCode, delivery->id);
    else if (auto* editor = dynamic_cast<TEntityView*>(view))
        editor->EntityChanged(delivery->event, delivery->entity, delivery->typeCode, delivery->id);
}

} // namespace

void TEntityMessenger::Notify(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    Delivery delivery{nullptr, event, entity, typeCode, id};
    if (entity && entity->fOwnerList)
        delivery.skipped = entity->fOwnerList->fListView;
    DatabaseOrFail().EachWindow(&DeliverToView, &delivery);
    NotifyReceivers(event, entity, typeCode, id);
}

void TEntityMessenger::PostUpdate(uint32_t event, uint32_t typeCode, int32_t id) {
    mm::Handle block = mm::NewHandle(sizeof(TEntityUpdateRecord));
    if (!block)
        return;
    const TEntityUpdateRecord record{event, typeCode, id};
    std::memcpy(*block, &record, sizeof record);
    try {
        SendUpdate(nullptr, kUpdateRecordKind, block);
    } catch (...) {
        mm::DisposeHandle(block);
        throw;
    }
    mm::DisposeHandle(block);
}

int16_t TEntityMessenger::SendUpdate(void*, uint32_t, mm::Handle) { return kNoUpdatePeer; }

void TEntityMessenger::IdleHook() {}

void TEntityMessenger::ReceiveUpdate(mm::Handle data, int16_t, uint32_t kind, int32_t, int32_t) {
    const auto recordSize = static_cast<int32_t>(sizeof(TEntityUpdateRecord));
    if (kind != kUpdateRecordKind || !data || mm::GetHandleSize(data) < recordSize)
        return;
    TEntityUpdateRecord record{};
    std::memcpy(&record, *data, sizeof record);
    ReceiveChange(record.event, record.typeCode, record.id);
}

void TEntityMessenger::ReceiveChange(uint32_t event, uint32_t typeCode, int32_t id) {
    Notify(event, nullptr, typeCode, id);
}

void TEntityMessenger::NotifyReceivers(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    if (!fReceivers)
        return;
    struct Change {
        uint32_t event;
        TEntity* entity;
        uint32_t typeCode;
        int32_t id;
    } change{event, entity, typeCode, id};
    fReceivers->Each(
        [](TMAObject* receiver, void* data) {
            auto* c = static_cast<Change*>(data);
            static_cast<TEntityMessenger*>(receiver)->EntityChanged(c->event, c->entity, c->typeCode, c->id);
        },
        &change);
}

void TEntityMessenger::EntityChanged(uint32_t, TEntity*, uint32_t, int32_t) {}

void TEntityMessenger::RegisterReceiver(TEntityMessenger* messenger, bool add) {
    if (!messenger)
        return;
    if (add) {
        if (!fReceivers)
            fReceivers = NewList();
        fReceivers->InsertLast(messenger);
        return;
    }
    if (!fReceivers)
        return;
    fReceivers->Delete(messenger);
    if (fReceivers->fCount == 0) {
        fReceivers->Free();
        fReceivers = nullptr;
    }
}

void TEntityMessenger::EachReceiver(TList::ElementProc proc, void* context) {
    if (fReceivers)
        fReceivers->Each(proc, context);
}

// ---- records read afresh

void TakeRegisterUse(TEntity* entity) {
    if (gUsedEntities)
        gUsedEntities->RemoveUse(entity);
}

TEntity* LiveEntityFor(TEntity* fresh, int16_t tag) {
    TEntity* live = gUsedEntities ? gUsedEntities->Lookup(fresh->GetTypeCode(), fresh->GetID(), tag) : nullptr;
    if (live) {
        fresh->Free();
        return live;
    }
    try {
        fresh->AfterRead();
    } catch (...) {
        fresh->Free();
        throw;
    }
    fresh->Retain();
    return fresh;
}

// ---- unit start

// ---- the entity model of the toolkit's views

namespace {

// What the edit and list views of the toolkit ask of entities and lists,
// answered by the entities and lists themselves.
class TEntityViewModelAdapter final : public EntityViewModel {
public:
    void Retain(TEntity* entity) override { entity->Retain(); }
    void Release(TEntity* entity) override { ReleaseEntity(entity); }
    bool HasEditView(TEntity* entity) override { return entity->HasEditView(); }
    void SetEditView(TEntity* entity, TView* view) override { entity->SetEditView(view, true); }
    void ClearEditView(TEntity* entity) override { entity->ClearEditView(); }
    // The views keep their own use and give it back afterwards, while the
    // entity's opening gives back the caller's use when its editor is open
    // already: it is handed one of its own.
    void OpenEditWindow(TEntity* entity) override {
        entity->Retain();
        entity->OpenEditWindow(entity->fOwnerList, false, nullptr);
    }
    bool IsReadOnly(TEntity* entity) override { return entity->IsReadOnly(); }
    bool IsNew(TEntity* entity) override { return entity->IsNew(); }
    bool IsModified(TEntity* entity) override { return entity->IsModified(); }
    void ReadFromView(TEntity* entity) override { entity->ReadFromView(); }
    void GetDisplayName(TEntity* entity, std::string& name) override { entity->GetDisplayName(name); }
    void CheckViewInput(TEntity* entity, std::string& remarks, bool& hasErrors) override {
        entity->CheckViewInputRemarks(remarks, hasErrors);
    }
    void PrepareNew(TEntity* entity) override { entity->PrepareNew(); }
    void* NewRecordBuffer(TEntity* entity) override { return entity->NewRecordBuffer(); }
    void DisposeRecordBuffer(TEntity* entity, void* buffer) override { entity->DisposeRecordBuffer(buffer); }
    int32_t RecordBufferLength(TEntity*, const void* buffer) override { return RecordImageLength(buffer); }
    void WriteRecord(TEntity* entity, void* buffer) override { entity->WriteRecord(buffer); }
    void ReadRecord(TEntity* entity, const void* buffer) override { entity->ReadRecord(buffer); }
    // The editor notes whether the entity is in its owner list; the entity
    // is stored with its index there before the change, which the list
    // needs to move the row (0: not in the list).
    void Save(TEntity* entity, void* oldBuffer, bool inOwnerList) override {
        entity->Save(oldBuffer, inOwnerList ? entity->IsInOwnerList() : 0);
    }
    void UnlockRecord(TEntity* entity) override { entity->UnlockRecord(); }
    void Delete(TEntity* entity) override { entity->Delete(); }
    TEntityList* GetOwnerList(TEntity* entity) override { return entity->fOwnerList; }
    void SetOwnerList(TEntity* entity, TEntityList* list) override { entity->SetOwnerList(list); }
    int32_t GetSize(TEntityList* list) override { return list->GetSize(); }
    int32_t IdentityIndexOf(TEntityList* list, TEntity* entity) override { return list->IdentityIndexOf(entity); }
    bool KeepsEntity(TEntityList* list, TEntity* entity) override {
        return list->fKeepsEntities && list->TSortedList::IdentityIndexOf(entity) != 0;
    }
    TEntity* GetEntity(TEntityList* list, int32_t index) override { return list->GetEntity(index, gRecordLockMode); }
    bool IsListReadOnly(TEntityList* list) override { return list->IsReadOnly(); }
    uint32_t GetListTypeCode(TEntityList* list) override { return list->GetTypeCode(); }
    void UpdateViewRowCount(TEntityList* list) override { list->UpdateViewRowCount(); }
    TEntity* CreateEntity(TEntityList* list) override { return list->CreateEntity(); }
    bool HoldsEntities(TEntityList* list) override { return list->KeepsEntities(); }
    void EntityAdded(TEntityList* list, TEntity* entity, bool redraw) override {
        list->EntityAdded(entity, redraw, false);
    }
    bool IsLastRegistered(TEntity* entity) override {
        return gUsedEntities && gUsedEntities->GetLastFound() == entity;
    }
    void OpenListWindow(TEntityList* list) override { list->OpenListWindow(std::string(), false, nullptr); }
    void SelectInListView(TEntityList* list, int32_t index) override {
        TEntityTextGridView* view = list->fListView;
        if (!view || index <= 0 || index > INT16_MAX)
            return;
        view->SelectRow(static_cast<int16_t>(index), false, true, false);
        view->RevealSelection(true);
    }
    // Without a database nothing can be stored.
    bool IsDatabaseReadOnly() override { return !gCurrentDatabase || gCurrentDatabase->IsReadOnly(); }
    void UnregisterWindow(TView* view) override {
        if (gCurrentDatabase)
            gCurrentDatabase->UnregisterWindow(view);
    }
    uint32_t GetSaveOption() override { return gCloseSaveOption; }
    void GetColumnTitle(TEntityList* list, int16_t field, std::string& title) override {
        list->GetColumnTitle(field, title);
    }
    void GetTypeText(TEntityList* list, std::string& text) override { list->GetTypeText(text); }

    // ---- the list side
    TEntityTextGridView* GetListView(TEntityList* list) override { return list->fListView; }
    // The view is going away: the list must not reach it any more.
    void ClearListView(TEntityList* list) override { list->SetListView(nullptr, false); }
    void FreeList(TEntityList* list) override { list->Free(); }
    TEntity* GetPrototype(TEntityList* list) override {
        list->EnsurePrototype();
        return list->fPrototype;
    }
    int32_t GetPrototypeIndex(TEntityList* list) override { return list->fPrototypeIndex; }
    void SetPrototype(TEntityList* list, int32_t index) override { list->SetPrototype(index); }
    void ClearPrototypeIndex(TEntityList* list) override { list->fPrototypeIndex = 0; }
    void GetColumnText(TEntityList* list, int16_t field, int16_t purpose, std::string& text) override {
        list->GetColumnText(field, purpose, text);
    }
    int16_t GetColumnCount(TEntityList* list) override {
        list->EnsurePrototype();
        return list->fPrototype ? list->fPrototype->GetColumnCount() : 0;
    }
    int16_t MapFieldNo(TEntityList* list, int16_t field) override { return list->MapFieldNo(field); }
    void BeforeRowReads(TEntityList* list) override { list->BeforeLoad(); }
    void AfterRowReads(TEntityList* list) override { list->AfterLoad(); }
    TEntity* ReadEntityAt(TEntityList* list, int32_t index, int16_t keyNumber) override {
        return list->ReadEntityAt(index, keyNumber);
    }
    // A list that holds its records loads them all; a database list reads
    // them row by row and has nothing to load.
    void LoadEntities(TEntityList* list) override {
        if (list->KeepsEntities() && list->GetSize() == 0)
            list->Refresh();
    }
    KeyDescription GetKeyDescription(TEntityList* list) override {
        TKeySpec spec;
        list->GetKeySpec(spec);
        return KeyDescription{spec.indexOffset, spec.prefixLength, spec.recordLength, spec.exact};
    }
    void SetKeyDescription(TEntityList* list, const KeyDescription& key) override {
        TKeySpec spec;
        spec.indexOffset = key.keyNumber;
        spec.prefixLength = key.significantBytes;
        spec.recordLength = key.recordLength;
        spec.exact = key.mustMatch;
        list->SetKeySpec(spec);
    }
    int32_t IndexOf(TEntityList* list, TEntity* entity) override { return list->IndexOf(entity); }
    void WriteToXML(TEntity* entity, TXMLWriter* writer) override { entity->WriteToXML(nullptr, nullptr, writer); }
    TMAObject* AsObject(TEntity* entity) override { return entity; }
};

TEntityViewModelAdapter gEntityViewModelAdapter;

// What the record commands (open, new, delete, duplicate, import, cut,
// copy, paste and the choosers) ask of entities and lists, answered by the
// entities, the lists and the database themselves.
class TEntityRecordModelAdapter final : public EntityRecordModel {
public:
    // The register entry is one use: the command holds the record through
    // it, and its later release finds nothing more to drop.
    void Unregister(TEntity* entity) override {
        if (gUsedEntities)
            gUsedEntities->RemoveUse(entity);
    }
    void Register(TEntity* entity) override {
        if (gUsedEntities)
            gUsedEntities->Insert(entity);
    }
    TEntity* GetEntityForAccess(TEntityList* list, int32_t index, int16_t mode) override {
        return list->GetEntity(index, mode);
    }
    // The commands keep the uses they took and give them back when they
    // are freed, while opening hands one use to the editor (or gives it
    // back when the editor is open already): the editor gets its own.
    void OpenEditWindowIn(TEntity* entity, TEntityList* owner, bool, int32_t) override {
        entity->Retain();
        try {
            entity->OpenEditWindow(owner ? owner : entity->fOwnerList, false, nullptr);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
    }
    TView* GetEditView(TEntity* entity) override { return entity->fEditView; }
    bool ImportFieldText(TEntity* entity, int16_t field, std::string_view text, TTagtextList* tags) override {
        return entity->ImportFieldText(field, text, tags);
    }
    int16_t GetEntityColumnCount(TEntity* entity) override { return entity->GetColumnCount(); }
    void GetEntityColumnTitle(TEntity* entity, int16_t column, std::string& title) override {
        entity->GetColumnTitle(column, title);
    }
    void GetEntityColumnText(TEntity* entity, int16_t field, int16_t form, std::string& text) override {
        entity->GetColumnText(field, form, text);
    }
    // The record's problems come as a text block, which is given back here.
    void Validate(TEntity* entity, std::string& problems, bool& ok) override {
        problems.clear();
        ok = true;
        mm::Handle messages = nullptr;
        try {
            entity->Validate(messages, ok);
        } catch (...) {
            if (messages)
                mm::DisposeHandle(messages);
            throw;
        }
        if (!messages)
            return;
        const int32_t length = mm::GetHandleSize(messages);
        if (length > 0 && *messages)
            problems.assign(*messages, static_cast<size_t>(length));
        mm::DisposeHandle(messages);
        // A text block may end with its terminating zero.
        while (!problems.empty() && problems.back() == '\0')
            problems.pop_back();
    }
    void CopyFrom(TEntity* entity, TEntity* source) override { entity->CopyFrom(source); }
    void PrepareSave(TEntity* entity, TEntity* source) override { entity->PrepareCopy(source); }
    void Insert(TEntity* entity) override { entity->Insert(gRecordLockMode); }
    int32_t GetID(TEntity* entity) override { return entity->GetID(); }
    void SetID(TEntity* entity, int32_t id) override { entity->SetID(id); }
    uint32_t GetTypeCode(TEntity* entity) override { return entity->GetTypeCode(); }
    bool DefersInsert(TEntity* entity) override { return entity->DefersInsert(); }
    int32_t IndexOfID(TEntityList* list, int32_t id) override { return list->IndexOfID(id); }
    void EntityRemoved(TEntityList* list, TEntity* entity) override { list->EntityRemoved(entity, true); }
    void EntityChanged(TEntityList* list, TEntity* entity, int32_t position, bool redraw) override {
        list->EntityChanged(entity, position, redraw);
    }
    void OwnerListAction(TEntity* entity, int16_t action, int16_t value) override {
        entity->SelectInOwnerList(action != 0, value != 0);
    }
    // The stored record with the same key: first under the kind's id key,
    // then under the list's own key, which must then match.
    bool ReadStoredTwin(TEntity* entity, TEntityList* list) override {
        TCTreeDatabase& database = DatabaseOrFail();
        ImageHolder image(*entity, entity->NewRecordBuffer());
        FailNil(image.Get());
        entity->WriteRecord(image.Get());
        const auto anyRecord = [](const void*, void*) { return true; };
        TKeySpec key{};
        entity->GetIDKeySpec(key);
        int32_t position = 0;
        bool found = database.SearchByKey(image.Get(), entity->GetFileNo(), key, 0, position, anyRecord, nullptr);
        if (!found && list) {
            entity->WriteRecord(image.Get());
            TKeySpec listKey{};
            list->GetKeySpec(listKey);
            listKey.exact = true;
            found = database.SearchByKey(image.Get(), entity->GetFileNo(), listKey, 0, position, anyRecord, nullptr);
        }
        if (!found)
            return false;
        entity->ReadRecord(image.Get());
        entity->AfterRead();
        return true;
    }
    void DeleteAllOfFile(int16_t fileNo) override {
        TCTreeDatabase& database = DatabaseOrFail();
        int32_t position = 0;
        database.NoRecord(position);
        database.DeleteAllRecords(fileNo);
        database.ReleaseRecordHandle(nullptr);
    }
    // After its data file was emptied the list reads itself again: its
    // records in memory go (those an editor holds stay) and so do its rows.
    void RemoveAllRows(TEntityList* list) override { list->Refresh(); }
    void OpenChooserWindow(TEntityList* list, const std::string& prompt, TView* parentWindow) override {
        list->OpenListWindow(prompt, true, dynamic_cast<TWindow*>(parentWindow));
    }
    TEntityTextGridView* GetListView(TEntityList* list) override { return list->fListView; }
    void CloseListView(TEntityList* list) override { list->CloseListView(); }
    void FreeList(TEntityList* list) override { list->Free(); }
    bool AddNewEntity(TEntityList* list) override { return list->AddNewEntity(); }
    void WriteToView(TEntity* entity, TView*) override { entity->WriteToView(); }
};

TEntityRecordModelAdapter gEntityRecordModelAdapter;

} // namespace

void InitUEntity() {
    InitUMCTextListView();
    RegisterClassName(TEntity::ClassRef());
    // The toolkit's entity views, column dialogs and import log are built
    // from view resources by class name: the program registers them here.
    InitUEntityView();
    InitUColumnChangeDialog();
    InitUImportCommand();
    RegisterClassName(TEntityTextGridView::ClassRef());
    RegisterClassName(TEntityView::ClassRef());
    RegisterClassName(TIndicator::ClassRef());
    gEntityViewShared = nullptr;
    InitUButtonTypingDialog();
    gUsedEntities = new (std::nothrow) TUsedEntityList();
    if (!gUsedEntities)
        Failure(kEntityNoMemory, 0);
    gUsedEntities->InitUsedEntityList();
    gEntityMessenger = new (std::nothrow) TEntityMessenger();
    if (!gEntityMessenger)
        Failure(kEntityNoMemory, 0);
    gEntityMessenger->InitEntityMessenger();
    gRecordLockMode = 0;
    gCloseSaveOption = kCloseSaveAsk;
    gEntityCommandShared = nullptr;
    SetEntityViewModel(&gEntityViewModelAdapter);
    SetEntityRecordModel(&gEntityRecordModelAdapter);
}
