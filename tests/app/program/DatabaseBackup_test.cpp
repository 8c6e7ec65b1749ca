// The whole-database backup through the started program: a database with
// every kind the program stores (users, banks, own accounts with their
// users' bank accesses, identifier records, counter-party accounts,
// categories under their parents, account-book entries with a collector and
// a split, orders of every kind with a reporting record, templates, saved
// views with criteria, sort and their users' list layouts, category rules,
// forms, an account book's layout and the user texts) is written by the
// export command's writer and read by the import command into a new
// database. Kind by kind the new database holds as many records and the
// same elements (their field texts, identifiers aside) as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../model/document/DocumentEntries.h"
#include "JourneyViews.h"
#include "ReportSteps.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UBank.h"
#include "UDocumentShell.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UFieldEncodings.h"
#include "UFormPrinting.h"
#include "UFremdkonto.h"
#include "UKategorie.h"
#include "UKategorieAutoItem.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "USicht.h"
#include "USystemGlue.h"
#include "UUser.h"
#include "UVorlageKontoeintrag.h"
#include "UXMLPassword.h"
#include "UZentavoXMLReader.h"
#include "UZentavoXMLWriter.h"
#include "UZugangIDSpeicher.h"
#include "UZugangRecord.h"
#include "files/FileSpecs.h"

namespace databasebackuptest {

using namespace programuser;

std::string Home()
{
    const char* home = std::getenv("ZENTAVO_PROGRAM_HOME");
    return home != nullptr ? home : "";
}

// The kinds of the database, each with its data file and the element the
// document gives its records (none for records that travel inside another
// kind's element), and a text of the filled database its elements hold.
struct StoredKind {
    const char* name;
    int16_t file;
    const char* element; // lower case; "container/element" inside a container
    const char* text;
};

const StoredKind kKinds[] = {
    {"users", 26, "benutzer", "Berta"},
    {"banks", 21, "bank", "Beispielbank Koeln"},
    {"own accounts", 35, "eigenkonto", "Reisekasse"},
    // An account's accesses are written inside its element, compared with it.
    {"bank accesses", 42, nullptr, "KENNUNG-BERTA"},
    {"identifier records", 48, "zugangskennung", "SYSTEM-1"},
    {"counter-party accounts", 30, "fremdkonto", "Hausverwaltung Muster"},
    {"categories", 100, "kategorie", "Lebensmittel"},
    {"account-book entries", 67, "kontobuch/", "Mitglied 1"},
    {"splits", 95, nullptr, "Getraenke"},
    {"orders", 50, "kontoeintraege/", "Maschinenteile"},
    {"reporting records", 130, nullptr, "Maschinenteile"},
    {"saved views", kSichtFile, "sicht", "Reisen"},
    {"category rules", kKategorieAutoItemFile, "kategorieregel", "Reisen"},
    {"templates", 84, "vorlage", "Miete"},
    {"forms", kVordruckFile, nullptr, "Courier"},
    {"user texts", kUserTextFile, "benutzertext", "Notiz der Berta"},
};

// What a database holds, kind by kind: the record count of each data file
// and each element of the document (identifiers left out), sorted.
struct Snapshot {
    std::map<int16_t, int32_t> records;
    // The forms as stored (their ids are their kinds): the program keeps
    // the forms of the open database loaded, and a document written before
    // the restored database is opened again shows those.
    std::vector<std::string> forms;
    std::map<std::string, std::vector<std::string>> elements;
    std::string document;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The lines a restored database may not hold as they were: identifiers,
// which every import draws anew, and the fields the import of an order
// completes when the order was stored without them (its purpose code, its
// SEPA order type and reference).
bool IsLeftOut(const std::string& line)
{
    for (const char* name : {"<nummer>", "<textschluessel>", "<auftragsart>", "<sepa_referenz>"})
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// The element that opens on the line at the depth (its tag in lower case),
// empty when none does.
std::string OpenedAt(const std::string& line, size_t depth)
{
    if (line.find_first_not_of('\t') != depth || line.size() < depth + 2 || line[depth] != '<' ||
        line[depth + 1] == '/' || line[depth + 1] == '!')
        return {};
    return Lower(line.substr(depth + 1, line.find_first_of("> ", depth + 1) - depth - 1));
}

// The elements that open at the depth between two lines, each as its lines
// without the identifiers, under the prefix and their tag; an entry
// container's elements one level deeper under "container/".
void CollectElements(const std::vector<std::string>& lines, size_t from, size_t to, size_t depth,
                     const std::string& prefix, std::map<std::string, std::vector<std::string>>& elements)
{
    for (size_t i = from; i < to; ++i) {
        const std::string tag = OpenedAt(lines[i], depth);
        if (tag.empty())
            continue;
        size_t last = i;
        if (lines[i].find("</") == std::string::npos) {
            const std::string closing = std::string(depth, '\t') + "</";
            while (last + 1 < to && lines[last].compare(0, closing.size(), closing) != 0)
                ++last;
        }
        if (prefix.empty() && (tag == "kontobuch" || tag == "kontoeintraege")) {
            CollectElements(lines, i + 1, last, depth + 1, tag + "/", elements);
        } else {
            std::string element;
            for (size_t j = i; j <= last; ++j)
                if (!IsLeftOut(lines[j]))
                    element += lines[j] + "\n";
            elements[prefix.empty() ? tag : prefix].push_back(element);
        }
        i = last;
    }
}

// The root's children of a document (the entry containers' children under
// "container/"), each as its lines without the identifiers, sorted.
std::map<std::string, std::vector<std::string>> ElementsOf(const std::string& document)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start <= document.size();) {
        size_t end = document.find('\r', start);
        if (end == std::string::npos)
            end = document.size();
        lines.push_back(document.substr(start, end - start));
        start = end + 1;
    }
    std::map<std::string, std::vector<std::string>> elements;
    CollectElements(lines, 0, lines.size(), 2, "", elements);
    for (auto& [name, list] : elements)
        std::sort(list.begin(), list.end());
    return elements;
}

// The document of every user's records, whoever is logged in: the export
// of a restored database before its administrator logs in.
class TEveryUserWriter : public TZentavoXMLWriter {
public:
    void EachExportedUser(UserProc proc, void* data) override
    {
        const std::unique_ptr<TEntityList, void (*)(TEntityList*)> users(GetDocumentShell().NewUserList(),
                                                                          [](TEntityList* list) { list->Free(); });
        FailNil(users.get());
        for (int32_t i = 1; i <= users->GetSize(); ++i) {
            const std::unique_ptr<TEntity, void (*)(TEntity*)> user(users->GetEntity(i, 0),
                                                                    [](TEntity* entity) { entity->Release(); });
            if (user)
                proc(user.get(), data);
        }
    }
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a document with the writer and reads it back.
std::string WriteWith(TZentavoXMLWriter* writer)
{
    try {
        writer->WriteDocument();
        writer->FinishDocument();
    } catch (...) {
        ADD_FAILURE() << "the export failed with " << CaughtFailure(std::current_exception()).error;
    }
    const std::string path = files::FSSpecPath(writer->fTarget);
    writer->Free();
    return ReadWhole(path);
}

Snapshot TakeSnapshot(const std::string& name)
{
    Snapshot snapshot;
    for (const StoredKind& kind : kKinds)
        snapshot.records[kind.file] = gCurrentDatabase->RecordCount(kind.file);
    files::FSSpec spec{};
    (void)files::MakeFSSpec(Home() + "/" + name, spec);
    auto* writer = new TEveryUserWriter();
    writer->InitZentavoXMLWriter(spec, kDocumentCreator, kDocumentFileType, nullptr, false, kDocumentValue, true);
    snapshot.document = WriteWith(writer);
    // Each form read afresh from its record, as its fields' texts.
    for (int16_t kind = 2; kind <= 11; ++kind) {
        const std::unique_ptr<TVordruck, void (*)(TVordruck*)> form(new TVordruck(),
                                                                    [](TVordruck* made) { ReleaseEntity(made); });
        form->InitVordruck(kind);
        try {
            form->Read(0);
        } catch (...) {
            (void)CaughtFailure(std::current_exception());
            continue;
        }
        std::string texts;
        for (int16_t field = 1; field <= form->GetColumnCount(); ++field) {
            std::string text;
            form->GetColumnText(field, 0, text);
            texts += text + "|";
        }
        snapshot.forms.push_back(texts);
    }
    snapshot.elements = ElementsOf(snapshot.document);
    return snapshot;
}

// ---- the database with every kind

template <class Entity>
int32_t SaveAndRelease(Entity* entity)
{
    entity->Save(nullptr, 0);
    const int32_t id = entity->GetID();
    ReleaseEntity(entity);
    return id;
}

int32_t NewCategory(const std::string& name, int32_t parent)
{
    auto* category = new TKategorie();
    category->IKategorie(0, parent, nullptr);
    category->PrepareNew();
    category->fBezeichnung = name;
    return SaveAndRelease(category);
}

void StoreLayout(int32_t user, uint32_t kind, int32_t view, const std::string& font, int16_t field)
{
    uint8_t layout[kViewLayoutRecordLength] = {};
    PutRecordInt32(layout, viewlayout::kUserID, user);
    PutRecordInt32(layout, viewlayout::kKind, static_cast<int32_t>(kind));
    PutRecordInt32(layout, viewlayout::kViewID, view);
    layout[viewlayout::kText] = static_cast<uint8_t>(font.size());
    std::memcpy(layout + viewlayout::kText + 1, font.data(), font.size());
    PutRecordInt16(layout, viewlayout::kNumber, 11);
    PutRecordInt16(layout, viewlayout::kFlags, static_cast<int16_t>(0x4000));
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kViewLayoutFile, position, layout);
    for (int16_t n = 1; n <= 2; ++n) {
        uint8_t column[kViewColumnRecordLength] = {};
        std::memcpy(column, layout, 14);
        PutRecordInt16(column, viewlayout::kPosition, n);
        PutRecordInt16(column, viewlayout::kField, n == 1 ? field : 12);
        PutRecordInt16(column, viewlayout::kColumnNumber, static_cast<int16_t>(100 * n));
        PutRecordInt16(column, viewlayout::kCode, n == 1 ? -1 : 0);
        gCurrentDatabase->AddRecord(kViewColumnFile, position, column);
    }
}

ShortString Short(std::string_view text)
{
    ShortString s{};
    s[0] = static_cast<uint8_t>(text.size());
    std::memcpy(s.data() + 1, text.data(), text.size());
    return s;
}

void FillEveryKind()
{
    TUser* verwalter = LoggedInUser();
    ASSERT_NE(verwalter, nullptr);
    std::string password = kAdministratorPassword;
    auto* berta = new TUser();
    berta->InitUser(0, nullptr);
    berta->PrepareNew();
    berta->SetName("Berta");
    ASSERT_EQ(berta->SetPassword(password), 0);
    const int32_t bertaID = SaveAndRelease(berta);

    auto* bank = new TBank();
    bank->IBank(12312312, nullptr);
    bank->fName = "Beispielbank Koeln";
    bank->fSitz = "Koeln";
    bank->fBIC = "COBADEFFXXX";
    bank->Insert(0);
    ReleaseEntity(bank);

    const int32_t haushalt = NewCategory("Haushalt", 0);
    NewCategory("Lebensmittel", haushalt);
    const int32_t getraenke = NewCategory("Getraenke", haushalt);
    const int32_t urlaub = NewCategory("Urlaubskasse", 0);

    documententries::StoreCounterparty();

    // The own account with a bank access of each user.
    TEigenkonto* account = documententries::NewAccountWithAccesses("Reisekasse", "Erika Muster",
                                                                   "KENNUNG-VERWALTER", bertaID, "KENNUNG-BERTA");
    int32_t position = 0;
    const int32_t accountID = account->GetID();

    uint8_t identifier[kZugangIDSatzLaenge] = {};
    PutRecordInt32(identifier, zugangidsatz::kLand, 280);
    PutRecordInt32(identifier, zugangidsatz::kBLZ, 37040044);
    StrToField(Short("KENNUNG-VERWALTER"), identifier + zugangidsatz::kBenutzerkennung, 31);
    StrToField(Short("SYSTEM-1"), identifier + zugangidsatz::kKundenSystemID, 31);
    StrToScrambledField(Short("17"), identifier + zugangidsatz::kSignaturID, 17);
    gCurrentDatabase->AddRecord(kZugangIDDatei, position, identifier);
    for (const auto& [user, text] : {std::pair{verwalter->GetID(), "Notiz des Verwalters"},
                                     std::pair{bertaID, "Notiz der Berta"}}) {
        uint8_t record[kUserTextRecordLength] = {};
        PutRecordInt32(record, 2, user);
        PutRecordInt16(record, 6, 1);
        StrToScrambledField(Short(text), record + 8, 31);
        gCurrentDatabase->AddRecord(kUserTextFile, position, record);
    }

    // Entries: in the account book a collector with two members, a
    // credit, a turnover and a booking split over two categories; an order
    // of every order kind outside it, the foreign transfer with a
    // reporting record; a template.
    documententries::StoreEntries(account, haushalt, getraenke);
    for (const int16_t kind : {kArtGutschrift, kArtUmsatz})
        SaveAndRelease(documententries::NewEntry(account, kKontobuchEintragType, kind, 300 + kind,
                                                 "Buchung der Art " + std::to_string(kind), MakeDMYLong(2024, 5, 6)));
    for (const int16_t kind : {kArtUeberweisung, kArtLastschrift, kArtScheckAus, kArtScheckEin,
                               kArtSepaUeberweisung, kArtSepaLastschrift})
        SaveAndRelease(documententries::NewEntry(account, kKontoeintragType, kind, 100 + kind,
                                                 "Auftrag der Art " + std::to_string(kind), 0));
    ReleaseEntity(account);

    // A saved view of the account book with two criteria rows and a
    // descending sort, its users' list layouts; a rule that gives its
    // entries a category; a form changed from its defaults; the account
    // book's layout.
    auto* sicht = new TSicht();
    sicht->InitSicht(0, accountID, nullptr);
    sicht->PrepareNew();
    sicht->fName = "Reisen";
    sicht->fDatei = kSichtAccountBook;
    sicht->fRowCount = 2;
    sicht->fRows[0] = SichtRow{12, 2, "Hotel"};
    sicht->fRows[1] = SichtRow{11, 2, "Bahn"};
    sicht->fAnyRow = true;
    sicht->fSort = -7;
    const int32_t sichtID = SaveAndRelease(sicht);
    StoreLayout(verwalter->GetID(), kKontoeintragType, sichtID, "Monaco", 15);
    StoreLayout(bertaID, kKontoeintragType, sichtID, "Geneva", 34);
    auto* rule = new TKategorieAutoItem();
    rule->InitKategorieAutoItem(0, urlaub, nullptr);
    rule->PrepareNew();
    rule->fSichtID = sichtID;
    SaveAndRelease(rule);
    TVordruck* form = GetVordruck(2);
    ASSERT_NE(form, nullptr);
    form->fFontName = "Courier";
    form->fFontSize = 9;
    form->fHorizontalOffset = -3;
    form->fVerticalOffset = 4;
    form->Save(nullptr, 0);
    StoreLayout(verwalter->GetID(), kKontobuchLayoutKind, accountID, "Chicago", 12);
}

// The password of the document's encrypted values, as the dialog would
// answer it.
bool AnswerDocumentPassword(XMLPasswordQuestion, uint8_t (&password)[256])
{
    static constexpr char kPassword[] = "Sicherung";
    password[0] = sizeof kPassword - 1;
    std::memcpy(password + 1, kPassword, sizeof kPassword - 1);
    return true;
}

// The import of the backup into a new database, the new database's
// records taken as soon as the document is read, before the new database
// is opened for its administrator's login.
Snapshot gRestored;

// What a case takes of the new database once the document is read.
std::function<void()> gWhenRestored = [] { gRestored = TakeSnapshot("wiederhergestellt.xml"); };

class TSnapshotReader : public TZentavoXMLReader {
public:
    void ReadDocument() override
    {
        TZentavoXMLReader::ReadDocument();
        gWhenRestored();
    }
};

class TBackupImportCommand : public TXMLDBImportCommand {
public:
    TZentavoXMLReader* CreateReader() override
    {
        files::FSSpec file{};
        if (!ChooseImportFile(file))
            FailXMLCancel();
        std::unique_ptr<TSnapshotReader, void (*)(TSnapshotReader*)> reader(new TSnapshotReader(),
                                                                            [](TSnapshotReader* r) { r->Free(); });
        reader->InitZentavoXMLReader();
        reader->SetSourceFile(file);
        return reader.release();
    }
    bool ChooseImportFile(files::FSSpec& file) override
    {
        return files::MakeFSSpec(Home() + "/Sicherung.xml", file) == 0;
    }
};

// The export command's own writer over the whole database, into
// Sicherung.xml of the home; the document written.
std::string ExportBackup()
{
    auto* command = new TXMLDBExportCommand();
    command->InitXMLDBExportCommand(true);
    (void)files::MakeFSSpec(Home() + "/Sicherung.xml", command->fDestination);
    const std::string backup = WriteWith(command->CreateWriter());
    command->Free();
    return backup;
}

// The import command reading Sicherung.xml into a new database.
void ImportBackup()
{
    auto* import = new TBackupImportCommand();
    import->InitXMLDBImportCommand(true);
    try {
        import->DoIt();
    } catch (...) {
        std::fprintf(stderr, "the import ended with %d\n", CaughtFailure(std::current_exception()).error);
    }
    import->Free();
}

TEST(DatabaseBackup, DISABLED_EveryKindComesBack)
{
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        // The bank directory of the new database goes out and comes back
        // with the rest.
        ::alarm(600);
        try {
            FillEveryKind();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "filling the database failed: " << failure.error << "/" << failure.message;
        }
        if (::testing::Test::HasFatalFailure())
            return;
        SetXMLPasswordAsker(&AnswerDocumentPassword);
        const Snapshot original = TakeSnapshot("vorher.xml");

        const std::string backup = ExportBackup();
        ASSERT_NE(backup.find("</Zentavo>"), std::string::npos) << backup.substr(0, 400);
        // The sections follow the accounts' entries in the document's order.
        const std::string lower = Lower(backup);
        const size_t orders = lower.find("<kontoeintraege>");
        const size_t views = lower.find("<sicht>");
        const size_t rules = lower.find("<kategorieregel>");
        const size_t templates = lower.find("<vorlage>");
        const size_t forms = lower.find("<vordruck>");
        const size_t texts = lower.find("<benutzertext>");
        EXPECT_TRUE(orders < views && views < rules && rules < templates && templates < forms && forms < texts)
            << orders << " " << views << " " << rules << " " << templates << " " << forms << " " << texts;
        for (const char* text : {"<Layout>", "<Schrift>Monaco</Schrift>", "<Schrift>Geneva</Schrift>",
                                 "<Schrift>Chicago</Schrift>", "<Ausrichtung>rechts</Ausrichtung>", "Hotel", "Bahn",
                                 "Urlaubskasse"})
            EXPECT_NE(backup.find(text), std::string::npos) << text;

        // Into a new database, made where the save dialog says; the
        // ordinary user confirms the password while the backup is read.
        // The login of the restored database that follows is the restored
        // administrator's, with the installation's password: it is
        // cancelled, the records are taken before it.
        ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = Home() + "/Wiederhergestellt.zdb";
            return int32_t(0);
        });
        DialogResponder() = [](TWindow*, TDialogView* dialog) {
            auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("PSWD")));
            if (field == nullptr)
                return false;
            if (!gRestored.document.empty()) {
                dialog->Dismiss(dialog->fCancelItem);
                return true;
            }
            field->SetText(kAdministratorPassword, false);
            dialog->Dismiss(dialog->fDefaultItem);
            return true;
        };
        AnsweringStartLogin() = true;
        ImportBackup();
        DialogResponder() = nullptr;
        ASSERT_FALSE(gRestored.document.empty()) << "the backup was not read into a new database";

        for (const StoredKind& kind : kKinds) {
            SCOPED_TRACE(kind.name);
            EXPECT_GT(original.records.at(kind.file), 0);
            EXPECT_EQ(gRestored.records.at(kind.file), original.records.at(kind.file)) << "data file " << kind.file;
            EXPECT_NE(backup.find(kind.text), std::string::npos) << kind.text;
            if (kind.file == kVordruckFile) {
                EXPECT_EQ(gRestored.forms, original.forms) << "the forms' records";
                EXPECT_NE(::testing::PrintToString(gRestored.forms).find(kind.text), std::string::npos);
                continue;
            }
            EXPECT_NE(gRestored.document.find(kind.text), std::string::npos) << kind.text;
            if (kind.element == nullptr)
                continue;
            const auto before = original.elements.find(kind.element);
            ASSERT_NE(before, original.elements.end()) << Lower(original.document.substr(0, 2000));
            const auto after = gRestored.elements.find(kind.element);
            ASSERT_NE(after, gRestored.elements.end());
            EXPECT_EQ(after->second, before->second);
        }
    });
    EXPECT_EQ(status, 0);
}

// ---- the lists' layouts

// The users' list layouts of the kinds a backup carries (the account books'
// and the saved views'), one line per record, with the user, the account
// and the saved view by name, so that databases whose ids were drawn anew
// compare.
std::vector<std::string> BackedUpLayouts()
{
    std::map<int32_t, std::string> users;
    const std::unique_ptr<TEntityList, void (*)(TEntityList*)> list(GetDocumentShell().NewUserList(),
                                                                     [](TEntityList* made) { made->Free(); });
    for (int32_t i = 1; list && i <= list->GetSize(); ++i)
        if (TEntity* user = list->GetEntity(i, 0)) {
            users[user->GetID()] = GetDocumentShell().UserName(user);
            user->Release();
        }
    const auto named = [&](const uint8_t* record) {
        const auto kind = static_cast<uint32_t>(GetRecordInt32(record, 6));
        const int32_t id = GetRecordInt32(record, 10);
        std::string shown;
        if (kind == kKontobuchLayoutKind) {
            if (TEigenkonto* account = GetEigenkontoByID(id)) {
                shown = "book of " + account->GetBezeichnung();
                ReleaseEntity(account);
            }
        } else if (TSicht* view = GetSichtByID(id)) {
            view->GetName(shown);
            shown = "view " + shown;
            ReleaseEntity(view);
        }
        return users[GetRecordInt32(record, 2)] + " " + (shown.empty() ? "? " + std::to_string(id) : shown);
    };
    struct Walk {
        const std::function<std::string(const uint8_t*)>& named;
        int16_t file;
        std::vector<std::string> lines;
    } walk{named, 0, {}};
    for (const int16_t file : {kViewLayoutFile, kViewColumnFile}) {
        walk.file = file;
        const int16_t length = file == kViewLayoutFile ? kViewLayoutRecordLength : kViewColumnRecordLength;
        std::vector<uint8_t> image(static_cast<size_t>(length));
        if (gCurrentDatabase->RecordCount(file) == 0)
            continue;
        gCurrentDatabase->EachRecord(
            file, TKeySpec{1, 12, length, false}, 0, image.data(), true,
            [](void* record, int16_t, void* data) {
                auto& w = *static_cast<Walk*>(data);
                const auto* bytes = static_cast<const uint8_t*>(record);
                const auto kind = static_cast<uint32_t>(GetRecordInt32(bytes, 6));
                if (kind != kKontobuchLayoutKind && kind != ui::FourCC("KONT"))
                    return true;
                std::string line = w.named(bytes);
                if (w.file == kViewLayoutFile)
                    line += " font " + std::string(reinterpret_cast<const char*>(bytes + 15), bytes[14]) + " " +
                            std::to_string(GetRecordInt16(bytes, 270)) + " options " + std::to_string(bytes[273]);
                else
                    line += " column " + std::to_string(GetRecordInt16(bytes, 14)) + " field " +
                            std::to_string(GetRecordInt16(bytes, 16)) + " width " +
                            std::to_string(GetRecordInt16(bytes, 18)) + " justified " +
                            std::to_string(GetRecordInt16(bytes, 20));
                w.lines.push_back(line);
                return true;
            },
            &walk);
    }
    std::sort(walk.lines.begin(), walk.lines.end());
    return walk.lines;
}

constexpr int16_t kBookWidth = 141;
constexpr int16_t kViewWidth = 133;

// The lists whose layouts a backup carries, each opened by its menu item:
// the account book, the saved view the user sized and one the user never
// opened.
const struct {
    int16_t menu, item, width;
} kBackedUpLists[] = {{kAccountsMenu, 1, kBookWidth}, {kSavedViewsMenu, 1, kViewWidth}, {kSavedViewsMenu, 2, 0}};

// Each of those lists as the user sees it, opened, sized when it has a
// width (before it is seen), and closed again.
std::vector<std::string> SeenLayouts(TZentavoApplication& application, bool size)
{
    std::vector<std::string> seen;
    for (const auto& shown : kBackedUpLists) {
        EXPECT_TRUE(ChooseMenu(application, shown.menu, shown.item)) << shown.menu << "/" << shown.item;
        TWindow* window = FrontWindow();
        TEntityTextGridView* list = window != nullptr ? FirstEntityList(window) : nullptr;
        EXPECT_NE(list, nullptr) << Joined(ShownTitles());
        if (list == nullptr)
            return seen;
        if (size && shown.width != 0)
            SizeColumn(application, list, 1, shown.width);
        seen.push_back(TitleOf(window) + ": " + LayoutOf(list));
        EXPECT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem));
    }
    return seen;
}

std::vector<std::string> gRestoredLayouts;

TEST(DatabaseBackup, DISABLED_ListLayoutsComeBack)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(MakeOwnAccount(application, "Reisekasse", "Erika Mustermann", "532013000"));
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)); // the own accounts' list
        (void)SeenLayouts(application, true);
        const std::vector<std::string> seen = SeenLayouts(application, false);
        const std::vector<std::string> original = BackedUpLayouts();
        std::fprintf(stderr, "seen before:\n%slayouts before:\n%s", Joined(seen).c_str(), Joined(original).c_str());
        ASSERT_EQ(seen.size(), std::size(kBackedUpLists));
        for (const std::string& width : {" width " + std::to_string(kBookWidth), " width " + std::to_string(kViewWidth)})
            EXPECT_NE(Joined(original).find(width), std::string::npos) << width;

        SetXMLPasswordAsker(&AnswerDocumentPassword);
        const std::string backup = ExportBackup();
        ASSERT_NE(backup.find("</Zentavo>"), std::string::npos) << backup.substr(0, 400);

        // Into a new database; its administrator logs in with the password
        // the backup brought.
        gWhenRestored = [] { gRestoredLayouts = BackedUpLayouts(); };
        ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = Home() + "/Wiederhergestellt.zdb";
            return int32_t(0);
        });
        AnsweringStartLogin() = true;
        ImportBackup();
        ui::SetPutFileHook(nullptr);
        ASSERT_FALSE(gRestoredLayouts.empty()) << "the backup was not read into a new database";
        // Every record kept comes back; a view that borrowed another's font
        // may now keep it as its own.
        for (const std::string& line : original)
            EXPECT_NE(std::find(gRestoredLayouts.begin(), gRestoredLayouts.end(), line), gRestoredLayouts.end())
                << line << "\nrestored:\n" << Joined(gRestoredLayouts);

        // The lists in the restored database look as they did.
        Settle();
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        ASSERT_NE(LoggedInUser(), nullptr) << "the login to the restored database was refused";
        ASSERT_EQ(LoggedInUser()->GetName(), "Verwalter");
        ASSERT_NE(TitleOf(MainWindow()).find("Wiederhergestellt"), std::string::npos) << TitleOf(MainWindow());
        while (FrontWindow() != MainWindow() && ChooseMenu(application, kFileMenu, kCloseItem))
            Settle(); // the import's protocol
        EXPECT_EQ(Joined(SeenLayouts(application, false)), Joined(seen));
    });
    EXPECT_EQ(status, 0);
}

} // namespace databasebackuptest

TEST(DatabaseBackup, TheListLayoutsComeBackFromTheBackupInANewDatabase)
{
    testfiles::TempFolder home;
    const programuser::ChildRun run =
        programuser::RunInChild("DatabaseBackup.DISABLED_ListLayoutsComeBack", home.Path(), "layouts.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(DatabaseBackup, EveryKindComesBackFromTheBackupInANewDatabase)
{
    testfiles::TempFolder home;
    const programuser::ChildRun run = programuser::RunInChild("DatabaseBackup.DISABLED_EveryKindComesBack", home.Path(), "backup.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}
