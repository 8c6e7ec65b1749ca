// The bases of SEPA stock queries and of their answers. A query sends,
// besides what its concrete class adds, the list of pain formats in which
// the program can read the bank's answer; the answers carry SEPA data like
// an order (account, descriptor, pain message), and read their pain message
// into stored orders as soon as the segment is read.
//
// The concrete classes decide which members go on the wire and in which
// order; these bases only make the elements.
#pragma once

#include <cstdint>

#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "CHBCIVerwendungszweck.h"
#include "UHBCISepaAuftrag.h"

// The pain formats a query accepts: 0 to 99 texts of 1 to 256 characters,
// each a data element of its own ("d1+d2+"), as the banks' format files
// define them; joined by ':' into one group, two or more formats would not
// read as descriptors at the bank.
class CHBCISepaDescriptorList : public CHBCIElementList<CHBCIText> {
public:
    using CHBCIElementList<CHBCIText>::CHBCIElementList;
    CHBCIElementList<CHBCIText>& GetList() { return *this; }
    const CHBCIElementList<CHBCIText>& GetList() const { return *this; }
};

// Appends to `list` the pain formats of the order kind that the job's bank
// supports for `segmentCode` in `segmentVersion`: from the bank's parameter
// segment for that code when it has one, else from a fresh one of the
// registered parameter class (which reaches HISPAS). The list is not
// cleared. -32503 when no parameter class can be made for the code; 100
// without job. Runs also for jobs that work without bank parameters.
void FillPainFormateFromBPD(CHBCIJob* job, const CStr255_AC& segmentCode, int32_t segmentVersion,
                            CHBCISepaDescriptorList& list);

class CHBCISepaBestandsAbfrageSegment : public CHBCIBestandsAbfrageSegment {
public:
    CHBCISepaBestandsAbfrageSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                    const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity);
    // Copies the descriptor list.
    CHBCISepaBestandsAbfrageSegment(const CHBCISepaBestandsAbfrageSegment& other);
    ~CHBCISepaBestandsAbfrageSegment() override;

    // Appends the supported formats of the query's kind (FillPainFormateFromBPD
    // with this segment's code and version); twice appends them twice.
    virtual void SetPainFormateFromBPD(CHBCIJob* job);

    CHBCISepaDescriptorList fSepaDescriptors;
};

class CHBCISepaBestandsAbfrageWithDateRangeSegment : public CHBCIBestandsAbfrageWithDateRangeSegment {
public:
    CHBCISepaBestandsAbfrageWithDateRangeSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                 const char* segmentCode, int32_t segmentVersion,
                                                 int32_t memberCapacity);
    CHBCISepaBestandsAbfrageWithDateRangeSegment(const CHBCISepaBestandsAbfrageWithDateRangeSegment& other);
    ~CHBCISepaBestandsAbfrageWithDateRangeSegment() override;

    virtual void SetPainFormateFromBPD(CHBCIJob* job);

    CHBCISepaDescriptorList fSepaDescriptors;
};

// An answer that carries SEPA data. Its pain message is filled by reading,
// never built, so it is not pending.
class CHBCISepaAntwortSegment : public CHBCIAntwortSegment, public CHBCISepaDataWithList {
public:
    CHBCISepaAntwortSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                            int32_t segmentVersion, int32_t memberCapacity);
    // The SEPA data block is copied as such (the orders shared).
    CHBCISepaAntwortSegment(const CHBCISepaAntwortSegment& other);
    ~CHBCISepaAntwortSegment() override;

    // Reads the group, then the pain message into stored orders (when a
    // creator reads the descriptor's version).
    void Read(CRandomAccessStream_AC& stream) override;
    // The group's check and the pain document's; both are asked.
    bool IsValid(bool checkFlag) override;
};

// Whether two SEPA stock answers (order id and SEPA data each) describe the
// same held order. Ids present on both sides must be equal; then, for the
// same ordering account, both must hold as many stored orders, each the
// same as its counterpart. Equal ids alone also make them the same, even
// when the data changed. `exact`: the ids did not differ, and the account
// and every stored order agree in every detail.
bool HBCIMeansSameSepaData(const CStr255_AC& idA, const CHBCISepaData& a, const CStr255_AC& idB,
                           const CHBCISepaData& b, bool& exact);
