#include "UProtokollHandler.h"

#include <ctime>

#include "UFailure.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(THBCIProtokollItem, TMultilineTextItem)
MA_DEFINE_CLASS(THBCIProtokollView, TKeyTextGridView)
MA_DEFINE_CLASS(THBCIProtokollHandler, TMAObject)
MA_DEFINE_CLASS(THBCIProtokollDocument, TDocument)

namespace {

constexpr int16_t kProtokollRowHeight = 16;
constexpr int16_t kProtokollNoMemory = -108;

ProtokollHandOver gHandOver;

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
    fKindMask = kProtokollAllKinds;
    fShowDetails = true;
    fTime = static_cast<int64_t>(std::time(nullptr));
    // A new protocol hides detail lines.
    SetKindFilter(kProtokollHinweis, true, false);
}

void THBCIProtokollView::Free()
{
    for (THBCIProtokollItem* item : fAllItems)
        item->Free();
    fAllItems.clear();
    fShownItems.clear();
    TKeyTextGridView::Free();
}

void THBCIProtokollView::GetCellText(GridCell cell, std::string& text)
{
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
    return item.Kind() >= 0 && item.Kind() < 4 && (fKindMask & (1 << item.Kind())) != 0 &&
           (!item.IsDetail() || fShowDetails);
}

void THBCIProtokollView::SetKindFilter(int16_t kind, bool on, bool showDetails)
{
    int16_t mask = fKindMask;
    if (kind >= 0 && kind < 4)
        mask = on ? static_cast<int16_t>(mask | (1 << kind)) : static_cast<int16_t>(mask & ~(1 << kind));
    if (mask == fKindMask && showDetails == fShowDetails)
        return;
    fKindMask = mask;
    fShowDetails = showDetails;
    SelectNone(false);
    RebuildRows();
}

void THBCIProtokollView::RebuildRows()
{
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
        fShownItems.push_back(item);
        AppendRows(1, kProtokollRowHeight);
    }
}

std::string ProtokollTitle(int64_t secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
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
    if (fView != nullptr) {
        fView->Free();
        fView = nullptr;
    }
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
    return fCancelRequested;
}

void THBCIProtokollHandler::ResetCancel()
{
    fCancelRequested = false;
}

void THBCIProtokollHandler::RequestCancel()
{
    fCancelRequested = true;
}

void THBCIProtokollHandler::OpenTransferDialog()
{
    if (fView != nullptr)
        return;
    auto* view = static_cast<THBCIProtokollView*>(NewObjectOfClass(&THBCIProtokollView::ClassRef()));
    if (view == nullptr)
        Failure(kProtokollNoMemory, 0);
    view->InitProtokollView(nullptr, nullptr, VPoint{0, 0}, VPoint{480, 320});
    fView = view;
    fFinished = false;
}

THBCIProtokollView* THBCIProtokollHandler::GetProtokollView()
{
    return fView;
}

void THBCIProtokollHandler::FinishTransfer()
{
    fFinished = true;
    if (fView != nullptr && gHandOver) {
        THBCIProtokollView* view = fView;
        fView = nullptr;
        gHandOver(view);
    }
}

void THBCIProtokollHandler::AddLine(THBCIProtokollItem* item)
{
    if (fView == nullptr)
        OpenTransferDialog();
    fView->AddItem(item);
}

void THBCIProtokollHandler::Idle() {}

void THBCIProtokollDocument::InitProtokollDocument(THBCIProtokollView* view)
{
    if (view == nullptr)
        Failure(kProtokollNoMemory, 0);
    InitDocument(ui::FourCC("TEXT"), ui::FourCC("TEXT"), ui::FourCC("ttxt"), true, false, false, false);
    fView = view;
}

void THBCIProtokollDocument::GetTitle(std::string& title)
{
    fView->SetProtokollTime(static_cast<int64_t>(std::time(nullptr)));
    title = ProtokollTitle(fView->ProtokollTime());
}

void THBCIProtokollDocument::DoWrite(std::string& data, bool makingCopy)
{
    TDocument::DoWrite(data, makingCopy);
    for (THBCIProtokollItem* item : fView->ShownItems()) {
        data += item->MacRomanBytes();
        data += '\r';
    }
}
