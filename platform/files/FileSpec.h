// The FSSpec file record: volume, parent folder and name, 70 bytes as
// the lists of the application layer store them. The name is a
// length-prefixed text of at most 63 bytes; on Linux the volume is 0 and the
// parent folder is the index of the folder in the process's folder table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace files {

#pragma pack(push, 2)
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    unsigned char name[64];
};
#pragma pack(pop)
static_assert(sizeof(FSSpec) == 70);
static_assert(offsetof(FSSpec, parID) == 2 && offsetof(FSSpec, name) == 6);

} // namespace files
