// The SOAP wire form of the PayPal requests and answers. A request owns an
// XML document whose root is a SOAP 1.1 envelope; it validates the document
// into return messages (3900 when valid, 9210 when not, one per problem)
// and writes it compactly as the body of the POST. Requests that carry the
// API credentials hold them in the header and wipe them when replaced or
// freed. An answer reads the reply into an envelope document of its own,
// takes the acknowledgement, errors and a Fault into the return messages,
// and offers the amount parser of the result readers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "CXMLDocument.h"
#include "PayPalPayPalAPI.h"
#include "SoapEnvelope.h"
#include "UPayPal.h"

class CPayPalSoapAuftragsSegment : public CPayPalAuftragsSegment {
public:
    CPayPalSoapAuftragsSegment(CHBCIElement* parent, const char* segmentCode);
    ~CPayPalSoapAuftragsSegment() override;

    int32_t GetApproxDataSize() const override;
    bool IsValid(bool checkFlag) override;
    // The document, compact: no indentation, no line feeds.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CXMLDocument& GetDocument() const { return *fDocument; }
    SoapEnvelope::CSoapEnvelope& GetEnvelope() const { return *fEnvelope; }

protected:
    // Adds the request's wrapper element to the Body (owned from now on).
    void AddRequestBody(CXMLSequence* wrapper);
    // The request's Version text: the segment version with ".0".
    std::string GetRequestVersionText() const;

private:
    std::unique_ptr<CXMLDocument> fDocument;
    SoapEnvelope::CSoapEnvelope* fEnvelope;
};

class CPayPalSoapWithCredentialsAuftragsSegment : public CPayPalSoapAuftragsSegment {
public:
    CPayPalSoapWithCredentialsAuftragsSegment(CHBCIElement* parent, const char* segmentCode);
    ~CPayPalSoapWithCredentialsAuftragsSegment() override;

    bool NeedsCredentials() const override;
    // Username the access's user id, Password and Signature from its medium.
    void SetCredentials(const CPayPalUser& user) override;

    PayPalPayPalAPI::CPayPalRequesterCredentials& GetRequesterCredentials() const { return *fCredentials; }

private:
    PayPalPayPalAPI::CPayPalRequesterCredentials* fCredentials;
};

// A request the service may answer in pages: the kernel's continuation
// point and the answer index of the page this request asks for.
class CPayPalSoapAufsetzSegment : public CPayPalSoapWithCredentialsAuftragsSegment {
public:
    CPayPalSoapAufsetzSegment(CHBCIElement* parent, const char* segmentCode);
    ~CPayPalSoapAufsetzSegment() override;

    int32_t GetBezugsIndex() const override;
    void SetBezugsIndex(int32_t index) override;
    void SetAufsetzPunkt(const CStr255_AC& aufsetzPunkt) override;
    const CStr255_AC& GetAufsetzPunkt() const { return fAufsetzPunkt; }

private:
    CStr255_AC fAufsetzPunkt;
    int32_t fBezugsIndex = 1;
};

class CPayPalSoapAntwortSegment : public CPayPalAntwortSegment {
public:
    CPayPalSoapAntwortSegment(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    ~CPayPalSoapAntwortSegment() override;

    // The whole body into the envelope, then HIRMG and HIRMS. A body that
    // is no XML or whose root is no Envelope fails with -32721 before any
    // return message is made; the reader's text is kept for the protocol.
    void Read(CRandomAccessStream_AC& stream) override;
    std::string GetReadFailureText() const override;
    bool IsValid(bool checkFlag) override;
    int32_t GetApproxDataSize() const override;
    // An answer to a request that continues a search is that page's answer:
    // its index is the request's answer index, so every page of one search
    // is found by its reference value and the indexes 1, 2, 3, ...
    void NextBezugsIndex() override;

    // `value` without its thousands separators "," as a signed decimal into
    // `amount`, `currency` into `currency`; false (both left alone) for
    // currency "CustomCode", false (currency set) for a value that is no
    // decimal.
    static bool ParseAmount(std::string_view value, std::string_view currency, double& amount,
                            std::string& currencyOut);

    CXMLDocument& GetDocument() const { return *fDocument; }
    SoapEnvelope::CSoapEnvelope& GetEnvelope() const { return *fEnvelope; }
    SoapEnvelope::CSoapFault& GetFault() const { return *fFault; }
    // The Body's second child; null when the concrete answer has none.
    PayPalEBLBaseComponents::CPayPalAbstractResponseType* GetResponse() const;

protected:
    // Adds the concrete response as the Body's second child (optional).
    void AddResponse(PayPalEBLBaseComponents::CPayPalAbstractResponseType* response);
    void AddServiceErrors(CHBCIRueckmeldungSegment& hirms, int32_t code) override;

private:
    [[noreturn]] void FailUnreadable(std::string reason);

    std::unique_ptr<CXMLDocument> fDocument;
    SoapEnvelope::CSoapEnvelope* fEnvelope;
    SoapEnvelope::CSoapFault* fFault;
    std::string fReadFailure;
};

// The error of a reply that cannot be read as a SOAP envelope.
inline constexpr int32_t kPayPalUnreadableReply = -32721;
