// The statements' dialogs from the program's resources, answered on screen
// by the test: choosing 'spec' enables the number field (and the year
// field only when the bank allows a year) and gives the number field the
// focus with its text selected; OK hands back number and year; the MT940
// note's check box stores the preference.
#include <gtest/gtest.h>

#include <string>

#include "../../model/store/EntityUnitStart.h"
#include "ReportScreenTestSupport.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UKontoauszug.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UWindow.h"

namespace kontoauszug_dialogs_test {

// The starting values are chosen so that an Answer that gives up early fails the test:
// yearEnabledBefore begins as true where false is expected, and numberEnabled, numberIsTarget and
// allSelected begin as false where true is expected.
struct Gesehen {
    bool numberEnabled = false, yearEnabled = false, numberIsTarget = false, allSelected = false;
    bool yearEnabledBefore = true;
    std::string text;
};

class KontoauszugDialogs : public ReportScreenTest {
protected:
    static void SetUpTestSuite()
    {
        ReportScreenTest::SetUpTestSuite();
        InitUKontoauszug();
    }
    // The account carries just the number 1234567 and the bank code 12030000; the tests look for
    // these in the dialog's text. TearDown gives up this reference again.
    void SetUp() override
    {
        ReportScreenTest::SetUp();
        entitytest::StartEntityUnit();
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->fKontoformat = kKontoFormatNational;
        fAccount->fKontonummer = "1234567";
        fAccount->fBankKennung = "12030000";
    }
    void TearDown() override
    {
        ReleaseEntity(fAccount);
        ReportScreenTest::TearDown();
    }
    // Chooses 'spec' in the front dialog, notes what the fields show, types
    // the number and year and answers with the button.
    static void Answer(TWindow* window, Gesehen& seen, uint32_t button)
    {
        // A missing window, dialog or control ends the function without a Dismiss and leaves seen
        // at its starting values, so the expectations of the test report it.
        auto* dialog = window ? dynamic_cast<TKontoauszugAuswahlView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        if (dialog == nullptr)
            return;
        auto* nume = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("nume")));
        auto* jahr = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("jahr")));
        auto* spec = dynamic_cast<TRadio*>(dialog->FindSubView(ui::FourCC("spec")));
        auto* neue = dynamic_cast<TRadio*>(dialog->FindSubView(ui::FourCC("neue")));
        if (nume == nullptr || jahr == nullptr || spec == nullptr || neue == nullptr)
            return;
        if (auto* text = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("TEXT"))))
            text->GetText(seen.text);
        // Must be read before the radio buttons change, since it records the state in which the
        // dialog opened.
        seen.yearEnabledBefore = jahr->IsViewEnabled();
        // The radio states are set directly, so the dialog is told of the choice by the DoEvent
        // call with spec as its sender. The fields are read after that, when the dialog has had
        // its chance to enable them and move the focus.
        neue->SetState(false, true);
        spec->SetState(true, true);
        dialog->DoEvent(spec, 12);
        seen.numberEnabled = nume->IsViewEnabled() && !nume->IsDimmed();
        seen.yearEnabled = jahr->IsViewEnabled() && !jahr->IsDimmed();
        seen.numberIsTarget = window->GetTargetView() == nume;
        // A selection from 0 to 1 counts as the whole text, so this relies on the number field
        // holding one character when 'spec' is chosen.
        if (TDialogTEView* editor = nume->GetFieldEditor(); editor != nullptr)
            seen.allSelected = editor->GetSelectionStart() == 0 && editor->GetSelectionEnd() == 1;
        nume->SetText("42", false);
        // The year is typed only into an enabled field. With no year allowed, the field stays as
        // the dialog left it and the caller expects 0.
        if (seen.yearEnabled)
            jahr->SetText("2025", false);
        dialog->Dismiss(button);
    }

    TEigenkonto* fAccount = nullptr;
};

TEST_F(KontoauszugDialogs, ChoosingOneStatementEnablesTheFieldsTheBankAllows)
{
    const struct {
        bool jahrErlaubt;
        uint32_t button;
        bool ok;
        int32_t number, year;
    } cases[] = {
        {true, ui::FourCC("OK  "), true, 42, 2025},
        {false, ui::FourCC("OK  "), true, 42, 0},
        {true, ui::FourCC("CNCL"), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jahrErlaubt);
        Gesehen seen;
        // Set up before the auswahl call, because the dialog is answered while that call is still
        // running. The lambda holds seen by reference, so seen is declared first and outlives it.
        OnFrontWindow answer([&](TWindow* window) { Answer(window, seen, c.button); });
        int32_t number = 0, year = 0;
        const bool ok = GetKontoauszugDienste().auswahl(nullptr, fAccount, c.jahrErlaubt, number, year);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(year, c.year);
        EXPECT_FALSE(seen.yearEnabledBefore);
        EXPECT_TRUE(seen.numberEnabled);
        EXPECT_EQ(seen.yearEnabled, c.jahrErlaubt);
        EXPECT_TRUE(seen.numberIsTarget);
        EXPECT_TRUE(seen.allSelected);
        EXPECT_NE(seen.text.find("1234567"), std::string::npos) << seen.text;
        EXPECT_NE(seen.text.find("12030000"), std::string::npos) << seen.text;
    }
}

TEST_F(KontoauszugDialogs, TheMT940NotesCheckBox)
{
    for (const bool dont : {false, true}) {
        SCOPED_TRACE(dont);
        std::string text;
        OnFrontWindow answer([&](TWindow* window) {
            auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
            if (dialog == nullptr)
                return;
            if (auto* shown = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("TEXT"))))
                shown->GetText(text);
            if (auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("DONT"))))
                box->SetState(dont, true);
            dialog->Dismiss(ui::FourCC("OK  "));
        });
        // Starts as the opposite of the expected result, so the check passes only if the call
        // really writes the value: for dont = false it goes in as true and must come back false.
        bool nichtMehr = !dont;
        EXPECT_TRUE(GetKontoauszugDienste().mt940Hinweis(nullptr, fAccount, nichtMehr));
        EXPECT_EQ(nichtMehr, dont);
        EXPECT_NE(text.find("12030000"), std::string::npos) << text;
    }
}

} // namespace kontoauszug_dialogs_test
