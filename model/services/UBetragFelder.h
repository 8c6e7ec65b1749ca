// The amount field with its currency and the long-number fields that the
// editors of accounts, entries and orders share, with the currency popup
// beside an amount field. An amount field with identifier X finds its
// popup as X with the first character replaced by 'p' and its currency
// text as X with 's' in front: "DMBT" has "pMBT" and "sMBT".
#pragma once

#include <cstdint>
#include <string>

#include "UDialog.h"
#include "UFormatNumber.h"
#include "UPopup.h"
#include "UWaehrungCode.h"
#include "UStaticText.h"

class TWaehrungPopup;

// Item 1 of string list 300: a decimal point where the comma belongs.
inline constexpr int16_t kBetragFeldMeldungen = 300;

class TBetragNumberText : public TCalcEditText {
    MA_DECLARE_CLASS(TBetragNumberText)
public:
    using TCalcEditText::GetValue;
    using TCalcEditText::SetValue;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
    // The value in units x 100 must lie within +-999.999.999,99 (not
    // below 0 when the field's minimum is not negative).
    int32_t CheckRange(double value) override;

    // The amount in cents (0 for a text that does not read) and its currency.
    virtual double GetValue(WaehrungCode& currency);
    // Another currency than DEM and EUR is shown converted to EUR.
    virtual void SetValue(WaehrungCode currency, bool redraw, double cents);
    // The popup's currency, else the code of the currency text, else EUR.
    virtual WaehrungCode GetCurrency();
    virtual void SetCurrency(WaehrungCode currency, bool redraw);
    virtual TWaehrungPopup* GetWaehrungPopup();
    virtual TStaticText* GetWaehrungText();

    WaehrungCode fWaehrung = kWaehrungEUR;
};

// Shows nothing for 0.
class TEmptyBetragNumberText : public TBetragNumberText {
    MA_DECLARE_CLASS(TEmptyBetragNumberText)
public:
    void SetValue(WaehrungCode currency, bool redraw, double cents) override;
};

class TEmptyNumberText : public TNumberText {
    MA_DECLARE_CLASS(TEmptyNumberText)
public:
    void SetValue(int32_t value, bool redraw) override;
};

// Cheque numbers: thirteen digits, 0 .. 9999999999999.
class TSchecknumberText : public TRealNumber {
    MA_DECLARE_CLASS(TSchecknumberText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t CheckRange(double value) override;
};

// Reference numbers of payment files: ten digits, 0 .. 9999999999.
class TDTARefNumText : public TRealNumber {
    MA_DECLARE_CLASS(TDTARefNumText)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t CheckRange(double value) override;
};

// EUR, a separator and the conversion; with DEM once shown: DEM, EUR, a
// separator, the amount converted into the other currency, a separator
// and the conversion.
class TWaehrungPopup : public TPopup {
    MA_DECLARE_CLASS(TWaehrungPopup)
public:
    void BeforePopUp() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    virtual WaehrungCode GetCurrency();
    virtual void SetCurrency(WaehrungCode currency, bool redraw);
    virtual void AddDEMItems();
    // Item 4: the field's amount in the other of DEM and EUR.
    virtual void UpdateConvertedItem();
    // The conversion dialog (view 2075); true when ended with OK. Tests
    // answer it themselves.
    virtual bool ConvertDialog(double& cents, WaehrungCode& currency);
    virtual TBetragNumberText* GetBetragField();

    TBetragNumberText* fBetragField = nullptr;
    bool fDEMItems = false;
    int16_t fPreviousItem = 1;
};

// The conversion dialog: an amount in 'BVON' with its currency from the
// popup 'pWVN' (or typed before the amount) shown converted in 'BIN ' in the
// currency of 'pWIN'; each side names its currency ('SVON', 'SIN ') and
// shows its rate date ('KVON' with "^0", 'KIN ' with "^1") when it has one.
inline constexpr int16_t kUmrechnungsView = 2075;

class TUmrechnungsDialog : public TDialogView {
    MA_DECLARE_CLASS(TUmrechnungsDialog)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool DoIdle() override;

    // A text that does not read changes nothing.
    virtual void Recalculate();
    virtual void ShowCurrencyInfo(TPopup* popup, uint32_t textView, const char* placeholder, uint32_t rateView);
    virtual WaehrungCode GetPopupCurrency(TPopup* popup);
    // False when the popup has no item of the code.
    virtual bool ChooseCurrency(TPopup* popup, WaehrungCode currency);
};

// Registers the classes for view resources.
void InitUBetragFelder();
