// Associations: text keys to text values, sorted by key byte by byte.
#include <vector>

#include "UAssociation.h"
#include "UFailure.h"

namespace UAssociation_test {

namespace {

// Checks the association through its public calls, with a fresh object for each test. Keys walks
// the entries in stored order, so comparing its result checks order, count and leftovers at once.
// One test also lowers the global handle size limit to make storing fail.
class Associations : public testing::Test {
protected:
    void SetUp() override {
        // Created through its class reference, which yields a general object that may be nil;
        // FailNil must therefore come before InitAssociation.
        association_ = static_cast<TAssociation*>(NewObjectOfClass(&TAssociation::ClassRef()));
        FailNil(association_);
        association_->InitAssociation();
    }
    void TearDown() override {
        FreeIfPresent(association_);
        // The limit is global, so it is lifted here too, in case a test ends before doing so
        // itself.
        mm::SetHandleSizeLimitForTesting(-1);
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        // The callback captures nothing, so the vector travels through the untyped second
        // argument.
        association_->EachEntry([](TEntry* e, void* p) { static_cast<std::vector<std::string>*>(p)->push_back(e->Key()); },
                                &keys);
        return keys;
    }
    TAssociation* association_ = nullptr;
};

TEST_F(Associations, KeysSortByteByByteCaseSensitive) {
    for (const char* key : {"a", "B", "ab", "A", "b", ""})
        association_->SetValue(key, std::string("value of ") + key);
    // Capitals come first because "B" is byte 66 and "a" is 97; a prefix precedes the longer key,
    // and the empty key precedes all.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"", "A", "B", "a", "ab", "b"}));
    std::string value;
    EXPECT_TRUE(association_->GetValue("B", value));
    EXPECT_EQ(value, "value of B");
    EXPECT_TRUE(association_->GetValue("b", value));
    EXPECT_EQ(value, "value of b");
}

TEST_F(Associations, SameKeyTwiceKeepsOneEntryWithTheSecondValue) {
    association_->SetValue("Konto", "1");
    association_->SetValue("Konto", "zweiter, längerer Wert");
    EXPECT_EQ(Keys(), std::vector<std::string>{"Konto"});
    std::string value;
    association_->GetValue("Konto", value);
    EXPECT_EQ(value, "zweiter, längerer Wert");
}

TEST_F(Associations, AbsentKeyAnswersFalseAndEmpty) {
    // Both start filled, to show that a failed lookup clears them.
    std::string value = "old", key = "old";
    EXPECT_FALSE(association_->GetValue("x", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(association_->GetKey("x", key));
    EXPECT_EQ(key, "");
    EXPECT_EQ(association_->FindEntryByKey("x"), nullptr);
    // Deleting what is absent must pass without a failure.
    association_->DeleteKey("x");
    association_->DeleteValue("x");
}

TEST_F(Associations, ValueUnderTwoKeysAnswersTheFirstKey) {
    // Stored before "eins", so the answer below shows that key order decides, not the order of
    // storing.
    association_->SetValue("zwei", "gleich");
    association_->SetValue("eins", "gleich");
    std::string key;
    EXPECT_TRUE(association_->GetKey("gleich", key));
    EXPECT_EQ(key, "eins");
    association_->DeleteValue("gleich"); // removes (and frees) "eins" only
    EXPECT_EQ(Keys(), std::vector<std::string>{"zwei"});
    association_->DeleteKey("zwei");
    EXPECT_EQ(Keys(), std::vector<std::string>{});
}

TEST_F(Associations, TextsAreCutAt255) {
    // Key and value are both cut when stored, so the entry is found under 255 letters.
    association_->SetValue(std::string(300, 'k'), std::string(300, 'v'));
    std::string value;
    EXPECT_TRUE(association_->GetValue(std::string(255, 'k'), value));
    EXPECT_EQ(value, std::string(255, 'v'));
}

TEST_F(Associations, ValueThatCannotBeStoredFailsAndKeepsTheOldOne) {
    association_->SetValue("k", "kurz");
    // "kurz" fits into 8 bytes, but the 12 letters of "viel zu lang" do not. In the second attempt
    // the key is too long, not the value "x".
    mm::SetHandleSizeLimitForTesting(8);
    EXPECT_THROW(association_->SetValue("k", "viel zu lang"), TMAException);
    EXPECT_THROW(association_->SetValue("neuer Schlüssel", "x"), TMAException);
    mm::SetHandleSizeLimitForTesting(-1);
    std::string value;
    association_->GetValue("k", value);
    EXPECT_EQ(value, "kurz");
    // The failed new key must leave no half-made entry behind.
    EXPECT_EQ(Keys(), std::vector<std::string>{"k"});
}

} // namespace

}  // namespace UAssociation_test
