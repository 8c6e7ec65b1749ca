// The resource compiler: reads resource sources (JSON) and writes one
// resource file (platform/resources/ResourceFileFormat.h).
//
//   rescomp -o OUTPUT SOURCE.json...
//
// A source is {"resources": [entry, ...]}. Every entry has "type" (four
// characters), "id" (-32768..32767) and optionally "name", and one body:
//   'STR#'  "strings": [text, ...]
//   'STR '  "string": text, or "fields" (below) for a byte map that is no text
//   'errs'  "records": [{"list": id} | {"low": n, "high": n, "index": n}, ...]
//   'SAlr'  "kind" ("stop", "note", "caution", "plain"), "movable", "help",
//           "defaultButton", "cancelButton", "defaultText", "cancelText",
//           "otherText", "message", "explanation"
//   'MBAR'  "menus": [id, ...]
//   'MENU'  "title": text, "enabled" (true), "items": [{"text": text ("-" a
//           divider), "key": one character, "checked", "enabled" (true),
//           "submenu": id}, ...]
//   'mntb'  "commands": [{"command": n, "menu": id, "item": n}, ...], sorted
//           by ascending command number
//   'mtbl'  "menus": [id, ...]
//   'CMDT'  "commands": [{"system": "ABCD", "command": n}, ...]
//   'aedt'  "events": [{"class": "ABCD", "id": "ABCD", "message": n}, ...]
//   'WIND'  "bounds": [top, left, bottom, right], "procID", "visible",
//           "goAway", "refCon", "title"
//   'hdlg'  "version", "itemOffset", "options", "balloon", "variant",
//           "missing": component, "items": [component, ...]; a component is
//           {"type": n, "tip": [v, h], "hot": [top, left, bottom, right]}
//           and, for type 3, "strings": four [list id, index] pairs (enabled,
//           disabled, marked, other)
//   'PMAP', 'TMAP'  "pairs": [[stored value, menu item], ...]
//   'TNMs'  "names": [["ABCD", name], ...]: a type code and its name, each
//           entry padded to an even length
//   'COLS'  "columns": [[width, identifier, justification], ...]
//   'IMAP'  "values": [number, ...]
//   'TAGs'  "tags": [[number, text], ...]: a tag and its text, each entry
//           padded to an even length
//   'TLBA', 'TLBD'  "items": [identifier, ...] (texts of at most 127
//           characters); a 'TLBA' is named by its toolbar's identifier
//   'TLBI'  "command": n, "iconType": "ABCD" (four blanks), "iconFamily": n
//           (0), "imageFile", "label", "help" (texts, empty by default); named
//           by the item's identifier
//   'view'  "views": [record, ...]; a record is {"super": "ABCD" (four
//           blanks by default), "id", "location": [v, h], "size": [v, h],
//           "determiners": [v, h] (1, 1), "shown" (true), "enabled" (true),
//           "viewType" ("view"), "class": text, "window": {"definitionId",
//           "closable", "resizable", "modal", "freeOnClose", "disposeFlag",
//           "openWithDocument", "fillScreen", "stagger", "keepOnScreen", "centerVertically",
//           "centerHorizontally", "tag", "title"}, "scroller":
//           {"verticalBar", "horizontalBar", "contentSize": [v, h], "units":
//           [v, h] (16, 16), "constrain": [v, h], "extra": [t, l, b, r]},
//           "grid": {"rows", "columns" (signed), "rowHeight", "columnWidth"
//           (signed), "rowGap",
//           "columnGap", "rowSeparators", "columnSeparators",
//           "singleSelection"}, "textStyle": {"face", "size" (12), "color":
//           [r, g, b], "font"}, "textView": {"fixedWidth", "autoWrap",
//           "editable", "flagD", "valueA", "maximumLength", "margins": [t, l,
//           b, r], "justification", "face", "size" (12), "color": [r, g, b],
//           "font"}, "control": {"adornment", "penSize": [v, h] (1, 1),
//           "fixedInsets" (true), "dimmed", "pressed", "dismisses", "insets":
//           [t, l, b, r], "face", "size", "color": [r, g, b], "font"},
//           "title": text (buttons and clusters), "state": {"on", "title"}
//           (check boxes and radio buttons), "popup": {"menu" (-1),
//           "item" (1), "titleWidth"}, "dialog": {"defaultItem",
//           "cancelItem"} (four characters, blanks by default),
//           "staticText": {"justification", "text"}, "editText":
//           {"maximumLength", "options"}, "numberText": {"value", "minimum",
//           "maximum"}, "icon": {"option", "iconId"}, "picture":
//           {"pictureId"}, "image": {"name"}, "colorView": {"color": [r, g,
//           b], "opacity" (100), "frame", "lineWidth", "frameColor": [r, g,
//           b], "frameOpacity" (100)}, "fields": [...]} (the parts in this
//           order) or an include {"include": id, "super": "ABCD", "offset":
//           [v, h]}
//   'ifil'  "file": n, "recordLength": n (without the 2 store bytes),
//           "indexes": iidx id, and the words passed to the store unchanged:
//           "word8", "word10", "word14", "word16", "word18", "long24",
//           "long28", "rebuildOption" (0); the index count is the loader's
//   'iidx'  "indexes": [{"segments": iseg id, "duplicates" (false), "word2",
//           "word6", "word8", "long16", "long20", "long24", "long28" (0)}]
//           (key length and segment count are the loader's)
//   'iseg'  "segments": [{"offset": n, "length": n, "mode" (0)}]
//   'CIDs'  "kind": "ABCD", "file": n, "batch": n
//   'DFID'  "first": n
//   'icns'  "images": [{"size": n, "file": path}, ...]: an icon family of
//           PNG images, per image its size and byte count (16 and 32 bits)
//           and the bytes of the file, read relative to the source's folder
//   'ALTK'  "weights": [256 numbers 0..255], or "fold": true for the byte
//           values with A-Z sorting as a-z
//   'CURE'  "code": three letters, "currencyName" (up to 51), "shortText"
//           (up to 13), "rate" (units per euro), "unit" (1, 10 or 100),
//           "flag" (false): bytes 2 to 91 of the currency record, the flag
//           as bit 0 of the last byte
//   any     "fields": [{"i8"|"u8"|"i16"|"u16"|"i32"|"u32": n} | {"bool": b} |
//           {"type": "ABCD"} | {"pstring": text} | {"evenPstring": text} |
//           {"hex": "00ff"}, ...]
// Numbers are written big-endian; texts are UTF-8 in the source and Mac
// Roman in the file. A text without a Mac Roman form, a text over 255 bytes,
// a number out of range or an unknown key fails the build naming the entry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cf/TextEncoding.h"
#include "files/SafeFile.h"
#include "resources/ResourceFileFormat.h"

namespace {

using nlohmann::json;

// Turns JSON resource descriptions into the big-endian bytes of one resource file. main parses the
// sources in argument order and gives each list entry to CompileEntry, which picks a compile
// function by the four-character type. Those functions share one EntryWriter: they check keys and
// values through it and append to its data, so the order of the calls is the byte layout.
// CompileError carries a refusal up to main, which prints it and returns 1. The output is replaced
// after the sources have been compiled, so such a refusal on the way leaves the old file as it
// was.
struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Collects the bytes of one resource and remembers which entry they belong to, so that a message
// can name the place. The checking methods (Number, MacRoman) return a value and write nothing;
// Put and PutText append. Callers may also append to data directly.
class EntryWriter {
public:
    // The text given here becomes the front of each failure message, for example "menus.json:
    // 'MENU' 128" followed by ": title is not a text".
    EntryWriter(std::string where) : where_(std::move(where)) {}

    // Does not return, and the checks rely on that: code after a failed test may go on as if the
    // test had held, such as reading *converted in MacRoman or indexing a list whose size was just
    // compared.
    [[noreturn]] void Fail(const std::string& what) const { throw CompileError(where_ + ": " + what); }

    // Returns the value when it is a JSON integer within low and high, both ends included. A text,
    // a boolean or a number written as 3.0 is refused, since the parser keeps 3.0 as a
    // floating-point value. Put does no check of its own, so a number from a source has to come
    // through here before it is cut to its field width.
    int64_t Number(const json& value, int64_t low, int64_t high, const std::string& what) const {
        if (!value.is_number_integer())
            Fail(what + " is not a whole number");
        const int64_t n = value.get<int64_t>();
        if (n < low || n > high)
            Fail(what + " " + std::to_string(n) + " is out of range");
        return n;
    }

    // Appends the lowest `bytes` bytes of value, the most significant first: Put(0x0102, 2) gives
    // 01 02. Higher bits are dropped silently. Negative numbers arrive cast to uint64_t, where
    // two's complement makes the low bytes right for every width: -1 in two bytes is FF FF, in
    // four FF FF FF FF.
    void Put(uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    // Converts a JSON text and refuses what cannot be stored behind a one-byte length. The limit
    // of 255 counts Mac Roman bytes, not UTF-8 bytes: an "ü" takes two bytes in the source but
    // counts as one here.
    std::string MacRoman(const json& value, const std::string& what) const {
        if (!value.is_string())
            Fail(what + " is not a text");
        const std::string utf8 = value.get<std::string>();
        auto converted = cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman);
        if (!converted)
            Fail(what + " \"" + utf8 + "\" has no Mac Roman form");
        if (converted->size() > 255)
            Fail(what + " is longer than 255 characters");
        return *converted;
    }

    // Appends a length byte and the text. With `even`, a zero follows when the length byte and the
    // text together are odd in number: "ab" takes 3 bytes and gets a pad, "abc" takes 4 and gets
    // none, and an empty text becomes two zero bytes. The length byte does not count the pad.
    void PutText(const json& value, const std::string& what, bool even) {
        const std::string text = MacRoman(value, what);
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        if (even && (text.size() + 1) % 2 != 0)
            data.push_back(0);
    }

    // The resource body so far. Nothing is inserted or patched later, so counts and sizes that
    // stand before their items must be known when they are written. CompileEntry moves the vector
    // out at the end.
    std::vector<uint8_t> data;

private:
    // Source and entry, without the ": " that Fail adds.
    std::string where_;
};

// Returns a reference into `entry`, not a copy, so the entry must outlive the result. A value that
// is no object contains no key and therefore fails here with the "lacks" message.
const json& Required(const EntryWriter& w, const json& entry, const char* key) {
    if (!entry.contains(key))
        w.Fail(std::string("lacks \"") + key + "\"");
    return entry.at(key);
}

// Refuses keys outside the allowed list, so that a misspelt optional key stops the build instead
// of quietly giving way to its default. Missing keys are not noticed here; that is left to
// Required. A new key must be added to the list of its compile function as well as being read
// there.
void CheckKeys(const EntryWriter& w, const json& object, std::initializer_list<const char*> allowed) {
    if (!object.is_object())
        w.Fail("an entry or record is not an object");
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; }) == allowed.end())
            w.Fail("unknown key \"" + it.key() + "\"");
}

// Writes a 16-bit count and then the texts one after another without padding, so an item's
// position follows from the lengths before it. The strings "a" and "bc" give 00 02 01 61 02 62 63.
// Items are numbered from 1 in messages.
void CompileStringList(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "strings"});
    const json& strings = Required(w, entry, "strings");
    // The limit keeps the count positive when its two bytes are read as a signed number.
    if (!strings.is_array() || strings.size() > 32767)
        w.Fail("\"strings\" is not a list of texts");
    w.Put(strings.size(), 2);
    for (size_t i = 0; i < strings.size(); ++i)
        w.PutText(strings[i], "item " + std::to_string(i + 1), false);
}

void CompileString(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "string"});
    w.PutText(Required(w, entry, "string"), "the text", false);
}

// Writes records of ten bytes without a count: two 4-byte numbers and a 2-byte one. A record from
// -128 to -120 with index 5 becomes FF FF FF 80, FF FF FF 88, 00 05. The order of low and high is
// not compared here.
void CompileErrorTable(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "records"});
    const json& records = Required(w, entry, "records");
    if (!records.is_array())
        w.Fail("\"records\" is not a list");
    for (const json& record : records) {
        // A record that is no object does not contain "list", so it falls through to the CheckKeys
        // call below, which refuses it.
        if (record.contains("list")) {
            CheckKeys(w, record, {"list"});
            // A list selection fills both range numbers with zero and puts the list id where a
            // range has its index, which keeps its record ten bytes long as well.
            w.Put(0, 4);
            w.Put(0, 4);
            w.Put(static_cast<uint64_t>(w.Number(record["list"], INT16_MIN, INT16_MAX, "list")), 2);
            continue;
        }
        CheckKeys(w, record, {"low", "high", "index"});
        const int64_t low = w.Number(Required(w, record, "low"), INT32_MIN, INT32_MAX, "low");
        // With low at 0 a range could look like a list selection in the file, so the value is
        // reserved. Negative and positive starts remain free.
        if (low == 0)
            w.Fail("a range cannot start at 0, which marks a list selection");
        w.Put(static_cast<uint64_t>(low), 4);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "high"), INT32_MIN, INT32_MAX, "high")), 4);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "index"), INT16_MIN, INT16_MAX, "index")), 2);
    }
}

// Lays out an 8-byte head (kind, two one-byte booleans, two button numbers) followed by five
// texts. The texts are padded to even lengths, so each starts at an even offset. Optional texts
// become two zero bytes and still hold their place, since the texts are told apart by position.
void CompileAlert(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "kind", "movable", "help", "defaultButton", "cancelButton",
                         "defaultText", "cancelText", "otherText", "message", "explanation"});
    // The position in this list is the stored number: stop is 0, note 1, caution 2 and plain 3.
    // Reordering the names would change the meaning of the written files.
    static const std::vector<std::string> kinds{"stop", "note", "caution", "plain"};
    const json& kind = Required(w, entry, "kind");
    // The type is tested first because get<std::string>() throws a JSON exception on a value that
    // is no text. The end iterator sends that case to the same message as an unknown word.
    auto found = kind.is_string() ? std::find(kinds.begin(), kinds.end(), kind.get<std::string>()) : kinds.end();
    if (found == kinds.end())
        w.Fail("\"kind\" is not one of stop, note, caution, plain");
    w.Put(static_cast<uint64_t>(found - kinds.begin()), 2);
    w.Put(entry.value("movable", false) ? 1 : 0, 1);
    w.Put(entry.value("help", false) ? 1 : 0, 1);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("defaultButton", json(1)), 0, 3, "defaultButton")), 2);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("cancelButton", json(0)), 0, 3, "cancelButton")), 2);
    // The order of these keys is the order of the texts in the resource.
    for (const char* key : {"defaultText", "cancelText", "otherText", "message", "explanation"})
        w.PutText(entry.value(key, json("")), key, true);
}

// Fetches a list of at most 32767 elements. The limit matters to callers that write the size
// straight into a two-byte count, as CompileIdList and CompileToolbarItems do.
const json& RequiredList(const EntryWriter& w, const json& entry, const char* key) {
    const json& list = Required(w, entry, key);
    if (!list.is_array() || list.size() > 32767)
        w.Fail(std::string("\"") + key + "\" is not a list");
    return list;
}

// Writes exactly four Mac Roman bytes without a length. Blanks count, so a code of three letters
// has to be given with its trailing blank; nothing is padded here.
void PutCode(EntryWriter& w, const json& value, const std::string& what) {
    const std::string code = w.MacRoman(value, what);
    if (code.size() != 4)
        w.Fail(what + " is not four characters");
    w.data.insert(w.data.end(), code.begin(), code.end());
}

// Serves two types that differ in the leading count: CompileEntry passes true for 'MBAR' and false
// for 'mtbl'. For the menus 128 and 129 the first gives 00 02 00 80 00 81, the second the last
// four bytes alone.
void CompileIdList(EntryWriter& w, const json& entry, bool counted) {
    CheckKeys(w, entry, {"type", "id", "name", "menus"});
    const json& menus = RequiredList(w, entry, "menus");
    if (counted)
        w.Put(menus.size(), 2);
    for (const json& id : menus)
        w.Put(static_cast<uint64_t>(w.Number(id, INT16_MIN, INT16_MAX, "menu id")), 2);
}

// A 16-bit count and that many tuples of 16-bit signed numbers, under `key`;
// `shape` names a tuple's numbers in messages.
void CompileCountedTuples(EntryWriter& w, const json& entry, const char* key, const char* one, size_t size,
                          const char* shape) {
    // The caller's key is the one body key allowed, so a 'COLS' with "pairs" is refused as an
    // unknown key.
    CheckKeys(w, entry, {"type", "id", "name", key});
    const json& tuples = RequiredList(w, entry, key);
    // The size is wrapped in a json value so that Number can apply the range check and word the
    // message. Two pairs [5, 1] and [7, 2] then give ten bytes: 00 02, 00 05 00 01, 00 07 00 02.
    w.Put(static_cast<uint64_t>(w.Number(json(tuples.size()), 0, INT16_MAX, std::string("number of ") + key)), 2);
    for (size_t i = 0; i < tuples.size(); ++i) {
        const std::string what = std::string(one) + " " + std::to_string(i + 1);
        // The tuple length is not written to the file, so one tuple with a number too many would
        // shift what follows it.
        if (!tuples[i].is_array() || tuples[i].size() != size)
            w.Fail(what + " is not " + shape);
        for (const json& number : tuples[i])
            w.Put(static_cast<uint64_t>(w.Number(number, INT16_MIN, INT16_MAX, what)), 2);
    }
}

// Writes a 16-bit count and then a four-byte code and a text per name. The code has an even
// length, so padding the text evens out the whole entry: "Text" takes 4 + 5 + 1 = 10 bytes, "Tax"
// takes 4 + 4 = 8.
void CompileKindNames(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "names"});
    const json& names = RequiredList(w, entry, "names");
    w.Put(static_cast<uint64_t>(w.Number(json(names.size()), 0, INT16_MAX, "number of names")), 2);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string what = "name " + std::to_string(i + 1);
        if (!names[i].is_array() || names[i].size() != 2)
            w.Fail(what + " is not [type code, name]");
        PutCode(w, names[i][0], what + " type code");
        w.PutText(names[i][1], what, true);
    }
}

// Tags and their texts: the count, then per entry the 16-bit tag and its
// text, the entry padded to an even length.
void CompileTags(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "tags"});
    const json& tags = RequiredList(w, entry, "tags");
    w.Put(static_cast<uint64_t>(w.Number(json(tags.size()), 0, INT16_MAX, "number of tags")), 2);
    for (size_t i = 0; i < tags.size(); ++i) {
        const std::string what = "tag " + std::to_string(i + 1);
        if (!tags[i].is_array() || tags[i].size() != 2)
            w.Fail(what + " is not [number, text]");
        w.Put(static_cast<uint64_t>(w.Number(tags[i][0], INT16_MIN, INT16_MAX, what + " number")), 2);
        // The tag before it is two bytes long, so padding the text alone is enough to keep the
        // entry even.
        w.PutText(tags[i][1], what, true);
    }
}

// Pairs of (stored value, menu item).
void CompileMapPairs(EntryWriter& w, const json& entry) {
    CompileCountedTuples(w, entry, "pairs", "pair", 2, "[value, item]");
}

// Per column its width, identifier and justification.
void CompileColumns(EntryWriter& w, const json& entry) {
    CompileCountedTuples(w, entry, "columns", "column", 3, "[width, identifier, justification]");
}

// An icon family: per image its size, its length and its PNG bytes.
void CompileIconFamily(EntryWriter& w, const json& entry, const std::string& source) {
    CheckKeys(w, entry, {"type", "id", "name", "images"});
    const json& images = RequiredList(w, entry, "images");
    // Image paths are joined to the folder of the source, not to the working directory:
    // "res/icons.json" gives "res", and a source without a slash gives ".". The file name is
    // appended as it stands, so a path beginning with a slash is looked up below that folder too.
    const std::string folder = source.find('/') == std::string::npos ? "." : source.substr(0, source.rfind('/'));
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string what = "image " + std::to_string(i + 1);
        if (!images[i].is_object())
            w.Fail(what + " is not an object");
        CheckKeys(w, images[i], {"size", "file"});
        // The size is taken from the source and not compared with the dimensions inside the PNG.
        const int64_t size = w.Number(Required(w, images[i], "size"), 1, 1024, what + " size");
        const json& file = Required(w, images[i], "file");
        if (!file.is_string())
            w.Fail(what + " file is not a text");
        const std::string path = folder + "/" + file.get<std::string>();
        std::ifstream in(path, std::ios::binary);
        if (!in)
            w.Fail(what + ": " + path + " cannot be read");
        // Reads the whole file first, because its byte count stands before the bytes. The extra
        // parentheses around the first iterator keep the line from being read as a function
        // declaration.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares the eight signature bytes of the PNG format. The length test must come first,
        // since a shorter file has too few bytes for memcmp. The rest of the image is not
        // examined.
        if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
            w.Fail(what + ": " + path + " is no PNG image");
        // Each image takes 6 bytes plus the file's own: size, byte count, content. There is no
        // image count and no padding, so the byte count is what leads to the next image.
        w.Put(static_cast<uint64_t>(size), 2);
        w.Put(static_cast<uint64_t>(bytes.size()), 4);
        w.data.insert(w.data.end(), bytes.begin(), bytes.end());
    }
}

// 16-bit signed values without a count.
void CompileItemMap(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "values"});
    const json& values = RequiredList(w, entry, "values");
    // The index stands for the value's place in the resource: value i begins at byte 2 * i,
    // counting from 0. Leaving one out moves the ones after it.
    for (size_t i = 0; i < values.size(); ++i)
        w.Put(static_cast<uint64_t>(w.Number(values[i], INT16_MIN, INT16_MAX, "value " + std::to_string(i + 1))), 2);
}

// A toolbar's item set: a count and the item identifiers.
void CompileToolbarItems(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "items"});
    const json& items = RequiredList(w, entry, "items");
    w.Put(items.size(), 2);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string what = "item " + std::to_string(i + 1);
        // This limit is tighter than the 255 that MacRoman enforces, so the text is converted once
        // for the length check and again by PutText.
        if (w.MacRoman(items[i], what).size() > 127)
            w.Fail(what + " is longer than 127 characters");
        w.PutText(items[i], what, false);
    }
}

// One toolbar item: command, system icon type, icon family, image file,
// label and help text.
void CompileToolbarItem(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "command", "iconType", "iconFamily", "imageFile", "label", "help"});
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "command"), INT16_MIN, INT16_MAX, "command")), 2);
    // The default is four blanks because the field has a fixed width; an empty text would be
    // refused by PutCode.
    PutCode(w, entry.value("iconType", json("    ")), "iconType");
    w.Put(static_cast<uint64_t>(w.Number(entry.value("iconFamily", json(0)), INT16_MIN, INT16_MAX, "iconFamily")), 2);
    // These texts are not padded, unlike those of an alert. An omitted one becomes a single zero
    // length byte, which keeps the later ones in their places.
    for (const char* key : {"imageFile", "label", "help"})
        w.PutText(entry.value(key, json("")), key, false);
}

// Goes through the items twice: the enable flags stand before the title and the items, so they
// must be complete before the first item is written. The id comes from CompileEntry, since the
// resource body repeats it.
void CompileMenu(EntryWriter& w, const json& entry, int16_t id) {
    CheckKeys(w, entry, {"type", "id", "name", "title", "enabled", "items"});
    const json& items = RequiredList(w, entry, "items");
    // Bit 0 belongs to the menu itself and bit i + 1 to item i, counting from 0. An enabled menu
    // with "Open", "-" and "Close" sets bits 0, 1 and 3, which gives 0x0B.
    uint32_t enableFlags = entry.value("enabled", true) ? 1u : 0u;
    for (size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        CheckKeys(w, item, {"text", "key", "checked", "enabled", "submenu"});
        const bool divider = item.value("text", json("")) == "-";
        // The 32 bits hold the menu and its first 31 items (i = 30 uses bit 31). Later items have
        // no bit, so their "enabled" does not reach the file; the test also keeps the shift below
        // 32. A divider is disabled unless the source says otherwise.
        if (i < 31 && item.value("enabled", !divider))
            enableFlags |= 1u << (i + 1);
    }
    w.Put(static_cast<uint16_t>(id), 2);
    w.Put(0, 2);
    w.Put(0, 2);
    w.Put(0, 4);
    w.Put(0, 2);
    w.Put(enableFlags, 4);
    w.PutText(Required(w, entry, "title"), "title", false);
    for (size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        const std::string what = "item " + std::to_string(i + 1);
        // The list of items has no count: a zero length byte ends it. An item with an empty text
        // would write that same byte in the middle of the list, so it is refused.
        if (w.MacRoman(Required(w, item, "text"), what).empty())
            w.Fail(what + " has no text, which would end the menu");
        w.PutText(item["text"], what, false);
        uint8_t key = 0, mark = 0;
        if (item.contains("key")) {
            const std::string k = w.MacRoman(item["key"], what + " key");
            if (k.size() != 1)
                w.Fail(what + " key is not one character");
            key = static_cast<uint8_t>(k[0]);
        }
        if (item.value("checked", false))
            mark = 0x12; // the check mark character
        // An item with a submenu reuses both bytes: the key byte becomes 27 as a marker and the
        // mark byte holds the submenu's id. That is why the item can have neither a key nor a
        // check mark, and why the id must fit in one byte and not be 0.
        if (item.contains("submenu")) {
            if (key != 0 || mark != 0)
                w.Fail(what + " with a submenu has no key or mark");
            key = 27;
            mark = static_cast<uint8_t>(w.Number(item["submenu"], 1, 255, what + " submenu"));
        }
        // Four bytes follow the item's text: zero, key, mark, zero. An item named "Open" with the
        // key "O" is 04, the four letters, 00 4F 00 00.
        w.Put(0, 1);
        w.Put(key, 1);
        w.Put(mark, 1);
        w.Put(0, 1);
    }
    // The zero length byte that ends the item list. A menu without items has it right after the
    // title.
    w.Put(0, 1);
}

// Writes six bytes per command without a count. The command number is the search key, so the
// numbers must rise strictly; a repeated one is refused like one out of order.
void CompileCommandTable(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "commands"});
    // Command numbers start at 1, so 0 lets the first record pass the comparison whatever its
    // number.
    int64_t previous = 0;
    for (const json& record : RequiredList(w, entry, "commands")) {
        CheckKeys(w, record, {"command", "menu", "item"});
        const int64_t command = w.Number(Required(w, record, "command"), 1, INT16_MAX, "command");
        // The table is searched by halving: an entry out of order is never found.
        if (command <= previous)
            w.Fail("command " + std::to_string(command) + " does not follow " + std::to_string(previous));
        previous = command;
        w.Put(static_cast<uint64_t>(command), 2);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "menu"), INT16_MIN, INT16_MAX, "menu")), 2);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "item"), 1, INT16_MAX, "item")), 2);
    }
}

// Writes eight bytes per record, a four-character code and a 32-bit number, with no count. The
// records keep the order of the source; neither order nor duplicates are checked.
void CompileSystemCommands(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "commands"});
    for (const json& record : RequiredList(w, entry, "commands")) {
        CheckKeys(w, record, {"system", "command"});
        PutCode(w, Required(w, record, "system"), "system command");
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "command"), INT32_MIN, INT32_MAX, "command")), 4);
    }
}

// Writes twelve bytes per record: class code, id code and a 32-bit message number. The "id" inside
// a record is such a code and has nothing to do with the entry's own numeric id.
void CompileAppleEventTable(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "events"});
    for (const json& record : RequiredList(w, entry, "events")) {
        CheckKeys(w, record, {"class", "id", "message"});
        PutCode(w, Required(w, record, "class"), "event class");
        PutCode(w, Required(w, record, "id"), "event id");
        w.Put(static_cast<uint64_t>(w.Number(Required(w, record, "message"), INT32_MIN, INT32_MAX, "message")), 4);
    }
}

// Writes a fixed number of signed 16-bit values without a count. The exact length is demanded
// because the fields behind the list are found by their offset.
void PutInt16List(EntryWriter& w, const json& value, size_t count, const std::string& what) {
    if (!value.is_array() || value.size() != count)
        w.Fail(what + " is not a list of " + std::to_string(count) + " numbers");
    for (const json& number : value)
        w.Put(static_cast<uint64_t>(w.Number(number, INT16_MIN, INT16_MAX, what)), 2);
}

void CompileWindowTemplate(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "bounds", "procID", "visible", "goAway", "refCon", "title"});
    // The head has a fixed size: 8 bytes of bounds, then 2 for procID, 2 for each boolean and 4
    // for refCon. The title therefore starts at byte 18.
    PutInt16List(w, Required(w, entry, "bounds"), 4, "bounds");
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "procID"), INT16_MIN, INT16_MAX, "procID")), 2);
    // Booleans of two bytes, the value in the high one.
    w.Put(entry.value("visible", false) ? 0x0100 : 0, 2);
    w.Put(entry.value("goAway", false) ? 0x0100 : 0, 2);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("refCon", json(0)), INT32_MIN, INT32_MAX, "refCon")), 4);
    w.PutText(Required(w, entry, "title"), "title", false);
}

// Writes one component that begins with its own length. The part shared by all types is 2 + 2 + 4
// + 8 = 16 bytes: length, type, tip and hot rectangle. Type 3 adds four pairs of 16-bit numbers,
// another 16 bytes. The length counts its own two bytes.
void PutHelpComponent(EntryWriter& w, const json& component, const std::string& what) {
    CheckKeys(w, component, {"type", "tip", "hot", "strings"});
    const int64_t type = w.Number(Required(w, component, "type"), INT16_MIN, INT16_MAX, what + " type");
    const bool strings = type == 3;
    // Compares two booleans, so it catches both a type 3 without strings and strings given with
    // another type. Either one would make the length written below disagree with the content.
    if (strings != component.contains("strings"))
        w.Fail(what + ": \"strings\" belong to type 3 and only there");
    w.Put(strings ? 32 : 16, 2);
    w.Put(static_cast<uint64_t>(type), 2);
    PutInt16List(w, component.value("tip", json::array({0, 0})), 2, what + " tip");
    PutInt16List(w, component.value("hot", json::array({0, 0, 0, 0})), 4, what + " hot");
    if (strings) {
        const json& pairs = component["strings"];
        if (!pairs.is_array() || pairs.size() != 4)
            w.Fail(what + " strings are not four pairs");
        for (const json& pair : pairs)
            PutInt16List(w, pair, 2, what + " strings");
    }
}

// Writes a 14-byte head ending in the item count, then the "missing" component, then the items.
// The "missing" component is not included in the count.
void CompileHelpItems(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "version", "itemOffset", "options", "balloon", "variant", "missing",
                         "items"});
    const json& items = RequiredList(w, entry, "items");
    w.Put(static_cast<uint64_t>(w.Number(entry.value("version", json(2)), INT16_MIN, INT16_MAX, "version")), 2);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("itemOffset", json(0)), INT16_MIN, INT16_MAX, "itemOffset")), 2);
    // The range is unsigned so that a value with the top bit set can be written as a positive
    // number; a negative one is refused.
    w.Put(static_cast<uint64_t>(w.Number(entry.value("options", json(0)), 0, UINT32_MAX, "options")), 4);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("balloon", json(0)), INT16_MIN, INT16_MAX, "balloon")), 2);
    w.Put(static_cast<uint64_t>(w.Number(entry.value("variant", json(0)), INT16_MIN, INT16_MAX, "variant")), 2);
    w.Put(items.size(), 2);
    // Without "missing" in the source a component of type 256 with zero tip and rectangle is
    // written, so the place before the items is filled in either case.
    PutHelpComponent(w, entry.value("missing", json{{"type", 256}}), "missing");
    for (size_t i = 0; i < items.size(); ++i)
        PutHelpComponent(w, items[i], "item " + std::to_string(i + 1));
}

// Writes free-form data, one single-key object per field, in list order. The list is needed
// because a JSON object does not keep the order of its keys. Nothing is aligned: an "i8" followed
// by an "i16" puts the latter at an odd offset. `where` goes before the messages, such as "view 3
// ", or is empty for a whole resource.
void PutFields(EntryWriter& w, const json& fields, const std::string& where) {
    if (!fields.is_array())
        w.Fail(where + "\"fields\" is not a list");
    struct IntField {
        const char* key;
        int bytes;
        int64_t low, high;
    };
    // Pairs a key with its width and range, so that Number refuses what Put would cut off: {"u8":
    // 256} fails, and {"i8": -1} gives FF.
    static const IntField ints[] = {{"i8", 1, INT8_MIN, INT8_MAX},     {"u8", 1, 0, UINT8_MAX},
                                    {"i16", 2, INT16_MIN, INT16_MAX}, {"u16", 2, 0, UINT16_MAX},
                                    {"i32", 4, INT32_MIN, INT32_MAX}, {"u32", 4, 0, UINT32_MAX}};
    for (size_t i = 0; i < fields.size(); ++i) {
        const json& field = fields[i];
        const std::string what = where + "field " + std::to_string(i + 1);
        if (!field.is_object() || field.size() != 1)
            w.Fail(what + " is not an object with one key");
        const std::string key = field.begin().key();
        const json& value = field.begin().value();
        auto intField = std::find_if(std::begin(ints), std::end(ints), [&](const IntField& f) { return key == f.key; });
        if (intField != std::end(ints)) {
            w.Put(static_cast<uint64_t>(w.Number(value, intField->low, intField->high, what)), intField->bytes);
        } else if (key == "bool") {
            if (!value.is_boolean())
                w.Fail(what + " is not true or false");
            w.Put(value.get<bool>() ? 1 : 0, 1);
        } else if (key == "type") {
            const std::string code = w.MacRoman(value, what);
            if (code.size() != 4)
                w.Fail(what + " is not four characters");
            w.data.insert(w.data.end(), code.begin(), code.end());
        } else if (key == "pstring" || key == "evenPstring") {
            w.PutText(value, what, key == "evenPstring");
        } else if (key == "hex") {
            // A value that is no text is replaced by "?", whose odd length makes the next check
            // fail with the ordinary message. An empty text passes and adds no bytes.
            const std::string hex = value.is_string() ? value.get<std::string>() : std::string("?");
            if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                w.Fail(what + " is not an even number of hex digits");
            // Takes two digits at a time, so "00ff" becomes the bytes 0 and 255. The check above
            // guarantees full pairs of hex digits, which std::stoi needs in order not to throw.
            for (size_t at = 0; at < hex.size(); at += 2)
                w.data.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        } else {
            w.Fail(what + " has the unknown kind \"" + key + "\"");
        }
    }
}

void CompileFields(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "fields"});
    PutFields(w, Required(w, entry, "fields"), "");
}

// Declared ahead of its definition because CompileSortWeights uses it first.
void PutNumbers(EntryWriter& w, const json& value, size_t count, int64_t min, int64_t max, int bytes,
                const std::string& what);

// For numbers that may be left out and then count as 0. The key itself serves as the name in
// messages. The zero is range-checked too, so it must lie within low and high.
int64_t OptionalNumber(EntryWriter& w, const json& object, const char* key, int64_t low, int64_t high) {
    return w.Number(object.value(key, json(0)), low, high, key);
}

// Writes a fixed record of 34 bytes. The digits in the names word8 to long28 are byte offsets, so
// the calls must stay in this order: file at 4, recordLength at 6, the zero word at 12, the index
// id at 20 and rebuildOption at 32.
void CompileSchemaFile(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "file", "recordLength", "indexes", "word8", "word10", "word14",
                         "word16", "word18", "long24", "long28", "rebuildOption"});
    w.Put(0, 4);
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "file"), 1, INT16_MAX, "file")), 2);
    // The upper limit is 32765, so that the length plus the two store bytes still fits a signed
    // 16-bit number.
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "recordLength"), 1, INT16_MAX - 2, "recordLength")), 2);
    for (const char* key : {"word8", "word10"})
        w.Put(static_cast<uint64_t>(OptionalNumber(w, entry, key, INT16_MIN, INT16_MAX)), 2);
    w.Put(0, 2);
    for (const char* key : {"word14", "word16", "word18"})
        w.Put(static_cast<uint64_t>(OptionalNumber(w, entry, key, INT16_MIN, INT16_MAX)), 2);
    // An id has the range of a resource id but fills four bytes here. The cast from a signed
    // number extends the sign, so -1 is written as FF FF FF FF.
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "indexes"), INT16_MIN, INT16_MAX, "indexes")), 4);
    for (const char* key : {"long24", "long28"})
        w.Put(static_cast<uint64_t>(OptionalNumber(w, entry, key, INT32_MIN, INT32_MAX)), 4);
    w.Put(static_cast<uint64_t>(OptionalNumber(w, entry, "rebuildOption", INT16_MIN, INT16_MAX)), 2);
}

// Overload for a writer that is not const. From here on, calls with such a writer choose it over
// the one further up, because it is the closer match. It sets no upper limit on the length, so a
// function that writes a count must check the size itself, as CompileViews does.
const json& RequiredList(EntryWriter& w, const json& entry, const char* key) {
    const json& list = Required(w, entry, key);
    if (!list.is_array())
        w.Fail(std::string("\"") + key + "\" is not a list");
    return list;
}

// Writes 32 bytes per index without a count. As in the file record, the digits in the key names
// are offsets: word2 at 2, duplicates at 4, word6 and word8 behind it, a zero word at 10, the
// segment id at 12 and the four longs from 16 to 28.
void CompileSchemaIndexes(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "indexes"});
    for (const json& index : RequiredList(w, entry, "indexes")) {
        CheckKeys(w, index, {"segments", "duplicates", "word2", "word6", "word8", "long16", "long20", "long24",
                             "long28"});
        const json duplicates = index.value("duplicates", json(false));
        if (!duplicates.is_boolean())
            w.Fail("duplicates is not true or false");
        w.Put(0, 2);
        w.Put(static_cast<uint64_t>(OptionalNumber(w, index, "word2", INT16_MIN, INT16_MAX)), 2);
        w.Put(duplicates.get<bool>() ? 1 : 0, 2);
        for (const char* key : {"word6", "word8"})
            w.Put(static_cast<uint64_t>(OptionalNumber(w, index, key, INT16_MIN, INT16_MAX)), 2);
        w.Put(0, 2);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, index, "segments"), INT16_MIN, INT16_MAX, "segments")), 4);
        for (const char* key : {"long16", "long20", "long24", "long28"})
            w.Put(static_cast<uint64_t>(OptionalNumber(w, index, key, INT32_MIN, INT32_MAX)), 4);
    }
}

// Writes six bytes per segment: offset, length and mode. The list has no count. A length of 0 is
// refused; offset and length are not compared with the record length, which stands in another
// resource.
void CompileSchemaSegments(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "segments"});
    for (const json& segment : RequiredList(w, entry, "segments")) {
        CheckKeys(w, segment, {"offset", "length", "mode"});
        w.Put(static_cast<uint64_t>(w.Number(Required(w, segment, "offset"), 0, INT16_MAX, "offset")), 2);
        w.Put(static_cast<uint64_t>(w.Number(Required(w, segment, "length"), 1, INT16_MAX, "length")), 2);
        w.Put(static_cast<uint64_t>(OptionalNumber(w, segment, "mode", INT16_MIN, INT16_MAX)), 2);
    }
}

// Writes eight bytes: the code, the file number and the batch. Both numbers must be at least 1.
void CompileCounter(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "kind", "file", "batch"});
    PutCode(w, Required(w, entry, "kind"), "kind");
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "file"), 1, INT16_MAX, "file")), 2);
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "batch"), 1, INT16_MAX, "batch")), 2);
}

void CompileFirstId(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "first"});
    w.Put(static_cast<uint64_t>(w.Number(Required(w, entry, "first"), INT32_MIN, INT32_MAX, "first")), 4);
}

// Writes a table of 256 bytes, one weight for each byte value, indexed by the character itself.
void CompileSortWeights(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "weights", "fold"});
    // Exactly one of the two keys must be present: the comparison is true when both are given and
    // when neither is. The reads below depend on it, since indexing a const json object with a
    // missing key is not allowed.
    if (entry.contains("weights") == entry.contains("fold"))
        w.Fail("needs either \"weights\" or \"fold\"");
    if (entry.contains("weights")) {
        PutNumbers(w, entry["weights"], 256, 0, 255, 1, "weights");
        return;
    }
    // The value false is refused and not taken as a table without folding; such a table has to be
    // written out as "weights".
    if (entry["fold"] != json(true))
        w.Fail("fold is not true");
    for (int c = 0; c < 256; ++c) {
        int weight = c;
        // Capitals get the weight of their small letter: 'A' (65) gets 97, the same as 'a'. Other
        // values, accented letters included, keep their own number as weight.
        if (c >= 'A' && c <= 'Z')
            weight = c - 'A' + 'a';
        w.data.push_back(static_cast<uint8_t>(weight));
    }
}

// Writes two signed 32-bit numbers, vertical first, eight bytes in all. Smaller pairs such as
// "units" and "penSize" use two bytes per number and go through PutNumbers.
void PutPoint(EntryWriter& w, const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 2)
        w.Fail(what + " is not [v, h]");
    for (const json& number : value)
        w.Put(static_cast<uint64_t>(w.Number(number, INT32_MIN, INT32_MAX, what)), 4);
}

// Flag bytes of view records hold their booleans from the most
// significant bit down.
uint8_t FlagByte(const json& object, std::initializer_list<const char*> names) {
    // The first name gets 0x80 and the next ones 0x40, 0x20 and so on: for three names with the
    // first and third true the byte is 0xA0. A missing name counts as false but still uses up its
    // bit. There is room for eight names, as the bit is shifted out after that.
    uint8_t byte = 0, bit = 0x80;
    for (const char* name : names) {
        if (object.value(name, false))
            byte |= bit;
        bit >>= 1;
    }
    return byte;
}

void PutWindowPart(EntryWriter& w, const json& window, const std::string& what) {
    CheckKeys(w, window, {"definitionId", "closable", "resizable", "modal", "freeOnClose", "disposeFlag",
                          "openWithDocument", "fillScreen", "stagger", "keepOnScreen", "centerVertically",
                          "centerHorizontally", "tag", "title"});
    // The range takes in both ways of writing a 16-bit id: -1 and 65535 give the same bytes FF FF.
    w.Put(static_cast<uint64_t>(w.Number(Required(w, window, "definitionId"), INT16_MIN, UINT16_MAX,
                                         what + " definitionId")),
          2);
    // "spare" is not among the keys allowed above, so its bit stays 0. It has to stay in the list
    // because it holds the place of 0x10; without it "freeOnClose" and the names after it would
    // move up by one bit.
    w.data.push_back(FlagByte(window, {"closable", "resizable", "modal", "spare", "freeOnClose", "disposeFlag",
                                       "openWithDocument"}));
    w.data.push_back(FlagByte(window, {"fillScreen", "stagger", "keepOnScreen", "centerVertically",
                                       "centerHorizontally"}));
    PutCode(w, window.value("tag", json("    ")), what + " tag");
    w.PutText(window.value("title", json("")), what + " title", true);
}

// A list of `count` numbers of `bytes` bytes each, in [min, max].
void PutNumbers(EntryWriter& w, const json& value, size_t count, int64_t min, int64_t max, int bytes,
                const std::string& what) {
    if (!value.is_array() || value.size() != count)
        w.Fail(what + " is not a list of " + std::to_string(count) + " numbers");
    for (const json& number : value)
        w.Put(static_cast<uint64_t>(w.Number(number, min, max, what)), bytes);
}

void PutScrollerPart(EntryWriter& w, const json& scroller, const std::string& what) {
    CheckKeys(w, scroller, {"verticalBar", "horizontalBar", "contentSize", "units", "constrain", "extra"});
    // The two bars take a whole byte each and are not packed into flags. The part is 24 bytes
    // long: 2 for the bars, 8 for the content size, 4 for the units, 2 for the constrain booleans
    // and 8 for the extra rectangle.
    w.data.push_back(scroller.value("verticalBar", false) ? 1 : 0);
    w.data.push_back(scroller.value("horizontalBar", false) ? 1 : 0);
    PutPoint(w, scroller.value("contentSize", json::array({0, 0})), what + " contentSize");
    PutNumbers(w, scroller.value("units", json::array({16, 16})), 2, INT16_MIN, INT16_MAX, 2, what + " units");
    const json constrain = scroller.value("constrain", json::array({false, false}));
    // The element types are checked by hand so that a wrong one is reported with the view's name;
    // the size test comes first because it makes the two index accesses valid.
    if (!constrain.is_array() || constrain.size() != 2 || !constrain[0].is_boolean() || !constrain[1].is_boolean())
        w.Fail(what + " constrain is not [v, h] of booleans");
    w.data.push_back(constrain[0].get<bool>() ? 1 : 0);
    w.data.push_back(constrain[1].get<bool>() ? 1 : 0);
    PutNumbers(w, scroller.value("extra", json::array({0, 0, 0, 0})), 4, INT16_MIN, INT16_MAX, 2, what + " extra");
}

void PutGridPart(EntryWriter& w, const json& grid, const std::string& what) {
    CheckKeys(w, grid, {"rows", "columns", "rowHeight", "columnWidth", "rowGap", "columnGap", "rowSeparators",
                        "columnSeparators", "singleSelection"});
    // Lists read a negative column width as the number of the 'COLS' that
    // gives their columns, and the column count without its sign.
    for (const char* key : {"rows", "columns", "rowHeight", "columnWidth", "rowGap", "columnGap"}) {
        // Comparing through string_view compares the characters; comparing the const char* values
        // themselves would compare addresses.
        const bool signedValue = std::string_view(key) == "columns" || std::string_view(key) == "columnWidth";
        // The four other numbers must not be negative. A "columnWidth" of -200 is accepted and
        // written as FF 38.
        w.Put(static_cast<uint64_t>(
                  w.Number(grid.value(key, json(0)), signedValue ? INT16_MIN : 0, INT16_MAX, what + " " + key)),
              2);
    }
    w.data.push_back(FlagByte(grid, {"rowSeparators", "columnSeparators", "singleSelection"}));
    // Fills the second byte of the flag word and brings the part to 14 bytes.
    w.data.push_back(0);
}

// The style part of text grids; padded to an even length.
void PutTextStylePart(EntryWriter& w, const json& style, const std::string& what) {
    CheckKeys(w, style, {"face", "size", "color", "font"});
    w.Put(static_cast<uint64_t>(w.Number(style.value("face", json(0)), 0, 255, what + " face")), 1);
    // Evens out the one-byte face, so that the size starts at an even offset. The same zero
    // follows the other one-byte fields in the parts below.
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(style.value("size", json(12)), 0, INT16_MAX, what + " size")), 2);
    PutNumbers(w, style.value("color", json::array({0, 0, 0})), 3, 0, UINT16_MAX, 2, what + " color");
    w.PutText(style.value("font", json("")), what + " font", true);
}

// The part of controls; padded to an even length. Its flags byte holds
// them from the most significant bit down.
void PutControlPart(EntryWriter& w, const json& control, const std::string& what) {
    CheckKeys(w, control, {"adornment", "penSize", "fixedInsets", "dimmed", "pressed", "dismisses", "insets", "face",
                           "size", "color", "font"});
    // The fixed fields add up to 26 bytes before the font name. Unlike in the text parts, the
    // default size here is 0 and not 12.
    w.Put(static_cast<uint64_t>(w.Number(control.value("adornment", json(0)), 0, 255, what + " adornment")), 1);
    w.data.push_back(0);
    PutNumbers(w, control.value("penSize", json::array({1, 1})), 2, INT16_MIN, INT16_MAX, 2, what + " penSize");
    // FlagByte takes a missing name as false, but "fixedInsets" is true by default. A copy with
    // the value filled in solves this without changing the source entry; a false in the source
    // stays false. With nothing given the byte is 0x80.
    json flags = control;
    flags["fixedInsets"] = control.value("fixedInsets", true);
    w.data.push_back(FlagByte(flags, {"fixedInsets", "dimmed", "pressed", "dismisses"}));
    w.data.push_back(0);
    PutNumbers(w, control.value("insets", json::array({0, 0, 0, 0})), 4, INT16_MIN, INT16_MAX, 2, what + " insets");
    w.Put(static_cast<uint64_t>(w.Number(control.value("face", json(0)), 0, 255, what + " face")), 1);
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(control.value("size", json(0)), 0, INT16_MAX, what + " size")), 2);
    PutNumbers(w, control.value("color", json::array({0, 0, 0})), 3, 0, UINT16_MAX, 2, what + " color");
    w.PutText(control.value("font", json("")), what + " font", true);
}

// The part of check boxes and radio buttons: the initial value, a
// reserved byte and the title.
void PutStatePart(EntryWriter& w, const json& state, const std::string& what) {
    CheckKeys(w, state, {"on", "title"});
    const json on = state.value("on", json(false));
    if (!on.is_boolean())
        w.Fail(what + " on is not true or false");
    w.data.push_back(on.get<bool>() ? 1 : 0);
    w.data.push_back(0);
    w.PutText(state.value("title", json("")), what + " title", true);
}

void PutPopupPart(EntryWriter& w, const json& popup, const std::string& what) {
    CheckKeys(w, popup, {"menu", "item", "titleWidth"});
    // The defaults differ: -1 for the menu, 1 for the item and 0 for the title width. An empty
    // "popup" object thus gives FF FF 00 01 00 00.
    w.Put(static_cast<uint64_t>(w.Number(popup.value("menu", json(-1)), INT16_MIN, INT16_MAX, what + " menu")), 2);
    w.Put(static_cast<uint64_t>(w.Number(popup.value("item", json(1)), INT16_MIN, INT16_MAX, what + " item")), 2);
    w.Put(static_cast<uint64_t>(
              w.Number(popup.value("titleWidth", json(0)), INT16_MIN, INT16_MAX, what + " titleWidth")),
          2);
}

// The part of text views; padded to an even length.
void PutTextViewPart(EntryWriter& w, const json& text, const std::string& what) {
    CheckKeys(w, text, {"fixedWidth", "autoWrap", "editable", "flagD", "valueA", "maximumLength", "margins",
                        "justification", "face", "size", "color", "font"});
    // The fixed fields take 28 bytes before the font name. The maximum length is the one number
    // among them that takes four bytes; its default is 32000.
    w.data.push_back(FlagByte(text, {"fixedWidth", "autoWrap", "editable", "flagD"}));
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(text.value("valueA", json(0)), INT16_MIN, INT16_MAX, what + " valueA")), 2);
    w.Put(static_cast<uint64_t>(
              w.Number(text.value("maximumLength", json(32000)), 0, INT32_MAX, what + " maximumLength")),
          4);
    PutNumbers(w, text.value("margins", json::array({0, 0, 0, 0})), 4, INT16_MIN, INT16_MAX, 2, what + " margins");
    w.Put(static_cast<uint64_t>(
              w.Number(text.value("justification", json(0)), INT16_MIN, INT16_MAX, what + " justification")),
          2);
    w.Put(static_cast<uint64_t>(w.Number(text.value("face", json(0)), 0, 255, what + " face")), 1);
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(text.value("size", json(12)), 0, INT16_MAX, what + " size")), 2);
    PutNumbers(w, text.value("color", json::array({0, 0, 0})), 3, 0, UINT16_MAX, 2, what + " color");
    w.PutText(text.value("font", json("")), what + " font", true);
}

// The parts of dialogs and their items.
void PutDialogPart(EntryWriter& w, const json& dialog, const std::string& what) {
    CheckKeys(w, dialog, {"defaultItem", "cancelItem"});
    // Both codes are written even when the source leaves them out, as four blanks, so the part is
    // 8 bytes long in every case.
    PutCode(w, dialog.value("defaultItem", json("    ")), what + " defaultItem");
    PutCode(w, dialog.value("cancelItem", json("    ")), what + " cancelItem");
}

void PutStaticTextPart(EntryWriter& w, const json& text, const std::string& what) {
    CheckKeys(w, text, {"justification", "text"});
    w.Put(static_cast<uint64_t>(
              w.Number(text.value("justification", json(0)), INT16_MIN, INT16_MAX, what + " justification")),
          2);
    w.PutText(text.value("text", json("")), what + " text", true);
}

void PutEditTextPart(EntryWriter& w, const json& edit, const std::string& what) {
    CheckKeys(w, edit, {"maximumLength", "options"});
    w.Put(static_cast<uint64_t>(w.Number(edit.value("maximumLength", json(255)), 0, INT16_MAX,
                                         what + " maximumLength")),
          2);
    // The options are an unsigned 32-bit number. The default has its top bit set and would fall
    // outside a signed 32-bit range.
    w.Put(static_cast<uint64_t>(w.Number(edit.value("options", json(0xF0000100u)), 0, UINT32_MAX, what + " options")),
          4);
}

void PutNumberTextPart(EntryWriter& w, const json& number, const std::string& what) {
    CheckKeys(w, number, {"value", "minimum", "maximum"});
    // The list order is the byte order; the part is three signed 32-bit numbers, 12 bytes.
    for (const char* key : {"value", "minimum", "maximum"})
        w.Put(static_cast<uint64_t>(w.Number(number.value(key, json(0)), INT32_MIN, INT32_MAX, what + " " + key)), 4);
}

void PutIconPart(EntryWriter& w, const json& icon, const std::string& what) {
    CheckKeys(w, icon, {"option", "iconId"});
    w.Put(static_cast<uint64_t>(w.Number(icon.value("option", json(0)), 0, 255, what + " option")), 1);
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(icon.value("iconId", json(0)), INT16_MIN, INT16_MAX, what + " iconId")), 2);
}

void PutPicturePart(EntryWriter& w, const json& picture, const std::string& what) {
    CheckKeys(w, picture, {"pictureId"});
    // Without an id the part holds -1 (FF FF) and not 0.
    w.Put(static_cast<uint64_t>(
              w.Number(picture.value("pictureId", json(-1)), INT16_MIN, INT16_MAX, what + " pictureId")),
          2);
}

void PutImagePart(EntryWriter& w, const json& image, const std::string& what) {
    CheckKeys(w, image, {"name"});
    w.PutText(image.value("name", json("")), what + " name", true);
}

void PutColorViewPart(EntryWriter& w, const json& color, const std::string& what) {
    CheckKeys(w, color, {"color", "opacity", "frame", "lineWidth", "frameColor", "frameOpacity"});
    // The part has a fixed length of 22 bytes: color 6, opacity 2, frame and filler 2, line width
    // 4, frame color 6 and frame opacity 2. Colors use 0 to 65535 per component, while the
    // opacities run from 0 to 100.
    PutNumbers(w, color.value("color", json::array({0, 0, 0})), 3, 0, UINT16_MAX, 2, what + " color");
    w.Put(static_cast<uint64_t>(w.Number(color.value("opacity", json(100)), 0, 100, what + " opacity")), 2);
    w.Put(static_cast<uint64_t>(w.Number(color.value("frame", json(0)), 0, 255, what + " frame")), 1);
    w.data.push_back(0);
    w.Put(static_cast<uint64_t>(w.Number(color.value("lineWidth", json(0)), 0, INT32_MAX, what + " lineWidth")), 4);
    PutNumbers(w, color.value("frameColor", json::array({0, 0, 0})), 3, 0, UINT16_MAX, 2, what + " frameColor");
    w.Put(static_cast<uint64_t>(w.Number(color.value("frameOpacity", json(100)), 0, 100, what + " frameOpacity")),
          2);
}

// Writes a count and then the records one behind the other. A record starts with 26 bytes of fixed
// fields, followed by a four-character view type; an include keeps that arrangement, so the type
// stands at the same offset in both forms. Records have no length, so what comes after the type
// must be read to find the next one.
void CompileViews(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "views"});
    const json& views = RequiredList(w, entry, "views");
    w.Put(static_cast<uint64_t>(w.Number(json(views.size()), 0, INT16_MAX, "number of views")), 2);
    for (size_t i = 0; i < views.size(); ++i) {
        const json& view = views[i];
        const std::string what = "view " + std::to_string(i + 1);
        if (view.contains("include")) {
            CheckKeys(w, view, {"include", "super", "offset"});
            PutCode(w, view.value("super", json("    ")), what + " super");
            // The 22 zeros stand for id (4), location (8), size (8), flags (1) and filler (1) of
            // an ordinary record, so that the type code lands at byte 26.
            w.data.insert(w.data.end(), 22, 0); // identifier, location, size, flags: unused
            // The code tells whether an offset follows the id: "inc@" means that eight more bytes
            // come, "incl" that the record ends after the id.
            PutCode(w, json(view.contains("offset") ? "inc@" : "incl"), what);
            w.Put(static_cast<uint64_t>(w.Number(view["include"], INT16_MIN, INT16_MAX, what + " include")), 2);
            if (view.contains("offset"))
                PutPoint(w, view["offset"], what + " offset");
            continue;
        }
        CheckKeys(w, view, {"super", "id", "location", "size", "determiners", "shown", "enabled", "viewType",
                            "class", "window", "scroller", "grid", "textStyle", "textView", "control", "title",
                            "state", "popup", "dialog", "staticText", "editText", "numberText", "icon", "picture",
                            "image", "colorView", "fields"});
        PutCode(w, view.value("super", json("    ")), what + " super");
        PutCode(w, view.value("id", json("    ")), what + " id");
        PutPoint(w, Required(w, view, "location"), what + " location");
        PutPoint(w, Required(w, view, "size"), what + " size");
        const json determiners = view.value("determiners", json::array({1, 1}));
        if (!determiners.is_array() || determiners.size() != 2)
            w.Fail(what + " determiners are not [v, h]");
        const int64_t vDeterminer = w.Number(determiners[0], 0, 7, what + " determiner");
        const int64_t hDeterminer = w.Number(determiners[1], 0, 7, what + " determiner");
        // Packs four values into one byte: vertical determiner in bits 7 to 5, horizontal in bits
        // 4 to 2, shown in bit 1, enabled in bit 0. The range 0 to 7 checked above keeps the
        // determiners within three bits. The defaults 1, 1, true, true give 32 + 4 + 2 + 1 = 39,
        // or 0x27.
        w.data.push_back(static_cast<uint8_t>((vDeterminer << 5) | (hDeterminer << 2) |
                                              (view.value("shown", true) ? 2 : 0) |
                                              (view.value("enabled", true) ? 1 : 0)));
        w.data.push_back(0);
        PutCode(w, view.value("viewType", json("view")), what + " viewType");
        w.PutText(view.value("class", json("")), what + " class", true);
        // The parts follow without a marker or length of their own, and a part that the source
        // lacks leaves no gap. Their order is therefore part of the format and the tests below
        // must not be rearranged. Which parts suit a view's class is not checked here.
        if (view.contains("window"))
            PutWindowPart(w, view["window"], what + " window");
        if (view.contains("scroller"))
            PutScrollerPart(w, view["scroller"], what + " scroller");
        if (view.contains("grid"))
            PutGridPart(w, view["grid"], what + " grid");
        if (view.contains("textStyle"))
            PutTextStylePart(w, view["textStyle"], what + " textStyle");
        if (view.contains("textView"))
            PutTextViewPart(w, view["textView"], what + " textView");
        if (view.contains("control"))
            PutControlPart(w, view["control"], what + " control");
        if (view.contains("title"))
            w.PutText(view["title"], what + " title", true);
        if (view.contains("state"))
            PutStatePart(w, view["state"], what + " state");
        if (view.contains("popup"))
            PutPopupPart(w, view["popup"], what + " popup");
        if (view.contains("dialog"))
            PutDialogPart(w, view["dialog"], what + " dialog");
        if (view.contains("staticText"))
            PutStaticTextPart(w, view["staticText"], what + " staticText");
        if (view.contains("editText"))
            PutEditTextPart(w, view["editText"], what + " editText");
        if (view.contains("numberText"))
            PutNumberTextPart(w, view["numberText"], what + " numberText");
        if (view.contains("icon"))
            PutIconPart(w, view["icon"], what + " icon");
        if (view.contains("picture"))
            PutPicturePart(w, view["picture"], what + " picture");
        if (view.contains("image"))
            PutImagePart(w, view["image"], what + " image");
        if (view.contains("colorView"))
            PutColorViewPart(w, view["colorView"], what + " colorView");
        if (view.contains("fields"))
            PutFields(w, view["fields"], what + " ");
    }
}

// Writes 90 bytes of fixed layout: code 3 and a zero, name field 52, short text field 22, rate 8,
// unit 2, a zero and the flag. The sum must stay at 90, which is the span from byte 2 to byte 91
// of the record.
void CompileCurrency(EntryWriter& w, const json& entry) {
    CheckKeys(w, entry, {"type", "id", "name", "code", "currencyName", "shortText", "rate", "unit", "flag"});
    const std::string code = w.MacRoman(Required(w, entry, "code"), "code");
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        w.Fail("code \"" + code + "\" is not three upper-case letters");
    w.data.insert(w.data.end(), code.begin(), code.end());
    w.data.push_back(0);
    // A fixed field: length byte and the text, padded with zeros.
    auto putField = [&](const char* key, std::size_t limit, std::size_t field) {
        const std::string text = entry.contains(key) ? w.MacRoman(entry[key], key) : std::string();
        if (text.size() > limit)
            w.Fail(std::string(key) + " is longer than " + std::to_string(limit) + " characters");
        w.data.push_back(static_cast<uint8_t>(text.size()));
        w.data.insert(w.data.end(), text.begin(), text.end());
        // Fills the field to its full size, of which one byte is the length. For a short text of 1
        // character in a field of 22 bytes this adds 20 zeros. The limit must stay below the field
        // size, or the subtraction would wrap around to a huge count.
        w.data.insert(w.data.end(), field - 1 - text.size(), 0);
    };
    putField("currencyName", 51, 52);
    // The text may have 13 characters although the field would hold 21, so at least eight zeros
    // follow it.
    putField("shortText", 13, 22);
    const json& rate = Required(w, entry, "rate");
    // Integers are accepted as well as decimal fractions. Writing the test as "not greater than 0"
    // refuses zero and negative rates in one go.
    if (!rate.is_number() || !(rate.get<double>() > 0))
        w.Fail("rate is not a positive number");
    const double value = rate.get<double>();
    uint64_t bits = 0;
    // Copies the bit pattern of the double into an integer so that Put can write it with the most
    // significant byte first, whatever the byte order of the building machine. A rate of 1.0
    // becomes 3F F0 and six zeros.
    std::memcpy(&bits, &value, sizeof bits);
    w.Put(bits, 8);
    const int64_t unit = w.Number(Required(w, entry, "unit"), 1, 100, "unit");
    if (unit != 1 && unit != 10 && unit != 100)
        w.Fail("unit is not 1, 10 or 100");
    w.Put(static_cast<uint64_t>(unit), 2);
    w.data.push_back(0);
    w.data.push_back(entry.value("flag", false) ? 1 : 0);
}

// Compiles one entry: reads type and id, then lets the function for the type fill the writer, and
// moves the bytes into the result. The result keeps no reference to the JSON, so the document may
// be freed afterwards. `index` counts from 0 and is shown from 1.
res::ResourceEntry CompileEntry(const std::string& source, size_t index, const json& entry) {
    EntryWriter w(source + ": entry " + std::to_string(index + 1));
    if (!entry.is_object())
        w.Fail("is not an object");
    const json& typeValue = Required(w, entry, "type");
    const std::string type = w.MacRoman(typeValue, "type");
    if (type.size() != 4)
        w.Fail("type \"" + type + "\" is not four characters");
    res::ResourceEntry out;
    out.type = res::MakeResType(type);
    out.id = static_cast<int16_t>(w.Number(Required(w, entry, "id"), INT16_MIN, INT16_MAX, "id"));
    // Now that type and id are known, messages name them instead of the entry's position.
    // Assigning a new writer also drops its data, so this must happen before the first byte is
    // put.
    w = EntryWriter(source + ": '" + type + "' " + std::to_string(out.id));
    if (entry.contains("name"))
        out.name = w.MacRoman(entry["name"], "name");
    // Types not listed fall through to CompileFields and need a "fields" body. A listed type
    // accepts its own keys instead; 'STR ' is the exception and goes to CompileFields when it has
    // "fields". A new type with its own body needs a branch here.
    if (type == "STR#")
        CompileStringList(w, entry);
    else if (type == "STR " && !entry.contains("fields"))
        CompileString(w, entry);
    else if (type == "errs")
        CompileErrorTable(w, entry);
    else if (type == "SAlr")
        CompileAlert(w, entry);
    else if (type == "MBAR")
        CompileIdList(w, entry, true);
    else if (type == "mtbl")
        CompileIdList(w, entry, false);
    else if (type == "MENU")
        CompileMenu(w, entry, out.id);
    else if (type == "mntb")
        CompileCommandTable(w, entry);
    else if (type == "CMDT")
        CompileSystemCommands(w, entry);
    else if (type == "aedt")
        CompileAppleEventTable(w, entry);
    else if (type == "WIND")
        CompileWindowTemplate(w, entry);
    else if (type == "hdlg")
        CompileHelpItems(w, entry);
    else if (type == "view")
        CompileViews(w, entry);
    else if (type == "TLBA" || type == "TLBD")
        CompileToolbarItems(w, entry);
    else if (type == "TLBI")
        CompileToolbarItem(w, entry);
    else if (type == "PMAP" || type == "TMAP")
        CompileMapPairs(w, entry);
    else if (type == "TNMs")
        CompileKindNames(w, entry);
    else if (type == "COLS")
        CompileColumns(w, entry);
    else if (type == "IMAP")
        CompileItemMap(w, entry);
    else if (type == "TAGs")
        CompileTags(w, entry);
    else if (type == "ifil")
        CompileSchemaFile(w, entry);
    else if (type == "iidx")
        CompileSchemaIndexes(w, entry);
    else if (type == "iseg")
        CompileSchemaSegments(w, entry);
    else if (type == "CIDs")
        CompileCounter(w, entry);
    else if (type == "DFID")
        CompileFirstId(w, entry);
    else if (type == "ALTK")
        CompileSortWeights(w, entry);
    else if (type == "CURE")
        CompileCurrency(w, entry);
    else if (type == "icns")
        CompileIconFamily(w, entry, source);
    else
        CompileFields(w, entry);
    // Moves the bytes instead of copying them; the writer is not used again.
    out.data = std::move(w.data);
    return out;
}

} // namespace

// Returns 0 on success, 1 for a CompileError and 2 for a wrong command line. Entries from the
// sources are gathered in one list, in argument order and then list order.
int main(int argc, char** argv) {
    std::string output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing "-o" without a file name is taken as a source. If "-o" is given more than
        // once, the last one counts.
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else
            sources.push_back(arg);
    }
    if (output.empty() || sources.empty()) {
        std::cerr << "usage: rescomp -o OUTPUT SOURCE.json...\n";
        return 2;
    }
    try {
        std::vector<res::ResourceEntry> entries;
        for (const std::string& source : sources) {
            std::ifstream in(source);
            if (!in)
                throw CompileError(source + ": cannot be read");
            json document;
            // The inner try is there to turn the parser's own exception into a CompileError that
            // names the source file.
            try {
                document = json::parse(in);
            } catch (const json::exception& e) {
                throw CompileError(source + ": " + e.what());
            }
            // The order of the tests matters: on a non-const object, operator[] would add a
            // missing key as null, and on a value that is neither an object nor null it would
            // throw. The first two tests rule out both cases.
            if (!document.is_object() || !document.contains("resources") || !document["resources"].is_array())
                throw CompileError(source + ": lacks the list \"resources\"");
            const json& list = document["resources"];
            for (size_t i = 0; i < list.size(); ++i)
                entries.push_back(CompileEntry(source, i, list[i]));
        }
        std::string error;
        // The whole file image is built in memory before the output is touched. A failure here,
        // with its text in `error`, ends in the same message path as a bad entry, but without an
        // entry's name in front.
        auto image = res::WriteResourceImage(entries, &error);
        if (!image)
            throw CompileError(error);
        // A result other than 0 is reported as a number after the path and makes the build step
        // fail.
        if (int err = files::ReplaceFile(output, image->data(), image->size()); err != 0)
            throw CompileError(output + ": cannot be written (" + std::to_string(err) + ")");
    } catch (const CompileError& e) {
        std::cerr << "rescomp: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
