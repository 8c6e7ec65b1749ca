// The shell's questions that the online-banking bridge answers: whether an
// execution runs, the execution and balance-query commands of the menu and
// of scripting events, and the software-update settings of the help menu.
#pragma once

void InstallBridgeNachbarn();
// The entries' order checks learn from the bridge whether online banking is
// up (the kernel started); InstallBridgeNachbarn installs it too.
void InstallBridgePruefKernel();
