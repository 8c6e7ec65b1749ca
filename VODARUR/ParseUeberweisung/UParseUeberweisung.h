// Reads a pasted text into the fields of a SEPA credit transfer: either an
// EPC QR payload (first line "BCD"), read by line position, or a free text
// with German labels ("Empfänger:", "Betrag:", ...), read by keyword. Texts
// are Mac OS Roman bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "CStr255_AC.h"

// What a text gave. Fields the text does not name stay empty (amount 0,
// currency "EUR").
struct HBCIParsedUeberweisung {
    CStr255_AC iban;
    CStr255_AC bic;
    CStr255_AC name;
    double amount = 0;
    CStr255_AC currency{"EUR"};
    CStr255_AC purposeCode;       // EPC QR only
    CStr255_AC remittance;
    CStr255_AC endToEndReference; // labelled text only
    // The non-empty normalised lines joined by the separator (at most 255
    // bytes); set only once every line was read.
    CStr255_AC normalisedText;
    bool normalisedTextRead = false;
};

// Fills `parsed` as far as the text reads; a text not of the expected form
// fails with -32545 and leaves what was read before in `parsed`.
void ParseUeberweisungText(std::string_view text, std::string_view separator, HBCIParsedUeberweisung& parsed);

// The kernel entry. Short-string outputs may be null (not written); the
// amount must be given. 0, -32516 without a started kernel, -32545 for a
// text not of the expected form (outputs read so far are still written),
// -32000 for any other failure.
int32_t HBCIParseUeberweisung(const unsigned char* text, int32_t length, const unsigned char* separator,
                              unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount,
                              unsigned char* currency, unsigned char* purposeCode, unsigned char* remittance,
                              unsigned char* endToEndReference, unsigned char* normalisedText);
