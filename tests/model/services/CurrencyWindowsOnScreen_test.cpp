// The currency windows as the program opens them from its own resource
// file: the list of the currencies the program knows, and a currency's
// editor opened from a row of it. The editor shows the currency's fields,
// a rate typed into it is what conversions use once it is saved, and a rate
// that is no number is refused with the field's message.
#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "UButtons.h"
#include "UEntityView.h"
#include "UFormatNumber.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UStaticText.h"
#include "UWaehrung.h"


namespace {

class CurrencyWindows : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        entitytest::StartEntityUnit();
        InitUWaehrung();
        InitUMapPopup();
        InitUFormatNumber();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // The program's file on top, as the currency tests have it: the list
        // loads from it, and the windows, menus and maps come from it.
        fFileBefore = res::CurResFile();
        fAppFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(fAppFile, 0);
        // No rate file: the built-in currencies alone.
        fFolder = std::filesystem::temp_directory_path() / ("currency-windows-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        const char* previous = getenv("XDG_DATA_HOME");
        fPreviousDataHome = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
        LoadCurrencyList();
    }
    void TearDown() override
    {
        if (gWaehrungKartei->fListView)
            if (auto* window = dynamic_cast<TWindow*>(gWaehrungKartei->fListView->GetWindow()))
                window->Close();
        // Closes the editors still open.
        ReleaseCurrencyList();
        if (fPreviousDataHome)
            setenv("XDG_DATA_HOME", fPreviousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(fFolder);
        res::CloseResFile(fAppFile);
        res::UseResFile(fFileBefore);
        ToolkitViewTest::TearDown();
    }

    // The currency's editor, opened as the list's open command opens it
    // (the alternate form over a window); its entity view.
    static TEntityView* OpenEditor(TWaehrung* waehrung, bool alternate)
    {
        waehrung->Retain();
        const int32_t failure =
            FailureRaisedBy([&] { waehrung->OpenEditWindow(gWaehrungKartei, alternate, nullptr); });
        EXPECT_EQ(failure, 0);
        if (failure != 0)
            ReleaseEntity(waehrung);
        return dynamic_cast<TEntityView*>(waehrung->fEditView);
    }
    static std::string Text(TView* editor, const char (&identifier)[5])
    {
        auto* item = dynamic_cast<TStaticText*>(editor->FindSubView(ui::FourCC(identifier)));
        EXPECT_NE(item, nullptr) << identifier;
        std::string text;
        if (item)
            item->GetText(text);
        return text;
    }
    static void Type(TView* editor, const char (&identifier)[5], const std::string& text)
    {
        auto* item = dynamic_cast<TStaticText*>(editor->FindSubView(ui::FourCC(identifier)));
        ASSERT_NE(item, nullptr) << identifier;
        item->SetText(text, false);
    }
    // The window's OK: the input check's remarks are kept, and the answer
    // to the save question is the test's.
    int32_t SaveWithOK(TEntityView* editor, int16_t answer)
    {
        fRemarks.clear();
        fHasErrors = false;
        SetSaveQuestionForTesting([&](const std::string&, const std::string&, const std::string& remarks, bool errors) {
            fRemarks = remarks;
            fHasErrors = errors;
            return answer;
        });
        const int32_t failure = FailureRaisedBy([&] { editor->Dismiss(editor->fDefaultItem); });
        SetSaveQuestionForTesting(nullptr);
        return failure;
    }

    int16_t fFileBefore = 0;
    int16_t fAppFile = 0;
    std::filesystem::path fFolder;
    std::optional<std::string> fPreviousDataHome;
    std::string fRemarks;
    bool fHasErrors = false;
};

TEST_F(CurrencyWindows, TheListWindowsShowEveryCurrencyWithItsColumns)
{
    const struct {
        bool alternate;
        int16_t columns;
    } cases[] = {{false, 6}, {true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alternate ? "alternate" : "list");
        ASSERT_EQ(FailureRaisedBy([&] { gWaehrungKartei->OpenListWindow("", c.alternate, nullptr); }), 0);
        TEntityTextGridView* view = gWaehrungKartei->fListView;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->fRowCount, static_cast<int16_t>(gWaehrungKartei->fCount));
        EXPECT_EQ(view->fColumnCount, c.columns);
        auto* window = dynamic_cast<TWindow*>(view->GetWindow());
        ASSERT_NE(window, nullptr);
        // The first rows in code order, as the list keeps them.
        EXPECT_EQ(view->GetTypeSelectText(1), "ATS");
        SaveToolkitArtefact(GrabToolkitWindow(window),
                            std::string("currency-list") + (c.alternate ? "-alternate" : "") + ".png");
        window->Close();
        EXPECT_EQ(gWaehrungKartei->fListView, nullptr);
    }
}

TEST_F(CurrencyWindows, TheEditorShowsTheCurrencyAndARateSavedFromItConverts)
{
    TWaehrung* dollar = gWaehrungKartei->FindByCode(TextToWaehrungCode("USD"));
    ASSERT_NE(dollar, nullptr);
    TEntityView* editor = OpenEditor(dollar, false);
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<TWindow*>(editor->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<TWaehrungText*>(editor->FindSubView(ui::FourCC("CODE"))), nullptr);
    EXPECT_EQ(Text(editor, "CODE"), "USD");
    EXPECT_EQ(Text(editor, "NAME"), "US-Dollar");
    EXPECT_EQ(Text(editor, "KURZ"), "$");
    EXPECT_EQ(Text(editor, "KURS"), "1,09560");
    EXPECT_EQ(Text(editor, "KDAT"), "") << "the built-in rates carry no date";
    auto* unit = dynamic_cast<TMapPopup*>(editor->FindSubView(ui::FourCC("UNIT")));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetCurrentValue(), 1);
    auto* flag = dynamic_cast<TCheckBox*>(editor->FindSubView(ui::FourCC("FLAG")));
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->IsChecked());
    EXPECT_FALSE(dollar->IsModified()) << "the editor shows the currency as it is";
    SaveToolkitArtefact(GrabToolkitWindow(window), "currency-editor.png");

    // A rate that is no number is refused: nothing changes.
    Type(editor, "KURS", "1,2x");
    EXPECT_TRUE(dollar->IsModified());
    EXPECT_EQ(SaveWithOK(editor, kSaveAnswerCancel), 0) << "a cancelled save ends silently";
    EXPECT_TRUE(fHasErrors);
    EXPECT_EQ(fRemarks, res::GetIndString(kWaehrungTextMessages, kWaehrungRateMessage));
    EXPECT_EQ(dollar->fRate, 1.0956);

    Type(editor, "KURS", "1,25");
    Type(editor, "KDAT", "15.03.2024");
    Type(editor, "NAME", "US-Dollar (Bank)");
    unit->SetCurrentValue(100, false);
    flag->SetState(true, false);
    EXPECT_EQ(SaveWithOK(editor, kSaveAnswerStore), 0);
    EXPECT_EQ(fRemarks, "");
    EXPECT_EQ(dollar->fRate, 1.25);
    EXPECT_EQ(dollar->fRateDate, MakeDMYLong(2024, 3, 15));
    EXPECT_EQ(dollar->fName, "US-Dollar (Bank)");
    EXPECT_EQ(dollar->fUnit, 100);
    EXPECT_TRUE(dollar->fFlag);
    // 100,00 EUR are 125,00 USD at the saved rate, and 10,01 EUR round to
    // whole dollars with the saved unit.
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(kWaehrungEUR, TextToWaehrungCode("USD"), true, 10000), 12500);
    EXPECT_EQ(gWaehrungKartei->ConvertByCode(kWaehrungEUR, TextToWaehrungCode("USD"), true, 1001), 1300);
    dollar->CloseEditView(false);
    ReleaseEntity(dollar);
}

TEST_F(CurrencyWindows, TheAlternateEditorWaitsOnItsAnswerAndCancelKeepsTheCurrency)
{
    TWaehrung* franc = gWaehrungKartei->FindByCode(TextToWaehrungCode("CHF"));
    ASSERT_NE(franc, nullptr);
    TEntityView* editor = OpenEditor(franc, true);
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<TWindow*>(editor->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->fModal);
    EXPECT_EQ(Text(editor, "NAME"), "Schweizer Franken");
    Type(editor, "KURS", "0,5");
    FailureRaisedBy([&] { editor->Dismiss(editor->fCancelItem); });
    EXPECT_EQ(franc->fRate, 0.9314);
    franc->CloseEditView(false);
    ReleaseEntity(franc);
}

} // namespace
