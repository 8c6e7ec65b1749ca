// The electronic purse of German bank cards. The card core creates it during
// detection so that a card carrying only the purse is still identified.
#pragma once

#include "UHBCISmartCardAppDK.h"

class CHBCISmartCardAppGeldkarte : public CHBCISmartCardAppDK {
public:
    explicit CHBCISmartCardAppGeldkarte(CHBCISmartCard& card);

    CStr255_AC GetAID() const override { return MakeAIDName(CardAID::kGeldKarte); }
    ChipkartenTyp GetType() const override { return Chipkarte::kGeldKarte; }
    bool IsType(ChipkartenTyp type) const override { return type == Chipkarte::kGeldKarte; }
    // Every CID is accepted: the purse identifies the card, it does not vouch
    // for a bank access.
    bool CheckCID() override { return true; }
    uint8_t GetAppSFI_of_EF_ID() const override { return 0x17; }
    // EF_ID is read from the master file, not from the purse.
    std::unique_ptr<HBCISecByteBlock> ReadCID() override;

protected:
    CHBCISmartCardAppGeldkarte(CHBCISmartCard& card, const CStr255_AC& keyName);
};

class CHBCISmartCardAppGeldkarteNeu : public CHBCISmartCardAppGeldkarte {
public:
    explicit CHBCISmartCardAppGeldkarteNeu(CHBCISmartCard& card);

    CStr255_AC GetAID() const override { return MakeAIDName(CardAID::kGeldKarteNeu); }
};
