// The segment registry: which class stands for a segment code and segment
// version, and which segment version a code has under an HBCI version. Every
// unit that defines segments registers a factory per (code, segment version)
// once at kernel initialisation; afterwards the registry is only read, from
// any dialog thread, without a lock.
//
// Also here: reading one segment of unknown type from a stream, the kernel
// entry HBCIGetSegmentName, and the collectors with which an order job groups
// its orders into messages and its single items into collective orders.
#pragma once

#include <cstdint>

#include "CHBCISegment.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"

class CHBCIAuftragsJobAccess;

// Failure when no segment version of a code is registered for an HBCI
// version.
inline constexpr int32_t kHBCIErrSegmentNotRegistered = -32515;

// Constructs the concrete segment for `segmentVersion` with `parent`.
using HBCISegmentFactory = CHBCISegment* (*)(int32_t segmentVersion, CHBCIElement* parent);

// One registration. The code pointer is kept: pass strings that live for the
// whole run.
struct CHBCISegmentRegistration {
    const char* segmentCode;
    HBCISegmentFactory factory;
    int32_t segmentVersion;
    int32_t hbciVersion; // lowest HBCI version this segment version is used for

    // The registrations of one code, in ascending segment version (forward)
    // or descending; an unknown code gives none.
    class Iterator {
    public:
        Iterator(const char* segmentCode, bool forward);
        // The next registration or null at the end.
        const CHBCISegmentRegistration* Next();
        int32_t GetCount() const { return fLast >= fFirst ? fLast - fFirst + 1 : 0; }

    private:
        int32_t fFirst = 0; // 1-based indexes into the registry; empty when fLast < fFirst
        int32_t fLast = -1;
        int32_t fNext = 0;
        bool fForward;
    };
};

// The registry: sorted by code (byte-wise) and, within a code, by segment
// version.
class CHBCIRegisteredSegments : public TemplateSortedArray_AC<CHBCISegmentRegistration> {
public:
    CHBCIRegisteredSegments() = default;
    int16_t Compare(const CHBCISegmentRegistration& a, const CHBCISegmentRegistration& b) const override;

    // The global registry.
    static CHBCIRegisteredSegments& Get();
};

// Enters one registration; one with the code and segment version of an
// existing one is ignored. A null code or factory is ignored as well. The
// kernel's start (HBCIKernelWiring) calls every unit's registration function.
void RegisterSegment(const char* segmentCode, int32_t segmentVersion, int32_t hbciVersion,
                     HBCISegmentFactory factory);
// The registration of `segmentCode` to use under `hbciVersion`: the one
// with the highest HBCI version not above it (the higher segment version
// among equals); null when the request is below every registration.
const CHBCISegmentRegistration* FindSegmentRegistration(const char* segmentCode, int32_t hbciVersion);
// Removes every registration; the kernel's stop calls it so that a later
// start registers afresh.
void ResetSegmentRegistry();
// A new segment through that registration, its head set to the registered
// version; throws -32515 (after a protocol line) when none fits. Null when
// the factory gives none.
CHBCISegment* CreateSegmentForHBCIVersion(const char* segmentCode, int32_t hbciVersion, CHBCIElement* parent);
// A new segment for exactly that code and segment version; null (after a
// protocol line) when not registered.
CHBCISegment* CreateRegisteredSegment(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent);

// Reads one segment from the stream's position. A registered segment is
// read whole, made mandatory and returned unadopted (the caller takes the
// first reference); an unknown one is skipped up to its terminator and null
// is answered. `start` and `end` get the stream positions before and after
// it. Bad data inside the segment are reported by its elements; failures of
// the stream (301 at the end of data) pass, after the segment is deleted.
CHBCISegment* ReadSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end, CHBCIElement* parent);
// ReadSegment until a segment comes; 301 when the data end first.
CHBCISegment* ReadNextSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end, CHBCIElement* parent);

// Kernel entry: the localized name of a segment code (created under HBCI
// 300) into `name` when given. 0, -32516 before the kernel is started
// (IsKernelStarted), or the code of the failure as the kernel's entry guard
// gives it (100 without a segment, -32515 for an unknown code); `name` is
// emptied on failure.
int32_t HBCIGetSegmentName(const unsigned char* segmentCode, unsigned char* name);

class CHBCISegmentCollector {
public:
    virtual ~CHBCISegmentCollector();
    // True when the collector took `segment` (approximate size `size`).
    virtual bool Collect(CHBCIAuftragsSegment* segment, int32_t size) = 0;

    const CStr255_AC& GetSegmentCode() const { return fSegmentCode; }
    int32_t GetMaxCount() const { return fMaxCount; }
    int32_t GetCount() const { return fCount; }
    int32_t GetSizeLimit() const { return fSizeLimit; }
    int32_t GetSizeTotal() const { return fSizeTotal; }

protected:
    explicit CHBCISegmentCollector(int32_t sizeLimit);
    // Whether one more of `size` fits: size + total below the limit and the
    // count below the maximum (computed without overflow).
    bool Fits(int32_t size) const;
    void Count(int32_t size);

    CStr255_AC fSegmentCode;
    int32_t fMaxCount = 995;
    int32_t fCount = 0;
    int32_t fSizeLimit;
    int32_t fSizeTotal = 0;
};

// The order segments of one message.
class CHBCIAuftragsSegmentCollector : public CHBCISegmentCollector {
public:
    // The first segment (null for none) is always taken, whatever its size.
    // Its job's orders-per-message limit applies; with a PIN/TAN access
    // whose medium needs a TAN for the code, the collector takes only one.
    CHBCIAuftragsSegmentCollector(CHBCIAuftragsJobAccess& job, int32_t sizeLimit, CHBCIAuftragsSegment* first);
    ~CHBCIAuftragsSegmentCollector() override;

    // Refuses null, a different code, a full collector and a size that does
    // not stay below the limit.
    bool Collect(CHBCIAuftragsSegment* segment, int32_t size) override;

    bool IsTANPerAuftrag() const { return fTANPerAuftrag; }
    const TemplateRefAutoList_AC<CHBCIAuftragsSegment>& GetSegmente() const { return fSegmente; }

private:
    TemplateRefAutoList_AC<CHBCIAuftragsSegment> fSegmente;
    bool fTANPerAuftrag = false;
};

// One collective order and the single items it takes.
class CHBCISammlerCollector : public CHBCISegmentCollector {
public:
    // Creates the collective order for the item's business-transaction code
    // through the job and gives it the item; 100 when the item is null or no
    // collective order can be made.
    CHBCISammlerCollector(CHBCIAuftragsJobAccess& job, int32_t sizeLimit, CHBCIAuftragsSegment* firstItem);
    ~CHBCISammlerCollector() override;

    // Refuses null, a different code, a full collector, a size that does not
    // stay below the limit, and items the collective order does not accept.
    bool Collect(CHBCIAuftragsSegment* item, int32_t size) override;

    CHBCISammlerAuftrag* GetSammlerAuftrag() const { return fSammler.Get(); }

private:
    CRefCountingPtr_AC<CHBCISammlerAuftrag> fSammler;
};
