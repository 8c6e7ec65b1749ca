// Payment forms: the form kinds and the standard form files that come with
// the program, the stored definition of each kind's form (standard layout,
// printer offsets, font and page format), the loading of the definitions
// when a database opens, and the command that lets the user change them.
// The printing itself is in UFormPrintHandlers.
//
// A standard form file is a resource file in the forms folder named
// "<form name>.<kind code>"; it holds 'vers' 2900 (optional: the lowest
// program version that may use it), the layout 'view' 2911 and the picture
// 'PICT' 2900 the editor shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UCommand.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "resources/MemoryManager.h"

class TView;
class TNumberText;
class TPopup;
struct TextStyle;

inline constexpr uint32_t kVordruckType = 0x766F7264; // 'vord'
inline constexpr int16_t kVordruckFile = 120;
inline constexpr int32_t kVordruckRecordLength = 76;
inline constexpr int16_t kVordruckNameLength = 31;
inline constexpr int16_t kVordruckColumnCount = 6;
// Resources of the form printing.
inline constexpr int16_t kVordruckStrings = 2900;     // 'STR#': default offsets; 'STR ': default font
inline constexpr int16_t kFormsFolderName = 2901;     // 'STR '
inline constexpr int16_t kVordruckEditView = 2901;
inline constexpr int16_t kVordruckColumnTitles = 2906;
inline constexpr int16_t kFormFileMissingAlert = 2900;
inline constexpr int16_t kFormsFolderAlert = 2901;
inline constexpr int16_t kFormFileVersion = 2900;     // 'vers' of a form file
inline constexpr int16_t kFormFileLayout = 2911;      // 'view' of a form file
inline constexpr int16_t kFormFilePicture = 2900;     // 'PICT' of a form file
inline constexpr int16_t kEintragsartenMap = 2310;    // 'TMAP': kind -> tag
inline constexpr int16_t kEintragsTags = 2300;        // 'TAGs'
// The failure of a form that cannot be printed; its message shows alert
// 2900.
inline constexpr int32_t kFormFailure = -30000;
inline constexpr int32_t kFormFileMissingMessage = static_cast<int32_t>(0xFFFC0000u) | kFormFileMissingAlert;

// The kinds with a form, in the order of the table: kind, file code, the
// menu that lists its files, and whether it needs the newer program.
struct FormKindInfo {
    int16_t kind;
    const char* code;
    int16_t menu;
    bool needsNewerVersion;
};
const std::array<FormKindInfo, 9>& FormKinds();
// The kind's entry; nil for a kind without a form (10 and all others).
const FormKindInfo* FindFormKind(int16_t kind);
const FormKindInfo* FindFormKindByCode(std::string_view code);
// The kind's display name from 'TMAP' 2310 and 'TAGs' 2300; empty when the
// kind has none.
std::string FormKindDisplayName(int16_t kind);
// The 'vers' number from which the kinds marked in the table may be used
// (major 3, minor 5, release stage, no pre-release).
inline constexpr int32_t kNewerFormsVersion = 0x03508000;

// Where the standard forms are and what they offer; set at start.
struct FormsFolderState {
    std::string path; // empty when not found
    // Per kind 2..11 (index kind) the usable form names, in folder order.
    std::array<std::vector<std::string>, 12> menus;
    bool standardFormsAvailable = false;
};
FormsFolderState& FormsFolder();

// The program's own version number as the gates compare it; a test may
// put in another one (0 restores the program's).
int32_t FormProgramVersion();
void SetFormProgramVersionForTesting(int32_t version);
// The version the kinds marked in the table are gated on: the program's
// own, at least that of the later kinds, as it prints them all; a test's
// version as it stands.
int32_t FormKindsVersion();

void InitUFormPrinting();
// The database document writes and reads the forms (kind 'vord'); an
// imported form takes its kind, which is its id, from its first field.
void InstallVordruckDocumentKind();
// The folder 'STR ' 2901 in the program's shared-support folder; alert
// 2901 (folder name, error) when it is missing. `base` empty: the folder
// "SharedSupport" beside the program.
void LocateFormsFolder(const std::string& base = {});
void ScanFormFiles();
void AddFormFileToMenu(const std::string& fileName);
bool IsFormFileUsable(const std::string& fileName, bool needsNewerVersion);
std::string MakeFormFileName(std::string_view name, int16_t kind);
// Horizontal and vertical default offsets: items 1 and 2 of 'STR#' 2900.
void GetDefaultFormOffsets(int16_t& horizontal, int16_t& vertical);
// The OCR font "ZentavoOCR" is known to the process.
bool IsOCRFontAvailable();
inline constexpr const char* kOCRFontName = "ZentavoOCR";
inline constexpr const char* kOCRFontFile = "ZentavoOCR.ttf";
// Makes the OCR font file known (0, or a file-system or font error). The
// standard one asks the application; tests put in their own.
using OCRFontActivator = std::function<int32_t()>;
int32_t ActivateOCRFont();
OCRFontActivator SetOCRFontActivator(OCRFontActivator activator);

class TVordruck : public TEntity {
    MA_DECLARE_CLASS(TVordruck)
public:
    void Free() override;
    virtual void InitVordruck(int16_t kind);
    // A handle of size 0 counts as none; with `copy` the form keeps a copy.
    virtual void SetPrintSettings(mm::Handle settings, bool copy);
    virtual mm::Handle GetPrintSettings(bool copy);
    virtual void SetDefaults();
    // The layout of the chosen standard form; raises kFormFailure with the
    // message of alert 2900 when the file or its layout cannot be had.
    virtual TView* OpenFormView();
    virtual void PageSetup();
    virtual void SetSignedValue(int16_t value, TNumberText* number, TPopup* sign);
    virtual int16_t GetSignedValue(TNumberText* number, TPopup* sign);

    void* NewRecordBuffer() override;
    int16_t GetFileNo() override { return kVordruckFile; }
    void GetIDKeySpec(TKeySpec& key) override;
    void CopyFrom(TEntity* other) override;
    // With the page format: stored as a preference value under ('vord', id).
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    // The 76 bytes alone.
    void FillRecord(void* image) override;
    int16_t GetColumnCount() override { return kVordruckColumnCount; }
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    int16_t GetStrListID() override { return kVordruckStrings; }
    int16_t GetEditViewID() override { return kVordruckEditView; }
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;

    int16_t GetKind() { return static_cast<int16_t>(GetID() % 10000); }

    std::string fName;
    int16_t fVerticalOffset = 0;
    int16_t fHorizontalOffset = 0;
    std::string fFontName;
    int16_t fFontSize = 12;
    mm::Handle fPrintSettings = nullptr;

private:
    void PutRecord(uint8_t* record);
};

// The form editor: one form at a time, switched by the kind popup, with
// the picture of the chosen standard form and a page format of its own
// while it is edited.
class TVordruckView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TVordruckView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetEntity(TEntity* entity) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetMenuID() override { return -1; }
    virtual void SwitchKind(int16_t kind);
    virtual void PageSetup();
    virtual void ShowFormPicture(const std::string& name);
    virtual void SetPrintSettings(mm::Handle settings);
    virtual mm::Handle GetPrintSettings(bool copy);

    int16_t fCurrentKind = 9;
    mm::Handle fPrintSettings = nullptr;
    bool fPrintSettingsChanged = false;
};

// The form of each kind 2..11 (index kind; none for 10) of the open
// database.
std::array<TVordruck*, 12>& FormTable();
TVordruck* GetVordruck(int16_t kind);
void LoadStandardVordrucke();
// Releases the forms of the table (when the database closes).
void ReleaseStandardVordrucke();
TVordruck* LoadVordruck(int16_t kind);
// A text style with the form's font, size, plain face and standard colour
// 15; false for a kind without form or font.
bool MakeFormTextStyle(int16_t kind, TextStyle& style);

// Runs the form editor modally on the form of kind 9 and answers the
// identifier that left it. The standard one opens the edit window; tests
// put in their own.
using VordruckEditorRunner = std::function<uint32_t(TVordruck* form)>;
VordruckEditorRunner SetVordruckEditorRunner(VordruckEditorRunner runner);

// The form editor, opened on the form of the kind (kind 9's when the kind
// has none) and switchable to the others; leaving it with OK keeps what was
// changed, any other way puts every form back as it was.
void RunVordruckEditor(int16_t startKind);

class TChangeVordruckeCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TChangeVordruckeCommand)
public:
    virtual void InitChangeVordruckeCommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller);
    void DoIt() override;
};
