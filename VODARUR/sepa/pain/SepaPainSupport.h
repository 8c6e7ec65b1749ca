// What every generated pain schema class shares: adding children in schema
// order with their namespace and occurrence bounds, the root's attributes,
// indexed access to occurrences and the facet checks of the simple types.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"

// Checks of a simple type, run in their order; each failure appends its own
// message and the later checks still run.
enum class SepaCheck : uint8_t {
    kPattern,        // anchored (POSIX) pattern, quoted pattern for the message
    kLength,         // characters in first..second
    kCodes,          // the type's IsEnumerationValue
    kMinValue,       // value below the bound as written
    kMaxValue,       // value above the bound as written
    kFractionDigits, // more than first digits behind the point
    kTotalDigits,    // more than first digits in all
};

struct SepaFacet {
    SepaCheck kind;
    const char* text;   // anchored pattern or bound
    const char* quoted; // the pattern as messages quote it
    int32_t first;
    int32_t second;
};

// The base result, then (when the element is present) every facet in order.
bool ValidateSepaFacets(CXMLValue& element, bool baseResult, std::span<const SepaFacet> facets,
                        std::string& errorText);
// True when `value` is one of `codes`, compared whole and case-sensitively.
bool IsSepaCode(const std::string& value, std::span<const char* const> codes);
// "xmlns:xsi" and "xsi:schemaLocation" on a new root.
void AddSepaRootAttributes(CXMLTag& root, const char* schemaLocation);

// Hands the new node to its container through `add`, then gives it the
// namespace; the container owns it from the add on.
template <class T, class Add>
T* AdoptSepaNode(std::unique_ptr<T> node, const char* ns, Add add)
{
    add(node.get());
    T* added = node.release();
    added->SetNamespace(ns);
    return added;
}

// The child added to the sequence as its last child; it gets the namespace
// and, when the schema allows it to be left out, the optional flag.
template <class T>
T* AdoptSepaChild(CXMLSequence& parent, std::unique_ptr<T> child, const char* ns, bool optional)
{
    T* added = AdoptSepaNode(std::move(child), ns, [&](T* c) { parent.AddElement(c); });
    if (optional)
        added->SetOptional(true);
    return added;
}

template <class T>
T* AdoptSepaAlternative(CXMLChoice& choice, std::unique_ptr<T> alternative, const char* ns)
{
    return AdoptSepaNode(std::move(alternative), ns, [&](T* a) { choice.AddAlternative(a); });
}

template <class T>
T* AdoptSepaAttribute(CXMLTag& element, std::unique_ptr<T> attribute, const char* ns)
{
    return AdoptSepaNode(std::move(attribute), ns, [&](T* a) { element.AddAttribute(a); });
}

CXMLMultipleOccurence* AdoptSepaRepeated(CXMLSequence& parent, std::unique_ptr<CXMLMultipleOccurence> repeated,
                                         int32_t minOccurs, int32_t maxOccurs);
// A repeated alternative: the choice holds the repetition like any other
// alternative; without occurrences it counts as absent.
CXMLMultipleOccurence* AdoptSepaRepeated(CXMLChoice& choice, std::unique_ptr<CXMLMultipleOccurence> repeated,
                                         int32_t minOccurs, int32_t maxOccurs);

// The index-th occurrence counted from 1; null outside 1..count or when the
// occurrence is of another class.
template <class T>
T* SepaOccurrence(const CXMLMultipleOccurence* repeated, int32_t index)
{
    const auto& occurrences = repeated->GetElements();
    if (index < 1 || static_cast<std::size_t>(index) > occurrences.size())
        return nullptr;
    return dynamic_cast<T*>(occurrences[static_cast<std::size_t>(index) - 1]);
}
