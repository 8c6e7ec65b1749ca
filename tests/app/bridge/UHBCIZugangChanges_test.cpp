// Changes of a bank access during a run: which access changes are recorded
// (a table over the rule that an empty new user id is the old one and an
// empty new customer id the new user id), the pending records that a new
// request replaces, the access-change dialog's texts, the confirmation
// dialog's stored answers, the server-address dialog's three answers, the
// unhandled HTTPS progress, and the certificate panel over a self-signed
// certificate that openssl made, with its subject and fingerprint as
// openssl prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeRequestRecords.h"
#include "TrustPanelAnswer.h"
#include "BridgeViewEnvironment.h"
#include "MemoryPreferences.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "UPassword.h"
#include "UPreferences.h"
#include "UStaticText.h"
#include "security/TlsClient.h"

namespace bridge_zugang_changes_test {

// The view the confirmation tests ask for. Its text item consists of the five parameters joined by
// bars, which is what makes the expected string there so bare.
constexpr int16_t kConfirmView = 6120;
// The kernel's chain as it hands it over: the certificates, leaf first.
using ServerChain = std::vector<security::CertificateReport>;

// Packs four characters into an id with the first in the highest byte, so "OK  " becomes
// 0x4F4B2020. It serves the ids kept in tables as pointers and reads four characters without
// checking. The casts to uint8_t keep a character above 127 from spreading its sign over the upper
// bytes.
uint32_t Code(const char* id)
{
    return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
           uint8_t(id[3]);
}

using bridgetest::Short;

using bridgetest::TMemoryPreferences;

// Prepares the answer to a single dialog. It has to be made before the call that shows the dialog
// and kept in a variable until that call returns.
std::unique_ptr<bridgetest::DialogSteps> Answer(std::function<void(TWindow&, TDialogView&)> step)
{
    return std::make_unique<bridgetest::DialogSteps>(std::vector<bridgetest::DialogSteps::Step>{std::move(step)});
}

// Gives an empty string when the item is missing or is not a static text, so a wrong id looks like
// an empty item.
std::string ItemText(TWindow& window, uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(id)))
        field->GetText(text);
    return text;
}

// Gives each test a fresh application and handler, and preferences held in memory, whose writes
// can be counted. Views and password support are started once for the whole suite.
class ZugangChanges : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bridgetest::StartBridgeViews();
        InitUPassword();
    }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
        // The global is pointed at a member of this fixture, so the former value is kept and put
        // back in TearDown; otherwise the global would outlive the object it points to.
        fSavedPreferences = gPreferences;
        gPreferences = &fPreferences;
    }
    void TearDown() override
    {
        gPreferences = fSavedPreferences;
        fHandler->Free();
        bridgetest::FreeBridgeApplication();
    }
    HBCICallbackRecord Request(int32_t kind) { return bridgetest::Request(kind, fBank, fUser); }

    THBCIOutputHandler* fHandler = nullptr;
    TMemoryPreferences fPreferences;
    TPreferences* fSavedPreferences = nullptr;
    Short fBank{"37040044"};
    Short fUser{"U1"};
};

// The sides are compared after the empty ids are filled in. With the old ids U1 and K1 and nothing
// new, the new user id becomes U1 and the new customer id follows it to U1; that differs from K1,
// so a change is recorded although the request named no new id.
TEST_F(ZugangChanges, AnAccessChangeIsRecordedWhenItsNormalisedSidesDiffer)
{
    // The two recorded ids matter just for the cases with `recorded` set; the loop leaves the
    // others before comparing them.
    struct Case {
        const char* name;
        const char* oldKundenID;
        int32_t oldVersion;
        const char* newUserID;
        const char* newKundenID;
        int32_t newVersion;
        bool recorded;
        const char* recordedUserID;
        const char* recordedKundenID;
    };
    // The old user id is "U1" throughout.
    const Case cases[] = {
        {"nothing new, customer id = user id", "U1", 300, "", "", 300, false, "", ""},
        {"nothing new, no old customer id given as the user id", "U1", 300, "U1", "U1", 300, false, "", ""},
        // An empty new customer id is the new user id, which differs from
        // an old customer id of its own: a change.
        {"nothing new but a customer id of its own", "K1", 300, "", "", 300, true, "U1", "U1"},
        {"the same customer id of its own", "K1", 300, "", "K1", 300, false, "", ""},
        {"only the HBCI version", "U1", 220, "", "", 300, true, "U1", "U1"},
        {"a new user id takes the customer id with it", "U1", 300, "U2", "", 300, true, "U2", "U2"},
        {"a new customer id alone", "U1", 300, "", "K9", 300, true, "U1", "K9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case left pending, since a case that records nothing would
        // otherwise find that record and look like a change.
        fHandler->FreeZugangChangeRecord();
        HBCICallbackRecord record = Request(kHBCICallbackZugangChanged);
        const Short oldKundenID(c.oldKundenID), newUserID(c.newUserID), newKundenID(c.newKundenID);
        record.zugangChanged = {oldKundenID, c.oldVersion, newUserID, newKundenID, c.newVersion};
        EXPECT_EQ(fHandler->ZugangChanged(record), 0);
        const TZugangChangeRecord* pending = fHandler->PendingZugangChange();
        ASSERT_EQ(pending != nullptr, c.recorded);
        if (pending == nullptr)
            continue;
        EXPECT_EQ(pending->fBankCode, "37040044");
        EXPECT_EQ(pending->fOldUserID, "U1");
        // The old customer id is kept as it was given, while the new ids are kept with their empty
        // values filled in: K1 stays K1, but an empty new id is stored as U1.
        EXPECT_EQ(pending->fOldKundenID, c.oldKundenID);
        EXPECT_EQ(pending->fOldHBCIVersion, c.oldVersion);
        EXPECT_EQ(pending->fNewUserID, c.recordedUserID);
        EXPECT_EQ(pending->fNewKundenID, c.recordedKundenID);
        EXPECT_EQ(pending->fNewHBCIVersion, c.newVersion);
    }
}

// The record left after two requests is the second one whole: user U7 with the value 4, neither
// the first request's 1 nor a sum of 5. It stays pending until it is freed explicitly.
TEST_F(ZugangChanges, ASecondRequestReplacesThePendingRecord)
{
    const Short otherUser("U7");
    HBCICallbackRecord first = Request(kHBCICallbackUPDsChanged);
    first.updsChanged.count = 1;
    HBCICallbackRecord second = Request(kHBCICallbackUPDsChanged);
    second.userID = otherUser;
    second.updsChanged.count = 4;
    EXPECT_EQ(fHandler->UPDsChanged(first), 0);
    EXPECT_EQ(fHandler->UPDsChanged(second), 0);
    const TUPDChangeRecord* pending = fHandler->PendingUPDChange();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->fUserID, "U7");
    EXPECT_EQ(pending->fChangeValue, 4);
    EXPECT_EQ(pending->fBankCode, "37040044");
    fHandler->FreeUPDChangeRecord();
    EXPECT_EQ(fHandler->PendingUPDChange(), nullptr);
}

TEST_F(ZugangChanges, TheAccessChangeDialogShowsBothSidesAndAnswersOK)
{
    // Without a pending record the answer is false, and no step has been prepared for a dialog
    // here.
    EXPECT_FALSE(fHandler->ZugangChangeDialog()) << "nothing pending";
    // The new side comes first and the old side after it: new user U1, version 300 and no customer
    // id, then old user U1, version 220 and customer id K1. Swapping them would still compile, as
    // both sides have the same types.
    fHandler->NewZugangChangeRecord("37040044", "U1", 300, "", "U1", 220, "K1");
    std::map<std::string, std::string> shown;
    auto steps = Answer([&](TWindow& window, TDialogView& dialog) {
        for (const char* id : {"oBEN", "oKID", "oHBV", "nBEN", "nKID", "nHBV"})
            shown[id] = ItemText(window, Code(id));
        std::string text = ItemText(window, ui::FourCC("TEXT"));
        // The item's text holds placeholders, which the dialog itself has to fill in, so this is
        // done before it is dismissed.
        dialog.SubstituteParameters(text);
        shown["TEXT"] = text;
        dialog.Dismiss(ui::FourCC("OK  "));
    });
    EXPECT_TRUE(fHandler->ZugangChangeDialog());
    EXPECT_EQ(shown["oBEN"], "U1");
    EXPECT_EQ(shown["oKID"], "K1");
    EXPECT_EQ(shown["oHBV"], "220");
    EXPECT_EQ(shown["nBEN"], "U1");
    EXPECT_EQ(shown["nKID"], "U1") << "an empty customer id shows as the user id";
    EXPECT_EQ(shown["nHBV"], "300");
    EXPECT_NE(shown["TEXT"].find("37040044"), std::string::npos) << shown["TEXT"];
    EXPECT_NE(shown["TEXT"].find("U1"), std::string::npos) << shown["TEXT"];

    // The first dialog left the record in place, so a second one can be shown without recording
    // anew. Cancelling keeps it as well; whoever calls the dialog has to free the record.
    auto later = Answer([](TWindow&, TDialogView& dialog) { dialog.Dismiss(ui::FourCC("CNCL")); });
    EXPECT_FALSE(fHandler->ZugangChangeDialog());
    EXPECT_NE(fHandler->PendingZugangChange(), nullptr) << "the dialog leaves the record to its caller";
}

TEST(ShownKundenID, IsTheUserIdWhenEmptyOrEqual)
{
    EXPECT_EQ(ShownKundenID("U1", ""), "U1");
    EXPECT_EQ(ShownKundenID("U1", "U1"), "U1");
    EXPECT_EQ(ShownKundenID("U1", "K1"), "K1");
}

// The return value tells the button, and the stored value depends on the box as well. OK returns 1
// and stores 1 with the box ticked but 4, the value passed for asking again, without it.
// Cancelling returns 2 and stores nothing, whatever the box says.
TEST_F(ZugangChanges, TheConfirmationStoresTheAnswerOrAskAgain)
{
    struct Case {
        const char* button;
        bool ever;
        int16_t answer;
        int16_t stored; // -1: nothing stored
    };
    const Case cases[] = {
        {"OK  ", false, 1, 4}, {"OK  ", true, 1, 1}, {"ANDR", false, 3, 4},
        {"ANDR", true, 3, 3},  {"CNCL", true, 2, -1}, {"CNCL", false, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.ever ? " ever" : ""));
        // Both are reset for each case, so a value or a write from the previous case cannot pass
        // for this one's.
        fPreferences.fShorts.clear();
        fPreferences.fWrites = 0;
        std::string text;
        auto steps = Answer([&](TWindow& window, TDialogView& dialog) {
            text = ItemText(window, ui::FourCC("TEXT"));
            dialog.SubstituteParameters(text);
            if (auto* ever = dynamic_cast<TCheckBox*>(window.FindSubView(ui::FourCC("ever"))))
                ever->SetState(c.ever, false);
            dialog.Dismiss(Code(c.button));
        });
        EXPECT_EQ(fHandler->ConfirmZugangDialog("37040044", "", "1234567", "DE02", "BIC", kConfirmView,
                                                "UPDAenderung", 4, nullptr),
                  c.answer);
        // The second parameter was passed empty, hence the two bars in a row: an empty value
        // leaves no placeholder behind.
        EXPECT_EQ(text, "37040044||1234567|DE02|BIC");
        if (c.stored == -1) {
            EXPECT_TRUE(fPreferences.fShorts.empty());
            // Counts the writes as well as looking for values, so a cancel that wrote and then
            // removed a value would be noticed.
            EXPECT_EQ(fPreferences.fWrites, 0);
        } else {
            EXPECT_EQ(fPreferences.GetShort("UPDAenderung", -1), c.stored);
            EXPECT_EQ(fPreferences.fWrites, 1);
        }
    }
}

// A value of 0 for asking again means that the answer cannot be remembered, so the box is
// disabled; with 4 it can be ticked. The flag starts as true, so the case with 0 passes only if
// the step really saw a disabled box.
TEST_F(ZugangChanges, WithoutARememberedChoiceTheEverBoxCannotBeChosen)
{
    for (int16_t remembered : {0, 4}) {
        SCOPED_TRACE(remembered);
        bool enabled = true;
        auto steps = Answer([&](TWindow& window, TDialogView& dialog) {
            enabled = window.FindSubView(ui::FourCC("ever"))->IsViewEnabled();
            dialog.Dismiss(ui::FourCC("CNCL"));
        });
        fHandler->ConfirmZugangDialog("", "", "", "", "", kConfirmView, "k", remembered, nullptr);
        EXPECT_EQ(enabled, remembered != 0);
    }
}

TEST_F(ZugangChanges, TheServerAddressDialogKeepsTheOldAddressOrCancels)
{
    struct Case {
        const char* button;
        int32_t result;
        uint8_t useOld;
    };
    const Short oldAddress("https://alt.bank.example/fints"), newAddress("https://neu.bank.example/fints");
    // Keeping the old address is a regular answer, result 0 with useOld set. Cancelling gives -128
    // and leaves useOld at 0, so a caller has to look at the result before the flag.
    for (const Case& c : {Case{"ALTE", 0, 1}, Case{"CNCL", -128, 0}}) {
        SCOPED_TRACE(c.button);
        HBCICallbackRecord record = Request(kHBCICallbackInternetAddressChanged);
        record.addressChanged = {oldAddress, newAddress, 1, 0};
        std::string text;
        auto steps = Answer([&](TWindow& window, TDialogView& dialog) {
            for (const char* id : {"TEXT", "ALTA", "NEUA"}) {
                std::string part = ItemText(window, Code(id));
                dialog.SubstituteParameters(part);
                // A bar after each part lets one search check that the two address items hold
                // nothing but their addresses, the old one before the new.
                text += part + "|";
            }
            dialog.Dismiss(Code(c.button));
        });
        EXPECT_EQ(fHandler->InternetAddressChanged(record), c.result);
        EXPECT_EQ(record.addressChanged.useOld, c.useOld);
        EXPECT_NE(text.find("37040044"), std::string::npos) << text;
        EXPECT_NE(text.find("|https://alt.bank.example/fints|https://neu.bank.example/fints|"), std::string::npos)
            << text;
    }
}

// The handler refuses the request with -50 even though its progress kind is filled in.
TEST_F(ZugangChanges, HTTPSProgressIsNotTheBaseHandlersBusiness)
{
    HBCICallbackRecord record = Request(kHBCICallbackHTTPSRequestFeedback);
    record.httpsFeedback.progressKind = 3;
    EXPECT_EQ(fHandler->HTTPSRequestFeedback(record), -50);
}

// ---- the certificate trust panel

class TrustPanelRequest : public ZugangChanges {
protected:
    // This static function hides the one of the base fixture, so it has to call it itself;
    // otherwise the views and the password support would not be started for this suite.
    static void SetUpTestSuite()
    {
        ZugangChanges::SetUpTestSuite();
        fFolder = std::filesystem::temp_directory_path() / ("zugang-trust-" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        // Makes one self-signed certificate for the whole suite, in PEM for openssl's own
        // fingerprint and in DER for the report. The commands are chained, so a failing one leaves
        // no server.der, and the test then stops at its check for empty bytes.
        OutputOf("cd '" + fFolder.string() +
                 "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 30 "
                 "-subj '/C=DE/O=Testbank/CN=localhost' 2>/dev/null && "
                 "openssl x509 -in server.pem -outform DER -out server.der");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(fFolder); }

    // Runs the request while the panel is answered with the button titled
    // `press`.
    int32_t RunPressing(const ServerChain& chain, const std::string& press)
    {
        // Replaces the answer of the previous run, so the labels, buttons and panel count read
        // afterwards belong to the latest run alone.
        fAnswer.emplace(press);
        const Short host("localhost"), title("Dem Server vertrauen?"), message("Das Zertifikat ist unbekannt.");
        HBCICallbackRecord record = Request(kHBCICallbackShowCertificateTrustPanel);
        // The record wants a pointer to a changeable chain, but the test's chain is a const
        // object, so the handler may only read through it.
        record.trustPanel = {host, 2, const_cast<ServerChain*>(&chain), -9807, title, message};
        return fHandler->ShowCertificateTrustPanel(record);
    }

    static std::filesystem::path fFolder;
    // Optional because the answer needs the button's title, which the test reads from the
    // resources first.
    std::optional<bridgetest::TrustPanelAnswer> fAnswer;
};
std::filesystem::path TrustPanelRequest::fFolder;

TEST_F(TrustPanelRequest, ShowsTheServersCertificateAndTrustsOnlyWithTheDefaultButton)
{
    security::CertificateReport report;
    report.der = testfiles::ReadFile(fFolder / "server.der");
    ASSERT_FALSE(report.der.empty()) << "openssl made no certificate";
    // Set by hand, since the report is put together from a file here and not from a connection.
    report.selfSigned = true;
    const ServerChain chain{report};
    std::string fingerprint =
        OutputOf("openssl x509 -in '" + (fFolder / "server.pem").string() + "' -noout -fingerprint -sha256");
    // openssl prints a name, an equals sign and the fingerprint, so what follows the sign is kept
    // and the line's end is cut off. Empty output passes through both steps unharmed and is caught
    // by the assertion after them.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    ASSERT_FALSE(fingerprint.empty());
    // The titles come from the resources, so the test presses the buttons by the words the panel
    // shows. An empty title could not pick out a button, hence the two assertions.
    const std::string trust = res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle);
    const std::string refuse = res::GetIndString(kHBCIFilePrompts, kTrustPanelAlternateTitle);
    ASSERT_FALSE(trust.empty());
    ASSERT_FALSE(refuse.empty());

    EXPECT_EQ(RunPressing(chain, trust), 0);
    EXPECT_TRUE(fAnswer->Shows("CN = localhost")) << testing::PrintToString(fAnswer->labels);
    EXPECT_TRUE(fAnswer->Shows(fingerprint)) << fingerprint << " " << testing::PrintToString(fAnswer->labels);
    EXPECT_TRUE(fAnswer->Shows("Dem Server vertrauen?"));
    // The order counts too: the button that trusts comes first and the one that refuses second.
    EXPECT_EQ(fAnswer->buttons, (std::vector<std::string>{trust, refuse}));

    EXPECT_EQ(RunPressing(chain, refuse), -128);
    // One panel, although the test has shown two by now, because the count started anew with the
    // second run.
    EXPECT_EQ(fAnswer->panels, 1);

    // Without a chain there is nothing to trust.
    HBCICallbackRecord empty = Request(kHBCICallbackShowCertificateTrustPanel);
    // The request names no chain and gets the same -128 as a refusal, so a caller cannot mistake a
    // missing certificate for consent.
    EXPECT_EQ(fHandler->ShowCertificateTrustPanel(empty), -128);
}

} // namespace bridge_zugang_changes_test
