// The schema resources of the database: 'ifil' (one member data file),
// 'iidx' (its indexes), 'iseg' (an index's segments), 'CIDs' (id counters
// served in batches), 'DFID' (first counter value of a data file) and
// 'ALTK' (the alternate collating sequence). They are stored big-endian;
// the converters turn a loaded copy into host order and reject a size that
// does not fit the form.
#pragma once

#include <cstdint>
#include <span>

#include "UStoreDefinitions.h"

constexpr int16_t kSchemaDataTooShort = -4940;
constexpr int16_t kSchemaDataTooLong = -4941;

// In place, big-endian to host order; 0, or -4940/-4941 for a size that is
// not the form's (one 34-byte 'ifil', whole 32-byte 'iidx' and 6-byte 'iseg'
// records). A size between two whole records is too long by its remainder.
int16_t FlipIFILResource(std::span<uint8_t> data);
int16_t FlipIIDXResource(std::span<uint8_t> data);
int16_t FlipISEGResource(std::span<uint8_t> data);

// 'CIDs': kind, data-file number, batch size (8 bytes).
struct TCIDResource {
    uint32_t kind = 0;
    int16_t fileNo = 0;
    int16_t batch = 0;
};
// False unless `data` is exactly one record.
bool ReadCIDResource(std::span<const uint8_t> data, TCIDResource& out);
// 'DFID': the first counter value; false unless exactly 4 bytes.
bool ReadDFIDResource(std::span<const uint8_t> data, int32_t& out);

// 'ALTK' 0 of the application's resource file widened to 16-bit weights;
// fails with -192 when it is missing and with -4940/-4941 when it is not 256
// bytes.
void LoadAltSequence(TAlternateSequence table);

// The resource file the schema is read from: the application's, or the
// current one while the toolbox has not started (tools and tests that open
// a schema file of their own).
int16_t SchemaResourceFile();

// Builds each member's definition from the schema resources and hands it
// to proc with the resource name; `hostPath` is the host file's store name.
// Offsets and record lengths get the 2 store bytes, segment mode 2 becomes
// the alternate-sequence mode, counts and key lengths are those found.
using SchemaProc = void (*)(const char* memberName, TFileDefinition& definition, void* context);
void LoadSchemaFrom(const char* hostPath, SchemaProc proc, void* context);
