// What every class of the camt.052.001.02 schema shares: its namespace, the
// steps that build a sequence or choice of schema elements, the typed access
// to repeated elements and the facet checks of the simple types. The schema
// classes themselves are generated (SepaCamt_052_001_02.h); this unit keeps
// their bodies to one line each.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"

namespace SepaCamt_052_001_02 {

inline constexpr const char* kNamespace = "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02";
inline constexpr int32_t kUnbounded = CXMLMultipleOccurence::kUnbounded;

// A repeated alternative of a choice (Prtry of TransactionPrice2Choice). Not
// chosen, it holds no occurrence and its minimum does not apply: the choice
// already asks for exactly one present alternative.
class CamtRepeatedAlternative : public CXMLMultipleOccurence {
public:
    using CXMLMultipleOccurence::CXMLMultipleOccurence;
    bool Validate(std::string& errorText) override;
};

// Appends a single element to its parent in the camt namespace, optional
// when its minimum occurrence is 0. A missing child: CException_AC 100.
void AdoptSchemaElement(CXMLSequence& parent, CXMLTag* child, bool optional);
// Appends an alternative (optional, as every alternative) in the namespace.
void AdoptSchemaAlternative(CXMLChoice& choice, CXMLTag* alternative);
// A repeated element with its schema bounds, appended to its parent.
CXMLMultipleOccurence* AdoptRepeatedElement(CXMLSequence& parent, CXMLMultipleOccurence::Factory factory,
                                            int32_t minOccurs, int32_t maxOccurs);
CXMLMultipleOccurence* AdoptRepeatedAlternative(CXMLChoice& choice, CXMLMultipleOccurence::Factory factory,
                                                int32_t minOccurs, int32_t maxOccurs);

template <class T>
T* AdoptElement(CXMLSequence& parent, T* child, bool optional)
{
    AdoptSchemaElement(parent, child, optional);
    return child;
}

template <class T>
T* AdoptAlternative(CXMLChoice& choice, T* alternative)
{
    AdoptSchemaAlternative(choice, alternative);
    return alternative;
}

// A typed factory of an occurrence class as the container's untyped one.
template <auto MakeOccurrence>
CXMLBaseType* OccurrenceFactory()
{
    return MakeOccurrence();
}

// The occurrence at `index`, counted from 1; null outside 1 to the count.
CXMLBaseType* OccurrenceAt(const CXMLMultipleOccurence* container, int32_t index);
// Appends an occurrence (owned; null ignored).
void AppendOccurrence(CXMLMultipleOccurence* container, CXMLBaseType* occurrence);

// Facet checks of a present simple value; `baseValid` is the result of the
// element kind's own validation, which has run already. Every failure appends
// its text; true when the base and every facet hold.
bool ValidateTextLength(CXMLValue& element, bool baseValid, std::string& errorText, uint32_t maxLength);
// `pattern` is the anchored POSIX form, `shownPattern` the schema's own.
bool ValidateTextPattern(CXMLValue& element, bool baseValid, std::string& errorText, const char* pattern,
                         const char* shownPattern);
// Through the element's (virtual) enumeration test.
bool ValidateCodeList(CXMLValue& element, bool baseValid, std::string& errorText);
bool IsCodeListValue(std::string_view value, std::initializer_list<const char*> codes);

struct DecimalFacets {
    bool notNegative;
    int32_t fractionDigits;
    int32_t totalDigits;
};
bool ValidateDecimalFacets(CXMLValue& element, bool baseValid, std::string& errorText, DecimalFacets facets);
// True when the decimal text, read in full, is below 0 ("-0" is not). A text
// that is no number counts as 0; the decimal check reports it.
bool IsNegativeDecimal(std::string_view value);

} // namespace SepaCamt_052_001_02
