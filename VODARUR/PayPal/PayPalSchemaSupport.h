// What the classes of the PayPal API's schemas share: the namespaces of
// their elements, the steps that place a child into its parent with the
// namespace of the place, the typed access to repeated children and the
// length check of the name types.
#pragma once

#include <cstdint>
#include <string>

#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"

namespace PayPalSchema {

inline constexpr const char* kCoreComponentTypes = "urn:ebay:apis:CoreComponentTypes";
inline constexpr const char* kEBLBaseComponents = "urn:ebay:apis:eBLBaseComponents";
inline constexpr const char* kPayPalAPI = "urn:ebay:api:PayPalAPI";
inline constexpr const char* kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// Appends `child` to `parent` in namespace `ns`, optional when asked. The
// same type sits in different namespaces depending on where it is used, so
// the place sets it, not the type. A missing child: CException_AC 100.
void AdoptSchemaElement(CXMLSequence& parent, CXMLTag* child, bool optional, const char* ns);

template <class T>
T* Adopt(CXMLSequence& parent, T* child, bool optional, const char* ns)
{
    AdoptSchemaElement(parent, child, optional, ns);
    return child;
}

// A repetition without upper bound, from 0 on, appended to its parent.
CXMLMultipleOccurence* AdoptRepeated(CXMLSequence& parent, XMLElementFactory factory);

// The occurrence at `index`, counted from 1; null outside 1 to the count.
CXMLBaseType* OccurrenceAt(const CXMLMultipleOccurence* container, int32_t index);
int32_t OccurrenceCount(const CXMLMultipleOccurence* container);

// A present value may be at most `maxLength` bytes long, else the model's
// string-length text.
bool ValidateMaxLength(CXMLValue& element, bool baseValid, std::string& errorText, uint32_t maxLength);

} // namespace PayPalSchema
