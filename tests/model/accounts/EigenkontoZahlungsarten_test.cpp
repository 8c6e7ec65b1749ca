// What an own account allows of an order: payment kinds per channel and
// order type, the derived entry-kind bits, the SEPA form, lead times with a
// kernel that answers from a table, fails or is not asked, the currencies
// around the euro changeover and the amount limits.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "UEigenkonto.h"
#include "UNumbers.h"
#include "UWaehrung.h"

namespace eigenkontozahlungsarten {

// A kernel that answers lead times and parameter questions from tables and
// logs the questions it gets.
class TableKernel : public EigenkontoKernel {
public:
    // One prepared answer for a segment. A result of 0 hands the days over as the bank's answer;
    // LeadTimes uses 9010 as a failing result and then expects the account to fall back to its own
    // days.
    struct LeadTime {
        int32_t result;
        int32_t minDays;
        int32_t maxDays;
    };
    // The upper edge matters: LeadTimes sets procedure 251, one past this range and no PayPal
    // number either, to get an account without kernel access.
    bool IsHBCIProcedure(int32_t procedure) override { return procedure >= 1 && procedure <= 250; }
    bool IsPayPalProcedure(int32_t procedure) override { return procedure == 5000 || procedure == 5001; }
    // The logged question is compared as a whole string, so its wording and order count, as in
    // "lead 300 280 10020500 HKTSE": version, country, bank code, segment.
    int32_t GetVorlaufzeit(const EigenkontoZugang& zugang, std::string_view segment, int32_t& minDays,
                           int32_t& maxDays) override
    {
        return Answer("lead " + Describe(zugang) + " " + std::string(segment), segment, minDays, maxDays);
    }
    // The sequence type goes into the log but not into the lookup. "sepa 300 280 10020500 HKDME 4"
    // is answered from the entry for HKDME, whatever the sequence type.
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang& zugang, std::string_view segment,
                                            int16_t sequenceType, int32_t& minDays, int32_t& maxDays) override
    {
        return Answer("sepa " + Describe(zugang) + " " + std::string(segment) + " " + std::to_string(sequenceType),
                      segment, minDays, maxDays);
    }
    // This table holds no user parameter data and no SEPA connections.
    int32_t UPDFindAccount(const EigenkontoZugang&, const EigenkontoUPDKonto&, int16_t& index) override
    {
        index = 0;
        return 0;
    }
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t, EigenkontoUPDEintrag&) override { return -32511; }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang&, const EigenkontoUPDKonto&,
                                   EigenkontoSepaVerbindung&) override
    {
        return -32511;
    }
    bool BPDSupportsJob(const EigenkontoZugang&, std::string_view segment) override
    {
        // Logged before the lookup, so segments the bank does not support appear too. The order of
        // the log shows at which segment the account stopped asking.
        fAsked.push_back("bpd " + std::string(segment));
        // The presence of the key decides; the mapped bool is not read. To make a segment
        // unsupported, leave it out of the map instead of storing false.
        return fSupported.count(std::string(segment)) > 0;
    }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang&, std::string_view segment) override
    {
        fAsked.push_back("single " + std::string(segment));
        return fSingle.count(std::string(segment)) > 0;
    }
    bool UPDIsJobAllowed(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto, std::string_view segment,
                         bool& flag, EigenkontoJobLimit& limit) override
    {
        // Besides the access this question names the user id and the account with its own country,
        // bank code, number and currency, so a mix-up of access and account shows in the log.
        fAsked.push_back("upd " + Describe(zugang) + " " + zugang.userID + " " + std::to_string(konto.country) + " " +
                         konto.bankCode + " " + konto.kontonummer + " " + konto.currency + " " +
                         std::string(segment));
        // The flag and the limit are filled in for unsupported segments too; only the return value
        // depends on the table.
        flag = true;
        limit = EigenkontoJobLimit{'E', 50000, "EUR", 0};
        return fSupported.count(std::string(segment)) > 0;
    }

    bool IsValidSepaCreditorId(std::string_view) override { return true; }

    // The transparent comparator std::less<> lets Answer look up a string_view without building a
    // std::string first.
    std::map<std::string, LeadTime, std::less<>> fLeadTimes;
    std::map<std::string, bool, std::less<>> fSupported;
    std::map<std::string, bool, std::less<>> fSingle;
    // The questions in the order they were asked. Tests clear it before each step whose questions
    // they compare.
    std::vector<std::string> fAsked;

private:
    // The part that both lead time questions share, for example "300 280 10020500". The bank code
    // is that of the access, not that of the account.
    static std::string Describe(const EigenkontoZugang& zugang)
    {
        return std::to_string(zugang.hbciVersion) + " " + std::to_string(zugang.country) + " " + zugang.bankCode;
    }
    // Logs the question first, so that one without an entry is recorded as well. For an unknown
    // segment it returns -1 and leaves both day counts as the caller set them.
    int32_t Answer(const std::string& question, std::string_view segment, int32_t& minDays, int32_t& maxDays)
    {
        fAsked.push_back(question);
        const auto found = fLeadTimes.find(segment);
        if (found == fLeadTimes.end())
            return -1;
        // The days are copied even when the result reports a failure. A failing entry thus hands
        // out 0 and 0 days together with 9010, and the account must go by the result and not by
        // the days.
        minDays = found->second.minDays;
        maxDays = found->second.maxDays;
        return found->second.result;
    }
};

// What GetVorlaufzeiten is expected to deliver where no bound applies. The two values are
// symmetrical, so the lower one is one above the smallest int32_t.
constexpr int32_t kOpenMin = -2147483647;
constexpr int32_t kOpenMax = 2147483647;

// Builds the set of online jobs from bit numbers, which must lie between 0 and 63. Bits({1, 15})
// is 2 + 32768 = 32770.
uint64_t Bits(std::initializer_list<int> bits)
{
    uint64_t set = 0;
    // The 1 has to be widened before the shift: the tests use bits 32 and 36, and shifting a
    // 32-bit int that far is undefined.
    for (int bit : bits)
        set |= uint64_t(1) << bit;
    return set;
}

// Gives each test a fresh account with a fixed bank code and number, a table kernel with empty
// tables and a fixed day. The account starts without kernel access; a test that needs it calls
// GiveKernelAccess.
class OwnAccountOrders : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounttest::OpenApplicationResources();
        entitytest::StartEntityUnit();
        fKonto = new TEigenkonto();
        fKonto->IEigenkonto(0, nullptr);
        fKonto->SetBLZ(37040044);
        fKonto->SetKontonummer("532013000");
        // The kernel is a member of the fixture and is only lent out here. TearDown has to take it
        // back before the fixture is destroyed, or the pointer would outlive its object.
        SetEigenkontoKernel(&fKernel);
        // The currency rules depend on the day, so a fixed one keeps the results independent of
        // the clock. Tests that need another day call SetToday again.
        SetToday(MakeDMYLong(2024, 3, 1));
    }
    void TearDown() override
    {
        // The fixed day and the kernel are set outside the fixture, so both are withdrawn here;
        // otherwise they would carry over into later tests of the same process.
        SetTodayForTesting({});
        SetEigenkontoKernel(nullptr);
        ReleaseEntity(fKonto);
    }
    static void SetToday(DMYLong date)
    {
        // The date is captured by value because the lambda is called after SetToday has returned,
        // when the parameter no longer exists.
        SetTodayForTesting([date] { return date; });
    }
    // An online access run by the kernel, with an HBCI procedure.
    void GiveKernelAccess()
    {
        // Access kind and procedure must both fit: LeadTimes loses the kernel access once by
        // setting the kind to 0 and once by setting the procedure to 251.
        fKonto->fZugangsart = kKernelZugangsart;
        fKonto->fVerfahren = 1;
        // Version and user id turn up in the logged questions as "300" and "kunde". The bank code
        // of the access is not set here; a test that wants one other than the account's sets
        // fZugangBLZ itself.
        fKonto->fHBCIVersion = 300;
        fKonto->fBenutzerkennung = "kunde";
    }

    TableKernel fKernel;
    TEigenkonto* fKonto = nullptr;
};

TEST_F(OwnAccountOrders, PaymentKindsPerChannelAndOrderType)
{
    // The trailing masks have defaults, so a row names them only where they matter. 255 sets bits
    // 0 to 7 of the entry kinds, and a row such as 255 & ~4 = 251 takes away bit 2 alone.
    struct Case {
        const char* name;
        int16_t kind;
        int16_t channel;
        int16_t orderType;
        // The online jobs the bank allows, one bit per job. Rows for paper and files mostly leave
        // it 0, as those channels go by the two masks below.
        uint64_t vorfaelle;
        bool expected;
        int32_t eintragsarten = 255;
        int32_t druck = 38;   // bits 1, 2, 5
        int32_t datei = 126;  // bits 1 to 6
    };
    // Many rows are neighbours that differ in one mask. A scheduled transfer file (order type 5)
    // is refused with file mask 2, which is bit 1, and allowed with 8, which is bit 3; order type
    // 3 is refused with that same 8. Rows with ~uint64_t(0) switch on every online job, so a
    // refusal there must come from the kind, channel or order type and not from a job bit that is
    // off.
    const Case cases[] = {
        {"transfer printed", 2, 1, 1, 0, true},
        {"transfer printed, no print bit", 2, 1, 1, 0, false, 255, 0},
        {"transfer file", 2, 2, 1, 0, true},
        {"scheduled transfer file reads bit 3", 2, 2, 5, 0, false, 255, 38, 2},
        {"scheduled transfer file with bit 3", 2, 2, 5, 0, true, 255, 38, 8},
        {"transfer file other order type reads bit 1", 2, 2, 3, 0, false, 255, 38, 8},
        {"transfer online HKUEB", 2, 4, 1, Bits({1}), true},
        {"transfer online without bit 1 of the entry kinds", 2, 4, 1, Bits({1}), false, 255 & ~2},
        {"transfer online not allowed", 2, 4, 1, Bits({3}), false},
        {"standing transfer online HKDAE", 2, 4, 6, Bits({9}), true},
        {"transfer online order type 10 DKURK", 2, 4, 10, Bits({27}), true},
        {"transfer online order type 2 has none", 2, 4, 2, ~uint64_t(0), false},
        {"transfer on channel 3", 2, 3, 1, ~uint64_t(0), false, 255, 0x7FFFFFFF, 0x7FFFFFFF},
        {"debit printed", 3, 1, 1, 0, true},
        {"debit file scheduled reads bit 4", 3, 2, 5, 0, true, 255, 38, 16},
        {"debit online HKLAS", 3, 4, 1, Bits({2}), true},
        {"debit online HKSLE", 3, 4, 5, Bits({8}), true},
        {"debit online order type 4 has none", 3, 4, 4, ~uint64_t(0), false},
        {"debit without bit 2 of the entry kinds", 3, 1, 1, 0, false, 255 & ~4},
        {"kind 4 printed", 4, 1, 0, 0, true},
        {"kind 4 in a file even with bit 4", 4, 2, 0, 0, false},
        {"kind 5 printed reads bit 3", 5, 1, 0, 0, false, 255 & ~8},
        {"kind 6 in a file", 6, 2, 0, 0, true},
        {"kind 6 online", 6, 4, 0, 0, true},
        {"kind 6 without bit 5", 6, 1, 0, 0, false, 255 & ~32},
        {"kind 6 on channel 3", 6, 3, 0, 0, false},
        {"kind 7 reads bit 6", 7, 2, 0, 0, false, 255 & ~64},
        {"kind 8 reads bit 7", 8, 4, 0, 0, false, 127},
        {"kind 22 reads bit 0", 22, 1, 0, 0, false, 254},
        {"kind 22 with bit 0", 22, 2, 0, 0, true, 1},
        {"SEPA transfer printed", 9, 1, 34, 0, true, 0},
        {"SEPA transfer in a file", 9, 2, 35, 0, true, 0},
        {"SEPA transfer online needs only HKCCS", 9, 4, 34, Bits({15}), true, 0},
        {"SEPA transfer online without HKCCS", 9, 4, 34, Bits({16}), false},
        {"SEPA collective transfer HKCCM", 9, 4, 35, Bits({16}), true},
        {"foreign transfer HKAOM", 9, 4, 31, Bits({0}), true},
        {"SEPA instant HKCUM", 9, 4, 47, Bits({31}), true},
        {"kind 9 order type 36 has none", 9, 4, 36, ~uint64_t(0), false},
        {"kind 9 on channel 3", 9, 3, 34, ~uint64_t(0), false},
        {"kind 10 order type 3 HKAUB", 10, 4, 3, Bits({14}), true},
        {"kind 10 order type 5 HKAUB", 10, 4, 5, Bits({14}), true},
        {"kind 10 order type 1", 10, 4, 1, ~uint64_t(0), false},
        {"kind 10 printed", 10, 1, 3, ~uint64_t(0), false},
        {"SEPA debit in a file reads bit 6", 11, 2, 34, 0, true, 0},
        {"SEPA debit in a file without bit 6", 11, 2, 34, 0, false, 255, 38, 62},
        {"SEPA debit printed", 11, 1, 34, ~uint64_t(0), false},
        {"SEPA debit online HKCDS", 11, 4, 34, Bits({17}), true, 0},
        {"SEPA B2B debit online HKBDD", 11, 4, 37, Bits({20}), true},
        {"SEPA debit order type 51 HKDSC", 11, 4, 51, Bits({32}), true},
        {"SEPA debit order type 50 HKDDE third", 11, 4, 50, Bits({36}), true},
        {"SEPA debit order type 44 has none", 11, 4, 44, ~uint64_t(0), false},
        {"an unknown kind", 12, 1, 1, ~uint64_t(0), false},
        {"channel 5", 6, 5, 0, 0, false},
        {"channel 0", 2, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one account, so all four masks are written in each round; a mask left out
        // would keep the value of the row before. UpdateEintragsarten is not called, so the entry
        // kinds are tested exactly as the row gives them.
        fKonto->fEintragsarten = c.eintragsarten;
        fKonto->fDruckZahlungsarten = c.druck;
        fKonto->fDateiZahlungsarten = c.datei;
        fKonto->fGeschaeftsvorfaelle = c.vorfaelle;
        EXPECT_EQ(fKonto->IsZahlungsartErlaubt(c.kind, c.channel, c.orderType), c.expected);
    }
}

// UpdateEintragsarten derives two bits of fEintragsarten from the online, print and file masks:
// bit 1 (value 2) for transfers and bit 2 (value 4) for debits.
TEST_F(OwnAccountOrders, TheEntryKindBitsFollowWhatIsAllowed)
{
    struct Case {
        const char* name;
        uint64_t vorfaelle;
        int32_t druck;
        int32_t datei;
        bool transfers;
        bool debits;
    };
    // Print mask 38 has bits 1, 2 and 5 and yields both derived bits, while 32 has bit 5 alone and
    // yields only the transfer bit. In the file mask, 8 is bit 3 and counts for transfers, 64 is
    // bit 6 and counts for debits.
    const Case cases[] = {
        {"nothing", 0, 0, 0, false, false},
        {"HKUEB", Bits({1}), 0, 0, true, false},
        {"HKLAS", Bits({2}), 0, 0, false, true},
        {"foreign payments count for neither", Bits({0, 6, 10, 14}), 0, 0, false, false},
        {"SEPA debits", Bits({36}), 0, 0, false, true},
        {"SEPA transfers", Bits({31}), 0, 0, true, false},
        {"printed transfer and debit", 0, 38, 0, true, true},
        {"printed SEPA transfer (bit 5)", 0, 32, 0, true, false},
        {"file bit 3", 0, 0, 8, true, false},
        {"file bit 6", 0, 0, 64, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xF9 is binary 11111001: bits 1 and 2 are clear, the other six are set. A derived bit
        // found afterwards was therefore set by the call.
        fKonto->fEintragsarten = 0xF9; // the derived bits the other way round
        fKonto->fGeschaeftsvorfaelle = c.vorfaelle;
        fKonto->fDruckZahlungsarten = c.druck;
        fKonto->fDateiZahlungsarten = c.datei;
        fKonto->UpdateEintragsarten();
        EXPECT_EQ((fKonto->fEintragsarten & 2) != 0, c.transfers);
        EXPECT_EQ((fKonto->fEintragsarten & 4) != 0, c.debits);
        // Masking with ~6 hides the two derived bits. With HKUEB the value becomes 0xFB, and 0xFB
        // & ~6 is 0xF9 again.
        EXPECT_EQ(fKonto->fEintragsarten & ~6, 0xF9 & ~6) << "the other bits stay";
    }
    // A transfer refused for the missing bit is allowed as soon as the bit
    // is derived from HKUEB.
    fKonto->fEintragsarten = 0;
    // With print and file masks at 0, the HKUEB bit is the only source left from which the
    // transfer bit can be derived.
    fKonto->fDruckZahlungsarten = 0;
    fKonto->fDateiZahlungsarten = 0;
    fKonto->fGeschaeftsvorfaelle = Bits({1});
    // An online transfer needs both the job bit and bit 1 of the entry kinds. HKUEB is already
    // allowed here, yet the order is refused until the entry kinds are updated.
    EXPECT_FALSE(fKonto->IsZahlungsartErlaubt(2, 4, 1));
    fKonto->UpdateEintragsarten();
    EXPECT_TRUE(fKonto->IsZahlungsartErlaubt(2, 4, 1));
}

// Kinds 3, 7 and 11 have the SEPA form whatever the masks say, and kind 4 lacks it even with every
// online job on. Only for kind 2 do the masks decide.
TEST_F(OwnAccountOrders, TheSepaFormOfAnEntryKind)
{
    struct Case {
        const char* name;
        int16_t kind;
        uint64_t vorfaelle;
        int32_t druck;
        int32_t datei;
        bool expected;
    };
    // For transfers one SEPA way is enough, be it bit 5 of the print or file mask (32) or a SEPA
    // online job such as bit 15, even beside domestic bit 1. Domestic jobs or DKURK alone give
    // false, but an account with no transfer way at all gives true.
    const Case cases[] = {
        {"debit", 3, 0, 0, 0, true},
        {"kind 7", 7, 0, 0, 0, true},
        {"kind 11", 11, 0, 0, 0, true},
        {"kind 4", 4, ~uint64_t(0), 38, 126, false},
        {"transfer, SEPA transfers printed", 2, 0, 32, 0, true},
        {"transfer, SEPA transfers in files", 2, 0, 0, 32, true},
        {"transfer, SEPA online", 2, Bits({28}), 0, 0, true},
        {"transfer, domestic online only", 2, Bits({1}), 0, 0, false},
        {"transfer, DKURK only", 2, Bits({27}), 0, 0, false},
        {"transfer, nothing at all", 2, 0, 0, 0, true},
        {"transfer, SEPA online beats domestic", 2, Bits({1, 15}), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held at 255 for every row, so the results can differ only through the kind and the other
        // three masks.
        fKonto->fEintragsarten = 255;
        fKonto->fGeschaeftsvorfaelle = c.vorfaelle;
        fKonto->fDruckZahlungsarten = c.druck;
        fKonto->fDateiZahlungsarten = c.datei;
        EXPECT_EQ(fKonto->IsSepaFormFuer(c.kind), c.expected);
    }
}

// Each row checks the bounds and also whether the kernel was asked, since a fallback and a bank
// answer can lead to the same number of days.
TEST_F(OwnAccountOrders, LeadTimes)
{
    // The two surcharges differ, so a sum that takes the wrong one gives another minimum. They are
    // added to the minimum only, never to the maximum.
    fKonto->fZusatztageSepaGutschrift = 2;
    fKonto->fZusatztageSepaLastschrift = 3;
    // Differs from the account's own bank code 37040044, so the log shows that lead times are
    // asked of the bank behind the access.
    fKonto->fZugangBLZ = 10020500;
    // kAbsent means the account has no kernel access and must not ask; kFailing means it asks and
    // gets an error. Both end with the account's own days, but only the second leaves a question
    // in the log.
    enum Kernel { kAbsent, kAnswering, kFailing };
    struct Case {
        const char* name;
        Kernel kernel;
        DMYLong today;
        int16_t kind;
        int16_t channel;
        int16_t orderType;
        int16_t sequence;
        int32_t min;
        int32_t max;
        const char* asked; // "" none
    };
    // Two neighbouring days on either side of a rule change. For a first SEPA debit in a file the
    // minimum is 5 + 3 = 8 days on the 19th and 1 + 3 = 4 days on the 20th.
    const DMYLong before = MakeDMYLong(2016, 11, 19);
    const DMYLong on = MakeDMYLong(2016, 11, 20);
    // HKCSE answers 3 to 60 days; the credit surcharge of 2 makes the minimum 5 and the maximum
    // stays 60. HKDAE answers a minimum of 0, which is raised to 1. HKDME holds -1 as its minimum,
    // so the account's own 5 days plus 3 apply, while the bank's maximum of 20 is kept.
    const Case cases[] = {
        {"single transfer: no rule", kAnswering, on, 2, 4, 1, 0, kOpenMin, kOpenMax, ""},
        {"kind 1: no rule", kAnswering, on, 1, 4, 5, 0, kOpenMin, kOpenMax, ""},
        {"scheduled transfer offline", kAnswering, on, 2, 1, 5, 0, 1, kOpenMax, ""},
        {"scheduled transfer, bank answers", kAnswering, on, 2, 4, 5, 0, 2, 90, "lead 300 280 10020500 HKTSE"},
        {"standing transfer, bank answers 0", kAnswering, on, 2, 4, 6, 0, 1, 360, "lead 300 280 10020500 HKDAE"},
        {"scheduled transfer, kernel fails", kFailing, on, 2, 4, 5, 0, 1, kOpenMax, "lead 300 280 10020500 HKTSE"},
        {"scheduled transfer, no kernel access", kAbsent, on, 2, 4, 5, 0, 1, kOpenMax, ""},
        {"scheduled debit online", kAnswering, on, 3, 4, 5, 0, 4, 30, "lead 300 280 10020500 HKSLE"},
        {"scheduled SEPA transfer online", kAnswering, on, 9, 4, 38, 0, 3 + 2, 60, "lead 300 280 10020500 HKCSE"},
        {"scheduled SEPA transfer in a file", kAnswering, on, 9, 2, 38, 0, 1 + 2, kOpenMax, ""},
        {"kind 10", kAnswering, on, 10, 4, 5, 0, 1, kOpenMax, ""},
        {"SEPA debit file, first, before", kAnswering, before, 11, 2, 38, 1, 5 + 3, kOpenMax, ""},
        {"SEPA debit file, recurring, before", kAnswering, before, 11, 2, 38, 2, 2 + 3, kOpenMax, ""},
        {"SEPA debit file, first, on the date", kAnswering, on, 11, 2, 38, 1, 1 + 3, kOpenMax, ""},
        {"SEPA debit file, order type 40, before", kAnswering, before, 11, 2, 40, 1, 1 + 3, kOpenMax, ""},
        {"SEPA debit file, order type 36 is no scheduled type", kAnswering, before, 11, 2, 36, 1, kOpenMin,
         kOpenMax, ""},
        {"SEPA debit online, bank answers", kAnswering, before, 11, 4, 38, 1, 6 + 3, 14,
         "sepa 300 280 10020500 HKDSE 1"},
        {"SEPA debit online, bank answers 0", kAnswering, before, 11, 4, 39, 4, 5 + 3, 20,
         "sepa 300 280 10020500 HKDME 4"},
        {"SEPA debit online, kernel fails", kFailing, before, 11, 4, 38, 1, 5 + 3, kOpenMax,
         "sepa 300 280 10020500 HKDSE 1"},
        {"SEPA debit online, no kernel access", kAbsent, on, 11, 4, 38, 1, 1 + 3, kOpenMax, ""},
        {"SEPA debit online, order type 40, kernel fails", kFailing, before, 11, 4, 40, 1, 1 + 3, kOpenMax,
         "sepa 300 280 10020500 HKBSE 1"},
        {"kind 6: no rule", kAnswering, on, 6, 4, 5, 0, kOpenMin, kOpenMax, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetToday(c.today);
        // Table and log are emptied for each row, or a failing or absent kernel would still hold
        // the answers and questions of the row before.
        fKernel.fLeadTimes.clear();
        fKernel.fAsked.clear();
        if (c.kernel == kAbsent) {
            // The kind alone takes the access away. The procedure may still be 1 from an earlier
            // row, and the account must not ask the kernel all the same.
            fKonto->fZugangsart = 0;
        } else {
            GiveKernelAccess();
            // Every segment gets an entry first, so a failing row meets the result 9010 and not
            // the -1 that Answer gives for an unknown segment. For an answering kernel the lines
            // below replace six of the seven entries; no answering row asks for HKBSE.
            for (const char* segment : {"HKTSE", "HKSLE", "HKCSE", "HKDSE", "HKDAE", "HKDME", "HKBSE"})
                fKernel.fLeadTimes[segment] = {c.kernel == kFailing ? 9010 : 0, 0, 0};
            if (c.kernel == kAnswering) {
                fKernel.fLeadTimes["HKTSE"] = {0, 2, 90};
                fKernel.fLeadTimes["HKDAE"] = {0, 0, 360};
                fKernel.fLeadTimes["HKSLE"] = {0, 4, 30};
                fKernel.fLeadTimes["HKCSE"] = {0, 3, 60};
                fKernel.fLeadTimes["HKDSE"] = {0, 6, 14};
                fKernel.fLeadTimes["HKDME"] = {0, -1, 20};
            }
        }
        // No row expects 0 for either bound, so a bound that GetVorlaufzeiten failed to write
        // would show.
        int32_t minimum = 0, maximum = 0;
        fKonto->GetVorlaufzeiten(c.kind, c.channel, c.orderType, c.sequence, minimum, maximum);
        EXPECT_EQ(minimum, c.min);
        EXPECT_EQ(maximum, c.max);
        // Comparing the whole log also catches a second question, or one asked where the account
        // should have decided alone.
        EXPECT_EQ(fKernel.fAsked, std::string(c.asked).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.asked});
    }
    // An access that is not the kernel's, or a procedure it does not know,
    // is no kernel access.
    SetToday(on);
    GiveKernelAccess();
    // The access kind is still the kernel's, and the table still offers 2 to 90 days for HKTSE
    // from the last row. A minimum of 1 instead of 2 therefore shows that the kernel was left out.
    fKonto->fVerfahren = 251;
    int32_t minimum = 0, maximum = 0;
    fKernel.fAsked.clear();
    fKonto->GetVorlaufzeiten(2, 4, 5, 0, minimum, maximum);
    EXPECT_EQ(minimum, 1);
    EXPECT_TRUE(fKernel.fAsked.empty());
}

TEST_F(OwnAccountOrders, CurrenciesAroundTheEuroChangeover)
{
    // Stands for a currency that is neither mark nor euro; it is refused on each of the three
    // days.
    constexpr WaehrungCode kUSD = 0x55534400;
    // Currency and euro date are stored once and not touched in the loop. What changes from row to
    // row comes from the day alone.
    fKonto->fWaehrung = kWaehrungDEM;
    fKonto->fEuroDatum = MakeDMYLong(1999, 1, 1);
    struct Case {
        const char* name;
        DMYLong today;
        WaehrungCode kontowaehrung;
        WaehrungCode heute;
        DMYLong euroDatum;
        bool demTransfer;
        WaehrungCode erlaubt;
    };
    // On 2001-12-31 the account is still in marks and reports its stored euro date. One day later
    // it reports euro and 2002-01-01 instead, though its fields still hold marks and 1999-01-01.
    const Case cases[] = {
        {"before 2002", MakeDMYLong(2001, 12, 31), kWaehrungDEM, kWaehrungDEM, MakeDMYLong(1999, 1, 1), true,
         kWaehrungDEM},
        {"on 2002-01-01", MakeDMYLong(2002, 1, 1), kWaehrungEUR, kWaehrungEUR, MakeDMYLong(2002, 1, 1), false,
         kWaehrungEUR},
        {"later", MakeDMYLong(2024, 3, 1), kWaehrungEUR, kWaehrungEUR, MakeDMYLong(2002, 1, 1), false,
         kWaehrungEUR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetToday(c.today);
        // GetKontowaehrung goes by the day set through SetToday, GetWaehrungAm by the date passed
        // in. Here both get the same day and must agree.
        EXPECT_EQ(fKonto->GetKontowaehrung(), c.kontowaehrung);
        EXPECT_EQ(fKonto->GetWaehrungAm(c.today), c.heute);
        DMYLong euro = 0;
        fKonto->GetEuroDatum(euro);
        EXPECT_EQ(euro, c.euroDatum);
        EXPECT_EQ(fKonto->IsWaehrungErlaubt(kWaehrungDEM, 2, 4, 0), c.demTransfer);
        // When marks are refused for a transfer, the answer is the currency to use instead, which
        // is euro from 2002 on.
        EXPECT_EQ(fKonto->GetErlaubteWaehrung(kWaehrungDEM, 2, 4, 0), c.erlaubt);
        EXPECT_TRUE(fKonto->IsWaehrungErlaubt(kWaehrungDEM, 5, 1, 0)) << "entry kind 5 may still use DEM";
        EXPECT_TRUE(fKonto->IsWaehrungErlaubt(kWaehrungEUR, 2, 4, 0));
        EXPECT_FALSE(fKonto->IsWaehrungErlaubt(kWaehrungEUR, 2, 5, 0)) << "channel 5";
        EXPECT_FALSE(fKonto->IsWaehrungErlaubt(kUSD, 2, 4, 0));
        // For a foreign currency, and below for a channel that allows nothing, the answer is DEM
        // on all three days, even in 2024. It is thus no proof that marks are allowed;
        // IsWaehrungErlaubt has to be asked for that.
        EXPECT_EQ(fKonto->GetErlaubteWaehrung(kUSD, 2, 4, 0), kWaehrungDEM);
        EXPECT_EQ(fKonto->GetErlaubteWaehrung(kWaehrungEUR, 2, 5, 0), kWaehrungDEM);
    }
    // A euro account changed over on its own date before 2002.
    SetToday(MakeDMYLong(2000, 6, 1));
    // The euro date stays 1999-01-01 from above. The date itself already counts as euro:
    // 1998-12-31 gives marks, the next day euro.
    fKonto->fWaehrung = kWaehrungEUR;
    EXPECT_EQ(fKonto->GetWaehrungAm(MakeDMYLong(1998, 12, 31)), kWaehrungDEM);
    EXPECT_EQ(fKonto->GetWaehrungAm(MakeDMYLong(1999, 1, 1)), kWaehrungEUR);
    EXPECT_EQ(fKonto->GetKontowaehrung(), kWaehrungEUR);
}

TEST_F(OwnAccountOrders, AmountLimitsInTheAskedCurrency)
{
    // The list is loaded here and released at the end of the test. The assertion stops the test
    // before any conversion if there is no list.
    InitUWaehrung();
    LoadCurrencyList();
    ASSERT_NE(gWaehrungKartei, nullptr);
    // Runs one past both ends: channels 1 to 4 have the largest amount as limit, while 0 and 5
    // give 0 and so allow no amount.
    for (int16_t channel = 0; channel <= 5; ++channel)
        EXPECT_EQ(fKonto->GetMaxBetrag(kWaehrungEUR, 2, channel, 0),
                  channel >= 1 && channel <= 4 ? 99999999999.0 : 0.0)
            << channel;
    // A stored 0 means that no limit was set, and the largest amount takes its place before any
    // conversion.
    fKonto->fHoechstbetrag = 0;
    fKonto->fHoechstbetragWaehrung = kWaehrungEUR;
    EXPECT_EQ(fKonto->GetHoechstbetragIn(kWaehrungEUR), 99999999999.0);
    // 99,999,999,999 cents at the fixed rate 1.95583 DEM to the euro:
    // 195,582,999,998.04417, rounded to the cent.
    EXPECT_EQ(fKonto->GetHoechstbetragIn(kWaehrungDEM), 195582999998.0);
    // 195,583 pfennigs divided by 1.95583 are exactly 100,000 euro cents, so no rounding is
    // involved in this direction.
    fKonto->fHoechstbetrag = 195583;
    fKonto->fHoechstbetragWaehrung = kWaehrungDEM;
    EXPECT_EQ(fKonto->GetHoechstbetragIn(kWaehrungEUR), 100000.0);
    // The limit of the access follows the same rule as the account's: 0 becomes 99,999,999,999
    // euro cents and is then converted to marks.
    fKonto->fZugangHoechstbetrag = 0;
    fKonto->fZugangHoechstbetragWaehrung = kWaehrungEUR;
    EXPECT_EQ(fKonto->GetZugangHoechstbetragIn(kWaehrungDEM), 195582999998.0);
    fKonto->fKreditlimit = 0;
    EXPECT_EQ(fKonto->GetKreditlimitIn(kWaehrungDEM), 0.0) << "no limit is 0, not the largest amount";
    // 500,000 euro cents times 1.95583 are exactly 977,915 pfennigs.
    fKonto->fKreditlimit = 500000;
    fKonto->fKreditlimitWaehrung = kWaehrungEUR;
    EXPECT_EQ(fKonto->GetKreditlimitIn(kWaehrungDEM), 977915.0);
    ReleaseCurrencyList();
}

TEST_F(OwnAccountOrders, QuestionsToTheBankAndUserParameterData)
{
    bool flag = false;
    EigenkontoJobLimit limit;
    // A new account has no kernel access. Both questions must be answered with false without
    // reaching the kernel, which the empty log confirms.
    EXPECT_FALSE(fKonto->BankErlaubtEinzelbuchung()) << "no kernel access";
    EXPECT_FALSE(fKonto->IsJobErlaubt("HKCCS", flag));
    EXPECT_TRUE(fKernel.fAsked.empty());

    GiveKernelAccess();
    struct Case {
        const char* name;
        std::vector<std::string> supported;
        std::vector<std::string> single;
        bool expected;
        std::vector<std::string> asked;
    };
    // The segments are tried in the order HKCCM, HKDME, HKCME, HKDMC. The first one the bank
    // supports is asked about single booking and its answer is final: in the second row HKDME
    // would allow it, but HKCCM is supported, does not allow it and ends the search.
    const Case cases[] = {
        {"none supported", {}, {"HKCCM"}, false, {"bpd HKCCM", "bpd HKDME", "bpd HKCME", "bpd HKDMC"}},
        {"the first decides", {"HKCCM", "HKDME"}, {"HKDME"}, false, {"bpd HKCCM", "single HKCCM"}},
        {"the third allows", {"HKCME"}, {"HKCME"}, true, {"bpd HKCCM", "bpd HKDME", "bpd HKCME", "single HKCME"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fKernel.fSupported.clear();
        fKernel.fSingle.clear();
        fKernel.fAsked.clear();
        for (const std::string& s : c.supported)
            fKernel.fSupported[s] = true;
        for (const std::string& s : c.single)
            fKernel.fSingle[s] = true;
        EXPECT_EQ(fKonto->BankErlaubtEinzelbuchung(), c.expected);
        EXPECT_EQ(fKernel.fAsked, c.asked);
    }
    fKernel.fAsked.clear();
    fKernel.fSupported = {{"HKCCS", true}};
    // Flag and limit come through unchanged from UPDIsJobAllowed, which sets true and an amount of
    // 50000.
    EXPECT_TRUE(fKonto->GetJobLimit("HKCCS", flag, limit));
    EXPECT_TRUE(flag);
    EXPECT_EQ(limit.amount, 50000);
    // HKCCM is not in the table, so the kernel says no. It was asked nevertheless, which is why
    // the log then holds two questions.
    EXPECT_FALSE(fKonto->IsJobErlaubt("HKCCM", flag));
    ASSERT_EQ(fKernel.fAsked.size(), 2U);
    // The bank code appears twice, first for the access and then for the account. Both are
    // 37040044 because this test sets no fZugangBLZ. The account number is taken from the account
    // itself, in the form GetKontonummer(1000) returns.
    EXPECT_EQ(fKernel.fAsked[0], "upd 300 280 37040044 kunde 280 37040044 " + fKonto->GetKontonummer(1000) +
                                     " EUR HKCCS");
}

// Needs no account and no kernel, hence a plain TEST without the fixture.
TEST(Geschaeftsvorfaelle, SegmentsBitsAndItems)
{
    std::set<std::string> segments;
    for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit) {
        // The position in the table must equal the bit number, because the bits of
        // fGeschaeftsvorfaelle are used to find the entry.
        EXPECT_EQ(GetGeschaeftsvorfall(bit).bit, bit);
        // The set drops duplicates, so a segment that has several bits, such as HKDDE, counts
        // once.
        segments.insert(GetGeschaeftsvorfall(bit).segment);
    }
    EXPECT_EQ(segments.size(), 35U) << "the program's 35 segment codes, HKDDE in three variants";
    // The order of arguments is channel, kind, order type, whereas IsZahlungsartErlaubt takes the
    // kind first. Here it is channel 4, kind 2, order type 1.
    EXPECT_EQ(GeschaeftsvorfallSegment(4, 2, 1), "HKUEB");
    EXPECT_EQ(GeschaeftsvorfallSegment(4, 10, 5), "HKAUB");
    EXPECT_EQ(GeschaeftsvorfallSegment(4, 11, 49), "HKDDE");
    EXPECT_EQ(GeschaeftsvorfallSegment(2, 2, 1), "") << "only online orders have segments";
    EXPECT_EQ(GeschaeftsvorfallSegment(4, 2, 2), "");
    // The codes are written as numbers because the value of a literal with several characters is
    // left to the compiler.
    EXPECT_EQ(GetGeschaeftsvorfall(36).checkBox, 0x484C5331U); // 'HLS1'
    EXPECT_EQ(GetGeschaeftsvorfall(0).statusItem, 0x73414F4DU); // 'sAOM'
}

} // namespace eigenkontozahlungsarten
