/*
 * Holds the start sequence as three tables of named start functions and runs a table from top to
 * bottom against one shared state. Slots with a null function are passed over, and units above the
 * shell put their functions in by name, which has to happen before the table is run. The state
 * carries two results back to the caller: whether the numbers unit started and whether the check
 * digit library is available. A separately installed check lists services left empty, which are
 * logged and stop a debug build.
 */
#include "UStartUnits.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "UAnimatedIconView.h"
#include "UBank.h"
#include "UBankHolidays.h"
#include "UCFXMLReader.h"
#include "UDialog.h"
#include "UDisclosureIcon.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityChooser.h"
#include "UFremdkonto.h"
#include "UFremdkontoEditText.h"
#include "UFuDialog.h"
#include "UGridView.h"
#include "UHFPrintHandler.h"
#include "UIconFamilyView.h"
#include "UInternetConfig.h"
#include "UItemList.h"
#include "USortList.h"
#include "UKategorie.h"
#include "UKategorieMessenger.h"
#include "UKonto.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "UMapPopup.h"
#include "UNorvakBinding.h"
#include "UNumbers.h"
#include "UOtherItemPopUp.h"
#include "UPassword.h"
#include "UPrinting.h"
#include "UQuickTimeImageView.h"
#include "UTEView.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UUserLabelPopup.h"
#include "UWaehrung.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "UZentavoNeighbours.h"
#include "UZentavoXMLReader.h"
#include "USystemGlue.h"
#include "UZentavoXMLWriter.h"

namespace {

// Handed to the two units that take a creator code, so that both start with the same one.
constexpr uint32_t kStartCreator = 0x5A545639; // 'ZTV9'

// Adapts a start function without parameters to the signature the tables need. The function is a
// template argument, so each unit gets a wrapper of its own and the table can hold ordinary
// function pointers.
template <void (*Start)()>
void Plain(StartUnitState&)
{
    Start();
}

// The tables are not const because FillStartUnit writes into their slots; the accessors below hand
// out spans of const units, so a caller can run a table but not change it.
StartUnit kFrameworkUnits[] = {
    {"InitUPrinting", &Plain<InitUPrinting>},
    {"InitUTEView", &Plain<InitUTEView>},
    {"InitUDialog", &Plain<InitUDialog>},
    {"InitUGridView", &Plain<InitUGridView>},
    {"InitUPassword", &Plain<InitUPassword>},
};

// Lambdas stand where a unit takes an argument, gives a result or needs a second step. Only the
// numbers unit and the check digit library write to the state; if neither runs, the state keeps
// the values it came with.
StartUnit kZentavoUnits[] = {
    {"InitUEntity", &Plain<InitUEntity>},
    {"InitUNumbers", [](StartUnitState& state) { state.numbersStarted = InitUNumbers(); }},
    // The framework's three hook values start cleared in this framework.
    {"ClearFrameworkHooks", nullptr},
    {"InitUMapPopup", &Plain<InitUMapPopup>},
    {"InstallSchemaFlippers", nullptr},
    {"InitUToolbarWindow", &Plain<InitUToolbarWindow>},
    // The file utilities need no start.
    {"InitFileUtilities", nullptr},
    {"InitUIconFamilyView", [](StartUnitState&) { InitUIconFamilyView(kStartCreator); }},
    {"InitUDisclosureIcon", &Plain<InitUDisclosureIcon>},
    {"InitUAnimatedIconView", &Plain<InitUAnimatedIconView>},
    {"InitUZentavoDialogItems", &Plain<InitUZentavoDialogItems>},
    // Every database opened from now on loads the currency list: without
    // it no amount converts between DM and euro.
    {"InitUWaehrung",
     [](StartUnitState&) {
         // The loader and the releaser are hung in together, after the currency unit itself has
         // started.
         InitUWaehrung();
         ProgramNeighbours().fCurrencyLoader = &LoadCurrencyList;
         ProgramNeighbours().fCurrencyReleaser = &ReleaseCurrencyList;
     }},
    {"InitUItemList", &Plain<InitUItemList>},
    {"InitUSortList", &Plain<InitUSortList>},
    {"InitUOtherItemPopUp", &Plain<InitUOtherItemPopUp>},
    {"InitUUserLabelPopup", &Plain<InitUUserLabelPopup>},
    {"InitUChooserDlgWithNew", &Plain<InitUChooserDlgWithNew>},
    {"InitUContinueDlg", &Plain<InitUContinueDlg>},
    {"InitUFuDialog", &Plain<InitUFuDialog>},
    {"InitUUser", &Plain<InitUUser>},
    {"InitUBank", &Plain<InitUBank>},
    {"CheckDigitLibAvailable", [](StartUnitState& state) { state.checkDigitLibrary = CheckDigitLibAvailable(); }},
    // Record iteration needs no start.
    {"InitRecordIteration", nullptr},
    {"InitUKategorie", &Plain<InitUKategorie>},
    {"InitUKategorieMessenger", &Plain<InitUKategorieMessenger>},
    {"InitUKonto", &Plain<InitUKonto>},
    {"InitUFremdkonto", &Plain<InitUFremdkonto>},
    {"InitUEigenkonto", &Plain<InitUEigenkonto>},
    {"InitUKontoMessenger", &Plain<InitUKontoMessenger>},
    // The entries' start ends with the payee completion of their editors,
    // which lives above the entries in the shell.
    {"InitUKontoeintrag", [](StartUnitState&) { InitUKontoeintrag(); InitUFremdkontoEditText(); }},
    {"InitUKontobuch", nullptr},
    {"InitUSicht", nullptr},
    {"InitUSichtMessenger", nullptr},
    {"InitUVorlageMessenger", nullptr},
    {"InitUHFPrintHandler", &Plain<InitUHFPrintHandler>},
    {"InitUAusfuehrung", nullptr},
    {"InitUSummeCommand", nullptr},
    {"InitUDepotAbfrage", nullptr},
    {"InitUFormPrinting", nullptr},
    {"InitUKontoeintragKategorie", &Plain<InitUKontoeintragKategorie>},
    {"InitUKontoeintragMeldesatz", &Plain<InitUKontoeintragMeldesatz>},
    {"InitUInternetConfig", [](StartUnitState&) { InitUInternetConfig(kStartCreator); }},
    {"InitUAssistent", nullptr},
    {"InitUZentavoAssistent", nullptr},
    {"InitUZentavoAssistentDB", nullptr},
    {"InitUZentavoAssistentOther", nullptr},
    {"InitUZentavoAssistentRDHDisk", nullptr},
    {"InitUZentavoAssistentDDV", nullptr},
    {"InitUZentavoAssistentRDH", nullptr},
    {"InitUZentavoAssistentSECCOS", nullptr},
    {"InitUZentavoAssistentPINTAN", nullptr},
    {"InitUZentavoAssistentPayPal", nullptr},
    {"InitUKontoverlauf", nullptr},
    {"InitUXMLUtils", &Plain<InitUXMLUtils>},
    // The document's reader starts the reader it builds on: the import's
    // log window and the kinds' coded-value lists. Without them an import
    // that has anything to log fails as a whole, and coded values are
    // taken as numbers only.
    {"InitUZentavoXMLReader",
     [](StartUnitState&) {
         InitUCFXMLReader();
         InitUZentavoXMLReader();
     }},
    {"InitUXMLWriter", &Plain<InitUZentavoXMLWriter>},
    {"InitUProtokollHandler", nullptr},
    {"InitUQuickTimeImageView", &Plain<InitUQuickTimeImageView>},
    {"InitUSoftwareUpdate", nullptr},
    {"InitUHHDOpt", nullptr},
    {"InitUCGContextView", nullptr},
    {"InitUPieChartView", nullptr},
    {"InitUKategorieReport", nullptr},
    {"InitUSplitView", nullptr},
    {"InitUKontoAuswertung", nullptr},
    {"InitUSearchDatePopup", nullptr},
    {"InitUMainListItem", nullptr},
    {"InitBankHolidays", &Plain<InitBankHolidays>},
    {"InitUSEPAAssistentHandler", nullptr},
};

// Each slot is null as written, so running this table does nothing until FillStartUnit has put a
// function in.
StartUnit kAbrufUnits[] = {
    {"InitUDataStreams", nullptr},
    {"InitUAbrufStreams", nullptr},
    {"InitUAbruf", nullptr},
    {"InitUAbrufScripts", nullptr},
    {"InitUKontoabgleich", nullptr},
    // The online-banking bridge fills this slot: it registers the kernel's
    // callback and opens the kernel with the product name and the
    // application's folders.
    {"InitUHBCI", nullptr},
};

} // namespace

// The span refers to the table itself and not to a copy, so a slot filled later is also seen
// through a span fetched earlier.
std::span<const StartUnit> FrameworkStartUnits()
{
    return kFrameworkUnits;
}

std::span<const StartUnit> ZentavoStartUnits()
{
    return kZentavoUnits;
}

std::span<const StartUnit> AbrufStartUnits()
{
    return kAbrufUnits;
}

// Searches the three tables in turn and stops at the first match, so a name must stand in one
// table only. The whole name counts, with its case: "InitUHBCI" finds the last slot of
// kAbrufUnits, "inituhbci" answers false. A slot that is already filled is overwritten, and null
// empties it again.
bool FillStartUnit(std::string_view name, void (*start)(StartUnitState& state))
{
    for (std::span<StartUnit> table : {std::span<StartUnit>(kFrameworkUnits), std::span<StartUnit>(kZentavoUnits),
                                       std::span<StartUnit>(kAbrufUnits)})
        for (StartUnit& unit : table)
            if (name == unit.name) {
                // The function is only stored here; a unit filled after its table has run stays
                // unstarted until the table is run again.
                unit.start = start;
                return true;
            }
    return false;
}

// Exceptions are not caught, and the units that ran before a failing one are not undone.
void RunStartUnits(std::span<const StartUnit> units, StartUnitState& state)
{
    for (const StartUnit& unit : units)
        if (unit.start != nullptr)
            unit.start(state);
}

namespace {
std::vector<std::string> (*gUnfilledServicesCheck)() = nullptr;
} // namespace

void SetUnfilledServicesCheck(std::vector<std::string> (*check)())
{
    gUnfilledServicesCheck = check;
}

void CheckStartFilledEveryService()
{
    if (gUnfilledServicesCheck == nullptr)
        return;
    const std::vector<std::string> missing = gUnfilledServicesCheck();
    // The whole list is logged before a debug build ends, so one run shows every missing member
    // and not just the first.
    for (const std::string& member : missing)
        WriteSystemLogWarning("The start left a service empty: " + member);
#ifndef NDEBUG
    if (!missing.empty()) {
        // The names go to standard error as well, ahead of std::abort, which ends the process
        // without running destructors or exit handlers.
        for (const std::string& member : missing)
            std::fprintf(stderr, "zentavo: the start left a service empty: %s\n", member.c_str());
        std::abort();
    }
#endif
}
