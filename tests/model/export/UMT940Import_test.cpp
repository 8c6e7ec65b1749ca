// The MT940 import command: which files its open dialog offers (one table
// over real files and folders), which chosen file it hands to the
// statement-retrieval document, and that a cancelled dialog does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "UApplication.h"
#include "UFailure.h"
#include "UFileServices.h"
#include "UList.h"
#include "UMT940Import.h"
#include "files/FileSpecs.h"
#include "StandInApplication.h"

namespace UMT940Import_test {

namespace {

// Packs four characters into one number, the first in the highest byte: "TEXT" gives 0x54455854.
// The parameter takes an array of exactly five chars, four letters and the terminator, so a
// literal of another length does not compile.
constexpr uint32_t Type(const char (&code)[5])
{
    // Each char goes through uint8_t first; where char is signed, a value above 127 would
    // otherwise be sign-extended and overwrite the higher bytes.
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

struct FilterCase {
    const char* name;
    uint32_t finderType; // 0: none set
    bool folder;
    bool shown;
};

// The BINA rows leave the name alone to decide, while the first row has a name that matches
// nothing, so only its TEXT type can get it shown.
const FilterCase kFilterCases[] = {
    {"Umsaetze.dat", Type("TEXT"), false, true},    // the type alone
    {"konto.sta", Type("BINA"), false, true},       // lower case still counts
    {"EXPORT.STA", Type("BINA"), false, true},
    {"auszug.TXT", Type("BINA"), false, true},
    {"auszug.text", Type("BINA"), false, true},
    {"mt940-2024.dat", Type("BINA"), false, true},  // 940 anywhere
    {"konto940", Type("BINA"), false, true},
    {"a.sta.bak", Type("BINA"), false, true},       // not only at the end
    {"umsaetze.csv", Type("BINA"), false, false},   // none of them
    {"bild.png", 0, false, false},
    {"statxt", Type("BINA"), false, false},         // "TXT" without the dot
    {"Ordner", 0, true, true},                      // folders always
    {"Ordner.csv", 0, true, true},
};

TEST(IsMT940File, OffersFoldersTextFilesAndStatementNames)
{
    testfiles::TempFolder folder;
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        if (c.folder) {
            std::filesystem::create_directory(path);
        } else {
            // The content is the same for each plain file, so a differing result can come only
            // from name or type.
            testfiles::WriteFile(path, testfiles::Bytes{':', '2', '0', ':'});
        }
        files::FSSpec spec{};
        ASSERT_EQ(files::MakeFSSpec(path, spec), 0);
        // With 0 the item keeps the type it has after creation; both folder rows rely on this.
        if (c.finderType != 0) {
            files::FInfo finder;
            finder.type = c.finderType;
            ASSERT_EQ(files::FSpSetFInfo(spec, finder), 0);
        }
        NavFileInfo info;
        ASSERT_EQ(GetNavFileInfo(spec, info), 0);
        EXPECT_EQ(IsMT940File(spec, info), c.shown);
    }
}

// An application whose open dialog answers the files it was given, or a
// cancel when there are none.
class TChooserApplication : public TApplication {
    MA_DECLARE_CLASS(TChooserApplication)
public:
    // Stands in for the dialog: true with a filled list, or false with a null list when nothing
    // was chosen.
    bool ChooseDocumentToOpen(int16_t command, TFSSpecList*& list) override
    {
        askedCommand = command;
        list = nullptr;
        if (chosen.empty())
            return false;
        // The new list is handed out through the reference and no pointer to it is kept here, so
        // releasing it is left to the caller.
        list = new TFSSpecList();
        list->InitFSSpecList();
        for (const files::FSSpec& spec : chosen)
            list->AppendSpec(spec);
        return true;
    }
    std::vector<files::FSSpec> chosen;
    int16_t askedCommand = 0;
};
MA_DEFINE_CLASS(TChooserApplication, TApplication)

class FakeRetrievalDocument : public MT940RetrievalDocument {
public:
    // Keeps the bare file name without its folder, which is why the tests can compare with "c.sta"
    // although the temporary path varies.
    void ImportMT940File(const files::FSSpec& file) override { imported.push_back(files::FSSpecName(file)); }
    std::vector<std::string> imported;
};

class MT940ImportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        fApplication = new TChooserApplication();
        gApplication = fApplication;
        // The hook captures the fixture and returns the address of its member, so it must not
        // outlive the fixture; TearDown removes it first.
        SetEnsureRetrievalDocumentHook([this] {
            ++fEnsured;
            return &fDocument;
        });
    }
    void TearDown() override
    {
        SetEnsureRetrievalDocumentHook({});
        EndStandInApplication(fApplication, nullptr);
    }
    files::FSSpec Spec(const std::string& name)
    {
        const std::string path = fFolder.File(name);
        testfiles::WriteFile(path, testfiles::Bytes{':'});
        files::FSSpec spec{};
        // EXPECT is needed here because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(files::MakeFSSpec(path, spec), 0);
        return spec;
    }
    // Free comes after DoIt, so a throwing DoIt would skip it; the test that expects a failure
    // therefore builds its own command.
    void Run()
    {
        auto* command = new TMT940ImportCommand();
        command->InitMT940ImportCommand(kMT940ImportCommand);
        EXPECT_FALSE(command->fCanUndo);
        command->DoIt();
        command->Free();
    }

    testfiles::TempFolder fFolder;
    TChooserApplication* fApplication = nullptr;
    FakeRetrievalDocument fDocument;
    int fEnsured = 0;
};

TEST_F(MT940ImportCommand, TheLastOfSeveralChosenFilesIsImported)
{
    fApplication->chosen = {Spec("a.sta"), Spec("b.sta"), Spec("c.sta")};
    Run();
    EXPECT_EQ(fApplication->askedCommand, kMT940ImportCommand);
    // Three files were chosen, yet the document is asked for once.
    EXPECT_EQ(fEnsured, 1);
    EXPECT_EQ(fDocument.imported, std::vector<std::string>{"c.sta"});
}

TEST_F(MT940ImportCommand, ACancelledDialogDoesNothing)
{
    // The chosen list is still empty, so the dialog answers false.
    Run();
    EXPECT_EQ(fEnsured, 0);
    EXPECT_TRUE(fDocument.imported.empty());
}

TEST_F(MT940ImportCommand, WithoutARetrievalDocumentTheCommandFails)
{
    // Replaces the hook installed by SetUp with an empty one, leaving the command no document to
    // obtain.
    SetEnsureRetrievalDocumentHook({});
    fApplication->chosen = {Spec("a.sta")};
    auto* command = new TMT940ImportCommand();
    command->InitMT940ImportCommand(kMT940ImportCommand);
    try {
        command->DoIt();
        // ADD_FAILURE records the miss and carries on, so the command is still freed below.
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_NE(CaughtFailure(std::current_exception()).error, 0);
    }
    command->Free();
}

} // namespace

} // namespace UMT940Import_test
