/*
 * Ties command numbers to menu items and carries out enabling, checking and renaming on the items
 * behind commands. LoadCommandTable comes first: it fills the command table and the list of menus
 * to reset, and until then a positive command resolves to no menu. The operations on a command go
 * through GetCommandMenu, which has LookupCommand turn the number into menu and item and then
 * finds the menu itself. RunWithMenusDisabled makes the set-up pass over the listed menus, and
 * gMenusSetUp records whether its result still holds.
 */
#include "UMenus.h"

#include <vector>

#include "UFailure.h"
#include "UMacApp.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceManager.h"

bool gMenusSetUp = false;

namespace {

constexpr int16_t kCommandTableID = 128;
constexpr int16_t kCommandMenuID = 128;

struct CommandEntry {
    int16_t command;
    int16_t menu;
    int16_t item;
};

// The table is kept as a host-order copy: converting the resource in place
// would swap it back when the same resource handle is loaded a second time.
std::vector<CommandEntry> gCommandTable;
std::vector<int16_t> gTableMenus;
ui::MenuRef gCommandMenu = nullptr;

// The casts to unsigned keep a low byte of 0x80 or more from spreading its sign over the high
// byte: FF FE reads as -2.
int16_t ReadBE16UMenus(const char* p) {
    return static_cast<int16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
}

// Loads the resource (raising the Resource Manager's error, or -192) and
// answers its bytes.
std::vector<char> LoadTableResource(uint32_t type) {
    mm::Handle resource = res::GetResource(type, kCommandTableID);
    FailNilResource(resource);
    const int32_t size = mm::GetHandleSize(resource);
    return std::vector<char>(*resource, *resource + size);
}

void DropCommandMenu() {
    ui::DisposeMenu(gCommandMenu);
    gCommandMenu = nullptr;
}

std::string MenuCommandText(int16_t command) {
    std::string text;
    int16_t menu = 0, item = 0;
    if (ui::MenuRef found = GetCommandMenu(command, menu, item))
        text = ui::GetMenuItemText(found, item);
    return text;
}

void ResetMenuItems(ui::MenuRef menu, void*) {
    const int16_t id = ui::GetMenuID(menu);
    // Menus with ids outside 2 to 63 keep their state through the set-up pass, even when the table
    // lists them.
    if (id < 2 || id > 63)
        return;
    const int16_t count = ui::CountMenuItems(menu);
    for (int16_t item = 1; item <= count; ++item)
        ui::DisableMenuItem(menu, item);
    // By the Menu Manager's convention an item with this command character holds its submenu's id
    // in the mark, so clearing the mark would detach the submenu.
    for (int16_t item = 1; item <= count; ++item)
        if (ui::GetItemCmd(menu, item) != ui::kHierarchicalMenuChar)
            ui::CheckMenuItem(menu, item, false);
}

} // namespace

void LoadCommandTable() {
    DropCommandMenu();
    // Both resources are read before either list is cleared, so a failure here leaves the former
    // tables usable.
    const std::vector<char> table = LoadTableResource(res::MakeResType("mntb"));
    const std::vector<char> menus = LoadTableResource(res::MakeResType("mtbl"));
    gCommandTable.clear();
    // Six bytes make an entry and a shorter rest is dropped: 20 bytes give three entries. The
    // limit keeps the count within CommandTableCount's int16_t.
    for (size_t at = 0; at + 6 <= table.size() && gCommandTable.size() < 32767; at += 6)
        gCommandTable.push_back(CommandEntry{ReadBE16UMenus(&table[at]), ReadBE16UMenus(&table[at + 2]), ReadBE16UMenus(&table[at + 4])});
    gTableMenus.clear();
    for (size_t at = 0; at + 2 <= menus.size() && gTableMenus.size() < 32767; at += 2)
        gTableMenus.push_back(ReadBE16UMenus(&menus[at]));
    SetCommandTextSource(&MenuCommandText);
}

int16_t CommandTableCount() { return static_cast<int16_t>(gCommandTable.size()); }
int16_t TableMenuCount() { return static_cast<int16_t>(gTableMenus.size()); }

void LookupCommand(int16_t command, int16_t& menu, int16_t& item) {
    if (command < 0) {
        // Undoes the packing of CommandFromMenuItem: -1283 gives 1283, which is menu 5 (1283 >> 8)
        // and item 3 (1283 & 255). Widening first lets -32768 be negated without overflow.
        const int32_t m = -static_cast<int32_t>(command);
        menu = static_cast<int16_t>(m >> 8);
        item = static_cast<int16_t>(m & 255);
        return;
    }
    // The binary search relies on the resource listing its entries in ascending signed command
    // order, as nothing here sorts them. Positions are 1-based, and a miss answers menu 0, item 0.
    int32_t low = 1, high = static_cast<int32_t>(gCommandTable.size());
    while (high >= low) {
        const int32_t middle = (low + high) >> 1;
        const CommandEntry& entry = gCommandTable[static_cast<size_t>(middle - 1)];
        if (entry.command == command) {
            menu = entry.menu;
            item = entry.item;
            return;
        }
        if (command < entry.command)
            high = middle - 1;
        else
            low = middle + 1;
    }
    menu = 0;
    item = 0;
}

int16_t CommandFromMenuItem(int16_t menu, int16_t item) {
    if (item < 0)
        return static_cast<int16_t>(-item);
    if (item > 0)
        for (const CommandEntry& entry : gCommandTable)
            if (entry.menu == menu && entry.item == item)
                return entry.command;
    // Menu 5, item 3 becomes -(3 | 1280) = -1283. LookupCommand gets both back while the item is
    // at most 255 and the menu at most 127.
    return static_cast<int16_t>(-(item | (menu << 8)));
}

ui::MenuRef GetCommandMenu(int16_t command, int16_t& menu, int16_t& item) {
    LookupCommand(command, menu, item);
    if (menu == 0)
        return nullptr;
    if (menu == kCommandMenuID) {
        // Loaded once and kept until the next LoadCommandTable; after a failed load the pointer is
        // still nil, so the next call tries again.
        if (!gCommandMenu)
            gCommandMenu = GetAppMenu(kCommandMenuID);
        return gCommandMenu;
    }
    return GetMenuByID(menu);
}

bool IsCommandEnabled(int16_t command) {
    int16_t menu = 0, item = 0;
    ui::MenuRef found = GetCommandMenu(command, menu, item);
    if (!found)
        return false;
    // Classic enable flags have bits for items 1 to 31, so a command at item 40, say, counts as
    // enabled whatever EnableCommand did.
    if (item >= 1 && item <= 31)
        return ui::IsMenuItemEnabled(found, item);
    return true;
}

void EnableCommand(int16_t command, bool enable) {
    int16_t menu = 0, item = 0;
    if (ui::MenuRef found = GetCommandMenu(command, menu, item))
        enable ? ui::EnableMenuItem(found, item) : ui::DisableMenuItem(found, item);
}

void EnableCheckCommand(int16_t command, bool enable, bool check) {
    int16_t menu = 0, item = 0;
    if (ui::MenuRef found = GetCommandMenu(command, menu, item)) {
        enable ? ui::EnableMenuItem(found, item) : ui::DisableMenuItem(found, item);
        ui::CheckMenuItem(found, item, check);
    }
}

void SetCommandText(int16_t command, const std::string& text) {
    int16_t menu = 0, item = 0;
    if (ui::MenuRef found = GetCommandMenu(command, menu, item))
        ui::SetMenuItemText(found, item, text.substr(0, 255));
}

void InvalidateMenus() { gMenusSetUp = false; }
void InvalidateMenuBar() { InvalidateMenus(); }
bool MenusNeedSetup() { return !gMenusSetUp; }
void MarkMenusSetUp() { gMenusSetUp = true; }

void ForEachTableMenu(TableMenuProc procedure, void* data) {
    for (int16_t id : gTableMenus)
        if (ui::MenuRef menu = ui::GetMenuHandle(id))
            procedure(menu, data);
}

void RunWithMenusDisabled(MenuSetupProc procedure, void* data) {
    ui::HiliteMenu(0);
    ForEachTableMenu(&ResetMenuItems, nullptr);
    ui::MenuRef quitMenu = nullptr;
    int16_t quitItem = 0;
    if (ui::GetIndMenuItemWithCommandID(ui::FourCC("quit"), quitMenu, quitItem))
        ui::DisableMenuItem(quitMenu, quitItem);
    procedure(data);
    // Marked last: if the callback throws, MenusNeedSetup still answers as before, and an
    // InvalidateMenus made inside the callback is overridden.
    MarkMenusSetUp();
}

ui::MenuRef GetAppMenu(int16_t id) {
    // Get1Resource searches the current resource file alone, so the application's file is made
    // current and the former one put back afterwards.
    const int16_t previous = SwitchResFile(GetAppResFile());
    mm::Handle resource = res::Get1Resource(res::MakeResType("MENU"), id);
    ui::MenuRef menu = nullptr;
    if (resource) {
        int16_t error = 0;
        menu = ui::NewMenuFromResource(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(*resource),
                                     static_cast<size_t>(mm::GetHandleSize(resource))),
            error);
    }
    SwitchResFile(previous);
    return menu;
}

namespace {

// The menu ids an 'MBAR' lists, in order; false when it is missing.
bool ReadMenuBar(int16_t id, std::vector<int16_t>& ids) {
    mm::Handle bar = res::GetResource(res::MakeResType("MBAR"), id);
    if (!bar)
        return false;
    const int32_t size = mm::GetHandleSize(bar);
    if (size >= 2) {
        const int16_t count = ReadBE16UMenus(*bar);
        // The count is held to the bytes present: a count of 5 in an 8-byte resource yields three
        // ids.
        for (int32_t i = 0; i < count && 2 + 2 * (i + 1) <= size; ++i)
            ids.push_back(ReadBE16UMenus(*bar + 2 + 2 * i));
    }
    return true;
}

} // namespace

bool GetNewMenuBar(int16_t id) {
    std::vector<int16_t> ids;
    if (!ReadMenuBar(id, ids))
        return false;
    for (int16_t menuId : ids) {
        mm::Handle resource = res::GetResource(res::MakeResType("MENU"), menuId);
        // A menu already in the bar is passed over, so a second call adds no duplicates; a missing
        // 'MENU' doesn't stop the others.
        if (!resource || ui::GetMenuHandle(menuId))
            continue;
        int16_t error = 0;
        ui::MenuRef menu = ui::NewMenuFromResource(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(*resource),
                                     static_cast<size_t>(mm::GetHandleSize(resource))),
            error);
        if (menu)
            ui::InsertMenu(menu, 0);
    }
    return true;
}

bool InsertHierarchicalMenus(int16_t id) {
    std::vector<int16_t> ids;
    if (!ReadMenuBar(id, ids))
        return false;
    for (int16_t menuId : ids)
        if (!ui::GetMenuHandle(menuId))
            if (ui::MenuRef menu = GetAppMenu(menuId))
                ui::InsertMenu(menu, -1);
    return true;
}

ui::MenuRef GetMenuByID(int16_t id) { return ui::GetMenuHandle(id); }

int16_t MenuBarPlaceOf(int16_t id) {
    mm::Handle bar = res::GetResource(res::MakeResType("MBAR"), gMenuBarIDs[0]);
    if (!bar)
        return 0;
    const int32_t size = mm::GetHandleSize(bar);
    const int16_t count = size >= 2 ? ReadBE16UMenus(*bar) : int16_t(0);
    bool after = false;
    // With 1, 2, 5, 6 listed and 5 out of the bar, asking for 2 passes over 5 and answers 6.
    for (int32_t i = 0; i < count && 2 + 2 * (i + 1) <= size; ++i) {
        const int16_t menuId = ReadBE16UMenus(*bar + 2 + 2 * i);
        if (menuId == id)
            after = true;
        else if (after && menuId > 0 && ui::GetMenuHandle(menuId))
            return menuId;
    }
    return 0;
}

void InsertAppMenu(ui::MenuRef menu, int16_t beforeID) { ui::InsertMenu(menu, beforeID); }
