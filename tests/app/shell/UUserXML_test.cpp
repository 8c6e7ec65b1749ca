// Users in the XML document: the digest written as its bytes and read back
// only at its length, and the import's rules: only an administrator
// imports, the default user takes the installation's default password
// again, every other user confirms his password for this database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ShellTestDatabase.h"
#include "UCFXMLReader.h"
#include "UXMLImport.h"
#include "UXMLWriter.h"
#include "ui/Alerts.h"

using namespace shelltest;

namespace {

// What the import logged, in order.
std::vector<std::string>* gUserImportLog = nullptr;

// Keeps the italic lines and drops all others, so a test can count exact messages in fLog. The
// texts go into the vector behind gUserImportLog, not into the object, so they outlast the log
// that received them.
class UserImportLog : public XMLImportLog {
public:
    void Append(std::string_view text, bool italic) override
    {
        if (italic && gUserImportLog != nullptr)
            gUserImportLog->emplace_back(text);
    }
    void Show() override {}
    bool IsShown() override { return true; }
    void Close() override {}
};

XMLImportLog* MakeUserImportLog()
{
    return new UserImportLog();
}

// "benutzerliste" holds the users; each "benutzer" is a new user.
class TUserImportReader : public TCFXMLReader {
public:
    TEntity* CreateEntityForElement(std::string_view tag, void*, void*& context, bool& isNew) override
    {
        // Both outputs are set before the tag is looked at, so they are defined on the path that
        // returns null as well.
        context = nullptr;
        isNew = false;
        if (tag != "benutzer")
            return nullptr;
        auto* user = new TUser();
        user->InitUser(0, nullptr);
        isNew = true;
        return user;
    }
    // The list element is no entity itself: it passes its children on and yields null. Other
    // elements go through the base class, which gets its entity from CreateEntityForElement.
    TEntity* ImportEntity(std::string_view tag, XMLNode node, int32_t index, void* parameter) override
    {
        if (tag == "benutzerliste") {
            ImportChildren(node, parameter);
            return nullptr;
        }
        TEntity* entity = TCFXMLReader::ImportEntity(tag, node, index, parameter);
        // The reference from the base import is given back here. Null is returned afterwards, so
        // the caller never gets a pointer to a released user.
        if (entity != nullptr)
            entity->Release();
        return nullptr;
    }
};

class UserMemoryWriter : public TLinearXMLWriter {
public:
    void WriteBytes(const void* bytes, int32_t count) override
    {
        // The count decides how much is appended, so a zero byte in the data does not cut the
        // output short.
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    std::string fOutput;
};

// Answers the confirmation dialog with a password (empty: cancels) and
// notes the name it showed.
struct Confirmation {
    std::vector<std::string> answers;
    std::vector<std::string> shownNames;
};
Confirmation* gConfirmation = nullptr;

// The number of names noted so far picks the answer: the third dialog takes answers[2]. A dialog
// beyond the end of the list is cancelled like one with an empty answer, so an unexpected
// confirmation cannot hang the test.
bool AnswerConfirmation(TPasswordHandler* handler)
{
    const size_t asked = gConfirmation->shownNames.size();
    // Noted before the answer is chosen, so cancelled dialogs appear in shownNames too.
    gConfirmation->shownNames.push_back(handler->fIdentification->GetName());
    if (asked >= gConfirmation->answers.size() || gConfirmation->answers[asked].empty())
        return false;
    handler->fIdentification->SetPassword(gConfirmation->answers[asked]);
    bool verified = false;
    return handler->fIdentification->Validate(verified);
}

// The texts go in unescaped, so callers must pass names without markup characters.
std::string UserElement(const std::string& name, const std::string& digestHex, const std::string& kind)
{
    return "<benutzer><name>" + name + "</name><kennwort>" + digestHex + "</kennwort><art>" + kind +
           "</art></benutzer>";
}

// Gives 40 hex digits for the 20 bytes. The digest takes in a constant of the installation, so
// this may be called only after the fixture's SetUp has set the kernel's folder.
std::string DigestHex(const std::string& password)
{
    PasswordDigest digest{};
    EXPECT_EQ(HashUserPassword(password, digest), 0);
    return Hex(digest.data(), digest.size());
}

class UserXML : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The 1 overrides a platform chosen in the environment. It has to come before the
        // application starts, because Qt reads the variable then.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitApplication();
        gUserImportLog = &fLog;
        SetXMLImportLogMaker(&MakeUserImportLog);
        gConfirmation = &fConfirmation;
        fPreviousRunner = SetLoginDialogRunner(&AnswerConfirmation);
    }
    void TearDown() override
    {
        // The hooks point at functions that use members of this fixture, so they are taken back
        // before those members go away. The base class closes the database last.
        SetLoginDialogRunner(fPreviousRunner);
        gConfirmation = nullptr;
        SetXMLImportLogMaker(nullptr);
        gUserImportLog = nullptr;
        ShellTest::TearDown();
    }

    // Imports the users, answering every alert with Return; answers how
    // many alerts were shown.
    int Import(const std::vector<std::string>& users)
    {
        std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r<benutzerliste>";
        for (const std::string& user : users)
            document += "\r" + user;
        document += "\r</benutzerliste>\r";
        auto* reader = new TUserImportReader();
        reader->InitCFXMLReader();
        reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
        int alerts = 0;
        // Remembers the box already answered. One that is still visible at the next tick is then
        // neither counted nor answered again.
        QWidget* answered = nullptr;
        QTimer watch;
        // ReadDocument blocks while an alert is open, but the alert's own event loop keeps timers
        // running. The watch therefore finds the box from inside that loop and ends it with done.
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == answered)
                return;
            answered = box;
            ++alerts;
            fAlertTexts.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        });
        watch.start();
        const TMAException failure = FailureOf([&] { reader->ReadDocument(); });
        // A refused user must show up as a line in the log, not as a failure that ends the import.
        EXPECT_EQ(failure.error, -1);
        reader->Free();
        return alerts;
    }

    // Whether the stored user's wrapped key opens this database with the
    // password.
    bool UnlocksThisDatabase(const std::string& name, const std::string& password)
    {
        TUser* user = FindUserByName(name);
        if (user == nullptr)
            return false;
        // Noted before unlocking, since UnlockDatabaseKey installs the key it unwraps. A user
        // whose wrapped key came from another database would leave a different key behind and fail
        // the comparison.
        const DatabaseKey key = fDatabase->CurrentDatabaseKey();
        std::string copy = password;
        const TMAException failure = FailureOf([&] { user->UnlockDatabaseKey(copy); });
        user->Release();
        return failure.error == -1 && fDatabase->CurrentDatabaseKey() == key;
    }

    std::vector<std::string> fLog;
    std::vector<std::string> fAlertTexts;
    Confirmation fConfirmation;
    LoginDialogRunner fPreviousRunner = nullptr;
};

} // namespace

TEST_F(UserXML, TheDigestIsWrittenAsItsBytes)
{
    Create();
    TUser* user = LoggedInUser();
    auto* writer = new UserMemoryWriter();
    writer->InitLinearXMLWriter(files::FSSpec{});
    TXMLWriterElement* element = writer->StartElement(writer->GetRootElement(), "kennwort", false);
    ASSERT_NE(element, nullptr);
    user->WriteXMLField(2, element, nullptr, writer);
    // Copied out first, because fOutput is a member of the writer that is freed next.
    const std::string output = writer->fOutput;
    writer->Free();
    std::string lower;
    // Hex gives lower-case digits; lowering the output keeps the test independent of the case the
    // writer chooses.
    for (char c : output)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find(Hex(user->fDigest.data(), user->fDigest.size())), std::string::npos) << output;
}

TEST_F(UserXML, OnlyAnAdministratorImportsUsers)
{
    Create();
    const int32_t erika = AddUser("Erika", "abc", kUserKindUser);
    // The reference from GetUserByID passes to the logged-in user, so it is not released here.
    SetLoggedInUser(GetUserByID(erika));
    EXPECT_EQ(Import({UserElement("Max", DigestHex("max"), "Benutzer")}), 0);
    EXPECT_EQ(FindUserByName("Max"), nullptr);
    ASSERT_EQ(fLog.size(), 1u);
    EXPECT_EQ(fLog[0], res::GetIndString(kUserImportMessages, 1));
    EXPECT_TRUE(fConfirmation.shownNames.empty());
}

TEST_F(UserXML, ImportedUsersConfirmTheirPasswordsForThisDatabase)
{
    Create();
    ASSERT_TRUE(LoggedInUser()->IsAdministrator());
    // One answer for each dialog in order: Max gives the right password, Moritz a wrong one, and
    // Lena's empty answer cancels.
    fConfirmation.answers = {"max", "falsch", ""};
    // 42 digits, which is 21 bytes and one too many. Dropping the first two digits for Kurz leaves
    // 19 bytes, one too few.
    const std::string twentyOne = DigestHex("x") + "00";
    const int alerts = Import({
        UserElement("Max", DigestHex("max"), "Verwalter"),
        UserElement("Moritz", DigestHex("moritz"), "Benutzer"),
        UserElement("Lena", DigestHex("lena"), "Benutzer"),
        UserElement("Kurz", DigestHex("x").substr(2), "Benutzer"),
        UserElement("Lang", twentyOne, "Benutzer"),
    });
    EXPECT_EQ(alerts, 1) << "the confirmations are announced once";
    ASSERT_EQ(fAlertTexts.size(), 1u);
    // Kurz and Lang are missing here: a digest of the wrong length is refused before any
    // confirmation is asked for.
    EXPECT_EQ(fConfirmation.shownNames, (std::vector<std::string>{"Max", "Moritz", "Lena"}));

    EXPECT_TRUE(UnlocksThisDatabase("Max", "max")) << "the key is wrapped anew for this database";
    TUser* max = FindUserByName("Max");
    ASSERT_NE(max, nullptr);
    EXPECT_TRUE(max->IsAdministrator());
    max->Release();
    for (const char* refused : {"Moritz", "Lena", "Kurz", "Lang"})
        EXPECT_EQ(FindUserByName(refused), nullptr) << refused;

    const std::string unconfirmed = res::GetIndString(kUserImportMessages, 2);
    const std::string badDigest = res::GetIndString(kUserImportMessages, 3);
    // Two of each: a wrong password and a cancelled dialog count alike as unconfirmed, for Moritz
    // and Lena, while Kurz and Lang have the bad digests.
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), unconfirmed), 2);
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), badDigest), 2);
}

TEST_F(UserXML, TheDefaultUserTakesTheDefaultPasswordAgain)
{
    Create();
    const std::string password = DefaultPassword();
    // A second database's default user, as another database exports it.
    EXPECT_EQ(Import({UserElement(DefaultUserName(), DigestHex(password), "Verwalter")}), 0);
    EXPECT_TRUE(fConfirmation.shownNames.empty()) << "no confirmation for the default user";
    // The imported user is stored beside the one Create made, although both have the same name;
    // the import does not replace by name.
    EXPECT_EQ(UserCount(), 2);
    EXPECT_TRUE(fLog.empty());
}
