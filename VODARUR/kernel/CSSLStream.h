// TLS on the TCP stream, with the kernel's own judgement of the server's
// certificate chain: the engine only records what verification found for
// each certificate; after the handshake and before the first request byte
// the stream maps those findings to the kernel's trust codes, asks the user
// where the chain is not trusted or not in the certificate white list, and
// refuses to carry data for a server that was not accepted.
//
// Trust codes: -32694 expired, -32692 not yet valid, -32702 a self-signed
// root that is no trust anchor, -32710 unknown issuer (or not in the white
// list), -32684 host mismatch, -32706 revoked, -32707 invalid authority,
// -32682 any other finding with a root in the chain (else -32703); -32683
// a TLS handshake that failed (also a server that offers only TLS 1.0/1.1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CTCPEndpointStream.h"
#include "HBCISecByteBlock.h"

namespace security {
class TlsClient;
struct CertificateReport;
} // namespace security

class CHBCIInternCertificateWhiteElement;

namespace TrustErr {
inline constexpr int32_t kGeneral = -32682;
inline constexpr int32_t kHandshake = -32683;
inline constexpr int32_t kHostMismatch = -32684;
inline constexpr int32_t kNotYetValid = -32692;
inline constexpr int32_t kExpired = -32694;
inline constexpr int32_t kUntrustedRoot = -32702;
inline constexpr int32_t kNoRoot = -32703;
inline constexpr int32_t kRevoked = -32706;
inline constexpr int32_t kInvalidAuthority = -32707;
inline constexpr int32_t kNotTrusted = -32710;
} // namespace TrustErr

// What verification made of a server's chain, handed to the trust question.
namespace HBCITrustResult {
inline constexpr int32_t kProceed = 1;
inline constexpr int32_t kConfirm = 2;
inline constexpr int32_t kRecoverableFailure = 5;
} // namespace HBCITrustResult

// What the trust question receives as its trust object: the chain, leaf
// first, with the findings of each certificate.
using HBCIServerChain = std::vector<security::CertificateReport>;

class CSSLStream : public CTCPEndpointStream {
public:
    class CSSLStreamRep : public CTCPEndpointStream::CTCPEndpointStreamRep {
    public:
        explicit CSSLStreamRep(InternetIdleFunction idle);
        ~CSSLStreamRep() override;

        // The TCP connection, then the TLS engine unless a tunnel comes first.
        void CreateStreams(const CStr255_AC& host, int32_t port) override;
        // The TCP connect and handshake, then (without a tunnel) the trust
        // evaluation; every refusal is thrown as its code.
        void Connect(const CStr255_AC& address, int32_t port) override;
        bool IsOpen() override;
        void WaitForConnect() override;
        void CloseHook() override;

        // Sets up the engine for `host` on the open socket (-32682 when the
        // engine refuses).
        virtual void ConfigureSSL(const CStr255_AC& host);
        // Judges the chain of the finished handshake; throws the code of a
        // refusal. Only afterwards does the stream carry data.
        virtual void EvaluateServerTrust(const CStr255_AC& host);

        void SetTunnel(bool tunnel) { fTunnel = tunnel; }
        // The client certificate of the next handshakes (see CSSLStream).
        void SetClientCertificate(const HBCISecByteBlock& pem) { fClientCertificate = pem; }
        bool IsTunnel() const { return fTunnel; }

    protected:
        IoState RawSend(const unsigned char* bytes, std::size_t length, std::size_t& moved) override;
        IoState RawReceive(unsigned char* bytes, std::size_t length, std::size_t& moved) override;

        // One engine transfer in either direction (the buffer is only read
        // when sending).
        IoState TlsTransfer(bool sending, void* bytes, std::size_t length, std::size_t& moved);
        int32_t CheckTrustResult(const CStr255_AC& host);
        int32_t CheckCertificateWhiteList(const CStr255_AC& host);

        bool fTunnel = false;
        std::unique_ptr<security::TlsClient> fTls;
        bool fHandshakeDone = false;
        bool fTrusted = false;
        HBCISecByteBlock fClientCertificate;
    };

    static CSSLStream* Create(InternetIdleFunction idle);
    ~CSSLStream() override;

    // A certificate and its private key (PEM, unencrypted) that this
    // stream's connections present when the server asks for one; empty
    // presents none. Set before Connect; one that cannot be used fails the
    // connect with -32683 before any request byte is sent.
    void SetClientCertificate(const HBCISecByteBlock& pem);

protected:
    explicit CSSLStream(CSSLStreamRep* rep);
};

// A white-list element of a DER certificate (subject hash, flag 0, its SHA-1
// fingerprint); null when the bytes do not decode. The caller owns it.
CHBCIInternCertificateWhiteElement* MakeWhiteElement(const std::vector<unsigned char>& der);
// Writes the certificates in PEM form to the protocol, each followed by an
// empty line; failures are ignored.
void LogCertificateChain(const HBCIServerChain& chain);
