// Arbitrary bytes as the reply to a PayPal balance query or transaction
// search (the first byte chooses). Reading either fails with the unreadable
// reply's error or gives the answer with its return messages; validation,
// the result list and the record readers then work on whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CException_AC.h"
#include "FuzzZentavoKernel.h"
#include "HBCISecByteBlockStream.h"
#include "HBCIUmsatzRecords.h"
#include "UPayPalGetBalance.h"
#include "UPayPalTransactionSearch.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

// Unlike assert, this still stops the run when NDEBUG is defined.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzkernel::StartWholeKernelOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // One byte is spent on the choice, so a single byte would leave no reply to read.
    if (size < 2 || size > kMaxInput)
        return 0;
    // Only the lowest bit counts: 0x03 reads the rest as a search reply, 0x02 as a balance reply.
    const bool search = (data[0] & 1) != 0;
    CPaypalAuftragsJob job(false);
    CPayPalAntwortNachricht message(CPaypalAuftragsJob::kHBCIVersion, &job, nullptr);
    CRefCountingPtr_AC<CPayPalSoapAntwortSegment> answer(
        search ? static_cast<CPayPalSoapAntwortSegment*>(new CPayPalSoapTransactionSearchResponseSegment(&message, 93))
               : new CPayPalSoapGetBalanceResponseSegment(&message, 93));
    HBCIReadStream stream(data + 1, static_cast<int32_t>(size - 1));
    try {
        answer->Read(stream);
    } catch (const CException_AC& failure) {
        // An exception of another type is not caught here and ends the run as a finding.
        Check(failure.GetError() == kPayPalUnreadableReply);
        return 0;
    }
    (void)answer->IsValid(true);
    // The downcasts below are unchecked and hold only because the same flag chose the class
    // created above.
    if (search) {
        auto& page = static_cast<CPayPalSoapTransactionSearchResponseSegment&>(*answer);
        const CPayPalPaymentTransactionResultList& list = page.GetResultList(job);
        Check(list.GetCount() <= page.GetTransactionSearchResponse().GetPaymentTransactionsCount());
        HBCIPayPalTransactionRecord record;
        // Entries count from 1, so 0 and count + 1 lie just outside; for an empty list these are 0
        // and 1, and the loop below does not run.
        Check(FillPayPalTransactionRecord(list, 0, record) == -32511);
        Check(FillPayPalTransactionRecord(list, list.GetCount() + 1, record) == -32511);
        for (int32_t i = 1; i <= list.GetCount(); ++i) {
            const int32_t result = FillPayPalTransactionRecord(list, i, record);
            Check(result == 0 || result == 600);
            // The first byte is the text's length, 3 for "EUR". It is checked after a 600 as well,
            // so that result must also leave the lengths in range.
            for (const unsigned char* field : {record.grossCurrency, record.feeCurrency, record.netCurrency})
                Check(field[0] <= 3);
        }
    } else {
        HBCISaldoRecord record;
        const int32_t result =
            FillPayPalBalanceRecord(static_cast<CPayPalSoapGetBalanceResponseSegment&>(*answer), record);
        Check(result == 0 || result == -32511);
        // This holds for -32511 too: a refused balance may not leave a longer length byte behind.
        Check(record.gebuchtWaehrung[0] <= 3);
    }
    return 0;
}
