/*
 * Keeps six menus of templates in step with the stored templates. Behind each menu stands a list
 * sorted by name, and a template's place in the list, counted from 1, is also its item number in
 * the menu. Loading and the broadcasts about inserted, changed and deleted templates end in
 * InsertItem and RemoveItem, which change list and menu together. A choice goes the other way,
 * from item number to template. The messenger must be initialized before it is registered or
 * loaded, because both paths use its lists.
 */
#include "UVorlageMessenger.h"

#include "UFailure.h"
#include "UIndicator.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UMenus.h"
#include "ui/Menus.h"
#include "UMessengerSupport.h"
#include "USystemGlue.h"
#include "UVorlageKontoeintrag.h"
#include "UZentavoCommandNeighbours.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TVorlageMessengerList, TSortedList)
MA_DEFINE_CLASS(TVorlageMessenger, TEntityMessenger)

TVorlageMessenger* gVorlageMessenger = nullptr;

namespace {

// The order here decides list and menu: kind 9 is the fifth, so it has index 5, list 4 and menu 34
// (30 + 4).
constexpr std::array<int16_t, kVorlageMenuCount> kVorlageMenuKinds{2, 3, 4, 5, 9, 11};
constexpr int16_t kFirstVorlageMenu = 30;

// The index (1 to 6) of a kind with a menu; 0 for the others.
int16_t VorlageIndexOfKind(int16_t kind) {
    for (size_t i = 0; i < kVorlageMenuKinds.size(); ++i)
        if (kVorlageMenuKinds[i] == kind)
            return static_cast<int16_t>(i + 1);
    return 0;
}

bool VorlageHasID(TMAObject* element, void* id) {
    return static_cast<TEntity*>(element)->GetID() == *static_cast<int32_t*>(id);
}

TVorlageKontoeintrag* GetVorlageByID(int32_t id) {
    return dynamic_cast<TVorlageKontoeintrag*>(GetKontoeintragByID(kVorlageKontoeintragType, id));
}

struct VorlageLoadContext {
    TVorlageMessenger* messenger;
    TIndicatorEvtHandler* progress;
};

void LoadMenuVorlage(TEntity* entity, void* context) {
    auto* load = static_cast<VorlageLoadContext*>(context);
    if (auto* tmpl = dynamic_cast<TVorlageKontoeintrag*>(entity))
        load->messenger->InsertItem(tmpl);
    if (load->progress)
        load->progress->StepForward(true);
}

} // namespace

// ---- list

void TVorlageMessengerList::InitVorlageMessengerList() { InitSortedList(); }

// Only names count, so two templates of the same name compare as equal; that is why InsertItem and
// RemoveItem look up places by identity.
int16_t TVorlageMessengerList::Compare(TMAObject* a, TMAObject* b) {
    const int order = CompareStr255(static_cast<TVorlageKontoeintrag*>(a)->GetName(),
                                    static_cast<TVorlageKontoeintrag*>(b)->GetName());
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// ---- messenger

void TVorlageMessenger::InitVorlageMessenger() {
    for (auto& list : fLists) {
        list = new TVorlageMessengerList();
        list->InitVorlageMessengerList();
    }
    fMenus.fill(nullptr);
    InitEntityMessenger();
    // A menu that already exists is borrowed. Otherwise GetAppMenu supplies it and the flag is
    // set, so that Free disposes of just those menus.
    for (size_t i = 0; i < fMenus.size(); ++i) {
        const auto id = static_cast<int16_t>(kFirstVorlageMenu + i);
        fMenus[i] = GetMenuByID(id);
        fOwnsMenu[i] = fMenus[i] == nullptr;
        if (fOwnsMenu[i])
            fMenus[i] = GetAppMenu(id);
    }
}

void TVorlageMessenger::Free() {
    for (size_t i = 0; i < fLists.size(); ++i) {
        if (fLists[i]) {
            // Gives back the uses InsertItem took, which has to happen while the list still knows
            // its elements.
            ReleaseAllEntities(fLists[i]);
            fLists[i]->Free();
            fLists[i] = nullptr;
        }
        if (fOwnsMenu[i] && fMenus[i])
            ui::DisposeMenu(fMenus[i]);
        fMenus[i] = nullptr;
    }
    TEntityMessenger::Free();
}

// Raises -50 for a kind without a menu instead of answering 0, so MenuOfKind can subtract 1
// without leaving the array.
int16_t TVorlageMessenger::KindToIndex(int16_t kind) {
    const int16_t index = VorlageIndexOfKind(kind);
    if (index == 0)
        FailOSErr(-50);
    return index;
}

void TVorlageMessenger::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityMessenger::EntityChanged(event, entity, typeCode, id);
    if (typeCode != kVorlageKontoeintragType)
        return;
    TVorlageKontoeintrag* tmpl = AcquireBroadcastEntity<TVorlageKontoeintrag>(entity, id, &GetVorlageByID, true);
    HeldEntityUse use(tmpl);
    if (tmpl) {
        if (event == kEntityUpdated)
            UpdateItem(tmpl);
        else if (event == kEntityDeleted)
            RemoveItem(tmpl, 0);
        else if (event == kEntityInserted)
            InsertItem(tmpl);
    } else if (event == kEntityDeleted) {
        // With no template object at hand, a deletion can still be carried out by comparing the id
        // with the listed templates.
        RemoveItem(nullptr, id);
    }
}

// Taking out and putting back covers a new name (new place), a new kind (other menu) and a cleared
// menu flag (InsertItem then leaves it out).
void TVorlageMessenger::UpdateItem(TVorlageKontoeintrag* tmpl) {
    // RemoveItem gives up the list's use, which may be the last one; this extra use keeps the
    // template alive until InsertItem has run.
    tmpl->Retain();
    HeldEntityUse use(tmpl);
    RemoveItem(tmpl, 0);
    InsertItem(tmpl);
}

void TVorlageMessenger::RemoveItem(TVorlageKontoeintrag* tmpl, int32_t id) {
    // All lists are searched, since the kind may have changed since insertion and no longer tells
    // where the template sits.
    for (size_t i = 0; i < fLists.size(); ++i) {
        TVorlageMessengerList* list = fLists[i];
        TVorlageKontoeintrag* found = tmpl ? tmpl : FindByID(list, id);
        const auto index = found ? static_cast<int16_t>(list->IdentityIndexOf(found)) : int16_t{0};
        if (index == 0)
            continue;
        list->AtDelete(index);
        if (fMenus[i])
            ui::DeleteMenuItem(fMenus[i], index);
        // Released last, because the object may end here.
        ReleaseEntity(found);
        return;
    }
}

void TVorlageMessenger::InsertItem(TVorlageKontoeintrag* tmpl) {
    const int16_t index = VorlageIndexOfKind(tmpl->GetKind());
    if (!tmpl->IsInMenue() || index == 0)
        return;
    const auto i = static_cast<size_t>(index - 1);
    fLists[i]->Insert(tmpl);
    // The list's own use, given back by RemoveItem or Free.
    tmpl->Retain();
    const auto position = static_cast<int16_t>(fLists[i]->IdentityIndexOf(tmpl));
    // The item goes in after the given one: list place 1 passes 0 and lands at the top, place 3
    // passes 2. The fixed items at the end move down.
    if (fMenus[i] && position != 0)
        ui::InsertMenuItemText(fMenus[i], tmpl->GetName(), static_cast<int16_t>(position - 1));
}

void TVorlageMessenger::LoadMenus(TIndicatorEvtHandler* progress) {
    if (progress)
        progress->SetMessage(res::GetString(kVorlageLoadString), true);
    auto* kartei = new TVorlageInMenueKartei();
    try {
        kartei->InitVorlageInMenueKartei(nullptr);
        VorlageLoadContext context{this, progress};
        kartei->LoadEntitiesByKey(0, true, true, false, &LoadMenuVorlage, &context);
    } catch (...) {
        kartei->Free();
        throw;
    }
    kartei->Free();
}

// With three templates, items 1 to 3 are templates, 4 is the separator and gives null, and 5 (n +
// 2) makes a new template of the kind. In both successful cases the caller receives a use it must
// release.
TVorlageKontoeintrag* TVorlageMessenger::MenuChoice(int16_t kind, int16_t item) {
    const int16_t index = VorlageIndexOfKind(kind);
    if (item <= 0 || index == 0)
        return nullptr;
    const int16_t n = CountMenuTemplates(kind);
    if (item == n + 2) {
        TVorlageKontoeintrag* tmpl = NewVorlageKontoeintrag(kind);
        FailNil(tmpl);
        tmpl->PrepareNew();
        return tmpl;
    }
    if (item > n)
        return nullptr;
    return GetMenuTemplate(kind, item);
}

ui::MenuRef TVorlageMessenger::MenuOfKind(int16_t kind) { return fMenus[static_cast<size_t>(KindToIndex(kind) - 1)]; }

TVorlageKontoeintrag* TVorlageMessenger::FindByID(TList* list, int32_t id) {
    int32_t index = 0;
    if (!list || !list->FirstThat(&VorlageHasID, &id, true, index))
        return nullptr;
    return static_cast<TVorlageKontoeintrag*>(list->At(index));
}

// Runs from the end because RemoveItem shortens the list; the places still to be visited stay
// valid.
void TVorlageMessenger::RemoveAll() {
    for (TVorlageMessengerList* list : fLists)
        for (auto i = static_cast<int16_t>(list->GetSize()); i >= 1; --i)
            RemoveItem(static_cast<TVorlageKontoeintrag*>(list->At(i)), 0);
}

int16_t TVorlageMessenger::CountMenuTemplates(int16_t kind) {
    const int16_t index = VorlageIndexOfKind(kind);
    return index == 0 ? int16_t{0} : static_cast<int16_t>(fLists[static_cast<size_t>(index - 1)]->GetSize());
}

TVorlageKontoeintrag* TVorlageMessenger::GetMenuTemplate(int16_t kind, int16_t position) {
    const int16_t index = VorlageIndexOfKind(kind);
    if (index == 0 || position < 1 || position > CountMenuTemplates(kind))
        return nullptr;
    auto* tmpl = static_cast<TVorlageKontoeintrag*>(fLists[static_cast<size_t>(index - 1)]->At(position));
    tmpl->Retain();
    return tmpl;
}

// ---- unit start

namespace {

// A choice from a template menu makes the command that opens a new order
// from that template (the menu's last item: a fresh order of the menu's
// kind; its separator: nothing).
class VorlageMenuNeighbours : public ForwardingCommandNeighbours {
public:
    TCommand* MakeTemplateCommand(int16_t menu, int16_t item) override {
        auto* command = new TAbreissVorlageFromMenuCommand();
        try {
            command->InitFromMenu(menu, item, nullptr, false);
        } catch (...) {
            // The command has not reached the caller yet, so it is freed here before the failure
            // is passed on.
            command->Free();
            throw;
        }
        return command;
    }
};

} // namespace

void InitUVorlageMessenger() {
    auto* messenger = new TVorlageMessenger();
    messenger->InitVorlageMessenger();
    gVorlageMessenger = messenger;
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gVorlageMessenger, true);
    SetVorlagenMenue(gVorlageMessenger);
    // Static, so that the installed object outlives this function.
    static VorlageMenuNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}

void DoneUVorlageMessenger() {
    if (!gVorlageMessenger)
        return;
    // Menu access and broadcasts are cut off before the messenger is freed, so neither can reach a
    // dead object. A second call finds null and does nothing.
    SetVorlagenMenue(nullptr);
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gVorlageMessenger, false);
    gVorlageMessenger->Free();
    gVorlageMessenger = nullptr;
}
