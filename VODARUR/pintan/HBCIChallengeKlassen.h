// The challenge class and parameters that an HKTAN carries for each order,
// per HHD form of the TAN generators, and the values of one order that the
// parameters are taken from.
//
// The rows are product data: resources/hhd/challenge-classes.tsv, compiled
// into HBCIChallengeKlassenTabelle() at build time. A parameter names a data
// element of the order segment by its path ("BTG.value", "sepa.dst.iban");
// an empty path keeps its place empty. The orders' values reach the filler
// through a reader that the order layer installs: this layer does not know
// the order classes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DMYLong.h"

class CHBCIAuftragsSegment;

// The table's forms: the rows of 1.2 serve procedures of HHD 1.3 whose job
// has no 1.3 row.
enum class HBCIChallengeForm : int32_t { kHHD12, kHHD13, kHHD14 };

// How a parameter is written: as it stands, an amount ("1234,56": decimal
// comma, two decimals, no currency) or a date (YYYYMMDD).
enum class HBCIChallengeWertArt : int32_t { kText, kBetrag, kDatum };

struct HBCIChallengeParameterSpalte {
    const char* pfad;               // "" for a place that stays empty
    HBCIChallengeWertArt art;
    bool nurMitBetragsPflicht;      // only when the bank asks for the amount
};

struct HBCIChallengeKlassenZeile {
    const char* job;                // segment code
    HBCIChallengeForm form;
    int32_t klasse;
    std::span<const HBCIChallengeParameterSpalte> parameter;
};

// Every row, in the table's order.
std::span<const HBCIChallengeKlassenZeile> HBCIChallengeKlassenTabelle();

// The row for `job` in `form`; for 1.3 the 1.2 row when there is no 1.3 one.
// Null when the table lists the job in neither.
const HBCIChallengeKlassenZeile* FindChallengeKlasse(std::string_view job, HBCIChallengeForm form);

// The values of one order by path. A later value of a path replaces the
// earlier one.
class HBCIChallengeWerte {
public:
    void SetText(std::string_view pfad, std::string_view text);
    void SetBetrag(std::string_view pfad, double betrag);
    void SetDatum(std::string_view pfad, const vodarur::DMYLong& datum);

    bool Has(std::string_view pfad) const { return Find(pfad) != nullptr; }
    // The parameter's text in the column's form; empty for an unknown path,
    // an empty place, or a date or amount that is not set.
    std::string GetText(const HBCIChallengeParameterSpalte& spalte) const;

private:
    struct Wert {
        std::string pfad;
        HBCIChallengeWertArt art;
        std::string text;
        double betrag;
        vodarur::DMYLong datum;
    };
    const Wert* Find(std::string_view pfad) const;
    Wert& Slot(std::string_view pfad);

    std::vector<Wert> fWerte;
};

// An amount as a challenge parameter: rounded to cents, decimal comma, two
// decimals.
std::string FormatChallengeBetrag(double betrag);

// Reads an order's values into `werte`; false when it knows no values of
// the order's class (the order still gets its class).
using HBCIChallengeWerteLeser = bool (*)(CHBCIAuftragsSegment& order, HBCIChallengeWerte& werte);
// Installs the reader (null: none) and answers the previous one.
HBCIChallengeWerteLeser SetChallengeWerteLeser(HBCIChallengeWerteLeser leser);
HBCIChallengeWerteLeser GetChallengeWerteLeser();
