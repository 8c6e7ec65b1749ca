// Acknowledgement of answers: the bank marks an order kind as acknowledgeable
// in its parameters (CHBCIBPDDQuittierbarerAuftrag), its answers carry a
// receipt code (CHBCIQuittierbarAntwortSegment), and the customer confirms
// receipt with HKQTG, which returns that code. The answer message asks each
// answer whether to acknowledge (NeedsAcknowledgement) and collects the
// HKQTG it makes (CreateFollowUpSegment); the host is asked first through
// the receipt callback.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCISegment.h"

class CHBCIJob;

// HKQTG: the receipt code, and the answer it acknowledges (one reference
// held, shared by copies).
class CHBCIQuittungsSegment : public CHBCIAuftragsSegment {
public:
    static constexpr const char* kSegmentCode = "HKQTG";
    CHBCIQuittungsSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIQuittungsSegment(const CHBCIQuittungsSegment& other);
    ~CHBCIQuittungsSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // Takes a reference on `answer` and releases the previous one.
    void SetAntwort(CHBCISegment* answer);
    CHBCISegment* GetAntwort() const { return fAntwort; }

    CHBCIBinaryElement fQuittungsCode;

private:
    CHBCISegment* fAntwort = nullptr;
};

// HIQTGS: the common head with security class, no parameters.
class CHBCIBPDQuittungsSegment : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIQTGS";
    CHBCIBPDQuittungsSegment(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDQuittungsSegment(const CHBCIBPDQuittungsSegment& other);
    ~CHBCIBPDQuittungsSegment() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// Base of answers that may have to be acknowledged. The subclass adds
// fQuittungsCode where its format puts it.
class CHBCIQuittierbarAntwortSegment : public CHBCIAntwortSegment {
public:
    // Reserves one member slot more than memberCapacity.
    CHBCIQuittierbarAntwortSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                   const char* segmentCode, int32_t segmentVersion, int32_t memberCapacity);
    CHBCIQuittierbarAntwortSegment(const CHBCIQuittierbarAntwortSegment& other);
    ~CHBCIQuittierbarAntwortSegment() override;

    bool NeedsAcknowledgement() const override;
    CHBCIAuftragsSegment* CreateFollowUpSegment() override;

    // False outside an answer message or a job, and for an order that was
    // not executed (the host is then not asked). Otherwise the host is
    // asked, and the answer is true only when the bank requires the
    // acknowledgement and the host consents. A failing callback throws its
    // code.
    virtual bool MustQuittieren() const;
    // The HKQTG for this answer with its receipt code; null without job;
    // 100 when the job makes no HKQTG.
    virtual CHBCIQuittungsSegment* NewQuittungsSegment();
    // The receipt callback (kind 30) for this answer to `order`; true when
    // the host consents. A callback result other than 0 is thrown.
    virtual bool AskClientToAcceptReceipt(const CHBCIAuftragsSegment& order, bool required) const;

    CHBCIBinaryElement fQuittungsCode;
};

// Base of parameter segments of acknowledgeable orders (security class
// always present). The subclass adds fQuittungErforderlich to its group.
class CHBCIBPDDQuittierbarerAuftrag : public CHBCIBPDGeschaeftsVorfall {
public:
    // Reserves one parameter slot more than parameterCapacity.
    CHBCIBPDDQuittierbarerAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                                  int32_t segmentVersion, bool withSicherheitsklasse, int32_t parameterCapacity);
    CHBCIBPDDQuittierbarerAuftrag(const CHBCIBPDDQuittierbarerAuftrag& other);
    ~CHBCIBPDDQuittierbarerAuftrag() override;

    // Present and "J".
    virtual bool IsQuittungErforderlich() const;

    CHBCIYesNoChar fQuittungErforderlich;
};

// The job's bank parameter segment for an order code; null without bank
// access or such a segment.
const CHBCIBPDGeschaeftsVorfall* FindBPDParameter(const CHBCIJob& job, const CStr255_AC& orderCode);

// Registers HKQTG and HIQTGS (version 1, HBCI 3.0) and maps HKQTG to
// HIQTGS. Called once by the kernel's registration.
void RegisterQuittungSegments();
