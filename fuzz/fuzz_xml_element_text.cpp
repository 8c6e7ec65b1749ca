// The element texts of an imported XML document come from outside: the
// reader's gathering of text leaves, entity and character references and
// hexadecimal data must take any node contents, stay inside its buffers and
// answer false rather than fail. The input is split at 0x00 bytes into the
// children of one element; each child's first byte picks its node type and
// the rest is its string; the input's first byte picks the buffer's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "UXMLReader.h"

namespace {

struct FuzzNode {
    int16_t type;
    std::string text;
};

// One element (the nil node's stand-in is the pointer to `children`) whose
// children are the fuzzed leaves.
class FuzzTreeReader : public TXMLReader {
public:
    std::vector<FuzzNode> children;
    XMLNode Element() { return &children; }

    int32_t CountChildren(XMLNode node) override {
        return node == Element() ? static_cast<int32_t>(children.size()) : 0;
    }
    XMLNode ChildAt(XMLNode node, int32_t index) override {
        if (node != Element() || index < 1 || index > static_cast<int32_t>(children.size()))
            return nullptr;
        return &children[static_cast<size_t>(index - 1)];
    }
    XMLNode GetParent(XMLNode node) override { return node == Element() ? nullptr : Element(); }
    bool GetNodeText(XMLNode node, int16_t& type, uint8_t* buffer, int32_t capacity, int32_t& count,
                     int16_t mode) override {
        std::string_view text = "Daten";
        type = 2;
        if (node != Element()) {
            type = static_cast<FuzzNode*>(node)->type;
            text = static_cast<FuzzNode*>(node)->text;
        }
        count = 0;
        for (const char c : text) {
            if (mode == 2 && (c == ' ' || c == '\t'))
                continue;
            if (count == capacity)
                break;
            buffer[count++] = static_cast<uint8_t>(c);
        }
        return true;
    }
    // The import's error log is not what this target reads.
    void ReportUnexpected(XMLNode, std::string_view, bool) override {}
    void ReportTooLong(XMLNode, std::string_view, int32_t, bool) override {}
    std::string ResolveEntityReference(XMLNode, std::string_view name) override {
        const std::string predefined = ResolvePredefinedEntity(name);
        return predefined.empty() ? ResolveCharacterReference(name) : predefined;
    }
};

const int16_t kTypes[] = {6, 12, 10, 5, 7};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const int32_t capacity = data[0] % 40;
    auto* reader = new FuzzTreeReader();
    reader->InitXMLReader();
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('\0', start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view leaf = rest.substr(start, end - start);
        if (!leaf.empty())
            reader->children.push_back(
                {kTypes[static_cast<uint8_t>(leaf[0]) % 5], std::string(leaf.substr(1))});
        start = end + 1;
    }

    // Guard bytes on both sides of each buffer catch a write outside it.
    std::vector<uint8_t> text(static_cast<size_t>(capacity) + 16, 0xA5);
    int32_t count = -1;
    bool decrypted = true;
    if (reader->ReadElementText(reader->Element(), text.data() + 8, capacity, count, 0, decrypted) &&
        (count < 0 || count > capacity || decrypted))
        std::abort();
    std::vector<uint8_t> bytes(static_cast<size_t>(capacity) + 16, 0xA5);
    count = -1;
    if (reader->ReadBinaryElement(reader->Element(), bytes.data() + 8, capacity, count) &&
        (count < 0 || count > capacity))
        std::abort();
    for (size_t i = 0; i < 8; ++i)
        if (text[i] != 0xA5 || text[text.size() - 1 - i] != 0xA5 || bytes[i] != 0xA5 ||
            bytes[bytes.size() - 1 - i] != 0xA5)
            std::abort();
    std::string string;
    reader->ReadElementString(reader->Element(), string);
    if (string.size() > 255 || reader->fSectionDepth != 0)
        std::abort();
    reader->Free();
    return 0;
}
