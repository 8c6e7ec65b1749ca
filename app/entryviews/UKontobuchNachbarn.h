// The shell asks the units above it for the account books of its accounts
// menu and for the entry and template imports of scripting events (and of
// `zentavo --import`); this unit answers those and passes every other
// question on to the neighbours installed before it.
#pragma once

// Installs the answers; what was installed before keeps answering the rest.
void InstallKontobuchNeighbours();
