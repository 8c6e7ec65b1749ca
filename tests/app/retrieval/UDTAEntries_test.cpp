// The DTAUS writer over real account entries of a database: what the A and
// C records take from the entry and its own account, and the own account's
// DTA reference counter that every written set advances; a written set
// imported again through the re-planning dialog becomes pending orders in
// the database that carry what the file says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "../../model/entries/EntryTestSupport.h"
#include "ImportOrdersDialog.h"
#include "UKontoeintragServices.h"
#include "TestFiles.h"
#include "UDTA.h"
#include "UFailure.h"
#include "UPaymentFileImport.h"
#include "UUser.h"
#include "ui/Alerts.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UList.h"
#include "ui/FileDialogs.h"

namespace UDTAEntries_test {

using namespace entrytest;

namespace {

// Collects the texts of both outcomes so that a test can count and read them after the output
// handler is gone. The other arguments of the two reports are dropped. The test that receives the
// reporter from WriteSet calls Free on it.
class TCountingReporter : public TDTAReporter {
    MA_DECLARE_CLASS(TCountingReporter)
public:
    void ReportDTAFailure(TMAObject*, const std::string& text) override { failures.push_back(text); }
    void ReportDTASuccess(const std::string& text, TList*, WaehrungCode, const std::string&, const std::string&,
                          DMYLong) override
    {
        successes.push_back(text);
    }
    // A written set adds one text to successes, however many entries it has; a failed set adds one
    // text to failures for each entry, so two entries give two failures.
    std::vector<std::string> failures, successes;
};
MA_DEFINE_CLASS(TCountingReporter, TDTAReporter)

class DTAEntryWriting : public EntryDatabaseTest {
public:
    void SetUp() override
    {
        EntryDatabaseTest::SetUp();
        // A skip in the base SetUp only returns from the base method. Without this check the
        // accounts below would be saved with no database behind them.
        if (IsSkipped())
            return;
        InitUDTA();
        // The A record takes its creation date from today, so the day is fixed; 16 December 2026
        // appears in the file as 161226.
        SetTodayForTesting([] { return MakeDMYLong(2026, 12, 16); });
        // The ten digits of this account number fill the field of the A record, while the counter
        // account below has seven and shows the padding with zeros.
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(0, nullptr);
        fOwn->PrepareNew();
        fOwn->SetBezeichnung("Gimme your Money AG");
        fOwn->SetBankKennung("37040044");
        fOwn->SetKontonummer("7828970037");
        fOwn->Save(nullptr, 0);
        fCounter = new TFremdkonto();
        fCounter->IFremdkonto(0, nullptr);
        fCounter->PrepareNew();
        fCounter->SetBezeichnung("Peter & May GmbH");
        fCounter->SetBankKennung("37040044");
        fCounter->SetKontonummer("2787777");
        fCounter->Save(nullptr, 0);
        // The hook answers the save dialog without a user and keeps the prompt for the test. The
        // path is the same for each set and the replacing flag is not set, so a test that writes
        // twice has to remove the first file before.
        ui::SetPutFileHook([this](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
            fPrompt = request.prompt;
            answer.path = fFolder.File("DTAUS1.TXT");
            answer.format = 0;
            return 0;
        });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it is cleared before the fixture is
        // destroyed.
        ui::SetPutFileHook({});
        // Both accounts are still null when SetUp ended early because of a skip.
        if (fOwn != nullptr)
            ReleaseEntity(fOwn);
        if (fCounter != nullptr)
            ReleaseEntity(fCounter);
        EntryDatabaseTest::TearDown();
    }

    // Builds an order between the two accounts of the fixture. The amount is in cents: 22025
    // stands for 220.25. The accounts are linked by their IDs, so they must have been saved
    // before. The caller gives the entry back with ReleaseEntity.
    TKontoeintrag* NewOrder(int16_t kind, WaehrungCode currency)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
        entry->SetEigenkontoID(fOwn->GetID());
        entry->SetFremdkontoID(fCounter->GetID(), false);
        entry->SetWaehrung(currency);
        entry->SetBetragInWaehrung(currency, 22025);
        entry->SetVerwendungszweck("Default verwendungszweck");
        return entry;
    }

    // Runs the complete writer over the entries and returns the bytes of the file it left. The
    // reporter comes back through the reference and belongs to the caller. The entries also stay
    // with the caller: freeing the list does not free them, and the tests go on reading them.
    std::string WriteSet(const std::vector<TKontoeintrag*>& entries, TCountingReporter*& reporter)
    {
        TList* list = new TList();
        list->InitList();
        for (TKontoeintrag* entry : entries)
            list->InsertLast(entry);
        auto* handler = new TDTAOutputHandler();
        handler->InitDTAOutputHandler();
        reporter = new TCountingReporter();
        handler->WriteDTAFile(list, reporter);
        handler->Free();
        list->Free();
        std::ifstream in(fFolder.File("DTAUS1.TXT"), std::ios::binary);
        // If the writer created no file, the stream does not open and the result is an empty
        // string. The currency test relies on this.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TEigenkonto* fOwn = nullptr;
    TFremdkonto* fCounter = nullptr;
    testfiles::TempFolder fFolder;
    std::string fPrompt;
};

} // namespace

TEST_F(DTAEntryWriting, RecordsTakeTheEntryAndItsOwnAccountAndAdvanceTheReference)
{
    std::string before;
    // With false the reference is only looked at, not used up: the file written next carries this
    // same number, and a second look after it finds the number one higher.
    fOwn->NextDateiReferenz(false, before);
    // A debit and a transfer share one set. The A record marks the set as a debit set, while each
    // C record keeps the text key of its own entry.
    TKontoeintrag* debit = NewOrder(kArtLastschrift, kWaehrungEUR);
    TKontoeintrag* transfer = NewOrder(kArtUeberweisung, kWaehrungEUR);
    TCountingReporter* reporter = nullptr;
    const std::string file = WriteSet({debit, transfer}, reporter);
    ASSERT_EQ(reporter->successes.size(), 1u) << (reporter->failures.empty() ? "" : reporter->failures[0]);
    // One block of 128 bytes for A, two blocks for each C record without extension parts, one
    // block for E: 128 + 512 + 128 = 768 bytes.
    ASSERT_EQ(file.size(), 128u + 2 * 256u + 128u);
    // The save dialog describes the set: own account and currency.
    EXPECT_NE(fPrompt.find(res::GetString(kDTADescription)), std::string::npos) << fPrompt;
    EXPECT_NE(fPrompt.find("Gimme your Money AG"), std::string::npos) << fPrompt;
    // Needs a prompt of at least three characters; with fewer the subtraction would wrap around
    // and substr would throw.
    EXPECT_EQ(fPrompt.substr(fPrompt.size() - 3), "EUR") << fPrompt;

    // A: a debit set, the own account's bank code, name, number and the
    // reference number it had; the set is in euro.
    EXPECT_EQ(file.substr(0, 7), "0128ALK");
    // Offsets count from 0. The bank code takes bytes 7 to 14.
    EXPECT_EQ(file.substr(7, 8), "37040044");
    // Names are capitalised, left-aligned and padded with blanks to 27 bytes; the 19 characters
    // here are followed by 8 blanks.
    EXPECT_EQ(file.substr(23, 27), "GIMME YOUR MONEY AG        ");
    EXPECT_EQ(file.substr(50, 6), "161226");
    EXPECT_EQ(file.substr(60, 10), "7828970037");
    EXPECT_EQ(file.substr(70, 10), before);
    // The last byte of the A block is the currency mark, 1 for a euro set.
    EXPECT_EQ(file.substr(127, 1), "1");
    std::string after;
    fOwn->NextDateiReferenz(false, after);
    // The references are ten-digit texts with leading zeros, so they are compared as numbers.
    EXPECT_EQ(std::stoll(after), std::stoll(before) + 1) << "each set takes the next reference number";

    // C: the payee and its account, the amount in euro cents, the purpose.
    const std::string c = file.substr(128, 256);
    // 187 is the length of a C record without extension parts: the payee's name, the own name and
    // the purpose each fit into 27 characters.
    EXPECT_EQ(c.substr(0, 5), "0187C");
    EXPECT_EQ(c.substr(13, 8), "37040044");
    EXPECT_EQ(c.substr(21, 10), "0002787777");
    // This field takes amounts in DM and stays zero in a euro set; the euro amount stands at
    // offset 79.
    EXPECT_EQ(c.substr(50, 11), "00000000000");
    EXPECT_EQ(c.substr(79, 11), "00000022025");
    EXPECT_EQ(c.substr(93, 27), "PETER & MAY GMBH           ");
    EXPECT_EQ(c.substr(128, 27), "GIMME YOUR MONEY AG        ");
    EXPECT_EQ(c.substr(155, 27), "DEFAULT VERWENDUNGSZWECK   ");
    // The key has two digits here. The second C record starts at 128 + 256 = 384, so its key is at
    // 384 + 44.
    EXPECT_EQ(c.substr(44, 2), debit->GetTextschluessel());
    EXPECT_EQ(file.substr(384 + 44, 2), transfer->GetTextschluessel());
    // The success text ends with the ten-digit reference of the set, the same number as in the A
    // record.
    EXPECT_EQ(reporter->successes[0].substr(reporter->successes[0].size() - 10), before);
    reporter->Free();
    ReleaseEntity(debit);
    ReleaseEntity(transfer);
}

TEST_F(DTAEntryWriting, AnEntryInAForeignCurrencyFailsEveryEntryNamingTheCurrency)
{
    TKontoeintrag* euro = NewOrder(kArtUeberweisung, kWaehrungEUR);
    TKontoeintrag* dollars = NewOrder(kArtUeberweisung, TextToWaehrungCode("USD"));
    TCountingReporter* reporter = nullptr;
    const std::string file = WriteSet({euro, dollars}, reporter);
    // The euro entry is valid by itself, but a set is written whole or not at all, so no file is
    // created.
    EXPECT_TRUE(file.empty());
    EXPECT_TRUE(reporter->successes.empty());
    // Both entries are reported, because neither of them reached a file.
    ASSERT_EQ(reporter->failures.size(), 2u);
    EXPECT_NE(reporter->failures[1].find("USD"), std::string::npos) << reporter->failures[1];
    reporter->Free();
    ReleaseEntity(euro);
    ReleaseEntity(dollars);
}

// ---- the import of a checked set

// What the re-planning was handed: entries copied out, and the preset.
struct Handed {
    int16_t command = 0;
    PaymentImportPreset preset;
    struct Entry {
        int16_t kind;
        std::string name, account, bank, purpose, ownName, ownAccount;
        double cents;
        int16_t keyCode;
        int32_t ownID;
    };
    std::vector<Entry> entries;
    // Tells a runner that was not reached (0) from one that was called with an empty list.
    int calls = 0;
};
// The runner has no parameter for a context, so it records into this global. It appends entries
// and counts calls, so a test clears it before looking at a second import.
Handed gHanded;

// Takes the place of the re-planning dialog. It copies the fields into strings and numbers, so the
// checks after the import do not depend on how long the entries live. Handing all entries back as
// made and returning true is the answer of a confirmed dialog.
bool FakeRunner(int16_t command, const std::vector<TKontoeintrag*>& entries, const PaymentImportPreset& preset,
                std::vector<TKontoeintrag*>& made)
{
    ++gHanded.calls;
    gHanded.command = command;
    gHanded.preset = preset;
    for (TKontoeintrag* e : entries)
        gHanded.entries.push_back({e->fEintragsart, e->fFremdkontoName, e->fFremdKontonummer, e->fFremdBankcode,
                                   e->fVerwendungszweck, e->fEigenkontoName, e->fEigenKontonummer,
                                   e->GetBetrag(kWaehrungEUR), static_cast<int16_t>(e->GetTextschluesselCode()),
                                   e->fEigenkonto != nullptr ? e->fEigenkonto->GetID() : e->fEigenkontoID});
    made = entries;
    return true;
}
// Installed by SetUp so that the imports of these tests get past the login; LoginRefused replaces
// it in the one test that looks at a refusal.
bool LoginGranted() { return true; }
bool LoginRefused() { return false; }

// Opens no window for a checked set; the result is read from fCheckedSets instead.
class TImportCheck : public TDTACheckCommand {
    MA_DECLARE_CLASS(TImportCheck)
public:
    TWindow* OpenResultsWindow(DTACheckedSet&) override { return nullptr; }
};
MA_DEFINE_CLASS(TImportCheck, TDTACheckCommand)

class DTAImport : public DTAEntryWriting {
public:
    void SetUp() override
    {
        DTAEntryWriting::SetUp();
        if (IsSkipped())
            return;
        gHanded = {};
        // Runner and login procedure are global settings, so the earlier values are kept and put
        // back in TearDown, or later tests would run with the fakes.
        fOldRunner = SetPaymentImportRunner(FakeRunner);
        fOldLogin = SetImportLoginProc(LoginGranted);
    }
    void TearDown() override
    {
        SetPaymentImportRunner(fOldRunner);
        SetImportLoginProc(fOldLogin);
        DTAEntryWriting::TearDown();
    }
    // Checks the bytes and returns a copy of the first set, taken before the command is freed. A
    // failed check is recorded as a test failure and gives an empty set, so the callers assert the
    // number of items before they import.
    DTACheckedSet CheckFile(const std::string& file)
    {
        auto* check = new TImportCheck();
        check->InitDTACheckCommand(cDTACheck);
        try {
            check->CheckBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()),
                              kDTAReadTable1, "DTAUS1");
        } catch (...) {
            // The message has the field from parameter text 2, then what was found (0) and what
            // was expected (1).
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the check failed: " << failure.error << " " << ui::GetParamText(2) << ": "
                          << ui::GetParamText(0) << " / " << ui::GetParamText(1);
        }
        DTACheckedSet set = check->fCheckedSets.empty() ? DTACheckedSet{} : check->fCheckedSets[0];
        check->Free();
        return set;
    }
    // Runs one import and returns its error number, or 0 if nothing was raised. The command is
    // freed on both paths because the exception ends here. The numbers in selected are positions
    // in set.items counted from 0; tests that import everything pass an empty list.
    int32_t Import(int16_t command, const DTACheckedSet& set, const std::vector<int32_t>& selected)
    {
        auto* import = new TDTAListImportCommand();
        import->InitDTAListImportCommand(command, set, selected);
        int32_t error = 0;
        try {
            import->DoIt();
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        import->Free();
        return error;
    }
    PaymentImportRunner fOldRunner = nullptr;
    ImportLoginProc fOldLogin = nullptr;
};

TEST_F(DTAImport, EntriesOfAWrittenSetEqualTheOriginalsFieldByField)
{
    struct Row {
        int16_t kind;
        double cents;
        std::string name, purpose, account;
    };
    // A payee name beyond 27 characters takes the "01" part; a purpose of
    // three lines takes two "02" parts.
    const std::vector<Row> rows = {
        {kArtUeberweisung, 22025, "Peter & May Handel", "Rechnung 4711", "1111111"},
        {kArtUeberweisung, 1, "Sehr langer Empfaengername mit Fortsetzung", "Zeile eins\rZeile zwei\rZeile drei",
         "2222222"},
    };
    std::vector<TKontoeintrag*> entries;
    std::vector<TFremdkonto*> payees;
    // Each row gets its own payee account. It is saved first, since the entry refers to it by ID,
    // and NewOrder's link to the common counter account is then replaced.
    for (const Row& row : rows) {
        auto* payee = new TFremdkonto();
        payee->IFremdkonto(0, nullptr);
        payee->PrepareNew();
        payee->SetBezeichnung(row.name);
        payee->SetBankKennung("37040044");
        payee->SetKontonummer(row.account);
        payee->Save(nullptr, 0);
        payees.push_back(payee);
        TKontoeintrag* entry = NewOrder(row.kind, kWaehrungEUR);
        entry->SetFremdkontoID(payee->GetID(), false);
        entry->SetBetragInWaehrung(kWaehrungEUR, row.cents);
        entry->SetVerwendungszweck(row.purpose);
        entries.push_back(entry);
    }
    TCountingReporter* reporter = nullptr;
    const std::string file = WriteSet(entries, reporter);
    ASSERT_EQ(reporter->successes.size(), 1u) << (reporter->failures.empty() ? "" : reporter->failures[0]);
    reporter->Free();
    const DTACheckedSet set = CheckFile(file);
    // The set has one item for the A record, one for each payment and one for the E record, so two
    // rows give four items.
    ASSERT_EQ(set.items.size(), rows.size() + 2);

    ASSERT_EQ(Import(cDTAImportAll, set, {}), 0);
    ASSERT_EQ(gHanded.calls, 1);
    EXPECT_EQ(gHanded.command, cDTAImportAll);
    EXPECT_EQ(gHanded.preset.art, kArtUeberweisung) << "the kind comes from the A item";
    EXPECT_EQ(gHanded.preset.form, 1025);
    // The A and E items are no payments and do not reach the runner.
    ASSERT_EQ(gHanded.entries.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Handed::Entry& e = gHanded.entries[i];
        // What the writer took from the entry (names are cut where the
        // counter account keeps them), in the file's capitals.
        auto* writer = new TDTAOutputHandler();
        writer->InitDTAOutputHandler();
        DTAPosten original;
        // The expected texts are taken from what the writer reads from the entry, not from the
        // row, since the account may already have shortened the name.
        writer->GetPosten(entries[i], original);
        writer->Free();
        std::string upperName, upperPurpose;
        for (char c : original.empfaengerName)
            upperName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Purpose lines are joined with a carriage return, the separator inside an entry: the
        // second row is expected as ZEILE EINS, ZEILE ZWEI and ZEILE DREI with one return between
        // each two.
        for (size_t line = 0; line < original.verwendungszweck.size(); ++line) {
            if (line > 0)
                upperPurpose += '\r';
            for (char c : original.verwendungszweck[line])
                upperPurpose += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Blanks at the end of a name cannot be told from the padding of its field, so they are
        // removed before comparing.
        upperName = TrimRightBlanks(upperName);
        // For i = 0 this asks only for a name that is not empty, for i = 1 for more than 27
        // characters, so the second row really uses an extension part.
        EXPECT_GT(upperName.size(), 27u * i) << "the second name takes its 01 part";
        EXPECT_EQ(e.kind, kArtUeberweisung);
        EXPECT_EQ(e.name, upperName);
        EXPECT_EQ(e.purpose, upperPurpose);
        // The file pads the number to ten digits; the import gives it back without the leading
        // zeros.
        EXPECT_EQ(e.account, rows[i].account);
        EXPECT_EQ(e.bank, "37040044");
        EXPECT_DOUBLE_EQ(e.cents, rows[i].cents);
        EXPECT_EQ(e.keyCode, entries[i]->GetTextschluesselCode()) << "the order type from the text key";
        EXPECT_EQ(e.ownName, "GIMME YOUR MONEY AG");
        EXPECT_EQ(e.ownAccount, "7828970037");
    }
    for (TKontoeintrag* entry : entries)
        ReleaseEntity(entry);
    for (TFremdkonto* payee : payees)
        ReleaseEntity(payee);
}

TEST_F(DTAImport, SelectedAAndEItemsAreSkippedAndARefusedLoginStoresNothing)
{
    std::vector<TKontoeintrag*> entries = {NewOrder(kArtLastschrift, kWaehrungEUR),
                                           NewOrder(kArtLastschrift, kWaehrungEUR),
                                           NewOrder(kArtLastschrift, kWaehrungEUR)};
    TCountingReporter* reporter = nullptr;
    const std::string file = WriteSet(entries, reporter);
    reporter->Free();
    const DTACheckedSet set = CheckFile(file);
    // Position 0 is the A item, 1 to 3 are the payments and 4 is the E item.
    ASSERT_EQ(set.items.size(), 5u);

    // A, the second C item and E selected: only the C item.
    ASSERT_EQ(Import(cDTAImportSelected, set, {0, 2, 4}), 0);
    ASSERT_EQ(gHanded.entries.size(), 1u);
    EXPECT_EQ(gHanded.preset.art, kArtLastschrift) << "a debit set";
    EXPECT_EQ(gHanded.entries[0].kind, kArtLastschrift);

    // Without a user a refused login ends the command before anything is
    // handed on.
    SetImportLoginProc(LoginRefused);
    // The refusal can only be seen while nobody is logged in, so this part depends on the state of
    // the test program.
    if (LoggedInUser() == nullptr) {
        // The first import left one call behind, which has to be cleared before the test for none.
        gHanded = {};
        // A refused login is no error: the command ends quietly and returns 0.
        EXPECT_EQ(Import(cDTAImportAll, set, {}), 0);
        EXPECT_EQ(gHanded.calls, 0);
    }
    for (TKontoeintrag* entry : entries)
        ReleaseEntity(entry);
}

// The set's payments through the real re-planning dialog: it comes up with
// the set's kind and form 1025; confirmed, every C item is a pending order
// in the database with what the file says; cancelled, nothing is stored.
class DTAImportOrders : public DTAImport {
public:
    void TearDown() override
    {
        // The stage is left first, while the settings made by the base fixtures are still in
        // place.
        fStage.Leave();
        DTAImport::TearDown();
    }
    importordersdialog::Stage fStage;
};

TEST_F(DTAImportOrders, TheConfirmedDialogStoresEachPaymentAsAPendingOrderAndCancelStoresNone)
{
    if (IsSkipped())
        return;
    // The debit set is cancelled first and confirmed in the next case, so the same kind of set is
    // seen with both answers.
    struct Case {
        const char* button;
        int16_t kind;
        bool stored;
    } cases[] = {{"OK  ", kArtUeberweisung, true}, {"CNCL", kArtLastschrift, false}, {"OK  ", kArtLastschrift, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " kind " + std::to_string(c.kind));
        std::vector<TKontoeintrag*> originals = {NewOrder(c.kind, kWaehrungEUR), NewOrder(c.kind, kWaehrungEUR)};
        originals[1]->SetBetragInWaehrung(kWaehrungEUR, 1);
        // Two lines need one extension part in the file, so the import has to join the text again.
        originals[1]->SetVerwendungszweck("Zeile eins\rZeile zwei");
        TCountingReporter* reporter = nullptr;
        const std::string file = WriteSet(originals, reporter);
        ASSERT_EQ(reporter->successes.size(), 1u);
        reporter->Free();
        const DTACheckedSet set = CheckFile(file);
        ASSERT_EQ(set.items.size(), 4u);

        fStage.Leave();
        // Cleared so that values seen in an earlier case cannot satisfy the checks of this one.
        fStage.fShown = {};
        fStage.Enter(importordersdialog::Code(c.button));
        // Cancelling the dialog is no error either; only the answer and the empty list of IDs
        // below tell it from a confirmed run.
        ASSERT_EQ(Import(cDTAImportAll, set, {}), 0);
        const importordersdialog::Ran ran = importordersdialog::Runs();
        EXPECT_TRUE(fStage.fShown.up);
        EXPECT_TRUE(fStage.fShown.kindOn);
        EXPECT_EQ(fStage.fShown.kind, c.kind) << "the set's kind";
        EXPECT_TRUE(fStage.fShown.formOn);
        EXPECT_EQ(fStage.fShown.formValue, 1025);
        EXPECT_FALSE(fStage.fShown.stateUnchanged);
        EXPECT_TRUE(fStage.fShown.pending);
        EXPECT_TRUE(importordersdialog::Alerts().empty());
        EXPECT_EQ(ran.calls, 1);
        EXPECT_EQ(ran.answer, c.stored);
        ASSERT_EQ(ran.ids.size(), c.stored ? 2u : 0u) << importordersdialog::ReportText();
        // The IDs come in the order of the payments in the file, so position i belongs to
        // originals[i]. After a cancelled dialog the loop does not run.
        for (size_t i = 0; i < ran.ids.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(ran.ids[i], 0);
            // The lookup puts the entry in use, and ReleaseEntity at the end of the loop gives it
            // back. Without that the count of entries in use would not be 0 below.
            TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, ran.ids[i]);
            ASSERT_NE(stored, nullptr) << "the order is in the database";
            // What the writer put into the file for the original.
            auto* writer = new TDTAOutputHandler();
            writer->InitDTAOutputHandler();
            DTAPosten posted;
            writer->GetPosten(originals[i], posted);
            writer->Free();
            EXPECT_EQ(stored->GetKind(), c.kind);
            EXPECT_EQ(stored->GetStatus(), 4) << "form 4 of item 1025";
            EXPECT_EQ(stored->GetAuftragsart(), 1);
            EXPECT_TRUE(stored->IsPendingEntry());
            EXPECT_DOUBLE_EQ(stored->GetBetrag(kWaehrungEUR), i == 0 ? 22025 : 1);
            std::string name = TrimRightBlanks(posted.empfaengerName);
            for (char& ch : name)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(stored->fFremdkontoName, name) << "in the file's capitals";
            EXPECT_EQ(stored->fFremdKontonummer, "2787777");
            EXPECT_EQ(stored->fFremdBankcode, "37040044");
            // The two purpose lines come back joined with a carriage return, in capitals.
            EXPECT_EQ(stored->fVerwendungszweck, i == 0 ? "DEFAULT VERWENDUNGSZWECK" : "ZEILE EINS\rZEILE ZWEI");
            ReleaseEntity(stored);
        }
        for (TKontoeintrag* entry : originals)
            ReleaseEntity(entry);
        // Counted after the stored entries of this case were released, so anything left over was
        // kept by the import.
        EXPECT_EQ(importordersdialog::EntriesInUse(kKontobuchEintragType), 0) << "the import keeps no entry in use";
        // The next case writes its own file under the same name.
        std::remove(fFolder.File("DTAUS1.TXT").c_str());
    }
}

} // namespace UDTAEntries_test
