// The kernel's side of the host callback: every question or notice that the
// kernel has for the host (return messages, texts, bank messages, execution
// states, cancel checks and alerts) goes through the one CHBCICallback.
//
// The host side is a CHBCIHostCallback that the kernel's start installs; it
// turns each request into the host's own record and answers it on the host's
// main thread. Without an installed host every request is answered with 0
// (nothing shown, go on), so kernel code never has to ask whether a host is
// there.
//
// Requests may carry a TAN (the execution status of a PIN/TAN order shows the
// TAN that was used); the callback never writes request contents to any log,
// and the status text travels in a secure string that is wiped with the
// request.
#pragma once

#include <atomic>
#include <cstdint>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

// The request kinds the host knows these requests by.
namespace HBCICallbackKind {
inline constexpr int32_t kRueckmeldung = 10;
inline constexpr int32_t kMessage = 11;
inline constexpr int32_t kReportStatus = 16;
inline constexpr int32_t kBankMessage = 18;
} // namespace HBCICallbackKind

// Return-message codes that the host always treats as tolerated.
inline constexpr bool IsAlwaysToleratedRueckmeldungsCode(int32_t code)
{
    return code == 3060 || code == 3920 || code == 9050;
}

// The bank access a request concerns.
struct HBCICallbackBankAccess {
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
};

// One return message for the host.
struct HBCIRueckmeldungRequest {
    HBCICallbackBankAccess access;
    bool fromBank = false;  // received from the bank (false: the kernel's own)
    bool tolerated = false; // already includes the always tolerated codes
    int32_t code = 0;
    CStr255_AC text;
    CStr255_AC fieldName;
    CStr255_AC elementText;
    CStr255_AC parameter;
};

// A text to show to the user for a bank access.
struct HBCIMessageRequest {
    HBCICallbackBankAccess access;
    CStr255_AC text;
    int32_t flag = 0;
};

// One free-text message of the bank. `text` points to `textLength` bytes
// owned by the caller for the duration of the call.
struct HBCIBankMessageRequest {
    HBCICallbackBankAccess access;
    CStr255_AC subject;
    const char* text = nullptr;
    int32_t textLength = 0;
};

// The execution status of one order. `text` may hold the TAN the order was
// signed with, hence the secure string.
struct HBCIReportStatusRequest {
    HBCICallbackBankAccess access;
    void* refCon = nullptr;
    bool externRefCon = false;
    int32_t executionStatus = 0;
    bool sammler = false;
    CSecureStr255_AC text;
};

// An alert with the host's default buttons; `text` has its "^0" already
// replaced by the error text of `errorCode`.
struct HBCIAlertErrorRequest {
    HBCICallbackBankAccess access;
    int32_t alertKind = 0;
    int32_t errorCode = 0;
    CStr255_AC text;
    int32_t flag = 0;
};

// The host's answer to a cancel check.
struct HBCICancelAnswer {
    bool cancel = false;
    int32_t code = 0; // the host's own code; 0 when it has none
};

// The host side of the callback. Every operation blocks the calling kernel
// thread until the host has answered.
class CHBCIHostCallback {
public:
    virtual ~CHBCIHostCallback() = default;
    virtual int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) = 0;
    virtual int32_t Message(const HBCIMessageRequest& request) = 0;
    virtual int32_t BankMessage(const HBCIBankMessageRequest& request) = 0;
    virtual int32_t ReportStatus(const HBCIReportStatusRequest& request) = 0;
    virtual HBCICancelAnswer CheckCancel() = 0;
    virtual int32_t AlertError(const HBCIAlertErrorRequest& request) = 0;
};

class CHBCICallback {
public:
    // The process-wide callback object, created on first use.
    static CHBCICallback& GetInstance();

    // Installs the host (not owned; null removes it) and answers the one it
    // replaces. The kernel's start and stop call it; requests already running
    // finish with the host they started with.
    CHBCIHostCallback* SetHostCallback(CHBCIHostCallback* host);
    CHBCIHostCallback* GetHostCallback() const;

    // One return message; the request's tolerated flag is set when
    // `tolerated` is or the code is always tolerated. Answers the host's
    // result, 0 without a host.
    int32_t Rueckmeldung(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         bool fromBank, bool tolerated, int32_t code, const CStr255_AC& text,
                         const CStr255_AC& fieldName, const CStr255_AC& elementText, const CStr255_AC& parameter);
    // A text for the user; 0 without a host.
    int32_t Message(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                    const CStr255_AC& text, int32_t flag);
    // A bank message of `textLength` bytes (a negative length counts as 0);
    // 0 without a host.
    int32_t BankMessage(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        const CStr255_AC& subject, const char* text, int32_t textLength);
    // The execution status of one order; the host's result code, 0 without
    // a host.
    int32_t ReportStatus(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         void* refCon, bool externRefCon, int32_t executionStatus, bool sammler,
                         const CStr255_AC& text);
    // 0 to go on; otherwise the code to throw: the host's own code, or 400
    // when it cancelled without one. 0 without a host.
    int32_t CheckCancel();
    // Replaces "^0" in `text` by the localized error text of `errorCode` and
    // shows it as an alert; the host's answer, 0 without a host.
    int32_t AlertError(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int32_t alertKind, int32_t errorCode, const CStr255_AC& text, int32_t flag);

    CHBCICallback(const CHBCICallback&) = delete;
    CHBCICallback& operator=(const CHBCICallback&) = delete;

private:
    CHBCICallback() = default;
    ~CHBCICallback() = default;

    std::atomic<CHBCIHostCallback*> fHost{nullptr};
};
