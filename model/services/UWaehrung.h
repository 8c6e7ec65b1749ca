// Currencies and their rates against the euro: the in-memory list of the
// currencies the program knows while a database is open, and the
// conversion of amounts (cents) between them through the euro. The euro
// and the Deutsche Mark are always in the list; a conversion with a code
// the list does not hold answers 0.
//
// The currencies are reference counted: FindByCode hands out a retained
// currency that the caller releases.
#pragma once

#include <cstdint>
#include <string>

#include "UList.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class TWaehrung : public TMAObject {
    MA_DECLARE_CLASS(TWaehrung)
public:
    // Empty name and short text, rate 0, unit 1, flag 0, no rate date.
    virtual void InitWaehrung(WaehrungCode code);
    virtual std::string GetCodeText();
    virtual WaehrungCode GetCode();

    void Retain() { ++fReferences; }
    // Frees the currency when the last reference goes.
    void Release();

    WaehrungCode fCode = kNoWaehrung;
    std::string fName;      // at most 51 characters
    std::string fShortText; // at most 13 characters
    double fRate = 0;       // units of this currency per euro
    int16_t fUnit = 1;      // rounding step in cents: 1, 10 or 100
    bool fFlag = false;
    DMYLong fRateDate = kNoDate;

private:
    int32_t fReferences = 1;
};

class TWaehrungKartei : public TSortedList {
    MA_DECLARE_CLASS(TWaehrungKartei)
public:
    virtual void InitWaehrungKartei();
    void Free() override;
    // Sorted by code; equal codes stand side by side.
    int16_t Compare(TMAObject* a, TMAObject* b) override;

    // The list takes the caller's reference.
    virtual void AddWaehrung(TWaehrung* waehrung);
    // Retained; nil when the list holds no currency with the code.
    virtual TWaehrung* FindByCode(WaehrungCode code);
    // Cents of `from` in cents of `to`, through the euro; with `round`, to
    // the target's unit first.
    virtual double Convert(TWaehrung* from, TWaehrung* to, bool round, double cents);
    // Equal codes give the amount as it is; an unknown code gives 0.
    virtual double ConvertByCode(WaehrungCode from, WaehrungCode to, bool round, double cents);
    // Looks up and keeps the euro and the Deutsche Mark; false when one is
    // missing.
    virtual bool FindNativeCurrencies();
    // Releases every currency and the two kept references.
    virtual void ReleaseCurrencies();

    TWaehrung* fDEM = nullptr;
    TWaehrung* fEUR = nullptr;
};

// The program's one currency list, made by InitUWaehrung.
extern TWaehrungKartei* gWaehrungKartei;
void InitUWaehrung();
