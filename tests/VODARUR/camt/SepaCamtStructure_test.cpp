// The element structure of the camt.052.001.02 classes against the official
// schema itself, read through libxml2: starting at the root, every complex
// and choice type reached must hold the schema's element names in schema
// order, of the classes named after their schema types, with the schema's
// occurrence bounds, in the camt namespace; and every complex type of the
// schema must be reached.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "SepaCamt_052_001_02.h"

namespace SepaCamtStructure_test {

using namespace SepaCamt_052_001_02;

namespace {

// Compared with the namespace of every tag the walk checks, including occurrences it creates
// itself.
constexpr const char* kCamtNamespace = "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02";
// Start of the demangled class names; the schema type's name follows it directly. The comparison
// is on text, so renaming the namespace or the class prefix means changing this too.
constexpr const char* kClassPrefix = "SepaCamt_052_001_02::CSepa";
// Name of the class nested in each choice type, as in
// SepaCamt_052_001_02::CSepaAccountIdentification4Choice::CSepaChoice1.
constexpr const char* kChoiceSuffix = "::CSepaChoice1";

std::string SchemaPath()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
}

// One element of a schema sequence or choice.
struct SchemaElement {
    std::string name;
    std::string type;
    // XML Schema takes both bounds as 1 where the attribute is left out.
    int32_t minOccurs = 1;
    int32_t maxOccurs = 1; // 2147483647 for unbounded
};

// What the checks need of a complex type. With choice set, elements holds the alternatives; with
// simpleContent set it stays empty, and CheckAmount is used instead.
struct SchemaType {
    bool choice = false;
    bool simpleContent = false;
    std::vector<SchemaElement> elements;
};

// Returns an empty string for a missing attribute, which ReadSchemaElement relies on for its
// defaults. xmlGetProp hands out a copy that the caller must release with xmlFree, hence the
// detour through a std::string.
std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// libxml2 keeps the prefix out of node->name, so this matches whichever prefix the schema uses for
// its own elements. The node type is tested first, so the name is read for elements only.
bool Is(xmlNode* node, const char* localName)
{
    return node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == localName;
}

// Leaves out text and comments and keeps document order, on which the comparison by position in
// CheckElements rests.
std::vector<xmlNode*> ElementChildren(xmlNode* node)
{
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    }
    return children;
}

SchemaElement ReadSchemaElement(xmlNode* node)
{
    SchemaElement element;
    element.name = Attribute(node, "name");
    element.type = Attribute(node, "type");
    const std::string minOccurs = Attribute(node, "minOccurs");
    const std::string maxOccurs = Attribute(node, "maxOccurs");
    element.minOccurs = minOccurs.empty() ? 1 : std::atoi(minOccurs.c_str());
    // A missing attribute gives 1, "unbounded" gives 2147483647, the largest int32_t, and a number
    // such as "5" gives itself.
    element.maxOccurs = maxOccurs.empty() ? 1 : maxOccurs == "unbounded" ? 2147483647 : std::atoi(maxOccurs.c_str());
    return element;
}

// Every complex type of the schema by name.
std::map<std::string, SchemaType> ReadComplexTypes(const std::string& path)
{
    std::map<std::string, SchemaType> types;
    // Nothing is fetched from the network while parsing, and blank text nodes are dropped.
    xmlDoc* document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    // An unreadable schema gives an empty map; the test's check for 111 types turns that into a
    // failure.
    if (document == nullptr)
        return types;
    for (xmlNode* node : ElementChildren(xmlDocGetRootElement(document))) {
        if (!Is(node, "complexType"))
            continue;
        // Creates the entry even if no element follows, so a type without elements still counts as
        // one that must be reached.
        SchemaType& type = types[Attribute(node, "name")];
        for (xmlNode* content : ElementChildren(node)) {
            // The amount type: a value with an attribute and no child elements, so there is
            // nothing to collect below it.
            if (Is(content, "simpleContent")) {
                type.simpleContent = true;
                continue;
            }
            // A choice is looked for one level below the content node, as in complexType /
            // sequence / choice / element, and its alternatives are added in the same flat list
            // that plain elements use.
            for (xmlNode* item : ElementChildren(content)) {
                if (Is(item, "choice")) {
                    type.choice = true;
                    for (xmlNode* alternative : ElementChildren(item))
                        type.elements.push_back(ReadSchemaElement(alternative));
                } else if (Is(item, "element")) {
                    type.elements.push_back(ReadSchemaElement(item));
                }
            }
        }
    }
    xmlFreeDoc(document);
    return types;
}

// typeid of the dereferenced pointer gives the object's actual class, not CXMLBaseType. The
// demangled name is allocated with malloc, hence std::free as deleter. If demangling fails, the
// raw name is returned, which then shows up in the failed comparison.
std::string ClassName(CXMLBaseType* object)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name != nullptr ? std::string(name.get()) : std::string(typeid(*object).name());
}

// For "ActiveOrHistoricCurrencyCode" this gives
// "SepaCamt_052_001_02::CSepaActiveOrHistoricCurrencyCode".
std::string ExpectedClass(const std::string& schemaType)
{
    return kClassPrefix + schemaType;
}

// The schema type a class implements; empty for another class.
std::string SchemaTypeOf(const std::string& className)
{
    const std::string prefix = kClassPrefix;
    if (className.compare(0, prefix.size(), prefix) != 0)
        return {};
    return className.substr(prefix.size());
}

// Walks the object tree depth first next to the schema's types. Each type is checked on the first
// object met, and the names collected on the way later show which types were reached. The map is
// held by reference and must outlive the walk.
class StructureWalk {
public:
    explicit StructureWalk(const std::map<std::string, SchemaType>& types) : fTypes(types) {}

    // Checks the object against the schema type its class names, then every
    // child type not seen before.
    void Visit(CXMLBaseType* object)
    {
        const std::string type = SchemaTypeOf(ClassName(object));
        if (type.empty() || fSeen.count(type) != 0)
            return;
        const auto found = fTypes.find(type);
        if (found == fTypes.end())
            return; // a simple type
        // Entered before the children are visited, so that a type containing itself would not
        // recurse without end. It also means that a type counts as reached even if its checks
        // fail.
        fSeen.insert(type);
        // The traces nest with the recursion, so a failure deep in the tree lists the types and
        // elements that lead to it from the root.
        SCOPED_TRACE("type " + type);
        auto* tag = dynamic_cast<CXMLTag*>(object);
        // A failed ASSERT leaves only the current function; the caller goes on with the next
        // element. This is why the checking methods return void.
        ASSERT_NE(tag, nullptr);
        EXPECT_STREQ(tag->GetNamespace(), kCamtNamespace);
        if (found->second.simpleContent) {
            CheckAmount(*tag);
            return;
        }
        auto* sequence = dynamic_cast<CXMLSequence*>(object);
        ASSERT_NE(sequence, nullptr) << "complex and choice types are sequences";
        if (found->second.choice)
            CheckChoice(*sequence, type, found->second.elements);
        else
            CheckElements(sequence->GetElements(), found->second.elements, false);
    }

    const std::set<std::string>& Seen() const { return fSeen; }

private:
    // ReadComplexTypes does not collect attributes, so the one attribute, its type and its being
    // required are spelled out here.
    void CheckAmount(CXMLTag& amount)
    {
        ASSERT_EQ(amount.GetAttributes().size(), 1U);
        CXMLValue* currency = amount.GetAttributes().front();
        EXPECT_EQ(currency->GetName(), "Ccy");
        EXPECT_EQ(ClassName(currency), ExpectedClass("ActiveOrHistoricCurrencyCode"));
        EXPECT_FALSE(currency->IsOptional()) << "Ccy is required";
        EXPECT_STREQ(currency->GetNamespace(), kCamtNamespace);
    }

    // A choice type is a sequence with a single nested object, and the alternatives sit in that
    // object.
    void CheckChoice(CXMLSequence& sequence, const std::string& type, const std::vector<SchemaElement>& expected)
    {
        ASSERT_EQ(sequence.GetElements().size(), 1U) << "a choice type holds only its nested choice";
        CXMLBaseType* nested = sequence.GetElements().front();
        EXPECT_EQ(ClassName(nested), ExpectedClass(type) + kChoiceSuffix);
        // Whether the choice may be left out is a matter of the outer type; inside it the choice
        // is mandatory.
        EXPECT_FALSE(nested->IsOptional());
        auto* choice = dynamic_cast<CXMLChoice*>(nested);
        ASSERT_NE(choice, nullptr);
        EXPECT_STREQ(choice->GetNamespace(), kCamtNamespace);
        CheckElements(choice->GetAlternatives(), expected, true);
    }

    // Compares by position, so a wrong order fails just like a wrong name. The alternatives flag
    // changes one rule only: all alternatives must be optional, whatever their minOccurs says.
    void CheckElements(const std::vector<CXMLBaseType*>& actual, const std::vector<SchemaElement>& expected,
                       bool alternatives)
    {
        // Has to stop here on a difference, since the loop indexes both lists by the schema's
        // size.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const SchemaElement& want = expected[i];
            SCOPED_TRACE("element " + std::to_string(i + 1) + " " + want.name);
            ASSERT_NE(actual[i], nullptr);
            EXPECT_EQ(actual[i]->GetName(), want.name);
            if (auto* repeated = dynamic_cast<CXMLMultipleOccurence*>(actual[i])) {
                EXPECT_TRUE(want.maxOccurs > 1) << "only repeated elements are containers";
                EXPECT_EQ(repeated->fMinOccurs, want.minOccurs);
                EXPECT_EQ(repeated->fMaxOccurs, want.maxOccurs);
                // The container of a fresh tree has no occurrences to look at, so one is created
                // to check its class and to descend into. It belongs to this loop pass and is
                // freed after the visit.
                std::unique_ptr<CXMLBaseType> occurrence(repeated->CreateElement());
                ASSERT_NE(occurrence, nullptr);
                EXPECT_EQ(ClassName(occurrence.get()), ExpectedClass(want.type));
                EXPECT_STREQ(dynamic_cast<CXMLTag&>(*occurrence).GetNamespace(), kCamtNamespace);
                Visit(occurrence.get());
                continue;
            }
            // The counterpart to the check above: an element the schema lets repeat must not be
            // held as a single one.
            EXPECT_EQ(want.maxOccurs, 1);
            EXPECT_EQ(ClassName(actual[i]), ExpectedClass(want.type));
            // Alternatives are optional by being alternatives.
            EXPECT_EQ(actual[i]->IsOptional(), alternatives || want.minOccurs == 0);
            auto* tag = dynamic_cast<CXMLTag*>(actual[i]);
            ASSERT_NE(tag, nullptr);
            EXPECT_STREQ(tag->GetNamespace(), kCamtNamespace);
            Visit(actual[i]);
        }
    }

    const std::map<std::string, SchemaType>& fTypes;
    std::set<std::string> fSeen;
};

TEST(SepaCamtStructure, EveryComplexTypeEqualsTheOfficialSchema)
{
    // Skips rather than fails on machines without the schema file.
    if (::access(SchemaPath().c_str(), R_OK) != 0)
        GTEST_SKIP() << "the official schema is absent: " << SchemaPath();
    const std::map<std::string, SchemaType> types = ReadComplexTypes(SchemaPath());
    // Also guards against an empty map, with which the checks for missing types below would have
    // nothing to compare.
    ASSERT_EQ(types.size(), 111U) << "84 complex, 26 choice types and the amount";

    std::unique_ptr<CSepaDocument> document(CSepaDocument::NewDocument());
    StructureWalk walk(types);
    walk.Visit(document.get());

    std::set<std::string> missing;
    for (const auto& [name, type] : types) {
        if (walk.Seen().count(name) == 0)
            missing.insert(name);
    }
    // The message is evaluated only when the expectation fails, so begin() is not dereferenced on
    // an empty set.
    EXPECT_TRUE(missing.empty()) << "not reached from the root: " << *missing.begin();
    EXPECT_EQ(walk.Seen().size(), types.size());
}

// The attributes are checked by index, so their order is part of what is asked for. The schema
// location is a pair, the namespace and the file name, separated by a space.
TEST(SepaCamtStructure, NewDocumentHasTheRootNameAndItsTwoAttributes)
{
    std::unique_ptr<CSepaDocument> document(CSepaDocument::NewDocument());
    EXPECT_EQ(document->GetName(), "Document");
    EXPECT_STREQ(document->GetNamespace(), kCamtNamespace);
    ASSERT_EQ(document->GetAttributes().size(), 2U);
    EXPECT_EQ(document->GetAttributes()[0]->GetName(), "xmlns:xsi");
    EXPECT_EQ(document->GetAttributes()[0]->GetValue(), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(document->GetAttributes()[1]->GetName(), "xsi:schemaLocation");
    EXPECT_EQ(document->GetAttributes()[1]->GetValue(),
              "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02 camt.052.001.02.xsd");
    ASSERT_NE(document->GetBkToCstmrAcctRpt(), nullptr);
    EXPECT_EQ(document->GetBkToCstmrAcctRpt()->GetName(), "BkToCstmrAcctRpt");
    // The child object exists right after construction, but existing is not being present: no
    // value has been set anywhere below it.
    EXPECT_FALSE(document->GetBkToCstmrAcctRpt()->IsPresent()) << "a constructed tree is empty";
}

} // namespace

}  // namespace SepaCamtStructure_test
