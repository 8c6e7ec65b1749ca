// The print handler interface: TPrintHandler prints one view and draws its
// page breaks; TPrintInfo holds the printing settings and tells its
// dependents when they change. Both classes are neutral here: a plain
// TPrintHandler prints nothing (the handler of views that do not print),
// and the standard handler and the print job derive their work from them.
#pragma once

#include <cstdint>
#include <string>

#include "UEvtHandler.h"
#include "UGeometry.h"
#include "UList.h"

class TView;
class TDocument;
namespace cg {
class Context;
}

// False until a print job exists on this platform.
extern bool gPrintingAvailable;

class TPrintHandler : public TEvtHandler {
    MA_DECLARE_CLASS(TPrintHandler)
public:
    virtual void InitPrintHandler(TView* view);
    virtual void FocusPageContext(cg::Context* context, void* clipShape);
    virtual void AttachPrintInfo();
    virtual int32_t NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal);
    virtual void CountPages(int16_t& vertical, int16_t& horizontal);
    virtual void GetPageSize(VPoint& size);
    virtual void AttachedToView();
    virtual VPoint GetPageOrigin(int16_t page);
    virtual void ViewSizeChanged();
    virtual void RecomputePages();
    virtual void ResetPrintInfo();
    virtual TCommand* Print(int16_t command, bool& notCancelled);
    virtual bool PrepareToPrint();
    virtual void DrawPageBreaks(cg::Context* context, void* shape);
    virtual void DrawPageBreak(cg::Context* context, int16_t direction, bool isFinal, int32_t position, int16_t page);
    virtual int16_t GetLastPageNumber();
    virtual void SetPageArea(int16_t page);
    virtual void SetPrintOrigin(VPoint origin);
    virtual void PrintInfoChanged();

    TView* fView = nullptr;
    TDocument* fDocument = nullptr;
    VPoint fResolution;
    VPoint fPageSize;
    int16_t fCurrentPage = 0;
    bool fShowPageBreaks = false;
};

class TPrintInfo : public TMAObject {
    MA_DECLARE_CLASS(TPrintInfo)
public:
    using DependentProc = void (*)(TMAObject* dependent, void* link);

    virtual void InitPrintInfo();
    virtual void AddDependent(TMAObject* object);
    virtual void RemoveDependent(TMAObject* object);
    virtual void EachDependent(DependentProc proc, void* link);
    virtual void CopyFrom(TPrintInfo* other);
    virtual void SetPageFormatData(mm::Handle pageFormat);
    virtual void Validate(bool useDefaults);
    virtual VPoint GetResolution();
    virtual VRect GetPaperRect();
    virtual VRect GetPageRect();
    virtual int32_t GetScale();
    virtual void SetPages(int32_t first, int32_t last, int32_t rangeStart, int32_t rangeEnd);
    virtual void GetPages(int32_t& first, int32_t& last, int32_t& rangeStart, int32_t& rangeEnd);
    virtual void GetPageRange(int32_t& minimum, int32_t& maximum);
    virtual void SetPageRange(int32_t minimum, int32_t maximum);
    virtual bool WantsBatchInfo();
    virtual int32_t GetCopies();
    virtual void SetCopies(int32_t count);
    virtual void BeginDocument(const std::string& jobTitle, int32_t pageCount);
    virtual void EndDocument();
    virtual bool PageSetupDialog();
    virtual void SetBatchInfo(const void* batch);
    virtual void EndPage();
    virtual void BeginPage();
    virtual cg::Context* GetContext();
    virtual void ResetToDefaults();
    virtual bool CanTakeSettings();
    virtual void TakeSettings(TPrintInfo* other);
    virtual void ClearError();
    virtual int32_t GetError();
    virtual void SetError(int32_t error);
    virtual int32_t CheckError(bool& diskFull, bool& ok);
    virtual int32_t GetExtraStatus(bool& flag);
    virtual int32_t GetDataSize();
    virtual void ReadData();
    virtual void WriteData();
    virtual void Changed();
    virtual bool ValidateSettings();
    virtual void UseDefaultSettings();
    virtual bool PrintDialog(const std::string& jobName);
    void Free() override;

    bool fValidated = false;
    TList* fDependents = nullptr;
};

// Where the page being printed starts in its view, less the page area's
// origin: the offset the page's drawing is moved by.
extern VPoint gPrintOffset;

extern TPrintHandler* gPrintHandlerPrototype;
extern TPrintHandler* gDefaultPrintHandler;
