/*
 * Runs a self-drawn popup button that works as a menu of actions instead of keeping a chosen
 * value. A mouse press in DoMouseCommand marks the button as popped up, tracks the menu and
 * reports a new choice through NotifyChanged, after which the current item goes back to 0. Draw
 * turns the popped-up, hilite and highlight states into one of three hooks. The image variant
 * fills those hooks from a private image view, which SetPictureID creates and ClearPicture frees,
 * so both must go through the overridden versions.
 */
#include "UDisplayPopup.h"

#include <exception>
#include <string>

#include "UFailure.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TDisplayPopup, TPopup)
MA_DEFINE_CLASS(TImageViewPopup, TDisplayPopup)

namespace {
// Where the menu's current item shows: this far right of and below the
// popup's top-left corner.
constexpr int32_t kMenuOffsetH = 1;
constexpr int32_t kMenuOffsetV = 6;
constexpr uint8_t kDimmedHilite = 255;
constexpr uint8_t kPopupInactiveHighlight = 2;
} // namespace

// ------------------------------------------------------------ TDisplayPopup

void TDisplayPopup::InitDisplayPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer, int16_t menuId) {
    // InitPopup gets -1 as its menu id, and the menu is made here instead. A menu id of -1 or 0
    // makes none; any other id gets a new menu with an empty title.
    fDisplayData = nullptr;
    fPictureId = -1;
    fPoppedUp = false;
    InitPopup(superview, location, size, hDeterminer, vDeterminer, -1, 1, 0);
    if (menuId != -1 && menuId != 0)
        SetPopupMenu(ui::NewMenu(menuId, ""), menuId, 0, false);
}

void TDisplayPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                     int32_t length, int32_t& position) {
    fDisplayData = nullptr;
    fPictureId = -1;
    fPoppedUp = false;
    // The fields are reset before the base reads the record, which must come before SetPictureID
    // because that uses fMenuId. SetPictureID is virtual, so the image variant loads its own kind
    // of picture at this point.
    TPopup::InitFromResource(document, superview, record, length, position);
    // A failure travels on to the view reader, which frees the popup.
    SetPictureID(fMenuId, false);
    fCurrentItem = 0;
}

void TDisplayPopup::Free() {
    fDisplayData = nullptr;
    TPopup::Free();
}

// CreateControl does nothing here, so without an fControl from elsewhere the popup gets the plain
// view of TView.
ui::HIViewRef TDisplayPopup::NewHIView() { return fControl ? TPopup::NewHIView() : TView::NewHIView(); }

void TDisplayPopup::GetContentSize(VPoint& size) { size = fSize; }

void TDisplayPopup::CreateControl(const CGRect&, const std::string&, int32_t, int32_t, int32_t, int16_t) {}

int16_t TDisplayPopup::GetMaximum() { return fMenu ? ui::CountMenuItems(fMenu) : int16_t{0}; }

int16_t TDisplayPopup::GetMinimum() { return 0; }

int16_t TDisplayPopup::GetValue() { return fCurrentItem; }

// The item argument is ignored: the new menu starts with no current item. fAttachedMenuId is read
// from the menu itself while fMenuId keeps the caller's number, so a null menu with id 130 leaves
// -1 and 130.
void TDisplayPopup::SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t, bool redraw) {
    DisposePopupMenu();
    fMenu = menu;
    fAttachedMenuId = menu ? ui::GetMenuID(menu) : int16_t{-1};
    fMenuId = menuId;
    fCurrentItem = 0;
    if (redraw)
        Invalidate();
}

void TDisplayPopup::SetHilite(uint8_t state, bool redraw) {
    fHilite = state;
    if (redraw)
        Invalidate();
}

void TDisplayPopup::SetDisplayData(cg::Image data, bool redraw) {
    ClearPicture();
    fDisplayData = std::move(data);
    if (redraw)
        Invalidate();
}

void TDisplayPopup::ClearPicture() { fDisplayData = nullptr; }

// LoadPicture returns null in this class, so a subclass must override either it or this method
// before an id other than -1 can succeed. When no picture comes back and the resource manager
// reports 0, resNotFound is raised so that the failure never carries a zero code.
void TDisplayPopup::SetPictureID(int16_t id, bool redraw) {
    ClearPicture();
    fPictureId = id;
    if (id != -1) {
        fDisplayData = LoadPicture(id);
        if (!fDisplayData) {
            const mm::OSErr error = res::ResError();
            Failure(error != 0 ? error : res::resNotFound, 0);
        }
    }
    if (redraw)
        Invalidate();
}

cg::Image TDisplayPopup::LoadPicture(int16_t) { return nullptr; }

// Popped up comes first, so a button that is dimmed while its menu is open still draws pressed.
void TDisplayPopup::Draw(cg::Context* context, const cg::Shape*) {
    if (fPoppedUp)
        DrawPressed(context);
    else if (fHilite == kDimmedHilite || fHLState == kPopupInactiveHighlight)
        DrawDisabled(context);
    else
        DrawNormal(context);
}

void TDisplayPopup::DrawNormal(cg::Context*) {}
void TDisplayPopup::DrawDisabled(cg::Context*) {}
void TDisplayPopup::DrawPressed(cg::Context*) {}
void TDisplayPopup::WillPopUp() {}
void TDisplayPopup::DidPopUp() {}

void TDisplayPopup::NotifyChanged() { DoEvent(this, fEventNumber); }

// Without a menu the click does nothing. The result is null in every case, because a choice
// travels through NotifyChanged and not as a command.
TCommand* TDisplayPopup::DoMouseCommand(VPoint, EventInfo&, VPoint) {
    if (!fMenu)
        return nullptr;
    WillPopUp();
    fPoppedUp = true;
    Invalidate();
    const int16_t current = fCurrentItem;
    const int16_t chosen = ui::PopUpMenuSelect(fMenu, fHIView ? ui::NativeWidget(fHIView) : nullptr, kMenuOffsetH,
                                               kMenuOffsetV, current);
    fPoppedUp = false;
    Invalidate();
    try {
        // A result of 0 or less, or the item that was already current, reports nothing. As the
        // current item normally rests at 0, picking item 3 twice reports it twice: each time
        // GetValue gives 3 during NotifyChanged and 0 afterwards.
        if (chosen > 0 && chosen != current) {
            // The chosen item is current only while the change is reported.
            fCurrentItem = chosen;
            Invalidate();
            NotifyChanged();
            fCurrentItem = 0;
        } else {
            fCurrentItem = current;
            Invalidate();
        }
    } catch (...) {
        // A handler that fails must not leave the chosen item current, or the next pick of the
        // same item would go unreported.
        fCurrentItem = 0;
        fPoppedUp = false;
        throw;
    }
    DidPopUp();
    return nullptr;
}

// ------------------------------------------------------------ TImageViewPopup

void TImageViewPopup::InitImageViewPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                         int16_t vDeterminer, int16_t menuId) {
    fImageView = nullptr;
    InitDisplayPopup(superview, location, size, hDeterminer, vDeterminer, menuId);
}

void TImageViewPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    // This must be cleared before the base call, which reaches SetPictureID and may already create
    // the view. Clearing it afterwards would lose that view.
    fImageView = nullptr;
    TDisplayPopup::InitFromResource(document, superview, record, length, position);
}

void TImageViewPopup::Free() {
    // The base Free only drops fDisplayData and doesn't call ClearPicture, so the image view has
    // to be freed here.
    ClearPicture();
    TDisplayPopup::Free();
}

void TImageViewPopup::ClearPicture() {
    if (fImageView) {
        TCGImageView* view = fImageView;
        // The field is cleared before the view is freed, so nothing called during Free can reach
        // it through the popup.
        fImageView = nullptr;
        view->Free();
    }
    TDisplayPopup::ClearPicture();
}

void TImageViewPopup::SetPictureID(int16_t id, bool redraw) {
    ClearPicture();
    fPictureId = id;
    if (id != -1) {
        // Drawn by the popup, not a view of the window.
        auto* view = new TCGImageView();
        FailNil(view);
        try {
            // The view has no document or superview, so this popup is its owner. Id 130 loads
            // "130.tiff". If that fails the view is freed and fImageView stays null, which
            // DrawImage takes as nothing to draw.
            view->InitCGImageView(nullptr, nullptr, fLocation, fSize, kSizeFixed, kSizeFixed,
                                  std::to_string(id) + ".tiff");
        } catch (...) {
            view->Free();
            throw;
        }
        fImageView = view;
    }
    if (redraw)
        Invalidate();
}

void TImageViewPopup::DrawImage(cg::Context* context, bool disabled, bool pressed) {
    if (!fImageView || !context)
        return;
    // Size and look are copied at each draw, so the image view follows a resized popup and one
    // view serves all three states.
    fImageView->fSize = fSize;
    fImageView->fDisabledLook = disabled;
    fImageView->fSelected = pressed;
    fImageView->DrawImage(context, GetExtentRect());
}

void TImageViewPopup::DrawNormal(cg::Context* context) { DrawImage(context, false, false); }
void TImageViewPopup::DrawDisabled(cg::Context* context) { DrawImage(context, true, false); }
void TImageViewPopup::DrawPressed(cg::Context* context) { DrawImage(context, false, true); }
