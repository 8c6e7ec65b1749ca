/*
 * Describes an order by its localized name, which SetAuftrag copies into fText; Create supplies
 * new instances as the base type.
 */
#include "CHBCIShortGeschaeftsvorfallDescription.h"

void CHBCIShortGeschaeftsvorfallDescription::SetAuftrag(const CHBCIAuftragsSegment& order)
{
    fText = std::string(order.GetLocalizedName().View());
}

std::unique_ptr<CHBCIAuftragsKurzBeschreibung> CHBCIShortGeschaeftsvorfallDescription::Create()
{
    return std::make_unique<CHBCIShortGeschaeftsvorfallDescription>();
}
