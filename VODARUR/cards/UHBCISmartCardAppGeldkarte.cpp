/*
 * Sets up the two purse applications, which differ in their AID, and reads the card's
 * identification record from the master file.
 */
#include "UHBCISmartCardAppGeldkarte.h"

namespace {
constexpr const char* kUnitAppGeldkarte = "VODARUR/UHBCISmartCardAppGeldkarte";
}

CHBCISmartCardAppGeldkarte::CHBCISmartCardAppGeldkarte(CHBCISmartCard& card)
    : CHBCISmartCardAppDK(card, MakeAIDName(CardAID::kGeldKarte), nullptr)
{
}

CHBCISmartCardAppGeldkarte::CHBCISmartCardAppGeldkarte(CHBCISmartCard& card, const CStr255_AC& keyName)
    : CHBCISmartCardAppDK(card, keyName, nullptr)
{
}

CHBCISmartCardAppGeldkarteNeu::CHBCISmartCardAppGeldkarteNeu(CHBCISmartCard& card)
    : CHBCISmartCardAppGeldkarte(card, MakeAIDName(CardAID::kGeldKarteNeu))
{
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppGeldkarte::ReadCID()
{
    // A short file identifier such as 0x17 is resolved in the current directory, so the master
    // file must be selected before the read. Failures throw, so the returned block is never null.
    EnsureMFSelected(GetCard());
    auto record = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().ReadRecord(1, 0x17, *record, sw, ok), kUnitAppGeldkarte, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppGeldkarte, __LINE__);
    return record;
}
