// Exports the booked entries of one account book as an MT940 statement: the
// command builds a tree of the kernel's statement objects (balances,
// bookings, information records) and lets the statement write its file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UCommand.h"
#include "UGenericObjects.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "files/FileSpec.h"

class ExportKontobuch;
class TIndicatorEvtHandler;
class TKontoeintrag;

// The online-banking bridge's part of the export: it installs its MT940
// export output handler, which advances `progress` by one step after every
// kernel callback, and answers what puts the previous handler back. Without
// one installed the run keeps the current handler.
using MT940OutputHandlerSwap = std::function<std::function<void()>(TIndicatorEvtHandler* progress)>;
void SetMT940OutputHandlerSwap(MT940OutputHandlerSwap swap);

class TExportMT940Command : public TNoChangesCommand {
    MA_DECLARE_CLASS(TExportMT940Command)
public:
    // A failure frees the command and passes on.
    virtual void InitExportMT940Command(int16_t command, ExportKontobuch* kontobuch, bool selectionOnly,
                                        uint32_t creator, uint32_t fileType, const files::FSSpec& file);
    void Free() override;
    void DoIt() override;
    virtual TIndicatorEvtHandler* MakeProgressIndicator();
    virtual void RunExport();
    // Amount in thousandths of the currency unit.
    virtual void AddBalances(WaehrungCode currency, bool first, bool last, double amount, DMYLong date);
    virtual void AddBalanceEntry(TKontoeintrag* entry);
    virtual void AddBooking(TKontoeintrag* entry);
    // `sum` runs in cents.
    virtual void ExportEntry(TKontoeintrag* entry, double& sum);
    virtual void GetProgressTitle(std::string& text);

    TIndicatorEvtHandler* fProgress = nullptr;
    ExportKontobuch* fKontobuch = nullptr;
    WaehrungCode fWaehrung = 0;
    files::FSSpec fFileSpec{};
    bool fSelectionOnly = false;
    bool fSelectionContiguous = false;
    GOHandle fStatement = 0;
    bool fWithBalances = false;
    bool fStarted = false;
    TKontoeintrag* fLastEntry = nullptr;
};
