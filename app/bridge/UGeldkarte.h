// Reading a money card: the kernel reads the purse's load and payment logs,
// and the command turns them, oldest first, into downloaded entries of an
// own account that stands for the card, with a balance entry after each
// load and after the newest payment, for the account-matching window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "UCommand.h"

class TEigenkonto;

using DMYLongValue = int32_t;

inline constexpr int16_t kGeldkarteTexte = 3104;
inline constexpr int16_t kGeldkarteEintragArtKarte1 = 7;
inline constexpr int16_t kGeldkarteEintragArtKarte2 = 8;
inline constexpr int16_t kGeldkarteEintragArtSaldo = 20;
inline constexpr std::size_t kGeldkarteKontoNameLaenge = 31;

// The logs as the card keeps them (entry 1, at index 0, the newest). Dates
// and times packed (year << 16 | month << 8 | day, hour << 16 | minute << 8
// | second), so that they compare in order.
struct GeldkarteLadung {
    bool flag = false;
    double betrag = 0;
    double saldoDanach = 0;
    std::string konto; // account number (8) and bank code (8) that loaded
    DMYLongValue datum = 0;
    int32_t zeit = 0;
};
struct GeldkarteZahlung {
    bool flag = false;
    double betrag = 0;
    std::string terminal;
    double saldoDanach = 0;
    DMYLongValue datum = 0;
    int32_t zeit = 0;
};
struct GeldkarteDaten {
    double kartennummer = 0;
    std::string waehrung;
    int32_t blz = 0;
    std::vector<GeldkarteLadung> ladungen;
    std::vector<GeldkarteZahlung> zahlungen;
};

// The kernel's read of the card: 0 or the kernel's code.
int32_t GeldkarteLesen(GeldkarteDaten& daten);
// The kernel's purse record from its bytes: false when they are fewer than
// the record; log counts beyond the logs' sizes read as full logs.
bool GeldkarteAusBytes(std::span<const uint8_t> bytes, GeldkarteDaten& daten);

// One downloaded entry: a load or payment (kind 7 or 8) or a balance (20).
struct GeldkarteBuchung {
    int16_t art = 0;
    DMYLongValue datum = 0;
    double cents = 0; // amount, or the balance of a balance entry
    std::string zweck;
    // The counter-party: the name under which one was found, else the bank
    // code and account of a loading account.
    std::string fremdkontoName;
    int32_t fremdBLZ = 0;
    std::string fremdKontonummer;
};

// Whether a counter-party of that name exists.
using FremdkontoSuche = std::function<bool(const std::string& name)>;
// The entries of the logs merged oldest first (a load before a payment of
// the same date and time), each load followed by its balance, the balance
// after the newest payment, then the loads newer than every payment.
std::vector<GeldkarteBuchung> GeldkarteBuchungen(const GeldkarteDaten& daten, const FremdkontoSuche& suche);
// Currency units to whole cents.
double GeldkarteCents(double betrag);

std::string MakeGeldkarteKontoName(const std::string& blzText, const std::string& kartennummerText);

// What the command asks of the program around it; tests put in their own.
struct GeldkarteDienste {
    std::function<int32_t(GeldkarteDaten& daten)> lesen;
    // An own account of that name with one use for the caller; null.
    std::function<TEigenkonto*(const std::string& name)> findEigenkonto;
    // A new own account for the card, stored; null when it cannot be made.
    std::function<TEigenkonto*(const std::string& kurztext, int32_t blz, const std::string& kontonummer,
                               uint32_t waehrung)>
        neuesEigenkonto;
    FremdkontoSuche findFremdkonto;
    // Makes the downloaded entries of the account and opens the matching
    // window of the statement-retrieval document with them. That document
    // lies above the bridge and puts it in at the program's start; without
    // it the command fails before it reads the card.
    std::function<void(TEigenkonto* account, const std::vector<GeldkarteBuchung>& buchungen, uint32_t waehrung)>
        kontoabgleich;
    std::function<void(TEigenkonto* account)> release;
};
GeldkarteDienste StandardGeldkarteDienste();
const GeldkarteDienste& GetGeldkarteDienste();
GeldkarteDienste SetGeldkarteDienste(GeldkarteDienste dienste);

class TGeldkarteCommand : public TCommand {
    MA_DECLARE_CLASS(TGeldkarteCommand)
public:
    virtual void InitGeldkarteCommand(int16_t command);
    void DoIt() override;
    uint32_t fWaehrung = 0; // the card's currency code; euro until read
};
