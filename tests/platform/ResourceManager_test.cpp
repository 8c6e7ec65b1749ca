// The resource files, the resource chain and the resource compiler's output.
#include <iconv.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstring>
#include <map>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "resources/ResourceManager.h"

namespace {

using Bytes = std::vector<uint8_t>;
using res::MakeResType;

// Builds small resource files in memory or on disk, opens them and checks what lookups return,
// then runs the resource compiler as a separate program and compares its output byte for byte.
// Entries go through WriteResourceImage and OpenResImage into the chain of open files, where the
// newest becomes the current one. The current file, the last error and the registered converters
// are shared by the whole process, so ResError is read straight after the call it belongs to, and
// a test closes its files and removes its converter. Expected bytes are put together from hex
// digits and plain text.
Bytes HandleBytes(mm::Handle h) {
    return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + mm::GetHandleSize(h));
}

// Turns pairs of digits into bytes, so "0002 01" gives 00 02 01. Spaces may stand between pairs
// but not inside one, and a lone digit at the end is dropped.
Bytes Hex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Takes the bytes as they are, without converting them to Mac Roman; letters outside ASCII are
// therefore given through Hex.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Opens a file for one test and closes it again.
class OpenedFile {
public:
    // Takes over a file that is already open. The number may be that of a failed open, so tests
    // assert that it is above 0 before they go on.
    explicit OpenedFile(int16_t refNum) : refNum_(refNum) {}
    ~OpenedFile() {
        // A failed open gave -1, and there is nothing to close.
        if (refNum_ > 0)
            res::CloseResFile(refNum_);
    }
    int16_t refNum() const { return refNum_; }

private:
    int16_t refNum_;
};

// Reports a failed build without stopping, since a fatal assertion can't be used in a function
// that returns a value. The caller sees -1 instead.
int16_t OpenImage(std::vector<res::ResourceEntry> entries) {
    std::string error;
    auto image = res::WriteResourceImage(entries, &error);
    EXPECT_TRUE(image) << error;
    return image ? res::OpenResImage(*image) : -1;
}

// The data is a std::string so that it can hold zero bytes, but then the caller must pass a
// length: a bare literal would end at its first zero. Without a name the entry has none, which is
// not the same as an empty one.
res::ResourceEntry Entry(std::string_view type, int16_t id, std::string data, std::optional<std::string> name = {}) {
    return res::ResourceEntry{MakeResType(type), id, std::move(name), Bytes(data.begin(), data.end())};
}

// The marker keeps a missing resource apart from an empty one and shows up readably in a failed
// comparison.
std::string Data(mm::Handle h) { return h ? std::string(*h, static_cast<size_t>(mm::GetHandleSize(h))) : "<nil>"; }

TEST(ResourceChain, SearchesFromTheCurrentFileDownwards) {
    // Opened first, so it lies below the other file. Both hold a 'TEXT' 1, which makes it visible
    // which file answered; at the end they are closed in reverse order.
    OpenedFile lower(OpenImage({Entry("TEXT", 1, "lower"), Entry("TEXT", 2, "only lower"), Entry("PICT", 1, "p")}));
    OpenedFile upper(OpenImage({Entry("TEXT", 1, "upper", "eins"), Entry("TEXT", 3, "only upper")}));
    ASSERT_GT(lower.refNum(), 0);
    ASSERT_GT(upper.refNum(), 0);
    const res::ResType text = MakeResType("TEXT");

    EXPECT_EQ(res::CurResFile(), upper.refNum());
    EXPECT_EQ(Data(res::GetResource(text, 1)), "upper");
    EXPECT_EQ(Data(res::GetResource(text, 2)), "only lower");
    // The call with the 1 looks in the current file alone, so it misses what GetResource has just
    // found one file further down.
    EXPECT_EQ(Data(res::Get1Resource(text, 2)), "<nil>");
    EXPECT_EQ(res::ResError(), res::resNotFound);
    // Hidden entries count too: two in the upper file and two in the lower, although 'TEXT' 1
    // occurs in both. The 'PICT' is left out.
    EXPECT_EQ(res::CountResources(text), 4);
    EXPECT_EQ(res::Count1Resources(text), 2);
    // Indexes start at 1 and run through the current file first: 1 and 2 are the upper file's
    // texts, so 3 is the first one of the lower file.
    EXPECT_EQ(Data(res::GetIndResource(text, 3)), "lower");
    EXPECT_EQ(Data(res::Get1IndResource(text, 2)), "only upper");
    EXPECT_EQ(Data(res::GetNamedResource(text, "eins")), "upper");

    // The lower file as current no longer sees the upper one.
    res::UseResFile(lower.refNum());
    EXPECT_EQ(Data(res::GetResource(text, 1)), "lower");
    EXPECT_EQ(Data(res::GetResource(text, 3)), "<nil>");
    EXPECT_EQ(res::ResError(), res::resNotFound);
    res::UseResFile(upper.refNum());
}

TEST(ResourceChain, HandlesAreSharedUntilReleasedOrDetached) {
    OpenedFile file(OpenImage({Entry("TEXT", 7, "sieben", "name")}));
    const res::ResType text = MakeResType("TEXT");
    mm::Handle first = res::GetResource(text, 7);
    ASSERT_NE(first, nullptr);
    // The same handle again, not a second copy: what one holder changes, the others see.
    EXPECT_EQ(res::GetResource(text, 7), first);
    int16_t id = 0;
    res::ResType type = 0;
    std::string name;
    res::GetResInfo(first, &id, &type, &name);
    EXPECT_EQ(std::tuple(id, type, name), std::tuple(int16_t{7}, text, std::string("name")));

    // From here the manager no longer knows the handle, but its memory stays valid. The next
    // lookup has to load the resource afresh.
    res::DetachResource(first);
    EXPECT_EQ(res::ResError(), 0);
    mm::Handle second = res::GetResource(text, 7);
    // The comparison of addresses means something because the first block has not been disposed of
    // yet.
    EXPECT_NE(second, first);
    res::GetResInfo(first, &id, &type, &name);
    EXPECT_EQ(res::ResError(), res::resNotFound);
    mm::DisposeHandle(first); // detached: the caller's to dispose

    res::ReleaseResource(second);
    EXPECT_EQ(res::ResError(), 0);
    // After a release, the contents are compared and not the handle, since a new one may get the
    // old address.
    EXPECT_EQ(Data(res::GetResource(text, 7)), "sieben");
}

TEST(ResourceChain, EachHandleIsKnownByItsOwnFileUntilThatFileCloses) {
    testfiles::TempFolder folder;
    std::string error;
    const std::vector<res::ResourceEntry> entries{Entry("TEXT", 1, "auf Platte", "disk")};
    const auto image = res::WriteResourceImage(entries, &error);
    ASSERT_TRUE(image) << error;
    testfiles::WriteFile(folder.File("a.rsrc"), *image);
    // Half the image, so its start is still genuine and the refusal has to come from the missing
    // rest.
    testfiles::WriteFile(folder.File("cut.rsrc"), Bytes(image->begin(), image->begin() + image->size() / 2));
    testfiles::WriteFile(folder.File("empty.rsrc"), {});

    // A file that exists but can't be used gives mapReadErr, unlike a missing one, which gives
    // resFNotFound.
    EXPECT_EQ(res::OpenResFile(folder.File("cut.rsrc")), -1);
    EXPECT_EQ(res::ResError(), res::mapReadErr);
    EXPECT_EQ(res::OpenResFile(folder.File("empty.rsrc")), -1);
    EXPECT_EQ(res::ResError(), res::mapReadErr);

    OpenedFile kept(res::OpenResFile(folder.File("a.rsrc")));
    ASSERT_GT(kept.refNum(), 0);
    mm::Handle fromDisk = res::Get1Resource(MakeResType("TEXT"), 1);
    EXPECT_EQ(Data(fromDisk), "auf Platte");
    // Opened on top of the file from disk and thereby current, which is why the next lookup with
    // Get1Resource finds 'TEXT' 2.
    const int16_t closed = OpenImage({Entry("TEXT", 2, "zwei", "two")});
    mm::Handle fromClosed = res::Get1Resource(MakeResType("TEXT"), 2);
    ASSERT_NE(fromClosed, nullptr);
    // Takes the file's handles with it. From here on fromClosed may be passed to the manager as a
    // value but not read through.
    res::CloseResFile(closed);

    std::string name;
    int16_t id = 0;
    // The handle of the file below must still be known after the other one has closed. The type is
    // not wanted, and null skips it.
    res::GetResInfo(fromDisk, &id, nullptr, &name);
    EXPECT_EQ(res::ResError(), 0);
    EXPECT_EQ(std::pair(id, name), std::pair(int16_t{1}, std::string("disk")));
    res::ReleaseResource(fromClosed); // gone with its file
    EXPECT_EQ(res::ResError(), res::resNotFound);
}

TEST(ResourceChain, ErrorsOfFilesAndReferenceNumbers) {
    EXPECT_EQ(res::OpenResFile("/nonexistent/Zentavo.rsrc"), -1);
    EXPECT_EQ(res::ResError(), res::resFNotFound);
    res::UseResFile(12345);
    // An unknown reference number gives the same error as a missing file.
    EXPECT_EQ(res::ResError(), res::resFNotFound);
    res::CloseResFile(12345);
    EXPECT_EQ(res::ResError(), res::resFNotFound);
    // Indexes begin at 1, so 0 finds nothing, whatever files are open.
    EXPECT_EQ(res::GetIndResource(MakeResType("TEXT"), 0), nullptr);
    EXPECT_EQ(res::ResError(), res::resNotFound);
}

// A named change made in place to the bytes of a good image. The offsets count from the file's
// start, and those written as 12 + n lie in the first entry, which follows the 12-byte header.
struct DamagedImage {
    const char* name;
    std::function<void(Bytes&)> damage;
};

class DamagedResourceFile : public testing::TestWithParam<DamagedImage> {};

// Every offset and length is checked against the file's size.
TEST_P(DamagedResourceFile, IsRefusedAsDamaged) {
    // One entry with three data bytes and a one-letter name, which the cases rely on: a count of 2
    // or a data length of 4 is already one too many, and a 1 in the second-lowest byte of an
    // offset adds 256, far past the end of so small an image.
    auto image = res::WriteResourceImage(std::vector{Entry("TEXT", 1, "abc", "n")}, nullptr);
    ASSERT_TRUE(image);
    GetParam().damage(*image);
    EXPECT_EQ(res::OpenResImage(*image), -1);
    EXPECT_EQ(res::ResError(), res::mapReadErr);
}

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedResourceFile,
    testing::Values(DamagedImage{"BadMagic", [](Bytes& b) { b[0] = 'X'; }},
                    DamagedImage{"OtherVersion", [](Bytes& b) { b[5] = 2; }},
                    DamagedImage{"CountBeyondFile", [](Bytes& b) { b[11] = 2; }},
                    DamagedImage{"DataLengthBeyondFile", [](Bytes& b) { b[12 + 19] = 4; }},
                    DamagedImage{"DataOffsetBeyondFile", [](Bytes& b) { b[12 + 14] = 1; }},
                    DamagedImage{"NameBeyondFile", [](Bytes& b) { b[12 + 10] = 1; }},
                    DamagedImage{"Truncated", [](Bytes& b) { b.resize(b.size() - 1); }},
                    DamagedImage{"HeaderOnly", [](Bytes& b) { b.resize(8); }}),
    [](const testing::TestParamInfo<DamagedImage>& info) { return info.param.name; });

TEST(ResourceImage, RefusesDuplicatesAndLongNames) {
    std::string error;
    // Type and ID together must be unique; the message has to name the pair, so that the entry can
    // be found in the source.
    EXPECT_FALSE(res::WriteResourceImage(std::vector{Entry("TEXT", 1, "a"), Entry("TEXT", 1, "b")}, &error));
    EXPECT_NE(error.find("'TEXT' 1"), std::string::npos) << error;
    // 256 characters are one more than a single length byte can count.
    EXPECT_FALSE(res::WriteResourceImage(std::vector{Entry("TEXT", 2, "a", std::string(256, 'x'))}, &error));
}

// ---- the resource compiler

class CompiledFixtures : public testing::Test {
protected:
    void SetUp() override {
        // The fixture file becomes the current one, and Resource asks just that file, so other
        // open files can't supply an answer.
        refNum_ = res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE);
        ASSERT_GT(refNum_, 0) << ZENTAVO_FIXTURE_RESOURCE_FILE << ": " << res::ResError();
    }
    void TearDown() override { res::CloseResFile(refNum_); }
    Bytes Resource(std::string_view type, int16_t id) {
        mm::Handle h = res::Get1Resource(MakeResType(type), id);
        // A missing resource gives no bytes, so the comparison in the test fails and prints what
        // was expected.
        return h ? HandleBytes(h) : Bytes{};
    }
    int16_t refNum_ = -1;
};

// 'errs': 10-byte big-endian records (low, high, index); low 0 selects the list.
TEST_F(CompiledFixtures, ErrorTableAsTenByteRecords) {
    // Two records. The first has low and high 0 and selects list 00C8 = 200; the second covers
    // FFFFFFCE = -50 to FFFFFFD8 = -40 with index 3.
    EXPECT_EQ(Resource("errs", 200), Hex("00000000 00000000 00C8  FFFFFFCE FFFFFFD8 0003"));
}

// 'SAlr': kind, movable, help, default and cancel button, then five
// length-prefixed texts each padded to an even length.
TEST_F(CompiledFixtures, AlertTemplateWithEvenTexts) {
    // The length byte counts towards the even size: 07 and "Sichern" make 8 bytes and need no
    // filler, while 02 and "^1" make 3 and get a 00. The long text has 1B = 27 characters in Mac
    // Roman, where 80 is the capital A umlaut and E3 and D2 are the German quotation marks.
    const Bytes expected =
        Cat({Hex("0002 01 00 0001 0002"), Hex("07"), Text("Sichern"), Hex("09"), Text("Abbrechen"), Hex("0D"),
             Text("Nicht sichern"), Hex("1B 80"), Text("nderungen an "), Hex("E3"), Text("^0"), Hex("D2"),
             Text(" sichern?"), Hex("02"), Text("^1"), Hex("00")});
    EXPECT_EQ(Resource("SAlr", 300), expected);
    // An empty text takes two bytes, its length 0 and a filler. The second and third texts are
    // empty, then comes "Hinweis", and the last is empty again.
    EXPECT_EQ(Resource("SAlr", 301), Cat({Hex("0001 00 00 0001 0002 02"), Text("OK"), Hex("00 0000 0000"),
                                          Hex("07"), Text("Hinweis"), Hex("0000")}));
}

TEST_F(CompiledFixtures, RawFieldsBigEndian) {
    // The ID is negative, which a resource may have. Read as signed fields, FFFE is -2 and
    // FFFFFFFD is -3.
    EXPECT_EQ(Resource("tEsT", -5), Cat({Hex("FF C8 FFFE FFFF FFFFFFFD FFFFFFFF 01"), Text("TEXT"), Hex("02"),
                                         Text("ab"), Hex("02"), Text("ab"), Hex("00 03"), Text("abc"),
                                         Hex("00FF")}));
    std::string name;
    res::GetResInfo(res::Get1Resource(MakeResType("tEsT"), -5), nullptr, nullptr, &name);
    EXPECT_EQ(name, "Felder");
}

// Menu bars, menus and the framework's tables, big-endian as the fixtures'
// menu source holds them.
TEST_F(CompiledFixtures, MenuBarsMenusAndTables) {
    // A count of 2, followed by the IDs of the menus, 4 and 5.
    EXPECT_EQ(Resource("MBAR", 200), Hex("0002 0004 0005"));
    EXPECT_EQ(Resource("mtbl", 128), Hex("0004 0005 0046"));
    EXPECT_EQ(Resource("CMDT", 201), Cat({Text("past"), Hex("00000069")}));
    EXPECT_EQ(Resource("aedt", 200), Cat({Text("aevt"), Text("oapp"), Hex("00000028"), Text("ZTST"), Text("nest"),
                                          Hex("00000007")}));
    const Bytes table = Resource("mntb", 128);
    // Fatal, because the next comparison takes the first 12 bytes. Seven records of three 16-bit
    // numbers make 42 bytes.
    ASSERT_EQ(table.size(), 7u * 6);
    // Command, menu and item: command 1 is item 1 of menu 0080 = 128, and command 03E9 = 1001 is
    // item 1 of menu 4.
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 12), Hex("0001 0080 0001  03E9 0004 0001"));
    // 'MENU': id, two sizes, definition, filler, enable flags (menu and items
    // 1, 2, 4, 5: the divider 3 is off), title, items (text, icon, key, mark,
    // style), and the empty text that ends the list.
    EXPECT_EQ(Resource("MENU", 4),
              Cat({Hex("0004 0000 0000 00000000 0000 00000037 06"), Text("Konten"), Hex("0B"), Text("Neues Konto"),
                   Hex("00 4B 00 00 0D"), Text("Konto l"), Hex("9A"), Text("schen"), Hex("00 00 00 00 01"),
                   Text("-"), Hex("00 00 00 00 07"), Text("Ansicht"), Hex("00 1B 46 00 08"), Text("Sortiert"),
                   Hex("00 00 12 00 00")}));
}

// Gives the expected text from a source independent of the compiler. Failures come back as marker
// texts, which can't match and so show up in the comparison.
std::string IconvToMacRoman(const std::string& utf8) {
    iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no iconv>";
    // Mac Roman needs one byte a character and UTF-8 at least one, so this buffer is large enough.
    // The extra byte keeps it from being empty for an empty text.
    std::string in = utf8, out(utf8.size() * 2 + 1, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // Moves the pointers and lowers the two counts as it goes. The result is a number of inexact
    // conversions, and -1 alone means an error.
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1))
        return "<iconv failed>";
    // Cuts off the unused part. "Größe" has 7 bytes in UTF-8, so the buffer has 15; 5 are written,
    // 10 are left, and the text ends up 5 bytes long.
    out.resize(out.size() - outLeft);
    return out;
}

// The texts of 'STR#' 201 as the source holds them (UTF-8).
TEST_F(CompiledFixtures, TextsAreMacRomanAsIconvMakesThem) {
    const std::vector<std::string> sources{"Überweisung", "Größe",  "Straße", "„Zitat“",
                                           "Café – Crème", "ÄÖÜäöüß", "",       "Œuvre … ¶ © ® ™ ° ±"};
    const Bytes list = Resource("STR#", 201);
    // Fatal, because the next line reads the two bytes of the big-endian count.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ((list[0] << 8) | list[1], static_cast<int>(sources.size()));
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        // The strings are numbered from 1, the vector from 0.
        EXPECT_EQ(res::GetIndString(201, static_cast<int16_t>(i + 1)), IconvToMacRoman(sources[i]));
    }
    // One past the eighth and last string. Both this and index 0 give an empty text, which looks
    // the same as the list's own empty seventh string.
    EXPECT_EQ(res::GetIndString(201, 9), "");
    EXPECT_EQ(res::GetIndString(201, 0), "");
}

// The exit code stays -1 when the program could not be started or was ended by a signal.
struct RescompRun {
    int exitCode;
    std::string output;
};

// Writes the source to a folder of its own and waits for the compiler to finish. The output path
// comes from the caller, whose folder has to outlast this call.
RescompRun RunRescomp(const std::string& source, const std::string& output) {
    testfiles::TempFolder folder;
    const std::string sourcePath = folder.File("source.json");
    testfiles::WriteFile(sourcePath, testfiles::Bytes(source.begin(), source.end()));
    // popen delivers standard output alone, so the error messages are redirected into it. The
    // quotes keep paths with spaces in one piece.
    const std::string command = std::string(ZENTAVO_RESCOMP) + " -o '" + output + "' '" + sourcePath + "' 2>&1";
    RescompRun run{-1, {}};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // Reads up to the end of the pipe before closing it, so the compiler can write out its
        // messages in full.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        // pclose returns a wait status, not the exit code: an exit with 1 comes back as 256 and
        // has to be unpacked.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A source the compiler must reject, with a piece of the message it must print. NumberOutOfRange,
// for example, puts 40000 into a signed 16-bit field, which ends at 32767.
struct BadSource {
    const char* name;
    std::string json;
    const char* mentions;
};

class RescompRefuses : public testing::TestWithParam<BadSource> {};

// The build fails, naming the entry, and writes nothing.
TEST_P(RescompRefuses, NamingTheEntry) {
    testfiles::TempFolder out;
    const RescompRun run = RunRescomp(GetParam().json, out.File("out.rsrc"));
    // Exactly 1, and not just any failure: the shell gives 127 when it can't find the program, and
    // -1 means it didn't end normally.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(GetParam().mentions), std::string::npos) << run.output;
    // The folder is new, so a file here could only come from this run.
    EXPECT_FALSE(std::filesystem::exists(out.File("out.rsrc")));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RescompRefuses,
    testing::Values(
        BadSource{"TextWithoutMacRomanForm",
                  R"({"resources": [{"type": "STR#", "id": 7, "strings": ["gut", "Łódź"]}]})",
                  "'STR#' 7: item 2 \"Łódź\" has no Mac Roman form"},
        BadSource{"TextTooLong", R"({"resources": [{"type": "STR ", "id": 8, "string": ")" + std::string(256, 'x') + R"("}]})",
                  "'STR ' 8: the text is longer than 255"},
        BadSource{"NumberOutOfRange", R"({"resources": [{"type": "xxxx", "id": 9, "fields": [{"i16": 40000}]}]})",
                  "'xxxx' 9: field 1 40000 is out of range"},
        BadSource{"UnknownKey", R"({"resources": [{"type": "STR ", "id": 10, "strng": "x"}]})",
                  "'STR ' 10: unknown key \"strng\""},
        BadSource{"DuplicateEntry",
                  R"({"resources": [{"type": "STR ", "id": 11, "string": "a"}, {"type": "STR ", "id": 11, "string": "b"}]})",
                  "'STR ' 11 is given twice"},
        BadSource{"BadKind", R"({"resources": [{"type": "SAlr", "id": 12, "kind": "loud"}]})", "'SAlr' 12: \"kind\""},
        BadSource{"UnsortedCommandTable",
                  R"({"resources": [{"type": "mntb", "id": 128, "commands": [{"command": 5, "menu": 2, "item": 1}, {"command": 3, "menu": 2, "item": 2}]}]})",
                  "'mntb' 128: command 3 does not follow 5"},
        BadSource{"MenuItemWithoutText",
                  R"({"resources": [{"type": "MENU", "id": 2, "title": "A", "items": [{"text": ""}]}]})",
                  "'MENU' 2: item 1 has no text"},
        BadSource{"SystemCommandNotFourCharacters",
                  R"({"resources": [{"type": "CMDT", "id": 1, "commands": [{"system": "cut", "command": 103}]}]})",
                  "'CMDT' 1: system command is not four characters"},
        BadSource{"MapPairOfThree", R"({"resources": [{"type": "PMAP", "id": 3, "pairs": [[1, 2], [3, 4, 5]]}]})",
                  "'PMAP' 3: pair 2 is not [value, item]"},
        BadSource{"MapValueOutOfRange", R"({"resources": [{"type": "TMAP", "id": 4, "pairs": [[1, 32768]]}]})",
                  "'TMAP' 4: pair 1 32768 is out of range"},
        BadSource{"ColumnOfTwo", R"({"resources": [{"type": "COLS", "id": 5, "columns": [[100, 1, 0], [80, 2]]}]})",
                  "'COLS' 5: column 2 is not [width, identifier, justification]"},
        BadSource{"ItemMapValueOutOfRange", R"({"resources": [{"type": "IMAP", "id": 6, "values": [1, -32769]}]})",
                  "'IMAP' 6: value 2 -32769 is out of range"},
        BadSource{"ToolbarIdentifierTooLong",
                  R"({"resources": [{"type": "TLBA", "id": 5, "items": [")" + std::string(128, 'x') + R"("]}]})",
                  "'TLBA' 5: item 1 is longer than 127 characters"},
        BadSource{"ToolbarIconTypeNotFourCharacters",
                  R"({"resources": [{"type": "TLBI", "id": 6, "command": 1, "iconType": "abc"}]})",
                  "'TLBI' 6: iconType is not four characters"},
        BadSource{"NotJson", R"({"resources": [)", "source.json"}),
    [](const testing::TestParamInfo<BadSource>& info) { return info.param.name; });

TEST(Rescomp, WritesTheFileItReads) {
    testfiles::TempFolder out;
    const RescompRun run = RunRescomp(
        R"({"resources": [{"type": "STR ", "id": 129, "name": "Taste", "string": "Abbrechen"}]})", out.File("o.rsrc"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The reading side is the resource manager itself, so compiler and manager have to agree on
    // the file format.
    OpenedFile file(res::OpenResFile(out.File("o.rsrc")));
    ASSERT_GT(file.refNum(), 0);
    EXPECT_EQ(res::GetString(129), "Abbrechen");
}

TEST(Rescomp, WritesMapsAsACountAndPairs) {
    testfiles::TempFolder out;
    const RescompRun run = RunRescomp(
        R"({"resources": [{"type": "PMAP", "id": 1, "pairs": [[-2, 1], [300, 2]]}, {"type": "TMAP", "id": 2, "pairs": []}]})",
        out.File("o.rsrc"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    OpenedFile file(res::OpenResFile(out.File("o.rsrc")));
    ASSERT_GT(file.refNum(), 0);
    // Count 2, then FFFE = -2 with 1 and 012C = 300 with 2, which makes 2 + 2 * 4 = 10 bytes. The
    // length is given because the literal starts with a zero byte.
    EXPECT_EQ(Data(res::GetResource(MakeResType("PMAP"), 1)), std::string("\x00\x02\xFF\xFE\x00\x01\x01\x2C\x00\x02", 10));
    // A map without pairs is still written, as a count of 0.
    EXPECT_EQ(Data(res::GetResource(MakeResType("TMAP"), 2)), std::string("\x00\x00", 2));
}

// Column tables and item maps as Python's struct reads them: a big-endian
// count and per column its width, identifier and justification; the map's
// values without a count. The test hands the bytes to Python as hex.
TEST(Rescomp, WritesColumnTablesAndItemMapsBigEndian) {
    testfiles::TempFolder out;
    const RescompRun run = RunRescomp(
        R"({"resources": [{"type": "COLS", "id": 200, "columns": [[120, 7, 0], [80, 3, -1], [-5, 32767, 1]]},)"
        R"( {"type": "IMAP", "id": 200, "values": [4, -2, 300]}, {"type": "COLS", "id": 201, "columns": []}]})",
        out.File("o.rsrc"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    OpenedFile file(res::OpenResFile(out.File("o.rsrc")));
    ASSERT_GT(file.refNum(), 0);
    const auto hex = [](const std::string& bytes) {
        std::string text;
        char digits[3];
        // Unsigned, because a negative char would be widened with its sign: FE would print as
        // fffffffe and be cut to ff by the three-byte buffer.
        for (unsigned char b : bytes) {
            snprintf(digits, sizeof digits, "%02x", b);
            text += digits;
        }
        return text;
    };
    const std::string columns = Data(res::GetResource(MakeResType("COLS"), 200));
    const std::string map = Data(res::GetResource(MakeResType("IMAP"), 200));
    EXPECT_EQ(Data(res::GetResource(MakeResType("COLS"), 201)), std::string("\x00\x00", 2));
    // The script goes to the shell in double quotes, so it uses single quotes itself. It first
    // checks the table's length, 2 + 6 * 3 = 20 bytes here, and takes the number of map values
    // from the map's length, as no count is stored.
    const std::string script =
        "import struct,sys\n"
        "c=bytes.fromhex(sys.argv[1]); m=bytes.fromhex(sys.argv[2])\n"
        "n,=struct.unpack_from('>h',c)\n"
        "assert len(c)==2+6*n\n"
        "print(n, [struct.unpack_from('>hhh',c,2+6*i) for i in range(n)], list(struct.unpack('>%dh'%(len(m)//2),m)))\n";
    // Python's error output is included, so a failed assertion in the script appears in the
    // comparison.
    const std::string output =
        OutputOf("/usr/bin/python3 -c \"" + script + "\" " + hex(columns) + " " + hex(map) + " 2>&1");
    EXPECT_EQ(output, "3 [(120, 7, 0), (80, 3, -1), (-5, 32767, 1)] [4, -2, 300]\n");
}

TEST(Rescomp, WritesToolbarItemSetsAndItemsBigEndian) {
    testfiles::TempFolder out;
    const RescompRun run = RunRescomp(
        R"({"resources": [{"type": "TLBA", "id": 1100, "name": "de.zentavo.konten", "items": ["neu", "Löschen"]},
                          {"type": "TLBD", "id": 1100, "items": []},
                          {"type": "TLBI", "id": 1, "name": "neu", "command": 1013, "iconType": "ques",
                           "iconFamily": -2, "imageFile": "neu.png", "label": "Neu", "help": "Ein neues Konto"},
                          {"type": "TLBI", "id": 2, "name": "Löschen", "command": 1010}]})",
        out.File("o.rsrc"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    OpenedFile file(res::OpenResFile(out.File("o.rsrc")));
    ASSERT_GT(file.refNum(), 0);
    mm::Handle allowed = res::GetResource(MakeResType("TLBA"), 1100);
    // Count 2, then two texts with a length byte: 2 + 1 + 3 + 1 + 7 = 14 bytes. The o umlaut has
    // become the single byte 9A, so the second text has length 7.
    EXPECT_EQ(Data(allowed), std::string("\x00\x02\x03neu\x07L\x9Aschen", 14));
    std::string name;
    res::GetResInfo(allowed, nullptr, nullptr, &name);
    EXPECT_EQ(name, "de.zentavo.konten");
    EXPECT_EQ(Data(res::GetResource(MakeResType("TLBD"), 1100)), std::string("\x00\x00", 2));
    // Command 03F5 = 1013, the icon type, FFFE = -2 for the family, then file, label and help with
    // their lengths, 36 bytes in all. The literal is split after 0F because the E that follows
    // would be read as another hex digit.
    EXPECT_EQ(Data(res::GetNamedResource(MakeResType("TLBI"), "neu")),
              std::string("\x03\xF5ques\xFF\xFE\x07neu.png\x03Neu\x0F" "Ein neues Konto", 36));
    // Names are converted to Mac Roman as well, so the lookup uses 9A. What the source leaves out
    // is filled in: four spaces for the icon type, 0 for the family and three empty texts of one
    // byte each, without filler, making 11 bytes.
    EXPECT_EQ(Data(res::GetNamedResource(MakeResType("TLBI"), "L\x9Aschen")),
              std::string("\x03\xF2    \x00\x00\x00\x00\x00", 11));
}

// A converter that swaps 16-bit words, refusing an odd length.
mm::OSErr SwapWords(res::ResType, int16_t, uint8_t* data, int32_t length, bool inHostOrder) {
    // Loading passes false here, as the data comes from the file; the other direction is refused.
    if (inHostOrder)
        return -1;
    // A number of its own, so the test can tell that exactly this error is passed on.
    if (length % 2 != 0)
        return -4940;
    for (int32_t i = 0; i + 1 < length; i += 2)
        std::swap(data[i], data[i + 1]);
    return 0;
}

TEST(ResourceChain, ConvertersRunOnLoadAndTheirErrorsFailIt) {
    const int16_t file = OpenImage({Entry("WRDS", 1, std::string("\x00\x01\x00\x02", 4)),
                                    Entry("WRDS", 2, std::string("\x00\x01\x00", 3)),
                                    Entry("PLAN", 1, std::string("\x00\x01", 2))});
    ASSERT_GT(file, 0);
    // Set before the first lookup, since a handle that is already loaded is shared and not
    // converted again. It applies to the type, whatever file the resource is in.
    res::SetResourceFlipper(MakeResType("WRDS"), &SwapWords);
    mm::Handle words = res::GetResource(MakeResType("WRDS"), 1);
    // 00 01 00 02 has become 01 00 02 00. A second conversion on the next lookup would turn it
    // back.
    EXPECT_EQ(Data(words), std::string("\x01\x00\x02\x00", 4));
    EXPECT_EQ(res::GetResource(MakeResType("WRDS"), 1), words) << "converted once, then shared";
    EXPECT_EQ(res::GetResource(MakeResType("WRDS"), 2), nullptr);
    // The converter's own error comes through unchanged as the manager's last error.
    EXPECT_EQ(res::ResError(), -4940);
    EXPECT_EQ(res::GetResource(MakeResType("WRDS"), 2), nullptr) << "a refused load is not kept";
    // A type without a converter is loaded as it stands in the file.
    EXPECT_EQ(Data(res::GetResource(MakeResType("PLAN"), 1)), std::string("\x00\x01", 2));
    // Removed again, as the registration would outlast this test. The odd-length resource then
    // loads with its original bytes, so the refused attempts have left nothing behind.
    res::SetResourceFlipper(MakeResType("WRDS"), nullptr);
    EXPECT_EQ(Data(res::GetResource(MakeResType("WRDS"), 2)), std::string("\x00\x01\x00", 3));
    res::CloseResFile(file);
}

TEST(MemoryManager, HandlesKeepTheirBlockWhenTheyCannotGrow) {
    mm::Handle h = mm::NewHandleFromBytes("abc", 3);
    ASSERT_NE(h, nullptr);
    // Applies to the whole process and stands in for a lack of memory.
    mm::SetHandleSizeLimitForTesting(8);
    mm::SetHandleSize(h, 9);
    EXPECT_EQ(mm::MemError(), mm::memFullErr);
    // A failed growth leaves both the size and the contents as they were, so the caller can go on
    // using the handle.
    EXPECT_EQ(mm::GetHandleSize(h), 3);
    EXPECT_EQ(std::string(*h, 3), "abc");
    // Exactly the limit is still allowed, and the five added bytes are zero.
    mm::SetHandleSize(h, 8);
    EXPECT_EQ(mm::MemError(), 0);
    EXPECT_EQ(std::string(*h, 8), std::string("abc\0\0\0\0\0", 8));
    EXPECT_EQ(mm::NewHandle(9), nullptr);
    EXPECT_EQ(mm::MemError(), mm::memFullErr);
    // Lifts the limit; otherwise later tests couldn't get a handle above 8 bytes.
    mm::SetHandleSizeLimitForTesting(-1);
    mm::HLock(h);
    // The mask picks out the lock bit, as the state may carry other bits too.
    EXPECT_EQ(mm::HGetState(h) & mm::kHandleLocked, mm::kHandleLocked);
    mm::DisposeHandle(h);
    mm::DisposeHandle(nullptr);
    // Disposing of null is reported as an error and does not crash.
    EXPECT_EQ(mm::MemError(), mm::nilHandleErr);
}

} // namespace
