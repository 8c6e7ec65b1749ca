// What the bridge takes of a bank access beyond its stored record: the key
// prefixes of data file 42, the business-transaction segment of an order
// entry, and the host references that order segments carry through the
// kernel.
//
// Host references cross the kernel's interface as 32 bits: the status
// report hands its order id back as a 32-bit number, and the kernel finds
// jobs by that number. An address does not fit, so an entry or account is
// handed out as a small even token from a registry of the run's objects;
// the token plus one names a second order of the same object. A token that
// was released, or was never handed out, names nothing.
#pragma once

#include <cstdint>
#include <string>

class TMAObject;

// The key prefixes of file 42 that the bridge reads and deletes by.
namespace zugangkeys {
// Key 1: own-account id, program-user id.
inline constexpr int16_t kByAccount = 1;
inline constexpr int32_t kOneAccountOfUser = 8;
inline constexpr int32_t kEveryRecordOfAccount = 4;
// Key 2: program-user id, the first 100 bytes of the user id, bank code,
// HBCI version.
inline constexpr int16_t kByAccess = 2;
inline constexpr int32_t kOneAccessOfUser = 112;
inline constexpr int32_t kOneAccessAnyVersion = 108;
inline constexpr int32_t kEveryRecordOfUser = 4;
// Where key 2's segments stand in the record.
inline constexpr int32_t kUserIDKeyLength = 100;
} // namespace zugangkeys

// The segment code of an order entry by execution way, entry kind and order
// type; empty for every combination that has none (and for every way but
// online, 4).
std::string GetGeschaeftsvorfallSegment(int16_t executionWay, int16_t entryKind, int16_t orderType);

// n with its lowest bit cleared: the token of an object from the reference
// of its second order.
int32_t MakeEven(int32_t n);

// The token of an entry or account for this run; the same object keeps its
// token until it is released. The object is not retained: who registers it
// releases it before freeing it. Tokens are even and never 0.
int32_t KontoToKernelContext(TMAObject* object);
// The object of a token, or of the token plus one; null once released.
TMAObject* KernelContextToKonto(int32_t reference);
// Forgets the object's token; later lookups of it give nothing.
void ReleaseKernelContext(TMAObject* object);
// Forgets every token (the end of a run).
void ReleaseAllKernelContexts();
