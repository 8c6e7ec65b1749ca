#include "UDocumentShell.h"

#include <map>

#include "UEntity.h"

namespace {

DocumentShell gNoShell;
DocumentShell* gDocumentShell = nullptr;

std::map<uint32_t, DocumentEntityMaker>& DocumentEntityMakers()
{
    static std::map<uint32_t, DocumentEntityMaker> makers;
    return makers;
}

} // namespace

void SetDocumentEntityMaker(uint32_t kind, DocumentEntityMaker maker)
{
    if (maker)
        DocumentEntityMakers()[kind] = maker;
    else
        DocumentEntityMakers().erase(kind);
}

TEntity* NewRegisteredDocumentEntity(uint32_t kind, TEntity* importParameter)
{
    const auto found = DocumentEntityMakers().find(kind);
    return found != DocumentEntityMakers().end() ? found->second(importParameter) : nullptr;
}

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
