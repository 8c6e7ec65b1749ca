/*
 * Reads pain and camt files into a job, builds camt reports, and writes orders as SEPA files
 * instead of sending them to a bank. A read picks the format from the root element and replaces
 * the orders or booking items held before; a report is collected item by item, then built, checked
 * and written. Sending runs from Run down to the dialog, which writes a message to disk and then
 * reads an empty answer for it. Reading and reporting share fValid and fCheckText, so the later
 * one overwrites the earlier findings. Failures travel as exceptions, which the C entries turn
 * into codes and Run logs.
 */
#include "USepaFileJob.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CXMLDocument.h"
#include "CFile_AC.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "cf/TextEncoding.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"
#include "files/SafeFile.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "UHBCINachricht.h"
#include "CHBCIProtokollHandler.h"
#include "HBCIJobLoopSteps.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCIText.h"
#include "USepaFileNachricht.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

constexpr int32_t kSepaFileHBCIVersion = 300;
constexpr int32_t kNotASepaFileJob = ACErr::kMemFull;
constexpr const char* kCamtFormat = "camt.052.001.02";
constexpr int32_t kNoSuchResult = -32511;
constexpr int32_t kReadChunk = 1024;
// End of file as the file layer answers it.
constexpr int32_t kEndOfFile = 301;

// The whole file, read in chunks; raises the file layer's code.
std::string ReadWholeFile(const std::string& path)
{
    CFile_AC file(path);
    int32_t status = file.Open();
    if (status != 0)
        ThrowACError(status);
    std::string bytes;
    char chunk[kReadChunk];
    for (;;) {
        // The count goes in as the room in the chunk and comes back as the bytes read, so it has
        // to be set again for each pass.
        int32_t count = kReadChunk;
        status = file.ReadData(chunk, count);
        // A successful read of no bytes also counts as the end; without that test the loop would
        // never finish.
        if (status == kEndOfFile || (status == 0 && count == 0))
            break;
        if (status != 0) {
            file.Close();
            ThrowACError(status);
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    file.Close();
    return bytes;
}

// The first value of the root element (its name, then its attributes in
// order) that contains `needle`; empty when none does.
std::string FindRootValue(CXMLDocument& document, std::string_view needle)
{
    auto* root = dynamic_cast<CXMLTag*>(document.GetRootElement());
    if (root == nullptr)
        return {};
    for (CXMLValue* attribute : root->GetAttributes()) {
        if (attribute == nullptr)
            continue;
        // The whole value is returned, not just the match: searching "camt.052" in a value that
        // ends in camt.052.001.02 keeps the version, which later selects the document reader.
        const std::string value = attribute->GetValue();
        if (value.find(needle) != std::string::npos)
            return value;
    }
    return {};
}

// UTF-8 lines split by line feeds as Mac OS Roman lines joined by carriage
// returns; a character Mac OS Roman lacks becomes "?", so that the
// user still sees the rest of the finding.
std::string CheckTextForHost(const std::string& text)
{
    std::string out;
    // Enough for every text, because each character, whatever its length in UTF-8, becomes one
    // byte.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length, 1 to 4. A stray continuation
        // byte or an impossible lead gives 0.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text is treated like a bad lead. Only one byte is
        // skipped, so that reading can pick up again at the next valid character.
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A4 this gives 3, and the next byte makes it 3 * 64 + 0x24 = 0xE4, the
        // letter ä.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                ok = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Only the lead is dropped here, not the whole sequence: the byte that broke it may itself
        // start a valid character.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(length);
        if (code == U'\n') {
            out += '\r';
            continue;
        }
        const std::optional<uint8_t> mac = cf::UnicodeToMacRoman(code);
        out += mac ? static_cast<char>(*mac) : '?';
    }
    return out;
}

// A length-prefixed text of a host record, read only within its field.
CStr255_AC FromField(const unsigned char* field, std::size_t fieldSize, std::size_t maximum)
{
    // The length byte comes from the host and may be wrong, so it is limited first by the field
    // and then by the width the kernel accepts. A length of 200 in a 4-byte currency field reads 3
    // characters.
    std::size_t length = field[0];
    if (length > fieldSize - 1)
        length = fieldSize - 1;
    if (length > maximum)
        length = maximum;
    return CStr255_AC(std::string_view(reinterpret_cast<const char*>(field + 1), length));
}

// Takes the size from the array itself, so a caller cannot pass a length that does not belong to
// the field.
template <std::size_t N>
CStr255_AC FromField(const unsigned char (&field)[N], std::size_t maximum)
{
    return FromField(field, N, maximum);
}

// Cents from currency units, halves away from zero; 101 for a value that is
// no finite number of cents within 64 bits.
int64_t CentsOf(double units)
{
    // Rounding is needed because products of decimals are inexact: 0.29 * 100 gives slightly less
    // than 29 and would be cut to 28. A value of -0.005 becomes -1 cent.
    const double cents = std::round(units * 100.0);
    // The bounds are the two ends of the 64-bit range. The upper one is excluded because 2^63
    // itself does not fit, while -2^63 does. Converting a value outside them would be undefined.
    if (!std::isfinite(cents) || cents >= 9223372036854775808.0 || cents < -9223372036854775808.0)
        ThrowACError(ACErr::kInvalidArgument);
    return static_cast<int64_t>(cents);
}

// The entries' common frame: not open, not our job, or the body's result.
template <class F>
int32_t SepaFileEntry(const char* name, CHBCIJob* job, F&& body)
{
    // Tested before the job is touched, so a closed kernel is reported even when the handle is
    // wrong too.
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    // A null handle also gives null here and shares the code of a foreign job.
    auto* sepaJob = dynamic_cast<CSepaFileAuftragsJob*>(job);
    if (sepaJob == nullptr)
        return kNotASepaFileJob;
    // The body returns nothing and reports its errors by throwing; the guard turns them into the
    // entry's return code.
    return GuardKernelEntry(name, [&] { body(*sepaJob); });
}

} // namespace

// The path has two uses: WriteCamt takes it as the file to write, the sending side as the folder
// for its files. When it is empty, the dialog asks the host for a target instead.
CSepaFileAuftragsJob::CSepaFileAuftragsJob(std::string path)
    : CHBCIAuftragsJob(kSepaFileHBCIVersion), fPath(std::move(path))
{
}

CSepaFileAuftragsJob::~CSepaFileAuftragsJob() = default;

void CSepaFileAuftragsJob::EnsureItemList(const CStr255_AC& account, const CStr255_AC& bank,
                                          const CStr255_AC& currency)
{
    // The first booking or balance fixes the account, bank and currency of the report. The values
    // of later records are ignored here, so one job holds one account.
    if (fCamtItems != nullptr)
        return;
    // The creator is kept with the list because it makes the items in AddBookingItem and is needed
    // again in BuildCamt.
    fDaysCreator.reset(NewBookingDaysCreator(0));
    fCamtItems = std::make_unique<CHBCIBookingItemList>(account, bank, currency);
}

void CSepaFileAuftragsJob::AddBookingItem(char separator, const HBCIBookingItemRecord& record)
{
    using namespace HBCIBookingWidth;
    EnsureItemList(FromField(record.ownAccount, kAccount), FromField(record.ownBank, kBank),
                   FromField(record.amounts[0].currency, kCurrency));
    std::unique_ptr<CHBCIBookingItem> item(fDaysCreator->NewBookingItem());
    // The item is filled before it joins the list. If the import throws, the item is freed and the
    // report does not contain half a booking.
    item->ImportRecord(separator, record);
    fCamtItems->AddItem(item.release());
}

void CSepaFileAuftragsJob::AddBalance(const HBCISepaFileBalanceRecord& record, bool opening, bool closing)
{
    using namespace HBCIBookingWidth;
    auto balance = std::make_unique<CHBCIBookingBalance>();
    // Converted before EnsureItemList runs, so that an amount out of range leaves the job as it
    // was.
    balance->fAmount = CentsOf(record.amount);
    balance->fCurrency = FromField(record.balanceCurrency, kCurrency);
    balance->fDate = DMYLong(record.date);
    balance->fTime = TimeLong(record.time);
    // Opening wins when both flags are set; with neither flag the balance is kept as kOther.
    balance->fKind = opening ? CHBCIBookingBalance::kOpening
                             : (closing ? CHBCIBookingBalance::kClosing : CHBCIBookingBalance::kOther);
    // The list is opened with the account's currency, which is a field of its own and may differ
    // from the currency of the balance.
    EnsureItemList(FromField(record.accountIBAN, kAccount), FromField(record.accountBIC, kBank),
                   FromField(record.accountCurrency, kCurrency));
    fCamtItems->fBalances.Add(balance.release());
}

void CSepaFileAuftragsJob::ReadFile(const std::string& path, int32_t& count, bool& valid, int16_t& kind)
{
    // The file is completely in memory before the job changes, so a file that cannot be read
    // leaves the earlier orders or items in place.
    ReadBytes(ReadWholeFile(path), count, valid, kind);
}

std::string CSepaFileAuftragsJob::GetHostCheckText() const
{
    return CheckTextForHost(fCheckText);
}

void CSepaFileAuftragsJob::ReadBytes(const std::string& bytes, int32_t& count, bool& valid, int16_t& kind)
{
    // Only the root's name and namespaces are read here; the document
    // reader neither fetches a document type's outside parts nor resolves
    // entities, so a file cannot make the kernel read other files or the
    // network.
    CXMLDocument head(nullptr, nullptr);
    {
        static const unsigned char kNoBytes = 0;
        // The stream gets a valid address even for an empty file, together with a length of 0.
        HBCIReadStream stream(bytes.empty() ? static_cast<const void*>(&kNoBytes) : bytes.data(),
                              static_cast<int32_t>(bytes.size()));
        // If this throws, the earlier contents are still there, since the clearing starts only
        // below.
        head.ReadRootNamespaces(stream);
    }
    // Both kinds are dropped, whichever is read next, so a job never holds orders and booking
    // items of different files. After an unknown format it holds neither.
    fSepaData.reset();
    fBookingItems.reset();
    fValid = true;
    fCheckText.clear();
    // The short search text covers the transfer and the debit messages alike, such as pain.001 and
    // pain.008. Camt is looked for only when no pain value was found.
    std::string format = FindRootValue(head, "pain.00");
    const bool pain = !format.empty();
    if (!pain)
        format = FindRootValue(head, "camt.052");
    if (format.empty())
        ThrowACError(kSepaFileUnknownFormat);
    fFormatName = format;
    if (pain)
        ReadPain(bytes, count, kind);
    else
        ReadCamt(bytes, count, kind);
    valid = fValid;
}

void CSepaFileAuftragsJob::ReadPain(const std::string& bytes, int32_t& count, int16_t& kind)
{
    // Built aside and moved into the job at the end, so a failure on the way leaves the job
    // without orders and not with an unfinished set.
    auto data = std::make_unique<CHBCISepaDataWithList>(nullptr, kHBCISepaKontoForm);
    // The descriptor and the bytes have to be in place first, as ReadPainDocument takes no
    // arguments and works on what the object holds.
    data->fPainDescriptor.SetValue(CStr255_AC(fFormatName));
    data->fPainMessage.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    data->ReadPainDocument();
    if (data->GetPainDocument() == nullptr)
        ThrowACError(kSepaFileUnknownFormat);
    fCheckText.clear();
    // Findings do not stop the read: the orders of a file that breaks its schema can still be
    // fetched, with valid set to 0 and the reasons in the check text.
    fValid = data->ValidatePainDocument(fCheckText);
    count = data->GetAuftragsList().GetCount();
    // The first order decides for the whole file, and a file without orders counts as transfers
    // with a count of 0. The entries that fetch an order check its type again.
    kind = count > 0 && dynamic_cast<CHBCIInternSepaLastschrift*>(data->GetAuftragsList().At(1)) != nullptr
               ? kSepaFileDebits
               : kSepaFileTransfers;
    fSepaData = std::move(data);
}

void CSepaFileAuftragsJob::ReadCamt(const std::string& bytes, int32_t& count, int16_t& kind)
{
    auto items = std::make_unique<CHBCIBookingItemsList>();
    // Declared before the reader, which is given a plain pointer to it, so that it is destroyed
    // after the reader.
    std::unique_ptr<CHBCIBookingDaysCreator> creator(NewBookingDaysCreator(0));
    if (creator == nullptr)
        ThrowACMemFullError();
    std::unique_ptr<CHBCISepaCamtDocumentCreator> reader(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator(fFormatName, creator.get()));
    // No reader for this name means a camt version that cannot be read, reported like any other
    // unknown format.
    if (reader == nullptr)
        ThrowACError(kSepaFileUnknownFormat);
    reader->ReadDocument(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), *items);
    // As with pain files, a failed schema check is only recorded and the booking items are kept.
    fValid = reader->IsValid();
    fCheckText = reader->GetResultText();
    // Called with the creator that the reader used, before the accounts are counted and the items
    // are handed to the job.
    items->FinishBooked(*creator);
    kind = kSepaFileCamt;
    // Counts accounts, not bookings: a file with two accounts and fifty bookings gives 2.
    count = items->GetAccountCount();
    fBookingItems = std::move(items);
}

CHBCIInternSepaTransfer* CSepaFileAuftragsJob::GetOrder(int32_t index) const
{
    // Covers a job that has read no pain file as well as an index outside 1 to the count. The
    // order returned stays owned by the job and is gone after the next read.
    if (fSepaData == nullptr || index < 1 || index > fSepaData->GetAuftragsList().GetCount())
        return nullptr;
    return dynamic_cast<CHBCIInternSepaTransfer*>(fSepaData->GetAuftragsList().At(index));
}

std::string CSepaFileAuftragsJob::BuildCamt()
{
    // A report without entries has no group header and no report: the
    // schema refuses it, and balances alone say nothing of the account.
    if (fCamtItems == nullptr || fDaysCreator == nullptr || fCamtItems->fItems.GetCount() == 0)
        ThrowACError(kSepaFileNothingToWrite);
    // Uses the days creator with which the items were made, not a fresh one.
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator(kCamtFormat, fDaysCreator.get()));
    if (creator == nullptr)
        ThrowACMemFullError();
    CXMLDocument document("1.0", "UTF-8");
    document.SetRootElement(creator->BuildRootElement(*fCamtItems));
    // The user's data can still break the schema (a BIC or account of the
    // wrong form, an overlong purpose line): such a report is not written.
    std::string findings;
    // The check runs on the document in memory, before a single byte is written, so an existing
    // report is not touched by an invalid one.
    fValid = document.Validate(findings);
    // A passed check clears the text, so that findings of an earlier attempt or read are not shown
    // for this report.
    fCheckText = fValid ? std::string() : findings;
    if (!fValid)
        ThrowACError(kSepaFileInvalidReport);
    TempHBCISecByteBlockStream stream(0, 4096);
    document.Write(false, stream);
    HBCISecByteBlock* block = stream.GetSecByteBlock();
    // An empty result raises an error; otherwise WriteCamt would replace a good report with an
    // empty file.
    if (block == nullptr || block->empty())
        ThrowACMemFullError();
    // Copied out while the stream still exists, because the block is reached through that local
    // stream.
    return std::string(reinterpret_cast<const char*>(block->data()), block->size());
}

void CSepaFileAuftragsJob::WriteCamt()
{
    // Every check happens in here, so a report with no bookings or with findings throws before the
    // target file is touched.
    const std::string bytes = BuildCamt();
    // The old report stays until the new one is whole on disk: deleting it
    // first would lose both when the write fails.
    const int status =
        files::ReplaceFile(fPath, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (status != 0)
        ThrowACError(status);
}

// ---------------------------------------------------------------------------
// The sending side

namespace {

constexpr const char* kJobSource = "VODARUR/SepaFileJob/USepaFileJob";
constexpr int16_t kFileKindSepa = 3;
constexpr int32_t kAnswerStreamSize = 16 * 1024;
constexpr const char* kFileExtension = ".xml";
// A collective order dated so carries no date of its own.
const DMYLong kNoSammlerDate(static_cast<int16_t>(1999), 1, 1);
// How often a name is made unique again when another writer takes it first.
constexpr int kUniqueAttempts = 64;

// The line is passed in by the caller, so the log names the place of the catch and not this
// helper.
void LogSendFailure(const CException_AC& failure, int32_t line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(failure, kJobSource, line);
}

void ThrowWhenCancelledByHost()
{
    // The answer serves twice: any value but 0 means that the host cancelled, and it is also the
    // error raised.
    if (const int32_t code = CHBCICallback::GetInstance().CheckCancel(); code != 0)
        ThrowACError(code);
}

// A slash inside a name would be read as a folder separator and point to a folder that does not
// exist: "A/B" becomes "A-B".
std::string SlashesToDashes(std::string text)
{
    std::replace(text.begin(), text.end(), '/', '-');
    return text;
}

std::string ToUTF8(const CStr255_AC& macRoman)
{
    return CStr255_AC::ToUTF8StdString(macRoman.Pascal());
}

} // namespace

std::string SepaFileBaseName(const CHBCINachricht& message)
{
    // A message without segments gives an empty name; without this test the access to segment 1
    // would have nothing to return.
    if (message.GetSegmentCount() == 0)
        return {};
    // The first segment is enough, since GetMaxAuftraege allows one order per message.
    const CHBCISegment* first = message.GetSegmentAt(1);
    std::string name = ToUTF8(first->GetLocalizedName());
    if (const auto* sammler = dynamic_cast<const CHBCISepaSammelAuftrag*>(first)) {
        const DMYLong date = sammler->GetAusfuehrungsdatum();
        // Two values stand for "no date": the empty one and kNoSammlerDate. Neither may appear in
        // a file name.
        if (date != DMYLong() && date != kNoSammlerDate)
            name += " " + std::string(date.AsGermanString().View());
    }
    return SlashesToDashes(std::move(name));
}

std::string SepaFileFolderPath(const std::string& folder, const std::string& baseName, const DMYLong& date,
                               const TimeLong& time)
{
    std::string path = folder;
    // Only the name is cleaned, never the folder, whose separators must survive. Date and time
    // keep files of different runs apart; a name that is still taken is changed later by
    // WriteSepaFile.
    CFile_AC::AppendPathComponent(path, SlashesToDashes(baseName + " " + std::string(date.AsISOString().View()) + " " +
                                                        std::string(time.AsString().View()) + kFileExtension));
    return path;
}

std::string SepaFileSuggestedName(const std::string& baseName)
{
    std::string name = SlashesToDashes(baseName + kFileExtension);
    // Measured in UTF-8 bytes with the extension included, so an umlaut counts as two. A name that
    // is too long is refused and not shortened.
    if (name.size() > kSepaFileMaxNameBytes)
        ThrowACError(kSepaFileNameTooLong);
    return name;
}

// Returns the path really used, which can differ from the one passed in when that name was taken.
// The caller has to keep the result.
std::string WriteSepaFile(std::string path, const std::string& bytes, bool replace)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (replace) {
        // The chosen file keeps its old contents until the new ones are
        // whole on disk; deleting it first would lose both on a failure.
        if (const int status = files::ReplaceFile(path, data, bytes.size()); status != 0)
            ThrowACError(MapErrnoToError(status));
        return path;
    }
    // The number of rounds is limited, so that a writer who keeps taking the names cannot hold the
    // kernel here forever.
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        if (!CFile_AC::MakeUniquePathName(path))
            ThrowACError(MapErrnoToError(ENOENT));
        // Only ever created: a file that appeared since the name was chosen
        // stays as it is, and the next free name is taken.
        const int status = files::CreateFileOnce(path, data, bytes.size());
        if (status == 0)
            return path;
        // Only a name already taken is worth another round; a full disk or missing rights would
        // fail the same way under any name.
        if (status != EEXIST)
            ThrowACError(MapErrnoToError(status));
    }
    ThrowACError(MapErrnoToError(EEXIST));
}

// An order is written to its file as it stands, so no message asks for a signature.
bool CSepaFileAuftragsJob::MustSign(const CHBCINachricht& /*message*/) const
{
    return false;
}

bool CSepaFileAuftragsJob::MustEncrypt(const CHBCINachricht& /*message*/) const
{
    return false;
}

CHBCINachricht* CSepaFileAuftragsJob::NewAuftragsNachricht()
{
    return new CSepaFileAuftragsNachricht(fHBCIVersion, this);
}

// Run accepts only this dialog type; another one would make it fail before the first message.
CHBCIDialog* CSepaFileAuftragsJob::NewDialog()
{
    return new CSepaFileDialog(this);
}

// A file has no limit like that of a bank's line, so messages are not split by size.
int32_t CSepaFileAuftragsJob::GetMaxNachrichtenGroesse() const
{
    return std::numeric_limits<int32_t>::max();
}

int32_t CSepaFileAuftragsJob::GetMaxAuftraege(const CHBCIAuftragsSegment& /*segment*/) const
{
    // One order per message, so that each order gets a file of its own.
    return 1;
}

// A collective order stays whole in one file, however many items it has.
int32_t CSepaFileAuftragsJob::GetMaxSammlerPosten(const CHBCISammlerAuftrag& /*sammler*/) const
{
    return std::numeric_limits<int32_t>::max();
}

void CSepaFileAuftragsJob::Run(CHBCIDialog& dialog)
{
    auto* sepaDialog = dynamic_cast<CSepaFileDialog*>(&dialog);
    // Checked outside the try block, so this error reaches the caller of Run, unlike the failures
    // of the sending, which are only logged.
    if (sepaDialog == nullptr)
        ThrowACMemFullError();
    // SendNachricht adds one before it assigns, so the first message carries number 2 and the next
    // one 3.
    int32_t nummer = 1;
    bool ok = true;
    try {
        SendNachrichten(*sepaDialog, CStr255_AC("1"), nummer, ok);
    } catch (const CException_AC& failure) {
        LogSendFailure(failure, __LINE__);
    }
    // Reached after a failed sending too, because the exception was caught above; the signers'
    // media are to be reset in both cases.
    for (int32_t i = 1; i <= fSigners.GetCount(); ++i) {
        try {
            fSigners.At(i)->ResetMediumAfterJob();
        } catch (const CException_AC& failure) {
            LogSendFailure(failure, __LINE__);
            break;
        }
    }
}

void CSepaFileAuftragsJob::SendNachrichten(CSepaFileDialog& dialog, const CStr255_AC& dialogID, int32_t& nummer,
                                           bool& ok)
{
    for (int32_t i = 1; i <= fNachrichten.GetCount(); ++i) {
        CHBCINachricht* message = fNachrichten.At(i);
        // Once a message has thrown, ok stays false and the rest are only reported as not sent. If
        // the second of three fails, the third is not tried.
        if (ok) {
            try {
                // Reported before the sending begins, so the host sees the orders as pending while
                // the file is written.
                ReportSegmentsPending(*message);
                SendNachricht(dialog, dialogID, *message, nummer);
            } catch (const CException_AC& failure) {
                LogSendFailure(failure, __LINE__);
                ok = false;
            }
        } else {
            HBCIReportNotSent(*this, *message);
        }
        // Outside the branch on purpose: written, failed and skipped messages all report the
        // status of their segments.
        HBCIReportSegmentStatus(*this, *message);
    }
}

void CSepaFileAuftragsJob::SendNachricht(CSepaFileDialog& dialog, const CStr255_AC& dialogID, CHBCINachricht& message,
                                         int32_t& nummer)
{
    // The header and the number are filled in before IsValid, which then checks the message in the
    // form in which it is written.
    message.GetKopf()->SetDialogID(dialogID);
    message.SetNachrichtennummer(nummer + 1);
    ++nummer;
    if (!message.IsValid(true)) {
        // Recorded on the message, so that its orders report why no file
        // was written.
        const CException_AC invalid(ACErr::kAssertion, 0);
        ReportError(&message, invalid);
        throw invalid;
    }
    const CStr255_AC text = GetHBCIText(SepaFileText::kGroup, SepaFileText::kWriting);
    // A job can run without a user. The host still gets the progress text then, with an empty bank
    // and user.
    if (fUser.Get() != nullptr)
        CHBCICallback::GetInstance().Message(fUser->GetCountryCode(), fUser->GetBankCode(), fUser->GetUserID(), text,
                                             0);
    else
        CHBCICallback::GetInstance().Message(0, CKreditinstitutsCode(), CStr255_AC(), text, 0);
    SendAndReceive(dialog, message);
}

void CSepaFileAuftragsJob::SendAndReceive(CSepaFileDialog& dialog, CHBCINachricht& message)
{
    std::optional<CException_AC> kept;
    try {
        // The last point at which the host can stop the order without a file being made.
        ThrowWhenCancelledByHost();
        dialog.SendNachricht(message);
    } catch (const CException_AC& failure) {
        LogSendFailure(failure, __LINE__);
        // A failed write to disk does not come through here as written, because the dialog has
        // already set the state back to kNew. Only a message still marked as written is turned
        // into a broken one.
        if (message.GetState() == HBCINachrichtState::kWritten)
            message.SetState(HBCINachrichtState::kWriteBroken);
        ReportError(&message, failure);
        kept = failure;
    }

    // The answer step needs a message that was really written; after a failure there is nothing to
    // answer.
    if (!kept && message.GetState() == HBCINachrichtState::kWritten) {
        // Declared outside the try block so that the handler can reach the answer. It is still
        // null there when creating it was what failed.
        CHBCIAntwortNachricht* answer = nullptr;
        try {
            answer = message.CreateAntwortNachricht();
            dialog.ReceiveNachricht(*answer);
        } catch (const CException_AC& failure) {
            LogSendFailure(failure, __LINE__);
            message.SetState(HBCINachrichtState::kNew);
            if (answer != nullptr)
                answer->SetState(HBCINachrichtState::kReading);
            ReportError(&message, failure);
            kept = failure;
        }
    }

    // Runs after success and failure alike; an empty `kept` tells it that the exchange went
    // through.
    HBCIFinishExchange(*this, message, std::move(kept), kJobSource);
}

// ---------------------------------------------------------------------------

CSepaFileDialog::CSepaFileDialog(CSepaFileAuftragsJob* job) : CHBCIDialog(job), fSepaJob(job) {}

CSepaFileDialog::~CSepaFileDialog() = default;

void CSepaFileDialog::SendNachricht(CHBCINachricht& message)
{
    // Counts attempts: a message whose file could not be written is included.
    ++fNachrichten;
    if (fSepaJob == nullptr)
        ThrowACMemFullError();
    const std::string baseName = SepaFileBaseName(message);
    std::string target;
    bool replace = false;
    // With a folder given, the host is not asked. `replace` stays false on this path, so an
    // existing file in the folder is never overwritten.
    if (!fSepaJob->GetPath().empty()) {
        target = SepaFileFolderPath(fSepaJob->GetPath(), baseName, DMYLong::Today(), TimeLong::Now());
    } else {
        const std::string suggested = SepaFileSuggestedName(baseName);
        CHBCIUser* user = fSepaJob->GetUser();
        bool exists = false;
        // The host gets the suggestion and fills in `target` and `exists`, which decide below
        // where and how the file is written.
        const int32_t result = CHBCICallback::GetInstance().PutFile(
            user != nullptr ? user->GetCountryCode() : 0, user != nullptr ? user->GetBankCode() : CKreditinstitutsCode(),
            user != nullptr ? user->GetUserID() : CStr255_AC(), kFileKindSepa, suggested.c_str(), target, true, exists,
            nullptr, 1);
        if (result != 0)
            ThrowACError(result);
        // A host that reports success but names no file is treated as a missing file, before
        // anything is written.
        if (target.empty())
            ThrowACError(MapErrnoToError(ENOENT));
        // Only a file that the host reported as existing may be replaced. Otherwise the file is
        // created, and if the name has been taken meanwhile, the next free one is used.
        replace = exists;
    }

    // The message is put together in memory first, so an error while building it leaves no partial
    // file behind.
    TempHBCISecByteBlockStream document(0, 4096);
    message.WriteMessage(document);
    const std::string bytes(reinterpret_cast<const char*>(document.GetBuffer()),
                            static_cast<std::size_t>(document.GetSize()));
    try {
        // Keeps the path returned and not `target`, since the name may have been made unique.
        fLastPath = WriteSepaFile(target, bytes, replace);
    } catch (const CException_AC&) {
        // Nothing reached the disk: the order is not executed, and the
        // message may be written again.
        message.SetState(HBCINachrichtState::kNew);
        throw;
    }
}

void CSepaFileDialog::ReceiveNachricht(CHBCIAntwortNachricht& answer)
{
    ++fAntworten;
    // Nobody replies to a file, so nothing is put into this stream. The answer is read from it all
    // the same, which lets the exchange take its usual course.
    TempHBCISecByteBlockStream nothing(kAnswerStreamSize, kAnswerStreamSize);
    answer.Read(nothing);
}

// ---------------------------------------------------------------------------

CSepaFileJobMedium::~CSepaFileJobMedium() = default;

// Matches the factory signature under which InstallSepaFileJobMedium registers it. The new medium
// belongs to the caller.
CHBCIInternSicherheitsMedium* CSepaFileJobMedium::Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         const CStr255_AC& userID, int16_t procedure)
{
    return new CSepaFileJobMedium(countryCode, bankCode, userID, procedure);
}

// The identification is the same four bytes for every medium of this kind, whatever the bank or
// user. Each call makes a new block for the caller.
HBCISecByteBlock* CSepaFileJobMedium::CreatePhysicalOfflineIdent()
{
    static constexpr unsigned char kSame[] = {'S', 'A', 'M', 'E'};
    return new HBCISecByteBlock(kSame, sizeof kSame);
}

// Leaves the header as it is, in line with MustSign, which asks for no signature.
void CSepaFileJobMedium::FillSignaturKopf(CHBCISignatureHeader& /*header*/, CHBCIUser& /*user*/,
                                          int32_t /*controlReference*/)
{
}

void CSepaFileJobMedium::FillVerschluesselungsKopf(CHBCISegment& /*header*/) {}

bool CSepaFileJobMedium::CheckSignatur(CHBCISignature& /*signature*/, CRandomAccessStream_AC& /*stream*/,
                                       int32_t /*start*/, int32_t /*end*/)
{
    return true;
}

namespace {

void InstallSepaFileJobMedium()
{
    // Until this has run, the kernel has no factory from here for media of the SEPA-file kind.
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kSepaFile, &CSepaFileJobMedium::Create);
}

constexpr HBCIKernelRegistration kSepaFileJobRegistrations[] = {
    {"InstallSepaFileJobMedium", &InstallSepaFileJobMedium},
};

} // namespace

std::span<const HBCIKernelRegistration> SepaFileJobKernelRegistrations()
{
    // The table has static storage, so the span stays valid for the life of the program.
    return kSepaFileJobRegistrations;
}

extern "C" {

CHBCIJob* HBCINewSepaFileJob()
{
    // The empty path fits a job that only reads; if orders are sent with it, the host is asked for
    // each file.
    return HBCINewSepaFileJobWithPath("");
}

int32_t HBCISepaFileReadFile(CHBCIJob* job, const char* path, int32_t* count, uint8_t* valid, int16_t* kind)
{
    // The outputs are cleared before the entry checks, so they are also 0 for a closed kernel or a
    // wrong handle.
    if (count != nullptr)
        *count = 0;
    if (valid != nullptr)
        *valid = 0;
    if (kind != nullptr)
        *kind = 0;
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileReadFile", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             if (path == nullptr)
                                 ThrowACError(ACErr::kInvalidArgument);
                             // Read into locals because each output pointer may be null, while
                             // ReadFile needs references.
                             int32_t readCount = 0;
                             int16_t readKind = 0;
                             bool readValid = false;
                             try {
                                 sepaJob.ReadFile(path, readCount, readValid, readKind);
                             } catch (...) {
                                 // A failed read still passes on the count and kind reached so
                                 // far. valid is left at 0, so a broken file is never shown as
                                 // valid.
                                 if (count != nullptr)
                                     *count = readCount;
                                 if (kind != nullptr)
                                     *kind = readKind;
                                 throw;
                             }
                             if (count != nullptr)
                                 *count = readCount;
                             if (kind != nullptr)
                                 *kind = readKind;
                             if (valid != nullptr)
                                 *valid = readValid ? 1 : 0;
                         });
}

int32_t HBCISepaFileGetUeberweisung(CHBCIJob* job, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                    unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                    unsigned char* name, double* amount, unsigned char* currency,
                                    unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                                    int32_t* executionDate, uint8_t* urgent)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileGetUeberweisung", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             auto* order = dynamic_cast<CHBCIInternSepaUeberweisung*>(sepaJob.GetOrder(index));
                             // One test for three cases: no orders read, an index out of range,
                             // and a direct debit at that index.
                             if (order == nullptr)
                                 ThrowACError(kNoSuchResult);
                             order->GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId,
                                             purposeCode, executionDate, urgent);
                         });
}

int32_t HBCISepaFileGetLastschrift(CHBCIJob* job, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                   unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                   unsigned char* name, double* amount, unsigned char* currency,
                                   unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                                   int32_t* executionDate, unsigned char* mandatsId, int32_t* mandatsDatum,
                                   int16_t* lastschriftArt, int16_t* sequenceType, unsigned char* glaeubigerId,
                                   unsigned char* adresse1, unsigned char* adresse2, unsigned char* adresseLand)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileGetLastschrift", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             // The index counts all orders of the file, not just the debits, and a
                             // transfer at that place is refused.
                             auto* order = dynamic_cast<CHBCIInternSepaLastschrift*>(sepaJob.GetOrder(index));
                             if (order == nullptr)
                                 ThrowACError(kNoSuchResult);
                             order->GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose, endToEndId,
                                             purposeCode, executionDate, mandatsId, mandatsDatum, lastschriftArt,
                                             sequenceType, glaeubigerId, adresse1, adresse2, adresseLand);
                         });
}

int32_t HBCISepaFileGetCheckText(CHBCIJob* job, unsigned char* buffer, uint32_t length, uint32_t* fullLength)
{
    if (fullLength != nullptr)
        *fullLength = 0;
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileGetCheckText", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             // Converted anew for each call, so the host can first ask for the
                             // length with a null buffer and then fetch the text, as long as no
                             // read or report comes between.
                             const std::string text = sepaJob.GetHostCheckText();
                             // A text of 300 bytes and a buffer of 256 copies 256 bytes, while the
                             // full length still answers 300 and shows that something is missing.
                             if (buffer != nullptr && length > 0)
                                 std::memcpy(buffer, text.data(), std::min<std::size_t>(length, text.size()));
                             if (fullLength != nullptr)
                                 *fullLength = static_cast<uint32_t>(text.size());
                         });
}

CHBCIJob* HBCINewSepaFileJobWithPath(const char* path)
{
    // Needed before the guard, because the list that receives the job belongs to the kernel state.
    if (GetKernelState() == nullptr)
        return nullptr;
    CHBCIJob* created = nullptr;
    // The guard's code is not passed on; the host learns of a failure only from the null result.
    GuardKernelEntry("VODARUR/SepaFileJob/USepaFileJob HBCINewSepaFileJobWithPath", [&] {
        auto job = std::make_unique<CSepaFileAuftragsJob>(path != nullptr ? path : "");
        // The job is added while the smart pointer still owns it and is released afterwards. If
        // the adding throws, the job is freed and `created` stays null.
        AddJobToList(GetKernelState()->createdJobs, job.get());
        created = job.release();
    });
    return created;
}

int32_t HBCISepaFileAddBookingItem(CHBCIJob* job, uint8_t separator, const HBCIBookingItemRecord* record)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileAddBookingItem", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             // Checked inside the guarded body, so the error becomes a return code
                             // and a wrong job handle is reported first.
                             if (record == nullptr)
                                 ThrowACError(ACErr::kInvalidArgument);
                             sepaJob.AddBookingItem(static_cast<char>(separator), *record);
                         });
}

int32_t HBCISepaFileAddBalance(CHBCIJob* job, const HBCISepaFileBalanceRecord* record, uint8_t opening,
                               uint8_t closing)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileAddBalance", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
                             if (record == nullptr)
                                 ThrowACError(ACErr::kInvalidArgument);
                             // Any value other than 0 counts as set, since the host passes plain
                             // bytes.
                             sepaJob.AddBalance(*record, opening != 0, closing != 0);
                         });
}

int32_t HBCISepaFileWriteCamt(CHBCIJob* job)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileWriteCamt", job,
                         [&](CSepaFileAuftragsJob& sepaJob) { sepaJob.WriteCamt(); });
}

} // extern "C"
