// The editor's input check as a table of messages: the edited items of an
// entry against what it stored, templates, text keys, tax references and
// schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditorItemView.h"
#include "EntryTestSupport.h"
#include "UBank.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "resources/ResourceManager.h"

namespace entryinputtest {

using namespace entrytest;

constexpr DMYLong kErste = MakeDMYLong(2024, 3, 15);

// The message of STR# 2303 item n, as the check writes it.
std::string Meldung(int16_t item) { return res::GetIndString(2303, item); }

bool Hat(const std::string& messages, int16_t item)
{
    const std::string text = Meldung(item);
    size_t start = 0;
    while (start <= messages.size()) {
        size_t end = messages.find('\r', start);
        if (end == std::string::npos)
            end = messages.size();
        if (messages.compare(start, end - start, text) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

class EntryInput : public EntryEditorTest {
public:
    void TearDown() override
    {
        if (fBank)
            fBank->Release();
        fBank = nullptr;
        EntryEditorTest::TearDown();
    }

    // A stored national transfer to 532013000 at 37040044, in its editor.
    TKontoeintrag* Transfer(int16_t kind = kArtUeberweisung, const std::vector<uint32_t>& items = AllEditorItems())
    {
        TKontoeintrag* e = Keep(NewKontoeintrag(kKontoeintragType, 0, kind));
        e->fStatus = 4;
        e->fAuftragsart = 1;
        e->fPurposeCode = 51;
        e->fVerwendungszweck = "Rechnung 4711";
        e->SetFremdBankcode("37040044");
        e->SetFremdKontonummer("532013000");
        e->SetFremdkontoName("Max Muster");
        e->SetBetragInWaehrung(kWaehrungEUR, 12345);
        e->fBuchungsdatum = e->fAusfuehrungsdatum = e->fLetzteAusfuehrung = kErste;
        Attach(e, items);
        e->WriteToView();
        return e;
    }
    FakeItemView& View(TKontoeintrag* entry) { return *static_cast<FakeItemView*>(entry->fEditView); }

    std::string Check(TKontoeintrag* entry, bool& error)
    {
        std::string messages;
        entry->CheckViewInput(messages, error);
        return messages;
    }

    TBank* fBank = nullptr;
};

TEST_F(EntryInput, TheMessagesAreTextsOfTheirList)
{
    for (int16_t item : {2, 4, 5, 6, 8, 10, 11, 36, 41, 45, 51, 56, 94, 105, 107})
        EXPECT_FALSE(Meldung(item).empty()) << item;
}

TEST_F(EntryInput, ChangedBankCodeOrAccountAgainstWhatWasStored)
{
    struct Case {
        const char* what;
        const char* bank;
        const char* account;
        bool two, oneOhSeven;
    };
    const Case cases[] = {
        {"only the bank code changed", "10020000", "532013000", true, false},
        {"only the account changed", "37040044", "1234567", false, true},
        {"both changed", "10020000", "1234567", false, false},
        {"nothing changed", "37040044", "532013000", false, false},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Transfer();
        View(entry).At(Id("FBLZ")).text = c.bank;
        View(entry).At(Id("FKTO")).text = c.account;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 2), c.two) << c.what;
        EXPECT_EQ(Hat(messages, 107), c.oneOhSeven) << c.what;
    }
}

TEST_F(EntryInput, ATemplateMayLeaveTheOrderOpen)
{
    const int16_t never[] = {4, 5, 6, 10, 11, 46, 47, 51, 56};
    for (bool vorlage : {false, true}) {
        TKontoeintrag* entry = Transfer();
        entry->fIstVorlage = vorlage;
        entry->fAuftragsart = 4; // scheduled, and no execution date in the editor
        FakeItemView& view = View(entry);
        view.At(Id("PFOR")).value = 4 * 256 + 4;
        view.At(Id("FBLZ")).text.clear();
        view.At(Id("FKTO")).text.clear();
        view.At(Id("FNAM")).text.clear();
        view.At(Id("DMBT")).cents = 0;
        view.At(Id("DTRM")).value = 0;
        view.At(Id("VZCK")).text.clear();
        bool error = false;
        const std::string messages = Check(entry, error);
        for (int16_t item : never)
            if (!Meldung(item).empty())
                EXPECT_EQ(Hat(messages, item), !vorlage && item != 46 && item != 47)
                    << "template " << vorlage << " message " << item;
    }
}

TEST_F(EntryInput, TextKeySixCarriesNoAccountToCheck)
{
    fBank = new TBank();
    fBank->IBank(37040044, nullptr);
    fBank->SetPruefverfahren("13");
    struct Case {
        int32_t textKey;
        const char* account;
        bool eight;
    };
    // 532013100 fails method 13: its base number 532013 asks for check digit 0, not 1.
    const Case cases[] = {{51, "532013100", true}, {6, "532013100", false}};
    for (const Case& c : cases) {
        TKontoeintrag* entry = Transfer();
        FakeItemView& view = View(entry);
        view.fBank_ = fBank;
        view.At(Id("PTSL")).value = c.textKey;
        view.At(Id("FKTO")).text = c.account;
        view.At(Id("VZCK")).text = "Lohn\r\rdritte Zeile";
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 8), c.eight) << c.textKey << " " << c.account << " [" << messages << "]";
        EXPECT_FALSE(Hat(messages, 105)) << c.textKey;
    }
}

TEST_F(EntryInput, ATaxPaymentStartsWithItsTaxNumber)
{
    std::vector<uint32_t> items = AllEditorItems();
    items.erase(std::remove(items.begin(), items.end(), Id("PTSL")), items.end());
    items.push_back(Id("PPPC"));
    struct Case {
        const char* purpose;
        bool ninetyFour;
    };
    const Case cases[] = {{"123/456/78901 ESt 2023", false}, {"12/345/67890 ESt", true}, {"123/", true}};
    for (const Case& c : cases) {
        TKontoeintrag* entry = Transfer(kArtSepaUeberweisung, items);
        FakeItemView& view = View(entry);
        view.At(Id("PPPC")).value = TextToPurposeCode("CBFR");
        view.At(Id("VZCK")).text = c.purpose;
        bool error = false;
        EXPECT_EQ(Hat(Check(entry, error), 94), c.ninetyFour) << c.purpose;
    }
}

TEST_F(EntryInput, AScheduleDateOffItsCodeIsAWarningAndAtMonthEndAnError)
{
    struct Case {
        const char* what;
        int16_t code;
        DMYLong first;
        bool fortyFive, error;
    };
    const Case cases[] = {
        {"weekly fits any day", 40, kErste, false, false},
        {"the 15th on the 15th", 15, kErste, false, false},
        {"the 15th on the 20th", 15, MakeDMYLong(2024, 3, 20), true, false},
        {"month end on the 15th", 32, kErste, true, true},
        {"month end on the 31st", 32, MakeDMYLong(2024, 3, 31), false, false},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Transfer();
        FakeItemView& view = View(entry);
        view.At(Id("MRFH")).flag = true;
        view.At(Id("MINT")).value = c.code;
        view.At(Id("DTRM")).value = c.first;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 45), c.fortyFive) << c.what;
        EXPECT_EQ(error, c.error) << c.what << ": " << messages;
    }
}

TEST_F(EntryInput, OneOfBookingAndValueDateAloneIsAnError)
{
    TKontoeintrag* entry = Transfer();
    View(entry).At(Id("DGBH")).value = kErste;
    bool error = false;
    EXPECT_TRUE(Hat(Check(entry, error), 21));
    EXPECT_TRUE(error);
    View(entry).At(Id("DWER")).value = kErste;
    EXPECT_FALSE(Hat(Check(entry, error), 21));
}

} // namespace entryinputtest

namespace entryinputtest {

TEST_F(EntryInput, AnOrderInACurrencyTheAccountDoesNotTakeNamesItsAlternative)
{
    // Since the euro came, an own account takes DM orders no more: a DM
    // order is offered in euro; a dollar order has no alternative.
    auto* account = new TEigenkonto();
    account->IEigenkonto(12, nullptr);
    struct Case {
        const char* what;
        WaehrungCode currency;
        bool fortyFour, error;
        std::string converted;
    };
    const Case cases[] = {
        {"a euro order", kWaehrungEUR, false, false, ""},
        {"a DM order", kWaehrungDEM, false, false, "EUR 100,00"},
        {"a dollar order", 0x55534400, true, true, ""},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Transfer();
        FakeItemView& view = View(entry);
        view.fEigenkonto = account;
        view.At(Id("DMBT")).currency = c.currency;
        view.At(Id("DMBT")).cents = c.currency == kWaehrungDEM ? 19558 : 10000;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 44), c.fortyFour) << c.what;
        if (!c.converted.empty()) {
            std::string expected = Meldung(34);
            expected.replace(expected.find("^1"), 2, c.converted);
            EXPECT_NE(messages.find(expected), std::string::npos) << c.what << ": " << messages;
        }
        EXPECT_EQ(error, c.error) << c.what << ": " << messages;
    }
    ReleaseEntity(account);
}

} // namespace entryinputtest
