// FSSpec file records (FileSpec.h) over the Linux file system: the parent
// folder is an index into a process-wide table of folders, the name is the
// name as on disk (at most 63 bytes). Finder type, creator and flags live in
// extended attributes ("user.zentavo.type", "user.zentavo.creator",
// "user.zentavo.flags", four, four and two bytes big-endian); on a file
// system without them they read as 0 and writes are skipped. A file's
// resource fork is a resource file of ours in "user.zentavo.rsrc".
//
// Results are the toolbox's file errors: 0, -33 (folder full: too many
// open files), -35 (no such volume), -37 (bad name), -43 (file not found),
// -48 (name exists), -49 (open for writing), -51 (bad reference), -54
// (permission), -36 (other I/O errors), -193 (no resource fork).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileSpec.h"

namespace files {

using OSErr = int16_t;

inline constexpr OSErr kIOErr = -36;
inline constexpr OSErr kBadNameErr = -37;
inline constexpr OSErr kEOFErr = -39;
inline constexpr OSErr kFileNotFoundErr = -43;
inline constexpr OSErr kDuplicateNameErr = -48;
inline constexpr OSErr kBadRefNumErr = -51;
inline constexpr OSErr kPermissionErr = -54;
inline constexpr OSErr kNoResourceForkErr = -193;
inline constexpr size_t kMaxSpecName = 63;

// The file error of an errno value (-36 for those without one of their own).
OSErr OSErrFromErrno(int error);

// The folder's index in the table (registered on first use); the path is
// taken as it is given, made absolute.
int32_t FolderID(const std::string& folder);
// The folder of an index; empty for an index the table does not hold.
std::string FolderPath(int32_t folderID);

// The FSSpec record of the file at `path`, which need not exist: -43 when it
// does not (the record is filled all the same), -37 when its name is
// longer than 63 bytes or empty, -120 (no such folder) when the folder is
// missing.
OSErr MakeFSSpec(const std::string& path, FSSpec& spec);
// The FSSpec record for a name the program makes: cut to 63 bytes without
// splitting a UTF-8 character.
OSErr MakeFSSpecForNewName(const std::string& folder, std::string_view name, FSSpec& spec);
std::string FSSpecPath(const FSSpec& spec);
std::string FSSpecName(const FSSpec& spec);

// Creates an empty file (mode 0600) with type and creator; -48 when it exists.
OSErr FSpCreate(const FSSpec& spec, uint32_t creator, uint32_t type);
OSErr FSpDelete(const FSSpec& spec);
// Renames in its folder; -48 when the new name is taken.
OSErr FSpRename(const FSSpec& spec, std::string_view newName);

struct FInfo {
    uint32_t type = 0;
    uint32_t creator = 0;
    uint16_t flags = 0;
};
OSErr FSpGetFInfo(const FSSpec& spec, FInfo& info);
OSErr FSpSetFInfo(const FSSpec& spec, const FInfo& info);
// Seconds since 1 January 1904, local time, as the toolbox counts.
OSErr FSpGetModDate(const FSSpec& spec, uint32_t& seconds);

// Sets the modification date (seconds since 1904, local time).
OSErr FSpSetModDate(const FSSpec& spec, uint32_t seconds);

// The catalog information a file has here: Finder information, the
// modification date and the sizes of its two forks (bytes).
struct CatInfo {
    FInfo finderInfo;
    uint32_t modDate = 0;
    int32_t dataLength = 0;
    int32_t resourceLength = 0;
};
OSErr FSpGetCatInfo(const FSSpec& spec, CatInfo& info);

// Data forks, opened for reading, under 16-bit references.
OSErr FSpOpenDF(const FSSpec& spec, int8_t permission, int16_t& refNum);
OSErr FSRead(int16_t refNum, int32_t& count, void* buffer);
// The record of the file an open data fork reads; -51 for a reference that
// is not open.
OSErr GetForkSpec(int16_t refNum, FSSpec& spec);
OSErr GetEOF(int16_t refNum, int32_t& size);
// Moves the read position to `offset` bytes from the start.
OSErr SetFPos(int16_t refNum, int32_t offset);
OSErr FSClose(int16_t refNum);

// Opens the file's resource fork as a resource file on top of the chain:
// its reference, or -1 with `error` -193 when the file has none (or -43
// when the file is missing).
int16_t FSpOpenResFile(const FSSpec& spec, int8_t permission, OSErr& error);
// The file's resource fork as a resource file image: -193 when it has none,
// -43 when the file is missing.
OSErr FSpReadResourceFork(const FSSpec& spec, std::string& image);
// Stores a resource file image as the file's resource fork.
OSErr FSpWriteResourceFork(const FSSpec& spec, const std::string& image);

// The four-character type the system gives files with the extension of
// `name` (MIME database), 0 when none; and whether it knows the extension.
uint32_t TypeOfExtension(std::string_view name);
// The program's own documents by their extension ("zdb", without case),
// for files whose type attribute was dropped by a copy or a backup; asked
// before the system's file types.
void RegisterDocumentExtension(std::string_view extension, uint32_t type);
bool IsKnownExtension(std::string_view extension);
// The name patterns ("*.txt", ...) of the files the system gives the type;
// empty when it knows none.
std::vector<std::string> PatternsOfType(uint32_t type);

} // namespace files
