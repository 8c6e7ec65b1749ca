/*
 * Finds the counter-party of a statement entry in its free purpose lines when no name is stored
 * yet. ResolveCounterAccount starts the search, which keeps a copy of the joined purpose, takes
 * account lines out and then tries three layouts in turn: a known posting text with the name
 * behind it, a labelled reference, and a name somewhere among the lines. ClassifyNameLine ranks
 * the lines for the last layout. The steps share the child indexes of the first and last purpose
 * line; deleting a line moves the later ones down, so the last index has to follow.
 */
#include "CHBCIMT940Field86DeutscheBank.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "HBCIIBANSyntax.h"

namespace {

constexpr tGOType kValuMT940Field86DeutscheBank = GOType("valu");
constexpr tGOType kNameMT940Field86DeutscheBank = GOType("name");
constexpr tGOType kButeMT940Field86DeutscheBank = GOType("bute");
constexpr tGOType kVzweMT940Field86DeutscheBank = GOType("vzwe");
constexpr tGOType kRzwe = GOType("rzwe");
constexpr tGOType kKontMT940Field86DeutscheBank = GOType("kont");
constexpr tGOType kKredMT940Field86DeutscheBank = GOType("kred");
constexpr tGOType kIbanMT940Field86DeutscheBank = GOType("iban");
constexpr tGOType kBic_MT940Field86DeutscheBank = GOType("bic_");
constexpr tGOType kKbpaMT940Field86DeutscheBank = GOType("kbpa");
constexpr tGOType kSE86MT940Field86DeutscheBank = GOType("SE86");
// Set once a labelled reference was found in the lines; ResolveCounterAccount then no longer
// searches them.
constexpr tGOType k86seMT940Field86DeutscheBank = GOType("86se");
// Child index of the first purpose line, with the last one in the field below. Children are
// counted from 1, so 0 here means that there are no purpose lines.
constexpr tGOType k86fvMT940Field86DeutscheBank = GOType("86fv");
constexpr tGOType k86lvMT940Field86DeutscheBank = GOType("86lv");
constexpr tGOType k8626 = GOType("8626");
constexpr tGOType k8620 = GOType("8620");

CStr255_AC TrimmedMT940Field86DeutscheBank(CStr255_AC text)
{
    CPascalStr_AC::Trim(text);
    return text;
}

bool IsValidIBANMT940Field86DeutscheBank(const CStr255_AC& text)
{
    // Form and check digits must both be right; an empty text is refused before either test runs.
    return !text.IsEmpty() && _CheckIBANSyntax(text, false) && CheckIBANChecksum(text);
}

// The label of the first prefix the text begins with; null when none.
const char* PrefixOf(std::string_view text, std::initializer_list<const char*> prefixes)
{
    // The pointer returned is the one from the list, so a caller can cut the label off by its
    // length and tell which one matched. The first match wins.
    for (const char* prefix : prefixes)
        if (text.starts_with(prefix))
            return prefix;
    return nullptr;
}

// "RG" or "KD", then "NR" one to four characters after it.
bool HasNumberLabel(std::string_view text, std::string_view label)
{
    const std::size_t p = text.find(label);
    const std::size_t q = text.find("NR");
    if (p == std::string_view::npos || q == std::string_view::npos)
        return false;
    // Counted from the first letter of the label: "RG-NR 17" gives 3 and passes, "RG - NR 17"
    // gives 5 and does not. The signed types turn an "NR" ahead of the label into a negative
    // distance, which is refused.
    const auto distance = static_cast<std::ptrdiff_t>(q) - static_cast<std::ptrdiff_t>(p);
    return distance >= 1 && distance <= 4;
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts)
        if (text.find(part) != std::string_view::npos)
            return true;
    return false;
}

// The three words with umlauts, in the character set of the kernel's texts.
struct UmlautWords {
    std::string ueberweisung;
    std::string maerz;
    std::string fuer;
};

const UmlautWords& Umlauts()
{
    // Converted on the first call and kept for the program's life, so the views that
    // ClassifyNameLine takes of these strings stay valid.
    static const UmlautWords words{std::string(CStr255_AC::FromUTF8CString("ÜBERWEISUNG").View()),
                                   std::string(CStr255_AC::FromUTF8CString("MÄRZ").View()),
                                   std::string(CStr255_AC::FromUTF8CString("FÜR ").View())};
    return words;
}

} // namespace

// Works on an upper-case copy, and the first test that matches decides. The refusal words come
// before the shop phrases, so "ZAHLUNG, VIELEN DANK" gives 0 while "VIELEN DANK" alone gives 1. A
// line that no test matches gives 2.
int32_t CHBCIMT940Field86DeutscheBank::ClassifyNameLine(const CStr255_AC& text)
{
    CStr255_AC upper = text;
    CPascalStr_AC::UpperCase(upper);
    const std::string_view view = upper.View();
    const UmlautWords& umlauts = Umlauts();
    // Two digits are needed: "24 STUNDEN" is refused here, while "1. FC" goes on to the tests
    // below.
    if (view.size() >= 2 && view[0] >= '0' && view[0] <= '9' && view[1] >= '0' && view[1] <= '9')
        return 0;
    for (std::string_view start : {"GA NR", "DEM ", "EUR ", "KTO ", "NR.", "DM ", "EC ", "EC-", "SCHECK"})
        if (view.starts_with(start))
            return 0;
    if (ContainsAny(view, {"LASTSCHRIFT", umlauts.ueberweisung, "UBERWEISUNG", "UEBERWEISUNG", "GUTSCHRIFT", "EINZUG",
                           "BELASTUNG", "ZUSENDUNG", "SPARPLAN", "ZAHLUNG", "GEMAESS ANLAGE", "ABRECHNUNG",
                           "SCHECKEINREICH", "RUNDFUNK VON", "KONTOABSCHLUSS", "ABSCHLUSSPOSTEN", "VORGELEGT",
                           "BELASTET", "ME0", "0000", "ID0", "ABSCHLAG"}))
        return 0;
    if (ContainsAny(view, {"EINKAUF BEI", "SAGT DANKE", "VIELEN DANK"}))
        return 1;
    if (ContainsAny(view, {"GELT FREMD", "UMBUCHUNG"}) || IsInvoiceNumberLine(upper) || IsCustomerNumberLine(upper))
        return 0;
    const std::array<std::string_view, 23> purposeWords = {
        "JANUAR", "FEBRUAR",   "MÄRZ",    "MAERZ",   "APRIL",    "MAI",      "JUNI",    "JULI",
        "AUGUST", "SEPTEMBER", "OKTOBER", "NOVEMBER", "DEZEMBER", "MIETE",   "HAUSGELD", "GEHALT",
        "RECHNUNG", "VERTRAG", "RATE",    "AUTOMAT",  "FÜR ",     "SALDO",   "AUSGLEICH"};
    for (std::string_view word : purposeWords) {
        std::string_view wanted = word;
        // The array's own umlaut literals serve as markers to compare with; the search needs the
        // same word in the character set of the line, or it would not be found.
        if (word == "MÄRZ")
            wanted = umlauts.maerz;
        else if (word == "FÜR ")
            wanted = umlauts.fuer;
        // A street or place named after the month is no month.
        if (word == "AUGUST" && ContainsAny(view, {"-AUGUST", "AUGUST-"}))
            continue;
        // For "AUGUST-STR. 5" the month was skipped above and the line can still end as 2, while
        // "MIETE AUGUST" stops here with 1.
        if (ContainsWord(upper, CStr255_AC(wanted)))
            return 1;
    }
    return 2;
}

bool CHBCIMT940Field86DeutscheBank::IsInvoiceNumberLine(const CStr255_AC& text)
{
    return HasNumberLabel(text.View(), "RG");
}

bool CHBCIMT940Field86DeutscheBank::IsCustomerNumberLine(const CStr255_AC& text)
{
    return HasNumberLabel(text.View(), "KD");
}

CStr255_AC CHBCIMT940Field86DeutscheBank::LineText(int32_t index) const
{
    // The text comes untrimmed. Where a value is joined from two lines, a blank at the seam is
    // part of it, so callers trim afterwards.
    return static_cast<const CGObjectTree*>(GetChild(index))->GetValAsString(kValuMT940Field86DeutscheBank);
}

void CHBCIMT940Field86DeutscheBank::DeleteLine(int32_t index, int32_t& last)
{
    // The lines behind the deleted one move down by one index. Callers therefore delete the higher
    // index first, or the same index twice for two neighbours.
    delete GetChild(index);
    --last;
    SetLong(k86lvMT940Field86DeutscheBank, last);
}

void CHBCIMT940Field86DeutscheBank::SetAccount(const CStr255_AC& account, bool isIBAN, const CStr255_AC& bankOrBIC,
                                               bool isBIC)
{
    SetBool(kKbpaMT940Field86DeutscheBank, true);
    // Empty values are skipped rather than stored, so an IBAN line and a later BIC line can come
    // in two calls: the second passes an empty account and leaves the IBAN in place.
    if (!account.IsEmpty()) {
        SetString(kKontMT940Field86DeutscheBank, account);
        if (isIBAN)
            SetBool(kIbanMT940Field86DeutscheBank, true);
    }
    if (!bankOrBIC.IsEmpty()) {
        SetString(kKredMT940Field86DeutscheBank, bankOrBIC);
        if (isBIC)
            SetBool(kBic_MT940Field86DeutscheBank, true);
    }
}

void CHBCIMT940Field86DeutscheBank::ExtractAccountLines(int32_t first, int32_t& last)
{
    // The index moves on only past lines that stay; after a deletion the next line already stands
    // at the same index.
    for (int32_t i = first; i <= last;) {
        CStr255_AC text = TrimmedMT940Field86DeutscheBank(LineText(i));
        CStr255_AC account;
        CStr255_AC bankCode;
        if (ReadKtoBlz(text, account, bankCode)) {
            SetAccount(account, false, bankCode, false);
            if (i < last)
                DeleteLine(i + 1, last);
            DeleteLine(i, last);
            return;
        }
        CStr255_AC iban;
        if (ParseLabelledIBAN(text, iban, false)) {
            // A German IBAN has 22 characters too, so the length alone does not show that it runs
            // on. The check digits of the joined text decide, and if they fail the 22 characters
            // are tested by themselves below.
            if (iban.Length() == 22 && i < last) {
                // A 27-character IBAN runs on at the start of the next line,
                // the BIC behind it or on the line after.
                const CStr255_AC next = LineText(i + 1);
                CConstStr255Stream stream(next);
                CStr255_AC rest;
                // 22 and 12 make 34, the longest an IBAN can be.
                if (ReadCodeTokenFrom(stream, 12, rest)) {
                    const CStr255_AC whole = CStr255_AC::Concat(iban, rest);
                    CGObjectCharsReader reader;
                    for (int blanks = 0; blanks < 27 && reader.TryReadChar(stream, ' '); ++blanks) {
                    }
                    CStr255_AC bic;
                    if (IsValidIBANMT940Field86DeutscheBank(whole) && ReadBICField(stream, bic)) {
                        SetAccount(whole, true, bic, true);
                        DeleteLine(i + 1, last);
                        DeleteLine(i, last);
                        return;
                    }
                    CStr255_AC bicLine = i + 1 < last ? TrimmedMT940Field86DeutscheBank(LineText(i + 2)) : CStr255_AC();
                    if (IsValidIBANMT940Field86DeutscheBank(whole) && i + 1 < last && ParseLabelledBIC(bicLine, bic)) {
                        SetAccount(whole, true, bic, true);
                        DeleteLine(i + 1, last);
                        // The BIC line stood at i + 2 and has moved to i + 1 with the deletion
                        // before.
                        DeleteLine(i + 1, last);
                        DeleteLine(i, last);
                        return;
                    }
                }
            }
            if (IsValidIBANMT940Field86DeutscheBank(iban)) {
                SetAccount(iban, true, CStr255_AC(), false);
                DeleteLine(i, last);
                // No return here: the BIC may still follow on a line of its own, which now stands
                // at index i.
                continue;
            }
            ++i;
            continue;
        }
        text = TrimmedMT940Field86DeutscheBank(LineText(i));
        CStr255_AC bic;
        if (ParseLabelledBIC(text, bic)) {
            SetAccount(CStr255_AC(), false, bic, true);
            DeleteLine(i, last);
            return;
        }
        ++i;
    }
}

bool CHBCIMT940Field86DeutscheBank::ResolveCounterAccount()
{
    bool answer = false;
    if (GetBool(k86seMT940Field86DeutscheBank))
        answer = false;
    else if (!GetValAsString(kNameMT940Field86DeutscheBank).IsEmpty())
        answer = true;
    else
        answer = ResolveFromPurposeLines();
    // The base class does its part in each of the three cases, but the answer is the one found
    // here.
    CHBCIMT940Field86::ResolveCounterAccount();
    return answer;
}

bool CHBCIMT940Field86DeutscheBank::ResolveFromPurposeLines()
{
    JoinPurposeLines();
    const std::string joined = GetValAsStdString(kVzweMT940Field86DeutscheBank);
    // Copied before lines are taken out below, so this field keeps the purpose complete.
    SetText(kRzwe, joined.data(), static_cast<int32_t>(joined.size()));
    const int32_t f = GetLong(k86fvMT940Field86DeutscheBank);
    int32_t l = GetLong(k86lvMT940Field86DeutscheBank);
    if (f == 0)
        return true;
    ExtractAccountLines(f, l);
    if (f > l)
        return true;

    const CStr255_AC posting = TrimmedMT940Field86DeutscheBank(LineText(f));
    const bool listA = PrefixOf(posting.View(), {"Ueberweisung an", "SEPA-Ueberweisung an", "Lastschriftseinzug von",
                                                 "SEPA-Lastschrifteinzug von"}) != nullptr;
    const bool listB =
        !listA && PrefixOf(posting.View(), {"SEPA-Lastschrift Retoure", "Saldo der Abschlussposten"}) != nullptr;
    if (listA || listB) {
        // With the posting text as the only line there is no name to take, but the layout still
        // counts as recognised. The name line goes first, while the posting text's index is still
        // f.
        if (f < l) {
            SetString(kNameMT940Field86DeutscheBank, TrimmedMT940Field86DeutscheBank(LineText(f + 1)));
            DeleteLine(f + 1, l);
        }
        // A posting text of the second list is not moved to its own field and stays a purpose
        // line.
        if (listA) {
            SetString(kButeMT940Field86DeutscheBank, posting);
            DeleteLine(f, l);
        }
        return true;
    }

    int32_t b = 0;
    for (int32_t index = f; index <= l; ++index)
        if (GetChild(index)->GetClass() == k8626) {
            b = index;
            break;
        }
    if (b != 0) {
        const CStr255_AC reference = LineText(b);
        const char* label = PrefixOf(reference.View(), {"Mandatsref.: ", "Kunden Referenz: "});
        if (label != nullptr) {
            SetBool(k86seMT940Field86DeutscheBank, true);
            CStr255_AC value(reference.View().substr(std::string_view(label).size()));
            // A long reference runs on in the next line: "Mandatsref.: AB12" followed by "34"
            // gives "AB1234".
            if (b < l) {
                value = CStr255_AC::Concat(value, LineText(b + 1));
                DeleteLine(b + 1, l);
            }
            DeleteLine(b, l);
            SetString(kNameMT940Field86DeutscheBank, LineText(f));
            DeleteLine(f, l);
            const tGOType code = std::string_view(label) == "Mandatsref.: " ? GOType("MREF") : GOType("KREF");
            const CHBCISWIFTParser& parser = *GetParserOrFail();
            std::unique_ptr<CGObject> made(CreateGObject(parser.GetObjectFactoryID(), code, nullptr));
            // The pointer owns the new object until the cast has shown its class, so a wrong class
            // is freed when the error is thrown.
            auto* tag = dynamic_cast<CHBCIMT940Field86SEPATag*>(made.get());
            if (tag == nullptr)
                ThrowACBadClassError();
            tag->SetString(kValuMT940Field86DeutscheBank, TrimmedMT940Field86DeutscheBank(value));
            tag->SetObject(kSE86MT940Field86DeutscheBank, this);
            made.release();
            SetAutoObject(code, tag);
            return true;
        }
    }

    // The name somewhere among the lines: a debit names the payee second to
    // last more often than first.
    const CGObjectTree* previous = GetPrevious();
    if (previous == nullptr)
        ThrowACMemFullError();
    const int64_t amount = previous->GetLongLong(GOType("betr"));
    std::vector<int32_t> order;
    if (amount > 0 || f == l) {
        for (int32_t k = f; k <= l; ++k)
            order.push_back(k);
    } else {
        order.push_back(l - 1);
        for (int32_t k = f; k <= l - 2; ++k)
            order.push_back(k);
        order.push_back(l);
    }
    // Indexed by place in the statement, not by order of visit, so the purpose can be put together
    // again in its original order.
    std::vector<CStr255_AC> recorded(static_cast<std::size_t>(l - f + 1));
    int32_t chosen = 0;
    int32_t candidate = 0;
    for (int32_t k : order) {
        const CStr255_AC text = TrimmedMT940Field86DeutscheBank(LineText(k));
        int32_t kind = 0;
        // This posting text is not recorded and so drops out of the rebuilt purpose.
        if (GetChild(k)->GetClass() == k8620 && text.View() == "Scheckeinreichung") {
            kind = 0;
        } else {
            kind = ClassifyNameLine(text);
            recorded[static_cast<std::size_t>(k - f)] = text;
        }
        if (kind == 2 && chosen == 0)
            chosen = k;
        if (kind == 1 && candidate == 0)
            candidate = k;
    }
    // A line that reads like a purpose becomes the name only when no line was a plain candidate.
    if (chosen == 0)
        chosen = candidate;
    if (chosen != 0) {
        CStr255_AC& name = recorded[static_cast<std::size_t>(chosen - f)];
        SetString(kNameMT940Field86DeutscheBank, TrimmedMT940Field86DeutscheBank(name));
        // Emptied so that the loop below leaves the name out of the purpose.
        name = CStr255_AC();
    }
    const CStr255_AC separator = LineSeparator();
    CStr255_AC purpose;
    for (const CStr255_AC& text : recorded) {
        if (text.IsEmpty())
            continue;
        if (!purpose.IsEmpty())
            purpose = CStr255_AC::Concat(purpose, separator);
        purpose = CStr255_AC::Concat(purpose, text);
    }
    SetText(kVzweMT940Field86DeutscheBank, purpose.Chars(), purpose.Length());
    // The purpose text is final now; 0 marks the lines as used up.
    SetLong(k86fvMT940Field86DeutscheBank, 0);
    return false;
}
