// What the tests of the whole-database document share: a database with the
// application's schema (and the users' file) on a temporary file, the
// application's resources, test users of kind USER behind a shell that
// answers for them, a writer that builds its document without a window,
// and the outside checks with xmllint and openssl.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../accounts/AccountTestSupport.h"
#include "../accounts/CurrencyTestList.h"
#include "../store/XMLImportTestSupport.h"
#include "../store/XMLTestSupport.h"
#include "UCTreeDatabase.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UFieldEncodings.h"
#include "UKategorie.h"
#include "UKontoeintrag.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UXMLImport.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "UZentavoXMLReader.h"
#include "UZentavoXMLWriter.h"
#include "UZugangIDSpeicher.h"
#include "UZugangRecord.h"
#include "ZentavoTestPaths.h"
#include "StandInApplication.h"

namespace doctest {

using namespace accounttest;

constexpr uint32_t kUser = 0x55534552; // 'USER'
constexpr int16_t kUsersFile = 26;
// Two bytes more than the schema's record length of 104: the image has two bytes in front of the
// record, so each schema offset is shifted by 2 here (the id at 0 is at 2 in the image, the name
// at 4 is at 6).
constexpr int32_t kUserImage = 106;

// The users' file as the program's schema has it.
inline const char* UserSchema()
{
    // The ids have an index without duplicates, the names one that admits them. A change of a
    // segment's offset or length has to go together with the offsets in WriteRecord and
    // ReadRecord.
    return R"({"type": "ifil", "id": 26, "name": "Benutzer", "file": 26, "recordLength": 104, "indexes": 26},
{"type": "iidx", "id": 26, "indexes": [{"segments": 261}, {"segments": 262, "duplicates": true}]},
{"type": "iseg", "id": 261, "segments": [{"offset": 0, "length": 4}]},
{"type": "iseg", "id": 262, "segments": [{"offset": 4, "length": 52}]})";
}

// A user of the tests: a name, a kind (administrator or not) and a 20-byte
// secret, which the document holds encrypted, as it holds a password digest.
class TDocUser : public TEverIdentEntity {
    MA_DECLARE_CLASS(TDocUser)
public:
    // Must run before any other use of a new object. An id of 0 is passed for a user that is still
    // to be stored or read.
    void IDocUser(int32_t id) { IEntity(kUser, id, nullptr, kStoredEntityTag, false, true); }
    int16_t GetFileNo() override { return kUsersFile; }
    int16_t GetIDCounterNo() override { return kUsersFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, kUserImage, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(kUserImage); }
    // Lays out the image as id at 2 to 5, name from 6, secret at 58 to 77 and kind at 78 to 79.
    // ReadRecord takes the same offsets, so the two change together.
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        PutInt(bytes, 2, fID);
        // Clears the 50 bytes of the name and one more, so that nothing of a longer earlier name
        // stays behind a shorter one in the indexed field.
        std::memset(bytes + 6, 0, 51);
        entitytest::PutText(bytes, 6, 50, fName);
        std::memcpy(bytes + 58, fSecret.data(), 20);
        const int16_t kind = fAdministrator ? 1 : 0;
        std::memcpy(bytes + 78, &kind, 2);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fName = GetText(bytes, 6, 51);
        std::memcpy(fSecret.data(), bytes + 58, 20);
        int16_t kind = 0;
        std::memcpy(&kind, bytes + 78, 2);
        // Any stored kind but 1 reads as an ordinary user.
        fAdministrator = kind == 1;
    }
    int16_t GetColumnCount() override { return 3; }
    void GetColumnTitle(int16_t field, std::string& text) override
    {
        static const char* const kTitles[] = {"Name", "Kennwort", "Art"};
        text = field >= 1 && field <= 3 ? kTitles[field - 1] : "";
    }
    // Column 2, the secret, has no text and comes out empty here; its contents travel through
    // WriteXMLField and ReadXMLField instead.
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        text = field == 1 ? fName : field == 3 ? (fAdministrator ? "Verwalter" : "Benutzer") : "";
    }
    // Takes back the texts GetColumnText gives for columns 1 and 3. An empty name, one over the 50
    // bytes that WriteRecord stores, or another word for the kind returns false and leaves the
    // user unchanged.
    bool ImportFieldText(int16_t field, std::string_view text, void*) override
    {
        if (field == 1 && !text.empty() && text.size() <= 50) {
            fName = text;
            return true;
        }
        if (field == 3 && (text == "Verwalter" || text == "Benutzer")) {
            fAdministrator = text == "Verwalter";
            return true;
        }
        return false;
    }
    bool IsXMLBinaryField(int16_t field) override { return field == 2; }
    // Only the secret is written here, as 20 raw bytes handed to the writer's binary form; the
    // other columns go through the base class as text.
    void WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) override
    {
        if (field == 2)
            writer->WriteBinary(element, fSecret.data(), 20);
        else
            TEverIdentEntity::WriteXMLField(field, element, context, writer);
    }
    // Counterpart of WriteXMLField. A secret to be skipped goes to the base class like the text
    // columns, so fSecret stays as it was.
    bool ReadXMLField(XMLNode node, int16_t field, void* parameter, TXMLReader* reader, bool skip, bool& again,
                      void* context) override
    {
        if (field != 2 || skip)
            return TEverIdentEntity::ReadXMLField(node, field, parameter, reader, skip, again, context);
        // The buffer is larger than a secret so that a value of the wrong length can be read and
        // then refused by its count: 24 bytes, for example, are reported as unexpected. fSecret is
        // overwritten only after that check.
        std::array<uint8_t, 64> bytes{};
        int32_t count = 0;
        if (!reader->ReadBinaryElement(node, bytes.data(), 64, count) || count != 20) {
            reader->ReportUnexpected(node, "", false);
            return false;
        }
        std::memcpy(fSecret.data(), bytes.data(), 20);
        return true;
    }
    int16_t GetXMLNameListID() override { return -1; }
    void GetDisplayName(std::string& text) override { text = fName; }

    std::string fName;
    bool fAdministrator = false;
    // Stands unencrypted in the object and in the record image; encryption concerns only the
    // document.
    std::array<uint8_t, 20> fSecret{};
};
ENTITY_TEST_CLASS(TDocUser, TEverIdentEntity)

class TDocUserList : public TEntityList {
    MA_DECLARE_CLASS(TDocUserList)
public:
    // Uses the same kind, file, counter and image length as TDocUser, so the list finds the
    // records that StoreUser saves.
    void IDocUserList()
    {
        InitEntityList(kUser, nullptr, true, true, false, kUsersFile, kUsersFile, TKeySpec{1, 4, kUserImage, false});
    }
    TEntity* NewEntity() override
    {
        auto* user = new TDocUser();
        user->IDocUser(0);
        return user;
    }
};
ENTITY_TEST_CLASS(TDocUserList, TEntityList)

// The shell of the tests: the users of the database, one of them logged in.
class TestShell : public DocumentShell {
public:
    // Hands out the pointer without adding a use, so the caller must not release it.
    TEntity* CurrentUser() override { return fCurrent; }
    bool IsAdministrator(TEntity* user) override
    {
        // The cast gives null for no user as well as for an entity of another class, and both
        // count as not being an administrator.
        auto* u = dynamic_cast<TDocUser*>(user);
        return u && u->fAdministrator;
    }
    std::string UserName(TEntity* user) override
    {
        auto* u = dynamic_cast<TDocUser*>(user);
        return u ? u->fName : std::string();
    }
    // Goes through the list from entry 1 and returns the first user of that name, or null. The
    // user found keeps the use GetEntity gave it, which the caller must release; the others are
    // released on the way.
    TEntity* FindUserByName(std::string_view name) override
    {
        // The list itself ends with this function, while the user returned lives on by its own
        // use.
        Owned<TDocUserList> list(new TDocUserList());
        list->IDocUserList();
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TEntity* user = list->GetEntity(i, 0);
            if (user && static_cast<TDocUser*>(user)->fName == name)
                return user;
            if (user)
                user->Release();
        }
        return nullptr;
    }
    // Makes a new list on each call and keeps no pointer to it.
    TEntityList* NewUserList() override
    {
        auto* list = new TDocUserList();
        list->IDocUserList();
        return list;
    }
    int32_t GetFusgValue() override { return fFusg; }
    void SetFusgValue(int32_t value) override { fFusg = value; }
    std::string DatabaseFileName() override { return fDatabaseName; }
    std::string ShortVersionString() override { return fVersion; }
    // Answers for users only; any other kind gives null. The user is blank, with id 0, and is not
    // stored.
    TEntity* NewEntity(uint32_t kind, TEntity*) override
    {
        if (kind != kUser)
            return nullptr;
        auto* user = new TDocUser();
        user->IDocUser(0);
        return user;
    }
    // Records the alert's number instead of showing it, so a test can check which alerts came and
    // in what order.
    void ShowAlert(int16_t id) override { fAlerts.push_back(id); }

    // Borrowed: set by DocumentTest::LogIn, never released by the shell.
    TEntity* fCurrent = nullptr;
    int32_t fFusg = 7;
    std::string fDatabaseName = "Konten";
    std::string fVersion = "9.1";
    std::vector<int16_t> fAlerts;
};

// A stored user with one use for the caller.
inline TDocUser* StoreUser(const std::string& name, bool administrator, uint8_t secretSeed)
{
    // The fields are filled between PrepareNew and Save, since Save writes what they hold at that
    // moment.
    auto* user = new TDocUser();
    user->IDocUser(0);
    user->PrepareNew();
    user->fName = name;
    user->fAdministrator = administrator;
    // Consecutive bytes from the seed: 40 gives 40 to 59. The seeds 1, 40 and 80 of the fixture's
    // users lie more than 20 apart, so no two secrets share a byte and a mix-up shows.
    for (size_t i = 0; i < user->fSecret.size(); ++i)
        user->fSecret[i] = static_cast<uint8_t>(secretSeed + i);
    user->Save(nullptr, 0);
    return user;
}

// Builds a length byte followed by the characters: "SYS" becomes 3, 'S', 'Y', 'S', the rest zero.
// The length has one byte and is not checked, so the text may have at most 255 characters.
inline ShortString Short(std::string_view text)
{
    ShortString s{};
    s[0] = static_cast<uint8_t>(text.size());
    std::memcpy(s.data() + 1, text.data(), text.size());
    return s;
}

// An identifier record of file 48.
inline void StoreAccessID(int32_t country, int32_t blz, const std::string& user, const std::string& system,
                          const std::string& signature)
{
    uint8_t record[kZugangIDSatzLaenge] = {};
    PutRecordInt32(record, zugangidsatz::kLand, country);
    PutRecordInt32(record, zugangidsatz::kBLZ, blz);
    StrToField(Short(user), record + zugangidsatz::kBenutzerkennung, 31);
    StrToField(Short(system), record + zugangidsatz::kKundenSystemID, 31);
    // The signature id is stored scrambled, unlike the two fields before it; StoredSignatureIDs
    // undoes this with the same width of 17.
    StrToScrambledField(Short(signature), record + zugangidsatz::kSignaturID, 17);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kZugangIDDatei, position, record);
}

// The signature ids of file 48, in key order.
inline std::vector<std::string> StoredSignatureIDs()
{
    std::vector<std::string> ids;
    uint8_t record[kZugangIDSatzLaenge] = {};
    // The callback captures nothing, so the vector reaches it through the data pointer, which it
    // casts back to the vector's type.
    gCurrentDatabase->EachRecord(
        kZugangIDDatei, TKeySpec{1, 72, kZugangIDSatzLaenge, false}, 0, record, true,
        [](void* image, int16_t, void* data) {
            ShortString text{};
            ScrambledFieldToStr(static_cast<uint8_t*>(image) + zugangidsatz::kSignaturID, text, 17);
            // Byte 0 holds the length and the characters start at byte 1, so the string is built
            // from both and needs no terminating zero.
            static_cast<std::vector<std::string>*>(data)->emplace_back(reinterpret_cast<char*>(text.data() + 1),
                                                                       text[0]);
            return true;
        },
        &ids);
    return ids;
}

// Stores one text of a user; the sequence number tells several texts of the same user apart. The
// text is scrambled into a field 31 bytes wide.
inline void StoreUserText(int32_t userID, int16_t sequence, const std::string& text)
{
    uint8_t record[kUserTextRecordLength] = {};
    PutRecordInt32(record, 2, userID);
    PutRecordInt16(record, 6, sequence);
    StrToScrambledField(Short(text), record + 8, 31);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kUserTextFile, position, record);
}

// A writer of the whole document into a file, without a progress window.
struct FreeObject {
    // Objects of this family are ended through Free, so a plain unique_ptr with its delete would
    // not do.
    void operator()(TMAObject* object) const { object->Free(); }
};
using WriterPtr = std::unique_ptr<TZentavoXMLWriter, FreeObject>;

// The fake progress is put in after the writer's initialisation and before any writing. A caller
// that passes progress gets a pointer to the same object to look at, not one to delete.
inline WriterPtr NewDocumentWriter(const std::string& path, bool banks, xmltest::FakeProgress** progress = nullptr)
{
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    WriterPtr writer(new TZentavoXMLWriter());
    writer->InitZentavoXMLWriter(spec, kDocumentCreator, kDocumentFileType, nullptr, false, kDocumentValue, banks);
    auto* fake = new xmltest::FakeProgress();
    writer->fProgress = fake;
    if (progress)
        *progress = fake;
    return writer;
}

inline std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the carriage returns at which Lines splits. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database with the application's schema, the users' file, two
// administrators and a user, the first administrator logged in.
class DocumentTest : public ::testing::Test {
public:
    void SetUp() override
    {
        OpenApplicationResources();
        // Leaves SetUp at once, but TearDown still runs; hence its checks for users and an
        // application that were never made.
        if (!storetest::HaveSqlite3Program())
            GTEST_SKIP() << "the sqlite3 program is not installed";
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        // Runs once per process, however many tests use the fixture.
        static const bool names = [] {
            // The coded columns map through 'TMAP' resources, read in
            // host order once the map unit has started.
            InitUMapPopup();
            InitUNumbers();
            InitUZentavoXMLReader();
            return true;
        }();
        (void)names;
        fDatabase = std::make_unique<EntityDatabase>(UserSchema());
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        fDatabase->Database().SetFieldKeyTable(TestFieldKeyTable());
        fSavedApplication = gApplication;
        fApplication = new TAccountTestApplication();
        gApplication = fApplication;
        // The shell is a member of the fixture, so TearDown has to withdraw this pointer before
        // the fixture goes.
        SetDocumentShell(&fShell);
        importtest::gLogRecord = &fLog;
        SetXMLImportLogMaker(&importtest::MakeRecordingLog);
        InitUXMLImport();
        // Set once more after InitUXMLImport, so that the recording log stands whatever that call
        // installs.
        SetXMLImportLogMaker(&importtest::MakeRecordingLog);
        fAnna = StoreUser("Anna", true, 1);
        fBerta = StoreUser("Berta", false, 40);
        fCarl = StoreUser("Carl", true, 80);
        LogIn(fAnna);
    }
    void TearDown() override
    {
        // The users are released while the database is still open; the database closes last.
        for (TDocUser* user : {fAnna, fBerta, fCarl})
            if (user)
                ReleaseEntity(user);
        SetDocumentShell(nullptr);
        SetXMLImportLogMaker(nullptr);
        importtest::gLogRecord = nullptr;
        if (fApplication)
            EndStandInApplication(fApplication, fSavedApplication);
        fDatabase.reset();
    }
    // The shell holds the user and the application the user's id, and both must name the same one.
    // No use is added, so the user must outlive the login: log in another before releasing it.
    void LogIn(TDocUser* user)
    {
        fShell.fCurrent = user;
        fApplication->fUser = user->GetID();
    }
    // The whole document written into the folder's file; the writer's
    // failure, if any, goes on.
    std::string Export(bool banks = false, const std::string& name = "konten.xml")
    {
        // Both documents of a round trip can lie side by side in the folder if the second gets
        // another name; the same name is used again otherwise.
        const std::string path = fFolder.File(name);
        WriterPtr writer = NewDocumentWriter(path, banks);
        try {
            writer->WriteDocument();
            writer->FinishDocument();
        } catch (...) {
            // Puts the error number and message into the test's report before the exception goes
            // on.
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "export failed: " << failure.error << "/" << failure.message;
            throw;
        }
        // Read only after FinishDocument, when the document is complete.
        return ReadFile(path);
    }
    // Imports a document into the open database.
    void Import(const std::string& document)
    {
        // Nothing is caught here, so a failure of the reader reaches the test. Complaints that do
        // not throw are found in fLog.
        importtest::ReaderPtr<TZentavoXMLReader> reader(new TZentavoXMLReader());
        reader->InitZentavoXMLReader();
        reader->fProgress = new xmltest::FakeProgress();
        reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
        reader->ReadDocument();
    }

    // Every password question of a test is answered from this script.
    void AnswerPasswords(std::vector<std::string> answers)
    {
        xmltest::PasswordScript::answers = std::move(answers);
        // Forgets the earlier questions, so that a test sees only those asked after this call.
        xmltest::PasswordScript::questions.clear();
    }

    // Declared first so that it is made before the other members and destroyed after them.
    xmltest::KernelStarted fKernel;
    xmltest::PasswordScript fPasswords{{"Geheimnis", "Geheimnis", "Geheimnis", "Geheimnis"}};
    testfiles::TempFolder fFolder;
    std::unique_ptr<EntityDatabase> fDatabase;
    TEvtHandler* fSavedApplication = nullptr;
    TAccountTestApplication* fApplication = nullptr;
    TestShell fShell;
    importtest::LogRecord fLog;
    TDocUser* fAnna = nullptr;
    TDocUser* fBerta = nullptr;
    TDocUser* fCarl = nullptr;
};

// The document test with the entries' units and the program's currencies,
// for documents that hold entries.
class EntryDocumentTest : public DocumentTest {
public:
    void SetUp() override
    {
        // The entries' units start once per process, and before the base class opens the database.
        static const bool started = [] {
            InitUZentavoDialogItems();
            InitUKontoeintrag();
            return true;
        }();
        (void)started;
        DocumentTest::SetUp();
        // A skip in the base class only ends its own SetUp and returns here, so it must be asked
        // for before the currencies are made.
        if (!IsSkipped())
            fCurrencies = std::make_unique<accounttest::CurrencyList>();
    }
    void TearDown() override
    {
        // The currencies go first, while the application and database they were made under still
        // exist.
        fCurrencies.reset();
        DocumentTest::TearDown();
    }
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
};

// The document with its header line and the root's text, as lines.
inline std::vector<std::string> Lines(const std::string& document)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end, so a document ending in a carriage return gives a last
    // empty line, and an empty document gives one empty line. "a\rb" gives "a" and "b": the start
    // moves from 0 to 2, then to 4, past the size of 3.
    while (start <= document.size()) {
        size_t end = document.find('\r', start);
        if (end == std::string::npos)
            end = document.size();
        lines.push_back(document.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The element names of the root's children, in order.
inline std::vector<std::string> RootChildren(const std::string& document)
{
    // Relies on the writer's indentation: a child of the root opens after exactly two tabs, while
    // deeper elements have a third tab where the bracket is expected. Closing tags are left out by
    // the slash.
    std::vector<std::string> names;
    for (const std::string& line : Lines(document))
        if (line.size() > 3 && line.compare(0, 3, "\t\t<") == 0 && line[3] != '/') {
            // The name ends at the bracket or at the blank before an attribute: in a line of two
            // tabs and "<bank>" the end is 7, and the four characters from 3 are "bank".
            const size_t end = line.find_first_of("> ", 3);
            names.push_back(line.substr(3, end - 3));
        }
    return names;
}

} // namespace doctest
