#include "UWaehrung.h"

#include "USystemGlue.h"

TWaehrungKartei* gWaehrungKartei = nullptr;

MA_DEFINE_CLASS(TWaehrung, TMAObject)

void TWaehrung::InitWaehrung(WaehrungCode code)
{
    fCode = code;
    fName.clear();
    fShortText.clear();
    fRate = 0;
    fUnit = 1;
    fFlag = false;
    fRateDate = kNoDate;
}

std::string TWaehrung::GetCodeText()
{
    return WaehrungCodeToText(fCode);
}

WaehrungCode TWaehrung::GetCode()
{
    return fCode;
}

void TWaehrung::Release()
{
    if (--fReferences == 0)
        Free();
}

MA_DEFINE_CLASS(TWaehrungKartei, TSortedList)

void TWaehrungKartei::InitWaehrungKartei()
{
    InitSortedList();
}

void TWaehrungKartei::Free()
{
    ReleaseCurrencies();
    TSortedList::Free();
}

int16_t TWaehrungKartei::Compare(TMAObject* a, TMAObject* b)
{
    const WaehrungCode first = static_cast<TWaehrung*>(a)->fCode;
    const WaehrungCode second = static_cast<TWaehrung*>(b)->fCode;
    return first < second ? -1 : (first > second ? 1 : 0);
}

void TWaehrungKartei::AddWaehrung(TWaehrung* waehrung)
{
    Insert(waehrung);
}

TWaehrung* TWaehrungKartei::FindByCode(WaehrungCode code)
{
    int32_t index = 0;
    TMAObject* found = Search(
        [](TMAObject* element, void* userData) -> int16_t {
            const WaehrungCode wanted = *static_cast<WaehrungCode*>(userData);
            const WaehrungCode have = static_cast<TWaehrung*>(element)->fCode;
            return wanted < have ? -1 : (wanted > have ? 1 : 0);
        },
        &code, index);
    if (found == nullptr)
        return nullptr;
    auto* waehrung = static_cast<TWaehrung*>(found);
    waehrung->Retain();
    return waehrung;
}

double TWaehrungKartei::Convert(TWaehrung* from, TWaehrung* to, bool round, double cents)
{
    double value = cents / 100;
    if (from->fCode == kWaehrungEUR) {
        value *= to->fRate;
    } else {
        value /= from->fRate;
        if (to->fCode != kWaehrungEUR)
            value *= to->fRate;
    }
    if (round) {
        // A unit outside 1, 10 and 100 never reaches the list (the import
        // refuses it); 1 keeps a stray one from dividing by zero.
        const int32_t unit = to->fUnit >= 1 && to->fUnit <= 100 ? to->fUnit : 1;
        const double step = 100 / unit;
        value = RoundDouble(value * step) / step;
    }
    return RoundDouble(value * 100);
}

double TWaehrungKartei::ConvertByCode(WaehrungCode from, WaehrungCode to, bool round, double cents)
{
    if (from == to)
        return cents;
    auto lookUp = [this](WaehrungCode code) -> TWaehrung* {
        TWaehrung* native = code == kWaehrungEUR ? fEUR : (code == kWaehrungDEM ? fDEM : nullptr);
        if (native != nullptr) {
            native->Retain();
            return native;
        }
        return FindByCode(code);
    };
    TWaehrung* source = lookUp(from);
    TWaehrung* target = lookUp(to);
    double result = 0;
    if (source != nullptr && target != nullptr)
        result = Convert(source, target, round, cents);
    if (source != nullptr)
        source->Release();
    if (target != nullptr)
        target->Release();
    return result;
}

bool TWaehrungKartei::FindNativeCurrencies()
{
    if (fDEM == nullptr)
        fDEM = FindByCode(kWaehrungDEM);
    if (fEUR == nullptr)
        fEUR = FindByCode(kWaehrungEUR);
    return fDEM != nullptr && fEUR != nullptr;
}

void TWaehrungKartei::ReleaseCurrencies()
{
    while (fCount > 0) {
        auto* waehrung = static_cast<TWaehrung*>(At(static_cast<int32_t>(fCount)));
        AtDelete(static_cast<int32_t>(fCount));
        waehrung->Release();
    }
    if (fDEM != nullptr)
        fDEM->Release();
    if (fEUR != nullptr)
        fEUR->Release();
    fDEM = nullptr;
    fEUR = nullptr;
}

void InitUWaehrung()
{
    if (gWaehrungKartei != nullptr)
        return;
    auto* list = new TWaehrungKartei();
    list->InitWaehrungKartei();
    gWaehrungKartei = list;
}
