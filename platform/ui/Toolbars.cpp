/*
 * Keeps toolbars as lists of identifiers and shows each one as a Qt tool bar in the windows it is
 * set on. The toolbar's event target supplies the default and allowed identifiers and makes the
 * items, so its handlers must be installed before the list or an item is first needed: both are
 * remembered from then on. SetWindowToolbar ties a window to a toolbar through one shared map,
 * which the command handler, the customization dialog and the refilling of bars look up again by
 * window. A changed list or size is saved if the toolbar asks for it and then refills the bars. A
 * click sends the item's command to the application target.
 */
#include "ui/Toolbars.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>

#include "cf/Preferences.h"
#include "cf/TextEncoding.h"

namespace ui {

// One entry of a toolbar. The fields hold the state, and ApplyToAction copies it to the Qt action
// once there is one, so an item can be filled in before it has an action.
struct ToolbarItem {
    std::string identifier;
    uint32_t options = 0;
    std::string label;
    std::string help;
    uint32_t command = 0;
    cg::Image image;
    bool enabled = true;
    // Shared by the bars of every window that shows the toolbar, so that
    // a state set once shows everywhere.
    QPointer<QAction> action;
};

// Owns its items and its event target; the windows are only referred to.
struct Toolbar {
    std::string identifier;
    uint32_t attributes = 0;
    uint32_t displaySize = kHIToolbarDisplaySizeDefault;
    EventTargetRef target = nullptr;
    // Set once the list is loaded or given; from then on neither the preferences nor the handler
    // is asked for it again.
    bool configured = false;
    std::vector<std::string> configuration;
    // Items made so far by identifier; nil for an identifier that gave none.
    std::map<std::string, std::unique_ptr<ToolbarItem>, std::less<>> items;
    // Windows that show this toolbar at present. SetWindowToolbar and the bar's destroyed callback
    // keep it in step with the WindowToolbars map.
    std::vector<WindowRef> windows;
};

namespace {

// What one window holds while a toolbar is set on it. Bar and dialog are guarded pointers, because
// Qt may delete either of them first.
struct WindowToolbar {
    HIToolbarRef toolbar = nullptr;
    QPointer<QToolBar> bar;
    // The bar as made, to know it again while it is being destroyed.
    QToolBar* madeBar = nullptr;
    // Kept so that the command handler can be removed when the window changes or loses its
    // toolbar.
    EventHandlerRef handler = nullptr;
    QPointer<QDialog> dialog;
};

std::map<WindowRef, WindowToolbar>& WindowToolbars() {
    static std::map<WindowRef, WindowToolbar> map;
    return map;
}

cf::Preferences* gToolbarPreferences = nullptr;

// The preferences set through SetToolbarPreferences win; with none set, the application's own are
// used.
cf::Preferences& ToolbarPreferences() {
    return gToolbarPreferences ? *gToolbarPreferences : cf::Preferences::Application();
}

// The toolbar's identifier is part of both keys, so two toolbars with the same identifier share
// their saved list and size.
std::string ConfigurationKey(const Toolbar& toolbar) { return "Toolbar Configuration " + toolbar.identifier; }
std::string DisplaySizeKey(const Toolbar& toolbar) { return "Toolbar Display Size " + toolbar.identifier; }

// Labels and help texts are Mac Roman bytes, not UTF-8: byte 0x8A becomes an a with umlaut. Text
// that cannot be decoded gives an empty string.
QString FromRoman(const std::string& text) {
    const std::u16string wide = cf::DecodeText(text, cf::Encoding::MacRoman).value_or(u"");
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

bool IsStandardIdentifier(std::string_view identifier) {
    return identifier == kHIToolbarSeparatorIdentifier || identifier == kHIToolbarSpaceIdentifier ||
           identifier == kHIToolbarFlexibleSpaceIdentifier;
}

// Hands the handler a pointer to a local list to fill in while the event is being sent; the
// pointer is good for no longer than that. The send result is not looked at, so with no handler
// answering the list is simply empty.
std::vector<std::string> AskIdentifiers(Toolbar* toolbar, uint32_t kind) {
    IdentifierArray identifiers;
    IdentifierArray* array = &identifiers;
    EventRef event = NewEvent(kEventClassToolbar, kind);
    event->Set(kEventParamMutableArray, typeCFMutableArrayRef, array);
    event->Set(kEventParamToolbar, typeHIToolbarRef, toolbar);
    SendEventToEventTarget(event, toolbar->target);
    return identifiers;
}

// The command goes to the application target, not to the window whose bar was clicked, as one
// action serves several bars.
void SendItemCommand(uint32_t command) {
    HICommand hiCommand;
    hiCommand.commandID = command;
    EventRef event = NewEvent(kEventClassCommand, kEventCommandProcess);
    event->Set(kEventParamDirectObject, typeHICommand, hiCommand);
    SendEventToEventTarget(event, GetApplicationEventTarget());
}

// Copies the whole state to the action, so a setter can change one field and call this. Without an
// action it does nothing. An empty help text falls back to the label, and a missing image clears
// the icon.
void ApplyToAction(ToolbarItem& item) {
    if (!item.action)
        return;
    item.action->setText(FromRoman(item.label));
    item.action->setToolTip(FromRoman(item.help.empty() ? item.label : item.help));
    item.action->setEnabled(item.enabled);
    if (item.image && item.image->NativeImage())
        item.action->setIcon(QIcon(QPixmap::fromImage(*static_cast<const QImage*>(item.image->NativeImage()))));
    else
        item.action->setIcon(QIcon());
}

// The item of an identifier, made on first need: the standard ones here,
// the others by the handler.
ToolbarItem* ItemFor(Toolbar* toolbar, const std::string& identifier) {
    // An identifier found with a null item counts as answered too, so the handler is not asked
    // twice for an item it does not have.
    if (auto it = toolbar->items.find(identifier); it != toolbar->items.end())
        return it->second.get();
    std::unique_ptr<ToolbarItem> item;
    if (IsStandardIdentifier(identifier)) {
        item.reset(HIToolbarItemCreate(identifier, 0));
    } else {
        EventRef event = NewEvent(kEventClassToolbar, kEventToolbarCreateItemWithIdentifier);
        const std::string* asked = &identifier;
        event->Set(kEventParamToolbarItemIdentifier, typeCFStringRef, asked);
        event->Set(kEventParamToolbar, typeHIToolbarRef, toolbar);
        HIToolbarItemRef made = nullptr;
        // An item the handler returns passes into the toolbar's ownership here, so the handler
        // must not release it.
        if (SendEventToEventTarget(event, toolbar->target) == noErr &&
            event->Get(kEventParamToolbarItem, typeHIToolbarItemRef, made) == noErr)
            item.reset(made);
    }
    // Standard identifiers get no action; FillBar draws them as separators or spaces of its own.
    if (item && !HIToolbarItemIsStandard(item.get())) {
        item->action = new QAction();
        // The item outlives its action: the action goes first when either
        // is released.
        ToolbarItem* clicked = item.get();
        // The command is read at the click and not at connection time, so
        // HIToolbarItemSetCommandID takes effect without touching the action.
        QObject::connect(item->action.data(), &QAction::triggered, [clicked] { SendItemCommand(clicked->command); });
        // The handler has usually set label, image and state before the action existed, so they
        // are applied now.
        ApplyToAction(*item);
    }
    ToolbarItem* result = item.get();
    toolbar->items[identifier] = std::move(item);
    return result;
}

// Fills the list on first need: from the preferences if the toolbar saves its configuration and a
// list is stored, else from the handler's defaults. The size is read separately, so a stored size
// counts even when no list is stored.
void LoadConfiguration(Toolbar* toolbar) {
    if (toolbar->configured)
        return;
    // Set before the handler is asked, so a handler that reads the identifiers meanwhile does not
    // start a second load.
    toolbar->configured = true;
    if (toolbar->attributes & kHIToolbarAutoSavesConfig) {
        // A stored size of another type or outside the range up to the small size is ignored, and
        // the present size stays.
        if (auto size = ToolbarPreferences().Get(DisplaySizeKey(*toolbar));
            size && std::holds_alternative<int64_t>(*size) && std::get<int64_t>(*size) >= 0 &&
            std::get<int64_t>(*size) <= kHIToolbarDisplaySizeSmall)
            toolbar->displaySize = static_cast<uint32_t>(std::get<int64_t>(*size));
        if (auto stored = ToolbarPreferences().Get(ConfigurationKey(*toolbar));
            stored && std::holds_alternative<std::string>(*stored)) {
            const std::string& text = std::get<std::string>(*stored);
            toolbar->configuration.clear();
            size_t start = 0;
            while (start < text.size()) {
                // The last piece may lack its line feed; the end of the text then closes it. Empty
                // pieces are dropped, so "a", two line feeds and "b" give a and b.
                const size_t end = std::min(text.find('\n', start), text.size());
                if (end > start)
                    toolbar->configuration.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            // A stored list counts even if it holds no identifiers, so a toolbar the user has
            // emptied stays empty instead of returning to the defaults.
            return;
        }
    }
    toolbar->configuration = AskIdentifiers(toolbar, kEventToolbarGetDefaultIdentifiers);
}

int IconExtent(const Toolbar* toolbar) { return toolbar->displaySize == kHIToolbarDisplaySizeSmall ? 16 : 24; }

// Rebuilds one bar from the configuration, which must be loaded by then. Identifiers for which no
// item could be made are left out. One listed twice shares a single action, and a Qt widget holds
// an action just once, so its button ends up at the later place.
void FillBar(Toolbar* toolbar, QToolBar* bar) {
    bar->clear();
    bar->setIconSize(QSize(IconExtent(toolbar), IconExtent(toolbar)));
    for (const std::string& identifier : toolbar->configuration) {
        if (identifier == kHIToolbarSeparatorIdentifier) {
            bar->addSeparator();
        } else if (identifier == kHIToolbarSpaceIdentifier || identifier == kHIToolbarFlexibleSpaceIdentifier) {
            auto* space = new QWidget(bar);
            // A plain space is as wide as an icon, 16 or 24; a flexible one takes up the room left
            // over in the bar.
            if (identifier == kHIToolbarSpaceIdentifier)
                space->setFixedWidth(IconExtent(toolbar));
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(space);
        } else if (ToolbarItem* item = ItemFor(toolbar, identifier); item && item->action) {
            bar->addAction(item->action);
        }
    }
}

// Lays every window of the toolbar out again after its bar changed.
void RefillBars(Toolbar* toolbar) {
    // A window may be listed without a living bar, so each one is checked in the map first.
    for (WindowRef window : toolbar->windows) {
        auto it = WindowToolbars().find(window);
        if (it == WindowToolbars().end() || !it->second.bar)
            continue;
        // New contents can change the bar's height. The content bounds are noted before and set
        // again after, so the window's content keeps its place and size.
        const cg::Rect content = GetWindowContentBounds(window);
        FillBar(toolbar, it->second.bar);
        SetWindowContentBounds(window, content);
    }
}

// Makes a list row that shows the label and carries the identifier as hidden data, from which the
// dialog later reads the new order. Gives null when the toolbar has no such item, and callers then
// skip the row. The caller owns the row until a list takes it.
QListWidgetItem* NewListEntry(Toolbar* toolbar, const std::string& identifier) {
    QString text;
    if (identifier == kHIToolbarSeparatorIdentifier)
        text = QStringLiteral("Trennlinie");
    else if (identifier == kHIToolbarSpaceIdentifier)
        text = QStringLiteral("Leerraum");
    else if (identifier == kHIToolbarFlexibleSpaceIdentifier)
        text = QStringLiteral("Variabler Leerraum");
    else if (ToolbarItem* item = ItemFor(toolbar, identifier))
        text = FromRoman(item->label);
    else
        return nullptr;
    auto* entry = new QListWidgetItem(text);
    entry->setData(Qt::UserRole, QString::fromStdString(identifier));
    if (auto it = toolbar->items.find(identifier); it != toolbar->items.end() && it->second && it->second->action)
        entry->setIcon(it->second->action->icon());
    return entry;
}

// Opens the dialog with the allowed items on the left and the shown ones on the right, or raises
// the one already open. It returns at once; the toolbar changes when the dialog is accepted, so
// closing it otherwise leaves the toolbar as it was.
void OpenCustomization(WindowRef window, WindowToolbar& entry) {
    if (entry.dialog) {
        entry.dialog->raise();
        return;
    }
    Toolbar* toolbar = entry.toolbar;
    auto* dialog = new QDialog(static_cast<QWidget*>(NativeWidget(GetContentView(window)))->window());
    dialog->setObjectName(QStringLiteral("toolbarCustomization"));
    dialog->setWindowTitle(QStringLiteral("Symbolleiste anpassen"));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself when closed, and the guarded pointer in the entry then becomes
    // null, so the next command opens a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* allowed = new QListWidget(dialog);
    allowed->setObjectName(QStringLiteral("allowed"));
    auto* shown = new QListWidget(dialog);
    shown->setObjectName(QStringLiteral("shown"));
    // Rows can be dragged within this list, and their order becomes the order in the bar.
    shown->setDragDropMode(QAbstractItemView::InternalMove);
    std::vector<std::string> allowedIds = HIToolbarCopyAllowedIdentifiers(toolbar);
    // Separator and spaces are offered even if the handler does not name them, but not twice if it
    // does.
    for (std::string_view standard :
         {kHIToolbarSeparatorIdentifier, kHIToolbarSpaceIdentifier, kHIToolbarFlexibleSpaceIdentifier})
        if (std::find(allowedIds.begin(), allowedIds.end(), standard) == allowedIds.end())
            allowedIds.emplace_back(standard);
    for (const std::string& identifier : allowedIds)
        if (QListWidgetItem* item = NewListEntry(toolbar, identifier))
            allowed->addItem(item);
    auto fillShown = [toolbar, shown](const std::vector<std::string>& identifiers) {
        shown->clear();
        for (const std::string& identifier : identifiers)
            if (QListWidgetItem* item = NewListEntry(toolbar, identifier))
                shown->addItem(item);
    };
    fillShown(HIToolbarCopyIdentifiers(toolbar));

    auto* add = new QPushButton(QStringLiteral("Hinzufügen"), dialog);
    add->setObjectName(QStringLiteral("add"));
    auto* remove = new QPushButton(QStringLiteral("Entfernen"), dialog);
    remove->setObjectName(QStringLiteral("remove"));
    auto* defaults = new QPushButton(QStringLiteral("Standardsatz"), dialog);
    defaults->setObjectName(QStringLiteral("defaults"));
    auto* done = new QPushButton(QStringLiteral("Fertig"), dialog);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    // Adds a copy, so the item remains on offer and a separator can be added several times.
    QObject::connect(add, &QPushButton::clicked, [allowed, shown] {
        if (QListWidgetItem* chosen = allowed->currentItem())
            shown->addItem(chosen->clone());
    });
    // Deleting a row also takes it out of its list; with no row chosen the pointer is null and
    // nothing happens.
    QObject::connect(remove, &QPushButton::clicked, [shown] { delete shown->currentItem(); });
    QObject::connect(defaults, &QPushButton::clicked,
                     [toolbar, fillShown] { fillShown(HIToolbarCopyDefaultIdentifiers(toolbar)); });
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    // Looks the window up again, because the toolbar may have gone since the dialog was opened.
    // HIToolbarSetIdentifiers then saves the list and refills the bars of every window showing the
    // toolbar.
    QObject::connect(dialog, &QDialog::accepted, [window, shown] {
        auto it = WindowToolbars().find(window);
        if (it == WindowToolbars().end() || !it->second.toolbar)
            return;
        std::vector<std::string> identifiers;
        for (int row = 0; row < shown->count(); ++row)
            identifiers.push_back(shown->item(row)->data(Qt::UserRole).toString().toStdString());
        HIToolbarSetIdentifiers(it->second.toolbar, identifiers);
    });

    auto* lists = new QHBoxLayout;
    lists->addWidget(allowed);
    auto* middle = new QVBoxLayout;
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch();
    lists->addLayout(middle);
    lists->addWidget(shown);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    entry.dialog = dialog;
    dialog->open();
}

// Serves the show, hide and customize commands for the window passed as user data. Other commands,
// and customizing a toolbar that is not configurable, are answered as not handled so that other
// handlers can take them.
OSStatus WindowCommandHandler(EventHandlerCallRef, const EventRef& event, void* userData) {
    auto* window = static_cast<WindowRef>(userData);
    HICommand command;
    if (event->Get(kEventParamDirectObject, typeHICommand, command) != noErr)
        return eventNotHandledErr;
    auto it = WindowToolbars().find(window);
    if (it == WindowToolbars().end() || !it->second.toolbar)
        return eventNotHandledErr;
    switch (command.commandID) {
    case kHICommandShowToolbar: return ShowHideWindowToolbar(window, true, false);
    case kHICommandHideToolbar: return ShowHideWindowToolbar(window, false, false);
    case kHICommandCustomizeToolbar:
        if (!(it->second.toolbar->attributes & kHIToolbarIsConfigurable))
            return eventNotHandledErr;
        OpenCustomization(window, it->second);
        return noErr;
    default: return eventNotHandledErr;
    }
}

} // namespace

// The identifier must be non-empty ASCII; it becomes part of the preference keys. On failure the
// toolbar is null.
OSStatus HIToolbarCreate(std::string_view identifier, uint32_t attributes, HIToolbarRef& toolbar) {
    toolbar = nullptr;
    // The cast matters where char is signed: byte 0xE4 would read as -28 and pass as ASCII, while
    // unsigned it is 228 and is refused.
    if (identifier.empty() ||
        std::any_of(identifier.begin(), identifier.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
        return paramErr;
    toolbar = new Toolbar;
    toolbar->identifier = identifier;
    toolbar->attributes = attributes;
    toolbar->target = NewEventTarget(nullptr);
    return noErr;
}

void HIToolbarRelease(HIToolbarRef toolbar) {
    if (!toolbar)
        return;
    // Goes through a copy, because SetWindowToolbar removes the window from the toolbar's own list
    // during the loop.
    for (WindowRef window : std::vector<WindowRef>(toolbar->windows))
        SetWindowToolbar(window, nullptr);
    // Items do not delete their actions themselves, as they hold guarded pointers. The actions go
    // first, while the items their click handlers point to still exist; deleting the toolbar then
    // frees the items.
    for (auto& [identifier, item] : toolbar->items)
        if (item)
            delete item->action.data();
    DisposeEventTarget(toolbar->target);
    delete toolbar;
}

EventTargetRef HIToolbarGetEventTarget(HIToolbarRef toolbar) { return toolbar ? toolbar->target : nullptr; }
std::string HIToolbarGetIdentifier(HIToolbarRef toolbar) { return toolbar ? toolbar->identifier : std::string(); }
uint32_t HIToolbarGetAttributes(HIToolbarRef toolbar) { return toolbar ? toolbar->attributes : 0; }

// Does nothing for the present size or one beyond the small size. Otherwise it stores the size if
// the toolbar saves its configuration, and refills the bars with the new icon size.
void HIToolbarSetDisplaySize(HIToolbarRef toolbar, uint32_t size) {
    if (!toolbar || toolbar->displaySize == size || size > kHIToolbarDisplaySizeSmall)
        return;
    toolbar->displaySize = size;
    if (toolbar->attributes & kHIToolbarAutoSavesConfig) {
        cf::Preferences& preferences = ToolbarPreferences();
        preferences.Set(DisplaySizeKey(*toolbar), static_cast<int64_t>(size));
        preferences.Synchronize();
    }
    RefillBars(toolbar);
}
uint32_t HIToolbarGetDisplaySize(HIToolbarRef toolbar) { return toolbar ? toolbar->displaySize : 0; }

std::vector<std::string> HIToolbarCopyIdentifiers(HIToolbarRef toolbar) {
    if (!toolbar)
        return {};
    LoadConfiguration(toolbar);
    return toolbar->configuration;
}

// Makes items that do not exist yet, so it may send events to the handler. The toolbar keeps
// ownership of the items it returns, and identifiers without an item are left out.
std::vector<HIToolbarItemRef> HIToolbarCopyItems(HIToolbarRef toolbar) {
    std::vector<HIToolbarItemRef> result;
    for (const std::string& identifier : HIToolbarCopyIdentifiers(toolbar))
        if (ToolbarItem* item = ItemFor(toolbar, identifier))
            result.push_back(item);
    return result;
}

// Takes the list as it stands, without checking it against the allowed identifiers, and marks it
// as configured so that a later load does not replace it.
void HIToolbarSetIdentifiers(HIToolbarRef toolbar, const std::vector<std::string>& identifiers) {
    if (!toolbar)
        return;
    toolbar->configured = true;
    toolbar->configuration = identifiers;
    if (toolbar->attributes & kHIToolbarAutoSavesConfig) {
        std::string text;
        // Each identifier ends in a line feed, the form LoadConfiguration splits again; an
        // identifier must therefore not contain one.
        for (const std::string& identifier : identifiers)
            text += identifier + "\n";
        cf::Preferences& preferences = ToolbarPreferences();
        preferences.Set(ConfigurationKey(*toolbar), text);
        preferences.Synchronize();
    }
    RefillBars(toolbar);
}

// Asks the handler anew each time and leaves the toolbar's present list alone.
std::vector<std::string> HIToolbarCopyDefaultIdentifiers(HIToolbarRef toolbar) {
    return toolbar ? AskIdentifiers(toolbar, kEventToolbarGetDefaultIdentifiers) : std::vector<std::string>{};
}
std::vector<std::string> HIToolbarCopyAllowedIdentifiers(HIToolbarRef toolbar) {
    return toolbar ? AskIdentifiers(toolbar, kEventToolbarGetAllowedIdentifiers) : std::vector<std::string>{};
}

// The caller owns the new item until it hands it to a toolbar as the answer to the create event.
// The action is made later, in ItemFor.
HIToolbarItemRef HIToolbarItemCreate(std::string_view identifier, uint32_t options) {
    auto* item = new ToolbarItem;
    item->identifier = identifier;
    item->options = options;
    return item;
}

// For an item that no toolbar has taken over; HIToolbarRelease frees the others.
void HIToolbarItemRelease(HIToolbarItemRef item) {
    if (!item)
        return;
    delete item->action.data();
    delete item;
}

std::string HIToolbarItemGetIdentifier(HIToolbarItemRef item) { return item ? item->identifier : std::string(); }

void HIToolbarItemSetLabel(HIToolbarItemRef item, const std::string& label) {
    if (!item)
        return;
    item->label = label;
    ApplyToAction(*item);
}
std::string HIToolbarItemGetLabel(HIToolbarItemRef item) { return item ? item->label : std::string(); }

void HIToolbarItemSetHelpText(HIToolbarItemRef item, const std::string& help) {
    if (!item)
        return;
    item->help = help;
    ApplyToAction(*item);
}
std::string HIToolbarItemGetHelpText(HIToolbarItemRef item) { return item ? item->help : std::string(); }

void HIToolbarItemSetCommandID(HIToolbarItemRef item, uint32_t command) {
    if (item)
        item->command = command;
}
uint32_t HIToolbarItemGetCommandID(HIToolbarItemRef item) { return item ? item->command : 0; }

void HIToolbarItemSetImage(HIToolbarItemRef item, cg::Image image) {
    if (!item)
        return;
    item->image = std::move(image);
    ApplyToAction(*item);
}
cg::Image HIToolbarItemGetImage(HIToolbarItemRef item) { return item ? item->image : nullptr; }

void HIToolbarItemSetEnabled(HIToolbarItemRef item, bool enabled) {
    if (!item)
        return;
    item->enabled = enabled;
    if (item->action)
        item->action->setEnabled(enabled);
}
bool HIToolbarItemIsEnabled(HIToolbarItemRef item) { return item && item->enabled; }

bool HIToolbarItemIsStandard(HIToolbarItemRef item) { return item && IsStandardIdentifier(item->identifier); }

// Gives null for an unknown icon type, and also without a QApplication, since the icons come from
// its style; none is started here.
cg::Image SystemIconImage(FourCharCode iconType) {
    QStyle::StandardPixmap which;
    switch (iconType) {
    case FourCC("ques"): which = QStyle::SP_MessageBoxQuestion; break;
    case FourCC("caut"): which = QStyle::SP_MessageBoxWarning; break;
    case FourCC("stop"): which = QStyle::SP_MessageBoxCritical; break;
    case FourCC("note"): which = QStyle::SP_MessageBoxInformation; break;
    case FourCC("trsh"): which = QStyle::SP_TrashIcon; break;
    case FourCC("fldr"): which = QStyle::SP_DirIcon; break;
    case FourCC("docu"): which = QStyle::SP_FileIcon; break;
    case FourCC("help"): which = QStyle::SP_DialogHelpButton; break;
    default: return nullptr;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QImage image = QApplication::style()->standardIcon(which).pixmap(32, 32).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return nullptr;
    // The bitmap takes its size from the image, as a style may deliver a smaller icon than the 32
    // by 32 asked for.
    auto bitmap = std::make_shared<cg::Bitmap>(image.width(), image.height());
    *static_cast<QImage*>(bitmap->NativeImage()) = image;
    return bitmap;
}

// Sets, replaces or, with a null toolbar, removes the window's toolbar. Setting the same one again
// changes nothing.
OSStatus SetWindowToolbar(WindowRef window, HIToolbarRef toolbar) {
    if (!window)
        return paramErr;
    auto& map = WindowToolbars();
    if (auto it = map.find(window); it != map.end()) {
        if (it->second.toolbar == toolbar)
            return noErr;
        // The entry leaves the map before its bar is deleted, so the bar's destroyed callback
        // finds nothing and does not undo the work a second time.
        WindowToolbar old = it->second;
        map.erase(it);
        delete old.dialog.data();
        if (old.handler)
            RemoveEventHandler(old.handler);
        std::erase(old.toolbar->windows, window);
        SetWindowTopBar(window, nullptr);
        // If the window has already deleted the bar, the guarded pointer is null and this does
        // nothing.
        delete old.bar.data();
    }
    if (!toolbar)
        return noErr;
    WindowToolbar entry;
    entry.toolbar = toolbar;
    entry.bar = new QToolBar();
    entry.madeBar = entry.bar.data();
    // A window disposed with its toolbar still set takes the bar along;
    // the toolbar then forgets the window.
    QObject::connect(entry.bar.data(), &QObject::destroyed, [window, made = entry.madeBar] {
        auto it = WindowToolbars().find(window);
        if (it == WindowToolbars().end() || it->second.madeBar != made)
            return;
        std::erase(it->second.toolbar->windows, window);
        WindowToolbars().erase(it);
    });
    entry.bar->setMovable(false);
    entry.bar->setFloatable(false);
    entry.bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // FillBar reads the list but does not load it, so the load has to come first.
    LoadConfiguration(toolbar);
    FillBar(toolbar, entry.bar);
    SetWindowTopBar(window, entry.bar.data());
    static constexpr EventTypeSpec kCommands[] = {{kEventClassCommand, kEventCommandProcess}};
    // The window itself is the user data, and the handler finds the entry through the map, so the
    // local entry may be copied there afterwards.
    InstallEventHandler(GetWindowEventTarget(window), &WindowCommandHandler, kCommands, window, &entry.handler);
    toolbar->windows.push_back(window);
    map[window] = entry;
    return noErr;
}

HIToolbarRef GetWindowToolbar(WindowRef window) {
    auto it = WindowToolbars().find(window);
    return it == WindowToolbars().end() ? nullptr : it->second.toolbar;
}

// Hiding keeps the toolbar set on the window. The last argument is ignored, and a window without a
// toolbar gives paramErr.
OSStatus ShowHideWindowToolbar(WindowRef window, bool shown, bool) {
    if (!GetWindowToolbar(window))
        return paramErr;
    ShowWindowTopBar(window, shown);
    return noErr;
}

bool IsWindowToolbarVisible(WindowRef window) { return GetWindowToolbar(window) && IsWindowTopBarShown(window); }

// Null without a toolbar and also once the dialog has closed, as the guarded pointer clears
// itself.
void* ToolbarCustomizationDialog(WindowRef window) {
    auto it = WindowToolbars().find(window);
    return it == WindowToolbars().end() ? nullptr : it->second.dialog.data();
}

void* NativeToolbar(WindowRef window) {
    auto it = WindowToolbars().find(window);
    return it == WindowToolbars().end() ? nullptr : it->second.bar.data();
}

// The object is not owned and must live as long as it is set; null returns to the application's
// preferences.
void SetToolbarPreferences(cf::Preferences* preferences) { gToolbarPreferences = preferences; }

} // namespace ui
