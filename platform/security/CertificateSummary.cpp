/*
 * Parses one DER certificate with OpenSSL and copies its names, validity times and SHA-256 digest
 * out as display text. SummarizeCertificate drives the work and the helpers each turn one kind of
 * field into a string, answering nullopt when OpenSSL cannot. A single failed field fails the
 * whole summary, so a caller does not get a partly filled one.
 */
#include "security/CertificateSummary.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <ctime>
#include <memory>

namespace security {

namespace {

struct SummaryX509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct SummaryBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::optional<std::string> SummaryNameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, SummaryBioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return std::nullopt;
    // One line as openssl prints it, but with UTF-8 left as it is.
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return std::nullopt;
    // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
    // copied by length while bio is still alive.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> SummaryTimeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    // A text such as "31.12.2030 23:59:59 UTC" takes 23 characters and the final zero.
    char text[40];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S UTC", &parts);
    return std::string(text);
}

} // namespace

std::optional<CertificateSummary> SummarizeCertificate(std::span<const unsigned char> der)
{
    if (der.empty() || der.size() > INT_MAX)
        return std::nullopt;
    const unsigned char* cursor = der.data();
    std::unique_ptr<X509, SummaryX509Free> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509 moves cursor past what it parsed; a cursor short of the end means extra bytes
    // follow the certificate, which are refused.
    if (!certificate || cursor != der.data() + der.size())
        return std::nullopt;
    CertificateSummary summary;
    const auto subject = SummaryNameText(X509_get_subject_name(certificate.get()));
    const auto issuer = SummaryNameText(X509_get_issuer_name(certificate.get()));
    const auto notBefore = SummaryTimeText(X509_get0_notBefore(certificate.get()));
    const auto notAfter = SummaryTimeText(X509_get0_notAfter(certificate.get()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!subject || !issuer || !notBefore || !notAfter ||
        X509_digest(certificate.get(), EVP_sha256(), digest, &digestLength) != 1)
        return std::nullopt;
    summary.subject = *subject;
    summary.issuer = *issuer;
    summary.notBefore = *notBefore;
    summary.notAfter = *notAfter;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < digestLength; ++i) {
        if (i > 0)
            summary.sha256Fingerprint += ':';
        // High half first: byte 0xAB gives digits 10 and 11, "AB". The 32 digest bytes become 95
        // characters with their colons.
        summary.sha256Fingerprint += kDigits[digest[i] >> 4];
        summary.sha256Fingerprint += kDigits[digest[i] & 15];
    }
    return summary;
}

} // namespace security
