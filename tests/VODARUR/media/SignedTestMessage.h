// A signature over a head and a body for the media's signing tests: the
// head's operation mode and hash algorithm come from the medium's profile.
#pragma once

#include <string>
#include <utility>

#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlockStream.h"

// Builds everything a medium needs to sign or check a test message: a signature with a header and
// an empty footer, the head bytes and a stream over the body. The constructor asks the medium for
// hash and mode, so both fit whatever medium is under test. A test then passes the signature and
// the body stream to the medium and reads the result through the accessor.
struct SignedTestMessage {
    CHBCISignature signature{nullptr};
    std::string head;
    std::string body;
    // Built from the pointer and length of body, so it must stay declared after body: members are
    // initialized in declaration order.
    HBCIReadStream bodyStream;

    SignedTestMessage(CHBCIInternSicherheitsMedium& medium, std::string headText, std::string bodyText,
                      const char* controlReference)
        : head(std::move(headText)), body(std::move(bodyText)), bodyStream(body.data(), int32_t(body.size()))
    {
        auto* header = new CHBCISignatureHeader(4, nullptr);
        header->fHashalgorithmus.fAlgorithmus.SetValue(medium.GetHashAlgorithmus(2, 'S', 300));
        header->fSignaturalgorithmus.fOperationsmodus.SetValue(medium.GetOperationsmodus(2, 'S', 300));
        header->fSicherheitskontrollReferenz.SetValue(CStr255_AC(controlReference));
        signature.SetSignatureHeader(header);
        signature.SetSignatureFooter(new CHBCISignatureFooter(2, nullptr));
        signature.SetHeaderBytes(new TempHBCISecByteBlockStream(head.data(), int32_t(head.size()), 256), 0,
                                 int32_t(head.size()), true);
    }
    SignedTestMessage(const SignedTestMessage&) = delete;
    SignedTestMessage& operator=(const SignedTestMessage&) = delete;
    const HBCISecByteBlock* Signature() const
    {
        return signature.GetSignatureFooter()->fValidierungsresultat.GetBlock();
    }
};
