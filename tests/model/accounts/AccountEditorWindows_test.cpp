// The editors of own and counter-party accounts as the program opens them:
// the windows of the application's resource file, opened by the record
// itself over a database. Every item the record fills and reads is there
// with its class, a record written to its editor reads back unchanged, a
// record saved from the window is found in the store again, and no page
// has items lying over each other, outside their page or labels away from
// their fields. Each page is grabbed into the build tree for a look.
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EigenkontoBridgeFake.h"
#include "MessengerTestSupport.h"
#include "UBank.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UEigenkontoKartei.h"
#include "UEntityView.h"
#include "UFremdkonto.h"
#include "UFremdkontoViews.h"
#include "UKontoView.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UTEView.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"

namespace accounteditorwindows {

using namespace messengertest;

uint32_t ItemID(const std::string& identifier)
{
    return uint32_t(uint8_t(identifier[0])) << 24 | uint32_t(uint8_t(identifier[1])) << 16 |
           uint32_t(uint8_t(identifier[2])) << 8 | uint8_t(identifier[3]);
}

std::string IdentifierText(uint32_t id)
{
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

std::string ClassOf(TView* view)
{
    std::string name;
    view->GetClassName(name);
    return name;
}

// The identifiers the own account reads and writes, with the class each
// needs: the typed fields of the record's own kinds, the check boxes whose
// state is a flag, the popups whose value is a stored code.
const std::map<std::string, std::string>& OwnAccountItems()
{
    static const std::map<std::string, std::string> items = [] {
        std::map<std::string, std::string> m = {
            {"wind", "TEigenkontoWindow"}, {"DLOG", "TEigenkontoView"}, {"vART", "TTabPanelView"},
            {"ID  ", "TEigenkontoIDText"}, {"KBLZ", "TKontoBankcodeText"}, {"?   ", "TButton"},
            {"KBNM", "TStaticText"},       {"HHBD", "TBetragNumberText"},  {"INSM", "TCheckBox"},
            {"OK  ", "TButton"},           {"CNCL", "TButton"},
        };
        for (const char* id : {"KNAM", "KZUS", "STRA", "KORT", "KKTO", "KIBN", "KBIC", "SCID", "KLIM", "DANS", "DANP",
                               "DTEL", "DREF", "PNSN", "SDAT", "ADAT", "HKID", "HBIP"})
            m[id] = "TEditText";
        for (const char* id : {"KFNR", "LBGS", "LBLS", "LBSS", "LBSN", "LBSB", "LWGS", "LWLS", "LWSS", "LWSN", "LWSB",
                               "LVSG", "LVSL", "onkz", "DELT", "SNUM", "hnpt"})
            m[id] = "TNumberText";
        for (const char* id : {"HBKN", "eUKM", "dUKM", "HMED", "YBKN", "YMED", "tskz", "shpt", "sIPA"})
            m[id] = "TStaticText";
        for (const char* id : {"KSUM", "KILS", "KRED", "AKTO", "ASAU", "ASAN", "ASBU", "AZEG", "AABB", "DGUT", "DLAS",
                               "DGTT", "DLST", "DGSP", "DLSP", "PGUT", "PGSV", "PLAS", "obkz", "KWVO", "cGBT", "KFVZ",
                               "KSVZ", "KFKT", "KFKF", "KMEM", "hopt", "KCAM"})
            m[id] = "TCheckBox";
        for (const char* id : {"AUNC", "AGBH", "ANBH", "rSAL", "rSON"})
            m[id] = "TRadio";
        for (const char* id : {"paut", "KAQL", "pBok"})
            m[id] = "TPopup";
        for (const char* id : {"KBLS", "ANAR", "HVER", "pSAB"})
            m[id] = "TMapPopup";
        for (const char* id : {"bUPD", "bDEL", "bAS1", "bAS2", "bAS3", "bDAU", "bTRM", "bVBS", "bTXT", "bPAl", "yDEL"})
            m[id] = "TButton";
        for (const char* id : {"KSUB", "ASUB", "LSUB", "PSUB", "DSUB", "HSUB", "YSUB", "SSUB", "hbut", "hbin", "ybut", "ybin"})
            m[id] = "TView";
        for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit) {
            m[IdentifierText(GetGeschaeftsvorfall(bit).checkBox)] = "TCheckBox";
            m[IdentifierText(GetGeschaeftsvorfall(bit).statusItem)] = "TStaticText";
        }
        return m;
    }();
    return items;
}

const std::map<std::string, std::string>& CounterAccountItems()
{
    static const std::map<std::string, std::string> items = {
        {"DLOG", "TFremdkontoView"},  {"ID  ", "TFremdkontoIDText"},
        {"KNAM", "TEditText"},        {"KZUS", "TEditText"},
        {"STRA", "TEditText"},        {"KORT", "TEditText"},
        {"KKTO", "TNationalOrIBANKontoEditText"},
        {"KBLZ", "TKontoBankcodeText"}, {"KBNM", "TStaticText"},
        {"?   ", "TButton"},          {"bKto", "TButton"},
        {"sKto", "TStaticText"},      {"sBLZ", "TStaticText"},
        {"sIBN", "TStaticText"},      {"sBIC", "TStaticText"},
        {"MAIL", "TEditText"},        {"MIID", "TEditText"},
        {"KMDA", "TEditText"},        {"KMDV", "TEditText"},
        {"KMDB", "TEditText"},        {"KMDL", "TEditText"},
        {"INSM", "TCheckBox"},        {"OK  ", "TButton"},
        {"CNCL", "TButton"},
    };
    return items;
}

// The shown items of a view lie inside it and apart from each other; a
// label ('s' and the last three characters of its field) lies on its
// field's line, to its left; the status texts right of the business
// transactions' check boxes share that naming and are let be. Containers
// are looked into.
void ExpectLaidOut(TView* view, const std::string& where)
{
    // Items the record put out of sight lie far off the view, at negative
    // places.
    std::vector<TView*> shown;
    view->EachSubView(
        [](TView* sub, void* list) {
            if (sub->IsShown() && sub->fLocation.v > -5000 && sub->fLocation.h > -5000)
                static_cast<std::vector<TView*>*>(list)->push_back(sub);
        },
        &shown);
    for (TView* item : shown) {
        const std::string name = where + "/" + IdentifierText(item->fIdentifier);
        EXPECT_GE(item->fLocation.v, 0) << name;
        EXPECT_GE(item->fLocation.h, 0) << name;
        EXPECT_LE(item->fLocation.v + item->fSize.v, view->fSize.v) << name << " is cut off at the bottom";
        EXPECT_LE(item->fLocation.h + item->fSize.h, view->fSize.h) << name << " is cut off at the right";
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const VPoint a = shown[i]->fLocation, as = shown[i]->fSize;
            const VPoint b = shown[j]->fLocation, bs = shown[j]->fSize;
            const bool apart = a.v + as.v <= b.v || b.v + bs.v <= a.v || a.h + as.h <= b.h || b.h + bs.h <= a.h;
            EXPECT_TRUE(apart) << where << ": " << IdentifierText(shown[i]->fIdentifier) << " lies over "
                               << IdentifierText(shown[j]->fIdentifier);
        }
    for (TView* label : shown) {
        const std::string id = IdentifierText(label->fIdentifier);
        if (id[0] != 's' || !dynamic_cast<TStaticText*>(label) || dynamic_cast<TEditText*>(label))
            continue;
        bool named = false, beside = false;
        for (TView* field : shown) {
            const std::string fieldId = IdentifierText(field->fIdentifier);
            if (field == label || fieldId.substr(1) != id.substr(1) || dynamic_cast<TCheckBox*>(field))
                continue;
            named = true;
            const VPoint l = label->fLocation, ls = label->fSize, f = field->fLocation, fs = field->fSize;
            beside = beside || (l.v < f.v + fs.v && f.v < l.v + ls.v && l.h + ls.h <= f.h);
        }
        EXPECT_TRUE(!named || beside) << where << ": " << id << " is not on its field's line, left of it";
    }
    for (TView* item : shown)
        if (item->fSubViews && item->fSubViews->fCount > 0)
            ExpectLaidOut(item, where + "/" + IdentifierText(item->fIdentifier));
}

class AccountEditorWindows : public MessengerTest {
public:
    static void SetUpTestSuite()
    {
        MessengerTest::SetUpTestSuite();
        InitUTEView();
        InitUDialog();
        RegisterDialogClasses();
        InitUEntityView();
        InitUKonto();
        InitUKontoView();
        InitUMapPopup();
        InitUZentavoDialogItems();
        InitUEigenkonto();
        InitUFremdkonto();
        InitUFremdkontoViews();
        // The date and number formats, as the program starts them.
        ASSERT_TRUE(InitUNumbers());
    }
    void SetUp() override
    {
        try {
            MessengerTest::SetUp();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the database does not start: " << failure.error << ", message " << failure.message;
        }
        if (IsSkipped())
            return;
        fKernelBefore = &GetEigenkontoKernel();
        SetEigenkontoKernel(&fKernel);
        // The bank of the accounts, in the directory the program reads.
        auto* bank = new TBank();
        bank->IBank(37040044, nullptr);
        bank->fName = "Commerzbank";
        bank->fSitz = "K\x9aln";
        bank->fBIC = "COBADEFFXXX";
        bank->Insert(0);
        bank->Release();
    }
    void TearDown() override
    {
        CloseEditor();
        gTarget = nullptr;
        if (fKernelBefore)
            SetEigenkontoKernel(fKernelBefore);
        MessengerTest::TearDown();
    }

    // Opens the record's editor as the program does; the window takes a use
    // of its own, the caller keeps its use. The window is closed after the
    // test.
    TWindow* OpenEditor(TEntity* record, bool alternate = false)
    {
        record->Retain();
        record->OpenEditWindow(nullptr, alternate, nullptr);
        EXPECT_NE(record->fEditView, nullptr);
        if (!record->fEditView)
            return nullptr;
        fWindow = dynamic_cast<TWindow*>(record->fEditView->GetWindow());
        EXPECT_NE(fWindow, nullptr);
        fEditor = dynamic_cast<TEntityView*>(record->fEditView);
        return fWindow;
    }
    void CloseEditor()
    {
        if (fWindow) {
            if (fEditor && fEditor->fEntity)
                fEditor->CancelEdit();
            fWindow->Close();
        }
        fWindow = nullptr;
        fEditor = nullptr;
    }
    TView* Item(const char* identifier) { return fWindow->FindSubView(ItemID(identifier)); }
    void Put(const char* identifier, const std::string& text)
    {
        auto* item = dynamic_cast<TStaticText*>(Item(identifier));
        ASSERT_NE(item, nullptr) << identifier;
        item->SetText(text, false);
    }
    void Check(const char* identifier, bool on)
    {
        auto* box = dynamic_cast<TCheckBox*>(Item(identifier));
        ASSERT_NE(box, nullptr) << identifier;
        box->SetState(on, false);
    }
    void ExpectItems(const std::map<std::string, std::string>& items, const std::string& what)
    {
        // An identifier names one item: the record finds the first of two.
        std::map<std::string, int> counts;
        struct Counter {
            static void Count(TView* view, void* data)
            {
                ++(*static_cast<std::map<std::string, int>*>(data))[IdentifierText(view->fIdentifier)];
                view->EachSubView(&Count, data);
            }
        };
        fWindow->EachSubView(&Counter::Count, &counts);
        for (const auto& [id, count] : counts)
            EXPECT_EQ(count, 1) << what << ": identifier " << id;
        for (const auto& [id, wanted] : items) {
            TView* item = id == "wind" ? fWindow : Item(id.c_str());
            ASSERT_NE(item, nullptr) << what << ": no item " << id;
            EXPECT_EQ(ClassOf(item), wanted) << what << ": " << id;
        }
    }
    // Saves as the window's save button does; remarks of the input check
    // would ask before storing: they are kept for the test, and the answer
    // is to store.
    void SaveFromWindow()
    {
        ASSERT_NE(fEditor, nullptr);
        fRemarks.clear();
        SetSaveQuestionForTesting([this](const std::string&, const std::string&, const std::string& remarks, bool) {
            fRemarks = remarks;
            return kSaveAnswerStore;
        });
        try {
            fEditor->Dismiss(fEditor->fDefaultItem);
        } catch (...) {
            SetSaveQuestionForTesting(nullptr);
            throw;
        }
        SetSaveQuestionForTesting(nullptr);
    }

    eigenkontobridge::ProcedureKernel fKernel;
    EigenkontoKernel* fKernelBefore = nullptr;
    TWindow* fWindow = nullptr;
    TEntityView* fEditor = nullptr;
    std::string fRemarks;
};

// An own account whose fields are away from their defaults.
void FillOwn(TEigenkonto* k)
{
    k->SetBezeichnung("Giro");
    k->SetInhaber("Erika Muster");
    k->SetZusatz("c/o Muster");
    k->SetStrasse("Ring 1");
    k->SetOrt("50667 K\x9aln");
    k->SetBLZ(37040044);
    k->SetKontonummer("532013000");
    k->fKreditlimit = 150000;
    k->fOptionKBLS = 9;
    k->fFilialnummer = 123;
    k->fIBAN = "DE89370400440532013000";
    k->fBIC = "COBADEFFXXX";
    k->fOptionKSUMAus = true;
    k->fOptionKRED = true;
    k->fDatumsRegel = 2;
    k->fEintragsarten = 0xF9;
    k->fVorgabeArt = 2;
    k->fVorgabeAuftragsart = 6;
    k->fTageB = {1, 2, 3, 4, 5};
    k->fTageW = {6, 7, 8, 9, 365};
    k->fZusatztageSepaGutschrift = 3;
    k->fZusatztageSepaLastschrift = 4;
    k->fDateiAnschrift = "Erika Muster\rRing 1";
    k->fDateiAnsprechpartner = "Frau Muster";
    k->fDateiTelefon = "0221 123456";
    k->fDateiReferenz = 4711;
    k->fDateiZahlungsarten = 10;
    k->fDruckNummer = 1234567890123;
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
    k->fGeschaeftsvorfaelle = (uint64_t(1) << 36) | (uint64_t(1) << 3) | 6;
    k->fZugangHoechstbetrag = 100000;
    k->fSammelAbAnzahl = 5;
    k->fInMenu = true;
}

std::vector<std::string> OwnColumns(TEigenkonto* konto)
{
    std::vector<std::string> texts;
    for (int16_t column = 1; column <= 80; ++column) {
        std::string text;
        konto->GetColumnText(column, 0, text);
        texts.push_back(std::to_string(column) + ": " + text);
    }
    texts.push_back(std::string("in menu: ") + (konto->fInMenu ? "yes" : "no"));
    return texts;
}

TEST_F(AccountEditorWindows, TheOwnAccountEditorHoldsEveryItemForANewAndAStoredAccount)
{
    TEigenkonto* stored = NewOwn("Giro");
    auto* fresh = new TEigenkonto();
    fresh->IEigenkonto(0, nullptr);
    fresh->PrepareNew();
    for (TEigenkonto* konto : {fresh, stored}) {
        SCOPED_TRACE(konto == fresh ? "new" : "stored");
        ASSERT_NE(OpenEditor(konto), nullptr);
        ExpectItems(OwnAccountItems(), "own account");
        auto* pages = dynamic_cast<TPopup*>(Item("vART"));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(ui::CountMenuItems(pages->fMenu), kEigenkontoPageCount) << "one tab per page";
        CloseEditor();
    }
    ReleaseEntity(fresh);
    ReleaseEntity(stored);
}

TEST_F(AccountEditorWindows, AnOwnAccountWrittenToItsEditorReadsBackUnchanged)
{
    TEigenkonto* konto = NewOwn("Giro");
    FillOwn(konto);
    konto->UpdateEintragsarten();
    konto->Save(nullptr, 0);
    const std::vector<std::string> before = OwnColumns(konto);
    ASSERT_NE(OpenEditor(konto), nullptr);
    EXPECT_FALSE(konto->IsModified()) << "the editor shows the account as stored";
    konto->ReadFromView();
    EXPECT_EQ(OwnColumns(konto), before);
    ReleaseEntity(konto);
}

TEST_F(AccountEditorWindows, AnOwnAccountTypedIntoANewEditorIsStored)
{
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(0, nullptr);
    konto->PrepareNew();
    ASSERT_NE(OpenEditor(konto), nullptr);
    struct Typed {
        const char* item;
        std::string text;
    };
    const std::vector<Typed> typed = {{"ID  ", "Tagesgeld"},   {"KNAM", "Max Muster"},  {"KORT", "Bonn"}, {"KBLZ", "37040044"},
                                      {"KKTO", "532013000"},  {"KIBN", "DE89370400440532013000"},
                                      {"KBIC", "COBADEFFXXX"}, {"DANP", "Herr Muster"}, {"LBLS", "3"},
                                      {"LVSL", "2"},           {"SNUM", "17"}};
    for (const Typed& t : typed)
        Put(t.item, t.text);
    // The bank field takes the typed code as leaving it does: the bank is
    // looked up and shown.
    auto* bank = dynamic_cast<TEditText*>(Item("KBLZ"));
    ASSERT_NE(bank, nullptr);
    std::string message;
    EXPECT_EQ(bank->ValidateText("37040044", &message), 0) << message;
    Check("KRED", true);
    Check("ASBU", false);
    Check("PLAS", false);
    auto* preset = dynamic_cast<TMapPopup*>(Item("ANAR"));
    ASSERT_NE(preset, nullptr);
    preset->SetCurrentValue(769, false);
    auto* version = dynamic_cast<TMapPopup*>(Item("HVER"));
    ASSERT_NE(version, nullptr);
    SaveFromWindow();
    // The check-digit methods of the bank and of the IBAN may remark, as
    // the check library has it; the bank itself was found.
    EXPECT_EQ(fRemarks.find("Bankenverzeichnis"), std::string::npos) << fRemarks;
    CloseEditor();
    ReleaseEntity(konto);

    TEigenkonto* read = FindEigenkontoByName("Tagesgeld");
    ASSERT_NE(read, nullptr) << "the account is in the store";
    EXPECT_EQ(read->GetInhaber(), "Max Muster");
    EXPECT_EQ(read->GetOrt(), "Bonn");
    EXPECT_EQ(read->GetBLZ(), 37040044);
    EXPECT_EQ(read->GetKontonummer(1), "532013000");
    EXPECT_EQ(read->fIBAN, "DE89370400440532013000");
    EXPECT_EQ(read->fBIC, "COBADEFFXXX");
    EXPECT_EQ(read->fDateiAnsprechpartner, "Herr Muster");
    EXPECT_EQ(read->fTageB[1], 3);
    EXPECT_EQ(read->fZusatztageSepaLastschrift, 2);
    EXPECT_EQ(read->fStandNummer, 17);
    EXPECT_TRUE(read->fOptionKRED);
    EXPECT_EQ(read->fEintragsarten & (1 << 5), 0) << "Umsatz switched off";
    EXPECT_EQ(read->fDruckZahlungsarten & (1 << 2), 0) << "printed debits switched off";
    EXPECT_EQ(read->fVorgabeArt, 3);
    EXPECT_EQ(read->fVorgabeAuftragsart, 1);
    ReleaseEntity(read);
}

TEST_F(AccountEditorWindows, EveryPageOfTheOwnAccountEditorIsLaidOut)
{
    TEigenkonto* konto = NewOwn("Giro");
    FillOwn(konto);
    konto->Save(nullptr, 0);
    ASSERT_NE(OpenEditor(konto), nullptr);
    auto* window = dynamic_cast<TEigenkontoWindow*>(fWindow);
    ASSERT_NE(window, nullptr);
    static const char* const kPages[] = {"konto", "anschrift", "vorlauf", "druck", "datei", "bankzugang", "abruf"};
    for (int16_t page = 1; page <= kEigenkontoPageCount; ++page) {
        SCOPED_TRACE(page);
        window->SelectPage(page);
        EXPECT_EQ(window->GetPage(), page);
        ExpectLaidOut(fWindow, "wind");
        SaveToolkitArtefact(GrabToolkitWindow(fWindow),
                            "own-account-window-" + std::to_string(page) + "-" + kPages[page - 1] + ".png");
    }
    // A larger window keeps the buttons in the corner and the pages filling it.
    const VPoint okBefore = Item("OK  ")->fLocation;
    fWindow->Resize(fWindow->fSize.h + 100, fWindow->fSize.v + 60, false);
    EXPECT_EQ(Item("OK  ")->fLocation.v, okBefore.v + 60);
    EXPECT_EQ(Item("OK  ")->fLocation.h, okBefore.h + 100);
    ExpectLaidOut(fWindow, "wind grown");
    ReleaseEntity(konto);
}

// The page tabs follow the kind of access the record shows: a payment-service
// access has no pages of lead times, print forms and payment files, and its
// access page says so in its tab; a page whose tab goes away gives way to
// the first, and its command key no longer reaches it.
TEST_F(AccountEditorWindows, ThePageTabsFollowTheKindOfAccess)
{
    struct Case {
        const char* what;
        int16_t verfahren;
        bool bankPages;
        std::string accessTitle;
        int16_t pageAfter;
    };
    const Case cases[] = {
        {"bank access", 1, true, "Bankzugang", 4},
        {"payment-service access", 5000, false, "PayPal-Zugang", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEigenkonto* konto = NewOwn("Giro");
        ASSERT_NE(OpenEditor(konto), nullptr);
        auto* window = dynamic_cast<TEigenkontoWindow*>(fWindow);
        auto* tabs = dynamic_cast<TPopup*>(Item("vART"));
        ASSERT_NE(window, nullptr);
        ASSERT_NE(tabs, nullptr);
        window->SelectPage(4);
        konto->fZugangsart = 80;
        konto->fVerfahren = c.verfahren;
        konto->WriteToView();
        for (const int16_t page : {3, 4, 5})
            EXPECT_EQ(tabs->IsItemEnabled(page), c.bankPages) << "tab " << page;
        for (const int16_t page : {1, 2, 6, 7})
            EXPECT_TRUE(tabs->IsItemEnabled(page)) << "tab " << page;
        EXPECT_EQ(ui::GetMenuItemText(tabs->fMenu, 6), c.accessTitle);
        EXPECT_EQ(window->GetPage(), c.pageAfter);
        EXPECT_EQ(tabs->GetCurrentItem(), c.pageAfter) << "the tabs show the page";
        EventInfo event;
        event.modifiers = static_cast<int16_t>(ui::controlKey);
        fEditor->DoCommandKey('5', event);
        EXPECT_EQ(window->GetPage(), c.bankPages ? 5 : 1) << "Ctrl+5";
        fEditor->DoCommandKey('6', event);
        EXPECT_EQ(window->GetPage(), 6) << "Ctrl+6";
        if (!c.bankPages)
            SaveToolkitArtefact(GrabToolkitWindow(fWindow), "own-account-window-payment-service-access.png");
        CloseEditor();
        ReleaseEntity(konto);
    }
}

// The editor's second form, which the program opens over another window
// and waits on: the same items, a window that keeps the rest of the program
// waiting; the stored account shows in it, and what is typed is stored.
TEST_F(AccountEditorWindows, TheOwnAccountEditorsSecondFormShowsAndStoresTheAccount)
{
    TEigenkonto* konto = NewOwn("Giro");
    FillOwn(konto);
    konto->UpdateEintragsarten();
    konto->Save(nullptr, 0);
    const std::vector<std::string> before = OwnColumns(konto);
    ASSERT_NE(OpenEditor(konto, true), nullptr);
    ExpectItems(OwnAccountItems(), "own account, second form");
    EXPECT_TRUE(fWindow->fModal);
    std::string text;
    dynamic_cast<TStaticText*>(Item("KNAM"))->GetText(text);
    EXPECT_EQ(text, "Erika Muster");
    dynamic_cast<TStaticText*>(Item("KIBN"))->GetText(text);
    EXPECT_EQ(text, "DE89370400440532013000");
    EXPECT_FALSE(konto->IsModified()) << "the editor shows the account as stored";
    konto->ReadFromView();
    EXPECT_EQ(OwnColumns(konto), before);

    Put("KNAM", "Erika Muster-Hahn");
    Put("KORT", "53111 Bonn");
    Check("KRED", false);
    SaveFromWindow();
    CloseEditor();
    const int32_t id = konto->GetID();
    ReleaseEntity(konto);
    TEigenkonto* read = FindEigenkontoByName("Giro");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetID(), id);
    EXPECT_EQ(read->GetInhaber(), "Erika Muster-Hahn");
    EXPECT_EQ(read->GetOrt(), "53111 Bonn");
    EXPECT_FALSE(read->fOptionKRED);
    EXPECT_EQ(read->fIBAN, "DE89370400440532013000") << "what was not typed stays";
    ReleaseEntity(read);
}

// What a user reads on the editor's items: every check box, radio button,
// button and label says in words what it is for. None shows an item's
// four-character identifier ("Option KSUM") or a numbered stand-in
// ("Datumsregel 1"), no two choices side by side read alike, and each title
// fits its item in the font it is drawn with (a label too narrow wraps and
// shows its first word only). Both forms of the editor, on every page.
struct ItemTitle {
    TView* item;
    std::string id, title;
    bool titled;  // an item that shows a title or a label's text
    bool choice;  // a check box or radio button
};

void CollectTitles(TView* view, std::vector<ItemTitle>& titles)
{
    view->EachSubView(
        [](TView* sub, void* data) {
            auto& list = *static_cast<std::vector<ItemTitle>*>(data);
            ItemTitle t{sub, IdentifierText(sub->fIdentifier), "", true,
                        dynamic_cast<TCheckBox*>(sub) || dynamic_cast<TRadio*>(sub)};
            if (auto* text = dynamic_cast<TStaticText*>(sub); text && !dynamic_cast<TEditText*>(sub))
                text->GetText(t.title);
            else if (t.choice || dynamic_cast<TButton*>(sub) || dynamic_cast<TCluster*>(sub))
                dynamic_cast<TCtlMgr*>(sub)->GetTitle(t.title);
            else
                t.titled = false;
            list.push_back(t);
            CollectTitles(sub, list);
        },
        &titles);
}

void ExpectTitledInWords(TWindow* window, const std::string& where)
{
    std::vector<ItemTitle> titles;
    CollectTitles(window, titles);
    std::set<std::string> identifiers;
    for (const ItemTitle& t : titles)
        if (t.id.find(' ') == std::string::npos)
            identifiers.insert(t.id);
    const std::regex word("[A-Za-z0-9]+");
    const std::regex standIn("[^ 0-9]+ [0-9]+:?");
    std::map<std::pair<TView*, std::string>, std::string> choices;
    for (const ItemTitle& t : titles) {
        if (!t.titled)
            continue;
        const std::string name = where + ": " + t.id + " \"" + t.title + "\"";
        if (t.choice || dynamic_cast<TButton*>(t.item))
            EXPECT_FALSE(t.title.empty()) << name << " has no title";
        EXPECT_NE(t.title.rfind("Option ", 0), 0u) << name;
        EXPECT_FALSE(std::regex_match(t.title, standIn)) << name << " is a numbered stand-in";
        for (auto w = std::sregex_iterator(t.title.begin(), t.title.end(), word); w != std::sregex_iterator(); ++w)
            EXPECT_EQ(identifiers.count(w->str()), 0u) << name << " shows an item's identifier";
        if (t.choice) {
            const auto [at, added] = choices.emplace(std::pair{t.item->fSuperView, t.title}, t.id);
            EXPECT_TRUE(added) << name << " reads like " << at->second << " beside it";
            // The platform's own control: its wanted width takes in the box and the title.
            auto* widget = static_cast<QWidget*>(ui::ControlWidget(t.item->GetHIView()));
            EXPECT_NE(widget, nullptr) << name;
            if (widget)
                EXPECT_LE(widget->sizeHint().width(), t.item->fSize.h) << name << " is cut off";
        } else if (auto* text = dynamic_cast<TStaticText*>(t.item); text && !t.title.empty()) {
            const int32_t width = GetTextWidth(t.title, false, text->fTextStyle);
            // Labels are one line high; a text box of several lines wraps.
            // On the X server a label's text runs up to two pixels wider than
            // offscreen (a label measured 153 of 154 here lost its colon
            // there).
            if (t.item->fSize.v < 2 * GetTextHeight("X", 0, false, text->fTextStyle))
                EXPECT_LE(width + 2, t.item->fSize.h) << name << " is cut off";
        }
    }
}

TEST_F(AccountEditorWindows, EveryItemOfBothOwnAccountEditorsIsTitledInWordsThatFit)
{
    TEigenkonto* konto = NewOwn("Giro");
    FillOwn(konto);
    konto->Save(nullptr, 0);
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "second form" : "first form");
        ASSERT_NE(OpenEditor(konto, alternate), nullptr);
        // Every page's items, the hidden pages' among them.
        ExpectTitledInWords(fWindow, "own account");
        CloseEditor();
    }
    ReleaseEntity(konto);
}

// The own-account chooser, put into a window's dialog as the lists put their
// choosers: a chooser list of every own account by name, with its header;
// it lets go of the list when its window closes.
TEST_F(AccountEditorWindows, TheOwnAccountChooserListsEveryAccount)
{
    TEigenkonto* giro = NewOwn("Giro");
    TEigenkonto* tagesgeld = NewOwn("Tagesgeld");
    TEigenkonto* host = NewOwn("Depot");
    ASSERT_NE(OpenEditor(host), nullptr);
    TView* parent = Item("DLOG");
    ASSERT_NE(parent, nullptr);
    auto* list = new TEigenkontoKartei();
    list->IEigenkontoKartei();
    const int32_t failure = FailureRaisedBy([&] { list->OpenChooserWindow(parent, false, 0, true); });
    ASSERT_EQ(failure, 0);
    auto* chooser = dynamic_cast<TKontoKarteiChooserView*>(list->fListView);
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->fRowCount, 3);
    // Name, bank code and account number: what tells accounts apart.
    ASSERT_EQ(chooser->fColumnCount, 3);
    for (int16_t column = 1; column <= 3; ++column)
        EXPECT_EQ(chooser->GetColumnID(column), column);
    std::vector<std::string> names;
    for (int16_t row = 1; row <= chooser->fRowCount; ++row)
        names.push_back(chooser->GetTypeSelectText(row));
    EXPECT_EQ(names, (std::vector<std::string>{"Depot", "Giro", "Tagesgeld"}));
    EXPECT_NE(dynamic_cast<TEntityTextGridHeaderView*>(parent->FindSubView(ItemID("HEAD"))), nullptr);
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "own-account-chooser.png");
    CloseEditor();
    EXPECT_EQ(list->fListView, nullptr) << "the list still holds the closed window's view";
    list->Free();
    for (TEigenkonto* konto : {giro, tagesgeld, host})
        ReleaseEntity(konto);
}

std::vector<std::string> CounterFields(TFremdkonto* k)
{
    return {k->GetBezeichnung(),     k->GetInhaber(),         k->GetZusatz(),
            k->GetStrasse(),         k->GetOrt(),             k->GetBankKennung(k->fKontoformat),
            k->GetKontonummer(k->fKontoformat), std::to_string(k->fKontoformat),
            k->fEMail,               k->fMandatsID,           std::to_string(k->fMandatsDatum),
            std::to_string(k->fMandatGueltigAb), std::to_string(k->fMandatGueltigBis),
            std::to_string(k->fMandatLetzteNutzung), k->fInMenu ? "in menu" : "not in menu"};
}

TEST_F(AccountEditorWindows, ANewCounterAccountTypedIntoItsEditorIsStored)
{
    auto* konto = new TFremdkonto();
    konto->IFremdkonto(0, nullptr);
    konto->PrepareNew();
    ASSERT_NE(OpenEditor(konto), nullptr);
    ExpectItems(CounterAccountItems(), "new counter account");
    EXPECT_TRUE(Item("sIBN")->IsShown()) << "a new account starts in IBAN form";
    Put("ID  ", "Stadtwerke");
    Put("KNAM", "Stadtwerke Bonn");
    Put("KKTO", "DE89370400440532013000");
    Put("KBLZ", "COBADEFFXXX");
    SaveFromWindow();
    CloseEditor();
    ReleaseEntity(konto);
    TFremdkonto* read = FindFremdkontoByName("Stadtwerke");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetInhaber(), "Stadtwerke Bonn");
    EXPECT_EQ(read->GetKontonummer(read->fKontoformat), "DE89370400440532013000");
    ReleaseEntity(read);
}

TEST_F(AccountEditorWindows, TheCounterAccountEditorExchangesBothFormsAndStores)
{
    struct Case {
        const char* what;
        const char* bank;
        const char* account;
        bool ibanLabels;
    };
    const Case cases[] = {
        {"national", "37040044", "532013000", false},
        {"IBAN", "COBADEFFXXX", "DE89370400440532013000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* konto = new TFremdkonto();
        konto->IFremdkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(std::string("Vermieter ") + c.what);
        konto->SetInhaber("Hans Haus");
        konto->SetZusatz("Hausverwaltung");
        konto->SetStrasse("Weg 2");
        konto->SetOrt("K\x9aln");
        konto->SetBankKennung(c.bank);
        konto->SetKontonummer(c.account);
        konto->fKontoformat = konto->CalcKontoformat(c.bank, c.account);
        konto->fEMail = "hans@example.org";
        konto->fMandatsID = "M-77";
        konto->fMandatsDatum = MakeDMYLong(2023, 5, 2);
        konto->fMandatGueltigAb = MakeDMYLong(2023, 6, 1);
        konto->fMandatGueltigBis = MakeDMYLong(2026, 6, 1);
        konto->fMandatLetzteNutzung = MakeDMYLong(2024, 1, 15);
        konto->fInMenu = true;
        konto->Save(nullptr, 0);
        const std::vector<std::string> before = CounterFields(konto);

        ASSERT_NE(OpenEditor(konto), nullptr);
        ExpectItems(CounterAccountItems(), std::string("counter account ") + c.what);
        EXPECT_EQ(Item("sIBN")->IsShown(), c.ibanLabels);
        EXPECT_EQ(Item("sKto")->IsShown(), !c.ibanLabels);
        ExpectLaidOut(fWindow, "wind");
        SaveToolkitArtefact(GrabToolkitWindow(fWindow), std::string("counter-account-window-") + c.what + ".png");
        EXPECT_FALSE(konto->IsModified());
        konto->ReadFromView();
        EXPECT_EQ(CounterFields(konto), before);

        // A changed holder and mail saved from the window are stored.
        Put("KNAM", "Grete Haus");
        Put("MAIL", "grete@example.org");
        Check("INSM", false);
        SaveFromWindow();
        EXPECT_EQ(fRemarks.find("Bankenverzeichnis"), std::string::npos) << fRemarks;
        CloseEditor();
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);
        TFremdkonto* read = FindFremdkontoByName(std::string("Vermieter ") + c.what);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetID(), id);
        EXPECT_EQ(read->GetInhaber(), "Grete Haus");
        EXPECT_EQ(read->fEMail, "grete@example.org");
        EXPECT_FALSE(read->fInMenu);
        EXPECT_EQ(read->GetKontonummer(read->fKontoformat), c.account);
        ReleaseEntity(read);
    }
}

} // namespace accounteditorwindows
