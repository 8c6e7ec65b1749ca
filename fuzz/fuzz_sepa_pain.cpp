// Arbitrary bytes read as a pain document into the tree of each version.
// Reading must never throw (a failure becomes the document's read error),
// validation and writing of whatever was read must work, and a document that
// read without error must write the same bytes again after reading back what
// it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CXMLDocument.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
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

namespace {

// Also keeps the size well inside int32_t, to which ReadValidateWrite casts it.
constexpr std::size_t kMaxInput = 64 * 1024;

// Aborts in every build, unlike assert, which NDEBUG removes.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

using NewRoot = CXMLBaseType* (*)();

// Gives the document's output as a string that outlives the local stream, or an empty string when
// nothing was written.
std::string Written(CXMLDocument& document)
{
    TempHBCISecByteBlockStream out(0, 1024);
    document.Write(false, out);
    Check(document.GetApproxDataSize() >= 0);
    HBCISecByteBlock* block = out.GetSecByteBlock();
    if (block == nullptr || block->empty())
        return {};
    return std::string(reinterpret_cast<const char*>(block->data()), block->size());
}

// The document read from the bytes, validated and written.
std::string ReadValidateWrite(const uint8_t* data, std::size_t size, NewRoot newRoot, bool* readWell)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    CXMLDocument document(nullptr, nullptr);
    // The root fixes which version's tree the bytes are read into, so it has to be set before
    // Read.
    document.SetRootElement(newRoot());
    document.Read(stream); // must not throw
    std::string errors;
    const bool valid = document.Validate(errors);
    // A document found invalid must come with at least one message.
    Check(valid || !errors.empty());
    *readWell = document.GetReadError() == nullptr;
    // A read error rules out a valid result: valid together with a read error aborts.
    Check(*readWell || !valid);
    // Writing is tried even after a failed read, since a partly filled tree must be writable too.
    return Written(document);
}

// Two passes through ReadValidateWrite: the input gives the first text, and that text, read into a
// new tree, gives the second.
void ReadVersion(const uint8_t* data, std::size_t size, NewRoot newRoot)
{
    bool readWell = false;
    const std::string first = ReadValidateWrite(data, size, newRoot, &readWell);
    // After a read error the output need not be readable, and an empty one leaves nothing to
    // compare.
    if (!readWell || first.empty())
        return;
    const std::string second = ReadValidateWrite(reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                                                 newRoot, &readWell);
    // The second pass has overwritten readWell, so this concerns the program's own output.
    Check(readWell);
    // Output is compared with output, not with the input, whose layout may differ from what Write
    // produces.
    Check(second == first);
}

// A function returning Root* does not convert to NewRoot, although Root* itself converts to
// CXMLBaseType*. Each instantiation is a plain function that makes this conversion on return.
template <class Root, Root* (*New)()>
CXMLBaseType* NewBase()
{
    return New();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    // An empty input may arrive with a null pointer; this gives the stream a real address while
    // the size stays 0.
    static const uint8_t kEmpty = 0;
    if (size == 0)
        data = &kEmpty;
    // The same bytes go through each version in turn. A version that cannot read them ends in a
    // read error, which ReadVersion accepts, and the next one still runs.
    ReadVersion(data, size, NewBase<SepaPain_001_001_02::CSepaDocument, SepaPain_001_001_02::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_001_002_02::CSepaDocument, SepaPain_001_002_02::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_008_001_01::CSepaDocument, SepaPain_008_001_01::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_008_002_01::CSepaDocument, SepaPain_008_002_01::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_001_001_03::CSepaDocument, SepaPain_001_001_03::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_001_002_03::CSepaDocument, SepaPain_001_002_03::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_001_003_03::CSepaDocument, SepaPain_001_003_03::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_008_001_02::CSepaDocument, SepaPain_008_001_02::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_008_002_02::CSepaDocument, SepaPain_008_002_02::NewSepaDocument>);
    ReadVersion(data, size, NewBase<SepaPain_008_003_02::CSepaDocument, SepaPain_008_003_02::NewSepaDocument>);
    return 0;
}
