// Which downloaded entries are new: a download repeats the last days the
// bank holds, and statement files overlap, so every date of a download is
// compared with the day book of that date. Also the balance entries of a
// download and the year of booking dates that came without one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "UAbgleichZeitraum.h"
#include "UAbrufDocument.h"
#include "UFaelligeAusfuehrungen.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoabgleich.h"
#include "UKontobuchDay.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragListen.h"
#include "UList.h"
#include "UMultiMergeCommand.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kBalanceState = 4;

// Entry amounts are cents; compared as whole cents.
int64_t WholeCents(double amount) { return std::llround(amount); }

TKontoeintrag* DownloadAt(TList* list, int32_t index) { return static_cast<TKontoeintrag*>(list->At(index)); }

// Takes the entry out of the list and gives back the list's use.
void RemoveAt(TList* list, int32_t index)
{
    TKontoeintrag* entry = DownloadAt(list, index);
    list->AtDelete(index);
    if (auto* download = dynamic_cast<TDownloadKontoeintragKartei*>(list))
        download->fCount = download->GetSize();
    ReleaseEntity(entry);
}

// Adds the entry; the caller's use goes to the list.
void AddTo(TList* list, TKontoeintrag* entry)
{
    if (auto* download = dynamic_cast<TDownloadKontoeintragKartei*>(list)) {
        download->AddEntry(entry);
        ReleaseEntity(entry);
    } else {
        list->InsertLast(entry);
    }
}

std::string FirstLine(const std::string& text)
{
    const size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

bool IsIncomplete(DMYLong date) { return (static_cast<uint32_t>(date) >> 16) == 0xFFFF; }
int32_t YearOf(DMYLong date) { return date >> 16; }

// The day and month in the year; 29 February outside a leap year becomes
// the 28th.
DMYLong InYear(DMYLong date, int32_t year)
{
    const int32_t month = (date >> 8) & 0xFF;
    int32_t day = date & 0xFF;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        day = 28;
    return MakeDMYLong(year, month, day);
}

// Rounded to whole cents, halves away from zero; the noise of the double
// arithmetic before it is cut off first.
double RoundToCents(double cents) { return std::round(std::round(cents * 1e4) / 1e4); }

// A purpose text as the stored entry would read after the bank dropped
// its reference: the line "BREF: NONREF" goes.
std::string WithoutNonref(std::string text)
{
    static const std::string kNonref = "\rBREF: NONREF";
    for (size_t at; (at = text.find(kNonref)) != std::string::npos;)
        text.erase(at, kNonref.size());
    return text;
}

// A balance counts for the day it was booked on. The bank booked it, so it
// carries that day as its value date too, as a stored balance entry does:
// without one the review's "Alle übernehmen" passed it over as not booked
// and it stayed behind in the window.
void SetBalanceDate(TKontoeintrag* entry, DMYLong date)
{
    entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fKontobuchDatum = entry->fValutaDatum = date;
}

// Whether the account has any entry in the pending-entry file; counted by
// the key, no entry read.
bool HasStoredEntries(TEigenkonto* account)
{
    auto* list = new TSubKontoeintragKartei();
    FailNil(list);
    list->InitSubEntityList(kKontobuchEintragType, nullptr, false, true, false, kKontobuchEintragFile,
                            kKontobuchEintragFile,
                            TKeySpec{kKontoeintragKeyKontoSammlerDatum, 4, kKontoeintragRecordLength, true});
    bool any = false;
    try {
        uint8_t key[kKontoeintragRecordLength] = {};
        MakeKontoSammlerDatumKey(key, account->GetID(), 0, 0, 0);
        list->SetKeyRecord(key);
        any = list->GetSize() > 0;
    } catch (...) {
        list->Free();
        throw;
    }
    list->Free();
    return any;
}

DMYLong ParseLimit(std::string_view text)
{
    DMYLong date = 0;
    if (!text.empty() && StringToDate(text, date) && !IsIncomplete(date))
        return date;
    return 0;
}

} // namespace

// ------------------------------------------------------------ comparisons

bool TAbrufDocument::SameAmountAndDates(TKontoeintrag* s, TKontoeintrag* d)
{
    const WaehrungCode currency = d->GetWaehrung();
    return WholeCents(s->GetBetragSigned(currency)) == WholeCents(d->GetBetragSigned(currency)) &&
           s->GetBuchungsdatum() == d->GetBuchungsdatum() && s->GetValutaDatum() == d->GetValutaDatum();
}

bool TAbrufDocument::DiffersInAmountOrDates(TKontoeintrag* s, TKontoeintrag* d) { return !SameAmountAndDates(s, d); }

bool TAbrufDocument::SameEntryAndPurpose(TKontoeintrag* s, TKontoeintrag* d)
{
    return SameAmountAndDates(s, d) && s->GetVerwendungszweck(0) == d->GetVerwendungszweck(0);
}

bool TAbrufDocument::SameEntryIgnoringReference(TKontoeintrag* s, TKontoeintrag* d)
{
    if (!SameAmountAndDates(s, d))
        return false;
    const std::string downloaded = d->GetVerwendungszweck(0);
    std::string stored = WithoutNonref(s->GetVerwendungszweck(0));
    const std::string first = FirstLine(downloaded);
    if (stored.find(first) == std::string::npos)
        stored = first + '\r' + stored;
    if (const double check = d->GetScheckNummer(); check > 1) {
        char digits[32];
        std::snprintf(digits, sizeof digits, " %010.0f", check);
        stored += digits;
    }
    return stored == downloaded;
}

bool TAbrufDocument::MatchesEntry(TKontoeintrag* s, TKontoeintrag* d, double threshold)
{
    if (!SameAmountAndDates(s, d))
        return false;
    TAbgleichHelper* helper = GetAbgleichHelper();
    // The helper keeps signatures by entry id; downloaded entries are not
    // stored yet and share id 0, so none may be taken from the cache.
    helper->ClearTextCaches();
    auto stored = AbgleichEintragOf(s);
    auto downloaded = AbgleichEintragOf(d);
    if (helper->TextsSimilar(kTextZweck, *stored, s->GetVerwendungszweck(0), *downloaded, d->GetVerwendungszweck(0),
                             threshold))
        return true;
    // An order or hand-made entry that took its booking keeps the purpose
    // the user typed when the account's merge options say so; that text
    // need not resemble the bank's, and without this the turnover would be
    // stored a second time by the next retrieval that repeats its day. What
    // the merge took over from the booking unconditionally still names it:
    // its booking text, the counter-party account and the SEPA references.
    if (!IsUserEntryKind(s->GetKind()) || s->fGebuchtDatum == 0 || s->fBankText != d->fBankText)
        return false;
    if (d->HasFremdKontoangabe() && !helper->SameFremdkonto(*stored, *downloaded))
        return false;
    for (const int16_t field : kMergeSepaFelder) {
        const std::string value = d->GetSepaFeld(field);
        if (!value.empty() && value != s->GetSepaFeld(field))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------ merging

int32_t TAbrufDocument::DropLeadingMatches(TList* stored, int32_t position, TList* list, int32_t count)
{
    int32_t removed = 0;
    TKontoeintrag* s = DownloadAt(stored, position);
    while (s && removed < count && list->GetSize() > 0) {
        TKontoeintrag* d = DownloadAt(list, 1);
        if (!SameEntryAndPurpose(s, d) && !SameEntryIgnoringReference(s, d))
            break;
        RemoveAt(list, 1);
        ++removed;
    }
    return removed;
}

void TAbrufDocument::DropEntriesFrom(TList* list, int32_t from, int32_t to)
{
    for (int32_t i = std::min(to, list->GetSize()); i >= from && i >= 1; --i)
        RemoveAt(list, i);
}

bool TAbrufDocument::MatchDayEntries(TList* list, int32_t first, int32_t& last, TKontobuchDay* day, bool lastDay)
{
    constexpr double kThreshold = 0.5;
    bool tookOver = false;
    TKontoeintrag* lastTaken = nullptr;
    // The group in the bank's order, and each stored entry's place in the
    // day with the place in that order of the download it matched.
    std::vector<TKontoeintrag*> group;
    for (int32_t k = first; k <= last; ++k)
        group.push_back(DownloadAt(list, k));
    const auto bankOrderOf = [&group](TKontoeintrag* d) {
        return static_cast<size_t>(std::find(group.begin(), group.end(), d) - group.begin());
    };
    std::vector<std::pair<size_t, int32_t>> matched;
    size_t lastTakenOrder = 0;
    const auto note = [&](TKontoeintrag* s, TKontoeintrag* d) {
        matched.emplace_back(bankOrderOf(d), s->GetPosition() != 0 ? s->GetPosition() : s->GetID());
        return matched.back().first;
    };
    const auto takeFromDay = [&](int32_t index) {
        TKontoeintrag* s = day->EntryAt(index);
        day->AtDelete(index);
        return s;
    };
    const auto take = [&](TKontoeintrag* s, TKontoeintrag* d) {
        if (lastTaken)
            ReleaseEntity(lastTaken);
        lastTaken = s;
        lastTakenOrder = note(s, d);
        tookOver = true;
    };
    int32_t current = first;
    try {
        while (day->GetSize() > 0 && current <= last) {
            TKontoeintrag* s = day->EntryAt(1);
            TKontoeintrag* d = DownloadAt(list, current);
            if (MatchesEntry(s, d, kThreshold)) {
                note(s, d);
                RemoveAt(list, current);
                --last;
                ReleaseEntity(takeFromDay(1));
                continue;
            }
            int32_t later = 0;
            for (int32_t k = current + 1; k <= last && later == 0; ++k)
                if (MatchesEntry(s, DownloadAt(list, k), kThreshold))
                    later = k;
            if (later != 0) {
                int32_t counterpart = later;
                for (int32_t k = later; k <= last; ++k)
                    if (SameEntryAndPurpose(s, DownloadAt(list, k))) {
                        counterpart = k;
                        break;
                    }
                take(takeFromDay(1), DownloadAt(list, counterpart));
                RemoveAt(list, counterpart);
                --last;
                continue;
            }
            // No counterpart for the stored entry.
            ReleaseEntity(takeFromDay(1));
            int32_t other = 0;
            for (int32_t k = 1; k <= day->GetSize() && other == 0; ++k)
                if (MatchesEntry(day->EntryAt(k), d, kThreshold))
                    other = k;
            if (other != 0) {
                for (int32_t k = other; k <= day->GetSize(); ++k)
                    if (SameEntryAndPurpose(day->EntryAt(k), d)) {
                        other = k;
                        break;
                    }
                take(takeFromDay(other), d);
                RemoveAt(list, current);
                --last;
            } else {
                ++current;
            }
        }
        // The stored entry that took a later place follows the rest of its
        // day, as the bank's order has it: when a stored entry the bank lists
        // before it stands after it. Otherwise its place already is the
        // bank's, and moving it would put it after the day's closing balance
        // (the day's own corrections, which the bank does not list, are what
        // lets it take a later place).
        bool outOfOrder = false;
        if (tookOver) {
            const int32_t place = lastTaken->GetPosition() != 0 ? lastTaken->GetPosition() : lastTaken->GetID();
            for (const auto& [order, position] : matched)
                if (order < lastTakenOrder && position > place)
                    outOfOrder = true;
        }
        if (outOfOrder && (!lastDay || list->GetSize() == 0))
            lastTaken->StorePosition(day->fHighestSequence + 1);
    } catch (...) {
        if (lastTaken)
            ReleaseEntity(lastTaken);
        throw;
    }
    if (lastTaken)
        ReleaseEntity(lastTaken);
    return tookOver;
}

void TAbrufDocument::MergeDownloadedEntries(TList* list, TKontoeintrag* openingBalance, bool& changed)
{
    changed = false;
    // An execution that fell due since the last due run is made first: the
    // booking that pays it then meets it among the stored entries or the
    // review's open ones, instead of standing beside it as new.
    MakeDueExecutionsSinceLastRun();
    if (list->GetSize() == 0 || !GetAccount())
        return;
    TEigenkonto* account = GetAccount();
    DMYLong balanceDate = 0, retrievalDate = 0;
    account->GetStandDatum(balanceDate);
    account->GetStandDatumAbruf(retrievalDate);
    const DMYLong later = std::max(balanceDate, retrievalDate);
    const DMYLong listFirst = DownloadAt(list, 1)->GetBuchungsdatum();
    const DMYLong listLast = DownloadAt(list, list->GetSize())->GetBuchungsdatum();
    if (later != 0 ? later < listFirst : !HasStoredEntries(account))
        return;

    int32_t i = 1;
    while (i <= list->GetSize()) {
        const DMYLong date = DownloadAt(list, i)->GetBuchungsdatum();
        if (later != 0 && later < date)
            break;
        int32_t last = i;
        while (last < list->GetSize() && DownloadAt(list, last + 1)->GetBuchungsdatum() == date)
            ++last;
        // Exactly what the last retrieval stored: the same count, and the
        // balance it led to.
        if (date == balanceDate && date == retrievalDate && last - i + 1 == StoredCountForDate(date)) {
            double sum = 0;
            DMYLong latestDate = 0;
            bool found = false;
            WaehrungCode currency = account->GetKontowaehrung();
            double latest = 0;
            if (SumPendingAfter(list, openingBalance, sum)) {
                GetLetzterKontostand(account, latestDate, found, 0x7FFFFFFF, currency, latest);
                if (found && latestDate == date && currency == account->GetKontowaehrung() &&
                    WholeCents(latest) == WholeCents(sum)) {
                    DropEntriesFrom(list, i, last);
                    continue;
                }
            }
        }
        auto* day = new TKontobuchDay();
        FailNil(day);
        try {
            day->InitKontobuchDay(account, true, date);
            if (day->GetSize() > 0) {
                changed = true;
                MatchDayEntries(list, i, last, day, date == listLast);
            }
        } catch (...) {
            day->Free();
            throw;
        }
        day->Free();
        i = last + 1;
    }
}

// --------------------------------------------------------- balance entries

TKontoeintrag* TAbrufDocument::NewBalanceEntry()
{
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
    FailNil(entry);
    entry->PrepareNew();
    entry->fEintragsart = kArtSaldo;
    entry->fStatus = kBalanceState;
    if (GetAccount())
        entry->SetEigenkontoEntity(GetAccount());
    return entry;
}

TKontoeintrag* TAbrufDocument::AddBalanceEntry(WaehrungCode currency, DMYLong date, double cents)
{
    TKontoeintrag* entry = NewBalanceEntry();
    entry->SetSaldoInWaehrung(currency, cents);
    SetBalanceDate(entry, date);
    return entry;
}

void TAbrufDocument::AddDayBalanceEntry(TList* list, TKontoeintrag* balanceEntry, double cents)
{
    if (list->GetSize() == 0 || !balanceEntry)
        return;
    const WaehrungCode currency = balanceEntry->GetWaehrung();
    double sum = 0;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        sum += DownloadAt(list, i)->GetBetragSigned(currency);
    TKontoeintrag* opening =
        AddBalanceEntry(currency, DownloadAt(list, list->GetSize())->GetBuchungsdatum(), cents - sum);
    AddTo(list, opening);
}

TKontoeintrag* TAbrufDocument::AddStatementBalance(DMYLong date, bool flag)
{
    (void)flag;
    if (fRecord.euroDigits.empty() && fRecord.euroDecimals.empty())
        return nullptr;
    double cents = std::atof(fRecord.euroDigits.c_str()) * 100 + std::atof(fRecord.euroDecimals.c_str());
    if (fRecord.debit)
        cents = -cents;
    return AddBalanceEntry(kWaehrungEUR, date, cents);
}

void TAbrufDocument::FileOpeningBalance(TKontoeintrag*& balanceEntry, TList* list)
{
    if (!balanceEntry)
        return;
    if (list->GetSize() > 0) {
        SetBalanceDate(balanceEntry, DownloadAt(list, 1)->GetBuchungsdatum());
    } else if (balanceEntry->fBuchungsdatum == 0) {
        ReleaseEntity(balanceEntry);
        balanceEntry = nullptr;
    }
}

void TAbrufDocument::FileClosingBalance(TKontoeintrag* balanceEntry, TList* list)
{
    if (balanceEntry && list->GetSize() > 0) {
        SetBalanceDate(balanceEntry, DownloadAt(list, list->GetSize())->GetBuchungsdatum());
        // A day's rows stand in the book in the order of their numbers. The
        // closing balance was numbered when the statement named it, before
        // its turnovers: they are numbered now and the balance after them,
        // so that it closes the day they are booked on.
        NumberTurnovers(list);
        if (balanceEntry->IsNew())
            balanceEntry->PrepareNew();
    }
}

double TAbrufDocument::BalanceDifference(TKontoeintrag* balanceEntry, DMYLong date)
{
    TEigenkonto* account = GetAccount();
    WaehrungCode currency = account ? account->GetKontowaehrung() : kWaehrungEUR;
    bool found = false;
    DMYLong at = date;
    const double computed = account ? CalcKontostand(account, at, found, date, currency) : 0;
    return RoundToCents(balanceEntry->GetSaldoRoh(currency) - computed);
}

namespace {

// The entry as a correction of the account by the amount on the date.
void MakeCorrection(TKontoeintrag* entry, TEigenkonto* account, double amount, DMYLong date)
{
    const WaehrungCode currency = account ? account->GetKontowaehrung() : kWaehrungEUR;
    entry->fEintragsart = amount < 0 ? kArtBelastung : kArtGutschrift;
    entry->SetWaehrung(currency);
    entry->SetBetragInWaehrung(currency, std::fabs(amount));
    for (DMYLong* field : {&entry->fBuchungsdatum, &entry->fValutaDatum, &entry->fGebuchtDatum,
                           &entry->fAusgefuehrtDatum, &entry->fAusfuehrungsdatum, &entry->fLetzteAusfuehrung,
                           &entry->fKontobuchDatum})
        *field = date;
    if (account)
        entry->SetEigenkontoEntity(account);
}

} // namespace

TKontoeintrag* TAbrufDocument::NewCorrectionEntry(TKontoeintrag* templateEntry, double amount, DMYLong date)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    FailNil(entry);
    entry->PrepareNew();
    if (templateEntry)
        entry->CopyFrom(templateEntry);
    else
        entry->fVerwendungszweck = res::GetIndString(kAbrufTurnoverTexts, 4);
    entry->SetID(0);
    MakeCorrection(entry, GetAccount(), amount, date);
    return entry;
}

bool TAbrufDocument::FileDayBalance(TKontoeintrag* balanceEntry, bool merged, TKontoeintrag* templateEntry,
                                    TList* list)
{
    if (!balanceEntry || list->GetSize() == 0)
        return false;
    const DMYLong date = balanceEntry->GetBuchungsdatum();
    const double difference = BalanceDifference(balanceEntry, merged ? AddToDate(-1, 0, 0, date, false) : date);
    if (difference == 0)
        return false;
    // The run's template is the correction: it was numbered before the
    // bank's balances, so it stays before the opening balance in the book.
    if (templateEntry) {
        MakeCorrection(templateEntry, GetAccount(), difference, date);
        templateEntry->Retain();
        AddTo(list, templateEntry);
    } else {
        AddTo(list, NewCorrectionEntry(nullptr, difference, date));
    }
    balanceEntry->Retain();
    AddTo(list, balanceEntry);
    auto* day = new TKontobuchDay();
    FailNil(day);
    try {
        day->InitKontobuchDay(GetAccount(), false, date);
        // The unbooked balances stored for that day give way to this one,
        // once it is taken over: until then the user may still close the
        // review without it, and the book keeps them.
        std::vector<int32_t> replaced;
        for (int32_t i = 1; day->fHeldBalances && i <= day->fHeldBalances->GetSize(); ++i)
            replaced.push_back(static_cast<TKontoeintrag*>(day->fHeldBalances->At(i))->GetID());
        if (auto* downloads = dynamic_cast<TDownloadKontoeintragKartei*>(list))
            downloads->ReplaceOnTakeOver(balanceEntry->GetID(), replaced);
    } catch (...) {
        day->Free();
        throw;
    }
    day->Free();
    return true;
}

void NumberTurnovers(TList* list)
{
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        if (TKontoeintrag* entry = DownloadAt(list, i); entry && !entry->IsNew() && entry->GetID() == 0)
            entry->PrepareNew();
}

bool TAbrufDocument::FileBalanceEntry(TKontoeintrag* balanceEntry, TList* list)
{
    if (!balanceEntry || balanceEntry->GetBuchungsdatum() == 0 || list->GetSize() == 0)
        return false;
    balanceEntry->Retain();
    AddTo(list, balanceEntry);
    return true;
}

bool TAbrufDocument::SumPendingAfter(TList* list, TKontoeintrag* balanceEntry, double& sum)
{
    sum = 0;
    if (!balanceEntry || !GetAccount() || list->GetSize() == 0)
        return false;
    DMYLong balanceDate = 0;
    GetAccount()->GetStandDatum(balanceDate);
    if (DownloadAt(list, 1)->GetBuchungsdatum() != balanceDate)
        return false;
    const WaehrungCode currency = GetAccount()->GetKontowaehrung();
    sum = balanceEntry->GetSaldoRoh(currency);
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TKontoeintrag* entry = DownloadAt(list, i);
        if (entry->GetBuchungsdatum() != balanceDate)
            break;
        if (entry->GetKind() != kArtSaldo)
            sum += entry->GetBetragSigned(currency);
    }
    return true;
}

int32_t TAbrufDocument::StoredCountForDate(DMYLong date)
{
    if (!GetAccount())
        return 0;
    DMYLong retrieval = 0;
    GetAccount()->GetStandDatumAbruf(retrieval);
    return retrieval == date ? GetAccount()->GetStandNummer() : 0;
}

// ----------------------------------------------------------- booking dates

DMYLong TAbrufDocument::ResolveBookingYear(DMYLong date, DMYLong& reference, DMYLong from, DMYLong to)
{
    if (!IsIncomplete(date))
        return date;
    if (from != 0 && to != 0 && from > to)
        std::swap(from, to);
    if (from != 0 && to != 0 && YearOf(from) == YearOf(to)) {
        const DMYLong resolved = InYear(date, YearOf(from));
        if (reference == 0)
            reference = resolved;
        return resolved;
    }
    const DMYLong base = reference != 0 ? reference : Today();
    DMYLong resolved = 0;
    if (from != 0) {
        resolved = InYear(date, YearOf(from));
        if (resolved < from)
            resolved = InYear(date, YearOf(from) + 1);
        if (to != 0 && resolved > to)
            resolved = InYear(date, YearOf(base));
    } else if (to != 0) {
        resolved = InYear(date, YearOf(to));
        if (resolved > to)
            resolved = InYear(date, YearOf(to) - 1);
    } else {
        resolved = InYear(date, YearOf(base));
    }
    while (DaysBetween(resolved, base) > 60) {
        const DMYLong next = InYear(date, YearOf(resolved) + 1);
        if (to != 0 && next > to)
            break;
        resolved = next;
    }
    while (DaysBetween(base, resolved) > 300) {
        const DMYLong previous = InYear(date, YearOf(resolved) - 1);
        if (from != 0 && previous < from)
            break;
        resolved = previous;
    }
    return resolved;
}

DMYLong TAbrufDocument::DateEntriesFromList(std::string_view fromText, std::string_view toText, TList* list)
{
    const DMYLong from = ParseLimit(fromText);
    const DMYLong to = ParseLimit(toText);
    DMYLong latest = 0;
    TList* working = GetWorkingList();
    if (!working)
        return latest;
    while (working->GetSize() > 0) {
        auto* entry = static_cast<TKontoeintrag*>(working->At(1));
        working->AtDelete(1);
        DMYLong reference = entry->fValutaDatum;
        const DMYLong resolved = ResolveBookingYear(entry->fBuchungsdatum, reference, from, to);
        for (DMYLong* field : {&entry->fBuchungsdatum, &entry->fAusgefuehrtDatum, &entry->fGebuchtDatum,
                               &entry->fAusfuehrungsdatum, &entry->fLetzteAusfuehrung})
            *field = resolved;
        entry->fValutaDatum = reference;
        latest = std::max(latest, resolved);
        if (list)
            AddTo(list, entry);
        else
            ReleaseEntity(entry);
    }
    return latest;
}
