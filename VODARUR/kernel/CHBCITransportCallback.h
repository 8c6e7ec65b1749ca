// The host questions and notices of the kernel's transport: the question
// whether to trust a server certificate, the proxy credentials, the progress
// of an HTTPS GET request, and the host's store of saved secure texts in
// which accepted certificates are kept. Cancel checks and alerts go through
// the kernel's CHBCICallback as everywhere else.
//
// The host side is a CHBCITransportHost that the kernel's start installs.
// Without one, every question is answered in the safe direction: a
// certificate is refused, no proxy credentials and no saved text exist, and
// progress notices are dropped.
#pragma once

#include <atomic>
#include <cstdint>

#include "CStr255_AC.h"

// Progress kinds of an HTTPS GET request.
namespace HTTPSFeedbackKind {
inline constexpr int32_t kConnecting = 1;
inline constexpr int32_t kConnected = 2;
inline constexpr int32_t kReceiving = 3;
inline constexpr int32_t kDocument = 4;
inline constexpr int32_t kFinished = 5;
} // namespace HTTPSFeedbackKind

// The protocol code of an HTTPS proxy in credential questions ("htsx").
inline constexpr int32_t kHTTPSProxyProtocolCode = 0x68747378;

// What verification made of a server's chain, handed to the trust question.
namespace HBCITrustResult {
inline constexpr int32_t kProceed = 1;
inline constexpr int32_t kConfirm = 2;
inline constexpr int32_t kRecoverableFailure = 5;
} // namespace HBCITrustResult

class CHBCITransportHost {
public:
    virtual ~CHBCITransportHost() = default;
    // 0 when the user accepts the certificate of `host`. `trust` is the
    // transport's description of the chain, valid during the call only.
    virtual int32_t ShowCertificateTrustPanel(const CStr255_AC& host, int32_t trustResult, const void* trust,
                                              int32_t code, const CStr255_AC& title, const CStr255_AC& message) = 0;
    // 0 with user and password filled when the host has credentials.
    virtual int32_t GetInternetPassword(const CStr255_AC& proxyHost, int16_t port, int32_t protocol,
                                        int32_t authenticationType, CSecureStr255_AC& user,
                                        CSecureStr255_AC& password) = 0;
    // `length` and `data` only with kDocument; non-zero aborts the request.
    virtual int32_t HTTPSRequestFeedback(int32_t kind, const CStr255_AC& url, int32_t percent, int32_t length,
                                         const void* data) = 0;
    virtual int32_t InsertSavedSecureText(const CStr255_AC& key, const CStr255_AC& name,
                                          const CSecureStr255_AC& value) = 0;
    // 0 with the value filled when the host holds one.
    virtual int32_t GetSavedSecureText(const CStr255_AC& key, const CStr255_AC& name, CSecureStr255_AC& value) = 0;
    virtual int32_t DeleteSavedSecureText(const CStr255_AC& key, const CStr255_AC& name) = 0;
};

class CHBCITransportCallback {
public:
    static CHBCITransportCallback& GetInstance();

    // Installs the host (not owned; null removes it); answers the old one.
    CHBCITransportHost* SetHost(CHBCITransportHost* host);

    // Without a host: the certificate is refused with `code` (400 when the
    // code is 0).
    int32_t ShowCertificateTrustPanel(const CStr255_AC& host, int32_t trustResult, const void* trust, int32_t code,
                                      const CStr255_AC& title, const CStr255_AC& message);
    // Without a host: -1 (no credentials). The outputs are wiped first.
    int32_t GetInternetPassword(const CStr255_AC& proxyHost, int16_t port, int32_t protocol, int32_t authenticationType,
                                CSecureStr255_AC& user, CSecureStr255_AC& password);
    int32_t HTTPSRequestFeedback(int32_t kind, const CStr255_AC& url, int32_t percent);
    // The received document (or a download's path): kind 4 with 100 percent.
    int32_t HTTPSRequestFeedbackData(const CStr255_AC& url, int32_t length, const void* data);
    // Without a host: -1 for Get (nothing saved), 0 for Insert and Delete.
    int32_t InsertSavedSecureText(const CStr255_AC& key, const CStr255_AC& name, const CSecureStr255_AC& value);
    int32_t GetSavedSecureText(const CStr255_AC& key, const CStr255_AC& name, CSecureStr255_AC& value);
    int32_t DeleteSavedSecureText(const CStr255_AC& key, const CStr255_AC& name);

    CHBCITransportCallback(const CHBCITransportCallback&) = delete;
    CHBCITransportCallback& operator=(const CHBCITransportCallback&) = delete;

private:
    CHBCITransportCallback() = default;
    std::atomic<CHBCITransportHost*> fHost{nullptr};
};
