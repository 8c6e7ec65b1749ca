// The requests through which the kernel talks to the user: the protocol
// lines of return, progress and bank messages, the prompt of a PIN request
// and its saved secret in the password store (whose file never holds the
// PIN), the alert's buttons, the class-2 reader window's texts, the system
// information and the two-step procedure and TAN-medium questions with
// their dialogs answered offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeRequestRecords.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoMessenger.h"
#include "UNumbers.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UPassword.h"
#include "UPopup.h"
#include "UProtokollHandler.h"
#include "UUser.h"
#include "resources/ResourceManager.h"
#include "security/PasswordStore.h"
#include "ui/Menus.h"

namespace bridge_requests_test {

using bridgetest::Short;

// Collects the protocol lines instead of showing them.
class TRecordingHandler : public THBCIOutputHandler {
public:
    // Takes ownership of the item: what the tests need is copied out first, then the item is
    // freed. Reading the item after Free, or leaving Free out, would be an error or a leak.
    void ProtokollAddLine(THBCIProtokollItem* item) override
    {
        lines.push_back({item->Kind(), item->IsDetail(), item->IsBankMessage(), item->MacRomanBytes()});
        item->Free();
    }
    void ZugangChangeHook() override { ++zugangChanges; }
    // Sets the two flags that make the handler ask even when one choice alone remains. They stay
    // set for the life of this handler, which SetUp makes anew for each test.
    void AlwaysAsk(bool verfahren, bool medium)
    {
        fAlwaysAskVerfahren = verfahren;
        fAlwaysAskMedium = medium;
    }
    struct Line {
        int16_t kind;
        bool detail;
        bool bankMessage;
        std::string text;
    };
    std::vector<Line> lines;
    int zugangChanges = 0;
};

// Answers the front dialog once it shows: `look` sees its window first,
// then the dialog is dismissed with `item`.
std::unique_ptr<bridgetest::DialogSteps> Answer(uint32_t item, std::function<void(TWindow&)> look = {})
{
    // The step runs later, during the request, so item and look are copied into it. The caller
    // keeps the returned object in a local while the request runs and asks its Done() whether the
    // dialog came. Variables that look itself captures by reference must live as long.
    return std::make_unique<bridgetest::DialogSteps>(std::vector<bridgetest::DialogSteps::Step>{
        [item, look](TWindow& window, TDialogView& dialog) {
            if (look)
                look(window);
            dialog.Dismiss(item);
        }});
}

// A missing view and a view of another class both give an empty string. A test that expects an
// empty text should therefore make sure by other means that the dialog was really seen.
std::string ItemText(TWindow& window, uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(id)))
        field->GetText(text);
    return text;
}

class BridgeRequests : public ::testing::Test {
protected:
    // Googletest runs this once for each suite, and the derived fixtures SavedSecrets and
    // ReferenzNummer inherit it. The three start calls therefore have to bear being repeated
    // within one program run.
    static void SetUpTestSuite()
    {
        bridgetest::StartBridgeViews();
        InitUPassword();
        InitBridgeViewClasses();
    }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        // The dialogs' popup menus come from the application's resource file.
        fSavedResources = UseApplicationResources();
        fHandler = new TRecordingHandler();
        fHandler->InitHBCIOutputHandler();
    }
    void TearDown() override
    {
        // Goes back in the opposite order of SetUp: the handler is freed while the resources and
        // the application it was made under are still there.
        fHandler->Free();
        RestoreApplicationResources(fSavedResources);
        bridgetest::FreeBridgeApplication();
    }
    // The record refers to the bytes of fBank and fUser. Texts that a test adds must likewise be
    // named Short objects that last until the request has returned.
    HBCICallbackRecord Request(int32_t kind) { return bridgetest::Request(kind, fBank, fUser); }
    TRecordingHandler* fHandler = nullptr;
    int16_t fSavedResources = 0;
    Short fBank{"12030000"};
    Short fUser{"kennung"};
};

// ---- return, progress and bank messages

TEST(RueckmeldungLine, ReadsAsCodeTextReferenceAndElement)
{
    // Describes the parts of a line: "-" in front if the message is not from the bank, the code
    // with four digits, the text without one closing full stop, the reference in brackets, then ";
    // " and the element. " = " and the value follow only if there is a value.
    struct Case {
        bool fromBank;
        int32_t code;
        const char* text;
        const char* name;
        const char* value;
        const char* reference;
        const char* line;
        RueckmeldungFollowUp followUp;
    };
    // Code 10 without the bank becomes "-0010". Of the two full stops in the 3920 row one is left,
    // since a single one is dropped. Codes 3990 and 3991 report a changed access whether or not
    // the message comes from the bank.
    const Case cases[] = {
        {false, 10, "Nachricht entgegengenommen", "", "", "", "-0010 Nachricht entgegengenommen; ",
         RueckmeldungFollowUp::kNone},
        {true, 9050, "Teilweise fehlerhaft.", "", "", "", "9050 Teilweise fehlerhaft; ", RueckmeldungFollowUp::kNone},
        {true, 3040, "Es liegen weitere Informationen vor", "Aufsetzpunkt", "4711", "2",
         "3040 Es liegen weitere Informationen vor (2 ); Aufsetzpunkt = 4711", RueckmeldungFollowUp::kNone},
        {true, 20, "Auftrag ausgef\x81hrt", "Konto", "", "", "0020 Auftrag ausgef\x81hrt; Konto",
         RueckmeldungFollowUp::kNone},
        {true, 3920, "Zugelassene Verfahren..", "", "", "", "3920 Zugelassene Verfahren.; ",
         RueckmeldungFollowUp::kNone},
        {true, 3990, "Zugang ge\x8Andert", "", "", "", "3990 Zugang ge\x8Andert; ", RueckmeldungFollowUp::kZugangChanged},
        {false, 3991, "Zugang ge\x8Andert", "", "", "", "-3991 Zugang ge\x8Andert; ",
         RueckmeldungFollowUp::kZugangChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RueckmeldungFollowUp followUp = RueckmeldungFollowUp::kNone;
        EXPECT_EQ(FormatRueckmeldungLine({c.fromBank, c.code, c.text, c.name, c.value, c.reference}, followUp),
                  c.line);
        EXPECT_EQ(followUp, c.followUp);
    }
}

TEST(RueckmeldungLine, TheStartDateHintFollowsOnlyTheExactTextAndElement)
{
    // These tests have no fixture that opens the application's resources, so the file is opened
    // here. The check for an empty hint matters too: with an empty one the comparison of line ends
    // would prove little.
    ASSERT_GT(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE), 0);
    const std::string hint = res::GetIndString(kHBCIReturnHints, kHBCIVonDatumHint);
    ASSERT_FALSE(hint.empty());
    const std::string text = "*VON-Datum ung\x9F" "ltig.";
    const std::string element = "Kontoums\x8A" "tze anfordern (Zeitraum)";
    struct Case {
        bool fromBank;
        int32_t code;
        std::string text;
        std::string element;
        bool hinted;
    };
    // The first row has everything that brings the hint. Each other row changes one thing: the
    // sender, the last character of the text, the element's name or the code. So the text is
    // compared exactly, and a similar wording gets no hint.
    const Case cases[] = {
        {true, 9130, text, element, true},
        {false, 9130, text, element, false},
        {true, 9130, "*VON-Datum ung\x9F" "ltig!", element, false},
        {true, 9130, text, "Kontoums\x8A" "tze anfordern", false},
        {true, 9120, text, element, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.element);
        // Has no start value on purpose of the check below: FormatRueckmeldungLine must write the
        // follow-up in every case, including those without one.
        RueckmeldungFollowUp followUp;
        const std::string line = FormatRueckmeldungLine({c.fromBank, c.code, c.text, c.element, "", ""}, followUp);
        // The hint stands on a line of its own, after a CR at the end of the normal line, and the
        // length check makes sure that there is more than the hint.
        EXPECT_EQ(line.size() > hint.size() && line.ends_with("\r" + hint), c.hinted) << line;
        EXPECT_EQ(followUp == RueckmeldungFollowUp::kVonDatumHint, c.hinted);
    }
}

TEST_F(BridgeRequests, ReturnMessagesBecomeLinesOfTheirKindAndTheAccessChangeCallsTheHook)
{
    const Short text("Auftrag ausgef\x81hrt.");
    const Short empty("");
    struct Case {
        int32_t code;
        uint8_t notice;
        int16_t kind;
        int hooks;
    };
    // The code decides the kind: 20 is a success, 3060 and 3990 are warnings, 9050 is an error.
    // The notice flag has no part in that and only makes the line a detail. Of these codes 3990
    // alone calls the hook, once.
    for (const Case& c : {Case{20, 0, kProtokollErfolg, 0}, Case{3060, 1, kProtokollWarnung, 0},
                          Case{3990, 0, kProtokollWarnung, 1}, Case{9050, 1, kProtokollFehler, 0}}) {
        SCOPED_TRACE(c.code);
        // The handler serves all cases of the loop, so lines and count are cleared before each
        // one.
        fHandler->lines.clear();
        fHandler->zugangChanges = 0;
        HBCICallbackRecord record = Request(kHBCICallbackRueckmeldung);
        record.rueckmeldung = {1, c.notice, c.code, text, empty, empty, empty};
        EXPECT_EQ(fHandler->Rueckmeldung(record), 0);
        ASSERT_EQ(fHandler->lines.size(), 1u);
        EXPECT_EQ(fHandler->lines[0].kind, c.kind);
        EXPECT_EQ(fHandler->lines[0].detail, c.notice != 0);
        EXPECT_FALSE(fHandler->lines[0].bankMessage);
        EXPECT_EQ(fHandler->zugangChanges, c.hooks);
    }
}

TEST(BankMessageText, LineEndsBecomeOneBreakEachAndTheLengthIsCut)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A CR directly before an LF turns into a blank and the LF into the break, so "eins\r\nzwei"
    // becomes "eins \rzwei" with one break, not two. A CR or LF standing alone becomes a break
    // without a blank. The subject, a colon, a blank and a break come first.
    const Case cases[] = {
        {"eins\r\nzwei", "Bank: \reins \rzwei"},
        {"eins\nzwei\n", "Bank: \reins\rzwei\r"},
        {"eins\rzwei", "Bank: \reins\rzwei"},
        {"\r\n\r\n", "Bank: \r \r \r"},
        {"ende\r", "Bank: \rende\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BankMessageText("Bank", reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                  static_cast<int32_t>(c.bytes.size())),
                  c.text);
    }
    // 40000 bytes are cut to 32767, the largest signed 16-bit number. The limit applies to the
    // message alone: the four characters of "B: \r" come on top and make 32771.
    const std::string longMessage(40000, 'x');
    EXPECT_EQ(BankMessageText("B", reinterpret_cast<const uint8_t*>(longMessage.data()), 40000).size(),
              std::string("B: \r").size() + 32767);
    // A null pointer with a positive length and a negative length with valid bytes both count as
    // an empty message. The line with the subject is still made.
    EXPECT_EQ(BankMessageText("B", nullptr, 12), "B: \r");
    EXPECT_EQ(BankMessageText("B", reinterpret_cast<const uint8_t*>(longMessage.data()), -5), "B: \r");
}

TEST_F(BridgeRequests, BankAndProgressMessagesAreLinesOfKindZero)
{
    const std::string bytes = "Wartungsarbeiten\r\nam Sonntag";
    const Short subject("Hinweis");
    HBCICallbackRecord bank = Request(kHBCICallbackBankMessage);
    bank.bankMessage = {subject, static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())};
    EXPECT_EQ(fHandler->BankMessage(bank), 0);
    const Short text("Verbindung aufgebaut");
    HBCICallbackRecord message = Request(kHBCICallbackMessage);
    // The 1 marks the message as a detail. The bank message has no such flag and is marked as a
    // bank message instead, although both lines are of the same kind.
    message.message = {text, 1};
    EXPECT_EQ(fHandler->Message(message), 0);
    ASSERT_EQ(fHandler->lines.size(), 2u);
    EXPECT_EQ(fHandler->lines[0].kind, kProtokollHinweis);
    EXPECT_TRUE(fHandler->lines[0].bankMessage);
    EXPECT_FALSE(fHandler->lines[0].detail);
    EXPECT_EQ(fHandler->lines[0].text, "Hinweis: \rWartungsarbeiten \ram Sonntag");
    EXPECT_EQ(fHandler->lines[1].kind, kProtokollHinweis);
    EXPECT_TRUE(fHandler->lines[1].detail);
    EXPECT_FALSE(fHandler->lines[1].bankMessage);
    EXPECT_EQ(fHandler->lines[1].text, "Verbindung aufgebaut");
}

// ---- PINs, passwords and saved secrets

TEST_F(BridgeRequests, ThePinPromptIsChosenByUserIdRequiredFlagAndDescription)
{
    struct Case {
        bool user;
        bool required;
        bool description;
        int16_t item;
    };
    // The items follow a scheme: 4 with a user ID, 6 without, one more if the entry is optional,
    // and 8 more with a description. An optional entry without user but with description gives 6 +
    // 1 + 8 = 15.
    const Case cases[] = {{true, true, false, 4},   {true, true, true, 12},  {true, false, false, 5},
                          {true, false, true, 13},  {false, true, false, 6}, {false, true, true, 14},
                          {false, false, false, 7}, {false, false, true, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::string expected = res::GetIndString(kHBCIFilePrompts, c.item);
        // A missing resource string would be empty on both sides and the comparison would pass, so
        // this is ruled out first.
        ASSERT_FALSE(expected.empty());
        // Without a user ID the bank code is passed in but not expected in the text. "^2" is
        // replaced in either case, by nothing if there is no description, so no placeholder is
        // left for the user to see.
        if (c.user) {
            ReplaceSubstring(expected, "^0", "12030000");
            ReplaceSubstring(expected, "^1", "kennung");
        }
        ReplaceSubstring(expected, "^2", c.description ? "Karte 1" : "");
        EXPECT_EQ(SecureTextPrompt(c.user, c.required, c.description, "12030000", c.user ? "kennung" : "",
                                   c.description ? "Karte 1" : ""),
                  expected);
    }
}

// The logged-in user keeps secrets in the password store, which lives in a
// temporary folder for the test.
class SavedSecrets : public BridgeRequests {
protected:
    // The store is moved to the temporary folder before a test can save something, so a
    // developer's own saved passwords are not touched. The user entity with fKeychain set, reached
    // through the neighbours, is what tells the program that the store is in use.
    void SetUp() override
    {
        BridgeRequests::SetUp();
        security::SetPasswordStoreFolder(fFolder.Path());
        fUserEntity = static_cast<TUser*>(NewObjectOfClass(&TUser::ClassRef()));
        fUserEntity->fKeychain = true;
        fNeighbours.fUser = fUserEntity;
        fPrevious = GetEigenkontoNeighbours();
        SetEigenkontoNeighbours(&fNeighbours);
    }
    void TearDown() override
    {
        // The neighbours point to the user, so the former ones are put back before the user is
        // freed.
        SetEigenkontoNeighbours(fPrevious);
        fUserEntity->Free();
        security::SetPasswordStoreFolder("");
        BridgeRequests::TearDown();
    }
    // Fills a request for the saved secret under service and account, the same pair of texts the
    // tests pass to KeychainAddPassword. The record refers to members of the fixture, so it may be
    // returned and changed freely while the fixture lives.
    HBCICallbackRecord SecureRequest(int32_t kind, int16_t minLength, int16_t maxLength)
    {
        HBCICallbackRecord record = Request(kind);
        record.secureText.description = fEmpty;
        record.secureText.prompt = fLabel;
        record.secureText.mustEnter = 1;
        record.secureText.minLength = minLength;
        record.secureText.maxLength = maxLength;
        record.secureText.savedKey1 = fService;
        record.secureText.savedKey2 = fAccount;
        return record;
    }
    // Reads the file itself, past the store's own functions, to see what lies on the disk. A
    // missing file gives an empty string, in which no secret would be found either, so the caller
    // checks for content first.
    std::string StoreBytes()
    {
        std::ifstream in(fFolder.File("passwords"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testfiles::TempFolder fFolder;
    bridgetest::TLoggedInUser fNeighbours;
    EigenkontoNeighbours* fPrevious = nullptr;
    TUser* fUserEntity = nullptr;
    Short fEmpty{""};
    Short fLabel{"PIN"};
    Short fService{"Zentavo PIN"};
    Short fAccount{"12030000 kennung"};
};

TEST_F(SavedSecrets, ASavedPinWithinTheLimitsIsAnsweredWithoutADialogAndTheStoreHidesIt)
{
    const std::string pin = "73915";
    ASSERT_EQ(KeychainAddPassword("Zentavo PIN", "12030000 kennung", pin), 0);
    // Five characters lie within 5 to 6, so the saved PIN is used. No dialog answer is prepared
    // here, because the request has to return without one.
    HBCICallbackRecord record = SecureRequest(kHBCICallbackGetSecureText, 5, 6);
    EXPECT_EQ(fHandler->GetSecureText(record), 0);
    EXPECT_EQ(InlineText(record.secureText.secret), pin);
    const std::string store = StoreBytes();
    ASSERT_FALSE(store.empty());
    EXPECT_EQ(store.find(pin), std::string::npos);
    EXPECT_EQ(store.find("12030000 kennung"), std::string::npos);
}

TEST_F(SavedSecrets, ASavedPinOutsideTheLimitsIsIgnoredAndTheDialogAsks)
{
    ASSERT_EQ(KeychainAddPassword("Zentavo PIN", "12030000 kennung", "7391"), 0);
    // The four characters of "7391" are too few for 5 to 8 and too many for 2 to 3, so both ends
    // of the range are tried. The saved secret stays in the store and is merely not used.
    for (const auto& [minLength, maxLength] : {std::pair<int16_t, int16_t>{5, 8}, {2, 3}}) {
        SCOPED_TRACE(minLength);
        std::string prompt;
        const auto answer = Answer(ui::FourCC("CNCL"), [&](TWindow& window) { prompt = ItemText(window, ui::FourCC("PRMT")); });
        HBCICallbackRecord record = SecureRequest(kHBCICallbackGetSecureText, minLength, maxLength);
        EXPECT_EQ(fHandler->GetSecureText(record), -128);
        // One finished step proves that the dialog came up. The cancelled request answers -128 and
        // leaves the secret's length byte at 0, so the unsuitable PIN does not leak into the
        // answer.
        EXPECT_TRUE(answer->Done() == 1);
        EXPECT_EQ(record.secureText.secret[0], 0);
        EXPECT_EQ(prompt, SecureTextPrompt(true, true, false, "12030000", "kennung", ""));
    }
}

// The PIN/TAN medium asks its first PIN with the save option 1 (and a card
// with its option value): the dialog says nothing of a wrong password on
// that ask, whatever the option.
TEST_F(SavedSecrets, TheSaveOptionIsNoWrongPasswordLine)
{
    for (const int16_t option : {int16_t{0}, int16_t{1}, int16_t{3}}) {
        SCOPED_TRACE(option);
        // The start text differs from the expected empty one, so the final check can't pass unless
        // the dialog was opened and its line was read.
        std::string retry = "not read";
        const auto answer =
            Answer(ui::FourCC("CNCL"), [&](TWindow& window) { retry = ItemText(window, ui::FourCC("RTRY")); });
        HBCICallbackRecord record = SecureRequest(kHBCICallbackGetSecureText, 5, 8);
        record.secureText.saveOption = option;
        EXPECT_EQ(fHandler->GetSecureText(record), -128);
        EXPECT_TRUE(answer->Done() == 1);
        EXPECT_EQ(retry, "");
    }
}

// Walks one entry through its life: insert, read, update, delete. KeychainGetPassword looks at the
// store directly after the steps that change it, so a handler that merely returned 0 would be
// noticed.
TEST_F(SavedSecrets, TheSavedSecretOperationsActOnlyWithTheStoreInUse)
{
    const Short trust("HBCI Vertrauenseinstellung");
    HBCICallbackRecord insert = SecureRequest(kHBCICallbackInsertSavedSecureText, 0, 0);
    insert.secureText.savedKey1 = trust;
    SetInlineText(insert.secureText.secret, "geheim");
    // The trust settings never show the notice about the store (a modal
    // alert would keep this call from returning).
    EXPECT_EQ(fHandler->InsertSavedSecureText(insert), 0);
    std::string saved;
    EXPECT_EQ(KeychainGetPassword("HBCI Vertrauenseinstellung", "12030000 kennung", saved), 0);
    EXPECT_EQ(saved, "geheim");

    HBCICallbackRecord get = SecureRequest(kHBCICallbackGetSavedSecureText, 0, 0);
    get.secureText.savedKey1 = insert.secureText.savedKey1;
    EXPECT_EQ(fHandler->GetSavedSecureText(get), 0);
    EXPECT_EQ(InlineText(get.secureText.secret), "geheim");

    HBCICallbackRecord update = SecureRequest(kHBCICallbackUpdateSavedSecureText, 0, 0);
    update.secureText.savedKey1 = insert.secureText.savedKey1;
    SetInlineText(update.secureText.secret, "anders");
    EXPECT_EQ(fHandler->UpdateSavedSecureText(update), 0);
    EXPECT_EQ(KeychainGetPassword("HBCI Vertrauenseinstellung", "12030000 kennung", saved), 0);
    EXPECT_EQ(saved, "anders");

    HBCICallbackRecord erase = SecureRequest(kHBCICallbackDeleteSavedSecureText, 0, 0);
    erase.secureText.savedKey1 = insert.secureText.savedKey1;
    EXPECT_EQ(fHandler->DeleteSavedSecureText(erase), 0);
    EXPECT_NE(KeychainGetPassword("HBCI Vertrauenseinstellung", "12030000 kennung", saved), 0);

    // Without the store in use: -43 for reading, nothing done otherwise.
    fUserEntity->fKeychain = false;
    // The text is a marker: a refused read must leave the record's secret as it was and not empty
    // it.
    SetInlineText(get.secureText.secret, "unver\x8A" "ndert");
    EXPECT_EQ(fHandler->GetSavedSecureText(get), -43);
    EXPECT_EQ(InlineText(get.secureText.secret), "unver\x8A" "ndert");
    // Inserting answers 0 although nothing is stored, so a caller can't tell from the result
    // whether the secret was kept. The direct look into the store shows that it was not.
    EXPECT_EQ(fHandler->InsertSavedSecureText(insert), 0);
    EXPECT_NE(KeychainGetPassword("HBCI Vertrauenseinstellung", "12030000 kennung", saved), 0);
    fUserEntity->fKeychain = true;
    // The store is in use again and the second key is empty, which gives the same -43 as a store
    // that is not in use.
    get.secureText.savedKey2 = fEmpty;
    EXPECT_EQ(fHandler->GetSavedSecureText(get), -43);
}

// ---- reference numbers

// An own account that counts its saves instead of writing a database.
class TCountingKonto : public TEigenkonto {
public:
    // Does not call the inherited Save, so no database is needed. The number of saves shows how
    // often the day counter was written back to the account.
    void Save(void*, int32_t) override { ++saves; }
    int saves = 0;
};

class ReferenzNummer : public BridgeRequests {
protected:
    void SetUp() override
    {
        BridgeRequests::SetUp();
        // The entity unit has to be started before the first account is made. The account is then
        // listed in fAccounts, which takes the place of the global messenger, so the handler finds
        // this account by its BIC and IBAN.
        entitytest::StartEntityUnit();
        fKonto = new TCountingKonto();
        fKonto->IEigenkonto(0, nullptr);
        fKonto->fIBAN = "DE02120300000000202051";
        fKonto->fBIC = "BYLADEM1001";
        fAccounts.fAccounts = {fKonto};
        fBefore = gKontoMessenger;
        gKontoMessenger = &fAccounts;
        // The function reads fToday at each call, so a test moves to the next day by assigning the
        // member.
        SetTodayForTesting([this] { return fToday; });
    }
    void TearDown() override
    {
        // The date function refers to this fixture and the messenger lists the account, so both
        // are put back before the account is released.
        SetTodayForTesting(nullptr);
        gKontoMessenger = fBefore;
        ReleaseEntity(fKonto);
        BridgeRequests::TearDown();
    }
    std::string Next(int32_t kind, const char* bank = "BYLADEM1001", const char* account = "DE02120300000000202051")
    {
        const Short bankText(bank);
        const Short accountText(account);
        HBCICallbackRecord record = Request(kHBCICallbackGetReferenzNummer);
        record.bankCode = bankText;
        record.referenzNummer.konto = accountText;
        record.referenzNummer.auftragsArt = kind;
        // Puts an old text into the answer field. If the handler finds no number it has to empty
        // the field, otherwise "alt" would come back. The request itself answers 0 in both cases,
        // so the text alone tells the outcome.
        SetInlineText(record.referenzNummer.referenzNummer, "alt");
        EXPECT_EQ(fHandler->GetReferenzNummer(record), 0);
        return InlineText(record.referenzNummer.referenzNummer);
    }
    TCountingKonto* fKonto = nullptr;
    bridgetest::TListedAccounts fAccounts;
    TKontoMessenger* fBefore = nullptr;
    DMYLong fToday = MakeDMYLong(2026, 12, 16);
};

TEST_F(ReferenzNummer, TheDayCounterRunsFrom01To99ThenStartsAgainAndANewDayStartsAt01)
{
    // Kind 3 (SEPA) finds the account by BIC and IBAN: the counter, then the
    // date and the time.
    std::string first = Next(3);
    ASSERT_EQ(first.size(), 16u) << first;
    EXPECT_EQ(first.substr(0, 10), "0120261216");
    // The first call gave 01 and the loop makes 98 more, up to 99. The next one starts again at 01
    // without a 00 in between. That makes 100 numbers and as many saves, so each number given out
    // is saved at once.
    for (int expected = 2; expected <= 99; ++expected) {
        char counter[3];
        std::snprintf(counter, sizeof counter, "%02d", expected);
        EXPECT_EQ(Next(3).substr(0, 2), counter);
    }
    EXPECT_EQ(Next(3).substr(0, 2), "01");
    EXPECT_EQ(fKonto->saves, 100);
    fToday = MakeDMYLong(2026, 12, 17);
    // The counter stood at 01 after starting again, so on the same day 02 would follow. That 01
    // comes once more shows the effect of the new date.
    EXPECT_EQ(Next(3).substr(0, 10), "0120261217");
    EXPECT_EQ(fKonto->saves, 101);
}

TEST_F(ReferenzNummer, WithoutAMatchingAccountOrForAnotherKindTheNumberIsEmpty)
{
    EXPECT_EQ(Next(3, "BYLADEM1001", "DE89370400440532013000"), "");
    EXPECT_EQ(Next(4), "");
    EXPECT_EQ(Next(0), "");
    // A request that gets no number must not use up a step of the counter or write the account.
    EXPECT_EQ(fKonto->saves, 0);
}

// ---- alerts, system information, class-2 reader window

TEST(RequestAlert, ButtonTitlesAndTheCancelAnswer)
{
    struct Case {
        int16_t cancelButton;
        std::string title1, title2, title3;
        std::string defaultTitle, cancelTitle, otherTitle;
    };
    // The first title replaces the default unless it is empty. An empty second title keeps
    // "Abbrechen" if there is a cancel button and clears it if there is none. The third replaces
    // the template's "Sonst" even when empty, so a button that was not asked for does not appear.
    const Case cases[] = {
        {2, "", "", "", "OK", "Abbrechen", ""},
        {2, "Senden", "Nein", "Sp\x8Ater", "Senden", "Nein", "Sp\x8Ater"},
        {0, "", "", "Mehr", "OK", "", "Mehr"},
        {0, "Ja", "Nein", "", "Ja", "Nein", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title1 + "/" + c.title2);
        SAlrTemplate alert;
        alert.defaultTitle = "OK";
        alert.cancelTitle = "Abbrechen";
        alert.otherTitle = "Sonst";
        SetRequestAlertButtons(alert, 2, 1, c.cancelButton, c.title1, c.title2, c.title3);
        EXPECT_EQ(alert.kind, 2);
        EXPECT_EQ(alert.defaultButton, 1);
        EXPECT_EQ(alert.cancelButton, c.cancelButton);
        EXPECT_EQ(alert.defaultTitle, c.defaultTitle);
        EXPECT_EQ(alert.cancelTitle, c.cancelTitle);
        EXPECT_EQ(alert.otherTitle, c.otherTitle);
    }
    for (int16_t chosen = 1; chosen <= 3; ++chosen) {
        // With cancel button 0 no choice counts as cancelling. With 2 the second button gives -128
        // and the others 0.
        EXPECT_EQ(RequestAlertResult(chosen, 0), 0);
        EXPECT_EQ(RequestAlertResult(chosen, 2), chosen == 2 ? -128 : 0);
    }
}

TEST_F(BridgeRequests, TheSystemInformationNamesItsFiveLinesInOrder)
{
    HBCICallbackRecord record = Request(kHBCICallbackGetSystemInfo);
    EXPECT_EQ(fHandler->GetSystemInfo(record), 0);
    const std::string info = InlineText(record.systemInfo.info);
    std::vector<std::string> keys;
    size_t start = 0;
    // Takes the text apart at the CRs. The last line must end in one too, otherwise the assertion
    // in the loop fails. The key is what stands before the first blank, and start then moves past
    // the break to the next line.
    while (start < info.size()) {
        const size_t end = info.find('\r', start);
        ASSERT_NE(end, std::string::npos) << info;
        const std::string line = info.substr(start, end - start);
        keys.push_back(line.substr(0, line.find(' ')));
        start = end + 1;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ZVVersion", "SUVersion", "machineType", "systemVersion", "FreeMem"}));
    EXPECT_NE(info.find("systemVersion $10A0\r"), std::string::npos) << info;
    // The version is written as "$" and hexadecimal digits, so 0x1049 reads as "$1049" and not as
    // a decimal number.
    EXPECT_EQ(SystemVersionText(0x1049), "$1049");
}

TEST(Class2Texts, HintPromptsAndTitleFollowTheWordingBytes)
{
    ASSERT_GT(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE), 0);
    // Builds the expected text from the resource string with the given placeholders filled in, so
    // the test checks which item is chosen and what is put in, not the wording.
    auto item = [](int16_t n, std::initializer_list<std::pair<const char*, const char*>> params) {
        std::string text = res::GetIndString(kHBCIFilePrompts, n);
        for (const auto& [key, value] : params)
            ReplaceSubstring(text, key, value);
        return text;
    };
    std::string digits = res::GetIndString(1050, 4);
    ReplaceSubstring(digits, "^0", "6");

    Class2Prompts change;
    change.bankCode = "12030000";
    change.userID = "kennung";
    change.titleName = "Karte";
    change.oldPrompt = "Alte PIN";
    change.newPrompt = "Neue PIN";
    change.confirmPrompt = "Wiederholung";
    // This flag leads to title item 26. The second example has the flag unset and a new prompt and
    // gets item 25, the third has nothing but an old prompt and gets item 24.
    change.titleWording = true;
    change.hintWording = true;
    change.digitCount = 6;
    const Class2Texts changed = ComposeClass2Texts(change);
    EXPECT_EQ(changed.displayText, "Alte PIN (" + digits + ")");
    EXPECT_EQ(changed.title, item(26, {{"^0", "Karte"}}));
    // Several prompts are numbered and put on lines of their own, with the note on the digits
    // after the first one alone. A single prompt, as in the next example, follows without a
    // number. The opening item is 4 with a user ID and 7 without, as for the PIN prompt.
    EXPECT_EQ(changed.windowText, item(4, {{"^0", "12030000"}, {"^1", "kennung"}}) + "\r1. Alte PIN (" + digits +
                                      ")\r2. Neue PIN\r3. Wiederholung");

    Class2Prompts verify;
    verify.titleName = "Karte";
    verify.newPrompt = "PIN";
    const Class2Texts verified = ComposeClass2Texts(verify);
    EXPECT_EQ(verified.displayText, "PIN");
    EXPECT_EQ(verified.title, item(25, {{"^0", "Karte"}}));
    EXPECT_EQ(verified.windowText, item(7, {}) + "\rPIN");

    Class2Prompts none;
    none.oldPrompt = "PIN";
    EXPECT_EQ(ComposeClass2Texts(none).title, item(24, {{"^0", ""}}));
}

TEST_F(BridgeRequests, TheAlertAnswersItsButtonAndCancelOnlyWithACancelButton)
{
    const Short text("Die Bank meldet eine Wartung.");
    const Short second("Fortfahren?");
    const Short empty("");
    struct Case {
        int16_t cancelButton;
        bool escape;
        int32_t result;
        int16_t chosen;
    };
    for (const Case& c : {Case{2, false, 0, 1}, Case{2, true, -128, 2}, Case{0, false, 0, 1}}) {
        SCOPED_TRACE(c.escape);
        // The second argument makes the alert be answered by escape. No dialog steps are given,
        // because an alert is recorded in fAlerts and not handled as a dialog.
        bridgetest::DialogSteps alerts({}, c.escape);
        HBCICallbackRecord record = Request(kHBCICallbackAlert);
        // The chosen button starts at -1, so the check below sees that the handler wrote it, also
        // when the alert was cancelled. Of the two texts the alert records the first.
        record.alert = {text, second, 2, 1, c.cancelButton, empty, empty, empty, -1};
        EXPECT_EQ(fHandler->Alert(record), c.result);
        EXPECT_EQ(record.alert.chosenButton, c.chosen);
        ASSERT_EQ(alerts.fAlerts.size(), 1u);
        EXPECT_EQ(alerts.fAlerts[0], "Die Bank meldet eine Wartung.");
    }
}

TEST_F(BridgeRequests, ARequiredTextRefusesAnEmptyEntryAndCancelKeepsTheProposal)
{
    const Short prompt("Bitte geben Sie die TAN-Listennummer ein.");
    HBCICallbackRecord record = Request(kHBCICallbackGetText);
    record.getText.prompt = prompt;
    record.getText.mustEnter = 1;
    SetInlineText(record.getText.value, "");
    std::string shownPrompt;
    // Makes a step that types a value and presses OK. The value is copied into the step, since the
    // step runs after this function has returned.
    auto setValue = [](const std::string& value) {
        return [value](TWindow& window, TDialogView& dialog) {
            if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("VALU"))))
                field->SetText(value, false);
            dialog.Dismiss(ui::FourCC("OK  "));
        };
    };
    {
        // The first step presses OK on the empty field. As an entry is required, the handler shows
        // an alert and asks again, and the second step then gives "4711". The block ends these
        // steps before the ones for cancelling are set up.
        bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
                                           shownPrompt = ItemText(window, ui::FourCC("TEXT"));
                                           dialog.Dismiss(ui::FourCC("OK  "));
                                       },
                                       setValue("4711")});
        EXPECT_EQ(fHandler->GetText(record), 0);
        EXPECT_EQ(steps.Done(), 2u);
        // The empty entry was refused once with the alert.
        EXPECT_EQ(steps.fAlerts.size(), 1u);
    }
    EXPECT_EQ(shownPrompt, "Bitte geben Sie die TAN-Listennummer ein.");
    EXPECT_EQ(InlineText(record.getText.value), "4711");

    bridgetest::DialogSteps cancel({[](TWindow& window, TDialogView& dialog) {
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("VALU"))))
            field->SetText("anders", false);
        dialog.Dismiss(ui::FourCC("CNCL"));
    }});
    // The dialog held "anders" when it was cancelled. The record must keep the "4711" from before,
    // so the handler may copy the field only after OK.
    EXPECT_EQ(fHandler->GetText(record), -128);
    EXPECT_EQ(InlineText(record.getText.value), "4711");
}

TEST_F(BridgeRequests, TheReaderWindowShowsTheHintAndOneBulletPerKeyUntilStepTwo)
{
    const Short title("Karte");
    const Short empty("");
    const Short pin("PIN");
    HBCICallbackRecord open = Request(kHBCICallbackVerifyClass2);
    open.verifyClass2.description = title;
    open.verifyClass2.oldPrompt = empty;
    open.verifyClass2.newPrompt = pin;
    open.verifyClass2.confirmPrompt = empty;
    // Mode 1 opens the window and returns with it still open, so that the key feedback can reach
    // it. Mode 2, sent further down with the same texts, closes it.
    open.verifyClass2.notificationMode = 1;
    EXPECT_EQ(fHandler->VerifyClass2(open), 0);
    EXPECT_EQ(InlineText(open.verifyClass2.displayText), "PIN");
    TWindow* window = fHandler->GetReaderWindow();
    ASSERT_NE(window, nullptr);
    Class2Prompts prompts;
    prompts.bankCode = "12030000";
    prompts.userID = "kennung";
    prompts.titleName = "Karte";
    prompts.newPrompt = "PIN";
    EXPECT_EQ(ItemText(*window, ui::FourCC("PRMT")), ComposeClass2Texts(prompts).windowText);
    HBCICallbackRecord keys = Request(kHBCICallbackClass2Feedback);
    keys.class2Feedback.keysEntered = 3;
    EXPECT_EQ(fHandler->Class2Feedback(keys), 0);
    // One byte 0xA5, the bullet in MacRoman, stands for each key, so three keys give three
    // bullets. The feedback carries a count and not the digits.
    EXPECT_EQ(ItemText(*window, ui::FourCC("TEXT")), "\xA5\xA5\xA5");
    HBCICallbackRecord close = Request(kHBCICallbackVerifyClass2);
    close.verifyClass2 = open.verifyClass2;
    close.verifyClass2.notificationMode = 2;
    EXPECT_EQ(fHandler->VerifyClass2(close), 0);
    // After mode 2 the handler has forgotten its window. The local pointer taken above is no
    // longer valid from here on and must not be used.
    EXPECT_EQ(fHandler->GetReaderWindow(), nullptr);
    // Without the window the feedback changes nothing.
    EXPECT_EQ(fHandler->Class2Feedback(keys), 0);
}

TEST_F(BridgeRequests, TheIniHashOfTwentyBytesShowsAsTwoLinesOfTenPairs)
{
    uint8_t hash[20];
    // The bytes run from A0 to B3, so they are all different and a swapped or missing pair shows
    // in the text. After ten pairs comes a CR in place of the blank, and the second line ends with
    // one too.
    for (int i = 0; i < 20; ++i)
        hash[i] = static_cast<uint8_t>(0xA0 + i);
    const Short profile("RDH");
    HBCICallbackRecord record = Request(kHBCICallbackVerifyIniHash);
    record.iniHash.hash = hash;
    record.iniHash.hashLength = 20;
    record.iniHash.profile = profile;
    record.iniHash.profileVersion = 10;
    std::string shown;
    {
        // This answer lives in a block of its own, so it is gone before the one that cancels is
        // set up below.
        const auto answer = Answer(ui::FourCC("OK  "), [&](TWindow& window) { shown = ItemText(window, ui::FourCC("HASH")); });
        EXPECT_EQ(fHandler->VerifyIniHash(record), 0);
    }
    EXPECT_EQ(shown, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9\rAA AB AC AD AE AF B0 B1 B2 B3\r");
    const auto answer = Answer(ui::FourCC("CNCL"));
    EXPECT_EQ(fHandler->VerifyIniHash(record), -128);
}

// ---- two-step procedure and TAN medium

TANMediumEntry Medium(char klasse, int32_t status, std::string_view name, std::string_view card = "",
                      std::string_view nextCard = "", std::string_view list = "", std::string_view phone = "")
{
    // Starts from an entry filled with zeros, so a text that is not given has length 0 and the
    // fields this helper does not set are defined as well.
    TANMediumEntry entry{};
    entry.klasse = static_cast<uint8_t>(klasse);
    entry.status = status;
    SetInlineText(entry.bezeichnung, name);
    SetInlineText(entry.kartennummer, card);
    SetInlineText(entry.kartenfolgenummer, nextCard);
    SetInlineText(entry.tanListennummer, list);
    SetInlineText(entry.mobiltelefon, phone);
    return entry;
}

TEST(TANMediumItems, DescriptionsByClassLetter)
{
    ASSERT_GT(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE), 0);
    // The placeholders stand for the name, a number, the remark for an unusable medium (item 17,
    // or nothing) and the class letter.
    auto item = [](int16_t n, const std::string& p0, const std::string& p1, bool usable, const std::string& p3) {
        std::string text = res::GetIndString(kHBCIFilePrompts, n);
        ReplaceSubstring(text, "^0", p0);
        ReplaceSubstring(text, "^1", p1);
        ReplaceSubstring(text, "^2", usable ? "" : res::GetIndString(kHBCIFilePrompts, 17));
        ReplaceSubstring(text, "^3", p3);
        return text;
    };
    struct Case {
        TANMediumEntry medium;
        std::string text;
        bool usable;
    };
    // For class G the card number is shown, and the following card number takes its place if the
    // first is empty: "1234" in one row, "5678" in the next. For class M the phone number is
    // joined to the name with a blank, which is left out if there is none. In these rows states 1,
    // 3 and 4 are usable, 0, 2 and 5 are not.
    const Case cases[] = {
        {Medium('L', 1, "Liste", "", "", "L-77"), item(18, "Liste", "L-77", true, "L"), true},
        {Medium('G', 3, "Generator", "1234", "5678"), item(19, "Generator", "1234", true, "G"), true},
        {Medium('G', 4, "Generator", "", "5678"), item(19, "Generator", "5678", true, "G"), true},
        {Medium('M', 2, "Handy", "", "", "", "0171 555"), item(20, "Handy 0171 555", "", false, "M"), false},
        {Medium('M', 1, "Handy"), item(20, "Handy", "", true, "M"), true},
        {Medium('S', 0, "Secoder"), item(21, "Secoder", "", false, "S"), false},
        {Medium('A', 1, "Alle"), item(22, "Alle", "", true, "A"), true},
        {Medium('B', 5, "Bilateral"), item(23, "Bilateral", "", false, "B"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TANMediumItemText(c.medium), c.text);
        EXPECT_EQ(IsUsableTANMedium(c.medium), c.usable);
    }
}

TEST_F(BridgeRequests, OneUsableMediumAmongUnusableOnesIsAnsweredWithoutADialog)
{
    // Unusable media do not count as a choice. One of the three has state 1, so its name is the
    // answer and no dialog step is needed. The second half checks the same shortcut for a list
    // with one procedure.
    const TANMediumEntry media[] = {Medium('G', 2, "Alt"), Medium('M', 1, "Handy"), Medium('L', 0, "Liste")};
    HBCICallbackRecord record = Request(kHBCICallbackGet2SchrittBezeichnungenTANMedium);
    const Short current("");
    record.tanMedium.current = current;
    record.tanMedium.count = 3;
    record.tanMedium.media = media;
    EXPECT_EQ(fHandler->Get2SchrittBezeichnungenTANMedium(record), 0);
    EXPECT_EQ(InlineText(record.tanMedium.chosen), "Handy");

    HBCICallbackRecord procedure = Request(kHBCICallbackGet2SchrittTANVerfahren);
    uint8_t names[256] = {};
    SetInlineText(names, "chipTAN optisch");
    procedure.choice.current = current;
    procedure.choice.count = 1;
    procedure.choice.names = names;
    EXPECT_EQ(fHandler->Get2SchrittTANVerfahren(procedure), 0);
    EXPECT_EQ(InlineText(procedure.choice.chosen), "chipTAN optisch");
}

// The medium dialog as the user sees it: the popup's items, which of them
// can be chosen, and the radio buttons.
struct MediumDialogSeen {
    std::vector<std::string> items;
    std::vector<bool> enabled;
    int16_t current = 0;
    bool fromList = false;
    bool typed = false;
    bool fromListEnabled = false;
};

// Is called from within a dialog step, while the window is still open, and copies what the test
// compares later. A view that is not found leaves its fields at their start values. The window is
// also saved as a picture under the given name.
MediumDialogSeen LookAtMediumDialog(TWindow& window, const std::string& grabName)
{
    MediumDialogSeen seen;
    if (auto* popup = dynamic_cast<TPopup*>(window.FindSubView(ui::FourCC("BTNM")))) {
        const int16_t count = popup->fMenu != nullptr ? ui::CountMenuItems(popup->fMenu) : 0;
        for (int16_t i = 1; i <= count; ++i) {
            std::string text;
            popup->GetItemText(i, text);
            seen.items.push_back(text);
            seen.enabled.push_back(popup->IsItemEnabled(i));
        }
        seen.current = popup->GetCurrentItem();
    }
    // "tmol" is the button for choosing from the list and "tmed" the one for typing a name. For
    // the list it also matters whether the button can be pressed at all.
    if (auto* radio = dynamic_cast<TRadio*>(window.FindSubView(ui::FourCC("tmol")))) {
        seen.fromList = radio->IsOn();
        seen.fromListEnabled = radio->IsViewEnabled();
    }
    if (auto* radio = dynamic_cast<TRadio*>(window.FindSubView(ui::FourCC("tmed"))))
        seen.typed = radio->IsOn();
    SaveToolkitArtefact(GrabToolkitWindow(&window), grabName);
    return seen;
}

TEST_F(BridgeRequests, WithoutAUsableMediumTheDialogAsksForATypedName)
{
    const TANMediumEntry media[] = {Medium('G', 2, "Alt"), Medium('M', 0, "Handy", "", "", "", "0171")};
    HBCICallbackRecord record = Request(kHBCICallbackGet2SchrittBezeichnungenTANMedium);
    const Short current("");
    record.tanMedium.current = current;
    record.tanMedium.count = 2;
    record.tanMedium.media = media;
    MediumDialogSeen seen;
    const auto answer = Answer(ui::FourCC("OK  "), [&](TWindow& window) {
        seen = LookAtMediumDialog(window, "tan-medium-none-usable.png");
        if (auto* value = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("VALU"))))
            value->SetText("Neues Handy", false);
    });
    EXPECT_EQ(fHandler->Get2SchrittBezeichnungenTANMedium(record), 0);
    ASSERT_TRUE(answer->Done() == 1);
    EXPECT_EQ(InlineText(record.tanMedium.chosen), "Neues Handy");
    // No medium in the list can be used, so the dialog starts with the typed entry selected and
    // the list's button disabled. The typed name is answered as it is, without being one of the
    // media.
    EXPECT_TRUE(seen.typed);
    EXPECT_FALSE(seen.fromList);
    EXPECT_FALSE(seen.fromListEnabled);
    // The popup's own first item stays; the media follow it, not to be chosen.
    ASSERT_EQ(seen.items.size(), 3u);
    EXPECT_EQ(seen.items[1], TANMediumItemText(media[0]));
    EXPECT_EQ(seen.items[2], TANMediumItemText(media[1]));
    EXPECT_FALSE(seen.enabled[1]);
    EXPECT_FALSE(seen.enabled[2]);
}

TEST_F(BridgeRequests, ThePreselectionIsTheNamedUsableMediumElseTheFirstUsable)
{
    const TANMediumEntry media[] = {Medium('G', 2, "Alt"), Medium('G', 1, "Karte A"), Medium('M', 1, "Handy")};
    struct Case {
        const char* current;
        int16_t selected;
        const char* answer;
    };
    // The media fill the popup from item 1, so "Handy", the third, is item 3. Without a current
    // name the first usable one is taken, here item 2. A name that is not in the list leaves item
    // 1 current, and OK answers that item's name.
    for (const Case& c : {Case{"Handy", 3, "Handy"}, Case{"", 2, "Karte A"}, Case{"Unbekannt", 1, "Alt"}}) {
        SCOPED_TRACE(c.current);
        HBCICallbackRecord record = Request(kHBCICallbackGet2SchrittBezeichnungenTANMedium);
        const Short current(c.current);
        record.tanMedium.current = current;
        record.tanMedium.count = 3;
        record.tanMedium.media = media;
        MediumDialogSeen seen;
        const auto answer = Answer(ui::FourCC("OK  "), [&](TWindow& window) {
            // The current name becomes part of the picture's file name. An empty one is replaced
            // by "leer", so that each case has a file of its own.
            seen = LookAtMediumDialog(window, std::string("tan-medium-") + (*c.current ? c.current : "leer") + ".png");
        });
        EXPECT_EQ(fHandler->Get2SchrittBezeichnungenTANMedium(record), 0);
        ASSERT_TRUE(answer->Done() == 1);
        ASSERT_EQ(seen.items.size(), 3u);
        EXPECT_EQ(seen.enabled, (std::vector<bool>{false, true, true}));
        EXPECT_EQ(seen.current, c.selected);
        EXPECT_TRUE(seen.fromList);
        EXPECT_EQ(InlineText(record.tanMedium.chosen), c.answer);
    }
}

TEST_F(BridgeRequests, AskingAlwaysShowsTheDialogForOneUsableMediumAndCancelAnswers128)
{
    // Without these flags a single usable medium would be answered at once, as tested above. With
    // them the dialog comes even for one entry, which gives the user the chance to cancel.
    fHandler->AlwaysAsk(true, true);
    const TANMediumEntry media[] = {Medium('M', 1, "Handy")};
    HBCICallbackRecord record = Request(kHBCICallbackGet2SchrittBezeichnungenTANMedium);
    const Short current("");
    record.tanMedium.current = current;
    record.tanMedium.count = 1;
    record.tanMedium.media = media;
    const auto answer = Answer(ui::FourCC("CNCL"));
    EXPECT_EQ(fHandler->Get2SchrittBezeichnungenTANMedium(record), -128);
    EXPECT_TRUE(answer->Done() == 1);
}

} // namespace bridge_requests_test
