// Menus on QMenu: menus with an id and numbered items (from 1) that carry a
// text, a command id, an enabled state, a check mark, a command key (Ctrl
// with the key) or a submenu; the one menu bar of the program, shown in
// every window that asks for it (all windows share the same menus).
//
// Opening a menu sends the event ('menu', 8) with the menu to the
// application's target first, so the program can set its items up;
// choosing an item sends ('cmds', 1) with the item's HICommand. Texts are
// Mac Roman and are taken literally.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ui/Events.h"

namespace ui {

class Menu;
using MenuRef = Menu*;

// The command-key character that marks an item with a submenu.
inline constexpr uint8_t kHierarchicalMenuChar = 27;

// A 'MENU' resource: id, two unused 16-bit sizes, a 32-bit definition id, a
// 16-bit filler, the 32-bit enable flags (bit 0 the menu, bit i item i),
// the title as a length-prefixed text, then per item its text, icon,
// command key, mark (the submenu id when the key is 27) and style bytes,
// ending with an empty text. Nil (and `error` -199) for data that does not
// hold such a menu.
MenuRef NewMenuFromResource(std::span<const uint8_t> data, int16_t& error);
MenuRef NewMenu(int16_t id, const std::string& title);
// A title with characters Mac Roman does not hold, shown as given; the menu's
// own title keeps what of it Mac Roman can say.
void SetMenuTitleText(MenuRef menu, const std::u16string& title);
void DisposeMenu(MenuRef menu);

int16_t GetMenuID(MenuRef menu);
std::string GetMenuTitle(MenuRef menu);
int16_t CountMenuItems(MenuRef menu);
// Adds an item after `afterItem` (0: first; beyond the count: last).
void InsertMenuItemText(MenuRef menu, const std::string& text, int16_t afterItem);
void AppendMenuItemText(MenuRef menu, const std::string& text);
void DeleteMenuItem(MenuRef menu, int16_t item);
// Item 0 is the menu itself.
void EnableMenuItem(MenuRef menu, int16_t item);
void DisableMenuItem(MenuRef menu, int16_t item);
bool IsMenuItemEnabled(MenuRef menu, int16_t item);
void CheckMenuItem(MenuRef menu, int16_t item, bool checked);
bool IsMenuItemChecked(MenuRef menu, int16_t item);
void SetMenuItemText(MenuRef menu, int16_t item, const std::string& text);
std::string GetMenuItemText(MenuRef menu, int16_t item);
void SetMenuItemCommandID(MenuRef menu, int16_t item, uint32_t command);
uint32_t GetMenuItemCommandID(MenuRef menu, int16_t item);
// The item's mark character (0 none), kept beside the check mark: a
// popup's dash for items in a mixed state.
void SetItemMark(MenuRef menu, int16_t item, uint8_t mark);
uint8_t GetItemMark(MenuRef menu, int16_t item);
// The item's text face (bit 0 bold), drawn in the item's font.
void SetItemStyle(MenuRef menu, int16_t item, uint8_t face);
uint8_t GetItemStyle(MenuRef menu, int16_t item);
// The item's command key (0 none, 27 submenu).
uint8_t GetItemCmd(MenuRef menu, int16_t item);
void SetItemCmd(MenuRef menu, int16_t item, uint8_t key);
void SetMenuItemHierarchicalMenu(MenuRef menu, int16_t item, MenuRef submenu);
MenuRef GetMenuItemHierarchicalMenu(MenuRef menu, int16_t item);
// The first item with the command id: false when none.
bool GetIndMenuItemWithCommandID(uint32_t command, MenuRef& menu, int16_t& item);

// The menu bar: menus by id, in order, and the submenus (before id -1).
void InsertMenu(MenuRef menu, int16_t beforeID);
void DeleteMenu(int16_t id);
void ClearMenuBar();
MenuRef GetMenuHandle(int16_t id);
int16_t CountMenuBarMenus();
MenuRef MenuBarMenuAt(int16_t index); // from 1
// The enabled item of the bar's menus (submenus included) whose command key
// is the character, ignoring case: menu id × 65536 + item, 0 for none.
int32_t MenuKey(uint8_t character);
// Nothing to do on Qt (see Menus.cpp); kept for the set-up frame.
void HiliteMenu(int16_t id);

// Puts the menu bar into a window (a QMainWindow*); the same menus show in
// every window given here.
void AttachMenuBar(void* mainWindow);
// The QMenu of a menu, for the platform's own code and tests.
void* NativeMenu(MenuRef menu);

// Sends the set-up event for the menu, as opening it does.
OSStatus SendMenuEnableItems(MenuRef menu);
// Chooses the item as the user does: the 'cmds' event with its command.
OSStatus ChooseMenuItem(MenuRef menu, int16_t item);

// Pops the menu up with `item` placed at the point (the native widget's
// own coordinates, a QWidget*) and waits until the user chose or closed
// it: the item chosen, 0 for none.
int16_t PopUpMenuSelect(MenuRef menu, void* nativeWidget, int32_t x, int32_t y, int16_t item);

} // namespace ui
