// The balance answers the financial status tests hand the command: a bank's
// record of one account with its booked balance and, when asked, a pending
// balance and a credit line.
#pragma once

#include <cstring>
#include <string>

#include "HBCIUmsatzRecords.h"
#include "UNumbers.h"

namespace finanzstatustest {

template <size_t N>
void Kurz(unsigned char (&field)[N], const std::string& text)
{
    field[0] = static_cast<unsigned char>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

template <size_t N>
std::string Text(const unsigned char (&field)[N])
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

// Booked on 15.12.2026 at the time (-1: none); the pending balance -12.50
// of 16.12.2026 and the credit line 5000.
inline HBCISaldoRecord SaldoAntwort(const std::string& konto, const std::string& waehrung, double saldo,
                                    bool vorgemerkt, bool kredit, TimeLong zeit)
{
    HBCISaldoRecord r{};
    Kurz(r.konto.kontonummer, konto);
    Kurz(r.konto.bankleitzahl, "12030000");
    Kurz(r.produktName, "Giro");
    Kurz(r.kontoWaehrung, waehrung);
    Kurz(r.gebuchtWaehrung, waehrung);
    r.gebuchtSaldo = saldo;
    r.gebuchtDatum = MakeDMYLong(2026, 12, 15);
    r.gebuchtZeit = zeit;
    r.vorgemerktZeit = -1;
    r.buchungsZeit = -1;
    if (vorgemerkt) {
        Kurz(r.vorgemerktWaehrung, waehrung);
        r.vorgemerktSaldo = -12.5;
        r.vorgemerktDatum = MakeDMYLong(2026, 12, 16);
    }
    if (kredit) {
        Kurz(r.kreditlinieWaehrung, waehrung);
        r.kreditlinie = 5000;
    }
    return r;
}

} // namespace finanzstatustest
