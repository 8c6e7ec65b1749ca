// The command that runs balance queries only: one balance-query entry for
// each own account asked for (all due ones, the selected ones of a view,
// or one given account), then a run like every execution command.
#pragma once

#include "UAusfuehrungCommand.h"

inline constexpr int16_t kAlertKeinKontoAbfragbar = 2654;
inline constexpr int16_t kNichtAbfragbarItem = 37;

class TKontostandabfrageCommand : public TAusfuehrungsCommand {
    MA_DECLARE_CLASS(TKontostandabfrageCommand)
public:
    virtual void InitKontostandabfrageCommand(int16_t command, TView* view);
    virtual void InitKontostandabfrageCommandForKonto(int16_t command, TView* view, TEigenkonto* account);
    std::vector<TKontoeintrag*> GetEntryList() override;
    void AddKontostandEintraege() override;

    TEigenkonto* fKonto = nullptr;
    bool fNurFaellige = false;
    // Whether the command key was held when the user chose the query: the
    // run then asks whether its protocol is to be kept.
    bool fFrageProtokoll = false;
};
