/*
 * Puts TLS on top of the TCP endpoint stream and lets application data through only after the
 * server's certificate chain has been accepted. CreateStreams sets up the TLS object,
 * WaitForConnect runs the handshake, and Connect then has EvaluateServerTrust judge the chain,
 * first by the validation result and then by the trust list, asking the user where these do not
 * settle it. TlsTransfer depends on the two flags this leaves behind, fHandshakeDone and fTrusted,
 * which a new TLS object and a close both reset. In tunnel mode these steps are held back and
 * bytes travel over the plain socket while no TLS object exists.
 */
#include "CSSLStream.h"

#include <poll.h>

#include <cstdio>
#include <string>

#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCICallback.h"
#include "HBCISecByteBlockStream.h"
#include "security/TlsClient.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"

namespace {

void ProtokollCSSLStream(const std::string& line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
}

// Asked before log lines that take work to build, such as a whole chain in Base64.
bool ProtokollOpen() { return CHBCIProtokollHandler::GetInstance().IsLoggingOn(); }

int32_t CodeOfProblem(security::CertificateProblem problem)
{
    using security::CertificateProblem;
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a problem added later. Until it gets its own case, such a value ends in kGeneral like
    // kOther.
    switch (problem) {
    case CertificateProblem::kExpired:
        return TrustErr::kExpired;
    case CertificateProblem::kNotYetValid:
        return TrustErr::kNotYetValid;
    case CertificateProblem::kSelfSignedNotTrusted:
        return TrustErr::kUntrustedRoot;
    case CertificateProblem::kUnknownIssuer:
        return TrustErr::kNotTrusted;
    case CertificateProblem::kHostMismatch:
        return TrustErr::kHostMismatch;
    case CertificateProblem::kRevoked:
        return TrustErr::kRevoked;
    case CertificateProblem::kInvalidAuthority:
        return TrustErr::kInvalidAuthority;
    case CertificateProblem::kOther:
        break;
    }
    return TrustErr::kGeneral;
}

bool Has(const security::CertificateReport& report, security::CertificateProblem problem)
{
    for (auto p : report.problems)
        if (p == problem)
            return true;
    return false;
}

// Text `index` of group 9000 with "^0" = host and "^1" = the error text of
// `code` (when given).
CStr255_AC TrustText(int16_t index, const CStr255_AC& host, const int32_t* code)
{
    CStr255_AC text = GetHBCIText(9000, index);
    ReplacePlaceholder(text, host, "^0");
    // Without a code a "^1" in the text stays as it is, which suits texts that name the host
    // alone, such as the title.
    if (code != nullptr) {
        const CStr255_AC errorText = GetHBCIErrorText(*code);
        ReplacePlaceholder(text, errorText, "^1");
    }
    return text;
}

} // namespace

// Answers a new element that the caller owns, identified by the subject hash and the SHA-1
// fingerprint, or null when the bytes cannot be identified as a certificate. Callers must test for
// null.
CHBCIInternCertificateWhiteElement* MakeWhiteElement(const std::vector<unsigned char>& der)
{
    const auto identity = security::IdentifyCertificate(der);
    if (!identity)
        return nullptr;
    auto* element = new CHBCIInternCertificateWhiteElement(identity->subjectHash, 0);
    element->AddFingerprint(identity->sha1.data(), static_cast<uint32_t>(identity->sha1.size()));
    return element;
}

// A certificate of the chain, root first, is in the trust list (the leaf's
// look-up also loads the saved list).
static bool ChainIsListed(const HBCIServerChain& chain)
{
    CHBCIInternCertificateWhiteElementList& whiteList = CHBCIInternCertificateWhiteElementList::GetInstance();
    // The test comes before the decrement, so the unsigned index never wraps inside the loop:
    // three certificates are visited as 2, 1, 0 and an empty chain not at all. One listed
    // certificate is enough, and one that cannot be identified is passed over.
    for (std::size_t i = chain.size(); i-- > 0;) {
        const std::unique_ptr<CHBCIInternCertificateWhiteElement> element(MakeWhiteElement(chain[i].der));
        if (element && whiteList.Contains(*element, i == 0))
            return true;
    }
    return false;
}

void LogCertificateChain(const HBCIServerChain& chain)
{
    try {
        for (const security::CertificateReport& certificate : chain) {
            if (certificate.der.empty())
                continue;
            TempHBCISecByteBlockStream text(0, 4096);
            {
                // The block ends the encoder's life before the text it writes to is read.
                CBase64EncoderStream encoder(text);
                encoder.Write(certificate.der.data(), static_cast<int32_t>(certificate.der.size()));
                encoder.Finish();
            }
            ProtokollCSSLStream("-----BEGIN CERTIFICATE-----");
            std::string all(reinterpret_cast<const char*>(text.GetBuffer()), static_cast<std::size_t>(text.GetSize()));
            std::size_t start = 0;
            // Writes one protocol line for each Base64 line and leaves out empty ones. When the
            // last line has no line feed, `end` becomes the size and `start` moves past it, which
            // ends the loop.
            while (start < all.size()) {
                std::size_t end = all.find('\n', start);
                if (end == std::string::npos)
                    end = all.size();
                if (end > start)
                    ProtokollCSSLStream(all.substr(start, end - start));
                start = end + 1;
            }
            ProtokollCSSLStream("-----END CERTIFICATE-----");
            ProtokollCSSLStream("");
        }
    } catch (...) {
        // Logging never decides about a connection.
    }
}

CSSLStream::CSSLStreamRep::CSSLStreamRep(InternetIdleFunction idle) : CTCPEndpointStreamRep(std::move(idle)) {}
CSSLStream::CSSLStreamRep::~CSSLStreamRep() = default;

void CSSLStream::CSSLStreamRep::CreateStreams(const CStr255_AC& host, int32_t port)
{
    CTCPEndpointStreamRep::CreateStreams(host, port);
    // With fTunnel set the socket stays plain, because the proxy has to be spoken to before TLS
    // with the server can begin. TLS then starts when ConfigureSSL is called.
    if (!fTunnel)
        ConfigureSSL(host);
}

void CSSLStream::CSSLStreamRep::ConfigureSSL(const CStr255_AC& host)
{
    // A new TLS object has proved nothing yet, so results of an earlier connection must not carry
    // over to it.
    fHandshakeDone = false;
    fTrusted = false;
    std::string error;
    fTls = security::TlsClient::Create(fSocket, host.View(), error);
    if (!fTls) {
        ProtokollCSSLStream("SSL settings refused: " + error);
        THROW_AC_ERROR(TrustErr::kGeneral);
    }
    // The client certificate has to be in place before the handshake, which is where the server
    // may ask for it. An empty one means that none is offered.
    if (!fClientCertificate.empty() &&
        !fTls->UseClientCertificate(std::span<const unsigned char>(fClientCertificate.data(), fClientCertificate.size()),
                                    error)) {
        ProtokollCSSLStream("client certificate refused: " + error);
        fTls.reset();
        THROW_AC_ERROR(TrustErr::kHandshake);
    }
}

void CSSLStream::CSSLStreamRep::WaitForConnect()
{
    // The TCP connection must stand before the first handshake message. Without a TLS object, or
    // after a finished handshake, nothing more is done, so a repeated call does no harm.
    CTCPEndpointStreamRep::WaitForConnect();
    if (!fTls || fHandshakeDone)
        return;
    StartTimer();
    for (;;) {
        const security::TlsIo io = fTls->Handshake();
        if (io == security::TlsIo::kDone)
            break;
        // The socket does not block, and the handshake may need either direction at any step. It
        // names the one it waits for, and the same call is then repeated until it is done or
        // fails.
        if (io == security::TlsIo::kWantRead || io == security::TlsIo::kWantWrite) {
            WaitSocket(io == security::TlsIo::kWantRead ? POLLIN : POLLOUT, kInternetNoTimeout);
            continue;
        }
        ProtokollCSSLStream("SSL handshake failed: " + fTls->LastError());
        // A system error tells more than the general handshake code, so it is preferred when there
        // is one.
        THROW_AC_ERROR(fTls->SystemErrno() != 0 ? MapErrnoToError(fTls->SystemErrno()) : TrustErr::kHandshake);
    }
    fHandshakeDone = true;
}

void CSSLStream::CSSLStreamRep::Connect(const CStr255_AC& address, int32_t port)
{
    CTCPEndpointStreamRep::Connect(address, port);
    // In tunnel mode no handshake with the server has taken place yet, so there is no chain to
    // judge.
    if (fTunnel)
        return;
    CStr255_AC host, path;
    bool numeric = false;
    // The address may carry a port, but the trust check and its messages need the bare host:
    // "bank.example:443" gives "bank.example".
    if (const int32_t code = ParseURL(address, false, host, path, port, numeric); code != 0)
        THROW_AC_ERROR(code);
    EvaluateServerTrust(host);
}

bool CSSLStream::CSSLStreamRep::IsOpen() { return IsConnectionOpen(); }

void CSSLStream::CSSLStreamRep::CloseHook()
{
    // The shutdown needs the TLS object, so it comes before the reset. Clearing both flags makes
    // the next connection go through its own handshake and trust check.
    if (fTls)
        fTls->Shutdown();
    fTls.reset();
    fHandshakeDone = false;
    fTrusted = false;
}

// The common path of RawSend and RawReceive. A write can answer kWantRead and a read kWantWrite,
// since TLS exchanges messages of its own, so the caller must wait for the direction named and not
// for the one it asked for. A closed connection and a failure are thrown, not answered.
CTCPEndpointStream::CTCPEndpointStreamRep::IoState CSSLStream::CSSLStreamRep::TlsTransfer(bool sending, void* bytes,
                                                                                   std::size_t length, std::size_t& moved)
{
    // Nothing reaches a server whose certificate was not accepted.
    if (!fHandshakeDone || !fTrusted)
        THROW_AC_ERROR(TrustErr::kGeneral);
    const security::TlsIo io = sending ? fTls->Write(bytes, length, moved) : fTls->Read(bytes, length, moved);
    switch (io) {
    case security::TlsIo::kDone:
        return IoState::kDone;
    case security::TlsIo::kWantRead:
        return IoState::kWantRead;
    case security::TlsIo::kWantWrite:
        return IoState::kWantWrite;
    case security::TlsIo::kClosed:
        THROW_AC_ERROR(InternetErr::kPeerClosed);
    case security::TlsIo::kFailed:
        break;
    }
    ProtokollCSSLStream(std::string(sending ? "SSL write failed: " : "SSL read failed: ") + fTls->LastError());
    THROW_AC_ERROR(fTls->SystemErrno() != 0 ? MapErrnoToError(fTls->SystemErrno()) : TrustErr::kHandshake);
}

CTCPEndpointStream::CTCPEndpointStreamRep::IoState
CSSLStream::CSSLStreamRep::RawSend(const unsigned char* bytes, std::size_t length, std::size_t& moved)
{
    if (!fTls)
        return CTCPEndpointStreamRep::RawSend(bytes, length, moved);
    // The cast only serves the parameter that both directions share.
    return TlsTransfer(true, const_cast<unsigned char*>(bytes), length, moved);
}

CTCPEndpointStream::CTCPEndpointStreamRep::IoState
CSSLStream::CSSLStreamRep::RawReceive(unsigned char* bytes, std::size_t length, std::size_t& moved)
{
    if (!fTls)
        return CTCPEndpointStreamRep::RawReceive(bytes, length, moved);
    return TlsTransfer(false, bytes, length, moved);
}

void CSSLStream::CSSLStreamRep::EvaluateServerTrust(const CStr255_AC& host)
{
    if (!fTls || !fHandshakeDone)
        THROW_AC_ERROR(TrustErr::kGeneral);
    // Stays false until both checks have answered 0, so an exception from either of them leaves
    // TlsTransfer refusing all data.
    fTrusted = false;
    if (ProtokollOpen()) {
        ProtokollCSSLStream("SSL-Protocol: " + std::to_string(fTls->ProtocolVersion()));
        char cipher[32];
        std::snprintf(cipher, sizeof cipher, "SSL-Cipher: 0x%04X", static_cast<unsigned>(fTls->CipherSuite()));
        ProtokollCSSLStream(cipher);
    }
    if (const int32_t code = CheckTrustResult(host); code != 0)
        THROW_AC_ERROR(code);
    if (const int32_t code = CheckCertificateWhiteList(host); code != 0)
        THROW_AC_ERROR(code);
    fTrusted = true;
}

// Answers 0 when the chain verified, when a listed chain merely lacks a trusted root, or when the
// user accepts; else the code of the first fault found. A 0 is not yet the final word, as
// CheckCertificateWhiteList follows.
int32_t CSSLStream::CSSLStreamRep::CheckTrustResult(const CStr255_AC& host)
{
    if (fTls->ChainVerified())
        return 0;
    const HBCIServerChain& chain = fTls->Chain();
    ProtokollCSSLStream("CertificateValidation TrustResult = " + std::to_string(HBCITrustResult::kRecoverableFailure));
    int32_t code = 0;
    bool rootSeen = false;
    // Goes from the server's own certificate at index 0 towards the root and stops at the first
    // one that yields a code.
    for (std::size_t index = 0; index < chain.size() && code == 0; ++index) {
        const security::CertificateReport& certificate = chain[index];
        const bool expired = Has(certificate, security::CertificateProblem::kExpired);
        const bool notYetValid = Has(certificate, security::CertificateProblem::kNotYetValid);
        const bool untrustedRoot = Has(certificate, security::CertificateProblem::kSelfSignedNotTrusted);
        const bool root = certificate.selfSigned || untrustedRoot;
        // Serves the protocol line alone. An expired self-signed certificate that is not trusted
        // gives 0x1 + 0x10 = 17, a root without that problem 0x8 + 0x10 = 24.
        const unsigned bits = (expired ? 0x1u : 0) | (notYetValid ? 0x2u : 0) | (root && !untrustedRoot ? 0x8u : 0) |
                              (root ? 0x10u : 0);
        if (ProtokollOpen())
            ProtokollCSSLStream("CertificateValidation StatusBits = " + std::to_string(bits) + " for cert index " +
                      std::to_string(index));
        rootSeen = rootSeen || root;
        // Within one certificate a date fault goes before a missing trust, whatever the order in
        // `problems`: kUnknownIssuer followed by kExpired still gives TrustErr::kExpired.
        if (expired)
            code = TrustErr::kExpired;
        else if (notYetValid)
            code = TrustErr::kNotYetValid;
        else if (untrustedRoot)
            code = TrustErr::kUntrustedRoot;
        // Reached with code 0 only when none of the three faults above applied. verifyCodes runs
        // parallel to `problems` and must hold an entry for each index used here.
        for (std::size_t i = 0; i < certificate.problems.size() && code == 0; ++i) {
            if (ProtokollOpen())
                ProtokollCSSLStream("CertificateValidation StatusCode = " + std::to_string(certificate.verifyCodes[i]) +
                          " for cert index " + std::to_string(index));
            code = CodeOfProblem(certificate.problems[i]);
        }
    }
    if (ProtokollOpen())
        LogCertificateChain(chain);
    // The chain did not verify, yet no certificate names a fault. An empty chain also ends here,
    // with kNoRoot.
    if (code == 0)
        code = rootSeen ? TrustErr::kGeneral : TrustErr::kNoRoot;
    // A chain the user has trusted before (its certificate is in the trust
    // list) whose only fault is that no trusted root vouches for it is not
    // asked about on every new connection: the list's own check follows.
    // A date, host or revocation fault is asked about again.
    const bool trustOnly = code == TrustErr::kNotTrusted || code == TrustErr::kUntrustedRoot ||
                           code == TrustErr::kNoRoot || code == TrustErr::kGeneral;
    if (trustOnly && ChainIsListed(chain))
        return 0;
    const CStr255_AC title = TrustText(21, host, nullptr);
    const CStr255_AC message = TrustText(20, host, &code);
    // A refusal is reported as the fault found above, not as the panel's own answer.
    const int32_t answer = CHBCICallback::GetInstance().ShowCertificateTrustPanel(
        host, HBCITrustResult::kRecoverableFailure, const_cast<HBCIServerChain*>(&chain), code, title, message);
    return answer == 0 ? 0 : code;
}

// Runs for verified chains too, so a server whose chain is not listed is put to the user even when
// validation found no fault. Only a listed chain without a weak signature passes silently.
int32_t CSSLStream::CSSLStreamRep::CheckCertificateWhiteList(const CStr255_AC& host)
{
    const HBCIServerChain& chain = fTls->Chain();
    CHBCIInternCertificateWhiteElementList& whiteList = CHBCIInternCertificateWhiteElementList::GetInstance();
    int32_t code = 0;
    if (chain.empty()) {
        code = TrustErr::kGeneral;
    } else {
        if (ChainIsListed(chain)) {
            // A listed chain is asked about again when one of its certificates is reported as
            // weakly signed.
            bool weak = false;
            for (std::size_t i = chain.size(); i-- > 0;)
                weak = weak || security::IsWeakSignedIssuedCertificate(chain[i].der).value_or(false);
            if (!weak)
                return 0;
        }
    }
    const CStr255_AC title = TrustText(21, host, nullptr);
    const CStr255_AC message = TrustText(31, host, &code);
    const int32_t answer = CHBCICallback::GetInstance().ShowCertificateTrustPanel(
        host, HBCITrustResult::kProceed, const_cast<HBCIServerChain*>(&chain), TrustErr::kNotTrusted, title, message);
    if (answer == 0 && !chain.empty()) {
        // Only the server's own certificate is stored, not its issuers; ChainIsListed finds it at
        // index 0 on the next connection. The element is not freed here but handed to AddAndSave.
        if (CHBCIInternCertificateWhiteElement* leaf = MakeWhiteElement(chain.front().der))
            whiteList.AddAndSave(leaf);
    }
    if (ProtokollOpen())
        LogCertificateChain(chain);
    // A certificate the user did not take is one not trusted, whatever the
    // host answered (its cancel, say): the orders of the run then say so.
    return answer == 0 ? 0 : TrustErr::kNotTrusted;
}

CSSLStream::CSSLStream(CSSLStreamRep* rep) : CTCPEndpointStream(rep) {}
CSSLStream::~CSSLStream() = default;

void CSSLStream::SetClientCertificate(const HBCISecByteBlock& pem)
{
    // The cast holds because the constructor takes nothing but a CSSLStreamRep. ConfigureSSL reads
    // the certificate when it builds the TLS object, so it must be set before Connect to count for
    // that connection.
    static_cast<CSSLStreamRep&>(TCPRep()).SetClientCertificate(pem);
}

// The caller owns the stream returned.
CSSLStream* CSSLStream::Create(InternetIdleFunction idle) { return new CSSLStream(new CSSLStreamRep(std::move(idle))); }
