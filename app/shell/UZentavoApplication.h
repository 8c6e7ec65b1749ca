// The application object: its folders, the database application it is,
// the start of every unit in one fixed order, its self-tests, the version
// and system texts other units ask for, the open-application event and the
// clean-up at quit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDatabaseApplication.h"

class TWindowMenu;

// The document kinds and the creator the application starts with.
inline constexpr uint32_t kDocumentKindZTDE = 0x5A544445; // 'ZTDE'
inline constexpr uint32_t kCreatorZTV9 = 0x5A545639;      // 'ZTV9'
inline constexpr const char* kProductFolderName = "Zentavo";
// The database the open-application event opens or makes while the start
// assistant is not there.
inline constexpr const char* kDefaultDatabaseName = "Zentavo.zdb";

// Alerts of the start.
inline constexpr int16_t kAmountFormatAlert = 2000;
inline constexpr int16_t kNumbersAlert = 2001;
inline constexpr int16_t kDateFormatAlert = 2002;
inline constexpr int16_t kOldSystemAlert = 2005;
inline constexpr int16_t kTimeZoneAlert = 2011;
inline constexpr int16_t kNoCheckDigitLibraryAlert = 2016;
inline constexpr int16_t kExtraTitlePrefix = 2025;
inline constexpr int16_t kHelpMenuTexts = 5000;
// The folder error of a folder that cannot be written.
inline constexpr int32_t kFolderNotWritable = -46;

// What the start-up shows and how the process is: the alert with its four
// texts, whether the time zone can be read. The program's answers are the
// real ones; tests put theirs in place.
struct ApplicationStartHooks {
    void (*showAlert)(int16_t alertId, const std::string& p0) = nullptr;
    bool (*timeZoneReadable)() = nullptr;
};
void SetApplicationStartHooks(const ApplicationStartHooks& hooks);

class TZentavoApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TZentavoApplication)
public:
    virtual void InitZentavoApplication(uint32_t documentKind);
    virtual bool CheckAmountFormatting();
    virtual bool CheckDateFormatting();
    virtual bool CheckTimeZone();
    virtual void PrepareStartup() {}
    virtual void CleanUpAtQuit();
    virtual std::string GetServiceText(bool withPrefix);
    virtual std::string GetExtraTitleText();
    // The file of that name in the program's resources folder ("Resources"
    // beside it); -43 when the folder or the file is missing.
    virtual int32_t LocateBundleResource(const std::string& name, std::string& path);
    // Makes the font file of the resources known to this process unless a
    // font of that name is known already; a failure is logged and answered.
    virtual int32_t ActivateFont(const std::string& fileName, const std::string& fontName);

    // The open-application event: until the start assistant is there, the
    // remembered database or the default one in the database folder (made
    // on the first run) is opened.
    void DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) override;
    virtual void OpenStartDatabase();

    void MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder) override;
    int32_t GetCurrentUserID() override;
    bool IsCurrentUserAdministrator() override;
    int16_t GetAppResFile() override;
    void Free() override;

    int16_t fHelpItemBase = -1;
    std::string fExtraTitleText;
    bool fStartAssistantShown = false;
    std::string fSupportFolder;
    std::string fDocumentsFolder;
    std::string fVersionedFolder;
    bool fHelpBookRegistered = false;
    bool fMemoLoginItem = false;
    bool fAmountFormattingOK = true;
    bool fDateFormattingOK = true;
    bool fCheckDigitLibrary = true;
    TWindowMenu* fWindowMenu = nullptr;
};

class TAbrufApplication : public TZentavoApplication {
    MA_DECLARE_CLASS(TAbrufApplication)
public:
    virtual void InitAbrufApplication(uint32_t documentKind);
    std::string GetServiceText(bool withPrefix) override;

    int32_t fProgramVersion = 0;
    TList* fResultDocuments = nullptr;
    void Free() override;
};

// The application object as the program's, or null.
TZentavoApplication* TheZentavoApplication();

// Folder set-up: the folder (following a link to it) made when missing and
// checked for writing; 0, -46 when not writable, else a file-system error.
int32_t PrepareApplicationFolder(const std::string& path, std::string& resolved);

// Versions: "9.1.2b3" as 0x09126003 and back.
int32_t VersionTextToNumber(std::string_view text);
std::string GetShortVersionString();
std::string GetBundleVersionString();
std::string GetFullVersionString();
int32_t GetProgramVersionNumber();
// The short version text of 'vers' 2050 of the application's resources.
std::string GetSupportedDataVersionText();

// The machine for the system-information text.
std::string GetHardwareModel();
std::string GetCPUFrequencyText();
std::string GetHardwareDescription();
