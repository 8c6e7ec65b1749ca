/*
 * Turns SWIFT text into a live kernel object and answers the kernel's requests for readable texts
 * from a table. ParseStatement registers the factories on its first call, creates the parser by
 * type and returns the parsed object's handle, which Lives can look up later. MappedTexts fills
 * the table and swaps in the callback; table and previous callback are file-wide, so one instance
 * at a time may be alive.
 */
#include "DepotTestStatements.h"

#include <memory>

#include "CGOInterface.h"
#include "CGObjectPublic.h"
#include "CHBCIMT535Parser.h"
#include "CHBCIMT571Parser.h"
#include "HBCISecByteBlockStream.h"

namespace depottest {

namespace {

std::map<std::string, std::string> gTexts;

class TableCallback : public CGOHostCallback {
public:
    int32_t GOObjectCallback(tGOHandle, const CStr255_AC&, int32_t& consumed) override
    {
        consumed = 0;
        return 0;
    }
    int32_t GOObjectNotify(tGOHandle) override { return 0; }
    int32_t GOGetMappedValue(tGOHandle, tGOType field, CStr255_AC& text) override
    {
        // The four characters are packed with the first in the highest byte: 0x41424344 becomes
        // "ABCD", the form of the table's keys.
        std::string code(4, ' ');
        for (int i = 0; i < 4; ++i)
            code[i] = static_cast<char>((field >> (24 - 8 * i)) & 0xFF);
        const auto found = gTexts.find(code);
        text = CStr255_AC(found == gTexts.end() ? std::string() : found->second);
        return 0;
    }
};

TableCallback gCallback;
CGOHostCallback* gPrevious = nullptr;

void Register()
{
    static const bool done = [] {
        CGOInitialize();
        auto& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT535ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT571ObjectFactory::GetInstance());
        return true;
    }();
    (void)done;
}

} // namespace

DepotHandle ParseStatement(const std::string& text, bool mt535, int32_t& error)
{
    Register();
    error = 0;
    const tGOType type = mt535 ? GOType("m535") : GOType("m571");
    std::unique_ptr<CGObject> made(CreateGObject(type, type, nullptr));
    // A null result covers both a failed creation and an object that is no SWIFT parser.
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser == nullptr) {
        error = -108;
        return 0;
    }
    HBCIReadStream input(text.data(), static_cast<int32_t>(text.size()));
    try {
        parser->Parse(input);
    } catch (const CException_AC& failure) {
        error = failure.GetError();
        return 0;
    }
    // From here the object outlives this call and is reached through its handle; on the error
    // paths above, the unique_ptr still deletes it.
    made.release();
    return parser->GetHandle();
}

MappedTexts::MappedTexts(std::map<std::string, std::string> texts)
{
    gTexts = std::move(texts);
    gPrevious = SetGOHostCallback(&gCallback);
}

MappedTexts::~MappedTexts()
{
    SetGOHostCallback(gPrevious);
    gTexts.clear();
}

bool Lives(DepotHandle object) { return CGObjectPublic::FindObject(object) != nullptr; }

void DeleteAll() { CGODeleteAll(); }

} // namespace depottest
