/*
 * Turns the names the smart-card service reports into long-lived reader objects and answers
 * lookups, list requests and polls from them. Discovery fetches the names over a shared listing
 * context, refreshes the readers it knows, creates the others, and sorts all of them by class
 * flags into six lists swapped in under the object's lock. Lookups cut the name at the separator
 * and consult a map that readers fill while they attach. Polling runs discovery, then the readers'
 * event queues, then the registry's own, where a posted error stops the events. The kernel entries
 * at the end refuse work until the kernel has started.
 */
#include "UHBCISCReaderHandler.h"

#include <algorithm>
#include <optional>
#include <string>

#include "CCallbackHandler.h"
#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIProtokollHandler.h"
#include "KernelEntry.h"
#include "UHBCISCReaderShLibPCSC.h"
#include "UHBCISmartCardApp.h"
#include "UHBCIText.h"

namespace {
constexpr const char* kUnit = "VODARUR/UHBCISCReaderHandler";
constexpr int32_t kNoContextCode = -32630;
constexpr int32_t kServiceStoppedCode = -32631;

// Silent once teardown has begun, so that destructors running at process exit do not reach for the
// protocol singleton.
void LogLineSCReaderHandler(const std::string& line)
{
    if (!IsCardTeardown())
        CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
}

// Both codes mean that contexts held so far are worthless. Callers answer by dropping them, so
// that the next listing establishes a new one.
bool IsServiceGone(int32_t code)
{
    return code == kServiceStoppedCode || code == kNoContextCode;
}

// The name without trailing blanks and digits.
std::string BaseName(const CStr255_AC& name)
{
    // Digits and blanks go in any mixture from the end: "Reader 2 00" becomes "Reader". A name
    // made of nothing else ends empty, which DiscoverReaders must not take for a match.
    std::string text(name.View());
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '0' && text.back() <= '9')))
        text.pop_back();
    return text;
}

// Peeks instead of calling GetInstance, since stopping must not create a watch that was never
// started.
void ReleaseWatch()
{
    if (auto* watch = CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::PeekInstance())
        watch->ReleaseWatchContext();
}

} // namespace

// Inside a callback fScope stays empty, and the destructor then has nothing to close.
OptionalProtokollScope::OptionalProtokollScope()
{
    if (!CCallbackHandler::GetInstance().IsInCallback())
        fScope.emplace(CHBCIProtokollHandler::GetInstance());
}

// Keeps the part before the first separator. A name without one comes back unchanged, so
// normalizing twice does no harm. A name that begins with the separator becomes empty, and
// FindReader rejects that.
CStr255_AC NormalizeReaderName(const CStr255_AC& name)
{
    const CStr255_AC separator = GetHBCIText(9003, 52);
    // An empty separator would be found at position 0 and cut each name down to nothing.
    if (separator.IsEmpty())
        return name;
    const size_t at = name.View().find(separator.View());
    if (at == std::string_view::npos)
        return name;
    return CStr255_AC(std::string(name.View().substr(0, at)).c_str());
}

CHBCISCReaderHandler::CHBCISCReaderHandler()
{
    SetStateFlag();
}

CHBCISCReaderHandler::~CHBCISCReaderHandler()
{
    // Uninstalls only itself: a separate registry that goes away must leave the process's registry
    // in place. Doing this first also lets a watch that rebuilds its list now find no registry and
    // end.
    if (GetSCReaderRegistry() == this)
        SetSCReaderRegistry(nullptr);
    // The watch holds raw reader pointers in its state array, so it has to stop before the readers
    // are deleted.
    ReleaseWatch();
    ReleaseListingContext();
    std::vector<CHBCISCReader*> readers;
    {
        // The containers are emptied under the lock, but the readers are deleted after it is
        // released: deleting a reader stops its worker thread, and nobody should wait for that
        // with the set locked.
        CLockedSection section(*this);
        readers.swap(fReaders);
        fNames.clear();
        for (auto& list : fLists)
            list.clear();
    }
    for (CHBCISCReader* reader : readers)
        delete reader;
}

CHBCISCReaderHandler& CHBCISCReaderHandler::GetInstance()
{
    struct Instance {
        CHBCISCReaderHandler* handler;
        Instance() : handler(new CHBCISCReaderHandler())
        {
            // Installed after the constructor has finished, so readers do not meet a half-built
            // registry.
            SetSCReaderRegistry(handler);
        }
        ~Instance()
        {
            // Silences the service's logging and ends the watch for good.
            SetCardTeardown();
            delete handler;
        }
    };
    // The language runs this initialization once even when several threads arrive together, and
    // runs ~Instance at process exit.
    static Instance instance;
    return *instance.handler;
}

// The position in kListKinds is the index into fLists and fHandedOut: kind 8 gives 3, kind 32
// gives 5. A combination such as 3 is no kind and throws 101.
size_t CHBCISCReaderHandler::ListIndex(uint16_t kind)
{
    const auto found = std::find(kListKinds.begin(), kListKinds.end(), kind);
    if (found == kListKinds.end())
        THROW_AC_ERROR(101);
    return static_cast<size_t>(found - kListKinds.begin());
}

// Hands out a reference into fLists without the lock. Use it on the thread that runs discovery;
// CopyReaderList serves callers that keep the pointer.
const std::vector<CStr255_AC>& CHBCISCReaderHandler::GetReaderList(uint16_t kind)
{
    return fLists[ListIndex(kind)];
}

// HBCIReaderGetList passes a raw pointer into this copy to the application. Each kind has its own
// storage, so asking for kind 2 leaves the names handed out for kind 1 intact.
const std::vector<CStr255_AC>& CHBCISCReaderHandler::CopyReaderList(uint16_t kind)
{
    const size_t index = ListIndex(kind);
    CLockedSection section(*this);
    fHandedOut[index] = fLists[index];
    return fHandedOut[index];
}

// The exchange tests and sets the flag in one step. A second call, from another thread or from
// within the running discovery, returns 0 at once and does not wait for fresh lists.
int32_t CHBCISCReaderHandler::RefreshReaders(bool delayed)
{
    if (fRefreshing.exchange(true))
        return 0;
    // Clears the flag on an exception too; otherwise one failed discovery would turn all later
    // refreshes into no-ops.
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag.store(false); }
    } reset{fRefreshing};
    DiscoverReaders(delayed);
    return 0;
}

// A reader attaching with several classes arrives here once per class name. It enters fReaders
// once, while each name gets its own entry in the map. The lock is recursive, so MapReaderName may
// take it again.
void CHBCISCReaderHandler::AddReader(const CStr255_AC& keyName, CHBCISCReader* reader)
{
    CLockedSection section(*this);
    if (std::find(fReaders.begin(), fReaders.end(), reader) == fReaders.end())
        fReaders.push_back(reader);
    MapReaderName(reader, keyName);
}

void CHBCISCReaderHandler::MapReaderName(CHBCISCReader* reader, const CStr255_AC& name)
{
    CLockedSection section(*this);
    // A name that is already mapped now leads to the newer reader.
    fNames[name] = reader;
}

// Expects a normalized name. Unknown names give null, but an empty one throws, so IsKnownReader
// throws for it as well instead of answering false.
CHBCISCReader* CHBCISCReaderHandler::FindReader(const CStr255_AC& normalized)
{
    if (normalized.IsEmpty())
        THROW_AC_ERROR(ACErr::kBadLength);
    CLockedSection section(*this);
    const auto found = fNames.find(normalized);
    return found != fNames.end() ? found->second : nullptr;
}

bool CHBCISCReaderHandler::IsKnownReader(const CStr255_AC& name)
{
    return FindReader(NormalizeReaderName(name)) != nullptr;
}

// The throwing counterpart of IsKnownReader: a reader that is not in the map raises -32609.
CHBCISCReader& CHBCISCReaderHandler::GetReader(const CStr255_AC& name)
{
    CHBCISCReader* reader = FindReader(NormalizeReaderName(name));
    if (reader == nullptr)
        THROW_AC_ERROR(-32609);
    return *reader;
}

// One reader object is mapped under several class names, so the class the caller means can be told
// only from the name and not from the object. readerClass stays untouched when the lookup throws.
CHBCISCReader& CHBCISCReaderHandler::GetReaderAndClass(const CStr255_AC& name, uint16_t& readerClass)
{
    CHBCISCReader& reader = GetReader(name);
    readerClass = reader.GetClassFromName(NormalizeReaderName(name));
    return reader;
}

CHBCISmartCard& CHBCISCReaderHandler::GetReaderCard(const CStr255_AC& name)
{
    return GetReader(name).GetOrDetectCard();
}

CHBCISmartCard& CHBCISCReaderHandler::GetReaderCardAndClass(const CStr255_AC& name, uint16_t& readerClass)
{
    return GetReaderAndClass(name, readerClass).GetOrDetectCard();
}

bool CHBCISCReaderHandler::HasCurrentReader() const
{
    return fCurrentReader.load() != nullptr;
}

CHBCISCReader* CHBCISCReaderHandler::GetCurrentReader() const
{
    return fCurrentReader.load();
}

// The new reader is marked as selected, while the previous one keeps its mark. ChooseReaderForCard
// relies on the mark to see which reader was picked during its callback.
void CHBCISCReaderHandler::SetCurrentReader(CHBCISCReader* reader)
{
    fCurrentReader.store(reader);
    if (reader != nullptr)
        reader->SetSelected(true);
}

// A copy, so callers can loop without holding the lock while discovery adds readers. The pointers
// stay good because readers are deleted in the destructor and not before.
std::vector<CHBCISCReader*> CHBCISCReaderHandler::GetReaders()
{
    CLockedSection section(*this);
    return fReaders;
}

void CHBCISCReaderHandler::MakeAllCardsNotVerified()
{
    for (CHBCISCReader* reader : GetReaders()) {
        // One failing reader must not leave the cards in the others verified.
        try {
            reader->MakeCardNotVerified();
        } catch (const CException_AC&) {
        }
    }
}

void CHBCISCReaderHandler::ReleaseListingContext()
{
    // The exchange gives the handle to one caller alone, so two threads releasing at once cannot
    // release it twice.
    const pcsc::Context context = fListingContext.exchange(0);
    if (context != 0)
        pcsc::GetService().ReleaseContext(context);
}

// Readers are stopped first, each with its own errors swallowed so that the rest are still
// reached. The listing context and the shared watch go last.
void CHBCISCReaderHandler::StopEvents()
{
    for (CHBCISCReader* reader : GetReaders()) {
        try {
            reader->ClearStateFlagIfSet();
        } catch (const CException_AC&) {
        }
    }
    ReleaseListingContext();
    ReleaseWatch();
}

void CHBCISCReaderHandler::Shutdown()
{
    // StopEvents already releases both. The two calls after it do nothing then, unless a context
    // or watch was set up again in the meantime.
    StopEvents();
    ReleaseListingContext();
    ReleaseWatch();
}

// With the service gone the contexts go first, so that stopping the readers does not begin with
// contexts that are already dead.
void CHBCISCReaderHandler::DropContexts()
{
    ReleaseListingContext();
    ReleaseWatch();
    StopEvents();
}

void CHBCISCReaderHandler::OnServiceLost(int32_t code)
{
    // Called from a reader's worker: the contexts go now, the readers are
    // stopped by the registry's error handler on the polling thread.
    ReleaseListingContext();
    ReleaseWatch();
    PostError(code);
}

// Asks twice: a call without a buffer yields the size, the second fills the buffer. Names are
// appended to the vector, which is not cleared here. No readers gives 0 with a count of 0.
int32_t CHBCISCReaderHandler::ListPCSCReaders(pcsc::Context context, uint32_t& count, std::vector<CStr255_AC>* names)
{
    count = 0;
    pcsc::Service& service = pcsc::GetService();
    unsigned long size = 0;
    int32_t code = CHBCISCReaderShLibPCSC::MapPCSCError(service.ListReaders(context, nullptr, &size),
                                                        "SCardListReaders 1", true);
    if (code != 0)
        return code;
    if (size == 0)
        return 0;
    std::vector<char> buffer(size);
    code = CHBCISCReaderShLibPCSC::MapPCSCError(service.ListReaders(context, buffer.data(), &size),
                                                "SCardListReaders 2", true);
    if (code != 0)
        return code;
    // The second answer may be shorter than announced, or claim more than the buffer holds. The
    // loops below must stay inside both.
    size = std::min<unsigned long>(size, buffer.size());
    if (size == 0)
        return 0;
    // Each name ends in a zero and one more zero ends the list, so the last byte is left out. "A",
    // 0, "BC", 0, 0 has size 6 and zeros at 1 and 4 within range, which counts 2.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (buffer[i] == '\0')
            ++count;
    }
    if (names != nullptr) {
        size_t start = 0;
        for (uint32_t n = 0; n < count; ++n) {
            // The count guarantees a zero for each name. In the example above the first pass finds
            // 1 and takes "A", the second starts at 2, finds 4 and takes "BC".
            const size_t end = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                         buffer.begin() + static_cast<std::ptrdiff_t>(size), '\0') -
                               buffer.begin();
            std::string name(buffer.data() + start, end - start);
            // The length byte of a CStr255_AC cannot express more than 255 characters.
            if (name.size() > 255)
                name.resize(255);
            names->push_back(CStr255_AC(name.c_str()));
            start = end + 1;
        }
    }
    return 0;
}

// Establishes the listing context on first need and keeps it for later calls. A service that
// cannot be reached counts as having no readers and raises nothing.
bool CHBCISCReaderHandler::HasPCSCReaders()
{
    if (fListingContext.load() == 0) {
        pcsc::Context context = 0;
        if (pcsc::GetService().EstablishContext(pcsc::kScopeSystem, &context) != 0)
            return false;
        fListingContext.store(context);
    }
    uint32_t count = 0;
    const int32_t code = ListPCSCReaders(fListingContext.load(), count, nullptr);
    // Dropping the dead context here lets the next call establish a new one.
    if (IsServiceGone(code)) {
        DropContexts();
        return false;
    }
    return code == 0 && count > 0;
}

// No readers gives an empty result without an error. A failure after HasPCSCReaders said yes is
// thrown, also when the last reader vanished between the two listings and no name came back.
std::vector<CStr255_AC> CHBCISCReaderHandler::GetPCSCReaderNames()
{
    std::vector<CStr255_AC> names;
    if (!HasPCSCReaders())
        return names;
    uint32_t count = 0;
    const int32_t code = ListPCSCReaders(fListingContext.load(), count, &names);
    if (IsServiceGone(code))
        DropContexts();
    if (code != 0)
        THROW_AC_ERROR(code);
    if (names.empty())
        THROW_AC_ERROR(ACErr::kMemFull);
    return names;
}

// Removes the first of the texts 57 to 60 that occurs in the name, and just its first occurrence,
// before the reader object is built from what remains.
CHBCISCReader* CHBCISCReaderHandler::CreatePCSCReader(const CStr255_AC& name, bool delayed)
{
    if (!HasPCSCReaders())
        THROW_AC_ERROR(ACErr::kMemFull);
    std::string readerName(name.View());
    for (int16_t index = 57; index <= 60; ++index) {
        const CStr255_AC label = GetHBCIText(9003, index);
        if (label.IsEmpty())
            continue;
        const size_t at = readerName.find(label.View());
        if (at != std::string::npos) {
            readerName.erase(at, label.Length());
            break;
        }
    }
    auto* reader = new CHBCISCReaderShLibPCSC(CStr255_AC(readerName.c_str()));
    // The reader belongs to the registry from here on, even when attaching fails.
    {
        CLockedSection section(*this);
        fReaders.push_back(reader);
    }
    // Attaching calls AddReader of the installed registry for each class name. The reader is
    // already in fReaders there, so it is not entered twice.
    reader->Attach(delayed);
    return reader;
}

// Runs in four steps: list the names, refresh or create the readers, mark secondary interfaces,
// build the lists. Only the last swap touches fLists on success, so other threads see the old
// lists until then.
void CHBCISCReaderHandler::DiscoverReaders(bool delayed)
{
    std::vector<CStr255_AC> names;
    try {
        names = GetPCSCReaderNames();
    } catch (const CException_AC&) {
        // Without a listing no reader can be vouched for, so no old names stay on offer.
        CLockedSection section(*this);
        for (auto& list : fLists)
            list.clear();
        throw;
    }
    struct Entry {
        CHBCISCReader* reader;
        uint16_t flags;
        bool secondary;
    };
    std::vector<Entry> entries;
    for (const CStr255_AC& name : names) {
        // A reader that fails is logged and left out of the lists, while the remaining ones are
        // still processed.
        try {
            CHBCISCReader* reader = nullptr;
            if (IsKnownReader(name)) {
                reader = &GetReader(name);
                reader->Refresh(delayed);
            } else {
                reader = CreatePCSCReader(name, delayed);
            }
            entries.push_back({reader, reader->GetClassFlags(), false});
        } catch (const CException_AC& failure) {
            LogLineSCReaderHandler("CHBCISCReaderHandler::DiscoverReaders " + std::to_string(failure.GetError()));
        }
    }
    // Two TAN interfaces without signature class of one device differ only
    // in a trailing number: both are secondary interfaces.
    for (Entry& entry : entries) {
        // Reset first, because the sister interface may have been unplugged since the last
        // discovery.
        entry.reader->SetSecondaryInterface(false);
        if (entry.reader->GetBestClass(kTANApplication) == 0 || entry.reader->GetBestClass(kSignatureApplication) != 0)
            continue;
        const std::string base = BaseName(entry.reader->GetReaderName());
        for (const Entry& other : entries) {
            // "Dev 0" and "Dev 1" both have the base "Dev", so each finds the other and both are
            // marked. The empty base is excluded, or all-digit names would match each other.
            if (other.reader != entry.reader && !base.empty() && BaseName(other.reader->GetReaderName()) == base) {
                entry.secondary = true;
                entry.reader->SetSecondaryInterface(true);
                break;
            }
        }
    }
    // The index follows kListKinds. One reader can appear in several lists: with kClass1 and
    // kClass2 but no TAN class it goes into 0, 1 and 5.
    std::array<std::vector<CStr255_AC>, 6> lists;
    for (const Entry& entry : entries) {
        CHBCISCReader& reader = *entry.reader;
        if (entry.secondary) {
            // A secondary interface is offered in the last list alone, under its own name.
            lists[5].push_back(reader.GetSecondaryName());
            continue;
        }
        if ((entry.flags & CHBCISCReader::kClass1) != 0)
            lists[0].push_back(reader.GetClassDisplayName(CHBCISCReader::kClass1));
        if ((entry.flags & CHBCISCReader::kClass2) != 0)
            lists[1].push_back(reader.GetClassDisplayName(CHBCISCReader::kClass2));
        if ((entry.flags & CHBCISCReader::kClass4) != 0)
            lists[2].push_back(reader.GetClassDisplayName(CHBCISCReader::kClass4));
        if ((entry.flags & CHBCISCReader::kClass8) != 0)
            lists[3].push_back(reader.GetClassDisplayName(CHBCISCReader::kClass8));
        if (reader.GetBestClass(kSignatureApplication) == 0)
            lists[4].push_back(reader.GetNoClassDisplayName());
        if (reader.GetBestClass(kTANApplication) == 0)
            lists[5].push_back(reader.GetNoClassDisplayName());
    }
    CLockedSection section(*this);
    // The comparison has to precede the swap. A different order of the same names counts as a
    // change as well. The old lists are freed after the lock is released, since the section was
    // declared later.
    if (lists != fLists)
        fChanged.store(true);
    fLists.swap(lists);
}

// The current reader wins over the named one when it has a class for the application; the name
// then just suggests the class. The named reader is used when it is the current one or the current
// one does not fit. An empty result means that neither does.
CStr255_AC CHBCISCReaderHandler::ChooseReaderName(int16_t application, const CStr255_AC& name)
{
    // 12 covers classes 4 and 8, 3 covers 1 and 2. A TAN request naming a class 1 reader gives 1 &
    // 12 = 0, so that reader is not taken.
    const uint16_t mask = application == kTANApplication ? 12 : 3;
    uint16_t readerClass = 0;
    CHBCISCReader* named = nullptr;
    if (!name.IsEmpty() && IsKnownReader(name)) {
        CHBCISCReader& reader = GetReaderAndClass(name, readerClass);
        if ((readerClass & mask) != 0)
            named = &reader;
    }
    CHBCISCReader* current = GetCurrentReader();
    if (current != nullptr && current != named && (current->GetClassMask(application) & mask) != 0) {
        const uint16_t chosen =
            readerClass != 0 ? current->ChooseClass(application, readerClass) : current->GetBestClass(application);
        return current->GetClassDisplayName(chosen);
    }
    if (named != nullptr)
        return named->GetClassDisplayName(readerClass);
    return {};
}

CHBCISCReader& CHBCISCReaderHandler::ChooseReaderForCard(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         const CStr255_AC& userID, int16_t procedure,
                                                         ChipkartenTyp applicationType, const CStr255_AC& mediumName,
                                                         CHBCISCReader* presetReader, uint16_t presetClass,
                                                         int16_t mediumChangeState, uint16_t& readerClass)
{
    try {
        // All marks are cleared before the callback, so a reader found selected afterwards was
        // made current while the application was choosing.
        for (CHBCISCReader* reader : GetReaders())
            reader->SetSelected(false);
        const CStr255_AC presetName = presetReader != nullptr ? presetReader->GetClassName(presetClass) : CStr255_AC();
        CStr255_AC chosen;
        const int32_t answer = CHBCICallback::GetInstance().GetChipCard(
            countryCode, bankCode, userID, mediumName, procedure, presetName, chosen, mediumChangeState);
        if (answer != 0)
            THROW_AC_ERROR(answer);
        if (chosen.IsEmpty())
            THROW_AC_ERROR(-32564);
        CHBCISCReader& reader = GetReaderAndClass(chosen, readerClass);
        // Only a managed card in a reader that was not picked during the callback still needs the
        // comparison with the card expected for the medium.
        if (reader.HasCard() && !mediumName.IsEmpty() && !reader.IsSelected() && !reader.GetCard().IsUnmanaged()) {
            CHBCISmartCardApp* application = reader.GetCard().FindApplicationOfType(applicationType);
            if (application == nullptr)
                THROW_AC_ERROR(ACErr::kMemFull);
            application->CheckSameCard();
        }
        return reader;
    } catch (const CException_AC& failure) {
        LogLineSCReaderHandler(std::string("SmartCard execution error: type: ") + std::to_string(failure.GetError()) +
                " thrown at:" + kUnit);
        // The missing application above is thrown as kMemFull and leaves here as -32593, which the
        // caller can tell apart.
        if (failure.GetError() == ACErr::kMemFull)
            THROW_AC_ERROR(-32593);
        throw;
    }
}

// Between two due times this just reports the changed flag and returns 0. A discovery that throws
// leaves fLastPoll as it was, so the next call tries again at once.
int32_t CHBCISCReaderHandler::Poll(bool& changed)
{
    // While this runs, HandleAsyncEvent may show errors itself. Restore puts the previous value
    // back, also after an exception.
    const bool previousAlerts = fAlertsOn.exchange(true);
    struct Restore {
        std::atomic<bool>& flag;
        bool value;
        ~Restore() { flag.store(value); }
    } restore{fAlertsOn, previousAlerts};
    int32_t result = 0;
    size_t signatureReaders = 0;
    {
        CLockedSection section(*this);
        signatureReaders = fLists[0].size() + fLists[1].size();
    }
    const uint32_t interval = signatureReaders > 0 ? 30 : 240;
    const uint32_t now = GetAsyncEventClock().Now();
    // The unsigned difference survives a wrap of the clock: now 5 and last 0xFFFFFFF0 give 21.
    // fPolledOnce is needed because 0 in fLastPoll is no real time.
    if (!fPolledOnce || now - fLastPoll >= interval) {
        RefreshReaders(true);
        int32_t readerResult = 0;
        for (CHBCISCReader* reader : GetReaders()) {
            bool handled = false;
            const int32_t code = reader->ProcessAsyncEvents(0xFFFF, handled);
            if (code != 0)
                readerResult = code;
        }
        bool handled = false;
        const int32_t own = ProcessAsyncEvents(0xFFFF, handled);
        // The registry's own failure takes precedence. Among the readers the last failing one
        // decides.
        result = own != 0 ? own : readerResult;
        // Read again after the work, so that a slow discovery does not eat into the next interval.
        fLastPoll = GetAsyncEventClock().Now();
        fPolledOnce = true;
    }
    // Reading and clearing in one step reports a change once and loses none set by another thread.
    changed = fChanged.exchange(false);
    return result;
}

// Takes error events and leaves other kinds unhandled. An error that could be shown to the user
// returns 0, so Poll does not report it a second time; otherwise the code goes back to the caller.
int32_t CHBCISCReaderHandler::HandleAsyncEvent(const CAsyncEventRec& event, bool& handled)
{
    if (event.fKind != kEventError)
        return 0;
    handled = true;
    LogLineSCReaderHandler("CHBCISCReaderHandler::HandleAsyncEvent Error " + std::to_string(event.fValue));
    StopEvents();
    if (IsServiceGone(event.fValue)) {
        ReleaseListingContext();
        ReleaseWatch();
        StopEvents();
    }
    if (fAlertsOn.load() && !CCallbackHandler::GetInstance().IsInCallback()) {
        ShowError(event.fValue);
        return 0;
    }
    return event.fValue;
}

// ---- kernel entries --------------------------------------------------------

int32_t HBCIReaderRefresh()
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIReaderRefresh", [] {
        OptionalProtokollScope scope;
        CHBCISCReaderHandler& registry = CHBCISCReaderHandler::GetInstance();
        registry.RefreshReaders(true);
        // The caller asked for this refresh and will read the lists anyway, so the next poll need
        // not announce it.
        registry.ClearChangedFlag();
    });
}

// An empty list gives a count of 0 and a null names pointer. The names belong to the registry, so
// the caller must not free them.
int32_t HBCIReaderGetList(int16_t kind, int16_t* count, const unsigned char** names)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIReaderGetList", [&] {
        OptionalProtokollScope scope;
        if (count == nullptr || names == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        const std::vector<CStr255_AC>& list =
            CHBCISCReaderHandler::GetInstance().CopyReaderList(static_cast<uint16_t>(kind));
        *count = static_cast<int16_t>(list.size());
        // The list is an array of 256-byte length-prefixed strings as it stands.
        static_assert(sizeof(CStr255_AC) == 256);
        *names = list.empty() ? nullptr : reinterpret_cast<const unsigned char*>(list.data());
    });
}

// The buffer is both input and output and must hold 256 bytes. It comes back empty when no reader
// fits.
int32_t HBCIReaderChoose(int16_t application, unsigned char* readerName)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIReaderChoose", [&] {
        OptionalProtokollScope scope;
        if (readerName == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CStr255_AC name;
        CStr255_AC::Assign(name, readerName);
        const CStr255_AC chosen = CHBCISCReaderHandler::GetInstance().ChooseReaderName(application, name);
        CStr255_AC::Assign(readerName, chosen);
    });
}

int32_t HBCIReaderNormalizeName(unsigned char* readerName)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIReaderNormalizeName", [&] {
        if (readerName == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CStr255_AC name;
        CStr255_AC::Assign(name, readerName);
        CStr255_AC::Assign(readerName, NormalizeReaderName(name));
    });
}

int32_t HBCIReaderGetClass(const unsigned char* readerName, int16_t application, int16_t* readerClass,
                           int16_t* bestClass)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    // Set before the guarded part, so the caller finds class 1 even when the reader is not found.
    // bestClass is written on success only.
    if (readerClass != nullptr)
        *readerClass = 1;
    const int32_t result = GuardKernelEntry("HBCIReaderGetClass", [&] {
        if (readerName == nullptr || readerClass == nullptr || bestClass == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        CHBCISCReaderHandler& registry = CHBCISCReaderHandler::GetInstance();
        // Refreshing first lets a reader that was just plugged in be found by name.
        registry.RefreshReaders(true);
        CStr255_AC name;
        CStr255_AC::Assign(name, readerName);
        uint16_t found = 1;
        CHBCISCReader& reader = registry.GetReaderAndClass(name, found);
        *readerClass = static_cast<int16_t>(found);
        *bestClass = static_cast<int16_t>(reader.GetBestClass(application));
    });
    return result == ACErr::kForeign ? -32550 : result;
}

// The changed flag and an error can arrive together: the text is filled in and the code is still
// returned.
int32_t HBCIReaderPoll(unsigned char* changed, unsigned char* errorText)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("HBCIReaderPoll", [&]() -> int32_t {
        // Emptied before the arguments are checked, so no old text is left for the caller to show
        // after a failure.
        if (errorText != nullptr)
            errorText[0] = 0;
        if (changed == nullptr || errorText == nullptr)
            THROW_AC_ERROR(ACErr::kMemFull);
        bool wasChanged = false;
        const int32_t code = CHBCISCReaderHandler::GetInstance().Poll(wasChanged);
        *changed = wasChanged ? 1 : 0;
        if (code != 0) {
            CStr255_AC text = GetHBCIText(9000, 29);
            const CStr255_AC codeText = GetHBCIErrorText(code);
            ReplacePlaceholder(text, codeText, "^0");
            CStr255_AC::Assign(errorText, text);
        }
        return code;
    });
}
