#include "UPaymentFileCommands.h"

#include <vector>

#include "UDTA.h"
#include "UFormPrinting.h"
#include "UPaymentFileImport.h"
#include "UUser.h"
#include "UZentavoDatabase.h"
#include "UZentavoCommandNeighbours.h"

namespace {

constexpr int16_t kDTAUSCheckCommand = 2042;
constexpr int16_t kChangeFormsCommand = 2040;

// The shell asks these for the commands of the units above it; what is not
// the payment files' goes on to the neighbours installed before (replacing
// them lost the account books' and the entries' answers).
class PaymentFileCommandNeighbours : public ForwardingCommandNeighbours {
public:
    TCommand* MakeUnitCommand(int16_t command) override
    {
        if (command == cSepaXMLImport) {
            auto* import = new TSepaXMLImportCommend();
            import->InitSepaXMLImportCommand(command);
            return import;
        }
        if (command == kChangeFormsCommand) {
            auto* forms = new TChangeVordruckeCommand();
            forms->InitChangeVordruckeCommand(command, nullptr, nullptr, nullptr);
            return forms;
        }
        if (command != kDTAUSCheckCommand)
            return fNext->MakeUnitCommand(command);
        auto* check = new TDTACheckCommand();
        check->InitDTACheckCommand(command);
        return check;
    }
    // The forms can be changed once the start found standard forms.
    bool PrintFormsAvailable() override { return FormsFolder().standardFormsAvailable; }
    TCommand* MakeFileCheckCommand(const files::FSSpec& file) override
    {
        auto* check = new TDTACheckCommandWithOutUser();
        check->InitWithFile(kDTAUSCheckCommand, file);
        return check;
    }
    TCommand* MakeSepaFileImportCommand(const files::FSSpec& file) override
    {
        auto* import = new TSepaXMLImportCommendWithOutUser();
        import->InitWithFile(cSepaXMLImport, file);
        return import;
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

// The results grid's import commands: rows count from 1, the set's items
// from 0.
void ImportFromGrid(TDTACheckGridView* grid, bool selectedOnly)
{
    std::vector<int32_t> selected;
    if (selectedOnly)
        grid->EachSelectedRow(
            [](int16_t row, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(row - 1); },
            &selected);
    auto* command = new TDTAListImportCommand();
    try {
        command->InitDTAListImportCommand(selectedOnly ? cDTAImportSelected : cDTAImportAll, grid->fCheckedSet,
                                          selected);
        command->DoIt();
    } catch (...) {
        command->Free();
        throw;
    }
    command->Free();
}

} // namespace

void InstallPaymentFileCommands()
{
    static PaymentFileCommandNeighbours neighbours;
    InitUDTA();
    InitUPaymentFileImport();
    SetImportLoginProc(LoginForImport);
    SetDTAListImport(ImportFromGrid);
    InstallForwardingNeighbours(neighbours);
}
