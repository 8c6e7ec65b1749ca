#include "UOtherItemPopUp.h"

#include "ui/Menus.h"

MA_DEFINE_CLASS(TOtherItemPopUp, TPopup)

namespace {
constexpr const char* kSeparatorText = "-";
// The custom item and its separator.
constexpr int16_t kCustomItems = 2;
} // namespace

int16_t TOtherItemPopUp::CountItems() { return fMenu ? ui::CountMenuItems(fMenu) : int16_t{0}; }

int16_t TOtherItemPopUp::GetCustomItemIndex() { return 1; }

bool TOtherItemPopUp::HasCustomItem() {
    const int16_t custom = GetCustomItemIndex();
    if (!fMenu || CountItems() <= custom + 1)
        return false;
    // The menu shows "-" as a separator line, which reads back without text.
    const std::string text = ui::GetMenuItemText(fMenu, static_cast<int16_t>(custom + 1));
    return text == kSeparatorText || (text.empty() && !ui::IsMenuItemEnabled(fMenu, static_cast<int16_t>(custom + 1)));
}

void TOtherItemPopUp::AddCustomItem(const std::string& text) {
    const int16_t custom = GetCustomItemIndex();
    InsertSeparator(custom);
    InsertItem(" ", custom);
    SetCustomText(text);
}

void TOtherItemPopUp::RemoveCustomItem() {
    const int16_t custom = GetCustomItemIndex();
    DeleteItem(custom + 1);
    DeleteItem(custom);
}

void TOtherItemPopUp::SetCustomText(const std::string& text) {
    if (fMenu)
        ui::SetMenuItemText(fMenu, GetCustomItemIndex(), text.empty() ? std::string(" ") : text);
}

void TOtherItemPopUp::SelectValueText(const std::string& text, int16_t& item) {
    const int16_t custom = GetCustomItemIndex();
    int16_t found = 0;
    // An empty value shows as a blank; looked for as it would show, it
    // cannot be taken for the separator's line.
    if (FindItem(text.empty() ? std::string(" ") : text, found)) {
        if (HasCustomItem() && found != custom) {
            RemoveCustomItem();
            if (found > custom)
                found = static_cast<int16_t>(found - kCustomItems);
        }
        // The custom item that already shows the value stays.
        item = found;
        return;
    }
    if (HasCustomItem())
        SetCustomText(text);
    else
        AddCustomItem(text);
    item = custom;
}

bool TOtherItemPopUp::AskCustomValue(std::string& text) {
    text = " ";
    return true;
}

bool TOtherItemPopUp::FindItem(const std::string& text, int16_t& item) {
    const int16_t count = CountItems();
    for (int16_t i = 1; i <= count; ++i)
        if (ui::GetMenuItemText(fMenu, i) == text) {
            item = i;
            return true;
        }
    return false;
}

void TOtherItemPopUp::SetCurrentItem(int16_t item, bool redraw) {
    const int16_t previous = GetCurrentItem();
    const int16_t last = CountItems();
    if (!fMenu || last == 0) {
        TPopup::SetCurrentItem(item, redraw);
        return;
    }
    // Selecting the last item silently first makes the real selection
    // happen even when it names the item that was current.
    if (item == last) {
        std::string text;
        if (!AskCustomValue(text)) {
            TPopup::SetCurrentItem(last, false);
            TPopup::SetCurrentItem(previous, redraw);
            return;
        }
        int16_t chosen = 0;
        SelectValueText(text, chosen);
        if (chosen == previous)
            TPopup::SetCurrentItem(CountItems(), false);
        TPopup::SetCurrentItem(chosen, redraw);
        return;
    }
    const int16_t custom = GetCustomItemIndex();
    if (HasCustomItem() && item != custom) {
        RemoveCustomItem();
        if (item > custom)
            item = static_cast<int16_t>(item - kCustomItems);
    }
    if (item == previous)
        TPopup::SetCurrentItem(CountItems(), false);
    TPopup::SetCurrentItem(item, redraw);
}

void InitUOtherItemPopUp() { RegisterClassName(TOtherItemPopUp::ClassRef()); }
