/*
 * Builds the SOAP requests of PayPal jobs and reads the replies. Each segment owns an XML document
 * with an Envelope root, and derived classes hang their own elements into its header or body. A
 * request gets its credentials during preparation, is validated and is then written as it stands.
 * A reply is set up with a Fault and a response element before Read parses the stream into them
 * and derives the status from acknowledgement and fault. AddServiceErrors is useful only after
 * Read, and GetResponse relies on the order in which the body's children were added.
 */
#include "UPayPalSoap.h"

#include <string>

#include "CException_AC.h"
#include "PayPalSchemaSupport.h"
#include "cf/SecureMemory.h"

using namespace PayPalSchema;

namespace {

constexpr int32_t kValidationValid = 3900;
constexpr int32_t kValidationInvalid = 9210;
constexpr const char* kCustomCurrency = "CustomCode";

// Validates the document into return messages on `segment`.
bool ValidateInto(CHBCIElement& segment, CXMLDocument& document)
{
    // The messages are reported for a valid document too; only the code in front of them differs.
    std::string text;
    const bool valid = document.Validate(text);
    ReportXMLValidationLines(segment, valid ? kValidationValid : kValidationInvalid, text);
    return valid;
}

// The document owns the envelope; the pointer handed out is borrowed and lasts as long as the
// document. The constructors fill fEnvelope this way while they initialize fDocument, so an
// initializer of fEnvelope that ran later would overwrite it.
std::unique_ptr<CXMLDocument> NewEnvelopeDocument(const char* version, const char* encoding,
                                                  SoapEnvelope::CSoapEnvelope*& envelope)
{
    auto document = std::make_unique<CXMLDocument>(version, encoding);
    auto root = std::make_unique<SoapEnvelope::CSoapEnvelope>("Envelope");
    envelope = root.get();
    document->SetRootElement(root.release());
    return document;
}

// A credential from a short string: its UTF-8 copy is wiped once it is in
// the element.
void SetSecretValue(CXMLTextElement& element, const CStr255_AC& value)
{
    std::string utf8 = CPascalStr_AC::ToUTF8StdString(value.Pascal());
    element.SetValue(utf8.data(), static_cast<int32_t>(utf8.size()));
    // Clears just the local copy. The bytes inside the element are covered by its own wipe flag,
    // set in the constructor of the credentials segment.
    SecureWipe(utf8.data(), utf8.size());
}

// Drops the namespace prefix, which each sender may choose freely: "soapenv:Envelope" gives
// "Envelope", and a name without a colon stays as it is.
std::string LocalName(const std::string& name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

} // namespace

// ---------------------------------------------------------------------------

CPayPalSoapAuftragsSegment::CPayPalSoapAuftragsSegment(CHBCIElement* parent, const char* segmentCode)
    : CPayPalAuftragsSegment(parent, segmentCode), fDocument(NewEnvelopeDocument("1.0", "UTF-8", fEnvelope))
{
    // Declares the xsi prefix on the root, so attributes such as xsi:type can be used on the
    // elements below it.
    fEnvelope->AddAttribute(new CXMLValue("xmlns:xsi", kSchemaInstance));
}

CPayPalSoapAuftragsSegment::~CPayPalSoapAuftragsSegment() = default;

int32_t CPayPalSoapAuftragsSegment::GetApproxDataSize() const
{
    return CPayPalAuftragsSegment::GetApproxDataSize() + fDocument->GetApproxDataSize();
}

bool CPayPalSoapAuftragsSegment::IsValid(bool)
{
    // The credentials come with the preparation; a request is checked as it
    // will be sent.
    PrepareOnce();
    return ValidateInto(*this, *fDocument);
}

// Neither prepares nor validates. Written before the preparation, the document would go out
// without credentials.
void CPayPalSoapAuftragsSegment::Write(CRandomAccessStream_AC& stream, int32_t&) const
{
    fDocument->Write(false, stream);
}

void CPayPalSoapAuftragsSegment::Accept(CHBCIAuftragsSegmentVisitor&) {}

void CPayPalSoapAuftragsSegment::AddRequestBody(CXMLSequence* wrapper)
{
    Adopt(*fEnvelope->GetBody(), wrapper, false, kPayPalAPI);
}

// The service expects a decimal version, so segment version 2 becomes "2.0".
std::string CPayPalSoapAuftragsSegment::GetRequestVersionText() const
{
    return std::to_string(GetSegmentVersion()) + ".0";
}

// ---------------------------------------------------------------------------

CPayPalSoapWithCredentialsAuftragsSegment::CPayPalSoapWithCredentialsAuftragsSegment(CHBCIElement* parent,
                                                                                     const char* segmentCode)
    : CPayPalSoapAuftragsSegment(parent, segmentCode)
{
    fCredentials = Adopt(*GetEnvelope().GetHeader(), new PayPalPayPalAPI::CPayPalRequesterCredentials(), false,
                         kPayPalAPI);
    PayPalEBLBaseComponents::CPayPalUserIdPasswordType& credentials = *fCredentials->GetCredentials();
    // The flags are set before a value is stored, so no secret ever sits in these elements without
    // being wiped on replacement.
    credentials.GetUsername()->SetWipe(true);
    credentials.GetPassword()->SetWipe(true);
    credentials.GetSignature()->SetWipe(true);
}

CPayPalSoapWithCredentialsAuftragsSegment::~CPayPalSoapWithCredentialsAuftragsSegment()
{
    // The element wipes the old bytes whenever a value is replaced.
    PayPalEBLBaseComponents::CPayPalUserIdPasswordType& credentials = *fCredentials->GetCredentials();
    // Setting an empty value counts as a replacement and so triggers the wipe. It happens here
    // because the base class, which owns the document, is destroyed afterwards.
    for (CXMLTextElement* secret : {credentials.GetUsername(), credentials.GetPassword(), credentials.GetSignature()})
        secret->SetValue(nullptr, 0);
}

bool CPayPalSoapWithCredentialsAuftragsSegment::NeedsCredentials() const
{
    return true;
}

void CPayPalSoapWithCredentialsAuftragsSegment::SetCredentials(const CPayPalUser& user)
{
    PayPalEBLBaseComponents::CPayPalUserIdPasswordType& credentials = *fCredentials->GetCredentials();
    SetSecretValue(*credentials.GetUsername(), user.GetUserID());
    // Password and signature are fetched into secure strings one at a time and wiped as soon as
    // the element has its value, which keeps the number of live copies small. A second call simply
    // replaces the values.
    CSecureStr255_AC password = user.GetPassword();
    SetSecretValue(*credentials.GetPassword(), password);
    password.Wipe();
    CSecureStr255_AC signature = user.GetSignature();
    SetSecretValue(*credentials.GetSignature(), signature);
    signature.Wipe();
}

// ---------------------------------------------------------------------------

CPayPalSoapAufsetzSegment::CPayPalSoapAufsetzSegment(CHBCIElement* parent, const char* segmentCode)
    : CPayPalSoapWithCredentialsAuftragsSegment(parent, segmentCode)
{
}

CPayPalSoapAufsetzSegment::~CPayPalSoapAufsetzSegment() = default;

int32_t CPayPalSoapAufsetzSegment::GetBezugsIndex() const
{
    return fBezugsIndex;
}

void CPayPalSoapAufsetzSegment::SetBezugsIndex(int32_t index)
{
    // The answer segment takes this index over in its NextBezugsIndex.
    fBezugsIndex = index;
}

void CPayPalSoapAufsetzSegment::SetAufsetzPunkt(const CStr255_AC& aufsetzPunkt)
{
    // Only remembered here; this class does not put it into the document.
    fAufsetzPunkt = aufsetzPunkt;
}

// ---------------------------------------------------------------------------

CPayPalSoapAntwortSegment::CPayPalSoapAntwortSegment(CHBCIElement* parent, const char* segmentCode,
                                                     int32_t segmentVersion)
    : CPayPalAntwortSegment(parent, segmentCode, segmentVersion), fDocument(NewEnvelopeDocument(nullptr, nullptr, fEnvelope))
{
    // The fault is adopted in the constructor and so becomes the body's first child, before a
    // derived class can add its response. GetResponse depends on this.
    fFault = Adopt(*fEnvelope->GetBody(), new SoapEnvelope::CSoapFault("Fault"), true, kSoapEnvelope);
}

CPayPalSoapAntwortSegment::~CPayPalSoapAntwortSegment() = default;

// To be called once for each segment and before Read. The response becomes the second child;
// another one would be the third, and GetResponse would not find it.
void CPayPalSoapAntwortSegment::AddResponse(PayPalEBLBaseComponents::CPayPalAbstractResponseType* response)
{
    Adopt(*fEnvelope->GetBody(), response, true, kPayPalAPI);
}

// Child 0 is the fault and child 1 the response. With only the fault there, or with a second child
// of another type, the result is null. A pointer does not prove that the reply contained a
// response, so Read checks the acknowledgement as well.
PayPalEBLBaseComponents::CPayPalAbstractResponseType* CPayPalSoapAntwortSegment::GetResponse() const
{
    const auto& children = fEnvelope->GetBody()->GetElements();
    return children.size() >= 2 ? dynamic_cast<PayPalEBLBaseComponents::CPayPalAbstractResponseType*>(children[1])
                                : nullptr;
}

void CPayPalSoapAntwortSegment::Read(CRandomAccessStream_AC& stream)
{
    // The stream need not start at 0, so its position is kept for the second pass.
    const int32_t start = stream.GetPosition();
    {
        // A first pass with a throwaway document looks at the root alone. A reply that is no SOAP
        // envelope, such as an HTML error page, is thus refused with a clear reason before the
        // real document is touched.
        CXMLDocument head(nullptr, nullptr);
        head.ReadRootNamespaces(stream);
        stream.SetPosition(start);
        CXMLBaseType* root = head.GetRootElement();
        if (const std::string* error = head.GetReadError())
            FailUnreadable(*error);
        if (root == nullptr || LocalName(root->GetName()) != "Envelope")
            FailUnreadable("the reply's root is no SOAP Envelope");
    }
    // Starts at the root again, because the position was set back after the first pass.
    fDocument->Read(stream);
    if (const std::string* error = fDocument->GetReadError())
        FailUnreadable(*error);

    PayPalEBLBaseComponents::CPayPalAbstractResponseType* response = GetResponse();
    // The null check comes first, so a missing response counts as a missing acknowledgement. The
    // status is then decided from an empty text and the presence of the fault.
    const bool hasAck = response != nullptr && response->GetAck()->IsPresent();
    const PayPalAckStatus status =
        PayPalStatusOfAck(hasAck, hasAck ? response->GetAck()->GetValue() : std::string(), fFault->IsPresent());
    AddStatusRueckmeldungen(status.code, status.textIndex);
}

void CPayPalSoapAntwortSegment::FailUnreadable(std::string reason)
{
    // The exception carries just a code, so the reason is stored before the throw for
    // GetReadFailureText. This method does not return, and its callers rely on that.
    fReadFailure = std::move(reason);
    ThrowACError(kPayPalUnreadableReply);
}

std::string CPayPalSoapAntwortSegment::GetReadFailureText() const
{
    return fReadFailure;
}

void CPayPalSoapAntwortSegment::AddServiceErrors(CHBCIRueckmeldungSegment& hirms, int32_t code)
{
    if (PayPalEBLBaseComponents::CPayPalAbstractResponseType* response = GetResponse()) {
        // The errors are counted from 1: with a count of 2, entries 1 and 2 are read.
        for (int32_t i = 1; i <= response->GetErrorsCount(); ++i) {
            const PayPalEBLBaseComponents::CPayPalErrorType* error = response->GetErrorsAt(i);
            AddPayPalErrorRueckmeldungen(*this, hirms, code, error->GetErrorCode()->GetValueStr255().View(),
                                         error->GetLongMessage()->GetValueStr255().View());
        }
    }
    // Checked independently of the response, so a reply with both kinds of error reports both.
    // Code and text pass through a Str255 and therefore arrive with at most 255 characters.
    if (fFault->IsPresent())
        AddPayPalErrorRueckmeldungen(*this, hirms, code, fFault->GetFaultcode()->GetValueStr255().View(),
                                     fFault->GetFaultstring()->GetValueStr255().View());
}

bool CPayPalSoapAntwortSegment::IsValid(bool)
{
    return ValidateInto(*this, *fDocument);
}

int32_t CPayPalSoapAntwortSegment::GetApproxDataSize() const
{
    return fDocument->GetApproxDataSize();
}

void CPayPalSoapAntwortSegment::NextBezugsIndex()
{
    CHBCIAntwortSegment::NextBezugsIndex();
    // The base class goes first, so the index of a continuing request overrides whatever it chose.
    // For other requests, or none, the cast gives null and the base's result stays.
    if (const auto* request = dynamic_cast<const CPayPalSoapAufsetzSegment*>(GetAuftragsSegment()))
        SetAntwortIndex(request->GetBezugsIndex());
}

bool CPayPalSoapAntwortSegment::ParseAmount(std::string_view value, std::string_view currency, double& amount,
                                            std::string& currencyOut)
{
    // Refused before an output is touched, since this marker is no currency code that could go
    // with an amount.
    if (currency == kCustomCurrency)
        return false;
    currencyOut = std::string(currency);
    std::string digits;
    // Commas are taken as thousands separators and dropped: "1,234.56" becomes 1234.56. A comma is
    // never a decimal sign here, so "1,50" would be read as 150.
    for (const char c : value)
        if (c != ',')
            digits += c;
    CXMLDecimalElement decimal("amount");
    decimal.SetValue(digits.data(), static_cast<int32_t>(digits.size()));
    std::string ignored;
    // The schema's decimal type checks the text before it is converted; its message is discarded.
    // On failure the amount is unchanged but the currency has already been set, so callers must
    // look at the result before using either.
    if (!decimal.Validate(ignored))
        return false;
    amount = decimal.GetDouble();
    return true;
}
