/*
 * Walks a tree of nodes delivered by virtual operations and turns it into paths, texts and bytes,
 * decrypting where an encrypted section is met. Text is gathered leaf by leaf through
 * FirstChildThat, and byte data is read as text first, then paired up from hexadecimal digits.
 * Decryption takes the same path again: the ciphertext is read as hexadecimal with decryption
 * suspended, then handed to Decrypt. fSectionDepth, raised by GetChild and lowered by
 * LeaveSection, and fDecryptionSuspended together decide whether a text is decrypted, so those two
 * calls must balance on every path, failures included.
 */
#include "UXMLReader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "UFailure.h"
#include "UXMLPassword.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "cf/SecureMemory.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TXMLReader, TMAObject)

namespace {

constexpr int32_t kMaxPathLength = 255;

// A heap work buffer that is wiped before it is given back, on every path.
class WipedWorkBuffer {
public:
    // A size of zero or less still allocates one byte, so get() has a real pointer to give, while
    // fSize stays 0 and nothing is wiped. The nothrow form turns a shortage into a Failure instead
    // of std::bad_alloc.
    explicit WipedWorkBuffer(int32_t size)
        : fSize(size > 0 ? static_cast<size_t>(size) : 0), fBytes(new (std::nothrow) uint8_t[fSize > 0 ? fSize : 1]) {
        if (!fBytes)
            Failure(kXMLNoMemory, 0);
    }
    ~WipedWorkBuffer() { SecureWipe(fBytes.get(), fSize); }
    WipedWorkBuffer(const WipedWorkBuffer&) = delete;
    WipedWorkBuffer& operator=(const WipedWorkBuffer&) = delete;
    uint8_t* get() { return fBytes.get(); }

private:
    // Must stay declared before fBytes: members are initialised in declaration order, and the
    // allocation reads fSize.
    size_t fSize;
    std::unique_ptr<uint8_t[]> fBytes;
};

int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A whole unsigned number in base 10 or 16, capped above the last code point.
bool ParseCodePoint(std::string_view digits, int base, char32_t& value) {
    if (digits.empty())
        return false;
    uint32_t number = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(static_cast<uint8_t>(c));
        if (digit < 0 || digit >= base)
            return false;
        // Capping after each digit keeps a long number from wrapping round to a small valid one:
        // the largest step, 0x110000 * 16 + 15, still fits 32 bits. A capped value stays at
        // 0x110000, which ResolveCharacterReference refuses.
        number = std::min<uint32_t>(number * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit), 0x110000);
    }
    value = number;
    return true;
}

} // namespace

void TXMLReader::InitXMLReader() {
    fHasKey = false;
    fSectionDepth = 0;
    fDecryptionSuspended = false;
    fLineEndStyle = 0;
    fLogView = nullptr;
    fProgress = nullptr;
    fProgressCount = 0;
    Initialize();
    auto* pair = static_cast<TKeyObjectPair*>(NewObjectOfClass(&TKeyObjectPair::ClassRef()));
    FailNil(pair);
    pair->InitKeyObjectPair(0, nullptr);
    fSearchPair = pair;
}

void TXMLReader::Free() {
    CloseUnshownLog();
    if (fSearchPair) {
        // The pair only ever borrows the object it searches with.
        fSearchPair->fObject = nullptr;
        // TKeyObjectPair::Free also frees the object it holds, hence the clearing just before.
        fSearchPair->Free();
        fSearchPair = nullptr;
    }
    SecureWipe(fKey, sizeof fKey);
    fHasKey = false;
    EndProgress();
    TMAObject::Free();
}

void TXMLReader::SetKey(const uint8_t (&key)[16]) {
    std::copy(key, key + 16, fKey);
    fHasKey = true;
}

void TXMLReader::ReadDocument() {}

int32_t TXMLReader::DeriveKey(const uint8_t*, int32_t, uint8_t (&)[16]) { return kXMLNoMemory; }

bool TXMLReader::AskPassword(uint8_t (&password)[256]) {
    return AskXMLPassword(XMLPasswordQuestion::kDocumentPassword, password);
}

int32_t TXMLReader::Decrypt(const uint8_t* bytes, int32_t length, int32_t& count, uint8_t* output) {
    if (!fHasKey)
        ObtainXMLKey(*this);
    return DecryptBytes(bytes, length, count, output);
}

int32_t TXMLReader::DecryptBytes(const uint8_t*, int32_t, int32_t&, uint8_t*) { return 0; }

bool TXMLReader::IsInEncryptedSection(XMLNode) { return fSectionDepth > 0 && !fDecryptionSuspended; }

void TXMLReader::CallWithoutDecryption(Procedure procedure, void* data) {
    // The old state is kept instead of assuming false, so that a nested call does not switch
    // decryption back on for the outer one.
    const bool saved = fDecryptionSuspended;
    fDecryptionSuspended = true;
    try {
        procedure(data);
    } catch (...) {
        fDecryptionSuspended = saved;
        throw;
    }
    fDecryptionSuspended = saved;
}

bool TXMLReader::IsEncryptedSection(XMLNode node) {
    int16_t type = 0;
    const std::string name = GetNodeString(node, type);
    return type == kXMLElementNode && SameTextNoCase(name, res::GetIndString(kXMLSectionNameList, 1));
}

int32_t TXMLReader::CountChildren(XMLNode) { return 0; }

XMLNode TXMLReader::FirstChild(XMLNode node, bool& section) { return GetChild(node, 1, section); }

XMLNode TXMLReader::GetChild(XMLNode node, int32_t index, bool& section) {
    section = false;
    XMLNode child = ChildAt(node, index);
    // The depth goes up before the caller sees the child, so IsInEncryptedSection already answers
    // true for the section element itself. The gathering in ReadElementText relies on that.
    if (child && IsEncryptedSection(child)) {
        section = true;
        ++fSectionDepth;
    }
    return child;
}

// Belongs once to each GetChild or FirstChild that set `section`. A surplus call would take the
// depth to -1, and the next section would raise it only to 0 and be read as plain text.
void TXMLReader::LeaveSection() { --fSectionDepth; }

XMLNode TXMLReader::ChildAt(XMLNode, int32_t) { return nullptr; }

void TXMLReader::DiscardNode(XMLNode) {}

XMLNode TXMLReader::GetParent(XMLNode) { return nullptr; }

int32_t TXMLReader::IndexInParent(XMLNode node) {
    XMLNode parent = GetParent(node);
    if (!parent)
        return 0;
    const int32_t count = CountChildren(parent);
    for (int32_t i = 1; i <= count; ++i) {
        bool section = false;
        XMLNode child = GetChild(parent, i, section);
        // Only the position is wanted, so the depth GetChild raised is taken back at once, before
        // either way out of the loop.
        if (section)
            LeaveSection();
        if (child == node)
            return i;
    }
    return 0;
}

int16_t TXMLReader::GetDepth(XMLNode node) {
    int16_t depth = 0;
    for (XMLNode at = node; at; at = GetParent(at))
        ++depth;
    return depth;
}

std::string TXMLReader::GetPath(XMLNode node) {
    if (!node)
        return std::string();
    int16_t type = 0;
    const std::string name = GetNodeString(node, type);
    XMLNode parent = GetParent(node);
    const std::string above = parent ? GetPath(parent) : std::string();
    if (above.empty())
        return name;
    // Each level is cut anew, so the top of the path survives and the deepest names go first: with
    // 253 bytes above, the slash and one byte of the name remain.
    return (above + "/" + name).substr(0, kMaxPathLength);
}

XMLNode TXMLReader::FirstChildThat(XMLNode node, ChildTest test, void* data, bool doNotDescend) {
    XMLNode result = nullptr;
    // The index moves on only when the child stays. After a discard the next sibling has taken the
    // same index: with child 2 of 3 removed, the old child 3 is fetched at index 2. The walk
    // therefore depends on DiscardNode really removing the node.
    for (int32_t i = 1;;) {
        bool section = false;
        XMLNode child = GetChild(node, i, section);
        if (!child)
            break;
        bool discard = false;
        bool stop = false;
        try {
            // The test is not shown a section that is descended into, only its children, with the
            // depth still raised. If it accepts none of them, the recursion answers nil and the
            // walk goes on after the section.
            if (section && !doNotDescend) {
                result = FirstChildThat(child, test, data, false);
                stop = result != nullptr;
            } else if (test(child, discard, data)) {
                result = child;
                stop = true;
            }
        } catch (...) {
            // A failure in the test must lower the depth too, or later reads outside the section
            // would be taken for encrypted ones.
            if (section)
                LeaveSection();
            throw;
        }
        if (section)
            LeaveSection();
        if (discard)
            DiscardNode(child);
        else
            ++i;
        if (stop)
            break;
    }
    return result;
}

// Runs FirstChildThat with a test that always answers false, so no child ends the walk early. The
// lambda captures nothing because it must convert to a plain function pointer; the procedure and
// its data travel in `call`, which outlives the walk.
void TXMLReader::ForEachChild(XMLNode node, ChildProc procedure, void* data, bool doNotDescend) {
    struct Call {
        ChildProc procedure;
        void* data;
    } call{procedure, data};
    FirstChildThat(
        node,
        [](XMLNode child, bool& discard, void* callData) {
            auto* c = static_cast<Call*>(callData);
            c->procedure(child, discard, c->data);
            return false;
        },
        &call, doNotDescend);
}

std::string TXMLReader::GetNodeString(XMLNode node, int16_t& type) {
    uint8_t buffer[255];
    int32_t count = 0;
    type = 0;
    if (!GetNodeText(node, type, buffer, sizeof buffer, count, kXMLRawText))
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::clamp(count, 0, 255)));
}

bool TXMLReader::ReadElementString(XMLNode node, std::string& text) {
    uint8_t buffer[255];
    int32_t count = 0;
    bool decrypted = false;
    const bool ok = ReadElementText(node, buffer, sizeof buffer, count, kXMLRawText, decrypted);
    text.assign(ok ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count)) : std::string());
    // The stack buffer may hold decrypted text, so it is wiped whether or not the read succeeded.
    SecureWipe(buffer, sizeof buffer);
    return ok;
}

bool TXMLReader::ReadElementText(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count, int16_t mode,
                                 bool& decrypted) {
    decrypted = false;
    if (IsInEncryptedSection(node)) {
        decrypted = DecryptElementInto(node, buffer, capacity, count);
        return decrypted;
    }
    count = 0;
    struct Gather {
        TXMLReader* reader;
        uint8_t* buffer;
        int32_t capacity;
        uint8_t* position;
        int32_t remaining;
        int32_t& count;
        int16_t mode;
        bool& decrypted;
        bool result;
    } gather{this, buffer, capacity, buffer, capacity, count, mode, decrypted, true};
    // doNotDescend is true so that a section element reaches the test itself. The test answers
    // true merely to stop the walk; the node returned is ignored, and the outcome stands in
    // gather.result.
    FirstChildThat(
        node,
        [](XMLNode child, bool&, void* data) {
            auto& g = *static_cast<Gather*>(data);
            if (g.reader->IsInEncryptedSection(child)) {
                // A section element just entered: its plain text replaces
                // whatever was gathered before it.
                if (g.reader->DecryptElementInto(child, g.buffer, g.capacity, g.count))
                    g.decrypted = true;
                else
                    g.result = false;
                return true;
            }
            // A further child once the buffer is full, even an empty one, brings a warning and
            // ends the walk, but the read still counts as good. Text that fills the buffer
            // exactly, with no child after it, brings none.
            if (g.remaining > 0) {
                int32_t n = 0;
                if (!g.reader->ReadLeafText(child, g.position, g.remaining, n, g.mode)) {
                    g.result = false;
                    return true;
                }
                g.position += n;
                g.count += n;
                g.remaining -= n;
                return false;
            }
            g.reader->ReportTooLong(child, "", 0, true);
            return true;
        },
        &gather, true);
    return gather.result;
}

bool TXMLReader::ReadLeafText(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count, int16_t mode) {
    count = 0;
    int16_t type = 0;
    const std::string name = GetNodeString(node, type);
    switch (type) {
    case kXMLTextNode:
    case kXMLWhitespaceNode:
        return GetNodeText(node, type, buffer, capacity, count, mode);
    case kXMLEntityReferenceNode: {
        std::string replacement = ResolveEntityReference(node, name);
        // An unresolved reference adds nothing and is only a warning, so the text goes on after
        // it. A long replacement is cut to the room left: with 2 bytes free, "abcde" gives "ab".
        if (replacement.empty())
            ReportUnexpected(node, "", true);
        if (static_cast<int32_t>(replacement.size()) > capacity) {
            ReportTooLong(node, replacement, capacity, true);
            replacement.resize(static_cast<size_t>(std::max(capacity, 0)));
        }
        std::copy(replacement.begin(), replacement.end(), buffer);
        count = static_cast<int32_t>(replacement.size());
        return true;
    }
    default:
        ReportUnexpected(node, name, false);
        return false;
    }
}

bool TXMLReader::GetNodeText(XMLNode, int16_t&, uint8_t*, int32_t, int32_t&, int16_t) { return false; }

int32_t TXMLReader::GetLineNumber(XMLNode) { return 0; }

int32_t TXMLReader::GetLocation(XMLNode) { return 0; }

bool TXMLReader::DecryptElementInto(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count) {
    // The ciphertext may be up to 8 bytes longer than the room for plain text: a 255-byte buffer
    // gets 263 bytes of work space.
    WipedWorkBuffer work(capacity + 8);
    struct Read {
        TXMLReader* reader;
        XMLNode node;
        uint8_t* work;
        int32_t capacity;
        int32_t n;
        bool ok;
    } read{this, node, work.get(), capacity + 8, 0, false};
    // Without the suspension, ReadBinaryElement would call ReadElementText, which would find
    // itself inside the section and call this method again without end. Suspended, it takes the
    // content as plain hexadecimal digits.
    CallWithoutDecryption(
        [](void* data) {
            auto& r = *static_cast<Read*>(data);
            r.ok = r.reader->ReadBinaryElement(r.node, r.work, r.capacity, r.n);
        },
        &read);
    if (!read.ok)
        return false;
    count = capacity;
    if (Decrypt(read.work, read.n, count, buffer) != 0) {
        ReportTooLong(node, "", capacity, false);
        return false;
    }
    return true;
}

bool TXMLReader::ReadBinaryElement(XMLNode node, uint8_t* buffer, int32_t capacity, int32_t& count) {
    // Room for one digit pair beyond the buffer, so that data one byte too
    // long is reported rather than cut to fit.
    const int32_t workCapacity = 2 * capacity + 2;
    WipedWorkBuffer work(workCapacity);
    int32_t n = 0;
    bool decrypted = false;
    // Inside a section this comes back decrypted, by way of a second ReadBinaryElement under
    // suspension. For a caller's 16 bytes, 34 are offered here, DecryptElementInto takes up to 42
    // bytes of ciphertext, and the inner call makes room for 86 characters.
    const bool read = ReadElementText(node, work.get(), workCapacity, n, kXMLStrippedText, decrypted);
    count = 0;
    if (!read)
        return false;
    if (decrypted) {
        // Decrypted bytes are the data itself, not digits. The work buffer has more than twice the
        // caller's room, so the length is tested before the copy.
        if (n > capacity) {
            ReportTooLong(node, std::to_string(n) + " " + res::GetString(kXMLDecryptedTooLongString), capacity, false);
            return false;
        }
        std::copy(work.get(), work.get() + n, buffer);
        count = n;
        return true;
    }
    // Holds the first digit of a pair, or -1 between pairs. "4A" sets it to 4, then stores (4 <<
    // 4) | 10 = 74. Blanks and line breaks leave it alone, so a pair may be split by them.
    int high = -1;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = work.get()[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            ReportUnexpected(node, std::string(1, static_cast<char>(c)), false);
            return false;
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        if (count >= capacity) {
            ReportTooLong(node, "", capacity, false);
            return false;
        }
        buffer[count++] = static_cast<uint8_t>((high << 4) | digit);
        high = -1;
    }
    if (high >= 0) {
        ReportUnexpected(node, "", false);
        return false;
    }
    return true;
}

std::string TXMLReader::ResolveEntityReference(XMLNode, std::string_view) { return std::string(); }

std::string TXMLReader::ResolvePredefinedEntity(std::string_view name) {
    if (name == "amp")
        return "&";
    if (name == "lt")
        return "<";
    if (name == "gt")
        return ">";
    if (name == "quot")
        return "\"";
    if (name == "apos")
        return "'";
    return std::string();
}

std::string TXMLReader::ResolveCharacterReference(std::string_view name) {
    if (name.size() > 1 && name.front() == '#')
        name.remove_prefix(1);
    char32_t codePoint = 0;
    // The size test sends a lone "x" to the decimal parse, which refuses it. "#x41" has lost its
    // '#' by now; without the 'x', 41 in base 16 gives 65.
    const bool hex = name.size() > 1 && (name.front() == 'x' || name.front() == 'X');
    if (!(hex ? ParseCodePoint(name.substr(1), 16, codePoint) : ParseCodePoint(name, 10, codePoint)))
        return std::string();
    // The whole code point counts: one beyond the 16 bits must not turn into
    // another character. What Unicode does not hold cannot be made a text.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::string();
    // An empty result means that there is no such character, so one that Mac Roman lacks gives a
    // blank instead.
    const auto byte = cf::UnicodeToMacRoman(codePoint);
    return byte ? std::string(1, static_cast<char>(*byte)) : std::string(" ");
}
