// Arbitrary bytes read as an XML document into a strict and a lenient schema
// tree, and as a file whose root namespaces are asked for. Reading must never
// throw (every failure becomes the document's read error), validation and
// writing of whatever was read must work, and deep nesting must fail cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CXMLDocument.h"
#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"
#include "HBCISecByteBlockStream.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr const char* kNamespace = "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02";

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

CXMLBaseType* NewLine()
{
    auto* line = new CXMLReplacementString("AdrLine");
    line->SetNamespace(kNamespace);
    return line;
}

CXMLBaseType* NewEntry();

// Document / Rpt { Id, CreDtTm, Amt(Ccy), Flag?, choice(IBAN | Othr), AdrLine*, Ntry* }
CXMLSequence* NewTree(bool lenient)
{
    auto* root = new CXMLSequence("Document");
    root->SetNamespace(kNamespace);
    root->fLenient = lenient;
    root->AddAttribute(new CXMLValue("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"));
    auto* report = new CXMLSequence("Rpt");
    report->fLenient = lenient;
    report->AddElement(new CXMLTextElement("Id"));
    report->AddElement(new CXMLDateTimeElement("CreDtTm"));
    auto* amount = new CXMLDecimalElement("Amt");
    amount->AddAttribute(new CXMLTextElement("Ccy"));
    report->AddElement(amount);
    auto* flag = new CXMLBooleanElement("Flag");
    flag->SetOptional(true);
    report->AddElement(flag);
    auto* choice = new CXMLChoice();
    choice->AddAlternative(new CXMLTextElement("IBAN"));
    choice->AddAlternative(new CXMLDateElement("Othr"));
    report->AddElement(choice);
    auto* lines = new CXMLMultipleOccurence(NewLine);
    lines->fMinOccurs = 0;
    lines->fMaxOccurs = 4;
    report->AddElement(lines);
    auto* entries = new CXMLMultipleOccurence(NewEntry);
    entries->fMinOccurs = 0;
    entries->fMaxOccurs = CXMLMultipleOccurence::kUnbounded;
    report->AddElement(entries);
    root->AddElement(report);
    return root;
}

CXMLBaseType* NewEntry()
{
    auto* entry = new CXMLSequence("Ntry");
    entry->AddElement(new CXMLDecimalElement("Amt"));
    auto* info = new CXMLTextElement("Info");
    info->SetOptional(true);
    entry->AddElement(info);
    return entry;
}

void ReadTree(const uint8_t* data, std::size_t size, bool lenient)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    CXMLDocument document(nullptr, nullptr);
    document.SetRootElement(NewTree(lenient));
    document.Read(stream); // must not throw
    std::string errors;
    const bool valid = document.Validate(errors);
    Check(valid || !errors.empty());
    Check(document.GetReadError() == nullptr || !valid);

    TempHBCISecByteBlockStream out(0, 1024);
    document.Write(true, out);
    Check(document.GetApproxDataSize() >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    static const uint8_t kEmpty = 0;
    if (size == 0)
        data = &kEmpty;
    ReadTree(data, size, false);
    ReadTree(data, size, true);

    HBCIReadStream stream(data, static_cast<int32_t>(size));
    CXMLDocument namespaces(nullptr, nullptr);
    namespaces.ReadRootNamespaces(stream);
    Check(namespaces.GetRootElement() != nullptr);
    return 0;
}
