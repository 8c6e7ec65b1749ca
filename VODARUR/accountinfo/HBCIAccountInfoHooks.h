// What the account-information orders take from outside their layer, in one
// struct with one install function: the reader of camt documents in
// turnover answers and the filter of SEPA texts in direct-debit objections.
// The single setters stay for tests that fake one of them.
#pragma once

#include "UHBCISepaKontoabfrage.h"
#include "UHBCISepaLastschriftWiderspruch.h"

struct HBCIAccountInfoHooks {
    HBCICamtDocumentReaderFactory camtDocumentReaderFactory = nullptr;
    // Null passes texts through unchanged.
    HBCISepaTextFilter sepaTextFilter = nullptr;
};

// Installs every hook of `hooks`; a null member removes that hook.
void InstallHBCIAccountInfoHooks(const HBCIAccountInfoHooks& hooks);
