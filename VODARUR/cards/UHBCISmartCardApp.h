// A card application: it knows its card and the PIN that guards it, lives in
// the card's application map under its AID, selects itself, reads and checks
// the card identification record (CID) and gives the card number.
#pragma once

#include <cstdint>
#include <memory>

#include "CStr255_AC.h"
#include "CardBankVerbindung.h"
#include "HBCISecByteBlock.h"
#include "MRefCountable_AC.h"
#include "UHBCISmartCard.h"

class CHBCISCReader;
class CHBCISmartCardPIN;
class CTLVObject;
class CPrimitiveTLVObject;

class CHBCISmartCardApp : public MRefCountable_AC {
public:
    // Registers the application in the card's map under `keyName`; the map
    // holds the only lasting reference.
    CHBCISmartCardApp(CHBCISmartCard& card, const CStr255_AC& keyName, CHBCISmartCardPIN* pin);
    CHBCISmartCardApp(const CHBCISmartCardApp&) = delete;
    CHBCISmartCardApp& operator=(const CHBCISmartCardApp&) = delete;
    ~CHBCISmartCardApp() override = default;

    virtual CStr255_AC GetAID() const = 0;
    virtual CHBCISCReader& GetReader() const;
    virtual bool IsActive() const;
    // Logs the AID; unless the card holds a CID, reads it and requires that
    // this application accepts it (-32563 otherwise).
    virtual void Init();
    virtual ChipkartenTyp GetType() const = 0;
    virtual bool IsType(ChipkartenTyp type) const = 0;
    // A new CID record, or null; the base has none.
    virtual std::unique_ptr<HBCISecByteBlock> ReadCID();
    virtual bool CheckCID() = 0;
    // Throws -32593 after dropping the card when the card in the reader is
    // not the one whose CID the card object holds.
    virtual void CheckSameCard();
    virtual uint64_t GetCardNumber() = 0;
    virtual CStr255_AC GetCardNumberString();
    virtual bool HasCID() const;
    virtual const HBCISecByteBlock& GetCID() const;
    virtual bool HasCardID() const;
    // Selects the application by its AID (the master file for an empty AID);
    // -32560 when the card does not carry it.
    virtual void Select();
    virtual void MakeActive();
    virtual void SelectMF() = 0;
    virtual void OnDeactivated() {}
    virtual void OnCardReset() {}
    // 1011 in applications without bank connections.
    virtual uint8_t AddBankVerbindung(int16_t wantedReaderClass, const CardBankVerbindung& verbindung);

    CHBCISmartCard& GetCard() const { return fCard; }
    CHBCISmartCardPIN* GetPIN() const { return fPIN; }
    void SetPIN(CHBCISmartCardPIN* pin) { fPIN = pin; }

private:
    CHBCISmartCard& fCard;
    CHBCISmartCardPIN* fPIN;
};

// Selects the AID (no answer data) and answers whether the card accepted it;
// 6A 82 answers false, other failures are thrown.
bool IsApplicationPresent(CHBCISmartCard& card, std::span<const uint8_t> aid);
// The number as decimal text ("%llu").
CStr255_AC FormatCardNumber(uint64_t number);
// 11 BCD digits from byte 4 of an EF_ID record.
uint64_t GetCardNumberFromEFID(const HBCISecByteBlock& efid);
// SELECT 3F00; a card that refuses the file-identifier form (67 00) gets the
// selection without data. The master-file application becomes active.
void SelectMasterFile(CHBCISmartCard& card);
// The second value byte of the first tag-83 object among the tree's root and
// its children; 100 when there is none.
uint8_t KeyNumberFromTLV(const CPrimitiveTLVObject& tree);
