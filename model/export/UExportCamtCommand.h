// Exports the booked entries of one account book as a camt account report:
// the command hands the kernel's SEPA-file job one balance record per
// balance and one booking record per booked entry and lets the job write
// the file.
#pragma once

#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "files/FileSpec.h"

class CHBCIJob;
class ExportKontobuch;
class TIndicatorEvtHandler;
class TKontoeintrag;

class TExportCamtCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TExportCamtCommand)
public:
    // A failure frees the command and passes on (-108 without account book,
    // or without list view when only the selection is exported).
    virtual void InitExportCamtCommand(int16_t command, ExportKontobuch* kontobuch, bool selectionOnly,
                                       uint32_t creator, uint32_t fileType, const files::FSSpec& file);
    void Free() override;
    void DoIt() override;
    virtual TIndicatorEvtHandler* MakeProgressIndicator();
    virtual void RunExport();
    // Amount in cents; nothing unless first or last is set.
    virtual void AddBalances(WaehrungCode currency, bool first, bool last, double amount, DMYLong date);
    virtual void AddBalanceEntry(TKontoeintrag* entry);
    virtual void AddBooking(TKontoeintrag* entry);
    virtual void ExportEntry(TKontoeintrag* entry);
    virtual void GetProgressTitle(std::string& text);

    TIndicatorEvtHandler* fProgress = nullptr;
    ExportKontobuch* fKontobuch = nullptr;
    WaehrungCode fWaehrung = 0;
    files::FSSpec fFileSpec{};
    bool fSelectionOnly = false;
    bool fSelectionContiguous = false;
    std::string fIBAN;
    std::string fBIC;
    std::string fInhaber;
    CHBCIJob* fJob = nullptr;
    bool fWithBalances = false;
    bool fStarted = false;
    TKontoeintrag* fLastEntry = nullptr;
};
