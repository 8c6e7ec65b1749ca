// TAN lists of the file media: the list as the medium keeps it, the record
// in which TANs cross the kernel interface, the reader of a TAN-list file
// the user imports, and the bytes in which a list is stored inside the
// medium's encrypted file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CStr255_AC.h"
#include "DMYLong.h"
#include "HBCISecByteBlock.h"

// One TAN as the application sees it: a length-prefixed text of at most 99
// characters and whether it was used.
struct TANListEntry {
    unsigned char tan[100];
    uint8_t used;
};
static_assert(sizeof(TANListEntry) == 101);
static_assert(offsetof(TANListEntry, used) == 100);

inline constexpr int32_t kTANListCapacity = 200;
using TANListBuffer = TANListEntry[kTANListCapacity];

inline constexpr int32_t kTANMaxLength = 99;
inline constexpr int32_t kTANListNumberMaxLength = 20;

// Result codes of the TAN lists.
namespace HBCITANListErr {
inline constexpr int32_t kBadLength = -32001;     // more TANs than the buffer holds
inline constexpr int32_t kListEmpty = -32511;     // a list without anything in it
inline constexpr int32_t kNoTAN = -32518;         // no unused TAN left
inline constexpr int32_t kFileUnpaired = -32545;  // index numbers and TANs do not pair up
inline constexpr int32_t kRangeInvalid = 602;     // no index, or more than the capacity
} // namespace HBCITANListErr

struct HBCITANListeEintrag {
    CSecureStr255_AC tan;
    bool used = false;
};

class CHBCITANListe {
public:
    // Nothing in it: no TANs, not activated, no date and no number.
    bool IsEmpty() const;
    void Clear();
    // The first unused TAN, marked used; false when there is none.
    bool TakeNextTAN(int32_t& index, CSecureStr255_AC& tan);
    // The TAN of an index the bank names, marked used; false when the list
    // has none (outside the list, empty or used).
    bool TakeTANAt(int32_t index, CSecureStr255_AC& tan);
    int32_t CountUnused() const;

    // Appends the list to `out`, and reads one from `bytes` at `position`
    // (moved past it): -32508 for bytes that do not hold a whole list.
    void Append(HBCISecByteBlock& out) const;
    static CHBCITANListe Read(const HBCISecByteBlock& bytes, size_t& position);

    bool activated = false;
    vodarur::DMYLong date;
    CStr255_AC number;
    int32_t firstIndex = 1;
    std::vector<HBCITANListeEintrag> tans;
};

// Reads a TAN-list file: index numbers and TANs, one after the other,
// separated by anything that is neither letter nor digit (blanks, line
// ends, punctuation). The TANs go to `tans` ordered by index, from the
// lowest index `firstIndex`; an index the file skips becomes an empty TAN
// marked used. 0, -32545 when the index numbers and TANs do not pair up (an
// odd count, an index that is not a number or comes twice, a TAN longer
// than 99 characters), 602 when there is no pair or the index range is
// larger than `capacity`.
int32_t ReadTANListFile(std::span<const uint8_t> bytes, int32_t capacity, int32_t& firstIndex,
                        std::vector<HBCITANListeEintrag>& tans);

// Between a list entry and the interface record.
void CopyToTANListEntry(const HBCITANListeEintrag& from, TANListEntry& to);
HBCITANListeEintrag CopyFromTANListEntry(const TANListEntry& from);
