#include "UPaymentFileCommands.h"

#include "UDTA.h"
#include "UPaymentFileImport.h"
#include "UUser.h"
#include "UZentavoDatabase.h"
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

// The login of the open database's users, asked when a file handed over
// without a user is to be imported; no database, no login.
bool LoginForImport()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    if (database == nullptr || !database->IsOpen())
        return false;
    std::string name, password;
    return LoginUser(name, password, database->GetPasswordService()) && LoggedInUser() != nullptr;
}

} // namespace

void InstallPaymentFileCommands()
{
    static PaymentFileCommandNeighbours neighbours;
    InitUDTA();
    SetImportLoginProc(LoginForImport);
    SetZentavoCommandNeighbours(&neighbours);
}
