// TLS for the kernel's network streams, on OpenSSL. The kernel owns the TCP
// socket and its waiting; this layer only runs the TLS engine over that
// non-blocking descriptor and reports, for every certificate of the chain
// the server presented, what the verification found wrong with it. Judging
// those findings is the kernel's business: the handshake never fails for a
// certificate reason, it only records them, so that nothing is sent before
// the kernel has decided.
//
// Policy: TLS 1.2 and 1.3 only, no RC4, OpenSSL's default security level
// (which refuses short keys and weak digests for the handshake itself), the
// system's default trust store (SSL_CERT_FILE / SSL_CERT_DIR honoured), SNI
// and host-name or IP check against the given server name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace security {

// Outcome of one non-blocking step of the engine.
enum class TlsIo {
    kDone,      // the step completed (bytes moved or handshake finished)
    kWantRead,  // wait until the socket is readable, then repeat
    kWantWrite, // wait until the socket is writable, then repeat
    kClosed,    // the peer closed the connection
    kFailed,    // a protocol or system failure; see LastError and SystemErrno
};

// What verification found about one certificate of the chain.
enum class CertificateProblem {
    kExpired,
    kNotYetValid,
    kSelfSignedNotTrusted, // a root (self-signed) certificate that is not a trust anchor
    kUnknownIssuer,        // the issuer is missing or not trusted
    kHostMismatch,         // the server name does not match the leaf
    kRevoked,
    kInvalidAuthority,     // an issuer that may not issue certificates
    kOther,
};

struct CertificateReport {
    std::vector<unsigned char> der;         // the certificate's DER bytes
    std::vector<CertificateProblem> problems; // in the order verification met them
    std::vector<int> verifyCodes;            // the matching X509_V_ERR_* values
    bool selfSigned = false;                 // subject equals issuer and the key signs it
};

class TlsClient {
public:
    // A client over the connected descriptor `fd` (not owned, left open).
    // `serverName` is what the leaf must be issued for: a DNS name (sent as
    // SNI) or an IPv4/IPv6 address. Null with `error` set when OpenSSL
    // refuses the set-up.
    static std::unique_ptr<TlsClient> Create(int fd, std::string_view serverName, std::string& error);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Presents a client certificate in the handshake: `pem` holds the
    // certificate (first) and its private key in PEM form, unencrypted.
    // Before Handshake only. False with `error` set when either is missing,
    // unreadable or the key does not belong to the certificate.
    bool UseClientCertificate(std::span<const unsigned char> pem, std::string& error);

    TlsIo Handshake();
    // Up to `length` bytes; `moved` receives the count on kDone.
    TlsIo Read(void* buffer, std::size_t length, std::size_t& moved);
    TlsIo Write(const void* buffer, std::size_t length, std::size_t& moved);
    // Sends the close notification once, without waiting for an answer.
    void Shutdown();

    // After the handshake: the chain as the server presented it, completed
    // by verification, leaf first, each with its findings.
    const std::vector<CertificateReport>& Chain() const;
    bool ChainVerified() const; // verification found nothing at all
    // The negotiated protocol version (0x0303 TLS 1.2, 0x0304 TLS 1.3) and
    // the IANA number of the cipher suite; 0 before the handshake.
    int ProtocolVersion() const;
    uint16_t CipherSuite() const;

    // The last failure in words (OpenSSL's error queue), for the protocol.
    const std::string& LastError() const;
    // errno of a failed system call underneath, 0 when there was none.
    int SystemErrno() const;

    struct Impl;

private:
    explicit TlsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> fImpl;
};

// Facts about one DER certificate, for the certificate white list. Each
// answers nothing (std::nullopt) for bytes that do not decode.
struct CertificateIdentity {
    uint32_t subjectHash = 0;              // as `openssl x509 -subject_hash`
    std::array<unsigned char, 20> sha1{};  // SHA-1 of the DER form (the fingerprint)
};
std::optional<CertificateIdentity> IdentifyCertificate(std::span<const unsigned char> der);
// Signed with an MD2, MD5 or SHA-1 based algorithm and issued by another
// subject (a self-issued root with such a signature does not count).
std::optional<bool> IsWeakSignedIssuedCertificate(std::span<const unsigned char> der);

} // namespace security
