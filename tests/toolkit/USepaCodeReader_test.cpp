// The QR reader dialog with the real helper program, and with a fake of the
// account entries, own accounts and currency list it fills.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UButtonTypingDialog.h"
#include "UQuickTimeImageView.h"
#include "UStaticText.h"
#include "USepaCodeReader.h"
#include "ui/Clipboard.h"
#include "ui/HelperProcess.h"
#include "ui/Views.h"
#include "ProgramOutput.h"

namespace {

namespace fs = std::filesystem;

// Packs the first four characters into a number, the first one highest, and fills a short text up
// with blanks: "OK" gives 0x4F4B2020, the same as "OK  ".
uint32_t CodeOf(const std::string& text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    return code;
}

// An entity of the fake: an own account or an entry, with what was done to it.
class FakeEntity : public TMAObject {
public:
    std::string what;
};

// Writes each change it is asked for into one list, as text and in order. A test can then compare
// a whole transfer with a single expectation, the order of the steps included.
struct FakeEntryServices : TQRSepaEntryServices {
    std::vector<std::string> calls;
    // The fake owns the entries it hands out and deletes them in its destructor, so a test may
    // look at one even after the dialog is gone.
    std::vector<FakeEntity*> made;
    FakeEntity account;
    // Goes up when an account is handed out and down when it is released, so 0 after the dialog
    // has closed means that nothing is still held.
    int32_t accountsHeld = 0;
    int32_t accountLookups = 0;
    bool haveAccount = true;
    bool sepaForm = true;
    FakeEntity* opened = nullptr;
    // Holds the last text given for each field number; a field that is set twice, as 9 is, keeps
    // the later one.
    std::map<int16_t, std::string> fields;
    int64_t cents = 0;
    // Where the entry's editor shows itself; none: no window.
    std::function<void(FakeEntryServices&)> showEditor;

    TMAObject* NewTransferEntry() override {
        auto* entry = new FakeEntity();
        entry->what = "KONT kind 9";
        made.push_back(entry);
        calls.push_back("new");
        return entry;
    }
    TMAObject* GetOwnAccount(int32_t id) override {
        // Lookups that find nothing count too, so a test can see whether the reader asks again.
        ++accountLookups;
        // There is only the account 1, and with haveAccount off not even that.
        if (!haveAccount || id != 1)
            return nullptr;
        ++accountsHeld;
        return &account;
    }
    void ReleaseOwnAccount(TMAObject* a) override {
        EXPECT_EQ(a, &account);
        --accountsHeld;
    }
    void SetEigenkonto(TMAObject*, TMAObject* a) override {
        calls.push_back(a == &account ? "account 1" : "account ?");
    }
    void ImportFieldText(TMAObject*, int16_t field, const std::string& text) override {
        calls.push_back("field " + std::to_string(field) + " " + text);
        fields[field] = text;
    }
    void SetBetragInWaehrung(TMAObject*, uint32_t currency, int64_t amount) override {
        cents = amount;
        // Takes the code apart again from the highest byte down. EUR keeps its blank as the fourth
        // character, which is why the expected lines end in "EUR " with a blank. A currency of 0
        // is written as "0".
        char code[5] = {static_cast<char>(currency >> 24), static_cast<char>(currency >> 16),
                        static_cast<char>(currency >> 8), static_cast<char>(currency), 0};
        calls.push_back("amount " + std::to_string(amount) + " " + (currency ? code : "0"));
    }
    void SetPurposeCode(TMAObject*, const std::string& code) override { calls.push_back("purpose code " + code); }
    bool MapToSepaAuftragsart(TMAObject*, TMAObject*) override {
        calls.push_back("sepa order type");
        return sepaForm;
    }
    void OpenEditWindow(TMAObject* entry) override {
        // The tests wait for this pointer to be set: it is the last step of a transfer.
        opened = static_cast<FakeEntity*>(entry);
        calls.push_back("edit window");
        if (showEditor)
            showEditor(*this);
    }
    uint32_t TextToWaehrungCode(const std::string& text) override {
        // Only a text of three characters counts as a currency, so an empty one gives 0.
        return text.size() == 3 ? CodeOf(text) : 0;
    }
    ~FakeEntryServices() override {
        for (FakeEntity* entity : made)
            delete entity;
    }
};

cf::HelperMessage EPCMessage(std::map<std::string, cf::HelperValue> info) {
    cf::HelperMessage message;
    // The reader listens for exactly this name and kind. One test below changes each of them in
    // turn to see the message ignored.
    message.name = "QRSepaCodeDataNotification";
    message.kind = "QRSepaCodeDataNotificationEPCData";
    message.info = std::move(info);
    return message;
}

// The shell's own lookup returns 0 only when the program is found, and its output is thrown away.
bool HaveQREncode() { return std::system("command -v qrencode >/dev/null") == 0; }

// A QR code of the payload drawn by qrencode, centred on a white picture of
// the size given, as PNG bytes.
std::string PaymentPicture(const fs::path& folder, const std::string& payload, int width, int height) {
    const fs::path code = folder / "code.png";
    // The payload goes in through a file, because its line breaks and its bytes beyond ASCII would
    // need quoting on a command line.
    const fs::path payloadFile = folder / "payload.txt";
    if (FILE* file = std::fopen(payloadFile.c_str(), "wb")) {
        std::fwrite(payload.data(), 1, payload.size(), file);
        std::fclose(file);
    }
    // The option -8 encodes the payload as plain bytes and -s 6 draws each module 6 pixels wide,
    // so the code can still be read after the picture is scaled down.
    const std::string command = "qrencode -8 -s 6 -o " + code.string() + " < " + payloadFile.string();
    // A failed run gives an empty string, which PutOnClipboard refuses.
    if (std::system(command.c_str()) != 0)
        return {};
    const QImage qr(QString::fromStdString(code.string()));
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // The code is drawn at its own size or smaller to fit the picture, but never enlarged.
    const int side = std::min({width, height, qr.width()});
    painter.drawImage(QRect((width - side) / 2, (height - side) / 2, side, side), qr);
    // The painter has to let go of the picture before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

// One field to a line: after the four lines of the header come the BIC, the name, the IBAN, the
// amount with its currency, the purpose code, the reference and the remittance text. The ü of the
// name is UTF-8 here and reaches the entry as the single byte 0x9F.
const std::string kPayload = "BCD\n002\n1\nSCT\nCOBADEFFXXX\nFranz M\xC3\xBCller\nDE89370400440532013000\nEUR0.29\n"
                             "GDDS\nRF18539007547034\nRechnung 4711";

// Each test runs the reader against a new set of fake services and, unless it says otherwise,
// against the real helper program.
class QRSepaCodeReader : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUQuickTimeImageView();
        InitUButtonTypingDialog();
        InitUSepaCodeReader();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The reader gets a pointer to the fixture's own object, so TearDown has to take it back
        // before the fixture goes.
        SetQRSepaEntryServices(&services_);
        SetQRHelperForTesting(PIXAVOR_PROGRAM, {});
        folder_ = fs::temp_directory_path() / ("qr-reader-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // A dialog left open is dismissed while the services are still set, because closing gives
        // the own account back through them. Tests whose dialog has already gone set dialog_ to
        // null, so that a freed dialog is not touched here.
        if (dialog_ && OpenQRSepaCodeReaders() > 0)
            dialog_->Dismiss(ui::FourCC("CNCL"));
        SetQRSepaEntryServices(nullptr);
        SetQRHelperForTesting("", {});
        fs::remove_all(folder_);
        ToolkitViewTest::TearDown();
    }

    // The reader's window; it frees itself when the dialog is dismissed.
    TQRSepaCodeDialogView* MakeReader() {
        TWindow* window = NewWindowFromViewResource(kQRSepaCodeDialogView, nullptr);
        // A function that returns a value cannot use ASSERT, so it gives null and the tests assert
        // on the result.
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        dialog_ = dynamic_cast<TQRSepaCodeDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        EXPECT_NE(dialog_, nullptr);
        return dialog_;
    }
    static void PutOnClipboard(const std::string& png) {
        // An ASSERT leaves only this function. The callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        ASSERT_FALSE(png.empty());
        ASSERT_EQ(ui::PutClipboardBytes("image/png", std::span<const uint8_t>(
                                                         reinterpret_cast<const uint8_t*>(png.data()), png.size())),
                  0);
    }
    // CodeOf adds the blanks, so an id may be written with or without them.
    TView* Item(const char* id) { return dialog_->FindSubView(CodeOf(id)); }
    // Runs the event loop until the condition holds; a helper that hangs
    // fails the test after a generous wait.
    template <class F>
    bool RunUntil(F&& done) {
        // At most 600 rounds of 50 milliseconds, about 30 seconds. The condition is checked before
        // the first round, so one that already holds costs no time.
        for (int i = 0; i < 600 && !done(); ++i) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }
    // Both calls have to fail: waitpid because the child has already been collected, and kill
    // because no process has the id. A child that ended but was not collected would make waitpid
    // return its id, and the test would fail.
    static bool ProcessGone(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && ::kill(pid, 0) == -1; }

    FakeEntryServices services_;
    TQRSepaCodeDialogView* dialog_ = nullptr;
    fs::path folder_;
};

// ------------------------------------------------------------ the entry from the fields

TEST_F(QRSepaCodeReader, FieldsBecomeATransferEntry) {
    ASSERT_NE(MakeReader(), nullptr);
    const auto text = cf::HelperValue::Text;
    // The dialog is called directly, without a helper, so that only the way from the message to
    // the entry is tested.
    TMAObject* entry = dialog_->CreateEntryFromEPCData(EPCMessage({
        {"bic", text("COBADEFFXXX")},
        {"name", text("Franz M\xC3\xBCller \xE2\x82\xAC \xE2\x98\x83")},
        {"iban", text("DE89370400440532013000")},
        {"currency", text("EUR")},
        {"amount", cf::HelperValue::Number(0.29)},
        {"purposeCode", text("GDDS")},
        {"referenceText", text("RF18539007547034")},
        {"remittanceInformation", text("Rechnung 4711")},
    }));
    // The expected list shows the field numbers: 9 the BIC, 11 the name, 10 the IBAN and 12 the
    // purpose, which joins reference and remittance text with " / ". The BIC goes in a second time
    // after the purpose.
    ASSERT_NE(entry, nullptr);
    // Mac Roman: ü is 0x9F, € is 0xDB, a snowman has no place there.
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"new", "account 1", "field 9 COBADEFFXXX", "field 11 Franz M\x9Fller \xDB ?",
                                        "field 10 DE89370400440532013000",
                                        "field 12 RF18539007547034 / Rechnung 4711", "field 9 COBADEFFXXX",
                                        "amount 29 EUR ", "purpose code GDDS", "sepa order type"}));
    // One account is still held, because the dialog is open.
    EXPECT_EQ(services_.accountsHeld, 1);

    // The account is taken once and held until the dialog closes.
    services_.calls.clear();
    // A purpose code of three letters is left out, since the expected list has no line for it, and
    // a reference on its own gets no " / ". The amount comes to 99999999999 cents, which needs
    // more than 32 bits.
    dialog_->CreateEntryFromEPCData(EPCMessage({{"referenceText", text("RF712348231")},
                                                {"purposeCode", text("GDD")},
                                                {"amount", cf::HelperValue::Number(999999999.99)},
                                                {"currency", text("EUR")}}));
    EXPECT_EQ(services_.accountLookups, 1);
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"new", "account 1", "field 9 ", "field 11 ", "field 10 ", "field 12 RF712348231",
                                        "field 9 ", "amount 99999999999 EUR ", "sepa order type"}));
}

TEST_F(QRSepaCodeReader, AmountsGoInToTheNearestCent) {
    ASSERT_NE(MakeReader(), nullptr);
    struct Case {
        double amount;
        int64_t cents;
    };
    // Several of these fall just below the whole cent when multiplied as a double: 0.29 * 100
    // gives 28.999999999999996. Cutting off the fraction would make it 28, so the amount has to be
    // rounded.
    for (const Case c : {Case{0.01, 1}, Case{0.29, 29}, Case{0.57, 57}, Case{1.15, 115}, Case{12, 1200},
                         Case{4.35, 435}, Case{999999999.99, 99999999999}}) {
        SCOPED_TRACE(c.amount);
        services_.calls.clear();
        dialog_->CreateEntryFromEPCData(
            EPCMessage({{"amount", cf::HelperValue::Number(c.amount)}, {"currency", cf::HelperValue::Text("EUR")}}));
        // The line is searched for with its closing blank, which belongs to the four-character
        // currency code.
        EXPECT_NE(std::find(services_.calls.begin(), services_.calls.end(),
                            "amount " + std::to_string(c.cents) + " EUR "),
                  services_.calls.end());
    }
}

TEST_F(QRSepaCodeReader, MissingOrMistypedFieldsAreEmpty) {
    ASSERT_NE(MakeReader(), nullptr);
    const EPCDataFields none = ReadEPCDataDictionary(EPCMessage({}));
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.amount, 0);
    // A value of another kind counts as missing: the text "12.50" is not read as an amount, nor
    // are data bytes read as an IBAN. A text of the right kind is kept but cut, here from 300
    // characters to 255.
    const EPCDataFields mistyped = ReadEPCDataDictionary(EPCMessage({
        {"name", cf::HelperValue::Number(5)},
        {"amount", cf::HelperValue::Text("12.50")},
        {"iban", cf::HelperValue::Data("DE89370400440532013000")},
        {"bic", cf::HelperValue::Text(std::string(300, 'B'))},
    }));
    EXPECT_EQ(mistyped.name, "");
    EXPECT_EQ(mistyped.amount, 0);
    EXPECT_EQ(mistyped.iban, "");
    EXPECT_EQ(mistyped.bic.size(), 255u);

    // Remittance text alone is the purpose; without an own account nothing
    // is derived from it.
    services_.haveAccount = false;
    dialog_->CreateEntryFromEPCData(EPCMessage({{"remittanceInformation", cf::HelperValue::Text("Miete")}}));
    // Without an account both "account 1" and "sepa order type" are missing from the list. The
    // fields are still set, though most are empty, and the missing currency becomes 0.
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"new", "field 9 ", "field 11 ", "field 10 ", "field 12 Miete",
                                                         "field 9 ", "amount 0 0"}));
}

// ------------------------------------------------------------ the picture's size

TEST_F(QRSepaCodeReader, LargePicturesAreShownSmaller) {
    struct Case {
        int32_t width, height, shownWidth, shownHeight;
    };
    // The picture is held to 400 wide and 600 high in its own proportions. For 1200 x 800 the
    // width decides: 800 * 400 / 1200 = 266.7, rounded to 267. For 300 x 900 the height does: 300
    // * 600 / 900 = 200. A picture within both limits keeps its size and is not enlarged.
    for (const Case c : {Case{1200, 800, 400, 267}, Case{300, 900, 200, 600}, Case{400, 600, 400, 600},
                         Case{120, 80, 120, 80}, Case{2000, 1000, 400, 200}}) {
        int32_t w = c.width, h = c.height;
        // The function changes both variables in place, so the case's own numbers are copied
        // first.
        FitQRPictureSize(w, h);
        EXPECT_EQ(w, c.shownWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.shownHeight) << c.width << " x " << c.height;
    }
}

// ------------------------------------------------------------ with the helper

TEST_F(QRSepaCodeReader, APictureFromTheClipboardBecomesATransfer) {
    if (!HaveQREncode())
        GTEST_SKIP() << "qrencode is not installed (scripts/install-deps installs it)";
    // The test's own application is already running, so this setting is meant for the helper,
    // which starts later.
    setenv("QT_QPA_PLATFORM", ToolkitOnRealScreen() ? getenv("ZENTAVO_TEST_QPA") : "offscreen", 1);
    const std::string png = PaymentPicture(folder_, kPayload, 1200, 800);
    ASSERT_FALSE(png.empty());
    // The picture has to be on the clipboard before picture mode starts, since the view shows it
    // straight after.
    ASSERT_NO_FATAL_FAILURE(PutOnClipboard(png));
    ASSERT_NE(MakeReader(), nullptr);
    TWindow* window = dynamic_cast<TWindow*>(dialog_->GetWindow());
    // The size is noted before the start, because picture mode fits the window to the picture.
    const VPoint windowBefore = window->fSize;
    dialog_->StartPictureMode();
    ASSERT_NE(dialog_->fHelper, nullptr);
    EXPECT_EQ(OpenQRSepaCodeReaders(), 1);
    TView* picture = Item("PNG ");
    EXPECT_EQ(picture->fSize, (VPoint{267, 400}));
    // The window follows the change in the picture's height and keeps its width: it loses 33 for a
    // picture 267 high and, in the next test, gains 300 for one 600 high. Both come from a view
    // that was 300 high.
    EXPECT_EQ(window->fSize, (VPoint{windowBefore.v - 33, windowBefore.h}));

    TView* ok = Item("OK  ");
    // OK stays disabled until the helper reports that it has started, and that message arrives
    // only while the event loop runs.
    EXPECT_FALSE(ok->IsViewEnabled());
    ASSERT_TRUE(RunUntil([&] { return ok->IsViewEnabled(); })) << "the helper never said it started";
    // The process id has to be taken now, because the dialog that holds the helper is freed before
    // the id is needed.
    const pid_t helper = ui::HelperProcessId(dialog_->fHelper);

    auto* button = dynamic_cast<TButton*>(ok);
    ASSERT_NE(button, nullptr);
    // Stands for a click on OK, which has the picture read. The answer comes later, through the
    // event loop.
    dialog_->DoEvent(button, kButtonEvent);
    ASSERT_TRUE(RunUntil([&] { return services_.opened != nullptr; })) << "no entry came from the picture";
    dialog_ = nullptr; // dismissed and freed with its window
    // The same steps as for the message made by hand, with the edit window as the last one.
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"new", "account 1", "field 9 COBADEFFXXX", "field 11 Franz M\x9Fller",
                                        "field 10 DE89370400440532013000",
                                        "field 12 RF18539007547034 / Rechnung 4711", "field 9 COBADEFFXXX",
                                        "amount 29 EUR ", "purpose code GDDS", "sepa order type", "edit window"}));
    // Closing the dialog has given the account back.
    EXPECT_EQ(services_.accountsHeld, 0);
    EXPECT_EQ(OpenQRSepaCodeReaders(), 0);
    EXPECT_TRUE(ProcessGone(helper));

    // The helper's messages after the dismissal change nothing.
    services_.calls.clear();
    QRSepaCodeNotificationCallback(EPCMessage({{"name", cf::HelperValue::Text("X")}}), nullptr);
    EXPECT_TRUE(services_.calls.empty());
}

TEST_F(QRSepaCodeReader, TallPicturesAreCentred) {
    if (!HaveQREncode())
        GTEST_SKIP() << "qrencode is not installed (scripts/install-deps installs it)";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string png = PaymentPicture(folder_, kPayload, 300, 900);
    ASSERT_NO_FATAL_FAILURE(PutOnClipboard(png));
    ASSERT_NE(MakeReader(), nullptr);
    TWindow* window = dynamic_cast<TWindow*>(dialog_->GetWindow());
    const VPoint windowBefore = window->fSize;
    dialog_->StartPictureMode();
    TView* picture = Item("PNG ");
    // A picture of 300 x 900 is shown 200 wide and 600 high; VPoint names the height first.
    EXPECT_EQ(picture->fSize, (VPoint{600, 200}));
    EXPECT_EQ(window->fSize, (VPoint{windowBefore.v + 300, windowBefore.h}));
    // The window stays wider than the picture, and half of the space left over goes to its left
    // side.
    EXPECT_EQ(picture->fLocation.h, (windowBefore.h - 200) / 2);
}

TEST_F(QRSepaCodeReader, OnlyTheReadersOwnHelperIsHeard) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_NE(MakeReader(), nullptr);
    dialog_->StartPictureMode();
    ASSERT_NE(dialog_->fHelper, nullptr);
    // Waits for the helper's own start message, so that it cannot arrive in the middle of the
    // checks below.
    ASSERT_TRUE(RunUntil([&] { return Item("OK  ")->IsViewEnabled(); }));
    // This message would make an entry if it came from the right helper, so each check below
    // changes just one thing about it.
    const cf::HelperMessage data = EPCMessage({{"name", cf::HelperValue::Text("Fremd")}});

    // Another sender: nothing happens.
    int other = 0;
    // The address of a local number stands for some other helper. It must only be compared, for
    // there is no helper behind it.
    QRSepaCodeNotificationCallback(data, reinterpret_cast<ui::HelperProcess*>(&other));
    QRSepaCodeNotificationCallback(data, nullptr);
    // The reader's own helper with another name or another kind.
    cf::HelperMessage renamed = data;
    renamed.name = "SomethingElse";
    QRSepaCodeNotificationCallback(renamed, dialog_->fHelper);
    cf::HelperMessage otherKind = data;
    otherKind.kind = "QRSepaCodeDataNotificationSomethingElse";
    QRSepaCodeNotificationCallback(otherKind, dialog_->fHelper);
    // After all four messages no entry was begun and the reader is still open with its helper.
    EXPECT_TRUE(services_.calls.empty());
    EXPECT_EQ(OpenQRSepaCodeReaders(), 1);
    EXPECT_NE(dialog_->fHelper, nullptr);

    // A second reader becomes the one heard; the first one's helper is not.
    ui::HelperProcess* first = dialog_->fHelper;
    // MakeReader puts the second dialog into dialog_, so the first one has to be kept here to be
    // closed later.
    TQRSepaCodeDialogView* firstDialog = dialog_;
    ASSERT_NE(MakeReader(), nullptr);
    dialog_->StartPictureMode();
    ASSERT_NE(dialog_->fHelper, nullptr);
    EXPECT_EQ(OpenQRSepaCodeReaders(), 2);
    // The first reader is still open and its helper is the real one, yet its message is ignored,
    // because the reader started last is the one heard.
    QRSepaCodeNotificationCallback(data, first);
    EXPECT_TRUE(services_.calls.empty());
    // TearDown dismisses only the dialog in dialog_, the second one, so the first is dismissed
    // here.
    firstDialog->Dismiss(ui::FourCC("CNCL"));
    EXPECT_EQ(OpenQRSepaCodeReaders(), 1);
}

TEST_F(QRSepaCodeReader, ClosingTheWindowEndsTheHelperToo) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_NE(MakeReader(), nullptr);
    dialog_->StartPictureMode();
    ASSERT_NE(dialog_->fHelper, nullptr);
    const pid_t helper = ui::HelperProcessId(dialog_->fHelper);
    // The test waits until the helper has reported, so that closing ends a program that is really
    // running.
    ASSERT_TRUE(RunUntil([&] { return Item("OK  ")->IsViewEnabled(); }));
    // Closes the window itself instead of dismissing the dialog; the helper has to end on this way
    // too.
    dynamic_cast<TWindow*>(dialog_->GetWindow())->Close();
    dialog_ = nullptr;
    EXPECT_EQ(OpenQRSepaCodeReaders(), 0);
    EXPECT_TRUE(ProcessGone(helper));
}

TEST_F(QRSepaCodeReader, TheCameraIsOpenedOnceTheHelperStarted) {
    if (!HaveQREncode())
        GTEST_SKIP() << "qrencode is not installed (scripts/install-deps installs it)";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The helper takes this picture as the camera's frame; it reads it only
    // when asked to open the camera.
    const std::string png = PaymentPicture(folder_, kPayload, 640, 480);
    const fs::path frame = folder_ / "frame.png";
    if (FILE* file = std::fopen(frame.c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
    }
    // The helper has to be set up with the frame before camera mode starts it.
    SetQRHelperForTesting(PIXAVOR_PROGRAM, {"--camera-frame=" + frame.string()});
    ASSERT_NE(MakeReader(), nullptr);
    // No button is pressed here: in camera mode the entry comes by itself once the frame has been
    // read.
    dialog_->StartCameraMode();
    ASSERT_NE(dialog_->fHelper, nullptr);
    const pid_t helper = ui::HelperProcessId(dialog_->fHelper);
    ASSERT_TRUE(RunUntil([&] { return services_.opened != nullptr; })) << "the camera's frame was never read";
    dialog_ = nullptr;
    // The full list of steps is checked in the clipboard test; the name is enough to show that the
    // frame was the source.
    EXPECT_NE(std::find(services_.calls.begin(), services_.calls.end(), "field 11 Franz M\x9Fller"),
              services_.calls.end());
    EXPECT_EQ(OpenQRSepaCodeReaders(), 0);
    EXPECT_TRUE(ProcessGone(helper));
}

TEST_F(QRSepaCodeReader, AHelperThatCannotStartClosesTheDialog) {
    // The path lies in the test's own folder, where no file of that name is made.
    SetQRHelperForTesting((folder_ / "no-such-helper").string(), {});
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera);
        ASSERT_NE(MakeReader(), nullptr);
        if (camera)
            dialog_->StartCameraMode();
        else
            dialog_->StartPictureMode();
        dialog_ = nullptr; // closed at once and freed
        EXPECT_EQ(OpenQRSepaCodeReaders(), 0);
        // The dialog goes without having begun an entry, in both modes.
        EXPECT_TRUE(services_.calls.empty());
    }
}

// ------------------------------------------------------------ as a person sees it

class QRReaderOnScreen : public QRSepaCodeReader {
protected:
    QImage Grab(TWindow* window) { return GrabToolkitWindow(window); }
    static QImage Part(const QImage& grab, TView* view) { return GrabbedViewPart(grab, view); }
    static std::string Save(const QImage& image, const std::string& name) { return SaveToolkitArtefact(image, name); }
    // Counts the pixels with a gray value below 80, which takes in the black of a code and leaves
    // out a light ground.
    static int DarkPixels(const QImage& image) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 80;
        return dark;
    }

    TWindow* editor_ = nullptr;
};

TEST_F(QRReaderOnScreen, ThePictureAndTheNewTransferAreSeen) {
    if (!HaveQREncode())
        GTEST_SKIP() << "qrencode is not installed (scripts/install-deps installs it)";
    setenv("QT_QPA_PLATFORM", ToolkitOnRealScreen() ? getenv("ZENTAVO_TEST_QPA") : "offscreen", 1);
    const std::string png = PaymentPicture(folder_, kPayload, 1200, 800);
    ASSERT_NO_FATAL_FAILURE(PutOnClipboard(png));
    // The entry editor's stand-in shows what the entry was given.
    services_.showEditor = [this](FakeEntryServices& fake) {
        editor_ = NewWindowFromViewResource(30106, nullptr);
        // This ASSERT leaves only the lambda, so the test checks editor_ again before using it.
        ASSERT_NE(editor_, nullptr);
        char amount[64];
        // The 29 cents are split into 29 / 100 = 0 and 29 % 100 = 29, which reads "0,29 EUR". The
        // %02 keeps the zero of amounts such as 0,05.
        std::snprintf(amount, sizeof amount, "%lld,%02lld EUR", static_cast<long long>(fake.cents / 100),
                      static_cast<long long>(fake.cents % 100));
        dynamic_cast<TStaticText*>(editor_->FindSubView(CodeOf("NAME")))->SetText(fake.fields[11], false);
        dynamic_cast<TStaticText*>(editor_->FindSubView(CodeOf("IBAN")))->SetText(fake.fields[10], false);
        dynamic_cast<TStaticText*>(editor_->FindSubView(CodeOf("BETR")))->SetText(amount, false);
        editor_->Open();
    };
    ASSERT_NE(MakeReader(), nullptr);
    TWindow* window = dynamic_cast<TWindow*>(dialog_->GetWindow());
    dialog_->StartPictureMode();
    TView* picture = Item("PNG ");
    TView* ok = Item("OK  ");
    // Taken before the event loop has run, so OK is still disabled in it; the picture is compared
    // with the later one further down.
    const QImage before = Grab(window);
    ASSERT_TRUE(RunUntil([&] { return ok->IsViewEnabled(); })) << "the helper never said it started";
    const QImage started = Grab(window);
    Save(started, "qr-reader.png");

    // The picture fills its 400 x 267 view as the picture itself scaled
    // down; above it is only the dialog's light ground.
    EXPECT_EQ(picture->fSize, (VPoint{267, 400}));
    const QImage expected = QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG")
                                .scaled(400, 267, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The expected picture is scaled to the same 400 x 267, so the two can be compared pixel by
    // pixel.
    const QImage seen = Part(started, picture);
    int64_t difference = 0;
    for (int y = 0; y < 267; ++y)
        for (int x = 0; x < 400; ++x)
            difference += std::abs(qGray(seen.pixel(x, y)) - qGray(expected.pixel(x, y)));
    // The mean difference in gray, of at most 255, leaves room for another way of smoothing while
    // scaling.
    EXPECT_LT(difference / (400 * 267), 24) << "the view does not show the picture";
    // The code covers only a small part of the white picture, so an empty white view could still
    // pass the mean. The dark pixels show that the code is there.
    EXPECT_GT(DarkPixels(seen), 1000) << "no code in the view";
    // Looks at the strip from the top of the window down to the picture, where no dark pixel may
    // appear.
    EXPECT_EQ(DarkPixels(started.copy(0, 0, started.width(), picture->fLocation.v)), 0);
    // The button changed when it became usable.
    EXPECT_NE(Part(before, ok), Part(started, ok));

    // From here on the dialog may go at any time, so ok and picture are not used again.
    dialog_->DoEvent(ok, kButtonEvent);
    ASSERT_TRUE(RunUntil([&] { return services_.opened != nullptr; })) << "no entry came from the picture";
    dialog_ = nullptr;
    ASSERT_NE(editor_, nullptr);
    const QImage shown = Grab(editor_);
    // The small screen text is enlarged three times, which makes it easier for the text
    // recognition to read.
    const std::string path = Save(shown.scaled(shown.width() * 3, shown.height() * 3, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation),
                                  "qr-reader-entry.png");
    // Closed before the check for the recognition program, which can end the test early.
    editor_->Close();
    struct stat tool {};
    if (stat("/usr/bin/tesseract", &tool) != 0)
        GTEST_SKIP() << "tesseract is not installed (Debian tesseract-ocr): the entry is not read back";
    // The first setting keeps the recognition to one thread, and its own messages are thrown away
    // so that only the text read comes back.
    std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 6 -l deu 2>/dev/null");
    // The name is looked for in two parts around the ü, since the recognition may take that letter
    // for another.
    EXPECT_NE(text.find("Franz M"), std::string::npos) << text;
    EXPECT_NE(text.find("ller"), std::string::npos) << text;
    EXPECT_NE(text.find("DE89370400440532013000"), std::string::npos) << text;
    EXPECT_NE(text.find("0,29 EUR"), std::string::npos) << text;
}

} // namespace
