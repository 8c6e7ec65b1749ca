// Arbitrary bytes split into segments with the TAN-media answers (HITAB 1
// to 5), their parameters and the TAN information answers registered, as
// the bank's answers to the PIN/TAN administration orders are read. Every
// medium is asked for its class, status and name, kept as the access's
// two-step TAN data would keep it, and written again. The only allowed
// failure is the stream's 301 at the end of the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CHBCIPINTANVerwaltung.h"
#include "FuzzZentavoKernel.h"
#include "UHBCITANMedien.h"

namespace {

constexpr size_t kMaxInput = 65536;

// The access's media as a user-parameter store would keep them.
class Kept : public CHBCIUPD2SchrittTANMedien {
public:
    void SetTANMediaVersion(int32_t version) override
    {
        fVersion = version;
        fMedien.clear();
    }
    int32_t GetTANMediaVersion() const override { return fVersion; }
    void AppendTANMedium(const CHBCITANMediumInfo& medium) override
    {
        fMedien.push_back(std::make_unique<CHBCITANMediumInfo>(medium));
    }
    int32_t GetTANMediumCount() const override { return static_cast<int32_t>(fMedien.size()); }
    const CHBCITANMediumInfo* GetTANMediumAt(int32_t index) const override
    {
        return index >= 1 && index <= GetTANMediumCount() ? fMedien[static_cast<size_t>(index - 1)].get() : nullptr;
    }

private:
    int32_t fVersion = 5;
    std::vector<std::unique_ptr<CHBCITANMediumInfo>> fMedien;
};

Kept gKept;

bool Setup()
{
    fuzzkernel::StartWholeKernelOnce([] {
        InstallTANMedienSegments();
        InstallPINTANVerwaltungSegments();
    });
    SetUPD2SchrittTANFinder([](const CHBCIUPDZugang&) -> CHBCIUPD2SchrittTANMedien* { return &gKept; });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size == 0 || size > kMaxInput)
        return 0;
    CHBCIElementErrorLog::Clear();
    fuzzkernel::ReadSegmentsOrAbort(data, size, [](CHBCISegment& segment) {
        // Reading keeps over-long values; the segment's check is what refuses them.
        const bool valid = segment.IsValid(true);
        if (const auto* hitab = dynamic_cast<const CHBCITANMedienAntwort*>(&segment)) {
            for (int32_t i = 1; i <= hitab->fMedien.GetCount(); ++i) {
                const CHBCITANMediumInfo& medium = *hitab->fMedien.At(i);
                (void)medium.GetTANMediumKlasse();
                (void)medium.GetStatus();
                if (valid && medium.GetName().View().size() > static_cast<size_t>(kHBCITANMediumNameMaxLength))
                    std::abort();
            }
            if (!StoreTANMedien(CHBCIUPDZugang{}, *hitab) || gKept.GetTANMediumCount() != hitab->fMedien.GetCount())
                std::abort();
            (void)GetTANMediumNames(CHBCIUPDZugang{});
        }
        if (const auto* parameter = dynamic_cast<const CHBCIBPDTANListenParameter*>(&segment))
            (void)parameter->IsTANListennummerErforderlich();
        // Sized from the segment and grown in large steps: a parameter
        // segment of an order family writes a place for every repetition it
        // allows (HISTPS 3 about a megabyte), which small steps make slow.
        TempHBCISecByteBlockStream out(segment.GetApproxDataSize(), 1 << 20);
        int32_t last = 0;
        segment.Write(out, last);
        CRefCountingPtr_AC<CHBCISegment> copy(segment.Clone());
    });
    return 0;
}
