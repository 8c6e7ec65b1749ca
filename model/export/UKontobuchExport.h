// What the statement exports read of an account book: the entries of one
// own account over a date range, in the book's order, and the selection of
// its list view. The account book itself belongs to the entry views; they
// hand the exports this face of it.
#pragma once

#include <cstdint>
#include <functional>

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
