/*
 * Builds the element tree of the camt.052.001.02 schema classes and checks their simple values.
 * Children reach a sequence or choice through one ownership hand-over, which single elements and
 * repeated containers share; single elements then get the camt namespace, containers their
 * occurrence bounds. The facet checks run after an element's own validation and take its result as
 * `baseValid`: they can turn true into false but never false into true. An absent element passes
 * through them with that result unchanged, since whether it may be missing is not decided here.
 */
#include "SepaCamtSupport.h"

#include <algorithm>
#include <memory>
#include <string>

#include "CException_AC.h"

namespace SepaCamt_052_001_02 {

// Only an empty container that is also optional skips the base check; one occurrence is enough to
// bring the minimum and maximum back into force.
bool CamtRepeatedAlternative::Validate(std::string& errorText)
{
    if (GetElements().empty() && IsOptional())
        return true;
    return CXMLMultipleOccurence::Validate(errorText);
}

namespace {

// Hands the child to its parent through `append`; owned here until the
// parent holds it, so that a failing append frees it.
template <class Parent, class Child>
Child* Adopt(Parent& parent, void (Parent::*append)(CXMLBaseType*), std::unique_ptr<Child> child)
{
    (parent.*append)(child.get());
    return child.release();
}

template <class Container, class Parent>
CXMLMultipleOccurence* AdoptContainer(Parent& parent, void (Parent::*append)(CXMLBaseType*),
                                      CXMLMultipleOccurence::Factory factory, int32_t minOccurs, int32_t maxOccurs)
{
    // The raw pointer stays usable after the hand-over because the parent now owns the container.
    // The bounds are set only afterwards, so `append` must not depend on them.
    CXMLMultipleOccurence* container = Adopt(parent, append, std::make_unique<Container>(factory));
    container->fMinOccurs = minOccurs;
    container->fMaxOccurs = maxOccurs;
    return container;
}

// Runs before the hand-over, so a null child is rejected before the parent is touched and before
// SetNamespace would dereference it.
std::unique_ptr<CXMLTag> Required(CXMLTag* child)
{
    if (child == nullptr)
        ThrowACMemFullError();
    return std::unique_ptr<CXMLTag>(child);
}

} // namespace

void AdoptSchemaElement(CXMLSequence& parent, CXMLTag* child, bool optional)
{
    Adopt(parent, &CXMLSequence::AddElement, Required(child))->SetNamespace(kNamespace);
    // False does not make the child mandatory; it leaves whatever the child's constructor has set.
    if (optional)
        child->SetOptional(true);
}

void AdoptSchemaAlternative(CXMLChoice& choice, CXMLTag* alternative)
{
    Adopt(choice, &CXMLChoice::AddAlternative, Required(alternative))->SetNamespace(kNamespace);
}

CXMLMultipleOccurence* AdoptRepeatedElement(CXMLSequence& parent, CXMLMultipleOccurence::Factory factory,
                                            int32_t minOccurs, int32_t maxOccurs)
{
    return AdoptContainer<CXMLMultipleOccurence>(parent, &CXMLSequence::AddElement, factory, minOccurs, maxOccurs);
}

CXMLMultipleOccurence* AdoptRepeatedAlternative(CXMLChoice& choice, CXMLMultipleOccurence::Factory factory,
                                                int32_t minOccurs, int32_t maxOccurs)
{
    return AdoptContainer<CamtRepeatedAlternative>(choice, &CXMLChoice::AddAlternative, factory, minOccurs,
                                                   maxOccurs);
}

CXMLBaseType* OccurrenceAt(const CXMLMultipleOccurence* container, int32_t index)
{
    // Testing for values below 1 first keeps a negative index from turning into a huge unsigned
    // one in the cast. With three occurrences, 1 gives the first, 3 the last, and 0 or 4 null.
    if (container == nullptr || index < 1)
        return nullptr;
    const auto& occurrences = container->GetElements();
    if (static_cast<std::size_t>(index) > occurrences.size())
        return nullptr;
    return occurrences[static_cast<std::size_t>(index) - 1];
}

// Takes over the occurrence in both cases: without a container it is deleted at once, so the
// caller must not use the pointer afterwards unless it knows the container exists.
void AppendOccurrence(CXMLMultipleOccurence* container, CXMLBaseType* occurrence)
{
    if (container != nullptr)
        container->AddElement(occurrence);
    else
        delete occurrence;
}

bool ValidateTextLength(CXMLValue& element, bool baseValid, std::string& errorText, uint32_t maxLength)
{
    // The lower bound of 1 means that a present but empty text fails, while an absent one does
    // not.
    if (!element.IsPresent() || element.HasLength(element.GetValue(), 1, maxLength))
        return baseValid;
    element.AppendStringLengthError(errorText, 1, maxLength);
    return false;
}

bool ValidateTextPattern(CXMLValue& element, bool baseValid, std::string& errorText, const char* pattern,
                         const char* shownPattern)
{
    if (!element.IsPresent() || element.MatchesPattern(element.GetValue(), pattern))
        return baseValid;
    element.AppendPatternError(errorText, shownPattern);
    return false;
}

bool ValidateCodeList(CXMLValue& element, bool baseValid, std::string& errorText)
{
    if (!element.IsPresent() || element.IsEnumerationValue(element.GetValue()))
        return baseValid;
    element.AppendEnumerationError(errorText);
    return false;
}

bool IsCodeListValue(std::string_view value, std::initializer_list<const char*> codes)
{
    // Compares whole strings, so case and surrounding blanks count.
    return std::any_of(codes.begin(), codes.end(), [value](const char* code) { return value == code; });
}

bool IsNegativeDecimal(std::string_view value)
{
    std::size_t i = value.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || value[i] != '-')
        return false;
    bool afterPoint = false;
    // Looks for the first non-zero digit after the sign: "-0.05" passes over 0, the point and 0,
    // then returns true at 5, while "-0.00" runs out and returns false. A second point or any
    // other character ends the search.
    for (++i; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '.' && !afterPoint)
            afterPoint = true;
        else if (c >= '1' && c <= '9')
            return true;
        else if (c != '0')
            break;
    }
    return false;
}

bool ValidateDecimalFacets(CXMLValue& element, bool baseValid, std::string& errorText, DecimalFacets facets)
{
    if (!element.IsPresent())
        return baseValid;
    // The sign is read from the whole text, not from the kernel's 255
    // characters of it, so that a long negative value cannot pass as 0.
    const std::string value = element.GetValue();
    // The three checks are independent, so one value can add several texts: with `notNegative` and
    // 5 fraction digits allowed, "-1.234567" fails both the sign and the fraction check.
    bool valid = baseValid;
    if (facets.notNegative && IsNegativeDecimal(value)) {
        element.AppendNumberRestrictionError(errorText, "<", "0");
        valid = false;
    }
    if (CountFractionDigits(value) > facets.fractionDigits) {
        element.AppendFractionDigitsError(errorText, facets.fractionDigits);
        valid = false;
    }
    if (CountDigits(value) > facets.totalDigits) {
        element.AppendTotalDigitsError(errorText, facets.totalDigits);
        valid = false;
    }
    return valid;
}

} // namespace SepaCamt_052_001_02
