// The program's composition of its layers: what the program's entry
// installs before the main block runs.
#pragma once

// Fills the start's slots of the units above the shell and installs the
// bridge's hooks in the kernel's start and the database's opening; once
// per process, before the main block.
void InstallProgramStart();
