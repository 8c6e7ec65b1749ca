/*
 * Builds and checks DTAUS payment files: sets of 128-byte blocks holding an A record, C records
 * for the payments and an E record with control sums. TDTAOutputHandler turns a list of entries
 * into records in memory, stores them and then collects a note in TDTAPrintHandler.
 * TDTACheckCommand goes the other way: it walks a file's bytes, stops at the first bad field, and
 * hands each finished set to a window whose grid can print or import it. Writer and checker must
 * agree on field widths, block breaks and sums, so a change to one needs the other.
 */
#include "UDTA.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UCTreeDatabase.h"
#include "UControl.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UExportEntityCommand.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UList.h"
#include "UPrintHandler.h"
#include "UBank.h"
#include "UEigenkontoKartei.h"
#include "UStaticText.h"
#include "UZentavoApplication.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/FileDialogs.h"

namespace {

// Width of the name and purpose fields in the A and C records; what a name has beyond it goes into
// an extension part.
constexpr size_t kNameWidth = 27;
constexpr int32_t kResourceNotFound = -192;
// Raised by the writer when a dialog is dismissed, and compared with the file dialog's answer by
// the check.
constexpr int32_t kUserCanceled = -128;
// A payment in a currency that DTAUS cannot carry (paramErr).
constexpr int32_t kDTABadCurrency = -50;

// Takes the text by value and returns the result, so calls can be nested to fill "^0", "^1" and
// "^2" of one resource string.
std::string Replaced(std::string text, std::string_view placeholder, std::string_view value)
{
    ReplaceSubstring(text, placeholder, value);
    return text;
}

// "1234567" at width 10 becomes "0001234567", and the eleven digits "12345678901" become
// "1234567890". Empty text gives a field of zeros.
std::string DigitsField(std::string_view digits, size_t width)
{
    // Numbers are right-aligned behind zeros; one that is too long keeps
    // its first digits, so that no record ever leaves its layout.
    return PadLeft(digits, width, '0').substr(0, width);
}

// Unpacks a date that holds the day in its lowest byte, the month in the next and the year above
// them. 0x07E80305 is day 5, month 3, year 2024: "050324" with a short year, "05032024" with a
// long one. A zero date comes out as zeros.
std::string DateText(DMYLong date, bool fourDigitYear)
{
    char text[16];
    const unsigned day = unsigned(date) & 0xFFu;
    const unsigned month = (unsigned(date) >> 8) & 0xFFu;
    const unsigned year = (unsigned(date) >> 16) & 0xFFFFu;
    if (fourDigitYear)
        std::snprintf(text, sizeof text, "%.2u%.2u%.4u", day, month, year % 10000);
    else
        std::snprintf(text, sizeof text, "%.2u%.2u%.2u", day, month, year % 100);
    return text;
}

// One 29-character extension part of a C record: the two-digit type and up to 27 characters of
// text, padded when the record is laid out.
struct Extension {
    const char* type;
    std::string text;
};

// The part of a name beyond the 27 characters of its field.
std::string NameRest(const std::string& trimmed)
{
    // Takes one further field of 27 characters, so text past the 54th is dropped. Blanks at either
    // end of the rest go too, and a rest of nothing but blanks yields no part.
    return trimmed.size() > kNameWidth ? TrimBlanks(std::string_view(trimmed).substr(kNameWidth, kNameWidth))
                                       : std::string();
}

// Gathers the extension parts in the order they are written: payee rest (01), purpose lines (02),
// ordering party rest (03). Both the part count in the record and its length derive from this
// list, so DTACRecord and DTAExtensionCount must go through it.
std::vector<Extension> ExtensionsOf(const DTAPosten& p)
{
    std::vector<Extension> parts;
    const std::string payeeRest = NameRest(TrimBlanks(p.empfaengerName));
    if (!payeeRest.empty())
        parts.push_back({"01", payeeRest});
    for (size_t line = 1; line < p.verwendungszweck.size() && line <= size_t(kDTAMaxPurposeParts); ++line) {
        std::string text = TrimBlanks(p.verwendungszweck[line]);
        if (!text.empty())
            parts.push_back({"02", std::move(text)});
    }
    const std::string orderingRest = NameRest(TrimBlanks(p.auftraggeberName));
    if (!orderingRest.empty())
        parts.push_back({"03", orderingRest});
    return parts;
}

// True for empty text as well, so a caller that needs at least one digit must test for that
// separately.
bool IsDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does no check of its own: the characters have to be digits already. The widest field read here
// has 17 digits, which fits an int64_t.
int64_t DigitsValue(std::string_view text)
{
    int64_t value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// Reads a whole file through the platform's file layer.
int16_t ReadWholeFile(const files::FSSpec& spec, std::vector<uint8_t>& bytes)
{
    int16_t ref = 0;
    int16_t error = files::FSpOpenDF(spec, 1, ref);
    if (error != 0)
        return error;
    // From here on errors are kept in a variable instead of returned at once, so that the file is
    // closed on these paths too.
    int32_t size = 0;
    error = files::GetEOF(ref, size);
    if (error == 0) {
        // A negative size counts as zero. An empty file gives an empty vector and no error; it is
        // left to the caller to refuse it.
        bytes.assign(size_t(std::max(size, 0)), 0);
        int32_t count = size;
        if (size > 0)
            error = files::FSRead(ref, count, bytes.data());
        // A short read is an error, since the rest of the buffer would still hold the zeros it was
        // filled with.
        if (error == 0 && count != size)
            error = files::kIOErr;
    }
    files::FSClose(ref);
    return error;
}

// Filter for the open dialogs of both the writer and the check. A path that does not resolve is
// refused; otherwise file type and name decide.
bool IsDTAPath(const std::string& path)
{
    files::FSSpec spec{};
    if (files::MakeFSSpec(path, spec) != 0)
        return false;
    files::FInfo info;
    files::FSpGetFInfo(spec, info);
    return GetDTAFileKind(info.type, files::FSSpecName(spec)) != 0;
}

} // namespace

// ---------------------------------------------------------------- routines

std::string TrimRightBlanks(std::string_view text)
{
    const size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// Strips blanks at both ends, and blanks alone: tabs and line ends stay. Text made up of blanks
// becomes empty.
std::string TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Gives exactly the asked width: longer text is cut first, so the fill count below cannot go under
// zero.
std::string PadRight(std::string_view text, size_t width, char fill)
{
    std::string out(text.substr(0, width));
    out.append(width - out.size(), fill);
    return out;
}

// Unlike PadRight this does not cut: text wider than the field comes back whole. DigitsField does
// its own cutting for that reason.
std::string PadLeft(std::string_view text, size_t width, char fill)
{
    if (text.size() >= width)
        return std::string(text);
    return std::string(width - text.size(), fill) + std::string(text);
}

std::string FillString(size_t count, char c)
{
    return std::string(count, c);
}

std::string NumberToZeroPadded(int64_t value, size_t width)
{
    return PadLeft(std::to_string(value), width, '0');
}

// Rounds to a whole number, halves away from zero. WriteCRecord rounds its sum the same way, so
// the total matches the printed amounts.
std::string AmountToZeroPadded(double value, size_t width)
{
    return NumberToZeroPadded(static_cast<int64_t>(std::llround(value)), width);
}

// Translates text in place through a 256-byte table kept as a resource, one entry per byte value.
// The text keeps its length, so field positions stay valid before and after. A missing or shorter
// table raises a failure.
void MapDTACharacters(std::string& text, int16_t table)
{
    mm::Handle map = res::GetResource(res::MakeResType("STR "), table);
    if (map == nullptr || mm::GetHandleSize(map) < 256)
        Failure(kResourceNotFound, 0);
    // The index is cast to an unsigned byte because char may be signed; a character above 127
    // would otherwise point in front of the table.
    const auto* bytes = reinterpret_cast<const uint8_t*>(*map);
    for (char& c : text)
        c = static_cast<char>(bytes[static_cast<uint8_t>(c)]);
}

// Returns the number of the byte table to read the file with, which also serves as its kind, or 0
// for a file that is not taken as DTA. The file type wins over the name.
int16_t GetDTAFileKind(uint32_t fileType, std::string_view name)
{
    if (fileType == kDTAFileType1)
        return kDTAReadTable1;
    if (fileType == kDTAFileType0)
        return kDTAReadTable0;
    // The name counts up to its first dot and without regard to case, so "dtaus0.txt" is compared
    // as "DTAUS0".
    std::string base(name.substr(0, name.find('.')));
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "DTAUS1")
        return kDTAReadTable1;
    if (base == "DTAUS0")
        return kDTAReadTable0;
    return 0;
}

// ---------------------------------------------------------------- records

int32_t DTAExtensionCount(const DTAPosten& posten)
{
    return static_cast<int32_t>(ExtensionsOf(posten).size());
}

// Number of 128-byte blocks for a C record of the given length. With k parts this is (k + 9) / 4
// in whole numbers: two blocks for 0 to 2 parts, three for 3 to 6, four for 7 to 10. It has to
// match the padding in DTACRecord, because CountDTASets steps through files with it.
int32_t DTACRecordBlocks(int32_t length)
{
    return ((length - kDTACBasis) / kDTAExtension + 9) / 4;
}

// Lays out the header of a set. The fields add up to exactly one block of 128 characters, so a
// changed width must be made up elsewhere and repeated in CheckARecord.
std::string DTAARecord(const DTAKopf& k)
{
    std::string r;
    r.reserve(kDTABlock);
    r += "0128A";
    r += k.lastschrift ? "LK" : "GK";
    r += DigitsField(k.bankleitzahl, 8);
    r += "00000000";
    r += PadRight(k.kundenName, kNameWidth, ' ');
    // The creation date has a two-digit year, the execution date further down a four-digit one.
    r += DateText(k.erstellung, false);
    r += FillString(4, ' ');
    r += DigitsField(k.kontonummer, 10);
    r += DigitsField(k.referenz, 10);
    r += FillString(15, ' ');
    r += DateText(k.ausfuehrung, true);
    r += FillString(24, ' ');
    // Blank stands for DM and '1' for euro. The same mark is repeated in the C records, and the
    // check compares them.
    r += k.waehrung == kWaehrungDEM ? ' ' : '1';
    return r;
}

// Lays out one payment. The basic part takes 187 characters, each extension part 29, and blanks
// fill the last block, so the result is a whole number of blocks. Text is still unmapped here;
// WriteString translates it.
std::string DTACRecord(const DTAPosten& p)
{
    const std::vector<Extension> parts = ExtensionsOf(p);
    const auto k = static_cast<int32_t>(parts.size());
    const bool dem = p.waehrung == kWaehrungDEM;
    std::string r;
    // The length field counts the basic part and the parts but not the padding between blocks: two
    // parts give 187 + 2 * 29 = 245, although the record occupies 256 bytes.
    r += NumberToZeroPadded(kDTACBasis + kDTAExtension * k, 4);
    r += 'C';
    r += "00000000";
    r += DigitsField(p.empfaengerBLZ, 8);
    r += DigitsField(p.empfaengerKonto, 10);
    r += "0000000000000";
    // The text key is split into two digits and a three-digit supplement: "51000" gives "51" and
    // "000". A key of two digits gets the supplement "000".
    r += DigitsField(p.textschluessel.substr(0, 2), 2);
    r += DigitsField(p.textschluessel.size() > 2 ? p.textschluessel.substr(2, 3) : std::string(), 3);
    r += ' ';
    // The amount goes into one of two fields, this one for DM or the one after the own account for
    // euro; the other holds zeros. In euro, 1250 cents leave eleven zeros here and put
    // "00000001250" in the later field.
    r += dem ? AmountToZeroPadded(p.cents, 11) : FillString(11, '0');
    r += DigitsField(p.eigeneBLZ, 8);
    r += DigitsField(p.eigenesKonto, 10);
    r += dem ? FillString(11, '0') : AmountToZeroPadded(p.cents, 11);
    r += FillString(3, ' ');
    r += PadRight(TrimBlanks(p.empfaengerName), kNameWidth, ' ');
    r += FillString(8, ' ');
    r += PadRight(TrimBlanks(p.auftraggeberName), kNameWidth, ' ');
    r += PadRight(p.verwendungszweck.empty() ? std::string() : p.verwendungszweck.front(), kNameWidth, ' ');
    r += dem ? ' ' : '1';
    r += FillString(2, ' ');
    r += NumberToZeroPadded(k, 2);
    // The second block holds the rest of the basic part and two parts, each
    // further block four parts; the last block is padded with blanks.
    for (int32_t i = 0; i < k; ++i) {
        // Parts do not straddle blocks. After two parts the record has 187 + 58 = 245 characters
        // and gets 11 blanks; after each further four parts, 116 characters, it gets 12.
        // CheckCRecord reads its next block at the same places.
        if (i == 2 || (i > 2 && (i - 2) % 4 == 0))
            r.append(kDTABlock - r.size() % kDTABlock, ' ');
        r += parts[size_t(i)].type;
        r += PadRight(parts[size_t(i)].text, kNameWidth, ' ');
    }
    // Without this test a record that already ends on a block boundary would gain a whole block of
    // blanks.
    if (r.size() % kDTABlock != 0)
        r.append(kDTABlock - r.size() % kDTABlock, ' ');
    return r;
}

// Lays out the trailer: number of payments, both amount totals and the sums of account numbers and
// bank codes. These are control sums over the written fields, and CheckERecord compares them with
// its own.
std::string DTAERecord(const DTASummen& s, WaehrungCode setWaehrung)
{
    const bool dem = setWaehrung == kWaehrungDEM;
    std::string r;
    r += "0128E";
    r += FillString(5, ' ');
    r += NumberToZeroPadded(s.count, 7);
    r += dem ? AmountToZeroPadded(s.cents, 13) : FillString(13, '0');
    r += NumberToZeroPadded(s.konten, 17);
    r += NumberToZeroPadded(s.blz, 17);
    r += dem ? FillString(13, '0') : AmountToZeroPadded(s.cents, 13);
    r += FillString(51, ' ');
    return r;
}

// Counts the complete sets at the start of a file without checking their contents. The count ends
// at the first record it cannot follow, and a set lacking its E record is left out.
int32_t CountDTASets(std::span<const uint8_t> file)
{
    // Record types and lengths are digits and capitals, which every byte map
    // leaves as they are: the raw bytes are read.
    int32_t sets = 0;
    size_t at = 0;
    while (at + kDTABlock <= file.size()) {
        // The A block is skipped unread. With an A block, a C record of three parts and an E
        // block, the position moves by 1 + 3 + 1 blocks and one set is counted.
        at += kDTABlock; // the A block
        bool ended = false;
        while (at + kDTABlock <= file.size()) {
            const uint8_t* record = file.data() + at;
            if (record[4] == 'E') {
                at += kDTABlock;
                ended = true;
                break;
            }
            const std::string_view length(reinterpret_cast<const char*>(record), 4);
            // The minimum length also keeps the loop moving: a length of 0 would give (-6 + 9) / 4
            // = 0 blocks, and the same record would be read forever.
            if (record[4] != 'C' || !IsDigits(length) || DigitsValue(length) < kDTACBasis)
                return sets;
            // A length that points past the end of the file ends the inner loop, and the set is
            // then not counted.
            at += size_t(DTACRecordBlocks(int32_t(DigitsValue(length)))) * kDTABlock;
        }
        if (!ended)
            return sets;
        ++sets;
    }
    return sets;
}

// ---------------------------------------------------------------- notes, reporter

MA_DEFINE_CLASS(TDTAPrintHandler, TAppendJobPrintHandler)

namespace {

// The digits of an account number without its leading zeros.
std::string SignificantDigits(std::string_view text)
{
    // "0001234567" becomes "1234567"; a field of zeros or blanks becomes empty.
    const std::string trimmed = TrimBlanks(text);
    const size_t first = trimmed.find_first_not_of('0');
    return first == std::string::npos ? std::string() : trimmed.substr(first);
}

// The own account of a note, while a database is open; one use for the
// caller, or nil.
TEigenkonto* NoteOwnAccount(const DTANoteData& note)
{
    if (gCurrentDatabase == nullptr || !gCurrentDatabase->IsOpen())
        return nullptr;
    BLZ code = 0;
    if (!ParseBLZ(note.kopf.bankleitzahl, code, false))
        return nullptr;
    // The header's account number is padded with zeros, so it is looked up by its significant
    // digits.
    return FindEigenkontoByBLZKonto(code, SignificantDigits(note.kopf.kontonummer));
}

// Fills one text item of the form. The array parameter takes a literal of exactly four characters,
// checked when compiling, and an item the form does not have is passed over.
void SetFormText(TView* form, const char (&id)[5], const std::string& text)
{
    if (auto* view = dynamic_cast<TStaticText*>(form->FindSubView(res::MakeResType(id))))
        view->SetText(text, false);
}

void SetFormCheck(TView* form, const char (&id)[5], bool on)
{
    if (auto* box = dynamic_cast<TCheckBox*>(form->FindSubView(res::MakeResType(id))))
        box->SetState(on, false);
}

} // namespace

// Loads the form before the base class is set up, because the base takes the view as an argument.
// The handler also works without a form: it then collects notes, and FillPage does nothing.
void TDTAPrintHandler::InitDTAPrintHandler(TEvtHandler* document, int16_t alertID)
{
    fNotes.clear();
    fPrintRequests = 0;
    fFormView = nullptr;
    // Without printing the notes are still collected; nothing is printed.
    if (gPrintingAvailable && res::GetResource(res::MakeResType("view"), kDTANoteView) != nullptr)
        fFormView = ReadViewResource(gApplication, nullptr, nullptr, kDTANoteView, VPoint{});
    InitAppendJobPrintHandler(document, fFormView, alertID, false, false);
    if (fFormView != nullptr) {
        fFormView->SetBackgroundColorTree(GetStandardCGColor(0));
        fFormView->AttachHIView();
        fFormView->ActivateTree(true);
        // The title is taken from the form's own title item, so the resource decides it.
        if (auto* title = dynamic_cast<TStaticText*>(fFormView->FindSubView(res::MakeResType("ZTTL"))))
            title->GetText(fTitle);
    }
    UpdatePageGeometry();
}

// Once the base class has freed itself the members can no longer be used, so the form is moved to
// a local first and freed last.
void TDTAPrintHandler::Free()
{
    fNotes.clear();
    TView* view = fFormView;
    fFormView = nullptr;
    TAppendJobPrintHandler::Free();
    if (view != nullptr)
        view->Free();
}

void TDTAPrintHandler::AddNote(const DTANoteData& note)
{
    fNotes.push_back(note);
}

// Sets the page range to the number of notes, one page for each, before the base class prints.
TCommand* TDTAPrintHandler::Print(int16_t command, bool& notCancelled)
{
    const auto count = static_cast<int32_t>(fNotes.size());
    if (fPrintInfo != nullptr) {
        fPrintInfo->SetPageRange(1, count);
        int32_t first = 0, last = 0, rangeStart = 0, rangeEnd = 0;
        fPrintInfo->GetPages(first, last, rangeStart, rangeEnd);
        // The upper bound is at least 1 because std::clamp needs its bounds in order, even with no
        // notes.
        first = std::clamp<int32_t>(first, 1, std::max<int32_t>(1, count));
        // A last page of zero or beyond the notes means all of them: with three notes a stored
        // range of 1 to 9999 prints pages 1 to 3.
        last = last <= 0 || last > count ? count : last;
        fPrintInfo->SetPages(first, last, 1, count);
    }
    return TAppendJobPrintHandler::Print(command, notCancelled);
}

void TDTAPrintHandler::DrawPage(int16_t page)
{
    // The one form is shared by all pages, so it must be filled with this page's note before the
    // base class draws it.
    FillPage(page);
    TAppendJobPrintHandler::DrawPage(page);
}

void TDTAPrintHandler::FocusOnPage(int16_t page)
{
    // Every note is printed on the form's one page.
    TAppendJobPrintHandler::FocusOnPage(1);
    // Set after the base call, which was told page 1, so that the handler goes on with the number
    // of the real page.
    fCurrentPage = page;
}

// Puts the note with the given number, counted from 1, into the form. A number without a note
// leaves the form as it was.
void TDTAPrintHandler::FillPage(int32_t number)
{
    if (fFormView == nullptr || number < 1 || static_cast<size_t>(number) > fNotes.size())
        return;
    const DTANoteData& note = fNotes[static_cast<size_t>(number - 1)];
    TView* form = fFormView;
    // May be nil; the form then falls back on what the header says. The account has to be released
    // on both ways out, which is why everything up to there sits in a try block.
    TEigenkonto* own = NoteOwnAccount(note);
    try {
        SetFormText(form, "GULA", res::GetIndString(kDTANoteKindTexts, note.kopf.lastschrift ? 1 : 2));
        SetFormText(form, "DATM", DateToString(note.kopf.erstellung));
        SetFormText(form, "EDAT", DateToString(note.kopf.erstellung));
        SetFormText(form, "CDAT", std::to_string(note.summen.count));
        SetFormText(form, "CDM ", CentsToWaehrungBetragStr(note.kopf.waehrung, note.summen.cents));
        SetFormCheck(form, "wDEM", note.kopf.waehrung == kWaehrungDEM);
        SetFormCheck(form, "wEUR", note.kopf.waehrung != kWaehrungDEM);
        SetFormText(form, "CKTO", std::to_string(note.summen.konten));
        SetFormText(form, "CBLZ", std::to_string(note.summen.blz));
        SetFormText(form, "VOLN", std::to_string(note.setNumber));
        SetFormText(form, "REFN", TrimBlanks(note.referenz));
        std::string bankName;
        BLZ code = 0;
        // The result is kept because it is needed twice: for the bank's name, and further down to
        // choose between the formatted code and the header's raw text.
        const bool parsed = ParseBLZ(note.kopf.bankleitzahl, code, false);
        if (parsed && gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen())
            if (TBank* bank = GetBankByID(code)) {
                // The name is copied before the bank is released.
                bankName = bank->GetName();
                ReleaseEntity(bank);
            }
        SetFormText(form, "AN  ", bankName);
        // The account's designation in the database takes precedence over the name in the file.
        SetFormText(form, "ANAM", own != nullptr ? own->GetBezeichnung() : TrimBlanks(note.kopf.kundenName));
        SetFormText(form, "AKTO", SignificantDigits(note.kopf.kontonummer));
        SetFormText(form, "ABLZ", parsed ? BLZToDisplayStr(code) : TrimBlanks(note.kopf.bankleitzahl));
        std::string address, place;
        if (own != nullptr) {
            address = own->GetDateiAnschrift();
            // The place is the address's last line.
            const size_t lastBreak = address.find_last_of('\r');
            place = lastBreak == std::string::npos ? address : address.substr(lastBreak + 1);
        }
        SetFormText(form, "DTAN", address);
        SetFormText(form, "ORT ", place);
        SetFormText(form, "VERS", GetShortVersionString());
    } catch (...) {
        if (own != nullptr)
            ReleaseEntity(own);
        throw;
    }
    if (own != nullptr)
        ReleaseEntity(own);
}

// Prints the collected notes and gives up the handler: the command owns it and frees it along with
// itself. On return, or after a failure of DoIt, this object is gone, so callers must drop their
// pointer beforehand.
void TDTAPrintHandler::PrintNotes()
{
    ++fPrintRequests;
    auto* command = new (std::nothrow) TDTAPrintCommand();
    // With no command to take the handler over, it has to free itself before failing, as it
    // promises its callers to be gone either way.
    if (command == nullptr) {
        Free();
        FailNil(nullptr);
    }
    command->InitDTAPrintCommand(cDTAPrintNotes, this);
    try {
        command->DoIt();
    } catch (...) {
        command->Free();
        throw;
    }
    command->Free();
}

MA_DEFINE_CLASS(TDTAPrintCommand, TPrintCommand)

void TDTAPrintCommand::InitDTAPrintCommand(int16_t command, TDTAPrintHandler* handler)
{
    InitPrintCommand(command, handler);
}

// Frees the handler along with the command, which is what lets PrintNotes leave all cleaning up to
// command->Free().
void TDTAPrintCommand::Free()
{
    TStdPrintHandler* handler = fPrintHandler;
    // Cleared before the base class runs, so that the base does not meet a pointer to a freed
    // handler.
    fPrintHandler = nullptr;
    if (handler != nullptr)
        handler->Free();
    TPrintCommand::Free();
}

// Turns a checked set into the same kind of note the writer produces, so one form serves both. The
// reference is still the raw field; FillPage trims it.
DTANoteData NoteFromCheckedSet(const DTACheckedSet& set)
{
    DTANoteData note;
    note.setNumber = set.setNumber;
    note.referenz = set.kopf.referenz;
    note.kopf = set.kopf;
    note.summen = set.summen;
    // The note needs a date to show, so a header without one gets today's.
    if (note.kopf.erstellung == 0)
        note.kopf.erstellung = Today();
    return note;
}

MA_DEFINE_CLASS(TDTAReporter, TMAObject)

void TDTAReporter::ReportDTAFailure(TMAObject*, const std::string&) {}

// Both reports do nothing here, so a subclass overrides what it wants to hear about. WriteDTAFile
// reports a failure once per entry but a success once for the whole list.
void TDTAReporter::ReportDTASuccess(const std::string&, TList*, WaehrungCode, const std::string&, const std::string&,
                                    DMYLong)
{
}

// ---------------------------------------------------------------- the writer

MA_DEFINE_CLASS(TDTAOutputHandler, TMAObject)

void TDTAOutputHandler::Free()
{
    // Notes that were collected but not printed are lost with the handler.
    if (fPrintHandler != nullptr)
        fPrintHandler->Free();
    fPrintHandler = nullptr;
    TMAObject::Free();
}

// Puts the handler into its empty state; the print handler is created on first use by
// EnsurePrintHandler.
void TDTAOutputHandler::InitDTAOutputHandler()
{
    fFirstEntry = nullptr;
    fEigenkonto = nullptr;
    fCount = 0;
    fBLZSumme = fKontoSumme = fBetragSumme = 0;
    fSetNumber = 1;
    fReferenz.clear();
    fFileRef = 0;
    fFile = files::FSSpec{};
    fAppended = false;
    fPrintHandler = nullptr;
    Initialize();
}

// Writes one list of entries as one set. Failures, cancelling included, do not reach the caller as
// exceptions: they end in the reporter's ReportDTAFailure, and without a reporter nothing is told.
// An empty or missing list is ignored without any report. Notes from earlier calls are kept, so
// several files can be written before PrintNotes.
void TDTAOutputHandler::WriteDTAFile(TList* entries, TDTAReporter* reporter)
{
    if (entries == nullptr || entries->GetSize() == 0)
        return;
    // Needed before the dialogs open, because the save prompt describes the first entry's account.
    fFirstEntry = entries->First();
    fCount = 0;
    fBLZSumme = fKontoSumme = fBetragSumme = 0;
    fReferenz.clear();
    fSetNumber = 1;
    fAppended = false;
    fReplacing = false;
    fExisting.clear();
    fSet.clear();
    fPath.clear();
    fFailureReason.clear();
    try {
        // The print handler comes first, so that a failure to create it shows before the user has
        // chosen a file.
        if (!EnsurePrintHandler() || !ChooseOutputFile())
            Failure(kUserCanceled, kCancelMessage);
        // The whole set is built first: an entry that cannot be written
        // fails the set before anything reaches the file.
        WriteARecord();
        for (int32_t i = 1; i <= entries->GetSize(); ++i)
            WriteCRecord(entries->At(i));
        WriteERecord();
        StoreFile();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // The reason is picked in steps: a text left by the failing step, then the cancel text,
        // then the system's text for the error, and at last the bare error number.
        std::string reason = fFailureReason;
        if (reason.empty() && failure.error == kUserCanceled)
            reason = res::GetString(kDTACancelText);
        if (reason.empty() && !GetErrorText(failure.error, 128, reason, true))
            reason = std::to_string(failure.error);
        fFailureReason.clear();
        const std::string text = Replaced(res::GetString(kDTAFailureText), "^0", reason);
        fSet.clear();
        fEigenkonto = nullptr;
        // The set is written as a whole or not at all, so one bad entry is reported as a failure
        // of all entries in the list.
        if (reporter != nullptr)
            for (int32_t i = 1; i <= entries->GetSize(); ++i)
                reporter->ReportDTAFailure(entries->At(i), text);
        return;
    }
    // Only a set that is on disk gets its note and its success report.
    AddNoteData();
    if (reporter != nullptr)
        reporter->ReportDTASuccess(GetSetText(fFirstEntry) + " " + fReferenz, entries, fKopf.waehrung, "-3", "-3",
                                   Today());
    // Drops the built records and the account pointer, which are of use during a single run.
    fSet.clear();
    fEigenkonto = nullptr;
}

// Creates the print handler once; later sets add their notes to the same one until PrintNotes
// hands it over. Trouble is raised as a failure, so the result is true whenever it returns.
bool TDTAOutputHandler::EnsurePrintHandler()
{
    if (fPrintHandler == nullptr) {
        auto* handler = new (std::nothrow) TDTAPrintHandler();
        FailNil(handler);
        try {
            handler->InitDTAPrintHandler(nullptr, kDTANoteAlert);
        } catch (...) {
            handler->Free();
            throw;
        }
        fPrintHandler = handler;
    }
    return true;
}

// Asks where the set goes and leaves the path, the file and the append or replace flag behind for
// StoreFile. Returns false when either dialog ends without a path.
bool TDTAOutputHandler::ChooseOutputFile()
{
    ui::PutFileRequest request;
    request.prompt = res::GetString(kDTASavePrompt) + " " + GetDescription();
    request.defaultName = "DTAUS1.TXT";
    request.formats = {res::GetIndString(kDTASaveChoices, 1), res::GetIndString(kDTASaveChoices, 2)};
    ui::PutFileAnswer answer;
    if (ui::PutFile(request, answer) != 0 || answer.path.empty())
        return false;
    // Format 1 means appending. The path of the first dialog is then unused, and an open dialog
    // picks the file to extend.
    if (answer.format == 1) {
        ui::GetFileRequest open;
        open.prompt = request.prompt;
        open.accept = IsDTAPath;
        std::vector<std::string> paths;
        if (ui::GetFile(open, paths) != 0 || paths.empty())
            return false;
        fPath = paths.front();
        fAppended = true;
    } else {
        fPath = answer.path;
        fReplacing = answer.replacing;
    }
    const int16_t error = files::MakeFSSpec(fPath, fFile);
    // A missing file is what a new one looks like, so that error is accepted unless the set is to
    // be appended.
    if (error != 0 && !(error == files::kFileNotFoundErr && !fAppended))
        FailOSErr(error);
    if (fAppended) {
        FailOSErr(ReadWholeFile(fFile, fExisting));
        // The new set follows those already in the file: with two complete sets present it gets
        // number 3. A new or replaced file keeps number 1.
        fSetNumber = static_cast<int16_t>(CountSets() + 1);
    }
    return true;
}

// Maps a copy of the record to the file's character set and adds it to the set in memory. Nothing
// is written to disk here. The mapping works byte for byte, so records keep their block length.
void TDTAOutputHandler::WriteString(const std::string& text)
{
    std::string mapped = text;
    MapDTACharacters(mapped, kDTAWriteTable);
    fSet += mapped;
}

// Fills the header from the first entry and keeps it in fKopf, which WriteERecord and AddNoteData
// use later; it must therefore run before both.
void TDTAOutputHandler::WriteARecord()
{
    fKopf = DTAKopf{};
    GetKopf(fFirstEntry, fKopf);
    // Built the same way as the field in the A record, so the note and the success report show the
    // reference exactly as it stands in the file.
    fReferenz = fKopf.referenz.empty() ? FillString(10, '0') : DigitsField(fKopf.referenz, 10);
    WriteString(DTAARecord(fKopf));
}

// Writes one payment and adds it to the control sums. The record is laid out before the sums
// change.
void TDTAOutputHandler::WriteCRecord(TMAObject* entry)
{
    DTAPosten posten;
    GetPosten(entry, posten);
    // DTAUS carries amounts in DM or euro only: any other currency would go
    // to the bank as a payment of zero.
    if (posten.waehrung != kWaehrungDEM && posten.waehrung != kWaehrungEUR) {
        fFailureReason = Replaced(res::GetString(kDTACurrencyText), "^0", WaehrungCodeToText(posten.waehrung));
        Failure(kDTABadCurrency, 0);
    }
    WriteString(DTACRecord(posten));
    ++fCount;
    // Sums run over the padded and cut fields, not the entry's own text, since the check adds up
    // what is in the file. Accounts "1234567" and "89" add up to 1234656.
    fBLZSumme += DigitsValue(DigitsField(posten.empfaengerBLZ, 8));
    fKontoSumme += DigitsValue(DigitsField(posten.empfaengerKonto, 10));
    fBetragSumme += std::round(posten.cents);
}

// Closes the set, so it must follow the last C record. The header's currency decides which of the
// two total fields is filled.
void TDTAOutputHandler::WriteERecord()
{
    DTASummen summen;
    summen.count = fCount;
    summen.blz = fBLZSumme;
    summen.konten = fKontoSumme;
    summen.cents = fBetragSumme;
    WriteString(DTAERecord(summen, fKopf.waehrung));
}

void TDTAOutputHandler::AddNoteData()
{
    if (fPrintHandler == nullptr)
        return;
    DTANoteData note;
    note.setNumber = fSetNumber;
    note.referenz = fReferenz;
    note.kopf = fKopf;
    // Filled by position: count, account sum, bank code sum, amount. CheckSet uses the same order,
    // and swapping the two middle values would show each under the other's label.
    note.summen = {fCount, fKontoSumme, fBLZSumme, fBetragSumme};
    note.fileName = files::FSSpecName(fFile);
    fPrintHandler->AddNote(note);
}

// Text for the save prompt. An entry that is not a TKontoeintrag gives the general wording alone;
// without an own account just the currency is added.
std::string TDTAOutputHandler::GetDescription()
{
    std::string text = res::GetString(kDTADescription);
    auto* entry = dynamic_cast<TKontoeintrag*>(fFirstEntry);
    if (entry == nullptr)
        return text;
    if (TEigenkonto* account = entry->GetEigenkonto()) {
        std::string f1, f4, f5, f6;
        account->GetColumnText(1, 0, f1);
        account->GetColumnText(4, 0, f4);
        account->GetColumnText(5, 0, f5);
        account->GetColumnText(6, 0, f6);
        // When column 4 of the account is empty, the entry's own account name takes its place.
        text += f1 + " " + (f4.empty() ? entry->GetEigenkontoName() : f4) + " (" + f5 + "; " + f6 + ") ";
    }
    return text + WaehrungCodeToText(entry->GetWaehrung());
}

int32_t TDTAOutputHandler::CountSets()
{
    return CountDTASets(fExisting);
}

void TDTAOutputHandler::PrintNotes()
{
    // With no notes nothing is printed, and the handler is kept for later sets.
    if (fPrintHandler == nullptr || fPrintHandler->fNotes.empty())
        return;
    // The print command takes the handler over.
    TDTAPrintHandler* handler = fPrintHandler;
    // Cleared before the call because the handler is freed in it, even when printing fails. The
    // next set creates a new one.
    fPrintHandler = nullptr;
    handler->PrintNotes();
}

// Fills the header from the first entry, which speaks for the whole set: its kind, own account,
// currency and date apply to all payments. An object that is not a TKontoeintrag raises a failure.
void TDTAOutputHandler::GetKopf(TMAObject* first, DTAKopf& kopf)
{
    auto* entry = dynamic_cast<TKontoeintrag*>(first);
    FailNil(entry);
    fEigenkonto = entry->GetEigenkonto();
    kopf.lastschrift = entry->GetKind() == 3;
    kopf.bankleitzahl = std::to_string(entry->GetEigenkontoBLZNummer());
    kopf.kundenName = entry->GetEigenkontoName();
    kopf.erstellung = Today();
    kopf.kontonummer = entry->GetEigenkontoNummer(1000);
    // Without an own account the reference stays empty, and WriteARecord then uses ten zeros.
    if (fEigenkonto != nullptr)
        fEigenkonto->NextDateiReferenz(true, kopf.referenz);
    // Orders of kind 5 carry their own due date; the rest are to be carried out today.
    kopf.ausfuehrung = entry->GetAuftragsart() == 5 ? entry->GetTerminDatum() : Today();
    kopf.waehrung = entry->GetWaehrung();
}

// Copies one entry into the neutral form DTACRecord works on. Names and purpose lines are passed
// on in full; cutting, padding and splitting happen there.
void TDTAOutputHandler::GetPosten(TMAObject* object, DTAPosten& posten)
{
    auto* entry = dynamic_cast<TKontoeintrag*>(object);
    FailNil(entry);
    posten.empfaengerBLZ = std::to_string(entry->GetFremdBLZNummer());
    posten.empfaengerKonto = entry->GetFremdKontonummer(1000);
    // Pads to two plus three digits, because DTACRecord separates the two halves by position: "5"
    // and "0" become "05000".
    posten.textschluessel = PadLeft(entry->GetTextschluessel(), 2, '0') +
                            PadLeft(entry->GetTextschluesselErgaenzung(Today()), 3, '0');
    posten.waehrung = entry->GetWaehrung();
    posten.cents = entry->GetBetrag(posten.waehrung);
    posten.eigeneBLZ = std::to_string(entry->GetEigenkontoBLZNummer());
    posten.eigenesKonto = entry->GetEigenkontoNummer(1000);
    posten.empfaengerName = entry->GetFremdkontoName();
    posten.auftraggeberName = entry->GetEigenkontoName();
    // Lines are numbered from 1 in the entry and from 0 in the vector; the first one ends up in
    // the record's basic part.
    const int16_t lines = entry->GetVerwendungszweckZeilenzahl();
    for (int16_t line = 1; line <= lines; ++line)
        posten.verwendungszweck.push_back(entry->GetVerwendungszweck(line));
}

// Names the set in the success report by the first two columns of its first entry, or by nothing
// if that is not a TEntity.
std::string TDTAOutputHandler::GetSetText(TMAObject* first)
{
    auto* entry = dynamic_cast<TEntity*>(first);
    if (entry == nullptr)
        return {};
    std::string c1, c2;
    entry->GetColumnText(1, 0, c1);
    entry->GetColumnText(2, 0, c2);
    return c1 + " " + c2;
}

void TDTAOutputHandler::StoreFile()
{
    // The old contents go in front as raw bytes and are not mapped again; fSet has been mapped
    // already. Unless the set is appended, fExisting is empty.
    std::vector<uint8_t> contents = fExisting;
    contents.insert(contents.end(), fSet.begin(), fSet.end());
    // Appending and replacing write the whole file beside the old one and
    // rename it over; until then the old file stays as it was. A new file
    // is written beside its name too and only linked there whole; it must
    // not take the place of one that appeared meanwhile.
    WriteExportFile(fFile, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()),
                    fAppended || fReplacing, kDTAFileType1, kDTACreator);
}

// ---------------------------------------------------------------- the check

namespace {

// What a number field that holds other characters is expected to hold.
constexpr const char* kDigitsExpected = "nur Ziffern";

// True for empty text too. The check uses it on fields to find those that are blank or zero
// throughout.
bool AllOf(std::string_view text, char c)
{
    return std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
}

std::string ItemText(int16_t list, int16_t item)
{
    return res::GetIndString(list, item);
}

// The name of a text key in list 2701, "^0" standing for the key; the key
// itself when the list names it not.
std::string TextKeyName(const std::string& key)
{
    // Keys are compared with all five digits, except those starting with 54, whose last three
    // digits vary: "54123" picks item 7, and the key itself is filled in.
    int16_t item = 0;
    if (key == "51000")
        item = 4;
    else if (key == "52000")
        item = 5;
    else if (key == "53000")
        item = 6;
    else if (key.substr(0, 2) == "54")
        item = 7;
    else if (key == "56000")
        item = 8;
    else if (key == "05005")
        item = 9;
    else if (key == "05006")
        item = 10;
    else if (key == "04000")
        item = 11;
    else if (key == "05000")
        item = 12;
    // An item missing from the list falls back to the bare key, like an unknown key does.
    const std::string text = item != 0 ? ItemText(kDTAItemTexts, item) : std::string();
    return text.empty() ? key : Replaced(text, "^0", key);
}

std::string BLZDisplay(uint32_t blz)
{
    return BLZToDisplayStr(static_cast<BLZ>(blz));
}

} // namespace

MA_DEFINE_CLASS(TDTACheckCommand, TNoChangesCommand)

void TDTACheckCommand::InitDTACheckCommand(int16_t command)
{
    fFileRef = static_cast<int16_t>(0x8002);
    // No table is chosen yet; OpenFile or CheckBytes sets it before the first block is read.
    fTable = -1;
    fKontoSumme = fBLZSumme = fBetragSumme = 0;
    fCCount = 0;
    fWaehrung = kWaehrungDEM;
    InitNoChangesCommand(command, nullptr, nullptr, nullptr);
}

// Does the whole interactive check. When the user picks no file it ends without a message.
void TDTACheckCommand::DoIt()
{
    if (!OpenFile())
        return;
    std::vector<uint8_t> bytes;
    // Moves the bytes out of the member, because CheckBytes assigns to fBytes and would otherwise
    // be handed a view of the very vector it overwrites.
    bytes.swap(fBytes);
    CheckBytes(bytes, fTable, files::FSSpecName(fFile));
}

// Checks the bytes of a whole file, set after set, and throws at the first bad field. Sets
// finished before that stay in fCheckedSets. The byte copy is dropped on both ways out.
void TDTACheckCommand::CheckBytes(std::span<const uint8_t> bytes, int16_t table, std::string_view fileName)
{
    fBytes.assign(bytes.begin(), bytes.end());
    fTable = table;
    fFileName = std::string(fileName);
    fFilePosition = 0;
    int16_t setNumber = 0;
    try {
        // Runs at least once, so an empty file fails on its missing A block instead of passing.
        // Bytes left over after the last E record start another set and fail in the same way.
        do {
            ++setNumber;
            CheckSet(setNumber);
        } while (fFilePosition < fBytes.size());
    } catch (...) {
        fBytes.clear();
        throw;
    }
    fBytes.clear();
}

// Checks one set from the current file position: A, any number of C records, then E. The set joins
// fCheckedSets once all have passed, and sums and count start from zero each time.
void TDTACheckCommand::CheckSet(int16_t setNumber)
{
    fSet = DTACheckedSet{};
    fSet.setNumber = setNumber;
    fSet.title = fFileName + ": " + std::to_string(setNumber);
    fKontoSumme = fBLZSumme = fBetragSumme = 0;
    fCCount = 0;
    CheckARecord(setNumber);
    // The call in the condition does all the work. At a block of another type it steps back and
    // returns false, and CheckERecord judges that block.
    while (CheckCRecord()) {
    }
    CheckERecord();
    fSet.summen = {fCCount, fKontoSumme, fBLZSumme, fBetragSumme};
    fCheckedSets.push_back(fSet);
    ShowSet(fCheckedSets.back());
}

void TDTACheckCommand::ShowSet(DTACheckedSet& set)
{
    // A set gets its window once all its records passed, so the window of a
    // failing set never shows; the windows of earlier sets stay open.
    if (TWindow* window = OpenResultsWindow(set))
        fWindows.push_back(window);
}

// Builds the window for one set, or returns nil when its resource is missing; the check itself
// does not depend on it. A window that cannot be completed is freed before the failure goes on.
TWindow* TDTACheckCommand::OpenResultsWindow(DTACheckedSet& set)
{
    if (res::GetResource(res::MakeResType("view"), kDTACheckView) == nullptr)
        return nullptr;
    TWindow* window = NewWindowFromViewResource(kDTACheckView, nullptr);
    FailNil(window);
    auto* grid = dynamic_cast<TDTACheckGridView*>(window->FindSubView(res::MakeResType("GRID")));
    if (grid == nullptr) {
        window->Free();
        FailNil(nullptr);
    }
    try {
        window->SetTitle(set.title);
        grid->ShowCheckedSet(set);
        // At least the grid with a margin, never below 100 points.
        const int32_t width = std::max<int32_t>(100, grid->fSize.h + 15);
        const int32_t height = std::max<int32_t>(100, grid->fLocation.v + grid->fSize.v + 15);
        window->Resize(std::max(width, window->fSize.h), std::max(height, window->fSize.v), false);
        window->Open();
    } catch (...) {
        window->Free();
        throw;
    }
    return window;
}

// Copies the next block, maps its characters and moves the file position on. The bytes in fBytes
// stay unmapped, so a block can be read again after stepping back, as CheckCRecord does.
void TDTACheckCommand::ReadBlock(std::string& block, int32_t& position)
{
    const size_t left = fFilePosition < fBytes.size() ? fBytes.size() - fFilePosition : 0;
    // Fewer than 128 bytes are reported as a wrong block length: 60 left over show as "0060"
    // against "0128". Fail does not return, so the copy below stays within the buffer.
    if (left < size_t(kDTABlock))
        Fail(NumberToZeroPadded(int64_t(left), 4), "0128", "DTA-Block L\x8Ange");
    block.assign(reinterpret_cast<const char*>(fBytes.data() + fFilePosition), kDTABlock);
    MapDTACharacters(block, fTable);
    fFilePosition += kDTABlock;
    position = 0;
}

// Cuts the next field and moves the position on by the full width, even where the block ends early
// and the field comes out short. Fields do not run on into the next block; ReadBlock has to be
// called there.
std::string TDTACheckCommand::GetField(const std::string& block, int32_t& position, int32_t width)
{
    const size_t at = std::min(block.size(), size_t(std::max(position, 0)));
    std::string field = block.substr(at, size_t(std::max(width, 0)));
    position += width;
    return field;
}

int64_t TDTACheckCommand::GetNumber(const std::string& fieldName, int32_t width)
{
    const std::string field = GetField(fBlock, fBlockPosition, width);
    // The empty test is needed because IsDigits accepts empty text.
    if (!IsDigits(field) || field.empty())
        Fail(field, kDigitsExpected, fieldName);
    return DigitsValue(field);
}

// Reads eight characters that must be digits and also be accepted as a bank code by ParseBLZ.
uint32_t TDTACheckCommand::GetBLZ(const std::string& fieldName)
{
    const std::string field = GetField(fBlock, fBlockPosition, 8);
    BLZ code = 0;
    if (!IsDigits(field) || !ParseBLZ(field, code, true))
        Fail(field, "Bankleitzahl", fieldName);
    return static_cast<uint32_t>(code);
}

// At most 13 digits are read this way, and a double holds whole numbers of that size exactly.
double TDTACheckCommand::GetAmount(const std::string& fieldName, int32_t width)
{
    // The digits are the amount in cents; read as a whole number, so that
    // no conversion adds fractions to the sums.
    const std::string field = GetField(fBlock, fBlockPosition, width);
    if (!IsDigits(field) || field.empty())
        Fail(field, kDigitsExpected, fieldName);
    return static_cast<double>(DigitsValue(field));
}

double TDTACheckCommand::GetNumberDouble(const std::string& fieldName, int32_t width)
{
    return static_cast<double>(GetNumber(fieldName, width));
}

// Reads day, month and a year of two or four digits as three fields. An optional date may be all
// blanks or all zeros and then yields kNoDate; a mixture of both is refused.
DMYLong TDTACheckCommand::GetDate(const std::string& fieldName, bool optional, int32_t yearWidth)
{
    const std::string day = GetField(fBlock, fBlockPosition, 2);
    const std::string month = GetField(fBlock, fBlockPosition, 2);
    const std::string year = GetField(fBlock, fBlockPosition, yearWidth);
    const std::string all = day + month + year;
    if (optional && (AllOf(all, ' ') || AllOf(all, '0')))
        return kNoDate;
    DMYLong date = kNoDate;
    // The digits are joined with dots for the date parser, "050324" as "05.03.24". A result of
    // zero counts as a failure too, since zero stands for no date.
    if (!IsDigits(all) || !StringToDate(day + "." + month + "." + year, date) || date == 0)
        Fail(all, yearWidth == 4 ? "TTMMJJJJ" : "TTMMJJ", fieldName);
    return date;
}

// Checks the header block and keeps it in fSet.kopf. It also sets fWaehrung, which decides how the
// following C and E records are read.
void TDTACheckCommand::CheckARecord(int16_t setNumber)
{
    ReadBlock(fBlock, fBlockPosition);
    // Each call moves the position on, so the reads below must stay in the order of the file,
    // including those whose value is not used.
    auto field = [this](int32_t width) { return GetField(fBlock, fBlockPosition, width); };
    Expect(field(4), "0128", "Satz A Feld 1");
    Expect(field(1), "A", "Satz A Feld 2");
    const std::string art = field(1);
    if (art != "L" && art != "G")
        Fail(art, "L oder G", "Satz A Feld 3");
    // The second letter is tested but not kept; the header records just whether the set holds
    // debits or credits.
    const std::string bank = field(1);
    if (bank != "B" && bank != "K")
        Fail(bank, "B oder K", "Satz A Feld 3");
    const uint32_t blz = GetBLZ("Satz A Feld 4");
    Expect(field(8), "00000000", "Satz A Feld 5");
    const std::string name = field(27);
    const DMYLong created = GetDate("Satz A Feld 7", false, 2);
    Expect(field(4), FillString(4, ' '), "Satz A Feld 8");
    const std::string konto = field(10);
    const std::string referenz = field(10);
    Expect(field(15), FillString(15, ' '), "Satz A Feld 11a");
    const DMYLong execution = GetDate("Satz A Feld 11b", true, 4);
    Expect(field(24), FillString(24, ' '), "Satz A Feld 11c");
    const std::string currency = field(1);
    if (currency == " ")
        fWaehrung = kWaehrungDEM;
    else if (currency == "1")
        fWaehrung = kWaehrungEUR;
    else
        Fail(currency, "1 oder ' '", "Satz A Feld 12");

    // Filled by position, so the values must follow the order of DTAKopf's members. Name, account
    // and reference go in untrimmed.
    fSet.kopf = DTAKopf{art == "L", std::to_string(blz), name, created, konto, referenz, execution, fWaehrung};
    std::string text = ItemText(kDTAItemTexts, art == "L" ? 2 : 1);
    text = Replaced(Replaced(Replaced(text, "^0", TrimBlanks(name)), "^1", DateToString(created)), "^2",
                    WaehrungCodeToText(fWaehrung));
    text += "\r" + Replaced(Replaced(ItemText(kDTAItemTexts, 3), "^0", BLZDisplay(blz)), "^1", konto);
    text += "\r" + Replaced(Replaced(ItemText(kDTAItemTexts, 19), "^0", std::to_string(setNumber)), "^1", referenz);
    fSet.items.push_back(text);
    // Number of text lines in the item just added, from which the grid computes the row height.
    // items and itemLines must grow together.
    fSet.itemLines.push_back(3);
}

// Checks one payment and stores it twice: as display text for the grid and as DTAPosten for an
// import. Returns false, with the block put back, when the next record is not a C record. Sums are
// raised along the way; after a failure they no longer matter, as the exception ends the check.
bool TDTACheckCommand::CheckCRecord()
{
    ReadBlock(fBlock, fBlockPosition);
    auto field = [this](int32_t width) { return GetField(fBlock, fBlockPosition, width); };
    const std::string prefix = std::to_string(fCCount + 1) + ". ";
    const bool euro = fWaehrung != kWaehrungDEM;
    const int64_t length = GetNumber(prefix + "Satz C Feld 1", 4);
    // The length was read first, so even a foreign record must start with four digits. Stepping
    // back one block lets CheckERecord read it from its beginning.
    if (field(1) != "C") {
        fFilePosition -= kDTABlock;
        return false;
    }
    // Eight characters are passed over without a check, as are the 13 after the account number.
    field(8);
    const uint32_t blz = GetBLZ(prefix + "Satz C Feld 4");
    fBLZSumme += blz;
    // The raw text is taken before GetNumber moves the position on; it is needed for the message
    // and, with its zeros, for the display.
    const std::string kontoText = fBlock.substr(size_t(fBlockPosition), 10);
    const int64_t konto = GetNumber(prefix + "Satz C Feld 5", 10);
    if (konto == 0)
        Fail(kontoText, "nicht Null", prefix + "Satz C Feld 5");
    fKontoSumme += konto;
    field(13);
    const std::string key = field(5);
    Expect(field(1), " ", prefix + "Satz C Feld 8");
    const std::string dmText = fBlock.substr(size_t(fBlockPosition), 11);
    const double dm = GetAmount(prefix + "Satz C Feld 9", 11);
    // Amounts are whole cents, so this catches anything but zero in the field of the other
    // currency.
    if (euro && dm >= 1)
        Fail(dmText, FillString(11, '0'), prefix + "Satz C Feld 9");
    const uint32_t ownBLZ = GetBLZ(prefix + "Satz C Feld 10");
    const std::string ownKonto = field(10);
    const std::string euroText = fBlock.substr(size_t(fBlockPosition), 11);
    const double eur = GetAmount(prefix + "Satz C Feld 12", 11);
    if (!euro && eur >= 1)
        Fail(euroText, FillString(11, '0'), prefix + "Satz C Feld 12");
    const double amount = euro ? eur : dm;
    fBetragSumme += amount;
    Expect(field(3), FillString(3, ' '), prefix + "Satz C Feld 13");
    const std::string payee = field(27);
    if (AllOf(payee, ' '))
        Fail(payee, "nicht leer", prefix + "Satz C Feld 14a");
    Expect(field(8), FillString(8, ' '), prefix + "Satz C Feld 14b");
    // The first fifteen fields up to here fill the first block exactly. The remaining 59
    // characters of the basic part open the second one, followed by two parts.
    ReadBlock(fBlock, fBlockPosition);
    const std::string ordering = field(27);
    if (AllOf(ordering, ' '))
        Fail(ordering, "nicht leer", prefix + "Satz C Feld 15");
    const std::string purpose = field(27);
    Expect(field(1), euro ? "1" : " ", prefix + "Satz C Feld 17a");
    Expect(field(2), "  ", prefix + "Satz C Feld 17b");
    const std::string countText = fBlock.substr(size_t(fBlockPosition), 2);
    const int64_t k = GetNumber(prefix + "Satz C Feld 18", 2);
    // The length field and the part count must tell the same story: with a count of 2 the length
    // has to read 0245. Otherwise the blocks read below would not match the record.
    if (kDTACBasis + kDTAExtension * k != length)
        Fail(NumberToZeroPadded(length, 4), NumberToZeroPadded(kDTACBasis + kDTAExtension * k, 4),
             prefix + "Satz C Feld 1");
    if (k > kDTAMaxExtensions)
        Fail(countText, "< 15", prefix + "Satz C Feld 18");

    // Blank rests of full width keep the columns of the displayed text aligned when a record has
    // no such part.
    std::string payeeRest(kNameWidth, ' ');
    std::string orderingRest(kNameWidth, ' ');
    bool has01 = false, has03 = false;
    std::vector<std::string> purposeParts{purpose};
    for (int64_t i = 1; i <= k; ++i) {
        const std::string type = field(2);
        const std::string text = field(27);
        const std::string name = prefix + "Satz C Feld 19 etc.";
        if (type == "01") {
            if (has01)
                Fail("01", "02 oder 03", name);
            has01 = true;
            payeeRest = text;
        } else if (type == "03") {
            if (has03)
                Fail("03", "01 oder 02", name);
            has03 = true;
            orderingRest = text;
        } else if (type == "02") {
            // The list already holds the purpose from the basic part, so its size is one more than
            // the number of 02 parts read so far.
            if (purposeParts.size() > size_t(kDTAMaxPurposeParts))
                Fail("02", "Anzahl <= 13", name);
            purposeParts.push_back(text);
        } else {
            Fail(type, "01, 02, oder 03", name);
        }
        // The second block has room for two parts and later ones for four. A further block is read
        // just when parts are still to come: with exactly 2 or 6 parts the next block belongs to
        // the next record.
        if ((i == 2 || i == 6 || i == 10 || i == 14) && i < k)
            ReadBlock(fBlock, fBlockPosition);
    }

    const std::string label1 = has01 ? ItemText(kDTAItemLabels, 1) : std::string();
    const std::string label2 = has03 ? ItemText(kDTAItemLabels, 2) : std::string();
    // Both labels are measured even if neither is shown, so the payee and ordering lines align
    // from one payment to the next.
    const size_t labelWidth = std::max(ItemText(kDTAItemLabels, 1).size(), ItemText(kDTAItemLabels, 2).size());
    std::string text = CentsToWaehrungBetragStr(fWaehrung, amount) + "    " + TextKeyName(key) + "\r";
    text += payee + PadRight(label1, labelWidth, ' ') + payeeRest + "    " + kontoText + "   " + BLZDisplay(blz) + "\r";
    text += ordering + PadRight(label2, labelWidth, ' ') + orderingRest + "    " + ownKonto + "   " +
            BLZDisplay(ownBLZ) + "\r";
    const std::string separator = ItemText(kDTAItemLabels, 3);
    for (size_t i = 0; i < purposeParts.size(); ++i) {
        text += purposeParts[i];
        if (i + 1 == purposeParts.size())
            break;
        // Puts three purpose parts on a line: the third, sixth and so on are followed by a line
        // break.
        text += (i % 3 == 2) ? std::string("\r") : separator;
    }
    fSet.items.push_back(text);
    // Amount, payee, ordering party and the first purpose line make four; each further three parts
    // add one. Three parts give 4 lines, four parts give 5.
    fSet.itemLines.push_back(static_cast<int16_t>(4 + (purposeParts.size() - 1) / 3));
    DTAPosten posten;
    posten.empfaengerBLZ = std::to_string(blz);
    posten.empfaengerKonto = std::to_string(konto);
    posten.textschluessel = key;
    posten.waehrung = fWaehrung;
    posten.cents = amount;
    posten.eigeneBLZ = std::to_string(ownBLZ);
    // The account field is zero-padded; the entry's number is not.
    const std::string ownDigits = TrimBlanks(ownKonto);
    const size_t significant = ownDigits.find_first_not_of('0');
    posten.eigenesKonto = significant == std::string::npos ? std::string() : ownDigits.substr(significant);
    // The halves are joined before trimming, so a blank at the end of the first 27 characters
    // survives between two words.
    posten.empfaengerName = TrimRightBlanks(payee + (has01 ? payeeRest : std::string()));
    posten.auftraggeberName = TrimRightBlanks(ordering + (has03 ? orderingRest : std::string()));
    for (const std::string& part : purposeParts)
        posten.verwendungszweck.push_back(TrimRightBlanks(part));
    fSet.posten.push_back(std::move(posten));
    ++fCCount;
    return true;
}

// Compares the trailer with the sums collected from the C records, so it must run after the last
// of them. Only then is the closing item with the totals added.
void TDTACheckCommand::CheckERecord()
{
    ReadBlock(fBlock, fBlockPosition);
    auto field = [this](int32_t width) { return GetField(fBlock, fBlockPosition, width); };
    const bool euro = fWaehrung != kWaehrungDEM;
    Expect(field(4), "0128", "Satz E Feld 1");
    Expect(field(1), "E", "Satz E Feld 2");
    Expect(field(5), FillString(5, ' '), "Satz E Feld 3");
    const std::string countText = fBlock.substr(size_t(fBlockPosition), 7);
    const int64_t count = GetNumber("Satz E Feld 4", 7);
    const std::string dmText = fBlock.substr(size_t(fBlockPosition), 13);
    const double dm = GetAmount("Satz E Feld 5", 13);
    if (euro && dm >= 1)
        Fail(dmText, FillString(13, '0'), "Satz E Feld 5");
    const std::string kontoText = fBlock.substr(size_t(fBlockPosition), 17);
    const int64_t konten = GetNumber("Satz E Feld 6", 17);
    if (konten != fKontoSumme)
        Fail(NumberToZeroPadded(fKontoSumme, 17), kontoText, "Satz E Feld 6");
    const std::string blzText = fBlock.substr(size_t(fBlockPosition), 17);
    const int64_t blz = GetNumber("Satz E Feld 7", 17);
    if (blz != fBLZSumme)
        Fail(NumberToZeroPadded(fBLZSumme, 17), blzText, "Satz E Feld 7");
    const std::string euroText = fBlock.substr(size_t(fBlockPosition), 13);
    const double eur = GetAmount("Satz E Feld 8", 13);
    if (!euro && eur >= 1)
        Fail(euroText, FillString(13, '0'), "Satz E Feld 8");
    const double sum = euro ? eur : dm;
    // Both sides are whole cents held exactly, so a difference of a single cent is already
    // refused.
    if (std::fabs(sum - fBetragSumme) > 0.004)
        Fail(AmountToZeroPadded(fBetragSumme, 13), AmountToZeroPadded(sum, 13), "Satz E Feld 8");
    Expect(field(51), FillString(51, ' '), "Satz E Feld 9");
    // Read early but compared last: where a sum is wrong as well, the message names the sum.
    if (count != fCCount)
        Fail(NumberToZeroPadded(fCCount, 7), countText, "Satz E Feld 4");

    std::string text = Replaced(ItemText(kDTAItemTexts, 13), "^0", NumberToZeroPadded(fCCount, 7));
    text += "\r" + Replaced(ItemText(kDTAItemTexts, 14), "^0", CentsToWaehrungBetragStr(fWaehrung, fBetragSumme));
    text += "\r" + Replaced(ItemText(kDTAItemTexts, 15), "^0", NumberToZeroPadded(fKontoSumme, 17));
    text += "\r" + Replaced(ItemText(kDTAItemTexts, 16), "^0", NumberToZeroPadded(fBLZSumme, 17));
    fSet.items.push_back(text);
    fSet.itemLines.push_back(4);
}

// Picks the file, derives its byte table from type and name, and loads it into fBytes. False means
// that no file was chosen; other trouble is raised as a failure.
bool TDTACheckCommand::OpenFile()
{
    if (!ChooseFile(fFile))
        return false;
    files::FInfo info;
    files::FSpGetFInfo(fFile, info);
    fTable = GetDTAFileKind(info.type, files::FSSpecName(fFile));
    if (fTable == 0)
        Failure(kDTAUnknownKind, 0);
    FailOSErr(ReadWholeFile(fFile, fBytes));
    return true;
}

// Asks the user for the file. TDTACheckCommandWithOutUser overrides this one step and leaves the
// rest of the check as it is.
bool TDTACheckCommand::ChooseFile(files::FSSpec& file)
{
    ui::GetFileRequest request;
    request.accept = IsDTAPath;
    std::vector<std::string> paths;
    const int32_t answer = ui::GetFile(request, paths);
    if (answer == kUserCanceled || paths.empty())
        return false;
    FailOSErr(answer);
    FailOSErr(files::MakeFSSpec(paths.front(), file));
    return true;
}

// Places found text, expected text and field name into the alert, then raises the failure. It does
// not return, and the callers count on that: they go on as if the field were good.
void TDTACheckCommand::Fail(const std::string& found, const std::string& expected, const std::string& fieldName)
{
    ui::ParamText(found, expected, fieldName, "");
    Failure(kDTACheckFailed, MakeMessageNumber(kDTACheckAlert, -4));
}

void TDTACheckCommand::Expect(const std::string& found, const std::string& expected, const std::string& fieldName)
{
    if (found != expected)
        Fail(found, expected, fieldName);
}

MA_DEFINE_CLASS(TDTACheckCommandWithOutUser, TDTACheckCommand)

bool TDTACheckCommandWithOutUser::ChooseFile(files::FSSpec& file)
{
    file = fGivenFile;
    return true;
}

// Gives the command its file in advance; DoIt then runs the same check without showing a dialog.
void TDTACheckCommandWithOutUser::InitWithFile(int16_t command, const files::FSSpec& file)
{
    fGivenFile = file;
    InitDTACheckCommand(command);
}

// ---------------------------------------------------------------- results window

namespace {

// Set from outside through SetDTAListImport. While it is nil the import commands do nothing.
DTAListImportProc gDTAListImport = nullptr;
constexpr uint32_t kImportAllButton = 0x496D7041;      // 'ImpA'
constexpr uint32_t kImportSelectedButton = 0x496D7053; // 'ImpS'
// Points added to the height of each row on top of its text lines.
constexpr int16_t kRowMargin = 6;

} // namespace

void SetDTAListImport(DTAListImportProc proc)
{
    gDTAListImport = proc;
}

MA_DEFINE_CLASS(TDTACheckDialogView, TView)

void TDTACheckDialogView::Activate(bool active)
{
    // The window's own menu is tied to its active state, so it is there while this window is in
    // front.
    InstallOwnMenu(kDTACheckMenu, active);
    TView::Activate(active);
}

// Sends the two import buttons through the grid's menu commands, so that button and menu share one
// path. Anything else, and any click before a grid is attached, goes to the base class.
void TDTACheckDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* button = dynamic_cast<TView*>(source);
    if (eventNumber == kButtonEvent && button != nullptr && fGrid != nullptr) {
        if (button->fIdentifier == kImportAllButton) {
            fGrid->DoMenuCommand(cDTAImportAll);
            return;
        }
        if (button->fIdentifier == kImportSelectedButton) {
            fGrid->DoMenuCommand(cDTAImportSelected);
            return;
        }
    }
    TView::DoEvent(source, eventNumber);
}

// Called by the grid whenever its selection is set; importing the selection makes no sense without
// one, so the button is dimmed.
void TDTACheckDialogView::SelectionChanged(bool hasSelection)
{
    if (auto* button = dynamic_cast<TControl*>(FindSubView(kImportSelectedButton)))
        button->SetDimmed(!hasSelection, true);
}

MA_DEFINE_CLASS(TDTACheckGridView, TMultilineTextView)

void TDTACheckGridView::Free()
{
    TMultilineTextView::Free();
}

// Importing needs an open database that can be written to; printing the note needs none, since it
// can do with the header's data.
void TDTACheckGridView::DoSetupMenus()
{
    TMultilineTextView::DoSetupMenus();
    const bool writable = gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen() && !gCurrentDatabase->IsReadOnly();
    EnableCommand(cDTAPrintNote, true);
    EnableCommand(cDTAImportAll, writable);
    EnableCommand(cDTAImportSelected, writable && HasSelection());
}

// Carries out the commands on the spot and returns nil, so there is no command object left for the
// caller to run.
TCommand* TDTACheckGridView::DoMenuCommand(int16_t command)
{
    switch (command) {
    case cDTAImportAll:
    case cDTAImportSelected:
        // The flag tells the import routine whether to take the selected rows or all of them.
        if (gDTAListImport != nullptr)
            gDTAListImport(this, command == cDTAImportSelected);
        return nullptr;
    case cDTAPrintNote: {
        // A handler of its own for each print: the print command takes it
        // over and frees it.
        auto* printer = new (std::nothrow) TDTAPrintHandler();
        FailNil(printer);
        try {
            printer->InitDTAPrintHandler(nullptr, kDTANoteAlert);
        } catch (...) {
            printer->Free();
            return nullptr;
        }
        printer->AddNote(NoteFromCheckedSet(fCheckedSet));
        printer->PrintNotes();
        return nullptr;
    }
    default:
        return TMultilineTextView::DoMenuCommand(command);
    }
}

void TDTACheckGridView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw)
{
    // The base class goes first, so that HasSelection below already reflects the change.
    TMultilineTextView::SetSelection(cells, extend, add, redraw);
    if (fDialogView != nullptr)
        fDialogView->SelectionChanged(HasSelection());
}

void TDTACheckGridView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell)
{
    DrawItemLines(*this, context, rect, cell);
}

// Draws the text of one cell as several lines, in the view's own style. A cell without an item or
// text stays empty.
void DrawItemLines(TMultilineTextView& view, cg::Context* context, const CGRect& rect, GridCell cell)
{
    TMultilineTextItem* item = view.GetItem(cell.v);
    mm::Handle bytes = item != nullptr ? item->GetTextHandle() : nullptr;
    if (bytes == nullptr || context == nullptr) {
        if (bytes != nullptr)
            mm::DisposeHandle(bytes);
        return;
    }
    // The text is copied out before its handle is disposed of; the handle returned by the item has
    // to be given back on both paths.
    std::string text(*bytes, *bytes + mm::GetHandleSize(bytes));
    mm::DisposeHandle(bytes);
    std::replace(text.begin(), text.end(), '\r', '\n');
    DrawTextInRect(*context, text, CGRectToVRect(rect), false, true, 0, 0, 0, view.fTextStyle);
}

// Shows a checked set: the A record in the first row, one row per payment, the E record in the
// last. The grid must already sit in its window, because the dialog view is looked up through its
// superviews. It keeps its own copy of the set for printing.
void TDTACheckGridView::ShowCheckedSet(const DTACheckedSet& set)
{
    fCheckedSet = set;
    fDialogView = nullptr;
    for (TView* view = fSuperView; view != nullptr && fDialogView == nullptr; view = view->fSuperView)
        fDialogView = dynamic_cast<TDTACheckDialogView*>(view);
    if (fDialogView != nullptr) {
        // Links both ways, so that buttons reach the grid and the grid's selection reaches the
        // button, which starts out dimmed.
        fDialogView->fGrid = this;
        fDialogView->SelectionChanged(false);
    }
    auto* list = new (std::nothrow) TList();
    FailNil(list);
    list->InitList();
    // The list is built completely before the grid is touched; if an item fails, the list is freed
    // with its items and the old rows remain.
    try {
        for (const std::string& text : set.items) {
            auto* item = new (std::nothrow) TMultilineTextItem();
            FailNil(item);
            item->InitMultilineTextItem();
            item->SetTextBytes(text.data(), static_cast<int32_t>(text.size()));
            list->InsertLast(item);
        }
    } catch (...) {
        list->FreeAll();
        throw;
    }
    if (fRowCount > 0)
        DeleteRows(1, fRowCount);
    SetItemList(list);
    // One text line is the height the grid's resource gives its rows.
    const int16_t lineHeight = fLineHeight > 0 ? fLineHeight : int16_t(14);
    // One row per item, sized by its number of lines: the header's 3 lines at 14 points plus the
    // margin of 6 give 48 points.
    for (size_t i = 0; i < set.itemLines.size(); ++i)
        AppendRows(1, static_cast<int16_t>(set.itemLines[i] * lineHeight + kRowMargin));
}

void InitUDTA()
{
    // The static is initialized once, so further calls register nothing twice. Registering by name
    // lets classes be looked up by the names that resources use.
    static const bool registered = [] {
        RegisterClassName(TDTACheckDialogView::ClassRef());
        RegisterClassName(TDTACheckGridView::ClassRef());
        RegisterClassName(TDTAOutputHandler::ClassRef());
        RegisterClassName(TDTACheckCommand::ClassRef());
        RegisterClassName(TDTACheckCommandWithOutUser::ClassRef());
        return true;
    }();
    (void)registered;
}
