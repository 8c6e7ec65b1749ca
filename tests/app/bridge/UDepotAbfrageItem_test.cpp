// The securities list's texts: statements written from the edge cases of
// the SWIFT formats, parsed by the kernel's parsers, read column by column
// and checked against a reading of the same text by python3; the rows of
// the details window.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DepotTestStatements.h"
#include "UDepotAbfrageItem.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace depot_item_test {

// One statement of three holdings: an equity with WKN and ISIN, a price in
// euro and a rate of 1 between equal currencies; a bond in nominal amount
// with its narrative, a percentage price, a dated price with a time of
// 9:30 and a rate of 1 between different currencies; a bond in nominal
// amount without narrative, identified by ISIN alone, in dollars.
const std::string kMT535 =
    ":16R:GENL\r\n"
    ":28E:1/ONLY\r\n"
    ":13A::STAT//004\r\n"
    ":20C::SEME//NONREF\r\n"
    ":23G:NEWM\r\n"
    ":98C::STAT//20260315093000\r\n"
    ":98A::PREP//20260314\r\n"
    ":22F::STTY//CUST\r\n"
    ":97A::SAFE//10020030/1234567\r\n"
    ":17B::ACTI//Y\r\n"
    ":16S:GENL\r\n"
    ":16R:FIN\r\n"
    ":35B:ISIN DE0005190003\r\n"
    "/DE/519000\r\n"
    "BAY.MOTOREN WERKE AG\r\n"
    "STAMMAKTIEN\r\n"
    ":90B::MRKT//ACTU/EUR83,12\r\n"
    ":98A::PRIC//20260313\r\n"
    ":93B::AGGR//UNIT/50,\r\n"
    ":19A::HOLD//EUR4156,\r\n"
    ":92B::EXCH//EUR/EUR/1,\r\n"
    ":16S:FIN\r\n"
    ":16R:FIN\r\n"
    ":35B:ISIN DE0001102580\r\n"
    "/DE/110258\r\n"
    "BUNDESREP.DEUTSCHLAND\r\n"
    ":90A::MRKT//PRCT/101,25\r\n"
    ":98C::PRIC//20260313093000\r\n"
    ":93B::AGGR//FAMT/10000,\r\n"
    ":19A::HOLD//EUR10125,\r\n"
    ":19A::ACRU//EUR12,5\r\n"
    ":92B::EXCH//EUR/USD/1,\r\n"
    ":70E::HOLD//1EUR\r\n"
    ":16S:FIN\r\n"
    ":16R:FIN\r\n"
    ":35B:ISIN US912828XG55\r\n"
    ":90B::MRKT//ACTU/USD99,5\r\n"
    ":98A::PRIC//20260312\r\n"
    ":93B::AGGR//FAMT/5000,\r\n"
    ":19A::HOLD//USD4975,\r\n"
    ":92B::EXCH//USD/EUR/1,0845\r\n"
    ":16S:FIN\r\n"
    ":16R:ADDINFO\r\n"
    ":19A::HOLP//EUR18868,62\r\n"
    ":16S:ADDINFO\r\n"
    "-";

// An MT571 statement of one holding and its total.
const std::string kMT571 = ":20:12345678/1234\r\n:21:NONREF\r\n:28:1\r\n:83C:/12345678/0123456789\r\n:30:120131\r\n"
                           ":35H:SHS100,\r\n:35B:ISIN DE0005190003\r\n/DE/519000\r\nBMW\r\nSTAMM\r\n:33B:EUR12,30\r\n"
                           ":36:1,\r\n:32H:EUR1230,\r\n:18A:1\r\n:34E:EUR1230,\r\n-";

const std::string X = std::string(1, kDepotZeilenTrenner);

class DepotItem : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0);
        InitUZentavoDialogItems();
        InitUWaehrung();
    }
    void TearDown() override { depottest::DeleteAll(); }

    DepotHandle Parse(const std::string& text, bool mt535 = true)
    {
        int32_t error = 0;
        const DepotHandle statement = depottest::ParseStatement(text, mt535, error);
        EXPECT_EQ(error, 0);
        return statement;
    }
    // The holdings, then the statement itself: the list's rows.
    static std::vector<DepotHandle> Rows(DepotHandle statement)
    {
        std::vector<DepotHandle> rows;
        const DepotHandle b = depotobjekt::Objekt(statement, "bsec");
        for (int32_t i = 1; i <= depotobjekt::AnzahlKinder(b); ++i)
            rows.push_back(depotobjekt::Kind(b, i));
        rows.push_back(statement);
        return rows;
    }
    static std::vector<std::string> Columns(DepotHandle row, int16_t format)
    {
        std::vector<std::string> texts;
        for (int16_t column = 1; column <= kDepotSpaltenAnzahl; ++column)
            texts.push_back(DepotSpaltenText(row, column, format));
        return texts;
    }
};

using Table = std::vector<std::vector<std::string>>;

TEST_F(DepotItem, MT535HoldingsAndStatementGiveTheirTenColumns)
{
    const depottest::MappedTexts texts({{"typM", "Stück"}, {"curM", "Euro"}, {"quaM", "Markt"}});
    const std::vector<DepotHandle> rows = Rows(Parse(kMT535));
    ASSERT_EQ(rows.size(), 4u);
    const Table expected = {
        {"BAY.MOTOREN WERKE AG" + X + "STAMMAKTIEN", "519000 / DE0005190003", "50,00 Stück", "83,12 EUR Markt",
         "13.03.2026", "4.156,00 EUR", "", "", "50,00 UNIT", "83,12 EUR MRKT"},
        // Nominal amount in the narrative's currency; a rate of 1 between
        // different currencies is shown.
        {"BUNDESREP.DEUTSCHLAND", "110258 / DE0001102580", "10.000,00 Euro", "101,25% Markt", "13.03.2026 09:30:00",
         "10.125,00 EUR", "12,50 EUR", "1,00000 USD/EUR", "10.000,00 EUR", "101,25% MRKT"},
        // ISIN alone, nominal amount without narrative.
        {"", "US912828XG55", "5.000,00", "99,50 USD Markt", "12.03.2026", "4.975,00 USD", "", "1,08450 EUR/USD",
         "5.000,00", "99,50 USD MRKT"},
        {"Depot 1234567", "", "", "", "15.03.2026 09:30:00", "18.868,62 EUR", "", "", "", ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Columns(rows[i], kDepotFormatListe), expected[i]) << "row " << i + 1;
    EXPECT_EQ(DepotZeilenArtVon(rows[0]), DepotZeilenArt::mt535Bestand);
    EXPECT_EQ(DepotZeilenArtVon(rows[3]), DepotZeilenArt::mt535Aufstellung);
}

TEST_F(DepotItem, ExportsSeparateNameLinesAndWriteAmountsPlain)
{
    const std::vector<DepotHandle> rows = Rows(Parse(kMT535));
    struct Case {
        int16_t format;
        std::string name, value;
    };
    for (const Case& c : {Case{kDepotFormatListe, "BAY.MOTOREN WERKE AG" + X + "STAMMAKTIEN", "4.156,00 EUR"},
                          Case{kDepotFormatZeilen, "BAY.MOTOREN WERKE AG\rSTAMMAKTIEN", "4.156,00 EUR"},
                          Case{kDepotFormatText, "BAY.MOTOREN WERKE AG" + X + "STAMMAKTIEN", "4156,00 EUR"},
                          Case{kDepotFormatXML, "BAY.MOTOREN WERKE AG" + X + "STAMMAKTIEN", "4156,00 EUR"}}) {
        EXPECT_EQ(DepotSpaltenText(rows[0], 1, c.format), c.name) << c.format;
        EXPECT_EQ(DepotSpaltenText(rows[0], 6, c.format), c.value) << c.format;
    }
    // A detail value with a carriage return carries 0xD7 in exports only.
    EXPECT_EQ(DepotDetailText("A\rB", kDepotFormatText), "A" + X + "B");
    EXPECT_EQ(DepotDetailText("A\rB", kDepotFormatXML), "A" + X + "B");
    EXPECT_EQ(DepotDetailText("A\rB", kDepotFormatListe), "A\rB");
}

// The same statement read by python3 from its SWIFT text: identification,
// quantity with its type code (or the narrative's currency for FAMT), price
// with its qualifier, and the price date with its time.
TEST_F(DepotItem, ColumnsAgreeWithAnIndependentReadingOfTheFields)
{
    const char* script = R"PY(
import sys, re
text = sys.stdin.read()
def amount(s):
    v = float(s.replace(',', '.'))
    whole, frac = ('%.2f' % v).split('.')
    return '{:,}'.format(int(whole)).replace(',', '.') + ',' + frac
def date(d):
    return d[6:8] + '.' + d[4:6] + '.' + d[0:4]
for block in re.findall(r':16R:FIN\r\n(.*?):16S:FIN', text, re.S):
    fields = {}
    for m in re.finditer(r':(\d\d[A-Z]?):(.*?)(?=\r\n:|\r\n$|$)', block, re.S):
        fields.setdefault(m.group(1), m.group(2))
    lines = fields['35B'].split('\r\n')
    isin = lines[0][5:] if lines[0].startswith('ISIN ') else ''
    wkn = next((l.split('/')[2] for l in lines if l.startswith('/DE/')), '')
    ident = ' / '.join(x for x in (wkn, isin) if x)
    kind, qty = re.match(r':AGGR//(\w{4})/(.*)', fields['93B']).groups()
    unit = kind
    if kind == 'FAMT':
        unit = fields['70E'][len(':HOLD//1'):len(':HOLD//1') + 3] if '70E' in fields else ''
    quantity = amount(qty) + (' ' + unit if unit else '')
    if '90A' in fields:
        qual, pric = re.match(r':(\w{4})//PRCT/(.*)', fields['90A']).groups()
        price = amount(pric) + '% ' + qual
    else:
        qual, cur, pric = re.match(r':(\w{4})//ACTU/(\w{3})(.*)', fields['90B']).groups()
        price = amount(pric) + ' ' + cur + ' ' + qual
    if '98A' in fields:
        when = date(fields['98A'][7:15])
    else:
        d = fields['98C'][7:]
        when = date(d[:8]) + ' ' + d[8:10] + ':' + d[10:12] + ':' + d[12:14]
    print('|'.join((ident, quantity, price, when)))
)PY";
    const std::string scriptPath = ::testing::TempDir() + "depot_fields.py";
    const std::string inputPath = ::testing::TempDir() + "depot_mt535.txt";
    std::FILE* file = std::fopen(scriptPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(script, file);
    std::fclose(file);
    file = std::fopen(inputPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kMT535.data(), 1, kMT535.size(), file);
    std::fclose(file);
    std::FILE* pipe = ::popen(("/usr/bin/python3 " + scriptPath + " < " + inputPath).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::string ours;
    const std::vector<DepotHandle> rows = Rows(Parse(kMT535));
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        ours += DepotSpaltenText(rows[i], 2, 1) + "|" + DepotSpaltenText(rows[i], 9, 1) + "|" +
                DepotSpaltenText(rows[i], 10, 1) + "|" + DepotSpaltenText(rows[i], 5, 1) + "\n";
    EXPECT_EQ(ours, output);
}

TEST_F(DepotItem, MT571HoldingAndStatementGiveTheirColumns)
{
    const depottest::MappedTexts texts({{"typM", "Stück"}, {"codM", "%"}});
    const std::vector<DepotHandle> rows = Rows(Parse(kMT571, false));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(DepotZeilenArtVon(rows[0]), DepotZeilenArt::mt571Bestand);
    const std::vector<std::string> holding = Columns(rows[0], kDepotFormatListe);
    EXPECT_EQ(holding[0], "BMW" + X + "STAMM");
    EXPECT_EQ(holding[1], "519000 / DE0005190003");
    EXPECT_EQ(holding[2], "100,00 Stück");
    // "%" joins the price without a blank.
    EXPECT_EQ(holding[3], "12,30 EUR%");
    EXPECT_EQ(holding[4], "") << "an MT571 holding has no price date";
    EXPECT_EQ(holding[5], "1.230,00 EUR");
    // A rate of 1 between the price's and the value's equal currencies.
    EXPECT_EQ(holding[7], "");
    EXPECT_EQ(holding[8], "100,00 SHS");
    const std::vector<std::string> statement = Columns(rows[1], kDepotFormatListe);
    EXPECT_EQ(statement[0], "Depot 0123456789");
    EXPECT_EQ(statement[5], "1.230,00 EUR");
}

TEST_F(DepotItem, DetailsOfAHoldingListItsColumnsUnderHeadings)
{
    const depottest::MappedTexts texts({{"typM", "Stück"}, {"curM", "Euro"}, {"quaM", "Markt"}});
    const std::vector<DepotHandle> rows = Rows(Parse(kMT535));
    const std::vector<DepotDetail> details = DepotDetails(rows[1]);
    ASSERT_GE(details.size(), 10u);
    const auto title = [](int16_t list, int16_t item) { return res::GetIndString(list, item); };
    EXPECT_EQ(details[0].titel, title(kDepotDetailTitel, 1));
    EXPECT_TRUE(details[0].Ueberschrift());
    EXPECT_TRUE(details[1].titel.empty() && details[1].Ueberschrift()) << "a blank row";
    // Column 1 to 6 (all filled here), column 7 and 8.
    for (int16_t column = 1; column <= 6; ++column) {
        EXPECT_EQ(details[1 + column].titel, DepotSpaltenTitel(column));
        EXPECT_EQ(details[1 + column].wert, DepotSpaltenText(rows[1], column, kDepotFormatListe));
    }
    EXPECT_EQ(details[8].titel, DepotSpaltenTitel(7));
    EXPECT_EQ(details[9].titel, DepotSpaltenTitel(8));
    // The narrative's currency row closes the details.
    bool currency = false;
    for (const DepotDetail& d : details)
        currency = currency || (d.titel == title(kDepot70ETitel, 1) && d.wert == "Euro");
    EXPECT_TRUE(currency);
    // The statement's details: the account and the dates.
    const std::vector<DepotDetail> statement = DepotDetails(rows[3]);
    ASSERT_GE(statement.size(), 5u);
    EXPECT_EQ(statement[2].wert, "Depot 1234567");
    EXPECT_EQ(statement[3].wert, "15.03.2026 09:30:00");
    EXPECT_EQ(statement[4].wert, "14.03.2026");
}

} // namespace depot_item_test
