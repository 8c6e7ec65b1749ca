// The bank's data of an own account taken over: changed user parameter
// data and SEPA account connection are confirmed as the stored answer
// says, the takeover itself, and the first panel of the account-list
// assistant.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "EigenkontoBridgeFake.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UPreferences.h"

namespace eigenkontoupd {

using accounttest::AccountDatabaseTest;

// Preferences held in memory. A key that is not in the map gives the caller's default, so a test
// can tell "no answer stored" from a stored 0 by leaving the key out.
class TShortPreferences : public TPreferences {
public:
    int16_t GetShort(std::string_view key, int16_t defaultValue) override
    {
        const auto found = fShorts.find(std::string(key));
        return found == fShorts.end() ? defaultValue : found->second;
    }
    std::map<std::string, int16_t> fShorts;
};

using eigenkontobridge::ProcedureKernel;
using eigenkontobridge::RecordingBridge;
using eigenkontobridge::SepaRow;
using eigenkontobridge::UPDRow;
using eigenkontobridge::TableUPD;
using eigenkontobridge::UPDValues;

// Puts a recording bridge, a kernel with tables and preferences in memory in place of the real
// ones. They are members of the fixture reached through global pointers, so TearDown has to take
// them out before the fixture is destroyed.
class OwnAccountBankData : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        AccountDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        SetEigenkontoBridge(&fBridge);
        SetEigenkontoKernel(&fKernel);
        // Kept so that TearDown can put the former preferences back for the tests that follow.
        fSavedPreferences = gPreferences;
        gPreferences = &fPreferences;
    }
    void TearDown() override
    {
        gPreferences = fSavedPreferences;
        SetEigenkontoKernel(nullptr);
        SetEigenkontoBridge(nullptr);
        AccountDatabaseTest::TearDown();
    }
    // Starts from values that the bank data called "same" below agree with, so a case differs from
    // the account just where it says so. The caller releases the account.
    static TEigenkonto* NewKonto()
    {
        TEigenkonto* konto = eigenkontobridge::NewGiroKonto();
        konto->fKundenID = "K-1";
        konto->fGeschaeftsvorfaelle = 6;
        konto->fBIC = "COBADEFFXXX";
        konto->fIBAN = "DE89370400440532013000";
        return konto;
    }
    // The kernel holds the account's user parameter data entry (when
    // `found`) and its SEPA connection (when `hasSepa`).
    void SetBankData(bool found, bool hasSepa, const EigenkontoSepaVerbindung& sepa)
    {
        // Cleared first because the tests call this repeatedly, and an entry of an earlier case
        // would otherwise still be found.
        fKernel.fUPD.clear();
        fKernel.fSepa.clear();
        if (found)
            fKernel.fUPD.push_back(UPDRow{"0532013000", "01", {"37040044", "532013000", "K-1", "01", "EUR"}});
        if (hasSepa)
            fKernel.fSepa.push_back(SepaRow{"37040044", "532013000", sepa});
    }
    RecordingBridge fBridge;
    ProcedureKernel fKernel;
    TShortPreferences fPreferences;
    TPreferences* fSavedPreferences = nullptr;
};

// The kernel is asked with the bank access (the access's bank code, or
// the account's when it has none) and the account; its errors give no
// data and raise nothing.
TEST_F(OwnAccountBankData, TheAccountIsLookedUpInTheKernelsUserParameterData)
{
    struct Case {
        const char* name;
        BLZ zugangBLZ;
        const char* merkmal;
        int32_t findResult;
        int32_t getResult;
        std::vector<std::string> made; // the wrappers made; none: nil
    };
    const Case cases[] = {
        {"found", 0, "01", 0, 0, {"2 532013000 K-7"}},
        {"found with the access's own bank code", 10020500, "01", 0, 0, {"2 532013000 K-7"}},
        {"another sub-account matches none", 0, "02", 0, 0, {}},
        {"the kernel is not open", 0, "01", -32516, 0, {}},
        {"the account cannot be read", 0, "01", 0, -32000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first entry matches no question and has to be passed over. The K-7 stands in the
        // second one alone and shows which entry the data came from.
        fKernel.fUPD = {UPDRow{"99", "01", {}},
                        UPDRow{"0532013000", "01", {"37040044", "532013000", "K-7", "01", "EUR"}}};
        fKernel.fFindResult = c.findResult;
        fKernel.fGetResult = c.getResult;
        fKernel.fQuestions.clear();
        fBridge.fMade.clear();
        TEigenkonto* konto = NewKonto();
        konto->fZugangBLZ = c.zugangBLZ;
        konto->fUnterkontomerkmal = c.merkmal;
        std::unique_ptr<EigenkontoUPDDaten> upd = konto->FindUPDKonto();
        // An empty list of wrappers means that no data are expected, so the result must be null as
        // well.
        EXPECT_EQ(upd != nullptr, !c.made.empty());
        EXPECT_EQ(fBridge.fMade, c.made);
        // The access part takes the access's bank code when there is one: 10020500 if set,
        // otherwise the account's 37040044. The account part after the bar keeps 37040044 in both
        // cases.
        const std::string access = c.zugangBLZ ? "300 280 10020500 kunde" : "300 280 37040044 kunde";
        // One question is expected even in the failing cases, so an error leads to no second
        // attempt. The account number is asked for with ten digits, 0532013000.
        EXPECT_EQ(fKernel.fQuestions,
                  std::vector<std::string>{"find " + access + " | 280 37040044 0532013000 " + c.merkmal + " EUR"});
        ReleaseEntity(konto);
    }
}

TEST_F(OwnAccountBankData, TheStoredSepaConnectionComesFromTheKernel)
{
    TEigenkonto* konto = NewKonto();
    EigenkontoSepaVerbindung sepa;
    SetBankData(false, false, {});
    EXPECT_FALSE(konto->GetSepaKontoverbindung(sepa)) << "none stored";
    SetBankData(false, true, {"DE02370400440532013001", "COBADEFFXXX"});
    // Drops the question of the first call, which found nothing but was recorded too.
    fKernel.fQuestions.clear();
    ASSERT_TRUE(konto->GetSepaKontoverbindung(sepa));
    // The kernel's IBAN ends in 3001 and the account's own in 3000, so this shows that the
    // kernel's entry is returned.
    EXPECT_EQ(sepa.iban, "DE02370400440532013001");
    EXPECT_EQ(sepa.bic, "COBADEFFXXX");
    EXPECT_EQ(fKernel.fQuestions,
              std::vector<std::string>{"sepa 300 280 37040044 kunde | 280 37040044 532013000 01 "});
    ReleaseEntity(konto);
}

TEST_F(OwnAccountBankData, ChangedBankDataAreConfirmedAsTheStoredAnswerSays)
{
    struct Case {
        const char* name;
        std::optional<UPDValues> upd;
        bool hasSepa;
        EigenkontoSepaVerbindung sepa;
        // The answer kept in the preferences, as against the next field, which is what the bridge
        // replies when it is asked.
        int16_t stored; // -1: none
        int16_t answer;
        std::vector<std::string> asked;
        bool taken;
    };
    // The default values equal those of NewKonto: the case "nothing changed" relies on this.
    const UPDValues same;
    UPDValues otherCustomer = same;
    otherCustomer.kundenID = "K-2";
    UPDValues otherJobs = same;
    // The account has 6, so a single added bit already counts as a change.
    otherJobs.vorfaelle = 7;
    // The rows add the rest of the question: the stored answer, or 0 for none, and the 7 passed to
    // PruefeUPDAenderungen.
    const std::string minor = "37040044 532013000   3138 HBCISyncChangedMinorUPD713 ";
    // No stored answer, 0 and 4 lead to a question; 1 takes over and 2 and 3 leave the data, all
    // three unasked. In those unasked rows the bridge's reply would lead to the opposite result,
    // so using it by mistake would show. For a SEPA connection an empty part is no difference: the
    // BIC alone is compared when the IBAN is empty.
    const Case cases[] = {
        {"no data of the bank", std::nullopt, false, {}, -1, 1, {}, false},
        {"nothing changed", same, true, {"DE89370400440532013000", "COBADEFFXXX"}, -1, 1, {}, false},
        {"customer id, asked", otherCustomer, false, {}, -1, 1, {minor + "0 7"}, true},
        {"customer id, answer 2", otherCustomer, false, {}, 0, 2, {minor + "0 7"}, false},
        {"jobs, stored 4 is asked again", otherJobs, false, {}, 4, 3, {minor + "4 7"}, false},
        {"stored 1 takes over unasked", otherCustomer, false, {}, 1, 0, {}, true},
        {"stored 2 leaves unasked", otherCustomer, false, {}, 2, 1, {}, false},
        {"stored 3 leaves unasked", otherJobs, false, {}, 3, 1, {}, false},
        {"a BIC alone is a SEPA change", same, true, {"", "BFSWDE33BER"}, -1, 1,
         {"37040044 532013000  BFSWDE33BER 3141 HBCISyncSEPA713 0 7"}, true},
        {"a SEPA change asks without the stored 4", same, true, {"DE02370400440532013001", ""}, 4, 2,
         {"37040044 532013000 DE02370400440532013001  3141 HBCISyncSEPA713 0 7"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fBridge.fUPD = c.upd;
        SetBankData(c.upd.has_value(), c.hasSepa, c.sepa);
        fBridge.fAnswer = c.answer;
        fBridge.fAsked.clear();
        fPreferences.fShorts.clear();
        // For -1 the key stays out of the map, so the code under test gets its own default.
        if (c.stored >= 0)
            fPreferences.fShorts["HBCISyncChangedMinorUPD713"] = c.stored;
        TEigenkonto* konto = NewKonto();
        konto->PruefeUPDAenderungen(7);
        EXPECT_EQ(fBridge.fAsked, c.asked);
        // A takeover stores the account.
        EXPECT_EQ(!konto->IsNew(), c.taken);
        if (c.taken && c.upd)
            EXPECT_EQ(konto->fKundenID, c.upd->kundenID);
        ReleaseEntity(konto);
    }
}

TEST_F(OwnAccountBankData, TheTakeover)
{
    TEigenkonto* konto = NewKonto();
    // Method 8 is not among those the new job set allows, so the takeover has to move the account
    // to 7.
    konto->fAbrufart = 8;
    UPDValues values;
    values.code = 10020500;
    values.kundenID = "K-9";
    // Longer than the field takes: 31 of the 40 characters are kept.
    values.merkmal = std::string(40, 'm');
    values.vorfaelle = uint64_t(1) << 36;
    TableUPD upd(values);
    // The connection is asked for with the bank code taken over.
    fKernel.fSepa = {SepaRow{"10020500", "532013000", {"DE02100205000000000001", ""}}};
    konto->UebernimmUPD(upd);
    EXPECT_EQ(konto->GetBLZ(), 10020500);
    EXPECT_EQ(konto->fKundenID, "K-9");
    EXPECT_EQ(konto->fUnterkontomerkmal, std::string(31, 'm'));
    EXPECT_EQ(konto->fGeschaeftsvorfaelle, uint64_t(1) << 36);
    EXPECT_EQ(konto->fAbrufart, 7) << "the nearest method the bank allows";
    EXPECT_EQ(konto->fIBAN, "DE02100205000000000001");
    EXPECT_EQ(konto->fBIC, "COBADEFFXXX") << "an empty BIC of the connection keeps the account's";
    EXPECT_FALSE(konto->IsNew()) << "stored";
    ReleaseEntity(konto);
}

TEST_F(OwnAccountBankData, TheFirstPanelOfTheAccountListAssistant)
{
    struct Case {
        const char* name;
        bool flag;
        uint64_t vorfaelle;
        int16_t panel;
    };
    // Bits 9, 30 and 36 each suffice for panel 3500, while bit 1 does not. The flag goes before
    // them: with bit 9 set, it still leads to 3502.
    const Case cases[] = {
        // The scheduled orders are asked for: their page, even where the
        // account allows standing orders.
        {"scheduled orders, standing orders allowed", true, uint64_t(1) << 9, 3502},
        {"scheduled orders, none allowed", true, uint64_t(1) << 1, 3502},
        {"standing orders (HKDAE)", false, uint64_t(1) << 9, 3500},
        {"SEPA standing orders (HKCDE)", false, uint64_t(1) << 30, 3500},
        {"SEPA standing debits (HKDDE third)", false, uint64_t(1) << 36, 3500},
        {"no standing orders", false, uint64_t(1) << 1, 3502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEigenkonto* konto = NewKonto();
        konto->fGeschaeftsvorfaelle = c.vorfaelle;
        // The bridge collects the panels over its lifetime, so without this the list would also
        // hold those of the earlier cases.
        fBridge.fPanels.clear();
        konto->StartKontoListAssistent(c.flag);
        EXPECT_EQ(fBridge.fPanels, std::vector<int16_t>{c.panel});
        ReleaseEntity(konto);
    }
    // With the bridge closed, the start has to fail with an error and not return quietly.
    fBridge.fOpen = false;
    TEigenkonto* konto = NewKonto();
    // Zero stays if nothing is raised, so the comparison below also fails when the expected error
    // is missing.
    int32_t error = 0;
    try {
        konto->StartKontoListAssistent(false);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, -32516);
    ReleaseEntity(konto);
}

} // namespace eigenkontoupd
