// Arbitrary bytes read as a camt.052.001.02 document into the schema classes.
// Reading must never throw (a failure becomes the document's read error);
// validation must answer with texts for every invalid document, and the
// accessors and writing must work on whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"
#include "SepaCamt_052_001_02.h"

using namespace SepaCamt_052_001_02;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Walks the reports and entries the way the document creator does.
void ReadReports(CSepaDocument& root)
{
    CSepaBankToCustomerAccountReportV02* message = root.GetBkToCstmrAcctRpt();
    Check(message->GetRpt(0) == nullptr);
    for (int32_t r = 1; CSepaAccountReport11* report = message->GetRpt(r); ++r) {
        (void)report->GetAcct()->GetId()->GetIBAN()->GetValueStr255();
        for (int32_t b = 1; CSepaCashBalance3* balance = report->GetBal(b); ++b)
            (void)balance->GetAmt()->GetDouble();
        for (int32_t n = 1; CSepaReportEntry2* entry = report->GetNtry(n); ++n) {
            (void)entry->GetAmt()->Ccy->GetValue();
            (void)entry->GetBookgDt()->GetDt()->GetDate();
            for (int32_t d = 1; CSepaEntryDetails1* details = entry->GetNtryDtls(d); ++d) {
                for (int32_t t = 1; CSepaEntryTransaction2* transaction = details->GetTxDtls(t); ++t)
                    (void)transaction->GetRmtInf()->GetUstrd(1);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    static const uint8_t kEmpty = 0;
    if (size == 0)
        data = &kEmpty;
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    CXMLDocument document(nullptr, nullptr);
    document.SetRootElement(CSepaDocument::NewDocument());
    document.Read(stream); // must not throw
    std::string errors;
    const bool valid = document.Validate(errors);
    Check(valid || !errors.empty());
    Check(document.GetReadError() == nullptr || !valid);
    ReadReports(*static_cast<CSepaDocument*>(document.GetRootElement()));

    TempHBCISecByteBlockStream out(0, 1024);
    document.Write(true, out);
    return 0;
}
