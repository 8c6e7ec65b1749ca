#include "USepaFileJob.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "CException_AC.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIKernel.h"
#include "files/SafeFile.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

constexpr int32_t kSepaFileHBCIVersion = 300;
constexpr int32_t kNotASepaFileJob = ACErr::kMemFull;
constexpr const char* kCamtFormat = "camt.052.001.02";

// A length-prefixed text of a host record, read only within its field.
CStr255_AC FromField(const unsigned char* field, std::size_t fieldSize, std::size_t maximum)
{
    std::size_t length = field[0];
    if (length > fieldSize - 1)
        length = fieldSize - 1;
    if (length > maximum)
        length = maximum;
    return CStr255_AC(std::string_view(reinterpret_cast<const char*>(field + 1), length));
}

template <std::size_t N>
CStr255_AC FromField(const unsigned char (&field)[N], std::size_t maximum)
{
    return FromField(field, N, maximum);
}

// Cents from currency units, halves away from zero; 101 for a value that is
// no finite number of cents within 64 bits.
int64_t CentsOf(double units)
{
    const double cents = std::round(units * 100.0);
    if (!std::isfinite(cents) || cents >= 9223372036854775808.0 || cents < -9223372036854775808.0)
        ThrowACError(ACErr::kInvalidArgument);
    return static_cast<int64_t>(cents);
}

// The entries' common frame: not open, not our job, or the body's result.
template <class F>
int32_t SepaFileEntry(const char* name, CHBCIJob* job, F&& body)
{
    if (GetKernelState() == nullptr)
        return ACErr::kNotStarted;
    auto* sepaJob = dynamic_cast<CSepaFileAuftragsJob*>(job);
    if (sepaJob == nullptr)
        return kNotASepaFileJob;
    return GuardKernelEntry(name, [&] { body(*sepaJob); });
}

} // namespace

CSepaFileAuftragsJob::CSepaFileAuftragsJob(std::string path)
    : CHBCIAuftragsJob(kSepaFileHBCIVersion), fPath(std::move(path))
{
}

CSepaFileAuftragsJob::~CSepaFileAuftragsJob() = default;

void CSepaFileAuftragsJob::EnsureItemList(const CStr255_AC& account, const CStr255_AC& bank,
                                          const CStr255_AC& currency)
{
    if (fCamtItems != nullptr)
        return;
    fDaysCreator.reset(NewBookingDaysCreator(0));
    fCamtItems = std::make_unique<CHBCIBookingItemList>(account, bank, currency);
}

void CSepaFileAuftragsJob::AddBookingItem(char separator, const HBCIBookingItemRecord& record)
{
    using namespace HBCIBookingWidth;
    EnsureItemList(FromField(record.ownAccount, kAccount), FromField(record.ownBank, kBank),
                   FromField(record.amounts[0].currency, kCurrency));
    std::unique_ptr<CHBCIBookingItem> item(fDaysCreator->NewBookingItem());
    item->ImportRecord(separator, record);
    fCamtItems->AddItem(item.release());
}

void CSepaFileAuftragsJob::AddBalance(const HBCISepaFileBalanceRecord& record, bool opening, bool closing)
{
    using namespace HBCIBookingWidth;
    auto balance = std::make_unique<CHBCIBookingBalance>();
    balance->fAmount = CentsOf(record.amount);
    balance->fCurrency = FromField(record.balanceCurrency, kCurrency);
    balance->fDate = DMYLong(record.date);
    balance->fTime = TimeLong(record.time);
    balance->fKind = opening ? CHBCIBookingBalance::kOpening
                             : (closing ? CHBCIBookingBalance::kClosing : CHBCIBookingBalance::kOther);
    EnsureItemList(FromField(record.accountIBAN, kAccount), FromField(record.accountBIC, kBank),
                   FromField(record.accountCurrency, kCurrency));
    fCamtItems->fBalances.Add(balance.release());
}

std::string CSepaFileAuftragsJob::BuildCamt()
{
    if (fCamtItems == nullptr || fDaysCreator == nullptr)
        return {};
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator(kCamtFormat, fDaysCreator.get()));
    if (creator == nullptr)
        ThrowACMemFullError();
    CXMLDocument document("1.0", "UTF-8");
    document.SetRootElement(creator->BuildRootElement(*fCamtItems));
    TempHBCISecByteBlockStream stream(0, 4096);
    document.Write(false, stream);
    HBCISecByteBlock* block = stream.GetSecByteBlock();
    if (block == nullptr || block->empty())
        return {};
    return std::string(reinterpret_cast<const char*>(block->data()), block->size());
}

void CSepaFileAuftragsJob::WriteCamt()
{
    const std::string bytes = BuildCamt();
    if (bytes.empty())
        return;
    // The old report stays until the new one is whole on disk: deleting it
    // first would lose both when the write fails.
    const int status =
        files::ReplaceFile(fPath, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (status != 0)
        ThrowACError(status);
}

extern "C" {

CHBCIJob* HBCINewSepaFileJobWithPath(const char* path)
{
    if (GetKernelState() == nullptr)
        return nullptr;
    CHBCIJob* created = nullptr;
    GuardKernelEntry("VODARUR/SepaFileJob/USepaFileJob HBCINewSepaFileJobWithPath", [&] {
        auto job = std::make_unique<CSepaFileAuftragsJob>(path != nullptr ? path : "");
        AddJobToList(GetKernelState()->createdJobs, job.get());
        created = job.release();
    });
    return created;
}

int32_t HBCISepaFileAddBookingItem(CHBCIJob* job, uint8_t separator, const HBCIBookingItemRecord* record)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileAddBookingItem", job,
                         [&](CSepaFileAuftragsJob& sepaJob) {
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
                             sepaJob.AddBalance(*record, opening != 0, closing != 0);
                         });
}

int32_t HBCISepaFileWriteCamt(CHBCIJob* job)
{
    return SepaFileEntry("VODARUR/SepaFileJob/USepaFileJob HBCISepaFileWriteCamt", job,
                         [&](CSepaFileAuftragsJob& sepaJob) { sepaJob.WriteCamt(); });
}

} // extern "C"
