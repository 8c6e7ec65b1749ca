// The password store: entries round-trip and are found as the callers ask,
// nothing of them is readable in the files, the file format is what an
// independent AES-GCM implementation opens with the key file, the key file
// is the user's own and never made anew under an existing store, and a
// writer killed at any step leaves the old store or the new one.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FileStepTestTools.h"
#include "ProgramOutput.h"
#include "SecretFileModes.h"
#include "TestFiles.h"
#include "security/PasswordStore.h"

namespace {

using security::PasswordItem;
using security::PasswordKind;
using security::SecretBytes;

// A view, not a copy: the text must outlive the call that gets the span, as literals and named
// strings here do.
std::span<const uint8_t> PwBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string PwText(const SecretBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Leaves kind, port, protocol and authentication at their defaults, which the Python dump further
// down prints as 1 0 0 0.
PasswordItem PwGeneric(std::string service, std::string account) {
    PasswordItem item;
    item.service = std::move(service);
    item.account = std::move(account);
    return item;
}

// Compares raw bytes, since some of the names and passwords looked for are not valid UTF-8.
bool PwContains(const testfiles::Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Points the store at a folder of the test's own. The folder is a setting outside the fixture, so
// it has to be set before the first store call; TearDown replaces it while folder_ still exists,
// because GoogleTest destroys the fixture's members only afterwards.
class PasswordStore : public testing::Test {
protected:
    void SetUp() override { security::SetPasswordStoreFolder(folder_.Path()); }
    void TearDown() override { security::SetPasswordStoreFolder(""); }
    std::string StoreFile() const { return folder_.File("passwords"); }
    std::string KeyFile() const { return folder_.File("password-store-key"); }

    testfiles::TempFolder folder_;
};

TEST_F(PasswordStore, GenericEntriesAreFoundChangedRenamedAndDeleted) {
    SecretBytes password;
    PasswordItem item;
    EXPECT_EQ(security::FindGenericPassword("Bank", std::nullopt, &password, &item), security::kPasswordItemNotFound)
        << "no store yet";
    EXPECT_FALSE(std::filesystem::exists(KeyFile())) << "a lookup makes no key";

    // UTF-8 of "Grüße €" and a password of bytes that are no UTF-8 at all.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    const std::string raw = "\x8A\xA7\xDB";
    // The order of these two matters: a lookup for any account of "Bank" must later give anna, who
    // was added first.
    ASSERT_EQ(security::AddPassword(PwGeneric("Bank", "anna"), PwBytes(utf8)), 0);
    ASSERT_EQ(security::AddPassword(PwGeneric("Bank", "bert"), PwBytes(raw)), 0);
    ASSERT_EQ(security::AddPassword(PwGeneric("Other", "anna"), PwBytes("")), 0) << "an empty password is allowed";
    // The refused add must not overwrite either: the first row below still expects anna's old
    // password.
    EXPECT_EQ(security::AddPassword(PwGeneric("Bank", "anna"), PwBytes("x")), security::kPasswordDuplicateItem);

    // An account of nullopt means any account. The password and foundAccount columns are compared
    // only when status is 0.
    struct Case {
        const char* service;
        std::optional<std::string_view> account;
        int32_t status;
        std::string password;
        const char* foundAccount;
    };
    const Case cases[] = {
        {"Bank", std::nullopt, 0, utf8, "anna"}, // any account: the first entry of the service
        {"Bank", "bert", 0, raw, "bert"},
        {"Other", "anna", 0, "", "anna"},
        {"Bank", "carl", security::kPasswordItemNotFound, "", ""},
        {"bank", "anna", security::kPasswordItemNotFound, "", ""}, // names compare exactly
        {"", "anna", security::kPasswordParamError, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + "/" + std::string(c.account.value_or("(any)")));
        // Cleared for each row, so a lookup that reports success without filling its outputs can't
        // pass on the previous row's result.
        password.clear();
        item = {};
        ASSERT_EQ(security::FindGenericPassword(c.service, c.account, &password, &item), c.status);
        if (c.status == 0) {
            EXPECT_EQ(PwText(password), c.password);
            EXPECT_EQ(item.account, c.foundAccount);
            EXPECT_EQ(item.kind, PasswordKind::kGeneric);
        }
    }

    ASSERT_EQ(security::ChangePassword(PwGeneric("Bank", "bert"), PwBytes("neu")), 0);
    ASSERT_EQ(security::FindGenericPassword("Bank", "bert", &password, nullptr), 0);
    EXPECT_EQ(PwText(password), "neu");
    EXPECT_EQ(security::ChangePassword(PwGeneric("Bank", "nobody"), PwBytes("x")), security::kPasswordItemNotFound);

    // The refusal must leave bert in place, since the next rename starts from that entry.
    EXPECT_EQ(security::RenamePasswordAccount(PwGeneric("Bank", "bert"), "anna", std::nullopt),
              security::kPasswordDuplicateItem)
        << "a rename onto an existing entry";
    // A rename can carry a new password, and both must arrive: bert is gone, and berta opens with
    // "pw2" instead of "neu".
    ASSERT_EQ(security::RenamePasswordAccount(PwGeneric("Bank", "bert"), "berta", PwBytes("pw2")), 0);
    EXPECT_EQ(security::FindGenericPassword("Bank", "bert", nullptr, nullptr), security::kPasswordItemNotFound);
    ASSERT_EQ(security::FindGenericPassword("Bank", "berta", &password, nullptr), 0);
    EXPECT_EQ(PwText(password), "pw2");

    ASSERT_EQ(security::DeletePassword(PwGeneric("Bank", "anna")), 0);
    EXPECT_EQ(security::DeletePassword(PwGeneric("Bank", "anna")), security::kPasswordItemNotFound);
    // With anna deleted, the any-account lookup moves on to the entry left under "Bank", which
    // also shows that "Other" is not mixed in.
    ASSERT_EQ(security::FindGenericPassword("Bank", std::nullopt, nullptr, &item), 0);
    EXPECT_EQ(item.account, "berta");
}

TEST_F(PasswordStore, InternetEntriesMatchZeroAsAnyPortProtocolAndAuthentication) {
    PasswordItem web;
    web.kind = PasswordKind::kInternet;
    web.service = "banking.example";
    web.account = "anna";
    web.port = 443;
    web.protocol = 0x68747073; // 'htps'
    web.authentication = 0x64666c74; // 'dflt'
    ASSERT_EQ(security::AddPassword(web, PwBytes("geheim")), 0);
    // Same service and account as the internet entry, yet no duplicate, because the kind is part
    // of what identifies an entry. It stays in the store as a decoy for the lookups below.
    ASSERT_EQ(security::AddPassword(PwGeneric("banking.example", "anna"), PwBytes("generic")), 0);

    struct Case {
        uint16_t port;
        uint32_t protocol, authentication;
        bool found;
    };
    // The first three rows go from all wildcards to a full match. The last three each set one
    // field to a wrong value and leave the others zero, so each field is shown to exclude the
    // entry by itself.
    const Case cases[] = {
        {0, 0, 0, true}, {443, 0, 0, true}, {443, 0x68747073, 0x64666c74, true},
        {80, 0, 0, false}, {0, 0x66747020, 0, false}, {0, 0, 0x6e746c6d, false},
    };
    for (const Case& c : cases) {
        SecretBytes password;
        PasswordItem item;
        const int32_t status = security::FindInternetPassword("banking.example", c.port, c.protocol,
                                                              c.authentication, &password, &item);
        EXPECT_EQ(status, c.found ? 0 : security::kPasswordItemNotFound) << c.port << " " << c.protocol;
        if (c.found) {
            EXPECT_EQ(PwText(password), "geheim") << "never the generic entry of the same name";
            // Compares the whole item: a search with zeros must return the stored port 443,
            // protocol and authentication, not the zeros that were asked with.
            EXPECT_EQ(item, web);
        }
    }
    EXPECT_EQ(security::FindInternetPassword("", 0, 0, 0, nullptr, nullptr), security::kPasswordParamError);
}

TEST_F(PasswordStore, NeitherFileShowsAnyNameOrPasswordAndTheKeyFileIsPrivate) {
    // Long distinctive markers, in UTF-8 and in Mac Roman bytes.
    const std::string service = "ServiceMarker-\xC3\xA4\xC3\xB6";
    const std::string account = "AccountMarker-\x8A\x9A";
    const std::string password = "PasswordMarker-\xE2\x82\xAC\xC3\x9F";
    ASSERT_EQ(security::AddPassword(PwGeneric(service, account), PwBytes(password)), 0);
    for (const std::string& file : {StoreFile(), KeyFile()}) {
        const auto bytes = testfiles::ReadFile(file);
        // An empty file would pass every search below without proving anything.
        ASSERT_FALSE(bytes.empty()) << file;
        for (const std::string& secret : {service, account, password, std::string("Marker")})
            EXPECT_FALSE(PwContains(bytes, secret)) << file << " shows " << secret;
        struct stat info{};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
        // permissions, so none of those may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
}

// The layout the header gives, read by Python's cryptography package.
constexpr const char* kOpenStoreScript = R"PY(
import struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.exceptions import InvalidTag
key_file, store_file = sys.argv[1], sys.argv[2]
k = open(key_file, 'rb').read()
assert k[:4] == b'ZVPK' and len(k) == 68
import hashlib
assert hashlib.sha256(k[:36]).digest() == k[36:]
key = k[4:36] if len(sys.argv) < 4 else bytes(32)
s = open(store_file, 'rb').read()
assert s[:5] == b'ZVPS\x01'
try:
    plain = AESGCM(key).decrypt(s[5:17], s[17:], s[:5])
except InvalidTag:
    print('refused'); sys.exit(0)
count, = struct.unpack_from('<I', plain, 0); at = 4
for _ in range(count):
    kind, port, proto, auth = struct.unpack_from('<BHII', plain, at); at += 11
    fields = []
    for _ in range(3):
        n, = struct.unpack_from('<H', plain, at); at += 2
        fields.append(plain[at:at + n].hex()); at += n
    print(kind, port, proto, auth, *fields)
assert at == len(plain)
)PY";

// The script takes the first five bytes of the store as associated data, the next twelve as nonce
// and the rest as ciphertext with its tag. A change to the file layout or to the entry encoding
// therefore has to be made in the script too.
TEST_F(PasswordStore, AnIndependentAesGcmOpensTheStoreWithTheKeyFileAndRefusesAnotherKey) {
    // Errors are discarded, so a missing interpreter or module gives empty output and the test is
    // skipped, not failed.
    if (OutputOf("/usr/bin/python3 -c 'import cryptography; print(1)' 2>/dev/null") != "1\n")
        GTEST_SKIP() << "python3-cryptography is not installed";
    PasswordItem web;
    web.kind = PasswordKind::kInternet;
    web.service = "h";
    web.account = "a";
    web.port = 8443;
    web.protocol = 7;
    web.authentication = 9;
    ASSERT_EQ(security::AddPassword(PwGeneric("svc", "acc"), PwBytes("p\xC3\xA4")), 0);
    ASSERT_EQ(security::AddPassword(web, PwBytes("")), 0);
    const std::string script = folder_.File("open.py");
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before Python starts.
    std::ofstream(script) << kOpenStoreScript;
    const std::string command = "/usr/bin/python3 " + script + " " + KeyFile() + " " + StoreFile();
    // Kind, port, protocol and authentication, then service, account and password in hex: "svc" is
    // 73 76 63. The blank before the second line end is the empty password. With stderr merged in,
    // a failed assert in the script appears in the compared text.
    EXPECT_EQ(OutputOf(command + " 2>&1"), "1 0 0 0 737663 616363 70c3a4\n"
                                           "2 8443 7 9 68 61 \n");
    // The script never reads the extra argument; its presence alone makes it use a different key.
    // Only a failed authentication prints "refused", while any other error would print a traceback
    // and fail the comparison.
    EXPECT_EQ(OutputOf(command + " wrong-key 2>&1"), "refused\n");
}

TEST_F(PasswordStore, AStoreIsOnlyOpenedWithItsOwnIntactKeyAndNoKeyIsMadeOverIt) {
    ASSERT_EQ(security::AddPassword(PwGeneric("svc", "acc"), PwBytes("pw")), 0);
    // Both files are kept as they were, so each row can damage one of them and the end of the loop
    // can put them back.
    const auto key = testfiles::ReadFile(KeyFile());
    const auto store = testfiles::ReadFile(StoreFile());

    struct Case {
        const char* what;
        // The damage functions capture locals by reference and run only inside this test, while
        // key and store still exist.
        std::function<void()> damage;
        int32_t status;
    };
    const Case cases[] = {
        {"key file missing", [&] { std::filesystem::remove(KeyFile()); }, security::kPasswordStoreKeyMissing},
        {"key byte flipped",
         [&] {
             auto bad = key;
             // Byte 10 lies within the key itself, bytes 4 to 35, so the checksum stored behind it
             // no longer matches.
             bad[10] ^= 1;
             testfiles::WriteFile(KeyFile(), bad);
         },
         security::kPasswordStoreDamaged},
        {"key file of another installation",
         [&] {
             // Makes a second store, and with it a second key, in a subfolder. That key file is
             // intact and passes its own checksum, so only the failed decryption can reveal that
             // it belongs elsewhere. The folder must be switched back before the row's checks run.
             security::SetPasswordStoreFolder(folder_.File("other"));
             std::filesystem::create_directory(folder_.File("other"));
             ASSERT_EQ(security::AddPassword(PwGeneric("x", "y"), PwBytes("z")), 0);
             std::filesystem::copy_file(folder_.File("other/password-store-key"), KeyFile(),
                                        std::filesystem::copy_options::overwrite_existing);
             security::SetPasswordStoreFolder(folder_.Path());
         },
         security::kPasswordStoreDamaged},
        {"store cut short",
         [&] { testfiles::WriteFile(StoreFile(), testfiles::Bytes(store.begin(), store.end() - 1)); },
         security::kPasswordStoreDamaged},
        {"store of another version",
         [&] {
             auto bad = store;
             // Byte 4 is the version, which follows the four-byte mark. It is also part of the
             // authenticated header, so the changed byte would fail decryption as well.
             bad[4] = 2;
             testfiles::WriteFile(StoreFile(), bad);
         },
         security::kPasswordStoreDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        // Read after the damage, because the check below is that the failed calls change nothing,
        // not that the store is whole.
        const auto damaged = testfiles::ReadFile(StoreFile());
        EXPECT_EQ(security::FindGenericPassword("svc", "acc", nullptr, nullptr), c.status);
        EXPECT_EQ(security::AddPassword(PwGeneric("new", "entry"), PwBytes("pw")), c.status) << "nothing is added";
        if (c.status == security::kPasswordStoreKeyMissing)
            EXPECT_FALSE(std::filesystem::exists(KeyFile())) << "a new key would never open the store";
        EXPECT_EQ(testfiles::ReadFile(StoreFile()), damaged) << "the store is left as it is";
        testfiles::WriteFile(KeyFile(), key);
        testfiles::WriteFile(StoreFile(), store);
        ::chmod(KeyFile().c_str(), 0600);
        ::chmod(StoreFile().c_str(), 0600);
        // Shows that the files put back work again, so the next row starts from a sound store and
        // its status comes from its own damage.
        ASSERT_EQ(security::FindGenericPassword("svc", "acc", nullptr, nullptr), 0) << "restored";
    }
}

TEST_F(PasswordStore, FilesOpenToOthersAreNarrowedBeforeUse) {
    ASSERT_EQ(security::AddPassword(PwGeneric("svc", "acc"), PwBytes("pw")), 0);
    for (const auto& c : secretfiletest::kModeCases) {
        SCOPED_TRACE(secretfiletest::OctalMode(c.mode));
        for (const std::string& file : {KeyFile(), StoreFile()})
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // Only a lookup runs between widening the modes and checking them, so reading alone has to
        // narrow both files.
        ASSERT_EQ(security::FindGenericPassword("svc", "acc", nullptr, nullptr), 0);
        for (const std::string& file : {KeyFile(), StoreFile()}) {
            struct stat info{};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.after) << file;
        }
    }
}

TEST_F(PasswordStore, AWriterKilledAtAnyStepLeavesTheOldOrTheNewStore) {
    ASSERT_EQ(security::AddPassword(PwGeneric("svc", "old"), PwBytes("before")), 0);
    // The status is ignored because a writer that is killed has none to give; the loop judges the
    // outcome by reading the store.
    const auto change = [] { security::ChangePassword(PwGeneric("svc", "old"), PwBytes("after")); };
    // The number of steps of one store write.
    int steps = 0;
    {
        filetest::StepStopper counter(StoreFile());
        const auto saved = testfiles::ReadFile(StoreFile());
        change();
        // Counted before the saved bytes are written back, so that write can't add to the number.
        // The loop below relies on it to reach each step of a store write.
        steps = counter.Count();
        testfiles::WriteFile(StoreFile(), saved);
    }
    ASSERT_GE(steps, 4);
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k));
        // An earlier round may already have left "after" in place, so each round starts again from
        // "before". That this succeeds also shows that what a killed writer left behind doesn't
        // block the next one.
        ASSERT_EQ(security::ChangePassword(PwGeneric("svc", "old"), PwBytes("before")), 0);
        ASSERT_TRUE(filetest::KilledAtStep(StoreFile(), k, change));
        SecretBytes password;
        // A store that no longer opens fails here, before the question of which password it holds.
        ASSERT_EQ(security::FindGenericPassword("svc", "old", &password, nullptr), 0);
        const std::string found = PwText(password);
        EXPECT_TRUE(found == "before" || found == "after") << found;
        // In the last two steps either password is accepted, since the rename may have happened by
        // then. With five steps, for example, kills at 1, 2 and 3 must still find "before".
        if (k < steps - 1)
            EXPECT_EQ(found, "before") << "the new store is not in place before its rename";
    }
}

TEST(PasswordEntries, EncodeDecodeRoundTripsAndRefusesEveryCutOrExtendedForm) {
    // The second entry tests the limits: the highest port, a protocol with its top bit set, which
    // signed handling would spoil, and an empty account and password.
    std::vector<security::PasswordEntry> entries(2);
    entries[0].item = PwGeneric("s", "a");
    entries[0].password = SecretBytes{1, 2, 3};
    entries[1].item.kind = PasswordKind::kInternet;
    entries[1].item.service = "server";
    entries[1].item.port = 0xFFFF;
    entries[1].item.protocol = 0x80000001;
    const SecretBytes encoded = security::EncodePasswordEntries(entries);
    const auto decoded = security::DecodePasswordEntries(encoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[1].item, entries[1].item);
    EXPECT_EQ((*decoded)[0].password, entries[0].password);
    // Tries every proper prefix, from nothing at all to one byte short. By the layout the Python
    // script reads, the two entries take 4 + 22 + 23 = 49 bytes, so cuts 0 to 48 must all be
    // refused.
    for (size_t cut = 0; cut < encoded.size(); ++cut)
        EXPECT_FALSE(security::DecodePasswordEntries(std::span(encoded.data(), cut))) << cut;
    SecretBytes longer = encoded;
    // One byte too many must be refused too: the decoder has to end exactly where the counted
    // entries end.
    longer.push_back(0);
    EXPECT_FALSE(security::DecodePasswordEntries(longer));
    SecretBytes badKind = encoded;
    // The first four bytes hold the entry count, so byte 4 is the kind of the first entry. Kinds 1
    // and 2 are the ones written; 3 is unknown and makes the whole text invalid.
    badKind[4] = 3;
    EXPECT_FALSE(security::DecodePasswordEntries(badKind));
}

} // namespace
