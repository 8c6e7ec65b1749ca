// The fixed records in which the kernel hands booking items and their
// balances to the application (and takes items back from it). Both sides
// include this one header. Fields sit at 4-byte packing so the offsets stay
// those of the stored layout; the two text pointers take 8 bytes, which moves
// every field behind the first of them by 4 and behind the second by 8.
// Short strings are a length byte and the characters, in a field one byte
// longer than the text may be; integers, doubles and pointers are in host
// byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct HBCIBookingItemAmountRecord {
    unsigned char currency[4]; // short string, at most 3
    double amount;             // in currency units: cents / 100
};

struct HBCIBookingItemRecord {
    unsigned char ownAccount[36];
    unsigned char ownBank[12];
    unsigned char ownName[256];
    unsigned char ownUltimateName[256];
    unsigned char counterAccount[36];
    unsigned char counterBank[12];
    unsigned char counterName[256];
    unsigned char counterUltimateName[256];
    int32_t bookingDate; // packed DMYLong, 0 = none
    int32_t bookingTime; // packed TimeLong
    int32_t valueDate;
    int32_t valueTime;
    HBCIBookingItemAmountRecord amounts[3];
    unsigned char additionalEntryInfo[256];
    // Purpose text: capacity of the caller's buffer when the kernel writes,
    // length of the text when it reads; the characters without terminator;
    // the number of characters the kernel wrote.
    int32_t purposeLength;
    char* purposeText;
    int32_t purposeWritten;
    unsigned char references[7][36]; // entry, end-to-end, servicer's, 4 to 6, creditor id
    unsigned char chequeNumber[36];  // reference 8
    unsigned char codes[6][12];
    // Information text, as the purpose text.
    int32_t infoLength;
    char* infoText;
    int32_t infoWritten;
    uint8_t flags[4];     // reversal, booked, the two set by the reader and the creators
    int32_t subItemCount; // written by the kernel only
};

// One balance of a booking day; all 20 bytes are 0 when there is none.
struct HBCIBookingBalanceRecord {
    unsigned char currency[4];
    double amount;
    int32_t date;
    int32_t time;
};

#pragma pack(pop)

static_assert(sizeof(HBCIBookingItemAmountRecord) == 12);
static_assert(sizeof(HBCIBookingItemRecord) == 1828);
static_assert(offsetof(HBCIBookingItemRecord, ownBank) == 36);
static_assert(offsetof(HBCIBookingItemRecord, ownName) == 48);
static_assert(offsetof(HBCIBookingItemRecord, ownUltimateName) == 304);
static_assert(offsetof(HBCIBookingItemRecord, counterAccount) == 560);
static_assert(offsetof(HBCIBookingItemRecord, counterBank) == 596);
static_assert(offsetof(HBCIBookingItemRecord, counterName) == 608);
static_assert(offsetof(HBCIBookingItemRecord, counterUltimateName) == 864);
static_assert(offsetof(HBCIBookingItemRecord, bookingDate) == 1120);
static_assert(offsetof(HBCIBookingItemRecord, bookingTime) == 1124);
static_assert(offsetof(HBCIBookingItemRecord, valueDate) == 1128);
static_assert(offsetof(HBCIBookingItemRecord, valueTime) == 1132);
static_assert(offsetof(HBCIBookingItemRecord, amounts) == 1136);
static_assert(offsetof(HBCIBookingItemRecord, additionalEntryInfo) == 1172);
static_assert(offsetof(HBCIBookingItemRecord, purposeLength) == 1428);
static_assert(offsetof(HBCIBookingItemRecord, purposeText) == 1432);
static_assert(offsetof(HBCIBookingItemRecord, purposeWritten) == 1440);
static_assert(offsetof(HBCIBookingItemRecord, references) == 1444);
static_assert(offsetof(HBCIBookingItemRecord, chequeNumber) == 1696);
static_assert(offsetof(HBCIBookingItemRecord, codes) == 1732);
static_assert(offsetof(HBCIBookingItemRecord, infoLength) == 1804);
static_assert(offsetof(HBCIBookingItemRecord, infoText) == 1808);
static_assert(offsetof(HBCIBookingItemRecord, infoWritten) == 1816);
static_assert(offsetof(HBCIBookingItemRecord, flags) == 1820);
static_assert(offsetof(HBCIBookingItemRecord, subItemCount) == 1824);

static_assert(sizeof(HBCIBookingBalanceRecord) == 20);
static_assert(offsetof(HBCIBookingBalanceRecord, amount) == 4);
static_assert(offsetof(HBCIBookingBalanceRecord, date) == 12);
static_assert(offsetof(HBCIBookingBalanceRecord, time) == 16);
