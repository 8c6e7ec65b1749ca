// The template messenger: keeps six template menus (30 to 35, one per entry
// kind) equal to the order templates marked for the menu, sorted by name.
// With n templates of a kind, template i is item i of its menu; item n + 1
// is the separator and item n + 2 the item for a new template.
#pragma once

#include <array>
#include <cstdint>

#include "UEntity.h"
#include "UVorlageBefehle.h"

class TIndicatorEvtHandler;
namespace ui {
class Menu;
using MenuRef = Menu*;
} // namespace ui
class TVorlageKontoeintrag;

inline constexpr int16_t kVorlageLoadString = 2750; // 'STR ' while the menus load
inline constexpr int16_t kVorlageMenuCount = 6;

// Templates by name in the system's localized order.
class TVorlageMessengerList : public TSortedList {
    MA_DECLARE_CLASS(TVorlageMessengerList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitVorlageMessengerList();
};

class TVorlageMessenger : public TEntityMessenger, public VorlagenMenue {
    MA_DECLARE_CLASS(TVorlageMessenger)
public:
    void Free() override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    virtual void InitVorlageMessenger();
    // 1 to 6 for the kinds 2, 3, 4, 5, 9 and 11; fails with -50 otherwise.
    virtual int16_t KindToIndex(int16_t kind);
    virtual void UpdateItem(TVorlageKontoeintrag* tmpl);
    virtual void RemoveItem(TVorlageKontoeintrag* tmpl, int32_t id);
    virtual void InsertItem(TVorlageKontoeintrag* tmpl);
    virtual void LoadMenus(TIndicatorEvtHandler* progress);
    // The template of a menu item with one use for the caller, a new
    // template of the kind, or nil.
    virtual TVorlageKontoeintrag* MenuChoice(int16_t kind, int16_t item);
    virtual ui::MenuRef MenuOfKind(int16_t kind);
    virtual TVorlageKontoeintrag* FindByID(TList* list, int32_t id);
    virtual void RemoveAll();

    // The template commands' view of the menus.
    int16_t CountMenuTemplates(int16_t kind) override;
    TVorlageKontoeintrag* GetMenuTemplate(int16_t kind, int16_t position) override;

    std::array<TVorlageMessengerList*, kVorlageMenuCount> fLists{};
    std::array<ui::MenuRef, kVorlageMenuCount> fMenus{};

private:
    std::array<bool, kVorlageMenuCount> fOwnsMenu{};
};

extern TVorlageMessenger* gVorlageMessenger;

void InitUVorlageMessenger();
void DoneUVorlageMessenger();
