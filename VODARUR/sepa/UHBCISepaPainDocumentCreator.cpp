#include "UHBCISepaPainDocumentCreator.h"

#include <climits>
#include <memory>
#include <string_view>

#include "CException_AC.h"
#include "CStream_AC.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISepaAuftrag.h"

namespace {

bool HoldsVersion(const void* text, int32_t length, std::string_view digits)
{
    if (text == nullptr || length <= 0)
        return false;
    const std::string_view view(static_cast<const char*>(text), static_cast<std::size_t>(length));
    return view.find(digits) != std::string_view::npos;
}

// The format tests in the order the version choice runs them.
using CreatorFactory = CHBCISepaPainDocumentCreator* (*)(CHBCISepaData& data);

template <class Creator>
CHBCISepaPainDocumentCreator* MakeCreator(CHBCISepaData& data)
{
    return new Creator(data);
}

struct VersionChoice {
    bool (*test)(const void*, int32_t);
    CreatorFactory factory;
};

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

// Counts the bytes written to it and keeps none.
class ByteCountRep : public CRandomAccessStreamRep_AC {
public:
    void WriteBytes(const void*, int32_t length) override
    {
        if (length < 0 || length > INT32_MAX - fCount)
            ThrowACError(StreamErr::kBadLength);
        fCount += length;
    }
    void ReadBytes(void*, int32_t) override { ThrowACError(StreamErr::kEndOfData); }
    int32_t GetPosition() override { return fCount; }
    int32_t GetSize() override { return fCount; }

private:
    int32_t fCount = 0;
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
    if (orders.GetCount() == 0) {
        TempHBCISecByteBlockStream empty(0, 1024);
        fData.fPainMessage.SetBlock(empty.DetachSecByteBlock());
        return;
    }
    SetDocument(BuildRootElement());
    // The stream is sized by a counting pass over the tree rather than by the
    // orders' estimates: a message of megabytes is then neither grown nor cut
    // to its length afterwards, each of which copied it whole.
    CRandomAccessStream_AC counter(new ByteCountRep());
    fData.GetPainDocument()->Write(false, counter);
    TempHBCISecByteBlockStream stream(counter.GetSize(), 1024);
    fData.GetPainDocument()->Write(false, stream);
    fData.fPainMessage.SetBlock(stream.DetachSecByteBlock());
}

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
    const bool current = today >= DMYLong(static_cast<int16_t>(2016), 11, 20);
    const char* name = creditTransfer ? (current ? "pain.001.001.03.xsd" : "pain.001.003.03.xsd")
                                      : (current ? "pain.008.001.02.xsd" : "pain.008.003.02.xsd");
    return new CHBCIText(nullptr, HBCIElementArgs::kDE, HBCIElementArgs::kOptional, 0, 256, name);
}

CHBCIText* GetDefaultPainSchemaFile(bool creditTransfer)
{
    return GetDefaultPainSchemaFile(creditTransfer, DMYLong::Today());
}

CStr255_AC GetLocalInstrumentCode(int16_t localInstrument)
{
    switch (localInstrument) {
    case 1: return CStr255_AC("CORE");
    case 2: return CStr255_AC("B2B");
    case 3: return CStr255_AC("COR1");
    default: return CStr255_AC();
    }
}
