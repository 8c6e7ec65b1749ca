// The counter-party account in the XML form: the e-mail, the mandate
// reference and the mandate dates go out only when set, and an element
// named "blz" (as older documents name the bank code) is read as the bank
// code column.
#include <gtest/gtest.h>

#include <string>

#include "AccountTestSupport.h"
#include "UFremdkonto.h"
#include "UXMLUtils.h"

namespace fremdkontoxmltest {

using namespace accounttest;

class CounterPartyXML : public AccountDatabaseTest {};

TEST_F(CounterPartyXML, OptionalFieldsAreWrittenOnlyWhenSet)
{
    auto* konto = new TFremdkonto();
    konto->IFremdkonto(0, nullptr);
    for (int16_t field = 9; field <= 14; ++field)
        EXPECT_FALSE(konto->IsXMLFieldWritten(field, nullptr, nullptr, nullptr)) << field;
    for (int16_t field : {1, 2, 3, 4, 8, 15})
        EXPECT_TRUE(konto->IsXMLFieldWritten(field, nullptr, nullptr, nullptr)) << field;
    konto->fEMail = "a@b.de";
    konto->fMandatsID = "M-1";
    konto->fMandatsDatum = 2014 * 65536 + 3 * 256 + 4;
    konto->fMandatGueltigAb = 1;
    konto->fMandatGueltigBis = 1;
    konto->fMandatLetzteNutzung = 1;
    for (int16_t field = 9; field <= 14; ++field)
        EXPECT_TRUE(konto->IsXMLFieldWritten(field, nullptr, nullptr, nullptr)) << field;
    ReleaseEntity(konto);
}

TEST_F(CounterPartyXML, ElementNamesFindTheirColumns)
{
    auto* konto = new TFremdkonto();
    konto->IFremdkonto(0, nullptr);
    const struct {
        const char* name;
        int16_t field;
    } cases[] = {
        {"blz", 2}, {"BLZ", 2}, {"bankleitzahl", 2}, {"bezeichnung", 1}, {"e_mail", 9},
        {"mandatsreferenz", 10}, {"mandat_gueltig_bis", 13}, {"blz2", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(konto->FindXMLFieldByName(c.name, nullptr), c.field) << c.name;
    ReleaseEntity(konto);
}

} // namespace fremdkontoxmltest
