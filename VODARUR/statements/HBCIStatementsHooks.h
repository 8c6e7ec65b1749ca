// What the statement parsers take from outside their layer, in one struct
// with one install function: the key-alias list and the bank data centres
// the SWIFT parser consults, and the application's callback of the object
// interface. The single setters stay for tests that fake one of them.
#pragma once

#include "CGObjectPublic.h"
#include "CHBCISWIFTParser.h"

struct HBCIStatementsHooks {
    CHBCISchluesselAliasAccess* schluesselAliasAccess = nullptr; // not owned
    HBCIBankDataCentreQuery bankDataCentreQuery = nullptr;
    CGOHostCallback* hostCallback = nullptr; // not owned
};

// Installs every hook of `hooks`; a null member removes that hook.
void InstallHBCIStatementsHooks(const HBCIStatementsHooks& hooks);
