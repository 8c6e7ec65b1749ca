// The capabilities of a UPD account over a scripted parameter source: the
// bit of each code, the smallest limit in either order, the account's own
// limit or currency when no job has one, an account without UPD entry, the
// direct-debit schemes, the fallback of statement queries, and the status
// texts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "UFailure.h"
#include "UUPDKontoData.h"
#include "UWaehrungCode.h"
#include "resources/ResourceManager.h"

// The amount formatters of the dialog items, declared here so that these
// tests need none of the dialog items' headers.
void InitUZentavoDialogItems();

namespace bridge_upd_konto_data_test {

// What the bank offers and the account lists, with the listed jobs' limits.
struct ScriptedParameters {
    // Consulted only while everythingOffered is false, so a test that fills this set must also
    // clear that flag.
    std::set<std::string> offered;
    // Being listed and having a limit are separate: {0, ""} lists a job without a limit, while a
    // code absent from the map is not listed at all.
    std::map<std::string, std::pair<double, std::string>> listed; // code -> limit, currency
    std::set<int16_t> schemes;
    bool everythingOffered = true;

    // The functions capture this instead of copying the script. A test can therefore change the
    // sets after SetUp and the next query sees it, but the struct must neither move nor die while
    // the source is installed.
    UPDKontoSource Source()
    {
        UPDKontoSource source;
        source.supportsJob = [this](int32_t, int32_t, std::string_view, std::string_view code) {
            return everythingOffered || offered.count(std::string(code)) > 0;
        };
        source.jobByCode = [this](int32_t, int32_t, std::string_view, std::string_view, int16_t,
                                  std::string_view code, HBCIErlaubterVorfallRecord& entry) {
            const auto found = listed.find(std::string(code));
            // The nonzero result reports a code the account does not list; entry is left untouched
            // then.
            if (found == listed.end())
                return int32_t{-32511};
            entry.geschaeftsvorfall = TemplatePascalStr<7>(code);
            // Only a positive amount is marked 'E'. A scripted 0 leaves the kind blank, which
            // stands for a listed job without limit.
            entry.limit.limitart = found->second.first > 0 ? 'E' : ' ';
            entry.limit.betrag = found->second.first;
            entry.limit.waehrung = TemplatePascalStr<4>(std::string_view(found->second.second));
            return int32_t{0};
        };
        source.supportsDebitScheme = [this](int32_t, int32_t, std::string_view, int16_t scheme) {
            return schemes.count(scheme) > 0;
        };
        return source;
    }
};

class UPDKontoData : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUPDKontoSourceForTesting(fScript.Source());
        fRecord.updVerwendung = 0;
        fRecord.kontonummer = "0001234-567";
        fRecord.bankleitzahl = "37040044";
        fRecord.iban = "DE89370400440532013000";
        fRecord.kundenID = "K1";
        fRecord.waehrung = "EUR";
        fRecord.unterkontomerkmal = "01";
    }
    void TearDown() override
    {
        // The installed functions point into fScript, which dies with the fixture, so an empty
        // source takes their place first.
        SetUPDKontoSourceForTesting({});
        for (TUPDKontoData* data : fMade)
            data->Free();
    }
    // Builds an account from the present state of fScript and fRecord, so both must be set up
    // before the call. Index 0 stands for an account without UPD entry. The fixture owns the
    // result and TearDown frees it.
    TUPDKontoData* Make(int16_t index = 1)
    {
        // Keeps the record's job count in step with the script; with nothing listed it is 0.
        fRecord.erlaubteVorfaelle = static_cast<int16_t>(fScript.listed.size());
        auto* data = new TUPDKontoData();
        data->InitUPDKontoData(&fRecord, index, "kunde", "37040044", 280, 300);
        fMade.push_back(data);
        return data;
    }

    ScriptedParameters fScript;
    HBCIUPDKontoRecord fRecord{};
    std::vector<TUPDKontoData*> fMade;
};

TEST_F(UPDKontoData, EachCodeSetsItsOwnBit)
{
    // Stops at 34 because bits 34 to 36 depend on the offered schemes as well as on a listed code.
    // Here schemes is empty, so they stay clear.
    for (int bit = 0; bit < 34; ++bit) {
        SCOPED_TRACE(kUPDCapabilityCodes[bit]);
        fScript.listed = {{kUPDCapabilityCodes[bit], {0, ""}}};
        EXPECT_EQ(Make()->GetCapabilityFlags(), uint64_t{1} << bit);
    }
    // Every code listed: the 34 plain bits and the three schemes.
    fScript.listed.clear();
    for (const char* code : kUPDCapabilityCodes)
        fScript.listed[code] = {0, ""};
    fScript.schemes = {1, 2, 3};
    // (1 << 37) - 1 sets bits 0 to 36, that is 34 plain bits plus three scheme bits. The 64-bit
    // operand is needed, as these shifts go beyond a 32-bit int.
    EXPECT_EQ(Make()->GetCapabilityFlags(), (uint64_t{1} << 37) - 1);
}

// Scheme 1 gives bit 34, scheme 2 bit 35 and scheme 3 bit 36, so schemes 1 and 3 together leave a
// gap at bit 35. HKDDE must be listed too, and without any scheme it sets no bit of its own.
TEST_F(UPDKontoData, TheDirectDebitBitsFollowTheSchemesTheBankOffers)
{
    struct Case {
        std::set<int16_t> schemes;
        uint64_t bits;
    };
    const Case cases[] = {{{1}, uint64_t{1} << 34},
                          {{2}, uint64_t{1} << 35},
                          {{1, 3}, (uint64_t{1} << 34) | (uint64_t{1} << 36)},
                          {{}, 0}};
    fScript.listed = {{"HKDDE", {0, ""}}};
    for (const Case& c : cases) {
        fScript.schemes = c.schemes;
        EXPECT_EQ(Make()->GetCapabilityFlags(), c.bits);
    }
    // Offered for CORE but not listed for the account: nothing.
    fScript.listed.clear();
    fScript.schemes = {1};
    EXPECT_EQ(Make()->GetCapabilityFlags(), 0u);
}

// Limits are scripted in whole currency units but GetLimit answers in hundredths: of 1000 and 500
// EUR the smaller wins as 50000. Amounts are only compared when the currency is known: 900 XTS
// replaces 500 EUR although it is larger, giving 90000. The account's own limit counts only when
// no job has one, so 300 from HKUEB beats 2500 from the account.
TEST_F(UPDKontoData, TheSmallestLimitWinsInEitherOrder)
{
    struct Case {
        const char* name;
        std::map<std::string, std::pair<double, std::string>> listed;
        double accountLimit;
        const char* accountLimitCurrency;
        const char* accountCurrency;
        double limit;
        const char* currency;
    };
    // HKUEB is asked before HKSUB, HKSUB before HKLAS.
    const Case cases[] = {
        {"1000 then 500", {{"HKUEB", {1000, "EUR"}}, {"HKSUB", {500, "EUR"}}}, 0, "", "EUR", 50000, "EUR"},
        {"500 then 1000", {{"HKUEB", {500, "EUR"}}, {"HKSUB", {1000, "EUR"}}}, 0, "", "EUR", 50000, "EUR"},
        {"equal limits keep the first", {{"HKUEB", {700, "EUR"}}, {"HKLAS", {700, "EUR"}}}, 0, "", "EUR", 70000,
         "EUR"},
        {"a currency the list lacks replaces", {{"HKUEB", {500, "EUR"}}, {"HKSUB", {900, "XTS"}}}, 0, "", "EUR",
         90000, "XTS"},
        {"no job limit: the account's limit", {{"HKUEB", {0, ""}}}, 2500, "CHF", "EUR", 250000, "CHF"},
        {"no limit at all: the account's currency", {{"HKUEB", {0, ""}}}, 0, "", "USD", 0, "USD"},
        {"the job limit before the account's", {{"HKUEB", {300, "EUR"}}}, 2500, "EUR", "EUR", 30000, "EUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fScript.listed = c.listed;
        // Limit and currencies are set anew for each case, since fRecord outlives the loop pass
        // and an earlier account limit would otherwise carry over.
        fRecord.limit.betrag = c.accountLimit;
        fRecord.limit.waehrung = c.accountLimitCurrency;
        fRecord.waehrung = c.accountCurrency;
        TUPDKontoData* data = Make();
        EXPECT_EQ(data->GetLimit(), c.limit);
        EXPECT_EQ(WaehrungCodeToText(data->GetLimitCurrency()), c.currency);
    }
}

TEST_F(UPDKontoData, AnAccountWithoutUPDEntryHasNoBitsAndTakesItsOwnLimit)
{
    fScript.listed = {{"HKUEB", {100, "EUR"}}, {"HKWPD", {0, ""}}};
    fRecord.limit.betrag = 800;
    fRecord.limit.waehrung = "EUR";
    // With index 0 the listed jobs are ignored: HKUEB's smaller limit of 100 does not count, and
    // the account's 800 comes back as 80000. The same script with index 1 does allow the depot,
    // through HKWPD.
    TUPDKontoData* data = Make(0);
    EXPECT_EQ(data->GetCapabilityFlags(), 0u);
    EXPECT_EQ(data->GetLimit(), 80000);
    EXPECT_FALSE(data->IsDepotAllowed());
    EXPECT_TRUE(Make(1)->IsDepotAllowed());
}

TEST_F(UPDKontoData, TheRecordsFieldsAndTheStrippedAccountNumber)
{
    TUPDKontoData* data = Make();
    // Leading zeros and the hyphen are dropped from "0001234-567".
    EXPECT_EQ(data->GetKontonummer(), "1234567");
    EXPECT_EQ(data->GetBLZ(), 37040044);
    EXPECT_EQ(data->GetIBAN(), "DE89370400440532013000");
    EXPECT_EQ(data->GetKundenID(), "K1");
    EXPECT_EQ(data->GetUnterkontomerkmal(), "01");
    EXPECT_FALSE(data->HasJobList());
    fRecord.bankleitzahl = "1234";
    EXPECT_EQ(Make()->GetBLZ(), 0) << "no valid bank code";
    // Starts at 0 so that the final check also fails if no exception is thrown.
    int32_t error = 0;
    try {
        auto* none = new TUPDKontoData();
        // Registered before the call that throws, so that TearDown still frees the object; Make
        // would register it only afterwards.
        fMade.push_back(none);
        none->InitUPDKontoData(nullptr, 1, "", "", 280, 300);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, -108);
}

// With usage 0 the query falls back to a kind whose job is listed, or to 0 if none is left. The
// order is not numeric: a request for 5 may end at 6 through HKSAL, while a request for 7 does not
// return to 10 through HKCAZ. With usage 1 a missing entry rules nothing out, so the requested
// kind comes back unchanged.
TEST_F(UPDKontoData, TheStatementQueryFallsBackAsTheUPDAllow)
{
    struct Case {
        int32_t usage;
        std::vector<const char*> listed;
        int16_t requested;
        int16_t expected;
    };
    const Case cases[] = {
        {0, {"HKCAZ"}, 10, 10},
        {0, {"HKCAN"}, 10, 9},
        {0, {"HKKAZ"}, 10, 7},
        {0, {"HKKAN"}, 10, 5},
        {0, {"HKSAL"}, 10, 6},
        {0, {"DKKKU"}, 10, 8},
        {0, {}, 10, 0},
        {0, {"HKCAZ"}, 7, 0} /* a later kind never climbs back */,
        {0, {"HKSAL"}, 5, 6},
        {1, {}, 10, 10},
        {1, {"HKSAL"}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usage) + " " + std::to_string(c.requested) + " -> " +
                     std::to_string(c.expected));
        // Each case lists its own codes only; a leftover from the case before could satisfy the
        // fallback.
        fScript.listed.clear();
        for (const char* code : c.listed)
            fScript.listed[code] = {0, ""};
        fRecord.updVerwendung = c.usage;
        EXPECT_EQ(Make()->FallbackQueryKind(c.requested), c.expected);
    }
}

TEST_F(UPDKontoData, TheStatusTextSaysWhyATransactionIsOrIsNotAvailable)
{
    ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0);
    InitUZentavoDialogItems();
    const auto item = [](int16_t n) { return res::GetIndString(kUPDJobStatusTexts, n); };
    // An empty text has no "^0", and the replace further down would then throw for a position of
    // npos.
    ASSERT_FALSE(item(kUPDAllowedWithLimit).empty());
    fScript.everythingOffered = false;
    // HKCCS is left out to get the not-offered text. HKDDE is offered, but schemes stays empty, so
    // the case with checkScheme is refused as well.
    fScript.offered = {"HKUEB", "HKSUB", "HKDDE"};
    fScript.listed = {{"HKUEB", {1500, "EUR"}}, {"HKSUB", {0, ""}}};
    struct Case {
        const char* code;
        int32_t usage;
        // Handed to GetJobStatusText as the caller's verdict, not derived from the script: HKSUB
        // is listed and still refused when this is false. With usage 0 that makes the job
        // unusable; with usage 1 the text only says it is not listed, and the job stays usable.
        bool allowed;
        bool checkScheme;
        std::string text;
        bool usable;
    };
    // The expected text is built from the resource string, so only the formatted amount is fixed
    // here: 1500 EUR becomes "EUR 1.500,00".
    std::string withLimit = item(kUPDAllowedWithLimit);
    withLimit.replace(withLimit.find("^0"), 2, "EUR 1.500,00");
    const Case cases[] = {
        {"HKUEB", 0, true, false, withLimit, true},
        {"HKSUB", 0, true, false, "", true} /* no limit anywhere */,
        {"HKSUB", 0, false, false, item(kUPDNotAllowed), false},
        {"HKSUB", 1, false, false, item(kUPDNotListed), true},
        {"HKCCS", 0, false, false, item(kUPDNotOffered), false},
        {"HKDDE", 1, false, true, item(kUPDNotOffered), false} /* the scheme is not offered */,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fRecord.updVerwendung = c.usage;
        // Both outputs start out wrong, the text as "old" and the flag as the opposite of the
        // expected one, so a call that leaves either unwritten fails. This matters most for HKSUB
        // without limit, where the text must be emptied.
        std::string text = "old";
        bool usable = !c.usable;
        Make()->GetJobStatusText(c.code, c.checkScheme, text, usable, c.allowed, 1);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(usable, c.usable);
    }
}

} // namespace bridge_upd_konto_data_test
