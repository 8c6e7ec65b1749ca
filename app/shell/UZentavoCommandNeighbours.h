// What the application's menu commands and scripting events ask of the
// units above the shell: the order execution's and the assistants' state,
// the command objects those units make, the windows they open and the
// statement retrieval document. Each answer has a default that keeps the
// program's state unchanged (nothing runs, nothing is made), so that the
// shell runs on its own; the units install theirs through
// SetZentavoCommandNeighbours when they start.
#pragma once

#include <cstdint>
#include <string>

class TCommand;
class TDocument;
class TEntity;
class TEntityList;
namespace files {
struct FSSpec;
}
namespace ae {
class AppleEvent;
}

// What an order-execution or balance-query command is made with.
struct ExecutionRequest {
    int16_t command = 0;
    bool collective = false;   // 2652: the collective execution
    bool fromMenu = true;      // false for a scripting event
    bool askProtocol = false;  // ask whether to keep the protocol
    bool confirm = true;       // the event's ZTKA option
    std::string protocolFile;  // where the protocol goes; empty: none
};

class ZentavoCommandNeighbours {
public:
    virtual ~ZentavoCommandNeighbours() = default;
    // The order execution's running flag and whether online banking came up.
    virtual bool ExecutionRunning() { return false; }
    virtual bool OnlineBankingAvailable() { return false; }
    // Whether an account assistant is open; ends it without a result.
    virtual bool AccountAssistantOpen() { return false; }
    virtual void EndAccountAssistant() {}
    // Whether the print forms can be changed.
    virtual bool PrintFormsAvailable() { return false; }
    // A command object of a unit above the shell for a menu command number
    // (new entries, DTAUS check, XML and MT940 imports, SEPA import, card
    // payments, clipboard and code entries); nil when that unit is absent.
    virtual TCommand* MakeUnitCommand(int16_t /*command*/) { return nullptr; }
    virtual TCommand* MakeExecutionCommand(const ExecutionRequest& /*request*/) { return nullptr; }
    // The DTAUS check of a file posted as a command without user.
    virtual TCommand* MakeFileCheckCommand(const files::FSSpec& /*file*/) { return nullptr; }
    // The SEPA XML import of a file handed over by the file manager, as a
    // command without user; nil when the unit is absent.
    virtual TCommand* MakeSepaFileImportCommand(const files::FSSpec& /*file*/) { return nullptr; }
    // Runs an account or SEPA assistant with its three panels.
    virtual void RunAssistant(int16_t /*command*/, int16_t /*first*/, int16_t /*middle*/, int16_t /*last*/) {}
    // Opens the start assistant at its first page; false when no unit
    // above the shell offers it.
    virtual bool RunStartAssistant(int16_t /*first*/) { return false; }
    // The own account at a position of the global own-account list in its
    // account book, a saved view at a menu position, a template of a menu.
    virtual void OpenKontobuch(int16_t /*position*/) {}
    virtual void OpenSichtFromMenu(int16_t /*position*/) {}
    virtual TCommand* MakeTemplateCommand(int16_t /*menu*/, int16_t /*item*/) { return nullptr; }
    // The saved-view and template list windows.
    virtual void ShowSichtList() {}
    virtual void ShowVorlageList() {}
    // The software-update check.
    virtual void StartUpdateCheck() {}
    // The imports of scripting events whose records belong to units above
    // the shell (entries, templates, saved views, SEPA files): false when
    // the unit is not there, and the event stays unhandled.
    virtual bool ImportFromEvent(int32_t /*message*/, const ae::AppleEvent& /*event*/) { return false; }
    // Whether a file named to `zentavo --import` holds entries in the form
    // of the entry import; false when the unit is not there.
    virtual bool IsEntryImportFile(const std::string& /*path*/) { return false; }
    // The statement retrieval document: its service text, whether one is
    // open, closing it, importing a statement file into it (its result).
    virtual bool HasRetrievalDocument() { return false; }
    virtual void CloseRetrievalDocument() {}
    // Makes and initialises the retrieval document (nil: it cannot be made).
    virtual TDocument* MakeRetrievalDocument() { return nullptr; }
    virtual std::string RetrievalServiceText() { return {}; }
    // The retrieval document's result of importing a statement file.
    virtual int32_t ImportStatementFile(const files::FSSpec& /*file*/) { return 0; }
    // One of the document's four operations the application forwards
    // (0 download with progress, 1 read job entries, 2 import with
    // currency, 3 import), with its own four arguments.
    virtual int32_t RetrievalOperation(int16_t /*which*/, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
    // A result document's 'DLOG' view: its identifier (0: no such view),
    // its number of entries and the entry at a position (from 1) with one
    // use for the caller.
    virtual int32_t ResultViewID(TDocument* /*document*/) { return 0; }
    virtual int32_t ResultEntryCount(TDocument* /*document*/) { return 0; }
    virtual TEntity* ResultEntryAt(TDocument* /*document*/, int32_t /*position*/) { return nullptr; }
};

// Neighbours that answer a few questions themselves and pass every other one
// on to the neighbours installed before them, so that each unit above the
// shell adds its answers without knowing the others.
class ForwardingCommandNeighbours : public ZentavoCommandNeighbours {
public:
    bool ExecutionRunning() override { return fNext->ExecutionRunning(); }
    bool OnlineBankingAvailable() override { return fNext->OnlineBankingAvailable(); }
    bool AccountAssistantOpen() override { return fNext->AccountAssistantOpen(); }
    void EndAccountAssistant() override { fNext->EndAccountAssistant(); }
    bool PrintFormsAvailable() override { return fNext->PrintFormsAvailable(); }
    TCommand* MakeUnitCommand(int16_t command) override { return fNext->MakeUnitCommand(command); }
    TCommand* MakeExecutionCommand(const ExecutionRequest& request) override
    {
        return fNext->MakeExecutionCommand(request);
    }
    TCommand* MakeFileCheckCommand(const files::FSSpec& file) override { return fNext->MakeFileCheckCommand(file); }
    TCommand* MakeSepaFileImportCommand(const files::FSSpec& file) override
    {
        return fNext->MakeSepaFileImportCommand(file);
    }
    void RunAssistant(int16_t command, int16_t first, int16_t middle, int16_t last) override
    {
        fNext->RunAssistant(command, first, middle, last);
    }
    bool RunStartAssistant(int16_t first) override { return fNext->RunStartAssistant(first); }
    void OpenKontobuch(int16_t position) override { fNext->OpenKontobuch(position); }
    void OpenSichtFromMenu(int16_t position) override { fNext->OpenSichtFromMenu(position); }
    TCommand* MakeTemplateCommand(int16_t menu, int16_t item) override { return fNext->MakeTemplateCommand(menu, item); }
    void ShowSichtList() override { fNext->ShowSichtList(); }
    void ShowVorlageList() override { fNext->ShowVorlageList(); }
    void StartUpdateCheck() override { fNext->StartUpdateCheck(); }
    bool ImportFromEvent(int32_t message, const ae::AppleEvent& event) override
    {
        return fNext->ImportFromEvent(message, event);
    }
    bool IsEntryImportFile(const std::string& path) override { return fNext->IsEntryImportFile(path); }
    bool HasRetrievalDocument() override { return fNext->HasRetrievalDocument(); }
    void CloseRetrievalDocument() override { fNext->CloseRetrievalDocument(); }
    TDocument* MakeRetrievalDocument() override { return fNext->MakeRetrievalDocument(); }
    std::string RetrievalServiceText() override { return fNext->RetrievalServiceText(); }
    int32_t ImportStatementFile(const files::FSSpec& file) override { return fNext->ImportStatementFile(file); }
    int32_t RetrievalOperation(int16_t which, intptr_t a, intptr_t b, intptr_t c, intptr_t d) override
    {
        return fNext->RetrievalOperation(which, a, b, c, d);
    }
    int32_t ResultViewID(TDocument* document) override { return fNext->ResultViewID(document); }
    int32_t ResultEntryCount(TDocument* document) override { return fNext->ResultEntryCount(document); }
    TEntity* ResultEntryAt(TDocument* document, int32_t position) override
    {
        return fNext->ResultEntryAt(document, position);
    }

    ZentavoCommandNeighbours* fNext = nullptr;
};

// Puts the neighbours in front of the ones installed now (once; a second
// call changes nothing).
void InstallForwardingNeighbours(ForwardingCommandNeighbours& neighbours);

// Installs the neighbours (nil: the defaults); answers the previous ones.
ZentavoCommandNeighbours* SetZentavoCommandNeighbours(ZentavoCommandNeighbours* neighbours);
ZentavoCommandNeighbours& CommandNeighbours();

// The window of a module-wide list that its window owns, for the neighbours'
// list windows: brought forward while the list is open; otherwise a new
// list (made by `allocate`, initialised by `init`) is filled, shown in a new
// list window that frees it when it closes, and becomes `global`, which the
// window's list view clears when it closes. A failure frees the new list
// and passes on.
void ShowOwnedListWindow(TEntityList*& global, TEntityList* (*allocate)(), void (*init)(TEntityList& list));
