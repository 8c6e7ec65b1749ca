// What the securities statement list shows: the kind of a row read from its
// statement object, the text of each of the ten columns for MT535 and MT571
// holdings and statements, and the rows of a row's details window. Nothing
// is stored: every text is read from the statement object when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UDepotAbfrageKernel.h"

// The texts of the securities query and its rows.
inline constexpr int16_t kDepotTexte = 3604;
inline constexpr int16_t kDepotSpaltenTitel = 3605;
inline constexpr int16_t kDepotDruckTexte = 3606;
inline constexpr int16_t kDepotDetailSpaltenTitel = 3607;
inline constexpr int16_t kDepotDetailTitel = 3608;
inline constexpr int16_t kDepot70CTitel = 3609;
inline constexpr int16_t kDepot70ETitel = 3610;
inline constexpr int16_t kDepot72Titel = 3611;
inline constexpr int16_t kDepotSpaltenAnzahl = 10;

// Formats of a column text: the list, the clipboard, tab-separated text and
// XML exports.
inline constexpr int16_t kDepotFormatListe = 1;
inline constexpr int16_t kDepotFormatZeilen = 2;
inline constexpr int16_t kDepotFormatText = 3;
inline constexpr int16_t kDepotFormatXML = 4;
// Separates the lines of a name in one cell.
inline constexpr char kDepotZeilenTrenner = static_cast<char>(0xD7);

enum class DepotZeilenArt { keine, mt535Bestand, mt535Aufstellung, mt571Bestand, mt571Aufstellung };

// By the object's class and its parser's class; any other pair is none.
DepotZeilenArt DepotZeilenArtVon(DepotHandle object);

// The text of column 1 to 10 of the row that shows `object`: without line
// feeds, at most 255 characters.
std::string DepotSpaltenText(DepotHandle object, int16_t column, int16_t format);
std::string DepotSpaltenTitel(int16_t column);

// One row of the details window; a row with an empty value is a heading.
struct DepotDetail {
    std::string titel;
    std::string wert;
    bool Ueberschrift() const { return wert.empty(); }
};
// The details of the row, in window order; none for an unknown kind.
std::vector<DepotDetail> DepotDetails(DepotHandle object);
// A detail value's text in a format: carriage returns become 0xD7 in
// exports.
std::string DepotDetailText(const std::string& text, int16_t format);
