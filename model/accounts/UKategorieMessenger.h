// The category messenger: keeps the shared category menu ('MENU' 3050) in
// step with the categories that the logged-in user shows in menus, in
// alphabetical order, and turns a chosen item back into a category. With
// c categories, category i is item i; the resource's own items follow,
// item c + 2 opening the category chooser.
#pragma once

#include <cstdint>

#include "UButtons.h"
#include "UEntity.h"
#include "ui/Menus.h"

class TIndicatorEvtHandler;
class TKategorie;
class TWindow;

inline constexpr int16_t kCategoryMenu = 3050;
inline constexpr int16_t kLoadCategoriesString = 3050;

// Categories ordered by their names in the system's localized order.
class TKategorieMessengerList : public TSortedList {
    MA_DECLARE_CLASS(TKategorieMessengerList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitKategorieMessengerList();
};

class TKategorieMessenger : public TEntityMessenger {
    MA_DECLARE_CLASS(TKategorieMessenger)
public:
    void Free() override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    virtual void InitKategorieMessenger();
    virtual void CategoryUpdated(TKategorie* category);
    virtual void CategoryDeleted(TKategorie* category, int32_t id);
    virtual void CategoryInserted(TKategorie* category);
    virtual void LoadCategories(TIndicatorEvtHandler* progress);
    virtual ui::MenuRef GetCategoryMenu() { return fCategoryMenu; }
    virtual int16_t IndexOfCategory(TEntity* category);
    virtual int32_t CategoryIDAt(int16_t position);
    // The category of a menu item with one use for the caller; the
    // chooser's item runs the chooser; nil for the other items.
    virtual TKategorie* CategoryAt(int16_t item, TWindow* parent);
    virtual int16_t IndexOfID(int32_t id);
    virtual void RemoveAllCategories();
    virtual int16_t CategoryCount();

    TKategorieMessengerList* fCategories = nullptr;
    ui::MenuRef fCategoryMenu = nullptr;
};

extern TKategorieMessenger* gKategorieMessenger;

// The category chooser: the chosen category with one use, or nil.
class KategorieChooser {
public:
    virtual TKategorie* ChooseKategorie(TKategorie* current, TWindow* parent) = 0;

protected:
    ~KategorieChooser() = default;
};
void SetKategorieChooser(KategorieChooser* chooser);

// A bevel button that shows the shared category menu.
class TKategorieAskPopUp : public TBevelButton {
    MA_DECLARE_CLASS(TKategorieAskPopUp)
public:
    void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum, int32_t maximum,
                       int16_t kind) override;
};

// Starts the unit: the messenger, registered with the entity messenger,
// and the button's class.
void InitUKategorieMessenger();
