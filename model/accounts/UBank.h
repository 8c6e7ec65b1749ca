// The bank-code entry fields of the account and bank editors: a number
// field for a German bank code shown grouped ("370 400 44"), and a bank
// identifier field that takes bank codes, BICs or both. Their own refusals
// are the results 2100 to 2104, reported as the matching item of string
// list 2102 (result - 2099) with the field result 1; results below 6 are
// the framework's messages (string list 300).
#pragma once

#include <cstdint>
#include <string>

#include "UBankleitzahl.h"
#include "UEditText.h"

// The bank fields' messages.
inline constexpr int16_t kBankFieldMessages = 2102;
inline constexpr int32_t kBLZInvalid = 2100;           // item 1
inline constexpr int32_t kBLZNotInDirectory = 2101;    // item 2
inline constexpr int32_t kBLZAlreadyUsed = 2102;       // item 3
inline constexpr int32_t kNeitherBLZNorBIC = 2103;     // item 4
inline constexpr int32_t kBICInvalid = 2104;           // item 5

// A bank code in display form. Typing accepts digits and blanks: the code
// must lie in 10000000..89999999 and is then shown grouped; the empty text
// is no bank code (0) and accepted.
class TBLZNumberText : public TNumberText {
    MA_DECLARE_CLASS(TBLZNumberText)
public:
    // The code that the field shows; 0 when it is empty or holds no code.
    int32_t GetValue() override;
    // Shows the code grouped; 0 empties the field.
    void SetValue(int32_t value, bool redraw) override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
    void InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                        int32_t maximum) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    // Asked for a typed code in range: 0 accepts it, a result of 2100 or
    // more refuses it with that message. Accepts every code here.
    virtual int32_t CheckBankCode(BLZ code);
};

// A bank identifier: a German bank code or a BIC. A new field takes bank
// codes only. An eight-digit text is shown grouped and read back without
// its blanks; a BIC is shown upper-cased.
class TBankcodeText : public TEditText {
    MA_DECLARE_CLASS(TBankcodeText)
public:
    virtual void AcceptBLZOnly();
    virtual void AcceptBICOnly();
    virtual void AcceptBLZAndBIC();
    bool AcceptsBLZ() const { return fAcceptsBLZ; }
    bool AcceptsBIC() const { return fAcceptsBIC; }

    // The empty text's result; 0 accepts it.
    virtual int32_t ValidateEmptyText();

    // The field's text as the bank identifier: a grouped bank code without
    // its blanks, anything else as shown. (GetText stays the shown text:
    // the field editor hands its text back through it.)
    virtual std::string GetBankIdentifier();

    int32_t ValidateText(const std::string& text, std::string* message) override;
    void SetText(const std::string& text, bool redraw) override;

    bool fAcceptsBLZ = true;
    bool fAcceptsBIC = false;
};

// Registers the fields' classes for view resources.
void InitUBank();
