/*
 * Writes the bookings of an account's book, or of its selected rows, as a camt report through the
 * export kernel. InitExportCamtCommand copies the account data and the file; DoIt wraps RunExport
 * in a progress display; RunExport opens the kernel, creates a file job, feeds it through
 * ExportEntry and has it write the file at the end. Balances are added around the bookings when
 * the rows form an unbroken run: the opening one from the first booked entry, the closing one from
 * fLastEntry, which the command retains meanwhile.
 */
#include "UExportCamtCommand.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "HBCIBookingItemRecord.h"
#include "HBCISepaFileEntries.h"
#include "resources/ResourceManager.h"
#include "UApplication.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UExportKernel.h"
#include "UIndicator.h"
#include "UKontobuchExport.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontonummer.h"
#include "UZentavoDialogItems.h"
#include "files/FileSpecs.h"

MA_DEFINE_CLASS(TExportCamtCommand, TNoChangesCommand)

namespace {

// The character at which the job splits the purpose text into lines.
constexpr uint8_t kPurposeLineBreak = 13;

// Stores text with its length in the first byte, cut to N - 1 bytes and padded with zeros: "EUR"
// in a field of 4 becomes 3, E, U, R. The count has one byte, so a field may have at most 256.
template <std::size_t N>
void PutShort(unsigned char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    const std::size_t length = std::min(text.size(), N - 1);
    field[0] = static_cast<unsigned char>(length);
    std::memcpy(field + 1, text.data(), length);
}

// The job's check findings of the last report it refused, as the host
// shows them (Mac OS Roman, lines ending in carriage returns).
std::string CheckFindings(CHBCIJob* job)
{
    uint32_t length = 0;
    // The first call asks for the length alone, the second fills a buffer of that size. The resize
    // below keeps to the buffer even if the second call reports a larger length.
    if (HBCISepaFileGetCheckText(job, nullptr, 0, &length) != 0 || length == 0)
        return {};
    std::string findings(length, '\0');
    if (HBCISepaFileGetCheckText(job, reinterpret_cast<unsigned char*>(findings.data()), length, &length) != 0)
        return {};
    findings.resize(std::min<std::size_t>(length, findings.size()));
    return findings;
}

// The job writes no report without bookings and none that its schema would
// refuse; each gets an alert of its own, so that the user learns that no
// file was written and why.
void FailCamtWrite(CHBCIJob* job, int32_t result)
{
    if (result == kSepaFileNothingToWrite)
        FailExportKernelResult(result, MakeMessageNumber(kCamtNothingToExportAlert, -4));
    if (result == kSepaFileInvalidReport) {
        // The alert's placeholder has to be filled before the failure is raised, since the alert
        // is shown as a result of it.
        ui::ParamText(CheckFindings(job), "", "", "");
        FailExportKernelResult(result, MakeMessageNumber(kCamtInvalidReportAlert, -4));
    }
    // A good write comes through here too, with neither case above matching.
    FailExportKernelResult(result);
}

std::string WithoutSpaces(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

} // namespace

void TExportCamtCommand::InitExportCamtCommand(int16_t command, ExportKontobuch* kontobuch, bool selectionOnly,
                                               uint32_t, uint32_t, const files::FSSpec& file)
{
    // What Free looks at is set before the try, because the catch below calls Free on a command
    // that may be half initialised.
    fProgress = nullptr;
    fSelectionOnly = selectionOnly;
    fSelectionContiguous = false;
    fWithBalances = false;
    fStarted = false;
    fLastEntry = nullptr;
    try {
        fJob = nullptr;
        InitNoChangesCommand(command, nullptr, nullptr, nullptr);
        fKontobuch = kontobuch;
        if (fKontobuch == nullptr || fKontobuch->GetEigenkonto() == nullptr)
            Failure(kExportNoObject, 0);
        TEigenkonto* account = fKontobuch->GetEigenkonto();
        fWaehrung = account->GetKontowaehrung();
        fIBAN = ExportCut(account->GetKontonummer(kKontoTargetCompactIBAN), 35);
        fBIC = ExportCut(account->GetBankKennung(2), 11);
        fInhaber = ExportCut(account->GetInhaber(), 255);
        fFileSpec = file;
        if (fSelectionOnly) {
            if (!fKontobuch->HasListView())
                Failure(kExportNoObject, 0);
            fSelectionContiguous = fKontobuch->IsSelectionContiguous();
        }
        // Opening and closing balance fit the listed bookings only if no row in between is left
        // out, so a selection with gaps goes out without them.
        fWithBalances = !fSelectionOnly || fSelectionContiguous;
    } catch (...) {
        Free();
        throw;
    }
}

void TExportCamtCommand::Free()
{
    if (fProgress != nullptr)
        fProgress->Free();
    fProgress = nullptr;
    if (fLastEntry != nullptr)
        ReleaseEntity(fLastEntry);
    fLastEntry = nullptr;
    TNoChangesCommand::Free();
}

TIndicatorEvtHandler* TExportCamtCommand::MakeProgressIndicator()
{
    return NewExportProgressIndicator();
}

void TExportCamtCommand::GetProgressTitle(std::string& text)
{
    text = ExportProgressTitle();
}

void TExportCamtCommand::DoIt()
{
    FailMemError();
    const int32_t count = fSelectionOnly ? fKontobuch->CountSelectedRows() : fKontobuch->GetSize();
    std::string title;
    GetProgressTitle(title);
    RunWithExportProgress(
        fProgress, title, count, [this] { return MakeProgressIndicator(); }, [this] { RunExport(); });
}

void TExportCamtCommand::RunExport()
{
    OpenExportKernel();
    FailExportKernelResult(ExportKernelReset(false));
    const std::string path = files::FSSpecPath(fFileSpec);
    if (path.empty())
        Failure(-43, 0);
    fJob = HBCINewSepaFileJobWithPath(path.c_str());
    if (fJob == nullptr)
        Failure(kExportNoObject, 0);

    // The failure is held back so that job, kernel and retained entry are cleaned up on both
    // paths. It is rethrown ahead of the reset result, so the first error is the one reported.
    std::exception_ptr failure;
    try {
        // The first booked entry visited gives the opening balance and the last the closing one,
        // so the walk has to run from oldest to newest; hence the book's sort order is passed
        // along.
        fKontobuch->EachEntry(fSelectionOnly, fKontobuch->IsNewestFirst(),
                              [this](TKontoeintrag& entry) { ExportEntry(&entry); });
        if (fWithBalances && fLastEntry != nullptr)
            AddBalances(fWaehrung, false, true, fLastEntry->GetKontostandBis(), fLastEntry->GetBuchungsdatum());
        FailCamtWrite(fJob, HBCISepaFileWriteCamt(fJob));
    } catch (...) {
        failure = std::current_exception();
    }
    ExportKernelDeleteJob(fJob);
    fJob = nullptr;
    const int32_t reset = ExportKernelReset(true);
    if (fLastEntry != nullptr)
        ReleaseEntity(fLastEntry);
    fLastEntry = nullptr;
    if (failure)
        std::rethrow_exception(failure);
    FailExportKernelResult(reset);
}

void TExportCamtCommand::ExportEntry(TKontoeintrag* entry)
{
    // The step comes before the filters, so the progress agrees with the row count from DoIt,
    // which includes unbooked entries.
    fProgress->StepForward(true);
    if (fProgress->IsCancelled())
        Failure(0, kExportCancelMessage);
    if (!entry->IsGebucht())
        return;
    if (fWithBalances && !fStarted) {
        AddBalances(fWaehrung, true, false, entry->GetKontostandVor(), entry->GetBuchungsdatum());
        fStarted = true;
    }
    if (fWithBalances) {
        // The command holds one use of the latest booked entry, because its balance and date are
        // needed after the walk is over. Balance entries are recorded here too, before they are
        // turned away below.
        if (fLastEntry != nullptr)
            ReleaseEntity(fLastEntry);
        fLastEntry = entry;
        entry->Retain();
    }
    if (entry->GetKind() == kArtSaldo) {
        if (fWithBalances)
            AddBalanceEntry(entry);
        return;
    }
    AddBooking(entry);
}

void TExportCamtCommand::AddBalances(WaehrungCode currency, bool first, bool last, double amount, DMYLong date)
{
    if (!first && !last)
        return;
    HBCISepaFileBalanceRecord record{};
    const std::string currencyText = WaehrungCodeToText(currency);
    PutShort(record.accountIBAN, fIBAN);
    PutShort(record.accountBIC, fBIC);
    PutShort(record.accountCurrency, currencyText);
    PutShort(record.balanceCurrency, currencyText);
    // The amount arrives in hundredths and the record takes whole units: 12345 becomes 123.45.
    record.amount = amount / 100.0;
    record.date = date;
    record.time = 0;
    FailExportKernelResult(HBCISepaFileAddBalance(fJob, &record, first ? 1 : 0, last ? 1 : 0));
}

// Balance entries inside the range give no balance of their own in the
// report: they count only through the closing balance.
void TExportCamtCommand::AddBalanceEntry(TKontoeintrag*) {}

void TExportCamtCommand::AddBooking(TKontoeintrag* entry)
{
    HBCIBookingItemRecord record{};
    PutShort(record.ownAccount, fIBAN);
    PutShort(record.ownBank, fBIC);
    PutShort(record.ownName, fInhaber);
    PutShort(record.counterAccount, WithoutSpaces(entry->GetFremdKontonummer(0)));
    PutShort(record.counterBank, entry->GetFremdBankcode(0));
    PutShort(record.counterName, entry->GetFremdkontoName());
    record.bookingDate = entry->GetBuchungsdatum();
    record.valueDate = entry->GetValutaDatum();
    PutShort(record.amounts[0].currency, WaehrungCodeToText(fWaehrung));
    record.amounts[0].amount = entry->GetBetragEinheitenSigned(fWaehrung);
    // The job reads the purpose where the entry keeps it; the text lives
    // until the call returns.
    std::string purpose = entry->GetVerwendungszweck(0);
    record.purposeLength = static_cast<int32_t>(purpose.size());
    record.purposeText = purpose.data();
    record.purposeWritten = record.purposeLength;
    // Places not set here, such as references[4] and codes[3], stay empty because the record
    // starts zeroed.
    PutShort(record.references[1], entry->GetSepaReferenz());
    PutShort(record.references[2], entry->GetBankReferenz());
    PutShort(record.references[3], entry->GetKundenReferenz());
    PutShort(record.references[5], entry->GetMandatsreferenz());
    PutShort(record.references[6], entry->GetGlaeubigerID());
    // 0 means no cheque; the field is then left empty instead of carrying a zero.
    const double cheque = entry->GetScheckNummer();
    if (cheque != 0)
        PutShort(record.chequeNumber, NumberToStr13Digits(cheque));
    PutShort(record.codes[0], entry->GetPurposeCode());
    PutShort(record.codes[1], "NMSC");
    PutShort(record.codes[2], entry->GetPrimanota());
    PutShort(record.codes[4], "835");
    record.flags[1] = 1;
    FailExportKernelResult(HBCISepaFileAddBookingItem(fJob, kPurposeLineBreak, &record));
}
