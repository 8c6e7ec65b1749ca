// Scaffolding of the dated SEPA order tests: the bank's HISPAS with or
// without pain.008.001.02, and the table of banks against which a COR1
// debit is routed (made parameter segments and the recorded ones of
// ../shared/data/fints/, read in place).
#pragma once

#include <string>
#include <vector>

#include <optional>
#include <span>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "OrdersAnswerTools.h"
#include "../sepa/SepaPainTestTools.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaAuftrag.h"

namespace sepatermintest {

// A packed date (year<<16 | month<<8 | day) and its ISO form.
inline constexpr int32_t kAusfuehrung = (2026 << 16) | (12 << 8) | 21;
inline constexpr const char* kAusfuehrungIso = "2026-12-21";

// HISPAS naming pain.001.001.03 and, as asked, pain.008.001.02 or only
// pain.008.003.02.
inline std::string HispasWith00800102(bool offered)
{
    const std::string prefix = "urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.";
    return "HISPAS:5:1:3+1+1+0+J:N:N:" + prefix + "001.001.03:" + prefix + (offered ? "008.001.02" : "008.003.02") +
           "'";
}

// A parameter segment to add: made in wire form, or the recorded segment of
// a bank (code and version) from a file of ../shared/data/fints/.
struct BankSegment {
    std::string text;
    const char* file = nullptr;
    const char* code = nullptr;
    int version = 0;
};

inline BankSegment Made(std::string text)
{
    return {std::move(text)};
}

inline BankSegment Recorded(const char* file, const char* code, int version)
{
    return {"", file, code, version};
}

// One bank and the way a COR1 debit goes to it.
struct RouteCase {
    const char* name;
    std::vector<BankSegment> segments;
    const char* code; // sent as
    int version;      // segment version
    int16_t kind;     // debit kind of the item
};

// Adds the segments through `add`; false (with the missing file named in
// `missing`) when a recorded segment is absent.
template <class Add>
bool AddSegments(const std::vector<BankSegment>& segments, Add add, std::string& missing)
{
    for (const BankSegment& segment : segments) {
        std::string text = segment.text;
        if (segment.file != nullptr) {
            text = sepaorderstest::RecordedSegment(segment.file, segment.code, segment.version);
            if (text.empty()) {
                missing = sepaorderstest::RecordedFile(segment.file).string() + " " + segment.code;
                return false;
            }
        }
        add(text);
    }
    return true;
}

// The pain message of an order's SEPA data, as bytes.
inline std::string PainMessageOf(const CHBCIBaseSepaData& data)
{
    const HBCISecByteBlock* block = data.fPainMessage.GetBlock();
    return block != nullptr ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : "";
}

// The text between the first `open` and the next `close`; empty without.
inline std::string TextBetween(const std::string& text, const std::string& open, const std::string& close)
{
    const std::size_t from = text.find(open);
    if (from == std::string::npos)
        return {};
    const std::size_t start = from + open.size();
    return text.substr(start, text.find(close, start) - start);
}

inline std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '+' || c == '?' || c == '\'' || c == '@')
            out += '?';
        out += c;
    }
    return out;
}

// A stock answer of dated single orders (HICSB, HIDBS, HIBBS) in wire form
// around a pain message, with the bank's order id and ordering account.
inline std::string AnswerWire(const std::string& code, int version, const std::string& message, const std::string& id,
                       const std::string& account = "DE02120300000000202051:BYLADEM1001")
{
    const std::string version_ = std::string("xsd:pain.") + (code == "HICSB" ? "001.001.03" : "008.003.02");
    const std::string descriptor = Escaped("urn:iso:std:iso:20022:tech:" + version_);
    const std::string tail = version == 1 ? "+J+N" : "+1+N+2";
    return code + ":4:" + std::to_string(version) + ":3+" + account + "+" + descriptor + "+@" +
           std::to_string(message.size()) + "@" + message + "+" + id + tail + "'";
}

// Every `from` in the text replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// xmllint with the official schema of the version the message names (its
// namespace); nothing to check where that schema is absent.
inline void ExpectValidForItsSchema(const std::string& message)
{
    const std::string version = TextBetween(message, "xsd:pain.", "\"");
    if (!sepatest::HaveSchema(version))
        return;
    const xmltest::CommandResult lint = sepatest::XmlLintSchema(message, version);
    EXPECT_EQ(lint.status, 0) << lint.output << message;
}

// An answer carrying only the bank's order id reads and is valid with and
// without the id.
inline void ExpectAnswerWithAndWithoutOrderId(const std::string& code)
{
    for (const std::string id : {"", "ORDER-0815"}) {
        const std::string text = code + ":4:1:3" + (id.empty() ? "" : "+" + id) + "'";
        CRefCountingPtr_AC<CHBCISegment> segment = sepaorderstest::ReadSegment(text);
        auto* answer = dynamic_cast<CHBCIAntwortAuftragIdentifikation*>(segment.Get());
        ASSERT_NE(answer, nullptr) << text;
        CHBCIElementErrorLog::Clear();
        EXPECT_TRUE(answer->IsValid(true)) << text;
        EXPECT_EQ(std::string(answer->GetAuftragsIdentifikation().View()), id);
    }
}

// A started kernel with the units of `Registrations` registered, the SEPA
// host answering, and bank answers handed to the job's orders.
template <std::span<const HBCIKernelRegistration> (*... Registrations)()>
class SepaAnswerTest : public orderstest::OrdersWithAnswersTest {
protected:
    void SetUp() override
    {
        OrdersWithAnswersTest::SetUp();
        for (const auto registrations : {Registrations...}) {
            for (const HBCIKernelRegistration& registration : registrations())
                registration.call();
        }
        fSepaHost.emplace();
    }
    void TearDown() override
    {
        fSepaHost.reset();
        SetSepaKontoParameterQuery(nullptr);
        OrdersWithAnswersTest::TearDown();
    }

    void AddBankSegment(const std::string& text)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = sepaorderstest::ReadSegment(text);
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
        ASSERT_NE(parameter, nullptr) << text;
        fEntry->AddGeschaeftsVorfall(parameter);
    }

    std::optional<FakeHBCIHostScope<sepaorderstest::SepaOrderHost>> fSepaHost;
};

} // namespace sepatermintest
