// The optical challenge of chip-card TAN generators: which HHD form a
// two-step procedure of the bank speaks, the HHD code the bank sends (its
// own field in HITAN, or embedded in the challenge text after "CHLGUC"),
// and the flicker code the application draws from it.
//
// The code as the bank sends it: length LC, start code (with control bytes
// from HHD 1.4), up to three data elements, each with its length. The
// flicker code re-encodes it as bytes: LC, the start code's length byte and
// control bytes, the start code in BCD, per data element a length byte and
// its data in BCD (digits only) or ASCII, and a last byte with the Luhn
// check digit (high half) and the XOR of all half-bytes before it (low
// half). The application draws the bytes low half-byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CHBCITAN2SchrittParameter.h"

enum class HBCIHHDVersion : int32_t {
    kHHD13,
    kHHD14,
    kQR13,
    kQR14,
    kMatrixCode, // a picture challenge
    kDecoupled,  // confirmed in an app, no challenge to show
};

// What identifies a two-step procedure in the bank's parameters (HITANS).
struct HBCITANVerfahrenKennung {
    std::string_view technischeKennung;
    int32_t parameterVersion = 0;
    std::string_view name;
    std::string_view dkVerfahren;        // e.g. "HHDOPT1", "mobileTAN", "Decoupled"
    std::string_view dkVerfahrensversion; // e.g. "1.4"
};

// The HHD form of a procedure: decoupled and picture procedures by their
// names, QR codes and 1.4 and 1.3 by identification or DK version; HHD 1.3
// when nothing tells.
HBCIHHDVersion FindHHDVersion(const HBCITANVerfahrenKennung& kennung);
// Whether the procedure shows its challenge as a flicker code: an HHD
// procedure whose DK name, identification or name says it is optical.
bool IsOptischesHHDVerfahren(const HBCITANVerfahrenKennung& kennung);

struct HBCIFlickerCode {
    HBCIHHDVersion version = HBCIHHDVersion::kHHD14; // kHHD13 or kHHD14
    std::vector<uint8_t> steuerbytes;                 // HHD 1.4 only
    std::string startcode;                            // digits
    // Data elements 1 to 3; an element the code leaves off is empty.
    std::array<std::string, 3> datenelemente;
};

// The parts of a challenge text that embeds an HHD code: "CHLGUC", the
// code's length in four digits, the code, and optionally "CHLGTEXT" with
// four digits before the text for the user.
struct HBCIChallengeTeile {
    std::string hhdCode;
    std::string text;
};
// The embedded code and the text around it; nothing when the challenge
// holds no complete "CHLGUC" code.
std::optional<HBCIChallengeTeile> SplitCHLGUCChallenge(std::string_view challenge);

// Parses an HHD code (surrounding blanks ignored): first in the form of
// `preferred`, then in the other; HHD 1.3 takes a two- or three-digit LC,
// HHD 1.4 a three-digit LC and at least one control byte. The lengths must
// account for the whole code. Nothing when no form fits.
std::optional<HBCIFlickerCode> ParseHHDCode(std::string_view code, HBCIHHDVersion preferred);

// The flicker code's bytes; nothing when a part is too long for its length
// field (start code and elements at most 15 bytes in HHD 1.3, 63 in 1.4;
// at most 9 control bytes; the whole at most 255 bytes).
std::optional<std::vector<uint8_t>> RenderFlickerCode(const HBCIFlickerCode& code);

// The procedure's identification as the bank's parameters give it (views
// into `verfahren`).
HBCITANVerfahrenKennung KennungOf(const HBCITAN2SchrittVerfahren& verfahren);

// The flicker code to show for a two-step answer: only for an optical HHD
// procedure, from the answer's HHD field or else from the "CHLGUC" form in
// the challenge, whose text for the user then replaces `challengeText`.
// Nothing when the procedure is not optical or no code parses.
std::optional<std::vector<uint8_t>> FlickerCodeOfAntwort(const HBCITAN2SchrittVerfahren& verfahren,
                                                         const HBCITAN2SchrittAntwort& antwort,
                                                         std::string& challengeText);

// The bytes as upper-case hex digits.
std::string FlickerCodeHex(std::span<const uint8_t> bytes);
