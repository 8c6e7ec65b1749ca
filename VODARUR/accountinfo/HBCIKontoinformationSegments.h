// What the segment classes of the account-information units share: their
// factory and clone, and the adoption of copied members.
#pragma once

#include <initializer_list>

#include "CException_AC.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"

// Destructor, the registry's factory and Clone of a segment class built
// from (segment version, parent) and copied by its copy constructor.
#define HBCI_DEFINE_KONTOINFORMATION_FACTORY(Class)                                                                \
    Class::~Class() = default;                                                                                     \
    CHBCISegment* Class::Create(int32_t segmentVersion, CHBCIElement* parent)                                      \
    {                                                                                                              \
        return new Class(segmentVersion, parent);                                                                  \
    }                                                                                                              \
    CHBCISegment* Class::Clone() const                                                                             \
    {                                                                                                              \
        return new Class(*this);                                                                                   \
    }

// Copied members keep the original's parent until the copy adopts them.
inline void AdoptMembers(CHBCIMVEElement& owner, std::initializer_list<CHBCIElement*> members)
{
    for (CHBCIElement* member : members)
        member->SetParent(&owner);
}

// Appends the members in wire order.
inline void AddMembersInOrder(CHBCIMVEElement& owner, std::initializer_list<CHBCIElement*> members)
{
    for (CHBCIElement* member : members)
        owner.AddElement(member);
}

// The segment a job made, as an order of class Order; 100 when there is
// none or it is of another class (then it is deleted: nobody holds it yet).
template <class Order>
Order* AsOrderOfClass(CHBCISegment* segment)
{
    auto* order = dynamic_cast<Order*>(segment);
    if (order == nullptr) {
        delete segment;
        ThrowACMemFullError();
    }
    return order;
}
