/*
 * Checks values against schema facets and attaches nodes to the schema tree. ValidateSepaFacets
 * fetches the element's text once and sends it with each facet through RunCheck, which asks the
 * element for the verdict and, on failure, for the message appended to the shared error text.
 * Number bounds are compared as doubles, digit limits on the text itself. The adding functions
 * keep a new node in a unique_ptr until its container has taken it, so a throwing add doesn't leak
 * it.
 */
#include "SepaPainSupport.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

// The bound as the double the schema text stands for; 0 when it does not scan.
double ScanBound(const char* text)
{
    // Made once and kept for the life of the process. Schema bounds use a point, and under a
    // locale with a decimal comma "0.01" would scan as 0. uselocale switches the calling thread
    // only.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(c);
    double value = 0;
    if (std::sscanf(text, "%lf", &value) != 1)
        value = 0;
    uselocale(previous);
    return value;
}

// Anything but a decimal element counts as 0, so it fails a minimum of "0.01" but passes a maximum
// of "999".
double ElementDouble(CXMLValue& element)
{
    const auto* decimal = dynamic_cast<const CXMLDecimalElement*>(&element);
    return decimal != nullptr ? decimal->GetDouble() : 0;
}

bool RunCheck(CXMLValue& element, const std::string& value, const SepaFacet& facet, std::string& errorText)
{
    switch (facet.kind) {
    case SepaCheck::kPattern:
        if (element.MatchesPattern(value, facet.text))
            return true;
        element.AppendPatternError(errorText, facet.quoted);
        return false;
    case SepaCheck::kLength:
        if (element.HasLength(value, static_cast<uint32_t>(facet.first), static_cast<uint32_t>(facet.second)))
            return true;
        element.AppendStringLengthError(errorText, static_cast<uint32_t>(facet.first),
                                        static_cast<uint32_t>(facet.second));
        return false;
    case SepaCheck::kCodes:
        if (element.IsEnumerationValue(value))
            return true;
        element.AppendEnumerationError(errorText);
        return false;
    case SepaCheck::kMinValue:
        // The bound itself is allowed: with "0.01" the value 0.01 passes and 0.001 fails.
        if (!(ElementDouble(element) < ScanBound(facet.text)))
            return true;
        element.AppendNumberRestrictionError(errorText, "<", facet.text);
        return false;
    case SepaCheck::kMaxValue:
        if (!(ElementDouble(element) > ScanBound(facet.text)))
            return true;
        element.AppendNumberRestrictionError(errorText, ">", facet.text);
        return false;
    case SepaCheck::kFractionDigits:
        if (CountFractionDigits(value) <= facet.first)
            return true;
        element.AppendFractionDigitsError(errorText, facet.first);
        return false;
    case SepaCheck::kTotalDigits:
        if (CountDigits(value) <= facet.first)
            return true;
        element.AppendTotalDigitsError(errorText, facet.first);
        return false;
    }
    return true;
}

} // namespace

bool ValidateSepaFacets(CXMLValue& element, bool baseResult, std::span<const SepaFacet> facets,
                        std::string& errorText)
{
    // An absent element has no text to check, so no facet can fail it.
    if (!element.IsPresent())
        return baseResult;
    const std::string value = element.GetValue();
    bool valid = baseResult;
    // RunCheck stands left of the &&, so it runs and adds its message even when an earlier facet
    // or the base result has failed.
    for (const SepaFacet& facet : facets)
        valid = RunCheck(element, value, facet, errorText) && valid;
    return valid;
}

bool IsSepaCode(const std::string& value, std::span<const char* const> codes)
{
    for (const char* code : codes) {
        if (value == code)
            return true;
    }
    return false;
}

void AddSepaRootAttributes(CXMLTag& root, const char* schemaLocation)
{
    auto xsi = std::make_unique<CXMLValue>("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    root.AddAttribute(xsi.get());
    // Released only after the add has returned; before that, an exception would still free the
    // attribute here.
    xsi.release();
    auto location = std::make_unique<CXMLValue>("xsi:schemaLocation", schemaLocation);
    root.AddAttribute(location.get());
    location.release();
}

namespace {

// Shared by the sequence and the choice, which differ only in the call that takes the node. The
// bounds are set through the raw pointer, since the unique_ptr is empty after the release.
template <class Add>
CXMLMultipleOccurence* AdoptRepeated(std::unique_ptr<CXMLMultipleOccurence> repeated, int32_t minOccurs,
                                     int32_t maxOccurs, Add add)
{
    add(repeated.get());
    CXMLMultipleOccurence* added = repeated.release();
    added->fMaxOccurs = maxOccurs;
    added->fMinOccurs = minOccurs;
    return added;
}

} // namespace

CXMLMultipleOccurence* AdoptSepaRepeated(CXMLSequence& parent, std::unique_ptr<CXMLMultipleOccurence> repeated,
                                         int32_t minOccurs, int32_t maxOccurs)
{
    return AdoptRepeated(std::move(repeated), minOccurs, maxOccurs,
                         [&](CXMLMultipleOccurence* r) { parent.AddElement(r); });
}

CXMLMultipleOccurence* AdoptSepaRepeated(CXMLChoice& choice, std::unique_ptr<CXMLMultipleOccurence> repeated,
                                         int32_t minOccurs, int32_t maxOccurs)
{
    return AdoptRepeated(std::move(repeated), minOccurs, maxOccurs,
                         [&](CXMLMultipleOccurence* r) { choice.AddAlternative(r); });
}
