// Scaffolding of the tests of deletions of dated SEPA orders: the deletion
// entries of each family called with the order every test uses.
#pragma once

#include <cstdint>

#include "OrdersAnswerTools.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaDeleteSammelTerminUebLast.h"

namespace sepatermindeletiontest {

using orderstest::Date;
using orderstest::kBank;
using orderstest::kCountry;
using orderstest::kOwn;
using orderstest::S;

// The families of dated single orders.
enum class Kind { kTransfer, kCore, kCor1, kB2B };

// The deletion of the dated single order of `kind` for `date`: 12.50 EUR
// "Miete Januar" to Erika Beispiel, or a 30 EUR "Beitrag" debit of her.
inline int32_t AddEinzelTerminDeletion(CHBCIJob* job, void* ref, Kind kind, int32_t date, const char* id)
{
    if (kind == Kind::kTransfer) {
        return HBCIAddSepaTerminUeberweisungLoeschung(
            job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(), S("Max Muster").Pascal(),
            S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5,
            S("EUR").Pascal(), S("Miete Januar").Pascal(), S("E2E-1").Pascal(), S("").Pascal(), date,
            S(id).Pascal());
    }
    const auto entry = kind == Kind::kCore   ? &HBCIAddSepaTerminLastschriftLoeschung
                       : kind == Kind::kCor1 ? &HBCIAddSepaTerminCor1LastschriftLoeschung
                                             : &HBCIAddSepaTerminFirmenLastschriftLoeschung;
    return entry(job, ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(), S("Verein e.V.").Pascal(),
                 S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 30.0,
                 S("EUR").Pascal(), S("Beitrag").Pascal(), S("E2E-2").Pascal(), S("").Pascal(), date,
                 S("M-77").Pascal(), Date(2025, 3, 1), 2, S("DE98ZZZ09999999999").Pascal(), S(id).Pascal(),
                 S("").Pascal(), S("").Pascal(), S("").Pascal());
}

// A collective order of 3 payments of 30 EUR in all, 1 December 2026 and
// `second`.
inline constexpr int32_t kSammelFirst = (2026 << 16) | (12 << 8) | 1;
inline constexpr int32_t kSammelSecond = (2026 << 16) | (12 << 8) | 21;

inline int32_t AddSammelTerminDeletion(HBCISepaTerminSammelLoeschungEntry* add, CHBCIJob* job, void* ref,
                                       const char* id, int32_t second = kSammelSecond, const char* own = kOwn)
{
    return add(job, ref, S(own).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(), 30.0, S("EUR").Pascal(), 3,
               kSammelFirst, second, S(id).Pascal());
}

} // namespace sepatermindeletiontest
