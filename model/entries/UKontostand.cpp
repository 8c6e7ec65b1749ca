// The balance of an account from its book: the latest balance the bank
// reported (a bank balance or a statement), and the booked top-level
// entries after it up to a date. Only the entries after the latest balance
// entry are read; the balance entries are found by one backward key search
// each.
#include <array>

#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragListen.h"
#include "USystemGlue.h"
#include "UZugangRecord.h"

namespace {

constexpr int32_t kOffenesEnde = 2147483647;

// Fields of the entry image the searches read.
constexpr int32_t kImageID = 2;
constexpr int32_t kImageArt = 6;
constexpr int32_t kImageKonto = 16;
constexpr int32_t kImageSammler = 20;
constexpr int32_t kImageBuchungsdatum = 528;

using EintragImage = std::array<uint8_t, kKontoeintragRecordLength>;

struct KontoTest {
    int32_t accountID;
};

// Members of collectors and statements of the account are passed over;
// whatever else comes first ends the search.
bool IstKeinMitglied(const void* record, void* context) {
    const auto* image = static_cast<const uint8_t*>(record);
    const auto* test = static_cast<const KontoTest*>(context);
    return !(GetRecordInt32(image, kImageSammler) != 0 && GetRecordInt32(image, kImageKonto) == test->accountID);
}

bool JedesEintragsbild(const void*, void*) { return true; }

// The backward search on key 4 of the account book: the first record that
// passes must still be of the account and the kind.
TKontoeintrag* SucheRueckwaerts(int16_t kind, TEigenkonto* account, DMYLong limit, int16_t keyLength,
                                RecordTest test) {
    if (!account || !gCurrentDatabase)
        return nullptr;
    EintragImage image{};
    PutRecordInt32(image.data(), kImageKonto, account->GetID());
    PutRecordInt16(image.data(), kImageArt, kind);
    PutRecordInt32(image.data(), kImageBuchungsdatum, limit);
    KontoTest context{account->GetID()};
    int32_t position = 0;
    const TKeySpec key{kKontoeintragKeyKontoArtDatum, keyLength, kKontoeintragRecordLength, false};
    if (!gCurrentDatabase->SearchByKeyBackward(image.data(), kKontobuchEintragFile, key, 0, position, test, &context))
        return nullptr;
    if (GetRecordInt32(image.data(), kImageKonto) != account->GetID() ||
        GetRecordInt16(image.data(), kImageArt) != kind)
        return nullptr;
    return GetKontoeintragByID(kKontobuchEintragType, GetRecordInt32(image.data(), kImageID));
}

// The scan of a balance computation.
struct KontostandScan {
    double sum = 0;
    bool started = false;
    int32_t balanceID = 0;
    WaehrungCode currency = 0;
    bool* found = nullptr;
};

void ZaehleEintrag(TEntity* entity, void* context) {
    auto* scan = static_cast<KontostandScan*>(context);
    auto* entry = static_cast<TKontoeintrag*>(entity);
    if (!entry->IsGebucht())
        return;
    if (!scan->started) {
        if (entry->GetID() == scan->balanceID)
            scan->started = true;
        return;
    }
    if (entry->fEintragsart != kArtKontoauszug)
        scan->sum += entry->GetBetragSigned(scan->currency);
    *scan->found = false;
}

struct SummenScan {
    TKontoeintrag* entry;
    int16_t kind;
    WaehrungCode currency;
    DMYLong day;
    bool started;
    double* sameDaySum;
    double* sum;
};

bool SummiereBisArt(TKontoeintrag* entry, void* context) {
    auto* scan = static_cast<SummenScan*>(context);
    if (entry->IsGebucht() && scan->started) {
        if (entry->fEintragsart == scan->kind)
            return true;
        const double amount = entry->GetBetragSigned(scan->currency);
        *scan->sum += amount;
        if (entry->GetGebuchtDatum() == scan->day)
            *scan->sameDaySum += amount;
    }
    if (entry == scan->entry)
        scan->started = true;
    return false;
}

// A key-range list of the account book's top-level entries of one account
// between two booking dates, freed when it goes.
class TopLevelBereich {
public:
    TopLevelBereich(int32_t accountID, DMYLong from, int32_t fromPosition, DMYLong to, int16_t keyLength) {
        fList = new TSubRangeKontoeintragKartei();
        fList->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, keyLength);
        EintragImage low{};
        EintragImage high{};
        MakeKontoSammlerDatumKey(low.data(), accountID, 0, from, fromPosition);
        MakeKontoSammlerDatumKey(high.data(), accountID, 0, to, kOffenesEnde);
        fList->SetBereich(low.data(), high.data());
    }
    ~TopLevelBereich() { fList->Free(); }
    TopLevelBereich(const TopLevelBereich&) = delete;
    TopLevelBereich& operator=(const TopLevelBereich&) = delete;
    TSubRangeKontoeintragKartei* operator->() { return fList; }

private:
    TSubRangeKontoeintragKartei* fList = nullptr;
};

} // namespace

TKontoeintrag* FindLetzterSaldoEintrag(int16_t kind, TEigenkonto* account, DMYLong limit) {
    return SucheRueckwaerts(kind, account, limit, 10, &IstKeinMitglied);
}

TKontoeintrag* FindLetzterEintragDerArt(int16_t kind, TEigenkonto* account) {
    // The highest booking date bounds the prefix of account and kind from
    // above.
    return SucheRueckwaerts(kind, account, kOffenesEnde, 10, &JedesEintragsbild);
}

void GetLetzterKontostand(TEigenkonto* account, DMYLong& date, bool& found, DMYLong limit, WaehrungCode& currency,
                          double& balance, int32_t* id, int32_t* position) {
    found = false;
    currency = account ? account->GetKontowaehrung() : kWaehrungEUR;
    balance = 0;
    date = 0;
    if (id)
        *id = 0;
    if (position)
        *position = 0;
    TKontoeintrag* statement = FindLetzterSaldoEintrag(kArtKontoauszug, account, limit);
    TKontoeintrag* reported = FindLetzterSaldoEintrag(kArtSaldo, account, limit);
    auto take = [&](TKontoeintrag* entry, double amount) {
        date = entry->fGebuchtDatum;
        balance = amount;
        if (id)
            *id = entry->GetID();
        if (position)
            *position = entry->fPosition;
        found = true;
    };
    if (statement) {
        take(statement, statement->GetBetragOhneSaldo(currency));
        ReleaseEntity(statement);
    }
    if (reported) {
        if (reported->fGebuchtDatum >= date)
            take(reported, reported->GetSaldo(currency));
        ReleaseEntity(reported);
    }
}

double CalcKontostand(TEigenkonto* account, DMYLong& date, bool& found, DMYLong target, WaehrungCode& currency) {
    KontostandScan scan;
    double balance = 0;
    int32_t position = 0;
    GetLetzterKontostand(account, date, found, target, currency, balance, &scan.balanceID, &position);
    if (!account || target < date || !gCurrentDatabase)
        return RoundDouble(balance);
    scan.started = !found;
    scan.currency = currency;
    scan.found = &found;
    TopLevelBereich range(account->GetID(), date, position, target, found ? 16 : 12);
    range->EachEintrag(&ZaehleEintrag, &scan);
    return RoundDouble(balance + scan.sum);
}

TKontoeintrag* SummiereNachEintrag(TKontoeintrag* entry, TEigenkonto* account, int16_t kind, double& sameDaySum,
                                   double& sum) {
    sum = 0;
    sameDaySum = 0;
    if (!entry || !account || !gCurrentDatabase)
        return nullptr;
    const DMYLong day = entry->GetErwartetesBuchungsdatum();
    SummenScan scan{entry, kind, account->GetKontowaehrung(), day, false, &sameDaySum, &sum};
    TopLevelBereich range(account->GetID(), day, 0, kOffenesEnde, 12);
    return range->FirstEintragThat(&SummiereBisArt, &scan);
}
