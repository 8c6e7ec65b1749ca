// The one way the program writes a file that holds the user's or the
// installation's data. A file is never rewritten in place: the new contents
// go to the scratch file "<path>.new" beside it, which is flushed to disk and
// then put in place with one system call, after which the folder is flushed
// too. A crash, a full disk or a failed step therefore leaves either the old
// file or the new one, never a mix.
//
// The scratch file is opened without following a symbolic link, given mode
// 0600 and locked (flock) for the writer that fills it, so that two writers
// of one path take turns and never write into each other's scratch file. A
// scratch file that a crashed writer left behind is reused, so crashes leave
// at most one stray file per path.
//
// Every function answers 0 or an errno value; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace files {

// Makes `path` hold exactly `size` bytes of `data`: fills the scratch file,
// flushes it, renames it over `path` and flushes the folder. On any failure
// the scratch file is removed and `path` is untouched. A failure to flush the
// folder is not reported: the file itself is whole either way.
int ReplaceFile(const std::string& path, const unsigned char* data, size_t size);

// Creates `path` holding `size` bytes of `data` unless a file is there
// already: fills and flushes the scratch file the same way, then links it
// into place, which fails with EEXIST (and leaves the existing file as it
// is) when another writer was first. The scratch file is removed in every
// case.
int CreateFileOnce(const std::string& path, const unsigned char* data, size_t size);

// Moves a file that cannot be used out of the way, keeping it for whoever
// wants to look at it: renames `path` to `path + suffix`, or to
// `path + suffix + ".N"` when that name is taken, never replacing a file.
// On success `aside` holds the new name; nothing is written either way.
int SetFileAside(const std::string& path, const std::string& suffix, std::string& aside);

// Writes a new file at `path` (EEXIST when one is there), mode 0600, and
// flushes it to disk; on any failure the partly written file is removed.
// Together with RenameOver this is the two-step form of ReplaceFile for
// callers that name the scratch file themselves.
int WriteNewFile(const std::string& path, const unsigned char* data, size_t size);
// Puts `from` in place of `to` with one rename, so that `to` holds its old
// contents until that moment, then flushes the folder.
int RenameOver(const std::string& from, const std::string& to);

// The free space of the volume that holds `path`, in blocks of the
// volume's fragment size, as unprivileged users may take it, and whether
// that volume is mounted read-only (the volume's lock: each mounted file
// system is a volume of its own, so a read-only root says nothing about a
// folder on another mount).
struct VolumeSpace {
    uint64_t blockSize = 0;
    uint64_t freeBlocks = 0;
    bool readOnly = false;
};
int GetVolumeSpace(const std::string& path, VolumeSpace& space);
// Test seam: answers in place of the file system while set; an empty
// function switches it off.
using VolumeSpaceHook = std::function<int(const std::string& path, VolumeSpace& space)>;
void SetVolumeSpaceHook(VolumeSpaceHook hook);

// Creates every missing folder of `folder` with mode 0700.
int MakeFolders(const std::string& folder);

// The program's folders: "$XDG_CONFIG_HOME/zentavo" (settings) and
// "$XDG_DATA_HOME/zentavo" (the user's data), or "~/.config/zentavo" and
// "~/.local/share/zentavo" when the variable is unset or empty; "." stands
// for a home that is unset.
std::string ConfigurationFolder();
std::string DataFolder();

// The steps of writing that reach the disk, in the order they happen.
// kRename is the step that puts the scratch file in place (the rename of
// ReplaceFile, the link of CreateFileOnce).
enum class WriteStep { kWrite, kSync, kRename, kSyncFolder };

// Test hook, in every build: called before each step with the step and the
// path being written. Answering an errno value makes the step fail with it
// as though the system had; 0 lets the step run. The contents go out in
// pieces of kWritePiece bytes, each one kWrite step. Set it only while no
// other thread writes; an empty function (the default) switches it off.
//
// Answering kPowerLoss stops the machine before the step: what the disk had
// not yet been told to keep is dropped, as a file system that orders its
// metadata may lose it, and the process ends with SIGKILL, so that nothing
// after the stop reaches the disk. Dropped are the bytes written to the file
// being written since its last flush, and the renames and links made in a
// folder since that folder's last flush, undone newest first (a replaced
// file comes back); files created meanwhile stay, as empty or flushed as
// they were, which is how a crash leaves a scratch file. To undo a rename,
// the write path keeps the file it replaces in memory while a hook is set.
inline constexpr size_t kWritePiece = 16384;
inline constexpr int kPowerLoss = -1;
using WriteStepHook = std::function<int(WriteStep step, const std::string& path)>;
void SetWriteStepHook(WriteStepHook hook);

} // namespace files
