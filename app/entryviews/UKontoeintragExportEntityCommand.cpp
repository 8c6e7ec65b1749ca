/*
 * Writes entries as tab text with their category splits packed into one column, and turns the
 * format chosen for an account book's export into the command that carries it out. The tab text
 * command walks the column map for one entity at a time, takes ordinary texts from the entity and
 * leaves the split column to WriteSplits. The book's command asks for a destination first, then
 * builds a second command for the format and hands it to the application. Both rely on fields
 * filled by their Init methods, so Init has to run before either is performed.
 */
#include "UKontoeintragExportEntityCommand.h"

#include "UApplication.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKategorie.h"

namespace {

// Raised by DoIt when no command came back for the format, for example when the view offers no
// statement exports.
constexpr int32_t kNoCommand = -108;

} // namespace

MA_DEFINE_CLASS(TKontoeintragTabTextExportEntityCommand, TTabTextExportEntityCommand)

void TKontoeintragTabTextExportEntityCommand::InitKontoeintragTabTextExportEntityCommand(
    int16_t command, TEntityList* list, uint8_t splitFieldSeparator, uint8_t splitSeparator, int16_t splitColumn,
    int16_t format, const files::FSSpec& file, int16_t columnResource, uint32_t fileType, uint32_t creator,
    uint8_t fieldSeparator, uint8_t recordSeparator, bool fromView)
{
    fSplitFieldSeparator = splitFieldSeparator;
    fSplitSeparator = splitSeparator;
    fSplitColumn = splitColumn;
    // The toolkit's Init takes the shared arguments in nearly the reverse order. The two
    // separators have one type, as do the two type codes, so a swapped pair would compile without
    // notice.
    InitTabTextExportEntityCommand(command, list, fromView, recordSeparator, fieldSeparator, creator, fileType,
                                   columnResource, file, format);
}

void TKontoeintragTabTextExportEntityCommand::WriteEntityLine(TEntity* entity)
{
    // The title line comes once, before the first entry.
    if (fFormat == kExportFormatTextWithHeader || fFormat == kExportFormatDisplayTextWithHeader) {
        WriteHeaderLine(entity);
        // Falling back to the plain counterpart is what keeps the title line from coming again.
        // The display choice survives: kExportFormatDisplayTextWithHeader goes on as
        // kExportFormatDisplayText and still selects form 5 below.
        fFormat = fFormat == kExportFormatTextWithHeader ? kExportFormatText : kExportFormatDisplayText;
    }
    const int16_t form = fFormat == kExportFormatDisplayText ? 5 : 3;
    // Null for an entity of another class, whose split column is then written through
    // GetColumnText like its other columns.
    auto* entry = dynamic_cast<TKontoeintrag*>(entity);
    std::string text;
    for (size_t i = 0; i < fColumnMap.size(); ++i) {
        // With three columns, indices 0 and 1 end with the field separator and index 2 with the
        // record separator.
        const uint8_t separator = i + 1 < fColumnMap.size() ? fFieldSeparator : fRecordSeparator;
        if (entry && fColumnMap[i] == fSplitColumn) {
            WriteSplits(entry, separator);
            continue;
        }
        entity->GetColumnText(fColumnMap[i], form, text);
        AppendText(text, separator);
    }
}

// Packs the splits into one column and ends it with the separator the caller chose for that
// column. Two splits with the fields A, 1 and B, 2 become A|1, the byte 0xD7, B|2 and 0xD7 again,
// followed by that separator.
void TKontoeintragTabTextExportEntityCommand::WriteSplits(TKontoeintrag* entry, uint8_t separator)
{
    const int16_t form = fFormat == kExportFormatDisplayText ? 5 : 3;
    entry->ReselectOwnedLists();
    TKontoeintragKategorieKartei* splits = entry->GetKategorieSplits();
    const int32_t count = splits ? splits->GetSize() : 0;
    std::string text;
    for (int32_t index = 1; index <= count; ++index) {
        TEntity* split = splits->GetEntity(index, 0);
        FailNil(split);
        // The reference from GetEntity is given back on both paths, so a failing column text does
        // not leak the split.
        try {
            const int16_t fields = split->GetColumnCount();
            for (int16_t field = 1; field <= fields; ++field) {
                split->GetColumnText(field, form, text);
                // A separator inside a text would cut the split short when
                // it is read back.
                for (char& c : text)
                    if (static_cast<uint8_t>(c) == fSplitFieldSeparator || static_cast<uint8_t>(c) == fSplitSeparator)
                        c = ' ';
                AppendText(text, field < fields ? fSplitFieldSeparator : fSplitSeparator);
            }
        } catch (...) {
            ReleaseEntity(split);
            throw;
        }
        ReleaseEntity(split);
    }
    // Adds only the column's own ending. It is needed without splits too, or the following columns
    // would move one place to the left.
    AppendText({}, separator);
}

// The caller receives the new command; one whose Init fails is freed here. The '|' and 0xD7 must
// stay equal to the import's kSplitFeldTrenner and kSplitTrenner, or exported splits can't be read
// back.
TCommand* NewKontoeintragTabTextExport(int16_t command, TEntityList* list, int16_t splitColumn, int16_t format,
                                       const files::FSSpec& file, int16_t columnResource, uint32_t creator)
{
    auto* export_ = new TKontoeintragTabTextExportEntityCommand();
    try {
        export_->InitKontoeintragTabTextExportEntityCommand(command, list, '|', 0xD7, splitColumn, format, file,
                                                            columnResource, kExportTextFileType, creator,
                                                            kExportFieldSeparator, kExportRecordSeparator, true);
    } catch (...) {
        export_->Free();
        throw;
    }
    return export_;
}

// ----------------------------------------------------- the book's export

MA_DEFINE_CLASS(TKontoeintragExportEntityCommand, TExportEntityCommand)

void TKontoeintragExportEntityCommand::InitKontoeintragExportEntityCommand(TEvtHandler* context, TEntityList*,
                                                                           TView* view)
{
    InitExportEntityCommand(kKontoeintragExportCommand, view, 0x5A54566F /* 'ZTVo' */, -1);
    // Has to follow the toolkit's Init: a null context keeps the value fContext holds at this
    // point.
    fContext = context ? context : fContext;
}

TCommand* TKontoeintragExportEntityCommand::MakeMT940ExportCommand()
{
    // The statement formats depend on the view: one that does not implement
    // KontobuchStatementExports yields null, which DoIt turns into a failure.
    auto* maker = dynamic_cast<KontobuchStatementExports*>(fView);
    return maker ? maker->MakeMT940ExportCommand(fCommandNumber, fDestination, fCreator) : nullptr;
}

TCommand* TKontoeintragExportEntityCommand::MakeCamtExportCommand()
{
    auto* maker = dynamic_cast<KontobuchStatementExports*>(fView);
    return maker ? maker->MakeCamtExportCommand(fCommandNumber, fDestination, fCreator) : nullptr;
}

TCommand* TKontoeintragExportEntityCommand::MakeFormatCommand()
{
    switch (fFormat) {
    case kExportFormatXML:
    case kExportFormatXMLOther: return MakeXMLCommand();
    case kExportFormatMT940: return MakeMT940ExportCommand();
    case kExportFormatCamt: return MakeCamtExportCommand();
    // Every format not named above ends up as tab text, so a new format needs its own case here.
    default: return MakeTabTextCommand();
    }
}

// Leaving the destination choice ends the command quietly, while a format without a command is a
// failure, so null never reaches PerformCommand.
void TKontoeintragExportEntityCommand::DoIt()
{
    if (!ChooseDestination())
        return;
    TCommand* command = MakeFormatCommand();
    if (!command)
        Failure(kNoCommand, 0);
    gApplication->PerformCommand(command);
}

void InitUKontoeintragExportEntityCommand()
{
    RegisterClassName(TKontoeintragTabTextExportEntityCommand::ClassRef());
    RegisterClassName(TKontoeintragExportEntityCommand::ClassRef());
}
