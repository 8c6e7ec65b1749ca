// Shared by the tests of the statements of holdings: parsers made through
// the factories as the depot statement query makes them, fed from text, the
// objects of the tree found by class, and expected values as table rows.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIElement.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIMT535Field70.h"
#include "CHBCIMT571Parser.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "ZentavoTestPaths.h"

namespace holdingstest {

inline void RegisterFactories()
{
    CGOInitialize();
    auto& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT535ObjectFactory::GetInstance());
    registry.RegisterFactory(&CHBCIMT571ObjectFactory::GetInstance());
}

// The kernel's country table from the shipped country file, loaded once.
inline void LoadShippedCountries()
{
    static const bool loaded = [] {
        RegisterLandSegments();
        // Reading the file's segments needs the element read buffer.
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIInternLandsElementList& table = CHBCIInternLandsElementList::GetInstance();
        table.SetFilePath(::zentavo_test_paths::CountryFile());
        LoadLandTable(table);
        return true;
    }();
    (void)loaded;
}

// The names the view of `field` gives its country fields.
inline std::string MappedText(const CGObjectTree& field, const char* code)
{
    std::unique_ptr<CGObjectMappedFields> view(dynamic_cast<const CGObjectPublic&>(field).NewMappedFields());
    return std::string(view->GetValAsString(GOTypeFromString(CStr255_AC(code))).View());
}

inline std::unique_ptr<CHBCISWIFTParser> NewParser(const char* code)
{
    const tGOType type = GOTypeFromString(CStr255_AC(code));
    std::unique_ptr<CGObject> made(CreateGObject(type, type, nullptr));
    auto* parser = dynamic_cast<CHBCISWIFTParser*>(made.get());
    if (parser != nullptr)
        made.release();
    return std::unique_ptr<CHBCISWIFTParser>(parser);
}

// The parse's failure code; 0 when it succeeded.
inline int32_t ParseInto(CHBCISWIFTParser& parser, const std::string& data)
{
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    try {
        parser.Parse(input);
        return 0;
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
}

inline tGOType Code(const char* text)
{
    return GOTypeFromString(CStr255_AC(text));
}

inline std::string Text(const CGObjectFields& object, const char* field)
{
    return object.GetValAsStdString(Code(field));
}

inline tGOType ClassOf(const CGObjectTree& object)
{
    return object.GetGOType(GOType("clas"));
}

// The parser's children and those of its blocks, depth first.
inline void CollectObjects(const CGObjectTree& tree, std::vector<const CGObjectTree*>& found)
{
    found.push_back(&tree);
    if (const auto* object = dynamic_cast<const CGObjectPublic*>(&tree))
        for (const char* pointer : {"asec", "bsec", "csec", "b1se"})
            if (const CGObjectPublic* held = object->GetObject(Code(pointer)))
                CollectObjects(*held, found);
    for (int32_t i = 1; i <= tree.CountChildren(); ++i)
        CollectObjects(*tree.GetChild(i), found);
}

// Every object of the class in the statement.
inline std::vector<const CGObjectTree*> AllOf(const CHBCISWIFTParser& parser, const char* classCode)
{
    std::vector<const CGObjectTree*> all;
    CollectObjects(parser, all);
    std::vector<const CGObjectTree*> found;
    for (const CGObjectTree* object : all)
        if (ClassOf(*object) == Code(classCode))
            found.push_back(object);
    return found;
}

// The class codes of the children, as text ("16R_", "535b", ...).
inline std::vector<std::string> ChildClasses(const CGObjectTree& tree)
{
    std::vector<std::string> classes;
    for (int32_t i = 1; i <= tree.CountChildren(); ++i)
        classes.emplace_back(GOTypeToString(ClassOf(*tree.GetChild(i))).View());
    return classes;
}

inline std::size_t Reports9210()
{
    std::size_t count = 0;
    for (const auto& record : CHBCIElementErrorLog::Entries())
        count += record.code == 9210 ? 1 : 0;
    return count;
}

// One expected value of a field: its code, its kind and the value.
//   's' text, 'l' long, 'h' short, 'd' double, 'b' bool (number 0 or 1),
//   't' date (number YYYYMMDD), '-' absent.
struct Value {
    const char* code;
    char kind;
    const char* text = "";
    double number = 0;
};

inline void ExpectValues(const CGObjectFields& object, const std::vector<Value>& values)
{
    for (const Value& value : values) {
        SCOPED_TRACE(value.code);
        const tGOType code = Code(value.code);
        switch (value.kind) {
        case 's':
            EXPECT_EQ(object.GetValAsStdString(code), value.text);
            break;
        case 'l':
            EXPECT_EQ(object.GetLong(code), static_cast<int32_t>(value.number));
            break;
        case 'h':
            EXPECT_EQ(object.GetShort(code), static_cast<int16_t>(value.number));
            break;
        case 'd':
            EXPECT_DOUBLE_EQ(object.GetDouble(code), value.number);
            break;
        case 'b':
            EXPECT_EQ(object.GetBool(code), value.number != 0);
            break;
        case 't': {
            const auto ymd = static_cast<int32_t>(value.number);
            const vodarur::DMYLong expected(static_cast<int16_t>(ymd / 10000), static_cast<uint8_t>(ymd / 100 % 100),
                                   static_cast<uint8_t>(ymd % 100));
            EXPECT_EQ(object.GetDMYLong(code).GetLong(), expected.GetLong());
            break;
        }
        case '-':
            EXPECT_EQ(object.GetStoredField(code), nullptr);
            break;
        default:
            ADD_FAILURE() << "unknown kind " << value.kind;
        }
    }
}

// Parsers registered, the kernel started, reports of earlier tests gone.
class HoldingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFactories();
        SetKernelStarted(true);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        SetGOHostCallback(nullptr);
        SetKernelStarted(false);
    }
};

} // namespace holdingstest
