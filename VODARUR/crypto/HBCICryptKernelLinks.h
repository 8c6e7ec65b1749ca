// What the cryptographic units need of the kernel session and its protocol
// log: the process-wide "library initialised" flag that the application
// entries test first, and a place to send failure records and protocol lines.
// The kernel's session code sets the flag and installs its protocol writer;
// until then failures go to the console trace and lines are dropped.
#pragma once

#include <cstdint>

// Set by a successful kernel initialisation, cleared when it fails.
void HBCICryptSetKernelInitialized(bool initialized);
bool HBCICryptIsKernelInitialized();

// Receiver of failure records (text, code, message number, source unit
// without extension, line) and of protocol lines.
struct HBCICryptLogWriter {
    void (*logException)(const char* text, int32_t code, int32_t messageNumber, const char* source, int line);
    void (*writeLine)(const char* text);
};

// Installs the writer; null restores the default (console trace for
// failures, nothing for lines). Not thread-safe against concurrent logging:
// install it once at start.
void HBCICryptSetLogWriter(const HBCICryptLogWriter* writer);

void HBCICryptLogException(const char* text, int32_t code, const char* source, int line);
void HBCICryptLogLine(const char* text);
