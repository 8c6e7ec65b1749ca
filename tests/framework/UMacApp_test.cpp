// Framework start-up, the view-type registry, the Apple-event dispatcher,
// the system-command table, the clipboard by flavour (against glibc's
// iconv), title markers and event records.
#include <iconv.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "UCommand.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "cf/SystemVersion.h"
#include "resources/ResourceFileFormat.h"

namespace UMacApp_test {

namespace {

class FrameworkStart : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::InitEventCore();
        InitToolbox();
        InitUMacApp(60);
    }
};

TEST_F(FrameworkStart, RegistersClassesTablesAndDefaults) {
    EXPECT_NE(FindClassByName("TEvtHandler"), nullptr);
    EXPECT_NE(FindClassByName("tnochangescommand"), nullptr);
    ASSERT_NE(gNoChangesCommand, nullptr);
    EXPECT_EQ(gNoChangesCommand->fCommandNumber, 0);
    EXPECT_FALSE(gNoChangesCommand->fFreeOnCompletion);
    EXPECT_FALSE(gNoChangesCommand->fCanUndo);
    EXPECT_EQ(gEventLoopDepth, 1);
    EXPECT_EQ(gClickTolerance, (VPoint{3, 3}));
    EXPECT_EQ(gStdResizeLimits, (VRect{120, 120, 32000, 32000}));
    EXPECT_EQ(gUntitledCount, 1);
    EXPECT_EQ(gMenuBarIDs[0], 128);
    EXPECT_EQ(gSystemTextStyle.color, (RGBColor{0, 0, 0}));
    EXPECT_EQ(gApplicationTextStyle.size, 0);
    // The fixtures' two 'CMDT' resources, joined in index order.
    ASSERT_EQ(gHICommandTable.size(), 3u);
    EXPECT_EQ(gHICommandTable[0].systemCommand, ui::FourCC("abou"));
    EXPECT_EQ(gHICommandTable[1].command, 36);
    EXPECT_EQ(gHICommandTable[2].systemCommand, ui::FourCC("past"));
    EXPECT_EQ(gHICommandTable[2].command, 105);
    EXPECT_GT(CommandTableCount(), 0);
}

TEST_F(FrameworkStart, ViewTypesAreReplacedNotDuplicated) {
    const int16_t count = ViewTypeCount();
    TMAObject* list = NewObjectFromViewType(ui::FourCC("list"));
    ASSERT_NE(list, nullptr);
    std::string name;
    list->GetClassName(name);
    EXPECT_EQ(name, "TList");
    list->Free();
    RegisterViewType("TCommand", ui::FourCC("list"));
    EXPECT_EQ(ViewTypeCount(), count);
    TMAObject* command = NewObjectFromViewType(ui::FourCC("list"));
    ASSERT_NE(command, nullptr);
    command->GetClassName(name);
    EXPECT_EQ(name, "TCommand");
    command->Free();
    RegisterViewType("TList", ui::FourCC("list"));
    EXPECT_EQ(NewObjectFromViewType(ui::FourCC("xxxx")), nullptr);
    RegisterViewType("TNichtDa", ui::FourCC("nich"));
    EXPECT_EQ(NewObjectFromViewType(ui::FourCC("nich")), nullptr) << "class not registered by name";
}

struct DispatchProbe {
    int32_t message = 0;
    int16_t nested = 0;
    int32_t raise = 0;
    bool raiseOther = false;
};
DispatchProbe gProbe;

TEST_F(FrameworkStart, AppleEventDispatcherNarrowsErrorsAndRefusesNesting) {
    TEvtHandler app;
    app.InitEvtHandler(nullptr);
    gApplication = &app;
    AppleEventHooks hooks;
    hooks.handleAppleEvent = [](const ae::AppleEvent&, ae::AppleEvent&, int32_t message) {
        gProbe.message = message;
        if (message == 40) {
            ae::AppleEvent inner(ae::Code("ZTST"), ae::Code("nest")), reply;
            gProbe.nested = ae::AEProcessEvent(inner, reply);
        }
        if (gProbe.raiseOther)
            throw std::runtime_error("anders");
        if (gProbe.raise != 0)
            Failure(gProbe.raise, 0);
    };
    SetAppleEventHooks(hooks);
    struct Case {
        const char* name;
        uint32_t id;
        int32_t raise;
        bool other;
        int16_t result;
        int32_t message;
    };
    const Case cases[] = {
        {"handled", ae::Code("oapp"), 0, false, 0, 40},
        {"failure narrowed", ae::Code("oapp"), 70000, false, -32768, 40},
        {"failure kept", ae::Code("oapp"), -43, false, -43, 40},
        {"other exception", ae::Code("oapp"), 0, true, 11, 40},
    };
    for (const Case& c : cases) {
        gProbe = DispatchProbe{0, 0, c.raise, c.other};
        ae::AppleEvent event(ae::Code("aevt"), c.id), reply;
        EXPECT_EQ(ae::AEProcessEvent(event, reply), c.result) << c.name;
        EXPECT_EQ(gProbe.message, c.message) << c.name;
        EXPECT_EQ(gProbe.nested, -1712) << c.name;
        EXPECT_FALSE(gInAppleEvent);
    }
    ae::AppleEvent unknown(ae::Code("aevt"), ae::Code("pdoc")), reply;
    EXPECT_EQ(ae::AEProcessEvent(unknown, reply), ae::errAEEventNotHandled) << "not in the fixtures' table";
    SetAppleEventHooks(AppleEventHooks{});
    gApplication = nullptr;
}

TEST(Clipboard, FlavoursMapToTypes) {
    struct Case {
        const char* flavor;
        const char* uti;
        const char* mime;
    };
    const Case cases[] = {
        {"PNG ", "public.png", "image/png"},
        {"TIFF", "public.tiff", "image/tiff"},
        {"TEXT", "com.apple.traditional-mac-plain-text", "text/plain"},
        {"text", "public.utf8-plain-text", "text/plain"},
        {"KONT", "org.zentavo.pb.KONT", "application/x-org.zentavo.pb.KONT"},
        {"KNT ", "org.zentavo.pb.KNT", "application/x-org.zentavo.pb.KNT"},
    };
    for (const Case& c : cases) {
        const uint32_t flavor = res::MakeResType(c.flavor);
        EXPECT_EQ(FlavorToUTI(flavor), c.uti) << c.flavor;
        EXPECT_EQ(FlavorToMimeType(flavor), c.mime) << c.flavor;
    }
}

std::string IconvMacRomanToUtf8(const std::string& macRoman) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "?";
    std::string out(macRoman.size() * 4, '\0');
    char* in = const_cast<char*>(macRoman.data());
    size_t inLeft = macRoman.size(), outLeft = out.size();
    char* outPtr = out.data();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Clipboard, MacRomanTextTravelsAsUtf8) {
    ui::InitEventCore();
    const std::string macRoman = "\x80rger \x9a\x9f\xa7 \xd2Zitat\xd3 \xdb 100";
    mm::Handle data = mm::NewHandleFromBytes(macRoman.data(), static_cast<int32_t>(macRoman.size()));
    ASSERT_EQ(PutClipboardData(ui::FourCC("TEXT"), data, true), 0);
    const std::string seen = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(seen, IconvMacRomanToUtf8(macRoman)) << "other programs see UTF-8";
    mm::Handle back = mm::NewHandle(0);
    EXPECT_EQ(GetClipboardData(ui::FourCC("TEXT"), back), static_cast<int32_t>(macRoman.size()));
    EXPECT_EQ(std::string(*back, static_cast<size_t>(mm::GetHandleSize(back))), macRoman);
    EXPECT_EQ(GetClipboardData(ui::FourCC("text"), nullptr), static_cast<int32_t>(macRoman.size()));

    // Text from another program: characters without a Mac Roman form become '?'.
    QApplication::clipboard()->setText(QString::fromUtf8("Preis: 5 € ≈ ₿"));
    EXPECT_EQ(GetClipboardData(ui::FourCC("TEXT"), back), 14);
    EXPECT_EQ(std::string(*back, 14), "Preis: 5 \xdb \xc5 ?");

    // Own flavours sit beside the text; the cache answers until it is reset.
    gClipboardHasData = false;
    CheckClipboardFlavor(ui::FourCC("KONT"));
    EXPECT_FALSE(gClipboardHasData);
    const std::string entry = "Konto 1";
    mm::Handle own = mm::NewHandleFromBytes(entry.data(), static_cast<int32_t>(entry.size()));
    ASSERT_EQ(PutClipboardData(ui::FourCC("KONT"), own, false), 0);
    EXPECT_TRUE(ClipboardHasFlavor(ui::FourCC("KONT")));
    EXPECT_TRUE(ClipboardHasFlavor(ui::FourCC("TEXT")));
    CheckClipboardFlavor(ui::FourCC("KONT"));
    EXPECT_TRUE(gClipboardHasData);
    EXPECT_EQ(gLastClipboardFlavor, ui::FourCC("KONT"));
    gClipboardHasData = false;
    CheckClipboardFlavor(ui::FourCC("KONT"));
    EXPECT_TRUE(gClipboardHasData) << "from the cache";
    EXPECT_EQ(GetClipboardData(ui::FourCC("KNTA"), back), 0);
    EXPECT_EQ(PutClipboardData(ui::FourCC("KONT"), nullptr, false), -108);
    for (mm::Handle h : {data, back, own})
        mm::DisposeHandle(h);
}

TEST(TitleMarkers, FindAndReplace) {
    struct Case {
        const char* name;
        const char* text;
        const char* stripped;
        int16_t start, keep;
        bool found;
        const char* replaced; // with "Neu"
    };
    const Case cases[] = {
        {"both markers", "Konto <<<Name>>>", "Konto Name", 7, 6, true, "Konto Neu"},
        {"text after the part", "A <<<x>>> B", "A x B", 3, 4, true, "A Neu B"},
        {"only the start", "Bank <<<Name", "Bank Name", 6, 5, true, "Bank Neu"},
        {"none", "Ohne", "Ohne", 0, -1, false, "Ohne"},
        {"empty", "", "", 1, 0, false, "Neu"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int16_t start = -9, keep = -9;
        EXPECT_EQ(FindTitleMarkers(text, start, keep), c.found) << c.name;
        EXPECT_EQ(text, c.stripped) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(keep, c.keep) << c.name;
        EXPECT_EQ(ReplaceMarkedText(text, "Neu", start, keep), c.start > 0) << c.name;
        EXPECT_EQ(text, c.replaced) << c.name;
    }
    // Six plain characters, "<<<", four characters and ">>>": 16 in all.
    std::string title = "Abcdef<<<wxyz>>>";
    int16_t start = 0, keep = 0;
    ASSERT_TRUE(FindTitleMarkers(title, start, keep));
    EXPECT_EQ(start, 7);
    EXPECT_EQ(keep, 6);
    EXPECT_EQ(title.size(), 10u);
    ReplaceMarkedText(title, "eine viel längere Ersetzung", start, keep);
    EXPECT_EQ(title, "Abcdefeine viel längere Ersetzung");
    EXPECT_EQ(FindPatternPos("ab", "xabab"), 2);
    EXPECT_EQ(FindPatternPos("abc", "ab"), 0);
}

TEST(EventRecords, KeysAndClicks) {
    struct Case {
        const char* name;
        uint32_t kind;
        int16_t what;
    };
    for (const Case& c : {Case{"down", ui::kEventRawKeyDown, 3}, Case{"repeat", ui::kEventRawKeyRepeat, 5},
                          Case{"up", ui::kEventRawKeyUp, 4}, Case{"other", 9, 0}}) {
        ui::EventRef event = std::make_shared<ui::Event>(ui::kEventClassKeyboard, c.kind, 2.0);
        event->Set(ui::kEventParamKeyCode, ui::typeUInt32, uint32_t{122});
        event->Set(ui::kEventParamKeyMacCharCodes, ui::typeChar, uint8_t{16});
        event->Set(ui::kEventParamKeyModifiers, ui::typeUInt32, uint32_t{ui::cmdKey | ui::shiftKey});
        EventInfo info;
        ASSERT_TRUE(KeyEventToEventRecord(event, info)) << c.name;
        EXPECT_EQ(info.what, c.what) << c.name;
        EXPECT_EQ(info.autoKey, c.what == 5) << c.name;
        EXPECT_EQ(info.message, 122 * 256 + 16);
        EXPECT_EQ(info.when, 120);
        EXPECT_TRUE(info.command);
        EXPECT_TRUE(info.shift);
        EXPECT_FALSE(info.option);
        EXPECT_TRUE(info.flag1);
    }
    EventInfo info;
    EXPECT_FALSE(KeyEventToEventRecord(std::make_shared<ui::Event>(ui::kEventClassKeyboard, 1), info));
    ui::EventRef click = std::make_shared<ui::Event>(ui::kEventClassMouse, ui::kEventMouseDown, 1.0);
    EXPECT_FALSE(MouseEventToEventRecord(click, info)) << "without a location";
    click->Set(ui::kEventParamMouseLocation, ui::typeHIPoint, cg::Point{10.5f, 3.5f});
    ASSERT_TRUE(MouseEventToEventRecord(click, info));
    EXPECT_EQ(info.what, 1);
    EXPECT_EQ(info.where, (VPoint{4, 10}));
    EXPECT_EQ(info.when, 60);

    struct MergeCase {
        int16_t state;
        bool handled, final;
        int16_t after;
    };
    for (const MergeCase& m : {MergeCase{0, false, false, 0}, MergeCase{0, true, false, 1}, MergeCase{2, true, false, 2},
                               MergeCase{1, false, true, 2}, MergeCase{1, false, false, 1}}) {
        int16_t state = m.state;
        MergeHandledState(state, m.handled, m.final);
        EXPECT_EQ(state, m.after);
    }
}

TEST(FrameworkStartDeathTest, OldSystemShowsAlert137AndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui::InitEventCore();
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    fprintf(stderr, "ALERT %s\n", box->text().toUtf8().constData());
                    box->done(1);
                }
            });
            watch.start();
            cf::SetSystemVersionForTesting(0x103F);
            gSystemVersion = 0;
            InitUMacApp(60);
            fprintf(stderr, "STARTED\n");
            std::exit(0);
        },
        testing::ExitedWithCode(1), "ALERT Zentavo braucht Systemversion 10.4");
}

} // namespace

}  // namespace UMacApp_test
