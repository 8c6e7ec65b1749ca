// Shared helpers of the pain schema tests: one traits struct per version,
// trees filled through the accessors along the paths the document creators
// take, writing and reading through CXMLDocument, the message keys of a
// validation text, and xmllint with the schema files of the outside data
// folder as the judge (skipped with a message when xmllint or a file is
// absent).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../xml/XMLTestTools.h"
#include "CXMLDocument.h"
#include "SepaPain_001_001_02.h"
#include "SepaPain_001_001_03.h"
#include "SepaPain_001_002_02.h"
#include "SepaPain_001_002_03.h"
#include "SepaPain_001_003_03.h"
#include "SepaPain_008_001_01.h"
#include "SepaPain_008_001_02.h"
#include "SepaPain_008_002_01.h"
#include "SepaPain_008_002_02.h"
#include "SepaPain_008_003_02.h"
#include "SharedTestData.h"

namespace sepatest {

// kJudge: the German banks' schema that shares this version's SEPA facets;
// the document is renamed to its namespace before xmllint judges it.
#define SEPA_PAIN_VERSION(Struct, Ns, Version, Judge, Debit)                                                      \
    struct Struct {                                                                                                \
        using Document = Ns::CSepaDocument;                                                                        \
        static Document* New() { return Ns::NewSepaDocument(); }                                                   \
        static constexpr const char* kVersion = Version;                                                          \
        static constexpr const char* kJudge = Judge;                                                              \
        static constexpr const char* kURN = Ns::kNamespaceURN;                                                    \
        static constexpr bool kDebit = Debit;                                                                     \
    };
SEPA_PAIN_VERSION(Pain001_001_03, SepaPain_001_001_03, "001.001.03", "001.003.03", false)
SEPA_PAIN_VERSION(Pain001_002_03, SepaPain_001_002_03, "001.002.03", "001.002.03", false)
SEPA_PAIN_VERSION(Pain001_003_03, SepaPain_001_003_03, "001.003.03", "001.003.03", false)
SEPA_PAIN_VERSION(Pain008_001_02, SepaPain_008_001_02, "008.001.02", "008.003.02", true)
SEPA_PAIN_VERSION(Pain008_002_02, SepaPain_008_002_02, "008.002.02", "008.002.02", true)
SEPA_PAIN_VERSION(Pain008_003_02, SepaPain_008_003_02, "008.003.02", "008.003.02", true)
#undef SEPA_PAIN_VERSION

using AllVersions =
    ::testing::Types<Pain001_001_03, Pain001_002_03, Pain001_003_03, Pain008_001_02, Pain008_002_02, Pain008_003_02>;

struct VersionNames {
    template <class V>
    static std::string GetName(int)
    {
        std::string name = std::string("pain_") + V::kVersion;
        for (char& c : name) {
            if (c == '.')
                c = '_';
        }
        return name;
    }
};

inline std::string SchemaPath(const std::string& version)
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/pain." + version + ".xsd";
}

// Whether the official schema of `version` is there; it comes with the shared
// test data, so without it the running test is marked skipped.
inline bool HaveSchema(const std::string& version)
{
    return shared_data::Have(SchemaPath(version));
}

#define SKIP_WITHOUT_SCHEMA(version)                                                                              \
    do {                                                                                                           \
        SKIP_WITHOUT_XMLLINT();                                                                                    \
        if (!sepatest::HaveSchema(version))                                                                        \
            GTEST_SKIP() << "the schema " << sepatest::SchemaPath(version) << " is not there";                     \
    } while (0)

// xmllint's verdict on the bytes against the schema of `version`.
inline xmltest::CommandResult XmlLintSchema(const std::string& bytes, const std::string& version)
{
    return xmltest::XmlLint(bytes, "--noout --schema " + SchemaPath(version));
}

inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The document in another version's namespace and schema location.
inline std::string Renamed(std::string bytes, const std::string& from, const std::string& to)
{
    ReplaceAll(bytes, "pain." + from, "pain." + to);
    return bytes;
}

// The message keys of a validation text, line by line, found by matching
// each line against the localized texts of the keys.
inline std::vector<std::string> MessageKeys(const std::string& errorText)
{
    static const char* const kKeys[] = {
        "XMLValidationNotOptional",           "XMLValidationTextPattern",
        "XMLValidationTextEnumeration",       "XMLValidationTextInvalidValue",
        "XMLValidationTextStringLength",      "XMLValidationTextNumberRestriction",
        "XMLValidationTextTotalNumberOfDigits", "XMLValidationTextNumberOfFractions",
        "XMLValidationBadChoiceNone",         "XMLValidationBadChoiceMore",
        "XMLValidationMultipleOccurs",
    };
    std::vector<std::string> keys;
    std::size_t from = 0;
    while (from < errorText.size()) {
        std::size_t end = errorText.find('\n', from);
        if (end == std::string::npos)
            end = errorText.size();
        const std::string line = errorText.substr(from, end - from);
        std::string found = "?" + line;
        for (const char* key : kKeys) {
            std::string pattern;
            const std::string text = GetXMLLocalizedText(key);
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                    pattern += ".*";
                    ++i;
                } else if (std::string("\\^$.|?*+()[]{}").find(text[i]) != std::string::npos) {
                    pattern += '\\';
                    pattern += text[i];
                } else {
                    pattern += text[i];
                }
            }
            if (std::regex_match(line, std::regex(pattern))) {
                found = key;
                break;
            }
        }
        keys.push_back(found);
        from = end + 1;
    }
    return keys;
}

inline std::string Write(CXMLDocument& document)
{
    xmltest::OutputStream out;
    document.Write(false, *out);
    return out.Bytes();
}

// A document with a fresh root of the version.
template <class V>
struct Doc {
    Doc() : document("1.0", "UTF-8"), root(V::New()) { document.SetRootElement(root); }
    // Reads bytes into the fresh root.
    void Read(const std::string& bytes)
    {
        xmltest::StringStream stream(bytes);
        document.Read(*stream);
    }
    std::string Bytes() { return Write(document); }
    bool Validate(std::string& errors) { return document.Validate(errors); }

    CXMLDocument document;
    typename V::Document* root;
};

// What a filled tree holds; the mutations change one thing of it.
struct FillOptions {
    int blocks = 1;           // PmtInf
    int transactions = 1;     // per PmtInf
    bool bics = true;         // false: agents "NOTPROVIDED" or left out where the version allows
    bool structured = false;  // the first transaction's remittance as creditor reference
    bool skipEndToEndId = false;
    bool referenceWithoutType = false; // early versions: the first creditor reference without its type
};

// One way of filling a tree, named for the trace.
struct FillCase {
    const char* name;
    FillOptions options;
};

// The filled tree written, read back into a fresh tree, written again: the
// same bytes, no read error, and the tree read back is valid.
template <class V, class FillTree>
void ExpectWriteReadWriteSame(FillTree fill)
{
    Doc<V> doc;
    fill(doc.root);
    const std::string bytes = doc.Bytes();
    Doc<V> back;
    back.Read(bytes);
    EXPECT_EQ(back.document.GetReadError(), nullptr);
    EXPECT_EQ(back.Bytes(), bytes);
    std::string errors;
    EXPECT_TRUE(back.Validate(errors)) << errors;
}

inline const char* kIbans[] = {"DE02120300000000202051", "DE02500105170137075030", "DE89370400440532013000",
                               "AT611904300234573201"};
inline const char* kBics[] = {"BYLADEM1001", "INGDDEFFXXX", "COBADEFF", "GIBAATWW"};

inline std::string Index(const char* prefix, int a, int b = -1)
{
    std::string text = std::string(prefix) + std::to_string(a);
    if (b >= 0)
        text += "-" + std::to_string(b);
    return text;
}

// An agent: the BIC, or where the version has the choice and no BIC is
// wanted, "Othr"/"Id" "NOTPROVIDED".
template <class Agent>
void FillAgent(Agent* agent, const char* bic, bool withBic)
{
    auto* id = agent->GetFinInstnId();
    if constexpr (requires { id->GetOthr(); }) {
        if (!withBic) {
            id->GetOthr()->GetId()->SetValueCString("NOTPROVIDED");
            return;
        }
    }
    id->GetBIC()->SetValueCString(bic);
}

template <class Party>
void FillAddress(Party* party, int n)
{
    auto* address = party->GetPstlAdr();
    address->GetCtry()->SetValueCString("DE");
    for (const char* line : {"Hauptstra\xC3\x9F" "e 1", "80331 M\xC3\xBCnchen"}) {
        auto* adrLine = address->NewAdrLine();
        address->AddAdrLine(adrLine);
        adrLine->SetValueCString((std::string(line) + (n > 0 ? " " + std::to_string(n) : "")).c_str());
    }
}

template <class Remittance>
void FillRemittance(Remittance* rmtInf, bool structured, int n)
{
    if (structured) {
        auto* ref = rmtInf->GetStrd()->GetCdtrRefInf();
        ref->GetTp()->GetCdOrPrtry()->GetCd()->SetValueCString("SCOR");
        ref->GetRef()->SetValueCString("RF18539007547034");
    } else {
        rmtInf->GetUstrd()->SetValueCString(Index("Rechnung Nr. ", n).c_str());
    }
}

// The end-to-end id; with skipEndToEndId the first payment has only the
// optional InstrId, so that its PmtId stays present without the mandatory id.
template <class PaymentId>
void SetPaymentId(PaymentId* id, const FillOptions& o, int b, int t, int n)
{
    if (o.skipEndToEndId && n == 0)
        id->GetInstrId()->SetValueCString("INSTR-1");
    else
        id->GetEndToEndId()->SetValueCString(Index("E2E/", b, t).c_str());
}

template <class Header>
void FillHeader(Header* header, int count, const char* sum)
{
    header->GetMsgId()->SetValueCString("MSG-2026/12 13:1");
    header->GetCreDtTm()->SetValueCString("2026-12-13T10:15:00+01:00");
    header->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
    header->GetCtrlSum()->SetValueCString(sum);
    header->GetInitgPty()->GetNm()->SetValueCString("Zentavo Test GmbH");
}

// A new PmtInf appended to the message, with its head filled.
template <class Message>
auto NewBlock(Message* message, int b, const char* method, const char* batch, int transactions)
{
    auto* block = message->NewPmtInf();
    message->AddPmtInf(block);
    block->GetPmtInfId()->SetValueCString(Index("PMT ", b).c_str());
    block->GetPmtMtd()->SetValueCString(method);
    block->GetBtchBookg()->SetValueCString(batch);
    block->GetNbOfTxs()->SetValueCString(std::to_string(transactions).c_str());
    block->GetCtrlSum()->SetValueCString("1.0");
    return block;
}

// Amounts 1.5, 2.5, ...: the sum of n of them.
inline std::string SumOf(int n)
{
    const int halves = n * n + 2 * n; // sum of (2k+1)/2 for k = 1..n, doubled
    return std::to_string(halves / 2) + (halves % 2 != 0 ? ".5" : ".0");
}

template <class V>
void FillCreditTransfer(typename V::Document* root, const FillOptions& o)
{
    auto* message = root->GetCstmrCdtTrfInitn();
    FillHeader(message->GetGrpHdr(), o.blocks * o.transactions, SumOf(o.blocks * o.transactions).c_str());
    int n = 0;
    for (int b = 0; b < o.blocks; ++b) {
        auto* block = NewBlock(message, b, "TRF", "true", o.transactions);
        block->GetPmtTpInf()->GetSvcLvl()->GetCd()->SetValueCString("SEPA");
        block->GetReqdExctnDt()->SetValueCString("2026-12-14");
        block->GetDbtr()->GetNm()->SetValueCString("M\xC3\xBCller, Anna");
        FillAddress(block->GetDbtr(), b);
        block->GetDbtrAcct()->GetId()->GetIBAN()->SetValueCString(kIbans[b % 4]);
        FillAgent(block->GetDbtrAgt(), kBics[b % 4], o.bics);
        block->GetChrgBr()->SetValueCString("SLEV");
        for (int t = 0; t < o.transactions; ++t, ++n) {
            auto* tx = block->NewCdtTrfTxInf();
            block->AddCdtTrfTxInf(tx);
            SetPaymentId(tx->GetPmtId(), o, b, t, n);
            auto* amount = tx->GetAmt()->GetInstdAmt();
            amount->SetDouble(1.5 + n, 2);
            amount->GetCcy()->SetValueCString("EUR");
            // The creditor agent may be left out where the version allows it.
            constexpr bool optionalCreditorAgent = std::string_view(V::kVersion) != "001.002.03";
            if (o.bics || !optionalCreditorAgent)
                tx->GetCdtrAgt()->GetFinInstnId()->GetBIC()->SetValueCString(kBics[(n + 1) % 4]);
            tx->GetCdtr()->GetNm()->SetValueCString(Index("Empf\xC3\xA4nger ", n).c_str());
            tx->GetCdtrAcct()->GetId()->GetIBAN()->SetValueCString(kIbans[(n + 1) % 4]);
            tx->GetPurp()->GetCd()->SetValueCString("GDDS");
            FillRemittance(tx->GetRmtInf(), o.structured && n == 0, n);
        }
    }
}

template <class V>
void FillDirectDebit(typename V::Document* root, const FillOptions& o)
{
    auto* message = root->GetCstmrDrctDbtInitn();
    FillHeader(message->GetGrpHdr(), o.blocks * o.transactions, SumOf(o.blocks * o.transactions).c_str());
    int n = 0;
    for (int b = 0; b < o.blocks; ++b) {
        auto* block = NewBlock(message, b, "DD", "false", o.transactions);
        auto* type = block->GetPmtTpInf();
        type->GetSvcLvl()->GetCd()->SetValueCString("SEPA");
        type->GetLclInstrm()->GetCd()->SetValueCString(b % 2 == 0 ? "CORE" : "B2B");
        type->GetSeqTp()->SetValueCString(b % 2 == 0 ? "FRST" : "RCUR");
        block->GetReqdColltnDt()->SetValueCString("2026-12-18");
        block->GetCdtr()->GetNm()->SetValueCString("Verein f\xC3\xBCr Tests e.V.");
        FillAddress(block->GetCdtr(), b);
        block->GetCdtrAcct()->GetId()->GetIBAN()->SetValueCString(kIbans[b % 4]);
        FillAgent(block->GetCdtrAgt(), kBics[b % 4], o.bics);
        block->GetChrgBr()->SetValueCString("SLEV");
        auto* other = block->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthr();
        other->GetId()->SetValueCString("DE98ZZZ09999999999");
        other->GetSchmeNm()->GetPrtry()->SetValueCString("SEPA");
        for (int t = 0; t < o.transactions; ++t, ++n) {
            auto* tx = block->NewDrctDbtTxInf();
            block->AddDrctDbtTxInf(tx);
            SetPaymentId(tx->GetPmtId(), o, b, t, n);
            auto* amount = tx->GetInstdAmt();
            amount->SetDouble(1.5 + n, 2);
            amount->GetCcy()->SetValueCString("EUR");
            auto* mandate = tx->GetDrctDbtTx()->GetMndtRltdInf();
            mandate->GetMndtId()->SetValueCString(Index("MANDAT-", n).c_str());
            mandate->GetDtOfSgntr()->SetValueCString("2025-01-31");
            mandate->GetAmdmntInd()->SetValueCString("false");
            if (o.structured && n == 0) {
                // The creditor id may stand with the mandate instead of the block.
                auto* txOther = tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthr();
                txOther->GetId()->SetValueCString("DE98ZZZ09999999999");
                txOther->GetSchmeNm()->GetPrtry()->SetValueCString("SEPA");
            }
            FillAgent(tx->GetDbtrAgt(), kBics[(n + 1) % 4], o.bics);
            tx->GetDbtr()->GetNm()->SetValueCString(Index("Schuldner ", n).c_str());
            tx->GetDbtrAcct()->GetId()->GetIBAN()->SetValueCString(kIbans[(n + 1) % 4]);
            tx->GetPurp()->GetCd()->SetValueCString("OTHR");
            FillRemittance(tx->GetRmtInf(), o.structured && n == 0, n);
        }
    }
}

template <class V>
void Fill(typename V::Document* root, const FillOptions& o = {})
{
    if constexpr (V::kDebit)
        FillDirectDebit<V>(root, o);
    else
        FillCreditTransfer<V>(root, o);
}

// ---------------------------------------------------------------------------
// The roles of a block and a payment, alike in transfers and debits: the
// block's own party, account and agent (the debtor's of a transfer, the
// creditor's of a debit), a payment's counter-party, account and agent, and
// its amount.

template <class V, class Block>
auto* BlockPartyOf(Block* block)
{
    if constexpr (V::kDebit)
        return block->GetCdtr();
    else
        return block->GetDbtr();
}

template <class V, class Block>
auto* BlockAccountOf(Block* block)
{
    if constexpr (V::kDebit)
        return block->GetCdtrAcct();
    else
        return block->GetDbtrAcct();
}

template <class V, class Block>
auto* BlockAgentOf(Block* block)
{
    if constexpr (V::kDebit)
        return block->GetCdtrAgt();
    else
        return block->GetDbtrAgt();
}

// The index-th payment of the block from 1.
template <class V, class Block>
auto* TransactionOf(Block* block, int32_t index)
{
    if constexpr (V::kDebit)
        return block->GetDrctDbtTxInf(index);
    else
        return block->GetCdtTrfTxInf(index);
}

// A new payment appended to the block.
template <class V, class Block>
auto* NewTransactionIn(Block* block)
{
    if constexpr (V::kDebit) {
        auto* tx = block->NewDrctDbtTxInf();
        block->AddDrctDbtTxInf(tx);
        return tx;
    } else {
        auto* tx = block->NewCdtTrfTxInf();
        block->AddCdtTrfTxInf(tx);
        return tx;
    }
}

template <class V, class Transaction>
auto* AmountOf(Transaction* tx)
{
    if constexpr (V::kDebit)
        return tx->GetInstdAmt();
    else
        return tx->GetAmt()->GetInstdAmt();
}

template <class V, class Transaction>
auto* PartyOf(Transaction* tx)
{
    if constexpr (V::kDebit)
        return tx->GetDbtr();
    else
        return tx->GetCdtr();
}

template <class V, class Transaction>
auto* AccountOf(Transaction* tx)
{
    if constexpr (V::kDebit)
        return tx->GetDbtrAcct();
    else
        return tx->GetCdtrAcct();
}

template <class V, class Transaction>
auto* AgentOf(Transaction* tx)
{
    if constexpr (V::kDebit)
        return tx->GetDbtrAgt();
    else
        return tx->GetCdtrAgt();
}

// ---------------------------------------------------------------------------
// The four early versions: the German banks' namespaces "urn:sepade" and
// "urn:swift" (with its literal '$'), the message element named after the
// version, one PmtInf in the 001 variants.

#define SEPA_EARLY_VERSION(Struct, Ns, Version, URN, Message, Debit, Blocks)                                     \
    struct Struct {                                                                                                \
        using Document = Ns::CSepaDocument;                                                                        \
        static Document* New() { return Ns::NewSepaDocument(); }                                                   \
        static auto* MessageOf(Document* root) { return root->Get##Message(); }                                    \
        static constexpr const char* kVersion = Version;                                                          \
        static constexpr const char* kURNText = URN;                                                              \
        static constexpr const char* kURN = Ns::kNamespaceURN;                                                    \
        static constexpr bool kDebit = Debit;                                                                     \
        static constexpr bool kBlocks = Blocks; /* PmtInf repeats */                                              \
        /* the structured remittance has invoicer and invoicee */                                                 \
        static constexpr bool kInvoiceParties = !Blocks;                                                          \
    };
SEPA_EARLY_VERSION(Pain001_001_02, SepaPain_001_001_02, "001.001.02", "urn:sepade:xsd:pain.001.001.02",
                   Pain_001_001_02, false, false)
SEPA_EARLY_VERSION(Pain001_002_02, SepaPain_001_002_02, "001.002.02", "urn:swift:xsd:$pain.001.002.02",
                   Pain_001_001_02, false, true)
SEPA_EARLY_VERSION(Pain008_001_01, SepaPain_008_001_01, "008.001.01", "urn:sepade:xsd:pain.008.001.01",
                   Pain_008_001_01, true, false)
SEPA_EARLY_VERSION(Pain008_002_01, SepaPain_008_002_01, "008.002.01", "urn:swift:xsd:$pain.008.002.01",
                   Pain_008_001_01, true, true)
#undef SEPA_EARLY_VERSION

using EarlyVersions = ::testing::Types<Pain001_001_02, Pain001_002_02, Pain008_001_01, Pain008_002_01>;

// The message element's name: the version of the base release.
template <class V>
std::string EarlyMessageName()
{
    return V::kDebit ? "pain.008.001.01" : "pain.001.001.02";
}

// The i-th PmtInf from 1 (the only one where it does not repeat).
template <class V>
auto EarlyBlock(typename V::Document* root, int32_t index = 1)
{
    auto* message = V::MessageOf(root);
    if constexpr (V::kBlocks)
        return message->GetPmtInf(index);
    else
        return index == 1 ? message->GetPmtInf() : nullptr;
}

template <class Header>
void FillEarlyHeader(Header* header, bool mixed, int count, const char* sum)
{
    header->GetMsgId()->SetValueCString("MSG-2026-12-13/1");
    header->GetCreDtTm()->SetValueCString("2026-12-13T10:15:00+01:00");
    if constexpr (requires { header->GetBtchBookg(); })
        header->GetBtchBookg()->SetValueCString("true");
    header->GetNbOfTxs()->SetValueCString(std::to_string(count).c_str());
    header->GetCtrlSum()->SetValueCString(sum);
    header->GetGrpg()->SetValueCString(mixed ? "MIXD" : "GRPD");
    header->GetInitgPty()->GetNm()->SetValueCString("Zentavo Test GmbH");
}

// The first payment's remittance as creditor reference, the others as text.
template <class Remittance>
void FillEarlyRemittance(Remittance* rmtInf, bool structured, bool withoutType, int n)
{
    if (structured) {
        auto* ref = rmtInf->GetStrd()->GetCdtrRefInf();
        if (!withoutType)
            ref->GetCdtrRefTp()->GetCd()->SetValueCString("SCOR");
        ref->GetCdtrRef()->SetValueCString("RF18539007547034");
    } else {
        rmtInf->GetUstrd()->SetValueCString(Index("Rechnung Nr. ", n).c_str());
    }
}

// A new PmtInf: appended where it repeats, else the message's one.
template <class V>
auto NewEarlyBlock(typename V::Document* root)
{
    auto* message = V::MessageOf(root);
    if constexpr (V::kBlocks) {
        auto* block = message->NewPmtInf();
        message->AddPmtInf(block);
        return block;
    } else {
        return message->GetPmtInf();
    }
}

template <class V>
void FillEarly(typename V::Document* root, const FillOptions& o = {})
{
    const int blocks = V::kBlocks ? o.blocks : 1;
    FillEarlyHeader(V::MessageOf(root)->GetGrpHdr(), V::kBlocks, blocks * o.transactions,
                    SumOf(blocks * o.transactions).c_str());
    int n = 0;
    for (int b = 0; b < blocks; ++b) {
        auto* block = NewEarlyBlock<V>(root);
        block->GetPmtInfId()->SetValueCString(Index("PMT-", b).c_str());
        block->GetPmtMtd()->SetValueCString(V::kDebit ? "DD" : "TRF");
        block->GetChrgBr()->SetValueCString("SLEV");
        auto* type = block->GetPmtTpInf();
        type->GetSvcLvl()->GetCd()->SetValueCString("SEPA");
        if constexpr (V::kDebit) {
            if constexpr (requires { type->GetLclInstrm(); })
                type->GetLclInstrm()->GetCd()->SetValueCString(b % 2 == 0 ? "CORE" : "B2B");
            type->GetSeqTp()->SetValueCString(b % 2 == 0 ? "FRST" : "RCUR");
            block->GetReqdColltnDt()->SetValueCString("2026-12-18");
        } else {
            block->GetReqdExctnDt()->SetValueCString("2026-12-14");
        }
        auto* party = BlockPartyOf<V>(block);
        party->GetNm()->SetValueCString(V::kDebit ? "Verein f\xC3\xBCr Tests e.V." : "M\xC3\xBCller, Anna");
        FillAddress(party, b);
        BlockAccountOf<V>(block)->GetId()->GetIBAN()->SetValueCString(kIbans[b % 4]);
        BlockAgentOf<V>(block)->GetFinInstnId()->GetBIC()->SetValueCString(kBics[b % 4]);
        for (int t = 0; t < o.transactions; ++t, ++n) {
            auto* tx = NewTransactionIn<V>(block);
            SetPaymentId(tx->GetPmtId(), o, b, t, n);
            auto* amount = AmountOf<V>(tx);
            amount->SetDouble(1.5 + n, 2);
            amount->GetCcy()->SetValueCString("EUR");
            if constexpr (V::kDebit) {
                auto* mandate = tx->GetDrctDbtTx()->GetMndtRltdInf();
                mandate->GetMndtId()->SetValueCString(Index("MANDAT-", n).c_str());
                mandate->GetDtOfSgntr()->SetValueCString("2025-01-31");
                mandate->GetAmdmntInd()->SetValueCString("false");
                auto* other = tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthrId();
                other->GetId()->SetValueCString("DE98ZZZ09999999999");
                other->GetIdTp()->SetValueCString("SEPA");
            }
            AgentOf<V>(tx)->GetFinInstnId()->GetBIC()->SetValueCString(kBics[(n + 1) % 4]);
            PartyOf<V>(tx)->GetNm()->SetValueCString(Index(V::kDebit ? "Schuldner " : "Empf\xC3\xA4nger ", n).c_str());
            AccountOf<V>(tx)->GetId()->GetIBAN()->SetValueCString(kIbans[(n + 1) % 4]);
            if constexpr (requires { tx->GetPurp(); })
                tx->GetPurp()->GetCd()->SetValueCString(V::kDebit ? "OTHR" : "GDDS");
            FillEarlyRemittance(tx->GetRmtInf(), o.structured && n == 0, o.referenceWithoutType, n);
        }
    }
}

} // namespace sepatest
