// An account entry as the matching engine reads it, made field by field in
// the tests: an order or a downloaded booking without a database.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "UKontoabgleich.h"

namespace abgleichtest {

// Both currency defaults below and the view's account currency are this one code, so an entry and
// a view made without further settings agree on the currency.
inline constexpr uint32_t kEUR = 0x45555220; // 'EUR '

// Each getter hands out its field as it stands, so a test states the facts the engine sees and
// nothing is looked up or derived behind them. The few getters that do more are commented below.
struct TestEintrag : AbgleichEintrag {
    int32_t id = 0;
    int16_t kind = 9;
    bool valueDated = false;
    bool gebucht = false;
    bool hasAccount = true;
    uint32_t accountCurrency = kEUR;
    int16_t lead = 0;
    uint32_t currency = kEUR;
    double amount = 0;
    double open = NAN; // NAN: the whole amount is open
    DMYLong entryDate = 0, pendingDate = 0, dueDate = 0, bookingDate = 0;
    std::string nummer;
    double nummerWert = 0;
    std::string referenz;
    std::map<int16_t, std::string> sepa;
    bool hasFremdkonto = false;
    int16_t format = 2;
    std::string bank, konto, kontoNational, name;
    std::string zweck; // lines separated by CR
    std::string buchungstext;
    std::string notiz;
    DMYLong bezugLow = 0, bezugHigh = 0;

    int32_t GetID() override { return id; }
    int16_t GetKind() override { return kind; }
    bool IsValueDated() override { return valueDated; }
    bool IsGebucht() override { return gebucht; }
    bool HasEigenkonto() override { return hasAccount; }
    uint32_t GetEigenkontoWaehrung() override { return accountCurrency; }
    int16_t GetVorlauftage(int16_t) override { return lead; }
    uint32_t GetWaehrung() override { return currency; }
    // The currency asked for is ignored here and in the two getters below: nothing is converted,
    // so a test with a foreign currency sets the amount it wants read.
    double GetSignedAmount(uint32_t) override { return amount; }
    // The mark for "not set" is NAN because 0 is a real value here, an entry with nothing left
    // open. NAN equals nothing, not even itself, hence std::isnan.
    double GetSignedOpenAmount(DMYLong, uint32_t) override { return std::isnan(open) ? amount : open; }
    double GetBetrag(uint32_t) override { return std::fabs(amount); }
    DMYLong GetEntryDate() override { return entryDate; }
    DMYLong GetPendingDate() override { return pendingDate; }
    DMYLong GetDueDate() override { return dueDate; }
    DMYLong GetBookingDate() override { return bookingDate; }
    std::string GetNummerText() override { return nummer; }
    double GetNummerWert() override { return nummerWert; }
    std::string GetSepaReferenz() override { return referenz; }
    std::string GetSepaField(int16_t code) override
    {
        // find() instead of operator[], so that asking for a code that was not set leaves the map
        // as it was and gives an empty text.
        const auto found = sepa.find(code);
        return found == sepa.end() ? std::string() : found->second;
    }
    bool HasFremdkonto() override { return hasFremdkonto; }
    int16_t GetKontoFormat() override { return format; }
    std::string GetFremdBankcode(int16_t) override { return bank; }
    // The national number goes first if a test sets one; GetFremdKontoText gives konto in either
    // case.
    std::string GetFremdKontonummer(int16_t) override { return kontoNational.empty() ? konto : kontoNational; }
    std::string GetFremdKontoText() override { return konto; }
    std::string GetFremdkontoName() override { return name; }
    std::string GetVerwendungszweck(int16_t line) override
    {
        if (line == 0)
            return zweck;
        size_t start = 0;
        for (int16_t n = 1; n < line; ++n) {
            const size_t cr = zweck.find('\r', start);
            if (cr == std::string::npos)
                return {};
            start = cr + 1;
        }
        // The last line has no CR behind it and runs to the end of the text. After a closing CR
        // start equals the length, which substr still accepts and answers with an empty text.
        const size_t end = zweck.find('\r', start);
        return zweck.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string GetBuchungstext() override { return buchungstext; }
    std::string GetBuchungstextOhnePrimanota() override { return buchungstext; }
    bool GetBezugsFenster(DMYLong, DMYLong& low, DMYLong& high) override
    {
        // Both ends are written even if there is no window; the result hangs on the low end alone,
        // 0 meaning that none is set.
        low = bezugLow;
        high = bezugHigh;
        return bezugLow != 0;
    }
    void AppendNotiz(std::string_view text) override { notiz += text; }
};

// A downloaded booking of the kind.
inline TestEintrag Buchung(int32_t id, double amount, DMYLong booked, int16_t kind = 6)
{
    TestEintrag e;
    e.id = id;
    e.kind = kind;
    e.valueDated = true;
    e.gebucht = true;
    e.amount = amount;
    e.entryDate = e.pendingDate = e.dueDate = e.bookingDate = booked;
    return e;
}

// An order of the user of the kind, pending from `pending`, due on `due`.
inline TestEintrag Auftrag(int32_t id, double amount, DMYLong pending, DMYLong due, int16_t kind = 9)
{
    // Unlike a booking, an order keeps the defaults for the rest: not booked, no value date, and a
    // booking date of 0.
    TestEintrag e;
    e.id = id;
    e.kind = kind;
    e.amount = amount;
    e.entryDate = pending;
    e.pendingDate = pending;
    e.dueDate = due;
    return e;
}

// Row selections of a list view.
struct TestAuswahl : ZeilenAuswahl {
    std::vector<bool> rows;
    // Rows count from 1, so row 1 is rows[0]. A row outside the vector is simply not selected,
    // which lets a test start with an empty one.
    bool IsRowSelected(int32_t row) override { return row >= 1 && size_t(row) <= rows.size() && rows[size_t(row - 1)]; }
    void SelectRow(int32_t row) override
    {
        // The vector grows on demand: selecting row 3 of an empty selection makes rows 1 and 2
        // unselected ones.
        if (size_t(row) > rows.size())
            rows.resize(size_t(row));
        rows[size_t(row - 1)] = true;
    }
};

struct TestProtokoll : AbgleichProtokoll {
    bool on = false;
    bool IsTraceMode() override { return on; }
};

// The reconciliation view as the automatic passes see it.
struct TestSicht : AbgleichSicht {
    // The view borrows its entries: the test keeps them alive. The spans handed out look straight
    // into these vectors, so adding an entry can invalidate a span taken earlier.
    std::vector<AbgleichEintrag*> buchungen, eintraege;
    TestAuswahl buchungsAuswahl, eintragsAuswahl;
    int16_t stufe = 1;
    DMYLong runDate = 0;
    TestProtokoll protokoll;
    std::span<AbgleichEintrag* const> GetBuchungen() override { return buchungen; }
    std::span<AbgleichEintrag* const> GetEintraege() override { return eintraege; }
    ZeilenAuswahl& GetBuchungsAuswahl() override { return buchungsAuswahl; }
    ZeilenAuswahl& GetEintragsAuswahl() override { return eintragsAuswahl; }
    int16_t GetAbgleichStufe() override { return stufe; }
    uint32_t GetKontoWaehrung() override { return kEUR; }
    DMYLong GetRunDate() override { return runDate; }
    AbgleichProtokoll* GetProtokoll() override { return &protokoll; }
};

} // namespace abgleichtest
