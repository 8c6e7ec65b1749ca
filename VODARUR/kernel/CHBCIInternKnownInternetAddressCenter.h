// The server addresses a user knows for a bank access. The list starts with
// the address the bank publishes in its communication parameters; a job
// that is to use another address asks the user once whether to trust it.
// An accepted address is remembered, a refused one replaced by the known
// one, so an address changed behind the user's back is never used silently.
// The list is an "IURLS" segment stored as the payload of a key-alias entry
// of the access (kind 81 for PIN/TAN accesses, 80 for all others).
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCISegment.h"
#include "MRefCountable_AC.h"

class CHBCIInternSicherheitsMedium;
class CHBCIJob;

class CHBCIInternKnownInternetAddressSegment : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "IURLS";

    CHBCIInternKnownInternetAddressSegment(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIInternKnownInternetAddressSegment(const CHBCIInternKnownInternetAddressSegment& other);
    CHBCIInternKnownInternetAddressSegment& operator=(const CHBCIInternKnownInternetAddressSegment&) = delete;
    ~CHBCIInternKnownInternetAddressSegment() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    void AddAddress(const CStr255_AC& address);
    int32_t GetAddressCount() const { return fAdressen.GetCount(); }
    // 1-based; empty outside 1..count.
    CStr255_AC GetAddressAt(int32_t index) const;

private:
    CHBCIElementList<CHBCIString> fAdressen;
};

// Registers "IURLS" (segment version 1, from HBCI 2.01 on).
void RegisterKnownAddressSegment();

class CHBCIInternKnownInternetAddressCenter {
public:
    static CHBCIInternKnownInternetAddressCenter& GetInstance();

    // Called when a job gets its bank access: may change the job's server
    // address; throws 100 without medium or list, or the host's answer.
    void CheckAddress(CHBCIJob& job);
    bool IsKnown(CHBCIJob& job);
    // The access's list, made from the bank's published address when none
    // is stored or the bank published another one; null without BPD or a
    // published address. The caller holds the one reference.
    CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> GetOrCreate(CHBCIJob& job);
    CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> Load(const CHBCIInternSicherheitsMedium& access);
    void Store(const CHBCIInternSicherheitsMedium& access, const CHBCIInternKnownInternetAddressSegment& segment);
};
