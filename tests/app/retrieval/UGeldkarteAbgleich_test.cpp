// The money card's logs, as the card hands them to the bridge's command
// (no reader needed: the read is fed the card's logs), become downloaded
// entries of the card's own account in the review, oldest first, with the
// balances after each load and after the newest payment; counter-parties
// stored by name are taken over, a loading account gives its bank code and
// number, and the card's account is made once and found again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UGeldkarte.h"
#include "UGeldkarteAbgleich.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UKontoeintrag.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

namespace geldkarteabgleichtest {

using namespace abrufdoctest;

constexpr int32_t kKartenBLZ = 12345678;
constexpr double kKartennummer = 1234567890;

int32_t Zeit(int h, int m, int s) { return (h << 16) | (m << 8) | s; }

// Two loads and two payments, entry 1 of each log the newest: a load of
// 5.00 before both payments, one of 20.00 after them.
GeldkarteDaten Karte()
{
    GeldkarteDaten d;
    d.kartennummer = kKartennummer;
    d.waehrung = "EUR";
    d.blz = kKartenBLZ;
    d.ladungen = {{true, 20.00, 30.00, "1234567887654321", MakeDMYLong(2024, 4, 2), Zeit(10, 0, 0)},
                  {true, 5.00, 17.50, "1234567887654321", MakeDMYLong(2024, 3, 15), Zeit(14, 30, 59)}};
    d.zahlungen = {{true, 2.50, "SHOP1234", 10.00, MakeDMYLong(2024, 4, 1), Zeit(9, 15, 0)},
                   {true, 5.00, "BAECKER", 12.50, MakeDMYLong(2024, 3, 20), Zeit(8, 0, 0)}};
    return d;
}

// What the review was handed: the card account's name and every entry.
struct Reviewed : AbrufReview {
    struct Row {
        int16_t kind;
        DMYLong date;
        int64_t cents; // the signed amount, or a balance entry's balance
        std::string purpose;
        bool counterParty; // a stored counter-party account taken over
        std::string bank, number;
        bool operator==(const Row&) const = default;
    };
    void Review(TAbrufDocument&, TEigenkonto* account, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        accounts.push_back(account != nullptr ? account->GetBezeichnung() : "");
        rows.clear();
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* e = list->EintragAt(i);
            const bool saldo = e->GetKind() == kGeldkarteEintragArtSaldo;
            rows.push_back({e->GetKind(), e->fBuchungsdatum,
                            std::llround(saldo ? e->GetSaldo(kWaehrungEUR) : e->GetBetragSigned(kWaehrungEUR)),
                            e->fVerwendungszweck, e->fFremdkontoID != 0, e->GetFremdBankcode(0),
                            e->GetFremdKontonummer(0)});
            EXPECT_EQ(e->GetTypeCode(), kKontobuchEintragType);
            EXPECT_EQ(e->fEigenkontoID, account != nullptr ? account->GetID() : 0);
        }
        list->Free();
    }
    std::vector<std::string> accounts;
    std::vector<Row> rows;
};

void PrintTo(const Reviewed::Row& r, std::ostream* os)
{
    *os << "{" << r.kind << " " << std::hex << r.date << std::dec << " " << r.cents << " \"" << r.purpose << "\" "
        << (r.counterParty ? "stored " : "") << r.bank << "/" << r.number << "}";
}

class GeldkarteAbgleich : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        // The trader is stored without the number of its terminal.
        auto* shop = new TFremdkonto();
        shop->IFremdkonto(0, nullptr);
        shop->PrepareNew();
        shop->SetBezeichnung("SHOP");
        shop->Save(nullptr, 0);
        ReleaseEntity(shop);
        fPrevious = GetGeldkarteDienste();
        GeldkarteDienste d = StandardGeldkarteDienste();
        d.lesen = [this](GeldkarteDaten& daten) {
            daten = fKarte;
            return fLesen;
        };
        SetGeldkarteDienste(d);
        InstallGeldkarteAbgleich();
        SetAbrufReview(&fReviewed);
    }
    void TearDown() override
    {
        SetAbrufReview(nullptr);
        SetGeldkarteDienste(fPrevious);
        AbrufDocumentTest::TearDown();
    }
    int32_t Lies()
    {
        auto* command = static_cast<TGeldkarteCommand*>(NewObjectOfClass(&TGeldkarteCommand::ClassRef()));
        command->InitGeldkarteCommand(2043);
        int32_t error = 0;
        try {
            command->DoIt();
        } catch (const TMAException& failure) {
            error = failure.error;
        }
        command->Free();
        return error;
    }
    static std::string Zweck(int16_t item, const std::string& zeit, const std::string& terminal = "")
    {
        std::string text = res::GetIndString(kGeldkarteTexte, item);
        ReplaceSubstring(text, "^0", zeit);
        ReplaceSubstring(text, "^1", terminal);
        return text;
    }

    GeldkarteDaten fKarte = Karte();
    int32_t fLesen = 0;
    Reviewed fReviewed;
    GeldkarteDienste fPrevious;
};

TEST_F(GeldkarteAbgleich, TheLogsBecomeTheReviewsDownloadsOfTheCardsAccount)
{
    ASSERT_EQ(Lies(), 0);
    ASSERT_EQ(fReviewed.accounts.size(), 1u);
    const std::string name = MakeGeldkarteKontoName("12345678", "1234567890");
    EXPECT_EQ(fReviewed.accounts[0], name);
    const DMYLong m15 = MakeDMYLong(2024, 3, 15), m20 = MakeDMYLong(2024, 3, 20), a1 = MakeDMYLong(2024, 4, 1),
                  a2 = MakeDMYLong(2024, 4, 2);
    const std::string laden = "87654321", konto = "12345678";
    const std::vector<Reviewed::Row> expected = {
        {7, m15, 500, Zweck(1, TimeToString(Zeit(14, 30, 59))), false, laden, konto},
        {20, m15, 1750, "", false, "", ""},
        {8, m20, -500, Zweck(3, TimeToString(Zeit(8, 0, 0)), "BAECKER"), false, "", ""},
        {8, a1, -250, Zweck(3, TimeToString(Zeit(9, 15, 0)), "SHOP1234"), true, "", ""},
        // The balance after the newest payment, then the later load.
        {20, a1, 1000, "", false, "", ""},
        {7, a2, 2000, Zweck(1, TimeToString(Zeit(10, 0, 0))), false, laden, konto},
        {20, a2, 3000, "", false, "", ""},
    };
    EXPECT_EQ(fReviewed.rows, expected);

    // The card's account as the first reading made it: the card's bank
    // code and number, no online business, found again by the second.
    TEigenkonto* account = FindEigenkontoByName(name);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetBLZ(), kKartenBLZ);
    EXPECT_EQ(account->GetKontonummer(0), "1234567890");
    EXPECT_EQ(account->fEintragsarten, 224);
    const int32_t id = account->GetID();
    ReleaseEntity(account);
    ASSERT_EQ(Lies(), 0);
    ASSERT_EQ(fReviewed.accounts.size(), 2u);
    EXPECT_EQ(fReviewed.accounts[1], name);
    EXPECT_EQ(fReviewed.rows.size(), expected.size());
    account = FindEigenkontoByName(name);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetID(), id) << "the second reading makes no second account";
    ReleaseEntity(account);
}

// A card read the kernel refuses (no reader, or no purse on the card)
// raises its mapped code and makes nothing; without the review to show the
// entries in, the card is not read at all.
TEST_F(GeldkarteAbgleich, AFailedReadOrAMissingReviewMakesNothing)
{
    fLesen = -32564;
    EXPECT_EQ(Lies(), HBCIKernelMapError(-32564));
    GeldkarteDienste d = GetGeldkarteDienste();
    int reads = 0;
    d.lesen = [&reads](GeldkarteDaten&) {
        ++reads;
        return 0;
    };
    d.kontoabgleich = nullptr;
    SetGeldkarteDienste(d);
    EXPECT_NE(Lies(), 0);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(fReviewed.accounts.empty());
    TEigenkonto* account = FindEigenkontoByName(MakeGeldkarteKontoName("12345678", "1234567890"));
    EXPECT_EQ(account, nullptr) << "no account for a card not read";
    if (account != nullptr)
        ReleaseEntity(account);
}

} // namespace geldkarteabgleichtest
