// The user's folders that the desktop names: the documents folder, and the
// set-up of a folder the program keeps its files in.
#pragma once

#include <string>

namespace files {

// The user's documents folder as the desktop's folder settings name it
// (XDG_DOCUMENTS_DIR), else "Documents" in the home folder.
std::string DocumentsFolder();

// Makes `folder` ready for the program's files: a link to a folder is
// followed and `resolved` is where it leads; a missing folder is made
// (mode 0700, with its missing parents). 0 when the folder is there and
// writable; EACCES when it cannot be written, ENOTDIR when the name is no
// folder, else the errno of the step that failed.
int PrepareFolder(const std::string& folder, std::string& resolved);

} // namespace files
