/*
 * Chooses the creator that fits a block's pain descriptor and carries the steps common to all
 * versions between orders, XML document and message bytes. For writing, NewDocumentCreator finds
 * the version, then CreateDocument has that creator build its tree, hangs it into a document and
 * stores the written bytes as the block's message. For reading, the version's ReadDocument brings
 * an empty tree, which SetDocument installs before the message is parsed into it. Both directions
 * exchange their data solely through the CHBCISepaData the creator was made for.
 */
#include "UHBCISepaPainDocumentCreator.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

#include "CException_AC.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISepaAuftrag.h"

using vodarur::DMYLong;

namespace {

// Looks for the digits anywhere in the text, so "pain.001.001.03.xsd" matches "001.001.03". The
// length is passed along because the text need not end in a zero byte, and it is checked first
// because a negative one would become a huge size.
bool HoldsVersion(const void* text, int32_t length, std::string_view digits)
{
    if (text == nullptr || length <= 0)
        return false;
    const std::string_view view(static_cast<const char*>(text), static_cast<std::size_t>(length));
    return view.find(digits) != std::string_view::npos;
}

// The format tests in the order the version choice runs them.
using CreatorFactory = CHBCISepaPainDocumentCreator* (*)(CHBCISepaData& data);

// A constructor has no address, so this gives each creator class a function that the table can
// point to.
template <class Creator>
CHBCISepaPainDocumentCreator* MakeCreator(CHBCISepaData& data)
{
    return new Creator(data);
}

struct VersionChoice {
    bool (*test)(const void*, int32_t);
    CreatorFactory factory;
};

// The first matching row wins, so the order counts when a descriptor names two versions. A new
// version needs a row here besides its class and its test.
const VersionChoice kVersionChoices[] = {
    {&IsPain_001_001_02, &MakeCreator<CHBCISepaPain_001_001_02_DocumentCreator>},
    {&IsPain_001_002_02, &MakeCreator<CHBCISepaPain_001_002_02_DocumentCreator>},
    {&IsPain_001_002_03, &MakeCreator<CHBCISepaPain_001_002_03_DocumentCreator>},
    {&IsPain_001_003_03, &MakeCreator<CHBCISepaPain_001_003_03_DocumentCreator>},
    {&IsPain_001_001_03, &MakeCreator<CHBCISepaPain_001_001_03_DocumentCreator>},
    {&IsPain_008_001_01, &MakeCreator<CHBCISepaPain_008_001_01_DocumentCreator>},
    {&IsPain_008_002_01, &MakeCreator<CHBCISepaPain_008_002_01_DocumentCreator>},
    {&IsPain_008_002_02, &MakeCreator<CHBCISepaPain_008_002_02_DocumentCreator>},
    {&IsPain_008_003_02, &MakeCreator<CHBCISepaPain_008_003_02_DocumentCreator>},
    {&IsPain_008_001_02, &MakeCreator<CHBCISepaPain_008_001_02_DocumentCreator>},
};

} // namespace

bool IsPain_001_001_02(const void* text, int32_t length) { return HoldsVersion(text, length, "001.001.02"); }
bool IsPain_001_002_02(const void* text, int32_t length) { return HoldsVersion(text, length, "001.002.02"); }
bool IsPain_001_002_03(const void* text, int32_t length) { return HoldsVersion(text, length, "001.002.03"); }
bool IsPain_001_003_03(const void* text, int32_t length) { return HoldsVersion(text, length, "001.003.03"); }
bool IsPain_001_001_03(const void* text, int32_t length) { return HoldsVersion(text, length, "001.001.03"); }
bool IsPain_008_001_01(const void* text, int32_t length) { return HoldsVersion(text, length, "008.001.01"); }
bool IsPain_008_002_01(const void* text, int32_t length) { return HoldsVersion(text, length, "008.002.01"); }
bool IsPain_008_002_02(const void* text, int32_t length) { return HoldsVersion(text, length, "008.002.02"); }
bool IsPain_008_003_02(const void* text, int32_t length) { return HoldsVersion(text, length, "008.003.02"); }
bool IsPain_008_001_02(const void* text, int32_t length) { return HoldsVersion(text, length, "008.001.02"); }

CHBCISepaPainDocumentCreator::~CHBCISepaPainDocumentCreator() = default;

// The caller owns the result and must expect nullptr, both for an empty descriptor and for one
// that names no version in the table.
CHBCISepaPainDocumentCreator* CHBCISepaPainDocumentCreator::NewDocumentCreator(CHBCISepaData& data)
{
    const CHBCIText& descriptor = data.fPainDescriptor;
    const int32_t length = descriptor.GetLength();
    if (length == 0)
        return nullptr;
    for (const VersionChoice& choice : kVersionChoices) {
        if (choice.test(descriptor.GetData(), length))
            return choice.factory(data);
    }
    return nullptr;
}

void CHBCISepaPainDocumentCreator::CreateDocument()
{
    const CHBCISepaData::AuftragsList& orders = fData.GetAuftragsList();
    // Sized by the orders' estimates and written in one pass; a document
    // that outgrows them grows its storage geometrically, and the trim to
    // the written length keeps the storage rather than copy the message.
    int64_t estimate = fData.GetSepaDataSize();
    // Summed in 64 bits, so that many large orders cannot overflow before the clamp below: a sum
    // of 3,000,000,000 becomes 2,147,483,647.
    for (int32_t i = 1; i <= orders.GetCount(); ++i)
        estimate += orders.At(i)->GetApproxDataSize();
    TempHBCISecByteBlockStream stream(static_cast<int32_t>(std::clamp<int64_t>(estimate, 0, INT32_MAX)), 1024);
    if (orders.GetCount() > 0) {
        // Must come before the writing, which fetches the document back from fData.
        SetDocument(BuildRootElement());
        fData.GetPainDocument()->Write(false, stream);
    }
    // Done without orders too: the message is then replaced by what the unused stream holds, while
    // the pain document stays as it was.
    fData.fPainMessage.SetBlock(stream.DetachSecByteBlock());
}

// Takes over the root and passes the finished document on to fData. Writing and reading both come
// through here, so a missing root ends in the same exception for both.
void CHBCISepaPainDocumentCreator::SetDocument(CXMLBaseType* root)
{
    if (root == nullptr)
        ThrowACMemFullError();
    auto document = std::make_unique<CXMLDocument>("1.0", "UTF-8");
    document->SetRootElement(root);
    fData.SetPainDocument(document.release());
}

CHBCIText* GetDefaultPainSchemaFile(bool creditTransfer, const DMYLong& today)
{
    // The day itself counts as current: a credit transfer gets "pain.001.003.03.xsd" on 19
    // November 2016 and "pain.001.001.03.xsd" from the 20th on. Each of the four names matches a
    // row of kVersionChoices.
    const bool current = today >= DMYLong(static_cast<int16_t>(2016), 11, 20);
    const char* name = creditTransfer ? (current ? "pain.001.001.03.xsd" : "pain.001.003.03.xsd")
                                      : (current ? "pain.008.001.02.xsd" : "pain.008.003.02.xsd");
    // Newly allocated, so the caller has to delete it.
    return new CHBCIText(nullptr, HBCIElementArgs::kDE, HBCIElementArgs::kOptional, 0, 256, name);
}

CHBCIText* GetDefaultPainSchemaFile(bool creditTransfer)
{
    return GetDefaultPainSchemaFile(creditTransfer, DMYLong::Today());
}

// Serves both directions: LocalInstrumentFromCode runs through kinds 1 to 3 and compares these
// texts, so a new kind also needs a higher loop limit there.
CStr255_AC GetLocalInstrumentCode(int16_t localInstrument)
{
    switch (localInstrument) {
    case 1: return CStr255_AC("CORE");
    case 2: return CStr255_AC("B2B");
    case 3: return CStr255_AC("COR1");
    default: return CStr255_AC();
    }
}
