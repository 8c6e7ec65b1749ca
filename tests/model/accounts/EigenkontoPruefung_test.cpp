// The own account's check before it is stored, over a database that holds
// another own account: the messages of each case as one table, and the
// settings the check brings into their ranges.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AccountTestSupport.h"
#include "UEigenkonto.h"
#include "UNorvakBinding.h"
#include "UToolboxUtilities.h"
#include "ZentavoTestPaths.h"

namespace eigenkontopruefung {

using accounttest::AccountDatabaseTest;

// Each line of a message text as list/item of the own-account or the
// account messages.
std::set<std::string> Items(mm::Handle messages)
{
    std::set<std::string> items;
    // A null handle stands for no messages: it gives an empty text and in the end an empty set.
    const std::string text = messages ? std::string(*messages, size_t(mm::GetHandleSize(messages))) : "";
    for (const std::string& line : accounttest::MessageLines(text)) {
        // A later match replaces an earlier one, so a text standing in both lists would be
        // reported under kKontoMessages, which is searched last.
        std::string found;
        for (int16_t list : {kEigenkontoMessages, kKontoMessages})
            for (int16_t item = 1; item <= 20; ++item)
                if (res::GetIndString(list, item) == line)
                    found = std::to_string(list) + "/" + std::to_string(item);
        // This does not end the function: an unknown line also enters the set as an empty item and
        // makes the caller's comparison fail.
        EXPECT_FALSE(found.empty()) << "not a message of the checks: " << line;
        items.insert(found);
    }
    return items;
}

// Holds one stored account, "Giro" with number 532013000 at bank code 37040044, which the accounts
// under test are compared with.
class OwnAccountCheck : public AccountDatabaseTest {
public:
    void SetUp() override
    {
        AccountDatabaseTest::SetUp();
        // A skip in the base class's SetUp ends that function alone, so this one has to return by
        // itself before it touches the database.
        if (IsSkipped())
            return;
        const std::string folder = zentavo_test_paths::NorvakDir();
        // Without the library the flag stays false and the cases marked needsLibrary are passed
        // over instead of failing.
        fLibrary = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
        fDirectory.Add(37040044, "COBADEFFXXX", "Commerzbank", "K\x9Aln");
        TEigenkonto* stored = NewKonto("Giro", "532013000");
        stored->Save(nullptr, 0);
        fStoredID = stored->GetID();
        ReleaseEntity(stored);
    }
    // The bank code equals the stored account's, so the number passed in decides whether the
    // account is a duplicate. The caller releases the result, which is not saved.
    static TEigenkonto* NewKonto(const char* name, const char* account)
    {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(name);
        konto->SetInhaber("Erika Muster");
        konto->SetBLZ(37040044);
        konto->SetKontonummer(account);
        return konto;
    }
    bool fLibrary = false;
    int32_t fStoredID = 0;
    accounttest::TestBankDirectory fDirectory;
    // Declared after fDirectory because members are built in this order and destroyed in reverse:
    // the directory outlives its installation.
    accounttest::DirectoryInstalled fInstalled{&fDirectory};
};

TEST_F(OwnAccountCheck, TheMessagesOfTheCheck)
{
    struct Case {
        const char* name;
        const char* konto;
        const char* account;
        std::string iban;
        std::string creditor;
        std::set<std::string> items;
        // Independent of items: 2253/8, 2253/9 and 2451/12 come with ok still true, while 2253/1,
        // 2253/2 and 2451/11 come with false.
        bool ok;
        bool needsLibrary = false;
    };
    // Account numbers match regardless of a leading zero: "0532013000" is a duplicate of the
    // stored 532013000. The creditor id of 17 characters is reported even without the library,
    // whereas the rows with 18 characters need it.
    const Case cases[] = {
        {"another account", "Tagesgeld", "1234567", "", "", {}, true},
        {"duplicate name", "Giro", "1234567", "", "", {"2253/1"}, false},
        {"duplicate account", "Tagesgeld", "532013000", "", "", {"2253/2"}, false},
        {"both", "Giro", "0532013000", "", "", {"2253/1", "2253/2"}, false},
        {"German IBAN", "Tagesgeld", "1234567", "DE89370400440532013000", "", {}, true, true},
        {"wrong IBAN check digits", "Tagesgeld", "1234567", "DE88370400440532013000", "", {"2451/12"}, true,
         true},
        {"foreign IBAN", "Tagesgeld", "1234567", "AT611904300234573201", "", {"2253/8"}, true, true},
        {"no IBAN format", "Tagesgeld", "1234567", "DE89X", "", {"2451/11"}, false},
        {"creditor id", "Tagesgeld", "1234567", "", "DE98ZZZ09999999999", {}, true, true},
        {"bad creditor id", "Tagesgeld", "1234567", "", "DE99ZZZ09999999999", {"2253/9"}, true, true},
        {"creditor id of 17", "Tagesgeld", "1234567", "", "DE98ZZZ0999999999", {"2253/9"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsLibrary && !fLibrary)
            continue;
        TEigenkonto* konto = NewKonto(c.konto, c.account);
        konto->fIBAN = c.iban;
        konto->fGlaeubigerID = c.creditor;
        mm::Handle messages = nullptr;
        bool ok = true;
        // ok starts as true, so a false can come from Validate alone.
        konto->Validate(messages, ok);
        EXPECT_EQ(Items(messages), c.items);
        EXPECT_EQ(ok, c.ok);
        if (messages)
            mm::DisposeHandle(messages);
        ReleaseEntity(konto);
    }
    // The stored account itself is no duplicate of itself.
    TEigenkonto* stored = GetEigenkontoByID(fStoredID);
    ASSERT_NE(stored, nullptr);
    mm::Handle messages = nullptr;
    bool ok = true;
    stored->Validate(messages, ok);
    // Name and number both equal the stored record's, so a comparison with itself would give
    // 2253/1 and 2253/2.
    EXPECT_EQ(Items(messages), std::set<std::string>{});
    EXPECT_TRUE(ok);
    ReleaseEntity(stored);
}

TEST_F(OwnAccountCheck, TheSettingsAreBroughtIntoTheirRanges)
{
    TEigenkonto* konto = NewKonto("Tagesgeld", "1234567");
    konto->fWaehrung = kWaehrungDEM;
    konto->fEuroDatum = MakeDMYLong(1999, 1, 1);
    konto->fHoechstbetragWaehrung = kNoWaehrung;
    konto->fKreditlimitWaehrung = kNoWaehrung;
    konto->fVorgabeArt = 3;
    konto->fVorgabeAuftragsart = 0;
    // -1 sets every bit, so the values expected below show which bits the check lets through: 255
    // is bits 0 to 7, 38 is 2+4+32, 126 is 2+4+8+16+32+64 and 102 is 2+4+32+64.
    konto->fEintragsarten = -1;
    konto->fDruckZahlungsarten = -1;
    konto->fDateiZahlungsarten = -1;
    konto->fKanal3Zahlungsarten = -1;
    konto->fGeschaeftsvorfaelle = ~uint64_t(0);
    mm::Handle messages = nullptr;
    bool ok = true;
    konto->Validate(messages, ok);
    EXPECT_EQ(konto->fEuroDatum, 0);
    EXPECT_EQ(konto->fHoechstbetragWaehrung, kWaehrungDEM);
    EXPECT_EQ(konto->fKreditlimitWaehrung, kWaehrungDEM);
    // The test leaves this field alone; it is EUR although the account is in DEM, unlike the two
    // currencies above, which follow the account.
    EXPECT_EQ(konto->fZugangHoechstbetragWaehrung, kWaehrungEUR);
    EXPECT_EQ(konto->fVorgabeAuftragsart, 1);
    EXPECT_EQ(konto->fEintragsarten, 255);
    EXPECT_EQ(konto->fDruckZahlungsarten, 38);
    EXPECT_EQ(konto->fDateiZahlungsarten, 126);
    EXPECT_EQ(konto->fKanal3Zahlungsarten, 102);
    // Bits 0 to 36 stay and bits 37 to 63 are cleared.
    EXPECT_EQ(konto->fGeschaeftsvorfaelle, (uint64_t(1) << 37) - 1);
    if (messages)
        mm::DisposeHandle(messages);
    ReleaseEntity(konto);
}

} // namespace eigenkontopruefung
