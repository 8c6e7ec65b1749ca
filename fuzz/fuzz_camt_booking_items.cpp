// Camt reports come from banks and files: reading arbitrary bytes into
// booking items must never crash; whatever the document holds becomes items,
// and an unreadable document only makes the verdict invalid. Building a
// report from each list read must work too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CHBCIBookingDaysCreator.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    std::unique_ptr<CHBCIBookingDaysCreator> days(NewBookingDaysCreator(0));
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator("camt.052.001.02", days.get()));
    CHBCIBookingItemsList container;
    creator->ReadDocument(nullptr, data, static_cast<int32_t>(size), container);
    if (!creator->IsValid() && creator->GetResultText().empty())
        std::abort();
    for (int32_t a = 1; a <= container.fAccounts.GetCount(); ++a) {
        CHBCIBookingItems* items = container.fAccounts.At(a);
        for (int32_t l = 1; l <= items->fLists.GetCount(); ++l) {
            CXMLDocument document("1.0", "UTF-8");
            document.SetRootElement(creator->BuildRootElement(*items->fLists.At(l)));
            TempHBCISecByteBlockStream out(0, 1024);
            document.Write(false, out);
        }
    }
    return 0;
}
