/*
 * Reads a file of SWIFT turnovers whole into memory, has a parser object from the kernel's factory
 * take it apart and hands that parser's handle to the PDF renderer. Failures come back as result
 * codes, and exceptions thrown while parsing are turned into codes too. A second, independent
 * entry fetches one statement record from a job and maps the kernel's code to the application's.
 */
#include "UHBCIOutputStatementsKernel.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "CException_AC.h"
#include "CHBCIMT940Field86Banks.h"
#include "CHBCIMT940Parser.h"
#include "CStream_AC.h"
#include "HBCISecByteBlockStream.h"
#include "RenderKontoauszug.h"
#include "UHBCIKernel.h"
#include "UHBCIKontoauszug.h"

namespace {

constexpr int32_t kFileNotFound = -43;
constexpr int32_t kParseFailed = -32721;
constexpr int32_t kRenderFailed = -32000;

// Builds a string with a leading length byte, which is why the cut never exceeds 255: "Bank" with
// limit 54 becomes the byte 4 followed by the four letters.
std::string Pascal(const std::string& text, size_t limit)
{
    const std::string cut = text.substr(0, std::min(limit, size_t{255}));
    return std::string(1, static_cast<char>(cut.size())) + cut;
}

} // namespace

int32_t RenderMT940FileAsPDF(const std::string& mt940Path, const std::string& holder, const std::string& iban,
                             const std::string& bic, const std::string& bankName, std::string& pdf)
{
    pdf.clear();
    std::ifstream in(mt940Path, std::ios::binary);
    if (!in)
        return kFileNotFound;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The upper bound keeps the casts to int32_t below from overflowing.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF)
        return kParseFailed;
    InstallSWIFTObjectFactories();
    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("m940"), nullptr));
    auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
    if (parser == nullptr)
        return kParseFailed;
    try {
        HBCIReadStream input(bytes.data(), static_cast<int32_t>(bytes.size()));
        CLimitedStream limited(input, static_cast<int32_t>(bytes.size()));
        parser->Parse(limited);
    } catch (const CException_AC& failure) {
        // An exception that carries code 0 must not be returned as it is, since 0 means success
        // here.
        return failure.GetError() != 0 ? failure.GetError() : kParseFailed;
    } catch (...) {
        return kParseFailed;
    }
    // These strings need names: the renderer gets bare pointers into their buffers, so they must
    // outlive the call.
    const std::string foot = Pascal(holder, 54), footIBAN = Pascal(iban, 43), footBIC = Pascal(bic, 11),
                      head = Pascal(bankName, 51);
    const auto text = [](const std::string& p) { return reinterpret_cast<const unsigned char*>(p.data()); };
    pdf = RenderStatementPDF(parser->GetHandle(), text(foot), text(footIBAN), text(footBIC), text(head));
    return pdf.empty() ? kRenderFailed : 0;
}

int32_t FetchKontoauszugRecord(void* job, void* refCon, uint8_t external, int32_t index,
                               HBCIKontoauszugRecord& record)
{
    const int32_t got = HBCIGetKontoauszug(static_cast<CHBCIJob*>(job), refCon, external, index, &record);
    return got == 0 ? 0 : HBCIKernelMapError(got);
}
