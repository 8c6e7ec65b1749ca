// The own account's columns: every column written and read back into a
// fresh account gives the same text, the import's refusals and rules of
// its own as one table, the titles of the computed columns and the
// one-line form of the payment-file address.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "CurrencyTestList.h"
#include "../store/EntityUnitStart.h"
#include "UEigenkonto.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UTagtextList.h"
#include "UWaehrung.h"

namespace eigenkontospalten {

// Works on accounts in memory that are not stored. Fill gives the values that the expected texts
// and the "unchanged" checks of the tests rely on, so a change there has to be followed in the
// tables below.
class OwnAccountColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounttest::OpenApplicationResources();
        entitytest::StartEntityUnit();
        ASSERT_TRUE(InitUNumbers());
        InitUMapPopup();
        fKonto = NewKonto();
        // The import's tag list of own accounts.
        fTags = new TTagtextList();
        fTags->InitTagtextList();
        fTags->ReadTags(2250);
    }
    void TearDown() override
    {
        fTags->FreeAll();
        ReleaseEntity(fKonto);
    }
    // The caller owns the account and gives it back with ReleaseEntity.
    static TEigenkonto* NewKonto()
    {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        return konto;
    }
    // The text starts empty on each call, so a column that writes nothing gives an empty string.
    static std::string Column(TEigenkonto* konto, int16_t column, int16_t format = 0)
    {
        std::string text;
        konto->GetColumnText(column, format, text);
        return text;
    }
    // An account whose fields are all away from their defaults.
    void Fill(TEigenkonto* k)
    {
        k->SetBezeichnung("Giro");
        k->SetBLZ(37040044);
        k->SetKontonummer("532013000");
        k->SetInhaber("Erika Muster");
        k->SetOrt("50667 K\x9Aln");
        k->SetZusatz("c/o Muster");
        k->SetStrasse("Ring 1");
        // The lines of the address are parted by carriage returns; \x9A is the o umlaut of Mac
        // Roman.
        k->fDateiAnschrift = "Erika Muster\rRing 1\r50667 K\x9Aln";
        k->fDateiAnsprechpartner = "Frau Muster";
        k->fDateiTelefon = "0221 123456";
        k->fDateiReferenz = 4711;
        // Too large for 32 bits, so the round trip also shows that the number is not cut on the
        // way.
        k->fDruckNummer = 1234567890123;
        // Amounts are in hundredths: 250000 is written as 2.500,00.
        k->fHoechstbetrag = 250000;
        k->fHoechstbetragWaehrung = kWaehrungEUR;
        k->fSchalter13 = true;
        k->fSchalter14 = false;
        k->fAbrufart = 3;
        k->fVorgabeArt = 3;
        k->fVorgabeAuftragsart = 6;
        k->fVerfahren = 209;
        k->fZugangsart = 80;
        k->fStandDatum = MakeDMYLong(2024, 2, 29);
        k->fTageB = {1, 2, 3, 4, 5};
        // 365 is the upper edge: the import refuses 366, as the row for column 18 shows.
        k->fTageW = {6, 7, 8, 9, 365};
        k->fDatumsRegel = 2;
        k->fEintragsarten = 0xF9;
        k->fDateiZahlungsarten = 10;
        k->fDruckZahlungsarten = 34;
        k->fAnzahlschwelle = 12;
        k->fLetzterAbruf = MakeDMYLong(2024, 3, 1);
        k->fAbrufIntervall = 7;
        k->fStandNummer = 42;
        k->fSpalte42Wert = -17;
        k->fWaehrung = kWaehrungDEM;
        k->fEuroDatum = MakeDMYLong(1999, 1, 1);
        k->fZugangAdresse = "https://bank.example/hbci";
        k->fBenutzerkennung = "kunde";
        k->fKundenID = "K-1";
        // Bits 1, 2, 36 and 63. Bit 63 makes the number negative when it is written as a signed
        // value, which the import has to turn back into the same set.
        k->fGeschaeftsvorfaelle = (uint64_t(1) << 36) | (uint64_t(1) << 63) | 6;
        k->fZugangHoechstbetrag = 100000;
        k->fZugangHoechstbetragWaehrung = kWaehrungDEM;
        k->fSammelAbAnzahl = 5;
        k->fHBCIVersion = 300;
        k->fOptionKSVZ = true;
        k->fOptionKFVZ = false;
        k->fOptionKMEM = true;
        k->fUnterkontomerkmal = "01";
        k->SetOptionKAQL(5);
        k->fKreditlimit = 150000;
        k->fKreditlimitWaehrung = kWaehrungEUR;
        k->fZugangBLZ = 10020500;
        k->fFilialnummer = 123;
        k->fOptionKBLS = 9;
        k->fIBAN = "DE89370400440532013000";
        k->fOptionCGBT = true;
        k->fDepotUnterkontomerkmal = "02";
        k->fGlaeubigerID = "DE98ZZZ09999999999";
        k->fBIC = "COBADEFFXXX";
        k->fOptionPAUT = 4;
        k->fOptionKWVOAus = false;
        k->fOptionKSUMAus = true;
        k->fOptionKILSAus = true;
        k->fOptionKFKT = true;
        k->fNegativFarbigAus = true;
        k->fZusatztageSepaGutschrift = 3;
        k->fZusatztageSepaLastschrift = -2;
    }

    TEigenkonto* fKonto = nullptr;
    TTagtextList* fTags = nullptr;
};

// The text of one account is imported into another and written again there. Both accounts have to
// give the same text, so a loss in writing or in reading shows up at the column where it happens.
TEST_F(OwnAccountColumns, EveryColumnReadsBackIntoAFreshAccount)
{
    Fill(fKonto);
    TEigenkonto* fresh = NewKonto();
    // In column order: 37 turns the method that 15 sets into 3.
    for (int16_t column = 1; column <= 80; ++column) {
        // 11, 16, 32, 33 hold nothing; 43 and 58 are written empty. Column
        // 46 comes after 15 and 37 and sets the method itself.
        if (column == 11 || column == 16 || column == 32 || column == 33 || column == 43 || column == 58)
            continue;
        SCOPED_TRACE(column);
        const std::string text = Column(fKonto, column);
        EXPECT_TRUE(fresh->ImportFieldText(column, text, fTags)) << text;
        EXPECT_EQ(Column(fresh, column), text);
    }
    // The fields themselves are compared as well, since two equal texts do not prove equal values,
    // for instance where a column shortens or formats what it writes.
    EXPECT_EQ(fresh->fStandDatum, fKonto->fStandDatum);
    EXPECT_EQ(fresh->fEuroDatum, fKonto->fEuroDatum);
    EXPECT_EQ(fresh->fDateiAnschrift, fKonto->fDateiAnschrift);
    EXPECT_EQ(fresh->fGeschaeftsvorfaelle, fKonto->fGeschaeftsvorfaelle);
    // The steps are 1 from column 15, 3 from column 37 and again 3 from the text of column 46.
    EXPECT_EQ(fresh->fAbrufart, 3);
    EXPECT_EQ(fresh->fOptionKBLS, 9);
    EXPECT_EQ(fresh->fVorgabeArt, 3);
    EXPECT_EQ(fresh->fVorgabeAuftragsart, 6);
    EXPECT_EQ(fresh->fVerfahren, 209);
    EXPECT_EQ(fresh->fZugangsart, 80);
    ReleaseEntity(fresh);
}

TEST_F(OwnAccountColumns, WhatTheColumnsWrite)
{
    Fill(fKonto);
    struct Case {
        int16_t column;
        int16_t format;
        std::string text;
    };
    // Bank codes are grouped 3-3-2, 4711 is padded to ten digits and 123 to eight. Column 52 is
    // the signed reading of the set: -2^63 + 2^36 + 6 = -9223371968135299066. Columns 0 and 81 lie
    // outside the 80 columns and give no text. Some literals are split after a hex escape because
    // it would take in a following hex digit, such as the 5 of "50667" or the f of "fung".
    const Case cases[] = {
        {2, 0, "370 400 44"},
        {6, 3, "Erika Muster\xD7Ring 1\xD7" "50667 K\x9Aln"},
        {6, 0, "Erika Muster\rRing 1\r50667 K\x9Aln"},
        {9, 0, "0000004711"},
        {12, 0, "EUR 2.500,00"},
        {15, 0, res::GetIndString(2254, 2)},
        {14, 0, res::GetIndString(2254, 1)},
        {17, 0, "29.02.2024"},
        {44, 0, "DEM"},
        {52, 0, "-9223371968135299066"},
        {63, 0, "100 205 00"},
        {66, 0, "00000123"},
        {67, 0, "09"},
        {74, 0, res::GetIndString(2254, 2)},
        {78, 0, res::GetIndString(2254, 1)},
        {11, 0, ""},
        {43, 0, ""},
        {58, 0, ""},
        {81, 0, ""},
        {0, 0, ""},
        {35, 0, "Beleg"},
        {36, 0, "Dauerauftrag"},
        {46, 0, "Abruf ohne Auftragspr\x9F" "fung"},
        {50, 0, "Verfahren 209"},
        {51, 0, "Bankzugang \x9F" "ber den Kernel"},
    };
    // These cases share one account and run before the changes below, so they see the values of
    // Fill.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Column(fKonto, c.column, c.format), c.text);
    }
    // Zero means no code and is written empty; 9 is padded to "09" in the table above, and 11
    // already has two digits.
    fKonto->fOptionKBLS = 0;
    EXPECT_EQ(Column(fKonto, 67), "");
    fKonto->fOptionKBLS = 11;
    EXPECT_EQ(Column(fKonto, 67), "11");
    fKonto->fStandDatum = 0;
    EXPECT_EQ(Column(fKonto, 17), "") << "no date";
    // An amount read without a currency is written without one, and reads
    // back.
    TEigenkonto* fresh = NewKonto();
    // Both amounts go into the same account, so the empty text has to replace the 1.000,00 with
    // zero and not merely leave the field alone.
    for (const char* amount : {"1.000,00", ""}) {
        SCOPED_TRACE(amount);
        ASSERT_TRUE(fresh->ImportFieldText(62, amount, fTags));
        const std::string written = Column(fresh, 62);
        EXPECT_EQ(written, *amount ? amount : "0,00");
        // What the column writes has to be a text the import takes, and a second pass must not
        // change it any more.
        EXPECT_TRUE(fresh->ImportFieldText(62, written, fTags));
        EXPECT_EQ(Column(fresh, 62), written);
    }
    ReleaseEntity(fresh);
    // Codes without a text of their own are written empty.
    fKonto->fVerfahren = 2;
    fKonto->fZugangsart = 12;
    // The import refuses 2 in columns 36 and 50 too, so a code without a text can be neither
    // written nor read there.
    fKonto->fVorgabeAuftragsart = 2;
    EXPECT_EQ(Column(fKonto, 50), "");
    EXPECT_EQ(Column(fKonto, 51), "");
    EXPECT_EQ(Column(fKonto, 36), "");
}

TEST_F(OwnAccountColumns, TheImportsRefusalsAndRulesOfItsOwn)
{
    const accounttest::CurrencyList currencies;
    // The row that compares with this constant captures it by value: EXPECT_EQ binds its arguments
    // by reference, and a lambda without a capture could not use a local that way.
    constexpr WaehrungCode kUnset = kNoWaehrung;
    struct Case {
        const char* name;
        int16_t column;
        std::string text;
        // The expected result of ImportFieldText. False means refused, and the check of such a row
        // then looks for the value the account had before, where it looks at one.
        bool taken;
        std::function<void(TEigenkonto*)> check;
    };
    // An empty text has a meaning of its own in each column: it sets EUR in 44, 2 in 73 and none
    // in 36 and 46, keeps the value in 52 and 61, and is refused in 35. A number that parses is
    // not enough either: 36 takes 52 but neither 2 nor 53, and 51 takes 79 but not 81. Column 34
    // does check its text, since "x" is refused, yet the 5 it takes is not kept.
    const Case cases[] = {
        {"15 yes sets method 1", 15, "1", true, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 1); }},
        {"15 no sets method 0", 15, res::GetIndString(2254, 1), true,
         [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 0); }},
        {"15 not a yes/no text", 15, "vielleicht", false, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 7); }},
        {"37 yes leaves method 7", 37, "1", true, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 7); }},
        {"44 lower-case dem", 44, "dem", true, [](TEigenkonto* k) { EXPECT_EQ(k->fWaehrung, kWaehrungDEM); }},
        {"44 empty is EUR", 44, "", true, [](TEigenkonto* k) { EXPECT_EQ(k->fWaehrung, kWaehrungEUR); }},
        {"44 USD is refused", 44, "USD", false, [](TEigenkonto* k) { EXPECT_EQ(k->fWaehrung, kWaehrungDEM); }},
        {"49 cut to 30", 49, std::string(40, 'c'), true,
         [](TEigenkonto* k) { EXPECT_EQ(k->fKundenID, std::string(30, 'c')); }},
        {"58 goes to the option of 77", 58, "1", true, [](TEigenkonto* k) { EXPECT_TRUE(k->fOptionKFKT); }},
        {"67 a code of the map", 67, "13", true, [](TEigenkonto* k) { EXPECT_EQ(k->fOptionKBLS, 13); }},
        {"67 a code not in the map", 67, "12", false, [](TEigenkonto* k) { EXPECT_EQ(k->fOptionKBLS, 9); }},
        {"73 empty sets 2", 73, "", true, [](TEigenkonto* k) { EXPECT_EQ(k->fOptionPAUT, 2); }},
        {"73 five is refused", 73, "5", false, [](TEigenkonto* k) { EXPECT_EQ(k->fOptionPAUT, 4); }},
        {"12 without currency leaves it unset", 12, "1.000,00", true,
         [=](TEigenkonto* k) {
             EXPECT_EQ(k->fHoechstbetrag, 100000);
             // Fill had set EUR, so the import has cleared the currency and not just left it.
             EXPECT_EQ(k->fHoechstbetragWaehrung, kUnset);
         }},
        {"12 in DEM stays DEM", 12, "DEM 1.955,83", true,
         [](TEigenkonto* k) {
             // 1.955,83 becomes 195583 hundredths without conversion, although the field's
             // currency was EUR before.
             EXPECT_EQ(k->fHoechstbetrag, 195583);
             EXPECT_EQ(k->fHoechstbetragWaehrung, kWaehrungDEM);
         }},
        {"12 in another currency is stored in EUR", 12, "USD 100,00", true,
         [](TEigenkonto* k) {
             // The expected amount comes from the same conversion, with 10000 for 100,00, so the
             // case does not depend on a fixed rate.
             EXPECT_EQ(k->fHoechstbetrag, gWaehrungKartei->ConvertByCode(0x55534400, kWaehrungEUR, true, 10000));
             // Without this, a conversion giving zero on both sides would pass the comparison
             // above.
             EXPECT_GT(k->fHoechstbetrag, 0);
             EXPECT_EQ(k->fHoechstbetragWaehrung, kWaehrungEUR);
         }},
        {"62 a negative amount is refused", 62, "EUR -1,00", false,
         [](TEigenkonto* k) { EXPECT_EQ(k->fKreditlimit, 150000); }},
        {"18 above 365", 18, "366", false, [](TEigenkonto* k) { EXPECT_EQ(k->fTageB[0], 1); }},
        {"28 four", 28, "4", false, [](TEigenkonto* k) { EXPECT_EQ(k->fDatumsRegel, 2); }},
        {"34 read, not stored", 34, "5", true, [](TEigenkonto* k) { EXPECT_EQ(k->fKanal3Zahlungsarten, 0); }},
        {"34 no number", 34, "x", false, [](TEigenkonto*) {}},
        {"52 empty keeps the set", 52, "", true,
         [](TEigenkonto* k) { EXPECT_EQ(k->fGeschaeftsvorfaelle, (uint64_t(1) << 36) | (uint64_t(1) << 63) | 6); }},
        {"55 version 250", 55, "250", false, [](TEigenkonto* k) { EXPECT_EQ(k->fHBCIVersion, 300); }},
        {"61 empty keeps", 61, "", true, [](TEigenkonto* k) { EXPECT_EQ(k->GetOptionKAQL(), 5); }},
        {"61 zero is refused", 61, "0", false, [](TEigenkonto* k) { EXPECT_EQ(k->GetOptionKAQL(), 5); }},
        {"63 out of range", 63, "00012345", false, [](TEigenkonto* k) { EXPECT_EQ(k->fZugangBLZ, 10020500); }},
        {"72 lower-case BIC", 72, "bfswde33ber", true, [](TEigenkonto* k) { EXPECT_EQ(k->fBIC, "BFSWDE33BER"); }},
        {"72 no BIC", 72, "Bank", false, [](TEigenkonto* k) { EXPECT_EQ(k->fBIC, "COBADEFFXXX"); }},
        {"13 a yes word of the tag list", 13, "JA", true, [](TEigenkonto* k) { EXPECT_TRUE(k->fSchalter13); }},
        {"14 a number other than 0 and 1", 14, "2", false, [](TEigenkonto* k) { EXPECT_FALSE(k->fSchalter14); }},
        {"35 a channel's text", 35, "Online", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeArt, 4); }},
        {"35 a channel's number", 35, "2", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeArt, 2); }},
        {"35 channel 5", 35, "5", false, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeArt, 3); }},
        {"35 empty", 35, "", false, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeArt, 3); }},
        {"36 empty is none", 36, "", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeAuftragsart, 0); }},
        {"36 an order type's text", 36, "umbuchung", true,
         [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeAuftragsart, 9); }},
        {"36 order type 52", 36, "52", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeAuftragsart, 52); }},
        {"36 order type 2", 36, "2", false, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeAuftragsart, 6); }},
        {"36 order type 53", 36, "53", false, [](TEigenkonto* k) { EXPECT_EQ(k->fVorgabeAuftragsart, 6); }},
        {"46 empty is none", 46, "", true, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 0); }},
        {"46 a method's text", 46, "Ums\x8A" "tze camt", true, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 10); }},
        {"46 method 21", 46, "21", true, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 21); }},
        {"46 method 4", 46, "4", false, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 7); }},
        {"46 a procedure's text", 46, "Verfahren 1", false, [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 7); }},
        {"50 a procedure's text", 50, "Zahlungsdienst", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVerfahren, 5000); }},
        {"50 procedure 5001", 50, "5001", true, [](TEigenkonto* k) { EXPECT_EQ(k->fVerfahren, 5001); }},
        {"50 procedure 2", 50, "2", false, [](TEigenkonto* k) { EXPECT_EQ(k->fVerfahren, 209); }},
        {"51 a kind's text", 51, "Kein Bankzugang", true, [](TEigenkonto* k) { EXPECT_EQ(k->fZugangsart, 0); }},
        {"51 kind 79", 51, "79", true, [](TEigenkonto* k) { EXPECT_EQ(k->fZugangsart, 79); }},
        {"51 kind 81", 51, "81", false, [](TEigenkonto* k) { EXPECT_EQ(k->fZugangsart, 80); }},
        {"100 is never taken", 100, "532013000", false, [](TEigenkonto*) {}},
        {"201 is never taken", 201, "1,00+", false, [](TEigenkonto*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh account for each case keeps the rows independent of their order.
        TEigenkonto* konto = NewKonto();
        Fill(konto);
        // Replaces the 3 of Fill. With 3, the row for column 37 could not tell a method left alone
        // from one newly set to 3; 7 also differs from the 0 and 1 that column 15 sets.
        konto->fAbrufart = 7;
        EXPECT_EQ(konto->ImportFieldText(c.column, c.text, fTags), c.taken);
        // Runs even when the result above was wrong, as EXPECT_EQ does not end the test, so the
        // field's value is reported too.
        c.check(konto);
        ReleaseEntity(konto);
    }
}

// Codes and tags the maps lack, and a map that is missing.
TEST_F(OwnAccountColumns, TheLookupsOfTagsAndTheirTexts)
{
    int16_t found = 7;
    // The lookup goes from a code to its tag, and the next line from that tag to its text: 5000
    // ends at "Zahlungsdienst".
    EXPECT_TRUE(LookupTMAP(5000, 2250, found));
    EXPECT_EQ(GetTAGsText(found, 2250), "Zahlungsdienst");
    EXPECT_FALSE(LookupTMAP(2, 2250, found));
    // A failed lookup overwrites the result, here with -1 and in the reverse direction with 0. As
    // 0 is also a code of its own, callers of the reverse lookup have to look at the returned
    // bool.
    EXPECT_EQ(found, -1);
    // The other direction, from a tag to its code: 601 in map 2252 gives 80, the access kind that
    // Fill uses.
    EXPECT_TRUE(ReverseLookupTMAP(601, 2252, found));
    EXPECT_EQ(found, 80);
    EXPECT_FALSE(ReverseLookupTMAP(999, 2252, found));
    EXPECT_EQ(found, 0);
    // A tag missing from an existing map gives an empty text, while a map that does not exist
    // raises an error, as the two lines below show.
    EXPECT_EQ(GetTAGsText(999, 2250), "");
    EXPECT_ANY_THROW(LookupTMAP(1, 9999, found));
    EXPECT_ANY_THROW(GetTAGsText(1, 9999));
}

TEST_F(OwnAccountColumns, TitlesOfTheComputedColumns)
{
    struct Case {
        int16_t column;
        int16_t mapped;
    };
    // The ordinary columns and 100 and 101 keep their number. The others are moved to follow
    // column 80 closely: 200 becomes 81, 205 becomes 86, and 5000 and 5001 go on with 87 and 88.
    for (const Case& c : {Case{1, 1}, Case{80, 80}, Case{100, 100}, Case{101, 101}, Case{200, 81}, Case{205, 86},
                          Case{5000, 87}, Case{5001, 88}}) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(fKonto->MapFieldNo(c.column), c.mapped);
    }
    // The computed columns are not counted, so the count is also the last column of the round trip
    // above.
    EXPECT_EQ(fKonto->GetColumnCount(), 80);
}

TEST(OneLineTexts, CarriageReturnsBecomeLozengesAndBack)
{
    // A break at the end is converted like one in the middle, so the number of lines survives. The
    // literal is split because the b would otherwise belong to the hex escape.
    EXPECT_EQ(ReturnToLozenge("a\rb\r"), "a\xD7" "b\xD7");
    EXPECT_EQ(LozengeToReturn("a\xD7" "b\xD7"), "a\rb\r");
    EXPECT_EQ(LozengeToReturn(ReturnToLozenge("no break")), "no break");
}

} // namespace eigenkontospalten
