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
#include "UEigenkontoKernel.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontoeintragServices.h"
#include "resources/ResourceManager.h"

namespace entryinputtest {

using namespace entrytest;

// 15 March 2024 is the booking, execution and last execution date that Transfer stores. Its day of
// the month carries the schedule cases below: it fits code 15 and misses the month end that code
// 32 asks for.
constexpr DMYLong kErste = MakeDMYLong(2024, 3, 15);

// The message of STR# 2303 item n, as the check writes it.
std::string Meldung(int16_t item) { return res::GetIndString(2303, item); }

// Splits the messages at each carriage return and compares whole lines, so a text that is merely
// part of a longer message does not count. A text with a placeholder such as ^1 is not found once
// the check has filled it in. An empty text matches an empty line, so it would even be found in an
// empty message string.
bool Hat(const std::string& messages, int16_t item)
{
    const std::string text = Meldung(item);
    size_t start = 0;
    // The bound includes the size itself, so that the empty piece after a closing carriage return,
    // or an empty string, is still compared once. After the last piece start becomes size + 1 and
    // the loop ends.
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

// The permission of channel and order type for an account: open unless
// the test closes it; remembers what it was asked.
class OffeneErlaubnis : public AuftragsartErlaubnis {
public:
    // Gets the order type before the channel but records the pair as channel, order type. Tests
    // must compare in that recorded order. The answer is the same for any entry and account.
    bool IsStatusErlaubtFuerEintrag(TKontoeintrag*, TEigenkonto*, int16_t, int16_t orderType,
                                    int16_t channel) override
    {
        asked.emplace_back(channel, orderType);
        return allowed;
    }
    bool allowed = true;
    std::vector<std::pair<int16_t, int16_t>> asked;
};

// Stores an entry, mirrors it into a fake editor, lets the test change single editor items and
// then runs the check. The entry's own fields keep the stored values meanwhile, which gives the
// check something to compare the edited items with. Dates, amounts and flags are therefore set
// through View in the tests, and only what counts as stored is set on the entry.
class EntryInput : public EntryEditorTest {
public:
    void SetUp() override
    {
        EntryEditorTest::SetUp();
        // What is registered is the address of a member of this fixture. TearDown has to take it
        // out again, or the registration would outlive the object.
        SetAuftragsartErlaubnis(&fErlaubnis);
    }
    void TearDown() override
    {
        SetAuftragsartErlaubnis(nullptr);
        // Only the test that needs a bank with a check method creates one, so the pointer is null
        // in the others.
        if (fBank)
            fBank->Release();
        fBank = nullptr;
        EntryEditorTest::TearDown();
    }

    // A stored national transfer to 532013000 at 37040044, in its editor.
    TKontoeintrag* Transfer(int16_t kind = kArtUeberweisung, const std::vector<uint32_t>& items = AllEditorItems())
    {
        // The entry goes through Keep, and the tests that call Transfer do not release it
        // themselves.
        TKontoeintrag* e = Keep(NewKontoeintrag(kKontoeintragType, 0, kind));
        // Status 4 and order type 1 are the stored channel and order type. In the editor the two
        // share the item PFOR, as channel * 256 + order type.
        e->fStatus = 4;
        e->fAuftragsart = 1;
        e->fPurposeCode = 51;
        e->fVerwendungszweck = "Rechnung 4711";
        e->SetFremdBankcode("37040044");
        e->SetFremdKontonummer("532013000");
        e->SetFremdkontoName("Max Muster");
        e->SetBetragInWaehrung(kWaehrungEUR, 12345);
        e->fBuchungsdatum = e->fAusfuehrungsdatum = e->fLetzteAusfuehrung = kErste;
        // The view must be attached before WriteToView, and WriteToView must follow the last field
        // set above. Only then do the editor's items start out equal to the stored values, which
        // the case where nothing changed relies on.
        Attach(e, items);
        e->WriteToView();
        return e;
    }
    // The cast is unchecked. It holds for entries that were given their view by Attach, as
    // Transfer does.
    FakeItemView& View(TKontoeintrag* entry) { return *static_cast<FakeItemView*>(entry->fEditView); }

    // Passes error straight through by reference. Callers start it at false, so that a true
    // afterwards comes from the check.
    std::string Check(TKontoeintrag* entry, bool& error)
    {
        std::string messages;
        entry->CheckViewInput(messages, error);
        return messages;
    }

    TBank* fBank = nullptr;
    OffeneErlaubnis fErlaubnis;
};

TEST_F(EntryInput, TheMessagesAreTextsOfTheirList)
{
    // The other tests look for these items with Hat, which finds an empty text in an empty message
    // string. A missing text would therefore turn up as a false hit or hide a real miss, so each
    // is proved to be there first.
    for (int16_t item : {2, 4, 5, 6, 8, 10, 11, 13, 14, 33, 36, 40, 41, 45, 46, 51, 56, 71, 73, 76, 79, 94, 105, 107})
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
    // Message 2 belongs to a new bank code with the old account, message 107 to a new account with
    // the old bank code. When both change together the pair counts as a new counter-party and
    // neither message comes, just as when both stay.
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
    // The same emptied editor is checked twice, first as an ordinary order and then as a template,
    // so the template flag alone makes the difference.
    for (bool vorlage : {false, true}) {
        TKontoeintrag* entry = Transfer();
        entry->fIstVorlage = vorlage;
        entry->fAuftragsart = 4; // scheduled, and no execution date in the editor
        FakeItemView& view = View(entry);
        // 4 * 256 + 4 is 1028: channel 4 in the high byte, order type 4 in the low byte. It agrees
        // with the order type stored on the entry above.
        view.At(Id("PFOR")).value = 4 * 256 + 4;
        view.At(Id("FBLZ")).text.clear();
        view.At(Id("FKTO")).text.clear();
        view.At(Id("FNAM")).text.clear();
        view.At(Id("DMBT")).cents = 0;
        view.At(Id("DTRM")).value = 0;
        view.At(Id("VZCK")).text.clear();
        bool error = false;
        const std::string messages = Check(entry, error);
        // An ordinary order must raise each message of the list but 46 and 47, and a template none
        // of them. For item 4 the expected value is true without the template flag and false with
        // it; for item 46 it is false both times. Items whose text is empty are passed over, since
        // Hat could find them in an empty string.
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
    // Both rows use the same account number, so the text key alone decides. Method 13 weights the
    // base number 532013 as 5*1 + 3*2 + 2*1 + 0*2 + 1*1 + 3*2 = 20, which leaves check digit 0,
    // while 532013100 carries a 1 there.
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
        // Three purpose lines with the middle one empty. Message 105 must stay away for both text
        // keys, so such a gap is no reason for it here.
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
    // The editor gets the purpose code item PPPC in place of the text key item PTSL. The list is
    // changed before Transfer attaches it, because the view is built from it.
    items.erase(std::remove(items.begin(), items.end(), Id("PTSL")), items.end());
    items.push_back(Id("PPPC"));
    struct Case {
        const char* purpose;
        bool ninetyFour;
    };
    // The accepted purpose opens with groups of three, three and five digits. The second one fails
    // because its first group has two digits, the third because it breaks off after the first
    // slash. Free text may follow the complete number.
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
    // Code 15 means the 15th, so a first date on the 20th gives message 45 but leaves error false
    // and the order can still go on. Code 32 means the month end: the 15th gives the same message
    // and sets error, while 31 March is the last day and passes. Code 40 is weekly and has no day
    // of the month to miss.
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
        // The three items work together: MRFH switches repetition on, MINT holds the schedule code
        // and DTRM the first date that is measured against it.
        view.At(Id("MRFH")).flag = true;
        view.At(Id("MINT")).value = c.code;
        view.At(Id("DTRM")).value = c.first;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 45), c.fortyFive) << c.what;
        // This also proves that the rest of the transfer is complete, since any other error would
        // set the flag in the rows that expect false.
        EXPECT_EQ(error, c.error) << c.what << ": " << messages;
    }
}

TEST_F(EntryInput, OneOfBookingAndValueDateAloneIsAnError)
{
    TKontoeintrag* entry = Transfer();
    // Only one of the two dates is given at first, which must raise message 21 and set error. Once
    // DWER has a date too the message goes. error still holds its earlier value at the second
    // call, so only the message is looked at there.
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
    // The DM row expects an offer and no error, because the order can be carried out in euro. The
    // dollar row expects message 44 and an error, because there is nothing to offer in its place.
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
        // 19558 is 195,58 DM. Divided by the fixed rate of 1.95583 it gives 99.998, rounded to the
        // EUR 100,00 that the table expects.
        view.At(Id("DMBT")).cents = c.currency == kWaehrungDEM ? 19558 : 10000;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 44), c.fortyFour) << c.what;
        if (!c.converted.empty()) {
            // Text 34 carries the placeholder ^1 for the converted amount. It is filled in here
            // and searched for in the whole message string, since Hat compares with the raw text.
            // Without ^1 in the resource, replace would throw for a position past the end.
            std::string expected = Meldung(34);
            expected.replace(expected.find("^1"), 2, c.converted);
            EXPECT_NE(messages.find(expected), std::string::npos) << c.what << ": " << messages;
        }
        EXPECT_EQ(error, c.error) << c.what << ": " << messages;
    }
    // One account serves all the rows and no fixture member holds it, so the test releases it
    // after the last check.
    ReleaseEntity(account);
}

} // namespace entryinputtest

namespace entryinputtest {

// The banking kernel as the bank's parameters answer: the allowed text
// keys of the segment, whether it takes the purpose code, a failure.
class ParameterKernel : public KontoeintragPruefKernel {
public:
    // The answer comes from the two fields a test sets beforehand: keys as the run of text keys,
    // result as the return code. Lines and width are given as 0, whatever the segment.
    int32_t GetUeberweisungsParameter(const EintragBankZugang&, std::string_view, int16_t& lines, int16_t& width,
                                      std::string& textKeys) override
    {
        lines = 0;
        width = 0;
        textKeys = keys;
        return result;
    }
    int32_t GetAuslandsZiellaender(const EintragBankZugang&, std::vector<HBCIZiellandRecord>&) override { return 0; }
    bool IsSepaPurposeCodeErlaubt(const EintragBankZugang&, std::string_view, std::string_view code) override
    {
        // The view is copied into a string of its own, since the test reads it after the call has
        // returned and the characters behind the view may be gone by then.
        askedCode = std::string(code);
        return purposeAllowed;
    }
    int32_t GetLandNummer(std::string_view) override { return 280; }
    bool IsLandFlag2Set(std::string_view) override { return true; }
    bool IsLandFlag3Set(std::string_view) override { return true; }
    bool IsLandFlag5Set(std::string_view) override { return true; }
    std::string GetGeschaeftsvorfallSegment(int16_t, int16_t, int16_t) override { return "HKUEB"; }

    std::string keys;
    int32_t result = 0;
    bool purposeAllowed = true;
    std::string askedCode;
};

// An own account's kernel that calls every procedure an HBCI one and has
// no lead times of the bank.
class HBCIKontoKernel : public EigenkontoKernel {
public:
    bool IsHBCIProcedure(int32_t) override { return true; }
    bool IsPayPalProcedure(int32_t) override { return false; }
    // Result 1 stands for the missing answer and the two lead times are left as the caller had
    // them. The lead time in the tests thus comes from the program's own rule.
    int32_t GetVorlaufzeit(const EigenkontoZugang&, std::string_view, int32_t&, int32_t&) override { return 1; }
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang&, std::string_view, int16_t, int32_t&,
                                            int32_t&) override
    {
        return 1;
    }
    bool BPDSupportsJob(const EigenkontoZugang&, std::string_view) override { return true; }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang&, std::string_view) override { return true; }
    bool UPDIsJobAllowed(const EigenkontoZugang&, const EigenkontoUPDKonto&, std::string_view, bool&,
                         EigenkontoJobLimit&) override
    {
        return true;
    }
    int32_t UPDFindAccount(const EigenkontoZugang&, const EigenkontoUPDKonto&, int16_t& index) override
    {
        index = 0;
        return 1;
    }
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t, EigenkontoUPDEintrag&) override { return 1; }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang&, const EigenkontoUPDKonto&,
                                   EigenkontoSepaVerbindung&) override
    {
        return 1;
    }
    bool IsValidSepaCreditorId(std::string_view) override { return true; }
};

// The day the tests run on is fixed to Monday, 11 March 2024, so that today and tomorrow in the
// tables stay the same dates.
constexpr DMYLong kHeute = MakeDMYLong(2024, 3, 11);

// Adds to the base fixture an own account with IBAN and BIC, the two kernels and a fixed today.
// Auftrag builds an order on that account, the test sets limits, keys or permissions and changes
// editor items, and Check then asks the kernels registered here. The account is shared by all rows
// of a test, so a changed limit or IBAN lasts until it is set again.
class EntryInputAccount : public EntryInput {
public:
    void SetUp() override
    {
        EntryInput::SetUp();
        // A skip in the base SetUp only returns from that function, so each level has to ask for
        // itself before it builds on what the base prepared.
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return kHeute; });
        SetKontoeintragPruefKernel(&fKernel);
        SetEigenkontoKernel(&fKontoKernel);
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(12, nullptr);
        fOwn->fZugangsart = kKernelZugangsart;
        fOwn->fVerfahren = 1;
        fOwn->fIBAN = "DE89370400440532013000";
        fOwn->fBIC = "COBADEFFXXX";
    }
    void TearDown() override
    {
        // The kernels are members of this fixture, so they are taken out of the global
        // registration before the object goes away.
        SetEigenkontoKernel(nullptr);
        SetKontoeintragPruefKernel(nullptr);
        // TearDown also runs after a skipped SetUp, and then the account was not created.
        if (fOwn)
            ReleaseEntity(fOwn);
        fOwn = nullptr;
        EntryInput::TearDown();
    }

    // A transfer of the kind on the own account, in channel and order type.
    TKontoeintrag* Auftrag(int16_t kind, int16_t channel, int16_t orderType, bool foreign = false)
    {
        // A domestic order comes from Transfer and keeps its stored channel 4 and order type 1.
        // The values under test then stand in the editor alone, so the check must read them from
        // PFOR. A foreign order is built here with the values stored as well, and without the
        // national bank code and account of Transfer.
        TKontoeintrag* entry = foreign ? Keep(NewKontoeintrag(kKontoeintragType, 0, kind)) : Transfer(kind);
        if (foreign) {
            entry->fStatus = channel;
            entry->fAuftragsart = orderType;
            entry->SetBetragInWaehrung(kWaehrungEUR, 12345);
            Attach(entry, AllEditorItems(), true);
            entry->WriteToView();
        }
        FakeItemView& view = View(entry);
        view.fEigenkonto = fOwn;
        // Channel 3 with order type 1 becomes 3 * 256 + 1 = 769.
        view.At(Id("PFOR")).value = channel * 256 + orderType;
        // Both dates are set to the fixed today in place of the stored 15 March. Tests about lead
        // time then move DTRM only.
        view.At(Id("DPAF")).value = kHeute;
        view.At(Id("DTRM")).value = kHeute;
        view.At(Id("VZCK")).text = "Rechnung 4711";
        return entry;
    }

    ParameterKernel fKernel;
    HBCIKontoKernel fKontoKernel;
    TEigenkonto* fOwn = nullptr;
};

TEST_F(EntryInputAccount, AChannelOrOrderTypeTheAccountRefusesIsAnError)
{
    for (bool allowed : {true, false}) {
        fErlaubnis.allowed = allowed;
        // The permission object lives as long as the test, so the questions of the first round are
        // cleared before the second.
        fErlaubnis.asked.clear();
        TKontoeintrag* entry = Auftrag(kArtUeberweisung, 3, 1);
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 13), !allowed) << messages;
        if (!allowed)
            EXPECT_TRUE(error);
        // Channel from the high byte, order type from the low byte.
        ASSERT_FALSE(fErlaubnis.asked.empty());
        EXPECT_EQ(fErlaubnis.asked.back(), std::make_pair(int16_t{3}, int16_t{1}));
    }
}

TEST_F(EntryInputAccount, AnAmountAboveTheChannelsLimitIsAWarning)
{
    // The limits are in cents: 100,00 for an order in general and 200,00 for online access.
    fOwn->fHoechstbetrag = 10000;
    fOwn->fZugangHoechstbetrag = 20000;
    struct Case {
        const char* what;
        int16_t channel;
        double cents;
        bool fourteen;
    };
    // Channel 3 is measured against the first limit and channel 4 against the second, which is why
    // 12345 is too much on paper but not online. The comparison is strict: 10000 at a limit of
    // 10000 passes, 20001 at a limit of 20000 does not. Channel 2 is not measured at all, even
    // with 1e9 cents.
    const Case cases[] = {
        {"paper order above the order limit", 3, 12345, true},
        {"paper order at the order limit", 3, 10000, false},
        {"online order above the order limit, under the online one", 4, 12345, false},
        {"online order above the online limit", 4, 20001, true},
        {"a booking outside the order channels", 2, 1e9, false},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Auftrag(kArtUeberweisung, c.channel, 1);
        View(entry).At(Id("DMBT")).cents = c.cents;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 14), c.fourteen) << c.what << ": " << messages;
    }
    // A limit of 0 is no limit.
    fOwn->fHoechstbetrag = 0;
    TKontoeintrag* entry = Auftrag(kArtUeberweisung, 3, 1);
    View(entry).At(Id("DMBT")).cents = 99999999;
    bool error = false;
    EXPECT_FALSE(Hat(Check(entry, error), 14));
}

TEST_F(EntryInputAccount, AScheduledOrderNeedsItsLeadTime)
{
    // A scheduled order on paper needs one day; no bank asks for a latest.
    struct Case {
        const char* what;
        DMYLong first;
        bool vorlage, fortySix;
    };
    // Today is the 11th, and with one day of lead the 12th is the first date that passes. A
    // template is not held to it, since its date is not yet the date of an order.
    const Case cases[] = {
        {"executed today", kHeute, false, true},
        {"executed tomorrow", MakeDMYLong(2024, 3, 12), false, false},
        {"a template executed today", kHeute, true, false},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Auftrag(kArtUeberweisung, 3, 4);
        entry->fIstVorlage = c.vorlage;
        View(entry).At(Id("DTRM")).value = c.first;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 46), c.fortySix) << c.what << ": " << messages;
        EXPECT_FALSE(Hat(messages, 47)) << c.what;
    }
}

TEST_F(EntryInputAccount, TheBanksTextKeysMustHoldTheOrdersKey)
{
    // The run holds two digits a key: "51" must start at the first digit
    // of one, so "0515" (a 51 across two keys) does not hold it.
    struct Case {
        const char* what;
        const char* keys;
        int32_t result;
        int16_t channel;
        bool forty;
    };
    // Read in pairs, "0551" gives 05 and 51, while "0515" gives 05 and 15 although a plain search
    // would find 51 at the second digit. An empty run, a result other than 0 and a channel other
    // than online each mean that there is nothing to judge by, so no message comes.
    const Case cases[] = {
        {"the key in the run", "0551", 0, 4, false},
        {"the digits across two keys", "0515", 0, 4, true},
        {"the key missing", "0553", 0, 4, true},
        {"no keys given", "", 0, 4, false},
        {"the kernel failing", "0553", 9010, 4, false},
        {"not online", "0553", 0, 3, false},
    };
    for (const Case& c : cases) {
        fKernel.keys = c.keys;
        fKernel.result = c.result;
        TKontoeintrag* entry = Auftrag(kArtUeberweisung, c.channel, 1);
        View(entry).At(Id("PTSL")).value = 51;
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 40), c.forty) << c.what << ": " << messages;
    }
}

TEST_F(EntryInputAccount, APurposeCodeTheBankRefusesIsAWarning)
{
    std::vector<uint32_t> items = AllEditorItems();
    items.erase(std::remove(items.begin(), items.end(), Id("PTSL")), items.end());
    items.push_back(Id("PPPC"));
    for (bool allowed : {true, false}) {
        fKernel.purposeAllowed = allowed;
        // Transfer is used directly because Auftrag takes the full item list, while this order
        // needs the list with PPPC in place of PTSL. Own account, channel and order type are
        // therefore set by hand below.
        TKontoeintrag* entry = Transfer(kArtSepaUeberweisung, items);
        FakeItemView& view = View(entry);
        view.fEigenkonto = fOwn;
        view.At(Id("PFOR")).value = 4 * 256 + 34;
        view.At(Id("PPPC")).value = TextToPurposeCode("SALA");
        view.At(Id("FBLZ")).text = "BNPAFRPPXXX";
        view.At(Id("FKTO")).text = "FR1420041010050500013M02606";
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 40), !allowed) << messages;
        // The kernel must be asked with the four letters, not the number the editor item holds,
        // and it must be asked whether or not it then refuses.
        EXPECT_EQ(fKernel.askedCode, "SALA");
    }
}

TEST_F(EntryInputAccount, SplitLinesMustAddUpToTheAmount)
{
    struct Case {
        double lines[2];
        bool thirtyThree;
    };
    // The order is over 12345 cents. 10000 + 2345 meets it exactly, 10000 + 2000 leaves 345
    // unassigned and raises message 33.
    const Case cases[] = {{{10000, 2345}, false}, {{10000, 2000}, true}};
    for (const Case& c : cases) {
        TKontoeintrag* entry = Auftrag(kArtUeberweisung, 3, 1);
        // The entry is stored first, because the split lines below refer to it by its ID.
        entry->PrepareNew();
        entry->Save(nullptr, 0);
        for (double cents : c.lines) {
            auto* line = new TKontoeintragKategorie();
            line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
            line->PrepareNew();
            line->fKategorieID = 7;
            line->SetBetrag(kWaehrungEUR, cents);
            line->Save(nullptr, 0);
            ReleaseEntity(line);
        }
        // The editor's list learns of lines stored past it by a refresh.
        entry->GetKategorieSplits()->Refresh();
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 33), c.thirtyThree) << messages;
    }
}

TEST_F(EntryInputAccount, SepaOrdersNeedTheOwnIBAN)
{
    struct Case {
        const char* what;
        int16_t kind, orderType;
        const char* ownIBAN;
        bool seventyOne;
    };
    const Case cases[] = {
        {"transfer from an account with IBAN", kArtSepaUeberweisung, 34, "DE89370400440532013000", false},
        {"transfer from an account without", kArtSepaUeberweisung, 34, "", true},
        {"debit from an account without", kArtSepaLastschrift, 36, "", true},
    };
    for (const Case& c : cases) {
        // The account is shared by the rows, so its IBAN is set anew for each. The counter-party's
        // BIC and IBAN are complete in all of them, which leaves the own IBAN as the difference.
        fOwn->fIBAN = c.ownIBAN;
        TKontoeintrag* entry = Auftrag(c.kind, 4, c.orderType);
        FakeItemView& view = View(entry);
        view.At(Id("FBLZ")).text = "COBADEFFXXX";
        view.At(Id("FKTO")).text = "DE89370400440532013000";
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 71), c.seventyOne) << c.what << ": " << messages;
    }
}

TEST_F(EntryInputAccount, AForeignPaymentNeedsPayeeAndAWholeChargesAccount)
{
    std::string full;
    SetAdressOrt(full, "Paris");
    SetAdressLand(full, "FR");
    std::string noTown;
    SetAdressLand(noTown, "FR");
    struct Case {
        const char* what;
        std::string address;
        AuslandBankFelder bank;
        bool seventyThree, seventySix, seventyNine;
    };
    // Each set of fields is copied from the one before and extended: a bank with its address, then
    // a charges account number, then that account's bank and currency. The last one stays at its
    // defaults.
    AuslandBankFelder bank;
    bank.Name = "BNP";
    bank.Strasse = "Rue 1";
    bank.Ort = "Paris";
    AuslandBankFelder charges = bank;
    charges.EntgeltKonto = "532013000";
    AuslandBankFelder wholeCharges = charges;
    wholeCharges.EntgeltBankID = 5;
    wholeCharges.EntgeltWaehrung = kWaehrungEUR;
    AuslandBankFelder noBank;
    // Each row but the complete ones lacks one thing and expects one message. A payee address
    // without town gives 73, a charges account number without its bank and currency gives 76, and
    // an empty bank code with no bank address gives 79. With no charges account at all, as in the
    // first row, 76 stays away.
    const Case cases[] = {
        {"all given", full, bank, false, false, false},
        {"payee without town", noTown, bank, true, false, false},
        {"charges account without bank and currency", full, charges, false, true, false},
        {"whole charges account", full, wholeCharges, false, false, false},
        {"no bank code and no bank address", full, noBank, false, false, true},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Auftrag(kArtAuslandUeberweisung, 4, 30, true);
        FakeItemView& view = View(entry);
        view.At(Id("FANS")).text = c.address;
        view.At(Id("FNAM")).text = "Jean Dupont";
        view.At(Id("FKTO")).text = "123456";
        // With the bank code empty in all rows, the bank can be known only from its name and
        // address in SetAuslandBank.
        view.At(Id("FBLZ")).text.clear();
        view.At(Id("PZHL")).value = 10;
        view.At(Id("ENAM")).text = "Max Muster";
        view.At(Id("EOrt")).text = "Berlin";
        view.SetAuslandBank(c.bank);
        bool error = false;
        const std::string messages = Check(entry, error);
        EXPECT_EQ(Hat(messages, 73), c.seventyThree) << c.what << ": " << messages;
        EXPECT_EQ(Hat(messages, 76), c.seventySix) << c.what << ": " << messages;
        EXPECT_EQ(Hat(messages, 79), c.seventyNine) << c.what << ": " << messages;
        EXPECT_FALSE(Hat(messages, 72)) << c.what;
    }
}

} // namespace entryinputtest
