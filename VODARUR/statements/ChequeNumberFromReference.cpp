/*
 * Strips the bank's cheque prefix from a reference: the reference is upper-cased for the
 * comparison only, and a mismatch or a failed mapping gives the empty text.
 */
#include "ChequeNumberFromReference.h"

#include "CException_AC.h"
#include "UHBCIText.h"

namespace {

constexpr int16_t kTextGroupChequeNumberFromReference = 9003;
constexpr int16_t kPrefixIndex = 71;
constexpr int32_t kMaxPrefixLength = 35;

} // namespace

const CStr255_AC& ChequeReferencePrefix()
{
    static const CStr255_AC prefix = [] {
        CStr255_AC text;
        CPascalStr_AC::AssignMax(text, GetHBCIText(kTextGroupChequeNumberFromReference, kPrefixIndex), kMaxPrefixLength);
        return text;
    }();
    return prefix;
}

CStr255_AC ChequeNumberFromReference(const CStr255_AC& reference)
{
    const CStr255_AC& prefix = ChequeReferencePrefix();
    CStr255_AC upper = reference;
    try {
        CPascalStr_AC::UpperCase(upper);
    } catch (const CException_AC&) {
        return CStr255_AC(); // a text the case mapping cannot take carries no number
    }
    // An empty prefix would match every reference and pass the whole of it off as a number.
    if (prefix.IsEmpty() || !upper.View().starts_with(prefix.View()))
        return CStr255_AC();
    // Cut from the original, so the number keeps its own letter case.
    return CStr255_AC(reference.View().substr(prefix.Length()));
}
