/*
 * Passes the transport's questions and notices on to the one installed host and answers in its
 * place when there is none. The host pointer is the only state. A call loads it once and works
 * with that copy, so the null check and the call see the same host even while SetHost swaps it on
 * another thread. The host is not owned: whoever removes it must keep it alive until calls already
 * running have returned.
 */
#include "CHBCITransportCallback.h"

#include "CException_AC.h"

CHBCITransportCallback& CHBCITransportCallback::GetInstance()
{
    // Never destroyed: a dialog thread may still ask while exit handlers run.
    static CHBCITransportCallback* instance = new CHBCITransportCallback();
    return *instance;
}

CHBCITransportHost* CHBCITransportCallback::SetHost(CHBCITransportHost* host) { return fHost.exchange(host); }

int32_t CHBCITransportCallback::ShowCertificateTrustPanel(const CStr255_AC& host, int32_t trustResult,
                                                          const void* trust, int32_t code, const CStr255_AC& title,
                                                          const CStr255_AC& message)
{
    CHBCITransportHost* h = fHost.load();
    // A result of 0 would read as acceptance, so a code of 0 is replaced here, while a code of 5
    // is returned as 5.
    if (h == nullptr)
        return code != 0 ? code : ACErr::kCancelled;
    return h->ShowCertificateTrustPanel(host, trustResult, trust, code, title, message);
}

int32_t CHBCITransportCallback::GetInternetPassword(const CStr255_AC& proxyHost, int16_t port, int32_t protocol,
                                                    int32_t authenticationType, CSecureStr255_AC& user,
                                                    CSecureStr255_AC& password)
{
    user.Wipe();
    password.Wipe();
    CHBCITransportHost* h = fHost.load();
    if (h == nullptr)
        return -1;
    const int32_t result = h->GetInternetPassword(proxyHost, port, protocol, authenticationType, user, password);
    // A failing host may already have filled one of the two strings, so both are wiped again and
    // the caller is not left with half an answer.
    if (result != 0) {
        user.Wipe();
        password.Wipe();
    }
    return result;
}

int32_t CHBCITransportCallback::HTTPSRequestFeedback(int32_t kind, const CStr255_AC& url, int32_t percent)
{
    CHBCITransportHost* h = fHost.load();
    return h == nullptr ? 0 : h->HTTPSRequestFeedback(kind, url, percent, 0, nullptr);
}

int32_t CHBCITransportCallback::HTTPSRequestFeedbackData(const CStr255_AC& url, int32_t length, const void* data)
{
    CHBCITransportHost* h = fHost.load();
    return h == nullptr ? 0 : h->HTTPSRequestFeedback(HTTPSFeedbackKind::kDocument, url, 100, length, data);
}

int32_t CHBCITransportCallback::InsertSavedSecureText(const CStr255_AC& key, const CStr255_AC& name,
                                                      const CSecureStr255_AC& value)
{
    CHBCITransportHost* h = fHost.load();
    return h == nullptr ? 0 : h->InsertSavedSecureText(key, name, value);
}

int32_t CHBCITransportCallback::GetSavedSecureText(const CStr255_AC& key, const CStr255_AC& name,
                                                   CSecureStr255_AC& value)
{
    value.Wipe();
    CHBCITransportHost* h = fHost.load();
    // Answering 0 here would pass the empty value off as a saved text.
    if (h == nullptr)
        return -1;
    const int32_t result = h->GetSavedSecureText(key, name, value);
    if (result != 0)
        value.Wipe();
    return result;
}

int32_t CHBCITransportCallback::DeleteSavedSecureText(const CStr255_AC& key, const CStr255_AC& name)
{
    CHBCITransportHost* h = fHost.load();
    return h == nullptr ? 0 : h->DeleteSavedSecureText(key, name);
}
