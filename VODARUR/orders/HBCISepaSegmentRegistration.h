// Registration of a SEPA order family member for HBCI version 300: the
// order (or query), its answer and its parameter segment in each of the
// given segment versions, and the order code mapped to the parameter code
// in the bank-parameter store.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "CHBCIBPDListElementList.h"
#include "UHBCISegmentRegistration.h"

template <class Order, class Answer, class Parameter>
void HBCIRegisterSepaTriple(std::initializer_list<int32_t> versions)
{
    constexpr int32_t kHBCIVersion300 = 300;
    for (const int32_t version : versions) {
        RegisterSegment(Order::kSegmentCode, version, kHBCIVersion300, &Order::Create);
        RegisterSegment(Answer::kSegmentCode, version, kHBCIVersion300, &Answer::Create);
        RegisterSegment(Parameter::kSegmentCode, version, kHBCIVersion300, &Parameter::Create);
    }
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(Order::kSegmentCode),
                                                                         Parameter::kSegmentCode);
}
