// The entry lists' execution commands: the real command of the online
// bridge in place of the recording stand-in, and the lists' question
// whether one is running.
#include "UAusfuehrungCommand.h"
#include "UKontoeintragKarteiView.h"
#include "UFailure.h"
#include "UKontoeintrag.h"

namespace {

// The request names the view first and the balance-query flag as its third
// value.
TCommand* MakeFromRequest(const EintragsBefehl& request)
{
    TView* view = request.objects.empty() ? nullptr : dynamic_cast<TView*>(request.objects[0]);
    const bool withQueries = request.values.size() > 2 && request.values[2] != 0;
    return MakeAusfuehrungsCommand(request.command, view, withQueries);
}

// The entry editor's execute-now: the request names the entry first.
TCommand* MakeForTransfer(const EintragsBefehl& request)
{
    auto* entry = request.objects.empty() ? nullptr : dynamic_cast<TKontoeintrag*>(request.objects[0]);
    if (!entry || gHBCIOperationRunning)
        return nullptr;
    auto* made = static_cast<TAusfuehrungsCommandForTransfer*>(
        NewObjectOfClass(&TAusfuehrungsCommandForTransfer::ClassRef()));
    FailNil(made);
    made->InitAusfuehrungsCommandForTransfer(request.command, entry);
    return made;
}

} // namespace

void RegisterAusfuehrungsBefehle()
{
    RegisterEintragsBefehl("TAusfuehrungsCommand", &MakeFromRequest);
    RegisterEintragsBefehl("TAusfuehrungsCommandForTransfer", &MakeForTransfer);
    GetEintragsAnsichtDienste().executionRunning = [] { return gHBCIOperationRunning; };
}
