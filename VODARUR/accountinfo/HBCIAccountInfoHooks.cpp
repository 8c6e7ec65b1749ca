#include "HBCIAccountInfoHooks.h"

void InstallHBCIAccountInfoHooks(const HBCIAccountInfoHooks& hooks)
{
    SetHBCICamtDocumentReaderFactory(hooks.camtDocumentReaderFactory);
    SetSepaTextFilter(hooks.sepaTextFilter);
}
