/*
 * Builds Mac-style menus, with items numbered from 1, on top of QMenu and turns choices into
 * command events for the application's event target. One process-wide record holds the menus of
 * the bar, the hierarchical ones and the QMenuBars that show the former; whatever changes its menu
 * lists calls RebuildBars afterwards. An item picked in Qt and one picked through ChooseMenuItem
 * both end in SendCommandOfAction, while MenuKey only finds the item of a key and sends nothing.
 * Just before a menu opens, SendMenuEnableItems lets handlers update its items.
 */
#include "ui/Menus.h"

#include <QAction>
#include <QFont>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

#include "cf/TextEncoding.h"
#include "ui/Alerts.h"
#include "ui/Views.h"
#include "ui/WindowMenuBar.h"

namespace ui {

// The record behind a MenuRef, made by NewMenu and freed only by DisposeMenu. The bar's lists hold
// plain pointers to it, so DeleteMenu and ClearMenuBar leave it alive. Item n is action n - 1 of
// qmenu and entry n - 1 of both vectors.
class Menu {
public:
    int16_t id = 0;
    std::string title;
    QMenu* qmenu = nullptr;
    std::vector<MenuRef> submenus; // per item, nil when none
    // The command character, kHierarchicalMenuChar for a submenu item, 0 for neither.
    std::vector<uint8_t> keys;     // per item
};

namespace {

constexpr int16_t kMapReadErr = -199;

QString FromMacRomanMenus(const std::string& text) {
    const std::u16string wide = cf::DecodeText(text, cf::Encoding::MacRoman).value_or(u"");
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// Characters without a MacRoman byte are dropped, so the result can be shorter than the text.
std::string ToMacRomanMenus(const QString& text) {
    std::string out;
    for (QChar c : text)
        if (auto byte = cf::UnicodeToMacRoman(c.unicode()))
            out.push_back(static_cast<char>(*byte));
    return out;
}

struct MenuBar {
    std::vector<MenuRef> menus;     // in bar order
    std::vector<MenuRef> submenus;  // the hierarchical list
    // A QPointer turns null when its bar is destroyed, so a closed window leaves an entry that
    // RebuildBars passes over.
    std::vector<QPointer<QMenuBar>> bars;
};

MenuBar& TheMenuBar() {
    static MenuBar bar;
    return bar;
}

// The gate for item numbers: a nil menu, 0, negative numbers and numbers past the end all give
// null, so callers that got an action may index submenus and keys with item - 1.
QAction* ActionAt(MenuRef menu, int16_t item) {
    if (!menu || item < 1)
        return nullptr;
    const auto actions = menu->qmenu->actions();
    return item <= actions.size() ? actions[item - 1] : nullptr;
}

// Qt would read '&' as a mnemonic marker; menu texts are literal.
QString LiteralMenus(const std::string& text) { return FromMacRomanMenus(text).replace(QChar('&'), QStringLiteral("&&")); }

// The shortcut is shown in the menu only: command keys reach the
// framework as key events, which finds the item (MenuKey) after the menus'
// set-up, so the action must not take the key first from a window's bar.
void UpdateShortcut(QAction* action, uint8_t key) {
    action->setShortcutContext(Qt::WidgetShortcut);
    // Only printable ASCII is shown as a shortcut, in upper case since Qt's key codes for letters
    // are those of the capitals: 'c' shows Ctrl+C. Any other key value clears the shortcut.
    if (key >= 0x20 && key < 0x7F)
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(QChar(key).toUpper().unicode())));
    else
        action->setShortcut(QKeySequence());
}

void RebuildBars() {
    MenuBar& bar = TheMenuBar();
    for (auto& qbar : bar.bars) {
        if (!qbar)
            continue;
        // Clearing takes the menus out of the bar without deleting them. The same QMenu can be
        // added to every bar, as addMenu does not take ownership.
        qbar->clear();
        for (MenuRef menu : bar.menus)
            qbar->addMenu(menu->qmenu);
    }
}

OSStatus SendCommandOfAction(MenuRef menu, QAction* action) {
    const auto actions = menu->qmenu->actions();
    HICommand command;
    command.attributes = 1;
    command.commandID = action->data().toUInt();
    command.menuRef = menu;
    // The item number is worked out at the moment of sending, since items added or removed earlier
    // shift it.
    command.menuItemIndex = static_cast<uint16_t>(actions.indexOf(action) + 1);
    EventRef event = NewEvent(kEventClassCommand, kEventCommandProcess);
    event->Set(kEventParamDirectObject, typeHICommand, command);
    return SendEventToEventTarget(event, GetApplicationEventTarget());
}

void AddItem(MenuRef menu, const std::string& text, int16_t afterItem) {
    QAction* action = nullptr;
    if (text == "-") {
        action = new QAction(menu->qmenu);
        action->setSeparator(true);
    } else {
        action = new QAction(LiteralMenus(text), menu->qmenu);
    }
    action->setData(0u);
    const auto actions = menu->qmenu->actions();
    // afterItem is also the new item's index: 0 puts it first, 2 in a menu of five makes it item
    // 3, and a number past the end appends.
    const int16_t at = static_cast<int16_t>(std::clamp<int>(afterItem, 0, static_cast<int>(actions.size())));
    if (at < actions.size())
        menu->qmenu->insertAction(actions[at], action);
    else
        menu->qmenu->addAction(action);
    // Both vectors grow at the same index as the action, or later items would report another
    // item's key and submenu.
    menu->submenus.insert(menu->submenus.begin() + at, nullptr);
    menu->keys.insert(menu->keys.begin() + at, 0);
    // An item that opens a submenu sends no command. The menu and action are captured as plain
    // pointers, so DisposeMenu has to cut this connection before it frees the record.
    QObject::connect(action, &QAction::triggered, [menu, action] {
        if (!action->menu())
            SendCommandOfAction(menu, action);
    });
}

} // namespace

MenuRef NewMenu(int16_t id, const std::string& title) {
    InitEventCore();
    auto* menu = new Menu;
    menu->id = id;
    menu->title = title;
    menu->qmenu = new QMenu(LiteralMenus(title));
    QObject::connect(menu->qmenu, &QMenu::aboutToShow, [menu] { SendMenuEnableItems(menu); });
    return menu;
}

void SetMenuTitleText(MenuRef menu, const std::u16string& title) {
    if (!menu)
        return;
    const QString text = QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size()));
    // GetMenuTitle returns this MacRoman form, while the displayed title keeps characters MacRoman
    // lacks.
    menu->title = ToMacRomanMenus(text);
    menu->qmenu->setTitle(QString(text).replace(QChar('&'), QStringLiteral("&&")));
}

MenuRef NewMenuFromResource(std::span<const uint8_t> data, int16_t& error) {
    // Stays the result of every early return and is cleared only at the end. The whole resource is
    // parsed before NewMenu is called, so a failure leaves no half-built menu to free.
    error = kMapReadErr;
    size_t at = 0;
    auto take = [&](size_t n) -> std::optional<std::span<const uint8_t>> {
        // The position never passes data.size(), so the subtraction cannot wrap around.
        if (data.size() - at < n)
            return std::nullopt;
        auto part = data.subspan(at, n);
        at += n;
        return part;
    };
    auto header = take(16);
    if (!header)
        return nullptr;
    const auto& h = *header;
    // Numbers are big-endian: the bytes 0x00 0x80 give id 128.
    const int16_t id = static_cast<int16_t>((h[0] << 8) | h[1]);
    const uint32_t enableFlags = (uint32_t{h[12]} << 24) | (uint32_t{h[13]} << 16) | (uint32_t{h[14]} << 8) | h[15];
    auto text = [&]() -> std::optional<std::string> {
        auto length = take(1);
        if (!length)
            return std::nullopt;
        auto bytes = take((*length)[0]);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    auto title = text();
    if (!title)
        return nullptr;
    struct Item {
        std::string text;
        uint8_t key, mark;
    };
    std::vector<Item> items;
    for (;;) {
        auto itemText = text();
        if (!itemText)
            return nullptr;
        // An empty text ends the list; data that runs out before it is an error.
        if (itemText->empty())
            break;
        auto rest = take(4);
        // The limit keeps item numbers within int16_t.
        if (!rest || items.size() >= 32767)
            return nullptr;
        items.push_back(Item{*itemText, (*rest)[1], (*rest)[2]});
    }
    MenuRef menu = NewMenu(id, *title);
    for (size_t i = 0; i < items.size(); ++i) {
        const int16_t item = static_cast<int16_t>(i + 1);
        AppendMenuItemText(menu, items[i].text);
        if (items[i].key == kHierarchicalMenuChar) {
            // Stored directly because SetItemCmd refuses this value.
            menu->keys[i] = kHierarchicalMenuChar;
            // The submenu is bound when its menu is inserted (by id in the mark).
            ActionAt(menu, item)->setProperty("zentavoSubmenuID", static_cast<int>(items[i].mark));
        } else {
            SetItemCmd(menu, item, items[i].key);
            if (items[i].mark != 0)
                CheckMenuItem(menu, item, true);
        }
        // Items beyond 31 have no flag and stay enabled.
        if (item <= 31 && !(enableFlags & (1u << item)))
            DisableMenuItem(menu, item);
    }
    // Bit 0 is for the menu as a whole and bit n for item n: 0xFFFFFFFB has only bit 2 clear and
    // so disables item 2 alone.
    if (!(enableFlags & 1u))
        DisableMenuItem(menu, 0);
    error = 0;
    return menu;
}

void DisposeMenu(MenuRef menu) {
    if (!menu)
        return;
    MenuBar& bar = TheMenuBar();
    for (auto* list : {&bar.menus, &bar.submenus})
        list->erase(std::remove(list->begin(), list->end(), menu), list->end());
    // The lists are purged first, otherwise the rebuild would put the menu back into the bars.
    RebuildBars();
    // Nothing reaches the record deleted here from a signal that is late.
    for (QAction* action : menu->qmenu->actions())
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    QObject::disconnect(menu->qmenu, &QMenu::aboutToShow, nullptr, nullptr);
    // The menu may be the one whose item or key event is being handled.
    DeleteAfterDelivery(menu->qmenu);
    // The record goes at once while the QMenu may live on for a moment, which is why its signals
    // were cut above.
    delete menu;
}

int16_t GetMenuID(MenuRef menu) { return menu ? menu->id : 0; }
std::string GetMenuTitle(MenuRef menu) { return menu ? menu->title : std::string(); }
int16_t CountMenuItems(MenuRef menu) { return menu ? static_cast<int16_t>(menu->qmenu->actions().size()) : 0; }

void InsertMenuItemText(MenuRef menu, const std::string& text, int16_t afterItem) {
    if (menu)
        AddItem(menu, text, afterItem);
}

void AppendMenuItemText(MenuRef menu, const std::string& text) {
    if (menu)
        AddItem(menu, text, CountMenuItems(menu));
}

void DeleteMenuItem(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    if (!action)
        return;
    menu->qmenu->removeAction(action);
    // The item may be the one just chosen; Qt is still inside its trigger.
    DeleteAfterDelivery(action);
    menu->submenus.erase(menu->submenus.begin() + (item - 1));
    menu->keys.erase(menu->keys.begin() + (item - 1));
}

void EnableMenuItem(MenuRef menu, int16_t item) {
    // Item 0 means the whole menu, reached through the action that stands for it in the bar. A nil
    // menu falls through to ActionAt, which gives null.
    if (menu && item == 0)
        menu->qmenu->menuAction()->setEnabled(true);
    else if (QAction* action = ActionAt(menu, item))
        action->setEnabled(true);
}

void DisableMenuItem(MenuRef menu, int16_t item) {
    if (menu && item == 0)
        menu->qmenu->menuAction()->setEnabled(false);
    else if (QAction* action = ActionAt(menu, item))
        action->setEnabled(false);
}

bool IsMenuItemEnabled(MenuRef menu, int16_t item) {
    if (menu && item == 0)
        return menu->qmenu->menuAction()->isEnabled();
    QAction* action = ActionAt(menu, item);
    return action && action->isEnabled();
}

void CheckMenuItem(MenuRef menu, int16_t item, bool checked) {
    // An unchecked item shows no box, as a menu item without a mark.
    if (QAction* action = ActionAt(menu, item)) {
        action->setCheckable(checked);
        action->setChecked(checked);
    }
}

bool IsMenuItemChecked(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    return action && action->isChecked();
}

// The mark is only remembered for GetItemMark; it neither shows in the menu nor changes the check.
void SetItemMark(MenuRef menu, int16_t item, uint8_t mark) {
    if (QAction* action = ActionAt(menu, item))
        action->setProperty("zentavoMark", static_cast<int>(mark));
}

uint8_t GetItemMark(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    return action ? static_cast<uint8_t>(action->property("zentavoMark").toInt()) : 0;
}

void SetItemStyle(MenuRef menu, int16_t item, uint8_t face) {
    if (QAction* action = ActionAt(menu, item)) {
        QFont font = action->font();
        // Only bit 0 of the face, bold, has an effect; GetItemStyle accordingly returns 0 or 1.
        font.setBold((face & 1) != 0);
        action->setFont(font);
    }
}

uint8_t GetItemStyle(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    return action && action->font().bold() ? 1 : 0;
}

// The cut to 255 comes before the ampersands are doubled, so doubling does not use up the limit.
void SetMenuItemText(MenuRef menu, int16_t item, const std::string& text) {
    if (QAction* action = ActionAt(menu, item))
        action->setText(LiteralMenus(text.substr(0, 255)));
}

// Undoes LiteralMenus: a text given as "A&B" is held as "A&&B" and returned as "A&B".
std::string GetMenuItemText(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    return action ? ToMacRomanMenus(action->text().replace(QStringLiteral("&&"), QStringLiteral("&"))) : std::string();
}

void SetMenuItemCommandID(MenuRef menu, int16_t item, uint32_t command) {
    if (QAction* action = ActionAt(menu, item))
        action->setData(command);
}

uint32_t GetMenuItemCommandID(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    return action ? action->data().toUInt() : 0;
}

uint8_t GetItemCmd(MenuRef menu, int16_t item) {
    return ActionAt(menu, item) ? menu->keys[static_cast<size_t>(item - 1)] : 0;
}

void SetItemCmd(MenuRef menu, int16_t item, uint8_t key) {
    QAction* action = ActionAt(menu, item);
    if (!action || key == kHierarchicalMenuChar)
        return;
    menu->keys[static_cast<size_t>(item - 1)] = key;
    UpdateShortcut(action, key);
}

void SetMenuItemHierarchicalMenu(MenuRef menu, int16_t item, MenuRef submenu) {
    QAction* action = ActionAt(menu, item);
    if (!action)
        return;
    // The record, the marker and Qt's action change together; a nil submenu clears all three.
    menu->submenus[static_cast<size_t>(item - 1)] = submenu;
    menu->keys[static_cast<size_t>(item - 1)] = submenu ? kHierarchicalMenuChar : 0;
    action->setMenu(submenu ? submenu->qmenu : nullptr);
}

MenuRef GetMenuItemHierarchicalMenu(MenuRef menu, int16_t item) {
    return ActionAt(menu, item) ? menu->submenus[static_cast<size_t>(item - 1)] : nullptr;
}

// Looks in inserted menus only, the bar before the hierarchical list, and leaves both results
// untouched when it finds nothing. Command 0 matches the first item that has no command.
bool GetIndMenuItemWithCommandID(uint32_t command, MenuRef& found, int16_t& item) {
    MenuBar& bar = TheMenuBar();
    for (auto* list : {&bar.menus, &bar.submenus})
        for (MenuRef menu : *list)
            for (int16_t i = 1; i <= CountMenuItems(menu); ++i)
                if (GetMenuItemCommandID(menu, i) == command) {
                    found = menu;
                    item = i;
                    return true;
                }
    return false;
}

namespace {

// Items whose resource named a submenu id get it once that menu is present.
void BindSubmenus() {
    // Runs at each InsertMenu, since the parent or the submenu may come first. An item that has a
    // submenu already is left alone.
    MenuBar& bar = TheMenuBar();
    for (auto* list : {&bar.menus, &bar.submenus})
        for (MenuRef menu : *list)
            for (int16_t i = 1; i <= CountMenuItems(menu); ++i) {
                QAction* action = ActionAt(menu, i);
                const QVariant wanted = action->property("zentavoSubmenuID");
                if (wanted.isValid() && !menu->submenus[static_cast<size_t>(i - 1)])
                    if (MenuRef submenu = GetMenuHandle(static_cast<int16_t>(wanted.toInt())))
                        SetMenuItemHierarchicalMenu(menu, i, submenu);
            }
}

} // namespace

void InsertMenu(MenuRef menu, int16_t beforeID) {
    if (!menu || GetMenuHandle(menu->id) == menu)
        return;
    MenuBar& bar = TheMenuBar();
    // -1 puts the menu on the hierarchical list, which RebuildBars does not show. 0 appends to the
    // bar, and so does an id that no bar menu has, because find_if then returns the end.
    if (beforeID == -1) {
        bar.submenus.push_back(menu);
    } else {
        auto before = std::find_if(bar.menus.begin(), bar.menus.end(), [&](MenuRef m) { return m->id == beforeID; });
        bar.menus.insert(beforeID == 0 ? bar.menus.end() : before, menu);
    }
    BindSubmenus();
    RebuildBars();
}

void DeleteMenu(int16_t id) {
    MenuBar& bar = TheMenuBar();
    for (auto* list : {&bar.menus, &bar.submenus})
        list->erase(std::remove_if(list->begin(), list->end(), [&](MenuRef m) { return m->id == id; }), list->end());
    RebuildBars();
}

void ClearMenuBar() {
    MenuBar& bar = TheMenuBar();
    bar.menus.clear();
    bar.submenus.clear();
    RebuildBars();
}

MenuRef GetMenuHandle(int16_t id) {
    MenuBar& bar = TheMenuBar();
    for (auto* list : {&bar.menus, &bar.submenus})
        for (MenuRef menu : *list)
            if (menu->id == id)
                return menu;
    return nullptr;
}

int16_t CountMenuBarMenus() { return static_cast<int16_t>(TheMenuBar().menus.size()); }

MenuRef MenuBarMenuAt(int16_t index) {
    const auto& menus = TheMenuBar().menus;
    return index >= 1 && static_cast<size_t>(index) <= menus.size() ? menus[static_cast<size_t>(index - 1)] : nullptr;
}

// Packs the menu id into the high half and the item into the low one: item 3 of menu 129 gives 129
// * 65536 + 3 = 8454147. Menus on the hierarchical list are not searched, nor are disabled menus
// or items. The first match in bar order wins.
int32_t MenuKey(uint8_t character) {
    const auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; };
    // 0 would match every item without a key, and the marker every item with a submenu.
    if (character == 0 || character == kHierarchicalMenuChar)
        return 0;
    for (MenuRef menu : TheMenuBar().menus) {
        if (!IsMenuItemEnabled(menu, 0))
            continue;
        for (int16_t item = 1; item <= CountMenuItems(menu); ++item)
            if (fold(GetItemCmd(menu, item)) == fold(character) && IsMenuItemEnabled(menu, item))
                return GetMenuID(menu) * 65536 + item;
    }
    return 0;
}

void HiliteMenu(int16_t) {
    // Qt highlights a title only while its menu is open and clears it when the
    // menu closes; there is no highlight left to take away.
}

void AttachMenuBar(void* mainWindow) {
    auto* window = static_cast<QMainWindow*>(mainWindow);
    if (!window)
        return;
    auto* qbar = new QMenuBar(window);
    // Keeps the bar inside the window where the desktop offers a global menu bar.
    qbar->setNativeMenuBar(false);
    window->setMenuBar(qbar);
    TheMenuBar().bars.emplace_back(qbar);
    RebuildBars();
}

// Read only when AttachMenuBarToWindow runs, so a change does not touch windows that have a bar
// already.
bool gMenusInDocumentWindows = false;

void ShowMenusInDocumentWindows(bool shown) { gMenusInDocumentWindows = shown; }

void AttachMenuBarToWindow(WindowRef window) {
    // With no menus inserted yet the window gets no bar; a later call can still add one.
    if (!gMenusInDocumentWindows || !window || TheMenuBar().menus.empty() || GetWindowMenuBar(window))
        return;
    auto* qbar = new QMenuBar();
    qbar->setNativeMenuBar(false);
    TheMenuBar().bars.emplace_back(qbar);
    RebuildBars();
    SetWindowMenuBar(window, qbar);
}

void* NativeMenu(MenuRef menu) { return menu ? menu->qmenu : nullptr; }

OSStatus SendMenuEnableItems(MenuRef menu) {
    EventRef event = NewEvent(kEventClassMenu, kEventMenuEnableItems);
    event->Set(kEventParamDirectObject, typeMenuRef, menu);
    return SendEventToEventTarget(event, GetApplicationEventTarget());
}

OSStatus ChooseMenuItem(MenuRef menu, int16_t item) {
    QAction* action = ActionAt(menu, item);
    // The command is sent without Qt's own trigger, so the test for a disabled item is made here.
    if (!action || !action->isEnabled() || action->isSeparator())
        return paramErr;
    return SendCommandOfAction(menu, action);
}

int16_t PopUpMenuSelect(MenuRef menu, void* nativeWidget, int32_t x, int32_t y, int16_t item) {
    if (!menu)
        return 0;
    const QPoint local(x, y);
    const QPoint global = nativeWidget ? static_cast<QWidget*>(nativeWidget)->mapToGlobal(local) : local;
    // Opens the menu with the given item at the point and blocks until it closes. A chosen item
    // also fires its triggered signal, so its command is sent in addition to the number returned
    // here.
    QAction* chosen = menu->qmenu->exec(global, ActionAt(menu, item));
    if (!chosen)
        return 0;
    return static_cast<int16_t>(menu->qmenu->actions().indexOf(chosen) + 1);
}

} // namespace ui
