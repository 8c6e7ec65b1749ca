// Window toolbars on QToolBar. A toolbar has an identifier and an event
// target; it asks its handler for the item identifiers of its default and
// allowed sets ('tbar' 1 and 2, the array in 'marr') and for the item of an
// identifier ('tbar' 3: 'tbii' in, 'tbit' out). The set it shows is its
// configuration: the default set until the user customises it; with the
// auto-save attribute the configuration is kept per identifier in the
// program's keyed preferences, so every toolbar of an identifier (in every
// window and after a restart) shows the same items.
//
// One toolbar may be the toolbar of several windows at once; each window
// shows it in a bar above its content, without animation. The window's
// event target then answers the commands 'tbsh' (show), 'tbhd' (hide) and
// 'tcfg' (customise: our own dialog, window-modal, that adds, removes and
// reorders items and can go back to the default set). Clicking an item
// sends its command id as ('cmds', 1) to the application's target.
//
// Item labels and help texts are Mac Roman; identifiers are ASCII.
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cg/Images.h"
#include "ui/Events.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace cf {
class Preferences;
}

namespace ui {

struct Toolbar;
using HIToolbarRef = Toolbar*;
struct ToolbarItem;
using HIToolbarItemRef = ToolbarItem*;

inline constexpr FourCharCode kEventClassToolbar = FourCC("tbar");
inline constexpr uint32_t kEventToolbarGetDefaultIdentifiers = 1;
inline constexpr uint32_t kEventToolbarGetAllowedIdentifiers = 2;
inline constexpr uint32_t kEventToolbarCreateItemWithIdentifier = 3;
inline constexpr uint32_t kEventToolbarCreateItemFromDrag = 4;
inline constexpr uint32_t kEventWindowToolbarSwitchMode = 150;

// The identifiers an event asks for go into a std::vector<std::string>
// whose address the parameter holds.
inline constexpr FourCharCode kEventParamMutableArray = FourCC("marr");
inline constexpr FourCharCode typeCFMutableArrayRef = FourCC("cfma");
using IdentifierArray = std::vector<std::string>;
// The identifier asked for: the address of a std::string (of type
// typeCFStringRef).
inline constexpr FourCharCode kEventParamToolbarItemIdentifier = FourCC("tbii");
// The item made: the handler hands it over to the toolbar.
inline constexpr FourCharCode kEventParamToolbarItem = FourCC("tbit");
inline constexpr FourCharCode typeHIToolbarItemRef = FourCC("tbit");
inline constexpr FourCharCode kEventParamToolbar = FourCC("tbar");
inline constexpr FourCharCode typeHIToolbarRef = FourCC("tbar");

inline constexpr uint32_t kHIToolbarAutoSavesConfig = 1u << 0;
inline constexpr uint32_t kHIToolbarIsConfigurable = 1u << 1;

inline constexpr uint32_t kHICommandCustomizeToolbar = FourCC("tcfg");
inline constexpr uint32_t kHICommandShowToolbar = FourCC("tbsh");
inline constexpr uint32_t kHICommandHideToolbar = FourCC("tbhd");

// The window attribute of the toolbar button.
inline constexpr uint32_t kWindowToolbarButtonAttribute = 1u << 6;

// Display sizes: 0 the default, 1 normal, 2 small pictures.
inline constexpr uint32_t kHIToolbarDisplaySizeDefault = 0;
inline constexpr uint32_t kHIToolbarDisplaySizeNormal = 1;
inline constexpr uint32_t kHIToolbarDisplaySizeSmall = 2;

// Identifiers every toolbar knows without asking its handler.
inline constexpr std::string_view kHIToolbarSeparatorIdentifier = "zentavo.toolbar.separator";
inline constexpr std::string_view kHIToolbarSpaceIdentifier = "zentavo.toolbar.space";
inline constexpr std::string_view kHIToolbarFlexibleSpaceIdentifier = "zentavo.toolbar.flexiblespace";

// paramErr when the identifier is empty or not ASCII.
OSStatus HIToolbarCreate(std::string_view identifier, uint32_t attributes, HIToolbarRef& toolbar);
// Takes the toolbar from every window that shows it and deletes it with
// its items.
void HIToolbarRelease(HIToolbarRef toolbar);
EventTargetRef HIToolbarGetEventTarget(HIToolbarRef toolbar);
std::string HIToolbarGetIdentifier(HIToolbarRef toolbar);
uint32_t HIToolbarGetAttributes(HIToolbarRef toolbar);
void HIToolbarSetDisplaySize(HIToolbarRef toolbar, uint32_t size);
uint32_t HIToolbarGetDisplaySize(HIToolbarRef toolbar);

// The identifiers shown now (the configuration, read on first use).
std::vector<std::string> HIToolbarCopyIdentifiers(HIToolbarRef toolbar);
// The items shown now, in order, for the identifiers that gave one
// (separators and spaces included; the toolbar keeps them).
std::vector<HIToolbarItemRef> HIToolbarCopyItems(HIToolbarRef toolbar);
// Sets the configuration as the customising dialog does: every window
// shows it at once, and with auto-save it is stored.
void HIToolbarSetIdentifiers(HIToolbarRef toolbar, const std::vector<std::string>& identifiers);
// The default and allowed sets as the handler gives them.
std::vector<std::string> HIToolbarCopyDefaultIdentifiers(HIToolbarRef toolbar);
std::vector<std::string> HIToolbarCopyAllowedIdentifiers(HIToolbarRef toolbar);

// Items. A new item belongs to the caller until it goes to a toolbar in
// the event's 'tbit' parameter.
HIToolbarItemRef HIToolbarItemCreate(std::string_view identifier, uint32_t options);
void HIToolbarItemRelease(HIToolbarItemRef item);
std::string HIToolbarItemGetIdentifier(HIToolbarItemRef item);
void HIToolbarItemSetLabel(HIToolbarItemRef item, const std::string& label);
std::string HIToolbarItemGetLabel(HIToolbarItemRef item);
void HIToolbarItemSetHelpText(HIToolbarItemRef item, const std::string& help);
std::string HIToolbarItemGetHelpText(HIToolbarItemRef item);
void HIToolbarItemSetCommandID(HIToolbarItemRef item, uint32_t command);
uint32_t HIToolbarItemGetCommandID(HIToolbarItemRef item);
void HIToolbarItemSetImage(HIToolbarItemRef item, cg::Image image);
cg::Image HIToolbarItemGetImage(HIToolbarItemRef item);
void HIToolbarItemSetEnabled(HIToolbarItemRef item, bool enabled);
bool HIToolbarItemIsEnabled(HIToolbarItemRef item);
// Separators and spaces have no label.
bool HIToolbarItemIsStandard(HIToolbarItemRef item);

// The picture the desktop has for a system icon type ('ques', 'caut',
// 'stop', 'note', 'trsh', 'fldr', ...); nil for a type it has none for.
cg::Image SystemIconImage(FourCharCode iconType);

// Windows. Setting a toolbar (nil removes it) leaves it hidden; showing
// and hiding move the content without animation.
OSStatus SetWindowToolbar(WindowRef window, HIToolbarRef toolbar);
HIToolbarRef GetWindowToolbar(WindowRef window);
OSStatus ShowHideWindowToolbar(WindowRef window, bool shown, bool animate);
bool IsWindowToolbarVisible(WindowRef window);
// The customising dialog of the window's toolbar while it is open (a
// QDialog*), for the platform's own code and tests.
void* ToolbarCustomizationDialog(WindowRef window);
// The bar a window shows its toolbar in (a QToolBar*), for tests.
void* NativeToolbar(WindowRef window);

// Where auto-saved configurations go; nil: the program's own domain.
void SetToolbarPreferences(cf::Preferences* preferences);

} // namespace ui
