// What an own account allows of an order: payment kinds by channel and
// order type, the derived entry-kind bits, lead times, currencies around
// the euro changeover, amount limits and the questions to the bank's
// parameter data.
#include <array>
#include <climits>

#include "UEigenkonto.h"
#include "UWaehrung.h"

namespace {

// Packs four characters into one number, the first in the highest byte: "HAOM" becomes 0x48414F4D.
// The parameter type admits only arrays of five characters, that is four and the closing zero.
constexpr uint32_t VorfallIdent(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

// GetGeschaeftsvorfall uses the bit as the index, so each entry must stand at the position its
// first number gives. The segment does not identify an entry: bits 34, 35 and 36 all have HKDDE.
constexpr std::array<Geschaeftsvorfall, kGeschaeftsvorfallCount> kGeschaeftsvorfaelle{{
    {0, "HKAOM", VorfallIdent("HAOM"), VorfallIdent("sAOM")},  {1, "HKUEB", VorfallIdent("HGSE"), VorfallIdent("sGSE")},
    {2, "HKLAS", VorfallIdent("HLSE"), VorfallIdent("sLSE")},  {3, "HKSUB", VorfallIdent("HGSZ"), VorfallIdent("sGSZ")},
    {4, "HKSLA", VorfallIdent("HLSZ"), VorfallIdent("sLSZ")},  {5, "HKTUE", VorfallIdent("HGTE"), VorfallIdent("sGTE")},
    {6, "HKSTP", VorfallIdent("HASP"), VorfallIdent("sASP")},  {7, "HKTSE", VorfallIdent("HGTZ"), VorfallIdent("sGTZ")},
    {8, "HKSLE", VorfallIdent("HLTZ"), VorfallIdent("sLTZ")},  {9, "HKDAE", VorfallIdent("HGDA"), VorfallIdent("sGDA")},
    {10, "HKESU", VorfallIdent("HAEU"), VorfallIdent("sAEU")}, {11, "HKUMB", VorfallIdent("HGUM"), VorfallIdent("sGUM")},
    {12, "HKEIL", VorfallIdent("HGEE"), VorfallIdent("sGEE")}, {13, "HKDTE", VorfallIdent("HGEZ"), VorfallIdent("sGEZ")},
    {14, "HKAUB", VorfallIdent("HAUS"), VorfallIdent("sAUS")}, {15, "HKCCS", VorfallIdent("HGPE"), VorfallIdent("sGPE")},
    {16, "HKCCM", VorfallIdent("HGPS"), VorfallIdent("sGPS")}, {17, "HKCDS", VorfallIdent("HLPE"), VorfallIdent("sLPE")},
    {18, "HKCDD", VorfallIdent("HLPS"), VorfallIdent("sLPS")}, {19, "HKBDS", VorfallIdent("HLBE"), VorfallIdent("sLBE")},
    {20, "HKBDD", VorfallIdent("HLBS"), VorfallIdent("sLBS")}, {21, "HKCSE", VorfallIdent("HGPT"), VorfallIdent("sGPT")},
    {22, "HKCME", VorfallIdent("HGPZ"), VorfallIdent("sGPZ")}, {23, "HKDSE", VorfallIdent("HLPT"), VorfallIdent("sLPT")},
    {24, "HKDME", VorfallIdent("HLPZ"), VorfallIdent("sLPZ")}, {25, "HKBSE", VorfallIdent("HLBT"), VorfallIdent("sLBT")},
    {26, "HKBME", VorfallIdent("HLBZ"), VorfallIdent("sLBZ")}, {27, "DKURK", VorfallIdent("HGUR"), VorfallIdent("sGUR")},
    {28, "HKCSU", VorfallIdent("HSEE"), VorfallIdent("sSEE")}, {29, "HKCMU", VorfallIdent("HSES"), VorfallIdent("sSES")},
    {30, "HKCDE", VorfallIdent("HSED"), VorfallIdent("sSED")}, {31, "HKCUM", VorfallIdent("HSEU"), VorfallIdent("sSEU")},
    {32, "HKDSC", VorfallIdent("HLCE"), VorfallIdent("sLCE")}, {33, "HKDMC", VorfallIdent("HLCZ"), VorfallIdent("sLCZ")},
    {34, "HKDDE", VorfallIdent("HLSD"), VorfallIdent("sLSD")}, {35, "HKDDE", VorfallIdent("HLSB"), VorfallIdent("sLSB")},
    {36, "HKDDE", VorfallIdent("HLS1"), VorfallIdent("sLS1")},
}};

// The entry kind and order type that test a business transaction's bit.
struct OrderOfVorfall {
    int16_t kind;
    int16_t orderType;
    int16_t bit;
};
// Several pairs may share a bit: kind 9 with order type 33 and kind 10 with 3 or 5 all test bit
// 14. A pair must not appear twice, since the search in GeschaeftsvorfallBit stops at the first
// match.
constexpr OrderOfVorfall kOrdersOfVorfaelle[] = {
    {9, 31, 0},  {2, 1, 1},   {3, 1, 2},   {2, 3, 3},   {3, 3, 4},   {2, 4, 5},   {9, 32, 6},  {2, 5, 7},
    {3, 5, 8},   {2, 6, 9},   {9, 30, 10}, {2, 9, 11},  {2, 7, 12},  {2, 8, 13},  {9, 33, 14}, {10, 3, 14},
    {10, 5, 14}, {9, 34, 15}, {9, 35, 16}, {11, 34, 17}, {11, 35, 18}, {11, 36, 19}, {11, 37, 20}, {9, 38, 21},
    {9, 39, 22}, {11, 38, 23}, {11, 39, 24}, {11, 40, 25}, {11, 41, 26}, {2, 10, 27}, {9, 44, 28}, {9, 45, 29},
    {9, 46, 30}, {9, 47, 31}, {11, 42, 32}, {11, 51, 32}, {11, 43, 33}, {11, 52, 33}, {11, 48, 34}, {11, 49, 35},
    {11, 50, 36},
};

// Online transfers and debits that make the entry kinds possible; the
// foreign payments (bits 0, 6, 10, 14) count for neither.
constexpr int16_t kUeberweisungVorfaelle[] = {1, 3, 5, 7, 9, 11, 12, 13, 15, 16, 21, 22, 27, 28, 29, 30, 31};
// These are the bits that kOrdersOfVorfaelle gives to kinds 3 and 11. A new debit bit has to be
// added here too, or it will not make the entry kind possible.
constexpr int16_t kLastschriftVorfaelle[] = {2, 4, 8, 17, 18, 19, 20, 23, 24, 25, 26, 32, 33, 34, 35, 36};

constexpr DMYLong kEuroUmstellung = MakeDMYLong(2002, 1, 1);
constexpr DMYLong kSepaLastschriftDatum = MakeDMYLong(2016, 11, 20);
// Together with kOffenMaximum this marks a lead time without limits. GetVorlaufzeiten adds extra
// days only after it has replaced this value by a real minimum.
constexpr int32_t kOffenMinimum = -2147483647;
constexpr int32_t kOffenMaximum = 2147483647;

// The bit has to lie between 0 and 63, as other shifts are undefined. GeschaeftsvorfallBit can
// give -1, so its result is tested before it comes here.
bool FlagBitSet(uint64_t flags, int16_t bit) { return ((flags >> bit) & 1U) != 0; }

// Order types of scheduled and of standing orders.
bool IsTerminOrderType(int16_t orderType) { return orderType == 4 || orderType == 5 || (orderType >= 38 && orderType <= 43); }
bool IsDauerOrderType(int16_t orderType) {
    return orderType == 6 || orderType == 46 || (orderType >= 48 && orderType <= 50);
}

// The lead time of a SEPA debit when the bank names none.
int32_t SepaLastschriftVorgabe(int16_t orderType, int16_t sequenceType) {
    // These order types have a lead time of one day whatever the date and the sequence type.
    switch (orderType) {
    case 36: case 37: case 40: case 41: case 42: case 43: case 49: case 50: case 51: case 52:
        return 1;
    default:
        break;
    }
    if (Today() >= kSepaLastschriftDatum)
        return 1;
    // Before the changeover date, sequence types 1 and 4 need five days and the others two: order
    // type 38 gives 5 with sequence type 1 and 2 with sequence type 2.
    return sequenceType == 1 || sequenceType == 4 ? 5 : 2;
}

// Equal currencies need no table. Between different ones the result is 0 as long as
// gWaehrungKartei is not set, which a caller cannot tell from a converted amount of 0.
double EigenkontoConvertCents(WaehrungCode from, WaehrungCode to, double cents) {
    if (from == to)
        return cents;
    return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(from, to, true, cents) : 0;
}

} // namespace

// The checked access throws for a bit outside the table; a negative bit becomes a huge index and
// throws as well.
const Geschaeftsvorfall& GetGeschaeftsvorfall(int16_t bit) { return kGeschaeftsvorfaelle.at(static_cast<size_t>(bit)); }

// Returns -1 for a pair that is not in the table. Callers must test for it before using the result
// as a shift or an index.
int16_t GeschaeftsvorfallBit(int16_t kind, int16_t orderType) {
    for (const OrderOfVorfall& order : kOrdersOfVorfaelle)
        if (order.kind == kind && order.orderType == orderType)
            return order.bit;
    return -1;
}

// Only channel 4 has segments; other channels and unknown pairs give an empty string. Channel 4,
// kind 9 and order type 34 lead to bit 15 and so to "HKCCS".
std::string GeschaeftsvorfallSegment(int16_t channel, int16_t kind, int16_t orderType) {
    const int16_t bit = channel == 4 ? GeschaeftsvorfallBit(kind, orderType) : -1;
    return bit < 0 ? std::string() : std::string(GetGeschaeftsvorfall(bit).segment);
}

bool TEigenkonto::IsZahlungsartErlaubt(int16_t kind, int16_t channel, int16_t orderType) {
    // The third channel's set is always empty: nothing goes that way, also
    // not the entry kinds allowed on every other channel.
    if (channel < 1 || channel > 4 || channel == 3)
        return false;
    // A pair without a table entry counts as not allowed, because the test for -1 comes before the
    // shift.
    const auto online = [&] {
        const int16_t bit = GeschaeftsvorfallBit(kind, orderType);
        return bit >= 0 && FlagBitSet(fGeschaeftsvorfaelle, bit);
    };
    // The step through uint32_t keeps a set top bit from being extended into bits 32 to 63 when
    // the signed field is widened.
    const uint64_t eintragsarten = static_cast<uint32_t>(fEintragsarten);
    const uint64_t druck = static_cast<uint32_t>(fDruckZahlungsarten);
    const uint64_t datei = static_cast<uint32_t>(fDateiZahlungsarten);
    switch (kind) {
    case 2:
    case 3: {
        // Kinds 2 and 3 use the same number, 1 or 2, in the entry kinds, the print set and the
        // file set. The entry kind is tested first and, when missing, rules out every channel.
        const int16_t own = kind == 2 ? 1 : 2;
        if (!FlagBitSet(eintragsarten, own))
            return false;
        if (channel == 1)
            return FlagBitSet(druck, own);
        // In the file set, order type 5 has bits of its own, two higher: kind 3 with order type 5
        // tests bit 4, with another order type bit 2.
        if (channel == 2)
            return FlagBitSet(datei, orderType == 5 ? own + 2 : own);
        return online();
    }
    case 4:
        return channel == 1 && FlagBitSet(eintragsarten, 4);
    case 5:
        return channel == 1 && FlagBitSet(eintragsarten, 3);
    case 6:
        // Kinds 6, 7, 8 and 22 depend on their entry-kind bit alone and are allowed alike on
        // channels 1, 2 and 4.
        return FlagBitSet(eintragsarten, 5);
    case 7:
        return FlagBitSet(eintragsarten, 6);
    case 8:
        return FlagBitSet(eintragsarten, 7);
    case 22:
        return FlagBitSet(eintragsarten, 0);
    case 9:
        // Unlike kinds 2 and 3, kind 9 does not ask for an entry-kind bit; the set of the channel
        // alone decides.
        if (channel == 1)
            return FlagBitSet(druck, 5);
        if (channel == 2)
            return FlagBitSet(datei, 5);
        return online();
    case 10:
        return channel == 4 && (orderType == 3 || orderType == 5) && FlagBitSet(fGeschaeftsvorfaelle, 14);
    case 11:
        // Kind 11 has no print way, so channel 1 ends in false below.
        if (channel == 2)
            return FlagBitSet(datei, 6);
        return channel == 4 && online();
    default:
        return false;
    }
}

// Works out two entry-kind bits from the online, print and file sets and stores them. They do not
// follow a change of those sets by themselves, so this has to run afterwards. The other entry-kind
// bits stay as they are.
void TEigenkonto::UpdateEintragsarten() {
    const uint64_t druck = static_cast<uint32_t>(fDruckZahlungsarten);
    const uint64_t datei = static_cast<uint32_t>(fDateiZahlungsarten);
    const auto anyOnline = [&](const auto& bits) {
        for (int16_t bit : bits)
            if (FlagBitSet(fGeschaeftsvorfaelle, bit))
                return true;
        return false;
    };
    // The print and file bits are those that IsZahlungsartErlaubt tests for kinds 2 and 9; the
    // debits below do the same for kinds 3 and 11. If a bit changes there, it has to change here
    // too.
    const bool transfers = anyOnline(kUeberweisungVorfaelle) || FlagBitSet(druck, 1) || FlagBitSet(druck, 5) ||
                           FlagBitSet(datei, 1) || FlagBitSet(datei, 3) || FlagBitSet(datei, 5);
    const bool debits = anyOnline(kLastschriftVorfaelle) || FlagBitSet(druck, 2) || FlagBitSet(datei, 2) ||
                        FlagBitSet(datei, 4) || FlagBitSet(datei, 6);
    // Clears as well as sets, so that an entry kind disappears when its last payment way is
    // withdrawn.
    const auto set = [&](int32_t bit, bool on) {
        if (on)
            fEintragsarten |= int32_t(1) << bit;
        else
            fEintragsarten &= ~(int32_t(1) << bit);
    };
    set(kEintragsartUeberweisungBit, transfers);
    set(kEintragsartLastschriftBit, debits);
}

// Kinds 3, 7, 8, 9 and 11 always take the SEPA form, and only kind 2 depends on the account. For
// it, any permitted way of kind 9 listed below decides for SEPA before the older online transfers
// are looked at.
bool TEigenkonto::IsSepaFormFuer(int16_t kind) {
    switch (kind) {
    case 3: case 7: case 8: case 9: case 11:
        return true;
    case 2:
        break;
    default:
        return false;
    }
    if (IsZahlungsartErlaubt(9, 1, 34) || IsZahlungsartErlaubt(9, 2, 35))
        return true;
    // Order types 30 to 33 of kind 9 are not in the list, so an account that allows only those is
    // not given the SEPA form on their account.
    for (int16_t orderType : {34, 35, 38, 39, 44, 45, 46, 47})
        if (IsZahlungsartErlaubt(9, 4, orderType))
            return true;
    // Order type 2 has no entry for kind 2 and simply counts as not allowed. One permitted type
    // from this range is enough for the older form.
    for (int16_t orderType = 1; orderType <= 9; ++orderType)
        if (IsZahlungsartErlaubt(2, 4, orderType))
            return false;
    // Reached when neither group is allowed. Order type 10 then still calls for the older form; an
    // account that allows nothing at all gets the SEPA form.
    return !IsZahlungsartErlaubt(2, 4, 10);
}

// Gives the range of days between which an order may be scheduled. Order types that are neither
// scheduled nor standing, and kinds below 2, keep the open range set first.
void TEigenkonto::GetVorlaufzeiten(int16_t kind, int16_t channel, int16_t orderType, int16_t sequenceType,
                                   int32_t& minimum, int32_t& maximum) {
    minimum = kOffenMinimum;
    maximum = kOffenMaximum;
    if (!(IsTerminOrderType(orderType) || IsDauerOrderType(orderType)) || kind < 2)
        return;
    const auto zugang = [&] {
        return EigenkontoZugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    };
    // Sets a minimum of at least one day. The bank's values count only on channel 4, with an HBCI
    // access through the kernel and an answer of 0; otherwise the minimum is 1 and the maximum
    // stays open.
    const auto bankLeadTime = [&] {
        if (channel != 4) {
            minimum = 1;
            return;
        }
        if (HasKernelHBCIZugang()) {
            const std::string segment = GeschaeftsvorfallSegment(channel, kind, orderType);
            // Separate variables keep values from a failed query out of the result.
            int32_t low = 0, high = 0;
            if (GetEigenkontoKernel().GetVorlaufzeit(zugang(), segment, low, high) == 0) {
                minimum = low <= 0 ? 1 : low;
                maximum = high;
                return;
            }
        }
        minimum = 1;
        maximum = kOffenMaximum;
    };
    switch (kind) {
    case 2:
    case 3:
        bankLeadTime();
        break;
    case 9:
        bankLeadTime();
        // The extra days go on top of the bank's minimum and leave the maximum alone: a minimum of
        // 2 and one extra day give 3.
        minimum += GetZusatztageSepaGutschrift();
        break;
    case 10:
        minimum = 1;
        break;
    case 11: {
        // Debits start from the SEPA default instead of one day, and it also replaces a bank
        // minimum of 0 or less. With a default of 5, a bank value of 0 and two extra days, the
        // minimum is 7.
        const int32_t vorgabe = SepaLastschriftVorgabe(orderType, sequenceType);
        minimum = vorgabe;
        if (channel == 4) {
            maximum = kOffenMaximum;
            int32_t low = 0, high = 0;
            if (HasKernelHBCIZugang() &&
                GetEigenkontoKernel().GetSepaLastschriftVorlaufzeiten(
                    zugang(), GeschaeftsvorfallSegment(channel, kind, orderType), sequenceType, low, high) == 0) {
                minimum = low <= 0 ? vorgabe : low;
                maximum = high;
            }
        }
        minimum += GetZusatztageSepaLastschrift();
        break;
    }
    default:
        break;
    }
}

// ---- currencies and amounts

WaehrungCode TEigenkonto::GetKontowaehrung() {
    // The stored currency is not changed: an account kept in DEM merely reports EUR from 1 January
    // 2002 on.
    return fWaehrung == kWaehrungDEM && Today() >= kEuroUmstellung ? kWaehrungEUR : fWaehrung;
}

// An account kept in DEM counts as DEM up to the end of 2001. One in another currency changes to
// EUR on its own fEuroDatum, but on 1 January 2002 at the latest.
WaehrungCode TEigenkonto::GetWaehrungAm(DMYLong date) {
    if (date >= kEuroUmstellung || (fWaehrung != kWaehrungDEM && date >= fEuroDatum))
        return kWaehrungEUR;
    return kWaehrungDEM;
}

void TEigenkonto::GetEuroDatum(DMYLong& date) {
    date = fWaehrung == kWaehrungDEM && Today() >= kEuroUmstellung ? kEuroUmstellung : fEuroDatum;
}

// Today's date decides, not the date of an order. Kind 5 is exempt and may still use DEM after the
// changeover.
bool TEigenkonto::IsWaehrungErlaubt(WaehrungCode currency, int16_t kind, int16_t channel, int32_t) {
    if (kind != 5 && Today() >= kEuroUmstellung && currency == kWaehrungDEM)
        return false;
    return channel >= 1 && channel <= 4 && (currency == kWaehrungDEM || currency == kWaehrungEUR);
}

// Keeps the currency if it is allowed and otherwise switches between the two: after the changeover
// DEM becomes EUR for kind 2 but stays DEM for kind 5.
WaehrungCode TEigenkonto::GetErlaubteWaehrung(WaehrungCode currency, int16_t kind, int16_t channel, int32_t unused) {
    if (IsWaehrungErlaubt(currency, kind, channel, unused))
        return currency;
    return currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
}

double TEigenkonto::GetMaxBetrag(WaehrungCode, int16_t, int16_t channel, int32_t) {
    return channel >= 1 && channel <= 4 ? kMaxBetrag : 0;
}

// A stored limit of 0 means that none is set, so kMaxBetrag takes its place. It is read as an
// amount in the limit's currency and converted like a stored one.
double TEigenkonto::GetHoechstbetragIn(WaehrungCode currency) {
    return EigenkontoConvertCents(fHoechstbetragWaehrung, currency, fHoechstbetrag == 0 ? kMaxBetrag : fHoechstbetrag);
}

double TEigenkonto::GetZugangHoechstbetragIn(WaehrungCode currency) {
    return EigenkontoConvertCents(fZugangHoechstbetragWaehrung, currency,
                        fZugangHoechstbetrag == 0 ? kMaxBetrag : fZugangHoechstbetrag);
}

// Here 0 is a real value and is not replaced by kMaxBetrag, unlike in the two limits above.
double TEigenkonto::GetKreditlimitIn(WaehrungCode currency) {
    return EigenkontoConvertCents(fKreditlimitWaehrung, currency, fKreditlimit);
}

// ---- the bank's parameter data

bool TEigenkonto::IsHBCIVerfahren() { return GetEigenkontoKernel().IsHBCIProcedure(fVerfahren); }
bool TEigenkonto::IsPayPalVerfahren() { return GetEigenkontoKernel().IsPayPalProcedure(fVerfahren); }
bool TEigenkonto::HasKernelHBCIZugang() { return fZugangsart == kKernelZugangsart && IsHBCIVerfahren(); }
bool TEigenkonto::HasKernelPayPalZugang() { return fZugangsart == kKernelZugangsart && IsPayPalVerfahren(); }

bool TEigenkonto::BankErlaubtEinzelbuchung() {
    if (!HasKernelHBCIZugang())
        return false;
    const EigenkontoZugang zugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    EigenkontoKernel& kernel = GetEigenkontoKernel();
    // The order matters: the first job the bank supports gives the answer, and later ones are not
    // asked. With HKDME and HKCME supported, HKDME decides.
    for (const char* code : {"HKCCM", "HKDME", "HKCME", "HKDMC"})
        if (kernel.BPDSupportsJob(zugang, code))
            return kernel.IsSepaEinzelbuchungErlaubt(zugang, code);
    return false;
}

// Asks the user's parameter data whether the job is allowed for this account. Without an HBCI
// access through the kernel it returns false and leaves flag and limit untouched, so the caller
// should set them beforehand.
bool TEigenkonto::GetJobLimit(std::string_view code, bool& flag, EigenkontoJobLimit& limit) {
    if (!HasKernelHBCIZugang())
        return false;
    const EigenkontoZugang zugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    // The currency comes from GetKontowaehrung, so an account kept in DEM is looked up as a EUR
    // account after the changeover.
    const EigenkontoUPDKonto konto{GetLaenderkennzeichen(), BLZToStr(GetBLZ()), GetKontonummer(1000),
                                   GetUnterkontomerkmal(), WaehrungCodeToText(GetKontowaehrung())};
    return GetEigenkontoKernel().UPDIsJobAllowed(zugang, konto, code, flag, limit);
}

// The limit is dropped, but flag is passed through and, as in GetJobLimit, stays unset without an
// HBCI access.
bool TEigenkonto::IsJobErlaubt(std::string_view code, bool& flag) {
    EigenkontoJobLimit limit;
    return GetJobLimit(code, flag, limit);
}
