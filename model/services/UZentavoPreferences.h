// The program's preferences object: the typed key-value store of its own
// preference domain that every part of the application reads and writes,
// holding as fields the settings the application shell owns. Each setter
// writes its key at once and synchronises the domain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UPreferences.h"
#include "files/FileSpec.h"

inline constexpr const char* kPrefMergeTipDist = "ZVMergeTipDist";
inline constexpr const char* kPrefErrTipAShown = "ZVErrTipAShown";
inline constexpr const char* kPrefRememberLastDatabase = "ZVRememberLastDatabase";
inline constexpr const char* kPrefLastCardReaderName = "ZVLastCardReaderName";
inline constexpr const char* kPrefHHDOptVertical = "ZVHHDOptVertical";
inline constexpr const char* kPrefHHDOptScaling = "ZVHHDOptScaling";
inline constexpr const char* kPrefHHDOptSpeed = "ZVHHDOptSpeed";
// The last database: a block of type 'alis', number 129, holding the
// file's path.
inline constexpr int16_t kLastDatabaseAliasID = 129;
// Shown when the stored preferences cannot be read.
inline constexpr int16_t kPreferencesLoadAlert = 3201;

class TZentavoPreferences : public TPreferences {
    MA_DECLARE_CLASS(TZentavoPreferences)
public:
    void Free() override;

    // The program's own domain, the defaults in the fields.
    virtual void InitZentavoPreferences();
    // Whether the domain has been used before: it holds the card-reader key.
    virtual bool HasStoredPreferences();
    // Stores the file's path as the remembered database; every failure is
    // swallowed.
    virtual void SetLastDatabase(const files::FSSpec& file);
    virtual void SetLastDatabaseFromFile(int16_t refNum);
    virtual void SetMergeTipDist(int32_t value);
    virtual void SetErrTipAShown(bool value);
    virtual void SetRememberLastDatabase(bool value);
    virtual void SetLastCardReaderName(std::string_view value);
    virtual void SetHHDOptVertical(bool value);
    virtual void SetHHDOptScaling(int32_t value);
    virtual void SetHHDOptSpeed(int16_t value);

    // Reads every key with its default; a failure keeps the defaults and
    // shows alert 3201.
    virtual void Load();
    virtual void ReadAll();

    int32_t fMergeTipDist = 0;
    bool fErrTipAShown = false;
    bool fRememberLastDatabase = true;
    mm::Handle fLastDatabase = nullptr; // owned; nil when none is stored
    std::string fLastCardReaderName;
    bool fHHDOptVertical = false;
    int32_t fHHDOptScaling = 44;
    int16_t fHHDOptSpeed = 100;
    // Whether the domain had been used before this start: the first start
    // marks it used at once, so the answer is kept from before that.
    bool fUsedBeforeStart = true;

private:
    void WriteNow();
    // The field, its key and the domain on disk, in that order.
    template <class Value>
    void Store(Value& field, Value value, void (TPreferences::*set)(Value, std::string_view), const char* key)
    {
        field = value;
        (this->*set)(value, key);
        WriteNow();
    }
};

// The global preferences object; nil until InitUZentavoPreferences.
extern TZentavoPreferences* gZentavoPreferences;
// Makes the global object and reads the domain; a first start marks the
// domain as used by writing an empty card-reader name.
void InitUZentavoPreferences();
