#include "UPaymentFileCommands.h"

#include "UDTA.h"
#include "UZentavoCommandNeighbours.h"

namespace {

constexpr int16_t kDTAUSCheckCommand = 2042;

// The shell asks these for the commands of the units above it; the ones
// not answered here stay with the defaults until their units come.
class PaymentFileCommandNeighbours : public ZentavoCommandNeighbours {
public:
    TCommand* MakeUnitCommand(int16_t command) override
    {
        if (command != kDTAUSCheckCommand)
            return nullptr;
        auto* check = new TDTACheckCommand();
        check->InitDTACheckCommand(command);
        return check;
    }
    TCommand* MakeFileCheckCommand(const files::FSSpec& file) override
    {
        auto* check = new TDTACheckCommandWithOutUser();
        check->InitWithFile(kDTAUSCheckCommand, file);
        return check;
    }
};

} // namespace

void InstallPaymentFileCommands()
{
    static PaymentFileCommandNeighbours neighbours;
    InitUDTA();
    SetZentavoCommandNeighbours(&neighbours);
}
