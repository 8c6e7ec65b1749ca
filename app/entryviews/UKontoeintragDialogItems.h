// The items the entry editor and its dialogs are built of beyond the
// framework's standard ones: bank-code and BIC fields that tell the editor
// of the bank they name, a bank-code field that shows the bank's name, the
// fee-bank button, the own-account field that takes a dragged account, the
// country buttons (all countries, or the SEPA countries outside the EEA,
// from the unit beside the country table), the instruction-code button, a text that shrinks to fit, the old-balance
// field, the balance dialog (the booking dialog is the entries' own), the editor's tab panel and the
// framed group box. Each registers by class name for the view resources.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UStaticText.h"
#include "ULaendercodeButton.h"
#include "UZentavoViews.h"
#include "cg/Context.h"

// ---- bank-code fields

// The bank-code field of the own account: the bank goes to the editor.
class TKontoeintragEigenBankcodeText : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TKontoeintragEigenBankcodeText)
public:
    void BankChanged(TBank* bank) override;
    // Takes the bank over (the caller keeps its use).
    virtual void ShowBank(TBank* bank, bool emptyWhenNone, bool redraw);
};

// The counter-party's bank code or BIC, its partner the account field
// 'OTKF'; the bank goes to the editor's counter-party bank.
class TKontoeintragFremdBankcodeText : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TKontoeintragFremdBankcodeText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void BankChanged(TBank* bank) override;
    virtual void ShowBank(TBank* bank, bool emptyWhenNone, bool redraw);
};

// Bank codes only, no partner.
class TKontoeintragFremdBLZText : public TKontoeintragFremdBankcodeText {
    MA_DECLARE_CLASS(TKontoeintragFremdBLZText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
};

// BICs only, partner 'OTKF'.
class TKontoeintragFremdBICText : public TKontoeintragFremdBankcodeText {
    MA_DECLARE_CLASS(TKontoeintragFremdBICText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
};

// A bank code whose bank's name and city the window's 'KBNM' shows.
class TBankcodeMitNameText : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TBankcodeMitNameText)
public:
    void BankChanged(TBank* bank) override;
    virtual void ShowBank(TBank* bank, bool emptyWhenNone, bool redraw);
};

// Chooses the bank of the window's 'KBLZ' from the bank chooser.
class TEntgeltBLZButton : public TBevelButton {
    MA_DECLARE_CLASS(TEntgeltBLZButton)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// ---- the own-account field

// The own account of one dragged entity reference of this program; 0 when
// the drag is anything else (more items, other records, another source).
int32_t DraggedEigenkontoID(ui::DragRef drag);

class TEigenkontoEditText : public TEditText {
    MA_DECLARE_CLASS(TEigenkontoEditText)
public:
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
};

// ---- country buttons (their unit lies below, beside the country table)

// The title becomes the chosen instruction's two-character code.
class TWeisungstextButton : public TBevelButton {
    MA_DECLARE_CLASS(TWeisungstextButton)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// ---- the shrinking text

// The size and face a text takes in a width: from the largest size down,
// plain then condensed at each size, until the widest line is narrower
// than the width; size 5 condensed when none fits (a largest size below 5
// gets one plain attempt). measure(size, condensed) gives the widest line.
struct AutoSizeChoice {
    int16_t size = 0;
    bool condensed = false;
};
template <class Measure>
AutoSizeChoice ChooseAutoSize(int16_t largest, int32_t width, Measure measure) {
    if (largest < 5)
        return {largest, false};
    for (int16_t size = largest;; --size) {
        if (measure(size, false) < width)
            return {size, false};
        if (measure(size, true) < width || size == 5)
            return {size, true};
    }
}

class TAutoSizeText : public TStaticText {
    MA_DECLARE_CLASS(TAutoSizeText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetTextStyle(const TextStyle& style, bool redraw) override;
    void SetText(const std::string& text, bool redraw) override;
    virtual int32_t MeasureWidestLine(const std::string& text, const TextStyle& style);

    int16_t fLargestSize = 12;
};

// ---- amounts and dialogs

// The old balance of the reconciliation: its new balance follows in 'bSDN',
// in euros in 'oSDN'.
class TAltSaldoNumberText : public TBetragNumberText {
    MA_DECLARE_CLASS(TAltSaldoNumberText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

// The new balance for a typed old balance: old − the entry's balance + its
// amount (all cents of one currency).
double NewBalanceCents(double oldBalance, double entryBalance, double entryAmount);

class TKontoabgleichView : public TDialogView {
    MA_DECLARE_CLASS(TKontoabgleichView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// The editor's tabs 1 to 4 carry the ids 2399, 2398, 2396 and 2397.
class TKontoeintragTabPanelView : public TTabPanelView {
    MA_DECLARE_CLASS(TKontoeintragTabPanelView)
public:
    void TabControlCreated() override;
    std::array<int16_t, 4> fTabIDs{};
};

// ---- the framed group box

// The outline of the box: its points in order, from the left edge 12
// points below the top round the title tab and back.
std::vector<cg::Point> TransferBoxOutline(const cg::Rect& rect, float titleWidth, float lineWidth);

class TTransferEditBox : public TStaticText {
    MA_DECLARE_CLASS(TTransferEditBox)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    using TStaticText::DrawFrame;
    using TStaticText::DrawText;
    virtual void DrawText(cg::Context* context);
    virtual void DrawFrame(cg::Context* context, const cg::Rect& rect, float lineWidth);

    std::optional<cg::Color> fStroke;
    std::optional<cg::Color> fFill;
};

void InitUKontoeintragDialogItems();
