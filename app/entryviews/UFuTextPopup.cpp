/*
 * Gives a button beside the purpose field its own menu, adjusts that menu to the field just before
 * it opens, and turns the chosen item into a command of the field. fMenuId names both the menu
 * resource and the map that translates between menu items, commands and placeholder kinds, so
 * opening and choosing read the same table. The field is looked up afresh each time, and without
 * one a choice has no effect.
 */
#include "UFuTextPopup.h"

#include <span>
#include <utility>

#include "UFailure.h"
#include "UMapPopup.h"
#include "UZweckEditText.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TFuTextPopup, TBevelButton)

namespace {

constexpr uint8_t kPlaceholderMark = '-';

struct SelectedItems {
    ui::MenuRef menu;
    int16_t mapId;
    int16_t count;
    int16_t lastMenuItem;
};

} // namespace

ui::MenuRef NewMenuFromResourceChain(int16_t id) {
    mm::Handle resource = res::GetResource(res::MakeResType("MENU"), id);
    FailNilResource(resource);
    int16_t error = 0;
    ui::MenuRef menu = ui::NewMenuFromResource(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(*resource),
                                 static_cast<size_t>(mm::GetHandleSize(resource))),
        error);
    FailOSErr(error);
    FailNil(menu);
    return menu;
}

void TFuTextPopup::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title,
                                    bool& created, int32_t& value, int32_t& minimum, int32_t& maximum,
                                    int16_t& kind) {
    TBevelButton::NewSystemControl(window, bounds, title, created, value, minimum, maximum, kind);
    // The menu is made once per button: a second call finds fOwnMenu set, and a menu id of 0 means
    // the button has none of its own.
    if (created && fControl && !fOwnMenu && fMenuId != 0) {
        fOwnMenu = NewMenuFromResourceChain(fMenuId);
        SetMenuHandle(fOwnMenu);
    }
}

void TFuTextPopup::Free() {
    // The member is emptied first and the local copy outlives the object, so the menu is disposed
    // after the base class has let go of the control that shows it.
    ui::MenuRef menu = std::exchange(fOwnMenu, nullptr);
    TBevelButton::Free();
    if (menu)
        ui::DisposeMenu(menu);
}

TZweckEditText* TFuTextPopup::GetTargetField() {
    TView* window = GetWindow();
    return window ? dynamic_cast<TZweckEditText*>(window->FindSubView(ui::FourCC("VZCK"))) : nullptr;
}

void TFuTextPopup::MenuOpening() {
    ui::MenuRef menu = GetMenuHandle();
    if (!menu)
        return;
    const auto items = static_cast<int16_t>(ui::CountMenuItems(menu));
    for (int16_t item = 1; item <= items; ++item) {
        // Marks and ticks stay in the menu between openings, so those of the last selection go
        // first.
        ui::SetItemMark(menu, item, 0);
        ui::CheckMenuItem(menu, item, false);
    }
    TZweckEditText* field = GetTargetField();
    TFuHelper* helper = field ? field->EditingHelper() : nullptr;
    SelectedItems selected{menu, fMenuId, 0, 0};
    if (helper)
        helper->EachItemInSelection(
            [](const FuItem& item, void* context) {
                auto* s = static_cast<SelectedItems*>(context);
                ++s->count;
                // Each placeholder overwrites the last one's item, so lastMenuItem means something
                // to the caller when count is 1. Zero or less says that the map has no item for
                // this kind.
                s->lastMenuItem = LookupPMapSecond(item.kind, s->mapId);
                if (s->lastMenuItem > 0)
                    ui::SetItemMark(s->menu, s->lastMenuItem, kPlaceholderMark);
            },
            &selected);
    // A single selected placeholder gets a tick in place of the dash set above; several keep their
    // dashes.
    if (selected.count == 1 && selected.lastMenuItem > 0) {
        ui::SetItemMark(menu, selected.lastMenuItem, 0);
        ui::CheckMenuItem(menu, selected.lastMenuItem, true);
    }
    // A purpose text holds at most six placeholders; selected ones would
    // be replaced by the new one.
    const int16_t inText = field && field->fFuList ? field->fFuList->Count() : 0;
    // With six in the text and one of them selected, 6 - 1 = 5 leaves room; with none selected, 6
    // does not.
    const bool room = inText - selected.count < kMaxZweckPlatzhalter;
    bool anyEnabled = false;
    for (int16_t item = 1; item <= items; ++item) {
        const int16_t command = LookupPMapFirst(item, fMenuId);
        // Items whose command lies outside this range keep the state they had.
        if (command >= kDateCommand && command <= kOthersCommand) {
            if (room)
                ui::EnableMenuItem(menu, item);
            else
                ui::DisableMenuItem(menu, item);
        }
        anyEnabled = anyEnabled || ui::IsMenuItemEnabled(menu, item);
    }
    // Item 0 stands for the menu as a whole.
    if (anyEnabled)
        ui::EnableMenuItem(menu, 0);
    else
        ui::DisableMenuItem(menu, 0);
}

void TFuTextPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    TBevelButton::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    TZweckEditText* field = GetTargetField();
    if (!field)
        return;
    // A field that already has the focus keeps its selection, so the placeholder can replace it.
    // One that gets the focus here has its selection collapsed to the end first, so that nothing
    // selected on activation is overwritten.
    if (!field->IsTarget()) {
        if (!field->BecomeTarget() || !field->IsTarget())
            return;
        if (TDialogTEView* editor = field->GetFieldEditor()) {
            const int32_t at = editor->GetSelectionEnd();
            editor->SetSelection(at, at);
        }
    }
    const int16_t command = LookupPMapFirst(GetMenuValue(), fMenuId);
    TCommand* placeholder = field->DoMenuCommand(command);
    if (placeholder)
        PostCommand(placeholder);
}

void InitUFuTextPopup() {
    InitUZweckEditText();
    RegisterClassName(TFuTextPopup::ClassRef());
}
