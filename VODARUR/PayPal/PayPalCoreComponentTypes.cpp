/*
 * Builds an amount element whose currency attribute shares its namespace; AddAttribute passes the
 * attribute to the element, which owns it, so fCurrencyID must not be deleted here.
 */
#include "PayPalCoreComponentTypes.h"

#include "PayPalEBLBaseComponents.h"
#include "PayPalSchemaSupport.h"

namespace PayPalCoreComponentTypes {

CPayPalBasicAmountType::CPayPalBasicAmountType(const char* name) : CXMLTextElement(name)
{
    SetNamespace(PayPalSchema::kCoreComponentTypes);
    fCurrencyID = new PayPalEBLBaseComponents::CPayPalCurrencyCodeType("currencyID");
    fCurrencyID->SetNamespace(PayPalSchema::kCoreComponentTypes);
    AddAttribute(fCurrencyID);
}

CPayPalBasicAmountType::~CPayPalBasicAmountType() = default;

} // namespace PayPalCoreComponentTypes
