// Context-menu entries and the registry of commands that count as another.
//
// An entry is a command with its text, its enabled state and the handler
// that performs it; a text of "-" with command 0 is a separator, and a
// negative command stands for a menu item without a command number.
//
// The registry records which specific commands count as one of the generic
// commands of the record lists (a view's own "new saved view" counts as the
// list's "new"), so that a context menu shows one entry per action and a
// toolbar button of the generic command can stand for an available specific
// one. Unit starts fill it; it lives until the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UList.h"
#include "UObject.h"

class TEvtHandler;
class TContextMenuItemList;
namespace ui {
class Menu;
}

// The identifier of the menu a context menu list builds.
inline constexpr int16_t kContextMenuID = 9999;

class TContextMenuItem : public TMAObject {
    MA_DECLARE_CLASS(TContextMenuItem)
public:
    // Enabled when the handler can do the command; without a handler never.
    virtual void InitContextMenuItem(TEvtHandler* handler, std::string_view text, int16_t command);
    // Appends the entry as a new item whose text is taken literally.
    virtual void AppendToMenu(ui::Menu* menu);
    // Performs the command when the entry is enabled and has a handler.
    virtual void Perform();

    std::string fText;
    int16_t fCommand = 0;
    bool fEnabled = false;
    TEvtHandler* fHandler = nullptr;
};

class TSameContextMenuCommandNumber : public TMAObject {
    MA_DECLARE_CLASS(TSameContextMenuCommandNumber)
public:
    virtual void InitSameContextMenuCommandNumber(int16_t command, int16_t countsAs);

    int16_t fCommand = 0;
    int16_t fCountsAs = 0;
};

class TSameContextMenuCommandNumberList : public TSortedList {
    MA_DECLARE_CLASS(TSameContextMenuCommandNumberList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitSameContextMenuCommandNumberList();
    virtual TSameContextMenuCommandNumber* FindCommand(int16_t command);
};

// The first registration of a command holds; the registry is made on
// first use (out-of-memory failure when it cannot be).
void RegisterSameContextMenuCommand(int16_t command, int16_t countsAs);
// The command the given one counts as; itself when it has no entry.
int16_t GetSameContextMenuCommand(int16_t command);
// The lowest registered command that counts as `generic` and has a menu
// item in the current menus; 0 when there is none.
int16_t FindAvailableSameContextMenuCommand(int16_t generic);

// The list's part of a contextual click, in the order PopUp runs it. An
// entry counts as a separator when its command is 0, or when it is negative
// with the text "-" (a separator taken over from a menu). None stays at
// either end and never two in a row; of a run the last one stays. Removed
// entries are freed.
void RemoveRedundantSeparators(TContextMenuItemList* list);
// A new menu kContextMenuID with the entries as items, in list order.
ui::Menu* CreateContextMenu(TContextMenuItemList* list);
void AppendContextMenuItems(TContextMenuItemList* list, ui::Menu* menu);
// Performs the entry at the 1-based index when it is there, is not a
// separator and is enabled.
void PerformContextMenuItem(TContextMenuItemList* list, int16_t index);

// Adds the command's entry with its menu text; `enabled` stands in for the
// handler's own answer.
void AddContextMenuCommand(int16_t command, bool enabled, TEvtHandler* handler, TContextMenuItemList* list);
// "-" for 0; else the text of the command's menu item, read from the
// installed menu or from the application's menu resource (the nil-handle
// failure when there is neither).
std::string GetContextMenuCommandText(int16_t command);
