// Finding, creating, naming, opening, moving and showing files and folders,
// and the conversions between file records, URLs and POSIX paths. Files are
// the classic records (volume, parent folder id, name); volume 0 is the one
// file system, folder ids are the process's folder table. Names are Mac
// Roman texts here and UTF-8 on disk. Routines answer the toolbox's file
// errors (0 success, -37 bad name, -43 not found, -46 locked, -50
// parameter, -51 an alias of the wrong kind, -108 no memory or no object)
// and raise nothing unless they say so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/FileSpec.h"

// Finds the folder `name` in the parent folder, creating it when missing and
// `create` is set. An alias is resolved; what is no folder after that
// gives -51. With `checkWritable` a folder the user may not change gives
// -46 and `notWritable`.
int16_t FindOrCreateFolder(std::string_view name, int16_t volume, int32_t parentID, bool create,
                           bool checkWritable, bool& created, bool& notWritable, bool& aliasResolved,
                           int32_t& folderID, int16_t& foundVolume);
// The item `name` in the folder of a file URL: for a folder its own id, for
// a file its parent's. -43 missing, -51 an alias where none is allowed or a
// file where a folder is wanted, -108 when the URL is no local file URL.
int16_t LocateFolderItem(std::string_view folderURL, std::string_view name, bool wantFolder, bool aliasAllowed,
                         int32_t& id, int16_t& volume);
// False for a folder that is not known, lies on a read-only volume or may
// not be changed by the user.
bool IsFolderWritable(int16_t volume, int32_t folderID);
// Whether the volume that holds the folder is locked (mounted read-only).
// Every mount is a volume of its own, so the volume is named by a folder on
// it. Raises -35 (no such volume) for a volume other than 0, -120 for a
// folder that is not known and the file error when the volume cannot be
// asked.
bool IsVolumeLocked(int16_t volume, int32_t folderID);
int16_t PathToFSSpec(const std::string& path, files::FSSpec& spec);
// Raises the file error for a reference that is not open.
void GetFileInfoFromRefNum(int16_t refNum, std::string& name, int16_t& volume, int32_t& parentID);
// Calls `routine` (name, index from 1, file type, user data, creator) for
// each file of the folder in name order until it answers true (then true);
// false at the end of the files or when the folder cannot be read.
using FileInFolderRoutine =
    std::function<bool(const std::string& name, int16_t index, uint32_t type, void* userData, uint32_t creator)>;
bool ForEachFileInFolder(int16_t volume, int32_t folderID, const FileInFolderRoutine& routine, void* userData);

// Makes the record's name free in its folder: "name 1", "name 2" ... (before
// the extension), cut with an ellipsis so it stays below 32 characters; -37
// when nothing of the name would remain.
int16_t MakeUniqueFileName(files::FSSpec& spec);
// Makes one name that is free in both folders.
int16_t MakeUniqueNameForMove(files::FSSpec& source, files::FSSpec& destination);

int16_t OpenResourceFileByName(int16_t volume, int32_t folderID, std::string_view name, int8_t permission,
                               int16_t& refNum);
int16_t OpenResourceFileOfSpec(const files::FSSpec& spec, int8_t permission, int16_t& refNum);

// Moves the item into the Trash of its file system, which records where it
// came from; 0 without moving for an item in the Trash already. An item of
// the same name in the Trash makes the name unique there.
int16_t MoveToTrash(const files::FSSpec& spec);
// Opens the item the way the desktop opens it.
int16_t OpenInFinder(const files::FSSpec& spec);
// Only the desktop ("MACS") takes open events here; other signatures
// answer -600 (no such program).
int16_t SendOpenEventToApplication(uint32_t signature, const files::FSSpec& spec);
int16_t SendOpenDocumentsEvent(uint32_t signature, const std::string& alias);
// Shows the item in the desktop's file manager.
int16_t RevealInFinder(const files::FSSpec& spec);
int16_t SendRevealEvent(const std::string& alias);
// Copies a file or a whole folder into the destination folder.
int16_t CopyObjectByPath(const std::string& sourcePath, const std::string& destinationFolderPath);

// The UTF-8 path, also of an item not made yet; -108 when the buffer is too
// small or the name does not convert.
int16_t FSSpecToPath(const files::FSSpec& spec, char* buffer, std::size_t bufferSize);
int16_t FSSpecToCFURL(const files::FSSpec& spec, std::string& url);
bool MakeFileSystemPath(const char* folderPath, bool folderIsUTF8, const char* name, std::size_t bufferSize,
                        char* buffer, bool nameIsUTF8);
// Mac Roman of a UTF-8 text; empty when it does not convert or exceeds 255.
std::string UTF8ToStr255(const char* text);

struct ItemInfo {
    bool isFolder = false;
    bool isVisible = false;
    uint32_t creationDate = 0; // seconds since 1904, local time
    uint32_t modificationDate = 0;
    uint8_t flags[3] = {};      // files: locked, bit 2, bit 3; folders: bit 2, bit 5, bit 3
    bool canSeeFolders = false; // folders only
    bool canMakeChanges = false;
    int32_t folderID = 0; // folders only
    uint32_t type = 0;
    uint32_t creator = 0;
    uint8_t finderInfo[16] = {};
    uint8_t extendedFinderInfo[16] = {};
};
int16_t GetItemInfo(const files::FSSpec& spec, ItemInfo& info);

// The user's login name, or the full name of the account.
std::u16string CopyUserName(bool shortName);
