// The published segment syntax (../shared/data/fints-syntax/hbci-300.xml,
// read in place): the elements of a segment or group definition, and the
// check that a segment's or group's members have the kinds it gives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "ZentavoTestPaths.h"

namespace syntaxfiletest {

inline std::string SyntaxFile()
{
    return (std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints-syntax" / "hbci-300.xml").string();
}

// One element of a definition: its tag (DE or DEG), type and how often.
struct SyntaxElement {
    std::string tag;
    std::string type;
    bool repeated;
};

inline std::string Attribute(const std::string& line, const std::string& name)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex(name + "=\"([^\"]*)\"")) ? m[1].str() : "";
}

// The elements of the SEGdef for code and version (segment head left out)
// or, with an empty version, of the DEGdef `code`.
inline std::vector<SyntaxElement> SyntaxOf(const std::string& xml, const std::string& code, const std::string& version)
{
    const std::regex def(version.empty() ? "<DEGdef id=\"" + code + "\">([\\s\\S]*?)</DEGdef>"
                                         : "<SEGdef id=\"[^\"]*\">([\\s\\S]*?)</SEGdef>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), def); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[1];
        if (!version.empty() && (body.find("SegHead.code\">" + code + "<") == std::string::npos ||
                                 body.find("SegHead.version\">" + version + "<") == std::string::npos))
            continue;
        std::vector<SyntaxElement> elements;
        if (body.find("&GVP2;") != std::string::npos)
            elements = {{"DE", "Num", false}, {"DE", "Num", false}, {"DE", "Code", false}};
        const std::regex element("<(DEG?) [^>]*>");
        for (auto e = std::sregex_iterator(body.begin(), body.end(), element); e != std::sregex_iterator(); ++e) {
            const std::string line = (*e)[0];
            const std::string type = Attribute(line, "type");
            if (type.rfind("SegHead", 0) == 0)
                continue;
            const std::string maxnum = Attribute(line, "maxnum");
            elements.push_back({(*e)[1], type, !maxnum.empty() && maxnum != "1"});
        }
        return elements;
    }
    return {};
}

// Whether our element has the kind the syntax file gives.
inline bool SameKind(const CHBCIElement& ours, const SyntaxElement& syntax)
{
    const bool group = dynamic_cast<const CHBCIMVEElement*>(&ours) != nullptr;
    // A repeated data element is a list whose members are data elements.
    if (syntax.tag == "DE" && syntax.repeated)
        return dynamic_cast<const CHBCIElementListCore*>(&ours) != nullptr;
    if (syntax.tag == "DEG" || syntax.repeated)
        return group;
    if (syntax.type == "Bin")
        return dynamic_cast<const CHBCIBinaryElement*>(&ours) != nullptr;
    if (syntax.type == "JN")
        return dynamic_cast<const CHBCIYesNoChar*>(&ours) != nullptr;
    if (syntax.type == "Date")
        return dynamic_cast<const CHBCIDate*>(&ours) != nullptr;
    if (syntax.type == "Num")
        return dynamic_cast<const CHBCINumber*>(&ours) != nullptr;
    return !group && dynamic_cast<const CHBCIBinaryElement*>(&ours) == nullptr;
}

inline void ExpectLayout(const CHBCIMVEElement& ours, int32_t firstMember, const std::vector<SyntaxElement>& syntax)
{
    ASSERT_EQ(ours.GetElementCount() - firstMember + 1, static_cast<int32_t>(syntax.size()));
    for (std::size_t i = 0; i < syntax.size(); ++i) {
        const CHBCIElement* member = ours.GetElementAt(firstMember + static_cast<int32_t>(i));
        ASSERT_NE(member, nullptr);
        EXPECT_TRUE(SameKind(*member, syntax[i])) << "element " << i + 1 << " (" << syntax[i].type << ")";
    }
}

} // namespace syntaxfiletest
