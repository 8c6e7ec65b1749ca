/*
 * Builds the SOAP envelope tree and the fault element in the envelope namespace. The envelope
 * makes its own header and body, which start without children; a fault is a separate tree that the
 * envelope does not create.
 */
#include "SoapEnvelope.h"

#include "PayPalSchemaSupport.h"

using PayPalSchema::Adopt;
using PayPalSchema::kSoapEnvelope;

namespace SoapEnvelope {

CSoapHeader::CSoapHeader(const char* name) : CXMLSequence(name)
{
    fLenient = true;
    SetNamespace(kSoapEnvelope);
}
CSoapHeader::~CSoapHeader() = default;

CSoapBody::CSoapBody(const char* name) : CXMLSequence(name)
{
    fLenient = true;
    SetNamespace(kSoapEnvelope);
}
CSoapBody::~CSoapBody() = default;

CSoapEnvelope::CSoapEnvelope(const char* name) : CXMLSequence(name)
{
    fLenient = true;
    SetNamespace(kSoapEnvelope);
    // The header is added before the body, the order SOAP 1.1 prescribes, and may be missing; the
    // body may not.
    fHeader = Adopt(*this, new CSoapHeader("Header"), true, kSoapEnvelope);
    fBody = Adopt(*this, new CSoapBody("Body"), false, kSoapEnvelope);
}
CSoapEnvelope::~CSoapEnvelope() = default;

CSoapDetail::CSoapDetail(const char* name) : CXMLSequence(name)
{
    fLenient = true;
    SetNamespace(kSoapEnvelope);
}
CSoapDetail::~CSoapDetail() = default;

CSoapFault::CSoapFault(const char* name) : CXMLSequence(name)
{
    SetNamespace(kSoapEnvelope);
    // Code and text are mandatory in a fault, actor and detail are optional.
    fFaultcode = Adopt(*this, new CXMLReplacementString("faultcode"), false, kSoapEnvelope);
    fFaultstring = Adopt(*this, new CXMLTextElement("faultstring"), false, kSoapEnvelope);
    fFaultactor = Adopt(*this, new CXMLReplacementString("faultactor"), true, kSoapEnvelope);
    fDetail = Adopt(*this, new CSoapDetail("detail"), true, kSoapEnvelope);
}
CSoapFault::~CSoapFault() = default;

} // namespace SoapEnvelope
