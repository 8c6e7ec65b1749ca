// What binds a card application to a security medium: the helper finds the
// card of a bank access (again, through the identity kept in the access's
// card alias, or by asking the user for reader and card), checks that the
// card carries the access, keeps the card's identity and reader in the
// key-alias list, asks for the PIN through the application's PIN object and
// notices a card that was pulled or that another medium's helper took over.
//
// The work is done by CHBCIInternSmartCardHelperBase; the template fixes the
// application class, the alias procedure, the card type, the PIN number and
// the AID of one kind of card medium.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "CardBankVerbindung.h"
#include "HBCISecByteBlock.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardAppNotepad.h"
#include "UHBCISmartCardAppTAN.h"

class CHBCISCReader;
class CHBCISmartCardApp;
class CHBCISmartCardPIN;

class CHBCIInternSmartCardHelperBase : public CHBCIInternWithSmartCard {
public:
    // Medium-change states: normal use, the medium being replaced, the new one.
    static constexpr int16_t kNormalUse = 1;

    CHBCIInternSmartCardHelperBase(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                   const CStr255_AC& userID, int16_t aliasProcedure, ChipkartenTyp cardType,
                                   uint8_t pinNumber, std::span<const uint8_t> aid);
    CHBCIInternSmartCardHelperBase(const CHBCIInternSmartCardHelperBase&) = delete;
    CHBCIInternSmartCardHelperBase& operator=(const CHBCIInternSmartCardHelperBase&) = delete;
    ~CHBCIInternSmartCardHelperBase() override;

    bool HasSmartCard() override;
    CHBCISmartCard& GetSmartCard() override;
    virtual int16_t GetSicherheitsVerfahrenForAlias() const { return fAliasProcedure; }
    // The card variants by index from 1; type 0 and the empty AID end them.
    virtual ChipkartenTyp GetChipkartenTyp(int16_t index) const;
    virtual CStr255_AC GetAID(int16_t index) const;
    // Held, initialised and still owned by this helper; otherwise the card
    // is forgotten.
    virtual bool _IsAccessible();
    // Finds the card or asks for reader and card until one carries the access.
    virtual void _MakeAccessible();
    virtual void SelectReader();
    // The number of the kept card identity as the host is shown it when
    // asked for the card; empty without identity or when the identity holds
    // no readable number.
    virtual CStr255_AC GetIdentityCardNumber() const;
    // A medium may refuse a chosen reader.
    virtual bool CheckReader(CHBCISCReader& /*reader*/, uint16_t& /*readerClass*/) { return true; }
    virtual bool _IsVerified();
    virtual void _MakeVerified();
    virtual void _MakeNotVerified();
    virtual void _AssertAccessibleAndVerified();
    // A copy of the card identity (owned by the caller); 100 without one.
    virtual HBCISecByteBlock* _CreatePhysicalOfflineIdent();
    virtual CStr255_AC _GetCardReaderName();
    virtual ChipkartenTyp _GetCardType();
    virtual void _SetNewAlias();
    // Nothing here; a medium checks the card's bank records.
    virtual void AssertBankverbindung(CHBCISmartCardApp& /*app*/) {}
    virtual bool TestBankverbindung(const CardBankVerbindung& record);
    virtual bool TestBankverbindung(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    const CStr255_AC& userID, int16_t commService, const CardBankVerbindung& record);
    virtual void ConfirmNewCard(CHBCISmartCardApp& app);
    // Another card than the access's: asked (9000:22) in normal use,
    // refused (-32593) during a medium change.
    virtual void ConfirmNewCardWithParams(CHBCISmartCardApp& app, int32_t countryCode,
                                          const CKreditinstitutsCode& bankCode, const CStr255_AC& userID);
    virtual void AssertAliasRetrieved();
    virtual void RetrieveAlias();
    // A malformed card alias record: 301.
    virtual void RetrieveAliasData(const HBCISecByteBlock* data);
    virtual void _SetMediumChangeState(int16_t state) { fMediumChangeState = state; }
    virtual void SetSCReader(const CStr255_AC& readerName);
    virtual void SetSCReader(CHBCISCReader& reader);
    virtual void SetSCReader(CHBCISCReader& reader, uint16_t readerClass);
    virtual bool HasSCReader() const { return fReader != nullptr; }
    virtual CHBCISCReader& GetSCReader() const; // 100 without one
    virtual CHBCISCReader* GetSCReaderPtr() const { return fReader; }
    virtual void ResetSCReader();
    virtual uint16_t GetReaderClass() const { return fReaderClass; }
    // The application of the card with the kept identity among the open
    // cards, without asking; null when there is none.
    virtual CHBCISmartCardApp* FindSmartCardApp();
    virtual bool StrongCheckReaderClass(CHBCISCReader& reader);
    virtual void SetSmartCard(CHBCISmartCardApp& app);
    virtual void RemoveSmartCard() { fCard = nullptr; }
    // -32587 when the card has none of the type or class.
    virtual CHBCISmartCardApp& GetSmartCardAppBase();
    virtual CHBCISmartCardPIN& GetSmartCardPIN(); // 100 when absent
    virtual bool IsCardInitialized();
    virtual bool IsSmartCardAccessible();

    int32_t GetHelperID() const { return fHelperID; }
    int16_t GetMediumChangeState() const { return fMediumChangeState; }
    const HBCISecByteBlock* GetIdentityBlock() const { return fIdentity.get(); }
    int32_t GetHelperCountryCode() const { return fCountryCode; }
    const CKreditinstitutsCode& GetHelperBankCode() const { return fBankCode; }
    const CStr255_AC& GetHelperUserID() const { return fUserID; }

protected:
    // Whether the application is of the helper's application class.
    virtual bool IsOfApplicationClass(CHBCISmartCardApp& app) const = 0;

private:
    int32_t fCountryCode;
    CKreditinstitutsCode fBankCode;
    CStr255_AC fUserID;
    bool fAliasRetrieved = false;
    std::unique_ptr<HBCISecByteBlock> fIdentity;
    CHBCISmartCard* fCard = nullptr;
    CHBCISCReader* fReader = nullptr;
    uint16_t fReaderClass = 0;
    int32_t fHelperID;
    int16_t fMediumChangeState = kNormalUse;
    int16_t fAliasProcedure;
    ChipkartenTyp fCardType;
    uint8_t fPINNumber;
    CStr255_AC fAID;
};

template <class App, int16_t AliasProcedure, ChipkartenTyp CardType, uint8_t PINNumber, const uint8_t (&AID)[9]>
class CHBCIInternSmartCardHelper : public CHBCIInternSmartCardHelperBase {
public:
    CHBCIInternSmartCardHelper(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID)
        : CHBCIInternSmartCardHelperBase(countryCode, bankCode, userID, AliasProcedure, CardType, PINNumber, AID)
    {
    }
    App& GetSmartCardApp() { return static_cast<App&>(GetSmartCardAppBase()); }

protected:
    bool IsOfApplicationClass(CHBCISmartCardApp& app) const override { return dynamic_cast<App*>(&app) != nullptr; }
};

// The instances of the DDV card, the SECCOS card (its notepad carries the
// bank accesses) and of the TAN application's two media.
using CHBCIInternSmartCardHelperDDV =
    CHBCIInternSmartCardHelper<CHBCISmartCardAppDDVTyp1, 100, Chipkarte::kDDVTyp1, 3, CardAID::kDDVTyp1>;
using CHBCIInternSmartCardHelperNotepad =
    CHBCIInternSmartCardHelper<CHBCISmartCardAppNotepad, 20, Chipkarte::kNotepad, 1, CardAID::kNotepad>;
using CHBCIInternSmartCardHelperSmartTAN =
    CHBCIInternSmartCardHelper<CHBCISmartCardAppTAN, 35, Chipkarte::kTAN, 5, CardAID::kTAN>;
// The GD signature cards of the RDH card medium (PIN key 4).
using CHBCIInternSmartCardHelperRDH =
    CHBCIInternSmartCardHelper<CHBCISmartCardAppGD23, 11, Chipkarte::kGD23, 4, CardAID::kGD>;
using CHBCIInternSmartCardHelperTANManuell =
    CHBCIInternSmartCardHelper<CHBCISmartCardAppTAN, 35, Chipkarte::kTAN, 0, CardAID::kTAN>;

// Message keys from a card's random numbers: two 8-byte halves with odd
// parity, neither a weak DES key, that differ. The source gives eight
// random bytes of the card; -32563 when it gives another length.
using CardRandomSource = std::function<HBCISecByteBlock()>;
HBCISecByteBlock DrawDESSessionKey(const CardRandomSource& random);
// The same with the card's GET CHALLENGE as the source.
HBCISecByteBlock DrawDESSessionKey(CHBCISmartCard& card);
