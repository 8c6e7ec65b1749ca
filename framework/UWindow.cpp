/*
 * Keeps a framework view tree and a system window in step. A window is built from a resource
 * record or around an existing system window, then joined to a document or to the application and
 * entered in a shared list that maps system windows back to their objects. System events arrive
 * through one handler and become activation, moves, resizes, zooms and closes; calls from the
 * program go the other way and change the system window. Opening sizes and places the window
 * before showing it, while Closing hides it and may free it. The close command ends in the same
 * Close as the close box.
 */
#include "UWindow.h"

#include <algorithm>
#include <vector>

#include "UDialog.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "ui/Alerts.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TWindow, TView)
MA_DEFINE_CLASS(TCloseWindowCommand, TNoChangesCommand)

namespace {

// The list is built on first use, so it does not depend on the order in which static objects are
// initialized. It holds plain pointers and owns none of the windows; Free takes a window out.
std::vector<TWindow*>& FrameworkWindows() {
    static std::vector<TWindow*> windows;
    return windows;
}

// The kinds that InstallViewEventHandlers asks for. A new case in HandleWindowEvent also needs its
// kind here, or this handler is not registered for it.
constexpr ui::EventTypeSpec kWindowEvents[] = {
    {ui::kEventClassWindow, ui::kEventWindowActivated},
    {ui::kEventClassWindow, ui::kEventWindowDeactivated},
    {ui::kEventClassWindow, ui::kEventWindowClose},
    {ui::kEventClassWindow, ui::kEventWindowBoundsChanged},
    {ui::kEventClassWindow, ui::kEventWindowZoom},
    {ui::kEventClassWindow, ui::kEventWindowZoomAll},
    {ui::kEventClassWindow, ui::kEventWindowCloseAll},
    {ui::kEventClassWindow, ui::kEventWindowGetMinimumSize},
    {ui::kEventClassWindow, ui::kEventWindowGetMaximumSize},
    {ui::kEventClassKeyboard, ui::kEventRawKeyDown},
    {ui::kEventClassKeyboard, ui::kEventRawKeyRepeat},
};

// Gives an empty title when the bytes cannot be converted.
std::u16string TitleToSystem(const std::string& title) {
    return CFStringFromBytes(title.data(), static_cast<int32_t>(title.size())).value_or(std::u16string());
}

// Titles are MacRoman bytes inside the framework. If the conversion fails, whatever was written to
// text so far is dropped and the result is empty.
std::string TitleFromSystem(const std::u16string& title) {
    std::string text;
    if (!CFStringToPascal(title, text, cf::Encoding::MacRoman))
        text.clear();
    return text;
}

// VRect takes its values as top, left, bottom, right. The far edges are summed before the fraction
// is cut off, so a window at x 10.5 with width 100.5 gives left 10 and right 111, a width of 101.
VRect ContentOf(ui::WindowRef window) {
    const cg::Rect r = ui::GetWindowContentBounds(window);
    return VRect{static_cast<int32_t>(r.origin.y), static_cast<int32_t>(r.origin.x),
                 static_cast<int32_t>(r.origin.y + r.size.height), static_cast<int32_t>(r.origin.x + r.size.width)};
}

// Kinds of windows that are modal although no framework window tells.
bool IsModalKind(int16_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 5; }

} // namespace

// ------------------------------------------------------------ window list

void AddFrameworkWindow(TWindow* window) {
    // Null and windows already listed are ignored, so adding a window twice leaves one entry.
    auto& list = FrameworkWindows();
    if (window && std::find(list.begin(), list.end(), window) == list.end())
        list.push_back(window);
}

// Does nothing for a window that is not listed, which lets Free run on one whose setup failed
// before it was added.
void RemoveFrameworkWindow(TWindow* window) { std::erase(FrameworkWindows(), window); }

// A null argument finds nothing, even if a listed window has a null fWindow at that moment.
TWindow* FindFrameworkWindow(ui::WindowRef window) {
    for (TWindow* w : FrameworkWindows())
        if (window && w->fWindow == window)
            return w;
    return nullptr;
}

int32_t CountFrameworkWindows() { return static_cast<int32_t>(FrameworkWindows().size()); }

// For a framework window fModal decides alone; the window kind is consulted just for windows that
// have no TWindow.
bool IsModalSystemWindow(ui::WindowRef window) {
    if (TWindow* w = FindFrameworkWindow(window))
        return w->fModal;
    return window && IsModalKind(ui::GetWindowKind(window));
}

// Asks the window manager for its own modal state, which SetModal sets, and not for fModal or the
// window kind.
bool IsAppModalSystemWindow(ui::WindowRef window) { return ui::IsWindowModal(window); }

// The system highlight and the view tree are two separate states. The tree is told even when the
// highlight already matches, because ActivateTree makes its own check and returns if nothing
// changes. A window without a TWindow gets just the highlight.
void SetSystemWindowActive(ui::WindowRef window, bool active) {
    if (!window)
        return;
    if (ui::IsWindowActive(window) != active)
        ui::HiliteWindow(window, active);
    if (TWindow* w = FindFrameworkWindow(window))
        w->ActivateTree(active);
}

void ActivateSystemWindow(ui::WindowRef window) { SetSystemWindowActive(window, true); }
void DeactivateSystemWindow(ui::WindowRef window) { SetSystemWindowActive(window, false); }

// Decides first whether the window will become active, then deactivates the old one, shows the new
// one and activates it. The decision has to come before ShowWindow, since it depends on which
// windows are in front beforehand. A window that is already visible is left as it is, though the
// help tag is hidden in any case.
void ShowSystemWindow(ui::WindowRef window, ui::WindowRef parent, int32_t transition) {
    ui::HideHelpTag();
    if (!window || ui::IsWindowVisible(window))
        return;
    // Which window becomes active, walking the windows from the front.
    bool becomesActive = false;
    ui::WindowRef toDeactivate = nullptr;
    ui::WindowRef front = ui::FrontWindow();
    ui::WindowRef frontNonFloating = ui::FrontNonFloatingWindow();
    if (IsModalSystemWindow(window)) {
        // A modal window does not take activation from another modal window that is in front.
        becomesActive = !front || !IsModalSystemWindow(front);
        if (becomesActive)
            toDeactivate = front;
    } else {
        // Shown in front of the previous front non-floating window (ours
        // come to the front when shown).
        becomesActive = !frontNonFloating || !IsModalSystemWindow(frontNonFloating) ||
                        ui::GetWindowClass(window) == 5;
        // An ordinary window stays inactive behind a modal one. Class 5, which
        // GetClassAndAttributes gives to definitions such as 1057, is exempt from this and
        // activates regardless.
        if (becomesActive)
            toDeactivate = ui::ActiveWindow();
    }
    if (becomesActive && toDeactivate && toDeactivate != window)
        DeactivateSystemWindow(toDeactivate);
    if (parent && transition == kTransitionSheet) {
        if (ui::IsWindowCollapsed(parent))
            ui::CollapseWindow(parent, false);
        // If the sheet cannot be shown, the window still appears as an ordinary one.
        if (ui::ShowSheetWindow(window, parent) != ui::noErr)
            ui::ShowWindow(window);
    } else {
        if (parent) {
            // A collapsed parent is expanded first, and for a modal window it is also brought to
            // the front, so that the new window appears over the parent it belongs to.
            if (ui::IsWindowCollapsed(parent))
                ui::CollapseWindow(parent, false);
            if (IsModalSystemWindow(window) && ui::FrontWindow() != parent)
                ui::SelectWindow(parent);
        }
        ui::ShowWindow(window);
    }
    if (becomesActive) {
        ui::SelectWindow(window);
        ui::HiliteWindow(window, true);
        if (TWindow* w = FindFrameworkWindow(window))
            w->ActivateTree(true);
    }
}

// Takes the same arguments as ShowSystemWindow, but uses neither the parent nor the transition.
void HideSystemWindow(ui::WindowRef window, ui::WindowRef, int32_t) {
    if (!window || !ui::IsWindowVisible(window))
        return;
    // Must be read before the window is deactivated, which clears the highlight. Activation passes
    // on only if this window had it; hiding an inactive window leaves the active one alone.
    const bool wasHilited = ui::IsWindowActive(window);
    DeactivateSystemWindow(window);
    ui::HideWindow(window);
    if (wasHilited)
        if (ui::WindowRef next = ui::FrontWindow())
            ActivateSystemWindow(next);
}

bool WindowCanZoom(ui::WindowRef window) {
    return window && (ui::GetWindowAttributes(window) & ui::kWindowFullZoomAttribute) != 0;
}

int16_t GetScrollBarWidth() {
    // The desktop style's scroll-bar extent, read once.
    static const int16_t width = [] {
        // A metric of zero or less falls back to 15, so callers get a positive width.
        const int16_t metric = ui::ThemeScrollBarWidth();
        return metric > 0 ? metric : int16_t{15};
    }();
    return width;
}

// ------------------------------------------------------------ TWindow

void TWindow::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                               int32_t& position) {
    // These fields are set before anything can fail, because the catch block calls Free, which
    // reads fWindow and fWindowHandler and must find null there if nothing was created.
    fWindow = nullptr;
    fFreeOnClose = false;
    fInActivation = false;
    fDisposeFlag = true;
    fFirstActivation = true;
    fTransition = kTransitionPlain;
    fParentWindow = nullptr;
    fWindowHandler = nullptr;
    try {
        TView::InitFromResource(document, superview, record, length, position);
        fTargetView = this;
        SetBackgroundColor(GetStandardCGColor(2));
        const VRect content{fLocation.v, fLocation.h, fLocation.v + fSize.v, fLocation.h + fSize.h};
        constexpr int32_t kFixedPart = 8;
        // The window's part of the record is two bytes of definition id, two bytes of flags, four
        // bytes of tag, one length byte and then the title. Nine bytes must be left before the
        // length byte can be read.
        if (length - position < kFixedPart + 1)
            Failure(-192, 0);
        const uint8_t* p = record + position;
        // Big-endian and signed: the bytes 0x04 0x14 give 1044, while 0xFF 0xFF gives -1.
        int32_t definitionId = static_cast<int16_t>((p[0] << 8) | p[1]);
        const uint8_t a = p[2], b = p[3];
        // Flags stored from the most significant bit down.
        fClosable = a & 0x80;
        fResizable = a & 0x40;
        fModal = a & 0x20;
        fSpareFlag = a & 0x10;
        fFreeOnClose = a & 0x08;
        fDisposeFlag = a & 0x04;
        fSpareFlags[0] = a & 0x02;
        fSpareFlags[1] = a & 0x01;
        fFillScreenOnOpen = b & 0x80;
        fStaggerOnOpen = b & 0x40;
        fKeepOnScreen = b & 0x20;
        fCenterVertically = b & 0x10;
        fCenterHorizontally = b & 0x08;
        fWindowTag = (static_cast<uint32_t>(p[4]) << 24) | (static_cast<uint32_t>(p[5]) << 16) |
                     (static_cast<uint32_t>(p[6]) << 8) | p[7];
        const int32_t titleLength = p[kFixedPart];
        // A second check is needed because the title's length is known only now. A title of 4
        // characters needs 13 bytes in all.
        if (length - position < kFixedPart + 1 + titleLength)
            Failure(-192, 0);
        std::string title(reinterpret_cast<const char*>(p + kFixedPart + 1), static_cast<size_t>(titleLength));
        // Slots of fPlacementDone: 0 filled the screen, 1 centered horizontally, 2 centered
        // vertically, 3 staggered, 4 constrained to the screen. Opening skips a step whose slot is
        // set, so a reopened window keeps its place.
        std::fill(std::begin(fPlacementDone), std::end(fPlacementDone), false);
        fUseTransitions = true;

        VPoint minimum{kDefaultMinimumSize, kDefaultMinimumSize};
        // Adding 4096 to a definition id means that the initial size is also the minimum size:
        // 5140 becomes definition 1044 with that minimum. The clamp keeps both values within the
        // 16 bits that SetSizeLimits passes on.
        if (definitionId >= 4096) {
            definitionId -= 4096;
            minimum = VPoint{std::clamp(fSize.v, -30000, 30000), std::clamp(fSize.h, -30000, 30000)};
        }
        fDefinitionId = static_cast<int16_t>(definitionId);
        int16_t windowClass = 6, brush = 1; // the window manager draws the background
        uint32_t attributes = 0;
        // Reads fClosable and fResizable, so the flag bytes must be decoded before this call.
        GetClassAndAttributes(fDefinitionId, windowClass, brush, attributes);
        fCanZoom = (attributes & ui::kWindowFullZoomAttribute) != 0;
        // The system window has to exist from here on: SetModal, SetSizeLimits and SetTitle all
        // pass fWindow to the window manager.
        CreateSystemWindow(windowClass, attributes, content);
        SetModal(fModal);
        SetSizeLimits(minimum, VPoint{kDefaultMaximumSize, kDefaultMaximumSize});
        // The marker positions must be known before SetDocument, which may put the document's
        // title into the marked part; SetTitleVariablePart gives up when the start is not
        // positive.
        FindTitleMarkers(title, fTitleVariableStart, fTitleFixedLength);
        SetTitle(title);
        SetDocument(document);
        AddFrameworkWindow(this);
        int32_t advance = kFixedPart + 1 + titleLength;
        // Records are padded to an even length, so the 13 bytes of a 4-character title advance by
        // 14. The minimum below covers a last record whose padding byte is absent.
        advance += advance & 1;
        position = std::min(length, position + advance);
    } catch (...) {
        // Takes the window out of the list and disposes of any system window already created, then
        // passes the failure on to the caller.
        Free();
        throw;
    }
    SetGrowBoxAppearance();
}

void TWindow::CreateSystemWindow(int16_t windowClass, uint32_t attributes, const VRect& content) {
    // The origin is narrowed to 16 bits while the size is not, so a left edge of 65526 becomes
    // -10.
    const cg::Rect rect{{static_cast<float>(static_cast<int16_t>(content.left)),
                         static_cast<float>(static_cast<int16_t>(content.top))},
                        {static_cast<float>(content.right - content.left),
                         static_cast<float>(content.bottom - content.top)}};
    ui::WindowRef window = nullptr;
    FailOSErr(ui::CreateNewWindow(windowClass, attributes, rect, window));
    fWindow = window;
    // Stored as a TView pointer, so whoever reads it back has to cast to TView* first and not
    // straight to TWindow*. Free resets it to null.
    ui::SetWRefCon(fWindow, static_cast<TView*>(this));
}

// Wraps a system window that exists already and takes its position, size, kind and title from it.
// The object owns that window from then on: Free disposes of it, also when a later step here
// fails.
void TWindow::InitWindow(TEvtHandler* document, ui::WindowRef window, bool resizable, bool closable, bool disposeFlag) {
    fWindow = window;
    fFreeOnClose = false;
    fDisposeFlag = disposeFlag;
    fFirstActivation = true;
    fWindowHandler = nullptr;
    fResizable = resizable;
    fClosable = closable;
    const VRect content = ContentOf(window);
    InitView(document, nullptr, VPoint{content.top, content.left},
             VPoint{content.bottom - content.top, content.right - content.left}, kSizeVariable, kSizeVariable);
    fTargetView = this;
    SetBackgroundColor(GetStandardCGColor(2));
    fDefinitionId = ui::GetWindowKind(window);
    fWindowTag = fIdentifier;
    ui::SetWRefCon(window, static_cast<TView*>(this));
    std::fill(std::begin(fPlacementDone), std::end(fPlacementDone), false);
    fFillScreenOnOpen = fCenterHorizontally = fCenterVertically = fStaggerOnOpen = fKeepOnScreen = false;
    fSpareFlags[0] = fSpareFlags[1] = true;
    fModal = false;
    fUseTransitions = true;
    fCanZoom = WindowCanZoom(window);
    try {
        SetSizeLimits(VPoint{kDefaultMinimumSize, kDefaultMinimumSize},
                      VPoint{kDefaultMaximumSize, kDefaultMaximumSize});
        // The title is read from the window, searched for its marked part and set again, so that
        // SetTitleVariablePart later works on the same text.
        std::string title = TitleFromSystem(ui::GetWindowTitle(window));
        FindTitleMarkers(title, fTitleVariableStart, fTitleFixedLength);
        SetTitle(title);
        SetDocument(document);
        AddFrameworkWindow(this);
        SetGrowBoxAppearance();
    } catch (...) {
        Free();
        throw;
    }
}

// Order matters here. The event handler goes first so that no event reaches a half-dismantled
// object, and the system window is disposed of last.
void TWindow::Free() {
    if (fWindowHandler) {
        ui::RemoveEventHandler(fWindowHandler);
        fWindowHandler = nullptr;
    }
    RemoveFrameworkWindow(this);
    // Windows that name this one as their parent would otherwise keep a dangling pointer, which
    // Show and Center read.
    for (TWindow* other : FrameworkWindows())
        if (other->fParentWindow == this)
            other->fParentWindow = nullptr;
    // The member is cleared before the document or application is told, so IsShown, GetTitle and
    // Resize already see no system window. The local copy keeps it for disposal.
    ui::WindowRef window = fWindow;
    fWindow = nullptr;
    if (auto* document = dynamic_cast<WindowDocument*>(fDocument))
        document->RemoveWindow(this);
    else if (TApplication* app = TheApplication())
        app->RemoveWindow(this);
    if (window)
        ui::SetWRefCon(window, nullptr);
    // The views are freed while the system window still exists. From here on the code uses the
    // local copy and touches no member.
    TView::Free();
    if (window) {
        if (ui::IsWindowVisible(window))
            ui::HideWindow(window);
        ui::DisposeWindow(window);
    }
}

TCommand* TWindow::DoMenuCommand(int16_t command) {
    if (command != kCloseCommand)
        return TView::DoMenuCommand(command);
    // A window that cannot be closed answers with the no-changes command, so the close command
    // stops here and is not handed to TView.
    if (!fClosable)
        return gNoChangesCommand;
    auto* close = new (std::nothrow) TCloseWindowCommand();
    FailNil(close);
    close->InitCloseWindowCommand(command, this);
    return close;
}

void TWindow::DoSetupMenus() {
    TView::DoSetupMenus();
    // For a modal window the state of the close item is left as TView set it up.
    if (!fModal)
        EnableCommand(kCloseCommand, fClosable);
}

void TWindow::DoEvent(TMAObject* source, int16_t eventNumber) {
    TView::DoEvent(source, eventNumber);
    // Remembers which view has the target, so that ActivateTree can give it back when the window
    // is activated again. If the target handler is not a view, fTargetView becomes null and
    // ActivateTree uses the window itself.
    if (eventNumber == kEventBecameTarget) {
        auto* handler = dynamic_cast<TEvtHandler*>(source);
        TEvtHandler* target = handler ? handler->GetTargetHandler() : nullptr;
        fTargetView = dynamic_cast<TView*>(target);
    }
}

bool TWindow::WantsToBeTarget() { return false; }

// With no candidate the present target stays.
void TWindow::SelectNextTarget(bool backwards) {
    if (TView* next = NextTargetCandidate(backwards))
        next->TakeTarget();
}

// The window's own content view serves as this view's HIView; none is created. The extra retain
// gives the caller a reference of its own beside the window's.
ui::HIViewRef TWindow::NewHIView() {
    ui::HIViewRef content = ui::GetContentView(fWindow);
    if (!content)
        Failure(-108, 0);
    ui::RetainSystemView(content);
    return content;
}

void TWindow::ConfigureHIView() {
    ui::SetControlReference(fHIView, this);
    FailOSErr(InstallViewEventHandlers());
}

// Can be called again: fWindowHandler shows that the handler is installed, and a second one would
// deliver each event twice.
ui::OSStatus TWindow::InstallViewEventHandlers() {
    if (!fWindow)
        return -50;
    ui::ChangeWindowAttributes(fWindow, ui::kWindowStandardHandlerAttribute, 0);
    if (fWindowHandler)
        return ui::noErr;
    return InstallEventHandler(ui::GetWindowEventTarget(fWindow), static_cast<int32_t>(std::size(kWindowEvents)),
                               kWindowEvents, &fWindowHandler);
}

// Keys go to the view key handling with this window as the view, and window events to
// HandleWindowEvent. Anything else is reported as not handled.
ui::OSStatus TWindow::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                      const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassKeyboard && (kind == ui::kEventRawKeyDown || kind == ui::kEventRawKeyRepeat))
        return HandleViewKeyEvent(this, event, afterEventRequest);
    if (eventClass == ui::kEventClassWindow)
        return HandleWindowEvent(callRef, event, afterEventRequest);
    return ui::eventNotHandledErr;
}

ui::OSStatus TWindow::HandleWindowEvent(ui::EventHandlerCallRef, const ui::EventRef& event,
                                        int16_t& afterEventRequest) {
    switch (event->Kind()) {
    case ui::kEventWindowActivated:
    case ui::kEventWindowDeactivated: {
        // While this is set, ActivateTree leaves the highlight alone, because the system is
        // already changing it. It is reset on failure too; otherwise later calls would stop
        // updating the highlight.
        fInActivation = true;
        try {
            ActivateTree(event->Kind() == ui::kEventWindowActivated);
        } catch (...) {
            fInActivation = false;
            throw;
        }
        fInActivation = false;
        afterEventRequest = 2;
        return ui::eventNotHandledErr; // the system goes on with it
    }
    case ui::kEventWindowBoundsChanged: {
        ui::QDRect16 bounds;
        // Without the new bounds there is nothing to apply, and the event counts as handled.
        if (event->Get(ui::kEventParamCurrentBounds, ui::typeQDRectangle, bounds) != ui::noErr)
            return 0;
        uint32_t attributes = 0;
        // If the attributes are absent, all bits are set, so the change is treated as a move and a
        // resize by the user.
        if (event->Get(ui::kEventParamAttributes, ui::typeUInt32, attributes) != ui::noErr)
            attributes = ~0u;
        // Only the user's drags and resizes move the view: ours already did.
        if (attributes & (ui::kWindowBoundsChangeUserDrag | ui::kWindowBoundsChangeUserResize)) {
            // Calls TView directly, because the system window has its new bounds already and
            // TWindow::MoveTo and Resize would set them again. Edges 100 and 500 give a width of
            // 400.
            if (attributes & ui::kWindowBoundsChangeOriginChanged)
                TView::MoveTo(bounds.left, bounds.top, false);
            if (attributes & ui::kWindowBoundsChangeSizeChanged)
                TView::Resize(bounds.right - bounds.left, bounds.bottom - bounds.top, true);
        }
        return 0;
    }
    // A visible, closable window closes without a command. An invisible one ignores the event.
    case ui::kEventWindowClose:
        if (ui::IsWindowVisible(fWindow) && fClosable)
            Close();
        else if (ui::IsWindowVisible(fWindow))
            // The window manager offers a close button on every window; a
            // dialog without a close box answers it as Escape would.
            if (auto* dialog = dynamic_cast<TDialogView*>(FindSubView(ui::FourCC("DLOG"))))
                dialog->AnswerWindowClose();
        afterEventRequest = 2;
        return 0;
    case ui::kEventWindowCloseAll: {
        if (ui::IsWindowVisible(fWindow) && fClosable)
            Close();
        for (TWindow* other : std::vector<TWindow*>(FrameworkWindows()))
            if (FindFrameworkWindow(other->fWindow) == other && ui::IsWindowVisible(other->fWindow) &&
                other->fClosable)
                other->Close();
        afterEventRequest = 2;
        return 0;
    }
    case ui::kEventWindowZoom:
        if (fCanZoom)
            DoZoom(0);
        return 0;
    case ui::kEventWindowZoomAll: {
        for (TWindow* other : std::vector<TWindow*>(FrameworkWindows()))
            if (other != this && ui::IsWindowVisible(other->fWindow) && !ui::IsWindowCollapsed(other->fWindow) &&
                other->fCanZoom)
                other->DoZoom(0);
        if (WindowCanZoom(fWindow))
            DoZoom(0);
        return 0;
    }
    case ui::kEventWindowGetMinimumSize:
    case ui::kEventWindowGetMaximumSize: {
        // Answers with the limits stored by SetSizeLimits, height first, each narrowed to 16 bits.
        const VPoint size = event->Kind() == ui::kEventWindowGetMinimumSize ? fMinimumSize : fMaximumSize;
        const ui::QDPoint16 dims{static_cast<int16_t>(size.v), static_cast<int16_t>(size.h)};
        event->Set(ui::kEventParamDimensions, ui::typeQDPoint, dims);
        return 0;
    }
    default: return ui::eventNotHandledErr;
    }
}

// Brings the view tree, the application's target and the highlight to one state. A call that asks
// for the present state returns at once, which also ends any nested call made once fActive is set.
void TWindow::ActivateTree(bool active) {
    if (active == fActive)
        return;
    // The others are deactivated before this window sets its target: deactivation makes the
    // application itself the target and would otherwise overwrite it.
    if (active)
        for (TWindow* other : std::vector<TWindow*>(FrameworkWindows()))
            if (other != this && other->fActive && other->IsShown())
                other->ActivateTree(false);
    fActive = active;
    if (TApplication* app = TheApplication()) {
        if (active) {
            app->SetTarget(fTargetView ? static_cast<TEvtHandler*>(fTargetView) : this);
            // Runs once in the window's life, at the first activation with an application present,
            // and reaches the target view only if there is one.
            if (fFirstActivation) {
                fFirstActivation = false;
                if (fTargetView)
                    fTargetView->BooleanHook(true);
            }
        } else {
            app->SetTarget(app);
        }
    }
    TView::ActivateTree(active);
    // Covers activation that did not come from a system event, where the highlight still has to
    // follow.
    if (!fInActivation && fWindow && ui::IsWindowActive(fWindow) != active)
        ui::HiliteWindow(fWindow, active);
    InvalidateMenus();
}

// A window already on screen only passes the call to its views. Otherwise the size is settled
// first, then the position, which depends on it, and the window is shown last so that it does not
// jump about in view.
void TWindow::Opening() {
    if (fWindow && ui::IsWindowVisible(fWindow)) {
        TView::Opening();
        return;
    }
    const VRect content = fWindow ? ContentOf(fWindow) : VRect{};
    if (fWindow)
        Resize(content.right - content.left, content.bottom - content.top, false);
    AdjustSize();
    if (fFillScreenOnOpen && !fPlacementDone[0])
        FillScreen();
    if ((fCenterHorizontally && !fPlacementDone[1]) || (fCenterVertically && !fPlacementDone[2]))
        Center(fCenterHorizontally, fCenterVertically);
    if (fStaggerOnOpen && !fPlacementDone[3]) {
        // With both options set the window is constrained, staggered and constrained again, since
        // staggering can move it. Clearing slot 4 is what lets the second pass below run.
        const bool constrain = fKeepOnScreen && !fPlacementDone[4];
        if (constrain)
            ConstrainToScreen();
        Stagger();
        if (constrain)
            fPlacementDone[4] = false;
    }
    if (fKeepOnScreen && !fPlacementDone[4])
        ConstrainToScreen();
    TView::Opening();
    Show(true, true);
}

void TWindow::Closing() {
    TView::Closing();
    // Drawing stays off while the window is being hidden.
    if (fHIView)
        ui::HIViewSetDrawingEnabled(fHIView, false);
    Show(false, true);
    for (TWindow* other : FrameworkWindows())
        if (other->fParentWindow == this)
            other->fParentWindow = nullptr;
    // Free must be the last thing done here, since no member may be used after it. A window that
    // is kept gets its drawing back, so that it can be opened again.
    if (fFreeOnClose)
        Free();
    else if (fHIView)
        ui::HIViewSetDrawingEnabled(fHIView, true);
}

void TWindow::Resize(int32_t width, int32_t height, bool invalidate) {
    if (width == fSize.h && height == fSize.v)
        return;
    // The system window is changed first; if that fails, the view keeps its old size.
    if (fWindow) {
        cg::Rect r = ui::GetWindowContentBounds(fWindow);
        r.size = cg::Size{static_cast<float>(width), static_cast<float>(height)};
        FailOSErr(ui::SetWindowContentBounds(fWindow, r));
    }
    TView::Resize(width, height, invalidate);
}

void TWindow::MoveTo(int32_t h, int32_t v, bool invalidate) {
    TView::MoveTo(h, v, invalidate);
    if (!fWindow)
        return;
    cg::Rect r = ui::GetWindowContentBounds(fWindow);
    // The fraction is cut off before comparing, so a window at 100.5 counts as being at 100 and is
    // not moved. This also ends a call from SyncLocationFromWindow without setting bounds the
    // window already has.
    if (static_cast<int32_t>(r.origin.x) != fLocation.h || static_cast<int32_t>(r.origin.y) != fLocation.v) {
        r.origin = cg::Point{static_cast<float>(fLocation.h), static_cast<float>(fLocation.v)};
        FailOSErr(ui::SetWindowContentBounds(fWindow, r));
    }
}

// Does nothing: the HIView is the window's content view, and size and position reach the system
// through Resize and MoveTo.
void TWindow::SyncHIViewFrame() {}

TView* TWindow::GetWindow() { return this; }

// With transitions, ShowSystemWindow and HideSystemWindow also decide which window becomes active.
// Without them the window is just shown or hidden, and only hiding changes the activation here.
void TWindow::Show(bool shown, bool redraw) {
    if (shown && fWindow) {
        // The view takes its size from the system window before it appears; TView::Resize leaves
        // the window itself alone.
        const VRect content = ContentOf(fWindow);
        TView::Resize(content.right - content.left, content.bottom - content.top, false);
    }
    if (fWindow) {
        if (fUseTransitions) {
            ui::WindowRef parent = fParentWindow ? fParentWindow->fWindow : nullptr;
            // A modal window in front takes the parent's place.
            if (ui::WindowRef front = ui::FrontWindow(); front && front != fWindow && IsModalSystemWindow(front))
                parent = front;
            if (shown)
                ShowSystemWindow(fWindow, parent, fTransition);
            else
                HideSystemWindow(fWindow, parent, fTransition);
        } else if (shown) {
            ui::ShowWindow(fWindow);
        } else {
            ui::HideWindow(fWindow);
            ActivateTree(false);
        }
        // Catches a window that is still marked active, for instance because it was invisible
        // already and HideSystemWindow returned early.
        if (!shown && fActive)
            ActivateTree(false);
    }
    TView::Show(shown, redraw);
}

bool TWindow::IsShown() { return fWindow && ui::IsWindowVisible(fWindow); }

TView* TWindow::GetTargetView() { return fTargetView; }

void TWindow::SetGrowBoxAppearance() {
    // Our windows draw no grow box of their own: the window manager's
    // frame is the grip.
}

// Turns a definition id into a window class, a background brush and attributes. Ids that match no
// branch get class 6. For example, 1044 gives class 1 with no close box, while 1060 gives class 5
// with a collapse box, plus a close box if fClosable is set.
void TWindow::GetClassAndAttributes(int16_t definitionId, int16_t& windowClass, int16_t& brush, uint32_t& attributes) {
    attributes = 0;
    const uint32_t resizing = ui::kWindowResizableAttribute | ui::kWindowLiveResizeAttribute;
    if (definitionId == 1044) {
        windowClass = 1;
        brush = ui::kThemeBrushAlertBackgroundActive;
    } else if (definitionId == 1045) {
        windowClass = 2;
        brush = ui::kThemeBrushAlertBackgroundActive;
    } else if (definitionId == 1 || definitionId == 2 || definitionId == 3 || definitionId == 1040 ||
               definitionId == 1041) {
        windowClass = 3;
        brush = ui::kThemeBrushModelessDialogBackgroundActive;
    } else if (definitionId == 5 || definitionId == 1043 || definitionId == 1046) {
        windowClass = 4;
        brush = ui::kThemeBrushModelessDialogBackgroundActive;
        // This class can be resized but gets no zoom attribute, so fCanZoom ends up false for it.
        if (fResizable)
            attributes |= resizing;
    } else if ((definitionId >= 1057 && definitionId <= 1087) || (definitionId >= 1984 && definitionId <= 1999)) {
        windowClass = 5;
        brush = ui::kThemeBrushUtilityWindowBackgroundActive;
        attributes |= ui::kWindowCollapseBoxAttribute;
        if (fClosable)
            attributes |= ui::kWindowCloseBoxAttribute;
        if (fResizable)
            attributes |= resizing | ui::kWindowFullZoomAttribute;
        // Side title bars are not drawn on this desktop: the window keeps
        // its title bar on top.
    } else {
        windowClass = 6;
        brush = ui::kThemeBrushDialogBackgroundActive;
        if (fClosable)
            attributes |= ui::kWindowCloseBoxAttribute;
        attributes |= ui::kWindowCollapseBoxAttribute;
        if (fResizable)
            attributes |= resizing | ui::kWindowFullZoomAttribute;
    }
    attributes |= ui::kWindowStandardHandlerAttribute | ui::kWindowCompositingAttribute |
                  ui::kWindowFrameworkScaledAttribute;
}

void TWindow::ViewsCreated(int16_t) {}

// Classes 1 and 3 do not count as movable, so definition 1044 is fixed while 1045, with class 2,
// can move.
bool TWindow::IsMovableClass() {
    const int16_t windowClass = ui::GetWindowClass(fWindow);
    return windowClass == 2 || windowClass == 4 || windowClass == 5 || windowClass == 6;
}

void TWindow::Open() { Opening(); }

// A document takes charge of closing its own windows; a window without one closes directly.
void TWindow::Close() {
    if (auto* document = dynamic_cast<WindowDocument*>(fDocument))
        document->CloseWindow(this);
    else
        Closing();
}

// Closes nothing itself. It posts a command whose DoIt calls Close, so the window still exists
// when this returns. A click released outside the box does nothing.
void TWindow::DoGoAway(bool trackedToCompletion) {
    if (!fClosable || !trackedToCompletion)
        return;
    auto* close = new (std::nothrow) TCloseWindowCommand();
    FailNil(close);
    close->InitCloseWindowCommand(kCloseCommand, this);
    if (gApplication)
        gApplication->PostCommand(close);
}

void TWindow::SyncLocationFromWindow(bool invalidate) {
    if (!fWindow)
        return;
    const VRect content = ContentOf(fWindow);
    if (content.top != fLocation.v || content.left != fLocation.h)
        MoveTo(content.left, content.top, invalidate);
}

void TWindow::SyncSizeFromWindow(bool invalidate) {
    if (!fWindow)
        return;
    const VRect content = ContentOf(fWindow);
    if (content.right - content.left != fSize.h || content.bottom - content.top != fSize.v)
        Resize(content.right - content.left, content.bottom - content.top, invalidate);
}

void TWindow::DoGrow(int32_t width, int32_t height) {
    if (!fResizable)
        return;
    // std::clamp requires the upper bound not to be below the lower one, hence the maximum: with
    // limits 200 and 100 the width becomes 200.
    Resize(std::clamp(width, fMinimumSize.h, std::max(fMinimumSize.h, fMaximumSize.h)),
           std::clamp(height, fMinimumSize.v, std::max(fMinimumSize.v, fMaximumSize.v)), true);
}

VPoint TWindow::GetIdealSize() { return fMaximumSize; }

// Switches between the ideal size and the size before it. The result is read back from the window
// and given to TView alone, since the system window has already changed.
void TWindow::DoZoom(int16_t) {
    if (!fWindow)
        return;
    const VPoint ideal = GetIdealSize();
    const bool zoomOut = !ui::IsWindowInStandardState(fWindow, ideal.v, ideal.h);
    FailOSErr(ui::ZoomWindowIdeal(fWindow, zoomOut, ideal.v, ideal.h));
    const VRect content = ContentOf(fWindow);
    TView::MoveTo(content.left, content.top, false);
    TView::Resize(content.right - content.left, content.bottom - content.top, true);
}

bool TWindow::CanCloseByUser() { return true; }

void TWindow::ToolbarHook() {}

void TWindow::Select(bool bringApplicationToFront) {
    TApplication* app = TheApplication();
    if (!app)
        return;
    app->SelectWindow(this);
    if (bringApplicationToFront)
        app->BringToFront();
}

void TWindow::SetTitle(const std::string& title) {
    std::string current;
    GetTitle(current);
    // Setting an unchanged title is skipped. The second test makes sure that a title differing in
    // any byte is set, even if CompareStrings reports the two as equal.
    if (CompareStrings(current, title) != 0 || current != title)
        ui::SetWindowTitle(fWindow, TitleToSystem(title));
}

void TWindow::GetTitle(std::string& title) { title = fWindow ? TitleFromSystem(ui::GetWindowTitle(fWindow)) : ""; }

// Replaces the marked part and leaves the text around it. A start of zero or less means that the
// title has no such part.
void TWindow::SetTitleVariablePart(const std::string& text) {
    if (fTitleVariableStart <= 0)
        return;
    std::string title;
    GetTitle(title);
    const std::string before = title;
    ReplaceMarkedText(title, text, fTitleVariableStart, fTitleFixedLength);
    if (title != before)
        SetTitle(title);
}

void TWindow::FillScreen() {
    fPlacementDone[0] = true;
    const cg::Rect area = ui::GetAvailableWindowPositioningBounds();
    // The top left corner stays where it is: on an area 1440 wide, a window at 40 asks for 1400,
    // which the size limits may still change.
    const int32_t width = static_cast<int32_t>(area.size.width) - fLocation.h;
    const int32_t height = static_cast<int32_t>(area.size.height) - fLocation.v;
    Resize(std::clamp(width, fMinimumSize.h, std::max(fMinimumSize.h, fMaximumSize.h)),
           std::clamp(height, fMinimumSize.v, std::max(fMinimumSize.v, fMaximumSize.v)), true);
}

void TWindow::ConstrainToScreen() {
    fPlacementDone[4] = true;
    FailOSErr(ui::ConstrainWindowToScreen(fWindow));
    // The window manager moved the window, so the view's location has to be read back.
    SyncLocationFromWindow(false);
}

void TWindow::Center(bool horizontally, bool vertically) {
    fPlacementDone[1] = horizontally;
    fPlacementDone[2] = vertically;
    if (!horizontally && !vertically)
        return;
    // The window is placed relative to its parent if it has one; otherwise no parent is passed.
    FailOSErr(ui::RepositionWindow(fWindow, fParentWindow ? fParentWindow->fWindow : nullptr, ui::Placement::kCenter));
    SyncLocationFromWindow(true);
}

void TWindow::Stagger() {
    fPlacementDone[3] = true;
    FailOSErr(ui::RepositionWindow(fWindow, fParentWindow ? fParentWindow->fWindow : nullptr, ui::Placement::kCascade));
    SyncLocationFromWindow(false);
}

// Sets both copies of the state together: IsModalSystemWindow reads fModal, while
// IsAppModalSystemWindow asks the system.
void TWindow::SetModal(bool modal) {
    fModal = modal;
    ui::SetWindowModal(fWindow, modal);
}

void TWindow::SetSizeLimits(VPoint minimum, VPoint maximum) {
    fMinimumSize = minimum;
    fMaximumSize = maximum;
    ui::SetWindowResizeLimits(fWindow, static_cast<int16_t>(minimum.v), static_cast<int16_t>(minimum.h),
                              static_cast<int16_t>(maximum.v), static_cast<int16_t>(maximum.h));
}

// Remembers the view's target handler, or the window itself if that handler is not a view. The
// application's target changes at once only if this window is active and shown, or if forced;
// otherwise ActivateTree applies it later.
void TWindow::SetTargetView(TView* view, bool forced) {
    TEvtHandler* handler = view ? view->GetTargetHandler() : GetTargetHandler();
    fTargetView = dynamic_cast<TView*>(handler);
    if (!fTargetView)
        fTargetView = this;
    TApplication* app = TheApplication();
    if (!app)
        return;
    if (!forced && !(app->GetActiveWindow() == this && IsShown() && fActive))
        return;
    app->SetTarget(fTargetView);
}

void TWindow::SetDocument(TEvtHandler* document) {
    fDocument = document;
    TApplication* app = TheApplication();
    if (auto* windowDocument = dynamic_cast<WindowDocument*>(document)) {
        // The window leaves the application's list before it joins a document, so it is not kept
        // in both.
        if (app)
            app->RemoveWindow(this);
        windowDocument->AddWindow(this);
        std::string title;
        windowDocument->GetTitle(title);
        // An empty document title leaves the marked part of the window's title as it is.
        if (!title.empty())
            SetTitleVariablePart(title);
        SetNextHandler(document);
    } else {
        if (app) {
            // Removed before it is added, so that a repeated call does not enter the window twice.
            app->RemoveWindow(this);
            app->AddWindow(this);
        }
        SetNextHandler(gApplication);
    }
}

int32_t TWindow::GetBehindWindow() { return -1; }

bool TWindow::HidesWhenSuspended() { return fHidesWhenSuspended; }

// Makes Show take its plain path for one call. The saved value is restored on failure as well, or
// later calls would lose their transitions.
void TWindow::ShowWithoutTransitions(bool shown) {
    const bool saved = fUseTransitions;
    fUseTransitions = false;
    try {
        Show(shown, false);
    } catch (...) {
        fUseTransitions = saved;
        throw;
    }
    fUseTransitions = saved;
}

void TWindow::HideForSuspend() {
    if (!IsShown() || !HidesWhenSuspended())
        return;
    // Records that suspension hid the window, so ShowAfterResume brings back just these and leaves
    // windows hidden for other reasons alone.
    fHiddenBySuspension = true;
    ShowWithoutTransitions(false);
}

void TWindow::ShowAfterResume() {
    if (!fHiddenBySuspension)
        return;
    fHiddenBySuspension = false;
    ShowWithoutTransitions(true);
}

// Takes effect at the next Show. The pointer is not owned, and it is cleared when the parent
// closes or is freed.
void TWindow::SetParentWindow(TWindow* parent, int32_t transition) {
    fParentWindow = parent;
    fTransition = transition;
}

// ------------------------------------------------------------ close command

void TCloseWindowCommand::InitCloseWindowCommand(int16_t command, TWindow* window) {
    // The window is passed as the command's view, which is where DoIt finds it.
    InitNoChangesCommand(command, nullptr, window, nullptr);
}

void TCloseWindowCommand::DoIt() {
    // Close may free the window, so nothing may use it afterwards. A view that is not a window is
    // ignored.
    if (auto* window = dynamic_cast<TWindow*>(fView))
        window->Close();
}
