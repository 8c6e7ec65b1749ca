// The kernel job of every bank access touched by one execution run. The bank
// must see one dialog per access, so every own account of an access hands
// its orders to the same job; the list gives back the job made earlier in
// the run for an equal access, or makes one of the right kind (HBCI, PayPal
// or SEPA file), adds the access as its user and remembers it.
//
// The list holds one use of every account it remembers and never deletes or
// queues a job: jobs stay in the kernel's lists until the run's last reset.
#pragma once

#include <cstdint>
#include <functional>

#include "UList.h"

class CHBCIJob;
class TEigenkonto;

// The kernel entries the list makes and fills jobs with. The standard set
// calls the kernel, SEPA-file jobs included; the PayPal backend installs
// its own when it registers (without it such a job cannot be made: -32512).
struct HBCIJobKernel {
    std::function<CHBCIJob*(int32_t hbciVersion, const unsigned char* address)> jobCreate;
    std::function<int32_t(CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                          const unsigned char* kundenID, int16_t procedure, bool signer)>
        jobAddUser;
    std::function<CHBCIJob*(bool live)> newPayPalJob;
    std::function<int32_t(CHBCIJob* job, const unsigned char* userID, int16_t procedure)> addPayPalUser;
    std::function<CHBCIJob*()> newSepaFileJob;
    std::function<int32_t(int32_t code)> mapError;
};
HBCIJobKernel StandardHBCIJobKernel();
const HBCIJobKernel& GetHBCIJobKernel();
// Installs a whole set; returns the previous set.
HBCIJobKernel SetHBCIJobKernel(HBCIJobKernel kernel);

// The procedure code a SEPA-file job's user carries.
inline constexpr int16_t kSepaDateiVerfahren = 6000;
// The PayPal address text that selects the test service.
inline constexpr const char* kPayPalSandboxAdresse = "Sandbox";

struct TJobForReuse {
    TEigenkonto* account;
    CHBCIJob* job;
    bool sepaDatei;
};

class THBCIJobsForReuseList : public TDynamicArray {
    MA_DECLARE_CLASS(THBCIJobsForReuseList)
public:
    virtual void InitJobsForReuseList();
    // The job of the first element for the same access (HBCI mode) or the
    // very same account (SEPA-file mode); null for none or no account.
    virtual CHBCIJob* FindJob(TEigenkonto* account, bool sepaDatei);
    // Retains the account; the newest element stands first.
    virtual void AddJob(CHBCIJob* job, TEigenkonto* account, bool sepaDatei);
    // 0 with the job (reused: made earlier in this run), -32512 when no job
    // could be made, or the mapped code of adding the user (the job is then
    // not remembered).
    virtual int32_t GetJobForKonto(TEigenkonto* account, bool sepaDatei, bool& reused, CHBCIJob*& job);
    // Releases every remembered account once and forgets all elements.
    virtual void ReleaseAll();
    void Free() override;

    TJobForReuse ElementAt(int32_t index);
};

// Whether two own accounts share one bank access: HBCI version, address,
// country, access bank code, user id, customer id and procedure, texts
// compared byte for byte.
bool IsSameZugang(TEigenkonto* a, TEigenkonto* b);
