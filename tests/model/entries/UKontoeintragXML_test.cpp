// The entries in the XML document: the elements a fixture of entries
// writes (checked by xmllint and its XPath counts), the purpose text with
// its placeholder elements, the presence rules as rows, and the document
// read back into an empty database through the parser reader.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../store/XMLImportTestSupport.h"
#include "../store/XMLTestTree.h"
#include "EntryTestSupport.h"
#include "UDBXMLWriter.h"
#include "UEintragDienste.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragSpaltentext.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragMeldesatz.h"
#include "USystemGlue.h"
#include "UTagtextList.h"
#include "UXMLUtils.h"
#include "UVorlageKontoeintrag.h"

namespace entryxmltest {

using namespace entrytest;

// An entity writer that writes into memory, with its export mode.
class MemoryEntityWriter : public TEntityXMLWriter {
public:
    // Called by the writer for its output, possibly in many pieces. Each piece is appended by its
    // count, since the bytes need not end in a zero.
    void WriteBytes(const void* bytes, int32_t count) override
    {
        fOutput.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    // Complete only after FinishDocument, so the tests read it after that call.
    std::string fOutput;
};
struct FreeEntityWriter {
    // A writer is disposed of through its own Free and not through delete, hence this deleter for
    // the unique_ptr.
    void operator()(TXMLWriter* writer) const { writer->Free(); }
};
using EntityWriterPtr = std::unique_ptr<MemoryEntityWriter, FreeEntityWriter>;

EntityWriterPtr NewEntityWriter(int16_t mode)
{
    // The progress object and the export mode are set before WriteDocument, so they are in place
    // from the first output on. The file specification stays empty because WriteBytes never
    // touches a file. The caller adds its elements under fHeaderElement and then ends the document
    // with FinishDocument.
    EntityWriterPtr writer(new MemoryEntityWriter());
    writer->InitLinearXMLWriter(files::FSSpec{});
    writer->fProgress = new xmltest::FakeProgress();
    writer->fValue = mode;
    writer->WriteDocument();
    return writer;
}

// The validation of entries completes the imported amounts; these stand
// for it here.
class ValidatingEntry : public TKontoeintrag {
public:
    void Validate(mm::Handle& messages, bool& ok) override
    {
        TKontoeintrag::Validate(messages, ok);
        // A failure only ever sets ok to false. A refusal by the base class is therefore kept,
        // even when the amounts can be completed.
        if (!CompleteImportBetraege())
            ok = false;
    }
};
// The same addition for templates. It needs a class of its own because templates have their own
// Validate to call first.
class ValidatingTemplate : public TVorlageKontoeintrag {
public:
    void Validate(mm::Handle& messages, bool& ok) override
    {
        TVorlageKontoeintrag::Validate(messages, ok);
        if (!CompleteImportBetraege())
            ok = false;
    }
};

// The purpose field's renderer as the entry views will give it: every
// placeholder character becomes "#".
class HashRenderer : public ZweckRenderer {
public:
    std::string Render(const std::string& text, TPlatzhalterListe& runs, DMYLong) override
    {
        // Counts the calls so that a test can tell whether reading a document rendered the
        // placeholders at all.
        ++fCalls;
        std::string rendered = text;
        for (int i = 0; i < runs.Anzahl; ++i) {
            const TPlatzhalter& run = runs.Eintraege[static_cast<size_t>(i)];
            // A position outside the text is passed over rather than written to. Only the
            // character at the position is replaced, so the text keeps its length and the
            // positions of the other placeholders stay right.
            if (run.Position >= 0 && static_cast<size_t>(run.Position) < rendered.size())
                rendered[static_cast<size_t>(run.Position)] = '#';
        }
        return rendered;
    }
    int fCalls = 0;
};

// The small driver the entries are read back with: an element named as
// the entry kind (or the template kind) becomes a new entry, one named as
// a split or a reporting record a new one of its entry; the entry tags
// (the reporting records' for those) are the import's tag list; the owner
// is handed on.
class EntryReader : public TCFXMLReader {
public:
    TEntity* CreateEntityForElement(std::string_view tagName, void* owner, void*& context, bool& isNew) override
    {
        // The entry tags are the default and are replaced only for a reporting record. Every
        // element makes a new entity; nothing is looked up in the database.
        context = fTags;
        isNew = true;
        // The owner arrives as an untyped pointer and is taken as a TEntity first; the
        // dynamic_cast then tells an entry from other owners and gives null for an element without
        // an owner. Splits and reporting records are tried only inside an entry.
        if (auto* ownerEntry = dynamic_cast<TKontoeintrag*>(static_cast<TEntity*>(owner))) {
            // The candidate serves two ends: its type name yields the tag to compare with, and if
            // that matches, the same object is returned as the new split. Otherwise it is released
            // and the reporting record is tried in the same way.
            auto* split = new TKontoeintragKategorie();
            split->IKontoeintragKategorie(0, ownerEntry->GetID(), nullptr);
            if (SameTextNoCase(tagName, KindTag(split)))
                return split;
            ReleaseEntity(split);
            auto* report = new TKontoeintragMeldesatz();
            report->InitKontoeintragMeldesatz(0, ownerEntry->GetID(), nullptr, kMeldeartWaren);
            if (SameTextNoCase(tagName, KindTag(report))) {
                // A reporting record numbers its fields by its own tag list, so its children must
                // be looked up there and not among the entry tags.
                context = fReportTags;
                return report;
            }
            ReleaseEntity(report);
        }
        std::string entryName, templateName;
        // The probes exist only for their type names, from which the element names are made. No
        // tag is written out here, so the reader follows whatever the type name resources say.
        TKontoeintrag* probe = NewKontoeintrag(kKontoeintragType, 0, 2);
        probe->GetTypeName(entryName);
        probe->MakeXMLTagName(entryName, entryName);
        ReleaseEntity(probe);
        TVorlageKontoeintrag* probeTemplate = NewVorlageKontoeintrag(2);
        probeTemplate->GetTypeName(templateName);
        probeTemplate->MakeXMLTagName(templateName, templateName);
        ReleaseEntity(probeTemplate);
        if (SameTextNoCase(tagName, templateName)) {
            auto* t = new ValidatingTemplate();
            t->InitVorlageKontoeintrag(2, 0, nullptr);
            return t;
        }
        // Null means that the element is not one of the entities known here.
        if (!SameTextNoCase(tagName, entryName))
            return nullptr;
        // A nested entry is a member of the entry it stands in.
        auto* collector = dynamic_cast<TKontoeintrag*>(static_cast<TEntity*>(owner));
        auto* entry = new ValidatingEntry();
        // An entry on the outer level is always an account-book entry. A nested one takes
        // fMemberTypeCode, which lets a test put a plain order inside a collector.
        entry->InitKontoeintrag(collector ? fMemberTypeCode : kKontobuchEintragType, 0, 2, nullptr);
        if (collector)
            entry->fSammlerID = collector->GetID();
        return entry;
    }
    // The list element of the test documents holds the entries.
    TEntity* ImportElement(XMLNode node, int32_t index, void* importParameter) override
    {
        // The list element is only a wrapper: its children are read with the same parameter, and
        // null is returned since the wrapper itself is no entity.
        int16_t type = 0;
        if (GetNodeString(node, type) == "liste") {
            ImportChildren(node, importParameter);
            return nullptr;
        }
        return TCFXMLReader::ImportElement(node, index, importParameter);
    }
    TEntity* ImportEntity(std::string_view tagName, XMLNode node, int32_t index, void* importParameter) override
    {
        // The base class reads the element with everything inside it before it returns. Nested
        // entries are therefore noted before the entry that holds them: a collector with two
        // members appears as member, member, collector. A refused entity comes back as null and is
        // not noted.
        TEntity* entity = TCFXMLReader::ImportEntity(tagName, node, index, importParameter);
        if (entity && dynamic_cast<TKontoeintrag*>(entity)) {
            fIDs.push_back(entity->GetID());
            // The caller gets the entity as well, so the test takes a use of its own; whoever runs
            // the reader has to release what is in fRead.
            entity->Retain();
            fRead.push_back(entity);
        } else if (entity) {
            ++fParts;
        }
        return entity;
    }
    // The element name of an entity's kind, made from its type name in the same way as for the
    // entries above.
    static std::string KindTag(TEntity* entity)
    {
        std::string name;
        entity->GetTypeName(name);
        entity->MakeXMLTagName(name, name);
        return name;
    }
    // Both tag lists belong to the test and are not freed here. fTags must be set before
    // ReadDocument, fReportTags only if the document holds reporting records.
    TTagtextList* fTags = nullptr;
    TTagtextList* fReportTags = nullptr;
    uint32_t fMemberTypeCode = kKontobuchEintragType;
    std::vector<int32_t> fIDs;
    std::vector<TEntity*> fRead; // one use each, for the test
    int fParts = 0;              // splits and reporting records read
};

// Fixture for writing and reading entries. It supplies a stored account, the entry tag list, a
// fixed today and a log that records messages, and it releases whatever a test puts into fHeld.
class EntryXML : public EntryCurrencyTest {
public:
    // The import resources are loaded once and shared by all tests of the suite.
    static void SetUpTestSuite() { sImport = importtest::OpenImportResources(); }
    static void TearDownTestSuite()
    {
        delete sImport;
        sImport = nullptr;
    }
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        // When this fails, GoogleTest skips the test body but still runs TearDown, with the
        // account and the tag list not yet made.
        ASSERT_TRUE(sImport->Ready()) << sImport->Error();
        importtest::gLogRecord = &fLog;
        SetXMLImportLogMaker(&importtest::MakeRecordingLog);
        // The type names are global and may be there already; they are loaded only if the entry's
        // name is missing. The element names are made from them.
        if (gTypeNames->LookupString(kKontoeintragType).empty())
            gTypeNames->LoadTNMs(1);
        fTags = new TTagtextList();
        fTags->InitTagtextList();
        fTags->ReadTags(2300);
        // A fixed today makes the dates filled in during validation predictable; the round trip
        // below relies on it for the change date.
        SetTodayForTesting([] { return MakeDMYLong(2024, 5, 15); });
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->PrepareNew();
        fAccount->SetBezeichnung("Giro");
        fAccount->fBankKennung = "10000000";
        fAccount->fKontonummer = "1111";
        // Every order kind is allowed: the validation of imported orders asks.
        fAccount->fGeschaeftsvorfaelle = ~uint64_t(0);
        fAccount->Save(nullptr, 0);
    }
    void TearDown() override
    {
        // The entries go first, then the account they were linked to.
        for (TEntity* e : fHeld)
            ReleaseEntity(e);
        // Null if SetUp stopped at the resource check, and the same holds for the tag list below.
        if (fAccount)
            ReleaseEntity(fAccount);
        if (fTags)
            fTags->FreeAll();
        // The global hooks must be cleared here, because fLog is a member of the fixture and
        // disappears with it; the pointer to it would be left dangling.
        SetXMLImportLogMaker(nullptr);
        importtest::gLogRecord = nullptr;
        EntryCurrencyTest::TearDown();
    }

    // Hands the caller's use over to the fixture and returns the same pointer, so that it can wrap
    // a creating call. The test must not release the entry afterwards.
    TKontoeintrag* Held(TKontoeintrag* e)
    {
        fHeld.push_back(e);
        return e;
    }

    TKontoeintrag* Booking(int16_t kind, double eur)
    {
        TKontoeintrag* e = Held(NewKontoeintrag(kKontobuchEintragType, 0, kind));
        e->PrepareNew();
        e->SetEigenkontoEntity(fAccount);
        e->fBetragEUR = eur;
        // Rounded to whole cents, so that the DM amount matches the euro amount: 1000 gives 1956
        // and 100000 gives 195583. The rules on which amounts are written depend on this match.
        e->fBetragDM = RoundDouble(eur * 1.95583);
        e->fVerwendungszweck = "Buchung";
        return e;
    }

    // The element name of a field for this entity. The same field can have another number in a
    // template, so the number must fit the entity passed in.
    std::string Tag(TEntity* e, int16_t field)
    {
        std::string tag;
        e->GetXMLFieldName(field, tag);
        return tag;
    }

    static inline xmltest::XMLResources* sImport = nullptr;
    importtest::LogRecord fLog;
    TTagtextList* fTags = nullptr;
    TEigenkonto* fAccount = nullptr;
    std::vector<TEntity*> fHeld;
};

TEST_F(EntryXML, PurposeTextWithPlaceholdersIsMixedContent)
{
    TKontoeintrag* e = Booking(kArtGutschrift, 1000);
    e->fVerwendungszweck = "Miete *";
    e->fVerwendungszweckPlatzhalter.Anzahl = 1;
    // Position 6 is the asterisk in "Miete *", counted from 0, and the length is 1. The flags are
    // the default for code 2362.
    e->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{6, 1, 2362, PlatzhalterVorgabe(2362)};
    auto writer = NewEntityWriter(0);
    e->WriteToXML(writer->fHeaderElement, nullptr, writer.get());
    writer->FinishDocument();
    const std::string& doc = writer->fOutput;
    const std::string purpose = Tag(e, 12);
    const std::string placeholder = Tag(e, 5001);
    const std::string code = Tag(e, 5002);
    // The asterisk itself is not written: the placeholder element stands in its place, after the
    // plain text "Miete ".
    const std::string expected = "<" + purpose + ">Miete <" + placeholder + "><" + code +
                                 ">Folgemonat und Jahr</" + code + "></" + placeholder + "></" + purpose + ">";
    EXPECT_NE(doc.find(expected), std::string::npos) << doc;
    EXPECT_EQ(xmltest::XmllintComplaint(doc), "") << doc;

    // A placeholder at the start: no leading text; a free form with its
    // flags and offsets.
    e->fVerwendungszweck = "*X";
    // The flags word read by bytes: 0x80 sets bit 31, 0xFD is -3 as a signed byte and gives the
    // day offset, 0x01 is the month offset and 0x02 the year offset. These are the values expected
    // in fields 5009 to 5011.
    e->fVerwendungszweckPlatzhalter.Eintraege[0] = TPlatzhalter{0, 1, 2365, static_cast<int32_t>(0x80FD0102u)};
    auto free = NewEntityWriter(0);
    e->WriteToXML(free->fHeaderElement, nullptr, free.get());
    free->FinishDocument();
    EXPECT_NE(free->fOutput.find("<" + purpose + "><" + placeholder + ">"), std::string::npos) << free->fOutput;
    EXPECT_NE(free->fOutput.find("<" + Tag(e, 5009) + ">-3</"), std::string::npos) << "day offset";
    EXPECT_NE(free->fOutput.find("<" + Tag(e, 5010) + ">1</"), std::string::npos) << "month offset";
    EXPECT_NE(free->fOutput.find("<" + Tag(e, 5011) + ">2</"), std::string::npos) << "year offset";
    EXPECT_EQ(free->fOutput.find("<" + Tag(e, 5006) + ">"), std::string::npos) << "bit 31 set: no 5006";
    // The rest of the text follows the placeholder directly, and the asterisk is again left out.
    EXPECT_NE(free->fOutput.find("</" + placeholder + ">X</" + purpose + ">"), std::string::npos) << free->fOutput;
}

TEST_F(EntryXML, PresenceRulesByKindAndExportMode)
{
    // One row per combination of kind, balances and export mode, with the field numbers that must
    // be written and those that must not. Fields listed in neither place are not checked.
    struct Row {
        const char* what;
        int16_t kind;
        double saldoDM, saldoEUR;
        int16_t mode;
        std::vector<int16_t> present, absent;
    };
    // 100000 * 1.95583 is 195583, so those balances agree and field 5015 alone is enough. For
    // 90000 the rate gives about 176025, not 195583, so 5016, 5017 and 40 are written instead.
    // Mode 5 leaves out field 5000, which holds the members.
    const Row rows[] = {
        {"balances that agree", kArtSaldo, 195583, 100000, 0, {5015, 17, 19}, {40, 5016, 5017, 13, 39}},
        {"balances that disagree", kArtSaldo, 195583, 90000, 0, {40, 5016, 5017}, {5015}},
        {"statement", kArtKontoauszug, 195583, 100000, 0, {28, 5015, 5000}, {40}},
        {"statement in mode 5", kArtKontoauszug, 195583, 100000, 5, {28}, {5000}},
        {"collector without members", kArtSammelauftrag, 0, 0, 0, {2, 13, 39, 40, 5000}, {14 - 14}},
        {"collector in mode 5", kArtSammelauftrag, 0, 0, 5, {13, 39, 40}, {5000}},
        {"bookings collector", kArtSammler, 0, 0, 0, {17, 19, 40, 5000}, {13, 39}},
        {"bookings collector in mode 5", kArtSammler, 0, 0, 5, {39}, {5000, 13}},
        {"credit", kArtGutschrift, 0, 0, 0, {1, 2, 9, 10, 11, 39}, {13, 40, 21, 8, 5000}},
    };
    for (const Row& row : rows) {
        // The entry's own amounts agree in every row, so differences in fields 13, 39 and 40 come
        // from the kind, the balances and the mode.
        TKontoeintrag* e = Booking(row.kind, 100000);
        e->fSaldoDM = row.saldoDM;
        e->fSaldoEUR = row.saldoEUR;
        e->fGebuchtDatum = MakeDMYLong(2024, 5, 2);
        auto writer = NewEntityWriter(row.mode);
        for (int16_t f : row.present)
            EXPECT_TRUE(e->IsXMLFieldWritten(f, nullptr, nullptr, writer.get())) << row.what << " field " << f;
        // A 0 in a list means no field and is skipped; one row uses it to leave its list of absent
        // fields without a check.
        for (int16_t f : row.absent)
            if (f != 0)
                EXPECT_FALSE(e->IsXMLFieldWritten(f, nullptr, nullptr, writer.get())) << row.what << " field " << f;
    }
    // A DM amount that the euro amount does not match writes both and the
    // currency.
    TKontoeintrag* odd = Booking(kArtGutschrift, 1000);
    // The rate would give 1956 for 1000, so 5000 cannot be worked out from the euro amount and
    // both have to be written. Compare the credit row above, where 39 is written alone.
    odd->fBetragDM = 5000;
    auto writer = NewEntityWriter(0);
    for (int16_t f : {13, 39, 40})
        EXPECT_TRUE(odd->IsXMLFieldWritten(f, nullptr, nullptr, writer.get())) << f;
    // A template writes its name and menu flag, and the entry's rules for
    // the numbers shifted by two.
    TVorlageKontoeintrag* t = NewVorlageKontoeintrag(kArtGutschrift);
    fHeld.push_back(t);
    // 500 * 1.95583 is 977.9, rounded to 978: the amounts agree, so the DM amount is expected to
    // be left out, here under the number 15.
    t->fBetragEUR = 500;
    t->fBetragDM = 978;
    EXPECT_TRUE(t->IsXMLFieldWritten(1, nullptr, nullptr, writer.get()));
    EXPECT_TRUE(t->IsXMLFieldWritten(2, nullptr, nullptr, writer.get()));
    EXPECT_TRUE(t->IsXMLFieldWritten(41, nullptr, nullptr, writer.get())) << "41 is the entry's 39";
    EXPECT_FALSE(t->IsXMLFieldWritten(15, nullptr, nullptr, writer.get())) << "15 is the entry's 13";
    EXPECT_EQ(t->GetXMLNameListID(), 2306);
}

// A fixture of entries written as a list, read into an empty database and
// written again: the same entries, fields and placeholders.
TEST_F(EntryXML, WrittenReadAndWrittenAgain)
{
    // The counts further down are made by xmllint itself, so without it the test cannot decide
    // anything.
    if (!importtest::HaveXmllint())
        GTEST_SKIP() << "xmllint is not installed";
    // The collector is stored before its members because they take over its id as fSammlerID.
    TKontoeintrag* collector = Booking(kArtSammler, 0);
    collector->fGebuchtDatum = MakeDMYLong(2024, 5, 3);
    collector->Save(nullptr, 0);
    std::vector<TKontoeintrag*> members;
    for (int i = 0; i < 2; ++i) {
        // Amounts and texts differ between the two members, so a swapped order after reading would
        // be noticed.
        TKontoeintrag* m = Booking(kArtGutschrift, 2500 + i);
        m->fSammlerID = collector->GetID();
        m->fVerwendungszweck = "Mitglied " + std::to_string(i);
        m->Save(nullptr, 0);
        members.push_back(m);
    }
    // A template: single entries keep no placeholders when stored.
    TVorlageKontoeintrag* withPlaceholders = NewVorlageKontoeintrag(kArtBelastung);
    fHeld.push_back(withPlaceholders);
    withPlaceholders->SetEigenkontoEntity(fAccount);
    withPlaceholders->SetName("Platzhalter aller Arten");
    withPlaceholders->fBetragEUR = 7000;
    withPlaceholders->fBetragDM = RoundDouble(7000 * 1.95583);
    withPlaceholders->fVerwendungszweck = "A*B*C*D*E*F*";
    withPlaceholders->fVerwendungszweckPlatzhalter.Anzahl = 6;
    for (int i = 0; i < 6; ++i) {
        // The codes 2360 to 2365 in turn, at the odd positions 1, 3, 5 to 11, where the asterisks
        // stand. Six is also the largest number a purpose text takes; the test below shows that a
        // seventh is refused. Only 2365, the free form, gets flags of its own.
        const auto code = static_cast<int16_t>(2360 + i);
        withPlaceholders->fVerwendungszweckPlatzhalter.Eintraege[static_cast<size_t>(i)] =
            TPlatzhalter{static_cast<int16_t>(2 * i + 1), 1, code,
                         code == 2365 ? static_cast<int32_t>(0x48020304) : PlatzhalterVorgabe(code)};
    }
    TKontoeintrag* balance = Booking(kArtSaldo, 0);
    // The two balances agree at the fixed rate, so they are written as one and the DM balance has
    // to be worked out again on reading.
    balance->fSaldoEUR = 100000;
    balance->fSaldoDM = 195583;
    balance->fGebuchtDatum = MakeDMYLong(2024, 5, 4);
    balance->Save(nullptr, 0);

    // A statement without members: its amount is its balance (the members'
    // sum would come on top).
    TKontoeintrag* statement = Booking(kArtKontoauszug, 100000);
    statement->fBetragDM = 195583;
    statement->fSaldoEUR = 100000;
    statement->fSaldoDM = 195583;
    statement->fSchecknummer = 12;
    statement->fGebuchtDatum = MakeDMYLong(2024, 5, 5);
    TKontoeintrag* sepa = Booking(kArtSepaUeberweisung, 4200);
    sepa->SetFremdBankcode("COBADEFFXXX");
    sepa->SetFremdKontonummer("DE89370400440532013000");
    sepa->fFremdkontoName = "Vermieter";
    sepa->fSepaReferenz = "E2E-1";
    // Valid kinds, channels and order types, as the validation on reading asks.
    sepa->fAuftragsart = 34;
    sepa->fFremdAdresse = "Hinterhaus\rHauptstr. 1\r12345 Berlin\rDE";
    TKontoeintrag* foreign = Booking(kArtAuslandUeberweisung, 99900);
    foreign->fFremdkontoName = "Overseas Ltd";
    foreign->SetAuslandBankName("Bank of Somewhere");
    foreign->SetAuslandBankBIC("CHASUS33");
    foreign->SetAuslandEntgeltregelung(2);
    foreign->fStatus = 4;
    foreign->fAuftragsart = 3;
    // A reporting record of the foreign transfer and a booking split over
    // two categories: they stand inside their entry's element.
    foreign->Save(nullptr, 0);
    // The record is made with the transfer's id, so the transfer is stored just before. The object
    // is released after saving, and writing the transfer has to find the record by itself.
    auto* report = new TKontoeintragMeldesatz();
    report->InitKontoeintragMeldesatz(0, foreign->GetID(), nullptr, kMeldeartWaren);
    report->PrepareNew();
    report->fMeldeBetrag = 99900;
    report->fKennzahl = 42;
    report->fWarenbezeichnung = "Maschinenteile";
    report->fLandName = "Italien";
    report->fLandCode = "IT";
    report->fWarenKennzeichen = true;
    report->Save(nullptr, 0);
    ReleaseEntity(report);
    TKontoeintrag* split = Booking(kArtBelastung, 8000);
    split->fVerwendungszweck = "Einkauf";
    split->fGebuchtDatum = MakeDMYLong(2024, 5, 6);
    split->fValutaDatum = MakeDMYLong(2024, 5, 6);
    split->Save(nullptr, 0);
    // The parts add up to the booking's amount: 5000 + 3000 = 8000. A category is stored for each
    // one, and the line takes its id.
    for (const auto& [name, amount] : {std::pair{"Haushalt", 5000.0}, std::pair{"Getraenke", 3000.0}}) {
        auto* category = new TKategorie();
        category->IKategorie(0, 0, nullptr);
        category->PrepareNew();
        category->fBezeichnung = name;
        category->Save(nullptr, 0);
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, split->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = category->GetID();
        line->SetBetrag(kWaehrungEUR, amount);
        line->Save(nullptr, 0);
        ReleaseEntity(line);
        ReleaseEntity(category);
    }
    // The members are in the list as well, although they also belong to the collector. The counts
    // below show that writing them on the outer level adds nothing there.
    std::vector<TKontoeintrag*> all{collector, members[0], members[1], withPlaceholders, balance, statement, sepa,
                                    foreign, split};
    std::string templateTag;
    withPlaceholders->GetTypeName(templateTag);
    withPlaceholders->MakeXMLTagName(templateTag, templateTag);
    // Each call uses a fresh writer in mode 0 and puts the entries under one root element, the one
    // that EntryReader treats as a mere wrapper. The order of the entries is the order in the
    // document.
    auto write = [&](const std::vector<TKontoeintrag*>& entries) {
        auto writer = NewEntityWriter(0);
        TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "liste", true);
        for (TKontoeintrag* e : entries)
            e->WriteToXML(root, nullptr, writer.get());
        writer->FinishDocument();
        return writer->fOutput;
    };
    // Validating what is read completes a missing change date with today:
    // the originals carry it already, as stored entries do.
    for (TKontoeintrag* e : all)
        if (e->fAenderungsdatum == 0)
            e->fAenderungsdatum = MakeDMYLong(2024, 5, 15);
    const std::string document = write(all);
    EXPECT_EQ(xmltest::XmllintComplaint(document), "") << document;

    // Each member stands once, inside its collector's field 5000.
    std::string entryTag;
    collector->GetTypeName(entryTag);
    collector->MakeXMLTagName(entryTag, entryTag);
    const std::string members5000 = Tag(collector, 5000);
    testfiles::TempFolder folder;
    const std::string path = xmltest::WriteTempFile(folder, "entries.xml", document);
    auto count = [&](const std::string& xpath) {
        // The error output is joined to the result, so a failing xmllint shows its message in the
        // comparison. The line end it prints is removed below.
        std::string out = OutputOf("xmllint --xpath 'count(" + xpath + ")' '" + path + "' 2>&1");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    // Nine entries were passed to write: less the two members and the template, six remain on the
    // outer level.
    EXPECT_EQ(count("/liste/" + entryTag), "6") << document;
    EXPECT_EQ(count("/liste/" + templateTag), "1");
    EXPECT_EQ(count("/liste/" + entryTag + "/" + members5000 + "/" + entryTag), "2");
    // The six outer entries and the two nested members. A member written a second time on the
    // outer level would raise this count.
    EXPECT_EQ(count("//" + entryTag), "8");
    // One element for each placeholder of the template; the other entries have none.
    EXPECT_EQ(count("//" + Tag(collector, 5001)), "6") << document;
    EXPECT_EQ(count("/liste/" + entryTag + "/" + Tag(split, 38) + "/*"), "2") << "the splits inside their entry";
    EXPECT_EQ(count("/liste/" + entryTag + "/" + Tag(foreign, 8028) + "/*"), "1") << "the record inside its entry";

    // Read into an empty database: the originals' records go first.
    for (const int16_t file : {kKontoeintragFile, kKontobuchEintragFile, kVorlageKontoeintragFile,
                               int16_t{95}, int16_t{130}})
        gCurrentDatabase->DeleteAllRecords(file);
    // The original objects stay in memory after their records are gone, and they supply the
    // expected values for all comparisons below.
    auto reader = importtest::NewReaderOver<EntryReader>(document);
    reader->fTags = fTags;
    // Freed with its texts once the test ends, as the fixture's tags are.
    std::unique_ptr<TTagtextList, void (*)(TTagtextList*)> reportTags(new TTagtextList(),
                                                                     [](TTagtextList* list) { list->FreeAll(); });
    reportTags->InitTagtextList();
    reportTags->ReadTags(3800);
    reader->fReportTags = reportTags.get();
    // Reading may throw, so it runs inside FailureOf, which gives the error -1 when nothing was
    // thrown.
    const TMAException failure = storetest::FailureOf([&] { reader->ReadDocument(); });
    EXPECT_EQ(failure.error, -1) << "no failure: " << failure.message;
    EXPECT_TRUE(fLog.Messages().empty()) << (fLog.Messages().empty() ? "" : fLog.Messages()[0]);
    // Members come in before their collector is done.
    ASSERT_EQ(reader->fIDs.size(), 9u);
    // The two splits and the one reporting record. They are only counted, because the reader keeps
    // no use of them for the test.
    EXPECT_EQ(reader->fParts, 3);
    // The database holds what was read and nothing else.
    EXPECT_EQ(gCurrentDatabase->RecordCount(kKontoeintragFile) + gCurrentDatabase->RecordCount(kKontobuchEintragFile),
              8);
    EXPECT_EQ(gCurrentDatabase->RecordCount(kVorlageKontoeintragFile), 1);
    EXPECT_EQ(gCurrentDatabase->RecordCount(95), 2);
    EXPECT_EQ(gCurrentDatabase->RecordCount(130), 1);
    std::vector<TKontoeintrag*> back;
    for (TEntity* e : reader->fRead)
        back.push_back(static_cast<TKontoeintrag*>(e));
    // Handed over before the ASSERT checks that follow: a failing one leaves the test at once, and
    // TearDown still releases the entries.
    fHeld.insert(fHeld.end(), reader->fRead.begin(), reader->fRead.end());
    for (TKontoeintrag* e : back)
        ASSERT_NE(e, nullptr);
    // The order in which the reader finished the entries, which differs from that of all: the
    // members come before their collector.
    const std::vector<TKontoeintrag*> expected{members[0], members[1], collector, withPlaceholders, balance,
                                               statement, sepa, foreign, split};
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->GetKind(), expected[i]->GetKind()) << i;
        EXPECT_EQ(back[i]->fVerwendungszweck, expected[i]->fVerwendungszweck) << i;
        EXPECT_EQ(back[i]->fBetragEUR, expected[i]->fBetragEUR) << i;
        EXPECT_EQ(back[i]->fSaldoEUR, expected[i]->fSaldoEUR) << i;
        EXPECT_EQ(back[i]->fGebuchtDatum, expected[i]->fGebuchtDatum) << i;
    }
    // Both ids are new ones. The link comes from the nesting, as the reader gives a nested entry
    // the id of the collector it stands in.
    EXPECT_EQ(back[0]->GetSammlerID(), back[2]->GetID());
    const TPlatzhalterListe& runs = back[3]->fVerwendungszweckPlatzhalter;
    ASSERT_EQ(runs.Anzahl, 6);
    for (int i = 0; i < 6; ++i) {
        const TPlatzhalter& a = runs.Eintraege[static_cast<size_t>(i)];
        const TPlatzhalter& b = withPlaceholders->fVerwendungszweckPlatzhalter.Eintraege[static_cast<size_t>(i)];
        EXPECT_EQ(a.Position, b.Position) << i;
        EXPECT_EQ(a.Laenge, b.Laenge) << i;
        EXPECT_EQ(a.Code, b.Code) << i;
        EXPECT_EQ(a.Flags, b.Flags) << i;
    }
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i]->fEigenFormat, expected[i]->fEigenFormat) << i << ": the format follows the imported texts";
    // The entries go back into the order of the first document, collector before members. Equal
    // texts then also cover the fields that are not compared one by one above, including the
    // splits and the reporting record.
    const std::string again =
        write({back[2], back[0], back[1], back[3], back[4], back[5], back[6], back[7], back[8]});
    EXPECT_EQ(again, document);
}

// Faults of the document: a seventh placeholder, a code after its flags,
// a plain order nested in another entry.
TEST_F(EntryXML, RefusedPlaceholdersAndNestedOrders)
{
    // The faulty documents hold a template. Its fields are numbered two higher than the entry's,
    // so the purpose text is 14 here and 12 in an entry.
    TKontoeintrag* probe = NewVorlageKontoeintrag(kArtGutschrift);
    fHeld.push_back(probe);
    std::string entryTag;
    probe->GetTypeName(entryTag);
    probe->MakeXMLTagName(entryTag, entryTag);
    const std::string purpose = Tag(probe, 14);
    const std::string ph = Tag(probe, 5001);
    const std::string code = Tag(probe, 5002);
    const std::string flag30 = Tag(probe, 5003);
    const std::string kind = Tag(probe, 3);
    // The same placeholder element n times, with the given content inside each.
    auto placeholders = [&](int n, const std::string& inner) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "<" + ph + ">" + inner + "</" + ph + ">";
        return text;
    };
    auto documentWith = [&](const std::string& purposeContent) {
        return "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\n<liste><" + entryTag + "><" + kind +
               ">Gutschrift</" + kind + "><" + purpose + ">" + purposeContent + "</" + purpose + "></" + entryTag +
               "></liste>";
    };
    {
        // The placeholders are empty, so it is their number alone that makes the purpose text
        // fail.
        auto reader = importtest::NewReaderOver<EntryReader>(documentWith(placeholders(7, "")));
        reader->fTags = fTags;
        reader->ReadDocument();
        fHeld.insert(fHeld.end(), reader->fRead.begin(), reader->fRead.end());
        EXPECT_TRUE(reader->fIDs.empty()) << "a seventh placeholder fails the purpose and the entry";
    }
    {
        // The code resets the format word: the flag before it is lost.
        auto reader = importtest::NewReaderOver<EntryReader>(documentWith(
            placeholders(1, "<" + flag30 + ">Ja</" + flag30 + "><" + code + ">Freies Datum</" + code + ">") +
            placeholders(1, "<" + code + ">Freies Datum</" + code + "><" + flag30 + ">Ja</" + flag30 + ">")));
        reader->fTags = fTags;
        HashRenderer renderer;
        // The renderer is a local object set in a global place, so it is taken out again right
        // after reading. That has to come before the ASSERT checks, which could leave the block
        // early.
        SetZweckRenderer(&renderer);
        reader->ReadDocument();
        SetZweckRenderer(nullptr);
        EXPECT_GT(renderer.fCalls, 0) << "the placeholders are rendered again after reading";
        ASSERT_EQ(reader->fIDs.size(), 1u);
        auto* e = static_cast<TKontoeintrag*>(reader->fRead[0]);
        fHeld.push_back(e);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->fVerwendungszweckPlatzhalter.Anzahl, 2);
        EXPECT_EQ(e->fVerwendungszweckPlatzhalter.Eintraege[0].Flags, 0) << "the flag came before the code";
        // In the second placeholder the flag follows the code and is kept: field 5003 sets bit 30,
        // which is 0x40000000.
        EXPECT_EQ(e->fVerwendungszweckPlatzhalter.Eintraege[1].Flags, 0x40000000);
        // The document gives only the two elements and no text. Each becomes one character of the
        // purpose text, and the renderer turns both into "#".
        EXPECT_EQ(e->fVerwendungszweck, "##");
    }
    TKontoeintrag* entry = Booking(kArtGutschrift, 100);
    std::string bookingTag;
    entry->GetTypeName(bookingTag);
    entry->MakeXMLTagName(bookingTag, bookingTag);
    {
        // A plain order ("KONT") nested in a collector is refused after
        // storing and discarded.
        TKontoeintrag* collector = Booking(kArtSammler, 0);
        collector->Save(nullptr, 0);
        // No amount: storing it corrects no collector. An open order: the
        // validation on reading keeps it a plain order, not an account-book
        // entry.
        TKontoeintrag* member = Booking(kArtSepaUeberweisung, 0);
        member->fAuftragsart = 34;
        member->fSammlerID = collector->GetID();
        member->Save(nullptr, 0);
        member->fKontobuchDatum = 0;
        auto writer = NewEntityWriter(0);
        TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "liste", true);
        // Only the collector is passed to the writer. The member reaches the document through the
        // collector's field for its members.
        collector->WriteToXML(root, nullptr, writer.get());
        writer->FinishDocument();
        auto reader = importtest::NewReaderOver<EntryReader>(writer->fOutput);
        reader->fTags = fTags;
        // Makes the reader create the nested entry as a plain order. With the default type the
        // round trip above accepts members.
        reader->fMemberTypeCode = kKontoeintragType;
        reader->ReadDocument();
        fHeld.insert(fHeld.end(), reader->fRead.begin(), reader->fRead.end());
        // ImportEntity notes nothing for a refused entity, so the member is missing from fIDs
        // although it was read first.
        ASSERT_EQ(reader->fIDs.size(), 1u) << "only the collector stays";
        const auto messages = fLog.Messages();
        // Checked before back() is used below, which must not be called on an empty list.
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("kein offener Auftrag"), std::string::npos) << messages.back();
    }
}

} // namespace entryxmltest
