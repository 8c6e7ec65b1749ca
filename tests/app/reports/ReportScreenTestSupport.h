// What the on-screen report tests share: the toolkit's view tests with the
// header and footer print handler registered. The program's resources are
// found through the resource chain, so the application's resource file
// stays what the framework's start made it for the suites after these.
#pragma once

#include <filesystem>
#include <string>

#include "../../toolkit/HeaderFooterTestSupport.h"
#include "UCarbonPrinting.h"
#include "UPrinting.h"

class ReportScreenTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
        InitUHFPrintHandler();
    }
};

// Prints every page of the handler's view on the PDF printer into the file;
// false when the printer is not there.
inline bool PrintToPdf(TStdPrintHandler* handler, const std::filesystem::path& pdf)
{
    ui::SetNoPrinterForTesting(false);
    InitUCarbonPrinting();
    if (!gPrintingAvailable)
        return false;
    std::filesystem::create_directories(pdf.parent_path());
    std::filesystem::remove(pdf);
    SetDefaultPdfOutputFile(pdf.string());
    handler->RecomputePages();
    TCommand* c = handler->DoMenuCommand(kPrintOneCommand);
    if (c == nullptr)
        return false;
    try {
        c->DoIt();
    } catch (...) {
        c->Free();
        SetDefaultPdfOutputFile("");
        throw;
    }
    c->Free();
    SetDefaultPdfOutputFile("");
    return true;
}
