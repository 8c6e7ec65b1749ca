// The program's entry editor windows, opened from its own resource file the
// way the program opens them: each kind's window carries every item its
// entry writes and reads, with the control class the entry needs; an entry
// shown and taken back is unchanged; a new entry typed into the window is
// stored and reads back; the "Neu" command opens the transfer window; each
// window's pages are grabbed under the build tree for a look at the layout.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QMessageBox>
#include <QToolBar>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QAction>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <functional>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../framework/AlertWindowSupport.h"
#include "../../model/accounts/KontoMessengerEnd.h"
#include "../../model/accounts/CurrencyTestList.h"
#include "../../model/accounts/EigenkontoBridgeFake.h"
#include "EintragsBefehlTest.h"
#include "KernelEntry.h"
#include "PythonScripts.h"
#include "UBankImport.h"
#include "ZentavoTestPaths.h"
#include "UKontoeintragKategorie.h"
#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UFormatNumber.h"
#include "UFuTextPopup.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragDialogItems.h"
#include "ULaendercodeButton.h"
#include "UKontoeintragView.h"
#include "UKontoMessenger.h"
#include "UKontoabgleichFenster.h"
#include "UMapPopup.h"
#include "UNewKontoeintragCommand.h"
#include "UNorvakBinding.h"
#include "UPopup.h"
#include "UPurposeCodePopup.h"
#include "USammlerView.h"
#include "UStdTransferToolbarSavePosWindow.h"
#include "UAuslandKontoeintragItemView.h"
#include "UWindow.h"
#include "UMenus.h"
#include "ui/Toolbars.h"
#include "cf/Preferences.h"
#include "TestFiles.h"
#include "UWindowPositionStore.h"
#include "UToolbarWindow.h"
#include "UZentavoViews.h"
#include "UZweckEditText.h"
#include "resources/ResourceManager.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace entryeditorwindowstest {

using namespace eintragsbefehltest;

constexpr uint32_t Id(const char* code) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

// The kinds and the window each opens in (counter-party IBAN decides the
// SEPA kinds' window).
struct Kind {
    int16_t kind;
    const char* iban; // counter-party account: an IBAN for the SEPA kinds
    int16_t window;
};
const Kind kKinds[] = {
    {2, "1234567890", 2300},         {3, "1234567890", 2301},
    {9, "FR1420041010050500013M02606", 2311}, {11, "FR1420041010050500013M02606", 2313},
    {9, "DE89370400440532013000", 2300},      {11, "DE89370400440532013000", 2301},
    {4, "", 2302}, {5, "1234567890", 2303}, {6, "1234567890", 2304}, {7, "1234567890", 2305},
    {8, "1234567890", 2306},         {10, "FR1420041010050500013M02606", 2312},
    {16, "", 2307}, {17, "", 2310}, {20, "", 2309}, {22, "", 2308},
};

enum class Cls { Edit, Bank, Amount, Date, Purpose, MapPopup, Popup, Check, Radio, Text, Tabs, Cheque, Codes, Button, Number };

bool IsClass(TView* view, Cls cls) {
    switch (cls) {
    case Cls::Edit: return dynamic_cast<TEditText*>(view) != nullptr;
    case Cls::Bank: return dynamic_cast<TBankcodeText*>(view) != nullptr;
    case Cls::Amount: return dynamic_cast<TBetragNumberText*>(view) != nullptr;
    case Cls::Date: return dynamic_cast<TDateText*>(view) != nullptr;
    case Cls::Purpose: return dynamic_cast<TZweckEditText*>(view) != nullptr;
    case Cls::MapPopup: return dynamic_cast<TMapPopup*>(view) != nullptr;
    case Cls::Popup: return dynamic_cast<TPopup*>(view) != nullptr;
    case Cls::Check: return dynamic_cast<TCheckBox*>(view) != nullptr;
    case Cls::Radio: return dynamic_cast<TRadio*>(view) != nullptr;
    case Cls::Text: return dynamic_cast<TStaticText*>(view) != nullptr;
    case Cls::Tabs: return dynamic_cast<TTabPanelView*>(view) != nullptr;
    case Cls::Cheque: return dynamic_cast<TSchecknumberText*>(view) != nullptr;
    case Cls::Codes: return dynamic_cast<TPurposeCodePopup*>(view) != nullptr;
    case Cls::Button: return dynamic_cast<TButton*>(view) != nullptr;
    case Cls::Number: return dynamic_cast<TRealNumber*>(view) != nullptr && !dynamic_cast<TSchecknumberText*>(view);
    }
    return false;
}

struct Item {
    const char* id;
    Cls cls;
};
// What every window carries.
const Item kCommon[] = {
    {"FNAM", Cls::Edit}, {"DMBT", Cls::Amount}, {"pMBT", Cls::Popup}, {"VZCK", Cls::Purpose},
    {"ENAM", Cls::Edit}, {"EKTO", Cls::Edit},   {"EBLZ", Cls::Bank},  {"EORT", Cls::Edit},
    {"PZEG", Cls::Tabs}, {"DPAF", Cls::Date},   {"DSSK", Cls::Date},  {"MRFH", Cls::Check},
    {"RMNY", Cls::Radio}, {"RULM", Cls::Radio}, {"MANY", Cls::Edit},  {"MINT", Cls::MapPopup},
    {"MEMO", Cls::Edit}, {"DANL", Cls::Date},   {"DCHG", Cls::Date},  {"WANL", Cls::Text},
    {"WCHG", Cls::Text}, {"PRIM", Cls::Text},   {"TAN1", Cls::Text},  {"LOCK", Cls::Check},
};
// The counter-party's account, where the kind has one.
const Item kAccount[] = {{"FKTO", Cls::Edit}, {"FBLZ", Cls::Bank}, {"FBNM", Cls::Text}, {"FANS", Cls::Edit}};
// Orders: the way, the reference and the order dates.
const Item kOrder[] = {{"PFOR", Cls::MapPopup}, {"EREF", Cls::Edit}, {"DBTM", Cls::Date}, {"DSAF", Cls::Date}};
const Item kMandate[] = {{"MIID", Cls::Edit},  {"MDAT", Cls::Date},  {"MCID", Cls::Edit}, {"MLFR", Cls::Radio},
                         {"MLRC", Cls::Radio}, {"MLFN", Cls::Radio}, {"MLON", Cls::Radio}};
const Item kForeign[] = {{"PZHL", Cls::MapPopup}, {"PENT", Cls::MapPopup}, {"PWS1", Cls::Popup},
                         {"PWS2", Cls::Popup},    {"PWS3", Cls::Popup},    {"PWS4", Cls::Popup},
                         {"PWST", Cls::Edit},     {"PREF", Cls::Edit},     {"PANP", Cls::Edit},
                         {"POR1", Cls::Edit},     {"POR2", Cls::Edit},     {"EZUS", Cls::Edit},
                         {"ESTR", Cls::Edit},     {"EOrt", Cls::Edit},     {"EFNO", Cls::Text},
                         {"EBLS", Cls::Text},     {"DBTM", Cls::Date},     {"DSAF", Cls::Date}};
const Item kBooked[] = {{"DGBH", Cls::Date}, {"DWER", Cls::Date}, {"isEW", Cls::Check}};
const Item kDiscount[] = {{"CSKP", Cls::Radio}, {"TSKP", Cls::Edit}, {"CSKD", Cls::Radio}, {"TSKD", Cls::Amount}};

std::vector<Item> ItemsOf(int16_t window) {
    // The bank's balance and the account statement: the balance with its
    // currency, the statement's number and closing balance.
    if (window == 2308 || window == 2309) {
        std::vector<Item> items = {{"bSDA", Cls::Amount}, {"pSDA", Cls::Popup}, {"oSDA", Cls::Text},
                                   {"VZCK", Cls::Purpose}, {"DGBH", Cls::Date}, {"MEMO", Cls::Edit},
                                   {"DANL", Cls::Date}};
        if (window == 2308)
            items.insert(items.end(), {{"SHNO", Cls::Number}, {"bSDN", Cls::Amount}, {"oSDN", Cls::Text}});
        else
            items.push_back({"bClc", Cls::Button});
        return items;
    }
    if (window == 2307 || window == 2310) {
        std::vector<Item> items = {{"bSDN", Cls::Amount}, {"oSDN", Cls::Text}, {"VZCK", Cls::Purpose},
                                   {"DGBH", Cls::Date},   {"MEMO", Cls::Edit}, {"DANL", Cls::Date}};
        if (window == 2307)
            items.insert(items.end(), {{"DPAF", Cls::Date}, {"DWER", Cls::Date}});
        return items;
    }
    std::vector<Item> items(std::begin(kCommon), std::end(kCommon));
    auto add = [&](const auto& more) { items.insert(items.end(), std::begin(more), std::end(more)); };
    const bool order = window == 2300 || window == 2301 || window == 2311 || window == 2313;
    if (window != 2302)
        add(kAccount);
    if (order) {
        add(kOrder);
        add(kDiscount);
        items.push_back({"bZUS", Cls::Button});
        if (window == 2300 || window == 2311)
            items.push_back({"bBEU", Cls::Button});
    } else if (window == 2312) {
        add(kForeign);
    } else {
        add(kBooked);
    }
    if (window == 2301 || window == 2313)
        add(kMandate);
    if (window == 2311 || window == 2313)
        items.push_back({"PPPC", Cls::Codes});
    if (window == 2302 || window == 2303) {
        items.push_back({"SHNO", Cls::Cheque});
        add(kDiscount);
    }
    if (window == 2302)
        items.push_back({"DMTX", Cls::Text});
    return items;
}

// The fields an editor shows, as texts, by name.
std::vector<std::pair<const char*, std::string>> FieldsOf(TKontoeintrag* e) {
    auto n = [](auto value) { return std::to_string(value); };
    return {
        {"status", n(e->GetStatus())},
        {"order type", n(e->GetAuftragsart())},
        {"purpose code", n(e->GetPurposeCodeValue())},
        {"repeat", n(e->IsWiederholung())},
        {"count", n(e->GetAnzahlAusfuehrungen())},
        {"schedule", n(e->GetTurnusCode())},
        {"booking date", n(e->GetBuchungsdatum())},
        {"execution date", n(e->GetAusfuehrungsdatum())},
        {"booked", n(e->GetGebuchtDatum())},
        {"value date", n(e->GetValutaDatum())},
        {"name", e->GetFremdkontoName()},
        {"account", e->GetFremdKontonummer(e->GetFremdFormat())},
        {"bank", e->GetFremdBankcode(e->GetFremdFormat())},
        {"purpose", e->GetVerwendungszweck(0)},
        {"memo", e->GetNotiz()},
        {"amount", n(e->GetBetrag(kWaehrungEUR))},
        {"balance", n(e->GetSaldo(kWaehrungEUR))},
        {"locked", n(e->IsGesperrt())},
        {"place", e->GetErfassungsort()},
        {"cheque", n(e->fSchecknummer)},
        {"reference", e->GetSepaReferenz()},
        {"mandate", e->GetMandatsreferenz()},
        {"mandate date", n(e->GetMandatsdatum())},
        {"creditor", e->GetGlaeubigerID()},
        {"sequence", n(e->GetSequenzTyp())},
    };
}

std::vector<uint8_t> RecordOf(TKontoeintrag* entry) {
    void* buffer = entry->NewRecordBuffer();
    entry->WriteRecord(buffer);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> image(bytes, bytes + RecordImageLength(buffer));
    entry->DisposeRecordBuffer(buffer);
    return image;
}

class EntryEditorWindows : public EintragsBefehlFixture {
public:
    static void SetUpTestSuite() {
        EintragsBefehlFixture::SetUpTestSuite();
        // The framework's classes and the dialog items, as the program
        // starts them, with the program's resource file current.
        try {
            accounttest::OpenApplicationResources();
            RegisterFrameworkClasses();
            InitUTEView();
            InitUDialog();
            RegisterDialogClasses();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the framework does not start: " << failure.error << ", message " << failure.message;
        }
        InitUBank();
        InitUBetragFelder();
        InitUZentavoViews();
        InitUMapPopup();
        InitUZweckEditText();
        InitUFuTextPopup();
        InitUPurposeCodePopup();
        // Registers the date and number fields as well, as in the program.
        InitUKontoeintragView();
        // The split list on the categories' tab, as the program starts it.
        InitUKontoeintragKategorie();
        InitUAuslandKontoeintragItemView();
        InitUSammlerView();
        // The editors' window class, which carries their toolbar.
        InitUStdTransferToolbarSavePosWindow();
        // The editors' own dialog items (the foreign payment's bank field),
        // started beside the editors as the program does.
        // The panels' bank-code fields and the dialogs' country button.
        InitUKontoeintragDialogItems();
        // The counter-party chooser, which the account messenger's start
        // registers in the program.
        RegisterClassName(TFremdkontoAskPopUp::ClassRef());
        // The own-account popup, which the reconciliation's start registers
        // in the program.
        RegisterClassName(TNotAllEigenKontoPopup::ClassRef());
    }
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        if (IsSkipped())
            return;
        fKernelWasStarted = IsKernelStarted();
        SetKernelStarted(true);
    }
    void TearDown() override {
        SetKernelStarted(fKernelWasStarted);
        EintragsBefehlFixture::TearDown();
    }

    // A stored entry of the kind with a value in every field its editor shows.
    TKontoeintrag* Filled(int32_t id, const Kind& k) {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, id, k.kind);
        entry->PrepareNew();
        entry->SetID(id);
        entry->SetEigenkontoEntity(fAccount);
        entry->SetFremdkontoName("Hausverwaltung Nord");
        // A national bank code the bank list does not know is cleared by the
        // editor (with its alert), so the national accounts go without one.
        if (std::strlen(k.iban) > 0)
            entry->SetFremdKontonummer(k.iban);
        if (k.iban[0] == 'D' || k.iban[0] == 'F')
            entry->SetFremdBankcode(k.iban[0] == 'D' ? "COBADEFFXXX" : "BNPAFRPPXXX");
        // A state and order type the kind's way popup offers: paper for
        // national orders and SEPA transfers, a file for SEPA debits.
        if (k.kind == 9) {
            entry->fStatus = 1;
            entry->fAuftragsart = 34;
        } else if (k.kind == 11) {
            entry->fStatus = 2;
            entry->fAuftragsart = 35;
        }
        entry->fAusfuehrungsdatum = kHeute;
        entry->SetVerwendungszweck("Miete Juni Wohnung 3");
        entry->SetBetragInWaehrung(kWaehrungEUR, 74250);
        entry->fNotiz = "Bitte pruefen";
        entry->fErfassungsort = "Hamburg";
        entry->fErfassungsdatum = kHeute;
        entry->fBuchungsdatum = kHeute;
        entry->fGesperrt = true;
        if (k.kind == 20 || k.kind == 22) {
            // The balance (the opening balance of a statement), whose
            // closing balance stays 742,50 above it.
            entry->SetSaldoInWaehrung(kWaehrungEUR, 120000);
            if (k.kind == 22)
                entry->SetBetragInWaehrung(kWaehrungEUR, 120000 + 74250);
        }
        if (k.kind == 22)
            entry->fSchecknummer = 12; // the statement's number
        if (k.kind == 17 || k.kind == 20 || k.kind == 22) {
            // A collector's, a balance's and a statement's dates are its
            // booking date.
            entry->fGebuchtDatum = kHeute;
            entry->fValutaDatum = kHeute;
        }
        if (k.kind == 4 || k.kind == 5)
            entry->fSchecknummer = 4711;
        if (k.kind == 9 || k.kind == 11)
            entry->SetSepaReferenz("RECHNUNG-2024-17");
        if (k.kind == 11) {
            // The creditor id is the own account's.
            fAccount->fGlaeubigerID = "DE98ZZZ09999999999";
            entry->SetMandatsreferenz("MANDAT-0815");
            entry->SetMandatsdatum(kHeute);
            entry->SetGlaeubigerID("DE98ZZZ09999999999");
            entry->SetSequenzTyp(2);
        }
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }

    // Opens the entry's editor as the program does; its window, which takes
    // a use of the entry of its own.
    static TWindow* Open(TKontoeintrag* entry) {
        entry->Retain();
        const int32_t failure = FailureRaisedBy([&] { entry->OpenEditWindow(nullptr, false, nullptr); });
        EXPECT_EQ(failure, 0) << "the editor of kind " << entry->GetKind() << " is not built";
        if (failure != 0)
            entry->Release();
        if (failure != 0 || !entry->fEditView)
            return nullptr;
        return dynamic_cast<TWindow*>(entry->fEditView->GetWindow());
    }

    // The entry's editor proper, opened as the program opens it.
    static TKontoeintragItemView* OpenItemView(TKontoeintrag* entry) {
        TWindow* window = Open(entry);
        auto* v = window ? dynamic_cast<TKontoeintragItemView*>(entry->fEditView) : nullptr;
        EXPECT_NE(v, nullptr) << "no editor for kind " << entry->GetKind();
        return v;
    }

    bool fKernelWasStarted = false;
};

TEST_F(EntryEditorWindows, TheProgramsResourceFileHoldsTheEditorOfEachKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban);
        TKontoeintrag* entry = Filled(100 + k.kind * 3 + (k.iban[0] == 'D'), k);
        ASSERT_EQ(entry->GetStrListID(), k.window);
        // The window comes from the program's own file (the current one;
        // Get1Resource looks in no other), not from a test's.
        EXPECT_NE(res::Get1Resource(res::MakeResType("view"), k.window), nullptr);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        EXPECT_NE(dynamic_cast<TKontoeintragView*>(entry->fEditView), nullptr);
        for (const Item& item : ItemsOf(k.window)) {
            TView* view = window->FindSubView(Id(item.id));
            EXPECT_NE(view, nullptr) << item.id << " missing";
            if (view)
                EXPECT_TRUE(IsClass(view, item.cls)) << item.id << " has the wrong class";
        }
        entry->CloseEditView(false);
    }
}

TEST_F(EntryEditorWindows, AStoredEntryShownAndTakenBackIsUnchanged) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban);
        TKontoeintrag* entry = Filled(200 + k.kind * 3 + (k.iban[0] == 'D'), k);
        const std::vector<uint8_t> before = RecordOf(entry);
        const auto fields = FieldsOf(entry);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(entry->IsModified()) << "the window differs from the entry it shows";
        entry->ReadFromView();
        const auto fieldsAfter = FieldsOf(entry);
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fieldsAfter[i].second, fields[i].second) << fields[i].first;
        const std::vector<uint8_t> after = RecordOf(entry);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) {
                ADD_FAILURE() << "record byte " << i << " changed from " << int(before[i]) << " to "
                              << int(after[i]);
                break;
            }
        entry->CloseEditView(false);
    }
}

// Item texts typed into a new entry's window and what the stored entry has.
TEST_F(EntryEditorWindows, ANewEntryTypedIntoItsWindowIsStoredAndReadsBack) {
    const struct {
        Kind kind;
        const char* account;
        const char* bank;
    } cases[] = {
        {{2, "", 2300}, "1234567890", "37040044"},
        {{9, "", 2311}, "FR1420041010050500013M02606", "BNPAFRPPXXX"},
        {{11, "", 2313}, "FR1420041010050500013M02606", "BNPAFRPPXXX"},
    };
    int32_t id = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind);
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, c.kind.kind);
        entry->PrepareNew();
        entry->SetID(++id);
        entry->SetEigenkontoEntity(fAccount);
        if (c.kind.kind != 2)
            entry->SetFremdKontonummer(c.account); // a foreign IBAN picks the SEPA window
        fHeld.push_back(entry);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* v = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
        ASSERT_NE(v, nullptr);
        v->SetItemText(Id("FNAM"), "Stadtwerke");
        v->SetItemText(Id("FKTO"), c.account);
        v->SetItemText(Id("FBLZ"), c.bank);
        v->SetItemText(Id("VZCK"), "Abschlag Strom");
        v->SetItemText(Id("MEMO"), "jeden Monat");
        v->SetBetragItem(Id("DMBT"), kWaehrungEUR, 5600);
        if (c.kind.kind == 11) {
            v->SetItemText(Id("MIID"), "M-77");
            v->SetItemText(Id("MCID"), "DE98ZZZ09999999999");
        }
        entry->ReadFromView();
        entry->Save(nullptr, 0);
        entry->CloseEditView(false);

        TKontoeintrag* stored = EntryDatabaseTest::ReadEntry(kKontoeintragType, id, c.kind.kind);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetFremdkontoName(), "Stadtwerke");
        EXPECT_EQ(stored->GetFremdKontonummer(stored->GetFremdFormat()), c.account);
        EXPECT_EQ(stored->GetVerwendungszweck(0), "Abschlag Strom");
        EXPECT_EQ(stored->GetNotiz(), "jeden Monat");
        EXPECT_EQ(stored->GetBetrag(kWaehrungEUR), 5600);
        if (c.kind.kind == 11)
            EXPECT_EQ(stored->GetMandatsreferenz(), "M-77");
        ReleaseEntity(stored);
    }
}

// The statement's and the bank balance's windows show the entry's balance,
// number and dates as a person reads them; a balance and a number typed
// over them and saved with the window's OK are stored, and the statement's
// closing balance moves with its opening balance.
TEST_F(EntryEditorWindows, TheBalanceWindowsShowTheirEntryAndStoreWhatIsTyped) {
    const struct {
        Kind kind;
        const char* closing; // the statement's closing balance as shown
    } cases[] = {{{22, "", 2308}, "1.942,50"}, {{20, "", 2309}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind);
        TKontoeintrag* entry = Filled(500 + c.kind.kind, c.kind);
        const int32_t id = entry->GetID();
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* v = dynamic_cast<TSammlerView*>(entry->fEditView);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetItemText(Id("bSDA")), "1.200,00");
        WaehrungCode currency = 0;
        EXPECT_EQ(v->GetBetragItem(Id("bSDA"), currency), 120000);
        EXPECT_EQ(currency, kWaehrungEUR);
        EXPECT_EQ(v->GetItemText(Id("oSDA")), "") << "no euro counter-value for a euro balance";
        EXPECT_EQ(v->GetItemValue(Id("DGBH")), kHeute);
        EXPECT_EQ(v->GetItemText(Id("VZCK")), "Miete Juni Wohnung 3");
        EXPECT_EQ(v->GetItemText(Id("MEMO")), "Bitte pruefen");
        if (c.closing) {
            EXPECT_EQ(v->GetItemText(Id("bSDN")), c.closing);
            EXPECT_EQ(v->GetItemDouble(Id("SHNO")), 12);
            EXPECT_EQ(v->GetItemText(Id("SHNO")), "12") << "a statement number is not padded as a cheque's";
            EXPECT_FALSE(window->FindSubView(Id("bSDN"))->IsViewEnabled()) << "the closing balance follows the entries";
        }
        EXPECT_FALSE(entry->IsModified());

        v->SetBetragItem(Id("bSDA"), kWaehrungEUR, 150000);
        v->SetItemText(Id("MEMO"), "abgestimmt");
        if (c.closing)
            v->SetItemDouble(Id("SHNO"), 13);
        EXPECT_TRUE(entry->IsModified());
        SetSaveQuestionForTesting([](const std::string&, const std::string&, const std::string&, bool) {
            return kSaveAnswerStore;
        });
        const int32_t failure = FailureRaisedBy([&] { v->Dismiss(v->fDefaultItem); });
        SetSaveQuestionForTesting(nullptr);
        EXPECT_EQ(failure, 0);
        entry->CloseEditView(false);

        TKontoeintrag* stored = EntryDatabaseTest::ReadEntry(kKontoeintragType, id, c.kind.kind);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetSaldo(kWaehrungEUR), 150000);
        EXPECT_EQ(stored->GetNotiz(), "abgestimmt");
        if (c.closing) {
            EXPECT_EQ(stored->GetBetragOhneSaldo(kWaehrungEUR), 150000 + 74250);
            EXPECT_EQ(stored->GetBetrag(kWaehrungEUR), 74250) << "the statement's turnover is unchanged";
            EXPECT_EQ(stored->fSchecknummer, 13);
        }
        ReleaseEntity(stored);
    }
}

// The main window's "Neu" and the menu's new transfer reach the command,
// which opens the editor of the new entry: SEPA where the account takes SEPA
// transfers, else national.
TEST_F(EntryEditorWindows, TheNewTransferCommandOpensTheTransferWindow) {
    const struct {
        bool sepa;
        int16_t kind;
        int16_t window;
    } cases[] = {{true, 9, 2311}, {false, 2, 2300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        if (!c.sepa) {
            fAccount->fDruckZahlungsarten = 6;
            fAccount->fDateiZahlungsarten = 0;
            fAccount->fGeschaeftsvorfaelle = uint64_t{1} << GeschaeftsvorfallBit(2, 1);
            fAccount->Save(nullptr, 0);
        }
        fAccount->Retain();
        auto* command = new TNewKontoeintragCommand();
        const int32_t failure = FailureRaisedBy([&] {
            command->InitNewKontoeintragCommand(2330, nullptr, nullptr, nullptr, fAccount, nullptr, nullptr);
        });
        ASSERT_EQ(failure, 0);
        auto* entry = static_cast<TKontoeintrag*>(command->fEntity);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetKind(), c.kind);
        EXPECT_EQ(entry->GetStrListID(), c.window);
        ASSERT_NE(entry->fEditView, nullptr) << "no editor opened";
        TView* window = entry->fEditView->GetWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_NE(window->FindSubView(Id("FNAM")), nullptr);
        EXPECT_EQ(window->FindSubView(Id("PPPC")) != nullptr, c.sepa) << "purpose codes only in SEPA form";
        // Done as the program does it: the entry goes into no list.
        Run(command);
        // The window was handed the command's use of the entry; the command
        // lets go of its own when it is freed undone.
        entry->Retain();
        command->Free();
        entry->CloseEditView(false);
    }
}

// A foreign payment's instruction keys in its window: each popup shows the
// key stored (no key as the first item) and the window gives the same keys
// back, also after the popups were set up against each other.
TEST_F(EntryEditorWindows, TheInstructionKeyPopupsShowAndReturnTheStoredKeys) {
    const Kind foreign = {10, "FR1420041010050500013M02606", 2312};
    const struct {
        int32_t keys[4];
        const char* shown[4];
    } cases[] = {
        {{0, 0, 0, 0}, {"keiner", "keiner", "keiner", "keiner"}},
        {{2, 6, 91, 0}, {"02", "06", "91", "keiner"}},
        {{99, 10, 0, 13}, {"99", "10", "keiner", "13"}},
    };
    int32_t id = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << c.keys[0] << " " << c.keys[1] << " " << c.keys[2] << " "
                                        << c.keys[3]);
        TKontoeintrag* entry = Filled(id++, foreign);
        for (int16_t n = 1; n <= 4; ++n)
            entry->SetAuslandWeisungsschluessel(n, c.keys[n - 1]);
        entry->Save(nullptr, 0);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        const char* const ids[4] = {"PWS1", "PWS2", "PWS3", "PWS4"};
        for (int n = 0; n < 4; ++n) {
            auto* popup = dynamic_cast<TPopup*>(window->FindSubView(Id(ids[n])));
            ASSERT_NE(popup, nullptr) << ids[n];
            std::string text;
            popup->GetItemText(popup->GetCurrentItem(), text);
            EXPECT_EQ(text, c.shown[n]) << ids[n];
        }
        EXPECT_FALSE(entry->IsModified()) << "the window differs from the keys it shows";
        entry->ReadFromView();
        for (int16_t n = 1; n <= 4; ++n)
            EXPECT_EQ(entry->GetAuslandWeisungsschluessel(n), c.keys[n - 1]) << "key " << n;
        entry->CloseEditView(false);
    }
}

// A SEPA debit of the account book chooses its way and order type from the
// account book's own menu: the popup shows the stored pair and gives it
// back unchanged.
TEST_F(EntryEditorWindows, AnAccountBookDebitsWayPopupShowsAndReturnsTheStoredWayAndOrderType) {
    const Kind debit = {11, "FR1420041010050500013M02606", 2313};
    const struct {
        int16_t way;
        int16_t orderType;
        const char* shown;
    } cases[] = {
        {2, 35, "Datei"},
        {4, 36, "Online Basislastschrift"},
        {4, 37, "Online Firmenlastschrift"},
    };
    int32_t id = 350;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << c.way << ", order type " << c.orderType);
        TKontoeintrag* entry = Filled(id++, debit);
        entry->SetTypeCode(kKontobuchEintragType);
        entry->fStatus = c.way;
        entry->fAuftragsart = c.orderType;
        ASSERT_TRUE(entry->IsKontobuchEintrag());
        // The editor shows the way the entry holds in memory.
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* popup = dynamic_cast<TPopup*>(window->FindSubView(Id("PFOR")));
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->fMenuId, 2332);
        std::string text;
        popup->GetItemText(popup->GetCurrentItem(), text);
        EXPECT_EQ(text, c.shown);
        EXPECT_FALSE(entry->IsModified()) << "the window differs from the way it shows";
        entry->ReadFromView();
        EXPECT_EQ(entry->fStatus, c.way);
        EXPECT_EQ(entry->fAuftragsart, c.orderType);
        entry->CloseEditView(false);
    }
}

// Every page of each window, kept as a picture under the build tree.
TEST_F(EntryEditorWindows, EachPageIsGrabbed) {
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "entry-editors";
    std::filesystem::create_directories(folder);
    for (const Kind& k : kKinds) {
        TKontoeintrag* entry = Filled(400 + k.kind * 3 + (k.iban[0] == 'D'), k);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* v = dynamic_cast<TKontoeintragView*>(entry->fEditView);
        auto* tabs = dynamic_cast<TPopup*>(window->FindSubView(Id("PZEG")));
        for (int16_t page : {1, 2, 4}) {
            if (!tabs && page > 1)
                break;
            if (tabs) {
                tabs->SetCurrentItem(page, false);
                v->DoEvent(tabs, 11);
            }
            const QImage image = GrabToolkitWindow(window);
            const std::string name = std::to_string(k.window) + "-" + std::to_string(k.kind) + "-" +
                                     std::to_string(page) + ".png";
            EXPECT_TRUE(image.save(QString::fromStdString((folder / name).string())));
            EXPECT_GT(image.width(), 500);
        }
        entry->CloseEditView(false);
    }
}

// The editor shown after switching records: the front window's editor.
TKontoeintragView* FrontEditor() {
    for (ui::WindowRef ref : ui::WindowListFrontToBack())
        if (TWindow* window = FindFrameworkWindow(ref); window && window->IsShown())
            if (auto* editor = dynamic_cast<TKontoeintragView*>(window->FindSubView(Id("DLOG"))))
                return editor;
    return nullptr;
}

// Switching from one booked turnover to the next: the next editor opens on
// the tab the user was on and with the date-panel switch as it was; the
// first editor's window is gone, the second holds the use it was given.
TEST_F(EntryEditorWindows, SwitchingRecordsCarriesTheTabAndTheDatePanelSwitch) {
    const Kind turnover{6, "1234567890", 2304};
    TKontoeintrag* first = Filled(701, turnover);
    TKontoeintrag* second = Filled(702, turnover);
    for (TKontoeintrag* entry : {first, second}) {
        entry->fGebuchtDatum = kHeute;
        entry->fValutaDatum = kHeute;
        entry->Save(nullptr, 0);
    }
    TWindow* window = Open(first);
    ASSERT_NE(window, nullptr);
    auto* v = dynamic_cast<TKontoeintragView*>(first->fEditView);
    ASSERT_NE(v, nullptr);
    auto* tabs = dynamic_cast<TPopup*>(window->FindSubView(Id("PZEG")));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(window->FindSubView(Id("isEW")), nullptr) << "a booked turnover's date panel has the switch";
    tabs->SetCurrentItem(3, true);
    v->DoEvent(tabs, 11);
    v->SetOnOff(Id("isEW"), true, true);
    ASSERT_TRUE(v->IsItemOn(Id("isEW")));
    SetSaveQuestionForTesting([](const std::string&, const std::string&, const std::string&, bool) {
        return kSaveAnswerStore;
    });
    second->Retain(); // the use the navigation hands over
    const int32_t failure = FailureRaisedBy([&] { v->SwitchToEntity(second); });
    SetSaveQuestionForTesting(nullptr);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(first->fEditView, nullptr) << "the first editor closed";
    auto* next = dynamic_cast<TKontoeintragView*>(second->fEditView);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(FrontEditor(), next);
    auto* nextTabs = dynamic_cast<TPopup*>(next->FindSubView(Id("PZEG")));
    ASSERT_NE(nextTabs, nullptr);
    EXPECT_EQ(nextTabs->GetCurrentItem(), 3);
    EXPECT_EQ(next->fTab, 3) << "the tab's page is shown, not only the popup's item";
    ASSERT_NE(next->FindSubView(Id("isEW")), nullptr);
    EXPECT_TRUE(next->IsItemOn(Id("isEW")));
    second->CloseEditView(false);
}

// A new record from a statement's editor is the account's next statement:
// numbered after it, opening with its closing balance, stored before its
// editor opens (the editor shows a stored entry, which nothing stored
// since), and its editor holds the only use of it.
TEST_F(EntryEditorWindows, ANewRecordFromAStatementIsTheNextStatementStoredBeforeTheSwitch) {
    TKontoeintrag* statement = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    ASSERT_NE(statement, nullptr);
    statement->PrepareNew();
    statement->InitKontoauszug(fAccount, "", kHeute);
    statement->fSchecknummer = 12;
    statement->SetSaldoInWaehrung(kWaehrungEUR, 120000);
    statement->SetBetragInWaehrung(kWaehrungEUR, 194250);
    statement->Save(nullptr, 0);
    fHeld.push_back(statement);
    TWindow* window = Open(statement);
    ASSERT_NE(window, nullptr);
    auto* v = dynamic_cast<TKontoeintragView*>(statement->fEditView);
    ASSERT_NE(v, nullptr);
    SetSaveQuestionForTesting([](const std::string&, const std::string&, const std::string&, bool) {
        return kSaveAnswerStore;
    });
    const int32_t failure = FailureRaisedBy([&] { v->NewRecord(); });
    SetSaveQuestionForTesting(nullptr);
    ASSERT_EQ(failure, 0) << "101: the new statement was looked for in the store instead of being inserted";
    EXPECT_EQ(statement->fEditView, nullptr) << "the statement's editor closed";
    TKontoeintragView* next = FrontEditor();
    ASSERT_NE(next, nullptr);
    auto* created = dynamic_cast<TKontoeintrag*>(next->fEntity);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created, statement);
    EXPECT_EQ(created->GetKind(), kArtKontoauszug);
    EXPECT_FALSE(created->IsNew()) << "stored before the switch";
    EXPECT_NE(created->GetID(), 0);
    EXPECT_EQ(created->GetEigenkontoID(), fAccount->GetID());
    EXPECT_EQ(created->fSchecknummer, 13);
    EXPECT_EQ(created->GetSaldo(kWaehrungEUR), 194250) << "opens with the last statement's closing balance";
    EXPECT_EQ(created->GetGebuchtDatum(), kHeute);
    // Closing the editor gives back its use; the entry must still be there
    // until then.
    created->CloseEditView(false);
}

// A standing order's interval popup: the last-day codes move the execution
// date to the end of its month (today's month when it is empty); the other
// codes leave it.
TEST_F(EntryEditorWindows, ALastDayIntervalMovesTheExecutionDateToTheMonthsEnd) {
    TKontoeintrag* entry = Filled(801, Kind{9, "DE89370400440532013000", 2300});
    TWindow* window = Open(entry);
    ASSERT_NE(window, nullptr);
    auto* v = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
    ASSERT_NE(v, nullptr);
    auto* interval = dynamic_cast<TMapPopup*>(window->FindSubView(Id("MINT")));
    ASSERT_NE(interval, nullptr);
    auto* date = dynamic_cast<TDateText*>(v->GetExecutionDateField());
    ASSERT_NE(date, nullptr);
    const struct {
        const char* name;
        DMYLong before;
        int16_t code;
        DMYLong after;
    } cases[] = {
        {"monthly, last day, leap February", MakeDMYLong(2024, 2, 10), 32, MakeDMYLong(2024, 2, 29)},
        {"quarterly, last day", MakeDMYLong(2023, 11, 30), 81, MakeDMYLong(2023, 11, 30)},
        {"half-yearly, last day, from the first", MakeDMYLong(2024, 6, 1), 90, MakeDMYLong(2024, 6, 30)},
        {"yearly, last day", MakeDMYLong(2025, 2, 3), 91, MakeDMYLong(2025, 2, 28)},
        {"empty date: today's month", 0, 92, MakeDMYLong(2024, 4, 30)},
        {"monthly base: no move", MakeDMYLong(2024, 2, 10), 1, MakeDMYLong(2024, 2, 10)},
        {"quarterly base: no move", MakeDMYLong(2024, 2, 10), 50, MakeDMYLong(2024, 2, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        date->SetDate(c.before, false);
        interval->SetCurrentValue(c.code, false);
        ASSERT_EQ(interval->GetCurrentValue(), c.code) << "the popup offers the code";
        v->DoEvent(interval, 11);
        EXPECT_EQ(date->GetDate(), c.after);
    }
    entry->CloseEditView(false);
}

// A German IBAN left in the account field (check digits by python3-stdnum)
// fills the empty bank field with the BIC that the published bank
// directory lists for its bank code (a field for bank codes only shows the
// code), and the bank becomes the counter-party's; a bank field with text looks its bank up itself; a bank
// code the directory lacks leaves the field empty and no bank.
TEST_F(EntryEditorWindows, AnIBANLeftInTheAccountFieldBringsTheBICOfTheBankDirectory) {
    const std::string path = std::string(ZENTAVO_SHARED_DATA_DIR) + "/bundesbank/BLZ2.txt";
    std::ifstream directory(path, std::ios::binary);
    if (!directory)
        GTEST_SKIP() << "the published bank-code directory is not here: " << path;
    if (!PythonHasModule("stdnum.iban"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    // The head offices (feature 1) of a few banks, as the directory has
    // them (code, name, city, check method, BIC), in the program's import
    // form: one line of tab-separated fields each.
    const std::vector<std::string> codes = {"37040044", "10010010", "50010517"};
    auto trimmed = [](std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    std::map<std::string, std::string> bics;
    std::string lines;
    std::string line;
    while (std::getline(directory, line)) {
        if (line.size() < 152 || line[8] != '1')
            continue;
        const std::string code = line.substr(0, 8);
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            continue;
        bics[code] = trimmed(line.substr(139, 11));
        lines += code + "\t" + trimmed(line.substr(9, 58)) + "\t" + trimmed(line.substr(72, 35)) + "\t" +
                 line.substr(150, 2) + "\t" + bics[code] + "\r\n";
    }
    ASSERT_EQ(bics.size(), codes.size());
    size_t at = 0;
    const TBankImportResult imported = ReplaceBankDirectoryFrom(
        [&](std::string& block) {
            if (at >= lines.size())
                return false;
            block = lines.substr(at, 1024);
            at += block.size();
            return true;
        },
        0);
    ASSERT_EQ(imported.stored, static_cast<int32_t>(codes.size()));
    // The IBANs of account 532013000 at each bank and at a code no bank has.
    std::string input;
    for (const std::string& code : codes)
        input += code + "\n";
    input += "12345679\n";
    const std::string ibans = RunPythonScript(
        "import sys\nfrom stdnum import iban\n"
        "for code in sys.stdin.read().split():\n"
        "    bban = code + '0532013000'\n"
        "    print('DE' + iban.calc_check_digits('DE00' + bban) + bban)\n",
        input);
    std::istringstream read(ibans);
    std::vector<std::string> ibanOf;
    for (std::string iban; read >> iban;)
        ibanOf.push_back(iban);
    ASSERT_EQ(ibanOf.size(), codes.size() + 1) << ibans;

    // The SEPA window's bank field takes BICs and shows the BIC; the
    // domestic window's takes bank codes only and shows the bank's code.
    const struct {
        Kind kind;
        bool showsBIC;
    } windows[] = {{Kind{9, "FR1420041010050500013M02606", 2311}, true},
                   {Kind{2, "1234567890", 2300}, false}};
    int32_t id = 900;
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << "window " << w.kind.window);
        TKontoeintrag* entry = Filled(++id, w.kind);
        ASSERT_EQ(entry->GetStrListID(), w.kind.window);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* v = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
        ASSERT_NE(v, nullptr);
        auto* account = dynamic_cast<TEditText*>(window->FindSubView(Id("FKTO")));
        auto* bank = dynamic_cast<TBankcodeText*>(window->FindSubView(Id("FBLZ")));
        ASSERT_TRUE(account && bank);
        auto leave = [&](const std::string& iban, const std::string& bankText) {
            account->SetText(iban, false);
            bank->SetText(bankText, false);
            v->DoEvent(account, 27);
        };
        for (size_t i = 0; i < codes.size(); ++i) {
            SCOPED_TRACE(ibanOf[i]);
            leave(ibanOf[i], "");
            EXPECT_EQ(v->GetBankcodeFieldText(Id("FBLZ")), w.showsBIC ? bics[codes[i]] : codes[i]);
            ASSERT_NE(v->GetCounterpartyBank(), nullptr);
            EXPECT_EQ(BLZToStr(v->GetCounterpartyBank()->GetBankleitzahl()), codes[i]);
        }
        {
            SCOPED_TRACE("a bank field with text");
            leave(ibanOf[0], w.showsBIC ? bics[codes[1]] : codes[1]);
            ASSERT_NE(v->GetCounterpartyBank(), nullptr);
            EXPECT_EQ(BLZToStr(v->GetCounterpartyBank()->GetBankleitzahl()), codes[1]);
        }
        {
            SCOPED_TRACE("a bank code the directory lacks");
            leave(ibanOf.back(), "");
            EXPECT_EQ(v->GetBankcodeFieldText(Id("FBLZ")), "");
            EXPECT_EQ(v->GetCounterpartyBank(), nullptr);
        }
        entry->CloseEditView(false);
    }

    // "IBAN bilden" in a domestic transfer or debit: the SEPA form shows the
    // IBAN python3-stdnum's check digits give and the BIC of the directory;
    // "Kontonummer bilden" gives account number and bank code back.
    const std::string norvak = zentavo_test_paths::NorvakDir();
    if (norvak.empty() || !zentavo::LoadNorvakLibrary(norvak))
        GTEST_SKIP() << "the check-digit library is not built";
    for (const Kind& k : {Kind{2, "1234567890", 2300}, Kind{3, "1234567890", 2301}}) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind);
        TKontoeintrag* entry = Filled(++id, k);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* v = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
        ASSERT_NE(v, nullptr);
        TView* button = window->FindSubView(Id("bKto"));
        ASSERT_NE(button, nullptr);
        v->SetItemText(Id("FKTO"), "532013000");
        if (auto* bank = dynamic_cast<TBankcodeText*>(window->FindSubView(Id("FBLZ"))))
            bank->SetText(codes[0], false);
        ASSERT_EQ(FailureRaisedBy([&] { v->DoEvent(button, 3); }), 0);
        EXPECT_EQ(entry->GetKind(), k.kind == 2 ? 9 : 11);
        EXPECT_EQ(v->GetItemText(Id("FKTO")), ibanOf[0]);
        EXPECT_EQ(v->GetBankcodeFieldText(Id("FBLZ")), bics[codes[0]]);
        ASSERT_EQ(FailureRaisedBy([&] { v->DoEvent(button, 3); }), 0);
        EXPECT_EQ(entry->GetKind(), k.kind);
        EXPECT_EQ(v->GetItemText(Id("FKTO")), "532013000");
        EXPECT_EQ(v->GetBankcodeFieldText(Id("FBLZ")), codes[0]);
        entry->CloseEditView(false);
    }
}

// ---- the counter-party's account panel and the editor's dialogs

// What a panel case opens and finds: the window of the kind's entry, the
// panel inside 'vINS' (the German-IBAN SEPA forms open in the national
// windows and switch to the SEPA panel), the account's caption and the
// switch button's text.
struct PanelCase {
    Kind kind;
    const char* panel;
    const char* other;
    const char* accountCaption;
    bool sepa;
    const char* switchButton;
};
const PanelCase kPanels[] = {
    {{2, "1234567890", 2300}, "vNAT", "vSEP", "Kontonummer:", false, "IBAN bilden"},
    {{3, "1234567890", 2301}, "vNAT", "vSEP", "Konto des Zahlers:", false, "IBAN bilden"},
    {{9, "FR1420041010050500013M02606", 2311}, "vSEP", "vNAT", "IBAN:", true, "Kontonummer bilden"},
    {{11, "FR1420041010050500013M02606", 2313}, "vSEP", "vNAT", "IBAN des Zahlers:", true, "Kontonummer bilden"},
    {{9, "DE89370400440532013000", 2300}, "vSEP", "vNAT", "IBAN:", true, "Kontonummer bilden"},
    {{11, "DE89370400440532013000", 2301}, "vSEP", "vNAT", "IBAN des Zahlers:", true, "Kontonummer bilden"},
};

std::string IdText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((id >> shift) & 0xFF);
    return text;
}

struct Placed {
    std::string id;
    int32_t top, left, bottom, right;
};

// The shown controls under a view, in window co-ordinates; views holding
// others (panels, clusters) may lie under them and are not counted, and
// each control is checked to lie inside its superview.
void CollectShown(TView* view, int32_t top, int32_t left, std::vector<Placed>& placed) {
    struct Walk {
        std::vector<Placed>* placed;
        int32_t top, left;
        TView* super;
    } walk{&placed, top, left, view};
    view->EachSubView(
        [](TView* sub, void* data) {
            auto& w = *static_cast<Walk*>(data);
            if (!sub->IsShown())
                return;
            const Placed item{IdText(sub->fIdentifier), w.top + sub->fLocation.v, w.left + sub->fLocation.h,
                              w.top + sub->fLocation.v + sub->fSize.v, w.left + sub->fLocation.h + sub->fSize.h};
            EXPECT_TRUE(sub->fLocation.v >= 0 && sub->fLocation.h >= 0 &&
                        sub->fLocation.v + sub->fSize.v <= w.super->fSize.v &&
                        sub->fLocation.h + sub->fSize.h <= w.super->fSize.h)
                << item.id << " lies outside " << IdText(w.super->fIdentifier);
            if (sub->CountSubViews() > 0 || dynamic_cast<TCluster*>(sub))
                CollectShown(sub, item.top, item.left, *w.placed);
            else
                w.placed->push_back(item);
        },
        &walk);
}

// No two shown controls of the window cover each other.
void ExpectNoOverlaps(TView* window) {
    std::vector<Placed> placed;
    CollectShown(window, 0, 0, placed);
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                << a.id << " covers " << b.id;
        }
}

std::string TitleOf(TView* view) {
    std::string title;
    if (auto* control = dynamic_cast<TCtlMgr*>(view))
        control->GetTitle(title);
    return title;
}

// The panel in 'vINS' holds the counter-party's account row: the fields
// the entry fills and reads lie inside it and not beside it, the bank-code
// field takes what the form's account takes, and what is typed into the
// panel is what the entry reads back.
TEST_F(EntryEditorWindows, EachKindsAccountPanelLiesInItsContainerAndTakesTheAccount) {
    int32_t id = 900;
    for (const PanelCase& c : kPanels) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind << " " << c.kind.iban);
        TKontoeintrag* entry = Filled(++id, c.kind);
        ASSERT_EQ(entry->GetStrListID(), c.kind.window);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        TView* container = window->FindSubView(Id("vINS"));
        ASSERT_NE(container, nullptr);
        TView* panel = container->FindSubView(Id(c.panel));
        ASSERT_NE(panel, nullptr) << c.panel << " missing";
        EXPECT_EQ(panel->fSuperView, container);
        EXPECT_EQ(window->FindSubView(Id(c.other)), nullptr) << "the other form's panel is gone";
        for (const char* item : {"sFKT", "FKTO", "sFBZ", "FBLZ", "FBL?", "FBNM"}) {
            TView* view = window->FindSubView(Id(item));
            ASSERT_NE(view, nullptr) << item;
            EXPECT_TRUE(view->IsDescendantOf(panel)) << item << " lies outside the panel";
        }
        EXPECT_EQ(DialogFieldText(panel, Id("sFKT")), c.accountCaption);
        EXPECT_EQ(DialogFieldText(panel, Id("sFBZ")), c.sepa ? "BIC:" : "BLZ:");
        auto* bank = dynamic_cast<TKontoeintragFremdBankcodeText*>(window->FindSubView(Id("FBLZ")));
        ASSERT_NE(bank, nullptr);
        EXPECT_TRUE(bank->AcceptsBLZ());
        EXPECT_EQ(bank->AcceptsBIC(), c.sepa) << "a national panel takes bank codes only";
        EXPECT_EQ(TitleOf(window->FindSubView(Id("bKto"))), c.switchButton);

        EXPECT_EQ(v->GetItemText(Id("FKTO")), c.kind.iban);
        if (c.sepa)
            EXPECT_EQ(v->GetItemText(Id("FBLZ")), c.kind.iban[0] == 'D' ? "COBADEFFXXX" : "BNPAFRPPXXX");
        EXPECT_FALSE(entry->IsModified()) << "the panel differs from the entry it shows";
        ExpectNoOverlaps(window);

        const char* account = c.sepa ? "FR7630006000011234567890189" : "0532013000";
        const char* code = c.sepa ? "AGRIFRPPXXX" : "37040044";
        v->SetItemText(Id("FKTO"), account);
        v->SetItemText(Id("FBLZ"), code);
        entry->ReadFromView();
        EXPECT_EQ(entry->GetFremdKontonummer(entry->GetFremdFormat()), account);
        EXPECT_EQ(entry->GetFremdBankcode(entry->GetFremdFormat()), code);
        entry->CloseEditView(false);
    }
}

// The form switch replaces the panel inside 'vINS' (never a second one
// beside it) and back, the name and the typed account staying; the
// window stays without overlaps in either form.
TEST_F(EntryEditorWindows, TheFormSwitchReplacesThePanelAndBack) {
    const struct {
        Kind kind;
        int16_t other;
    } cases[] = {{{2, "1234567890", 2300}, 9}, {{3, "1234567890", 2301}, 11}};
    int32_t id = 950;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind);
        TKontoeintrag* entry = Filled(++id, c.kind);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        TView* container = window->FindSubView(Id("vINS"));
        ASSERT_NE(container, nullptr);
        TView* button = window->FindSubView(Id("bKto"));
        ASSERT_NE(button, nullptr);
        // An IBAN of a foreign account stays as it is in either form (a
        // German one becomes account number and bank code in the domestic
        // form: the IBAN case of the bank-directory test).
        v->SetItemText(Id("FKTO"), "FR1420041010050500013M02606");
        for (const auto& [kind, panel, title] : {std::tuple{c.other, "vSEP", "Kontonummer bilden"},
                                                 std::tuple{c.kind.kind, "vNAT", "IBAN bilden"}}) {
            SCOPED_TRACE(panel);
            const int32_t failure = FailureRaisedBy([&] { v->DoEvent(button, 3); });
            ASSERT_EQ(failure, 0);
            EXPECT_EQ(entry->GetKind(), kind);
            EXPECT_EQ(container->CountSubViews(), 1);
            EXPECT_NE(container->FindSubView(Id(panel)), nullptr);
            EXPECT_EQ(TitleOf(button), title);
            EXPECT_EQ(v->GetItemText(Id("FNAM")), "Hausverwaltung Nord");
            EXPECT_EQ(v->GetItemText(Id("FKTO")), "FR1420041010050500013M02606");
            ExpectNoOverlaps(window);
        }
        entry->CloseEditView(false);
    }
}

// A dialog of the editor as the user meets it: the items it shows when it
// comes up, then what the user types and which button ends it.
// Every editor with a counter-party name offers the counter-party chooser
// beside it, and every purpose field its button that lays the text out
// anew; neither covers a control beside it.
TEST_F(EntryEditorWindows, EachEditorOffersTheChooserAndTheRelayButton) {
    int32_t id = 1300;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban);
        TKontoeintrag* entry = Filled(++id, k);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        const auto offered = [&](const char* item, bool wanted, auto isClass) {
            TView* view = window->FindSubView(Id(item));
            if (!wanted)
                return;
            ASSERT_NE(view, nullptr) << item;
            EXPECT_TRUE(isClass(view)) << item << " has the wrong class";
            struct Walk {
                TView* item;
                const char* name;
            } walk{view, item};
            view->fSuperView->EachSubView(
                [](TView* sibling, void* data) {
                    auto& w = *static_cast<Walk*>(data);
                    if (sibling == w.item || !sibling->IsShown())
                        return;
                    const TView& a = *w.item;
                    EXPECT_FALSE(a.fLocation.h < sibling->fLocation.h + sibling->fSize.h &&
                                 sibling->fLocation.h < a.fLocation.h + a.fSize.h &&
                                 a.fLocation.v < sibling->fLocation.v + sibling->fSize.v &&
                                 sibling->fLocation.v < a.fLocation.v + a.fSize.v)
                        << w.name << " covers " << IdText(sibling->fIdentifier);
                },
                &walk);
            EXPECT_LE(view->fLocation.h + view->fSize.h, view->fSuperView->fSize.h) << item << " lies outside";
        };
        offered("PFKT", window->FindSubView(Id("FNAM")) != nullptr,
                [](TView* v) { return dynamic_cast<TFremdkontoAskPopUp*>(v) != nullptr; });
        // The balance windows (2308, 2309) keep their purpose as the bank gave it.
        offered("NVKR", window->FindSubView(Id("VZCK")) != nullptr && k.window != 2308 && k.window != 2309,
                [](TView* v) { return dynamic_cast<TButton*>(v) != nullptr; });
        entry->CloseEditView(false);
    }
}

struct DialogScript {
    std::vector<std::pair<const char*, std::string>> shown; // item and text
    std::vector<const char*> absent;
    std::vector<std::pair<const char*, std::string>> typed;
    const char* answer;
};

class EditorDialogs : public EntryEditorWindows {
protected:
    void SetUp() override {
        EntryEditorWindows::SetUp();
        KontoeintragEditorDienste dienste = StandardKontoeintragEditorDienste();
        dienste.poseModally = [this](TDialogView* dialog) { return Answer(dialog); };
        fSaved = SetKontoeintragEditorDienste(std::move(dienste));
    }
    void TearDown() override {
        SetKontoeintragEditorDienste(std::move(fSaved));
        EntryEditorWindows::TearDown();
    }
    uint32_t Answer(TDialogView* dialog) {
        ++fDialogs;
        TView* window = dialog->GetWindow();
        if (fInspect)
            fInspect(window);
        for (const auto& [item, text] : fScript.shown)
            EXPECT_EQ(DialogFieldText(window, Id(item)), text) << item;
        for (const char* item : fScript.absent)
            EXPECT_EQ(window->FindSubView(Id(item)), nullptr) << item;
        for (const auto& [item, text] : fScript.typed)
            SetDialogFieldText(window, Id(item), text, false);
        ExpectNoOverlaps(window);
        if (!fGrab.empty()) {
            const std::filesystem::path folder = std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "entry-editors";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(GrabToolkitWindow(dynamic_cast<TWindow*>(window))
                            .save(QString::fromStdString((folder / fGrab).string())));
        }
        return Id(fScript.answer);
    }

    KontoeintragEditorDienste fSaved;
    DialogScript fScript;
    std::function<void(TView*)> fInspect;
    std::string fGrab;
    int fDialogs = 0;
};

// 'bZUS' opens the dialog of the entry's form: a SEPA debit's reference
// with the debtor's street, city and country, a SEPA transfer's reference
// alone, a national order's additional name, street and city; 'OK  '
// takes what was typed into the reference and the address, any other
// answer leaves both.
TEST_F(EditorDialogs, TheAdditionalDataButtonOpensTheFormsDialog) {
    const std::string address = "\rHauptstr. 5\rParis\rFR";
    const struct {
        const char* name;
        Kind kind;
        DialogScript script;
        const char* reference; // 'EREF' afterwards
        std::string address;   // 'FANS' afterwards
    } cases[] = {
        {"SEPA debit",
         {11, "FR1420041010050500013M02606", 2313},
         {{{"ENDE", "RECHNUNG-2024-17"}, {"STRA", "Hauptstr. 5"}, {"KORT", "Paris"}, {"KLND", "FR"}},
          {"KZUS"},
          {{"ENDE", "NEU-1"}, {"STRA", "Rue 1"}, {"KORT", "Lyon"}, {"KLND", "BE"}},
          "OK  "},
         "NEU-1",
         "\rRue 1\rLyon\rBE"},
        {"SEPA debit, the address emptied",
         {11, "FR1420041010050500013M02606", 2313},
         {{}, {}, {{"STRA", ""}, {"KORT", ""}, {"KLND", ""}}, "OK  "},
         "RECHNUNG-2024-17",
         ""},
        {"SEPA debit, cancelled",
         {11, "FR1420041010050500013M02606", 2313},
         {{}, {}, {{"ENDE", "NEU-1"}, {"STRA", "Rue 1"}}, "CNCL"},
         "RECHNUNG-2024-17",
         address},
        {"SEPA transfer",
         {9, "FR1420041010050500013M02606", 2311},
         {{{"ENDE", "RECHNUNG-2024-17"}}, {"STRA", "KORT", "KLND", "KZUS"}, {{"ENDE", "NEU-2"}}, "OK  "},
         "NEU-2",
         address},
        {"national transfer",
         {2, "1234567890", 2300},
         {{{"KZUS", ""}, {"STRA", "Hauptstr. 5"}, {"KORT", "Paris"}},
          {"ENDE", "KLND"},
          {{"KZUS", "c/o Meier"}, {"STRA", "Ring 2"}, {"KORT", "Essen"}},
          "OK  "},
         "",
         "c/o Meier\rRing 2\rEssen\rFR"},
        {"national transfer, cancelled",
         {2, "1234567890", 2300},
         {{}, {}, {{"STRA", "Ring 2"}}, "CNCL"},
         "",
         address},
    };
    int32_t id = 970;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, c.kind);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        v->SetItemText(Id("FANS"), address);
        fScript = c.script;
        fDialogs = 0;
        fInspect = [&](TView* dialog) {
            auto* country = dynamic_cast<TLaendercodeButton*>(dialog->FindSubView(Id("?LND")));
            EXPECT_EQ(country != nullptr, c.kind.kind == 11) << "the country button";
            if (country)
                EXPECT_EQ(country->fCodeItem, Id("KLND")) << "the country button writes 'KLND'";
        };
        fGrab = c.script.answer == std::string("OK  ") && !c.script.shown.empty()
                    ? "dialog-kind" + std::to_string(c.kind.kind) + ".png"
                    : "";
        const int32_t failure = FailureRaisedBy([&] { v->DoEvent(window->FindSubView(Id("bZUS")), 3); });
        ASSERT_EQ(failure, 0);
        EXPECT_EQ(fDialogs, 1);
        EXPECT_EQ(v->GetItemText(Id("EREF")), c.reference);
        EXPECT_EQ(v->GetItemText(Id("FANS")), c.address);
        entry->CloseEditView(false);
    }
}

// The transfer-type dialog of a foreign order offers the types the own
// account allows online: the others are disabled and say why; the current
// type comes up chosen, and 'OK  ' takes the chosen one into 'PFOR'.
TEST_F(EditorDialogs, TheTransferTypeDialogOffersWhatTheAccountAllows) {
    const Kind transfer{9, "FR1420041010050500013M02606", 2311};
    fAccount->fGeschaeftsvorfaelle = (uint64_t{1} << GeschaeftsvorfallBit(9, 34)) |
                                     (uint64_t{1} << GeschaeftsvorfallBit(9, 35));
    fAccount->Save(nullptr, 0);
    const std::string refused = res::GetIndString(3303, 1);
    for (const char* answer : {"OK  ", "CNCL"}) {
        SCOPED_TRACE(answer);
        TKontoeintrag* entry = Filled(answer[0] == 'O' ? 990 : 991, transfer);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        ASSERT_EQ(v->GetOrderType(), 34);
        fScript = {{}, {}, {}, answer};
        fDialogs = 0;
        fGrab = answer[0] == 'O' ? "dialog-2317.png" : "";
        fInspect = [&](TView* dialog) {
            const struct {
                const char* button;
                const char* label;
                bool offered;
            } rows[] = {{"HAEU", "sAEU", false}, {"HAOM", "sAOM", false}, {"HASP", "sASP", false},
                        {"HAUS", "sAUS", false}, {"HASE", "sASE", true},  {"HASS", "sASS", true}};
            for (const auto& row : rows) {
                auto* radio = dynamic_cast<TRadio*>(dialog->FindSubView(Id(row.button)));
                ASSERT_NE(radio, nullptr) << row.button;
                EXPECT_EQ(radio->IsViewEnabled(), row.offered) << row.button;
                EXPECT_EQ(DialogFieldText(dialog, Id(row.label)), row.offered ? "" : refused) << row.label;
                EXPECT_EQ(radio->IsOn(), std::string(row.button) == "HASE") << row.button << ": the current type";
            }
            // The user chooses the urgent transfer.
            dynamic_cast<TRadio*>(dialog->FindSubView(Id("HASE")))->SetState(false, false);
            dynamic_cast<TRadio*>(dialog->FindSubView(Id("HASS")))->SetState(true, false);
        };
        const int32_t failure = FailureRaisedBy([&] { v->DoEvent(window->FindSubView(Id("bBEU")), 3); });
        ASSERT_EQ(failure, 0);
        EXPECT_EQ(fDialogs, 1);
        EXPECT_EQ(v->GetOrderType(), answer[0] == 'O' ? 35 : 34);
        EXPECT_EQ(v->GetEntryState(), answer[0] == 'O' ? 4 : 1);
        entry->CloseEditView(false);
    }
}

// ---- line breaks of the purpose

// Real key presses in a field's editor, as typing gives them: letters,
// digits, blanks and Return ('\r').
void TypeKeys(TDialogTEView* editor, const std::string& keys) {
    auto* widget = static_cast<QWidget*>(ui::TextViewEditorWidget(editor->fHIView));
    ASSERT_NE(widget, nullptr);
    for (char c : keys) {
        int key = 0;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (c == '\r')
            key = Qt::Key_Return;
        else if (c == ' ')
            key = Qt::Key_Space;
        else if (c >= '0' && c <= '9')
            key = Qt::Key_0 + (c - '0');
        else if (c >= 'a' && c <= 'z')
            key = Qt::Key_A + (c - 'a');
        else if (c >= 'A' && c <= 'Z')
            key = Qt::Key_A + (c - 'A'), modifiers = Qt::ShiftModifier;
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(QChar(c)));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(QChar(c)));
        QApplication::sendEvent(widget, &release);
    }
}

// The rows of a picture that hold dark ink, counted as runs of rows.
int InkLines(const QImage& image) {
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 96;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

// "Miete", Return, "Januar" typed into the purpose field of each kind's
// editor is a purpose of two lines broken by a carriage return, which the
// entry reads back and the purpose's lines of 27 characters count as two;
// a first line longer than 27 characters still wraps into a line of its
// own, so three lines are one too many for a two-line purpose.
TEST_F(EntryEditorWindows, AReturnTypedIntoThePurposeIsALineBreakOfThePurpose) {
    const struct {
        Kind kind;
        const char* typed;
        const char* purpose;
        std::vector<std::string> lines; // of 27 characters
        bool fitsTwoLines;
    } cases[] = {
        {{2, "1234567890", 2300}, "Miete\rJanuar", "Miete\rJanuar", {"Miete", "Januar"}, true},
        {{9, "FR1420041010050500013M02606", 2311}, "Miete\rJanuar", "Miete\rJanuar", {"Miete", "Januar"}, true},
        {{4, "", 2302}, "Miete\rJanuar", "Miete\rJanuar", {"Miete", "Januar"}, true},
        {{6, "1234567890", 2304}, "Miete\rJanuar", "Miete\rJanuar", {"Miete", "Januar"}, true},
        {{22, "", 2308}, "Miete\rJanuar", "Miete\rJanuar", {"Miete", "Januar"}, true},
        {{2, "1234567890", 2300}, "Nebenkosten Abrechnung 2023 Haus\rRest",
         "Nebenkosten Abrechnung 2023 Haus\rRest", {"Nebenkosten Abrechnung 2023", " Haus", "Rest"}, false},
    };
    int32_t id = 1700;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind << " typing " << c.typed);
        TKontoeintrag* entry = Filled(++id, c.kind);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* field = dynamic_cast<TZweckEditText*>(window->FindSubView(Id("VZCK")));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->BecomeTarget());
        TDialogTEView* editor = field->fFieldEditor;
        ASSERT_NE(editor, nullptr);
        editor->SetSelection(0, editor->CharCount());
        TypeKeys(editor, c.typed);
        std::string shown;
        field->GetText(shown);
        EXPECT_EQ(shown, c.purpose);
        entry->ReadFromView();
        const std::string purpose = entry->GetVerwendungszweck(0);
        EXPECT_EQ(purpose, c.purpose);
        std::vector<std::string> lines;
        for (int16_t line = 1; line <= CountTextLines(27, purpose); ++line)
            lines.push_back(GetTextLine(line, 27, purpose));
        EXPECT_EQ(lines, c.lines);
        std::string message;
        EXPECT_EQ(CheckVerwendungszweckFormat(false, 2, 27, purpose, message), c.fitsTwoLines) << message;
        entry->CloseEditView(false);
    }
}

// A stored purpose broken by a carriage return shows as two lines, in the
// field and in its editor, and is taken back with its carriage return.
TEST_F(EntryEditorWindows, APurposeOfTwoLinesShowsAsTwoLines) {
    const Kind transfer{2, "1234567890", 2300};
    TKontoeintrag* entry = Filled(1750, transfer);
    entry->SetVerwendungszweck("Miete\rJanuar");
    entry->Save(nullptr, 0);
    TWindow* window = Open(entry);
    ASSERT_NE(window, nullptr);
    auto* field = dynamic_cast<TZweckEditText*>(window->FindSubView(Id("VZCK")));
    ASSERT_NE(field, nullptr);
    const QImage shown = GrabbedViewPart(GrabToolkitWindow(window), field);
    SaveToolkitArtefact(shown, "entry-editor-purpose-two-lines.png");
    EXPECT_EQ(InkLines(shown.copy(4, 3, shown.width() - 8, shown.height() - 6)), 2);
    ASSERT_TRUE(field->BecomeTarget());
    auto* text = static_cast<QTextEdit*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->document()->blockCount(), 2);
    EXPECT_EQ(text->document()->firstBlock().text().toStdString(), "Miete");
    // Shown and taken back unchanged, the purpose keeps its carriage return.
    std::string taken;
    field->GetText(taken);
    EXPECT_EQ(taken, "Miete\rJanuar");
    entry->ReadFromView();
    EXPECT_EQ(entry->GetVerwendungszweck(0), "Miete\rJanuar");
    entry->CloseEditView(false);
}

// ---- the editors' toolbar windows

// Points an environment variable at a value for the object's life and
// puts back what it was (or unsets it).
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = getenv(name))
            previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentFor() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The editors' windows with toolbars available, the program's menu bar and
// command table, toolbar configurations kept in a folder of the test's own,
// and the window positions kept in the test's database.
class EntryEditorToolbars : public EntryEditorWindows {
protected:
    void SetUp() override {
        EntryEditorWindows::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fConfigHome.emplace("XDG_CONFIG_HOME", fFolder.Path());
        fStore.emplace("entry-editor-toolbars-test");
        ui::SetToolbarPreferences(&*fStore);
        ui::ClearMenuBar();
        ASSERT_TRUE(GetNewMenuBar(128));
        LoadCommandTable();
        InitUToolbarWindow();
        SetDatabaseForWindowPositions(&fDatabase->Database());
        fStarted = true;
    }
    void TearDown() override {
        if (fCommandHandler)
            ui::RemoveEventHandler(fCommandHandler);
        fCommandHandler = nullptr;
        if (fStarted) {
            SetDatabaseForWindowPositions(nullptr);
            DoneUToolbarWindow();
            ui::ClearMenuBar();
            ui::SetToolbarPreferences(nullptr);
        }
        fStore.reset();
        fConfigHome.reset();
        EntryEditorWindows::TearDown();
    }

    // What the application does with the command of a clicked toolbar
    // item, for the test's stand-in application, which starts no event
    // handling of its own.
    void RouteCommandsToTheApplication() {
        static constexpr ui::EventTypeSpec kCommands[] = {{ui::kEventClassCommand, ui::kEventCommandProcess}};
        ASSERT_EQ(ui::InstallEventHandler(
                      ui::GetApplicationEventTarget(),
                      [](ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* application) {
                          int16_t request = 0;
                          return static_cast<TApplication*>(application)->HandleCommandEvent(callRef, event, request);
                      },
                      kCommands, fApplication, &fCommandHandler),
                  ui::noErr);
    }

    static TStdTransferToolbarSavePosWindow* EditorWindow(TWindow* window) {
        return dynamic_cast<TStdTransferToolbarSavePosWindow*>(window);
    }
    static std::vector<ui::HIToolbarItemRef> Items(TStdTransferToolbarSavePosWindow* window) {
        return ui::HIToolbarCopyItems(window->fToolbar->fHIToolbar);
    }
    static QAction* Button(TWindow* window, const QString& label) {
        auto* bar = static_cast<QToolBar*>(ui::NativeToolbar(window->fWindow));
        if (!bar)
            return nullptr;
        for (QAction* action : bar->actions())
            if (action->text() == label)
                return action;
        return nullptr;
    }
    // The menu set-up pass with the editor as target, as the application
    // runs it before it brings the toolbar up to date.
    static void SetUpMenusAndToolbar(TKontoeintragView* editor) {
        gTarget = editor;
        editor->DoSetupMenus();
        dynamic_cast<TWindow*>(editor->GetWindow())->ToolbarHook();
    }

    testfiles::TempFolder fFolder;
    std::optional<EnvironmentFor> fConfigHome;
    std::optional<cf::Preferences> fStore;
    ui::EventHandlerRef fCommandHandler = nullptr;
    bool fStarted = false;
};

// The allowed set of the editors' toolbar and the labels of its default
// set, as the program's resource file has them.
const std::vector<std::string> kEntryToolbarAllowed = {
    "eintrag.erster", "eintrag.vorheriger", "eintrag.naechster", "eintrag.letzter", "zentavo.toolbar.separator",
    "eintrag.neu",    "eintrag.sichern",    "eintrag.inliste",   "zentavo.toolbar.separator", "eintrag.drucken",
    "eintrag.ausfuehren"};
const std::vector<std::string> kEntryToolbarShown = {"Vorheriger", "N\x8a" "chster", "-", "Neu", "Sichern",
                                                     "Ausf\x9f" "hren"};

// Every kind's editor opens in a window of the toolbar class that shows the
// entry toolbar; each window resource is a window kind of its own, so its
// toolbar configuration and its position are its own.
TEST_F(EntryEditorToolbars, EveryKindsWindowShowsTheEntryToolbarUnderItsOwnIdentifier) {
    std::map<int16_t, uint32_t> kindOfWindow;
    std::map<uint32_t, TToolbar*> toolbarOfKind;
    int32_t id = 1300;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban << " in " << k.window);
        TKontoeintrag* entry = Filled(++id, k);
        TWindow* opened = Open(entry);
        ASSERT_NE(opened, nullptr);
        TStdTransferToolbarSavePosWindow* window = EditorWindow(opened);
        ASSERT_NE(window, nullptr) << "the editor's window is no toolbar window";
        ASSERT_TRUE(window->HasToolbar());
        const std::string kind = IdText(window->fIdentifier);
        EXPECT_NE(kind, "wind") << "the window kind has no identifier of its own";
        EXPECT_EQ(window->fToolbar->GetIdentifier(), "de.zentavo.toolbar.eintrag." + kind);
        EXPECT_EQ(ui::HIToolbarCopyAllowedIdentifiers(window->fToolbar->fHIToolbar), kEntryToolbarAllowed);
        std::vector<std::string> labels;
        for (ui::HIToolbarItemRef item : Items(window))
            labels.push_back(ui::HIToolbarItemIsStandard(item) ? "-" : ui::HIToolbarItemGetLabel(item));
        EXPECT_EQ(labels, kEntryToolbarShown);
        EXPECT_TRUE(ui::IsWindowToolbarVisible(window->fWindow));
        EXPECT_TRUE(static_cast<QToolBar*>(ui::NativeToolbar(window->fWindow))->isVisible());
        // One window resource is one kind: the same window, the same kind.
        const auto [known, first] = kindOfWindow.emplace(k.window, window->fIdentifier);
        EXPECT_EQ(known->second, window->fIdentifier);
        toolbarOfKind.emplace(window->fIdentifier, window->fToolbar);
        ExpectNoOverlaps(window);
        entry->CloseEditView(false);
    }
    EXPECT_EQ(toolbarOfKind.size(), kindOfWindow.size()) << "two window resources share a kind";
}

// The toolbar's items are enabled as the editor's commands are: the record
// commands of the navigation menu, storing and a new record, printing and
// executing at once, over kinds and states that tell them apart.
TEST_F(EntryEditorToolbars, TheItemsAreEnabledAsTheEditorsCommandsAre) {
    const struct {
        const char* name;
        Kind kind;
        bool sent, locked;
        // Neu, Sichern, Drucken, Ausführen
        bool newRecord, store, print, execute;
    } cases[] = {
        {"a transfer", {2, "1234567890", 2300}, false, false, true, true, true, true},
        {"a locked transfer", {2, "1234567890", 2300}, false, true, true, true, false, false},
        {"a sent SEPA transfer", {9, "FR1420041010050500013M02606", 2311}, true, false, true, true, false, false},
        {"a booking", {6, "1234567890", 2304}, false, false, true, true, true, false},
        {"a collective order", {16, "", 2307}, false, false, false, true, false, false},
        {"a statement", {22, "", 2308}, false, false, true, true, false, false},
    };
    // Every item of the allowed set, so that printing shows as well.
    std::vector<std::string> all = kEntryToolbarAllowed;
    int32_t id = 1400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, c.kind);
        entry->fGesperrt = c.locked;
        if (c.sent)
            entry->fAusgefuehrtDatum = kHeute;
        entry->Save(nullptr, 0);
        TWindow* opened = Open(entry);
        ASSERT_NE(opened, nullptr);
        TStdTransferToolbarSavePosWindow* window = EditorWindow(opened);
        ASSERT_TRUE(window && window->HasToolbar());
        ui::HIToolbarSetIdentifiers(window->fToolbar->fHIToolbar, all);
        auto* editor = dynamic_cast<TKontoeintragView*>(entry->fEditView);
        ASSERT_NE(editor, nullptr);
        SetUpMenusAndToolbar(editor);
        std::map<std::string, bool> enabled;
        for (ui::HIToolbarItemRef item : Items(window)) {
            if (ui::HIToolbarItemIsStandard(item))
                continue;
            const auto command = static_cast<int16_t>(ui::HIToolbarItemGetCommandID(item) >> 16);
            enabled[ui::HIToolbarItemGetLabel(item)] = ui::HIToolbarItemIsEnabled(item);
            // Each item follows its command in the menus.
            EXPECT_EQ(ui::HIToolbarItemIsEnabled(item), IsCommandEnabled(command))
                << ui::HIToolbarItemGetLabel(item) << " (" << command << ")";
        }
        EXPECT_EQ(enabled["Neu"], c.newRecord);
        EXPECT_EQ(enabled["Sichern"], c.store);
        EXPECT_EQ(enabled["Drucken"], c.print);
        EXPECT_EQ(enabled["Ausf\x9f" "hren"], c.execute);
        // The buttons show it.
        QAction* execute = Button(window, QString::fromUtf8("Ausführen"));
        ASSERT_NE(execute, nullptr);
        EXPECT_EQ(execute->isEnabled(), c.execute);
        gTarget = nullptr;
        entry->CloseEditView(false);
    }
}

// Clicking the toolbar's "Sichern" stores what the editor shows and leaves
// its window open, as the command does from the menu.
TEST_F(EntryEditorToolbars, AClickedItemMakesItsCommand) {
    RouteCommandsToTheApplication();
    const Kind transfer{2, "1234567890", 2300};
    TKontoeintrag* entry = Filled(1500, transfer);
    entry->fGesperrt = false;
    entry->Save(nullptr, 0);
    TWindow* window = Open(entry);
    ASSERT_NE(window, nullptr);
    auto* editor = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
    ASSERT_NE(editor, nullptr);
    editor->SetItemText(Id("VZCK"), "Abschlag Wasser");
    // The editor asks before it stores an entry its check has remarks on;
    // the answer is to store.
    std::string remarks;
    SetSaveQuestionForTesting([&](const std::string&, const std::string&, const std::string& said, bool errors) {
        remarks = said;
        EXPECT_FALSE(errors) << said;
        return kSaveAnswerStore;
    });
    SetUpMenusAndToolbar(editor);
    QAction* store = Button(window, "Sichern");
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->isEnabled());
    store->trigger();
    QApplication::processEvents();
    SetSaveQuestionForTesting(nullptr);
    EXPECT_EQ(entry->fEditView, editor) << "the window stays open";
    TKontoeintrag* stored = EntryDatabaseTest::ReadEntry(kKontoeintragType, 1500, transfer.kind);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetVerwendungszweck(0), "Abschlag Wasser");
    ReleaseEntity(stored);
    gTarget = nullptr;
    entry->CloseEditView(false);
}

// A window kind opens where its last window was closed; another kind keeps
// its own place.
TEST_F(EntryEditorToolbars, EachWindowKindReopensWhereItWasClosed) {
    const Kind transfer{2, "1234567890", 2300};
    const Kind debit{3, "1234567890", 2301};
    auto open = [this](int32_t id, const Kind& k) {
        TKontoeintrag* entry = Filled(id, k);
        TWindow* window = Open(entry);
        return std::make_pair(entry, window);
    };
    auto [first, window] = open(1600, transfer);
    ASSERT_NE(window, nullptr);
    const VPoint resourceAt = window->fLocation;
    const VPoint resourceSize = window->fSize;
    const VPoint movedTo{resourceAt.v + 37, resourceAt.h + 53};
    window->MoveTo(movedTo.h, movedTo.v, false);
    window->Resize(resourceSize.h + 20, resourceSize.v + 30, false);
    const VPoint resized = window->fSize;
    first->CloseEditView(false);

    auto [other, otherWindow] = open(1601, debit);
    ASSERT_NE(otherWindow, nullptr);
    EXPECT_EQ(otherWindow->fLocation, resourceAt) << "a debit's window is a kind of its own";
    other->CloseEditView(false);

    auto [again, againWindow] = open(1602, transfer);
    ASSERT_NE(againWindow, nullptr);
    EXPECT_EQ(againWindow->fLocation, movedTo);
    EXPECT_EQ(againWindow->fSize, resized);
    again->CloseEditView(false);
}

// The own-account popup 'PEKT' over the database's own accounts, as the
// program lists them once a user has logged in: the account messenger
// loaded from the store. Three accounts whose names sort apart from the
// order they are stored in; the one to choose has a bank the bank list
// knows and a creditor id.
class OwnAccountPopup : public EntryEditorWindows {
public:
    void SetUp() override {
        EntryEditorWindows::SetUp();
        if (IsSkipped())
            return;
        fAccount->SetInhaber("Max Muster");
        fAccount->Save(nullptr, 0);
        // The bank of the account to choose, as the bank list has it; one
        // stored here where the list does not have it yet.
        TBank* bank = GetBankByID(37040044);
        if (!bank) {
            bank = new TBank();
            bank->IBank(37040044, nullptr);
            bank->PrepareNew();
            bank->fName = "Commerzbank";
            bank->fSitz = "Bonn";
            bank->fBIC = "COBADEFFXXX";
            bank->Save(nullptr, 0);
        }
        fBankShown = bank->GetName() + ", " + bank->GetSitz();
        ReleaseEntity(bank);
        fSavings = NewOwn("Tagesgeld", "Erika Beispiel", "Bonn", "37040044", "532013000");
        fSavings->fGlaeubigerID = "DE02ZZZ01234567890";
        fSavings->Save(nullptr, 0);
        fOther = NewOwn("Anlagekonto", "Max Muster", "Hamburg", "", "");
        fMessengerBefore = gKontoMessenger;
        fMessenger = new TKontoMessenger();
        fMessenger->InitKontoMessenger();
        gKontoMessenger = fMessenger;
        fMessenger->LoadAccounts(nullptr);
    }
    void TearDown() override {
        if (fMessenger) {
            EndTestKontoMessenger(fMessenger);
            fMessenger = nullptr;
            gKontoMessenger = fMessengerBefore;
        }
        for (TEigenkonto* account : {fSavings, fOther})
            if (account)
                ReleaseEntity(account);
        fSavings = fOther = nullptr;
        EntryEditorWindows::TearDown();
    }
    static TEigenkonto* NewOwn(const char* name, const char* owner, const char* place, const char* code,
                               const char* number) {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung(name);
        account->SetInhaber(owner);
        account->SetOrt(place);
        account->SetBankKennung(code);
        account->SetKontonummer(number);
        account->Save(nullptr, 0);
        return account;
    }
    static std::vector<std::string> Items(TPopup* popup) {
        std::vector<std::string> items;
        for (int16_t item = 1; popup->fMenu && item <= ui::CountMenuItems(popup->fMenu); ++item)
            items.push_back(ui::GetMenuItemText(popup->fMenu, item));
        return items;
    }
    static std::string Shown(TPopup* popup) {
        std::string text;
        popup->GetItemText(popup->GetCurrentItem(), text);
        return text;
    }

    TKontoMessenger* fMessenger = nullptr;
    TKontoMessenger* fMessengerBefore = nullptr;
    TEigenkonto* fSavings = nullptr;
    TEigenkonto* fOther = nullptr;
    std::string fBankShown;
};

// The windows of every kind that has an own account.
std::vector<Kind> KindsWithOwnAccount() {
    std::vector<Kind> kinds;
    for (const Kind& k : kKinds)
        if (k.window != 2307 && k.window != 2310 && k.window != 2308 && k.window != 2309)
            kinds.push_back(k);
    return kinds;
}

// Each editor's 'PEKT' lists the own accounts by name after the item for
// none; a stored entry opens with its account chosen; the user's choice of
// another account shows that account in full and is what the entry takes;
// an item that is no account leaves the entry's account chosen.
TEST_F(OwnAccountPopup, TheEditorsOfferTheOwnAccountsAndShowTheChosenOneInFull) {
    const std::vector<std::string> listed = {"Ohne Konto", "", "Anlagekonto", "Girokonto", "Tagesgeld"};
    int32_t id = 1700;
    for (const Kind& k : KindsWithOwnAccount()) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban << " in " << k.window);
        TKontoeintrag* entry = Filled(++id, k);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        TWindow* window = dynamic_cast<TWindow*>(v->GetWindow());
        auto* popup = dynamic_cast<TEigenkontoPopup*>(window->FindSubView(Id("PEKT")));
        ASSERT_NE(popup, nullptr) << "no own-account popup";
        EXPECT_TRUE(popup->IsShown());
        EXPECT_EQ(Items(popup), listed);
        EXPECT_EQ(popup->GetAccountID(), fAccount->GetID());
        EXPECT_EQ(Shown(popup), "Girokonto");
        ExpectNoOverlaps(window);

        // The user chooses "Tagesgeld" (item 5).
        ui::SynthesizeMenuChoice(popup->fControl, 5);
        EXPECT_EQ(popup->GetAccountID(), fSavings->GetID());
        EXPECT_EQ(v->GetOwnAccount(), fSavings);
        EXPECT_EQ(v->GetItemText(Id("EKTO")), "532013000");
        EXPECT_EQ(v->GetItemText(Id("ENAM")), "Erika Beispiel");
        EXPECT_EQ(v->GetItemText(Id("EORT")), "Bonn");
        auto* code = dynamic_cast<TBankcodeText*>(window->FindSubView(Id("EBLZ")));
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->GetBankIdentifier(), "37040044");
        EXPECT_EQ(v->GetItemText(Id("EBNM")), fBankShown);
        if (window->FindSubView(Id("MCID")))
            EXPECT_EQ(v->GetItemText(Id("MCID")), "DE02ZZZ01234567890");
        if (k.kind == 11 && window->FindSubView(Id("CREF")))
            EXPECT_EQ(v->GetItemText(Id("CREF")), "DE02ZZZ01234567890");
        EXPECT_TRUE(fBenutzer.alerts.empty()) << "the bank is known: no alert";

        // "Ohne Konto" is no account: the choice goes back to the one held.
        ui::SynthesizeMenuChoice(popup->fControl, 1);
        EXPECT_EQ(popup->GetAccountID(), fSavings->GetID());
        EXPECT_EQ(v->GetOwnAccount(), fSavings);
        EXPECT_EQ(v->GetItemText(Id("ENAM")), "Erika Beispiel");

        entry->ReadFromView();
        EXPECT_EQ(entry->GetEigenkontoID(), fSavings->GetID());
        entry->Save(nullptr, 0);
        entry->CloseEditView(false);
        TKontoeintrag* stored = EntryDatabaseTest::ReadEntry(kKontoeintragType, id, k.kind);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetEigenkontoID(), fSavings->GetID());
        ReleaseEntity(stored);
    }
}

// A new entry shown with an account has the popup choose it; an entry
// without an own account chooses none of the accounts.
TEST_F(OwnAccountPopup, ANewEntryChoosesItsAccountAndAnEntryWithoutOneChoosesNone) {
    int32_t id = 1800;
    for (const Kind& k : KindsWithOwnAccount()) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.iban << " in " << k.window);
        TKontoeintrag* fresh = NewKontoeintrag(kKontoeintragType, 0, k.kind);
        fresh->PrepareNew();
        fresh->SetID(++id);
        fresh->SetEigenkontoEntity(fSavings);
        if (std::strlen(k.iban) > 0)
            fresh->SetFremdKontonummer(k.iban);
        fHeld.push_back(fresh);
        ASSERT_TRUE(fresh->IsNew());
        TKontoeintragItemView* v = OpenItemView(fresh);
        ASSERT_NE(v, nullptr);
        auto* popup = dynamic_cast<TEigenkontoPopup*>(v->GetWindow()->FindSubView(Id("PEKT")));
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetAccountID(), fSavings->GetID());
        EXPECT_EQ(Shown(popup), "Tagesgeld");
        fresh->CloseEditView(false);

        TKontoeintrag* without = Filled(++id, k);
        without->SetEigenkontoEntity(nullptr);
        without->SetEigenkontoID(0);
        without->Save(nullptr, 0);
        v = OpenItemView(without);
        ASSERT_NE(v, nullptr);
        popup = dynamic_cast<TEigenkontoPopup*>(v->GetWindow()->FindSubView(Id("PEKT")));
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(v->GetOwnAccount(), nullptr);
        EXPECT_EQ(popup->GetAccountID(), 0);
        EXPECT_LE(popup->GetCurrentItem(), popup->GetFixedItemCount()) << "an account is chosen";
        without->CloseEditView(false);
    }
}

// The transfer window with the popup, grabbed with an account and without
// one for a look at the own account's rows.
TEST_F(OwnAccountPopup, TheTransferWindowWithThePopupIsGrabbed) {
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "entry-editors";
    std::filesystem::create_directories(folder);
    int32_t id = 1900;
    for (const bool withAccount : {true, false}) {
        TKontoeintrag* entry = Filled(++id, kKinds[0]);
        if (!withAccount) {
            entry->SetEigenkontoEntity(nullptr);
            entry->SetEigenkontoID(0);
        }
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        const QImage image = GrabToolkitWindow(window);
        const std::string name = withAccount ? "own-account-popup-2300.png" : "own-account-popup-2300-none.png";
        EXPECT_TRUE(image.save(QString::fromStdString((folder / name).string())));
        entry->CloseEditView(false);
    }
}

// ---- the mandate of a SEPA debit

// A counter-party chosen for a SEPA debit brings its mandate: 'MIID' takes
// the reference, the info page shows it again in 'MREF' (dimmed with its
// label when there is none), 'MDAT' takes the date, and a mandate valid
// today chooses the sequence: recurring once it was used, else first. An
// invalid mandate leaves the sequence as it was, and a national debit's
// editor leaves its mandate fields to the entry.
TEST_F(EntryEditorWindows, AChosenCounterpartyBringsItsMandateToTheDebit) {
    const DMYLong today = Today();
    const DMYLong signedOn = MakeDMYLong(2023, 2, 14);
    const struct {
        const char* name;
        Kind kind;
        const char* reference;
        DMYLong validUntil;
        DMYLong lastUse;
        const char* miid;     // 'MIID' afterwards
        const char* sequence; // the radio button on afterwards
        DMYLong date;         // 'MDAT' afterwards
    } cases[] = {
        {"used", {11, "FR1420041010050500013M02606", 2313}, "MANDAT-4711", 0, today, "MANDAT-4711", "MLRC", signedOn},
        {"never used", {11, "FR1420041010050500013M02606", 2313}, "MANDAT-4711", 0, 0, "MANDAT-4711", "MLFR",
         signedOn},
        {"expired", {11, "FR1420041010050500013M02606", 2313}, "MANDAT-4711", MakeDMYLong(2001, 1, 1), 0,
         "MANDAT-4711", "MLFN", signedOn},
        {"without reference", {11, "FR1420041010050500013M02606", 2313}, "", 0, 0, "", "MLFR", signedOn},
        {"national debit", {3, "1234567890", 2301}, "MANDAT-4711", 0, today, "M-VORHER", "MLFN", 0},
    };
    int32_t id = 1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, c.kind);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        // What the editor showed before the choice.
        v->SetItemText(Id("MIID"), "M-VORHER");
        if (auto* date = dynamic_cast<TDateText*>(window->FindSubView(Id("MDAT"))))
            date->SetDate(0, false);
        v->SendEvent(Id("MLFN"), 12);
        auto* account = new TFremdkonto();
        account->IFremdkonto(0, nullptr);
        account->SetInhaber("Verein Nord");
        account->fMandatsID = c.reference;
        account->fMandatsDatum = signedOn;
        account->fMandatGueltigBis = c.validUntil;
        account->fMandatLetzteNutzung = c.lastUse;
        const int32_t failure = FailureRaisedBy([&] {
            v->SetCounterparty(account, "BNPAFRPPXXX", c.kind.iban, "Verein Nord", "", false);
        });
        ASSERT_EQ(failure, 0);
        EXPECT_EQ(v->GetItemText(Id("MIID")), c.miid);
        auto* date = dynamic_cast<TDateText*>(window->FindSubView(Id("MDAT")));
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->GetDate(), c.date);
        auto* cluster = dynamic_cast<TCluster*>(window->FindSubView(Id("MDIN")));
        ASSERT_NE(cluster, nullptr);
        EXPECT_EQ(cluster->GetSelectedRadio(), Id(c.sequence));
        if (c.kind.kind == 11) {
            auto* shown = dynamic_cast<TStaticText*>(window->FindSubView(Id("MREF")));
            auto* label = dynamic_cast<TStaticText*>(window->FindSubView(Id("sMRE")));
            ASSERT_NE(shown, nullptr);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(v->GetItemText(Id("MREF")), c.reference);
            EXPECT_EQ(shown->IsDimmed(), std::string(c.reference).empty());
            EXPECT_EQ(label->IsDimmed(), std::string(c.reference).empty());
        }
        ExpectNoOverlaps(window);
        entry->CloseEditView(false);
    }
}

// A counter-party whose IBAN the check-digit library derived with a note
// (its result, an item of the notes list) says so once when the editor
// shows it; a clean derivation says nothing.
TEST_F(EntryEditorWindows, ACounterpartysIBANNoteIsSaidOnceWhenTheEditorShowsIt) {
    const struct {
        const char* name;
        int32_t result;
        const char* note; // a part of the alert's text, or none
    } cases[] = {
        {"special rule", 1, "nach einer Sonderregel"},
        {"bank without rule", 2, "nicht in der Tabelle"},
        {"clean", 0, nullptr},
    };
    int32_t id = 1140;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, {9, "FR1420041010050500013M02606", 2311});
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        v->fPendingAlerts.clear();
        auto* account = new TFremdkonto();
        account->IFremdkonto(0, nullptr);
        account->SetInhaber("Verein Nord");
        account->fIBANErgebnis = c.result;
        SeenAlert seen;
        WithAlert(
            [&] {
                v->SetCounterparty(account, "COBADEFFXXX", "DE89370400440532013000", "Verein Nord", "", false);
                v->ShowPendingAlerts();
            },
            Qt::Key_Return, seen);
        EXPECT_EQ(seen.shown, c.note != nullptr);
        if (c.note)
            EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.note))) << seen.text.toStdString();
        EXPECT_EQ(account->fIBANErgebnis, 0) << "the note is said once";
        SeenAlert again;
        WithAlert(
            [&] {
                v->SetCounterparty(account, "COBADEFFXXX", "DE89370400440532013000", "Verein Nord", "", false);
                v->ShowPendingAlerts();
            },
            Qt::Key_Return, again);
        EXPECT_FALSE(again.shown);
        entry->CloseEditView(false);
    }
}

// The repeat box of a SEPA debit keeps the mandate sequence in step: on,
// a one-off mandate becomes a first one; off, any other becomes one-off,
// but only for an entry that has no stored sequence and is not pending.
TEST_F(EntryEditorWindows, TheRepeatBoxKeepsTheMandateSequenceInStep) {
    const struct {
        const char* name;
        int16_t stored; // the entry's stored sequence
        const char* before;
        bool repeat;
        const char* after;
    } cases[] = {
        {"on, one-off", 0, "MLON", true, "MLFR"},
        {"on, one-off, stored", 2, "MLON", true, "MLFR"},
        {"on, recurring", 0, "MLRC", true, "MLRC"},
        {"off, first", 0, "MLFR", false, "MLON"},
        {"off, first, stored", 1, "MLFR", false, "MLFR"},
        {"off, one-off", 0, "MLON", false, "MLON"},
    };
    const Kind debit{11, "FR1420041010050500013M02606", 2313};
    int32_t id = 1120;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, debit);
        entry->SetSequenzTyp(c.stored);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        v->SendEvent(Id(c.before), 12);
        auto* box = dynamic_cast<TCheckBox*>(window->FindSubView(Id("MRFH")));
        ASSERT_NE(box, nullptr);
        box->SetState(c.repeat, false);
        const int32_t failure = FailureRaisedBy([&] { v->SendEvent(Id("MRFH"), 4); });
        ASSERT_EQ(failure, 0);
        auto* cluster = dynamic_cast<TCluster*>(window->FindSubView(Id("MDIN")));
        ASSERT_NE(cluster, nullptr);
        EXPECT_EQ(cluster->GetSelectedRadio(), Id(c.after));
        entry->CloseEditView(false);
    }
}

// The form switch takes the background colour off the entry's own fields
// again, as filling the editor does.
TEST_F(EntryEditorWindows, TheFormSwitchLeavesTheEntrysFieldsWithoutColour) {
    TKontoeintrag* entry = Filled(1140, {3, "1234567890", 2301});
    TKontoeintragItemView* v = OpenItemView(entry);
    ASSERT_NE(v, nullptr);
    auto* window = v->GetWindow();
    const char* fields[] = {"EKTO", "ENAM", "EBLZ", "DANL", "DCHG"};
    for (const char* field : fields) {
        TView* view = window->FindSubView(Id(field));
        ASSERT_NE(view, nullptr) << field;
        EXPECT_EQ(view->fBackgroundColor, nullptr) << field << " after filling";
        view->SetBackgroundColor(GetStandardCGColor(0));
    }
    // 'FNAM' is not one of them and keeps its colour.
    TView* name = window->FindSubView(Id("FNAM"));
    ASSERT_NE(name, nullptr);
    name->SetBackgroundColor(GetStandardCGColor(0));
    const int32_t failure = FailureRaisedBy([&] { v->DoEvent(window->FindSubView(Id("bKto")), 3); });
    ASSERT_EQ(failure, 0);
    ASSERT_EQ(entry->GetKind(), 11);
    for (const char* field : fields)
        EXPECT_EQ(window->FindSubView(Id(field))->fBackgroundColor, nullptr) << field;
    EXPECT_NE(name->fBackgroundColor, nullptr);
    entry->CloseEditView(false);
}

// A transfer type that the account offers, but whose yes the kernel gives
// without the user parameter data listing it, says it is tried; a listed
// one says nothing.
TEST_F(EditorDialogs, ATransferTypeTheBankDoesNotListIsOfferedAsTried) {
    const Kind transfer{9, "FR1420041010050500013M02606", 2311};
    fAccount->fGeschaeftsvorfaelle = (uint64_t{1} << GeschaeftsvorfallBit(9, 34)) |
                                     (uint64_t{1} << GeschaeftsvorfallBit(9, 35));
    fAccount->fZugangsart = kKernelZugangsart;
    fAccount->fVerfahren = 220;
    fAccount->Save(nullptr, 0);
    eigenkontobridge::ProcedureKernel kernel;
    kernel.fAllowedJobs = {GeschaeftsvorfallSegment(4, 9, 34), GeschaeftsvorfallSegment(4, 9, 35)};
    ASSERT_FALSE(kernel.fAllowedJobs[0].empty());
    ASSERT_FALSE(kernel.fAllowedJobs[1].empty());
    EigenkontoKernel* before = &GetEigenkontoKernel();
    SetEigenkontoKernel(&kernel);
    const std::string refused = res::GetIndString(3303, 1);
    const std::string tried = res::GetIndString(3303, 2);
    ASSERT_FALSE(tried.empty());
    ASSERT_NE(tried, refused);
    int32_t id = 1150;
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "the kernel's yes rests on no listed transaction" : "listed");
        kernel.fJobFlag = flag;
        TKontoeintrag* entry = Filled(++id, transfer);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        fScript = {{}, {}, {}, "CNCL"};
        fDialogs = 0;
        fGrab = flag ? "dialog-2317-tried.png" : "";
        fInspect = [&](TView* dialog) {
            const struct {
                const char* label;
                std::string note;
            } rows[] = {{"sAEU", refused}, {"sAOM", refused}, {"sASP", refused}, {"sAUS", refused},
                        {"sASE", flag ? tried : ""}, {"sASS", flag ? tried : ""}};
            for (const auto& row : rows)
                EXPECT_EQ(DialogFieldText(dialog, Id(row.label)), row.note) << row.label;
        };
        const int32_t failure = FailureRaisedBy([&] { v->DoEvent(v->GetWindow()->FindSubView(Id("bBEU")), 3); });
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(fDialogs, 1);
        entry->CloseEditView(false);
    }
    SetEigenkontoKernel(before);
}

// ---- layout by state and order type

// The part of a window's grab that a view covers, in window co-ordinates.
QImage GrabbedArea(const QImage& grab, TView* view) {
    int32_t top = 0;
    int32_t left = 0;
    for (TView* v = view; v && !dynamic_cast<TWindow*>(v); v = v->fSuperView) {
        top += v->fLocation.v;
        left += v->fLocation.h;
    }
    return grab.copy(left, top, view->fSize.h, view->fSize.v);
}

// The editor lays its order's dates and discount out by state and order
// type: a single order shows when it was carried out ('sSAF', 'DSAF'), a
// scheduled one its execution date ('DBTM', captioned by 'sBTM' except for
// a debit), and a standing order sent online has no discount. Each case
// opens a stored entry of that form; what is hidden leaves no ink in the
// grab, what is shown and holds a date does.
TEST_F(EntryEditorWindows, DatesAndDiscountFollowStateAndOrderType) {
    const char* fields[] = {"sSAF", "DSAF", "sBTM", "DBTM", "sSSK", "DSSK", "sSKP", "CSKP", "TSKP", "CSKD", "TSKD"};
    const struct {
        const char* name;
        Kind kind;
        int16_t state, orderType;
        const char* shown; // of `fields`, in their order: 1 shown, 0 hidden
    } cases[] = {
        {"single transfer on paper", {2, "1234567890", 2300}, 1, 0, "11001111111"},
        {"scheduled transfer", {2, "1234567890", 2300}, 4, 5, "00111111111"},
        {"standing transfer", {2, "1234567890", 2300}, 4, 6, "00000000000"},
        {"SEPA standing transfer", {9, "FR1420041010050500013M02606", 2311}, 4, 46, "00000000000"},
        {"scheduled SEPA debit", {11, "FR1420041010050500013M02606", 2313}, 4, 40, "00011111111"},
        {"standing SEPA debit", {11, "FR1420041010050500013M02606", 2313}, 4, 49, "00000000000"},
        {"SEPA debit by file", {11, "FR1420041010050500013M02606", 2313}, 2, 35, "11001111111"},
    };
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "entry-editors";
    std::filesystem::create_directories(folder);
    int32_t id = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, ++id, c.kind.kind);
        entry->PrepareNew();
        entry->SetID(id);
        entry->SetEigenkontoEntity(fAccount);
        entry->SetFremdkontoName("Hausverwaltung Nord");
        entry->SetFremdKontonummer(c.kind.iban);
        entry->fStatus = c.state;
        entry->fAuftragsart = c.orderType;
        entry->SetBetragInWaehrung(kWaehrungEUR, 74250);
        entry->fBuchungsdatum = kHeute;
        entry->fAusfuehrungsdatum = kHeute;
        entry->fAusgefuehrtDatum = kHeute;
        entry->fSkontoDatum = kHeute;
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = dynamic_cast<TWindow*>(v->GetWindow());
        ASSERT_EQ(v->GetEntryState(), c.state) << "the way popup offers the form";
        ASSERT_EQ(v->GetOrderType(), c.orderType) << "the way popup offers the form";
        const QImage grab = GrabToolkitWindow(window);
        EXPECT_TRUE(grab.save(QString::fromStdString((folder / ("layout-" + std::to_string(id) + ".png")).string())));
        for (size_t i = 0; i < std::size(fields); ++i) {
            TView* view = window->FindSubView(Id(fields[i]));
            ASSERT_NE(view, nullptr) << fields[i];
            const bool shown = c.shown[i] == '1';
            EXPECT_EQ(view->IsShown(), shown) << fields[i];
            const QImage area = GrabbedArea(grab, view);
            const bool dated = dynamic_cast<TDateText*>(view) != nullptr;
            if (!shown || dated)
                EXPECT_EQ(InkLines(area) > 0, shown) << fields[i] << (shown ? " shows no date" : " leaves ink");
        }
        ExpectNoOverlaps(window);
        entry->CloseEditView(false);
    }
}

// ---- the discount typed

// Real key presses into the field that has the target: digits, a comma,
// and Tab, which leaves the field for the next one.
void TypeIntoTarget(TWindow* window, const std::string& keys) {
    for (char c : keys) {
        auto* field = dynamic_cast<TEditText*>(window->fTargetView);
        ASSERT_NE(field, nullptr) << "no field has the target";
        ASSERT_NE(field->fFieldEditor, nullptr);
        auto* widget = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
        ASSERT_NE(widget, nullptr);
        int key = c == '\t' ? Qt::Key_Tab : c == ',' ? Qt::Key_Comma : Qt::Key_0 + (c - '0');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(widget, &release);
    }
}

// The user types an amount and leaves the field: the discount amount
// follows the percentage; a percentage typed gives its amount; in amount
// mode a typed discount amount gives its percentage.
TEST_F(EntryEditorWindows, TheOtherDiscountFieldFollowsWhatIsTyped) {
    TKontoeintrag* entry = Filled(1300, {2, "1234567890", 2300});
    entry->fGesperrt = false;
    entry->Save(nullptr, 0);
    TKontoeintragItemView* v = OpenItemView(entry);
    ASSERT_NE(v, nullptr);
    auto* window = dynamic_cast<TWindow*>(v->GetWindow());
    auto* amount = dynamic_cast<TEditText*>(window->FindSubView(Id("DMBT")));
    auto* percent = dynamic_cast<TEditText*>(window->FindSubView(Id("TSKP")));
    auto* discount = dynamic_cast<TEditText*>(window->FindSubView(Id("TSKD")));
    ASSERT_TRUE(amount && percent && discount);
    const auto cents = [&](const char* id) {
        WaehrungCode currency = 0;
        return v->GetAmountField(Id(id), currency);
    };
    const auto select = [&](TEditText* field) {
        ASSERT_TRUE(field->BecomeTarget());
        field->fFieldEditor->SetSelection(0, field->fFieldEditor->CharCount());
    };
    // Percentage mode with 2 %.
    v->SetDiscount(false, kWaehrungEUR, 200, false);
    select(amount);
    TypeIntoTarget(window, "300,00\t");
    EXPECT_NE(window->fTargetView, amount) << "Tab leaves the amount";
    EXPECT_DOUBLE_EQ(cents("DMBT"), 30000);
    EXPECT_DOUBLE_EQ(cents("TSKD"), 600) << "2 % of 300,00";
    select(percent);
    TypeIntoTarget(window, "3\t");
    EXPECT_DOUBLE_EQ(cents("TSKD"), 900) << "3 % of 300,00";
    // Amount mode: 15,00 off 300,00 is 5 %.
    v->SendEvent(Id("CSKD"), 12);
    select(discount);
    TypeIntoTarget(window, "15,00\t");
    EXPECT_DOUBLE_EQ(dynamic_cast<TRealNumber*>(percent)->GetRealValue(), 5);
    // The other field is disabled while it follows.
    EXPECT_FALSE(percent->IsViewEnabled());
    SaveToolkitArtefact(GrabToolkitWindow(window), "entry-editor-discount-typed.png");
    entry->CloseEditView(false);
}

// The interval popup takes the base of the interval code; a last-day code
// stays, and an order that does not repeat shows the monthly base 1.
TEST_F(EntryEditorWindows, TheIntervalPopupTakesTheBaseOfTheCode) {
    TKontoeintrag* entry = Filled(1310, {2, "1234567890", 2300});
    TKontoeintragItemView* v = OpenItemView(entry);
    ASSERT_NE(v, nullptr);
    auto* interval = dynamic_cast<TMapPopup*>(v->GetWindow()->FindSubView(Id("MINT")));
    ASSERT_NE(interval, nullptr);
    const struct {
        bool repeat;
        int16_t code, shown;
    } cases[] = {{true, 81, 81}, {true, 75, 50}, {false, 0, 1}, {false, 75, 1}, {true, 5, 1},
                 {true, 32, 32}, {true, 160, 131}, {true, 192, 162}, {true, 92, 92}};
    for (const auto& c : cases) {
        v->SetRecurrence(c.repeat, 12, c.code, true, false);
        EXPECT_EQ(interval->GetCurrentValue(), c.shown) << c.code << (c.repeat ? " repeating" : " once");
    }
    entry->CloseEditView(false);
}

// Switching a domestic order to SEPA and back keeps amount, purpose lines
// and counter-party name; a debit on paper (state 1) has no SEPA form on
// paper and becomes a file debit (state 2).
TEST_F(EntryEditorWindows, TheFormSwitchKeepsAmountPurposeAndNameAndMovesAPaperDebitToAFile) {
    const struct {
        Kind kind;
        int16_t sepaKind, sepaState;
    } cases[] = {{{2, "1234567890", 2300}, 9, 1}, {{3, "1234567890", 2301}, 11, 2}};
    int32_t id = 1320;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind.kind);
        TKontoeintrag* entry = Filled(++id, c.kind);
        entry->fGesperrt = false;
        entry->fStatus = 1;
        entry->fAuftragsart = 0;
        entry->SetVerwendungszweck("Miete Juni\rWohnung 3");
        entry->Save(nullptr, 0);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->GetEntryState(), 1);
        TView* button = v->GetWindow()->FindSubView(Id("bKto"));
        ASSERT_NE(button, nullptr);
        for (const auto& [kind, state] : {std::pair{c.sepaKind, c.sepaState}, std::pair{c.kind.kind, c.sepaState}}) {
            SCOPED_TRACE(testing::Message() << "to kind " << kind);
            ASSERT_EQ(FailureRaisedBy([&] { v->DoEvent(button, 3); }), 0);
            EXPECT_EQ(entry->GetKind(), kind);
            EXPECT_EQ(v->GetEntryState(), state);
            WaehrungCode currency = 0;
            EXPECT_DOUBLE_EQ(v->GetAmountField(Id("DMBT"), currency), 74250);
            EXPECT_EQ(currency, kWaehrungEUR);
            EXPECT_EQ(v->GetPurposeLine(1), "Miete Juni");
            EXPECT_EQ(v->GetPurposeLine(2), "Wohnung 3");
            EXPECT_EQ(v->GetItemText(Id("FNAM")), "Hausverwaltung Nord");
        }
        entry->CloseEditView(false);
    }
}

// ---- the lead-time alerts

// A queued lead-time alert shows its proposal; "Übernehmen" (Return) sets
// the first date and the execution date, "Beibehalten" (Escape) keeps
// them, and an alert whose dates do not read is not shown at all.
TEST_F(EntryEditorWindows, ALeadTimeAlertSetsTheProposedDatesOnlyWhenTaken) {
    const struct {
        const char* name;
        int16_t alertID;
        const char* first;
        int key;
        bool shown;
        DMYLong firstAfter, executionAfter;
    } cases[] = {
        {"taken", 2325, "10.04.2024", Qt::Key_Return, true, MakeDMYLong(2024, 4, 10), MakeDMYLong(2024, 4, 12)},
        {"kept", 2325, "10.04.2024", Qt::Key_Escape, true, kHeute, kHeute},
        {"debit, taken", 2324, "10.04.2024", Qt::Key_Return, true, MakeDMYLong(2024, 4, 10),
         MakeDMYLong(2024, 4, 12)},
        {"no date", 2325, "bald", Qt::Key_Return, false, kHeute, kHeute},
    };
    int32_t id = 1400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, {2, "1234567890", 2300});
        entry->fGesperrt = false;
        entry->fStatus = 4;
        entry->fAuftragsart = 5;
        entry->Save(nullptr, 0);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        auto* window = v->GetWindow();
        auto* first = dynamic_cast<TDateText*>(window->FindSubView(Id("DPAF")));
        auto* execution = dynamic_cast<TDateText*>(window->FindSubView(Id("DBTM")));
        ASSERT_TRUE(first && execution);
        ASSERT_EQ(first->GetDate(), kHeute);
        ASSERT_EQ(execution->GetDate(), kHeute);
        v->QueueAlertWithTexts(c.alertID, c.first, "08.04.2024", "12.04.2024", "");
        SeenAlert seen;
        WithAlert([&] { v->ShowPendingAlerts(); }, c.key, seen);
        EXPECT_EQ(seen.shown, c.shown);
        if (c.shown)
            for (const char* date : {"10.04.2024", "08.04.2024", "12.04.2024"})
                EXPECT_TRUE(seen.explanation.contains(date)) << date << " in " << seen.explanation.toStdString();
        EXPECT_EQ(first->GetDate(), c.firstAfter);
        EXPECT_EQ(execution->GetDate(), c.executionAfter);
        EXPECT_TRUE(v->fPendingAlerts.empty());
        entry->CloseEditView(false);
    }
}

// ---- the debit return's store question

// Runs `show` while every modal window that comes up is recorded (a box
// by its text, a dialog by its title) and answered: the first with `key`,
// any later one with Return, which takes a dialog's default button.
template <class Show>
auto AnsweringEveryAlert(Show show, int key, std::vector<std::string>& seen) {
    QTimer watch;
    watch.setInterval(20);
    QWidget* last = nullptr;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            last = nullptr; // the next box may come at the same address
        if (!modal || !modal->isVisible() || modal == last)
            return;
        last = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.push_back(box ? (box->text() + " " + box->informativeText()).toStdString()
                           : "dialog " + modal->windowTitle().toStdString());
        const int answer = seen.size() == 1 ? key : Qt::Key_Return;
        if (!box) {
            // A dialog of the program's own: its default button.
            for (ui::WindowRef ref : ui::WindowListFrontToBack())
                if (TWindow* window = FindFrameworkWindow(ref); window && window->IsShown())
                    if (auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(Id("DLOG")));
                        dialog && dialog->GetWindow() != nullptr && !dynamic_cast<TKontoeintragView*>(dialog)) {
                        dialog->Dismiss(dialog->fDefaultItem);
                        return;
                    }
            return;
        }
        QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
        QKeyEvent press(QEvent::KeyPress, answer, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, answer, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });
    watch.start();
    return show();
}

// A debit return from an editor whose contents differ from the stored
// entry asks first: "Sichern" (Return) stores the entry, the other answer
// goes on without storing; an unchanged editor asks nothing. Either way
// the assistant starts for the entry.
TEST_F(EntryEditorWindows, ADebitReturnFromAChangedEditorAsksToStoreFirst) {
    eigenkontobridge::ProcedureKernel kernel;
    EigenkontoKernel* before = &GetEigenkontoKernel();
    SetEigenkontoKernel(&kernel);
    fAccount->fZugangsart = kKernelZugangsart;
    fAccount->fVerfahren = 1;
    fAccount->SetBLZ(37040044);
    fAccount->SetKontonummer("532013000");
    fAccount->Save(nullptr, 0);
    const struct {
        const char* name;
        const char* memo; // typed into the editor; nil types nothing
        int key;
        bool asked;
        const char* stored; // the entry's memo afterwards
    } cases[] = {
        {"stored first", "Neu geschrieben", Qt::Key_Return, true, "Neu geschrieben"},
        {"not stored", "Neu geschrieben", Qt::Key_Escape, true, "Bitte pruefen"},
        {"unchanged", nullptr, Qt::Key_Return, false, "Bitte pruefen"},
    };
    int32_t id = 1500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, {11, "FR1420041010050500013M02606", 2313});
        entry->fGesperrt = false;
        entry->Save(nullptr, 0);
        TKontoeintragItemView* v = OpenItemView(entry);
        ASSERT_NE(v, nullptr);
        if (c.memo)
            v->SetItemText(Id("MEMO"), c.memo);
        std::vector<TKontoeintrag*> started;
        SetRueckgabeAssistentStarter([&](const KontoAssistentStart& start) { started.push_back(start.entry); });
        std::vector<std::string> seen;
        const int32_t failure = AnsweringEveryAlert(
            [&] { return FailureRaisedBy([&] { v->StartDebitReturn(); }); }, c.key, seen);
        SetRueckgabeAssistentStarter({});
        EXPECT_EQ(failure, 0);
        ASSERT_FALSE(seen.empty() && c.asked);
        EXPECT_EQ(!seen.empty(), c.asked) << testing::PrintToString(seen);
        EXPECT_EQ(entry->fNotiz, c.stored);
        EXPECT_EQ(started, std::vector<TKontoeintrag*>{entry});
        entry->CloseEditView(false);
    }
    SetEigenkontoKernel(before);
}

// A split list with no editor of its own (a category rule's, the split
// window's when opened from the list) divides the amount typed in the open
// entry editor, in whatever currency it was typed (the editor offers euro
// and marks): converted to the currency asked for, and refused with a
// message of its own when that currency has no rate, never started from
// the stored amount.
TEST_F(EntryEditorWindows, ASplitListWithoutAnEditorConvertsTheTypedAmount) {
    std::optional<accounttest::CurrencyList> currencies;
    currencies.emplace();
    const WaehrungCode usd = 0x55534400; // 'USD'
    TWaehrung* dollar = gWaehrungKartei->FindByCode(usd);
    ASSERT_NE(dollar, nullptr) << "the program's currencies hold the dollar";
    const double dollarRate = dollar->fRate;

    struct Case {
        const char* name;
        WaehrungCode typedIn;
        double typed;
        WaehrungCode asked;
        double dollarRate;
        std::optional<double> rest; // none: the no-rate failure
    };
    // 100,00 DEM are 51,13 EUR at the fixed 1,95583.
    const Case cases[] = {
        {"euro asked in euro", kWaehrungEUR, 4250, kWaehrungEUR, 1.25, 4250},
        {"marks asked in euro", kWaehrungDEM, 10000, kWaehrungEUR, 1.25, 5113},
        {"euro asked in marks", kWaehrungEUR, 5113, kWaehrungDEM, 1.25, 10000},
        {"euro asked in dollars at 1,25", kWaehrungEUR, 10000, usd, 1.25, 12500},
        {"euro asked in dollars without a rate", kWaehrungEUR, 10000, usd, 0, std::nullopt},
    };
    int32_t id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = Filled(++id, kKinds[0]);
        const double stored = entry->GetBetrag(c.asked);
        TWindow* window = Open(entry);
        ASSERT_NE(window, nullptr);
        auto* editor = dynamic_cast<TKontoeintragItemView*>(entry->fEditView);
        ASSERT_NE(editor, nullptr);
        editor->SetBetragItem(Id("DMBT"), c.typedIn, c.typed);
        WaehrungCode shown = 0;
        ASSERT_EQ(editor->GetBetragItem(Id("DMBT"), shown), c.typed);
        ASSERT_EQ(shown, c.typedIn);
        dollar->fRate = c.dollarRate;

        auto* list = new TKontoeintragKategorieKartei();
        list->IKontoeintragKategorieKartei(nullptr, entry->GetID());
        std::optional<TMAException> failure;
        double rest = 0;
        try {
            rest = list->GetRestBetrag(nullptr, c.asked);
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
        }
        if (c.rest) {
            ASSERT_FALSE(failure.has_value()) << failure->error;
            EXPECT_EQ(rest, *c.rest);
            EXPECT_NE(rest, stored) << "the stored amount";
        } else {
            ASSERT_TRUE(failure.has_value()) << "no failure, rest " << rest;
            EXPECT_EQ(failure->message, MakeMessageNumber(3, kKontoeintragKategorieMessages));
            EXPECT_NE(res::GetIndString(kKontoeintragKategorieMessages, 3), "");
        }
        // A new split of the list starts with that rest in euro.
        if (c.rest && c.asked == kWaehrungEUR) {
            auto* split = static_cast<TKontoeintragKategorie*>(list->NewEntity());
            EXPECT_EQ(split->fWaehrung, kWaehrungEUR);
            EXPECT_EQ(split->fBetrag, *c.rest);
            ReleaseEntity(split);
        }
        list->Free();
        entry->CloseEditView(false);
    }
    dollar->fRate = dollarRate;
    ReleaseEntity(dollar);
}

} // namespace entryeditorwindowstest
