// The account book's statement export in MT940 form, run through the opened
// kernel from the book's own export command and read back twice: by our
// own MT940 parser and by the independent reader of the tests. A book shown
// newest first over part of its dates writes the bookings of its range,
// oldest first, with their signs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../../model/export/ExportKernelTestSupport.h"
#include "EintragsFensterTest.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragExportEntityCommand.h"
#include "resources/ResourceManager.h"
#include "ZentavoTestPaths.h"

namespace kontobuchmt940test {

namespace fs = std::filesystem;

class KontobuchMT940 : public eintragsfenstertest::EintragsFensterTest {
public:
    void SetUp() override
    {
        EintragsFensterTest::SetUp();
        if (IsSkipped())
            return;
        eintragsfenstertest::StartEintragsFenster();
        // The export's progress window; a second start is refused.
        try {
            InitUIndicator();
        } catch (...) {
        }
        fAccount->fIBAN = "DE02120300000000202051";
        fAccount->fBIC = "BYLADEM1001";
        fAccount->SetInhaber("Erika Mustermann");
        fKernel = std::make_unique<exporttest::KernelSession>(fKernelFolder.Path());
        ASSERT_TRUE(fKernel->Opened());
    }
    void TearDown() override
    {
        fKernel.reset();
        EintragsFensterTest::TearDown();
    }
    // A booked entry of the book's file.
    void Store(int32_t account, int16_t kind, DMYLong date, double cents, const std::string& purpose)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        entry->fEigenkontoID = account;
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = date;
        entry->fBetragDM = entry->fBetragEUR = cents;
        entry->fVerwendungszweck = purpose;
        entry->Insert(0);
        ReleaseEntity(entry);
    }

    testfiles::TempFolder fKernelFolder;
    testfiles::TempFolder fFiles;
    std::unique_ptr<exporttest::KernelSession> fKernel;
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// The export's save dialog offers the formats by name; the place of the
// name picked is the format the book's export makes, so each name stands
// at the place of its format, with its file name ending.
TEST_F(KontobuchMT940, EachFormatOfTheSaveDialogStandsAtThePlaceOfItsExport)
{
    const struct {
        int16_t format;
        const char* name;
        const char* ending;
    } cases[] = {
        {kExportFormatText, "Text (Tabulatoren)", "txt"},
        {kExportFormatXML, "XML", "xml"},
        {kExportFormatMT940, "MT940", "sta"},
        {kExportFormatCamt, "camt.052", "xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(res::GetIndString(2317, c.format), c.name) << c.format;
        EXPECT_EQ(res::GetIndString(2319, c.format), c.ending) << c.format;
    }
}

TEST_F(KontobuchMT940, TheBooksRangeIsWrittenOldestFirstAndReadsBack)
{
    Store(12, kArtGutschrift, MakeDMYLong(2026, 3, 3), 300, "Miete Maerz");
    Store(12, kArtGutschrift, MakeDMYLong(2026, 3, 1), 100, "Erstattung");
    Store(12, kArtUeberweisung, MakeDMYLong(2026, 3, 2), 250, "Rechnung 17");
    Store(12, kArtGutschrift, MakeDMYLong(2026, 3, 9), 900, "ausserhalb");
    Store(13, kArtGutschrift, MakeDMYLong(2026, 3, 2), 400, "anderes Konto");

    fAccount->Retain();
    auto* book = new TKontobuchkartei();
    book->InitKontobuchkartei(nullptr, fAccount);
    book->SetRange(true, kKontobuchEigenerZeitraum, MakeDMYLong(2026, 3, 1), MakeDMYLong(2026, 3, 8));
    ASSERT_EQ(book->GetSize(), 3);
    auto* view = new TKontobuchKarteiView();
    view->fEntityList = book;

    files::FSSpec target{};
    const files::OSErr made = files::MakeFSSpecForNewName(fFiles.Path(), "konto.sta", target);
    ASSERT_TRUE(made == 0 || made == -43) << made;
    try {
        TCommand* command = view->MakeMT940ExportCommand(2320, target, 0);
        ASSERT_NE(command, nullptr);
        command->DoIt();
        command->Free();
    } catch (...) {
        ADD_FAILURE() << "the export fails with " << CaughtFailure(std::current_exception()).error;
    }
    view->fEntityList = nullptr;
    view->Free();
    book->Free();
    EXPECT_TRUE(exporttest::KernelHoldsNoJob());

    const std::string path = fFiles.File("konto.sta");
    ASSERT_TRUE(fs::exists(path));
    bool parsed = false;
    std::vector<exporttest::MT940Field> fields = exporttest::ReadMT940(ReadBytes(path), parsed);
    ASSERT_TRUE(parsed);
    std::vector<int32_t> days;
    std::vector<int64_t> amounts;
    for (const exporttest::MT940Field& field : fields)
        if (field.kind == "61__") {
            days.push_back(field.date % 256);
            amounts.push_back(field.amount);
        }
    EXPECT_EQ(days, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(amounts, (std::vector<int64_t>{1000, -2500, 3000})) << "thousandths, signed";

    // The independent reader: value date, mark and amount of each booking,
    // the amount as written (SWIFT leaves out decimals that are zero).
    const fs::path reader = fs::path(zentavo_test_paths::TestDataDir()).parent_path() / "support" / "mt940_reader.py";
    std::vector<std::string> rows;
    for (const std::string& line : Split(OutputOf("/usr/bin/python3 " + reader.string() + " " + path), '\n')) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() >= 4)
            rows.push_back(f[0] + " " + f[2] + " " + f[3]);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"01.03.2026 C 1,", "02.03.2026 D 2,50", "03.03.2026 C 3,"}));
}

} // namespace kontobuchmt940test
