/*
 * Holds the kernel's error text lookup in one atomic pointer, which can be replaced while other
 * threads ask for texts.
 */
#include "KernelErrorText.h"

#include <atomic>

namespace {
std::atomic<KernelErrorTextLookup> gLookup{nullptr};
} // namespace

void InstallKernelErrorTextLookup(KernelErrorTextLookup lookup)
{
    gLookup.store(lookup);
}

void InstallKernelXMLHooks(const KernelXMLHooks& hooks)
{
    InstallKernelErrorTextLookup(hooks.errorTextLookup);
}

void GetKernelErrorText(int32_t code, CStr255_AC& text)
{
    // Loaded once, so removing the lookup meanwhile cannot turn the pointer null between test and
    // call.
    if (const KernelErrorTextLookup lookup = gLookup.load()) {
        lookup(code, text);
        return;
    }
    text = CStr255_AC("???");
}
