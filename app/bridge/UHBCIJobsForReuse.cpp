/*
 * Keeps the kernel jobs of one run so that orders for the same bank access land in one job.
 * GetJobForKonto asks FindJob first; without a match it makes a job through the installed
 * HBCIJobKernel, adds the account's user and stores both with AddJob. Stored accounts are
 * retained, and ReleaseAll, which Free calls too, gives these uses back while the jobs themselves
 * are left alone.
 */
#include "UHBCIJobsForReuse.h"

#include <string>
#include <utility>

#include "CStr255_AC.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UEntity.h"
#include "HBCISepaFileEntries.h"
#include "UKontonummer.h"
#include "UPayPal.h"

MA_DEFINE_CLASS(THBCIJobsForReuseList, TDynamicArray)

namespace hbcijobs {

// Made on first use, so even the first SetHBCIJobKernel hands back a complete standard set as the
// previous one.
HBCIJobKernel& InstalledJobKernel()
{
    static HBCIJobKernel kernel = StandardHBCIJobKernel();
    return kernel;
}

} // namespace hbcijobs

using namespace hbcijobs;

HBCIJobKernel StandardHBCIJobKernel()
{
    HBCIJobKernel kernel;
    kernel.jobCreate = [](int32_t version, const unsigned char* address) { return HBCIJobCreate(version, address); };
    kernel.jobAddUser = [](CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                           const unsigned char* kundenID, int16_t procedure, bool signer) {
        return HBCIJobAddUser(job, country, bankCode, userID, kundenID, procedure, signer);
    };
    kernel.newPayPalJob = [](bool live) { return HBCINewPayPalJob(live ? 1 : 0); };
    kernel.addPayPalUser = [](CHBCIJob* job, const unsigned char* userID, int16_t procedure) {
        return HBCIAddPayPalUser(job, userID, procedure);
    };
    kernel.newSepaFileJob = []() -> CHBCIJob* { return HBCINewSepaFileJob(); };
    kernel.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    return kernel;
}

const HBCIJobKernel& GetHBCIJobKernel() { return InstalledJobKernel(); }

// The set should fill the entries a run can reach: GetJobForKonto calls them unchecked, and an
// empty std::function throws std::bad_function_call.
HBCIJobKernel SetHBCIJobKernel(HBCIJobKernel kernel)
{
    return std::exchange(InstalledJobKernel(), std::move(kernel));
}

// One differing field is enough: two customer ids under the same user id are two accesses and get
// two jobs. Null matches nothing, not even another null.
bool IsSameZugang(TEigenkonto* a, TEigenkonto* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a->GetHBCIVersion() == b->GetHBCIVersion() && a->GetZugangAdresse() == b->GetZugangAdresse() &&
           a->GetLaenderkennzeichen() == b->GetLaenderkennzeichen() && a->GetZugangBLZ() == b->GetZugangBLZ() &&
           a->GetBenutzerkennung() == b->GetBenutzerkennung() && a->GetKundenID() == b->GetKundenID() &&
           a->GetVerfahren() == b->GetVerfahren();
}

void THBCIJobsForReuseList::InitJobsForReuseList()
{
    // Elements are plain structs of this size, so the array knows nothing of the account uses;
    // AddJob and ReleaseAll count them by hand.
    InitDynamicArray(0, static_cast<int16_t>(sizeof(TJobForReuse)));
}

// Indexes start at 1. The copy carries no use of the account of its own.
TJobForReuse THBCIJobsForReuseList::ElementAt(int32_t index)
{
    TJobForReuse element{};
    GetElementsAt(index, &element, 1);
    return element;
}

CHBCIJob* THBCIJobsForReuseList::FindJob(TEigenkonto* account, bool sepaDatei)
{
    if (account == nullptr)
        return nullptr;
    const int32_t count = static_cast<int32_t>(fCount);
    for (int32_t index = 1; index <= count; ++index) {
        const TJobForReuse element = ElementAt(index);
        if (element.sepaDatei != sepaDatei)
            continue;
        // A SEPA file belongs to one account; an HBCI dialog to one access.
        const bool matches = sepaDatei ? element.account == account : IsSameZugang(element.account, account);
        if (matches)
            return element.job;
    }
    return nullptr;
}

void THBCIJobsForReuseList::AddJob(CHBCIJob* job, TEigenkonto* account, bool sepaDatei)
{
    const TJobForReuse element{account, job, sepaDatei};
    // Grow first, so that a failing allocation leaves no unheld account.
    InsertElementsBefore(1, &element, 1);
    if (account != nullptr)
        account->Retain();
}

int32_t THBCIJobsForReuseList::GetJobForKonto(TEigenkonto* account, bool sepaDatei, bool& reused, CHBCIJob*& job)
{
    reused = false;
    job = FindJob(account, sepaDatei);
    if (job != nullptr) {
        reused = true;
        return 0;
    }
    // FindJob also gives null for a null account, so this case is sorted out before the account is
    // asked anything.
    if (account == nullptr)
        return -32532;
    const HBCIJobKernel& kernel = GetHBCIJobKernel();
    const bool payPal = account->IsPayPalVerfahren();
    // PayPal is decided before sepaDatei, so such an account gets a PayPal job in either mode.
    // Only the exact address Sandbox selects the test service; an empty address gives live.
    if (payPal)
        job = kernel.newPayPalJob(account->GetZugangAdresse() != kPayPalSandboxAdresse);
    else if (sepaDatei)
        job = kernel.newSepaFileJob();
    else
        job = kernel.jobCreate(account->GetHBCIVersion(), CStr255_AC(account->GetZugangAdresse()).Pascal());
    if (job == nullptr)
        return -32512;

    int32_t result = 0;
    if (payPal) {
        result = kernel.addPayPalUser(job, CStr255_AC(account->GetBenutzerkennung()).Pascal(), account->GetVerfahren());
    } else if (sepaDatei) {
        // A SEPA file names the account itself as its user.
        const CStr255_AC kontonummer(account->GetKontonummer(kKontoFormatNational));
        result = kernel.jobAddUser(job, account->GetLaenderkennzeichen(),
                                   CStr255_AC(account->GetBankKennung(kKontoFormatNational)).Pascal(),
                                   kontonummer.Pascal(), kontonummer.Pascal(), kSepaDateiVerfahren, true);
    } else {
        // The customer id is cut to its first 31 bytes, while IsSameZugang compares it in full.
        result = kernel.jobAddUser(job, account->GetLaenderkennzeichen(),
                                   CStr255_AC(BLZToStr(account->GetZugangBLZ())).Pascal(),
                                   CStr255_AC(account->GetBenutzerkennung()).Pascal(),
                                   CStr255_AC(account->GetKundenID().substr(0, 31)).Pascal(), account->GetVerfahren(),
                                   true);
    }
    result = kernel.mapError(result);
    // Remembered only once its user is in: after a failure the next call for this access makes a
    // new job instead of finding one without a user.
    if (result == 0)
        AddJob(job, account, sepaDatei);
    return result;
}

void THBCIJobsForReuseList::ReleaseAll()
{
    const int32_t count = static_cast<int32_t>(fCount);
    // The accounts are released while the elements still name them. Deleting the elements
    // afterwards keeps a second call, such as Free after ReleaseAll, from releasing them again.
    for (int32_t index = 1; index <= count; ++index)
        ReleaseEntity(ElementAt(index).account);
    if (count > 0)
        DeleteElementsAt(1, count);
}

void THBCIJobsForReuseList::Free()
{
    ReleaseAll();
    TDynamicArray::Free();
}
