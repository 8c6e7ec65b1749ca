// The shell's questions that the online-banking bridge answers: whether an
// execution runs, the execution and balance-query commands of the menu and
// of scripting events, and the software-update settings of the help menu.
#pragma once

void InstallBridgeNachbarn();
