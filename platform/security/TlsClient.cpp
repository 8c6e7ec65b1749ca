/*
 * Drives an OpenSSL client over a socket through a BIO of its own and collects what certificate
 * verification finds. Create ties context, connection and BIO to one heap-allocated Impl, into
 * which OpenSSL keeps raw pointers. While Handshake is repeated, VerifyCallback stores findings by
 * depth, and BuildChain turns them into reports once it is done. Handshake, Read and Write share
 * one pattern: clear the error queue and the saved errno, run one step, let Outcome translate the
 * result. The certificate functions at the end need no connection.
 */
#include "TlsClient.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace security {

namespace {

// The descriptor and the errno of the last failed call, shared by the BIO
// and the client.
struct SocketState {
    int fd = -1;
    int lastErrno = 0;
};

// A socket BIO that sends with MSG_NOSIGNAL, so a peer that closed the
// connection gives EPIPE instead of killing the process.
int SocketWrite(BIO* bio, const char* data, int length)
{
    auto* state = static_cast<SocketState*>(BIO_get_data(bio));
    // SSL_get_error reads these flags to tell a wait from a failure, so those of an earlier call
    // must go first.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(state->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int>(n);
    // An interrupted call counts as a wait too. lastErrno stays untouched then, because Outcome
    // reads a nonzero value as a real failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_write(bio);
    else
        state->lastErrno = errno;
    return -1;
}

int SocketRead(BIO* bio, char* data, int length)
{
    auto* state = static_cast<SocketState*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(state->fd, data, static_cast<size_t>(length), 0);
    // Zero means the peer ended its side. It passes with no retry flag and no errno, which Outcome
    // reports as kClosed.
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        BIO_set_retry_read(bio);
    else
        state->lastErrno = errno;
    return -1;
}

long SocketCtrl(BIO*, int command, long, void*)
{
    // OpenSSL flushes the BIO during the handshake and takes 0 as a failure; nothing is buffered
    // here, so a flush simply succeeds.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    // Built once by the static's initialiser and kept for the whole process, since live BIOs point
    // to it. No destroy function is set, so freeing a BIO leaves the descriptor open.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kernel socket");
        BIO_meth_set_write(m, SocketWrite);
        BIO_meth_set_read(m, SocketRead);
        BIO_meth_set_ctrl(m, SocketCtrl);
        BIO_meth_set_create(m, SocketCreate);
        return m;
    }();
    return method;
}

std::string DrainErrors()
{
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(e, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

// Several codes fold into one problem and unlisted ones become kOther; the report keeps the raw
// code beside it.
CertificateProblem ProblemOf(int verifyCode)
{
    switch (verifyCode) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return CertificateProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CertificateProblem::kNotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return CertificateProblem::kSelfSignedNotTrusted;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return CertificateProblem::kUnknownIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return CertificateProblem::kHostMismatch;
    case X509_V_ERR_CERT_REVOKED:
        return CertificateProblem::kRevoked;
    case X509_V_ERR_INVALID_CA:
        return CertificateProblem::kInvalidAuthority;
    default:
        return CertificateProblem::kOther;
    }
}

std::vector<unsigned char> DerOf(X509* certificate)
{
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to go back through
    // OPENSSL_free once copied.
    const int length = i2d_X509(certificate, &bytes);
    if (length <= 0)
        return {};
    std::vector<unsigned char> der(bytes, bytes + length);
    OPENSSL_free(bytes);
    return der;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr DecodeCertificate(std::span<const unsigned char> der)
{
    if (der.empty() || der.size() > 1u << 20)
        return nullptr;
    // d2i_X509 moves p past what it decoded, which is what the check for trailing bytes compares.
    const unsigned char* p = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Trailing bytes mean this was not one certificate.
    if (certificate && p != der.data() + der.size())
        return nullptr;
    return certificate;
}

} // namespace

struct TlsClient::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    SocketState socket;
    std::string lastError;
    bool handshakeDone = false;
    bool shutdownSent = false;
    // Findings by chain depth, and the chain as verification last saw it.
    std::map<int, std::vector<int>> codesByDepth;
    std::vector<X509Ptr> verifyChain;
    std::vector<CertificateReport> chain;

    ~Impl()
    {
        // SSL_free also releases the BIO, whose data points at socket; that member is still alive
        // while this body runs.
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
    }

    // Records and goes on: the kernel judges the findings after the
    // handshake, before anything is sent.
    static int VerifyCallback(int ok, X509_STORE_CTX* store)
    {
        // The callback gets no user pointer, so the way back leads from the store context to its
        // SSL and from there to the Impl set in Create.
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<Impl*>(SSL_get_app_data(ssl)) : nullptr;
        if (self == nullptr)
            return ok;
        // Verification goes on after a finding, so one certificate can collect several: an expired
        // leaf from an unknown issuer may leave two codes at depth 0.
        if (!ok)
            self->codesByDepth[X509_STORE_CTX_get_error_depth(store)].push_back(X509_STORE_CTX_get_error(store));
        if (STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(store)) {
            self->verifyChain.clear();
            for (int i = 0; i < sk_X509_num(built); ++i) {
                X509* certificate = sk_X509_value(built, i);
                // The store context owns its chain and is gone after verification; the extra
                // reference lets verifyChain outlive it, and X509Free gives it back.
                X509_up_ref(certificate);
                self->verifyChain.emplace_back(certificate);
            }
        }
        return 1;
    }

    // Rebuilds the reports from the chain verification saw, or from the certificates the peer sent
    // when there is none. The raw pointers collected here are borrowed and serve only within this
    // call.
    void BuildChain()
    {
        chain.clear();
        std::vector<X509*> certificates;
        for (const X509Ptr& c : verifyChain)
            certificates.push_back(c.get());
        if (certificates.empty())
            if (STACK_OF(X509)* peer = SSL_get_peer_cert_chain(ssl))
                for (int i = 0; i < sk_X509_num(peer); ++i)
                    certificates.push_back(sk_X509_value(peer, i));
        for (X509* certificate : certificates) {
            CertificateReport report;
            report.der = DerOf(certificate);
            report.selfSigned = X509_check_issued(certificate, certificate) == X509_V_OK;
            chain.push_back(std::move(report));
        }
        for (const auto& [depth, codes] : codesByDepth) {
            if (chain.empty())
                chain.emplace_back();
            // Depth counts from the leaf at 0, like the index. A depth beyond the chain goes to
            // the last report: with two certificates, depth 4 becomes index 1. A negative depth
            // becomes 0.
            const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(depth, 0)), chain.size() - 1);
            for (int code : codes) {
                chain[index].verifyCodes.push_back(code);
                chain[index].problems.push_back(ProblemOf(code));
            }
        }
    }

    // Relies on the caller having emptied the error queue and zeroed lastErrno, as leftovers of an
    // earlier step would change the verdict. SSL_get_error looks into that queue itself, so it is
    // asked before anything drains it.
    TlsIo Outcome(int result)
    {
        if (result == 1)
            return TlsIo::kDone;
        const int error = SSL_get_error(ssl, result);
        switch (error) {
        case SSL_ERROR_WANT_READ:
            ERR_clear_error();
            return TlsIo::kWantRead;
        case SSL_ERROR_WANT_WRITE:
            ERR_clear_error();
            return TlsIo::kWantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            return TlsIo::kClosed;
        case SSL_ERROR_SYSCALL:
            lastError = DrainErrors();
            // With no errno saved, the stream ended without a close notification, and that counts
            // as a close.
            if (socket.lastErrno == 0)
                return TlsIo::kClosed;
            return TlsIo::kFailed;
        default:
            lastError = DrainErrors();
            return TlsIo::kFailed;
        }
    }
};

TlsClient::TlsClient(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}
TlsClient::~TlsClient() = default;

std::unique_ptr<TlsClient> TlsClient::Create(int fd, std::string_view serverName, std::string& error)
{
    ERR_clear_error();
    auto impl = std::make_unique<Impl>();
    impl->socket.fd = fd;
    impl->ctx = SSL_CTX_new(TLS_client_method());
    if (impl->ctx == nullptr) {
        error = DrainErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(impl->ctx, TLS1_3_VERSION);
    // A peer that drops the connection without a close notification ends
    // the stream like a close; HTTP bodies carry their own lengths.
    SSL_CTX_set_options(impl->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // With partial writes a step may move less than was asked: of 40000 bytes, one record of 16384
    // can go out, and moved says so. The second mode lets a repeated write pass the same bytes
    // from another address.
    SSL_CTX_set_mode(impl->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const std::string name(serverName);
    if (SSL_CTX_set_cipher_list(impl->ctx, "DEFAULT:!RC4:!aNULL:!eNULL") != 1 ||
        SSL_CTX_set_default_verify_paths(impl->ctx) != 1) {
        error = DrainErrors();
        return nullptr;
    }
    SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, &Impl::VerifyCallback);
    impl->ssl = SSL_new(impl->ctx);
    if (impl->ssl == nullptr) {
        error = DrainErrors();
        return nullptr;
    }
    // The Impl keeps its address when the unique_ptr moves into the client, so this pointer and
    // the one in the BIO stay valid.
    SSL_set_app_data(impl->ssl, impl.get());
    BIO* bio = BIO_new(SocketMethod());
    if (bio == nullptr) {
        error = DrainErrors();
        return nullptr;
    }
    BIO_set_data(bio, &impl->socket);
    // One BIO serves both directions, and SSL_set_bio takes over its single reference, so the
    // early returns below need not free it.
    SSL_set_bio(impl->ssl, bio, bio);
    SSL_set_connect_state(impl->ssl);

    X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    unsigned char address[16];
    // The parsed bytes are not used; the call just tells an address from a name. An address is
    // checked against the certificate's IP entries and sent without SNI, which carries DNS names
    // only.
    const bool numeric = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
    bool configured = false;
    if (numeric)
        configured = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    else
        configured = SSL_set1_host(impl->ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(impl->ssl, name.c_str()) == 1;
    // SSL_set1_host takes an empty name as no name check at all, so an empty one is refused
    // outright.
    if (!configured || name.empty()) {
        error = "server name not usable: " + DrainErrors();
        return nullptr;
    }
    return std::unique_ptr<TlsClient>(new TlsClient(std::move(impl)));
}

bool TlsClient::UseClientCertificate(std::span<const unsigned char> pem, std::string& error)
{
    ERR_clear_error();
    if (fImpl->handshakeDone || pem.empty() || pem.size() > INT32_MAX) {
        error = "no client certificate to present";
        return false;
    }
    // Two sources over the same bytes let the search for the key start at the front again, so text
    // read for the certificate is not lost to it. The bytes are not copied and must stay in place
    // until both are read.
    const std::unique_ptr<BIO, decltype(&BIO_free)> certificateSource(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> keySource(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!certificateSource || !keySource) {
        error = DrainErrors();
        return false;
    }
    // No password callback: a key that asks for one is refused, never
    // prompted for on the terminal.
    static pem_password_cb* const noPassword = [](char*, int, int, void*) { return 0; };
    const X509Ptr certificate(PEM_read_bio_X509(certificateSource.get(), nullptr, noPassword, nullptr));
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keySource.get(), nullptr, noPassword, nullptr), &EVP_PKEY_free);
    // The connection takes references of its own, so the local owners can release theirs on
    // return. The last call compares the key with the certificate.
    if (!certificate || !key || SSL_use_certificate(fImpl->ssl, certificate.get()) != 1 ||
        SSL_use_PrivateKey(fImpl->ssl, key.get()) != 1 || SSL_check_private_key(fImpl->ssl) != 1) {
        error = "client certificate not usable: " + DrainErrors();
        return false;
    }
    return true;
}

// Each call continues where the last one stopped. Once done, further calls return kDone without
// touching the connection, so the reports are built just once.
TlsIo TlsClient::Handshake()
{
    if (fImpl->handshakeDone)
        return TlsIo::kDone;
    ERR_clear_error();
    fImpl->socket.lastErrno = 0;
    const TlsIo outcome = fImpl->Outcome(SSL_do_handshake(fImpl->ssl));
    if (outcome == TlsIo::kDone) {
        fImpl->handshakeDone = true;
        fImpl->BuildChain();
    } else if (outcome == TlsIo::kClosed) {
        // A close is no orderly end at this stage, so it becomes kFailed, with a text of its own
        // when OpenSSL left none.
        if (fImpl->lastError.empty())
            fImpl->lastError = "the peer closed the connection during the handshake";
        return TlsIo::kFailed;
    }
    return outcome;
}

TlsIo TlsClient::Read(void* buffer, std::size_t length, std::size_t& moved)
{
    moved = 0;
    ERR_clear_error();
    fImpl->socket.lastErrno = 0;
    return fImpl->Outcome(SSL_read_ex(fImpl->ssl, buffer, length, &moved));
}

TlsIo TlsClient::Write(const void* buffer, std::size_t length, std::size_t& moved)
{
    moved = 0;
    ERR_clear_error();
    fImpl->socket.lastErrno = 0;
    return fImpl->Outcome(SSL_write_ex(fImpl->ssl, buffer, length, &moved));
}

void TlsClient::Shutdown()
{
    if (fImpl->shutdownSent || !fImpl->handshakeDone)
        return;
    // Set before the call, so a notification the socket would not take is not tried again.
    fImpl->shutdownSent = true;
    SSL_shutdown(fImpl->ssl);
    ERR_clear_error();
}

const std::vector<CertificateReport>& TlsClient::Chain() const { return fImpl->chain; }

bool TlsClient::ChainVerified() const
{
    // The callback lets verification go on whatever it finds, so a finished handshake alone says
    // nothing about the certificates; there must be no recorded code and OpenSSL's own result must
    // agree.
    return fImpl->handshakeDone && fImpl->codesByDepth.empty() && SSL_get_verify_result(fImpl->ssl) == X509_V_OK;
}

int TlsClient::ProtocolVersion() const { return fImpl->handshakeDone ? SSL_version(fImpl->ssl) : 0; }

uint16_t TlsClient::CipherSuite() const
{
    const SSL_CIPHER* cipher = fImpl->handshakeDone ? SSL_get_current_cipher(fImpl->ssl) : nullptr;
    return cipher ? SSL_CIPHER_get_protocol_id(cipher) : 0;
}

// A later successful step does not clear the text, so it has meaning only after kFailed. It can be
// empty when a system call failed; SystemErrno tells more then.
const std::string& TlsClient::LastError() const { return fImpl->lastError; }
// Handshake, Read and Write reset this at their start, so it has to be read before the next step.
int TlsClient::SystemErrno() const { return fImpl->socket.lastErrno; }

std::optional<CertificateIdentity> IdentifyCertificate(std::span<const unsigned char> der)
{
    const X509Ptr certificate = DecodeCertificate(der);
    if (!certificate)
        return std::nullopt;
    CertificateIdentity identity;
    identity.subjectHash = static_cast<uint32_t>(X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, nullptr));
    unsigned int length = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    // The length test makes sure that exactly the 20 bytes of sha1 are filled by the copy below.
    if (X509_digest(certificate.get(), EVP_sha1(), digest, &length) != 1 || length != identity.sha1.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::copy(digest, digest + length, identity.sha1.begin());
    return identity;
}

std::optional<bool> IsWeakSignedIssuedCertificate(std::span<const unsigned char> der)
{
    const X509Ptr certificate = DecodeCertificate(der);
    if (!certificate)
        return std::nullopt;
    // The MD2, MD4, MD5 and SHA-1 based signature algorithms, by OpenSSL's
    // object numbers (stable across versions).
    static constexpr int kWeak[] = {3, 4, 7, 8, 9, 10, 65, 66, 70, 104, 112, 113, 114, 115, 168, 169, 416};
    const int nid = X509_get_signature_nid(certificate.get());
    const bool weak = std::find(std::begin(kWeak), std::end(kWeak), nid) != std::end(kWeak);
    // Equal subject and issuer names give false whatever the algorithm, as does an algorithm
    // outside the list.
    return weak && X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())) != 0;
}

} // namespace security
