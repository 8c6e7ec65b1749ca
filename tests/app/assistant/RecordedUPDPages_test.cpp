// The UPD account page and the existing-account page over user parameter
// data that banks sent (../shared/data/fints): the recorded answer's HIBPA,
// parameter segments, HIUPA and HIUPD go into the kernel's stores as a
// dialog init puts them there, and the assistant lists and offers what the
// kernel then gives. A small python3 reader of the same bytes is the other
// side: one row per euro or mark account with its number, owner, product,
// currency and customer id; on the existing-account page, the boxes that
// are on and enabled are those of the codes the account's HIUPD lists and
// the bank's parameters offer, and Next stores exactly their bits (the
// box of each code as the business-transaction table of the page has it).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIUPDListElementList.h"
#include "PythonScripts.h"
#include "RecordedParameterData.h"
#include "UEigenkonto.h"
#include "UPopup.h"
#include "UZentavoAssistentUPD.h"
#include "ZentavoTestPaths.h"

namespace recorded_upd_pages_test {

namespace fs = std::filesystem;

std::string Fints() { return std::string(zentavo_test_paths::SharedDataDir()) + "/fints/"; }

// Per answer, as the shared reader finds them: version, bank, the HIBPA's
// versions, user, offered codes, direct-debit schemes; per HIUPD the
// account number, currency, customer id, first owner name and product (hex,
// escapes removed) and the codes listed; each body segment as hex.
const std::string kReader = recordedparameters::kReaderPython + R"(
def hexed(text):
    return plain(text).encode('latin-1').hex() or '-'
print('VERSION', answer.version)
print('BANK', answer.bank)
print('VERSIONS', ' '.join(answer.versions))
print('USER', hexed(answer.user))
print('OFFER', ' '.join(sorted(answer.offered)))
print('SCHEMES', ' '.join(sorted(answer.schemes)))
for seg, de in answer.hiupd:
    # Segment version 4 (HBCI 2.2) has neither IBAN nor account kind,
    # version 5 no IBAN.
    at = 2 if seg <= 5 else 3
    kind = 0 if seg == 4 else 1
    fields = [split(de[1], ':')[0], de[at + 1 + kind], de[at], de[at + 2 + kind], de[at + 4 + kind]]
    print('ACCT', ' '.join([hexed(f) for f in fields] + jobs(seg, de)))
for s in answer.body:
    print('SEG', s.encode('latin-1').hex())
)";

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

struct Account {
    std::string number, currency, kunde, name, product;
    std::set<std::string> codes;
};

struct Reading {
    int32_t version = 300;
    std::string bank, user;
    std::set<std::string> offered, schemes;
    std::set<int32_t> versions; // of the HIBPA
    std::vector<Account> accounts;
    std::vector<std::string> segments;
};

Reading Read(const std::string& file)
{
    Reading reading;
    std::istringstream out(RunPythonScript(kReader, Fints() + file));
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<std::string> rest;
        for (std::string word; words >> word;)
            rest.push_back(word);
        if (key == "VERSION")
            reading.version = std::stoi(rest.at(0));
        else if (key == "VERSIONS")
            for (const std::string& word : rest)
                reading.versions.insert(std::stoi(word));
        else if (key == "BANK")
            reading.bank = rest.empty() ? "" : rest[0];
        else if (key == "USER")
            reading.user = rest.empty() || rest[0] == "-" ? "" : Unhex(rest[0]);
        else if (key == "OFFER")
            reading.offered.insert(rest.begin(), rest.end());
        else if (key == "SCHEMES")
            reading.schemes.insert(rest.begin(), rest.end());
        else if (key == "ACCT" && rest.size() >= 5) {
            auto field = [&](size_t i) { return rest[i] == "-" ? std::string() : Unhex(rest[i]); };
            reading.accounts.push_back(
                {field(0), field(1), field(2), field(3), field(4), {rest.begin() + 5, rest.end()}});
        } else if (key == "SEG" && !rest.empty())
            reading.segments.push_back(Unhex(rest[0]));
    }
    return reading;
}

bool IsASCII(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The business-transaction table of the existing-account page: the code
// each check box stands for, in bit order; the last three are the direct-
// debit schemes of "HKDDE".
struct Box {
    const char* code;
    const char* box;
    const char* scheme;
};
const Box kBoxes[] = {
    {"HKAOM", "HAOM", nullptr}, {"HKUEB", "HGSE", nullptr}, {"HKLAS", "HLSE", nullptr}, {"HKSUB", "HGSZ", nullptr},
    {"HKSLA", "HLSZ", nullptr}, {"HKTUE", "HGTE", nullptr}, {"HKSTP", "HASP", nullptr}, {"HKTSE", "HGTZ", nullptr},
    {"HKSLE", "HLTZ", nullptr}, {"HKDAE", "HGDA", nullptr}, {"HKESU", "HAEU", nullptr}, {"HKUMB", "HGUM", nullptr},
    {"HKEIL", "HGEE", nullptr}, {"HKDTE", "HGEZ", nullptr}, {"HKAUB", "HAUS", nullptr}, {"HKCCS", "HGPE", nullptr},
    {"HKCCM", "HGPS", nullptr}, {"HKCDS", "HLPE", nullptr}, {"HKCDD", "HLPS", nullptr}, {"HKBDS", "HLBE", nullptr},
    {"HKBDD", "HLBS", nullptr}, {"HKCSE", "HGPT", nullptr}, {"HKCME", "HGPZ", nullptr}, {"HKDSE", "HLPT", nullptr},
    {"HKDME", "HLPZ", nullptr}, {"HKBSE", "HLBT", nullptr}, {"HKBME", "HLBZ", nullptr}, {"DKURK", "HGUR", nullptr},
    {"HKCSU", "HSEE", nullptr}, {"HKCMU", "HSES", nullptr}, {"HKCDE", "HSED", nullptr}, {"HKCUM", "HSEU", nullptr},
    {"HKDSC", "HLCE", nullptr}, {"HKDMC", "HLCZ", nullptr}, {"HKDDE", "HLSD", "CORE"}, {"HKDDE", "HLSB", "B2B"},
    {"HKDDE", "HLS1", "COR1"},
};

uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

constexpr int16_t kVersionPage = 3351;
constexpr int16_t kAddressAndVersionPage = 3329;

// The kernel's stores filled from recorded answers of one bank.
class RecordedStores : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        if (!fs::exists(Fints() + "index.tsv"))
            GTEST_SKIP() << "no recorded answers under " << Fints();
    }
    void TearDown() override
    {
        if (fLoaded) {
            CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(fReading.bank.c_str()),
                                                              fReading.version);
            CHBCIUPDListElementList::GetInstance().RemoveElement(
                CHBCIUPDZugang{280, CKreditinstitutsCode(fReading.bank.c_str()),
                               CStr255_AC(fReading.user.c_str()), fReading.version});
        }
        AssistentWindowTest::TearDown();
    }

    // The kernel's stores as the bank's dialogs with these answers fill
    // them: the first names the bank (HIBPA), one the user (HIUPA);
    // `edit` may change a wire segment before the kernel reads it.
    void Load(const std::vector<std::string>& files,
              const std::function<void(std::string&)>& edit = nullptr)
    {
        for (const std::string& file : files) {
            Reading one = Read(file);
            if (fReading.bank.empty()) {
                fReading.bank = one.bank;
                fReading.version = one.version;
                fReading.versions = one.versions;
                fReading.offered = one.offered;
                fReading.schemes = one.schemes;
            }
            if (!one.user.empty())
                fReading.user = one.user;
            fReading.accounts.insert(fReading.accounts.end(), one.accounts.begin(), one.accounts.end());
            fReading.segments.insert(fReading.segments.end(), one.segments.begin(), one.segments.end());
        }
        if (edit)
            for (std::string& segment : fReading.segments)
                edit(segment);
        ASSERT_FALSE(fReading.bank.empty()) << "no HIBPA";
        ASSERT_FALSE(fReading.accounts.empty()) << "no HIUPD";
        const CKreditinstitutsCode bank(fReading.bank.c_str());
        const int32_t version = fReading.version;
        auto* bpd = new CHBCIBPDListElement(280, bank, version, version);
        CHBCIBPDListElementList::GetInstance().Add(bpd);
        fLoaded = true;
        recordedparameters::FillStores(fReading.segments, *bpd,
                                       CHBCIUPDZugang{280, bank, CStr255_AC(fReading.user.c_str()), version});
    }
    // An own account of the recorded bank in the database; its id.
    int32_t Own(const std::string& number)
    {
        auto* own = new TEigenkonto();
        own->IEigenkonto(0, nullptr);
        own->PrepareNew();
        own->SetBezeichnung("Konto " + number);
        own->SetBankKennung(fReading.bank);
        own->SetKontonummer(number);
        own->Save(nullptr, 0);
        const int32_t id = own->GetID();
        ReleaseEntity(own);
        return id;
    }
    // The assistant of the recorded access on page `first`.
    void StartAt(int16_t first, const std::function<void()>& setup = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(Start(first, 150, fReading.user, [&] {
            fKonto->fBLZ = std::stoi(fReading.bank);
            fKonto->fHBCIVersion = fReading.version;
            if (setup)
                setup();
        }));
    }
    TItemList* Rows()
    {
        auto* view = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
        return view != nullptr ? view->fItemList : nullptr;
    }
    // The boxes of the page that are on and can be changed.
    std::set<std::string> BoxesOnAndEnabled()
    {
        std::set<std::string> on;
        for (const Box& box : kBoxes) {
            auto* view = dynamic_cast<TCheckBox*>(Item(Id(box.box)));
            EXPECT_NE(view, nullptr) << box.box;
            if (view != nullptr && view->IsChecked() && view->IsViewEnabled())
                on.insert(box.box);
        }
        return on;
    }
    // The boxes of the codes the account lists, the bank offers and the
    // kernel has an order of.
    std::set<std::string> ExpectedBoxes(const Account& account)
    {
        std::set<std::string> expected;
        for (const Box& box : kBoxes) {
            const bool known =
                CHBCIBPDListElementList::GetInstance().GetParameterCode(CStr255_AC(box.code)) != nullptr;
            if (known && account.codes.count(box.code) > 0 && fReading.offered.count(box.code) > 0 &&
                (box.scheme == nullptr || fReading.schemes.count(box.scheme) > 0))
                expected.insert(box.box);
        }
        return expected;
    }
    static uint64_t BitsOf(const std::set<std::string>& boxes)
    {
        uint64_t bits = 0;
        for (size_t bit = 0; bit < std::size(kBoxes); ++bit)
            if (boxes.count(kBoxes[bit].box) > 0)
                bits |= uint64_t{1} << bit;
        return bits;
    }

    Reading fReading;
    bool fLoaded = false;
};

class RecordedUPDPages : public RecordedStores, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordedUPDPages, TheRowsAreTheEuroAccountsOfTheAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Load({GetParam()}));
    ASSERT_NO_FATAL_FAILURE(StartAt(assistpanel::kUPDKonten));
    std::multiset<std::string> expected;
    std::vector<std::pair<std::string, std::string>> partial; // number, tail of rows with other letters
    for (const Account& account : fReading.accounts) {
        const std::string currency = account.currency.empty() ? "EUR" : account.currency;
        if (currency != "EUR" && currency != "DEM")
            continue;
        const std::string tail = " (" + currency + ", Kunden-ID " + account.kunde + ")";
        if (IsASCII(account.name) && IsASCII(account.product))
            expected.insert(account.number + " " + account.name + " " + account.product + tail);
        else
            partial.emplace_back(account.number, tail);
    }
    ASSERT_NE(Rows(), nullptr);
    ASSERT_EQ(Rows()->GetSize(), static_cast<int32_t>(expected.size() + partial.size()));
    std::multiset<std::string> shown;
    for (int32_t index = 1; index <= Rows()->GetSize(); ++index) {
        const std::string text = Rows()->ItemAt(index)->GetCellText(1);
        auto other = std::find_if(partial.begin(), partial.end(), [&](const auto& p) {
            return text.rfind(p.first + " ", 0) == 0 && text.ends_with(p.second);
        });
        if (other != partial.end())
            partial.erase(other);
        else
            shown.insert(text);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(partial.empty());
}

TEST_P(RecordedUPDPages, AnExistingAccountOffersAndStoresTheListedTransactions)
{
    ASSERT_NO_FATAL_FAILURE(Load({GetParam()}));
    int checked = 0;
    for (const Account& account : fReading.accounts) {
        // Anonymised numbers name no account of the database.
        if (account.number.empty() || !std::all_of(account.number.begin(), account.number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        SCOPED_TRACE(account.number);
        const int32_t id = Own(account.number);

        ASSERT_NO_FATAL_FAILURE(StartAt(assistpanel::kUPDKonten));
        auto* view = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
        ASSERT_NE(view, nullptr);
        int16_t row = 0;
        for (int32_t index = 1; index <= Rows()->GetSize(); ++index)
            if (auto* item = dynamic_cast<THBCIUPDKontoItem*>(Rows()->ItemAt(index));
                item != nullptr && item->fRecord.kontonummer.View() == account.number)
                row = static_cast<int16_t>(index);
        ASSERT_GT(row, 0) << "no row";
        view->SelectItemRow(row, false, true, true);
        Click(Id("NEW "));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        ASSERT_EQ(Current(), assistpanel::kOldEigenkonto);

        const std::set<std::string> expected = ExpectedBoxes(account);
        EXPECT_EQ(BoxesOnAndEnabled(), expected);
        checked += expected.empty() ? 0 : 1;
        Click(kAssistentNext);
        TEigenkonto* stored = GetEigenkontoByID(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->fGeschaeftsvorfaelle, BitsOf(expected));
        EXPECT_EQ(stored->fZugangsart, 80);
        EXPECT_EQ(stored->fBenutzerkennung, fReading.user);
        EXPECT_EQ(stored->fHBCIVersion, fReading.version);
        ReleaseEntity(stored);
        if (IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    EXPECT_GT(checked, 0) << "no account of the answer allows a transaction of the page";
}

// The version pages (the set-up's and the one beside the server address)
// offer the versions the bank's HIBPA names, as the kernel keeps them;
// "all versions" offers every one, and switched off again only the bank's.
TEST_P(RecordedUPDPages, TheVersionPopupOffersTheVersionsOfTheBanksParameters)
{
    ASSERT_NO_FATAL_FAILURE(Load({GetParam()}));
    ASSERT_FALSE(fReading.versions.empty());
    const int32_t versions[] = {201, 210, 220, 300};
    for (const int16_t page : {kVersionPage, kAddressAndVersionPage}) {
        SCOPED_TRACE(page);
        ASSERT_NO_FATAL_FAILURE(StartAt(page));
        auto* popup = dynamic_cast<TPopup*>(Item(Id("pVER")));
        ASSERT_NE(popup, nullptr);
        const auto offered = [&] {
            std::set<int32_t> enabled;
            for (int16_t item = 1; item <= 4; ++item)
                if (popup->IsItemEnabled(item))
                    enabled.insert(versions[item - 1]);
            return enabled;
        };
        std::set<int32_t> named;
        for (const int32_t version : versions)
            if (fReading.versions.count(version) > 0)
                named.insert(version);
        EXPECT_EQ(offered(), named);
        // The assistant's version, which the bank offers, stays chosen.
        EXPECT_EQ(versions[popup->GetCurrentItem() - 1], fReading.version);
        auto* all = dynamic_cast<TCheckBox*>(Item(Id("cVER")));
        ASSERT_NE(all, nullptr);
        Click(Id("cVER"));
        ASSERT_TRUE(all->IsChecked());
        EXPECT_EQ(offered(), (std::set<int32_t>{201, 210, 220, 300}));
        Click(Id("cVER"));
        ASSERT_FALSE(all->IsChecked());
        EXPECT_EQ(offered(), named);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

// The BIC the Bundesbank's bank-code file gives the main office of a bank
// code; empty without the file.
std::string BICOfBankCode(const std::string& bank)
{
    std::ifstream in(std::string(zentavo_test_paths::SharedDataDir()) + "/bundesbank/BLZ2.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (line.size() >= 150 && line.compare(0, 8, bank) == 0 && line[8] == '1')
            return line.substr(139, 11);
    return {};
}

// Leaving the existing-account page with Next takes IBAN and BIC of the
// account from the SEPA connections the bank sent (HISPA, kept with the
// UPD): the BIC as the bank-code file gives it, and the IBAN only when its
// check digits hold as python3-stdnum checks them. The recorded answer's
// IBANs are anonymised ("DExx…"); the same answer with the IBAN python3
// computes for the account gives that IBAN.
TEST_F(RecordedStores, AnExistingAccountTakesIBANAndBICFromTheBanksSepaConnections)
{
    const std::string bic = BICOfBankCode("50010517");
    if (bic.empty())
        GTEST_SKIP() << "the Bundesbank's bank-code file is not in " << zentavo_test_paths::SharedDataDir();
    const std::string computed = RunPythonScript(R"(
import sys
from stdnum import iban
bban = sys.stdin.read().strip()
number = 'DE' + iban.calc_check_digits('DE00' + bban) + bban
assert iban.is_valid(number)
print(number, iban.is_valid('DExxABCDEFGH1234567890'))
)", "500105171234567890");
    ASSERT_GE(computed.size(), 28u) << computed;
    const std::string valid = computed.substr(0, 22);
    EXPECT_EQ(computed.substr(23, 5), "False") << "python3-stdnum takes the anonymised IBAN";
    struct Case {
        const char* name;
        std::string replacement; // of the recorded IBAN; empty keeps it
        std::string iban;        // stored
    };
    for (const Case& c : {Case{"recorded", "", ""}, Case{"with a computed IBAN", valid, valid}}) {
        SCOPED_TRACE(c.name);
        fReading = {};
        ASSERT_NO_FATAL_FAILURE(Load({"phpfints-ingdiba-01-response.txt", "phpfints-ingdiba-03-response.txt",
                                      "phpfints-ingdiba-04-response.txt"},
                                     [&](std::string& segment) {
                                         const std::string recorded = "DExxABCDEFGH1234567890";
                                         if (!c.replacement.empty() && segment.rfind("HISPA:", 0) == 0)
                                             if (const size_t at = segment.find(recorded); at != std::string::npos)
                                                 segment.replace(at, recorded.size(), c.replacement);
                                     }));
        const int32_t id = Own("1234567890");
        HBCIUPDKontoRecord record{};
        record.updVerwendung = 1;
        record.kontonummer = decltype(record.kontonummer)(std::string_view("1234567890"));
        record.laenderkennzeichen = 280;
        record.bankleitzahl = decltype(record.bankleitzahl)(std::string_view("50010517"));
        record.kundenID = decltype(record.kundenID)(std::string_view(fReading.user));
        record.waehrung = decltype(record.waehrung)(std::string_view("EUR"));
        TEigenkonto* own = GetEigenkontoByID(id);
        ASSERT_NE(own, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartAt(assistpanel::kOldEigenkonto, [&] {
            auto* item = new THBCIUPDKontoItem();
            item->InitItem(false, 0);
            item->fRecord = record;
            item->fIndex = 1;
            fKonto->SetUPDKontoItem(item);
            fKonto->SetEigenkonto(own);
        }));
        ASSERT_EQ(Current(), assistpanel::kOldEigenkonto);
        Click(kAssistentNext);
        TEigenkonto* stored = GetEigenkontoByID(id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->fBIC, bic);
        EXPECT_EQ(stored->fIBAN, c.iban);
        EXPECT_EQ(stored->fZugangsart, 80);
        ReleaseEntity(stored);
        if (IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(fReading.bank.c_str()),
                                                          fReading.version);
        CHBCIUPDListElementList::GetInstance().RemoveElement(CHBCIUPDZugang{
            280, CKreditinstitutsCode(fReading.bank.c_str()), CStr255_AC(fReading.user.c_str()), fReading.version});
        fLoaded = false;
    }
}

// HBCI 2.2 with one account; FinTS 3.0 with two (one anonymised) and with
// two accounts of another bank.
INSTANTIATE_TEST_SUITE_P(DialogInitAnswers, RecordedUPDPages,
                         ::testing::Values("hbci4java-akfbank-01-response.txt", "hbci4java-haspa-01-response.txt",
                                           "pythonfints-spk-vorpommern-02-response.txt"),
                         [](const auto& info) { return "answer" + std::to_string(info.index); });

} // namespace recorded_upd_pages_test
