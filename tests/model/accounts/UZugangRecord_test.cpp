// The bank-access records of file 42 as the bridge reads and writes them:
// the created record read back, reading by account and user or by user,
// user id, bank code and version (with and without the version), rewriting
// by either key (key 2 meaning the access's own record before its
// accounts'), adding and deleting by either key, by program user and by
// access, the records of one account, the 64-bit set over its two words, and a read that never
// raises.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "AccountTestSupport.h"
#include "UFieldEncodings.h"
#include "UZugangRecord.h"

namespace zugangtest {

using namespace accounttest;

using Record = std::array<uint8_t, kZugangRecordLength>;

// Exercises the stored access records as raw byte images: a test builds a record, puts it into the
// database and then reads, rewrites or deletes it through the functions under test. For a read the
// same buffer carries the key in and the found record out, so tests fill just the key fields and
// look at the others afterwards. The database tests share the global gCurrentDatabase, and inside
// a test the order of calls matters, since each step works on what the earlier ones left stored.
// The last test needs memory alone.
std::string Scrambled(const Record& record, int32_t offset, int16_t width)
{
    ShortString text{};
    ScrambledFieldToStr(record.data() + offset, text, width);
    // Byte 0 holds the length and the characters start at byte 1, hence the offset and the
    // explicit length.
    return std::string(reinterpret_cast<const char*>(text.data() + 1), text[0]);
}

// A record of an account and a user with the user id and bank code given.
Record MakeAccess(int32_t account, int32_t user, const std::string& userID, int32_t blz, int32_t version)
{
    // Starting from zeros leaves no byte undefined, which the tests rely on when they compare
    // whole records with ==.
    Record record{};
    InitZugangRecord(record.data());
    PutRecordInt32(record.data(), zugang::kKontoID, account);
    PutRecordInt32(record.data(), zugang::kUserID, user);
    // Copies the characters without a length or end mark, so the zeros already in the record end
    // the text. An empty id copies nothing; a longer one has to fit its field, as no bound is
    // applied here.
    std::memcpy(record.data() + zugang::kBenutzerkennung, userID.data(), userID.size());
    PutRecordInt32(record.data(), zugang::kBLZ, blz);
    PutRecordInt32(record.data(), zugang::kHBCIVersion, version);
    return record;
}

class AccessRecords : public AccountDatabaseTest {
public:
    // Goes straight to the database instead of through AddZugangRecord, so the tests of reading
    // and rewriting do not depend on that function. The position is needed just for the call.
    void Add(const Record& record)
    {
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
    }
};

TEST_F(AccessRecords, ACreatedRecordReadsBackWithItsDefaults)
{
    Record record{};
    // Filled with a byte that is not zero, so each zero found below must have been written by
    // InitZugangRecord and cannot be left over from the empty array.
    record.fill(0xEE);
    InitZugangRecord(record.data());
    EXPECT_EQ(Scrambled(record, zugang::kAdresse, 255), "");
    EXPECT_EQ(Scrambled(record, zugang::kKundenID, 255), "");
    EXPECT_EQ(record[zugang::kBenutzerkennung], 0);
    EXPECT_EQ(Scrambled(record, zugang::kDepotUnterkontomerkmal, 31), "\xA5");
    EXPECT_EQ(GetRecordInt32(record.data(), zugang::kVerfahren), 0);
    EXPECT_EQ(GetRecordInt32(record.data(), zugang::kZugangsart), 0);
    EXPECT_EQ(GetRecordDouble(record.data(), zugang::kHoechstbetrag), 0.0);
    EXPECT_EQ(GetRecordInt32(record.data(), zugang::kHoechstbetragWaehrung), 0x45555200);
    EXPECT_EQ(ReadGeschaeftsvorfaelle(record.data()), 2u);
    // The one count among these defaults that is -1 rather than 0.
    EXPECT_EQ(GetRecordInt16(record.data(), zugang::kSammelAbAnzahl), -1);
    EXPECT_EQ(GetRecordInt32(record.data(), zugang::kBLZ), 0);
    EXPECT_EQ(GetRecordInt32(record.data(), zugang::kHBCIVersion), 0);
    // Single bytes checked by offset; the offset is streamed into the message because no trace
    // names the round of the loop.
    for (int32_t offset : {0, 1, 2, 6, 840, 1059})
        EXPECT_EQ(record[size_t(offset)], 0) << offset;

    // Stored and read back by account and user.
    Record stored = MakeAccess(5, 1, "erika", 37040044, 300);
    Add(stored);
    // Apart from the two key fields this buffer is all zeros, so equality with the stored record
    // shows that the read delivers the whole image.
    Record read{};
    PutRecordInt32(read.data(), zugang::kKontoID, 5);
    PutRecordInt32(read.data(), zugang::kUserID, 1);
    ASSERT_EQ(ReadZugangRecord(read.data(), false, true), 0);
    EXPECT_EQ(read, stored);
    EXPECT_EQ(Scrambled(read, zugang::kDepotUnterkontomerkmal, 31), "\xA5");
}

// Key 1 is account and user; key 2 is user, user id, bank code and version. Accounts 5 and 6 of
// user 1 differ in the version alone, and account 5 exists for two users, so a lookup that skipped
// part of its key would find the wrong record.
TEST_F(AccessRecords, ReadingFindsARecordByEitherKey)
{
    Add(MakeAccess(5, 1, "erika", 37040044, 300));
    Add(MakeAccess(6, 1, "erika", 37040044, 220));
    Add(MakeAccess(5, 2, "hans", 10020500, 300));
    struct Case {
        const char* name;
        int32_t account; // key 1
        int32_t user;
        const char* userID; // key 2
        int32_t blz;
        int32_t version;
        // Decides whether the version takes part in key 2. With 999, which is not stored, the read
        // fails when it is true and finds account 5 when it is false.
        bool fullKey;
        bool byAccount;
        int16_t result;
        // Compared just when the read succeeds; the 0 in the failing rows is not checked.
        int32_t foundAccount;
    };
    const Case cases[] = {
        {"account and user", 5, 2, "", 0, 0, false, true, 0, 5},
        {"another user's account", 6, 2, "", 0, 0, false, true, kStoreKeyNotFound, 0},
        {"user, id, code and version", 0, 1, "erika", 37040044, 220, true, false, 0, 6},
        {"without the version", 0, 1, "erika", 37040044, 999, false, false, 0, 5},
        {"a version not stored", 0, 1, "erika", 37040044, 999, true, false, kStoreKeyNotFound, 0},
        {"another user id", 0, 1, "erik", 37040044, 300, true, false, kStoreKeyNotFound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record{};
        PutRecordInt32(record.data(), zugang::kKontoID, c.account);
        PutRecordInt32(record.data(), zugang::kUserID, c.user);
        std::memcpy(record.data() + zugang::kBenutzerkennung, c.userID, std::strlen(c.userID));
        PutRecordInt32(record.data(), zugang::kBLZ, c.blz);
        PutRecordInt32(record.data(), zugang::kHBCIVersion, c.version);
        // A record that is not found is an answer here, not an exception, unlike in rewriting and
        // deleting.
        EXPECT_EQ(ReadZugangRecord(record.data(), c.fullKey, c.byAccount), c.result);
        if (c.result == 0)
            EXPECT_EQ(GetRecordInt32(record.data(), zugang::kKontoID), c.foundAccount);
    }
    // Without a database the read answers a code as well.
    TCTreeDatabase* saved = gCurrentDatabase;
    gCurrentDatabase = nullptr;
    Record record{};
    // An EXPECT does not leave the test when it fails, so the next line still puts the database
    // back.
    EXPECT_NE(ReadZugangRecord(record.data(), true, true), 0);
    gCurrentDatabase = saved;
}

TEST_F(AccessRecords, RewritingFindsTheRecordByEitherKey)
{
    Add(MakeAccess(5, 1, "erika", 37040044, 300));
    // Shares user, user id and version with the first record, so the bank code alone tells the two
    // apart under key 2.
    Add(MakeAccess(6, 1, "erika", 10020500, 300));
    Record changed = MakeAccess(5, 1, "erika", 37040044, 300);
    PutRecordInt32(changed.data(), zugang::kVerfahren, 921);
    WriteZugangRecord(changed.data(), true);
    // A fresh buffer with just key 1 filled in: the 921 checked below can come only from the
    // store, not from the record just written.
    Record read = MakeAccess(5, 1, "", 0, 0);
    ASSERT_EQ(ReadZugangRecord(read.data(), false, true), 0);
    EXPECT_EQ(GetRecordInt32(read.data(), zugang::kVerfahren), 921);

    Record byUser = MakeAccess(6, 1, "erika", 10020500, 300);
    PutRecordInt32(byUser.data(), zugang::kZugangsart, 80);
    // With false the record is looked up by key 2, and the read by account afterwards confirms
    // that account 6 was the one changed.
    WriteZugangRecord(byUser.data(), false);
    read = MakeAccess(6, 1, "", 0, 0);
    ASSERT_EQ(ReadZugangRecord(read.data(), false, true), 0);
    EXPECT_EQ(GetRecordInt32(read.data(), zugang::kZugangsart), 80);

    Record missing = MakeAccess(7, 1, "x", 1, 1);
    // Stays 0 if nothing is thrown, so the comparison below also fails when the rewrite passes
    // silently.
    int32_t error = 0;
    try {
        WriteZugangRecord(missing.data(), true);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, kStoreKeyNotFound) << "a rewrite of no record raises";
}

// An own account kept by hand before its access was set up has the older
// record; key 2 is shared by it and the access's own record (own-account id
// 0). Reading, rewriting and deleting by key 2 take the access's record,
// with or without the version, and leave the account's record as it was; an access
// with no record of its own is read and rewritten through its account's.
TEST_F(AccessRecords, KeyTwoMeansTheAccesssOwnRecordBeforeItsAccountsRecords)
{
    Record account = MakeAccess(9, 1, "erika", 37040044, 300);
    PutRecordInt32(account.data(), zugang::kZugangsart, 80);
    // Stored before the access's own record, so taking the first one added would give account 9
    // and fail.
    Add(account);
    // Same user, user id, bank code and version as the record above. Just the account id 0 marks
    // it as the access's own, and the values 80 and 20 show which one a read has returned.
    Record access = MakeAccess(0, 1, "erika", 37040044, 300);
    PutRecordInt32(access.data(), zugang::kZugangsart, 20);
    Add(access);
    for (const bool fullKey : {true, false}) {
        SCOPED_TRACE(fullKey ? "with the version" : "without the version");
        Record read = MakeAccess(0, 1, "erika", 37040044, 300);
        ASSERT_EQ(ReadZugangRecord(read.data(), fullKey, false), 0);
        EXPECT_EQ(GetRecordInt32(read.data(), zugang::kKontoID), 0);
        EXPECT_EQ(GetRecordInt32(read.data(), zugang::kZugangsart), 20);
    }
    // Changes two fields of the access's record; comparing the whole image afterwards shows that
    // the rewrite stored it completely.
    Record finished = MakeAccess(0, 1, "erika", 37040044, 300);
    PutRecordInt32(finished.data(), zugang::kZugangsart, 80);
    PutRecordInt32(finished.data(), zugang::kVerfahren, 40);
    WriteZugangRecord(finished.data(), false);
    Record read = MakeAccess(0, 1, "erika", 37040044, 300);
    ASSERT_EQ(ReadZugangRecord(read.data(), true, false), 0);
    EXPECT_EQ(read, finished);
    // Looked up by key 1, the one key that still reaches account 9 while the access has a record
    // of its own.
    Record kept = MakeAccess(9, 1, "", 0, 0);
    ASSERT_EQ(ReadZugangRecord(kept.data(), false, true), 0);
    EXPECT_EQ(kept, account) << "the account's record was taken for the access's";
    DeleteZugangRecord(MakeAccess(0, 1, "erika", 37040044, 300).data(), false);
    Record left = MakeAccess(9, 1, "", 0, 0);
    ASSERT_EQ(ReadZugangRecord(left.data(), false, true), 0) << "the account's record was deleted for the access's";
    EXPECT_EQ(left, account);
    Record gone = MakeAccess(0, 1, "erika", 37040044, 300);
    // The same key 2 as before now falls through to account 9, because the record with id 0 is
    // gone.
    ASSERT_EQ(ReadZugangRecord(gone.data(), true, false), 0);
    EXPECT_EQ(GetRecordInt32(gone.data(), zugang::kKontoID), 9) << "only the account's record is left under key 2";

    // Another access whose only record is its account's.
    Add(MakeAccess(11, 1, "hans", 10020500, 300));
    // Asked for with account id 0, but the read puts 11 into the buffer. The rewrite by key 2
    // therefore writes the record back with its own account id, and the read by account 11 finds
    // the 32.
    Record alone = MakeAccess(0, 1, "hans", 10020500, 300);
    ASSERT_EQ(ReadZugangRecord(alone.data(), true, false), 0);
    EXPECT_EQ(GetRecordInt32(alone.data(), zugang::kKontoID), 11);
    PutRecordInt32(alone.data(), zugang::kVerfahren, 32);
    WriteZugangRecord(alone.data(), false);
    Record again = MakeAccess(11, 1, "", 0, 0);
    ASSERT_EQ(ReadZugangRecord(again.data(), false, true), 0);
    EXPECT_EQ(GetRecordInt32(again.data(), zugang::kVerfahren), 32);
}

TEST_F(AccessRecords, DeletingByKeyUserAndAccessTakesOnlyTheMatchingRecords)
{
    // Chosen so that each way of deleting has a near miss: account 5 under two users, one access
    // in versions 300 and 220, and the same user id and bank code under user 1 and user 2.
    const Record records[] = {
        MakeAccess(5, 1, "erika", 37040044, 300), MakeAccess(6, 1, "erika", 37040044, 220),
        MakeAccess(7, 1, "erika", 10020500, 300), MakeAccess(5, 2, "erika", 37040044, 300),
        MakeAccess(8, 2, "hans", 37040044, 300),
    };
    // Which of the five records are left, as account/user.
    auto left = [&] {
        std::string text;
        for (const Record& r : records) {
            Record read = MakeAccess(GetRecordInt32(r.data(), zugang::kKontoID),
                                     GetRecordInt32(r.data(), zugang::kUserID), "", 0, 0);
            // A failed read just means that the record is gone. The text follows the order of the
            // array, so it can be compared as a whole.
            if (ReadZugangRecord(read.data(), false, true) == 0)
                text += std::to_string(GetRecordInt32(r.data(), zugang::kKontoID)) + "/" +
                        std::to_string(GetRecordInt32(r.data(), zugang::kUserID)) + " ";
        }
        return text;
    };
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and each builds its
        // own key record.
        void (*remove)();
        const char* left;
    };
    // The rows build on each other and must keep their order: each expects what the rows before it
    // have left. Version 220 removes 6/1 and leaves 5/1 with 300; the row for every version passes
    // 1, which is not stored, and still removes 7/1.
    const Case cases[] = {
        {"nothing yet", [] {}, "5/1 6/1 7/1 5/2 8/2 "},
        {"one account of one user", [] { DeleteZugangRecord(MakeAccess(5, 2, "", 0, 0).data(), true); },
         "5/1 6/1 7/1 8/2 "},
        {"one access and version of one user",
         [] { DeleteZugangRecord(MakeAccess(0, 1, "erika", 37040044, 220).data(), false); }, "5/1 7/1 8/2 "},
        {"every version of an access", [] { DeleteZugangRecordsOfAccess(MakeAccess(0, 1, "erika", 10020500, 1).data()); },
         "5/1 8/2 "},
        {"every record of a user", [] { DeleteZugangRecordsOfUser(2); }, "5/1 "},
        {"a user without records", [] { DeleteZugangRecordsOfUser(9); }, "5/1 "},
    };
    for (const Record& r : records)
        AddZugangRecord(r.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.remove();
        EXPECT_EQ(left(), c.left);
    }
    // Account 6 of user 1 was deleted in the third row, so this second delete finds nothing and
    // raises. DeleteZugangRecordsOfUser, in contrast, accepts a user without records.
    int32_t error = 0;
    try {
        DeleteZugangRecord(MakeAccess(6, 1, "", 0, 0).data(), true);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, kStoreKeyNotFound) << "deleting no record raises";
}

TEST_F(AccessRecords, TheRecordsOfAnAccountAreThoseOfEveryUser)
{
    // An account without records gives an empty list and raises nothing.
    EXPECT_TRUE(ZugangRecordsOfAccount(5).empty());
    // User 2 is added before user 1, and accounts 4 and 6 lie on both sides of 5, so the order of
    // the result and both ends of the range are tested.
    AddZugangRecord(MakeAccess(5, 2, "hans", 10020500, 300).data());
    AddZugangRecord(MakeAccess(4, 1, "x", 1, 1).data());
    AddZugangRecord(MakeAccess(5, 1, "erika", 37040044, 300).data());
    AddZugangRecord(MakeAccess(6, 1, "y", 1, 1).data());
    const std::vector<ZugangRecordImage> found = ZugangRecordsOfAccount(5);
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], MakeAccess(5, 1, "erika", 37040044, 300));
    EXPECT_EQ(found[1], MakeAccess(5, 2, "hans", 10020500, 300));
}

// For 0x0000001F80000002 the low word has its top bit set and is negative as an int32_t. Joining
// must take it as unsigned, or its sign would fill the upper half and the 0x1F would be lost.
TEST(AccessRecordWords, TheSixtyFourBitSetSpansTwoWords)
{
    struct Case {
        uint64_t value;
        int32_t low;
        int32_t high;
    };
    const Case cases[] = {
        {0, 0, 0},
        {2, 2, 0},
        {0x0000001F80000002ull, int32_t(0x80000002u), 0x1F},
        {0xFFFFFFFFFFFFFFFFull, -1, -1},
        {0x0000000100000000ull, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // No row expects 7, so both words must really be written, also when they are 0.
        int32_t low = 7, high = 7;
        SplitInt64(c.value, low, high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(JoinInt64(c.low, c.high), c.value);
        Record record{};
        WriteGeschaeftsvorfaelle(record.data(), c.value);
        // The two words lie 38 bytes apart, so the set cannot be copied as one eight-byte value.
        // Fixed offsets pin the layout itself, which a round trip alone would not.
        EXPECT_EQ(GetRecordInt32(record.data(), 798), c.low);
        EXPECT_EQ(GetRecordInt32(record.data(), 836), c.high);
        EXPECT_EQ(ReadGeschaeftsvorfaelle(record.data()), c.value);
    }
    // Both numbers can be held exactly in a double, so an exact comparison is right here: the
    // value must pass through unchanged.
    EXPECT_EQ(ReadRecordDouble(-0.5), -0.5);
    EXPECT_EQ(WriteRecordDouble(1e15), 1e15);
}

} // namespace zugangtest
