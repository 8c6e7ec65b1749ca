// What the bridge's views and requests take from the kernel through small
// interfaces: the card readers of the reader popups and the ordering
// accounts of a kernel message. Kept apart from the view classes so that
// the kernel's side (UHBCI.cpp) includes no framework header; a test puts
// sources of its own in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HBCIHostRecords.h"

// The reader lists as the kernel keeps them; a test puts a source of its
// own in place. Every operation answers the application code of its kernel
// code (HBCIKernelMapError).
struct SCReaderSource {
    std::function<int32_t()> refresh;
    std::function<int32_t(int16_t typeBit, std::vector<std::string>& names)> list;
    // The reader to preselect for the medium; `name` is in and out.
    std::function<int32_t(int16_t mediumCode, std::string& name)> choose;
    // The plain name of a listed reader.
    std::function<int32_t(std::string& name)> plainName;
    std::function<int32_t(bool& changed, std::string& errorText)> poll;
};
// The kernel's entries.
SCReaderSource KernelSCReaderSource();
// Replaces the source; an empty source goes back to the kernel's.
void SetSCReaderSourceForTesting(SCReaderSource source);

// The one idle handler that polls the kernel for reader changes while a
// reader popup exists: made by InitUHBCI, freed by CloseUHBCI.
void MakeSCReaderPopupHandler();
void FreeSCReaderPopupHandler();

// The records of the own accounts a kernel message's orders are drawn on
// (HBCIMessageGetOrderRecords), appended to `konten`: the kernel's own code.
using SMSKontoOrderSource = std::function<int32_t(void* message, std::vector<TKontoverbindungRec>& konten)>;
SMSKontoOrderSource KernelSMSKontoOrderSource();
// Replaces the source; an empty one goes back to the kernel's.
void SetSMSKontoOrderSourceForTesting(SMSKontoOrderSource source);
int32_t GetMessageOrderRecords(void* message, std::vector<TKontoverbindungRec>& konten);
