// The turnover record made into a pending entry: the booking-text,
// business-code and booking-key tables, the purpose-line rules with the
// debit flag on and off, the SEPA references and "NONREF", primanota,
// amounts, text keys, the counter-party by its account-format label, the
// IBAN in a data centre's purpose line and the counter-party details taken
// from purpose lines, with IBANs judged by python3-stdnum.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "AbrufDocumentTestSupport.h"
#include "PythonScripts.h"
#include "UKontoeintragArten.h"
#include "UNorvakBinding.h"

namespace abrufdocentrytest {

using namespace abrufdoctest;

// What a built entry came out as.
struct Built {
    int16_t kind = 0, state = 0, orderType = 0;
    // Both amounts count in hundredths: the 10,50 EUR that Build presets comes out as 1050. The
    // sign follows the kind, so a debit can read as a positive 1050 when its kind already says
    // that money leaves the account.
    double eur = 0, dm = 0;
    DMYLong booking = 0, value = 0;
    std::string name, account, bank, purpose, note, tan;
    int32_t blz = 0, primanota = 0;
    // True when BuildEntry put the entry into the document's own working list and left the list
    // passed to it empty.
    bool inWorkingList = false;
};

// Fixture for the cases below. They either run a whole record through Build and compare the copied
// result, or use Classify to see only what the purpose lines do to the booking text. Variables are
// addressed by number, as the document's SetVariable and GetVariable take them.
class EntryBuildTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be asked for
        // here before the document is touched.
        if (IsSkipped())
            return;
        // Today is pinned to 20 March 2024 because an entry without any date is dated today;
        // DatesNotesAndTheListsEntriesGoTo compares against this very day.
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 20); });
        // BuildEntry and BuildEntryWithDates raise -32532 when the document has no account, so
        // each case starts with one set.
        fDocument->SetAccount(fAccount);
        // The entries keep euro and DM side by side: the currency table
        // converts between them.
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, while the base fixture is still standing.
        // After a skipped SetUp the pointer is null and reset does nothing.
        fCurrencies.reset();
        AbrufDocumentTest::TearDown();
    }
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;

    // The record cleared, dated and given 10,50 EUR; then filled by the case.
    Built Build(const std::function<void(TAbrufDocument&)>& fill)
    {
        // The order matters: the record is cleared first, then gets its defaults, and `fill` runs
        // last, so a case can override any default, for example empty the booking date through
        // variable 79. Whatever `fill` leaves alone keeps the dates 15.03.2024 and 18.03.2024 and
        // the amount 10,50.
        TAbrufDocument& doc = *fDocument;
        doc.ClearRecord();
        doc.fRecord.bookingText.clear();
        doc.fRecord.bookingDateText = "15.03.2024";
        doc.fRecord.valueDateText = "18.03.2024";
        doc.SetVariable(146, "10");
        doc.SetVariable(147, "50");
        fill(doc);
        // A list of its own for every build, so that its size afterwards tells where the entry
        // went.
        TList* list = NewList();
        DMYLong date = 0;
        TKontoeintrag* entry = doc.BuildEntry(0, date, 0, list);
        Built built;
        // Everything a case may check is copied out here, because the entry is released before
        // Build returns and must not be reached through the result.
        built.kind = entry->GetKind();
        built.state = entry->GetStatus();
        built.orderType = entry->GetAuftragsart();
        built.eur = entry->fBetragEUR;
        built.dm = entry->fBetragDM;
        built.booking = entry->fBuchungsdatum;
        built.value = entry->fValutaDatum;
        built.name = entry->fFremdkontoName;
        built.account = entry->fFremdKontonummer;
        built.bank = entry->fFremdBankcode;
        built.blz = entry->fFremdBLZNummer;
        built.purpose = entry->fVerwendungszweck;
        built.note = entry->fNotiz;
        built.primanota = entry->fPrimanota;
        entry->GetTANText(built.tan);
        // An empty list means that the entry went to the working list instead. The check below
        // makes this conclusion sound: the two lists together must hold exactly one entry, neither
        // none nor two.
        built.inWorkingList = list->GetSize() == 0;
        EXPECT_EQ(list->GetSize() + doc.GetWorkingList()->GetSize(), 1);
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            ReleaseEntity(static_cast<TEntity*>(list->At(i)));
        // The entries were released one by one above, with At counting from 1. The day list is
        // cleared as well, since an entry left in the working list would make the sum of the two
        // sizes 2 in the next Build of the same test.
        list->Free();
        doc.ClearDayList();
        return built;
    }

    // The booking text the purpose lines lead to.
    std::string Classify(const std::vector<std::string>& lines, bool debit, const std::string& given = "")
    {
        // Works without building an entry: the record is cleared, the debit flag set, and the
        // lines are added in order, since an earlier line can decide whether a later one still
        // counts. The record is cleared only at the start, so a caller can go on to inspect what
        // the lines left behind.
        TAbrufDocument& doc = *fDocument;
        doc.ClearRecord();
        doc.fRecord.bookingText.clear();
        doc.SetVariable(78, debit ? "true" : "false");
        // A given text has to be in place before the first line is added, because the lines
        // classify only while no text was given. An empty `given` sets nothing and leaves the
        // decision to the lines.
        if (!given.empty())
            doc.SetVariable(96, given);
        for (const std::string& line : lines)
            doc.AddPurposeLine(line);
        return doc.fRecord.bookingText;
    }

    static bool LoadCheckDigitLibrary()
    {
        // An empty folder counts as not built and is never passed to the loader. Callers skip
        // their test on false, as the IBAN cases cannot be judged without the library.
        const std::string folder = zentavo_test_paths::NorvakDir();
        return !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    }
};

TEST_F(EntryBuildTest, BookingTextsGiveKindsStatesAndOrderTypes)
{
    // `debit` is the flag in variable 78 and `medium` the text in variable 97; an empty medium
    // stands for a record that names none.
    struct Case {
        const char* text;
        bool debit;
        const char* medium;
        int16_t kind, state, orderType;
    };
    // The text and the flag are paired so that most rows keep their natural kind. Where they
    // disagree the kind moves to 7 for a credit or 8 for a debit: \"Gutschrift\" is kind 2 with
    // the flag set, but kind 7 without it.
    const Case cases[] = {
        {"Gutschrift", true, "", 2, 1, 0},
        {"Lastschrift", false, "", 3, 1, 15},
        {"Scheck", true, "", 4, 1, 0},
        {"Scheckannahme", false, "", 5, 1, 0},
        {"Sonstige Buchung", false, "", 6, 1, 0},
        {"Zahlungseingang", false, "", 7, 1, 0},
        {"Abbuchung", true, "", 8, 1, 0},
        {"EU-Gutschrift", true, "", 9, 4, 34},
        {"Auslands-Gutschrift", true, "", 10, 4, 34},
        {"EU-Lastschrift", false, "", 11, 4, 34},
        {"Sammler", false, "", 16, 1, 0},
        {"Umbuchung", true, "", 8, 1, 0},
        {"Umbuchung", false, "", 7, 1, 0},
        // The amount's sign overrules a kind of the other sign.
        {"Gutschrift", false, "", 7, 1, 0},
        {"Zahlungseingang", true, "", 8, 1, 0},
        // The medium sets the state of kinds 2, 3 and 16 only.
        {"Gutschrift", true, "HBCI", 2, 4, 1},
        {"Lastschrift", false, "HBCI", 3, 4, 1},
        {"Sammler", false, "HBCI", 16, 4, 3},
        {"Gutschrift", true, "DTA", 2, 2, 0},
        {"Lastschrift", false, "Papier", 3, 1, 15},
        {"Zahlungseingang", false, "HBCI", 7, 1, 0},
        {"EU-Lastschrift", false, "Papier", 11, 4, 34},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            doc.fRecord.bookingText = c.text;
            doc.SetVariable(78, c.debit ? "true" : "false");
            doc.SetVariable(97, c.medium);
        });
        const std::string what = std::string(c.text) + (c.debit ? " debit " : " credit ") + c.medium;
        EXPECT_EQ(built.kind, c.kind) << what;
        EXPECT_EQ(built.state, c.state) << what;
        EXPECT_EQ(built.orderType, c.orderType) << what;
        // Positive in every row, debits included, because each kind here either implies its
        // direction or comes with the credit flag. A debit whose kind implies no direction keeps a
        // minus, as the \"Sammler\" row of AmountsOfBothFieldsAndTheirSigns shows with -1050.
        EXPECT_EQ(built.eur, 1050) << what << ": the amount carries the sign its kind implies";
        EXPECT_EQ(built.booking, MakeDMYLong(2024, 3, 15)) << what;
        EXPECT_EQ(built.value, MakeDMYLong(2024, 3, 18)) << what;
        // Both dates carry a year, so nothing is left to be dated later and the entry goes
        // straight to the list passed in.
        EXPECT_FALSE(built.inWorkingList) << what;
    }
}

TEST_F(EntryBuildTest, BusinessCodesAndBookingKeysSetTheBookingText)
{
    // Codes that lead to the same booking text share a row, and each of them is applied on its
    // own.
    struct Row {
        std::vector<int16_t> codes;
        const char* text;
    };
    const Row rows[] = {
        {{1, 2, 11, 74, 75, 101, 102, 122}, "Scheck"},
        {{3, 103}, "Sonstige Buchung"},
        {{13, 116, 117, 119, 177}, "EU-Gutschrift"},
        {{14, 209, 220, 221, 222, 223, 404}, "Abbuchung"},
        {{15, 201, 206, 210}, "Auslands-Gutschrift"},
        {{17, 18, 19, 20, 76, 77, 87, 96}, "Gutschrift"},
        {{66, 70, 170}, "Scheckannahme"},
        {{71}, "Lastschrift"},
        {{79, 91, 92, 191, 192, 196}, "Sammler"},
        {{171, 172, 181, 184}, "EU-Lastschrift"},
    };
    AbrufUmsatzRecord& record = fDocument->fRecord;
    for (const Row& row : rows)
        for (int16_t code : row.codes) {
            // The text and the mark start with values that differ from the expected ones, so a
            // code that does nothing cannot pass.
            record.bookingText = "vorher";
            record.bookingTextFromCode = false;
            fDocument->ApplyBusinessCode(code);
            EXPECT_EQ(record.bookingText, row.text) << "code " << code;
            EXPECT_TRUE(record.bookingTextFromCode) << "code " << code;
            EXPECT_EQ(fDocument->GetVariable(199), std::to_string(code));
        }
    // Codes without a booking text leave the old text alone but still clear the mark. It starts as
    // true here, otherwise the clearing could not be seen.
    for (int16_t code : {0, 4, 51, 72, 105, 500}) {
        record.bookingText = "vorher";
        record.bookingTextFromCode = true;
        fDocument->ApplyBusinessCode(code);
        EXPECT_EQ(record.bookingText, "vorher") << "code " << code;
        EXPECT_FALSE(record.bookingTextFromCode) << "code " << code << " clears the mark";
    }
    // Keys are compared with their case: \"CHK\" becomes \"Scheck\", while \"chk\" changes
    // nothing, just like an unknown or an empty key.
    const std::pair<const char*, const char*> keys[] = {
        {"CHK", "Scheck"}, {"ECK", "Scheck"}, {"CLR", "Scheckannahme"}, {"CHG", "Sonstige Buchung"},
        {"TCK", "Sonstige Buchung"}, {"MSC", "vorher"}, {"chk", "vorher"}, {"", "vorher"},
    };
    for (const auto& [key, text] : keys) {
        record.bookingText = "vorher";
        fDocument->ApplyBookingKey(key);
        EXPECT_EQ(record.bookingText, text) << "key " << key;
    }
    // Through a whole entry: code 71 is a direct debit.
    const Built built = Build([](TAbrufDocument& doc) { doc.ApplyBusinessCode(71); });
    // Build leaves the debit flag clear, which suits a direct debit collected for the account, so
    // the kind stays 3 and is not turned to 8.
    EXPECT_EQ(built.kind, 3);
}

TEST_F(EntryBuildTest, PurposeLinesClassifyUnlessTheBookingTextWasGiven)
{
    // The digit that opens `what` numbers the rule a row is about. An empty expected text means
    // that the lines did not classify, often because the rule holds for one direction only.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* debit;  // the text with the debit flag set
        const char* credit; // with it clear
    };
    // Mac Roman: 0x9F u umlaut, 0x86 U umlaut.
    const Case cases[] = {
        {"1 SAMMEL-LAST with a count", {"SAMMEL-LAST 5 POSTEN"}, "Sammler", "Sammler"},
        {"1 SAMMEL-\x9f" "B in lower case", {"Sammel-\x9f" "berweisung"}, "Sammler", "Sammler"},
        {"1 ANZAHL POSTEN", {"Anzahl Posten 3"}, "Sammler", "Sammler"},
        {"1 makes the text given for later lines", {"SAMMELGUT", "SEPA-LASTSCHRIFT"}, "Sammler", "Sammler"},
        {"2 SAMMLER", {"Sammler 12"}, "Sammler", "Sammler"},
        {"2 does not make it given", {"SAMMLER", "SEPA-LASTSCHRIFT"}, "Sammler", "EU-Lastschrift"},
        {"3 SEPA-\x86" "BERWEIS", {"SEPA-\x86" "BERWEISUNG"}, "EU-Gutschrift", ""},
        {"3 EURO-UEBERWEIS", {"Euro-Ueberweisung"}, "EU-Gutschrift", ""},
        {"4 PC-UEBERW", {"PC-UEBERWEISUNG"}, "Gutschrift", ""},
        {"4 EINZEL\x86" "B", {"EINZEL\x86" "B 4711"}, "Gutschrift", ""},
        {"5 SEPA-LASTSCHR", {"SEPA-LASTSCHRIFT"}, "", "EU-Lastschrift"},
        {"5 EURO-FIRMENLASTSCHR", {"EURO-FIRMENLASTSCHRIFT"}, "", "EU-Lastschrift"},
        {"6 LASTSCHRIFTEIN", {"LASTSCHRIFTEINZUG"}, "", "Lastschrift"},
        {"6 LAST.EINR.", {"Last.Einr. Strom"}, "", "Lastschrift"},
        {"7 SCHECKEIN", {"SCHECKEINREICHUNG"}, "Sammler", "Sammler"},
        {"8 SCHECK", {"SCHECK NR 123"}, "Scheck", ""},
        {"8 not SCHECKGEB", {"SCHECKGEBUEHR"}, "", ""},
        {"8 not SCHECKHEFTGEB", {"SCHECKHEFTGEBUEHR"}, "", ""},
        {"9 PREISBUCHUNG", {"PREISBUCHUNG"}, "Sonstige Buchung", ""},
        {"9 LOTTERIESPAREN", {"Lotteriesparen"}, "Sonstige Buchung", ""},
        {"9 RECHNUNGSABSCHLUSS", {"RECHNUNGSABSCHLUSS"}, "Sonstige Buchung", "Sonstige Buchung"},
        {"10 anything else", {"Miete Maerz"}, "", ""},
    };
    // Each row runs four times: with the flag set and clear, then both again with a text given
    // beforehand, which has to survive whatever the lines say.
    for (const Case& c : cases) {
        EXPECT_EQ(Classify(c.lines, true), c.debit) << c.what << " (debit)";
        EXPECT_EQ(Classify(c.lines, false), c.credit) << c.what << " (credit)";
        EXPECT_EQ(Classify(c.lines, true, "Zahlungseingang"), "Zahlungseingang") << c.what << " (given)";
        EXPECT_EQ(Classify(c.lines, false, "Zahlungseingang"), "Zahlungseingang") << c.what << " (given)";
    }
    // A business code's text counts as given too.
    fDocument->ClearRecord();
    // Code 71 sets \"Lastschrift\". The line added next would make it \"Sammler\" under rule 1 if
    // the text from the code did not block it.
    fDocument->ApplyBusinessCode(71);
    fDocument->AddPurposeLine("SAMMEL-LAST");
    EXPECT_EQ(fDocument->fRecord.bookingText, "Lastschrift");
    // Every line is collected, separated by blanks.
    Classify({"Miete", "Maerz", "Wohnung 3"}, false);
    // Classify does not clear the record when it returns, so the joined lines can still be read
    // here. No blank is left at the start or the end.
    EXPECT_EQ(fDocument->fRecord.purposeLines, "Miete Maerz Wohnung 3");
}

TEST_F(EntryBuildTest, PurposeLinesNameTheMedium)
{
    // The words are found in any case and anywhere in the line. When a line names two media, as
    // \"Btx und HBCI\" does, the result is BTX.
    const std::pair<const char*, const char*> cases[] = {
        {"BTX-Ueberweisung", "BTX"},     {"per HBCI erteilt", "HBCI"},   {"DTA-Einreichung", "DTA"},
        {"Datentraeger 4", "DTA"},       {"DATENTR\x8a" "GER", "DTA"},   {"Btx und HBCI", "BTX"},
        {"Miete", ""},
    };
    for (const auto& [line, medium] : cases) {
        // Cleared for each line, so that the medium found in one line cannot answer for the next;
        // the last row expects an empty one.
        fDocument->ClearRecord();
        fDocument->AddPurposeLine(line);
        EXPECT_EQ(fDocument->GetVariable(97), medium) << line;
    }
}

TEST_F(EntryBuildTest, SepaReferencesAndNonref)
{
    // All seven references hold the placeholder at once, so the resulting purpose shows which of
    // them are written out regardless and which are left off.
    const Built nonref = Build([](TAbrufDocument& doc) {
        doc.fRecord.bookingText = "Zahlungseingang";
        doc.SetVariable(77, "Miete");
        for (int32_t n = 202; n <= 208; ++n)
            doc.SetVariable(n, "NONREF");
    });
    EXPECT_EQ(nonref.purpose, "Miete\rCreditor Id: NONREF EREF NONREF PURP NONREF")
        << "EREF, CRED and PURP keep NONREF; the others drop it";

    // This part does not go through Build, because the references are read from the entry itself
    // and Built does not carry them. The test therefore has to release the entry and the list on
    // its own.
    TList* list = NewList();
    fDocument->ClearRecord();
    fDocument->fRecord.bookingText = "Zahlungseingang";
    fDocument->SetVariable(146, "1");
    fDocument->SetVariable(77, "Beitrag");
    // Each number has a text of its own, so a mix-up of two references shows in the getters below:
    // 202 comes back from GetSepaReferenz, 203 as the mandate, 204 from GetKundenReferenz, and so
    // on up to 208 as the purpose code.
    const std::pair<int32_t, const char*> references[] = {
        {202, "E2E-7"}, {203, "MANDAT-1"}, {204, "KUNDE-2"}, {205, "DE98ZZZ09999999999"}, {206, "BANK-3"},
        {207, "RUECK-4"}, {208, "SALA"},
    };
    for (const auto& [n, text] : references)
        fDocument->SetVariable(n, text);
    // This reference is set directly in the record, next to the seven that go through numbered
    // variables.
    fDocument->fRecord.iref = "INSTR-5";
    // Dates and amount come from the arguments and not from the record: variable 146 holds 1,
    // which would be 100, yet the entry ends up with 250.
    TKontoeintrag* entry = fDocument->BuildEntryWithDates(0, 0, MakeDMYLong(2024, 3, 1), MakeDMYLong(2024, 3, 2),
                                                          250, list);
    // The order is fixed and differs from the numbering. The references for customer, creditor,
    // bank and return come first, each after a carriage return; EREF, MREF, PURP and IREF follow
    // on the last line, parted by blanks.
    EXPECT_EQ(entry->fVerwendungszweck, "Beitrag\rKundenreferenz: KUNDE-2\rCreditor Id: DE98ZZZ09999999999"
                                        "\rBREF: BANK-3\rRREF: RUECK-4 EREF E2E-7 MREF MANDAT-1 PURP SALA"
                                        " IREF INSTR-5");
    EXPECT_EQ(entry->GetSepaReferenz(), "E2E-7");
    EXPECT_EQ(entry->fMandatsreferenz, "MANDAT-1");
    EXPECT_EQ(entry->GetKundenReferenz(), "KUNDE-2");
    EXPECT_EQ(entry->fGlaeubigerID, "DE98ZZZ09999999999");
    EXPECT_EQ(entry->GetBankReferenz(), "BANK-3");
    EXPECT_EQ(entry->GetRueckgabeReferenz(), "RUECK-4");
    EXPECT_EQ(entry->GetWeitereReferenz(), "INSTR-5");
    EXPECT_EQ(entry->GetPurposeCode(), "SALA");
    EXPECT_EQ(entry->fBuchungsdatum, MakeDMYLong(2024, 3, 1));
    EXPECT_EQ(entry->fValutaDatum, MakeDMYLong(2024, 3, 2));
    EXPECT_EQ(entry->fBetragEUR, 250);
    // The entry is released only after the last check, for the pointer used above refers to the
    // same object. It is the first and only one in the list, and positions start at 1.
    ReleaseEntity(static_cast<TEntity*>(list->At(1)));
    list->Free();
}

TEST_F(EntryBuildTest, PrimanotaIsStoredWhenNumericAndAppendedWithoutBlanks)
{
    struct Case {
        const char* primanota;
        int32_t stored;
        const char* purpose;
    };
    // Storing and appending are decided separately. Nine digits are stored and appended; ten are
    // only appended, although 1234567890 would fit into 32 bits, so the limit is the length and
    // not the value. A text with letters is only appended, and one with a blank inside, such as
    // \"12 4\", is dropped altogether.
    const Case cases[] = {
        {"1234", 1234, "Miete Primanota 1234"},
        {"12 4", 0, "Miete"},
        {"123456789", 123456789, "Miete Primanota 123456789"},
        {"1234567890", 0, "Miete Primanota 1234567890"},
        {"A-17", 0, "Miete Primanota A-17"},
        {"", 0, "Miete"},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            doc.SetVariable(77, "Miete");
            doc.SetVariable(130, c.primanota);
        });
        EXPECT_EQ(built.primanota, c.stored) << c.primanota;
        EXPECT_EQ(built.purpose, c.purpose) << c.primanota;
    }
}

TEST_F(EntryBuildTest, AmountsOfBothFieldsAndTheirSigns)
{
    // The first pair of texts goes to variables 14 and 15, the euro pair to 146 and 147. An amount
    // of -1 means that the row does not check this field; no row expects -1 as a real result.
    struct Case {
        const char* what;
        const char *digits, *decimals, *euroDigits, *euroDecimals;
        bool debit;
        const char* text;
        int16_t kind;
        double eur, dm;
    };
    // Digits and decimals are joined, so \"20\" and \"54\" give 2054. A zero amount does not hide
    // the other one: with \"0\" and \"00\" in the first pair the euro amount of 1050 still counts.
    const Case cases[] = {
        {"a zero first amount counts as absent", "0", "00", "10", "50", false, "Zahlungseingang", 7, 1050, -1},
        {"a zero euro amount counts as absent: DEM", "20", "54", "0", "00", false, "Zahlungseingang", 7, -1, 2054},
        {"both amounts set both fields", "20", "54", "10", "50", false, "Zahlungseingang", 7, 1050, 2054},
        {"the first amount alone is DEM", "20", "54", "", "", false, "Zahlungseingang", 7, -1, 2054},
        {"a debit turns a credit kind", "", "", "10", "50", true, "Zahlungseingang", 8, 1050, -1},
        {"a credit turns a debit kind", "", "", "10", "50", false, "Abbuchung", 7, 1050, -1},
        {"a fixed kind keeps the sign in its amount", "", "", "10", "50", true, "Sammler", 16, -1050, -1},
        {"no amount at all", "", "", "", "", false, "Zahlungseingang", 7, 0, 0},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            // All four texts are set in every row, even the empty ones, because Build has already
            // put 10,50 into the euro pair and the DEM rows would otherwise carry it too.
            doc.SetVariable(14, c.digits);
            doc.SetVariable(15, c.decimals);
            doc.SetVariable(146, c.euroDigits);
            doc.SetVariable(147, c.euroDecimals);
            doc.SetVariable(78, c.debit ? "true" : "false");
            doc.fRecord.bookingText = c.text;
        });
        EXPECT_EQ(built.kind, c.kind) << c.what;
        // The field a row leaves open is skipped, since what the currency table converts into it
        // is not the subject here.
        if (c.eur != -1)
            EXPECT_DOUBLE_EQ(built.eur, c.eur) << c.what;
        if (c.dm != -1)
            EXPECT_DOUBLE_EQ(built.dm, c.dm) << c.what;
    }
}

TEST_F(EntryBuildTest, OtherBookingsWithACounterPartyBecomeCreditsOrDebits)
{
    // `name` goes to variable 13 and `account` to variable 12. Either of them is enough to make a
    // counter-party, unless the name is that of the account itself.
    struct Case {
        const char* what;
        const char* name;
        const char* account;
        bool debit;
        int16_t kind;
    };
    const Case cases[] = {
        {"a named debit", "Max Muster", "", true, 8},
        {"a named credit", "Max Muster", "", false, 7},
        {"an account alone", "", "532013000", true, 8},
        {"no counter-party keeps the kind", "", "", true, 6},
        {"the account's own name keeps the kind", "GIROKONTO", "", true, 6},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            doc.fRecord.bookingText = "Sonstige Buchung";
            doc.SetVariable(13, c.name);
            doc.SetVariable(12, c.account);
            doc.SetVariable(78, c.debit ? "true" : "false");
        });
        EXPECT_EQ(built.kind, c.kind) << c.what;
        // Kind 6 does not imply a direction, so the amount keeps the minus; both rows that stay at
        // 6 are debits. Once the kind becomes 7 or 8 it carries the direction and the amount is
        // positive.
        EXPECT_EQ(built.eur, c.kind == 6 ? -1050 : 1050) << c.what;
    }
}

TEST_F(EntryBuildTest, TextKeysSelectTheOrderType)
{
    // A key of -1 stands for a record without a text key, which is not the same as a key that
    // cannot be used.
    struct Case {
        const char* what;
        int16_t key, extension;
        const char* text;
        int16_t orderType;
    };
    // The key is padded to two digits and the extension to three before the lookup, so 5 and 5
    // make \"05005\". A key or extension that is too long gives order type 0 and does not fall
    // back to the default: a \"Lastschrift\" with key 123 gets 0, while one without any key gets
    // 15.
    const Case cases[] = {
        {"51 with 000", 51, 0, "Lastschrift", TextschluesselToKlasse("51000")},
        {"5 with 5 is 05005", 5, 5, "Lastschrift", TextschluesselToKlasse("05005")},
        {"69 with 0", 69, 0, "Zahlungseingang", TextschluesselToKlasse("69000")},
        {"a three-digit key is not used", 123, 0, "Lastschrift", 0},
        {"a four-digit extension is not used", 51, 1000, "Lastschrift", 0},
        {"kind 3 without key", -1, 0, "Lastschrift", 15},
        {"kind 7 without key", -1, 0, "Zahlungseingang", 0},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            doc.fRecord.bookingText = c.text;
            doc.fRecord.textKey = c.key;
            doc.fRecord.textKeyExtension = c.extension;
        });
        EXPECT_EQ(built.orderType, c.orderType) << c.what;
    }
    // The table takes its expected values from the same function that the entry relies on, so one
    // result is pinned to a number here. Without it a mapping that returned 0 for everything could
    // go unnoticed.
    EXPECT_EQ(TextschluesselToKlasse("05005"), 12) << "the mapping the cases rely on";
}

TEST_F(EntryBuildTest, TheAccountFormatLabelDecidesTheCounterParty)
{
    if (!LoadCheckDigitLibrary())
        GTEST_SKIP() << "the check-digit library is not built";
    // `label` goes to variable 198, `bank` to 11 and `account` to 12. An empty `purposeTail` means
    // that the purpose is not checked in that row, and a `blz` of -1 that the bank text yields no
    // numeric bank code.
    struct Case {
        const char* what;
        const char *label, *bank, *account, *text;
        bool debit;
        int16_t orderType;
        const char* purposeTail;
        int32_t blz;
    };
    // With an IBAN the booking text picks the order type: 9 for a transfer, 11 for a direct debit,
    // 7 for a cheque deposit and 8 for a cheque. A bank text that is neither empty nor a BIC
    // spoils this, and the same transfer gets 0.
    const Case cases[] = {
        {"national with a bank code", "National", "37040044", "532013000", "Zahlungseingang", false, 0,
         "BLZ 37040044 KTO  532013000", 37040044},
        {"a bank code that does not parse stays text", "National", "3704X044", "532013000", "Zahlungseingang",
         false, 0, "BLZ 3704X044 KTO  532013000", -1},
        {"IBAN and BIC on a transfer", "IBAN", "COBADEFFXXX", "DE89370400440532013000", "Gutschrift", true, 9,
         "BLZ COBADEFFXXX KTO DE89370400440532013000", -1},
        {"IBAN on a direct debit", "IBAN", "", "DE89370400440532013000", "Lastschrift", false, 11,
         "KTO DE89370400440532013000", -1},
        {"IBAN on a cheque deposit", "IBAN", "", "DE89370400440532013000", "Scheckannahme", false, 7, "", -1},
        {"IBAN on a cheque", "IBAN", "", "DE89370400440532013000", "Scheck", true, 8, "", -1},
        {"IBAN with a bank text that is no BIC", "IBAN", "Spk-Koeln", "DE89370400440532013000", "Gutschrift",
         true, 0, "", -1},
        {"international transfer", "International", "CHASUS33", "123456789", "Gutschrift", true, 10, "", -1},
        {"a plain label is classified", "Plain", "37040044", "532013000", "Zahlungseingang", false, 0, "", 37040044},
    };
    for (const Case& c : cases) {
        const Built built = Build([&](TAbrufDocument& doc) {
            doc.SetVariable(198, c.label);
            doc.SetVariable(11, c.bank);
            doc.SetVariable(12, c.account);
            doc.SetVariable(77, "Zweck");
            doc.SetVariable(78, c.debit ? "true" : "false");
            doc.fRecord.bookingText = c.text;
        });
        EXPECT_EQ(built.orderType, c.orderType) << c.what;
        EXPECT_EQ(built.account, c.account) << c.what;
        EXPECT_EQ(built.bank, c.bank) << c.what;
        EXPECT_EQ(built.blz, c.blz) << c.what;
        // Only rows with a tail are compared; \"Zweck\" is the purpose every row starts from, and
        // the tail follows it after one blank.
        if (*c.purposeTail != 0)
            EXPECT_EQ(built.purpose, "Zweck " + std::string(c.purposeTail)) << c.what;
    }
}

// German IBANs that stdnum accepts, each with a copy whose check digits are
// one off (which stdnum refuses): "valid<TAB>changed" lines.
std::vector<std::pair<std::string, std::string>> StdnumIBANs()
{
    // The script takes German account parts of 18 digits, 8 for the bank code and 10 for the
    // account, and computes the check digits. The copy gets the next higher check number, for
    // example 90 for 89, and 02 when the number is 97 or 98, so that it stays at two digits. The
    // assert makes sure that stdnum really accepts the one and refuses the other.
    const std::string output = RunPythonScript(R"PY(
import sys
from stdnum import iban
from stdnum.iso7064 import mod_97_10
for bban in sys.stdin.read().split():
    made = 'DE' + mod_97_10.calc_check_digits(bban + 'DE') + bban
    check = int(made[2:4])
    changed = made[:2] + '%02d' % (check % 97 + 1 if check < 97 else 2) + made[4:]
    assert iban.is_valid(made) and not iban.is_valid(changed)
    print(made + '\t' + changed)
)PY",
                                               "370400440532013000\n100200300000123456\n500105175319254786\n"
                                               "120300000000202051\n");
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream lines(output);
    std::string valid, changed;
    // Reading by words treats the tab and the line end alike, and a pair is added only when both
    // halves were read.
    while (lines >> valid >> changed)
        pairs.emplace_back(valid, changed);
    return pairs;
}

TEST_F(EntryBuildTest, APurposeLineOfDataCentre17CarriesTheIBAN)
{
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    if (!LoadCheckDigitLibrary())
        GTEST_SKIP() << "the check-digit library is not built";
    const auto ibans = StdnumIBANs();
    // Fatal on purpose: fewer pairs would mean that the script did not do its work, and the code
    // further down takes the first one without asking.
    ASSERT_EQ(ibans.size(), 4u);
    // Lays the IBAN out as it arrives, broken after its 20th character: the prefix of 7 characters
    // and 20 of the IBAN fill 27, then comes a carriage return, then the last two digits, a blank
    // and the real purpose.
    auto lineOf = [](const std::string& iban) {
        return "SVWZ01/" + iban.substr(0, 20) + "\r" + iban.substr(20, 2) + " Miete Maerz Wohnung 3";
    };
    for (const auto& [valid, changed] : ibans) {
        struct Case {
            std::string line;
            int32_t dataCentre;
            bool extracted;
        };
        // One row meets every condition and each of the others breaks a single one: wrong check
        // digits, another data centre, a text that ends right after the IBAN (7 + 20 + 1 + 2 = 30
        // characters), and a hyphen in place of the slash.
        const Case cases[] = {
            {lineOf(valid), 17, true},
            {lineOf(changed), 17, false},
            {lineOf(valid), 18, false},
            {lineOf(valid).substr(0, 30), 17, false},
            {"SVWZ01-" + lineOf(valid).substr(7), 17, false},
        };
        for (const Case& c : cases) {
            fDocument->ClearRecord();
            fDocument->fDataCentre = c.dataCentre;
            TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 7);
            entry->fVerwendungszweck = c.line;
            EXPECT_EQ(fDocument->ExtractPurposeIBAN(entry), c.extracted) << c.line;
            // On success the IBAN moves to the counter-party account, the prefix without its slash
            // becomes the TAN text, the label turns to \"IBAN\", and only the real purpose stays.
            if (c.extracted) {
                EXPECT_EQ(entry->fVerwendungszweck, "Miete Maerz Wohnung 3");
                EXPECT_EQ(entry->fFremdKontonummer, valid);
                EXPECT_EQ(entry->fFremdBankcode, "");
                std::string tan;
                entry->GetTANText(tan);
                EXPECT_EQ(tan, "SVWZ01");
                EXPECT_EQ(fDocument->GetVariable(198), "IBAN");
            } else {
                EXPECT_EQ(entry->fVerwendungszweck, c.line) << "left alone";
                // \"Plain\" is what ClearRecord sets, so a refused line must not have touched the
                // label.
                EXPECT_EQ(fDocument->GetVariable(198), "Plain");
            }
            ReleaseEntity(entry);
        }
    }
    // Through a whole entry the IBAN becomes the counter-party.
    const std::string iban = ibans.front().first;
    // The data centre belongs to the document and not to the record, so it can be set before Build
    // clears the record.
    fDocument->fDataCentre = 17;
    const Built built = Build([&](TAbrufDocument& doc) {
        doc.SetVariable(77, lineOf(iban));
        // A bank code is supplied on purpose: the IBAN found in the purpose has to push it out,
        // which the check for an empty bank below confirms.
        doc.SetVariable(11, "37040044");
        doc.fRecord.bookingText = "Gutschrift";
        doc.SetVariable(78, "true");
    });
    EXPECT_EQ(built.account, iban);
    EXPECT_EQ(built.bank, "");
    EXPECT_EQ(built.orderType, 9) << "an IBAN transfer";
}

TEST_F(EntryBuildTest, PurposeLinesHandOverAccountIBANAndBIC)
{
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    if (!LoadCheckDigitLibrary())
        GTEST_SKIP() << "the check-digit library is not built";
    const auto ibans = StdnumIBANs();
    ASSERT_FALSE(ibans.empty());
    const std::string valid = ibans[1].first, changed = ibans[1].second;
    // `bank` and `account` are what variables 11 and 12 should hold after the lines, and
    // `expectedLabel` what variable 198 should.
    struct Case {
        std::string what;
        std::vector<std::string> lines;
        const char* label; // before the lines
        std::string bank, account, expectedLabel;
    };
    // A KTO line counts up to 27 characters, as the row with leading blanks has; 28 are too many.
    // It needs a bank code of eight digits and an account of digits only, and if one part fails
    // neither is taken over. An IBAN or a BIC turns the label \"Plain\" into \"IBAN\", even when
    // it is the BIC alone, but leaves \"International\" as it is. IBAN and BIC may also come in
    // separate lines and then add up.
    const std::vector<Case> cases = {
        {"KTO and BLZ", {"KTO 532013000 BLZ 37040044"}, "Plain", "37040044", "532013000", "National"},
        {"KTO with leading blanks", {"KTO    5320130 BLZ 37040044"}, "Plain", "37040044", "5320130", "National"},
        {"a bank code of seven digits", {"KTO 532013000 BLZ 3704004"}, "Plain", "", "", "Plain"},
        {"an account with letters", {"KTO 53201A BLZ 37040044"}, "Plain", "", "", "Plain"},
        {"a line of 28 characters", {"KTO 532013000 BLZ 37040044 X"}, "Plain", "", "", "Plain"},
        {"IBAN with a blank", {"IBAN " + valid + " BIC COBADEFFXXX"}, "Plain", "COBADEFFXXX", valid, "IBAN"},
        {"IBAN with a colon", {"IBAN:" + valid}, "Plain", "", valid, "IBAN"},
        {"an IBAN stdnum refuses", {"IBAN " + changed}, "Plain", "", "", "Plain"},
        {"an international label stays", {"IBAN " + valid}, "International", "", valid, "International"},
        {"BIC with a colon", {"BIC:GENODEF1S04 Danke"}, "Plain", "GENODEF1S04", "", "IBAN"},
        {"a BIC of the wrong form", {"BIC COBADE1FX"}, "Plain", "", "", "Plain"},
        {"a BIC with digits in its bank code", {"BIC C0BADEFF"}, "Plain", "", "", "Plain"},
        {"details in separate lines", {"IBAN " + valid, "BIC COBADEFF"}, "Plain", "COBADEFF", valid, "IBAN"},
    };
    for (const Case& c : cases) {
        // Clearing has to come before the label is set, because ClearRecord puts it back to
        // \"Plain\".
        fDocument->ClearRecord();
        fDocument->SetVariable(198, c.label);
        for (const std::string& line : c.lines)
            fDocument->AddPurposeLine(line);
        EXPECT_EQ(fDocument->GetVariable(11), c.bank) << c.what;
        EXPECT_EQ(fDocument->GetVariable(12), c.account) << c.what;
        EXPECT_EQ(fDocument->GetVariable(198), c.expectedLabel) << c.what;
    }
    // Details the record already has are kept.
    fDocument->ClearRecord();
    // Both fields are filled in advance, then one line of each form is added; neither the IBAN
    // with its BIC nor the KTO line may replace them.
    fDocument->SetVariable(12, "4711");
    fDocument->SetVariable(11, "10020030");
    fDocument->AddPurposeLine("IBAN " + valid + " BIC COBADEFFXXX");
    fDocument->AddPurposeLine("KTO 532013000 BLZ 37040044");
    EXPECT_EQ(fDocument->GetVariable(12), "4711");
    EXPECT_EQ(fDocument->GetVariable(11), "10020030");
}

TEST_F(EntryBuildTest, DatesNotesAndTheListsEntriesGoTo)
{
    // Variable 79 replaces the full booking date that Build preset. The value date keeps its year,
    // yet this does not complete the entry.
    const Built incomplete = Build([](TAbrufDocument& doc) {
        doc.SetVariable(79, "15.03.");
        doc.SetVariable(117, "Import März");
    });
    EXPECT_TRUE(incomplete.inWorkingList) << "a booking date without year is dated later";
    EXPECT_EQ(incomplete.note, "Import März");
    // With both dates gone the entry takes the day pinned in SetUp and counts as complete, unlike
    // the next case, where one of the two is still there.
    const Built noDates = Build([](TAbrufDocument& doc) {
        doc.SetVariable(79, "");
        doc.SetVariable(80, "");
    });
    EXPECT_FALSE(noDates.inWorkingList);
    EXPECT_EQ(noDates.booking, MakeDMYLong(2024, 3, 20)) << "today when the record has no date";
    EXPECT_EQ(noDates.value, MakeDMYLong(2024, 3, 20));
    // Only the booking date is emptied, so the preset value date, 18.03.2024, takes its place. The
    // entry is held back for later dating although that date has a year.
    const Built valueOnly = Build([](TAbrufDocument& doc) { doc.SetVariable(79, ""); });
    EXPECT_TRUE(valueOnly.inWorkingList) << "a value date standing in for the booking date is incomplete";
    EXPECT_EQ(valueOnly.booking, MakeDMYLong(2024, 3, 18));

    // This has to stay at the end of the test, as every build before it needs the account.
    fDocument->ReleaseAccount();
    DMYLong date = 0;
    try {
        fDocument->BuildEntry(0, date, 0, nullptr);
        // Reached only when the call returns. Without it a build that raises nothing would pass
        // unnoticed, since the check of the code sits in the handler.
        ADD_FAILURE() << "built without an account";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -32532);
    }
    try {
        fDocument->BuildEntryWithDates(0, 0, 0, 0, 100, nullptr);
        ADD_FAILURE() << "built without an account";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -32532);
    }
}

TEST_F(EntryBuildTest, ClearRecordEmptiesTheTurnover)
{
    TAbrufDocument& doc = *fDocument;
    // Every variable gets a text first, so that an empty one afterwards can only come from
    // ClearRecord. Numbers 9, 144 and 146 are filled as well but not read back in the loop below.
    for (int32_t n : {144, 146, 79, 80, 96, 97, 77, 13, 102, 11, 12, 117, 9, 188, 130})
        doc.SetVariable(n, "1");
    doc.SetVariable(78, "true");
    doc.SetVariable(198, "IBAN");
    doc.AddPurposeLine("Miete");
    doc.ClearRecord();
    for (int32_t n : {11, 12, 13, 77, 79, 80, 96, 97, 102, 117, 130, 188})
        EXPECT_EQ(doc.GetVariable(n), "") << n;
    // These two do not go back to an empty text: the debit flag returns to \"false\" and the label
    // to \"Plain\", the state the other cases build upon.
    EXPECT_EQ(doc.GetVariable(78), "false");
    EXPECT_EQ(doc.GetVariable(198), "Plain");
    EXPECT_TRUE(doc.fRecord.purposeLines.empty());
    EXPECT_TRUE(doc.fRecord.amountDigits.empty());
    // Setting variable 96 above gave the record a booking text. If the mark outlived the clearing,
    // the purpose lines of the next turnover would no longer classify.
    EXPECT_FALSE(doc.fRecord.bookingTextGiven);
}

} // namespace abrufdocentrytest
