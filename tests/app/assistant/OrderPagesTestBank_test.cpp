// The order and stock pages of an own account against the scripted test
// bank over HTTPS, with the kernel composed as the program composes it and
// its standard order entries (no fake): the one-step PIN/TAN access is
// synchronised at the bank first (bank parameters with the orders' own
// parameter segments, user parameters that allow them, a system id), then
// the page's Next runs its order in a dialog of its own. The free-text
// message's maximum comes from the bank's parameter data; the standing
// orders are the answers a bank recorded (../shared/data/fints, the HBCI 2.2
// standing-order list of hbci4java-anon-02); what the bank refuses leaves
// the run with -50; Previous and a running execution send nothing.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "InstalledEigenkontoAnswers.h"
#include "BridgeTestAccounts.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCITestBank.h"
#include "MemoryZugangIDFile.h"
#include "TestBankPINAnswer.h"
#include "PythonScripts.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoAssistentBridge.h"
#include "UEigenkontoEditorView.h"
#include "UHBCI.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragBefehle.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UTEView.h"
#include "UZentavoAssistentOther.h"
#include "UZugangKeys.h"
#include "ZentavoTestPaths.h"
#include "ui/Events.h"
#include "ui/TextView.h"

extern bool gHBCIOperationRunning;

namespace order_pages_test_bank_test {

constexpr const char* kBankCode = "10020030";
constexpr const char* kUser = "orderuser";
constexpr const char* kPIN = "pin5Rt82q";
constexpr int16_t kPINTANEinSchritt = 32;
constexpr int32_t kFreitextMaximum = 40;
constexpr const char* kStockRecording = "hbci4java-anon-02-response.txt";
constexpr const char* kSepaStockRecording = "hbci4java-olb-01-response.txt";

using testbankanswers::PINAnswer;
using testbankanswers::TrustingHandler;

// The segments of `code` in a recorded message, each with its head's
// reference pointed at the request's `requestCode`.
std::vector<std::string> RecordedSegments(const std::string& file, const std::string& code,
                                          const std::string& requestCode)
{
    std::ifstream in(testbank::HBCITestBank::RecordedDataFolder() + "/" + file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    std::vector<std::string> segments;
    for (size_t at = message.find(code + ":"); at != std::string::npos; at = message.find(code + ":", at + 1)) {
        // Escaped characters and binary data (their length between '@')
        // may hold the segment end.
        size_t end = at;
        while (end < message.size() && message[end] != '\'') {
            if (message[end] == '?') {
                end += 2;
            } else if (message[end] == '@' && message.find('@', end + 1) != std::string::npos) {
                const size_t close = message.find('@', end + 1);
                end = close + 1 + std::stoul("0" + message.substr(end + 1, close - end - 1));
            } else {
                ++end;
            }
        }
        if (end >= message.size())
            break;
        segments.push_back(std::regex_replace(message.substr(at, end - at), std::regex(R"(^([A-Z]+):\d+:(\d+):\d+\+)"),
                                              "$1:0:$2:" + requestCode + "+",
                                              std::regex_constants::format_first_only));
    }
    return segments;
}

// Bank parameters for one-step PIN/TAN with the parameter segments of the
// free-text message, the form order and the standing-order list, the user's
// account allowing them, the system id.
// `extraJobs` are further business transactions the user may send (their
// parameter segments in `extraParameters`); `extraAccounts` further
// accounts of the user's parameters.
std::vector<std::string> SynchronisationAnswer(const std::string& account, bool sepa,
                                               const std::vector<std::string>& extraParameters = {},
                                               const std::vector<std::string>& extraJobs = {},
                                               const std::vector<std::string>& extraAccounts = {})
{
    std::string pinJobs, updJobs;
    for (const std::string& job : extraJobs) {
        pinJobs += ":" + job + ":N";
        updJobs += "+" + job + ":1";
    }
    std::vector<std::string> segments = {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBankCode + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKKDM:N:HKVDB:N:HKDAB:N:HKLSW:N:HKCDB:N:HKDSW:N:HKDSB:N:HKDDB:N" +
            pinJobs,
        "HIKDMS:0:5:HKVVB+1+1+0+" + std::to_string(kFreitextMaximum),
        "HIVDBS:0:3:HKVVB+1+1+0+1:Ueberweisungsvordrucke:N:2:Scheckvordrucke:J",
        "HIDABS:0:4:HKVVB+1+1+0",
        "HILSWS:0:2:HKVVB+1+1+0+1000,:EUR:01:02",
        std::string("HIUPA:0:4:HKVVB+") + kUser + "+3+0",
        "HIUPD:0:6:HKVVB+" + account + "::280:" + kBankCode + "++" + kUser +
            "+1+EUR+Erika Mustermann++Girokonto++HKKDM:1+HKVDB:1+HKDAB:1+HKLSW:1+HKCDB:1+HKDSW:1+HKDSB:1+HKDDB:1" +
            updJobs,
        "HISYN:0:4:HKSYN+SYSTEMID0815",
    };
    segments.insert(segments.begin() + 2, extraParameters.begin(), extraParameters.end());
    segments.insert(segments.end() - 1, extraAccounts.begin(), extraAccounts.end());
    // The SEPA orders' parameters; with them the kernel asks the account's
    // SEPA connection before its first order.
    if (sepa) {
        segments.push_back("HISPAS:0:1:HKVVB+1+1+0+J:J:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03");
        segments.push_back("HICDBS:0:1:HKVVB+1+1+0+N");
        segments.push_back("HIDSWS:0:1:HKVVB+1+1+0+N");
        segments.push_back("HIDSBS:0:1:HKVVB+1+1+0+N:N:100");
        segments.push_back("HIDDBS:0:1:HKVVB+1+1+0+N");
    }
    return segments;
}

class OrderPagesTestBank : public assistenttest::AssistentWindowTest {
protected:
    static void SetUpTestSuite()
    {
        AssistentWindowTest::SetUpTestSuite();
        InitUZentavoAssistentOther();
    }
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fPrevious = assistkernel::SetOrderKernelForTesting({});
        fMessengerBefore = gKontoMessenger;
        gKontoMessenger = &fListed;
        fPreviousFile = SetZugangIDFile(&fIdentifiers);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // The test bank's certificate is trusted for these cases only.
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fHandler = new TrustingHandler();
        fHandler->InitHBCIOutputHandler();
        fPreviousHandler = gHBCIOutputHandler;
        gHBCIOutputHandler = fHandler;
        fSetUp = true;
    }
    void TearDown() override
    {
        gHBCIOperationRunning = false;
        SetTodayForTesting({});
        if (fSetUp) {
            if (fKonto != nullptr && IsAccountAssistantOpen())
                fKonto->Close(false);
            fKonto = nullptr;
            dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
            HBCIKernelReset(true);
            gHBCIOutputHandler = fPreviousHandler;
            fHandler->Free();
            CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
            SetZugangIDFile(fPreviousFile);
            gKontoMessenger = fMessengerBefore;
            for (TEigenkonto* account : fListed.fAccounts)
                ReleaseEntity(account);
            fListed.fAccounts.clear();
            assistkernel::SetOrderKernelForTesting({});
        }
        AssistentWindowTest::TearDown();
    }

    // The synchronisation in a dialog of its own.
    void AddSynchronisation(testbank::Script& script, const std::string& account, bool sepa = false,
                            const std::vector<std::string>& extraParameters = {},
                            const std::vector<std::string>& extraJobs = {},
                            const std::vector<std::string>& extraAccounts = {})
    {
        testbank::Step& sync =
            script.AddSynchronisation("synchronisation", 0).GiveDialogId("SYNC").Value("HKIDN:2", kUser);
        for (const std::string& segment :
             SynchronisationAnswer(account, sepa, extraParameters, extraJobs, extraAccounts))
            sync.AnswerSegment(segment);
        script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);
    }
    // The order's dialog: its opening, the order (the caller fills in the
    // bank's answer), its end.
    testbank::Step& AddOrderDialog(testbank::Script& script, const std::string& order)
    {
        script.Add(order + ", opening").NewDialog().GiveDialogId("ORDER").Value("HKIDN:2", kUser);
        testbank::Step& step = script.Add(order).Segments({order}).NewDialog(false);
        script.Add(order + ", end").Segments({"HKEND"}).NewDialog(false);
        return step;
    }

    // The synchronisation of account 123456789, then its standing-order
    // query answered with the recorded list.
    void AddRecordedStandingOrders(testbank::Script& script, const std::vector<std::string>& listed)
    {
        AddSynchronisation(script, "123456789");
        testbank::Step& query = AddOrderDialog(script, "HKDAB").Value("HKDAB:1:1", "123456789");
        for (const std::string& segment : listed)
            query.AnswerSegment(segment);
    }

    // The account's SEPA connection, asked in a dialog of its own.
    static void AddSepaConnection(testbank::Script& script, const std::string& iban, const std::string& number)
    {
        script.Add("SEPA connection, opening").NewDialog().GiveDialogId("SEPA").Value("HKIDN:2", kUser);
        script.Add("SEPA connection")
            .Segments({"HKSPA"})
            .NewDialog(false)
            .AnswerSegment("HISPA:0:1:HKSPA+J:" + iban + ":BANKDEFFXXX:" + number + "::280:" + kBankCode);
        script.Add("SEPA connection, end").Segments({"HKEND"}).NewDialog(false);
    }
    // The account's SEPA connection as the program keeps it with the account.
    static void WithSepaConnection(TEigenkonto* account, const std::string& iban)
    {
        account->fIBAN = iban;
        account->fBIC = "BANKDEFFXXX";
        account->Save(nullptr, 0);
    }
    // The German IBAN of the bank's account `number` (ten digits) as
    // python3-stdnum computes it.
    static std::string StdnumIBAN(const std::string& number)
    {
        std::string iban = RunPythonScript("import sys\nfrom stdnum import iban\nb = sys.stdin.read().strip()\n"
                                           "print('DE' + iban.calc_check_digits('DE00' + b) + b)\n",
                                           std::string(kBankCode) + number + "\n");
        while (!iban.empty() && iban.back() == '\n')
            iban.pop_back();
        return iban;
    }
    // A debit of 42 euros from "Stadtwerke" booked on 1 December 2026 on the
    // account; `kind` 3 national, 11 SEPA.
    static TKontoeintrag* NewDebit(int16_t kind, TEigenkonto* account)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        entry->SetEigenkontoEntity(account);
        entry->fFremdkontoName = "Stadtwerke";
        entry->fBetragEUR = 4200;
        entry->fBuchungsdatum = MakeDMYLong(2026, 12, 1);
        return entry;
    }
    // The objection page for the entry of `token`, with the access of the
    // account at the bank.
    void StartObjection(TEigenkonto* account, int32_t token, const testbank::HBCITestBank& bank)
    {
        Start(assistpanel::kLastschriftWiderspruch, 0, "", [&] {
            account->Retain();
            fKonto->SetEigenkonto(account);
            fKonto->fBLZ = std::stoi(kBankCode);
            fKonto->fBenutzerkennung = kUser;
            fKonto->fKundenID = kUser;
            fKonto->fVerfahren = kPINTANEinSchritt;
            fKonto->fHBCIVersion = 300;
            fKonto->fServerAddress = bank.URL();
            fKonto->SetNumValue(kObjectionEntryKey, token);
        });
    }

    // An own account of the access at `address`, the online kinds given as
    // (kind, order type).
    TEigenkonto* Own(const std::string& number, const std::string& address,
                     std::initializer_list<std::pair<int16_t, int16_t>> kinds = {})
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Konto " + number);
        account->SetBankKennung(kBankCode);
        account->SetKontonummer(number);
        account->fZugangsart = 80;
        account->fZugangBLZ = std::stoi(kBankCode);
        account->fBenutzerkennung = kUser;
        account->fKundenID = kUser;
        account->fVerfahren = kPINTANEinSchritt;
        account->fHBCIVersion = 300;
        account->fZugangAdresse = address;
        for (const auto& [kind, orderType] : kinds)
            account->fGeschaeftsvorfaelle |= uint64_t{1} << GeschaeftsvorfallBit(kind, orderType);
        account->Save(nullptr, 0);
        fListed.fAccounts.push_back(account);
        return account;
    }

    // The kernel learns the bank's and the user's parameters.
    void Synchronise(const testbank::HBCITestBank& bank)
    {
        PINAnswer answer(kPIN);
        ASSERT_EQ(HBCISynchronize(300, 280, CStr255_AC(kBankCode).Pascal(), CStr255_AC(kUser).Pascal(),
                                  CStr255_AC(kUser).Pascal(), kPINTANEinSchritt, CStr255_AC(bank.URL().c_str()).Pascal(),
                                  false),
                  0);
        HBCIKernelReset(true);
    }

    // The page's Next, the PIN answered.
    void Next()
    {
        ASSERT_TRUE(IsAccountAssistantOpen());
        PINAnswer answer(kPIN);
        ASSERT_NO_FATAL_FAILURE(Click(kAssistentNext));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    void StartOn(int16_t page, TEigenkonto* account)
    {
        account->Retain(); // the assistant takes this use
        fKonto = OpenKontoListAssistent(page, account);
        ASSERT_TRUE(IsAccountAssistantOpen());
        ASSERT_NE(fKonto->AssistentWindow(), nullptr);
    }
    // The page shown; -1 when the assistant closed.
    int16_t Page() { return IsAccountAssistantOpen() ? Current() : -1; }
    TItemList* Rows()
    {
        auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
        return view != nullptr ? view->fItemList : nullptr;
    }
    // The standing-order page's Next on a fixed today: the bank's answers
    // as scripted, then the list page with `rows` rows.
    void RunStandingOrderPage(TEigenkonto* account, testbank::HBCITestBank& bank, size_t rows)
    {
        ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kDauerauftragBestand, account));
        SetTodayForTesting([] { return MakeDMYLong(2026, 12, 17); });
        ASSERT_NO_FATAL_FAILURE(Next());
        SetTodayForTesting({});
        bank.ExpectNoDeviation();
        ASSERT_EQ(Page(), assistpanel::kBestandList);
        ASSERT_NE(Rows(), nullptr);
        ASSERT_EQ(Rows()->GetSize(), static_cast<int32_t>(rows));
    }
    // Each row of the list a pending entry of `kind`; their order ids are
    // `expectedIds` in any order.
    void ExpectPendingRows(int16_t kind, std::vector<std::string> expectedIds)
    {
        std::vector<std::string> ids;
        for (int32_t row = 1; row <= Rows()->GetSize(); ++row) {
            TKontoeintrag* entry = dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(row))->fEntry;
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->GetKind(), kind);
            EXPECT_EQ(entry->GetStatus(), 4) << "pending";
            ids.push_back(entry->fZusatztext);
        }
        std::sort(ids.begin(), ids.end());
        std::sort(expectedIds.begin(), expectedIds.end());
        EXPECT_EQ(ids, expectedIds);
    }
    // The segment `code` as the bank received it.
    static std::string SentSegment(const testbank::HBCITestBank& bank, const std::string& code)
    {
        for (const std::string& request : bank.Requests())
            if (const size_t at = request.find("'" + code + ":"); at != std::string::npos)
                return request.substr(at + 1, request.find('\'', at + 1) - at - 1);
        return {};
    }
    // The text the bank received for the order's data element `de`.
    static std::string Sent(const testbank::HBCITestBank& bank, const std::string& code, int de)
    {
        for (const std::string& request : bank.Requests()) {
            const size_t at = request.find("'" + code + ":");
            if (at == std::string::npos)
                continue;
            const size_t end = request.find('\'', at + 1);
            std::vector<std::string> elements;
            std::string current;
            for (size_t i = at + 1; i < end; ++i) {
                if (request[i] == '?' && i + 1 < end) {
                    current += request[++i];
                } else if (request[i] == '+') {
                    elements.push_back(current);
                    current.clear();
                } else {
                    current += request[i];
                }
            }
            elements.push_back(current);
            return de < static_cast<int>(elements.size()) ? elements[size_t(de)] : std::string();
        }
        return "(no " + code + ")";
    }

    // How many stored values of the database hold `text`, as Python's
    // sqlite3 reads the file.
    int StoredValuesHolding(const std::string& text)
    {
        const std::string out = RunPythonScript(
            "import sqlite3, sys\n"
            "path, text = sys.stdin.buffer.read().split(b'\\n')[:2]\n"
            "db = sqlite3.connect('file:' + path.decode() + '?mode=ro', uri=True)\n"
            "n = 0\n"
            "for (name,) in db.execute(\"select name from sqlite_master where type='table'\"):\n"
            "    for row in db.execute('select * from \"' + name + '\"'):\n"
            "        n += sum(1 for v in row if isinstance(v, bytes) and text in v or\n"
            "                 isinstance(v, str) and text in v.encode())\n"
            "print(n)\n",
            fDatabase->Path() + "\n" + text + "\n");
        return out.empty() ? -1 : std::atoi(out.c_str());
    }

    bool fSetUp = false;
    assistkernel::OrderKernel fPrevious;
    bridgetest::TListedAccounts fListed;
    TKontoMessenger* fMessengerBefore = nullptr;
    bridgetest::MemoryZugangIDFile fIdentifiers;
    ZugangIDFile* fPreviousFile = nullptr;
    TrustingHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
};

// The free-text message: the bank's maximum from its parameter data is
// taken, one character more cannot be typed, and the message goes out with
// its subject.
TEST_F(OrderPagesTestBank, AFreeTextOfTheBanksMaximumGoesOutWhole)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567");
    AddOrderDialog(script, "HKKDM");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL());
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));

    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kFreitextMeldung, account));
    auto* text = dynamic_cast<TTEView*>(Item(ui::FourCC("TEXT")));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->BecomeTarget());
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(text->fHIView));
    ASSERT_NE(editor, nullptr);
    const std::string full(size_t(kFreitextMaximum), 'x');
    QTest::keyClicks(editor, QString::fromStdString(full + "y"));
    EXPECT_EQ(text->GetTextString(), full) << "one character more cannot be typed";
    Type(ui::FourCC("SUBJ"), "Frage");
    ASSERT_NO_FATAL_FAILURE(Next());
    bank.ExpectNoDeviation();
    EXPECT_EQ(Sent(bank, "HKKDM", 2), full);
    EXPECT_EQ(Sent(bank, "HKKDM", 3), "Frage");
    EXPECT_NE(Page(), kKontoAssistentFailure) << "the bank executed the message";
}

// The run's outcome by what happens before the kernel and what the bank
// answers: only an executed order is 0; nothing reaches the bank while
// another execution runs.
TEST_F(OrderPagesTestBank, TheOrderRunAgainstTheBankAsATable)
{
    struct Case {
        const char* name;
        bool running;
        bool withAccount;
        const char* bankCode; // the bank's code on the order; none: not sent
        int32_t result;
    } cases[] = {
        {"an execution is running", true, true, nullptr, -50},
        {"no own account", false, false, nullptr, -32532},
        {"executed", false, true, "0020", 0},
        {"refused by the bank", false, true, "9210", -50},
    };
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567");
    for (const Case& c : cases)
        if (c.bankCode != nullptr) {
            testbank::Step& order = AddOrderDialog(script, "HKKDM");
            if (std::string(c.bankCode) != "0020")
                order.AddReturnCode(c.bankCode, "HKKDM");
        }
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL());
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kFreitextMeldung, account));
    const OnlineOrder order{[](assistkernel::OrderJob job, int32_t ref, const assistkernel::OrderKonto& konto) {
                                return assistkernel::GetOrderKernel().addFreitext(job, ref, konto, "Frage", "x", "");
                            },
                            nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = bank.Requests().size();
        fKonto->fEigenkonto = c.withAccount ? account : nullptr;
        gHBCIOperationRunning = c.running;
        int32_t result = 0;
        {
            PINAnswer answer(kPIN);
            try {
                result = OnlineOrderRun(fKonto, order);
            } catch (...) {
                result = CaughtFailure(std::current_exception()).error;
            }
        }
        gHBCIOperationRunning = false;
        EXPECT_EQ(result, c.result);
        if (c.bankCode == nullptr)
            EXPECT_EQ(bank.Requests().size(), before) << "nothing reached the bank";
    }
    fKonto->fEigenkonto = account;
    bank.ExpectNoDeviation();
}

// Previous on the order and stock pages sends nothing: the bank's script
// ends with the synchronisation, so any request would be a deviation.
TEST_F(OrderPagesTestBank, PreviousSendsNothingToTheBank)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL(), {{2, 6}, {9, 46}});
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    const size_t after = bank.Requests().size();
    for (const int16_t page : {assistpanel::kFreitextMeldung, assistpanel::kVordruckbestellung,
                               assistpanel::kDauerauftragBestand, assistpanel::kTerminauftragBestand}) {
        SCOPED_TRACE(page);
        ASSERT_NO_FATAL_FAILURE(StartOn(page, account));
        {
            PINAnswer answer(kPIN);
            EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(false), 0);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    EXPECT_EQ(bank.Requests().size(), after);
    bank.ExpectNoDeviation();
}

// The form order: the kinds come from the bank's parameter data; a
// delivery to an address sends the address with the postcode as typed.
TEST_F(OrderPagesTestBank, TheFormOrderTakesTheBanksKindsAndSendsTheAddress)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567");
    AddOrderDialog(script, "HKVDB").Value("HKVDB:2", "2").Value("HKVDB:3", "2").Value("HKVDB:4", "3");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL());
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));

    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kVordruckbestellung, account));
    auto* page = dynamic_cast<TKontoVordruckbestellungAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->fFormKinds.size(), 2u);
    EXPECT_EQ(page->fFormKinds[1].name, "Scheckvordrucke");
    EXPECT_EQ(page->fFormKinds[1].code, 2);
    EXPECT_TRUE(page->fFormKinds[1].addressAllowed);
    EXPECT_FALSE(page->fFormKinds[0].addressAllowed);
    auto* kinds = dynamic_cast<TPopup*>(Item(ui::FourCC("pVOR")));
    ASSERT_NE(kinds, nullptr);
    kinds->SetCurrentItem(2, true);
    fKonto->fCurrentPanel->DoEvent(kinds, 11);
    auto* delivery = dynamic_cast<TPopup*>(Item(ui::FourCC("pVER")));
    ASSERT_NE(delivery, nullptr);
    delivery->SetCurrentItem(3, true);
    fKonto->fCurrentPanel->DoEvent(delivery, 11);
    Type(ui::FourCC("ANZL"), "3");
    Type(ui::FourCC("NAM1"), "Anna Muster");
    Type(ui::FourCC("STRA"), "Hauptstrasse 1");
    Type(ui::FourCC("PLZ "), "99999");
    Type(ui::FourCC("ORT "), "Berlin");
    ASSERT_NO_FATAL_FAILURE(Next());
    bank.ExpectNoDeviation();
    const std::string address = Sent(bank, "HKVDB", 6);
    EXPECT_NE(address.find("Anna Muster"), std::string::npos) << address;
    EXPECT_NE(address.find("99999"), std::string::npos) << address;
    EXPECT_NE(Page(), kKontoAssistentFailure);
}

// A national objection goes out as the return of the debit (HKLSW) with the
// counter-party, the amount and the booking date of the entry.
TEST_F(OrderPagesTestBank, ANationalObjectionSendsTheReturnOfTheDebit)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567");
    AddOrderDialog(script, "HKLSW").Value("HKLSW:1:1", "1234567");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL());
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));

    TKontoeintrag* entry = NewDebit(3, account);
    entry->fFremdKontonummer = "7654321";
    entry->SetFremdBankcode(kBankCode);
    const int32_t token = KontoToKernelContext(entry);
    ASSERT_NO_FATAL_FAILURE(StartObjection(account, token, bank));
    ASSERT_NO_FATAL_FAILURE(Next());
    bank.ExpectNoDeviation();
    const std::string sent = SentSegment(bank, "HKLSW");
    // The counter-party's account with its bank code, the amount in euros.
    EXPECT_NE(sent.find("+7654321::280:10020030+"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Stadtwerke"), std::string::npos) << sent;
    EXPECT_NE(sent.find("+42,:EUR+"), std::string::npos) << sent;
    EXPECT_NE(sent.find("20261201"), std::string::npos) << sent;
    EXPECT_NE(Page(), kKontoAssistentFailure);
    ReleaseKernelContext(entry);
    entry->Release();
}

// The recorded HBCI 2.2 standing-order list becomes pending entries of the
// account with the bank's order ids, as the kernel reads them.
TEST_F(OrderPagesTestBank, TheRecordedStandingOrderListBecomesPendingEntries)
{
    const std::vector<std::string> listed = RecordedSegments(kStockRecording, "HIDAB", "HKDAB");
    if (listed.empty())
        GTEST_SKIP() << "no HIDAB in " << kStockRecording;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddRecordedStandingOrders(script, listed);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("123456789", bank.URL(), {{2, 6}});
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    ASSERT_NO_FATAL_FAILURE(RunStandingOrderPage(account, bank, listed.size()));
    EXPECT_FALSE(Item(ui::FourCC("sINC")) != nullptr && Item(ui::FourCC("sINC"))->IsShown())
        << "the list is complete";
    // The order ids the recording gives, in any order of the rows.
    std::vector<std::string> expectedIds;
    for (const std::string& segment : listed) {
        std::smatch found;
        ASSERT_TRUE(std::regex_search(segment, found, std::regex(R"(\+(\d+)\+\d{8}:[MW]:\d+:\d+$)"))) << segment;
        expectedIds.push_back(found[1].str());
    }
    ExpectPendingRows(2, expectedIds);
    for (int32_t row = 1; row <= Rows()->GetSize(); ++row)
        EXPECT_EQ(dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(row))->fEntry->GetAuftragsart(), 6);
}

// The recorded SEPA standing-order list becomes pending SEPA entries with
// the bank's order ids.
TEST_F(OrderPagesTestBank, TheRecordedSepaStandingOrderListBecomesPendingEntries)
{
    const std::vector<std::string> listed = RecordedSegments(kSepaStockRecording, "HICDB", "HKCDB");
    if (listed.empty())
        GTEST_SKIP() << "no HICDB in " << kSepaStockRecording;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567", true);
    const std::string iban = StdnumIBAN("0001234567");
    ASSERT_EQ(iban.size(), 22u) << iban;
    // The account's SEPA connection in a dialog of its own, then the query.
    AddSepaConnection(script, iban, "1234567");
    testbank::Step& query = AddOrderDialog(script, "HKCDB").Value("HKCDB:1:1", iban);
    for (const std::string& segment : listed)
        query.AnswerSegment(segment);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL(), {{9, 46}});
    WithSepaConnection(account, iban);
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    ASSERT_NO_FATAL_FAILURE(RunStandingOrderPage(account, bank, listed.size()));
    std::vector<std::string> expectedIds;
    for (const std::string& segment : listed) {
        std::smatch found;
        ASSERT_TRUE(std::regex_search(segment, found, std::regex(R"(Document>\+([^+]*)\+)"))) << segment.substr(0, 40);
        expectedIds.push_back(found[1].str());
    }
    ExpectPendingRows(9, expectedIds);
}

// A SEPA objection without the bank's identification of the debit: the
// kernel first asks the bank's stock of objectionable debits (HKDSB), then
// sends the objection (HKDSW).
TEST_F(OrderPagesTestBank, ASepaObjectionQueriesTheStockFirstThenObjects)
{
    const std::string iban = StdnumIBAN("0001234567");
    ASSERT_EQ(iban.size(), 22u) << iban;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567", true);
    AddSepaConnection(script, iban, "1234567");
    AddOrderDialog(script, "HKDSB").Value("HKDSB:1:1", iban);
    AddOrderDialog(script, "HKDSW").Value("HKDSW:1:1", iban);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL());
    WithSepaConnection(account, iban);
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));

    TKontoeintrag* entry = NewDebit(11, account);
    entry->fFremdFormat = kKontoFormatIBAN;
    entry->fFremdKontonummer = "DE89370400440532013000";
    entry->SetFremdBankcode("COBADEFFXXX");
    const int32_t token = KontoToKernelContext(entry);
    ASSERT_NO_FATAL_FAILURE(StartObjection(account, token, bank));
    ASSERT_NO_FATAL_FAILURE(Next());
    bank.ExpectNoDeviation();
    const std::string sent = SentSegment(bank, "HKDSW");
    EXPECT_NE(sent.find("DE89370400440532013000"), std::string::npos) << sent;
    EXPECT_NE(sent.find("42,:EUR"), std::string::npos) << sent;
    ReleaseKernelContext(entry);
    entry->Release();
}

// The own account's start of the stock assistant through the program's
// bridge, as the account window calls it: the first page follows the
// account's standing-order kinds, the scheduled orders always open on
// theirs; the assistant holds the account's access and its own use of the
// account.
TEST_F(OrderPagesTestBank, TheAccountStartsTheStockAssistantOnItsAccess)
{
    // The program's answers stand for this case only.
    const assistenttest::InstalledEigenkontoAnswers answers;
    ASSERT_TRUE(GetEigenkontoBridge()->IsKernelOpen());
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int16_t, int16_t>> kinds;
        bool scheduled;
        int16_t page;
    } cases[] = {
        {"standing orders allowed", {{2, 6}}, false, assistpanel::kDauerauftragBestand},
        {"SEPA standing orders allowed", {{9, 46}}, false, assistpanel::kDauerauftragBestand},
        {"no standing orders", {}, false, assistpanel::kTerminauftragBestand},
        {"scheduled orders, standing orders allowed", {{2, 6}}, true, assistpanel::kTerminauftragBestand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEigenkonto* account = Own("1234567", "127.0.0.1:9", c.kinds);
        account->StartKontoListAssistent(c.scheduled);
        fKonto = dynamic_cast<TKontoListAssistentHandler*>(OpenKontoAssistent());
        ASSERT_NE(fKonto, nullptr);
        EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(fKonto->fEigenkonto, account);
        EXPECT_EQ(fKonto->fBLZ, std::stoi(kBankCode));
        EXPECT_EQ(fKonto->fBenutzerkennung, kUser);
        EXPECT_EQ(fKonto->fVerfahren, kPINTANEinSchritt);
        EXPECT_EQ(fKonto->fHBCIVersion, 300);
        EXPECT_EQ(fKonto->fServerAddress, "127.0.0.1:9");
        // While it is open, another start opens no second assistant.
        TKontoAssistentHandler* open = fKonto;
        account->StartKontoListAssistent(!c.scheduled);
        EXPECT_EQ(OpenKontoAssistent(), open);
        EXPECT_EQ(Page(), c.page);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

// The bank's account data as the program hands them to the account, after
// the bank's synchronisation: the editor's form-order and message buttons
// open their pages for the account whose data allow them, the note before
// them for one the bank lists without them, and their pages for one the
// bank does not list (its parameters offer both); the data read back
// (customer id, bank code, the retrieval method the bank allows) and, on
// the user's word, taken over.
class ConfirmingHandler : public TrustingHandler {
public:
    int16_t ConfirmZugangDialog(std::string_view text0, std::string_view, std::string_view text2, std::string_view,
                                std::string_view, int16_t viewID, std::string_view key, int16_t,
                                TWindow*) override
    {
        fAsked.push_back(std::string(text0) + " " + std::string(text2) + " " + std::to_string(viewID) + " " +
                         std::string(key));
        return fAnswer;
    }
    int16_t fAnswer = 2;
    std::vector<std::string> fAsked;
};

TEST_F(OrderPagesTestBank, TheBanksAccountDataReachTheAccountAndItsEditor)
{
    // The program's answers stand for this case only.
    const assistenttest::InstalledEigenkontoAnswers answers;
    testbank::Script script(testbank::Transport::kHTTPS);
    // Numbers of their own: the kernel keeps the SEPA connections other
    // cases fetched, which would count as changed bank data here.
    AddSynchronisation(script, "2345670", false, {}, {},
                       {"HIUPD:0:6:HKVVB+8765430::280:" + std::string(kBankCode) + "++" + kUser +
                        "+1+EUR+Erika Mustermann++Sparkonto++HKDAB:1"});
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* listed = Own("2345670", bank.URL());
    TEigenkonto* without = Own("8765430", bank.URL());
    TEigenkonto* unlisted = Own("5555550", bank.URL());
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    bank.ExpectNoDeviation();

    EigenkontoEditorActions* actions = GetEigenkontoEditorActions();
    ASSERT_NE(actions, nullptr);
    constexpr uint32_t kFormOrder = ui::FourCC("bVBS");
    constexpr uint32_t kMessage = ui::FourCC("bTXT");
    const struct {
        TEigenkonto* account;
        uint32_t button;
        int16_t page;
    } cases[] = {
        {listed, kFormOrder, assistpanel::kVordruckbestellung},
        {listed, kMessage, assistpanel::kFreitextMeldung},
        {without, kFormOrder, assistpanel::kVordruckNichtErlaubt},
        {without, kMessage, assistpanel::kFreitextNichtErlaubt},
        {unlisted, kFormOrder, assistpanel::kVordruckbestellung},
        {unlisted, kMessage, assistpanel::kFreitextMeldung},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account->GetBezeichnung() + (c.button == kMessage ? " message" : " form order"));
        actions->StartForButton(c.button, c.account);
        fKonto = OpenKontoAssistent();
        ASSERT_NE(fKonto, nullptr);
        EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(fKonto->fEigenkonto, c.account);
        EXPECT_EQ(fKonto->fBLZ, std::stoi(kBankCode));
        EXPECT_EQ(fKonto->fBenutzerkennung, kUser);
        EXPECT_EQ(fKonto->fServerAddress, bank.URL());
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }

    std::unique_ptr<EigenkontoUPDDaten> upd = listed->FindUPDKonto();
    ASSERT_TRUE(upd != nullptr) << "the bank lists the account";
    EXPECT_EQ(upd->GetKundenID(), kUser);
    EXPECT_EQ(upd->GetBLZ(), std::stoi(kBankCode));
    EXPECT_EQ(upd->GetGeschaeftsvorfaelle(), 0U) << "the bank allows none of the editor's transactions";
    // No statement query is allowed: every retrieval method falls back to
    // none.
    for (const int16_t method : {10, 9, 7, 5, 6, 8})
        EXPECT_EQ(upd->AdjustAbrufart(method), 0) << method;
    EXPECT_TRUE(unlisted->FindUPDKonto() == nullptr) << "the bank does not list the account";

    // A customer id the bank does not know: the user is asked and the
    // bank's is taken only on OK.
    auto* confirming = new ConfirmingHandler();
    confirming->InitHBCIOutputHandler();
    gHBCIOutputHandler = confirming;
    struct Back {
        TrustingHandler* handler;
        ConfirmingHandler* confirming;
        ~Back()
        {
            gHBCIOutputHandler = handler;
            confirming->Free();
        }
    } back{fHandler, confirming};
    for (const int16_t answer : {2, 1}) {
        SCOPED_TRACE(answer);
        confirming->fAnswer = answer;
        confirming->fAsked.clear();
        listed->fKundenID = "alt";
        listed->PruefeUPDAenderungen(0);
        EXPECT_EQ(confirming->fAsked, std::vector<std::string>{std::string(kBankCode) +
                                                               " 2345670 3138 HBCISyncChangedMinorUPD713"});
        EXPECT_EQ(listed->fKundenID, answer == 1 ? kUser : "alt");
    }
}

// The scheduled transfers the bank holds for the account (no bank's
// recording has such a list: the answers are written after the answer
// segment the kernel reads for HBCI 3.0, version 3). The page
// asks only the row the bank's data allow; each scheduled transfer becomes
// a pending transfer on its date with the bank's order id. A refused query
// leaves the list empty and the run fails.
TEST_F(OrderPagesTestBank, TheBanksScheduledTransfersBecomePendingEntries)
{
    const std::string own = std::string("1234567::280:") + kBankCode;
    const struct {
        const char* name;
        std::vector<std::string> answer;
        std::vector<std::string> ids;
    } cases[] = {
        {"two scheduled transfers",
         {"HITUB:0:3:HKTUB+" + own + "+7654321::280:37040044+ERIKA BEISPIEL++1234,5:EUR+51++MIETE FEBRUAR:WOHNUNG 3+"
                                     "20270201+TERMIN-0001",
          "HITUB:0:3:HKTUB+" + own + "+99887766::280:37040044+STADTWERKE++80,:EUR+51++ABSCHLAG+20270315+TERMIN-0002"},
         {"TERMIN-0001", "TERMIN-0002"}},
        {"refused", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testbank::Script script(testbank::Transport::kHTTPS);
        AddSynchronisation(script, "1234567", false, {"HITUBS:0:3:HKVVB+1+1+0+N"}, {"HKTUB"});
        testbank::Step& query = AddOrderDialog(script, "HKTUB").Value("HKTUB:1:1", "1234567");
        for (const std::string& segment : c.answer)
            query.AnswerSegment(segment);
        if (c.answer.empty())
            query.AddReturnCode("9210", "HKTUB");
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        TEigenkonto* account = Own("1234567", bank.URL());
        ASSERT_NO_FATAL_FAILURE(Synchronise(bank));

        ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kTerminauftragBestand, account));
        // Only the national scheduled transfers' row is asked.
        const uint32_t rows[] = {ui::FourCC("TEUB"), ui::FourCC("TSUB"), ui::FourCC("TSLS"),
                                 ui::FourCC("TPGE"), ui::FourCC("TPGS"), ui::FourCC("TPLE"),
                                 ui::FourCC("TPLS"), ui::FourCC("TPBE"), ui::FourCC("TPBS")};
        for (const uint32_t row : rows) {
            auto* box = dynamic_cast<TCheckBox*>(Item(row));
            ASSERT_NE(box, nullptr) << row;
            EXPECT_EQ(box->IsChecked(), row == rows[0]) << row;
        }
        ASSERT_NO_FATAL_FAILURE(Next());
        bank.ExpectNoDeviation();
        if (c.ids.empty()) {
            EXPECT_EQ(Page(), kKontoAssistentFailure);
            auto* list = dynamic_cast<TKontoListAssistentHandler*>(fKonto);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->fEntries == nullptr || list->fEntries->GetSize() == 0);
        } else {
            ASSERT_EQ(Page(), assistpanel::kBestandList);
            ASSERT_NE(Rows(), nullptr);
            ASSERT_EQ(Rows()->GetSize(), 2);
            ExpectPendingRows(2, c.ids);
            for (int32_t row = 1; row <= Rows()->GetSize(); ++row) {
                TKontoeintrag* entry = dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(row))->fEntry;
                const bool first = entry->fZusatztext == "TERMIN-0001";
                EXPECT_EQ(entry->fAusfuehrungsdatum, first ? MakeDMYLong(2027, 2, 1) : MakeDMYLong(2027, 3, 15));
                EXPECT_EQ(std::abs(entry->fBetragEUR), first ? 123450.0 : 8000.0);
                EXPECT_EQ(entry->fFremdKontonummer, first ? "7654321" : "99887766");
                EXPECT_EQ(entry->fFremdkontoName, first ? "ERIKA BEISPIEL" : "STADTWERKE");
                EXPECT_NE(entry->fVerwendungszweck.find(first ? "MIETE FEBRUAR" : "ABSCHLAG"), std::string::npos)
                    << entry->fVerwendungszweck;
            }
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        HBCIKernelReset(true);
    }
}

// The entry lists' order-stock commands on the chosen account, as the
// program installs them: 2387 opens the assistant on the scheduled-order
// page, 2388 on the standing-order page, each with the account's access;
// without the banking kernel none opens (-32516).
int32_t gChosenAccount = 0;

TEST_F(OrderPagesTestBank, TheEntryListsStockCommandsOpenTheAssistantOnTheirPage)
{
    InstallAuftragsbestandAssistent();
    EintragsBefehlsFragen before = GetEintragsBefehlsFragen();
    EintragsBefehlsFragen fragen = before;
    fragen.chooseAccount = [](int32_t& id) {
        id = gChosenAccount;
        return true;
    };
    SetEintragsBefehlsFragen(fragen);
    // The account allows standing orders: the page follows the command, not
    // what the account's own start would choose.
    TEigenkonto* account = Own("1234567", "127.0.0.1:9", {{2, 6}});
    gChosenAccount = account->GetID();
    const bool ready = gHBCIReady;
    struct Case {
        int16_t command;
        bool kernel;
        int16_t page;
    } cases[] = {
        {kTerminBestandCommand, true, assistpanel::kTerminauftragBestand},
        {kDauerBestandCommand, true, assistpanel::kDauerauftragBestand},
        {kTerminBestandCommand, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        gHBCIReady = c.kernel;
        auto* command = new TCheckTerminOrDauerTransfersCommand();
        command->InitNoChangesCommand(c.command, nullptr, nullptr, nullptr);
        int32_t error = 0;
        try {
            command->DoIt();
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        command->Free();
        if (!c.kernel) {
            EXPECT_EQ(error, -32516);
            EXPECT_FALSE(IsAccountAssistantOpen());
            continue;
        }
        ASSERT_EQ(error, 0);
        ASSERT_TRUE(IsAccountAssistantOpen());
        fKonto = dynamic_cast<TKontoListAssistentHandler*>(OpenKontoAssistent());
        ASSERT_NE(fKonto, nullptr);
        EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(fKonto->fEigenkonto, account);
        EXPECT_EQ(fKonto->fBenutzerkennung, kUser);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    gHBCIReady = ready;
    // The command and the assistant gave back only their own uses.
    EXPECT_EQ(account->GetBezeichnung(), "Konto 1234567");
    SetEintragsBefehlsFragen(before);
    SetAuftragsbestandAbfrage(nullptr);
}

// An account that allows SEPA standing debits asks their stock with the
// account's IBAN; a bank that holds none leaves an empty, complete list.
TEST_F(OrderPagesTestBank, TheSepaStandingDebitsAreAskedWithTheAccountsIBAN)
{
    const std::string iban = StdnumIBAN("0001234567");
    ASSERT_EQ(iban.size(), 22u) << iban;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisation(script, "1234567", true);
    AddSepaConnection(script, iban, "1234567");
    AddOrderDialog(script, "HKDDB").Value("HKDDB:1:1", iban).Value("HKDDB:1:2", "BANKDEFFXXX");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("1234567", bank.URL(), {{11, 48}});
    WithSepaConnection(account, iban);
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kDauerauftragBestand, account));
    ASSERT_NO_FATAL_FAILURE(Next());
    bank.ExpectNoDeviation();
    ASSERT_EQ(Page(), assistpanel::kBestandList);
    ASSERT_NE(Rows(), nullptr);
    EXPECT_EQ(Rows()->GetSize(), 0);
    EXPECT_FALSE(Item(ui::FourCC("sINC"))->IsShown());
}

// An order of the stock the bank answered, taken from the list: it is
// stored (its purpose found once in the database file by Python's sqlite3),
// its row leaves the list, and the orders not taken stay unstored.
TEST_F(OrderPagesTestBank, AnOrderTakenFromTheBanksStockIsStoredAndLeavesTheList)
{
    const std::vector<std::string> listed = RecordedSegments(kStockRecording, "HIDAB", "HKDAB");
    if (listed.size() < 2)
        GTEST_SKIP() << "no standing-order list in " << kStockRecording;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddRecordedStandingOrders(script, listed);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    TEigenkonto* account = Own("123456789", bank.URL(), {{2, 6}});
    ASSERT_NO_FATAL_FAILURE(Synchronise(bank));
    ASSERT_NO_FATAL_FAILURE(RunStandingOrderPage(account, bank, listed.size()));

    auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    ASSERT_NE(view, nullptr);
    // The row of an order whose purpose the recording holds once, and one
    // other row.
    auto purposeOf = [&](int32_t row) {
        return dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(row))->fEntry->fVerwendungszweck;
    };
    auto once = [&](const std::string& purpose) {
        return !purpose.empty() && std::count_if(listed.begin(), listed.end(), [&](const std::string& segment) {
                                       return segment.find(purpose) != std::string::npos;
                                   }) == 1;
    };
    int32_t takenRow = 0;
    for (int32_t row = 1; row <= Rows()->GetSize() && takenRow == 0; ++row)
        if (once(purposeOf(row)))
            takenRow = row;
    ASSERT_NE(takenRow, 0) << "no order with a purpose of its own";
    const std::string taken = purposeOf(takenRow);
    const std::string kept = purposeOf(takenRow == 1 ? 2 : 1);
    view->SelectItemRow(static_cast<int16_t>(takenRow), false, true, true);
    // Taken on the day the bank answered, before the orders' next
    // execution (2 April 2012): no execution is due, so the order is stored
    // as one entry and nothing is asked.
    SetTodayForTesting([] { return MakeDMYLong(2012, 3, 30); });
    {
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Click(ui::FourCC("IMPO")));
        EXPECT_TRUE(steps.fAlerts.empty()) << steps.fAlerts.front();
    }
    SetTodayForTesting({});

    EXPECT_EQ(Rows()->GetSize(), static_cast<int32_t>(listed.size()) - 1);
    for (int32_t row = 1; row <= Rows()->GetSize(); ++row)
        EXPECT_NE(purposeOf(row), taken) << "the taken order is still listed";
    EXPECT_EQ(StoredValuesHolding(taken), 1) << taken;
    EXPECT_EQ(StoredValuesHolding(kept), 0) << kept;
}

// An own account entered by hand, with the kernel and the database of the
// program (the page sends nothing to a bank): it is stored with the IBAN
// the check-digit library makes, the one python3-stdnum computes, and the
// database file (read by Python's sqlite3) holds that IBAN in one stored
// value. The test bank's code is unknown to the check-digit library, which
// makes no IBAN for it: the account is one of a bank of the standard rule.
TEST_F(OrderPagesTestBank, AnOwnAccountByHandIsStoredWithItsIBAN)
{
    const std::string folder = zentavo_test_paths::NorvakDir();
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder) || !PythonHasModule("stdnum"))
        GTEST_SKIP() << "the check-digit library or python3-stdnum is not available";
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    fListed.fAccounts.push_back(account);
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kEigenkontoVonHand, account));
    Type(ui::FourCC("NAME"), "Girokonto von Hand");
    Type(ui::FourCC("KTO "), "532013000");
    Type(ui::FourCC("BLZ "), "37040044");
    {
        bridgetest::DialogSteps goOn({});
        ASSERT_NO_FATAL_FAILURE(Next());
    }
    const std::string iban = RunPythonScript("from stdnum import iban\n"
                                             "b = '370400440532013000'\n"
                                             "print('DE' + iban.calc_check_digits('DE00' + b) + b)\n",
                                             "");
    ASSERT_EQ(iban.substr(0, 22).size(), 22u) << iban;
    EXPECT_NE(account->GetID(), 0) << "the account is stored";
    EXPECT_EQ(account->fIBAN, iban.substr(0, 22));
    EXPECT_FALSE(account->fBIC.empty());
    EXPECT_EQ(StoredValuesHolding(iban.substr(0, 22)), 1) << iban;
}

} // namespace order_pages_test_bank_test
