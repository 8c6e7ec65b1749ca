// What the two-step media read of the bank's two-step TAN: the parameters
// of one two-step procedure (HITANS) and the bank's answer to the current
// TAN step (HITAN). A reader installed here answers from the bank's
// segments; without one no bank offers two-step TAN, and the two-step media
// sign in one step.
#pragma once

#include <cstdint>
#include <string>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"

class CHBCITAN2SchrittSegment;

struct HBCITAN2SchrittVerfahren {
    int32_t sicherheitsfunktion = 0;   // 900 to 997
    int32_t tanProzess = 0;            // 1 or 2
    bool tanListennummerErforderlich = false;
    bool tanMediumNameErforderlich = false;
    CStr255_AC name;                   // the procedure's name for the TAN dialog
    int32_t maxTANLaenge = 0;
    bool numerisch = false;            // the TAN has digits only
    CStr255_AC rueckgabeText;          // the label of the value to enter
    // What tells the procedure's HHD form (HBCIFlickerCode.h).
    int32_t parameterVersion = 0;      // of the HITANS
    CStr255_AC technischeKennung;
    CStr255_AC dkVerfahren;            // versions 4 and later
    CStr255_AC dkVerfahrensversion;
    // The challenge must carry the amount (HITANS versions 2 to 4; later
    // versions do not say so).
    bool challengeBetragErforderlich = false;
};

struct HBCITAN2SchrittAntwort {
    CStr255_AC auftragsreferenz;
    std::string challenge;
    HBCISecByteBlock hhdDaten;
    CStr255_AC tanMedium;              // the medium the bank names, if any
    CStr255_AC tanListennummer;        // the list the bank names, if any
    int32_t tanIndex = 0;              // the index of an indexed list, 0 when none
};

class CHBCITAN2SchrittLeser {
public:
    virtual ~CHBCITAN2SchrittLeser() = default;
    // The bank's parameters of `sicherheitsfunktion` for the version; false
    // when the bank offers no such two-step procedure.
    virtual bool FindVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                               int32_t sicherheitsfunktion, HBCITAN2SchrittVerfahren& verfahren) const = 0;
    // What the bank answered to `hktan`; false without an answer.
    virtual bool GetAntwort(const CHBCITAN2SchrittSegment& hktan, HBCITAN2SchrittAntwort& antwort) const = 0;
};

// The reader over the bank's segments: the procedure from the highest
// HITANS version (1 to 6) that lists the function, the answer from the
// HITAN the bank sent to the HKTAN's message.
class CHBCITAN2SchrittBankLeser : public CHBCITAN2SchrittLeser {
public:
    bool FindVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                       int32_t sicherheitsfunktion, HBCITAN2SchrittVerfahren& verfahren) const override;
    bool GetAntwort(const CHBCITAN2SchrittSegment& hktan, HBCITAN2SchrittAntwort& antwort) const override;
};
CHBCITAN2SchrittLeser& GetTAN2SchrittBankLeser();

// Installs the reader (null: none) and answers the previous one.
CHBCITAN2SchrittLeser* SetTAN2SchrittLeser(CHBCITAN2SchrittLeser* leser);
CHBCITAN2SchrittLeser* GetTAN2SchrittLeser();
