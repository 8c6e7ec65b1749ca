/*
 * Places children into schema sequences and gives access to repeated ones. Single children get
 * namespace and optionality from the place of use, repeated ones start as an empty container, and
 * the name types share one length check.
 */
#include "PayPalSchemaSupport.h"

#include <memory>

#include "CException_AC.h"

namespace PayPalSchema {

void AdoptSchemaElement(CXMLSequence& parent, CXMLTag* child, bool optional, const char* ns)
{
    if (child == nullptr)
        ThrowACMemFullError();
    // Frees the child if AddElement throws. Once it returns, the parent is the owner, so the guard
    // must let go.
    std::unique_ptr<CXMLTag> held(child);
    parent.AddElement(held.get());
    held.release();
    child->SetNamespace(ns);
    child->SetOptional(optional);
}

CXMLMultipleOccurence* AdoptRepeated(CXMLSequence& parent, XMLElementFactory factory)
{
    auto container = std::make_unique<CXMLMultipleOccurence>(factory);
    container->fMinOccurs = 0;
    container->fMaxOccurs = CXMLMultipleOccurence::kUnbounded;
    container->SetOptional(true);
    parent.AddElement(container.get());
    return container.release();
}

CXMLBaseType* OccurrenceAt(const CXMLMultipleOccurence* container, int32_t index)
{
    // The index is tested before the cast, as a negative one would become huge. Index 3 of three
    // reads element 2.
    if (container == nullptr || index < 1 || static_cast<std::size_t>(index) > container->GetElements().size())
        return nullptr;
    return container->GetElements()[static_cast<std::size_t>(index) - 1];
}

int32_t OccurrenceCount(const CXMLMultipleOccurence* container)
{
    return container != nullptr ? static_cast<int32_t>(container->GetElements().size()) : 0;
}

bool ValidateMaxLength(CXMLValue& element, bool baseValid, std::string& errorText, uint32_t maxLength)
{
    if (!element.IsPresent() || element.HasMaxLength(element.GetValue(), maxLength))
        return baseValid;
    element.AppendStringLengthError(errorText, 0, maxLength);
    return false;
}

} // namespace PayPalSchema
