// The key-medium pages driven offscreen with the kernel started as the
// program starts it (key files are made where the save request answers, in
// a scratch folder): a new key file refused without or with differing
// passwords and made with a good one (mode 0600, the password not in it,
// the medium opening with it), the key generation's mouse count, the
// medium password's rules as a table and its change on a key file, the
// key-file pages of a new access (the bank-code page, the profile page's
// successor, the password page), the existing file whose password request
// is cancelled, and Previous, which leaves key
// files, aliases and stages as they were. Every password copy a page made
// is seen zeroed as it goes. Grabs of the key-generation page before and
// after enough movement go to the artefacts.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "UDialog.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

namespace key_medium_pages_test {

namespace fs = std::filesystem;

constexpr uint32_t kPIN1 = ui::FourCC("PIN1");
constexpr uint32_t kPIN2 = ui::FourCC("PIN2");

// Every password copy as it goes: how many, and how many still held a byte.
int gCopiesGone = 0;
int gCopiesNotZeroed = 0;

void WatchCopy(std::span<const uint8_t, 256> bytes)
{
    ++gCopiesGone;
    for (uint8_t byte : bytes)
        if (byte != 0) {
            ++gCopiesNotZeroed;
            break;
        }
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers the kernel's password request with `password` ("" cancels it).
bridgetest::DialogSteps::Step AnswerPassword(const std::string& password)
{
    return [password](TWindow&, TDialogView& dialog) {
        if (password.empty()) {
            dialog.Dismiss(ui::FourCC("CNCL"));
            return;
        }
        if (auto* field = dynamic_cast<TStaticText*>(dialog.FindSubView(ui::FourCC("PSWD"))))
            field->SetText(password, false);
        dialog.Dismiss(ui::FourCC("OK  "));
    };
}

class KeyMediumPages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        fFolder = fs::temp_directory_path() / ("key-medium-pages-" + std::to_string(getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            ++fSaveRequests;
            answer.path = (fFolder / ("key-" + std::to_string(fSaveRequests) + ".rdh")).string();
            return 0;
        });
        gCopiesGone = gCopiesNotZeroed = 0;
        PanelSecret::SetWitness(&WatchCopy);
    }
    void TearDown() override
    {
        PanelSecret::SetWitness(nullptr);
        ui::SetPutFileHook(nullptr);
        ui::SetGetFileHook(nullptr);
        AssistentWindowTest::TearDown();
        fs::remove_all(fFolder);
    }
    fs::path LastKeyFile() const { return fFolder / ("key-" + std::to_string(fSaveRequests) + ".rdh"); }
    std::string Text(uint32_t id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(id)))
            field->GetText(text);
        return text;
    }
    // Next with the two password fields filled; the alerts shown.
    std::vector<std::string> NextWith(const std::string& password, const std::string& repetition)
    {
        Type(kPIN1, password);
        Type(kPIN2, repetition);
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        return steps.fAlerts;
    }
    // A key file of `user` made through the kernel, as a finished set-up
    // would have left it; its medium closed.
    void MakeKeyFile(const std::string& user, const std::string& password, int16_t verfahren = 150)
    {
        PanelSecret secret;
        secret.Assign(password);
        bridgetest::DialogSteps steps({}); // the kernel's removable-disk question
        ASSERT_EQ(assistkernel::CreateKeyFile("10020030", user, verfahren, secret.Span()), 0);
        ASSERT_EQ(assistkernel::CloseMedium("10020030", user, verfahren), 0);
    }
    // `verfahren`: the file's profile once the page has taken it.
    int32_t OpenWith(const std::string& user, const std::vector<std::string>& answers, int32_t verfahren = 150)
    {
        std::vector<bridgetest::DialogSteps::Step> steps;
        for (const std::string& answer : answers)
            steps.push_back(AnswerPassword(answer));
        assistkernel::CloseMedium("10020030", user, verfahren);
        bridgetest::DialogSteps dialogs(steps);
        return assistkernel::OpenMedium("10020030", user, verfahren);
    }
    void ExpectEveryCopyZeroed()
    {
        EXPECT_GT(gCopiesGone, 0) << "the pages read no password";
        EXPECT_EQ(gCopiesNotZeroed, 0) << "a password copy went without being zeroed";
    }

    fs::path fFolder;
    int fSaveRequests = 0;
};

// Whether an alert's text shows item `item` of the pages' messages (up to
// its first letter beyond ASCII: the alert's text is UTF-8, the list's Mac
// Roman).
bool Shows(const std::string& alert, int16_t item)
{
    std::string text = res::GetIndString(kAssistentPanelAlert, item);
    const auto wide = std::find_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
    text.erase(wide, text.end());
    return !text.empty() && alert.find(text) != std::string::npos;
}

TEST_F(KeyMediumPages, ANewKeyFileNeedsAPasswordTwiceAndIsPrivateAndOpensWithIt)
{
    ASSERT_NO_FATAL_FAILURE(Start(3361, 150, "kf-anna"));
    ASSERT_EQ(Current(), 3361);
    struct Case {
        const char* password;
        const char* repetition;
        int16_t alert;
    };
    const Case refused[] = {{"", "", 1}, {"", "geheim123", 1}, {"geheim123", "geheim124", 2}, {"geheim123", "", 2}};
    for (const Case& c : refused) {
        const std::vector<std::string> alerts = NextWith(c.password, c.repetition);
        EXPECT_EQ(Current(), 3361) << c.password << "/" << c.repetition;
        ASSERT_EQ(alerts.size(), 1u) << c.password << "/" << c.repetition;
        EXPECT_TRUE(Shows(alerts[0], c.alert)) << alerts[0];
    }
    EXPECT_EQ(fSaveRequests, 0);

    // An existing file needs no password: the fields go and are emptied.
    Type(kPIN1, "geheim123");
    Choose(ui::FourCC("OLD "));
    EXPECT_FALSE(Item(kPIN1)->IsShown());
    EXPECT_EQ(Text(kPIN1), "");
    Choose(ui::FourCC("NEW "));
    EXPECT_TRUE(Item(kPIN1)->IsShown());

    // Previous makes no file.
    Type(kPIN1, "geheim123");
    Type(kPIN2, "geheim123");
    Click(kAssistentBack);
    EXPECT_EQ(Current(), 3351);
    EXPECT_EQ(fSaveRequests, 0);
    EXPECT_EQ(assistkernel::KeyAliasExists("10020030", "kf-anna", 150), 0);
    EXPECT_EQ(StoredStage(), -1);

    Click(kAssistentNext); // the version page stores stage 20 and comes back here
    ASSERT_EQ(Current(), 3361);
    EXPECT_EQ(Text(kPIN1), "") << "a page shown anew holds no password";
    // The kernel's own question (the file lies on no removable disk) is
    // answered with its default, going on.
    const std::vector<std::string> asked = NextWith("geheim123", "geheim123");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(Shows(asked[0], 1) || Shows(asked[0], 2)) << asked[0];
    EXPECT_EQ(Current(), 3352);
    EXPECT_EQ(StoredStage(), 30);
    ASSERT_EQ(fSaveRequests, 1);
    struct stat info {};
    ASSERT_EQ(::stat(LastKeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(ReadFile(LastKeyFile()).find("geheim123"), std::string::npos);
    EXPECT_NE(fKonto->fVerfahren, 150) << "a new file's access takes the file's profile";
    EXPECT_EQ(OpenWith("kf-anna", {"geheim123"}, fKonto->fVerfahren), 0);
    ExpectEveryCopyZeroed();
}

class MouseMoveCounter : public QObject {
public:
    explicit MouseMoveCounter(int& count) : fCount(count) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The move that enters the area counts as a move within it too.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
            ++fCount;
        return false;
    }

private:
    int& fCount;
};

TEST_F(KeyMediumPages, FiftyMovesOverTheAreaLeaveNextInactiveAndTheFiftyFirstEnablesIt)
{
    ASSERT_NO_FATAL_FAILURE(Start(3353, 150, "seed-bert"));
    ASSERT_EQ(Current(), 3353);
    TView* area = Item(ui::FourCC("cntl"));
    ASSERT_NE(area, nullptr);
    auto* widget = static_cast<QWidget*>(ui::NativeWidget(area->GetHIView()));
    ASSERT_NE(widget, nullptr);
    TView* next = Item(kAssistentNext);
    TView* done = Item(ui::FourCC("sSED"));
    EXPECT_FALSE(next->IsViewEnabled());
    EXPECT_FALSE(done->IsShown());
    // The moves are counted as they reach the area: whether Qt's first move
    // into the window reaches it, and whether one enters it, depends on
    // where the pointer was before.
    int delivered = 0;
    MouseMoveCounter counter(delivered);
    widget->installEventFilter(&counter);
    int i = 0;
    while (delivered < 50 && i < 200) {
        QTest::mouseMove(widget, QPoint(10 + (i % 120) * 3, 10 + (i % 7) * 5));
        ++i;
    }
    ASSERT_EQ(delivered, 50);
    EXPECT_FALSE(next->IsViewEnabled()) << "fifty moves are not enough";
    EXPECT_FALSE(done->IsShown());
    Grab("seed-key-page-before");
    QTest::mouseMove(widget, QPoint(300, 120));
    widget->removeEventFilter(&counter);
    ASSERT_EQ(delivered, 51);
    EXPECT_TRUE(next->IsViewEnabled()) << "the fifty-first move enables Next";
    EXPECT_TRUE(done->IsShown());
    Grab("seed-key-page-after");
    // Previous generates no keys and goes back.
    Click(kAssistentBack);
    EXPECT_EQ(Current(), 3352);
}

TEST_F(KeyMediumPages, TheNewSecretOfEachMediumKindIsCheckedAsItsMediumNeeds)
{
    struct Case {
        int32_t verfahren;
        const char* secret;
        const char* repetition;
        int16_t alert;
    };
    const Case cases[] = {
        {20, "123456", "123456", 0},   {20, "12a456", "12a456", 31}, {20, "12345", "12345", 31},
        {227, "1234567", "1234567", 31}, {11, "12345", "12345", 0},  {11, "1234", "1234", 18},
        {11, "1234a", "1234a", 18},     {150, "1234567", "1234567", 0}, {150, "", "", 1},
        {20, "123456", "123457", 2},   {150, "geheim123", "geheim12", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckNewMediumSecret(c.verfahren, c.secret, c.repetition), c.alert)
            << c.verfahren << " " << c.secret;
}

TEST_F(KeyMediumPages, TheMediumKeyPageShowsTheLengthAndRefusesWhatTheMediumCannotTake)
{
    struct Case {
        int16_t verfahren;
        const char* digits;
        const char* typed;
        int16_t alert;
    };
    const Case cases[] = {{150, "8", "", 1},       {20, "6", "12a456", 31}, {20, "6", "12345", 31},
                          {11, "5", "1234", 18},   {229, "6", "1234567", 31}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Start(3431, c.verfahren, "mk-carla"));
        EXPECT_NE(Text(ui::FourCC("sDig")).find(c.digits), std::string::npos) << c.verfahren;
        EXPECT_EQ(Text(ui::FourCC("sDig")).find("^0"), std::string::npos);
        const std::vector<std::string> alerts = NextWith(c.typed, c.typed);
        EXPECT_EQ(Current(), 3431) << c.verfahren << " " << c.typed;
        ASSERT_EQ(alerts.size(), 1u) << c.verfahren << " " << c.typed;
        EXPECT_TRUE(Shows(alerts[0], c.alert)) << alerts[0];
        fKonto->Close(false);
        fKonto = nullptr;
    }
    ExpectEveryCopyZeroed();
}

TEST_F(KeyMediumPages, AKeyFilesPasswordChangesOnNextOnlyAndTheKernelRefusesAShortOne)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("mk-dora", "geheim123"));
    ASSERT_EQ(OpenWith("mk-dora", {"geheim123"}), 0);

    // Previous: nothing changes.
    ASSERT_NO_FATAL_FAILURE(Start(3431, 150, "mk-dora"));
    Type(kPIN1, "neuesGeheimnis");
    Type(kPIN2, "neuesGeheimnis");
    Click(kAssistentBack);
    EXPECT_EQ(Current(), 3331);
    fKonto->Close(false);
    fKonto = nullptr;
    EXPECT_EQ(OpenWith("mk-dora", {"geheim123"}), 0);

    // Seven characters: the kernel says why and the failure page shows.
    ASSERT_NO_FATAL_FAILURE(Start(3431, 150, "mk-dora"));
    const std::vector<std::string> alerts = NextWith("kurz123", "kurz123");
    EXPECT_EQ(Current(), kKontoAssistentFailure);
    EXPECT_EQ(alerts.size(), 1u) << "the kernel's own message on the short password";
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(Start(3431, 150, "mk-dora"));
    EXPECT_TRUE(NextWith("neuesGeheimnis", "neuesGeheimnis").empty());
    EXPECT_EQ(Current(), 3357);
    fKonto->Close(false);
    fKonto = nullptr;
    EXPECT_EQ(OpenWith("mk-dora", {"neuesGeheimnis"}), 0);
    EXPECT_NE(OpenWith("mk-dora", {"geheim123", "", "", ""}), 0) << "the old password opens it no more";
    ExpectEveryCopyZeroed();
}

// The kernel of this build keeps no key alias for a key file it makes, so
// the pages meet only accesses without one: the bank-code page's removal
// runs and finds nothing, the profile page leads to the password page.
TEST_F(KeyMediumPages, TheNewFilesBankCodePageWorksOnNextOnlyAndTheProfilePageLeadsByTheAlias)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("blz-emil", "geheim123", 10));
    ASSERT_NO_FATAL_FAILURE(Start(3325, 10, "blz-emil"));
    FillBankCodePage("blz-emil", "blz-emil");
    Click(kAssistentBack);
    EXPECT_EQ(Current(), 3314);
    EXPECT_EQ(StoredStage(), -1) << "Previous stores nothing";

    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3325, 10, "blz-emil"));
    FillBankCodePage("blz-emil", "blz-emil");
    Click(kAssistentNext);
    EXPECT_EQ(StoredStage(), 10);
    EXPECT_EQ(assistkernel::KeyAliasExists("10020030", "blz-emil", 10), 0);
    EXPECT_NE(Current(), kKontoAssistentFailure);

    TView* view = Window()->CreateViewsFromResource(nullptr, nullptr, 3326, VPoint{});
    auto* page = dynamic_cast<TKontoDiskProfilAssistentPanel*>(view);
    ASSERT_NE(page, nullptr);
    page->fHandler = fKonto;
    EXPECT_EQ(page->GetTargetPanelID(kAssistentNext), 3324);
    EXPECT_EQ(page->GetTargetPanelID(kAssistentBack), 3325);
    view->Free();
}

TEST_F(KeyMediumPages, ThePasswordPageMakesTheFileOnNextOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start(3324, 150, "pin-gerd"));
    struct Case {
        const char* password;
        const char* repetition;
        int16_t alert;
    };
    const Case refused[] = {{"", "egal", 1}, {"geheim123", "geheim321", 2}};
    for (const Case& c : refused) {
        const std::vector<std::string> alerts = NextWith(c.password, c.repetition);
        EXPECT_EQ(Current(), 3324);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_TRUE(Shows(alerts[0], c.alert)) << alerts[0];
    }
    Type(kPIN1, "geheim123");
    Type(kPIN2, "geheim123");
    Click(kAssistentBack);
    EXPECT_EQ(Current(), 3326);
    EXPECT_EQ(fSaveRequests, 0);
    EXPECT_EQ(StoredStage(), -1);

    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3324, 150, "pin-gerd"));
    EXPECT_LE(NextWith("geheim123", "geheim123").size(), 1u) << "at most the kernel's removable-disk question";
    EXPECT_EQ(Current(), 3328);
    EXPECT_EQ(fSaveRequests, 1);
    EXPECT_EQ(StoredStage(), 30);
    EXPECT_EQ(OpenWith("pin-gerd", {"geheim123"}), 0);
    ExpectEveryCopyZeroed();
}

TEST_F(KeyMediumPages, AnExistingFileIsChosenOnNextOnlyAndACancelledPasswordIsThePagesResult)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("old-hans", "geheim123"));
    const std::string path = LastKeyFile().string();
    ASSERT_EQ(assistkernel::DeleteKeyAlias("10020030", "old-hans", 150), 0);
    int fileRequests = 0;
    ui::SetGetFileHook([&](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        ++fileRequests;
        paths = {path};
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Start(3314, 150));
    Choose(ui::FourCC("OLD "));
    Click(kAssistentBack);
    EXPECT_EQ(fileRequests, 0) << "Previous chooses no file";

    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3314, 150));
    Choose(ui::FourCC("OLD "));
    {
        bridgetest::DialogSteps steps({AnswerPassword(""), AnswerPassword(""), AnswerPassword("")});
        Click(kAssistentNext);
    }
    EXPECT_EQ(fileRequests, 1);
    EXPECT_EQ(Current(), kKontoAssistentFailure) << "the chooser's answer is the page's result";
}

TEST_F(KeyMediumPages, TheMovePagesLeadByTargetAndMediumAndACardToFileMoveNeedsThePasswordTwice)
{
    struct Case {
        int16_t verfahren;
        int16_t page;
        uint32_t choice;
        int16_t next;
        bool forced;
    };
    const uint32_t toFile = ui::FourCC("HBCD"), toCard = ui::FourCC("HBCC");
    const Case cases[] = {{150, 3436, toFile, 3439, false},
                          {11, 3436, toFile, 3440, false},
                          {150, 3434, toCard, 3437, true},
                          {11, 3434, toCard, 3438, true}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Start(c.page, c.verfahren, "move-ida"));
        Choose(c.choice);
        Click(kAssistentNext);
        EXPECT_EQ(Current(), c.next) << c.page << " " << c.verfahren;
        bool forced = !c.forced;
        EXPECT_TRUE(fKonto->GetBoolValue("forceProfilWechsel", forced));
        EXPECT_EQ(forced, c.forced) << c.page;
        if (c.next == 3440) {
            // From a card to a new key file: the password twice alike.
            std::vector<std::string> alerts = NextWith("", "");
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(Shows(alerts[0], 1)) << alerts[0];
            alerts = NextWith("geheim123", "geheim321");
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(Shows(alerts[0], 2)) << alerts[0];
            // Previous moves nothing.
            Type(kPIN1, "geheim123");
            Type(kPIN2, "geheim123");
            Click(kAssistentBack);
            EXPECT_EQ(Current(), 3436);
            EXPECT_EQ(StoredStage(), -1);
            EXPECT_EQ(fKonto->fVerfahren, 11);
        }
        fKonto->Close(false);
        fKonto = nullptr;
    }
    ExpectEveryCopyZeroed();
}

} // namespace key_medium_pages_test
