// The core component type of the PayPal API's schema that the client uses:
// an amount as text with the code of its currency in the attribute
// "currencyID".
#pragma once

#include <string>

#include "CXMLSimpleTypes.h"

namespace PayPalEBLBaseComponents {
class CPayPalCurrencyCodeType;
}

namespace PayPalCoreComponentTypes {

class CPayPalBasicAmountType : public CXMLTextElement {
public:
    explicit CPayPalBasicAmountType(const char* name);
    ~CPayPalBasicAmountType() override;

    // The attribute, owned by the element.
    PayPalEBLBaseComponents::CPayPalCurrencyCodeType* GetCurrencyID() const { return fCurrencyID; }

private:
    PayPalEBLBaseComponents::CPayPalCurrencyCodeType* fCurrencyID;
};

} // namespace PayPalCoreComponentTypes
