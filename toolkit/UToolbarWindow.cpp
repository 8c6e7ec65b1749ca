/*
 * Gives windows a toolbar, an entry in the window menu and a remembered position, in classes that
 * build on one another. A window's view id picks a 'TLBA' resource whose name is the toolbar's
 * identifier, and windows with the same identifier share one reference-counted toolbar from
 * gToolbarList. The window system asks for identifiers and items through ToolbarEventHandler,
 * which are answered from resources. The window menu keeps its items parallel to its list of
 * windows. InitUToolbarWindow has to run first: without its list and its version check no window
 * gets a toolbar.
 */
#include "UToolbarWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "UApplication.h"
#include "UCommand.h"
#include "UContextMenu.h"
#include "UFailure.h"
#include "UIconFamily.h"
#include "UList.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPreferences.h"
#include "USystemGlue.h"
#include "UToolbarSupport.h"
#include "UToolboxUtilities.h"
#include "cf/SystemVersion.h"
#include "cf/TextEncoding.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceManager.h"
#include "ui/Toolbars.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TToolbar, TMAObject)
MA_DEFINE_CLASS(TToolbarList, TSortedList)
MA_DEFINE_CLASS(TToolbarWindow, TWindow)
MA_DEFINE_CLASS(TMenueWindow, TToolbarWindow)
MA_DEFINE_CLASS(TSavePosWindow, TMenueWindow)
MA_DEFINE_CLASS(TWindowMenu, TEvtHandler)

TWindowMenu* gWindowMenu = nullptr;
// The toolbars in use, found by identifier. Entries are not owned by the list: a toolbar takes
// itself out in Free. Null before InitUToolbarWindow and after DoneUToolbarWindow.
TToolbarList* gToolbarList = nullptr;

namespace {

// Stays false until InitUToolbarWindow has looked at the system version.
bool gToolbarsAvailable = false;
// Set only while a window changes its toolbar: the toolbar shows small
// pictures when it is made during such a switch.
uint8_t gSwitchingToolbar = 0;

// The lower half of each item's command ID; the 16-bit number from the 'TLBI' resource goes into
// the upper half.
constexpr uint32_t kItemCommandLow = 0xFF00;

uint16_t ToolbarBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t ToolbarBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// A length-prefixed text at `at`, moving past it; false when it runs past
// the end.
bool ToolbarPString(const uint8_t* data, int32_t size, int32_t& at, std::string& text) {
    // The position is tested before the length byte is read. At 8 in a block of 10 bytes a length
    // of 1 fits (8 + 1 + 1 = 10), a length of 2 does not. On failure neither position nor text
    // changes.
    if (at >= size || at + 1 + data[at] > size)
        return false;
    text.assign(reinterpret_cast<const char*>(data + at + 1), data[at]);
    at += 1 + data[at];
    return true;
}

// The identifier's bytes as characters, highest first: 0x41424344 becomes "ABCD". Reading and
// writing the toolbar preference both build their key with it.
std::string WindowKindText(uint32_t identifier) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>(identifier >> (24 - 8 * i));
    return text;
}

// A system identifier (UTF-8) as a Mac Roman text; nullopt when it has a
// character Mac Roman lacks or is longer than 255.
std::optional<std::string> RomanIdentifier(const std::string& systemIdentifier) {
    const auto wide = cf::DecodeText(systemIdentifier, cf::Encoding::UTF8);
    if (!wide)
        return std::nullopt;
    auto roman = cf::EncodeText(*wide, cf::Encoding::MacRoman);
    if (!roman || roman->size() > 255)
        return std::nullopt;
    return roman;
}

// Sends a system command to the window's own target, where the window
// system's standard toolbar handling answers it.
void SendWindowSystemCommand(ui::WindowRef window, uint32_t command) {
    ui::HICommand hiCommand;
    hiCommand.commandID = command;
    ui::EventRef event = ui::NewEvent(ui::kEventClassCommand, ui::kEventCommandProcess);
    event->Set(ui::kEventParamDirectObject, ui::typeHICommand, hiCommand);
    // The event stops at the window's target and does not travel on to other targets, so the
    // command is not offered to the framework's own handlers again.
    ui::SendEventToEventTargetWithoutPropagation(event, ui::GetWindowEventTarget(window));
}

TContextMenuItem* NewToolbarContextEntry(TEvtHandler* handler, std::string_view text, int16_t command) {
    auto* entry = new TContextMenuItem();
    entry->InitContextMenuItem(handler, text, command);
    return entry;
}

// The user data points to a string_view, not to a string. The result is clamped before it is
// narrowed to 16 bits: a difference of 65536 would otherwise become 0 and look like a match.
int16_t CompareToolbarIdentifier(TMAObject* element, void* userData) {
    return static_cast<int16_t>(std::clamp(
        CompareStr255(*static_cast<const std::string_view*>(userData), static_cast<TToolbar*>(element)->fIdentifier),
        -1, 1));
}

// Not owned. While it is null, reading finds no position and writing does nothing.
WindowPositionDatabase* gPositionDatabase = nullptr;
CurrentUserIDSource gUserIDSource = nullptr;
// Guards gOptionSource, which may be set on another thread than the one that reads it.
std::mutex gOptionMutex;
std::function<bool()> gOptionSource;

// Copies the first record found and stops.
bool TakeFirstPosition(const void* record, void* context) {
    // The context is the pair that ReadWindowPositionRecord sets up: where to copy the record, and
    // whether one was found.
    auto* found = static_cast<std::pair<WindowPositionRecord*, bool>*>(context);
    std::memcpy(found->first, record, sizeof(WindowPositionRecord));
    found->second = true;
    return false;
}

} // namespace

void SetWindowPositionDatabase(WindowPositionDatabase* database) { gPositionDatabase = database; }
WindowPositionDatabase* GetWindowPositionDatabase() { return gPositionDatabase; }

void SetCurrentUserIDSource(CurrentUserIDSource source) { gUserIDSource = source; }
// Without a source the user is 0, so that positions are then kept under one common user.
int32_t CurrentUserID() { return gUserIDSource ? gUserIDSource() : 0; }

bool WindowOptionKeyDown() {
    {
        // The source runs while the lock is held, so it must not call SetOptionKeySourceForTesting
        // itself. The real keyboard is asked after the lock is given back.
        const std::lock_guard lock(gOptionMutex);
        if (gOptionSource)
            return gOptionSource();
    }
    return IsOptionKeyDown();
}

void SetOptionKeySourceForTesting(std::function<bool()> source) {
    const std::lock_guard lock(gOptionMutex);
    gOptionSource = std::move(source);
}

bool ToolbarsAvailable() { return gToolbarsAvailable; }

// ------------------------------------------------------------ TToolbar

void TToolbar::InitToolbar(std::string_view identifier, int16_t resourceId) {
    fRefCount = 0;
    fHIToolbar = nullptr;
    fEventHandler = nullptr;
    // 255 is also the longest identifier that RomanIdentifier lets through. Identifier and
    // resource id are set before CreateSystemToolbar, because creation passes on the identifier
    // and the event handler reads the resource id.
    fIdentifier = identifier.substr(0, 255);
    fResID = resourceId;
    Initialize();
    CreateSystemToolbar();
}

void TToolbar::Free() {
    // The system's handler holds a pointer to this object, so it is removed before the object
    // goes.
    if (ToolbarsAvailable()) {
        ReleaseToolbar(fHIToolbar, fEventHandler);
        fHIToolbar = nullptr;
        fEventHandler = nullptr;
    }
    // Taken out of the list so that FindByIdentifier cannot hand out a freed toolbar; the loop in
    // DoneUToolbarWindow also ends only because of this.
    if (gToolbarList)
        gToolbarList->Delete(this);
    TMAObject::Free();
}

void TToolbar::AddRef() { ++fRefCount; }

// May free the object. Callers that keep a pointer clear it before they call this.
void TToolbar::Release() {
    if (--fRefCount <= 0)
        Free();
}

// Changes this object's text only: the system toolbar keeps the identifier it was made with, and
// the list is not sorted again.
void TToolbar::SetIdentifier(std::string_view identifier) { fIdentifier = identifier.substr(0, 255); }
std::string TToolbar::GetIdentifier() { return fIdentifier; }

void TToolbar::CreateSystemToolbar() {
    if (!ToolbarsAvailable())
        return;
    // Locals take the results, so that after a failure the fields are still null and the methods
    // that test fHIToolbar do nothing.
    ui::HIToolbarRef toolbar = nullptr;
    ui::EventHandlerRef handler = nullptr;
    if (::CreateToolbar(fIdentifier, AutoSavesConfig(), IsConfigurable(), toolbar, &ToolbarEventHandler, this,
                        handler) != ui::noErr)
        return;
    fHIToolbar = toolbar;
    fEventHandler = handler;
    // The first reference belongs to whoever asked for the toolbar; GetToolbar passes it on to the
    // window.
    fRefCount = 1;
}

bool TToolbar::AutoSavesConfig() { return true; }
bool TToolbar::IsConfigurable() { return true; }

// Answers the window system's questions to this toolbar. What is not answered returns
// eventNotHandledErr, which leaves the event to the handlers behind this one.
ui::OSStatus TToolbar::HandleToolbarEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event) {
    if (event->Class() == ui::kEventClassWindow && event->Kind() == ui::kEventWindowToolbarSwitchMode) {
        // The next handler comes first because it carries out the switch. Only afterwards does the
        // window have its new frame, which is then copied into the framework's window; the status
        // stays that of the switch.
        const ui::OSStatus status = ui::CallNextEventHandler(callRef, event);
        ui::WindowRef window = nullptr;
        if (event->Get(ui::kEventParamDirectObject, ui::typeWindowRef, window) == ui::noErr)
            if (TWindow* framework = FindFrameworkWindow(window))
                framework->SyncLocationFromWindow(true);
        return status;
    }
    if (event->Class() != ui::kEventClassToolbar)
        return ui::eventNotHandledErr;
    switch (event->Kind()) {
    case ui::kEventToolbarGetDefaultIdentifiers:
    case ui::kEventToolbarGetAllowedIdentifiers: {
        // The array belongs to the event and is filled in place, so there is nothing to set on the
        // event afterwards.
        ui::IdentifierArray* array = nullptr;
        if (event->Get(ui::kEventParamMutableArray, ui::typeCFMutableArrayRef, array) != ui::noErr || !array)
            return ui::eventNotHandledErr;
        if (event->Kind() == ui::kEventToolbarGetAllowedIdentifiers) {
            GetAllowedIdentifiers(*array);
            return ui::noErr;
        }
        GetDefaultIdentifiers(*array);
        ui::HIToolbarRef toolbar = nullptr;
        // Only the request for the default set changes the size; the request for the allowed set
        // has returned above.
        if (gSwitchingToolbar && event->Get(ui::kEventParamToolbar, ui::typeHIToolbarRef, toolbar) == ui::noErr)
            ui::HIToolbarSetDisplaySize(toolbar, ui::kHIToolbarDisplaySizeSmall);
        return ui::noErr;
    }
    case ui::kEventToolbarCreateItemWithIdentifier: {
        const std::string* identifier = nullptr;
        if (event->Get(ui::kEventParamToolbarItemIdentifier, ui::typeCFStringRef, identifier) != ui::noErr ||
            !identifier)
            return ui::eventNotHandledErr;
        ui::HIToolbarItemRef item = CreateItem(*identifier);
        // An identifier without a readable description is left unhandled, so that the window
        // system can deal with it itself.
        if (!item)
            return ui::eventNotHandledErr;
        event->Set(ui::kEventParamToolbarItem, ui::typeHIToolbarItemRef, item);
        return ui::noErr;
    }
    case ui::kEventToolbarCreateItemFromDrag: {
        ui::DragRef drag = nullptr;
        if (event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag) != ui::noErr)
            return ui::eventNotHandledErr;
        if (ui::HIToolbarItemRef item = CreateItemFromDrag(drag)) {
            event->Set(ui::kEventParamToolbarItem, ui::typeHIToolbarItemRef, item);
            return ui::noErr;
        }
        return ui::eventNotHandledErr;
    }
    default: return ui::eventNotHandledErr;
    }
}

void TToolbar::GetDefaultIdentifiers(ui::IdentifierArray& array) { AddIdentifiersFromResource(true, array); }
void TToolbar::GetAllowedIdentifiers(ui::IdentifierArray& array) { AddIdentifiersFromResource(false, array); }

void TToolbar::AddIdentifiersFromResource(bool defaultSet, ui::IdentifierArray& array) {
    // The default set is 'TLBD' and falls back to 'TLBA', so a toolbar without its own default
    // starts with everything that is allowed. With neither resource the array stays as it is.
    mm::Handle handle = defaultSet ? res::GetResource(res::MakeResType("TLBD"), fResID) : nullptr;
    if (!handle)
        handle = res::GetResource(res::MakeResType("TLBA"), fResID);
    if (!handle)
        return;
    const auto* data = reinterpret_cast<const uint8_t*>(*handle);
    const int32_t size = mm::GetHandleSize(handle);
    if (size < 2)
        return;
    const int count = ToolbarBE16(data);
    int32_t at = 2;
    std::string identifier;
    // The loop ends at the count or at the first text that runs past the end; the identifiers
    // before that are kept.
    for (int i = 0; i < count && ToolbarPString(data, size, at, identifier); ++i)
        AppendIdentifier(identifier, array);
}

void TToolbar::AppendIdentifier(const std::string& text, ui::IdentifierArray& array) {
    // A text that cannot be converted is left out, and the others still go in.
    if (auto wide = cf::DecodeText(text, cf::Encoding::MacRoman))
        if (auto utf8 = cf::EncodeText(*wide, cf::Encoding::UTF8))
            array.push_back(*utf8);
}

// Compared byte for byte in Mac Roman, so case counts. A system identifier that has no Mac Roman
// form equals nothing.
bool TToolbar::IdentifierEquals(const std::string& text, const std::string& systemIdentifier) {
    const auto roman = RomanIdentifier(systemIdentifier);
    return roman && *roman == text;
}

// Resource names are Mac Roman while the window system speaks UTF-8, so the identifier is
// converted before the 'TLBI' resource is looked up by name.
bool TToolbar::GetItemDescriptionForID(const std::string& systemIdentifier, ToolbarItemDescription& description) {
    const auto identifier = RomanIdentifier(systemIdentifier);
    if (!identifier || identifier->empty())
        return false;
    return ReadItemDescription(*identifier, description);
}

// The layout is a 16-bit command, a 32-bit icon type, a 16-bit icon family id, and from byte 8
// three length-prefixed texts: image file, label, help. Numbers are big-endian. On false the
// description is unchanged.
bool TToolbar::ReadItemDescription(const std::string& identifier, ToolbarItemDescription& description) {
    if (identifier.empty())
        return false;
    mm::Handle handle = res::GetNamedResource(res::MakeResType("TLBI"), identifier);
    if (!handle)
        return false;
    // Detached, read and disposed: the resource is not kept loaded for an
    // item.
    res::DetachResource(handle);
    const auto* data = reinterpret_cast<const uint8_t*>(*handle);
    // Copied because the handle is disposed next; DetachResource made it the caller's to dispose.
    const std::vector<uint8_t> bytes(data, data + mm::GetHandleSize(handle));
    mm::DisposeHandle(handle);
    const int32_t size = static_cast<int32_t>(bytes.size());
    if (size < 8)
        return false;
    description = ToolbarItemDescription{};
    // A stored 0x03E8 gives the command ID 0x03E8FF00.
    description.commandID = static_cast<uint32_t>(ToolbarBE16(bytes.data())) << 16 | kItemCommandLow;
    description.iconType = ToolbarBE32(bytes.data() + 2);
    description.iconFamilyID = static_cast<int16_t>(ToolbarBE16(bytes.data() + 6));
    int32_t at = 8;
    // Texts that run past the end stay empty.
    if (ToolbarPString(bytes.data(), size, at, description.imageFile) &&
        ToolbarPString(bytes.data(), size, at, description.label))
        ToolbarPString(bytes.data(), size, at, description.helpText);
    return true;
}

// Picks one picture source: a system icon unless the type is four spaces, else an icon family
// unless its id is 0, else the first image of a file in the bundle's resources. So icon and image
// are never both set. A file that cannot be read leaves the item without a picture.
ui::HIToolbarItemRef TToolbar::CreateItemFromDescription(const std::string& systemIdentifier,
                                                         const ToolbarItemDescription& description) {
    cg::Image icon;
    cg::Image image;
    if (description.iconType != ui::FourCC("    ")) {
        icon = ui::SystemIconImage(description.iconType);
    } else if (description.iconFamilyID != 0) {
        icon = LoadIconFamilyFromFile(description.iconFamilyID);
        // A missing icon family shows the system's question mark icon instead of an empty place.
        if (!icon)
            icon = ui::SystemIconImage(ui::FourCC("ques"));
    } else if (!description.imageFile.empty()) {
        const auto wide = cf::DecodeText(description.imageFile, cf::Encoding::MacRoman);
        const auto name = wide ? cf::EncodeText(*wide, cf::Encoding::UTF8) : std::nullopt;
        if (name)
            if (auto source = cg::ImageSource::FromFile(cg::MainBundleResourcesFolder() + "/" + *name))
                image = source->ImageAt(0);
    }
    return ::CreateToolbarItem(systemIdentifier, 0, description.label, description.commandID, icon, image,
                               description.helpText);
}

ui::HIToolbarItemRef TToolbar::CreateItem(const std::string& systemIdentifier) {
    ToolbarItemDescription description;
    if (!GetItemDescriptionForID(systemIdentifier, description))
        return nullptr;
    return CreateItemFromDescription(systemIdentifier, description);
}

// The base toolbar makes nothing from a drag, and the event handler then reports the drag as not
// handled.
ui::HIToolbarItemRef TToolbar::CreateItemFromDrag(ui::DragRef) { return nullptr; }

// The application translates the ID and also tells the menu item it belongs to. When it knows the
// menu item but no command, the command number is derived from that item. 0 means that there is no
// command, or no application.
int16_t TToolbar::CommandForItem(uint32_t commandID) {
    TApplication* app = TheApplication();
    if (!app)
        return 0;
    int16_t menu = 0, item = 0;
    const int16_t command = app->CommandFromHICommand(commandID, menu, item);
    if (command == 0 && menu != 0 && item != 0)
        return CommandFromMenuItem(menu, item);
    return command;
}

// Lists what the toolbar holds at this moment, as the user arranged it, while
// AddDefaultItemsToContextMenu goes by the resource. The separator in front is added only when
// there are entries on both sides of it.
void TToolbar::AddItemsToContextMenu(TWindow*, TContextMenuItemList* list) {
    if (!list || !fHIToolbar)
        return;
    const std::vector<ui::HIToolbarItemRef> items = ui::HIToolbarCopyItems(fHIToolbar);
    if (!items.empty() && list->GetSize() > 0)
        list->AddSeparator();
    for (ui::HIToolbarItemRef item : items) {
        // Standard items, such as spaces, and items without a label have nothing to name in a menu
        // and become separators.
        if (ui::HIToolbarItemIsStandard(item) || ui::HIToolbarItemGetLabel(item).empty()) {
            list->AddSeparator();
            continue;
        }
        list->Insert(NewToolbarContextEntry(gTarget, ui::HIToolbarItemGetLabel(item),
                                            CommandForItem(ui::HIToolbarItemGetCommandID(item))));
    }
}

void TToolbar::AddDefaultItemsToContextMenu(bool defaultSet, TContextMenuItemList* list) {
    if (!list)
        return;
    ui::IdentifierArray identifiers;
    AddIdentifiersFromResource(defaultSet, identifiers);
    list->AddSeparator();
    for (const std::string& identifier : identifiers) {
        ToolbarItemDescription description;
        // An identifier without a 'TLBI' description is shown as a separator.
        if (!GetItemDescriptionForID(identifier, description)) {
            list->AddSeparator();
            continue;
        }
        list->Insert(NewToolbarContextEntry(gTarget, description.label, CommandForItem(description.commandID)));
    }
}

void TToolbar::AttachToWindow(TWindow* window, bool visible) {
    if (ToolbarsAvailable() && fHIToolbar && window && window->fWindow)
        ::AttachToolbar(fHIToolbar, window->fWindow, visible);
}

// Does nothing when the window already shows another toolbar, so a late call cannot take away its
// successor.
void TToolbar::DetachFromWindow(TWindow* window) {
    if (window && window->fWindow && ui::GetWindowToolbar(window->fWindow) == fHIToolbar)
        ::DetachToolbar(window->fWindow);
}

// Decides for each item with a command ID whether it can be clicked. Commands found in a menu
// follow that menu item; those without a menu are asked of the current target, or of the
// application when there is no target. Items whose ID is 0 are left alone.
void TToolbar::UpdateItemStates() {
    if (!fHIToolbar)
        return;
    TApplication* app = TheApplication();
    for (ui::HIToolbarItemRef item : ui::HIToolbarCopyItems(fHIToolbar)) {
        const uint32_t commandID = ui::HIToolbarItemGetCommandID(item);
        if (commandID == 0)
            continue;
        int16_t menu = 0, menuItem = 0;
        const int16_t command = app ? app->CommandFromHICommand(commandID, menu, menuItem) : 0;
        bool enabled = false;
        // Customizing does not depend on the target: being present in a menu is enough.
        if (command == kCustomizeToolbarCommand) {
            enabled = menu != 0 && menuItem != 0;
        } else if (command == 0) {
            enabled = false;
        } else if (menu != 0 && menu != 128) {
            enabled = IsCommandEnabled(command);
        } else {
            // Menu 128 skips the question to the target and goes straight to the context menu
            // commands.
            if (menu != 128) {
                TEvtHandler* target = gTarget ? gTarget : static_cast<TEvtHandler*>(app);
                enabled = target && target->CanDoCommand(command);
            }
            if (!enabled) {
                // Last chance: if command 500 is refused but 620 is found as its available context
                // menu counterpart, the item follows the state of 620.
                const int16_t same = FindAvailableSameContextMenuCommand(command);
                enabled = same != 0 && IsCommandEnabled(same);
            }
        }
        ui::HIToolbarItemSetEnabled(item, enabled);
    }
}

// ------------------------------------------------------------ TToolbarList

void TToolbarList::InitToolbarList() { InitSortedList(); }

// Must order as CompareToolbarIdentifier does, since FindByIdentifier searches the list that this
// comparison sorted.
int16_t TToolbarList::Compare(TMAObject* a, TMAObject* b) {
    return static_cast<int16_t>(
        std::clamp(CompareStr255(static_cast<TToolbar*>(a)->fIdentifier, static_cast<TToolbar*>(b)->fIdentifier), -1, 1));
}

TToolbar* TToolbarList::FindByIdentifier(std::string_view identifier) {
    return static_cast<TToolbar*>(SearchElement(&CompareToolbarIdentifier, &identifier));
}

// The list is sorted by identifier, so a system toolbar can be found only by walking through it.
TToolbar* TToolbarList::FindByHIToolbar(ui::HIToolbarRef toolbar) {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (auto* held = static_cast<TToolbar*>(At(i)); held->fHIToolbar == toolbar)
            return held;
    return nullptr;
}

ui::OSStatus ToolbarEventHandler(ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* userData) {
    // The framework's objects are used on the main thread only; elsewhere the event is answered
    // without touching them.
    if (!ui::IsMainThread())
        return ui::noErr;
    // Saved and put back as a value instead of counted down, so that a failure thrown through
    // nested handlers cannot leave the nesting too high.
    const int32_t savedNesting = gHandlerNesting;
    ++gHandlerNesting;
    ui::OSStatus status = ui::eventNotHandledErr;
    // The window system gets the failure as the status; the user sees none.
    try {
        if (userData)
            status = static_cast<TToolbar*>(userData)->HandleToolbarEvent(callRef, event);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        status = failure.error;
        // Error 0 would read as success to the window system, so this message with error 0 is
        // reported as a cancel.
        if (failure.error == 0 && failure.message == 0x820000)
            status = ui::userCanceledErr;
    }
    gHandlerNesting = savedNesting;
    return status;
}

// ------------------------------------------------------------ TToolbarWindow

void TToolbarWindow::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position) {
    // Cleared before the base class reads the record, so that whatever it calls finds a window
    // without a toolbar.
    fToolbar = nullptr;
    TWindow::InitFromResource(document, superview, record, length, position);
}

void TToolbarWindow::Free() {
    if (fToolbar) {
        // A toolbar other windows still show must not keep this one.
        fToolbar->DetachFromWindow(this);
        // The field is cleared before Release, which may free the toolbar; nothing reached from
        // there can then use it through this window.
        TToolbar* toolbar = fToolbar;
        fToolbar = nullptr;
        toolbar->Release();
    }
    TWindow::Free();
}

bool TToolbarWindow::HasToolbar() { return fToolbar != nullptr; }

// The view id serves as the id of the 'TLBA' resource, so a window gets its toolbar by having a
// resource with the same number.
void TToolbarWindow::ViewsCreated(int16_t viewId) { BuildToolbar(viewId); }

void TToolbarWindow::ToolbarHook() {
    TWindow::ToolbarHook();
    if (fToolbar)
        fToolbar->UpdateItemStates();
}

// The toolbar's entries come before those of the base class.
void TToolbarWindow::SetupContextMenu(TContextMenuItemList* list) {
    if (fToolbar)
        fToolbar->AddItemsToContextMenu(this, list);
    TWindow::SetupContextMenu(list);
}

// The name of the resource becomes the identifier. Without a resource the toolbar is null, and
// SetToolbar then removes one the window may already have.
void TToolbarWindow::BuildToolbar(int16_t resourceId) {
    TToolbar* toolbar = nullptr;
    if (mm::Handle handle = res::GetResource(res::MakeResType("TLBA"), resourceId)) {
        std::string identifier;
        res::GetResInfo(handle, nullptr, nullptr, &identifier);
        // Called before the lookup and with a changeable text, so an override can choose a
        // different identifier and with it a different shared toolbar.
        ToolbarCreated(identifier);
        toolbar = GetToolbar(identifier, resourceId);
    }
    SetToolbar(toolbar);
}

// The result carries one reference for the caller, either added here or the first one of a new
// toolbar. A listed toolbar keeps its own resource id, and the one passed in is not used.
TToolbar* TToolbarWindow::GetToolbar(std::string_view identifier, int16_t resourceId) {
    if (!ToolbarsAvailable() || identifier.empty() || !gToolbarList)
        return nullptr;
    if (TToolbar* listed = gToolbarList->FindByIdentifier(identifier)) {
        listed->AddRef();
        return listed;
    }
    TToolbar* toolbar = NewToolbar(identifier, resourceId);
    if (toolbar)
        gToolbarList->Insert(toolbar);
    return toolbar;
}

TToolbar* TToolbarWindow::NewToolbar(std::string_view identifier, int16_t resourceId) {
    auto* toolbar = new TToolbar();
    toolbar->InitToolbar(identifier, resourceId);
    return toolbar;
}

void TToolbarWindow::SetToolbarByIdentifier(std::string_view identifier, int16_t resourceId) {
    SetToolbar(GetToolbar(identifier, resourceId));
}

// Takes over the caller's reference to the new toolbar and gives back the window's reference to
// the old one.
void TToolbarWindow::SetToolbar(TToolbar* toolbar) {
    if (toolbar == fToolbar) {
        // The window already holds a reference to this toolbar, so the one GetToolbar added is
        // surplus: the count goes from 1 to 2 there and back to 1 here.
        if (toolbar)
            toolbar->Release();
        return;
    }
    // Set around the whole change and reset on both ways out; left on, it would make toolbars
    // small that are set up later.
    gSwitchingToolbar = 1;
    try {
        // Old and new are swapped in one step. With only an old one it is removed; otherwise the
        // new one is attached, where null just leaves the window without a toolbar.
        if (fToolbar && toolbar)
            ReplaceToolbar(toolbar);
        else if (fToolbar)
            RemoveToolbar();
        else
            AttachToolbar(toolbar);
        // The toolbar changes the window's frame.
        SyncLocationFromWindow(true);
    } catch (...) {
        gSwitchingToolbar = 0;
        throw;
    }
    gSwitchingToolbar = 0;
}

void TToolbarWindow::ToolbarCreated(std::string&) {}

void TToolbarWindow::AttachToolbar(TToolbar* toolbar) {
    fToolbar = toolbar;
    if (toolbar)
        toolbar->AttachToWindow(this, IsToolbarInitiallyVisible());
}

// Detached while the field still names it, then released after the field is cleared, because
// Release may free it.
void TToolbarWindow::RemoveToolbar() {
    if (!fToolbar)
        return;
    fToolbar->DetachFromWindow(this);
    TToolbar* toolbar = fToolbar;
    fToolbar = nullptr;
    toolbar->Release();
}

void TToolbarWindow::ReplaceToolbar(TToolbar* toolbar) {
    if (!ToolbarsAvailable() || !fToolbar || !toolbar || !fToolbar->fHIToolbar || !toolbar->fHIToolbar)
        return;
    if (fWindow)
        ::ReplaceToolbar(toolbar->fHIToolbar, fWindow);
    // The old toolbar is released only after the window shows the new one, since this may have
    // been its last reference.
    TToolbar* old = fToolbar;
    fToolbar = toolbar;
    old->Release();
}

// The key is the prefix and the four characters of the window's identifier, as in Closing, so
// windows of one kind share the setting. Without a stored value the toolbar is shown.
bool TToolbarWindow::IsToolbarInitiallyVisible() {
    if (!gPreferences)
        return true;
    return gPreferences->GetBoolean(std::string(kShowToolbarPreferencePrefix) + WindowKindText(fIdentifier), true);
}

// The visibility is read before the base class closes the window, while it can still be asked.
void TToolbarWindow::Closing() {
    if (fToolbar && gPreferences && ToolbarsAvailable() && fWindow)
        gPreferences->SetBoolean(IsToolbarVisible(fWindow),
                                 std::string(kShowToolbarPreferencePrefix) + WindowKindText(fIdentifier));
    TWindow::Closing();
}

void TToolbarWindow::DoSetupMenus() {
    TWindow::DoSetupMenus();
    if (fToolbar) {
        const bool shown = fWindow && IsToolbarVisible(fWindow);
        // Entry 2 of the strings while the toolbar is shown, 1 while it is hidden, and 3 below
        // when there is none.
        SetCommandText(kToggleToolbarCommand, res::GetIndString(kToolbarMenuStrings, shown ? 2 : 1));
        EnableCommand(kCustomizeToolbarCommand, true);
    } else {
        SetCommandText(kToggleToolbarCommand, res::GetIndString(kToolbarMenuStrings, 3));
        EnableCommand(kCustomizeToolbarCommand, false);
    }
    EnableCommand(kToggleToolbarCommand, fToolbar != nullptr);
}

// Without a toolbar all commands go to the base class. Otherwise the toolbar commands are handed
// to the window system, which does the work, and need no command object.
TCommand* TToolbarWindow::DoMenuCommand(int16_t command) {
    if (!fToolbar)
        return TWindow::DoMenuCommand(command);
    switch (command) {
    case kCustomizeToolbarCommand:
        // What the window system does for 'tcfg' at a window with a toolbar.
        if (fWindow)
            SendWindowSystemCommand(fWindow, ui::kHICommandCustomizeToolbar);
        return nullptr;
    case kToggleToolbarCommand:
        // The toggle becomes an explicit show or hide and is dispatched again, so both ways lead
        // through the same case.
        return DoMenuCommand(fWindow && IsToolbarVisible(fWindow) ? kHideToolbarCommand : kShowToolbarCommand);
    case kShowToolbarCommand:
    case kHideToolbarCommand:
        if (fWindow)
            SendWindowSystemCommand(fWindow, command == kShowToolbarCommand ? ui::kHICommandShowToolbar
                                                                             : ui::kHICommandHideToolbar);
        // Showing or hiding the bar changes the window's frame, so the framework's copy is brought
        // up to date.
        SyncLocationFromWindow(true);
        return nullptr;
    default: return TWindow::DoMenuCommand(command);
    }
}

// ------------------------------------------------------------ TMenueWindow

void TMenueWindow::Opening() {
    TToolbarWindow::Opening();
    if (gWindowMenu) {
        std::string title;
        GetTitle(title);
        gWindowMenu->AddWindow(title, this);
    }
}

// The window leaves the menu before the base class closes it. If closing fails it is added again,
// which puts it at the end of the menu; the title is read first for that purpose.
void TMenueWindow::Closing() {
    std::string title;
    GetTitle(title);
    if (gWindowMenu)
        gWindowMenu->RemoveWindow(title, this);
    try {
        TToolbarWindow::Closing();
    } catch (...) {
        // The window stays open, so it stays in the menu.
        if (gWindowMenu)
            gWindowMenu->AddWindow(title, this);
        throw;
    }
}

void TMenueWindow::SetTitle(const std::string& title) {
    TToolbarWindow::SetTitle(title);
    if (gWindowMenu) {
        std::string shown;
        // Read back from the window instead of taken from the argument, so the menu shows the
        // title the window really reports.
        GetTitle(shown);
        gWindowMenu->SetWindowTitle(shown, this);
    }
}

// The record is the search key on entry and the result on return. The search fills a separate
// copy, so the caller's key is unchanged when nothing is found or the database fails.
bool ReadWindowPositionRecord(WindowPositionRecord& record) {
    WindowPositionDatabase* database = GetWindowPositionDatabase();
    if (!database)
        return false;
    WindowPositionRecord found{};
    std::pair<WindowPositionRecord*, bool> context{&found, false};
    try {
        database->SearchGreaterEqual(kWindowPositionFile, PositionKeyDescription{}, &record, &TakeFirstPosition,
                                     &context);
    } catch (...) {
        // A position that cannot be read is no position.
        return false;
    }
    if (context.second)
        record = found;
    return context.second;
}

void WriteWindowPositionRecord(const WindowPositionRecord& record) {
    WindowPositionDatabase* database = GetWindowPositionDatabase();
    if (!database || database->IsReadOnly())
        return;
    // Positions are a convenience: a database that refuses them is left
    // alone and the window opens at its resource position next time.
    try {
        // An existing record is rewritten; only when its key is missing, as on a window's first
        // save, is it added. Other failures go on to the outer handler, which drops them.
        try {
            database->RewriteRecord(kWindowPositionFile, PositionKeyDescription{}, &record);
        } catch (...) {
            if (CaughtFailure(std::current_exception()).error != kNoSuchKeyError)
                throw;
            database->AddRecord(kWindowPositionFile, &record);
        }
    } catch (...) {
    }
}

// ------------------------------------------------------------ TSavePosWindow

void TSavePosWindow::InitSavePosWindow(TEvtHandler* document, ui::WindowRef window, bool resizable, bool closable,
                                       bool disposeFlag) {
    InitWindow(document, window, resizable, closable, disposeFlag);
}

void TSavePosWindow::Opening() {
    // Reset for each opening; GetDefaultBounds sets it again when no record is found. With Option
    // held the database is not asked and it stays false.
    fNoSavedPosition = false;
    RestorePosition();
    TMenueWindow::Opening();
}

void TSavePosWindow::Closing() {
    // Stored before the base class closes the window, whose frame is still needed; the position is
    // therefore kept even if closing then fails.
    SavePosition();
    TMenueWindow::Closing();
}

// All fields start from an empty record, so only the user and the window's identifier tell records
// apart. Windows with the same identifier share one position.
void TSavePosWindow::MakePositionKey(WindowPositionRecord& record) {
    record = WindowPositionRecord{};
    record.userID = CurrentUserID();
    record.viewID = fIdentifier;
}

// Answers with the present bounds, so that RestorePosition moves the window to where it already
// is.
void TSavePosWindow::GetDefaultBounds(VPoint& location, VPoint& size, int32_t& extra) {
    location = fLocation;
    size = fSize;
    extra = 0;
    fNoSavedPosition = true;
}

bool TSavePosWindow::ReadPositionRecord(WindowPositionRecord& record) {
    return ReadWindowPositionRecord(record);
}

void TSavePosWindow::GetSavedBounds(VPoint& location, VPoint& size, int32_t& extra) {
    WindowPositionRecord record;
    MakePositionKey(record);
    if (!ReadPositionRecord(record)) {
        GetDefaultBounds(location, size, extra);
        return;
    }
    // A VPoint takes the vertical value first: top before left, height before width.
    location = VPoint{record.top, record.left};
    size = VPoint{record.height, record.width};
    extra = record.extra;
}

void TSavePosWindow::WritePositionRecord(const WindowPositionRecord& record) {
    WriteWindowPositionRecord(record);
}

void TSavePosWindow::StoreBounds(VPoint location, VPoint size, int32_t extra) {
    WindowPositionRecord record;
    MakePositionKey(record);
    record.top = location.v;
    record.left = location.h;
    record.height = size.v;
    record.width = size.h;
    record.extra = extra;
    WritePositionRecord(record);
}

// Moves the window first, then sizes it, then brings it onto the screen, because the last step
// needs the final size. A window that cannot be resized keeps the size of its resource.
void TSavePosWindow::RestorePosition() {
    // With Option held the window opens where its resource puts it.
    if (WindowOptionKeyDown())
        return;
    VPoint location, size;
    int32_t extra = 0;
    GetSavedBounds(location, size, extra);
    MoveTo(location.h, location.v, false);
    if (fResizable) {
        // std::clamp needs an upper bound that is not below the lower one. With a minimum of 200
        // and a maximum of 100 the upper bound is raised to 200, and the height becomes 200.
        const int32_t height = std::clamp(size.v, fMinimumSize.v, std::max(fMinimumSize.v, fMaximumSize.v));
        const int32_t width = std::clamp(size.h, fMinimumSize.h, std::max(fMinimumSize.h, fMaximumSize.h));
        Resize(width, height, false);
        if (fFitToScreen)
            FitToScreen();
    }
    // A position saved on a screen that is gone is brought back.
    ConstrainToScreen();
    // Comes last, so that an override finds the window at its final place and size.
    RestoreExtra(extra);
}

void TSavePosWindow::FitToScreen() {
    // The size of the resource or of the last use may be more than this
    // screen has room for: the window, its bars with it, shrinks to the
    // screen's free area below the title bar that ConstrainToScreen keeps
    // on the screen.
    constexpr int32_t kTitleRoom = 22;
    if (!fWindow)
        return;
    const cg::Rect structure = ui::GetWindowStructureBounds(fWindow);
    const cg::Rect area = ui::GetAvailableWindowPositioningBounds();
    // Without usable bounds there is nothing to measure against, and the size stays.
    if (structure.size.width <= 0 || area.size.width <= 0)
        return;
    // The structure includes title bar and toolbar while fSize does not, so the excess is
    // subtracted instead of setting the size to the room. With a structure 900 high and an area of
    // 850, the room is 828 and the excess 72; an fSize.v of 800 becomes 728.
    const auto excess = [](float wanted, float room) { return std::max<int32_t>(0, std::lround(wanted - room)); };
    const int32_t narrower = excess(structure.size.width, area.size.width);
    const int32_t lower = excess(structure.size.height, area.size.height - kTitleRoom);
    if (narrower > 0 || lower > 0)
        Resize(fSize.h - narrower, fSize.v - lower, false);
}

void TSavePosWindow::SavePosition() {
    if (WindowOptionKeyDown())
        return;
    // The fields may lag behind what the user did with the window, so they are read from it before
    // they are stored. With Option held the earlier record stays as it was.
    SyncLocationFromWindow(false);
    StoreBounds(fLocation, fSize, GetExtra());
}

// The counterpart of GetExtra: one number stored along with the bounds. Here it is 0 and ignored;
// it is also 0 when no position was saved.
void TSavePosWindow::RestoreExtra(int32_t) {}
int32_t TSavePosWindow::GetExtra() { return 0; }

// ------------------------------------------------------------ TWindowMenu

void TWindowMenu::InitWindowMenu(int16_t menuId) {
    // The fields are cleared before anything can fail, because the failure path below calls Free,
    // which tests them.
    fMenuID = menuId;
    fMenu = nullptr;
    fWindows = nullptr;
    InitEvtHandler(nullptr);
    try {
        fMenu = GetAppMenu(menuId);
        if (!fMenu)
            Failure(-108, 0);
        fWindows = NewList();
    } catch (...) {
        Free();
        throw;
    }
    // After the application, so that it sees the commands the application
    // leaves.
    if (TEvtHandler* handler = gApplication) {
        // Walks to the last handler of the chain. The test after it keeps the menu from being
        // linked to itself, which would make the chain endless.
        while (handler->fNextHandler)
            handler = handler->fNextHandler;
        if (handler != this)
            handler->SetNextHandler(this);
    }
    // Set last, so that windows do not see a menu that failed to initialize.
    gWindowMenu = this;
}

void TWindowMenu::Free() {
    if (fWindows) {
        // Each window once: a window may be freed while others close.
        std::vector<TWindow*> windows;
        for (int32_t i = 1; i <= fWindows->GetSize(); ++i)
            if (auto* window = dynamic_cast<TWindow*>(fWindows->At(i));
                window && std::find(windows.begin(), windows.end(), window) == windows.end())
                windows.push_back(window);
        // Emptied before the windows are freed: a window that closes and asks to be removed is
        // then no longer found here. Entries that are not windows, as AddWindow makes them for a
        // bare title, were not collected.
        fWindows->DeleteAll();
        for (TWindow* window : windows)
            window->Free();
        fWindows->Free();
        fWindows = nullptr;
    }
    if (fMenu) {
        // Taken out of the menu bar before it is disposed, since the bar would otherwise keep a
        // dead menu.
        RemoveMenu();
        ui::DisposeMenu(fMenu);
        fMenu = nullptr;
    }
    if (gApplication)
        for (TEvtHandler* handler = gApplication; handler; handler = handler->fNextHandler)
            if (handler->fNextHandler == this) {
                // The handler before this one is joined to the one after it, so the rest of the
                // chain stays reachable.
                handler->SetNextHandler(fNextHandler);
                break;
            }
    if (gWindowMenu == this)
        gWindowMenu = nullptr;
    TEvtHandler::Free();
}

// Until this has run, AddWindow and RemoveWindow do nothing. The 0 puts the menu behind the others
// in the bar.
void TWindowMenu::InstallMenu() {
    if (fMenu && !IsInMenuBar())
        ui::InsertMenu(fMenu, 0);
}

void TWindowMenu::RemoveMenu() {
    if (IsInMenuBar())
        ui::DeleteMenu(fMenuID);
}

// Compares the menu itself and not just the number, so another menu with the same id does not
// count as this one.
bool TWindowMenu::IsInMenuBar() { return fMenu && ui::GetMenuHandle(fMenuID) == fMenu; }

// On success the item is the first with exactly this text, counted from 1; on failure it is the
// last item, or 0 in an empty menu.
bool TWindowMenu::FindItemByText(const std::string& text, int16_t& item) {
    const int16_t count = ui::CountMenuItems(fMenu);
    for (item = 1; item <= count; ++item)
        if (ui::GetMenuItemText(fMenu, item) == text)
            return true;
    item = count;
    return false;
}

// Item n of the menu belongs to entry n of fWindows, and the other methods rely on that, so both
// grow together here. A window that is already listed is not added twice.
void TWindowMenu::AddWindow(const std::string& title, TEvtHandler* window) {
    if (!IsInMenuBar())
        return;
    if (!window) {
        ui::AppendMenuItemText(fMenu, title);
        // A title without a window still needs an entry to keep the numbering parallel. The menu
        // itself stands in, which the casts to TWindow skip.
        fWindows->InsertLast(this);
        return;
    }
    if (fWindows->IdentityIndexOf(window) > 0)
        return;
    // Appended blank and then named, so that the title is shown as it is.
    ui::AppendMenuItemText(fMenu, " ");
    fWindows->InsertLast(window);
    if (!title.empty())
        ui::SetMenuItemText(fMenu, ui::CountMenuItems(fMenu), title);
}

// The window is found by identity and its title is not used, as titles may repeat. Removing the
// second of three takes item 2 and entry 2, and the third moves up to 2 in both.
void TWindowMenu::RemoveWindow(const std::string&, TEvtHandler* window) {
    if (!IsInMenuBar())
        return;
    const int32_t index = fWindows->IdentityIndexOf(window);
    if (index <= 0)
        return;
    ui::DeleteMenuItem(fMenu, static_cast<int16_t>(index));
    fWindows->AtDelete(index);
}

void TWindowMenu::SetWindowTitle(const std::string& title, TEvtHandler* window) {
    const int32_t index = fWindows ? fWindows->IdentityIndexOf(window) : 0;
    // An empty title is written as a blank, the same text a new item starts with.
    if (index > 0)
        ui::SetMenuItemText(fMenu, static_cast<int16_t>(index), title.empty() ? " " : title);
}

// Only the list entry changes. The item keeps its place and its text until SetWindowTitle is
// called for the new window.
void TWindowMenu::ReplaceWindow(TEvtHandler* oldWindow, TEvtHandler* newWindow) {
    const int32_t index = fWindows ? fWindows->IdentityIndexOf(oldWindow) : 0;
    if (index > 0)
        fWindows->AtPut(index, newWindow);
}

// The item of the front window gets the check mark. In a modal state the windows are all disabled,
// so that none can be brought forward, and items beyond the list are disabled in any case.
void TWindowMenu::DoSetupMenus() {
    TEvtHandler::DoSetupMenus();
    if (!fMenu)
        return;
    TApplication* app = TheApplication();
    const bool modal = app && app->IsModalState();
    TView* front = app ? app->GetFrontWindow() : nullptr;
    const int16_t count = ui::CountMenuItems(fMenu);
    for (int16_t item = 1; item <= count; ++item) {
        if (item <= fWindows->GetSize()) {
            ui::CheckMenuItem(fMenu, item, fWindows->At(item) == front);
            if (modal)
                ui::DisableMenuItem(fMenu, item);
            else
                ui::EnableMenuItem(fMenu, item);
        } else {
            ui::DisableMenuItem(fMenu, item);
        }
    }
}

// The command is traced back to its menu item, whose number is the index in the window list;
// commands of other menus go to the base class. The result is the no-changes command even when
// nothing is selected, because the menu has dealt with it.
TCommand* TWindowMenu::DoMenuCommand(int16_t command) {
    int16_t menu = 0, item = 0;
    LookupCommand(command, menu, item);
    if (menu == 0 || menu != fMenuID)
        return TEvtHandler::DoMenuCommand(command);
    TView* front = TheApplication() ? TheApplication()->GetFrontWindow() : nullptr;
    // The front window is not selected again, and an entry that stands for a bare title is no
    // TWindow and does nothing.
    if (item >= 1 && item <= fWindows->GetSize())
        if (auto* window = dynamic_cast<TWindow*>(fWindows->At(item)); window && window != front)
            window->Select(false);
    return gNoChangesCommand;
}

void InitUToolbarWindow() {
    // A second call keeps the existing list and the toolbars in it.
    if (!gToolbarList) {
        gToolbarList = new TToolbarList();
        gToolbarList->InitToolbarList();
    }
    // The version is coded with a decimal digit in each hex digit, so 0x1030 is 10.3.0, and 10.2.8
    // as 0x1028 stays below it.
    gToolbarsAvailable = cf::SystemVersionBCD() >= 0x1030;
    InitToolbarSupport();
    int16_t menu = 0, item = 0;
    // Gives the customize item the window system's own command ID, so that the system recognizes
    // it. Without such a menu item nothing is set.
    if (ui::MenuRef commandMenu = GetCommandMenu(kCustomizeToolbarCommand, menu, item))
        ui::SetMenuItemCommandID(commandMenu, item, ui::kHICommandCustomizeToolbar);
    RegisterClassName(TToolbarWindow::ClassRef());
    RegisterClassName(TMenueWindow::ClassRef());
    RegisterClassName(TSavePosWindow::ClassRef());
}

// Frees the toolbars whatever their reference counts are, so windows that still point to one must
// be gone before.
void DoneUToolbarWindow() {
    if (!gToolbarList)
        return;
    while (gToolbarList->GetSize() > 0) {
        auto* toolbar = static_cast<TToolbar*>(gToolbarList->At(gToolbarList->GetSize()));
        // Free takes the toolbar out of the list.
        toolbar->Free();
    }
    gToolbarList->Free();
    gToolbarList = nullptr;
}
