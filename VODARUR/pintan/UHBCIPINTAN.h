// The kernel's PIN/TAN entries: which procedure codes are PIN/TAN, the TAN
// lists of the file media as the application reads, replaces, clears and
// imports them, the removal of the PIN/TAN key alias after the bank
// rejected it, and the registration steps of the PIN/TAN areas.
//
// Entries answer 0, -32516 before the kernel is started, or the failure's
// code: -32502 for a procedure that is not PIN/TAN, 521 for a PIN/TAN
// medium without TAN lists (the manual ones), -32511 for an empty list,
// -32001 for a list number other than 1 and 2 or more TANs than the buffer
// holds, 100 for a missing output.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCITANListe.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "DMYLong.h"
#include "HBCIKernelWiring.h"
#include "UHBCITANMedien.h"

// The medium classes of the PIN/TAN codes go into the registry's factory
// table: 32, 35, 40/41 with the administration area, 33, 42/43 with the
// TAN-list file media.
void InstallPINTANManuellFactories();
void InstallPINTANFileFactories();

// The registration steps of the two areas: HIPINS and DIPINS with the
// manual media, the administration orders, the TAN-media segments and the
// reader of the bank's two-step segments, and the TAN-list file media. Their place in the kernel's
// order is after national standing orders and after the country table.
void RegisterPINTANAdministrationArea();
void RegisterTANListFileMediaArea();
// Both steps, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> PINTANKernelRegistrations();

// What the PIN/TAN layer takes from the layers above, with one install
// function: the two-step TAN data of an access, kept with the user
// parameter data. SetUPD2SchrittTANFinder stays for tests that fake it.
struct HBCIPINTANHooks {
    HBCIUPD2SchrittTANFinder upd2SchrittTANFinder = nullptr;
};
// Installs every hook of `hooks`; a null member removes that hook.
void InstallHBCIPINTANHooks(const HBCIPINTANHooks& hooks);

// Removes the key alias of kind 40 of the access and marks the list
// changed; nothing when there is none. Failures are swallowed.
void RemovePINTANKeyAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID);

// The medium of the access and PIN/TAN code from the registry, made when
// missing: 100 for a missing bank code or user id, -32502 for a code that is
// not PIN/TAN. The caller holds a reference.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> PINTANMediumOf(int32_t countryCode, const unsigned char* bankCode,
                                                               const unsigned char* userID, int32_t procedure,
                                                               int32_t hbciVersion);

extern "C" {
// 1 for the PIN/TAN procedure codes 32 to 35 and 40 to 43, else 0.
int32_t HBCIIsPINTANProcedure(int32_t procedure);

// TAN list `listNumber` (1 or 2) of the access's medium: activated, date,
// list number text (a short string of at most 20 characters; the caller's
// buffer holds 21 bytes), first index (1 when the list has none) and count;
// with a buffer, the count entries (-32001 when the count exceeds the
// capacity).
int32_t HBCIPINTANGetSettings(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure, int32_t listNumber, uint8_t* activated, vodarur::DMYLong* date,
                              unsigned char* listNumberText, int32_t* firstIndex, int32_t* count, int32_t capacity,
                              TANListEntry* buffer);
// Replaces the list with the values and the first `count` entries of the
// buffer (at most 200) and writes the medium.
int32_t HBCIPINTANSetSettings(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure, int32_t listNumber, uint8_t activated, const vodarur::DMYLong* date,
                              const unsigned char* listNumberText, int32_t firstIndex, int32_t count,
                              const TANListEntry* buffer);
// Empties the list; emptying list 1 moves list 2 up.
int32_t HBCIPINTANClearTANList(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                               int32_t procedure, int32_t listNumber);
// Ends the card-reader polling of the access's two-step manual or smartTAN
// medium when `owner` is the dialog it polls for; otherwise nothing. -32502
// for a code that is not PIN/TAN or an access whose medium polls no reader.
int32_t HBCITANManuellCancelPolling(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t procedure, void* owner);
// The next TAN of the access's medium and its transaction counter: a TAN
// list's next unused TAN (marked used) with counter -1; -32518 when the
// medium has no TAN to give (none left, or TANs typed in); 521 for a
// smartTAN card, whose generator is not available. `tan` takes a short
// string of 256 bytes.
int32_t HBCIPINTANReadTANWithATC(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 const unsigned char* userID, int32_t procedure, unsigned char* tan, int32_t* atc);
// Reads the TAN-list file at `path` into the buffer (see ReadTANListFile):
// -32545 unpaired, 602 empty or beyond the capacity.
int32_t HBCIPINTANImportTANList(const char* path, int32_t* firstIndex, int32_t* count, int32_t capacity,
                                TANListEntry* buffer);
}
