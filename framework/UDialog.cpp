/*
 * Runs dialogs: keeps the default and cancel items, answers Return, Enter, Escape, Command-period
 * and window closing by pressing a button, and can hold the caller in a nested event loop until an
 * answer comes. A pressed button sends its event through DoEvent, where a control marked as
 * dismissing leads to Dismiss. Dismiss asks CanDismiss first, then records the answer in the view
 * and in the modal state that PoseModally keeps on its stack. That state outlives the view, so the
 * loop can still read the answer once the dialog is freed. InitUDialog registers the view classes
 * and their type codes so that view records can name them.
 */
#include "UDialog.h"

#include <limits>

#include "UApplication.h"
#include "UButtons.h"
#include "UCGImageView.h"
#include "UCommand.h"
#include "UControl.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TDialogView, TView)

int16_t gEditTextFrameOutset = 1;
int16_t gFocusRingOutset = 4;

namespace {

constexpr int16_t kReturn = 13, kEnter = 3, kEscape = 27, kTab = 9;
// The Clear key delivers character 27 just as Escape does, so DoKeyCommand needs the key code to
// tell them apart.
constexpr int16_t kClearKeyCode = 71;

// Gives null for a null view as well as for a view of another class, so callers can pass a
// FindSubView result unchecked.
TCtlMgr* AsButton(TView* view) { return dynamic_cast<TButton*>(view); }

// Carried through EachSubView's void pointer, since the callback captures nothing. Once found is
// set, the remaining visits return at once, so the first match in depth-first order wins.
struct CancelSearch {
    std::string title;
    TCtlMgr* found = nullptr;
};

// Depth first; a button's own subviews are not searched.
void FindButtonTitled(TView* view, CancelSearch& search) {
    if (search.found)
        return;
    if (TCtlMgr* button = AsButton(view)) {
        std::string title;
        button->GetTitle(title);
        // Disabled or hidden buttons never match, and the title must be exactly equal.
        if (button->IsViewEnabled() && button->IsShown() && title == search.title)
            search.found = button;
        return;
    }
    view->EachSubView([](TView* sub, void* data) { FindButtonTitled(sub, *static_cast<CancelSearch*>(data)); },
                      &search);
}

bool gDialogUnitStarted = false;

} // namespace

// ------------------------------------------------------------ TDialogView

void TDialogView::InitDialogView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                 int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem,
                                 uint32_t cancelItem) {
    // Cleared before the base setup, so that Free on a view whose setup stopped part way finds no
    // stale pointers to release or mark.
    fParameters = nullptr;
    fFieldEditor = nullptr;
    fModalState = nullptr;
    InitView(document, superview, location, size, hDeterminer, vDeterminer);
    CompleteInit(defaultItem, cancelItem);
}

void TDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    fParameters = nullptr;
    fFieldEditor = nullptr;
    fModalState = nullptr;
    TView::InitFromResource(document, superview, record, length, position);
    // The record reader frees the view when this fails.
    if (length - position < 8)
        Failure(-192, 0);
    // Eight bytes follow the TView part: the default item's identifier, then the cancel item's.
    // With position at 40 the record must be at least 48 bytes long; position then moves past them
    // for whatever reads next.
    const uint32_t defaultItem = static_cast<uint32_t>(RecordBE32(record + position));
    const uint32_t cancelItem = static_cast<uint32_t>(RecordBE32(record + position + 4));
    position += 8;
    CompleteInit(defaultItem, cancelItem);
}

// Shared end of both ways to initialize. It needs the base view set up and fParameters and
// fFieldEditor null, because it overwrites both without freeing what they held.
void TDialogView::CompleteInit(uint32_t defaultItem, uint32_t cancelItem) {
    auto* parameters = new (std::nothrow) TAssociation();
    FailNil(parameters);
    parameters->InitAssociation();
    fParameters = parameters;
    fDefaultItem = defaultItem;
    fCancelItem = cancelItem;
    fDismissed = false;
    fDismisser = kNoIdentifier;
    fFieldEditor = NewFieldEditor();
}

void TDialogView::Free() {
    // PoseModally may be running further up the stack. The mark tells it not to touch the view or
    // its window again.
    if (fModalState)
        fModalState->freed = true;
    FreeIfPresent(fParameters);
    fParameters = nullptr;
    if (TDialogTEView* editor = fFieldEditor) {
        fFieldEditor = nullptr;
        // The editor may be sitting inside some other view. It lets go of its field and leaves its
        // superview before being freed, so neither keeps a pointer to it.
        editor->AttachToField(nullptr, false);
        if (editor->fSuperView)
            editor->fSuperView->RemoveSubView(editor);
        editor->Free();
    }
    TView::Free();
}

TView* TDialogView::GetDialogView() { return this; }

// The editor starts without document or superview and with an empty frame; it belongs to the
// dialog, which releases it in Free.
TDialogTEView* TDialogView::NewFieldEditor() {
    auto* editor = new (std::nothrow) TDialogTEView();
    FailNil(editor);
    const int16_t margins[4] = {0, 0, 0, 0};
    editor->InitDialogTEView(nullptr, nullptr, VPoint{}, VPoint{}, kSizeFixed, kSizeVariable, margins,
                             gSystemTextStyle, 0, false, false);
    editor->fValueE = 1;
    return editor;
}

void TDialogView::SetParameter(std::string_view key, std::string_view value) {
    if (fParameters)
        fParameters->SetValue(key, value);
}

// Replaces each key in the text with its value, one entry after another. A value put in for one
// key can therefore still be changed by the key of a later entry.
void TDialogView::SubstituteParameters(std::string& text) {
    if (!fParameters)
        return;
    struct Substitution {
        std::string* text;
    } substitution{&text};
    fParameters->EachEntry(
        [](TEntry* entry, void* data) {
            std::string& text = *static_cast<Substitution*>(data)->text;
            const std::string key = entry->Key();
            const std::string value = entry->Value();
            if (key.empty())
                return;
            // Inserted values are not searched again, so a value holding
            // its own key cannot loop.
            size_t from = 0;
            for (size_t at; (at = text.find(key, from)) != std::string::npos;) {
                text.erase(at, key.size());
                // Keeps the text within 255 bytes after an insertion. If 248 bytes remain once the
                // key is erased, a 7-byte value fits and an 8-byte one is dropped, leaving the key
                // removed with nothing in its place.
                if (text.size() + value.size() < 256) {
                    text.insert(at, value);
                    from = at + value.size();
                } else {
                    from = at;
                }
            }
        },
        &substitution);
}

TCtlMgr* TDialogView::FindCancelButton() {
    CancelSearch search;
    search.title = res::GetString(kCancelTitleString);
    // An empty title would match any untitled button, so it counts as no cancel button.
    if (res::ResError() != 0 || search.title.empty())
        return nullptr;
    EachSubView([](TView* sub, void* data) { FindButtonTitled(sub, *static_cast<CancelSearch*>(data)); }, &search);
    return search.found;
}

// Tries the cancel item, then a button with the cancel title, then the default item, passing over
// disabled ones. True means that a button was pressed, not that the dialog was dismissed; that
// depends on the button's event.
bool TDialogView::AnswerWindowClose() {
    if (!IsViewEnabled())
        return false;
    const auto enabledButton = [this](uint32_t identifier) -> TCtlMgr* {
        TCtlMgr* button = identifier == kNoIdentifier ? nullptr : AsButton(FindSubView(identifier));
        return button && button->IsViewEnabled() ? button : nullptr;
    };
    TCtlMgr* button = enabledButton(fCancelItem);
    if (!button)
        button = FindCancelButton();
    if (!button)
        button = enabledButton(fDefaultItem);
    if (!button)
        return false;
    PressButton(button);
    return true;
}

// An identifier that matches no subview is not refused here; only an item that exists and is
// disabled is.
bool TDialogView::CanDismiss(uint32_t identifier) {
    if (TView* item = identifier == kNoIdentifier ? nullptr : FindSubView(identifier); item && !item->IsViewEnabled())
        return false;
    // Cancelling validates nothing.
    if (identifier == fCancelItem && fCancelItem != kNoIdentifier)
        return true;
    // With the current target inside this dialog, the dialog tries to become the target itself and
    // the result decides. Otherwise the target view remembered by the window is validated, 0
    // meaning accepted.
    if (auto* target = dynamic_cast<TView*>(gTarget); target && target->GetDialogView() == this)
        return BecomeTarget();
    if (auto* holder = dynamic_cast<TargetViewHolder*>(GetWindow()))
        if (TView* remembered = holder->GetTargetView(); remembered && remembered != GetWindow())
            return remembered->ValidateAndReport(true) == 0;
    return true;
}

// The first dismissal wins and later calls do nothing. A refusal leaves through Failure with error
// 0, which PoseModally takes as a sign to keep the dialog up.
void TDialogView::Dismiss(uint32_t identifier) {
    if (fDismissed)
        return;
    if (!CanDismiss(identifier))
        Failure(0, 0);
    fDismissed = true;
    fDismisser = identifier;
    // Copied into the loop's own state because the view's fields are out of reach once the dialog
    // is freed.
    if (fModalState) {
        fModalState->dismissed = true;
        fModalState->dismisser = identifier;
    }
    PostDismissEvent();
}

// The event is posted, not sent, so Dismiss returns before it is handled. Without a system window
// it goes to the application.
void TDialogView::PostDismissEvent() {
    ui::EventRef event = ui::NewEvent(kViewDeferredEventClass, kDismissEventKind);
    if (!event)
        return;
    ui::EventTargetRef target = ui::GetApplicationEventTarget();
    if (auto* window = dynamic_cast<TWindow*>(GetWindow()); window && window->fWindow)
        target = ui::GetWindowEventTarget(window->fWindow);
    event->Set(ui::kEventParamPostTarget, ui::typeEventTargetRef, target);
    ui::PostEventToTarget(event, target);
}

// Returns the identifier that dismissed the dialog, or kNoIdentifier if there is no window or the
// dialog was freed unanswered. On a normal dismissal this method does not close the window itself.
uint32_t TDialogView::PoseModally() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    if (!window)
        return kNoIdentifier;
    if (gApplication)
        gApplication->CommitLastCommand();
    if (!window->IsShown()) {
        window->Open();
        if (window->fWindow)
            window->Select(false);
    }
    ModalState state;
    // Kept so that a nested call on the same dialog can put the outer loop's state back when it
    // ends.
    ModalState* const outer = fModalState;
    fModalState = &state;
    fDismissed = false;
    // From here on the dialog is reached only while the state says it lives.
    const auto forget = [&] {
        if (!state.freed)
            fModalState = outer;
    };
    do {
        // Tells the handlers whether the depth count is still raised, so that each pass lowers it
        // exactly once, whether it ends normally or by an exception.
        bool raised = false;
        try {
            ++gEventLoopDepth;
            raised = true;
            InvalidateMenus();
            // Tested after every event, since handling one may dismiss the dialog or free it.
            while (!state.dismissed && !state.freed) {
                ui::EventRef event;
                ui::EventTargetRef target = nullptr;
                if (ui::ReceiveNextEvent(std::numeric_limits<double>::infinity(), event, &target) != ui::noErr)
                    break;
                if (event)
                    ui::SendEventToEventTarget(event, target ? target : ui::GetApplicationEventTarget());
            }
            raised = false;
            --gEventLoopDepth;
        } catch (const TMAException& failure) {
            if (raised)
                --gEventLoopDepth;
            // continue goes to the outer loop's test. After a refused dismissal state.dismissed is
            // still false and a new pass starts; if the dialog was already dismissed when the
            // failure came, the loop ends with that answer.
            if (failure.error == 0)
                continue; // a refused dismissal or a silent cancel: the dialog stays
            forget();
            if (!state.freed) {
                // Set before closing so that Closing does not call Dismiss, which could refuse and
                // raise a second failure while this one is being handled.
                fDismissed = true;
                window->Close();
            }
            throw;
        } catch (...) {
            if (raised)
                --gEventLoopDepth;
            forget();
            if (!state.freed) {
                fDismissed = true;
                window->Close();
            }
            throw;
        }
        // The dialog went with its window: nothing dismissed it.
        if (state.freed)
            return state.dismissed ? state.dismisser : kNoIdentifier;
    } while (!state.dismissed);
    forget();
    return state.dismisser;
}

void TDialogView::Opening() {
    // Lets a dialog that is opened again be dismissed again.
    fDismissed = false;
    fDismisser = kNoIdentifier;
    TView::Opening();
}

void TDialogView::Closing() {
    // Closing without an answer counts as a dismissal by kNoIdentifier. It still passes
    // CanDismiss, so a refusal leaves by Failure before TView::Closing runs.
    if (!fDismissed)
        Dismiss(kNoIdentifier);
    TView::Closing();
}

// Any event from a dismissing control ends the dialog and goes no further. The two target events
// are excepted, or merely moving the focus to or from such a control would dismiss it.
void TDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (auto* control = dynamic_cast<TControl*>(source);
        control && control->fDismisses && eventNumber != kEventBecameTarget && eventNumber != kEventStoppedTarget) {
        Dismiss(control->fIdentifier);
        return;
    }
    TView::DoEvent(source, eventNumber);
}

void TDialogView::PressButton(TCtlMgr* button) {
    // The key is answered as a click would be: the button flashes, then
    // sends its event.
    if (auto* push = dynamic_cast<TButton*>(button))
        push->Flash();
    button->DoEvent(button, button->fEventNumber);
}

TCommand* TDialogView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (IsViewEnabled()) {
        if (character == kReturn || character == kEnter) {
            if (fDefaultItem != kNoIdentifier) {
                TView* item = FindSubView(fDefaultItem);
                if (TCtlMgr* button = AsButton(item)) {
                    // A disabled default button takes the key and does nothing.
                    if (!button->IsViewEnabled())
                        return nullptr;
                    PressButton(button);
                    return gNoChangesCommand;
                }
                // A default item that is no button cannot be pressed, so an event with the item as
                // its source stands in for the press.
                DoEvent(item, kEventDefaultItemNoButton);
                return gNoChangesCommand;
            }
            // With no default item, Enter acts as Tab, while Return goes on to the base class
            // unchanged.
            if (character == kEnter)
                return TView::DoKeyCommand(kTab, keyCode, event);
        } else if (character == kEscape && keyCode != kClearKeyCode) {
            // The dialog's own cancel item first; a dialog that names none
            // has its cancel button found by title.
            if (fCancelItem != kNoIdentifier) {
                TView* item = FindSubView(fCancelItem);
                if (TCtlMgr* button = AsButton(item)) {
                    // A disabled cancel button still takes the key, so no other button is looked
                    // up by title in its place.
                    if (button->IsViewEnabled())
                        PressButton(button);
                    return gNoChangesCommand;
                }
                // A cancel item that is another kind of control sends its own event through the
                // dialog, so its dismiss flag applies. If it is disabled, the search by title
                // follows.
                if (auto* control = dynamic_cast<TControl*>(item); control && control->IsViewEnabled()) {
                    DoEvent(control, control->fEventNumber);
                    return gNoChangesCommand;
                }
            }
            if (TCtlMgr* cancel = FindCancelButton()) {
                PressButton(cancel);
                return gNoChangesCommand;
            }
        }
    }
    return TView::DoKeyCommand(character, keyCode, event);
}

// Command-period finds its button by title alone, without consulting fCancelItem. With no match
// the key goes to the base class.
TCommand* TDialogView::DoCommandKey(int16_t character, EventInfo& event) {
    if (IsViewEnabled() && character == '.')
        if (TCtlMgr* cancel = FindCancelButton()) {
            PressButton(cancel);
            return gNoChangesCommand;
        }
    return TView::DoCommandKey(character, event);
}

// ------------------------------------------------------------ unit start

void InitUDialog() {
    // Later calls do nothing; the flag is set before the registration, so a call made during it
    // returns too.
    if (gDialogUnitStarted)
        return;
    gDialogUnitStarted = true;
    RegisterDialogClasses();
    // The theme does not tell these outsets: the usual ones.
    gEditTextFrameOutset = 1;
    gFocusRingOutset = 4;
}

// Registers in two steps: classes under their names, then four-character type codes that lead to
// those names. A type code needs its class in the first table, or registered elsewhere, to be of
// use.
void RegisterDialogClasses() {
    const TClassRef* classes[] = {
        &TDialogView::ClassRef(),
        &TControl::ClassRef(),
        &TButton::ClassRef(),
        &TBevelButton::ClassRef(),
        &TCheckBox::ClassRef(),
        &TSmallCheckBox::ClassRef(),
        &TRadio::ClassRef(),
        &TCluster::ClassRef(),
        &TSecondaryCluster::ClassRef(),
        &TNoDrawCluster::ClassRef(),
        &TTextLineCluster::ClassRef(),
        &TIcon::ClassRef(),
        &TPicture::ClassRef(),
        &TPopup::ClassRef(),
        &TStaticText::ClassRef(),
        &TWhiteBackgroundStaticText::ClassRef(),
        &TEditText::ClassRef(),
        &TNumberText::ClassRef(),
        &TSeparator::ClassRef(),
        &TEntry::ClassRef(),
        &TDialogTEView::ClassRef(),
        &TCGImageView::ClassRef(),
        &TColorView::ClassRef(),
    };
    for (const TClassRef* ref : classes)
        RegisterClassName(*ref);
    struct ViewType {
        const char* className;
        // Four characters and the closing zero.
        const char type[5];
    };
    const ViewType viewTypes[] = {
        {"TDialogView", "dlog"}, {"TControl", "cntl"},   {"TButton", "butn"},    {"TCheckBox", "chkb"},
        {"TRadio", "radb"},      {"TCluster", "clus"},     {"TPopup", "popp"},
        {"TIcon", "icon"},       {"TPicture", "pict"},     {"TStaticText", "stat"}, {"TEditText", "edit"},
        {"TNumberText", "nmbr"}, {"TCGImageView", "imag"}, {"TColorView", "colr"},
    };
    for (const ViewType& entry : viewTypes)
        RegisterViewType(entry.className, ui::FourCC(entry.type));
}
