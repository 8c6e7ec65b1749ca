// The list-window layouts in the database document: an own account's
// account-book layouts (with their columns, named by the entry's field
// names) written for every exported user and read back under the imported
// account and users; a user without a layout of the view gets another of
// the same kind; the faults of a layout as rows: a column that cannot be
// used takes its layout and the user's stored settings with it, an empty
// text stores nothing.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "DocumentTestSupport.h"
#include "UEigenkontoKartei.h"
#include "UKontoeintrag.h"

namespace viewlayouttest {

using namespace doctest;

// A reader whose document is a list of layouts for one view.
class LayoutReader : public TZentavoXMLReader {
public:
    // Only a document whose root is the layout list is accepted, so the test documents need no
    // surrounding database document.
    bool TakesRootElement(std::string_view name) override { return name == "Layouts"; }
    // Hands the whole list to ImportViewLayouts in one call and keeps its answer in fResult, since
    // the return value can only carry an entity. Elements of other names go to the base reader.
    TEntity* ImportElement(XMLNode node, int32_t index, void* importParameter) override
    {
        int16_t type = 0;
        if (GetNodeString(node, type) != "Layouts")
            return TZentavoXMLReader::ImportElement(node, index, importParameter);
        // The prototype entry is built with the same arguments as in EntryFieldName, so the column
        // names the tests write are those of the same kind of entry. It is needed only during the
        // call and is released right after it.
        TKontoeintrag* prototype = NewKontoeintrag(kKontoeintragType, 0, 2);
        fResult = ImportViewLayouts(node, kKontobuchLayoutKind, fView, prototype);
        ReleaseEntity(prototype);
        return nullptr;
    }
    // The view the layouts are stored under. It has to be set before ReadDocument, because
    // ImportElement passes it on while the document is being read.
    int32_t fView = 0;
    // Starts as false, so a document whose list never reaches ImportViewLayouts also counts as not
    // imported.
    bool fResult = false;
};

// One layout record in plain form. User and view belong to its key; the third key part, the kind,
// is not held because the helpers below use kKontobuchLayoutKind throughout.
struct Layout {
    int32_t user = 0;
    int32_t view = 0;
    std::string font;
    int16_t size = 0;
    // The options as bits: 0x4000 alone is written as Zeilen_abwechselnd Ja and Mehrzeilig Nein.
    uint16_t flags = 0;
};

// One column record without its key of user, kind and view. The code is the alignment: 0 left, 1
// centred, -1 right, -2 automatic.
struct Column {
    int16_t position = 0;
    int16_t field = 0;
    int16_t width = 0;
    int16_t code = 0;
    // Lets whole column lists be compared with EXPECT_EQ, in order and with all four numbers.
    bool operator==(const Column&) const = default;
};

class ViewLayouts : public EntryDocumentTest {
protected:
    void SetUp() override
    {
        EntryDocumentTest::SetUp();
        // A skip in the base set-up ends only that function, so it has to be asked for here before
        // accounts are stored.
        if (IsSkipped())
            return;
        fGiro = NewAccount("Giro");
        fSparen = NewAccount("Sparen");
    }
    // Stores an account and returns its id. Both accounts share bank code and number and differ in
    // name, which is why the import test finds its account by name.
    int32_t NewAccount(const std::string& name)
    {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(name);
        konto->SetBLZ(37040044);
        konto->SetKontonummer("532013000");
        konto->Save(nullptr, 0);
        // The id is taken before the release, after which the pointer must not be used.
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);
        return id;
    }
    static void StoreLayout(const Layout& layout)
    {
        uint8_t record[kViewLayoutRecordLength] = {};
        PutRecordInt32(record, viewlayout::kUserID, layout.user);
        PutRecordInt32(record, viewlayout::kKind, static_cast<int32_t>(kKontobuchLayoutKind));
        PutRecordInt32(record, viewlayout::kViewID, layout.view);
        // The text is stored with a leading length byte: "Lucida Grande" becomes 13 followed by
        // its 13 characters. StoredLayout reads it back the same way.
        record[viewlayout::kText] = static_cast<uint8_t>(layout.font.size());
        std::memcpy(record + viewlayout::kText + 1, layout.font.data(), layout.font.size());
        PutRecordInt16(record, viewlayout::kNumber, layout.size);
        // The record keeps a signed 16-bit number, so 0x8000 goes in as -32768; the cast back in
        // StoredLayout restores the same bits.
        PutRecordInt16(record, viewlayout::kFlags, static_cast<int16_t>(layout.flags));
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kViewLayoutFile, position, record);
    }
    // Writes the same user, kind and view as StoreLayout, which is what ties a column to its
    // layout. The two are separate records, so either can be stored without the other.
    static void StoreColumn(int32_t user, int32_t view, const Column& column)
    {
        uint8_t record[kViewColumnRecordLength] = {};
        PutRecordInt32(record, viewlayout::kUserID, user);
        PutRecordInt32(record, viewlayout::kKind, static_cast<int32_t>(kKontobuchLayoutKind));
        PutRecordInt32(record, viewlayout::kViewID, view);
        PutRecordInt16(record, viewlayout::kPosition, column.position);
        PutRecordInt16(record, viewlayout::kField, column.field);
        PutRecordInt16(record, viewlayout::kColumnNumber, column.width);
        PutRecordInt16(record, viewlayout::kCode, column.code);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kViewColumnFile, position, record);
    }
    // The stored layout of the user and view, if any.
    static std::optional<Layout> StoredLayout(int32_t user, int32_t view)
    {
        // The buffer serves twice: it first carries the three key numbers, four bytes each and 12
        // together, and then receives the record found.
        uint8_t record[kViewLayoutRecordLength] = {};
        PutRecordInt32(record, viewlayout::kUserID, user);
        PutRecordInt32(record, viewlayout::kKind, static_cast<int32_t>(kKontobuchLayoutKind));
        PutRecordInt32(record, viewlayout::kViewID, view);
        int32_t position = 0;
        if (!gCurrentDatabase->TryReadRecord(kViewLayoutFile, TKeySpec{1, 12, kViewLayoutRecordLength, true}, 0,
                                             position, record))
            return std::nullopt;
        return Layout{user, view,
                      std::string(reinterpret_cast<const char*>(record + viewlayout::kText + 1),
                                  record[viewlayout::kText]),
                      GetRecordInt16(record, viewlayout::kNumber),
                      static_cast<uint16_t>(GetRecordInt16(record, viewlayout::kFlags))};
    }
    // Collects the columns of one user and view; the tests expect them by position.
    static std::vector<Column> StoredColumns(int32_t user, int32_t view)
    {
        uint8_t record[kViewColumnRecordLength] = {};
        PutRecordInt32(record, viewlayout::kUserID, user);
        PutRecordInt32(record, viewlayout::kKind, static_cast<int32_t>(kKontobuchLayoutKind));
        PutRecordInt32(record, viewlayout::kViewID, view);
        std::vector<Column> columns;
        // With no matching record the result is the empty list, and the search below runs only for
        // a key that has columns.
        if (gCurrentDatabase->CountMatching(kViewColumnFile, TKeySpec{1, 12, kViewColumnRecordLength, true}, record) ==
            0)
            return columns;
        // The callback captures nothing, so the list reaches it through the data pointer.
        // Returning true lets the search go on to the next record.
        gCurrentDatabase->SearchGreaterEqual(
            kViewColumnFile, TKeySpec{1, 12, kViewColumnRecordLength, true}, 0, record, true,
            [](void* image, int16_t, void* data) {
                const auto* bytes = static_cast<const uint8_t*>(image);
                static_cast<std::vector<Column>*>(data)->push_back(
                    Column{GetRecordInt16(bytes, viewlayout::kPosition), GetRecordInt16(bytes, viewlayout::kField),
                           GetRecordInt16(bytes, viewlayout::kColumnNumber), GetRecordInt16(bytes, viewlayout::kCode)});
                return true;
            },
            &columns);
        return columns;
    }
    // Asks a temporary entry for the element name of a field, so the tests follow the names the
    // export uses instead of repeating them.
    std::string EntryFieldName(int16_t field)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
        std::string name;
        entry->GetXMLFieldName(field, name);
        ReleaseEntity(entry);
        return name;
    }
    // Ids from before an import; an account read back gets a new one.
    int32_t fGiro = 0;
    int32_t fSparen = 0;
};

// A full round trip: store layouts, export, check the text, empty the database, import, and look
// the layouts up under the new ids.
TEST_F(ViewLayouts, AccountBookLayoutsComeBackForTheImportedUsersAndAccount)
{
    const int16_t purpose = 12;
    const int16_t amount = 39;
    StoreLayout({fAnna->GetID(), fGiro, "Lucida Grande", 11, 0x4000});
    StoreColumn(fAnna->GetID(), fGiro, {1, purpose, 240, 0});
    StoreColumn(fAnna->GetID(), fGiro, {2, amount, 90, -1});
    // Carl keeps a layout for the other account only: its font and options
    // stand in for his layout of this one, whose columns stay the default.
    StoreLayout({fCarl->GetID(), fSparen, "Monaco", 9, 0x8000});
    // This column must not turn up under the other account later. Its code -2 is what yields the
    // text "automatisch" checked below.
    StoreColumn(fCarl->GetID(), fSparen, {1, amount, 80, -2});

    const std::string first = Export();
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(first), "");
    std::string flat = first;
    // Without line ends and indentation the layout can be compared as one string, whatever its
    // depth in the document.
    std::erase_if(flat, [](char c) { return c == '\r' || c == '\t'; });
    // Stops at the opening Feld tag, because the field's name comes from the entry and is checked
    // separately.
    const std::string layout = "<Layout><Benutzer>Anna</Benutzer><Schrift>Lucida Grande</Schrift>"
                               "<Schriftgroesse>11</Schriftgroesse><Zeilen_abwechselnd>Ja</Zeilen_abwechselnd>"
                               "<Mehrzeilig>Nein</Mehrzeilig><Spalten><Spalte><Feld>";
    EXPECT_NE(flat.find(layout), std::string::npos) << first;
    EXPECT_NE(first.find("<Feld>" + EntryFieldName(purpose) + "</Feld>"), std::string::npos);
    EXPECT_NE(first.find("<Ausrichtung>rechts</Ausrichtung>"), std::string::npos);
    EXPECT_NE(first.find("<Ausrichtung>automatisch</Ausrichtung>"), std::string::npos);
    // Two accounts, each with Anna's (or Carl's stand-in) and Carl's layout.
    const std::regex users("<Layout>\\s*<Benutzer>([A-Za-z]+)</Benutzer>");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(first.begin(), first.end(), users); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Carl", "Anna", "Carl"}));

    importtest::ReaderPtr<TZentavoXMLReader> clearing(new TZentavoXMLReader());
    clearing->InitZentavoXMLReader();
    // Emptying the database first means that what is found afterwards can only come from the
    // document.
    clearing->ClearDatabase();
    clearing.reset();
    Import(first);
    // The users are looked up again by name, since the ids held by fAnna and fCarl belong to the
    // users before the clearing. Each lookup is released at the end of the test.
    TEntity* anna = fShell.FindUserByName("Anna");
    TEntity* carl = fShell.FindUserByName("Carl");
    ASSERT_TRUE(anna && carl);
    TEigenkonto* giro = FindEigenkontoByName("Giro");
    ASSERT_NE(giro, nullptr);
    const int32_t giroID = giro->GetID();
    ReleaseEntity(giro);
    // A different id proves that the layouts were moved to the new account and not merely stored
    // under the old number.
    EXPECT_NE(giroID, fGiro);
    const auto annas = StoredLayout(anna->GetID(), giroID);
    ASSERT_TRUE(annas.has_value());
    EXPECT_EQ(annas->font, "Lucida Grande");
    EXPECT_EQ(annas->size, 11);
    // The two yes/no elements have been put together to the same bits again.
    EXPECT_EQ(annas->flags, 0x4000);
    EXPECT_EQ(StoredColumns(anna->GetID(), giroID),
              (std::vector<Column>{{1, purpose, 240, 0}, {2, amount, 90, -1}}));
    const auto carls = StoredLayout(carl->GetID(), giroID);
    ASSERT_TRUE(carls.has_value()) << "the stand-in is stored under the view it was written for";
    EXPECT_EQ(carls->font, "Monaco");
    EXPECT_EQ(StoredColumns(carl->GetID(), giroID), std::vector<Column>{}) << "the other account's columns";
    anna->Release();
    carl->Release();
}

// With no layout stored for anyone, the enclosing field is left out too, not written as an empty
// element.
TEST_F(ViewLayouts, WithoutLayoutsTheAccountWritesNoLayoutField)
{
    const std::string document = Export();
    EXPECT_EQ(document.find("<kontobuch_layouts>"), std::string::npos);
    EXPECT_EQ(document.find("<Layout>"), std::string::npos);
}

// An empty text counts as left, upper and lower case are alike, and numbers are taken from -2 to
// 1; 2 and -3 lie just outside.
TEST_F(ViewLayouts, ColumnCodesFromTextsAndNumbers)
{
    const struct {
        const char* text;
        bool ok;
        int16_t code;
    } rows[] = {
        {"", true, 0},           {"links", true, 0},     {"zentriert", true, 1}, {"rechts", true, -1},
        {"automatisch", true, -2}, {"RECHTS", true, -1}, {"-2", true, -2},       {"1", true, 1},
        {"2", false, 0},         {"x", false, 0},        {"-3", false, 0},
    };
    for (const auto& row : rows) {
        // No row expects 99, so a success that leaves the code unset is noticed.
        int16_t code = 99;
        EXPECT_EQ(ParseColumnCode(row.text, code), row.ok) << row.text;
        if (row.ok)
            EXPECT_EQ(code, row.code) << row.text;
    }
}

// Each row reads Anna's layout for the view, then Carl's; Anna kept a
// layout with a column for the view before.
TEST_F(ViewLayouts, ALayoutThatCannotBeUsedTakesTheUsersSettingsWithIt)
{
    const std::string field = EntryFieldName(12);
    auto column = [&](const std::string& name, const std::string& width, const std::string& code) {
        return "<Spalte><Feld>" + name + "</Feld><Breite>" + width + "</Breite><Ausrichtung>" + code +
               "</Ausrichtung></Spalte>";
    };
    // With userFirst false the user's name follows the columns, so the columns are met before it
    // is known whose they are.
    auto layout = [&](const std::string& user, const std::string& font, const std::string& columns,
                      bool userFirst = true) {
        const std::string who = "<Benutzer>" + user + "</Benutzer>";
        const std::string body = "<Schrift>" + font + "</Schrift><Schriftgroesse>10</Schriftgroesse>"
                                 "<Zeilen_abwechselnd>Nein</Zeilen_abwechselnd><Mehrzeilig>Ja</Mehrzeilig>"
                                 "<Spalten>" + columns + "</Spalten>";
        return "<Layout>" + (userFirst ? who + body : body + who) + "</Layout>";
    };
    const std::string good = column(field, "200", "rechts");
    // Carl's layout is the same good one in each row and comes second, so whether it is stored
    // shows if reading went on after Anna's.
    const std::string carls = layout("Carl", "Monaco", good);
    const struct {
        const char* what;
        std::string annas;
        // What ImportViewLayouts returns for the whole list, not for Anna's layout alone.
        bool result;
        const char* annasFont; // "" for none stored
        // 0 means her earlier column was deleted as well; 1 means it was left alone, as when the
        // fault comes before her layout is recognised as hers.
        size_t annasColumns;
        bool carlStored;
    } rows[] = {
        {"a good layout", layout("Anna", "Geneva", good + column(field, "100", "")), true, "Geneva", 2, true},
        {"a column of no field", layout("Anna", "Geneva", good + column("gibtsnicht", "100", "")), false, "", 0,
         false},
        {"a column of width 0", layout("Anna", "Geneva", column(field, "0", "links")), false, "", 0, false},
        {"a column code that is none", layout("Anna", "Geneva", column(field, "10", "oben")), false, "", 0, false},
        {"an empty text", layout("Anna", "", good), false, "", 0, false},
        {"columns before the user", layout("Anna", "Geneva", good, false), false, "Alt", 1, false},
        {"an unknown user", layout("Dora", "Geneva", good), false, "Alt", 1, false},
    };
    for (const auto& row : rows) {
        // Both files are emptied for each row, otherwise Carl's layout from the first row would
        // still be there in the later ones.
        gCurrentDatabase->DeleteAllRecords(kViewLayoutFile);
        gCurrentDatabase->DeleteAllRecords(kViewColumnFile);
        // The earlier settings, font "Alt" with one column, make a deletion distinguishable from a
        // layout that was never touched.
        StoreLayout({fAnna->GetID(), fGiro, "Alt", 12, 0});
        StoreColumn(fAnna->GetID(), fGiro, {1, 39, 50, 0});
        const std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?><Layouts>" + row.annas +
                                     carls + "</Layouts>";
        // A new reader for each row, so fResult starts as false again.
        importtest::ReaderPtr<LayoutReader> reader(new LayoutReader());
        reader->InitZentavoXMLReader();
        reader->fProgress = new xmltest::FakeProgress();
        reader->fView = fGiro;
        reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
        reader->ReadDocument();
        EXPECT_EQ(reader->fResult, row.result) << row.what;
        const auto annas = StoredLayout(fAnna->GetID(), fGiro);
        // A missing layout is compared as an empty font, matching the "" in the table.
        EXPECT_EQ(annas ? annas->font : std::string(), row.annasFont) << row.what;
        EXPECT_EQ(StoredColumns(fAnna->GetID(), fGiro).size(), row.annasColumns) << row.what;
        EXPECT_EQ(StoredLayout(fCarl->GetID(), fGiro).has_value(), row.carlStored) << row.what;
    }
}

} // namespace viewlayouttest
