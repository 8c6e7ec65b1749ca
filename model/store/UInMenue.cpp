/*
 * Keeps a per-user menu choice beside an entity as a link record in the database's kMenuLinkFile,
 * with the current user's choice mirrored in fInMenu. Insert, Update and Delete handle the link
 * first and the inherited entity step second, inside one store scope that is committed only after
 * both. The deletion command collects the other users' links when it is initialised, because
 * deleting an entity removes them and undo has to write them back. Saved links and selection are
 * matched purely by position, so both lists must keep the same order.
 */
#include "UInMenue.h"

#include <array>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UCTreeDatabase.h"
#include "UControl.h"
#include "UDatabaseApplication.h"
#include "UFailure.h"
#include "UList.h"
#include "ULinkRecords.h"
#include "UView.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TInMenueEntity, TEverIdentEntity)
MA_DEFINE_CLASS(TEntityListDeleteCommand, TMAObject)
MA_DEFINE_CLASS(TInMenueEntityDeleteCommand, TEntityListDeleteCommand)

namespace {

constexpr int32_t kInMenuNoMemory = -108;
// The one record of a user and an entity: type code, id, user.
const TKeySpec kOneUserLink{1, 12, kInMenuLinkLength, true};
// The records of every user for one entity: type code and id.
const TKeySpec kEveryUserLink{2, 8, kInMenuLinkLength, true};

using LinkImage = std::array<uint8_t, kInMenuLinkLength>;

// The integers start at offsets 2, 6 and 10 of a byte array, which guarantees no int32_t
// alignment, hence memcpy instead of a pointer cast.
int32_t LinkInt(const uint8_t* image, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, image + offset, 4);
    return value;
}

void PutLinkInt(uint8_t* image, size_t offset, int32_t value) { std::memcpy(image + offset, &value, 4); }

// False without a database too, so callers skip the link step and still carry out the entity's own
// operation.
bool LinksWritable() { return gCurrentDatabase && !gCurrentDatabase->IsReadOnly(); }

// A cancel (error 0) always passes; other failures of a link step are
// not the entity's and do not stop its operation.
template <class Step>
void SwallowLinkFailure(Step&& step) {
    try {
        step();
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        if (CaughtFailure(caught).error == 0)
            std::rethrow_exception(caught);
    }
}

TView* InMenuCheckBox(TView* view) { return view ? view->FindSubView(kInMenuCheckBox) : nullptr; }

// Context of one search: links is borrowed from the caller, and user is the one whose records are
// left out.
struct OtherLinksWalk {
    TDynamicArray* links;
    int32_t user;
};

bool CollectOtherUserLink(void* record, int16_t, void* context) {
    auto* walk = static_cast<OtherLinksWalk*>(context);
    const auto* image = static_cast<const uint8_t*>(record);
    // Offset 2 holds the user. Inserting before size + 1 appends, since elements count from 1.
    if (LinkInt(image, 2) != walk->user)
        walk->links->InsertElementsBefore(walk->links->GetSize() + 1, image, 1);
    return true;
}

} // namespace

int32_t CurrentMenuUserID() {
    auto* application = dynamic_cast<TDatabaseApplication*>(TheApplication());
    return application ? application->GetCurrentUserID() : 0;
}

void TInMenueEntity::InitInMenueEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList) {
    fInMenu = false;
    IEntity(typeCode, id, ownerList, kStoredEntityTag, false, true);
}

// Bytes 0 and 1 stay zero; user, type code and id follow at 2, 6 and 10, and the last one ends at
// 14, the record length. The same image serves as the record to add and as the search key, so the
// entity's type code and id must be set before this is called.
void TInMenueEntity::FillLinkRecord(void* image) {
    auto* bytes = static_cast<uint8_t*>(image);
    std::memset(bytes, 0, kInMenuLinkLength);
    PutLinkInt(bytes, 2, CurrentMenuUserID());
    PutLinkInt(bytes, 6, static_cast<int32_t>(GetTypeCode()));
    PutLinkInt(bytes, 10, GetID());
}

// A source of another class leaves the flag as it was.
void TInMenueEntity::CopyFrom(TEntity* other) {
    if (auto* source = dynamic_cast<TInMenueEntity*>(other))
        fInMenu = source->fInMenu;
    TEverIdentEntity::CopyFrom(other);
}

// The link is built from GetID() before the inherited Insert runs, so the id must already be final
// here.
void TInMenueEntity::Insert(int16_t lockMode) {
    TEntityStoreScope scope;
    if (fInMenu && LinksWritable() && !IsReadOnly()) {
        // A link that is there already is as good as a new one.
        SwallowLinkFailure([&] {
            LinkImage link;
            FillLinkRecord(link.data());
            int32_t position = 0;
            gCurrentDatabase->AddRecord(kMenuLinkFile, position, link.data());
        });
    }
    TEverIdentEntity::Insert(lockMode);
    scope.Commit();
}

// A missing database, a missing record and a swallowed failure all answer false.
bool TInMenueEntity::IsInMenuStored() {
    if (!gCurrentDatabase)
        return false;
    bool stored = false;
    // Most entities have no menu link: asking must not raise for them.
    SwallowLinkFailure([&] {
        LinkImage link;
        FillLinkRecord(link.data());
        int32_t position = 0;
        // The image passes in the key and is also the buffer for the record found.
        stored = gCurrentDatabase->TryReadRecord(kMenuLinkFile, kOneUserLink, 0, position, link.data());
    });
    return stored;
}

void TInMenueEntity::Read(int16_t lockMode) {
    fInMenu = IsInMenuStored();
    TEverIdentEntity::Read(lockMode);
}

void TInMenueEntity::Update(void* oldImage, int32_t previousIndex) {
    TEntityStoreScope scope;
    if (LinksWritable() && !IsReadOnly()) {
        SwallowLinkFailure([&] {
            // The stored state is asked from the database because fInMenu may already hold the new
            // choice, for example after ReadFromView. Flag set and nothing stored adds a link,
            // flag clear and a link stored deletes it, and neither does nothing.
            const bool stored = IsInMenuStored();
            LinkImage link;
            FillLinkRecord(link.data());
            if (fInMenu && !stored) {
                int32_t position = 0;
                gCurrentDatabase->AddRecord(kMenuLinkFile, position, link.data());
            } else if (fInMenu) {
                // The old-record argument gets its own copy, so that link remains the image to be
                // written.
                LinkImage read = link;
                gCurrentDatabase->RewriteRecord(kMenuLinkFile, kOneUserLink, read.data(), link.data());
            } else if (stored) {
                gCurrentDatabase->DeleteRecord(kMenuLinkFile, kOneUserLink, link.data());
            }
        });
    }
    TEverIdentEntity::Update(oldImage, previousIndex);
    scope.Commit();
}

void TInMenueEntity::Delete() {
    TEntityStoreScope scope;
    if (fInMenu && LinksWritable() && !IsReadOnly()) {
        SwallowLinkFailure([&] {
            LinkImage link;
            FillLinkRecord(link.data());
            gCurrentDatabase->DeleteRecord(kMenuLinkFile, kOneUserLink, link.data());
            // Reached only when DeleteRecord has returned without raising.
            gCurrentDatabase->RecordDeleted();
        });
    }
    TEverIdentEntity::Delete();
    scope.Commit();
}

void TInMenueEntity::GetColumnText(int16_t field, int16_t, std::string& text) {
    text = field == kInMenuField ? res::GetIndString(kInMenuTextList, fInMenu ? 2 : 1) : std::string();
}

void TInMenueEntity::WriteToView() {
    TEverIdentEntity::WriteToView();
    if (auto* box = dynamic_cast<TCtlMgr*>(InMenuCheckBox(fEditView)))
        box->SetValue(fInMenu ? 1 : 0, false);
}

void TInMenueEntity::ReadFromView() {
    TEverIdentEntity::ReadFromView();
    if (auto* box = dynamic_cast<TCtlMgr*>(InMenuCheckBox(fEditView)))
        fInMenu = box->GetValue() != 0;
}

// The box is compared with the flag: a checked box over a false fInMenu counts as a change.
// Without a box the inherited answer stands.
bool TInMenueEntity::IsModified() {
    if (TEverIdentEntity::IsModified())
        return true;
    auto* box = dynamic_cast<TCtlMgr*>(InMenuCheckBox(fEditView));
    return box && (box->GetValue() != 0) != fInMenu;
}

// False, with the flag untouched, for another field or an unrecognised text.
bool TInMenueEntity::ImportFieldText(int16_t field, std::string_view text, void*) {
    if (field != kInMenuField)
        return false;
    // "0" and "1", or the column's own texts.
    if (text == "1" || text == res::GetIndString(kInMenuTextList, 2)) {
        fInMenu = true;
        return true;
    }
    if (text == "0" || text == res::GetIndString(kInMenuTextList, 1)) {
        fInMenu = false;
        return true;
    }
    return false;
}

// The search key covers type code and id but not the user, so the callback has to drop the current
// user's own record. The caller owns the returned array; on a failure it is freed here and the
// exception passes on.
TDynamicArray* TInMenueEntity::LoadOtherUserLinks(int16_t lockMode) {
    auto* links = new TDynamicArray();
    links->InitDynamicArray(0, kInMenuLinkLength);
    try {
        LinkImage link;
        FillLinkRecord(link.data());
        OtherLinksWalk walk{links, CurrentMenuUserID()};
        gCurrentDatabase->SearchGreaterEqual(kMenuLinkFile, kEveryUserLink, lockMode, link.data(), false,
                                             &CollectOtherUserLink, &walk);
    } catch (...) {
        links->Free();
        throw;
    }
    return links;
}

// ---- deletion

void TEntityListDeleteCommand::InitDeleteEntityCommand(TEntityList* list, TView* view, TList* selection) {
    fList = list;
    fView = view;
    fSelection = selection;
}

void TEntityListDeleteCommand::Free() {
    if (fSelection) {
        // The command's uses of the entities are given back while the list still holds them.
        ReleaseAllEntities(fSelection);
        fSelection->Free();
        fSelection = nullptr;
    }
    TMAObject::Free();
}

void TEntityListDeleteCommand::DeleteEntity(TEntity* entity) { entity->Delete(); }

void TEntityListDeleteCommand::RestoreEntity(TEntity* entity) { entity->Insert(1); }

// DeleteEntity is virtual, so a subclass adds its work per entity. An exception ends the loop and
// leaves the later entities untouched.
void TEntityListDeleteCommand::DoIt() {
    for (int32_t i = 1; fSelection && i <= fSelection->GetSize(); ++i)
        DeleteEntity(static_cast<TEntity*>(fSelection->At(i)));
}

void TEntityListDeleteCommand::UndoIt() {
    for (int32_t i = 1; fSelection && i <= fSelection->GetSize(); ++i)
        RestoreEntity(static_cast<TEntity*>(fSelection->At(i)));
}

void TInMenueEntityDeleteCommand::InitInMenueEntityDeleteCommand(TEntityList* list, TView* view,
                                                                 TList* selection) {
    fSavedLinks = nullptr;
    // Sets fSelection, which the loop below walks, so it has to come first.
    InitDeleteEntityCommand(list, view, selection);
    fSavedLinks = new TList();
    fSavedLinks->InitList();
    for (int32_t i = 1; fSelection && i <= fSelection->GetSize(); ++i) {
        auto* entity = dynamic_cast<TInMenueEntity*>(fSelection->At(i));
        TDynamicArray* links = nullptr;
        if (entity) {
            links = entity->LoadOtherUserLinks(2);
        } else {
            // An entity of another class still gets an empty array to keep positions aligned: if
            // the second of three is such an entity, the third one's links stay at position 3.
            links = new TDynamicArray();
            links->InitDynamicArray(0, kInMenuLinkLength);
        }
        fSavedLinks->InsertLast(links);
    }
}

void TInMenueEntityDeleteCommand::Free() {
    if (fSavedLinks) {
        fSavedLinks->FreeAll();
        fSavedLinks = nullptr;
    }
    TEntityListDeleteCommand::Free();
}

// Nil for an entity outside the selection, which callers treat as no links to handle. A selected
// entity without an array is reported as a failure instead.
TDynamicArray* TInMenueEntityDeleteCommand::SavedLinksOf(TEntity* entity) {
    const int32_t at = fSelection ? fSelection->IdentityIndexOf(entity) : 0;
    if (at == 0)
        return nullptr;
    auto* links = static_cast<TDynamicArray*>(fSavedLinks ? fSavedLinks->At(at) : nullptr);
    if (!links)
        Failure(kInMenuNoMemory, 0);
    return links;
}

// Removes only the other users' links; the current user's goes in the entity's own Delete.
// Failures here are not swallowed, so one raised by a link leaves the entity undeleted.
void TInMenueEntityDeleteCommand::DeleteEntity(TEntity* entity) {
    if (TDynamicArray* links = SavedLinksOf(entity); links && LinksWritable()) {
        for (int32_t i = 1; i <= links->GetSize(); ++i) {
            LinkImage link;
            links->GetElementsAt(i, link.data(), 1);
            gCurrentDatabase->DeleteRecord(kMenuLinkFile, kOneUserLink, link.data());
        }
    }
    TEntityListDeleteCommand::DeleteEntity(entity);
}

// Writes the other users' links back first; the current user's returns through the entity's Insert
// if fInMenu is still set.
void TInMenueEntityDeleteCommand::RestoreEntity(TEntity* entity) {
    if (TDynamicArray* links = SavedLinksOf(entity); links && LinksWritable()) {
        for (int32_t i = 1; i <= links->GetSize(); ++i) {
            LinkImage link;
            links->GetElementsAt(i, link.data(), 1);
            int32_t position = 0;
            gCurrentDatabase->AddRecord(kMenuLinkFile, position, link.data());
        }
    }
    TEntityListDeleteCommand::RestoreEntity(entity);
}
