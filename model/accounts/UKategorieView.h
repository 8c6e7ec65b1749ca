// The editor of one booking category: the controls of the amount rule are
// open only while the category offers quick assignment, the currency of a
// fixed amount only for that rule, and a category entered after the one
// shown (store and new) becomes its sibling.
#pragma once

#include <cstdint>

#include "UEntityView.h"
#include "UKategorie.h"

inline constexpr uint32_t kKategorieCurrencyItem = 0x7042444D;   // 'pBDM'
inline constexpr uint32_t kKategorieAmountLabel = 0x636C6274;    // 'clbt'
inline constexpr uint32_t kKategorieInMenuItem = 0x494E534D;     // 'INSM'
inline constexpr int16_t kKategorieFixedAmountRule = 1;

class TKategorieView : public TEntityViewWithNavigate, public KategorieRuleView {
    MA_DECLARE_CLASS(TKategorieView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void PrepareNewEntity(TEntity* entity) override;
    // 'MODS' and 'TBDM' show the rule; the controls open or close as the
    // rule and the check box of quick assignment ask.
    void SetAmountRule(WaehrungCode currency, int16_t mode, double value) override;

    // The states that follow 'ISCH' and 'MODS'; a change by the user of
    // 'ISCH' also takes the category out of the menu.
    virtual void QuickAssignmentChanged(bool byUser);
    virtual void RuleChanged();
    virtual bool IsQuickAssignmentOn();
    virtual int16_t ShownRule();
};

void InitUKategorieView();
