/*
 * Keeps a name-sorted list of saved views and the views menu in step, so that a view's list
 * position is also its menu item. Entity broadcasts reach EntityChanged, which turns them into
 * insertions and removals and then passes them on to the source list. The messenger holds one use
 * of each listed view, while the views it hands out carry a use of their own for the caller. The
 * classes further down connect the messenger to the shell: they fill and empty the menu with the
 * database and open an editor for a menu choice. InitUSichtMessenger has to run first, and
 * DoneUSichtMessenger takes the messenger away again.
 */
#include "USichtMessenger.h"

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UMenus.h"
#include "ui/Menus.h"
#include "UMessengerSupport.h"
#include "USearchDatePopup.h"
#include "USicht.h"
#include "USichtView.h"
#include "UVorlageMessenger.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoNeighbours.h"
#include "USystemGlue.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSichtMessengerList, TSortedList)
MA_DEFINE_CLASS(TSichtMessenger, TEntityMessenger)

TSichtMessenger* gSichtMessenger = nullptr;

namespace {


SichtQuellenliste* gSichtQuellenliste = nullptr;

bool SichtHasID(TMAObject* element, void* id) {
    return static_cast<TEntity*>(element)->GetID() == *static_cast<int32_t*>(id);
}

// The lookup's use ends with this call, as InsertItem takes one of its own for the list. An id
// without a view is passed over and still answers true.
bool LoadMenuSicht(uint32_t, int32_t id, void* context) {
    TSicht* view = GetSichtByID(id);
    HeldEntityUse use(view);
    if (view)
        static_cast<TSichtMessenger*>(context)->InsertItem(view);
    return true;
}

// The casts hold because the flag that picks the class also picks the init method. The caller owns
// the one use of the new view.
TSicht* NewSichtOf(bool stored) {
    TSicht* view = stored ? new TSicht() : new TNotInDBSicht();
    if (stored)
        view->InitSicht(0, -1, nullptr);
    else
        static_cast<TNotInDBSicht*>(view)->InitNotInDBSicht(0, -1, nullptr);
    return view;
}

// Every saved-view editor in the view's tree searches again.
void RefreshEditorsIn(TView* view, void*) {
    // An editor ends the descent in its branch; other views are only passed through on the way to
    // their subviews.
    if (auto* editor = dynamic_cast<TSichtEditorView*>(view)) {
        editor->RunSearch();
        return;
    }
    view->EachSubView(&RefreshEditorsIn, nullptr);
}

} // namespace

void SetSichtQuellenliste(SichtQuellenliste* list) { gSichtQuellenliste = list; }

// ---- list

void TSichtMessengerList::InitSichtMessengerList() { InitSortedList(); }

int16_t TSichtMessengerList::Compare(TMAObject* a, TMAObject* b) {
    // Reduced to -1, 0 or 1, so that narrowing to 16 bits cannot change the sign. Views of the
    // same name compare equal, which is why IndexOf searches by identity.
    const int order = CompareStr255(static_cast<TSicht*>(a)->fName, static_cast<TSicht*>(b)->fName);
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// ---- messenger

void TSichtMessenger::InitSichtMessenger() {
    // Free tests both pointers, so they have to be null until the list and the menu exist.
    fList = nullptr;
    fMenu = nullptr;
    fNameCounter = 0;
    InitEntityMessenger();
    fList = new TSichtMessengerList();
    fList->InitSichtMessengerList();
    fMenu = GetMenuByID(kSichtMenu);
    // Outside the menu bar the messenger keeps a menu of its own.
    fOwnsMenu = fMenu == nullptr;
    if (fOwnsMenu)
        fMenu = GetAppMenu(kSichtMenu);
}

void TSichtMessenger::Free() {
    if (fList) {
        // Gives back the uses InsertItem took, which must happen while the list still knows its
        // views.
        ReleaseAllEntities(fList);
        fList->Free();
        fList = nullptr;
    }
    // A menu found in the menu bar belongs to the bar and is left alone.
    if (fOwnsMenu && fMenu)
        ui::DisposeMenu(fMenu);
    fMenu = nullptr;
    TEntityMessenger::Free();
}

void TSichtMessenger::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityMessenger::EntityChanged(event, entity, typeCode, id);
    if (typeCode != kSichtType)
        return;
    TSicht* view = AcquireBroadcastEntity<TSicht>(entity, id, &GetSichtByID, true);
    HeldEntityUse use(view);
    if (view) {
        // An update removes and reinserts the view, because its name may sort elsewhere now or its
        // menu flag may have changed.
        if (event == kEntityUpdated)
            UpdateItem(view);
        else if (event == kEntityDeleted)
            RemoveItem(view, 0);
        else if (event == kEntityInserted)
            InsertItem(view);
    } else if (event == kEntityDeleted) {
        // Without an object to compare, the deleted view is found in the list by its id.
        RemoveItem(nullptr, id);
    }
    // Told after the menu is up to date, and also when the view is null; the id then says which
    // one is meant.
    if (gSichtQuellenliste)
        gSichtQuellenliste->SichtChanged(event, view, id);
}

void TSichtMessenger::UpdateItem(TSicht* view) {
    // Removing the item gives up the list's use, so a further one keeps the view alive until it is
    // inserted again.
    view->Retain();
    HeldEntityUse use(view);
    RemoveItem(view, 0);
    InsertItem(view);
}

void TSichtMessenger::RemoveItem(TSicht* view, int32_t id) {
    // The id counts only when no view is given. Neither search finding anything gives index 0, and
    // nothing happens.
    const int16_t index = view ? IndexOf(view) : IndexOf(FindByID(fList, id));
    if (index == 0)
        return;
    // Fetched before the deletion, after which the index means another view, and released last,
    // since that may free it.
    auto* removed = static_cast<TEntity*>(fList->At(index));
    fList->AtDelete(index);
    if (fMenu)
        ui::DeleteMenuItem(fMenu, index);
    ReleaseEntity(removed);
}

void TSichtMessenger::InsertItem(TSicht* view) {
    // Together with UpdateItem this is also how a view leaves the menu: it is removed and then not
    // inserted again.
    if (!view->IsInMenu())
        return;
    fList->Insert(view);
    view->Retain();
    // The sorted list chooses the place, so the index is read back. The menu wants the item to
    // insert behind: a view that lands at 3 goes after item 2.
    const int16_t index = IndexOf(view);
    if (fMenu && index != 0)
        ui::InsertMenuItemText(fMenu, view->fName, static_cast<int16_t>(index - 1));
}

void TSichtMessenger::LoadMenu(TIndicatorEvtHandler* progress) {
    if (progress)
        progress->SetMessage(res::GetString(kSichtLoadString), true);
    // Only adds views. LoadMenus empties the menu beforehand, or a second load would list the
    // views twice.
    ProgressLinkWalk::Walk(progress, kSichtType, &LoadMenuSicht, this);
}

int16_t TSichtMessenger::IndexOf(TSicht* view) {
    return view ? static_cast<int16_t>(fList->IdentityIndexOf(view)) : int16_t{0};
}

// With three views, items 1 to 3 are the views, 4 the separator, 5 a new view and 0 a search; -1,
// 4 and 6 give nil.
TSicht* TSichtMessenger::MenuChoice(int16_t item) {
    const int16_t n = Count();
    if (item < 0 || item > n + 2 || item == n + 1)
        return nullptr;
    if (item == n + 2)
        return NewSicht();
    if (item == 0) {
        // Holding the option key turns the template off, so the search starts from the default
        // criteria.
        const bool option = fOptionKeyDown ? fOptionKeyDown() : IsOptionKeyDown();
        return MakeSearchView(true, !option);
    }
    auto* view = static_cast<TSicht*>(fList->At(item));
    // The list keeps its own use, so the caller's has to be added.
    view->Retain();
    return view;
}

TSicht* TSichtMessenger::NewTransientSicht(int32_t id) {
    auto* view = static_cast<TNotInDBSicht*>(NewSichtOf(false));
    view->fDeleteOnFree = false;
    // The negated id, for instance -7 for 7, keeps the view apart from one stored under the
    // positive id.
    view->SetID(-id);
    view->SetNewTag(kStoredEntityTag);
    return view;
}

TSicht* TSichtMessenger::MakeSearchView(bool storedKind, bool useTemplate) {
    TSicht* tmpl = useTemplate ? FindSichtByName(res::GetString(kSichtSearchName)) : nullptr;
    HeldEntityUse templateUse(tmpl);
    TSicht* view = storedKind ? NewSicht() : NewSichtOf(false);
    // NewSicht has already prepared a view of the stored kind, so only the other kind still needs
    // it.
    if (!storedKind)
        view->PrepareNew();
    try {
        if (tmpl) {
            view->CopyFrom(tmpl);
            view->PrepareNew();
            view->PrepareCopy(tmpl);
            view->fName.clear();
        } else {
            // The upper half of a DMYLong is the year, so the range begins on 1 January of last
            // year: a day in 2024 gives 1 January 2023. The end is the largest 32-bit value and
            // thus open.
            const DMYLong today = Today();
            view->fVonDatum = MakeDMYLong(today / 65536 - 1, 1, 1);
            view->fBisDatum = 2147483647;
            view->fDatumsbereich = 12;
        }
        view->fName = NextDefaultName().substr(0, kSichtNameLength);
        // Cleared for both kinds, so GetMenuID of an editor on a search view answers -1.
        view->fStoredKind = false;
    } catch (...) {
        // The caller never gets the view if this fails, so its use is given back here.
        ReleaseEntity(view);
        throw;
    }
    return view;
}

TSicht* TSichtMessenger::FindByID(TList* list, int32_t id) {
    int32_t index = 0;
    if (!list || !list->FirstThat(&SichtHasID, &id, true, index))
        return nullptr;
    return static_cast<TSicht*>(list->At(index));
}

void TSichtMessenger::RemoveAll() {
    // Counts down because a removal moves the later views forward; the positions still to come
    // stay valid.
    for (int16_t i = Count(); i >= 1; --i)
        RemoveItem(static_cast<TSicht*>(fList->At(i)), 0);
}

TSicht* TSichtMessenger::NewSicht() {
    TSicht* view = NewSichtOf(true);
    view->PrepareNew();
    return view;
}

std::string TSichtMessenger::NextDefaultName() {
    // Raised before use, so the first name ends in 1. Emptying the menu does not set it back.
    ++fNameCounter;
    return res::GetString(kSichtSearchName) + " " + std::to_string(fNameCounter);
}

int16_t TSichtMessenger::Count() { return fList ? static_cast<int16_t>(fList->GetSize()) : int16_t{0}; }

void TSichtMessenger::OpenStandardView() {
    TSicht* view = FindSichtByName(res::GetString(kSichtStandardName));
    // No view of the standard name: the item for a new view, two past the last one, supplies it.
    if (!view)
        view = MenuChoice(static_cast<int16_t>(Count() + 2));
    if (!view)
        return;
    // The editor's window takes the use the lookup gave (releasing it here
    // as well took the menu list's use, and the listed view was freed).
    try {
        view->OpenEditWindow(nullptr, false, nullptr);
    } catch (...) {
        ReleaseEntity(view);
        throw;
    }
}

void TSichtMessenger::RefreshOpenEditors() {
    if (!gCurrentDatabase)
        return;
    gCurrentDatabase->EachWindow(&RefreshEditorsIn, nullptr);
}

// ---- unit start

namespace {

// The program's saved views behind the shell: the views a new database
// gets are stored ones, found by name in the database; the views menu and
// the template menus follow the database: filled when it is opened,
// emptied when it closes.
class SichtMenus : public SavedViews {
public:
    // A stored view of the name (cut to 31 characters) over booked (kind
    // 1) or pending (2) entries, its criteria area shown, every row to
    // match, and in the menu of the user who makes it: its insertion links
    // it into that user's menu and, for the two reserved names, into every
    // other user's, and the views menu takes it from the insertion's
    // notice.
    int32_t Create(const std::string& name, int16_t kind) override {
        if (!gCurrentDatabase)
            return 0;
        TSicht* view = NewSichtOf(true);
        HeldEntityUse use(view);
        view->PrepareNew();
        view->fName = name.substr(0, kSichtNameLength);
        view->fDatei = kind;
        view->fOptionsShown = true;
        view->fAnyRow = false;
        view->fInMenu = true;
        view->Insert(0);
        // Read after the insertion and while the use still holds the view.
        return view->GetID();
    }
    int32_t FindByName(const std::string& name) override {
        if (!gCurrentDatabase)
            return 0;
        TSicht* view = FindSichtByName(name);
        HeldEntityUse use(view);
        return view ? view->GetID() : 0;
    }
    void LoadMenus(TIndicatorEvtHandler* indicator) override {
        EmptyMenus();
        if (gSichtMessenger)
            gSichtMessenger->LoadMenu(indicator);
        if (gVorlageMessenger)
            gVorlageMessenger->LoadMenus(indicator);
    }
    void EmptyMenus() override {
        if (gSichtMessenger)
            gSichtMessenger->RemoveAll();
        if (gVorlageMessenger)
            gVorlageMessenger->RemoveAll();
    }
};

// A choice from the views menu opens that view's editor (a new view for
// its last item, a search for item 0).
class SichtMenuNeighbours : public ForwardingCommandNeighbours {
public:
    void OpenSichtFromMenu(int16_t position) override {
        if (!gSichtMessenger)
            return;
        TSicht* view = gSichtMessenger->MenuChoice(position);
        if (!view)
            return;
        // The editor's window takes the use the choice gave.
        try {
            view->OpenEditWindow(nullptr, false, nullptr);
        } catch (...) {
            ReleaseEntity(view);
            throw;
        }
    }
};

} // namespace

void InitUSichtMessenger() {
    auto* messenger = new TSichtMessenger();
    messenger->InitSichtMessenger();
    gSichtMessenger = messenger;
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gSichtMessenger, true);
    InstallSichtMenus();
}

void InstallSichtMenus() {
    static SichtMenus menus;
    if (!ProgramNeighbours().fViews)
        ProgramNeighbours().fViews = &menus;
    // Static like the menus object above, as the program goes on referring to both after this
    // function returns.
    static SichtMenuNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}

void DoneUSichtMessenger() {
    if (!gSichtMessenger)
        return;
    // Signed off before it is freed, so that no broadcast can reach a messenger that is gone.
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gSichtMessenger, false);
    gSichtMessenger->Free();
    gSichtMessenger = nullptr;
}
