// The views messenger: keeps the views menu (menu 28) equal to the saved
// views the logged-in user put into it, sorted by name, passes every change
// of a saved view on to the main window's source list, and makes the new,
// transient and search views the menu and the source list ask for.
//
// With n views in the menu, view i is item i; item n + 1 is the separator
// and item n + 2 the item for a new view.
#pragma once

#include <cstdint>
#include <string>

#include "UEntity.h"

class TIndicatorEvtHandler;
namespace ui {
class Menu;
using MenuRef = Menu*;
} // namespace ui
class TSicht;

inline constexpr int16_t kSichtMenu = 28;
inline constexpr int16_t kSichtLoadString = 2552;   // 'STR ' while the menu loads
inline constexpr int16_t kSichtSearchName = 2553;   // 'STR ' prefix of a search view's name
inline constexpr int16_t kSichtStandardName = 2952; // 'STR ' the view opened first

// The source list of the main window as the messenger tells it of saved
// views; the main window installs it (none: nobody is told).
class SichtQuellenliste {
public:
    virtual ~SichtQuellenliste() = default;
    virtual void SichtChanged(uint32_t event, TSicht* view, int32_t id) = 0;
};
void SetSichtQuellenliste(SichtQuellenliste* list);

// Saved views by name in the system's localized order.
class TSichtMessengerList : public TSortedList {
    MA_DECLARE_CLASS(TSichtMessengerList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitSichtMessengerList();
};

class TSichtMessenger : public TEntityMessenger {
    MA_DECLARE_CLASS(TSichtMessenger)
public:
    void Free() override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    virtual void InitSichtMessenger();
    virtual void UpdateItem(TSicht* view);
    virtual void RemoveItem(TSicht* view, int32_t id);
    virtual void InsertItem(TSicht* view);
    virtual void LoadMenu(TIndicatorEvtHandler* progress);
    virtual int16_t IndexOf(TSicht* view);
    // The view of a menu item with one use for the caller, a new view, or
    // nil (see the header).
    virtual TSicht* MenuChoice(int16_t item);
    virtual TSicht* NewTransientSicht(int32_t id);
    virtual TSicht* MakeSearchView(bool storedKind, bool useTemplate);
    virtual TSicht* FindByID(TList* list, int32_t id);
    virtual void RemoveAll();
    virtual TSicht* NewSicht();
    virtual std::string NextDefaultName();
    virtual int16_t Count();
    virtual void OpenStandardView();
    virtual void RefreshOpenEditors();

    TSichtMessengerList* fList = nullptr;
    ui::MenuRef fMenu = nullptr;
    int32_t fNameCounter = 0;
    // Whether the option key counts as held for item 0 (tests set it).
    bool (*fOptionKeyDown)() = nullptr;

private:
    bool fOwnsMenu = false;
};

extern TSichtMessenger* gSichtMessenger;

// The unit's start: the messenger, registered with the entity messenger.
// The views menu and the template menus filled when a database opens and
// emptied when it closes, and the views menu's choices routed to the views.
void InstallSichtMenus();
void InitUSichtMessenger();
// Ends what the start began (for tests and the program's end).
void DoneUSichtMessenger();
