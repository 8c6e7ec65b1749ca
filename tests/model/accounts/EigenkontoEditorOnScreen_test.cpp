// The own account in an editor offscreen, over a test view that holds every
// item the account fills and reads: the panes of the bank access, the
// status of the business transactions, the exchange of all fields with the
// items and what counts as a change.
#include <QApplication>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "AccountTestSupport.h"
#include "EigenkontoBridgeFake.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UMapPopup.h"
#include "UNorvakBinding.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UPreferences.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"
#include "ZentavoTestPaths.h"
#include "ui/Views.h"

namespace eigenkontoeditor {

using eigenkontobridge::ProcedureKernel;
using eigenkontobridge::RecordingBridge;
using eigenkontobridge::TMemoryPreferences;
using eigenkontobridge::UPDValues;

// Packs four characters into one number, the first in the highest byte: "DLOG" gives 0x444C4F47.
// It reads exactly four characters, so shorter identifiers have to be padded with spaces, as in "s
// ".
uint32_t EditorItemID(const char* identifier)
{
    // The cast to uint8_t comes before the widening; a char above 0x7F may be negative, and its
    // sign bits would otherwise spill into the higher bytes.
    return uint32_t(uint8_t(identifier[0])) << 24 | uint32_t(uint8_t(identifier[1])) << 16 |
           uint32_t(uint8_t(identifier[2])) << 8 | uint8_t(identifier[3]);
}

// Gives a test an open window, its DLOG view and a filled account bound to that view. The kernel,
// the bridge and the preferences are members that the program reaches through global pointers, so
// SetUp installs them and TearDown has to take them out again before the fixture goes. WriteToView
// carries fields to items and ReadFromView carries them back; in between a test changes one side.
class OwnAccountEditor : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        entitytest::StartEntityUnit();
        InitUKonto();
        InitUMapPopup();
        InitUZentavoDialogItems();
        ASSERT_TRUE(InitUNumbers());
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // The editor's pop-up menus are fixtures; the framework takes menus
        // from the file it recorded as the application's, which suites
        // before may have set to the application's own resources.
        fSavedAppResFile = GetAppResFile();
        // The fixture file is current only while ToolboxStartup runs, so that the framework
        // records it as the application's; afterwards the file that was current before is put
        // back.
        const int16_t current = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE));
        ToolboxStartup();
        res::UseResFile(current);
        ASSERT_NE(OpenWindow(5960), nullptr);
        // The later lookups of items start at this view, so nothing else can run without it; the
        // assertion ends the set-up if the window lacks it.
        fDialog = window_->FindSubView(EditorItemID("DLOG"));
        ASSERT_NE(fDialog, nullptr);
        window_->Open();
        SetEigenkontoKernel(&fKernel);
        SetEigenkontoBridge(&fBridge);
        // The previous preferences are kept because the replacement lives in this fixture and the
        // pointer would dangle after the test.
        fSavedPreferences = gPreferences;
        gPreferences = &fPreferences;
        fKonto = new TEigenkonto();
        fKonto->IEigenkonto(0, nullptr);
        Fill(fKonto);
        // Binding the view does not fill it. The items show the account only after WriteToView or
        // one of the single fill methods has run.
        fKonto->fEditView = fDialog;
    }
    void TearDown() override
    {
        // The view belongs to the window, which the base class tears down later; the account lets
        // go of it before it is released.
        fKonto->fEditView = nullptr;
        ReleaseEntity(fKonto);
        gPreferences = fSavedPreferences;
        // Both pointers lead to members of this fixture and must not outlast it.
        SetEigenkontoBridge(nullptr);
        SetEigenkontoKernel(nullptr);
        ToolkitViewTest::TearDown();
        // Undoes the switch to the fixture file with the value SetUp took before ToolboxStartup,
        // so that suites after this one find the resources they had.
        RestoreApplicationResources(fSavedAppResFile);
    }
    int16_t fSavedAppResFile = 0;
    // An account with a kernel HBCI access whose fields are all away from
    // their defaults, in euro.
    static void Fill(TEigenkonto* k)
    {
        k->SetBezeichnung("Giro");
        k->SetInhaber("Erika Muster");
        k->SetBLZ(37040044);
        k->SetKontonummer("532013000");
        k->fKreditlimit = 150000;
        k->fKreditlimitWaehrung = kWaehrungEUR;
        k->fOptionKBLS = 9;
        k->fFilialnummer = 123;
        // The IBAN agrees with the two values set above: after DE89 come the bank code 37040044
        // and the account number filled up to ten digits, 0532013000. A change to one of them
        // needs a change to the others.
        k->fIBAN = "DE89370400440532013000";
        k->fBIC = "COBADEFFXXX";
        k->fOptionKSUMAus = true;
        k->fOptionKRED = true;
        k->fDatumsRegel = 2;
        // 0xF9 has bit 0 and bits 3 to 7 set. The AKTO case later relies on bit 0 being set here,
        // because its toggle must clear it.
        k->fEintragsarten = 0xF9;
        // This and the next field share one pop-up, ANAR, whose value is the first times 256 plus
        // the second: 2 and 6 make 518.
        k->fVorgabeArt = 2;
        k->fVorgabeAuftragsart = 6;
        k->fTageB = {1, 2, 3, 4, 5};
        k->fTageW = {6, 7, 8, 9, 365};
        k->fZusatztageSepaGutschrift = 3;
        k->fZusatztageSepaLastschrift = -2;
        k->fDateiAnschrift = "Erika Muster\rRing 1";
        k->fDateiAnsprechpartner = "Frau Muster";
        k->fDateiTelefon = "0221 123456";
        k->fDateiReferenz = 4711;
        // 10 is 8 + 2, so bit 64 is off and the DLSP toggle can add it.
        k->fDateiZahlungsarten = 10;
        // The number is larger than 32 bits can hold, so a narrower step on the way to the item
        // and back would show up in the round trip.
        k->fDruckNummer = 1234567890123;
        // 34 is 32 + 2; the PGSV toggle takes the 32 away and leaves 2.
        k->fDruckZahlungsarten = 34;
        k->fAbrufart = 6;
        k->fStandDatum = MakeDMYLong(2024, 2, 29);
        k->fLetzterAbruf = MakeDMYLong(2024, 3, 1);
        k->fAnzahlschwelle = 12;
        k->fAbrufIntervall = 7;
        k->fStandNummer = 42;
        k->fOptionPAUT = 3;
        k->fOptionKWVOAus = false;
        k->fOptionCGBT = true;
        k->fOptionKFVZ = false;
        k->fOptionKSVZ = true;
        k->fOptionKFKT = true;
        k->fNegativFarbigAus = true;
        k->fOptionKMEM = true;
        k->SetOptionKAQL(5);
        k->fGlaeubigerID = "DE98ZZZ09999999999";
        k->fZugangAdresse = "https://bank.example/hbci";
        k->fHBCIVersion = 300;
        // Sets bits 36, 3, 2 and 1, the last two through the 6. The shift is done in 64 bits
        // because bit 36 does not fit into an int. Toggling HLS1 later clears bit 36 and leaves
        // the others.
        k->fGeschaeftsvorfaelle = (uint64_t(1) << 36) | (uint64_t(1) << 3) | 6;
        k->fZugangHoechstbetrag = 100000;
        k->fZugangHoechstbetragWaehrung = kWaehrungEUR;
        k->fSammelAbAnzahl = 5;
        k->fBenutzerkennung = "kunde";
        k->fKundenID = "K-1";
        k->fVerfahren = 209;
        k->fZugangsart = kKernelZugangsart;
        // A lone bullet is a placeholder, not a value: the view shows it as an empty text, and the
        // round trip must still bring the bullet back.
        k->fDepotUnterkontomerkmal = std::string(1, static_cast<char>(kBulletChar));
        // The bits of the entry kinds that follow from the bank access.
        k->UpdateEintragsarten();
    }
    // A missing item is recorded as a failure under its identifier, but null is still returned.
    // The helpers below cope with that through dynamic_cast; a test that calls a method on the
    // result directly needs the item to exist.
    TView* Item(const char* identifier)
    {
        TView* item = fDialog->FindSubView(EditorItemID(identifier));
        EXPECT_NE(item, nullptr) << identifier;
        return item;
    }
    // The text stays empty when the item is not a TStaticText, so an expected empty text says
    // something only for items of that type.
    std::string Shown(const char* identifier)
    {
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(Item(identifier)))
            item->GetText(text);
        return text;
    }
    // Changes the item alone, as if the user had typed. The account's field keeps its value until
    // ReadFromView, and this difference is what IsModified reports.
    void Put(const char* identifier, const std::string& text)
    {
        if (auto* item = dynamic_cast<TStaticText*>(Item(identifier)))
            item->SetText(text, false);
    }
    // Answers false for an item that is no check box as well, radio buttons included.
    bool Checked(const char* identifier)
    {
        auto* box = dynamic_cast<TCheckBox*>(Item(identifier));
        return box && box->IsChecked();
    }
    bool Dimmed(const char* identifier)
    {
        auto* control = dynamic_cast<TControl*>(Item(identifier));
        return control && control->IsDimmed();
    }
    // Takes a snapshot of columns 1 to 80 for comparing an account before and after. The column
    // number stands in front of the text so that a mismatch names its column.
    static std::vector<std::string> AllColumns(TEigenkonto* konto)
    {
        std::vector<std::string> texts;
        for (int16_t column = 1; column <= 80; ++column) {
            std::string text;
            konto->GetColumnText(column, 0, text);
            texts.push_back(std::to_string(column) + ": " + text);
        }
        return texts;
    }

    TView* fDialog = nullptr;
    TEigenkonto* fKonto = nullptr;
    ProcedureKernel fKernel;
    RecordingBridge fBridge;
    TMemoryPreferences fPreferences;
    TPreferences* fSavedPreferences = nullptr;
};

// Goes from the kernel access to another one and back, because the panes are moved as well as
// hidden: the third case proves that the way back restores the first layout.
TEST_F(OwnAccountEditor, TheAccessPanesFollowTheKindOfAccess)
{
    struct Case {
        const char* name;
        int32_t zugangsart;
    };
    // The places are noted before the first fill, since filling moves the items that are not
    // wanted.
    std::map<std::string, VPoint> placed;
    for (const char* item : {"hbut", "hbin", "ybut", "ybin"})
        placed[item] = Item(item)->fLocation;
    for (const Case& c : {Case{"kernel access", kKernelZugangsart}, Case{"other access", 12},
                          Case{"kernel access again", kKernelZugangsart}}) {
        SCOPED_TRACE(c.name);
        const bool kernel = c.zugangsart == kKernelZugangsart;
        fKonto->fZugangsart = c.zugangsart;
        fKonto->FillZugangView();
        fKonto->FillZugangKurzView();
        EXPECT_EQ(Shown("HBKN"), "kunde");
        EXPECT_EQ(Shown("HKID"), "K-1");
        EXPECT_EQ(Shown("HMED"), "Verfahren 209");
        EXPECT_EQ(Shown("YBKN"), "kunde");
        EXPECT_EQ(Shown("YMED"), "Verfahren 209");
        EXPECT_EQ(Shown("dUKM"), "") << "the bullet stands for a characteristic not determined yet";
        for (const char* item : {"HVER", "HBIP"}) {
            EXPECT_EQ(Item(item)->IsViewEnabled(), kernel) << item;
            EXPECT_EQ(Dimmed(item), !kernel) << item;
        }
        // Unlike the two items above, this one stays enabled for both kinds of access and is
        // merely dimmed.
        EXPECT_TRUE(Item("sIPA")->IsViewEnabled());
        EXPECT_EQ(Dimmed("sIPA"), !kernel);
        EXPECT_EQ(Item("yDEL")->IsShown(), kernel);
        // Each pair shares one role: the first item belongs to the kernel access, the second to
        // any other. For access 12 hbin is shown and hbut is put away.
        for (const auto& [shownItem, hiddenItem] : {std::pair{"hbut", "hbin"}, std::pair{"ybut", "ybin"}}) {
            TView* shown = Item(kernel ? shownItem : hiddenItem);
            TView* hidden = Item(kernel ? hiddenItem : shownItem);
            const VPoint home = placed[kernel ? shownItem : hiddenItem];
            const VPoint away = placed[kernel ? hiddenItem : shownItem];
            EXPECT_TRUE(shown->IsShown());
            EXPECT_EQ(shown->fLocation, home);
            EXPECT_FALSE(hidden->IsShown());
            // A hidden item lies 10000 up and left of its original place, so one from (40, 20) is
            // at (-9960, -9980). The distance counts from the noted place, so repeated fills must
            // not add up.
            EXPECT_EQ(hidden->fLocation, (VPoint{away.v - 10000, away.h - 10000}));
        }
    }
    // A determined characteristic is shown.
    fKonto->fDepotUnterkontomerkmal = "02";
    // The field alone changes nothing on the screen; the pane has to be filled again.
    fKonto->FillZugangView();
    EXPECT_EQ(Shown("dUKM"), "02");
}

// The editor's own-account checks over what the editor shows: each case
// changes the shown account (or the account behind it) and lists the
// messages (string list and item) and whether one is an error.
TEST_F(OwnAccountEditor, TheChecksOfTheEditorsInput)
{
    // The IBAN and creditor id checks need the check-digit library; both
    // banks are in the directory.
    const std::string folder = zentavo_test_paths::NorvakDir();
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not available";
    accounttest::TestBankDirectory directory;
    // The bytes 0x9A and 0x9F are ö and ü in Mac Roman. The escapes end before the l and the r
    // because these are no hex digits.
    directory.Add(37040044, "COBADEFFXXX", "Commerzbank", "K\x9Aln");
    directory.Add(10020500, "BFSWDE33BER", "Bank f\x9Fr Sozialwirtschaft", "Berlin");
    // Declared after the directory it points to, and therefore destroyed before it.
    accounttest::DirectoryInstalled installed{&directory};
    struct Message {
        int16_t list;
        int16_t item;
    };
    // The change runs after the account was written to the view, so it can alter either side: Put
    // alters what is shown, an assignment alters the account behind it.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> allowed; // transactions the user parameter data allow
        bool jobFlag;
        std::vector<Message> messages;
        bool error;
    };
    // In the version case the item still shows 300 while the account is set to 210, which looks to
    // the check like a raise from 210 to 300. The bank code case allows no transaction at all, yet
    // message 6 is absent, which proves that the retrieval check was skipped.
    const Case cases[] = {
        {"as stored, the balance retrieval allowed", [] {}, {"HKSAL"}, false, {}, false},
        {"the retrieval not allowed", [] {}, {}, false, {{kEigenkontoMessages, 6}}, false},
        {"the retrieval allowed only as the parameters leave it open", [] {}, {"HKSAL"}, true,
         {{kEigenkontoMessages, 7}}, false},
        {"another bank code skips the retrieval check", [this] { Put("KBLZ", "10020500"); },
         {}, false, {{kKontoMessages, 5}, {kEigenkontoMessages, 3}}, false},
        {"another account number", [this] { Put("KKTO", "1234567"); }, {"HKSAL"}, false,
         {{kKontoMessages, 20}, {kEigenkontoMessages, 3}}, false},
        {"a version raised from below 2.2", [this] { fKonto->fHBCIVersion = 210; },
         {"HKSAL"}, false, {{kEigenkontoMessages, 5}}, true},
        {"no kernel access checks neither version nor retrieval",
         [this] {
             // With a kernel procedure this version would bring message 5 and the empty list of
             // allowed transactions message 6. Procedure 5000 must suppress both.
             fKonto->fHBCIVersion = 210;
             fKonto->fVerfahren = 5000;
         },
         {}, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling and writing anew removes what the case before left in the account and in the
        // items; the change has to come after both.
        Fill(fKonto);
        fKonto->WriteToView();
        fKernel.fAllowedJobs = c.allowed;
        fKernel.fJobFlag = c.jobFlag;
        c.change();
        // The test view has no bank pane, so the account's general check
        // always reports first that no bank is shown.
        std::string expected = res::GetIndString(kKontoMessages, 1);
        // Messages are joined by a carriage return in the order they are reported, so the order
        // within a case matters. For the other bank code the text is account message 1, account
        // message 5, then own-account message 3.
        for (const Message& m : c.messages)
            expected += (expected.empty() ? "" : "\r") + res::GetIndString(m.list, m.item);
        std::string messages;
        bool error = false;
        fKonto->CheckViewInput(messages, error);
        EXPECT_EQ(messages, expected);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(OwnAccountEditor, TheStatusOfTheBusinessTransactions)
{
    UPDValues values;
    // Two bits are set, and exactly two of the five statuses asked below say "ja". HKDDE stands
    // for three of the items, told apart by the number at the end.
    values.vorfaelle = (uint64_t(1) << 1) | (uint64_t(1) << 34);
    eigenkontobridge::TableUPD upd(values);
    fKonto->FillUPDStatusView(&upd);
    EXPECT_EQ(Shown("sGSE"), "HKUEB ja");
    EXPECT_EQ(Shown("sLSE"), "HKLAS nein");
    EXPECT_EQ(Shown("sLSD"), "HKDDE ja 1");
    EXPECT_EQ(Shown("sLSB"), "HKDDE nein 2");
    EXPECT_EQ(Shown("sLS1"), "HKDDE nein 3");
    EXPECT_EQ(Shown("tUPD"), "") << "each transaction has its own status";

    // Without the bank's account data, or without a bank access, the reason
    // is said once, and no transaction repeats it.
    struct Case {
        const char* what;
        int16_t verfahren;
        bool withData;
        int16_t reason;
    };
    // A missing bank access outranks missing data: procedure 5000 gives reason 10 with or without
    // the data, and reason 12 appears only when there is an access.
    const Case cases[] = {{"access without account data", 209, false, 12},
                          {"no bank access, with data", 5000, true, 10},
                          {"no bank access, no data", 5000, false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fKonto->fVerfahren = c.verfahren;
        fKonto->FillUPDStatusView(c.withData ? &upd : nullptr);
        EXPECT_EQ(Shown("tUPD"), res::GetIndString(kEigenkontoMessages, c.reason));
        // The first fill above left texts in these items, so this loop also proves that a later
        // fill clears them.
        for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit) {
            const uint32_t id = GetGeschaeftsvorfall(bit).statusItem;
            // The reverse of EditorItemID: the highest byte becomes the first character, and the
            // fifth element ends the string.
            const char item[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
            EXPECT_EQ(Shown(item), "") << item;
        }
    }
}

TEST_F(OwnAccountEditor, WritingAndReadingBackLeavesTheAccountAsItWas)
{
    // Taken before the view is written, so that a change made by WriteToView itself would be
    // noticed too.
    const std::vector<std::string> before = AllColumns(fKonto);
    fKonto->WriteToView();
    EXPECT_FALSE(fKonto->IsModified());
    EXPECT_EQ(Shown("KIBN"), "DE89370400440532013000");
    EXPECT_TRUE(Checked("HGSE"));
    EXPECT_FALSE(Checked("KSUM")) << "shown inverted";
    // Writing to the view must not touch the bridge's counter; reading back raises it to one, even
    // though no field differs.
    EXPECT_EQ(fBridge.fAbrufDocuments, 0);
    fKonto->ReadFromView();
    EXPECT_EQ(AllColumns(fKonto), before);
    EXPECT_EQ(fBridge.fAbrufDocuments, 1);
    EXPECT_TRUE(fBridge.fDetached.empty());
    EXPECT_FALSE(fKonto->IsModified());

    // A DEM account counts as changed as soon as its editor is open, and
    // reading the editor makes it a euro account.
    fKonto->fWaehrung = kWaehrungDEM;
    fKonto->WriteToView();
    EXPECT_TRUE(fKonto->IsModified());
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->fWaehrung, kWaehrungEUR);
    EXPECT_FALSE(fKonto->IsModified());
}

// The view splits a method into a pop-up value and the KCAM box. Method 10 is shown as 7 with the
// box checked and method 9 as 5 with it checked, while 7 and 6 show themselves with the box off.
// Reading must join the two again, so that 7 with the box gives 10 and 7 without it gives 7.
TEST_F(OwnAccountEditor, TheCamtFormOfARetrievalMethod)
{
    struct Case {
        int16_t method;
        int16_t shown;
        bool camt;
    };
    for (const Case& c : {Case{10, 7, true}, Case{9, 5, true}, Case{7, 7, false}, Case{6, 6, false}}) {
        SCOPED_TRACE(c.method);
        fKonto->SetAbrufartInView(c.method, false);
        EXPECT_EQ(dynamic_cast<TMapPopup*>(Item("pSAB"))->GetCurrentValue(), c.shown);
        EXPECT_EQ(Checked("KCAM"), c.camt);
        EXPECT_EQ(fKonto->GetAbrufartFromView(), c.method);
    }
}

// Every item the editor reads counts as a change of the account when it
// shows something else than its field.
TEST_F(OwnAccountEditor, EachItemThatDiffersIsAChange)
{
    // Returns the action instead of doing it, because the table is built before any account is
    // written. The inner lambda copies its captures, as the outer call is long over when it runs;
    // id may stay a pointer because string literals live as long as the program.
    const auto toggle = [this](const char* id) {
        return [this, id] {
            if (auto* box = dynamic_cast<TCheckBox*>(Item(id)))
                box->Toggle(false);
            else if (auto* radio = dynamic_cast<TRadio*>(Item(id)))
                radio->SetState(!radio->IsOn(), false);
        };
    };
    const auto put = [this](const char* id, std::string text) { return [this, id, text] { Put(id, text); }; };
    // The mapped pop-up is tried first so that it is set by its value; a plain TPopup takes the
    // number of the item.
    const auto choose = [this](const char* id, int16_t value) {
        return [this, id, value] {
            if (auto* mapped = dynamic_cast<TMapPopup*>(Item(id)))
                mapped->SetCurrentValue(value, false);
            else
                dynamic_cast<TPopup*>(Item(id))->SetCurrentItem(value, false);
        };
    };
    // The check receives the account after ReadFromView and looks at the field that belongs to the
    // changed item.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(TEigenkonto*)> check;
    };
    // The expected values build on Fill, so a new value there may turn a change into none. Amounts
    // are kept in cents: "EUR 1,00" becomes 100. Texts that are too long are cut, the BIC of 13
    // characters to 11 and the address of 140 to 131, and leading zeros of the reference are
    // dropped. Switching an option off stores a special number: rSAL turns 7 into 0, obkz 12 into
    // 0 and hopt 5 into -1.
    const Case cases[] = {
        {"KLIM", put("KLIM", "EUR 1,00"), [](TEigenkonto* k) { EXPECT_EQ(k->fKreditlimit, 100); }},
        {"KFNR", put("KFNR", "77"), [](TEigenkonto* k) { EXPECT_EQ(k->fFilialnummer, 77); }},
        {"KBLS", choose("KBLS", 13), [](TEigenkonto* k) { EXPECT_EQ(k->fOptionKBLS, 13); }},
        {"KBIC", put("KBIC", "BFSWDE33BERXX"), [](TEigenkonto* k) { EXPECT_EQ(k->fBIC, "BFSWDE33BER"); }},
        {"KSUM", toggle("KSUM"), [](TEigenkonto* k) { EXPECT_FALSE(k->fOptionKSUMAus); }},
        {"AGBH", toggle("AGBH"), [](TEigenkonto* k) { EXPECT_EQ(k->fDatumsRegel, 1); }},
        {"AKTO", toggle("AKTO"), [](TEigenkonto* k) { EXPECT_EQ(k->fEintragsarten & 1, 0); }},
        {"ANAR", choose("ANAR", 3 * 256 + 1),
         [](TEigenkonto* k) {
             // The chosen value 3 * 256 + 1 = 769 comes apart into 3 and 1; both differ from the 2
             // and 6 of Fill.
             EXPECT_EQ(k->fVorgabeArt, 3);
             EXPECT_EQ(k->fVorgabeAuftragsart, 1);
         }},
        {"LWSB", put("LWSB", "20"), [](TEigenkonto* k) { EXPECT_EQ(k->fTageW[4], 20); }},
        {"LVSL", put("LVSL", "4"), [](TEigenkonto* k) { EXPECT_EQ(k->fZusatztageSepaLastschrift, 4); }},
        {"DANS", put("DANS", std::string(140, 'a')),
         [](TEigenkonto* k) { EXPECT_EQ(k->fDateiAnschrift, std::string(131, 'a')); }},
        {"DREF", put("DREF", "0000000815"), [](TEigenkonto* k) { EXPECT_EQ(k->fDateiReferenz, 815); }},
        {"DLSP", toggle("DLSP"), [](TEigenkonto* k) { EXPECT_EQ(k->fDateiZahlungsarten, 10 | 64); }},
        {"PGSV", toggle("PGSV"), [](TEigenkonto* k) { EXPECT_EQ(k->fDruckZahlungsarten, 2); }},
        {"ADAT", put("ADAT", "02.03.2024"),
         [](TEigenkonto* k) { EXPECT_EQ(k->fLetzterAbruf, MakeDMYLong(2024, 3, 2)); }},
        {"pSAB", choose("pSAB", 7), [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufart, 7); }},
        {"rSAL", toggle("rSAL"), [](TEigenkonto* k) { EXPECT_EQ(k->fAbrufIntervall, 0); }},
        {"obkz", toggle("obkz"), [](TEigenkonto* k) { EXPECT_EQ(k->fAnzahlschwelle, 0); }},
        {"onkz", put("onkz", "3"), [](TEigenkonto* k) { EXPECT_EQ(k->fAnzahlschwelle, 3); }},
        {"paut", choose("paut", 1), [](TEigenkonto* k) { EXPECT_EQ(k->fOptionPAUT, 1); }},
        {"KFKF", toggle("KFKF"), [](TEigenkonto* k) { EXPECT_FALSE(k->fNegativFarbigAus); }},
        {"KAQL", choose("KAQL", 2), [](TEigenkonto* k) { EXPECT_EQ(k->GetOptionKAQL(), 2); }},
        {"SCID", put("SCID", ""), [](TEigenkonto* k) { EXPECT_EQ(k->fGlaeubigerID, ""); }},
        {"HVER", choose("HVER", 220), [](TEigenkonto* k) { EXPECT_EQ(k->fHBCIVersion, 220); }},
        {"HKID", put("HKID", "K-2"), [](TEigenkonto* k) { EXPECT_EQ(k->fKundenID, "K-2"); }},
        {"HLS1", toggle("HLS1"), [](TEigenkonto* k) { EXPECT_EQ(k->fGeschaeftsvorfaelle, (uint64_t(1) << 3) | 6); }},
        {"hopt", toggle("hopt"), [](TEigenkonto* k) { EXPECT_EQ(k->fSammelAbAnzahl, -1); }},
        {"HHBD", put("HHBD", "DEM 10,00"),
         [](TEigenkonto* k) {
             // The text carries its own currency, so "DEM 10,00" must change the amount to 1000
             // and also replace the euro.
             EXPECT_EQ(k->fZugangHoechstbetrag, 1000);
             EXPECT_EQ(k->fZugangHoechstbetragWaehrung, kWaehrungDEM);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new account for each case keeps changes from adding up; writing it to the shared view
        // overwrites what the previous case left in the items.
        TEigenkonto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        Fill(konto);
        konto->fEditView = fDialog;
        konto->WriteToView();
        // The starting point must be unmodified, or the expectation after the change would prove
        // nothing.
        ASSERT_FALSE(konto->IsModified());
        c.change();
        EXPECT_TRUE(konto->IsModified());
        konto->ReadFromView();
        c.check(konto);
        // Holds for the shortened texts as well: once read, the cut value must not count as
        // another change.
        EXPECT_FALSE(konto->IsModified());
        konto->fEditView = nullptr;
        ReleaseEntity(konto);
    }
}

// The access items are taken only from an account whose access the kernel
// runs; a changed method or a cleared stand date starts the alert counters
// afresh.
TEST_F(OwnAccountEditor, WhatTheEditorTakesBesideTheFields)
{
    fKonto->SetDoppelteBuchungenAlertAnzahl(4);
    fKonto->SetAusgleichbuchungAlertAnzahl(2);
    fKonto->WriteToView();
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 4) << "nothing changed";
    // The stored method is 6, so reading 10 from the view is a change and clears both counters,
    // which the read before it left alone.
    fKonto->SetAbrufartInView(10, false);
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->fAbrufart, 10);
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 0);
    EXPECT_EQ(fKonto->GetAusgleichbuchungAlertAnzahl(), 0);
    // The counter is set again because the last read cleared it; otherwise the check after the
    // emptied date would hold without any effect of the date.
    fKonto->SetDoppelteBuchungenAlertAnzahl(4);
    Put("SDAT", "");
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->fStandDatum, 0);
    EXPECT_EQ(fKonto->GetDoppelteBuchungenAlertAnzahl(), 0);

    fKonto->fZugangsart = 12;
    fKonto->WriteToView();
    // Both items now differ from their fields, yet for access 12 they neither count as a change
    // nor reach the account.
    Put("HKID", "K-9");
    Put("HBIP", "https://other.example");
    EXPECT_FALSE(fKonto->IsModified()) << "the access items count for a kernel access only";
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->fKundenID, "K-1");
    EXPECT_EQ(fKonto->fZugangAdresse, "https://bank.example/hbci");
}

// A changed bank code or account number detaches a kernel access from the
// account; the bank items of a payment-service access are out of sight.
TEST_F(OwnAccountEditor, AChangedBankCodeDetachesTheKernelAccess)
{
    fKonto->WriteToView();
    Put("KBLZ", "10020500");
    fKonto->ReadFromView();
    EXPECT_EQ(fBridge.fDetached.size(), 1u);

    // Starts the second half with an empty record, so that the detach just counted is not mistaken
    // for a new one.
    fBridge.fDetached.clear();
    fKonto->fVerfahren = 5000;
    fKonto->WriteToView();
    for (const char* item : {"KBLZ", "sBLZ", "KIBN", "sIBN", "?   ", "s   ", "SCID"})
        EXPECT_FALSE(Item(item)->IsShown()) << item;
    EXPECT_FALSE(Checked("ASAN"));
    EXPECT_FALSE(Item("ASAN")->IsViewEnabled());
    EXPECT_TRUE(Item("AABB")->IsViewEnabled());
    // For the filled account with procedure 209 this box is checked; with 5000 it is shown off and
    // disabled.
    EXPECT_FALSE(Checked("HGSE")) << "shown off";
    EXPECT_FALSE(Item("HGSE")->IsViewEnabled());
    // A new account number would detach a kernel access, so it is the right change to prove that
    // procedure 5000 has none to detach.
    Put("KKTO", "1234");
    fKonto->ReadFromView();
    EXPECT_TRUE(fBridge.fDetached.empty()) << "no kernel HBCI access";
}

} // namespace eigenkontoeditor
