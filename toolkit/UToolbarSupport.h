// The window system's toolbars as the toolbar windows use them: making a
// toolbar with its handler for the toolbar events, putting it on a window
// and taking it off, swapping it, and making its items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UWindow.h"
#include "cg/Images.h"

// The window system's toolbar and item (ui/Toolbars.h); the toolkit keeps
// the platform's user-interface headers out of its own.
namespace ui {
struct Toolbar;
using HIToolbarRef = Toolbar*;
struct ToolbarItem;
using HIToolbarItemRef = ToolbarItem*;
} // namespace ui

// -50 when the identifier is not ASCII (or empty); else the toolbar with
// the handler installed for the toolbar events 1 to 4 and the window's
// toolbar-switch event (150).
ui::OSStatus CreateToolbar(std::string_view identifier, bool autoSavesConfig, bool configurable,
                           ui::HIToolbarRef& toolbar, ui::EventHandlerProc handler, void* handlerData,
                           ui::EventHandlerRef& installed);
// Each when present.
void ReleaseToolbar(ui::HIToolbarRef toolbar, ui::EventHandlerRef handler);
// Makes it the window's toolbar, shown or hidden without animation, and
// gives the window its toolbar button.
void AttachToolbar(ui::HIToolbarRef toolbar, ui::WindowRef window, bool visible);
void DetachToolbar(ui::WindowRef window);
// The new toolbar in the old one's place, as visible as the old one was.
void ReplaceToolbar(ui::HIToolbarRef toolbar, ui::WindowRef window);
// Label, icon and image when given, the command id always, the help text
// when given. The texts are Mac Roman.
ui::HIToolbarItemRef CreateToolbarItem(std::string_view identifier, uint32_t options, const std::string& label,
                                       uint32_t command, cg::Image icon, cg::Image image, const std::string& help);
bool IsToolbarVisible(ui::WindowRef window);
// Nothing to prepare here; called once when the toolbar windows start.
ui::OSStatus InitToolbarSupport();
