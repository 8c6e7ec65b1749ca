/*
 * Converts between open windows and the 16-byte records that are kept for the current user. On
 * saving, a callback resolves a window reference to its object and describes it as user id, window
 * code and shown entity id; on reopening, a record's code selects one operation of the installed
 * openers. Both directions go through the same openers pointer, so the openers have to be
 * installed before a record can open a window or a saved view or account book can be kept.
 */
#include "USavedWindows.h"

#include <cstring>

#include "UApplication.h"
#include "UDatabaseApplication.h"
#include "ULinkRecords.h"
#include "UView.h"
#include "UWindow.h"

namespace {

SavedWindowOpeners* gOpeners = nullptr;

// None of these offsets is a multiple of four, so the fields are copied with memcpy instead of
// being read through an int32_t pointer.
constexpr size_t kUserOffset = 2;
constexpr size_t kCodeOffset = 6;
constexpr size_t kParameterOffset = 10;

int32_t Int32At(const uint8_t* record, size_t offset)
{
    int32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void PutInt32(uint8_t* record, size_t offset, int32_t value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

void ReopenRecord(const uint8_t* record, void*)
{
    ReopenSavedWindow(record);
}

// Answers false, which leaves the window out, when there is no TApplication or no TWindow behind
// the reference.
bool DescribeWindowRef(ui::WindowRef windowRef, uint8_t* record, void*)
{
    auto* application = dynamic_cast<TApplication*>(gApplication);
    auto* window = application != nullptr ? dynamic_cast<TWindow*>(application->GetWindowObject(windowRef)) : nullptr;
    return window != nullptr && DescribeOpenWindow(*window, record);
}

} // namespace

SavedWindowOpeners* SetSavedWindowOpeners(SavedWindowOpeners* openers)
{
    SavedWindowOpeners* previous = gOpeners;
    gOpeners = openers;
    return previous;
}

SavedWindowOpeners* InstalledSavedWindowOpeners()
{
    return gOpeners;
}

void ReopenSavedWindow(const uint8_t* record)
{
    if (gOpeners == nullptr)
        return;
    const int32_t parameter = Int32At(record, kParameterOffset);
    // The list windows need no parameter; only the saved view and the account book pass theirs on.
    switch (static_cast<uint32_t>(Int32At(record, kCodeOffset))) {
    case kSichtWindowCode:
        gOpeners->OpenSichtByID(parameter);
        break;
    case kKontobuchWindowCode:
        gOpeners->OpenKontobuch(parameter);
        break;
    case kBankListWindowCode:
        gOpeners->ShowBankList();
        break;
    case kEigenkontoListWindowCode:
        gOpeners->ShowEigenkontoList();
        break;
    case kFremdkontoListWindowCode:
        gOpeners->ShowFremdkontoList();
        break;
    case kSichtListWindowCode:
        gOpeners->ShowSichtList();
        break;
    case kUserListWindowCode:
        gOpeners->ShowUserList();
        break;
    case kVorlageListWindowCode:
        gOpeners->ShowVorlageList();
        break;
    case kKategorieListWindowCode:
        gOpeners->ShowKategorieList();
        break;
    default:
        break;
    }
}

bool DescribeOpenWindow(TWindow& window, uint8_t* record)
{
    const uint32_t code = window.fIdentifier;
    // The three fields are written before the kind of window is judged, so a record can be filled
    // although the answer is false; only the answer tells whether it counts.
    PutInt32(record, kUserOffset, CurrentDatabaseUserID());
    PutInt32(record, kCodeOffset, static_cast<int32_t>(code));
    PutInt32(record, kParameterOffset, 0);
    switch (code) {
    case kSichtWindowCode:
        if (gOpeners == nullptr)
            return false;
        PutInt32(record, kParameterOffset, gOpeners->ShownSichtID(window));
        return true;
    case kKontobuchWindowCode:
        if (gOpeners == nullptr)
            return false;
        // An account book without its list view is still kept, with the parameter 0 written above.
        if (TView* list = window.FindSubView(kKontobuchListViewCode))
            PutInt32(record, kParameterOffset, gOpeners->ShownEigenkontoID(*list));
        return true;
    case kBankListWindowCode:
    case kEigenkontoListWindowCode:
    case kFremdkontoListWindowCode:
    case kSichtListWindowCode:
    case kUserListWindowCode:
    case kVorlageListWindowCode:
    case kKategorieListWindowCode:
        return true;
    default:
        return false;
    }
}

void ReopenSavedWindows()
{
    EachUserLinkRecord12(&ReopenRecord, nullptr);
}

void SaveOpenWindows()
{
    SaveUserLinkRecords12(&DescribeWindowRef, nullptr);
}
