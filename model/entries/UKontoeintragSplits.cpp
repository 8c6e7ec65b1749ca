// The entry's split lines as a whole (taken over when entries are merged
// or divided, deleted, scaled to a new amount, negated, recomputed by their
// categories' rules, shown as one text), the change of kind with its
// amounts, the kind sets, the filling of a counter entry and the small
// queries other code calls by name.
#include <cmath>
#include <vector>

#include "UAuslandExtension.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "USystemGlue.h"

namespace {

// The lines of a split list, each with one use, taken before any of them
// changes so that deleting or saving does not disturb the walk.
class SplitZeilen {
public:
    // The lines are numbered from 1, as GetEntity expects. A missing list gives an empty walk, so
    // callers need not test for one.
    explicit SplitZeilen(TKontoeintragKategorieKartei* list) {
        if (!list)
            return;
        const int32_t count = list->GetSize();
        for (int32_t i = 1; i <= count; ++i) {
            TEntity* line = list->GetEntity(i, 0);
            FailNil(line);
            fZeilen.push_back(static_cast<TKontoeintragKategorie*>(line));
        }
    }
    ~SplitZeilen() {
        for (TKontoeintragKategorie* line : fZeilen)
            ReleaseEntity(line);
    }
    // Copying is ruled out because two copies would each release the same uses.
    SplitZeilen(const SplitZeilen&) = delete;
    SplitZeilen& operator=(const SplitZeilen&) = delete;
    const std::vector<TKontoeintragKategorie*>& Zeilen() const { return fZeilen; }

private:
    std::vector<TKontoeintragKategorie*> fZeilen;
};

// Saves a split line after a change made by `change`, with the image it
// had before.
template <class Change>
void SpeichereZeile(TKontoeintragKategorie* line, int32_t number, Change&& change) {
    // The image must be written before change() runs, or Save would be handed the new values as
    // the old ones. The number is the line's position in its list, counted from 1. The buffer goes
    // back to the line on both ways out.
    void* image = line->NewRecordBuffer();
    FailNil(image);
    try {
        line->WriteRecord(image);
        change();
        line->Save(image, number);
    } catch (...) {
        line->DisposeRecordBuffer(image);
        throw;
    }
    line->DisposeRecordBuffer(image);
}

// A new line of the target's list copied from a line, with a new identity
// and the target's id; one use for the caller.
TKontoeintragKategorie* NeueZeileNach(TKontoeintrag* target, TKontoeintragKategorie* from) {
    TKontoeintragKategorieKartei* list = target->GetKategorieSplits();
    FailNil(list);
    TEntity* made = list->NewEntity();
    FailNil(made);
    auto* line = static_cast<TKontoeintragKategorie*>(made);
    try {
        // The copy comes first, so that the steps after it replace what it brought along: the line
        // is detached from the source's list, prepared as new and tied to the target entry. It is
        // not stored yet; the caller inserts it and then releases it.
        line->CopyFrom(from);
        line->SetOwnerList(nullptr);
        line->PrepareNew();
        line->fKontoeintragID = target->GetID();
    } catch (...) {
        ReleaseEntity(line);
        throw;
    }
    return line;
}

// Kinds whose stored amount carries its own sign. For the others the amount is stored without one
// and the direction comes from the kind; WechsleArtMitBetrag converts between the two forms.
bool IstVorzeichenArt(int16_t kind) {
    return kind == kArtUmsatz || kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo ||
           kind == kArtKontoauszug;
}

bool IstSammlerArt(int16_t kind) {
    return kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtKontoauszug;
}

// The separator between two lines of the split text: a return for the
// multi-line format, else the lozenge of a one-line text.
constexpr char kZeilenTrenner = '\r';
constexpr char kRaute = static_cast<char>(0xD7);
constexpr size_t kSplitTextLaenge = 255;

void HaengeAn(std::string& text, std::string_view more) {
    // The early return also keeps the subtraction below from wrapping around, as sizes are
    // unsigned. With 250 characters present and 10 more to add, the first 5 are taken.
    if (text.size() >= kSplitTextLaenge)
        return;
    text.append(more.substr(0, kSplitTextLaenge - text.size()));
}

} // namespace

// ---- split lines

void TKontoeintrag::UebernimmKategorieSplits(TKontoeintrag* source, int16_t mode, double share) {
    // Balance and collective kinds take over no split lines, and modes other than 0 and 1 do
    // nothing. Mode 0 merges the source's lines into this entry; mode 1 divides them between the
    // two entries by the share.
    if (!source || fEintragsart == kArtSaldo || IstSammlerArt(fEintragsart) || (mode != 0 && mode != 1))
        return;
    if (mode == 0) {
        SplitZeilen lines(source->GetKategorieSplits());
        for (TKontoeintragKategorie* line : lines.Zeilen()) {
            // At most one line per category is aimed at: when this entry already has a line for
            // the category, the amount is added to it, otherwise a copy is inserted. AddBetrag
            // gets the source line's currency along with the amount.
            const int32_t id = FindKontoeintragKategorieID(GetID(), line->fKategorieID);
            if (id != 0) {
                TKontoeintragKategorie* same = GetKontoeintragKategorieByID(id);
                FailNil(same);
                try {
                    SpeichereZeile(same, same->IsInOwnerList(), [&] { same->AddBetrag(line->fWaehrung, line->fBetrag); });
                } catch (...) {
                    ReleaseEntity(same);
                    throw;
                }
                ReleaseEntity(same);
            } else {
                TKontoeintragKategorie* copy = NeueZeileNach(this, line);
                try {
                    copy->Insert(0);
                } catch (...) {
                    ReleaseEntity(copy);
                    throw;
                }
                ReleaseEntity(copy);
            }
        }
        // The source's lines are deleted only after each of them has been taken over, so a failure
        // in the loop above leaves before any deletion.
        for (TKontoeintragKategorie* line : lines.Zeilen())
            line->Delete();
        return;
    }
    // Without an amount on both sides nothing is divided. This test must stay ahead of the
    // deletion below, so that the entry's own lines survive when it returns here.
    if (fBetragDM == 0 || source->fBetragDM == 0)
        return;
    LoescheKategorieSplits();
    // The signs of both entries enter the factor, so a part changes its sign when the entries run
    // in opposite directions. With a share of 0.25 and opposite signs, a line of 80 gives a part
    // of -20 and keeps 60 itself.
    const double factor = share * GetVorzeichen() * source->GetVorzeichen();
    SplitZeilen lines(source->GetKategorieSplits());
    int32_t number = 0;
    for (TKontoeintragKategorie* line : lines.Zeilen()) {
        ++number;
        TKontoeintragKategorie* part = NeueZeileNach(this, line);
        try {
            // The part must be computed first, because the next step already reduces the amount it
            // is derived from.
            part->SetBetrag(part->fWaehrung, line->fBetrag * factor);
            SpeichereZeile(line, number, [&] { line->SetBetrag(line->fWaehrung, line->fBetrag * (1.0 - share)); });
            part->Insert(0);
        } catch (...) {
            ReleaseEntity(part);
            throw;
        }
        ReleaseEntity(part);
    }
}

void TKontoeintrag::LoescheKategorieSplits() {
    SplitZeilen lines(GetKategorieSplits());
    // Deleting is possible during this walk because it runs over the collected lines and not over
    // the list itself.
    for (TKontoeintragKategorie* line : lines.Zeilen())
        line->Delete();
}

void TKontoeintrag::SkaliereKategorieBetraege(double newAmount, double oldAmount) {
    // From an old amount of 0 no factor follows: the lines keep what they
    // hold rather than taking infinite or undefined amounts.
    if (std::fabs(oldAmount - newAmount) <= 0.0001 || oldAmount == 0)
        return;
    // The lines keep their proportions: from 100 to 150 the factor is 1.5 and a line of 40 becomes
    // 60. The products are not rounded here.
    const double factor = newAmount / oldAmount;
    SplitZeilen lines(GetKategorieSplits());
    int32_t number = 0;
    for (TKontoeintragKategorie* line : lines.Zeilen())
        SpeichereZeile(line, ++number, [&] { line->fBetrag *= factor; });
}

// Needed when an amount moves between the signed and the unsigned form, as in WechsleArtMitBetrag,
// so that the lines follow their entry.
void TKontoeintrag::NegiereKategorieBetraege() {
    SplitZeilen lines(GetKategorieSplits());
    int32_t number = 0;
    for (TKontoeintragKategorie* line : lines.Zeilen())
        SpeichereZeile(line, ++number, [&] { line->fBetrag = -line->fBetrag; });
}

void TKontoeintrag::AktualisiereKategorieBetraege() {
    SplitZeilen lines(GetKategorieSplits());
    const WaehrungCode currency = GetWaehrung();
    int32_t number = 0;
    for (TKontoeintragKategorie* line : lines.Zeilen()) {
        // Counted before anything can skip the line, so that the number saved with a later line
        // still matches its position.
        ++number;
        TKategorie* kategorie = GetKategorieByID(line->fKategorieID);
        if (!kategorie)
            continue;
        try {
            // Lines whose category has mode 1 keep their amount. For the others the category
            // computes it from the entry's amount, and a line is written only when its amount or
            // currency really differs.
            if (kategorie->fBetragsModus != 1) {
                const double amount = kategorie->ComputeBetrag(currency, GetBetrag(currency));
                if (amount != line->fBetrag || currency != line->fWaehrung)
                    SpeichereZeile(line, number, [&] {
                        line->fBetrag = amount;
                        line->fWaehrung = currency;
                    });
            }
        } catch (...) {
            ReleaseEntity(kategorie);
            throw;
        }
        ReleaseEntity(kategorie);
    }
}

void TKontoeintrag::GetKategorieText(int16_t format, std::string& text) {
    ReselectOwnedLists();
    text.clear();
    SplitZeilen lines(GetKategorieSplits());
    for (TKontoeintragKategorie* line : lines.Zeilen()) {
        if (text.size() >= kSplitTextLaenge)
            break;
        // The separator goes before each line but the first, so the text neither starts nor ends
        // with one unless the length limit cuts it there. Two lines read "A: 10", separator, "B:
        // 20".
        if (!text.empty())
            HaengeAn(text, std::string(1, format == 2 ? kZeilenTrenner : kRaute));
        std::string column;
        line->GetColumnText(1, format, column);
        HaengeAn(text, column);
        HaengeAn(text, ": ");
        line->GetColumnText(2, format, column);
        HaengeAn(text, column);
    }
}

// ---- kinds

bool TKontoeintrag::IsAuftragArt(int16_t kind) {
    // Both tests rely on the numeric order of the kind constants; a new kind placed inside one of
    // the ranges would count as an order.
    return (kind >= kArtUeberweisung && kind <= kArtScheckEin) ||
           (kind >= kArtSepaUeberweisung && kind <= kArtSepaLastschrift);
}

bool TKontoeintrag::IsAuftragsArtMitSammler() { return IsAuftrag() || fEintragsart == kArtSammelauftrag; }

bool TKontoeintrag::IsUmsatzArt() { return fEintragsart >= kArtUmsatz && fEintragsart <= kArtBelastung; }

bool TKontoeintrag::IsBetragMitVorzeichen() { return IstVorzeichenArt(fEintragsart); }

bool TKontoeintrag::IsGebuchterUmsatz() {
    // Booked entries of these three kinds are left out, but a booked collective order still
    // counts.
    return IsGebucht() && fEintragsart != kArtSammler && fEintragsart != kArtSaldo &&
           fEintragsart != kArtKontoauszug;
}

int16_t TKontoeintrag::GetArtVorzeichen() { return GetVorzeichenFuerArt(fEintragsart); }

// The flag alone is not enough: the entry must also hold the id of its partner, and templates do
// not count as linked.
bool TKontoeintrag::IsVerknuepfteGegenbuchung() { return fIstGegenbuchung && fGegenbuchungID != 0 && !fIstVorlage; }

void TKontoeintrag::GetTypeName(std::string& text) {
    // The account book's entries are named as the others.
    const uint32_t typeCode = fTypeCode;
    // The type code is switched just for the inherited call and put back after it, as lookups of
    // related entries go by the same code.
    if (fTypeCode == kKontobuchEintragType)
        fTypeCode = kKontoeintragType;
    TOwningEverIdentEntity::GetTypeName(text);
    fTypeCode = typeCode;
}

void TKontoeintrag::GetTypePluralName(std::string& text) {
    const uint32_t typeCode = fTypeCode;
    if (fTypeCode == kKontobuchEintragType)
        fTypeCode = kKontoeintragType;
    TOwningEverIdentEntity::GetTypePluralName(text);
    fTypeCode = typeCode;
}

void TKontoeintrag::WechsleArtMitBetrag(int16_t newKind) {
    if (fEintragsart == newKind)
        return;
    const bool oldSigned = IstVorzeichenArt(fEintragsart);
    // The sign must be read while the old kind is still set, since the kind can decide it.
    const int16_t sign = GetVorzeichen();
    double dm = sign * fBetragDM;
    double eur = sign * fBetragEUR;
    int16_t s = 1;
    // From here dm is the size of the amount and s its direction. The DM amount alone decides, and
    // the euro amount is turned along with it.
    if (dm < 0) {
        dm = -dm;
        eur = -eur;
        s = -1;
    }
    fEintragsart = newKind;
    // The split lines are negated only when a negative amount changes its form. An outgoing order
    // of 100, with sign -1, becomes -100 in a signed kind and its lines turn with it; from one
    // signed kind to another the amount stays -100 and the lines stay as they are.
    if (IstVorzeichenArt(newKind)) {
        fBetragDM = s * dm;
        fBetragEUR = s * eur;
        if (s == -1 && !oldSigned)
            NegiereKategorieBetraege();
    } else {
        fBetragDM = dm;
        fBetragEUR = eur;
        if (s == -1 && oldSigned)
            NegiereKategorieBetraege();
    }
    // The formats are worked out again only now, after the new kind has been set.
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
    fFremdBLZNummer = -1;
    fEigenBLZNummer = -1;
    // The old extension goes in each case, before the pointer can be overwritten. Only a foreign
    // transfer gets a new one, so changing away from that kind loses the extension's data.
    FreeAuslandExtension();
    if (newKind == kArtAuslandUeberweisung) {
        auto* extension = new TAuslandExtension();
        extension->InitAuslandExtension(GetID(), this);
        fAuslandExtension = extension;
    }
}

// ---- counter entries

void TKontoeintrag::FuelleGegenbuchung(TKontoeintrag* entry, TEigenkonto* account) {
    // This object is the counter entry and is filled from the given order with the parties
    // crossed: the order's own account becomes the counter-party here, and the given account
    // becomes the own one. The kind is not set here, and nothing is saved.
    SetFremdkontoID(entry->fEigenkontoID, true);
    // Bank code and account number are both asked for in the same format, so that the two belong
    // together.
    const int16_t format = entry->GetFremdFormat();
    SetFremdBankcode(entry->GetEigenBankcode(format));
    SetFremdKontonummer(entry->GetEigenKontonummer(format));
    fFremdkontoName = entry->GetEigenkontoName().substr(0, kKontoNameWritten);
    SetEigenkontoEntity(account);
    // Texts are cut to their field lengths, here and below, because they are assigned directly.
    fVerwendungszweck = entry->fVerwendungszweck.substr(0, kTextLength);
    fBetragDM = entry->fBetragDM;
    fBetragEUR = entry->fBetragEUR;
    SetWaehrung(entry->GetWaehrung());
    fSkontoDatum = entry->fSkontoDatum;
    fSaldoDM = entry->fSaldoDM;
    fSaldoEUR = entry->fSaldoEUR;
    fAnzahlAusfuehrungen = entry->fAnzahlAusfuehrungen;
    fTurnusCode = entry->fTurnusCode;
    fNotiz = entry->fNotiz.substr(0, kTextLength);
    fWiederholung = entry->fWiederholung;
    fSkontoAbsolut = entry->fSkontoAbsolut;
    fIstVorlage = entry->fIstVorlage;
    fFremdAdresse = entry->fFremdAdresse.substr(0, kAdresseLength);
    fErfassungsort = entry->fErfassungsort.substr(0, kErfassungsortLength);
    fSchecknummer = entry->fSchecknummer;
    fVerwendungszweckPlatzhalter = entry->fVerwendungszweckPlatzhalter;
    fAusfuehrungsdatum = entry->fAusfuehrungsdatum;
    fLetzteAusfuehrung = entry->fLetzteAusfuehrung;
    // An order without a reference does not wipe one that the counter entry already has.
    if (!entry->GetSepaReferenz().empty())
        SetSepaReferenz(entry->GetSepaReferenz());
}
