/*
 * Checks the base of the object system: four-character type codes, class identity, the factories
 * that create objects by code, the registry that finds factories by id, and testers. A code leads
 * from the registry to a factory and from there to a creator, whose new object belongs to the
 * caller. Class identity is tested by walking the chain of codes that an object reports, its own
 * first. The registry behind the free functions is shared by the whole process, so a test that
 * uses them registers the standard factories first, while other tests use a local factory or
 * registry.
 */
#include "CGObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CGObjectCharsReader.h"
#include "CGObjectFactoryTree.h"
#include "CGObjectIntegral.h"
#include "KernelErrorCode.h"
#include "ParamNames.h"

namespace CGObject_test {

namespace {

std::string CodeText(tGOType code)
{
    return std::string(GOTypeToString(code).View());
}

using kernel_test::ErrorOf;

// The standard factories, registered as the host interface's start does.
void RegisterStandardFactories()
{
    // The registry keeps the addresses it is given, and the factories are shared instances that
    // outlive the tests. Registering them again puts the same pointers under the same ids.
    CGObjectFactoryHandler& registry = CGObjectFactoryHandler::GetInstance();
    registry.RegisterFactory(&CGObjectFactory::GetInstance());
    registry.RegisterFactory(&CGObjectFactoryIntegral::GetInstance());
    registry.RegisterFactory(&CGObjectFactoryTree::GetInstance());
    registry.RegisterFactory(&CGObjectFactoryPublic::GetInstance());
    registry.RegisterFactory(&CGObjectFactoryParser::GetInstance());
    registry.RegisterFactory(&CGObjectFactoryCharsReader::GetInstance());
}

struct FromStringCase {
    const char* text;
    const char* code;
};

class GOTypeFromStringCases : public ::testing::TestWithParam<FromStringCase> {};

TEST_P(GOTypeFromStringCases, PadsOrCutsToFourCharacters)
{
    const tGOType code = GOTypeFromString(CStr255_AC(GetParam().text));
    EXPECT_EQ(CodeText(code), GetParam().code);
}

// Short texts are filled with blanks on the right, so "ab" becomes "ab" plus two blanks; of
// "abcdef" the last two characters are dropped.
const FromStringCase kFromStringCases[] = {
    {"", "    "}, {"ab", "ab  "}, {"m940", "m940"}, {"abcdef", "abcd"},
};

INSTANTIATE_TEST_SUITE_P(Lengths, GOTypeFromStringCases, ::testing::ValuesIn(kFromStringCases),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.text); });

TEST(GOType, FirstCharacterIsMostSignificantAndCodesOrderAsSignedValues)
{
    // With o, b, j and e being 6F, 62, 6A and 65 in hexadecimal, the code is 0x6F626A65.
    EXPECT_EQ(GOType("obje"), ('o' << 24) | ('b' << 16) | ('j' << 8) | 'e');
    EXPECT_EQ(GOTypeFromString(CStr255_AC("m940")), GOType("m940"));
    // A code with a high first byte is negative and sorts before all others.
    const tGOType high = GOTypeFromString(CStr255_AC("\xC4xyz"));
    EXPECT_LT(high, 0);
    EXPECT_EQ(CodeText(high), "\xC4xyz");
}

struct ChainCase {
    const char* name;
    // Returns a new object that the test takes over in a unique_ptr.
    std::function<CGObject*()> make;
    const char* classCode;
    // The codes in the order the walk reports them, the object's own first and "obje" last.
    std::vector<std::string> chain;
};

class ClassChains : public ::testing::TestWithParam<ChainCase> {};

// Returns false for each code so that the walk runs to its end, and gathers the codes in the
// vector passed as user.
bool CollectCode(tGOType code, void* user, void*&)
{
    static_cast<std::vector<std::string>*>(user)->push_back(CodeText(code));
    return false;
}

TEST_P(ClassChains, ReportOwnCodeThenTheBases)
{
    const std::unique_ptr<CGObject> object(GetParam().make());
    std::vector<std::string> chain;
    void* out = nullptr;
    // False means that no callback call asked to stop, so the chain collected here is complete.
    EXPECT_FALSE(object->IterateSuperClassesTill(CollectCode, &chain, out));
    EXPECT_EQ(chain, GetParam().chain);
    EXPECT_EQ(CodeText(object->GetClass()), GetParam().classCode);
    for (const std::string& code : GetParam().chain)
        EXPECT_TRUE(object->IsKindOf(GOTypeFromString(CStr255_AC(code.c_str())))) << code;
    EXPECT_FALSE(object->IsKindOf(GOType("zzzz")));
}

// A code may come twice in a row: "date", "date", "obje" stands for three callback calls, and the
// walk does not merge the repeats.
const ChainCase kChainCases[] = {
    {"object", [] { return new CGObject; }, "obje", {"obje"}},
    {"bool", [] { return new CGObjectBool; }, "bool", {"bool", "obje"}},
    {"short", [] { return new CGObjectShort; }, "shor", {"shor", "obje"}},
    {"long", [] { return new CGObjectLong; }, "long", {"long", "obje"}},
    {"longlong", [] { return new CGObjectLongLong; }, "lolo", {"lolo", "obje"}},
    {"gotype", [] { return new CGObjectGOType; }, "goty", {"goty", "obje"}},
    {"pointer", [] { return new CGObjectPointer; }, "poin", {"poin", "obje"}},
    {"autopointer", [] { return new CGObjectAutoPointer; }, "apoi", {"apoi", "poin", "obje"}},
    {"date", [] { return new CGObjectDMYLong; }, "date", {"date", "date", "obje"}},
    {"double", [] { return new CGObjectDouble; }, "doub", {"doub", "doub", "obje"}},
    {"text", [] { return new CGObjectText; }, "strg", {"strg", "strg", "obje"}},
    {"string7", [] { return new CGObjectString<7>; }, "strg", {"strg", "strg", "obje"}},
    {"parser", [] { return new CGObjectParser; }, "pars", {"pars", "obje"}},
    {"reader", [] { return new CGObjectCharsReader; }, "crea", {"crea", "pars", "obje"}},
};

INSTANTIATE_TEST_SUITE_P(Classes, ClassChains, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassTests, IsClassIsTheOwnCodeOnlyAndTheWalkStopsAtTheFirstTrue)
{
    CGObjectCharsReader reader;
    EXPECT_TRUE(reader.IsKindOf(GOType("pars")));
    EXPECT_FALSE(reader.IsClass(GOType("pars")));
    EXPECT_TRUE(reader.IsClass(GOType("crea")));

    int calls = 0;
    void* out = nullptr;
    // The lambda captures nothing, so its counter travels through user. For the chain "crea",
    // "pars", "obje" it returns true at the second code, which makes two calls, and "obje" is not
    // reached.
    const bool stopped = reader.IterateSuperClassesTill(
        [](tGOType code, void* user, void*& o) {
            ++*static_cast<int*>(user);
            o = user;
            return code == GOType("pars");
        },
        &calls, out);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(calls, 2);
    // The walk passes the callback's out pointer back to the caller.
    EXPECT_EQ(out, &calls);
}

TEST(Factories, DerivedFactoriesMakeTheClassesOfTheirBases)
{
    CGObjectFactoryTree& tree = CGObjectFactoryTree::GetInstance();
    EXPECT_EQ(CodeText(tree.GetFactoryID()), "tree");
    // The codes span several of the standard factories, yet the tree factory makes them all
    // itself, without going through the registry.
    for (const char* code : {"obje", "bool", "strg", "pars", "crea"}) {
        ASSERT_TRUE(tree.CanCreate(GOTypeFromString(CStr255_AC(code)))) << code;
        const std::unique_ptr<CGObject> made(tree.CreateObject(GOTypeFromString(CStr255_AC(code)), nullptr));
        ASSERT_NE(made, nullptr) << code;
        EXPECT_EQ(CodeText(made->GetClass()), code);
    }
    // Inheriting creators goes one way: the parser factory does not know the value classes, while
    // the reader factory knows "pars".
    EXPECT_FALSE(CGObjectFactoryParser::GetInstance().CanCreate(GOType("bool")));
    EXPECT_TRUE(CGObjectFactoryCharsReader::GetInstance().CanCreate(GOType("pars")));
    EXPECT_EQ(CodeText(CGObjectFactoryPublic::GetInstance().GetFactoryID()), "publ");
    EXPECT_TRUE(CGObjectFactoryPublic::GetInstance().CanCreate(GOType("crea")));

    // "strg" of the value factory is a string of 255 characters.
    const std::unique_ptr<CGObject> text(CGObjectFactoryIntegral::GetInstance().CreateObject(GOType("strg"), nullptr));
    // The cast to a reference throws if the object is not a bounded string, so a wrong class fails
    // the test as well.
    EXPECT_EQ(dynamic_cast<CGObjectStringBase&>(*text).GetMaxLength(), 255);
}

TEST(Factories, ALaterCreatorReplacesTheEarlierOne)
{
    // A local factory keeps the two creators out of the shared instances that other tests use.
    CGObjectFactory factory;
    factory.RegisterCreator(GOType("xxxx"), [](CGObjectTree*) -> CGObject* { return new CGObjectLong; });
    factory.RegisterCreator(GOType("xxxx"), [](CGObjectTree*) -> CGObject* { return new CGObjectBool; });
    const std::unique_ptr<CGObject> made(factory.CreateObject(GOType("xxxx"), nullptr));
    EXPECT_TRUE(made->IsClass(GOType("bool")));
    // The factory itself answers null for an unknown class; it is CreateGObject that turns this
    // case into error 100.
    EXPECT_EQ(factory.CreateObject(GOType("yyyy"), nullptr), nullptr);
}

// A factory without creators of its own, with an id chosen by the test; the id is what the
// registry files it under.
class TestFactory : public CGObjectFactory {
public:
    explicit TestFactory(tGOType id) : fID(id) {}
    tGOType GetFactoryID() const override { return fID; }

private:
    tGOType fID;
};

TEST(Registry, ASecondFactoryUnderAnIdReplacesTheFirst)
{
    TestFactory first(GOType("tst1"));
    TestFactory second(GOType("tst1"));
    // Declared after both factories and so destroyed before them; the registry holds plain
    // pointers to these stack objects and does not own them.
    CGObjectFactoryHandler registry;
    registry.RegisterFactory(&first);
    EXPECT_EQ(registry.GetFactory(GOType("tst1")), &first);
    registry.RegisterFactory(&second);
    EXPECT_EQ(registry.GetFactory(GOType("tst1")), &second);
}

TEST(Registry, UnknownIdsAndClassesFailWith100)
{
    RegisterStandardFactories();
    // An unknown factory id is an error even for the mere question, whereas an unknown class in a
    // known factory just answers false.
    EXPECT_EQ(ErrorOf([] { CanCreateGObject(GOType("nope"), GOType("bool")); }), 100);
    EXPECT_EQ(ErrorOf([] { delete CreateGObject(GOType("nope"), GOType("bool"), nullptr); }), 100);

    EXPECT_FALSE(CanCreateGObject(GOType("intg"), GOType("tree")));
    EXPECT_EQ(ErrorOf([] { delete CreateGObject(GOType("intg"), GOType("tree"), nullptr); }), 100);
    // Asked again to show that the failed creation left no entry for "tree" behind.
    EXPECT_FALSE(CanCreateGObject(GOType("intg"), GOType("tree")));

    const std::unique_ptr<CGObject> made(CreateGObject(GOType("intg"), GOType("lolo"), nullptr));
    EXPECT_TRUE(made->IsClass(GOType("lolo")));
    EXPECT_TRUE(CanCreateGObject(GOType("crea"), GOType("crea")));
}

// Gives a fixed answer whatever object it is shown and counts how often it was asked.
class RecordingTester : public CGObjectTester {
public:
    explicit RecordingTester(bool answer) : fAnswer(answer) {}
    bool Test(const CGObject*) override
    {
        ++fCalls;
        return fAnswer;
    }
    int fCalls = 0;

private:
    bool fAnswer;
};

TEST(Testers, DoubleAsksBothTestersEvenWhenTheFirstFails)
{
    const CGObject object;
    for (const bool a : {false, true}) {
        for (const bool b : {false, true}) {
            // New testers for each of the four combinations, so every count starts at 0.
            RecordingTester first(a);
            RecordingTester second(b);
            CGObjectTesterDouble both(&first, &second, CGObjectTesterDouble::And);
            EXPECT_EQ(both.Test(&object), a && b);
            // With a false first answer the result is already settled, yet the second tester must
            // still be asked once: the combination does not short-circuit.
            EXPECT_EQ(first.fCalls, 1);
            EXPECT_EQ(second.fCalls, 1);
        }
    }
}

} // namespace

}  // namespace CGObject_test
