// Re-planning entries: the date rule over the four scheduled transitions,
// the acceptance test with each of its refusals, the changes made to the
// stored entries, the report window naming the refused ones, and the
// dialog on screen (offscreen unless ZENTAVO_TEST_QPA names a display):
// its set-up from the selection, its check boxes, the info line of days
// and bank days checked against a Python bank-day model, and the template
// variant.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "BankFeiertageModell.h"
#include "DialogAufBildschirm.h"
#include "EintragsBefehlTest.h"
#include "PythonScripts.h"
#include "UApplication.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UFormatNumber.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UMacApp.h"
#include "UKontoMessenger.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UUmdisponieren.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ZentavoTestPaths.h"
#include "cg/Context.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace umdisponierentest {

using namespace eintragsbefehltest;

constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

// The command with the dialog left out: the fields are preset as the
// payment-file imports and the conversion assistant preset them.
class OhneDialog : public TUmdisponierenCommand {
public:
    bool RunDialog() override { return true; }
};

TEST(UmdisponierenDaten, ComputeDatesOverTheFourTransitionsPendingOrNot) {
    const DMYLong oldExec = D(2026, 3, 20);
    const DMYLong oldEntry = D(2026, 3, 10);
    const DMYLong cmdDate = D(2026, 4, 1);
    const DMYLong cmdExec = D(2026, 4, 15);
    const DMYLong today = Today();
    struct Row {
        bool was, will, pending, changeDate, changeExec;
        DMYLong exec, entry;
    } rows[] = {
        // scheduled -> scheduled
        {true, true, false, false, false, oldExec, oldEntry},
        {true, true, false, true, true, cmdExec, cmdDate},
        {true, true, true, true, true, oldExec, cmdDate},
        // scheduled -> not scheduled
        {true, false, false, false, false, oldExec, oldExec},
        {true, false, false, true, false, cmdDate, cmdDate},
        {true, false, true, true, false, oldExec, oldEntry},
        // not scheduled -> scheduled
        {false, true, false, false, false, oldEntry, today},
        {false, true, false, true, true, cmdExec, cmdDate},
        {false, true, true, true, true, oldEntry, oldEntry},
        // not scheduled -> not scheduled
        {false, false, false, false, false, oldEntry, oldEntry},
        {false, false, false, true, true, cmdDate, cmdDate},
        {false, false, true, true, false, cmdDate, cmdDate},
    };
    auto* command = new OhneDialog();
    command->InitUmdisponierenCommand(kUmdisponierenCommand, nullptr);
    command->fDate = cmdDate;
    command->fExecutionDate = cmdExec;
    int n = 0;
    for (const Row& r : rows) {
        command->fChangeDate = r.changeDate;
        command->fChangeExecutionDate = r.changeExec;
        DMYLong exec = -1;
        DMYLong entry = -1;
        command->ComputeDates(r.was, r.will, exec, entry, oldExec, oldEntry, r.pending);
        EXPECT_EQ(exec, r.exec) << "row " << n;
        EXPECT_EQ(entry, r.entry) << "row " << n;
        ++n;
    }
    command->Free();
}

TEST(UmdisponierenDaten, TheDefaultsAreThoseTheImportsRelyOn) {
    auto* command = new OhneDialog();
    command->InitUmdisponierenCommand(kUmdisponierenCommand, nullptr);
    EXPECT_EQ(command->fDate, Today());
    EXPECT_EQ(command->fTargetKind, 2);
    EXPECT_EQ(command->fForm, 1);
    EXPECT_EQ(command->fOrderType, 0);
    EXPECT_EQ(command->fTargetTypeCode, kKontoeintragType);
    EXPECT_EQ(command->fCurrency, kWaehrungEUR);
    EXPECT_EQ(command->fSequence, 4);
    EXPECT_EQ(command->fConversionA, 3);
    EXPECT_EQ(command->fConversionB, 5);
    EXPECT_EQ(command->fExecutionDate, 0);
    EXPECT_EQ(command->fAccount, nullptr);
    EXPECT_FALSE(command->fChangeKind || command->fChangeForm || command->fChangeDate || command->fWholeSeries);
    command->Free();
}

class Umdisponieren : public EintragsBefehlFixture {
public:
    OhneDialog* Befehl() {
        auto* command = new OhneDialog();
        command->InitUmdisponierenCommand(kUmdisponierenCommand, fListView);
        return command;
    }
    // An order in memory only (not stored, not listed).
    TKontoeintrag* Auftrag(int16_t kind, int16_t form, int16_t orderType, bool pending) {
        TKontoeintrag* entry = NewKontoeintrag(pending ? kKontobuchEintragType : kKontoeintragType, 0, kind);
        entry->PrepareNew();
        // Without an own account the account's permissions stay out of the
        // acceptance test.
        entry->fStatus = form;
        entry->fAuftragsart = orderType;
        entry->SetBetragInWaehrung(kWaehrungEUR, 1000);
        entry->fErfassungsdatum = kHeute;
        entry->fBuchungsdatum = kHeute;
        entry->fAusfuehrungsdatum = kHeute;
        if (pending)
            entry->fKontobuchDatum = kHeute;
        fHeld.push_back(entry);
        return entry;
    }
    std::string Report(TUmdisponierenCommand* command) { return command->fReport ? *command->fReport : ""; }
};

TEST_F(Umdisponieren, EachRefusalNamesItsProblemLine) {
    if (IsSkipped())
        return;
    struct Row {
        const char* name;
        std::function<TKontoeintrag*()> entry;
        std::function<void(TUmdisponierenCommand*)> preset;
        int16_t index; // 0: accepted
    };
    const Row rows[] = {
        {"a linked, locked entry",
         [&] {
             TKontoeintrag* e = Auftrag(9, 4, 34, false);
             e->fIstGegenbuchung = true;
             e->fGegenbuchungID = 77;
             return e;
         },
         [](TUmdisponierenCommand* c) { c->fChangeLock = true; }, umdisponieren::kGesperrt},
        {"a balance entry", [&] { return Auftrag(kArtSaldo, 1, 0, true); },
         [](TUmdisponierenCommand* c) { c->fChangeLock = true; }, umdisponieren::kGesperrt},
        {"a statement", [&] { return Auftrag(kArtKontoauszug, 1, 0, true); },
         [](TUmdisponierenCommand* c) { c->fChangeLock = true; }, umdisponieren::kGesperrt},
        {"a form the kind does not take", [&] { return Auftrag(9, 4, 34, false); },
         [](TUmdisponierenCommand* c) {
             c->fChangeForm = true;
             c->fForm = 3;
             c->fOrderType = 1;
         },
         umdisponieren::kArtFormNichtErlaubt},
        {"a standing order changing its form", [&] { return Auftrag(9, 4, 46, false); },
         [](TUmdisponierenCommand* c) {
             c->fChangeForm = true;
             c->fForm = 4;
             c->fOrderType = 34;
         },
         umdisponieren::kDauerauftrag},
        {"a pending entry made scheduled", [&] { return Auftrag(9, 4, 34, true); },
         [](TUmdisponierenCommand* c) {
             c->fChangeForm = true;
             c->fForm = 4;
             c->fOrderType = 38;
         },
         umdisponieren::kKeinTermin},
        {"a foreign payment changing its form", [&] { return Auftrag(10, 4, 3, false); },
         [](TUmdisponierenCommand* c) {
             c->fChangeForm = true;
             c->fForm = 4;
             c->fOrderType = 5;
         },
         umdisponieren::kAuslandszahlung},
        {"an execution before the entry date",
         [&] {
             TKontoeintrag* e = Auftrag(9, 4, 38, false);
             e->fAusfuehrungsdatum = AddToDate(-5, 0, 0, kHeute, false);
             return e;
         },
         [](TUmdisponierenCommand* c) { c->fChangeLock = true; }, umdisponieren::kAusfuehrungVorErfassung},
        {"a scheduled order moved after its execution",
         [&] {
             TKontoeintrag* e = Auftrag(9, 4, 38, false);
             e->fAusfuehrungsdatum = AddToDate(3, 0, 0, kHeute, false);
             return e;
         },
         [](TUmdisponierenCommand* c) {
             c->fChangeDate = true;
             c->fDate = AddToDate(10, 0, 0, kHeute, false);
         },
         umdisponieren::kAusfuehrungVorErfassung},
        {"a SEPA transfer to a foreign IBAN made national",
         [&] {
             TKontoeintrag* e = Auftrag(9, 4, 34, false);
             e->fFremdFormat = 2;
             e->SetFremdKontonummer("FR7630006000011234567890189");
             e->SetFremdBankcode("AGRIFRPP");
             return e;
         },
         [](TUmdisponierenCommand* c) {
             c->fChangeKind = true;
             c->fTargetKind = 2;
         },
         umdisponieren::kNichtWandelbar},
        {"a lock change alone", [&] { return Auftrag(9, 4, 34, false); },
         [](TUmdisponierenCommand* c) {
             c->fChangeLock = true;
             c->fLock = true;
         },
         0},
    };
    for (const Row& row : rows) {
        auto* command = Befehl();
        TKontoeintrag* entry = row.entry();
        row.preset(command);
        const bool accepted = command->AcceptsEntry(entry);
        EXPECT_EQ(accepted, row.index == 0) << row.name << ": " << Report(command);
        if (row.index != 0) {
            std::string name;
            entry->GetDisplayName(name);
            const std::string want = res::GetIndString(kUmdisponierenProbleme, umdisponieren::kKopfProbleme) + "\r" +
                                     name + ": " + res::GetIndString(kUmdisponierenProbleme, row.index);
            EXPECT_EQ(Report(command), want) << row.name;
        } else {
            EXPECT_EQ(Report(command), "") << row.name;
        }
        command->Free();
    }
}

TEST_F(Umdisponieren, ACurrencyChangeConvertsAtTheFixedRate) {
    if (IsSkipped())
        return;
    if (!PythonHasModule("decimal"))
        GTEST_SKIP() << "python3 without decimal";
    const int64_t cents[] = {10000, 1, 195583, 12345678, 99};
    std::ostringstream input;
    std::vector<TKontoeintrag*> entries;
    int32_t id = 7100;
    for (int64_t c : cents) {
        TKontoeintrag* e = Pending(id++, kArtUeberweisung, 0);
        e->SetWaehrung(kWaehrungDEM);
        e->SetBetragInWaehrung(kWaehrungDEM, static_cast<double>(c));
        e->Save(nullptr, 0);
        entries.push_back(e);
        input << c << "\n";
    }
    const std::string want = RunPythonScript(R"PY(
import sys
from decimal import Decimal, ROUND_HALF_UP
for line in sys.stdin:
    print((Decimal(line.strip()) / Decimal('1.95583')).quantize(Decimal('1'), rounding=ROUND_HALF_UP))
)PY",
                                             input.str());
    Select({});
    auto* command = Befehl();
    command->fChangeCurrency = true;
    command->fCurrency = kWaehrungEUR;
    Run(command);
    std::istringstream lines(want);
    for (TKontoeintrag* e : entries) {
        std::string line;
        std::getline(lines, line);
        TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, e->GetID());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetWaehrung(), kWaehrungEUR);
        EXPECT_EQ(std::llround(stored->GetBetrag(kWaehrungEUR)), std::stoll(line));
        ReleaseEntity(stored);
    }
    command->Free();
}

// ---- the dialog on screen

using Szene = dialogaufbildschirm::Auftritt;

class UmdisponierenDialog : public Umdisponieren {
public:
    void SetUp() override {
        Umdisponieren::SetUp();
        if (IsSkipped())
            return;
        static const bool started = dialogaufbildschirm::StarteKlassen(
            {&InitUMapPopup, +[] { RegisterClassName(TEigenkontoPopup::ClassRef()); }, &InitUUmdisponieren});
        (void)started;
        fApp = new TApplication();
        fApp->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        EintragsBefehlsFragen fragen = GetEintragsBefehlsFragen();
        fragen.dialogShown = &dialogaufbildschirm::BeiDialog;
        SetEintragsBefehlsFragen(fragen);
        dialogaufbildschirm::Betrete(&fSzene);
    }
    void TearDown() override {
        dialogaufbildschirm::Raeume();
        Umdisponieren::TearDown();
        if (fApp)
            fApp->Free();
        fApp = nullptr;
    }
    static bool Dialog(TUmdisponierenCommand* command) {
        try {
            return command->RunDialog();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "failed with " << failure.error << "/" << failure.message;
            return false;
        }
    }
    TUmdisponierenCommand* Echt() {
        auto* command = new TUmdisponierenCommand();
        command->InitUmdisponierenCommand(kUmdisponierenCommand, fListView);
        return command;
    }
    static uint32_t Kennung(const char* id) {
        return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
               uint32_t(uint8_t(id[3]));
    }
    static bool An(TDialogView* d, const char* id) {
        return dynamic_cast<TCheckBox*>(d->FindSubView(Kennung(id)))->IsChecked();
    }
    static bool Aktiv(TDialogView* d, const char* id) { return d->FindSubView(Kennung(id))->IsViewEnabled(); }
    static void Klick(TDialogView* d, const char* id) {
        auto* box = dynamic_cast<TCheckBox*>(d->FindSubView(Kennung(id)));
        box->DoEvent(box, kCheckBoxEvent);
    }
    Szene fSzene;
    TApplication* fApp = nullptr;
};

TEST_F(UmdisponierenDialog, TheStoredEntriesTakeTheChangesAndTheRefusedOnesAreReported) {
    if (IsSkipped())
        return;
    TKontoeintrag* first = Pending(7001, kArtUeberweisung, 1500);
    TKontoeintrag* second = Pending(7002, kArtUeberweisung, 2500);
    TKontoeintrag* balance = Pending(7003, kArtSaldo, 0);
    Select({});
    auto* command = Befehl();
    command->fChangePurpose = true;
    command->fPurpose = "Miete Mai";
    command->fChangeAmount = true;
    command->fAmount = 4200;
    command->fChangeLock = true;
    command->fLock = true;
    Run(command);
    EXPECT_FALSE(IsBulkUpdateActive());
    for (TKontoeintrag* e : {first, second}) {
        TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, e->GetID());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->fVerwendungszweck, "Miete Mai");
        EXPECT_DOUBLE_EQ(stored->GetBetrag(kWaehrungEUR), 4200);
        EXPECT_TRUE(stored->IsGesperrt());
        ReleaseEntity(stored);
    }
    EXPECT_EQ(balance->fVerwendungszweck, "") << "refused entries stay as they were";
    TWindow* reportWindow = dialogaufbildschirm::Jetzt().ohneDialog;
    ASSERT_NE(reportWindow, nullptr) << "the report window opens";
    QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(reportWindow->fWindow, false);
    EXPECT_TRUE(grab && grab->Width() > 0 &&
                grab->SavePNG(std::string(zentavo_test_paths::TestArtefactDir()) + "/UmdisponierenBericht.png"));
    auto* text = dynamic_cast<TTEView*>(reportWindow->FindSubView(ui::FourCC("TEXT")));
    auto* number = dynamic_cast<TStaticText*>(reportWindow->FindSubView(ui::FourCC("NUMB")));
    ASSERT_TRUE(text && number);
    std::string name;
    balance->GetDisplayName(name);
    const std::string shown = text->GetTextString();
    EXPECT_NE(shown.find(name + ": " + res::GetIndString(kUmdisponierenProbleme, umdisponieren::kGesperrt)),
              std::string::npos)
        << shown;
    std::string count;
    number->GetText(count);
    EXPECT_EQ(count.substr(0, 2), "1 ") << count;
    EXPECT_EQ(command->fReport, nullptr) << "the report text moved into the window";
    command->Free();
}

TEST_F(UmdisponierenDialog, EqualKindAndOrderTypeOpenWithKindAndFormChosen) {
    if (IsSkipped())
        return;
    for (int32_t id : {7201, 7202, 7203}) {
        TKontoeintrag* e = Pending(id, 9, 1000 + id);
        e->fStatus = 4;
        e->fAuftragsart = 4;
        e->Save(nullptr, 0);
    }
    Select({});
    bool kindOn = false, formOn = false, formEnabled = false;
    int16_t kind = 0, formValue = 0;
    fSzene.name = "Umdisponieren";
    fSzene.button = ui::FourCC("CNCL");
    fSzene.look = [&](TDialogView* d) {
        kindOn = An(d, "UART");
        formOn = An(d, "UFOR");
        formEnabled = Aktiv(d, "FORM");
        kind = dynamic_cast<TMapPopup*>(d->FindSubView(ui::FourCC("ART ")))->GetCurrentValue();
        auto* self = dynamic_cast<TUmdisponierenDialog*>(d);
        formValue = static_cast<int16_t>(self->GetForm() * 256 + self->GetOrderType());
    };
    auto* command = Echt();
    EXPECT_FALSE(Dialog(command)) << "cancelled";
    EXPECT_TRUE(fSzene.grabbed);
    EXPECT_TRUE(kindOn);
    EXPECT_EQ(kind, 9);
    EXPECT_TRUE(formOn);
    EXPECT_TRUE(formEnabled);
    EXPECT_EQ(formValue, 1028);
    command->Free();
}

TEST_F(UmdisponierenDialog, OnlyTheWholeSeriesChangedDoesNothing) {
    if (IsSkipped())
        return;
    TKontoeintrag* e = Pending(7301, 11, 1000);
    e->fStatus = 4;
    e->fAuftragsart = 36;
    e->Save(nullptr, 0);
    TKontoeintrag* other = Pending(7302, 9, 1000);
    (void)other;
    Select({});
    fSzene.look = [](TDialogView* d) { Klick(d, "UMAL"); };
    auto* command = Echt();
    Run(command);
    EXPECT_TRUE(command->fWholeSeries) << "read back";
    EXPECT_EQ(command->fEntries.size(), 0u) << "no entry was collected";
    EXPECT_EQ(dialogaufbildschirm::Jetzt().ohneDialog, nullptr) << "no report";
    EXPECT_TRUE(fBenutzer.alerts.empty());
    command->Free();
}

TEST_F(UmdisponierenDialog, ANewAmountSwitchesTheCurrencyOnAndADEMEntryGetsItInEuro) {
    if (IsSkipped())
        return;
    TKontoeintrag* e = Pending(7401, kArtUeberweisung, 0);
    e->SetWaehrung(kWaehrungDEM);
    e->SetBetragInWaehrung(kWaehrungDEM, 10000);
    e->Save(nullptr, 0);
    Select({});
    bool currencyOn = false, currencyEnabled = true, popupEnabled = true, amountEnabled = false;
    fSzene.look = [&](TDialogView* d) {
        Klick(d, "UBTR");
        currencyOn = An(d, "UDM ");
        currencyEnabled = Aktiv(d, "UDM ");
        popupEnabled = Aktiv(d, "pTRG");
        amountEnabled = Aktiv(d, "BTRG");
        dynamic_cast<TBetragNumberText*>(d->FindSubView(ui::FourCC("BTRG")))->SetValue(kWaehrungEUR, false, 7777);
    };
    auto* command = Echt();
    Run(command);
    EXPECT_TRUE(currencyOn);
    EXPECT_FALSE(currencyEnabled);
    EXPECT_FALSE(popupEnabled);
    EXPECT_TRUE(amountEnabled);
    TKontoeintrag* stored = GetKontoeintragByID(kKontobuchEintragType, 7401);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetWaehrung(), kWaehrungEUR);
    EXPECT_DOUBLE_EQ(stored->GetBetrag(kWaehrungEUR), 7777);
    ReleaseEntity(stored);
    command->Free();
}

TEST_F(UmdisponierenDialog, TheTemplateVariantGreysMergeAndWholeSeries) {
    if (IsSkipped())
        return;
    Pending(7501, 9, 1000);
    Select({});
    bool merge = true, series = true, amount = false;
    fSzene.button = ui::FourCC("CNCL");
    fSzene.look = [&](TDialogView* d) {
        merge = Aktiv(d, "UMER");
        series = Aktiv(d, "UMAL");
        Klick(d, "UBTR");
        amount = Aktiv(d, "BTRG");
    };
    auto* command = new TVorlageUmdisponierenCommand();
    command->InitUmdisponierenCommand(kVorlageUmdisponierenCommand, fListView);
    EXPECT_FALSE(Dialog(command));
    EXPECT_FALSE(merge);
    EXPECT_FALSE(series);
    EXPECT_TRUE(amount) << "everything else behaves the same";
    command->Free();
}

std::string Iso(DMYLong date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
    return text;
}

TEST_F(UmdisponierenDialog, TheInfoLineCountsDaysAndBankDaysWithTheHolidayPrefix) {
    if (IsSkipped())
        return;
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3 without dateutil";
    Pending(7601, 9, 1000);
    Select({});
    const DMYLong today = Today();
    // Across Easter and Christmas, a holiday itself and a weekend.
    const int16_t year = static_cast<int16_t>((today >> 16) + 1);
    const DMYLong targets[] = {D(year, 1, 1), D(year, 5, 1), D(year, 12, 27), D(year, 10, 3),
                               AddToDate(9, 0, 0, today, false)};
    std::vector<std::string> shown;
    fSzene.button = ui::FourCC("CNCL");
    fSzene.look = [&](TDialogView* d) {
        Klick(d, "UAUS");
        auto* self = dynamic_cast<TUmdisponierenDialog*>(d);
        for (DMYLong target : targets) {
            dynamic_cast<TDateText*>(d->FindSubView(ui::FourCC("AUSF")))->SetDate(target, false);
            self->UpdateDateInfo();
            std::string text;
            dynamic_cast<TStaticText*>(d->FindSubView(ui::FourCC("sDIF")))->GetText(text);
            shown.push_back(text);
        }
    };
    auto* command = Echt();
    EXPECT_FALSE(Dialog(command));
    std::ostringstream input;
    for (DMYLong target : targets)
        input << Iso(today) << " " << Iso(target) << "\n";
    const std::string model = RunPythonScript(std::string(kPythonBankFeiertage) + R"PY(
def works(d): return d.weekday() < 5 and d not in all_holidays(d.year)
for line in sys.stdin:
    a, b = (datetime.date.fromisoformat(x) for x in line.split())
    # weekdays after the start up to the end, less the holidays on weekdays
    # from the start itself to the end
    n = sum(1 for k in range(1, (b - a).days + 1) if (a + k * day).weekday() < 5)
    n -= sum(1 for k in range(0, (b - a).days + 1) if (a + k * day).weekday() < 5 and not works(a + k * day))
    prefix = 'H' if b in closing_days(b.year) else ''
    print(prefix, (b - a).days, n)
)PY",
                                              input.str());
    ASSERT_EQ(shown.size(), std::size(targets));
    std::istringstream lines(model);
    const std::string holiday = res::GetString(kDatumInfoFeiertag);
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string line;
        std::getline(lines, line);
        std::istringstream f(line);
        std::string first;
        f >> first;
        std::string prefix;
        int days = 0, bankDays = 0;
        if (first == "H") {
            prefix = holiday;
            f >> days >> bankDays;
        } else {
            days = std::stoi(first);
            f >> bankDays;
        }
        std::string want = res::GetString(kDatumInfoText);
        auto put = [&](const std::string& key, const std::string& value) {
            want.replace(want.find(key), key.size(), value);
        };
        put("^4", DateToString(today));
        put("^2", std::to_string(days));
        put("^3", std::to_string(bankDays));
        put("^1", prefix);
        EXPECT_EQ(shown[i], want) << Iso(targets[i]);
    }
    command->Free();
}

} // namespace umdisponierentest
