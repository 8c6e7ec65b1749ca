// The program's openers of the windows a user had open: the application's
// own commands for the lists, the saved views' editor and the account book.
#pragma once

class SavedWindowOpeners;

// The openers the program's start installs (they live as long as the
// program).
SavedWindowOpeners& ProgramSavedWindowOpeners();
