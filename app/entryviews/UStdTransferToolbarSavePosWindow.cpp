/*
 * Replaces the view id it is given with one toolbar resource, and adds the window's identifier to
 * the key before the base class uses it.
 */
#include "UStdTransferToolbarSavePosWindow.h"

#include "UEntityView.h"

MA_DEFINE_CLASS(TStdTransferToolbarSavePosWindow, TSavePosWindow)

void TStdTransferToolbarSavePosWindow::ViewsCreated(int16_t) { TSavePosWindow::ViewsCreated(kTransferToolbarResource); }

void TStdTransferToolbarSavePosWindow::ToolbarCreated(std::string& identifier) {
    AppendWindowIdentifier(identifier, fIdentifier);
    TSavePosWindow::ToolbarCreated(identifier);
}

void InitUStdTransferToolbarSavePosWindow() { RegisterClassName(TStdTransferToolbarSavePosWindow::ClassRef()); }
