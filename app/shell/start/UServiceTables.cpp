/*
 * Walks the service tables that the layers call upward through and gathers a text for each listed
 * member that is still empty, calling none of the services themselves. UnfilledServiceMembers
 * makes one vector and hands it by reference through four checks, which only append to it. For the
 * tables of functions, a temporary TableCheck takes the members in a chain of calls and, as it is
 * destroyed, compares the sizes it has added up with the size of the table. The program's
 * neighbours and the saved window openers get a plain null test without that sum. The tables are
 * read as they stand at the moment of the call, so the start must have filled them before.
 */
#include "UServiceTables.h"

#include <functional>
#include <string_view>

#include "UAusfuehrung.h"
#include "UAusfuehrungCommand.h"
#include "UAusfuehrungLoeschen.h"
#include "UDepotAbfrage.h"
#include "UFinanzStatus.h"
#include "UGeldkarte.h"
#include "UHBCISync.h"
#include "UKategorieReport.h"
#include "UKontoauszug.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragView.h"
#include "USavedWindows.h"
#include "UZentavoNeighbours.h"

namespace {

// Collects the empty members of one table; the members' sizes add up to the
// table's own size only when every member is listed.
class TableCheck {
public:
    // Keeps a reference to the caller's vector and a view of the name, so both must outlive the
    // object; the callers here pass string literals and use the object within one statement.
    TableCheck(std::vector<std::string>& missing, std::string_view table, size_t tableSize)
        : fMissing(missing), fTable(table), fTableSize(tableSize)
    {
    }
    // A copy would run the destructor a second time with whatever sum it had reached, and so could
    // report a fully listed table as incomplete.
    TableCheck(const TableCheck&) = delete;
    TableCheck& operator=(const TableCheck&) = delete;
    // Runs at the semicolon that ends the chain, when the temporary dies. The sum is complete only
    // then, and the text about the list follows those for the table's empty members.
    ~TableCheck()
    {
        // Only sums are compared, so list each member exactly once. The sum also matches only
        // while the table has no padding: a lone bool among pointers would make the table larger
        // than its members together.
        if (fListedSize != fTableSize)
            fMissing.push_back(std::string(fTable) + " (members not all listed)");
    }

    // Takes any member type that can be tested with !, such as a std::function or a function
    // pointer. Member is deduced from the table's own field, so its size is that of the field as
    // declared.
    template <typename Member>
    TableCheck& operator()(std::string_view name, const Member& member)
    {
        // Added before the test for emptiness: an empty member still counts as listed and yields
        // one text, not a second one about the list.
        fListedSize += sizeof(Member);
        if (!member)
            fMissing.push_back(std::string(fTable) + "." + std::string(name));
        // Returning the same object lets the next pair of parentheses continue the sum; returning
        // a copy would start a separate one.
        return *this;
    }

    // The kernel calls the online reports share, listed as members of the
    // table that holds them.
    TableCheck& Kernel(const OnlineBerichtKernel& k)
    {
        // The members go through the same operator, so their sizes count towards the table around
        // them. That adds up only when the table holds the kernel by value. A member added to
        // OnlineBerichtKernel has to be listed here once, and until then each table that passes
        // its kernel here is reported.
        return (*this)("kernel.kernelReset", k.kernelReset)("kernel.kernelExecute", k.kernelExecute)(
            "kernel.mapError", k.mapError)("kernel.jobCreate", k.jobCreate)("kernel.jobAddUser", k.jobAddUser)(
            "kernel.jobQueue", k.jobQueue)("kernel.openAbrufDocument", k.openAbrufDocument)(
            "kernel.executionMode", k.executionMode)("kernel.jobErlaubt", k.jobErlaubt)(
            "kernel.selectedKonten", k.selectedKonten);
    }

private:
    std::vector<std::string>& fMissing;
    std::string_view fTable;
    // In bytes, from sizeof on the reference to the table, which gives the size of the table and
    // not that of a pointer.
    size_t fTableSize;
    size_t fListedSize = 0;
};

// Each table has a block of its own, so that the short name d can be used again for the next one.
void CheckBridge(std::vector<std::string>& missing)
{
    {
        const AusfuehrungsDienste& d = GetAusfuehrungsDienste();
        // With jobQueue empty, for example, the chain appends "AusfuehrungsDienste.jobQueue" and
        // goes on, so one run names all the gaps among the listed members.
        TableCheck(missing, "AusfuehrungsDienste", sizeof d)("kernelReset", d.kernelReset)(
            "kernelExecute", d.kernelExecute)("jobQueue", d.jobQueue)("findJobByRefCon", d.findJobByRefCon)(
            "getOrderResult", d.getOrderResult)("sammlerGetInfo", d.sammlerGetInfo)(
            "sammlerGetItem", d.sammlerGetItem)("getAuftragsID", d.getAuftragsID)(
            "updIsJobAllowed", d.updIsJobAllowed)("auftragsartErlaubt", d.auftragsartErlaubt)(
            "sammelAbAnzahl", d.sammelAbAnzahl)("mapError", d.mapError)("registerCID", d.registerCID)(
            "unregisterCID", d.unregisterCID)("openAbrufDocument", d.openAbrufDocument)(
            "executionMode", d.executionMode)("processPendingEvents", d.processPendingEvents)("today", d.today)(
            "preferenceShort", d.preferenceShort)("statusMessage", d.statusMessage)(
            "isSepaDateiAuftrag", d.isSepaDateiAuftrag)("setBankAuftragsID", d.setBankAuftragsID)(
            "reachesEinzelbuchungSchwelle", d.reachesEinzelbuchungSchwelle)("sammelText", d.sammelText)(
            "addMeldesatzV", d.addMeldesatzV)("addMeldesatzW", d.addMeldesatzW)(
            "addKernelAuftrag", d.addKernelAuftrag);
    }
    {
        const SaldoDienste& d = GetSaldoDienste();
        TableCheck(missing, "SaldoDienste", sizeof d)("getSaldoAntwort", d.getSaldoAntwort)(
            "getPayPalBalance", d.getPayPalBalance)("getKreditkartenSaldo", d.getKreditkartenSaldo)(
            "abrufart", d.abrufart)("gebuchterSaldo", d.gebuchterSaldo)("convertBetrag", d.convertBetrag)(
            "importUmsaetze", d.importUmsaetze)("importSepaUmsaetze", d.importSepaUmsaetze)(
            "importPayPal", d.importPayPal)("importKreditkarte", d.importKreditkarte)("setBetrag", d.setBetrag)(
            "bookSaldoKorrektur", d.bookSaldoKorrektur)("showWindow", d.showWindow);
    }
    {
        const AusfuehrungsBefehlDienste& d = GetAusfuehrungsBefehlDienste();
        // The calls run from left to right, each on the result of the one before, so the texts
        // come out in the order of this list.
        TableCheck(missing, "AusfuehrungsBefehlDienste", sizeof d)("today", d.today)("alert", d.alert)(
            "openAbrufDocument", d.openAbrufDocument)("closeAbrufDocument", d.closeAbrufDocument)(
            "volumeInfo", d.volumeInfo)("pendingEntries", d.pendingEntries)("selectedEntries", d.selectedEntries)(
            "ownAccounts", d.ownAccounts)("hasBankverbindung", d.hasBankverbindung)(
            "isAbfrageFaellig", d.isAbfrageFaellig)("isInRetrievalWindow", d.isInRetrievalWindow)(
            "editWindowOpen", d.editWindowOpen)("isModified", d.isModified)("closeEditWindow", d.closeEditWindow)(
            "openEditWindow", d.openEditWindow)("newOrderInEditor", d.newOrderInEditor)(
            "checkAusfuehrung", d.checkAusfuehrung)("ask", d.ask)("createWiederholungen", d.createWiederholungen)(
            "auftragsWaehrung", d.auftragsWaehrung)("drucken", d.drucken)("dtaWrite", d.dtaWrite)(
            "dtaClose", d.dtaClose)("online", d.online)("setAusgefuehrt", d.setAusgefuehrt)(
            "newSammelEintrag", d.newSammelEintrag)("deleteEntry", d.deleteEntry)(
            "newKontostandEintrag", d.newKontostandEintrag)("processPendingEvents", d.processPendingEvents)(
            "showErrorWindow", d.showErrorWindow)("errTipShown", d.errTipShown)("setErrTipShown", d.setErrTipShown)(
            "openWindow", d.openWindow)("abrufKurztext", d.abrufKurztext)("abrufFehlernummer", d.abrufFehlernummer)(
            "setAbrufFehlernummer", d.setAbrufFehlernummer);
    }
    {
        const LoeschDienste& d = GetLoeschDienste();
        TableCheck(missing, "LoeschDienste", sizeof d)("eigenkonto", d.eigenkonto)("art", d.art)(
            "auftragsart", d.auftragsart)("ausfuehrungsdatum", d.ausfuehrungsdatum)("euroBetrag", d.euroBetrag)(
            "bankAuftragsID", d.bankAuftragsID)("setBankAuftragsID", d.setBankAuftragsID)(
            "isDauerAuftragsart", d.isDauerAuftragsart)("kernelReset", d.kernelReset)(
            "kernelExecute", d.kernelExecute)("deleteWithBestandAbfrage", d.deleteWithBestandAbfrage)(
            "mapError", d.mapError)("jobQueue", d.jobQueue)("findJobByRefCon", d.findJobByRefCon)(
            "openAbrufDocument", d.openAbrufDocument)("executionMode", d.executionMode)(
            "processPendingEvents", d.processPendingEvents)("today", d.today)("addBestand", d.addBestand)(
            "findAuftragsID", d.findAuftragsID)("addLoeschung", d.addLoeschung)(
            "addSepaLoeschung", d.addSepaLoeschung);
    }
    {
        const DepotAbfrageDienste& d = GetDepotAbfrageDienste();
        // Names such as kernelReset and jobQueue occur in several tables, each with its own member
        // to fill; the table's name in front tells them apart.
        TableCheck(missing, "DepotAbfrageDienste", sizeof d)("kernelReset", d.kernelReset)(
            "kernelExecute", d.kernelExecute)("mapError", d.mapError)("jobCreate", d.jobCreate)(
            "jobAddUser", d.jobAddUser)("addDepotAufstellung", d.addDepotAufstellung)("jobQueue", d.jobQueue)(
            "findJobByRefCon", d.findJobByRefCon)("getDepotAufstellung", d.getDepotAufstellung)(
            "openAbrufDocument", d.openAbrufDocument)("executionMode", d.executionMode)(
            "setAbrufKonto", d.setAbrufKonto)("selectedKonten", d.selectedKonten)("openDepotList", d.openDepotList)(
            "today", d.today);
    }
    {
        const GeldkarteDienste& d = GetGeldkarteDienste();
        // Were each of these six members 32 bytes long, the sum would be 192, the size of the
        // table. With one left out here it would stop at 160, and the table would be reported.
        TableCheck(missing, "GeldkarteDienste", sizeof d)("lesen", d.lesen)("findEigenkonto", d.findEigenkonto)(
            "neuesEigenkonto", d.neuesEigenkonto)("findFremdkonto", d.findFremdkonto)(
            "kontoabgleich", d.kontoabgleich)("release", d.release);
    }
    {
        const HBCISyncDienste& d = GetHBCISyncDienste();
        // The string serves only the message, while the test uses the member beside it. Keep the
        // two alike when renaming, as the compiler does not compare them.
        TableCheck(missing, "HBCISyncDienste", sizeof d)("needsKundenSystemID", d.needsKundenSystemID)(
            "isRDHCardProcedure", d.isRDHCardProcedure)("isTwoStepTANProcedure", d.isTwoStepTANProcedure)(
            "bpdExists", d.bpdExists)("updExists", d.updExists)("updSyncPending", d.updSyncPending)(
            "mediumHasAlias", d.mediumHasAlias)("synchronize", d.synchronize)("updateBPDAndUPD", d.updateBPDAndUPD)(
            "getSepaKontoverbindung", d.getSepaKontoverbindung)("preferenceShort", d.preferenceShort)(
            "confirmDialog", d.confirmDialog)("statusMessage", d.statusMessage)(
            "ownAccountCount", d.ownAccountCount)("ownAccountAt", d.ownAccountAt)("save", d.save)(
            "zugangChangePending", d.zugangChangePending)("runZugangChangeAssistant", d.runZugangChangeAssistant);
    }
}

void CheckReportsAndViews(std::vector<std::string>& missing)
{
    {
        const FinanzStatusDienste& d = GetFinanzStatusDienste();
        // Kernel returns the same TableCheck, so the table's own members follow in the same sum.
        // An empty call in the kernel shows up as "FinanzStatusDienste.kernel.jobQueue", for
        // instance.
        TableCheck(missing, "FinanzStatusDienste", sizeof d)
            .Kernel(d.kernel)("addSaldoAbfrage", d.addSaldoAbfrage)("findJobByRefCon", d.findJobByRefCon)(
                "getSaldoAntwort", d.getSaldoAntwort)("gespeicherterSaldo", d.gespeicherterSaldo)(
                "findKonto", d.findKonto)("waehrungBekannt", d.waehrungBekannt)("inEuro", d.inEuro)(
                "openWindow", d.openWindow)("today", d.today);
    }
    {
        const KontoauszugDienste& d = GetKontoauszugDienste();
        // This table has its own kernel, checked apart from the one in FinanzStatusDienste:
        // filling one does not fill the other.
        TableCheck(missing, "KontoauszugDienste", sizeof d)
            .Kernel(d.kernel)("parameter", d.parameter)("addAbfrage", d.addAbfrage)("nichtErlaubt", d.nichtErlaubt)(
                "auswahl", d.auswahl)("mt940Hinweis", d.mt940Hinweis)("preference", d.preference)(
                "setPreference", d.setPreference);
    }
    {
        const KategorieReportDienste& d = GetKategorieReportDienste();
        TableCheck(missing, "KategorieReportDienste", sizeof d)("eigenkontoOfView", d.eigenkontoOfView)(
            "sichtNameOfView", d.sichtNameOfView);
    }
    {
        const KontoeintragEditorDienste& d = GetKontoeintragEditorDienste();
        TableCheck(missing, "KontoeintragEditorDienste", sizeof d)("alert", d.alert)(
            "executionRunning", d.executionRunning)("commandKeyDown", d.commandKeyDown)(
            "editFormLayout", d.editFormLayout)("formHandler", d.formHandler)("openAccountBook", d.openAccountBook)(
            "poseModally", d.poseModally);
    }
    {
        const EintragsAnsichtDienste& d = GetEintragsAnsichtDienste();
        // alert and executionRunning also stand in KontoeintragEditorDienste; left empty in both,
        // they are reported once for each table.
        TableCheck(missing, "EintragsAnsichtDienste", sizeof d)("openSichtForKonto", d.openSichtForKonto)(
            "findCounterpart", d.findCounterpart)("executionRunning", d.executionRunning)("alert", d.alert)(
            "beep", d.beep)("installSammlerPrintHandler", d.installSammlerPrintHandler)(
            "accountOfShown", d.accountOfShown)("shownCollectorID", d.shownCollectorID)(
            "accountAllowsKind", d.accountAllowsKind);
    }
}

// The shell's neighbours that the units above it set; the rest of the
// neighbours are the shell's own methods.
void CheckProgramNeighbours(std::vector<std::string>& missing)
{
    const ZentavoApplicationNeighbours& n = ProgramNeighbours();
    // No sizes are added here, because the list is meant to cover only part of the structure. A
    // further neighbour set from above must therefore be added by hand, or its absence goes
    // unnoticed.
    const auto filled = [&missing](std::string_view name, const auto& member) {
        if (member == nullptr)
            missing.push_back("ProgramNeighbours." + std::string(name));
    };
    filled("fViews", n.fViews);
    filled("fPasses", n.fPasses);
    filled("fPurposeMenuFiller", n.fPurposeMenuFiller);
    filled("fFormLoader", n.fFormLoader);
    filled("fFormReleaser", n.fFormReleaser);
    filled("fCurrencyLoader", n.fCurrencyLoader);
    filled("fCurrencyReleaser", n.fCurrencyReleaser);
    filled("fAccountAssistantOpen", n.fAccountAssistantOpen);
}

// The openers of the windows a user had open: without them no window comes
// back after a login.
void CheckSavedWindowOpeners(std::vector<std::string>& missing)
{
    // The openers are installed as a whole, so one null test stands for them and the text names no
    // single member.
    if (InstalledSavedWindowOpeners() == nullptr)
        missing.push_back("SavedWindowOpeners (not installed)");
}

} // namespace

// An empty result means that no check found a gap. The order of the four calls decides only the
// order of the texts, since no check reads what another has appended.
std::vector<std::string> UnfilledServiceMembers()
{
    std::vector<std::string> missing;
    CheckBridge(missing);
    CheckReportsAndViews(missing);
    CheckProgramNeighbours(missing);
    CheckSavedWindowOpeners(missing);
    return missing;
}
