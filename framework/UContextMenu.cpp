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
    fEnabled = handler && handler->CanDoCommand(command);
}

void TContextMenuItem::AppendToMenu(ui::Menu* menu) {
    FailNil(menu);
    ui::AppendMenuItemText(menu, " ");
    const int16_t item = ui::CountMenuItems(menu);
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
    for (int16_t item = 1; item <= count; ++item)
        if (!ui::GetMenuItemHierarchicalMenu(menu, item))
            Insert(NewContextMenuItem(handler, ui::GetMenuItemText(menu, item), CommandFromMenuItem(menuID, item)));
}

// ------------------------------------------------------------ the registry

void TSameContextMenuCommandNumber::InitSameContextMenuCommandNumber(int16_t command, int16_t countsAs) {
    Initialize();
    fCommand = command;
    fCountsAs = countsAs;
}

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
    TSameContextMenuCommandNumber* entry = gSameCommands ? gSameCommands->FindCommand(command) : nullptr;
    return entry ? entry->fCountsAs : command;
}

int16_t FindAvailableSameContextMenuCommand(int16_t generic) {
    if (!gSameCommands)
        return 0;
    for (int32_t i = 1; i <= gSameCommands->GetSize(); ++i) {
        auto* entry = static_cast<TSameContextMenuCommandNumber*>(gSameCommands->At(i));
        int16_t menu = 0, item = 0;
        if (entry->fCountsAs == generic && GetCommandMenu(entry->fCommand, menu, item))
            return entry->fCommand;
    }
    return 0;
}
