/*
 * Mirrors the categories marked for menus in a sorted list and in the shared category menu, with
 * list position i equal to menu item i. Changes arrive through EntityChanged, the first fill
 * through LoadCategories; both end in CategoryInserted and CategoryDeleted, which change list and
 * menu together. The list holds one use of a category from its insertion to its removal.
 * InitUKategorieMessenger has to run before a TKategorieAskPopUp can get the menu.
 */
#include "UKategorieMessenger.h"

#include "UFailure.h"
#include "UIndicator.h"
#include "UKategorie.h"
#include "ULinkRecords.h"
#include "UMessengerSupport.h"
#include "UMenus.h"
#include "USystemGlue.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorieMessengerList, TSortedList)
MA_DEFINE_CLASS(TKategorieMessenger, TEntityMessenger)
MA_DEFINE_CLASS(TKategorieAskPopUp, TBevelButton)

TKategorieMessenger* gKategorieMessenger = nullptr;

namespace {

constexpr uint32_t kCategoryInserted = 0x45494E53; // 'EINS'
constexpr uint32_t kCategoryUpdated = 0x45555044;  // 'EUPD'
constexpr uint32_t kCategoryDeleted = 0x4544454C;  // 'EDEL'

KategorieChooser* gKategorieChooser = nullptr;

bool CategoryHasID(TMAObject* element, void* id) {
    return static_cast<TEntity*>(element)->GetID() == *static_cast<int32_t*>(id);
}

// The walk hands over ids, and context is the messenger that started it. The list takes its own
// use in CategoryInserted, so the one held here can end with the function. An id without category
// is passed over.
bool LoadMenuCategory(uint32_t, int32_t id, void* context) {
    TKategorie* category = GetKategorieByID(id);
    HeldEntityUse use(category);
    if (category)
        static_cast<TKategorieMessenger*>(context)->CategoryInserted(category);
    return true;
}

} // namespace

void SetKategorieChooser(KategorieChooser* chooser) { gKategorieChooser = chooser; }

void TKategorieMessengerList::InitKategorieMessengerList() { InitSortedList(); }

// Both names are cut as the menu text is, so the order follows what the menu shows. Two categories
// with the same cut name compare as 0, which is why positions are looked up by identity.
int16_t TKategorieMessengerList::Compare(TMAObject* a, TMAObject* b) {
    const int order = CompareStr255(static_cast<TKategorie*>(a)->GetBezeichnung().substr(0, kKategorieNameLength),
                                    static_cast<TKategorie*>(b)->GetBezeichnung().substr(0, kKategorieNameLength));
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

void TKategorieMessenger::InitKategorieMessenger() {
    fCategories = nullptr;
    fCategoryMenu = nullptr;
    InitEntityMessenger();
    fCategories = new TKategorieMessengerList();
    fCategories->InitKategorieMessengerList();
    // A menu of its own: its changes stay in memory.
    fCategoryMenu = GetAppMenu(kCategoryMenu);
}

void TKategorieMessenger::Free() {
    if (fCategories) {
        ReleaseAllEntities(fCategories);
        fCategories->Free();
        fCategories = nullptr;
    }
    TEntityMessenger::Free();
}

void TKategorieMessenger::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityMessenger::EntityChanged(event, entity, typeCode, id);
    if (typeCode != kKategorieType)
        return;
    TKategorie* category = AcquireBroadcastEntity<TKategorie>(entity, id, &GetKategorieByID, true);
    HeldEntityUse use(category);
    // Without the category itself a deletion can still be carried out, because the id finds the
    // entry in the list; the other events need the object.
    if (!category) {
        if (event == kCategoryDeleted)
            CategoryDeleted(nullptr, id);
        return;
    }
    if (event == kCategoryUpdated)
        CategoryUpdated(category);
    else if (event == kCategoryDeleted)
        CategoryDeleted(category, 0);
    else if (event == kCategoryInserted)
        CategoryInserted(category);
}

void TKategorieMessenger::CategoryInserted(TKategorie* category) {
    if (!category->IsInMenu())
        return;
    fCategories->Insert(category);
    category->Retain();
    const auto i = static_cast<int16_t>(fCategories->IdentityIndexOf(category));
    // The new text goes in behind item i - 1: position 1 lands at the top, position 3 behind item
    // 2. That keeps item numbers and list positions equal.
    if (i != 0 && fCategoryMenu)
        ui::InsertMenuItemText(fCategoryMenu, category->GetBezeichnung().substr(0, kKategorieNameLength),
                               static_cast<int16_t>(i - 1));
}

void TKategorieMessenger::CategoryDeleted(TKategorie* category, int32_t id) {
    const int16_t i = category ? static_cast<int16_t>(fCategories->IdentityIndexOf(category)) : IndexOfID(id);
    if (i == 0)
        return;
    // The pointer is read before AtDelete gives up the position, and the use is given back last,
    // since the category may end with it.
    auto* removed = static_cast<TEntity*>(fCategories->At(i));
    fCategories->AtDelete(i);
    if (fCategoryMenu)
        ui::DeleteMenuItem(fCategoryMenu, i);
    ReleaseEntity(removed);
}

void TKategorieMessenger::CategoryUpdated(TKategorie* category) {
    // A new name can move the category and a cleared menu mark can drop it, so it is removed and
    // inserted again: with Auto, Miete, Reise, renaming Miete to Zins deletes item 2 and makes it
    // item 3. The extra use keeps the category alive once CategoryDeleted has given back the
    // list's use.
    category->Retain();
    HeldEntityUse use(category);
    CategoryDeleted(category, 0);
    CategoryInserted(category);
}

void TKategorieMessenger::LoadCategories(TIndicatorEvtHandler* progress) {
    if (progress)
        progress->SetMessage(res::GetString(kLoadCategoriesString), true);
    ProgressLinkWalk::Walk(progress, kKategorieType, &LoadMenuCategory, this);
}

void TKategorieMessenger::RemoveAllCategories() {
    // Counts down so that the positions still to come do not shift.
    for (int16_t i = CategoryCount(); i >= 1; --i)
        CategoryDeleted(static_cast<TKategorie*>(fCategories->At(i)), 0);
}

int16_t TKategorieMessenger::IndexOfCategory(TEntity* category) {
    return category ? static_cast<int16_t>(fCategories->IdentityIndexOf(category)) : int16_t{0};
}

int32_t TKategorieMessenger::CategoryIDAt(int16_t position) {
    if (position < 1 || position > CategoryCount())
        return 0;
    return static_cast<TEntity*>(fCategories->At(position))->GetID();
}

TKategorie* TKategorieMessenger::CategoryAt(int16_t item, TWindow* parent) {
    const int16_t c = CategoryCount();
    // With 5 categories, items 1 to 5 answer a category, item 7 runs the chooser if one is set,
    // and item 6 gives nil.
    if (item >= 1 && item <= c) {
        auto* category = static_cast<TKategorie*>(fCategories->At(item));
        category->Retain();
        return category;
    }
    if (item == c + 2 && gKategorieChooser)
        return gKategorieChooser->ChooseKategorie(nullptr, parent);
    return nullptr;
}

int16_t TKategorieMessenger::IndexOfID(int32_t id) {
    int32_t index = 0;
    if (!fCategories || !fCategories->FirstThat(&CategoryHasID, &id, true, index))
        return 0;
    return static_cast<int16_t>(index);
}

int16_t TKategorieMessenger::CategoryCount() {
    return fCategories ? static_cast<int16_t>(fCategories->GetSize()) : int16_t{0};
}

void TKategorieAskPopUp::CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                                       int32_t maximum, int16_t kind) {
    TBevelButton::CreateControl(bounds, title, value, minimum, maximum, kind);
    ui::MenuRef menu = gKategorieMessenger ? gKategorieMessenger->GetCategoryMenu() : nullptr;
    if (!menu)
        return;
    // The menu is shared, so check marks left in it are cleared before this button takes it over.
    for (int16_t k = 1; k <= ui::CountMenuItems(menu); ++k)
        ui::CheckMenuItem(menu, k, false);
    SetMenuHandle(menu);
}

void InitUKategorieMessenger() {
    gKategorieMessenger = nullptr;
    auto* messenger = new TKategorieMessenger();
    messenger->InitKategorieMessenger();
    gKategorieMessenger = messenger;
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gKategorieMessenger, true);
    RegisterClassName(TKategorieAskPopUp::ClassRef());
}
