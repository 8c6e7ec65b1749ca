/*
 * Fills a button's menu from a table of countries and passes the chosen country on to two fields
 * of the same window. The menu text, a name, a blank and a two-letter code, is the only link
 * between filling and choosing: the filter and the event handling both take the country from it.
 * Loading the button fills the menu and clears the bindings, so SetTargetItems has to come after
 * it. A table installed later shows in the menu only after FillCountryMenu runs again.
 */
#include "ULaendercodeButton.h"

#include "LandTableLookups.h"
#include "UStaticText.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TLaendercodeButton, TBevelButton)
MA_DEFINE_CLASS(TSepaNonEWRLaendercodeButton, TLaendercodeButton)

namespace {

constexpr uint32_t kNoItem = 0x20202020; // '    '
constexpr int16_t kButtonChosen = 3;

// The kernel's country table.
class KernelLaenderTabelle : public LaenderTabelle {
public:
    int16_t Count() override { return LandTableCount(); }
    std::string Name(int16_t index) override { return LandTableName(index); }
    std::string Code(int16_t index) override { return LandTableCode(index); }
    std::string TextByName(const std::string& name) override { return LandTableShortText(name); }
    bool Flag3(const std::string& code) override { return LandTableInPaymentArea(code); }
    bool Flag5(const std::string& code) override { return LandTableInEconomicArea(code); }
};

KernelLaenderTabelle gKernelTabelle;
// Null stands for the kernel's table. An installed table is only pointed to and not deleted here,
// so its owner must keep it alive until another is set.
LaenderTabelle* gTabelle = nullptr;

TView* WindowItem(TView* view, uint32_t identifier) {
    TView* window = view ? view->GetWindow() : nullptr;
    return window ? window->FindSubView(identifier) : nullptr;
}

} // namespace

std::string LaenderTabelle::TextForCode(const std::string& code) {
    if (code.size() != 2)
        return std::string();
    const int16_t count = Count();
    for (int16_t n = 1; n <= count; ++n)
        if (Code(n) == code)
            return TextByName(Name(n));
    return std::string();
}

std::string LaenderTabelle::CodeForText(const std::string& text) {
    // TextByName gives "" for a country without a text, so an empty search text would otherwise
    // find the first such country.
    if (text.empty())
        return std::string();
    const int16_t count = Count();
    for (int16_t n = 1; n <= count; ++n)
        if (TextByName(Name(n)) == text)
            return Code(n);
    return std::string();
}

LaenderTabelle& GetLaenderTabelle() { return gTabelle ? *gTabelle : gKernelTabelle; }

LaenderTabelle* SetLaenderTabelle(LaenderTabelle* table) {
    LaenderTabelle* old = gTabelle;
    gTabelle = table;
    return old;
}

void TLaendercodeButton::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    TBevelButton::InitFromResource(document, superview, record, length, position);
    fCodeItem = kNoItem;
    fNameItem = kNoItem;
    FillCountryMenu();
}

void TLaendercodeButton::FillCountryMenu() {
    ui::MenuRef menu = GetMenuHandle();
    if (!menu) {
        menu = ui::NewMenu(fMenuId, "");
        SetMenuHandle(menu);
    }
    if (!menu)
        return;
    // Item 1 is deleted each time because the rest move up; emptying first lets the menu be
    // refilled without duplicates.
    while (ui::CountMenuItems(menu) > 0)
        ui::DeleteMenuItem(menu, 1);
    LaenderTabelle& table = GetLaenderTabelle();
    const int16_t count = table.Count();
    for (int16_t n = 1; n <= count; ++n) {
        const std::string text = table.Name(n) + " " + table.Code(n);
        // Countries left out make the menu shorter than the table, so a menu position is no table
        // index.
        if (!ExcludeCountry(text))
            ui::AppendMenuItemText(menu, text);
    }
}

void TLaendercodeButton::SetTargetItems(uint32_t codeItem, uint32_t nameItem) {
    fCodeItem = codeItem;
    fNameItem = nameItem;
}

bool TLaendercodeButton::ExcludeCountry(const std::string&) { return false; }

std::string TLaendercodeButton::ExtractCode(const std::string& menuText) {
    return menuText.size() < 2 ? std::string() : menuText.substr(menuText.size() - 2);
}

void TLaendercodeButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    TBevelButton::DoEvent(source, eventNumber);
    if (eventNumber != kButtonChosen)
        return;
    const int16_t item = GetMenuValue();
    ui::MenuRef menu = GetMenuHandle();
    if (!menu || item < 1)
        return;
    const std::string text = ui::GetMenuItemText(menu, item);
    if (fCodeItem != kNoItem)
        if (auto* code = dynamic_cast<TStaticText*>(WindowItem(this, fCodeItem)))
            code->SetText(ExtractCode(text), true);
    // The last three characters are the blank and the code: "Schweiz CH" has 10, so the first 7
    // give the name "Schweiz" for the lookup.
    if (fNameItem != kNoItem)
        if (auto* name = dynamic_cast<TStaticText*>(WindowItem(this, fNameItem)))
            name->SetText(GetLaenderTabelle().TextByName(text.size() >= 3 ? text.substr(0, text.size() - 3) : ""),
                          true);
}

bool TSepaNonEWRLaendercodeButton::ExcludeCountry(const std::string& menuText) {
    const std::string code = ExtractCode(menuText);
    LaenderTabelle& table = GetLaenderTabelle();
    // A country stays in the menu with Flag3 set and Flag5 not set; with both set, or without
    // Flag3, it is left out.
    return !(table.Flag3(code) && !table.Flag5(code));
}

// Without a root, or when the item is no country button, nothing is bound and nothing fails.
void BindCountryButton(TView* root, uint32_t button, uint32_t codeItem, uint32_t nameItem) {
    if (auto* countries = dynamic_cast<TLaendercodeButton*>(root ? root->FindSubView(button) : nullptr))
        countries->SetTargetItems(codeItem, nameItem);
}

void InitULaendercodeButton() {
    RegisterClassName(TLaendercodeButton::ClassRef());
    RegisterClassName(TSepaNonEWRLaendercodeButton::ClassRef());
}
