/*
 * Streams that read files block by block, descramble them, append an end mark to scripts and cut
 * one profile out of an archive, plus the lookup of the data folders. A source's Step fills its
 * ring buffer when that is empty and then drains it; the Fill of a subclass calls its parent's
 * first and then works on what came in. The profile filter is a later stage: it searches the bytes
 * given to Write for its section and, on a match, puts a file stream behind itself for the
 * contents. SetUpDataFolders sets the global folder references, which stay at their default where
 * a folder fails.
 */
#include "UInStreams.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "UFailure.h"
#include "UFileUtilities.h"
#include "files/FileItems.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "ui/Alerts.h"

namespace {

constexpr int32_t kFileNotFound = -43;
constexpr int32_t kVolumeLocked = -44;
constexpr int32_t kFileLocked = -46;
constexpr int32_t kAccessDenied = -5000;
constexpr int8_t kReadPermission = 1;
constexpr size_t kLongestSpecName = 63;
constexpr size_t kLongestProfileName = 15;
constexpr uint32_t kProfileCreator = 0x5A545639; // 'ZTV9'
constexpr uint32_t kProfileFileType = 0x54455854; // 'TEXT'
constexpr int16_t kAlertList = -4;

// The file of `name` in the folder, aliases resolved, when the name is a
// plain name and the file lies inside the folder; else empty.
std::string InStreamFileInside(const std::string& folder, std::string_view name)
{
    // A slash would lead into another folder, and a NUL byte would end the name early in the
    // system calls.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(folder, error);
    if (error)
        return {};
    const std::filesystem::path resolved = std::filesystem::canonical(base / std::string(name), error);
    if (error)
        return {};
    // The trailing slash keeps siblings out: for the folder /a/b the prefix is /a/b/, which
    // /a/bc/f lacks. The root already ends in a slash.
    const std::string inside = base.string() == "/" ? "/" : base.string() + "/";
    const std::string path = resolved.string();
    if (path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0 ||
        !std::filesystem::is_regular_file(resolved, error))
        return {};
    return path;
}

} // namespace

// Each key byte is computed from the stored byte before it, so pieces must come in file order and
// share one state. The stored byte is kept aside because the plain one overwrites it in place, yet
// the next key needs it.
void DescrambleBytes(uint8_t* data, int32_t count, uint8_t& state)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t stored = data[i];
        const auto key = static_cast<uint8_t>(kScrambleMultiplier * state + kScrambleAddend);
        data[i] = static_cast<uint8_t>(stored ^ key);
        state = stored;
    }
}

// ---------------------------------------------------------------- TInStream

MA_DEFINE_CLASS(TInStream, TDataStream)

void TInStream::InitInStream()
{
    fByte = 0;
    fReference = nullptr;
    InitDataStream(kInStreamBufferSize);
}

void TInStream::Reset()
{
    TDataStream::Reset();
    fByte = 0;
    fReference = nullptr;
}

bool TInStream::IsInput() { return true; }

void TInStream::Close() {}

// ---------------------------------------------------------------- TFileInStream

MA_DEFINE_CLASS(TFileInStream, TInStream)

void TFileInStream::InitFileInStream(int16_t refNum, TMAObject* owner)
{
    InitInStream();
    fOwnerObject = owner;
    fFileRef = refNum;
    // Positions count from 1 and name the next byte to read, so fFileSize - fPosition + 1 bytes
    // remain. A 10-byte file is used up at position 11, an empty one from the start.
    fPosition = 1;
    int32_t size = 0;
    FailOSErr(files::GetEOF(refNum, size));
    fFileSize = size;
}

void TFileInStream::ReadBlock(int32_t n)
{
    int32_t count = n;
    const files::OSErr error = files::FSRead(fFileRef, count, gSharedReadBlock);
    // End of file is accepted when some bytes came before it; with none it fails like any other
    // error.
    if (error != 0 && !(error == files::kEOFErr && count > 0))
        FailOSErr(error);
    // A file that shrank while it is read ends where it ends now.
    if (count < n)
        fFileSize = fPosition + count - 1;
}

void TFileInStream::Fill()
{
    if (fPosition > fFileSize)
        return;
    // The two bytes kept back leave room for the end mark that TScriptInStream::Fill puts behind
    // the last block.
    const int32_t room = fBuffer->Capacity() - fBuffer->Count() - 2;
    const int32_t n = std::min(room, fFileSize - fPosition + 1);
    if (n <= 0)
        return;
    ReadBlock(n);
    // ReadBlock may have lowered fFileSize, so the count is taken anew. If 50 bytes were wanted at
    // position 101 and 20 came, the size is now 120 and 120 - 101 + 1 = 20 bytes are kept.
    const int32_t got = std::min(n, fFileSize - fPosition + 1);
    fBuffer->Put(gSharedReadBlock, got);
    fPosition += got;
}

void TFileInStream::Step()
{
    if (fBuffer->Count() == 0)
        Fill();
    const int32_t held = fBuffer->Count();
    fBytesOut += held;
    fBuffer->Drain(held, true);
}

// ---------------------------------------------------------------- TOwnFileInStream

MA_DEFINE_CLASS(TOwnFileInStream, TFileInStream)

void TOwnFileInStream::InitOwnFileInStream(std::string_view name, int16_t volume, int32_t folderID)
{
    fDescramble = true;
    fScramblerState = kScrambleSeed;
    // Must be set before anything can fail, because Free closes whatever fFileRef holds unless it
    // is kNoFile.
    fFileRef = kNoFile;
    // A failure here has freed the stream already.
    InitInStream();
    try {
        if (name.empty())
            Failure(0, 0);
        OpenOwnFile(name, volume, folderID);
    } catch (...) {
        Free();
        throw;
    }
}

void TOwnFileInStream::OpenOwnFile(std::string_view name, int16_t volume, int32_t folderID)
{
    const std::string_view cut = name.substr(0, kLongestSpecName);
    const std::string folder = files::FolderPath(folderID);
    // Names come from profiles and scripts too: only a plain name whose file
    // (an alias followed) lies inside the folder is opened.
    const std::string path = volume == 0 && !folder.empty() ? InStreamFileInside(folder, cut) : std::string();
    if (path.empty())
        Failure(kFileNotFound, 0);
    files::FSSpec spec{};
    FailOSErr(files::MakeFSSpec(path, spec));
    int16_t refNum = 0;
    FailOSErr(files::FSpOpenDF(spec, kReadPermission, refNum));
    // Stored at once, so that Free closes the file if GetEOF fails below.
    fFileRef = refNum;
    // Files whose name ends in _P, the ending CreateProfileFile gives its files, are read as they
    // are.
    if (cut.size() >= 2 && cut.substr(cut.size() - 2) == "_P")
        fDescramble = false;
    int32_t size = 0;
    FailOSErr(files::GetEOF(refNum, size));
    fFileSize = size;
    fPosition = 1;
}

void TOwnFileInStream::Fill()
{
    // Count and write position are noted before the parent's Fill moves them; together they tell
    // where the new bytes lie.
    const int32_t before = fBuffer->Count();
    const int32_t writeAt = fBuffer->fWritePos;
    TFileInStream::Fill();
    if (!fDescramble)
        return;
    // Descramble what came in, in place, in its at most two pieces.
    int32_t added = fBuffer->Count() - before;
    int32_t at = writeAt;
    // With 100 bytes of storage, 30 new bytes from index 90 are handled as 10 at 90 and 20 at 0.
    // fScramblerState carries the key chain across the seam and into the next Fill.
    while (added > 0) {
        const int32_t piece = std::min(added, fBuffer->fStorageSize - at);
        DescrambleBytes(fBuffer->fStorage.data() + at, piece, fScramblerState);
        added -= piece;
        at = (at + piece) % fBuffer->fStorageSize;
    }
}

void TOwnFileInStream::Step()
{
    // The stream is done once the file is read and the buffer drained. An empty script file still
    // takes one more round: Fill adds the mark, this step drains it, and the next step ends the
    // stream.
    if (fPosition > fFileSize && fBuffer->Count() == 0) {
        // A script stream still owes its end mark.
        auto* script = dynamic_cast<TScriptInStream*>(this);
        if (script == nullptr || script->fEndMarkAdded) {
            SetDone();
            return;
        }
    }
    TFileInStream::Step();
}

void TOwnFileInStream::Free()
{
    if (fFileRef != kNoFile) {
        files::FSClose(fFileRef);
        fFileRef = kNoFile;
    }
    TFileInStream::Free();
}

// ---------------------------------------------------------------- TScriptInStream

MA_DEFINE_CLASS(TScriptInStream, TOwnFileInStream)

void TScriptInStream::InitScriptInStream(std::string_view name, int16_t volume, int32_t folderID)
{
    fEndMarkAdded = false;
    InitOwnFileInStream(name, volume, folderID);
}

void TScriptInStream::Write(const uint8_t* data, int32_t& count) { PassOn(data, count); }

void TScriptInStream::Fill()
{
    TOwnFileInStream::Fill();
    // Added after the parent's Fill has descrambled the block, so the mark itself is not altered.
    // The flag keeps it to one mark, and Step waits for that flag before it ends the stream.
    if (fPosition > fFileSize && !fEndMarkAdded && fBuffer->Count() < fBuffer->Capacity()) {
        fBuffer->Put(&kEndOfText, 1);
        fEndMarkAdded = true;
    }
}

// ---------------------------------------------------------------- TFilterProfileStream

MA_DEFINE_CLASS(TFilterProfileStream, TDataStream)

bool IsPlainProfileFilePart(std::string_view part)
{
    // Refusing a leading dot also rules out "." and "..".
    if (part.empty() || part.front() == '.' || part.front() == '-')
        return false;
    return std::none_of(part.begin(), part.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters.
        const auto byte = static_cast<uint8_t>(c);
        return c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

// The section sought is an opening brace, the profile name, one separator byte, a file part and a
// closing brace, with the contents running to the next opening brace. For profile abc,
// "{abc:k1}data{" writes "data" to the file k1_abc_P.
void TFilterProfileStream::InitFilterProfileStream(std::string_view profileName, int16_t volume, int32_t folderID)
{
    fProfileName = std::string(profileName.substr(0, kLongestProfileName));
    fState = kSearching;
    fMatchLength = 1;
    fPattern = "{" + fProfileName;
    fVolume = volume;
    fFolderID = folderID;
    fWritten = false;
    fMatched.clear();
    InitDataStream(0);
}

void TFilterProfileStream::Free()
{
    // The output stage behind is the filter's own; freeing it writes the file.
    if (fNext != nullptr && dynamic_cast<TFileOutStream*>(fNext) != nullptr) {
        TDataStream* output = fNext;
        Unlink();
        output->Free();
    }
    TDataStream::Free();
}

// The wildcard works on the archive's side alone: archive "{12x4" fits profile 1234, while an x in
// the profile name is matched by an x only. The opening brace must match exactly.
bool TFilterProfileStream::MatchesPattern(size_t index, uint8_t byte) const
{
    const auto wanted = static_cast<uint8_t>(fPattern[index]);
    // An "x" of the archive's section name stands for any character.
    return byte == wanted || (index > 0 && byte == 'x');
}

// Marks the head of the chain as done, to end the reading of the archive. Bytes that still arrive
// are skipped by Write in state kDone.
void TFilterProfileStream::StopInput() { FirstStage()->SetDone(); }

void TFilterProfileStream::CreateProfileFile()
{
    const std::string name = fPattern + "_" + fProfileName + "_P";
    auto* output = new (std::nothrow) TFileOutStream();
    if (output == nullptr)
        Failure(-108, 0);
    try {
        output->InitFileOutStream(static_cast<int16_t>(fVolume), fFolderID, name, kProfileCreator, kProfileFileType,
                                  true);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        output->Free();
        int32_t error = failure.error;
        // A permission error joins the access-denied case, so that it shows the same alert as a
        // locked volume or file. That branch raises a failure; the lines after it serve the
        // remaining errors.
        if (error == files::kPermissionErr)
            error = kAccessDenied;
        if (error == kVolumeLocked || error == kFileLocked || error == kAccessDenied) {
            ui::ParamText("Profile", std::to_string(error), "", "");
            FailureWithDefaultMessage(error, 0, MakeMessageNumber(kAlertFolderNotWritable, kAlertList));
        }
        // Other errors of the creation leave the profile unwritten.
        StopInput();
        fState = kDone;
        return;
    }
    // From here on, what Write hands to PassOn goes to the new file stream.
    output->InsertAfter(this);
    fState = kCopying;
}

void TFilterProfileStream::Write(const uint8_t* data, int32_t& count)
{
    fBytesIn += count;
    int32_t i = 0;
    while (i < count) {
        const uint8_t byte = data[i];
        switch (fState) {
        case kSearching:
        case kPartialMatch:
            // The archive bytes matched so far, kept across deliveries; on a
            // mismatch the match restarts at the next "{" among them.
            fMatched.push_back(static_cast<char>(byte));
            // Leading bytes are dropped until the rest fits the start of the pattern. For the
            // pattern "{ab" and the input "{a{ab", the second brace breaks the match, "{" and "a"
            // are dropped, and the match goes on from that brace.
            while (!fMatched.empty()) {
                bool matches = true;
                for (size_t k = 0; k < fMatched.size() && matches; ++k)
                    matches = MatchesPattern(k, static_cast<uint8_t>(fMatched[k]));
                if (matches)
                    break;
                fMatched.erase(0, 1);
            }
            fMatchLength = static_cast<int16_t>(std::max<size_t>(1, fMatched.size()));
            if (fMatched.size() == fPattern.size()) {
                fMatched.clear();
                fState = kSeparator;
            } else {
                fState = fMatched.empty() ? kSearching : kPartialMatch;
            }
            ++i;
            break;
        case kSeparator:
            // The pattern has served its purpose and now collects the file part, so one stream
            // extracts a single section.
            fPattern.clear();
            fState = kCollecting;
            ++i;
            break;
        case kCollecting:
            ++i;
            // Tested before the closing brace, so the longest part accepted has kLongestFilePart -
            // 1 bytes.
            if (fPattern.size() >= kLongestFilePart) {
                StopInput();
                fState = kDone;
            } else if (byte == '}') {
                // The part names a file in the profile folder: it must be a
                // plain name, or nothing is written.
                if (IsPlainProfileFilePart(fPattern)) {
                    CreateProfileFile();
                } else {
                    StopInput();
                    fState = kDone;
                }
            } else {
                fPattern.push_back(static_cast<char>(byte));
            }
            break;
        case kCopying: {
            const uint8_t* end = std::find(data + i, data + count, uint8_t{'{'});
            const auto n = static_cast<int32_t>(end - (data + i));
            if (n > 0)
                PassOn(data + i, n);
            i += n;
            // The next opening brace ends the section and sets fWritten; when the archive ends
            // without one, the copied bytes have been passed on but fWritten stays false.
            if (i < count) {
                StopInput();
                fWritten = true;
                fState = kDone;
            }
            break;
        }
        default:
            i = count;
            break;
        }
    }
}

// ---------------------------------------------------------------- the folders

DataFolderRef gProfileFolder;
DataFolderRef gProtocolFolder;
DataFolderRef gScriptFolder;
DataFolderRef gProfileArchiveFolder;

DataFolderPlaces StandardDataFolderPlaces()
{
    DataFolderPlaces places;
    places.supportFolder = files::DataFolder();
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read the folder stays empty, and SetUpDataFolders then reports both
    // installed folders as not found.
    if (!error)
        places.installedFolder = (program.parent_path() / "SharedSupport").string();
    return places;
}

void ShowFolderAlert(int16_t alert, const std::string& folder, int32_t error)
{
    ShowAlertWithStrings(alert, nullptr, folder, std::to_string(error), "", "");
}

void SetUpDataFolders(const DataFolderPlaces& places, const FolderAlertReporter& report)
{
    // Cleared first, so that a second call leaves no reference from an earlier one where a folder
    // now fails.
    gProfileFolder = gProtocolFolder = gScriptFolder = gProfileArchiveFolder = DataFolderRef{};
    // The support folder itself is made first; what fails there shows in
    // the alerts of its folders.
    if (!places.supportFolder.empty())
        files::MakeFolders(places.supportFolder);
    const int32_t supportID = places.supportFolder.empty() ? 0 : files::FolderID(places.supportFolder);
    // The members refer to the globals, so assigning folder.ref below sets the global itself, even
    // through a const element.
    const struct {
        const char* name;
        DataFolderRef& ref;
    } supportFolders[] = {{"Profile", gProfileFolder}, {"Protokolle", gProtocolFolder}};
    for (const auto& folder : supportFolders) {
        bool created = false, notWritable = false, alias = false;
        int32_t id = 0;
        int16_t volume = 0;
        // Without a support folder the call is skipped and all flags stay false, so error -120 is
        // reported with kAlertSupportFolderFailed.
        const int16_t error = supportID == 0 ? int16_t{-120}
                                             : FindOrCreateFolder(folder.name, 0, supportID, true, true, created,
                                                                  notWritable, alias, id, volume);
        if (error != 0) {
            // A folder that is not writable takes precedence over the alias alert. The loop goes
            // on, so one failing folder does not keep the other from being set up.
            report(notWritable ? kAlertFolderNotWritable : alias ? kAlertFolderWasAlias : kAlertSupportFolderFailed,
                   folder.name, error);
            continue;
        }
        folder.ref = DataFolderRef{volume, id};
    }
    const struct {
        const char* name;
        DataFolderRef& ref;
    } installedFolders[] = {{"Skripte", gScriptFolder}, {"Profilarchive", gProfileArchiveFolder}};
    for (const auto& folder : installedFolders) {
        int32_t id = 0;
        int16_t volume = 0;
        // These folders are looked up and not created, unlike the two above.
        const int16_t error = places.installedFolder.empty()
                                  ? int16_t{kFileNotFound}
                                  : LocateFolderItem(files::FileURLOfPath(places.installedFolder), folder.name, true,
                                                     true, id, volume);
        if (error != 0) {
            report(kAlertInstalledFolderMissing, folder.name, error);
            continue;
        }
        folder.ref = DataFolderRef{volume, id};
    }
}
