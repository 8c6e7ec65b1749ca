#include "UKontobuchNachbarn.h"

#include "UEigenkonto.h"
#include "UKontobuch.h"
#include "UKontoeintragImportCommand.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"

namespace {

class KontobuchNeighbours : public ZentavoCommandNeighbours {
public:
    ZentavoCommandNeighbours* fNext = nullptr;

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
    void RunAssistant(int16_t command, int16_t first, int16_t middle, int16_t last) override
    {
        fNext->RunAssistant(command, first, middle, last);
    }
    // The own account at the position (from 1) of the program's list.
    void OpenKontobuch(int16_t position) override
    {
        TZentavoApplication* application = TheZentavoApplication();
        TEntityList* accounts = application ? application->fEigenkontoList : nullptr;
        if (!accounts || position < 1 || position > accounts->GetSize())
            return;
        auto* account = dynamic_cast<TEigenkonto*>(accounts->GetEntity(position, 0));
        ::OpenKontobuch(account);
    }
    void OpenSichtFromMenu(int16_t position) override { fNext->OpenSichtFromMenu(position); }
    TCommand* MakeTemplateCommand(int16_t menu, int16_t item) override { return fNext->MakeTemplateCommand(menu, item); }
    void ShowSichtList() override { fNext->ShowSichtList(); }
    void ShowVorlageList() override { fNext->ShowVorlageList(); }
    void StartUpdateCheck() override { fNext->StartUpdateCheck(); }
    bool ImportFromEvent(int32_t message, const ae::AppleEvent& event) override
    {
        if (message != kEintragsEvent && message != kVorlagenEvent)
            return fNext->ImportFromEvent(message, event);
        ImportKontoeintraegeFromEvent(message, event);
        return true;
    }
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
};

} // namespace

void InstallKontobuchNeighbours()
{
    static KontobuchNeighbours neighbours;
    if (&CommandNeighbours() == &neighbours)
        return;
    neighbours.fNext = &CommandNeighbours();
    SetZentavoCommandNeighbours(&neighbours);
}
