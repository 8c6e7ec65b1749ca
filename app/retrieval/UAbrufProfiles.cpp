// The bank profiles of the retrieval document: the preparation for an own
// account, the lookup of profile files by bank code, the profile script and
// the hooks through which it takes part in reading statements.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "UAbrufDocument.h"
#include "UAbrufScripts.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UGenericObjects.h"
#include "UHBCIOutputStatements.h"
#include "UInStreams.h"
#include "UToolboxUtilities.h"
#include "cf/Preferences.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

// Scripts and preparation report success as 1, not 0, so a status is compared with this constant.
// The class and map hooks below translate it into 0.
constexpr int16_t kReady = 1;
constexpr int16_t kNoProfile = 21;
constexpr int16_t kHintStatus = 28;
constexpr int32_t kUnexpectedStatus = -32545;
constexpr int16_t kPreparationProcedure = 10;
constexpr int16_t kStartLabel = 37;
constexpr uint32_t kProfileCreator = 0x5A545639;  // 'ZTV9'
constexpr uint32_t kProfileFileType = 0x54455854; // 'TEXT'
constexpr std::string_view kParserVersionKey = "ZVMT940ParserVersion";
// Labels 14 to 40 of the list of script names are looked up in the profile
// script; the capabilities the stream reader asks for, in its order.
constexpr int16_t kCapabilityLabels[] = {34, 40, 35, 36};
constexpr int16_t kFirstLabel = 14;

// Compiles script files for a single run and frees them again, while labels are run in the profile
// script that the document already holds.
class StandardEngine : public AbrufScriptEngine {
public:
    // With keepOnly the file is compiled and freed but not run, and the answer is kReady. A
    // failure to compile or run is passed on to the caller.
    int16_t RunFile(TAbrufDocument& document, std::string_view name, int16_t folder, bool keepOnly) override
    {
        // Folder 1 selects the profile folder, every other number the script folder.
        const DataFolderRef& place = folder == 1 ? gProfileFolder : gScriptFolder;
        TAbrufScript* script = CompileScriptFile(&document, name, place.volume, place.folderID);
        int16_t status = kReady;
        try {
            if (!keepOnly)
                status = script->RunFromLabel({}, 0);
        } catch (...) {
            // The script belongs to this method, so it is freed here before the failure travels
            // on.
            script->Free();
            throw;
        }
        script->Free();
        return status;
    }
    // The label is looked up first, so a missing script or label gives kNoProfile and nothing
    // runs.
    int16_t RunLabel(TAbrufDocument& document, std::string_view label) override
    {
        if (document.fProfileScript == nullptr || document.fProfileScript->FindLabel(label) < 0)
            return kNoProfile;
        return document.fProfileScript->RunFromLabel(label, 0);
    }
};

// Empty both when the key is absent and when its value gives no integer.
std::optional<int64_t> PreferenceNumber(const std::string& key)
{
    const auto value = cf::Preferences::Application().Get(key);
    return value ? cf::IntegerOfValue(*value) : std::nullopt;
}

// Answers 0 for a missing or non-numeric preference, which PrepareForAccount takes as no override.
// Numbers outside 16 bits are clamped rather than wrapped: 40000 becomes 32767.
int16_t ParserVersionOf(const std::string& key)
{
    const auto number = PreferenceNumber(key);
    return number ? static_cast<int16_t>(std::clamp<int64_t>(*number, INT16_MIN, INT16_MAX)) : int16_t{0};
}

// Takes the highest byte first, so 0x54455854 gives "TEXT". The cast to unsigned keeps the shift
// free of sign extension.
std::string FourCharacters(int32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(code) >> (24 - 8 * i)) & 0xFF);
    return text;
}

// A name the script folder may hold: no path, no hidden or special name.
bool IsPlainScriptName(std::string_view name)
{
    return IsPlainProfileFilePart(name) && name != "." && name != "..";
}

// Empty unless a test has set it; AbrufBankDataCentre then asks the kernel lookup.
std::function<int32_t(std::string_view)> gDataCentreLookup;

} // namespace

// Declared outside the unnamed namespace so that it has external linkage and can be defined in
// another source file.
int32_t KernelBankDataCentre(std::string_view bankCode);

int32_t AbrufBankDataCentre(std::string_view bankCode)
{
    return gDataCentreLookup ? gDataCentreLookup(bankCode) : KernelBankDataCentre(bankCode);
}

// Passing an empty function brings the kernel lookup back.
void SetAbrufDataCentreForTesting(std::function<int32_t(std::string_view)> lookup)
{
    gDataCentreLookup = std::move(lookup);
}

AbrufScriptEngine& StandardAbrufScriptEngine()
{
    // Built on the first call and kept until the program ends, so the pointer handed to
    // SetAbrufScriptEngine stays valid.
    static StandardEngine engine;
    return engine;
}

void InstallAbrufScriptEngine() { SetAbrufScriptEngine(&StandardAbrufScriptEngine()); }

// Connects the generic objects with the profile script. Each answer fetches the document at the
// time of the call, so none of them holds a document pointer that could go stale.
void InstallGenericObjectAnswers()
{
    GenericObjectAnswers answers;
    answers.callback = [](void* object, const std::string& text, int16_t& value) {
        TAbrufDocument* document = EnsureAbrufDocument();
        document->fCallbackText = text;
        // Cleared before the hook, so a script that sets no result gives 0 and not the result of
        // an earlier callback. The same 0 is delivered when no matching label exists, because
        // RunClassHook then also answers 0.
        document->fResultVariable = 0;
        const int32_t result = document->RunClassHook(reinterpret_cast<uintptr_t>(object), false);
        if (result == 0)
            value = document->fResultVariable;
        return result;
    };
    answers.notify = [](void* object) {
        return EnsureAbrufDocument()->RunClassHook(reinterpret_cast<uintptr_t>(object), true);
    };
    answers.mappedValue = [](void* object, int32_t field, std::string& value) {
        return EnsureAbrufDocument()->RunMapHook(reinterpret_cast<uintptr_t>(object), field, value);
    };
    SetGenericObjectAnswers(std::move(answers));
}

// In both caches -2 means not looked up yet, another negative number means known to be missing,
// and 0 or more is the label's position. Positions belong to one compiled script, so the caches
// must be cleared whenever the profile script changes.
void TAbrufDocument::ResetLabelCaches()
{
    fLabelCache.fill(-2);
    for (auto& group : fFieldHookCache)
        group.fill(-2);
}

// Item is an index into the list of script names. A missing label is cached too, so the script is
// searched once per item. Without a script the answer is false and nothing is cached, which leaves
// the entry open for a script loaded later.
bool TAbrufDocument::HasProfileLabel(int16_t item)
{
    if (fProfileScript == nullptr || item < 0 || item >= static_cast<int16_t>(fLabelCache.size()))
        return false;
    int16_t& cached = fLabelCache[static_cast<size_t>(item)];
    if (cached == -2)
        cached = static_cast<int16_t>(fProfileScript->FindLabel(res::GetIndString(kAbrufScriptNames, item)));
    return cached >= 0;
}

// Puts the variables and other bank-dependent state back to their defaults. It has to run before
// the preparation procedure and the profile, since their settings would otherwise be overwritten.
void TAbrufDocument::ResetForBank(std::string_view bankCode)
{
    for (int32_t n : {25, 26, 27, 43, 44, 45, 49, 56, 57, 86, 87, 90, 91, 92, 93, 131, 132, 136, 154, 155, 165, 177,
                      189, 190, 197})
        SetVariable(n, "false");
    SetVariable(28, "");
    SetVariable(105, "");
    for (int32_t n : {24, 59, 89, 94, 95, 133, 137, 138, 139, 140, 153, 184, 185, 196})
        SetVariable(n, "true");
    SetVariable(53, std::string(36, '1'));
    const std::pair<int32_t, const char*> numbers[] = {{104, "7"}, {108, "2. PIN"}, {111, "2"}, {112, "23"},
                                                       {121, "5"}, {122, "5"},      {123, "15"}, {124, "1000"},
                                                       {125, "0"}, {164, "7"},      {187, "0"},  {200, "2"}};
    for (const auto& [n, text] : numbers)
        SetVariable(n, text);
    fLatestDate = Today();
    fUserVariables.clear();
    GetRingBuffer()->Clear();
    fDataCentre = AbrufBankDataCentre(bankCode);
    // This is the general version; PrepareForAccount may replace it at its end with one for the
    // data centre.
    fRecord.parserVersion = ParserVersionOf(std::string(kParserVersionKey));
    ResetLabelCaches();
    for (auto& text : fGeneralTexts)
        text.clear();
}

// Compares the eight characters after the first underscore with the bank code, where a lowercase x
// stands for any digit. "BTX_1005xxxx_P" matches 10050000 and gives 8; for 10060000 the fourth
// character differs and the answer is 0. What follows the eight characters is ignored.
int16_t TAbrufDocument::MatchProfileName(std::string_view fileName, std::string_view bankCode)
{
    const size_t underscore = fileName.find('_');
    if (underscore == std::string_view::npos || fileName.size() - underscore - 1 < 8 || bankCode.size() < 8)
        return 0;
    for (size_t i = 0; i < 8; ++i) {
        const char c = fileName[underscore + 1 + i];
        if (c == 'x')
            continue;
        if (c < '0' || c > '9' || c != bankCode[i])
            return 0;
    }
    return 8;
}

// Calls the test for each name in sorted order until it returns true. Errors while reading the
// folder raise nothing: the names gathered so far are still offered.
void TAbrufDocument::ForEachProfileFile(int32_t folderID, const std::function<bool(const std::string&)>& test)
{
    const std::string folder = files::FolderPath(folderID);
    if (folderID == 0 || folder.empty())
        return;
    // The folder's index order is the order of the names.
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory iteration has no guaranteed order, so sorting makes the choice repeatable. Digits
    // sort before x, so with the same beginning "BTX_10050000_P" is tried before "BTX_100xxxxx_P".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (test(name))
            return;
}

// Answers the first matching name in sorted order, or an empty string when there is none.
std::string TAbrufDocument::FindProfileFile(std::string_view bankCode, int32_t folderID)
{
    std::string found;
    ForEachProfileFile(folderID, [&](const std::string& name) {
        if (MatchProfileName(name, bankCode) == 0)
            return false;
        found = name;
        return true;
    });
    return found;
}

// Runs the matching archive through a filter that extracts the profile for this bank into the
// profile folder. False means that no archive matches; true means that one was read, even if it
// held nothing for the bank, so the caller has to search the profile folder again.
bool TAbrufDocument::LoadFilterProfile(std::string_view bankCode)
{
    const std::string archive = FindProfileFile(bankCode, gProfileArchiveFolder.folderID);
    if (archive.empty())
        return false;
    bool written = false;
    // The non-throwing new returns null when memory runs out, which is then raised as a Failure
    // like the other errors here.
    auto* filter = new (std::nothrow) TFilterProfileStream();
    if (filter == nullptr)
        Failure(-108, 0);
    filter->InitFilterProfileStream(bankCode, gProfileFolder.volume, gProfileFolder.folderID);
    auto* input = new (std::nothrow) TOwnFileInStream();
    try {
        if (input == nullptr)
            Failure(-108, 0);
        // A failure here has freed the input stream.
        input->InitOwnFileInStream(archive, gProfileArchiveFolder.volume, gProfileArchiveFolder.folderID);
    } catch (...) {
        // Only the filter is left to free here, as the two streams are not linked yet.
        filter->Free();
        throw;
    }
    try {
        // The filter has to be linked in before Run, which drives the archive's content through
        // it. From here on both streams are freed separately, on failure as well as on success.
        input->InsertBefore(filter);
        input->Run();
        // Read before the filter is freed below.
        written = filter->fWritten;
    } catch (...) {
        input->Free();
        filter->Free();
        throw;
    }
    input->Free();
    filter->Free();
    if (!written) {
        // Later lookups find this marker and try no further extraction.
        auto* marker = new (std::nothrow) TFileOutStream();
        if (marker == nullptr)
            Failure(-108, 0);
        // The name is chosen so that MatchProfileName accepts it: in "Kein BTX_10050000_P" the
        // bank code follows the first underscore. FindProfileFile therefore finds the marker and
        // the archive is not opened again.
        marker->InitFileOutStream(gProfileFolder.volume, gProfileFolder.folderID,
                                  "Kein BTX_" + std::string(bankCode) + "_P", kProfileCreator, kProfileFileType, true);
        marker->Free();
    }
    return true;
}

// Makes the account current for the length of the call, resets the bank state, runs the bank's
// profile and compiles the profile script that the hooks use later. The previous account is put
// back on return and on failure. A null account raises a failure before anything is changed.
int16_t TAbrufDocument::PrepareForAccount(TEigenkonto* account, bool& profileMade, int16_t mode)
{
    profileMade = false;
    if (account == nullptr)
        Failure(-32532, 0);
    TEigenkonto* previous = fAccount;
    // The extra reference keeps the previous account alive while another one is current. The
    // restore step gives it up again, so each way out must run that step exactly once.
    if (previous != nullptr)
        previous->Retain();
    const auto restore = [&] {
        if (previous != nullptr) {
            SetAccount(previous);
            ReleaseEntity(previous);
        } else {
            ReleaseAccount();
        }
    };
    int16_t status = kReady;
    try {
        SetAccount(account);
        const int32_t bank = account->GetBLZ();
        // Flag 155 is read as the last preparation left it, before ResetForBank sets it to false.
        // When it is on, the account number becomes part of the key, so two accounts at one bank
        // are prepared separately; otherwise the bank and mode decide.
        const std::string accountText = GetVariableFlag(155) ? account->GetKontonummer(0) : std::string();
        if (bank == fPreparedBank && mode == fPreparedMode && accountText == fPreparedAccount) {
            restore();
            return fPreparedStatus;
        }
        fPreparedBank = bank;
        fPreparedMode = mode;
        fPreparedAccount = accountText;
        fRunMode = mode;
        if (fProfileScript != nullptr) {
            TAbrufScript* old = fProfileScript;
            // The member is cleared before the script is freed, and it stays null on the early
            // returns below, so the hooks then find no script instead of the previous bank's.
            fProfileScript = nullptr;
            old->Free();
        }
        fProfileCapabilities.fill(false);
        char code[16];
        // Pads with leading zeros, as MatchProfileName needs eight digits: 1234567 becomes
        // "01234567".
        std::snprintf(code, sizeof code, "%08d", static_cast<int>(bank));
        const std::string bankCode = code;
        ResetForBank(bankCode);
        // A lambda, so that each early return only yields a status and still passes through the
        // restore step below.
        status = [&]() -> int16_t {
            if (bank == 0)
                return kNoProfile;
            const int16_t procedure = RunProcedure(kPreparationProcedure);
            // A missing preparation procedure is no obstacle; any other unsuccessful status ends
            // the preparation as if there were no profile.
            if (procedure != kReady && procedure != kNoProfile)
                return kNoProfile;
            std::string profile = FindProfileFile(bankCode, gProfileFolder.folderID);
            // The archive is tried only when the profile folder has no match, and the second
            // search picks up what the extraction wrote there.
            if (profile.empty() && LoadFilterProfile(bankCode)) {
                profileMade = true;
                profile = FindProfileFile(bankCode, gProfileFolder.folderID);
            }
            if (profile.empty()) {
                // Modes 1 and 2 can go on without a profile because they have script names of
                // their own below.
                if (mode != 1 && mode != 2)
                    return kNoProfile;
            } else {
                const int16_t ran = RunScriptFile(profile, 1, true, false);
                if (ran != kReady)
                    return ran;
                if (mode == 0 && fProfileName == "Kordoba")
                    SetVariable(165, "true");
            }
            // The order decides. The fixed names for modes 1 and 2 come first, as long as flags
            // 185 and 196 still have their default of true; then the name a profile has set; last
            // a file in the script folder that matches the bank code.
            std::string name;
            if (mode == 1 && GetVariableFlag(185))
                name = "HBCI";
            else if (mode == 2 && GetVariableFlag(196))
                name = "MT940Import";
            else if (!fProfileName.empty())
                name = fProfileName;
            else
                name = FindProfileFile(bankCode, gScriptFolder.folderID);
            if (name.empty())
                return kNoProfile;
            // The name may come from a profile: only a plain name of the
            // script folder is read.
            if (!IsPlainScriptName(name))
                return kNoProfile;
            int16_t compiled = kReady;
            TAbrufScript* script = nullptr;
            try {
                script = CompileScriptFile(this, name, gScriptFolder.volume, gScriptFolder.folderID);
            } catch (...) {
                const TMAException failure = CaughtFailure(std::current_exception());
                // A compile failure becomes a status instead of being raised. Error -43 gives the
                // same answer as a bank without a profile, and other errors are clamped to 16
                // bits.
                compiled = failure.error == -43 ? kNoProfile
                                                : static_cast<int16_t>(std::clamp<int32_t>(failure.error, INT16_MIN,
                                                                                           INT16_MAX));
                ReportScriptResult(name, compiled, 0);
            }
            if (compiled != kReady)
                return compiled;
            // Must be set before the capabilities are read, since HasProfileLabel searches this
            // script. The document keeps it until the next full preparation frees it.
            fProfileScript = script;
            for (size_t i = 0; i < std::size(kCapabilityLabels); ++i)
                fProfileCapabilities[i] = HasProfileLabel(kCapabilityLabels[i]);
            // The fifth capability depends on flag 131, which the procedure or the profile may
            // have changed by now: label 27 when it is on, otherwise label 24.
            fProfileCapabilities[4] = HasProfileLabel(GetVariableFlag(131) ? 27 : 24);
            // The start label is optional, but when it exists its status must be kReady for the
            // preparation to succeed.
            if (HasProfileLabel(kStartLabel)) {
                const int16_t ran = RunProfileLabel(kStartLabel);
                if (ran != kReady)
                    return ran;
            }
            if (fDataCentre != 0) {
                const int16_t version =
                    ParserVersionOf(std::string(kParserVersionKey) + std::to_string(fDataCentre));
                if (version != 0)
                    fRecord.parserVersion = version;
            }
            return kReady;
        }();
    } catch (...) {
        // The failure is captured first, then the account is restored, and then the same error and
        // message are raised again.
        const TMAException failure = CaughtFailure(std::current_exception());
        restore();
        Failure(failure.error, failure.message);
    }
    restore();
    // Kept for later calls with the same bank, mode and account text, which return it without
    // running anything.
    fPreparedStatus = status;
    return status;
}

// Runs the profile's own script for one statement field and answers true only if it ran and ended
// with kReady. A missing script or label, a number out of range, another status and a raised error
// all give false.
bool TAbrufDocument::RunFieldHook(int16_t group, int32_t subfield)
{
    if (fProfileScript == nullptr || group < 0 || group > 2 || subfield < -78 || subfield > 78)
        return false;
    static constexpr const char* kGroups[] = {"NS", "86", "61"};
    const std::string groupText = kGroups[group];
    std::string subText;
    if (subfield < 0) {
        // Negative numbers stand for letters: -1 gives "a" and -26 gives "z". Others are written
        // with at least two digits, so group 1 with subfield 5 looks for "_MT940Feld86_05" and
        // group 2 with -1 for "_MT940Feld61_a".
        subText = std::string(1, static_cast<char>(96 - subfield));
    } else {
        subText = std::to_string(subfield);
        if (subText.size() == 1)
            subText.insert(0, "0");
    }
    const std::string label = "_MT940Feld" + groupText + "_" + subText;
    // Adding 78 shifts the range from -78 to 78 onto the indices 0 to 156.
    int16_t& cached = fFieldHookCache[static_cast<size_t>(group)][static_cast<size_t>(subfield + 78)];
    if (cached == -2)
        cached = static_cast<int16_t>(fProfileScript->FindLabel(label));
    if (cached < 0)
        return false;
    const bool trace = GetVariableFlag(135);
    if (trace) {
        if (subfield < 0)
            AddProtocolItem("Lese MT940-Feld " + groupText + ", " + std::to_string(-subfield) + ". Unterfeld", 0, 0);
        else
            AddProtocolItem("Lese MT940-Feld " + groupText + ", Unterfeld " + subText, 0, 0);
    }
    int16_t status = kReady;
    try {
        // Starts at the cached position, so the label is not searched for again.
        status = fProfileScript->RunFromLabel({}, cached);
    } catch (...) {
        status = static_cast<int16_t>(std::clamp<int32_t>(CaughtFailure(std::current_exception()).error, INT16_MIN,
                                                          INT16_MAX));
    }
    if (trace)
        ReportScriptResult({}, status, 0);
    return status == kReady;
}

namespace {

// Runs the profile script from the label with the object current; answers
// the run's status or raises what the run raised, the current object
// restored either way.
int16_t RunWithObject(TAbrufDocument& document, uintptr_t object, const std::string& label)
{
    // Remembered rather than set to zero afterwards, so that a nested run gives the outer one its
    // object back.
    const uintptr_t remembered = document.fGenericObject;
    document.fGenericObject = object;
    try {
        const int16_t status = document.fProfileScript->RunFromLabel(label, 0);
        document.fGenericObject = remembered;
        return status;
    } catch (...) {
        document.fGenericObject = remembered;
        throw;
    }
}

} // namespace

// Runs "_pre" or "_post" plus the object's four-character class code, for example "_preTEXT". No
// script, no such label, kReady and kHintStatus all answer 0; another status gives
// kUnexpectedStatus. Raised errors are returned as their number, so no exception reaches the
// generic objects.
int32_t TAbrufDocument::RunClassHook(uintptr_t object, bool after)
{
    try {
        if (fProfileScript == nullptr)
            return 0;
        const std::string label = (after ? "_post" : "_pre") + FourCharacters(GOGetType(object, GOCodeOf("clas")));
        if (fProfileScript->FindLabel(label) < 0)
            return 0;
        const int16_t status = RunWithObject(*this, object, label);
        return status == kReady || status == kHintStatus ? 0 : kUnexpectedStatus;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Lets the script replace a field's text through a label made of "_map", the class code and the
// field code. The value starts as the field's own text, or empty if the object lacks the field,
// and keeps it when there is no hook.
int32_t TAbrufDocument::RunMapHook(uintptr_t object, int32_t fieldCode, std::string& value)
{
    try {
        value = GOHasField(object, fieldCode) ? GOGetString(object, fieldCode) : std::string();
        if (fProfileScript == nullptr)
            return 0;
        const std::string label = "_map" + FourCharacters(GOGetType(object, GOCodeOf("clas"))) + FourCharacters(fieldCode);
        if (fProfileScript->FindLabel(label) < 0)
            return 0;
        const int16_t status = RunWithObject(*this, object, label);
        if (status == kReady) {
            // The script hands over its text in variable 30, which counts only with kReady; after
            // kHintStatus the field's own text stands.
            value = GetVariable(30);
            return 0;
        }
        return status == kHintStatus ? 0 : kUnexpectedStatus;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Joins texts with a carriage return: "A" followed by "B  " becomes "A\rB". Trailing spaces are
// cut first, so a text of spaces alone adds no empty line.
void TAbrufDocument::AppendToVariable(int32_t number, std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return;
    std::string value = GetVariable(number);
    if (!value.empty())
        value += '\r';
    value += text;
    SetVariable(number, value);
}

// Handles command 109 and ignores the others. The text replaces the content of the ring buffer, so
// an empty text just clears it.
void TAbrufDocument::RunDocumentCommand(int32_t command, std::string_view text)
{
    if (command != 109)
        return;
    fRingBuffer->Clear();
    if (!text.empty())
        fRingBuffer->PutGrowing(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}
