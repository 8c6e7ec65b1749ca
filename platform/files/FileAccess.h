// Who may reach a file that holds secrets. A key file copied or restored
// under a wide umask is readable by every user of the machine; the readers
// of such files look at the owner and mode before they use the contents and
// take the group's and others' bits away where the file is the user's own.
//
// Every function answers 0 or an errno value; nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace files {

struct FileAccess {
    uint32_t owner = 0;       // user id of the file's owner
    uint32_t mode = 0;        // permission bits (07777)
    bool ownedByUser = false; // the owner is this process's effective user
};

// Permission bits that let anyone but the owner at the file.
inline constexpr uint32_t kGroupAndOtherBits = 077;

// The owner and mode of the file `path` names (symbolic links followed).
int GetFileAccess(const std::string& path, FileAccess& access);

// Sets the mode of the file `path` names to 0600 when its group or other
// bits are set, on the opened file itself, so that the file checked is the
// file changed. `found` receives the owner and mode as they were. A file of
// another user is left as it is: EPERM. A mode without group or other bits
// is left as it is (0400 stays 0400).
int NarrowFileToOwner(const std::string& path, FileAccess& found);

} // namespace files
