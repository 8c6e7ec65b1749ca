/*
 * Passes the three pointers on unchecked, so a null one reaches its setter too.
 */
#include "HBCIAccountInfoHooks.h"

void InstallHBCIAccountInfoHooks(const HBCIAccountInfoHooks& hooks)
{
    SetHBCIUPDStore(hooks.updStore);
    SetHBCICamtDocumentReaderFactory(hooks.camtDocumentReaderFactory);
    SetSepaTextFilter(hooks.sepaTextFilter);
}
