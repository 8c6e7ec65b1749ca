// The print information on the platform's print job: a page format and
// print settings, kept flattened between print sessions, one shared and
// nested print session around each use, the print and page set-up dialogs
// and the document and page steps the standard print handler drives.
#pragma once

#include <cstdint>
#include <string>

#include "UPrintHandler.h"
#include "resources/MemoryManager.h"
#include "ui/PrintJob.h"

inline constexpr int32_t kPrintSessionLostError = -20005;
inline constexpr int16_t kNoSavedResFile = -32766;

class TCarbonPrintJob : public TPrintInfo {
    MA_DECLARE_CLASS(TCarbonPrintJob)
public:
    using SessionProc = void (*)(TCarbonPrintJob* job, void* link);

    virtual void InitCarbonPrintJob();
    virtual void OpenSession();
    virtual void CloseSession();
    virtual int32_t CheckPrinterChanged();
    virtual bool BeginSession();
    virtual void EndSession(bool opened);
    virtual void Flatten();
    virtual void Unflatten();
    virtual std::string GetPrinterName();
    virtual int32_t GetPrinterMaxResolution();
    virtual void SetResolution(VPoint resolution);
    virtual void UseMaxResolution();
    virtual void WithSession(SessionProc proc, void* link);
    virtual mm::Handle GetPrintSettingsData();
    virtual mm::Handle GetPageFormatData(bool copy);
    virtual ui::PMPrintSession GetSession();
    virtual void SetNoDialog(bool noDialog);
    virtual bool InSession();
    virtual void ValidateInherited(bool useDefaults);

    void Free() override;
    void CopyFrom(TPrintInfo* other) override;
    void SetPageFormatData(mm::Handle pageFormat) override;
    void Validate(bool useDefaults) override;
    VPoint GetResolution() override;
    VRect GetPaperRect() override;
    VRect GetPageRect() override;
    int32_t GetScale() override;
    void SetPages(int32_t first, int32_t last, int32_t rangeStart, int32_t rangeEnd) override;
    void GetPages(int32_t& first, int32_t& last, int32_t& rangeStart, int32_t& rangeEnd) override;
    void GetPageRange(int32_t& minimum, int32_t& maximum) override;
    void SetPageRange(int32_t minimum, int32_t maximum) override;
    int32_t GetCopies() override;
    void SetCopies(int32_t count) override;
    void BeginDocument(const std::string& jobTitle, int32_t pageCount) override;
    void EndDocument() override;
    bool PageSetupDialog() override;
    void EndPage() override;
    void BeginPage() override;
    cg::Context* GetContext() override;
    void ResetToDefaults() override;
    void TakeSettings(TPrintInfo* other) override;
    int32_t GetError() override;
    void SetError(int32_t error) override;
    int32_t CheckError(bool& diskFull, bool& ok) override;
    int32_t GetExtraStatus(bool& flag) override;
    int32_t GetDataSize() override;
    void ReadData() override;
    bool ValidateSettings() override;
    void UseDefaultSettings() override;
    bool PrintDialog(const std::string& jobName) override;

    ui::PMPrintSettings fPrintSettings = nullptr;
    mm::Handle fPrintSettingsData = nullptr;
    ui::PMPageFormat fPageFormat = nullptr;
    mm::Handle fPageFormatData = nullptr;
    cg::Context* fPageContext = nullptr;
    bool fNoProgressDialog = false;
    int32_t fRangeStart = 0;
    int32_t fRangeEnd = 0;
    int16_t fSavedResFile = kNoSavedResFile;
    int32_t fPrinterGeneration = 0;

    TCarbonPrintJob() = default;
    // A copy owns copies of the flattened data and no live objects.
    TCarbonPrintJob(const TCarbonPrintJob& other);
};

extern ui::PMPrintSession gPrintSession;
extern int16_t gPrintSessionDepth;
extern int32_t gPrinterChangeCount;

// A new job initialised with the printer's defaults (freed again when that
// fails).
TCarbonPrintJob* NewCarbonPrintJob();

// Finds out whether there is printing at all: sets gPrintingAvailable.
void InitUCarbonPrinting();
// Where a PDF printed with the PDF printer goes when the dialog does not
// say (the program's choice; tests point it at their folder).
void SetDefaultPdfOutputFile(const std::string& path);
