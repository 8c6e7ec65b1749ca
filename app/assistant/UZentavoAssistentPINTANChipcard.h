// The PIN/TAN media on chip cards: the TAN-RSA card, which carries TAN
// lists and, like an RDH card, bank connections, and the chip-card TAN
// generator. The pages bind such a card to the access the assistant sets
// up (the card's own bank connection chosen, or the access added to the
// card as a new one), change or release the generator card's PIN, and read
// a TAN with its transaction counter from the access's medium.
//
// The wizard base names the page operations its own way (see
// UZentavoAssistent.h): the next page is GetTargetPanelID, a page's work
// DoPanelAction, a page made for a direction NewPanelFor.
//
// Every write (the aliases, the new connection on the card, the set-up
// stage, the card's PIN functions) runs on Next only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UAssistentKernelPINTANAdmin.h"
#include "UItemList.h"
#include "UZentavoAssistent.h"

namespace pintancardpanel {
inline constexpr int16_t kRSACard = 3555;
inline constexpr int16_t kAddToCard = 3556;
inline constexpr int16_t kWhichRSACard = 3557;
inline constexpr int16_t kCardConnections = 3558;
inline constexpr int16_t kNewCard = 3559;
inline constexpr int16_t kCardFull = 3560;
inline constexpr int16_t kGeneratorCard = 3566;
inline constexpr int16_t kTANRead = 3570;
} // namespace pintancardpanel

// Named value: the TANs go on a new TAN-RSA card.
inline constexpr std::string_view kTANsOnNewChipkarteValue = "HBCIPINTANTANsOnNewChipkarte";
// The card in the reader is not of the kind the page asks for.
inline constexpr int32_t kWrongPINTANCard = -32508;
inline constexpr int16_t kTANRSACardType = 4;
inline constexpr int16_t kGeneratorCardType = 7;
// The communication service of a PIN/TAN connection on a card (HTTPS).
inline constexpr int16_t kPINTANCardService = 3;

// The card and kernel calls of the pages. Each member left empty calls the
// kernel; tests put emulations in their place. `readCard` is the chip-card
// page's own work (the card in the chosen reader, its type recorded).
struct PINTANCardCalls {
    std::function<int32_t(TChipcardAssistentPanel*)> readCard;
    std::function<int32_t(std::string_view reader, int16_t number, assistkernel::CardConnection&, bool& empty)>
        readConnection;
    std::function<int32_t(std::string_view reader, const assistkernel::CardConnection&, int16_t& number)>
        addConnection;
    std::function<int32_t(std::string_view bankCode, std::string_view userID, int32_t procedure,
                          std::string_view reader)>
        storeCardAlias;
    std::function<int32_t(std::string_view bankCode, std::string_view userID, std::string_view cardBankCode,
                          std::string_view cardUserID, int32_t procedure, std::string_view reader)>
        storeTANRSAAlias;
    std::function<int32_t(std::string_view bankCode, std::string_view userID, int32_t procedure)> changePIN;
    std::function<int32_t(std::string_view bankCode, std::string_view userID, int32_t procedure)>
        replaceTransportPIN;
};
void SetPINTANCardCalls(PINTANCardCalls calls);

// ---- decisions

// The page's result after the chip-card page's own work answered
// `result` with the card type `type`: -32508 for a type other than
// `expected`.
int32_t CheckPINTANCardType(int32_t result, int16_t type, int16_t expected);
// A card connection the PIN/TAN chooser lists: used, of service 3.
bool IsPINTANCardConnection(const assistkernel::CardConnection& connection, bool empty);

// ---- the pages

class TPINTANRSAChipkarteAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANRSAChipkarteAssistentPanel)
public:
    void WillLeave() override;
};

class TWhichPINTANChipcardAssistentPanel : public TChipcardAssistentPanel {
    MA_DECLARE_CLASS(TWhichPINTANChipcardAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

// A row of the card's connections; the assistant owns it once chosen.
class TPINTANCardBankverbindung : public TTextitem {
    MA_DECLARE_CLASS(TPINTANCardBankverbindung)
public:
    assistkernel::CardConnection fConnection;
    int16_t fRecordNumber = 0;
};

class TRDHPINTANChipcardBankverbindungPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TRDHPINTANChipcardBankverbindungPanel)
public:
    TItemList* NewItemList() override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class THBCIRDHChipkarteNewBVAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(THBCIRDHChipkarteNewBVAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TSmartTANWhichChipcardAssistentPanel : public TChipcardAssistentPanel {
    MA_DECLARE_CLASS(TSmartTANWhichChipcardAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TSmartTANBlockPIN1Panel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSmartTANBlockPIN1Panel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TSmartTANUnblockPIN1Panel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSmartTANUnblockPIN1Panel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANTANAuslesenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANTANAuslesenAssistentPanel)
public:
    void Free() override;
    int32_t DoPanelAction(bool forward) override;
    TAssistentPanel* NewPanelFor(uint32_t direction) override;

    // The TAN read, a length-prefixed text; zeros once shown.
    std::array<unsigned char, 256> fTAN{};
    int32_t fATC = -1;
};

void InitUZentavoAssistentPINTANChipcard();
