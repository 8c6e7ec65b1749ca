// A file of the kernel over a POSIX path and descriptor, and the
// random-access stream over such a file.
//
// Operations that can fail without handing back a value answer a kernel code
// (0 = success; a failing system call gives MapErrnoToError of its errno);
// those that hand back a value throw a CException_AC with that code. A file
// object and its streams belong to one thread at a time.
//
// Files are created with mode 0600: they hold bank and key data.
#pragma once

#include <cstdint>
#include <string>

#include "CStr255_AC.h"
#include "CStream_AC.h"

// Owns one raw descriptor opened outside CFile_AC (devices, folders, scratch
// files written before a rename) and closes it on every path.
class CFileDescriptorGuard {
public:
    explicit CFileDescriptorGuard(int fd) : fFd(fd) {}
    ~CFileDescriptorGuard();
    CFileDescriptorGuard(const CFileDescriptorGuard&) = delete;
    CFileDescriptorGuard& operator=(const CFileDescriptorGuard&) = delete;
    CFileDescriptorGuard(CFileDescriptorGuard&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }
    int Get() const { return fFd; }

private:
    int fFd;
};

class CFile_AC {
public:
    static constexpr int32_t kClosed = -32766;
    static constexpr int kCreateMode = 0600;

    explicit CFile_AC(bool keepOpen = false);
    CFile_AC(const char* path, bool keepOpen = false);
    CFile_AC(const std::string& path, bool keepOpen = false);
    // Copies path, flags and keep open. The copy starts closed, so that one
    // descriptor never has two owners.
    CFile_AC(const CFile_AC& other);
    // Closes an open descriptor; a failure to close is ignored.
    virtual ~CFile_AC();

    // Copies only the path.
    virtual CFile_AC& operator=(const CFile_AC& other);
    // Sets the path; an open descriptor is not touched.
    virtual void SetPath(const char* path);
    virtual void SetPath(const std::string& path);
    // Closed afterwards even when closing failed.
    virtual int32_t Close();
    virtual int32_t CloseIfNotKeptOpen();
    virtual int32_t DoClose();
    // Creates or truncates the file and closes it again at once.
    virtual int32_t Create();
    virtual int32_t DoCreate();
    virtual int32_t Delete();
    virtual int32_t Open();
    virtual int32_t OpenIfKeptOpen();
    // Nothing when already open; after a failure the file stays closed.
    virtual int32_t DoOpen(int32_t flags);
    // Size of the file at the path (not of the descriptor). A file beyond
    // 2 GiB cannot be told in 32 bits and answers the code of EFBIG.
    virtual int32_t GetSize(int32_t& size) const;
    // Seconds since 1970; throws.
    virtual int64_t GetModificationTime() const;
    // The last path component (at most 255 characters); throws.
    virtual CStr255_AC GetName() const;
    // The directory part of the path; throws.
    virtual std::string GetParentPath() const;
    virtual std::string GetPath() const;
    virtual bool MakeUniquePath();
    virtual CStr255_AC GetVolumeName() const;
    virtual int32_t GetVolumeID(int32_t& first, int32_t& second) const;
    virtual bool IsOnEjectableVolume() const;
    virtual bool IsOpen() const;
    // Null throws 100; otherwise true for the same object or byte-equal paths.
    virtual bool IsSameFile(const CFile_AC* other) const;
    virtual int32_t IsReadOnlyVolume(bool& readOnly) const;
    // One read of at most count bytes; count becomes the number read. End of
    // file answers 301 and leaves count untouched.
    virtual int32_t ReadData(void* buffer, int32_t& count);
    // Truncates or extends the file; a position beyond the new end moves to it.
    virtual int32_t SetEOF(int64_t length);
    // ReplaceName on the own path; throws.
    virtual void SetName(const CStr255_AC& name);
    virtual void SetOpenFlags(int32_t flags);
    // One write of count bytes; count becomes the number written.
    virtual int32_t WriteData(const void* buffer, int32_t& count);

    // Position of the descriptor; throw the mapped code on failure.
    int64_t Tell() const;
    void Seek(int64_t offset, int origin);
    int GetDescriptor() const { return fDescriptor; }

    static std::string GetBaseName(const std::string& path);
    static std::string GetDirName(const std::string& path);
    // path becomes its directory part, "/", and name. An empty name throws 701.
    static void ReplaceName(std::string& path, const CStr255_AC& name);
    // Appends "/" unless path is empty or already ends with one, then component.
    static void AppendPathComponent(std::string& path, const std::string& component);
    static void AppendPathComponent(std::string& path, const CStr255_AC& component);
    // Turns path into a name that is not taken yet by appending "-1", "-2" ...
    // to the name before its first point ("/x/a.tar.gz" -> "/x/a-1.tar.gz"),
    // shortening names that are too long. False when no name can be found:
    // the folder is missing or not writable, or the file system keeps failing.
    static bool MakeUniquePathName(std::string& path);
    // The label of the volume holding path, or the last component of its
    // mount point; throws the mapped code when the path cannot be examined.
    static CStr255_AC GetVolumeNameForPath(const std::string& path);
    // Whether the block device under path is removable; false on any failure.
    static bool IsPathOnEjectableVolume(const std::string& path);

private:
    std::string fPath;
    int32_t fDescriptor = kClosed;
    int32_t fOpenFlags = 0;
    bool fKeepOpen;
};

// Random-access stream implementation over a CFile_AC that it does not own.
// Every operation throws 100 when it holds no file.
class CFileStreamRep_AC : public CRandomAccessStreamRep_AC {
public:
    explicit CFileStreamRep_AC(CFile_AC* file) : fFile(file) {}

    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    void SetSize(int32_t size) override;
    // Reads until length bytes are there; the end of the file before that
    // throws 301 with the bytes read so far in buffer.
    void ReadBytes(void* buffer, int32_t length) override;
    // Writes all length bytes or throws.
    void WriteBytes(const void* buffer, int32_t length) override;

private:
    CFile_AC& File() const;

    CFile_AC* fFile;
};

// A stream over an open CFile_AC; it neither opens nor closes the file, which
// must outlive it.
class CFileStream_AC : public CRandomAccessStream_AC {
public:
    explicit CFileStream_AC(CFile_AC* file);
    explicit CFileStream_AC(CFile_AC& file) : CFileStream_AC(&file) {}
    ~CFileStream_AC() override;
};
