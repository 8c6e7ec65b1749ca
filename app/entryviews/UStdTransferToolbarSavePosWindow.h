// The position-saving window of the entry editors: every kind of editor
// window builds its toolbar from 'TLBA' 2300, and keeps its own toolbar
// configuration under the shared identifier and its own window identifier.
#pragma once

#include "UToolbarWindow.h"

inline constexpr int16_t kTransferToolbarResource = 2300;

class TStdTransferToolbarSavePosWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TStdTransferToolbarSavePosWindow)
public:
    void ViewsCreated(int16_t viewId) override;
    void ToolbarCreated(std::string& identifier) override;
};

void InitUStdTransferToolbarSavePosWindow();
