// The fixed records in which the kernel hands balances, credit-card
// turnovers and electronic statements to the application. Both sides include
// this one header. Short strings are a length byte and the characters, in a
// field one byte longer than the text may be; integers, doubles and pointers
// are in host byte order. Most fields sit at 4-byte packing so the offsets
// stay those of the stored layout; the credit-card turnover keeps its doubles
// on 2-byte boundaries as that layout has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HBCICallbackRecord.h"

#pragma pack(push, 4)

// The answer of a balance query.
struct HBCISaldoRecord {
    HBCISepaKontoverbindungRecord konto;
    unsigned char produktName[32];
    unsigned char kontoWaehrung[4];
    unsigned char gebuchtWaehrung[4];
    double gebuchtSaldo; // negative for a debit balance
    int32_t gebuchtDatum; // packed DMYLong
    int32_t gebuchtZeit;  // packed TimeLong, -1 = none
    unsigned char vorgemerktWaehrung[4];
    double vorgemerktSaldo; // the not-available mark when absent
    int32_t vorgemerktDatum;
    int32_t vorgemerktZeit;
    unsigned char kreditlinieWaehrung[4];
    double kreditlinie;
    unsigned char verfuegbarWaehrung[4];
    double verfuegbar;
    unsigned char genutztWaehrung[4];
    double genutzt;
    int32_t buchungsDatum;
    int32_t buchungsZeit;
    int32_t faelligkeitsDatum;
};

// The balance of a credit-card answer.
struct HBCIKreditkartenSaldoRecord {
    double saldo;
    unsigned char waehrung[4];
    int32_t datum;
    int32_t zeit;
    int32_t vonDatum;
    int32_t bisDatum;
};

// One electronic statement. The pointers point into the answer, which the
// job owns; the texts are not terminated.
struct HBCIKontoauszugRecord {
    int32_t format;
    int32_t vonDatum;
    int32_t bisDatum;
    const unsigned char* daten;
    int32_t datenLaenge;
    int32_t rechnungsabschlussLaenge;
    const unsigned char* rechnungsabschluss;
    int32_t kundenbedingungenLaenge;
    const unsigned char* kundenbedingungen;
    int32_t werbetextLaenge;
    const unsigned char* werbetext;
    unsigned char iban[256];
    unsigned char bic[256];
    unsigned char name1[256];
    unsigned char name2[256];
    unsigned char kontobezeichnung[256];
};

#pragma pack(pop)

#pragma pack(push, 2)

// One turnover of a credit-card answer.
struct HBCIKreditkartenUmsatzRecord {
    unsigned char kartennummer[18];
    int32_t datum1;
    int32_t datum2;
    int32_t datum3; // 0 when absent
    double fremdBetrag; // 0 when absent
    unsigned char fremdWaehrung[4];
    double kurs; // 0 when absent
    double betrag;
    unsigned char waehrung[4];
    unsigned char beschreibung[4][2][64];
    int32_t laenderkennzeichen;
    uint8_t jaNein; // 1 for "J"
    uint8_t reserviert;
    unsigned char identifikation[32];
    unsigned char code[6];
    unsigned char text30[32];
    unsigned char text40a[64];
    unsigned char text40b[64];
};

#pragma pack(pop)

static_assert(offsetof(HBCISaldoRecord, produktName) == 1284);
static_assert(offsetof(HBCISaldoRecord, kontoWaehrung) == 1316);
static_assert(offsetof(HBCISaldoRecord, gebuchtWaehrung) == 1320);
static_assert(offsetof(HBCISaldoRecord, gebuchtSaldo) == 1324);
static_assert(offsetof(HBCISaldoRecord, gebuchtDatum) == 1332);
static_assert(offsetof(HBCISaldoRecord, gebuchtZeit) == 1336);
static_assert(offsetof(HBCISaldoRecord, vorgemerktWaehrung) == 1340);
static_assert(offsetof(HBCISaldoRecord, vorgemerktSaldo) == 1344);
static_assert(offsetof(HBCISaldoRecord, vorgemerktDatum) == 1352);
static_assert(offsetof(HBCISaldoRecord, vorgemerktZeit) == 1356);
static_assert(offsetof(HBCISaldoRecord, kreditlinieWaehrung) == 1360);
static_assert(offsetof(HBCISaldoRecord, kreditlinie) == 1364);
static_assert(offsetof(HBCISaldoRecord, verfuegbarWaehrung) == 1372);
static_assert(offsetof(HBCISaldoRecord, verfuegbar) == 1376);
static_assert(offsetof(HBCISaldoRecord, genutztWaehrung) == 1384);
static_assert(offsetof(HBCISaldoRecord, genutzt) == 1388);
static_assert(offsetof(HBCISaldoRecord, buchungsDatum) == 1396);
static_assert(offsetof(HBCISaldoRecord, buchungsZeit) == 1400);
static_assert(offsetof(HBCISaldoRecord, faelligkeitsDatum) == 1404);
static_assert(sizeof(HBCISaldoRecord) == 1408);

static_assert(offsetof(HBCIKreditkartenSaldoRecord, waehrung) == 8);
static_assert(offsetof(HBCIKreditkartenSaldoRecord, datum) == 12);
static_assert(offsetof(HBCIKreditkartenSaldoRecord, zeit) == 16);
static_assert(offsetof(HBCIKreditkartenSaldoRecord, vonDatum) == 20);
static_assert(offsetof(HBCIKreditkartenSaldoRecord, bisDatum) == 24);
static_assert(sizeof(HBCIKreditkartenSaldoRecord) == 28);

// Every field behind a pointer moves by 4 against the 32-bit layout.
static_assert(offsetof(HBCIKontoauszugRecord, vonDatum) == 4);
static_assert(offsetof(HBCIKontoauszugRecord, bisDatum) == 8);
static_assert(offsetof(HBCIKontoauszugRecord, daten) == 12);
static_assert(offsetof(HBCIKontoauszugRecord, datenLaenge) == 20);
static_assert(offsetof(HBCIKontoauszugRecord, rechnungsabschlussLaenge) == 24);
static_assert(offsetof(HBCIKontoauszugRecord, rechnungsabschluss) == 28);
static_assert(offsetof(HBCIKontoauszugRecord, kundenbedingungenLaenge) == 36);
static_assert(offsetof(HBCIKontoauszugRecord, kundenbedingungen) == 40);
static_assert(offsetof(HBCIKontoauszugRecord, werbetextLaenge) == 48);
static_assert(offsetof(HBCIKontoauszugRecord, werbetext) == 52);
static_assert(offsetof(HBCIKontoauszugRecord, iban) == 60);
static_assert(offsetof(HBCIKontoauszugRecord, bic) == 316);
static_assert(offsetof(HBCIKontoauszugRecord, name1) == 572);
static_assert(offsetof(HBCIKontoauszugRecord, name2) == 828);
static_assert(offsetof(HBCIKontoauszugRecord, kontobezeichnung) == 1084);
static_assert(sizeof(HBCIKontoauszugRecord) == 1340);

static_assert(offsetof(HBCIKreditkartenUmsatzRecord, datum1) == 18);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, datum2) == 22);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, datum3) == 26);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, fremdBetrag) == 30);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, fremdWaehrung) == 38);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, kurs) == 42);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, betrag) == 50);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, waehrung) == 58);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, beschreibung) == 62);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, laenderkennzeichen) == 574);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, jaNein) == 578);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, identifikation) == 580);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, code) == 612);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, text30) == 618);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, text40a) == 650);
static_assert(offsetof(HBCIKreditkartenUmsatzRecord, text40b) == 714);
static_assert(sizeof(HBCIKreditkartenUmsatzRecord) == 778);
