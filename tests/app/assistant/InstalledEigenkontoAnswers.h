// The program's answers for the own accounts and their editors, installed
// for one case and taken back at its end.
#pragma once

#include "UEigenkonto.h"
#include "UEigenkontoAssistentBridge.h"
#include "UEigenkontoEditorView.h"

namespace assistenttest {

class InstalledEigenkontoAnswers {
public:
    InstalledEigenkontoAnswers() { InstallEigenkontoAssistentBridge(); }
    ~InstalledEigenkontoAnswers()
    {
        SetEigenkontoBridge(fBefore);
        SetEigenkontoEditorActions(nullptr);
    }
    InstalledEigenkontoAnswers(const InstalledEigenkontoAnswers&) = delete;
    InstalledEigenkontoAnswers& operator=(const InstalledEigenkontoAnswers&) = delete;

private:
    EigenkontoBridge* fBefore = GetEigenkontoBridge();
};

} // namespace assistenttest
