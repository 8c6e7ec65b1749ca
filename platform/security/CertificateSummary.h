// What a person is shown of a certificate before deciding to trust it: who
// it was issued to and by, how long it is valid and its SHA-256
// fingerprint, read from the DER bytes a peer presented.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace security {

struct CertificateSummary {
    std::string subject; // "C = DE, O = ..., CN = ...", UTF-8
    std::string issuer;
    std::string notBefore; // "dd.mm.yyyy hh:mm:ss UTC"
    std::string notAfter;
    std::string sha256Fingerprint; // "AB:CD:...", as `openssl x509 -fingerprint -sha256` writes it
};

// std::nullopt for bytes that are not one whole DER certificate.
std::optional<CertificateSummary> SummarizeCertificate(std::span<const unsigned char> der);

} // namespace security
