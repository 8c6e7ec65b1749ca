/*
 * Collects commands into a list of entries, shows the list as a pop-up menu and performs the entry
 * the user picks. Insert filters what goes in: it drops an entry whose command counts as one
 * already held, and asks the registry for that, so registrations take effect on later insertions.
 * PopUp then thins out the separators, builds the menu and uses the chosen item number directly as
 * a list index, so items and entries have to stay one to one from there on. The registry is one
 * shared list, sorted by command number and made on first use.
 */
#include "UContextMenu.h"

#include <new>

#include "UApplication.h"
#include "UCommand.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UMenus.h"
#include "UView.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TContextMenuItem, TMAObject)
MA_DEFINE_CLASS(TSameContextMenuCommandNumber, TMAObject)
MA_DEFINE_CLASS(TSameContextMenuCommandNumberList, TSortedList)

namespace {

TSameContextMenuCommandNumberList* gSameCommands = nullptr;

// The key arrives as a pointer to the wanted number, not as an element. The order has to be the
// one Compare gives the list: looking for 5 at an entry for 9 answers -1.
int16_t CompareWithCommand(TMAObject* element, void* command) {
    const int16_t wanted = *static_cast<int16_t*>(command);
    const int16_t have = static_cast<TSameContextMenuCommandNumber*>(element)->fCommand;
    return wanted < have ? -1 : wanted > have ? 1 : 0;
}

TContextMenuItem* NewContextMenuItem(TEvtHandler* handler, std::string_view text, int16_t command) {
    auto* item = new (std::nothrow) TContextMenuItem();
    FailNil(item);
    item->InitContextMenuItem(handler, text, command);
    return item;
}

} // namespace

// ------------------------------------------------------------ entries

void TContextMenuItem::InitContextMenuItem(TEvtHandler* handler, std::string_view text, int16_t command) {
    Initialize();
    fText = std::string(text.substr(0, 255));
    fCommand = command;
    fHandler = handler;
    // The handler is asked just once, here; a later change in what it can do does not reach the
    // entry.
    fEnabled = handler && handler->CanDoCommand(command);
}

void TContextMenuItem::AppendToMenu(ui::Menu* menu) {
    FailNil(menu);
    // A separator entry is a separator line; any other text is taken
    // literally.
    ui::AppendMenuItemText(menu, fText == "-" ? "-" : " ");
    // The new item is the last one, so the count is its number.
    const int16_t item = ui::CountMenuItems(menu);
    if (fText == "-")
        return;
    // With an empty text the item keeps the single space it was appended with.
    if (!fText.empty())
        ui::SetMenuItemText(menu, item, fText);
    if (fEnabled)
        ui::EnableMenuItem(menu, item);
    else
        ui::DisableMenuItem(menu, item);
}

void TContextMenuItem::Perform() {
    if (!fEnabled || !fHandler)
        return;
    TCommand* command = nullptr;
    if (fCommand > 0) {
        command = fHandler->DoMenuCommand(fCommand);
    } else {
        // Zero and negative commands are resolved to a menu and item, packed with the menu in the
        // high 16 bits: menu 130, item 4 gives 130 * 65536 + 4 = 8519684.
        int16_t menu = 0, item = 0;
        LookupCommand(fCommand, menu, item);
        if (menu != 0 && item != 0 && TheApplication())
            command = TheApplication()->DoMenuItem(int32_t(menu) * 65536 + item);
    }
    if (command && gApplication)
        gApplication->PerformCommand(command);
}

// ------------------------------------------------------------ the list's entries

void TContextMenuItemList::Insert(TMAObject* element) {
    auto* entry = dynamic_cast<TContextMenuItem*>(element);
    if (!entry)
        return;
    // Both sides are compared by what they count as, and the entry inserted first wins. If 1200 is
    // registered as counting as 10, it is dropped when 10 is already held, and 10 is dropped when
    // 1200 is. The dropped entry is freed, so a caller must not use its pointer after Insert. Held
    // entries with command 0 are passed over, which lets several separators stand in one list.
    const int16_t same = GetSameContextMenuCommand(entry->fCommand);
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* held = static_cast<TContextMenuItem*>(At(i));
        if (held->fCommand != 0 && GetSameContextMenuCommand(held->fCommand) == same) {
            entry->Free();
            return;
        }
    }
    InsertLast(entry);
}

void TContextMenuItemList::AddSeparator() { Insert(NewContextMenuItem(gTarget, "-", 0)); }

void TContextMenuItemList::AddMenuItems(ui::Menu* menu, TEvtHandler* handler) {
    const int16_t count = ui::CountMenuItems(menu);
    if (count > 0 && GetSize() > 0)
        AddSeparator();
    const int16_t menuID = ui::GetMenuID(menu);
    for (int16_t item = 1; item <= count; ++item) {
        // An entry carries one command, so an item that opens a submenu is left out.
        if (ui::GetMenuItemHierarchicalMenu(menu, item))
            continue;
        // A dividing line reads back without text; it stays a separator.
        std::string text = ui::GetMenuItemText(menu, item);
        if (text.empty())
            text = "-";
        Insert(NewContextMenuItem(handler, text, CommandFromMenuItem(menuID, item)));
    }
}

// ------------------------------------------------------------ building and showing the menu

namespace {

bool IsContextMenuSeparator(const TContextMenuItem* entry) {
    return entry->fCommand == 0 || (entry->fCommand < 0 && entry->fText == "-");
}

} // namespace

void RemoveRedundantSeparators(TContextMenuItemList* list) {
    // The walk runs backwards so that a deletion does not shift the entries still to be visited.
    // The flag starts true because the end of the list counts like a following separator. With
    // Cut, "-", "-", Copy, "-" the fifth goes, Copy clears the flag, the third stays and sets it
    // again, the second goes: Cut, "-", Copy remain.
    bool nextIsSeparatorOrEnd = true;
    for (int32_t i = list->GetSize(); i >= 1; --i) {
        auto* entry = static_cast<TContextMenuItem*>(list->At(i));
        if (!IsContextMenuSeparator(entry)) {
            nextIsSeparatorOrEnd = false;
            continue;
        }
        if (nextIsSeparatorOrEnd || i == 1) {
            // Taken out of the list before it is freed, so the list never holds a dead pointer.
            list->AtDelete(i);
            entry->Free();
        }
        nextIsSeparatorOrEnd = true;
    }
}

void AppendContextMenuItems(TContextMenuItemList* list, ui::Menu* menu) {
    FailNil(menu);
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        static_cast<TContextMenuItem*>(list->At(i))->AppendToMenu(menu);
}

// The caller owns the menu and has to dispose of it. If appending fails the caller never gets the
// pointer, so it is disposed of here before the failure goes on.
ui::Menu* CreateContextMenu(TContextMenuItemList* list) {
    ui::Menu* menu = ui::NewMenu(kContextMenuID, "");
    FailNil(menu);
    try {
        AppendContextMenuItems(list, menu);
    } catch (...) {
        ui::DisposeMenu(menu);
        throw;
    }
    return menu;
}

void PerformContextMenuItem(TContextMenuItemList* list, int16_t index) {
    if (index < 1 || index > list->GetSize())
        return;
    auto* entry = static_cast<TContextMenuItem*>(list->At(index));
    if (entry->fCommand != 0 && entry->fEnabled)
        entry->Perform();
}

void TContextMenuItemList::PopUp(QDPoint globalPoint) {
    // Has to come before the menu is built, because it changes the indices the chosen number
    // relies on. It can also empty the list, hence the size test after it.
    RemoveRedundantSeparators(this);
    if (GetSize() == 0)
        return;
    ui::Menu* menu = CreateContextMenu(this);
    // The menu's items are the entries in their order: the chosen item's
    // number is the entry's index.
    int16_t chosen = 0;
    // The command runs while the menu still exists, so a failure in it must also dispose of the
    // menu.
    try {
        chosen = ui::PopUpMenuSelect(menu, nullptr, QDPointH(globalPoint), QDPointV(globalPoint), 0);
        if (chosen > 0)
            PerformContextMenuItem(this, chosen);
    } catch (...) {
        ui::DisposeMenu(menu);
        throw;
    }
    ui::DisposeMenu(menu);
}

void AddContextMenuCommand(int16_t command, bool enabled, TEvtHandler* handler, TContextMenuItemList* list) {
    TContextMenuItem* entry = NewContextMenuItem(handler, GetContextMenuCommandText(command), command);
    // Overrides the handler's answer from the initialisation. It must happen before Insert, which
    // may free the entry.
    entry->fEnabled = enabled;
    list->Insert(entry);
}

std::string GetContextMenuCommandText(int16_t command) {
    if (command == 0)
        return "-";
    int16_t menuID = 0, item = 0;
    if (ui::MenuRef installed = GetCommandMenu(command, menuID, item))
        return ui::GetMenuItemText(installed, item);
    // This path relies on GetCommandMenu having filled in the menu and item numbers although it
    // answered no menu. The loaded menu is ours and is disposed of below; the installed one is
    // only read.
    ui::MenuRef loaded = GetAppMenu(menuID);
    FailNil(loaded);
    std::string text = ui::GetMenuItemText(loaded, item);
    ui::DisposeMenu(loaded);
    return text;
}

// ------------------------------------------------------------ the registry

void TSameContextMenuCommandNumber::InitSameContextMenuCommandNumber(int16_t command, int16_t countsAs) {
    Initialize();
    fCommand = command;
    fCountsAs = countsAs;
}

// Orders by fCommand alone. A difference would not fit the result: 30000 minus -30000 is 60000,
// which as int16_t becomes -5536 and reverses the order.
int16_t TSameContextMenuCommandNumberList::Compare(TMAObject* a, TMAObject* b) {
    const int16_t x = static_cast<TSameContextMenuCommandNumber*>(a)->fCommand;
    const int16_t y = static_cast<TSameContextMenuCommandNumber*>(b)->fCommand;
    return x < y ? -1 : x > y ? 1 : 0;
}

void TSameContextMenuCommandNumberList::InitSameContextMenuCommandNumberList() { InitSortedList(); }

TSameContextMenuCommandNumber* TSameContextMenuCommandNumberList::FindCommand(int16_t command) {
    return static_cast<TSameContextMenuCommandNumber*>(SearchElement(&CompareWithCommand, &command));
}

void RegisterSameContextMenuCommand(int16_t command, int16_t countsAs) {
    if (!gSameCommands) {
        auto* list = new (std::nothrow) TSameContextMenuCommandNumberList();
        FailNil(list);
        list->InitSameContextMenuCommandNumberList();
        // Published only once it is initialised, so after a failure the next registration starts
        // afresh.
        gSameCommands = list;
    }
    if (gSameCommands->FindCommand(command))
        return;
    auto* entry = new (std::nothrow) TSameContextMenuCommandNumber();
    FailNil(entry);
    entry->InitSameContextMenuCommandNumber(command, countsAs);
    gSameCommands->Insert(entry);
}

int16_t GetSameContextMenuCommand(int16_t command) {
    // One step only, no chain: if 1200 counts as 10 and 10 counts as 7, the answer for 1200 is 10.
    TSameContextMenuCommandNumber* entry = gSameCommands ? gSameCommands->FindCommand(command) : nullptr;
    return entry ? entry->fCountsAs : command;
}

int16_t FindAvailableSameContextMenuCommand(int16_t generic) {
    if (!gSameCommands)
        return 0;
    // The list is sorted by command number, so the first match is the lowest.
    for (int32_t i = 1; i <= gSameCommands->GetSize(); ++i) {
        auto* entry = static_cast<TSameContextMenuCommandNumber*>(gSameCommands->At(i));
        int16_t menu = 0, item = 0;
        if (entry->fCountsAs == generic && GetCommandMenu(entry->fCommand, menu, item))
            return entry->fCommand;
    }
    return 0;
}
