/*
 * Fetches the display text of the order a TAN is for and ends card-reader polling, passing plain
 * strings to the kernel's Pascal-string and message calls. Each entry first asks the test source
 * and goes to the kernel only when that member is empty. Kernel codes from the text calls are
 * mapped to application codes, while the polling call's code is returned as it comes.
 */
#include "UHBCITANKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "UHBCIKernel.h"
#include "UHBCIPINTAN.h"
#include "UHBCISegmentRegistration.h"

namespace {

// Builds a length-prefixed string in a fixed block of 256 bytes. The length must fit in the first
// byte, so text beyond 255 bytes is cut: 300 bytes give a prefix of 255.
std::vector<unsigned char> PascalOf(const std::string& text)
{
    std::vector<unsigned char> pascal(256, 0);
    const size_t length = std::min<size_t>(text.size(), 255);
    pascal[0] = static_cast<unsigned char>(length);
    std::memcpy(pascal.data() + 1, text.data(), length);
    return pascal;
}

TANKernelSource& TestSource()
{
    // Created on first use, with empty members, so the kernel answers until a test sets its own
    // source.
    static TANKernelSource source;
    return source;
}

} // namespace

void SetTANKernelSourceForTesting(TANKernelSource source) { TestSource() = std::move(source); }

int32_t KernelTANOrderText(void* order, std::string& text)
{
    text.clear();
    if (TestSource().orderText)
        return TestSource().orderText(order, text);
    if (order == nullptr) {
        // The kernel writes a Pascal string: name[0] holds the length and the text starts at name
        // + 1.
        unsigned char name[256] = {};
        const std::vector<unsigned char> segment = PascalOf("HKTSY");
        const int32_t result = HBCIGetSegmentName(segment.data(), name);
        if (result == 0)
            text.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        return result == 0 ? 0 : HBCIKernelMapError(result);
    }
    auto* message = static_cast<CHBCINachricht*>(order);
    int32_t size = 0;
    // The first call passes no buffer and only asks for the size; the second fetches the text.
    int32_t result = HBCIMessageGetText(message, nullptr, 0, &size);
    if (result != 0)
        return HBCIKernelMapError(result);
    // A negative size counts as 0, and the extra byte keeps the buffer from being empty: size 40
    // gives 41 bytes.
    std::vector<char> buffer(static_cast<size_t>(std::max(size, int32_t{0})) + 1, 0);
    result = HBCIMessageGetText(message, buffer.data(), static_cast<int32_t>(buffer.size()), &size);
    if (result != 0)
        return HBCIKernelMapError(result);
    // The second call may report another size, so it is held within the buffer before the text is
    // copied.
    text.assign(buffer.data(), static_cast<size_t>(std::clamp(size, int32_t{0}, static_cast<int32_t>(buffer.size()))));
    return 0;
}

int32_t KernelCancelTANPolling(int32_t hbciVersion, const std::string& bankCode, const std::string& userID,
                               void* owner)
{
    if (TestSource().cancelPolling)
        return TestSource().cancelPolling(hbciVersion, bankCode, userID, owner);
    const std::vector<unsigned char> bank = PascalOf(bankCode);
    const std::vector<unsigned char> user = PascalOf(userID);
    return HBCITANManuellCancelPolling(hbciVersion, 280, bank.data(), user.data(), 40, owner);
}
