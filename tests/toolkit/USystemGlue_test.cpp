/*
 * Checks a set of free helper routines by feeding each a table or a short script and comparing the
 * whole result: text clean-up, number scanning, sorting, shell commands, the system log, event
 * texts and the certificate trust panel. Routines that work in place get a fresh copy of the input
 * on each turn. Process-wide settings such as the locale, the alarm handler and timer, the log
 * hook and the open resource file are put back before their test ends. The panel tests share a
 * certificate pair that openssl makes once in a temporary folder, and a timer plays the user,
 * because the panel's call returns only with its answer.
 */
#include "USystemGlue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <clocale>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"
#include "security/CertificateSummary.h"
#include "ui/Alerts.h"
#include "ui/TextView.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

// The input is Mac Roman, one byte per umlaut. A vowel that can carry an umlaut becomes its
// capital, with or without the mark, and an e straight after it is dropped: in "Goethe" the o
// becomes O and the first e goes, while the last e follows an h and stays, giving "GOthe". Any run
// of s and the sharp s both end as a single S.
TEST(TextRoutines, NormalizeGermanSpellingMakesOneFormOfEachSpelling)
{
    // The sharp s literal is split before its "e" because a hex escape takes every hex digit that
    // follows; joined, the e would become part of the byte's number.
    const struct {
        const char* text;
        const char* normal;
    } cases[] = {
        {"M\x9Fller", "MUller"},   // Müller
        {"Mueller", "MUller"},
        {"MUELLER", "MULLER"},
        {"Stra\xA7" "e", "StrASe"}, // Straße
        {"Strasse", "StrASe"},
        {"Strassse", "StrASe"},
        {"Goethe", "GOthe"},
        {"Uee", "U"},
        {"Sauerland", "SAUrlAnd"},  // the e after the u goes, as in ue
        {"\x80rger \x85l \x86" "ber", "Arger Ol Uber"},
        {"Ae", "A"},
        {"\x8A" "e", "Ae"},         // ä clears the mark: the e stays
        {"S-S", "S-S"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        NormalizeGermanSpelling(text);
        EXPECT_EQ(text, c.normal) << c.text;
    }
}

// A run of separators, blanks and line ends counts as one unit. With removeAll false it becomes
// one blank, so in "Miete, 03/2024." the comma and blank together leave one blank, the slash
// another, and the full stop at the end nothing. With removeAll true the runs vanish altogether.
TEST(TextRoutines, CollapseSeparatorsAndBlanks)
{
    const struct {
        const char* text;
        bool removeAll;
        const char* collapsed;
    } cases[] = {
        {"Miete, 03/2024.", false, "Miete 03 2024"},
        {"Miete, 03/2024.", true, "Miete032024"},
        {"a  --  b", false, "a b"},
        // A leading run stays one blank: only the end is trimmed.
        {"(Rechnung) Nr.: 17; \xA4 5 [x]\\y@z", false, " Rechnung Nr 17 5 x y z"},
        {"a\r\nb", false, "a b"},
        {"...", false, ""},
        {"#a*", false, "#a*"}, // no separators
        {" lead", false, " lead"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        CollapseSeparators(text, c.removeAll);
        EXPECT_EQ(text, c.collapsed) << c.text;
    }

    // The three blank routines share one signature, so a function pointer in the table picks the
    // one to run. The inputs have blanks on the side a routine must leave alone, which shows that
    // trimming one end does not touch the other or the middle.
    const struct {
        void (*routine)(std::string&);
        const char* text;
        const char* result;
    } blanks[] = {
        {TrimLeadingBlanks, "   ", ""},  {TrimLeadingBlanks, "  a b ", "a b "}, {TrimTrailingBlanks, "a ", "a"},
        {TrimTrailingBlanks, "   ", ""}, {TrimTrailingBlanks, " a", " a"},     {RemoveBlanks, " a b  c ", "abc"},
    };
    for (const auto& c : blanks) {
        std::string text = c.text;
        c.routine(text);
        EXPECT_EQ(text, c.result) << '"' << c.text << '"';
    }
}

// The lookup goes through the open resource files, so the test writes a small image in memory and
// opens it. The string gets a blank and the number appended, and an id that no open file holds
// raises failure -108 instead of returning an empty text.
TEST(TextRoutines, NumberedResourceStringAndItsMissingResource)
{
    res::ResourceEntry name;
    name.type = res::MakeResType("STR ");
    name.id = 4001;
    // A Pascal string: the length byte 5 comes first, then the five letters, with no terminator.
    name.data = {5, 'K', 'o', 'n', 't', 'o'};
    const auto image = res::WriteResourceImage(std::span<const res::ResourceEntry>(&name, 1), nullptr);
    ASSERT_TRUE(image);
    const int16_t file = res::OpenResImage(*image);
    ASSERT_GT(file, 0);
    EXPECT_EQ(NumberedResourceString(4001, 2), "Konto 2");
    try {
        NumberedResourceString(4002, 1);
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -108);
    }
    // Closed again so that string 4001 is not found by tests that run later in the same process.
    res::CloseResFile(file);
}

// In the German locale strtod takes a comma as the decimal sign and would read "12,5" as 12.5. The
// scan must give 12 under both locales, because it stops at the comma, and must still accept
// "12.5" in full. Trailing characters are no error, but a text without a leading number is.
TEST(Numbers, ScanDoubleReadsTheCLocaleWhateverTheProcessLocale)
{
    // Copied into a string at once, since a later setlocale call may overwrite the text that the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            std::printf("process locale %s is not installed; left out\n", locale);
            continue;
        }
        const struct {
            const char* text;
            bool ok;
            double value;
        } cases[] = {
            {"12.5", true, 12.5}, {" -0.25x", true, -0.25}, {"1e3", true, 1000}, {"12,5", true, 12},
            {",5", false, 0},     {"", false, 0},           {"abc", false, 0},
        };
        for (const auto& c : cases) {
            // The -1 is a marker: after a failed scan it must still be there, so callers can rely
            // on their default surviving.
            double value = -1;
            EXPECT_EQ(ScanDouble(c.text, value), c.ok) << locale << ' ' << c.text;
            EXPECT_EQ(value, c.ok ? c.value : -1) << locale << ' ' << c.text;
        }
    }
    std::setlocale(LC_ALL, previous.c_str());

    // Halves go away from zero. 0.49999999999999994 is the largest double below one half; adding
    // 0.5 to it gives exactly 1, so rounding by "add a half and cut" would return 1 instead of 0.
    // 1e300 is beyond every integer type and must pass unchanged. The sign of -0.0 is not tested,
    // since it compares equal to 0.
    const struct {
        double value, rounded;
    } rounding[] = {{2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0}, {-0.4, -0.0}, {1e300, 1e300}, {7.0, 7}};
    for (const auto& c : rounding)
        EXPECT_EQ(RoundDouble(c.value), c.rounded) << c.value;
}

// A comparison that sorts another array while it runs: the outer sort
// must not lose its own routine.
int CompareDescending(const void* a, const void* b)
{
    // The difference cannot overflow here, because the values sorted in these tests lie between 0
    // and 10006.
    return *static_cast<const int*>(b) - *static_cast<const int*>(a);
}
int CompareAscendingSortingInside(const void* a, const void* b)
{
    // The inner sort runs in the opposite order. If the routine were kept in one shared variable,
    // the outer sort would carry on with the descending one after this call and its result would
    // come out wrong.
    int inner[] = {3, 1, 2};
    SortArray(inner, 3, sizeof(int), CompareDescending);
    EXPECT_EQ(inner[0], 3);
    EXPECT_EQ(inner[2], 1);
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(Sorting, SortArrayIsReentrantAndRunsOnThreadsAtOnce)
{
    std::vector<int> values = {5, 3, 9, 1, 7, 2};
    SortArray(values.data(), values.size(), sizeof(int), CompareAscendingSortingInside);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 5, 7, 9}));

    // Each array has 20000 values below 10007, so duplicates are certain. For i = 1 the series
    // starts 1, 7920, 5832, the last being 15839 less 10007.
    std::vector<std::vector<int>> arrays(4);
    for (std::size_t i = 0; i < arrays.size(); ++i)
        for (int n = 0; n < 20000; ++n)
            arrays[i].push_back((n * 7919 + static_cast<int>(i)) % 10007);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run. The arrays
    // are captured by reference, which holds because all threads are joined before they are read.
    // Neighbouring threads use different comparisons, so a routine shared between threads would
    // show as a wrong order.
    for (std::size_t i = 0; i < arrays.size(); ++i)
        threads.emplace_back([&, i] {
            SortArray(arrays[i].data(), arrays[i].size(), sizeof(int),
                      i % 2 == 0 ? CompareDescending : CompareAscendingSortingInside);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        // Read backwards, a descending array is an ascending one, so the reverse iterators let the
        // same is_sorted serve both orders.
        if (i % 2 == 0)
            EXPECT_TRUE(std::is_sorted(arrays[i].rbegin(), arrays[i].rend())) << i;
        else
            EXPECT_TRUE(std::is_sorted(arrays[i].begin(), arrays[i].end())) << i;
    }
}

// The size counts the terminating zero: 11 bytes take "0123456789" and cut the rest, and 1 byte
// holds only the empty string. Output that does not fit is no error, and the exit status is still
// the command's own. What was printed before a failing exit is kept, and the error stream stays
// out of the buffer.
TEST(Shell, RunShellCommandReadsWhatFitsAndReportsTheExit)
{
    const struct {
        const char* command;
        std::size_t size;
        int32_t result;
        const char* output;
    } cases[] = {
        {"printf 'hallo'", 64, 0, "hallo"},
        {"printf 'hallo'", 1, 0, ""},
        {"exit 3", 1, kShellExitNotZero, ""},
        {"printf 'abc'; exit 3", 64, kShellExitNotZero, "abc"},
        {"printf '0123456789abcdef'", 11, 0, "0123456789"},
        // Far more than a pipe holds: the command still ends by itself.
        {"head -c 300000 /dev/zero | tr '\\0' 'z'", 4, 0, "zzz"},
        {"head -c 300000 /dev/zero | tr '\\0' 'z'; exit 3", 1, kShellExitNotZero, ""},
        {"printf 'x' >&2", 8, 0, ""},
        {"/nonexistent/program", 8, kShellExitNotZero, ""},
    };
    for (const auto& c : cases) {
        // Filled with '#' and exactly as long as the size passed, so a routine that wrote nothing
        // could not pass for one that returned an empty string.
        std::vector<char> buffer(c.size, '#');
        EXPECT_EQ(RunShellCommand(c.command, buffer.data(), buffer.size()), c.result) << c.command;
        EXPECT_STREQ(buffer.data(), c.output) << c.command;
    }
    // Without a command there is no buffer to terminate either, so null and size 0 must be
    // accepted.
    EXPECT_EQ(RunShellCommand(nullptr, nullptr, 0), kShellCannotStart);
}

// It has to be a real handler: an ignored SIGALRM would interrupt nothing, and the default action
// would end the test process.
void IgnoreAlarm(int) {}

TEST(Shell, AReadInterruptedByASignalGoesOn)
{
    // The handler without SA_RESTART makes the blocked read fail with EINTR.
    struct sigaction action {};
    action.sa_handler = IgnoreAlarm;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    // The first alarm comes after 50 ms and then one every 50 ms, so several of them fall into the
    // 0.3 seconds in which the read waits for output.
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    timer.it_interval.tv_usec = 50000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    char buffer[64];
    const int32_t result = RunShellCommand("sleep 0.3; printf 'nach dem Signal'", buffer, sizeof buffer);
    // A zeroed value stops the timer. That must happen before the old handler returns, or a late
    // alarm could meet the default action and end the process. The checks wait until both are
    // done.
    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer, "nach dem Signal");
}

// Mac Roman input reaches the hook as UTF-8, and the limit of 511 applies to the converted bytes,
// not to the input. A warning arrives as level 4; other levels pass through as given.
TEST(SystemLog, MessagesAreUTF8CutBetweenCharactersAt511Bytes)
{
    std::vector<std::pair<int, std::string>> logged;
    SetSystemLogHook([&](int level, const std::string& message) { logged.emplace_back(level, message); });
    WriteSystemLogWarning("Stra\xA7" "e");
    WriteSystemLog(3, std::string(600, 'a'));
    // 255 umlauts are 510 bytes of UTF-8; one more character would split.
    WriteSystemLog(6, std::string(255, '\x8A') + "bc");
    // One byte for the a and 255 times two for the umlauts make exactly 511, so the other 45
    // umlauts are dropped.
    WriteSystemLog(6, "a" + std::string(300, '\x8A'));
    // The hook refers to the local vector, so it is removed before an ASSERT can leave the
    // function.
    SetSystemLogHook(nullptr);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], (std::pair<int, std::string>{4, "Stra\xC3\x9F" "e"}));
    EXPECT_EQ(logged[1].first, 3);
    EXPECT_EQ(logged[1].second, std::string(511, 'a'));
    std::string umlauts;
    for (int i = 0; i < 255; ++i)
        umlauts += "\xC3\xA4";
    EXPECT_EQ(logged[2].second, umlauts + "b");
    EXPECT_EQ(logged[3].second.size(), 511u);
    EXPECT_EQ(logged[3].second, "a" + umlauts);
}

// A text comes back only when both the parameter's name and its kind match what was stored. An
// unsupported kind, an unknown name and a text stored as another kind each give nullopt, with no
// conversion between the kinds.
TEST(EventText, TheThreeTextKindsAndNoOther)
{
    const ui::EventRef event = ui::NewEvent(ui::FourCC("test"), 1);
    ui::SetEventStringParameter(*event, ui::FourCC("txtp"), ui::typeUnicodeText, u"Überweisung");
    ui::SetEventStringParameter(*event, ui::FourCC("strp"), ui::typeCFStringRef, u"Text");
    ui::SetEventStringParameter(*event, ui::FourCC("attr"), ui::typeCFAttributedStringRef, u"fett");
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("txtp"), ui::typeUnicodeText), u"Überweisung");
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("strp"), ui::typeCFStringRef), u"Text");
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("attr"), ui::typeCFAttributedStringRef), u"fett");
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("txtp"), ui::FourCC("TEXT")), std::nullopt);
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("none"), ui::typeUnicodeText), std::nullopt);
    EXPECT_EQ(CopyEventText(*event, ui::FourCC("strp"), ui::typeUnicodeText), std::nullopt); // another kind
    LoadAppKit();
}

// ---- The certificate trust panel ------------------------------------------

class TrustPanel : public ::testing::Test {
protected:
    // Runs once for all panel tests, since making RSA keys is slow. The platform variable has to
    // be set before the QApplication is created, because Qt reads it then.
    static void SetUpTestSuite()
    {
        const char* platform = getenv("ZENTAVO_TEST_QPA");
        setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        // The process id keeps test runs that go on at the same time out of each other's folder.
        fFolder = std::filesystem::temp_directory_path() / ("trust-panel-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        const std::string in = "cd '" + fFolder.string() + "' && ";
        // A root and a server certificate it issued, as openssl makes them.
        OutputOf(in +
                 "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 "
                 "-subj '/C=DE/O=Testbank/CN=Zentavo Wurzel' 2>/dev/null && "
                 "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr "
                 "-subj '/C=DE/O=Testbank/CN=banking.example.de' 2>/dev/null && "
                 "openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -set_serial 7 -days 20 -out leaf.pem "
                 "2>/dev/null && openssl x509 -in leaf.pem -outform DER -out leaf.der && "
                 "openssl x509 -in root.pem -outform DER -out root.der");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(fFolder); }

    // The server certificate comes first and its issuer second; the tests count on index 0 being
    // the server's.
    std::vector<std::vector<unsigned char>> Chain() const
    {
        return {testfiles::ReadFile(fFolder / "leaf.der"), testfiles::ReadFile(fFolder / "root.der")};
    }

    static std::filesystem::path fFolder;
};
std::filesystem::path TrustPanel::fFolder;

TEST_F(TrustPanel, TheSummariesAgreeWithOpenSSL)
{
    const auto chain = Chain();
    ASSERT_FALSE(chain[0].empty()) << "openssl made no certificates";
    for (const auto& [der, name] : {std::pair{chain[0], "leaf.pem"}, std::pair{chain[1], "root.pem"}}) {
        std::string expected = OutputOf("openssl x509 -in '" + (fFolder / name).string() +
                                        "' -noout -fingerprint -sha256");
        // openssl prints a label, an equals sign and the fingerprint. Were there no equals sign,
        // find would give npos, and npos + 1 is 0, so the whole text would stay and the comparison
        // would fail visibly.
        expected = expected.substr(expected.find('=') + 1);
        expected.erase(expected.find_last_not_of('\n') + 1);
        const auto summary = security::SummarizeCertificate(der);
        ASSERT_TRUE(summary) << name;
        EXPECT_EQ(summary->sha256Fingerprint, expected) << name;
    }
    // Used without a check of its own, because the loop above has already asserted that this
    // certificate can be summarised.
    const auto leaf = security::SummarizeCertificate(chain[0]);
    EXPECT_EQ(leaf->subject, "C = DE, O = Testbank, CN = banking.example.de");
    EXPECT_EQ(leaf->issuer, "C = DE, O = Testbank, CN = Zentavo Wurzel");
    // DER states its length at the start, so a certificate one byte short must be refused rather
    // than summarised in part.
    std::vector<unsigned char> cut = chain[0];
    cut.pop_back();
    EXPECT_FALSE(security::SummarizeCertificate(cut));
}

// Runs the panel over `window` while a timer grabs it and presses `key`;
// `windowActive` tells whether the window was active meanwhile.
int16_t RunPanelPressing(const std::vector<std::vector<unsigned char>>& chain, int key, QImage& grab,
                         ui::WindowRef window = nullptr, bool* windowActive = nullptr)
{
    // The application must exist before the timer, which needs Qt's event dispatcher to fire.
    ui::InitApplication();
    QTimer watch;
    watch.setInterval(20);
    bool pressed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* panel = QApplication::activeModalWidget();
        if (pressed || panel == nullptr || panel->objectName() != "TrustPanel" || !panel->isVisible())
            return;
        // Set before the key is sent, since the key may let events run and bring another tick; the
        // key must be pressed only once.
        pressed = true;
        if (windowActive != nullptr)
            *windowActive = ui::IsWindowActive(window);
        // The picture and the window's state are taken before the key, which closes the panel.
        grab = panel->grab().toImage();
        // A real key goes to the widget with the focus, so the event is sent there, and to the
        // panel only if none has it.
        QWidget* target = panel->focusWidget() != nullptr ? panel->focusWidget() : panel;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    });
    watch.start();
    // This call blocks in the panel's own event loop, where the timer ticks. The timer ends with
    // this function, so its references to the local variables never outlive them.
    return RunCertificateTrustPanel(window, chain, "Dem Zertifikat vertrauen?",
                                    "Der Server hat ein Zertifikat vorgelegt, das nicht gepr\x9F" "ft werden konnte.",
                                    "Vertrauen", "Abbrechen");
}

// Return answers 0 and Escape -128. The picture from the first run is kept for reading the text at
// the end.
TEST_F(TrustPanel, ShowsTheSubjectsAndAnswersReturnAndEscape)
{
    const auto chain = Chain();
    ASSERT_FALSE(chain[0].empty()) << "openssl made no certificates";
    QImage grab;
    EXPECT_EQ(RunPanelPressing(chain, Qt::Key_Return, grab), 0);
    ASSERT_FALSE(grab.isNull());
    // Over an active window: inactive while the panel shows, active again after.
    ui::WindowRef window = nullptr;
    ASSERT_EQ(ui::CreateNewWindow(6, 0, cg::Rect{{40, 40}, {300, 200}}, window), ui::noErr);
    ui::ShowWindow(window);
    ui::SelectWindow(window);
    ASSERT_TRUE(ui::IsWindowActive(window));
    QImage escaped;
    // Starts as true, so the check below fails if the timer never wrote to it.
    bool activeMeanwhile = true;
    EXPECT_EQ(RunPanelPressing(chain, Qt::Key_Escape, escaped, window, &activeMeanwhile), -128);
    EXPECT_FALSE(activeMeanwhile);
    EXPECT_TRUE(ui::IsWindowActive(window));
    ui::DisposeWindow(window);
    // These three bytes are no certificate. No timer presses a key here, so the call has to return
    // by itself, with the same answer as a refusal.
    EXPECT_EQ(RunCertificateTrustPanel(nullptr, std::vector<std::vector<unsigned char>>{{1, 2, 3}}, "m", "", "a", "b"),
              -128);

    // Reading the picture needs tesseract, so this part comes last: the answers above are checked
    // even where it is missing.
    struct stat tool {};
    if (stat("/usr/bin/tesseract", &tool) != 0)
        GTEST_SKIP() << "tesseract is not installed (Debian tesseract-ocr)";
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/trust-panel.png";
    // Screen text is too small for tesseract to read well, so the picture is enlarged three times.
    const QImage large = grab.scaled(grab.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ASSERT_TRUE(large.save(QString::fromStdString(path)));
    const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 6 2>/dev/null");
    EXPECT_NE(text.find("banking.example.de"), std::string::npos) << text;
    EXPECT_NE(text.find("Zentavo Wurzel"), std::string::npos) << text;
    EXPECT_NE(text.find("Abbrechen"), std::string::npos) << text;
}

} // namespace
