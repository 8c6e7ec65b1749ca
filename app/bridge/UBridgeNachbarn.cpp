#include "UBridgeNachbarn.h"

#include "UAusfuehrungCommand.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UKontostandabfrageCommand.h"
#include "UObject.h"
#include "USoftwareUpdate.h"
#include "UZentavoCommandNeighbours.h"

namespace {

constexpr int16_t kCmdAusfuehren = 2650;
constexpr int16_t kCmdKontostandabfrage = 2651;
constexpr int16_t kCmdAusfuehrenMitAbfragen = 2652;

class BridgeNachbarn : public ForwardingCommandNeighbours {
public:
    bool ExecutionRunning() override { return gHBCIOperationRunning; }
    // Online banking is there once the kernel's start found its folders.
    bool OnlineBankingAvailable() override { return gHBCIReady; }
    // 2650 runs the pending orders, 2652 with the due balance queries, 2651
    // the due balance queries only; none while another run goes on.
    TCommand* MakeExecutionCommand(const ExecutionRequest& request) override
    {
        if (gHBCIOperationRunning)
            return nullptr;
        switch (request.command) {
        case kCmdAusfuehren:
        case kCmdAusfuehrenMitAbfragen:
            return MakeAusfuehrungsCommand(request.command, nullptr, request.command == kCmdAusfuehrenMitAbfragen);
        case kCmdKontostandabfrage: {
            auto* made =
                static_cast<TKontostandabfrageCommand*>(NewObjectOfClass(&TKontostandabfrageCommand::ClassRef()));
            FailNil(made);
            made->InitKontostandabfrageCommand(request.command, nullptr);
            made->fFrageProtokoll = request.askProtocol;
            return made;
        }
        default: return fNext->MakeExecutionCommand(request);
        }
    }
    void StartUpdateCheck() override { ShowSoftwareUpdateSettings(); }
};

} // namespace

void InstallBridgeNachbarn()
{
    static BridgeNachbarn neighbours;
    InstallForwardingNeighbours(neighbours);
}
