/*
 * Stores a bank statement received over HBCI as files in a new dated folder, opens them, and asks
 * the user whether to acknowledge receipt. A request enters through AnswerKontoauszugRequest,
 * which turns the callback record into account and statement data; StoreKontoauszug then has the
 * folder made and filled and asks for the receipt only if that brought no error. Errors travel as
 * integers with 0 for success, apart from the user's answer, which has its own flag. Two file-wide
 * sets of replaceable functions are consulted on the way: one stands in for opening, revealing,
 * posing the dialog and finding the documents folder, the other answers the generic object
 * callbacks.
 */
#include "UHBCIOutputStatements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "UBank.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFileUtilities.h"
#include "UHBCI.h"
#include "UHBCIOutputStatementsKernel.h"
#include "UIndicator.h"
#include "UNumbers.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZugangKeys.h"
#include "files/FileSpecs.h"
#include "files/Folders.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(THBCIExportMT940OutputHandler, THBCIOutputHandler)

namespace {

// Empty members mean the real action is taken, so each use tests its member before calling it.
KontoauszugEffects gKontoauszugEffects;
GenericObjectAnswers gGenericObjectAnswers;
// Returned when nobody has registered the wanted answer function.
constexpr int32_t kNoGenericObjectAnswer = -1;

// The product's folder in the user's documents, made at the program's start.
constexpr const char* kStatementProductFolder = "Zentavo";
constexpr int32_t kNoWriteAccess = -46;
constexpr int32_t kBadName = -37;
constexpr int32_t kIOError = -36;
// Folder names stay below 32 characters.
constexpr size_t kMaxFolderName = 31;

// Accepts a name only if it stays one path level: a slash or a dot name would lead to another
// folder, and a NUL byte would cut the path short in the system calls.
bool IsFolderComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Only the first occurrence is replaced; a text without the placeholder stays as it is.
void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value)
{
    if (const size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

// Creates the level when missing and tests that it can be written.
int32_t PrepareLevel(const std::string& folder)
{
    // With an error_code the filesystem tests report failure as false instead of throwing.
    std::error_code error;
    // Links are tested first because is_directory follows them and would accept a link to a
    // folder.
    if (std::filesystem::is_symlink(folder, error))
        return -43;
    if (!std::filesystem::is_directory(folder, error)) {
        // A positive result is mapped to a negative code; negative ones pass through unchanged.
        if (const int made = files::MakeFolders(folder); made != 0)
            return made > 0 ? kNoWriteAccess : made;
    }
    // Creating entries in a folder needs both the write and the search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : kNoWriteAccess;
}

std::string TodaysFolderName(int32_t today)
{
    std::string pattern = res::GetString(kKontoauszugDatePatternString);
    if (pattern.empty())
        pattern = "yyyy-MM-dd";
    return FormatDateWithPattern(pattern, today);
}

// The name with " n" appended, shortened with an ellipsis so that the whole
// stays below 32 characters.
std::string NumberedName(const std::string& base, int counter)
{
    // Counter 0 gives the plain name, so the first folder of a day has no number.
    const std::string suffix = counter == 0 ? std::string() : " " + std::to_string(counter);
    // Sizes are counted in bytes. With a base of 31 and counter 12 the suffix " 12" takes 3, so 31
    // - 3 - 1 = 27 bytes of the base remain, and 27 + 1 + 3 is 31 again.
    if (base.size() + suffix.size() <= kMaxFolderName)
        return base + suffix;
    // The ellipsis is one Mac Roman character (0xC9).
    return base.substr(0, kMaxFolderName - suffix.size() - 1) + "\xC9" + suffix;
}

// Returns 0 or an error code, with positive results of ReplaceFile turned into kIOError. The
// permissions are narrowed only after the file has been written.
int32_t WriteFileFor(const std::string& path, std::span<const uint8_t> bytes)
{
    const int result = files::ReplaceFile(path, bytes.data(), bytes.size());
    if (result != 0)
        return result > 0 ? kIOError : result;
    // Statements are the user's alone.
    ::chmod(path.c_str(), 0600);
    return 0;
}

// A replacement set in gKontoauszugEffects takes over completely, and its result is returned as if
// it came from the Finder.
int32_t OpenDocument(const std::string& path)
{
    if (gKontoauszugEffects.open)
        return gKontoauszugEffects.open(path);
    files::FSSpec spec;
    if (const int32_t made = files::MakeFSSpec(path, spec); made != 0)
        return made;
    return OpenInFinder(spec);
}

// Revealing has no result: if no file spec can be made for the path, nothing is shown and the
// caller goes on.
void RevealDocument(const std::string& path)
{
    if (gKontoauszugEffects.reveal) {
        gKontoauszugEffects.reveal(path);
        return;
    }
    files::FSSpec spec;
    if (files::MakeFSSpec(path, spec) == 0)
        RevealInFinder(spec);
}

std::string Cut(const std::string& text, size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

// Reads a Pascal string, whose first byte holds the length: 5 followed by HKEKA gives "HKEKA". The
// pointer must not be null, so callers with an optional text test it first.
std::string ShortText(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

} // namespace

void SetKontoauszugEffectsForTesting(KontoauszugEffects effects) { gKontoauszugEffects = std::move(effects); }

// Builds product folder, statements folder, account folder and a new date folder, in that order.
// The date folder is always created by this call, so statements fetched earlier on the same day
// are not overwritten.
int32_t MakeKontoauszugFolder(const std::string& productDocuments, const KontoauszugKonto& konto, int32_t today,
                              std::string& folder)
{
    const std::string statements = res::GetString(kKontoauszugFolderString);
    std::string account = res::GetString(kKontoauszugAccountString);
    ReplaceFirst(account, "^0", konto.bankCode);
    ReplaceFirst(account, "^1", konto.kontonummer);
    const std::string date = TodaysFolderName(today);
    // The names come from resources and account data, so they are checked after the placeholders
    // are filled in and before anything is created on disk.
    if (productDocuments.empty() || !IsFolderComponent(statements) || !IsFolderComponent(account) ||
        !IsFolderComponent(date))
        return kBadName;
    std::string path = productDocuments;
    // The empty first level stands for the product folder itself, which is prepared without adding
    // to the path. Each level must exist before the next can be made in it.
    for (const std::string& level : {std::string(), statements, account}) {
        if (!level.empty())
            path += "/" + level;
        if (const int32_t error = PrepareLevel(path); error != 0)
            return error;
    }
    for (int counter = 0; counter < 10000; ++counter) {
        const std::string candidate = path + "/" + NumberedName(date, counter);
        // mkdir both tests and creates, so no other process can take the name in between. If
        // "2024-05-03" and "2024-05-03 1" exist, the third try makes "2024-05-03 2".
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            folder = candidate;
            return ::access(candidate.c_str(), W_OK) == 0 ? 0 : kNoWriteAccess;
        }
        // Only an existing name is worth another number; any other error would come back for every
        // counter.
        if (errno != EEXIST)
            return errno == EACCES || errno == EROFS ? kNoWriteAccess : kIOError;
    }
    return kIOError;
}

// Writes PDF bytes that are already rendered; no conversion happens here. Empty input is refused
// before the file is touched.
int32_t SaveAsPDF(const std::string& pdfBytes, const std::string& pdfPath)
{
    if (pdfBytes.empty())
        return -32000;
    return WriteFileFor(pdfPath, std::span(reinterpret_cast<const uint8_t*>(pdfBytes.data()), pdfBytes.size()));
}

// Renders the stored turnover file into a PDF. Values the bank left empty are filled from the
// account.
int32_t ProcessKontoauszug(const std::string& turnoverPath, const std::string& pdfPath, const KontoauszugKonto& konto,
                           std::string bic, std::string iban, std::string holder)
{
    if (holder.empty())
        holder = konto.holder;
    if (iban.empty())
        iban = konto.ibanText;
    if (bic.empty())
        bic = konto.bicText;
    std::string pdf;
    // The renderer takes holder, IBAN, BIC and bank name, an order that differs from this
    // function's own parameters. All are strings, so the compiler would not notice a swap.
    if (const int32_t rendered = RenderMT940FileAsPDF(turnoverPath, Cut(holder, 54), Cut(iban, 43), Cut(bic, 11),
                                                      Cut(konto.bankName, 51), pdf);
        rendered != 0)
        return rendered;
    return SaveAsPDF(pdf, pdfPath);
}

// Writes the bank's texts first and then the statement, recording in written what was stored,
// opened and revealed. Failing to open a document counts as an error too, although its file stays
// on disk and in the list.
int32_t WriteKontoauszug(const std::string& productDocuments, const KontoauszugKonto& konto,
                         const KontoauszugData& data, int32_t today, KontoauszugWritten& written)
{
    if (const int32_t error = MakeKontoauszugFolder(productDocuments, konto, today, written.folder); error != 0)
        return error;
    int32_t first = 0;
    // Keeps the first error for the final result but returns the current one, so a caller can test
    // its own step. After -37 and then -36, first remains -37.
    auto note = [&first](int32_t error) {
        if (first == 0)
            first = error;
        return error;
    };
    // An empty result marks a resource name that cannot be used as a file name; usable names are
    // cut to 63 bytes.
    auto fileName = [](int16_t id) {
        const std::string name = res::GetString(id);
        return IsFolderComponent(name) ? name.substr(0, 63) : std::string();
    };
    // The bank's texts: each written one is opened; one failing does not
    // keep the others from being written.
    const std::pair<int16_t, std::span<const uint8_t>> texts[] = {{kWerbetextFileString, data.advertising},
                                                                   {kKundenbedingungenFileString, data.terms},
                                                                   {kRechnungsabschlussFileString, data.closing}};
    for (const auto& [id, bytes] : texts) {
        // A text the bank did not send is no error and leaves no file.
        if (bytes.empty())
            continue;
        const std::string name = fileName(id);
        if (name.empty()) {
            note(kBadName);
            continue;
        }
        const std::string path = written.folder + "/" + name;
        if (const int32_t wrote = WriteFileFor(path, bytes); wrote != 0) {
            note(wrote);
            continue;
        }
        written.files.push_back(path);
        if (note(OpenDocument(path)) == 0)
            written.opened.push_back(path);
    }
    const std::string pdfName = fileName(kKontoauszugPDFFileString);
    if (pdfName.empty())
        return note(kBadName);
    const std::string pdfPath = written.folder + "/" + pdfName;
    int32_t step = 0;
    // Format 1 is turnover text, stored as its own file and then rendered to the PDF. For any
    // other format the statement bytes are written unchanged under the PDF name.
    if (data.format == 1) {
        const std::string turnoverName = fileName(kKontoauszugMT940FileString);
        const std::string turnoverPath = written.folder + "/" + turnoverName;
        step = turnoverName.empty() ? kBadName : WriteFileFor(turnoverPath, data.statement);
        if (step == 0) {
            // Listed before rendering, since the turnover file remains even when no PDF can be
            // made from it.
            written.files.push_back(turnoverPath);
            // The two holder parts are joined without a separator. If both are empty,
            // ProcessKontoauszug takes the account's holder.
            step = ProcessKontoauszug(turnoverPath, pdfPath, konto, Cut(data.bic, 11), Cut(data.iban, 43),
                                      Cut(data.holder1 + data.holder2, 54));
        }
    } else {
        step = WriteFileFor(pdfPath, data.statement);
    }
    // From here both formats share the path: step is 0 only if the PDF has been written.
    if (step == 0) {
        written.files.push_back(pdfPath);
        RevealDocument(pdfPath);
        written.revealed.push_back(pdfPath);
        step = OpenDocument(pdfPath);
        if (step == 0)
            written.opened.push_back(pdfPath);
    }
    note(step);
    return first;
}

// Shows the receipt dialog and returns true only if it was closed with OK. The receiptWanted flag
// does not decide whether the dialog appears, only whether its "sBNK" view is visible.
bool AskKontoauszugReceipt(TWindow* parent, const KontoauszugKonto& konto, const KontoauszugData& data,
                           bool receiptWanted)
{
    TWindow* window = NewWindowFromViewResource(kKontoauszugReceiptView, nullptr);
    FailNil(window);
    uint32_t answer = 0;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        FailNil(dialog);
        if (parent != nullptr)
            window->SetParentWindow(parent, 2);
        dialog->SetParameter("^0", konto.kontonummer);
        dialog->SetParameter("^1", konto.bankCodeText);
        dialog->SetParameter("^2", DateToString(data.periodStart));
        dialog->SetParameter("^3", DateToString(data.periodEnd));
        // The boxes show which of the three texts came with the statement; they are set here and
        // not read back.
        const std::pair<uint32_t, bool> boxes[] = {{ui::FourCC("RABS"), !data.closing.empty()},
                                                   {ui::FourCC("KBED"), !data.terms.empty()},
                                                   {ui::FourCC("WERB"), !data.advertising.empty()}};
        for (const auto& [id, on] : boxes)
            if (auto* box = dynamic_cast<TCheckBox*>(window->FindSubView(id)))
                box->SetState(on, false);
        if (TView* bank = window->FindSubView(ui::FourCC("sBNK")))
            bank->Show(receiptWanted, false);
        if (gKontoauszugEffects.pose) {
            answer = gKontoauszugEffects.pose(window);
        } else {
            window->Open();
            answer = dialog->PoseModally();
        }
    } catch (...) {
        // The window must be freed on this path as well, because the exception skips the call
        // below.
        window->Free();
        throw;
    }
    window->Free();
    // Four-character codes include their blanks, so "OK  " needs both trailing spaces to match.
    return answer == ui::FourCC("OK  ");
}

// Translates the callback record into plain data and passes it to StoreKontoauszug. The result is
// the error code, while the user's decision goes back in args.accepted.
int32_t AnswerKontoauszugRequest(THBCIOutputHandler& handler, HBCICallbackRecord& request)
{
    HBCICallbackReceiptArgs& args = request.receipt;
    // Cleared first so that every early return leaves the receipt refused.
    args.accepted = 0;
    const std::string segment = args.text != nullptr ? ShortText(args.text) : std::string();
    // Other segments are not handled here and end without an error.
    if (segment != "HKEKA" && segment != "HKEKP")
        return 0;
    // The pointer field carries an integer reference, not an address to follow.
    const auto reference = static_cast<int32_t>(reinterpret_cast<intptr_t>(args.pointer2));
    auto* konto = args.byte1 != 0 ? dynamic_cast<TEigenkonto*>(KernelContextToKonto(MakeEven(reference))) : nullptr;
    if (konto == nullptr)
        return kKontoauszugNoOwnAccount;
    HBCIKontoauszugRecord record{};
    if (const int32_t got = FetchKontoauszugRecord(args.pointer1, args.pointer2, args.byte1, args.int1, record);
        got != 0)
        return got;
    // Makes a view without copying, so record must live until StoreKontoauszug has returned. A
    // null pointer or a length of 0 or less becomes an empty span, which later counts as not sent.
    auto span = [](const unsigned char* bytes, int32_t length) {
        return bytes != nullptr && length > 0 ? std::span<const uint8_t>(bytes, static_cast<size_t>(length))
                                              : std::span<const uint8_t>();
    };
    KontoauszugData data;
    data.format = record.format;
    data.periodStart = record.vonDatum;
    data.periodEnd = record.bisDatum;
    data.statement = span(record.daten, record.datenLaenge);
    data.closing = span(record.rechnungsabschluss, record.rechnungsabschlussLaenge);
    data.terms = span(record.kundenbedingungen, record.kundenbedingungenLaenge);
    data.advertising = span(record.werbetext, record.werbetextLaenge);
    data.iban = ShortText(record.iban);
    data.bic = ShortText(record.bic);
    data.holder1 = ShortText(record.name1);
    data.holder2 = ShortText(record.name2);

    KontoauszugKonto account;
    char bankCode[16];
    // Pads with leading zeros to eight digits, so 1234567 becomes "01234567" in the account
    // folder's name.
    std::snprintf(bankCode, sizeof bankCode, "%08d", static_cast<int>(konto->GetBLZ()));
    account.bankCode = bankCode;
    account.kontonummer = konto->GetKontonummer(1001);
    account.bankCodeText = konto->GetBankKennung(1);
    account.holder = konto->GetInhaber();
    account.ibanText = konto->GetKontonummer(2000);
    account.bicText = konto->GetBankKennung(2);
    if (auto* bank = dynamic_cast<TBank*>(konto->GetBank()))
        account.bankName = Cut(bank->GetName(), 51);
    account.shortName = Cut(konto->GetBezeichnung(), 31);

    const std::string documents = gKontoauszugEffects.productDocuments
                                      ? gKontoauszugEffects.productDocuments()
                                      : (std::filesystem::path(files::DocumentsFolder()) / kStatementProductFolder).string();
    bool accepted = false;
    const int32_t result = StoreKontoauszug(handler.ProtokollParentWindow(), documents, account, data,
                                            args.byte2 != 0, Today(), accepted);
    args.accepted = accepted ? 1 : 0;
    return result;
}

// A refusal by the user is not an error: the result is still 0, the files stay, and only accepted
// is false.
int32_t StoreKontoauszug(TWindow* parent, const std::string& productDocuments, const KontoauszugKonto& konto,
                         const KontoauszugData& data, bool receiptWanted, int32_t today, bool& accepted)
{
    accepted = false;
    KontoauszugWritten written;
    const int32_t result = WriteKontoauszug(productDocuments, konto, data, today, written);
    // The user is asked only after everything was stored and opened, so no receipt is given for a
    // statement that met an error.
    if (result == 0)
        accepted = AskKontoauszugReceipt(parent, konto, data, receiptWanted);
    return result;
}

void SetGenericObjectAnswers(GenericObjectAnswers answers) { gGenericObjectAnswers = std::move(answers); }

int32_t AnswerGOObjectCallback(HBCICallbackRecord& request)
{
    if (!gGenericObjectAnswers.callback)
        return kNoGenericObjectAnswer;
    HBCICallbackGOObjectArgs& args = request.goObject;
    // The callback works on a copy, which is written back only on success; after an error the
    // caller finds its value unchanged.
    int16_t value = args.value;
    const int32_t result = gGenericObjectAnswers.callback(
        args.object, args.text != nullptr ? ShortText(args.text) : std::string(), value);
    if (result == 0)
        args.value = value;
    return result;
}

int32_t AnswerGOObjectNotify(HBCICallbackRecord& request)
{
    if (!gGenericObjectAnswers.notify)
        return kNoGenericObjectAnswer;
    return gGenericObjectAnswers.notify(request.goObject.object);
}

int32_t AnswerGOGetMappedValue(HBCICallbackRecord& request)
{
    if (!gGenericObjectAnswers.mappedValue)
        return kNoGenericObjectAnswer;
    HBCICallbackGOMappedValueArgs& args = request.goMappedValue;
    std::string value;
    const int32_t result = gGenericObjectAnswers.mappedValue(args.object, args.fieldCode, value);
    // The answer goes back as a Pascal string, whose length byte allows at most 255 characters;
    // longer values are cut. With the length byte, mapped must have room for 256 bytes.
    const size_t length = std::min(value.size(), size_t{255});
    // Filled in whatever the result is, so an empty value leaves a valid string of length 0.
    args.mapped[0] = static_cast<uint8_t>(length);
    std::memcpy(args.mapped + 1, value.data(), length);
    return result;
}

// The progress handler may be null or of another kind, since AfterCallback tests it before use.
void THBCIExportMT940OutputHandler::InitExportMT940OutputHandler(TEvtHandler* progress)
{
    fProgress = progress;
    InitHBCIOutputHandler();
}

void THBCIExportMT940OutputHandler::AfterCallback()
{
    // The cast gives null for a missing handler or one that is no indicator, and then nothing
    // happens. Otherwise the indicator's current value is set again, so the progress does not
    // advance here.
    if (auto* indicator = dynamic_cast<TIndicatorEvtHandler*>(fProgress))
        indicator->SetValue(indicator->GetValue(), true);
}
