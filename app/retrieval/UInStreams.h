// The input streams that pump a file into a chain of data streams (scripts,
// bank profiles, profile archives), the reading of scrambled files, the
// filter that cuts one bank's profile out of a profile archive, and the four
// data folders of the retrieval.
//
// Files are opened only through platform/files. A name handed to the own
// file stream must be a plain name whose file, aliases resolved, lies inside
// the folder it is looked up in; anything else is "file not found" (-43).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UDataStreams.h"

inline constexpr int32_t kInStreamBufferSize = 8192;

// The scrambler of shipped scripts and profiles: each stored byte c is
// c' XOR k with k = (multiplier·s + addend) mod 256, s the previous stored
// byte, starting at the seed. Format constants, the same in
// tools/scramble_text.py.
inline constexpr uint8_t kScrambleSeed = 0x5A;
inline constexpr uint8_t kScrambleMultiplier = 0x25;
inline constexpr uint8_t kScrambleAddend = 0x3B;

// The plain text of scrambled bytes, continuing from `state` (updated).
void DescrambleBytes(uint8_t* data, int32_t count, uint8_t& state);

class TInStream : public TDataStream {
    MA_DECLARE_CLASS(TInStream)
public:
    void Reset() override;
    // An input stream is not freed with the chain it feeds: its owner frees it.
    void Close() override;
    virtual void InitInStream();
    virtual bool IsInput();

    uint8_t fByte = 0;
    TMAObject* fReference = nullptr;
};

class TFileInStream : public TInStream {
    MA_DECLARE_CLASS(TFileInStream)
public:
    void Step() override;
    // Reads the next block into the ring buffer (nothing at the end).
    virtual void Fill();
    // Reads the open data fork `refNum` of `owner`'s file from its start.
    virtual void InitFileInStream(int16_t refNum, TMAObject* owner);

    static constexpr int16_t kNoFile = -32766;
    int16_t fFileRef = kNoFile;
    int32_t fFileSize = 0;
    int32_t fPosition = 1; // 1-based
    TMAObject* fOwnerObject = nullptr;

protected:
    // Reads n bytes at the position into the shared read block.
    void ReadBlock(int32_t n);
};

class TOwnFileInStream : public TFileInStream {
    MA_DECLARE_CLASS(TOwnFileInStream)
public:
    void Fill() override;
    void Step() override;
    void Free() override;
    // Opens `name` in the folder, descrambling unless it ends in "_P". An
    // empty name raises failure 0; a name that is not plain or whose file
    // lies outside the folder raises -43; other file errors raise their
    // code. On a failure the stream has freed itself.
    virtual void InitOwnFileInStream(std::string_view name, int16_t volume, int32_t folderID);

    bool fDescramble = true;
    uint8_t fScramblerState = kScrambleSeed;

protected:
    void OpenOwnFile(std::string_view name, int16_t volume, int32_t folderID);
};

// A script file: what it reads goes on unchanged, and the end of the file
// adds one end mark (0x04), so that an empty file still delivers it.
class TScriptInStream : public TOwnFileInStream {
    MA_DECLARE_CLASS(TScriptInStream)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    void Fill() override;
    virtual void InitScriptInStream(std::string_view name, int16_t volume, int32_t folderID);

    bool fEndMarkAdded = false;
};

// Cuts the section "{" name <separator> <file part> "}" … of a profile
// archive into the file "<file part>_<name>_P" of the output folder. An "x"
// in the archive's section name stands for any character of the name.
class TFilterProfileStream : public TDataStream {
    MA_DECLARE_CLASS(TFilterProfileStream)
public:
    // Takes every byte offered.
    void Write(const uint8_t* data, int32_t& count) override;
    // Frees the output stage too, which puts the file on disk.
    void Free() override;
    virtual void InitFilterProfileStream(std::string_view profileName, int16_t volume, int32_t folderID);

    enum State : int16_t { kSearching = 0, kPartialMatch = 1, kSeparator = 2, kCollecting = 3, kCopying = 4, kDone = 5 };

    std::string fProfileName; // at most 15 characters
    std::string fPattern;     // "{" + name, later the collected file part
    int16_t fState = kSearching;
    int16_t fMatchLength = 1;
    int32_t fVolume = 0;
    int32_t fFolderID = 0;
    bool fWritten = false;

    static constexpr size_t kLongestFilePart = 20;

private:
    bool MatchesPattern(size_t index, uint8_t byte) const;
    void StopInput();
    void CreateProfileFile();
    std::string fMatched; // archive bytes of the match so far
};

// Whether the text can stand as a file-name part of a profile file.
bool IsPlainProfileFilePart(std::string_view part);

// ---- the data folders

struct DataFolderRef {
    int16_t volume = 0;
    int32_t folderID = 0; // 0 while not found
};

extern DataFolderRef gProfileFolder;    // "Profile"
extern DataFolderRef gProtocolFolder;   // "Protokolle"
extern DataFolderRef gScriptFolder;     // "Skripte"
extern DataFolderRef gProfileArchiveFolder; // "Profilarchive"

inline constexpr int16_t kAlertInstalledFolderMissing = 3202;
inline constexpr int16_t kAlertSupportFolderFailed = 3203;
inline constexpr int16_t kAlertFolderNotWritable = 3204;
inline constexpr int16_t kAlertFolderWasAlias = 3206;

// Where the folders are looked for: the program's support folder (made when
// missing) and its installed data folder (never made).
struct DataFolderPlaces {
    std::string supportFolder;
    std::string installedFolder;
};
// The user's data folder of the program and the folder "SharedSupport"
// beside the program.
DataFolderPlaces StandardDataFolderPlaces();

// Shows a folder alert: alert id, folder name, error number.
using FolderAlertReporter = std::function<void(int16_t alert, const std::string& folder, int32_t error)>;
void ShowFolderAlert(int16_t alert, const std::string& folder, int32_t error);

// Finds (and makes) the four folders; problems are shown as alerts and the
// start goes on, a folder not found stays 0.
void SetUpDataFolders(const DataFolderPlaces& places, const FolderAlertReporter& report = ShowFolderAlert);
