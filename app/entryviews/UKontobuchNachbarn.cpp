#include "UKontobuchNachbarn.h"

#include "UEigenkonto.h"
#include "UKontobuch.h"
#include "UKontoeintragImportCommand.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"

namespace {

// The account book and the entry import answer the shell's questions about
// them; every other question goes on to the neighbours installed before.
class KontobuchNeighbours : public ForwardingCommandNeighbours {
public:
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
    bool ImportFromEvent(int32_t message, const ae::AppleEvent& event) override
    {
        if (message != kEintragsEvent && message != kVorlagenEvent)
            return fNext->ImportFromEvent(message, event);
        ImportKontoeintraegeFromEvent(message, event);
        return true;
    }
    bool IsEntryImportFile(const std::string& path) override { return IsKontoeintragTextFile(path); }
};

} // namespace

void InstallKontobuchNeighbours()
{
    static KontobuchNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
}
