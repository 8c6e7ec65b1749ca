/*
 * Builds the element trees for the GetBalance and TransactionSearch calls. Each constructor lets
 * the abstract base add its common children, puts itself into the API namespace and then appends
 * its own children in sequence. Single children go through Api or Adopt, which hand them to the
 * parent and keep a typed pointer, while repeated ones get a factory that makes an occurrence on
 * demand. The type classes take their element name from the caller, the named classes fix it, and
 * the wrapper classes hold one named request.
 */
#include "PayPalPayPalAPI.h"

#include "PayPalSchemaSupport.h"

using namespace PayPalSchema;

namespace PayPalPayPalAPI {

namespace {

// Creates the child and hands it over in one step, so no constructor below holds a child that has
// no owner. The typed pointer it returns does not own the child.
template <class T>
T* Api(CXMLSequence& parent, const char* name, bool optional)
{
    return Adopt(parent, new T(name), optional, kPayPalAPI);
}

} // namespace

CPayPalTransactionSearchRequestType::CPayPalTransactionSearchRequestType(const char* name)
    : CPayPalAbstractRequestType(name)
{
    SetNamespace(kPayPalAPI);
    // The order of these calls is the order of the children in the sequence. The start date is the
    // one mandatory filter; the other fourteen are optional.
    fStartDate = Api<CXMLDateTimeElement>(*this, "StartDate", false);
    fEndDate = Api<CXMLDateTimeElement>(*this, "EndDate", true);
    fPayer = Api<CPayPalEmailAddressType>(*this, "Payer", true);
    fReceiver = Api<CPayPalEmailAddressType>(*this, "Receiver", true);
    fReceiptID = Api<CXMLTextElement>(*this, "ReceiptID", true);
    fTransactionID = Api<CPayPalTransactionId>(*this, "TransactionID", true);
    fProfileID = Api<CXMLTextElement>(*this, "ProfileID", true);
    fPayerName = Api<CPayPalPersonNameType>(*this, "PayerName", true);
    fAuctionItemNumber = Api<CXMLTextElement>(*this, "AuctionItemNumber", true);
    fInvoiceID = Api<CXMLTextElement>(*this, "InvoiceID", true);
    fCardNumber = Api<CXMLTextElement>(*this, "CardNumber", true);
    fTransactionClass = Api<CPayPalPaymentTransactionClassCodeType>(*this, "TransactionClass", true);
    fAmount = Api<CPayPalBasicAmountType>(*this, "Amount", true);
    fCurrencyCode = Api<CPayPalCurrencyCodeType>(*this, "CurrencyCode", true);
    fStatus = Api<CPayPalPaymentTransactionStatusCodeType>(*this, "Status", true);
}
CPayPalTransactionSearchRequestType::~CPayPalTransactionSearchRequestType() = default;

CPayPalTransactionSearchResponseType::CPayPalTransactionSearchResponseType(const char* name)
    : CPayPalAbstractResponseType(name)
{
    SetNamespace(kPayPalAPI);
    // AdoptRepeated takes no namespace, so the factory has to set it on each occurrence it makes.
    // The plus sign turns the lambda into a plain function pointer, which works only as long as it
    // captures nothing.
    fPaymentTransactions = AdoptRepeated(*this, +[]() -> CXMLBaseType* {
        auto* made = new CPayPalPaymentTransactions();
        made->SetNamespace(kEBLBaseComponents);
        return made;
    });
}
CPayPalTransactionSearchResponseType::~CPayPalTransactionSearchResponseType() = default;
int32_t CPayPalTransactionSearchResponseType::GetPaymentTransactionsCount() const
{
    return OccurrenceCount(fPaymentTransactions);
}
CPayPalPaymentTransactions* CPayPalTransactionSearchResponseType::GetPaymentTransactionsAt(int32_t index) const
{
    // An index out of range arrives here as null, and the cast passes null on.
    return dynamic_cast<CPayPalPaymentTransactions*>(OccurrenceAt(fPaymentTransactions, index));
}

CPayPalTransactionSearchRequest::CPayPalTransactionSearchRequest()
    : CPayPalTransactionSearchRequestType("TransactionSearchRequest")
{
}
CPayPalTransactionSearchRequest::~CPayPalTransactionSearchRequest() = default;

CPayPalTransactionSearchResponse::CPayPalTransactionSearchResponse()
    : CPayPalTransactionSearchResponseType("TransactionSearchResponse")
{
}
CPayPalTransactionSearchResponse::~CPayPalTransactionSearchResponse() = default;

CPayPalTransactionSearchReq::CPayPalTransactionSearchReq(const char* name) : CXMLSequence(name)
{
    SetNamespace(kPayPalAPI);
    // The request is made together with its wrapper and is mandatory, so callers fill it in place
    // instead of adding one.
    fRequest = Adopt(*this, new CPayPalTransactionSearchRequest(), false, kPayPalAPI);
}
CPayPalTransactionSearchReq::~CPayPalTransactionSearchReq() = default;

CPayPalGetBalanceRequestType::CPayPalGetBalanceRequestType(const char* name) : CPayPalAbstractRequestType(name)
{
    SetNamespace(kPayPalAPI);
    fReturnAllCurrencies = Api<CXMLTextElement>(*this, "ReturnAllCurrencies", true);
}
CPayPalGetBalanceRequestType::~CPayPalGetBalanceRequestType() = default;

CPayPalGetBalanceResponseType::CPayPalGetBalanceResponseType(const char* name) : CPayPalAbstractResponseType(name)
{
    SetNamespace(kPayPalAPI);
    // Balance and time stamp are mandatory, whereas the holdings below may be missing altogether.
    fBalance = Api<CPayPalBasicAmountType>(*this, "Balance", false);
    fBalanceTimeStamp = Api<CXMLDateTimeElement>(*this, "BalanceTimeStamp", false);
    fBalanceHoldings = AdoptRepeated(*this, +[]() -> CXMLBaseType* {
        auto* made = new CPayPalBasicAmountType("BalanceHoldings");
        // The holdings use the same amount type as the balance above but in another namespace,
        // which is why the place sets it and not the type.
        made->SetNamespace(kCoreComponentTypes);
        return made;
    });
}
CPayPalGetBalanceResponseType::~CPayPalGetBalanceResponseType() = default;
CPayPalBasicAmountType* CPayPalGetBalanceResponseType::GetBalanceHoldingsAt(int32_t index) const
{
    return dynamic_cast<CPayPalBasicAmountType*>(OccurrenceAt(fBalanceHoldings, index));
}

CPayPalGetBalanceRequest::CPayPalGetBalanceRequest() : CPayPalGetBalanceRequestType("GetBalanceRequest") {}
CPayPalGetBalanceRequest::~CPayPalGetBalanceRequest() = default;

CPayPalGetBalanceResponse::CPayPalGetBalanceResponse() : CPayPalGetBalanceResponseType("GetBalanceResponse") {}
CPayPalGetBalanceResponse::~CPayPalGetBalanceResponse() = default;

CPayPalGetBalanceReq::CPayPalGetBalanceReq(const char* name) : CXMLSequence(name)
{
    SetNamespace(kPayPalAPI);
    fRequest = Adopt(*this, new CPayPalGetBalanceRequest(), false, kPayPalAPI);
}
CPayPalGetBalanceReq::~CPayPalGetBalanceReq() = default;

CPayPalRequesterCredentials::CPayPalRequesterCredentials() : CPayPalCustomSecurityHeaderType("RequesterCredentials")
{
    // Moves just the header element itself into the API namespace; the children were placed by the
    // base constructor and keep theirs.
    SetNamespace(kPayPalAPI);
}
CPayPalRequesterCredentials::~CPayPalRequesterCredentials() = default;

} // namespace PayPalPayPalAPI
