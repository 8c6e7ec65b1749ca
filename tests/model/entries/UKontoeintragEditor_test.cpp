// The entry's side of its editor against an item table: every kind filled
// and read back unchanged, one change per compared item found, missing
// items skipped, and the edge cases of filling and reading.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EditorItemView.h"
#include "EntryTestSupport.h"
#include "UAuslandExtension.h"
#include "UKontoeintragArten.h"
#include "UMapPopup.h"

namespace entryeditortest {

using namespace entrytest;

constexpr DMYLong kMaerz = MakeDMYLong(2024, 3, 15);
// This date differs from those that Entry() sets, so where a test finds it, the test itself put it
// there.
constexpr DMYLong kApril = MakeDMYLong(2024, 4, 2);

// Tests take an entry from Entry(), attach a fake item table with View(), and call WriteToView()
// to fill the items. They then change items as a user would and either ask IsModified() or store
// the items with ReadFromView(). The order matters: changes made before WriteToView() may be
// overwritten by it.
class EntryEditor : public EntryEditorTest {
public:

    // An entry of the kind with every field the editor shows set, as stored.
    TKontoeintrag* Entry(int16_t kind, uint32_t typeCode = kKontoeintragType)
    {
        // The entry is handed to the fixture, and the tests below do not release it themselves.
        TKontoeintrag* e = Keep(NewKontoeintrag(typeCode, 0, kind));
        e->fStatus = 4;
        e->fAuftragsart = 1;
        e->fPurposeCode = 51;
        e->fVerwendungszweck = "Miete Maerz 2024";
        e->fVerwendungszweckPlatzhalter.Anzahl = 1;
        // The 6 and the 5 fit the start and length of "Maerz" in the purpose text, counted from
        // zero, so a changed purpose text needs a matching run.
        e->fVerwendungszweckPlatzhalter.Eintraege[0] = {6, 5, 2360, 0x7D};
        e->fNotiz = "Notiz";
        e->fErfassungsort = "Koeln";
        e->fSchecknummer = 17;
        e->SetFremdBankcode("37040044");
        e->SetFremdKontonummer("532013000");
        e->SetFremdkontoName("Max Muster");
        e->fFremdAdresse = "Hauptstr. 1";
        e->fErfassungsdatum = MakeDMYLong(2024, 3, 1);
        e->fBuchungsdatum = kMaerz;
        e->fAusfuehrungsdatum = kMaerz;
        e->fLetzteAusfuehrung = kMaerz;
        e->fSkontoDatum = MakeDMYLong(2024, 3, 10);
        e->fAusgefuehrtDatum = MakeDMYLong(2024, 3, 16);
        e->fSepaReferenz = "E2E-1";
        e->fMandatsreferenz = "MANDAT-1";
        e->fMandatsdatum = MakeDMYLong(2023, 1, 2);
        e->fGlaeubigerID = "DE98ZZZ09999999999";
        e->fSequenzTyp = 1;
        e->fGesperrt = true;
        // This has to come before the switch. The discount is stored in the same saldo fields as a
        // balance, so setting it later would overwrite the balance of the kinds that have one.
        e->SetSkonto(false, kWaehrungEUR, 250);
        switch (kind) {
        case kArtSaldo:
            e->SetSaldoInWaehrung(kWaehrungEUR, 150000);
            e->fGebuchtDatum = e->fBuchungsdatum = e->fValutaDatum = kMaerz;
            break;
        case kArtKontoauszug:
            e->SetSaldoInWaehrung(kWaehrungEUR, 100000);
            // For a statement the amount is the closing balance: it opens at 1000.00 and closes at
            // 1250.00.
            e->SetBetragInWaehrung(kWaehrungEUR, 125000);
            e->fGebuchtDatum = e->fBuchungsdatum = e->fValutaDatum = kMaerz;
            break;
        case kArtSammler:
            e->SetBetragInWaehrung(kWaehrungEUR, 40000);
            e->fGebuchtDatum = e->fBuchungsdatum = e->fValutaDatum = kMaerz;
            break;
        default:
            // Kinds that end up here keep the discount in their saldo fields and get neither a
            // booked date nor a value date. Tests that need a booked entry set these dates
            // themselves.
            e->SetBetragInWaehrung(kWaehrungEUR, 12345);
            break;
        }
        return e;
    }

    FakeItemView& View(TKontoeintrag* entry, const std::vector<uint32_t>& items = AllEditorItems(),
                       bool foreign = false)
    {
        FakeItemView& view = Attach(entry, items, foreign);
        // The popup starts with a known menu, so a test can tell whether WriteToView() replaced
        // it. A reduced item list may lack the popup, hence the check.
        if (FakeItem* popup = view.Find(Id("PFOR")))
            popup->menuID = 2327;
        return view;
    }
};

// A kind added to this list takes part in both the full round trip and the one with missing items.
const int16_t kAlleArten[] = {kArtUeberweisung, kArtLastschrift, kArtScheckAus,  kArtScheckEin,
                              kArtUmsatz,       kArtGutschrift,  kArtBelastung,  kArtSepaUeberweisung,
                              kArtAuslandUeberweisung,          kArtSepaLastschrift, kArtSammelauftrag,
                              kArtSammler,      kArtSaldo,       kArtKontoauszug};

TEST_F(EntryEditor, EveryKindFilledAndReadBackStaysAsItWas)
{
    for (int16_t kind : kAlleArten) {
        TKontoeintrag* entry = Entry(kind);
        FakeItemView& view = View(entry);
        // The image is taken before the editor is filled, so a change made by WriteToView() is
        // caught as well as one made by ReadFromView(). Comparing the whole record also covers
        // stored fields that have no item.
        const Image before = WriteImage(entry, kKontoeintragRecordLength);
        entry->WriteToView();
        EXPECT_FALSE(entry->IsModified()) << "kind " << kind;
        entry->ReadFromView();
        EXPECT_EQ(WriteImage(entry, kKontoeintragRecordLength), before) << "kind " << kind;
        EXPECT_FALSE(entry->IsModified()) << "kind " << kind;
        // Shows that the editor was really filled; an editor left untouched could not give this
        // text.
        EXPECT_EQ(view.GetItemText(Id("MEMO")), "Notiz") << "kind " << kind;
    }
}

TEST_F(EntryEditor, EachComparedItemChangedMakesTheEntryModified)
{
    using Change = std::function<void(FakeItemView&)>;
    // These helpers build the changes for the table below. The array reference takes only literals
    // of four characters plus the terminator. The item and the value are captured by copy because
    // the change runs long after the helper has returned.
    const auto text = [](const char (&id)[5], std::string value) {
        const uint32_t item = Id(id);
        return Change([=](FakeItemView& v) { v.At(item).text = value; });
    };
    // The delta is added to what WriteToView() put into the item, so the result differs from the
    // stored value without the table having to know it.
    const auto value = [](const char (&id)[5], int32_t delta) {
        const uint32_t item = Id(id);
        return Change([=](FakeItemView& v) { v.At(item).value += delta; });
    };
    const auto flip = [](const char (&id)[5]) {
        const uint32_t item = Id(id);
        return Change([=](FakeItemView& v) { v.At(item).flag = !v.At(item).flag; });
    };
    struct Case {
        int16_t kind;
        const char* what;
        Change change;
    };
    // Absolute values have to differ from those set by Entry(), or the row would change nothing:
    // cheque number 18 stands against 17, and 3 percent against 2.5.
    const Case cases[] = {
        {kArtUeberweisung, "booking date", value("DGBH", 1)},
        {kArtUeberweisung, "planned date", value("DPAF", 1)},
        {kArtUeberweisung, "value date", value("DWER", 1)},
        {kArtUeberweisung, "place", text("EORT", "Bonn")},
        {kArtUeberweisung, "counter-party account", text("FKTO", "12345")},
        {kArtUeberweisung, "counter-party name", text("FNAM", "Erika")},
        {kArtUeberweisung, "counter-party bank", text("FBLZ", "10020030")},
        {kArtUeberweisung, "address", text("FANS", "Nebenstr. 2")},
        {kArtUeberweisung, "state and order type", value("PFOR", 256)},
        {kArtUeberweisung, "text key", value("PTSL", 1)},
        {kArtUeberweisung, "end-to-end reference", text("EREF", "E2E-2")},
        {kArtUeberweisung, "cheque number", [](FakeItemView& v) { v.At(Id("SHNO")).number = 18; }},
        {kArtUeberweisung, "amount", [](FakeItemView& v) { v.At(Id("DMBT")).cents += 1; }},
        {kArtUeberweisung, "currency", [](FakeItemView& v) { v.At(Id("DMBT")).currency = kWaehrungDEM; }},
        {kArtUeberweisung, "executed date", value("DSAF", 1)},
        {kArtUeberweisung, "discount date", value("DSSK", 1)},
        {kArtUeberweisung, "absolute discount", flip("CSKD")},
        {kArtUeberweisung, "discount percentage", [](FakeItemView& v) { v.At(Id("TSKP")).number = 3; }},
        {kArtUeberweisung, "repeat flag", flip("MRFH")},
        {kArtUeberweisung, "memo", text("MEMO", "anders")},
        {kArtUeberweisung, "purpose", text("VZCK", "Miete April")},
        {kArtUeberweisung, "placeholder run", [](FakeItemView& v) { v.fRuns.Eintraege[0].Laenge = 4; }},
        {kArtUeberweisung, "placeholder count", [](FakeItemView& v) { v.fRuns.Anzahl = 0; }},
        {kArtUeberweisung, "lock", flip("LOCK")},
        {kArtSepaLastschrift, "mandate reference", text("MIID", "MANDAT-2")},
        {kArtSepaLastschrift, "mandate date", value("MDAT", 1)},
        {kArtSepaLastschrift, "creditor id", text("MCID", "DE00ZZZ00000000000")},
        {kArtSepaLastschrift, "sequence type",
         [](FakeItemView& v) {
             // The sequence type is spread over several flags, so the mark is moved from one item
             // to the other, as a choice in the editor would do.
             v.At(Id("MLFR")).flag = false;
             v.At(Id("MLRC")).flag = true;
         }},
        {kArtSammelauftrag, "collective planned date", value("DPAF", 1)},
        {kArtSammelauftrag, "collective value date", value("DWER", 1)},
        {kArtSammelauftrag, "collective memo", text("MEMO", "x")},
        {kArtSammler, "collector booking date", value("DGBH", 1)},
        {kArtSammler, "collector purpose", text("VZCK", "x")},
        {kArtKontoauszug, "statement number", [](FakeItemView& v) { v.At(Id("SHNO")).number = 18; }},
        {kArtKontoauszug, "opening balance", [](FakeItemView& v) { v.At(Id("bSDA")).cents += 1; }},
        {kArtKontoauszug, "statement booking date", value("DGBH", 1)},
        {kArtSaldo, "balance", [](FakeItemView& v) { v.At(Id("bSDA")).cents -= 1; }},
        {kArtSaldo, "balance memo", text("MEMO", "x")},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh entry and view, so that only its own change can be the reason for
        // the result.
        TKontoeintrag* entry = Entry(c.kind);
        FakeItemView& view = View(entry);
        entry->WriteToView();
        // Without this check, an entry that already counted as modified would pass the row
        // whatever the change did.
        ASSERT_FALSE(entry->IsModified()) << c.what;
        c.change(view);
        EXPECT_TRUE(entry->IsModified()) << c.what;
    }
}

TEST_F(EntryEditor, ForeignItemsAreComparedAndReadBack)
{
    struct Case {
        const char* what;
        std::function<void(FakeItemView&)> change;
        std::function<bool(TKontoeintrag*)> stored;
    };
    // Each row pairs a change in the editor with the getter that must show it after reading. The
    // bank name is kept in the view's own bank record and not in an item. The instruction key is
    // chosen by position and translated through a map: position 5 stands for key 9.
    const Case cases[] = {
        {"payment kind", [](FakeItemView& v) { v.At(Id("PZHL")).value = 21; },
         [](TKontoeintrag* e) { return e->GetAuslandZahlungsart() == 21; }},
        {"charges rule", [](FakeItemView& v) { v.At(Id("PENT")).value = 2; },
         [](TKontoeintrag* e) { return e->GetAuslandEntgeltregelung() == 2; }},
        {"bank name", [](FakeItemView& v) { v.fBank.Name = "Banque de France"; },
         [](TKontoeintrag* e) { return e->GetAuslandBankName() == "Banque de France"; }},
        {"instruction key 1 through its map", [](FakeItemView& v) { v.At(Id("PWS1")).popupIndex = 5; },
         [](TKontoeintrag* e) { return e->GetAuslandWeisungsschluessel(1) == 9; }},
        {"instruction text", [](FakeItemView& v) { v.At(Id("PWST")).text = "eilig"; },
         [](TKontoeintrag* e) { return e->GetAuslandWeisungszusatz() == "eilig"; }},
        {"order note", [](FakeItemView& v) { v.At(Id("POR2")).text = "Vermerk"; },
         [](TKontoeintrag* e) { return e->GetAuslandOrdervermerk(2) == "Vermerk"; }},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Entry(kArtAuslandUeberweisung);
        ASSERT_NE(entry->GetAuslandExtension(), nullptr);
        // Gives the popup a known start, so the row that selects position 5 is a real change from
        // position 2.
        entry->SetAuslandWeisungsschluessel(1, 4);
        FakeItemView& view = View(entry, AllEditorItems(), true);
        entry->WriteToView();
        // Key 4 is the third item of its map (after no key and 02), zero-based 2.
        EXPECT_EQ(view.At(Id("PWS1")).popupIndex, 2) << c.what;
        ASSERT_FALSE(entry->IsModified()) << c.what;
        c.change(view);
        EXPECT_TRUE(entry->IsModified()) << c.what;
        entry->ReadFromView();
        EXPECT_TRUE(c.stored(entry)) << c.what;
        // Once the change is stored, entry and editor agree again.
        EXPECT_FALSE(entry->IsModified()) << c.what;
    }
}

TEST_F(EntryEditor, MissingItemsAreSkippedAndCountAsEqual)
{
    // With only these three items present, filling, comparing and reading all have to cope with
    // items that are not there.
    const std::vector<uint32_t> few = {Id("MEMO"), Id("DMBT"), Id("VZCK")};
    for (int16_t kind : kAlleArten) {
        TKontoeintrag* entry = Entry(kind);
        FakeItemView& view = View(entry, few);
        const Image before = WriteImage(entry, kKontoeintragRecordLength);
        entry->WriteToView();
        EXPECT_FALSE(entry->IsModified()) << "kind " << kind;
        entry->ReadFromView();
        // A missing item leaves its stored field alone; it is not read as empty or zero.
        EXPECT_EQ(WriteImage(entry, kKontoeintragRecordLength), before) << "kind " << kind;
        EXPECT_FALSE(entry->IsModified()) << "kind " << kind;
        EXPECT_FALSE(view.HasItem(Id("LOCK")));
    }
}

TEST_F(EntryEditor, AnAccountBookTransferShowsItsBookDate)
{
    TKontoeintrag* entry = Entry(kArtUeberweisung, kKontobuchEintragType);
    // The account book date takes the place of the planned date in the editor. It is April while
    // the other dates are in March, so the two cannot be mixed up.
    entry->fKontobuchDatum = kApril;
    FakeItemView& view = View(entry);
    entry->WriteToView();
    EXPECT_TRUE(view.At(Id("LOCK")).dimmed);
    EXPECT_EQ(view.At(Id("DAUS")).value, kApril);
    EXPECT_EQ(view.fZweckDatum, kApril);
    // The menu was 2327 when View() attached the editor, so WriteToView() has exchanged it.
    EXPECT_EQ(view.At(Id("PFOR")).menuID, 2332);

    // The same kind outside the account book is the counterpart: the lock stays usable and shows
    // the stored state, and the menu is left as it was.
    TKontoeintrag* order = Entry(kArtUeberweisung);
    FakeItemView& orderView = View(order);
    order->WriteToView();
    EXPECT_FALSE(orderView.At(Id("LOCK")).dimmed);
    EXPECT_TRUE(orderView.At(Id("LOCK")).flag);
    EXPECT_EQ(orderView.At(Id("PFOR")).menuID, 2327);
}

TEST_F(EntryEditor, EmptyReferencesDimTheirItemsAndLabels)
{
    struct Case {
        const char* what;
        std::function<void(TKontoeintrag*)> set;
        const char* item;
        const char* label;
        bool dimmed;
    };
    // What counts as empty depends on the field: 0 for the primanota, -1 for the TAN and an empty
    // string for the references. The item and its label have to be dimmed together.
    const Case cases[] = {
        {"no primanota", [](TKontoeintrag* e) { e->fPrimanota = 0; }, "PRIM", "sPRM", true},
        {"a primanota", [](TKontoeintrag* e) { e->fPrimanota = 4711; }, "PRIM", "sPRM", false},
        {"no TAN", [](TKontoeintrag* e) { e->fTAN = -1; }, "TAN1", "TANS", true},
        {"a TAN", [](TKontoeintrag* e) { e->fTAN = 123456; }, "TAN1", "TANS", false},
        {"no customer reference", [](TKontoeintrag* e) { e->fKundenReferenz.clear(); }, "KREF", "sKRE", true},
        {"a customer reference", [](TKontoeintrag* e) { e->fKundenReferenz = "K-1"; }, "KREF", "sKRE", false},
        {"a bank reference", [](TKontoeintrag* e) { e->fBankReferenz = "B-1"; }, "BREF", "sBRE", false},
        {"no return reference", [](TKontoeintrag* e) { e->fRueckgabeReferenz.clear(); }, "RREF", "sRRE", true},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Entry(kArtUmsatz);
        c.set(entry);
        FakeItemView& view = View(entry);
        entry->WriteToView();
        EXPECT_EQ(view.At(Id(c.item)).dimmed, c.dimmed) << c.what;
        EXPECT_EQ(view.At(Id(c.label)).dimmed, c.dimmed) << c.what;
    }
    // The primanota is stored as a number but shown as text.
    TKontoeintrag* entry = Entry(kArtUmsatz);
    entry->fPrimanota = 4711;
    FakeItemView& view = View(entry);
    entry->WriteToView();
    EXPECT_EQ(view.At(Id("PRIM")).text, "4711");
}

TEST_F(EntryEditor, TheRepetitionCountDecidesTheLastExecution)
{
    // Monthly on the 15th, first execution 15 March 2024.
    struct Case {
        const char* what;
        bool limited;
        int32_t count;
        int16_t storedCount;
        DMYLong last;
    };
    // The last execution lies count - 1 periods after the first. Three monthly executions fall on
    // 15 March, 15 April and 15 May, while a single one ends on the first date. Without an end, a
    // marker is stored as the count and the last date is 0.
    const Case cases[] = {
        {"no end", false, 0, kUnbegrenztAusfuehrungen, 0},
        {"three executions end two periods on", true, 3, 3, MakeDMYLong(2024, 5, 15)},
        {"one execution ends at the first", true, 1, 1, kMaerz},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Entry(kArtUeberweisung);
        entry->fAuftragsart = 6; // a standing order
        entry->fStatus = 2;
        entry->fWiederholung = true;
        entry->fTurnusCode = 15;
        // Differs from the counts expected in the table, so a count that was not read back would
        // show.
        entry->fAnzahlAusfuehrungen = 12;
        FakeItemView& view = View(entry);
        entry->WriteToView();
        // The flag decides whether the count applies. When it is off, the 0 in the count item is
        // not stored.
        view.At(Id("RMNY")).flag = c.limited;
        view.At(Id("MANY")).value = c.count;
        entry->ReadFromView();
        EXPECT_EQ(entry->fAnzahlAusfuehrungen, c.storedCount) << c.what;
        EXPECT_EQ(entry->fLetzteAusfuehrung, c.last) << c.what;
        EXPECT_EQ(entry->fTurnusCode, 15) << c.what;
    }
}

TEST_F(EntryEditor, AmountsFollowTheEditorOnlyWhenChanged)
{
    // 195,58 DM stored beside 100,01 EUR: the pair is not the exact rate,
    // so any conversion would show.
    TKontoeintrag* entry = Entry(kArtUeberweisung);
    entry->SetWaehrung(kWaehrungDEM);
    // The fields are written directly because SetBetragInWaehrung() would compute one from the
    // other and make the pair exact.
    entry->fBetragDM = 19558;
    entry->fBetragEUR = 10001;
    FakeItemView& view = View(entry);
    entry->WriteToView();
    // Reading an unchanged editor must not convert anew: from 195.58 DM the euro field would
    // become 100.00 and lose its cent.
    entry->ReadFromView();
    EXPECT_EQ(entry->fBetragDM, 19558);
    EXPECT_EQ(entry->fBetragEUR, 10001);

    // Currency and amount are changed together, as when a user types a new euro amount; the entry
    // then takes over both.
    view.At(Id("DMBT")).currency = kWaehrungEUR;
    view.At(Id("DMBT")).cents = 5000;
    entry->ReadFromView();
    EXPECT_EQ(entry->GetWaehrung(), kWaehrungEUR);
    EXPECT_EQ(entry->GetBetrag(kWaehrungEUR), 5000);
}

TEST_F(EntryEditor, AStatementsClosingBalanceMovesWithItsOpeningBalance)
{
    TKontoeintrag* entry = Entry(kArtKontoauszug);
    FakeItemView& view = View(entry);
    entry->WriteToView();
    EXPECT_EQ(view.At(Id("bSDA")).cents, 100000);
    EXPECT_EQ(view.At(Id("bSDN")).cents, 125000);
    // Only the opening balance is edited. The closing balance moves by the same 100.00, so the
    // turnover between them stays at 250.00: 1100.00 to 1350.00 instead of 1000.00 to 1250.00.
    view.At(Id("bSDA")).cents += 10000;
    entry->ReadFromView();
    EXPECT_EQ(entry->GetSaldo(kWaehrungEUR), 110000);
    EXPECT_EQ(entry->GetBetragOhneSaldo(kWaehrungEUR), 135000);
    EXPECT_FALSE(entry->IsModified());
}

TEST_F(EntryEditor, ACheckIssuedWithOnlyAnAddressIsNamedAfterItsFirstLine)
{
    TKontoeintrag* entry = Entry(kArtScheckAus);
    FakeItemView& view = View(entry);
    entry->WriteToView();
    view.At(Id("FNAM")).text.clear();
    // A carriage return separates the address lines. The first line is copied into the name and
    // also stays in the address.
    view.At(Id("FANS")).text = "Erika Mustermann\rHeidestr. 17\rKoeln";
    entry->ReadFromView();
    EXPECT_EQ(entry->fFremdkontoName, "Erika Mustermann");
    EXPECT_EQ(entry->fFremdAdresse, "Erika Mustermann\rHeidestr. 17\rKoeln");

    TKontoeintrag* transfer = Entry(kArtUeberweisung);
    FakeItemView& transferView = View(transfer);
    transfer->WriteToView();
    // For a transfer an emptied name stays empty, although the entry still has an address. The
    // rule belongs to the cheque.
    transferView.At(Id("FNAM")).text.clear();
    transfer->ReadFromView();
    EXPECT_EQ(transfer->fFremdkontoName, "");
}

TEST_F(EntryEditor, DMCollectivesShowTheirEuroValueAndEuroOnesNothing)
{
    TKontoeintrag* dm = Entry(kArtSammler);
    dm->SetWaehrung(kWaehrungDEM);
    // The bracketed text is made from the euro field, 10000 hundredths, with a decimal comma. The
    // amount item itself stays in DM.
    dm->fBetragDM = 19558.3;
    dm->fBetragEUR = 10000;
    FakeItemView& dmView = View(dm);
    dm->WriteToView();
    EXPECT_EQ(dmView.At(Id("oSDN")).text, "(EUR 100,00)");
    EXPECT_EQ(dmView.At(Id("bSDN")).currency, kWaehrungDEM);

    TKontoeintrag* eur = Entry(kArtSammler);
    FakeItemView& eurView = View(eur);
    eur->WriteToView();
    EXPECT_EQ(eurView.At(Id("oSDN")).text, "");
    EXPECT_EQ(eurView.At(Id("bSDN")).cents, 40000);
}

TEST_F(EntryEditor, ACollectiveOrderShowsThePlannedOrTheBookedDates)
{
    // Entry() gives this kind no booked or value date, so it counts as planned and shows the
    // planned date.
    TKontoeintrag* planned = Entry(kArtSammelauftrag);
    FakeItemView& plannedView = View(planned);
    planned->WriteToView();
    EXPECT_TRUE(plannedView.At(Id("DPAF")).shown);
    EXPECT_FALSE(plannedView.At(Id("DWER")).shown);
    EXPECT_FALSE(plannedView.At(Id("sGBH")).shown);

    TKontoeintrag* booked = Entry(kArtSammelauftrag);
    // With both dates set the order counts as booked. The planned date is hidden, its label is
    // disabled, and the value date takes over.
    booked->fValutaDatum = booked->fGebuchtDatum = kApril;
    FakeItemView& bookedView = View(booked);
    booked->WriteToView();
    EXPECT_FALSE(bookedView.At(Id("DPAF")).shown);
    EXPECT_FALSE(bookedView.At(Id("sPAF")).enabled);
    EXPECT_TRUE(bookedView.At(Id("DWER")).shown);
    EXPECT_EQ(bookedView.At(Id("DWER")).value, kApril);
}

TEST_F(EntryEditor, TheNotBookedBoxOfANewTurnoverIsShownAndAnnounced)
{
    TKontoeintrag* entry = Entry(kArtUmsatz);
    entry->SetNewTag(1);
    FakeItemView& view = View(entry);
    // Hiding the box first makes sure that it is WriteToView() that shows it.
    view.At(Id("isEW")).shown = false;
    entry->WriteToView();
    EXPECT_TRUE(view.At(Id("isEW")).shown);
    EXPECT_TRUE(view.At(Id("isEW")).flag);
    // Exactly one event is expected. The assertion also stops the test before the first element of
    // an empty list would be read.
    ASSERT_EQ(view.At(Id("isEW")).events.size(), 1u);
    EXPECT_EQ(view.At(Id("isEW")).events[0], 4);

    TKontoeintrag* transfer = Entry(kArtUeberweisung);
    FakeItemView& transferView = View(transfer);
    transferView.At(Id("isEW")).shown = false;
    transfer->WriteToView();
    EXPECT_FALSE(transferView.At(Id("isEW")).shown);
}

} // namespace entryeditortest

namespace entryeditortest {

TEST_F(EntryEditor, TheNotBookedBoxSwitchesTheTurnoverBetweenBookedAndNotBooked)
{
    // Unchecked, the turnover shows the booked panel with its own date as
    // booking and value date, and is stored as booked; checked again, the
    // dates go and so does the booked state.
    TKontoeintrag* entry = Entry(kArtUmsatz);
    entry->SetNewTag(1);
    entry->fBuchungsdatum = kMaerz;
    std::vector<uint32_t> items = AllEditorItems();
    // The date panel is chosen only if this item exists, and the general list does not contain it.
    items.push_back(Id("rDTM"));
    FakeItemView& view = View(entry, items);
    entry->WriteToView();
    ASSERT_TRUE(view.At(Id("isEW")).flag);

    // The switch alters only the editor. The entry's dates and its booked state change when
    // ReadFromView() stores the items.
    entry->ZeigeDaten(true);
    EXPECT_EQ(view.fDatumPanel, 2332);
    EXPECT_FALSE(view.At(Id("isEW")).flag);
    EXPECT_EQ(view.At(Id("DGBH")).value, kMaerz);
    EXPECT_EQ(view.At(Id("DWER")).value, kMaerz);
    // Only the booking date is edited, so after reading, the two dates must differ: April as
    // booked, March as value date.
    view.At(Id("DGBH")).value = kApril;
    entry->ReadFromView();
    EXPECT_TRUE(entry->IsGebucht());
    EXPECT_EQ(entry->fGebuchtDatum, kApril);
    EXPECT_EQ(entry->fValutaDatum, kMaerz);

    // A value date the entry already has is shown as it is.
    entry->ZeigeDaten(true);
    EXPECT_EQ(view.At(Id("DGBH")).value, kApril);

    // Going back clears both date items. Reading these zeros is what takes the booked state away
    // from the entry.
    entry->ZeigeDaten(false);
    EXPECT_EQ(view.fDatumPanel, 2331);
    EXPECT_TRUE(view.At(Id("isEW")).flag);
    EXPECT_EQ(view.At(Id("DGBH")).value, 0);
    EXPECT_EQ(view.At(Id("DWER")).value, 0);
    entry->ReadFromView();
    EXPECT_FALSE(entry->IsGebucht());
}

TEST_F(EntryEditor, ABookingTypedIntoAnOrderKeepsItsBookingAndValueDatesApart)
{
    // The order becomes a single booked order: its booking date is the
    // one typed as booked, its value date the one typed as value date.
    TKontoeintrag* entry = Entry(kArtUeberweisung);
    FakeItemView& view = View(entry);
    entry->WriteToView();
    // The two typed dates are a day apart, so swapping them or copying one over the other would
    // show. The booking date also replaces the March date that Entry() had put into
    // fBuchungsdatum.
    view.At(Id("DGBH")).value = kApril;
    view.At(Id("DWER")).value = MakeDMYLong(2024, 4, 3);
    entry->ReadFromView();
    EXPECT_EQ(entry->fGebuchtDatum, kApril);
    EXPECT_EQ(entry->fBuchungsdatum, kApril);
    EXPECT_EQ(entry->fValutaDatum, MakeDMYLong(2024, 4, 3));
}

} // namespace entryeditortest

namespace entryeditortest {

// The user names come from the entry's field texts 34 and 35.
class NamedEntry : public TKontoeintrag {
public:
    // Only the two name fields are answered here. The rest goes to the base class, so the editor
    // is otherwise filled as usual.
    void GetColumnText(int16_t field, int16_t format, std::string& text) override
    {
        if (field == 34)
            text = "Anna";
        else if (field == 35)
            text = "Bernd";
        else
            TKontoeintrag::GetColumnText(field, format, text);
    }
};

TEST_F(EntryEditor, TheEditorNamesWhoCreatedAndWhoChangedTheEntry)
{
    // The entry is created directly so that it has the derived class, and is then initialised with
    // the type and kind that Entry() would pass. The other fields that Entry() sets stay at their
    // initial values.
    auto* entry = new NamedEntry();
    entry->InitKontoeintrag(kKontoeintragType, 0, kArtUmsatz, nullptr);
    Keep(entry);
    entry->fAenderungsdatum = kApril;
    FakeItemView& view = View(entry);
    entry->WriteToView();
    EXPECT_EQ(view.At(Id("WANL")).text, "Anna");
    EXPECT_EQ(view.At(Id("WCHG")).text, "Bernd");
    EXPECT_EQ(view.At(Id("DCHG")).value, kApril);
}

} // namespace entryeditortest

namespace entryeditortest {

TEST_F(EntryEditor, TheDatePanelFollowsTheEntrysState)
{
    std::vector<uint32_t> items = AllEditorItems();
    items.push_back(Id("rDTM"));
    struct Case {
        const char* what;
        int16_t kind;
        DMYLong kontobuch, valuta;
        bool withPanelItem;
        int16_t panel;
    };
    // The panel depends on the kind and on how far the entry has come. A turnover moves from 2331
    // to 2332 once it has booked and value dates; an order moves from 2330 over 2335 in the
    // account book to 2336 when booked. Without the panel item no panel is chosen and the value
    // stays 0.
    const Case cases[] = {
        {"an order", kArtUeberweisung, 0, 0, true, 2330},
        {"a turnover in the account book", kArtUmsatz, kMaerz, 0, true, 2331},
        {"a booked turnover", kArtUmsatz, kMaerz, kApril, true, 2332},
        {"an order in the account book", kArtUeberweisung, kMaerz, 0, true, 2335},
        {"a booked order", kArtUeberweisung, kMaerz, kApril, true, 2336},
        {"an editor without a panel", kArtUeberweisung, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        TKontoeintrag* e = Entry(c.kind);
        e->fKontobuchDatum = c.kontobuch;
        e->fValutaDatum = c.valuta;
        // Booked date and value date are set together, so one column of the table decides whether
        // the entry is booked.
        e->fGebuchtDatum = c.valuta;
        FakeItemView& view = Attach(e, c.withPanelItem ? items : AllEditorItems());
        e->WriteToView();
        EXPECT_EQ(view.fDatumPanel, c.panel) << c.what;
    }
}

TEST_F(EntryEditor, TheNamedItemsThatExistLoseTheirColour)
{
    // 'sSDN' is missing from this editor, 'EORT' is not one of the items.
    TKontoeintrag* e = Entry(kArtUeberweisung);
    FakeItemView& view = Attach(e);
    e->WriteToView();
    // The vectors are compared element by element, so the order of the calls matters and an item
    // named twice would fail.
    const std::vector<uint32_t> expected = {Id("DANL"), Id("DCHG"), Id("bSDN"), Id("oSDA"),
                                            Id("oSDN"), Id("ENAM"), Id("EKTO"), Id("EBLZ")};
    EXPECT_EQ(view.fOhneFarbe, expected);
}

} // namespace entryeditortest
