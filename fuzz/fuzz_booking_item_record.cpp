// Booking-item records come from the application, filled from stored and
// imported data: any record whose two text lengths do not exceed their
// buffers must give an item within the field widths (purpose lines of at
// most 140 characters, information lines of at most 255) or failure 101 for
// an amount that is no number of cents, and the item must write itself
// back without touching the record's buffers beyond their capacity.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBookingItemGeneric.h"

namespace {

void CheckLines(const CHBCIBookingLines& lines, std::size_t maximum)
{
    for (const CStr255_AC& line : lines)
        if (line.Length() > maximum)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The record without its two pointers, a separator byte, then the texts.
    constexpr std::size_t kRecordSize = sizeof(HBCIBookingItemRecord);
    if (size < kRecordSize + 1 || size > kRecordSize + 4096)
        return 0;
    HBCIBookingItemRecord record;
    std::memcpy(&record, data, kRecordSize);
    const char separator = static_cast<char>(data[kRecordSize]);
    std::vector<char> texts(data + kRecordSize + 1, data + size);
    const int32_t available = static_cast<int32_t>(texts.size());
    const int32_t purposeLength = std::clamp(record.purposeLength, -1, available);
    record.purposeLength = purposeLength;
    record.purposeText = purposeLength > 0 ? texts.data() : nullptr;
    const int32_t infoLength = std::clamp(record.infoLength, -1, available - std::max(purposeLength, 0));
    record.infoLength = infoLength;
    record.infoText = infoLength > 0 ? texts.data() + std::max(purposeLength, 0) : nullptr;

    CHBCIBookingItemGeneric item;
    try {
        item.ImportRecord(separator, record);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != ACErr::kInvalidArgument)
            std::abort();
        return 0;
    }
    if (item.fOwnAccount.Length() > 35 || item.fOwnBank.Length() > 11 || item.fCounterAccount.Length() > 35 ||
        item.fCounterBank.Length() > 11 || item.GetCurrency().Length() > 3 || item.fReferences[1].Length() > 35 ||
        item.fCodes[5].Length() > 11)
        std::abort();
    CheckLines(item.fPurposeLines, 140);
    CheckLines(item.fInformationLines, 255);

    // Written back into buffers of a size the input chose.
    const int32_t capacity = static_cast<int32_t>(data[0] % 64);
    std::vector<char> purpose(static_cast<std::size_t>(capacity));
    std::vector<char> info(static_cast<std::size_t>(capacity));
    HBCIBookingItemRecord out{};
    out.purposeLength = capacity;
    out.purposeText = purpose.data();
    out.infoLength = capacity;
    out.infoText = info.data();
    const unsigned char separatorText[] = {2, static_cast<unsigned char>(separator), ' '};
    item.ExportRecord(separatorText, out);
    if (out.purposeWritten < 0 || out.purposeWritten > capacity || out.infoWritten < 0 || out.infoWritten > capacity)
        std::abort();
    return 0;
}
