// Menu items bound to command numbers by the command table ('mntb' 128),
// the menus the set-up pass resets ('mtbl' 128), and the enable, check and
// text operations on the items of commands. A positive command number is a
// command of the table; a menu item without a command is -(menu × 256 +
// item).
#pragma once

#include <cstdint>
#include <string>

#include "ui/Menus.h"

extern bool gMenusSetUp;

void LoadCommandTable();
void LookupCommand(int16_t command, int16_t& menu, int16_t& item);
int16_t CommandFromMenuItem(int16_t menu, int16_t item);
ui::MenuRef GetCommandMenu(int16_t command, int16_t& menu, int16_t& item);
bool IsCommandEnabled(int16_t command);
void EnableCommand(int16_t command, bool enable);
void EnableCheckCommand(int16_t command, bool enable, bool check);
// GetCommandText (UFailure.h) answers the item's text once the table is loaded.
void SetCommandText(int16_t command, const std::string& text);
void InvalidateMenus();
void InvalidateMenuBar();
bool MenusNeedSetup();
void MarkMenusSetUp();
using MenuSetupProc = void (*)(void* data);
void RunWithMenusDisabled(MenuSetupProc procedure, void* data);
using TableMenuProc = void (*)(ui::MenuRef menu, void* data);
void ForEachTableMenu(TableMenuProc procedure, void* data);
// The 'MENU' of the application's resource file; nil when missing. The
// caller owns it.
ui::MenuRef GetAppMenu(int16_t id);
// Reads the 'MBAR' and its menus and puts them into the menu bar (the
// menu list of the toolbox is the bar itself here); false when the 'MBAR'
// is missing.
bool GetNewMenuBar(int16_t id);
// Reads the 'MBAR' of submenus and puts each of its menus into the bar as a
// hierarchical menu, where the items naming it find it; false when the
// 'MBAR' is missing.
bool InsertHierarchicalMenus(int16_t id);
ui::MenuRef GetMenuByID(int16_t id);
void InsertAppMenu(ui::MenuRef menu, int16_t beforeID);
// Where a menu of the application's menu bar goes back when a view puts it
// in again: before the first menu that follows it in the bar's 'MBAR' and
// is in the bar now, so that the bar keeps its order whatever came in
// meanwhile (a record's navigation menu). 0, the end, for a menu the
// 'MBAR' does not name or one that no present menu follows.
int16_t MenuBarPlaceOf(int16_t id);
// The number of entries of the loaded command table and menu list.
int16_t CommandTableCount();
int16_t TableMenuCount();
