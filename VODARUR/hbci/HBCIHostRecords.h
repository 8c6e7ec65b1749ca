// The fixed records that cross the kernel interface to the application:
// the account connection of an order, one UPD account, one allowed job of
// an account and a limit. The application includes this header too, so the
// layout is fixed here once: short strings of the given byte widths (a
// length byte and the characters), 32-bit and 16-bit integers, and 2-byte
// packing as the host's record layout has it. The static_asserts hold every
// offset the host relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CStr255_AC.h"

#pragma pack(push, 2)

// The ordering account of an order: five short strings of 256 bytes and one
// 32-bit country code.
struct TKontoverbindungRec {
    CStr255_AC kontonummer;      // cleaned account number
    int32_t laenderkennzeichen;  // 0 when not available
    CStr255_AC bankleitzahl;     // normalised bank code
    CStr255_AC unterkontomerkmal;
    CStr255_AC iban;             // empty for national orders
    CStr255_AC bic;              // empty for national orders
};

// A limit of the UPD: kind ' ' means none.
struct HBCIKontoLimitRecord {
    char limitart = ' ';
    double betrag = 0;
    TemplatePascalStr<4> waehrung;
    int16_t tage = 0;
};

// One account of the user parameter data.
struct HBCIUPDKontoRecord {
    int32_t updVerwendung;   // 0 unlisted jobs not allowed, 1 open; 1 without general data
    TemplatePascalStr<32> kontonummer;
    int32_t laenderkennzeichen;
    TemplatePascalStr<32> bankleitzahl;
    TemplatePascalStr<36> iban;
    TemplatePascalStr<32> kundenID;
    TemplatePascalStr<4> waehrung;
    TemplatePascalStr<28> name1;
    TemplatePascalStr<28> name2;
    TemplatePascalStr<32> produktbezeichnung;
    HBCIKontoLimitRecord limit;
    int16_t erlaubteVorfaelle;
    TemplatePascalStr<32> unterkontomerkmal;
    int32_t kontoart;        // 0 when the UPD give none
    int32_t bewertung;
};

// One allowed job of a UPD account.
struct HBCIErlaubterVorfallRecord {
    TemplatePascalStr<7> geschaeftsvorfall;
    int16_t anzahlSignaturen;
    HBCIKontoLimitRecord limit;
};

#pragma pack(pop)

// The target-country parameters of a bank's foreign transfers without
// report part, packed without gaps.
#pragma pack(push, 1)
struct HBCIZiellandRecord {
    int16_t land;                // numeric country code
    int16_t maxEmpfaenger;       // maximum lengths of the name and address blocks
    int16_t maxEmpfaengerBank;
    int16_t maxAuftraggeber;
    int16_t maxVerwendungszweck;
    double limit1;               // 0 when absent
    char waehrung1[4];           // three letters and a zero byte; zeros when absent
    double limit2;
    char waehrung2[4];
};
#pragma pack(pop)

static_assert(sizeof(HBCIZiellandRecord) == 34);
static_assert(offsetof(HBCIZiellandRecord, maxVerwendungszweck) == 8);
static_assert(offsetof(HBCIZiellandRecord, limit1) == 10);
static_assert(offsetof(HBCIZiellandRecord, waehrung1) == 18);
static_assert(offsetof(HBCIZiellandRecord, limit2) == 22);
static_assert(offsetof(HBCIZiellandRecord, waehrung2) == 30);

static_assert(sizeof(TKontoverbindungRec) == 1284);
static_assert(offsetof(TKontoverbindungRec, laenderkennzeichen) == 256);
static_assert(offsetof(TKontoverbindungRec, bankleitzahl) == 260);
static_assert(offsetof(TKontoverbindungRec, unterkontomerkmal) == 516);
static_assert(offsetof(TKontoverbindungRec, iban) == 772);
static_assert(offsetof(TKontoverbindungRec, bic) == 1028);

static_assert(sizeof(HBCIKontoLimitRecord) == 16);
static_assert(offsetof(HBCIKontoLimitRecord, betrag) == 2);
static_assert(offsetof(HBCIKontoLimitRecord, waehrung) == 10);
static_assert(offsetof(HBCIKontoLimitRecord, tage) == 14);

static_assert(offsetof(HBCIUPDKontoRecord, kontonummer) == 4);
static_assert(offsetof(HBCIUPDKontoRecord, laenderkennzeichen) == 36);
static_assert(offsetof(HBCIUPDKontoRecord, bankleitzahl) == 40);
static_assert(offsetof(HBCIUPDKontoRecord, iban) == 72);
static_assert(offsetof(HBCIUPDKontoRecord, kundenID) == 108);
static_assert(offsetof(HBCIUPDKontoRecord, waehrung) == 140);
static_assert(offsetof(HBCIUPDKontoRecord, name1) == 144);
static_assert(offsetof(HBCIUPDKontoRecord, name2) == 172);
static_assert(offsetof(HBCIUPDKontoRecord, produktbezeichnung) == 200);
static_assert(offsetof(HBCIUPDKontoRecord, limit) == 232);
static_assert(offsetof(HBCIUPDKontoRecord, erlaubteVorfaelle) == 248);
static_assert(offsetof(HBCIUPDKontoRecord, unterkontomerkmal) == 250);
static_assert(offsetof(HBCIUPDKontoRecord, kontoart) == 282);
static_assert(offsetof(HBCIUPDKontoRecord, bewertung) == 286);
static_assert(sizeof(HBCIUPDKontoRecord) == 290);

static_assert(offsetof(HBCIErlaubterVorfallRecord, anzahlSignaturen) == 8);
static_assert(offsetof(HBCIErlaubterVorfallRecord, limit) == 10);
static_assert(sizeof(HBCIErlaubterVorfallRecord) == 26);
