// The electronic purse of a bank card as the kernel hands it to the
// application (HBCIGeldKarteRead): the card's identification, amounts and
// clearing account, and its load and payment logs. The application includes
// this header too, so the layout is fixed here once, with 2-byte packing as
// the host's record layout has it: doubles in IEEE 754 double precision,
// integers in the host's byte order, short strings of the given widths
// (a length byte and the characters), dates as day, month, 16-bit year and
// times as second, minute, 16-bit hour. The static_asserts hold every offset
// the application relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CStr255_AC.h"
#include "DMYLong.h"

#pragma pack(push, 2)

// One entry of the load log (64 bytes).
struct GeldKarteLadeEintrag {
    uint8_t zweiteBoerse = 0;     // the transaction byte marks the second purse application
    uint8_t art = 0;              // record byte 3
    int16_t sequenz = 0;          // record bytes 1-2
    double betrag = 0;            // amount in currency units
    double saldoDanach = 0;       // purse balance after the entry
    double wert10bis12 = 0;       // record bytes 10-12, as stored
    TemplatePascalStr<17> konto;  // account number and bank code that loaded the card
    double wert21bis23 = 0;       // record bytes 21-23, as stored
    SimpleDMYLong datum;
    SimpleTimeLong zeit;
    int16_t pruefung = 0;         // record bytes 31-32
};

// One entry of the payment log (62 bytes).
struct GeldKarteAbbuchungsEintrag {
    uint8_t zweiteBoerse = 0;     // the transaction byte marks the second purse application
    int16_t sequenz = 0;
    int16_t haendlerSequenz = 0;
    double betrag = 0;            // amount in currency units
    TemplatePascalStr<21> terminal; // the trader's terminal, 20 digits
    int32_t haendlerKennung = 0;
    int32_t haendlerZaehler = 0;  // always 0 on the second purse application
    double saldoDanach = 0;       // purse balance after the entry
    SimpleDMYLong datum;
    SimpleTimeLong zeit;
    int16_t kennung = 0;          // one record byte
};

struct GeldKarteRecord {
    static constexpr int kMaxLadeEintraege = 3;
    static constexpr int kMaxAbbuchungsEintraege = 15;

    double kartennummer = 0;
    TemplatePascalStr<4> waehrung;      // three letters
    TemplatePascalStr<6> ablaufdatum;   // "MM.YY"
    TemplatePascalStr<9> aktivierung;   // "DD.MM.YY"
    double betrag = 0;                  // balance
    double maxBetrag = 0;               // highest balance the purse takes
    double maxTransaktion = 0;          // highest amount of one payment
    uint8_t boersenStatus = 0;
    int32_t bankleitzahl = 0;           // clearing bank code
    double kontonummer = 0;             // clearing account number
    int16_t anzahlLadeEintraege = 0;
    GeldKarteLadeEintrag ladeEintraege[kMaxLadeEintraege];
    int16_t anzahlAbbuchungsEintraege = 0;
    GeldKarteAbbuchungsEintrag abbuchungsEintraege[kMaxAbbuchungsEintraege];
};

#pragma pack(pop)

static_assert(sizeof(GeldKarteLadeEintrag) == 64);
static_assert(offsetof(GeldKarteLadeEintrag, betrag) == 4);
static_assert(offsetof(GeldKarteLadeEintrag, saldoDanach) == 12);
static_assert(offsetof(GeldKarteLadeEintrag, konto) == 28);
static_assert(offsetof(GeldKarteLadeEintrag, datum) == 54);
static_assert(offsetof(GeldKarteLadeEintrag, zeit) == 58);
static_assert(sizeof(GeldKarteAbbuchungsEintrag) == 62);
static_assert(offsetof(GeldKarteAbbuchungsEintrag, betrag) == 6);
static_assert(offsetof(GeldKarteAbbuchungsEintrag, terminal) == 14);
static_assert(offsetof(GeldKarteAbbuchungsEintrag, saldoDanach) == 44);
static_assert(offsetof(GeldKarteAbbuchungsEintrag, datum) == 52);
static_assert(offsetof(GeldKarteAbbuchungsEintrag, zeit) == 56);
static_assert(offsetof(GeldKarteRecord, waehrung) == 8);
static_assert(offsetof(GeldKarteRecord, bankleitzahl) == 54);
static_assert(offsetof(GeldKarteRecord, anzahlLadeEintraege) == 66);
static_assert(offsetof(GeldKarteRecord, ladeEintraege) == 68);
static_assert(offsetof(GeldKarteRecord, anzahlAbbuchungsEintraege) == 260);
static_assert(offsetof(GeldKarteRecord, abbuchungsEintraege) == 262);
static_assert(sizeof(GeldKarteRecord) == 262 + 15 * 62);
