// The camt creator between account reports and booking items: the recorded
// samples read into items (one compared with an independent parser's expected
// result), invalid and cut documents still give what they hold, reports we
// build are valid for the official schema, and the rules of codes, directions,
// dates, banks and long texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../xml/XMLTestTools.h"
#include "CHBCIBaseElements.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIElement.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CXMLDocument.h"
#include "ParamNames.h"
#include "SharedTestData.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CHBCISepaCamtDocumentCreator_test {

namespace F = CamtItemField;
using ::testing::HasSubstr;

namespace {

// The directory comes from a macro that the build has to define. The relative name is appended
// behind a slash, so it starts without one.
std::string SharedPath(const std::string& relative)
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/" + relative;
}

// A file that cannot be opened gives an empty string and no error, which is why the sample tests
// skip first when their data is absent. Binary mode keeps the bytes as they are on disk, and the
// cut test searches and cuts exactly these bytes.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kSchema = "xsd/camt.052.001.02.xsd";
const std::string kSampleParse = "camt/hbci4java-test-camt-parse-05200102.xml";
const std::string kSampleReturn = "camt/hbci4java-test-camt-ruecklastschrift.xml";
const std::string kSampleGenkgo = "camt/genkgo-camt052.v2.xml";
const std::string kGenkgoExpected = "camt/genkgo-camt052.v2.json";

// The result owns its characters, so it stays usable after a temporary such as the one from
// AsString() is gone. The bytes are copied unconverted, so comparisons with accented text use the
// same \x escapes as the stored strings.
std::string Str(const CStr255_AC& text)
{
    return std::string(text.View());
}

// A creator over the generic booking items, and what one read gave.
struct Reader {
    // The creator is given days.get(), so days must be initialised first. Members are initialised
    // in the order of their declaration, not of this list, so the two fields must keep their
    // order. The format is given here as the full namespace; the short name camt.052.001.02 is
    // accepted too.
    Reader()
        : days(NewBookingDaysCreator(0)),
          creator(CHBCISepaCamtDocumentCreator::NewDocumentCreator("urn:iso:std:iso:20022:tech:xsd:camt.052.001.02",
                                                                   days.get()))
    {
    }
    // With a message element, findings about an invalid document go to that element; with null
    // they stay in the creator, to be asked for through IsValid and GetResultText. The length is
    // passed as int32_t, so the input has to stay below 2 GiB.
    void Read(const std::string& bytes, CHBCIElement* messageElement = nullptr)
    {
        creator->ReadDocument(messageElement, bytes.data(), static_cast<int32_t>(bytes.size()), container);
    }
    // Both positions count from 1. An account that was not read gives null, so tests check the
    // result before they use it.
    CHBCIBookingItemList* List(int32_t account = 1, int32_t list = 1) const
    {
        CHBCIBookingItems* items = container.fAccounts.At(account);
        return items != nullptr ? items->fLists.At(list) : nullptr;
    }
    // Looks only into the first list of the first account, which is enough for documents with a
    // single report. Positions count from 1 here too, and a missing list gives null.
    CHBCIBookingItem* Item(int32_t index) const
    {
        CHBCIBookingItemList* list = List();
        return list != nullptr ? list->fItems.At(index) : nullptr;
    }

    // Declared before the creator that uses it, so it is built earlier and destroyed later.
    std::unique_ptr<CHBCIBookingDaysCreator> days;
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator;
    CHBCIBookingItemsList container;
};

// A message element whose return messages the tests look at.
struct MessageElement {
    MessageElement() : element(nullptr, HBCIElementArgs::kDE, HBCIElementArgs::kOptional, 0, 256)
    {
        // The error log is shared by all elements, so entries of earlier tests are dropped here.
        // Making a second MessageElement would also drop what the first one has collected, so
        // create it before the read and count before making another.
        CHBCIElementErrorLog::Clear();
    }
    // Counts entries that match both the code and the address of this element, so messages logged
    // for other elements do not disturb the result.
    std::size_t CountOf(int32_t code) const
    {
        std::size_t count = 0;
        for (const HBCIElementErrorRecord& record : CHBCIElementErrorLog::Entries())
            count += record.code == code && record.element == &element ? 1 : 0;
        return count;
    }
    CHBCIText element;
};

// A list of one account with one item per call of Add.
struct ListToBuild {
    ListToBuild() : list(CStr255_AC("DE02120300000000202051"), CStr255_AC("BYLADEM1001"), CStr255_AC("EUR")) {}
    // The amount is signed and in cents: -1234 is a debit of 12.34 EUR. The item is already in the
    // list when its reference is returned; a test can still change it, because the list is read
    // only when Build runs.
    CHBCIBookingItem& Add(int64_t cents)
    {
        CHBCIBookingItem* item = days->NewBookingItem();
        item->fOwnAccount = list.fAccount;
        item->fOwnBank = list.fBank;
        item->fOwnName = CStr255_AC("Erika Mustermann");
        item->fAmounts[F::kAmount] = {CStr255_AC("EUR"), cents};
        item->fBookingDate = DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{1});
        // Both dates start out the same; a rule that needs them to differ has to change one
        // afterwards.
        item->fValueDate = item->fBookingDate;
        item->SetBooked(true);
        list.AddItem(item);
        return *item;
    }
    // The built document as bytes, and its verdict from our own validation.
    std::string Build(CHBCISepaCamtDocumentCreator& creator, bool* valid = nullptr, std::string* errors = nullptr)
    {
        CXMLDocument document("1.0", "UTF-8");
        // The root has to be in place before Validate and Write, which both work on the whole
        // document. The list is read at this point, so later changes to its items do not reach the
        // document.
        document.SetRootElement(creator.BuildRootElement(list));
        std::string text;
        // An invalid document is still written and returned, so that a failing test can print it
        // next to the errors.
        const bool isValid = document.Validate(text);
        if (valid != nullptr)
            *valid = isValid;
        if (errors != nullptr)
            *errors = text;
        xmltest::OutputStream out;
        document.Write(false, *out);
        return out.Bytes();
    }

    std::unique_ptr<CHBCIBookingDaysCreator> days{NewBookingDaysCreator(0)};
    CHBCIBookingItemList list;
};

// A second opinion on validity from xmllint, besides our own validation. Where the schema or the
// tool is absent it returns silently, so a passing test does not prove that xmllint ran; the
// verdict from Build is checked separately.
void ExpectXmlLintValid(const std::string& bytes)
{
    if (!shared_data::Have(kSchema) || !xmltest::HaveXmlLint())
        return;
    const xmltest::CommandResult result = xmltest::XmlLint(bytes, "--noout --schema " + SharedPath(kSchema));
    EXPECT_EQ(result.status, 0) << result.output << bytes;
}

// ---------------------------------------------------------------------------
// Format names

TEST(CamtFormat, OnlyTheOneVersionMakesACreator)
{
    EXPECT_TRUE(IsCamt_052_001_02("camt.052.001.02", 15));
    // The length counts, not the terminator: with 14 the last digit is cut off, and a mere
    // beginning of the name is not accepted.
    EXPECT_FALSE(IsCamt_052_001_02("camt.052.001.02", 14));
    EXPECT_FALSE(IsCamt_052_001_02("camt.052.001.03", 15));
    EXPECT_FALSE(IsCamt_052_001_02(nullptr, 0));
    std::unique_ptr<CHBCIBookingDaysCreator> days(NewBookingDaysCreator(0));
    // An unknown format gives null and no exception, so callers have to test the result before
    // using it. Another message type, camt.053, is refused just like an empty name.
    EXPECT_EQ(CHBCISepaCamtDocumentCreator::NewDocumentCreator("", days.get()), nullptr);
    EXPECT_EQ(CHBCISepaCamtDocumentCreator::NewDocumentCreator("camt.053.001.02", days.get()), nullptr);
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator("camt.052.001.02", days.get()));
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(creator->IsValid());
    EXPECT_EQ(Str(GetDefaultCamtFormat()->AsString()), "camt.052.001.02");
}

// ---------------------------------------------------------------------------
// Reading the samples

TEST(CamtRead, TheParseSampleGivesItsAccountBalancesAndEntries)
{
    // Leaves the test as skipped when the sample is absent; it comes first because ReadText would
    // otherwise return an empty document and the checks would fail for the wrong reason.
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kSampleParse);
    Reader reader;
    reader.Read(ReadText(SharedPath(kSampleParse)));
    EXPECT_TRUE(reader.creator->IsValid()) << reader.creator->GetResultText();
    ASSERT_EQ(reader.container.GetAccountCount(), 1);
    CHBCIBookingItemList* list = reader.List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Str(list->fAccount), "DE12345678901234567890");
    EXPECT_EQ(Str(list->fBank), "ABCDEFG1ABC");
    EXPECT_EQ(Str(list->fCurrency), "EUR");
    ASSERT_EQ(list->fItems.GetCount(), 2);
    // Makes sure that position 2 exists before it is used below; further balances are allowed.
    ASSERT_GE(list->fBalances.GetCount(), 2);
    CHBCIBookingBalance* closing = list->fBalances.At(2);
    EXPECT_EQ(closing->fKind, CHBCIBookingBalance::kClosing);
    // In cents, that is 110.50.
    EXPECT_EQ(closing->fAmount, 11050);
    CHBCIBookingItem* first = reader.Item(1);
    EXPECT_EQ(first->GetAmount(), 1000);
    EXPECT_EQ(Str(first->GetCurrency()), "EUR");
    EXPECT_TRUE(first->IsBooked());
    EXPECT_EQ(first->fBookingDate, DMYLong(int16_t{2018}, uint8_t{7}, uint8_t{20}));
    // A credit: the counter party is the debtor.
    EXPECT_EQ(Str(first->fCounterName), "Max Mustermann");
    EXPECT_EQ(Str(first->fCounterBank), "ABCDEFG2ABC");
    EXPECT_EQ(Str(first->fCodes[F::kPurposeCode]), "RINP");
    ASSERT_FALSE(first->fPurposeLines.empty());
    EXPECT_EQ(Str(first->fPurposeLines.front()), "Verwendungszweck 1");
}

// The independent parser's expected result of its own sample, where its
// fields correspond to ours.
TEST(CamtRead, TheGenkgoSampleAgreesWithItsExpectedParse)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kSampleGenkgo);
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kGenkgoExpected);
    const nlohmann::json expected = nlohmann::json::parse(ReadText(SharedPath(kGenkgoExpected)));
    Reader reader;
    reader.Read(ReadText(SharedPath(kSampleGenkgo)));
    const nlohmann::json& entries = expected["getEntries"];
    // Ends the test when the counts differ, so the loop cannot ask for an item that was not read.
    ASSERT_EQ(reader.List()->fItems.GetCount(), static_cast<int32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const nlohmann::json& entry = entries[i];
        // The JSON array counts from 0 and the item list from 1, hence i + 1.
        CHBCIBookingItem* item = reader.Item(static_cast<int32_t>(i + 1));
        SCOPED_TRACE(i);
        // The expected file holds the amount as a string of minor units, so the number is turned
        // into text before comparing.
        EXPECT_EQ(std::to_string(item->GetAmount()), entry["getAmount"]["getAmount"].get<std::string>());
        EXPECT_EQ(Str(item->GetCurrency()), entry["getAmount"]["getCurrency"]["getCode"].get<std::string>());
        EXPECT_EQ(Str(item->fReferences[F::kServicerReference]), entry["getAccountServicerReference"].get<std::string>());
        EXPECT_EQ(Str(item->fReferences[F::kPaymentInformationId]), entry["getBatchPaymentId"].get<std::string>());
        EXPECT_EQ(Str(item->fAdditionalEntryInfo), entry["getAdditionalInfo"].get<std::string>());
        EXPECT_EQ(item->fFlags[CHBCIBookingItem::kReversalFlag], entry["getReversalIndicator"].get<bool>());
        EXPECT_EQ(item->IsBooked(), entry["getStatus"].get<std::string>() == "BOOK");
        // Dates only: the zone offset is not converted here.
        EXPECT_EQ(Str(item->fBookingDate.AsISOString()), entry["getBookingDate"]["0"].get<std::string>().substr(0, 10));
        EXPECT_EQ(Str(item->fValueDate.AsISOString()), entry["getValueDate"]["0"].get<std::string>().substr(0, 10));
        const std::string code = entry["getBankTransactionCode"]["getProprietary"]["getCode"].get<std::string>();
        // Puts the four parts back together with plus signs, undoing the split of the reader. This
        // matches only while no part was emptied for being too long and the code has all four
        // parts.
        EXPECT_EQ(Str(item->fCodes[F::kTransactionType]) + "+" + Str(item->fCodes[F::kBusinessCode]) + "+" +
                      Str(item->fCodes[F::kPrimaNota]) + "+" + Str(item->fCodes[F::kTextKeyExtension]),
                  code);
    }
    // A batch of 20 without purpose of its own.
    CHBCIBookingItem* item = reader.Item(1);
    EXPECT_TRUE(item->fFlags[F::kBatchFlag]);
    EXPECT_EQ(item->fBookingTime, TimeLong(10, 15, 0));
    EXPECT_EQ(Str(item->fCounterName), "Company Name");
    EXPECT_EQ(Str(item->fOwnName), "NAME NAME");
}

TEST(CamtRead, TheReturnSampleIsInvalidButStillRead)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kSampleReturn);
    MessageElement message;
    Reader reader;
    reader.Read(ReadText(SharedPath(kSampleReturn)), &message.element);
    // The invalidity shows as at least one 9210 entry on the message element, while 3900 must not
    // appear: the document is invalid, yet its content was still taken.
    EXPECT_GE(message.CountOf(9210), 1U);
    EXPECT_EQ(message.CountOf(3900), 0U);
    // Having passed its findings to the element, the creator itself stays valid and has no text.
    // The second read below, without an element, shows the opposite.
    EXPECT_TRUE(reader.creator->IsValid());
    EXPECT_EQ(reader.creator->GetResultText(), "");
    ASSERT_NE(reader.Item(1), nullptr);
    CHBCIBookingItem& item = *reader.Item(1);
    EXPECT_EQ(item.GetAmount(), -5300);
    // The booked amount is the instructed one plus the charges: 50.00 and 3.00 make 53.00. The
    // instructed amount carries the minus of the debit, while the charges are kept positive.
    EXPECT_EQ(item.fAmounts[F::kInstructed].cents, -5000);
    EXPECT_EQ(Str(item.fAmounts[F::kCharges].currency), "EUR");
    EXPECT_EQ(item.fAmounts[F::kCharges].cents, 300);
    EXPECT_EQ(Str(item.fReferences[F::kMandateId]), "TEST1234");
    EXPECT_EQ(Str(item.fReferences[F::kCreditorId]), "DEE1234567890");
    EXPECT_EQ(Str(item.fCounterName), "Erwin Einzieher");
    EXPECT_EQ(Str(item.fAdditionalEntryInfo), "LS RUECKBELASTUNG");
    // The lines are joined with a bar, so a text is found in whichever line it stands, but a match
    // cannot run across two lines.
    std::string lines;
    for (const CStr255_AC& line : item.fInformationLines)
        lines += Str(CStr255_AC(line)) + "|";
    EXPECT_THAT(lines, HasSubstr("MS03"));
    EXPECT_THAT(lines, HasSubstr("3,00 (TEST1234)"));
    // The leading blanks belong to the expected text: they must survive the reading.
    EXPECT_THAT(lines, HasSubstr("  RUECKLASTSCHRIFT Sonstige Gruende"));

    // Without a message element the verdict stays for the caller.
    Reader file;
    file.Read(ReadText(SharedPath(kSampleReturn)));
    EXPECT_FALSE(file.creator->IsValid());
    EXPECT_THAT(file.creator->GetResultText(), HasSubstr("BICOrBEI"));
}

TEST(CamtRead, AValidDocumentGivesNoInvalidLines)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kSampleParse);
    MessageElement message;
    Reader reader;
    reader.Read(ReadText(SharedPath(kSampleParse)), &message.element);
    EXPECT_EQ(message.CountOf(9210), 0U);
}

TEST(CamtRead, ADocumentCutInsideAnEntryKeepsTheEntriesBeforeTheCut)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kSampleParse);
    const std::string whole = ReadText(SharedPath(kSampleParse));
    // The inner search finds the first entry; adding 1 moves the start past it, so that the outer
    // search finds the second.
    const std::size_t second = whole.find("<Ntry>", whole.find("<Ntry>") + 1);
    ASSERT_NE(second, std::string::npos);
    // Ends the text just before the direction of the second entry, which leaves that entry and its
    // enclosing elements open.
    const std::string cut = whole.substr(0, whole.find("<CdtDbtInd>", second));
    MessageElement message;
    Reader reader;
    reader.Read(cut, &message.element);
    EXPECT_GE(message.CountOf(9210), 1U);
    ASSERT_NE(reader.List(), nullptr);
    // At least one, not exactly one: whether the half entry is kept as well is left open, and only
    // the complete first one is checked.
    ASSERT_GE(reader.List()->fItems.GetCount(), 1);
    EXPECT_EQ(reader.Item(1)->GetAmount(), 1000);
    EXPECT_EQ(Str(reader.Item(1)->fCounterName), "Max Mustermann");
}

TEST(CamtRead, EmptyOrForeignBytesGiveNoListsAndNoCrash)
{
    // Three ways to hold no report: no bytes, bytes that are not XML, and well-formed XML whose
    // root has neither namespace nor content. Each must leave the container empty and the creator
    // invalid.
    for (const char* bytes : {"", "not xml", "<Document/>"}) {
        Reader reader;
        reader.Read(bytes);
        EXPECT_EQ(reader.container.GetAccountCount(), 0) << bytes;
        EXPECT_FALSE(reader.creator->IsValid()) << bytes;
    }
}

// ---------------------------------------------------------------------------
// Small documents for the single rules

std::string Document(const std::string& reportBody)
{
    // Wraps the given elements into one report for one account. The account names no currency, and
    // reportBody follows directly after it, so a test supplies just the part it is about.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02\"><BkToCstmrAcctRpt>"
           "<GrpHdr><MsgId>M</MsgId><CreDtTm>2024-03-01T10:00:00</CreDtTm></GrpHdr>"
           "<Rpt><Id>R</Id><CreDtTm>2024-03-01T10:00:00</CreDtTm>"
           "<Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>" +
           reportBody + "</Rpt></BkToCstmrAcctRpt></Document>";
}

// Builds one booked entry of 1.00 EUR. The argument extra goes between the direction and the
// status, where the reversal indicator belongs, and details go last. Some tests insert more text
// by position, so the order of the pieces and the closing tag matter to them.
std::string Entry(const std::string& indicator, const std::string& entryCode, const std::string& details,
                  const std::string& extra = "")
{
    return "<Ntry><Amt Ccy=\"EUR\">1.00</Amt><CdtDbtInd>" + indicator + "</CdtDbtInd>" + extra +
           "<Sts>BOOK</Sts><BkTxCd><Prtry><Cd>" + entryCode + "</Cd><Issr>DK</Issr></Prtry></BkTxCd>" + details +
           "</Ntry>";
}

// Names both sides with different names and accounts, so that taking the wrong side shows in the
// result.
const std::string kParties = "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Debtor</Nm></Dbtr><DbtrAcct><Id><IBAN>"
                             "DE89370400440532013000</IBAN></Id></DbtrAcct><Cdtr><Nm>Creditor</Nm></Cdtr><CdtrAcct>"
                             "<Id><IBAN>DE02120300000000202051</IBAN></Id></CdtrAcct></RltdPties></TxDtls></NtryDtls>";

TEST(CamtRead, AReportWithoutCurrencyAndEntriesIsInEuro)
{
    Reader reader;
    reader.Read(Document(""));
    ASSERT_NE(reader.List(), nullptr);
    // The report names no currency, so EUR is the fallback. A list must exist even though the
    // report has no entries.
    EXPECT_EQ(Str(reader.List()->fCurrency), "EUR");
}

struct DirectionCase {
    const char* name;
    std::string indicator;
    std::string code;
    std::string extra;
    const char* counterName;
    const char* counterAccount;
};

class CamtDirection : public ::testing::TestWithParam<DirectionCase> {};

// A debit normally has the creditor as counter party and a credit the debtor. A return code or the
// reversal indicator turns this round, because the money then flows back.
TEST_P(CamtDirection, TakesTheCounterPartyFromTheRightSide)
{
    const DirectionCase& c = GetParam();
    Reader reader;
    reader.Read(Document(Entry(c.indicator, c.code, kParties, c.extra)));
    ASSERT_NE(reader.Item(1), nullptr);
    EXPECT_EQ(Str(reader.Item(1)->fCounterName), c.counterName);
    EXPECT_EQ(Str(reader.Item(1)->fCounterAccount), c.counterAccount);
}

// Codes 109, 009 and 159 mark returns and swap the side without any indicator. The indicator swaps
// it for ordinary codes, written either as true or as 1. For example, DBIT with 116 gives the
// creditor, and the same entry with the indicator gives the debtor.
const DirectionCase kDirections[] = {
    {"debit", "DBIT", "NMSC+116", "", "Creditor", "DE02120300000000202051"},
    {"debit return 109", "DBIT", "NMSC+109", "", "Debtor", "DE89370400440532013000"},
    {"debit return 009", "DBIT", "NMSC+009", "", "Debtor", "DE89370400440532013000"},
    {"credit", "CRDT", "NMSC+166", "", "Debtor", "DE89370400440532013000"},
    {"credit return 159", "CRDT", "NMSC+159", "", "Creditor", "DE02120300000000202051"},
    {"reversed debit", "DBIT", "NMSC+116", "<RvslInd>true</RvslInd>", "Debtor", "DE89370400440532013000"},
    {"reversed credit", "CRDT", "NMSC+166", "<RvslInd>1</RvslInd>", "Creditor", "DE02120300000000202051"},
};
INSTANTIATE_TEST_SUITE_P(Rules, CamtDirection, ::testing::ValuesIn(kDirections),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.name); });

struct SplitCase {
    const char* code;
    // In the order of the code: transaction type, business code, prima nota, text key extension.
    const char* parts[4];
};

class CamtCodeSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CamtCodeSplit, CutsAtPlusSignsAndEmptiesLongParts)
{
    const SplitCase& c = GetParam();
    std::unique_ptr<CHBCIBookingDaysCreator> days(NewBookingDaysCreator(0));
    std::unique_ptr<CHBCIBookingItem> item(days->NewBookingItem());
    SplitCamtTransactionCode(c.code, *item);
    EXPECT_EQ(Str(item->fCodes[F::kTransactionType]), c.parts[0]);
    EXPECT_EQ(Str(item->fCodes[F::kBusinessCode]), c.parts[1]);
    EXPECT_EQ(Str(item->fCodes[F::kPrimaNota]), c.parts[2]);
    EXPECT_EQ(Str(item->fCodes[F::kTextKeyExtension]), c.parts[3]);
}

// A part that is too long is emptied, not shortened, and the parts after it keep their places:
// NMSCX has five characters and is dropped, while 201 is still the business code. Only the first
// three plus signs cut, so the fourth part may contain one: D+E has three characters and stays,
// DE+F has four and is emptied.
const SplitCase kSplits[] = {
    {"NMSC+201+9310+997", {"NMSC", "201", "9310", "997"}},
    {"NMSCX+201+9310+997", {"", "201", "9310", "997"}},
    {"NMSC+2011+12345678901+9970", {"NMSC", "", "", ""}},
    {"NMSC+201", {"NMSC", "201", "", ""}},
    {"", {"", "", "", ""}},
    {"A+B+C+D+E", {"A", "B", "C", "D+E"}},
    {"A+B+C+DE+F", {"A", "B", "C", ""}},
};
INSTANTIATE_TEST_SUITE_P(Rules, CamtCodeSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.code); });

TEST(CamtRead, TwoTransactionsMakeABatchWithDetailItems)
{
    const std::string tx = "<TxDtls><RltdPties><Cdtr><Nm>A</Nm></Cdtr></RltdPties></TxDtls>";
    Reader reader;
    // The stated number of transactions and the number of details are both 2, so the test does not
    // tell which of them the reader goes by.
    reader.Read(Document(Entry("DBIT", "NMSC+191", "<NtryDtls><Btch><NbOfTxs>2</NbOfTxs></Btch>" + tx + tx +
                                                       "</NtryDtls>")));
    ASSERT_NE(reader.Item(1), nullptr);
    CHBCIBookingItem& item = *reader.Item(1);
    EXPECT_TRUE(item.fFlags[F::kBatchFlag]);
    EXPECT_EQ(item.fSubItems.GetCount(), 2);
    ASSERT_EQ(item.fPurposeLines.size(), 1U);
    // The entry has no purpose of its own, so the reader supplies this line with the number of
    // items.
    EXPECT_EQ(Str(item.fPurposeLines.front()), "Sammelbuchung mit 2 Posten");
    EXPECT_EQ(Str(item.fSubItems.At(2)->fCounterName), "A");
    // The details do not name the owner's account; each sub item takes it over from the report.
    EXPECT_EQ(Str(item.fSubItems.At(2)->fOwnAccount), "DE02120300000000202051");
}

TEST(CamtRead, ALongEntryInformationBecomesTwoLines)
{
    // 600 characters, more than one string of 255 can hold. The text is cut into pieces of 255:
    // the a's and the b's become two information lines, the 90 c's are dropped, and the single
    // field for short texts stays empty.
    const std::string info = std::string(255, 'a') + std::string(255, 'b') + std::string(90, 'c');
    Reader longInfo;
    std::string entry = Entry("CRDT", "NMSC+166", "");
    // 7 is the length of the closing tag </Ntry>, so the new element becomes the last one inside
    // the entry.
    entry.insert(entry.size() - 7, "<AddtlNtryInf>" + info + "</AddtlNtryInf>");
    longInfo.Read(Document(entry));
    ASSERT_NE(longInfo.Item(1), nullptr);
    CHBCIBookingItem& item = *longInfo.Item(1);
    EXPECT_EQ(Str(item.fAdditionalEntryInfo), "");
    ASSERT_EQ(item.fInformationLines.size(), 2U);
    EXPECT_EQ(Str(item.fInformationLines[0]), std::string(255, 'a'));
    EXPECT_EQ(Str(item.fInformationLines[1]), std::string(255, 'b'));
}

TEST(CamtRead, DatesWithAndWithoutTime)
{
    Reader reader;
    std::string entry = Entry("CRDT", "NMSC+166", "");
    // Placed before the transaction code and so after the status. The booking date comes with a
    // time, the value date without one.
    entry.insert(entry.find("<BkTxCd>"),
                 "<BookgDt><DtTm>2024-03-01T13:14:15+01:00</DtTm></BookgDt><ValDt><Dt>2024-03-04</Dt></ValDt>");
    reader.Read(Document(entry));
    ASSERT_NE(reader.Item(1), nullptr);
    EXPECT_EQ(reader.Item(1)->fBookingDate, DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{1}));
    // The time is taken as written: 13:14:15 stays, and the offset of one hour is not applied.
    EXPECT_EQ(reader.Item(1)->fBookingTime, TimeLong(13, 14, 15));
    EXPECT_EQ(reader.Item(1)->fValueDate, DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{4}));
    // A plain date leaves the time at its default value, which the builder in turn writes as a
    // date without time.
    EXPECT_EQ(reader.Item(1)->fValueTime, TimeLong());
}

// ---------------------------------------------------------------------------
// Building

TEST(CamtBuild, AnEmptyListGivesTheBareTree)
{
    // Serves here only for its creator; nothing is read.
    Reader reader;
    ListToBuild build;
    const std::string bytes = build.Build(*reader.creator);
    EXPECT_THAT(bytes, HasSubstr("<Document"));
    EXPECT_EQ(bytes.find("<Rpt>"), std::string::npos);
}

TEST(CamtBuild, AReportWithoutMessageIdIsNamedByItsCreationTime)
{
    Reader reader;
    ListToBuild build;
    build.Add(-1234);
    bool valid = false;
    std::string errors;
    const std::string bytes = build.Build(*reader.creator, &valid, &errors);
    EXPECT_TRUE(valid) << errors << bytes;
    ExpectXmlLintValid(bytes);
    // 9 is the length of the tag <CreDtTm>, so from points at the time itself. The first such
    // element is used, and both generated ids are expected to repeat its text exactly.
    const std::size_t from = bytes.find("<CreDtTm>") + 9;
    const std::string created = bytes.substr(from, bytes.find("</CreDtTm>") - from);
    EXPECT_THAT(bytes, HasSubstr("<MsgId>" + created + "-Zentavo</MsgId>"));
    EXPECT_THAT(bytes, HasSubstr("<Id>" + created + "-Zentavo</Id>"));
}

struct BuildCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes through the two parameters.
    void (*fill)(CHBCIBookingItem& item, CHBCIBookingItemList& list);
    const char* present;
    // Null when there is nothing that must be missing.
    const char* absent;
};

class CamtBuildRule : public ::testing::TestWithParam<BuildCase> {};

TEST_P(CamtBuildRule, WritesWhatTheItemHolds)
{
    const BuildCase& c = GetParam();
    Reader reader;
    ListToBuild build;
    // The case starts from a debit of 12.34 EUR. The owner is therefore the debtor and the counter
    // party the creditor, which is why the table looks for CdtrAgt and CdtrAcct.
    c.fill(build.Add(-1234), build.list);
    bool valid = false;
    std::string errors;
    const std::string bytes = build.Build(*reader.creator, &valid, &errors);
    EXPECT_TRUE(valid) << errors << bytes;
    ExpectXmlLintValid(bytes);
    EXPECT_THAT(bytes, HasSubstr(c.present));
    if (c.absent != nullptr) {
        EXPECT_EQ(bytes.find(c.absent), std::string::npos) << bytes;
    }
}

// The sign of cents decides the direction in the document and the amount is written without it:
// -250 becomes 2.50 with DBIT.
void AddBalance(CHBCIBookingItemList& list, int32_t kind, int64_t cents)
{
    auto* balance = new CHBCIBookingBalance();
    balance->fKind = kind;
    balance->fAmount = cents;
    balance->fCurrency = CStr255_AC("EUR");
    balance->fDate = DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{1});
    list.fBalances.Add(balance);
}

// Each case changes the same basic item in one respect and must still give a valid document. Two
// cases change nothing at all; they check the defaults, a date without time and an empty
// transaction code. The bank field takes two forms: eight digits are written as a clearing member,
// a BIC as a BIC.
const BuildCase kBuildRules[] = {
    {"booking without time", [](CHBCIBookingItem&, CHBCIBookingItemList&) {},
     "<BookgDt><Dt>2024-03-01</Dt></BookgDt>", "<DtTm>"},
    {"booking with time", [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fBookingTime = TimeLong(9, 30, 0); },
     "<BookgDt><DtTm>2024-03-01T09:30:00", nullptr},
    {"bank code as clearing member",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fCounterBank = CStr255_AC("37040044"); },
     "<ClrSysId><Cd>DEBLZ</Cd></ClrSysId><MmbId>37040044</MmbId>", "<CdtrAgt><FinInstnId><BIC>"},
    {"BIC of eleven", [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fCounterBank = CStr255_AC("COBADEFFXXX"); },
     "<CdtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC>", "DEBLZ"},
    // The schema's IBAN has no blanks.
    {"grouped IBAN written joined",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fCounterAccount = CStr255_AC("DE89 3704 0044 0532 0130 00"); },
     "<CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN>", "<Othr>"},
    {"account number as other id",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fCounterAccount = CStr255_AC("0532013000"); },
     "<CdtrAcct><Id><Othr><Id>0532013000</Id>", nullptr},
    // No code parts: no proprietary code, whose Cd would be empty and invalid.
    {"no code parts", [](CHBCIBookingItem&, CHBCIBookingItemList&) {}, "<BkTxCd></BkTxCd>", "<Prtry>"},
    {"code parts joined",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) {
         item.fCodes[F::kTransactionType] = CStr255_AC("NMSC");
         // Only the first two of the four parts are set. The join must stop after the last filled
         // one, so no plus sign may follow 116.
         item.fCodes[F::kBusinessCode] = CStr255_AC("116");
     },
     "<Prtry><Cd>NMSC+116</Cd><Issr>DK</Issr></Prtry>", "NMSC+116+"},
    {"reversed debit names the owner creditor",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) {
         // On a debit the owner would be the debtor. The reversal swaps the sides, so Erika must
         // not appear as the debtor.
         item.fFlags[CHBCIBookingItem::kReversalFlag] = true;
         item.fCounterName = CStr255_AC("Shop");
     },
     "<RvslInd>true</RvslInd>", "<Dbtr><Nm>Erika"},
    {"instructed amount positive",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) { item.fAmounts[F::kInstructed] = {CStr255_AC("USD"), -1500}; },
     "<InstdAmt><Amt Ccy=\"USD\">15.00</Amt>", nullptr},
    {"references and creditor id",
     [](CHBCIBookingItem& item, CHBCIBookingItemList&) {
         item.fReferences[F::kEndToEndId] = CStr255_AC("E2E");
         item.fReferences[F::kMandateId] = CStr255_AC("M-1");
         item.fReferences[F::kCreditorId] = CStr255_AC("DE98ZZZ09999999999");
         // \x8A is the ä of Mac OS Roman. It has to be converted to UTF-8 when written, otherwise
         // the document would not be valid XML.
         item.fPurposeLines = {CStr255_AC("Miete"), CStr255_AC("M\x8Arz")};
     },
     "<Othr><Id>DE98ZZZ09999999999</Id></Othr>", nullptr},
    {"balances by kind",
     [](CHBCIBookingItem&, CHBCIBookingItemList& list) {
         // The opening balance is there to be told apart from the closing one: the expected text
         // ties the code CLBD to 2.50 and DBIT, so mixed-up kinds would show.
         AddBalance(list, CHBCIBookingBalance::kOpening, 100);
         AddBalance(list, CHBCIBookingBalance::kClosing, -250);
     },
     "<Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">2.50</Amt><CdtDbtInd>DBIT</CdtDbtInd>", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rules, CamtBuildRule, ::testing::ValuesIn(kBuildRules),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.name); });

TEST(CamtBuild, ABalanceOfAnotherKindHasNoType)
{
    Reader reader;
    ListToBuild build;
    build.Add(100);
    AddBalance(build.list, 3, 100);
    // The verdict is not asked for here; the test looks only at the missing type.
    const std::string bytes = build.Build(*reader.creator);
    EXPECT_THAT(bytes, HasSubstr("<Bal><Amt"));
    EXPECT_EQ(bytes.find("<Tp>"), std::string::npos);
}

// What we build reads back into the same item.
TEST(CamtBuild, ABuiltReportReadsBack)
{
    // One creator serves both directions: it first builds from the list and then reads its own
    // bytes into the container.
    Reader reader;
    ListToBuild build;
    CHBCIBookingItem& item = build.Add(-1234);
    item.fCounterName = CStr255_AC("Stadtwerke");
    item.fCounterAccount = CStr255_AC("DE89370400440532013000");
    item.fCounterBank = CStr255_AC("COBADEFFXXX");
    item.fReferences[F::kEndToEndId] = CStr255_AC("E2E-7");
    item.fCodes[F::kTransactionType] = CStr255_AC("NMSC");
    // 105 is not among the return codes tested above, so the counter party of this debit is
    // written and read back as the creditor.
    item.fCodes[F::kBusinessCode] = CStr255_AC("105");
    item.fPurposeLines = {CStr255_AC("Abschlag M\x8Arz")};
    const std::string bytes = build.Build(*reader.creator);
    reader.Read(bytes);
    EXPECT_TRUE(reader.creator->IsValid()) << reader.creator->GetResultText();
    ASSERT_NE(reader.Item(1), nullptr);
    CHBCIBookingItem& back = *reader.Item(1);
    EXPECT_EQ(back.GetAmount(), -1234);
    EXPECT_EQ(Str(back.fCounterName), "Stadtwerke");
    EXPECT_EQ(Str(back.fCounterAccount), "DE89370400440532013000");
    EXPECT_EQ(Str(back.fCounterBank), "COBADEFFXXX");
    EXPECT_EQ(Str(back.fOwnName), "Erika Mustermann");
    EXPECT_EQ(Str(back.fReferences[F::kEndToEndId]), "E2E-7");
    EXPECT_EQ(Str(back.fCodes[F::kBusinessCode]), "105");
    ASSERT_EQ(back.fPurposeLines.size(), 1U);
    // The ä went out as UTF-8 and must come back as the single Mac OS Roman byte.
    EXPECT_EQ(Str(back.fPurposeLines.front()), "Abschlag M\x8Arz");
    EXPECT_EQ(back.fBookingDate, DMYLong(int16_t{2024}, uint8_t{3}, uint8_t{1}));
}

} // namespace

}  // namespace CHBCISepaCamtDocumentCreator_test

#undef SKIP_WITHOUT_SHARED
