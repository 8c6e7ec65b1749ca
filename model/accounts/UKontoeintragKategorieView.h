// The editor of one category split: the category field, the amount with
// its currency, the remaining amount of the entry at a click, and OK or
// "OK and next" as the default button, whichever fits the amount typed:
// a new split whose amount completes the entry ends the splitting with OK,
// any other goes on with the next split.
#pragma once

#include <cstdint>
#include <string>

#include "UEntityView.h"
#include "UKontoeintragKategorie.h"

inline constexpr uint32_t kSplitRestItem = 0x52455354;   // 'REST'
inline constexpr uint32_t kSplitPopupItem = 0x504B5445;  // 'PKTE'

class TKontoeintragKategorieView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TKontoeintragKategorieView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Watches the amount while it is typed: the default button follows it.
    bool DoIdle() override;
    // OK while "OK and next" is the default ends the editor as that does.
    void Dismiss(uint32_t identifier) override;

    virtual TKontoeintragKategorie* GetSplit();
    // The amount in 'BETR' with its currency; false for a text that is no
    // amount.
    virtual bool ReadBetrag(double& cents, WaehrungCode& currency);
    // 'BETR' := what the entry has not split yet, plus the split's own
    // stored amount when it is stored.
    virtual void SetRestBetrag();
    virtual void UpdateDefaultButton();
    virtual void SetDefaultButton(uint32_t identifier);
    // What remains of the entry in the currency, stopping at no split: over
    // the split's list, or a list of its entry made for the question.
    virtual double RestOfEntry(WaehrungCode currency);

    std::string fLastBetragText;
};

void InitUKontoeintragKategorieView();
