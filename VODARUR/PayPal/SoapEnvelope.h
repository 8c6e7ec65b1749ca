// The SOAP 1.1 envelope as the PayPal client writes and reads it. Header
// and Body hold only what the request or answer segment adds to them; the
// envelope, header, body and a fault's detail are read leniently, so that
// elements nobody asked for are skipped.
#pragma once

#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"

namespace SoapEnvelope {

class CSoapHeader : public CXMLSequence {
public:
    explicit CSoapHeader(const char* name);
    ~CSoapHeader() override;
};

class CSoapBody : public CXMLSequence {
public:
    explicit CSoapBody(const char* name);
    ~CSoapBody() override;
};

class CSoapEnvelope : public CXMLSequence {
public:
    explicit CSoapEnvelope(const char* name);
    ~CSoapEnvelope() override;

    CSoapHeader* GetHeader() const { return fHeader; }
    CSoapBody* GetBody() const { return fBody; }

private:
    CSoapHeader* fHeader;
    CSoapBody* fBody;
};

// Any content, skipped.
class CSoapDetail : public CXMLSequence {
public:
    explicit CSoapDetail(const char* name);
    ~CSoapDetail() override;
};

class CSoapFault : public CXMLSequence {
public:
    explicit CSoapFault(const char* name);
    ~CSoapFault() override;

    CXMLReplacementString* GetFaultcode() const { return fFaultcode; }
    CXMLTextElement* GetFaultstring() const { return fFaultstring; }
    CXMLReplacementString* GetFaultactor() const { return fFaultactor; }
    CSoapDetail* GetDetail() const { return fDetail; }

private:
    CXMLReplacementString* fFaultcode;
    CXMLTextElement* fFaultstring;
    CXMLReplacementString* fFaultactor;
    CSoapDetail* fDetail;
};

} // namespace SoapEnvelope
