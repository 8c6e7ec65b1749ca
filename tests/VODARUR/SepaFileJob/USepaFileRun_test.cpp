// The SEPA-file job's run: queued orders of an access with procedure 6000
// become one pain file each, which the official schemas accept (xmllint)
// and python's own XML reader finds to hold exactly the order that was
// given, and which the job's own reader gives back; the file names, the
// host's save dialog, cancels, refusals and invalid messages; two
// SEPA-file accesses in one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIJob.h"
#include "HBCICryptSettings.h"
#include "HBCIFakeHost.h"
#include "HBCISepaFileEntries.h"
#include "HBCITestBank.h"
#include "KernelFolderTestSupport.h"
#include "PythonScripts.h"
#include "TestFiles.h"
#include "UHBCIKernel.h"
#include "UHBCINachricht.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaSammelUebLast.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"
#include "USepaFileJob.h"
#include "USepaFileNachricht.h"
#include "SepaFileRunTools.h"
#include "ZentavoKernelTestSupport.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace USepaFileRun_test {

using namespace sepafilerun;

namespace {

// ---- the files against the official schemas

// What python's reader finds in every written file.
const char* const kInspectPython = R"PY(
import json, os, re, subprocess, sys
import xml.etree.ElementTree as ET
req = json.loads(sys.stdin.read())
out = {}
for name in sorted(os.listdir(req["folder"])):
    if not name.endswith(".xml"):
        continue
    path = os.path.join(req["folder"], name)
    data = open(path, "rb").read()
    entry = {"bytes": len(data)}
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        entry["parse"] = str(e)
        out[name] = entry
        continue
    ns = root.tag[1:].split("}")[0]
    version = ns.rsplit(":", 1)[-1]
    entry["version"] = version
    schema = os.path.join(req["xsd"], version + ".xsd")
    r = subprocess.run(["xmllint", "--noout", "--schema", schema, path], capture_output=True, text=True)
    entry["schema"] = "valid" if r.returncode == 0 else r.stderr.strip()[-300:]
    q = lambda p: "{%s}%s" % (ns, p)
    def text(node, path):
        found = node.find("/".join(q(p) for p in path.split("/")))
        return found.text if found is not None else ""
    txs = root.findall(".//" + q("CdtTrfTxInf")) + root.findall(".//" + q("DrctDbtTxInf"))
    pmts = root.findall(".//" + q("PmtInf"))
    entry["payments"] = len(pmts)
    entry["transactions"] = []
    for tx in txs:
        debit = tx.tag.endswith("DrctDbtTxInf")
        party = "Dbtr" if debit else "Cdtr"
        amount = tx.find(".//" + q("InstdAmt"))
        entry["transactions"].append({
            "amount": amount.text if amount is not None else "",
            "iban": text(tx, party + "Acct/Id/IBAN"),
            "bic": text(tx, party + "Agt/FinInstnId/BIC") or text(tx, party + "Agt/FinInstnId/BICFI"),
            "name": text(tx, party + "/Nm"),
            "purpose": text(tx, "RmtInf/Ustrd"),
            "mandate": text(tx, "DrctDbtTx/MndtRltdInf/MndtId"),
        })
    if pmts:
        p = pmts[0]
        entry["date"] = text(p, "ReqdExctnDt") or text(p, "ReqdColltnDt")
        entry["instrument"] = text(p, "PmtTpInf/LclInstrm/Cd")
        entry["debtor"] = text(p, "DbtrAcct/Id/IBAN") or text(p, "CdtrAcct/Id/IBAN")
    out[name] = entry
print(json.dumps(out, sort_keys=True, ensure_ascii=False))
)PY";

// One kind of order with what its file must hold. The field transactions is both the number of
// payments the test adds and the number it expects to find.
struct OrderCase {
    const char* name;
    OrderKind kind;
    int32_t date; // packed; 0 for none
    const char* version;
    const char* instrument; // "" when the file names none
    int transactions;
};

// The dates lie years ahead, so that they are still to come when the test runs. Only the
// collective transfer carries two payments, to show that they share one file.
const OrderCase kOrderCases[] = {
    {"Transfer", OrderKind::kTransfer, 0, "pain.001.001.03", "", 1},
    {"CoreDebit", OrderKind::kCoreDebit, 0, "pain.008.001.02", "CORE", 1},
    {"B2BDebit", OrderKind::kB2BDebit, 0, "pain.008.001.02", "B2B", 1},
    {"DatedTransfer", OrderKind::kDatedTransfer, Packed(2031, 5, 12), "pain.001.001.03", "", 1},
    // pain.008.001.02 has no COR1 of its own: such debits go out as CORE.
    {"DatedCor1Debit", OrderKind::kDatedCor1Debit, Packed(2031, 5, 13), "pain.008.001.02", "CORE", 1},
    {"CollectiveTransfer", OrderKind::kCollectiveTransfer, 0, "pain.001.001.03", "", 2},
};

// Pulls "key": value pairs of one file's entry out of python's JSON.
std::string FileEntry(const std::string& json, const std::string& file)
{
    // The key is spelled as json.dumps writes it, with a blank after the colon and umlauts left as
    // they are, since the script turns ensure_ascii off. The key ends with the opening brace of
    // the entry.
    const std::string key = "\"" + file + "\": {";
    const std::size_t start = json.find(key);
    if (start == std::string::npos)
        return {};
    // The transactions are objects inside the entry, so the first closing brace need not be its
    // end; braces are counted until the depth is 0 again. A brace inside a value would be counted
    // too, so the test data must have none.
    int depth = 0;
    // Starts on the key's own brace, which brings the depth to 1. For the key "a.xml": { of 10
    // characters found at 0, that brace is at 9; if the entry closes at 10, the length is 10 - 0 -
    // 10 + 2 = 2, which is {}.
    for (std::size_t i = start + key.size() - 1; i < json.size(); ++i) {
        if (json[i] == '{')
            ++depth;
        else if (json[i] == '}' && --depth == 0)
            return json.substr(start + key.size() - 1, i - start - key.size() + 2);
    }
    // An entry that never closes is answered like a missing one, with an empty text, which the
    // caller asserts against.
    return {};
}

class SepaFileFormats : public SepaFileRun, public ::testing::WithParamInterface<OrderCase> {};

// Checks one written file twice, by independent means: python and xmllint look at it from outside,
// then a second SEPA-file job reads it back field by field.
TEST_P(SepaFileFormats, EachOrderBecomesOneFileThatTheSchemaAcceptsAndThatReadsBack)
{
    if (!HaveSchemas())
        GTEST_SKIP() << "no official schemas in " << SharedData() << "/xsd";
    const OrderCase& c = GetParam();
    CHBCIJob* job = NewFolderJob(fOut.Path());
    const Payment payment = PaymentNumber(1);
    ASSERT_EQ(AddOrder(job, c.kind, &fRef[0], payment, c.date), 0);
    // The second payment goes under the same reference as the first and so joins its order. That
    // is why one file with one payment block is expected below, and not two.
    if (c.transactions == 2)
        ASSERT_EQ(AddOrder(job, c.kind, &fRef[0], PaymentNumber(2), c.date), 0);
    ASSERT_EQ(Execute({job}), 0);

    const std::vector<std::string> files = XmlFiles(fOut.Path());
    ASSERT_EQ(files.size(), 1u);
    // Payment data is for its owner alone, so neither the group nor others may read the file.
    EXPECT_EQ(FileMode(fOut.Path() + "/" + files[0]), 0600u);
    // The request is put together as plain text without escaping, so the folder paths must hold no
    // quotes or backslashes.
    const std::string json = RunPythonScript(
        kInspectPython, "{\"folder\": \"" + fOut.Path() + "\", \"xsd\": \"" + SharedData() + "/xsd\"}");
    const std::string entry = FileEntry(json, files[0]);
    ASSERT_FALSE(entry.empty()) << json;
    EXPECT_NE(entry.find("\"schema\": \"valid\""), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\"version\": \"") + c.version + "\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"payments\": 1"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\"instrument\": \"") + c.instrument + "\""), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\"debtor\": \"") + kOwnIBAN + "\""), std::string::npos) << entry;
    // The whole object is compared as one text, so every field must belong to the same
    // transaction. The script sorts its keys, hence the order amount, bic, iban, mandate, name,
    // purpose. A transfer has no mandate and must show an empty one.
    for (int n = 1; n <= c.transactions; ++n) {
        const Payment p = PaymentNumber(n);
        const std::string tx = "{\"amount\": \"" + p.amountText + "\", \"bic\": \"" + p.bic + "\", \"iban\": \"" +
                               p.iban + "\", \"mandate\": \"" + (IsDebit(c.kind) ? p.mandate : "") +
                               "\", \"name\": \"" + p.name + "\", \"purpose\": \"" + p.purpose + "\"}";
        EXPECT_NE(entry.find(tx), std::string::npos) << tx << "\n" << entry;
    }
    // The file holds the date in ISO form, so 12 May 2031 is looked for as 2031-05-12. For an
    // order without a date no particular day is expected.
    if (c.date != 0) {
        const DMYLong date(c.date);
        EXPECT_NE(entry.find(std::string("\"date\": \"") + std::string(date.AsISOString().View()) + "\""),
                  std::string::npos)
            << entry;
    }

    // The job's own reader gives the same order back.
    CHBCIJob* reader = HBCINewSepaFileJob();
    ASSERT_NE(reader, nullptr);
    int32_t count = 0;
    uint8_t valid = 0;
    int16_t kind = 0;
    ASSERT_EQ(HBCISepaFileReadFile(reader, (fOut.Path() + "/" + files[0]).c_str(), &count, &valid, &kind), 0);
    EXPECT_EQ(count, c.transactions);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(kind, IsDebit(c.kind) ? kSepaFileDebits : kSepaFileTransfers);
    // Zeroed, so that a field the reader leaves alone shows up as empty in the comparisons instead
    // of as chance contents.
    unsigned char own[256]{}, iban[256]{}, bic[256]{}, name[256]{}, currency[256]{}, purpose[256]{}, e2e[256]{},
        code[256]{};
    HBCISepaKontoverbindungRecord konto{};
    double amount = 0;
    int32_t date = 0;
    // Debits and transfers have their own getters; only the debit one gives the mandate and the
    // creditor. Orders are numbered from 1, and the first is compared here. A second one is
    // covered by the count and by python's findings.
    if (IsDebit(c.kind)) {
        unsigned char mandate[256]{}, creditor[256]{}, a1[256]{}, a2[256]{}, land[256]{};
        int32_t mandateDate = 0;
        int16_t art = 0, sequence = 0;
        ASSERT_EQ(HBCISepaFileGetLastschrift(reader, 1, &konto, own, iban, bic, name, &amount, currency, purpose, e2e,
                                             code, &date, mandate, &mandateDate, &art, &sequence, creditor, a1, a2,
                                             land),
                  0);
        EXPECT_EQ(Short(mandate), payment.mandate);
        EXPECT_EQ(Short(creditor), kCreditorID);
    } else {
        uint8_t urgent = 0;
        ASSERT_EQ(HBCISepaFileGetUeberweisung(reader, 1, &konto, own, iban, bic, name, &amount, currency, purpose,
                                              e2e, code, &date, &urgent),
                  0);
    }
    EXPECT_EQ(Short(iban), payment.iban);
    EXPECT_EQ(Short(bic), payment.bic);
    EXPECT_EQ(Short(name), payment.name);
    EXPECT_EQ(Short(purpose), payment.purpose);
    // The amount went through decimal text and back, so it is compared with the tolerance of a few
    // last binary digits.
    EXPECT_DOUBLE_EQ(amount, payment.amount);
    if (c.date != 0)
        EXPECT_EQ(date, c.date);
    HBCIJobDelete(reader);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SepaFileFormats, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ---- names and the run, against a recording host

TEST_F(SepaFileRun, NamesFollowTheFolderTheDateAndTheTime)
{
    // Hour 19, minute 5 and second 7 must appear as 19:05:07, each part padded to two digits.
    const DMYLong day(static_cast<int16_t>(2026), 12, 16);
    const TimeLong time(19, 5, 7);
    EXPECT_EQ(SepaFileFolderPath("/tmp/out", "SEPA-Überweisung", day, time),
              "/tmp/out/SEPA-Überweisung 2026-12-16 19:05:07.xml");
    // A slash at the end of the folder is not doubled, and one inside the name becomes a hyphen;
    // left as it is, it would name a subfolder.
    EXPECT_EQ(SepaFileFolderPath("/tmp/out/", "A/B", day, time), "/tmp/out/A-B 2026-12-16 19:05:07.xml");
    EXPECT_EQ(SepaFileSuggestedName("Sammler 24.12.2026"), "Sammler 24.12.2026.xml");
    // The ending .xml adds 4 bytes, so 1019 give a name of 1023, which is still taken. The 1100
    // below would give 1104 and are refused.
    EXPECT_EQ(SepaFileSuggestedName(std::string(1019, 'x')).size(), 1023u);
    // Caught by hand rather than with EXPECT_THROW, because the error number inside the exception
    // matters, not just its type.
    try {
        (void)SepaFileSuggestedName(std::string(1100, 'x'));
        ADD_FAILURE() << "a name of 1,100 bytes was taken";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), kSepaFileNameTooLong);
    }
}

// A collective order's date joins its name unless it is 01.01.1999.
TEST_F(SepaFileRun, ACollectiveOrderIsNamedWithItsDateUnlessTheNoDateMark)
{
    struct Case {
        int32_t date;
        const char* suffix;
    };
    // The date 01.01.1999 stands for "no date" and must not be put into the name; a real date
    // appears as day, month and year after a blank.
    for (const Case c : {Case{Packed(2031, 5, 14), " 14.05.2031"}, Case{Packed(1999, 1, 1), ""}}) {
        SCOPED_TRACE(c.suffix);
        // A new folder each round, so that the count of one file is not upset by the round before.
        testfiles::TempFolder out;
        CHBCIJob* job = NewFolderJob(out.Path());
        ASSERT_EQ(AddOrder(job, OrderKind::kDatedCollectiveTransfer, &fRef[0], PaymentNumber(1), c.date), 0);
        ASSERT_EQ(AddOrder(job, OrderKind::kDatedCollectiveTransfer, &fRef[0], PaymentNumber(2), c.date), 0);
        ASSERT_EQ(Execute({job}), 0);
        const std::vector<std::string> files = XmlFiles(out.Path());
        ASSERT_EQ(files.size(), 1u);
        // Only the start is compared, as the rest of the name holds the day and time of the run.
        const std::string expectedStart = std::string("Terminierte SEPA-Sammelüberweisung") + c.suffix + " ";
        EXPECT_EQ(files[0].rfind(expectedStart, 0), 0u) << files[0];
    }
}

TEST_F(SepaFileRun, TwoOrdersGiveTwoFilesAndTheSecondOfOneSecondIsMadeUnique)
{
    CHBCIJob* job = NewFolderJob(fOut.Path());
    // Two references make two separate orders, and so two files, unlike payments under one
    // reference.
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[1], PaymentNumber(2)), 0);
    // A file of the very name the first order gets in this second, and of
    // the next second, is there already and must stay as it is.
    const TimeLong now = TimeLong::Now();
    std::vector<std::string> planted;
    for (int32_t offset = 0; offset <= 1; ++offset) {
        const int32_t packed = now.GetLong();
        // The packed time holds the hour in bits 16 to 23, the minute in 8 to 15 and the second in
        // the lowest 8. Counted in seconds, adding the offset carries over properly: 23:59:59 plus
        // 1 is 86400, which the remainders below turn into 00:00:00.
        const int32_t second =
            ((packed >> 16) & 0xFF) * 3600 + ((packed >> 8) & 0xFF) * 60 + (packed & 0xFF) + offset;
        const TimeLong at(static_cast<unsigned char>(second / 3600 % 24), static_cast<unsigned char>(second / 60 % 60),
                          static_cast<unsigned char>(second % 60));
        // The name comes from SepaFileFolderPath itself, so that the planted files follow its
        // format if that ever changes.
        planted.push_back(SepaFileFolderPath(fOut.Path(), "SEPA-Überweisung", DMYLong::Today(), at));
        std::ofstream(planted.back()) << "planted";
    }
    ASSERT_EQ(Execute({job}), 0);
    for (const std::string& path : planted)
        EXPECT_EQ(ReadText(path), "planted");
    // The job's files are told apart by their contents, since their names depend on the second
    // they were written in and on how they were made unique.
    std::vector<std::string> written;
    for (const std::string& name : XmlFiles(fOut.Path()))
        if (ReadText(fOut.Path() + "/" + name) != "planted")
            written.push_back(name);
    ASSERT_EQ(written.size(), 2u);
    // Different contents show that each order got its own file and neither was written twice.
    EXPECT_NE(ReadText(fOut.Path() + "/" + written[0]), ReadText(fOut.Path() + "/" + written[1]));
    for (const std::string& name : written)
        EXPECT_EQ(FileMode(fOut.Path() + "/" + name), 0600u) << name;
    // Both orders were reported executed, each after its pending report.
    EXPECT_EQ(FinalStatus(&fRef[0]), 1);
    EXPECT_EQ(FinalStatus(&fRef[1]), 1);
    // Code 20 comes with an executed order and code 10 with its pending report, so two orders give
    // two of each.
    EXPECT_EQ(std::count(fHost.bankCodes.begin(), fHost.bankCodes.end(), 20), 2);
    EXPECT_EQ(std::count(fHost.bankCodes.begin(), fHost.bankCodes.end(), 10), 2);
    EXPECT_EQ(fHost.writingLines, 2);
}

// One answer of the save dialog and its outcome. The field hostResult is also the error the job
// must show afterwards; with 0 the two booleans at the end tell where the file went.
struct SaveCase {
    const char* name;
    bool preexisting;
    bool replace;
    int32_t hostResult;
    int32_t expectedStatus; // of the order
    bool newFileBeside;     // a file under a new unique name
    bool targetReplaced;
};

// Declining the replacement is no refusal: the order is still executed, and its file goes under a
// new name beside the old one. Only an error from the host fails the order.
const SaveCase kSaveCases[] = {
    {"NewFile", false, false, 0, 1, false, false},
    {"ReplaceAccepted", true, true, 0, 1, false, true},
    {"ReplaceDeclined", true, false, 0, 1, true, false},
    {"HostRefuses", false, false, -128, 3, false, false},
};

class SepaFileSaveDialog : public SepaFileRun, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SepaFileSaveDialog, TheHostsAnswerDecidesWhereTheFileGoes)
{
    const SaveCase& c = GetParam();
    const std::string target = fOut.File("auftrag.xml");
    if (c.preexisting) {
        std::ofstream(target) << "old contents";
        // A file others may read: what replaces it must not inherit that.
        std::filesystem::permissions(target, std::filesystem::perms(0644));
    }
    // Queued before the run, because the host is asked while the job executes.
    fHost.putAnswers.push_back({target, c.replace, c.hostResult});
    // A job without a folder, which is what makes it ask the host for a place. Its access is added
    // by hand here.
    CHBCIJob* job = HBCINewSepaFileJob();
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(AddAccess(job, "0000202051"), 0);
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    int32_t errorCode = 0;
    // The error code is read in the callback, while the job is still alive; the queue owns the job
    // and deletes it at its reset. Execute itself answers 0 even when the host refused, as that
    // failure belongs to the job.
    ASSERT_EQ(Execute({job}, 0, [&] { errorCode = job->GetErrorCode(); }), 0);
    EXPECT_EQ(errorCode, c.hostResult);

    // ASSERT, because the next lines read the first proposal.
    ASSERT_EQ(fHost.proposals.size(), 1u);
    EXPECT_EQ(fHost.proposals[0], "SEPA-Überweisung.xml");
    EXPECT_EQ(fHost.purposes[0], 3);
    EXPECT_EQ(FinalStatus(&fRef[0]), c.expectedStatus);
    const std::vector<std::string> files = XmlFiles(fOut.Path());
    // After a refusal the folder must be empty, and the checks of the file's contents below have
    // nothing to look at.
    if (c.hostResult != 0) {
        EXPECT_TRUE(files.empty());
        return;
    }
    if (c.preexisting && !c.targetReplaced)
        EXPECT_EQ(ReadText(target), "old contents");
    // Where the target was written, it must be readable by its owner only, even when the file it
    // replaced had mode 0644.
    if (c.targetReplaced || !c.preexisting) {
        EXPECT_NE(ReadText(target).find("<Document"), std::string::npos);
        EXPECT_EQ(FileMode(target), 0600u);
    }
    EXPECT_EQ(files.size(), c.newFileBeside ? 2u : 1u);
    if (c.newFileBeside) {
        // The number that makes the name unique goes before the ending, so auftrag.xml leads to
        // auftrag-1.xml.
        EXPECT_NE(ReadText(fOut.File("auftrag-1.xml")).find("<Document"), std::string::npos);
        EXPECT_EQ(FileMode(fOut.File("auftrag-1.xml")), 0600u);
    }
    // Nothing is left half-written beside the target.
    EXPECT_FALSE(std::filesystem::exists(target + ".new"));
}

INSTANTIATE_TEST_SUITE_P(Answers, SepaFileSaveDialog, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// A write that fails on the disk leaves the chosen file as it was, no new
// file, and the order not executed; the next order is not written.
TEST_F(SepaFileRun, AFailedWriteKeepsTheChosenFileAndFailsTheOrder)
{
    const std::string target = fOut.File("auftrag.xml");
    std::ofstream(target) << "old contents";
    // The host agrees to the replacement, so the old contents can survive only through the way the
    // file is written. One answer is enough for two orders, as the second must never get to ask.
    fHost.putAnswers.push_back({target, true, 0});
    CHBCIJob* job = HBCINewSepaFileJob();
    ASSERT_EQ(AddAccess(job, "0000202051"), 0);
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[1], PaymentNumber(2)), 0);
    // The failure comes at the sync, before the rename, when the new contents are still in the
    // temporary file.
    files::SetWriteStepHook([](files::WriteStep step, const std::string&) {
        return step == files::WriteStep::kSync ? ENOSPC : 0;
    });
    const int32_t result = Execute({job});
    // Taken off before the ASSERT below, which would leave the test on failure with the hook still
    // in place.
    files::SetWriteStepHook({});
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(XmlFiles(fOut.Path()).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(target + ".new"));
    EXPECT_EQ(FinalStatus(&fRef[0]), 3);
    // The second order was never tried, yet it must not stay pending: it ends with the same status
    // as the failed one.
    EXPECT_EQ(FinalStatus(&fRef[1]), 3);
    // A single proposal shows that the run stopped before the second order's dialog.
    EXPECT_EQ(fHost.proposals.size(), 1u);
    EXPECT_EQ(std::count(fHost.bankCodes.begin(), fHost.bankCodes.end(), 20), 0);
}

TEST_F(SepaFileRun, ACancelBetweenMessagesWritesNothingMoreAndFailsTheRest)
{
    CHBCIJob* job = NewFolderJob(fOut.Path());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[i], PaymentNumber(i + 1)), 0);
    // The host cancels once the second file is about to be written.
    fHost.cancelFromWritingLine = 2;
    ASSERT_EQ(Execute({job}), 0);
    EXPECT_EQ(XmlFiles(fOut.Path()).size(), 1u);
    EXPECT_EQ(FinalStatus(&fRef[0]), 1);
    EXPECT_EQ(FinalStatus(&fRef[1]), 3);
    EXPECT_EQ(FinalStatus(&fRef[2]), 3);
    // One more writing line than files: the second line was already shown when the cancel took
    // effect, and its file was then not written. The third order did not get that far.
    EXPECT_EQ(fHost.writingLines, 2);
}

// A message whose order is not valid is not written: -32003 on its order.
TEST_F(SepaFileRun, AnInvalidMessageIsNotWritten)
{
    CHBCIJob* job = NewFolderJob(fOut.Path());
    ASSERT_EQ(AddOrder(job, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    // The payee's IBAN made wrong after the order was accepted.
    CHBCIAuftragsSegment* order = job->FindAuftragsSegment(&fRef[0], true, 1);
    ASSERT_NE(order, nullptr);
    // Changed in the queued order itself, past the checks of AddOrder, so only the check made
    // during the run can still find it.
    BreakPayeeIBAN(*order);
    int32_t errorCode = 0;
    ASSERT_EQ(Execute({job}, 0, [&] { errorCode = job->GetErrorCode(); }), 0);
    EXPECT_TRUE(XmlFiles(fOut.Path()).empty());
    EXPECT_EQ(FinalStatus(&fRef[0]), 3);
    EXPECT_EQ(errorCode, -32003);
    // The message is checked before its writing is announced, so the host sees no writing line at
    // all.
    EXPECT_EQ(fHost.writingLines, 0);
}

// Two SEPA-file accesses of the one medium run in one controller run; each
// job writes its own folder's file.
TEST_F(SepaFileRun, TwoSepaFileAccessesRunInOneRun)
{
    // A folder for each job, so that a file written into the wrong one shows in the counts.
    testfiles::TempFolder second;
    CHBCIJob* first = NewFolderJob(fOut.Path(), "0000202051");
    CHBCIJob* other = NewFolderJob(second.Path(), "0000303062");
    ASSERT_EQ(AddOrder(first, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    ASSERT_EQ(AddOrder(other, OrderKind::kCoreDebit, &fRef[1], PaymentNumber(2)), 0);
    // Both media are the one physical medium.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> a = first->GetSicherheitsMedium();
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> b = other->GetSicherheitsMedium();
    ASSERT_TRUE(a && b);
    // Each job has its own medium object, so comparing pointers would call them different.
    // IsSamePhysicalMedium is what must recognise them as one.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_TRUE(a->IsSamePhysicalMedium(*b.Get()));
    ASSERT_EQ(Execute({first, other}, 1), 0);
    EXPECT_EQ(XmlFiles(fOut.Path()).size(), 1u);
    EXPECT_EQ(XmlFiles(second.Path()).size(), 1u);
    EXPECT_EQ(FinalStatus(&fRef[0]), 1);
    EXPECT_EQ(FinalStatus(&fRef[1]), 1);
}

// A SEPA-file job and an ordinary job at the test bank in one controller
// run: the SEPA-file job writes its file and reports its order executed
// without a word to any bank; the ordinary job opens its dialog at the
// bank, sends its order there, reads the bank's answer and ends the dialog.
TEST_F(SepaFileRun, ASepaFileJobAndAJobAtTheTestBankRunEachTheirOwnWay)
{
    // The bank expects three messages in this order: the start of the dialog, the order as message
    // 2 and the end as message 3. The dialog id it gives out in the first must come back in the
    // order.
    testbank::Script script(testbank::Transport::kTCP);
    script.AddAnonymousInit("init", kOwnBank).GiveDialogId("SEPAFILEBESIDE");
    script.Add("order").Segments({"HKKAZ"}).NewDialog(false).MessageNumber(2).DialogId("SEPAFILEBESIDE");
    script.AddDialogEnd("end", 3);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    // The factory is set for the whole process, so the previous one is kept and put back after the
    // run.
    const HBCIDialogFactory previous = SetHBCIDialogFactory(&NewTCPHBCIDialog);

    CHBCIJob* sepa = NewFolderJob(fOut.Path());
    ASSERT_EQ(AddOrder(sepa, OrderKind::kTransfer, &fRef[0], PaymentNumber(1)), 0);
    // The kernel's queue owns the job once it is queued; its reset deletes it.
    auto* ordinary = new CHBCIAnonymJob(300, CStr255_AC(bank.URL().c_str()));
    ordinary->SetAnonymUser(kGermany, CKreditinstitutsCode(kOwnBank), 10);
    ordinary->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
    // The starting values are ones the checks below reject, so a callback that never ran cannot
    // pass for a success.
    int32_t ordinaryStatus = HBCIExecutionStatus::kNotExecuted;
    int32_t ordinaryError = -1, sepaError = -1;
    bool ordinaryAnswered = false;
    // Everything wanted from the jobs is copied out here, because neither pointer may be used once
    // Execute has returned.
    const int32_t result = Execute({sepa, ordinary}, 1, [&] {
        ordinaryStatus = ordinary->GetAuftragsSegmentAt(1)->GetExecutionStatus();
        ordinaryError = ordinary->GetErrorCode();
        sepaError = sepa->GetErrorCode();
        // The count is asked first, so that message 1 is fetched only when it is the job's single
        // message.
        CHBCINachricht* order = ordinary->GetNachrichtenCount() == 1 ? ordinary->GetNachrichtAt(1) : nullptr;
        ordinaryAnswered = order != nullptr && order->GetAntwortNachricht() != nullptr;
    });
    // Put back before the ASSERT, which could otherwise leave later tests with the TCP dialog.
    SetHBCIDialogFactory(previous);
    ASSERT_EQ(result, 0);

    // The SEPA-file order: its file, executed, with the fabricated 0020.
    const std::vector<std::string> files = XmlFiles(fOut.Path());
    ASSERT_EQ(files.size(), 1u);
    // This IBAN marks the SEPA-file order: it must be in the file here and in none of the bank's
    // requests below.
    EXPECT_NE(ReadText(fOut.Path() + "/" + files[0]).find(PaymentNumber(1).iban), std::string::npos);
    EXPECT_EQ(FinalStatus(&fRef[0]), 1);
    EXPECT_EQ(sepaError, 0);
    EXPECT_EQ(fHost.writingLines, 1);
    EXPECT_NE(std::find(fHost.bankCodes.begin(), fHost.bankCodes.end(), 20), fHost.bankCodes.end());

    // The ordinary order: its dialog at the bank, answered there.
    EXPECT_EQ(ordinaryError, 0);
    EXPECT_TRUE(ordinaryAnswered);
    EXPECT_EQ(ordinaryStatus, HBCIExecutionStatus::kExecuted);
    bank.ExpectNoDeviation();
    const std::vector<std::string> requests = bank.Requests();
    // The start, the order and the end of the dialog. The vector counts from 0, so requests[1] is
    // the order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].find("HKKAZ:"), std::string::npos);
    // Nothing of the SEPA-file order went to the bank.
    for (const std::string& request : requests) {
        EXPECT_EQ(request.find(PaymentNumber(1).iban), std::string::npos);
        EXPECT_EQ(request.find("<Document"), std::string::npos);
    }
}

} // namespace

} // namespace USepaFileRun_test
