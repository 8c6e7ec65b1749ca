// The country button of the editors: its menu lists the countries of the
// country table, each as its name and two-letter code; choosing one puts
// the code into the bound code item and the table's short text for the
// country into the bound name item. The table is the kernel's, or one a
// test installs.
#pragma once

#include <cstdint>
#include <string>

#include "UButtons.h"

class LaenderTabelle {
public:
    virtual ~LaenderTabelle() = default;
    virtual int16_t Count() = 0;
    // Entry 1..Count: the country's name and its two-letter code.
    virtual std::string Name(int16_t index) = 0;
    virtual std::string Code(int16_t index) = 0;
    // The table's text for a country's name ("" when none).
    virtual std::string TextByName(const std::string& name) = 0;
    virtual bool Flag3(const std::string& code) = 0;
    virtual bool Flag5(const std::string& code) = 0;

    // The short text of the country with the code, and the code of the
    // first country with the short text; "" when the table has none.
    std::string TextForCode(const std::string& code);
    std::string CodeForText(const std::string& text);
};
LaenderTabelle& GetLaenderTabelle();
// Installs a table; nil goes back to the kernel's. Answers the one before.
LaenderTabelle* SetLaenderTabelle(LaenderTabelle* table);

class TLaendercodeButton : public TBevelButton {
    MA_DECLARE_CLASS(TLaendercodeButton)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void SetTargetItems(uint32_t codeItem, uint32_t nameItem);
    virtual bool ExcludeCountry(const std::string& menuText);
    virtual std::string ExtractCode(const std::string& menuText);
    // Fills the menu from the country table.
    void FillCountryMenu();

    uint32_t fCodeItem = 0x20202020;
    uint32_t fNameItem = 0x20202020;
};

// Only the SEPA countries outside the EEA.
class TSepaNonEWRLaendercodeButton : public TLaendercodeButton {
    MA_DECLARE_CLASS(TSepaNonEWRLaendercodeButton)
public:
    bool ExcludeCountry(const std::string& menuText) override;
};

// Binds the country button of a window to its code item and, when given,
// its name item.
void BindCountryButton(TView* root, uint32_t button, uint32_t codeItem, uint32_t nameItem = 0x20202020);

void InitULaendercodeButton();
