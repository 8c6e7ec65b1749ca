/*
 * Supplies the neutral base of printing: the page and job methods mostly do nothing or return
 * fixed values until a subclass overrides them. The working part is the print information's
 * validity flag and its list of dependents. Validate checks the settings once and remembers
 * success in fValidated, while SetPageFormatData and Changed clear that flag. Changed then tells
 * the dependents through PrintInfoChanged. InitPrintInfo creates the list, so it must run before a
 * dependent is added.
 */
#include "UPrintHandler.h"

#include "UFailure.h"

bool gPrintingAvailable = false;
VPoint gPrintOffset;
TPrintHandler* gPrintHandlerPrototype = nullptr;
TPrintHandler* gDefaultPrintHandler = nullptr;

namespace {
constexpr int32_t kNoDefaultPrinterUPrintHandler = -30872;
}

MA_DEFINE_CLASS(TPrintHandler, TEvtHandler)
MA_DEFINE_CLASS(TPrintInfo, TMAObject)

void TPrintHandler::InitPrintHandler(TView* view) {
    InitEvtHandler(nullptr);
    fView = view;
    fDocument = nullptr;
    // Starting values only; the standard handler replaces both in UpdatePageGeometry once it has a
    // print information.
    fResolution = VPoint{72, 72};
    fPageSize = VPoint{32000, 32000};
    fCurrentPage = 0;
    fShowPageBreaks = false;
}

void TPrintHandler::FocusPageContext(cg::Context*, void*) {}
void TPrintHandler::AttachPrintInfo() {}
// The break does not advance, so a loop over breaks must treat a position that stands still as the
// end, as EachPageBreak does in the standard handler.
int32_t TPrintHandler::NextPageBreak(int16_t, int32_t coordinate, bool&) { return coordinate; }
void TPrintHandler::CountPages(int16_t&, int16_t&) {}
void TPrintHandler::GetPageSize(VPoint&) {}
void TPrintHandler::AttachedToView() {}
VPoint TPrintHandler::GetPageOrigin(int16_t) { return VPoint{}; }
void TPrintHandler::ViewSizeChanged() {}
void TPrintHandler::RecomputePages() {}
void TPrintHandler::ResetPrintInfo() {}

// Reports "not cancelled" although nothing is printed, so a view that cannot print does not look
// like a user's refusal.
TCommand* TPrintHandler::Print(int16_t, bool& notCancelled) {
    notCancelled = true;
    return nullptr;
}

bool TPrintHandler::PrepareToPrint() { return false; }
void TPrintHandler::DrawPageBreaks(cg::Context*, void*) {}
void TPrintHandler::DrawPageBreak(cg::Context*, int16_t, bool, int32_t, int16_t) {}
int16_t TPrintHandler::GetLastPageNumber() { return 0; }
void TPrintHandler::SetPageArea(int16_t) {}
void TPrintHandler::SetPrintOrigin(VPoint) {}
void TPrintHandler::PrintInfoChanged() {}

void TPrintInfo::InitPrintInfo() {
    Initialize();
    fValidated = false;
    fDependents = NewList();
}

// The list does not own its entries. A dependent has to remove itself before it is freed, or
// Changed would call a dead object.
void TPrintInfo::AddDependent(TMAObject* object) { fDependents->Insert(object); }
void TPrintInfo::RemoveDependent(TMAObject* object) { fDependents->Delete(object); }
void TPrintInfo::EachDependent(DependentProc proc, void* link) { fDependents->Each(proc, link); }
void TPrintInfo::CopyFrom(TPrintInfo* other) { fValidated = other->fValidated; }
void TPrintInfo::SetPageFormatData(mm::Handle) { fValidated = false; }

// Does nothing once the settings are valid or while printing is unavailable. The boolean result of
// ValidateSettings is ignored; only an exception counts as failure.
void TPrintInfo::Validate(bool useDefaults) {
    if (fValidated || !gPrintingAvailable)
        return;
    try {
        if (useDefaults)
            UseDefaultSettings();
        else
            ValidateSettings();
        fValidated = true;
    } catch (...) {
        // A missing default printer is swallowed, but the flag stays false, so the next call tries
        // again. Other failures go on to the caller.
        fValidated = false;
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != kNoDefaultPrinterUPrintHandler)
            throw;
    }
}

VPoint TPrintInfo::GetResolution() { return VPoint{}; }
VRect TPrintInfo::GetPaperRect() { return VRect{}; }
VRect TPrintInfo::GetPageRect() { return VRect{}; }
int32_t TPrintInfo::GetScale() { return 0; }
void TPrintInfo::SetPages(int32_t, int32_t, int32_t, int32_t) {}

void TPrintInfo::GetPages(int32_t& first, int32_t& last, int32_t& rangeStart, int32_t& rangeEnd) {
    first = last = rangeStart = rangeEnd = 0;
}

void TPrintInfo::GetPageRange(int32_t& minimum, int32_t& maximum) { minimum = maximum = 0; }
void TPrintInfo::SetPageRange(int32_t, int32_t) {}
bool TPrintInfo::WantsBatchInfo() { return false; }
int32_t TPrintInfo::GetCopies() { return 1; }
void TPrintInfo::SetCopies(int32_t) {}
void TPrintInfo::BeginDocument(const std::string&, int32_t) {}
void TPrintInfo::EndDocument() {}
bool TPrintInfo::PageSetupDialog() { return false; }
void TPrintInfo::SetBatchInfo(const void*) {}
void TPrintInfo::EndPage() {}
void TPrintInfo::BeginPage() {}
cg::Context* TPrintInfo::GetContext() { return nullptr; }
void TPrintInfo::ResetToDefaults() {}
bool TPrintInfo::CanTakeSettings() { return false; }
void TPrintInfo::TakeSettings(TPrintInfo*) {}
void TPrintInfo::ClearError() { SetError(0); }
// A plain print information reports an error here, and DrawPage in the standard handler fails on a
// nonzero value before it draws.
int32_t TPrintInfo::GetError() { return -1; }
void TPrintInfo::SetError(int32_t) {}

int32_t TPrintInfo::CheckError(bool& diskFull, bool& ok) {
    diskFull = false;
    ok = true;
    return -1;
}

int32_t TPrintInfo::GetExtraStatus(bool& flag) {
    flag = false;
    return -1;
}

int32_t TPrintInfo::GetDataSize() { return 0; }
void TPrintInfo::ReadData() {}
void TPrintInfo::WriteData() {}

// The flag is cleared first, so a dependent that validates while being told gets a fresh check.
// The static cast means that only TPrintHandler objects may be added as dependents.
void TPrintInfo::Changed() {
    fValidated = false;
    EachDependent([](TMAObject* dependent, void*) { static_cast<TPrintHandler*>(dependent)->PrintInfoChanged(); },
                  nullptr);
}

bool TPrintInfo::ValidateSettings() { return false; }
void TPrintInfo::UseDefaultSettings() {}
bool TPrintInfo::PrintDialog(const std::string&) { return false; }

void TPrintInfo::Free() {
    // The dependents belong to their owners; only the list goes.
    if (fDependents) {
        fDependents->Free();
        fDependents = nullptr;
    }
    TMAObject::Free();
}
