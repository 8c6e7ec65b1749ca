/*
 * Runs the dialogs in which the user picks a card reader, a TAN medium or a security procedure,
 * and the reminder to remove a medium. A reader popup registers with the shared handler when it is
 * loaded and leaves it when freed; while popups are registered, the handler's idle calls poll the
 * reader source and rebuild their lists on a change. A rebuild also sets the surrounding window's
 * hint views and buttons and tells the superview when the hint appears or vanishes, which makes
 * the chip-card dialog grow or shrink. The handler has to exist before a popup is loaded, or that
 * popup is not kept current.
 */
#include "UHBCIReaderViews.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoPreferences.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TSCReaderPopup, TPopup)
MA_DEFINE_CLASS(TSCReaderPopupHandler, TEvtHandler)
MA_DEFINE_CLASS(TGetChipCardDialogView, TDialogView)
MA_DEFINE_CLASS(THBCIEjectAlertWindow, TSavePosWindow)
MA_DEFINE_CLASS(TGetBezeichnungTANMediumView, TDialogView)
MA_DEFINE_CLASS(TVerfahrenPopup, TPopup)

TSCReaderPopupHandler* gSCReaderPopupHandler = nullptr;
// Set in Opening and cleared in Closing of the reminder window; AlertUserShouldEjectMedium reads
// it so that a second request does not open a second window.
bool gEjectAlertOpen = false;

namespace {

// The largest int32_t, passed as the idle interval when there is nothing left to poll.
constexpr int32_t kIdleNever = 2147483647;
constexpr int16_t kReaderHeadings = 3102;
constexpr int16_t kNoReaderHeading = 33;
constexpr uint32_t kReaderOKItem = ui::FourCC("OK  ");

// The source is built on first use and returned by reference, so a replacement assigned through it
// reaches all later callers.
SCReaderSource& CurrentSource()
{
    static SCReaderSource source = KernelSCReaderSource();
    return source;
}

void ShowView(TWindow* window, uint32_t id, bool shown, bool enabled)
{
    if (window == nullptr)
        return;
    if (TView* view = window->FindSubView(id)) {
        view->Show(shown, true);
        view->SetViewEnabled(enabled, true);
    }
}

// Sets the enabled state and, for real controls, the dimming together, so the two do not drift
// apart. A null view is ignored, which lets callers pass the result of FindSubView unchecked.
void EnableControl(TView* view, bool enabled)
{
    if (view == nullptr)
        return;
    view->SetViewEnabled(enabled, true);
    if (auto* control = dynamic_cast<TControl*>(view))
        control->SetDimmed(!enabled, true);
}

} // namespace

// A source without a refresh function brings the kernel's own source back.
void SetSCReaderSourceForTesting(SCReaderSource source)
{
    CurrentSource() = source.refresh ? std::move(source) : KernelSCReaderSource();
}

// Code 35 also picks the headings in UpdateReaderList, so both places have to change together.
SCReaderGroups SCReaderGroupsFor(int16_t mediumCode)
{
    return mediumCode == 35 ? SCReaderGroups{8, 4, 32} : SCReaderGroups{2, 1, 16};
}

// ------------------------------------------------------------ TSCReaderPopup

void TSCReaderPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position)
{
    TPopup::InitFromResource(document, superview, record, length, position);
    // Starting from the reader used last lets the first rebuild preselect it.
    fReaderName = gZentavoPreferences != nullptr ? gZentavoPreferences->fLastCardReaderName : std::string();
    fReaderHint.clear();
    fMediumCode = 0;
    if (gSCReaderPopupHandler != nullptr)
        gSCReaderPopupHandler->AddPopup(this);
}

void TSCReaderPopup::Free()
{
    // Leaving the handler comes before the base class frees the object, so that the next poll
    // finds no dangling pointer in the list.
    if (gSCReaderPopupHandler != nullptr)
        gSCReaderPopupHandler->RemovePopup(this);
    TPopup::Free();
}

void TSCReaderPopup::SetReaderName(std::string_view name)
{
    // An empty name keeps the one taken from the preferences.
    if (!name.empty())
        fReaderName = std::string(name);
}

void TSCReaderPopup::SetReaderHint(std::string_view text)
{
    fReaderHint = std::string(text);
}

void TSCReaderPopup::SetMediumCode(int16_t code)
{
    fMediumCode = code;
}

// Rebuilds the popup from scratch: refresh the source, list the three groups, let the source
// choose a name, fill in the items, then adjust the window around the popup. The source calls form
// a chain that stops at the first failure. The choice works on a copy of the name, so fReaderName
// stays the same over repeated rebuilds.
void TSCReaderPopup::UpdateReaderList()
{
    DeleteAllItems();
    std::string nameToMatch = fReaderName;
    int16_t hintItem = 0;
    int hintMatches = 0;
    const SCReaderGroups groups = SCReaderGroupsFor(fMediumCode);
    SCReaderSource& source = CurrentSource();
    std::vector<std::string> a, b, c;
    int32_t result = (source.refresh());
    if (result == 0)
        result = (source.list(groups.a, a));
    if (result == 0)
        result = (source.list(groups.b, b));
    if (result == 0)
        result = (source.list(groups.c, c));
    if (result == 0)
        result = (source.choose(fMediumCode, nameToMatch));
    // Groups listed before the failure are dropped, so no partial list is shown. The popup then
    // stays without items, since the "no reader" line below needs a result of 0.
    if (result != 0) {
        a.clear();
        b.clear();
        c.clear();
        if (gApplication != nullptr)
            static_cast<TApplication*>(gApplication)->ShowError(result, 0);
    }
    const bool code35 = fMediumCode == 35;
    const size_t listed = a.size() + b.size() + c.size();
    // The line is disabled and the current item is 0, so GetSelectedReader yields an empty name.
    if (result == 0 && listed == 0) {
        AppendItem(res::GetIndString(kReaderHeadings, kNoReaderHeading));
        EnableItem(1, false);
        SetCurrentItem(0, true);
    } else if (listed > 0) {
        int16_t selected = 0;
        // Holds the position, counted from 1, of the item appended last, so it must advance with
        // each heading and separator too. With two readers in a and one in b, the heading is 1,
        // the readers 2 and 3, the separator 4, the second heading 5 and its reader 6.
        int16_t item = 0;
        auto appendSelectable = [&](const std::vector<std::string>& readers, int16_t heading) {
            AppendItem(res::GetIndString(kReaderHeadings, heading));
            EnableItem(++item, false);
            for (const std::string& reader : readers) {
                AppendItem(reader);
                ++item;
                // Matches are counted as well as remembered, because only a single match may
                // confirm the dialog at the end.
                if (!fReaderHint.empty() && reader.find(fReaderHint) != std::string::npos) {
                    hintItem = item;
                    ++hintMatches;
                }
                std::string plain = reader;
                FailOSErr((source.plainName(plain)));
                // The first reader is the fallback. A reader whose plain name matches replaces it,
                // and with several matches the last one stays selected.
                if (selected == 0 || plain == nameToMatch)
                    selected = item;
            }
        };
        if (!a.empty())
            appendSelectable(a, code35 ? 29 : 27);
        if (!b.empty()) {
            if (!a.empty()) {
                AppendSeparator();
                ++item;
            }
            appendSelectable(b, code35 ? 30 : 28);
        }
        if (!c.empty()) {
            if (!a.empty() || !b.empty()) {
                AppendSeparator();
                ++item;
            }
            AppendItem(res::GetIndString(kReaderHeadings, code35 ? 32 : 31));
            EnableItem(++item, false);
            // Readers of group c are visible but disabled. The first becomes current only when a
            // and b are both empty, and the OK button then stays disabled because it depends on
            // those two groups alone.
            for (const std::string& reader : c) {
                AppendItem(reader);
                EnableItem(++item, false);
                if (selected == 0)
                    selected = item;
            }
        }
        SetCurrentItem(selected, true);
    }

    const bool nothingListed = listed == 0;
    SetDimmed(nothingListed, true);
    Invalidate();
    TWindow* window = dynamic_cast<TWindow*>(GetWindow());
    if (window != nullptr) {
        ShowView(window, ui::FourCC("sTXT"), nothingListed, nothingListed);
        ShowView(window, ui::FourCC("sINF"), nothingListed, nothingListed);
        if (TView* url = window->FindSubView(ui::FourCC("sURL"))) {
            // The old state must be read before Show changes it. The event goes out only on a
            // change; sent at every rebuild, it would resize the dialog again and again.
            const bool wasShown = url->IsShown();
            url->Show(nothingListed, true);
            url->SetViewEnabled(nothingListed, true);
            if (wasShown != nothingListed && fSuperView != nullptr)
                fSuperView->DoEvent(this, nothingListed ? kReaderShownEvent : kReaderHiddenEvent);
        }
        EnableControl(window->FindSubView(kReaderOKItem), !a.empty() || !b.empty());
        if (TView* next = window->FindSubView(ui::FourCC("bNXT")))
            next->SetViewEnabled(!nothingListed, true);
    }
    // A hint that fits exactly one reader answers the dialog as if OK had been pressed, by sending
    // the button its own event. This has to remain the last step, because it may close the dialog
    // and free this popup.
    if (hintItem != 0 && hintMatches == 1) {
        SetCurrentItem(hintItem, true);
        if (window != nullptr)
            if (auto* ok = dynamic_cast<TControl*>(window->FindSubView(kReaderOKItem)))
                ok->DoEvent(ok, ok->fEventNumber);
    }
}

// Returns the plain name of the current item, or an empty one when nothing is selected. A new name
// is stored in the preferences, where the next popup picks it up.
void TSCReaderPopup::GetSelectedReader(std::string& name)
{
    name.clear();
    const int16_t current = GetCurrentItem();
    if (current <= 0)
        return;
    GetItemText(current, name);
    FailOSErr((CurrentSource().plainName(name)));
    if (gZentavoPreferences != nullptr && name != gZentavoPreferences->fLastCardReaderName)
        gZentavoPreferences->SetLastCardReaderName(name);
}

// ------------------------------------------------------------ TSCReaderPopupHandler

void TSCReaderPopupHandler::InitSCReaderPopupHandler()
{
    InitEvtHandler(nullptr);
    fPopups = new std::vector<TSCReaderPopup*>();
}

void TSCReaderPopupHandler::AddPopup(TSCReaderPopup* popup)
{
    // Idling starts with the first popup and RemovePopup stops it after the last, so readers are
    // not polled without a list to update.
    if (fPopups->empty())
        SetIdleFrequency(60, 1);
    fPopups->push_back(popup);
}

void TSCReaderPopupHandler::RemovePopup(TSCReaderPopup* popup)
{
    std::erase(*fPopups, popup);
    if (fPopups->empty())
        SetIdleFrequency(kIdleNever, 0);
}

bool TSCReaderPopupHandler::HasPopups()
{
    return fPopups != nullptr && !fPopups->empty();
}

void TSCReaderPopupHandler::UpdateAllPopups()
{
    // A rebuild may close a dialog and free its popup: walk a copy.
    const std::vector<TSCReaderPopup*> popups = *fPopups;
    // A popup freed by an earlier rebuild has left fPopups through its Free, so its old pointer in
    // the copy is compared but not followed.
    for (TSCReaderPopup* popup : popups)
        if (std::find(fPopups->begin(), fPopups->end(), popup) != fPopups->end())
            popup->UpdateReaderList();
}

// Polls only while an output handler exists, as that is what shows the error. An error does not
// prevent the rebuild when the source reports a change as well.
bool TSCReaderPopupHandler::DoIdle()
{
    if (gHBCIOutputHandler != nullptr) {
        bool changed = false;
        std::string errorText;
        const int32_t result = (CurrentSource().poll(changed, errorText));
        if (result != 0) {
            uint8_t text[kHBCICallbackInlineTextSize];
            SetInlineText(text, errorText);
            // One zero byte stands for the empty second text and all three button titles. Like the
            // text buffer it is a local, so the record's pointers hold only for the duration of
            // the alert call.
            const uint8_t empty[1] = {0};
            HBCICallbackRecord alert{};
            alert.kind = kHBCICallbackAlert;
            alert.alert.text = text;
            alert.alert.secondText = empty;
            alert.alert.alertKind = 2;
            alert.alert.defaultButton = 1;
            alert.alert.cancelButton = 0;
            alert.alert.button1 = empty;
            alert.alert.button2 = empty;
            alert.alert.button3 = empty;
            gHBCIOutputHandler->Alert(alert);
        }
        if (changed)
            UpdateAllPopups();
    }
    return TEvtHandler::DoIdle();
}

void TSCReaderPopupHandler::Free()
{
    delete fPopups;
    fPopups = nullptr;
    SetIdleFrequency(kIdleNever, 0);
    TEvtHandler::Free();
}

void MakeSCReaderPopupHandler()
{
    if (gSCReaderPopupHandler != nullptr)
        return;
    // The global is set only after initialisation, so AddPopup cannot meet a handler that has no
    // list yet.
    auto* handler = static_cast<TSCReaderPopupHandler*>(NewObjectOfClass(&TSCReaderPopupHandler::ClassRef()));
    FailNil(handler);
    handler->InitSCReaderPopupHandler();
    gSCReaderPopupHandler = handler;
}

void FreeSCReaderPopupHandler()
{
    if (gSCReaderPopupHandler != nullptr) {
        // The global is cleared first, so a popup freed from here on skips RemovePopup, which
        // would otherwise follow the deleted list.
        TSCReaderPopupHandler* handler = gSCReaderPopupHandler;
        gSCReaderPopupHandler = nullptr;
        handler->Free();
    }
}

// ------------------------------------------------------------ TGetChipCardDialogView

void TGetChipCardDialogView::ResizeForReaderHint(int16_t direction)
{
    TWindow* window = dynamic_cast<TWindow*>(GetWindow());
    TView* block = window != nullptr ? window->FindSubView(ui::FourCC("viw1")) : nullptr;
    if (block == nullptr)
        return;
    // The direction is 1 to grow and -1 to shrink. With a block 80 high, 1 makes the window 80
    // taller and moves both buttons down by 80, and -1 undoes exactly that. The sizes stay right
    // only if the two calls alternate, which UpdateReaderList ensures by reporting changes alone.
    const int32_t step = direction * block->fSize.v;
    window->Resize(window->fSize.h, window->fSize.v + step, true);
    for (const uint32_t id : {ui::FourCC("CNCL"), kReaderOKItem})
        if (TView* button = window->FindSubView(id))
            button->MoveTo(button->fLocation.h, button->fLocation.v + step, true);
}

void TGetChipCardDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    if (eventNumber == kReaderShownEvent)
        ResizeForReaderHint(1);
    else if (eventNumber == kReaderHiddenEvent)
        ResizeForReaderHint(-1);
    TDialogView::DoEvent(source, eventNumber);
}

// ------------------------------------------------------------ the eject reminder

void THBCIEjectAlertWindow::Opening()
{
    TSavePosWindow::Opening();
    gEjectAlertOpen = true;
}

void THBCIEjectAlertWindow::Closing()
{
    gEjectAlertOpen = false;
    TSavePosWindow::Closing();
}

void THBCIEjectAlertWindow::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The box's state is written to the preferences at once, where AlertUserShouldEjectMedium
    // looks before it opens the next reminder.
    if (eventNumber == kCheckBoxEvent)
        if (auto* box = dynamic_cast<TCheckBox*>(source); box != nullptr && gZentavoPreferences != nullptr) {
            gZentavoPreferences->SetBoolean(box->IsChecked(), kPrefNoEjectAlert);
            gZentavoPreferences->WritePreferences();
        }
    TSavePosWindow::DoEvent(source, eventNumber);
}

// Answers 0 on every path, also when the reminder is left out because one is open or the user has
// turned it off.
int32_t THBCIOutputHandler::AlertUserShouldEjectMedium(HBCICallbackRecord&)
{
    if (gEjectAlertOpen)
        return 0;
    if (gZentavoPreferences != nullptr && gZentavoPreferences->GetBoolean(kPrefNoEjectAlert, false))
        return 0;
    try {
        TWindow* window = NewWindowFromViewResource(kEjectAlertView, nullptr);
        // A null window is raised as a failure, so the handler below reports it the same way as an
        // exception from building the window.
        if (window == nullptr)
            Failure(-108, 0);
        window->Open();
    } catch (...) {
        // The kernel does not wait for the reminder; a window that cannot be
        // built is shown as the failure it is and the run goes on.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (gApplication != nullptr)
            static_cast<TApplication*>(gApplication)->ShowError(failure.error, failure.message);
    }
    return 0;
}

// ------------------------------------------------------------ TGetBezeichnungTANMediumView

void TGetBezeichnungTANMediumView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position)
{
    TDialogView::InitFromResource(document, superview, record, length, position);
    // Idle calls are needed because DoIdle watches the text field to enable or disable OK.
    SetIdleFrequency(5, 2);
}

void TGetBezeichnungTANMediumView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    TView* value = FindSubView(ui::FourCC("VALU"));
    TView* ok = FindSubView(kReaderOKItem);
    if (eventNumber == kRadioEvent) {
        const uint32_t id = view->fIdentifier;
        // The three choices exclude each other.
        for (const uint32_t other : {ui::FourCC("tmol"), ui::FourCC("tmed"), ui::FourCC("tmno")})
            if (other != id)
                if (auto* radio = dynamic_cast<TRadio*>(FindSubView(other)))
                    radio->SetState(false, true);
        // "tmol" and "tmno" need no typed text, so OK is available at once and the focus leaves
        // the disabled field.
        if (id == ui::FourCC("tmol")) {
            EnableControl(value, false);
            EnableControl(ok, true);
            BecomeTarget();
        } else if (id == ui::FourCC("tmed")) {
            // OK is not touched here; DoIdle sets it according to whether the field holds text.
            EnableControl(value, true);
            if (value != nullptr) {
                value->BecomeTarget();
                // Selecting the whole text lets typing replace the old entry.
                if (auto* edit = dynamic_cast<TEditText*>(value))
                    edit->SetSelection(0, 32767, true);
            }
        } else if (id == ui::FourCC("tmno")) {
            EnableControl(ok, true);
            EnableControl(value, false);
            BecomeTarget();
        }
    } else if (eventNumber == kPopupEvent && view->fIdentifier == ui::FourCC("BTNM")) {
        // Picking from the popup implies the "tmol" choice, so that button gets its radio event
        // and the branch above runs as if it had been clicked. A disabled button is left alone.
        if (auto* fromList = dynamic_cast<TRadio*>(FindSubView(ui::FourCC("tmol")));
            fromList != nullptr && fromList->IsViewEnabled())
            fromList->DoEvent(fromList, kRadioEvent);
    }
}

bool TGetBezeichnungTANMediumView::DoIdle()
{
    auto* typed = dynamic_cast<TRadio*>(FindSubView(ui::FourCC("tmed")));
    auto* value = dynamic_cast<TStaticText*>(FindSubView(ui::FourCC("VALU")));
    auto* ok = dynamic_cast<TControl*>(FindSubView(kReaderOKItem));
    if (typed != nullptr && typed->IsOn() && value != nullptr && ok != nullptr) {
        std::string text;
        value->GetText(text);
        const bool wanted = !text.empty();
        // Acts only when the enabled or dimmed state disagrees with the text, so an unchanged
        // field does not set the button again at every idle call.
        if (ok->IsViewEnabled() != wanted || ok->IsDimmed() == wanted)
            EnableControl(ok, wanted);
    }
    return TDialogView::DoIdle();
}

// ------------------------------------------------------------ TVerfahrenPopup

void TVerfahrenPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position)
{
    TPopup::InitFromResource(document, superview, record, length, position);
    fVerfahren = VerfahrenListe{};
}

// Item n stands for codes[n - 1], so each code must add an item; one without a name shows its
// number instead. Items are appended without deleting earlier ones, so the popup has to be empty
// beforehand.
void TVerfahrenPopup::SetVerfahren(const VerfahrenListe& liste)
{
    fVerfahren = liste;
    // The upper limit matches the 100 entries of the codes array and keeps the loop inside it.
    fVerfahren.count = std::clamp<int16_t>(liste.count, -1, 100);
    if (fVerfahren.count <= 0) {
        AppendItem(GetTAGsText(2300, 2250));
        return;
    }
    for (int16_t i = 0; i < fVerfahren.count; ++i) {
        int16_t tag = 0;
        std::string name = LookupTMAP(fVerfahren.codes[size_t(i)], 2250, tag) ? GetTAGsText(tag, 2250) : std::string();
        if (name.empty())
            name = std::to_string(fVerfahren.codes[size_t(i)]);
        AppendItem(name);
    }
}

int16_t TVerfahrenPopup::GetSelectedVerfahren()
{
    const int16_t current = GetCurrentItem();
    // Item 3 gives codes[2]. With a count of 0 or less, the placeholder line is item 1 and thus
    // beyond the count, so it yields 0 like no selection.
    if (current < 1 || current > fVerfahren.count)
        return 0;
    return fVerfahren.codes[size_t(current - 1)];
}

// Registers the classes that come from view resources. TSCReaderPopupHandler is not among them, as
// MakeSCReaderPopupHandler creates it directly from its class reference.
void InitBridgeReaderViews()
{
    RegisterClassName(TSCReaderPopup::ClassRef());
    RegisterClassName(TGetChipCardDialogView::ClassRef());
    RegisterClassName(THBCIEjectAlertWindow::ClassRef());
    RegisterClassName(TGetBezeichnungTANMediumView::ClassRef());
    RegisterClassName(TVerfahrenPopup::ClassRef());
}
