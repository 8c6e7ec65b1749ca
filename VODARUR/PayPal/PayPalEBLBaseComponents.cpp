/*
 * Builds the element trees that PayPal requests and responses are made of. Constructors set the
 * namespace and then create the children, mostly through Text and AdoptRepeated, keeping plain
 * pointers or handles for later access. Small types carry the rules for single values, either a
 * fixed list of codes or a maximum length, and apply them in Validate. Larger types nest them: a
 * response holds errors, and an error holds its severity and parameters. Children join their
 * sequence in the order of the calls, so moving a line in a constructor changes the order of the
 * elements.
 */
#include "PayPalEBLBaseComponents.h"

#include <algorithm>
#include <array>

#include "PayPalCoreComponentTypes.h"
#include "PayPalSchemaSupport.h"

using namespace PayPalSchema;

namespace PayPalEBLBaseComponents {

namespace {

constexpr const char* kAckCodes[] = {"Success",         "Failure",        "Warning",   "SuccessWithWarning",
                                     "FailureWithWarning", "PartialSuccess", "CustomCode"};

// The size must equal the number of entries. With too few entries the rest would be null pointers,
// which the string comparison in IsEnumerationValue would then read through; too many do not
// compile. Change the number whenever a code is added or removed.
constexpr std::array<const char*, 175> kCurrencyCodes = {
    "AFA", "ALL", "DZD", "ADP", "AOA", "ARS", "AMD", "AWG", "AZM", "BSD", "BHD", "BDT", "BBD", "BYR", "BZD",
    "BMD", "BTN", "INR", "BOV", "BOB", "BAM", "BWP", "BRL", "BND", "BGL", "BGN", "BIF", "KHR", "CAD", "CVE",
    "KYD", "XAF", "CLF", "CLP", "CNY", "COP", "KMF", "CDF", "CRC", "HRK", "CUP", "CYP", "CZK", "DKK", "DJF",
    "DOP", "TPE", "ECV", "ECS", "EGP", "SVC", "ERN", "EEK", "ETB", "FKP", "FJD", "GMD", "GEL", "GHC", "GIP",
    "GTQ", "GNF", "GWP", "GYD", "HTG", "HNL", "HKD", "HUF", "ISK", "IDR", "IRR", "IQD", "ILS", "JMD", "JPY",
    "JOD", "KZT", "KES", "AUD", "KPW", "KRW", "KWD", "KGS", "LAK", "LVL", "LBP", "LSL", "LRD", "LYD", "CHF",
    "LTL", "MOP", "MKD", "MGF", "MWK", "MYR", "MVR", "MTL", "EUR", "MRO", "MUR", "MXN", "MXV", "MDL", "MNT",
    "XCD", "MZM", "MMK", "ZAR", "NAD", "NPR", "ANG", "XPF", "NZD", "NIO", "NGN", "NOK", "OMR", "PKR", "PAB",
    "PGK", "PYG", "PEN", "PHP", "PLN", "USD", "QAR", "ROL", "RUB", "RUR", "RWF", "SHP", "WST", "STD", "SAR",
    "SCR", "SLL", "SGD", "SKK", "SIT", "SBD", "SOS", "LKR", "SDD", "SRG", "SZL", "SEK", "SYP", "TWD", "TJS",
    "TZS", "THB", "XOF", "TOP", "TTD", "TND", "TRY", "TMM", "UGX", "UAH", "AED", "GBP", "USS", "USN", "UYU",
    "UZS", "VUV", "VEB", "VND", "MAD", "YER", "YUM", "ZMK", "ZWD", "CustomCode",
};

// This list and the plain arrays after it take their size from their entries, so a new code needs
// no count adjusted.
constexpr const char* kDetailLevelCodes[] = {"ReturnAll", "ItemReturnDescription", "ItemReturnAttributes"};
constexpr const char* kSeverityCodes[] = {"Warning", "Error", "PartialSuccess", "CustomCode"};
constexpr const char* kTransactionStatusCodes[] = {"Pending", "Processing", "Success", "Denied", "Reversed"};
constexpr const char* kTransactionClassCodes[] = {
    "All",      "Sent",       "Received", "MassPay",          "MoneyRequest",        "FundsAdded",
    "FundsWithdrawn", "PayPalDebitCard", "Referral", "Fee", "Subscription", "Dividend",
    "Billpay",  "Refund",     "CurrencyConversions", "BalanceTransfer", "Reversal", "Shipping",
    "BalanceAffecting", "ECheck", "ForcedPostTransaction", "NonReferencedRefunds"};

// Creates a child of type T, which must be constructible from its element name, and hands it to
// the parent through Adopt. The pointer that comes back keeps the concrete type, so a constructor
// can store it without a cast. The flag tells whether the element may be missing.
template <class T>
T* Text(CXMLSequence& parent, const char* name, bool optional)
{
    return Adopt(parent, new T(name), optional, kEBLBaseComponents);
}

} // namespace

// The span points at the static table, so it stays valid for the whole run. Its last entry is
// "CustomCode", which is no currency; a caller that offers the codes for choice has to expect it.
std::span<const char* const> PayPalCurrencyCodes()
{
    return kCurrencyCodes;
}

// Only a view of the list is kept, so the codes must outlive the element. The types below pass
// tables with static lifetime; a temporary list would leave the span dangling.
CPayPalCodeListType::CPayPalCodeListType(const char* name, std::span<const char* const> codes)
    : CXMLReplacementString(name), fCodes(codes)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalCodeListType::~CPayPalCodeListType() = default;

// Adds the check against the code list to the one of the base class. An element that is not
// present is not compared with the list, so a missing optional code does not fail here.
bool CPayPalCodeListType::Validate(std::string& errorText)
{
    // The base check runs first and its result is kept, so its messages reach errorText even when
    // the code is wrong as well.
    const bool baseValid = CXMLReplacementString::Validate(errorText);
    if (IsPresent() && !IsEnumerationValue(GetValue())) {
        AppendEnumerationError(errorText);
        return false;
    }
    return baseValid;
}

bool CPayPalCodeListType::IsEnumerationValue(const std::string& value)
{
    // Since value is a std::string, this compares characters and not pointers. Case counts: "EUR"
    // is found, "eur" is not. An empty value matches no entry either, so an element that is
    // present but empty fails.
    return std::find_if(fCodes.begin(), fCodes.end(), [&](const char* code) { return value == code; }) !=
           fCodes.end();
}

// The code types from here on differ only in the table they pass on; lookup and error text come
// from CPayPalCodeListType.
CPayPalAckCodeType::CPayPalAckCodeType(const char* name) : CPayPalCodeListType(name, kAckCodes) {}
CPayPalAckCodeType::~CPayPalAckCodeType() = default;
CPayPalCurrencyCodeType::CPayPalCurrencyCodeType(const char* name) : CPayPalCodeListType(name, kCurrencyCodes) {}
CPayPalCurrencyCodeType::~CPayPalCurrencyCodeType() = default;
CPayPalDetailLevelCodeType::CPayPalDetailLevelCodeType(const char* name) : CPayPalCodeListType(name, kDetailLevelCodes)
{
}
CPayPalDetailLevelCodeType::~CPayPalDetailLevelCodeType() = default;
CPayPalSeverityCodeType::CPayPalSeverityCodeType(const char* name) : CPayPalCodeListType(name, kSeverityCodes) {}
CPayPalSeverityCodeType::~CPayPalSeverityCodeType() = default;
CPayPalPaymentTransactionStatusCodeType::CPayPalPaymentTransactionStatusCodeType(const char* name)
    : CPayPalCodeListType(name, kTransactionStatusCodes)
{
}
CPayPalPaymentTransactionStatusCodeType::~CPayPalPaymentTransactionStatusCodeType() = default;
CPayPalPaymentTransactionClassCodeType::CPayPalPaymentTransactionClassCodeType(const char* name)
    : CPayPalCodeListType(name, kTransactionClassCodes)
{
}
CPayPalPaymentTransactionClassCodeType::~CPayPalPaymentTransactionClassCodeType() = default;

CPayPalNameType::CPayPalNameType(const char* name) : CXMLTextElement(name)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalNameType::~CPayPalNameType() = default;
bool CPayPalNameType::Validate(std::string& errorText)
{
    // The base result is passed in, so a value that already failed there is still measured and the
    // outcome covers both checks. The qualified name is needed, because a plain Validate would
    // call this override again without end.
    return ValidateMaxLength(*this, CXMLTextElement::Validate(errorText), errorText, kMaxLength);
}

CPayPalSalutationType::CPayPalSalutationType(const char* name) : CXMLTextElement(name)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalSalutationType::~CPayPalSalutationType() = default;
bool CPayPalSalutationType::Validate(std::string& errorText)
{
    return ValidateMaxLength(*this, CXMLTextElement::Validate(errorText), errorText, kMaxLength);
}

CPayPalSuffixType::CPayPalSuffixType(const char* name) : CXMLTextElement(name)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalSuffixType::~CPayPalSuffixType() = default;
bool CPayPalSuffixType::Validate(std::string& errorText)
{
    return ValidateMaxLength(*this, CXMLTextElement::Validate(errorText), errorText, kMaxLength);
}

CPayPalTransactionId::CPayPalTransactionId(const char* name) : CXMLTextElement(name)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalTransactionId::~CPayPalTransactionId() = default;

CPayPalEmailAddressType::CPayPalEmailAddressType(const char* name) : CXMLTextElement(name)
{
    SetNamespace(kEBLBaseComponents);
}
CPayPalEmailAddressType::~CPayPalEmailAddressType() = default;

CPayPalErrorParameterType::CPayPalErrorParameterType(const char* name) : CXMLSequence(name)
{
    SetNamespace(kEBLBaseComponents);
    fValue = Text<CXMLTextElement>(*this, "Value", false);
    // An attribute and not a child element, so it goes to AddAttribute instead of through Text,
    // and no namespace is set on it here. It has to be marked optional by hand, which Text does by
    // its argument for children.
    fParamID = new CXMLTextElement("ParamID");
    fParamID->SetOptional(true);
    AddAttribute(fParamID);
}
CPayPalErrorParameterType::~CPayPalErrorParameterType() = default;

CPayPalErrorType::CPayPalErrorType(const char* name) : CXMLSequence(name)
{
    SetNamespace(kEBLBaseComponents);
    // An error needs its short message, code and severity; the long message may be missing.
    fShortMessage = Text<CXMLTextElement>(*this, "ShortMessage", false);
    fLongMessage = Text<CXMLTextElement>(*this, "LongMessage", true);
    fErrorCode = Text<CXMLReplacementString>(*this, "ErrorCode", false);
    fSeverityCode = Text<CPayPalSeverityCodeType>(*this, "SeverityCode", false);
    // A repeated element is registered by a function that makes one occurrence, not by a finished
    // object. The plus turns the lambda into a plain function pointer, which works only as long as
    // it captures nothing; it therefore cannot use this or the constructor's arguments.
    fErrorParameters = AdoptRepeated(*this, +[]() -> CXMLBaseType* {
        auto* made = new CPayPalErrorParameterType("ErrorParameters");
        made->SetNamespace(kEBLBaseComponents);
        return made;
    });
}
CPayPalErrorType::~CPayPalErrorType() = default;
CPayPalErrorParameterType* CPayPalErrorType::GetErrorParametersAt(int32_t index) const
{
    // OccurrenceAt returns the general element type. The cast gives null for a null pointer or an
    // occurrence of another type, so a caller has to test the result.
    return dynamic_cast<CPayPalErrorParameterType*>(OccurrenceAt(fErrorParameters, index));
}

CPayPalAbstractRequestType::CPayPalAbstractRequestType(const char* name) : CXMLSequence(name)
{
    // Among the sequences built here, only the request and response bases set this flag; the
    // others keep the base class's default.
    fLenient = true;
    SetNamespace(kEBLBaseComponents);
    fDetailLevel = AdoptRepeated(*this, +[]() -> CXMLBaseType* { return new CPayPalDetailLevelCodeType("DetailLevel"); });
    fErrorLanguage = Text<CXMLTextElement>(*this, "ErrorLanguage", true);
    // The version is the one child of a request created as not optional, so whoever fills a
    // request has to supply it.
    fVersion = Text<CXMLTextElement>(*this, "Version", false);
}
CPayPalAbstractRequestType::~CPayPalAbstractRequestType() = default;

CPayPalAbstractResponseType::CPayPalAbstractResponseType(const char* name) : CXMLSequence(name)
{
    fLenient = true;
    SetNamespace(kEBLBaseComponents);
    // Time stamp and correlation ID may be missing from a response, while Ack, Version and Build
    // may not.
    fTimestamp = Text<CXMLDateTimeElement>(*this, "Timestamp", true);
    fAck = Text<CPayPalAckCodeType>(*this, "Ack", false);
    fCorrelationID = Text<CXMLTextElement>(*this, "CorrelationID", true);
    // Repeated, because one response can report several errors. GetErrorsCount and GetErrorsAt
    // both work on this handle, so they agree on the elements present.
    fErrors = AdoptRepeated(*this, +[]() -> CXMLBaseType* { return new CPayPalErrorType("Errors"); });
    fVersion = Text<CXMLTextElement>(*this, "Version", false);
    fBuild = Text<CXMLTextElement>(*this, "Build", false);
}
CPayPalAbstractResponseType::~CPayPalAbstractResponseType() = default;
int32_t CPayPalAbstractResponseType::GetErrorsCount() const
{
    return OccurrenceCount(fErrors);
}
CPayPalErrorType* CPayPalAbstractResponseType::GetErrorsAt(int32_t index) const
{
    // As with the error parameters, the result can be null and must be tested before use.
    return dynamic_cast<CPayPalErrorType*>(OccurrenceAt(fErrors, index));
}

CPayPalPersonNameType::CPayPalPersonNameType(const char* name) : CXMLSequence(name)
{
    SetNamespace(kEBLBaseComponents);
    // All five parts are optional, so a name without a single part is still complete; readers
    // cannot count on a last name.
    fSalutation = Text<CPayPalSalutationType>(*this, "Salutation", true);
    fFirstName = Text<CPayPalNameType>(*this, "FirstName", true);
    fMiddleName = Text<CPayPalNameType>(*this, "MiddleName", true);
    fLastName = Text<CPayPalNameType>(*this, "LastName", true);
    fSuffix = Text<CPayPalSuffixType>(*this, "Suffix", true);
}
CPayPalPersonNameType::~CPayPalPersonNameType() = default;

CPayPalPaymentTransactionSearchResultType::CPayPalPaymentTransactionSearchResultType(const char* name)
    : CXMLSequence(name)
{
    using PayPalCoreComponentTypes::CPayPalBasicAmountType;
    SetNamespace(kEBLBaseComponents);
    // The ten children follow the order of the fields in HBCIPayPalTransactionRecord, where the
    // time stamp stands as date and time and each amount as a number with its currency. None is
    // optional.
    fTimestamp = Text<CXMLDateTimeElement>(*this, "Timestamp", false);
    fTimezone = Text<CXMLTextElement>(*this, "Timezone", false);
    fType = Text<CXMLTextElement>(*this, "Type", false);
    fPayer = Text<CPayPalEmailAddressType>(*this, "Payer", false);
    fPayerDisplayName = Text<CXMLTextElement>(*this, "PayerDisplayName", false);
    fTransactionID = Text<CPayPalTransactionId>(*this, "TransactionID", false);
    fStatus = Text<CXMLTextElement>(*this, "Status", false);
    // The amount type sets the core component namespace in its own constructor, but Text passes
    // the base component namespace for the element. Its currencyID attribute is not touched by
    // this call.
    fGrossAmount = Text<CPayPalBasicAmountType>(*this, "GrossAmount", false);
    fFeeAmount = Text<CPayPalBasicAmountType>(*this, "FeeAmount", false);
    fNetAmount = Text<CPayPalBasicAmountType>(*this, "NetAmount", false);
}
CPayPalPaymentTransactionSearchResultType::~CPayPalPaymentTransactionSearchResultType() = default;

CPayPalUserIdPasswordType::CPayPalUserIdPasswordType(const char* name) : CXMLSequence(name)
{
    SetNamespace(kEBLBaseComponents);
    fAppId = Text<CXMLTextElement>(*this, "AppId", true);
    fDevId = Text<CXMLTextElement>(*this, "DevId", true);
    fAuthCert = Text<CXMLTextElement>(*this, "AuthCert", true);
    // Username and password are the two parts that must be given; the other credentials are
    // optional.
    fUsername = Text<CXMLTextElement>(*this, "Username", false);
    fPassword = Text<CXMLTextElement>(*this, "Password", false);
    fSignature = Text<CXMLTextElement>(*this, "Signature", true);
    fSubject = Text<CXMLTextElement>(*this, "Subject", true);
    fAuthToken = Text<CXMLTextElement>(*this, "AuthToken", true);
}
CPayPalUserIdPasswordType::~CPayPalUserIdPasswordType() = default;

CPayPalCustomSecurityHeaderType::CPayPalCustomSecurityHeaderType(const char* name) : CXMLSequence(name)
{
    SetNamespace(kEBLBaseComponents);
    // The small first letter belongs to the name: XML names are case-sensitive, so "EBayAuthToken"
    // would be another element.
    fEBayAuthToken = Text<CXMLTextElement>(*this, "eBayAuthToken", true);
    fHardExpirationWarning = Text<CXMLTextElement>(*this, "HardExpirationWarning", true);
    // The credentials as a whole may be missing, but once given they bring their own rule that
    // username and password are required.
    fCredentials = Text<CPayPalUserIdPasswordType>(*this, "Credentials", true);
}
CPayPalCustomSecurityHeaderType::~CPayPalCustomSecurityHeaderType() = default;

// Fixes the element name, so that the type can be made without arguments; children and rules are
// those of the search result type.
CPayPalPaymentTransactions::CPayPalPaymentTransactions()
    : CPayPalPaymentTransactionSearchResultType("PaymentTransactions")
{
}
CPayPalPaymentTransactions::~CPayPalPaymentTransactions() = default;

// Differs from its base class only in the case of the last letter. This one has the fixed element
// name, while CPayPalTransactionId takes the name as an argument.
CPayPalTransactionID::CPayPalTransactionID() : CPayPalTransactionId("TransactionID") {}
CPayPalTransactionID::~CPayPalTransactionID() = default;

} // namespace PayPalEBLBaseComponents
