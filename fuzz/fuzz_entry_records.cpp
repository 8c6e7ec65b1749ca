// Entry, foreign-payment and reporting records come from the database file,
// which may be damaged: any bytes read as one of the three images must give
// fields within their capacities, and writing what was read and reading it
// again must give the same image (the reader and writer agree on every
// offset). The first input byte chooses the record kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UAuslandExtension.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UKontoeintragMeldesatz.h"
#include "UXMLUtils.h"

namespace {

std::vector<uint8_t> ImageOf(const uint8_t* data, size_t size, size_t length)
{
    std::vector<uint8_t> image(length);
    std::memcpy(image.data(), data, size < length ? size : length);
    return image;
}

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

void FuzzEntry(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input = ImageOf(data, size, kKontoeintragRecordLength);
    // An open entry reads its linked accounts from the database, which the
    // fuzzer has not: the two account ids stay 0.
    std::memset(input.data() + 28, 0, 4);
    std::memset(input.data() + 144, 0, 4);
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    entry->ReadRecord(input.data());
    Require(entry->fEigenBankcode.size() <= 11 && entry->fEigenKontonummer.size() <= 43 &&
            entry->fEigenkontoName.size() <= 55 && entry->fFremdkontoName.size() <= 55 &&
            entry->fVerwendungszweck.size() <= 255 && entry->fFremdAdresse.size() <= 131 &&
            entry->fZusatztext.size() <= 99 && entry->fRueckgabeReferenz.size() <= 35);
    Require(entry->fVerwendungszweckPlatzhalter.Anzahl >= 0 && entry->fVerwendungszweckPlatzhalter.Anzahl <= 6);
    Require(entry->fEigenBLZNummer == -1 && entry->fFremdBLZNummer == -1);
    // The mandate of a direct debit's counter-party comes from the
    // database, which the fuzzer has not.
    entry->fFremdkontoID = 0;
    entry->fAenderungBeibehalten = true;
    std::vector<uint8_t> first(kKontoeintragRecordLength);
    entry->WriteRecord(first.data());
    entry->ReadRecord(first.data());
    std::vector<uint8_t> second(kKontoeintragRecordLength);
    entry->WriteRecord(second.data());
    Require(first == second);
    ReleaseEntity(entry);
}

void FuzzExtension(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = ImageOf(data, size, kAuslandExtensionRecordLength);
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 10);
    TAuslandExtension* extension = entry->GetAuslandExtension();
    extension->ReadRecord(input.data());
    Require(extension->fBankBIC.size() <= 11 && extension->fBankName.size() <= 55 &&
            extension->fBankLand.size() <= 3 && extension->fWeisungszusatz.size() <= 25 &&
            extension->fReferenz.size() <= 27);
    Require(entry->GetAuslandBankBIC().size() <= 10 && entry->GetAuslandBankLand().size() <= 2);
    std::vector<uint8_t> first(kAuslandExtensionRecordLength);
    extension->WriteRecord(first.data());
    extension->ReadRecord(first.data());
    std::vector<uint8_t> second(kAuslandExtensionRecordLength);
    extension->WriteRecord(second.data());
    Require(first == second);
    ReleaseEntity(entry);
}

void FuzzReport(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input = ImageOf(data, size, kMeldesatzRecordLength);
    auto* report = new TKontoeintragMeldesatz();
    report->InitKontoeintragMeldesatz(0, 0, nullptr, 1);
    report->ReadRecord(input.data());
    Require(report->fLandName.size() <= 7 && report->fLandCode.size() <= 3 &&
            report->fWarenbezeichnung.size() <= 27 && report->fAngaben.size() <= 255);
    std::vector<uint8_t> first(kMeldesatzRecordLength);
    report->WriteRecord(first.data());
    report->ReadRecord(first.data());
    std::vector<uint8_t> second(kMeldesatzRecordLength);
    report->WriteRecord(second.data());
    Require(first == second);
    ReleaseEntity(report);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        InitUEntity();
        InitUKontoeintrag();
        return true;
    }();
    (void)started;
    if (size < 1 || size > 4096)
        return 0;
    switch (data[0] % 3) {
    case 0:
        FuzzEntry(data + 1, size - 1);
        break;
    case 1:
        FuzzExtension(data + 1, size - 1);
        break;
    default:
        FuzzReport(data + 1, size - 1);
        break;
    }
    return 0;
}
