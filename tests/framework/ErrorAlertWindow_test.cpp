// The error alert and the standard alerts as real windows (Qt offscreen): a
// timer finds the modal box, reads or grabs it, and answers it with a key.

#include <QApplication>
#include <QMessageBox>

#include "ApplicationTestSupport.h"
#include "AlertWindowSupport.h"
#include "UFailure.h"

namespace ErrorAlertWindow_test {

namespace {

class AlertWindows : public testing::Test {
protected:
    static void SetUpTestSuite() { ui::InitApplication(); }
    void SetUp() override {
        ASSERT_TRUE(ui::HasApplication());
        SetDefaultAlertFilter(&AlertKeyFilter);
        ui::ParamText("", "", "", "");
        // A failed save or open of an earlier test may have left its file's
        // name for the next alert.
        gExtraAlertText.clear();
    }
    void TearDown() override {
        SetDefaultAlertFilter(nullptr);
        SetCommandTextSource(nullptr);
        EXPECT_EQ(gHandlerNesting, 0);
    }
};

struct ErrorAlertCase {
    const char* name;
    int32_t error;
    int32_t message;
    const char* text;
    const char* explanation;
};

class ErrorAlerts : public AlertWindows, public testing::WithParamInterface<ErrorAlertCase> {};

TEST_P(ErrorAlerts, ShowTheAlertTheMessageNumberChooses) {
    SetCommandTextSource([](int16_t command) { return command == 30 ? std::string("Sichern") : std::string(); });
    ui::ParamText("Brief", "", "", "");
    SeenAlert seen;
    WithAlert([&] { ErrorAlert(GetParam().error, GetParam().message); return 0; }, Qt::Key_Return, seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text.toStdString(), GetParam().text);
    EXPECT_EQ(seen.explanation.toStdString(), GetParam().explanation);
    EXPECT_EQ(seen.handlerNesting, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorAlerts,
    testing::Values(
        ErrorAlertCase{"NoCommandTextShowsAlert130", -43, 0,
                       "Der Vorgang konnte nicht abgeschlossen werden, weil die Datei nicht gefunden wurde (-43).",
                       "Prüfen Sie, ob die Datei umbenannt, bewegt oder gelöscht wurde. "},
        ErrorAlertCase{"CommandTextShowsAlert129", -108, 30,
                       "Der Befehl „Sichern“ konnte nicht ausgeführt werden, weil der Arbeitsspeicher nicht "
                       "ausreicht (-108).",
                       "Schließen Sie Fenster, die Sie nicht brauchen, und versuchen Sie es erneut. "},
        ErrorAlertCase{"StringListShowsAlert128", -43, 201 * 65536 + 1,
                       "„Überweisung“ konnte nicht ausgeführt werden, weil die Datei nicht gefunden wurde (-43).",
                       "Prüfen Sie, ob die Datei umbenannt, bewegt oder gelöscht wurde. "},
        // A database that failed to open without a message of its own:
        // the operation and the reason, with no remedy sentence in the
        // operation's place.
        ErrorAlertCase{"OpeningAFileThatIsNoDocument", -20006, 130 * 65536 + 6,
                       "„Öffnen“ konnte nicht ausgeführt werden, weil die Datei kein Dokument ist, das dieses "
                       "Programm öffnen kann (-20006).",
                       " "},
        // The bank kernel's codes pass through unchanged: a session that
        // was never opened, and any other of its failures.
        ErrorAlertCase{"KernelNotStarted", -32516, 0,
                       "Der Vorgang konnte nicht abgeschlossen werden, weil der Bankkern nicht gestartet ist (-32516).",
                       " "},
        ErrorAlertCase{"OtherKernelFailure", -32503, 0,
                       "Der Vorgang konnte nicht abgeschlossen werden, weil der Bankkern den Vorgang mit einem Fehler "
                       "beendet hat (-32503).",
                       " "},
        // An error the tables do not know still gives a reason.
        ErrorAlertCase{"UnknownErrorWithoutText", -4711, 0,
                       "Der Vorgang konnte nicht abgeschlossen werden, weil ein unerwarteter Fehler aufgetreten ist "
                       "(-4711).",
                       " "},
        // List -4 names the alert; the parameter texts stay as they were.
        ErrorAlertCase{"ListMinus4ShowsTheNamedAlert", -43, -4 * 65536 + 300, "Änderungen an „Brief“ sichern?",
                       ""}),
    [](const testing::TestParamInfo<ErrorAlertCase>& info) { return info.param.name; });

TEST_F(AlertWindows, ListMinus4LeavesTheParameterTextsAlone) {
    ui::ParamText("a", "b", "c", "d");
    SeenAlert seen;
    WithAlert([] { ErrorAlert(-43, MakeMessageNumber(301, -4)); return 0; }, Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(ui::GetParamText(0), "a");
    EXPECT_EQ(ui::GetParamText(3), "d");
}

TEST_F(AlertWindows, EscapePressesTheButtonTitledLikeTheCancelText) {
    SeenAlert seen;
    const int16_t item = WithAlert([] { return ShowAlertWithStrings(300, nullptr, MacRoman("Brief"), "", "", ""); },
                                   Qt::Key_Escape, seen);
    EXPECT_EQ(item, 2);
    EXPECT_EQ(seen.buttons, (QStringList{"Sichern", "Abbrechen", "Nicht sichern"}));
    EXPECT_EQ(seen.text.toStdString(), "Änderungen an „Brief“ sichern?");
}

TEST_F(AlertWindows, ReturnAndTypedLettersPressTheirButtons) {
    SeenAlert seen;
    EXPECT_EQ(WithAlert([] { return StdAlert(300, nullptr); }, Qt::Key_Return, seen), 1);
    SeenAlert typed;
    EXPECT_EQ(WithAlert([] { return StdAlert(300, nullptr); }, Qt::Key_N, typed), 3);
}

TEST_F(AlertWindows, ParentWindowCarriesTheAlert) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.showMinimized();
    SeenAlert seen;
    EXPECT_EQ(WithAlert([&] { return StdAlert(301, reinterpret_cast<ui::WindowRef>(&window)); }, Qt::Key_Return, seen),
              1);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(window.isMinimized());
}

TEST(ErrorAlertWithoutWindows, NeverLetsAFailureOut) {
    EXPECT_NO_THROW(ErrorAlert(-43, MakeMessageNumber(999, -4)));
    EXPECT_EQ(gHandlerNesting, 0);
}

// What a person sees: the alert read back from the screen by OCR.
TEST_F(AlertWindows, ErrorAlertReadsInGermanOnTheScreen) {
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with German data is not installed (Debian tesseract-ocr, tesseract-ocr-deu)";
    SeenAlert seen;
    WithAlert([] { ErrorAlert(-43, 0); return 0; }, Qt::Key_Return, seen);
    ASSERT_TRUE(seen.shown);
    ASSERT_FALSE(seen.image.isNull());
    const std::string text = ReadByOcr(SaveArtefact(seen.image, "error-alert-43.png")).value_or("");
    RecordProperty("ocr", text);
    EXPECT_NE(text.find("(-43)"), std::string::npos) << text;
    EXPECT_NE(text.find("Datei nicht gefunden"), std::string::npos) << text;
    EXPECT_NE(text.find("Vorgang"), std::string::npos) << text;
}

} // namespace

}  // namespace ErrorAlertWindow_test
