#include "CHBCICallback.h"

#include "CException_AC.h"
#include "UHBCIText.h"

CHBCICallback& CHBCICallback::GetInstance()
{
    // Never destroyed: dialog threads may still call back while the process
    // runs its exit handlers.
    static CHBCICallback* instance = new CHBCICallback();
    return *instance;
}

CHBCIHostCallback* CHBCICallback::SetHostCallback(CHBCIHostCallback* host)
{
    return fHost.exchange(host);
}

CHBCIHostCallback* CHBCICallback::GetHostCallback() const
{
    return fHost.load();
}

namespace {
HBCICallbackBankAccess MakeAccess(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID)
{
    HBCICallbackBankAccess access;
    access.countryCode = countryCode;
    access.bankCode = bankCode;
    access.userID = userID;
    return access;
}
} // namespace

int32_t CHBCICallback::Rueckmeldung(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, bool fromBank, bool tolerated, int32_t code,
                                    const CStr255_AC& text, const CStr255_AC& fieldName,
                                    const CStr255_AC& elementText, const CStr255_AC& parameter)
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    HBCIRueckmeldungRequest request;
    request.access = MakeAccess(countryCode, bankCode, userID);
    request.fromBank = fromBank;
    request.tolerated = tolerated || IsAlwaysToleratedRueckmeldungsCode(code);
    request.code = code;
    request.text = text;
    request.fieldName = fieldName;
    request.elementText = elementText;
    request.parameter = parameter;
    return host->Rueckmeldung(request);
}

int32_t CHBCICallback::Message(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               const CStr255_AC& text, int32_t flag)
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    HBCIMessageRequest request;
    request.access = MakeAccess(countryCode, bankCode, userID);
    request.text = text;
    request.flag = flag;
    return host->Message(request);
}

int32_t CHBCICallback::BankMessage(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, const CStr255_AC& subject, const char* text,
                                   int32_t textLength)
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    HBCIBankMessageRequest request;
    request.access = MakeAccess(countryCode, bankCode, userID);
    request.subject = subject;
    request.text = text;
    request.textLength = (text == nullptr || textLength < 0) ? 0 : textLength;
    return host->BankMessage(request);
}

int32_t CHBCICallback::ReportStatus(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, void* refCon, bool externRefCon,
                                    int32_t executionStatus, bool sammler, const CStr255_AC& text)
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    HBCIReportStatusRequest request;
    request.access = MakeAccess(countryCode, bankCode, userID);
    request.refCon = refCon;
    request.externRefCon = externRefCon;
    request.executionStatus = executionStatus;
    request.sammler = sammler;
    request.text = static_cast<const unsigned char*>(text);
    return host->ReportStatus(request);
}

int32_t CHBCICallback::CheckCancel()
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    const HBCICancelAnswer answer = host->CheckCancel();
    if (!answer.cancel)
        return 0;
    return answer.code != 0 ? answer.code : ACErr::kCancelled;
}

int32_t CHBCICallback::AlertError(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  const CStr255_AC& userID, int32_t alertKind, int32_t errorCode,
                                  const CStr255_AC& text, int32_t flag)
{
    CHBCIHostCallback* host = fHost.load();
    if (host == nullptr)
        return 0;
    HBCIAlertErrorRequest request;
    request.access = MakeAccess(countryCode, bankCode, userID);
    request.alertKind = alertKind;
    request.errorCode = errorCode;
    request.text = text;
    const CStr255_AC errorText = GetHBCIErrorText(errorCode);
    ReplacePlaceholder(request.text, errorText, "^0");
    request.flag = flag;
    return host->AlertError(request);
}
