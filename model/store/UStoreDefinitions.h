// The definitions of the keyed record store's member files and the key
// builder that turns a record image into the key of one of its indexes.
//
// A member file is described twice. The schema resources hold fixed forms
// in which a file names its index table, and an index its segment table, by
// resource id (TIFILResource, TIIDXResource, TISEGResource: 34, 32 and 6
// bytes). In memory the loader replaces those ids by pointers to the loaded
// tables (TFileDefinition, TIndexDefinition, TSegmentDefinition), so the
// in-memory forms are wider than the resource forms and never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The key description of every record operation: the store's key number is
// the data-file number plus indexOffset; the first prefixLength key bytes
// must match; recordLength goes to the key builder; exact restricts to (or
// verifies) the prefix.
struct TKeySpec {
    int16_t indexOffset = 0;
    int16_t prefixLength = 0;
    int16_t recordLength = 0;
    bool exact = false;
};
static_assert(sizeof(TKeySpec) == 8);

// Segment modes: bytes as they stand, or each byte through the alternate
// collating sequence of the index.
constexpr int16_t kSegmentBytes = 0;
constexpr int16_t kSegmentAlternateSequence = 32;
// An unsigned integer as the record holds it (host order), keyed most
// significant byte first, so that its keys sort by number.
constexpr int16_t kSegmentInteger = 1;
// A signed integer, keyed as mode 1 with its sign bit turned, so that
// negative numbers sort before 0 and the positive ones (the negated dates
// of a descending key with the bounds -2147483647 and 0).
constexpr int16_t kSegmentSignedInteger = 3;

// The longest key the store builds; the record operations' key buffers hold
// this many bytes.
constexpr size_t kKeyBufferSize = 10240;
// The longest record: a key buffer serves as a record buffer where the
// record operations need one of their own.
constexpr int16_t kMaxRecordLength = static_cast<int16_t>(kKeyBufferSize);
// A duplicates index appends the record position, big-endian, so that equal
// keys stay apart and sort by position.
constexpr size_t kPositionKeyBytes = 4;

#pragma pack(push, 2)
// 'ifil': one data file. Words the loader does not name pass to the store
// unchanged.
struct TIFILResource {
    int32_t nameId;
    int16_t fileNo;
    int16_t recordLength;
    int16_t word8;
    int16_t word10;
    int16_t indexCount;
    int16_t word14;
    int16_t word16;
    int16_t word18;
    int32_t indexResourceId;
    int32_t long24;
    int32_t long28;
    int16_t rebuildOption;
};
// 'iidx': one index of a data file.
struct TIIDXResource {
    int16_t keyLength;
    int16_t word2;
    int16_t duplicates;
    int16_t word6;
    int16_t word8;
    int16_t segmentCount;
    int32_t segmentResourceId;
    int32_t long16;
    int32_t long20;
    int32_t long24;
    int32_t long28;
};
#pragma pack(pop)
// 'iseg': one segment of an index; the same form in memory.
struct TISEGResource {
    int16_t offset;
    int16_t length;
    int16_t mode;
};

static_assert(sizeof(TIFILResource) == 34);
static_assert(offsetof(TIFILResource, fileNo) == 4);
static_assert(offsetof(TIFILResource, recordLength) == 6);
static_assert(offsetof(TIFILResource, indexCount) == 12);
static_assert(offsetof(TIFILResource, indexResourceId) == 20);
static_assert(offsetof(TIFILResource, rebuildOption) == 32);
static_assert(sizeof(TIIDXResource) == 32);
static_assert(offsetof(TIIDXResource, duplicates) == 4);
static_assert(offsetof(TIIDXResource, segmentCount) == 10);
static_assert(offsetof(TIIDXResource, segmentResourceId) == 12);
static_assert(offsetof(TIIDXResource, long28) == 28);
static_assert(sizeof(TISEGResource) == 6);
static_assert(offsetof(TISEGResource, mode) == 4);

using TSegmentDefinition = TISEGResource;

struct TIndexDefinition {
    int16_t keyLength = 0;
    int16_t word2 = 0;
    int16_t duplicates = 0;
    int16_t word6 = 0;
    int16_t word8 = 0;
    int16_t segmentCount = 0;
    TSegmentDefinition* segments = nullptr;
    int32_t long16 = 0;
    int32_t long20 = 0;
    int32_t long24 = 0;
    int32_t long28 = 0;
};

struct TFileDefinition {
    // The member's name: "host path!member"; the store uses what follows
    // the last "!".
    const char* name = nullptr;
    int16_t fileNo = 0;
    int16_t recordLength = 0;
    int16_t word8 = 0;
    int16_t word10 = 0;
    int16_t indexCount = 0;
    int16_t word14 = 0;
    int16_t word16 = 0;
    int16_t word18 = 0;
    TIndexDefinition* indexes = nullptr;
    int32_t long24 = 0;
    int32_t long28 = 0;
    int16_t rebuildOption = 0;
};

// 256 sort weights, one per byte value; the identity when none was set.
using TAlternateSequence = uint16_t[256];

// The key length of an index: its segments' lengths, plus the position
// when duplicates are allowed.
size_t IndexKeyLength(const TIndexDefinition& index);

// Builds the key of `record` for `index` into `key` (at least
// IndexKeyLength bytes) and answers its length. Segments are copied in
// order; a segment of mode 1 is put most significant byte first; a segment
// of mode 32 maps every byte through `sequence` (weights
// above 255 cannot occur: the sequence is a widened byte table, see
// ValidAlternateSequence); a duplicates index appends `position`
// big-endian. Answers 0 when a segment reaches past `recordLength` or
// the key would not fit `key`.
size_t BuildIndexKey(const TIndexDefinition& index, const uint16_t* sequence, std::span<const uint8_t> record,
                     int32_t position, std::span<uint8_t> key);

// True when every weight of the sequence fits one key byte, which keeps
// byte order and collation order the same.
bool ValidAlternateSequence(const uint16_t* sequence);
