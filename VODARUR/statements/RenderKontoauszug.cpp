/*
 * Lays a bank statement out in lines of 75 characters and draws it page by page into a graphics
 * context, or as a whole into a PDF. While a page is drawn, the statement's children are taken one
 * at a time; balances and bookings become lines of a pending queue, which is emptied onto the page
 * before the next child is read. What does not fit stays queued for the next page. All steps share
 * one static state, so BeginStatementRendering must come first, pages are then requested until no
 * more are reported, and two renderings cannot be interleaved.
 */
#include "RenderKontoauszug.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>

#include "CGOInterface.h"
#include "CStr255_AC.h"
#include "KernelEntry.h"
#include "UHBCIText.h"
#include "cf/LocalizedStrings.h"
#include "cf/TextEncoding.h"
#include "cg/PdfContext.h"

namespace {

constexpr const char* kRenderTextTable = "RenderKontoauszug";
constexpr int kColumns = 75;
constexpr float kLineHeight = 12;
constexpr int kFirstContentLine = 4;
constexpr int kFirstSlotColumn = 6;
// A full piece from column 6 ends at column 32, which leaves 33 blank. The second slot reaches
// into the amount columns, so the line of a booking that shows the amount takes no pieces.
constexpr int kSecondSlotColumn = 34;
constexpr int kAmountColumn = 55;
constexpr std::size_t kPieceLength = 27;
constexpr float kHeadGrey = 0.9f;
constexpr float kColumnHeadGrey = 0.8f;

// A line of the page: 75 Mac OS Roman characters, blank where nothing stands.
using PageLine = std::string;

struct PendingLine {
    PageLine text = PageLine(kColumns, ' ');
    bool rule = false;
};

// Everything that has to survive from one page to the next.
struct RenderState {
    tGOHandle statement = 0;
    int32_t childCount = 0;
    // Number of the child last taken, counted from 1; 0 before the first. One past childCount ends
    // the rendering.
    int32_t childIndex = 0;
    tGOHandle child = 0;

    cg::Context* context = nullptr;
    cg::Point origin;
    cg::Size size;
    float columnWidth = 0;
    int32_t lastContentLine = 0;
    // The next line to draw, counted from 1 at the top; 0 means that no page has been begun.
    int32_t currentLine = 0;

    std::string footText, footIBAN, footBIC, headText;
    std::string account, bankCode, statementNumber, sheetNumber;
    bool accountRead = false;
    bool sheetRead = false;
    // Set once the current sheet has been labelled, so that later pages announce it as continued.
    bool continuation = false;

    // Grows as a booking needs: a purpose text has no length limit.
    std::deque<PendingLine> pending;
    // Next free slot of the last pending line: 1 or 2, and 3 when the line takes no more pieces.
    int slot = 1;
};

RenderState& State()
{
    static RenderState state;
    return state;
}

std::string FromPascal(const unsigned char* text)
{
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string RenderText(const char* key)
{
    std::array<unsigned char, 256> text{};
    LookupRenderText(text.data(), key);
    return FromPascal(text.data());
}

std::string FieldString(tGOHandle handle, tGOType field)
{
    // Zeroed, this is an empty Pascal string, so a call that writes nothing yields an empty
    // result; its return value is not looked at.
    std::array<unsigned char, 256> text{};
    CGOGetString(handle, field, text.data());
    return FromPascal(text.data());
}

std::string FieldText(tGOHandle handle, tGOType field)
{
    // Pointer and length instead of a Pascal string, so a text is not bound to 255 bytes. The
    // bytes are copied at once.
    const char* text = nullptr;
    int32_t length = 0;
    CGOGetText(handle, field, &text, &length);
    return text != nullptr && length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::string FormattedAmount(tGOHandle handle, tGOType field)
{
    std::array<unsigned char, 256> text{};
    CGOGetFormattedString(handle, field, text.data());
    return FromPascal(text.data());
}

bool IsClass(tGOHandle handle, tGOType code)
{
    // Handle 0 matches no class, so callers need no test of their own for a child that was not
    // found.
    return handle != 0 && CGOGetGOType(handle, GOType("clas")) == code;
}

// What would stand outside the 75 columns is not drawn.
void Put(PageLine& line, int column, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const long at = column + static_cast<long>(i);
        if (at >= 0 && at < kColumns)
            line[static_cast<std::size_t>(at)] = text[i];
    }
}

// Right-aligned to end at `lastColumn`, never reaching left of `firstColumn`.
void PutRight(PageLine& line, int firstColumn, int lastColumn, std::string_view text)
{
    const std::size_t room = static_cast<std::size_t>(lastColumn - firstColumn + 1);
    // Too long a text loses its beginning and keeps its end: in columns 70 to 74, "123456" appears
    // as "23456", while "12" starts at column 73.
    if (text.size() > room)
        text.remove_prefix(text.size() - room);
    Put(line, lastColumn + 1 - static_cast<int>(text.size()), text);
}

// Characters 1 to 3, a blank, 4 to 6, a blank, 7 and 8; missing ones blank.
std::string FormatBankCode(std::string_view code)
{
    std::string shown(10, ' ');
    constexpr std::array<int, 8> kPlaces{0, 1, 2, 4, 5, 6, 8, 9};
    for (std::size_t i = 0; i < kPlaces.size() && i < code.size(); ++i)
        shown[static_cast<std::size_t>(kPlaces[i])] = code[i];
    return shown;
}

float LineBottom(const RenderState& s, int32_t line)
{
    return s.origin.y + s.size.height - kLineHeight * static_cast<float>(line);
}

void FillBand(RenderState& s, float grey)
{
    s.context->SetFillColor(cg::Color{grey, grey, grey, 1});
    s.context->FillRect(cg::Rect{{s.origin.x, LineBottom(s, s.currentLine)}, {s.size.width, kLineHeight}});
}

void DrawTextLine(RenderState& s, const PageLine& line)
{
    static const cg::Font kCourier{"Courier", 10, 0};
    // A band drawn before has left the fill colour grey.
    s.context->SetFillColor(cg::Color{0, 0, 0, 1});
    const float baseline = LineBottom(s, s.currentLine) + 3;
    for (int column = 0; column < kColumns && column < static_cast<int>(line.size()); ++column) {
        const auto byte = static_cast<uint8_t>(line[static_cast<std::size_t>(column)]);
        if (byte == ' ')
            continue;
        // One byte is one character and one column, which is why the layout can reckon with plain
        // string sizes.
        const char16_t glyph = cf::MacRomanToUnicode(byte);
        // Each character is placed at its own column, so the alignment does not depend on the
        // font's widths.
        s.context->ShowTextAtPoint(std::u16string_view(&glyph, 1), kCourier,
                                   cg::Point{s.origin.x + 2 + static_cast<float>(column) * s.columnWidth, baseline});
    }
    ++s.currentLine;
}

void DrawBandLine(RenderState& s, const PageLine& line, float grey)
{
    // The band comes first, or it would cover the text. It leaves currentLine alone; only the text
    // moves on to the next line.
    FillBand(s, grey);
    DrawTextLine(s, line);
}

void DrawRuleLine(RenderState& s)
{
    // Half of the line height of 12, so the rule runs through the middle of a line and uses that
    // line up.
    const float y = LineBottom(s, s.currentLine) + 6;
    s.context->SetStrokeColor(cg::Color{0, 0, 0, 1});
    s.context->SetLineWidth(0.75f);
    s.context->BeginPath();
    s.context->MoveToPoint(cg::Point{s.origin.x + 2 + kAmountColumn * s.columnWidth, y});
    s.context->AddLineToPoint(cg::Point{s.origin.x + s.size.width - 2, y});
    s.context->DrawPath(cg::PathMode::Stroke);
    ++s.currentLine;
}

void PutSheetLabel(RenderState& s, PageLine& line)
{
    // The first label after a new sheet number reads BLATT, each later one NOCH_BLATT, until
    // RenderSheetField clears the flag again.
    PutRight(line, 0, 69, RenderText(s.continuation ? "NOCH_BLATT" : "BLATT"));
    PutRight(line, 70, 74, s.sheetNumber);
    s.continuation = true;
}

void DrawPageHeader(RenderState& s)
{
    PageLine first(kColumns, ' ');
    const std::string accountLabel = RenderText("KONTO_");
    Put(first, 0, accountLabel + s.account);
    // At least ten columns are reserved for the account, so the bank code stands in the same place
    // for all shorter numbers; a longer account pushes it to the right.
    Put(first, static_cast<int>(accountLabel.size() + std::max<std::size_t>(s.account.size(), 10)),
        RenderText("_BLZ_") + s.bankCode);
    PutRight(first, 0, 69, RenderText("KONTOAUSZUG"));
    PutRight(first, 70, 74, s.statementNumber);
    DrawBandLine(s, first, kHeadGrey);

    PageLine second(kColumns, ' ');
    Put(second, 0, s.headText);
    PutSheetLabel(s, second);
    DrawBandLine(s, second, kHeadGrey);

    PageLine third(kColumns, ' ');
    Put(third, 0, RenderText("DATUM_"));
    Put(third, kFirstSlotColumn, RenderText("ERLAUETERUNGEN"));
    PutRight(third, 0, 74, RenderText("BETRAG"));
    DrawBandLine(s, third, kColumnHeadGrey);
    s.currentLine = kFirstContentLine;
}

void DrawPageFooter(RenderState& s)
{
    // The footer has a fixed place below the content, however few lines the page holds.
    s.currentLine = s.lastContentLine + 1;
    PageLine line(kColumns, ' ');
    const std::string ibanLabel = RenderText("IBAN_");
    const std::string bicLabel = RenderText("_BIC_");
    // The foot text has precedence: the IBAN and BIC are shown only if they leave it room and one
    // blank. With a label of 5, an IBAN of 22 and a foot text of 40 the sum is 5 + 22 + 41 = 68,
    // which fits into 75.
    const std::size_t footRoom = s.footText.size() + 1;
    std::size_t position = 0;
    if (!s.footIBAN.empty() && ibanLabel.size() + s.footIBAN.size() + footRoom <= kColumns) {
        Put(line, 0, ibanLabel + s.footIBAN);
        position = ibanLabel.size() + s.footIBAN.size();
    }
    // The sum includes the IBAN, so an IBAN dropped for lack of room takes the BIC with it. With
    // 68 columns taken as above, a BIC of 11 no longer fits.
    if (!s.footBIC.empty() &&
        ibanLabel.size() + s.footIBAN.size() + bicLabel.size() + s.footBIC.size() + footRoom <= kColumns)
        Put(line, static_cast<int>(position), bicLabel + s.footBIC);
    PutRight(line, 0, 74, s.footText);
    DrawBandLine(s, line, kHeadGrey);
}

void NewPendingLine(RenderState& s)
{
    s.pending.emplace_back();
    s.slot = 1;
}

PageLine& LastPending(RenderState& s)
{
    if (s.pending.empty())
        NewPendingLine(s);
    return s.pending.back().text;
}

void PlacePiece(RenderState& s, std::string_view piece)
{
    // After a full line the first piece opens a new one at column 6, the second joins it at column
    // 34 and sets the slot to 3, and the third opens the next line.
    if (s.slot >= 3 || s.pending.empty())
        NewPendingLine(s);
    PageLine& line = LastPending(s);
    Put(line, s.slot == 1 ? kFirstSlotColumn : kSecondSlotColumn, piece);
    ++s.slot;
}

std::string LabelPiece(const char* labelKey, std::string_view value)
{
    // Only the label is cut to the piece length; the value is appended whole, so callers check its
    // size beforehand.
    std::string piece = RenderText(labelKey).substr(0, kPieceLength);
    piece += value;
    return piece;
}

// A text too long for a slot takes a line of its own from the first slot.
void PlaceOwnLine(RenderState& s, std::string_view text)
{
    if (s.slot != 1 || s.pending.empty())
        NewPendingLine(s);
    Put(LastPending(s), kFirstSlotColumn, text);
    // Marks the line as full, so that the next piece cannot overwrite the long text.
    s.slot = 3;
}

void QueueTagPiece(RenderState& s, tGOHandle details, tGOType code, const char* labelKey)
{
    const std::string value = FieldText(CGOGetObject(details, code), GOType("valu"));
    // A value of 22 characters leaves 5 of the 27 columns for its label; from 23 on it gets its
    // own line. An empty value takes no slot at all.
    if (value.size() >= 23)
        PlaceOwnLine(s, RenderText(labelKey) + value);
    else if (!value.empty())
        PlacePiece(s, LabelPiece(labelKey, value));
}

struct TagLabel {
    tGOType code;
    const char* labelKey;
};

void QueueBalanceLine(RenderState& s, tGOHandle field)
{
    NewPendingLine(s);
    Put(s.pending.back().text, 0,
        RenderText("KONTOSTAND_IN_") + FieldString(field, GOType("waeh")) + RenderText("_AM_") + FieldString(field, GOType("buch")));
    PutRight(s.pending.back().text, kAmountColumn, 74, FormattedAmount(field, GOType("betr")));
}

void QueueRule(RenderState& s)
{
    NewPendingLine(s);
    s.pending.back().rule = true;
}

void QueueOpeningBalance(RenderState& s, tGOHandle field)
{
    // Two lines, which FlushPendingLines keeps together on one page.
    QueueBalanceLine(s, field);
    QueueRule(s);
}

void QueueClosingBalance(RenderState& s, tGOHandle field)
{
    // The rule separates the bookings from the balance. With three lines this block, unlike the
    // opening balance, may be split between two pages.
    QueueRule(s);
    QueueBalanceLine(s, field);
    NewPendingLine(s);
    Put(s.pending.back().text, 0, RenderText("KONTOSTAND_KANN_"));
}

void QueueCounterAccount(RenderState& s, tGOHandle details)
{
    const std::string account = FieldString(details, GOType("kont"));
    const std::string bank = FieldString(details, GOType("kred"));
    const bool iban = CGOGetBool(details, GOType("iban")) != 0;
    const bool bic = CGOGetBool(details, GOType("bic_")) != 0;
    // The order of the cases matters: a national account with its bank code shares one piece, a
    // bank code alone follows, and only then come the forms that show a BIC.
    if (!iban && !bic && !account.empty() && account.size() <= 10 && bank.size() == 8) {
        std::string piece = LabelPiece("KTO_", account);
        // Pads the account to ten characters so that the bank code lines up: with a label of 4 and
        // an account of 5, the 9 characters grow to 14. The account has at most ten here, so
        // nothing is cut off.
        piece.resize(std::min(kPieceLength, RenderText("KTO_").size()) + 10, ' ');
        PlacePiece(s, piece + RenderText("_BLZ_") + bank);
    } else if (!bic && account.empty() && bank.size() == 8) {
        PlacePiece(s, LabelPiece("BLZ_", bank));
    } else if (iban && account.size() <= 22) {
        // A German IBAN has 22 characters and just passes; longer ones take the line below
        // together with their BIC.
        PlacePiece(s, LabelPiece("IBAN_", account));
        PlacePiece(s, LabelPiece("BIC_", bank));
    } else if (iban) {
        PlaceOwnLine(s, RenderText("IBAN_") + account + RenderText("_BIC_") + bank);
    } else if (account.size() <= 23) {
        PlacePiece(s, LabelPiece("KTO_", account));
        PlacePiece(s, LabelPiece("BIC_", bank));
    } else {
        PlaceOwnLine(s, RenderText("KTO_") + account + RenderText("_BIC_") + bank);
    }
}

// A line feed ends a piece (and is dropped), so does the 27th character.
void QueuePurpose(RenderState& s, std::string_view purpose)
{
    std::string piece;
    for (const char c : purpose) {
        if (c == '\n') {
            // A line feed right after a full piece, or a second one in a row, finds the piece
            // empty and leaves no blank slot.
            if (!piece.empty())
                PlacePiece(s, piece);
            piece.clear();
            continue;
        }
        piece += c;
        if (piece.size() == kPieceLength) {
            PlacePiece(s, piece);
            piece.clear();
        }
    }
    // The rest after the last full piece: 30 characters without a line feed give pieces of 27 and
    // 3.
    if (!piece.empty())
        PlacePiece(s, piece);
}

void QueueBooking(RenderState& s, tGOHandle booking)
{
    const std::string valueDate = FieldString(booking, GOType("wert"));
    const std::string date = FieldString(booking, GOType("buch"));
    const std::string amount = FormattedAmount(booking, GOType("betr"));
    // A :61: need not be followed by its :86:; whatever follows instead is
    // the next field and is processed as such.
    tGOHandle details = 0;
    // Looks one child ahead. Taking the details here also advances the index, or RenderNextField
    // would show them a second time as a field of their own.
    if (s.childIndex < s.childCount) {
        const tGOHandle next = CGOGetChild(s.statement, s.childIndex + 1);
        if (IsClass(next, GOType("86__"))) {
            details = next;
            ++s.childIndex;
            s.child = next;
        }
    }

    NewPendingLine(s);
    // The reference is used only for this first line, before any further piece is queued.
    PageLine& line = s.pending.back().text;
    // Five characters fill columns 0 to 4 and keep column 5 blank before the first slot.
    Put(line, 0, std::string_view(date).substr(0, 5));
    const std::string postingText = FieldString(details, GOType("bute"));
    Put(line, kFirstSlotColumn, postingText);
    const std::string valueText = RenderText("WERT_") + valueDate;
    // A posting text of 28 or more characters would touch or cover the second slot, so the value
    // date follows directly behind it: a text of 30 moves the date to column 36.
    Put(line, postingText.size() >= 28 ? kFirstSlotColumn + static_cast<int>(postingText.size()) : kSecondSlotColumn,
        valueText);
    // Written last, so the amount stays readable where a long text runs into its columns.
    PutRight(line, kAmountColumn, 74, amount);
    // Closes the line to pieces, since the second slot would overlap the amount.
    s.slot = 3;
    if (details == 0)
        return;

    const std::string name = FieldString(details, GOType("name"));
    if (!name.empty()) {
        PlacePiece(s, std::string_view(name).substr(0, kPieceLength));
        // The remainder goes into one more piece and is not divided again: a name of 40 characters
        // gives 27 and 13.
        if (name.size() > kPieceLength)
            PlacePiece(s, std::string_view(name).substr(kPieceLength));
    }
    QueueCounterAccount(s, details);
    static constexpr std::array<TagLabel, 7> kLeadingTags{{{GOType("EREF"), "EREF_"},
                                                           {GOType("KREF"), "KREF_"},
                                                           {GOType("MREF"), "MREF_"},
                                                           {GOType("CRED"), "CRED_"},
                                                           {GOType("DEBT"), "DEBT_"},
                                                           {GOType("COAM"), "COAM_"},
                                                           {GOType("OAMT"), "OAMT_"}}};
    for (const auto& [code, label] : kLeadingTags)
        QueueTagPiece(s, details, code, label);
    // The purpose stands between the two groups of tags; the order of these calls is the order on
    // the page.
    QueuePurpose(s, FieldText(details, GOType("vzwe")));
    static constexpr std::array<TagLabel, 4> kTrailingTags{{{GOType("ABWA"), "ABWA_"},
                                                            {GOType("ABWE"), "ABWE_"},
                                                            {GOType("BREF"), "BREF_"},
                                                            {GOType("RREF"), "RREF_"}}};
    for (const auto& [code, label] : kTrailingTags)
        QueueTagPiece(s, details, code, label);
}

// True when the page ends here.
bool RenderSheetField(RenderState& s, tGOHandle field)
{
    s.statementNumber = FieldString(field, GOType("ausz"));
    s.sheetNumber = FieldString(field, GOType("blat"));
    s.continuation = false;
    s.sheetRead = true;
    if (s.currentLine == 0 || s.currentLine >= s.lastContentLine + 1 - 3)
        return true;
    PageLine line(kColumns, ' ');
    // Drawn directly instead of being queued. That keeps the order, because RenderStatementPage
    // empties the queue before it reads a field.
    PutSheetLabel(s, line);
    DrawBandLine(s, line, kHeadGrey);
    return false;
}

// Processes the child at the current index; true when the page ends here.
bool RenderNextField(RenderState& s)
{
    s.child = CGOGetChild(s.statement, s.childIndex);
    const tGOHandle field = s.child;
    if (IsClass(field, GOType("25__"))) {
        // A message may hold statements of several accounts: each :25: names
        // its own; the parser's answer (the first, or the job's) is the
        // fallback for a :25: that could not be read.
        const bool own = !FieldString(field, GOType("kont")).empty();
        const tGOHandle source = own ? field : s.statement;
        s.account = FieldString(source, GOType("kont"));
        s.bankCode = FormatBankCode(FieldString(source, GOType("kred")));
        s.accountRead = true;
    } else if (IsClass(field, GOType("28C_"))) {
        return RenderSheetField(s, field);
    } else if (IsClass(field, GOType("60F_"))) {
        QueueOpeningBalance(s, field);
    } else if (IsClass(field, GOType("61__"))) {
        QueueBooking(s, field);
    } else if (IsClass(field, GOType("62F_"))) {
        QueueClosingBalance(s, field);
    } else if (IsClass(field, GOType("86__"))) {
        // Only details that no booking has taken arrive here. Fields of other classes are passed
        // over without a line.
        NewPendingLine(s);
        Put(s.pending.back().text, 0, FieldString(field, GOType("vzwe")));
    }
    return false;
}

// True when the queue has been emptied, false when the page is full.
bool FlushPendingLines(RenderState& s)
{
    if (s.pending.empty())
        return true;
    // With one line left, a block of two moves to the next page, while a block of three puts one
    // line here and two there. At the first content line the block is drawn regardless, or a page
    // too small for it would be followed by the same page forever.
    const auto linesLeft = static_cast<std::size_t>(std::max(0, s.lastContentLine - s.currentLine + 1));
    // A block of one or two lines is not split: it goes whole to the next page.
    if (s.pending.size() <= 2 && s.pending.size() > linesLeft && s.currentLine > kFirstContentLine)
        return false;
    while (s.currentLine <= s.lastContentLine) {
        PendingLine line = std::move(s.pending.front());
        s.pending.pop_front();
        if (line.rule)
            DrawRuleLine(s);
        else
            DrawTextLine(s, line.text);
        // Tested after each line, so a queue that ends exactly on the last line counts as emptied
        // and causes no extra page.
        if (s.pending.empty()) {
            s.slot = 1;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t BeginStatementRendering(tGOHandle statement, const unsigned char* footText, const unsigned char* footIBAN,
                                const unsigned char* footBIC, const unsigned char* unusedText,
                                const unsigned char* headText, cg::Context* context, cg::Point origin, cg::Size size)
{
    (void)unusedText;
    return GuardKernelEntry("BeginStatementRendering", [&] {
        RenderState& s = State();
        // Drops whatever an earlier rendering has left, including its queue and its place among
        // the children.
        s = RenderState{};
        s.statement = statement;
        s.childCount = std::max<int32_t>(CGOCountChildren(statement), 0);
        s.context = context;
        s.origin = origin;
        s.size = size;
        // A margin of 2 stays free on either side: a width of 529 gives columns of 7.
        s.columnWidth = (size.width - 4) / kColumns;
        // The last whole line is kept for the footer: a height of 720 holds 60 lines, so the
        // content ends at 59.
        s.lastContentLine = static_cast<int32_t>(size.height / kLineHeight) - 1;
        s.footText = FromPascal(footText);
        s.footIBAN = FromPascal(footIBAN);
        s.footBIC = FromPascal(footBIC);
        s.headText = FromPascal(headText);

        // The head of the message: account, bank code, statement and sheet.
        while (s.childIndex < s.childCount) {
            // The result is ignored because there is no page to end yet. Lines queued on the way
            // to the head stay pending for the first page.
            ++s.childIndex;
            RenderNextField(s);
            if (s.accountRead && s.sheetRead)
                break;
        }
        // Also true when the head is completed by the very last child. The account and sheet
        // values read so far are kept, so the first page header can show them.
        if (s.childIndex >= s.childCount) {
            // The pages read the message from its start again; what this pass
            // queued would otherwise be shown twice.
            s.childIndex = 0;
            s.child = 0;
            s.pending.clear();
            s.slot = 1;
        }
    });
}

int32_t RenderStatementPage(bool& morePages)
{
    // Set before anything can fail, so that a caller looping on it stops.
    morePages = false;
    return GuardKernelEntry("RenderStatementPage", [&] {
        RenderState& s = State();
        if (s.context == nullptr)
            return;
        morePages = true;
        s.currentLine = 1;
        DrawPageHeader(s);
        if (s.lastContentLine < kFirstContentLine) {
            // No content line fits: further pages would never get ahead.
            s.pending.clear();
            morePages = false;
        }
        // Lines left over from the previous page come first; a false answer means the page is
        // full, and morePages stays true.
        while (morePages && FlushPendingLines(s)) {
            ++s.childIndex;
            // The end is noticed only after the queue has been emptied, so the last child's lines
            // are not lost.
            if (s.childIndex > s.childCount) {
                morePages = false;
                break;
            }
            // morePages stays true here, so the following page opens with the new sheet number in
            // its header.
            if (RenderNextField(s))
                break;
        }
        DrawPageFooter(s);
    });
}

// The buffer must hold 256 bytes, the length byte and up to 255 characters. A null key gives the
// empty text.
void LookupRenderText(unsigned char* text, const char* key)
{
    if (text == nullptr)
        return;
    text[0] = 0;
    if (key == nullptr)
        return;
    RegisterHBCITextTables();
    const std::string_view keyBytes(key);
    const std::optional<std::string_view> found = cf::FindLocalizedString(kRenderTextTable, keyBytes);
    if (found) {
        if (const auto utf16 = cf::DecodeText(*found, cf::Encoding::UTF8);
            utf16 && CPascalStr_AC::AssignCFString(text, *utf16, cf::Encoding::MacRoman, 255))
            return;
    }
    // Without a usable text the key itself is shown, cut to 255 bytes; length and characters are
    // both written anew.
    const std::size_t length = std::min<std::size_t>(keyBytes.size(), 255);
    text[0] = static_cast<unsigned char>(length);
    std::copy_n(keyBytes.data(), length, text + 1);
}

std::string RenderStatementPDF(tGOHandle statement, const unsigned char* footText, const unsigned char* footIBAN,
                               const unsigned char* footBIC, const unsigned char* headText, int32_t* pageCount)
{
    cg::PdfDocument document;
    bool morePages = true;
    for (bool first = true; morePages; first = false) {
        cg::Context& context = document.BeginPage();
        // Needs the context of an open page, hence the call after the first BeginPage. Later pages
        // go on drawing through the context passed here.
        if (first && BeginStatementRendering(statement, footText, footIBAN, footBIC, nullptr, headText, &context,
                                             kStatementContentOrigin, kStatementContentSize) != 0)
            return {};
        // A failure discards the pages drawn so far: the result is empty and pageCount keeps its
        // old value.
        if (RenderStatementPage(morePages) != 0)
            return {};
        document.EndPage();
    }
    if (pageCount != nullptr)
        *pageCount = document.PageCount();
    return document.Finish();
}
