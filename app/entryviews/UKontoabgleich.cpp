// The matching side of the engine: pair score, match levels, the tests
// behind them, the searches and the automatic passes.
#include "UKontoabgleich.h"
#include "UKontoabgleichFenster.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "UAbgleichZeitraum.h"
#include "UFailure.h"
#include "UKontoeintragServices.h"
#include "UMultiMergeCommand.h"
#include "UTransferUebernehmenCommand.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "USystemGlue.h"
#include "cf/MacRomanCase.h"

MA_DEFINE_CLASS(TAbgleichHelper, TMAObject)

namespace {

TAbgleichHelper* gAbgleichHelper = nullptr;
PendingWorkHook gPendingWork = nullptr;

// Runs in the middle of searches, at each Score and at the start of an automatic pairing, so the
// hook must leave the entries and lists being compared alive and unchanged.
void GivePendingWorkTurn()
{
    if (gPendingWork)
        gPendingWork();
}

// Folded, upper-cased without diacritics, separators collapsed: the form
// in which references are compared.
std::string NormalizedSepaText(std::string text, bool removeBlanks)
{
    if (removeBlanks)
        RemoveBlanks(text);
    NormalizeGermanSpelling(text);
    text = cf::UpperCaseNoDiacriticsMacRoman(text);
    CollapseSeparators(text, false);
    return text;
}

// The currency of a pair: the booking's own account's, else the entry's.
uint32_t AbgleichPairCurrency(AbgleichEintrag& booking, AbgleichEintrag& entry)
{
    return booking.HasEigenkonto() ? booking.GetEigenkontoWaehrung() : entry.GetWaehrung();
}

// A balance entry is no booking here even when it is value-dated.
bool IsAbgleichBooking(AbgleichEintrag& e) { return e.IsValueDated() && e.GetKind() != kAbgleichArtSaldo; }

std::string CutAbgleichText(std::string text, size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

// This test and IsBookingKind do not overlap. A kind in neither, such as 1 or 12, makes Score
// return 0.
bool IsUserEntryKind(int16_t kind)
{
    switch (kind) {
    case 2: case 3: case 4: case 5: case 9: case 10: case 11: case 16: return true;
    default: return false;
    }
}

bool IsBookingKind(int16_t kind) { return kind >= 6 && kind <= 8; }

// Counts single Mac Roman bytes, so the text must be in that encoding. The cast matters where char
// is signed: without it bytes from 0x80 on would be negative and match no case.
int32_t CountUmlauts(std::string_view text)
{
    int32_t n = 0;
    for (const char c : text)
        switch (static_cast<uint8_t>(c)) {
        case 0x80: case 0x85: case 0x86: case 0x8A: case 0x9A: case 0x9F: case 0xA7: ++n; break;
        default: break;
        }
    return n;
}

// Compares two amounts by the ratio of the smaller magnitude to the larger. The sign flag turns
// the fraction round for debits, where the greater number has the smaller magnitude: -80 against
// -100 gives 0.8, just as 80 against 100 does.
int32_t AmountScore(double x, double y, bool bookingNegative)
{
    if (x == y)
        return 150;
    const double numerator = (x > y) != bookingNegative ? y : x;
    const double denominator = (x > y) != bookingNegative ? x : y;
    if (denominator == 0)
        return 0;
    const double r = numerator / denominator;
    // Rounded half to even, whatever rounding mode the caller left set.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    int32_t score = 0;
    // A ratio of 0.95 gives 128 points, 0.8 gives 32 and 0.5 none. Since the ratio stays below 1
    // here, no near miss reaches the 150 points of equal amounts.
    if (r >= 0.93)
        score = static_cast<int32_t>(std::nearbyint(r * 135));
    else if (r >= 0.75)
        score = static_cast<int32_t>(std::nearbyint(r * 40.5));
    std::fesetround(saved);
    return score;
}

void SetPendingWorkHook(PendingWorkHook hook) { gPendingWork = hook; }

TAbgleichHelper* GetAbgleichHelper()
{
    if (!gAbgleichHelper) {
        auto* helper = new (std::nothrow) TAbgleichHelper();
        if (!helper)
            Failure(-108, 0);
        helper->InitAbgleichHelper();
        // Stored only after initialisation has succeeded, so a failure in it leaves no half-built
        // helper behind and the next call starts again.
        gAbgleichHelper = helper;
    }
    return gAbgleichHelper;
}

void ReleaseAbgleichHelper()
{
    if (gAbgleichHelper) {
        TAbgleichHelper* helper = gAbgleichHelper;
        // Cleared before Free, so that a call of GetAbgleichHelper during the release cannot hand
        // out the dying helper. Pointers obtained earlier are invalid afterwards.
        gAbgleichHelper = nullptr;
        helper->Free();
    }
}

void InitUKontoabgleich()
{
    gAbgleichHelper = nullptr;
    RegisterClassName(TAbgleichHelper::ClassRef());
    InitUAbgleichZeitraum();
    InitUMultiMergeCommand();
    InitUTransferUebernehmenCommand();
    InitUKontoabgleichFenster();
}

void TAbgleichHelper::InitAbgleichHelper()
{
    ClearTextCaches();
    Initialize();
}

void TAbgleichHelper::Free()
{
    FreePeriodLists();
    ClearTextCaches();
    TMAObject::Free();
}

// ---- counter-party ----------------------------------------------------------

bool TAbgleichHelper::SameFremdkonto(AbgleichEintrag& a, AbgleichEintrag& b)
{
    // Brings both sides to a comparable form first. When exactly one side has format 1, that side
    // is converted to IBAN and BIC, since its account text could not equal the other's otherwise;
    // two sides of format 1 are compared as they stand.
    struct Side {
        bool iban = false;
        std::string account;
        std::string bank;
    };
    const int16_t fa = a.GetKontoFormat();
    const int16_t fb = b.GetKontoFormat();
    const auto read = [](AbgleichEintrag& e, int16_t format, bool convert) {
        Side side;
        if (convert) {
            std::string iban;
            std::string bic;
            const int32_t result = CreateIBAN(e.GetFremdBankcode(0), e.GetFremdKontonummer(1002), iban, bic);
            // With any other result the side falls back to its unconverted account and bank code.
            if (result == 0 || result == 1)
                return Side{true, iban, bic};
        }
        side.iban = format == 2;
        side.account = e.GetFremdKontoText();
        side.bank = CutAbgleichText(e.GetFremdBankcode(0), 11);
        return side;
    };
    const bool oneNational = (fa == 1) != (fb == 1);
    const Side sa = read(a, fa, oneNational && fa == 1);
    const Side sb = read(b, fb, oneNational && fb == 1);
    if (sa.account != sb.account)
        return false;
    if (sa.bank == sb.bank)
        return true;
    // The accounts are equal at this point. A German IBAN contains the bank code, so a bank
    // missing on one side is no difference.
    if (sb.iban && IsGermanIBAN(sb.account) && (sa.bank.empty() || sb.bank.empty()))
        return true;
    if (sa.iban && sb.iban)
        return CompareBIC(sa.bank, sb.bank);
    return false;
}

bool TAbgleichHelper::FremdkontoCompatible(AbgleichEintrag& a, AbgleichEintrag& b)
{
    // Rules a pair out only when both sides name an account and the accounts differ; a missing one
    // is no contradiction.
    return !(a.HasFremdkonto() && b.HasFremdkonto() && !SameFremdkonto(a, b));
}

bool TAbgleichHelper::SameFremdkontoName(AbgleichEintrag& a, AbgleichEintrag& b)
{
    return a.GetFremdkontoName() == b.GetFremdkontoName();
}

// Names do not rule a pair out in CounterpartyCompatible; the comparison of names is in
// NamesCompatible.
bool TAbgleichHelper::FremdkontoNameCompatible(AbgleichEintrag&, AbgleichEintrag&) { return true; }

bool TAbgleichHelper::SameCounterparty(AbgleichEintrag& a, AbgleichEintrag& b)
{
    return SameFremdkonto(a, b) && SameFremdkontoName(a, b);
}

bool TAbgleichHelper::CounterpartyCompatible(AbgleichEintrag& a, AbgleichEintrag& b)
{
    return FremdkontoCompatible(a, b) && FremdkontoNameCompatible(a, b);
}

bool TAbgleichHelper::NamesCompatible(AbgleichEintrag& x, AbgleichEintrag& y)
{
    if (!FremdkontoCompatible(x, y))
        return false;
    const std::string xName = x.GetFremdkontoName();
    std::string yName = y.GetFremdkontoName();
    if (xName.empty() || yName.empty())
        return true;
    // 27 characters of the domestic format, in which an umlaut takes two.
    yName = CutAbgleichText(yName, 27);
    // Umlauts are counted in the text already cut to 27, so one beyond that does not shorten it
    // further. A long name with two umlauts among its first 27 characters ends up 25 long.
    yName = CutAbgleichText(yName, static_cast<size_t>(std::max(0, 27 - CountUmlauts(yName))));
    if (TolerantEqual(yName, xName))
        return true;
    // The booking may carry the counter-party's name in its booking text instead, so that text is
    // the second chance.
    const std::string text = x.GetBuchungstext();
    return !text.empty() && TolerantEqual(yName, text);
}

// ---- SEPA fields -----------------------------------------------------------

bool TAbgleichHelper::SepaFieldCompatible(AbgleichEintrag& a, AbgleichEintrag& b, int16_t code)
{
    std::string vb = NormalizedSepaText(b.GetSepaField(code), true);
    std::string va = NormalizedSepaText(a.GetSepaField(code), true);
    if (code == 6) {
        // Characters 5 to 7 are the creditor's business code, which the
        // creditor may change without another identity.
        for (std::string* v : {&va, &vb})
            for (size_t i = 4; i < 7 && i < v->size(); ++i)
                (*v)[i] = 'Z';
    }
    // A field missing on either side proves no difference; two filled ones must be equal after
    // normalising.
    return va.empty() || vb.empty() || va == vb;
}

bool TAbgleichHelper::SepaFieldsCompatible(AbgleichEintrag& a, AbgleichEintrag& b)
{
    for (const int16_t code : {3, 4, 5, 6, 15})
        if (!SepaFieldCompatible(a, b, code))
            return false;
    return true;
}

bool TAbgleichHelper::MandateFieldsCompatible(AbgleichEintrag& a, AbgleichEintrag& b)
{
    // The looser test for name mode: of the five codes SepaFieldsCompatible checks, only these two
    // count.
    return SepaFieldCompatible(a, b, 5) && SepaFieldCompatible(a, b, 6);
}

// ---- pair score ------------------------------------------------------------

int32_t TAbgleichHelper::Score(AbgleichEintrag& a, AbgleichEintrag& b, bool strict, bool nameMode)
{
    // Takes the booking as a and the candidate as b and adds up points for amount, date, numbers,
    // texts and account. A return of 0 in the middle means the pair is ruled out, whatever it had
    // gathered. Strict mode rejects on most contradictions that plain mode merely leaves without
    // points; name mode skips dates, references and numbers and relies on name and purpose.
    GivePendingWorkTurn();
    const uint32_t currency = AbgleichPairCurrency(a, b);
    const int16_t kindA = a.GetKind();
    const int16_t kindB = b.GetKind();
    if (!(IsUserEntryKind(kindA) || IsBookingKind(kindA)) || !(IsUserEntryKind(kindB) || IsBookingKind(kindB)))
        return 0;
    const double amountA = a.GetSignedAmount(currency);
    const double amountB = b.GetSignedAmount(currency);
    // Money in and money out do not pair, however close the sums are.
    if (std::signbit(amountA) != std::signbit(amountB))
        return 0;
    // Past this point strict and name mode have equal amounts, which bring 150 points below, so
    // any result of theirs above 0 is at least 150.
    if ((strict || nameMode) && amountA != amountB)
        return 0;
    int32_t sum = 0;
    // An order or other user entry scores on the exact amount or not at all; a booking as
    // candidate also earns points for a near amount.
    if (IsUserEntryKind(kindB)) {
        if (amountA == amountB)
            sum += 150;
    } else {
        const bool negative = amountA < 0;
        const double open = b.GetSignedOpenAmount(a.GetBookingDate(), currency);
        // The better of full and open amount counts, so a part payment can match. For a booking of
        // 60 against a candidate of 100 with 60 still open, the full amount gives 0 and the open
        // one 150.
        sum += std::max(AmountScore(amountB, amountA, negative), AmountScore(open, amountA, negative));
    }
    // Reads as strict ? all SEPA fields : (name mode and the mandate fields). Plain mode passes
    // without looking at them.
    if (strict ? !SepaFieldsCompatible(a, b) : nameMode && !MandateFieldsCompatible(a, b))
        return 0;
    if (!nameMode) {
        if (IsUserEntryKind(kindB)) {
            const int32_t lead = a.HasEigenkonto() ? a.GetVorlauftage(kindB) : 0;
            // The booking is expected about the lead time after the pending date, from two days
            // before to four days after it, but not before the pending date itself. A lead of 5
            // allows 3 to 9 days, a lead of 1 allows 0 to 5.
            const int32_t d = DaysBetween(b.GetPendingDate(), a.GetBookingDate());
            if (std::max(lead - 2, 0) <= d && d <= lead + 4)
                sum += 10;
            else if (strict)
                return 0;
        } else {
            const int32_t d = DaysBetween(b.GetEntryDate(), a.GetBookingDate());
            // Integer division makes the points fall quickly: 10 on the same day, 5 one day apart,
            // 2 at four days, none from ten days on. Beyond 14 days plain mode subtracts one point
            // for each full 28 days.
            if (d >= -14 && d <= 14)
                sum += 10 / (std::abs(d) + 1);
            else if (strict)
                return 0;
            else
                sum -= std::abs(d) / 28;
        }
        if (kindA == kindB && (kindA == kAbgleichArtScheckAus || kindA == kAbgleichArtScheckEin)) {
            const double n = a.GetNummerWert();
            // Numbers of 0 and 1 are not taken as cheque numbers, so they earn nothing even when
            // equal.
            if (n > 1 && n == b.GetNummerWert())
                sum += 170;
        }
        const std::string refA = NormalizedSepaText(a.GetSepaReferenz(), false);
        const std::string refB = NormalizedSepaText(b.GetSepaReferenz(), false);
        // Different references just earn nothing, even in strict mode, whereas different numbers
        // below rule a strict pair out.
        if (!refA.empty() && refA == refB)
            sum += 170;
        const std::string numberA = a.GetNummerText();
        const std::string numberB = b.GetNummerText();
        if (!numberA.empty() && !numberB.empty()) {
            if (numberA == numberB)
                sum += 170;
            else if (strict)
                return 0;
        }
    }
    int32_t t = 0;
    const std::string nameA = a.GetFremdkontoName();
    const std::string nameB = b.GetFremdkontoName();
    // With both names known, name and purpose are scored apart and a zero for either ends the
    // match. A missing purpose is no such zero but still counts in the average: a name score of 80
    // alone gives 40.
    if (nameMode && !nameA.empty() && !nameB.empty()) {
        t = TextScore(kTextName, a, nameA, b, nameB, true);
        if (t == 0)
            return 0;
        const std::string purposeA = a.GetVerwendungszweck(0);
        const std::string purposeB = b.GetVerwendungszweck(0);
        int32_t t2 = 0;
        if (!purposeA.empty() && !purposeB.empty()) {
            t2 = TextScore(kTextZweck, a, purposeA, b, purposeB, true);
            if (t2 == 0)
                return 0;
        }
        t = (t + t2) / 2;
    } else {
        // Plain and strict mode, and name mode lacking a name, compare purpose and name as one
        // text, so it does not matter which field holds the name. A lone blank means both parts
        // were empty.
        const std::string sA = CutAbgleichText(a.GetVerwendungszweck(0) + " " + nameA, 255);
        const std::string sB = CutAbgleichText(b.GetVerwendungszweck(0) + " " + nameB, 255);
        if (sA != " " && sB != " ") {
            const bool strictText = strict || nameMode;
            t = TextScore(kTextZweckUndName, a, sA, b, sB, strictText);
            if (strictText && t == 0)
                return 0;
        }
    }
    // Any text likeness counts at least 11 and at most 149, so it stays below the 150 points of an
    // equal amount.
    if (t > 0)
        sum += std::min(std::max(t, 11), 149);
    if (a.HasFremdkonto() && b.HasFremdkonto() && SameFremdkonto(a, b))
        sum += 50;
    else if (strict && !FremdkontoCompatible(a, b))
        return 0;
    // In plain mode the sum can be negative for distant dates; the searches ask for more than 0
    // and pass over it.
    return sum;
}

bool TAbgleichHelper::IsNameModeMatch(AbgleichEintrag& booking, AbgleichEintrag& entry)
{
    // Equal amounts are a condition of name mode and bring 150 points, so above 0 means that no
    // test ruled the pair out.
    return Score(booking, entry, false, true) > 0;
}

// ---- match level -------------------------------------------------------------

// 1: the first two lines with umlauts counted over both, 2: each line on its
// own, 3: all fourteen lines uncut. Each non-empty line must be found in
// the booking's purpose text.
bool TAbgleichHelper::LineTest(AbgleichEintrag& x, AbgleichEintrag& y, int kind)
{
    const std::string purpose = x.GetVerwendungszweck(0);
    int32_t n = 0;
    const int16_t lines = kind == 3 ? 14 : 2;
    for (int16_t line = 1; line <= lines; ++line) {
        std::string text = y.GetVerwendungszweck(line);
        if (kind != 3) {
            n = (kind == 1 ? n : 0) + CountUmlauts(text);
            // Without the lower bound of 0, more than 27 umlauts would turn into a huge size_t and
            // the line would stay uncut.
            text = CutAbgleichText(text, static_cast<size_t>(std::max(0, 27 - n)));
        }
        if (!text.empty() && !TolerantEqual(text, purpose))
            return false;
    }
    return true;
}

int16_t TAbgleichHelper::MatchLevel(AbgleichEintrag& x, AbgleichEintrag& y, int16_t wanted)
{
    // Climbs one level per passed test and returns the last one reached at the first failure. Once
    // `wanted` is reached the remaining tests are skipped, so a low `wanted` saves the text
    // comparisons.
    int16_t level = 0;
    if (level < wanted) {
        const uint32_t currency = AbgleichPairCurrency(x, y);
        // Whatever is no user entry, or differs in amount, stays at level 0.
        if (!IsUserEntryKind(y.GetKind()) || x.GetSignedAmount(currency) != y.GetSignedAmount(currency))
            return level;
        level = 1;
    }
    if (level < wanted) {
        const DMYLong booked = x.GetBookingDate();
        const int32_t working = BankarbeitstageZwischen(false, booked, y.GetDueDate());
        // The booking may not precede the pending date, and the bank working days between booking
        // and due date must lie from -2 to 6.
        if (DaysBetween(y.GetPendingDate(), booked) < 0 || working < -2 || working > 6)
            return level;
        level = 2;
    }
    if (level < wanted) {
        const std::string nx = x.GetNummerText();
        const std::string ny = y.GetNummerText();
        if (!nx.empty() && !ny.empty() && nx != ny)
            return level;
        level = 3;
    }
    if (level < wanted) {
        if (!NamesCompatible(x, y))
            return level;
        level = 4;
    }
    // Two collective orders skip the tests of lines and SEPA fields. The result is 7 even when
    // `wanted` is 5 or 6, so callers must compare with >= and not with ==.
    if (level < wanted && x.GetKind() == kAbgleichArtSammelauftrag && y.GetKind() == kAbgleichArtSammelauftrag)
        return 7;
    if (level < wanted) {
        if (!LineTest(x, y, 1) || !SepaFieldsCompatible(x, y))
            return level;
        level = 5;
    }
    if (level < wanted) {
        if (!LineTest(x, y, 2))
            return level;
        level = 6;
    }
    if (level < wanted) {
        if (!LineTest(x, y, 3))
            return level;
        level = 7;
    }
    return level;
}

// ---- searches ----------------------------------------------------------------

bool TAbgleichHelper::FindMatchFrom(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list, int32_t& index,
                                    int32_t& best)
{
    // `index` is the 1-based row to start from and returns the best row. It keeps its value when
    // nothing scores above 0, and it may have moved even when the result is false, because rows
    // scoring below 150 are recorded too.
    best = 0;
    const auto size = static_cast<int32_t>(list.size());
    for (int32_t i = std::max(index, 1); i <= size; ++i) {
        AbgleichEintrag& element = *list[static_cast<size_t>(i - 1)];
        if (element.GetKind() == kAbgleichArtSaldo)
            continue;
        const int32_t s = Score(element, entry, false, false);
        if (s > best) {
            best = s;
            index = i;
        }
        // A score this high ends the search at once, so a later row that might score higher is not
        // looked at.
        if (s >= kSichererScore)
            break;
    }
    return best >= 150;
}

namespace {

// Rows count from 1, which leaves 0 free to mean "none" in the searches.
std::vector<int32_t> AllListRows(size_t size)
{
    std::vector<int32_t> rows(size);
    for (size_t i = 0; i < size; ++i)
        rows[i] = static_cast<int32_t>(i + 1);
    return rows;
}

} // namespace

int32_t TAbgleichHelper::FindBestLevelIn(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                         std::span<const int32_t> rows, ZeilenAuswahl* exclusion, int16_t& level,
                                         int16_t wanted)
{
    // `rows` must hold valid 1-based positions in the list. The first row to reach a level keeps
    // it, since a later one must be strictly better; the result is 0 when no row gets above level
    // 0.
    level = 0;
    int32_t result = 0;
    for (const int32_t i : rows) {
        if (level >= wanted)
            break;
        if (exclusion && exclusion->IsRowSelected(i))
            continue;
        AbgleichEintrag& element = *list[static_cast<size_t>(i - 1)];
        const int16_t l = IsAbgleichBooking(element) ? MatchLevel(element, entry, wanted) : 0;
        if (l > level) {
            level = l;
            result = i;
        }
    }
    return result;
}

int32_t TAbgleichHelper::FindBestLevel(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                       ZeilenAuswahl* exclusion, int16_t& level, int16_t wanted)
{
    const std::vector<int32_t> rows = AllListRows(list.size());
    return FindBestLevelIn(entry, list, rows, exclusion, level, wanted);
}

int32_t TAbgleichHelper::FindStrictBestIn(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                          std::span<const int32_t> rows, ZeilenAuswahl* exclusion, int32_t& score,
                                          DMYLong& date)
{
    // `date` works both ways: a date on entry limits the search to bookings of that day, kNoDate
    // allows any. On return it is the found booking's date, or kNoDate when there is none, so a
    // caller must set it again before the next search.
    score = 0;
    int32_t result = 0;
    DMYLong bestDate = kNoDate;
    for (const int32_t i : rows) {
        if (exclusion && exclusion->IsRowSelected(i))
            continue;
        AbgleichEintrag& element = *list[static_cast<size_t>(i - 1)];
        if (date != kNoDate && element.GetBookingDate() != date)
            continue;
        const int32_t s = IsAbgleichBooking(element) ? Score(element, entry, true, false) : 0;
        if (s > score) {
            score = s;
            result = i;
            bestDate = element.GetBookingDate();
        }
    }
    date = bestDate;
    return result;
}

int32_t TAbgleichHelper::FindStrictBest(AbgleichEintrag& entry, std::span<AbgleichEintrag* const> list,
                                        ZeilenAuswahl* exclusion, int32_t& score, DMYLong& date)
{
    const std::vector<int32_t> rows = AllListRows(list.size());
    return FindStrictBestIn(entry, list, rows, exclusion, score, date);
}

AbgleichEintrag* TAbgleichHelper::FindMatchingEntry(std::span<AbgleichEintrag* const> list, AbgleichEintrag& entry)
{
    const DMYLong due = entry.GetDueDate();
    DMYLong low = AddToDate(0, 0, -1, due, false);
    DMYLong high = AddToDate(0, 0, 1, due, false);
    const bool entryBooked = entry.IsGebucht();
    if (!entryBooked) {
        DMYLong l = kNoDate;
        DMYLong h = kNoDate;
        // An entry not yet booked may bring its own window, which replaces both default bounds.
        if (entry.GetBezugsFenster(due, l, h)) {
            low = l;
            high = h;
        }
    }
    AbgleichEintrag* best = nullptr;
    // Starting at 149 means a partner needs at least 150 points; otherwise the result is nil.
    int32_t bestScore = 149;
    for (AbgleichEintrag* element : list) {
        const DMYLong d = element->GetDueDate();
        if (d < low || d > high)
            continue;
        int32_t s = 0;
        // A pair needs one booked and one unbooked side, and the booked one goes first, as Score
        // expects. Two of the same state keep 0 and cannot win.
        if (entryBooked && !element->IsGebucht())
            s = Score(entry, *element, false, false);
        else if (!entryBooked && element->IsGebucht())
            s = Score(*element, entry, false, false);
        if (s > bestScore) {
            bestScore = s;
            best = element;
        }
    }
    return best;
}

bool TAbgleichHelper::BuchungstexteSimilar(AbgleichEintrag& a, AbgleichEintrag& b, double threshold)
{
    return TextsSimilar(kTextBuchungstext, a, a.GetBuchungstextOhnePrimanota(), b, b.GetBuchungstextOhnePrimanota(),
                        threshold);
}

// ---- the amount index of the automatic passes ----------------------------------

namespace {

// Amounts become whole cents so that they can serve as exact map keys. Rounding is needed: 19.99 *
// 100 is slightly below 1999 in a double, and truncation would give 1998.
int64_t SignedCentsOf(double amount) { return std::llround(amount * 100); }

} // namespace

// Groups booking rows by account currency and cents, so that a pass compares an entry just with
// bookings of its amount. The index keeps positions, so the list must not change while it is in
// use.
TAbgleichHelper::BetragsIndex::BetragsIndex(std::span<AbgleichEintrag* const> bookings)
{
    for (size_t i = 0; i < bookings.size(); ++i) {
        AbgleichEintrag& b = *bookings[i];
        const auto row = static_cast<int32_t>(i + 1);
        if (!b.HasEigenkonto()) {
            // Without an own account the pair is compared in the entry's currency, which is not
            // known yet, so such a row is a candidate for every entry.
            fWithoutAccount.push_back(row);
            continue;
        }
        const uint32_t currency = b.GetEigenkontoWaehrung();
        if (std::find(fCurrencies.begin(), fCurrencies.end(), currency) == fCurrencies.end())
            fCurrencies.push_back(currency);
        fRows[{currency, SignedCentsOf(b.GetSignedAmount(currency))}].push_back(row);
    }
}

std::vector<int32_t> TAbgleichHelper::BetragsIndex::Candidates(AbgleichEintrag& entry) const
{
    // Leaves out no possible pair, because strict scores and every level from 1 on demand equal
    // amounts. The entry's amount is asked for in each account currency, the same one in which the
    // pair is compared later.
    std::vector<int32_t> rows = fWithoutAccount;
    for (const uint32_t currency : fCurrencies)
        if (const auto found = fRows.find({currency, SignedCentsOf(entry.GetSignedAmount(currency))}); found != fRows.end())
            rows.insert(rows.end(), found->second.begin(), found->second.end());
    // Back in list order, so that among equals the lowest row wins, as in a search through the
    // full list. No row occurs twice, since each booking was filed once.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- automatic pairing ---------------------------------------------------------

namespace {

// One greedy pass of either kind; `search` answers the booking row and the
// level or score of an entry's best candidate.
template <class Search>
int32_t AutoPairPass(AbgleichSicht& view, int32_t threshold, int32_t maxDaysAhead, std::string_view note,
                 std::vector<AbgleichEintrag*>& bookings, std::vector<AbgleichEintrag*>& entries, Search search)
{
    const std::span<AbgleichEintrag* const> bookingList = view.GetBuchungen();
    const std::span<AbgleichEintrag* const> entryList = view.GetEintraege();
    ZeilenAuswahl& bookingRows = view.GetBuchungsAuswahl();
    ZeilenAuswahl& entryRows = view.GetEintragsAuswahl();
    const uint32_t currency = view.GetKontoWaehrung();
    const DMYLong runDate = view.GetRunDate();
    AbgleichProtokoll* trace = view.GetProtokoll();
    // Collects the best value that fell short of the threshold and becomes the caller's next
    // threshold. If the unpaired entries reach 5 and 3 in a pass at 7, the next pass runs at 5. It
    // is below the current threshold each time, so the passes come to an end.
    int32_t next = 0;
    for (size_t r = 0; r < entryList.size(); ++r) {
        const auto row = static_cast<int32_t>(r + 1);
        if (entryRows.IsRowSelected(row))
            continue;
        AbgleichEintrag& entry = *entryList[r];
        // Entries without an amount, and those due more than maxDaysAhead days after the run date,
        // are left unpaired.
        if (entry.GetBetrag(currency) == 0 || DaysBetween(runDate, entry.GetDueDate()) > maxDaysAhead)
            continue;
        int32_t value = 0;
        const int32_t k = search(entry, value);
        if (k == 0)
            continue;
        if (value >= threshold) {
            if (bookingRows.IsRowSelected(k))
                continue;
            AbgleichEintrag* booking = bookingList[static_cast<size_t>(k - 1)];
            // Both vectors grow together: the same position in each makes one pair.
            bookings.push_back(booking);
            entries.push_back(&entry);
            // Marked at once, so that the searches for later entries of this same pass no longer
            // offer this booking.
            bookingRows.SelectRow(k);
            entryRows.SelectRow(row);
            if (trace && trace->IsTraceMode())
                entry.AppendNotiz(std::string(note) + std::to_string(value));
        } else {
            next = std::max(next, value);
        }
    }
    (void)bookingList;
    return next;
}

} // namespace

void AutoPairByLevel(AbgleichSicht& view, std::vector<AbgleichEintrag*>& bookings,
                     std::vector<AbgleichEintrag*>& entries)
{
    GivePendingWorkTurn();
    TAbgleichHelper* helper = GetAbgleichHelper();
    const std::span<AbgleichEintrag* const> bookingList = view.GetBuchungen();
    const TAbgleichHelper::BetragsIndex index(bookingList);
    // Level 0 asks nothing of a pair, so a pass at it pairs nothing and
    // would leave the threshold at 0 for ever: the passes end after 1.
    const int16_t minimum = std::max<int16_t>(view.GetAbgleichStufe(), 1);
    int32_t level = 7;
    while (level >= minimum) {
        const auto wanted = static_cast<int16_t>(level);
        // The threshold also serves as `wanted`, so a search stops at the first booking that
        // reaches it. The pass returns the next level worth trying, and levels nobody reached are
        // skipped.
        level = AutoPairPass(view, level, 2, " LV", bookings, entries, [&](AbgleichEintrag& entry, int32_t& value) {
            const std::vector<int32_t> rows = index.Candidates(entry);
            int16_t found = 0;
            const int32_t k =
                helper->FindBestLevelIn(entry, bookingList, rows, &view.GetBuchungsAuswahl(), found, wanted);
            value = found;
            return k;
        });
    }
}

void AutoPairByScore(AbgleichSicht& view, std::vector<AbgleichEintrag*>& bookings,
                     std::vector<AbgleichEintrag*>& entries)
{
    GivePendingWorkTurn();
    TAbgleichHelper* helper = GetAbgleichHelper();
    const std::span<AbgleichEintrag* const> bookingList = view.GetBuchungen();
    const TAbgleichHelper::BetragsIndex index(bookingList);
    // Begins with the surest pairs and goes down to the best score still open, so a weaker pair
    // cannot take a booking that a stronger one reaches. It ends when no unpaired entry finds a
    // candidate.
    int32_t threshold = kSichererScore;
    while (threshold > 0) {
        threshold = AutoPairPass(view, threshold, 14, " score ", bookings, entries,
                             [&](AbgleichEintrag& entry, int32_t& value) {
                                 const std::vector<int32_t> rows = index.Candidates(entry);
                                 // Set anew for each entry, as the search would otherwise accept
                                 // only bookings of the date it returned last.
                                 DMYLong date = kNoDate;
                                 return helper->FindStrictBestIn(entry, bookingList, rows,
                                                                 &view.GetBuchungsAuswahl(), value, date);
                             });
    }
}
