// What the TAN dialogs ask of the kernel, kept apart from the dialogs so
// that the kernel's headers meet no framework header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The display text of the order a TAN is for; without an order, the
// localized name of the two-step TAN segment. 0 or the application code of
// the kernel's code.
int32_t KernelTANOrderText(void* order, std::string& text);
// Ends the card-reader polling of the access's two-step medium when the
// dialog `owner` is the one it polls for: the kernel's code.
int32_t KernelCancelTANPolling(int32_t hbciVersion, const std::string& bankCode, const std::string& userID,
                               void* owner);

// The two entries as one source; a test puts its own in place (an empty
// member keeps the kernel's).
struct TANKernelSource {
    std::function<int32_t(void* order, std::string& text)> orderText;
    std::function<int32_t(int32_t hbciVersion, const std::string& bankCode, const std::string& userID, void* owner)>
        cancelPolling;
};
void SetTANKernelSourceForTesting(TANKernelSource source);
