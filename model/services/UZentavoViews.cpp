/*
 * Supplies the application's own view classes: centred and resizing views, text fields that feed
 * the window title, list windows and their adorners, a tab panel built on the popup class, and the
 * about box. InitUZentavoViews registers them by class name. Closing a window goes through a
 * posted command and redrawing a grid through invalidation, so neither is carried out inside the
 * handler that asked. The title fields and the fading picture of the about box advance with idle
 * calls, which the views switch on themselves.
 */
#include "UZentavoViews.h"

#include <algorithm>

#include "UDialog.h"
#include "UFailure.h"
#include "UEntity.h"
#include "UEntityClipboard.h"
#include "UGridView.h"
#include "UScroller.h"
#include "UCGImageView.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Controls.h"

MA_DEFINE_CLASS(TAboutDialogView, TDialogView)
MA_DEFINE_CLASS(TCenterView, TView)
MA_DEFINE_CLASS(TTabPanelView, TPopup)
MA_DEFINE_CLASS(TDragCopyEntityListView, TEntityTextGridView)
MA_DEFINE_CLASS(TRelSubViewView, TView)
MA_DEFINE_CLASS(TCloseWindowButton, TButton)
MA_DEFINE_CLASS(TEditTextToWindowTitle, TEditText)
MA_DEFINE_CLASS(TWrapEditTextToWindowTitle, TEditTextToWindowTitle)
MA_DEFINE_CLASS(TGridviewSavePosWindow, TSavePosWindow)
MA_DEFINE_CLASS(TStdToolbarGridviewSavePosWindow, TGridviewSavePosWindow)
MA_DEFINE_CLASS(TCmdEListAdorner, TListAdorner)
MA_DEFINE_CLASS(TNoDrawListAdorner, TListAdorner)

namespace {

constexpr int32_t kTitelTakt = 10;
constexpr uint32_t kGridItem = 0x4C495354; // 'LIST'
constexpr int32_t kGroessteSeite = 32000;
constexpr int16_t kStandardToolbar = 1011;
constexpr int16_t kCmdNeuerEintrag = 1013;

} // namespace

// The base class goes first, so that centring works with the size the view has after it.
void TCenterView::SuperViewResized(VPoint delta, bool invalidate) {
    TView::SuperViewResized(delta, invalidate);
    Center(invalidate);
}

void TCenterView::Center(bool invalidate) {
    if (!fSuperView)
        return;
    // A view 100 wide in a superview of 400 lands at 150. One wider than its superview gets a
    // negative place and sticks out equally on both sides.
    MoveTo((fSuperView->fSize.h - fSize.h) / 2, (fSuperView->fSize.v - fSize.v) / 2, invalidate);
}

// Notes where the superview lies once the base class has attached the view; later moves are
// measured from this place.
void TRelSubViewView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TView::InitFromResource(document, superview, record, length, position);
    if (fSuperView) {
        fSuperLage = fSuperView->fLocation;
        fSuperLageBekannt = true;
    }
}

// Turns a move of the superview into a change of size: when it goes from 200 to 230 horizontally,
// a view of variable width grows by 30. A move to the left or upwards shrinks the view in the same
// way.
void TRelSubViewView::SuperViewMoved(bool invalidate) {
    TView::SuperViewMoved(invalidate);
    if (!fSuperView)
        return;
    const VPoint now = fSuperView->fLocation;
    if (fSuperLageBekannt) {
        // Determiner 1 governs the width and determiner 0 the height, the reverse of the order in
        // which sizes are given.
        int32_t width = fSize.h;
        int32_t height = fSize.v;
        if (fSizeDeterminer[1] == kSizeVariable)
            width += now.h - fSuperLage.h;
        if (fSizeDeterminer[0] == kSizeVariable)
            height += now.v - fSuperLage.v;
        if (width != fSize.h || height != fSize.v)
            Resize(width, height, invalidate);
    }
    // Updated even when nothing was resized, so that the next move is not counted from an outdated
    // place. Without a known place the first move only records one.
    fSuperLage = now;
    fSuperLageBekannt = true;
}

namespace {

// The window's close command (31), posted as the menu would post it.
void PostCloseWindow(TWindow* window) {
    // An allocation that fails gives nil here instead of throwing, and FailNil turns that into the
    // framework's own failure.
    auto* close = new (std::nothrow) TCloseWindowCommand();
    FailNil(close);
    close->InitCloseWindowCommand(kCloseCommand, window);
    // Without an application there is no one to take the command, so it is freed here.
    if (gApplication)
        gApplication->PostCommand(close);
    else
        close->Free();
}

} // namespace

// The base class handles the event first, because the test below reads the dialog's state as it is
// afterwards. The window closes only when the dialog is dismissed and names this button as its
// dismisser; a dialog that was not dismissed keeps its window.
void TCloseWindowButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    TButton::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (!dialog || !window || !dialog->fDismissed || dialog->fDismisser != fIdentifier)
        return;
    PostCloseWindow(window);
}

void TEditTextToWindowTitle::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TEditText::InitFromResource(document, superview, record, length, position);
    // Idle calls let the title follow the text while the user is still typing, before any
    // validation.
    SetIdleFrequency(kTitelTakt, kIdleAlways);
}

// An empty field leaves the window's last title standing.
void TEditTextToWindowTitle::TitleFromText() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (!window)
        return;
    std::string text;
    GetText(text);
    if (!text.empty())
        window->SetTitle(text);
}

bool TEditTextToWindowTitle::DoIdle() {
    TitleFromText();
    return TEditText::DoIdle();
}

// Only a text the base class accepts sets the title here. TitleFromText reads the field itself,
// not the text passed in.
int32_t TEditTextToWindowTitle::ValidateText(const std::string& text, std::string* message) {
    const int32_t result = TEditText::ValidateText(text, message);
    if (result == 0 && !text.empty())
        TitleFromText();
    return result;
}

void TWrapEditTextToWindowTitle::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    TEditTextToWindowTitle::InitFromResource(document, superview, record, length, position);
    // Set after the base class has read the record, so that wrapping is on whatever the record
    // holds.
    fWrap = true;
}

namespace {
constexpr int16_t kDragCopyCopyCommand = 104;
}

void TDragCopyEntityListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    SetRowDragAllowed(true);
}

void TDragCopyEntityListView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    // Comes after the base class so that this setting is the one that stays. It asks for a
    // selection just as MakeCutCopyCommand does.
    EnableCommand(kDragCopyCopyCommand, HasSelection());
}

// Builds the copy command for the selected entities, typed with the list's entity kind. Other
// commands, a missing list and an empty selection are left to the base class.
TCommand* TDragCopyEntityListView::MakeCutCopyCommand(int16_t command) {
    if (command != kDragCopyCopyCommand || !fEntityList || !HasSelection())
        return TEntityTextGridView::MakeCutCopyCommand(command);
    auto* copy = static_cast<TEntityCutCopyCommand*>(NewObjectOfClass(&TEntityCutCopyCommand::ClassRef()));
    FailNil(copy);
    try {
        copy->InitEntityCutCopyCommand(command, this, fEntityList->GetTypeCode());
    } catch (...) {
        // The caller never receives a command whose initialiser failed, so it is freed before the
        // failure goes on.
        copy->Free();
        throw;
    }
    return copy;
}

// ---- the list windows

TGridView* TGridviewSavePosWindow::GetGridView() { return dynamic_cast<TGridView*>(FindSubView(kGridItem)); }

// The ideal size is the whole grid plus what the window shows around its visible part. With a
// window 500 wide, a visible part of 460 and a grid of 900, the width becomes 900 + 40 = 940, plus
// the bar width if the scroller wants that bar. A window without a grid uses the base class's
// answer.
VPoint TGridviewSavePosWindow::GetIdealSize() {
    TGridView* grid = GetGridView();
    if (!grid)
        return TSavePosWindow::GetIdealSize();
    VPoint ideal = grid->fSize;
    // What the window shows around the grid's visible part stays.
    TView* visible = grid->fSuperView ? grid->fSuperView : grid;
    // A grid lying directly in the window has no surroundings to add.
    if (visible != this) {
        ideal.h += fSize.h - visible->fSize.h;
        ideal.v += fSize.v - visible->fSize.v;
    }
    if (auto* scroller = dynamic_cast<TScroller*>(grid->fSuperView)) {
        const int16_t bar = GetScrollBarWidth();
        if (scroller->fBarWanted[0])
            ideal.h += bar;
        if (scroller->fBarWanted[1])
            ideal.v += bar;
    }
    // Each direction is capped by itself, so a very long list does not reduce the width.
    ideal.h = std::min(ideal.h, kGroessteSeite);
    ideal.v = std::min(ideal.v, kGroessteSeite);
    return ideal;
}

bool TGridviewSavePosWindow::HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance) {
    const bool handled = TSavePosWindow::HandleMouseDown(point, event, command, tolerance);
    // The grid is looked up after the click has been handled, so the pointer reflects the views
    // that exist then. It is redrawn whether or not the click was handled.
    if (TGridView* grid = GetGridView())
        RefreshGridLater(grid);
    return handled;
}

// The toolbar number passed in is ignored; these windows take the standard one.
void TStdToolbarGridviewSavePosWindow::ViewsCreated(int16_t) { TGridviewSavePosWindow::ViewsCreated(kStandardToolbar); }

void TStdToolbarGridviewSavePosWindow::ToolbarCreated(std::string& identifier) {
    // The window's identifier goes in before the base class sees the text, so the toolbar's
    // identifier carries it.
    AppendWindowIdentifier(identifier, fIdentifier);
    TGridviewSavePosWindow::ToolbarCreated(identifier);
}

// ---- the list adorners

TCommand* TCmdEListAdorner::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    // Further clicks of a series count too. The command runs through the list's own menu handling;
    // a list of another class falls through to the base class.
    if (event.clickCount >= 2) {
        if (auto* list = dynamic_cast<TEntityTextGridView*>(GetListView()))
            return list->DoMenuCommand(kCmdNeuerEintrag);
    }
    return TListAdorner::DoMouseCommand(point, event, tolerance);
}

void TNoDrawListAdorner::Draw(cg::Context*, const cg::Shape*) {}

void TNoDrawListAdorner::DrawFrame(cg::Context*, const CGRect&, int16_t, float) {}

// While the list is the target, a click is swallowed and only causes a redraw; otherwise the base
// class handles it.
TCommand* TNoDrawListAdorner::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    TMultiColumnTextListView* list = GetListView();
    if (list && list->IsTarget()) {
        RefreshGridLater(list);
        return nullptr;
    }
    return TListAdorner::DoMouseCommand(point, event, tolerance);
}

// Invalidating marks the grid; the platform draws it when the event that
// asked has been handled, which is the deferral wanted.
void RefreshGridLater(TView* grid) {
    if (grid)
        grid->Invalidate();
}

// ---- the about box

namespace {

constexpr uint32_t kBildView = 0x616E696D; // 'anim'
// The picture's place in the box, below the texts.
constexpr VPoint kBildLage{110, 130};
constexpr VPoint kBildGroesse{64, 100};
// The two letters that show and hide the picture.
constexpr char kGeheimeFolge[] = {'z', 't'};
// The key the picture is kept scrambled with (no secret: it only keeps the
// picture from showing as a plain image in the resource file).
constexpr std::string_view kBildSchluessel = "Zentavo!";
constexpr int16_t kBildResource = 1;
const res::ResType kBildTyp = res::MakeResType("ZTVo");

} // namespace

// Applying the same key twice gives the data back, so this function also scrambles. Only the first
// eight key bytes are used, over and over: data byte 8 meets key byte 0 again. A shorter key
// leaves the data unchanged.
std::vector<uint8_t> UnscrambleAboutPicture(std::span<const uint8_t> data, std::string_view key) {
    std::vector<uint8_t> plain(data.begin(), data.end());
    if (key.size() < 8)
        return plain;
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(plain[i] ^ static_cast<uint8_t>(key[i % 8]));
    return plain;
}

std::vector<uint8_t> LoadAboutPicture() {
    mm::Handle handle = res::GetResource(kBildTyp, kBildResource);
    if (!handle)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*handle);
    // The copy is made before the resource is released, because the bytes lie inside its handle.
    std::vector<uint8_t> plain =
        UnscrambleAboutPicture({bytes, static_cast<size_t>(mm::GetHandleSize(handle))}, kBildSchluessel);
    res::ReleaseResource(handle);
    return plain;
}

void TAboutDialogView::SchliesseFenster() {
    if (auto* window = dynamic_cast<TWindow*>(GetWindow()))
        PostCloseWindow(window);
}

TCommand* TAboutDialogView::DoMouseCommand(VPoint, EventInfo&, VPoint) {
    SchliesseFenster();
    return nullptr;
}

TCommand* TAboutDialogView::DoCommandKey(int16_t, EventInfo&) {
    SchliesseFenster();
    return nullptr;
}

// Follows the secret letters one key at a time, with capitals counted as small letters. A right
// key advances fFolge, and the last one resets it and toggles the picture. A wrong key closes the
// box, even a repeated first letter. The reset keeps fFolge a valid index.
TCommand* TAboutDialogView::DoKeyCommand(int16_t character, int16_t, EventInfo&) {
    const char typed = static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
    if (typed != kGeheimeFolge[fFolge]) {
        fFolge = 0;
        SchliesseFenster();
        return nullptr;
    }
    if (++fFolge == std::size(kGeheimeFolge)) {
        fFolge = 0;
        ToggleBild();
    }
    return nullptr;
}

// Only flips the direction and starts the idle calls; DoIdle does the fading. A picture still
// fading out is kept and turns round from its present alpha, while a new one starts invisible at
// 0. Without picture data the view is still made, only empty.
void TAboutDialogView::ToggleBild() {
    fBildAn = !fBildAn;
    if (fBildAn && !FindSubView(kBildView)) {
        auto* bild = new TCGImageView();
        bild->InitCGImageView(nullptr, this, kBildLage, kBildGroesse, kSizeFixed, kSizeFixed, "");
        bild->fIdentifier = kBildView;
        if (std::vector<uint8_t> data = LoadAboutPicture(); !data.empty()) {
            int32_t height = 0, width = 0;
            bild->SetImageFromData("image/png", std::move(data), height, width, false);
        }
        bild->SetAlpha(0, false);
    }
    SetIdleFrequency(1, kIdleAlways);
}

// Moves the alpha by one per idle call, so a full fade takes 100 of them, and switches the idle
// calls off at either end.
bool TAboutDialogView::DoIdle() {
    auto* bild = dynamic_cast<TCGImageView*>(FindSubView(kBildView));
    if (!bild) {
        SetIdleFrequency(0, kNoIdle);
        return TDialogView::DoIdle();
    }
    const int16_t alpha = static_cast<int16_t>(bild->fAlpha + (fBildAn ? 1 : -1));
    bild->SetAlpha(std::clamp<int16_t>(alpha, 0, 100), true);
    if (fBildAn && bild->fAlpha >= 100) {
        SetIdleFrequency(0, kNoIdle);
    } else if (!fBildAn && bild->fAlpha <= 0) {
        // Detached before it is freed, so that the box keeps no pointer to it. The next toggle
        // then finds no picture and builds a new one.
        RemoveSubView(bild);
        bild->Free();
        SetIdleFrequency(0, kNoIdle);
    }
    return TDialogView::DoIdle();
}

// ---- the tab panel

static bool TabPanelTakesSmallTabs(const TextStyle& style) { return style.size > 0 && style.size < 12; }

// Makes a tab control in place of the popup's own. A call that reports no error but gives no
// control fails with -108, the system's out-of-memory error.
void TTabPanelView::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string&, bool&, int32_t&,
                                     int32_t&, int32_t&, int16_t&) {
    ui::HIViewRef control = nullptr;
    FailOSErr(ui::CreateTabControl(window, bounds, TabPanelTakesSmallTabs(fTextStyle), control));
    if (!control)
        Failure(-108, 0);
    // Stored before the hook runs, so that an override of TabControlCreated can use the control.
    fControl = control;
    TabControlCreated();
}

// Uses the same text-size test as the control's creation, so both agree on small tabs.
int16_t TTabPanelView::GetControlSize(int32_t) {
    return TabPanelTakesSmallTabs(fTextStyle) ? ui::kControlSizeSmall : ui::kControlSizeNormal;
}

// Does nothing here; it is the place for a subclass to act on the new control.
void TTabPanelView::TabControlCreated() {}

// Text sizes from 1 to 11 give the low row; a size of 0 counts as normal and gives 21.
int16_t TTabPanelView::TabRowHeight() { return TabPanelTakesSmallTabs(fTextStyle) ? 16 : 21; }

// The menu holds the items, so the base class changes it first and the tabs are then updated.
// Before the control exists only the menu changes; inserting and deleting work the same way.
void TTabPanelView::EnableItem(int16_t item, bool enable) {
    TPopup::EnableItem(item, enable);
    if (fControl)
        ui::UpdateTabs(fControl);
}

void TTabPanelView::InsertItem(const std::string& text, int16_t position) {
    TPopup::InsertItem(text, position);
    if (fControl)
        ui::UpdateTabs(fControl);
}

void TTabPanelView::DeleteItem(int16_t item) {
    TPopup::DeleteItem(item);
    if (fControl)
        ui::UpdateTabs(fControl);
}

void TTabPanelView::SetTabName(int16_t item, const std::string& name) {
    // Items count from 1; a number outside the menu is ignored.
    if (!fMenu || item < 1 || item > ui::CountMenuItems(fMenu))
        return;
    ui::SetMenuItemText(fMenu, item, name);
    if (fControl)
        ui::UpdateTabs(fControl);
}

void InitUZentavoViews() {
    RegisterClassName(TAboutDialogView::ClassRef());
    RegisterClassName(TTabPanelView::ClassRef());
    RegisterClassName(TGridviewSavePosWindow::ClassRef());
    RegisterClassName(TCmdEListAdorner::ClassRef());
    RegisterClassName(TNoDrawListAdorner::ClassRef());
    RegisterClassName(TStdToolbarGridviewSavePosWindow::ClassRef());
    RegisterClassName(TDragCopyEntityListView::ClassRef());
    RegisterClassName(TEditTextToWindowTitle::ClassRef());
    RegisterClassName(TWrapEditTextToWindowTitle::ClassRef());
    RegisterClassName(TCloseWindowButton::ClassRef());
    RegisterClassName(TCenterView::ClassRef());
    RegisterClassName(TRelSubViewView::ClassRef());
}
