// The counter-party of an imported statement booking: field 86's sub-fields
// ?30 (bank code or BIC), ?31 (account number or IBAN) and ?32/?33 (name)
// reach the entry through the shipped import script's field hooks, and
// leave the purpose. Statement files are written by the tests; a published
// statement with wrapped lines is read in place from the shared data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "KernelEntry.h"
#include "../../model/accounts/CurrencyTestList.h"
#include "MT940StreamSupport.h"
#include "SharedTestData.h"
#include "UAbrufScripts.h"
#include "UDownloadKontoeintragKartei.h"
#include "UInStreams.h"
#include "UKontoabgleich.h"
#include "UKontoeintragArten.h"
#include "ZentavoTestPaths.h"
#include "files/FileSpecs.h"

namespace counterpartyimporttest {

using namespace abrufdoctest;
namespace fs = std::filesystem;

// What a booking's entry tells of its counter-party.
struct Party {
    std::string name, account, bank, purpose;
    bool operator==(const Party&) const = default;
};

void PrintTo(const Party& p, std::ostream* out)
{
    *out << "{name \"" << p.name << "\", account \"" << p.account << "\", bank \"" << p.bank << "\", purpose \""
         << p.purpose << "\"}";
}

// Keeps the counter-party of every booking the review is handed.
struct PartyReview : AbrufReview {
    std::vector<Party> parties;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* entry = list->EintragAt(i);
            if (entry->GetKind() == kArtSaldo)
                continue;
            parties.push_back({entry->GetFremdkontoName(), entry->GetFremdKontonummer(0),
                               entry->GetFremdBankcode(0), entry->fVerwendungszweck});
        }
        list->Free();
    }
};

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The import over a script folder that holds the shipped import script, and
// own accounts of the written statements and of the published one.
class CounterPartyImport : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        mt940support::UseKernelStatementFactories();
        InitUKontoabgleich();
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        fRoot = fs::temp_directory_path() / ("gegenkonto-" + std::to_string(getpid()));
        fs::remove_all(fRoot);
        fs::create_directories(fRoot / "Skripte");
        const fs::path shipped = fs::path(ZENTAVO_TEST_DATA_DIR).parent_path().parent_path() / "resources" / "scripts";
        for (const char* name : {"MT940Import", "HBCI", "Dateiimport", "Umsatzvorbereitung", "Umsatzabschluss"})
            std::ofstream(fRoot / "Skripte" / name, std::ios::binary) << Scrambled(FileBytes(shipped / name));
        fSaved = gScriptFolder;
        gScriptFolder = {0, files::FolderID((fRoot / "Skripte").string())};
        InstallAbrufScriptEngine();
        SetAbrufReview(&fReview);
        for (const auto& [bank, number] : {std::pair{"12345678", "1234567890"}, std::pair{"50880050", "0194787400888"},
                                           std::pair{"50880050", "0194791600888"}})
            fOwn.push_back(StoreOwnAccount(std::string("Konto ") + number, bank, number));
    }
    void TearDown() override
    {
        if (!fRoot.empty()) {
            SetAbrufReview(nullptr);
            gScriptFolder = fSaved;
            for (TEigenkonto* account : fOwn)
                ReleaseEntity(account);
            ReleaseAbgleichHelper();
            fCurrencies.reset();
            fs::remove_all(fRoot);
        }
        AbrufDocumentTest::TearDown();
    }
    // The parties of a file's bookings; empty after a failed import.
    std::vector<Party> Import(const fs::path& path)
    {
        fReview = {};
        try {
            fDocument->ImportStatementFile(path.string());
        } catch (const TMAException& failure) {
            ADD_FAILURE() << "failure " << failure.error << " " << failure.message;
            return {};
        }
        return fReview.parties;
    }
    // The parties of a turnover retrieval whose bank answers the bytes, read
    // by the parser of the version given (0 the retrieval's, 2 the kernel's).
    std::vector<Party> Fetch(const std::string& bytes, int16_t version)
    {
        fReview = {};
        const bool started = IsKernelStarted();
        // The kernel's parser answers only while the kernel counts as started.
        SetKernelStarted(true);
        fDocument->SetVariable(209, std::to_string(version));
        try {
            fDocument->ImportAccountTurnovers(
                fOwn[0],
                [&bytes](int32_t part, bool pending, std::string& out) {
                    if (pending || part != 1)
                        return false;
                    out = bytes;
                    return true;
                },
                kAbrufMerge);
        } catch (const TMAException& failure) {
            ADD_FAILURE() << "failure " << failure.error << " " << failure.message;
        }
        SetKernelStarted(started);
        return fReview.parties;
    }
    // One booking of 45,90 whose field 86 is the text given (lines ended by CR LF).
    fs::path Statement(const std::string& name, const std::string& field86)
    {
        const fs::path path = fRoot / name;
        std::ofstream(path, std::ios::binary) << ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:1/1\r\n"
                                                 ":60F:C261103EUR0,00\r\n:61:2611041104D45,90NMSCNONREF\r\n"
                                              << ":86:" << field86 << "\r\n:62F:D261104EUR45,90\r\n-\r\n";
        return path;
    }
    PartyReview fReview;
    std::vector<TEigenkonto*> fOwn;
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
    fs::path fRoot;
    DataFolderRef fSaved{};
};

TEST_F(CounterPartyImport, SubFieldsThirtyToThirtyThreeFillTheCounterPartyAndLeaveThePurpose)
{
    const struct {
        const char* what;
        std::string field86;
        Party party;
    } cases[] = {
        {"BIC, IBAN and a name",
         "166?00GUTSCHRIFT?20SVWZ+Miete Januar?30COBADEFFXXX?31DE89370400440532013000?32ERIKA MUSTER",
         {"ERIKA MUSTER", "DE89370400440532013000", "COBADEFFXXX",
          "Miete Januar ERIKA MUSTER BLZ COBADEFFXXX KTO DE89370400440532013000"}},
        {"bank code and an old account number, the name in two parts",
         "005?00LASTSCHRIFT?20Abschlag Strom?3037040044?310532013000?32STADTWERKE MUSTER?33HAUSEN GMBH",
         {"STADTWERKE MUSTERHAUSEN GMBH", "0532013000", "37040044",
          "Abschlag Strom STADTWERKE MUSTERHAUSEN GMBH BLZ 37040044 KTO 0532013000"}},
        {"blanks before the second part stand as one",
         "166?20Rechnung 4711?30COBADEFFXXX?31DE89370400440532013000?32KARL?33        KAUFMANN",
         {"KARL KAUFMANN", "DE89370400440532013000", "COBADEFFXXX",
          "Rechnung 4711 KARL KAUFMANN BLZ COBADEFFXXX KTO DE89370400440532013000"}},
        {"lines wrapped inside the sub-fields and their numbers",
         "166?00GUTSCHRIFT?20SVWZ+Gehalt November?30COBA\r\nDEFFXXX?31DE8937040044053\r\n2013000?3\r\n2ARBEITGEBER AG",
         {"ARBEITGEBER AG", "DE89370400440532013000", "COBADEFFXXX",
          "Gehalt November ARBEITGEBER AG BLZ COBADEFFXXX KTO DE89370400440532013000"}},
        {"a name alone, surrounded by blanks",
         "005?00LASTSCHRIFT?20Einkauf Wochenmarkt?32  MARKTHALLE GMBH  ",
         {"MARKTHALLE GMBH", "", "", "Einkauf Wochenmarkt MARKTHALLE GMBH"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = Statement("fall" + std::to_string(++n) + ".sta", c.field86);
        const std::vector<Party> parties = Import(file);
        ASSERT_EQ(parties.size(), 1u);
        EXPECT_EQ(parties[0], c.party);
        // The same statement fetched from the bank: read by the retrieval's
        // own reader through the retrieval's script, and by the kernel's
        // parser, which joins the name by its own rules.
        for (int16_t version : {0, 2}) {
            SCOPED_TRACE(version);
            const std::vector<Party> fetched = Fetch(FileBytes(file), version);
            ASSERT_EQ(fetched.size(), 1u);
            EXPECT_EQ(fetched[0].name, c.party.name);
            EXPECT_EQ(fetched[0].account, c.party.account);
            EXPECT_EQ(fetched[0].bank, c.party.bank);
        }
    }
}

// The published SEPA statement wraps its IBANs and names over lines and
// splits a name into ?32 and ?33 with blanks between them. Its ?70 is no
// sub-field the reader knows, so it stays text of the name before it.
TEST_F(CounterPartyImport, APublishedStatementsWrappedCounterPartiesReachTheEntries)
{
    const fs::path relative = "mt940/wolph-mt940/betterplace/sepa_snippet.sta";
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(relative);
    const std::vector<Party> parties = Import(shared_data::Path(relative));
    std::string seen;
    for (const Party& p : parties)
        seen += " [" + p.name + " | " + p.account + " | " + p.bank + "]";
    const struct {
        const char* name;
        const char* iban;
        const char* bic;
    } published[] = {
        {"KARL KAUFMANN?70Empfaenger Marta Metzger", "DE14508800500194785000", "DRESDEFF508"},
        {"Quentin Quast?70", "DE03508800500194791600", "DRESDEFF508"},
        {"Karl Kaufmann?70", "DE14508800500194785000", "DRESDEFF508"},
        {"Richter Renate 70 Zeichen Beginn Fuellzeichen xxxxxxxx", "DE42100100100043921105", "PBNKDEFF100"},
    };
    for (const auto& wanted : published) {
        const bool found = std::any_of(parties.begin(), parties.end(), [&](const Party& p) {
            return p.name.rfind(wanted.name, 0) == 0 && p.account == wanted.iban && p.bank == wanted.bic;
        });
        EXPECT_TRUE(found) << wanted.name << " " << wanted.iban << "; seen:" << seen;
    }
}

} // namespace counterpartyimporttest
