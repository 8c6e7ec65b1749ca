// Scaffolding of the SEPA order tests: recorded parameter segments of
// ../shared/data/fints/ (read in place) and the fixture that reads them
// into the test bank's parameter entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "OrdersTestTools.h"
#include "UHBCISegmentRegistration.h"
#include "ZentavoTestPaths.h"

namespace sepaorderstest {

inline std::filesystem::path RecordedFile(const std::string& name)
{
    return std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / name;
}

// The segment "code:n:version:..." of the recorded message, with its end
// mark; empty when the file or the segment is missing.
inline std::string RecordedSegment(const std::string& file, const std::string& code, int version)
{
    std::ifstream in(RecordedFile(file), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    const std::regex head(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+");
    std::smatch match;
    if (!std::regex_search(message, match, head))
        return "";
    const auto start = static_cast<std::size_t>(match.position(0));
    // The end mark is the first "'" that is not escaped by '?'.
    for (std::size_t i = start; i < message.size(); ++i) {
        if (message[i] == '?') {
            ++i;
            continue;
        }
        if (message[i] == '\'')
            return message.substr(start, i - start + 1);
    }
    return "";
}

// Reads one segment in wire form through the registry.
inline CRefCountingPtr_AC<CHBCISegment> ReadSegment(const std::string& text)
{
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    return CRefCountingPtr_AC<CHBCISegment>(ReadNextSegment(stream, start, end, nullptr));
}

inline std::string Str(const CHBCIText* text)
{
    return text != nullptr ? std::string(text->GetValue().View()) : std::string("(none)");
}

constexpr const char* kOwnIBAN = "DE02120300000000202051";
constexpr const char* kOwnBIC = "BYLADEM1001";

// Answers the ordering account's IBAN and BIC and the reference requests.
struct SepaOrderHost : FakeHBCIHost {
    std::string iban = kOwnIBAN;
    std::string bic = kOwnBIC;
    int32_t kontoResult = 0;
    int kontoRequests = 0;
    std::string lastKontonummer;

    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetInternationaleKontoverbindung) {
            ++kontoRequests;
            const auto& number = r.kontoverbindung.konto.kontonummer;
            lastKontonummer.assign(reinterpret_cast<const char*>(number + 1), number[0]);
            Set(r.kontoverbindung.konto.iban, iban);
            Set(r.kontoverbindung.konto.bic, bic);
            return kontoResult;
        }
        if (r.kind == kHBCICallbackGetReferenzNummer) {
            Set(r.referenzNummer.referenzNummer, "REF-46");
            return 0;
        }
        return 0;
    }
    static void Set(HBCICallbackInlineText& target, const std::string& text)
    {
        target[0] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), target + 1);
    }
};

// A bank listing 001.003.03, 001.001.03 and 008.003.02 in this order;
// national account data allowed as `national` says.
inline std::string Hispas(char national)
{
    return std::string("HISPAS:5:1:3+1+1+0+J:") + national +
           ":N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.003.03:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain."
           "001.001.03:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.003.02'";
}

// The registrations of several units, for a kernel that runs all of them.
template <std::span<const HBCIKernelRegistration> (*... Registrations)()>
std::span<const HBCIKernelRegistration> JoinedRegistrations()
{
    static const std::vector<HBCIKernelRegistration> all = [] {
        std::vector<HBCIKernelRegistration> joined;
        for (const auto registrations : {Registrations()...})
            joined.insert(joined.end(), registrations.begin(), registrations.end());
        return joined;
    }();
    return all;
}

// A started kernel with the SEPA orders of `Registrations` registered and
// the host above answering; parameter segments of the test bank are read
// from their wire form.
template <std::span<const HBCIKernelRegistration> (*Registrations)()>
class SepaOrderTest : public orderstest::OrdersTest {
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        for (const HBCIKernelRegistration& registration : Registrations())
            registration.call();
        fSepaHost.emplace();
    }
    void TearDown() override
    {
        fSepaHost.reset();
        SetSepaKontoParameterQuery(nullptr);
        OrdersTest::TearDown();
    }
    SepaOrderHost& SepaHost() { return fSepaHost->host; }

    void AddBankSegment(const std::string& text)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
        ASSERT_NE(parameter, nullptr) << text;
        fEntry->AddGeschaeftsVorfall(parameter);
    }

    std::optional<FakeHBCIHostScope<SepaOrderHost>> fSepaHost;
};

} // namespace sepaorderstest
