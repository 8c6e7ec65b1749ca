// The short description of one order for the TAN dialog: the order's
// localized name. Installed as the message's description factory with the
// PIN/TAN administration area; order classes of the layers above may add
// their details through their own visitor operations.
#pragma once

#include <memory>
#include <string>

#include "UHBCINachricht.h"

class CHBCIShortGeschaeftsvorfallDescription : public CHBCIAuftragsKurzBeschreibung {
public:
    void SetAuftrag(const CHBCIAuftragsSegment& order) override;
    std::string GetText() const override { return fText; }

    static std::unique_ptr<CHBCIAuftragsKurzBeschreibung> Create();

protected:
    std::string fText;
};
