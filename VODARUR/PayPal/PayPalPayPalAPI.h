// The request and response types of the PayPal API's schema for the calls
// the client makes (GetBalance, TransactionSearch), their wrappers and
// named elements, and the credentials header element. The children the
// abstract request and response types add keep their namespace in the
// derived types; those the derived types add are in the API's namespace
// unless noted.
#pragma once

#include <cstdint>

#include "PayPalCoreComponentTypes.h"
#include "PayPalEBLBaseComponents.h"

namespace PayPalPayPalAPI {

using PayPalCoreComponentTypes::CPayPalBasicAmountType;
using namespace PayPalEBLBaseComponents;

// Holds the filters of a transaction search. The children exist from construction on, so a caller
// sets the ones it wants and leaves the rest without a value.
class CPayPalTransactionSearchRequestType : public CPayPalAbstractRequestType {
public:
    // The name is open here so that the type can be used under other element names;
    // CPayPalTransactionSearchRequest fixes it for the call itself.
    explicit CPayPalTransactionSearchRequestType(const char* name);
    ~CPayPalTransactionSearchRequestType() override;

    // The one filter that must be given, since the constructor adds it as not optional.
    CXMLDateTimeElement* GetStartDate() const { return fStartDate; }
    CXMLDateTimeElement* GetEndDate() const { return fEndDate; }
    CPayPalEmailAddressType* GetPayer() const { return fPayer; }
    CPayPalEmailAddressType* GetReceiver() const { return fReceiver; }
    CXMLTextElement* GetReceiptID() const { return fReceiptID; }
    CPayPalTransactionId* GetTransactionID() const { return fTransactionID; }
    CXMLTextElement* GetProfileID() const { return fProfileID; }
    // A sequence of its own, not a text: the parts of the name are set on its children.
    CPayPalPersonNameType* GetPayerName() const { return fPayerName; }
    CXMLTextElement* GetAuctionItemNumber() const { return fAuctionItemNumber; }
    CXMLTextElement* GetInvoiceID() const { return fInvoiceID; }
    CXMLTextElement* GetCardNumber() const { return fCardNumber; }
    CPayPalPaymentTransactionClassCodeType* GetTransactionClass() const { return fTransactionClass; }
    CPayPalBasicAmountType* GetAmount() const { return fAmount; }
    // Independent of the amount filter above; setting one does not fill the other.
    CPayPalCurrencyCodeType* GetCurrencyCode() const { return fCurrencyCode; }
    CPayPalPaymentTransactionStatusCodeType* GetStatus() const { return fStatus; }

private:
    CXMLDateTimeElement* fStartDate;
    CXMLDateTimeElement* fEndDate;
    CPayPalEmailAddressType* fPayer;
    CPayPalEmailAddressType* fReceiver;
    CXMLTextElement* fReceiptID;
    CPayPalTransactionId* fTransactionID;
    CXMLTextElement* fProfileID;
    CPayPalPersonNameType* fPayerName;
    CXMLTextElement* fAuctionItemNumber;
    CXMLTextElement* fInvoiceID;
    CXMLTextElement* fCardNumber;
    CPayPalPaymentTransactionClassCodeType* fTransactionClass;
    CPayPalBasicAmountType* fAmount;
    CPayPalCurrencyCodeType* fCurrencyCode;
    CPayPalPaymentTransactionStatusCodeType* fStatus;
};

// Adds the list of results to the common response. Acknowledgement and errors are reached through
// the base class.
class CPayPalTransactionSearchResponseType : public CPayPalAbstractResponseType {
public:
    explicit CPayPalTransactionSearchResponseType(const char* name);
    ~CPayPalTransactionSearchResponseType() override;

    // The results in the namespace of the base components.
    CXMLMultipleOccurence* GetPaymentTransactions() const { return fPaymentTransactions; }
    // Zero when the reply held no transactions. The valid indexes for the next getter run from 1
    // to this count.
    int32_t GetPaymentTransactionsCount() const;
    // The transaction belongs to the response, so it must not be used after the response is gone.
    CPayPalPaymentTransactions* GetPaymentTransactionsAt(int32_t index) const;

private:
    // Set once in the constructor and owned by this sequence through its element list; the pointer
    // is a typed shortcut.
    CXMLMultipleOccurence* fPaymentTransactions;
};

// Adds nothing but the element name, which keeps the content reusable in the type class.
class CPayPalTransactionSearchRequest : public CPayPalTransactionSearchRequestType {
public:
    CPayPalTransactionSearchRequest();
    ~CPayPalTransactionSearchRequest() override;
};

class CPayPalTransactionSearchResponse : public CPayPalTransactionSearchResponseType {
public:
    CPayPalTransactionSearchResponse();
    ~CPayPalTransactionSearchResponse() override;
};

// The outer element of the call. It contributes no data of its own and takes its name from the
// caller, unlike the request inside it.
class CPayPalTransactionSearchReq : public CXMLSequence {
public:
    explicit CPayPalTransactionSearchReq(const char* name);
    ~CPayPalTransactionSearchReq() override;

    // The request already exists, so callers fill it through this pointer.
    CPayPalTransactionSearchRequest* GetTransactionSearchRequest() const { return fRequest; }

private:
    CPayPalTransactionSearchRequest* fRequest;
};

class CPayPalGetBalanceRequestType : public CPayPalAbstractRequestType {
public:
    explicit CPayPalGetBalanceRequestType(const char* name);
    ~CPayPalGetBalanceRequestType() override;

    // A plain text element, so this type does not limit it to certain values; the caller has to
    // supply a text the service understands.
    CXMLTextElement* GetReturnAllCurrencies() const { return fReturnAllCurrencies; }

private:
    CXMLTextElement* fReturnAllCurrencies;
};

// Carries one balance as a direct child and any number of further amounts as holdings.
class CPayPalGetBalanceResponseType : public CPayPalAbstractResponseType {
public:
    explicit CPayPalGetBalanceResponseType(const char* name);
    ~CPayPalGetBalanceResponseType() override;

    CPayPalBasicAmountType* GetBalance() const { return fBalance; }
    CXMLDateTimeElement* GetBalanceTimeStamp() const { return fBalanceTimeStamp; }
    // The holdings per currency, in the namespace of the core components.
    CXMLMultipleOccurence* GetBalanceHoldings() const { return fBalanceHoldings; }
    // Null beyond the last holding, so a loop from 1 can run until null without asking for a
    // count.
    CPayPalBasicAmountType* GetBalanceHoldingsAt(int32_t index) const;

private:
    CPayPalBasicAmountType* fBalance;
    CXMLDateTimeElement* fBalanceTimeStamp;
    // A container that exists even when the reply has no holdings; it is then empty.
    CXMLMultipleOccurence* fBalanceHoldings;
};

class CPayPalGetBalanceRequest : public CPayPalGetBalanceRequestType {
public:
    CPayPalGetBalanceRequest();
    ~CPayPalGetBalanceRequest() override;
};

class CPayPalGetBalanceResponse : public CPayPalGetBalanceResponseType {
public:
    CPayPalGetBalanceResponse();
    ~CPayPalGetBalanceResponse() override;
};

// Built like the search wrapper: one mandatory request, made in the constructor.
class CPayPalGetBalanceReq : public CXMLSequence {
public:
    explicit CPayPalGetBalanceReq(const char* name);
    ~CPayPalGetBalanceReq() override;

    CPayPalGetBalanceRequest* GetGetBalanceRequest() const { return fRequest; }

private:
    CPayPalGetBalanceRequest* fRequest;
};

// "RequesterCredentials", the header that carries the API credentials.
class CPayPalRequesterCredentials : public CPayPalCustomSecurityHeaderType {
public:
    // Takes no name, since the header element has a fixed one.
    CPayPalRequesterCredentials();
    ~CPayPalRequesterCredentials() override;
};

} // namespace PayPalPayPalAPI
