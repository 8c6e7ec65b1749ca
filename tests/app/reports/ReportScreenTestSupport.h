// What the on-screen report tests share: the toolkit's view tests with the
// header and footer print handler registered. The program's resources are
// found through the resource chain, so the application's resource file
// stays what the framework's start made it for the suites after these.
#pragma once

#include "../../toolkit/HeaderFooterTestSupport.h"

class ReportScreenTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
        InitUHFPrintHandler();
    }
};
