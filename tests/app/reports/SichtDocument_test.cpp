// A saved view in the database document: its entry-list settings (field
// 501) go in with the users' layouts named by the entries' fields when the
// view has any, and not at all when it has none.
#include <gtest/gtest.h>

#include <string>

#include "../../model/document/DocumentTestSupport.h"
#include "USicht.h"

namespace sichtdocumenttest {

using namespace doctest;

// The document with one saved view in its views section.
class TViewDocumentWriter : public TZentavoXMLWriter {
public:
    void WriteViews(TXMLWriterElement* parent) override {
        if (fView)
            fView->WriteToXML(parent, nullptr, this);
    }
    // Not owned: the test sets it before WriteDocument and releases the view itself. Left null,
    // the views section gets nothing from here.
    TSicht* fView = nullptr;
};

class SichtDocument : public EntryDocumentTest {
protected:
    // Each call uses a new writer on the same path and returns the text, so a test can export one
    // view before and after a change and compare.
    std::string ExportWith(TSicht* view) {
        const std::string path = fFolder.File("sicht.xml");
        files::FSSpec spec{};
        files::MakeFSSpec(path, spec);
        auto* writer = new TViewDocumentWriter();
        WriterPtr owner(writer);
        writer->InitZentavoXMLWriter(spec, kDocumentCreator, kDocumentFileType, nullptr, false, kDocumentValue, false);
        writer->fProgress = new xmltest::FakeProgress();
        writer->fView = view;
        writer->WriteDocument();
        writer->FinishDocument();
        // Read while the writer still exists, since owner goes only after the return value is
        // made; the text must therefore be complete once FinishDocument returns.
        return ReadFile(path);
    }
};

TEST_F(SichtDocument, TheListSettingsGoInOnlyWhenTheViewHasThem) {
    // A static initialiser runs once per process, so repeating the test does not start the unit
    // again.
    static const bool started = [] {
        InitUSicht();
        return true;
    }();
    (void)started;
    auto* sicht = new TSicht();
    sicht->InitSicht(0, -1, nullptr);
    sicht->PrepareNew();
    sicht->fName = "Reisen";
    sicht->Save(nullptr, 0);
    const std::string without = ExportWith(sicht);
    EXPECT_NE(without.find("Reisen"), std::string::npos) << without;
    EXPECT_EQ(without.find("<Layout>"), std::string::npos) << "no settings, no field";

    uint8_t layout[kViewLayoutRecordLength] = {};
    // User, kind and view id together tie the record to this view; the column record below must
    // carry the same three.
    PutRecordInt32(layout, viewlayout::kUserID, fAnna->GetID());
    PutRecordInt32(layout, viewlayout::kKind, static_cast<int32_t>(kKontoeintragType));
    PutRecordInt32(layout, viewlayout::kViewID, sicht->GetID());
    // The font name is stored as a length byte followed by its letters, without a terminator: 6,
    // then "Monaco".
    layout[viewlayout::kText] = 6;
    std::memcpy(layout + viewlayout::kText + 1, "Monaco", 6);
    PutRecordInt16(layout, viewlayout::kNumber, 9);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kViewLayoutFile, position, layout);
    uint8_t column[kViewColumnRecordLength] = {};
    PutRecordInt32(column, viewlayout::kUserID, fAnna->GetID());
    PutRecordInt32(column, viewlayout::kKind, static_cast<int32_t>(kKontoeintragType));
    PutRecordInt32(column, viewlayout::kViewID, sicht->GetID());
    PutRecordInt16(column, viewlayout::kPosition, 1);
    PutRecordInt16(column, viewlayout::kField, 12);
    PutRecordInt16(column, viewlayout::kColumnNumber, 200);
    gCurrentDatabase->AddRecord(kViewColumnFile, position, column);

    const std::string with = ExportWith(sicht);
    EXPECT_NE(with.find("<Layout>"), std::string::npos) << with;
    EXPECT_NE(with.find("<Benutzer>Anna</Benutzer>"), std::string::npos) << with;
    EXPECT_NE(with.find("<Schrift>Monaco</Schrift>"), std::string::npos) << with;
    // This entry serves only to ask for the name of field 12, the field put into the column
    // record. The expected tag thus follows the entries' own naming instead of a text fixed here.
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    std::string purpose;
    entry->GetXMLFieldName(12, purpose);
    ReleaseEntity(entry);
    EXPECT_NE(with.find("<Feld>" + purpose + "</Feld>"), std::string::npos) << "columns named by the entries' fields";
    ReleaseEntity(sicht);
}

} // namespace sichtdocumenttest
