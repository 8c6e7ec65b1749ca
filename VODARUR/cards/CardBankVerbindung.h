// A bank connection as chip cards store it. The record travels by value
// between the card applications, the chip-card media and the application's
// assistants, so both sides of the kernel interface include this header;
// the layout is fixed by the assertions below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CStr255_AC.h"

struct CardBankVerbindung {
    CStr255_AC name;              // bank short name
    int32_t countryCode = 0;      // 280 for Germany
    int32_t bankCode = 0;
    int16_t commService = 0;      // 2 TCP/IP, 3 HTTPS; 99 the companion of a service-3 entry
    CStr255_AC commAddress;
    CStr255_AC commAddressSuffix;
    int16_t commService2 = 0;     // second communication entry (notepad)
    CStr255_AC commAddress2;
    CStr255_AC userID;
    CStr255_AC customerID;
    CStr255_AC bankText;
    int16_t securityProfile = 0;  // 0 to 5
    int16_t cardVersion = 0;      // SECCOS card version (notepad)
    CStr255_AC productName;
    CStr255_AC productVersion;
};

static_assert(offsetof(CardBankVerbindung, name) == 0);
static_assert(offsetof(CardBankVerbindung, countryCode) == 256);
static_assert(offsetof(CardBankVerbindung, bankCode) == 260);
static_assert(offsetof(CardBankVerbindung, commService) == 264);
static_assert(offsetof(CardBankVerbindung, commAddress) == 266);
static_assert(offsetof(CardBankVerbindung, commAddressSuffix) == 522);
static_assert(offsetof(CardBankVerbindung, commService2) == 778);
static_assert(offsetof(CardBankVerbindung, commAddress2) == 780);
static_assert(offsetof(CardBankVerbindung, userID) == 1036);
static_assert(offsetof(CardBankVerbindung, customerID) == 1292);
static_assert(offsetof(CardBankVerbindung, bankText) == 1548);
static_assert(offsetof(CardBankVerbindung, securityProfile) == 1804);
static_assert(offsetof(CardBankVerbindung, cardVersion) == 1806);
static_assert(offsetof(CardBankVerbindung, productName) == 1808);
static_assert(offsetof(CardBankVerbindung, productVersion) == 2064);
static_assert(sizeof(CardBankVerbindung) == 2320);
