// Registration of a SEPA order family member for HBCI version 300: the
// order (or query), its answer (where the bank answers with a segment) and
// its parameter segment in each of the given segment versions, and the
// order code mapped to the parameter code in the bank-parameter store.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "CHBCIBPDListElementList.h"
#include "UHBCISegmentRegistration.h"

inline constexpr int32_t kHBCISepaRegistrationVersion = 300;

// A member the bank answers with return messages only.
template <class Order, class Parameter>
void HBCIRegisterSepaPair(std::initializer_list<int32_t> versions)
{
    for (const int32_t version : versions) {
        RegisterSegment(Order::kSegmentCode, version, kHBCISepaRegistrationVersion, &Order::Create);
        RegisterSegment(Parameter::kSegmentCode, version, kHBCISepaRegistrationVersion, &Parameter::Create);
    }
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(Order::kSegmentCode),
                                                                         Parameter::kSegmentCode);
}

template <class Order, class Answer, class Parameter>
void HBCIRegisterSepaTriple(std::initializer_list<int32_t> versions)
{
    for (const int32_t version : versions)
        RegisterSegment(Answer::kSegmentCode, version, kHBCISepaRegistrationVersion, &Answer::Create);
    HBCIRegisterSepaPair<Order, Parameter>(versions);
}
