// The receipt list: the entries selected in an entry list as a printable
// text in fixed columns, one block of lines per entry (dates, kind and
// state, amount, own account, counter-party, purpose and the direct-debit
// data), closed by the count and the sums. Everything is laid out with
// blanks and carriage returns for a monospaced font, a full line 83
// characters wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UCommand.h"

class TEntityTextGridView;
class TGridView;
class TKontoeintrag;
class TList;

inline constexpr int16_t kBelegListCommandNumber = 2359;
inline constexpr int16_t kBelegListWindow = 2853;
// 1 window title, 2 count line ("^0"), 3 sum line ("^0"), 4 and 5 header
// and footer centre texts of the printout.
inline constexpr int16_t kBelegListTexte = 2855;
inline constexpr int32_t kBelegZeilenBreite = 83;

// How the texts are held: the program's own are Mac Roman, one byte a
// character; UTF-8 texts count their characters, not their bytes.
enum class BelegKodierung : uint8_t { kMacRoman, kUTF8 };

// Blanks up to the width, or cut to the width with the last character the
// ellipsis; a text of exactly the width stays as it is.
std::string PadOrTruncate(std::string_view text, int32_t width, BelegKodierung kodierung = BelegKodierung::kMacRoman);
// Deletes the first occurrence of the pattern; nothing when there is none.
void RemoveFirstOccurrence(std::string_view pattern, std::string& text);
// The number of characters of the text.
int32_t BelegTextLaenge(std::string_view text, BelegKodierung kodierung = BelegKodierung::kMacRoman);

// The lines of one entry and of the closing count, with the number of
// printed lines each stands for (the height of its row).
struct BelegBlock {
    std::string text;
    int16_t zeilen = 0;
};
BelegBlock BelegEintragsZeilen(TKontoeintrag* entry);
// The sums are cents; the DEM line only when `nichtEuro`.
BelegBlock BelegSummenZeilen(int32_t count, double demSumme, double eurSumme, bool nichtEuro);

class TBelegListCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TBelegListCommand)
public:
    void DoIt() override;
    virtual void InitBelegListCommand(int16_t command, TEvtHandler* entryListView);
    virtual void AddTotalLines(TList* lines, TGridView* grid);
    virtual void AddEntryLines(TKontoeintrag* entry, TList* lines, TGridView* grid);

    double fDEMSumme = 0;
    double fEURSumme = 0;
    int32_t fAnzahl = 0;
    bool fNichtEuro = false;
};

TBelegListCommand* NewBelegListCommand(int16_t command, TEvtHandler* entryListView);

// Lets the entry lists make the command for the receipt list.
void InitUBelegList();
