/*
 * Names the TAN application and installs it on a card, where it becomes the active application
 * before it is initialised.
 */
#include "UHBCISmartCardAppTAN.h"

CHBCISmartCardAppTAN::CHBCISmartCardAppTAN(CHBCISmartCard& card)
    : CHBCISmartCardAppDDVTyp1(card, MakeAIDName(CardAID::kTAN))
{
}

CStr255_AC CHBCISmartCardAppTAN::GetAID() const
{
    return MakeAIDName(CardAID::kTAN);
}

bool CHBCISmartCardAppTAN::CheckCID()
{
    // A 9-byte CID passes, an 8-byte one does not.
    return GetCard().HasCID() && GetCard().GetCID().size() > 8;
}

bool MakeTANApplication(CHBCISmartCard& card)
{
    auto* app = new CHBCISmartCardAppTAN(card);
    card.SetActiveApplication(app);
    app->Init();
    return true;
}
