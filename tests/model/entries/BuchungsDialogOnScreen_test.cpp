// The booking dialog as a person meets it: both dates and the amount shown
// as given; OK with a date missing brings alert 2307 and the dialog stays;
// a signed dialog takes a negative amount, an unsigned one refuses it;
// without the amount its three items are hidden; cancel changes nothing.
#include <string>

#include "EditorItemView.h"
#include "EntryDialogTestSupport.h"
#include "UBetragFelder.h"
#include "UFormatNumber.h"
#include "UKontoeintragDialoge.h"
#include "UKontoeintragServices.h"

namespace buchungsdialogtest {

using entrytest::Id;

// Both codes are handed to PressDialogButton, which every step below calls last.
constexpr uint32_t kOK = 0x4F4B2020;
constexpr uint32_t kCancel = 0x434E434C;

class BookingDialog : public entrytest::EntryDialogTest {};

// An item that is missing or is no static text gives an empty string and no failure, so a wrong
// identifier shows up only when the caller compares the text.
std::string Text(TDialogView* dialog, const char* item)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(Id(item))))
        field->GetText(text);
    return text;
}

void Type(TDialogView* dialog, const char* item, const std::string& text)
{
    // The field a person types into is the target: leaving it validates it.
    auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(Id(item)));
    // ASSERT_NE returns from this helper only: after a missing item the step that called it still
    // goes on and presses its button.
    ASSERT_NE(field, nullptr) << item;
    field->BecomeTarget();
    field->SetText(text, false);
}

// A missing item counts as not shown, just like a hidden one.
bool Shown(TDialogView* dialog, const char* item)
{
    TView* view = dialog->FindSubView(Id(item));
    return view && view->IsShown();
}

TEST_F(BookingDialog, DatesAndAmountAreShownAndAMissingDateKeepsTheDialogOpen)
{
    // The steps fill these by reference while BuchungsDialog runs; they are compared only after it
    // has returned.
    std::string shownBooking, shownValue, shownAmount;
    bool amountShown = false;
    // The steps must be in place before BuchungsDialog is called, because the call comes back only
    // once a step has closed the dialog.
    DialogSteps steps(Id("DGBH"), {
                                      [&](TDialogView* dialog) {
                                          shownBooking = Text(dialog, "DGBH");
                                          shownValue = Text(dialog, "DWER");
                                          shownAmount = Text(dialog, "DMbt");
                                          amountShown = Shown(dialog, "DMbt") && Shown(dialog, "pMbt");
                                          // The value date is emptied after both dates have been
                                          // read. This OK is therefore refused, and the second
                                          // step finds the same dialog still open.
                                          Type(dialog, "DWER", "");
                                          PressDialogButton(dialog, kOK);
                                      },
                                      [&](TDialogView* dialog) {
                                          SaveToolkitArtefact(
                                              GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())),
                                              "booking-dialog.png");
                                          // Dates are typed as day, month, year: "04.03.2024"
                                          // comes back as MakeDMYLong(2024, 3, 4).
                                          Type(dialog, "DWER", "04.03.2024");
                                          Type(dialog, "DMbt", "-5,00");
                                          PressDialogButton(dialog, kOK);
                                      },
                                  });
    DMYLong booking = MakeDMYLong(2024, 3, 1);
    DMYLong value = MakeDMYLong(2024, 3, 2);
    // Amounts are held in hundredths: 12345 is shown as "123,45", and the typed "-5,00" comes back
    // as -500.
    double amount = 12345;
    WaehrungCode currency = kWaehrungEUR;
    // The first flag shows the amount items, the second lets the amount be negative. Dates, amount
    // and currency are passed as variables, and the accepted values are read from those same
    // variables afterwards.
    EXPECT_TRUE(BuchungsDialog(booking, value, true, true, amount, currency, nullptr));
    EXPECT_EQ(steps.fDone, 2u);
    EXPECT_EQ(steps.fAlerts, 1) << "alert 2307 for the missing value date";
    EXPECT_EQ(shownBooking, "01.03.2024");
    EXPECT_EQ(shownValue, "02.03.2024");
    EXPECT_EQ(shownAmount, "123,45");
    EXPECT_TRUE(amountShown);
    // Nobody typed into the booking date, so it has to survive both the refused and the accepted
    // OK.
    EXPECT_EQ(booking, MakeDMYLong(2024, 3, 1));
    EXPECT_EQ(value, MakeDMYLong(2024, 3, 4));
    EXPECT_EQ(amount, -500) << "a signed dialog takes a negative amount";
    EXPECT_EQ(currency, kWaehrungEUR);
}

TEST_F(BookingDialog, AnUnsignedDialogRefusesANegativeAmount)
{
    // The first step's OK must not close the dialog, otherwise the second step never runs and
    // fDone stays at 1.
    DialogSteps steps(Id("DGBH"), {
                                      [&](TDialogView* dialog) {
                                          Type(dialog, "DMbt", "-5,00");
                                          PressDialogButton(dialog, kOK);
                                      },
                                      [&](TDialogView* dialog) {
                                          Type(dialog, "DMbt", "5,00");
                                          PressDialogButton(dialog, kOK);
                                      },
                                  });
    DMYLong booking = MakeDMYLong(2024, 3, 1);
    DMYLong value = MakeDMYLong(2024, 3, 2);
    double amount = 100;
    WaehrungCode currency = kWaehrungEUR;
    EXPECT_TRUE(BuchungsDialog(booking, value, true, false, amount, currency, nullptr));
    EXPECT_EQ(steps.fDone, 2u);
    // Only a lower bound: the test fixes that the refusal is reported, not how often.
    EXPECT_GE(steps.fAlerts, 1) << "the field refuses the negative amount";
    // 500 can only come from the second step: the amount started at 100, and the refused entry
    // would have given -500.
    EXPECT_EQ(amount, 500);
}

TEST_F(BookingDialog, WithoutAmountItsItemsAreHiddenAndCancelChangesNothing)
{
    // All three start as true, so the checks for hidden items fail if the step never ran.
    bool labelShown = true, amountShown = true, popupShown = true;
    DialogSteps steps(Id("DGBH"), {
                                      [&](TDialogView* dialog) {
                                          labelShown = Shown(dialog, "sBet");
                                          amountShown = Shown(dialog, "DMbt");
                                          popupShown = Shown(dialog, "pMbt");
                                          SaveToolkitArtefact(
                                              GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())),
                                              "booking-dialog-without-amount.png");
                                          // A new booking date is typed before cancelling; without
                                          // it, an unchanged date afterwards would prove nothing.
                                          Type(dialog, "DGBH", "09.09.2024");
                                          PressDialogButton(dialog, kCancel);
                                      },
                                  });
    DMYLong booking = MakeDMYLong(2024, 3, 1);
    // No value date is given. Cancel has to leave without the alert that a missing date brings on
    // OK.
    DMYLong value = 0;
    double amount = 777;
    WaehrungCode currency = kWaehrungEUR;
    EXPECT_FALSE(BuchungsDialog(booking, value, false, false, amount, currency, nullptr));
    EXPECT_EQ(steps.fDone, 1u);
    EXPECT_EQ(steps.fAlerts, 0) << "cancel asks for no dates";
    EXPECT_FALSE(labelShown);
    EXPECT_FALSE(amountShown);
    EXPECT_FALSE(popupShown);
    EXPECT_EQ(booking, MakeDMYLong(2024, 3, 1));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(amount, 777);
}

} // namespace buchungsdialogtest
