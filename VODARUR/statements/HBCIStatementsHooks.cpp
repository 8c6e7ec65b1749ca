/*
 * Hands all three members on unconditionally, so each call replaces the whole set.
 */
#include "HBCIStatementsHooks.h"

void InstallHBCIStatementsHooks(const HBCIStatementsHooks& hooks)
{
    SetSWIFTSchluesselAliasAccess(hooks.schluesselAliasAccess);
    SetSWIFTBankDataCentreQuery(hooks.bankDataCentreQuery);
    SetGOHostCallback(hooks.hostCallback);
}
