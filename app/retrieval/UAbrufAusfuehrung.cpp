/*
 * Connects the execution of orders with the retrieval document, the payment-file writer and the
 * program's windows. InstallAbrufFuerAusfuehrung takes the current service table, fills in the
 * functions of this unit and sets the table again. SchreibeDTASatz writes one set and SchliesseDTA
 * ends the run; between these calls the writer lives in a map keyed by the command, so the sets of
 * one run meet the same writer and two runs stay apart. The two window questions keep no state
 * between calls.
 */
#include "UAbrufAusfuehrung.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UAbrufDocument.h"
#include "UApplication.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungCommand.h"
#include "UCTreeDatabase.h"
#include "UDTA.h"
#include "UEigenkonto.h"
#include "UKontoabgleichFenster.h"
#include "UKontoeintrag.h"
#include "UKontoeintragView.h"
#include "UList.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"

namespace {

// Objects of this class family end through Free() rather than a plain delete, so the smart
// pointers below need this deleter. unique_ptr does not call it for a null pointer.
struct FreeObject {
    void operator()(TMAObject* object) const { object->Free(); }
};
using DTAHandler = std::unique_ptr<TDTAOutputHandler, FreeObject>;
using ListHandle = std::unique_ptr<TList, FreeObject>;

// Hands what became of a set to the command: a failure line per entry, or
// the set booked as one collective order of its entries.
class TAusfuehrungsDTAReporter : public TDTAReporter {
    MA_DECLARE_CLASS(TAusfuehrungsDTAReporter)
public:
    void ReportDTAFailure(TMAObject* entry, const std::string& text) override
    {
        fCommand->AddFehler(dynamic_cast<TKontoeintrag*>(entry), text, false);
    }
    void ReportDTASuccess(const std::string& text, TList* entries, WaehrungCode currency, const std::string& status1,
                          const std::string& status2, DMYLong date) override
    {
        // The list counts from 1 to GetSize() inclusive. Objects of another class are left out, so
        // the command gets non-null entries in list order.
        std::vector<TKontoeintrag*> booked;
        for (int32_t i = 1; i <= entries->GetSize(); ++i)
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entries->At(i)))
                booked.push_back(entry);
        fCommand->BookSammelauftrag(booked, text, currency, status1, status2, date);
    }

    // Must be set before the reporter goes to the writer, since both report methods work through
    // it.
    AusfuehrungsCommand* fCommand = nullptr;
};

MA_DEFINE_CLASS(TAusfuehrungsDTAReporter, TDTAReporter)

// One writer per running command: its sets share the accompanying notes,
// which the closing step prints.
std::map<AusfuehrungsCommand*, DTAHandler>& DTALaeufe()
{
    static std::map<AusfuehrungsCommand*, DTAHandler> laeufe;
    return laeufe;
}

// Finds the command's writer or makes it on the first set. It enters the map after its
// initialization has succeeded; if that throws, the local handle frees it.
TDTAOutputHandler& DTAHandlerFuer(AusfuehrungsCommand* command)
{
    DTAHandler& handler = DTALaeufe()[command];
    if (!handler) {
        DTAHandler made(new TDTAOutputHandler());
        made->InitDTAOutputHandler();
        handler = std::move(made);
    }
    return *handler;
}

// List and reporter last for this one call, while the writer stays in the map for the next set.
void SchreibeDTASatz(AusfuehrungsCommand* command, const std::vector<TKontoeintrag*>& entries)
{
    ListHandle list(new TList());
    list->InitList();
    for (TKontoeintrag* entry : entries)
        list->InsertLast(entry);
    std::unique_ptr<TAusfuehrungsDTAReporter, FreeObject> reporter(new TAusfuehrungsDTAReporter());
    reporter->fCommand = command;
    DTAHandlerFuer(command).WriteDTAFile(list.get(), reporter.get());
}

void SchliesseDTA(AusfuehrungsCommand* command)
{
    auto found = DTALaeufe().find(command);
    if (found == DTALaeufe().end())
        return;
    // The writer leaves the map before it prints, so a failure while printing leaves no entry
    // behind, and closing twice finds nothing to do. It is freed when the local handle goes out of
    // scope.
    DTAHandler handler = std::move(found->second);
    DTALaeufe().erase(found);
    handler->PrintNotes();
}

// A reconciliation window, whose dialog view 'DLOG' works on one own
// account.
bool IstKontoImAbrufFenster(TEigenkonto* account)
{
    // The callback captures nothing, so the wanted ID and the answer travel through the data
    // pointer.
    struct Suche {
        int32_t id;
        bool found = false;
    } suche{account->GetID()};
    ForEachWindow(
        [](ui::WindowRef ref, void* data) {
            auto& s = *static_cast<Suche*>(data);
            auto* application = dynamic_cast<TApplication*>(gApplication);
            auto* window = dynamic_cast<TWindow*>(application != nullptr ? application->GetWindowObject(ref) : nullptr);
            if (window != nullptr)
                if (auto* sicht = dynamic_cast<TAbgleichSichtView*>(window->FindSubView(0x444C4F47))) // 'DLOG'
                    s.found = sicht->GetEigenkontoID() == s.id;
            // found is overwritten by each reconciliation window, so the walk has to end at the
            // first match; the false returned here asks for that.
            return !s.found;
        },
        &suche);
    return suche.found;
}

// An entry editor among the database's windows that holds an order not yet
// stored.
bool IstNeuerAuftragImEditor()
{
    if (gCurrentDatabase == nullptr)
        return false;
    bool found = false;
    gCurrentDatabase->EachWindow(
        [](TView* view, void* data) {
            auto* editor = dynamic_cast<TKontoeintragItemView*>(view);
            auto* entry = editor != nullptr ? dynamic_cast<TKontoeintrag*>(editor->fEntity) : nullptr;
            // The flag is set but not cleared here, so later windows cannot undo a match.
            if (entry != nullptr && entry->IsNew() && entry->IsAuftrag())
                *static_cast<bool*>(data) = true;
        },
        &found);
    return found;
}

} // namespace

void InstallAbrufFuerAusfuehrung()
{
    // Starting from the table in force keeps the services that are not replaced below.
    AusfuehrungsBefehlDienste d = GetAusfuehrungsBefehlDienste();
    d.openAbrufDocument = [] { (void)EnsureAbrufDocument(); };
    // Asks for the current document anew instead of keeping the pointer from opening, as it may be
    // gone by then.
    d.closeAbrufDocument = [] {
        if (TAbrufDocument* document = GetCurrentAbrufDocument())
            document->Close();
    };
    // Without an open retrieval there is no short text, and no run whose
    // first error number would be kept.
    d.abrufKurztext = [] {
        const TAbrufDocument* document = GetCurrentAbrufDocument();
        return document != nullptr ? document->GetKurztext() : std::string();
    };
    d.abrufFehlernummer = []() -> int32_t {
        const TAbrufDocument* document = GetCurrentAbrufDocument();
        return document != nullptr ? document->GetErsteFehlernummer() : 0;
    };
    d.setAbrufFehlernummer = [](int32_t number) {
        if (TAbrufDocument* document = GetCurrentAbrufDocument())
            document->SetErsteFehlernummer(number);
    };
    d.isInRetrievalWindow = &IstKontoImAbrufFenster;
    d.newOrderInEditor = &IstNeuerAuftragImEditor;
    d.dtaWrite = &SchreibeDTASatz;
    d.dtaClose = &SchliesseDTA;
    SetAusfuehrungsBefehlDienste(std::move(d));
}
