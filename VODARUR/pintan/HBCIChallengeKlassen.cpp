/*
 * Finds the challenge class of an order's job in the table and keeps the order's values by path
 * until they are written as parameter text. The setters file a value under its path together with
 * its kind, and GetText later formats it by that kind. The reader that supplies the values is one
 * process-wide function pointer, held atomically so that threads can swap and fetch it.
 */
#include "HBCIChallengeKlassen.h"

#include <atomic>
#include <cstdio>

#include "CHBCIBaseElements.h"

using vodarur::DMYLong;

namespace {

std::atomic<HBCIChallengeWerteLeser> gWerteLeser{nullptr};

const HBCIChallengeKlassenZeile* FindZeile(std::string_view job, HBCIChallengeForm form)
{
    // The first matching row wins, and the answer points into the table itself, not to a copy.
    for (const HBCIChallengeKlassenZeile& zeile : HBCIChallengeKlassenTabelle())
        if (zeile.form == form && job == zeile.job)
            return &zeile;
    return nullptr;
}

} // namespace

const HBCIChallengeKlassenZeile* FindChallengeKlasse(std::string_view job, HBCIChallengeForm form)
{
    if (const HBCIChallengeKlassenZeile* zeile = FindZeile(job, form))
        return zeile;
    // The 1.3 generators take the 1.2 form where the table has no 1.3 one;
    // 1.4 has a form of its own.
    return form == HBCIChallengeForm::kHHD13 ? FindZeile(job, HBCIChallengeForm::kHHD12) : nullptr;
}

std::string FormatChallengeBetrag(double betrag)
{
    return CHBCIFloatingNumber::FormatDisplay(betrag);
}

HBCIChallengeWerte::Wert& HBCIChallengeWerte::Slot(std::string_view pfad)
{
    // A linear search that adds an entry when the path is new. The reference holds only until the
    // next new path, because push_back can move the entries.
    for (Wert& wert : fWerte)
        if (wert.pfad == pfad)
            return wert;
    fWerte.push_back(Wert{std::string(pfad), HBCIChallengeWertArt::kText, {}, 0.0, {}});
    return fWerte.back();
}

const HBCIChallengeWerte::Wert* HBCIChallengeWerte::Find(std::string_view pfad) const
{
    for (const Wert& wert : fWerte)
        if (wert.pfad == pfad)
            return &wert;
    return nullptr;
}

void HBCIChallengeWerte::SetText(std::string_view pfad, std::string_view text)
{
    Wert& wert = Slot(pfad);
    // Just the kind and its own field change; a value of another kind set earlier stays in the
    // entry but is no longer read.
    wert.art = HBCIChallengeWertArt::kText;
    wert.text = std::string(text);
}

void HBCIChallengeWerte::SetBetrag(std::string_view pfad, double betrag)
{
    Wert& wert = Slot(pfad);
    wert.art = HBCIChallengeWertArt::kBetrag;
    wert.betrag = betrag;
}

void HBCIChallengeWerte::SetDatum(std::string_view pfad, const DMYLong& datum)
{
    Wert& wert = Slot(pfad);
    wert.art = HBCIChallengeWertArt::kDatum;
    wert.datum = datum;
}

std::string HBCIChallengeWerte::GetText(const HBCIChallengeParameterSpalte& spalte) const
{
    const Wert* wert = Find(spalte.pfad);
    // An empty path gives an empty text even if a value was stored under it.
    if (wert == nullptr || *spalte.pfad == '\0')
        return {};
    switch (wert->art) {
    case HBCIChallengeWertArt::kText:
        return wert->text;
    case HBCIChallengeWertArt::kBetrag:
        // An amount the order does not carry leaves its place empty.
        if (wert->betrag == CHBCIFloatingNumber::kNotAvailable)
            return {};
        return FormatChallengeBetrag(wert->betrag);
    case HBCIChallengeWertArt::kDatum: {
        // A packed date of 0 stands for "not set".
        if (wert->datum.GetLong() == 0)
            return {};
        // Eight characters and the terminator are needed: 7 March 2024 gives "20240307".
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(wert->datum.year),
                      static_cast<unsigned>(wert->datum.month), static_cast<unsigned>(wert->datum.day));
        return text;
    }
    }
    return {};
}

HBCIChallengeWerteLeser SetChallengeWerteLeser(HBCIChallengeWerteLeser leser)
{
    // Swapped in one step, so the caller gets exactly the reader it replaced and can put it back.
    return gWerteLeser.exchange(leser);
}

HBCIChallengeWerteLeser GetChallengeWerteLeser()
{
    return gWerteLeser.load();
}
