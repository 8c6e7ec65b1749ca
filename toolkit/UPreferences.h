// The typed store behind the application's preferences. The application's
// subclass writes and reads its values through the typed operations inside
// its own WriteFields, ReadFields and WriteDefaults. Two modes, chosen at
// initialisation:
// - key mode: each value lies under a text key in the program's keyed
//   preferences;
// - file mode: the values form one stream, strictly in call order, in a
//   data file of the configuration folder, and handles are resources of
//   that file. The file is open only inside ReadPreferences,
//   WritePreferences and CreateFile; what a write puts in the stream reaches
//   the disk at once when the file closes, through the safe write path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UObject.h"
#include "UToolboxUtilities.h"
#include "cf/Preferences.h"
#include "files/FileSpec.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceFileFormat.h"

// The message number of a file-system error while reading the file.
inline constexpr int32_t kPreferencesReadMessage = -261004;

class TPreferences : public TMAObject {
    MA_DECLARE_CLASS(TPreferences)

public:
    // Stores the arguments and locates the folders; a failure frees the
    // object and is raised again.
    virtual void InitPreferences(bool useKeyedPreferences, bool useDataFork, std::string_view fileName,
                                 uint32_t creator, uint32_t fileType, bool useResourceFork);
    virtual void LocateFolders();
    // File mode: opens the file's forks as the flags say (1 read, 2 or 3
    // write), creating the file first when it is missing.
    virtual void OpenFile(int8_t permission);
    virtual void CreateFile();
    virtual void ReadPreferences();
    // Key mode: synchronises the keyed preferences and answers whether that
    // worked. File mode: rewrites the file (true) or raises the failure.
    virtual bool WritePreferences();
    virtual void WriteDefaults();
    virtual void ReadFields();
    virtual void WriteFields();

    virtual void SetShort(int16_t value, std::string_view key);
    virtual int16_t GetShort(std::string_view key, int16_t defaultValue);
    virtual void SetLong(int32_t value, std::string_view key);
    virtual int32_t GetLong(std::string_view key, int32_t defaultValue);
    virtual void SetBoolean(bool value, std::string_view key);
    virtual bool GetBoolean(std::string_view key, bool defaultValue);
    virtual void SetChar(uint8_t value, std::string_view key);
    virtual uint8_t GetChar(std::string_view key, uint8_t defaultValue);
    // Mac Roman texts of at most 255 characters.
    virtual void SetString(std::string_view text, std::string_view key);
    virtual std::string GetString(std::string_view key, std::string_view defaultValue);

    // "STR# 128": the type's four characters, a blank, the decimal id.
    virtual std::string MakeHandleKey(res::ResType type, int16_t id);
    // Stores a copy of the handle's bytes under the type and id; a nil
    // handle removes what was stored.
    virtual void SetHandle(mm::Handle handle, res::ResType type, int16_t id);
    // A new handle with the stored bytes (the caller's), nil when none.
    virtual mm::Handle GetHandle(res::ResType type, int16_t id);
    virtual bool HasKey(std::string_view key);
    virtual void CloseFile();

    uint32_t fCreator = 0;
    uint32_t fFileType = 0;
    int16_t fVolume = -1;
    int32_t fPrefsFolderID = 0;
    int32_t fSystemFolderID = 0;
    std::string fFileName;
    bool fUseDataFork = false;
    bool fUseResourceFork = false;
    int16_t fResourceRef = kClosedFork;
    int16_t fDataRef = kClosedFork;
    bool fFileCreated = false;
    bool fUseKeyedPreferences = false;

protected:
    // The keyed store of key mode: the program's own domain unless a
    // subclass points it elsewhere.
    cf::Preferences* fKeyedStore = nullptr;

private:
    files::FSSpec FileSpec() const;
    void WriteStreamBytes(const void* bytes, std::size_t size);
    bool ReadStreamBytes(void* bytes, std::size_t size);
    void SetKeyedValue(std::string_view key, cf::PreferenceValue value);
    template <class Number>
    std::optional<Number> KeyedNumber(std::string_view key);

    // File mode while open: whether it was opened for writing, what the
    // writes put in the stream, the resources of the file and whether they
    // changed, and whether a failed write is to be dropped at closing.
    bool fWritable = false;
    std::vector<uint8_t> fWritten;
    std::vector<res::ResourceEntry> fResources;
    bool fResourcesChanged = false;
    bool fDropWrites = false;
};

// The application's one preferences object; nil until it makes it.
extern TPreferences* gPreferences;
void InitUPreferences();
