// What the whole-database document asks of the application shell: the
// logged-in user and the users of the database, the database's 'fusg'
// value and file name, the program's short version, the new database of an
// import, and the user kind. The shell installs its answers at start;
// without them the document has no current user, and so writes and reads
// no per-user data. The other kinds that live above the model (saved
// views, category rules, forms) are made by the makers their units
// register at the program's start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/FileSpecs.h"

class TEntity;
class TEntityList;

class DocumentShell {
public:
    virtual ~DocumentShell() = default;
    // The logged-in user (not retained), nil before login.
    virtual TEntity* CurrentUser() { return nullptr; }
    virtual bool IsAdministrator(TEntity* /*user*/) { return false; }
    virtual std::string UserName(TEntity* /*user*/) { return {}; }
    // The user of that name with one use for the caller, nil when none.
    virtual TEntity* FindUserByName(std::string_view /*name*/) { return nullptr; }
    // The application's loaded user list, nil when none is loaded.
    virtual TEntityList* LoadedUserList() { return nullptr; }
    // A new list of all users, freed by the caller.
    virtual TEntityList* NewUserList() { return nullptr; }
    // After an imported user was stored: whether it is an administrator.
    virtual bool IsImportedAdministrator(TEntity* user) { return IsAdministrator(user); }
    virtual int32_t GetFusgValue() { return 0; }
    virtual void SetFusgValue(int32_t /*value*/) {}
    virtual std::string DatabaseFileName() { return {}; }
    virtual std::string ShortVersionString() { return {}; }
    // A new, initialised entity of a kind the model does not know; nil for
    // none.
    virtual TEntity* NewEntity(uint32_t /*kind*/, TEntity* /*importParameter*/) { return nullptr; }
    // Asks where to make a new database and makes and opens it (command
    // 1351); the cancel failure when the user cancels.
    virtual void NewDatabase(int16_t /*command*/) {}
    // Opens the database file again after an import into a new database.
    virtual void OpenDatabase(const files::FSSpec& /*spec*/) {}
    // The application database's alert (alert 2062 of an import without an
    // administrator, alert 2060 of a non-administrator's export).
    virtual void ShowAlert(int16_t /*id*/) {}
};

// The users whose data the current user may export: for an administrator
// the current user first, then the other administrators, then every other
// user of the loaded user list (or of a temporary one, freed afterwards,
// also after a failure); for anyone else only the current user. Nothing
// without a current user. The procedure gets no use of its own.
using DocumentUserProc = void (*)(TEntity* user, void* data);
void EachDocumentUser(DocumentUserProc proc, void* data);

// A new, initialised entity of one kind for the document (its records
// written, its elements read), tied to the import parameter where the kind
// asks for it.
using DocumentEntityMaker = TEntity* (*)(TEntity* importParameter);
// Registers (or, with nil, removes) the maker of a kind that lives above
// the model.
void SetDocumentEntityMaker(uint32_t kind, DocumentEntityMaker maker);
// The registered maker's entity; nil when no maker is registered for the
// kind.
TEntity* NewRegisteredDocumentEntity(uint32_t kind, TEntity* importParameter);

void SetDocumentShell(DocumentShell* shell);
// Never nil: a shell that answers as above when none is installed.
DocumentShell& GetDocumentShell();
