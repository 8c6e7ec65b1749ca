// Files and folders as the desktop knows them: aliases (symbolic links
// here), the Trash of the freedesktop.org specification, copies of whole
// folders, file URLs and the user's name.
//
// Every function answers 0 or an errno value unless it says otherwise;
// nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The item an alias leads to: `path` itself when it is no symbolic link,
// else the end of its chain of links, made absolute. ENOENT when the chain
// ends nowhere, ELOOP when it goes round.
int ResolveAlias(const std::string& path, std::string& resolved, bool& wasAlias);

// The "files" folder of the Trash that takes items of `path`'s file system:
// the home Trash ($XDG_DATA_HOME/Trash) when `path` lies on the home's file
// system, else "<top of that file system>/.Trash-<uid>". With `create` the
// Trash folders are made (mode 0700) when missing.
int TrashFilesFolder(const std::string& path, bool create, std::string& folder);

// Moves the item at `path` into its Trash under the name `nameInTrash` and
// records where it came from (the ".trashinfo" file beside, which the
// desktop's restore reads). EEXIST when the Trash already holds that name.
int MoveItemToTrash(const std::string& path, const std::string& nameInTrash);

// Copies the file, link or whole folder at `source` into the folder
// `destinationFolder` under its own name; EEXIST when that name is taken
// there. Files are written through the safe write path.
int CopyItem(const std::string& source, const std::string& destinationFolder);

// "file://" followed by the absolute path with every byte outside the
// unreserved characters and "/" written as %XX; and back: false for
// anything but a local file URL, a bad escape or an escaped NUL.
std::string FileURLOfPath(const std::string& path);
bool PathOfFileURL(std::string_view url, std::string& path);
// The percent-encoding alone, as a Trash record keeps paths.
std::string PercentEncodePath(std::string_view path);

// The current user: the login name, or with `fullName` the first field of
// the account's GECOS entry (the login name when that is empty). UTF-8.
std::string CurrentUserName(bool fullName);

} // namespace files
