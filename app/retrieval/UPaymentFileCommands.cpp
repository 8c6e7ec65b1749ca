#include "UPaymentFileCommands.h"

#include <vector>

#include "UAbrufDocument.h"
#include "UApplication.h"
#include "UDTA.h"
#include "UFailure.h"
#include "UMT940Import.h"
#include "UFormPrinting.h"
#include "UPaymentFileImport.h"
#include "UZentavoApplication.h"
#include "files/FileSpecs.h"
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
        if (command == kMT940ImportCommand) {
            auto* import = new TMT940ImportCommand();
            import->InitMT940ImportCommand(command);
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
    // The retrieval document the application makes through its menu
    // command (an MT940 import makes it when none is open): this layer owns
    // it, so it is made and found here.
    bool HasRetrievalDocument() override { return GetCurrentAbrufDocument() != nullptr; }
    TDocument* MakeRetrievalDocument() override { return EnsureAbrufDocument(); }
    // An MT940 file handed over by the menu's import or by a script: the
    // retrieval document reads it into the account books.
    int32_t ImportStatementFile(const files::FSSpec& file) override
    {
        TAbrufDocument* document = GetCurrentAbrufDocument();
        FailNil(document);
        document->ImportStatementFile(files::FSSpecPath(file));
        return 0;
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

// The login of the user's database, asked when a file handed over without
// a user is to be imported. A file handed over at start finds no database
// open (the start opens none when it is given a file): the database the
// program opens at a start without one is opened now, and its opening asks
// the login; a refused login ends the opening, and with it the import.
bool LoginForImport()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    if (database == nullptr)
        return false;
    if (!database->IsOpen()) {
        auto* application = dynamic_cast<TZentavoApplication*>(gApplication);
        if (application == nullptr)
            return false;
        application->OpenStartDatabase();
        return database->IsOpen() && LoggedInUser() != nullptr;
    }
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

// The MT940 import command's view of the retrieval document: made when
// there is none, then handed the file.
class MT940Import : public MT940RetrievalDocument {
public:
    void ImportMT940File(const files::FSSpec& file) override { (void)CommandNeighbours().ImportStatementFile(file); }
};

MT940RetrievalDocument* EnsureMT940Import()
{
    auto* application = dynamic_cast<TAbrufApplication*>(gApplication);
    if (application == nullptr)
        return nullptr;
    application->EnsureRetrievalDocument();
    static MT940Import import;
    return &import;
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
    SetEnsureRetrievalDocumentHook(&EnsureMT940Import);
}
