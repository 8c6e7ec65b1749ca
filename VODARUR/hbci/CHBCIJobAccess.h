// What the protocol core asks of the job above its elements. The job classes
// belong to the banking kernel, a layer above this one; they implement these
// interfaces, and the segments, the segment registry and its collectors reach
// the job only through them (and through forward declarations of the job
// classes).
#pragma once

#include <cstdint>

#include "CStr255_AC.h"
#include "MRefCountable_AC.h"

class CHBCIAuftragsSegment;
class CHBCIInternSicherheitsMedium;
class CHBCIJob;
class CHBCISammlerAuftrag;
class CHBCIUser;

// What the order job asks of a PIN/TAN security medium. PIN/TAN media derive
// from CHBCIInternSicherheitsMedium and from this interface; the job finds
// it on its medium with a dynamic_cast.
class CHBCIPINTANMediumQueries {
public:
    virtual ~CHBCIPINTANMediumQueries() = default;
    // Whether orders with this code need a TAN under this HBCI version.
    virtual bool NeedsTANForSegment(const CStr255_AC& segmentCode, int32_t hbciVersion) const = 0;
    // How many TANs the medium can still give for this HBCI version.
    virtual int32_t GetAvailableTANCount(int32_t hbciVersion) const = 0;
    // Counts `count` TANs as taken (never below 0 in total).
    virtual void AddUsedTANs(int32_t count) = 0;
};

// A job as its segments see it.
class CHBCIJobAccess {
public:
    virtual ~CHBCIJobAccess() = default;

    // The job itself, as the element tree and the segments' operations take
    // it.
    virtual CHBCIJob* GetJob() = 0;
    // 201, 210, 220 or 300.
    virtual int32_t GetHBCIVersion() const = 0;
    // The job's bank access; null without one.
    virtual CHBCIUser* GetUser() const = 0;
    // Whether the bank access uses a PIN/TAN procedure, answered from its
    // procedure code; false without one.
    virtual bool IsPINTANJob() const = 0;
    // The same as the job decides it (a job may decide otherwise).
    virtual bool UsesPINTAN() const = 0;
    // The security medium of the bank access; null without access or
    // medium. The returned pointer holds its own reference.
    virtual CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> GetSicherheitsMedium() const = 0;
    // The order segment for `segmentCode` in the highest version the job
    // can use, the job its parent, unadopted; null when no version can be
    // created.
    virtual CHBCIAuftragsSegment* NewAuftragsSegment(const CStr255_AC& segmentCode) = 0;

protected:
    CHBCIJobAccess() = default;
    CHBCIJobAccess(const CHBCIJobAccess&) = default;
    CHBCIJobAccess& operator=(const CHBCIJobAccess&) = default;
};

// An order job as the segment collectors see it: the limits by which it
// groups its orders into messages.
class CHBCIAuftragsJobAccess : public virtual CHBCIJobAccess {
public:
    // Most orders of the segment's kind in one message.
    virtual int32_t GetMaxAuftraege(const CHBCIAuftragsSegment& segment) const = 0;
    // Most single items in one collective order of that kind.
    virtual int32_t GetMaxSammlerPosten(const CHBCISammlerAuftrag& sammler) const = 0;
};
