#include "UDocumentShell.h"

namespace {

DocumentShell gNoShell;
DocumentShell* gDocumentShell = nullptr;

} // namespace

void SetDocumentShell(DocumentShell* shell) { gDocumentShell = shell; }

DocumentShell& GetDocumentShell() { return gDocumentShell ? *gDocumentShell : gNoShell; }
