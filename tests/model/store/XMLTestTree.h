// Small in-memory node trees for the XML reader's tests, and a reader over
// them whose text conversion keeps to the parser reader's contract: raw
// characters, or tabs and blanks taken out (mode 2) and line breaks as CR,
// cut to the capacity.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HBCICryptEntries.h"
#include "UFailure.h"
#include "UXMLReader.h"
#include "XMLTestSupport.h"

namespace xmltest {

// A node owns its children, while parent is a plain back pointer that Element sets and that stays
// null for a root. Nodes live on the heap, so their addresses survive a move of the owning pointer
// or a regrown vector, which lets the reader use them as handles.
struct TestNode {
    int16_t type = 0;
    std::string text; // tag name, characters, entity name, comment
    std::vector<std::unique_ptr<TestNode>> children;
    TestNode* parent = nullptr;
};
using NodePtr = std::unique_ptr<TestNode>;

// Every child must be non-null, since its parent pointer is set before it is moved in. The address
// from node.get() is still right after the return, because only the owning pointer moves.
inline NodePtr Element(std::string name, std::vector<NodePtr> children = {}) {
    auto node = std::make_unique<TestNode>();
    node->type = kXMLElementNode;
    node->text = std::move(name);
    for (NodePtr& child : children) {
        child->parent = node.get();
        node->children.push_back(std::move(child));
    }
    return node;
}
inline NodePtr Leaf(int16_t type, std::string text) {
    auto node = std::make_unique<TestNode>();
    node->type = type;
    node->text = std::move(text);
    return node;
}
inline NodePtr Text(std::string text) { return Leaf(kXMLTextNode, std::move(text)); }
inline NodePtr Blank(std::string text) { return Leaf(kXMLWhitespaceNode, std::move(text)); }
inline NodePtr Reference(std::string name) { return Leaf(kXMLEntityReferenceNode, std::move(name)); }
inline NodePtr Comment(std::string text) { return Leaf(5, std::move(text)); }

// Builds children in place (initializer lists cannot move unique pointers).
template <class... Nodes>
std::vector<NodePtr> Nodes(Nodes&&... nodes) {
    // The fold pushes from left to right, so argument order becomes document order. Each argument
    // is moved from, which leaves a named pointer passed here null.
    std::vector<NodePtr> list;
    (list.push_back(std::move(nodes)), ...);
    return list;
}

inline XMLNode AsXML(TestNode* node) { return node; }
// A handle is the node's own address, so the cast holds only for handles that came from such a
// tree.
inline TestNode* AsTest(XMLNode node) { return static_cast<TestNode*>(node); }

// The texts are copies, so a report stays readable whatever happens to the node. An "unexpected"
// report carries a limit of 0.
struct Report {
    std::string kind; // "unexpected" or "too long"
    std::string node; // the node's own text
    std::string text;
    int32_t limit;
    bool warning;
};

class TreeXMLReader : public TXMLReader {
public:
    int32_t CountChildren(XMLNode node) override {
        return node ? static_cast<int32_t>(AsTest(node)->children.size()) : 0;
    }
    // Indexes start at 1: with three children, 1 to 3 give a node, while 0 and 4 give null.
    XMLNode ChildAt(XMLNode node, int32_t index) override {
        if (!node || index < 1 || index > CountChildren(node))
            return nullptr;
        return AsTest(node)->children[static_cast<size_t>(index - 1)].get();
    }
    // A root has no owner in the tree and is left alone. A second discard of the same node finds
    // nothing in the parent's list and changes nothing.
    void DiscardNode(XMLNode node) override {
        TestNode* parent = AsTest(node)->parent;
        if (!parent)
            return;
        auto& list = parent->children;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == node) {
                // Kept alive: the walk may still return a discarded child.
                fDiscarded.push_back(std::move(*it));
                // The slot is already empty after the move. Erasing it closes the gap, so later
                // siblings drop by one index, and the loop must end because its iterator is no
                // longer valid.
                list.erase(it);
                return;
            }
    }
    XMLNode GetParent(XMLNode node) override { return node ? AsTest(node)->parent : nullptr; }
    bool GetNodeText(XMLNode node, int16_t& type, uint8_t* buffer, int32_t capacity, int32_t& count,
                     int16_t mode) override {
        count = 0;
        if (!node)
            return false;
        type = AsTest(node)->type;
        std::string text;
        // In stripped mode "a\r\n\tb c" becomes "a\rbc": the CR before the LF is skipped, the LF
        // turns into CR, and the tab and the blank are dropped. Raw mode copies all seven
        // characters.
        for (size_t i = 0; i < AsTest(node)->text.size(); ++i) {
            const char c = AsTest(node)->text[i];
            if (mode == kXMLRawText)
                text += c;
            else if (c == '\r' && i + 1 < AsTest(node)->text.size() && AsTest(node)->text[i + 1] == '\n')
                continue;
            else if (c == '\n' || c == '\r')
                text += '\r';
            else if (c != '\t' && !(mode == kXMLStrippedText && c == ' '))
                text += c;
        }
        // No terminator is written, so count is the only length the caller gets. A cut text also
        // returns true.
        count = std::min<int32_t>(capacity, static_cast<int32_t>(text.size()));
        std::copy(text.begin(), text.begin() + count, buffer);
        return true;
    }
    // An empty result of the first lookup counts as no match and sends the name on to the
    // character references.
    std::string ResolveEntityReference(XMLNode, std::string_view name) override {
        std::string replacement = ResolvePredefinedEntity(name);
        return replacement.empty() ? ResolveCharacterReference(name) : replacement;
    }
    int32_t DeriveKey(const uint8_t* password, int32_t length, uint8_t (&key)[16]) override {
        return HBCICryptDeriveKey(password, length, kTestKeyCounter, key);
    }
    int32_t DecryptBytes(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output) override {
        return HBCICryptDecrypt(bytes, length, fKey, &count, output);
    }
    // Reports are collected instead of thrown, so a test can check them afterwards. A null node
    // gives an empty node text.
    void ReportUnexpected(XMLNode node, std::string_view text, bool warning) override {
        fReports.push_back({"unexpected", node ? AsTest(node)->text : "", std::string(text), 0, warning});
    }
    void ReportTooLong(XMLNode node, std::string_view text, int32_t limit, bool warning) override {
        fReports.push_back({"too long", node ? AsTest(node)->text : "", std::string(text), limit, warning});
    }

    std::vector<Report> fReports;
    // Owns discarded nodes with everything below them until the reader goes, and their parent
    // pointers are left as they were.
    std::vector<NodePtr> fDiscarded;
};

// Makes the smart pointer end a reader through Free() instead of a plain delete.
struct FreeReader {
    void operator()(TXMLReader* reader) const { reader->Free(); }
};
using ReaderPtr = std::unique_ptr<TreeXMLReader, FreeReader>;

// Setting up takes two steps. The pointer owns the reader before InitXMLReader runs, so it is also
// freed if that call throws.
inline ReaderPtr NewTreeReader() {
    ReaderPtr reader(new TreeXMLReader());
    reader->InitXMLReader();
    return reader;
}

} // namespace xmltest
