// What the kernel's entry families share behind the public interface of
// UHBCIKernel.h: the session record, the checks every entry makes first, the
// conversion of host arguments, and the kernel's own runs of its
// administrative jobs. Only the kernel's entry sources include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "KernelEntry.h"
#include "MRefCountable_AC.h"
#include "UHBCICryptCommon.h"
#include "UHBCIKernel.h"

namespace hbcikernel {

// The source unit the entries log their failures under.
inline constexpr const char* kUnit = "VODARUR/UHBCIKernel";

// The open session (GetKernelState); null while the kernel is not open.
extern KernelState* gKernelState;

inline void ThrowIfNotOpen()
{
    if (gKernelState == nullptr)
        ThrowACError(ACErr::kNotStarted);
}

// The failures of the cryptographic library get their codes in the entries
// that may meet them.
inline int32_t MapCryptoFailure(const std::exception& failure)
{
    return HBCICryptFailureCode(failure);
}

// Host texts may be missing: a null stands for the empty text.
inline CStr255_AC FromHost(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

inline CKreditinstitutsCode BankCodeFromHost(const unsigned char* text)
{
    return text != nullptr ? CKreditinstitutsCode(text) : CKreditinstitutsCode();
}

// A text copied for the host without a terminating zero: the whole length
// is reported, the buffer gets what fits.
inline void CopyText(const std::string& text, char* buffer, int32_t length, int32_t* size)
{
    if (size != nullptr)
        *size = static_cast<int32_t>(text.size());
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(length)));
}

// A code answered by another entry or an installed operation ends the
// entry with that code.
inline void CheckHookResult(int32_t result)
{
    if (result != 0)
        ThrowACError(result);
}

// Query entries never raise: a closed kernel or a failure answers 0.
template <class F>
int32_t GuardQuery(const char* name, F&& body)
{
    int32_t answer = 0;
    GuardKernelEntry(name, [&] {
        ThrowIfNotOpen();
        answer = body();
    });
    return answer;
}

// The begin and end callbacks of an execution always come in pairs.
class ExecutionCallbacks {
public:
    ExecutionCallbacks();
    ~ExecutionCallbacks();
    ExecutionCallbacks(const ExecutionCallbacks&) = delete;
    ExecutionCallbacks& operator=(const ExecutionCallbacks&) = delete;
};

// ---------------------------------------------------------------------------
// Media, keys and the kernel's own runs.

inline constexpr int16_t kAlertGroup = 9000;
inline constexpr int16_t kAlertCaution = 2;
// Key number and version of a key name that names no key.
inline constexpr int32_t kMissingKeyNumber = 999;

// The key-file operations the application installed (media entries).
extern HBCIKernelKeyFileHooks gKeyFileHooks;

// One bank access as the entries name it.
struct Zugang {
    int32_t countryCode;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
    int16_t procedure;
};

inline Zugang ZugangFromHost(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                             int16_t procedure)
{
    return {countryCode, BankCodeFromHost(bankCode), FromHost(userID), procedure};
}

// The access's medium from the registry (made there when not open); 100
// when there is none.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> MediumOf(const Zugang& zugang, int32_t hbciVersion = 0);

void RefuseDDV(int16_t procedure);
void RefuseDDVAndPINTAN(int16_t procedure);

// The kernel's own runs reset before and after themselves, also after a
// failure.
class OwnRun {
public:
    OwnRun();
    ~OwnRun();
    OwnRun(const OwnRun&) = delete;
    OwnRun& operator=(const OwnRun&) = delete;
    static void ResetOrThrow();

private:
    CHBCIProtokollScope fScope;
};

// Whether the access joins its own job as user only or signs it too.
enum class OwnJobRole { kUser, kSigner };

// Queues a job of the created list with the access in the given role;
// RunOwnJob executes it then in a run of mode 1.
int32_t QueueOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, OwnJobRole role);
int32_t RunOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, OwnJobRole role);

} // namespace hbcikernel
