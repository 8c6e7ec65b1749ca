#include "UDocumentShell.h"

#include "UEntity.h"

namespace {

DocumentShell gNoShell;
DocumentShell* gDocumentShell = nullptr;

} // namespace

void SetDocumentShell(DocumentShell* shell) { gDocumentShell = shell; }

DocumentShell& GetDocumentShell() { return gDocumentShell ? *gDocumentShell : gNoShell; }

namespace {

void EachUserOfPass(TEntityList* list, DocumentUserProc proc, void* data, int32_t currentID, bool administrators)
{
    DocumentShell& shell = GetDocumentShell();
    const int32_t count = list->GetSize();
    for (int32_t i = 1; i <= count; ++i) {
        TEntity* user = list->GetEntity(i, 0);
        if (!user)
            continue;
        try {
            if (user->GetID() != currentID && shell.IsAdministrator(user) == administrators)
                proc(user, data);
        } catch (...) {
            user->Release();
            throw;
        }
        user->Release();
    }
}

} // namespace

void EachDocumentUser(DocumentUserProc proc, void* data)
{
    DocumentShell& shell = GetDocumentShell();
    TEntity* current = shell.CurrentUser();
    if (!current)
        return;
    proc(current, data);
    if (!shell.IsAdministrator(current))
        return;
    TEntityList* list = shell.LoadedUserList();
    TEntityList* temporary = nullptr;
    if (!list)
        list = temporary = shell.NewUserList();
    if (!list)
        return;
    try {
        EachUserOfPass(list, proc, data, current->GetID(), true);
        EachUserOfPass(list, proc, data, current->GetID(), false);
    } catch (...) {
        if (temporary)
            temporary->Free();
        throw;
    }
    if (temporary)
        temporary->Free();
}
