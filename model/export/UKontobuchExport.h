// What the statement exports read of an account book: the entries of one
// own account over a date range, in the book's order, and the selection of
// its list view. The account book itself belongs to the entry views; they
// hand the exports this face of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UApplication.h"
#include "UIndicator.h"
#include "resources/ResourceManager.h"

class TEigenkonto;
class TKontoeintrag;

class ExportKontobuch {
public:
    virtual ~ExportKontobuch() = default;
    // The own account (no use for the caller).
    virtual TEigenkonto* GetEigenkonto() = 0;
    // Whether the book is ordered newest first.
    virtual bool IsNewestFirst() = 0;
    virtual int32_t GetSize() = 0;
    // The bound list view and its selection.
    virtual bool HasListView() = 0;
    virtual int32_t CountSelectedRows() = 0;
    // Whether the selected rows form one unbroken block.
    virtual bool IsSelectionContiguous() = 0;
    // Every entry, or only those of selected rows, in the book's order or
    // backwards; the entry is held only for the visit.
    virtual void EachEntry(bool selectedOnly, bool backwards, const std::function<void(TKontoeintrag&)>& visit) = 0;
};

// The failure that ends an export when the user cancels its progress
// window; the framework shows no alert for it.
inline constexpr int32_t kExportCancelMessage = 8519680;

// A missing account book or list view, or a job the kernel did not make.
inline constexpr int32_t kExportNoObject = -108;

// The camt export's alerts: no booked entry to report, and a report that
// would not pass its schema (^0 the findings). Nothing is written then.
inline constexpr int16_t kCamtNothingToExportAlert = 1014;
inline constexpr int16_t kCamtInvalidReportAlert = 1015;

inline std::string ExportCut(std::string text, std::size_t maximum)
{
    if (text.size() > maximum)
        text.resize(maximum);
    return text;
}

// The exports' progress window: with a cancel button, updated at most every
// 5 ticks, titled by 'STR ' 1012.
inline TIndicatorEvtHandler* NewExportProgressIndicator()
{
    auto* indicator = new TIndicatorEvtHandler();
    indicator->InitIndicator(gApplication, true, 5);
    return indicator;
}

inline std::string ExportProgressTitle()
{
    return ExportCut(res::GetString(1012), 255);
}

// One export run with its progress window: `make` gives the window, which is
// titled and given `count` steps and shown while `run` works. On a failure
// the window is freed (`progress` nil again) and the failure passes on;
// otherwise the window is closed and stays for the command to free.
template <class Make, class Run>
void RunWithExportProgress(TIndicatorEvtHandler*& progress, const std::string& title, int32_t count, Make make,
                           Run run)
{
    progress = make();
    try {
        progress->SetMessage(title, false);
        progress->SetMaximum(count, false);
        progress->ShowProgressWindow();
        run();
    } catch (...) {
        progress->Free();
        progress = nullptr;
        throw;
    }
    progress->CloseProgressWindow();
}
