// The parameter-data entries of the kernel: what the stored bank parameter
// data (BPD) and user parameter data (UPD) say about versions, jobs,
// accounts and their limits, and their texts.
#include "UHBCIKernel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "KernelEntry.h"
#include "UHBCIKernelInternal.h"

using namespace hbcikernel;

namespace {

// This one code covers missing UPD, an account or job index out of range, an account that was not
// found and a job that is not listed. A caller cannot tell these cases apart by it.
constexpr int32_t kNoUPD = -32511;

struct JobRating {
    // The rows run from the highest rating to the lowest, and the search stops at the first hit,
    // so a new row must keep that order. The lowest rating here, 3, stays above the values 0 to 2
    // used when none of the codes is found.
    const char* code;
    int32_t rating;
};
// The first of these jobs an account allows rates it.
constexpr JobRating kJobRatings[] = {
    {"HKCCS", 13}, {"HKCCM", 12}, {"HKUEB", 11}, {"IKSUB", 10}, {"HKCUM", 9}, {"HKUMB", 8},
    {"DKURK", 7},  {"HKKAZ", 6},  {"HKKAN", 5},  {"DKKKU", 4},  {"HKSAL", 3},
};

CHBCIUPDZugang ZugangOf(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                        const unsigned char* userID)
{
    // The initialiser is positional: the version comes last here although it is the first
    // parameter.
    return {countryCode, BankCodeFromHost(bankCode), FromHost(userID), hbciVersion};
}

// The access's UPD; false when the store keeps none.
bool ReadUPD(const CHBCIUPDZugang& zugang, CHBCIUPDDaten& daten)
{
    const CHBCIUPDStore* store = GetHBCIUPDStore();
    // A missing store and a store without this access both give false; callers decide whether that
    // is an error, as in RequireUPD, or just an empty answer.
    return store != nullptr && store->GetUPDDaten(zugang, daten);
}

// The order code whose parameters apply; empty when the bank's parameters
// do not offer the job. Without any parameters of the bank the code stands
// as given, so that the jobs the UPD list are still found.
CStr255_AC MappedJobCode(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                         const CStr255_AC& jobCode)
{
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    CStr255_AC sendCode;
    // On a hit the code to send replaces the given one, since the two may differ and the UPD are
    // searched with the result.
    if (store.FindGeschaeftsVorfallMapped(countryCode, bankCode, hbciVersion, jobCode, sendCode) != nullptr)
        return sendCode;
    // Without a hit the answer depends on whether the bank is known: with general parameters
    // stored the job is not offered and the result is empty, without them the given code, say
    // HKSAL, comes back unchanged.
    return store.GetBPDAllgemein(countryCode, bankCode, hbciVersion) == nullptr ? jobCode : CStr255_AC();
}

bool BPDSupportsJob(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    const CStr255_AC& jobCode)
{
    // Follows the same lookup as MappedJobCode but gives just yes or no; the mapped code is
    // dropped.
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    CStr255_AC sendCode;
    if (store.FindGeschaeftsVorfallMapped(countryCode, bankCode, hbciVersion, jobCode, sendCode) != nullptr)
        return true;
    // Nothing known of the bank means allowed.
    return store.GetBPDAllgemein(countryCode, bankCode, hbciVersion) == nullptr;
}

struct AccountQuery {
    int32_t countryCode;
    CKreditinstitutsCode bankCode;
    CKontonummer kontonummer;
    CStr255_AC unterkontomerkmal;
    CStr255_AC currency;
};

bool Matches(const CHBCIUPDKontoDaten& konto, const AccountQuery& query)
{
    // Every part must agree, with one exception: an account without a currency fits whatever
    // currency is asked for. The reverse does not hold, so an account in EUR is not found by a
    // query with an empty currency. Account numbers are compared by CKontonummer and not as plain
    // text.
    return konto.countryCode == query.countryCode && konto.bankCode == query.bankCode &&
           CKontonummer(konto.kontonummer.Pascal()).Compare(query.kontonummer) == 0 &&
           konto.unterkontomerkmal == query.unterkontomerkmal &&
           (konto.currency.IsEmpty() || konto.currency == query.currency);
}

void FillLimit(HBCIKontoLimitRecord& record, const CHBCIUPDLimit& limit)
{
    // Clearing first means an absent limit leaves an empty record and no values from an earlier
    // use.
    record = HBCIKontoLimitRecord{};
    if (!limit.present)
        return;
    record.limitart = limit.kind;
    record.betrag = limit.amount;
    record.waehrung = TemplatePascalStr<4>(limit.currency.Pascal());
    record.tage = static_cast<int16_t>(limit.days);
}

void FillVorfall(HBCIErlaubterVorfallRecord& record, const CHBCIUPDErlaubterVorfall& vorfall)
{
    record.geschaeftsvorfall = TemplatePascalStr<7>(vorfall.code.Pascal());
    record.anzahlSignaturen = static_cast<int16_t>(vorfall.minSignatures);
    FillLimit(record.limit, vorfall.limit);
}

const CHBCIUPDKontoDaten& AccountAt(const CHBCIUPDDaten& daten, int32_t index)
{
    // The index counts from 1: with three accounts, 3 gives the element at position 2, while 0, 4
    // and negative values are refused.
    if (index < 1 || index > static_cast<int32_t>(daten.konten.size()))
        ThrowACError(kNoUPD);
    // The reference points into the caller's data, so the callers keep that data in a local
    // variable for as long as they use the account.
    return daten.konten[static_cast<std::size_t>(index - 1)];
}

CHBCIUPDDaten RequireUPD(const CHBCIUPDZugang& zugang)
{
    // Returns the data by value, which lets a caller work on its own object while it holds
    // references into it.
    CHBCIUPDDaten daten;
    if (!ReadUPD(zugang, daten))
        ThrowACError(kNoUPD);
    return daten;
}

} // namespace

int32_t RateUPDAccountByJobs(const CHBCIUPDKontoDaten& konto, const CHBCIUPDDaten& daten)
{
    // An account allowing both HKSAL and HKKAZ gets 6, because HKKAZ stands earlier in the table.
    for (const JobRating& entry : kJobRatings)
        if (konto.FindErlaubterVorfall(entry.code) != nullptr)
            return entry.rating;
    if (!daten.hasAllgemein)
        return 1;
    // An account with none of the listed jobs gets 1 when the general UPD part is missing, 2 when
    // that part has usage 1, and otherwise 0. HBCIUPDFindAccount does not choose an account that
    // scores 0.
    return daten.updUsage == 1 ? 2 : 0;
}

int32_t HBCIBPDSupportsVersion(int32_t countryCode, const unsigned char* bankCode, int32_t hbciVersion,
                               bool* supported)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIBPDSupportsVersion", [&] {
        ThrowIfNotOpen();
        // The answer goes through the pointer, as the return value is taken by the error code; a
        // null pointer is therefore an error.
        if (supported == nullptr)
            ThrowACMemFullError();
        *supported = CHBCIBPDListElementList::GetInstance().IsHBCIVersionSupported(
            countryCode, BankCodeFromHost(bankCode), hbciVersion);
    });
}

int32_t HBCIBPDSupportsJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* jobCode)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIBPDSupportsJob", [&] {
        // The answer is the return value itself, 1 or 0. A bank without stored parameters gives 1.
        return BPDSupportsJob(hbciVersion, countryCode, BankCodeFromHost(bankCode), FromHost(jobCode)) ? 1 : 0;
    });
}

int32_t HBCIUPDIsJobAllowed(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, int32_t accountCountryCode,
                            const unsigned char* accountBankCode, const unsigned char* kontonummer,
                            const unsigned char* unterkontomerkmal, const unsigned char* currency,
                            const unsigned char* jobCode, bool* flag, HBCIKontoLimitRecord* limit)
{
    // Cleared before all checks, so the host finds an empty limit on each path that does not fill
    // it, including failures.
    if (limit != nullptr)
        *limit = HBCIKontoLimitRecord{};
    if (gKernelState == nullptr) {
        // This path does not go through GuardQuery and writes its own log entry. The answer is 0
        // with the flag set to true, and a null flag is tolerated here, although it is an error
        // once the kernel runs.
        KernelLogFailure(ACErr::kNotStarted, 0, nullptr, kUnit, __LINE__);
        if (flag != nullptr)
            *flag = true;
        return 0;
    }
    return GuardQuery("VODARUR/UHBCIKernel HBCIUPDIsJobAllowed", [&]() -> int32_t {
        // The flag is input as well as output: its value on entry is read further down for an
        // account that does not list the job, so the host must initialise it.
        if (flag == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const CStr255_AC mapped = MappedJobCode(hbciVersion, countryCode, blz, FromHost(jobCode));
        // Kept as a lambda so that the bank's parameters are consulted just on the paths that need
        // them.
        const auto bpdAnswer = [&] { return BPDSupportsJob(hbciVersion, countryCode, blz, mapped) ? 1 : 0; };
        CHBCIUPDDaten daten;
        // Without usable UPD the bank's parameters decide, and the true flag tells the host that
        // the answer does not come from the UPD.
        if (!ReadUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID), daten) || !daten.hasAllgemein) {
            *flag = true;
            return bpdAnswer();
        }
        const AccountQuery query{accountCountryCode, BankCodeFromHost(accountBankCode),
                                 CKontonummer(FromHost(kontonummer).Pascal()), FromHost(unterkontomerkmal),
                                 FromHost(currency)};
        const CHBCIUPDKontoDaten* chosen = nullptr;
        const CHBCIUPDErlaubterVorfall* vorfall = nullptr;
        // Several entries can fit the same query, for instance one with a currency and one
        // without. The search goes on until one of them lists the job; if none does, the last
        // fitting entry stays chosen and its account limit is the one used below.
        for (const CHBCIUPDKontoDaten& konto : daten.konten) {
            if (!Matches(konto, query))
                continue;
            chosen = &konto;
            if ((vorfall = konto.FindErlaubterVorfall(mapped.View())) != nullptr)
                break;
        }
        // The UPD do not know this account, so they cannot forbid the job; the answer falls back
        // to the bank's parameters as if there were no UPD.
        if (chosen == nullptr) {
            *flag = true;
            return bpdAnswer();
        }
        // A listed job is allowed outright, with the limit of that job and not the limit of the
        // account. The false flag marks an answer taken from the UPD.
        if (vorfall != nullptr) {
            *flag = false;
            if (limit != nullptr)
                FillLimit(*limit, vorfall->limit);
            return 1;
        }
        // The account is known but does not list the job. Usage 0 makes the list binding, and a
        // host that passed false wants it treated so in any case; both end in 0. With another
        // usage and true on entry, the check continues.
        if (daten.updUsage == 0 || !*flag) {
            *flag = false;
            return 0;
        }
        *flag = true;
        // For an unlisted job that the UPD leave open, the bank must still offer it; only then is
        // the account's general limit handed out.
        if (bpdAnswer() == 0)
            return 0;
        if (limit != nullptr)
            FillLimit(*limit, chosen->limit);
        return 1;
    });
}

int32_t HBCIUPDGetAccountCount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                               const unsigned char* userID, int16_t* count)
{
    if (count != nullptr)
        *count = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountCount", [&] {
        ThrowIfNotOpen();
        if (count == nullptr)
            ThrowACMemFullError();
        CHBCIUPDDaten daten;
        // Missing UPD are no error here: the count stays 0 and the entry succeeds, whereas
        // HBCIUPDGetAccount fails in that case. A count beyond the 16-bit range is capped, so
        // 40000 accounts would be reported as 32767.
        if (ReadUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID), daten))
            *count = static_cast<int16_t>(std::min<std::size_t>(daten.konten.size(), INT16_MAX));
    });
}

int32_t HBCIUPDGetAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                          const unsigned char* userID, int16_t index, HBCIUPDKontoRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccount", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const CHBCIUPDKontoDaten& konto = AccountAt(daten, index);
        // The record is built locally and copied at the end, so a failure on the way leaves the
        // host's record as it was.
        HBCIUPDKontoRecord filled{};
        // A missing general part is reported as usage 1, so the host cannot see the difference in
        // this field.
        filled.updVerwendung = daten.hasAllgemein ? daten.updUsage : 1;
        filled.kontonummer = TemplatePascalStr<32>(konto.kontonummer.Pascal());
        filled.laenderkennzeichen = konto.countryCode;
        filled.bankleitzahl = TemplatePascalStr<32>(konto.bankCode.Pascal());
        filled.iban = TemplatePascalStr<36>(konto.iban.Pascal());
        filled.kundenID = TemplatePascalStr<32>(konto.kundenID.Pascal());
        filled.waehrung = TemplatePascalStr<4>(konto.currency.Pascal());
        filled.name1 = TemplatePascalStr<28>(konto.name1.Pascal());
        filled.name2 = TemplatePascalStr<28>(konto.name2.Pascal());
        filled.produktbezeichnung = TemplatePascalStr<32>(konto.produktbezeichnung.Pascal());
        FillLimit(filled.limit, konto.limit);
        // Capped like the account count. HBCIUPDGetAccountJob takes job indexes from 1 up to this
        // number.
        filled.erlaubteVorfaelle =
            static_cast<int16_t>(std::min<std::size_t>(konto.erlaubteVorfaelle.size(), INT16_MAX));
        filled.unterkontomerkmal = TemplatePascalStr<32>(konto.unterkontomerkmal.Pascal());
        // The value 0 stands for an account whose UPD name no type.
        filled.kontoart = konto.hasKontoart ? konto.kontoart : 0;
        filled.bewertung = RateUPDAccountByJobs(konto, daten);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIUPDFindAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* userID, int32_t accountCountryCode,
                           const unsigned char* accountBankCode, const unsigned char* kontonummer,
                           const unsigned char* unterkontomerkmal, const unsigned char* currency, int32_t kontoart,
                           int16_t* index)
{
    // Set before the checks, so 0 means that no account was found; valid results start at 1.
    if (index != nullptr)
        *index = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDFindAccount", [&] {
        ThrowIfNotOpen();
        if (index == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const AccountQuery query{accountCountryCode, BankCodeFromHost(accountBankCode),
                                 CKontonummer(FromHost(kontonummer).Pascal()), FromHost(unterkontomerkmal),
                                 FromHost(currency)};
        // Starting at 0 and requiring a higher score excludes accounts that score 0, and on a tie
        // the account listed first wins.
        int32_t bestScore = 0;
        for (std::size_t i = 0; i < daten.konten.size(); ++i) {
            const CHBCIUPDKontoDaten& konto = daten.konten[i];
            if (!Matches(konto, query))
                continue;
            int32_t score = 0;
            // A type that contradicts the requested one scores 0. Otherwise a lower type scores
            // higher: type 1 gives 98 and type 10 gives 89, both above the best job rating of 13.
            if (konto.hasKontoart)
                score = kontoart != 0 && konto.kontoart != kontoart ? 0 : 99 - konto.kontoart;
            else if (kontoart == 0)
                score = RateUPDAccountByJobs(konto, daten);
            if (score > bestScore) {
                bestScore = score;
                *index = static_cast<int16_t>(i + 1);
            }
        }
        // The index has not been written in this case, so the host gets the error together with 0.
        if (bestScore == 0)
            ThrowACError(kNoUPD);
    });
}

int32_t HBCIUPDGetAccountJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                             const unsigned char* userID, int16_t accountIndex, int16_t jobIndex,
                             HBCIErlaubterVorfallRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountJob", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const CHBCIUPDKontoDaten& konto = AccountAt(daten, accountIndex);
        // The job index counts from 1 within the chosen account; 0 and values above the number of
        // its jobs are refused, so the subtraction below stays within the vector.
        if (jobIndex < 1 || jobIndex > static_cast<int32_t>(konto.erlaubteVorfaelle.size()))
            ThrowACError(kNoUPD);
        HBCIErlaubterVorfallRecord filled{};
        FillVorfall(filled, konto.erlaubteVorfaelle[static_cast<std::size_t>(jobIndex - 1)]);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIUPDGetAccountJobByCode(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int16_t accountIndex, const unsigned char* jobCode,
                                   HBCIErlaubterVorfallRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountJobByCode", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        // The UPD are searched with the code the bank's parameters map to, and not with the code
        // the host gave, so the result matches what HBCIUPDIsJobAllowed looks for.
        const CStr255_AC mapped =
            MappedJobCode(hbciVersion, countryCode, BankCodeFromHost(bankCode), FromHost(jobCode));
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        // The pointer leads into the UPD data held above, which must therefore outlive the filling
        // of the record. Null means this account does not list the job; other entries for the same
        // account are not searched.
        const CHBCIUPDErlaubterVorfall* vorfall = AccountAt(daten, accountIndex).FindErlaubterVorfall(mapped.View());
        if (vorfall == nullptr)
            ThrowACError(kNoUPD);
        HBCIErlaubterVorfallRecord filled{};
        FillVorfall(filled, *vorfall);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIBPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode, char* buffer,
                       int32_t length, int32_t* size)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIBPDGetText", [&] {
        ThrowIfNotOpen();
        // The text is a temporary that lives until CopyText returns, so nothing handed to the host
        // may refer to it afterwards.
        CopyText(CHBCIBPDListElementList::GetInstance().GetBPDText(countryCode, BankCodeFromHost(bankCode),
                                                                   hbciVersion),
                 buffer, length, size);
    });
}

int32_t HBCIUPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                       const unsigned char* userID, char* buffer, int32_t length, int32_t* size)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetText", [&] {
        ThrowIfNotOpen();
        const CHBCIUPDStore* store = GetHBCIUPDStore();
        // A missing store is treated as an empty text and passes through CopyText like any other,
        // so it is not an error of its own.
        CopyText(store != nullptr ? store->GetUPDText(ZugangOf(hbciVersion, countryCode, bankCode, userID))
                                  : std::string(),
                 buffer, length, size);
    });
}

int32_t HBCIBPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIBPDExists", [&] {
        // Asks for the bank's entry as such, where the job checks above ask for its general
        // parameters.
        return CHBCIBPDListElementList::GetInstance().FindBank(countryCode, BankCodeFromHost(bankCode),
                                                               hbciVersion) != nullptr
                   ? 1
                   : 0;
    });
}

int32_t HBCIUPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                      const unsigned char* userID)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIUPDExists", [&] {
        const CHBCIUPDStore* store = GetHBCIUPDStore();
        // The null test comes first and short-circuits, so a missing store answers 0 without being
        // called.
        return store != nullptr && store->HasElement(ZugangOf(hbciVersion, countryCode, bankCode, userID)) ? 1 : 0;
    });
}
