/*
 * Turns the logs read from a money card into entries for the account-matching window. The command
 * reads the card through a replaceable set of services, finds or creates the own account that
 * stands for it, has the two logs merged into one list and hands account, list and currency to the
 * matching service. That service is not among the standard ones and has to be set before the
 * command runs. The account is held from its lookup until the matching service has returned or
 * thrown, and is then released.
 */
#include "UGeldkarte.h"

#include <cmath>

#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UHBCI.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TGeldkarteCommand, TCommand)

namespace {

// Reported when no account object could be made for the card.
constexpr int32_t kGeldkarteMemFull = -108;
// No matching window to show the card's entries in: the card is not read,
// rather than read into nothing.
constexpr int32_t kGeldkarteOhneAbgleich = -4;
constexpr std::size_t kLadeKontoLaenge = 16;
constexpr std::size_t kTerminalKennungLaenge = 4;

// Built on first use, so the order in which source files are initialised does not matter.
// SetGeldkarteDienste replaces the contents of this one object, so references handed out earlier
// see the new services.
GeldkarteDienste& GeldkarteDiensteRef()
{
    static GeldkarteDienste dienste = StandardGeldkarteDienste();
    return dienste;
}

std::string GeldkarteText(int16_t item) { return res::GetIndString(kGeldkarteTexte, item); }

std::string GeldkarteZeit(int32_t zeit) { return TimeToString(zeit); }

// A balance entry carries its amount in the same field as a movement; purpose text and
// counter-party stay empty.
GeldkarteBuchung SaldoBuchung(DMYLongValue datum, double cents)
{
    GeldkarteBuchung b;
    b.art = kGeldkarteEintragArtSaldo;
    b.datum = datum;
    b.cents = cents;
    return b;
}

// The counter-party is either a known name or a bank code with account number, not both. A text
// that is neither a known name nor exactly 16 characters long leaves all three fields unset.
GeldkarteBuchung LadeBuchung(const GeldkarteLadung& l, const FremdkontoSuche& suche)
{
    GeldkarteBuchung b;
    b.art = l.flag ? kGeldkarteEintragArtKarte1 : kGeldkarteEintragArtKarte2;
    b.datum = l.datum;
    b.cents = GeldkarteCents(l.betrag);
    b.zweck = GeldkarteText(l.flag ? 1 : 2);
    ReplaceSubstring(b.zweck, "^0", GeldkarteZeit(l.zeit));
    if (suche && suche(l.konto)) {
        b.fremdkontoName = l.konto;
    } else if (l.konto.size() == kLadeKontoLaenge) {
        // Characters 0 to 7 are the account number and 8 to 15 the bank code: "1234567810020030"
        // gives account 12345678 and code text 10020030. The account number is kept even when the
        // code does not parse.
        BLZ code = 0;
        if (ParseBLZ(std::string_view(l.konto).substr(8, 8), code, true))
            b.fremdBLZ = code;
        b.fremdKontonummer = l.konto.substr(0, 8);
    }
    return b;
}

// The flag selects the kinds the other way round than in LadeBuchung: set gives kind 8 here and
// kind 7 there.
GeldkarteBuchung ZahlBuchung(const GeldkarteZahlung& z, const FremdkontoSuche& suche)
{
    GeldkarteBuchung b;
    b.art = z.flag ? kGeldkarteEintragArtKarte2 : kGeldkarteEintragArtKarte1;
    b.datum = z.datum;
    b.cents = GeldkarteCents(z.betrag);
    b.zweck = GeldkarteText(3);
    ReplaceSubstring(b.zweck, "^0", GeldkarteZeit(z.zeit));
    ReplaceSubstring(b.zweck, "^1", z.terminal);
    // A terminal's name may end in the number of one of a trader's
    // terminals: the trader is looked up without it too.
    const std::string name = z.terminal.substr(0, kGeldkarteKontoNameLaenge);
    if (suche && suche(name)) {
        b.fremdkontoName = name;
    } else if (z.terminal.size() > kTerminalKennungLaenge) {
        // The last four characters go first and the cut to 31 comes second. A 33-character
        // terminal name is thus tried with its first 31 characters and then with its first 29.
        // Names of four characters or fewer get no second try, as nothing would be left of them.
        const std::string kurz =
            z.terminal.substr(0, z.terminal.size() - kTerminalKennungLaenge).substr(0, kGeldkarteKontoNameLaenge);
        if (suche && suche(kurz))
            b.fremdkontoName = kurz;
    }
    return b;
}

// A load no later than a payment: an earlier date, or the same date and a
// time not later.
bool NichtSpaeter(const GeldkarteLadung& l, const GeldkarteZahlung& z)
{
    return l.datum < z.datum || (l.datum == z.datum && l.zeit <= z.zeit);
}

} // namespace

// Rounding matters because decimal amounts are not exact in binary: 0.29 * 100 comes out slightly
// below 29 and would lose a cent if cut off.
double GeldkarteCents(double betrag) { return std::round(betrag * 100.0); }

// Both logs are walked from their last index down, since index 0 is the newest. With loads on days
// 5 and 1 and a payment on day 3, the result is load 1, its balance, payment 3, its balance, load
// 5, its balance. The merge relies on each log being in order already; nothing is sorted here.
std::vector<GeldkarteBuchung> GeldkarteBuchungen(const GeldkarteDaten& daten, const FremdkontoSuche& suche)
{
    std::vector<GeldkarteBuchung> list;
    const auto addLadung = [&](const GeldkarteLadung& l) {
        list.push_back(LadeBuchung(l, suche));
        list.push_back(SaldoBuchung(l.datum, GeldkarteCents(l.saldoDanach)));
    };
    std::size_t i = daten.ladungen.size();
    for (std::size_t j = daten.zahlungen.size(); j > 0; --j) {
        const GeldkarteZahlung& zahlung = daten.zahlungen[j - 1];
        while (i > 0 && NichtSpaeter(daten.ladungen[i - 1], zahlung))
            addLadung(daten.ladungen[--i]);
        list.push_back(ZahlBuchung(zahlung, suche));
    }
    // Index 0 is the newest payment, so one balance stands for the whole payment log. It has to
    // come before the remaining loads, which are later than that payment.
    if (!daten.zahlungen.empty())
        list.push_back(SaldoBuchung(daten.zahlungen.front().datum, GeldkarteCents(daten.zahlungen.front().saldoDanach)));
    while (i > 0)
        addLadung(daten.ladungen[--i]);
    return list;
}

// The cut to 31 characters is part of the name by which the account is found again, so lookup and
// creation must both go through this function.
std::string MakeGeldkarteKontoName(const std::string& blzText, const std::string& kartennummerText)
{
    std::string name = GeldkarteText(4);
    ReplaceSubstring(name, "^0", blzText);
    ReplaceSubstring(name, "^1", kartennummerText);
    if (name.size() > kGeldkarteKontoNameLaenge)
        name.resize(kGeldkarteKontoNameLaenge);
    return name;
}

GeldkarteDienste StandardGeldkarteDienste()
{
    GeldkarteDienste d;
    d.lesen = [](GeldkarteDaten& daten) { return GeldkarteLesen(daten); };
    d.findEigenkonto = [](const std::string& name) { return FindEigenkontoByName(name); };
    d.neuesEigenkonto = [](const std::string& kurztext, int32_t blz, const std::string& kontonummer,
                           uint32_t waehrung) -> TEigenkonto* {
        // The fields are filled before Insert, so the stored record already carries them.
        auto* account = static_cast<TEigenkonto*>(NewObjectOfClass(&TEigenkonto::ClassRef()));
        if (account == nullptr)
            return nullptr;
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->fBezeichnung = kurztext;
        account->fBankKennung = BLZToStr(blz);
        account->fKontonummer = kontonummer.substr(0, 43);
        account->fInhaber = kurztext;
        account->fWaehrung = waehrung;
        // Only the entry kinds of bits 5 to 7 of the editor's check boxes.
        account->fEintragsarten = 224;
        // The card's account takes no online business transaction; the
        // editor shows the last flag inverted.
        account->fGeschaeftsvorfaelle = 0;
        account->fOptionKWVOAus = true;
        account->Insert(0);
        return account;
    };
    d.findFremdkonto = [](const std::string& name) {
        TFremdkonto* found = FindFremdkontoByName(name);
        if (found == nullptr)
            return false;
        // Only the existence of the counter-party is asked for, so the use gained by the lookup is
        // given back at once.
        ReleaseEntity(found);
        return true;
    };
    // The download list and the matching window belong to the
    // statement-retrieval document, which the program's start installs.
    d.release = [](TEigenkonto* account) { ReleaseEntity(account); };
    return d;
}

const GeldkarteDienste& GetGeldkarteDienste() { return GeldkarteDiensteRef(); }

// Hands back the former services, so that a caller can put them in again afterwards.
GeldkarteDienste SetGeldkarteDienste(GeldkarteDienste dienste)
{
    GeldkarteDienste previous = std::move(GeldkarteDiensteRef());
    GeldkarteDiensteRef() = std::move(dienste);
    return previous;
}

void TGeldkarteCommand::InitGeldkarteCommand(int16_t command)
{
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fWaehrung = kWaehrungEUR;
}

// The code after each Failure call counts on it not returning: the matching service and the
// account are used without another check.
void TGeldkarteCommand::DoIt()
{
    const GeldkarteDienste& d = GeldkarteDiensteRef();
    if (!d.kontoabgleich)
        Failure(kGeldkarteOhneAbgleich, 0);
    GeldkarteDaten daten;
    FailHBCIError(d.lesen(daten));
    fWaehrung = TextToWaehrungCode(daten.waehrung);

    const std::string kartennummer = NumberToIntStr(daten.kartennummer);
    // The account is looked up under the bank code as displayed first, then under the plain
    // digits. A new account gets the plain form, which the second lookup finds the next time.
    TEigenkonto* account = d.findEigenkonto(MakeGeldkarteKontoName(BLZToDisplayStr(daten.blz), kartennummer));
    if (account == nullptr) {
        const std::string name = MakeGeldkarteKontoName(BLZToStr(daten.blz), kartennummer);
        account = d.findEigenkonto(name);
        if (account == nullptr) {
            account = d.neuesEigenkonto(name, daten.blz, kartennummer, fWaehrung);
            if (account == nullptr)
                Failure(kGeldkarteMemFull, 0);
        }
    }
    try {
        // The account is released on both ways out; the exception then travels on to the command's
        // caller.
        d.kontoabgleich(account, GeldkarteBuchungen(daten, d.findFremdkonto), fWaehrung);
    } catch (...) {
        d.release(account);
        throw;
    }
    d.release(account);
}
