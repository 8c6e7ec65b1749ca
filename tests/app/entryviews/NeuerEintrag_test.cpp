// New entries on a file database: the kind of each command, the SEPA kinds
// on accounts that take them, a saved view's state, the balance stored
// before its editor opens; new transfers from clipboard text (labelled text
// with 0x1A bytes, an EPC069-12 payload written here, an empty clipboard)
// with the IBAN checked by python3-stdnum, and a PNG that Debian's qrencode
// made taking the picture path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "EintragsBefehlTest.h"
#include "KernelEntry.h"
#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "UEigenkonto.h"
#include "UEigenkontoKarteiView.h"
#include "UFremdkonto.h"
#include "UKontobuchNachbarn.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintragArten.h"
#include "UNewKontoeintragCommand.h"
#include "UZentavoCommandNeighbours.h"
#include "cf/SystemVersion.h"
#include "ui/Clipboard.h"

namespace neuereintragtest {

using namespace eintragsbefehltest;

// New-entry commands run here with their editor and the code reader replaced by two callbacks,
// which note in one record what would have been opened. SetUp points gOffen at the fixture's
// record and installs the callbacks; the commands call them while a test runs, and the test then
// reads the record and the command's fEntity. The record keeps a use of the latest entry and gives
// it back at the next opening or in TearDown. Account, entry and counterparty objects are counted
// by use, so a test takes an extra use before handing one to a command. TearDown also puts back
// process-wide state such as the kernel flag and clipboard.
struct Geoeffnet {
    TKontoeintrag* entry = nullptr;
    int16_t popupItem = 0;
    // Whether the entry's ID was in the store at the moment its editor opened. Looking later could
    // not tell storing before from storing after.
    bool stored = false;
    // The booked date as it was when the editor opened; d20 is the value date of the same moment.
    DMYLong d19 = 0;
    DMYLong d20 = 0;
    // Stays 0 as long as the reader has not been started.
    int32_t readerView = 0;
    bool picture = false;
    std::vector<uint8_t> clipboardPicture;
    int editors = 0;
};
// The callbacks reach the record through this pointer, since they capture nothing. It is set only
// between SetUp and TearDown.
Geoeffnet* gOffen = nullptr;

class NeuerEintrag : public EintragsBefehlFixture {
public:
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to ask before
        // it goes on.
        if (IsSkipped())
            return;
        gOffen = &fOffen;
        fSelf() = this;
        NeuerEintragOberflaeche surface;
        surface.openEditor = [](TKontoeintrag* entry, TEntityList*, int16_t item) {
            ++gOffen->editors;
            // Several commands may open editors in one test. The previous entry's use is given
            // back here, so the record holds one use at most.
            if (gOffen->entry)
                ReleaseEntity(gOffen->entry);
            gOffen->entry = entry;
            // The record's own use keeps the entry alive after the command that made it has been
            // freed.
            entry->Retain();
            gOffen->popupItem = item;
            gOffen->stored = fSelf()->StoredIDs().count(entry->GetID()) > 0;
            gOffen->d19 = entry->GetGebuchtDatum();
            gOffen->d20 = entry->GetValutaDatum();
        };
        surface.startReader = [](int16_t view, TEigenkonto* account, bool picture) {
            gOffen->readerView = view;
            gOffen->picture = picture;
            // The picture is copied while the reader starts, so a test can compare what the reader
            // would have found. Without a PNG on the clipboard the vector stays empty.
            if (auto bytes = ui::GetClipboardBytes("image/png"))
                gOffen->clipboardPicture = *bytes;
            // The reader is handed a use of the account along with the pointer, and this callback
            // has to give it back in the real reader's place.
            if (account)
                ReleaseEntity(account);
        };
        SetNeuerEintragOberflaeche(surface);
        fKernelWasStarted = IsKernelStarted();
        SetKernelStarted(true);
    }
    void TearDown() override {
        SetKernelStarted(fKernelWasStarted);
        cf::SetSystemVersionForTesting(0);
        (void)ui::ClearClipboard();
        // The callbacks go before the record's entry is released and gOffen is cleared, as they
        // would otherwise write through a null pointer.
        SetNeuerEintragOberflaeche({});
        if (fOffen.entry)
            ReleaseEntity(fOffen.entry);
        gOffen = nullptr;
        EintragsBefehlFixture::TearDown();
    }
    // Gives the callbacks a way to the running fixture for its StoredIDs. It returns a reference
    // so that SetUp can assign to it.
    static NeuerEintrag*& fSelf() {
        static NeuerEintrag* self = nullptr;
        return self;
    }
    // The command gives back one use of the account, so one is taken for it first. With a view the
    // account is not passed, because the view names it by ID, and the extra use is returned at
    // once: plus one, minus one. The editor already opens during the Init call, so the tests need
    // no DoIt. The caller frees the command.
    TNewKontoeintragCommand* Neu(int16_t command, SichtVorgaben* sicht = nullptr, TEntityList* list = nullptr) {
        fAccount->Retain();
        auto* made = new TNewKontoeintragCommand();
        made->InitNewKontoeintragCommand(command, nullptr, nullptr, sicht, sicht ? nullptr : fAccount, list, nullptr);
        if (sicht)
            ReleaseEntity(fAccount);
        return made;
    }
    // National transfers online and on paper, no SEPA transfer anywhere.
    void OhneSepa() {
        fAccount->fDruckZahlungsarten = 6;
        fAccount->fDateiZahlungsarten = 0;
        // Exactly one bit is left set, the one for 2 and 1. The shifted 1 has 64 bits because a
        // bit number of 32 or more would not fit an int.
        fAccount->fGeschaeftsvorfaelle = uint64_t{1} << GeschaeftsvorfallBit(2, 1);
        fAccount->Save(nullptr, 0);
    }

    Geoeffnet fOffen;
    bool fKernelWasStarted = false;
};

TEST(NeuerEintragArten, EachCommandMakesItsKind) {
    // Several commands may lead to one kind, as 2330 and 2370 both give 2. The answer -1 means
    // that the command has no kind here: 2341, for one, makes a statement through a command class
    // of its own.
    const struct {
        int16_t command;
        int16_t kind;
    } cases[] = {{2330, 2}, {2370, 2}, {2332, 3}, {2371, 3}, {2334, 4}, {2372, 4}, {2336, 5}, {2373, 5},
                 {2338, 7}, {2339, 8},  {2340, 6},  {2342, 20}, {2343, 17}, {2344, 9}, {2381, 9}, {2345, 10},
                 {2346, 11}, {2382, 11}, {2331, -1}, {2341, -1}, {2347, -1}, {2374, -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ArtFuerBefehl(c.command), c.kind) << c.command;
}

TEST_F(NeuerEintrag, ATransferOnAnAccountWithSepaTransfersBecomesASepaTransfer) {
    TNewKontoeintragCommand* command = Neu(2330);
    auto* entry = static_cast<TKontoeintrag*>(command->fEntity);
    // The table gives kind 2 for command 2330; the account's SEPA transfers turn it into 9.
    EXPECT_EQ(entry->GetKind(), 9);
    EXPECT_TRUE(entry->IsSepaUeberweisungEintrag()) << "order type " << entry->GetAuftragsart();
    EXPECT_EQ(entry->GetTypeCode(), kKontoeintragType);
    EXPECT_EQ(fOffen.editors, 1);
    command->Free();

    // This changes the account both halves use, so it has to follow the SEPA half.
    OhneSepa();
    command = Neu(2330);
    EXPECT_EQ(static_cast<TKontoeintrag*>(command->fEntity)->GetKind(), 2) << "no SEPA: stays national";
    command->Free();
}

// The application's menu and the main window's "Neu" button ask the shell's
// neighbours for these commands: each makes its new entry without account,
// view or list (the program answered "not enough memory" while nothing
// made them); the commands that are not the entries' go on.
class ShellNeighbours : public ZentavoCommandNeighbours {
public:
    // Notes the command and makes nothing, so any command a test receives must have come from the
    // neighbours installed on top.
    TCommand* MakeUnitCommand(int16_t command) override
    {
        fAsked.push_back(command);
        return nullptr;
    }
    std::vector<int16_t> fAsked;
};

TEST_F(NeuerEintrag, TheApplicationsNewEntryCommandsMakeTheirEntriesWithoutAnAccount) {
    ShellNeighbours shell;
    // The shell goes in before the install call, because the installed neighbours pass on what
    // they do not handle to whatever was there before them.
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&shell);
    InstallKontobuchNeighbours();
    int editors = 0;
    for (int16_t command : {2330, 2332, 2334, 2336, 2338, 2339, 2340, 2344, 2345, 2346}) {
        TCommand* made = CommandNeighbours().MakeUnitCommand(command);
        auto* neu = dynamic_cast<TNewKontoeintragCommand*>(made);
        ASSERT_NE(neu, nullptr) << command;
        auto* entry = static_cast<TKontoeintrag*>(neu->fEntity);
        ASSERT_NE(entry, nullptr) << command;
        // Without an account nothing turns the transfer into a SEPA one: 2330 stays at kind 2
        // here, though it becomes 9 on the fixture's account.
        EXPECT_EQ(entry->GetKind(), ArtFuerBefehl(command)) << command;
        // The local count goes up by one per command, so a command that opened no editor, or two,
        // fails at its own number.
        EXPECT_EQ(fOffen.editors, ++editors) << command << ": its editor opens";
        made->Free();
    }
    TCommand* code = CommandNeighbours().MakeUnitCommand(2386);
    EXPECT_NE(dynamic_cast<TNewSepaCodeCommand*>(code), nullptr);
    TCommand* clipboard = CommandNeighbours().MakeUnitCommand(2389);
    EXPECT_NE(dynamic_cast<TNewClipboardCommand*>(clipboard), nullptr);
    // The checks above do not end the test on a null pointer, so each command is tested before it
    // is freed.
    for (TCommand* made : {code, clipboard})
        if (made)
            made->Free();
    EXPECT_EQ(CommandNeighbours().MakeUnitCommand(2713), nullptr);
    // The shell is a local object, so the global pointer has to be set back before the test
    // returns.
    SetZentavoCommandNeighbours(previous);
    EXPECT_EQ(shell.fAsked, std::vector<int16_t>{2713}) << "only what is not the entries' goes on";
}

// A new debit for a counter-party whose mandate is valid today carries the
// sequence marker: first (1) while the mandate was never used, following
// (2) once it was; a mandate not valid today and other kinds leave the
// marker as a new entry has it.
TEST_F(NeuerEintrag, ADebitForACounterpartyTakesTheMandatesSequenceMarker) {
    // A debit of the same kind as command 2346 makes, created without a counterparty, shows which
    // marker a new entry has by itself. It must be neither 1 nor 2, or the cases that expect it
    // unchanged would prove nothing.
    TKontoeintrag* plain = NewKontoeintrag(kKontoeintragType, 0, 11);
    ASSERT_NE(plain, nullptr);
    plain->PrepareNew();
    const int16_t untouched = plain->GetSequenzTyp();
    ReleaseEntity(plain);
    ASSERT_NE(untouched, 1);
    ASSERT_NE(untouched, 2);
    // Today is 3 April 2024. A validFrom of 0 sets no lower limit, and a lastUse of 0 means never
    // used, hence marker 1. Last use on 4 March gives 2, while a start on 4 April or a last use in
    // March 2020 leaves the mandate without effect. The last row has a usable mandate but is not a
    // debit.
    const struct {
        const char* name;
        int16_t command;
        DMYLong validFrom;
        DMYLong lastUse;
        int16_t marker;
    } cases[] = {
        {"never used", 2346, 0, 0, 1},
        {"used last month", 2346, 0, MakeDMYLong(2024, 3, 4), 2},
        {"valid from tomorrow", 2346, MakeDMYLong(2024, 4, 4), 0, untouched},
        {"last used four years ago", 2346, 0, MakeDMYLong(2020, 3, 2), untouched},
        {"a transfer", 2344, 0, MakeDMYLong(2024, 3, 4), untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* counterparty = new TFremdkonto();
        counterparty->IFremdkonto(0, nullptr);
        counterparty->PrepareNew();
        counterparty->fMandatGueltigAb = c.validFrom;
        counterparty->SetMandatLetzteNutzung(c.lastUse);
        // The ID is noted now for the comparison below, as the entry refers to its counterparty by
        // ID.
        const int32_t id = counterparty->GetID();
        counterparty->Retain(); // the command gives one use back
        fAccount->Retain();
        auto* made = new TNewKontoeintragCommand();
        made->InitNewKontoeintragCommand(c.command, nullptr, counterparty, nullptr, fAccount, nullptr, nullptr);
        auto* entry = static_cast<TKontoeintrag*>(made->fEntity);
        EXPECT_EQ(entry->fFremdkontoID, id);
        EXPECT_EQ(entry->GetSequenzTyp(), c.marker);
        made->Free();
        ReleaseEntity(counterparty);
    }
}

// The own-account list's entry commands act on the account it names, not on
// the standard one: a new entry of each kind, the reconciliation (2353) and
// the payment-code and clipboard commands; what is not the entries' goes on.
class ListeDavor : public EigenkontoListCommands {
public:
    bool IsKernelStarted() override { return true; }
    bool IsOnlineOperationRunning() override { return false; }
    // Keeps a list of what was passed on to it and makes nothing, like the shell above.
    TCommand* MakeCommand(int16_t command, TEntityTextGridView*, const std::vector<TEigenkonto*>&, bool) override
    {
        fAsked.push_back(command);
        return nullptr;
    }
    std::vector<int16_t> fAsked;
};

TEST_F(NeuerEintrag, TheOwnAccountListsEntryCommandsTakeItsAccount) {
    OhneSepa();
    auto* other = new TEigenkonto();
    other->IEigenkonto(0, nullptr);
    other->PrepareNew();
    other->SetBezeichnung("Tagesgeld");
    other->Save(nullptr, 0);
    // Installed before the entries' commands, which keep it as the one to ask for everything they
    // do not make.
    ListeDavor davor;
    EigenkontoListCommands* previous = GetEigenkontoListCommands();
    SetEigenkontoListCommands(&davor);
    InstallKontobuchNeighbours();
    EigenkontoListCommands* commands = GetEigenkontoListCommands();
    ASSERT_NE(commands, &davor);
    EXPECT_TRUE(commands->IsKernelStarted()) << "asked of what was there before";
    for (int16_t command : {2330, 2332, 2334, 2336, 2338, 2339, 2340, 2344, 2345, 2346}) {
        // Two accounts are passed, and the first one has to be taken. The fixture's own account
        // comes second, so a fallback to it would show in the ID below.
        TCommand* made = commands->MakeCommand(command, nullptr, {other, fAccount}, false);
        auto* neu = dynamic_cast<TNewKontoeintragCommand*>(made);
        ASSERT_NE(neu, nullptr) << command;
        auto* entry = static_cast<TKontoeintrag*>(neu->fEntity);
        EXPECT_EQ(entry->GetEigenkontoID(), other->GetID()) << command;
        made->Free();
    }
    TCommand* abgleich = commands->MakeCommand(2353, nullptr, {other}, false);
    ASSERT_NE(dynamic_cast<TKontoAbgleichCommand*>(abgleich), nullptr);
    EXPECT_EQ(static_cast<TKontoAbgleichCommand*>(abgleich)->fAccount, other);
    abgleich->Free();
    for (int16_t command : {2386, 2389}) {
        TCommand* made = commands->MakeCommand(command, nullptr, {other}, false);
        auto* code = dynamic_cast<TNewSepaCodeCommand*>(made);
        ASSERT_NE(code, nullptr) << command;
        EXPECT_EQ(code->fAccount, other) << command;
        // The clipboard command is also a TNewSepaCodeCommand, so the cast above succeeds for
        // both. This comparison requires the derived class for 2389 and rules it out for 2386.
        EXPECT_EQ(dynamic_cast<TNewClipboardCommand*>(made) != nullptr, command == 2389);
        made->Free();
    }
    EXPECT_EQ(commands->MakeCommand(2353, nullptr, {}, false), nullptr) << "no account, no command";
    EXPECT_EQ(commands->MakeCommand(2283, nullptr, {other}, false), nullptr);
    // The reconciliation with an account was made here and not passed on; the 2353 in this list is
    // the call without one.
    EXPECT_EQ(davor.fAsked, (std::vector<int16_t>{2353, 2283}));
    // The account is still whole after every command gave its use back.
    EXPECT_EQ(other->GetBezeichnung(), "Tagesgeld");
    // The pointer is set back while the local object it replaces still exists.
    SetEigenkontoListCommands(previous);
    ReleaseEntity(other);
}

// Stands in for a saved view, with the three answers set directly by the test. It lives on the
// stack, so the command using it has to be freed within the same pass of the loop.
struct Sicht : SichtVorgaben {
    int32_t account = 0;
    int16_t state = 0;
    int16_t dates = 0;
    int32_t GetSichtKontoID() override { return account; }
    int16_t GetSichtEintragsStatus() override { return state; }
    int16_t GetSichtDatumsWahl() override { return dates; }
};

TEST_F(NeuerEintrag, ASavedViewOfStateThreeGivesOrderTypeOneWhereTheKindAllowsIt) {
    // Without SEPA, command 2330 stays a national transfer, for which the account has just the
    // single order left.
    OhneSepa();
    const struct {
        int16_t command;
        int16_t state;
        int16_t expectState;
        int16_t expectType;
    } cases[] = {
        {2330, 3, 3, 1}, // a transfer takes state 3 with a single order
        {2334, 3, 1, 0}, // a cheque only goes on paper: stays as made
        {2343, 3, 1, 0}, // the balance command never takes a view's state
    };
    for (const auto& c : cases) {
        Sicht sicht;
        sicht.account = fAccount->GetID();
        sicht.state = c.state;
        TNewKontoeintragCommand* command = Neu(c.command, &sicht);
        auto* entry = static_cast<TKontoeintrag*>(command->fEntity);
        EXPECT_EQ(entry->GetStatus(), c.expectState) << c.command;
        EXPECT_EQ(entry->GetAuftragsart(), c.expectType) << c.command;
        // No account was handed to the command here, so this ID can only have come through the
        // view's GetSichtKontoID.
        EXPECT_EQ(entry->GetEigenkontoID(), fAccount->GetID()) << c.command;
        command->Free();
    }
}

TEST_F(NeuerEintrag, ABalanceIsStoredWithTodaysDatesBeforeItsEditorOpens) {
    TNewKontoeintragCommand* command = Neu(2343);
    auto* entry = static_cast<TKontoeintrag*>(command->fEntity);
    EXPECT_EQ(entry->GetKind(), 17);
    EXPECT_EQ(entry->GetTypeCode(), kKontobuchEintragType);
    // This and the two dates come from the record made at the opening. Reading the entry now would
    // not show that they were there in time.
    EXPECT_TRUE(fOffen.stored);
    EXPECT_EQ(fOffen.d19, kHeute);
    EXPECT_EQ(fOffen.d20, kHeute);
    command->Free();
}

// ---- clipboard

TEST_F(NeuerEintrag, ClipboardTextFillsTheTransfer) {
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is missing";
    // The IBAN of the cases as python3-stdnum has it: valid and compact.
    const std::string iban =
        RunPythonScript("import stdnum.iban as i, sys\nprint(i.compact(i.validate(sys.stdin.read().strip())))\n",
                        "DE89 3704 0044 0532 0130 00");
    // The script's print ends the line, so the newline belongs to the expected text; taking 22
    // characters, the length of a German IBAN, cuts it off again.
    ASSERT_EQ(iban, "DE89370400440532013000\n");
    const std::string compact = iban.substr(0, 22);
    // The first text has a 0x1A byte inside the name and another behind the amount, and both must
    // vanish: the name becomes Max Muster and 12,50 becomes 1250 cents. The payload writes its
    // amount with a point, so 1234.56 becomes 123456. The empty line after GDDS is the unused
    // reference, and the text after it is the purpose.
    const struct {
        const char* name;
        std::string text;
        const char* payee;
        const char* bic;
        int64_t cents;
        const char* purpose;
        const char* reference;
        const char* purposeCode;
    } cases[] = {
        {"labelled text with 0x1A bytes",
         "Empfaenger: Max Mus\x1Ater\r\nIBAN: DE89 3704 0044 0532 0130 00\r\nBIC: COBADEFFXXX\r\n"
         "Betrag: 12,50 EUR\x1A\r\nVerwendungszweck: Rechnung 4711\r\nEREF: RE-4711\r\n",
         "Max Muster", "COBADEFFXXX", 1250, "Rechnung 4711", "RE-4711", ""},
        {"EPC069-12 payload",
         "BCD\n002\n1\nSCT\nCOBADEFFXXX\nMax Muster\n" + compact + "\nEUR1234.56\nGDDS\n\nRechnung 4712\n",
         "Max Muster", "COBADEFFXXX", 123456, "Rechnung 4712", "", "GDDS"},
    };
    for (const auto& c : cases) {
        // The text is passed in directly, without the clipboard. The entry returned belongs to the
        // test, which releases it at the end of each pass.
        TKontoeintrag* entry = UeberweisungAusText(c.text, fAccount);
        EXPECT_EQ(entry->GetKind(), 9) << c.name;
        EXPECT_EQ(entry->GetFremdkontoName(), c.payee) << c.name;
        EXPECT_EQ(entry->GetFremdKontonummer(0), compact) << c.name;
        EXPECT_EQ(entry->GetFremdBankcode(0), c.bic) << c.name;
        EXPECT_EQ(std::llround(entry->GetBetrag(kWaehrungEUR)), c.cents) << c.name;
        EXPECT_EQ(entry->GetVerwendungszweck(0), c.purpose) << c.name;
        EXPECT_EQ(entry->GetSepaReferenz(), c.reference) << c.name;
        EXPECT_EQ(entry->GetPurposeCode(), c.purposeCode) << c.name;
        ReleaseEntity(entry);
    }
}

TEST_F(NeuerEintrag, AnEmptyClipboardStillMakesAnEmptyTransfer) {
    ASSERT_EQ(ui::ClearClipboard(), 0);
    // The command gives this use of the account back.
    fAccount->Retain();
    auto* command = new TNewClipboardCommand();
    command->InitNewClipboardCommand(2389, fAccount);
    command->DoIt();
    // Has to end the test on failure, since the lines below read through the record's entry.
    ASSERT_EQ(fOffen.editors, 1);
    EXPECT_EQ(fOffen.entry->GetKind(), 9);
    EXPECT_EQ(fOffen.entry->GetFremdKontonummer(0), "");
    EXPECT_EQ(fOffen.entry->GetBetrag(kWaehrungEUR), 0);
    EXPECT_EQ(fOffen.entry->GetEigenkontoID(), fAccount->GetID());
    EXPECT_EQ(fOffen.popupItem, 2) << "'PZEG' item 2";
    EXPECT_EQ(fOffen.readerView, 0);
    command->Free();
}

TEST_F(NeuerEintrag, AQrencodePictureTakesThePicturePathFromTenTenOn) {
    if (std::system("command -v qrencode >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qrencode is missing";
    // The process ID in the name keeps test runs at the same time from overwriting each other's
    // files.
    const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                      ("neuer-eintrag-" + std::to_string(::getpid()) + ".png");
    const std::string payload = "BCD\n002\n1\nSCT\nCOBADEFFXXX\nMax Muster\nDE89370400440532013000\nEUR1.00\n\n\nTest";
    {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before qrencode reads it.
        std::ofstream(png.string() + ".txt") << payload;
    }
    // The payload goes in through standard input, so its line breaks need no quoting for the
    // shell.
    ASSERT_EQ(std::system(("qrencode -o " + png.string() + " < " + png.string() + ".txt").c_str()), 0);
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(png);
    std::filesystem::remove(png.string() + ".txt");
    // The signature of a PNG alone takes 8 bytes, so anything longer has at least some content.
    ASSERT_GT(bytes.size(), 8u);
    ASSERT_EQ(ui::ClearClipboard(), 0);
    // Picture and text are both offered, so that the system version alone decides which of them
    // the command takes.
    ASSERT_EQ(ui::PutClipboardBytes("image/png", std::span<const uint8_t>(bytes)), 0);
    ASSERT_EQ(ui::PutClipboardBytes("text/plain", std::span<const uint8_t>(
                                                      reinterpret_cast<const uint8_t*>(payload.data()), payload.size())),
              0);
    // The version is packed in hexadecimal digits: 0x10A0 stands for 10.10 and 0x1090 for 10.9.
    const struct {
        uint16_t version;
        bool picture;
    } cases[] = {{0x10A0, true}, {0x1090, false}};
    for (const auto& c : cases) {
        cf::SetSystemVersionForTesting(c.version);
        // The entry's use has to be given back before the record is overwritten, as the pointer to
        // it would be lost with the old values.
        if (fOffen.entry)
            ReleaseEntity(fOffen.entry);
        fOffen = Geoeffnet{};
        fAccount->Retain();
        auto* command = new TNewClipboardCommand();
        command->InitNewClipboardCommand(2389, fAccount);
        command->DoIt();
        EXPECT_EQ(fOffen.picture, c.picture) << std::hex << c.version;
        if (c.picture) {
            EXPECT_EQ(fOffen.readerView, kSepaBildView);
            EXPECT_EQ(fOffen.clipboardPicture, bytes) << "the reader finds qrencode's bytes";
            EXPECT_EQ(fOffen.editors, 0);
        } else {
            ASSERT_EQ(fOffen.editors, 1) << "10.9 reads the text";
            EXPECT_EQ(fOffen.entry->GetFremdKontonummer(0), "DE89370400440532013000");
            ReleaseEntity(fOffen.entry);
            // Cleared after the release, because TearDown releases whatever entry the record still
            // holds and would do so a second time.
            fOffen.entry = nullptr;
        }
        command->Free();
    }
}

} // namespace neuereintragtest

namespace neuereintragtest {

TEST_F(NeuerEintrag, TheNextStatementContinuesTheLastOneAndIsStoredBeforeItsEditor) {
    // The last statement: number 4, closing at 1.000,00.
    TKontoeintrag* last = Pending(9301, 22, 0, MakeDMYLong(2024, 3, 29), false);
    last->fSchecknummer = 4;
    // Opening 800,00 and closing 1.000,00 differ on purpose: a next statement that took over the
    // wrong one would open at 80000 instead of 100000 cents.
    last->SetSaldoInWaehrung(kWaehrungEUR, 80000);
    last->SetBetragInWaehrung(kWaehrungEUR, 100000);
    last->Save(nullptr, 0);
    fAccount->Retain();
    auto* command = new TNewKontoauszugCommand();
    command->InitNewKontoauszugCommand(2341, nullptr, fAccount, nullptr, nullptr);
    ASSERT_EQ(fOffen.editors, 1);
    // The entry is taken from the record, not from the command: the Init call has already opened
    // the editor with it.
    TKontoeintrag* next = fOffen.entry;
    EXPECT_TRUE(fOffen.stored);
    EXPECT_EQ(next->GetKind(), 22);
    // The statement's number is kept in fSchecknummer and goes on by one, from 4 to 5.
    EXPECT_EQ(next->fSchecknummer, 5);
    EXPECT_EQ(std::llround(next->GetSaldo(kWaehrungEUR)), 100000) << "opens at the last one's closing balance";
    EXPECT_EQ(next->GetBuchungsdatum(), kHeute);
    command->Free();
}

} // namespace neuereintragtest
