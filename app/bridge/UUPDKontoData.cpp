/*
 * Judges what one bank account may do, from a copied account record and from questions put to a
 * replaceable source of kernel answers. InitUPDKontoData has to run first: it stores the record
 * and the access data that later questions pass on, and it drops cached results. The capability
 * set and the smallest limit are worked out together at the first request and kept until the next
 * initialisation. Status texts and the statement fallback are worked out afresh at each call, from
 * the same record and source.
 */
#include "UUPDKontoData.h"

#include <algorithm>

#include "UBankleitzahl.h"
#include "UFailure.h"
#include "UKontonummer.h"
#include "UWaehrung.h"
#include "UWaehrungCode.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TUPDKontoData, TMAObject)

const char* const kUPDCapabilityCodes[kUPDCapabilityCount] = {
    "HKAOM", "HKUEB", "HKLAS", "HKSUB", "HKSLA", "HKTUE", "HKSTP", "HKTSE", "HKSLE", "HKDAE",
    "HKESU", "HKUMB", "HKEIL", "HKDTE", "HKAUB", "HKCCS", "HKCCM", "HKCDS", "HKCDD", "HKBDS",
    "HKBDD", "HKCSE", "HKCME", "HKDSE", "HKDME", "HKBSE", "HKBME", "DKURK", "HKCSU", "HKCMU",
    "HKCDE", "HKCUM", "HKDSC", "HKDMC", "HKDDE", "HKDDE", "HKDDE"};

namespace {

constexpr int32_t kUPDKontoNoRecord = -108;
constexpr const char* kDirectDebitCode = "HKDDE";
// HKDDE fills three places in the table, and a search by code could only find the first of them,
// so from this bit on the scheme number picks the bit.
constexpr int kFirstDebitSchemeBit = 34;

// The order in which the codes are asked; it decides which of two equal
// limits is kept.
constexpr const char* kUPDTestOrder[] = {
    "HKUEB", "HKSUB", "HKLAS", "HKSLA", "HKTUE", "HKTSE", "HKDAE", "HKSLE", "HKUMB", "DKURK", "HKEIL", "HKDTE",
    "HKESU", "HKAOM", "HKAUB", "HKSTP", "HKCCS", "HKCCM", "HKCSE", "HKCME", "HKCSU", "HKCMU", "HKCDE", "HKCUM",
    "HKCDS", "HKCDD", "HKBDS", "HKBDD", "HKDSE", "HKDME", "HKBSE", "HKBME", "HKDSC", "HKDMC"};

// The statement queries and the codes they need, in the order of falling
// back.
struct UPDFallbackStep {
    int16_t kind;
    const char* code;
    int16_t next;
};
constexpr UPDFallbackStep kUPDFallbackSteps[] = {{10, "HKCAZ", 9}, {9, "HKCAN", 7}, {7, "HKKAZ", 5},
                                                  {5, "HKKAN", 6},  {6, "HKSAL", 8}, {8, "DKKKU", 0}};

UPDKontoSource gUPDKontoSource;

const UPDKontoSource& UPDSource()
{
    // The installed source counts once it has a jobByCode, and then it replaces the kernel's as a
    // whole. A function it leaves empty is not borrowed from the kernel; an empty supportsJob or
    // supportsDebitScheme reads as a refusal.
    static const UPDKontoSource kernel = KernelUPDKontoSource();
    return gUPDKontoSource.jobByCode ? gUPDKontoSource : kernel;
}

// Searches only the bits below 34, so HKDDE gives -1 just as an unknown code does.
// ComputeCapabilities shifts by the result directly, so a code added to kUPDTestOrder must also
// stand among the first 34 table entries. HKUEB, for example, gives 1.
int UPDBitOf(std::string_view code)
{
    for (int bit = 0; bit < kFirstDebitSchemeBit; ++bit)
        if (code == kUPDCapabilityCodes[bit])
            return bit;
    return -1;
}

std::string UPDText(std::string_view text) { return std::string(text.substr(0, 255)); }

} // namespace

void SetUPDKontoSourceForTesting(UPDKontoSource source) { gUPDKontoSource = std::move(source); }

void TUPDKontoData::InitUPDKontoData(const HBCIUPDKontoRecord* record, int16_t updIndex, std::string_view userID,
                                     std::string_view bankCode, int32_t countryCode, int32_t hbciVersion)
{
    if (record == nullptr)
        Failure(kUPDKontoNoRecord, 0);
    fRecord = *record;
    fUPDIndex = updIndex;
    fUserID = UPDText(userID);
    fBankCode = UPDText(bankCode);
    fCountryCode = countryCode;
    fHBCIVersion = hbciVersion;
    fHasJobList = fRecord.erlaubteVorfaelle > 0;
    fKontonummer = StripKontonummer(fRecord.kontonummer.View());
    // An object may be initialised again for another account; clearing the flag makes the next
    // getter compute from the new record.
    fComputed = false;
    fCapabilities = 0;
    fLimit = 0;
    fLimitCurrency = kWaehrungEUR;
    // Asked last, because IsJobAllowed reads the version, country, bank, user and index stored
    // above.
    fDepotAllowed = IsJobAllowed("HKWPD", nullptr);
}

const HBCIUPDKontoRecord& TUPDKontoData::GetUPDRecord() { return fRecord; }
int16_t TUPDKontoData::GetUPDIndex() { return fUPDIndex; }
bool TUPDKontoData::HasJobList() { return fHasJobList; }
bool TUPDKontoData::IsDepotAllowed() { return fDepotAllowed; }
std::string TUPDKontoData::GetKontonummer() { return fKontonummer; }
int32_t TUPDKontoData::GetUPDUsage() { return fRecord.updVerwendung; }

int32_t TUPDKontoData::GetBLZ()
{
    BLZ code = 0;
    if (!ParseBLZ(fRecord.bankleitzahl.View(), code, true))
        return 0;
    return static_cast<int32_t>(code);
}

std::string TUPDKontoData::GetIBAN() { return std::string(fRecord.iban.View()); }
std::string TUPDKontoData::GetKundenID() { return std::string(fRecord.kundenID.View()); }
std::string TUPDKontoData::GetUnterkontomerkmal() { return std::string(fRecord.unterkontomerkmal.View()); }

bool TUPDKontoData::IsJobAllowed(std::string_view code, HBCIErlaubterVorfallRecord* entry)
{
    const UPDKontoSource& source = UPDSource();
    if (!source.supportsJob || !source.supportsJob(fHBCIVersion, fCountryCode, fBankCode, code))
        return false;
    if (fUPDIndex <= 0)
        return false;
    // The answer goes into a local entry first, so that a refusal leaves the caller's entry as it
    // was.
    HBCIErlaubterVorfallRecord found{};
    if (source.jobByCode(fHBCIVersion, fCountryCode, fBankCode, fUserID, fUPDIndex, code, found) != 0)
        return false;
    if (entry != nullptr)
        *entry = found;
    return true;
}

bool TUPDKontoData::OffersScheme(int16_t scheme)
{
    const UPDKontoSource& source = UPDSource();
    return source.supportsDebitScheme && source.supportsDebitScheme(fHBCIVersion, fCountryCode, fBankCode, scheme);
}

// Not a pure question: a permitted code also takes part in the running minimum in fLimit, which is
// held in whole currency units here. ComputeCapabilities therefore clears fLimit before the first
// call and scales it after the last. Scheme 0 skips the scheme check.
bool TUPDKontoData::IsAllowedWithLimit(std::string_view code, int16_t scheme)
{
    HBCIErlaubterVorfallRecord entry{};
    if (!IsJobAllowed(code, &entry))
        return false;
    if (scheme != 0 && !OffersScheme(scheme))
        return false;
    const double amount = entry.limit.betrag;
    if (amount > 0) {
        const WaehrungCode currency = TextToWaehrungCode(entry.limit.waehrung.View());
        // Zero stands for no limit so far and cannot be mistaken for a real one, as only amounts
        // above 0 get here. With 5000 EUR stored, 2000 EUR replaces it, and a later 3000 EUR
        // changes nothing.
        if (fLimit == 0) {
            fLimit = amount;
            fLimitCurrency = currency;
        } else {
            // Compared in the stored limit's currency; one the currency list
            // does not know counts as 0 and so replaces the stored limit.
            double converted = 0;
            if (currency == fLimitCurrency)
                converted = amount;
            else if (gWaehrungKartei != nullptr)
                converted = gWaehrungKartei->ConvertByCode(currency, fLimitCurrency, false, amount * 100) / 100;
            if (fLimit > converted) {
                // The amount is kept in its own currency, not as the converted figure, so the
                // currency has to change together with it.
                fLimit = amount;
                fLimitCurrency = currency;
            }
        }
    }
    return true;
}

void TUPDKontoData::ComputeCapabilities()
{
    if (fComputed)
        return;
    fCapabilities = 0;
    fLimit = 0;
    for (const char* code : kUPDTestOrder)
        if (IsAllowedWithLimit(code, 0))
            fCapabilities |= uint64_t{1} << UPDBitOf(code);
    // The scheme selects the bit: scheme 3 sets bit 34 + 3 - 1 = 36.
    for (int16_t scheme = 1; scheme <= 3; ++scheme)
        if (IsAllowedWithLimit(kDirectDebitCode, scheme))
            fCapabilities |= uint64_t{1} << (kFirstDebitSchemeBit + scheme - 1);
    // No permitted job carried a limit, so the account's own limit steps in. If that is 0 too, the
    // limit stays 0 and just the currency is taken from the account.
    if (fLimit == 0) {
        if (fRecord.limit.betrag != 0) {
            fLimit = fRecord.limit.betrag;
            fLimitCurrency = TextToWaehrungCode(fRecord.limit.waehrung.View());
        } else {
            fLimitCurrency = TextToWaehrungCode(fRecord.waehrung.View());
        }
    }
    // Scaling must wait until the comparisons are done and may happen only once: 2000 becomes
    // 200000, and fComputed keeps a second call from multiplying again.
    fLimit *= 100;
    fComputed = true;
}

uint64_t TUPDKontoData::GetCapabilityFlags()
{
    ComputeCapabilities();
    return fCapabilities;
}

double TUPDKontoData::GetLimit()
{
    ComputeCapabilities();
    return fLimit;
}

uint32_t TUPDKontoData::GetLimitCurrency()
{
    ComputeCapabilities();
    return fLimitCurrency;
}

// Takes the caller's verdict in allowed as given and explains it. An empty text with usable true
// means that there is no limit to report.
void TUPDKontoData::GetJobStatusText(std::string_view code, bool checkScheme, std::string& text, bool& usable,
                                     bool allowed, int16_t scheme)
{
    usable = allowed;
    text.clear();
    const UPDKontoSource& source = UPDSource();
    if (allowed) {
        HBCIErlaubterVorfallRecord entry{};
        if (fUPDIndex <= 0 ||
            source.jobByCode(fHBCIVersion, fCountryCode, fBankCode, fUserID, fUPDIndex, code, entry) != 0)
            return;
        double amount = entry.limit.betrag;
        std::string_view currency = entry.limit.waehrung.View();
        // The job's own limit goes before the account's. The negated comparison also sends a value
        // that is not a number down this path.
        if (!(amount > 0)) {
            amount = fRecord.limit.betrag;
            currency = fRecord.limit.waehrung.View();
        }
        if (!(amount > 0))
            return;
        text = res::GetIndString(kUPDJobStatusTexts, kUPDAllowedWithLimit);
        ReplaceSubstring(text, "^0", CentsToWaehrungBetragStr(TextToWaehrungCode(currency), amount * 100));
        return;
    }
    const bool offered = source.supportsJob && source.supportsJob(fHBCIVersion, fCountryCode, fBankCode, code) &&
                         (!checkScheme || OffersScheme(scheme));
    if (!offered) {
        text = res::GetIndString(kUPDJobStatusTexts, kUPDNotOffered);
    } else if (fRecord.updVerwendung == 1) {
        // The one branch that departs from the caller's verdict: the bank offers the job and the
        // usage value is 1, so usable turns true although allowed is false.
        text = res::GetIndString(kUPDJobStatusTexts, kUPDNotListed);
        usable = true;
    } else {
        text = res::GetIndString(kUPDJobStatusTexts, kUPDNotAllowed);
    }
}

int16_t TUPDKontoData::FallbackQueryKind(int16_t kind)
{
    if (fRecord.updVerwendung != 0)
        return kind;
    // One pass is enough because each step's successor stands further down the table. If HKCAZ and
    // HKCAN are refused but HKKAZ is allowed, 10 becomes 9, then 7, and stays 7. If all six are
    // refused, 10 ends at 0. A kind that is not in the table comes back unchanged.
    for (const UPDFallbackStep& step : kUPDFallbackSteps)
        if (kind == step.kind && !IsJobAllowed(step.code, nullptr))
            kind = step.next;
    return kind;
}
