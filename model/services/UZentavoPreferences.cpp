/*
 * Keeps the application's settings as fields, read from memory, and as keys of the preference
 * domain, written by the setters. InitUZentavoPreferences makes the object, notes whether the
 * domain was used before, loads the stored values and only then publishes the global pointers. The
 * last database is a memory block owned by the object, replaced on a change and disposed of in
 * Free.
 */
#include "UZentavoPreferences.h"

#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "files/FileSpecs.h"
#include "resources/MemoryManager.h"

TZentavoPreferences* gZentavoPreferences = nullptr;

namespace {

const res::ResType kAliasType = res::MakeResType("alis");

} // namespace

MA_DEFINE_CLASS(TZentavoPreferences, TPreferences)

void TZentavoPreferences::InitZentavoPreferences()
{
    // The same defaults stand in the Get calls of ReadAll, so a changed default has to be changed
    // in both places.
    fMergeTipDist = 0;
    fErrTipAShown = false;
    fRememberLastDatabase = true;
    fLastDatabase = nullptr;
    fLastCardReaderName.clear();
    fHHDOptVertical = false;
    fHHDOptScaling = 44;
    fHHDOptSpeed = 100;
    InitPreferences(true, false, "", 0, 0, false);
}

void TZentavoPreferences::Free()
{
    if (fLastDatabase != nullptr)
        mm::DisposeHandle(fLastDatabase);
    // Cleared so that the base class's Free cannot meet a disposed handle through this field.
    fLastDatabase = nullptr;
    TPreferences::Free();
}

bool TZentavoPreferences::HasStoredPreferences()
{
    return HasKey(kPrefLastCardReaderName);
}

void TZentavoPreferences::WriteNow()
{
    (void)WritePreferences();
}

void TZentavoPreferences::SetLastDatabase(const files::FSSpec& file)
{
    try {
        const std::string path = files::FSSpecPath(file);
        // A file without a path leaves the previously remembered database in place.
        if (path.empty())
            return;
        mm::Handle alias = mm::NewHandleFromBytes(path.data(), static_cast<int32_t>(path.size()));
        FailNilHandle(alias);
        // The old handle goes only after the new block has been stored, so a failure here leaves
        // the field on a block that is still alive.
        SetHandle(alias, kAliasType, kLastDatabaseAliasID);
        if (fLastDatabase != nullptr)
            mm::DisposeHandle(fLastDatabase);
        fLastDatabase = alias;
        WriteNow();
    } catch (...) {
        // Remembering the database is a convenience; opening it goes on.
    }
}

void TZentavoPreferences::SetLastDatabaseFromFile(int16_t refNum)
{
    files::FSSpec spec{};
    // A reference number that gives no file specification changes nothing.
    if (files::GetForkSpec(refNum, spec) == 0)
        SetLastDatabase(spec);
}

void TZentavoPreferences::SetMergeTipDist(int32_t value)
{
    Store(fMergeTipDist, value, &TPreferences::SetLong, kPrefMergeTipDist);
}

void TZentavoPreferences::SetErrTipAShown(bool value)
{
    Store(fErrTipAShown, value, &TPreferences::SetBoolean, kPrefErrTipAShown);
}

void TZentavoPreferences::SetRememberLastDatabase(bool value)
{
    Store(fRememberLastDatabase, value, &TPreferences::SetBoolean, kPrefRememberLastDatabase);
}

void TZentavoPreferences::SetLastCardReaderName(std::string_view value)
{
    // The cut at 255 bytes is made in the field first, so that field and stored key hold the same
    // text.
    fLastCardReaderName = std::string(value.substr(0, 255));
    SetString(fLastCardReaderName, kPrefLastCardReaderName);
    WriteNow();
}

void TZentavoPreferences::SetHHDOptVertical(bool value)
{
    Store(fHHDOptVertical, value, &TPreferences::SetBoolean, kPrefHHDOptVertical);
}

void TZentavoPreferences::SetHHDOptScaling(int32_t value)
{
    Store(fHHDOptScaling, value, &TPreferences::SetLong, kPrefHHDOptScaling);
}

void TZentavoPreferences::SetHHDOptSpeed(int16_t value)
{
    Store(fHHDOptSpeed, value, &TPreferences::SetShort, kPrefHHDOptSpeed);
}

void TZentavoPreferences::ReadAll()
{
    // The two tip settings are read in a block of their own, so a failure among them does not stop
    // the settings below from being read.
    try {
        fMergeTipDist = GetLong(kPrefMergeTipDist, 0);
        fErrTipAShown = GetBoolean(kPrefErrTipAShown, false);
    } catch (...) {
        fMergeTipDist = 0;
        fErrTipAShown = false;
    }
    try {
        fRememberLastDatabase = GetBoolean(kPrefRememberLastDatabase, true);
        if (fLastDatabase != nullptr)
            mm::DisposeHandle(fLastDatabase);
        fLastDatabase = GetHandle(kAliasType, kLastDatabaseAliasID);
        fLastCardReaderName = GetString(kPrefLastCardReaderName, "");
        fHHDOptVertical = GetBoolean(kPrefHHDOptVertical, false);
        fHHDOptScaling = GetLong(kPrefHHDOptScaling, 44);
        fHHDOptSpeed = GetShort(kPrefHHDOptSpeed, 100);
    } catch (...) {
        fRememberLastDatabase = true;
        fLastCardReaderName.clear();
    }
}

void TZentavoPreferences::Load()
{
    try {
        ReadAll();
    } catch (...) {
        StdAlert(kPreferencesLoadAlert, nullptr);
    }
}

void InitUZentavoPreferences()
{
    gZentavoPreferences = nullptr;
    auto* preferences = new TZentavoPreferences();
    preferences->InitZentavoPreferences();
    // Asked before the card-reader name is written below, because that write creates the very key
    // the question looks for.
    const bool used = preferences->HasStoredPreferences();
    preferences->fUsedBeforeStart = used;
    preferences->Load();
    if (!used)
        preferences->SetLastCardReaderName("");
    gZentavoPreferences = preferences;
    gPreferences = preferences;
}
