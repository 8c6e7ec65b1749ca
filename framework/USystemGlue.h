// Small system glue shared by the framework and the toolkit: splitting
// 32-bit values into their signed 16-bit halves (message numbers,
// menu-and-item values), text routines on short Mac Roman texts (among them
// the loose form in which the reconciliation compares names), number
// scanning, rounding and sorting, the shell and the system log, and the
// attention request and certificate trust panel of the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Events.h"
#include "ui/Views.h"

constexpr int16_t HighWord(int32_t value) { return static_cast<int16_t>(value >> 16); }
constexpr int16_t LowWord(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

// Negative, 0 or positive by the German collation; the texts are Mac Roman.
int CompareStr255(std::string_view a, std::string_view b);

// A critical attention request: the window system marks the program until
// the user activates it. Reports nothing.
void RequestUserAttention();

// ---- Text routines on Mac Roman texts of at most 255 characters ----------

// The 'STR ' resource's text, a blank and the number ("Konto 2"); raises
// -108 when the resource is missing.
std::string NumberedResourceString(int16_t resourceID, int32_t number);
void TrimLeadingBlanks(std::string& text);
void TrimTrailingBlanks(std::string& text);
void RemoveBlanks(std::string& text);
// The loose form in which German names are compared: a, o, u (either case)
// become A, O, U and an e after them goes (ae, oe, ue), s becomes S and an
// s after it goes (ss), and the umlauts and ß become the same letters:
// "Müller" and "Mueller" both give "MUller", "Strasse" and "Straße" both
// "StrASe".
void NormalizeGermanSpelling(std::string& text);
// Runs of separators (blank, line ends and %&(),-./:;@[\]§) become one
// blank and separators at the end go; with `removeAll` every separator goes.
void CollapseSeparators(std::string& text, bool removeAll);

// One number read as the C library reads it in the C locale (decimal point
// "."), whatever the process locale; false when there is none.
bool ScanDouble(std::string_view text, double& value);
// The nearest integral value, halves away from zero.
double RoundDouble(double value);
// Sorts in place; may be called from a comparison and from several threads
// at once.
using SortCompare = int (*)(const void* a, const void* b);
void SortArray(void* array, std::size_t count, std::size_t elementSize, SortCompare compare);

// ---- Shell and system log ---------------------------------------------------

inline constexpr int32_t kShellCannotStart = -23;
inline constexpr int32_t kShellReadError = -19;
inline constexpr int32_t kShellExitNotZero = 100001;
// Runs the command line through /bin/sh with its standard output read into
// `buffer` (at most bufferSize - 1 bytes and a NUL; the rest is not read).
// 0, or kShellCannotStart, kShellReadError, kShellExitNotZero.
int32_t RunShellCommand(const char* commandLine, char* buffer, std::size_t bufferSize);

// Writes the Mac Roman text to the system log at the level (syslog's
// priorities; 4 warning) as UTF-8 of at most 511 bytes, cut between
// characters.
void WriteSystemLog(int level, std::string_view text);
void WriteSystemLogWarning(std::string_view text);
// Test seam: while set, receives what would go to the system log.
using SystemLogHook = std::function<void(int level, const std::string& message)>;
void SetSystemLogHook(SystemLogHook hook);

// ---- Window-system glue -----------------------------------------------------

// The text of an event parameter of kind "cfas", "cfst" or "utxt"; none for
// other kinds and missing parameters.
std::optional<std::u16string> CopyEventText(const ui::Event& event, uint32_t parameterName, uint32_t textKind);
// Nothing to load here: the window system is there from the start.
void LoadAppKit();
// Shows the certificates of the chain (DER each, leaf first) with the Mac
// Roman texts and asks whether to trust them: 0 when the user accepts,
// -128 otherwise (also when a certificate does not decode). An active
// window is shown inactive meanwhile.
int16_t RunCertificateTrustPanel(ui::WindowRef window, std::span<const std::vector<unsigned char>> chain,
                                 std::string_view message, std::string_view informative,
                                 std::string_view defaultTitle, std::string_view alternateTitle);
