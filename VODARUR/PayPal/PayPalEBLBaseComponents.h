// The base components of the PayPal API's schema that the client uses: the
// code lists (acknowledgement, currency, detail level, severity, transaction
// status and class), the name facets, and the sequences of errors, the
// abstract request and response, person names, payment search results and
// the credentials header. A sequence makes and owns its children when it is
// constructed; the place that adds an element gives it its namespace, so a
// type serves in several namespaces. Getters of single children never answer
// null; indexed getters count from 1 and answer null beyond the count.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"

namespace PayPalCoreComponentTypes {
// A forward declaration is enough here because the search result holds its amounts by pointer.
// Code that calls a method on an amount needs the full definition from the core component header.
class CPayPalBasicAmountType;
}

namespace PayPalEBLBaseComponents {

// A collapsed text whose present value must be one of a list.
class CPayPalCodeListType : public CXMLReplacementString {
public:
    // Takes the list as a span, which copies neither the array nor the strings in it. Pass an
    // array with static storage, or one that outlives the element.
    CPayPalCodeListType(const char* name, std::span<const char* const> codes);
    ~CPayPalCodeListType() override;
    bool Validate(std::string& errorText) override;
    bool IsEnumerationValue(const std::string& value) override;

private:
    // A view of the caller's array, kept for the whole life of the element.
    std::span<const char* const> fCodes;
};

// PayPalStatusOfAck in UPayPal.cpp tells four acknowledgement texts apart by exact comparison. A
// code added to this list gets the status for an unknown acknowledgement there until a branch is
// added for it.
class CPayPalAckCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalAckCodeType(const char* name);
    ~CPayPalAckCodeType() override;
};

// The 175 codes in the service's order, "CustomCode" last.
std::span<const char* const> PayPalCurrencyCodes();

// The element name stays a parameter because the type is bound to a list of values, not to a
// place. The search request uses it under the name "CurrencyCode".
class CPayPalCurrencyCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalCurrencyCodeType(const char* name);
    ~CPayPalCurrencyCodeType() override;
};

class CPayPalDetailLevelCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalDetailLevelCodeType(const char* name);
    ~CPayPalDetailLevelCodeType() override;
};

// CPayPalErrorType exposes its severity through this type, so callers reach the list check without
// a cast.
class CPayPalSeverityCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalSeverityCodeType(const char* name);
    ~CPayPalSeverityCodeType() override;
};

// Restricts the "Status" filter of a search request. The status inside a search result is a plain
// text element instead, so this list does not bind what the service reports there.
class CPayPalPaymentTransactionStatusCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalPaymentTransactionStatusCodeType(const char* name);
    ~CPayPalPaymentTransactionStatusCodeType() override;
};

// Restricts the "TransactionClass" filter of a search request. The type of a transaction in a
// search result is plain text and is not held to this list.
class CPayPalPaymentTransactionClassCodeType : public CPayPalCodeListType {
public:
    explicit CPayPalPaymentTransactionClassCodeType(const char* name);
    ~CPayPalPaymentTransactionClassCodeType() override;
};

// Parts of a person's name, each with its longest length in bytes: a
// present value longer than that is reported with the model's
// string-length text.
class CPayPalNameType : public CXMLTextElement {
public:
    // The longest value that still passes: 25 bytes are accepted, 26 are reported. The count is in
    // bytes, so a UTF-8 name with umlauts reaches the limit with fewer than 25 letters.
    static constexpr uint32_t kMaxLength = 25;
    explicit CPayPalNameType(const char* name);
    ~CPayPalNameType() override;
    // The length rule comes on top of the text element's own check, so both have to hold.
    // PayPalSchema::ValidateMaxLength is the shared helper for it: it takes the base result and
    // keeps it when the length fits.
    bool Validate(std::string& errorText) override;
};

class CPayPalSalutationType : public CXMLTextElement {
public:
    static constexpr uint32_t kMaxLength = 20;
    explicit CPayPalSalutationType(const char* name);
    ~CPayPalSalutationType() override;
    bool Validate(std::string& errorText) override;
};

class CPayPalSuffixType : public CXMLTextElement {
public:
    static constexpr uint32_t kMaxLength = 12;
    explicit CPayPalSuffixType(const char* name);
    ~CPayPalSuffixType() override;
    bool Validate(std::string& errorText) override;
};

// Differs from CPayPalTransactionID below by the case of one letter. This one takes its element
// name from the caller, the other derives from it and has a constructor without arguments.
class CPayPalTransactionId : public CXMLTextElement {
public:
    explicit CPayPalTransactionId(const char* name);
    ~CPayPalTransactionId() override;
};

// Declares no Validate of its own, so the form of an address is not checked by this type; what the
// text element accepts passes.
class CPayPalEmailAddressType : public CXMLTextElement {
public:
    explicit CPayPalEmailAddressType(const char* name);
    ~CPayPalEmailAddressType() override;
};

class CPayPalErrorParameterType : public CXMLSequence {
public:
    explicit CPayPalErrorParameterType(const char* name);
    ~CPayPalErrorParameterType() override;

    // The getter is const, but the child it hands out can be changed; this is how values are
    // filled in and read. The sequence keeps ownership, so callers must not delete the pointer.
    CXMLTextElement* GetValue() const { return fValue; }
    CXMLTextElement* GetParamID() const { return fParamID; }

private:
    CXMLTextElement* fValue;
    CXMLTextElement* fParamID;
};

class CPayPalErrorType : public CXMLSequence {
public:
    explicit CPayPalErrorType(const char* name);
    ~CPayPalErrorType() override;

    CXMLTextElement* GetShortMessage() const { return fShortMessage; }
    CXMLTextElement* GetLongMessage() const { return fLongMessage; }
    // The code is kept as text, not as a number. AddPayPalErrorRueckmeldungen also takes it as
    // text and compares it with "11002" character by character.
    CXMLReplacementString* GetErrorCode() const { return fErrorCode; }
    CPayPalSeverityCodeType* GetSeverityCode() const { return fSeverityCode; }
    CXMLMultipleOccurence* GetErrorParameters() const { return fErrorParameters; }
    // Saves the caller the cast from the container's general element type. With two parameters
    // present, 1 and 2 answer an element, while 0 and 3 answer null.
    CPayPalErrorParameterType* GetErrorParametersAt(int32_t index) const;

private:
    CXMLTextElement* fShortMessage;
    CXMLTextElement* fLongMessage;
    CXMLReplacementString* fErrorCode;
    CPayPalSeverityCodeType* fSeverityCode;
    // The container is a child like the others and exists even without parameters. No parameters
    // therefore means an empty container, not a null pointer.
    CXMLMultipleOccurence* fErrorParameters;
};

// Read leniently: the service adds elements over time.
class CPayPalAbstractRequestType : public CXMLSequence {
public:
    // Runs before the constructor of a derived request, so the children made here stand ahead of
    // those the derived type appends. Moving a child between the two levels changes the element
    // order.
    explicit CPayPalAbstractRequestType(const char* name);
    ~CPayPalAbstractRequestType() override;

    CXMLMultipleOccurence* GetDetailLevel() const { return fDetailLevel; }
    CXMLTextElement* GetErrorLanguage() const { return fErrorLanguage; }
    CXMLTextElement* GetVersion() const { return fVersion; }

private:
    CXMLMultipleOccurence* fDetailLevel;
    CXMLTextElement* fErrorLanguage;
    CXMLTextElement* fVersion;
};

// Base of the balance and search responses. What it holds can be evaluated the same way for both
// calls, before looking at the children a derived type adds.
class CPayPalAbstractResponseType : public CXMLSequence {
public:
    explicit CPayPalAbstractResponseType(const char* name);
    ~CPayPalAbstractResponseType() override;

    CXMLDateTimeElement* GetTimestamp() const { return fTimestamp; }
    // A pointer that is not null does not mean that the reply contained an acknowledgement. Ask
    // the element whether it is present; PayPalStatusOfAck needs that answer as a separate
    // argument.
    CPayPalAckCodeType* GetAck() const { return fAck; }
    CXMLTextElement* GetCorrelationID() const { return fCorrelationID; }
    CXMLMultipleOccurence* GetErrors() const { return fErrors; }
    // The last valid index for GetErrorsAt: loop from 1 up to and including this count.
    int32_t GetErrorsCount() const;
    CPayPalErrorType* GetErrorsAt(int32_t index) const;
    CXMLTextElement* GetVersion() const { return fVersion; }
    CXMLTextElement* GetBuild() const { return fBuild; }

private:
    CXMLDateTimeElement* fTimestamp;
    CPayPalAckCodeType* fAck;
    CXMLTextElement* fCorrelationID;
    CXMLMultipleOccurence* fErrors;
    CXMLTextElement* fVersion;
    CXMLTextElement* fBuild;
};

// First, middle and last name share one type and so one limit of 25 bytes, while the salutation
// may have 20 and the suffix 12. The limits hold for each part, not for the name as a whole.
class CPayPalPersonNameType : public CXMLSequence {
public:
    explicit CPayPalPersonNameType(const char* name);
    ~CPayPalPersonNameType() override;

    CPayPalSalutationType* GetSalutation() const { return fSalutation; }
    CPayPalNameType* GetFirstName() const { return fFirstName; }
    CPayPalNameType* GetMiddleName() const { return fMiddleName; }
    CPayPalNameType* GetLastName() const { return fLastName; }
    CPayPalSuffixType* GetSuffix() const { return fSuffix; }

private:
    CPayPalSalutationType* fSalutation;
    CPayPalNameType* fFirstName;
    CPayPalNameType* fMiddleName;
    CPayPalNameType* fLastName;
    CPayPalSuffixType* fSuffix;
};

// One transaction of a search result; every child is mandatory.
class CPayPalPaymentTransactionSearchResultType : public CXMLSequence {
public:
    // The name is a parameter so that derived elements can fix it, as CPayPalPaymentTransactions
    // does.
    explicit CPayPalPaymentTransactionSearchResultType(const char* name);
    ~CPayPalPaymentTransactionSearchResultType() override;

    CXMLDateTimeElement* GetTimestamp() const { return fTimestamp; }
    CXMLTextElement* GetTimezone() const { return fTimezone; }
    CXMLTextElement* GetType() const { return fType; }
    CPayPalEmailAddressType* GetPayer() const { return fPayer; }
    CXMLTextElement* GetPayerDisplayName() const { return fPayerDisplayName; }
    CPayPalTransactionId* GetTransactionID() const { return fTransactionID; }
    CXMLTextElement* GetStatus() const { return fStatus; }
    // The three amounts are separate elements, each of the core components' amount type. Nothing
    // in this class computes the net amount from the other two.
    PayPalCoreComponentTypes::CPayPalBasicAmountType* GetGrossAmount() const { return fGrossAmount; }
    PayPalCoreComponentTypes::CPayPalBasicAmountType* GetFeeAmount() const { return fFeeAmount; }
    PayPalCoreComponentTypes::CPayPalBasicAmountType* GetNetAmount() const { return fNetAmount; }

private:
    CXMLDateTimeElement* fTimestamp;
    CXMLTextElement* fTimezone;
    CXMLTextElement* fType;
    CPayPalEmailAddressType* fPayer;
    CXMLTextElement* fPayerDisplayName;
    CPayPalTransactionId* fTransactionID;
    CXMLTextElement* fStatus;
    PayPalCoreComponentTypes::CPayPalBasicAmountType* fGrossAmount;
    PayPalCoreComponentTypes::CPayPalBasicAmountType* fFeeAmount;
    PayPalCoreComponentTypes::CPayPalBasicAmountType* fNetAmount;
};

// The same type serves both ways of identifying a caller, so it has places for a signature as well
// as for a certificate; which are filled is up to the request.
class CPayPalUserIdPasswordType : public CXMLSequence {
public:
    explicit CPayPalUserIdPasswordType(const char* name);
    ~CPayPalUserIdPasswordType() override;

    CXMLTextElement* GetAppId() const { return fAppId; }
    CXMLTextElement* GetDevId() const { return fDevId; }
    CXMLTextElement* GetAuthCert() const { return fAuthCert; }
    CXMLTextElement* GetUsername() const { return fUsername; }
    CXMLTextElement* GetPassword() const { return fPassword; }
    CXMLTextElement* GetSignature() const { return fSignature; }
    CXMLTextElement* GetSubject() const { return fSubject; }
    CXMLTextElement* GetAuthToken() const { return fAuthToken; }

private:
    CXMLTextElement* fAppId;
    CXMLTextElement* fDevId;
    CXMLTextElement* fAuthCert;
    CXMLTextElement* fUsername;
    CXMLTextElement* fPassword;
    CXMLTextElement* fSignature;
    CXMLTextElement* fSubject;
    CXMLTextElement* fAuthToken;
};

class CPayPalCustomSecurityHeaderType : public CXMLSequence {
public:
    explicit CPayPalCustomSecurityHeaderType(const char* name);
    ~CPayPalCustomSecurityHeaderType() override;

    CXMLTextElement* GetEBayAuthToken() const { return fEBayAuthToken; }
    CXMLTextElement* GetHardExpirationWarning() const { return fHardExpirationWarning; }
    // The user name and password sit one level further down, in this child: a caller goes through
    // GetCredentials() and then GetUsername().
    CPayPalUserIdPasswordType* GetCredentials() const { return fCredentials; }

private:
    CXMLTextElement* fEBayAuthToken;
    CXMLTextElement* fHardExpirationWarning;
    CPayPalUserIdPasswordType* fCredentials;
};

// "PaymentTransactions", one result of a transaction search.
class CPayPalPaymentTransactions : public CPayPalPaymentTransactionSearchResultType {
public:
    // Takes no arguments, so that the factory of the search response can make one occurrence after
    // another while reading.
    CPayPalPaymentTransactions();
    ~CPayPalPaymentTransactions() override;
};

class CPayPalTransactionID : public CPayPalTransactionId {
public:
    CPayPalTransactionID();
    ~CPayPalTransactionID() override;
};

} // namespace PayPalEBLBaseComponents
