// Entry templates: the 1408-byte record against a table of offsets, the
// shifted field numbers, the default names, the validation, entries made
// from a template for a date, and templates and copies made from entries.
#include <gtest/gtest.h>

#include <string>

#include "EditorItemView.h"
#include "EntryTestSupport.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UVorlageKontoeintrag.h"

namespace entrytemplatetest {

using namespace entrytest;

// Adds one own account, number 12, to the currency fixture. It is set up in memory and not saved
// here, so a test that needs the account's stored cheque counter creates one with StoredAccount
// and releases it itself.
class EntryTemplates : public EntryCurrencyTest {
public:
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        // If the base fixture skips the test, fAccount stays null. TearDown still runs then, which
        // is why it checks the pointer before releasing.
        if (IsSkipped())
            return;
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(12, nullptr);
        fAccount->SetBezeichnung("Girokonto");
    }
    void TearDown() override
    {
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        EntryCurrencyTest::TearDown();
    }
    // An own account stored with its cheque counter at `next`; one use
    // for the caller.
    static TEigenkonto* StoredAccount(double next)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Scheckkonto");
        // The counter holds the next number to be drawn, not the last one used: with 41 stored,
        // the next cheque gets 41 and the counter moves to 42. It must be set before Save so that
        // the stored record carries it too.
        account->fDruckNummer = next;
        account->Save(nullptr, 0);
        return account;
    }
    TEigenkonto* fAccount = nullptr;
};

// Writes a filled template to its record, checks each value at a fixed offset, then reads the same
// bytes into a second template. The offsets are the stored format, so a change that moves a field
// must fail here even if writing and reading still agree with each other.
TEST_F(EntryTemplates, RecordImageByOffset)
{
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtSepaUeberweisung);
    t->SetID(815);
    t->SetName("Miete");
    t->SetInMenue(true);
    t->fStatus = 4;
    t->fAuftragsart = 46;
    t->SetFremdkontoID(33, false);
    t->fVerwendungszweck = "Miete * 2024";
    t->fVerwendungszweckPlatzhalter.Anzahl = 1;
    t->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{6, 1, 2362, 0x23000100};
    // Amounts are kept in hundredths: 1000.00 euro is 100000, and at the fixed rate of 1.95583 DM
    // to the euro that gives 195583.
    t->fBetragDM = 195583;
    t->fBetragEUR = 100000;
    t->fWiederholung = true;
    t->fTerminSammelKennung = true; // not kept by a template
    t->fGesperrt = true;
    t->fVonBank = true;              // not kept
    t->fTAN = 123456;                // not kept
    t->fBankText = "Bank";           // not kept
    t->fAusfuehrungsdatum = MakeDMYLong(2024, 3, 5);
    t->fSepaReferenz = "E2E";
    t->fMandatsdatum = MakeDMYLong(2020, 1, 2);
    t->fSequenzTyp = 2;
    t->fRueckgabeReferenz = "RUECK";
    // With this flag set, the change date and the user assigned below are expected in the record
    // exactly as given, at offsets 1108 and 1104.
    t->fAenderungBeibehalten = true;
    t->fAenderungsdatum = MakeDMYLong(2024, 1, 1);
    t->fGeaendertVon = 3;
    t->fAngelegtVon = 2;

    const Image image = WriteImage(t, kVorlageRecordLength);
    const uint8_t* r = image.data();
    EXPECT_EQ(Int16At(r, 0), 0);
    EXPECT_EQ(Int32At(r, 2), 815);
    EXPECT_EQ(Int16At(r, 6), kArtSepaUeberweisung);
    EXPECT_EQ(Int16At(r, 8), 4);
    EXPECT_EQ(Int16At(r, 10), 46);
    EXPECT_EQ(Int32At(r, 144), 33);
    // The purpose is stored scrambled, so its bytes cannot be compared directly; Unscramble gets
    // the start of the field and its 255 characters of room.
    EXPECT_EQ(Unscramble(r, 260, 255), "Miete * 2024");
    EXPECT_EQ(DoubleAt(r, 516), 195583);
    // Int16At yields a signed value, in which a set top bit reads as -32768. The cast turns it
    // back into 0x8000 for the comparison. The collective flag set above must leave no bit in this
    // word.
    EXPECT_EQ(static_cast<uint16_t>(Int16At(r, 560)), 0x8000) << "only the repeat flag";
    EXPECT_EQ(static_cast<uint16_t>(Int16At(r, 1002)), 0x1000) << "only the lock flag of those set";
    EXPECT_EQ(Int16At(r, 1004), 1) << "the placeholders are kept";
    EXPECT_EQ(Int16At(r, 1006), 6);
    EXPECT_EQ(Int16At(r, 1010), 2362);
    EXPECT_EQ(Int32At(r, 1012), 0x23000100);
    // Unlike the purpose and the references, the name lies in the record as plain text ending in a
    // zero byte. The next checked field starts at 1098, so there are 32 bytes for it: 31
    // characters and the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1066)), "Miete");
    EXPECT_EQ(Int16At(r, 1098), 1);
    EXPECT_EQ(Int32At(r, 1100), 2);
    EXPECT_EQ(Int32At(r, 1104), 3);
    EXPECT_EQ(Int32At(r, 1108), MakeDMYLong(2024, 1, 1));
    EXPECT_EQ(DoubleAt(r, 1112), 100000);
    EXPECT_EQ(static_cast<uint32_t>(Int32At(r, 1120)), kWaehrungEUR);
    EXPECT_EQ(Int32At(r, 1132), MakeDMYLong(2024, 3, 5));
    EXPECT_EQ(Unscramble(r, 1144, 35), "E2E");
    EXPECT_EQ(Int32At(r, 1216), MakeDMYLong(2020, 1, 2));
    EXPECT_EQ(Int16At(r, 1220), 2);
    EXPECT_EQ(Unscramble(r, 1330, 35), "RUECK");
    // The return reference starts at 1330; its 35 characters and one more byte end just before
    // 1366. The 42 bytes from there to the record length of 1408 must be zero, so no stray memory
    // content gets stored.
    for (int32_t at = 1366; at < kVorlageRecordLength; ++at)
        ASSERT_EQ(r[at], 0) << "offset " << at;

    TVorlageKontoeintrag* back = NewVorlageKontoeintrag(2);
    back->ReadRecord(image.data());
    EXPECT_EQ(back->GetID(), 815);
    EXPECT_EQ(back->GetName(), "Miete");
    EXPECT_TRUE(back->IsInMenue());
    EXPECT_TRUE(back->GetIstVorlage());
    EXPECT_EQ(back->fFremdkontoID, 33);
    EXPECT_EQ(back->fBetragEUR, 100000);
    // A TAN that the template does not keep comes back as -1, not as 0 and not as the 123456 set
    // before writing.
    EXPECT_EQ(back->fTAN, -1);
    EXPECT_TRUE(back->fBankText.empty());
    EXPECT_FALSE(back->fTerminSammelKennung);
    EXPECT_TRUE(back->fGesperrt);
    EXPECT_EQ(back->fVerwendungszweckPlatzhalter.Anzahl, 1);
    EXPECT_EQ(back->fRueckgabeReferenz, "RUECK");
    EXPECT_EQ(back->fSequenzTyp, 2);
    EXPECT_EQ(back->GetFileNo(), kVorlageKontoeintragFile);
    TKeySpec key{};
    back->GetIDKeySpec(key);
    EXPECT_EQ(key.recordLength, kVorlageRecordLength);
    ReleaseEntity(back);
    ReleaseEntity(t);
}

// The template puts its name and its menu flag in front as fields 1 and 2, so an entry's field n
// is the template's n + 2: the purpose, 12 in the entry, is 14 here, and the euro amount moves
// from 39 to 41.
TEST_F(EntryTemplates, FieldNumbersAreShiftedByTwo)
{
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtUeberweisung);
    EXPECT_EQ(t->GetColumnCount(), 58);
    // A name that is too long is not refused: the import reports success and cuts the text to the
    // name length.
    EXPECT_TRUE(t->ImportFieldText(1, "Ein Name, der länger ist als einunddreißig Zeichen", nullptr));
    EXPECT_EQ(t->GetName().size(), kVorlageNameLength);
    EXPECT_TRUE(t->ImportFieldText(2, "1", nullptr));
    EXPECT_TRUE(t->IsInMenue());
    // Text that cannot be read as yes or no makes the import return false.
    EXPECT_FALSE(t->ImportFieldText(2, "vielleicht", nullptr));
    EXPECT_TRUE(t->ImportFieldText(14, "Nach Plan", nullptr)) << "14 is the entry's purpose";
    EXPECT_EQ(t->fVerwendungszweck, "Nach Plan");
    // The text uses the German decimal comma and is turned into hundredths, so 12,50 becomes 1250.
    EXPECT_TRUE(t->ImportFieldText(41, "12,50", nullptr)) << "41 is the entry's euro amount";
    EXPECT_EQ(t->fBetragEUR, 1250);
    std::string text;
    t->GetColumnText(14, 3, text);
    EXPECT_EQ(text, "Nach Plan");
    t->GetColumnTitle(1, text);
    EXPECT_EQ(text, "Vorlagenname");
    t->GetColumnTitle(2, text);
    // Titles are in the Mac Roman character set, where the byte 0x9F is the letter ü.
    EXPECT_EQ(text, "Im Men\x9F");
    t->GetColumnTitle(15, text);
    EXPECT_EQ(text, "Betrag DM");
    t->GetColumnTitle(5016, text);
    EXPECT_EQ(text, "Saldo DM") << "numbers from 59 on are the entry's";
    EXPECT_TRUE(t->IsKontobuchEintrag() == false) << "a transfer template is an order";
    // The kind passed at creation decides whether a template counts as an order or as a booking; a
    // credit is a booking, the transfer above is not.
    TVorlageKontoeintrag* booking = NewVorlageKontoeintrag(kArtGutschrift);
    EXPECT_TRUE(booking->IsKontobuchEintrag());
    ReleaseEntity(booking);
    ReleaseEntity(t);
}

TEST_F(EntryTemplates, DefaultNamesAndValidation)
{
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtUeberweisung);
    t->fEigenkontoName = "Erika Mustermann";
    t->fFremdkontoName = "Hausverwaltung Sonnenschein";
    t->fVerwendungszweck = "Miete Wohnung 3\rzweite Zeile";
    // The default name joins the first word of each party's name and the purpose, then is cut to
    // 31 characters: 7 for the first name with its comma and blank, 16 for the second with colon
    // and blank, which leaves 8 for the purpose.
    EXPECT_EQ(t->MakeDefaultName(), "Erika, Hausverwaltung: Miete Wo");
    EXPECT_EQ(t->MakeDefaultName().size(), 31u);
    t->SetEigenkontoEntity(fAccount);
    // Once an own account is attached, its short name replaces the first word of the typed holder
    // name.
    EXPECT_EQ(t->MakeDefaultName().substr(0, 23), "Girokonto, Hausverwaltu");

    // Validate may hand back a message handle through this variable. The caller owns it and has to
    // dispose of it, but only if it is no longer null.
    mm::Handle messages = nullptr;
    bool ok = true;
    t->Validate(messages, ok);
    EXPECT_EQ(t->GetName(), t->MakeDefaultName()) << "an empty name gets the default name";
    if (messages)
        mm::DisposeHandle(messages);

    // Nothing to make a name from: the name stays empty... except for the
    // separators, which the composition always has.
    TVorlageKontoeintrag* empty = NewVorlageKontoeintrag(kArtUeberweisung);
    EXPECT_EQ(empty->MakeDefaultName(), ", : ");
    // Without a view there is nothing to compose, so the result is truly empty, without even the
    // separators.
    EXPECT_EQ(empty->MakeNameFromView(nullptr), "");
    ReleaseEntity(empty);
    ReleaseEntity(t);
}

TEST_F(EntryTemplates, NamesFromTheEditorTakeTheChosenAccounts)
{
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtUeberweisung);
    FakeItemView editor;
    editor.SetItemText(Id("ENAM"), "Erika Mustermann");
    editor.SetItemText(Id("FNAM"), "Hausverwaltung Sonnenschein");
    editor.SetItemText(Id("VZCK"), "Miete Wohnung 3\rzweite Zeile");
    EXPECT_EQ(t->MakeNameFromView(&editor), "Erika, Hausverwaltung: Miete Wo") << "typed data: first words";

    TFremdkonto* landlord = new TFremdkonto();
    landlord->IFremdkonto(0, nullptr);
    landlord->SetBezeichnung("Vermieter");
    editor.SetEigenkonto(fAccount, "", "", "Erika Mustermann", "", true);
    editor.SetFremdkonto(landlord, "", "", "Hausverwaltung Sonnenschein", "");
    // The holder names are still passed along with the chosen accounts, yet the accounts' short
    // names win. The limit of 31 stays: 11 and 11 characters for the accounts with separators
    // leave 9 of the purpose.
    EXPECT_EQ(t->MakeNameFromView(&editor), "Girokonto, Vermieter: Miete Woh") << "chosen accounts: short names";
    ReleaseEntity(landlord);
    ReleaseEntity(t);
}

TEST_F(EntryTemplates, ACheckedChequeWithoutNumberDrawsTheAccountsNext)
{
    TEigenkonto* account = StoredAccount(41);
    struct Row {
        double number;
        bool kontobuch;
        double expected;
    };
    // A number is drawn only for an order that has none. The account-book entry keeps its 0 and
    // the given 7 stays, so the shared account's counter moves just once, from 41 to 42.
    const Row rows[] = {{0, false, 41}, {0, true, 0}, {7, false, 7}};
    for (const Row& row : rows) {
        TKontoeintrag* e = NewKontoeintrag(row.kontobuch ? kKontobuchEintragType : kKontoeintragType, 0, kArtScheckAus);
        e->SetEigenkontoEntity(account);
        if (row.kontobuch)
            e->fKontobuchDatum = MakeDMYLong(2024, 6, 1);
        e->fSchecknummer = row.number;
        e->SetBetragInWaehrung(kWaehrungEUR, 5000);
        mm::Handle messages = nullptr;
        bool ok = true;
        e->Validate(messages, ok);
        if (messages)
            mm::DisposeHandle(messages);
        EXPECT_EQ(e->fSchecknummer, row.expected) << row.number << " " << row.kontobuch;
        ReleaseEntity(e);
    }
    EXPECT_EQ(account->fDruckNummer, 42) << "only one cheque drew";
    ReleaseEntity(account);
}

// The booking date is the base for the shift: each other date keeps its distance in days from it.
// The execution date lies 4 days after March 1 and becomes June 14; the discount date lies 10 days
// after and becomes June 20.
TEST_F(EntryTemplates, EntriesMadeForADateShiftTheirDates)
{
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtUeberweisung);
    t->SetEigenkontoEntity(fAccount);
    t->fStatus = 4;
    t->fAuftragsart = 4; // a scheduled single order
    t->fBuchungsdatum = MakeDMYLong(2024, 3, 1);
    t->fAusfuehrungsdatum = MakeDMYLong(2024, 3, 5);
    t->fSkontoDatum = MakeDMYLong(2024, 3, 11);
    t->fBankText = "alt";
    TKontoeintrag* e = t->ErzeugeEintrag(MakeDMYLong(2024, 6, 10));
    EXPECT_EQ(e->GetTypeCode(), kKontoeintragType);
    EXPECT_FALSE(e->GetIstVorlage());
    EXPECT_NE(e->GetID(), 0);
    EXPECT_EQ(e->GetBuchungsdatum(), MakeDMYLong(2024, 6, 10));
    EXPECT_EQ(e->GetErfassungsdatum(), MakeDMYLong(2024, 6, 10));
    EXPECT_EQ(e->GetAusfuehrungsdatum(), MakeDMYLong(2024, 6, 14));
    EXPECT_EQ(e->GetSkontoDatum(), MakeDMYLong(2024, 6, 20));
    EXPECT_EQ(e->GetPendingDatum(), 0);
    EXPECT_TRUE(e->fBankText.empty());
    // The register finds the new entry under its kind and tag, not under
    // the template's it was made with.
    TEntity* found = gUsedEntities->Lookup(kKontoeintragType, e->GetID(), e->fNewTag);
    EXPECT_EQ(found, e);
    // A successful Lookup hands out a reference of its own, which has to be released in addition
    // to the one from ErzeugeEintrag.
    if (found)
        ReleaseEntity(found);
    EXPECT_EQ(gUsedEntities->Lookup(kVorlageKontoeintragType, e->GetID(), e->fNewTag), nullptr);
    ReleaseEntity(e);

    // Without a booking date the other dates stay as they are.
    t->fBuchungsdatum = 0;
    e = t->ErzeugeEintrag(MakeDMYLong(2024, 6, 10));
    EXPECT_EQ(e->GetAusfuehrungsdatum(), MakeDMYLong(2024, 3, 5));
    EXPECT_EQ(e->GetSkontoDatum(), MakeDMYLong(2024, 3, 11));
    ReleaseEntity(e);
    ReleaseEntity(t);
}

// An outgoing cheque made from a template always takes the account's next number, even though the
// template carries a 5. Validate, in contrast, leaves a number that is already there alone.
TEST_F(EntryTemplates, ChequesDrawSuccessiveNumbersAndDMBecomesEuro)
{
    TEigenkonto* account = StoredAccount(100);
    TVorlageKontoeintrag* cheque = NewVorlageKontoeintrag(kArtScheckAus);
    cheque->SetEigenkontoEntity(account);
    cheque->fSchecknummer = 5;
    TKontoeintrag* first = cheque->ErzeugeEintrag(MakeDMYLong(2024, 6, 10));
    TKontoeintrag* second = cheque->ErzeugeEintrag(MakeDMYLong(2024, 6, 11));
    EXPECT_EQ(first->fSchecknummer, 100);
    EXPECT_EQ(second->fSchecknummer, 101);
    // Reads the counter from the stored record rather than from the object. The test never saves
    // the account after creating it, so ErzeugeEintrag must have done so: 100 and 101 are used up,
    // 102 is next.
    EXPECT_EQ(DoubleAt(StoredImage(35, account->GetID(), 1032).data(), 512), 102)
        << "the account stored its advanced counter";
    ReleaseEntity(second);
    ReleaseEntity(first);

    // A cheque deposited draws nothing.
    TVorlageKontoeintrag* deposit = NewVorlageKontoeintrag(kArtScheckEin);
    deposit->SetEigenkontoEntity(account);
    deposit->fSchecknummer = 5;
    TKontoeintrag* paidIn = deposit->ErzeugeEintrag(MakeDMYLong(2024, 6, 12));
    EXPECT_EQ(paidIn->fSchecknummer, 5);
    EXPECT_EQ(account->fDruckNummer, 102);
    ReleaseEntity(paidIn);
    ReleaseEntity(deposit);
    ReleaseEntity(cheque);
    ReleaseEntity(account);

    TVorlageKontoeintrag* dm = NewVorlageKontoeintrag(kArtGutschrift);
    dm->SetWaehrung(kWaehrungDEM);
    // Both amounts describe the same sum: 10000 cents at 1.95583 are 19558 pfennigs after
    // rounding. The entry made from it must switch to euro and carry the 10000.
    dm->fBetragDM = 19558;
    dm->fBetragEUR = 10000;
    TKontoeintrag* entry = dm->ErzeugeEintrag(MakeDMYLong(2024, 6, 10));
    EXPECT_EQ(entry->GetWaehrung(), kWaehrungEUR);
    EXPECT_EQ(entry->fBetragEUR, 10000);
    EXPECT_EQ(entry->GetTypeCode(), kKontobuchEintragType) << "a booking goes to the account book";
    EXPECT_EQ(entry->GetPendingDatum(), MakeDMYLong(2024, 6, 10)) << "a booking is in the account book that day";
    ReleaseEntity(entry);
    ReleaseEntity(dm);
}

TEST_F(EntryTemplates, TemplatesAndCopiesOfEntries)
{
    TKontoeintrag* balance = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
    // A balance entry only reports a state of the account, so both calls return null for it;
    // callers must be ready for that.
    EXPECT_EQ(balance->ErzeugeVorlage(), nullptr);
    EXPECT_EQ(balance->Dupliziere(), nullptr);
    ReleaseEntity(balance);

    // Dupliziere takes no date. It books the copy on the current day, so the day is fixed here to
    // make the date check below repeatable.
    SetTodayForTesting([] { return MakeDMYLong(2024, 7, 1); });
    TKontoeintrag* debit = NewKontoeintrag(kKontobuchEintragType, 0, kArtSepaLastschrift);
    debit->SetEigenkontoEntity(fAccount);
    debit->fSequenzTyp = 1;
    debit->fAuftragsart = 51;
    debit->fSammlerID = 99;
    debit->fFremdkontoName = "Verein";
    debit->fVerwendungszweck = "Beitrag";
    // The collector 99 must not carry over, since a template is no member of a collector. The
    // template also gets the default name at once, built from the account's short name, the other
    // party and the purpose.
    TKontoeintrag* vorlage = debit->ErzeugeVorlage();
    ASSERT_NE(vorlage, nullptr);
    EXPECT_EQ(vorlage->GetTypeCode(), kVorlageKontoeintragType);
    EXPECT_TRUE(vorlage->GetIstVorlage());
    EXPECT_EQ(vorlage->GetSammlerID(), 0);
    EXPECT_EQ(vorlage->GetPendingDatum(), 0) << "no longer in the account book";
    EXPECT_EQ(static_cast<TVorlageKontoeintrag*>(vorlage)->GetName(), "Girokonto, Verein: Beitrag");
    ReleaseEntity(vorlage);

    TKontoeintrag* copy = debit->Dupliziere();
    // The checks below dereference the result, so a null must end the test here instead of merely
    // being recorded.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSequenzTyp(), 2) << "a copied debit is a recurring one";
    EXPECT_EQ(copy->GetBuchungsdatum(), MakeDMYLong(2024, 7, 1));
    EXPECT_FALSE(copy->GetIstVorlage());
    ReleaseEntity(copy);
    ReleaseEntity(debit);
}

} // namespace entrytemplatetest
