/*
 * Imports entries and templates from delimited text and adds the category splits packed into one
 * column. While a line is cut into fields, ImportField only notes where that column lies;
 * DoneWithNewEntity later returns to the line and stores its splits under the entry's id. The
 * noted positions are offsets into the current line and lapse with the next SplitFields. A
 * scripting variant takes its file or text from an event, and a factory registered by name creates
 * the import for entry views.
 */
#include "UKontoeintragImportCommand.h"

#include <algorithm>
#include <cstring>

#include "UAEZentavoImportCommand.h"
#include "UApplication.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UToolboxUtilities.h"
#include "UZentavoXMLReader.h"
#include "ui/AppleEvents.h"

namespace {

constexpr int32_t kSilentCancel = 0x820000;
// Applied when a split is cut and again when a piece is taken, so ImportSplitField also shortens a
// longer range passed to it directly.
constexpr size_t kMaxPiece = 255;
constexpr uint32_t kTextType = 0x54455854;     // 'TEXT'
constexpr uint32_t kTemplateType = 0x4B4E5446; // 'KNTF'

} // namespace

// Counts the tabs in the first line: an entry of three columns would need exactly two. A file that
// can't be opened or yields no bytes is no entry file, and a first line longer than the buffer is
// judged by the part that was read.
bool IsKontoeintragTextFile(const std::string& path)
{
    files::FSSpec spec{};
    int16_t ref = 0;
    if (files::MakeFSSpec(path, spec) != 0 || files::FSpOpenDF(spec, 1, ref) != 0)
        return false;
    std::string head(static_cast<size_t>(kKontoeintragImportPuffer), '\0');
    int32_t count = kKontoeintragImportPuffer;
    // A file shorter than the buffer ends the read early; what came counts.
    (void)files::FSRead(ref, count, head.data());
    files::FSClose(ref);
    if (count <= 0)
        return false;
    head.resize(static_cast<size_t>(count));
    const size_t end = head.find_first_of("\r\n");
    const std::string_view line = std::string_view(head).substr(0, end);
    // A throwaway entry, made only to ask for its column count, so the test follows the entry
    // class instead of a fixed number.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 0);
    const int16_t columns = entry->GetColumnCount();
    ReleaseEntity(entry);
    return std::count(line.begin(), line.end(), '\t') + 1 == columns;
}

// Take × for the separator byte and A|1×B|2× as the column. From position 0 the first call gives
// A|1 and leaves 3, the second skips that separator, gives B|2 and leaves 7, and the third steps
// to 8, the length, and returns false. The closing separator thus adds no empty split.
bool NaechsterSplit(std::string_view column, int32_t& position, uint8_t splitSeparator, std::string_view& split)
{
    const auto length = static_cast<int32_t>(column.size());
    if (position < 0)
        position = 0;
    // Only one separator is skipped, so two in a row enclose an empty split: in A××B the call at 1
    // gives an empty view and leaves 2, and the next one gives B.
    if (position < length && static_cast<uint8_t>(column[static_cast<size_t>(position)]) == splitSeparator)
        ++position;
    if (position >= length)
        return false;
    const size_t end = column.find(static_cast<char>(splitSeparator), static_cast<size_t>(position));
    const size_t stop = end == std::string_view::npos ? column.size() : end;
    // The result is a view into the column, not a copy; NextSplit works out its offset from the
    // two data pointers.
    split = column.substr(static_cast<size_t>(position), stop - static_cast<size_t>(position));
    position = static_cast<int32_t>(stop);
    return true;
}

// The pieces are views into the split, which must outlive them. Empty pieces are kept so the field
// numbers stay right: A||B gives three, and an empty split gives one empty piece.
std::vector<std::string_view> SplitStuecke(std::string_view split, uint8_t fieldSeparator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = split.find(static_cast<char>(fieldSeparator), start);
        const std::string_view piece = split.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        pieces.push_back(piece.substr(0, kMaxPiece));
        if (end == std::string_view::npos)
            break;
        // Continues after the full piece, so bytes beyond the 255 are dropped and do not turn up
        // as another piece.
        start = end + 1;
    }
    return pieces;
}

KontoeintragEventAuftrag LeseKontoeintragEvent(int32_t message, const ae::AppleEvent& event, uint8_t fieldSeparator)
{
    KontoeintragEventAuftrag order;
    order.splitColumn = message == kVorlagenEvent ? kVorlageSplitSpalte : kKontoeintragSplitSpalte;
    order.fieldSeparator = fieldSeparator;
    ae::Descriptor separator;
    // A missing separator is no failure and leaves the caller's value in place, whereas a missing
    // direct object fails below.
    if (event.GetParamDesc(keyFieldSeparator, ae::typeWildCard, separator) == ae::noErr) {
        // At most 255 bytes are read; the first one is the separator.
        if (!separator.data.empty()) {
            order.fieldSeparator = separator.data[0];
            order.separatorGiven = true;
        }
    }
    order.duplicateRule = DuplicateRuleOfSaveOption(ReadEnumParam(event, keySaveOption, kSaveAsk));
    ae::Descriptor direct;
    FailOSErr(event.GetParamDesc(ae::keyDirectObject, ae::typeWildCard, direct));
    // A file is tried before text. It returns early, so the separator fallback further down
    // concerns text alone.
    if (EventDescriptorFile(direct, order.file)) {
        order.fileGiven = true;
        return order;
    }
    if (!EventDescriptorText(direct, order.text))
        FailOSErr(ae::errAECoercionFail);
    if (!order.separatorGiven && order.text.find('\t') == std::string::npos)
        order.fieldSeparator = kEventTextSeparator;
    return order;
}

// ---------------------------------------------------------------- the import

MA_DEFINE_CLASS(TKontoeintragImportCommand, TImportCommand)

void TKontoeintragImportCommand::InitKontoeintragImportCommand(int16_t command, TEvtHandler* document,
                                                               uint8_t splitFieldSeparator, uint8_t splitSeparator,
                                                               int16_t splitColumn, int16_t columnResource,
                                                               int16_t tagList, uint32_t fileType,
                                                               uint8_t fieldSeparator, uint8_t recordSeparator,
                                                               TEntityList* list, TView* view)
{
    fSplitStart = fSplitLength = fSplitPosition = 0;
    fSplit = nullptr;
    fSplitFieldSeparator = splitFieldSeparator;
    fSplitSeparator = splitSeparator;
    fSplitColumn = splitColumn;
    // The toolkit's Init expects the record separator ahead of the field separator, the reverse of
    // this method's own order.
    InitImportCommand(command, document, view, list, recordSeparator, fieldSeparator, fileType,
                      kKontoeintragImportPuffer, tagList, columnResource);
}

void TKontoeintragImportCommand::Free()
{
    // Still set when a failure left ImportSplits in the middle of a split.
    if (fSplit) {
        ReleaseEntity(fSplit);
        fSplit = nullptr;
    }
    TImportCommand::Free();
}

// In file mode the current record starts at the front of fBuffer, in event mode at fEventOffset
// within fEventData. The view is good only until that storage changes. A negative record length
// counts as 0, since the cast would otherwise make it a huge size.
std::string_view TKontoeintragImportCommand::CurrentLine() const
{
    const char* record = fFileMode ? reinterpret_cast<const char*>(fBuffer.data()) : fEventData.data() + fEventOffset;
    return {record, static_cast<size_t>(std::max<int32_t>(0, fRecordLength))};
}

int16_t TKontoeintragImportCommand::SplitFields(int32_t recordNumber)
{
    // A line without the split column must not take the previous line's.
    fSplitStart = fSplitLength = fSplitPosition = 0;
    return TImportCommand::SplitFields(recordNumber);
}

// Column numbers start at 1 and the map at 0, so column 5 is looked up at index 4. The split
// column is only remembered here, because its splits need the id of an entry that ImportSplits
// receives later.
int16_t TKontoeintragImportCommand::ImportField(int16_t column, int32_t offset, int32_t length)
{
    if (column >= 1 && column <= static_cast<int16_t>(fColumnMap.size()) &&
        fColumnMap[static_cast<size_t>(column - 1)] == fSplitColumn) {
        fSplitStart = offset;
        fSplitLength = length;
        fSplitPosition = offset;
        return 0;
    }
    return TImportCommand::ImportField(column, offset, length);
}

// The splits are stored before the toolkit finishes with the entity. The toolkit's part also runs
// when a split fails, and only then does the failure travel on. An entity that is not an entry has
// no splits to import.
void TKontoeintragImportCommand::DoneWithNewEntity(TEntity* entity)
{
    try {
        if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
            ImportSplits(entry);
    } catch (...) {
        TImportCommand::DoneWithNewEntity(entity);
        throw;
    }
    TImportCommand::DoneWithNewEntity(entity);
}

// Moves between line offsets and offsets within the column. If the column starts at 20 and holds
// two splits of three bytes, each followed by its separator, the first call sets start 20 and
// position 23, the second start 24 and position 27.
bool TKontoeintragImportCommand::NextSplit()
{
    const std::string_view line = CurrentLine();
    // A length of 0 means the line had no split column or an empty one. The last test keeps substr
    // and the later piece offsets inside the line.
    if (fSplitLength <= 0 || fSplitStart < 0 || fSplitStart + fSplitLength > static_cast<int32_t>(line.size()))
        return false;
    const std::string_view column = line.substr(static_cast<size_t>(fSplitStart), static_cast<size_t>(fSplitLength));
    int32_t position = fSplitPosition - fSplitStart;
    std::string_view split;
    if (!NaechsterSplit(column, position, fSplitSeparator, split)) {
        // Parked at the column's end, so a further call returns false as well.
        fSplitPosition = fSplitStart + fSplitLength;
        return false;
    }
    fCurrentSplitStart = fSplitStart + static_cast<int32_t>(split.data() - column.data());
    fCurrentSplitLength = static_cast<int32_t>(split.size());
    fSplitPosition = fSplitStart + position;
    return true;
}

// Uses the entry's id for every split, so the entry must already have it. A refused split is
// dropped and the loop goes on with the next one, unless the refusal itself raised a failure.
void TKontoeintragImportCommand::ImportSplits(TKontoeintrag* entry)
{
    while (NextSplit()) {
        // Every split starts from a fresh object: one that failed may hold
        // the category or amount it took, which a later, shorter split
        // would otherwise inherit.
        if (fSplit) {
            ReleaseEntity(fSplit);
            fSplit = nullptr;
        }
        auto* split = new TKontoeintragKategorie();
        try {
            split->IKontoeintragKategorie(0, entry->GetID(), nullptr);
        } catch (...) {
            ReleaseEntity(split);
            throw;
        }
        // From here Free can release the split; until now the catch above had to.
        fSplit = split;
        if (ImportOneSplit() == 0)
            StoreSplit();
    }
    // StoreSplit clears fSplit itself, so something is left here only when the last split was
    // refused.
    if (fSplit) {
        ReleaseEntity(fSplit);
        fSplit = nullptr;
    }
}

// Hands over the pieces as fields 1, 2 and so on, and stops at the first one refused. A split with
// fewer pieces leaves its later fields untouched, and CheckSplit decides whether that is enough.
int16_t TKontoeintragImportCommand::ImportOneSplit()
{
    const std::string_view line = CurrentLine();
    const std::string_view split =
        line.substr(static_cast<size_t>(fCurrentSplitStart), static_cast<size_t>(fCurrentSplitLength));
    int16_t field = 1;
    for (const std::string_view piece : SplitStuecke(split, fSplitFieldSeparator)) {
        // ImportSplitField expects offsets into the line, hence the distance from the line's start
        // and not from the split's.
        const int16_t result = ImportSplitField(field, static_cast<int32_t>(piece.data() - line.data()),
                                                static_cast<int32_t>(piece.size()));
        if (result != 0)
            return result;
        ++field;
    }
    if (CheckSplit())
        return 0;
    // An incomplete split ends an event import with a failure. A file import gets -1 instead,
    // loses that split and carries on.
    if (!fFileMode)
        Failure(fErrorBase, kSilentCancel);
    return -1;
}

int16_t TKontoeintragImportCommand::ImportSplitField(int16_t field, int32_t start, int32_t length)
{
    const std::string_view line = CurrentLine();
    const std::string piece(line.substr(static_cast<size_t>(start), std::min<size_t>(static_cast<size_t>(length), kMaxPiece)));
    // ImportSplits must have set fSplit before any piece arrives.
    FailNil(fSplit);
    // An empty category text names no category: the split stays without
    // one and is found incomplete, instead of a nameless category being
    // made up for it.
    if (field == 1 && piece.empty())
        return 0;
    if (fSplit->ImportFieldText(field, piece, fTags))
        return 0;
    // Reported as a fault of the entry's split column.
    return LogFieldError(kKontoeintragSplitSpalte, piece);
}

bool TKontoeintragImportCommand::CheckSplit()
{
    // The toolkit's completeness check looks at the prototype; the split
    // stands in for it meanwhile.
    TEntity* prototype = fPrototype;
    fPrototype = fSplit;
    bool complete = false;
    try {
        complete = CheckImportedRecord();
    } catch (...) {
        // Without the restore on both paths, fPrototype would go on pointing at a split that is
        // released soon after.
        fPrototype = prototype;
        throw;
    }
    fPrototype = prototype;
    return complete;
}

void TKontoeintragImportCommand::StoreSplit()
{
    TKontoeintragKategorie* split = fSplit;
    // Ownership moves to the local pointer first. If PrepareNew or Insert fails, the split is
    // released once here and Free finds nothing left to release.
    fSplit = nullptr;
    try {
        split->PrepareNew();
        split->Insert(0);
    } catch (...) {
        ReleaseEntity(split);
        throw;
    }
    ReleaseEntity(split);
}

// ------------------------------------------------------ the scripting import

MA_DEFINE_CLASS(TAEKontoeintragImportCommand, TKontoeintragImportCommand)

void TAEKontoeintragImportCommand::InitAEKontoeintragImportCommand(int32_t message, const ae::AppleEvent& event,
                                                                   int16_t columnResource, int16_t tagList,
                                                                   int16_t errorCode, uint8_t fieldSeparator,
                                                                   TEntityList* list, TView*)
{
    fHasEventFile = false;
    // Read before the Init below, which needs the split column and the field separator found in
    // the event.
    const KontoeintragEventAuftrag order = LeseKontoeintragEvent(message, event, fieldSeparator);
    InitKontoeintragImportCommand(static_cast<int16_t>(message), nullptr, kSplitFeldTrenner, kSplitTrenner,
                                  order.splitColumn, columnResource, tagList, kTextType, order.fieldSeparator,
                                  kImportRecordSeparator, list, nullptr);
    // Comes after the parameters were read, because it looks for required ones that were not asked
    // for.
    FailOSErr(CheckRequiredAEParams(event));
    // A file is only remembered here and opened later by ChooseFiles. Its duplicate rule is set
    // directly, as SetEventData, which takes the rule for text, is not reached.
    if (order.fileGiven) {
        fEventFile = order.file;
        fHasEventFile = true;
        fDuplicateRule = order.duplicateRule;
        return;
    }
    SetEventData(order.text, errorCode, order.duplicateRule);
}

// Puts the event's file in place of the inherited choice; an import of event text goes the
// inherited way.
bool TAEKontoeintragImportCommand::ChooseFiles()
{
    return fHasEventFile ? OpenGivenFile(fEventFile) : TKontoeintragImportCommand::ChooseFiles();
}

// Runs the whole import in one call: it creates the list, lets the command import into it and
// commit, then frees both. The command goes first because it was given the list.
void ImportKontoeintraegeFromEvent(int32_t message, const ae::AppleEvent& event)
{
    auto* list = new TSubRangeKontoeintragKartei();
    try {
        list->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyKontoSammlerDatum, 12);
        // Templates use the same list class as entries and differ by this file kind.
        if (message == kVorlagenEvent)
            list->SetEntryFileKind(kTemplateType);
    } catch (...) {
        list->Free();
        throw;
    }
    auto* command = new TAEKontoeintragImportCommand();
    try {
        // The 9 is the tab, used unless the event names a separator or its text contains no tab.
        command->InitAEKontoeintragImportCommand(message, event, -1, kKontoeintragImportTags, kKontoeintragEventFehler,
                                                 9, list, nullptr);
        command->DoIt();
        command->Commit();
    } catch (...) {
        // The failure is copied before the two objects are freed, then raised again with the same
        // error and message.
        const TMAException failure = CaughtFailure(std::current_exception());
        command->Free();
        list->Free();
        Failure(failure.error, failure.message);
    }
    command->Free();
    list->Free();
}

// ------------------------------------------------- the list views' import

namespace {

// The import of an entry view: (document, list, view) and (column resource,
// tag list, file type, field separator, record separator[, split column]).
TCommand* MakeKontoeintragImport(const EintragsBefehl& request)
{
    auto* command = new TKontoeintragImportCommand();
    try {
        // Values missing at the end of the request take their fallback: with five values, index 5
        // is absent and the split column becomes 38.
        auto value = [&](size_t index, int32_t fallback) {
            return index < request.values.size() ? request.values[index] : fallback;
        };
        auto object = [&](size_t index) { return index < request.objects.size() ? request.objects[index] : nullptr; };
        // Objects that are missing or of another class arrive as null through the casts. Without
        // values the text is read with tab (9) between fields and carriage return (13) between
        // records.
        command->InitKontoeintragImportCommand(
            request.command, dynamic_cast<TEvtHandler*>(object(0)), kSplitFeldTrenner, kSplitTrenner,
            static_cast<int16_t>(value(5, kKontoeintragSplitSpalte)), static_cast<int16_t>(value(0, -1)),
            static_cast<int16_t>(value(1, kKontoeintragImportTags)), static_cast<uint32_t>(value(2, int32_t(kTextType))),
            static_cast<uint8_t>(value(3, 9)), static_cast<uint8_t>(value(4, 13)), dynamic_cast<TEntityList*>(object(1)),
            dynamic_cast<TView*>(object(2)));
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

} // namespace

void InitUKontoeintragImportCommand()
{
    RegisterClassName(TKontoeintragImportCommand::ClassRef());
    RegisterClassName(TAEKontoeintragImportCommand::ClassRef());
    // Ties the factory to a name, so a request must use exactly this one to get the import
    // command.
    RegisterEintragsBefehl("MakeImportCommand", &MakeKontoeintragImport);
}
