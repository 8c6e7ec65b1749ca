#include "CHBCIMT940Field86SpardaBank.h"

#include <array>

namespace {

constexpr tGOType k8632 = GOType("8632");
constexpr tGOType k86UN = GOType("86UN");
constexpr tGOType kName = GOType("name");
constexpr tGOType kBute = GOType("bute");
constexpr tGOType kValu = GOType("valu");
constexpr tGOType k86fv = GOType("86fv");

CStr255_AC Trimmed(CStr255_AC text)
{
    CPascalStr_AC::Trim(text);
    return text;
}

} // namespace

bool CHBCIMT940Field86SpardaBank::ResolveCounterAccount()
{
    // Without purpose lines these banks put the posting text into ?32.
    for (int32_t index = 1; index <= CountChildren(); ++index) {
        const CGObjectTree* child = GetChild(index);
        if (child->GetClass() != k8632)
            continue;
        if (GetLong(k86fv) == 0) {
            SetString(kName, CStr255_AC());
            SetString(kBute, Trimmed(child->GetValAsString(kValu)));
        }
        break;
    }
    return CHBCIMT940Field86::ResolveCounterAccount();
}

bool CHBCIMT940Field86SpardaBank::ResolveCounterAccountInLines()
{
    if (CountChildren() > 1 && GetChild(1)->IsKindOf(k86UN)) {
        CGObjectTree* first = GetChild(1);
        const CStr255_AC text = Trimmed(static_cast<const CGObjectTree*>(first)->GetValAsString(kValu));
        if (ClassifyNameLine(text) == 2) {
            SetString(kName, text);
            delete first;
        }
    }
    return CHBCIMT940Field86::ResolveCounterAccountInLines();
}

bool CHBCIMT940Field86SpardaBank::BreakPurposeText() const
{
    return false;
}

int32_t CHBCIMT940Field86SpardaBank::ClassifyNameLine(const CStr255_AC& text)
{
    static constexpr std::array<const char*, 12> kNotNames = {
        "ZS/RE.ABSCHLUSS", "DIVIDENDE", "BAREINZAHLUNG", "GA NR", "GESCH", "RECHNUNGSABSCHL",
        "LOSGEWINN",       "EC ",       "UMBUCHUNG",     "GUTSCHRIFT", "EC-", "SCHECK"};
    CStr255_AC upper = text;
    CPascalStr_AC::UpperCase(upper);
    const std::string_view view = upper.View();
    for (const char* start : kNotNames)
        if (view.starts_with(start))
            return 0;
    if (!view.empty() && view[0] >= '0' && view[0] <= '9')
        return 0;
    if (ContainsWord(upper, CStr255_AC("GAA")))
        return 0;
    return 2;
}
