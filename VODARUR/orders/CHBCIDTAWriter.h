// The DTAUS file as collective domestic orders carry it: one A record
// (header), one C record per payment, one E record (totals). Every byte
// goes through the DTA character set. Alphanumeric fields are left-aligned
// and blank-padded, numeric fields right-aligned and zero-padded; longer
// values are cut. Amounts are written in whole cents.
//
// A C record is a 187-byte basic part plus 29-byte extension parts (payee
// name 2, purpose lines 2 to n, ordering name 2), blocked as one 256-byte
// block (basic part, two parts) and 128-byte blocks of up to four parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "DMYLong.h"

// At most this many purpose lines go into a C record.
inline constexpr int32_t kDTAUSMaxVerwendungszweckzeilen = 14;
inline constexpr int32_t kDTAUSRecordSize = 128;
inline constexpr int32_t kDTAUSCBasicSize = 187;
inline constexpr int32_t kDTAUSExtensionSize = 29;

// The field writers; a mix-in of the classes that write DTAUS records.
class CHBCIDTAWriter {
public:
    virtual ~CHBCIDTAWriter();

    // The first min(length, width) characters, then blanks up to the width.
    static void WriteAlpha(CRandomAccessStream_AC& stream, const CStr255_AC& text, int32_t width);
    static void WriteChar(CRandomAccessStream_AC& stream, unsigned char c);
    // "0" for each missing character, then the first min(length, width).
    static void WriteNumericCString(CRandomAccessStream_AC& stream, const char* text, int32_t width);
    static void WriteNumericString(CRandomAccessStream_AC& stream, const CStr255_AC& text, int32_t width);
    static void WriteNumber(CRandomAccessStream_AC& stream, uint32_t value, int32_t width);
    // `cents`, already a whole number of cents, as a numeric field.
    static void WriteAmount(CRandomAccessStream_AC& stream, int64_t cents, int32_t width);
    // width 6: YYMMDD or DDMMYY; width 8: YYYYMMDD or DDMMYYYY.
    static void WriteDate(CRandomAccessStream_AC& stream, const vodarur::DMYLong& date, int32_t width, bool yearFirst);
    // `count` blanks.
    static void WriteBlanks(CRandomAccessStream_AC& stream, int32_t count);
};

// An amount in whole cents, rounded half away from zero: the value the
// bank books, free of the residues of binary fractions (0.1 + 0.2).
int64_t DTAUSCents(double amount);
// An account number or bank code read as a number for the E record's
// check sums: its leading digits, 0 when it starts with none.
int64_t DTAUSCheckNumber(const CStr255_AC& text);

// What the A record takes from the collector and its first item.
struct DTAUSHeader {
    char art = 'G';                 // 'G' transfers, 'L' debits
    CStr255_AC bankleitzahl;        // of the first item's ordering account, normalised
    CStr255_AC auftraggeberName;    // ordering name 1 of the first item
    vodarur::DMYLong erstellungsDatum;
    CStr255_AC kontonummer;         // of the first item's ordering account, normalised
    CStr255_AC referenzNummer;      // empty: zeros
    vodarur::DMYLong ausfuehrungsDatum;      // 0: none
    bool euro = true;               // the first item's currency is not DEM
};

// What a C record takes from one item.
struct DTAUSPosten {
    CStr255_AC empfaengerBankleitzahl;
    CStr255_AC empfaengerKontonummer;
    CStr255_AC textschluessel;
    CStr255_AC ergaenzung;          // empty: "000"
    int64_t cents = 0;
    bool dem = false;               // the currency is DEM
    CStr255_AC auftraggeberBankleitzahl;
    CStr255_AC auftraggeberKontonummer;
    CStr255_AC empfaengerName1;
    CStr255_AC empfaengerName2;
    CStr255_AC auftraggeberName1;
    CStr255_AC auftraggeberName2;
    std::vector<CStr255_AC> verwendungszweck; // already limited to the lines to write
};

void WriteDTAUSHeader(CRandomAccessStream_AC& stream, const DTAUSHeader& header);
void WriteDTAUSPosten(CRandomAccessStream_AC& stream, const DTAUSPosten& posten);
// The E record over all items in their order.
void WriteDTAUSTrailer(CRandomAccessStream_AC& stream, const std::vector<DTAUSPosten>& posten);

// Number of extension parts of a C record.
int32_t DTAUSExtensionCount(const DTAUSPosten& posten);
// 256 + 128 * floor(k / 4), k = max(n, 1) + one for each second name: the
// room a C record with n purpose lines takes.
int32_t DTAUSPostenSize(int32_t purposeLines, bool empfaengerName2, bool auftraggeberName2);
