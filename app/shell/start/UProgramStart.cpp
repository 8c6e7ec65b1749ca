// The program's composition: the units above the shell take their places
// in the start's tables, and the online-banking bridge its hooks in the
// kernel's start and the database's opening. The program's entry calls it
// before the main block; the tests that start the program as a user meets
// it call the same, so both start one and the same program.
#include "UProgramStart.h"

#include "UAbrufDocument.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungLoeschen.h"
#include "UBridgeNachbarn.h"
#include "UDepotAbfrage.h"
#include "UCGContextView.h"
#include "UDataStreams.h"
#include "UEintragsDurchlaeufe.h"
#include "UAbrufAusfuehrung.h"
#include "UFormPrintHandlers.h"
#include "UFormPrinting.h"
#include "UFuTextPopup.h"
#include "UGeldkarteAbgleich.h"
#include "UHBCI.h"
#include "UHHDOpt.h"
#include "USoftwareUpdate.h"
#include "UMainBlock.h"
#include "UMainListItem.h"
#include "UInStreams.h"
#include "UPaymentFileCommands.h"
#include "UPieChartView.h"
#include "UProgramSavedWindows.h"
#include "UPurposeCodePopup.h"
#include "USearchDatePopup.h"
#include "USavedWindows.h"
#include "UServiceTables.h"
#include "USicht.h"
#include "UKategorieAutoItem.h"
#include "UKategorieAutoItemController.h"
#include "USplitView.h"
#include "USummeCommand.h"
#include "UBelegList.h"
#include "UFinanzStatus.h"
#include "UKontoauszug.h"
#include "USammlerPrintHandler.h"
#include "UExportKernel.h"
#include "UKategorieReport.h"
#include "UKontoAuswertung.h"
#include "UKontoverlauf.h"
#include "USichtMessenger.h"
#include "USichtView.h"
#include "UVorlageMessenger.h"
#include "UStartUnits.h"
#include "UKontobuchNachbarn.h"
#include "UKontoeintragKarteiView.h"
#include "UAssistent.h"
#include "UKontoAssistentHandler.h"
#include "UEigenkontoAssistentBridge.h"
#include "UZentavoAssistent.h"
#include "UZentavoAssistentRDHDisk.h"
#include "UZentavoAssistentPINTAN.h"
#include "UZentavoAssistentOther.h"
#include "UZentavoAssistentPayPal.h"
#include "UZentavoAssistentDB.h"
#include "USEPAAssistentHandler.h"
#include "UVerwendungsTextPopup.h"
#include "UZentavoDatabase.h"
#include "UZentavoNeighbours.h"
#include "Version.h"
#include "ZentavoKernel.h"

// The reconciliation's unit start, declared here so that the program's start
// needs none of the reconciliation's headers.
void InitUKontoabgleich();
// The entry list views' class names and their answer to the entry lists.
void InitUKontoeintragKarteiViews();
// The retrieval's script engine (its header brings the application's date
// type too).
void InstallAbrufScriptEngine();
// The kernel's statement objects reach the retrieval's class and map hooks.
void InstallGenericObjectAnswers();
// The retrieval's turnover runs in the order execution.
void InstallTurnoverImports();
// The account books' classes.
void InitUKontobuch();
// The execution commands' start and their place in the entry lists (their
// headers bring the application's date type too).
void InitUAusfuehrung();
void RegisterAusfuehrungsBefehle();
// The entry editor's class names.
void InitUKontoeintragView();
// The foreign-payment and collector editors, their window and dialog items.
void InitUAuslandKontoeintragItemView();
void InitUSammlerView();
void InitUStdTransferToolbarSavePosWindow();
void InitUKontoeintragDialogItems();
// The entry lists' commands: mark-as, un-booking, reconciliation, deletion,
// new entries, templates and categories.
void InitEintragsBefehle();


namespace {

// The statement-retrieval document's setting that holds the kernel's
// execution mode for a run.
constexpr int32_t kAbrufExecutionModeSetting = 187;

// The statement-retrieval document as the online runs of the bridge and the
// reports meet it: opened when none is open, its execution mode for the
// kernel's run, and the current account of a securities query.
void InstallAbrufDocumentServices()
{
    const auto open = [] { (void)EnsureAbrufDocument(); };
    const auto mode = [] {
        return static_cast<int16_t>(EnsureAbrufDocument()->GetVariableNumber(kAbrufExecutionModeSetting));
    };
    AusfuehrungsDienste execution = GetAusfuehrungsDienste();
    execution.openAbrufDocument = open;
    execution.executionMode = mode;
    SetAusfuehrungsDienste(execution);
    LoeschDienste deletion = GetLoeschDienste();
    deletion.openAbrufDocument = open;
    deletion.executionMode = mode;
    SetLoeschDienste(std::move(deletion));
    DepotAbfrageDienste securities = GetDepotAbfrageDienste();
    securities.openAbrufDocument = open;
    securities.executionMode = mode;
    securities.setAbrufKonto = [](TEigenkonto* account) {
        bool profileMade = false;
        (void)EnsureAbrufDocument()->PrepareForAccount(account, profileMade, 1);
    };
    SetDepotAbfrageDienste(std::move(securities));
    FinanzStatusDienste status = GetFinanzStatusDienste();
    status.kernel.openAbrufDocument = open;
    status.kernel.executionMode = mode;
    SetFinanzStatusDienste(std::move(status));
    KontoauszugDienste statements = GetKontoauszugDienste();
    statements.kernel.openAbrufDocument = open;
    statements.kernel.executionMode = mode;
    SetKontoauszugDienste(std::move(statements));
}

// The units above the shell take their places in the start's tables.
void FillUpperStartUnits()
{
    FillStartUnit("InitUCGContextView", [](StartUnitState&) { InitUCGContextView(); });
    FillStartUnit("InitUPieChartView", [](StartUnitState&) { InitUPieChartView(); });
    FillStartUnit("InitUSplitView", [](StartUnitState&) { InitUSplitView(); });
    FillStartUnit("InitUMainListItem", [](StartUnitState&) { InitUMainListItem(); });
    FillStartUnit("InitUSicht", [](StartUnitState&) {
        InitUSicht();
        InstallSichtNeighbours();
        InitUSichtView();
        InitUKategorieAutoItem();
        InitUKategorieAutoItemController();
        GetEintragsAnsichtDienste().openSichtForKonto = &OpenSichtForKonto;
        // The database document's backup holds the views and the rules.
        InstallSichtDocumentKind();
        InstallKategorieAutoItemDocumentKind();
    });
    FillStartUnit("InitUSichtMessenger", [](StartUnitState&) { InitUSichtMessenger(); });
    FillStartUnit("InitUVorlageMessenger", [](StartUnitState&) { InitUVorlageMessenger(); });
    FillStartUnit("InitUSearchDatePopup", [](StartUnitState&) { InitUSearchDatePopup(); });
    // The receipt list belongs to the sum commands' unit; the online
    // reports and the collector print handler start with them.
    FillStartUnit("InitUSummeCommand", [](StartUnitState&) {
        InitUSummeCommand();
        InitUBelegList();
        InitUFinanzStatus();
        InitUKontoauszug();
        InitUSammlerPrintHandler();
    });
    FillStartUnit("InitUKategorieReport", [](StartUnitState&) { InitUKategorieReport(); });
    FillStartUnit("InitUKontoverlauf", [](StartUnitState&) { InitUKontoverlauf(); });
    FillStartUnit("InitUKontoAuswertung", [](StartUnitState&) {
        InitUKontoAuswertung();
        InstallBerichtKontenlisteBefehle();
    });
    FillStartUnit("InitUDataStreams", [](StartUnitState&) {
        InitUDataStreams();
        // The retrieval's scripts and bank profiles: without the folders
        // no import script runs, and no field of a statement reaches the
        // entry beyond what the reader itself takes.
        SetUpDataFolders(StandardDataFolderPlaces());
        InstallPaymentFileCommands();
        InstallAbrufScriptEngine();
        InstallGenericObjectAnswers();
        InstallTurnoverImports();
        InstallAbrufDocumentServices();
        InstallGeldkarteAbgleich();
    });
    // The entry views' start: the purpose field, its popups and the
    // entries' rendering of their date placeholders.
    FillStartUnit("InitUKontobuch", [](StartUnitState&) {
        InitUPurposeCodePopup();
        InitUFuTextPopup();
        InitUVerwendungsTextPopup();
        InitUKontoeintragKarteiViews();
        InstallEintragsAnsichtDienste();
        ProgramNeighbours().fPasses = &ProgramEntryPasses();
        InitUKontobuch();
        InstallKontobuchNeighbours();
        InitUKontoeintragView();
        InitUAuslandKontoeintragItemView();
        InitUSammlerView();
        InitUStdTransferToolbarSavePosWindow();
        InitUKontoeintragDialogItems();
        InitEintragsBefehle();
        ProgramNeighbours().fPurposeMenuFiller = &FillVerwendungsTextMenu;
    });
    FillStartUnit("InitUHBCI", [](StartUnitState&) { InitUHBCI(ZENTAVO_VERSION); });
    FillStartUnit("InitUSoftwareUpdate", [](StartUnitState&) { InitUSoftwareUpdate(); });
    FillStartUnit("InitUHHDOpt", [](StartUnitState&) { InitUHHDOpt(); });
    FillStartUnit("InitUKontoabgleich", [](StartUnitState&) { InitUKontoabgleich(); });
    FillStartUnit("InitUAusfuehrung", [](StartUnitState&) {
        InitUAusfuehrung();
        RegisterAusfuehrungsBefehle();
        InstallAbrufFuerAusfuehrung();
        InstallBridgeNachbarn();
        InitUAssistent();
        InitUZentavoAssistent();
        InitUZentavoAssistentRDHDisk();
        InitUZentavoAssistentPINTAN();
        InitUZentavoAssistentOther();
        InitUZentavoAssistentPayPal();
        InstallKontoAssistent();
        InstallAuftragsbestandAssistent();
        InstallLastschriftRueckgabeAssistent();
        InstallEigenkontoAssistentBridge([] { (void)EnsureAbrufDocument(); });
        ProgramNeighbours().fAccountAssistantOpen = &IsAccountAssistantOpen;
    });
    // The payment forms: the standard forms found, the forms of each
    // database loaded when it opens, the paper orders of the execution run
    // printed with them.
    FillStartUnit("InitUFormPrinting", [](StartUnitState&) {
        InitUFormPrinting();
        InstallVordruckDocumentKind();
        InstallFormPrintingForExecution();
        InstallFormPrintingForEditor();
        ProgramNeighbours().fFormLoader = &LoadStandardVordrucke;
        ProgramNeighbours().fFormReleaser = &ReleaseStandardVordrucke;
    });
    FillStartUnit("InitUZentavoAssistentDB", [](StartUnitState&) {
        InitUZentavoAssistentDB();
        InstallStartAssistent();
    });
    FillStartUnit("InitUSEPAAssistentHandler", [](StartUnitState&) {
        InitUSEPAAssistentHandler();
        InstallSEPAAssistent();
    });
}

} // namespace

void InstallProgramStart()
{
    FillUpperStartUnits();
    SetUnfilledServicesCheck(&UnfilledServiceMembers);
    // The windows a user had open come back at the next login.
    SetSavedWindowOpeners(&ProgramSavedWindowOpeners());
    SetApplicationKernelHooks(&AddZentavoBridgeKernelHooks);
    SetDatabaseOpenedHook(&OpenUHBCISessionForDatabase);
    // A book's MT940 or camt export writes through the kernel, whose
    // session a database without bank accesses never opened.
    SetExportKernelOpener([] { return OpenUHBCISession(); });
}
