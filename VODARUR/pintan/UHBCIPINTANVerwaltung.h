// The kernel's PIN/TAN administration entries: the user's TAN media asked
// from the bank and the choice of two-step procedure and TAN medium, and
// the administration orders (PIN change, PIN lock and unlock, TAN-list
// order, activation and lock, TAN information, generator synchronisation),
// each sent alone in a dialog of its own.
//
// Entries answer 0, -32516 before the kernel is started, 100 for a missing
// argument, or the failure's code; an order the bank did not execute
// answers the job's code, -32003 when the job has none.
#pragma once

#include <cstdint>

#include "CHBCIUPDStore.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"

extern "C" {

// A bank access as the administration entries take it: short strings
// (length byte first) for bank code, user id, customer id and bank address.
struct HBCIPINTANZugang {
    int32_t hbciVersion;
    int32_t countryCode;
    const unsigned char* bankCode;
    const unsigned char* userID;
    const unsigned char* customerID;
    int16_t procedure;
    const unsigned char* bankAddress;
};

// Asks the bank for the user's TAN media of `mediumKind` (0 all, 1 active,
// 2 available) with HKTAB and keeps them with the access's two-step TAN
// data; `count` gets the number received. `callback` is reserved and must
// be null.
int32_t HBCIPINTANFetchTANMedia(const HBCIPINTANZugang* access, int32_t mediumKind, int32_t* count,
                                const void* callback);
// Lets the user choose the two-step procedure among those the bank offers
// and allows (kind 26, the current one preselected) and keeps the choice
// with the medium; -32519 when the bank offers none.
int32_t HBCIPINTANChooseTANVerfahren(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* userID, int16_t procedure);
// Lets the user choose the TAN medium among the access's media (kind 37,
// the current one preselected) and keeps it with the medium.
int32_t HBCIPINTANChooseTANMedium(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                  const unsigned char* userID, int16_t procedure);
// Whether the chosen two-step procedure's parameters require the TAN
// medium's name; -32519 when the bank offers no two-step procedures.
int32_t HBCIPINTANNeedsTANMediumName(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* userID, const unsigned char* customerID,
                                     int16_t procedure, uint8_t* needsMediumName);

// Whether the generator of the access can be synchronised: the chosen
// two-step procedure is a chip-card TAN (HHD) procedure and the bank offers
// HKTSY. Nothing is sent. False for procedures other than 40 to 43; -32519
// when the bank offers no two-step procedures.
int32_t HBCIPINTANCanSynchronizeGenerator(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                          const unsigned char* userID, int16_t procedure, uint8_t* canSynchronize);

// HKPAE (DKPAE where the bank uses it) with the new PIN; on success the
// medium keeps the new PIN.
int32_t HBCIPINTANChangePIN(const HBCIPINTANZugang* access, const unsigned char* newPIN);
// HKTLA/DKTLA.
int32_t HBCIPINTANOrderTANList(const HBCIPINTANZugang* access);
// For "HKTLF"/"DKTLF" and "HKTSP"/"DKTSP": whether the bank's parameters
// for that order require the list number; false without such parameters.
bool HBCIPINTANGetTANListActivationParams(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                          const unsigned char* jobCode);
// HKPSP/DKPSP and HKPSA/DKPSA.
int32_t HBCIPINTANLockPIN(const HBCIPINTANZugang* access);
int32_t HBCIPINTANUnlockPIN(const HBCIPINTANZugang* access);
// HKTSP/DKTSP for the list `listNumber` (a short string; empty or null: all
// lists). On success the medium drops that list, or both, unless the
// access keeps no lists of its own (procedures 32, 40 and 41).
int32_t HBCIPINTANLockTANList(const HBCIPINTANZugang* access, const unsigned char* listNumber);
// HKTLF/DKTLF for the stored list that awaits activation; on success the
// list is active (and with `deleteOldList` the active list before it is
// emptied); on failure both lists are as they were. -32511 when no list
// awaits activation.
int32_t HBCIPINTANActivateTANList(const HBCIPINTANZugang* access, uint8_t deleteOldList);
// HKTAZ/DKTAZ: the bank's answer segments as text, joined; `length` gets
// the full length, at most `maxLength` bytes are copied.
int32_t HBCIPINTANGetTANInfo(const HBCIPINTANZugang* access, char* text, int32_t maxLength, int32_t* length);
// HKTSY with the generator's TAN and counter asked through kind 28.
int32_t HBCIPINTANSynchronizeGeneratorWithATC(const HBCIPINTANZugang* access);

} // extern "C"
