/*
 * Wraps the window system's toolbar calls for the toolbar classes. CreateToolbar hands out a
 * toolbar together with its event handler and ReleaseToolbar takes both back; in between, the
 * toolbar is put on windows, swapped and taken off. Nothing is remembered here between calls, so
 * the caller keeps both references.
 */
#include "UToolbarSupport.h"

#include "ui/Toolbars.h"


ui::OSStatus CreateToolbar(std::string_view identifier, bool autoSavesConfig, bool configurable,
                           ui::HIToolbarRef& toolbar, ui::EventHandlerProc handler, void* handlerData,
                           ui::EventHandlerRef& installed) {
    toolbar = nullptr;
    installed = nullptr;
    const uint32_t attributes = (autoSavesConfig ? ui::kHIToolbarAutoSavesConfig : 0u) |
                                (configurable ? ui::kHIToolbarIsConfigurable : 0u);
    if (const ui::OSStatus status = ui::HIToolbarCreate(identifier, attributes, toolbar); status != ui::noErr)
        return status;
    static constexpr ui::EventTypeSpec kToolbarEvents[] = {
        {ui::kEventClassToolbar, ui::kEventToolbarGetDefaultIdentifiers},
        {ui::kEventClassToolbar, ui::kEventToolbarGetAllowedIdentifiers},
        {ui::kEventClassToolbar, ui::kEventToolbarCreateItemWithIdentifier},
        {ui::kEventClassToolbar, ui::kEventToolbarCreateItemFromDrag},
        {ui::kEventClassWindow, ui::kEventWindowToolbarSwitchMode},
    };
    const ui::OSStatus status = ui::InstallEventHandler(ui::HIToolbarGetEventTarget(toolbar), handler, kToolbarEvents,
                                                        handlerData, &installed);
    // A toolbar whose handler could not be installed is given up again, so the caller gets either
    // both references or two nulls.
    if (status != ui::noErr) {
        ui::HIToolbarRelease(toolbar);
        toolbar = nullptr;
        installed = nullptr;
    }
    return status;
}

// The handler goes first, so that releasing the toolbar can no longer call it with its
// handlerData.
void ReleaseToolbar(ui::HIToolbarRef toolbar, ui::EventHandlerRef handler) {
    if (handler)
        ui::RemoveEventHandler(handler);
    if (toolbar)
        ui::HIToolbarRelease(toolbar);
}

void AttachToolbar(ui::HIToolbarRef toolbar, ui::WindowRef window, bool visible) {
    ui::SetWindowToolbar(window, toolbar);
    ui::ShowHideWindowToolbar(window, visible, false);
    ui::ChangeWindowAttributes(window, ui::kWindowToolbarButtonAttribute, 0);
}

// Hidden before it is taken off, without animation, as in ReplaceToolbar.
void DetachToolbar(ui::WindowRef window) {
    ui::ShowHideWindowToolbar(window, false, false);
    ui::SetWindowToolbar(window, nullptr);
}

void ReplaceToolbar(ui::HIToolbarRef toolbar, ui::WindowRef window) {
    // Read before the hiding below, which would make every old bar look hidden.
    const bool visible = ui::IsWindowToolbarVisible(window);
    // The old bar goes while hidden, so that the content keeps its place
    // when the new one shows.
    ui::ShowHideWindowToolbar(window, false, false);
    ui::SetWindowToolbar(window, toolbar);
    ui::ShowHideWindowToolbar(window, visible, false);
}

// The image is set after the icon and replaces it when both are given. An empty label or help text
// leaves the item's own setting untouched.
ui::HIToolbarItemRef CreateToolbarItem(std::string_view identifier, uint32_t options, const std::string& label,
                                       uint32_t command, cg::Image icon, cg::Image image, const std::string& help) {
    ui::HIToolbarItemRef item = ui::HIToolbarItemCreate(identifier, options);
    if (!label.empty())
        ui::HIToolbarItemSetLabel(item, label);
    if (icon)
        ui::HIToolbarItemSetImage(item, std::move(icon));
    if (image)
        ui::HIToolbarItemSetImage(item, std::move(image));
    ui::HIToolbarItemSetCommandID(item, command);
    if (!help.empty())
        ui::HIToolbarItemSetHelpText(item, help);
    return item;
}

bool IsToolbarVisible(ui::WindowRef window) { return ui::IsWindowToolbarVisible(window); }

ui::OSStatus InitToolbarSupport() { return ui::noErr; }
