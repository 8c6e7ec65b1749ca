// The order of one pending entry in its account's kernel job: which kernel
// entry the entry's kind, order type, collective choice and the account's
// retrieval mode call for, and the values it takes, in the kernel's order.
//
// The choice is made over plain values (AuftragsWerte) and yields plain
// calls (KernelAuftrag), so that the one source that talks to the kernel's
// entries never meets the program's entry and account types, and so that a
// recording kernel can stand in for the real one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class CHBCIJob;
class TKontoeintrag;

// Texts, 32-bit numbers and amounts in currency units.
using KernelAuftragsWert = std::variant<std::string, int32_t, double>;

struct KernelAuftrag {
    std::string entry; // the kernel entry's name
    int32_t refCon = 0;
    std::vector<KernelAuftragsWert> args;
};

// An entry kind or order type that no kernel entry serves, and a retrieval
// mode that no query serves.
inline constexpr int32_t kAuftragsartUnbekannt = -32531;
inline constexpr int32_t kAbrufartUnbekannt = -32530;

// Everything of one entry and its own account that its order needs.
struct AuftragsWerte {
    int32_t refCon = 0;
    int16_t kind = 0;
    int16_t orderType = 0;

    std::string ownNummer, ownBLZ, ownSub, ownName, ownIBAN;
    int32_t ownLand = 280;
    std::string partyNummer, partyBLZ, partyName, partyIBAN, partyBIC;
    int32_t partyLand = 280;
    double betrag = 0; // currency units, to the cent
    std::string waehrung;
    std::string key, keyExt, purpose;
    std::string sepaRef, purposeCode;
    int32_t termin = 0;
    int32_t ersteAusfuehrung = 0, letzteAusfuehrung = 0;
    std::string turnusEinheit;
    int32_t turnusIntervall = 0, turnusTag = 0;
    std::string mandatsRef, glaeubigerID, anschrift2, anschrift3, anschriftLand;
    int32_t mandatsDatum = 0;
    int32_t sequenzTyp = 0;
    int32_t lastschriftVerfahren = 1;
    std::string auftraggeber1, auftraggeber2, auftraggeber3;
    std::string adresse1, adresse2, adresse3, adressLand;
    // The foreign payment: the account in the foreign forms (format codes
    // 3000 and 3), the extension's fields by number (index 0 unused) and
    // the entry's columns 8012 and 8015.
    std::string partyKontoAusland, partyBankAusland;
    std::array<KernelAuftragsWert, 28> ext{};
    std::string spalte8012, spalte8015;
    bool hatMeldesaetze = false;

    // The own account.
    bool hatKonto = false;
    int16_t abrufart = 0;
    int16_t einzelbuchungSchwelle = 0;
    int32_t letzterAbruf = 0;
    std::string kontoWaehrung;
    int32_t waehrungSeit = 0;
};

// Indexes of the collective choices and of the counters per kind and type.
using SammlerWahl = std::array<bool, 14>;
using AuftragsZaehler = std::array<int16_t, 21>;

// The single-booking wish of a SEPA collective order: 3 (not stated)
// without an account or threshold; else 2 when the threshold is not above
// the collective count (plus the single count when those are merged), 1
// otherwise.
int16_t GetEinzelbuchung(bool hatKonto, int16_t schwelle, int16_t sammelAnzahl, int16_t einzelAnzahl, bool merge);

// The kernel calls for one entry, in order; each after the first is made
// only when the one before it succeeded. 0, or the code of an entry that
// no kernel entry serves (then no calls).
int32_t BaueKernelAuftraege(const AuftragsWerte& werte, int32_t today, const SammlerWahl& sammler,
                            const AuftragsZaehler& zaehler, std::vector<KernelAuftrag>& calls);

// The own account name's split for the foreign transfers: 35 characters
// and the rest.
void TeileName(const std::string& name, std::string& part1, std::string& part2);

// Makes one call of the real kernel; the kernel's result code. An unknown
// entry name is -32000.
int32_t RufeKernelAuftrag(CHBCIJob* job, const KernelAuftrag& call);

// The values of a pending entry and its own account for its order; the
// amount in the order currency that the account gives for the entry.
AuftragsWerte LiesAuftragsWerte(TKontoeintrag* entry, int32_t today);
