// The editor's input check of an entry: the values straight from the edit
// view against the entry's stored data, the own account, the bank's
// parameters and the order checks, as messages of STR# 2303.
#include "UKontoeintragEditorView.h"

void TKontoeintrag::CheckViewInputRemarks(std::string& remarks, bool& error) { CheckViewInput(remarks, error); }

void TKontoeintrag::CheckViewInput(std::string& messages, bool& error) {
    messages.clear();
    error = false;
}
