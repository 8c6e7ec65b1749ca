/*
 * Collects the messages of a bank run as lines, shows them through a filter and saves the visible
 * ones. The handler opens the window when the first line arrives, or writes into a view lent to
 * it, and passes lines on to the view. The view owns the items and keeps a second list for the
 * rows on screen, so row n is element n - 1 of that list. Dialog events change the filter or start
 * a save through a short-lived document. At the end of a run the view can leave its window and go
 * to the registered receiver.
 */
#include "UProtokollHandler.h"

#include <ctime>

#include "UButtons.h"
#include "UFailure.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(THBCIProtokollItem, TMultilineTextItem)
MA_DEFINE_CLASS(THBCIProtokollView, TKeyTextGridView)
MA_DEFINE_CLASS(THBCIProtokollHandler, TMAObject)
MA_DEFINE_CLASS(THBCIProtokollDocument, TDocument)
MA_DEFINE_CLASS(THBCITransProgressDialogView, TDialogView)

namespace {

constexpr int16_t kProtokollRowHeight = 18;
constexpr int16_t kProtokollNoMemory = -108;

ProtokollHandOver gHandOver;

constexpr uint32_t kItemView = ui::FourCC("item");
constexpr uint32_t kCancelButton = ui::FourCC("cncl");
constexpr uint32_t kSaveButton = ui::FourCC("SAVE");
constexpr uint32_t kActivity = ui::FourCC("indi");
constexpr uint32_t kDetailBox = ui::FourCC("cDTL");

// The check boxes and the kinds they show.
struct KindBox {
    uint32_t identifier;
    int16_t kind;
};
constexpr KindBox kKindBoxes[] = {{ui::FourCC("cHIN"), kProtokollHinweis},
                                  {ui::FourCC("cERF"), kProtokollErfolg},
                                  {ui::FourCC("cWAR"), kProtokollWarnung},
                                  {ui::FourCC("cFEH"), kProtokollFehler}};

// A control the window does not contain is passed over, so a window with fewer controls can use
// the same calls.
void ShowControl(TWindow* window, uint32_t identifier, bool shown)
{
    if (TView* view = window->FindSubView(identifier)) {
        view->SetViewEnabled(shown, false);
        view->Show(shown, true);
    }
}

bool BoxChecked(TView* dialog, uint32_t identifier)
{
    auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(identifier));
    return box != nullptr && box->IsChecked();
}

} // namespace

void THBCIProtokollItem::InitProtokollItem(int16_t kind, bool detail, std::string_view text, bool bankMessage)
{
    fKind = kind;
    fDetail = detail;
    fBankMessage = bankMessage;
    InitMultilineTextItem();
    SetTextBytes(text.data(), static_cast<int32_t>(text.size()));
}

std::string THBCIProtokollItem::MacRomanBytes()
{
    std::string bytes;
    if (mm::Handle handle = GetTextHandle()) {
        bytes.assign(*handle, static_cast<size_t>(mm::GetHandleSize(handle)));
        mm::DisposeHandle(handle);
    }
    return bytes;
}

// Code 20 counts as success, 3010 as a warning and 9050 as an error; the limits 1000 and 9000
// themselves belong to the higher group.
int16_t ProtokollKindOfRueckmeldung(int32_t code)
{
    if (code < 1000)
        return kProtokollErfolg;
    if (code < 9000)
        return kProtokollWarnung;
    return kProtokollFehler;
}

void THBCIProtokollView::InitProtokollView(TEvtHandler* document, TView* superview, VPoint location, VPoint size)
{
    TextStyle style;
    InitKeyTextGridView(document, superview, location, size, kSizeFixed, kSizeFixed, style, 0, kProtokollRowHeight,
                        0, 0, true, false, 1, size.h, false, false, true);
    StartProtokoll();
}

void THBCIProtokollView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position)
{
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    StartProtokoll();
}

void THBCIProtokollView::StartProtokoll()
{
    fAllItems.clear();
    fShownItems.clear();
    fKindMask = kProtokollAllKinds;
    // Details start as shown so that the SetKindFilter call below sees a change. With false here
    // it would return early and not rebuild the rows.
    fShowDetails = true;
    fTime = static_cast<int64_t>(std::time(nullptr));
    // A new protocol hides detail lines.
    SetKindFilter(kProtokollHinweis, true, false);
}

void THBCIProtokollView::Free()
{
    // Items are freed through fAllItems alone, since fShownItems holds the same pointers and would
    // free them twice.
    for (THBCIProtokollItem* item : fAllItems)
        item->Free();
    fAllItems.clear();
    fShownItems.clear();
    TKeyTextGridView::Free();
}

void THBCIProtokollView::GetCellText(GridCell cell, std::string& text)
{
    // Rows count from 1, so row 1 reads element 0. A row outside the list gives an empty text.
    text.clear();
    if (cell.v >= 1 && static_cast<size_t>(cell.v) <= fShownItems.size())
        text = fShownItems[static_cast<size_t>(cell.v - 1)]->GetTextString();
}

std::string THBCIProtokollView::GetTypeSelectText(int16_t row)
{
    std::string text;
    GetCellText(GridCell{row, 1}, text);
    return text;
}

bool THBCIProtokollView::Shows(const THBCIProtokollItem& item) const
{
    // Each kind owns one bit of the mask: kind 2 tests 1 << 2 = 4. A kind outside 0 to 3 gets no
    // row, whatever the filter says.
    return item.Kind() >= 0 && item.Kind() < 4 && (fKindMask & (1 << item.Kind())) != 0 &&
           (!item.IsDetail() || fShowDetails);
}

void THBCIProtokollView::SetKindFilter(int16_t kind, bool on, bool showDetails)
{
    // Switching kind 2 off in a full mask gives 15 & ~4 = 11. A kind outside 0 to 3 leaves the
    // mask alone, so only the detail setting can change.
    int16_t mask = fKindMask;
    if (kind >= 0 && kind < 4)
        mask = on ? static_cast<int16_t>(mask | (1 << kind)) : static_cast<int16_t>(mask & ~(1 << kind));
    if (mask == fKindMask && showDetails == fShowDetails)
        return;
    fKindMask = mask;
    fShowDetails = showDetails;
    // The rebuild gives lines new row numbers, so a selection kept by row would end up on other
    // lines.
    SelectNone(false);
    RebuildRows();
}

void THBCIProtokollView::RebuildRows()
{
    // The rows are removed and appended again in the order of fAllItems, which keeps arrival order
    // after a filter change. The limit also keeps the count within int16_t for AppendRows.
    fShownItems.clear();
    if (fRowCount > 0)
        DeleteRows(1, fRowCount);
    for (THBCIProtokollItem* item : fAllItems) {
        if (fShownItems.size() >= static_cast<size_t>(kProtokollMaxRows))
            break;
        if (Shows(*item))
            fShownItems.push_back(item);
    }
    if (!fShownItems.empty())
        AppendRows(static_cast<int16_t>(fShownItems.size()), kProtokollRowHeight);
}

bool THBCIProtokollView::HasBankMessages()
{
    // The search runs over the whole protocol, so a line hidden by the filter still counts.
    for (THBCIProtokollItem* item : fAllItems)
        if (item->Kind() == kProtokollHinweis && item->IsBankMessage())
            return true;
    return false;
}

bool THBCIProtokollView::HasErrors()
{
    for (THBCIProtokollItem* item : fAllItems)
        if (item->Kind() == kProtokollFehler)
            return true;
    return false;
}

void THBCIProtokollView::AddItem(THBCIProtokollItem* item)
{
    if (item == nullptr)
        return;
    fAllItems.push_back(item);
    // Lines past the last row stay in the protocol without a row.
    if (Shows(*item) && fRowCount < kProtokollMaxRows) {
        // The item joins the list before its row exists, so GetCellText finds the text as soon as
        // the new row is asked for.
        fShownItems.push_back(item);
        AppendRows(1, kProtokollRowHeight);
    }
}

std::string ProtokollTitle(int64_t secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // The stamp is in local time. Its 13 characters and the terminator fit the buffer.
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d %H%M", &local);
    return res::GetString(kProtokollTitleText) + stamp;
}

void SetProtokollHandOver(ProtokollHandOver handOver)
{
    gHandOver = std::move(handOver);
}

void THBCIProtokollHandler::Free()
{
    // The view belongs to its window while it has one.
    if (fWindow != nullptr) {
        fWindow->Free();
        fWindow = nullptr;
    } else if (fView != nullptr) {
        fView->Free();
    }
    fView = nullptr;
    TMAObject::Free();
}

void THBCIProtokollHandler::InitProtokollHandler()
{
    fView = nullptr;
    fCancelRequested = false;
    fFinished = false;
    Initialize();
}

bool THBCIProtokollHandler::IsCancelRequested()
{
    // A cancel can come from RequestCancel or from the dialog having been dismissed by its cancel
    // item. ResetCancel has to clear both, or the old cancel would be reported for the next run.
    if (fCancelRequested)
        return true;
    auto* dialog = fWindow != nullptr ? dynamic_cast<TDialogView*>(fWindow->FindSubView(ui::FourCC("DLOG"))) : nullptr;
    return dialog != nullptr && dialog->fDismissed && dialog->fDismisser == dialog->fCancelItem;
}

void THBCIProtokollHandler::ResetCancel()
{
    fCancelRequested = false;
    if (auto* dialog =
            fWindow != nullptr ? dynamic_cast<TDialogView*>(fWindow->FindSubView(ui::FourCC("DLOG"))) : nullptr) {
        dialog->fDismissed = false;
        dialog->fDismisser = ui::FourCC("    ");
    }
}

void THBCIProtokollHandler::RequestCancel()
{
    fCancelRequested = true;
}

void THBCIProtokollHandler::OpenTransferDialog()
{
    // An existing window is just opened again. A view without a window is a lent one, which needs
    // no window here.
    if (fWindow != nullptr) {
        fWindow->Open();
        return;
    }
    if (fView != nullptr)
        return;
    TWindow* window = nullptr;
    // An exception while building the window is turned into a null window, so the caller sees the
    // same failure code for either outcome.
    try {
        window = NewWindowFromViewResource(kProtokollWindowView, nullptr);
    } catch (...) {
        window = nullptr;
    }
    if (window == nullptr)
        Failure(kProtokollNoMemory, 0);
    auto* view = dynamic_cast<THBCIProtokollView*>(window->FindSubView(kItemView));
    if (view == nullptr) {
        window->Free();
        Failure(kProtokollNoMemory, 0);
    }
    view->SetProtokollTime(static_cast<int64_t>(std::time(nullptr)));
    window->SetTitle(ProtokollTitle(view->ProtokollTime()));
    ShowControl(window, kCancelButton, true);
    ShowControl(window, kSaveButton, false);
    ShowControl(window, kActivity, true);
    // Window and view are recorded together and only after the view was found, so a failed attempt
    // leaves no half-set handler.
    fWindow = window;
    fView = view;
    fFinished = false;
    window->Open();
}

TWindow* THBCIProtokollHandler::GetWindow()
{
    return fWindow;
}

THBCIProtokollView* THBCIProtokollHandler::GetProtokollView()
{
    return fView;
}

void THBCIProtokollHandler::FinishTransfer()
{
    fFinished = true;
    if (fWindow != nullptr)
        ShowTransferDoneState(fWindow);
    // Once handed over, the view is no longer the handler's to free, so fView is cleared before
    // the receiver runs. The next AddLine then opens a new window.
    if (fView != nullptr && gHandOver) {
        THBCIProtokollView* view = fView;
        // The source list takes the view out of the window, which closes.
        if (fWindow != nullptr) {
            // The view must leave its superview first; otherwise freeing the window would take the
            // view with it.
            if (view->fSuperView != nullptr)
                view->fSuperView->RemoveSubView(view);
            fWindow->Free();
            fWindow = nullptr;
        }
        fView = nullptr;
        gHandOver(view);
    }
}

void ShowTransferDoneState(TWindow* window)
{
    if (window == nullptr)
        return;
    ShowControl(window, kCancelButton, false);
    ShowControl(window, kSaveButton, true);
    ShowControl(window, kActivity, false);
}

void THBCITransProgressDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TDialogView::DoEvent(source, eventNumber);
    auto* control = dynamic_cast<TView*>(source);
    if (control == nullptr)
        return;
    auto* view = dynamic_cast<THBCIProtokollView*>(FindSubView(kItemView));
    if (view == nullptr)
        return;
    if (eventNumber == kButtonEvent && control->fIdentifier == kSaveButton) {
        auto* document =
            static_cast<THBCIProtokollDocument*>(NewObjectOfClass(&THBCIProtokollDocument::ClassRef()));
        FailNil(document);
        document->InitProtokollDocument(view);
        try {
            // The document lives only for this save and is freed on success and on failure alike.
            document->Save(kSaveAsCommand, true, false);
        } catch (...) {
            document->Free();
            throw;
        }
        document->Free();
        return;
    }
    if (eventNumber != kCheckBoxEvent)
        return;
    // SetKindFilter sets the kind and the detail state together, so the detail box is read for a
    // click on a kind box too.
    const bool details = BoxChecked(this, kDetailBox);
    if (control->fIdentifier == kDetailBox) {
        // The error box is passed with its present state, so its bit stays as it is and only the
        // detail setting changes.
        view->SetKindFilter(kProtokollFehler, BoxChecked(this, ui::FourCC("cFEH")), details);
        return;
    }
    for (const KindBox& box : kKindBoxes)
        if (control->fIdentifier == box.identifier)
            view->SetKindFilter(box.kind, BoxChecked(this, box.identifier), details);
}

bool THBCITransProgressDialogView::CanDismiss(uint32_t)
{
    return true;
}

void InitUProtokollHandler()
{
    RegisterClassName(THBCIProtokollView::ClassRef());
    RegisterClassName(THBCITransProgressDialogView::ClassRef());
}

void THBCIProtokollHandler::AddLine(THBCIProtokollItem* item)
{
    // OpenTransferDialog raises a failure if it cannot supply a view, so the item is not added
    // through a null pointer in that case.
    if (fView == nullptr)
        OpenTransferDialog();
    fView->AddItem(item);
}

void THBCIProtokollHandler::Idle() {}

void THBCIProtokollHandler::AttachBorrowedView(THBCIProtokollView* view)
{
    // With fWindow null, OpenTransferDialog leaves the lent view where it is and FinishTransfer
    // has no window to close.
    fView = view;
    fWindow = nullptr;
    fFinished = false;
}

void THBCIProtokollDocument::InitProtokollDocument(THBCIProtokollView* view)
{
    if (view == nullptr)
        Failure(kProtokollNoMemory, 0);
    InitDocument(ui::FourCC("TEXT"), ui::FourCC("TEXT"), ui::FourCC("ttxt"), true, false, false, false);
    fView = view;
}

void THBCIProtokollDocument::GetTitle(std::string& title)
{
    // Asking for the title also stamps the view with the current time, so a saved file is named
    // after the time of saving and not the start of the run.
    fView->SetProtokollTime(static_cast<int64_t>(std::time(nullptr)));
    title = ProtokollTitle(fView->ProtokollTime());
}

void THBCIProtokollDocument::DoWrite(std::string& data, bool makingCopy)
{
    TDocument::DoWrite(data, makingCopy);
    // Lines are taken from the shown list, so the filter set at the moment of saving decides what
    // the file contains.
    for (THBCIProtokollItem* item : fView->ShownItems()) {
        data += item->MacRomanBytes();
        data += '\r';
    }
}
