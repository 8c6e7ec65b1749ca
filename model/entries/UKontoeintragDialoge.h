// The booking dialog's view: it is not left with OK while one of its two
// dates is missing.
#pragma once

#include <cstdint>

#include "UDialog.h"

inline constexpr int16_t kBuchungsDialogView = 2341;
// "Both dates, please": shown while a date is missing.
inline constexpr int16_t kBuchungsDatumFehltAlert = 2307;

class TBuchungsDialogView : public TDialogView {
    MA_DECLARE_CLASS(TBuchungsDialogView)
public:
    bool CanDismiss(uint32_t identifier) override;
};

// Registers the dialog's class for view resources.
void InitUKontoeintragDialoge();
