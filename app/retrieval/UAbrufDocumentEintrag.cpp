// The retrieval document's turnover record made into a pending account
// entry, and the classification of the purpose lines, business codes and
// booking keys that fill the record's booking text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "UAbrufDocument.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKeyGridView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontonummer.h"
#include "UList.h"
#include "UNorvakBinding.h"

namespace {

// Raised by both NewTurnoverEntry and BuildChain, so a derived class that replaces one of them
// still meets the check in the other.
constexpr int32_t kEntryWithoutAccount = -32532;
constexpr std::size_t kTextWidth = 255;
// Separates parts of the purpose and of the note; AppendText uses it when its `blank` argument is
// off, AppendSepaReference when a reference gets a line of its own.
constexpr char kLineBreak = '\r';

// Booking texts and the kinds they lead to.
struct KindOfText {
    std::string_view text;
    int16_t kind;
};
// ApplyBookingText compares these texts exactly, case included. AddPurposeLine, ApplyBusinessCode
// and ApplyBookingKey write the same spellings into the record, so a text changed here must change
// there too, or the entry falls back to a plain debit or credit.
constexpr KindOfText kBookingTexts[] = {
    {"Gutschrift", kArtUeberweisung},   {"Lastschrift", kArtLastschrift},     {"Scheck", kArtScheckAus},
    {"Scheckannahme", kArtScheckEin},   {"Sonstige Buchung", kArtUmsatz},     {"Zahlungseingang", kArtGutschrift},
    {"Abbuchung", kArtBelastung},       {"EU-Gutschrift", kArtSepaUeberweisung},
    {"Auslands-Gutschrift", kArtAuslandUeberweisung},                         {"EU-Lastschrift", kArtSepaLastschrift},
    {"Sammler", kArtSammelauftrag},
};

// Kinds that keep their place whatever the sign of the amount. ApplyAmounts and ApplyAmount
// replace any other kind whose own sign disagrees with the amount.
bool IsFixedKind(int16_t kind)
{
    return kind == kArtUmsatz || kind == kArtSammelauftrag || kind == kArtSammler || kind == kArtSaldo ||
           kind == kArtKontoauszug;
}

std::string CutEntryText(std::string_view text, std::size_t width)
{
    return std::string(text.substr(0, std::min(text.size(), width)));
}

bool Holds(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

bool HoldsAny(std::string_view text, std::initializer_list<std::string_view> patterns)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return Holds(text, p); });
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return UpperCaseMacRoman(a) == UpperCaseMacRoman(b); }

// An empty text is not a number here; ApplyPrimanota relies on that, since std::stol would throw
// on it.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits × 100 + decimals; the texts hold digits only.
double Cents(const std::string& digits, const std::string& decimals)
{
    // Amounts are whole cents held in a double. The decimals are read as a plain number, so they
    // must come with two digits: "12" and "50" give 12 * 100 + 50 = 1250. Empty decimals add
    // nothing.
    double value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    double fraction = 0;
    for (char c : decimals)
        fraction = fraction * 10 + (c - '0');
    return value * 100 + fraction;
}

double SignedAmount(TKontoeintrag* entry)
{
    // The euro amount wins; the DM amount is used only while the euro amount is zero. The stored
    // amount is relative to the entry's sign, so the product tells whether money came in or went
    // out.
    const double amount = entry->fBetragEUR != 0 ? entry->fBetragEUR : entry->fBetragDM;
    return entry->GetVorzeichen() * amount;
}

bool IsValidIBAN(std::string_view text) { return IsValidIBANFormat(text) && CheckIBAN(text) == 2; }

// "dd.MM.yyyy" or "dd.MM.yy"; a text of day and month alone gives the date
// with -1 in its year half (to be dated later) and marks it incomplete.
DMYLong ParseRecordDate(std::string_view text, bool& incomplete)
{
    incomplete = false;
    if (text.empty())
        return 0;
    DMYLong date = 0;
    // A complete date is taken first, so the scan below sees only texts that StringToDate refuses.
    if (StringToDate(text, date))
        return date;
    int day = 0, month = 0;
    char rest = 0;
    const std::string copy(text);
    // `rest` stays 0 only if nothing follows the second dot: "05.03." and "05.03" pass with two
    // values read, while "05.03.x" reads a third and is refused.
    if (std::sscanf(copy.c_str(), "%2d.%2d.%c", &day, &month, &rest) >= 2 && rest == 0 && day >= 1 && day <= 31 &&
        month >= 1 && month <= 12) {
        incomplete = true;
        // The upper half is the year, here -1, the lower half month and day: "05.03." becomes
        // 0xFFFF0305. Callers must look at `incomplete` before using the value as a real date.
        return static_cast<DMYLong>(0xFFFF0000u | static_cast<uint32_t>(month << 8 | day));
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

void TAbrufDocument::ClearTransactionTexts() { fRecord.transactionTexts = {}; }

void TAbrufDocument::ClearRecord()
{
    // These fields are reset through their script variables, so whatever SetVariable does for a
    // number happens here as well; the fields below are reset directly.
    for (int32_t n : {144, 145, 146, 147, 79, 80, 96, 97, 77, 13, 102, 103, 11, 12, 117, 9, 10, 188})
        SetVariable(n, "");
    SetVariable(78, "false");
    SetVariable(67, "0");
    fRecord.primanota.clear();
    // This flag and bookingTextFromCode must both fall before the next turnover, because either of
    // them stops AddPurposeLine from deriving a booking text.
    fRecord.bookingTextGiven = false;
    fRecord.currency.clear();
    fRecord.entryNumber = 0;
    fRecord.businessCode = 0;
    fRecord.bookingTextFromCode = false;
    fRecord.purposeLines.clear();
    fRecord.eref.clear();
    fRecord.kref.clear();
    fRecord.mref.clear();
    fRecord.cred.clear();
    fRecord.bref.clear();
    fRecord.rref.clear();
    fRecord.purp.clear();
    fRecord.iref.clear();
    ClearTransactionTexts();
    // With "Plain", ApplyCounterpartyAccount works out the account format from the values
    // themselves; a label left over from the previous turnover would override that.
    fRecord.formatLabel = "Plain";
}

void TAbrufDocument::ClearBalanceFields() {}

void TAbrufDocument::ClearDayList()
{
    if (fWorkingList == nullptr)
        return;
    // The list counts from 1, so its size is the index of the last entry. Each entry leaves the
    // list before it is released, so the list never points to an entry it no longer has a use of;
    // the release matches the Retain in FileEntry.
    while (fWorkingList->GetSize() > 0) {
        auto* entry = static_cast<TEntity*>(fWorkingList->Last());
        fWorkingList->AtDelete(fWorkingList->GetSize());
        ReleaseEntity(entry);
    }
}

void TAbrufDocument::AppendText(std::string_view text, std::string& target, bool blank)
{
    // Returning here keeps an empty part from leaving a stray separator. A first part gets no
    // separator either: "A" and then "B" give "A B" with `blank`, otherwise "A", a line break and
    // "B". What goes beyond 255 characters is dropped from the end.
    if (text.empty())
        return;
    if (target.empty())
        target = CutEntryText(text, kTextWidth);
    else
        target = CutEntryText(target + (blank ? ' ' : kLineBreak) + std::string(text), kTextWidth);
}

// ---------------------------------------------------------------------------
// Purpose lines, business codes and booking keys

void TAbrufDocument::AddPurposeLine(std::string_view line)
{
    // The line is collected whatever the classification below makes of it.
    AppendText(line, fRecord.purposeLines, true);
    const std::string upper = UpperCaseMacRoman(line);
    // The direction must be in the record before its purpose lines arrive, since many patterns
    // count for one direction only. A transfer pattern such as "UEBERWEIS" changes nothing while
    // `debit` is off.
    const bool debit = fRecord.debit;
    // A booking text that was given or came from a business code outranks the wording of the
    // lines. The literals are split after \x86 because a hex escape takes in every hex digit that
    // follows, and "B" is one.
    if (!fRecord.bookingTextGiven && !fRecord.bookingTextFromCode) {
        // Mac Roman: 0x86 is "Ü", 0x80 "Ä".
        if (HoldsAny(upper, {"SAMMEL-GUT", "SAMMEL-LAST", "SAMMEL-UEB", "SAMMEL-\x86" "B", "SAMMELUEB", "SAMMEL\x86" "B",
                             "SAMMELGUT", "SAMMELAST", "SAMMLERPOS", "ANZAHL POSTEN"})) {
            fRecord.bookingText = "Sammler";
            // These patterns settle the matter: later lines of the same turnover can no longer
            // change the text. The other branches leave the flag off, so a later line that matches
            // may still replace their result.
            fRecord.bookingTextGiven = true;
        } else if (Holds(upper, "SAMMLER")) {
            fRecord.bookingText = "Sammler";
        } else if (debit && HoldsAny(upper, {"EU-STANDARDUEB", "EU-\x86" "BERWEIS", "EU-UEBERWEIS", "EURO-STANDARDUEB",
                                             "EURO-\x86" "BERWEIS", "EURO-UEBERWEIS", "SEPA-\x86" "BERWEIS",
                                             "SEPA-UEBERWEIS"})) {
            // The EU patterns must be tested before the general ones: "SEPA-UEBERWEISUNG" also
            // holds "UEBERWEIS" and would otherwise end as a national "Gutschrift".
            fRecord.bookingText = "EU-Gutschrift";
        } else if (debit && HoldsAny(upper, {"UEBERWEIS", "\x86" "BERWEIS", "PC-UEBERW", "PC-\x86" "BERW", "EINZELUEB",
                                             "EINZEL\x86" "B"})) {
            fRecord.bookingText = "Gutschrift";
        } else if (!debit && HoldsAny(upper, {"EU-LASTSCHR", "EU-FIRMENLASTSCHR", "EURO-LASTSCHR",
                                              "EURO-FIRMENLASTSCHR", "SEPA-LASTSCHR", "SEPA-FIRMENLASTSCHR"})) {
            // Tested before the national direct debits for the same reason: "EU-LASTSCHRIFTEINZUG"
            // also holds "LASTSCHRIFTEIN".
            fRecord.bookingText = "EU-Lastschrift";
        } else if (!debit && HoldsAny(upper, {"LASTSCHRIFTEIN", "PC-LASTSCHR", "LASTSCHRIFTS-EIN", "LASTSCHRIFT-EIN",
                                              "LAST.EINR.", "LASTSCHRIFTSEIN"})) {
            fRecord.bookingText = "Lastschrift";
        } else if (HoldsAny(upper, {"SCHECK-EIN", "SCHECKEIN"})) {
            // This must come before the search for "SCHECK" alone, which a line with "SCHECKEIN"
            // would satisfy too.
            fRecord.bookingText = "Sammler";
        } else if (debit && Holds(upper, "SCHECK") && !HoldsAny(upper, {"SCHECKGEB", "SCHECKHEFTGEB"})) {
            // Charges for cheques or cheque books name the word as well but are no cheque, hence
            // the two exclusions.
            fRecord.bookingText = "Scheck";
        } else if ((debit && HoldsAny(upper, {"KOSTEN F. VORDRUCKE", "EUROCHEQUE-SERVICE", "LOTTERIESPAREN",
                                              "PREISBUCHUNG"})) ||
                   Holds(upper, "RECHNUNGSABSCHLUSS")) {
            fRecord.bookingText = "Sonstige Buchung";
        }
    }
    // The first hit in the order BTX, HBCI, DTA decides for this line. A line that names none
    // keeps the medium found earlier, and one that names another replaces it.
    if (Holds(upper, "BTX"))
        fRecord.medium = "BTX";
    else if (Holds(upper, "HBCI"))
        fRecord.medium = "HBCI";
    else if (HoldsAny(upper, {"DTA", "DATENTRAEGER", "DATENTR\x80" "GER"}))
        fRecord.medium = "DTA";

    // Counter-party details written into the line, when the record has none.
    if (fRecord.account.empty() && fRecord.bankCode.empty() && line.size() < 28 && line.substr(0, 4) == "KTO ") {
        // Example: in "KTO 123456 BLZ 10000000" the separator is found at 10, the account is the
        // six characters from 4 and the code the eight from 15. Starting the search at 5 leaves at
        // least one character for the account.
        const std::size_t blz = line.find(" BLZ ", 5);
        if (blz != std::string_view::npos) {
            std::string account(line.substr(4, blz - 4));
            for (int pass = 0; pass < 9 && !account.empty() && account.front() == ' '; ++pass)
                account.erase(0, 1);
            // Blanks inside the number go too, so "12 34 56" is taken as 123456.
            account.erase(std::remove(account.begin(), account.end(), ' '), account.end());
            const std::string_view code = line.substr(blz + 5, 8);
            // Account and code are stored together or not at all. A code cut short by the end of
            // the line fails the length test.
            if (!account.empty() && IsKontonummerChars(account) && code.size() == 8 && AllDigits(code)) {
                fRecord.account = CutEntryText(account, 43);
                fRecord.bankCode = std::string(code);
                fRecord.formatLabel = "National";
            }
        }
    }
    // Answers the word after the first key that occurs in the line, with blanks before it skipped
    // and a blank or line break ending it. "IBAN: X1 Y2" misses the key "IBAN ", matches "IBAN:"
    // and gives "X1". The original line is searched, so the keys count in capitals only.
    auto token = [&](std::initializer_list<std::string_view> keys) -> std::string {
        for (std::string_view key : keys) {
            const std::size_t at = line.find(key);
            if (at == std::string_view::npos)
                continue;
            std::size_t start = at + key.size();
            while (start < line.size() && line[start] == ' ')
                ++start;
            std::size_t end = start;
            while (end < line.size() && line[end] != ' ' && line[end] != '\r' && line[end] != '\n')
                ++end;
            return std::string(line.substr(start, end - start));
        }
        return std::string();
    };
    if (fRecord.account.empty()) {
        const std::string iban = token({"IBAN ", "IBAN:"});
        // A number longer than the record's field is refused rather than cut, since a shortened
        // IBAN would be a different one.
        if (!iban.empty() && iban.size() <= 43 && IsValidIBAN(iban)) {
            fRecord.account = iban;
            // A label of "International" is more specific and stays; any other label gives way to
            // the IBAN.
            if (fRecord.formatLabel != "International")
                fRecord.formatLabel = "IBAN";
        }
    }
    // Looked up apart from the account, so a BIC in a later line can complete an IBAN from an
    // earlier one.
    if (fRecord.bankCode.empty()) {
        const std::string bic = token({"BIC ", "BIC:"});
        if (!bic.empty() && IsValidBICFormat(bic)) {
            fRecord.bankCode = bic;
            if (fRecord.formatLabel != "International")
                fRecord.formatLabel = "IBAN";
        }
    }
}

void TAbrufDocument::ApplyBusinessCode(int16_t code)
{
    struct Codes {
        std::initializer_list<int16_t> codes;
        // Must be one of the texts in kBookingTexts, because ApplyBookingText finds the entry's
        // kind by it. Code 177, for example, gives "EU-Gutschrift" and from there
        // kArtSepaUeberweisung.
        std::string_view text;
    };
    static const Codes kCodes[] = {
        {{1, 2, 11, 74, 75, 101, 102, 122}, "Scheck"},
        {{3, 103}, "Sonstige Buchung"},
        {{13, 116, 117, 119, 177}, "EU-Gutschrift"},
        {{14, 209, 220, 221, 222, 223, 404}, "Abbuchung"},
        {{15, 201, 206, 210}, "Auslands-Gutschrift"},
        {{17, 18, 19, 20, 76, 77, 87, 96}, "Gutschrift"},
        {{66, 70, 170}, "Scheckannahme"},
        {{71}, "Lastschrift"},
        {{79, 91, 92, 191, 192, 196}, "Sammler"},
        {{171, 172, 181, 184}, "EU-Lastschrift"},
    };
    // Kept even when the table does not know the code, since BuildChain hands it to the entry as
    // its transaction code.
    fRecord.businessCode = code;
    for (const Codes& row : kCodes)
        if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) {
            fRecord.bookingText = std::string(row.text);
            // Keeps AddPurposeLine from replacing the text, so the code should be applied before
            // the purpose lines are added.
            fRecord.bookingTextFromCode = true;
            return;
        }
    // An unknown code leaves the booking text as it was and lets the purpose lines decide again.
    fRecord.bookingTextFromCode = false;
}

void TAbrufDocument::ApplyBookingKey(std::string_view key)
{
    // An unknown key changes nothing. No flag is set here, so a purpose line that follows may
    // still replace the text.
    if (key == "CHK" || key == "ECK")
        fRecord.bookingText = "Scheck";
    else if (key == "CLR")
        fRecord.bookingText = "Scheckannahme";
    else if (key == "CHG" || key == "TCK")
        fRecord.bookingText = "Sonstige Buchung";
}

// ---------------------------------------------------------------------------
// Building the entry

TKontoeintrag* TAbrufDocument::NewTurnoverEntry(int32_t, int16_t)
{
    // Checked before anything is made, so this failure leaves no entry behind.
    if (fAccount == nullptr)
        Failure(kEntryWithoutAccount, 0);
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    FailNil(entry);
    try {
        entry->SetEigenkontoEntity(fAccount);
    } catch (...) {
        // The caller has no pointer yet when this fails, so the entry must be released here before
        // the failure travels on.
        ReleaseEntity(entry);
        throw;
    }
    return entry;
}

TKontoeintrag* TAbrufDocument::BuildEntry(int32_t source, DMYLong& date, int16_t kindHint, TList* target)
{
    // An incomplete booking date files the entry into the working list,
    // where it is dated later.
    return BuildChain(
        source, kindHint, target, [&](TKontoeintrag* entry) { return ApplyRecordDates(entry, date); },
        [&](TKontoeintrag* entry) { ApplyAmounts(entry); }, false);
}

TKontoeintrag* TAbrufDocument::BuildEntryWithDates(int32_t source, int16_t kindHint, DMYLong bookingDate,
                                                   DMYLong valueDate, double cents, TList* target)
{
    return BuildChain(
        source, kindHint, target,
        [&](TKontoeintrag* entry) {
            ApplyDates(entry, bookingDate, valueDate);
            // Dates handed in count as complete, so the entry goes to `target`; only a null target
            // sends it to the working list.
            return false;
        },
        [&](TKontoeintrag* entry) { ApplyAmount(entry, cents); }, true);
}

// The steps depend on their order. The kind comes first because the text key, the counter-party
// account and the amounts read it. Amounts must be set before DetectOwnAccountName and
// ApplyCheckNumber, which choose a kind by the signed amount. DetectOwnTransfer runs before
// DetectOwnAccountName so that a counter-party it empties no longer counts, and ApplyMedium before
// ApplyOrderType, which reads the status.
TKontoeintrag* TAbrufDocument::BuildChain(int32_t source, int16_t kindHint, TList* target,
                                          const std::function<bool(TKontoeintrag*)>& dates,
                                          const std::function<void(TKontoeintrag*)>& amounts, bool instructionId)
{
    if (fAccount == nullptr)
        Failure(kEntryWithoutAccount, 0);
    TKontoeintrag* entry = NewTurnoverEntry(source, kindHint);
    try {
        // Collects the text of the whole chain and reaches the entry only in FileEntry. It is held
        // to 255 characters after each addition, so when space runs out the parts added first
        // survive.
        std::string purpose;
        ApplyBookingText(entry);
        const bool toWorkingList = dates(entry);
        ApplyTextKey(entry);
        // The series search passes over bookings by their transaction code.
        entry->SetTransactionCode(fRecord.businessCode);
        AppendRecordPurpose(entry, purpose);
        ApplyPurposeText(entry, purpose);
        ApplyCreditorReference(entry, purpose);
        ApplyCreditorId(entry, purpose);
        ApplyBankReference(entry, purpose);
        ApplyReturnReference(entry, purpose);
        ApplyCounterpartyName(entry, purpose);
        ApplyCounterpartyAccount(entry, purpose);
        amounts(entry);
        DetectOwnTransfer(entry);
        DetectOwnAccountName(entry);
        ApplyPrimanota(entry, purpose);
        ApplyEndToEndReference(entry, purpose);
        ApplyMandateReference(entry, purpose);
        ApplyPurposeCode(entry, purpose);
        // Only BuildEntryWithDates asks for this step.
        if (instructionId)
            ApplyInstructionId(entry, purpose);
        ApplyTransactionText(entry, purpose);
        ApplyCheckNumber(entry, purpose);
        ApplyMedium(entry);
        ApplyOrderType(entry);
        FileEntry(entry, purpose, toWorkingList, target);
    } catch (...) {
        // Gives back the use that NewTurnoverEntry made, so a step that fails leaves no half-built
        // entry of this chain behind.
        ReleaseEntity(entry);
        throw;
    }
    // The list holds the entry now; the build's own use ends here.
    ReleaseEntity(entry);
    // The pointer carries no use for the caller: it is good as long as the list keeps the entry,
    // and a caller that needs it longer must retain it.
    return entry;
}

void TAbrufDocument::ApplyBookingText(TKontoeintrag* entry)
{
    // The direction alone gives the kind when the record's booking text is empty or not in the
    // table.
    int16_t kind = fRecord.debit ? kArtBelastung : kArtGutschrift;
    for (const KindOfText& row : kBookingTexts)
        if (row.text == fRecord.bookingText)
            kind = row.kind;
    entry->fEintragsart = kind;
    // A text that names no known currency leaves the entry with the currency it already has.
    if (const WaehrungCode currency = TextToWaehrungCode(fRecord.currency); currency != kNoWaehrung)
        entry->SetWaehrung(currency);
}

bool TAbrufDocument::ApplyRecordDates(TKontoeintrag* entry, DMYLong& bookingDate)
{
    bool bookingIncomplete = false, valueIncomplete = false, entryIncomplete = false;
    DMYLong booking = ParseRecordDate(fRecord.bookingDateText, bookingIncomplete);
    const DMYLong value = ParseRecordDate(fRecord.valueDateText, valueIncomplete);
    // The entry date stands in for a missing booking date unless variable 136 forbids it, and
    // brings its own completeness along.
    if (booking == 0 && !GetVariableFlag(136)) {
        booking = ParseRecordDate(fRecord.entryDateText, entryIncomplete);
        bookingIncomplete = entryIncomplete;
    }
    if (booking == 0 && value != 0) {
        booking = value;
        // A booking date borrowed from the value date is only provisional. Marking it incomplete
        // sends the entry to the working list even if the value date had a year.
        bookingIncomplete = true;
    }
    // A value date without a year is not usable as it stands, so today takes its place.
    const DMYLong valueOrToday = value != 0 && !valueIncomplete ? value : Today();
    if (booking != 0) {
        entry->fBuchungsdatum = booking;
        // A provisional date goes into the booking date alone; the execution dates stay untouched
        // until the entry is dated. A booking text of "05.03." thus stores 0xFFFF0305 in
        // fBuchungsdatum and nothing in the other four.
        if (!bookingIncomplete) {
            entry->fAusgefuehrtDatum = booking;
            entry->fGebuchtDatum = booking;
            entry->fAusfuehrungsdatum = booking;
            entry->fLetzteAusfuehrung = booking;
        }
        entry->fValutaDatum = valueOrToday;
    } else {
        // Reached only when neither booking, entry nor value date gave anything, so all six dates
        // become today. The result is then "complete" and the entry goes to the normal target.
        for (DMYLong* date : {&entry->fBuchungsdatum, &entry->fAusgefuehrtDatum, &entry->fGebuchtDatum,
                              &entry->fAusfuehrungsdatum, &entry->fLetzteAusfuehrung, &entry->fValutaDatum})
            *date = valueOrToday;
    }
    // The caller gets the date as found: 0 when there was none, or one with -1 as its year.
    bookingDate = booking;
    return bookingIncomplete;
}

void TAbrufDocument::ApplyDates(TKontoeintrag* entry, DMYLong bookingDate, DMYLong valueDate)
{
    for (DMYLong* date : {&entry->fBuchungsdatum, &entry->fAusgefuehrtDatum, &entry->fGebuchtDatum,
                          &entry->fAusfuehrungsdatum, &entry->fLetzteAusfuehrung})
        *date = bookingDate;
    entry->fValutaDatum = valueDate;
}

void TAbrufDocument::ApplyTextKey(TKontoeintrag* entry)
{
    if (fRecord.textKey >= 0) {
        // The class is looked up by five digits, two of key and three of extension: key 5 with
        // extension 0 becomes "05000". A key or extension with more digits sets nothing.
        std::string key = std::to_string(fRecord.textKey);
        std::string extension = std::to_string(fRecord.textKeyExtension);
        if (key.size() < 2)
            key.insert(0, 2 - key.size(), '0');
        if (extension.size() < 3)
            extension.insert(0, 3 - extension.size(), '0');
        if (key.size() == 2 && extension.size() == 3)
            entry->fAuftragsart = TextschluesselToKlasse(key + extension);
    } else if (entry->fAuftragsart == 0 && entry->fEintragsart == kArtLastschrift) {
        // A default for direct debits without a text key; ApplyCounterpartyAccount and
        // ApplyOrderType run later and may replace it.
        entry->fAuftragsart = 15;
    }
}

void TAbrufDocument::AppendRecordPurpose(TKontoeintrag*, std::string& purpose)
{
    AppendText(fRecord.additionalPurpose, purpose, true);
}

void TAbrufDocument::ApplyPurposeText(TKontoeintrag* entry, std::string& purpose)
{
    if (fRecord.purpose.empty())
        return;
    entry->ImportFieldText(12, fRecord.purpose, nullptr);
    // Starts a new line, which sets the main purpose apart from the additional purpose that comes
    // before it.
    AppendText(fRecord.purpose, purpose, false);
}

void TAbrufDocument::ApplyCounterpartyName(TKontoeintrag* entry, std::string& purpose)
{
    if (fRecord.name.empty())
        return;
    entry->SetFremdkontoName(fRecord.name);
    AppendText(fRecord.name, purpose, true);
}

void TAbrufDocument::ApplyTransactionText(TKontoeintrag* entry, std::string& purpose)
{
    const std::string& text = fRecord.transactionTexts[0];
    if (text.empty())
        return;
    // The text joins the purpose only if the entry accepted it as a field.
    if (entry->ImportFieldText(32, text, nullptr))
        AppendText(text, purpose, true);
}

void TAbrufDocument::AppendSepaReference(std::string& purpose, const std::string& value, std::string_view prefix,
                                         bool ownLine, bool keepNonref)
{
    // "NONREF" is the bank's mark for "no reference given". The caller decides whether it is worth
    // showing.
    if (value.empty() || (!keepNonref && value == "NONREF"))
        return;
    std::string text = purpose;
    // Unlike AppendText, this puts the break in even when the purpose is still empty. With "Miete"
    // before it, a bank reference A1 gives "Miete", a break and "BREF: A1"; an end-to-end
    // reference stays on the line as "Miete EREF A1".
    if (ownLine)
        text += kLineBreak;
    text += prefix;
    text += value;
    purpose = CutEntryText(text, kTextWidth);
}

void TAbrufDocument::ApplyEndToEndReference(TKontoeintrag* entry, std::string& purpose)
{
    // "NONREF" is kept here, both in the entry and in the purpose, unlike with the mandate,
    // customer, bank and return references.
    if (!fRecord.eref.empty())
        entry->SetSepaReferenz(fRecord.eref);
    AppendSepaReference(purpose, fRecord.eref, " EREF ", false, true);
}

void TAbrufDocument::ApplyMandateReference(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.mref.empty() && fRecord.mref != "NONREF")
        entry->SetMandatsreferenz(fRecord.mref);
    AppendSepaReference(purpose, fRecord.mref, " MREF ", false, false);
}

void TAbrufDocument::ApplyPurposeCode(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.purp.empty())
        entry->SetPurposeCodeText(fRecord.purp);
    AppendSepaReference(purpose, fRecord.purp, " PURP ", false, true);
}

void TAbrufDocument::ApplyInstructionId(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.iref.empty() && fRecord.iref != "NONREF")
        entry->SetWeitereReferenz(fRecord.iref);
    AppendSepaReference(purpose, fRecord.iref, " IREF ", false, false);
}

void TAbrufDocument::ApplyCreditorReference(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.kref.empty() && fRecord.kref != "NONREF")
        entry->SetKundenReferenz(fRecord.kref);
    AppendSepaReference(purpose, fRecord.kref, "Kundenreferenz: ", true, false);
}

void TAbrufDocument::ApplyCreditorId(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.cred.empty())
        entry->SetGlaeubigerID(fRecord.cred);
    AppendSepaReference(purpose, fRecord.cred, "Creditor Id: ", true, true);
}

void TAbrufDocument::ApplyBankReference(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.bref.empty() && fRecord.bref != "NONREF")
        entry->SetBankReferenz(fRecord.bref);
    AppendSepaReference(purpose, fRecord.bref, "BREF: ", true, false);
}

void TAbrufDocument::ApplyReturnReference(TKontoeintrag* entry, std::string& purpose)
{
    if (!fRecord.rref.empty() && fRecord.rref != "NONREF")
        entry->SetRueckgabeReferenz(fRecord.rref);
    AppendSepaReference(purpose, fRecord.rref, "RREF: ", true, false);
}

bool TAbrufDocument::ExtractPurposeIBAN(TKontoeintrag* entry)
{
    // The layout below is expected from this one data centre only; elsewhere the purpose stays as
    // it is.
    if (fDataCentre != 17)
        return false;
    const std::string line = entry->fVerwendungszweck;
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    // The length is tested first, so every position read after it exists. Expected are six
    // characters, "/" at 6, twenty characters of a German IBAN from 7, a line break at 27, the
    // last two characters at 28 and 29, and a blank at 30.
    if (line.size() <= 30 || line[6] != '/' || line.compare(7, 2, "DE") != 0 || !isBreak(line[27]) ||
        line[30] != ' ')
        return false;
    // Joins the 20 and 2 characters on both sides of the break into the 22 of a German IBAN;
    // nothing is changed unless the result is valid.
    const std::string iban = line.substr(7, 20) + line.substr(28, 2);
    if (!IsValidIBAN(iban))
        return false;
    entry->ImportFieldText(32, line.substr(0, 6), nullptr);
    fRecord.account = iban;
    // The old bank code belonged to another account. Left empty, it lets the IBAN branch of
    // ApplyCounterpartyAccount treat the account as one without a bank code.
    fRecord.bankCode.clear();
    entry->SetFremdBankcode("");
    entry->SetFremdKontonummer(iban);
    fRecord.formatLabel = "IBAN";
    entry->fVerwendungszweck = line.substr(31);
    return true;
}

void TAbrufDocument::ApplyCounterpartyAccount(TKontoeintrag* entry, std::string& purpose)
{
    // Must run before the two copies below, because it may replace the record's account and empty
    // its bank code.
    ExtractPurposeIBAN(entry);
    const std::string bank = fRecord.bankCode;
    const std::string account = fRecord.account;
    if (!bank.empty())
        AppendText("BLZ " + bank, purpose, true);
    if (!account.empty()) {
        std::string aligned = account;
        // Short numbers are set to the right in ten places, so "1234567" gets three blanks in
        // front; an IBAN is longer and stays as it is.
        if (aligned.size() < 10)
            aligned.insert(0, 10 - aligned.size(), ' ');
        AppendText("KTO " + aligned, purpose, true);
    }
    if (bank.empty() && account.empty())
        return;
    // The label wins over the look of the values. Only "Plain", or a label not listed here, leaves
    // the choice to GetKontoFormat.
    int16_t format = 0;
    if (fRecord.formatLabel == "National")
        format = kKontoFormatNational;
    else if (fRecord.formatLabel == "IBAN")
        format = kKontoFormatIBAN;
    else if (fRecord.formatLabel == "International")
        format = kKontoFormatOther;
    else
        format = GetKontoFormat(bank, account);
    // Emptied first so that the new account number is at no moment paired with the bank code of an
    // earlier one.
    entry->SetFremdBankcode("");
    entry->SetFremdKontonummer(account);
    entry->SetFremdBankcode(bank);
    const int16_t kind = entry->fEintragsart;
    const bool bicOrNone = bank.empty() || IsValidBICFormat(bank);
    switch (format) {
    case kKontoFormatNational: {
        // A code that does not parse stays as text: the entry's bank then
        // counts as unrecognised (no bank number).
        BLZ code = 0;
        if (ParseBLZ(bank, code, true))
            entry->SetFremdBLZNummer(static_cast<int32_t>(code));
        if (kind == kArtSepaUeberweisung || kind == kArtAuslandUeberweisung)
            entry->fAuftragsart = 2;
        else if (kind == kArtSepaLastschrift)
            entry->fAuftragsart = 3;
        break;
    }
    case kKontoFormatIBAN:
        // A bank code that is not a BIC leaves the order type alone. Otherwise the type set here
        // replaces the one from ApplyTextKey, such as 11 for its default of 15 on a direct debit.
        if (bicOrNone) {
            if (kind == kArtUeberweisung)
                entry->fAuftragsart = 9;
            else if (kind == kArtLastschrift)
                entry->fAuftragsart = 11;
            else if (kind == kArtScheckEin)
                entry->fAuftragsart = 7;
            else if (kind == kArtScheckAus)
                entry->fAuftragsart = 8;
        }
        break;
    case kKontoFormatOther:
        if (bicOrNone && (kind == kArtUeberweisung || kind == kArtSepaUeberweisung))
            entry->fAuftragsart = 10;
        break;
    default:
        break;
    }
}

void TAbrufDocument::ApplyAmounts(TKontoeintrag* entry)
{
    bool hasFirst = !fRecord.amountDigits.empty();
    bool hasEuro = !fRecord.euroDigits.empty();
    double first = hasFirst ? Cents(fRecord.amountDigits, fRecord.amountDecimals) : 0;
    double euro = hasEuro ? Cents(fRecord.euroDigits, fRecord.euroDecimals) : 0;
    // If both amounts are given but just one is zero, the zero counts as not given: 0 and 1250
    // leave the euro amount alone. Two zeros both stay.
    if (hasFirst && hasEuro && ((first == 0) != (euro == 0))) {
        if (first == 0)
            hasFirst = false;
        else
            hasEuro = false;
    }
    if (fRecord.debit) {
        first = -first;
        euro = -euro;
    }
    const double leading = hasFirst ? first : euro;
    // Zero counts as positive, even for a debit.
    const int16_t sign = leading < 0 ? -1 : 1;
    int16_t kind = entry->fEintragsart;
    // A kind of the wrong sign gives way to the plain debit or credit, unless IsFixedKind protects
    // it.
    if (sign != VorzeichenFuerArt(kind) && !IsFixedKind(kind))
        kind = sign < 0 ? kArtBelastung : kArtGutschrift;
    entry->fEintragsart = kind;
    const int16_t kindSign = VorzeichenFuerArt(kind);
    // Amounts are stored relative to the sign of the kind. A debit of 1250 cents is -1250 here;
    // under a kind of sign -1 it is stored as 1250, while a fixed kind of sign 1 keeps -1250.
    first *= kindSign;
    euro *= kindSign;
    // The record's amountCurrency matters only when both amounts are present; a lone first amount
    // is stored as DEM.
    if (hasFirst && hasEuro)
        entry->SetBetraege(fRecord.amountCurrency != kNoWaehrung ? fRecord.amountCurrency : kWaehrungEUR, euro,
                           first);
    else if (hasEuro)
        entry->SetBetragInWaehrung(kWaehrungEUR, euro);
    else
        entry->SetBetragInWaehrung(kWaehrungDEM, first);
}

void TAbrufDocument::ApplyAmount(TKontoeintrag* entry, double cents)
{
    int16_t kind = entry->fEintragsart;
    // `cents` carries the direction itself; the record's debit flag is not consulted on this path.
    const int16_t sign = cents < 0 ? -1 : 1;
    if (sign != VorzeichenFuerArt(kind) && !IsFixedKind(kind))
        kind = sign < 0 ? kArtBelastung : kArtGutschrift;
    entry->fEintragsart = kind;
    entry->SetBetragInWaehrung(kWaehrungEUR, cents * VorzeichenFuerArt(kind));
}

void TAbrufDocument::DetectOwnTransfer(TKontoeintrag* entry)
{
    std::string account = fRecord.account;
    std::string bank = fRecord.bankCode;
    if (IsGermanIBAN(account)) {
        std::string number, code;
        // Own accounts are looked up by bank number and account number, so a German IBAN is split
        // into the two. If the split fails, the values stay as they were.
        if (SplitGermanIBAN(account, kKontoTargetUnpadded, number, code)) {
            account = number;
            bank = code;
        }
    }
    BLZ code = 0;
    if (account.empty() || !ParseBLZ(bank, code, true))
        return;
    TEigenkonto* own = FindEigenkontoByBLZKonto(code, account);
    if (own == nullptr)
        return;
    const bool self = own == fAccount;
    // The search hands over a use of the account, which must be given back on both outcomes; the
    // comparison is made before that.
    ReleaseEntity(own);
    if (!self)
        return;
    // The booking names the current account as its own counter-party, which tells the user
    // nothing. Another own account is a real counter-party and is kept.
    entry->SetFremdkontoName("");
    entry->SetFremdKontonummer("");
    entry->SetFremdBankcode("");
    // A name other than the account's own designation may still say who was involved, so it moves
    // to the purpose before it is lost.
    if (!fRecord.name.empty() && !SameIgnoringCase(fRecord.name, fAccount->GetBezeichnung())) {
        std::string line = entry->fVerwendungszweck;
        AppendText(fRecord.name, line, true);
        entry->ImportFieldText(12, line, nullptr);
    }
}

void TAbrufDocument::DetectOwnAccountName(TKontoeintrag* entry)
{
    const int16_t kind = entry->fEintragsart;
    // Other kinds already say what the booking is, so only these two are reconsidered.
    if (kind != kArtUmsatz && kind != kArtSammelauftrag)
        return;
    // A booking without any counter-party (no bank, account or name) is the
    // bank's own and keeps its kind.
    const std::string name = entry->fFremdkontoName;
    const bool otherName = !name.empty() && !SameIgnoringCase(name, fAccount->GetBezeichnung());
    // Any trace of a counter-party makes it an ordinary debit or credit, chosen by the sign of the
    // amount already set.
    if (!entry->fFremdBankcode.empty() || !entry->fFremdKontonummer.empty() || otherName)
        entry->WechsleArtMitBetrag(SignedAmount(entry) < 0 ? kArtBelastung : kArtGutschrift);
}

void TAbrufDocument::ApplyPrimanota(TKontoeintrag* entry, std::string& purpose)
{
    const std::string& primanota = fRecord.primanota;
    // Nine digits at most, so the largest value, 999999999, fits into 32 bits.
    if (primanota.size() < 10 && AllDigits(primanota))
        entry->fPrimanota = static_cast<int32_t>(std::stol(primanota));
    // Ten characters and letters are allowed here, so a primanota that is no number still appears
    // in the purpose.
    if (!primanota.empty() && primanota.size() <= 10 && primanota.find(' ') == std::string::npos)
        purpose = CutEntryText(purpose + " Primanota " + primanota, kTextWidth);
}

void TAbrufDocument::ApplyCheckNumber(TKontoeintrag* entry, std::string& purpose)
{
    if (fRecord.checkNumber.empty())
        return;
    // A number that the entry does not accept leaves both purpose and kind unchanged.
    if (!entry->ImportFieldText(28, fRecord.checkNumber, nullptr))
        return;
    char digits[32];
    // Shown without sign and filled with zeros to ten places: 123 becomes "0000000123".
    std::snprintf(digits, sizeof digits, "%010.0f", std::fabs(entry->fSchecknummer));
    AppendText(digits, purpose, true);
    // A cheque number outranks the booking text: whatever kind was chosen before, the entry
    // becomes a cheque, outgoing or incoming by its sign.
    entry->WechsleArtMitBetrag(SignedAmount(entry) < 0 ? kArtScheckAus : kArtScheckEin);
}

void TAbrufDocument::ApplyMedium(TKontoeintrag* entry)
{
    const int16_t kind = entry->fEintragsart;
    // These kinds take their status from the medium, and an unlisted one such as "BTX" leaves it
    // unchanged. The SEPA and foreign kinds below get status 4 whatever the medium.
    if (kind == kArtUeberweisung || kind == kArtLastschrift || kind == kArtSammelauftrag) {
        if (fRecord.medium == "HBCI")
            entry->fStatus = 4;
        else if (fRecord.medium == "DTA")
            entry->fStatus = 2;
        else if (fRecord.medium == "Papier")
            entry->fStatus = 1;
    } else if (kind == kArtSepaUeberweisung || kind == kArtAuslandUeberweisung || kind == kArtSepaLastschrift) {
        entry->fStatus = 4;
    }
}

void TAbrufDocument::ApplyOrderType(TKontoeintrag* entry)
{
    // Relies on the status from ApplyMedium. With status 4 the types set here replace those from
    // ApplyTextKey and ApplyCounterpartyAccount.
    if (entry->fStatus != 4)
        return;
    switch (entry->fEintragsart) {
    case kArtUeberweisung:
    case kArtLastschrift: entry->fAuftragsart = 1; break;
    case kArtSammelauftrag: entry->fAuftragsart = 3; break;
    case kArtSepaUeberweisung:
    case kArtAuslandUeberweisung:
    case kArtSepaLastschrift: entry->fAuftragsart = 34; break;
    default: break;
    }
}

void TAbrufDocument::FileEntry(TKontoeintrag* entry, const std::string& purpose, bool toWorkingList, TList* target)
{
    entry->SetVerwendungszweck(purpose);
    if (!fRecord.note.empty()) {
        std::string note = entry->fNotiz;
        // The record's note follows the entry's own on a new line, together held to 255
        // characters.
        AppendText(fRecord.note, note, false);
        entry->fNotiz = note;
    }
    entry->fKontobuchDatum = Today();
    // The working list takes entries whose booking date is still provisional, and also every entry
    // built without a target.
    TList* list = toWorkingList || target == nullptr ? fWorkingList : target;
    // This use belongs to the list. The builder's own use is released in BuildChain, so without
    // this one the list would be left with a dead entry.
    entry->Retain();
    list->InsertLast(entry);
}
