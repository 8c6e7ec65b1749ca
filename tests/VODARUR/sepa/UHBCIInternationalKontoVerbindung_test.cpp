// The ordering account of SEPA orders: the comparison of two accounts as a
// decision table (result and exact flag apart), the bank's word on national
// data, and the host record's layout.
#include "UHBCIInternationalKontoVerbindung.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "CHBCIJob.h"
#include "ParamNames.h"
#include "SepaOrderTestTools.h"

namespace UHBCIInternationalKontoVerbindung_test {

namespace {

using namespace sepaorders;

struct Konto {
    const char* iban;
    const char* bic;
    const char* kontonummer;
    const char* bankCode; // written as given, blanks and all
    // Defaults to true so that a row can stop after its four strings; one row sets it to false.
    bool international = true;
};

struct KontoCase {
    const char* what;
    Konto a;
    Konto b;
    // Expected return value of MeansSameKonto, judged apart from the exact flag after it.
    bool same;
    bool exact;
};

// Agreement in either the IBAN and BIC or the national data is enough for the same account;
// exactness needs both. Empty national data do not outweigh differing BICs, yet two wholly empty
// accounts are exactly equal. In the row where everything differs the bank codes still match, but
// 123 against 456 makes the national side differ too. Blanks grouping a bank code do not count at
// all.
const KontoCase kKontoCases[] = {
    {"all equal", {"DE1", "BIC1", "123", "37040044"}, {"DE1", "BIC1", "123", "37040044"}, true, true},
    {"IBAN and BIC equal, national differs", {"DE1", "BIC1", "123", "37040044"}, {"DE1", "BIC1", "999", "37040044"},
     true, false},
    {"IBAN differs, national equal", {"DE1", "BIC1", "123", "37040044"}, {"DE2", "BIC1", "123", "37040044"}, true,
     false},
    {"BIC differs, national empty", {"DE1", "BIC1", "", ""}, {"DE1", "BIC2", "", ""}, false, false},
    {"no IBANs, same bank code", {"", "", "", "37040044"}, {"", "", "", "37040044"}, true, true},
    {"nothing at all", {"", "", "", ""}, {"", "", "", ""}, true, true},
    {"everything differs", {"DE1", "BIC1", "123", "37040044"}, {"DE2", "BIC2", "456", "37040044"}, false, false},
    {"bank code grouped", {"DE1", "BIC1", "123", "370 400 44"}, {"DE1", "BIC1", "123", "37040044"}, true, true},
    {"one side without international data", {"DE1", "BIC1", "123", "37040044"},
     {"DE1", "BIC1", "123", "37040044", false}, true, false},
};

void Fill(CHBCIInternationalKontoVerbindung& konto, const Konto& k)
{
    konto.fIBAN.SetValue(CStr255_AC(k.iban));
    konto.fBIC.SetValue(CStr255_AC(k.bic));
    konto.fKonto.fKontonummer.SetValue(CStr255_AC(k.kontonummer));
    konto.fKonto.fKreditInstitut.fBankCode.SetValue(CStr255_AC(k.bankCode));
    // The country code is set only beside other national data. Otherwise the rows meant to have
    // none would carry a 280 on both sides.
    if (k.kontonummer[0] != 0 || k.bankCode[0] != 0)
        konto.fKonto.fKreditInstitut.fCountryCode.SetValue(280);
}

class MeansSameKontoTest : public ::testing::TestWithParam<KontoCase> {};

TEST_P(MeansSameKontoTest, DecidesResultAndExactApart)
{
    const KontoCase& c = GetParam();
    // The two accounts are built alike except for the international switch, which each side takes
    // from its own half of the row.
    CHBCIInternationalKontoVerbindung a(nullptr, '(', 0,
                                        {.withUnterkonto = true, .international = c.a.international, .national = true});
    CHBCIInternationalKontoVerbindung b(nullptr, '(', 0,
                                        {.withUnterkonto = true, .international = c.b.international, .national = true});
    Fill(a, c.a);
    Fill(b, c.b);
    // Starts as the opposite of the expected value, so the check passes only if the call really
    // writes the flag, whichever way the row goes.
    bool exact = !c.exact;
    EXPECT_EQ(a.MeansSameKonto(b, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, MeansSameKontoTest, ::testing::ValuesIn(kKontoCases),
                         [](const ::testing::TestParamInfo<KontoCase>& info) {
                             return paramnames::Indexed(info.index, info.param.what);
                         });

class KontonummerErlaubtTest : public ::testing::Test {
protected:
    // Removes the query a test has set, since the test without parameters relies on there being
    // none.
    void TearDown() override { SetSepaKontoParameterQuery(nullptr); }

    // Gives an account with national data filled in and no permission applied yet, so each test
    // decides when ApplyKontonummerErlaubt runs.
    static CHBCIInternationalKontoVerbindungAuftrag Filled()
    {
        CHBCIInternationalKontoVerbindungAuftrag konto(nullptr, '(', 0, kHBCISepaKontoForm);
        konto.SetKontonummer(S("1234567"));
        konto.SetCountryCode(280);
        konto.SetKreditinstitutsCode(S("37040044"));
        return konto;
    }
};

TEST_F(KontonummerErlaubtTest, WithoutParametersTheNationalDataStayWritten)
{
    CHBCIJob job(300);
    CHBCIInternationalKontoVerbindungAuftrag konto = Filled();
    // With no query set, a bank that says nothing must not cost the account its national data.
    konto.ApplyKontonummerErlaubt(&job);
    EXPECT_TRUE(konto.IsNationalInUse());
    EXPECT_TRUE(konto.fKonto.fKontonummer.IsAvailable());
}

TEST_F(KontonummerErlaubtTest, ForbiddenOrUnstatedClearsOnlyTheWrittenAccount)
{
    CHBCIJob job(300);
    SetSepaKontoParameterQuery([](CHBCIJob&) { return HBCINationalKontoErlaubnis::kNotAllowed; });
    CHBCIInternationalKontoVerbindungAuftrag konto = Filled();
    konto.ApplyKontonummerErlaubt(&job);
    EXPECT_FALSE(konto.IsNationalInUse());
    EXPECT_FALSE(konto.fKonto.IsAvailable());
    // The record is read from the account's own copy, which keeps number and country code although
    // the written fields are gone.
    const TKontoverbindungRec record = konto.GetKontoData();
    EXPECT_EQ(T(record.kontonummer), "1234567");
    EXPECT_EQ(record.laenderkennzeichen, 280);
    // A later account number reaches the own copy only.
    konto.SetKontonummer(S("7654321"));
    EXPECT_FALSE(konto.fKonto.fKontonummer.IsAvailable());
    EXPECT_EQ(T(konto.GetKontoData().kontonummer), "7654321");

    SetSepaKontoParameterQuery([](CHBCIJob&) { return HBCINationalKontoErlaubnis::kAllowed; });
    // The query is asked again on this call, so the earlier refusal is not final and the account
    // returns to national use.
    konto.ApplyKontonummerErlaubt(&job);
    EXPECT_TRUE(konto.IsNationalInUse());
}

TEST(SepaKontoverbindungRecord, CopiesBothWaysByteForByte)
{
    TKontoverbindungRec kernel{};
    kernel.kontonummer = S("1234567");
    kernel.laenderkennzeichen = 280;
    kernel.bankleitzahl = S("37040044");
    kernel.unterkontomerkmal = S("01");
    kernel.iban = S("DE89370400440532013000");
    kernel.bic = S("COBADEFFXXX");
    HBCISepaKontoverbindungRecord host{};
    // The target comes first and the source second, in both directions.
    CopyKontoverbindungRecord(host, kernel);
    EXPECT_EQ(host.laenderkennzeichen, 280);
    // In the host layout byte 0 holds the length, here 11, and the text starts at byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.bic + 1), host.bic[0]), "COBADEFFXXX");
    // Starts out zeroed, so the values checked below can have come only from the copy back.
    TKontoverbindungRec back{};
    CopyKontoverbindungRecord(back, host);
    EXPECT_EQ(T(back.iban), "DE89370400440532013000");
    EXPECT_EQ(T(back.unterkontomerkmal), "01");
}

} // namespace

}  // namespace UHBCIInternationalKontoVerbindung_test
