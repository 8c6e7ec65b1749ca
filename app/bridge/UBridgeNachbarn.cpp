#include "UBridgeNachbarn.h"

#include "UAusfuehrungCommand.h"
#include "UFailure.h"
#include "UGeldkarte.h"
#include "UHBCI.h"
#include "UEigenkontoKarteiView.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontostandabfrageCommand.h"
#include "UObject.h"
#include "USoftwareUpdate.h"
#include "UZentavoCommandNeighbours.h"

namespace {

constexpr int16_t kCmdAusfuehren = 2650;
constexpr int16_t kCmdKontostandabfrage = 2651;
constexpr int16_t kCmdAusfuehrenMitAbfragen = 2652;
constexpr int16_t kCmdGeldkarteLesen = 2043;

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
    // The money card is read through the kernel: its command is the
    // bridge's.
    TCommand* MakeUnitCommand(int16_t command) override
    {
        if (command != kCmdGeldkarteLesen)
            return fNext->MakeUnitCommand(command);
        auto* made = static_cast<TGeldkarteCommand*>(NewObjectOfClass(&TGeldkarteCommand::ClassRef()));
        FailNil(made);
        made->InitGeldkarteCommand(command);
        return made;
    }
};

// The entries' order checks ask the kernel through the entries the model
// keeps, and whether online banking is up through the bridge: until the
// bridge answers, every online order and every statement query is refused
// as "online banking not available".
class BridgePruefKernel final : public KontoeintragPruefKernel {
public:
    explicit BridgePruefKernel(KontoeintragPruefKernel& kernel) : fKernel(kernel) {}
    int32_t GetUeberweisungsParameter(const EintragBankZugang& bank, std::string_view segment, int16_t& lines,
                                      int16_t& width, std::string& textKeys) override
    {
        return fKernel.GetUeberweisungsParameter(bank, segment, lines, width, textKeys);
    }
    int32_t GetAuslandsZiellaender(const EintragBankZugang& bank, std::vector<HBCIZiellandRecord>& records) override
    {
        return fKernel.GetAuslandsZiellaender(bank, records);
    }
    bool IsSepaPurposeCodeErlaubt(const EintragBankZugang& bank, std::string_view segment,
                                  std::string_view purposeCode) override
    {
        return fKernel.IsSepaPurposeCodeErlaubt(bank, segment, purposeCode);
    }
    int32_t GetLandNummer(std::string_view code) override { return fKernel.GetLandNummer(code); }
    bool IsLandFlag2Set(std::string_view code) override { return fKernel.IsLandFlag2Set(code); }
    bool IsLandFlag3Set(std::string_view code) override { return fKernel.IsLandFlag3Set(code); }
    bool IsLandFlag5Set(std::string_view code) override { return fKernel.IsLandFlag5Set(code); }
    std::string GetGeschaeftsvorfallSegment(int16_t channel, int16_t kind, int16_t orderType) override
    {
        return fKernel.GetGeschaeftsvorfallSegment(channel, kind, orderType);
    }
    bool IsOnlineBankingVerfuegbar() override { return gHBCIReady; }
    bool IsBenutzerAdministrator() override { return fKernel.IsBenutzerAdministrator(); }

private:
    KontoeintragPruefKernel& fKernel;
};

// The own-accounts list's questions to the bridge: the kernel's state, and
// its balance query for the accounts selected in it (due or not). The
// list's other commands go on to the units installed before.
class BridgeEigenkontoListCommands final : public EigenkontoListCommands {
public:
    bool IsKernelStarted() override { return gHBCIReady; }
    bool IsOnlineOperationRunning() override { return gHBCIOperationRunning; }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView* view, const std::vector<TEigenkonto*>& accounts,
                          bool commandKey) override
    {
        if (command != kKontostandabfrageCommand)
            return fNext != nullptr ? fNext->MakeCommand(command, view, accounts, commandKey) : nullptr;
        if (gHBCIOperationRunning || view == nullptr)
            return nullptr;
        auto* made =
            static_cast<TKontostandabfrageCommand*>(NewObjectOfClass(&TKontostandabfrageCommand::ClassRef()));
        FailNil(made);
        made->InitKontostandabfrageCommand(command, view);
        return made;
    }
    EigenkontoListCommands* fNext = nullptr;
};

} // namespace

void InstallBridgeNachbarn()
{
    static BridgeNachbarn neighbours;
    InstallForwardingNeighbours(neighbours);
    InstallBridgePruefKernel();
    static BridgeEigenkontoListCommands listCommands;
    EigenkontoListCommands* current = GetEigenkontoListCommands();
    if (current != &listCommands) {
        listCommands.fNext = current;
        SetEigenkontoListCommands(&listCommands);
    }
}

void InstallBridgePruefKernel()
{
    // Installed once over the model's own kernel entries.
    static BridgePruefKernel kernel(GetKontoeintragPruefKernel());
    SetKontoeintragPruefKernel(&kernel);
}
