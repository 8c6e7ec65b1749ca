// The securities account query: one kernel run with one depot statement
// order per selected securities account, then one list window per account
// that answered. The statement objects stay alive, reference-counted, as
// long as a list shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "UCommand.h"
#include "UDepotAbfrageKernel.h"
#include "UEntityView.h"
#include "UHBCIOutputHandler.h"
#include "UToolbarWindow.h"

class CHBCIJob;
class TEigenkonto;
class TList;

// True while an online operation of the bridge runs; defined with the order
// execution's commands, which set and test it too.
extern bool gHBCIOperationRunning;

inline constexpr int16_t kDepotAbfrageCommandNumber = 2287;

// Counts the users of an object; at 0 it frees itself.
class TRefCount : public TMAObject {
    MA_DECLARE_CLASS(TRefCount)
public:
    virtual void InitRefCount();
    virtual void AddRef();
    virtual void Release();
    int32_t fCount = 0;
};

// Holds one statement object of the kernel; the last release deletes it.
class TGObjectRefCount : public TRefCount {
    MA_DECLARE_CLASS(TGObjectRefCount)
public:
    virtual void InitGObjectRefCount(DepotHandle handle);
    void Free() override;
    DepotHandle fHandle = 0;
};

// Answers the kernel like the base handler; the end of the run is left to
// the command, which finishes the protocol once every window is open.
class THBCIDepotAbfrageOutputHandler : public THBCIOutputHandler {
    MA_DECLARE_CLASS(THBCIDepotAbfrageOutputHandler)
public:
    virtual void InitHBCIDepotAbfrageOutputHandler();
    int32_t EndExecution() override;
};

// What the query asks of the kernel and of the program around it; tests put
// in their own.
struct DepotAbfrageDienste {
    std::function<int32_t(bool closeMedia)> kernelReset;
    std::function<int32_t(int16_t mode)> kernelExecute;
    std::function<int32_t(int32_t code)> mapError;
    std::function<CHBCIJob*(int32_t hbciVersion, const unsigned char* address)> jobCreate;
    std::function<int32_t(CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                          const unsigned char* kundenID, int16_t procedure, bool signer)>
        jobAddUser;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                          const unsigned char* bankCode, const unsigned char* subAccount)>
        addDepotAufstellung;
    std::function<int32_t(CHBCIJob* job)> jobQueue;
    std::function<CHBCIJob*(int32_t refCon)> findJobByRefCon;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, DepotHandle& handle)> getDepotAufstellung;
    // The statement-retrieval document: opened when needed, its execution
    // mode, and its current account.
    std::function<void()> openAbrufDocument;
    std::function<int16_t()> executionMode;
    std::function<void(TEigenkonto* account)> setAbrufKonto;
    // The selected own accounts of the context as a new list; null for none.
    std::function<TList*(TEvtHandler* context)> selectedKonten;
    // Opens the list window of a statement's rows with the title; the
    // window takes the holder's reference and releases it when it closes.
    std::function<void(TGObjectRefCount* holder, const std::vector<DepotHandle>& rows, const std::string& title)>
        openDepotList;
    // Today's date ("dd.MM.yyyy") and the time ("HH:mm") for the title.
    std::function<std::pair<std::string, std::string>()> today;
};
DepotAbfrageDienste StandardDepotAbfrageDienste();
const DepotAbfrageDienste& GetDepotAbfrageDienste();
DepotAbfrageDienste SetDepotAbfrageDienste(DepotAbfrageDienste dienste);

class TDepotAbfrageCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TDepotAbfrageCommand)
public:
    virtual void InitDepotAbfrageCommand(int16_t command, TEvtHandler* context);
    virtual TList* GetKontoList();
    virtual void ExecuteJobs();
    virtual void ReadAllResults();
    virtual void ReadResult(TEigenkonto* account);
    virtual void CreateAllJobs();
    virtual void CreateJob(TEigenkonto* account);
    virtual int32_t GetDepotObject(TEigenkonto* account, DepotHandle& statement);
    virtual void ShowDepot(DepotHandle statement, TEigenkonto* account);
    void Free() override;
    void DoIt() override;

    TList* fKontoList = nullptr;
    bool fProtokollPending = false;
};

class TDepotAbfrageCommandHBCI : public TDepotAbfrageCommand {
    MA_DECLARE_CLASS(TDepotAbfrageCommandHBCI)
public:
    virtual void InitDepotAbfrageCommandHBCI(int16_t command, TEvtHandler* context);
    virtual void InitForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account);
    void ExecuteJobs() override;
    int32_t GetDepotObject(TEigenkonto* account, DepotHandle& statement) override;
};

// The details window's view: locked, since its rows are read-only, with its
// column settings ('CSPL') usable all the same.
class TDepotDetailsEntityView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TDepotDetailsEntityView)
public:
    void SetLocked(bool locked) override;
};

// A window that takes back its kept size and state but opens where it is
// put; kept per user and view resource.
class TSaveSizeWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TSaveSizeWindow)
public:
    void RestorePosition() override;
    void MakePositionKey(WindowPositionRecord& record) override;
    void ViewsCreated(int16_t viewId) override;
    int16_t fViewResource = 0;
};

class TEntityList;

// Registers the views and windows of the securities windows by class name.
void InitUDepotAbfrage();

// Ids of the securities rows and detail rows: one counter for the program
// run, so that they never repeat across both kinds.
int32_t NextDepotEntityID();
// The list of a statement's rows ('depo'): takes the holder's reference and
// gives it back when freed; the last row (the statement itself) bold. Its
// list window is 'view' 3604.
TEntityList* NewDepotAbfrageEntityList(TGObjectRefCount* holder, const std::vector<DepotHandle>& rows);
// The details of one row ('dede', 'view' 3605): a further reference on the
// holder of the list the row belongs to.
TEntityList* NewDepotDetailEntityList(TGObjectRefCount* holder, DepotHandle row);
// Opens the list window of the rows with the title (the standard way of
// showing a statement); the list, owned by its window.
TEntityList* OpenDepotList(TGObjectRefCount* holder, const std::vector<DepotHandle>& rows, const std::string& title);
// Opens the details of a row of the securities list in their own window
// (what opening the row does); the details list, owned by its window.
TEntityList* OpenDepotDetails(TEntityList* ownerList, DepotHandle row, const std::string& title);
// Whether the row of a securities list is drawn bold.
bool IsDepotZeileFett(TEntityList* list, int32_t index);
struct TextStyle;
// The height of a row of the securities and details lists: ascent, descent
// and leading of the list's style in the row's face.
int16_t DepotZeilenHoehe(const TextStyle& listStyle, uint8_t face);

// The statement's rows in list order: every holding of the B sequences,
// then the statement itself (the closing row, drawn bold). Fails with -108
// without an A sequence or with a missing holding; reading the class and
// version raises the kernel's failure when they are missing.
std::vector<DepotHandle> DepotZeilen(DepotHandle statement);
