// A host for tests of kernel code that calls back: a procedure that decodes
// the request records the kernel's callback gateway sends and hands the
// kinds tests look at to a fake host object's virtual operations. Every
// operation answers 0 unless a test overrides it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "CHBCICallback.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"

// The bank access of a request, as the record's head gives it.
struct HBCICallbackBankAccess {
    int32_t countryCode = 0;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
};

struct HBCIRueckmeldungRequest {
    HBCICallbackBankAccess access;
    bool fromBank = false;
    bool tolerated = false; // the record's notice byte
    int32_t code = 0;
    CStr255_AC text;
    CStr255_AC fieldName;
    CStr255_AC elementText;
    CStr255_AC parameter;
};

struct HBCIMessageRequest {
    HBCICallbackBankAccess access;
    CStr255_AC text;
    int32_t flag = 0;
};

struct HBCIBankMessageRequest {
    HBCICallbackBankAccess access;
    CStr255_AC subject;
    std::string text;
};

struct HBCIReportStatusRequest {
    HBCICallbackBankAccess access;
    int32_t orderID = 0;
    int32_t executionStatus = 0;
    bool sammler = false;
    CStr255_AC text;
};

struct HBCIAlertRequest {
    HBCICallbackBankAccess access;
    int32_t alertKind = 0;
    CStr255_AC text;
    bool withCancel = false;
};

struct HBCICancelAnswer {
    bool cancel = false;
    int32_t code = 0; // the record's result
};

class FakeHBCIHost {
public:
    virtual ~FakeHBCIHost() = default;
    virtual int32_t Rueckmeldung(const HBCIRueckmeldungRequest&) { return 0; }
    virtual int32_t Message(const HBCIMessageRequest&) { return 0; }
    virtual int32_t BankMessage(const HBCIBankMessageRequest&) { return 0; }
    virtual int32_t ReportStatus(const HBCIReportStatusRequest&) { return 0; }
    virtual HBCICancelAnswer CheckCancel() { return {}; }
    virtual int32_t Alert(const HBCIAlertRequest&) { return 0; }
    // Every other kind: the record as it came; answers the result.
    virtual int32_t Other(HBCICallbackRecord&) { return 0; }

    // Makes `host` (not owned; null: none) the one the procedure serves and
    // installs the procedure (or none); answers the host it replaces.
    static FakeHBCIHost* Install(FakeHBCIHost* host)
    {
        FakeHBCIHost* previous = Current().exchange(host);
        CHBCICallback::GetInstance().SetHostProcedure(host != nullptr ? &Procedure : nullptr);
        return previous;
    }

    static void Procedure(HBCICallbackRecord* record)
    {
        FakeHBCIHost* host = Current().load();
        if (host != nullptr)
            record->result = host->Dispatch(*record);
    }

private:
    static std::atomic<FakeHBCIHost*>& Current()
    {
        static std::atomic<FakeHBCIHost*> current{nullptr};
        return current;
    }

    static HBCICallbackBankAccess Access(const HBCICallbackRecord& r)
    {
        HBCICallbackBankAccess access;
        access.countryCode = r.countryCode;
        access.bankCode = CKreditinstitutsCode(r.bankCode);
        access.userID = CStr255_AC(r.userID);
        return access;
    }

    int32_t Dispatch(HBCICallbackRecord& r)
    {
        switch (r.kind) {
        case kHBCICallbackRueckmeldung: {
            HBCIRueckmeldungRequest q;
            q.access = Access(r);
            q.fromBank = r.rueckmeldung.fromBank != 0;
            q.tolerated = r.rueckmeldung.notice != 0;
            q.code = r.rueckmeldung.code;
            q.text = r.rueckmeldung.text;
            q.fieldName = r.rueckmeldung.fieldName;
            q.elementText = r.rueckmeldung.fieldValue;
            q.parameter = r.rueckmeldung.parameter;
            return Rueckmeldung(q);
        }
        case kHBCICallbackMessage: {
            HBCIMessageRequest q;
            q.access = Access(r);
            q.text = r.message.text;
            q.flag = r.message.detail;
            return Message(q);
        }
        case kHBCICallbackBankMessage: {
            HBCIBankMessageRequest q;
            q.access = Access(r);
            q.subject = r.bankMessage.subject;
            q.text.assign(reinterpret_cast<const char*>(r.bankMessage.data),
                          static_cast<std::size_t>(r.bankMessage.length));
            return BankMessage(q);
        }
        case kHBCICallbackReportStatus: {
            HBCIReportStatusRequest q;
            q.access = Access(r);
            q.orderID = r.reportStatus.orderID;
            q.executionStatus = r.reportStatus.status;
            q.sammler = r.reportStatus.collective != 0;
            q.text = r.reportStatus.text;
            return ReportStatus(q);
        }
        case kHBCICallbackCheckCancel: {
            const HBCICancelAnswer answer = CheckCancel();
            r.checkCancel.cancel = answer.cancel ? 1 : 0;
            return answer.code;
        }
        case kHBCICallbackAlert: {
            HBCIAlertRequest q;
            q.access = Access(r);
            q.alertKind = r.alert.alertKind;
            q.text = r.alert.text;
            q.withCancel = r.alert.cancelButton != 0;
            return Alert(q);
        }
        default:
            return Other(r);
        }
    }
};

// Installs a fake host for the span of a scope and puts the previous one back.
template <class Host>
class FakeHBCIHostScope {
public:
    FakeHBCIHostScope() : fPrevious(FakeHBCIHost::Install(&host)) {}
    ~FakeHBCIHostScope() { FakeHBCIHost::Install(fPrevious); }
    FakeHBCIHostScope(const FakeHBCIHostScope&) = delete;
    FakeHBCIHostScope& operator=(const FakeHBCIHostScope&) = delete;
    Host host;

private:
    FakeHBCIHost* fPrevious;
};
