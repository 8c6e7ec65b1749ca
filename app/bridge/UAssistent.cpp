/*
 * Runs a step-by-step dialog that shows one page at a time in a shared window. A button event goes
 * from the dialog view to the handler, which asks the current page whether it may be left, lets it
 * work and swaps in the page it makes next. Page numbers, titles and button labels come from
 * hidden texts in the page resources. A failing step leads to a failure page wired back to the
 * page that failed. InitAssistentHandler must come before Open, and Close also frees the handler.
 */
#include "UAssistent.h"

#include <charconv>
#include <exception>

#include "UApplication.h"
#include "UAssociation.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIKernel.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TAssistentPanel, TView)
MA_DEFINE_CLASS(TPanelDialogView, TPasswordDialogView)
MA_DEFINE_CLASS(TAssistentHandler, TMAObject)

namespace {

constexpr int32_t kWizardMissingPart = -108;
constexpr int32_t kWizardNoNumberError = -50;
constexpr uint32_t kWizardDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kWizardContainerItem = ui::FourCC("inst");
constexpr uint32_t kWizardWindowTitleItem = ui::FourCC("titl");
constexpr uint32_t kWizardPanelTitleText = ui::FourCC("TITL");
constexpr uint32_t kWizardNextText = ui::FourCC("vNXT");
constexpr uint32_t kWizardBackText = ui::FourCC("vPRV");
constexpr size_t kWizardMaxValueLength = 255;

// Cuts at 255 bytes. Storing and looking up both go through this cut, so a longer key still finds
// its own entry.
std::string_view WizardLimited(std::string_view text) { return text.substr(0, kWizardMaxValueLength); }

// A page number written in a wiring text; -1 when it is empty or no number.
int16_t WizardPanelNumber(const std::string& text)
{
    int32_t value = -1;
    const char* begin = text.data();
    while (begin != text.data() + text.size() && *begin == ' ')
        ++begin;
    // Parsing stops at the first character that is no digit, and the rest is ignored: " 120" and
    // "120x" both give 120, while "abc" and "40000" (outside int16_t) give -1.
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end == begin || value < INT16_MIN || value > INT16_MAX)
        return -1;
    return static_cast<int16_t>(value);
}

std::string WizardButtonTitle(TView* button)
{
    std::string title;
    // A missing view or one that is no control leaves the title empty, and SetPanel later hides a
    // button whose label is empty.
    if (auto* control = dynamic_cast<TCtlMgr*>(button))
        control->GetTitle(title);
    return std::string(WizardLimited(title));
}

// Page `panelID` read through `creator`'s chain, numbered and given the
// handler; -108 when the resource is missing or holds no page.
TAssistentPanel* WizardReadPanel(TEvtHandler& creator, int16_t panelID, TAssistentHandler* handler)
{
    // The resource is only probed here, so that a missing page raises -108 before any view is
    // built.
    mm::Handle resource = res::GetResource(res::MakeResType("view"), panelID);
    if (resource == nullptr)
        Failure(kWizardMissingPart, 0);
    res::ReleaseResource(resource);
    TView* view = creator.CreateViewsFromResource(nullptr, nullptr, panelID, VPoint{});
    auto* panel = dynamic_cast<TAssistentPanel*>(view);
    // A resource may hold a view that is not a page; that view belongs to nobody yet and has to be
    // freed before raising.
    if (panel == nullptr) {
        if (view != nullptr)
            view->Free();
        Failure(kWizardMissingPart, 0);
    }
    panel->fPanelID = panelID;
    panel->fHandler = handler;
    return panel;
}

// The direction's wiring text: "bNXT" reads "vNXT", "bPRV" "vPRV", ...
uint32_t WizardWiringTextOf(uint32_t direction) { return (direction & 0x00FFFFFFu) | (uint32_t{'v'} << 24); }

} // namespace

// ---- the page

void TAssistentPanel::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position)
{
    // WizardReadPanel fills in the number and the handler only after the views are built, so code
    // running during this call still sees -1 and no handler.
    fPanelID = -1;
    fHandler = nullptr;
    fNextPanelOverride = -1;
    TView::InitFromResource(document, superview, record, length, position);
}

// The result tells a missing field from an empty one, and callers depend on that: SetPanel uses
// the window's own label for a missing text but hides the button for an empty one.
bool TAssistentPanel::WiringText(uint32_t identifier, std::string& text)
{
    text.clear();
    auto* field = dynamic_cast<TStaticText*>(FindSubView(identifier));
    if (field == nullptr)
        return false;
    field->GetText(text);
    return true;
}

// The override counts for Next only and wins over the wiring text. A wiring text that is present
// but no number gives -1 at once; the handler's general failure page is used only when the page's
// own "vFAL" text is missing or empty.
int16_t TAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext && fNextPanelOverride != -1)
        return fNextPanelOverride;
    std::string text;
    if (WiringText(WizardWiringTextOf(direction), text) && !text.empty())
        return WizardPanelNumber(text);
    if (direction == kAssistentFailure && fHandler != nullptr)
        return fHandler->fFailurePanel;
    return -1;
}

int16_t TAssistentPanel::RedirectPanelID(uint32_t) { return -1; }

bool TAssistentPanel::CanLeave(uint32_t direction)
{
    // Leaving a page passes the same check as dismissing the dialog, with the direction standing
    // in for the dismissing button. Without a dialog view nothing objects.
    if (auto* dialog = dynamic_cast<TDialogView*>(GetDialogView()))
        return dialog->CanDismiss(direction);
    return true;
}

int32_t TAssistentPanel::DoPanelAction(bool) { return 0; }
TAssistentPanel* TAssistentPanel::NextPanel() { return NewNextPanel(); }
TAssistentPanel* TAssistentPanel::NewNextPanel() { return NewPanelFor(kAssistentNext); }
TAssistentPanel* TAssistentPanel::NewPreviousPanel() { return NewPanelFor(kAssistentBack); }
TAssistentPanel* TAssistentPanel::PreviousPanel() { return NewPreviousPanel(); }

// Page `panelID` with its redirections (asked with `redirectDirection`)
// followed until one lets itself stand.
TAssistentPanel* TAssistentPanel::MakePanel(int16_t panelID, uint32_t redirectDirection)
{
    TAssistentPanel* made = nullptr;
    try {
        for (int16_t n = panelID; n != -1;) {
            if (made != nullptr) {
                made->Free();
                // Cleared at once because reading the next page may raise, and the handler below
                // would otherwise free the same page twice.
                made = nullptr;
            }
            made = WizardReadPanel(*this, n, fHandler);
            n = made->RedirectPanelID(redirectDirection);
        }
    } catch (...) {
        if (made != nullptr)
            made->Free();
        throw;
    }
    return made;
}

TAssistentPanel* TAssistentPanel::NewPanelFor(uint32_t direction)
{
    const int16_t target = GetTargetPanelID(direction);
    // Null is a regular answer here, not an error: GoNext and Cancel take it as the end of the
    // dialog and close the window.
    if (target == -1)
        return nullptr;
    return MakePanel(target, direction);
}

namespace {

// The kernel's own codes without a line of their own share one of the
// program's error texts; they and the codes the program has no text for
// (a refused connection among them) take the kernel's text of the code,
// so that the page says what went wrong.
constexpr int32_t kFirstKernelOwnCode = -32766;
// Both ends belong to the range. The first code also serves as the sample whose text FailureText
// compares with to recognise the shared line.
constexpr int32_t kLastKernelOwnCode = -32500;
constexpr int32_t kUnexpectedError = 11;

// The kernel's code behind an error the program got from the kernel: the
// way back from the program's codes does not know every code the kernel's
// codes are mapped to (a refused connection's among them: it comes back as
// one of the codes that only remember an unknown number), so those are
// looked for among the kernel's own numbers.
constexpr int32_t kManyKernelCodes = -50;
constexpr int32_t kUnknownCodesFirst = -131072;
constexpr int32_t kUnknownCodesLast = -65537;
constexpr int32_t kLastKernelNumber = 8000;

// The direct way back is trusted only if mapping its result forward gives the same error again.
// Otherwise the numbers 1 to 7999 are tried in order and the lowest match wins; with no match the
// direct result is returned as it is.
int32_t KernelCodeOf(int32_t error)
{
    const int32_t back = HostErrorToHBCIError(error);
    const bool unknown = back >= kUnknownCodesFirst && back <= kUnknownCodesLast;
    if (!unknown && HBCIKernelMapError(back) == error)
        return back;
    for (int32_t code = 1; code < kLastKernelNumber; ++code)
        if (HBCIKernelMapError(code) == error)
            return code;
    return back;
}

// Picks the most telling text: the program's own line if it is specific, then the kernel's text,
// then the shared line if there was one, and last the unexpected error's text.
void FailureText(int32_t error, std::string& text, bool withNumber)
{
    const bool own = GetErrorText(error, 128, text, withNumber) && !text.empty();
    // -50 stands for many of the kernel's codes: none of their texts is
    // its own.
    if (error == kManyKernelCodes)
        return;
    std::string plain, shared;
    // Both texts are fetched without numbers, since two codes sharing one line would otherwise
    // differ by the number alone.
    const bool sharedLine = own && error >= kFirstKernelOwnCode && error <= kLastKernelOwnCode &&
                            GetErrorText(error, 128, plain, false) &&
                            GetErrorText(kFirstKernelOwnCode, 128, shared, false) && plain == shared;
    if (own && !sharedLine)
        return;
    unsigned char kernelText[256] = {};
    GetKernelErrorText(KernelCodeOf(error), kernelText);
    // The kernel's text carries its length in the first byte, so the characters start at index 1,
    // and 256 bytes hold the longest possible text of 255.
    const std::string found(reinterpret_cast<const char*>(kernelText + 1), kernelText[0]);
    if (!found.empty() && found != "???") {
        text = withNumber ? found + " (" + std::to_string(error) + ")" : found;
    } else if (!own) {
        // No text anywhere: the unexpected error's, with the number to
        // tell it by, as the program's alerts say it.
        GetErrorText(kUnexpectedError, 128, text, false);
        if (withNumber)
            text += " (" + std::to_string(error) + ")";
    }
}

} // namespace

// Builds the failure page while the failing page still exists, since its number and wiring are
// needed here. Showing it is left to SetPanel. The error texts go to the dialog view as
// parameters, so they are in place before the page is added to the window.
TAssistentPanel* TAssistentPanel::NewFailurePanel(int32_t error)
{
    TAssistentPanel* failure = MakePanel(GetTargetPanelID(kAssistentFailure), kAssistentFailureRedirect);
    if (failure == nullptr)
        Failure(kWizardMissingPart, 0);

    // Return wiring: Next retries this page; Back, where the page offers
    // one, goes on to where this page would have led. Numbers the page
    // resource gives stay.
    std::string next, back, ownNext;
    const bool hasNext = failure->WiringText(kWizardNextText, next);
    const bool hasBack = failure->WiringText(kWizardBackText, back);
    // If page 120 leads to 130 and fails, an empty "vNXT" on the failure page becomes "120" and an
    // empty "vPRV" becomes "130". Next then tries again and Back skips ahead.
    if (hasNext && next.empty())
        if (auto* text = dynamic_cast<TStaticText*>(failure->FindSubView(kWizardNextText)))
            text->SetText(std::to_string(fPanelID), false);
    if (hasNext && hasBack && back.empty()) {
        WiringText(kWizardNextText, ownNext);
        if (auto* text = dynamic_cast<TStaticText*>(failure->FindSubView(kWizardBackText)))
            text->SetText(ownNext, false);
    }

    // The parameters live in the dialog view and outlast the page, so each failure must replace or
    // delete what the one before it set.
    if (TAssistentHandler* handler = GetHandler(); handler != nullptr && handler->fDialogView != nullptr) {
        TDialogView* dialog = handler->fDialogView;
        std::string errorText, recoveryText;
        FailureText(error, errorText, error != kWizardNoNumberError);
        GetErrorText(error, 129, recoveryText, false);
        dialog->SetParameter("^0", errorText);
        dialog->SetParameter("^1", recoveryText);
        // -50 says nothing a number would add: its placeholder goes with
        // its parentheses. A code of an earlier failure must not remain.
        if (error == kWizardNoNumberError) {
            if (dialog->fParameters != nullptr)
                dialog->fParameters->DeleteKey("^2");
            dialog->SetParameter("(^2) ", "");
        } else {
            if (dialog->fParameters != nullptr)
                dialog->fParameters->DeleteKey("(^2) ");
            dialog->SetParameter("^2", std::to_string(error));
        }
    }
    return failure;
}

void TAssistentPanel::WillCancel() {}
void TAssistentPanel::WillLeave() {}
void TAssistentPanel::DidShow() {}
TAssistentHandler* TAssistentPanel::GetHandler() { return fHandler; }

void TAssistentPanel::ShowPanelAlert(int16_t item)
{
    TView* window = GetWindow();
    auto* frameworkWindow = dynamic_cast<TWindow*>(window);
    // The alert and the list its text is taken from share one resource number; item picks the
    // entry in that list.
    ShowAlert(kAssistentPanelAlert, frameworkWindow != nullptr ? frameworkWindow->fWindow : nullptr, nullptr,
              res::GetIndString(kAssistentPanelAlert, item), "", "", "");
}

// ---- the wizard's dialog view

void TPanelDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position)
{
    fHandler = nullptr;
    TPasswordDialogView::InitFromResource(document, superview, record, length, position);
}

void TPanelDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The base class goes first because the handler may close the dialog and free itself during
    // HandleEvent. Nothing may use the handler after that call.
    TPasswordDialogView::DoEvent(source, eventNumber);
    if (fHandler != nullptr)
        fHandler->HandleEvent(source, eventNumber);
}

// ---- the controller

void TAssistentHandler::Free()
{
    if (fValues != nullptr) {
        fValues->Free();
        fValues = nullptr;
    }
    TMAObject::Free();
}

// Has to run before any value is stored or read, because the value methods use fValues without
// checking it. Raises if the store can't be allocated.
void TAssistentHandler::InitAssistentHandler(int16_t windowViewID, int16_t firstPanel, int16_t failurePanel)
{
    fWindowViewID = windowViewID;
    fFirstPanel = firstPanel;
    fFailurePanel = failurePanel;
    fValues = new (std::nothrow) TAssociation();
    FailNil(fValues);
    fValues->InitAssociation();
}

TWindow* TAssistentHandler::NewAssistentWindow()
{
    mm::Handle resource = res::GetResource(res::MakeResType("view"), fWindowViewID);
    if (resource == nullptr)
        Failure(kWizardMissingPart, 0);
    res::ReleaseResource(resource);
    return NewWindowFromViewResource(fWindowViewID, nullptr);
}

TWindow* TAssistentHandler::Window()
{
    // Null before Open has found the dialog view and again once Close has dropped it, so callers
    // have to check the result.
    return fDialogView != nullptr ? dynamic_cast<TWindow*>(fDialogView->GetWindow()) : nullptr;
}

// Builds the window, finds its fixed parts and shows the first page before the window opens. When
// it raises, the window is already freed and the handler is still the caller's; Close then only
// frees the handler.
void TAssistentHandler::Open()
{
    TWindow* window = NewAssistentWindow();
    if (window == nullptr)
        Failure(kWizardMissingPart, 0);
    try {
        // The titles are read before the first SetPanel, which overwrites them on the buttons.
        // They are the labels of every page that has no label text of its own.
        fNextTitle = WizardButtonTitle(window->FindSubView(kAssistentNext));
        fBackTitle = WizardButtonTitle(window->FindSubView(kAssistentBack));
        fCancelTitle = WizardButtonTitle(window->FindSubView(kAssistentCancel));
        fDialogView = dynamic_cast<TPanelDialogView*>(window->FindSubView(kWizardDialogItem));
        if (fDialogView == nullptr)
            Failure(kWizardMissingPart, 0);
        fDialogView->fHandler = this;
        fContainer = window->FindSubView(kWizardContainerItem);
        if (fContainer == nullptr)
            Failure(kWizardMissingPart, 0);

        SetPanel(WizardReadPanel(*window, fFirstPanel, this));
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A silent failure means the first page's failure page stands: the
        // wizard is open.
        if (failure.error != 0 || fCurrentPanel == nullptr) {
            // The pointers lead into the window that is about to be freed, so they are cleared
            // first.
            fDialogView = nullptr;
            fContainer = nullptr;
            fCurrentPanel = nullptr;
            window->Free();
            throw;
        }
    }
    window->Open();
}

// Ends the run and frees the handler as its last act, so a method that calls it has to return
// without touching a member. With deferred set, the window outlives the event being handled, which
// matters when the click came from one of its own buttons.
void TAssistentHandler::Close(bool deferred)
{
    if (fDialogView != nullptr) {
        if (auto* window = Window()) {
            fDialogView->fDismissed = true;
            fDialogView->fDismisser = kAssistentCancel;
            // A window closed later may still deliver events; without this the dialog view would
            // pass them to a freed handler.
            fDialogView->fHandler = nullptr;
            if (deferred) {
                auto* command = new (std::nothrow) TCloseWindowCommand();
                if (command != nullptr) {
                    command->InitCloseWindowCommand(kAssistentCloseCommand, window);
                    gApplication->PostCommand(command);
                } else {
                    // If the command can't be allocated, the window is closed at once rather than
                    // left open without a handler.
                    window->Close();
                }
            } else {
                window->Close();
            }
        }
    }
    fDialogView = nullptr;
    fContainer = nullptr;
    fCurrentPanel = nullptr;
    Free();
}

void TAssistentHandler::HandleEvent(TMAObject* source, int16_t eventNumber)
{
    if (eventNumber != kButtonEvent)
        return;
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    // Each of these calls may end in Close and free the handler, so nothing follows them.
    if (view->fIdentifier == kAssistentCancel)
        Cancel();
    else if (view->fIdentifier == kAssistentNext)
        GoNext();
    else if (view->fIdentifier == kAssistentBack)
        GoBack();
}

bool TAssistentHandler::CanLeavePanel(uint32_t direction)
{
    if (fCurrentPanel == nullptr)
        return true;
    auto* holder = dynamic_cast<TargetViewHolder*>(Window());
    // The field being edited is the one to return to when the page refuses.
    TView* remembered = holder != nullptr ? holder->GetTargetView() : nullptr;
    const bool leave = fCurrentPanel->CanLeave(direction);
    // Only a refusal that moved the target is undone: the earlier field takes it back and is
    // scrolled into view. If the target did not move, it is left alone.
    if (!leave && holder != nullptr && remembered != nullptr && holder->GetTargetView() != remembered) {
        remembered->TakeTarget();
        remembered->RevealSelf(true);
    }
    return leave;
}

// The order is fixed: permission, WillLeave, the page's work, then making the next page. A code
// from the work or from making that page ends on the failure page; a missing page resource, for
// instance, arrives here as -108.
void TAssistentHandler::GoNext()
{
    if (fCurrentPanel == nullptr || !CanLeavePanel(kAssistentNext))
        return;
    fCurrentPanel->WillLeave();
    int32_t code = fCurrentPanel->DoPanelAction(true);
    if (TWindow* window = Window())
        window->Select(false);
    if (code == 0) {
        TAssistentPanel* next = nullptr;
        try {
            next = fCurrentPanel->NextPanel();
        } catch (...) {
            code = CaughtFailure(std::current_exception()).error;
        }
        if (code == 0) {
            // No next page means the last step has succeeded, so the dialog closes. The close is
            // deferred because this runs inside the button's event.
            if (next != nullptr)
                SetPanel(next);
            else
                Close(true);
            return;
        }
    }
    ShowFailure(code);
}

void TAssistentHandler::ShowFailure(int32_t error)
{
    // The code is stored before the failure page is made, so that its redirection and DidShow can
    // read it. It is deleted on both ways out, or later pages would find an old error.
    SetNumValue(kAssistentErrorKey, error);
    try {
        ShowFailurePanelOf(fCurrentPanel, error);
    } catch (...) {
        DeleteValue(kAssistentErrorKey);
        throw;
    }
    DeleteValue(kAssistentErrorKey);
}

void TAssistentHandler::ShowFailurePanelOf(TAssistentPanel* failing, int32_t error)
{
    // The failure page is made completely before SetPanel frees the failing one.
    if (failing != nullptr)
        SetPanel(failing->NewFailurePanel(error));
}

void TAssistentHandler::GoBack()
{
    if (fCurrentPanel == nullptr || !CanLeavePanel(kAssistentBack))
        return;
    fCurrentPanel->WillLeave();
    const int32_t code = fCurrentPanel->DoPanelAction(false);
    if (TWindow* window = Window())
        window->Select(false);
    if (code == 0)
        SetPanel(fCurrentPanel->PreviousPanel());
    else
        ShowFailurePanelOf(fCurrentPanel, code);
}

void TAssistentHandler::Cancel()
{
    if (fCurrentPanel == nullptr) {
        // With no page there is nothing to ask and nothing to replace, so the window can close
        // directly.
        Close(true);
        return;
    }
    if (!CanLeavePanel(kAssistentCancel))
        return;
    fCurrentPanel->WillCancel();
    // A page may name another page in its "vCNC" text, which is then shown instead of closing the
    // window.
    if (TAssistentPanel* replacement = fCurrentPanel->NewPanelFor(kAssistentCancel))
        SetPanel(replacement);
    else
        Close(true);
}

void TAssistentHandler::RemovePanel(TAssistentPanel* panel)
{
    if (panel == nullptr)
        return;
    panel->Closing();
    // A page that failed before it was added has another superview or none, and must not be
    // removed from the container.
    if (fContainer != nullptr && panel->fSuperView == fContainer)
        fContainer->RemoveSubView(panel);
    panel->Free();
    if (fContainer != nullptr)
        fContainer->Invalidate();
    // Cleared so that neither SetPanel nor a button event reaches the freed page.
    if (panel == fCurrentPanel)
        fCurrentPanel = nullptr;
}

// Takes ownership of the page and frees the one before it. Null just empties the container. If the
// new page can't be shown, its failure page takes its place and a silent failure with code 0 is
// raised, so a caller can tell that the requested page does not stand.
void TAssistentHandler::SetPanel(TAssistentPanel* panel)
{
    // Without this check the page would be freed by RemovePanel and then shown.
    if (panel == fCurrentPanel)
        return;
    if (fCurrentPanel != nullptr)
        RemovePanel(fCurrentPanel);
    if (panel != nullptr) {
        fCurrentPanel = panel;
        panel->fHandler = this;
        // Title and buttons first: the page, once shown, may change
        // them (a page that wants Next inactive until it is ready).
        std::string title;
        if (panel->WiringText(kWizardPanelTitleText, title) && fDialogView != nullptr)
            if (auto* titleText = dynamic_cast<TStaticText*>(fDialogView->FindSubView(kWizardWindowTitleItem)))
                titleText->SetText(title, true);

        struct Button {
            uint32_t id, label;
            const std::string& title;
        };
        const Button buttons[] = {{kAssistentNext, ui::FourCC("vBNX"), fNextTitle},
                                  {kAssistentBack, ui::FourCC("vBPR"), fBackTitle},
                                  {kAssistentCancel, ui::FourCC("vBCN"), fCancelTitle}};
        for (const Button& button : buttons) {
            auto* control = dynamic_cast<TCtlMgr*>(fDialogView ? fDialogView->FindSubView(button.id) : nullptr);
            if (control == nullptr)
                continue;
            std::string label;
            // Three cases: no label text keeps the window's title, a filled one replaces it, and
            // an empty one disables and hides the button.
            if (!panel->WiringText(button.label, label))
                label = button.title;
            control->SetTitle(label, true);
            control->SetViewEnabled(!label.empty(), true);
            control->Show(!label.empty(), true);
        }
        try {
            if (fContainer == nullptr)
                Failure(kWizardMissingPart, 0);
            fContainer->AddSubView(panel);
            panel->DidShow();
        } catch (...) {
            const int32_t error = CaughtFailure(std::current_exception()).error;
            // The failing page makes its own replacement, so it may be removed only afterwards.
            // The nested SetPanel then shows the replacement like any other page.
            TAssistentPanel* failure = panel->NewFailurePanel(error);
            RemovePanel(panel);
            SetPanel(failure);
            Failure(0, 0);
        }
        // The candidate may lie outside the page; the target is then left where it is.
        if (TView* first = panel->NextTargetCandidate(false); first != nullptr && first->IsDescendantOf(panel))
            first->TakeTarget();
    }
    if (fDialogView != nullptr) {
        fDialogView->Invalidate();
        fDialogView->Activate(true);
    }
}

void TAssistentHandler::SetValue(std::string_view key, std::string_view value)
{
    fValues->SetValue(WizardLimited(key), WizardLimited(value));
}

bool TAssistentHandler::GetValue(std::string_view key, std::string& value)
{
    return fValues->GetValue(WizardLimited(key), value);
}

bool TAssistentHandler::HasValue(std::string_view key, std::string_view value)
{
    std::string stored;
    // The given value is cut like the stored one, so a text of 300 bytes still matches after it
    // was stored with SetValue.
    return GetValue(key, stored) && stored == WizardLimited(value);
}

void TAssistentHandler::SetNumValue(std::string_view key, int32_t value) { SetValue(key, std::to_string(value)); }

bool TAssistentHandler::GetNumValue(std::string_view key, int32_t& value)
{
    std::string stored;
    if (!GetValue(key, stored))
        return false;
    // A stored text that is no number yields 0 and still returns true. False means only that the
    // key is missing, and value is then left untouched.
    value = 0;
    std::from_chars(stored.data(), stored.data() + stored.size(), value);
    return true;
}

void TAssistentHandler::SetBoolValue(std::string_view key, bool flag) { SetNumValue(key, flag ? 1 : 0); }

bool TAssistentHandler::GetBoolValue(std::string_view key, bool& flag)
{
    int32_t value = 0;
    if (!GetNumValue(key, value))
        return false;
    // Any number other than 0 counts as true. For a missing key the flag keeps what the caller put
    // in.
    flag = value != 0;
    return true;
}

void TAssistentHandler::DeleteValue(std::string_view key) { fValues->DeleteKey(WizardLimited(key)); }

void InitUAssistent()
{
    // Has to run before Open reads its first window, because view resources find these classes
    // through the registration.
    RegisterClassName(TPanelDialogView::ClassRef());
    RegisterClassName(TAssistentPanel::ClassRef());
}
