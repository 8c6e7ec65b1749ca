// A signature head (HNSHK) followed by a signature end (HNSHA) as a bank
// sends them. The first byte picks the versions (bit 0: head 4 and end 2,
// else head 3 and end 1); the rest is the wire.
//
// Bad data must be reported, never thrown; the only allowed read failure is
// 301 (the data end inside a segment). Whatever was read must validate,
// show and pair into a signature without failing; computing the security
// function may only fail with -32001. When both segments read to their
// ends, their written form must read again without failing, and after one
// round of normalisation write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlockStream.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_hbci_signature_segments: %s\n", what);
    std::abort();
}

// Reads head and end one after the other; false when the data ended first.
bool ReadPair(CHBCISignatureHeader& head, CHBCISignatureFooter& footer, const void* data, size_t size)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    try {
        head.Read(stream);
        footer.Read(stream);
    } catch (const CException_AC& e) {
        if (e.GetError() != 301)
            Fail("read failed with another error than the data end");
        return false;
    }
    return true;
}

// Head and end written one after the other behind a message head, as a
// message writes them (a segment never starts its stream there).
std::string WireOf(const CHBCISignatureHeader& head, const CHBCISignatureFooter& footer)
{
    static constexpr char kMessageHead[] = "HNHBK:1:3'";
    constexpr int32_t kPrefix = sizeof kMessageHead - 1;
    TempHBCISecByteBlockStream out(0, 256);
    out.Write(kMessageHead, kPrefix);
    int32_t lastData = kPrefix;
    head.Write(out, lastData);
    footer.Write(out, lastData);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()) + kPrefix,
                       static_cast<size_t>(out.GetSize() - kPrefix));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        return true;
    }();
    (void)ready;
    if (size == 0 || size > kMaxInput)
        return 0;
    CHBCIElementErrorLog::Clear();

    const bool fints = (data[0] & 1) != 0;
    const int32_t headVersion = fints ? 4 : 3;
    const int32_t footerVersion = fints ? 2 : 1;
    CRefCountingPtr_AC<CHBCISignatureHeader> head(new CHBCISignatureHeader(headVersion, nullptr));
    CRefCountingPtr_AC<CHBCISignatureFooter> footer(new CHBCISignatureFooter(footerVersion, nullptr));
    const bool readWhole = ReadPair(*head, *footer, data + 1, size - 1);

    {
        CHBCISignature signature(nullptr);
        signature.SetSignatureHeader(head.Get());
        signature.SetSignatureFooter(footer.Get());
        (void)signature.IsAvailable();
        (void)signature.IsValid(true);
        (void)head->GetDescription("  ");
        (void)footer->GetDescription("  ");
        try {
            head->SetSicherheitsfunktion();
        } catch (const CException_AC& e) {
            if (e.GetError() != kHBCIErrUnsupportedSicherheitsfunktion)
                Fail("the security function failed with another error than -32001");
        }
    }
    if (head->GetParent() != nullptr || footer->GetParent() != nullptr)
        Fail("a segment still points at its dead signature");

    const std::string written = WireOf(*head, *footer);
    CHBCIElementErrorLog::Clear();
    if (readWhole) {
        // The first write may still normalise (characters that only become
        // blanks on the wire are trimmed when read back); from the second
        // write on the form must be stable.
        std::string previous = written;
        for (int round = 0; round < 2; ++round) {
            CRefCountingPtr_AC<CHBCISignatureHeader> headAgain(new CHBCISignatureHeader(headVersion, nullptr));
            CRefCountingPtr_AC<CHBCISignatureFooter> footerAgain(new CHBCISignatureFooter(footerVersion, nullptr));
            if (!ReadPair(*headAgain, *footerAgain, previous.data(), previous.size()))
                Fail("the written form does not read to its end");
            std::string again = WireOf(*headAgain, *footerAgain);
            if (round == 1 && again != previous)
                Fail("the written form does not write again to the same bytes");
            previous = std::move(again);
        }
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
