/*
 * Shows the selected account entries as a list of fixed-width text in a window that can be
 * printed. Each entry becomes one block of padded lines together with its line count, and each
 * block becomes one item of the list and one grid row whose height follows from that count. The
 * command's DoIt runs the whole: it builds the window, goes through the selection while counting
 * and summing in the command's fields, and ends with a block of totals read from those fields. The
 * command is registered by its class name, and the entry lists ask for it that way.
 */
#include "UBelegList.h"

#include <algorithm>

#include "UEntityView.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UList.h"
#include "UMultiLineText.h"
#include "UViewResources.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TBelegListCommand, TNoChangesCommand)

namespace {

constexpr int16_t kBelegMemFull = -108;
constexpr int16_t kAnzeigeFormat = 1;
constexpr char kCR = '\r';
// The ellipsis is one byte in Mac Roman and three in UTF-8, but one character of width in both.
constexpr std::string_view kEllipseMacRoman = "\xC9";
constexpr std::string_view kEllipseUTF8 = "\xE2\x80\xA6";
// The grid's own space above and below the text of a row.
constexpr int16_t kBelegZeilenRand = 6;
constexpr int16_t kBelegZeilenHoehe = 14;

// Entry kinds the lines treat apart.
constexpr int16_t kBelegArtSepaUeberweisung = 9;
constexpr int16_t kBelegArtSammler = 10;
constexpr int16_t kBelegArtSepaLastschrift = 11;

// Columns of the entry (display format 1).
enum : int16_t {
    kSpalteArt = 1,
    kSpalteStatus = 2,
    kSpalteAuftragsart = 3,
    kSpalteEigenBank = 5,
    kSpalteEigenName = 7,
    kSpalteFremdBank = 9,
    kSpalteFremdName = 11,
    kSpalteDatum = 15,
    kSpalteValuta = 20,
    kSpalteAusfuehrung = 44,
    kSpalteMandat = 50,
    kSpalteMandatDatum = 51,
    kSpalteSequenz = 52,
    kSpalteGlaeubiger = 53,
    kSpalteBetrag = 143,
};

bool IstFolgebyte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte position where character `n` begins (or the end).
size_t BytesBis(std::string_view text, int32_t n, BelegKodierung kodierung)
{
    // In Mac Roman a byte is a character, so the position is `n` itself, held between 0 and the
    // length.
    if (kodierung == BelegKodierung::kMacRoman)
        return std::min<size_t>(text.size(), static_cast<size_t>(std::max(n, 0)));
    size_t i = 0;
    // Counts the bytes that begin a character: in "aüb" character 2 is the "b", at byte 3, because
    // "ü" takes two bytes.
    for (int32_t count = 0; i < text.size(); ++i) {
        if (!IstFolgebyte(static_cast<unsigned char>(text[i]))) {
            if (count == n)
                return i;
            ++count;
        }
    }
    return i;
}

std::string Spalte(TKontoeintrag* entry, int16_t field)
{
    std::string text;
    entry->GetColumnText(field, kAnzeigeFormat, text);
    return text;
}

// The output form of an account number by the form it is held in: 1
// national, 2 IBAN, 3 foreign; others give no number.
int16_t NummernAusgabe(int16_t form)
{
    switch (form) {
    case 1: return 1001;
    case 2: return 2000;
    case 3: return 3000;
    default: return 0;
    }
}

// A negative count gives an empty text. Callers rely on this when a text is already wider than its
// column.
std::string Blanks(int32_t n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// The grid's own line height is used when it is a text grid that has one, else 14: four lines then
// give 4 * 14 + 6 = 62.
int16_t ZeilenHoehe(TGridView* grid, int16_t zeilen)
{
    auto* texts = dynamic_cast<TTextGridView*>(grid);
    const int16_t line = texts != nullptr && texts->fLineHeight > 0 ? texts->fLineHeight : kBelegZeilenHoehe;
    return static_cast<int16_t>(zeilen * line + kBelegZeilenRand);
}

// One block is one item and one row, however many printed lines it has. List and grid grow
// together here, which keeps items and rows in step. Without a grid only the list is filled.
void NeueZeile(const BelegBlock& block, TList* lines, TGridView* grid)
{
    auto* item = static_cast<TMultilineTextItem*>(NewObjectOfClass(&TMultilineTextItem::ClassRef()));
    FailNil(item);
    item->InitMultilineTextItem();
    // An item takes at most 255 bytes at a time.
    for (size_t at = 0; at < block.text.size(); at += 255)
        item->AppendText(std::string_view(block.text).substr(at, 255));
    lines->InsertLast(item);
    if (grid != nullptr)
        grid->AppendRows(1, ZeilenHoehe(grid, block.zeilen));
}

} // namespace

// Gives characters, not bytes: "Müller" in UTF-8 has 7 bytes and gives 6. Column widths must be
// worked out with this, or lines with umlauts come out too short.
int32_t BelegTextLaenge(std::string_view text, BelegKodierung kodierung)
{
    if (kodierung == BelegKodierung::kMacRoman)
        return static_cast<int32_t>(text.size());
    return static_cast<int32_t>(std::count_if(text.begin(), text.end(),
                                              [](char c) { return !IstFolgebyte(static_cast<unsigned char>(c)); }));
}

// The result has exactly `width` characters. A text that is too long keeps width - 1 of them and
// ends in the ellipsis: "Kontostand" at width 5 becomes "Kont…". A width of 0 or less gives an
// empty text.
std::string PadOrTruncate(std::string_view text, int32_t width, BelegKodierung kodierung)
{
    const int32_t length = BelegTextLaenge(text, kodierung);
    if (length <= width)
        return std::string(text) + Blanks(width - length);
    if (width <= 0)
        return std::string();
    std::string cut(text.substr(0, BytesBis(text, width - 1, kodierung)));
    cut += kodierung == BelegKodierung::kMacRoman ? kEllipseMacRoman : kEllipseUTF8;
    return cut;
}

void RemoveFirstOccurrence(std::string_view pattern, std::string& text)
{
    if (pattern.empty())
        return;
    if (const size_t at = text.find(pattern); at != std::string::npos)
        text.erase(at, pattern.size());
}

// Builds the text of one entry and counts its printed lines alongside. The row's height is
// computed from that count, so whoever adds or removes a line here must change `zeilen` too.
BelegBlock BelegEintragsZeilen(TKontoeintrag* entry)
{
    BelegBlock block;
    const int16_t kind = entry->GetKind();
    // The name: kind, with the state or order type of an order.
    std::string name = Spalte(entry, kSpalteArt);
    if (kind == kBelegArtSepaUeberweisung && entry->IsFremdIBANDeutsch())
        RemoveFirstOccurrence("EU/", name);
    // An order that is not of the collective kind gets an addition in brackets: the order type in
    // states 3 and 4, the state's own text otherwise.
    if (entry->IsAuftrag() && kind != kBelegArtSammler) {
        const int16_t state = entry->GetStatus();
        if (state == 3 || state == 4) {
            std::string type = Spalte(entry, kSpalteAuftragsart);
            // When the name already says SEPA, the type need not repeat it: "SEPA-Basis" becomes
            // "Basis". Each pattern is removed once at most.
            if (name.find("SEPA") != std::string::npos)
                for (const std::string_view pattern : {"-SEPA", "SEPA-", "SEPA "})
                    RemoveFirstOccurrence(pattern, type);
            name += " (" + type + ")";
        } else {
            name += " (" + Spalte(entry, kSpalteStatus) + ")";
        }
    }
    // Line 1: dates, name and amount; a long name takes room from the
    // amount up to 60 characters together.
    name += Blanks(41 - BelegTextLaenge(name));
    std::string amount = Spalte(entry, kSpalteBetrag);
    const int32_t amountLength = BelegTextLaenge(amount);
    // A name padded to 41 and an amount of 10 make 51 and stay as they are. A name of 55 with the
    // same amount makes 65, so the name is cut to 50.
    if (BelegTextLaenge(name) + amountLength > 60)
        name = PadOrTruncate(name, 60 - amountLength);
    // The amount gives up what the name takes beyond 41: a name of 50 leaves 19 - 9 = 10. Name,
    // blank and amount thus come to 61 characters in both cases, and the amounts of all such rows
    // end in the same column.
    const int32_t amountWidth = 19 - std::max(BelegTextLaenge(name) - 41, 0);
    amount = Blanks(amountWidth - amountLength) + amount;
    // Two dates of 10 with a blank after each, and the 61 characters of name and amount, make 83.
    // The next line comes to the same width with 35 + 1 + 11 + 1 + 35.
    std::string text = PadOrTruncate(Spalte(entry, kSpalteDatum), 10) + " " +
                       PadOrTruncate(Spalte(entry, kSpalteValuta), 10) + " " + name + " " + amount + kCR;
    // Line 2: the own account; line 3: the counter-party.
    const int16_t ownForm = NummernAusgabe(entry->GetEigenFormat());
    text += PadOrTruncate(Spalte(entry, kSpalteEigenName), 35) + " " + PadOrTruncate(Spalte(entry, kSpalteEigenBank), 11) +
            " " + PadOrTruncate(ownForm != 0 ? entry->GetEigenKontonummer(ownForm) : std::string(), 35) + kCR;
    const int16_t otherForm = NummernAusgabe(entry->GetFremdFormat());
    text += PadOrTruncate(Spalte(entry, kSpalteFremdName), 35) + " " + PadOrTruncate(Spalte(entry, kSpalteFremdBank), 11) +
            " " + (otherForm != 0 ? entry->GetFremdKontonummer(otherForm) : std::string()) + kCR;
    // Counts the three lines above and the first line of the purpose.
    int16_t zeilen = 4;
    // The purpose in lines of 27, three to a printed line.
    const std::string purpose = entry->GetVerwendungszweck(0);
    // Counting and fetching must use the same width of 27, or the piece numbers would not match.
    const int16_t n = purpose.empty() ? int16_t(0) : CountTextLines(27, purpose);
    // Line 3 ended the last printed line when there is no purpose.
    char separator = kCR;
    for (int16_t i = 1; i <= n; ++i) {
        // Every third piece ends the printed line. Three pieces of 27 with two blanks between them
        // fill the 83 characters again. After four pieces the separator is a blank, which tells
        // the code below that the line is still open.
        separator = i % 3 == 0 ? kCR : ' ';
        text += PadOrTruncate(GetTextLine(i, 27, purpose), 27) + separator;
    }
    if (n > 0)
        zeilen = static_cast<int16_t>(zeilen + (n - 1) / 3);
    // The direct-debit and transfer references.
    if (kind == kBelegArtSepaUeberweisung) {
        std::string ref = entry->GetSepaReferenz();
        if (!ref.empty()) {
            if (separator != kCR)
                ref += kCR;
            text += ref;
            ++zeilen;
        }
    } else if (kind == kBelegArtSepaLastschrift) {
        // An open purpose line is ended first, so that the references start on a line of their
        // own.
        if (separator != kCR)
            text += kCR;
        text += PadOrTruncate(entry->GetSepaReferenz(), 35) + " " + PadOrTruncate(Spalte(entry, kSpalteSequenz), 28) +
                " Einzug: " + PadOrTruncate(Spalte(entry, kSpalteAusfuehrung), 10) + kCR +
                PadOrTruncate(Spalte(entry, kSpalteGlaeubiger), 35) + " " +
                PadOrTruncate(Spalte(entry, kSpalteMandat) + " " + Spalte(entry, kSpalteMandatDatum), 46) + kCR;
        // For the two reference lines just added.
        zeilen = static_cast<int16_t>(zeilen + 2);
    }
    block.text = std::move(text);
    block.zeilen = zeilen;
    return block;
}

BelegBlock BelegSummenZeilen(int32_t count, double demSumme, double eurSumme, bool nichtEuro)
{
    BelegBlock block;
    std::string line = res::GetIndString(kBelegListTexte, 2);
    ReplaceSubstring(line, "^0", std::to_string(count));
    block.text = line + kCR;
    // The count line, then one line per currency ending at the last column.
    block.zeilen = 1;
    const auto summe = [&](WaehrungCode currency, double cents) {
        std::string amount = CentsToSignedBetragWaehrungStr(currency, cents);
        std::string tmpl = res::GetIndString(kBelegListTexte, 3);
        // The blanks that push the amount to the right edge. The 2 is the length of "^0", which
        // the amount replaces: a template of 9 characters keeps 7, so an amount of 10 leaves the
        // line width less 17.
        const int32_t rest = kBelegZeilenBreite - BelegTextLaenge(amount) - (BelegTextLaenge(tmpl) - 2);
        amount = Blanks(rest) + amount;
        ReplaceSubstring(tmpl, "^0", amount);
        block.text += tmpl + kCR;
        ++block.zeilen;
    };
    // The DEM line appears only when some entry is not in euros; the EUR line is there in every
    // case.
    if (nichtEuro)
        summe(kWaehrungDEM, demSumme);
    summe(kWaehrungEUR, eurSumme);
    return block;
}

// The count and sums start at 0 here and not in DoIt, which only adds to them.
void TBelegListCommand::InitBelegListCommand(int16_t command, TEvtHandler* entryListView)
{
    fDEMSumme = 0;
    fEURSumme = 0;
    fAnzahl = 0;
    fNichtEuro = false;
    InitNoChangesCommand(command, entryListView, nullptr, nullptr);
}

void TBelegListCommand::AddEntryLines(TKontoeintrag* entry, TList* lines, TGridView* grid)
{
    NeueZeile(BelegEintragsZeilen(entry), lines, grid);
}

// Reads the count and sums as they stand, so it must come after the last entry was added.
void TBelegListCommand::AddTotalLines(TList* lines, TGridView* grid)
{
    NeueZeile(BelegSummenZeilen(fAnzahl, fDEMSumme, fEURSumme, fNichtEuro), lines, grid);
}

// Holds up to three things that an exception must not leave behind: the line list, the window and
// the selection. Each pointer is null while there is nothing to give back, and the handler at the
// end goes by that.
void TBelegListCommand::DoIt()
{
    TList* lines = NewList();
    FailNil(lines);
    TWindow* window = nullptr;
    TList* selection = nullptr;
    try {
        window = NewWindowFromViewResource(kBelegListWindow, nullptr);
        if (window == nullptr)
            Failure(kBelegMemFull, 0);
        window->SetTitle(res::GetIndString(kBelegListTexte, 1));
        auto* grid = dynamic_cast<TMultilineTextView*>(window->FindSubView(res::MakeResType("GRID")));
        if (grid == nullptr)
            Failure(kBelegMemFull, 0);
        // From here the grid owns the lines.
        grid->SetItemList(lines);
        // Cleared so that the handler below does not free a list that the grid now owns.
        lines = nullptr;
        // The window can be made as wide as the text column plus 15, but the upper limit never
        // falls below the minimum width. The greatest height stays as it was.
        window->SetSizeLimits(window->fMinimumSize,
                              VPoint{window->fMaximumSize.v,
                                     std::max<int32_t>(window->fMinimumSize.h, grid->GetColumnWidth(1) + 15)});
        // When the context is not an entity grid, the selection stays null and the window shows
        // only the totals, with a count of 0.
        if (auto* view = dynamic_cast<TEntityTextGridView*>(fContext); view != nullptr)
            selection = view->GetSelectedEntities();
        // The list counts from 1. Objects that are not account entries are skipped and not
        // counted, but they are released with the others below.
        for (int32_t i = 1; selection != nullptr && i <= selection->GetSize(); ++i) {
            auto* entry = dynamic_cast<TKontoeintrag*>(static_cast<TMAObject*>(selection->At(i)));
            if (entry == nullptr)
                continue;
            ++fAnzahl;
            // Each entry goes into both sums, whatever its own currency, so either total covers
            // the whole selection.
            fDEMSumme += entry->GetBetragSigned(kWaehrungDEM);
            fEURSumme += entry->GetBetragSigned(kWaehrungEUR);
            if (entry->GetWaehrung() != kWaehrungEUR)
                fNichtEuro = true;
            AddEntryLines(entry, grid->fItemList, grid);
        }
        AddTotalLines(grid->fItemList, grid);
        const int16_t texts[kHFTextCount] = {-1, 4, -1, -1, 5, -1};
        NewHeaderFooterPrintHandler(nullptr, grid, grid->fTextStyle, 60, 0, 60, 60, kBelegListTexte, texts);
        // Called once all rows are in, so that the size covers the totals too.
        grid->AdjustSize();
        // The grid holds only texts made from the entries, so the entries can be released before
        // the window opens.
        if (selection != nullptr) {
            for (int32_t i = 1; i <= selection->GetSize(); ++i)
                ReleaseEntity(static_cast<TEntity*>(selection->At(i)));
            selection->Free();
            // Keeps the handler from releasing the entries a second time if opening the window
            // fails.
            selection = nullptr;
        }
        window->Open();
    } catch (...) {
        if (selection != nullptr) {
            for (int32_t i = 1; i <= selection->GetSize(); ++i)
                ReleaseEntity(static_cast<TEntity*>(selection->At(i)));
            selection->Free();
        }
        if (window != nullptr)
            window->Close();
        // Still set only when the failure came before the grid took the list over.
        if (lines != nullptr)
            lines->Free();
        // The cleanup does not deal with the error itself; the caller still gets it.
        throw;
    }
}

TBelegListCommand* NewBelegListCommand(int16_t command, TEvtHandler* entryListView)
{
    auto* result = static_cast<TBelegListCommand*>(NewObjectOfClass(&TBelegListCommand::ClassRef()));
    FailNil(result);
    result->InitBelegListCommand(command, entryListView);
    return result;
}

void InitUBelegList()
{
    // The list's window shows its texts in a multi-line text view, made by
    // class name from the window's view.
    InitUMultiLineText();
    // The entry lists ask for the command by its class name, with
    // themselves as the first object.
    RegisterEintragsBefehl("TBelegListCommand", [](const EintragsBefehl& request) -> TCommand* {
        TEvtHandler* view = nullptr;
        // Takes the first event handler among the objects and passes over the rest. When there is
        // none, the command is made with a null view.
        for (TMAObject* object : request.objects)
            if (auto* handler = dynamic_cast<TEvtHandler*>(object); handler != nullptr && view == nullptr)
                view = handler;
        return NewBelegListCommand(request.command, view);
    });
}
