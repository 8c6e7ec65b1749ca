// The kernel entries of the PIN/TAN administration pages and the PIN/TAN
// chip-card pages: the bank's orders on the PIN and the TAN lists, the
// questions put to the stored parameter data, the TAN read from a medium,
// the generator card's PIN functions, the aliases that tie a card to an
// access and the bank connections of a TAN-RSA card. Like the assistant's
// other kernel unit it is compiled alone, so that the pages need none of
// the kernel's headers. Every answer is the kernel's raw result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UAssistentKernel.h"

namespace assistkernel {

// True when the stored parameter data of the bank name the order (true as
// well when none are stored).
bool BPDSupportsJob(int32_t version, std::string_view bankCode, std::string_view jobCode);
// True when the bank's parameters of a TAN-list activation or lock
// ("HKTLF", "DKTLF", "HKTSP", "DKTSP") ask for the list number.
bool TANListNumberRequired(int32_t version, std::string_view bankCode, std::string_view jobCode);
// The head of TAN list 1 or 2 without its TANs.
int32_t GetTANListHead(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                       TANListHead& head);

int32_t OrderTANList(const PINTANZugang& zugang);
// The bank's TAN information, its answer texts joined: at most `size`
// bytes copied, `length` the whole length.
int32_t GetTANInfo(const PINTANZugang& zugang, char* text, int32_t size, int32_t& length);
int32_t ActivateTANList(const PINTANZugang& zugang, bool deleteOldList);
int32_t LockTANList(const PINTANZugang& zugang, std::string_view listNumber);
int32_t LockPIN(const PINTANZugang& zugang);
int32_t UnlockPIN(const PINTANZugang& zugang);
int32_t NeedsTANMediumName(const PINTANZugang& zugang, bool& needsName);

// The medium's next TAN as a length-prefixed text in the caller's 256
// bytes, and its transaction counter (-1 for none).
int32_t ReadTANWithATC(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                       unsigned char* tan, int32_t& atc);
int32_t SmartTANChangePIN(std::string_view bankCode, std::string_view userID, int32_t procedure);
int32_t SmartTANReplaceTransportPIN(std::string_view bankCode, std::string_view userID, int32_t procedure);

// The card in the reader as the key alias of the access.
int32_t ChipCardStoreAlias(std::string_view bankCode, std::string_view userID, int32_t procedure,
                           std::string_view readerName);
// The TAN-RSA card in the reader tied to the access and to the card's own
// bank connection.
int32_t TANRSACardStoreAlias(std::string_view bankCode, std::string_view userID, std::string_view cardBankCode,
                             std::string_view cardUserID, int32_t procedure, std::string_view readerName);

// A bank connection of an RDH-family card, the fields these pages use.
struct CardConnection {
    int32_t country = 0;
    int32_t bankCode = 0;
    int16_t service = 0;
    std::string address;
    std::string userID;
    std::string customerID;
    int16_t keyState = 0;
};
// Record `number` (from 1); -32511 after the last.
int32_t ReadCardConnection(std::string_view readerName, int16_t number, CardConnection& connection, bool& empty);
// Into a free record of the card; `number` the record used.
int32_t AddCardConnection(std::string_view readerName, const CardConnection& connection, int16_t& number);

} // namespace assistkernel
