// The kernel entries of the chip cards' bank connections as the assistant's
// card pages call them: reading, writing, adding and clearing a record of
// the card in a named reader, binding the card to an access, the card's
// type and a bank's data-centre code. Every answer is the kernel's raw
// result; the pages map it. Tests may replace the entries as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "CardBankVerbindung.h"
#include "UAssistentKernel.h"

namespace assistkernel {

enum class CardFamily { kDDV, kRDH, kSECCOS };

// The read entries answer this after the card's last record.
inline constexpr int32_t kNoMoreCardRecords = -32511;

struct CardKernel {
    // `skip` is true for an empty record (SECCOS: also for one that holds
    // no bank connection).
    std::function<int32_t(CardFamily family, std::string_view reader, int16_t number, CardBankVerbindung& record,
                          bool& skip)>
        read;
    std::function<int32_t(CardFamily family, std::string_view reader, int16_t number, const CardBankVerbindung& record)>
        change;
    std::function<int32_t(CardFamily family, std::string_view reader, const CardBankVerbindung& record,
                          int16_t& number)>
        add;
    std::function<int32_t(CardFamily family, std::string_view reader, int16_t number)> clear;
    std::function<int32_t(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          std::string_view reader)>
        storeAlias;
    std::function<int32_t(std::string_view reader, int16_t& type)> cardType;
    std::function<int32_t(std::string_view bankCode, int32_t& dataCentre)> dataCentre;
    // The dialogs of the version, connection-test and key pages.
    std::function<int32_t(int32_t version, std::string_view bankCode, int32_t procedure, std::string_view address)>
        fetchBPDAnonymous;
    std::function<int32_t(int32_t version, std::string_view bankCode, std::string_view userID, int32_t& procedure,
                          ProfileList& profiles)>
        selectNextProfile;
    std::function<int32_t(const PINTANZugang& zugang, bool keepBPD, bool keepUPD)> updateBPDAndUPD;
    std::function<int32_t(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                          bool bothKinds)>
        generateUserKeys;
    std::function<int32_t(const PINTANZugang& zugang, bool keysPresent, bool& iniLetterNeeded)> sendUserKeys;
};

// The kernel's own entries.
CardKernel KernelCardEntries();
// An entry left empty keeps the kernel's; a default-made table restores
// them all.
void SetCardKernelForTesting(CardKernel kernel);
const CardKernel& GetCardKernel();

} // namespace assistkernel
