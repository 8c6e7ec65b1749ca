// What the account-information orders take from outside their layer, in one
// struct with one install function: the reader of camt documents in
// turnover answers, the filter of SEPA texts in direct-debit objections and the store of user
// parameter data.
// The single setters stay for tests that fake one of them.
#pragma once

#include "CHBCIUPDStore.h"
#include "UHBCISepaKontoabfrage.h"
#include "UHBCISepaLastschriftWiderspruch.h"

struct HBCIAccountInfoHooks {
    // The store of the user parameter data the protocol core reads and
    // fills (not owned). It is installed here and not with the core's
    // hooks, so that tests of the core keep a fake store they install
    // before its start.
    CHBCIUPDStore* updStore = nullptr;
    HBCICamtDocumentReaderFactory camtDocumentReaderFactory = nullptr;
    // Null passes texts through unchanged.
    HBCISepaTextFilter sepaTextFilter = nullptr;
};

// Installs every hook of `hooks`; a null member removes that hook.
void InstallHBCIAccountInfoHooks(const HBCIAccountInfoHooks& hooks);
