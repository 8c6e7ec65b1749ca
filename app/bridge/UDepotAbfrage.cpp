#include "UDepotAbfrage.h"

#include <string>
#include <vector>

#include "UBankleitzahl.h"
#include "CStr255_AC.h"
#include "UKontonummer.h"
#include "resources/ResourceManager.h"
#include "UDepotAbfrageItem.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIJobsForReuse.h"
#include "UList.h"
#include "UNumbers.h"
#include "UZugangKeys.h"

MA_DEFINE_CLASS(TRefCount, TMAObject)
MA_DEFINE_CLASS(TGObjectRefCount, TRefCount)
MA_DEFINE_CLASS(THBCIDepotAbfrageOutputHandler, THBCIOutputHandler)
MA_DEFINE_CLASS(TDepotAbfrageCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TDepotAbfrageCommandHBCI, TDepotAbfrageCommand)

bool gHBCIOperationRunning = false;

namespace {

constexpr int32_t kDepotLand = 280;
constexpr int32_t kDepotKeinJob = -32512;
constexpr int32_t kDepotParamErr = -50;
constexpr int32_t kDepotMemFull = -108;
// Below this version the order carries no sub-account characteristic.
constexpr int32_t kUnterkontoAbVersion = 220;

DepotAbfrageDienste& DepotDiensteRef()
{
    static DepotAbfrageDienste dienste = StandardDepotAbfrageDienste();
    return dienste;
}

} // namespace

// --- reference counts

void TRefCount::InitRefCount() { fCount = 1; }

void TRefCount::AddRef() { ++fCount; }

void TRefCount::Release()
{
    if (--fCount <= 0)
        Free();
}

void TGObjectRefCount::InitGObjectRefCount(DepotHandle handle)
{
    fHandle = handle;
    InitRefCount();
}

void TGObjectRefCount::Free()
{
    depotobjekt::Loesche(fHandle);
    fHandle = 0;
    TRefCount::Free();
}

// --- handler

void THBCIDepotAbfrageOutputHandler::InitHBCIDepotAbfrageOutputHandler() { InitHBCIOutputHandler(); }

int32_t THBCIDepotAbfrageOutputHandler::EndExecution() { return 0; }

// --- services

DepotAbfrageDienste StandardDepotAbfrageDienste()
{
    DepotAbfrageDienste d;
    d.kernelReset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    d.kernelExecute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    d.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    d.jobCreate = [](int32_t version, const unsigned char* address) { return GetHBCIJobKernel().jobCreate(version, address); };
    d.jobAddUser = [](CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                      const unsigned char* kundenID, int16_t procedure, bool signer) {
        return GetHBCIJobKernel().jobAddUser(job, country, bankCode, userID, kundenID, procedure, signer);
    };
    d.addDepotAufstellung = [](CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                               const unsigned char* bankCode, const unsigned char* subAccount) {
        return DepotKernelAddAufstellung(job, refCon, accountNumber, country, bankCode, subAccount);
    };
    d.jobQueue = [](CHBCIJob* job) { return HBCIJobQueue(job); };
    d.findJobByRefCon = [](int32_t refCon) { return HBCIKernelFindJobByRefCon(refCon); };
    d.getDepotAufstellung = [](CHBCIJob* job, int32_t refCon, DepotHandle& handle) {
        return DepotKernelGetAufstellung(job, refCon, handle);
    };
    // The statement-retrieval document is the program's; it installs its
    // own opening, mode and current account.
    d.openAbrufDocument = [] {};
    d.executionMode = [] { return int16_t{0}; };
    d.setAbrufKonto = [](TEigenkonto*) {};
    // The own-account list: the accounts of its selected rows, one use each.
    d.selectedKonten = [](TEvtHandler* context) -> TList* {
        auto* view = dynamic_cast<TEntityTextGridView*>(context);
        return view != nullptr ? view->GetSelectedEntities() : nullptr;
    };
    // The list window installs itself here; without it the statement is let
    // go at once.
    d.openDepotList = [](TGObjectRefCount* holder, const std::vector<DepotHandle>&, const std::string&) {
        holder->Release();
    };
    d.today = [] {
        return std::pair<std::string, std::string>(DateToString(Today()),
                                                   FormatTimeWithPattern("HH:mm", CurrentTime()));
    };
    return d;
}

const DepotAbfrageDienste& GetDepotAbfrageDienste() { return DepotDiensteRef(); }

DepotAbfrageDienste SetDepotAbfrageDienste(DepotAbfrageDienste dienste)
{
    DepotAbfrageDienste previous = std::move(DepotDiensteRef());
    DepotDiensteRef() = std::move(dienste);
    return previous;
}

// --- command

void TDepotAbfrageCommand::InitDepotAbfrageCommand(int16_t command, TEvtHandler* context)
{
    fKontoList = nullptr;
    fProtokollPending = false;
    InitNoChangesCommand(command, context, nullptr, nullptr);
}

TList* TDepotAbfrageCommand::GetKontoList()
{
    if (fKontoList == nullptr) {
        fKontoList = DepotDiensteRef().selectedKonten(fContext);
        if (fKontoList == nullptr)
            Failure(kDepotMemFull, 0);
    }
    return fKontoList;
}

void TDepotAbfrageCommand::ExecuteJobs() {}

void TDepotAbfrageCommand::ReadAllResults()
{
    TList* list = GetKontoList();
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        ReadResult(static_cast<TEigenkonto*>(list->At(i)));
}

void TDepotAbfrageCommand::ReadResult(TEigenkonto* account)
{
    DepotDiensteRef().openAbrufDocument();
    DepotDiensteRef().setAbrufKonto(account);
    DepotHandle statement = 0;
    // An account without a statement is left out; the others are shown.
    if (GetDepotObject(account, statement) == 0)
        ShowDepot(statement, account);
}

void TDepotAbfrageCommand::CreateAllJobs()
{
    TList* list = GetKontoList();
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        CreateJob(static_cast<TEigenkonto*>(list->At(i)));
}

void TDepotAbfrageCommand::CreateJob(TEigenkonto* account)
{
    if (account == nullptr)
        return;
    const DepotAbfrageDienste& d = DepotDiensteRef();
    CHBCIJob* job = d.jobCreate(account->GetHBCIVersion(), CStr255_AC(account->GetZugangAdresse()).Pascal());
    if (job == nullptr)
        Failure(kDepotKeinJob, 0);
    FailHBCIError(d.jobAddUser(job, kDepotLand, CStr255_AC(BLZToStr(account->GetZugangBLZ())).Pascal(),
                               CStr255_AC(account->GetBenutzerkennung()).Pascal(),
                               CStr255_AC(account->GetKundenID()).Pascal(), account->GetVerfahren(), true));
    const std::string subAccount =
        account->GetHBCIVersion() < kUnterkontoAbVersion ? std::string() : account->GetUnterkontomerkmal();
    FailHBCIError(d.addDepotAufstellung(job, KontoToKernelContext(account),
                                        CStr255_AC(account->GetKontonummer(kKontoFormatNational)).Pascal(),
                                        kDepotLand, CStr255_AC(BLZToStr(account->GetBLZ())).Pascal(),
                                        CStr255_AC(subAccount).Pascal()));
    FailHBCIError(d.jobQueue(job));
}

int32_t TDepotAbfrageCommand::GetDepotObject(TEigenkonto*, DepotHandle& statement)
{
    statement = 0;
    return kDepotParamErr;
}

std::vector<DepotHandle> DepotZeilen(DepotHandle statement)
{
    // Class and version must be there; their values are not used.
    for (const int32_t code : {depotobjekt::PruefeFeld(statement, "clas"), depotobjekt::PruefeFeld(statement, "vers")})
        if (code != 0)
            Failure(code, 0);
    if (depotobjekt::Objekt(statement, "asec") == 0)
        Failure(kDepotMemFull, 0);
    std::vector<DepotHandle> rows;
    if (const DepotHandle b = depotobjekt::Objekt(statement, "bsec"); b != 0) {
        for (int32_t i = 1, n = depotobjekt::AnzahlKinder(b); i <= n; ++i) {
            const DepotHandle holding = depotobjekt::Kind(b, i);
            if (holding == 0)
                Failure(kDepotMemFull, 0);
            rows.push_back(holding);
        }
    }
    rows.push_back(statement);
    return rows;
}

void TDepotAbfrageCommand::ShowDepot(DepotHandle statement, TEigenkonto* account)
{
    if (statement == 0)
        Failure(kDepotMemFull, 0);
    // The list owns the statement from here: a failure below deletes it.
    auto* holder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
    if (holder == nullptr) {
        depotobjekt::Loesche(statement);
        Failure(kDepotMemFull, 0);
    }
    holder->InitGObjectRefCount(statement);
    std::vector<DepotHandle> rows;
    try {
        rows = DepotZeilen(statement);
    } catch (...) {
        holder->Release();
        throw;
    }
    std::string title = res::GetIndString(kDepotTexte, 1);
    const auto [date, time] = DepotDiensteRef().today();
    ReplaceSubstring(title, "^0", account != nullptr ? account->GetBezeichnung() : std::string());
    ReplaceSubstring(title, "^1", date);
    ReplaceSubstring(title, "^2", time);
    DepotDiensteRef().openDepotList(holder, rows, title);
}

void TDepotAbfrageCommand::Free()
{
    if (fKontoList != nullptr) {
        for (int32_t i = 1; i <= fKontoList->GetSize(); ++i) {
            auto* account = static_cast<TEntity*>(fKontoList->At(i));
            ReleaseKernelContext(account);
            ReleaseEntity(account);
        }
        fKontoList->Free();
        fKontoList = nullptr;
    }
    TNoChangesCommand::Free();
}

void TDepotAbfrageCommand::DoIt()
{
    if (gHBCIOperationRunning)
        Failure(kDepotParamErr, 0);
    const DepotAbfrageDienste& d = DepotDiensteRef();
    THBCIOutputHandler* previous = gHBCIOutputHandler;
    THBCIDepotAbfrageOutputHandler* handler = nullptr;
    const auto finishProtokoll = [&] {
        if (fProtokollPending && handler != nullptr) {
            fProtokollPending = false;
            handler->ProtokollFlush();
        }
    };
    try {
        handler = static_cast<THBCIDepotAbfrageOutputHandler*>(
            NewObjectOfClass(&THBCIDepotAbfrageOutputHandler::ClassRef()));
        FailNil(handler);
        handler->InitHBCIDepotAbfrageOutputHandler();
        gHBCIOutputHandler = handler;
        FailHBCIError(d.kernelReset(false));
        gHBCIOperationRunning = true;
        GetKontoList();
        ExecuteJobs();
        finishProtokoll();
    } catch (...) {
        try {
            finishProtokoll();
        } catch (...) {
            // The run's own failure is the one to report.
        }
        gHBCIOutputHandler = previous;
        if (handler != nullptr)
            handler->Free();
        d.kernelReset(true);
        gHBCIOperationRunning = false;
        throw;
    }
    // Every way out leaves the previous handler and a cleared flag: they are
    // restored before the final reset, whose failure is then reported.
    gHBCIOutputHandler = previous;
    handler->Free();
    gHBCIOperationRunning = false;
    FailHBCIError(d.kernelReset(true));
}

// --- the kernel's query

void TDepotAbfrageCommandHBCI::InitDepotAbfrageCommandHBCI(int16_t command, TEvtHandler* context)
{
    InitDepotAbfrageCommand(command, context);
}

void TDepotAbfrageCommandHBCI::InitForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account)
{
    InitDepotAbfrageCommand(command, context);
    if (account == nullptr)
        Failure(kDepotMemFull, 0);
    fKontoList = NewList();
    FailNil(fKontoList);
    account->Retain();
    fKontoList->InsertLast(account);
}

void TDepotAbfrageCommandHBCI::ExecuteJobs()
{
    if (GetKontoList()->GetSize() == 0)
        return;
    CreateAllJobs();
    const DepotAbfrageDienste& d = DepotDiensteRef();
    d.openAbrufDocument();
    fProtokollPending = true;
    FailHBCIError(d.kernelExecute(d.executionMode()));
    ReadAllResults();
}

int32_t TDepotAbfrageCommandHBCI::GetDepotObject(TEigenkonto* account, DepotHandle& statement)
{
    statement = 0;
    const DepotAbfrageDienste& d = DepotDiensteRef();
    const int32_t refCon = KontoToKernelContext(account);
    CHBCIJob* job = d.findJobByRefCon(refCon);
    if (job == nullptr)
        return kDepotKeinJob;
    return d.mapError(d.getDepotAufstellung(job, refCon, statement));
}
