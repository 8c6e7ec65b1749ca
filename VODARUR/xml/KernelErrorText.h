// The kernel's localized texts for its error codes, as the XML document needs
// them for failures while reading. The banking kernel installs its lookup when
// it starts; until one is installed every code reads "???", the kernel's text
// for a code it has none for.
#pragma once

#include <cstdint>

#include "CStr255_AC.h"

using KernelErrorTextLookup = void (*)(int32_t code, CStr255_AC& text);

// Installs the lookup (null: back to "???"). Thread-safe.
void InstallKernelErrorTextLookup(KernelErrorTextLookup lookup);

// What the XML layer takes from the kernel, with one install function like
// every layer's hooks.
struct KernelXMLHooks {
    KernelErrorTextLookup errorTextLookup = nullptr;
};
void InstallKernelXMLHooks(const KernelXMLHooks& hooks);
// The text of a kernel error code, Mac OS Roman.
void GetKernelErrorText(int32_t code, CStr255_AC& text);
