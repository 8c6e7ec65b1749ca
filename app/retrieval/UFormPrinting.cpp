// Payment forms: kinds, standard form files, the stored form of each kind
// and the command that changes them.
#include "UFormPrinting.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "UApplication.h"
#include "UDialog.h"
#include "UDocumentShell.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UFormPrintHandlers.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UPreferences.h"
#include "UStaticText.h"
#include "cg/Images.h"
#include "UTagtextList.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "UViewResources.h"
#include "UZentavoApplication.h"
#include "UZugangRecord.h"
#include "URecordTextFields.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Fonts.h"

namespace {

constexpr res::ResType kVersType = res::MakeResType("vers");
constexpr res::ResType kViewType = res::MakeResType("view");
constexpr res::ResType kPictType = res::MakeResType("PICT");

// Record offsets.
constexpr int32_t kOffID = 2;
// The text at 6 has the 32 bytes up to the vertical offset at 38, and the font name at 42 the 32
// bytes up to the size at 74. A longer text field would run into the number behind it.
constexpr int32_t kOffName = 6;
constexpr int32_t kOffVertical = 38;
constexpr int32_t kOffHorizontal = 40;
constexpr int32_t kOffFontName = 42;
constexpr int32_t kOffFontSize = 74;
const TKeySpec kVordruckByID{1, 4, kVordruckRecordLength, true};

// 0 means no override. Any other value replaces the program's own number in both
// FormProgramVersion and FormKindsVersion.
int32_t gProgramVersionForTesting = 0;
// While this is empty, ActivateOCRFont turns to the application or, without one, to the installed
// fonts.
OCRFontActivator gOCRFontActivator;
VordruckEditorRunner gEditorRunner;

// Handles of the page formats: copies and emptiness.
mm::Handle FormHandleCopy(mm::Handle h)
{
    // Nil stays nil; otherwise the caller gets a handle of its own and must dispose of it.
    if (h == nullptr)
        return nullptr;
    return mm::NewHandleFromBytes(*h, mm::GetHandleSize(h));
}

// File names are UTF-8 on disk, the menus and records hold Mac Roman.
std::string FormNameFromDisk(const std::string& name)
{
    // A name that cannot be converted comes back empty; nothing is raised.
    return cf::ConvertText(name, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or(std::string());
}

std::string FormNameToDisk(const std::string& name)
{
    return cf::ConvertText(name, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or(std::string());
}

// Cuts by bytes. That cannot split a character, since the texts are Mac Roman with one byte for
// each.
std::string FormNameCut(std::string_view text) { return std::string(text.substr(0, kVordruckNameLength)); }

// A whole decimal number of the range, blanks around allowed; false when the
// text is none.
bool FormParseNumber(std::string_view text, int32_t low, int32_t high, int32_t& value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // One sign may stand directly before the digits: " -12 " gives -12, while "- 5" fails at the
    // blank and "+" alone fails as empty.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Nine digits at most, leading zeros included, so the number stays far inside 64 bits and also
    // fits the 32-bit result (999999999).
    if (text.empty() || text.size() > 9)
        return false;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (negative)
        n = -n;
    if (n < low || n > high)
        return false;
    // Written only on success; after a false the caller's variable still has its old value.
    value = static_cast<int32_t>(n);
    return true;
}

} // namespace

// ---------------------------------------------------------------- kinds

const std::array<FormKindInfo, 9>& FormKinds()
{
    // The code is the extension of the form files of a kind, and the last member tells whether
    // IsFormFileUsable also asks for the newer forms version. There is no row for kind 10, so
    // FindFormKind answers nil for it and no file ever enters its menu.
    static const std::array<FormKindInfo, 9> kinds{{
        {2, "ZVGT", 2910, false},
        {3, "ZVLS", 2911, false},
        {4, "ZVSS", 2912, false},
        {5, "ZVSN", 2913, true},
        {6, "ZVSO", 2918, true},
        {7, "ZVZE", 2916, true},
        {8, "ZVAB", 2917, true},
        {9, "ZVEU", 2914, true},
        {11, "ZVEL", 2915, true},
    }};
    return kinds;
}

const FormKindInfo* FindFormKind(int16_t kind)
{
    for (const FormKindInfo& info : FormKinds())
        if (info.kind == kind)
            return &info;
    return nullptr;
}

const FormKindInfo* FindFormKindByCode(std::string_view code)
{
    // The comparison is exact, case included, and an empty code matches no row. A file without an
    // extension is therefore passed over.
    for (const FormKindInfo& info : FormKinds())
        if (code == info.code)
            return &info;
    return nullptr;
}

std::string FormKindDisplayName(int16_t kind)
{
    int16_t tag = 0;
    if (!LookupTMAP(kind, kEintragsartenMap, tag))
        return {};
    // A tag text that cannot be fetched gives an empty name instead of a failure, so a list column
    // can still be drawn.
    try {
        return GetTAGsText(tag, kEintragsTags);
    } catch (...) {
        return {};
    }
}

FormsFolderState& FormsFolder()
{
    static FormsFolderState state;
    return state;
}

int32_t FormProgramVersion()
{
    return gProgramVersionForTesting != 0 ? gProgramVersionForTesting : GetProgramVersionNumber();
}

void SetFormProgramVersionForTesting(int32_t version) { gProgramVersionForTesting = version; }

int32_t FormKindsVersion()
{
    if (gProgramVersionForTesting != 0)
        return gProgramVersionForTesting;
    // The gate keeps a program that predates the later kinds from listing
    // forms it cannot print. This one prints every kind of the table (and
    // its form editor starts on kind 9), whatever its release number says.
    const int32_t own = GetProgramVersionNumber();
    // The larger of the two versions, compared as unsigned because a first byte of 0x80 or more
    // would make the number negative. Without an override the result is thus never below
    // kNewerFormsVersion.
    return static_cast<uint32_t>(own) < static_cast<uint32_t>(kNewerFormsVersion) ? kNewerFormsVersion : own;
}

// ---------------------------------------------------------------- the forms folder

void InitUFormPrinting()
{
    // The folder comes first: ScanFormFiles reads the path that LocateFormsFolder stores and
    // leaves all menus empty when there is none.
    LocateFormsFolder();
    ScanFormFiles();
    RegisterClassName(TVordruckView::ClassRef());
}

void InstallVordruckDocumentKind()
{
    SetDocumentEntityMaker(kVordruckType, [](TEntity*) -> TEntity* {
        // The holder releases the form if InitVordruck raises; release() then hands it to the
        // caller. It starts with id 0 and gets its real one from ReadRecord or from column 1 of an
        // import.
        std::unique_ptr<TVordruck, void (*)(TVordruck*)> form(new TVordruck(),
                                                              [](TVordruck* made) { ReleaseEntity(made); });
        form->InitVordruck(0);
        return form.release();
    });
}

void LocateFormsFolder(const std::string& base)
{
    FormsFolderState& state = FormsFolder();
    // Cleared before anything can fail. An empty path is how the scan, OpenFormView and the
    // picture preview recognize that there is no forms folder.
    state.path.clear();
    std::filesystem::path folder = base;
    // Without a given base the forms are looked for in SharedSupport beside the running program,
    // which Linux names through this link.
    if (folder.empty()) {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            folder = program.parent_path() / "SharedSupport";
    }
    const std::string name = res::GetString(kFormsFolderName);
    std::error_code error;
    const std::filesystem::path forms = folder / name;
    // The folder may be a link to the real one.
    const std::filesystem::path resolved = std::filesystem::canonical(forms, error);
    // The empty name needs its own test: joined to the base it would give the base folder itself,
    // which does exist. -43 is the classic Mac OS error for a file not found.
    if (name.empty() || error || !std::filesystem::is_directory(resolved, error)) {
        ShowAlertWithStrings(kFormsFolderAlert, nullptr, name, std::to_string(-43), "", "");
        return;
    }
    state.path = resolved.string();
}

void ScanFormFiles()
{
    FormsFolderState& state = FormsFolder();
    // Emptied even when no folder is known, so a second scan neither doubles the items nor keeps
    // those of a folder that is gone.
    for (auto& menu : state.menus)
        menu.clear();
    state.standardFormsAvailable = false;
    if (state.path.empty())
        return;
    std::vector<std::string> names;
    std::error_code error;
    // The calls with an error code do not raise: a folder that cannot be read just ends the loop,
    // with the names found so far. Each successful increment clears the error again.
    for (std::filesystem::directory_iterator it(state.path, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            names.push_back(it->path().filename().string());
    // Directories are listed in no particular order. Sorting keeps the menus the same from run to
    // run, which matters because SetDefaults takes the first name of a menu.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        AddFormFileToMenu(name);
    for (const auto& menu : state.menus)
        state.standardFormsAvailable = state.standardFormsAvailable || !menu.empty();
}

void AddFormFileToMenu(const std::string& fileName)
{
    // The last point separates name and code: "Giro.neu.ZVGT" gives the name "Giro.neu" and the
    // code "ZVGT". Without a point the code stays empty and the file is dropped below.
    const size_t point = fileName.rfind('.');
    const std::string code = point == std::string::npos ? std::string() : fileName.substr(point + 1);
    const FormKindInfo* info = FindFormKindByCode(code);
    // The code is checked first because IsFormFileUsable has to open the file.
    if (info == nullptr || !IsFormFileUsable(fileName, info->needsNewerVersion))
        return;
    // The menu shows the name as it stands: no metacharacters are read.
    FormsFolder().menus[static_cast<size_t>(info->kind)].push_back(
        FormNameFromDisk(fileName.substr(0, point)));
}

bool IsFormFileUsable(const std::string& fileName, bool needsNewerVersion)
{
    const std::string& folder = FormsFolder().path;
    if (folder.empty())
        return false;
    // Opening a resource file makes it the current one, so the file that was current is remembered
    // here and put back before returning.
    const int16_t saved = res::CurResFile();
    const int16_t file = res::OpenResFile((std::filesystem::path(folder) / fileName).string());
    if (file == -1)
        return false;
    bool usable = true;
    const int32_t program = FormProgramVersion();
    // Get1Resource searches only the current file, so the version found is the form's and not the
    // program's. A form without this resource, or with less than four bytes in it, is not held
    // back by its version.
    if (mm::Handle vers = res::Get1Resource(kVersType, kFormFileVersion)) {
        if (mm::GetHandleSize(vers) >= 4) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(*vers);
            // The first four bytes are the lowest program version the form needs, highest byte
            // first: 02 10 80 00 reads as 0x02108000. Built byte by byte, the result does not
            // depend on the machine's byte order.
            const int32_t needed = static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                                        (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]));
            usable = static_cast<uint32_t>(program) >= static_cast<uint32_t>(needed);
        }
    }
    // A second gate besides the file's own version, for the kinds the table marks. It can only
    // forbid a form, never allow one refused above.
    if (needsNewerVersion && static_cast<uint32_t>(FormKindsVersion()) < static_cast<uint32_t>(kNewerFormsVersion))
        usable = false;
    // The version's handle belongs to the file and must not be used after this.
    res::CloseResFile(file);
    res::UseResFile(saved);
    return usable;
}

std::string MakeFormFileName(std::string_view name, int16_t kind)
{
    std::string file(name);
    // The reverse of the split in AddFormFileToMenu: "Giro" with kind 2 becomes "Giro.ZVGT". A
    // kind outside the table gets no extension.
    if (const FormKindInfo* info = FindFormKind(kind))
        file += std::string(".") + info->code;
    return file;
}

void GetDefaultFormOffsets(int16_t& horizontal, int16_t& vertical)
{
    int32_t h = 0, v = 0;
    // String 1 is the horizontal offset, string 2 the vertical one. A text that is no number, or
    // lies outside 16 bits, counts as 0, so the casts lose nothing.
    horizontal = FormParseNumber(res::GetIndString(kVordruckStrings, 1), INT16_MIN, INT16_MAX, h) ? int16_t(h) : 0;
    vertical = FormParseNumber(res::GetIndString(kVordruckStrings, 2), INT16_MIN, INT16_MAX, v) ? int16_t(v) : 0;
}

bool IsOCRFontAvailable() { return ui::IsFontInstalled(kOCRFontName); }

int32_t ActivateOCRFont()
{
    // An activator that was set goes before everything else. Without one the application loads the
    // font, and without an application the answer only tells whether the font is there: 0 or -43.
    if (gOCRFontActivator)
        return gOCRFontActivator();
    if (TZentavoApplication* application = TheZentavoApplication())
        return application->ActivateFont(kOCRFontFile, kOCRFontName);
    return IsOCRFontAvailable() ? 0 : -43;
}

OCRFontActivator SetOCRFontActivator(OCRFontActivator activator)
{
    // The former activator is handed back so that the caller can restore it later.
    OCRFontActivator previous = std::move(gOCRFontActivator);
    gOCRFontActivator = std::move(activator);
    return previous;
}

// ---------------------------------------------------------------- TVordruck

MA_DEFINE_CLASS(TVordruck, TEntity)

void TVordruck::Free()
{
    if (fPrintSettings != nullptr)
        mm::DisposeHandle(fPrintSettings);
    fPrintSettings = nullptr;
    TEntity::Free();
}

void TVordruck::InitVordruck(int16_t kind)
{
    fName.clear();
    fFontName.clear();
    fVerticalOffset = fHorizontalOffset = 0;
    fFontSize = 12;
    // Only assigned, not disposed of, so this is meant for a new form; a second call on a form
    // with a page format would lose its handle.
    fPrintSettings = nullptr;
    IEntity(kVordruckType, kind, nullptr, kStoredEntityTag, false, true);
}

void TVordruck::SetPrintSettings(mm::Handle settings, bool copy)
{
    // With copy false the form takes over the handle, with copy true the caller keeps his. The
    // comparison keeps a handle the form already owns from being disposed of just before it is
    // stored again.
    if (fPrintSettings != nullptr && fPrintSettings != settings)
        mm::DisposeHandle(fPrintSettings);
    fPrintSettings = nullptr;
    // An empty handle is stored as nil, so nil is the one sign for "no page format". If it was
    // given over, it is disposed of here, as nobody else would do it.
    if (settings == nullptr || mm::GetHandleSize(settings) == 0) {
        if (settings != nullptr && !copy)
            mm::DisposeHandle(settings);
        return;
    }
    fPrintSettings = copy ? FormHandleCopy(settings) : settings;
}

// A copy belongs to the caller; without copy the handle remains the form's and must not be
// disposed of.
mm::Handle TVordruck::GetPrintSettings(bool copy) { return copy ? FormHandleCopy(fPrintSettings) : fPrintSettings; }

void TVordruck::SetDefaults()
{
    // The clamp keeps the index inside the menus for ids that are not form kinds, such as the
    // 10000 + kind of the editor's backup copies.
    const auto& menu = FormsFolder().menus[static_cast<size_t>(std::clamp<int16_t>(GetKind(), 0, 11))];
    fName = menu.empty() ? std::string() : FormNameCut(menu.front());
    GetDefaultFormOffsets(fHorizontalOffset, fVerticalOffset);
    // This is the single string resource with the number of the string list that holds the
    // offsets; the two are different resources. The font size is not touched and keeps the 12 from
    // InitVordruck.
    fFontName = FormNameCut(res::GetString(kVordruckStrings));
    SetPrintSettings(nullptr, false);
}

TView* TVordruck::OpenFormView()
{
    const std::string& folder = FormsFolder().path;
    const int16_t saved = res::CurResFile();
    // Without a folder no opening is tried. -1 is also what a failed opening gives, so both cases
    // meet in the one test below.
    const int16_t file = folder.empty() ? int16_t{-1}
                                        : res::OpenResFile((std::filesystem::path(folder) /
                                                            FormNameToDisk(MakeFormFileName(fName, GetKind())))
                                                               .string());
    if (file == -1)
        Failure(kFormFailure, kFormFileMissingMessage);
    TView* view = nullptr;
    try {
        // Looked up in the form's own file only, so that a layout with the same number in another
        // open resource file does not pass for the form's.
        if (res::Get1Resource(kViewType, kFormFileLayout) == nullptr)
            Failure(kFormFailure, kFormFileMissingMessage);
        view = ReadViewResource(gApplication, nullptr, nullptr, kFormFileLayout, VPoint{});
        if (view == nullptr)
            Failure(kFormFailure, kFormFileMissingMessage);
        view->SetBackgroundColorTree(GetStandardCGColor(0));
    } catch (...) {
        res::CloseResFile(file);
        res::UseResFile(saved);
        // Whatever went wrong inside is dropped and replaced by the one message that the form's
        // file is missing. The resource files are put back first, because Failure does not return.
        const TMAException failure = CaughtFailure(std::current_exception());
        (void)failure;
        Failure(kFormFailure, kFormFileMissingMessage);
    }
    res::CloseResFile(file);
    res::UseResFile(saved);
    return view;
}

void TVordruck::PageSetup()
{
    // Nil means the dialog was cancelled, and then the old format stays. Otherwise the handle is
    // ours and goes to the form without a copy.
    mm::Handle chosen = RunFormPageSetup(GetKind());
    if (chosen != nullptr)
        SetPrintSettings(chosen, false);
}

void TVordruck::SetSignedValue(int16_t value, TNumberText* number, TPopup* sign)
{
    // The field shows the amount without its sign and the popup holds the sign: -5 gives 5 with
    // item 1, while 5 and 0 give item 2. Widening before the negation lets -32768 become 32768.
    if (number != nullptr)
        number->SetValue(value < 0 ? -int32_t{value} : int32_t{value}, true);
    if (sign != nullptr)
        sign->SetCurrentItem(value < 0 ? 1 : 2, true);
}

int16_t TVordruck::GetSignedValue(TNumberText* number, TPopup* sign)
{
    int32_t value = number != nullptr ? number->GetValue() : 0;
    if (sign != nullptr && sign->GetCurrentItem() == 1)
        value = -value;
    // The sign is applied before the clamp, so 32768 with item 1 gives exactly -32768, while 40000
    // with item 2 ends at 32767.
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

void* TVordruck::NewRecordBuffer() { return NewRecordImage(kVordruckRecordLength); }

void TVordruck::GetIDKeySpec(TKeySpec& key) { key = kVordruckByID; }

void TVordruck::CopyFrom(TEntity* other)
{
    auto* form = dynamic_cast<TVordruck*>(other);
    if (form == nullptr)
        return;
    fName = form->fName;
    fVerticalOffset = form->fVerticalOffset;
    fHorizontalOffset = form->fHorizontalOffset;
    fFontName = form->fFontName;
    fFontSize = form->fFontSize;
    // Copied, because each form disposes of its own handle. The id is not taken over here; callers
    // set it themselves.
    SetPrintSettings(form->fPrintSettings, true);
}

void TVordruck::PutRecord(uint8_t* record)
{
    // Zeros everywhere first, so that bytes no field covers do not carry chance contents into the
    // file.
    std::memset(record, 0, kVordruckRecordLength);
    PutRecordInt32(record, kOffID, GetID());
    recordtext::PutScrambled(record, kOffName, kVordruckNameLength, fName);
    PutRecordInt16(record, kOffVertical, fVerticalOffset);
    PutRecordInt16(record, kOffHorizontal, fHorizontalOffset);
    recordtext::PutScrambled(record, kOffFontName, kVordruckNameLength, fFontName);
    PutRecordInt16(record, kOffFontSize, fFontSize);
}

void TVordruck::FillRecord(void* image) { PutRecord(static_cast<uint8_t*>(image)); }

void TVordruck::WriteRecord(void* image)
{
    PutRecord(static_cast<uint8_t*>(image));
    // The record has no place for the page format, so it goes to the preferences under the form's
    // type and id. FillRecord leaves this out: it only builds the image.
    if (gPreferences != nullptr)
        gPreferences->SetHandle(fPrintSettings, kVordruckType, static_cast<int16_t>(GetID()));
}

void TVordruck::ReadRecord(const void* image)
{
    const auto* record = static_cast<const uint8_t*>(image);
    // The id has to be set first, since the page format is fetched from the preferences with it at
    // the end.
    SetID(GetRecordInt32(record, kOffID));
    fName = recordtext::GetScrambled(record, kOffName, kVordruckNameLength);
    fVerticalOffset = GetRecordInt16(record, kOffVertical);
    fHorizontalOffset = GetRecordInt16(record, kOffHorizontal);
    fFontName = recordtext::GetScrambled(record, kOffFontName, kVordruckNameLength);
    fFontSize = GetRecordInt16(record, kOffFontSize);
    // The handle from the preferences is taken over without a copy. Without preferences the form
    // has no page format.
    SetPrintSettings(gPreferences != nullptr ? gPreferences->GetHandle(kVordruckType, static_cast<int16_t>(GetID()))
                                             : nullptr,
                     false);
}

void TVordruck::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kVordruckColumnTitles, field);
}

void TVordruck::GetColumnText(int16_t field, int16_t, std::string& text)
{
    switch (field) {
    case 1: text = FormKindDisplayName(GetKind()); break;
    case 2: text = fName; break;
    // The columns show horizontal before vertical, the opposite of the record. ImportFieldText
    // uses the same column numbers.
    case 3: text = std::to_string(fHorizontalOffset); break;
    case 4: text = std::to_string(fVerticalOffset); break;
    case 5: text = fFontName; break;
    case 6: text = std::to_string(fFontSize); break;
    default: text.clear(); break;
    }
}

bool TVordruck::ImportFieldText(int16_t field, std::string_view text, void* context)
{
    int32_t value = 0;
    switch (field) {
    case 1: {
        int16_t kind = -1;
        // The context must be a tag text list or nil, as the cast does not check it. With a list
        // the text is first tried as a kind's name; if that gives nothing, it has to be a number.
        if (auto* tags = static_cast<TTagtextList*>(context)) {
            int16_t mapped = 0;
            const int16_t tag = tags->FindTag(text);
            if (tag != -1 && ReverseLookupTMAP(tag, kEintragsartenMap, mapped) && mapped >= 2 && mapped <= 11)
                kind = mapped;
        }
        if (kind == -1) {
            if (!FormParseNumber(text, INT16_MIN, INT16_MAX, value))
                return false;
            // The stored kinds carry the collective bit 4 of the entries'
            // kinds: 21 stands for 16, which has no form.
            if (value == 21)
                value = 16;
            // A number must be one of the kinds in FormKinds(): 2 to 9 or 11.
            if (value < 2 || value > 11 || value == 10)
                return false;
            kind = static_cast<int16_t>(value);
        }
        // The kind is stored as the record's id, so importing this column decides which form the
        // record is.
        SetID(kind);
        SetNewTag(kStoredEntityTag);
        return true;
    }
    case 2: fName = FormNameCut(text); return true;
    case 3:
    case 4:
        if (!FormParseNumber(text, INT16_MIN, INT16_MAX, value))
            return false;
        (field == 3 ? fHorizontalOffset : fVerticalOffset) = static_cast<int16_t>(value);
        return true;
    case 5: fFontName = FormNameCut(text); return true;
    case 6:
        // Unlike the offsets, a font size may not be negative; 0 is accepted.
        if (!FormParseNumber(text, 0, INT16_MAX, value))
            return false;
        fFontSize = static_cast<int16_t>(value);
        return true;
    default: return false;
    }
}

void TVordruck::WriteToView()
{
    TView* view = fEditView;
    if (view == nullptr)
        return;
    const FormsFolderState& folder = FormsFolder();
    if (auto* kinds = dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("pART")))) {
        // Item 1 stands for kind 2 and item 10 for kind 11. Kinds without a usable form file
        // cannot be chosen.
        for (int16_t kind = 2; kind <= 11; ++kind)
            kinds->EnableItem(kind - 1, !folder.menus[static_cast<size_t>(kind)].empty());
        kinds->SetCurrentItem(static_cast<int16_t>(GetKind() - 1), true);
    }
    if (auto* names = dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("NAME")))) {
        names->DeleteAllItems();
        int16_t selected = 1;
        int16_t item = 0;
        // An empty name counts as found: there is nothing to miss, so no alert comes and the first
        // item is selected.
        bool found = fName.empty();
        for (const std::string& name : folder.menus[static_cast<size_t>(std::clamp<int16_t>(GetKind(), 0, 11))]) {
            names->AppendItem(name);
            ++item;
            if (!found && name == fName) {
                selected = item;
                found = true;
            }
        }
        // The stored form has no file any more. After the alert the first item stands selected,
        // and ReadFromView will take that name over.
        if (!found)
            ShowAlertWithStrings(kFormFileMissingAlert, nullptr, fName, "", "", "");
        names->SetCurrentItem(selected, true);
    }
    if (auto* font = dynamic_cast<TEditText*>(view->FindSubView(ui::FourCC("FONT"))))
        font->SetText(fFontName, true);
    if (auto* size = dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("SIZE"))))
        size->SetValue(fFontSize, true);
    SetSignedValue(fHorizontalOffset, dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("hOFS"))),
                   dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("VSHO"))));
    SetSignedValue(fVerticalOffset, dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("vOFS"))),
                   dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("VSVE"))));
    if (auto* editor = dynamic_cast<TVordruckView*>(view)) {
        // The editor gets a copy of its own, so a page set-up can be given up without touching the
        // form.
        editor->SetPrintSettings(GetPrintSettings(true));
        // Acts as if the name had just been chosen, which makes the editor load the form's
        // picture. It uses the editor's current kind, so SetEntity must have run before.
        editor->DoEvent(view->FindSubView(ui::FourCC("NAME")), kPopupEvent);
        // From here on only a new page set-up counts as a change for IsModified.
        editor->fPrintSettingsChanged = false;
    }
}

void TVordruck::ReadFromView()
{
    TView* view = fEditView;
    if (view == nullptr)
        return;
    // The kind popup is not read: the kind is the form's id, and choosing another one goes through
    // SwitchKind to another form.
    if (auto* names = dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("NAME")))) {
        std::string name;
        names->GetItemText(names->GetCurrentItem(), name);
        fName = FormNameCut(name);
    }
    if (auto* font = dynamic_cast<TEditText*>(view->FindSubView(ui::FourCC("FONT")))) {
        std::string text;
        font->GetText(text);
        fFontName = FormNameCut(text);
    }
    if (auto* size = dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("SIZE"))))
        fFontSize = static_cast<int16_t>(std::clamp<int32_t>(size->GetValue(), 0, INT16_MAX));
    fHorizontalOffset = GetSignedValue(dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("hOFS"))),
                                       dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("VSHO"))));
    fVerticalOffset = GetSignedValue(dynamic_cast<TNumberText*>(view->FindSubView(ui::FourCC("vOFS"))),
                                     dynamic_cast<TPopup*>(view->FindSubView(ui::FourCC("VSVE"))));
    // The form takes over a fresh copy, and the editor goes on owning its handle.
    if (auto* editor = dynamic_cast<TVordruckView*>(view))
        SetPrintSettings(editor->GetPrintSettings(true), false);
}

bool TVordruck::IsModified()
{
    if (TEntity::IsModified())
        return true;
    if (fEditView == nullptr)
        return false;
    // The view is read into a throwaway form and compared with this one, so asking for changes
    // does not alter the form itself.
    std::unique_ptr<TVordruck, void (*)(TVordruck*)> probe(new TVordruck(), [](TVordruck* f) { f->Free(); });
    // ReadFromView leaves the name alone when the view has no name popup. Filled in beforehand,
    // that does not look like a change.
    probe->fName = fName;
    probe->fEditView = fEditView;
    probe->fID = fID;
    probe->TVordruck::ReadFromView();
    // The view was only lent and is taken back before the throwaway form is freed.
    probe->fEditView = nullptr;
    // Page formats are not compared by their contents; the editor's flag tells whether a new one
    // was chosen.
    auto* editor = dynamic_cast<TVordruckView*>(fEditView);
    return probe->fName != fName || probe->fFontName != fFontName || probe->fFontSize != fFontSize ||
           probe->fHorizontalOffset != fHorizontalOffset || probe->fVerticalOffset != fVerticalOffset ||
           (editor != nullptr && editor->fPrintSettingsChanged);
}

// ---------------------------------------------------------------- the form editor

MA_DEFINE_CLASS(TVordruckView, TEntityViewWithNavigate)

void TVordruckView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position)
{
    // The starting kind until SetEntity brings a form. The fields are set before the inherited
    // call, so Free finds valid values even if reading the resource fails.
    fCurrentKind = 9;
    fPrintSettings = nullptr;
    fPrintSettingsChanged = false;
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
}

void TVordruckView::Free()
{
    if (fPrintSettings != nullptr)
        mm::DisposeHandle(fPrintSettings);
    fPrintSettings = nullptr;
    TEntityViewWithNavigate::Free();
}

void TVordruckView::SetEntity(TEntity* entity)
{
    // The current kind must follow the form, because the page set-up and the picture's file name
    // are built from it.
    if (auto* form = dynamic_cast<TVordruck*>(entity))
        fCurrentKind = form->GetKind();
    TEntityViewWithNavigate::SetEntity(entity);
}

void TVordruckView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* item = dynamic_cast<TView*>(source);
    // The sender's identifier alone decides here; the event number is only passed on to the
    // inherited method for items not handled below.
    const uint32_t identifier = item != nullptr ? item->fIdentifier : kNoIdentifier;
    auto* form = dynamic_cast<TVordruck*>(fEntity);
    if (identifier == ui::FourCC("STOF") && form != nullptr) {
        int16_t horizontal = 0, vertical = 0;
        GetDefaultFormOffsets(horizontal, vertical);
        // Only the fields of the view change. The form gets the default offsets when ReadFromView
        // runs.
        form->SetSignedValue(horizontal, dynamic_cast<TNumberText*>(FindSubView(ui::FourCC("hOFS"))),
                             dynamic_cast<TPopup*>(FindSubView(ui::FourCC("VSHO"))));
        form->SetSignedValue(vertical, dynamic_cast<TNumberText*>(FindSubView(ui::FourCC("vOFS"))),
                             dynamic_cast<TPopup*>(FindSubView(ui::FourCC("VSVE"))));
        return;
    }
    if (identifier == ui::FourCC("PAFO")) {
        PageSetup();
        return;
    }
    if (identifier == ui::FourCC("pART")) {
        if (auto* kinds = dynamic_cast<TPopup*>(item))
            SwitchKind(static_cast<int16_t>(kinds->GetCurrentItem() + 1));
        return;
    }
    if (identifier == ui::FourCC("NAME")) {
        std::string name;
        if (auto* names = dynamic_cast<TPopup*>(item))
            names->GetItemText(names->GetCurrentItem(), name);
        ShowFormPicture(name);
        return;
    }
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
}

void TVordruckView::SwitchKind(int16_t kind)
{
    // Choosing the kind already shown neither saves nor reloads anything.
    if (kind == fCurrentKind)
        return;
    TVordruck* next = GetVordruck(kind);
    auto* kinds = dynamic_cast<TPopup*>(FindSubView(ui::FourCC("pART")));
    try {
        // The failure is raised inside the try so that the popup, which already shows the new
        // choice, is set back before it goes on to the caller.
        if (next == nullptr)
            Failure(kFormFailure, 0);
        auto* previous = dynamic_cast<TVordruck*>(fEntity);
        if (previous != nullptr) {
            // The old form is read from the view and saved before the new one fills the same
            // fields. These changes are stored at once; if the editor is later cancelled, the
            // copies in RunVordruckEditor bring the old values back.
            previous->ReadFromView();
            previous->Save(nullptr, 0);
            previous->ClearEditView();
        }
        // The editor holds a use of the form it shows, and lets go of it
        // when it closes: the form table keeps its own.
        next->Retain();
        next->SetEditView(this, true);
        SetEntity(next);
        // Gives up the editor's use of the old form, and only after SetEntity, so that the view
        // never refers to a form it has released.
        if (previous != nullptr)
            ReleaseEntity(previous);
        next->WriteToView();
    } catch (...) {
        if (kinds != nullptr)
            kinds->SetCurrentItem(static_cast<int16_t>(fCurrentKind - 1), true);
        throw;
    }
    fCurrentKind = kind;
}

void TVordruckView::PageSetup()
{
    mm::Handle chosen = RunFormPageSetup(fCurrentKind);
    if (chosen == nullptr)
        return;
    // The editor takes over the new handle. The form learns of it only in ReadFromView, and the
    // flag makes IsModified report it until then.
    SetPrintSettings(chosen);
    fPrintSettingsChanged = true;
}

void TVordruckView::ShowFormPicture(const std::string& name)
{
    auto* picture = dynamic_cast<TPicture*>(FindSubView(ui::FourCC("PICT")));
    if (picture == nullptr)
        return;
    // Removed first, so a missing file or picture leaves an empty area and not the picture of the
    // form shown before.
    picture->ReleasePicture();
    const std::string& folder = FormsFolder().path;
    if (!name.empty() && !folder.empty()) {
        const int16_t saved = res::CurResFile();
        const int16_t file =
            res::OpenResFile((std::filesystem::path(folder) / FormNameToDisk(MakeFormFileName(name, fCurrentKind))).string());
        if (file != -1) {
            if (mm::Handle resource = res::Get1Resource(kPictType, kFormFilePicture)) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
                // The bytes are copied and decoded as PNG, whatever the resource type says. Data
                // that cannot be read gives a nil picture.
                const std::vector<uint8_t> data(bytes, bytes + mm::GetHandleSize(resource));
                const auto source = cg::ImageSource::FromData(data, "image/png");
                picture->SetPicture(source ? source->ImageAt(0) : nullptr, false);
            }
            res::CloseResFile(file);
        }
        res::UseResFile(saved);
    }
    picture->Invalidate();
}

void TVordruckView::SetPrintSettings(mm::Handle settings)
{
    // Takes over the handle without a copy and leaves the changed flag alone, since WriteToView
    // also comes through here.
    if (fPrintSettings != nullptr && fPrintSettings != settings)
        mm::DisposeHandle(fPrintSettings);
    fPrintSettings = settings;
}

mm::Handle TVordruckView::GetPrintSettings(bool copy) { return copy ? FormHandleCopy(fPrintSettings) : fPrintSettings; }

// ---------------------------------------------------------------- the form table

std::array<TVordruck*, 12>& FormTable()
{
    // Indexed by the kind itself. LoadStandardVordrucke does not fill places 0, 1 and 10, so users
    // have to expect nil.
    static std::array<TVordruck*, 12> table{};
    return table;
}

TVordruck* GetVordruck(int16_t kind)
{
    // The form still belongs to the table. Whoever keeps it longer must retain it, as the editor
    // does.
    return kind >= 0 && kind < 12 ? FormTable()[static_cast<size_t>(kind)] : nullptr;
}

void ReleaseStandardVordrucke()
{
    for (TVordruck*& form : FormTable()) {
        if (form != nullptr)
            ReleaseEntity(form);
        form = nullptr;
    }
}

void LoadStandardVordrucke()
{
    // The old forms are released first, so loading again does not lose them. If a load fails
    // midway, the remaining places stay nil.
    ReleaseStandardVordrucke();
    for (int16_t kind : {2, 3, 4, 5, 9, 11, 7, 8, 6})
        FormTable()[static_cast<size_t>(kind)] = LoadVordruck(kind);
}

TVordruck* LoadVordruck(int16_t kind)
{
    if (kind == 0)
        return nullptr;
    auto* form = new TVordruck();
    try {
        form->InitVordruck(kind);
        try {
            form->Read(0);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            // 0 or 101: no record has the id.
            if (failure.error != 0 && failure.error != 101)
                throw;
            // First use of this kind: a form with the defaults is stored. SetDefaults relies on
            // the kind given to InitVordruck, and the id is set after PrepareNew so that the
            // record is surely saved under its kind.
            form->SetDefaults();
            form->PrepareNew();
            form->SetID(kind);
            form->Save(nullptr, 0);
        }
    } catch (...) {
        ReleaseEntity(form);
        throw;
    }
    return form;
}

bool MakeFormTextStyle(int16_t kind, TextStyle& style)
{
    TVordruck* form = FindFormKind(kind) != nullptr ? GetVordruck(kind) : nullptr;
    // Without a form or a font name the style stays untouched, and false tells the caller to keep
    // his own.
    if (form == nullptr || form->fFontName.empty())
        return false;
    RGBColor color;
    GetStandardRGBColor(15, color);
    MakeTextStyle(style, form->fFontName, 0, form->fFontSize, color);
    return true;
}

// ---------------------------------------------------------------- changing the forms

VordruckEditorRunner SetVordruckEditorRunner(VordruckEditorRunner runner)
{
    VordruckEditorRunner previous = std::move(gEditorRunner);
    gEditorRunner = std::move(runner);
    return previous;
}

MA_DEFINE_CLASS(TChangeVordruckeCommand, TNoChangesCommand)

void TChangeVordruckeCommand::InitChangeVordruckeCommand(int16_t command, TEvtHandler* context, TView* view,
                                                         TScroller* scroller)
{
    InitNoChangesCommand(command, context, view, scroller);
}

void TChangeVordruckeCommand::DoIt()
{
    RunVordruckEditor(9);
}

void RunVordruckEditor(int16_t startKind)
{
    // A backup of each form, because SwitchKind saves while the editor is still open. Leaving with
    // anything but OK writes these values back.
    std::array<TVordruck*, 12> copies{};
    auto releaseCopies = [&copies] {
        for (TVordruck*& copy : copies) {
            if (copy != nullptr)
                ReleaseEntity(copy);
            copy = nullptr;
        }
    };
    try {
        for (int16_t kind = 2; kind <= 11; ++kind) {
            TVordruck* form = GetVordruck(kind);
            if (form == nullptr)
                continue;
            auto* copy = new TVordruck();
            // Put into the array before it is set up, so releaseCopies also reaches a copy whose
            // set-up fails.
            copies[static_cast<size_t>(kind)] = copy;
            // An id outside the real kinds, 10004 for kind 4, keeps the backup apart from the
            // stored form. The copies are never saved themselves.
            copy->InitVordruck(static_cast<int16_t>(10000 + kind));
            copy->CopyFrom(form);
            copy->SetID(10000 + kind);
        }
        uint32_t leftWith = 0;
        TVordruck* start = startKind >= 2 && startKind <= 11 ? GetVordruck(startKind) : nullptr;
        // A start kind that is out of range or has no form falls back to kind 9.
        if (start == nullptr)
            start = GetVordruck(9);
        if (start != nullptr) {
            if (gEditorRunner) {
                leftWith = gEditorRunner(start);
            } else {
                // The form editor is the forms' edit view (2901), not the
                // window of their string list.
                // The window takes a use of the form (the table keeps its
                // own); a window that does not open leaves it to us.
                start->Retain();
                try {
                    start->OpenEditWindow(nullptr, true, nullptr);
                } catch (...) {
                    ReleaseEntity(start);
                    throw;
                }
                auto* editor = dynamic_cast<TVordruckView*>(start->fEditView);
                // If no form editor came up, this counts as OK, so nothing is written back. The
                // code has four characters, two of them blanks.
                leftWith = editor != nullptr ? editor->PoseModally() : ui::FourCC("OK  ");
                // The editor may have been switched to another kind's form:
                // whichever form holds the view now closes it.
                for (int16_t kind = 2; kind <= 11; ++kind)
                    if (TVordruck* form = GetVordruck(kind); form != nullptr && form->fEditView != nullptr)
                        form->CloseEditView(leftWith == ui::FourCC("OK  "));
            }
        }
        if (leftWith != ui::FourCC("OK  ")) {
            for (int16_t kind = 2; kind <= 11; ++kind) {
                TVordruck* form = GetVordruck(kind);
                TVordruck* copy = copies[static_cast<size_t>(kind)];
                if (form == nullptr || copy == nullptr)
                    continue;
                form->CopyFrom(copy);
                // The backup's values go into the table's form under its real id, and Save then
                // replaces what was stored while the editor was open, the page format included.
                form->SetID(kind);
                form->Save(nullptr, 0);
            }
        }
    } catch (...) {
        releaseCopies();
        throw;
    }
    releaseCopies();
}
